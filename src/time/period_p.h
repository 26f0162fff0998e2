#ifndef VELMORA_PERIOD_P_H
#define VELMORA_PERIOD_P_H

#include <QDateTime>
#include <QString>

namespace Velmora {

// A date-time as the debug streams of the value types show it: ISO 8601 with
// its UTC offset ("Z" for UTC, none for floating local time), then the zone id
// of a zoned value, as in "2024-03-30T09:00:00+01:00 Europe/Berlin". The
// offset tells the two instances of a repeated wall-clock time apart.
QString debugText(const QDateTime &dt);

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
