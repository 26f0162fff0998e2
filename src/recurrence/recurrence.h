#ifndef VELMORA_RECURRENCE_H
#define VELMORA_RECURRENCE_H

#include <Velmora/velmora_export.h>
#include <Velmora/recurrencerule.h>

#include <QBitArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTime>
#include <QTimeZone>

#include <memory>

class QDataStream;

namespace Velmora {

class Period;
class Recurrence;
class RecurrencePrivate;

/**
 * The complete recurrence set of one incidence (RFC 5545 §3.8.5): a start,
 * any number of RRULEs and EXRULEs, RDATE date-times (each optionally with a
 * period), RDATE dates, EXDATE date-times and EXDATE dates.
 *
 * An occurrence is produced by the start, an RDATE or an RRULE and survives
 * unless an EXDATE or an EXRULE removes it. The start is the first occurrence
 * for every query once the set recurs, also where no rule produces it, and
 * then it is the first of a rule's COUNT (RFC 5545 §3.8.5.3). The first RRULE
 * is the default rule behind the shortcut getters and the convenience setters.
 *
 * The recurrence owns its rules and observes each of them; every change of
 * the set or of one of its rules reaches the RecurrenceObserver%s.
 * A read-only recurrence ignores every guarded setter.
 */
class VELMORA_EXPORT Recurrence : public RecurrenceRule::RuleObserver
{
public:
    /** The legacy recurrence type codes returned by recurrenceType(). */
    enum RecurrenceTypeCode : ushort {
        RecurNone = 0, /**< No RRULE. */
        RecurMinutely = 1, /**< Minutely, without BY parts. */
        RecurHourly = 2, /**< Hourly, without BY parts. */
        RecurDaily = 3, /**< Daily, without BY parts. */
        RecurWeekly = 4, /**< Weekly, optionally on a set of weekdays. */
        RecurMonthlyPos = 5, /**< Monthly by n-th weekday. */
        RecurMonthlyDay = 6, /**< Monthly by day of month. */
        RecurYearlyMonth = 7, /**< Yearly by month (and day of month). */
        RecurYearlyDay = 8, /**< Yearly by day of year. */
        RecurYearlyPos = 9, /**< Yearly by n-th weekday. */
        RecurOther = 10, /**< A rule these codes cannot express. */
        RecurTypeUnset = 255 /**< Internal: the cached code is not computed yet. */
    };

    /** Told about every change of a recurrence, synchronously, in registration order. */
    class VELMORA_EXPORT RecurrenceObserver
    {
    public:
        /** Destroys the observer; it must be removed from the recurrences it observes first. */
        virtual ~RecurrenceObserver();
        /** Called after every change of the set or of one of its rules, with the recurrence. */
        virtual void recurrenceUpdated(Velmora::Recurrence *recurrence) = 0;
    };

    /** An empty recurrence with an invalid start. */
    Recurrence();
    /**
     * Copies dates, start and flags and gives the copy its own copies of the
     * rules; observers are not copied.
     */
    Recurrence(const Recurrence &other);
    /** Deletes the rules it owns; observers are not told. */
    ~Recurrence() override;
    /**
     * Takes over the other's dates, flags and copies of its rules and deletes
     * its own rules; this object's observers stay and are not told.
     */
    Recurrence &operator=(const Recurrence &other);

    /**
     * Equal start (same instant, TimeSpec and zone), flags, date lists,
     * periods and rule values, the rules compared in order.
     */
    bool operator==(const Recurrence &other) const;
    /** The negation of operator==(). */
    bool operator!=(const Recurrence &other) const { return !operator==(other); }

    // Start and flags

    /** The start (DTSTART of the incidence); invalid unless set. */
    QDateTime startDateTime() const;
    /** The date of startDateTime(), or an invalid date. */
    QDate startDate() const;
    /**
     * Sets the start and the all-day flag, and gives every rule the new start.
     * A wall-clock time inside a spring-forward gap is read with the offset
     * before the gap.
     */
    void setStartDateTime(const QDateTime &start, bool isAllDay);
    /** True if the set recurs on dates, ignoring times of day. */
    bool allDay() const;
    /** Sets the all-day flag on the recurrence and on all its rules; nothing if unchanged. */
    void setAllDay(bool allDay);

    /**
     * A read-only recurrence ignores every guarded setter (all setters but
     * addYearlyDay() and setYearlyDay()); the flag itself is set without notification.
     */
    void setRecurReadOnly(bool readOnly);
    /** True if the recurrence is read-only; false unless set. */
    bool recurReadOnly() const;

    /** True when there is at least one RRULE, RDATE date or RDATE date-time. */
    bool recurs() const;

    /** The legacy type code of the default rule (see RecurrenceTypeCode). */
    ushort recurrenceType() const;
    /** The legacy type code a rule would have as default rule; RecurNone for null. */
    static ushort recurrenceType(const RecurrenceRule *rrule);

    // Queries over the whole set

    /** Whether some occurrence falls on the date in the zone. A floating
        (wall-clock) series answers by its wall-clock dates, the same in every zone. */
    bool recursOn(const QDate &date, const QTimeZone &zone) const;
    /** Whether an occurrence starts exactly at the date-time. RDATE dates are not consulted. */
    bool recursAt(const QDateTime &dateTime) const;
    /** The times of day (in the zone) of the occurrences on the date, ascending;
        for a floating series its wall-clock times, the same in every zone. */
    QList<QTime> recurTimesOn(const QDate &date, const QTimeZone &zone) const;
    /**
     * All occurrences from start to end (both inclusive), ascending and without
     * duplicates; the start is the first occurrence whenever the set recurs.
     * An RRULE whose count cannot be reached adds one invalid date-time, which
     * sorts first.
     *
     * A listing holds at most 500,000 date-times (see
     * RecurrenceRule::timesInInterval() for the caps of one rule). A list cut
     * short holds the first occurrences of the window, logs a warning and sets
     * @p truncated (if given) to true, which is false otherwise.
     */
    QList<QDateTime> timesInInterval(
            const QDateTime &start, const QDateTime &end, bool *truncated = nullptr) const;
    /**
     * The first occurrence strictly after the date-time, or an invalid
     * date-time; gives up after skipping 1000 excepted candidates.
     */
    QDateTime getNextDateTime(const QDateTime &preDateTime) const;
    /**
     * The last occurrence strictly before the date-time, or an invalid
     * date-time; gives up after skipping 1000 excepted candidates.
     */
    QDateTime getPreviousDateTime(const QDateTime &afterDateTime) const;

    // Shortcuts on the default rule

    /** Interval of the default rule; 0 without one. */
    int frequency() const;
    /** Sets the interval of the default rule, creating it if needed; ignored when not positive. */
    void setFrequency(int freq);
    /** −1 forever, 0 until the end date-time, n for n occurrences; 0 without a default rule. */
    int duration() const;
    /** Sets the duration of the default rule, creating it if needed. */
    void setDuration(int duration);
    /** Occurrences of the default rule up to and including the date-time; 0 without a rule. */
    int durationTo(const QDateTime &dateTime) const;
    /** As durationTo(QDateTime) for 23:59:59 on the date in the start's zone. */
    int durationTo(const QDate &date) const;

    /**
     * The last occurrence of the whole set ignoring exceptions; invalid when
     * some RRULE recurs forever.
     */
    QDateTime endDateTime() const;
    /** The date of endDateTime(), or an invalid date. */
    QDate endDate() const;
    /** Sets the end of the default rule to the date at the start's time (23:59:59 when all-day). */
    void setEndDate(const QDate &endDate);
    /**
     * Sets the end date-time of the default rule, creating it if needed. An
     * invalid end is ignored for a count-limited rule.
     */
    void setEndDateTime(const QDateTime &endDateTime);

    /**
     * Moves the start, the RDATE and EXDATE date-times (with their periods)
     * and every rule from one zone to another, keeping their wall-clock
     * times. A wall-clock time that does not exist in the new zone moves past
     * the gap. Does nothing if either zone is invalid.
     */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    // Convenience setters: the legacy model of a single RRULE

    /**
     * Replaces all RRULEs by one new rule of the type and interval, unless a
     * default rule with that type and interval exists already. Returns the new
     * rule, or null when nothing was changed (read-only, interval not positive).
     */
    RecurrenceRule *setNewRecurrenceType(RecurrenceRule::PeriodType type, int freq);

    /** Makes the set recur every @p freq minutes, as setNewRecurrenceType() does. */
    void setMinutely(int freq);
    /** Makes the set recur every @p freq hours, as setNewRecurrenceType() does. */
    void setHourly(int freq);
    /** Makes the set recur every @p freq days, as setNewRecurrenceType() does. */
    void setDaily(int freq);
    /**
     * Makes the set recur every @p freq weeks, with weeks beginning on
     * @p weekStart (1 = Monday … 7 = Sunday), as setNewRecurrenceType() does.
     */
    void setWeekly(int freq, int weekStart = 1);
    /** As setWeekly(int, int), then adds the weekdays of @p days (bit 0 = Monday). */
    void setWeekly(int freq, const QBitArray &days, int weekStart = 1);
    /** Adds every weekday of the bit array (bit 0 = Monday) to the existing default rule. */
    void addWeeklyDays(const QBitArray &days);
    /** Makes the set recur every @p freq months, as setNewRecurrenceType() does. */
    void setMonthly(int freq);
    /** Makes the set recur every @p freq years, as setNewRecurrenceType() does. */
    void setYearly(int freq);

    /**
     * Adds the weekdays of the bit array (bit 0 = Monday) at position pos
     * (−53 … 53, 0 for every such weekday) to the existing default rule.
     */
    void addMonthlyPos(short pos, const QBitArray &days);
    /** Adds one weekday (1 = Monday) at position pos (−53 … 53) to the existing default rule. */
    void addMonthlyPos(short pos, ushort day);
    /** Replaces the weekday positions (BYDAY) of the default rule, creating it if needed. */
    void setMonthlyPos(const QList<RecurrenceRule::WDayPos> &monthlyDays);
    /** Adds a day of month (−31 … 31) to the default rule, creating it if needed. */
    void addMonthlyDate(short day);
    /**
     * Replaces the days of month (BYMONTHDAY) of the default rule, creating it
     * if needed; nothing happens if the list holds the same days in another order.
     */
    void setMonthlyDate(const QList<int> &monthlyDays);

    /** Adds a day of year to the existing default rule; works on a read-only recurrence too. */
    void addYearlyDay(int day);
    /**
     * Replaces the days of year (BYYEARDAY) of the existing default rule; works
     * on a read-only recurrence too.
     */
    void setYearlyDay(const QList<int> &days);
    /** As addMonthlyDate(). */
    void addYearlyDate(int date);
    /** As setMonthlyDate(). */
    void setYearlyDate(const QList<int> &dates);
    /** Adds a month (1 … 12) to the existing default rule. */
    void addYearlyMonth(short month);
    /** Replaces the months (BYMONTH) of the existing default rule. */
    void setYearlyMonth(const QList<int> &months);
    /** As addMonthlyPos(). */
    void addYearlyPos(short pos, const QBitArray &days);
    /** As setMonthlyPos(). */
    void setYearlyPos(const QList<RecurrenceRule::WDayPos> &days);

    /** Seven bits, bit i set when the default rule recurs on every weekday i + 1. */
    QBitArray days() const;
    /** The days of month (BYMONTHDAY) of the default rule; empty without one. */
    QList<int> monthDays() const;
    /** The weekday positions (BYDAY) of the default rule; empty without one. */
    QList<RecurrenceRule::WDayPos> monthPositions() const;
    /** The days of year (BYYEARDAY) of the default rule; empty without one. */
    QList<int> yearDays() const;
    /** As monthDays(). */
    QList<int> yearDates() const;
    /** The months (BYMONTH) of the default rule; empty without one. */
    QList<int> yearMonths() const;
    /** As monthPositions(). */
    QList<RecurrenceRule::WDayPos> yearPositions() const;
    /** Week start of the default rule (1 = Monday … 7 = Sunday); 1 without one. */
    short weekStart() const;

    // Rules

    /**
     * The first RRULE; if there is none and create is true, a new one with
     * this start (not when read-only). Null otherwise.
     */
    RecurrenceRule *defaultRRule(bool create = false);
    /** The first RRULE, or null. */
    RecurrenceRule *defaultRRuleConst() const;

    /** The RRULEs, the default rule first; the recurrence keeps owning them. */
    QList<RecurrenceRule *> rRules() const;
    /** Takes ownership of the rule; null and rules already owned are ignored. */
    void addRRule(RecurrenceRule *rrule);
    /** Removes the rule from the list without deleting it; ownership returns to the caller. */
    void removeRRule(RecurrenceRule *rrule);
    /** Removes and deletes one of this recurrence's rules; other pointers are ignored. */
    void deleteRRule(RecurrenceRule *rrule);

    /** The EXRULEs; the recurrence keeps owning them. */
    QList<RecurrenceRule *> exRules() const;
    /** Takes ownership of the exception rule; null and rules already owned are ignored. */
    void addExRule(RecurrenceRule *exrule);
    /** Removes the exception rule without deleting it; ownership returns to the caller. */
    void removeExRule(RecurrenceRule *exrule);
    /** Removes and deletes one of this recurrence's exception rules; other pointers are ignored. */
    void deleteExRule(RecurrenceRule *exrule);

    // Dates. Date-time lists stay sorted by instant and free of duplicates.

    /** The RDATE date-times, sorted by instant. */
    QList<QDateTime> rDateTimes() const;
    /** Replaces the RDATE date-times (sorted, duplicates dropped) and forgets their periods. */
    void setRDateTimes(const QList<QDateTime> &rdates);
    /** Adds an RDATE date-time unless an equal instant is listed; invalid ones are ignored. */
    void addRDateTime(const QDateTime &rdate);
    /** Adds the period's start as an RDATE date-time and remembers the period for it. */
    void addRDateTimePeriod(const Period &period);
    /** The period given for an RDATE date-time, or a default Period. */
    Period rDateTimePeriod(const QDateTime &rdate) const;

    /** The RDATE dates, ascending. */
    QList<QDate> rDates() const;
    /** Replaces the RDATE dates (sorted, duplicates dropped). */
    void setRDates(const QList<QDate> &rdates);
    /** Adds an RDATE date unless it is listed; an invalid date is ignored. */
    void addRDate(const QDate &rdate);

    /** The EXDATE date-times, sorted by instant. */
    QList<QDateTime> exDateTimes() const;
    /** Replaces the EXDATE date-times (sorted, duplicates dropped); observers are not told. */
    void setExDateTimes(const QList<QDateTime> &exdates);
    /** Adds an EXDATE date-time unless an equal instant is listed; invalid ones are ignored. */
    void addExDateTime(const QDateTime &exdate);

    /** The EXDATE dates, ascending. */
    QList<QDate> exDates() const;
    /** Replaces the EXDATE dates; observers are told only when the set changed. */
    void setExDates(const QList<QDate> &exdates);
    /** Adds an EXDATE date unless it is listed; an invalid date is ignored. */
    void addExDate(const QDate &exdate);

    /** Deletes all RRULEs; EXRULEs and dates stay. */
    void unsetRecurs();
    /** Deletes all rules and empties all date lists; start and flags stay. */
    void clear();

    /** Adds the observer unless it is already registered; it is not owned. */
    void addObserver(RecurrenceObserver *observer);
    /** Removes the observer; nothing happens if it is not registered. */
    void removeObserver(RecurrenceObserver *observer);

    /** Writes the set to the debug output of the library's logging category, if enabled. */
    void dump() const;

    /** A rule of this recurrence changed: tell the observers. */
    void recurrenceChanged(RecurrenceRule *rule) override;

private:
    friend class RecurrencePrivate;
    friend VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Recurrence *recurrence);
    friend VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Recurrence *recurrence);

    void updated();

    const std::unique_ptr<RecurrencePrivate> d;

};

/**
  Writes @p recurrence to @p out in the binary stream format: the RDATE
  date-times (a qint32 count, then legacy date-times, see
  deserializeLegacyDateTimeAsQDateTime()), the RDATE periods (a qint32 count,
  then per entry its key as a QDateTime and its Period record, ordered by
  instant), the EXDATE date-times, the RDATE dates (a quint32 count, then
  QDates), the start, the cached type code (qint16), the all-day and read-only
  flags, the EXDATE dates, the EXRULE and RRULE counts (qint32 each) and the
  rules, EXRULEs first. A null @p recurrence writes nothing.
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Recurrence *recurrence);
/**
  Reads a recurrence written by operator<<() into the recurrence @p recurrence
  points to, replacing dates, start, flags and rules without telling the
  observers; each rule read is new, owned and observed by the recurrence. Date
  lists are kept sorted and free of duplicates, so an RDATE period's start that
  is listed already is not listed again. A list cut short by a stream error
  reads as empty; rules are read until the first error. A null @p recurrence
  reads nothing.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Recurrence *recurrence);

} // namespace Velmora

#endif
