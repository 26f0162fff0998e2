#include <Velmora/freebusy.h>
#include <Velmora/icalformat.h>
#include "logging_p.h"

#include <QDataStream>

// The stream form of a free/busy record is its iTIP PUBLISH text, so its
// operators live with the iCalendar format rather than with the record.

QDataStream &Velmora::operator<<(QDataStream &out, const FreeBusy::Ptr &freeBusy)
{
    if (!freeBusy)
        return out;
    ICalFormat format;
    return out << format.createScheduleMessage(freeBusy, iTIPPublish);
}

QDataStream &Velmora::operator>>(QDataStream &in, FreeBusy::Ptr &freeBusy)
{
    QString text;
    in >> text;
    ICalFormat format;
    freeBusy = format.parseFreeBusy(text);
    if (!freeBusy) {
        qCDebug(lcVelmora, "Error parsing free/busy");
        qCDebug(lcVelmora).noquote() << logExcerpt(text);
    }
    return in;
}
