#include <Velmora/identical.h>

#include <QTimeZone>

namespace Velmora {

bool identical(const QDateTime &dt1, const QDateTime &dt2)
{
    if (!(dt1 == dt2) || dt1.timeSpec() != dt2.timeSpec())
        return false;
    // Two UTC or two local values have the same zone; asking Qt for it would
    // look the system zone up twice.
    const Qt::TimeSpec timeSpec = dt1.timeSpec();
    return timeSpec == Qt::UTC || timeSpec == Qt::LocalTime || dt1.timeZone() == dt2.timeZone();
}

} // namespace Velmora
