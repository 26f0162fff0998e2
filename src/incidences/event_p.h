#ifndef VELMORA_EVENT_P_H
#define VELMORA_EVENT_P_H

#include <Velmora/event.h>
#include "incidence_p.h"

#include <QDateTime>

namespace Velmora {

class EventPrivate : public IncidencePrivate
{
public:
    EventPrivate() = default;
    ~EventPrivate() override;

    // The event level of a copy; the incidence levels copy themselves.
    void copyContent(const EventPrivate &other);

    bool validStatus(Incidence::Status status) const override;

    QDateTime m_dtEnd;
    Event::Transparency m_transparency = Event::Opaque;
    // The answer of isMultiDay(); cleared by setDtStart() and setDtEnd(),
    // filled by every isMultiDay() call.
    mutable bool m_multiDayValid = false;
    mutable bool m_multiDay = false;
};

} // namespace Velmora

#endif
