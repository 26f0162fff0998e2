// Reads the input as an iCalendar document into a calendar and writes it back.
// Whatever was read must write, the written text must read again into the same
// number of incidences, and a document the library wrote itself is a fixed
// point: reading and writing it again gives the same text.
#include "fuzzsupport.h"

#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>

#include <QTimeZone>

#include <algorithm>

using namespace Velmora;

namespace {

struct Counts
{
    int events;
    int todos;
    int journals;
    bool operator==(const Counts &other) const
    {
        return events == other.events && todos == other.todos && journals == other.journals;
    }
};

Counts countsOf(const Calendar::Ptr &calendar)
{
    return {int(calendar->rawEvents().size()), int(calendar->rawTodos().size()),
            int(calendar->rawJournals().size())};
}

bool hasControlsInUids(const Calendar::Ptr &calendar)
{
    const Incidence::List incidences = calendar->incidences();
    return std::any_of(incidences.cbegin(), incidences.cend(), [](const Incidence::Ptr &incidence) {
        return fuzz::printable(incidence->uid()) != incidence->uid();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quietMessages();
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat format;
    // A failed read may still have added what it read before the failure;
    // that part has to write as well.
    format.fromRawString(calendar, fuzz::bytes(data, size));
    const QString written = format.toString(calendar);
    fuzz::check(!written.isEmpty(), "a calendar writes a document");

    const Calendar::Ptr again(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat second;
    fuzz::check(second.fromString(again, written), "written text reads again");
    // Two uids that differ only in control characters become one (see
    // fuzz::printable()), and libical writes a date-time after the year 3000
    // as a zero date, which reads as none: a recurrence id lost that way
    // merges the instance with its series.
    if (!hasControlsInUids(calendar) && !written.contains(QLatin1String("00000000T000000")))
        fuzz::check(countsOf(again) == countsOf(calendar), "written text keeps every incidence");

    const QString rewritten = second.toString(again);
    const Calendar::Ptr third(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat last;
    fuzz::check(last.fromString(third, rewritten), "rewritten text reads again");
    if (fuzz::isAscii(rewritten))
        fuzz::check(last.toString(third) == rewritten, "own output is a fixed point");
    return 0;
}
