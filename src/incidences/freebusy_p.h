#ifndef VELMORA_FREEBUSY_P_H
#define VELMORA_FREEBUSY_P_H

#include <Velmora/freebusy.h>
#include "incidencebase_p.h"

#include <QDateTime>
#include <QVector>

namespace Velmora {

class FreeBusyPrivate : public IncidenceBasePrivate
{
public:
    FreeBusyPrivate() = default;
    ~FreeBusyPrivate() override;

    // Adds the busy periods of the events' occurrences between m_dtStart and
    // m_dtEnd, sorted by start.
    void addEvents(const Event::List &events);

    QDateTime m_dtEnd;
    QVector<FreeBusyPeriod> m_busyPeriods;
};

} // namespace Velmora

#endif
