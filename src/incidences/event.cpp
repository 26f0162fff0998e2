#include <Velmora/event.h>
#include "event_p.h"
#include <Velmora/identical.h>
#include "logging_p.h"
#include "componenttime_p.h"
#include "zonedtime_p.h"
#include "legacydatetime_p.h"
#include "streamsupport_p.h"

#include <QDataStream>

namespace Velmora {

namespace {

constexpr int defaultMoveLengthSecs = 3600; // RoleMove of an event without a length
constexpr char eventMimeTypeText[] = "application/x-vnd.nimbrel.calendar.event";

} // namespace

EventPrivate::~EventPrivate() = default;

void EventPrivate::copyContent(const EventPrivate &other)
{
    m_dtEnd = other.m_dtEnd;
    m_transparency = other.m_transparency;
    m_multiDayValid = other.m_multiDayValid;
    m_multiDay = other.m_multiDay;
}

bool EventPrivate::validStatus(Incidence::Status status) const
{
    switch (status) {
    case Incidence::StatusNone:
    case Incidence::StatusTentative:
    case Incidence::StatusConfirmed:
    case Incidence::StatusCanceled:
        return true;
    default:
        return false;
    }
}

Event::Event()
    : Incidence(*new EventPrivate)
{ }

Event::Event(const Event &other)
    : Incidence(other, *new EventPrivate)
{
    Q_D(Event);
    d->copyContent(*other.d_func());
}

Event::Event(const Incidence &other)
    : Incidence(other, *new EventPrivate)
{ }

Event::~Event() = default;

Event &Event::operator=(const Event &other)
{
    Incidence::operator=(other);
    return *this;
}

Event *Event::clone() const
{
    return new Event(*this);
}

IncidenceBase &Event::assign(const IncidenceBase &other)
{
    if (&other != this) {
        Incidence::assign(other);
        // Only events carry an end and a transparency; from another type the
        // common part is all there is to copy.
        if (const auto *event = dynamic_cast<const Event *>(&other)) {
            Q_D(Event);
            d->copyContent(*event->d_func());
        }
    }
    return *this;
}

bool Event::equals(const IncidenceBase &incidence) const
{
    if (!Incidence::equals(incidence))
        return false;
    const auto *other = dynamic_cast<const Event *>(&incidence);
    return other && identical(dtEnd(), other->dtEnd()) && transparency() == other->transparency();
}

Incidence::IncidenceType Event::type() const
{
    return TypeEvent;
}

QByteArray Event::typeStr() const
{
    return QByteArrayLiteral("Event");
}

void Event::setDtStart(const QDateTime &dt)
{
    Q_D(Event);
    d->m_multiDayValid = false;
    Incidence::setDtStart(dt);
}

void Event::setDtEnd(const QDateTime &dtEnd)
{
    if (isReadOnly())
        return;
    Q_D(Event);
    // Also applied when the end is unchanged but the duration flag disagrees
    // with it, so that setting an end always drops a duration.
    if (identical(d->m_dtEnd, dtEnd) && hasDuration() != dtEnd.isValid())
        return;
    changeField(*this, FieldDtEnd, [&] {
        d->m_dtEnd = dtEnd;
        d->m_multiDayValid = false;
        setHasDuration(!dtEnd.isValid());
    });
}

QDateTime Event::dtEnd() const
{
    Q_D(const Event);
    if (d->m_dtEnd.isValid())
        return d->m_dtEnd;
    if (hasDuration()) {
        if (allDay()) {
            // An all-day duration counts whole days, and the end is the last
            // day covered: one day lasts from the start to the start.
            const QDateTime end = duration().end(dtStart().addDays(-1));
            return end < dtStart() ? dtStart() : end;
        }
        return duration().end(dtStart());
    }
    return dtStart();
}

QDate Event::dateEnd() const
{
    const QDateTime end = inSpecOf(dtEnd(), dtStart());
    if (allDay())
        return end.date();
    return end.addSecs(-1).date();
}

bool Event::hasEndDate() const
{
    Q_D(const Event);
    return d->m_dtEnd.isValid();
}

bool Event::isMultiDay(const QTimeZone &zone) const
{
    Q_D(const Event);
    if (!zone.isValid() && d->m_multiDayValid)
        return d->m_multiDay;

    QDateTime start = dtStart();
    QDateTime end = dtEnd();
    if (zone.isValid()) {
        start = start.toTimeZone(zone);
        end = end.toTimeZone(zone);
    }

    // Compared by the offsets the values carry: Qt 5 looks both zones up
    // again in operator<, which costs more than the rest of the test.
    const bool before = start.isValid() && end.isValid()
            ? msecsSinceEpoch(start) < msecsSinceEpoch(end)
            : start < end;
    bool multi = before && start.date() != end.date();
    // Ending at the midnight after the start day still fits into one day.
    if (multi && end.time() == QTime(0, 0))
        multi = start.daysTo(end) > 1;

    // The cache answers the zoneless question only; an answer for another
    // zone must not stand in for it (the calendar indexes by that answer).
    if (!zone.isValid()) {
        d->m_multiDay = multi;
        d->m_multiDayValid = true;
    }
    return multi;
}

void Event::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    Incidence::shiftTimes(oldZone, newZone);
    Q_D(Event);
    if (d->m_dtEnd.isValid())
        changeField(
                *this, FieldDtEnd, [&] { d->m_dtEnd = shiftedTime(d->m_dtEnd, oldZone, newZone); });
}

void Event::setTransparency(Event::Transparency transparency)
{
    if (isReadOnly())
        return;
    Q_D(Event);
    assignField(*this, FieldTransparency, d->m_transparency, transparency);
}

Event::Transparency Event::transparency() const
{
    Q_D(const Event);
    return d->m_transparency;
}

void Event::setDuration(const Duration &duration)
{
    setDtEnd(QDateTime());
    Incidence::setDuration(duration);
}

void Event::setAllDay(bool allDay)
{
    if (allDay == this->allDay() || isReadOnly())
        return;
    update();
    setFieldDirty(FieldDtEnd);
    Incidence::setAllDay(allDay);
    updated();
}

bool Event::accept(Visitor &v, const IncidenceBase::Ptr &incidence)
{
    return v.visit(incidence.staticCast<Event>());
}

QDateTime Event::dateTime(DateTimeRole role) const
{
    switch (role) {
    case RoleRecurrenceStart:
    case RoleAlarmStartOffset:
    case RoleStartTimeZone:
    case RoleSort:
    case RoleDisplayStart:
        return dtStart();
    case RoleCalendarHashing:
        return !recurs() && !isMultiDay() ? dtStart() : QDateTime();
    case RoleAlarmEndOffset:
    case RoleEndTimeZone:
    case RoleEndRecurrenceBase:
    case RoleEnd:
    case RoleDisplayEnd:
        return dtEnd();
    case RoleAlarm: {
        const Alarm::List list = alarms();
        if (list.isEmpty())
            return QDateTime();
        return list.first()->hasStartOffset() ? dtStart() : dtEnd();
    }
    default:
        return QDateTime();
    }
}

void Event::setDateTime(const QDateTime &dateTime, DateTimeRole role)
{
    switch (role) {
    case RoleEnd:
        setDtEnd(dateTime);
        break;
    case RoleMove: {
        const qint64 length = dtStart().secsTo(dtEnd());
        setDtStart(dateTime);
        setDtEnd(dateTime.addSecs(length <= 0 ? defaultMoveLengthSecs : length));
        break;
    }
    default:
        qCDebug(lcVelmora) << "Unhandled role" << int(role);
    }
}

QLatin1String Event::mimeType() const
{
    return Event::eventMimeType();
}

QLatin1String Event::eventMimeType()
{
    return QLatin1String(eventMimeTypeText);
}

QLatin1String Event::iconName(const QDateTime &) const
{
    return QLatin1String("view-calendar-day");
}

bool Event::supportsGroupwareCommunication() const
{
    return true;
}

void Event::virtual_hook(VirtualHook id, void *data)
{
    Q_UNUSED(id);
    Q_UNUSED(data);
}

void Event::serialize(QDataStream &out) const
{
    Incidence::serialize(out);
    Q_D(const Event);
    serializeQDateTimeAsLegacyDateTime(out, d->m_dtEnd);
    out << d->m_dtEnd.isValid() << qint32(d->m_transparency) << d->m_multiDayValid << d->m_multiDay;
}

void Event::deserialize(QDataStream &in)
{
    Incidence::deserialize(in);
    Q_D(Event);
    deserializeLegacyDateTimeAsQDateTime(in, d->m_dtEnd);
    bool hasEnd = false; // follows from the end
    qint32 transparency = 0;
    in >> hasEnd >> transparency >> d->m_multiDayValid >> d->m_multiDay;
    d->m_transparency = enumFromStream(transparency, Transparent, Opaque);
}

} // namespace Velmora
