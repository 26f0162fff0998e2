#include "testsupport.h"

namespace VelmoraTest {

QTimeZone berlin()
{
    return QTimeZone(QByteArrayLiteral("Europe/Berlin"));
}

QTimeZone newYork()
{
    return QTimeZone(QByteArrayLiteral("America/New_York"));
}

QTimeZone tokyo()
{
    return QTimeZone(QByteArrayLiteral("Asia/Tokyo"));
}

QDateTime at(const QTimeZone &zone, int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), zone);
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

} // namespace VelmoraTest
