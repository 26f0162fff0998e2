#ifndef VELMORA_ICALTREEWRITER_P_H
#define VELMORA_ICALTREEWRITER_P_H

#include <Velmora/calendar.h>
#include <Velmora/icalformat.h>

#include "velmoraglobal_p.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Velmora {

class ICalFormatImpl;

// The documents as the component writer of ICalFormatImpl gives them: a
// libical tree per incidence, rendered by libical. ICalFormat writes with
// ICalTextWriter; this is the reference its text is held against, the same
// calls ICalFormat made before.
class VELMORA_TESTS_EXPORT ICalTreeWriter
{
public:
    // As ICalTextWriter::calendarDocument(); empty on failure.
    static QByteArray calendarDocument(ICalFormatImpl &impl, const Calendar::Ptr &calendar,
            const QString &notebook = QString(), bool deleted = false);
    // As ICalTextWriter::incidenceText().
    static QByteArray incidenceText(ICalFormatImpl &impl, const IncidenceBase::Ptr &incidence);
    // As ICalTextWriter::incidenceDocument(), through a calendar holding a copy.
    static QByteArray incidenceDocument(ICalFormatImpl &impl, const Incidence::Ptr &incidence);
    // As ICalTextWriter::scheduleMessage().
    static QByteArray scheduleMessage(ICalFormatImpl &impl, const IncidenceBase::Ptr &item,
            iTIPMethod method, const QDateTime &stamp);
};

} // namespace Velmora

#endif
