#include "icaltreewriter_p.h"

#include <Velmora/memorycalendar.h>

#include "calendar_p.h"
#include "civiltime_p.h"
#include "icalformatimpl_p.h"
#include "icaltextwriter_p.h"
#include "icaltimezones_p.h"
#include "logging_p.h"
#include "systemzone_p.h"

#include <QHash>

#include <libical/ical.h>

// The documents as ICalFormat wrote them with the component writer: each
// incidence becomes a libical component, written from a copy of the
// incidence, rendered and freed; the VCALENDAR header, the VTIMEZONEs and
// the closing line around them.

namespace Velmora {

namespace {

QByteArray componentText(icalcomponent *component)
{
    return takeICalString(icalcomponent_as_ical_string_r(component));
}

// Appends the text of @p component to @p text, without the copy that
// componentText() makes on the way: a document of many incidences would
// otherwise copy each one's text twice.
void appendComponentText(QByteArray &text, icalcomponent *component)
{
    if (char *rendered = icalcomponent_as_ical_string_r(component)) {
        text.append(rendered);
        icalmemory_free_buffer(rendered);
    }
}

// One generated VTIMEZONE per zone other than UTC; null entries are left out.
// The caller frees the zones with icaltimezone_free(zone, 1).
QVector<icaltimezone *> generateTimeZones(
        const QVector<QTimeZone> &zones, const QHash<QTimeZone, QDateTime> &earliest)
{
    QVector<icaltimezone *> generated;
    generated.reserve(zones.size());
    for (const QTimeZone &zone : zones) {
        if (isUtcZone(zone))
            continue;
        icaltimezone *tz =
                ICalTimeZoneParser::icaltimezoneFromQTimeZone(zone, earliest.value(zone));
        if (!tz || !icaltimezone_get_component(tz)) {
            qCCritical(lcVelmora, "bad time zone");
            if (tz)
                icaltimezone_free(tz, 1);
            continue;
        }
        generated.append(tz);
    }
    return generated;
}

// The text of the VTIMEZONEs, in the order of zones.
QByteArray timeZonesText(
        const QVector<QTimeZone> &zones, const QHash<QTimeZone, QDateTime> &earliest)
{
    QByteArray text;
    for (icaltimezone *tz : generateTimeZones(zones, earliest)) {
        appendComponentText(text, icaltimezone_get_component(tz));
        icaltimezone_free(tz, 1);
    }
    return text;
}

icalproperty_method toICalMethod(iTIPMethod method)
{
    switch (method) {
    case iTIPPublish:
        return ICAL_METHOD_PUBLISH;
    case iTIPRequest:
        return ICAL_METHOD_REQUEST;
    case iTIPReply:
        return ICAL_METHOD_REPLY;
    case iTIPAdd:
        return ICAL_METHOD_ADD;
    case iTIPCancel:
        return ICAL_METHOD_CANCEL;
    case iTIPRefresh:
        return ICAL_METHOD_REFRESH;
    case iTIPCounter:
        return ICAL_METHOD_COUNTER;
    case iTIPDeclineCounter:
        return ICAL_METHOD_DECLINECOUNTER;
    default:
        return ICAL_METHOD_NONE;
    }
}

} // namespace

QByteArray ICalTreeWriter::calendarDocument(
        ICalFormatImpl &impl, const Calendar::Ptr &calendar, const QString &notebook, bool deleted)
{
    const SystemZoneScope systemZone;

    if (!calendar)
        return QByteArray();

    // The document is rendered piece by piece: the VCALENDAR with its own
    // properties, then each incidence as soon as it is written, then the
    // VTIMEZONEs, then the closing line. libical renders a component nested
    // in a VCALENDAR exactly as on its own, so this is the text of the whole
    // tree, but without ever holding the whole tree: each component is freed
    // right after it was rendered, the heap reuses its blocks for the next
    // one, and a large calendar costs neither the memory of a second copy of
    // itself nor the time to free it at the end.
    ICalComponentPtr vcalendar(impl.createCalendarComponent(calendar));
    QByteArray text = vcalendar ? componentText(vcalendar.get()) : QByteArray();
    vcalendar.reset();
    const QByteArray closing("END:VCALENDAR\r\n");
    if (!text.endsWith(closing)) {
        icalmemory_free_ring();
        return QByteArray();
    }
    text.chop(closing.size());

    QVector<QTimeZone> zones;
    QHash<QTimeZone, QDateTime> earliest;

    const auto wanted = [&](const Incidence::Ptr &incidence) {
        if (!notebook.isEmpty()) {
            const QString own = calendar->notebook(incidence);
            if (own.isEmpty() || !notebook.endsWith(own))
                return false;
        }
        return true;
    };
    const auto add = [&](icalcomponent *written, const IncidenceBase::Ptr &incidence) {
        const ICalComponentPtr component(written);
        if (!component)
            return;
        appendComponentText(text, component.get());
        ICalTimeZoneParser::updateTzEarliestDate(incidence, &earliest);
    };

    const Todo::List todos =
            sortedForWriting(deleted ? calendar->deletedTodos() : calendar->rawTodos(), zoneOf);
    const Event::List events =
            sortedForWriting(deleted ? calendar->deletedEvents() : calendar->rawEvents(), zoneOf);
    const Journal::List journals = sortedForWriting(
            deleted ? calendar->deletedJournals() : calendar->rawJournals(), zoneOf);

    // Each incidence is written from a copy. The writer records things on
    // what it writes (the scheduling-id mapping, the alarms' enabled flags, a
    // completion time), and on the calendar's own incidences every such
    // change would make the calendar stamp a new last-modified time and mark
    // itself modified: saving would change the calendar and the next save
    // would write other text.
    for (const Todo::Ptr &todo : todos) {
        if (deleted && calendar->todo(todo->uid(), todo->recurrenceId()))
            continue;
        if (wanted(todo))
            add(impl.writeTodo(Todo::Ptr(todo->clone()), &zones), todo);
    }
    for (const Event::Ptr &event : events) {
        if (deleted && calendar->event(event->uid(), event->recurrenceId()))
            continue;
        if (wanted(event))
            add(impl.writeEvent(Event::Ptr(event->clone()), &zones), event);
    }
    for (const Journal::Ptr &journal : journals) {
        if (deleted && calendar->journal(journal->uid(), journal->recurrenceId()))
            continue;
        if (wanted(journal))
            add(impl.writeJournal(Journal::Ptr(journal->clone()), &zones), journal);
    }

    // A calendar without incidences still carries the definitions of the
    // zones it has used, so that a reader gets them back.
    if (todos.isEmpty() && events.isEmpty() && journals.isEmpty())
        zones = CalendarPrivate::get(calendar.data())->m_timeZones;

    // The definitions follow the incidences, in the order the incidences
    // first use them. (Added to a tree, libical would move every VTIMEZONE
    // in front of the other components, in reverse order.)
    text += timeZonesText(zones, earliest);
    text += closing;
    icalmemory_free_ring();
    return text;
}

QByteArray ICalTreeWriter::incidenceText(ICalFormatImpl &impl, const IncidenceBase::Ptr &incidence)
{
    const SystemZoneScope systemZone;
    if (!incidence)
        return QByteArray();

    QVector<QTimeZone> zones;
    ICalComponentPtr component(impl.writeIncidence(incidence, iTIPRequest, &zones));
    if (!component)
        return QByteArray();

    QHash<QTimeZone, QDateTime> earliest;
    ICalTimeZoneParser::updateTzEarliestDate(incidence, &earliest);

    QByteArray text = componentText(component.get());
    text += timeZonesText(zones, earliest);
    component.reset();
    icalmemory_free_ring();
    return text;
}

QByteArray ICalTreeWriter::incidenceDocument(ICalFormatImpl &impl, const Incidence::Ptr &incidence)
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    if (incidence)
        calendar->addIncidence(Incidence::Ptr(incidence->clone()));
    return calendarDocument(impl, calendar);
}

QByteArray ICalTreeWriter::scheduleMessage(ICalFormatImpl &impl, const IncidenceBase::Ptr &item,
        iTIPMethod method, const QDateTime &stamp)
{
    ICalComponentPtr message(impl.createCalendarComponent());
    if (!message)
        return QByteArray();
    if (!item) {
        qCDebug(lcVelmora, "No incidence");
    } else {
        // The definitions of the zones the start and the end name.
        QVector<QTimeZone> zones;
        const QTimeZone startZone =
                zoneNeedingDefinition(item->dateTime(IncidenceBase::RoleStartTimeZone));
        if (startZone.isValid())
            zones.append(startZone);
        const QTimeZone endZone =
                zoneNeedingDefinition(item->dateTime(IncidenceBase::RoleEndTimeZone));
        if (endZone.isValid() && endZone != startZone)
            zones.append(endZone);
        QHash<QTimeZone, QDateTime> earliest;
        ICalTimeZoneParser::updateTzEarliestDate(item, &earliest);
        // libical puts each VTIMEZONE added in front of the others, so
        // adding them last first leaves the start's zone on top.
        const QVector<icaltimezone *> definitions = generateTimeZones(zones, earliest);
        for (auto it = definitions.crbegin(); it != definitions.crend(); ++it) {
            icalcomponent_add_component(
                    message.get(), icalcomponent_new_clone(icaltimezone_get_component(*it)));
            icaltimezone_free(*it, 1);
        }

        const icalproperty_method icalMethod = toICalMethod(method);
        if (icalMethod == ICAL_METHOD_NONE) {
            qCDebug(lcVelmora, "Unknown method");
        } else {
            icalcomponent_add_property(message.get(), icalproperty_new_method(icalMethod));
            if (icalcomponent *component = impl.writeIncidence(item, method)) {
                // RFC 5546 §2.1.5: the stamp is the time the message was made.
                icalcomponent_set_dtstamp(component, ICalFormatImpl::writeICalDateTime(stamp));
                // RFC 5546 §3.2.5 and §3.4.5: a CANCEL names the revision
                // it cancels, which the writer leaves out while it is 0.
                if (method == iTIPCancel && item->type() != IncidenceBase::TypeFreeBusy
                        && !icalcomponent_get_first_property(component, ICAL_SEQUENCE_PROPERTY)) {
                    icalcomponent_add_property(component,
                            icalproperty_new_sequence(item.staticCast<Incidence>()->revision()));
                }
                if (method == iTIPReply) {
                    icalreqstattype status;
                    status.code = ICAL_2_0_SUCCESS_STATUS;
                    status.desc = nullptr;
                    status.debug = nullptr;
                    icalcomponent_add_property(component, icalproperty_new_requeststatus(status));
                }
                icalcomponent_add_component(message.get(), component);
            }
        }
    }
    const QByteArray text = componentText(message.get());
    message.reset();
    icalmemory_free_ring();
    return text;
}

} // namespace Velmora
