#include <Velmora/calendar.h>
#include "calendar_p.h"
#include "logging_p.h"
#include <Velmora/recurrence.h>
#include "sorting_p.h"
#include "systemzone_p.h"
#include "zonedtime_p.h"

#include <QSet>

#include <algorithm>

namespace Velmora {

namespace {

// A fixed address that names no real mailbox (RFC 2606 reserves .invalid).
const QString defaultOwnerEmail = QStringLiteral("unknown@nowhere.invalid");

QTimeZone validOrSystem(const QTimeZone &zone)
{
    return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

template <typename Ptr>
Incidence::List toIncidenceList(const QVector<Ptr> &list)
{
    Incidence::List result;
    result.reserve(list.size());
    for (const Ptr &item : list)
        result.append(item);
    return result;
}

} // namespace

CalendarPrivate::CalendarPrivate(const QTimeZone &zone)
    : m_owner(QStringLiteral("Unknown Name"), defaultOwnerEmail)
    , m_timeZone(zone)
    , m_defaultFilter(new CalFilter)
    , m_filter(m_defaultFilter)
{
    m_defaultFilter->setEnabled(false);
}

CalendarPrivate::~CalendarPrivate()
{
    if (m_filter != m_defaultFilter)
        delete m_filter;
    delete m_defaultFilter;
}

Calendar::CalendarObserver::~CalendarObserver() = default;

void Calendar::CalendarObserver::calendarModified(bool, Calendar *) { }

void Calendar::CalendarObserver::calendarIncidenceAdded(const Incidence::Ptr &) { }

void Calendar::CalendarObserver::calendarIncidenceChanged(const Incidence::Ptr &) { }

void Calendar::CalendarObserver::calendarIncidenceAboutToBeDeleted(const Incidence::Ptr &) { }

void Calendar::CalendarObserver::calendarIncidenceDeleted(const Incidence::Ptr &, const Calendar *)
{ }

void Calendar::CalendarObserver::calendarIncidenceAdditionCanceled(const Incidence::Ptr &) { }

Calendar::Calendar(const QTimeZone &timeZone)
    : d(new CalendarPrivate(validOrSystem(timeZone)))
{
    qRegisterMetaType<Velmora::Person>("Velmora::Person");
}

Calendar::Calendar(const QByteArray &timeZoneId)
    : d(new CalendarPrivate(QTimeZone::systemTimeZone()))
{
    qRegisterMetaType<Velmora::Person>("Velmora::Person");
    setTimeZoneId(timeZoneId);
}

Calendar::~Calendar() = default;

// --- Time zone ---------------------------------------------------------------

void Calendar::setTimeZone(const QTimeZone &timeZone)
{
    d->m_timeZone = validOrSystem(timeZone);
    doSetTimeZone(d->m_timeZone);
}

void Calendar::setTimeZoneId(const QByteArray &timeZoneId)
{
    if (timeZoneId == QByteArrayLiteral("UTC"))
        d->m_timeZone = QTimeZone::utc();
    else
        d->m_timeZone = validOrSystem(timeZoneFromId(timeZoneId));
    doSetTimeZone(d->m_timeZone);
}

QTimeZone Calendar::timeZone() const
{
    return d->m_timeZone;
}

QByteArray Calendar::timeZoneId() const
{
    return d->m_timeZone.id();
}

void Calendar::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    setTimeZone(newZone);
    for (const Event::Ptr &event : events())
        event->shiftTimes(oldZone, newZone);
    for (const Todo::Ptr &todo : todos())
        todo->shiftTimes(oldZone, newZone);
    for (const Journal::Ptr &journal : journals())
        journal->shiftTimes(oldZone, newZone);
}

void Calendar::doSetTimeZone(const QTimeZone &) { }

// --- Metadata ----------------------------------------------------------------

void Calendar::setProductId(const QString &productId)
{
    d->m_productId = productId;
}

QString Calendar::productId() const
{
    return d->m_productId;
}

void Calendar::setOwner(const Person &owner)
{
    if (owner == d->m_owner)
        return;
    d->m_owner = owner;
    setModified(true);
    Q_EMIT ownerChanged();
}

Person Calendar::owner() const
{
    return d->m_owner;
}

void Calendar::setId(const QString &id)
{
    if (d->m_id == id)
        return;
    d->m_id = id;
    Q_EMIT idChanged();
}

QString Calendar::id() const
{
    return d->m_id;
}

void Calendar::setName(const QString &name)
{
    if (d->m_name == name)
        return;
    d->m_name = name;
    Q_EMIT nameChanged();
}

QString Calendar::name() const
{
    return d->m_name;
}

void Calendar::setIcon(const QIcon &icon)
{
    // QIcon has no equality, so every call counts as a change.
    d->m_icon = icon;
    Q_EMIT iconChanged();
}

QIcon Calendar::icon() const
{
    return d->m_icon;
}

void Calendar::setAccessMode(AccessMode mode)
{
    if (d->m_accessMode == mode)
        return;
    d->m_accessMode = mode;
    Q_EMIT accessModeChanged();
}

AccessMode Calendar::accessMode() const
{
    return d->m_accessMode;
}

void Calendar::setIsLoading(bool isLoading)
{
    if (d->m_isLoading == isLoading)
        return;
    d->m_isLoading = isLoading;
    Q_EMIT isLoadingChanged();
}

bool Calendar::isLoading() const
{
    return d->m_isLoading;
}

void Calendar::setModified(bool modified)
{
    if (modified == d->m_modified && !d->m_newObserver)
        return;
    d->m_newObserver = false;
    // calendarModified ignores the observers-enabled switch on purpose: close()
    // disables the incidence notifications but must still report the reset flag.
    for (CalendarObserver *observer : qAsConst(d->m_observers))
        observer->calendarModified(modified, this);
    d->m_modified = modified;
}

bool Calendar::isModified() const
{
    return d->m_modified;
}

void Calendar::customPropertyUpdated()
{
    setModified(true);
}

// --- Observers ---------------------------------------------------------------

void Calendar::registerObserver(CalendarObserver *observer)
{
    if (!observer)
        return;
    if (!d->m_observers.contains(observer))
        d->m_observers.append(observer);
    else
        d->m_newObserver = true;
}

void Calendar::unregisterObserver(CalendarObserver *observer)
{
    if (!observer)
        return;
    d->m_observers.removeAll(observer);
}

void Calendar::setObserversEnabled(bool enabled)
{
    d->m_observersEnabled = enabled;
}

void Calendar::notifyIncidenceAdded(const Incidence::Ptr &incidence)
{
    if (!incidence || !d->m_observersEnabled)
        return;
    for (CalendarObserver *observer : qAsConst(d->m_observers))
        observer->calendarIncidenceAdded(incidence);

    for (const auto role : {IncidenceBase::RoleStartTimeZone, IncidenceBase::RoleEndTimeZone}) {
        const QDateTime dt = incidence->dateTime(role);
        if (!dt.isValid() || dt.timeSpec() == Qt::UTC)
            continue;
        // A load adds thousands of local values: zoneOf() asks for the
        // system zone once per load, where timeZone() asks every time.
        const QTimeZone zone = zoneOf(dt);
        if (!isUtcZone(zone) && !d->m_timeZones.contains(zone))
            d->m_timeZones.append(zone);
    }
}

void Calendar::notifyIncidenceChanged(const Incidence::Ptr &incidence)
{
    if (!incidence || !d->m_observersEnabled)
        return;
    for (CalendarObserver *observer : qAsConst(d->m_observers))
        observer->calendarIncidenceChanged(incidence);
}

void Calendar::notifyIncidenceAboutToBeDeleted(const Incidence::Ptr &incidence)
{
    if (!incidence || !d->m_observersEnabled)
        return;
    for (CalendarObserver *observer : qAsConst(d->m_observers))
        observer->calendarIncidenceAboutToBeDeleted(incidence);
}

void Calendar::notifyIncidenceDeleted(const Incidence::Ptr &incidence)
{
    if (!incidence || !d->m_observersEnabled)
        return;
    for (CalendarObserver *observer : qAsConst(d->m_observers))
        observer->calendarIncidenceDeleted(incidence, this);
}

void Calendar::notifyIncidenceAdditionCanceled(const Incidence::Ptr &incidence)
{
    if (!incidence || !d->m_observersEnabled)
        return;
    for (CalendarObserver *observer : qAsConst(d->m_observers))
        observer->calendarIncidenceAdditionCanceled(incidence);
}

// --- Filter and flags ----------------------------------------------------------

void Calendar::setFilter(CalFilter *filter)
{
    d->m_filter = filter ? filter : d->m_defaultFilter;
    Q_EMIT filterChanged();
}

CalFilter *Calendar::filter() const
{
    return d->m_filter;
}

void Calendar::setDeletionTracking(bool enable)
{
    d->m_deletionTracking = enable;
}

bool Calendar::deletionTracking() const
{
    return d->m_deletionTracking;
}

void Calendar::startBatchAdding()
{
    d->m_batchAddingInProgress = true;
}

void Calendar::endBatchAdding()
{
    d->m_batchAddingInProgress = false;
}

bool Calendar::batchAdding() const
{
    return d->m_batchAddingInProgress;
}

bool Calendar::save()
{
    return true;
}

bool Calendar::reload()
{
    return true;
}

bool Calendar::isSaving() const
{
    return false;
}

bool Calendar::beginChange(const Incidence::Ptr &)
{
    return true;
}

bool Calendar::endChange(const Incidence::Ptr &)
{
    return true;
}

void Calendar::virtual_hook(int, void *) { }

// --- Add, delete, lookups ------------------------------------------------------

bool Calendar::addIncidence(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return false;
    switch (incidence->type()) {
    case IncidenceBase::TypeEvent:
        return addEvent(incidence.staticCast<Event>());
    case IncidenceBase::TypeTodo:
        return addTodo(incidence.staticCast<Todo>());
    case IncidenceBase::TypeJournal:
        return addJournal(incidence.staticCast<Journal>());
    default:
        return false;
    }
}

bool Calendar::deleteIncidence(const Incidence::Ptr &incidence)
{
    if (!incidence || !beginChange(incidence))
        return false;
    bool known = true;
    switch (incidence->type()) {
    case IncidenceBase::TypeEvent:
        deleteEvent(incidence.staticCast<Event>());
        break;
    case IncidenceBase::TypeTodo:
        deleteTodo(incidence.staticCast<Todo>());
        break;
    case IncidenceBase::TypeJournal:
        deleteJournal(incidence.staticCast<Journal>());
        break;
    default:
        known = false;
        break;
    }
    endChange(incidence);
    return known;
}

Incidence::Ptr Calendar::incidence(const QString &uid, const QDateTime &recurrenceId) const
{
    if (Incidence::Ptr found = event(uid, recurrenceId))
        return found;
    if (Incidence::Ptr found = todo(uid, recurrenceId))
        return found;
    return journal(uid, recurrenceId);
}

Incidence::Ptr Calendar::deleted(const QString &uid, const QDateTime &recurrenceId) const
{
    if (Incidence::Ptr found = deletedEvent(uid, recurrenceId))
        return found;
    if (Incidence::Ptr found = deletedTodo(uid, recurrenceId))
        return found;
    return deletedJournal(uid, recurrenceId);
}

Incidence::List Calendar::incidencesFromSchedulingID(const QString &sid) const
{
    Incidence::List result;
    const Incidence::List all = rawIncidences();
    for (const Incidence::Ptr &incidence : all) {
        if (incidence->schedulingID() == sid)
            result.append(incidence);
    }
    return result;
}

Incidence::Ptr Calendar::incidenceFromSchedulingID(const QString &sid) const
{
    const Incidence::List all = rawIncidences();
    for (const Incidence::Ptr &incidence : all) {
        if (incidence->schedulingID() == sid)
            return incidence;
    }
    return Incidence::Ptr();
}

Incidence::List Calendar::instances(const Incidence::Ptr &incidence) const
{
    if (!incidence)
        return Incidence::List();
    switch (incidence->type()) {
    case IncidenceBase::TypeEvent:
        return toIncidenceList(eventInstances(incidence));
    case IncidenceBase::TypeTodo:
        return toIncidenceList(todoInstances(incidence));
    case IncidenceBase::TypeJournal:
        return toIncidenceList(journalInstances(incidence));
    default:
        return Incidence::List();
    }
}

QStringList Calendar::categories() const
{
    QStringList result;
    QSet<QString> seen;
    const Incidence::List all = rawIncidences();
    for (const Incidence::Ptr &incidence : all) {
        const QStringList categories = incidence->categories();
        for (const QString &category : categories) {
            if (!seen.contains(category)) {
                seen.insert(category);
                result.append(category);
            }
        }
    }
    return result;
}

Incidence::List Calendar::duplicates(const Incidence::Ptr &incidence)
{
    Incidence::List result;
    if (!incidence)
        return result;
    const QDateTime start = incidence->dtStart();
    for (auto it = d->m_notebookIncidences.cbegin(); it != d->m_notebookIncidences.cend(); ++it) {
        const Incidence::Ptr &candidate = it.value();
        const QDateTime candidateStart = candidate->dtStart();
        const bool sameStart = (!start.isValid() && !candidateStart.isValid())
                || (start.isValid() && candidateStart.isValid() && start == candidateStart);
        if (sameStart && candidate->summary() == incidence->summary())
            result.append(candidate);
    }
    return result;
}

Incidence::Ptr Calendar::createException(
        const Incidence::Ptr &incidence, const QDateTime &recurrenceId, bool thisAndFuture)
{
    if (!incidence || !incidence->recurs() || !recurrenceId.isValid())
        return Incidence::Ptr();

    Incidence::Ptr exception(incidence->clone());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    exception->setCreated(now);
    exception->setLastModified(now);
    exception->setRevision(0);

    exception->clearRecurrence();
    exception->setRecurrenceId(recurrenceId);
    exception->setThisAndFuture(thisAndFuture);
    exception->setDtStart(recurrenceId);

    // The occurrence keeps the length of the series' first occurrence: in days
    // for all-day items (so that it survives a daylight-saving change), else
    // in seconds.
    const QDateTime end = incidence->dateTime(IncidenceBase::RoleEnd);
    if (end.isValid()) {
        const QDateTime start = incidence->dtStart();
        const QDateTime shifted = incidence->allDay()
                ? end.addDays(start.date().daysTo(recurrenceId.date()))
                : end.addSecs(start.secsTo(recurrenceId));
        exception->setDateTime(shifted, IncidenceBase::RoleEnd);
    }
    return exception;
}

Alarm::List Calendar::alarmsTo(const QDateTime &to) const
{
    return alarms(QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0), Qt::LocalTime), to, false);
}

void Calendar::incidenceUpdated(const QString &uid, const QDateTime &recurrenceId)
{
    const Incidence::Ptr changed = incidence(uid, recurrenceId);
    if (!changed)
        return;
    changed->setLastModified(QDateTime::currentDateTimeUtc());
    notifyIncidenceChanged(changed);
    setModified(true);
}

// --- Sorting and merging -------------------------------------------------------

Incidence::List Calendar::mergeIncidenceList(
        const Event::List &events, const Todo::List &todos, const Journal::List &journals)
{
    Incidence::List result;
    result.reserve(events.size() + todos.size() + journals.size());
    for (const Event::Ptr &event : events)
        result.append(event);
    for (const Todo::Ptr &todo : todos)
        result.append(todo);
    for (const Journal::Ptr &journal : journals)
        result.append(journal);
    return result;
}

Event::List Calendar::sortEvents(
        Event::List &&eventList, EventSortField sortField, SortDirection sortDirection)
{
    sortEventList(eventList, sortField, sortDirection);
    return std::move(eventList);
}

Event::List Calendar::sortEvents(
        const Event::List &eventList, EventSortField sortField, SortDirection sortDirection)
{
    return sortEvents(Event::List(eventList), sortField, sortDirection);
}

Todo::List Calendar::sortTodos(
        Todo::List &&todoList, TodoSortField sortField, SortDirection sortDirection)
{
    sortTodoList(todoList, sortField, sortDirection);
    return std::move(todoList);
}

Todo::List Calendar::sortTodos(
        const Todo::List &todoList, TodoSortField sortField, SortDirection sortDirection)
{
    return sortTodos(Todo::List(todoList), sortField, sortDirection);
}

Journal::List Calendar::sortJournals(
        Journal::List &&journalList, JournalSortField sortField, SortDirection sortDirection)
{
    sortJournalList(journalList, sortField, sortDirection);
    return std::move(journalList);
}

Journal::List Calendar::sortJournals(
        const Journal::List &journalList, JournalSortField sortField, SortDirection sortDirection)
{
    return sortJournals(Journal::List(journalList), sortField, sortDirection);
}

// --- Filtered queries ----------------------------------------------------------

Event::List Calendar::events(EventSortField sortField, SortDirection sortDirection) const
{
    Event::List list = rawEvents(sortField, sortDirection);
    d->m_filter->apply(&list);
    return list;
}

Event::List Calendar::events(const QDate &date, const QTimeZone &timeZone, EventSortField sortField,
        SortDirection sortDirection) const
{
    Event::List list = rawEventsForDate(date, timeZone, sortField, sortDirection);
    d->m_filter->apply(&list);
    return list;
}

Event::List Calendar::events(const QDateTime &dt) const
{
    Event::List list = rawEventsForDate(dt.date(), dt.timeZone());
    d->m_filter->apply(&list);
    return list;
}

Event::List Calendar::events(
        const QDate &start, const QDate &end, const QTimeZone &timeZone, bool inclusive) const
{
    Event::List list = rawEvents(start, end, timeZone, inclusive);
    d->m_filter->apply(&list);
    return list;
}

Todo::List Calendar::todos(TodoSortField sortField, SortDirection sortDirection) const
{
    Todo::List list = rawTodos(sortField, sortDirection);
    d->m_filter->apply(&list);
    return list;
}

Todo::List Calendar::todos(const QDate &date) const
{
    Todo::List list = rawTodosForDate(date);
    d->m_filter->apply(&list);
    return list;
}

Todo::List Calendar::todos(
        const QDate &start, const QDate &end, const QTimeZone &timeZone, bool inclusive) const
{
    Todo::List list = rawTodos(start, end, timeZone, inclusive);
    d->m_filter->apply(&list);
    return list;
}

Journal::List Calendar::journals(JournalSortField sortField, SortDirection sortDirection) const
{
    Journal::List list = rawJournals(sortField, sortDirection);
    d->m_filter->apply(&list);
    return list;
}

Journal::List Calendar::journals(const QDate &date) const
{
    Journal::List list = rawJournalsForDate(date);
    d->m_filter->apply(&list);
    return list;
}

Incidence::List Calendar::incidences() const
{
    return mergeIncidenceList(events(), todos(), journals());
}

Incidence::List Calendar::incidences(const QDate &date) const
{
    Event::List eventList = rawEventsForDate(date, QTimeZone());
    d->m_filter->apply(&eventList);
    return mergeIncidenceList(eventList, todos(date), journals(date));
}

Incidence::List Calendar::rawIncidences() const
{
    return mergeIncidenceList(rawEvents(), rawTodos(), rawJournals());
}

// --- Relations -------------------------------------------------------------------

void OrphanTable::insert(const QString &parentUid, const Incidence::Ptr &child)
{
    const quint64 number = m_nextNumber++;
    m_byParent[parentUid].emplace(number, child);
    m_byChild.insert(child.data(), qMakePair(parentUid, number));
}

Incidence::List OrphanTable::take(const QString &parentUid)
{
    Incidence::List children;
    const auto it = m_byParent.find(parentUid);
    if (it == m_byParent.end())
        return children;
    const std::map<quint64, Incidence::Ptr> waiting = std::move(it.value());
    m_byParent.erase(it);
    children.reserve(int(waiting.size()));
    for (auto entry = waiting.crbegin(); entry != waiting.crend(); ++entry) {
        m_byChild.remove(entry->second.data(), qMakePair(parentUid, entry->first));
        children.append(entry->second);
    }
    return children;
}

void OrphanTable::remove(const Incidence *child)
{
    const auto entries = m_byChild.values(child);
    for (const auto &entry : entries) {
        const auto it = m_byParent.find(entry.first);
        if (it == m_byParent.end())
            continue;
        it->erase(entry.second);
        if (it->empty())
            m_byParent.erase(it);
    }
    m_byChild.remove(child);
}

void ChildList::append(const Incidence::Ptr &child)
{
    if (m_numbers.contains(child.data()))
        return;
    const quint64 number = m_nextNumber++;
    m_children.emplace(number, child);
    m_numbers.insert(child.data(), number);
    m_listBuilt = false;
}

void ChildList::remove(const Incidence *child)
{
    const auto it = m_numbers.find(child);
    if (it == m_numbers.end())
        return;
    m_children.erase(it.value());
    m_numbers.erase(it);
    m_listBuilt = false;
}

Incidence::List ChildList::list() const
{
    if (!m_listBuilt) {
        m_list.clear();
        m_list.reserve(int(m_children.size()));
        for (const auto &child : m_children)
            m_list.append(child.second);
        m_listBuilt = true;
    }
    return m_list;
}

void Calendar::setupRelations(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return;
    const QString uid = incidence->uid();

    // Children that arrived before this parent stop waiting.
    const Incidence::List orphans = d->m_orphans.take(uid);
    if (!orphans.isEmpty()) {
        ChildList &children = d->m_incidenceRelations[uid];
        for (const Incidence::Ptr &orphan : orphans) {
            // A parent that was deleted keeps its list of children, so a child
            // that waited for its return may be in it already (and stays once).
            children.append(orphan);
            d->m_orphanUids.remove(orphan->uid());
        }
    }

    const QString parentUid = incidence->relatedTo();
    if (parentUid.isEmpty())
        return;
    const Incidence::Ptr parent = this->incidence(parentUid);
    // The walk up the parent's chain can only meet this uid if some stored
    // incidence names it as its parent.
    const bool loopPossible = !d->m_parentNamesCounted || d->m_parentNameCounts.value(uid) > 0;
    if (!parent) {
        d->m_orphans.insert(parentUid, incidence);
        d->m_orphanUids.insert(uid, incidence);
    } else if (loopPossible && isAncestorOf(incidence, parent)) {
        incidence->setRelatedTo(QString());
        qCWarning(lcVelmora, "hierarchy loop between %s and %s", qPrintable(logExcerpt(uid)),
                qPrintable(logExcerpt(parentUid)));
    } else {
        d->m_incidenceRelations[parentUid].append(incidence);
    }
}

void Calendar::removeRelations(const Incidence::Ptr &incidence)
{
    if (!incidence) {
        qCDebug(lcVelmora, "Warning: incidence is 0");
        return;
    }
    const QString uid = incidence->uid();

    // The children wait for the parent again; its own list stays in place.
    const Incidence::List children = relations(uid);
    for (const Incidence::Ptr &child : children) {
        if (!d->m_orphanUids.contains(child->uid())) {
            d->m_orphans.insert(uid, child);
            d->m_orphanUids.insert(child->uid(), child);
            child->setRelatedTo(uid);
        }
    }

    const QString parentUid = incidence->relatedTo();
    if (!parentUid.isEmpty()) {
        auto it = d->m_incidenceRelations.find(parentUid);
        if (it != d->m_incidenceRelations.end())
            it->remove(incidence.data());
    }

    // The incidence stops waiting wherever it waits; the other children
    // waiting there keep their order.
    d->m_orphanUids.remove(uid);
    d->m_orphans.remove(incidence.data());
}

Incidence::List Calendar::relations(const QString &uid) const
{
    const auto it = d->m_incidenceRelations.constFind(uid);
    return it == d->m_incidenceRelations.cend() ? Incidence::List() : it->list();
}

bool Calendar::isAncestorOf(const Incidence::Ptr &ancestor, const Incidence::Ptr &incidence) const
{
    if (!ancestor || !incidence)
        return false;
    // Walk up by uid. Parent links come from outside data and may cycle
    // without passing the ancestor, so remember where the walk has been.
    QSet<QString> visited;
    Incidence::Ptr current = incidence;
    while (current) {
        const QString parentUid = current->relatedTo();
        if (parentUid.isEmpty())
            return false;
        if (parentUid == ancestor->uid())
            return true;
        if (visited.contains(parentUid))
            return false;
        visited.insert(parentUid);
        current = this->incidence(parentUid);
    }
    return false;
}

// --- Notebooks -------------------------------------------------------------------

bool Calendar::addNotebook(const QString &notebook, bool isVisible)
{
    if (d->m_notebooks.contains(notebook))
        return false;
    d->m_notebooks.insert(notebook, isVisible);
    return true;
}

bool Calendar::updateNotebook(const QString &notebook, bool isVisible)
{
    if (!d->m_notebooks.contains(notebook))
        return false;
    d->m_notebooks.insert(notebook, isVisible);
    const QList<Incidence::Ptr> members = d->m_notebookIncidences.values(notebook);
    for (const Incidence::Ptr &incidence : members) {
        auto it = d->m_incidenceVisibility.find(incidence);
        if (it != d->m_incidenceVisibility.end())
            *it = isVisible;
    }
    return true;
}

bool Calendar::deleteNotebook(const QString &notebook)
{
    return d->m_notebooks.remove(notebook) > 0;
}

bool Calendar::setDefaultNotebook(const QString &notebook)
{
    if (!d->m_notebooks.contains(notebook))
        return false;
    d->m_defaultNotebook = notebook;
    return true;
}

QString Calendar::defaultNotebook() const
{
    return d->m_defaultNotebook;
}

bool Calendar::hasValidNotebook(const QString &notebook) const
{
    return d->m_notebooks.contains(notebook);
}

bool Calendar::isVisible(const QString &notebook) const
{
    return d->m_notebooks.value(notebook, true);
}

bool Calendar::isVisible(const Incidence::Ptr &incidence) const
{
    if (!incidence)
        return false;
    const auto cached = d->m_incidenceVisibility.constFind(incidence);
    if (cached != d->m_incidenceVisibility.constEnd())
        return *cached;
    const bool visible = d->m_notebooks.value(notebook(incidence), true);
    d->m_incidenceVisibility.insert(incidence, visible);
    return visible;
}

void Calendar::clearNotebookAssociations()
{
    d->m_notebookIncidences.clear();
    d->m_uidToNotebook.clear();
    d->m_incidenceVisibility.clear();
}

bool Calendar::setNotebook(const Incidence::Ptr &incidence, const QString &notebook)
{
    if (!incidence)
        return false;
    const QString uid = incidence->uid();
    if (!notebook.isEmpty() && !this->incidence(uid, incidence->recurrenceId())) {
        qCWarning(lcVelmora, "cannot set notebook until incidence has been added");
        return false;
    }

    const auto current = d->m_uidToNotebook.constFind(uid);
    const bool changed = current == d->m_uidToNotebook.constEnd() || *current != notebook;
    if (current != d->m_uidToNotebook.constEnd()) {
        const QString old = *current;
        if (!old.isEmpty() && old != notebook) {
            if (incidence->hasRecurrenceId()) {
                qCWarning(lcVelmora, "cannot set notebook for child incidences");
                return false;
            }
            const Incidence::List exceptions = instances(incidence);
            for (const Incidence::Ptr &exception : exceptions) {
                d->m_notebookIncidences.remove(old, exception);
                d->m_notebookIncidences.insert(notebook, exception);
            }
            notifyIncidenceChanged(incidence);
            d->m_notebookIncidences.remove(old, incidence);
        }
    }
    if (notebook.isEmpty())
        return true;

    d->m_uidToNotebook.insert(uid, notebook);
    d->m_notebookIncidences.insert(notebook, incidence);
    qCDebug(lcVelmora).noquote() << "setting notebook" << logExcerpt(notebook) << "for"
                                 << logExcerpt(uid);
    notifyIncidenceChanged(incidence);
    // The other instances of the series change only when its notebook does:
    // a reader sets the same notebook on each of them in turn, and listing
    // the whole series every time made that quadratic.
    if (changed && d->m_observersEnabled && !d->m_observers.isEmpty()) {
        const Incidence::List exceptions = instances(incidence);
        for (const Incidence::Ptr &exception : exceptions)
            notifyIncidenceChanged(exception);
    }
    return true;
}

QString Calendar::notebook(const Incidence::Ptr &incidence) const
{
    return incidence ? d->m_uidToNotebook.value(incidence->uid()) : QString();
}

QString Calendar::notebook(const QString &uid) const
{
    return d->m_uidToNotebook.value(uid);
}

QStringList Calendar::notebooks() const
{
    QStringList result;
    for (auto it = d->m_notebookIncidences.cbegin(); it != d->m_notebookIncidences.cend(); ++it) {
        if (!result.contains(it.key()))
            result.append(it.key());
    }
    return result;
}

Incidence::List Calendar::incidences(const QString &notebook) const
{
    if (notebook.isEmpty())
        return toIncidenceList(d->m_notebookIncidences.values().toVector());
    return toIncidenceList(d->m_notebookIncidences.values(notebook).toVector());
}

} // namespace Velmora

// The alarm collection helpers of Calendar: which alarms of one incidence
// fall due in a window. A concrete calendar's alarms() calls them once per
// incidence.

namespace Velmora {

namespace {

// The number of earlier occurrences that the backward walk of
// appendRecurringAlarms() visits at most. After the first step the walk judges
// an occurrence by its distance to the next later occurrence, and its stop test
// fires only once an occurrence's repetitions end before that next occurrence:
// for a series whose occurrences come closer together than the alarm's
// repetitions reach (a minutely event snoozed by the day), it would otherwise
// run back to the series' first occurrence, one previous-occurrence lookup per
// step. The distances between neighbouring occurrences repeat with the rule's
// pattern (a single value for a plain rule, seven days for a weekly BYDAY
// rule, four years of month lengths for a monthly one), so every distance the
// walk can accept shows up within the first few dozen steps; a thousand
// steps keep every answer for such rules.
constexpr int maxAlarmLookBack = 1000;

} // namespace

void appendDueAlarm(Alarm::List &alarms, const Alarm::Ptr &alarm, const Incidence::Ptr &incidence,
        const QDateTime &when)
{
    qCDebug(lcVelmora) << logExcerpt(incidence->summary()) << "':" << when.toString();
    alarms.append(alarm);
}

void Calendar::appendAlarms(Alarm::List &alarms, const Incidence::Ptr &incidence,
        const QDateTime &from, const QDateTime &to) const
{
    if (!incidence)
        return;
    const QDateTime preTime = from.addSecs(-1);
    const Alarm::List list = incidence->alarms();
    for (const Alarm::Ptr &alarm : list) {
        if (!alarm->enabled())
            continue;
        // The first trigger or repetition at or after from.
        const QDateTime t = alarm->nextRepetition(preTime);
        if (t.isValid() && t <= to)
            appendDueAlarm(alarms, alarm, incidence, t);
    }
}

QDateTime dueRecurringAlarm(const Alarm &alarm, const Incidence &incidence, const QDateTime &from,
        const QDateTime &to, const Duration &period)
{
    if (alarm.hasTime()) {
        const QDateTime t = alarm.nextRepetition(from.addSecs(-1));
        return t.isValid() && t <= to ? t : QDateTime();
    }

    const Recurrence *recurrence = incidence.recurrence();
    Duration offset;
    Duration shift; // zero except for end-offset alarms
    QDateTime base = incidence.dtStart();
    if (alarm.hasStartOffset()) {
        offset = alarm.startOffset();
    } else if (alarm.hasEndOffset()) {
        offset = alarm.endOffset();
        base = incidence.dateTime(IncidenceBase::RoleAlarmEndOffset);
        shift = Duration(incidence.dtStart(), base);
    }

    // The first alarm of the first occurrence.
    QDateTime alarmStart = offset.end(base);
    if (alarmStart > to)
        return QDateTime();
    QDateTime baseStart = incidence.dtStart();
    if (alarmStart < from) {
        // The occurrence start whose alarm would fire exactly at from.
        alarmStart = from;
        baseStart = (-offset).end((-shift).end(from));
    }

    const QDateTime t = recurrence->getNextDateTime(baseStart.addSecs(-1));
    if (t.isValid()) {
        const QDateTime alarmTime = shift.end(offset.end(t));
        if (alarmTime <= to)
            return alarmTime;
    }

    // No later occurrence fires in the window; a repetition of the alarm
    // of an earlier occurrence still may.
    if (alarm.repeatCount() == 0)
        return QDateTime();
    const Duration snoozeTime = alarm.snoozeTime();
    const int snooze = snoozeTime.value();
    QDateTime walkBase = baseStart;
    for (int step = 0; step < maxAlarmLookBack; ++step) {
        const QDateTime dt = recurrence->getPreviousDateTime(walkBase);
        if (!dt.isValid())
            break;
        // This occurrence's last repetition ends before the base point;
        // earlier occurrences end earlier still.
        if (alarm.duration().end(dt) < walkBase)
            break;
        bool found = false;
        if (snoozeTime.isDaily()) {
            const Duration gap(dt, walkBase);
            const int toFrom = gap.asDays();
            if (!(snoozeTime.end(from) > to)) {
                found = true;
            } else if (snooze != 0) {
                // A zero interval puts every repetition on the trigger
                // itself, which the window (from > to here) cannot hold.
                found = (gap.isDaily() && toFrom % snooze == 0)
                        || (toFrom / snooze + 1) * snooze <= toFrom + period.asDays();
            }
        } else {
            const qint64 toFrom = dt.secsTo(walkBase);
            if (period.asSeconds() >= snooze) {
                found = true;
            } else if (snooze != 0) {
                found = toFrom % snooze == 0
                        || (toFrom / snooze + 1) * snooze <= toFrom + period.asSeconds();
            }
        }
        if (found)
            return dt;
        walkBase = dt;
    }
    return QDateTime();
}

void Calendar::appendRecurringAlarms(Alarm::List &alarms, const Incidence::Ptr &incidence,
        const QDateTime &from, const QDateTime &to) const
{
    if (!incidence)
        return;
    const Duration period(from, to);
    const Alarm::List list = incidence->alarms();
    for (const Alarm::Ptr &alarm : list) {
        if (!alarm->enabled())
            continue;
        const QDateTime when = dueRecurringAlarm(*alarm, *incidence, from, to, period);
        if (when.isValid())
            appendDueAlarm(alarms, alarm, incidence, when);
    }
}

} // namespace Velmora
