#include <Velmora/recurrencerule.h>
#include "recurrencerule_p.h"
#include <Velmora/identical.h>
#include "logging_p.h"
#include "legacydatetime_p.h"
#include "period_p.h"
#include "streamsupport_p.h"
#include "zonedtime_p.h"

#include <QDataStream>
#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace Velmora {

RecurrenceRule::RuleObserver::~RuleObserver() = default;

RecurrenceRulePrivate::RecurrenceRulePrivate(RecurrenceRule *q)
    : m_owner(q)
{ }

void RecurrenceRulePrivate::copyValue(const RecurrenceRulePrivate &other)
{
    m_rrule = other.m_rrule;
    m_period = other.m_period;
    m_dateStart = other.m_dateStart;
    m_writtenDate = other.m_writtenDate;
    m_writtenTime = other.m_writtenTime;
    m_frequency = other.m_frequency;
    m_duration = other.m_duration;
    m_dateEnd = other.m_dateEnd;
    m_bySeconds = other.m_bySeconds;
    m_byMinutes = other.m_byMinutes;
    m_byHours = other.m_byHours;
    m_byDays = other.m_byDays;
    m_byMonthDays = other.m_byMonthDays;
    m_byYearDays = other.m_byYearDays;
    m_byWeekNumbers = other.m_byWeekNumbers;
    m_byMonths = other.m_byMonths;
    m_bySetPos = other.m_bySetPos;
    m_isReadOnly = other.m_isReadOnly;
    m_weekStart = other.m_weekStart;
    m_allDay = other.m_allDay;
}

void RecurrenceRulePrivate::setDirty()
{
    buildConstraints();
    m_cached = false;
    m_cachedDates.clear();
    m_cachedDateEnd = ZoneCache::invalidTime;
    m_cachedLastDate = ZoneCache::invalidTime;
    for (RecurrenceRule::RuleObserver *observer : qAsConst(m_observers)) {
        if (observer)
            observer->recurrenceChanged(m_owner);
    }
}

void RecurrenceRulePrivate::setWrittenStart(const QDate &date, const QTime &time)
{
    const QDateTime own = wallClock(m_dateStart);
    const bool differs = date.isValid() && time.isValid()
            && (date != own.date() || time != own.time());
    const QDate newDate = differs ? date : QDate();
    const QTime newTime = differs ? time : QTime();
    if (newDate == m_writtenDate && newTime == m_writtenTime)
        return;
    m_writtenDate = newDate;
    m_writtenTime = newTime;
    m_ctx.valid = false;
    setDirty();
}

void RecurrenceRulePrivate::setTimedRepetitionEnabled(bool enabled)
{
    m_timedRepetitionEnabled = enabled;
}

// How expansion works. A rule is compiled into its BY lists as sets of
// values, one per field (the constraint list of the model is their cross
// product, with the values the rule leaves open taken from the start, RFC
// 5545 §3.3.10). Expansion walks the rule's intervals (one second, minute,
// hour, day, week, month or year, every frequency-th counted from the start);
// each interval is itself a pattern read from its first date-time. The BY
// lists constrain separate fields, so merging the interval's pattern with
// every constraint and enumerating what each allows gives the same dates as
// merging it with each list: the dates of an interval are generated from the
// distinct combinations of the date lists (or, when those are many, found by
// testing each day of the interval against the lists), and every date takes
// the same sorted times of day. The occurrences of an interval are that
// product of sorted lists, turned into instants of the rule's zone day by day
// (a time in a spring-forward gap yields nothing, a repeated time its first
// instance) and cut by BYSETPOS by index; they are searched, never listed in
// full. Everything runs on Julian days and seconds; a zoned QDateTime is
// built only for results.

namespace {

// Every loop over intervals stops after this many intervals.
constexpr int maxIntervals = 10000;
// The constraint list of the model (the cross product of the BY lists, which
// the binary stream writes) is kept up to this many combinations. Expansion
// reads the lists themselves and is not limited by it.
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

// The engine's own arithmetic runs on raw wall-clock seconds.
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
bool readStart(const QDateTime &start, ZoneCache &zone, qint64 *utc, qint64 *local)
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

DayWindow clampDay(qint64 st, qint64 e, qint64 start, bool hasEnd, qint64 end)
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
qint64 firstStepAtOrAfter(const DayStepRule &rule, ZoneCache &zone, qint64 st)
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

int weekNumber(qint64 jd, int weekStart, int *weekYear)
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
int nextTimeOfDay(quint64 hours, quint64 minutes, quint64 seconds, int secs)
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
int previousTimeOfDay(quint64 hours, quint64 minutes, quint64 seconds, int secs)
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
TimeField timeField(const QList<int> &list, int fromStart, int limit, bool fromInterval)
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

} // namespace

void DateField::add(int value, int limit)
{
    if (value == 0) {
        open = true;
    } else if (value > 0 && value <= limit) {
        positive.set(size_t(value));
        values.push_back(value);
    } else if (value < 0 && value >= -limit) {
        negative.set(size_t(-value));
        values.push_back(value);
    }
}

qint64 Occurrences::at(qint64 index) const
{
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
            [](qint64 i, const Block &b) { return i < b.before; });
    const Block &block = *(it - 1);
    return value(block, int(index - block.before));
}

qint64 Occurrences::bound(qint64 t, bool after) const
{
    const auto past = [&](qint64 v) { return after ? v > t : v >= t; };
    // The first block whose last occurrence is past t holds the answer.
    const auto it = std::partition_point(m_blocks.begin(), m_blocks.end(),
            [&](const Block &b) { return !past(value(b, b.count - 1)); });
    if (it == m_blocks.end())
        return m_size;
    int low = 0, high = it->count - 1; // value(high) is past t
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (past(value(*it, middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return it->before + low;
}

void Occurrences::addTimes(qint64 base, int count)
{
    if (count <= 0)
        return;
    Block block;
    block.base = base;
    block.before = m_size;
    block.count = count;
    m_blocks.push_back(block);
    m_size += count;
}

void Occurrences::closeListed(qint64 from, bool sort)
{
    const auto first = m_listed.begin() + from;
    if (sort) {
        std::sort(first, m_listed.end());
        m_listed.erase(std::unique(first, m_listed.end()), m_listed.end());
    }
    const qint64 count = qint64(m_listed.size()) - from;
    if (count <= 0)
        return;
    Block block;
    block.listed = from;
    block.before = m_size;
    block.count = int(count);
    m_blocks.push_back(block);
    m_size += count;
}

void Occurrences::truncate(qint64 count)
{
    while (!m_blocks.empty() && m_blocks.back().before >= count)
        m_blocks.pop_back();
    if (!m_blocks.empty())
        m_blocks.back().count =
                int(qMin<qint64>(m_blocks.back().count, count - m_blocks.back().before));
    m_size = qMin(m_size, count);
}

void Occurrences::mergeOverlaps()
{
    for (size_t i = 1; i < m_blocks.size(); ++i) {
        const Block &previous = m_blocks[i - 1];
        if (value(previous, previous.count - 1) < value(m_blocks[i], 0))
            continue;
        // List both blocks anew, sorted, in place of the first.
        const qint64 from = qint64(m_listed.size());
        for (size_t b = i - 1; b <= i; ++b) {
            for (int k = 0; k < m_blocks[b].count; ++k)
                m_listed.push_back(value(m_blocks[b], k));
        }
        std::sort(m_listed.begin() + from, m_listed.end());
        m_listed.erase(std::unique(m_listed.begin() + from, m_listed.end()), m_listed.end());
        Block merged;
        merged.listed = from;
        merged.before = previous.before;
        merged.count = int(qint64(m_listed.size()) - from);
        m_blocks[i - 1] = merged;
        m_blocks.erase(m_blocks.begin() + qptrdiff(i));
        for (size_t b = i; b < m_blocks.size(); ++b)
            m_blocks[b].before = m_blocks[b - 1].before + m_blocks[b - 1].count;
        m_size = m_blocks.back().before + m_blocks.back().count;
        --i; // the merged block may overlap the next one too
    }
}

void Occurrences::selectPositions(const QList<int> &positions)
{
    m_picked.clear();
    for (int pos : positions) {
        // Position 0 takes the first, like 1.
        const qint64 index = pos > 0 ? pos - 1 : pos < 0 ? m_size + pos : 0;
        if (index >= 0 && index < m_size)
            m_picked.push_back(at(index));
    }
    std::sort(m_picked.begin(), m_picked.end());
    m_picked.erase(std::unique(m_picked.begin(), m_picked.end()), m_picked.end());
    m_blocks.clear();
    m_listed.swap(m_picked);
    m_size = 0;
    closeListed(0, false);
}

void RecurrenceRulePrivate::buildConstraints()
{
    m_timedRepetition = 0;
    m_noByRules = m_bySetPos.isEmpty();
    m_constraints.clear();
    Constraint con;
    con.weekstart = weekStartValue();
    // An invalid start would report the system zone, which Qt looks up anew
    // on every call; such a rule recurs nowhere anyway.
    if (m_dateStart.isValid())
        con.timeZone = m_dateStart.timeZone();
    m_constraints.append(con);

    const auto apply = [&](const auto &list, const auto &set, bool alwaysProduct) {
        if (list.isEmpty())
            return;
        m_noByRules = false;
        if (list.size() == 1 && !alwaysProduct) {
            for (Constraint &c : m_constraints)
                set(c, list.first());
            return;
        }
        QVector<Constraint> product;
        for (const Constraint &c : qAsConst(m_constraints)) {
            for (const auto &value : list) {
                if (product.size() >= maxConstraints)
                    break;
                Constraint copy = c;
                set(copy, value);
                product.append(copy);
            }
        }
        m_constraints = product;
    };
    apply(
            m_bySeconds, [](Constraint &c, int v) { c.second = v; }, false);
    apply(
            m_byMinutes, [](Constraint &c, int v) { c.minute = v; }, false);
    apply(
            m_byHours, [](Constraint &c, int v) { c.hour = v; }, false);
    apply(
            m_byMonthDays, [](Constraint &c, int v) { c.day = v; }, false);
    apply(
            m_byMonths, [](Constraint &c, int v) { c.month = v; }, false);
    apply(
            m_byYearDays, [](Constraint &c, int v) { c.yearday = v; }, false);
    apply(
            m_byWeekNumbers, [](Constraint &c, int v) { c.weeknumber = v; }, false);
    apply(
            m_byDays,
            [](Constraint &c, const RecurrenceRule::WDayPos &v) {
                c.weekday = v.day();
                c.weekdaynr = v.pos();
            },
            true);

    // Values the rule leaves open come from the start.
    const QDate startDate = startDateFields();
    const QTime startTime = startTimeFields();
    const auto setAll = [this](const auto &set) {
        for (Constraint &c : m_constraints)
            set(c);
    };
    using RR = RecurrenceRule;
    if (m_period == RR::PeriodWeekly && m_byDays.isEmpty()) {
        const int dow = startDate.dayOfWeek();
        setAll([dow](Constraint &c) { c.weekday = dow; });
    }
    const bool noDayLists =
            m_byDays.isEmpty() && m_byWeekNumbers.isEmpty() && m_byYearDays.isEmpty();
    switch (m_period) {
    case RR::PeriodYearly:
        if (noDayLists && m_byMonths.isEmpty()) {
            const int month = startDate.month();
            setAll([month](Constraint &c) { c.month = month; });
        }
        Q_FALLTHROUGH();
    case RR::PeriodMonthly:
        if (noDayLists && m_byMonthDays.isEmpty()) {
            const int day = startDate.day();
            setAll([day](Constraint &c) { c.day = day; });
        }
        Q_FALLTHROUGH();
    case RR::PeriodWeekly:
    case RR::PeriodDaily:
        if (m_byHours.isEmpty()) {
            const int hour = startTime.hour();
            setAll([hour](Constraint &c) { c.hour = hour; });
        }
        Q_FALLTHROUGH();
    case RR::PeriodHourly:
        if (m_byMinutes.isEmpty()) {
            const int minute = startTime.minute();
            setAll([minute](Constraint &c) { c.minute = minute; });
        }
        Q_FALLTHROUGH();
    case RR::PeriodMinutely:
        if (m_bySeconds.isEmpty()) {
            const int second = startTime.second();
            setAll([second](Constraint &c) { c.second = second; });
        }
        break;
    case RR::PeriodSecondly:
    case RR::PeriodNone:
        break;
    }

    if (m_noByRules) {
        qint64 seconds = 0;
        switch (m_period) {
        case RR::PeriodSecondly:
            seconds = m_frequency;
            break;
        case RR::PeriodMinutely:
            seconds = 60 * qint64(m_frequency);
            break;
        case RR::PeriodHourly:
            seconds = 3600 * qint64(m_frequency);
            break;
        default:
            break;
        }
        // A step too long for the field (an interval of more than about
        // 136 years in seconds) would wrap around; such rules take the
        // general path, which steps in 64 bits.
        if (seconds <= std::numeric_limits<uint>::max())
            m_timedRepetition = uint(seconds);
    }
    compile();
}

// The same lists, field by field, with the same values taken from the start
// as the constraint list above.
void RecurrenceRulePrivate::compile()
{
    using RR = RecurrenceRule;
    CompiledRule &r = m_compiled;
    r = CompiledRule();
    const QDate startDate = startDateFields();
    const QTime startTime = startTimeFields();
    const RR::PeriodType p = m_period;
    const bool atLeastDaily = p == RR::PeriodYearly || p == RR::PeriodMonthly
            || p == RR::PeriodWeekly || p == RR::PeriodDaily;
    // -1 stands for a field the rule leaves open.
    r.hours = timeField(m_byHours, atLeastDaily ? startTime.hour() : -1, 24, !atLeastDaily);
    r.minutes =
            timeField(m_byMinutes, atLeastDaily || p == RR::PeriodHourly ? startTime.minute() : -1,
                    60, p == RR::PeriodSecondly || p == RR::PeriodMinutely);
    r.seconds = timeField(m_bySeconds, p != RR::PeriodSecondly ? startTime.second() : -1, 60,
            p == RR::PeriodSecondly);
    if (atLeastDaily) {
        // Lexicographic order of sorted lists is the order of the times.
        r.times.reserve(r.hours.values.size() * r.minutes.values.size() * r.seconds.values.size());
        for (int h : r.hours.values) {
            for (int m : r.minutes.values) {
                for (int s : r.seconds.values)
                    r.times.push_back(h * 3600 + m * 60 + s);
            }
        }
    }

    const bool noDayLists =
            m_byDays.isEmpty() && m_byWeekNumbers.isEmpty() && m_byYearDays.isEmpty();
    // Values beyond these can never match a date (a 32nd day, a 54th week)
    // and are left out; an unspecified value (0, or a month below 1) leaves
    // the field open.
    const auto fill = [](DateField &field, const QList<int> &list, int limit) {
        for (int value : list)
            field.add(value, limit);
        std::sort(field.values.begin(), field.values.end());
        field.values.erase(
                std::unique(field.values.begin(), field.values.end()), field.values.end());
    };
    QList<int> months = m_byMonths;
    if (p == RR::PeriodYearly && noDayLists && months.isEmpty())
        months = {startDate.month()};
    // Months count up only: a negative one is unspecified, like 0.
    for (int &month : months)
        month = qMax(month, 0);
    fill(r.months, months, 12);
    QList<int> monthDays = m_byMonthDays;
    if ((p == RR::PeriodYearly || p == RR::PeriodMonthly) && noDayLists && monthDays.isEmpty())
        monthDays = {startDate.day()};
    fill(r.monthDays, monthDays, 31);
    fill(r.yearDays, m_byYearDays, 366);
    fill(r.weekNumbers, m_byWeekNumbers, 53);
    // An empty list leaves the field open.
    r.months.open = r.months.open || months.isEmpty();
    r.monthDays.open = r.monthDays.open || monthDays.isEmpty();
    r.yearDays.open = r.yearDays.open || m_byYearDays.isEmpty();
    r.weekNumbers.open = r.weekNumbers.open || m_byWeekNumbers.isEmpty();

    QList<RR::WDayPos> days = m_byDays;
    if (p == RR::PeriodWeekly && days.isEmpty())
        days = {RR::WDayPos(0, short(startDate.dayOfWeek()))};
    WeekdayField &w = r.weekdays;
    w.open = days.isEmpty();
    for (const RR::WDayPos &day : qAsConst(days)) {
        // A weekday outside 1-7 matches no date, and no weekday has a 54th
        // instance in a year; without a weekday the position is not read.
        if (day.day() == 0) {
            w.open = true;
        } else if (day.day() >= 1 && day.day() <= 7 && day.pos() >= -53 && day.pos() <= 53) {
            w.values.emplace_back(day.day(), day.pos());
            if (day.pos() == 0)
                w.every |= quint8(1 << day.day());
            else if (day.pos() > 0)
                w.positive[day.day()] |= quint64(1) << day.pos();
            else
                w.negative[day.day()] |= quint64(1) << -day.pos();
        }
    }
    std::sort(w.values.begin(), w.values.end());
    w.values.erase(std::unique(w.values.begin(), w.values.end()), w.values.end());

    const auto possible = [](const DateField &f) { return f.open || f.specified(); };
    r.never = !possible(r.months) || !possible(r.monthDays) || !possible(r.yearDays)
            || !possible(r.weekNumbers) || (!w.open && w.values.empty())
            || (r.hours.values.empty() && !(r.hours.open && r.hours.fromInterval))
            || (r.minutes.values.empty() && !(r.minutes.open && r.minutes.fromInterval))
            || (r.seconds.values.empty() && !(r.seconds.open && r.seconds.fromInterval));
    if (!m_bySetPos.isEmpty() && !r.never) {
        // No interval holds more occurrences than its days (a year with the
        // spill of week numbers has at most 366 + 6 + 3) times the times of
        // one interval; positions beyond that pick nothing anywhere.
        const auto count = [](const TimeField &f) {
            return f.fromInterval ? qint64(1) : qint64(f.values.size());
        };
        const qint64 days = p == RR::PeriodYearly ? 375
                : p == RR::PeriodMonthly          ? 31 + 6
                : p == RR::PeriodWeekly           ? 7
                                                  : 1;
        const qint64 most = days * count(r.hours) * count(r.minutes) * count(r.seconds);
        r.never = std::none_of(m_bySetPos.cbegin(), m_bySetPos.cend(), [most](int pos) {
            return pos == 0 || (pos > 0 ? pos <= most : -qint64(pos) <= most);
        });
    }
    const bool noLists = m_byDays.isEmpty() && m_byWeekNumbers.isEmpty() && m_byYearDays.isEmpty()
            && m_byMonths.isEmpty() && m_byMonthDays.isEmpty() && m_byHours.isEmpty()
            && m_byMinutes.isEmpty() && m_bySeconds.isEmpty() && m_bySetPos.isEmpty();
    if (noLists && !r.never && m_frequency >= 1 && r.times.size() == 1
            && (p == RR::PeriodDaily || p == RR::PeriodWeekly))
        r.dayStep = qint64(m_frequency) * (p == RR::PeriodWeekly ? 7 : 1);
    m_dayKnown = false;
    m_occKnown = false;
    m_closedFrom = m_closedTo = 0;
}

bool RecurrenceRulePrivate::prepare() const
{
    if (!m_dateStart.isValid() || m_period == RecurrenceRule::PeriodNone)
        return false;
    const qint64 startMs = msecsSinceEpoch(m_dateStart);
    Context &ctx = m_ctx;
    if (ctx.valid && ctx.startMSecs == startMs && ctx.start.timeSpec() == m_dateStart.timeSpec()
            && (m_dateStart.timeSpec() != Qt::TimeZone
                    || ctx.start.timeZone() == m_dateStart.timeZone())
            && (m_dateStart.timeSpec() != Qt::OffsetFromUTC
                    || ctx.start.offsetFromUtc() == m_dateStart.offsetFromUtc()))
        return true;
    ctx.start = m_dateStart;
    ctx.startMSecs = startMs;
    ctx.zone.reset(m_dateStart.timeZone());
    // Written fields that differ from the start's own are those of no
    // instant, so the day arithmetic on the start does not apply.
    ctx.startFieldsAgree = readStart(m_dateStart, ctx.zone, &ctx.startUtc, &ctx.startLocal)
            && !m_writtenTime.isValid();
    ctx.lastUtc = ZoneCache::invalidTime;
    ctx.valid = true;
    m_occKnown = false;
    return true;
}

qint64 RecurrenceRulePrivate::lastUtc() const
{
    // Worked out on first use: Qt computes the zone's offset at the end of
    // year 9999 from its rule, which a query far from it should not pay for.
    if (m_ctx.lastUtc == ZoneCache::invalidTime)
        m_ctx.lastUtc = qMin(maxSecs - 1, m_ctx.zone.toUtc(maxSecs - 1, true));
    return m_ctx.lastUtc;
}

qint64 RecurrenceRulePrivate::capped(qint64 utc) const
{
    // UTC offsets stay within ±14 hours: an instant 15 hours before the end
    // of year 9999 in UTC lies before its end in every zone.
    constexpr qint64 surelyBefore = maxSecs - 1 - 15 * 3600;
    return utc <= surelyBefore ? utc : qMin(utc, lastUtc());
}

QDateTime RecurrenceRulePrivate::toDateTime(qint64 utc, qint64 *shownMs) const
{
    return m_ctx.zone.dateTime(utc, shownMs);
}

bool RecurrenceRulePrivate::dayStepRule(ZoneCache &zone, DayStepRule *rule) const
{
    // The conditions under which recursOn() takes the day arithmetic and
    // nothing else decides but the general expansion on a gap.
    if (!m_dateStart.isValid() || m_period == RecurrenceRule::PeriodNone || m_compiled.never
            || m_allDay || m_writtenTime.isValid() || timedRepetition() || !m_timedRepetitionEnabled
            || !m_compiled.dayStep || m_duration > 0 || m_dateStart.timeSpec() != Qt::TimeZone
            || !zone.zone().isValid() || zone.zone() != m_dateStart.timeZone())
        return false;
    qint64 local = 0;
    if (!readStart(m_dateStart, zone, &rule->startUtc, &local))
        return false;
    rule->startJd = jdOfLocal(local);
    rule->timeOfDay = local - localOf(rule->startJd, 0);
    rule->step = m_compiled.dayStep;
    rule->hasEnd = m_duration == 0 && endUtc(&rule->endUtc);
    return true;
}

int dayStepRecursOn(const DayStepRule &rule, ZoneCache &zone, qint64 jd)
{
    // startOfDayUtc() in the rule's own zone.
    const DayWindow window = clampDay(zone.toUtc(localOf(jd, 0), true),
            zone.toUtc(localOf(jd + 1, 0), true), rule.startUtc, rule.hasEnd, rule.endUtc);
    if (window.empty)
        return 0;
    const qint64 t = firstStepAtOrAfter(rule, zone, window.st);
    if (t == ZoneCache::invalidTime)
        return -1;
    return window.holds(t) ? 1 : 0;
}

qint64 RecurrenceRulePrivate::localJd(qint64 utc) const
{
    return jdOfLocal(m_ctx.zone.toLocal(utc));
}

bool RecurrenceRulePrivate::endUtc(qint64 *end) const
{
    if (m_duration < 0)
        return false;
    if (m_duration == 0) {
        if (!m_dateEnd.isValid())
            return false;
        *end = utcSeconds(m_dateEnd).value;
        return true;
    }
    if (!m_cached)
        buildCache();
    if (m_cachedDateEnd == ZoneCache::invalidTime)
        return false;
    *end = m_cachedDateEnd;
    return true;
}

// The interval whose date-time is read from a wall-clock time: the fields of
// the period are taken, and the interval's date-time is the first moment that
// these fields allow.
Interval RecurrenceRulePrivate::intervalFromLocal(qint64 localSecs) const
{
    Interval in;
    Pattern &p = in.pattern;
    p.weekstart = weekStartValue();
    const qint64 jd = jdOfLocal(localSecs);
    const qint64 secs = localSecs - localOf(jd, 0);
    int y, m, d;
    ymdOf(jd, &y, &m, &d);
    qint64 idtJd = jd;
    qint64 idtSecs = 0;
    using RR = RecurrenceRule;
    switch (m_period) {
    case RR::PeriodSecondly:
        p.second = int(secs % 60);
        idtSecs = secs;
        Q_FALLTHROUGH();
    case RR::PeriodMinutely:
        p.minute = int(secs / 60 % 60);
        if (m_period == RR::PeriodMinutely)
            idtSecs = secs - secs % 60;
        Q_FALLTHROUGH();
    case RR::PeriodHourly:
        p.hour = int(secs / 3600);
        if (m_period == RR::PeriodHourly)
            idtSecs = secs - secs % 3600;
        Q_FALLTHROUGH();
    case RR::PeriodDaily:
        p.day = d;
        p.month = m;
        p.year = y;
        break;
    case RR::PeriodWeekly: {
        int weekYear;
        p.weeknumber = weekNumber(jd, p.weekstart, &weekYear);
        p.year = weekYear;
        idtJd = firstDayOfWeek(weekYear, p.weeknumber, p.weekstart);
        break;
    }
    case RR::PeriodMonthly:
        p.month = m;
        p.year = y;
        idtJd = jd - d + 1;
        break;
    case RR::PeriodYearly:
        p.year = y;
        idtJd = jdOf(y, 1, 1);
        break;
    case RR::PeriodNone:
        return in;
    }
    if (idtJd == invalidJd)
        return in;
    in.local = localOf(idtJd, idtSecs);
    if (in.local > maxSecs || in.local < -maxSecs)
        return in;
    in.utc = m_ctx.zone.toUtc(in.local, true);
    in.valid = true;
    return in;
}

// The interval holding utc, or (roundUp) the next one whose index is a
// multiple of the frequency, or (!roundUp) the last such at or before it.
Interval RecurrenceRulePrivate::intervalFor(qint64 utc, bool roundUp) const
{
    const qint64 f = m_frequency;
    const qint64 s = m_ctx.startUtc;
    const qint64 sLocal = m_ctx.startLocal;
    const qint64 tLocal = m_ctx.zone.toLocal(utc);
    using RR = RecurrenceRule;
    qint64 unit = 1;
    qint64 k = 0;
    switch (m_period) {
    case RR::PeriodSecondly:
    case RR::PeriodMinutely:
    case RR::PeriodHourly:
        unit = m_period == RR::PeriodSecondly ? 1 : m_period == RR::PeriodMinutely ? 60 : 3600;
        // Counted from the start of the start's own interval (its minute or
        // hour), so that the interval found is the one holding utc: counted
        // from the start itself, a time earlier in its hour than the start
        // would fall into the previous interval and getPreviousDate would
        // miss that hour's occurrences.
        k = floorDiv(utc - (s - floorMod(sLocal, unit)), unit);
        break;
    case RR::PeriodDaily:
        k = jdOfLocal(tLocal) - jdOfLocal(sLocal);
        break;
    case RR::PeriodWeekly: {
        const int w = weekStartValue();
        const qint64 tJd = jdOfLocal(tLocal);
        const qint64 sJd = jdOfLocal(sLocal);
        const qint64 tWeek = tJd + (w - dayOfWeek(tJd) - 7) % 7;
        const qint64 sWeek = sJd + (w - dayOfWeek(sJd) - 7) % 7;
        k = (tWeek - sWeek) / 7;
        break;
    }
    case RR::PeriodMonthly:
    case RR::PeriodYearly: {
        int ty, tm, td, sy, sm, sd;
        ymdOf(jdOfLocal(tLocal), &ty, &tm, &td);
        ymdOf(jdOfLocal(sLocal), &sy, &sm, &sd);
        k = m_period == RR::PeriodMonthly ? 12 * qint64(ty - sy) + (tm - sm) : qint64(ty - sy);
        break;
    }
    case RR::PeriodNone:
        return Interval();
    }
    if (roundUp) {
        if (k < 1)
            k = 0;
        else if (f != 0)
            k = k + f - 1 - ((k - 1) % f);
    } else if (f != 0) {
        k -= floorMod(k, f);
    }

    switch (m_period) {
    case RR::PeriodSecondly:
    case RR::PeriodMinutely:
    case RR::PeriodHourly: {
        // The interval's date-time is the instant the k-th period begins,
        // not its wall-clock fields read back: in a repeated hour those would
        // name the first instance, and intervals found from different times
        // would step in different phases.
        const qint64 begin = s - floorMod(sLocal, unit) + unit * k;
        Interval in = intervalFromLocal(m_ctx.zone.toLocal(begin));
        in.utc = begin;
        in.local = m_ctx.zone.toLocal(begin);
        return in;
    }
    case RR::PeriodDaily:
        return intervalFromLocal(sLocal + k * secsPerDay);
    case RR::PeriodWeekly: {
        const qint64 sJd = jdOfLocal(sLocal);
        const qint64 sWeek = sJd + (weekStartValue() - dayOfWeek(sJd) - 7) % 7;
        return intervalFromLocal(localOf(sWeek + 7 * k, 0));
    }
    case RR::PeriodMonthly: {
        int sy, sm, sd, ny;
        ymdOf(jdOfLocal(sLocal), &sy, &sm, &sd);
        const int nm = int(addMonths(sy, sm, k, &ny));
        const qint64 jd = jdOf(ny, nm, 1);
        return jd == invalidJd ? Interval() : intervalFromLocal(localOf(jd, 0));
    }
    case RR::PeriodYearly: {
        int sy, sm, sd;
        ymdOf(jdOfLocal(sLocal), &sy, &sm, &sd);
        const qint64 jd = jdOf(int(sy + k), 1, 1);
        return jd == invalidJd ? Interval() : intervalFromLocal(localOf(jd, 0));
    }
    case RR::PeriodNone:
        break;
    }
    return Interval();
}

void RecurrenceRulePrivate::step(Interval &in, qint64 periods) const
{
    if (!in.valid)
        return;
    using RR = RecurrenceRule;
    const qint64 n = periods;
    switch (m_period) {
    case RR::PeriodSecondly:
    case RR::PeriodMinutely:
    case RR::PeriodHourly: {
        const qint64 unit = m_period == RR::PeriodSecondly ? 1
                : m_period == RR::PeriodMinutely           ? 60
                                                           : 3600;
        const qint64 utc = in.utc + unit * n;
        const qint64 local = m_ctx.zone.toLocal(utc);
        in = intervalFromLocal(local);
        // The stepped date-time itself is the interval's date-time.
        in.utc = utc;
        in.local = local;
        return;
    }
    case RR::PeriodDaily:
        in = intervalFromLocal(in.local + n * secsPerDay);
        return;
    case RR::PeriodWeekly:
        in = intervalFromLocal(in.local + 7 * n * secsPerDay);
        return;
    case RR::PeriodMonthly:
    case RR::PeriodYearly: {
        int y, m, d, ny;
        ymdOf(jdOfLocal(in.local), &y, &m, &d);
        const int nm = int(addMonths(y, m, m_period == RR::PeriodMonthly ? n : 12 * n, &ny));
        const qint64 jd = jdOf(ny, nm, 1);
        if (jd == invalidJd)
            in.valid = false;
        else
            in = intervalFromLocal(localOf(jd, 0));
        return;
    }
    case RR::PeriodNone:
        return;
    }
}

bool RecurrenceRulePrivate::matchesDate(const Pattern &c, qint64 jd) const
{
    int y, m, d;
    ymdOf(jd, &y, &m, &d);
    if (c.weeknumber != 0) {
        int weekYear;
        const int wn = weekNumber(jd, c.weekstart, &weekYear);
        if (c.weeknumber > 0 && c.weeknumber != wn)
            return false;
        if (c.weeknumber < 0 && c.weeknumber != wn - weeksInYear(weekYear, c.weekstart) - 1)
            return false;
        if (c.year > 0 && c.year != weekYear)
            return false;
    } else if (c.year > 0 && c.year != y) {
        return false;
    }
    if (c.month > 0 && c.month != m)
        return false;
    if (c.day > 0 && c.day != d)
        return false;
    if (c.day < 0 && d != daysInMonth(y, m) + c.day + 1)
        return false;
    if (c.weekday != 0) {
        if (c.weekday != dayOfWeek(jd))
            return false;
        if (c.weekdaynr != 0) {
            const bool inMonth = m_period == RecurrenceRule::PeriodMonthly
                    || (m_period == RecurrenceRule::PeriodYearly && c.month > 0);
            const int pos = inMonth ? d : int(jd - jdOf(y, 1, 1) + 1);
            const int len = inMonth ? daysInMonth(y, m) : daysInYear(y);
            if (c.weekdaynr > 0 && (pos - 1) / 7 + 1 != c.weekdaynr)
                return false;
            if (c.weekdaynr < 0 && -((len - pos) / 7) - 1 != c.weekdaynr)
                return false;
        }
    }
    if (c.yearday != 0) {
        const int doy = int(jd - jdOf(y, 1, 1) + 1);
        if (c.yearday > 0 && c.yearday != doy)
            return false;
        if (c.yearday < 0 && doy != daysInYear(y) + c.yearday + 1)
            return false;
    }
    return true;
}

bool RecurrenceRulePrivate::matchesLocal(const Pattern &c, qint64 localSecs) const
{
    const qint64 jd = jdOfLocal(localSecs);
    const qint64 secs = localSecs - localOf(jd, 0);
    if (c.hour >= 0 && c.hour != secs / 3600)
        return false;
    if (c.minute >= 0 && c.minute != secs / 60 % 60)
        return false;
    if (c.second >= 0 && c.second != secs % 60)
        return false;
    return matchesDate(c, jd);
}

// Whether the date passes the rule's date lists with the interval's pattern:
// its year (0 for any) and the month, day of month or week number it fixes
// (0 where it fixes none). A list value that the interval's own value
// contradicts drops out, as merging the interval with a constraint fails.
// Each field tests its open and its specified values apart: whether the month
// is specified decides where weekday positions count, and for a dated or
// year-day pattern with a week number the interval's enumeration lists only
// dates of its calendar year, which `generated` applies.
bool RecurrenceRulePrivate::datePasses(qint64 jd, const Pattern &in, bool generated) const
{
    const CompiledRule &r = m_compiled;
    int y, m, d;
    ymdOf(jd, &y, &m, &d);
    // [0]: an open value takes the field, [1]: a specified one matches. The
    // cheap fields go first, so that most days fail before the week number
    // is worked out.
    const auto classes = [](const DateField &f, int fixed, int value, int length, bool ok[2]) {
        if (fixed > 0) {
            ok[0] = false;
            ok[1] = (f.open || f.positive[size_t(fixed)]) && value == fixed;
        } else {
            ok[0] = f.open;
            ok[1] = f.specified() && f.matches(value, length);
        }
        return ok[0] || ok[1];
    };
    bool mo[2], dy[2], yd[2], wn[2];
    const int dim = daysInMonth(y, m);
    if (!classes(r.months, in.month, m, 13, mo) || !classes(r.monthDays, in.day, d, dim, dy))
        return false;
    const int diy = daysInYear(y);
    const int doy = int(jd - jdOf(y, 1, 1) + 1);
    if (!classes(r.yearDays, 0, doy, diy, yd))
        return false;
    const WeekdayField &w = r.weekdays;
    const int dow = dayOfWeek(jd);
    using RR = RecurrenceRule;
    const auto weekdayPasses = [&](bool monthSpecified) {
        const bool inMonth =
                m_period == RR::PeriodMonthly || (m_period == RR::PeriodYearly && monthSpecified);
        const int pos = inMonth ? d : doy;
        const int len = inMonth ? dim : diy;
        return w.matches(dow, (pos - 1) / 7 + 1, (len - pos) / 7 + 1);
    };
    const bool weekday[2] = {mo[0] && weekdayPasses(false), mo[1] && weekdayPasses(true)};
    if (!weekday[0] && !weekday[1])
        return false;
    const int year = in.year;
    const DateField &weeks = r.weekNumbers;
    wn[0] = in.weeknumber <= 0 && weeks.open && (year == 0 || y == year);
    wn[1] = false;
    if (in.weeknumber > 0 ? (weeks.open || weeks.positive[size_t(in.weeknumber)])
                          : weeks.specified()) {
        const int ws = weekStartValue();
        int weekYear;
        const int week = weekNumber(jd, ws, &weekYear);
        wn[1] = (year == 0 || weekYear == year)
                && (in.weeknumber > 0 ? week == in.weeknumber
                                      : weeks.matches(week, weeksInYear(weekYear, ws)));
    }
    for (int mc = 0; mc < 2; ++mc) {
        if (!weekday[mc])
            continue;
        for (int dc = 0; dc < 2; ++dc) {
            if (!dy[dc])
                continue;
            for (int yc = 0; yc < 2; ++yc) {
                if (!yd[yc])
                    continue;
                for (int wc = 0; wc < 2; ++wc) {
                    if (!wn[wc])
                        continue;
                    if (generated && wc == 1 && year != 0 && ((dc == 1 && mc == 1) || yc == 1)
                            && y != year)
                        continue;
                    return true;
                }
            }
        }
    }
    return false;
}

bool RecurrenceRulePrivate::timeOfDayPasses(qint64 secs) const
{
    const CompiledRule &r = m_compiled;
    const auto passes = [](const TimeField &f, qint64 value) {
        return f.open || (f.mask >> value & 1);
    };
    return passes(r.hours, secs / 3600) && passes(r.minutes, secs / 60 % 60)
            && passes(r.seconds, secs % 60);
}

// The days an interval can hold: its year with the spill of week numbers, its
// month (with the days of the next and previous years that belong to its
// week-year), its week or its day. Testing each of them finds the dates that
// generation from the lists finds.
void RecurrenceRulePrivate::scanDates(const Pattern &in, std::vector<qint64> &out) const
{
    const int y = in.year;
    const int ws = weekStartValue();
    const qint64 jan1 = jdOf(y, 1, 1);
    const qint64 nextJan1 = jdOf(y + 1, 1, 1);
    if (jan1 == invalidJd || nextJan1 == invalidJd)
        return;
    const auto scan = [&](qint64 from, qint64 to) {
        for (qint64 jd = from; jd <= to; ++jd) {
            if (datePasses(jd, in, true))
                out.push_back(jd);
        }
    };
    const bool weeks = m_compiled.weekNumbers.specified() || in.weeknumber > 0;
    using RR = RecurrenceRule;
    switch (m_period) {
    case RR::PeriodYearly: {
        const qint64 weekOne = weeks ? weekOneStart(y, ws) : jan1;
        const qint64 nextWeekOne = weeks ? weekOneStart(y + 1, ws) : nextJan1;
        const DateField &months = m_compiled.months;
        if (months.open) {
            scan(qMin(jan1, weekOne), qMax(nextJan1, nextWeekOne) - 1);
            break;
        }
        // Only the listed months can hold a date: December of the year
        // before and January of the next can belong to its week-year.
        if (months.positive[12])
            scan(weekOne, jan1 - 1);
        for (int m = 1; m <= 12; ++m) {
            if (months.positive[size_t(m)]) {
                const qint64 first = jdOf(y, m, 1);
                scan(first, first + daysInMonth(y, m) - 1);
            }
        }
        if (months.positive[1])
            scan(nextJan1, nextWeekOne - 1);
        break;
    }
    case RR::PeriodMonthly: {
        const qint64 first = jdOf(y, in.month, 1);
        if (first == invalidJd)
            break;
        if (weeks)
            scan(weekOneStart(y, ws), jan1 - 1);
        scan(first, first + daysInMonth(y, in.month) - 1);
        if (weeks)
            scan(nextJan1, weekOneStart(y + 1, ws) - 1);
        break;
    }
    case RR::PeriodWeekly: {
        const qint64 first = firstDayOfWeek(y, in.weeknumber, ws);
        if (first != invalidJd)
            scan(first, first + 6);
        break;
    }
    default: {
        const qint64 jd = jdOf(y, in.month, in.day);
        if (jd != invalidJd)
            scan(jd, jd);
        break;
    }
    }
}

// The dates of an interval from the combinations of the date lists, as the
// interval merged with each constraint enumerates them.
void RecurrenceRulePrivate::generateDates(const Pattern &in, std::vector<qint64> &out) const
{
    const CompiledRule &r = m_compiled;
    // The values a field takes in this interval: the interval's own when the
    // list allows it, else the list's, followed by 0 for an open value.
    struct Values
    {
        const int *list = nullptr;
        int listed = 0;
        int count = 0;
        int own = 0;
        int operator[](int i) const { return i < listed ? list[i] : own; }
    };
    const auto values = [](const DateField &f, int fixed) {
        Values v;
        if (fixed > 0) {
            v.own = fixed;
            v.count = f.open || f.positive[size_t(fixed)] ? 1 : 0;
        } else {
            v.list = f.values.data();
            v.listed = int(f.values.size());
            v.count = v.listed + (f.open ? 1 : 0);
        }
        return v;
    };
    const Values months = values(r.months, in.month);
    const Values days = values(r.monthDays, in.day);
    const Values yearDays = values(r.yearDays, 0);
    const Values weeks = values(r.weekNumbers, in.weeknumber);
    const WeekdayField &w = r.weekdays;
    const int weekdayCount = int(w.values.size()) + (w.open ? 1 : 0);
    qint64 patterns = 1;
    for (qint64 c : {months.count, days.count, yearDays.count, weeks.count, weekdayCount}) {
        patterns *= c;
        if (patterns == 0)
            return;
        if (patterns > maxGeneratedPatterns)
            return scanDates(in, out);
    }

    Pattern c;
    c.year = in.year;
    c.weekstart = weekStartValue();
    for (int mi = 0; mi < months.count; ++mi) {
        c.month = months[mi];
        for (int di = 0; di < days.count; ++di) {
            c.day = days[di];
            for (int yi = 0; yi < yearDays.count; ++yi) {
                c.yearday = yearDays[yi];
                for (int wi = 0; wi < weeks.count; ++wi) {
                    c.weeknumber = weeks[wi];
                    for (int ki = 0; ki < weekdayCount; ++ki) {
                        const bool listed = ki < int(w.values.size());
                        c.weekday = listed ? w.values[size_t(ki)].first : 0;
                        c.weekdaynr = listed ? w.values[size_t(ki)].second : 0;
                        enumerateDates(c, out);
                    }
                }
            }
        }
    }
    if (patterns > 1) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
}

void RecurrenceRulePrivate::intervalDates(const Pattern &in, std::vector<qint64> &out) const
{
    out.clear();
    if (in.year < 1 || m_compiled.never)
        return;
    if (m_scanDates)
        scanDates(in, out);
    else
        generateDates(in, out);
}

void RecurrenceRulePrivate::noteClosedDay(qint64 jd) const
{
    // One run of consecutive excluded days is kept: a walk whose intervals
    // do not line up with the allowed times skips ahead again and again
    // from days inside the same run.
    if (jd == m_closedTo)
        ++m_closedTo;
    else if (jd == m_closedFrom - 1)
        --m_closedFrom;
    else if (jd < m_closedFrom || jd >= m_closedTo) {
        m_closedFrom = jd;
        m_closedTo = jd + 1;
    }
}

bool RecurrenceRulePrivate::dayAllowed(qint64 jd) const
{
    if (m_dayKnown && m_dayJd == jd)
        return m_dayMatches;
    Pattern day;
    int y, m, d;
    ymdOf(jd, &y, &m, &d);
    day.year = y;
    day.month = m;
    day.day = d;
    day.weekstart = weekStartValue();
    intervalDates(day, m_dates);
    m_dayJd = jd;
    m_dayMatches = !m_dates.empty();
    m_dayKnown = true;
    return m_dayMatches;
}

void RecurrenceRulePrivate::enumerateDates(const Pattern &c, std::vector<qint64> &out) const
{
    const auto take = [&](qint64 jd) {
        if (jd != invalidJd && matchesDate(c, jd))
            out.push_back(jd);
    };
    using RR = RecurrenceRule;
    if (c.day != 0 && c.month > 0) {
        take(dateFor(c.year, c.month, c.day));
    } else if (c.weekday != 0 || c.weeknumber != 0 || c.yearday != 0) {
        if (c.yearday != 0) {
            if (c.yearday > 0) {
                const qint64 jan1 = jdOf(c.year, 1, 1);
                take(jan1 == invalidJd ? invalidJd : jan1 + c.yearday - 1);
            } else {
                const qint64 jan1 = jdOf(c.year + 1, 1, 1);
                take(jan1 == invalidJd ? invalidJd : jan1 + c.yearday);
            }
        } else if (c.weeknumber != 0) {
            const qint64 d = firstDayOfWeek(c.year, c.weeknumber, c.weekstart);
            if (d == invalidJd)
                return;
            if (c.weekday != 0) {
                take(d + (c.weekday - c.weekstart + 7) % 7);
            } else {
                for (int i = 0; i < 7; ++i)
                    take(d + i);
            }
        } else {
            const bool inMonth =
                    m_period == RR::PeriodMonthly || (m_period == RR::PeriodYearly && c.month > 0);
            qint64 d;
            int count;
            if (inMonth) {
                int y = c.year, m = c.month;
                if (c.weekdaynr < 0)
                    m = int(addMonths(c.year, c.month, 1, &y));
                d = jdOf(y, m, 1);
                count = 5;
            } else {
                d = jdOf(c.weekdaynr < 0 ? c.year + 1 : c.year, 1, 1);
                count = 53;
            }
            if (d == invalidJd)
                return;
            d += (c.weekday - dayOfWeek(d) + 7) % 7;
            if (c.weekdaynr > 0) {
                take(d + 7 * qint64(c.weekdaynr - 1));
            } else if (c.weekdaynr < 0) {
                take(d + 7 * qint64(c.weekdaynr));
            } else {
                for (int i = 0; i < count; ++i)
                    take(d + 7 * i);
            }
        }
    } else {
        const int first = c.month > 0 ? c.month : 1;
        const int last = c.month > 0 ? c.month : 12;
        for (int m = first; m <= last && m <= 12; ++m) {
            if (c.day != 0) {
                take(dateFor(c.year, m, c.day));
            } else {
                const qint64 jd = jdOf(c.year, m, 1);
                if (jd == invalidJd)
                    continue;
                const int len = daysInMonth(c.year, m);
                for (int i = 0; i < len; ++i)
                    take(jd + i);
            }
        }
    }
}

namespace {

qint64 unitSecs(RecurrenceRule::PeriodType period)
{
    return period == RecurrenceRule::PeriodSecondly    ? 1
            : period == RecurrenceRule::PeriodMinutely ? 60
                                                       : 3600;
}

// The seconds of the day at which a sub-daily interval's own fields begin
// (its hour, minute and second as far as the period has them).
int labelSecs(const Pattern &p)
{
    return qMax(p.hour, 0) * 3600 + qMax(p.minute, 0) * 60 + qMax(p.second, 0);
}

} // namespace

// The next time of day the lists allow, on a day they allow, tells where the
// next occurrence can be. Its instant follows from its wall-clock time within
// the offset span of the interval; past the span the walk goes on from the
// span's end. Intervals are found from instants, and the one found may begin
// before the time (when intervals do not start on the hour), never after it.
Interval RecurrenceRulePrivate::skipForward(const Interval &in, qint64 horizon) const
{
    if (!in.valid || !skipsDays())
        return in;
    const CompiledRule &r = m_compiled;
    if (r.never)
        return Interval();
    const quint64 hours = r.hours.anyMask() & bitsBelow(24);
    const quint64 minutes = r.minutes.anyMask() & bitsBelow(60);
    const quint64 seconds = r.seconds.anyMask() & bitsBelow(60);
    const qint64 unit = unitSecs(m_period);
    const Pattern &p = in.pattern;
    qint64 jd = jdOf(p.year, p.month, p.day);
    if (jd == invalidJd)
        return in;
    const qint64 label = localOf(jd, labelSecs(p));
    const qint64 lastDay = qMin(lastJd, horizon >= farFuture ? farFuture : localJd(horizon) + 1);
    int secs = labelSecs(p);
    for (qint64 day = 0; day < maxSkipDays && jd <= lastDay; ++day, ++jd, secs = 0) {
        if (jd >= m_closedFrom && jd < m_closedTo) {
            // A run of days already known to be excluded.
            day += m_closedTo - 1 - jd;
            jd = m_closedTo - 1;
            continue;
        }
        if (!dayAllowed(jd)) {
            noteClosedDay(jd);
            continue;
        }
        const int t = nextTimeOfDay(hours, minutes, seconds, secs);
        if (t < 0)
            continue;
        const qint64 target = localOf(jd, t);
        if (target < label + unit)
            return in;
        const OffsetSpan &span = m_ctx.zone.spanAtUtc(in.utc);
        const qint64 utc = qMin(target - span.offset, span.utcEnd);
        if (utc <= in.utc)
            return in;
        const Interval next = intervalFor(utc, true);
        return next.valid && next.utc > in.utc ? next : in;
    }
    return Interval();
}

// The same backward: the latest allowed time at or before the end of the
// interval's own fields. The interval is found from the end of the fields of
// that time, so that it is the one they name even where intervals do not
// start on the hour.
Interval RecurrenceRulePrivate::skipBackward(const Interval &in, qint64 horizon) const
{
    if (!in.valid || !skipsDays())
        return in;
    const CompiledRule &r = m_compiled;
    if (r.never)
        return Interval();
    const quint64 hours = r.hours.anyMask() & bitsBelow(24);
    const quint64 minutes = r.minutes.anyMask() & bitsBelow(60);
    const quint64 seconds = r.seconds.anyMask() & bitsBelow(60);
    const qint64 unit = unitSecs(m_period);
    const Pattern &p = in.pattern;
    qint64 jd = jdOf(p.year, p.month, p.day);
    if (jd == invalidJd)
        return in;
    const qint64 label = localOf(jd, labelSecs(p));
    const qint64 firstDay = horizon <= farPast ? farPast : localJd(horizon) - 1;
    qint64 secs = labelSecs(p) + unit - 1;
    for (qint64 day = 0; day < maxSkipDays && jd >= firstDay; ++day, --jd, secs = secsPerDay - 1) {
        if (jd >= m_closedFrom && jd < m_closedTo) {
            day += jd - m_closedFrom;
            jd = m_closedFrom;
            continue;
        }
        if (!dayAllowed(jd)) {
            noteClosedDay(jd);
            continue;
        }
        const int t = previousTimeOfDay(hours, minutes, seconds, int(secs));
        if (t < 0)
            continue;
        const qint64 target = localOf(jd, t);
        if (target >= label)
            return in;
        const qint64 targetEnd = localOf(jd, t - t % unit + unit - 1);
        const OffsetSpan &span = m_ctx.zone.spanAtUtc(in.utc);
        const qint64 utc = qMax(targetEnd - span.offset, span.utcBegin - 1);
        if (utc >= in.utc)
            return in;
        const Interval previous = intervalFor(utc, false);
        return previous.valid && previous.utc < in.utc ? previous : in;
    }
    return Interval();
}

qint64 RecurrenceRulePrivate::earliestOccurrence(const Interval &in) const
{
    return subDaily() ? in.utc - floorMod(in.local, unitSecs(m_period)) : in.utc - spill();
}

bool RecurrenceRulePrivate::shadowed(const Interval &in, qint64 t) const
{
    // Only the interval one step back can reach past an occurrence that
    // lies before its own interval; it fills m_occ anew.
    if (!subDaily() || t >= in.utc)
        return false;
    Interval before = in;
    step(before, -stepSize());
    if (!before.valid)
        return false;
    occurrences(before);
    return !m_occ.isEmpty() && m_occ.back() >= t;
}

void RecurrenceRulePrivate::advance(Interval &in, qint64 horizon) const
{
    step(in, stepSize());
    if (subDaily())
        in = skipForward(in, horizon);
}

void RecurrenceRulePrivate::retreat(Interval &in, qint64 horizon) const
{
    step(in, -stepSize());
    if (subDaily())
        in = skipBackward(in, horizon);
}

void RecurrenceRulePrivate::occurrences(const Interval &in) const
{
    Occurrences &occ = m_occ;
    const CompiledRule &r = m_compiled;
    // A query often begins in the interval the previous one ended in (a
    // chain of next occurrences does every time); its occurrences are kept.
    // An interval is known by its wall-clock start as well as its instant:
    // a day that lies wholly in a gap (Apia skipped 30 December 2011) begins
    // at the same instant as the day after it, and the repeated hour of a
    // fall-back has one wall-clock time for two sub-daily intervals.
    if (m_occKnown && in.valid && in.utc == m_occUtc && in.local == m_occLocal)
        return;
    m_occKnown = in.valid;
    m_occUtc = in.utc;
    m_occLocal = in.local;
    if (!in.valid || r.never) {
        occ.clear(&r.times);
        return;
    }
    ZoneCache &zone = m_ctx.zone;
    if (subDaily()) {
        // A sub-daily interval is a span of elapsed time, and its candidates
        // lie inside it: they are read relative to its start, so that both
        // passes of a repeated hour recur as the arithmetic path has them.
        std::vector<int> &times = m_subDailyTimes;
        times.clear();
        occ.clear(&times);
        const Pattern &p = in.pattern;
        const qint64 jd = jdOf(p.year, p.month, p.day);
        const auto allows = [](const TimeField &f, int value) {
            return f.open || (f.mask >> value & 1);
        };
        if (jd == invalidJd || !allows(r.hours, p.hour) || !dayAllowed(jd))
            return;
        using RR = RecurrenceRule;
        const bool ownMinute = m_period != RR::PeriodHourly;
        const bool ownSecond = m_period == RR::PeriodSecondly;
        if ((ownMinute && !allows(r.minutes, p.minute))
                || (ownSecond && !allows(r.seconds, p.second)))
            return;
        const auto addSeconds = [&](int minute) {
            const int base = p.hour * 3600 + minute * 60;
            if (ownSecond) {
                times.push_back(base + p.second);
                return;
            }
            for (int s : r.seconds.values)
                times.push_back(base + s);
        };
        if (ownMinute) {
            addSeconds(p.minute);
        } else {
            for (int m : r.minutes.values)
                addSeconds(m);
        }
        // Times before the interval's own wall-clock start (its hour or
        // minute begins at half past once Lord Howe has moved its clocks by
        // half an hour) can lie in the gap the interval follows: generated
        // times in a gap are no occurrences.
        const qint64 day = localOf(jd, 0);
        if (!times.empty() && day + times.front() < in.local) {
            times.erase(std::remove_if(times.begin(), times.end(),
                                [&](int t) {
                                    const qint64 local = day + t;
                                    return local < in.local
                                            && local < zone.spanAtLocal(local).gapEnd;
                                }),
                    times.end());
        }
        occ.addTimes(in.utc - in.local + day, int(times.size()));
    } else {
        occ.clear(&r.times);
        if (r.times.empty())
            return;
        intervalDates(in.pattern, m_dates);
        for (qint64 jd : m_dates) {
            // A day whose times all lie in one offset span is its local
            // midnight as an instant plus the times; a day with a transition
            // is listed time by time. An all-day occurrence stands for its
            // date, whose time of day is ignored: a midnight that a
            // spring-forward skips (America/Santiago) must not drop the day,
            // so it is read like an explicit value.
            const qint64 day = localOf(jd, 0);
            const qint64 first = day + r.times.front();
            const qint64 last = day + r.times.back();
            const OffsetSpan &span = zone.spanAtLocal(first);
            if (first >= span.gapEnd && last < span.localEnd) {
                occ.addTimes(day - span.offset, int(r.times.size()));
                continue;
            }
            const qint64 from = occ.listedSize();
            for (int t : r.times) {
                const qint64 utc = zone.toUtc(day + t, m_allDay);
                if (utc != ZoneCache::invalidTime)
                    occ.appendListed(utc);
            }
            occ.closeListed(from, m_allDay);
        }
        if (m_allDay)
            occ.mergeOverlaps();
    }
    if (!m_bySetPos.isEmpty() && !occ.isEmpty())
        occ.selectPositions(m_bySetPos);
    if (!occ.isEmpty() && capped(occ.back()) < occ.back())
        occ.truncate(occ.upperBound(lastUtc()));
}

bool RecurrenceRulePrivate::buildCache() const
{
    m_cached = true;
    m_cacheStoredAll = true;
    m_cachedDates.clear();
    m_cachedDateEnd = ZoneCache::invalidTime;
    m_cachedLastDate = ZoneCache::invalidTime;
    if (m_duration <= 0 || !prepare())
        return false;
    const qint64 n = m_duration;
    if (const qint64 T = timedRepetition()) {
        // The arithmetic path never reads the cached dates, only the end.
        if (n - 1 > (maxSecs - m_ctx.startUtc) / T)
            return false;
        const qint64 end = m_ctx.startUtc + (n - 1) * T;
        if (capped(end) < end)
            return false;
        m_cachedDateEnd = end;
        return true;
    }
    // The first interval and up to maxIntervals more. Only the first
    // maxCachedDates instants are stored; the n-th is found by counting.
    qint64 have = 0;
    qint64 last = m_ctx.startUtc - 1;
    Interval in = intervalFor(m_ctx.startUtc, true);
    if (subDaily())
        in = skipForward(in, farFuture);
    for (int i = 0; in.valid; ++i) {
        occurrences(in);
        const Occurrences &occ = m_occ;
        const qint64 first = occ.upperBound(last);
        const qint64 take = qMin(occ.size() - first, n - have);
        if (take > 0) {
            const qint64 store = qMin(take, maxCachedDates - qint64(m_cachedDates.size()));
            for (qint64 k = 0; k < store; ++k)
                m_cachedDates.push_back(occ.at(first + k));
            have += take;
            last = occ.at(first + take - 1);
            if (have == n) {
                m_cacheStoredAll = qint64(m_cachedDates.size()) == n;
                m_cachedDateEnd = last;
                return true;
            }
        }
        if (i >= maxIntervals)
            break;
        advance(in, farFuture);
    }
    m_cacheStoredAll = qint64(m_cachedDates.size()) == have;
    m_cachedLastDate = in.valid ? in.utc : ZoneCache::invalidTime;
    return false;
}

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

namespace {

inline qint64 floorSecs(const QDateTime &dt)
{
    return dt.isValid() ? utcSeconds(dt).value : farPast;
}

inline qint64 ceilSecs(const QDateTime &dt)
{
    return dt.isValid() ? -floorDiv(-msecsSinceEpoch(dt), 1000) : farPast;
}

} // namespace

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

QDateTime RecurrenceRule::endDt(bool *result) const
{
    if (result)
        *result = false;
    if (d->m_period == PeriodNone || d->m_duration < 0)
        return QDateTime();
    if (d->m_duration == 0) {
        if (result)
            *result = true;
        return d->m_dateEnd;
    }
    if (!d->m_cached)
        d->buildCache();
    if (d->m_cachedDateEnd == ZoneCache::invalidTime || !d->prepare())
        return QDateTime();
    if (result)
        *result = true;
    return d->toDateTime(d->m_cachedDateEnd);
}

QList<QDateTime> RecurrenceRule::timesInInterval(
        const QDateTime &dtStart, const QDateTime &dtEnd, bool *truncated) const
{
    bool cut = false;
    QList<QDateTime> result = d->list(dtStart, dtEnd, &cut);
    if (cut)
        qCWarning(
                lcVelmora, "Occurrence listing cut short after %d date-times", int(result.size()));
    if (truncated)
        *truncated = cut;
    return result;
}

QList<QDateTime> RecurrenceRulePrivate::list(
        const QDateTime &dtStart, const QDateTime &dtEnd, bool *truncated) const
{
    QList<QDateTime> result;
    if (truncated)
        *truncated = false;
    if (!prepare())
        return result;
    // Only values that Qt builds for the instants found go out, ascending
    // and inside the window as Qt compares them. An instant offered after
    // the list is full means the listing was cut.
    struct Sink
    {
        const RecurrenceRulePrivate *d;
        QList<QDateTime> &result;
        qint64 fromMs;
        qint64 toMs;
        qint64 lastMs = std::numeric_limits<qint64>::min();
        bool full = false;
        bool add(qint64 t)
        {
            if (result.size() >= maxListed) {
                full = true;
                return false;
            }
            qint64 ms = 0;
            const QDateTime dt = d->toDateTime(t, &ms);
            if (dt.isValid() && ms >= fromMs && ms <= toMs && ms > lastMs) {
                result.append(dt);
                lastMs = ms;
            }
            return true;
        }
        bool addRange(const Occurrences &occ, qint64 first, qint64 last)
        {
            for (qint64 i = first; i < last; ++i) {
                if (!add(occ.at(i)))
                    return false;
            }
            return true;
        }
    } sink {this, result,
            dtStart.isValid() ? msecsSinceEpoch(dtStart) : std::numeric_limits<qint64>::min(),
            dtEnd.isValid() ? msecsSinceEpoch(dtEnd) : std::numeric_limits<qint64>::min()};
    bool walkCut = false;
    if (listing(ceilSecs(dtStart), floorSecs(dtEnd), sink, &walkCut))
        result.append(QDateTime());
    if (truncated)
        *truncated = sink.full || walkCut;
    return result;
}

qint64 RecurrenceRulePrivate::startOfDayUtc(const QDate &date, const QTimeZone &zone) const
{
    // The rule's own zone is answered from its cached offsets.
    if (!zone.isValid() || zone == m_ctx.zone.zone())
        return m_ctx.zone.toUtc(localOf(date.toJulianDay(), 0), true);
    const qint64 secs = startOfDaySecs(date, zone);
    return secs == ZoneCache::invalidTime ? farPast : secs;
}

bool RecurrenceRule::recursOn(const QDate &qd, const QTimeZone &zone) const
{
    if (!qd.isValid() || !d->prepare() || d->m_compiled.never)
        return false;
    const qint64 start = d->m_ctx.startUtc;
    const qint64 jd = qd.toJulianDay();
    qint64 end = 0;
    const bool hasEnd = d->m_duration >= 0 && d->endUtc(&end);
    const Occurrences &occ = d->m_occ;

    if (d->m_allDay) {
        if (jd < jdOfLocal(d->m_ctx.startLocal))
            return false;
        if (hasEnd && jd > d->localJd(end))
            return false;
        if (!d->datePasses(jd, Pattern(), false))
            return false;
        // An all-day rule recurs on dates, which are the same in every zone:
        // the day is looked for in the rule's own zone. Midnight in a zone
        // ahead of it would fall on the previous day there, whose interval
        // never matches the date.
        const QTimeZone &ruleZone = d->m_ctx.zone.zone();
        const qint64 st = d->startOfDayUtc(qd, ruleZone);
        const qint64 next = d->startOfDayUtc(qd.addDays(1), ruleZone);
        const qint64 spill = d->spill();
        Interval in = d->intervalFor(st - spill, true);
        // A sub-daily interval holding midnight may begin the day before
        // (Lord Howe's intervals begin at half past once its clocks have
        // moved by half an hour), so only a daily or longer one settles it.
        if (!in.valid || (!spill && !d->subDaily() && !d->matchesDate(in.pattern, jd)))
            return false;
        for (int i = 0; i < maxIntervals && in.valid && d->earliestOccurrence(in) < next; ++i) {
            d->occurrences(in);
            // The first occurrence whose date is on or after the day.
            for (qint64 k = occ.lowerBound(st); k < occ.size(); ++k) {
                const qint64 day = d->localJd(occ.at(k));
                if (day >= jd)
                    return day == jd;
            }
            d->advance(in, next);
        }
        return false;
    }

    // The day ends just before the next midnight, or at (and including) the end.
    const DayWindow window = clampDay(d->startOfDayUtc(qd, zone),
            d->startOfDayUtc(qd.addDays(1), zone), start, hasEnd, end);
    if (window.empty)
        return false;
    const qint64 st = window.st;
    const qint64 e = window.e;
    const bool endInclusive = window.endInclusive;
    const auto inDay = [&](qint64 t) { return window.holds(t); };

    if (const qint64 T = d->timedRepetition())
        return inDay(start + (st - start + T - 1) / T * T);

    const qint64 dayStep = d->m_timedRepetitionEnabled ? d->m_compiled.dayStep : 0;
    if (dayStep && d->m_ctx.startFieldsAgree) {
        DayStepRule rule;
        rule.startJd = jdOfLocal(d->m_ctx.startLocal);
        rule.timeOfDay = d->m_ctx.startLocal - localOf(rule.startJd, 0);
        rule.step = dayStep;
        const qint64 t = firstStepAtOrAfter(rule, d->m_ctx.zone, st);
        if (t != ZoneCache::invalidTime)
            return inDay(t);
    }

    const qint64 firstDay = d->localJd(st);
    const qint64 lastDay = d->localJd(endInclusive ? e : e - 1);
    bool any = false;
    for (qint64 day = firstDay; day <= lastDay && !any; ++day)
        any = d->datePasses(day, Pattern(), false);
    if (!any)
        return false;

    // The first occurrence at or after the day's start decides. Sub-daily
    // rules skip the intervals their lists exclude, so this visits the
    // intervals that can hold an occurrence, not every second of the day.
    const qint64 dayEnd = endInclusive ? e : e - 1;
    const qint64 spill = d->spill();
    Interval in = d->intervalFor(st - spill, true);
    if (d->subDaily())
        in = d->skipForward(in, dayEnd);
    for (int i = 0; i < maxIntervals && in.valid; ++i) {
        d->occurrences(in);
        const qint64 k = occ.lowerBound(st);
        if (k < occ.size())
            return inDay(occ.at(k));
        d->advance(in, dayEnd);
        if (!in.valid || d->earliestOccurrence(in) > dayEnd)
            break;
    }
    return false;
}

bool RecurrenceRule::recursAt(const QDateTime &dt) const
{
    if (!dt.isValid() || !d->prepare())
        return false;
    const qint64 t = floorSecs(dt);
    if (d->m_allDay) {
        const QDate date = QDate::fromJulianDay(d->localJd(t));
        return recursOn(date, d->m_ctx.zone.zone());
    }
    const qint64 start = d->m_ctx.startUtc;
    if (t < start)
        return false;
    qint64 end = 0;
    if (d->m_duration >= 0 && d->endUtc(&end) && end < t)
        return false;
    if (const qint64 T = d->timedRepetition())
        return (t - start) % T == 0;
    if (!dateMatchesRules(dt))
        return false;
    const qint64 local = d->m_ctx.zone.toLocal(t);
    const Interval in = d->intervalFor(t, true);
    if (!in.valid)
        return false;
    if (d->matchesLocal(in.pattern, local))
        return true;
    // The occurrences of the next sub-daily interval can begin before it
    // (see earliestOccurrence()): after Lord Howe's half-hour shift the one at
    // minute 15 of an hourly interval that begins at minute 30 lies in this
    // interval's elapsed hour. No other interval's can.
    if (!d->subDaily() || in.utc > t)
        return false;
    Interval next = in;
    d->step(next, d->stepSize());
    return next.valid && d->earliestOccurrence(next) <= t && d->matchesLocal(next.pattern, local);
}

bool RecurrenceRule::dateMatchesRules(const QDateTime &dt) const
{
    if (!dt.isValid() || !d->prepare())
        return false;
    const qint64 local = d->m_ctx.zone.toLocal(floorSecs(dt));
    const qint64 jd = jdOfLocal(local);
    return d->timeOfDayPasses(local - localOf(jd, 0)) && d->datePasses(jd, Pattern(), false);
}

QList<QTime> RecurrenceRule::recurTimesOn(const QDate &date, const QTimeZone &zone) const
{
    QList<QTime> times;
    if (d->m_allDay || !date.isValid() || !d->prepare())
        return times;
    // The times of day in zone of what timesInInterval lists for the day,
    // read from the instants through the zone's offsets: no date-time needs
    // to be built (the marker of an incomplete count cache has no time).
    const qint64 st = ceilSecs(makeDateTime(date, QTime(0, 0), zone));
    const qint64 e = floorSecs(makeDateTime(date.addDays(1), QTime(0, 0), zone)) - 1;
    ZoneCache other;
    const bool ruleZone = zone == d->m_ctx.zone.zone();
    if (!ruleZone)
        other.reset(zone);
    struct Sink
    {
        ZoneCache &zone;
        QList<QTime> &times;
        bool add(qint64 t)
        {
            const qint64 secs = floorMod(zone.toLocal(t), secsPerDay);
            times.append(QTime::fromMSecsSinceStartOfDay(int(secs) * 1000));
            return times.size() < maxListed;
        }
        bool addRange(const Occurrences &occ, qint64 first, qint64 last)
        {
            for (qint64 i = first; i < last; ++i) {
                if (!add(occ.at(i)))
                    return false;
            }
            return true;
        }
    } sink {ruleZone ? d->m_ctx.zone : other, times};
    d->listing(st, e, sink);
    return times;
}

qint64 RecurrenceRulePrivate::nextInstant(qint64 f) const
{
    const qint64 start = m_ctx.startUtc;
    qint64 end = 0;
    const bool hasEnd = m_duration >= 0 && endUtc(&end);
    if ((hasEnd && f >= end) || capped(f + 1) <= f)
        return ZoneCache::invalidTime;
    if (f < start)
        f = start - 1;

    if (const qint64 T = timedRepetition()) {
        const qint64 next = start + (floorDiv(f - start, T) + 1) * T;
        if ((hasEnd && next > end) || capped(next) < next)
            return ZoneCache::invalidTime;
        return next;
    }

    if (m_duration > 0) {
        if (!m_cached)
            buildCache();
        const auto &cache = m_cachedDates;
        const auto it = std::upper_bound(cache.begin(), cache.end(), f);
        if (it != cache.end())
            return *it;
    }

    // A sub-daily rule whose allowed days are rare and whose intervals seldom
    // meet their times would otherwise skip up to maxSkipDays days from each
    // of maxIntervals intervals; it looks no further than maxSkipDays days
    // past f, as far as a daily rule walks.
    const qint64 horizon = qMin(hasEnd ? end : farFuture,
            subDaily() ? f + qint64(maxSkipDays) * secsPerDay : farFuture);
    const qint64 spill = this->spill();
    Interval in = intervalFor(f - spill, true);
    if (subDaily())
        in = skipForward(in, horizon);
    // The first occurrence after f; intervals that repeat a wall-clock hour
    // can list earlier ones again.
    for (int i = 0; i <= maxIntervals && in.valid; ++i) {
        occurrences(in);
        const qint64 k = m_occ.upperBound(f);
        if (k < m_occ.size()) {
            const qint64 next = m_occ.at(k);
            return hasEnd && next > end ? ZoneCache::invalidTime : next;
        }
        advance(in, horizon);
        if (hasEnd && in.valid && earliestOccurrence(in) > end)
            return ZoneCache::invalidTime;
    }
    return ZoneCache::invalidTime;
}

qint64 RecurrenceRulePrivate::previousInstant(qint64 t) const
{
    const qint64 start = m_ctx.startUtc;
    if (t < start)
        return ZoneCache::invalidTime;
    qint64 end = 0;
    const bool hasEnd = m_duration >= 0 && endUtc(&end);
    // Nothing lies past the last instant, so the search begins there at the
    // latest (intervals past year 9999 do not exist).
    const qint64 p = capped(hasEnd && end < t ? end : t - 1) + 1;

    if (const qint64 T = timedRepetition()) {
        const qint64 r = (p - start - 1) % T;
        if (r < 0)
            return ZoneCache::invalidTime;
        const qint64 prev = p - (r + 1);
        return prev < start ? ZoneCache::invalidTime : prev;
    }

    if (m_duration > 0) {
        if (!m_cached)
            buildCache();
        const auto &cache = m_cachedDates;
        // A cache that stopped short of the count covers only the intervals
        // it examined; beyond them the rule is expanded as if it had no
        // count, as getNextDate and timesInInterval do. The dates of a count
        // beyond maxCachedDates past the stored ones are expanded up to the
        // end.
        const bool complete = m_cachedDateEnd != ZoneCache::invalidTime;
        const bool beyondCache = !m_cacheStoredAll ? !cache.empty() && t > cache.back()
                : complete                         ? false
                           : m_cachedLastDate != ZoneCache::invalidTime && t > m_cachedLastDate;
        if (!beyondCache) {
            const auto it = std::lower_bound(cache.begin(), cache.end(), t);
            return it == cache.begin() ? ZoneCache::invalidTime : *(it - 1);
        }
    }

    const qint64 spill = this->spill();
    // As in nextInstant, a sub-daily rule looks back at most maxSkipDays days.
    const qint64 horizon = subDaily() ? qMax(start, p - qint64(maxSkipDays) * secsPerDay) : start;
    // The occurrences of the interval after the one holding p can lie before
    // p (see earliestOccurrence()), so a sub-daily search begins there.
    Interval in = intervalFor(p + (subDaily() ? unitSecs(m_period) : spill), false);
    if (subDaily())
        in = skipBackward(in, horizon);
    // The last occurrence before p, mirroring nextInstant.
    for (int i = 0; i <= maxIntervals && in.valid; ++i) {
        occurrences(in);
        const qint64 k = m_occ.lowerBound(p);
        if (k > 0) {
            const qint64 prev = m_occ.at(k - 1);
            if (!shadowed(in, prev))
                return prev < start ? ZoneCache::invalidTime : prev;
            // The previous interval holds the last occurrence before p.
            step(in, -stepSize());
            continue;
        }
        if (start - spill >= in.utc)
            break;
        retreat(in, horizon);
    }
    return ZoneCache::invalidTime;
}

QDateTime RecurrenceRule::getNextDate(const QDateTime &after) const
{
    if (!d->prepare())
        return QDateTime();
    // Strictly after the argument as Qt compares date-times: where Qt builds
    // another instant than the occurrence's, the search goes on past both.
    const qint64 afterMs =
            after.isValid() ? msecsSinceEpoch(after) : std::numeric_limits<qint64>::min();
    qint64 f = floorSecs(after);
    for (int pass = 0; pass < maxGuardPasses; ++pass) {
        const qint64 next = d->nextInstant(f);
        if (next == ZoneCache::invalidTime)
            return QDateTime();
        qint64 ms = 0;
        const QDateTime dt = d->toDateTime(next, &ms);
        if (!dt.isValid())
            return QDateTime();
        if (ms > afterMs)
            return dt;
        // Qt's value is off by ms - next s: an occurrence c qualifies when
        // c s plus that offset lies after the argument.
        f = qMax(next, floorDiv(afterMs - (ms - next * 1000), 1000));
    }
    return QDateTime();
}

QDateTime RecurrenceRule::getPreviousDate(const QDateTime &beforeDt) const
{
    if (!beforeDt.isValid() || !d->prepare())
        return QDateTime();
    const qint64 beforeMs = msecsSinceEpoch(beforeDt);
    qint64 t = ceilSecs(beforeDt);
    for (int pass = 0; pass < maxGuardPasses; ++pass) {
        const qint64 prev = d->previousInstant(t);
        if (prev == ZoneCache::invalidTime)
            return QDateTime();
        qint64 ms = 0;
        const QDateTime dt = d->toDateTime(prev, &ms);
        if (!dt.isValid())
            return QDateTime();
        if (ms < beforeMs)
            return dt;
        t = qMin(prev, -floorDiv(-(beforeMs - (ms - prev * 1000)), 1000));
    }
    return QDateTime();
}

int RecurrenceRule::durationTo(const QDateTime &dt) const
{
    if (!d->prepare())
        return 0;
    const qint64 start = d->m_ctx.startUtc;
    const qint64 t = floorSecs(dt);
    if (t < start)
        return 0;
    qint64 end = 0;
    const bool hasEnd = d->m_duration >= 0 && d->endUtc(&end);
    if (d->m_duration > 0 && hasEnd && t >= end)
        return d->m_duration;
    if (const qint64 T = d->timedRepetition()) {
        // Occurrences after an end date-time or past year 9999 do not count.
        const qint64 last = d->capped(hasEnd ? qMin(t, end) : t);
        if (last < start)
            return 0;
        return int(qMin<qint64>((last - start) / T + 1, std::numeric_limits<int>::max()));
    }
    // The occurrences timesInInterval(start, dt) lists, counted.
    struct Sink
    {
        qint64 count = 0;
        bool add(qint64)
        {
            ++count;
            return true;
        }
        bool addRange(const Occurrences &, qint64 first, qint64 last)
        {
            count += last - first;
            return true;
        }
    } sink;
    d->listing(ceilSecs(d->m_dateStart), t, sink);
    return int(qMin<qint64>(sink.count, std::numeric_limits<int>::max()));
}

int RecurrenceRule::durationTo(const QDate &date) const
{
    if (!d->prepare())
        return 0;
    return durationTo(makeDateTime(date, QTime(23, 59, 59), d->m_ctx.zone.zone()));
}

void RecurrenceRule::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    const auto shift = [&](const QDateTime &dt) {
        if (!dt.isValid())
            return dt;
        // An invalid zone has no wall-clock time to keep; the date-time stays
        // rather than being lost.
        if (!oldZone.isValid() || !newZone.isValid())
            return dt;
        const QDateTime old = dt.toTimeZone(oldZone);
        return makeDateTime(old.date(), old.time(), newZone);
    };
    d->m_dateStart = shift(d->m_dateStart);
    d->m_writtenDate = QDate();
    d->m_writtenTime = QTime();
    d->m_ctx.valid = false;
    if (d->m_duration == 0)
        d->m_dateEnd = shift(d->m_dateEnd);
    d->setDirty();
}

RecurrenceRule::RecurrenceRule()
    : d(new RecurrenceRulePrivate(this))
{
    d->setDirty();
}

RecurrenceRule::RecurrenceRule(const RecurrenceRule &other)
    : d(new RecurrenceRulePrivate(this))
{
    d->copyValue(*other.d);
    d->m_isReadOnly = other.d->m_isReadOnly;
    d->setDirty();
}

RecurrenceRule::~RecurrenceRule()
{
    delete d;
}

RecurrenceRule &RecurrenceRule::operator=(const RecurrenceRule &other)
{
    if (&other == this)
        return *this;
    d->copyValue(*other.d);
    d->setDirty();
    return *this;
}

bool RecurrenceRule::operator==(const RecurrenceRule &r) const
{
    return d->m_period == r.d->m_period && identical(d->m_dateStart, r.d->m_dateStart)
            && d->m_duration == r.d->m_duration && identical(d->m_dateEnd, r.d->m_dateEnd)
            && d->m_frequency == r.d->m_frequency && d->m_isReadOnly == r.d->m_isReadOnly
            && d->m_allDay == r.d->m_allDay && d->m_bySeconds == r.d->m_bySeconds
            && d->m_byMinutes == r.d->m_byMinutes && d->m_byHours == r.d->m_byHours
            && d->m_byDays == r.d->m_byDays && d->m_byMonthDays == r.d->m_byMonthDays
            && d->m_byYearDays == r.d->m_byYearDays && d->m_byWeekNumbers == r.d->m_byWeekNumbers
            && d->m_byMonths == r.d->m_byMonths && d->m_bySetPos == r.d->m_bySetPos
            && d->m_weekStart == r.d->m_weekStart && d->m_noByRules == r.d->m_noByRules;
}

void RecurrenceRule::setReadOnly(bool readOnly)
{
    d->m_isReadOnly = readOnly;
}

bool RecurrenceRule::isReadOnly() const
{
    return d->m_isReadOnly;
}

bool RecurrenceRule::recurs() const
{
    return d->m_period != PeriodNone;
}

void RecurrenceRule::setRecurrenceType(PeriodType period)
{
    if (d->m_isReadOnly)
        return;
    d->m_period = period;
    d->setDirty();
}

RecurrenceRule::PeriodType RecurrenceRule::recurrenceType() const
{
    return d->m_period;
}

void RecurrenceRule::clear()
{
    if (d->m_isReadOnly)
        return;
    d->m_period = PeriodNone;
    d->m_bySeconds.clear();
    d->m_byMinutes.clear();
    d->m_byHours.clear();
    d->m_byDays.clear();
    d->m_byMonthDays.clear();
    d->m_byYearDays.clear();
    d->m_byWeekNumbers.clear();
    d->m_byMonths.clear();
    d->m_bySetPos.clear();
    d->m_weekStart = 1;
    d->setDirty();
}

uint RecurrenceRule::frequency() const
{
    return d->m_frequency;
}

void RecurrenceRule::setFrequency(int frequency)
{
    if (d->m_isReadOnly || frequency <= 0)
        return;
    d->m_frequency = uint(frequency);
    d->setDirty();
}

QDateTime RecurrenceRule::startDt() const
{
    return d->m_dateStart;
}

void RecurrenceRule::setStartDt(const QDateTime &start)
{
    if (d->m_isReadOnly)
        return;
    d->m_dateStart = start;
    if (d->m_writtenTime.isValid()) {
        d->m_writtenDate = QDate();
        d->m_writtenTime = QTime();
        d->m_ctx.valid = false;
    }
    d->setDirty();
}

bool RecurrenceRule::allDay() const
{
    return d->m_allDay;
}

void RecurrenceRule::setAllDay(bool allDay)
{
    if (d->m_isReadOnly)
        return;
    d->m_allDay = allDay;
    d->setDirty();
}

void RecurrenceRule::setEndDt(const QDateTime &endDateTime)
{
    if (d->m_isReadOnly)
        return;
    d->m_dateEnd = endDateTime;
    if (endDateTime.isValid())
        d->m_duration = 0;
    d->setDirty();
}

int RecurrenceRule::duration() const
{
    return d->m_duration;
}

void RecurrenceRule::setDuration(int duration)
{
    if (d->m_isReadOnly)
        return;
    d->m_duration = duration;
    d->setDirty();
}

void RecurrenceRule::setRRule(const QString &rrule)
{
    d->m_rrule = rrule;
}

QString RecurrenceRule::rrule() const
{
    return d->m_rrule;
}

void RecurrenceRule::setDirty()
{
    d->setDirty();
}

void RecurrenceRule::setBySeconds(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_bySeconds = values;
    d->setDirty();
}

void RecurrenceRule::setByMinutes(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byMinutes = values;
    d->setDirty();
}

void RecurrenceRule::setByHours(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byHours = values;
    d->setDirty();
}

void RecurrenceRule::setByDays(const QList<WDayPos> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byDays = values;
    d->setDirty();
}

void RecurrenceRule::setByMonthDays(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byMonthDays = values;
    d->setDirty();
}

void RecurrenceRule::setByYearDays(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byYearDays = values;
    d->setDirty();
}

void RecurrenceRule::setByWeekNumbers(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byWeekNumbers = values;
    d->setDirty();
}

void RecurrenceRule::setByMonths(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byMonths = values;
    d->setDirty();
}

void RecurrenceRule::setBySetPos(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_bySetPos = values;
    d->setDirty();
}

void RecurrenceRule::setWeekStart(short weekStart)
{
    if (d->m_isReadOnly)
        return;
    d->m_weekStart = weekStart;
    d->setDirty();
}

QList<int> RecurrenceRule::bySeconds() const
{
    return d->m_bySeconds;
}

QList<int> RecurrenceRule::byMinutes() const
{
    return d->m_byMinutes;
}

QList<int> RecurrenceRule::byHours() const
{
    return d->m_byHours;
}

QList<RecurrenceRule::WDayPos> RecurrenceRule::byDays() const
{
    return d->m_byDays;
}

QList<int> RecurrenceRule::byMonthDays() const
{
    return d->m_byMonthDays;
}

QList<int> RecurrenceRule::byYearDays() const
{
    return d->m_byYearDays;
}

QList<int> RecurrenceRule::byWeekNumbers() const
{
    return d->m_byWeekNumbers;
}

QList<int> RecurrenceRule::byMonths() const
{
    return d->m_byMonths;
}

QList<int> RecurrenceRule::bySetPos() const
{
    return d->m_bySetPos;
}

short RecurrenceRule::weekStart() const
{
    return d->m_weekStart;
}

void RecurrenceRule::addObserver(RuleObserver *observer)
{
    if (!d->m_observers.contains(observer))
        d->m_observers.append(observer);
}

void RecurrenceRule::removeObserver(RuleObserver *observer)
{
    d->m_observers.removeAll(observer);
}

void RecurrenceRule::dump() const { }

namespace {

QString weekdayText(int day)
{
    static const char *const names[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    // A day outside 1–7 (setters store it unchecked) shows as its number.
    if (day >= 1 && day <= 7)
        return QLatin1String(names[day - 1]);
    return QLatin1Char('[') + QString::number(day) + QLatin1Char(']');
}

void appendList(QStringList &parts, const char *name, const QList<int> &values)
{
    if (values.isEmpty())
        return;
    QStringList texts;
    for (int value : values)
        texts.append(QString::number(value));
    parts.append(QLatin1String(name) + QLatin1Char('=') + texts.join(QLatin1Char(',')));
}

} // namespace

QDebug operator<<(QDebug debug, const RecurrenceRule *rule)
{
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Velmora::RecurrenceRule(";
    if (!rule) {
        debug << "nullptr)";
        return debug;
    }

    // The parts in the order RFC 5545 §3.3.10 lists them.
    static const char *const frequencies[] = {
            "NONE", "SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    const int period = rule->recurrenceType();
    QStringList parts;
    parts.append(QLatin1String("FREQ=")
            + (period >= 0 && period <= RecurrenceRule::PeriodYearly
                            ? QString::fromLatin1(frequencies[period])
                            : QString::number(period)));
    if (rule->duration() == 0)
        parts.append(QLatin1String("UNTIL=") + debugText(rule->endDt()));
    else if (rule->duration() > 0)
        parts.append(QLatin1String("COUNT=") + QString::number(rule->duration()));
    if (rule->frequency() != 1)
        parts.append(QLatin1String("INTERVAL=") + QString::number(rule->frequency()));
    appendList(parts, "BYSECOND", rule->bySeconds());
    appendList(parts, "BYMINUTE", rule->byMinutes());
    appendList(parts, "BYHOUR", rule->byHours());
    const QList<RecurrenceRule::WDayPos> byDays = rule->byDays();
    if (!byDays.isEmpty()) {
        QStringList days;
        for (const RecurrenceRule::WDayPos &day : byDays)
            days.append(
                    (day.pos() ? QString::number(day.pos()) : QString()) + weekdayText(day.day()));
        parts.append(QLatin1String("BYDAY=") + days.join(QLatin1Char(',')));
    }
    appendList(parts, "BYMONTHDAY", rule->byMonthDays());
    appendList(parts, "BYYEARDAY", rule->byYearDays());
    appendList(parts, "BYWEEKNO", rule->byWeekNumbers());
    appendList(parts, "BYMONTH", rule->byMonths());
    appendList(parts, "BYSETPOS", rule->bySetPos());
    if (rule->weekStart() != 1)
        parts.append(QLatin1String("WKST=") + weekdayText(rule->weekStart()));

    debug << parts.join(QLatin1Char(';')) << ", start " << debugText(rule->startDt());
    if (rule->allDay())
        debug << ", all-day";
    if (rule->isReadOnly())
        debug << ", read-only";
    debug << ')';
    return debug;
}

QDataStream &operator<<(QDataStream &out, const RecurrenceRule::WDayPos &pos)
{
    return out << qint16(pos.day()) << qint32(pos.pos());
}

QDataStream &operator>>(QDataStream &in, RecurrenceRule::WDayPos &pos)
{
    qint16 day = 0;
    qint32 position = 0;
    in >> day >> position;
    pos.setDay(day);
    pos.setPos(position);
    return in;
}

namespace {

constexpr qint8 constraintZoneTag = 'z';

void writeConstraint(QDataStream &out, const Constraint &c)
{
    out << qint32(c.year) << qint32(c.month) << qint32(c.day) << qint32(c.hour) << qint32(c.minute)
        << qint32(c.second) << qint32(c.weekday) << qint32(c.weekdaynr) << qint32(c.weeknumber)
        << qint32(c.yearday) << qint32(c.weekstart);
    out << constraintZoneTag
        << (c.timeZone.isValid() ? QString::fromUtf8(c.timeZone.id()) : QStringLiteral(""));
    out << false; // reserved
}

// Constraints are derived from the other fields of the rule, which the reader
// rebuilds them from. One taken from a stream could disagree with those fields
// or hold values the compiler never produces (a week start of 0, positions no
// BY list allows), so a constraint record is only consumed. Its zone is
// tagged like a legacy date-time: 'o' carries an offset, 'z' a zone id.
void skipConstraint(QDataStream &in)
{
    qint32 field = 0;
    for (int i = 0; i < 11 && streamOk(in); ++i)
        in >> field;
    qint8 tag = 0;
    in >> tag;
    if (tag == 'o') {
        qint32 offset = 0;
        in >> offset;
    } else if (tag == 'z') {
        QString id;
        in >> id;
    }
    bool reserved = false;
    in >> reserved;
}

} // namespace

QDataStream &operator<<(QDataStream &out, const RecurrenceRule *rule)
{
    if (!rule)
        return out;
    const RecurrenceRulePrivate *d = RecurrenceRulePrivate::get(rule);
    out << d->m_rrule << qint32(d->m_period);
    serializeQDateTimeAsLegacyDateTime(out, d->m_dateStart);
    out << qint32(d->m_frequency) << qint32(d->m_duration);
    serializeQDateTimeAsLegacyDateTime(out, d->m_dateEnd);
    writeList(out, d->m_bySeconds);
    writeList(out, d->m_byMinutes);
    writeList(out, d->m_byHours);
    writeList(out, d->m_byDays);
    writeList(out, d->m_byMonthDays);
    writeList(out, d->m_byYearDays);
    writeList(out, d->m_byWeekNumbers);
    writeList(out, d->m_byMonths);
    writeList(out, d->m_bySetPos);
    out << qint16(d->m_weekStart);
    out << quint32(d->m_constraints.size());
    for (const Constraint &c : d->m_constraints)
        writeConstraint(out, c);
    return out << d->m_allDay << d->m_noByRules << qint32(d->m_timedRepetition) << d->m_isReadOnly;
}

QDataStream &operator>>(QDataStream &in, RecurrenceRule *rule)
{
    if (!rule)
        return in;
    RecurrenceRulePrivate *d = RecurrenceRulePrivate::get(rule);
    qint32 period = 0;
    qint32 frequency = 0;
    qint32 duration = 0;
    in >> d->m_rrule >> period;
    deserializeLegacyDateTimeAsQDateTime(in, d->m_dateStart);
    in >> frequency >> duration;
    d->m_frequency = uint(frequency);
    d->m_duration = duration;
    deserializeLegacyDateTimeAsQDateTime(in, d->m_dateEnd);
    readList(in, d->m_bySeconds);
    readList(in, d->m_byMinutes);
    readList(in, d->m_byHours);
    readList(in, d->m_byDays);
    readList(in, d->m_byMonthDays);
    readList(in, d->m_byYearDays);
    readList(in, d->m_byWeekNumbers);
    readList(in, d->m_byMonths);
    readList(in, d->m_bySetPos);
    qint16 weekStart = 0;
    in >> weekStart;
    d->m_weekStart = weekStart;
    quint32 constraints = 0;
    in >> constraints;
    readEntries(in, constraints, [&] { skipConstraint(in); });
    qint32 timedRepetition = 0;
    in >> d->m_allDay >> d->m_noByRules >> timedRepetition >> d->m_isReadOnly;
    d->m_period = enumFromStream(period, RecurrenceRule::PeriodYearly, RecurrenceRule::PeriodNone);

    // The compiled state (constraints, the no-BY-rules flag, the timed
    // repetition) follows from the fields; the cache belongs to the old value.
    d->buildConstraints();
    d->m_cached = false;
    d->m_cachedDates.clear();
    d->m_cachedDateEnd = ZoneCache::invalidTime;
    d->m_cachedLastDate = ZoneCache::invalidTime;
    return in;
}

} // namespace Velmora
