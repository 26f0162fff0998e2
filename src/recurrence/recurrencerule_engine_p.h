#ifndef VELMORA_RECURRENCERULE_ENGINE_P_H
#define VELMORA_RECURRENCERULE_ENGINE_P_H

// The limits and the day arithmetic that compiling, expanding and querying a
// rule share (recurrencerule_compile.cpp, recurrencerule_expand.cpp,
// recurrencerule_query.cpp).

#include "civiltime_p.h"
#include "recurrencerule_p.h"
#include "zonedtime_p.h"

#include <QDateTime>
#include <QList>

#include <limits>

// How expansion works. A rule is compiled into its BY lists as sets of values,
// one per field (the constraint list the binary stream carries is their cross
// product, with the values the rule leaves open taken from the start, RFC 5545
// §3.3.10). Expansion walks the rule's intervals (one second, minute, hour,
// day, week, month or year, every frequency-th counted from the start); each
// interval is itself a pattern read from its first date-time. The BY lists
// constrain separate fields, so merging the interval's pattern with every
// constraint and enumerating what each allows gives the same dates as merging
// it with each list: the dates of an interval are generated from the distinct
// combinations of the date lists (or, when those are many, found by testing
// each day of the interval against the lists), and every date takes the same
// sorted times of day. The occurrences of an interval are that product of
// sorted lists, turned into instants of the rule's zone day by day (a time in
// a spring-forward gap yields nothing, a repeated time its first instance) and
// cut by BYSETPOS by index; they are searched, never listed in full.
// Everything runs on Julian days and seconds; a zoned QDateTime is built only
// for results.

namespace Velmora {
namespace RuleEngine {

// Every loop over intervals stops after this many intervals.
constexpr int maxIntervals = 10000;
// The constraint list the binary stream writes (the cross product of the BY
// lists) stops after this many combinations. Expansion reads the lists
// themselves and is not limited by it.
constexpr int maxConstraints = 100000;
// A listing stops after this many date-times, and a count cache stores at
// most this many instants (beyond them it keeps counting to find its end).
// Rules whose intervals hold millions of occurrences (every second of every
// day) are answered exactly by the other queries, but a list of millions of
// zoned QDateTime values, about 60 bytes and a microsecond each, is no answer
// a caller can use; the longest listing takes well under a second to build.
constexpr qint64 maxListed = RecurrenceRulePrivate::maxListed;
constexpr qint64 maxCachedDates = 100000;
// A listing walks at most this many intervals: enough for a year of a
// SECONDLY rule, or a thousand years of a DAILY one. Intervals that hold
// nothing of the window still cost a little each; days the date lists
// exclude are skipped without being walked.
constexpr int maxListedIntervals = 40000000;
// A sub-daily rule skips the days its date lists exclude, at most this many
// days ahead of the interval it stands at: as far as a daily rule walks in
// maxIntervals intervals.
constexpr int maxSkipDays = maxIntervals;
// The dates of an interval are generated from the combinations of the date
// lists while there are at most this many; beyond it testing each day of the
// interval (at most 375 for a year with spill) is cheaper.
constexpr int maxGeneratedPatterns = 32;
// A date-time that Qt cannot build for an instant of the rule's zone (Qt 5.15
// misreads the first daylight-saving change after a zone file's last
// explicit year) stands for another instant; next and previous look past it
// at most this many times.
constexpr int maxGuardPasses = 16;

// No interval or occurrence lies further from 1970 than the end of year 9999,
// the last year an iCalendar DATE-TIME can hold (RFC 5545 §3.3.4). Huge
// intervals or counts would otherwise wrap Qt's 64-bit milliseconds into
// garbage dates, and Qt computes a zone's rule-based transitions year by year
// from the zone file's last one, so an instant 100,000 years on costs seconds.
constexpr qint64 maxSecs = 253402300800LL; // 10000-01-01T00:00:00Z
// A year before the end of 9999: the arithmetic day test stays short of it.
constexpr qint64 safeLastJd = epochJulianDay + maxSecs / secsPerDay - 366;
constexpr qint64 lastJd = 5373484; // 9999-12-31

static_assert(localSeconds(lastJd + 1, 0).value == maxSecs, "year 9999 ends at maxSecs");
constexpr qint64 invalidJd = std::numeric_limits<qint64>::min();
// Stands for an invalid argument, which Qt orders before every valid one.
constexpr qint64 farPast = std::numeric_limits<qint64>::min() / 4;
constexpr qint64 farFuture = std::numeric_limits<qint64>::max() / 4;

// Civil dates and Julian days by integer arithmetic (H. Hinnant's
// days_from_civil and civil_from_days), which cost a few nanoseconds where
// QDate's calendar machinery costs tens.
//
// The rule engine counts years astronomically: year 0 is 1 BC, -1 is 2 BC,
// and so on, so that month and year arithmetic runs straight through the
// start of the era. Qt's calendar has no year 0, but nothing here is handed
// to Qt as a year: dates leave the engine as Julian days.
inline bool isLeapYear(int y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

inline int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && isLeapYear(y))
        return 29;
    return days[m - 1];
}

inline int daysInYear(int y)
{
    return isLeapYear(y) ? 366 : 365;
}

// In 400-year eras whose division rounds down, so that years before the era
// count as well.
inline qint64 jdOf(int y, int m, int d)
{
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return invalidJd;
    const qint64 year = m <= 2 ? qint64(y) - 1 : y;
    const qint64 era = floorDiv(year, 400);
    const qint64 yoe = year - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + epochJulianDay;
}

inline void ymdOf(qint64 jd, int *y, int *m, int *d)
{
    const qint64 z = jd - epochJulianDay + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

inline int dayOfWeek(qint64 jd)
{
    return int(floorMod(jd, 7)) + 1;
}

inline qint64 localOf(qint64 jd, qint64 secs)
{
    return localSeconds(jd, secs).value;
}

inline qint64 jdOfLocal(qint64 localSecs)
{
    return julianDayOf(LocalSeconds(localSecs));
}

// The start's instant and wall-clock time through a cache of its zone;
// true when its own date and time of day (which the compiled lists take)
// are those of the wall-clock time, as they are unless Qt misreads the zone.
inline bool readStart(const QDateTime &start, ZoneCache &zone, qint64 *utc, qint64 *local)
{
    *utc = utcSeconds(start).value;
    *local = zone.toLocal(*utc);
    const qint64 startJd = jdOfLocal(*local);
    return startJd == start.date().toJulianDay()
            && *local - localOf(startJd, 0) == start.time().msecsSinceStartOfDay() / 1000;
}

// The part of the day [st, e) (instants) that a timed rule from start (and
// up to end, when hasEnd) may recur in: from st up to e, which is included
// when the rule's end cut the day short.
struct DayWindow
{
    qint64 st = 0;
    qint64 e = 0;
    bool endInclusive = false;
    bool empty = false;
    bool holds(qint64 t) const { return endInclusive ? t <= e : t < e; }
};

inline DayWindow clampDay(qint64 st, qint64 e, qint64 start, bool hasEnd, qint64 end)
{
    DayWindow day {st, e};
    if (e < start) {
        day.empty = true;
        return day;
    }
    if (st < start)
        day.st = start;
    if (hasEnd) {
        if (end < day.st) {
            day.empty = true;
            return day;
        }
        if (end < e) {
            day.e = end;
            day.endInclusive = true;
        }
    }
    return day;
}

// A daily or weekly rule without BY lists has one occurrence on every
// step-th date from the start's, at the start's time of day: the first at or
// after st is found by arithmetic, away from the ends of the range of years.
// Where a candidate falls into a gap this gives invalidTime, so that the
// general expansion's way of stepping over the gap stays the only one.
inline qint64 firstStepAtOrAfter(const DayStepRule &rule, ZoneCache &zone, qint64 st)
{
    qint64 day = std::max(rule.startJd, jdOfLocal(zone.toLocal(st)) - 1);
    day += floorMod(rule.startJd - day, rule.step);
    if (day >= safeLastJd)
        return ZoneCache::invalidTime;
    for (int i = 0; i < 3; ++i, day += rule.step) {
        const qint64 t = zone.toUtc(localOf(day, rule.timeOfDay), false);
        if (t == ZoneCache::invalidTime)
            break;
        if (t >= st)
            return t;
    }
    return ZoneCache::invalidTime;
}

// The first day of week 1 of year y: the nearest week start on or before
// January 4 (the week holding January 4 is week 1, as in ISO 8601).
inline qint64 weekOneStart(int y, int weekStart)
{
    const qint64 jan4 = jdOf(y, 1, 4);
    if (jan4 == invalidJd)
        return invalidJd;
    return jan4 + (weekStart - dayOfWeek(jan4) - 7) % 7;
}

inline int weekNumber(qint64 jd, int weekStart, int *weekYear)
{
    int y, m, d;
    ymdOf(jd, &y, &m, &d);
    qint64 start = weekOneStart(y, weekStart);
    qint64 diff = jd - start;
    if (diff < 0) {
        --y;
        diff = jd - weekOneStart(y, weekStart);
    } else if (diff > 355) {
        const qint64 next = weekOneStart(y + 1, weekStart);
        if (jd >= next) {
            ++y;
            diff = jd - next;
        }
    }
    *weekYear = y;
    return int(diff / 7 + 1);
}

inline int weeksInYear(int y, int weekStart)
{
    return int((weekOneStart(y + 1, weekStart) - weekOneStart(y, weekStart)) / 7);
}

inline qint64 firstDayOfWeek(int y, int n, int weekStart)
{
    if (n == 0)
        return invalidJd;
    if (n > 0) {
        const qint64 start = weekOneStart(y, weekStart);
        return start == invalidJd ? invalidJd : start + 7 * qint64(n - 1);
    }
    const qint64 start = weekOneStart(y + 1, weekStart);
    return start == invalidJd ? invalidJd : start + 7 * qint64(n);
}

// The date of day of month m; a negative day counts from the month's end.
inline qint64 dateFor(int y, int m, int day)
{
    if (day >= 0)
        return jdOf(y, m, day);
    const qint64 next = m >= 12 ? jdOf(y + 1, 1, 1) : jdOf(y, m + 1, 1);
    return next == invalidJd ? invalidJd : next + day;
}

inline qint64 addMonths(int y, int m, qint64 months, int *ny)
{
    const qint64 total = qint64(y) * 12 + (m - 1) + months;
    *ny = int(floorDiv(total, 12));
    return floorMod(total, 12) + 1;
}

// The first set bit at or after bit `from`, or -1.
inline int nextBit(quint64 mask, int from)
{
    if (from > 63)
        return -1;
    const quint64 rest = from <= 0 ? mask : mask & (~quint64(0) << from);
    return rest ? __builtin_ctzll(rest) : -1;
}

// The last set bit at or before bit `from`, or -1.
inline int previousBit(quint64 mask, int from)
{
    if (from < 0)
        return -1;
    const quint64 rest = from >= 63 ? mask : mask & ((quint64(2) << from) - 1);
    return rest ? 63 - __builtin_clzll(rest) : -1;
}

// The smallest time of day (seconds) at or after secs whose hour, minute and
// second are in the masks, or -1.
inline int nextTimeOfDay(quint64 hours, quint64 minutes, quint64 seconds, int secs)
{
    const int h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    const int firstMinute = nextBit(minutes, 0), firstSecond = nextBit(seconds, 0);
    if (firstMinute < 0 || firstSecond < 0)
        return -1;
    if (hours >> h & 1) {
        if (minutes >> m & 1) {
            const int second = nextBit(seconds, s);
            if (second >= 0)
                return h * 3600 + m * 60 + second;
        }
        const int minute = nextBit(minutes, m + 1);
        if (minute >= 0)
            return h * 3600 + minute * 60 + firstSecond;
    }
    const int hour = nextBit(hours, h + 1);
    return hour >= 0 ? hour * 3600 + firstMinute * 60 + firstSecond : -1;
}

// The largest such time of day at or before secs, or -1.
inline int previousTimeOfDay(quint64 hours, quint64 minutes, quint64 seconds, int secs)
{
    const int h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    const int lastMinute = previousBit(minutes, 59), lastSecond = previousBit(seconds, 59);
    if (lastMinute < 0 || lastSecond < 0)
        return -1;
    if (hours >> h & 1) {
        if (minutes >> m & 1) {
            const int second = previousBit(seconds, s);
            if (second >= 0)
                return h * 3600 + m * 60 + second;
        }
        const int minute = previousBit(minutes, m - 1);
        if (minute >= 0)
            return h * 3600 + minute * 60 + lastSecond;
    }
    const int hour = previousBit(hours, h - 1);
    return hour >= 0 ? hour * 3600 + lastMinute * 60 + lastSecond : -1;
}

constexpr quint64 bitsBelow(int n)
{
    return n >= 64 ? ~quint64(0) : (quint64(1) << n) - 1;
}

// A BY list of a time field, or the value the rule takes from the start.
inline TimeField timeField(const QList<int> &list, int fromStart, int limit, bool fromInterval)
{
    TimeField field;
    field.fromInterval = fromInterval;
    const auto add = [&field, limit](int value) {
        if (value < 0)
            field.open = true;
        else if (value < limit)
            field.mask |= quint64(1) << value;
    };
    if (list.isEmpty())
        add(fromStart);
    for (int value : list)
        add(value);
    for (int value = 0; value < limit; ++value) {
        if (field.mask >> value & 1)
            field.values.push_back(value);
    }
    return field;
}


inline qint64 unitSecs(RecurrenceRule::PeriodType period)
{
    return period == RecurrenceRule::PeriodSecondly    ? 1
            : period == RecurrenceRule::PeriodMinutely ? 60
                                                       : 3600;
}

// The seconds of the day at which a sub-daily interval's own fields begin
// (its hour, minute and second as far as the period has them).
inline int labelSecs(const Pattern &p)
{
    return qMax(p.hour, 0) * 3600 + qMax(p.minute, 0) * 60 + qMax(p.second, 0);
}

} // namespace RuleEngine

// The walks over occurrences that the queries instantiate with their own sinks.
using namespace RuleEngine;

template <typename Sink>
bool RecurrenceRulePrivate::forEachOccurrence(
        qint64 from, qint64 limit, qint64 windowEnd, Sink &&sink, int maxWalk) const
{
    const qint64 spill = this->spill();
    Interval in = intervalFor(from - spill, true);
    if (subDaily())
        in = skipForward(in, windowEnd);
    // Only occurrences later than the last one handed on count: intervals
    // that repeat a wall-clock hour (the fall-back of an HOURLY rule) would
    // list the same instants again.
    qint64 last = from - 1;
    for (int i = 0; in.valid; ++i) {
        if (i >= maxWalk)
            return true;
        occurrences(in);
        const Occurrences &occ = m_occ;
        if (!occ.isEmpty()) {
            const qint64 first = occ.upperBound(last);
            const qint64 end = occ.upperBound(limit);
            if (first < end) {
                if (!sink(occ, first, end))
                    return false;
                last = occ.at(end - 1);
            }
            if (end < occ.size())
                return false; // an occurrence past the limit: the rest are later
        }
        advance(in, windowEnd);
        // An interval that begins exactly at the (inclusive) end may still
        // hold an occurrence there.
        if (!in.valid || earliestOccurrence(in) > windowEnd)
            return false;
    }
    return false;
}

namespace RuleEngine {

inline qint64 floorSecs(const QDateTime &dt)
{
    return dt.isValid() ? utcSeconds(dt).value : farPast;
}

inline qint64 ceilSecs(const QDateTime &dt)
{
    return dt.isValid() ? -floorDiv(-msecsSinceEpoch(dt), 1000) : farPast;
}

} // namespace RuleEngine

template <typename Sink>
bool RecurrenceRulePrivate::listing(qint64 s, qint64 e, Sink &sink, bool *walkCut) const
{
    const qint64 start = m_ctx.startUtc;
    if (e < start)
        return false;
    qint64 limit = capped(e);
    qint64 end = 0;
    if (m_duration >= 0 && endUtc(&end)) {
        if (end < s)
            return false;
        if (e >= end)
            limit = qMin(limit, end);
    }

    if (const qint64 T = timedRepetition()) {
        const qint64 from = qMax(s, start);
        const qint64 first = start + (from - start + T - 1) / T * T;
        if (first <= limit) {
            // One more than the listing takes, for the sink to see the cut.
            const qint64 count = qMin((limit - first) / T, maxListed) + 1;
            for (qint64 i = 0; i < count && sink.add(first + i * T); ++i) { }
        }
        return false;
    }

    qint64 st = qMax(s, start);
    if (m_duration > 0) {
        if (!m_cached)
            buildCache();
        const std::vector<qint64> &cache = m_cachedDates;
        const bool complete = m_cachedDateEnd != ZoneCache::invalidTime;
        if (complete && m_cachedDateEnd < s)
            return false;
        auto it = std::lower_bound(cache.begin(), cache.end(), s);
        const bool taken = it != cache.end() && *it <= limit;
        for (; it != cache.end() && *it <= limit; ++it) {
            if (!sink.add(*it))
                return false;
        }
        // The dates found past the stored ones (more than maxCachedDates)
        // come from expansion: up to the end, or within the intervals an
        // incomplete cache examined.
        const bool unstored = !m_cacheStoredAll && it == cache.end() && !cache.empty();
        if (complete) {
            if (!unstored)
                return false;
            st = qMax(st, cache.back() + 1);
        } else {
            // A cache that stopped short of its count: the listing of its
            // dates ends with a marker; beyond its intervals the rule is
            // expanded as if it had no count, but never before the window.
            bool found = taken;
            if (unstored) {
                bool stopped = false;
                forEachOccurrence(
                        qMax(st, cache.back() + 1), limit, qMin(e, m_cachedLastDate),
                        [&](const Occurrences &occ, qint64 first, qint64 last) {
                            found = true;
                            stopped = !sink.addRange(occ, first, last);
                            return !stopped;
                        },
                        maxIntervals);
                if (stopped)
                    return false;
            }
            if (found)
                return true;
            if (it != cache.end() || m_cachedLastDate == ZoneCache::invalidTime)
                return false;
            st = qMax(st, m_cachedLastDate + 1);
        }
    }

    const bool cut = forEachOccurrence(
            st, limit, e,
            [&](const Occurrences &occ, qint64 first, qint64 last) {
                return sink.addRange(occ, first, last);
            },
            maxListedIntervals);
    if (cut && walkCut)
        *walkCut = true;
    return false;
}

} // namespace Velmora

#endif
