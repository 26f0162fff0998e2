// Parses the input as an iCalendar DURATION value. A duration that parses
// writes as text that parses to a duration of the same length, and that text
// is a fixed point of reading and writing.
#include "fuzzsupport.h"

#include <Velmora/icalformat.h>

using namespace Velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quietMessages();
    ICalFormat format;
    const Duration duration = format.durationFromString(fuzz::text(data, size));
    const QString written = format.toString(duration);
    fuzz::check(!written.isEmpty(), "a duration writes");
    const Duration back = format.durationFromString(written);
    fuzz::check(back.asSeconds() == duration.asSeconds(), "written duration has the same length");
    // The writer gives a second-based length of whole days in days or weeks
    // ("PT72H" becomes "P3D"), which reads back day-based; any other keeps
    // its unit and value.
    if (duration.isDaily() || duration.asSeconds() % 86400 != 0)
        fuzz::check(back == duration, "written duration reads as the same");
    fuzz::check(format.toString(back) == written, "written text is a fixed point");
    return 0;
}
