// What a read of iCalendar text skipped, found from the text and the
// component tree libical made of it.
#ifndef VELMORA_ICALPARSEWARNINGS_P_H
#define VELMORA_ICALPARSEWARNINGS_P_H

#include <Velmora/icalformat.h>

#include <QByteArray>
#include <QVector>

#include <libical/ical.h>

namespace Velmora {

// The X-LIC-ERROR properties of the tree (those libical added for lines,
// parameters and values it could not parse, and those the text carried), the
// components that no reader takes, and the date and date-time values that
// libical accepted but that name no real day or time, each with the line of
// the text where it starts.
QVector<ICalFormat::ParseWarning> collectParseWarnings(const QByteArray &text, icalcomponent *root);

} // namespace Velmora

#endif
