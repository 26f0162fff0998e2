#include <Velmora/memorycalendar.h>
#include "memorycalendar_p.h"

#include "calendar_p.h"
#include "componenttime_p.h"
#include "logging_p.h"
#include <Velmora/period.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>
#include "zonedtime_p.h"

#include <QTime>

#include <algorithm>
#include <tuple>

namespace Velmora {

namespace {

constexpr int typeCount = 4;

// The date an incidence is indexed under: the date of its calendar-hashing
// date-time in the calendar's zone, or an invalid date for items that the
// date index does not hold (recurring or multi-day events, to-dos without due
// date).
QDate hashingDate(const Incidence &incidence, const QTimeZone &zone)
{
    const QDateTime dt = incidence.dateTime(IncidenceBase::RoleCalendarHashing);
    if (!dt.isValid())
        return QDate();
    return calendarDate(dt, incidence.allDay(), zone);
}

// The range bounds of the date queries: 00:00:00.000 of the start date and
// 23:59:59.999 of the end date in the zone. An invalid date gives an invalid
// bound, which imposes no limit.
QDateTime rangeStart(const QDate &date, const QTimeZone &zone)
{
    return date.isValid() ? makeDateTime(date, QTime(0, 0), zone) : QDateTime();
}

QDateTime rangeEnd(const QDate &date, const QTimeZone &zone)
{
    return date.isValid() ? makeDateTime(date, QTime(23, 59, 59, 999), zone) : QDateTime();
}

// Whether an event belongs in the answer of the range query [rs, re].
bool eventInRange(const Event &event, const QDateTime &rs, const QDateTime &re,
        const QTimeZone &zone, bool inclusive)
{
    const QDateTime eventStart = event.dtStart();
    if (re.isValid() && eventStart > re)
        return false;
    if (inclusive && rs.isValid() && eventStart < rs)
        return false;
    if (!event.recurs()) {
        const QDateTime eventEnd = event.dtEnd();
        return !(rs.isValid() && eventEnd < rs) && !(inclusive && re.isValid() && eventEnd > re);
    }
    if (event.recurrence()->duration() != -1) {
        const QDateTime last = rangeEnd(event.recurrence()->endDate(), zone);
        return last.isValid() && !(rs.isValid() && last < rs)
                && !(inclusive && re.isValid() && last > re);
    }
    return !inclusive;
}

} // namespace

// ---- private ----

void MemoryCalendarPrivate::syncParentName(const Incidence *incidence, bool stored)
{
    m_parentNames.sync(incidence, stored, CalendarPrivate::get(q)->m_parentNameCounts);
}

Incidence::Ptr MemoryCalendarPrivate::findIncidence(
        const QMultiHash<QString, Incidence::Ptr> &table, const QString &uid,
        const QDateTime &recurrenceId) const
{
    // A stored incidence is found by its identifier without walking every
    // instance of its series, which made loading a series' overrides
    // quadratic. The walk below stays for what that does not find.
    if (&table >= &m_incidences[0] && &table < &m_incidences[0] + 4) {
        const Incidence::Ptr candidate = m_incidencesByIdentifier.value(
                recurrenceId.isNull() ? uid : uid + recurrenceId.toString(Qt::ISODate));
        if (candidate && &m_incidences[candidate->type()] == &table && candidate->uid() == uid
                && (recurrenceId.isNull()
                                ? !candidate->hasRecurrenceId()
                                : candidate->hasRecurrenceId()
                                        && candidate->recurrenceId() == recurrenceId)
                && m_stored.contains(candidate.data()))
            return candidate;
        if (!m_instanceKeys.contains(InstanceKeyCounts::key(uid, recurrenceId.isNull(), recurrenceId)))
            return Incidence::Ptr();
    }
    for (auto it = table.constFind(uid); it != table.cend() && it.key() == uid; ++it) {
        const Incidence::Ptr &incidence = it.value();
        if (recurrenceId.isNull()) {
            if (!incidence->hasRecurrenceId())
                return incidence;
        } else if (incidence->hasRecurrenceId() && incidence->recurrenceId() == recurrenceId) {
            return incidence;
        }
    }
    return Incidence::Ptr();
}

void MemoryCalendarPrivate::insertIncidence(const Incidence::Ptr &incidence)
{
    const QString uid = incidence->uid();
    auto &table = m_incidences[incidence->type()];
    if (m_stored.contains(incidence.data()))
        return;
    m_stored.insert(incidence.data());
    m_instanceKeys.count(incidence.data(), uid);
    table.insert(uid, incidence);
    m_incidencesByIdentifier.insert(incidence->instanceIdentifier(), incidence);
    syncParentName(incidence.data(), true);
    if (incidence->type() == IncidenceBase::TypeEvent) {
        m_rangeIndex.add(incidence.staticCast<Event>());
    }
    if (incidence->type() == IncidenceBase::TypeEvent
            || incidence->type() == IncidenceBase::TypeTodo) {
        m_alarmIndex.add(incidence);
    }
    indexByDate(incidence);
    if (incidence->hasRecurrenceId())
        unprepareScanned(uid); // its series now shows it in place of an occurrence
}

bool MemoryCalendarPrivate::removeIncidence(const Incidence::Ptr &incidence)
{
    const IncidenceBase::IncidenceType type = incidence->type();
    auto &table = m_incidences[type];
    const QString uid = incidence->uid();
    const Incidence::Ptr found = findIncidence(table, uid, incidence->recurrenceId());
    if (!found)
        return false;
    for (auto it = table.find(uid); it != table.end() && it.key() == uid; ++it) {
        if (it.value() == found) {
            table.erase(it);
            break;
        }
    }
    m_stored.remove(found.data());
    m_instanceKeys.uncount(found.data());
    m_incidencesByIdentifier.remove(found->instanceIdentifier());
    syncParentName(found.data(), false);
    if (m_updating == found)
        m_updating.reset();
    m_rangeIndex.remove(found.data());
    m_alarmIndex.remove(found.data());
    unindexByDate(found);
    if (found->hasRecurrenceId())
        unprepareScanned(uid);
    return true;
}

void MemoryCalendarPrivate::indexByDate(const Incidence::Ptr &incidence)
{
    m_dayScan.clearDayResults();
    const bool isEvent = incidence->type() == IncidenceBase::TypeEvent;
    const QDate date = isEvent ? eventIndexDate(*incidence.staticCast<Event>(), q->timeZone())
                               : hashingDate(*incidence, q->timeZone());
    if (date.isValid()) {
        m_incidencesForDate[incidence->type()].insert(date, incidence);
    } else if (isEvent) {
        const Event::Ptr event = incidence.staticCast<Event>();
        if (isScannedEvent(*event, q->timeZone()))
            m_dayScan.add(event);
    }
}

void MemoryCalendarPrivate::unindexByDate(const Incidence::Ptr &incidence)
{
    m_dayScan.clearDayResults();
    m_dayScan.remove(incidence.data());
    m_incidencesForDate[incidence->type()].remove(incidence.data());
}


Alarm::List MemoryCalendarPrivate::scannedAlarms(const QDateTime &from, const QDateTime &to) const
{
    Alarm::List result;
    for (const IncidenceBase::IncidenceType type :
            {IncidenceBase::TypeEvent, IncidenceBase::TypeTodo}) {
        for (const AlarmIndex::Entry &entry : m_alarmIndex) {
            const Incidence::Ptr &incidence = entry.incidence;
            if (incidence->type() != type)
                continue;
            if (type == IncidenceBase::TypeTodo && incidence.staticCast<Todo>()->isCompleted())
                continue;
            if (incidence->recurs())
                q->appendRecurringAlarms(result, incidence, from, to);
            else
                q->appendAlarms(result, incidence, from, to);
        }
    }
    return result;
}

void MemoryCalendarPrivate::invalidate(const QString &uid)
{
    m_dayScan.clearDayResults();
    const auto &todos = m_incidences[IncidenceBase::TypeTodo];
    for (auto it = todos.constFind(uid); it != todos.cend() && it.key() == uid; ++it)
        m_alarmIndex.release(it.value().data());
    const auto &events = m_incidences[IncidenceBase::TypeEvent];
    for (auto it = events.constFind(uid); it != events.cend() && it.key() == uid; ++it) {
        const Incidence *event = it.value().data();
        m_alarmIndex.release(event);
        m_rangeIndex.unprepare(event);
        m_dayScan.unprepare(event, true);
    }
}

void MemoryCalendarPrivate::rebuildDateIndex()
{
    m_dayScan.clear();
    m_dayScan.resetZone(q->timeZone());
    for (int type = 0; type < typeCount; ++type) {
        m_incidencesForDate[type].clear();
        for (const Incidence::Ptr &incidence : qAsConst(m_incidences[type]))
            indexByDate(incidence);
    }
}


bool MemoryCalendarPrivate::hasExceptions(const Event &event) const
{
    const auto &events = m_incidences[IncidenceBase::TypeEvent];
    const QString uid = event.uid();
    for (auto it = events.constFind(uid); it != events.cend() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId())
            return true;
    }
    return false;
}

void MemoryCalendarPrivate::unprepareScanned(const QString &uid)
{
    // What is prepared for an instance depends on its own data only; the
    // series shows its instances in place of occurrences, so the master's
    // is the one that goes stale.
    const Incidence::Ptr master =
            findIncidence(m_incidences[IncidenceBase::TypeEvent], uid, QDateTime());
    if (master)
        m_dayScan.unprepare(master.data(), false);
    m_dayScan.clearDayResults();
}

bool MemoryCalendarPrivate::shownInWindow(
        const Event::Ptr &event, const OccurrenceWindow &window) const
{
    Incidence::Ptr master = event;
    if (event->hasRecurrenceId()) {
        master = findIncidence(m_incidences[IncidenceBase::TypeEvent], event->uid(), QDateTime());
        if (!master || !master->recurs())
            master.reset(); // an exception of its own
    } else if (!event->recurs()) {
        master.reset();
    }
    if (!master)
        return window.overlaps(*event, event->dtStart(), event->dtEnd());
    QVector<Occurrence> occurrences;
    appendRecurringOccurrences(occurrences, master, q->instances(master), window);
    return std::any_of(occurrences.cbegin(), occurrences.cend(),
            [&](const Occurrence &occurrence) { return occurrence.incidence == event; });
}


Event::List MemoryCalendarPrivate::eventsForDate(const QDate &date) const
{
    return m_dayScan.dayResult(date, m_incidencesForDate[IncidenceBase::TypeEvent]).events;
}

template <typename List>
List MemoryCalendarPrivate::castedList(const QMultiHash<QString, Incidence::Ptr> &table) const
{
    List list;
    list.reserve(table.size());
    for (const Incidence::Ptr &incidence : table)
        list.append(incidence.staticCast<typename List::value_type::Type>());
    return list;
}

template <typename List>
List MemoryCalendarPrivate::castedInstances(
        IncidenceBase::IncidenceType type, const Incidence::Ptr &incidence) const
{
    List list;
    if (!incidence)
        return list;
    const auto &table = m_incidences[type];
    const QString uid = incidence->uid();
    for (auto it = table.constFind(uid); it != table.cend() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId())
            list.append(it.value().staticCast<typename List::value_type::Type>());
    }
    return list;
}

// ---- construction ----

MemoryCalendar::MemoryCalendar(const QTimeZone &timeZone)
    : Calendar(timeZone)
    , d(new MemoryCalendarPrivate(this))
{
    d->m_dayScan.resetZone(this->timeZone());
    // Every change of a stored incidence reaches incidenceUpdated().
    CalendarPrivate::get(this)->m_parentNamesCounted = true;
}

MemoryCalendar::MemoryCalendar(const QByteArray &timeZoneId)
    : Calendar(timeZoneId)
    , d(new MemoryCalendarPrivate(this))
{
    d->m_dayScan.resetZone(this->timeZone());
    // Every change of a stored incidence reaches incidenceUpdated().
    CalendarPrivate::get(this)->m_parentNamesCounted = true;
}

MemoryCalendar::~MemoryCalendar()
{
    close();
}

void MemoryCalendar::close()
{
    setObserversEnabled(false);
    for (int type = 0; type < IncidenceBase::TypeFreeBusy; ++type) {
        // Copy first: the notification may reach code that touches the table.
        const QList<Incidence::Ptr> stored = d->m_incidences[type].values();
        for (const Incidence::Ptr &incidence : stored) {
            notifyIncidenceAboutToBeDeleted(incidence);
            incidence->unRegisterObserver(this);
        }
        d->m_incidences[type].clear();
        d->m_incidencesForDate[type].clear();
    }
    d->m_dayScan.clear();
    d->m_rangeIndex.clear();
    d->m_alarmIndex.clear();
    d->m_incidencesByIdentifier.clear();
    d->m_stored.clear();
    d->m_instanceKeys.clear();
    d->m_parentNames.clear();
    d->m_updating.reset();
    CalendarPrivate::get(this)->m_parentNameCounts.clear();
    for (auto &deleted : d->m_deletedIncidences)
        deleted.clear();
    clearNotebookAssociations();
    setModified(false);
    setObserversEnabled(true);
}

// ---- adding and deleting ----

bool MemoryCalendar::addIncidence(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return false;
    d->insertIncidence(incidence);
    notifyIncidenceAdded(incidence);
    incidence->registerObserver(this);
    setupRelations(incidence);
    setModified(true);
    return true;
}

bool MemoryCalendar::deleteIncidence(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return false;
    removeRelations(incidence);
    notifyIncidenceAboutToBeDeleted(incidence);
    incidence->unRegisterObserver(this);
    const bool removed = d->removeIncidence(incidence);
    if (removed) {
        setModified(true);
        if (deletionTracking())
            d->m_deletedIncidences[incidence->type()].insert(incidence->uid(), incidence);
        if (!incidence->hasRecurrenceId() && incidence->recurs())
            deleteIncidenceInstances(incidence);
    } else {
        qCWarning(lcVelmora).noquote() << QString::fromLatin1(incidence->typeStr())
                        + QLatin1String(" not found. uid=") + logExcerpt(incidence->uid());
    }
    notifyIncidenceDeleted(incidence);
    return removed;
}

bool MemoryCalendar::deleteIncidenceInstances(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return true;
    const IncidenceBase::IncidenceType type = incidence->type();
    const auto &table = d->m_incidences[type];
    const QString uid = incidence->uid();
    Incidence::List exceptions;
    for (auto it = table.constFind(uid); it != table.cend() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId()) {
            qCDebug(lcVelmora) << "deleting child"
                               << ", type=" << int(type) << ", uid=" << logExcerpt(uid)
                               << " from calendar";
            exceptions.append(it.value());
        }
    }
    for (const Incidence::Ptr &exception : qAsConst(exceptions))
        deleteIncidence(exception);
    return true;
}

bool MemoryCalendar::addEvent(const Event::Ptr &event)
{
    return addIncidence(event);
}

bool MemoryCalendar::deleteEvent(const Event::Ptr &event)
{
    return deleteIncidence(event);
}

bool MemoryCalendar::deleteEventInstances(const Event::Ptr &event)
{
    return deleteIncidenceInstances(event);
}

bool MemoryCalendar::addTodo(const Todo::Ptr &todo)
{
    return addIncidence(todo);
}

bool MemoryCalendar::deleteTodo(const Todo::Ptr &todo)
{
    return deleteIncidence(todo);
}

bool MemoryCalendar::deleteTodoInstances(const Todo::Ptr &todo)
{
    return deleteIncidenceInstances(todo);
}

bool MemoryCalendar::addJournal(const Journal::Ptr &journal)
{
    return addIncidence(journal);
}

bool MemoryCalendar::deleteJournal(const Journal::Ptr &journal)
{
    return deleteIncidence(journal);
}

bool MemoryCalendar::deleteJournalInstances(const Journal::Ptr &journal)
{
    return deleteIncidenceInstances(journal);
}

// ---- lookups ----

Event::Ptr MemoryCalendar::event(const QString &uid, const QDateTime &recurrenceId) const
{
    return d->findIncidence(d->m_incidences[IncidenceBase::TypeEvent], uid, recurrenceId)
            .staticCast<Event>();
}

Event::Ptr MemoryCalendar::deletedEvent(const QString &uid, const QDateTime &recurrenceId) const
{
    if (!deletionTracking())
        return Event::Ptr();
    return d->findIncidence(d->m_deletedIncidences[IncidenceBase::TypeEvent], uid, recurrenceId)
            .staticCast<Event>();
}

Event::List MemoryCalendar::deletedEvents(EventSortField sortField, SortDirection direction) const
{
    if (!deletionTracking())
        return Event::List();
    return sortEvents(d->castedList<Event::List>(d->m_deletedIncidences[IncidenceBase::TypeEvent]),
            sortField, direction);
}

Event::List MemoryCalendar::eventInstances(
        const Incidence::Ptr &event, EventSortField sortField, SortDirection direction) const
{
    return sortEvents(
            d->castedInstances<Event::List>(IncidenceBase::TypeEvent, event), sortField, direction);
}

Todo::Ptr MemoryCalendar::todo(const QString &uid, const QDateTime &recurrenceId) const
{
    return d->findIncidence(d->m_incidences[IncidenceBase::TypeTodo], uid, recurrenceId)
            .staticCast<Todo>();
}

Todo::Ptr MemoryCalendar::deletedTodo(const QString &uid, const QDateTime &recurrenceId) const
{
    if (!deletionTracking())
        return Todo::Ptr();
    return d->findIncidence(d->m_deletedIncidences[IncidenceBase::TypeTodo], uid, recurrenceId)
            .staticCast<Todo>();
}

Todo::List MemoryCalendar::deletedTodos(TodoSortField sortField, SortDirection direction) const
{
    if (!deletionTracking())
        return Todo::List();
    return sortTodos(d->castedList<Todo::List>(d->m_deletedIncidences[IncidenceBase::TypeTodo]),
            sortField, direction);
}

Todo::List MemoryCalendar::todoInstances(
        const Incidence::Ptr &todo, TodoSortField sortField, SortDirection direction) const
{
    return sortTodos(
            d->castedInstances<Todo::List>(IncidenceBase::TypeTodo, todo), sortField, direction);
}

Journal::Ptr MemoryCalendar::journal(const QString &uid, const QDateTime &recurrenceId) const
{
    return d->findIncidence(d->m_incidences[IncidenceBase::TypeJournal], uid, recurrenceId)
            .staticCast<Journal>();
}

Journal::Ptr MemoryCalendar::deletedJournal(const QString &uid, const QDateTime &recurrenceId) const
{
    if (!deletionTracking())
        return Journal::Ptr();
    return d->findIncidence(d->m_deletedIncidences[IncidenceBase::TypeJournal], uid, recurrenceId)
            .staticCast<Journal>();
}

Journal::List MemoryCalendar::deletedJournals(
        JournalSortField sortField, SortDirection direction) const
{
    if (!deletionTracking())
        return Journal::List();
    return sortJournals(
            d->castedList<Journal::List>(d->m_deletedIncidences[IncidenceBase::TypeJournal]),
            sortField, direction);
}

Journal::List MemoryCalendar::journalInstances(
        const Incidence::Ptr &journal, JournalSortField sortField, SortDirection direction) const
{
    return sortJournals(d->castedInstances<Journal::List>(IncidenceBase::TypeJournal, journal),
            sortField, direction);
}

Incidence::Ptr MemoryCalendar::instance(const QString &identifier) const
{
    return d->m_incidencesByIdentifier.value(identifier);
}

void MemoryCalendar::setUpdateLastModifiedOnChange(bool update)
{
    d->m_updateLastModified = update;
}

bool MemoryCalendar::updateLastModifiedOnChange() const
{
    return d->m_updateLastModified;
}

// ---- re-indexing ----

void MemoryCalendar::incidenceUpdate(const QString &uid, const QDateTime &recurrenceId)
{
    const Incidence::Ptr inc = incidence(uid, recurrenceId);
    if (!inc)
        return;
    if (!d->m_incidenceBeingUpdated.isEmpty()) {
        qCWarning(lcVelmora,
                "Incidence::update() called twice without an updated() call in between.");
    }
    d->m_incidenceBeingUpdated = inc->instanceIdentifier();
    d->m_updating = inc;
    d->invalidate(uid);
    d->unindexByDate(inc);
}

void MemoryCalendar::incidenceUpdated(const QString &uid, const QDateTime &recurrenceId)
{
    // The parent it names may have changed, even if a changed uid hides it
    // from the lookup below.
    if (const Incidence::Ptr updating = std::exchange(d->m_updating, Incidence::Ptr())) {
        d->syncParentName(updating.data(), true);
        d->m_instanceKeys.recount(updating.data());
    }
    const Incidence::Ptr inc = incidence(uid, recurrenceId);
    if (!inc)
        return;
    d->syncParentName(inc.data(), true);
    if (!d->m_incidenceBeingUpdated.isEmpty()) {
        const QString identifier = inc->instanceIdentifier();
        if (identifier != d->m_incidenceBeingUpdated) {
            d->m_incidencesByIdentifier.remove(d->m_incidenceBeingUpdated);
            d->m_incidencesByIdentifier.insert(identifier, inc);
        }
    } else {
        qCWarning(lcVelmora,
                "Incidence::updated() called twice without an update() call in between.");
    }
    d->m_incidenceBeingUpdated.clear();
    if (d->m_updateLastModified)
        inc->setLastModified(QDateTime::currentDateTimeUtc());
    d->indexByDate(inc);
    notifyIncidenceChanged(inc);
    setModified(true);
}

void MemoryCalendar::doSetTimeZone(const QTimeZone &timeZone)
{
    Q_UNUSED(timeZone) // timeZone() already answers the new zone
    d->rebuildDateIndex();
}

// ---- queries ----

Event::List MemoryCalendar::rawEvents(EventSortField sortField, SortDirection direction) const
{
    return sortEvents(d->castedList<Event::List>(d->m_incidences[IncidenceBase::TypeEvent]),
            sortField, direction);
}

Event::List MemoryCalendar::rawEventsForDate(const QDateTime &dt) const
{
    // A floating date-time names a date of the calendar's zone, not the process's.
    return rawEventsForDate(
            dt.date(), dt.timeSpec() == Qt::LocalTime ? QTimeZone() : dt.timeZone());
}

Event::List MemoryCalendar::rawEventsForDate(const QDate &date, const QTimeZone &timeZone,
        EventSortField sortField, SortDirection direction) const
{
    if (!date.isValid())
        return Event::List();
    const QTimeZone calendarZone = this->timeZone();
    if (timeZone.isValid() && timeZone != calendarZone)
        return sortEvents(rawEvents(date, date, timeZone, false), sortField, direction);
    return sortEvents(d->eventsForDate(date), sortField, direction);
}

Event::List MemoryCalendarPrivate::eventsInWindow(
        const QDate &start, const QDate &end, const QTimeZone &zone) const
{
    Event::List result;
    if (end < start)
        return result;
    // A few weeks in the calendar's zone: the days' answers, which later
    // queries of the same days share.
    constexpr qint64 maxUnitedDays = 62;
    if (zone == q->timeZone() && start.daysTo(end) < maxUnitedDays) {
        if (start == end)
            return eventsForDate(start);
        // Answering a day may clear the cache: the days are taken one by one.
        const quint32 generation = m_dayScan.newUnionMark();
        for (QDate date = start; date <= end; date = date.addDays(1)) {
            const DayScan::DayResult &day =
                    m_dayScan.dayResult(date, m_incidencesForDate[IncidenceBase::TypeEvent]);
            for (int i = 0; i < day.indexed; ++i)
                result.append(day.events.at(i));
            for (size_t k = 0; k < day.scannedSlots.size(); ++k) {
                const DayScan::ScannedEvent &scanned = m_dayScan.at(day.scannedSlots[k]);
                if (scanned.unionMark != generation) {
                    scanned.unionMark = generation;
                    result.append(day.events.at(day.indexed + int(k)));
                }
            }
        }
        return result;
    }
    const OccurrenceWindow window(makeDateTime(start, QTime(0, 0), zone),
            makeDateTime(end.addDays(1), QTime(0, 0), zone), zone);
    if (window.startMs >= window.endMs)
        return result; // days that the zone skips
    // A day's margin on each side for floating all-day dates.
    const qint64 fromMs = window.startMs - 2 * msecsPerDay;
    const qint64 toMs = window.endMs + 2 * msecsPerDay;
    for (const RangeIndex::Entry &stored : m_rangeIndex) {
        const RangeIndex::Entry &entry = m_rangeIndex.prepared(stored);
        const Event::Ptr &event = entry.event;
        if (entry.wallClock && !event->hasRecurrenceId()) {
            // An all-day date or a floating time lies on the same days in
            // every zone; its instants are those of the process's zone.
            QDate first, last;
            wallClockDays(*event, &first, &last);
            if (first <= end && last >= start)
                result.append(event);
            continue;
        }
        if (entry.simple && !entry.recurs && !event->hasRecurrenceId()) {
            if (entry.startMs >= toMs || std::max(entry.endMs, entry.startMs) < fromMs)
                continue;
            if (window.overlaps(*event, event->dtStart(), event->dtEnd()))
                result.append(event);
            continue;
        }
        if (entry.simple && entry.startMs >= toMs && !event->hasRecurrenceId())
            continue; // starts after the window, and a series shows nothing earlier
        if (shownInWindow(event, window))
            result.append(event);
    }
    return result;
}

Event::List MemoryCalendar::rawEvents(
        const QDate &start, const QDate &end, const QTimeZone &timeZone, bool inclusive) const
{
    const QTimeZone zone = timeZone.isValid() ? timeZone : this->timeZone();
    // A window of days: the events that have an occurrence in it.
    if (!inclusive && start.isValid() && end.isValid())
        return d->eventsInWindow(start, end, zone);
    const QDateTime rs = rangeStart(start, zone);
    const QDateTime re = rangeEnd(end, zone);
    const qint64 rsMs = rs.isValid() ? rs.toMSecsSinceEpoch() : 0;
    const qint64 reMs = re.isValid() ? re.toMSecsSinceEpoch() : 0;
    Event::List result;
    for (const RangeIndex::Entry &stored : d->m_rangeIndex) {
        const RangeIndex::Entry &entry = d->m_rangeIndex.prepared(stored);
        const Event::Ptr &event = entry.event;
        if (entry.wallClock) {
            // An all-day date or a floating time is on the same calendar days
            // in every zone; the same tests as below, on dates.
            const QDate first = event->dtStart().date();
            const QDate last = event->dtEnd().date();
            if ((end.isValid() && first > end) || (inclusive && start.isValid() && first < start)
                    || (start.isValid() && last < start) || (inclusive && end.isValid() && last > end)) {
                continue;
            }
            result.append(event);
            continue;
        }
        if (!entry.simple) {
            if (eventInRange(*event, rs, re, zone, inclusive))
                result.append(event);
            continue;
        }
        // The same tests as eventInRange() on the cached instants. For the
        // end of a recurrence, 23:59:59.999 of its last day lies before the
        // range start exactly when that day comes before the start date, and
        // after the range end exactly when it comes after the end date.
        if (re.isValid() && entry.startMs > reMs)
            continue;
        if (inclusive && rs.isValid() && entry.startMs < rsMs)
            continue;
        if (!entry.recurs) {
            if ((rs.isValid() && entry.endMs < rsMs)
                    || (inclusive && re.isValid() && entry.endMs > reMs)) {
                continue;
            }
            result.append(event);
        } else if (entry.finite) {
            if (!entry.recurrenceEnd.isValid() || (rs.isValid() && entry.recurrenceEnd < start)
                    || (inclusive && re.isValid() && entry.recurrenceEnd > end)) {
                continue;
            }
            result.append(event);
        } else if (!inclusive) {
            result.append(event);
        }
    }
    return result;
}

Todo::List MemoryCalendar::rawTodos(TodoSortField sortField, SortDirection direction) const
{
    return sortTodos(d->castedList<Todo::List>(d->m_incidences[IncidenceBase::TypeTodo]), sortField,
            direction);
}

Todo::List MemoryCalendar::rawTodosForDate(const QDate &date) const
{
    Todo::List result;
    if (!date.isValid())
        return result;
    d->m_incidencesForDate[IncidenceBase::TypeTodo].appendTo(result, date);
    const QTimeZone zone = timeZone();
    for (const Incidence::Ptr &incidence : qAsConst(d->m_incidences[IncidenceBase::TypeTodo])) {
        if (incidence->recurs() && incidence->recursOn(date, zone))
            result.append(incidence.staticCast<Todo>());
    }
    return result;
}

Todo::List MemoryCalendar::rawTodos(
        const QDate &start, const QDate &end, const QTimeZone &timeZone, bool inclusive) const
{
    Q_UNUSED(inclusive)
    const QTimeZone zone = timeZone.isValid() ? timeZone : this->timeZone();
    const QDateTime rs = rangeStart(start, zone);
    const QDateTime re = rangeEnd(end, zone);
    Todo::List result;
    for (const Incidence::Ptr &incidence : qAsConst(d->m_incidences[IncidenceBase::TypeTodo])) {
        const Todo::Ptr todo = incidence.staticCast<Todo>();
        if (!isVisible(incidence))
            continue;
        QDateTime reference;
        if (todo->hasDueDate())
            reference = todo->dtDue();
        else if (todo->hasStartDate())
            reference = todo->dtStart();
        if (!reference.isValid())
            continue;
        if (!todo->recurs()) {
            // On the calendar of the zone: an all-day or floating due date
            // is not moved by the process's zone.
            const QDate day = calendarDate(reference, todo->allDay(), zone);
            if ((!start.isValid() || day >= start) && (!end.isValid() || day <= end))
                result.append(todo);
        } else if (todo->recurrence()->duration() != -1) {
            const QDateTime last = rangeEnd(todo->recurrence()->endDate(), zone);
            if (last.isValid() && (!rs.isValid() || last >= rs))
                result.append(todo);
        } else {
            result.append(todo);
        }
    }
    return result;
}

Journal::List MemoryCalendar::rawJournals(JournalSortField sortField, SortDirection direction) const
{
    return sortJournals(d->castedList<Journal::List>(d->m_incidences[IncidenceBase::TypeJournal]),
            sortField, direction);
}

Journal::List MemoryCalendar::rawJournalsForDate(const QDate &date) const
{
    Journal::List result;
    d->m_incidencesForDate[IncidenceBase::TypeJournal].appendTo(result, date);
    return result;
}

Alarm::List MemoryCalendar::alarms(const QDateTime &from, const QDateTime &to, bool) const
{
    // The index needs a window in the right order; the debug lines that the
    // alarm helpers write for each due alarm come from the plain collection.
    if (!from.isValid() || !to.isValid() || to < from || lcVelmora().isDebugEnabled())
        return d->scannedAlarms(from, to);
    return d->m_alarmIndex.alarms(from, to);
}

} // namespace Velmora
