// What a read of iCalendar text skipped, found from the text and the
// component tree libical made of it.
#ifndef VELMORA_ICALPARSEWARNINGS_P_H
#define VELMORA_ICALPARSEWARNINGS_P_H

#include <Velmora/icalformat.h>

#include <QByteArray>
#include <QVector>

#include <libical/ical.h>

#include <memory>

namespace Velmora {

// The X-LIC-ERROR properties of the tree (those libical added for lines,
// parameters and values it could not parse, and those the text carried), the
// components that no reader takes, and the date and date-time values that
// libical accepted but that name no real day or time, each with the line of
// the text where it starts.
QVector<ICalFormat::ParseWarning> collectParseWarnings(const QByteArray &text, icalcomponent *root);

// The same warnings, for a text whose components are parsed one at a time:
// each tree is walked as it is parsed, with the logical line (counted from 0)
// at which its text begins, and finish() adds the components no reader takes.
// The collector refers to @p text, which must outlive it.
class ICalParseWarningCollector
{
public:
    explicit ICalParseWarningCollector(const QByteArray &text);
    ~ICalParseWarningCollector();
    ICalParseWarningCollector(const ICalParseWarningCollector &) = delete;
    ICalParseWarningCollector &operator=(const ICalParseWarningCollector &) = delete;

    void walk(icalcomponent *component, int lineIndex);
    QVector<ICalFormat::ParseWarning> finish();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace Velmora

#endif
