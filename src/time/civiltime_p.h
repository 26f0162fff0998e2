#ifndef VELMORA_CIVILTIME_P_H
#define VELMORA_CIVILTIME_P_H

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <type_traits>

// Counting seconds and days of civil time. A wall-clock time and an instant
// are both counted in seconds since 1970-01-01T00:00, but mean different
// things: LocalSeconds reads the wall-clock fields as if they were UTC,
// UtcSeconds counts the instant. Each is a distinct type that is only built
// explicitly, so that one cannot be passed where the other is meant; going
// from one to the other takes a zone (ZoneCache, zonedtime_p.h, or the public
// WallClock). Everything here is inline: the rule engine and the offset
// cache call it in their innermost loops.

namespace Velmora {

constexpr qint64 secsPerDay = 86400;
constexpr qint64 msecsPerDay = secsPerDay * 1000;

// The Julian day of 1970-01-01, the epoch of Qt's instants.
constexpr qint64 epochJulianDay = 2440588;

// Division and remainder rounded toward negative infinity, for counting days
// and intervals before 1970 (C++ rounds toward zero).
constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    return (a % b != 0 && ((a < 0) != (b < 0))) ? a / b - 1 : a / b;
}

constexpr qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

// A wall-clock time: its date and time of day read as if they were UTC, in
// seconds since the epoch.
struct LocalSeconds
{
    constexpr explicit LocalSeconds(qint64 secs)
        : value(secs)
    { }
    qint64 value;
};

// An instant in seconds since the epoch.
struct UtcSeconds
{
    constexpr explicit UtcSeconds(qint64 secs)
        : value(secs)
    { }
    qint64 value;
};

static_assert(!std::is_convertible<LocalSeconds, UtcSeconds>::value
                && !std::is_convertible<UtcSeconds, LocalSeconds>::value
                && !std::is_convertible<qint64, LocalSeconds>::value
                && !std::is_convertible<qint64, UtcSeconds>::value,
        "wall-clock and UTC seconds are built explicitly and never mixed");

// The wall-clock time at secsOfDay seconds after the midnight that starts a
// Julian day.
constexpr LocalSeconds localSeconds(qint64 julianDay, qint64 secsOfDay)
{
    return LocalSeconds((julianDay - epochJulianDay) * secsPerDay + secsOfDay);
}

// The wall-clock time of valid fields, the milliseconds dropped.
inline LocalSeconds localSeconds(const QDate &date, const QTime &time)
{
    return localSeconds(date.toJulianDay(), time.msecsSinceStartOfDay() / 1000);
}

// The Julian day, and the seconds since its midnight, of a wall-clock time.
constexpr qint64 julianDayOf(LocalSeconds local)
{
    return floorDiv(local.value, secsPerDay) + epochJulianDay;
}

constexpr int secsOfDayOf(LocalSeconds local)
{
    return int(floorMod(local.value, secsPerDay));
}

inline QDate dateOf(LocalSeconds local)
{
    return QDate::fromJulianDay(julianDayOf(local));
}

// The instant of a valid date-time in milliseconds since the epoch, from its
// wall-clock fields and the UTC offset it carries. Qt 5.15 looks a named zone
// up again in toMSecsSinceEpoch() and in every comparison (about 0.5 µs a
// call), which dominates the set, calendar and writer loops; the stored offset
// gives the same instant. Local (floating) time has no stored offset, so Qt
// works that one out. Always inlined, as are utcSeconds() and sameInstant():
// they run in the inner loops of expansion, sets and the calendar's day scan.
Q_ALWAYS_INLINE qint64 msecsSinceEpoch(const QDateTime &dt)
{
    if (dt.timeSpec() == Qt::LocalTime)
        return dt.toMSecsSinceEpoch();
    return (dt.date().toJulianDay() - epochJulianDay) * msecsPerDay
            + dt.time().msecsSinceStartOfDay() - qint64(dt.offsetFromUtc()) * 1000;
}

// The instant of a valid date-time, rounded down to the second.
Q_ALWAYS_INLINE UtcSeconds utcSeconds(const QDateTime &dt)
{
    return UtcSeconds(floorDiv(msecsSinceEpoch(dt), 1000));
}

// An instant as a UTC date-time.
inline QDateTime utcDateTime(UtcSeconds utc)
{
    return QDateTime::fromMSecsSinceEpoch(utc.value * 1000, Qt::UTC);
}

// Whether two date-times are the same instant, as QDateTime's operator==
// answers (two invalid ones are the same), at a fraction of Qt 5.15's cost.
Q_ALWAYS_INLINE bool sameInstant(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    // A valid local value shows the wall-clock reading of its instant, so two
    // different readings are two instants; Qt 5 would look the system zone up
    // for each. Equal readings may still be the two passes of a fold.
    if (a.timeSpec() == Qt::LocalTime && b.timeSpec() == Qt::LocalTime
            && (a.date() != b.date() || a.time() != b.time()))
        return false;
    return msecsSinceEpoch(a) == msecsSinceEpoch(b);
}

// Three readings of "in UTC", each kept where its callers rely on it.

// The zone is the UTC zone itself; a zone of offset 0 that carries another
// id (Etc/GMT, Europe/London in winter, a custom zone) is not.
inline bool isUtcZone(const QTimeZone &zone)
{
    // QTimeZone::utc() looks its id up in the zone registry on every call.
    static const QTimeZone utc = QTimeZone::utc();
    return zone == utc;
}

// The date-time is kept in UTC: Qt::UTC or the UTC zone. A fixed offset
// of 0 is not (it is written as an offset, not with a Z).
inline bool isUtcSpecOrZone(const QDateTime &dt)
{
    // A zoned value keeps its offset, and one away from 0 cannot be in the
    // UTC zone: that spares the copy of its QTimeZone, which the writer
    // would otherwise make for every zoned date-time it writes.
    return dt.timeSpec() == Qt::UTC
            || (dt.timeSpec() == Qt::TimeZone && dt.offsetFromUtc() == 0
                    && isUtcZone(dt.timeZone()));
}

// The date-time is in UTC or at a fixed offset of 0: the ones an iCalendar
// DATE-TIME writes with a Z.
inline bool isUtcOrZeroOffset(const QDateTime &dt)
{
    return isUtcSpecOrZone(dt) || (dt.timeSpec() == Qt::OffsetFromUTC && dt.offsetFromUtc() == 0);
}

} // namespace Velmora

#endif
