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
    /** A shared handle to an in-memory calendar. */
    typedef QSharedPointer<MemoryCalendar> Ptr;

    /** An empty calendar in @p timeZone; an invalid zone is replaced by the system time zone. */
    explicit MemoryCalendar(const QTimeZone &timeZone);
    /** An empty calendar in the zone named by @p timeZoneId: "UTC" gives UTC, an id
        that names no valid zone gives the system time zone. */
    explicit MemoryCalendar(const QByteArray &timeZoneId);
    /** Closes the calendar first, so the incidences stop reporting to it. */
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

    /** Adds the event as addIncidence() does; false for null. */
    bool addEvent(const Event::Ptr &event) override;
    /** Deletes the event as deleteIncidence() does; false for null or when it is not stored. */
    bool deleteEvent(const Event::Ptr &event) override;
    /** Deletes the event's exceptions as deleteIncidenceInstances() does. Returns true. */
    bool deleteEventInstances(const Event::Ptr &event) override;
    /** Every stored event, masters and exceptions, sorted. */
    Event::List rawEvents(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** The events on the date-time's date in its zone, unsorted. */
    Event::List rawEventsForDate(const QDateTime &dt) const override;
    /** Without inclusive and with both dates valid: the events shown by an
        occurrence in the days from start to end in the zone (the calendar's
        when invalid), from the first day's midnight to the midnight after the
        last, the same set as the OccurrenceIterator over those days: an
        occurrence counts when its span, its end excluded, overlaps the days,
        an exception where it now is and a series not on a day whose
        occurrence was moved away. Otherwise: events that overlap [start 00:00,
        end 23:59:59.999], or that lie wholly inside it when inclusive; an
        invalid date imposes no bound on its side. */
    Event::List rawEvents(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const override;
    /** Events shown by an occurrence on the date in the zone (the calendar's
        when invalid), as rawEvents(date, date, zone) answers: an occurrence
        counts when its span, its end excluded, overlaps the day (one without
        length when it starts on it; all-day dates are the same in every zone),
        an exception on the day it was moved to. Empty for an invalid date and
        for a day that the zone skips. */
    Event::List rawEventsForDate(const QDate &date, const QTimeZone &timeZone = QTimeZone(),
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** The stored event with @p uid and @p recurrenceId (invalid for the master), or null. */
    Event::Ptr event(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    /** The deleted event with @p uid and @p recurrenceId; null when none matches or
        deletion tracking is off. */
    Event::Ptr deletedEvent(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    /** Every deleted event, sorted; empty when deletion tracking is off. */
    Event::List deletedEvents(EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** The stored events with the incidence's uid that have a recurrence id,
        sorted; empty for null. */
    Event::List eventInstances(const Incidence::Ptr &event,
            EventSortField sortField = EventSortNone,
            SortDirection sortDirection = SortAscending) const override;

    /** Adds the to-do as addIncidence() does; false for null. */
    bool addTodo(const Todo::Ptr &todo) override;
    /** Deletes the to-do as deleteIncidence() does; false for null or when it is not stored. */
    bool deleteTodo(const Todo::Ptr &todo) override;
    /** Deletes the to-do's exceptions as deleteIncidenceInstances() does. Returns true. */
    bool deleteTodoInstances(const Todo::Ptr &todo) override;
    /** Every stored to-do, masters and exceptions, sorted. */
    Todo::List rawTodos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** To-dos due on the date in the calendar's zone, then recurring to-dos that
        recur on it; one that is both is listed twice. */
    Todo::List rawTodosForDate(const QDate &date) const override;
    /** Visible to-dos whose due date (or start) lies in the range; recurring
        ones by the end of their recurrence. The flag is not used. */
    Todo::List rawTodos(const QDate &start, const QDate &end,
            const QTimeZone &timeZone = QTimeZone(), bool inclusive = false) const override;
    /** The stored to-do with @p uid and @p recurrenceId (invalid for the master), or null. */
    Todo::Ptr todo(const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    /** The deleted to-do with @p uid and @p recurrenceId; null when none matches or
        deletion tracking is off. */
    Todo::Ptr deletedTodo(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    /** Every deleted to-do, sorted; empty when deletion tracking is off. */
    Todo::List deletedTodos(TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** The stored to-dos with the incidence's uid that have a recurrence id,
        sorted; empty for null. */
    Todo::List todoInstances(const Incidence::Ptr &todo, TodoSortField sortField = TodoSortNone,
            SortDirection sortDirection = SortAscending) const override;

    /** Adds the journal as addIncidence() does; false for null. */
    bool addJournal(const Journal::Ptr &journal) override;
    /** Deletes the journal as deleteIncidence() does; false for null or when it is not stored. */
    bool deleteJournal(const Journal::Ptr &journal) override;
    /** Deletes the journal's exceptions as deleteIncidenceInstances() does. Returns true. */
    bool deleteJournalInstances(const Journal::Ptr &journal) override;
    /** Every stored journal, masters and exceptions, sorted. */
    Journal::List rawJournals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** The journals that start on the date in the calendar's zone. */
    Journal::List rawJournalsForDate(const QDate &date) const override;
    /** The stored journal with @p uid and @p recurrenceId (invalid for the master), or null. */
    Journal::Ptr journal(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    /** The deleted journal with @p uid and @p recurrenceId; null when none matches or
        deletion tracking is off. */
    Journal::Ptr deletedJournal(
            const QString &uid, const QDateTime &recurrenceId = QDateTime()) const override;
    /** Every deleted journal, sorted; empty when deletion tracking is off. */
    Journal::List deletedJournals(JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const override;
    /** The stored journals with the incidence's uid that have a recurrence id,
        sorted; empty for null. */
    Journal::List journalInstances(const Incidence::Ptr &journal,
            JournalSortField sortField = JournalSortNone,
            SortDirection sortDirection = SortAscending) const override;

    /** The alarms of events and open to-dos that fall due in [from, to]. The
        flag is not used. */
    Alarm::List alarms(const QDateTime &from, const QDateTime &to,
            bool excludeBlockedAlarms = false) const override;

    /** The incidence stored under an instance identifier, or null. */
    Incidence::Ptr instance(const QString &identifier) const;

    /** Sets whether a change of a stored incidence stamps its last-modified time. */
    void setUpdateLastModifiedOnChange(bool update);
    /** Whether a change of a stored incidence stamps its last-modified time (default true). */
    bool updateLastModifiedOnChange() const;

    /** Takes the incidence with @p uid and @p recurrenceId out of the date index
        before it changes; an unknown uid is ignored, a second call without
        incidenceUpdated() in between writes a warning. */
    void incidenceUpdate(const QString &uid, const QDateTime &recurrenceId) override;
    /** Puts the changed incidence back into the indexes, stamps its last-modified
        time when that is on, notifies the observers and marks the calendar
        modified; an unknown uid is ignored, a call without incidenceUpdate()
        before it writes a warning. */
    void incidenceUpdated(const QString &uid, const QDateTime &recurrenceId) override;

protected:
    /** Rebuilds the date index in the new zone. */
    void doSetTimeZone(const QTimeZone &timeZone) override;

private:
    friend class MemoryCalendarPrivate;
    QScopedPointer<MemoryCalendarPrivate> d;
    Q_DISABLE_COPY(MemoryCalendar)
};

} // namespace Velmora

#endif
