#ifndef VELMORA_MEMORYCALENDAR_H
#define VELMORA_MEMORYCALENDAR_H

#include <Velmora/calendar.h>
#include <Velmora/velmora_export.h>

#include <QByteArray>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QTimeZone>

namespace Velmora {

class MemoryCalendarPrivate;

/**
 * A calendar that keeps all its incidences in memory, indexed by type and
 * uid, by instance identifier and by date (in the calendar's time zone), and
 * that remembers deleted incidences while deletion tracking is on.
 *
 * The calendar observes every incidence it holds: an incidence takes itself
 * out of the date index before a change and goes back in after it, so that
 * date queries stay right when its dates change.
 */
class VELMORA_EXPORT MemoryCalendar : public Calendar
{
    Q_OBJECT

public:
    typedef QSharedPointer<MemoryCalendar> Ptr;

    /** An invalid zone is replaced by the system time zone. */
    explicit MemoryCalendar(const QTimeZone &timeZone);
    /** "UTC" gives UTC; an id that names no valid zone gives the system zone. */
    explicit MemoryCalendar(const QByteArray &timeZoneId);
    /** Closes the calendar first. */
    ~MemoryCalendar() override;

    /** Removes every incidence and every deleted record, clears the notebook
        associations and leaves the calendar unmodified. */
    void close() override;

    /** Stores the incidence by type and uid, indexes it by date, notifies,
        observes it and links its relations. False for null. */
    bool addIncidence(const Incidence::Ptr &incidence) override;
    /** Removes the stored incidence with this type, uid and recurrence id (and
        the exceptions of a recurring master). False for null or when nothing
        matches; the observers hear of the attempt either way. */
    bool deleteIncidence(const Incidence::Ptr &incidence) override;
    /** Deletes every exception with the incidence's uid. Returns true. */
    bool deleteIncidenceInstances(const Incidence::Ptr &incidence) override;

    bool addEvent(const Event::Ptr &event) override;
    bool deleteEvent(const Event::Ptr &event) override;
    bool deleteEventInstances(const Event::Ptr &event) override;
    Event::List rawEvents(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** The events on the date-time's date in its zone, unsorted. */
    Event::List rawEventsForDate(const QDateTime &dt) const override;
    /** Events that overlap [start 00:00, end 23:59:59.999] in the zone (the
        calendar's when invalid), or that lie wholly inside it when inclusive.
        An invalid date imposes no bound on its side. */
    Event::List rawEvents(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const override;
    /** Events that occur on the date; empty for an invalid date. */
    Event::List rawEventsForDate(const QDate &date, const QTimeZone &timeZone = QTimeZone(),
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const override;
    Event::Ptr event(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    Event::Ptr deletedEvent(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    Event::List deletedEvents(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** The stored events with the incidence's uid that have a recurrence id. */
    Event::List eventInstances(const Incidence::Ptr &event,
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const override;

    bool addTodo(const Todo::Ptr &todo) override;
    bool deleteTodo(const Todo::Ptr &todo) override;
    bool deleteTodoInstances(const Todo::Ptr &todo) override;
    Todo::List rawTodos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** To-dos due on the date, then recurring to-dos that recur on it. */
    Todo::List rawTodosForDate(const QDate &date) const override;
    /** Visible to-dos whose due date (or start) lies in the range; recurring
        ones by the end of their recurrence. The flag is not used. */
    Todo::List rawTodos(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const override;
    Todo::Ptr todo(const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    Todo::Ptr deletedTodo(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    Todo::List deletedTodos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const override;
    Todo::List todoInstances(const Incidence::Ptr &todo, TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const override;

    bool addJournal(const Journal::Ptr &journal) override;
    bool deleteJournal(const Journal::Ptr &journal) override;
    bool deleteJournalInstances(const Journal::Ptr &journal) override;
    Journal::List rawJournals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** The journals that start on the date in the calendar's zone. */
    Journal::List rawJournalsForDate(const QDate &date) const override;
    Journal::Ptr journal(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    Journal::Ptr deletedJournal(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    Journal::List deletedJournals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const override;
    Journal::List journalInstances(const Incidence::Ptr &journal,
            JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const override;

    /** The alarms of events and open to-dos that fall due in [from, to]. The
        flag is not used. */
    Alarm::List alarms(const QDateTime &from, const QDateTime &to,
            bool excludeBlockedAlarms = false) const override;

    /** The incidence stored under an instance identifier, or null. */
    Incidence::Ptr instance(const QString &identifier) const;

    /** Whether a change of an incidence stamps its last-modified time (default true). */
    void setUpdateLastModifiedOnChange(bool update);
    bool updateLastModifiedOnChange() const;

    void incidenceUpdate(const QString &uid, const QDateTime &recurrenceId) override;
    void incidenceUpdated(const QString &uid, const QDateTime &recurrenceId) override;

protected:
    void doSetTimeZone(const QTimeZone &timeZone) override;

private:
    friend class MemoryCalendarPrivate;
    QScopedPointer<MemoryCalendarPrivate> d;
    Q_DISABLE_COPY(MemoryCalendar)
};

} // namespace Velmora

#endif
