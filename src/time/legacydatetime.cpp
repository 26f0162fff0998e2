#include <Velmora/legacydatetime.h>
#include "legacydatetime_p.h"

#include "streamsupport_p.h"
#include "zonedtime_p.h"

#include <QDataStream>
#include <QTimeZone>

namespace Velmora {

namespace {

constexpr qint8 tagLocal = 'c';
constexpr qint8 tagUtc = 'u';
constexpr qint8 tagOffset = 'o';
constexpr qint8 tagZone = 'z';

// The date-time with these wall-clock fields and the TimeSpec of
// @p specSource. Valid fields go through makeDateTime(), which owns the fold
// and gap policy; invalid ones are left to Qt, which reads a valid date
// without a time as its midnight and anything else as an invalid date-time.
QDateTime fromFields(const QDate &date, const QTime &time, const QDateTime &specSource)
{
    const QTime clock = date.isValid() && !time.isValid() ? QTime(0, 0) : time;
    if (date.isValid())
        return makeDateTime(date, clock, specSource);
    switch (specSource.timeSpec()) {
    case Qt::TimeZone:
        return QDateTime(date, clock, specSource.timeZone());
    case Qt::OffsetFromUTC:
        return QDateTime(date, clock, Qt::OffsetFromUTC, specSource.offsetFromUtc());
    default:
        return QDateTime(date, clock, specSource.timeSpec());
    }
}

} // namespace

void serializeQDateTimeAsLegacyDateTime(QDataStream &out, const QDateTime &dt)
{
    const QDate date = dt.date();
    const QTime time = dt.time();
    out << date << time;
    switch (dt.timeSpec()) {
    case Qt::UTC:
        out << tagUtc;
        break;
    case Qt::OffsetFromUTC:
        out << tagOffset << qint32(dt.offsetFromUtc());
        break;
    case Qt::TimeZone: {
        const QTimeZone zone = dt.timeZone();
        // An invalid zone is an empty (not a null) string.
        out << tagZone << (zone.isValid() ? QString::fromUtf8(zone.id()) : QStringLiteral(""));
        break;
    }
    case Qt::LocalTime:
        out << tagLocal;
        break;
    }
    out << qint8(date.isValid() && !time.isValid() ? 1 : 0);
}

void deserializeLegacyDateTimeAsQDateTime(QDataStream &in, QDateTime &dt)
{
    QDate date;
    QTime time;
    qint8 tag = 0;
    in >> date >> time >> tag;
    switch (tag) {
    case tagLocal:
        // A default date-time carries the local (floating) TimeSpec.
        dt = fromFields(date, time, QDateTime());
        break;
    case tagUtc:
        dt = fromFields(date, time, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
        break;
    case tagOffset: {
        qint32 offset = 0;
        in >> offset;
        dt = fromFields(
                date, time, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, offset));
        break;
    }
    case tagZone: {
        QString id;
        in >> id;
        const QTimeZone zone = timeZoneFromId(id.toUtf8());
        // Qt gives an invalid date-time for an invalid zone, whatever the fields.
        dt = zone.isValid()
                ? fromFields(date, time, QDateTime(QDate(1970, 1, 1), QTime(0, 0), zone))
                : QDateTime(date, time, zone);
        break;
    }
    default:
        break;
    }
    qint8 dateOnly = 0;
    in >> dateOnly;
}

void readQtDateTime(QDataStream &in, QDateTime &dt)
{
    // Qt takes the TimeSpec byte as a Qt::TimeSpec unchecked. With any other
    // number, Qt 5 stores a fixed offset of 0 (a value its constructors never
    // make, written back as UTC), Qt 6 a zone-less zoned value, and Qt 5's
    // reader of a Qt 5.0 stream crashes in toTimeSpec(). Those two layouts
    // are read here; the older ones map the byte through a switch of their own.
    const int version = in.version();
    if (version != QDataStream::Qt_5_0 && version < QDataStream::Qt_5_2) {
        in >> dt;
        return;
    }
    QDate date;
    QTime time;
    qint8 timeSpec = 0;
    in >> date >> time >> timeSpec;
    dt = QDateTime();
    if (!streamOk(in))
        return;
    if (timeSpec < Qt::LocalTime || timeSpec > Qt::TimeZone) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    if (version == QDataStream::Qt_5_0) {
        // This layout holds the value in UTC (Qt 5.0 had no zones; a later
        // writer's zoned value reads as local time, as in Qt's reader).
        dt = QDateTime(date, time, Qt::UTC).toTimeSpec(Qt::TimeSpec(timeSpec));
        return;
    }
    switch (Qt::TimeSpec(timeSpec)) {
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        in >> offset;
        dt = QDateTime(date, time, Qt::OffsetFromUTC, offset);
        break;
    }
    case Qt::TimeZone: {
        QTimeZone zone;
        in >> zone;
        dt = QDateTime(date, time, zone);
        break;
    }
    default:
        dt = QDateTime(date, time, Qt::TimeSpec(timeSpec));
        break;
    }
}

QDateTime deserializeLegacyDateTimeAsQDateTime(QDataStream &in)
{
    QDateTime dt;
    deserializeLegacyDateTimeAsQDateTime(in, dt);
    return dt;
}

void serializeLegacyDateTimeList(QDataStream &out, const QList<QDateTime> &list)
{
    out << qint32(list.size());
    for (const QDateTime &dt : list)
        serializeQDateTimeAsLegacyDateTime(out, dt);
}

void deserializeLegacyDateTimeList(QDataStream &in, QList<QDateTime> &list)
{
    list.clear();
    qint32 count = 0;
    in >> count;
    readEntries(in, count, [&] {
        const QDateTime dt = deserializeLegacyDateTimeAsQDateTime(in);
        if (streamOk(in))
            list.append(dt);
    });
    if (!streamOk(in))
        list.clear();
}

} // namespace Velmora
