#ifndef VELMORA_TODO_H
#define VELMORA_TODO_H

#include <Velmora/velmora_export.h>
#include <Velmora/incidence.h>

#include <QDateTime>
#include <QSharedPointer>
#include <QTimeZone>
#include <QVector>

class QDataStream;

namespace Velmora {

class TodoPrivate;

/**
 * An incidence with an optional start, an optional due date, a completion
 * percentage and a completion time.
 *
 * A recurring to-do has one current occurrence at a time (dtRecurrence()):
 * completing it moves the to-do on to the next occurrence that is still to
 * come instead of marking the whole to-do done.
 */
class VELMORA_EXPORT Todo : public Incidence
{
public:
    /** The shared handle through which to-dos are passed around. */
    typedef QSharedPointer<Todo> Ptr;
    /** A list of to-do handles. */
    typedef QVector<Ptr> List;

    /** A new to-do with a fresh uid, no start, no due date and no progress. */
    Todo();
    /** Copies the incidence part, due, current occurrence and completion. */
    Todo(const Todo &other);
    /** Copies the incidence part of @p other; the to-do fields start empty. */
    explicit Todo(const Incidence &other);
    /** Destroys the to-do. */
    ~Todo() override;

    /** Assigns through the virtual assign(), as one change for the observers. */
    Todo &operator=(const Todo &other);

    /** TypeTodo. */
    IncidenceType type() const override;
    /** "Todo". */
    QByteArray typeStr() const override;
    /** A new copy of this to-do, owned by the caller. */
    Todo *clone() const override;

    /**
     * Sets the due date-time; for a recurring to-do (unless @p first) the
     * current occurrence instead. A recurring to-do due before its start
     * gets its start moved to @p dtDue. No read-only test.
     */
    void setDtDue(const QDateTime &dtDue, bool first = false);
    /**
     * The due date-time of the current occurrence, or of the first one if
     * @p first; invalid without a due date.
     */
    QDateTime dtDue(bool first = false) const;
    /** True if a due date-time is stored. */
    bool hasDueDate() const;

    /** True if a start is stored. */
    bool hasStartDate() const;
    /** The start of the current occurrence, as dtStart(false). */
    QDateTime dtStart() const override;
    /**
     * The start of the current occurrence, or of the first one if @p first;
     * invalid without a start.
     */
    QDateTime dtStart(bool first) const;

    /**
     * True if the to-do is 100 % done, has the status completed or has a
     * completion time.
     */
    bool isCompleted() const;
    /**
     * Marks the to-do done (100 %, status completed) or not done (0 %, no
     * completion time, no status).
     */
    void setCompleted(bool completed);
    /**
     * Completes the current occurrence at @p completeDate. A recurring
     * to-do moves on to its next occurrence that is still to come; only
     * when there is none is the to-do itself completed.
     */
    void setCompleted(const QDateTime &completeDate);

    /** The progress in percent, 0 to 100. */
    int percentComplete() const;
    /**
     * Sets the progress, clamped to 0..100; below 100 the completion time
     * is cleared and a completed status reset.
     */
    void setPercentComplete(int percent);

    /** The completion time (UTC), or invalid. */
    QDateTime completed() const;
    /** True if a completion time is stored. */
    bool hasCompletedDate() const;

    /** The due date has passed and the to-do is not completed. */
    bool isOverdue() const;
    /** Not overdue, and work has begun or now lies between start and due. */
    bool isInProgress(bool first) const;
    /** No due date and not completed. */
    bool isOpenEnded() const;
    /** The start has passed without any progress. */
    bool isNotStarted(bool first) const;

    /**
     * Shifts the incidence's times, then the due date-time, the current occurrence
     * and the completion time, from @p oldZone to @p newZone.
     */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;
    /**
     * Sets the all-day flag, marking FieldDtDue if there is a due date; ignored when
     * read-only or unchanged.
     */
    void setAllDay(bool allDay) override;

    /** Sets the start of the current occurrence; no notification. */
    void setDtRecurrence(const QDateTime &dt);
    /** The start of the current occurrence; else the start; else the due. */
    QDateTime dtRecurrence() const;

    /**
     * As for any incidence, but a recurring to-do whose current occurrence
     * has moved past today does not recur on days before today.
     */
    bool recursOn(const QDate &date, const QTimeZone &timeZone) const override;

    /**
     * dtStart() for the start roles (RoleRecurrenceStart falls back to dtDue()), dtDue()
     * for the end and hashing roles; the sort and display roles prefer the due date-time.
     * RoleAlarm follows the first alarm; RoleMove is invalid.
     */
    QDateTime dateTime(DateTimeRole role) const override;
    /**
     * RoleEnd sets the first due date-time, RoleMove the current one (see setDtDue());
     * other roles are ignored.
     */
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    /** The same as todoMimeType(). */
    QLatin1String mimeType() const override;
    /**
     * "task-complete" for a completed to-do or an occurrence before the
     * current one, else "view-calendar-tasks".
     */
    QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const override;
    /** True: to-dos can be sent in scheduling messages. */
    bool supportsGroupwareCommunication() const override;

    /** "application/x-vnd.nimbrel.calendar.todo" */
    static QLatin1String todoMimeType();

    /** Calls the visitor's to-do overload with @p incidence, which should point to this to-do. */
    bool accept(Visitor &v, const IncidenceBase::Ptr &incidence) override;
    /**
     * Writes the incidence part, then due, current occurrence and completion
     * time as legacy date-times and the percentage complete, to the binary
     * stream form.
     */
    void serialize(QDataStream &out) const override;
    /** Reads the incidence part and the to-do fields directly into the data. */
    void deserialize(QDataStream &in) override;
    /**
     * The incidence comparison plus identical due date-times, the same start, due and
     * completion flags, equal completion times and equal progress.
     */
    bool equals(const IncidenceBase &todo) const override;
    /**
     * Copies a to-do; given another type of incidence, only the common
     * incidence part is copied.
     */
    IncidenceBase &assign(const IncidenceBase &other) override;

protected:
    /** Does nothing. */
    void virtual_hook(VirtualHook id, void *data) override;

private:
    bool recurTodo();

    Q_DECLARE_PRIVATE(Todo)
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Todo::Ptr)
Q_DECLARE_METATYPE(Velmora::Todo *)

#endif
