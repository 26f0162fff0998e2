// Expanding a rule: intervals, the dates and times each allows, BYSETPOS, the
// count cache and listing. See recurrencerule_engine_p.h for how it works.

#include <Velmora/recurrencerule.h>
#include "recurrencerule_p.h"
#include "recurrencerule_engine_p.h"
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
#include <functional>
#include <limits>

namespace Velmora {

using namespace RuleEngine;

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

} // namespace Velmora
