#ifndef VELMORA_RECURRENCERULE_H
#define VELMORA_RECURRENCERULE_H

#include <Velmora/velmora_export.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace Velmora {

class RecurrenceRulePrivate;

/**
 * One recurrence rule with the meaning of an iCalendar RRULE or EXRULE
 * (RFC 5545 §3.3.10): a period and an interval, a start, an end given as a
 * count or an end date-time (or none), the BY lists and the week start.
 *
 * The rule is expanded in the zone of its start date-time. Setters store
 * their values unchecked (out-of-range BY values simply produce nothing) and
 * do nothing on a read-only rule. Queries never fail: they answer false, an
 * empty list, 0 or an invalid date-time.
 */
class VELMORA_EXPORT RecurrenceRule
{
public:
    /** The frequency unit of a rule. */
    enum PeriodType {
        PeriodNone = 0,
        PeriodSecondly,
        PeriodMinutely,
        PeriodHourly,
        PeriodDaily,
        PeriodWeekly,
        PeriodMonthly,
        PeriodYearly,
    };

    /**
     * One BYDAY entry: a weekday (1 = Monday … 7 = Sunday) and a position
     * (0 = every such weekday of the period, n > 0 the n-th, n < 0 the n-th
     * from the end).
     */
    class VELMORA_EXPORT WDayPos
    {
    public:
        explicit WDayPos(int pos = 0, short day = 0)
            : m_day(day)
            , m_pos(pos)
        { }
        short day() const { return m_day; }
        int pos() const { return m_pos; }
        void setDay(short day) { m_day = day; }
        void setPos(int pos) { m_pos = pos; }
        bool operator==(const WDayPos &other) const
        {
            return m_day == other.m_day && m_pos == other.m_pos;
        }
        bool operator!=(const WDayPos &other) const { return !operator==(other); }

    private:
        short m_day;
        int m_pos;
    };

    /** Told about every change of a rule's value. */
    class VELMORA_EXPORT RuleObserver
    {
    public:
        virtual ~RuleObserver();
        /** Called after every change of the rule's value, with the rule. */
        virtual void recurrenceChanged(RecurrenceRule *rule) = 0;
    };

    typedef QList<RecurrenceRule *> List;

    /** A rule that does not recur: period PeriodNone, frequency 0, no end. */
    RecurrenceRule();
    /** Copies the value; the copy has no observers and an empty cache. */
    RecurrenceRule(const RecurrenceRule &other);
    /** Observers are not notified. */
    ~RecurrenceRule();
    /** Copies the value and keeps this rule's observers, which are notified. */
    RecurrenceRule &operator=(const RecurrenceRule &other);
    /** Compares the value: observers, rule text and cache are ignored. */
    bool operator==(const RecurrenceRule &other) const;
    bool operator!=(const RecurrenceRule &other) const { return !operator==(other); }

    /** A read-only rule ignores every value setter (shiftTimes still works). */
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    /** True when the period is not PeriodNone. */
    bool recurs() const;
    void setRecurrenceType(PeriodType period);
    PeriodType recurrenceType() const;

    /**
     * Resets the period to PeriodNone, empties every BY list and sets the week
     * start to Monday. Start, end, frequency, duration and all-day stay.
     */
    void clear();

    /** Every n-th period recurs; 0 until set. */
    uint frequency() const;
    /** Ignored when frequency is 0 or negative. */
    void setFrequency(int frequency);

    /** The start, also the zone in which the rule is expanded. */
    QDateTime startDt() const;
    void setStartDt(const QDateTime &start);

    /** An all-day rule recurs on dates; the time of day is ignored. */
    bool allDay() const;
    void setAllDay(bool allDay);

    /**
     * The last occurrence: the end date-time of a rule that ends at one, the
     * last of n occurrences of a count-limited rule, or invalid for a rule
     * without end (and for a count the rule cannot reach). *result says
     * whether there is an end.
     */
    QDateTime endDt(bool *result = nullptr) const;
    /** A valid end makes the rule end at it (duration 0). */
    void setEndDt(const QDateTime &endDateTime);

    /** −1: recurs forever; 0: recurs until endDt(); n > 0: n occurrences. */
    int duration() const;
    void setDuration(int duration);

    /** The number of occurrences up to and including the date-time. */
    int durationTo(const QDateTime &dt) const;
    /** The number of occurrences up to the end of the date (23:59:59). */
    int durationTo(const QDate &date) const;

    /** The RRULE text the rule was read from; stored only, never parsed. */
    void setRRule(const QString &rrule);
    QString rrule() const;

    /** Rebuilds the derived data and notifies the observers. */
    void setDirty();

    /**
     * Reinterprets the start (and an end date-time) in newZone with the same
     * wall-clock time it has in oldZone.
     */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    /**
     * Whether an occurrence falls on the date as seen in zone. An all-day
     * rule recurs on dates, so for it the zone does not matter.
     */
    bool recursOn(const QDate &date, const QTimeZone &zone) const;
    /** Whether an occurrence falls exactly at the date-time (BYSETPOS is not applied). */
    bool recursAt(const QDateTime &dt) const;
    /**
     * Whether the date-time fits the BY pattern of the rule; interval, BYSETPOS,
     * start and end are not considered.
     */
    bool dateMatchesRules(const QDateTime &dt) const;
    /** The times of day (in zone) of the occurrences on the date; empty for all-day rules. */
    QList<QTime> recurTimesOn(const QDate &date, const QTimeZone &zone) const;
    /**
     * The occurrences from start to end, both inclusive, ascending. At most
     * 10000 for a sub-daily rule without BY parts. A count-limited rule whose
     * count cannot be reached ends the list with one invalid date-time.
     */
    QList<QDateTime> timesInInterval(const QDateTime &start, const QDateTime &end) const;
    /** The first occurrence strictly after the date-time, or invalid. */
    QDateTime getNextDate(const QDateTime &preDateTime) const;
    /** The last occurrence strictly before the date-time, or invalid. */
    QDateTime getPreviousDate(const QDateTime &afterDateTime) const;

    void setBySeconds(const QList<int> &bySeconds);
    void setByMinutes(const QList<int> &byMinutes);
    void setByHours(const QList<int> &byHours);
    void setByDays(const QList<WDayPos> &byDays);
    void setByMonthDays(const QList<int> &byMonthDays);
    void setByYearDays(const QList<int> &byYearDays);
    void setByWeekNumbers(const QList<int> &byWeekNumbers);
    void setByMonths(const QList<int> &byMonths);
    void setBySetPos(const QList<int> &bySetPos);
    /** 1 = Monday … 7 = Sunday; stored unchecked. */
    void setWeekStart(short weekStart);

    QList<int> bySeconds() const;
    QList<int> byMinutes() const;
    QList<int> byHours() const;
    QList<WDayPos> byDays() const;
    QList<int> byMonthDays() const;
    QList<int> byYearDays() const;
    QList<int> byWeekNumbers() const;
    QList<int> byMonths() const;
    QList<int> bySetPos() const;
    short weekStart() const;

    /** Adds the observer unless it is already registered; it is not owned. */
    void addObserver(RuleObserver *observer);
    void removeObserver(RuleObserver *observer);

    /** Writes nothing; kept for the recurrence dump. */
    void dump() const;

private:
    friend class RecurrenceRulePrivate;
    RecurrenceRulePrivate *const d;
};

} // namespace Velmora

Q_DECLARE_TYPEINFO(Velmora::RecurrenceRule::WDayPos, Q_MOVABLE_TYPE);

#endif
