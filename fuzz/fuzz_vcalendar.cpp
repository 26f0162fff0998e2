// Reads the input as a vCalendar 1.0 document into a calendar. Whatever was
// read must write as iCalendar, and that text must read again into the same
// number of events and to-dos.
#include "fuzzsupport.h"

#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/vcalformat.h>

#include <QTimeZone>

using namespace Velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quietMessages();
    const Calendar::Ptr calendar(new MemoryCalendar(QByteArrayLiteral("Europe/Berlin")));
    VCalFormat format;
    format.fromRawString(calendar, fuzz::bytes(data, size));
    // Reading again into the same calendar merges by uid and revision.
    format.fromRawString(calendar, fuzz::bytes(data, size));
    calendar->rawEventsForDate(QDate(2025, 1, 1), calendar->timeZone());

    ICalFormat ical;
    const QString written = ical.toString(calendar);
    fuzz::check(!written.isEmpty(), "a calendar writes a document");
    const Calendar::Ptr again(new MemoryCalendar(QByteArrayLiteral("Europe/Berlin")));
    fuzz::check(ICalFormat().fromString(again, written), "written text reads again");
    fuzz::check(again->rawEvents().size() == calendar->rawEvents().size(), "events kept");
    fuzz::check(again->rawTodos().size() == calendar->rawTodos().size(), "to-dos kept");
    return 0;
}
