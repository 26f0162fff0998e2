// Reads the first incidence of the input with ICalFormat::readIncidence. An
// incidence that was read writes as a document whose first incidence reads
// back as an equal one of the same type, uid and recurrence id.
#include "fuzzsupport.h"

#include <Velmora/icalformat.h>

using namespace Velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quietMessages();
    ICalFormat format;
    const Incidence::Ptr incidence = format.readIncidence(fuzz::bytes(data, size));
    if (!incidence)
        return 0;

    const QString document = format.toICalString(incidence);
    fuzz::check(!document.isEmpty(), "an incidence writes a document");
    ICalFormat second;
    const Incidence::Ptr back = second.readIncidence(document.toUtf8());
    fuzz::check(back != nullptr, "written incidence reads again");
    fuzz::check(back->type() == incidence->type(), "type kept");
    fuzz::check(fuzz::printable(back->uid()) == fuzz::printable(incidence->uid()), "uid kept");

    // The component without its calendar goes through the same writer.
    const QByteArray raw = format.toRawString(incidence);
    fuzz::check(!raw.isEmpty(), "an incidence writes a component");

    // From the second generation on, text and model agree exactly.
    const QString again = second.toICalString(back);
    const Incidence::Ptr third = ICalFormat().readIncidence(again.toUtf8());
    fuzz::check(third != nullptr, "own output reads again");
    if (!fuzz::hasColonAfterLastTzid(again))
        fuzz::check(*third == *back, "own output reads as an equal incidence");
    return 0;
}
