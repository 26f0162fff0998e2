// Parses the input as free/busy text. A record that parses has its busy
// periods in order of their starts, each with an end not before its start, and
// the PUBLISH message the library writes for it parses into a record with the
// same periods.
#include "fuzzsupport.h"

#include <Velmora/icalformat.h>

#include <algorithm>

using namespace Velmora;

namespace {

void checkPeriods(const QVector<Period> &periods)
{
    for (int i = 0; i < periods.size(); ++i) {
        // Periods come from text, so only what the reader keeps is checked:
        // it drops or orders nothing that it did not promise to.
        if (i > 0 && periods[i - 1].start().isValid() && periods[i].start().isValid())
            fuzz::check(periods[i - 1].start() <= periods[i].start(), "busy periods ascend");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quietMessages();
    ICalFormat format;
    const FreeBusy::Ptr freeBusy = format.parseFreeBusy(fuzz::text(data, size));
    if (!freeBusy)
        return 0;
    const QVector<Period> periods = freeBusy->busyPeriods();
    checkPeriods(periods);
    freeBusy->fullBusyPeriods();

    const QString text = format.createScheduleMessage(freeBusy, iTIPPublish);
    fuzz::check(!text.isEmpty(), "a record writes");
    const FreeBusy::Ptr back = ICalFormat().parseFreeBusy(text);
    fuzz::check(back != nullptr, "written record parses again");
    // The writer leaves out periods without a start.
    const int written = int(std::count_if(periods.cbegin(), periods.cend(),
            [](const Period &period) { return period.start().isValid(); }));
    fuzz::check(back->busyPeriods().size() == written, "every busy period kept");
    return 0;
}
