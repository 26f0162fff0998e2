#include <Velmora/occurrenceiterator.h>
#include "occurrenceiterator_p.h"

#include <Velmora/calendar.h>
#include <Velmora/calfilter.h>
#include <Velmora/period.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>
#include "zonedtime_p.h"

#include <QMap>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <limits>

namespace Velmora {

namespace {

constexpr qint64 msPerHour = 3600000;

bool isFloating(const QDateTime &dt)
{
    return dt.isValid() && dt.timeSpec() == Qt::LocalTime;
}

// The instant of dt in milliseconds; a floating dt is read as wall-clock time
// of zone (when valid), not of the process's zone.
qint64 instantMs(const QDateTime &dt, const QTimeZone &zone)
{
    if (isFloating(dt) && zone.isValid()) {
        const QDateTime zoned = makeWallClockDateTime(dt.date(), dt.time(), zone);
        if (zoned.isValid())
            return msecsSinceEpoch(zoned);
    }
    return msecsSinceEpoch(dt);
}

// The floating date-time whose fields are the wall-clock time of zone at the
// instant ms.
QDateTime floatingAt(qint64 ms, const QTimeZone &zone)
{
    const QDateTime fields =
            wallClock(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toTimeZone(zone));
    return QDateTime(fields.date(), fields.time(), Qt::LocalTime);
}

// dt moved by ms milliseconds; a floating dt moves through the wall-clock time
// of zone, so that the clock changes are those of that zone.
QDateTime shifted(const QDateTime &dt, qint64 ms, const QTimeZone &zone)
{
    if (isFloating(dt) && zone.isValid())
        return floatingAt(instantMs(dt, zone) + ms, zone);
    return dt.addMSecs(ms);
}

// How long an occurrence of shown lasts at most, without building date-times:
// whole days for an all-day one (clock changes are the caller's margin).
qint64 lengthMs(const Incidence &shown, const QTimeZone &zone = QTimeZone())
{
    const QDateTime start = shown.dtStart();
    if (shown.hasDuration())
        return std::max<qint64>(0, qint64(shown.duration().asSeconds()) * 1000);
    const QDateTime end = shown.dateTime(IncidenceBase::RoleEnd);
    if (!start.isValid() || !end.isValid())
        return 0;
    if (shown.allDay())
        return std::max<qint64>(0, start.date().daysTo(end.date()) + 1) * msecsPerDay;
    return std::max<qint64>(0, instantMs(end, zone) - instantMs(start, zone));
}

// What an occurrence is sorted by: its start, else its end (a to-do that is
// only due), else nothing, which sorts last.
qint64 sortKey(const Occurrence &occurrence, const QTimeZone &zone)
{
    if (occurrence.startDate.isValid())
        return instantMs(occurrence.startDate, zone);
    if (occurrence.endDate.isValid())
        return instantMs(occurrence.endDate, zone);
    return std::numeric_limits<qint64>::max();
}

} // namespace

OccurrenceWindow::OccurrenceWindow(const QDateTime &start, const QDateTime &end,
        const QTimeZone &zone, const QTimeZone &floatingZone)
    : start(start)
    , end(end)
    , zone(zone)
    , floatingZone(floatingZone)
    , startMs(start.isValid() ? instantMs(start, floatingZone)
                              : std::numeric_limits<qint64>::min())
    , endMs(end.isValid() ? instantMs(end, floatingZone) : std::numeric_limits<qint64>::max())
    , firstDate(start.isValid() ? dateInZone(start, zone) : QDate())
    , lastDate(end.isValid() ? dateInZone(QDateTime::fromMSecsSinceEpoch(endMs - 1, Qt::UTC), zone)
                             : QDate())
{ }

bool OccurrenceWindow::overlaps(
        const Incidence &shown, const QDateTime &start, const QDateTime &end) const
{
    if (shown.allDay()) {
        // Floating dates: the days are those of the window's zone, from the
        // first's midnight to the midnight after the last.
        const QDate first = start.isValid() ? start.date() : end.date();
        if (!first.isValid() || startMs >= endMs)
            return false;
        const QDate last = end.isValid() && end.date() > first ? end.date() : first;
        return (!lastDate.isValid() || first <= lastDate)
                && (!firstDate.isValid() || last >= firstDate);
    }
    if (!start.isValid()) {
        if (!end.isValid())
            return false;
        const qint64 at = instantMs(end, floatingZone); // a to-do that is only due
        return at >= startMs && at < endMs;
    }
    const qint64 from = instantMs(start, floatingZone);
    if (end.isValid()) {
        const qint64 to = instantMs(end, floatingZone);
        if (to > from)
            return from < endMs && to > startMs;
    }
    return from >= startMs && from < endMs;
}

QDateTime occurrenceEnd(const Incidence &master, const Incidence &shown, const QDateTime &start,
        const QTimeZone &floatingZone)
{
    if (!start.isValid())
        return QDateTime();
    if (master.recurs()) {
        const Period period = master.recurrence()->rDateTimePeriod(start);
        if (period.isValid())
            return period.end();
    }
    const QDateTime shownStart = shown.dtStart();
    const QDateTime shownEnd = shown.dateTime(IncidenceBase::RoleEnd);
    if (shown.allDay()) {
        // Whole days, whatever the clock changes in between.
        if (!shownStart.isValid() || !shownEnd.isValid())
            return shown.hasDuration() ? shown.duration().end(start) : QDateTime();
        return start.addDays(std::max<qint64>(0, shownStart.date().daysTo(shownEnd.date())));
    }
    const bool floating = floatingZone.isValid()
            && (isFloating(start) || isFloating(shownStart) || isFloating(shownEnd));
    if (shown.hasDuration()) {
        if (floating && !shown.duration().isDaily())
            return shifted(start, qint64(shown.duration().asSeconds()) * 1000, floatingZone);
        return shown.duration().end(start);
    }
    if (shownEnd.isValid() && shownStart.isValid()) {
        if (floating) {
            return shifted(start,
                    instantMs(shownEnd, floatingZone) - instantMs(shownStart, floatingZone),
                    floatingZone);
        }
        return start.addSecs(shownStart.secsTo(shownEnd));
    }
    return QDateTime();
}

void appendRecurringOccurrences(QVector<Occurrence> &occurrences, const Incidence::Ptr &master,
        const Incidence::List &exceptions, const OccurrenceWindow &window,
        const std::function<bool(const Incidence::Ptr &, const QDateTime &)> &hidden)
{
    const Recurrence *recurrence = master->recurrence();
    const bool allDay = master->allDay();
    const QTimeZone &floatingZone = window.floatingZone;
    // An all-day series is matched by date: Exchange writes the recurrence id
    // of its exceptions as a date-time at midnight in some zone. Otherwise
    // recurrence ids compare as instants.
    const auto key = [allDay, &floatingZone](const QDateTime &dt) {
        return allDay ? dt.date().toJulianDay() : instantMs(dt, floatingZone);
    };
    QMap<qint64, Incidence::Ptr> replaced;
    for (const Incidence::Ptr &exception : exceptions) {
        const QDateTime id = exception->recurrenceId();
        if (id.isValid())
            replaced.insert(key(id), exception); // a later one with the same id wins
    }

    // The stretches of the series that this-and-future exceptions govern:
    // from its recurrence id on, an occurrence shows the exception, moved as
    // the exception moved its own.
    struct Stretch
    {
        qint64 from;
        Incidence::Ptr shown;
        qint64 shiftSecs;
        qint64 shiftDays;
    };
    QVector<Stretch> stretches {{std::numeric_limits<qint64>::min(), master, 0, 0}};
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it) {
        const Incidence::Ptr &exception = it.value();
        if (!exception->thisAndFuture())
            continue;
        const QDateTime id = exception->recurrenceId();
        const QDateTime start = exception->dtStart();
        const qint64 shiftSecs = !start.isValid() ? 0
                : floatingZone.isValid() && (isFloating(id) || isFloating(start))
                ? (instantMs(start, floatingZone) - instantMs(id, floatingZone)) / 1000
                : id.secsTo(start);
        stretches.append({it.key(), exception, shiftSecs,
                start.isValid() ? id.date().daysTo(start.date()) : 0});
    }

    const qint64 first = occurrences.size();
    // A timed occurrence of a fixed length is tested on its instants, and
    // its end built only when it is listed (a zoned date-time costs).
    const bool periods = !recurrence->rDateTimes().isEmpty();
    const auto fixedLengthMs = [&](const Incidence &shown) -> qint64 {
        if (shown.allDay() || periods || (shown.hasDuration() && shown.duration().isDaily()))
            return -1;
        if (!shown.dtStart().isValid()
                || (!shown.hasDuration() && !shown.dateTime(IncidenceBase::RoleEnd).isValid()))
            return -1;
        return lengthMs(shown, floatingZone);
    };
    const Incidence *lengthOf = nullptr;
    qint64 length = -1;
    // The end of a zoned occurrence, built from its instant through a cache
    // of the zone: Qt 5's addMSecs() on a zoned date-time converts twice
    // through the zone, several microseconds for each of the hundreds of
    // thousands of occurrences an every-minute rule has in a year.
    ZoneCache endZone;
    bool endZoneSet = false;
    const auto endOf = [&](const QDateTime &start, qint64 startMs) {
        const qint64 endMs = startMs + length;
        if (start.timeSpec() != Qt::TimeZone || endMs % 1000 != 0)
            return shifted(start, length, floatingZone);
        const QTimeZone zone = start.timeZone();
        if (!endZoneSet || endZone.zone() != zone) {
            endZone.reset(zone);
            endZoneSet = true;
        }
        const QDateTime end = endZone.dateTime(floorDiv(endMs, 1000));
        return end.isValid() ? end : shifted(start, length, floatingZone);
    };
    const auto append = [&](const Incidence::Ptr &shown, const QDateTime &id,
                                const QDateTime &start) {
        if (hidden && hidden(shown, start))
            return;
        if (lengthOf != shown.data()) {
            lengthOf = shown.data();
            length = fixedLengthMs(*shown);
        }
        if (length >= 0 && start.isValid()) {
            const qint64 startMs = instantMs(start, floatingZone);
            const bool in = length > 0
                    ? startMs < window.endMs && startMs + length > window.startMs
                    : startMs >= window.startMs && startMs < window.endMs;
            if (in)
                occurrences.append({shown, id, start, endOf(start, startMs)});
            return;
        }
        const QDateTime end = occurrenceEnd(*master, *shown, start, floatingZone);
        if (window.overlaps(*shown, start, end))
            occurrences.append({shown, id, start, end});
    };

    // How long before the window an occurrence may start and still reach it.
    qint64 reachMs = 0;
    for (const Stretch &stretch : qAsConst(stretches))
        reachMs = std::max(reachMs, lengthMs(*stretch.shown, floatingZone));
    const auto rDateTimes = recurrence->rDateTimes();
    for (const QDateTime &rdate : rDateTimes) {
        const Period period = recurrence->rDateTimePeriod(rdate);
        if (period.isValid())
            reachMs = std::max(reachMs, rdate.msecsTo(period.end()));
    }
    // Clock changes within a daily length, and for floating all-day dates
    // the offsets between their zone and the window's.
    reachMs += allDay ? 3 * msecsPerDay : 2 * msPerHour;
    qint64 slackMs = allDay ? 2 * msecsPerDay : 0;
    // A floating series is expanded against the window's wall-clock time in
    // the zone its times are read in; the recurrence compares them with the
    // process's clock changes, which a few hours' margin covers (the
    // occurrences are tested on their instants in that zone as they are
    // appended).
    const bool floatingSeries = !allDay && floatingZone.isValid()
            && isFloating(recurrence->startDateTime());
    if (floatingSeries) {
        reachMs += 2 * msPerHour;
        slackMs += 2 * msPerHour;
    }

    if (window.start.isValid() && window.end.isValid()) {
        for (int s = 0; s < stretches.size(); ++s) {
            const Stretch &stretch = stretches.at(s);
            const qint64 shiftMs =
                    (allDay ? stretch.shiftDays * msecsPerDay : stretch.shiftSecs * 1000);
            // In UTC: moving a zoned date-time costs a conversion.
            const qint64 fromMs = window.startMs - shiftMs - reachMs;
            const qint64 toMs = window.endMs - shiftMs + slackMs;
            const QDateTime from = floatingSeries
                    ? floatingAt(fromMs, floatingZone)
                    : QDateTime::fromMSecsSinceEpoch(fromMs, Qt::UTC);
            const QDateTime to = floatingSeries ? floatingAt(toMs, floatingZone)
                                                : QDateTime::fromMSecsSinceEpoch(toMs, Qt::UTC);
            const qint64 until = s + 1 < stretches.size() ? stretches.at(s + 1).from
                                                          : std::numeric_limits<qint64>::max();
            QList<QDateTime> times = recurrence->timesInInterval(from, to);
            // The rules of a floating series give their times in the
            // process's zone; their wall-clock fields are the floating times.
            if (floatingSeries) {
                for (QDateTime &t : times) {
                    if (t.isValid() && !isFloating(t)) {
                        const QDateTime fields = wallClock(t);
                        t = QDateTime(fields.date(), fields.time(), Qt::LocalTime);
                    }
                }
            }
            // The start is the first occurrence, also where no rule gives it.
            const QDateTime first = recurrence->startDateTime();
            if (first.isValid() && first >= from && first <= to && !times.contains(first)
                    && recurrence->recursAt(first)) {
                times.prepend(first);
            }
            for (const QDateTime &t : times) {
                const qint64 k = key(t);
                if (k < stretch.from || k >= until || replaced.contains(k))
                    continue;
                QDateTime start = t;
                if (s > 0) {
                    start = allDay ? t.addDays(stretch.shiftDays)
                                   : shifted(t, stretch.shiftSecs * 1000, floatingZone);
                }
                append(stretch.shown, t, start);
            }
        }
    }
    // Every exception where it is now, whether or not its recurrence id
    // lies in the window.
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it)
        append(it.value(), it.value()->recurrenceId(), it.value()->dtStart());

    // The series' own occurrences come in order; the exceptions join them.
    if (replaced.isEmpty())
        return;
    std::stable_sort(occurrences.begin() + first, occurrences.end(),
            [&floatingZone](const Occurrence &a, const Occurrence &b) {
                const qint64 ka = sortKey(a, floatingZone);
                const qint64 kb = sortKey(b, floatingZone);
                if (ka != kb)
                    return ka < kb;
                return instantMs(a.recurrenceId, floatingZone)
                        < instantMs(b.recurrenceId, floatingZone);
            });
}

void sortOccurrences(QVector<Occurrence> &occurrences, const QTimeZone &floatingZone)
{
    QVector<std::pair<qint64, int>> keys;
    keys.reserve(occurrences.size());
    for (int i = 0; i < occurrences.size(); ++i)
        keys.append({sortKey(occurrences.at(i), floatingZone), i});
    std::stable_sort(keys.begin(), keys.end(),
            [](const std::pair<qint64, int> &a, const std::pair<qint64, int> &b) {
                return a.first < b.first;
            });
    QVector<Occurrence> sorted;
    sorted.reserve(occurrences.size());
    for (const auto &entry : qAsConst(keys))
        sorted.append(std::move(occurrences[entry.second]));
    occurrences = std::move(sorted);
}

class OccurrenceIteratorPrivate
{
public:
    OccurrenceIteratorPrivate(
            const Calendar &calendar, const QDateTime &start, const QDateTime &end)
        : m_calendar(calendar)
        , m_start(start)
        , m_end(end)
        , m_window(start, end, start.timeZone(), calendar.timeZone())
    { }

    void collect();
    // withSeries: an exception in the list brings its series, when that
    // passes the filter, though the series has no occurrence of its own in
    // the window.
    void prepare(const Incidence::List &incidences, bool withSeries = false);
    bool isHidden(const Incidence::Ptr &shown, const QDateTime &start) const;
    // Whether no occurrence of a recurring incidence's own reaches the window.
    bool endsBefore(const Incidence &incidence) const;

    const Calendar &m_calendar;
    QDateTime m_start;
    QDateTime m_end;
    OccurrenceWindow m_window;
    QVector<Occurrence> m_occurrences;
    int m_position = 0;
    Occurrence m_current;
};

void OccurrenceIteratorPrivate::collect()
{
    if (!m_start.isValid() || !m_end.isValid() || m_end <= m_start)
        return;
    const QTimeZone zone = m_start.timeZone();
    const CalFilter *filter = m_calendar.filter();

    // Every event that starts before the window ends (the open range query
    // compares no occurrences, which the preparation expands anyway); those
    // that end before the window are passed over there.
    // (Two days' margin: a floating start is read in the calendar's zone,
    // whose wall-clock date may run a day ahead of the window's.)
    const QDate lastDay = m_end.toTimeZone(zone).date().addDays(2);
    Event::List events = m_calendar.rawEvents(QDate(), lastDay, zone, false);
    filter->apply(&events);
    // A to-do that started before the window and is due after it is in it.
    Todo::List todos = m_calendar.rawTodos(QDate(), QDate(), zone, false);
    filter->apply(&todos);
    Journal::List journals = m_calendar.rawJournals();
    filter->apply(&journals);
    prepare(Calendar::mergeIncidenceList(events, todos, journals), true);
}

bool OccurrenceIteratorPrivate::endsBefore(const Incidence &incidence) const
{
    // The last occurrence starts at the recurrence's end; one that starts
    // more than its length (with a few days' margin for floating dates and
    // clock changes) before the window ends before it.
    const QDateTime last = incidence.recurrence()->endDateTime();
    if (!last.isValid() || !m_window.start.isValid())
        return false;
    constexpr qint64 marginMs = 3 * msecsPerDay;
    return instantMs(last, m_window.floatingZone) + lengthMs(incidence, m_window.floatingZone)
            + marginMs
            < m_window.startMs;
}

bool OccurrenceIteratorPrivate::isHidden(const Incidence::Ptr &shown, const QDateTime &start) const
{
    // Occurrences of a recurring to-do before its current one are done; the
    // filter's enabled flag is deliberately not consulted here.
    if (shown->type() != IncidenceBase::TypeTodo
            || !(m_calendar.filter()->criteria() & CalFilter::HideOldCompletedTodos)) {
        return false;
    }
    const Todo::Ptr todo = shown.staticCast<Todo>();
    if (todo->recurs() && start < todo->dtDue())
        return true;
    if (todo->hasRecurrenceId()) {
        const Todo::Ptr master = m_calendar.todo(todo->uid());
        return master && master->isCompleted();
    }
    return false;
}

void OccurrenceIteratorPrivate::prepare(const Incidence::List &incidences, bool withSeries)
{
    const auto hidden = [this](const Incidence::Ptr &shown, const QDateTime &start) {
        return isHidden(shown, start);
    };
    // The series expanded so far. A series none of whose own occurrences
    // can reach the window is passed over, but expanded after all when one
    // of its exceptions is listed: the exception may lie in the window.
    QSet<const Incidence *> expanded;
    const auto expand = [&](const Incidence::Ptr &master) {
        expanded.insert(master.data());
        appendRecurringOccurrences(
                m_occurrences, master, m_calendar.instances(master), m_window, hidden);
    };
    for (const Incidence::Ptr &inc : incidences) {
        if (inc->hasRecurrenceId()) {
            // Exceptions are reached through their series; one whose series
            // is not in the calendar (a file of moved occurrences only) is
            // an occurrence of its own.
            const Incidence::Ptr master = m_calendar.incidence(inc->uid());
            if (master && master->type() == inc->type() && master->recurs()) {
                if (withSeries && !expanded.contains(master.data())
                        && m_calendar.filter()->filterIncidence(master)) {
                    expand(master);
                }
                continue;
            }
            const QDateTime start = inc->dtStart();
            const QDateTime end = inc->dateTime(IncidenceBase::RoleEnd);
            if (m_window.overlaps(*inc, start, end) && !isHidden(inc, start))
                m_occurrences.append({inc, inc->recurrenceId(), start, end});
            continue;
        }
        if (!inc->recurs()) {
            const QDateTime start = inc->dtStart();
            const QDateTime end = inc->dateTime(IncidenceBase::RoleEnd);
            if (m_window.overlaps(*inc, start, end))
                m_occurrences.append({inc, QDateTime(), start, end});
            continue;
        }
        // (An incidence asked for alone is always expanded: nothing else
        // would bring it for its exceptions.)
        if (expanded.contains(inc.data()) || (withSeries && endsBefore(*inc)))
            continue;
        expand(inc);
    }
    sortOccurrences(m_occurrences, m_window.floatingZone);
}

OccurrenceIterator::OccurrenceIterator(
        const Calendar &calendar, const QDateTime &start, const QDateTime &end)
    : d(new OccurrenceIteratorPrivate(calendar, start, end))
{
    d->collect();
}

OccurrenceIterator::OccurrenceIterator(const Calendar &calendar, const Incidence::Ptr &incidence,
        const QDateTime &start, const QDateTime &end)
    : d(new OccurrenceIteratorPrivate(calendar, start, end))
{
    if (incidence && start.isValid() && end.isValid() && start < end)
        d->prepare(Incidence::List {incidence});
}
OccurrenceIterator::~OccurrenceIterator() = default;

bool OccurrenceIterator::hasNext() const
{
    return d->m_position < d->m_occurrences.size();
}

void OccurrenceIterator::next()
{
    if (d->m_position < d->m_occurrences.size())
        d->m_current = d->m_occurrences.at(d->m_position++);
}

Incidence::Ptr OccurrenceIterator::incidence() const
{
    return d->m_current.incidence;
}

QDateTime OccurrenceIterator::occurrenceStartDate() const
{
    return d->m_current.startDate;
}

QDateTime OccurrenceIterator::occurrenceEndDate() const
{
    return d->m_current.endDate;
}

QDateTime OccurrenceIterator::recurrenceId() const
{
    return d->m_current.recurrenceId;
}

} // namespace Velmora
