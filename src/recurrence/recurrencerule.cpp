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

void RecurrenceRulePrivate::setTimedRepetitionEnabled(bool enabled)
{
    m_timedRepetitionEnabled = enabled;
}

// How expansion works. A rule is compiled into a list of constraints, the
// cross product of its BY lists with the values the rule leaves open taken
// from the start. Expansion walks the rule's intervals (one second, minute,
// hour, day, week, month or year, every frequency-th counted from the start);
// each interval is itself a pattern read from its first date-time. Merging the
// interval's pattern with each constraint gives the date-times the interval
// allows; these are enumerated as wall-clock times of the rule's zone, turned
// into instants (a time in a spring-forward gap yields nothing, a repeated
// time its first instance), sorted, and cut by BYSETPOS. Everything runs on
// Julian days and seconds; a zoned QDateTime is built only for results.

namespace {

// Every loop over intervals stops after this many intervals.
constexpr int maxIntervals = 10000;
// The arithmetic path of simple sub-daily rules lists at most this many.
constexpr qint64 maxTimedResults = 10000;
// Compiling a rule whose BY lists multiply beyond this keeps only the first
// constraints; no real rule comes near it.
constexpr int maxConstraints = 100000;
// One query enumerates at most this many candidates before it gives up, so
// that rules with huge BY lists end quickly.
constexpr qint64 maxCandidates = 2000000;

// No interval or occurrence lies further from 1970 than the end of year 9999,
// the last year an iCalendar DATE-TIME can hold (RFC 5545 §3.3.4). Huge
// intervals or counts would otherwise wrap Qt's 64-bit milliseconds into
// garbage dates, and Qt computes a zone's rule-based transitions year by year
// from the zone file's last one, so an instant 100,000 years on costs seconds.
constexpr qint64 maxSecs = 253402300800LL; // 10000-01-01T00:00:00Z

constexpr qint64 secsPerDay = 86400;
constexpr qint64 epochJd = 2440588; // 1970-01-01
constexpr qint64 invalidJd = std::numeric_limits<qint64>::min();
// Stands for an invalid argument, which Qt orders before every valid one.
constexpr qint64 farPast = std::numeric_limits<qint64>::min() / 4;

inline qint64 jdOf(int y, int m, int d)
{
    if (!QDate::isValid(y, m, d))
        return invalidJd;
    return QDate(y, m, d).toJulianDay();
}

inline void ymdOf(qint64 jd, int *y, int *m, int *d)
{
    QDate::fromJulianDay(jd).getDate(y, m, d);
}

inline int dayOfWeek(qint64 jd)
{
    return int(floorMod(jd, 7)) + 1;
}

inline int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && QDate::isLeapYear(y))
        return 29;
    return days[m - 1];
}

inline int daysInYear(int y)
{
    return QDate::isLeapYear(y) ? 366 : 365;
}

inline qint64 localOf(qint64 jd, qint64 secs)
{
    return (jd - epochJd) * secsPerDay + secs;
}

inline qint64 jdOfLocal(qint64 localSecs)
{
    return floorDiv(localSecs, secsPerDay) + epochJd;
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

// The instant of a date-time. Qt 5.15 recomputes a zoned value's instant
// through the zone in toMSecsSinceEpoch(), while the wall-clock fields and the
// offset are stored; these give the same instant much faster.
inline qint64 instantMSecs(const QDateTime &dt)
{
    switch (dt.timeSpec()) {
    case Qt::TimeZone:
    case Qt::OffsetFromUTC:
        return (dt.date().toJulianDay() - epochJd) * secsPerDay * 1000
                + dt.time().msecsSinceStartOfDay() - qint64(dt.offsetFromUtc()) * 1000;
    case Qt::UTC:
    case Qt::LocalTime:
        break;
    }
    return dt.toMSecsSinceEpoch();
}

// Merges the rule constraint into the interval's pattern; false when both
// specify a field with different values.
inline bool merge(Pattern &c, const Pattern &r)
{
#define VELMORA_MERGE(field, isSet)                                                                \
    if (isSet(r.field)) {                                                                          \
        if (!isSet(c.field))                                                                       \
            c.field = r.field;                                                                     \
        else if (c.field != r.field)                                                               \
            return false;                                                                          \
    }
    const auto positive = [](int v) { return v > 0; };
    const auto nonZero = [](int v) { return v != 0; };
    const auto nonNegative = [](int v) { return v >= 0; };
    VELMORA_MERGE(year, positive)
    VELMORA_MERGE(month, positive)
    VELMORA_MERGE(day, nonZero)
    VELMORA_MERGE(hour, nonNegative)
    VELMORA_MERGE(minute, nonNegative)
    VELMORA_MERGE(second, nonNegative)
    VELMORA_MERGE(weekday, nonZero)
    VELMORA_MERGE(weekdaynr, nonZero)
    VELMORA_MERGE(weeknumber, nonZero)
    VELMORA_MERGE(yearday, nonZero)
#undef VELMORA_MERGE
    return true;
}

// Appends t unless it is not later than the last element: intervals that
// repeat a wall-clock hour (the fall-back of an HOURLY rule) would otherwise
// list the same instants twice.
inline void appendAscending(std::vector<qint64> &list, qint64 t)
{
    if (list.empty() || list.back() < t)
        list.push_back(t);
}

} // namespace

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

    bool truncated = false;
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
                if (product.size() >= maxConstraints) {
                    truncated = true;
                    break;
                }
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
    if (truncated)
        qCWarning(lcVelmora, "Recurrence rule has more than %d BY combinations; ignoring the rest",
                maxConstraints);

    // Values the rule leaves open come from the start.
    const QDate startDate = m_dateStart.date();
    const QTime startTime = m_dateStart.time();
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
}

bool RecurrenceRulePrivate::prepare() const
{
    if (!m_dateStart.isValid() || m_period == RecurrenceRule::PeriodNone)
        return false;
    const qint64 startMs = instantMSecs(m_dateStart);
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
    ctx.startUtc = floorDiv(startMs, 1000);
    ctx.startLocal = ctx.zone.toLocal(ctx.startUtc);
    ctx.valid = true;
    return true;
}

QDateTime RecurrenceRulePrivate::toDateTime(qint64 utc) const
{
    // The arithmetic path can reach instants Qt cannot hold.
    if (utc > 2 * maxSecs || utc < -2 * maxSecs)
        return QDateTime();
    // Qt builds a zoned date-time from its wall-clock fields faster than from
    // an instant, but reads a repeated time as its later instance; only then
    // is the instant used.
    const qint64 local = m_ctx.zone.toLocal(utc);
    const qint64 jd = jdOfLocal(local);
    const QDateTime dt(QDate::fromJulianDay(jd),
            QTime::fromMSecsSinceStartOfDay(int(local - localOf(jd, 0)) * 1000), m_ctx.zone.zone());
    if (dt.isValid() && dt.offsetFromUtc() == local - utc)
        return dt;
    return QDateTime::fromMSecsSinceEpoch(utc * 1000, m_ctx.zone.zone());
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
        *end = floorDiv(instantMSecs(m_dateEnd), 1000);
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

void RecurrenceRulePrivate::enumerate(
        const Pattern &c, const Interval &in, std::vector<qint64> &out) const
{
    if (c.hour > 23 || c.minute > 59 || c.second > 59)
        return;
    const qint64 secs = qint64(c.hour) * 3600 + c.minute * 60 + c.second;
    const bool subDaily = m_period == RecurrenceRule::PeriodSecondly
            || m_period == RecurrenceRule::PeriodMinutely
            || m_period == RecurrenceRule::PeriodHourly;
    const auto take = [&](qint64 jd) {
        if (jd == invalidJd || ++m_candidates > maxCandidates)
            return;
        if (!matchesDate(c, jd))
            return;
        const qint64 local = localOf(jd, secs);
        // A sub-daily interval is a span of elapsed time, and its candidates
        // lie inside it: they are read relative to its start, so that both
        // passes of a repeated hour recur as the arithmetic path has them.
        // An all-day occurrence stands for its date, whose time of day is
        // ignored: a midnight that a spring-forward skips (America/Santiago)
        // must not drop the day, so it is read like an explicit value.
        const qint64 utc =
                subDaily ? in.utc + (local - in.local) : m_ctx.zone.toUtc(local, m_allDay);
        if (utc != ZoneCache::invalidTime)
            out.push_back(utc);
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

void RecurrenceRulePrivate::occurrences(const Interval &in, std::vector<qint64> &out) const
{
    out.clear();
    if (!in.valid)
        return;
    for (const Constraint &rc : qAsConst(m_constraints)) {
        Pattern c = in.pattern;
        if (!merge(c, rc))
            continue;
        if (c.year >= 1 && c.hour >= 0 && c.minute >= 0 && c.second >= 0)
            enumerate(c, in, out);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (m_bySetPos.isEmpty() || out.empty())
        return;
    std::vector<qint64> &all = m_scratch2;
    all.swap(out);
    out.clear();
    const int count = int(all.size());
    for (int pos : qAsConst(m_bySetPos)) {
        const int index = pos > 0 ? pos - 1 : pos < 0 ? count + pos : 0;
        if (index >= 0 && index < count)
            out.push_back(all[index]);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

bool RecurrenceRulePrivate::buildCache() const
{
    m_cached = true;
    m_cachedDates.clear();
    m_cachedDateEnd = ZoneCache::invalidTime;
    m_cachedLastDate = ZoneCache::invalidTime;
    if (m_duration <= 0 || !prepare())
        return false;
    m_candidates = 0;
    const qint64 n = m_duration;
    if (const qint64 T = timedRepetition()) {
        // The arithmetic path never reads the cached dates, only the end.
        if (n - 1 > (maxSecs - m_ctx.startUtc) / T)
            return false;
        m_cachedDateEnd = m_ctx.startUtc + (n - 1) * T;
        return true;
    }
    Interval in = intervalFor(m_ctx.startUtc, true);
    std::vector<qint64> &occ = m_scratch;
    occurrences(in, occ);
    for (qint64 t : occ) {
        if (t >= m_ctx.startUtc)
            appendAscending(m_cachedDates, t);
    }
    for (int i = 0; i < maxIntervals && qint64(m_cachedDates.size()) < n && in.valid
            && m_candidates <= maxCandidates;
            ++i) {
        step(in, stepSize());
        occurrences(in, occ);
        for (qint64 t : occ)
            appendAscending(m_cachedDates, t);
    }
    if (qint64(m_cachedDates.size()) > n)
        m_cachedDates.resize(size_t(n));
    if (qint64(m_cachedDates.size()) == n) {
        m_cachedDateEnd = m_cachedDates.back();
        return true;
    }
    m_cachedLastDate = in.valid ? in.utc : ZoneCache::invalidTime;
    return false;
}

namespace {

inline qint64 floorSecs(const QDateTime &dt)
{
    return dt.isValid() ? floorDiv(instantMSecs(dt), 1000) : farPast;
}

inline qint64 ceilSecs(const QDateTime &dt)
{
    return dt.isValid() ? -floorDiv(-instantMSecs(dt), 1000) : farPast;
}

} // namespace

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
        const QDateTime &dtStart, const QDateTime &dtEnd) const
{
    QList<QDateTime> result;
    if (!d->prepare())
        return result;
    const qint64 start = d->m_ctx.startUtc;
    const qint64 s = ceilSecs(dtStart);
    const qint64 e = floorSecs(dtEnd);
    if (e < start)
        return result;
    qint64 limit = e;
    qint64 end = 0;
    if (d->m_duration >= 0 && d->endUtc(&end)) {
        if (end < s)
            return result;
        if (e >= end)
            limit = end;
    }

    if (const qint64 T = d->timedRepetition()) {
        const qint64 from = qMax(s, start);
        const qint64 first = start + (from - start + T - 1) / T * T;
        if (first <= limit) {
            const qint64 count = qMin((limit - first) / T, maxTimedResults - 1) + 1;
            result.reserve(int(count));
            for (qint64 i = 0; i < count; ++i)
                result.append(d->toDateTime(first + i * T));
        }
        return result;
    }

    qint64 st = qMax(s, start);
    if (d->m_duration > 0) {
        if (!d->m_cached)
            d->buildCache();
        const std::vector<qint64> &cache = d->m_cachedDates;
        const bool complete = d->m_cachedDateEnd != ZoneCache::invalidTime;
        if (complete && d->m_cachedDateEnd < s)
            return result;
        auto it = std::lower_bound(cache.begin(), cache.end(), s);
        for (; it != cache.end() && *it <= limit; ++it)
            result.append(d->toDateTime(*it));
        if (complete)
            return result;
        if (!result.isEmpty()) {
            result.append(QDateTime());
            return result;
        }
        if (it != cache.end())
            return result;
        if (d->m_cachedLastDate == ZoneCache::invalidTime)
            return result;
        // Carry on after the cached intervals, but never before the window:
        // a window far beyond them would otherwise collect everything from
        // the cache's end on.
        st = qMax(st, d->m_cachedLastDate + 1);
    }

    d->m_candidates = 0;
    std::vector<qint64> &found = d->m_found;
    found.clear();
    std::vector<qint64> &occ = d->m_scratch;
    const qint64 spill = d->spill();
    Interval in = d->intervalFor(st - spill, true);
    for (int i = 0; i < maxIntervals && in.valid && d->m_candidates <= maxCandidates; ++i) {
        d->occurrences(in, occ);
        bool past = false;
        for (qint64 t : occ) {
            if (t < st)
                continue;
            if (t <= limit)
                appendAscending(found, t);
            else
                past = true;
        }
        if (past)
            break;
        d->step(in, d->stepSize());
        // An interval that begins exactly at the (inclusive) end may still
        // hold an occurrence there.
        if (!in.valid || in.utc - spill > e)
            break;
    }
    result.reserve(int(found.size()));
    for (qint64 t : found)
        result.append(d->toDateTime(t));
    return result;
}

qint64 RecurrenceRulePrivate::startOfDayUtc(const QDate &date, const QTimeZone &zone) const
{
    // The rule's own zone is answered from its cached offsets.
    if (!zone.isValid() || zone == m_ctx.zone.zone())
        return m_ctx.zone.toUtc(localOf(date.toJulianDay(), 0), true);
    return floorSecs(makeDateTime(date, QTime(0, 0), zone));
}

bool RecurrenceRule::recursOn(const QDate &qd, const QTimeZone &zone) const
{
    if (!qd.isValid() || !d->prepare())
        return false;
    const qint64 start = d->m_ctx.startUtc;
    const qint64 jd = qd.toJulianDay();
    qint64 end = 0;
    const bool hasEnd = d->m_duration >= 0 && d->endUtc(&end);
    std::vector<qint64> &occ = d->m_scratch;
    d->m_candidates = 0;

    if (d->m_allDay) {
        if (jd < jdOfLocal(d->m_ctx.startLocal))
            return false;
        if (hasEnd && jd > d->localJd(end))
            return false;
        bool any = false;
        for (const Constraint &c : qAsConst(d->m_constraints)) {
            if (d->matchesDate(c, jd)) {
                any = true;
                break;
            }
        }
        if (!any)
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
        if (!in.valid || (!spill && !d->matchesDate(in.pattern, jd)))
            return false;
        for (int i = 0; i < maxIntervals && in.valid && in.utc - spill < next; ++i) {
            d->occurrences(in, occ);
            for (qint64 t : occ) {
                const qint64 day = d->localJd(t);
                if (day >= jd)
                    return day == jd;
            }
            d->step(in, d->stepSize());
        }
        return false;
    }

    qint64 st = d->startOfDayUtc(qd, zone);
    qint64 e = d->startOfDayUtc(qd.addDays(1), zone);
    if (e < start)
        return false;
    if (st < start)
        st = start;
    // The day ends just before the next midnight, or at (and including) the end.
    bool endInclusive = false;
    if (hasEnd) {
        if (end < st)
            return false;
        if (end < e) {
            e = end;
            endInclusive = true;
        }
    }
    const auto inDay = [&](qint64 t) { return endInclusive ? t <= e : t < e; };

    if (const qint64 T = d->timedRepetition())
        return inDay(start + (st - start + T - 1) / T * T);

    const qint64 firstDay = d->localJd(st);
    const qint64 lastDay = d->localJd(endInclusive ? e : e - 1);
    bool any = false;
    for (const Constraint &c : qAsConst(d->m_constraints)) {
        for (qint64 day = firstDay; day <= lastDay && !any; ++day)
            any = d->matchesDate(c, day);
        if (any)
            break;
    }
    if (!any)
        return false;

    const qint64 spill = d->spill();
    Interval in = d->intervalFor(st - spill, true);
    Interval probe = in;
    const auto probeMatches = [&] {
        for (qint64 day = firstDay; day <= lastDay; ++day) {
            if (d->matchesDate(probe.pattern, day))
                return true;
        }
        return false;
    };
    // Bounded by one day's worth of intervals (86400 for a secondly rule).
    while (probe.valid && inDay(probe.utc - spill) && !probeMatches())
        d->step(probe, d->stepSize());
    if (!probe.valid || !(inDay(probe.utc - spill) || probeMatches()))
        return false;

    while (in.valid && d->m_candidates <= maxCandidates) {
        d->occurrences(in, occ);
        for (qint64 t : occ) {
            if (t >= st)
                return inDay(t);
        }
        d->step(in, d->stepSize());
        if (!in.valid || !inDay(in.utc - spill))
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
    const Interval in = d->intervalFor(t, true);
    return in.valid && d->matchesLocal(in.pattern, d->m_ctx.zone.toLocal(t));
}

bool RecurrenceRule::dateMatchesRules(const QDateTime &dt) const
{
    if (!dt.isValid() || !d->prepare())
        return false;
    const qint64 local = d->m_ctx.zone.toLocal(floorSecs(dt));
    for (const Constraint &c : qAsConst(d->m_constraints)) {
        if (d->matchesLocal(c, local))
            return true;
    }
    return false;
}

QList<QTime> RecurrenceRule::recurTimesOn(const QDate &date, const QTimeZone &zone) const
{
    QList<QTime> times;
    if (d->m_allDay || !date.isValid())
        return times;
    const QDateTime st = makeDateTime(date, QTime(0, 0), zone);
    const QDateTime e = makeDateTime(date.addDays(1), QTime(0, 0), zone).addSecs(-1);
    const QList<QDateTime> list = timesInInterval(st, e);
    for (const QDateTime &dt : list) {
        // The marker that ends the listing of an incomplete count cache is
        // no occurrence and has no time.
        if (dt.isValid())
            times.append(dt.toTimeZone(zone).time());
    }
    return times;
}

QDateTime RecurrenceRule::getNextDate(const QDateTime &after) const
{
    if (!d->prepare())
        return QDateTime();
    const qint64 start = d->m_ctx.startUtc;
    qint64 f = floorSecs(after);
    qint64 end = 0;
    const bool hasEnd = d->m_duration >= 0 && d->endUtc(&end);
    if (hasEnd && f >= end)
        return QDateTime();
    if (f < start)
        f = start - 1;

    if (const qint64 T = d->timedRepetition()) {
        const qint64 next = start + (floorDiv(f - start, T) + 1) * T;
        if (hasEnd && next > end)
            return QDateTime();
        return d->toDateTime(next);
    }

    if (d->m_duration > 0) {
        if (!d->m_cached)
            d->buildCache();
        const auto &cache = d->m_cachedDates;
        const auto it = std::upper_bound(cache.begin(), cache.end(), f);
        if (it != cache.end())
            return d->toDateTime(*it);
    }

    d->m_candidates = 0;
    std::vector<qint64> &occ = d->m_scratch;
    const qint64 spill = d->spill();
    Interval in = d->intervalFor(f - spill, true);
    // The first occurrence after f; intervals that repeat a wall-clock hour
    // can list earlier ones again.
    const auto firstAfter = [&]() -> qint64 {
        d->occurrences(in, occ);
        const auto it = std::upper_bound(occ.begin(), occ.end(), f);
        return it == occ.end() ? ZoneCache::invalidTime : *it;
    };
    qint64 next = firstAfter();
    if (next != ZoneCache::invalidTime)
        return hasEnd && next > end ? QDateTime() : d->toDateTime(next);
    d->step(in, d->stepSize());
    if (hasEnd && in.valid && in.utc - spill > end)
        return QDateTime();
    for (int i = 0; i < maxIntervals && in.valid && d->m_candidates <= maxCandidates; ++i) {
        next = firstAfter();
        if (next != ZoneCache::invalidTime)
            return hasEnd && next > end ? QDateTime() : d->toDateTime(next);
        d->step(in, d->stepSize());
        if (hasEnd && in.valid && in.utc - spill > end)
            return QDateTime();
    }
    return QDateTime();
}

QDateTime RecurrenceRule::getPreviousDate(const QDateTime &beforeDt) const
{
    if (!beforeDt.isValid() || !d->prepare())
        return QDateTime();
    const qint64 start = d->m_ctx.startUtc;
    const qint64 t = ceilSecs(beforeDt);
    if (t < start)
        return QDateTime();
    qint64 end = 0;
    const bool hasEnd = d->m_duration >= 0 && d->endUtc(&end);
    const qint64 p = hasEnd && end < t ? end + 1 : t;

    if (const qint64 T = d->timedRepetition()) {
        const qint64 r = (p - start - 1) % T;
        if (r < 0)
            return QDateTime();
        const qint64 prev = p - (r + 1);
        return prev < start ? QDateTime() : d->toDateTime(prev);
    }

    if (d->m_duration > 0) {
        if (!d->m_cached)
            d->buildCache();
        const auto &cache = d->m_cachedDates;
        // A cache that stopped short of the count covers only the intervals
        // it examined; beyond them the rule is expanded as if it had no
        // count, as getNextDate and timesInInterval do.
        const bool beyondCache = d->m_cachedDateEnd == ZoneCache::invalidTime
                && d->m_cachedLastDate != ZoneCache::invalidTime && t > d->m_cachedLastDate;
        if (!beyondCache) {
            const auto it = std::lower_bound(cache.begin(), cache.end(), t);
            return it == cache.begin() ? QDateTime() : d->toDateTime(*(it - 1));
        }
    }

    d->m_candidates = 0;
    std::vector<qint64> &occ = d->m_scratch;
    const qint64 spill = d->spill();
    Interval in = d->intervalFor(p + spill, false);
    // The last occurrence before p, mirroring getNextDate.
    const auto lastBefore = [&]() -> qint64 {
        d->occurrences(in, occ);
        const auto it = std::lower_bound(occ.begin(), occ.end(), p);
        return it == occ.begin() ? ZoneCache::invalidTime : *(it - 1);
    };
    qint64 prev = lastBefore();
    if (prev != ZoneCache::invalidTime)
        return prev < start ? QDateTime() : d->toDateTime(prev);
    for (int i = 0; i < maxIntervals && in.valid && start - spill < in.utc
            && d->m_candidates <= maxCandidates;
            ++i) {
        d->step(in, -d->stepSize());
        prev = lastBefore();
        if (prev != ZoneCache::invalidTime)
            return prev < start ? QDateTime() : d->toDateTime(prev);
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
        // Occurrences after an end date-time do not count.
        const qint64 last = hasEnd ? qMin(t, end) : t;
        if (last < start)
            return 0;
        return int(qMin<qint64>((last - start) / T + 1, std::numeric_limits<int>::max()));
    }
    const QList<QDateTime> list = timesInInterval(d->m_dateStart, dt);
    return int(std::count_if(
            list.begin(), list.end(), [](const QDateTime &x) { return x.isValid(); }));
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
