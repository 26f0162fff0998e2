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

    // Fills the busy periods from the events' times between start and end.
    void addEvents(const Event::List &events, const QDateTime &start, const QDateTime &end);

    QDateTime m_dtEnd;
    QVector<FreeBusyPeriod> m_busyPeriods;
};

} // namespace Velmora

#endif
