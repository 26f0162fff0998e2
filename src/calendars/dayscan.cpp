#include "dayscan_p.h"

#include "componenttime_p.h"
#include "memorycalendar_p.h"
#include "occurrenceiterator_p.h"
#include <Velmora/period.h>
#include <Velmora/recurrence.h>

#include <QTime>

#include <algorithm>

namespace Velmora {

namespace {

constexpr qint64 msPerHour = 3600000;

// The instant just before an event's end, where the last day it touches is
// read: its end is excluded, an event without length touches its start.
qint64 lastInstantMs(const QDateTime &start, const QDateTime &end)
{
    const qint64 startMs = msecsSinceEpoch(start);
    const qint64 endMs = end.isValid() ? msecsSinceEpoch(end) : startMs;
    return endMs > startMs ? endMs - 1 : startMs;
}

QDate dateOfMs(qint64 ms, const QTimeZone &zone)
{
    return dateInZone(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), zone);
}

// The day [00:00, next 00:00) in the zone.
OccurrenceWindow dayWindow(const QDate &date, const QTimeZone &zone)
{
    const auto midnight = [&](const QDate &day) {
        const qint64 secs = startOfDaySecs(day, zone);
        return secs == ZoneCache::invalidTime ? QDateTime()
                                              : QDateTime::fromMSecsSinceEpoch(secs * 1000, Qt::UTC);
    };
    return OccurrenceWindow(midnight(date), midnight(date.addDays(1)), zone);
}

} // namespace

void wallClockDays(const Event &event, QDate *first, QDate *last)
{
    const QDateTime start = event.dtStart();
    const QDateTime end = event.dtEnd();
    *first = start.date();
    if (event.allDay()) {
        *last = std::max(*first, end.isValid() ? end.date() : *first);
        return;
    }
    const LocalSeconds wallStart = localSeconds(start.date(), start.time());
    const LocalSeconds wallEnd = end.isValid() ? localSeconds(end.date(), end.time()) : wallStart;
    const LocalSeconds lastSecond =
            wallEnd.value > wallStart.value ? LocalSeconds(wallEnd.value - 1) : wallStart;
    *last = std::max(*first, dateOf(lastSecond));
}

QDate eventIndexDate(const Event &event, const QTimeZone &zone)
{
    if (event.recurs() || (event.hasRecurrenceId() && event.thisAndFuture()))
        return QDate();
    const QDateTime start = event.dtStart();
    if (!start.isValid())
        return QDate();
    const QDateTime end = event.dtEnd();
    if (event.allDay())
        return !end.isValid() || end.date() <= start.date() ? start.date() : QDate();
    if (start.timeSpec() == Qt::LocalTime) {
        // Floating: its fields are wall-clock time in the calendar's zone.
        QDate first, last;
        wallClockDays(event, &first, &last);
        return first == last ? first : QDate();
    }
    const QDate first = dateInZone(start, zone);
    return dateOfMs(lastInstantMs(start, end), zone) == first ? first : QDate();
}

bool isScannedEvent(const Event &event, const QTimeZone &zone)
{
    return event.dtStart().isValid() && !eventIndexDate(event, zone).isValid();
}

bool skipsDay(const QDate &date, const QTimeZone &zone)
{
    return startOfDaySecs(date, zone) == startOfDaySecs(date.addDays(1), zone);
}

void DayScan::add(const Event::Ptr &event)
{
    ScannedEvent entry;
    entry.event = event;
    prepare(entry);
    fillStepRecord(entry);
    m_events.add(std::move(entry));
}

void DayScan::remove(const Incidence *event)
{
    m_events.remove(event);
}

void DayScan::unprepare(const Incidence *event, bool dropRecord)
{
    if (ScannedEvent *scanned = m_events.find(event)) {
        scanned->prepared = false;
        if (dropRecord)
            scanned->stepped = false;
    }
}

void DayScan::clear()
{
    m_events.clear();
    clearDayResults();
}

EventDayBounds DayScan::computeBounds(const ScannedEvent &scanned) const
{
    const Event &event = *scanned.event;
    const QTimeZone zone = m_calendar.q->timeZone();
    EventDayBounds bounds;
    bounds.valid = true;
    if (scanned.test == ScannedEvent::Occurrences && !scanned.recurs)
        return bounds; // a this-and-future exception shows where its series goes on
    if (!event.recurs()) {
        // A multi-day event is found on the days from its start to its end.
        const QDateTime start = event.dtStart();
        const QDateTime end = event.dtEnd();
        if (event.allDay()) {
            bounds.firstDay = start.date().toJulianDay();
            bounds.lastDay = std::max(bounds.firstDay, end.date().toJulianDay());
        } else if (start.timeSpec() == Qt::LocalTime) {
            // Floating: wall-clock time in the calendar's zone, never the
            // process's, so its fields are read as they stand.
            QDate first, last;
            wallClockDays(event, &first, &last);
            bounds.firstDay = first.toJulianDay();
            bounds.lastDay = last.toJulianDay();
        } else {
            bounds.firstDay = dateInZone(start, zone).toJulianDay();
            bounds.lastDay = dateOfMs(lastInstantMs(start, end), zone).toJulianDay();
        }
        return bounds;
    }
    if (scanned.moves)
        return bounds; // this-and-future exceptions move occurrences anywhere
    const Recurrence *recurrence = event.recurrence();
    const QDateTime start = recurrence->startDateTime();
    if (!start.isValid())
        return bounds;
    // No occurrence falls on a day that ends before the start; a day's slack
    // covers the wall-clock reading of the day's end in the zone.
    bounds.firstDay = std::min(start.date(), start.toTimeZone(zone).date()).toJulianDay() - 1;
    const QDateTime end = recurrence->endDateTime();
    if (!end.isValid())
        return bounds; // some rule recurs forever
    // An occurrence that starts on the last day reaches the days of its length.
    const qint64 reach =
            std::max<qint64>(scanned.span, (scanned.reachMs + msecsPerDay - 1) / msecsPerDay);
    bounds.lastDay = std::max(end.date(), end.toTimeZone(zone).date()).toJulianDay() + 1 + reach;
    return bounds;
}


void DayScan::prepare(const ScannedEvent &scanned) const
{
    const Event &event = *scanned.event;
    scanned.recurs = event.recurs();
    const QDateTime start = event.dtStart();
    const QDateTime end = event.dtEnd();
    // An event whose start and end share a date is never multi-day; only
    // the others pay for isMultiDay()'s comparison of zoned date-times.
    scanned.multiDay = start.date() != end.date() && event.isMultiDay();
    scanned.span = 0;
    scanned.lengthMs = 0;
    scanned.lateDays = 0;
    scanned.reachMs = 0;
    scanned.moves = false;
    if (!scanned.recurs) {
        scanned.test = event.hasRecurrenceId() && event.thisAndFuture()
                ? ScannedEvent::Occurrences
                : ScannedEvent::Bounds;
    } else {
        const Recurrence *recurrence = event.recurrence();
        // A daily duration lasts hours more or less over a clock change; an
        // RDATE or EXDATE date of a timed series means the start's clock
        // time on that date in the start's zone, where the day test of the
        // recurrence reads the date in the zone asked.
        bool varying = !event.allDay()
                && ((event.hasDuration() && event.duration().isDaily())
                        || !recurrence->rDates().isEmpty() || !recurrence->exDates().isEmpty());
        const auto rDateTimes = recurrence->rDateTimes();
        for (const QDateTime &rdate : rDateTimes) {
            const Period period = recurrence->rDateTimePeriod(rdate);
            if (period.isValid()) {
                varying = true;
                scanned.reachMs = std::max(scanned.reachMs, rdate.msecsTo(period.end()));
            }
        }
        // The length of an occurrence, read without building date-times
        // (a daily duration is a day's length here, which varying allows for).
        qint64 length = 0;
        if (event.hasDuration())
            length = std::max<qint64>(0, qint64(event.duration().asSeconds()) * 1000);
        else if (start.isValid() && end.isValid())
            length = std::max<qint64>(0, msecsSinceEpoch(end) - msecsSinceEpoch(start));
        scanned.reachMs = std::max(scanned.reachMs, length + (varying ? 2 * msPerHour : 0));
        if (event.allDay())
            scanned.span = std::max<qint64>(0, start.date().daysTo(end.date()));
        scanned.replaced.clear();
        if (m_calendar.hasExceptions(event)) {
            const Incidence::List exceptions = m_calendar.q->instances(scanned.event);
            for (const Incidence::Ptr &exception : exceptions) {
                const QDateTime id = exception->recurrenceId();
                scanned.moves = scanned.moves || exception->thisAndFuture();
                if (id.isValid()) {
                    scanned.replaced.push_back(
                            event.allDay() ? id.date().toJulianDay() : msecsSinceEpoch(id));
                }
            }
            std::sort(scanned.replaced.begin(), scanned.replaced.end());
        }
        if (scanned.moves || varying) {
            scanned.test = ScannedEvent::Occurrences;
            if (!event.allDay())
                scanned.span = (scanned.reachMs + 2 * msPerHour) / msecsPerDay + 1;
        } else if (event.allDay()) {
            scanned.test = ScannedEvent::AllDay;
        } else {
            scanned.test = ScannedEvent::Timed;
            scanned.lengthMs = length;
            // How many days later an occurrence may still run: from a clock
            // time that the rules keep, its time of day in the calendar's zone
            // and the length tell, allowing for the clock changes of the
            // calendar's zone and, for a start in another zone, of that
            // zone's too; otherwise the length alone bounds it.
            if (length > 0) {
                const auto rules = recurrence->rRules();
                const bool fixedTime = rDateTimes.isEmpty() && start.isValid()
                        && std::all_of(rules.cbegin(), rules.cend(), [](const RecurrenceRule *rule) {
                               const auto period = rule->recurrenceType();
                               return period != RecurrenceRule::PeriodSecondly
                                       && period != RecurrenceRule::PeriodMinutely
                                       && period != RecurrenceRule::PeriodHourly
                                       && rule->byHours().isEmpty() && rule->byMinutes().isEmpty()
                                       && rule->bySeconds().isEmpty();
                           });
                if (fixedTime) {
                    const bool sameZone =
                            start.timeSpec() == Qt::TimeZone && start.timeZone() == m_zoneCache.zone();
                    const LocalSeconds local = m_zoneCache.toLocal(utcSeconds(start));
                    qint64 latestMs = qint64(secsOfDayOf(local)) * 1000;
                    if (sameZone) {
                        latestMs += 2 * msPerHour; // a day an hour short, and a margin
                    } else {
                        // In another zone's clock the time moves by the two
                        // zones' changes, possibly over midnight, which makes
                        // any time of the day possible.
                        latestMs += 4 * msPerHour;
                        if (latestMs >= msecsPerDay || latestMs < 8 * msPerHour)
                            latestMs = msecsPerDay;
                    }
                    scanned.lateDays = int((latestMs + length - 1) / msecsPerDay);
                } else {
                    scanned.lateDays = int((length + 2 * msPerHour - 1) / msecsPerDay + 1);
                }
            }
            scanned.span = scanned.lateDays;
        }
    }
    // A multi-day event that does not recur is found on the days of its
    // bounds: they are the whole test. A recurring event's bounds wait for
    // its first window, since its first days are answered by the exact test.
    scanned.bounds = scanned.recurs ? EventDayBounds() : computeBounds(scanned);
    scanned.lastDay = 0;
    scanned.walk = 0;
    scanned.windowLength = 0;
    scanned.windowFirst = 1;
    scanned.windowLast = 0;
    scanned.prepared = true;
}

void DayScan::fillStepRecord(const ScannedEvent &scanned) const
{
    scanned.stepped = false;
    const QTimeZone &zone = m_zoneCache.zone();
    if (!scanned.recurs || !zone.isValid())
        return;
    // Recurrence::recursOn() reduces to the start's date and the one rule's
    // answer only without any other source of dates or exceptions.
    const Recurrence *recurrence = scanned.event->recurrence();
    const auto rules = recurrence->rRules();
    if (rules.size() != 1 || recurrence->allDay() || !recurrence->exRules().isEmpty()
            || !recurrence->rDates().isEmpty() || !recurrence->rDateTimes().isEmpty()
            || !recurrence->exDates().isEmpty() || !recurrence->exDateTimes().isEmpty())
        return;
    const QDateTime start = recurrence->startDateTime();
    if (!start.isValid()
            || !dayStepRuleOf(*rules.first(), m_zoneCache, &scanned.stepRule))
        return;
    scanned.startDay = dateInZone(start, zone).toJulianDay();
    scanned.stepped = true;
}

int DayScan::steppedRecursOn(const ScannedEvent &scanned, qint64 day) const
{
    // Recurrence::recursOn(): nothing before the start's date; the start's
    // date itself is left to the full test, which also compares the end of
    // that day with the start.
    if (day < scanned.startDay)
        return 0;
    if (day == scanned.startDay)
        return -1;
    return dayStepRecursOn(scanned.stepRule, m_zoneCache, day);
}

bool DayScan::placeWindow(const ScannedEvent &scanned, qint64 day) const
{
    const qint64 step = day - scanned.lastDay;
    const bool continuing = scanned.walk > 0 && (step == 1 || step == -1);
    scanned.lastDay = day;
    if (!continuing) {
        scanned.walk = 1;
        scanned.windowLength = 0;
        return false;
    }
    // The count stops one past exactDays: from then on every day that
    // leaves a window is answered by a new one.
    if (scanned.walk <= ScannedEvent::exactDays)
        ++scanned.walk;
    if (scanned.walk <= ScannedEvent::exactDays)
        return false;
    scanned.windowLength = scanned.windowLength
            ? std::min(2 * scanned.windowLength, ScannedEvent::windowDays)
            : ScannedEvent::firstWindowDays;
    if (!scanned.bounds.valid)
        scanned.bounds = computeBounds(scanned);
    if (!scanned.bounds.contains(day))
        return false;
    // The window runs on in the walk's direction and stays inside the bounds.
    const qint64 length = scanned.windowLength;
    const qint64 first = std::max(step > 0 ? day : day - length + 1, scanned.bounds.firstDay);
    const qint64 last = std::min(step > 0 ? day + length - 1 : day, scanned.bounds.lastDay);
    computeCandidates(scanned, first, last);
    return true;
}

void DayScan::computeCandidates(
        const ScannedEvent &scanned, qint64 firstDay, qint64 lastDay) const
{
    Q_ASSERT(firstDay <= lastDay && lastDay - firstDay < ScannedEvent::windowDays);
    scanned.windowFirst = firstDay;
    scanned.windowLast = lastDay;
    scanned.candidateBits.fill(0);
    scanned.decidedBits.fill(0);
    scanned.foundBits.fill(0);
    scanned.dense = false;

    if (scanned.moves) {
        scanned.dense = true; // this-and-future exceptions move occurrences anywhere
        return;
    }
    const Event &event = *scanned.event;
    const Recurrence *recurrence = event.recurrence();
    const QTimeZone zone = m_calendar.q->timeZone();
    const bool allDay = event.allDay();
    // Occurrences that start up to span days before the window reach into it.
    const QDate first = QDate::fromJulianDay(scanned.windowFirst - scanned.span - 1);
    const QDate last = QDate::fromJulianDay(scanned.windowLast + 1);
    const QDateTime from = makeDateTime(first, QTime(0, 0), zone);
    const QDateTime to = makeDateTime(last, QTime(23, 59, 59, 999), zone);
    const qint64 maxOccurrences = 2 * (scanned.windowLast - scanned.windowFirst + scanned.span + 3);
    // A multi-day occurrence is found on each day that it spans.
    const auto markDays = [&](qint64 jd, qint64 span) {
        for (qint64 k = 0; k <= span; ++k) {
            const qint64 offset = jd + k - scanned.windowFirst;
            if (offset >= 0 && offset < ScannedEvent::windowDays)
                scanned.candidateBits[offset / 64] |= quint64(1) << (offset % 64);
        }
    };
    // An occurrence counts on its date in the calendar's zone; the start and
    // the occurrences of all-day rules also on the date in their own
    // TimeSpec, which the start-date and all-day tests read.
    const auto markDay = [&](qint64 jd) { markDays(jd, scanned.span); };
    // A timed occurrence is found on the days from its start to its end.
    const auto mark = [&](const QDateTime &dt, bool ownDate) {
        if (!dt.isValid())
            return;
        if (ownDate)
            markDay(dt.date().toJulianDay());
        if (allDay) {
            markDay(julianDayOf(m_zoneCache.toLocal(UtcSeconds(dt.toSecsSinceEpoch()))));
            return;
        }
        const qint64 startMs = msecsSinceEpoch(dt);
        const qint64 lastMs = startMs + std::max<qint64>(0, scanned.reachMs - 1);
        const qint64 firstJd =
                julianDayOf(m_zoneCache.toLocal(UtcSeconds(floorDiv(startMs, 1000))));
        const qint64 lastJd =
                julianDayOf(m_zoneCache.toLocal(UtcSeconds(floorDiv(lastMs, 1000))));
        markDays(firstJd, lastJd - firstJd);
    };
    // Where every listed time of the rules is an occurrence (nothing excepts
    // or replaces one), a timed occurrence's later days are decided here:
    // it runs into them. Its first day is left to the exact test.
    const bool exactSpans = scanned.test == ScannedEvent::Timed && scanned.replaced.empty()
            && scanned.lengthMs > 0 && recurrence->exRules().isEmpty()
            && recurrence->exDates().isEmpty() && recurrence->exDateTimes().isEmpty();
    const auto decideSpan = [&](const QDateTime &dt) {
        const qint64 startMs = msecsSinceEpoch(dt);
        const qint64 lastMs = startMs + scanned.lengthMs - 1;
        const qint64 firstJd =
                julianDayOf(m_zoneCache.toLocal(UtcSeconds(floorDiv(startMs, 1000))));
        const qint64 lastJd =
                julianDayOf(m_zoneCache.toLocal(UtcSeconds(floorDiv(lastMs, 1000))));
        for (qint64 jd = firstJd + 1; jd <= lastJd; ++jd) {
            const qint64 offset = jd - scanned.windowFirst;
            if (offset < 0 || offset >= ScannedEvent::windowDays)
                continue;
            const quint64 bit = quint64(1) << (offset % 64);
            scanned.decidedBits[offset / 64] |= bit;
            scanned.foundBits[offset / 64] |= bit;
        }
    };
    const auto rules = recurrence->rRules();
    for (const RecurrenceRule *rule : rules) {
        const RecurrenceRule::PeriodType period = rule->recurrenceType();
        if (period == RecurrenceRule::PeriodSecondly || period == RecurrenceRule::PeriodMinutely
                || period == RecurrenceRule::PeriodHourly) {
            scanned.dense = true;
            return;
        }
        const QList<QDateTime> times = rule->timesInInterval(from, to);
        // A list cut short by the expansion caps (or ending in the marker of
        // an incomplete list) cannot tell where the event is not.
        if (times.size() > maxOccurrences
                || std::any_of(times.cbegin(), times.cend(),
                        [](const QDateTime &dt) { return !dt.isValid(); })) {
            scanned.dense = true;
            return;
        }
        for (const QDateTime &dt : times) {
            mark(dt, rule->allDay());
            if (exactSpans && dt.isValid())
                decideSpan(dt);
        }
    }
    mark(recurrence->startDateTime(), true);
    const auto rDateTimes = recurrence->rDateTimes();
    for (const QDateTime &dt : rDateTimes)
        mark(dt, recurrence->allDay());
    // A timed series' RDATE date takes the start's clock time in the start's
    // zone, which may lie on the day before or after in the calendar's.
    const auto rDates = recurrence->rDates();
    for (const QDate &date : rDates)
        markDays(date.toJulianDay() - (allDay ? 0 : 1), scanned.span + (allDay ? 0 : 2));
}

bool DayScan::replacedNear(
        const ScannedEvent &scanned, const QDate &date, const QTimeZone &zone) const
{
    if (scanned.replaced.empty())
        return false;
    qint64 from;
    qint64 to;
    if (scanned.test == ScannedEvent::AllDay) {
        // The occurrences of the days from span days before.
        from = date.toJulianDay() - scanned.span - 1;
        to = date.toJulianDay() + 1;
    } else {
        // The occurrences that may reach the day, clock changes allowed for.
        const qint64 midnight = startOfDaySecs(date, zone);
        const qint64 next = startOfDaySecs(date.addDays(1), zone);
        if (midnight == ZoneCache::invalidTime || next == ZoneCache::invalidTime)
            return true;
        from = midnight * 1000 - scanned.lengthMs - 2 * msPerHour;
        to = next * 1000 + 2 * msPerHour;
    }
    const auto it = std::lower_bound(scanned.replaced.cbegin(), scanned.replaced.cend(), from);
    return it != scanned.replaced.cend() && *it <= to;
}

bool DayScan::recursWithinSpan(const ScannedEvent &scanned, const QDate &date,
        const QTimeZone &zone, bool ownZone) const
{
    const Event &event = *scanned.event;
    const qint64 day = date.toJulianDay();
    switch (scanned.test) {
    case ScannedEvent::Bounds:
        return scanned.bounds.contains(day);
    case ScannedEvent::Occurrences:
        return m_calendar.shownInWindow(scanned.event, dayWindow(date, zone));
    case ScannedEvent::AllDay:
    case ScannedEvent::Timed:
        if (replacedNear(scanned, date, zone))
            return m_calendar.shownInWindow(scanned.event, dayWindow(date, zone));
        break;
    }
    switch (scanned.test) {
    case ScannedEvent::Bounds:
    case ScannedEvent::Occurrences:
        return false; // answered above
    case ScannedEvent::AllDay: {
        // An occurrence that starts up to span days before is found too.
        // The dates of the series are those of its start's zone.
        const QDateTime start = event.dtStart();
        const QTimeZone startZone = start.timeSpec() == Qt::TimeZone ? start.timeZone() : zone;
        // No occurrence starts before the first date of the series (its
        // start or an earlier RDATE): a day before a series of long
        // occurrences need not step back through all of their span.
        qint64 firstDay = start.date().isValid() ? start.date().toJulianDay() : day - scanned.span;
        const auto rDates = event.recurrence()->rDates();
        for (const QDate &rdate : rDates)
            firstDay = std::min(firstDay, rdate.toJulianDay());
        const auto rDateTimes = event.recurrence()->rDateTimes();
        for (const QDateTime &rdate : rDateTimes) {
            if (rdate.isValid())
                firstDay = std::min(firstDay, rdate.date().toJulianDay() - 1);
        }
        // A day the zone skips moves its occurrence to the next day.
        const qint64 lastBack = std::min<qint64>(scanned.span, day - firstDay + 1);
        bool skipped = false;
        for (qint64 i = 0; i <= lastBack; ++i) {
            if (event.recursOn(date.addDays(-i), zone))
                return true;
            skipped = skipped || skipsDay(date.addDays(-i - 1), zone)
                    || skipsDay(date.addDays(-i - 1), startZone);
        }
        if (!skipped)
            return false;
        // An all-day occurrence of a day that the zone skips is listed on
        // the next day; the listing tells where.
        const QList<QDateTime> times = event.recurrence()->timesInInterval(
                makeDateTime(date.addDays(-scanned.span - 2), QTime(0, 0), zone),
                makeDateTime(date.addDays(1), QTime(0, 0), zone));
        return std::any_of(times.cbegin(), times.cend(), [&](const QDateTime &t) {
            return t.date() <= date && t.date().addDays(scanned.span) >= date;
        });
    }
    case ScannedEvent::Timed:
        break;
    }
    // An occurrence that starts on the day is in it, whatever its length.
    const bool stepped = scanned.stepped && ownZone;
    const auto recursOn = [&](qint64 i) {
        const int answer = stepped ? steppedRecursOn(scanned, day - i) : -1;
        return answer > 0 || (answer < 0 && event.recursOn(date.addDays(-i), zone));
    };
    if (recursOn(0))
        return true;
    const int lateDays = ownZone ? scanned.lateDays
                                 : int((scanned.lengthMs + 2 * msPerHour - 1) / msecsPerDay + 1);
    if (scanned.lengthMs <= 0 || lateDays <= 0)
        return false;
    // Midnights in the calendar's zone from its own offsets.
    const auto midnightOf = [&](qint64 jd) {
        return ownZone ? m_zoneCache.toUtc(localSeconds(jd, 0), true).value
                       : startOfDaySecs(QDate::fromJulianDay(jd), zone);
    };
    const qint64 midnightSecs = midnightOf(day);
    if (midnightSecs == ZoneCache::invalidTime)
        return false;
    const qint64 midnightMs = midnightSecs * 1000;
    // The days before, not counting any that the zone skips. A recorded
    // event's occurrence of a day starts at its clock time on that day.
    bool earlier = false;
    for (int i = 1, counted = 0; counted < lateDays && !earlier; ++i) {
        if (midnightOf(day - i) == midnightOf(day - i + 1))
            continue; // a day that the zone skips
        ++counted;
        const int answer = stepped ? steppedRecursOn(scanned, day - i) : -1;
        if (answer == 0)
            continue;
        if (answer > 0) {
            const LocalSeconds local = localSeconds(day - i, scanned.stepRule.timeOfDay);
            const qint64 startUtc = m_zoneCache.toUtc(local, true).value;
            if (startUtc != ZoneCache::invalidTime) {
                if (startUtc * 1000 + scanned.lengthMs > midnightMs)
                    return true;
                continue;
            }
        }
        earlier = event.recursOn(date.addDays(-i), zone);
    }
    if (!earlier)
        return false;
    // One that starts on an earlier day is in it if it ends after midnight.
    const Recurrence *recurrence = event.recurrence();
    const QDateTime midnight = QDateTime::fromMSecsSinceEpoch(midnightMs, Qt::UTC);
    QList<QDateTime> times =
            recurrence->timesInInterval(midnight.addMSecs(-scanned.lengthMs), midnight);
    // The start is the first occurrence, also where no rule gives it.
    const QDateTime first = recurrence->startDateTime();
    if (first.isValid() && !times.contains(first) && recurrence->recursAt(first))
        times.append(first);
    return std::any_of(times.cbegin(), times.cend(), [&](const QDateTime &t) {
        const qint64 startMs = msecsSinceEpoch(t);
        return t.isValid() && startMs < midnightMs && startMs + scanned.lengthMs > midnightMs;
    });
}

bool DayScan::occursOn(const ScannedEvent &scanned, const QDate &date,
        const QTimeZone &zone, bool ownZone) const
{
    const qint64 day = date.toJulianDay();
    // For a multi-day event that does not recur, the bounds are its first and
    // last day in the calendar's zone (the query zone here): being inside
    // them is the whole test.
    if (scanned.test == ScannedEvent::Bounds)
        return scanned.bounds.contains(day);
    if (!scanned.recurs)
        return recursWithinSpan(scanned, date, zone, ownZone);
    if (scanned.bounds.valid && !scanned.bounds.contains(day))
        return false;
    if (scanned.windowHolds(day))
        scanned.lastDay = day; // a walk that leaves the window goes on from here
    else if (!placeWindow(scanned, day))
        return recursWithinSpan(scanned, date, zone, ownZone);

    const qint64 offset = day - scanned.windowFirst;
    const quint64 bit = quint64(1) << (offset % 64);
    if (!scanned.dense && !(scanned.candidateBits[offset / 64] & bit))
        return false;
    quint64 &decided = scanned.decidedBits[offset / 64];
    quint64 &found = scanned.foundBits[offset / 64];
    if (!(decided & bit)) {
        if (recursWithinSpan(scanned, date, zone, ownZone))
            found |= bit;
        decided |= bit;
    }
    return found & bit;
}

void DayScan::appendSpanningEvents(Event::List &result, const QDate &date,
        const QTimeZone &zone, std::vector<int> *scannedSlots) const
{
    // The records answer for the zone they were made in.
    const bool ownZone = zone == m_zoneCache.zone();
    for (size_t i = 0; i < size_t(m_events.size()); ++i) {
        const ScannedEvent &scanned = m_events.at(int(i));
        if (!scanned.prepared)
            prepare(scanned);
        if (occursOn(scanned, date, zone, ownZone)) {
            result.append(scanned.event);
            if (scannedSlots)
                scannedSlots->push_back(int(i));
        }
    }
}

const DayScan::DayResult &DayScan::dayResult(const QDate &date, const DateIndex &index) const
{
    const qint64 day = date.toJulianDay();
    const auto cached = m_dayResults.constFind(day);
    if (cached != m_dayResults.cend())
        return cached.value();
    // The date index holds the events in the calendar's zone.
    DayResult result;
    // Nothing happens on a day that the zone skips (Samoa's 30 December 2011).
    const QTimeZone zone = m_calendar.q->timeZone();
    if (!skipsDay(date, zone)) {
        index.appendTo(result.events, date);
        result.indexed = result.events.size();
        appendSpanningEvents(result.events, date, zone, &result.scannedSlots);
    }
    if (m_dayResults.size() >= maxCachedDays)
        clearDayResults();
    result.events.squeeze(); // kept for long: no spare capacity
    result.scannedSlots.shrink_to_fit();
    return m_dayResults.insert(day, std::move(result)).value();
}

} // namespace Velmora
