#ifndef VELMORA_CALENDAR_H
#define VELMORA_CALENDAR_H

#include <Velmora/alarm.h>
#include <Velmora/calfilter.h>
#include <Velmora/customproperties.h>
#include <Velmora/event.h>
#include <Velmora/incidence.h>
#include <Velmora/incidencebase.h>
#include <Velmora/journal.h>
#include <Velmora/person.h>
#include <Velmora/sorting.h>
#include <Velmora/todo.h>
#include <Velmora/velmora_export.h>

#include <QByteArray>
#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace Velmora {

Q_NAMESPACE_EXPORT(VELMORA_EXPORT)

// Whether a calendar may be changed by its user.
enum AccessMode {
    ReadOnly = 0,
    ReadWrite = 1,
};
Q_ENUM_NS(AccessMode)

class CalendarPrivate;

// The abstract base of every calendar. It holds the calendar-wide metadata,
// the modified flag, the current filter, the observers, and the relation and
// notebook bookkeeping, and builds the filtered queries, lookups across the
// three incidence types, instances and exceptions on top of the storage
// operations ("raw" queries, lookups by uid, add and delete) that a concrete
// calendar implements.
class VELMORA_EXPORT Calendar : public QObject,
                                public CustomProperties,
                                public IncidenceBase::IncidenceObserver
{
    Q_OBJECT
    Q_PROPERTY(QString productId READ productId WRITE setProductId)
    Q_PROPERTY(Velmora::Person owner READ owner WRITE setOwner NOTIFY ownerChanged)
    Q_PROPERTY(QString id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(Velmora::AccessMode accessMode READ accessMode WRITE setAccessMode NOTIFY
                    accessModeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    typedef QSharedPointer<Calendar> Ptr;

    // Told synchronously, in registration order, about changes to a calendar.
    // Observers are not owned and must unregister before they are destroyed.
    class VELMORA_EXPORT CalendarObserver
    {
    public:
        virtual ~CalendarObserver();
        virtual void calendarModified(bool modified, Calendar *calendar);
        virtual void calendarIncidenceAdded(const Incidence::Ptr &incidence);
        virtual void calendarIncidenceChanged(const Incidence::Ptr &incidence);
        virtual void calendarIncidenceAboutToBeDeleted(const Incidence::Ptr &incidence);
        virtual void calendarIncidenceDeleted(
                const Incidence::Ptr &incidence, const Calendar *calendar);
        virtual void calendarIncidenceAdditionCanceled(const Incidence::Ptr &incidence);
    };

    // An invalid zone is replaced by the system time zone.
    explicit Calendar(const QTimeZone &timeZone);
    // "UTC" gives UTC; an id that names no valid zone gives the system zone.
    explicit Calendar(const QByteArray &timeZoneId);
    ~Calendar() override;

    // Time zone.
    void setTimeZone(const QTimeZone &timeZone);
    void setTimeZoneId(const QByteArray &timeZoneId);
    QTimeZone timeZone() const;
    QByteArray timeZoneId() const;
    // Switches to newZone, then moves the wall-clock times of every incidence
    // that the current filter shows from oldZone to newZone.
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    // Metadata. Changing the owner marks the calendar modified; the other
    // properties leave the flag alone.
    void setProductId(const QString &productId);
    QString productId() const;
    void setOwner(const Person &owner);
    Person owner() const;
    void setId(const QString &id);
    QString id() const;
    void setName(const QString &name);
    QString name() const;
    void setIcon(const QIcon &icon);
    QIcon icon() const;
    void setAccessMode(AccessMode mode);
    AccessMode accessMode() const;
    // For the host; the library never sets it.
    void setIsLoading(bool isLoading);
    bool isLoading() const;

    // Tells every observer through calendarModified when the flag changes (or
    // when an observer was registered a second time since the last call).
    void setModified(bool modified);
    bool isModified() const;

    // Observers. A null observer is ignored; registering one twice keeps one entry.
    void registerObserver(CalendarObserver *observer);
    void unregisterObserver(CalendarObserver *observer);
    // Switches the incidence notifications on or off; calendarModified is always sent.
    void setObserversEnabled(bool enabled);

    // Filter. The calendar owns the filter that is current when it is destroyed.
    // Null restores the built-in default filter, which lets everything through.
    void setFilter(CalFilter *filter);
    CalFilter *filter() const;

    // Whether deleted incidences are remembered by the concrete calendar.
    void setDeletionTracking(bool enable);
    bool deletionTracking() const;
    bool batchAdding() const;

    // Lookups across the three types: event, then to-do, then journal.
    Incidence::Ptr incidence(const QString &uid, const QDateTime &recurrenceId = QDateTime()) const;
    Incidence::Ptr deleted(const QString &uid, const QDateTime &recurrenceId = QDateTime()) const;

    // Every category of every incidence, each once, in the order first met.
    QStringList categories() const;

    // A detached exception for the occurrence of a recurring incidence at
    // recurrenceId, not added to any calendar; null for a null or non-recurring
    // incidence or an invalid recurrence id.
    static Incidence::Ptr createException(const Incidence::Ptr &incidence,
            const QDateTime &recurrenceId, bool thisAndFuture = false);

    // The alarms due from 1 January 1900 up to to.
    Alarm::List alarmsTo(const QDateTime &to) const;

    static Incidence::List mergeIncidenceList(
            const Event::List &events, const Todo::List &todos, const Journal::List &journals);

    // Sorting; a field outside the enum returns the list unchanged.
    static Event::List sortEvents(
            Event::List &&eventList, EventSortField sortField, SortDirection sortDirection);
    static Event::List sortEvents(
            const Event::List &eventList, EventSortField sortField, SortDirection sortDirection);
    static Todo::List sortTodos(
            Todo::List &&todoList, TodoSortField sortField, SortDirection sortDirection);
    static Todo::List sortTodos(
            const Todo::List &todoList, TodoSortField sortField, SortDirection sortDirection);
    static Journal::List sortJournals(
            Journal::List &&journalList, JournalSortField sortField, SortDirection sortDirection);
    static Journal::List sortJournals(const Journal::List &journalList, JournalSortField sortField,
            SortDirection sortDirection);

    // Filtered queries: the concrete calendar's raw answer without the
    // entries that the current filter hides.
    Event::List events(const QDate &date, const QTimeZone &timeZone = QTimeZone(),
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const;
    Event::List events(const QDateTime &dt) const;
    Event::List events(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const;

    // Relations: children name their parent by uid and may arrive first.
    Incidence::List relations(const QString &uid) const;
    // Whether ancestor is the parent, grandparent and so on of incidence.
    // Terminates on a parent chain that cycles.
    bool isAncestorOf(const Incidence::Ptr &ancestor, const Incidence::Ptr &incidence) const;

    // Notebooks: named groups of incidences, each visible or not.
    bool addNotebook(const QString &notebook, bool isVisible);
    bool updateNotebook(const QString &notebook, bool isVisible);
    bool deleteNotebook(const QString &notebook);
    bool setDefaultNotebook(const QString &notebook);
    QString defaultNotebook() const;
    bool hasValidNotebook(const QString &notebook) const;
    // True for a name that was never added.
    bool isVisible(const QString &notebook) const;
    // The visibility of the incidence's notebook, cached per incidence.
    bool isVisible(const Incidence::Ptr &incidence) const;

    virtual void close() = 0;
    virtual bool save();
    virtual bool reload();
    virtual bool isSaving() const;

    virtual void startBatchAdding();
    virtual void endBatchAdding();

    // Dispatch by type to addEvent, addTodo or addJournal; false for null.
    virtual bool addIncidence(const Incidence::Ptr &incidence);
    // Dispatch by type to deleteEvent, deleteTodo or deleteJournal inside
    // beginChange/endChange; false for null.
    virtual bool deleteIncidence(const Incidence::Ptr &incidence);

    virtual Incidence::List incidences() const;
    virtual Incidence::List incidences(const QDate &date) const;
    virtual Incidence::List rawIncidences() const;
    // The exceptions of a recurring incidence (empty for null).
    virtual Incidence::List instances(const Incidence::Ptr &incidence) const;

    virtual void clearNotebookAssociations();
    // Associates an incidence already in the calendar with a notebook; an
    // empty name associates nothing.
    virtual bool setNotebook(const Incidence::Ptr &incidence, const QString &notebook);
    virtual QString notebook(const Incidence::Ptr &incidence) const;
    virtual QString notebook(const QString &uid) const;
    // The notebooks that hold at least one incidence.
    virtual QStringList notebooks() const;
    // An empty name gives the incidences of every notebook.
    virtual Incidence::List incidences(const QString &notebook) const;

    // The incidences of any notebook with the same start and summary.
    virtual Incidence::List duplicates(const Incidence::Ptr &incidence);
    virtual bool deleteIncidenceInstances(const Incidence::Ptr &incidence) = 0;

    virtual Incidence::Ptr incidenceFromSchedulingID(const QString &sid) const;
    virtual Incidence::List incidencesFromSchedulingID(const QString &sid) const;

    virtual bool beginChange(const Incidence::Ptr &incidence);
    virtual bool endChange(const Incidence::Ptr &incidence);

    virtual bool addEvent(const Event::Ptr &event) = 0;
    virtual bool deleteEvent(const Event::Ptr &event) = 0;
    virtual bool deleteEventInstances(const Event::Ptr &event) = 0;
    virtual Event::List events(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const;
    virtual Event::List rawEvents(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    virtual Event::List rawEventsForDate(const QDateTime &dt) const = 0;
    virtual Event::List rawEvents(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const = 0;
    virtual Event::List rawEventsForDate(const QDate &date, const QTimeZone &timeZone = QTimeZone(),
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    virtual Event::Ptr event(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual Event::Ptr deletedEvent(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual Event::List deletedEvents(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    virtual Event::List eventInstances(const Incidence::Ptr &event,
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const = 0;

    virtual bool addTodo(const Todo::Ptr &todo) = 0;
    virtual bool deleteTodo(const Todo::Ptr &todo) = 0;
    virtual bool deleteTodoInstances(const Todo::Ptr &todo) = 0;
    virtual Todo::List todos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const;
    virtual Todo::List todos(const QDate &date) const;
    virtual Todo::List todos(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const;
    virtual Todo::List rawTodos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    virtual Todo::List rawTodosForDate(const QDate &date) const = 0;
    virtual Todo::List rawTodos(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const = 0;
    virtual Todo::Ptr todo(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual Todo::Ptr deletedTodo(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual Todo::List deletedTodos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    virtual Todo::List todoInstances(const Incidence::Ptr &todo,
            TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const = 0;

    virtual bool addJournal(const Journal::Ptr &journal) = 0;
    virtual bool deleteJournal(const Journal::Ptr &journal) = 0;
    virtual bool deleteJournalInstances(const Journal::Ptr &journal) = 0;
    virtual Journal::List journals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const;
    virtual Journal::List journals(const QDate &date) const;
    virtual Journal::List rawJournals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    virtual Journal::List rawJournalsForDate(const QDate &date) const = 0;
    virtual Journal::Ptr journal(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual Journal::Ptr deletedJournal(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual Journal::List deletedJournals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    virtual Journal::List journalInstances(const Incidence::Ptr &journal,
            JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const = 0;

    // Links the incidence to waiting orphans and to its parent; a link that
    // would close a loop is refused with a warning. Null does nothing.
    virtual void setupRelations(const Incidence::Ptr &incidence);
    // Undoes that bookkeeping before the incidence leaves the calendar: its
    // children wait as orphans again.
    virtual void removeRelations(const Incidence::Ptr &incidence);

    // The alarms that fall due between from and to.
    virtual Alarm::List alarms(const QDateTime &from, const QDateTime &to,
            bool excludeBlockedAlarms = false) const = 0;

    // Stamps the last-modified time of the changed incidence, notifies the
    // observers and marks the calendar modified.
    void incidenceUpdated(const QString &uid, const QDateTime &recurrenceId) override;

Q_SIGNALS:
    void filterChanged();
    void idChanged();
    void nameChanged();
    void iconChanged();
    void accessModeChanged();
    void ownerChanged();
    void isLoadingChanged();

protected:
    // Each does nothing for a null incidence or while observers are disabled.
    void notifyIncidenceAdded(const Incidence::Ptr &incidence);
    void notifyIncidenceChanged(const Incidence::Ptr &incidence);
    void notifyIncidenceAboutToBeDeleted(const Incidence::Ptr &incidence);
    void notifyIncidenceDeleted(const Incidence::Ptr &incidence);
    void notifyIncidenceAdditionCanceled(const Incidence::Ptr &incidence);

    // The alarms of one incidence that fall due in [from, to], appended to alarms.
    void appendAlarms(Alarm::List &alarms, const Incidence::Ptr &incidence, const QDateTime &from,
            const QDateTime &to) const;
    void appendRecurringAlarms(Alarm::List &alarms, const Incidence::Ptr &incidence,
            const QDateTime &from, const QDateTime &to) const;

    // Called after the zone changed; the concrete calendar re-indexes here.
    virtual void doSetTimeZone(const QTimeZone &timeZone);
    void customPropertyUpdated() override;
    virtual void virtual_hook(int id, void *data);

private:
    friend class CalendarPrivate;
    QScopedPointer<CalendarPrivate> d;
    Q_DISABLE_COPY(Calendar)
};

} // namespace Velmora

#endif
