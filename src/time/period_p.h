#ifndef VELMORA_PERIOD_P_H
#define VELMORA_PERIOD_P_H

#include <QDateTime>

namespace Velmora {

class PeriodPrivate
{
public:
    QDateTime m_start;
    QDateTime m_end; // stored also for a period built from a duration
    bool m_hasDuration = false;
    bool m_dailyDuration = false;
};

} // namespace Velmora

#endif
