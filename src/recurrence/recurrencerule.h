#ifndef VELMORA_RECURRENCERULE_H
#define VELMORA_RECURRENCERULE_H

#include <Velmora/velmora_export.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <memory>

class QDataStream;
class QDebug;

namespace Velmora {

class RecurrenceRulePrivate;

/**
 * One recurrence rule with the meaning of an iCalendar RRULE or EXRULE
 * (RFC 5545 §3.3.10): a period and an interval, a start, an end given as a
 * count or an end date-time (or none), the BY lists and the week start.
 *
 * The rule is expanded in the zone of its start date-time, and no occurrence
 * lies after the year 9999. Setters store their values unchecked (out-of-range
 * BY values simply produce nothing) and do nothing on a read-only rule.
 * Queries never fail: a rule without a valid start or with PeriodNone, like
 * an invalid argument, gives false, an empty list, 0 or an invalid date-time.
 */
class VELMORA_EXPORT RecurrenceRule
{
public:
    /** The frequency unit of a rule (FREQ). */
    enum PeriodType {
        PeriodNone = 0, /**< The rule does not recur. */
        PeriodSecondly, /**< A period of one second. */
        PeriodMinutely, /**< A period of one minute. */
        PeriodHourly, /**< A period of one hour. */
        PeriodDaily, /**< A period of one calendar day. */
        PeriodWeekly, /**< A period of one week, beginning on the week start. */
        PeriodMonthly, /**< A period of one calendar month. */
        PeriodYearly, /**< A period of one calendar year. */
    };

    /**
     * One BYDAY entry: a weekday (1 = Monday … 7 = Sunday) and a position
     * (0 = every such weekday of the period, n > 0 the n-th, n < 0 the n-th
     * from the end).
     */
    class VELMORA_EXPORT WDayPos
    {
    public:
        /** The weekday @p day at position @p pos; both are stored unchecked. */
        explicit WDayPos(int pos = 0, short day = 0)
            : m_day(day)
            , m_pos(pos)
        { }
        /** The weekday, 1 = Monday … 7 = Sunday. */
        short day() const { return m_day; }
        /** The position: 0 for every such weekday, n > 0 the n-th, n < 0 the n-th from the end. */
        int pos() const { return m_pos; }
        /** Sets the weekday (1 = Monday … 7 = Sunday), unchecked. */
        void setDay(short day) { m_day = day; }
        /** Sets the position, unchecked. */
        void setPos(int pos) { m_pos = pos; }
        /** True if weekday and position are both equal. */
        bool operator==(const WDayPos &other) const
        {
            return m_day == other.m_day && m_pos == other.m_pos;
        }
        /** True if weekday or position differ. */
        bool operator!=(const WDayPos &other) const { return !operator==(other); }

    private:
        short m_day;
        int m_pos;
    };

    /**
     * Told about every change of a rule's value. A setter that stores the
     * value the rule already holds changes nothing and tells no observer.
     */
    class VELMORA_EXPORT RuleObserver
    {
    public:
        /** Destroys the observer; it must be removed from the rules it observes first. */
        virtual ~RuleObserver();
        /** Called after every change of the rule's value, with the rule. */
        virtual void recurrenceChanged(RecurrenceRule *rule) = 0;
    };

    /** A list of rules, as a Recurrence holds them (not owning). */
    typedef QList<RecurrenceRule *> List;

    /** A rule that does not recur: period PeriodNone, frequency 0, no end. */
    RecurrenceRule();
    /** Copies the value; the copy has no observers and an empty cache. */
    RecurrenceRule(const RecurrenceRule &other);
    /** Destroys the rule; observers are not notified. */
    ~RecurrenceRule();
    /** Copies the value and keeps this rule's observers, which are notified. */
    RecurrenceRule &operator=(const RecurrenceRule &other);
    /** Compares the value: observers, rule text and cache are ignored. */
    bool operator==(const RecurrenceRule &other) const;
    /** The negation of operator==(). */
    bool operator!=(const RecurrenceRule &other) const { return !operator==(other); }

    /** A read-only rule ignores every value setter (shiftTimes() and setRRule() still work). */
    void setReadOnly(bool readOnly);
    /** True if the value setters are blocked; false unless set. */
    bool isReadOnly() const;

    /** True when the period is not PeriodNone. */
    bool recurs() const;
    /** Sets the frequency unit (FREQ); stored unchecked. */
    void setRecurrenceType(PeriodType period);
    /** The frequency unit; PeriodNone unless set. */
    PeriodType recurrenceType() const;

    /**
     * Resets the period to PeriodNone, empties every BY list and sets the week
     * start to Monday. Start, end, frequency, duration and all-day stay.
     */
    void clear();

    /** Every n-th period recurs (INTERVAL); 0 until set. */
    uint frequency() const;
    /** Sets the interval; ignored when @p frequency is 0 or negative. */
    void setFrequency(int frequency);

    /** The start (DTSTART), also the zone in which the rule is expanded. */
    QDateTime startDt() const;
    /** Sets the start; with an invalid one the rule has no occurrences. */
    void setStartDt(const QDateTime &start);

    /** An all-day rule recurs on dates; the time of day is ignored. */
    bool allDay() const;
    /** Sets whether the rule recurs on dates rather than at times. */
    void setAllDay(bool allDay);

    /**
     * The last occurrence: the end date-time of a rule that ends at one, the
     * last of n occurrences of a count-limited rule, or invalid for a rule
     * without end (and for a count the rule cannot reach). *result says
     * whether there is an end.
     */
    QDateTime endDt(bool *result = nullptr) const;
    /**
     * Sets the end date-time (UNTIL). A valid one makes the rule end at it
     * (duration 0); an invalid one leaves the duration as it is.
     */
    void setEndDt(const QDateTime &endDateTime);

    /** −1: recurs forever; 0: recurs until endDt(); n > 0: n occurrences (COUNT). */
    int duration() const;
    /** Sets the duration as duration() describes it; any negative value means no end. */
    void setDuration(int duration);

    /** The number of occurrences up to and including the date-time. */
    int durationTo(const QDateTime &dt) const;
    /** The number of occurrences up to the end of the date (23:59:59 in the rule's zone). */
    int durationTo(const QDate &date) const;

    /**
     * Stores the RRULE text the rule was read from; it is never parsed, and
     * storing it is no change of the value (observers are not told).
     */
    void setRRule(const QString &rrule);
    /** The stored RRULE text; empty unless set. */
    QString rrule() const;

    /** Rebuilds the derived data, drops the occurrence cache and notifies the observers. */
    void setDirty();

    /**
     * Reinterprets the start (and an end date-time) in @p newZone with the same
     * wall-clock time they have in @p oldZone; a time that does not exist in the
     * new zone is read with the offset before the gap. Values stay as they are
     * if either zone is invalid. Works on read-only rules too.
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
     * The occurrences from start to end, both inclusive, ascending. A
     * count-limited rule whose count cannot be reached ends the list with one
     * invalid date-time.
     *
     * A listing holds at most 500,000 date-times and walks at most 40 million
     * intervals (a year of a SECONDLY rule); a list cut short by either cap
     * holds the first occurrences of the window, logs a warning and sets
     * @p truncated (if given) to true, which is false otherwise.
     */
    QList<QDateTime> timesInInterval(
            const QDateTime &start, const QDateTime &end, bool *truncated = nullptr) const;
    /** The first occurrence strictly after the date-time, or invalid. */
    QDateTime getNextDate(const QDateTime &preDateTime) const;
    /** The last occurrence strictly before the date-time, or invalid. */
    QDateTime getPreviousDate(const QDateTime &afterDateTime) const;

    /** Sets the BYSECOND list (0 … 59), unchecked and unsorted. */
    void setBySeconds(const QList<int> &bySeconds);
    /** Sets the BYMINUTE list (0 … 59), unchecked and unsorted. */
    void setByMinutes(const QList<int> &byMinutes);
    /** Sets the BYHOUR list (0 … 23), unchecked and unsorted. */
    void setByHours(const QList<int> &byHours);
    /** Sets the BYDAY list of weekdays with positions, unchecked and unsorted. */
    void setByDays(const QList<WDayPos> &byDays);
    /** Sets the BYMONTHDAY list (1 … 31, or −31 … −1 counted from the month's end). */
    void setByMonthDays(const QList<int> &byMonthDays);
    /** Sets the BYYEARDAY list (1 … 366, or −366 … −1 counted from the year's end). */
    void setByYearDays(const QList<int> &byYearDays);
    /** Sets the BYWEEKNO list (1 … 53, or −53 … −1 counted from the year's end). */
    void setByWeekNumbers(const QList<int> &byWeekNumbers);
    /** Sets the BYMONTH list (1 … 12), unchecked and unsorted. */
    void setByMonths(const QList<int> &byMonths);
    /**
     * Sets the BYSETPOS list: 1-based positions within each period's set of
     * occurrences, negative ones counted from the end.
     */
    void setBySetPos(const QList<int> &bySetPos);
    /** Sets the first day of the week (WKST), 1 = Monday … 7 = Sunday; stored unchecked. */
    void setWeekStart(short weekStart);

    /** The BYSECOND list as set; empty unless set. */
    QList<int> bySeconds() const;
    /** The BYMINUTE list as set; empty unless set. */
    QList<int> byMinutes() const;
    /** The BYHOUR list as set; empty unless set. */
    QList<int> byHours() const;
    /** The BYDAY list as set; empty unless set. */
    QList<WDayPos> byDays() const;
    /** The BYMONTHDAY list as set; empty unless set. */
    QList<int> byMonthDays() const;
    /** The BYYEARDAY list as set; empty unless set. */
    QList<int> byYearDays() const;
    /** The BYWEEKNO list as set; empty unless set. */
    QList<int> byWeekNumbers() const;
    /** The BYMONTH list as set; empty unless set. */
    QList<int> byMonths() const;
    /** The BYSETPOS list as set; empty unless set. */
    QList<int> bySetPos() const;
    /** The first day of the week, 1 = Monday … 7 = Sunday; 1 unless set. */
    short weekStart() const;

    /** Adds the observer unless it is already registered; it is not owned. */
    void addObserver(RuleObserver *observer);
    /** Removes the observer; nothing happens if it is not registered. */
    void removeObserver(RuleObserver *observer);

    /** Writes nothing; kept for the recurrence dump. */
    void dump() const;

private:
    friend class RecurrenceRulePrivate;
    const std::unique_ptr<RecurrenceRulePrivate> d;
};

/**
 * Writes the rule in RRULE notation to @p debug, followed by its start and
 * the all-day and read-only marks, such as
 * "Velmora::RecurrenceRule(FREQ=WEEKLY;COUNT=3;BYDAY=MO,-1FR, start
 * 2024-03-04T09:00:00+01:00 Europe/Berlin)". UNTIL is shown as a date-time
 * in its own zone. A null @p rule prints as "Velmora::RecurrenceRule(nullptr)".
 */
VELMORA_EXPORT QDebug operator<<(QDebug debug, const RecurrenceRule *rule);

/** Writes @p pos to @p out in the binary stream format: the weekday (qint16), then the position (qint32). */
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const RecurrenceRule::WDayPos &pos);
/** Reads a weekday position written by operator<<() into @p pos, unchecked. */
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, RecurrenceRule::WDayPos &pos);

/**
  Writes @p rule to @p out in the binary stream format: the RRULE text, the
  period, start, interval, duration and end, the BY lists (each a quint32 count
  and its entries), the week start, the compiled constraints, and the all-day,
  no-BY-rules, timed-repetition and read-only state. Start and end are legacy
  date-times (see deserializeLegacyDateTimeAsQDateTime()). A null @p rule
  writes nothing.
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const RecurrenceRule *rule);
/**
  Reads a rule written by operator<<() into the rule @p rule points to, storing
  every field as read (unchecked, the read-only flag included; a period that is
  no PeriodType value reads as PeriodNone) without telling the observers. The constraints and the other compiled state are rebuilt from
  the fields read rather than taken from the stream, so the rule always expands
  as its fields say; the occurrence cache is dropped. A list cut short by a
  stream error reads as empty. A null @p rule reads nothing.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, RecurrenceRule *rule);

} // namespace Velmora

Q_DECLARE_TYPEINFO(Velmora::RecurrenceRule::WDayPos, Q_MOVABLE_TYPE);

#endif
