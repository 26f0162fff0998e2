#ifndef VELMORA_RECURRENCERULE_P_H
#define VELMORA_RECURRENCERULE_P_H

#include <Velmora/recurrencerule.h>
#include "daystep_p.h"
#include "velmoraglobal_p.h"
#include "zonedtime_p.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVector>

#include <bitset>
#include <utility>
#include <vector>

namespace Velmora {

// One partially specified date-time pattern. The ten pattern fields use 0
// (-1 for hour, minute and second) for "unspecified".
struct Pattern
{
    int year = 0; // for a week-number pattern: the week-year
    int month = 0;
    int day = 0; // negative: counted from the month's end
    int hour = -1;
    int minute = -1;
    int second = -1;
    int weekday = 0; // 1 = Monday ... 7 = Sunday
    int weekdaynr = 0; // position of the weekday in the month or year
    int weeknumber = 0;
    int yearday = 0;
    int weekstart = 1;

    void clear()
    {
        year = month = day = 0;
        hour = minute = second = -1;
        weekday = weekdaynr = weeknumber = yearday = 0;
    }
};

// The interval (period) that expansion is looking at: the pattern read from
// the interval's date-time and that date-time itself.
struct Interval
{
    Pattern pattern;
    qint64 utc = 0; // the interval date-time as an instant
    qint64 local = 0; // and as wall-clock seconds
    bool valid = false;
};

// One time-of-day BY list (or the value taken from the start) as expansion
// reads it.
struct TimeField
{
    std::vector<int> values; // the specified values in range, ascending, distinct
    quint64 mask = 0; // the same values as bits
    bool open = false; // some value leaves the field unspecified
    bool fromInterval = false; // sub-daily intervals supply the field
    // The values any interval can allow: all of them when an interval may
    // supply an open field.
    quint64 anyMask() const { return open && fromInterval ? ~quint64(0) : mask; }
};

// One date BY list (months, days of the month, year days or week numbers):
// specified values that can match at all, as bits, positive values by value
// and negative ones (counted from the end) by their magnitude.
struct DateField
{
    std::vector<int> values; // ascending, distinct
    std::bitset<368> positive;
    std::bitset<368> negative;
    bool open = false; // some value leaves the field unspecified

    bool specified() const { return !values.empty(); }
    // Whether the value'th of length matches one of the specified values.
    bool matches(int value, int length) const
    {
        return positive[size_t(value)] || negative[size_t(length - value + 1)];
    }
    void add(int value, int limit);
};

// The BYDAY list: weekdays with positions.
struct WeekdayField
{
    std::vector<std::pair<int, int>> values; // (weekday 1-7, position), ascending, distinct
    bool open = false; // an entry without a weekday matches every day
    quint8 every = 0; // bit d: weekday d at any position
    quint64 positive[8] = {}; // bit n of weekday d: its n-th in the month or year
    quint64 negative[8] = {}; // bit n: its n-th from the end

    bool matches(int dayOfWeek, int position, int positionFromEnd) const
    {
        return open || (every >> dayOfWeek & 1) || (positive[dayOfWeek] >> position & 1)
                || (negative[dayOfWeek] >> positionFromEnd & 1);
    }
};

// The BY lists of a rule compiled for expansion. The constraint list is their
// cross product, but the lists constrain separate fields, so the dates an
// interval allows and the times of day are worked out field by field and
// combined as a product of sorted lists, never listed combination by
// combination.
struct CompiledRule
{
    TimeField hours, minutes, seconds;
    // Seconds since midnight of the occurrences of one day, ascending, for
    // rules of at least daily period (sub-daily intervals take theirs from
    // the interval).
    std::vector<int> times;
    DateField months, monthDays, yearDays, weekNumbers;
    WeekdayField weekdays;
    // True when no interval can hold an occurrence (an empty BY list product,
    // or set positions beyond any interval's size).
    bool never = false;
    // For a daily or weekly rule without BY lists: the days from one
    // occurrence's date to the next (the frequency, times 7 for weekly), so
    // that a day query finds its occurrence by arithmetic. 0 for other rules.
    qint64 dayStep = 0;
};

// The occurrences of one interval, ascending and distinct, as blocks: a day
// whose times all lie in one offset span is a base instant plus the times of
// day; other days (with a transition) and the picks of BYSETPOS are listed.
// Finding the k-th occurrence or the first one after an instant costs a
// binary search over the blocks, so an interval with millions of occurrences
// is never listed in full.
class Occurrences
{
public:
    struct Block
    {
        qint64 base = 0; // instant = base + times[i], when not listed
        qint64 listed = -1; // index of the first listed instant, or -1
        qint64 before = 0; // occurrences in the blocks before this one
        int count = 0;
    };

    void clear(const std::vector<int> *times)
    {
        m_times = times;
        m_blocks.clear();
        m_listed.clear();
        m_size = 0;
    }
    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    qint64 at(qint64 index) const;
    qint64 front() const { return value(m_blocks.front(), 0); }
    qint64 back() const { return value(m_blocks.back(), m_blocks.back().count - 1); }
    // The index of the first occurrence later than t (or not earlier, for
    // lowerBound); size() when there is none.
    qint64 upperBound(qint64 t) const { return bound(t, true); }
    qint64 lowerBound(qint64 t) const { return bound(t, false); }

    void addTimes(qint64 base, int count);
    // Listed instants are appended one by one and closed into a block.
    void appendListed(qint64 instant) { m_listed.push_back(instant); }
    qint64 listedSize() const { return qint64(m_listed.size()); }
    void closeListed(qint64 from, bool sort);
    // Keeps the first count occurrences.
    void truncate(qint64 count);
    // Merges neighbouring blocks whose instants interleave, which only the
    // gap times of all-day rules (read with the offset before the gap) do.
    void mergeOverlaps();
    // Replaces the occurrences by the ones the set positions pick (RFC 5545
    // §3.3.10: BYSETPOS counts in the interval's sorted set).
    void selectPositions(const QList<int> &positions);

private:
    qint64 value(const Block &block, int i) const
    {
        return block.listed >= 0 ? m_listed[size_t(block.listed + i)]
                                 : block.base + (*m_times)[size_t(i)];
    }
    qint64 bound(qint64 t, bool after) const;

    const std::vector<int> *m_times = nullptr;
    std::vector<Block> m_blocks;
    std::vector<qint64> m_listed;
    std::vector<qint64> m_picked;
    qint64 m_size = 0;
};

class VELMORA_TESTS_EXPORT RecurrenceRulePrivate
{
public:
    explicit RecurrenceRulePrivate(RecurrenceRule *q);
    void copyValue(const RecurrenceRulePrivate &other);

    // The most date-times one listing returns (see recurrencerule.cpp).
    static constexpr qint64 maxListed = 500000;

    static RecurrenceRulePrivate *get(RecurrenceRule *rule) { return rule->d.get(); }
    static const RecurrenceRulePrivate *get(const RecurrenceRule *rule) { return rule->d.get(); }

    // Dirty marking: recompile, drop the cache, notify the observers.
    void setDirty();
    // Recompiles the BY lists for expansion and the flags derived from them.
    void buildConstraints();
    // Writes the constraint list (count and entries) the binary stream
    // carries; see recurrencerule.cpp.
    void writeConstraints(QDataStream &out) const;

    // Tests turn the arithmetic paths of simple rules (the sub-daily
    // repetition and the day test of daily and weekly rules) off to compare
    // them with the general expansion.
    void setTimedRepetitionEnabled(bool enabled);

    // The start's wall-clock fields as written, kept where they differ from
    // the start's own: a time inside a spring-forward gap starts at the
    // instant after the gap (RFC 5545 §3.3.5), while the later instances keep
    // the written time of day (§3.3.10). The owning Recurrence sets them;
    // setStartDt() and shiftTimes() clear them.
    void setWrittenStart(const QDate &date, const QTime &time);
    // The start's wall-clock fields: the written ones, or those of the start
    // in its zone (a zone with its own rules has other fields than Qt's, see
    // wallClock()).
    QDate startDateFields() const
    {
        return m_writtenTime.isValid() ? m_writtenDate : wallClock(m_dateStart).date();
    }
    QTime startTimeFields() const
    {
        return m_writtenTime.isValid() ? m_writtenTime : wallClock(m_dateStart).time();
    }

    RecurrenceRule *const m_owner;
    QString m_rrule;
    RecurrenceRule::PeriodType m_period = RecurrenceRule::PeriodNone;
    QDateTime m_dateStart;
    QDate m_writtenDate;
    QTime m_writtenTime;
    uint m_frequency = 0;
    int m_duration = -1;
    QDateTime m_dateEnd;
    QList<int> m_bySeconds;
    QList<int> m_byMinutes;
    QList<int> m_byHours;
    QList<RecurrenceRule::WDayPos> m_byDays;
    QList<int> m_byMonthDays;
    QList<int> m_byYearDays;
    QList<int> m_byWeekNumbers;
    QList<int> m_byMonths;
    QList<int> m_bySetPos;
    short m_weekStart = 1;
    QList<RecurrenceRule::RuleObserver *> m_observers;

    // The count cache of a count-limited rule, as instants. Dirty marking
    // clears it; it is rebuilt by the first query that needs it.
    mutable std::vector<qint64> m_cachedDates;
    mutable qint64 m_cachedDateEnd = ZoneCache::invalidTime;
    mutable qint64 m_cachedLastDate = ZoneCache::invalidTime;
    mutable bool m_cached = false;
    // Whether the cache stores every date it found (it stores at most
    // maxCachedDates); read only while m_cached.
    mutable bool m_cacheStoredAll = true;

    bool m_isReadOnly = false;
    bool m_allDay = false;
    bool m_noByRules = true;
    uint m_timedRepetition = 0;
    bool m_timedRepetitionEnabled = true;

    // The BY lists compiled for expansion; rebuilt with the constraints.
    CompiledRule m_compiled;

    // Expansion state derived from the start; rebuilt when the start changes
    // (compared on every query, so fields written directly are noticed too).
    struct Context
    {
        bool valid = false;
        QDateTime start;
        qint64 startMSecs = 0;
        qint64 startUtc = 0;
        qint64 startLocal = 0;
        // Whether the start's own date and time of day (which the compiled
        // lists take) are those of startLocal, as they are unless Qt misreads
        // the zone.
        bool startFieldsAgree = false;
        // The last instant an occurrence may have (both its wall-clock time
        // and its instant end with year 9999), once lastUtc() knows it.
        qint64 lastUtc = ZoneCache::invalidTime;
        ZoneCache zone;
    };
    mutable Context m_ctx;
    // Scratch state reused by every interval, so expansion allocates once.
    mutable Occurrences m_occ;
    mutable std::vector<qint64> m_dates;
    mutable std::vector<int> m_subDailyTimes;
    // Whether the dates of one day allow a sub-daily rule's occurrences; the
    // intervals of a day ask for the same day again and again.
    mutable qint64 m_dayJd = 0;
    mutable bool m_dayMatches = false;
    mutable bool m_dayKnown = false;
    // Days [m_closedFrom, m_closedTo) are known to be excluded; compiling
    // clears the run.
    mutable qint64 m_closedFrom = 0;
    mutable qint64 m_closedTo = 0;
    // m_occ holds the occurrences of the interval that begins at m_occUtc
    // and the wall-clock time m_occLocal, while m_occKnown; compiling and a
    // new start clear it.
    mutable qint64 m_occUtc = 0;
    mutable qint64 m_occLocal = 0;
    mutable bool m_occKnown = false;
    // Tests force the day-by-day scan of an interval's dates, which large
    // BY lists take, to compare it with their generation from the lists.
    void setScanDates(bool scan)
    {
        m_scanDates = scan;
        m_dayKnown = m_occKnown = false;
        m_closedFrom = m_closedTo = 0;
    }
    bool m_scanDates = false;

    // Engine operations. Instants are seconds since the epoch, wall-clock
    // times are local seconds (see OffsetSpan), dates Julian days.
    bool prepare() const;
    // The rule as a DayStepRule, reading the start through zone (a cache of
    // the zone the rule's start names, which the caller checks): false for
    // every rule whose recursOn() dayStepRecursOn() does not reproduce
    // (all-day, sub-daily, BY lists, a count, a start in another zone than
    // zone's or one that Qt misreads).
    bool dayStepRule(ZoneCache &zone, DayStepRule *rule) const;
    uint timedRepetition() const { return m_timedRepetitionEnabled ? m_timedRepetition : 0; }
    // RFC 5545 §3.3.10: an interval that was never set means 1.
    qint64 stepSize() const { return m_frequency ? m_frequency : 1; }
    int weekStartValue() const { return m_weekStart > 0 ? m_weekStart : 1; }
    bool subDaily() const
    {
        return m_period == RecurrenceRule::PeriodSecondly
                || m_period == RecurrenceRule::PeriodMinutely
                || m_period == RecurrenceRule::PeriodHourly;
    }
    // Whether walks skip the days and times of day the lists exclude: only
    // where every day holds intervals, so that each day looked at stands for
    // intervals passed over (a step of a day or more lands on its own day).
    bool skipsDays() const
    {
        const qint64 unit = m_period == RecurrenceRule::PeriodSecondly ? 1
                : m_period == RecurrenceRule::PeriodMinutely           ? 60
                                                                       : 3600;
        return subDaily() && unit * stepSize() < secsPerDay;
    }
    // How far the occurrences of an interval can lie outside its calendar
    // period: week 1 of a week-year can begin on December 29 and its last
    // week end on January 3, so loops over the intervals of a yearly rule
    // with week numbers begin and end this much wider.
    qint64 spill() const
    {
        return m_period == RecurrenceRule::PeriodYearly && !m_byWeekNumbers.isEmpty()
                ? 4 * secsPerDay
                : 0;
    }
    // The earliest instant an interval's occurrences can have. A sub-daily
    // interval's times are its wall-clock fields read with its start's
    // offset, so after a shift by part of the unit (Lord Howe's half hour)
    // they begin before the interval does, at the top of its wall-clock hour
    // or minute; a yearly interval with week numbers begins spill() earlier.
    // Walks that stop at the first interval past an instant compare this.
    qint64 earliestOccurrence(const Interval &in) const;
    // Whether the occurrence t of the interval is one the listing leaves
    // out, because the previous interval (whose occurrences it can precede
    // after such a shift) has one at or after it.
    bool shadowed(const Interval &in, qint64 t) const;
    // The end as an instant; false when the rule has no valid end. Builds the
    // count cache of a count-limited rule.
    bool endUtc(qint64 *end) const;
    qint64 lastUtc() const;
    // The instant, or the last instant an occurrence may have if that is
    // earlier.
    qint64 capped(qint64 utc) const;
    bool buildCache() const;
    void compile();

    Interval intervalFromLocal(qint64 localSecs) const;
    Interval intervalFor(qint64 utc, bool roundUp) const;
    void step(Interval &interval, qint64 periods) const;
    // For a sub-daily rule, the first interval from `in` on (the last one up
    // to it, backward) whose day and times of day the BY lists allow; an
    // invalid interval when there is none before the horizon instant.
    Interval skipForward(const Interval &in, qint64 horizon) const;
    Interval skipBackward(const Interval &in, qint64 horizon) const;
    void advance(Interval &in, qint64 horizon) const;
    void retreat(Interval &in, qint64 horizon) const;
    // Fills m_occ with the occurrences of one interval.
    void occurrences(const Interval &interval) const;
    // The dates (Julian days, ascending) that the interval's pattern allows.
    void intervalDates(const Pattern &interval, std::vector<qint64> &out) const;
    void generateDates(const Pattern &interval, std::vector<qint64> &out) const;
    void scanDates(const Pattern &interval, std::vector<qint64> &out) const;
    void enumerateDates(const Pattern &c, std::vector<qint64> &out) const;
    bool dayAllowed(qint64 jd) const;
    void noteClosedDay(qint64 jd) const;
    bool matchesDate(const Pattern &c, qint64 jd) const;
    bool matchesLocal(const Pattern &c, qint64 localSecs) const;
    // Whether some combination of the BY lists allows the date, with the
    // interval's year (0 for any) and its own month, day or week (0 for
    // none).
    bool datePasses(qint64 jd, const Pattern &interval, bool generated) const;
    bool timeOfDayPasses(qint64 secs) const;

    // The queries' cores on instants: the first occurrence later than f, the
    // last one earlier than p, or invalidTime.
    qint64 nextInstant(qint64 f) const;
    qint64 previousInstant(qint64 p) const;
    // Hands the occurrences in [from, limit] to sink(view, first, last) per
    // interval (indices into the view, last exclusive), skipping those not
    // later than the previous ones; the walk ends at the first interval past
    // windowEnd, when sink returns false, or after maxWalk intervals (then it
    // returns true: the window may hold more).
    template <typename Sink>
    bool forEachOccurrence(
            qint64 from, qint64 limit, qint64 windowEnd, Sink &&sink, int maxWalk) const;
    // The occurrences timesInInterval(s, e) lists, as instants: sink.add(t)
    // for each cached one, sink.addRange(view, first, last) for those of one
    // interval (either returns false to stop). True when the list ends with
    // the marker of an incomplete count cache. *walkCut (if given) is set when
    // the walk stopped at its interval cap before the end of the window.
    template <typename Sink>
    bool listing(qint64 s, qint64 e, Sink &sink, bool *walkCut = nullptr) const;
    // timesInInterval() without its warning; *truncated (if given) tells
    // whether a cap cut the list short.
    QList<QDateTime> list(const QDateTime &start, const QDateTime &end, bool *truncated) const;

    // The zoned date-time of an occurrence; *shownMs (if given) is the
    // instant Qt's value denotes, which differs where Qt misreads the zone.
    QDateTime toDateTime(qint64 utc, qint64 *shownMs = nullptr) const;
    qint64 localJd(qint64 utc) const;
    qint64 startOfDayUtc(const QDate &date, const QTimeZone &zone) const;
};

} // namespace Velmora

#endif
