/*
 * Exercises the generic operations of Calendar through an in-memory subclass, so that results
 * depend on Calendar and a few plain lists rather than on a storage backend. Incidences enter
 * through addIncidence(), which lands in store(), and leave through deleteIncidence(), which lands
 * in remove(); both call back into Calendar for notifications, relations and the modified flag. A
 * recording observer turns those callbacks into strings, and the tests compare the strings to pin
 * both which calls are made and their order. Since close() runs in the calendar's destructor and
 * can notify, an observer that is still registered has to be declared before the calendar.
 */
#include <Velmora/calendar.h>
#include "calendar_p.h"
#include <Velmora/event.h>
#include <Velmora/journal.h>
#include <Velmora/recurrence.h>
#include "listsupport.h"
#include "testsupport.h"
#include <Velmora/todo.h>

#include <QLoggingCategory>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

// Lets QTimeZone be a column type in the data-driven time zone test. The declaration has to be at
// global scope and come before the first use with addColumn() or QFETCH.
Q_DECLARE_METATYPE(QTimeZone)

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// A minimal concrete calendar over plain lists. It follows the protocol of a
// real storage calendar (notify, observe the incidence, set up relations, mark
// modified) so that the generic operations of Calendar can be tested alone.
class TestCalendar : public Calendar
{
public:
    // The fixed default zone keeps results independent of the machine's own zone, which then
    // matters only in the tests that pass an invalid or unknown one.
    explicit TestCalendar(const QTimeZone &zone = berlin())
        : Calendar(zone)
    { }
    explicit TestCalendar(const QByteArray &zoneId)
        : Calendar(zoneId)
    { }
    // Closing here, while the lists still exist, is necessary because a virtual call from the base
    // destructor could no longer reach this override.
    ~TestCalendar() override { close(); }

    void close() override
    {
        // Tests usually hold their own pointers to the incidences, so these can outlive the
        // calendar and must stop reporting to it. This has to happen before the lists are cleared,
        // because rawIncidences() is built from them.
        for (const Incidence::Ptr &incidence : rawIncidences())
            incidence->unRegisterObserver(this);
        m_events.clear();
        m_todos.clear();
        m_journals.clear();
        clearNotebookAssociations();
        setModified(false);
    }

    // The three add methods differ only in the list they pass on, so events, to-dos and journals
    // go through the same steps in store(). The same holds for the delete methods and remove().
    bool addEvent(const Event::Ptr &event) override { return store(m_events, event); }
    bool addTodo(const Todo::Ptr &todo) override { return store(m_todos, todo); }
    bool addJournal(const Journal::Ptr &journal) override { return store(m_journals, journal); }
    bool deleteEvent(const Event::Ptr &event) override
    {
        return remove(m_events, m_deletedEvents, event);
    }
    bool deleteTodo(const Todo::Ptr &todo) override
    {
        return remove(m_todos, m_deletedTodos, todo);
    }
    bool deleteJournal(const Journal::Ptr &journal) override
    {
        return remove(m_journals, m_deletedJournals, journal);
    }
    // Sends the exceptions through deleteIncidence(), so they get the same beginChange() and
    // endChange() bracket and the same notifications as a direct deletion. The answer is true even
    // if there were no exceptions or a deletion was refused.
    bool deleteIncidenceInstances(const Incidence::Ptr &incidence) override
    {
        for (const Incidence::Ptr &exception : instances(incidence))
            deleteIncidence(exception);
        return true;
    }
    bool deleteEventInstances(const Event::Ptr &event) override
    {
        return deleteIncidenceInstances(event);
    }
    bool deleteTodoInstances(const Todo::Ptr &todo) override
    {
        return deleteIncidenceInstances(todo);
    }
    bool deleteJournalInstances(const Journal::Ptr &journal) override
    {
        return deleteIncidenceInstances(journal);
    }

    // The member is const here, so the sort works on a copy and m_events stays in the order of
    // insertion. find() depends on that order when several incidences share a uid.
    Event::List rawEvents(EventSortField field, SortDirection direction) const override
    {
        return sortEvents(m_events, field, direction);
    }
    // Only the date part of dt counts, taken in dt's own zone. A query for 07:00 therefore also
    // finds an event that starts at 18:00 on that day.
    Event::List rawEventsForDate(const QDateTime &dt) const override
    {
        return onDate(m_events, dt.date());
    }
    // Looks at the start date alone, with both ends of the range included and the date read in the
    // event's own zone. An event that begins before the range and runs into it is left out, and
    // recurrences are not expanded. The zone and the flag have no effect.
    Event::List rawEvents(
            const QDate &start, const QDate &end, const QTimeZone &, bool) const override
    {
        Event::List result;
        for (const Event::Ptr &event : m_events) {
            const QDate date = event->dtStart().date();
            if (date >= start && date <= end)
                result << event;
        }
        return result;
    }
    Event::List rawEventsForDate(const QDate &date, const QTimeZone &, EventSortField field,
            SortDirection direction) const override
    {
        return sortEvents(onDate(m_events, date), field, direction);
    }
    // An invalid recurrenceId asks for the series or single event itself, a valid one for that
    // exception; find() makes the distinction.
    Event::Ptr event(const QString &uid, const QDateTime &recurrenceId) const override
    {
        return find(m_events, uid, recurrenceId);
    }
    // Searches the list that remove() fills, which happens only while deletionTracking() is on.
    Event::Ptr deletedEvent(const QString &uid, const QDateTime &recurrenceId) const override
    {
        return find(m_deletedEvents, uid, recurrenceId);
    }
    Event::List deletedEvents(EventSortField field, SortDirection direction) const override
    {
        return sortEvents(m_deletedEvents, field, direction);
    }
    Event::List eventInstances(const Incidence::Ptr &incidence, EventSortField field,
            SortDirection direction) const override
    {
        return sortEvents(exceptionsOf(m_events, incidence), field, direction);
    }

    Todo::List rawTodos(TodoSortField field, SortDirection direction) const override
    {
        return sortTodos(m_todos, field, direction);
    }
    Todo::List rawTodosForDate(const QDate &date) const override { return onDate(m_todos, date); }
    // Ignores the range and returns all to-dos. A range query that comes back empty in a test
    // therefore shows the filter at work, not the dates.
    Todo::List rawTodos(const QDate &, const QDate &, const QTimeZone &, bool) const override
    {
        return m_todos;
    }
    Todo::Ptr todo(const QString &uid, const QDateTime &recurrenceId) const override
    {
        return find(m_todos, uid, recurrenceId);
    }
    Todo::Ptr deletedTodo(const QString &uid, const QDateTime &recurrenceId) const override
    {
        return find(m_deletedTodos, uid, recurrenceId);
    }
    Todo::List deletedTodos(TodoSortField field, SortDirection direction) const override
    {
        return sortTodos(m_deletedTodos, field, direction);
    }
    Todo::List todoInstances(const Incidence::Ptr &incidence, TodoSortField field,
            SortDirection direction) const override
    {
        return sortTodos(exceptionsOf(m_todos, incidence), field, direction);
    }

    Journal::List rawJournals(JournalSortField field, SortDirection direction) const override
    {
        return sortJournals(m_journals, field, direction);
    }
    Journal::List rawJournalsForDate(const QDate &date) const override
    {
        return onDate(m_journals, date);
    }
    Journal::Ptr journal(const QString &uid, const QDateTime &recurrenceId) const override
    {
        return find(m_journals, uid, recurrenceId);
    }
    Journal::Ptr deletedJournal(const QString &uid, const QDateTime &recurrenceId) const override
    {
        return find(m_deletedJournals, uid, recurrenceId);
    }
    Journal::List deletedJournals(JournalSortField field, SortDirection direction) const override
    {
        return sortJournals(m_deletedJournals, field, direction);
    }
    Journal::List journalInstances(const Incidence::Ptr &incidence, JournalSortField field,
            SortDirection direction) const override
    {
        return sortJournals(exceptionsOf(m_journals, incidence), field, direction);
    }

    // Records the requested window instead of computing alarms, so that a test can see what
    // alarmsTo() passes on. The method is const, which is why m_alarmWindows is mutable.
    Alarm::List alarms(const QDateTime &from, const QDateTime &to, bool) const override
    {
        m_alarmWindows << qMakePair(from, to);
        return Alarm::List();
    }

    void incidenceUpdate(const QString &, const QDateTime &) override { }

    // Setting m_refuseChanges makes deleteIncidence() stop before it reaches the lists.
    bool beginChange(const Incidence::Ptr &) override { return !m_refuseChanges; }
    // Counts the completed changes, so a test can tell whether a bracket was closed after a
    // refusal or after a deletion that found nothing.
    bool endChange(const Incidence::Ptr &) override
    {
        ++m_endChanges;
        return true;
    }

    bool m_refuseChanges = false;
    int m_endChanges = 0;

    // Holds the zones passed to doSetTimeZone(), in order. The zone given to the constructor is
    // not among them, since the base constructor cannot reach this class's override.
    QVector<QTimeZone> m_zonesSet;
    mutable QVector<QPair<QDateTime, QDateTime>> m_alarmWindows;

protected:
    void doSetTimeZone(const QTimeZone &zone) override { m_zonesSet << zone; }

private:
    // The steps depend on their order. The incidence is in the list and observed before
    // setupRelations() runs, because that call may clear a parent link that would form a loop, and
    // the resulting change is reported only for an incidence that is held. setModified() comes
    // last, so observers hear "added" before "modified true".
    template <typename T>
    bool store(QVector<QSharedPointer<T>> &list, const QSharedPointer<T> &incidence)
    {
        // Compares pointers, not uids: two objects with the same uid are both stored. Adding the
        // same object again leaves the list as it is, but the notification and the remaining steps
        // still run and the answer is still true.
        if (!list.contains(incidence))
            list << incidence;
        notifyIncidenceAdded(incidence);
        incidence->registerObserver(this);
        setupRelations(incidence);
        setModified(true);
        return true;
    }

    // Observers hear "aboutToBeDeleted" while the incidence is still in the list, and "deleted"
    // once it is gone. Both notifications go out even if the incidence was not held; only the
    // modified flag, the list of deleted incidences and the result depend on whether it was found.
    template <typename T>
    bool remove(QVector<QSharedPointer<T>> &list, QVector<QSharedPointer<T>> &deleted,
            const QSharedPointer<T> &incidence)
    {
        removeRelations(incidence);
        notifyIncidenceAboutToBeDeleted(incidence);
        // From here on, changes to the incidence no longer reach the calendar, though a test may
        // keep and edit its own pointer.
        incidence->unRegisterObserver(this);
        const bool found = list.removeAll(incidence) > 0;
        if (found) {
            setModified(true);
            if (deletionTracking())
                deleted << incidence;
        }
        notifyIncidenceDeleted(incidence);
        return found;
    }

    // A valid recurrenceId has to match exactly; an invalid one matches only an incidence without
    // a recurrence id, so exceptions that share the uid are skipped. With a daily series and an
    // exception for 3 May 09:00, the uid alone gives the series and the uid with that time gives
    // the exception. If several objects qualify, the one added first wins; if none does, the
    // result is a null pointer.
    template <typename T>
    static QSharedPointer<T> find(const QVector<QSharedPointer<T>> &list, const QString &uid,
            const QDateTime &recurrenceId)
    {
        for (const QSharedPointer<T> &incidence : list) {
            if (incidence->uid() != uid)
                continue;
            if (recurrenceId.isValid() ? incidence->recurrenceId() == recurrenceId
                                       : !incidence->hasRecurrenceId())
                return incidence;
        }
        return QSharedPointer<T>();
    }

    // Compares the date of the incidence's calendar-hashing time, read in that time's own zone.
    // Later occurrences of a recurring incidence are not looked at.
    template <typename T>
    static QVector<QSharedPointer<T>> onDate(
            const QVector<QSharedPointer<T>> &list, const QDate &date)
    {
        QVector<QSharedPointer<T>> result;
        for (const QSharedPointer<T> &incidence : list) {
            if (incidence->dateTime(IncidenceBase::RoleCalendarHashing).date() == date)
                result << incidence;
        }
        return result;
    }

    // Exceptions share the uid of their series and carry a recurrence id, which the series itself
    // lacks. Passing an exception instead of the series gives the same list, that exception
    // included.
    template <typename T>
    static QVector<QSharedPointer<T>> exceptionsOf(
            const QVector<QSharedPointer<T>> &list, const Incidence::Ptr &master)
    {
        QVector<QSharedPointer<T>> result;
        for (const QSharedPointer<T> &incidence : list) {
            if (incidence->uid() == master->uid() && incidence->hasRecurrenceId())
                result << incidence;
        }
        return result;
    }

    // The deleted lists keep shared pointers, so a removed incidence stays alive and can be looked
    // up. close() clears only the lists of held incidences.
    Event::List m_events, m_deletedEvents;
    Todo::List m_todos, m_deletedTodos;
    Journal::List m_journals, m_deletedJournals;
};

// Writes down every call it receives, in order.
class RecordingObserver : public Calendar::CalendarObserver
{
public:
    // The flag is written into the text, so one comparison of the recorded list checks the value
    // as well as the position among the other calls.
    void calendarModified(bool modified, Calendar *calendar) override
    {
        m_calls << QStringLiteral("modified %1")
                           .arg(modified ? QLatin1String("true") : QLatin1String("false"));
        m_calendar = calendar;
    }
    // The summary is read at the time of the call. Tests give their incidences distinct summaries,
    // so that the entries tell them apart.
    void calendarIncidenceAdded(const Incidence::Ptr &incidence) override
    {
        m_calls << QStringLiteral("added ") + incidence->summary();
    }
    void calendarIncidenceChanged(const Incidence::Ptr &incidence) override
    {
        m_calls << QStringLiteral("changed ") + incidence->summary();
    }
    void calendarIncidenceAboutToBeDeleted(const Incidence::Ptr &incidence) override
    {
        m_calls << QStringLiteral("aboutToBeDeleted ") + incidence->summary();
    }
    void calendarIncidenceDeleted(
            const Incidence::Ptr &incidence, const Calendar *calendar) override
    {
        m_calls << QStringLiteral("deleted ") + incidence->summary();
        m_calendar = calendar;
    }
    void calendarIncidenceAdditionCanceled(const Incidence::Ptr &incidence) override
    {
        m_calls << QStringLiteral("canceled ") + incidence->summary();
    }

    // Hands over the calls recorded so far and empties the record, so the next check sees only
    // what happened after this one. m_calendar is left as it is.
    QStringList take()
    {
        const QStringList calls = m_calls;
        m_calls.clear();
        return calls;
    }

    QStringList m_calls;
    // Set only by the modified and deleted callbacks, which are the ones that pass a calendar. It
    // is used for comparing addresses; the observer does not own it.
    const Calendar *m_calendar = nullptr;
};

// The zone of start becomes the zone of the event, which the time zone tests rely on. Without a
// valid end, no end is set at all.
Event::Ptr makeEvent(
        const QString &summary, const QDateTime &start, const QDateTime &end = QDateTime())
{
    Event::Ptr event(new Event);
    event->setSummary(summary);
    event->setDtStart(start);
    if (end.isValid())
        event->setDtEnd(end);
    return event;
}

// Parent links name the parent by uid, so relation tests pass a fixed one. Without it, the to-do
// keeps the uid it was constructed with.
Todo::Ptr makeTodo(const QString &summary, const QString &uid = QString())
{
    Todo::Ptr todo(new Todo);
    todo->setSummary(summary);
    if (!uid.isEmpty())
        todo->setUid(uid);
    return todo;
}

} // namespace

// The class has no members: the tests build what they need as locals, so they do not depend on one
// another's results.
class tst_Calendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds tests through the private slots and runs them in this order. A slot whose name
    // ends in _data is not a test itself but supplies the rows for the slot it is named after.
    void defaults();
    void metaObject();
    void timeZoneIds_data();
    void timeZoneIds();
    void propertySignals();
    void modifiedNotifications();
    void observersDisabled();
    void observerCallsPerOperation();
    void timeZonesInUse();
    void filteredQueries();
    void shiftTimesSkipsFiltered();
    void lookups();
    void categoriesAndSchedulingIds();
    void createException_data();
    void createException();
    void createExceptionRejects();
    void nullIncidences();
    void alarmsTo();
    void relationsOrphanFirst();
    void relationsParentFirst();
    void relationsLoopRefused();
    void relationsDeletionMakesOrphans();
    void orphansKeepTheirOrder_data();
    void orphansKeepTheirOrder();
    void childrenKeepTheirOrder_data();
    void childrenKeepTheirOrder();
    void isAncestorOfTerminatesOnCycle();
    void notebooks();
    void setNotebook();
    void notebookVisibilityCache();
    void debugMessages();
    void duplicates();
    void staticSorts();
    void deleteIncidenceDispatch();
};

void tst_Calendar::defaults()
{
    TestCalendar calendar;
    QVERIFY(!calendar.isModified());
    QCOMPARE(calendar.owner().name(), QStringLiteral("Unknown Name"));
    QVERIFY(!calendar.owner().email().isEmpty());
    QCOMPARE(calendar.accessMode(), ReadWrite);
    QVERIFY(!calendar.isLoading());
    QVERIFY(calendar.deletionTracking());
    QVERIFY(!calendar.batchAdding());
    // A filter is present from the start, so callers need no null check. It is disabled, so it
    // hides nothing.
    QVERIFY(calendar.filter());
    QVERIFY(!calendar.filter()->isEnabled());
    QVERIFY(calendar.productId().isEmpty());
    QCOMPARE(calendar.timeZone(), berlin());
    // TestCalendar does not override save(), reload() or isSaving(), so these are the answers of
    // the base class.
    QVERIFY(calendar.save());
    QVERIFY(calendar.reload());
    QVERIFY(!calendar.isSaving());
    calendar.startBatchAdding();
    QVERIFY(calendar.batchAdding());
    calendar.endBatchAdding();
    QVERIFY(!calendar.batchAdding());

    // The braces matter: with parentheses the line would declare a function instead of an object.
    // An invalid zone is replaced by the system zone, not by the Berlin default of this helper.
    TestCalendar invalidZone {QTimeZone()};
    QCOMPARE(invalidZone.timeZone(), QTimeZone::systemTimeZone());
}

void tst_Calendar::metaObject()
{
    TestCalendar calendar;
    const QMetaObject *base = &Calendar::staticMetaObject;
    QCOMPARE(base->className(), "Velmora::Calendar");
    // The list is in declaration order, and the comparison below is strict about it. Adding,
    // renaming or moving a property of Calendar needs a matching change here.
    const QStringList expected =
            strings({"productId", "owner", "id", "name", "icon", "accessMode", "isLoading"});
    QStringList names;
    // Starting at propertyOffset() leaves out properties inherited from QObject, such as
    // objectName.
    for (int i = base->propertyOffset(); i < base->propertyCount(); ++i)
        names << QString::fromLatin1(base->property(i).name());
    QCOMPARE(names, expected);
    const QMetaProperty loading = base->property(base->indexOfProperty("isLoading"));
    QVERIFY(!loading.isWritable());

    // setProperty() answers true only for a declared property that accepts the value. For an
    // unknown name it would create a dynamic property and answer false, so this also guards the
    // property's name.
    QVERIFY(calendar.setProperty("accessMode", QVariant::fromValue(ReadOnly)));
    QCOMPARE(calendar.accessMode(), ReadOnly);
    const Person owner(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    QVERIFY(calendar.setProperty("owner", QVariant::fromValue(owner)));
    QCOMPARE(calendar.property("owner").value<Person>(), owner);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Looks the type up under its fully qualified name, the one a property declaration or queued
    // connection would use. The two branches do the same check, as Qt 6 replaced QMetaType::type()
    // with fromName().
    QCOMPARE(QMetaType::fromName("Velmora::Person").id(), qMetaTypeId<Person>());
#else
    QCOMPARE(QMetaType::type("Velmora::Person"), qMetaTypeId<Person>());
#endif

    // Pins the numeric values along with the names, so reordering the enumerators is noticed.
    const QMetaEnum accessMode = QMetaEnum::fromType<AccessMode>();
    QCOMPARE(accessMode.keyToValue("ReadOnly"), 0);
    QCOMPARE(accessMode.keyToValue("ReadWrite"), 1);
}

void tst_Calendar::timeZoneIds_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QTimeZone>("expected");
    QTest::newRow("UTC") << QByteArray("UTC") << QTimeZone::utc();
    // Zone ids are case-sensitive here. An id that is not recognised leads to the system zone, the
    // same fallback as for an invalid QTimeZone.
    QTest::newRow("lower-case utc is no id") << QByteArray("utc") << QTimeZone::systemTimeZone();
    QTest::newRow("unknown id") << QByteArray("Nowhere/Atlantis") << QTimeZone::systemTimeZone();
    QTest::newRow("Asia/Tokyo") << QByteArray("Asia/Tokyo") << tokyo();
}

void tst_Calendar::timeZoneIds()
{
    QFETCH(QByteArray, id);
    QFETCH(QTimeZone, expected);
    // The id is tried through the constructor and then through the setter, as both have to resolve
    // it alike. The second calendar starts in Berlin, so a setter that did nothing would show.
    TestCalendar calendar(id);
    QCOMPARE(calendar.timeZone(), expected);

    TestCalendar other(berlin());
    other.setTimeZoneId(id);
    QCOMPARE(other.timeZone(), expected);
    QCOMPARE(other.timeZoneId(), expected.id());
    // Each change reaches the hook with the stored zone.
    QCOMPARE(other.m_zonesSet, QVector<QTimeZone> {expected});
    // The hook receives the zone after the fallback, so a subclass does not see the invalid one.
    other.setTimeZone(QTimeZone());
    QCOMPARE(other.m_zonesSet.last(), QTimeZone::systemTimeZone());
}

void tst_Calendar::propertySignals()
{
    TestCalendar calendar;
    QSignalSpy idSpy(&calendar, &Calendar::idChanged);
    QSignalSpy nameSpy(&calendar, &Calendar::nameChanged);
    QSignalSpy iconSpy(&calendar, &Calendar::iconChanged);
    QSignalSpy accessSpy(&calendar, &Calendar::accessModeChanged);
    QSignalSpy loadingSpy(&calendar, &Calendar::isLoadingChanged);
    QSignalSpy ownerSpy(&calendar, &Calendar::ownerChanged);
    QSignalSpy filterSpy(&calendar, &Calendar::filterChanged);

    // Setting the value already in place emits nothing, so two calls give one signal.
    calendar.setId(QStringLiteral("id"));
    calendar.setId(QStringLiteral("id"));
    QCOMPARE(idSpy.count(), 1);
    calendar.setName(QStringLiteral("name"));
    calendar.setName(QStringLiteral("name"));
    QCOMPARE(nameSpy.count(), 1);
    // QIcon has no equality operator, so an unchanged icon cannot be recognised and both calls
    // emit.
    calendar.setIcon(QIcon());
    calendar.setIcon(QIcon());
    QCOMPARE(iconSpy.count(), 2);
    // ReadWrite is the initial mode, so only the switch to ReadOnly counts. The isLoading check
    // below works the same way with its initial false.
    calendar.setAccessMode(ReadWrite);
    calendar.setAccessMode(ReadOnly);
    QCOMPARE(accessSpy.count(), 1);
    calendar.setIsLoading(false);
    calendar.setIsLoading(true);
    QCOMPARE(loadingSpy.count(), 1);
    calendar.setProductId(QStringLiteral("-//Test//EN"));
    QCOMPARE(calendar.productId(), QStringLiteral("-//Test//EN"));
    QVERIFY(!calendar.isModified()); // none of these marks the calendar modified

    // Unlike the properties above, a new owner marks the calendar modified. An equal owner neither
    // emits nor touches the flag.
    calendar.setOwner(calendar.owner());
    QCOMPARE(ownerSpy.count(), 0);
    QVERIFY(!calendar.isModified());
    calendar.setOwner(Person(QStringLiteral("Ann"), QStringLiteral("ann@example.org")));
    QCOMPARE(ownerSpy.count(), 1);
    QVERIFY(calendar.isModified());

    CalFilter *custom = new CalFilter; // owned by the calendar while current
    calendar.setFilter(custom);
    QCOMPARE(calendar.filter(), custom);
    calendar.setFilter(custom);
    calendar.setFilter(nullptr);
    // Three calls, three signals: unlike id and name, setting the filter already in place emits as
    // well. Passing nullptr does not leave the calendar without a filter but puts a disabled one
    // back.
    QCOMPARE(filterSpy.count(), 3);
    QVERIFY(calendar.filter() != custom);
    QVERIFY(!calendar.filter()->isEnabled());
    delete custom; // no longer current, so still ours

    calendar.setCustomProperty("TEST", "KEY", QStringLiteral("value"));
    QCOMPARE(calendar.customProperty("TEST", "KEY"), QStringLiteral("value"));
    // setOwner() has already set the flag, so it is cleared first; otherwise the check below would
    // hold whatever setCustomProperty() did.
    calendar.setModified(false);
    calendar.setCustomProperty("TEST", "KEY", QStringLiteral("other"));
    QVERIFY(calendar.isModified());
}

void tst_Calendar::modifiedNotifications()
{
    RecordingObserver observer; // outlives the calendar, which reports its close()
    TestCalendar calendar;
    // A null observer is ignored on registration, just as it is on unregistration further down.
    // Without that, the next notification would dereference it.
    calendar.registerObserver(nullptr);
    calendar.registerObserver(&observer);
    calendar.registerObserver(&observer);
    // The second registration makes the next call notify although nothing changed.
    calendar.setModified(false);
    QCOMPARE(observer.take(), strings({"modified false"}));
    QCOMPARE(observer.m_calendar, &calendar);
    // Now the flag has its old value and no registration came in between, so nothing is reported.
    calendar.setModified(false);
    QVERIFY(observer.take().isEmpty());

    calendar.setModified(true);
    calendar.setModified(true);
    QCOMPARE(observer.take(), strings({"modified true"}));
    QVERIFY(calendar.isModified());

    // One entry only: unregistering once removes it.
    calendar.unregisterObserver(&observer);
    calendar.unregisterObserver(nullptr);
    calendar.setModified(false);
    QVERIFY(observer.take().isEmpty());
}

void tst_Calendar::observersDisabled()
{
    RecordingObserver observer; // outlives the calendar, which reports its close()
    TestCalendar calendar;
    calendar.registerObserver(&observer);
    calendar.setObserversEnabled(false);
    calendar.addIncidence(makeEvent(QStringLiteral("quiet"), at(berlin(), 2024, 5, 1, 9)));
    // Disabling observers holds back the report of the added incidence but not the report of the
    // modified flag.
    QCOMPARE(observer.take(), strings({"modified true"}));
    calendar.setObserversEnabled(true);
    calendar.addIncidence(makeEvent(QStringLiteral("loud"), at(berlin(), 2024, 5, 1, 9)));
    // The flag is still set from the first addition, so no "modified true" follows. The addition
    // made while observers were off is not reported afterwards either.
    QCOMPARE(observer.take(), strings({"added loud"}));
}

void tst_Calendar::observerCallsPerOperation()
{
    // Both observers are declared before the calendar and so outlive it. Two of them show that a
    // notification reaches all registered observers, not just the first.
    RecordingObserver first, second;
    TestCalendar calendar;
    calendar.registerObserver(&first);
    calendar.registerObserver(&second);
    const QTimeZone b = berlin();

    Event::Ptr event = makeEvent(QStringLiteral("e"), at(b, 2024, 5, 1, 9));
    QVERIFY(calendar.addIncidence(event));
    // The order comes from store(): the notification of the addition, then the modified flag.
    QCOMPARE(first.take(), (strings({"added e", "modified true"})));
    QCOMPARE(second.take(), (strings({"added e", "modified true"})));

    // A change of a held incidence: Calendar::incidenceUpdated stamps the
    // last-modified time and reports the change; the flag is already set.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // The setter informs the event's observers, and store() made the calendar one of them. No call
    // on the calendar itself is needed.
    event->setLocation(QStringLiteral("Room 1"));
    QCOMPARE(first.take(), strings({"changed e"}));
    QCOMPARE(second.take(), strings({"changed e"}));
    QVERIFY(event->lastModified() >= before);
    calendar.setModified(false);
    // setModified(false) reported itself, and that entry has to go before the next comparison.
    first.take();
    second.take();
    event->setLocation(QStringLiteral("Room 2"));
    QCOMPARE(first.take(), (strings({"changed e", "modified true"})));
    second.take();

    // A change of an incidence that the calendar observes but does not hold
    // finds nothing to report.
    calendar.setModified(false);
    first.take();
    second.take();
    // The event observes the normal route to the calendar but was not added, so the calendar's
    // lookup does not find it. No change is reported and the flag stays clear.
    Event::Ptr stray = makeEvent(QStringLiteral("stray"), at(b, 2024, 5, 1, 9));
    stray->registerObserver(&calendar);
    stray->setLocation(QStringLiteral("Room 9"));
    stray->unRegisterObserver(&calendar);
    QVERIFY(first.take().isEmpty());
    QVERIFY(!calendar.isModified());
    // Sets the flag again, so that the deletion below changes nothing about it and the expected
    // list holds only the two deletion calls.
    calendar.setModified(true);
    first.take();
    second.take();

    // Deletion through the generic dispatch.
    QVERIFY(calendar.deleteIncidence(event));
    QCOMPARE(first.take(), (strings({"aboutToBeDeleted e", "deleted e"})));
    QCOMPARE(first.m_calendar, &calendar);
    second.take();
    // The calendar no longer observes the deleted incidence.
    event->setLocation(QStringLiteral("Room 3"));
    QVERIFY(first.take().isEmpty());

    // Notebooks: moving the incidence reports it once for the move and once
    // more (with each exception) for the new association.
    Todo::Ptr todo = makeTodo(QStringLiteral("t"));
    calendar.addIncidence(todo);
    calendar.addNotebook(QStringLiteral("A"), true);
    calendar.addNotebook(QStringLiteral("B"), true);
    first.take();
    // The to-do belongs to no notebook yet, so there is nothing to leave and the change is
    // reported once. The move from A to B that follows is reported twice.
    QVERIFY(calendar.setNotebook(todo, QStringLiteral("A")));
    QCOMPARE(first.take(), strings({"changed t"}));
    QVERIFY(calendar.setNotebook(todo, QStringLiteral("B")));
    QCOMPARE(first.take(), (strings({"changed t", "changed t"})));

    // Custom properties of the calendar mark it modified.
    calendar.setModified(false);
    first.take();
    calendar.setNonOstrelCustomProperty("X-TEST", QStringLiteral("1"));
    QCOMPARE(first.take(), strings({"modified true"}));

    calendar.unregisterObserver(&first);
    calendar.unregisterObserver(&second);
}

void tst_Calendar::timeZonesInUse()
{
    TestCalendar calendar;
    // A lambda rather than a copy, so that the private list is read anew at each check.
    const auto zones = [&calendar] { return CalendarPrivate::get(&calendar)->m_timeZones; };
    calendar.addIncidence(makeEvent(QStringLiteral("utc"), utc(2024, 5, 1, 9)));
    // UTC is not collected, presumably needing no entry of its own; only events with other zones
    // add to the list.
    QVERIFY(zones().isEmpty());
    calendar.addIncidence(makeEvent(QStringLiteral("berlin-tokyo"), at(berlin(), 2024, 5, 1, 9),
            at(tokyo(), 2024, 5, 2, 9)));
    calendar.addIncidence(makeEvent(QStringLiteral("berlin"), at(berlin(), 2024, 5, 3, 9)));
    // Start and end zones both count and a zone is listed once, in the order first met: the second
    // event brings Berlin and Tokyo, the third brings Berlin again and adds nothing.
    QCOMPARE(zones(), (QVector<QTimeZone> {berlin(), tokyo()}));

    // Collecting zones is tied to the notification of an added incidence. With observers disabled
    // New York is not recorded, and the size stays 2.
    calendar.setObserversEnabled(false);
    calendar.addIncidence(makeEvent(QStringLiteral("ny"), at(newYork(), 2024, 5, 3, 9)));
    QCOMPARE(zones().size(), 2);
}

void tst_Calendar::filteredQueries()
{
    TestCalendar calendar;
    const QTimeZone b = berlin();
    Event::Ptr work = makeEvent(QStringLiteral("work"), at(b, 2024, 5, 1, 9));
    work->setCategories(QStringLiteral("Work"));
    Event::Ptr home = makeEvent(QStringLiteral("home"), at(b, 2024, 5, 1, 18));
    Todo::Ptr todo = makeTodo(QStringLiteral("todo"));
    todo->setDtDue(at(b, 2024, 5, 1, 12));
    todo->setCategories(QStringLiteral("Work"));
    Journal::Ptr journal(new Journal);
    journal->setSummary(QStringLiteral("journal"));
    journal->setDtStart(at(b, 2024, 5, 1, 20));
    for (const Incidence::Ptr &incidence : Incidence::List {work, home, todo, journal})
        calendar.addIncidence(incidence);

    // The initial filter is disabled, so all four pass. The result is grouped by kind: events,
    // then to-dos, then journals.
    QCOMPARE(summaries(calendar.incidences()), (strings({"work", "home", "todo", "journal"})));

    CalFilter *filter = new CalFilter;
    filter->setCategoryList({QStringLiteral("Work")});
    calendar.setFilter(filter);
    QCOMPARE(summaries(calendar.events()), strings({"home"}));
    QCOMPARE(summaries(calendar.events(QDate(2024, 5, 1))), strings({"home"}));
    // The query asks for 07:00 and "home" starts at 18:00; it is found because only the date is
    // compared.
    QCOMPARE(summaries(calendar.events(at(b, 2024, 5, 1, 7))), strings({"home"}));
    QCOMPARE(summaries(calendar.events(QDate(2024, 4, 1), QDate(2024, 6, 1))), strings({"home"}));
    QVERIFY(calendar.todos().isEmpty());
    QVERIFY(calendar.todos(QDate(2024, 5, 1)).isEmpty());
    // The to-do would be returned for any range by TestCalendar, so the empty result is due to the
    // filter.
    QVERIFY(calendar.todos(QDate(2024, 4, 1), QDate(2024, 6, 1)).isEmpty());
    QCOMPARE(summaries(calendar.journals()), strings({"journal"}));
    QCOMPARE(summaries(calendar.journals(QDate(2024, 5, 1))), strings({"journal"}));
    QCOMPARE(summaries(calendar.incidences()), (strings({"home", "journal"})));
    QCOMPARE(summaries(calendar.incidences(QDate(2024, 5, 1))), (strings({"home", "journal"})));
    // Raw queries are not filtered.
    QCOMPARE(summaries(calendar.rawIncidences()), (strings({"work", "home", "todo", "journal"})));
    // Sorted filtered query.
    QCOMPARE(summaries(calendar.events(EventSortBySummary, SortAscending)), strings({"home"}));

    // Dropping the filter brings "work" back at once, since filtering happens per query and the
    // stored lists are untouched.
    calendar.setFilter(nullptr);
    QCOMPARE(calendar.events().size(), 2);
    delete filter; // replaced, so no longer the calendar's to delete
}

void tst_Calendar::shiftTimesSkipsFiltered()
{
    TestCalendar calendar;
    Event::Ptr shown = makeEvent(QStringLiteral("shown"), at(berlin(), 2024, 5, 1, 9));
    Event::Ptr hidden = makeEvent(QStringLiteral("hidden"), at(berlin(), 2024, 5, 1, 9));
    hidden->setCategories(QStringLiteral("Hide"));
    calendar.addIncidence(shown);
    calendar.addIncidence(hidden);
    CalFilter *filter = new CalFilter;
    filter->setCategoryList({QStringLiteral("Hide")});
    // The filter stays in place until the calendar goes, so the calendar owns it and the test must
    // not delete it.
    calendar.setFilter(filter);

    // Shifting keeps the clock time and changes the zone: 09:00 in Berlin becomes 09:00 in Tokyo,
    // a different instant. It works on the filtered incidences, so the hidden event stays at 09:00
    // in Berlin, while the calendar's own zone changes regardless.
    calendar.shiftTimes(berlin(), tokyo());
    QCOMPARE(calendar.timeZone(), tokyo());
    QCOMPARE(shown->dtStart(), at(tokyo(), 2024, 5, 1, 9));
    QCOMPARE(hidden->dtStart(), at(berlin(), 2024, 5, 1, 9));
}

void tst_Calendar::lookups()
{
    TestCalendar calendar;
    const QString uid = QStringLiteral("shared-uid");
    Todo::Ptr todo = makeTodo(QStringLiteral("todo"), uid);
    Journal::Ptr journal(new Journal);
    journal->setUid(uid);
    journal->setDtStart(at(berlin(), 2024, 5, 1));
    // The journal goes in first and the to-do is still the one found for the shared uid. The
    // lookup prefers to-dos to journals, whatever the order of insertion.
    calendar.addIncidence(journal);
    calendar.addIncidence(todo);
    QCOMPARE(calendar.incidence(uid), Incidence::Ptr(todo));
    QVERIFY(!calendar.incidence(QStringLiteral("missing")));

    // Exceptions are found by recurrence id and listed as instances.
    Event::Ptr master = makeEvent(QStringLiteral("master"), at(berlin(), 2024, 5, 1, 9));
    // createException() accepts only a recurring incidence, so the rule has to be set before the
    // exception is made.
    master->recurrence()->setDaily(1);
    const QDateTime rid = at(berlin(), 2024, 5, 3, 9);
    Incidence::Ptr exception = Calendar::createException(master, rid);
    calendar.addIncidence(master);
    calendar.addIncidence(exception);
    QCOMPARE(calendar.incidence(master->uid()), Incidence::Ptr(master));
    QCOMPARE(calendar.incidence(master->uid(), rid), exception);
    QCOMPARE(calendar.instances(master), Incidence::List {exception});
    QVERIFY(calendar.instances(todo).isEmpty());

    calendar.deleteIncidence(todo);
    // Deletion tracking is on by default, so the to-do remains available through deleted(). With
    // it gone from the held list, the same uid now leads to the journal.
    QCOMPARE(calendar.deleted(uid), Incidence::Ptr(todo));
    QCOMPARE(calendar.incidence(uid), Incidence::Ptr(journal));
    QVERIFY(!calendar.deleted(QStringLiteral("missing")));
}

void tst_Calendar::categoriesAndSchedulingIds()
{
    TestCalendar calendar;
    Todo::Ptr first = makeTodo(QStringLiteral("first"));
    first->setCategories(strings({"A", "B"}));
    Todo::Ptr second = makeTodo(QStringLiteral("second"));
    second->setCategories(strings({"B", "C", "b"}));
    calendar.addIncidence(first);
    calendar.addIncidence(second);
    // A category used by several incidences appears once. The comparison is case-sensitive, so "B"
    // and "b" are separate entries.
    QCOMPARE(calendar.categories(), (strings({"A", "B", "C", "b"})));

    // Without a scheduling id of its own, an incidence answers its uid.
    QCOMPARE(calendar.incidenceFromSchedulingID(first->uid()), Incidence::Ptr(first));
    // The second to-do now answers to the first one's uid, although its own uid differs. The
    // search therefore finds the first by its uid and the second by its scheduling id.
    second->setSchedulingID(first->uid());
    QCOMPARE(calendar.incidencesFromSchedulingID(first->uid()), (Incidence::List {first, second}));
    QVERIFY(!calendar.incidenceFromSchedulingID(QStringLiteral("none")));

    const Event::List events {makeEvent(QStringLiteral("e"), at(berlin(), 2024, 5, 1))};
    const Journal::List journals {Journal::Ptr(new Journal)};
    journals.first()->setSummary(QStringLiteral("j"));
    const Incidence::List merged =
            Calendar::mergeIncidenceList(events, Todo::List {first, second}, journals);
    QCOMPARE(summaries(merged), (strings({"e", "first", "second", "j"})));
}

void tst_Calendar::createException_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QDateTime>("recurrenceId");
    QTest::addColumn<QDateTime>("expectedEnd");

    const QTimeZone b = berlin();
    QTest::newRow("timed 10:00-11:00, three days later")
            << at(b, 2024, 5, 1, 10) << at(b, 2024, 5, 1, 11) << false << at(b, 2024, 5, 4, 10)
            << at(b, 2024, 5, 4, 11);
    // Berlin moves its clocks forward on 31 March 2024, so 29 March 10:00 to 1 April 10:00 is 71
    // hours, not 72. The exception has to last one hour all the same, from 10:00 to 11:00.
    QTest::newRow("timed across spring-forward keeps the elapsed length")
            << at(b, 2024, 3, 29, 10) << at(b, 2024, 3, 29, 11) << false << at(b, 2024, 4, 1, 10)
            << at(b, 2024, 4, 1, 11);
    // From 29 March to 5 April is seven days, so the end moves from 30 March to 6 April. The clock
    // change lies in between and must not turn midnight into another hour.
    QTest::newRow("all-day spanning two days moves by whole days") << at(b, 2024, 3,
            29) << at(b, 2024, 3, 30) << true << at(b, 2024, 4, 5) << at(b, 2024, 4, 6);
    // The event runs over midnight: two hours from 23:00 put the end at 01:00 on the following
    // day, in the series' own zone.
    QTest::newRow("timed in Tokyo")
            << at(tokyo(), 2024, 5, 1, 23) << at(tokyo(), 2024, 5, 2, 1) << false
            << at(tokyo(), 2024, 5, 2, 23) << at(tokyo(), 2024, 5, 3, 1);
}

void tst_Calendar::createException()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, allDay);
    QFETCH(QDateTime, recurrenceId);
    QFETCH(QDateTime, expectedEnd);

    Event::Ptr event = makeEvent(QStringLiteral("series"), start, end);
    event->setAllDay(allDay);
    event->recurrence()->setDaily(1);
    // A revision other than 0 makes it visible that the exception starts again at 0 while the
    // series keeps 4.
    event->setRevision(4);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    // Both values go through the same checks, because the flag is only recorded on the exception
    // and changes neither its times nor its other fields.
    for (const bool thisAndFuture : {false, true}) {
        const Incidence::Ptr exception =
                Calendar::createException(event, recurrenceId, thisAndFuture);
        QVERIFY(exception);
        QCOMPARE(exception->type(), IncidenceBase::TypeEvent);
        QCOMPARE(exception->uid(), event->uid());
        // The exception stands for a single occurrence: it keeps the uid and summary of the series
        // but not the recurrence rule. If it kept the rule, it would produce occurrences of its
        // own.
        QVERIFY(!exception->recurs());
        QCOMPARE(exception->revision(), 0);
        QCOMPARE(exception->recurrenceId(), recurrenceId);
        QCOMPARE(exception->thisAndFuture(), thisAndFuture);
        QCOMPARE(exception->dtStart(), recurrenceId);
        QCOMPARE(exception.staticCast<Event>()->dtEnd(), expectedEnd);
        QCOMPARE(exception->summary(), QStringLiteral("series"));
        QVERIFY(exception->created() >= before);
        QCOMPARE(exception->lastModified(), exception->created());
    }
    // The series itself is untouched.
    QVERIFY(event->recurs());
    QCOMPARE(event->revision(), 4);
}

void tst_Calendar::createExceptionRejects()
{
    const QDateTime start = at(berlin(), 2024, 5, 1, 10);
    Event::Ptr single = makeEvent(QStringLiteral("single"), start);
    // Without a recurrence rule there is no occurrence to replace, so the result is null. The same
    // goes for an invalid recurrence id and a null incidence below.
    QVERIFY(!Calendar::createException(single, start.addDays(1)));
    Event::Ptr series = makeEvent(QStringLiteral("series"), start);
    series->recurrence()->setDaily(1);
    QVERIFY(!Calendar::createException(series, QDateTime()));
    QVERIFY(!Calendar::createException(Incidence::Ptr(), start));

    // A to-do's end is its due date.
    Todo::Ptr todo = makeTodo(QStringLiteral("todo"));
    todo->setDtStart(start);
    todo->setDtDue(start.addSecs(7200));
    todo->recurrence()->setDaily(1);
    const Incidence::Ptr exception = Calendar::createException(todo, start.addDays(2));
    QVERIFY(exception);
    // The series runs from 10:00 to 12:00 on 1 May. The exception starts on 3 May at 10:00, so it
    // is due at 12:00 that day.
    QCOMPARE(exception.staticCast<Todo>()->dtDue(), start.addDays(2).addSecs(7200));
}

void tst_Calendar::nullIncidences()
{
    RecordingObserver observer; // outlives the calendar, which reports its close()
    TestCalendar calendar;
    calendar.registerObserver(&observer);
    // Null is turned down before TestCalendar's store() or remove() is reached, both of which
    // dereference the pointer.
    QVERIFY(!calendar.addIncidence(Incidence::Ptr()));
    QVERIFY(!calendar.deleteIncidence(Incidence::Ptr()));
    QVERIFY(calendar.instances(Incidence::Ptr()).isEmpty());
    QVERIFY(calendar.duplicates(Incidence::Ptr()).isEmpty());
    QVERIFY(!calendar.setNotebook(Incidence::Ptr(), QStringLiteral("N")));
    QVERIFY(calendar.notebook(Incidence::Ptr()).isEmpty());
    calendar.setupRelations(Incidence::Ptr());
    calendar.removeRelations(Incidence::Ptr());
    QVERIFY(!calendar.isAncestorOf(Incidence::Ptr(), Incidence::Ptr()));
    // Covers all the calls above at once: refusing null neither notifies anyone nor marks the
    // calendar modified.
    QVERIFY(observer.take().isEmpty());
    QVERIFY(!calendar.isModified());
}

void tst_Calendar::alarmsTo()
{
    TestCalendar calendar;
    const QDateTime to = utc(2024, 5, 1, 12);
    // The call arrives at the alarms() override, which notes the window. alarmsTo() supplies the
    // lower bound itself: midnight on 1 January 1900.
    calendar.alarmsTo(to);
    QCOMPARE(calendar.m_alarmWindows.size(), 1);
    const QDateTime from = calendar.m_alarmWindows.first().first;
    // The lower bound is in the machine's local time, not in the calendar's zone, while the upper
    // bound is passed on unchanged.
    QCOMPARE(from.timeSpec(), Qt::LocalTime);
    QCOMPARE(from.date(), QDate(1900, 1, 1));
    QCOMPARE(from.time(), QTime(0, 0));
    QCOMPARE(calendar.m_alarmWindows.first().second, to);
}

void tst_Calendar::relationsOrphanFirst()
{
    TestCalendar calendar;
    Todo::Ptr child = makeTodo(QStringLiteral("child"));
    child->setRelatedTo(QStringLiteral("parent"));
    calendar.addIncidence(child);
    // Until the parent is added, the child only waits for it and relations() does not report it.
    QVERIFY(calendar.relations(QStringLiteral("parent")).isEmpty());

    Todo::Ptr parent = makeTodo(QStringLiteral("parent"), QStringLiteral("parent"));
    calendar.addIncidence(parent);
    // Adding the parent collects the waiting child; no change to the child is needed.
    QCOMPARE(calendar.relations(QStringLiteral("parent")), Incidence::List {child});
    QVERIFY(calendar.isAncestorOf(parent, child));
    QVERIFY(!calendar.isAncestorOf(child, parent));

    // The orphan tables no longer mention the child: a second parent object
    // with the same uid does not pick it up again.
    Todo::Ptr again = makeTodo(QStringLiteral("again"), QStringLiteral("parent"));
    calendar.addIncidence(again);
    QCOMPARE(calendar.relations(QStringLiteral("parent")), Incidence::List {child});
}

void tst_Calendar::relationsParentFirst()
{
    TestCalendar calendar;
    Todo::Ptr parent = makeTodo(QStringLiteral("parent"), QStringLiteral("p"));
    calendar.addIncidence(parent);
    Todo::Ptr child = makeTodo(QStringLiteral("child"), QStringLiteral("c"));
    child->setRelatedTo(QStringLiteral("p"));
    Todo::Ptr grandchild = makeTodo(QStringLiteral("grandchild"), QStringLiteral("g"));
    grandchild->setRelatedTo(QStringLiteral("c"));
    calendar.addIncidence(child);
    calendar.addIncidence(grandchild);
    QCOMPARE(calendar.relations(QStringLiteral("p")), Incidence::List {child});
    QCOMPARE(calendar.relations(QStringLiteral("c")), Incidence::List {grandchild});
    // Takes two steps along the parent links: from the grandchild to the child, then to the
    // parent. Only the uids in relatedTo connect them.
    QVERIFY(calendar.isAncestorOf(parent, grandchild));
    QVERIFY(!calendar.isAncestorOf(grandchild, parent));
}

void tst_Calendar::relationsLoopRefused()
{
    RecordingObserver observer; // outlives the calendar, which reports its close()
    TestCalendar calendar;
    calendar.registerObserver(&observer);
    Todo::Ptr a = makeTodo(QStringLiteral("A"), QStringLiteral("a"));
    a->setRelatedTo(QStringLiteral("b"));
    Todo::Ptr b = makeTodo(QStringLiteral("B"), QStringLiteral("b"));
    b->setRelatedTo(QStringLiteral("a"));
    // The parent "b" does not exist yet, so A waits as an orphan and no loop can be seen at this
    // point.
    calendar.addIncidence(a);
    // Must precede the call that logs the message. Qt Test fails the test if an announced message
    // does not come, so this also checks that the warning is given.
    QTest::ignoreMessage(QtWarningMsg, "hierarchy loop between b and a");
    // Drops the calls made for A. The modified flag stays set from that addition, which is why
    // adding B reports no "modified true".
    observer.take();
    calendar.addIncidence(b);
    // Clearing B's parent link is a change of a held incidence.
    QCOMPARE(observer.take(), (strings({"added B", "changed B"})));
    QVERIFY(b->relatedTo().isEmpty());
    QCOMPARE(a->relatedTo(), QStringLiteral("b"));
    // Only B's link is cut. A keeps its parent and becomes B's child as if B had named no parent.
    QCOMPARE(calendar.relations(QStringLiteral("b")), Incidence::List {a});
    QVERIFY(calendar.relations(QStringLiteral("a")).isEmpty());

    // An incidence naming itself as parent is refused the same way.
    Todo::Ptr self = makeTodo(QStringLiteral("self"), QStringLiteral("s"));
    self->setRelatedTo(QStringLiteral("s"));
    QTest::ignoreMessage(QtWarningMsg, "hierarchy loop between s and s");
    calendar.addIncidence(self);
    QVERIFY(self->relatedTo().isEmpty());
    calendar.unregisterObserver(&observer);
}

void tst_Calendar::relationsDeletionMakesOrphans()
{
    TestCalendar calendar;
    Todo::Ptr parent = makeTodo(QStringLiteral("parent"), QStringLiteral("p"));
    Todo::Ptr child1 = makeTodo(QStringLiteral("child1"));
    Todo::Ptr child2 = makeTodo(QStringLiteral("child2"));
    child1->setRelatedTo(QStringLiteral("p"));
    child2->setRelatedTo(QStringLiteral("p"));
    calendar.addIncidence(parent);
    calendar.addIncidence(child1);
    calendar.addIncidence(child2);
    QCOMPARE(calendar.relations(QStringLiteral("p")), (Incidence::List {child1, child2}));

    // The children keep naming the deleted parent, so they can wait for an incidence with that uid
    // as they did before one existed.
    calendar.deleteIncidence(parent);
    QCOMPARE(child1->relatedTo(), QStringLiteral("p"));
    QCOMPARE(child2->relatedTo(), QStringLiteral("p"));

    // Deleting a waiting orphan takes it off the waiting list.
    calendar.deleteIncidence(child2);
    // The parent returns and collects the children that still wait, once each.
    calendar.addIncidence(parent);
    const Incidence::List children = calendar.relations(QStringLiteral("p"));
    // Checks the count rather than mere presence, since a child both kept in the old list and
    // collected again would appear twice.
    QCOMPARE(children.count(child1), 1);
    QVERIFY(calendar.isAncestorOf(parent, child1));

    // Deleting a child removes it from its parent's list.
    calendar.deleteIncidence(child1);
    QVERIFY(!calendar.relations(QStringLiteral("p")).contains(child1));

    // A deleted orphan does not come back as a child.
    Todo::Ptr orphan = makeTodo(QStringLiteral("orphan"));
    orphan->setRelatedTo(QStringLiteral("late"));
    calendar.addIncidence(orphan);
    calendar.deleteIncidence(orphan);
    calendar.addIncidence(makeTodo(QStringLiteral("late"), QStringLiteral("late")));
    QVERIFY(calendar.relations(QStringLiteral("late")).isEmpty());
}

void tst_Calendar::orphansKeepTheirOrder_data()
{
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("children");

    // c1 to c4 wait for "p" in that order; the parent takes them newest first.
    QTest::newRow("none deleted") << QStringList() << strings({"c4", "c3", "c2", "c1"});
    QTest::newRow("one in the middle") << strings({"c2"}) << strings({"c4", "c3", "c1"});
    QTest::newRow("the newest and the oldest") << strings({"c4", "c1"}) << strings({"c3", "c2"});
    QTest::newRow("all") << strings({"c1", "c2", "c3", "c4"}) << QStringList();
}

void tst_Calendar::orphansKeepTheirOrder()
{
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, children);

    TestCalendar calendar;
    QHash<QString, Todo::Ptr> orphans;
    // The name serves as uid and summary, so the expected order can be written down as a list of
    // names.
    for (const QString &name : strings({"c1", "c2", "c3", "c4"})) {
        Todo::Ptr child = makeTodo(name, name);
        child->setRelatedTo(QStringLiteral("p"));
        orphans.insert(name, child);
        calendar.addIncidence(child);
    }
    // An orphan of another parent is not touched by the deletions.
    Todo::Ptr other = makeTodo(QStringLiteral("other"));
    other->setRelatedTo(QStringLiteral("q"));
    calendar.addIncidence(other);
    // qAsConst keeps the range-based loop from detaching the shared list.
    for (const QString &name : qAsConst(deleted))
        calendar.deleteIncidence(orphans.value(name));

    // Adding the parent resolves the orphans that are left. In the row that deletes c2, these are
    // c1, c3 and c4, and they come out as c4, c3, c1.
    calendar.addIncidence(makeTodo(QStringLiteral("p"), QStringLiteral("p")));
    QCOMPARE(summaries(calendar.relations(QStringLiteral("p"))), children);
    calendar.addIncidence(makeTodo(QStringLiteral("q"), QStringLiteral("q")));
    QCOMPARE(calendar.relations(QStringLiteral("q")), Incidence::List {other});
}

void tst_Calendar::childrenKeepTheirOrder_data()
{
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("children");

    // c1 to c4 are added in that order under the parent "p".
    QTest::newRow("none deleted") << QStringList() << QStringList()
                                  << strings({"c1", "c2", "c3", "c4"});
    QTest::newRow("one in the middle")
            << strings({"c2"}) << QStringList() << strings({"c1", "c3", "c4"});
    QTest::newRow("the first and the last")
            << strings({"c1", "c4"}) << QStringList() << strings({"c2", "c3"});
    // The place of a deleted child is not kept: c2 leaves c1, c3, c4 behind and is appended when
    // it returns.
    QTest::newRow("deleted and added again goes last")
            << strings({"c2"}) << strings({"c2"}) << strings({"c1", "c3", "c4", "c2"});
    // The order of deletion is deliberately mixed. Once the list is empty, only the order of the
    // new additions counts, here c4 before c1.
    QTest::newRow("all, then two again")
            << strings({"c3", "c1", "c4", "c2"}) << strings({"c4", "c1"}) << strings({"c4", "c1"});
}

void tst_Calendar::childrenKeepTheirOrder()
{
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, added);
    QFETCH(QStringList, children);

    TestCalendar calendar;
    // The parent exists from the start, so children are appended as they arrive. This gives oldest
    // first, the reverse of what waiting orphans get.
    calendar.addIncidence(makeTodo(QStringLiteral("p"), QStringLiteral("p")));
    QHash<QString, Todo::Ptr> todos;
    for (const QString &name : strings({"c1", "c2", "c3", "c4"})) {
        Todo::Ptr child = makeTodo(name, name);
        child->setRelatedTo(QStringLiteral("p"));
        todos.insert(name, child);
        calendar.addIncidence(child);
    }
    for (const QString &name : qAsConst(deleted))
        calendar.deleteIncidence(todos.value(name));
    for (const QString &name : qAsConst(added))
        calendar.addIncidence(todos.value(name));
    QCOMPARE(summaries(calendar.relations(QStringLiteral("p"))), children);
}

void tst_Calendar::isAncestorOfTerminatesOnCycle()
{
    TestCalendar calendar;
    // x -> y -> z -> y: a cycle that does not pass the ancestor. The links
    // are set after adding, past the loop check, as a loaded file could.
    Todo::Ptr x = makeTodo(QStringLiteral("x"), QStringLiteral("x"));
    Todo::Ptr y = makeTodo(QStringLiteral("y"), QStringLiteral("y"));
    Todo::Ptr z = makeTodo(QStringLiteral("z"), QStringLiteral("z"));
    Todo::Ptr outsider = makeTodo(QStringLiteral("o"), QStringLiteral("o"));
    for (const Todo::Ptr &todo : {x, y, z, outsider})
        calendar.addIncidence(todo);
    x->setRelatedTo(QStringLiteral("y"));
    y->setRelatedTo(QStringLiteral("z"));
    z->setRelatedTo(QStringLiteral("y"));
    // The walk from x goes to y, to z and back to y. It has to stop at the uid already visited and
    // answer false, as "o" was not met; without that stop it would not end.
    QVERIFY(!calendar.isAncestorOf(outsider, x));
    // Both members of the cycle are real ancestors of x: z is reached in two steps, y in one.
    QVERIFY(calendar.isAncestorOf(z, x));
    QVERIFY(calendar.isAncestorOf(y, x));
}

void tst_Calendar::notebooks()
{
    TestCalendar calendar;
    // A notebook the calendar does not know counts as visible, so an unregistered name does not
    // hide its incidences.
    QVERIFY(calendar.isVisible(QStringLiteral("never added")));
    QVERIFY(!calendar.hasValidNotebook(QStringLiteral("N")));
    QVERIFY(calendar.addNotebook(QStringLiteral("N"), false));
    // Adding a known name again is refused and does not overwrite its visibility, as the next line
    // shows: N is still hidden. Changing it takes updateNotebook().
    QVERIFY(!calendar.addNotebook(QStringLiteral("N"), true));
    QVERIFY(!calendar.isVisible(QStringLiteral("N")));
    QVERIFY(calendar.hasValidNotebook(QStringLiteral("N")));
    QVERIFY(calendar.updateNotebook(QStringLiteral("N"), true));
    QVERIFY(calendar.isVisible(QStringLiteral("N")));
    QVERIFY(!calendar.updateNotebook(QStringLiteral("missing"), true));

    QVERIFY(calendar.defaultNotebook().isEmpty());
    // Only a known notebook can become the default; the refused call leaves no default behind.
    QVERIFY(!calendar.setDefaultNotebook(QStringLiteral("missing")));
    QVERIFY(calendar.setDefaultNotebook(QStringLiteral("N")));
    QCOMPARE(calendar.defaultNotebook(), QStringLiteral("N"));

    QVERIFY(calendar.addNotebook(QStringLiteral("Empty"), true));
    Todo::Ptr todo = makeTodo(QStringLiteral("t"));
    calendar.addIncidence(todo);
    QVERIFY(calendar.setNotebook(todo, QStringLiteral("N")));
    // Only notebooks with incidences are listed.
    QCOMPARE(calendar.notebooks(), strings({"N"}));
    QCOMPARE(calendar.notebook(todo), QStringLiteral("N"));
    QCOMPARE(calendar.notebook(todo->uid()), QStringLiteral("N"));
    QCOMPARE(calendar.incidences(QStringLiteral("N")), Incidence::List {todo});
    // A null name does not restrict the query, so the to-do is returned although it belongs to N.
    QCOMPARE(calendar.incidences(QString()), Incidence::List {todo});
    QVERIFY(calendar.incidences(QStringLiteral("Empty")).isEmpty());

    // Deleting a notebook leaves associations and the default alone.
    QVERIFY(calendar.deleteNotebook(QStringLiteral("N")));
    QVERIFY(!calendar.deleteNotebook(QStringLiteral("N")));
    QCOMPARE(calendar.notebook(todo), QStringLiteral("N"));
    QCOMPARE(calendar.defaultNotebook(), QStringLiteral("N"));
    QVERIFY(calendar.isVisible(todo)); // its notebook is no longer known

    // Forgets which incidence belongs where but not the notebooks themselves, so "Empty" is still
    // valid afterwards.
    calendar.clearNotebookAssociations();
    QVERIFY(calendar.notebooks().isEmpty());
    QVERIFY(calendar.notebook(todo).isEmpty());
    QVERIFY(calendar.hasValidNotebook(QStringLiteral("Empty")));
}

void tst_Calendar::setNotebook()
{
    TestCalendar calendar;
    calendar.addNotebook(QStringLiteral("A"), true);
    calendar.addNotebook(QStringLiteral("B"), true);
    Event::Ptr outside = makeEvent(QStringLiteral("outside"), at(berlin(), 2024, 5, 1, 9));
    QTest::ignoreMessage(QtWarningMsg, "cannot set notebook until incidence has been added");
    QVERIFY(!calendar.setNotebook(outside, QStringLiteral("A")));
    // Asking for no notebook is accepted even for an incidence that was not added, because there
    // is no association to create.
    QVERIFY(calendar.setNotebook(outside, QString()));
    QVERIFY(calendar.notebooks().isEmpty());

    Event::Ptr master = makeEvent(QStringLiteral("master"), at(berlin(), 2024, 5, 1, 9));
    master->recurrence()->setDaily(1);
    const Incidence::Ptr exception = Calendar::createException(master, at(berlin(), 2024, 5, 2, 9));
    exception->setSummary(QStringLiteral("exception"));
    calendar.addIncidence(master);
    calendar.addIncidence(exception);
    // Series and exception are both put into A one by one. The exception may be assigned here
    // because its series is already in the same notebook.
    QVERIFY(calendar.setNotebook(master, QStringLiteral("A")));
    QVERIFY(calendar.setNotebook(exception, QStringLiteral("A")));

    // An exception cannot leave its series' notebook on its own.
    QTest::ignoreMessage(QtWarningMsg, "cannot set notebook for child incidences");
    QVERIFY(!calendar.setNotebook(exception, QStringLiteral("B")));

    // Moving the series moves its exceptions along. The observers hear of the
    // series once for leaving A, then of the series and each exception for
    // joining B.
    RecordingObserver observer;
    calendar.registerObserver(&observer);
    QVERIFY(calendar.setNotebook(master, QStringLiteral("B")));
    QCOMPARE(observer.take(), (strings({"changed master", "changed master", "changed exception"})));
    // This observer is declared after the calendar and destroyed before it. Left registered, it
    // would be called by the calendar's close() after its lifetime.
    calendar.unregisterObserver(&observer);
    QCOMPARE(calendar.notebook(master), QStringLiteral("B"));
    const Incidence::List inB = calendar.incidences(QStringLiteral("B"));
    // Uses contains() because the order of incidences within a notebook is not part of this check.
    QVERIFY(inB.contains(master));
    QVERIFY(inB.contains(exception));
    QVERIFY(calendar.incidences(QStringLiteral("A")).isEmpty());
}

void tst_Calendar::notebookVisibilityCache()
{
    TestCalendar calendar;
    calendar.addNotebook(QStringLiteral("N"), true);
    calendar.addNotebook(QStringLiteral("M"), true);
    Todo::Ptr inN = makeTodo(QStringLiteral("n"));
    Todo::Ptr inM = makeTodo(QStringLiteral("m"));
    Todo::Ptr uncached = makeTodo(QStringLiteral("u"));
    for (const Todo::Ptr &todo : {inN, inM, uncached})
        calendar.addIncidence(todo);
    calendar.setNotebook(inN, QStringLiteral("N"));
    calendar.setNotebook(inM, QStringLiteral("M"));
    calendar.setNotebook(uncached, QStringLiteral("N"));
    // Asking for the visibility stores the answer. This is done for two of the to-dos and left out
    // for the third, so the test covers both the stored and the fresh case.
    QVERIFY(calendar.isVisible(inN));
    QVERIFY(calendar.isVisible(inM));

    // Changing the notebook has to refresh the stored answers of its members, or inN would still
    // count as visible. The stored answer for inM, in another notebook, stays valid.
    QVERIFY(calendar.updateNotebook(QStringLiteral("N"), false));
    QVERIFY(!calendar.isVisible(inN));
    QVERIFY(calendar.isVisible(inM));
    QVERIFY(!calendar.isVisible(uncached)); // computed now from the notebook

    // Moving to another notebook keeps the cached answer.
    calendar.setNotebook(inN, QStringLiteral("M"));
    QVERIFY(!calendar.isVisible(inN));
    // Clearing the associations also drops the stored answers. The to-do then belongs to no
    // notebook and is visible again.
    calendar.clearNotebookAssociations();
    QVERIFY(calendar.isVisible(inN));
}

void tst_Calendar::debugMessages()
{
    TestCalendar calendar;
    calendar.addNotebook(QStringLiteral("N"), true);
    Todo::Ptr todo = makeTodo(QStringLiteral("t"), QStringLiteral("todo-uid"));
    calendar.addIncidence(todo);

    // Debug output of this category has to be enabled, as the announced messages would otherwise
    // not arrive and the test would fail.
    QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora.debug=true"));
    QTest::ignoreMessage(QtDebugMsg, "setting notebook N for todo-uid");
    calendar.setNotebook(todo, QStringLiteral("N"));
    QTest::ignoreMessage(QtDebugMsg, "Warning: incidence is 0");
    calendar.removeRelations(Incidence::Ptr());
    // Filter rules apply to the whole process, so they are reset for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
}

void tst_Calendar::duplicates()
{
    TestCalendar calendar;
    calendar.addNotebook(QStringLiteral("N"), true);
    const QDateTime start = at(berlin(), 2024, 5, 1, 9);
    Event::Ptr original = makeEvent(QStringLiteral("meeting"), start);
    // The same instant in another zone: 09:00 in Berlin on 1 May is 07:00 UTC. It still counts as
    // a duplicate.
    Event::Ptr copy = makeEvent(QStringLiteral("meeting"), start.toUTC());
    // Differs from the original only in the case of one letter, which is enough not to be a
    // duplicate.
    Event::Ptr otherSummary = makeEvent(QStringLiteral("Meeting"), start);
    Event::Ptr noNotebook = makeEvent(QStringLiteral("meeting"), start);
    for (const Event::Ptr &event : {original, copy, otherSummary, noNotebook})
        calendar.addIncidence(event);
    calendar.setNotebook(original, QStringLiteral("N"));
    calendar.setNotebook(copy, QStringLiteral("N"));
    calendar.setNotebook(otherSummary, QStringLiteral("N"));

    // The event passed in matches itself, but it belongs to no notebook and so is not among the
    // results. That leaves the original and its copy.
    const Incidence::List found = calendar.duplicates(noNotebook);
    QCOMPARE(found.size(), 2);
    QVERIFY(found.contains(original));
    QVERIFY(found.contains(copy));
    // An incidence of a notebook finds itself among its duplicates.
    const Incidence::List own = calendar.duplicates(original);
    QCOMPARE(own.size(), 2);
    QVERIFY(own.contains(original));
    QVERIFY(own.contains(copy));
}

void tst_Calendar::staticSorts()
{
    const QTimeZone b = berlin();
    const Event::List events {makeEvent(QStringLiteral("b"), at(b, 2024, 5, 2, 9)),
            makeEvent(QStringLiteral("a"), at(b, 2024, 5, 1, 9))};
    QCOMPARE(summaries(Calendar::sortEvents(events, EventSortByStart, SortAscending)),
            strings({"a", "b"}));
    QCOMPARE(summaries(events), strings({"b", "a"})); // the const form sorts a copy
    // EventSortNone leaves the order as given, even when descending is requested.
    QCOMPARE(summaries(Calendar::sortEvents(Event::List(events), EventSortNone, SortDescending)),
            strings({"b", "a"}));

    // Sorting is by the number, so ascending puts priority 1 before 9, that is, the most urgent
    // first.
    Todo::Ptr high = makeTodo(QStringLiteral("high"));
    high->setPriority(1);
    Todo::Ptr low = makeTodo(QStringLiteral("low"));
    low->setPriority(9);
    QCOMPARE(summaries(Calendar::sortTodos(
                     Todo::List {low, high}, TodoSortByPriority, SortAscending)),
            strings({"high", "low"}));

    Journal::Ptr later(new Journal), earlier(new Journal);
    later->setSummary(QStringLiteral("later"));
    later->setDtStart(at(b, 2024, 5, 2));
    earlier->setSummary(QStringLiteral("earlier"));
    earlier->setDtStart(at(b, 2024, 5, 1));
    QCOMPARE(summaries(Calendar::sortJournals(
                     Journal::List {earlier, later}, JournalSortByDate, SortDescending)),
            strings({"later", "earlier"}));
}

void tst_Calendar::deleteIncidenceDispatch()
{
    RecordingObserver observer; // outlives the calendar, which reports its close()
    TestCalendar calendar;
    Event::Ptr event = makeEvent(QStringLiteral("e"), at(berlin(), 2024, 5, 1, 9));
    calendar.addIncidence(event);
    // Registered after the event was added, so the record starts empty and the refused deletion
    // can be checked against no calls at all.
    calendar.registerObserver(&observer);

    // A refused change deletes nothing and does not close the bracket.
    calendar.m_refuseChanges = true;
    QVERIFY(!calendar.deleteIncidence(event));
    QCOMPARE(calendar.m_endChanges, 0);
    QVERIFY(calendar.incidence(event->uid()));
    QVERIFY(observer.take().isEmpty());

    calendar.m_refuseChanges = false;
    QVERIFY(calendar.deleteIncidence(event));
    QCOMPARE(calendar.m_endChanges, 1);
    QVERIFY(!calendar.incidence(event->uid()));
    // The flag has been set since the event was added, so remove() setting it again reports
    // nothing.
    QCOMPARE(observer.take(), strings({"aboutToBeDeleted e", "deleted e"}));

    // The generic form ignores what the type's delete answered.
    QVERIFY(calendar.deleteIncidence(event));
    // The event was no longer held, yet the bracket was opened and closed once more. A true result
    // therefore means the change was allowed, not that something was removed.
    QCOMPARE(calendar.m_endChanges, 2);
    calendar.unregisterObserver(&observer);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Calendar)
#include "tst_calendar.moc"
