#include <Velmora/todo.h>
#include "todo_p.h"
#include <Velmora/alarm.h>
#include "componenttime_p.h"
#include "legacydatetime_p.h"
#include <Velmora/identical.h>
#include "logging_p.h"
#include <Velmora/recurrence.h>

#include <QDataStream>

namespace Velmora {

namespace {

constexpr char todoMimeTypeText[] = "application/x-vnd.nimbrel.calendar.todo";
// Occurrences tried when completing a recurring to-do, after jumping to the
// first one that is still to come (only exceptions can make it try more).
constexpr int maxAdvancePasses = 1000;

QDateTime fixedNow;

} // namespace

QDateTime TodoClock::currentUtc()
{
    return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTimeUtc();
}

void TodoClock::setFixedUtc(const QDateTime &now)
{
    fixedNow = now.toUTC();
}

static QDate today()
{
    return TodoClock::currentUtc().toLocalTime().date();
}

TodoPrivate::~TodoPrivate() = default;

void TodoPrivate::copyContent(const TodoPrivate &other)
{
    m_dtDue = other.m_dtDue;
    m_dtRecurrence = other.m_dtRecurrence;
    m_completed = other.m_completed;
    m_percentComplete = other.m_percentComplete;
}

bool TodoPrivate::validStatus(Incidence::Status status) const
{
    switch (status) {
    case Incidence::StatusNone:
    case Incidence::StatusCompleted:
    case Incidence::StatusNeedsAction:
    case Incidence::StatusCanceled:
    case Incidence::StatusInProcess:
        return true;
    default:
        return false;
    }
}

void TodoPrivate::setDtDue(const QDateTime &dt)
{
    if (identical(m_dtDue, dt))
        return;
    m_dtDue = dt;
    m_dirtyFields |= fieldBit(IncidenceBase::FieldDtDue);
}

void TodoPrivate::setDtRecurrence(const QDateTime &dt)
{
    if (identical(m_dtRecurrence, dt))
        return;
    m_dtRecurrence = dt;
    m_dirtyFields |= fieldBit(IncidenceBase::FieldRecurrenceId);
}

void TodoPrivate::setCompleted(const QDateTime &dt)
{
    if (m_completed == dt)
        return;
    m_completed = dt.toUTC();
    m_dirtyFields |= fieldBit(IncidenceBase::FieldCompleted);
}

void TodoPrivate::setPercentComplete(int percent)
{
    if (m_percentComplete == percent)
        return;
    m_percentComplete = percent;
    m_dirtyFields |= fieldBit(IncidenceBase::FieldPercentComplete);
}

Todo::Todo()
    : Incidence(*new TodoPrivate)
{ }

Todo::Todo(const Todo &other)
    : Incidence(other, *new TodoPrivate)
{
    Q_D(Todo);
    d->copyContent(*other.d_func());
}

Todo::Todo(const Incidence &other)
    : Incidence(other, *new TodoPrivate)
{ }

Todo::~Todo() = default;

Todo &Todo::operator=(const Todo &other)
{
    Incidence::operator=(other);
    return *this;
}

Incidence::IncidenceType Todo::type() const
{
    return TypeTodo;
}

QByteArray Todo::typeStr() const
{
    return QByteArrayLiteral("Todo");
}

Todo *Todo::clone() const
{
    return new Todo(*this);
}

IncidenceBase &Todo::assign(const IncidenceBase &other)
{
    if (&other != this) {
        Incidence::assign(other);
        // Due, current occurrence and completion exist only on to-dos; from
        // another type the common part is all there is to copy.
        if (const auto *todo = dynamic_cast<const Todo *>(&other)) {
            Q_D(Todo);
            d->copyContent(*todo->d_func());
        }
    }
    return *this;
}

bool Todo::equals(const IncidenceBase &todo) const
{
    if (!Incidence::equals(todo))
        return false;
    const auto *other = dynamic_cast<const Todo *>(&todo);
    return other && identical(dtDue(), other->dtDue()) && hasDueDate() == other->hasDueDate()
            && hasStartDate() == other->hasStartDate() && completed() == other->completed()
            && hasCompletedDate() == other->hasCompletedDate()
            && percentComplete() == other->percentComplete();
}

bool Todo::accept(Visitor &v, const IncidenceBase::Ptr &incidence)
{
    return v.visit(incidence.staticCast<Todo>());
}

void Todo::setDtDue(const QDateTime &dtDue, bool first)
{
    Q_D(Todo);
    startUpdates();
    if (!recurs() || first)
        d->setDtDue(dtDue);
    else
        d->setDtRecurrence(dtDue);

    if (recurs() && dtDue.isValid()
            && (!dtStart().isValid() || dtDue < recurrence()->startDateTime())) {
        qCDebug(lcVelmora)
                << "To-do recurrences are now calculated against DTSTART. Fixing legacy to-do.";
        setDtStart(dtDue);
    }
    endUpdates();
}

QDateTime Todo::dtDue(bool first) const
{
    Q_D(const Todo);
    if (!hasDueDate())
        return QDateTime();

    if (recurs() && !first && d->m_dtRecurrence.isValid()) {
        const QDateTime start = IncidenceBase::dtStart();
        if (!start.isValid())
            return d->m_dtRecurrence;
        // The current occurrence is due as many days after its start as the
        // first one, at the first one's clock time.
        const QDate date = d->m_dtRecurrence.date().addDays(start.daysTo(d->m_dtDue));
        return makeDateTime(date, d->m_dtDue.time(), d->m_dtRecurrence);
    }
    return d->m_dtDue;
}

bool Todo::hasDueDate() const
{
    Q_D(const Todo);
    return d->m_dtDue.isValid();
}

bool Todo::hasStartDate() const
{
    return IncidenceBase::dtStart().isValid();
}

QDateTime Todo::dtStart() const
{
    return dtStart(false);
}

QDateTime Todo::dtStart(bool first) const
{
    Q_D(const Todo);
    const QDateTime start = IncidenceBase::dtStart();
    if (!start.isValid())
        return QDateTime();
    if (recurs() && !first && d->m_dtRecurrence.isValid())
        return d->m_dtRecurrence;
    return start;
}

bool Todo::isCompleted() const
{
    Q_D(const Todo);
    return d->m_percentComplete == 100 || status() == StatusCompleted || hasCompletedDate();
}

void Todo::setCompleted(bool completed)
{
    Q_D(Todo);
    update();
    if (completed) {
        d->setPercentComplete(100);
    } else {
        d->setPercentComplete(0);
        if (hasCompletedDate())
            d->setCompleted(QDateTime());
    }
    updated();
    setStatus(completed ? StatusCompleted : StatusNone);
}

void Todo::setCompleted(const QDateTime &completeDate)
{
    Q_D(Todo);
    if (!recurTodo()) {
        update();
        d->setPercentComplete(100);
        d->setCompleted(completeDate);
        updated();
    }
    if (status() != StatusNone)
        setStatus(StatusCompleted);
}

int Todo::percentComplete() const
{
    Q_D(const Todo);
    return d->m_percentComplete;
}

void Todo::setPercentComplete(int percent)
{
    Q_D(Todo);
    percent = qBound(0, percent, 100);
    update();
    d->setPercentComplete(percent);
    if (percent < 100)
        d->setCompleted(QDateTime());
    updated();
    if (percent < 100 && status() == StatusCompleted)
        setStatus(StatusNone);
}

QDateTime Todo::completed() const
{
    Q_D(const Todo);
    return d->m_completed;
}

bool Todo::hasCompletedDate() const
{
    Q_D(const Todo);
    return d->m_completed.isValid();
}

bool Todo::isOverdue() const
{
    const QDateTime due = dtDue();
    if (!due.isValid())
        return false;
    const bool inPast = allDay() ? due.date() < today() : due < TodoClock::currentUtc();
    return inPast && !isCompleted();
}

bool Todo::isInProgress(bool first) const
{
    if (isOverdue())
        return false;
    if (percentComplete() > 0)
        return true;
    if (!hasStartDate() || !hasDueDate())
        return false;
    if (allDay()) {
        const QDate now = today();
        return dtStart(first).date() <= now && now < dtDue(first).date();
    }
    const QDateTime now = TodoClock::currentUtc();
    return dtStart(first) <= now && now < dtDue(first);
}

bool Todo::isOpenEnded() const
{
    return !hasDueDate() && !isCompleted();
}

bool Todo::isNotStarted(bool first) const
{
    if (percentComplete() > 0 || !hasStartDate())
        return false;
    if (allDay())
        return dtStart(first).date() < today();
    return dtStart(first) < TodoClock::currentUtc();
}

void Todo::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    Q_D(Todo);
    Incidence::shiftTimes(oldZone, newZone);
    d->setDtDue(shiftedTime(d->m_dtDue, oldZone, newZone));
    if (recurs())
        d->setDtRecurrence(shiftedTime(d->m_dtRecurrence, oldZone, newZone));
    if (hasCompletedDate())
        d->setCompleted(shiftedTime(d->m_completed, oldZone, newZone));
}

void Todo::setAllDay(bool allDay)
{
    if (allDay == this->allDay() || isReadOnly())
        return;
    if (hasDueDate())
        setFieldDirty(FieldDtDue);
    Incidence::setAllDay(allDay);
}

void Todo::setDtRecurrence(const QDateTime &dt)
{
    Q_D(Todo);
    d->setDtRecurrence(dt);
}

QDateTime Todo::dtRecurrence() const
{
    Q_D(const Todo);
    if (d->m_dtRecurrence.isValid())
        return d->m_dtRecurrence;
    const QDateTime start = IncidenceBase::dtStart();
    return start.isValid() ? start : d->m_dtDue;
}

bool Todo::recursOn(const QDate &date, const QTimeZone &timeZone) const
{
    Q_D(const Todo);
    const QDate now = today();
    // Occurrences before the current one have been completed.
    if (recurs() && date < now && d->m_dtRecurrence.date() < now
            && d->m_dtRecurrence > recurrence()->startDateTime()) {
        return false;
    }
    return Incidence::recursOn(date, timeZone);
}

bool Todo::recurTodo()
{
    if (!recurs())
        return false;

    Recurrence *r = recurrence();
    const QDateTime end = r->endDateTime();
    const bool hasEnd = r->duration() != -1;
    QDateTime next = r->getNextDateTime(dtStart());
    if (hasEnd && !(next.isValid() && end.isValid() && next <= end))
        return false;
    if (!next.isValid())
        return false;

    const QDateTime now = inSpecOf(TodoClock::currentUtc(), next);
    const auto toCome = [&](const QDateTime &dt) {
        return allDay() ? dt.date() >= now.date() : now < dt;
    };
    // Skip the occurrences that have passed in one step: the first one still
    // to come follows the last instant that is not (for all-day occurrences,
    // the end of yesterday).
    if (!toCome(next)) {
        const QDateTime lastPassed =
                allDay() ? makeDateTime(now.date(), QTime(0, 0), next).addSecs(-1) : now;
        next = r->getNextDateTime(lastPassed);
    }

    for (int pass = 0; pass < maxAdvancePasses; ++pass) {
        if (!next.isValid() || (hasEnd && end.isValid() && next > end))
            return false;
        if (recursAt(next) && toCome(next)) {
            setDtRecurrence(next);
            setCompleted(false);
            setRevision(revision() + 1);
            return true;
        }
        next = r->getNextDateTime(next);
    }
    return false;
}

QDateTime Todo::dateTime(DateTimeRole role) const
{
    switch (role) {
    case RoleAlarmStartOffset:
    case RoleStartTimeZone:
        return dtStart();
    case RoleSort:
        return hasDueDate() ? dtDue() : dtStart();
    case RoleDisplayStart:
    case RoleDisplayEnd: {
        const QDateTime due = dtDue();
        return due.isValid() ? due : dtStart();
    }
    case RoleAlarm: {
        const Alarm::List list = alarms();
        if (list.isEmpty())
            return QDateTime();
        const Alarm::Ptr &alarm = list.first();
        if (alarm->hasStartOffset() && hasStartDate())
            return dtStart();
        if (alarm->hasEndOffset() && hasDueDate())
            return dtDue();
        return QDateTime();
    }
    case RoleRecurrenceStart: {
        const QDateTime start = dtStart();
        return start.isValid() ? start : dtDue();
    }
    case RoleAlarmEndOffset:
    case RoleCalendarHashing:
    case RoleEndTimeZone:
    case RoleEndRecurrenceBase:
    case RoleEnd:
        return dtDue();
    default:
        return QDateTime();
    }
}

void Todo::setDateTime(const QDateTime &dateTime, DateTimeRole role)
{
    switch (role) {
    case RoleEnd:
        setDtDue(dateTime, true);
        break;
    case RoleMove:
        setDtDue(dateTime);
        break;
    default:
        qCDebug(lcVelmora) << "Unhandled role" << int(role);
    }
}

QLatin1String Todo::mimeType() const
{
    return Todo::todoMimeType();
}

QLatin1String Todo::todoMimeType()
{
    return QLatin1String(todoMimeTypeText);
}

QLatin1String Todo::iconName(const QDateTime &recurrenceId) const
{
    const bool passedOccurrence = recurs() && recurrenceId.isValid() && recurrenceId < dtStart();
    if (isCompleted() || passedOccurrence)
        return QLatin1String("task-complete");
    return QLatin1String("view-calendar-tasks");
}

bool Todo::supportsGroupwareCommunication() const
{
    return true;
}

void Todo::virtual_hook(VirtualHook id, void *data)
{
    Q_UNUSED(id);
    Q_UNUSED(data);
}

void Todo::serialize(QDataStream &out) const
{
    Incidence::serialize(out);
    Q_D(const Todo);
    serializeQDateTimeAsLegacyDateTime(out, d->m_dtDue);
    serializeQDateTimeAsLegacyDateTime(out, d->m_dtRecurrence);
    serializeQDateTimeAsLegacyDateTime(out, d->m_completed);
    out << qint32(d->m_percentComplete);
}

void Todo::deserialize(QDataStream &in)
{
    Incidence::deserialize(in);
    Q_D(Todo);
    deserializeLegacyDateTimeAsQDateTime(in, d->m_dtDue);
    deserializeLegacyDateTimeAsQDateTime(in, d->m_dtRecurrence);
    deserializeLegacyDateTimeAsQDateTime(in, d->m_completed);
    qint32 percentComplete = 0;
    in >> percentComplete;
    d->m_percentComplete = percentComplete;
}

} // namespace Velmora
