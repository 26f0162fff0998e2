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

/** Whether a calendar may be changed by its user; stored for the host, not enforced. */
enum AccessMode {
    ReadOnly = 0, /**< the host should not change the calendar */
    ReadWrite = 1, /**< the calendar may be changed (the default) */
};
Q_ENUM_NS(AccessMode)

class CalendarPrivate;

/**
 * The abstract base of every calendar. It holds the calendar-wide metadata,
 * the modified flag, the current filter, the observers, and the relation and
 * notebook bookkeeping, and builds the filtered queries, lookups across the
 * three incidence types, instances and exceptions on top of the storage
 * operations ("raw" queries, lookups by uid, add and delete) that a concrete
 * calendar implements.
 *
 * Queries answer empty lists or null pointers for what they do not find;
 * nothing throws. A calendar is used from one thread at a time.
 *
 * Date queries are asked in a zone, the calendar's timeZone() when none is
 * given. An all-day item's dates are the same dates in every zone, and a
 * floating date-time (Qt::LocalTime) is wall-clock time in the zone of the
 * query; neither is ever read in the zone of the process.
 */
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
    /** A shared handle to a calendar. */
    typedef QSharedPointer<Calendar> Ptr;

    /**
     * Told synchronously, in registration order, about changes to a calendar.
     * Every notification has an empty default body. Observers are not owned
     * and must unregister before they are destroyed.
     */
    class VELMORA_EXPORT CalendarObserver
    {
    public:
        /** Does not unregister the observer from any calendar. */
        virtual ~CalendarObserver();
        /** The modified flag of @p calendar was set to @p modified (or an observer
            registered again); sent even while incidence notifications are off. */
        virtual void calendarModified(bool modified, Calendar *calendar);
        /** The incidence was added to the calendar (also when it was stored already). */
        virtual void calendarIncidenceAdded(const Incidence::Ptr &incidence);
        /** A stored incidence changed, or moved to another notebook. */
        virtual void calendarIncidenceChanged(const Incidence::Ptr &incidence);
        /** The incidence is about to be deleted; it is still in the calendar. */
        virtual void calendarIncidenceAboutToBeDeleted(const Incidence::Ptr &incidence);
        /** The deletion of the incidence from @p calendar is over, whether it
            found the incidence or not. */
        virtual void calendarIncidenceDeleted(
                const Incidence::Ptr &incidence, const Calendar *calendar);
        /** An addition of the incidence was given up by the concrete calendar. */
        virtual void calendarIncidenceAdditionCanceled(const Incidence::Ptr &incidence);
    };

    /** A calendar in @p timeZone; an invalid zone is replaced by the system time zone. */
    explicit Calendar(const QTimeZone &timeZone);
    /** A calendar in the zone named by @p timeZoneId, chosen as setTimeZoneId() does. */
    explicit Calendar(const QByteArray &timeZoneId);
    /** Deletes the current filter and the built-in default one; observers are not told. */
    ~Calendar() override;

    /** Sets the zone that date queries and the date index use; an invalid zone
        becomes the system time zone. The incidences are not shifted. */
    void setTimeZone(const QTimeZone &timeZone);
    /** Sets the zone by id: exactly "UTC" gives UTC, an id that names no valid
        zone gives the system time zone. */
    void setTimeZoneId(const QByteArray &timeZoneId);
    /** The calendar's time zone; always valid. */
    QTimeZone timeZone() const;
    /** The id of the calendar's time zone, such as "Europe/Berlin" or "UTC". */
    QByteArray timeZoneId() const;
    /** Switches the calendar to @p newZone, then moves the wall-clock times of
        every incidence that the current filter shows from @p oldZone to @p newZone. */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    /** Stores the product id of the calendar's data; no signal, the modified flag is left alone. */
    void setProductId(const QString &productId);
    /** The product id; empty until set. */
    QString productId() const;
    /** Stores the owner; a different owner marks the calendar modified and emits ownerChanged(). */
    void setOwner(const Person &owner);
    /** The owner; "Unknown Name" with a placeholder address until set. */
    Person owner() const;
    /** Stores the calendar's id and emits idChanged() when it differs; any text is accepted. */
    void setId(const QString &id);
    /** The calendar's id; empty until set. */
    QString id() const;
    /** Stores the display name and emits nameChanged() when it differs. */
    void setName(const QString &name);
    /** The display name; empty until set. */
    QString name() const;
    /** Stores the icon and always emits iconChanged(), as icons cannot be compared. */
    void setIcon(const QIcon &icon);
    /** The icon; a null icon until set. */
    QIcon icon() const;
    /** Stores the access mode and emits accessModeChanged() when it differs. */
    void setAccessMode(AccessMode mode);
    /** The access mode; ReadWrite until set. */
    AccessMode accessMode() const;
    /** Stores whether the host is loading the calendar and emits
        isLoadingChanged() when it differs; the library never calls it. */
    void setIsLoading(bool isLoading);
    /** Whether the host said it is loading the calendar; false until set. */
    bool isLoading() const;

    /** Sets the modified flag and tells every observer through calendarModified()
        when the flag changes (or when an observer registered again since the last call). */
    void setModified(bool modified);
    /** Whether the calendar changed since it was created, closed or last marked unmodified. */
    bool isModified() const;

    /** Appends @p observer to the observers; null is ignored. One already registered
        is not added again, but the next setModified() then notifies even without a change. */
    void registerObserver(CalendarObserver *observer);
    /** Removes @p observer from the observers; null or an unknown observer is ignored. */
    void unregisterObserver(CalendarObserver *observer);
    /** Switches the incidence notifications on or off; calendarModified() is always sent. */
    void setObserversEnabled(bool enabled);

    /** Makes @p filter the current filter and emits filterChanged(); null restores
        the built-in default filter, which lets everything through. The calendar
        deletes the filter that is current when it is destroyed. */
    void setFilter(CalFilter *filter);
    /** The current filter; never null. */
    CalFilter *filter() const;

    /** Sets whether the concrete calendar remembers deleted incidences (default true). */
    void setDeletionTracking(bool enable);
    /** Whether deleted incidences are remembered. */
    bool deletionTracking() const;
    /** Whether a batch of additions is open (between startBatchAdding() and endBatchAdding()). */
    bool batchAdding() const;

    /** The event, else the to-do, else the journal with @p uid and @p recurrenceId
        (invalid for the master); null when none matches. */
    Incidence::Ptr incidence(const QString &uid, const QDateTime &recurrenceId = QDateTime()) const;
    /** The deleted event, to-do or journal with @p uid and @p recurrenceId, looked up
        in that order; null when none matches or deletion tracking is off. */
    Incidence::Ptr deleted(const QString &uid, const QDateTime &recurrenceId = QDateTime()) const;

    /** Every category of every incidence, each once (case-sensitive), in the order first met. */
    QStringList categories() const;

    /** A detached exception for the occurrence of a recurring incidence at
        @p recurrenceId, not added to any calendar; null for a null or
        non-recurring incidence or an invalid recurrence id. */
    static Incidence::Ptr createException(const Incidence::Ptr &incidence,
            const QDateTime &recurrenceId, bool thisAndFuture = false);

    /** The alarms due from 1 January 1900 00:00 local time up to @p to, as alarms() finds them. */
    Alarm::List alarmsTo(const QDateTime &to) const;

    /** All events, then all to-dos, then all journals, each group in its given order. */
    static Incidence::List mergeIncidenceList(
            const Event::List &events, const Todo::List &todos, const Journal::List &journals);

    /** Sorts @p eventList in place by the field and direction and returns it; a
        field outside the enum leaves it unchanged. Equal entries keep no defined order. */
    static Event::List sortEvents(
            Event::List &&eventList, EventSortField sortField, SortDirection sortDirection);
    /** A sorted copy of @p eventList; a field outside the enum leaves the order unchanged. */
    static Event::List sortEvents(
            const Event::List &eventList, EventSortField sortField, SortDirection sortDirection);
    /** Sorts @p todoList in place by the field and direction and returns it; a
        field outside the enum leaves it unchanged. Equal entries keep no defined order. */
    static Todo::List sortTodos(
            Todo::List &&todoList, TodoSortField sortField, SortDirection sortDirection);
    /** A sorted copy of @p todoList; a field outside the enum leaves the order unchanged. */
    static Todo::List sortTodos(
            const Todo::List &todoList, TodoSortField sortField, SortDirection sortDirection);
    /** Sorts @p journalList in place by the field and direction and returns it; a
        field outside the enum leaves it unchanged. Equal entries keep no defined order. */
    static Journal::List sortJournals(
            Journal::List &&journalList, JournalSortField sortField, SortDirection sortDirection);
    /** A sorted copy of @p journalList; a field outside the enum leaves the order unchanged. */
    static Journal::List sortJournals(const Journal::List &journalList, JournalSortField sortField,
            SortDirection sortDirection);

    /** The events that occur on @p date in @p timeZone (the calendar's when
        invalid), sorted, without those the current filter hides. */
    Event::List events(const QDate &date, const QTimeZone &timeZone = QTimeZone(),
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const;
    /** The events that occur on the date of @p dt in its zone (the calendar's for
        a floating @p dt), unsorted and filtered. */
    Event::List events(const QDateTime &dt) const;
    /** The events of rawEvents(start, end, timeZone, inclusive) that the current
        filter shows. */
    Event::List events(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const;

    /** The children recorded for the parent @p uid (children name their parent by
        uid and may arrive first); empty when there are none. */
    Incidence::List relations(const QString &uid) const;
    /** Whether @p ancestor is the parent, grandparent and so on of @p incidence;
        false for null and for a parent chain that cycles without reaching it. */
    bool isAncestorOf(const Incidence::Ptr &ancestor, const Incidence::Ptr &incidence) const;

    /** Adds a notebook (a named group of incidences) with its visibility; false
        if the name is known already. */
    bool addNotebook(const QString &notebook, bool isVisible);
    /** Changes the visibility of a known notebook, also for the cached answers of
        its incidences; false for an unknown name. */
    bool updateNotebook(const QString &notebook, bool isVisible);
    /** Forgets a notebook name; its incidences stay associated with it. False when unknown. */
    bool deleteNotebook(const QString &notebook);
    /** Makes a known notebook the default one; false for an unknown name. */
    bool setDefaultNotebook(const QString &notebook);
    /** The default notebook; empty until set. */
    QString defaultNotebook() const;
    /** Whether the notebook name was added (and not deleted). */
    bool hasValidNotebook(const QString &notebook) const;
    /** The visibility of the notebook; true for a name that was never added. */
    bool isVisible(const QString &notebook) const;
    /** The visibility of the incidence's notebook, cached per incidence; true for
        an incidence without a known notebook, false for null. */
    bool isVisible(const Incidence::Ptr &incidence) const;

    /** Removes every incidence from the calendar. */
    virtual void close() = 0;
    /** Writes the calendar to its store, if it has one; returns true here. */
    virtual bool save();
    /** Reads the calendar again from its store, if it has one; returns true here. */
    virtual bool reload();
    /** Whether a save is in progress; always false here. */
    virtual bool isSaving() const;

    /** Opens a batch of additions; batchAdding() is true until endBatchAdding(). */
    virtual void startBatchAdding();
    /** Closes the batch of additions. */
    virtual void endBatchAdding();

    /** Adds the incidence through addEvent(), addTodo() or addJournal() by its type
        and returns that result; false for null or another type. */
    virtual bool addIncidence(const Incidence::Ptr &incidence);
    /** Deletes the incidence through deleteEvent(), deleteTodo() or deleteJournal()
        inside beginChange()/endChange(); false for null, another type or a refused change. */
    virtual bool deleteIncidence(const Incidence::Ptr &incidence);

    /** Every event, to-do and journal that the current filter shows, in that order. */
    virtual Incidence::List incidences() const;
    /** The events, to-dos and journals on @p date that the current filter shows. */
    virtual Incidence::List incidences(const QDate &date) const;
    /** Every event, to-do and journal of the calendar, unsorted and unfiltered. */
    virtual Incidence::List rawIncidences() const;
    /** The exceptions of a recurring incidence, without the master; empty for null. */
    virtual Incidence::List instances(const Incidence::Ptr &incidence) const;

    /** Forgets every association of an incidence with a notebook; the notebooks stay. */
    virtual void clearNotebookAssociations();
    /** Associates an incidence already in the calendar, and its exceptions, with a
        notebook; false for null, for an incidence not in the calendar and for an
        exception moved to another notebook. An empty name adds no association and
        returns true. */
    virtual bool setNotebook(const Incidence::Ptr &incidence, const QString &notebook);
    /** The notebook of the incidence's uid; empty for null or when it has none. */
    virtual QString notebook(const Incidence::Ptr &incidence) const;
    /** The notebook of the incidences with @p uid; empty when they have none. */
    virtual QString notebook(const QString &uid) const;
    /** The notebooks that hold at least one incidence, each once. */
    virtual QStringList notebooks() const;
    /** The incidences associated with @p notebook; an empty name gives those of every notebook. */
    virtual Incidence::List incidences(const QString &notebook) const;

    /** The incidences associated with a notebook that have the same start (or both
        none) and the same summary as @p incidence, itself included when it has a
        notebook; empty for null. */
    virtual Incidence::List duplicates(const Incidence::Ptr &incidence);
    /** Deletes every exception (incidence with a recurrence id) that shares the
        incidence's uid and type; the master stays. */
    virtual bool deleteIncidenceInstances(const Incidence::Ptr &incidence) = 0;

    /** The first incidence whose scheduling id (its uid unless set) equals @p sid, or null. */
    virtual Incidence::Ptr incidenceFromSchedulingID(const QString &sid) const;
    /** Every incidence whose scheduling id (its uid unless set) equals @p sid. */
    virtual Incidence::List incidencesFromSchedulingID(const QString &sid) const;

    /** Called before deleteIncidence() changes the calendar; false refuses the
        change. Returns true here. */
    virtual bool beginChange(const Incidence::Ptr &incidence);
    /** Called after deleteIncidence() changed the calendar; returns true here. */
    virtual bool endChange(const Incidence::Ptr &incidence);

    /** Stores an event; false when it cannot be added (such as null). */
    virtual bool addEvent(const Event::Ptr &event) = 0;
    /** Deletes a stored event; false when it is not in the calendar. */
    virtual bool deleteEvent(const Event::Ptr &event) = 0;
    /** Deletes every exception of the event; the master stays. */
    virtual bool deleteEventInstances(const Event::Ptr &event) = 0;
    /** Every event that the current filter shows, sorted. */
    virtual Event::List events(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const;
    /** Every event of the calendar, masters and exceptions, sorted; unfiltered. */
    virtual Event::List rawEvents(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    /** The events that occur on the date of @p dt in its zone (the calendar's for
        a floating @p dt), unsorted; unfiltered. */
    virtual Event::List rawEventsForDate(const QDateTime &dt) const = 0;
    /** Without @p inclusive and with both dates valid: the events that an
        occurrence shows in the days from @p start to @p end in @p timeZone (the
        calendar's when invalid), by the rule of OccurrenceIterator (an
        occurrence's span, its end excluded, overlaps the days; exceptions where
        they are). Otherwise the events that overlap [start 00:00, end
        23:59:59.999], or lie wholly inside it when @p inclusive; an invalid date
        imposes no bound on its side. Unfiltered. */
    virtual Event::List rawEvents(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const = 0;
    /** The events that an occurrence shows on @p date in @p timeZone (the
        calendar's when invalid), the same set as rawEvents(date, date,
        timeZone), sorted; empty for an invalid date. All-day events occur on
        their dates and floating ones at their wall-clock times in that zone.
        Unfiltered. */
    virtual Event::List rawEventsForDate(const QDate &date, const QTimeZone &timeZone = QTimeZone(),
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    /** The event with @p uid and @p recurrenceId (invalid for the master), or null. */
    virtual Event::Ptr event(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    /** The deleted event with @p uid and @p recurrenceId; null when none matches
        or deletion tracking is off. */
    virtual Event::Ptr deletedEvent(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    /** Every deleted event, sorted; empty when deletion tracking is off. */
    virtual Event::List deletedEvents(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    /** The event exceptions with the incidence's uid, sorted; empty for null. */
    virtual Event::List eventInstances(const Incidence::Ptr &event,
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const = 0;

    /** Stores a to-do; false when it cannot be added (such as null). */
    virtual bool addTodo(const Todo::Ptr &todo) = 0;
    /** Deletes a stored to-do; false when it is not in the calendar. */
    virtual bool deleteTodo(const Todo::Ptr &todo) = 0;
    /** Deletes every exception of the to-do; the master stays. */
    virtual bool deleteTodoInstances(const Todo::Ptr &todo) = 0;
    /** Every to-do that the current filter shows, sorted. */
    virtual Todo::List todos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const;
    /** The to-dos of rawTodosForDate(@p date) that the current filter shows. */
    virtual Todo::List todos(const QDate &date) const;
    /** The to-dos of rawTodos(start, end, timeZone, inclusive) that the current filter shows. */
    virtual Todo::List todos(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const;
    /** Every to-do of the calendar, masters and exceptions, sorted; unfiltered. */
    virtual Todo::List rawTodos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    /** The to-dos due on @p date or recurring on it; unfiltered. */
    virtual Todo::List rawTodosForDate(const QDate &date) const = 0;
    /** The to-dos whose due date (or start) lies in [start 00:00, end 23:59:59.999]
        in @p timeZone (the calendar's when invalid); an all-day or floating due
        date counts with its own date. Unfiltered. */
    virtual Todo::List rawTodos(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const = 0;
    /** The to-do with @p uid and @p recurrenceId (invalid for the master), or null. */
    virtual Todo::Ptr todo(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    /** The deleted to-do with @p uid and @p recurrenceId; null when none matches
        or deletion tracking is off. */
    virtual Todo::Ptr deletedTodo(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    /** Every deleted to-do, sorted; empty when deletion tracking is off. */
    virtual Todo::List deletedTodos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    /** The to-do exceptions with the incidence's uid, sorted; empty for null. */
    virtual Todo::List todoInstances(const Incidence::Ptr &todo,
            TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const = 0;

    /** Stores a journal; false when it cannot be added (such as null). */
    virtual bool addJournal(const Journal::Ptr &journal) = 0;
    /** Deletes a stored journal; false when it is not in the calendar. */
    virtual bool deleteJournal(const Journal::Ptr &journal) = 0;
    /** Deletes every exception of the journal; the master stays. */
    virtual bool deleteJournalInstances(const Journal::Ptr &journal) = 0;
    /** Every journal that the current filter shows, sorted. */
    virtual Journal::List journals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const;
    /** The journals of rawJournalsForDate(@p date) that the current filter shows. */
    virtual Journal::List journals(const QDate &date) const;
    /** Every journal of the calendar, masters and exceptions, sorted; unfiltered. */
    virtual Journal::List rawJournals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    /** The journals that start on @p date in the calendar's zone; unfiltered. */
    virtual Journal::List rawJournalsForDate(const QDate &date) const = 0;
    /** The journal with @p uid and @p recurrenceId (invalid for the master), or null. */
    virtual Journal::Ptr journal(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    /** The deleted journal with @p uid and @p recurrenceId; null when none matches
        or deletion tracking is off. */
    virtual Journal::Ptr deletedJournal(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const = 0;
    /** Every deleted journal, sorted; empty when deletion tracking is off. */
    virtual Journal::List deletedJournals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const = 0;
    /** The journal exceptions with the incidence's uid, sorted; empty for null. */
    virtual Journal::List journalInstances(const Incidence::Ptr &journal,
            JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const = 0;

    /** Links the incidence to waiting orphans and to its parent; a link that
        would close a loop is refused with a warning. Null does nothing. */
    virtual void setupRelations(const Incidence::Ptr &incidence);
    /** Undoes that bookkeeping before the incidence leaves the calendar: its
        children wait as orphans again. Null does nothing. */
    virtual void removeRelations(const Incidence::Ptr &incidence);

    /** The enabled alarms of the calendar's incidences that have a trigger or a
        repetition in [from, to]; what @p excludeBlockedAlarms excludes is up to the
        concrete calendar. */
    virtual Alarm::List alarms(const QDateTime &from, const QDateTime &to,
            bool excludeBlockedAlarms = false) const = 0;

    /** Stamps the last-modified time of the changed incidence, notifies the
        observers and marks the calendar modified; an unknown uid is ignored. */
    void incidenceUpdated(const QString &uid, const QDateTime &recurrenceId) override;

Q_SIGNALS:
    /** Emitted by every setFilter() call. */
    void filterChanged();
    /** Emitted when setId() changes the id. */
    void idChanged();
    /** Emitted when setName() changes the name. */
    void nameChanged();
    /** Emitted by every setIcon() call. */
    void iconChanged();
    /** Emitted when setAccessMode() changes the mode. */
    void accessModeChanged();
    /** Emitted when setOwner() changes the owner. */
    void ownerChanged();
    /** Emitted when setIsLoading() changes the flag. */
    void isLoadingChanged();

protected:
    /** Tells the observers that the incidence was added and records the non-UTC
        zones of its start and end; nothing for null or while observers are off. */
    void notifyIncidenceAdded(const Incidence::Ptr &incidence);
    /** Tells the observers that the incidence changed; nothing for null or while they are off. */
    void notifyIncidenceChanged(const Incidence::Ptr &incidence);
    /** Tells the observers that the incidence is about to be deleted; nothing for
        null or while observers are off. */
    void notifyIncidenceAboutToBeDeleted(const Incidence::Ptr &incidence);
    /** Tells the observers that the incidence was deleted from this calendar;
        nothing for null or while observers are off. */
    void notifyIncidenceDeleted(const Incidence::Ptr &incidence);
    /** Tells the observers that adding the incidence was given up; nothing for
        null or while observers are off. */
    void notifyIncidenceAdditionCanceled(const Incidence::Ptr &incidence);

    /** Appends to @p alarms each enabled alarm of a non-recurring incidence with
        a trigger or repetition in [from, to]; nothing for null. */
    void appendAlarms(Alarm::List &alarms, const Incidence::Ptr &incidence, const QDateTime &from,
            const QDateTime &to) const;
    /** Appends to @p alarms each enabled alarm of a recurring incidence whose trigger
        or repetition for some occurrence falls in [from, to]; repetitions of earlier
        occurrences are looked for at most 1000 occurrences back. Nothing for null. */
    void appendRecurringAlarms(Alarm::List &alarms, const Incidence::Ptr &incidence,
            const QDateTime &from, const QDateTime &to) const;

    /** Called after the zone changed, with the stored (valid) zone; the concrete
        calendar re-indexes here. Does nothing here. */
    virtual void doSetTimeZone(const QTimeZone &timeZone);
    /** Marks the calendar modified when one of its custom properties changed. */
    void customPropertyUpdated() override;
    /** Reserved for extensions without breaking the binary interface; does nothing. */
    virtual void virtual_hook(int id, void *data);

private:
    friend class CalendarPrivate;
    QScopedPointer<CalendarPrivate> d;
    Q_DISABLE_COPY(Calendar)
};

} // namespace Velmora

#endif
