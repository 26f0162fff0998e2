// Parses the input as an iTIP message against a calendar that already holds an
// event and a to-do, so that the classification runs for known uids too. A
// message that parses carries an incidence and a method and status in range,
// and the message the library builds from it parses again with the same method
// and an incidence of the same type and uid.
#include "fuzzsupport.h"

#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>

#include <QTimeZone>

using namespace Velmora;

namespace {

// The uids are those of the RFC 5546 examples in the corpus.
const char calendarText[] = "BEGIN:VCALENDAR\r\n"
                            "PRODID:-//Velmora//fuzz//EN\r\n"
                            "VERSION:2.0\r\n"
                            "BEGIN:VEVENT\r\n"
                            "UID:calsrv.example.com-873970198738777@example.com\r\n"
                            "DTSTAMP:19970611T190000Z\r\n"
                            "DTSTART:19970701T200000Z\r\n"
                            "DTEND:19970701T210000Z\r\n"
                            "SEQUENCE:1\r\n"
                            "SUMMARY:Conference\r\n"
                            "ORGANIZER:mailto:a@example.com\r\n"
                            "ATTENDEE;PARTSTAT=ACCEPTED:mailto:b@example.com\r\n"
                            "END:VEVENT\r\n"
                            "BEGIN:VTODO\r\n"
                            "UID:0981234-1234234-23@example.com\r\n"
                            "DTSTAMP:19970611T190000Z\r\n"
                            "DUE:19970722T170000Z\r\n"
                            "SUMMARY:Report\r\n"
                            "END:VTODO\r\n"
                            "END:VCALENDAR\r\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quietMessages();
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat format;
    fuzz::check(format.fromRawString(calendar, QByteArray(calendarText)), "fixture reads");

    const ScheduleMessage::Ptr message =
            format.parseScheduleMessage(calendar, fuzz::text(data, size));
    if (!message)
        return 0;
    const IncidenceBase::Ptr incidence = message->event();
    fuzz::check(incidence != nullptr, "a message carries an incidence");
    fuzz::check(message->method() >= iTIPPublish && message->method() <= iTIPNoMethod,
            "method in range");
    fuzz::check(message->status() >= ScheduleMessage::PublishNew
                    && message->status() <= ScheduleMessage::Unknown,
            "status in range");
    if (message->method() == iTIPNoMethod)
        return 0;

    const QString text = format.createScheduleMessage(incidence, message->method());
    fuzz::check(!text.isEmpty(), "a message writes");
    ICalFormat second;
    const ScheduleMessage::Ptr back = second.parseScheduleMessage(calendar, text);
    fuzz::check(back != nullptr, "written message parses again");
    fuzz::check(back->method() == message->method(), "method kept");
    fuzz::check(back->event() != nullptr && back->event()->type() == incidence->type(),
            "incidence type kept");
    // Events and to-dos are sent under their scheduling id, journals and
    // free/busy records as they are.
    const bool scheduled = incidence->type() == IncidenceBase::TypeEvent
            || incidence->type() == IncidenceBase::TypeTodo;
    const QString uid =
            scheduled ? incidence.staticCast<Incidence>()->schedulingID() : incidence->uid();
    fuzz::check(fuzz::printable(back->event()->uid()) == fuzz::printable(uid), "uid kept");
    return 0;
}
