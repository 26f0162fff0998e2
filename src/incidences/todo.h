#ifndef VELMORA_TODO_H
#define VELMORA_TODO_H

#include <Velmora/velmora_export.h>
#include <Velmora/incidence.h>

#include <QDateTime>
#include <QSharedPointer>
#include <QTimeZone>
#include <QVector>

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
    typedef QSharedPointer<Todo> Ptr;
    typedef QVector<Ptr> List;

    Todo();
    /** Copies the incidence part, due, current occurrence and completion. */
    Todo(const Todo &other);
    /** Copies the incidence part of @p other; the to-do fields start empty. */
    explicit Todo(const Incidence &other);
    ~Todo() override;

    /** Assigns through the virtual assign(), as one change for the observers. */
    Todo &operator=(const Todo &other);

    IncidenceType type() const override;
    QByteArray typeStr() const override;
    Todo *clone() const override;

    /** Sets the due date-time; for a recurring to-do (unless @p first) the
        current occurrence instead. A recurring to-do due before its start
        gets its start moved to @p dtDue. No read-only test. */
    void setDtDue(const QDateTime &dtDue, bool first = false);
    /** The due date-time of the current occurrence, or of the first one if
        @p first; invalid without a due date. */
    QDateTime dtDue(bool first = false) const;
    bool hasDueDate() const;

    bool hasStartDate() const;
    QDateTime dtStart() const override;
    /** The start of the current occurrence, or of the first one if @p first;
        invalid without a start. */
    QDateTime dtStart(bool first) const;

    /** True if the to-do is 100 % done, has the status completed or has a
        completion time. */
    bool isCompleted() const;
    /** Marks the to-do done (100 %, status completed) or not done (0 %, no
        completion time, no status). */
    void setCompleted(bool completed);
    /** Completes the current occurrence at @p completeDate. A recurring
        to-do moves on to its next occurrence that is still to come; only
        when there is none is the to-do itself completed. */
    void setCompleted(const QDateTime &completeDate);

    int percentComplete() const;
    /** Sets the progress, clamped to 0..100; below 100 the completion time
        is cleared and a completed status reset. */
    void setPercentComplete(int percent);

    /** The completion time (UTC), or invalid. */
    QDateTime completed() const;
    bool hasCompletedDate() const;

    /** The due date has passed and the to-do is not completed. */
    bool isOverdue() const;
    /** Work has begun, or now lies between start and due. */
    bool isInProgress(bool first) const;
    /** No due date and not completed. */
    bool isOpenEnded() const;
    /** The start has passed without any progress. */
    bool isNotStarted(bool first) const;

    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;
    void setAllDay(bool allDay) override;

    /** Sets the start of the current occurrence; no notification. */
    void setDtRecurrence(const QDateTime &dt);
    /** The start of the current occurrence; else the start; else the due. */
    QDateTime dtRecurrence() const;

    /** As for any incidence, but a recurring to-do whose current occurrence
        has moved past today does not recur on days before today. */
    bool recursOn(const QDate &date, const QTimeZone &timeZone) const override;

    QDateTime dateTime(DateTimeRole role) const override;
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    QLatin1String mimeType() const override;
    /** "task-complete" for a completed to-do or an occurrence before the
        current one, else "view-calendar-tasks". */
    QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const override;
    bool supportsGroupwareCommunication() const override;

    /** "application/x-vnd.nimbrel.calendar.todo" */
    static QLatin1String todoMimeType();

    bool accept(Visitor &v, const IncidenceBase::Ptr &incidence) override;
    bool equals(const IncidenceBase &todo) const override;
    /** Copies a to-do; given another type of incidence, only the common
        incidence part is copied. */
    IncidenceBase &assign(const IncidenceBase &other) override;

protected:
    void virtual_hook(VirtualHook id, void *data) override;

private:
    bool recurTodo();

    Q_DECLARE_PRIVATE(Todo)
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Todo::Ptr)
Q_DECLARE_METATYPE(Velmora::Todo *)

#endif
