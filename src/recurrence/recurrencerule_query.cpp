// The public queries of a rule over the expansion: end, listings, the day and
// instant tests, next and previous, and counting.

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


} // namespace Velmora
