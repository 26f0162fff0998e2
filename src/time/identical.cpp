#include <Velmora/identical.h>

#include <QTimeZone>

namespace Velmora {

bool identical(const QDateTime &dt1, const QDateTime &dt2)
{
    return dt1 == dt2 && dt1.timeSpec() == dt2.timeSpec() && dt1.timeZone() == dt2.timeZone();
}

} // namespace Velmora
