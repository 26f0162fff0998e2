#include <Velmora/period.h>
#include "period_p.h"

#include <Velmora/identical.h>
#include "zonedtime_p.h"
#include "legacydatetime_p.h"

#include <QDataStream>
#include <QDebug>
#include <QHash>
#include <QTimeZone>

namespace Velmora {

namespace {

// The instant with the wall-clock fields of @p dt in @p zone. A clock time in
// the new zone's spring-forward gap is read with the offset before the gap, a
// repeated one means its first instance (RFC 5545 §3.3.5), so shifting never
// turns a valid period into an invalid one.
QDateTime relabelled(const QDateTime &dt, const QTimeZone &zone)
{
    return makeDateTime(dt.date(), dt.time(), zone);
}

} // namespace

Period::Period()
    : d(new PeriodPrivate)
{ }

Period::Period(const QDateTime &start, const QDateTime &end)
    : d(new PeriodPrivate)
{
    d->m_start = start;
    d->m_end = end;
}

Period::Period(const QDateTime &start, const Duration &duration)
    : d(new PeriodPrivate)
{
    d->m_start = start;
    d->m_end = duration.end(start);
    d->m_hasDuration = true;
    d->m_dailyDuration = duration.isDaily();
}

Period::Period(const Period &period)
    : d(new PeriodPrivate(*period.d))
{ }

Period::~Period() = default;

Period &Period::operator=(const Period &other)
{
    if (&other != this)
        *d = *other.d;
    return *this;
}

bool Period::operator<(const Period &other) const
{
    return d->m_start < other.d->m_start;
}

bool Period::operator==(const Period &other) const
{
    return identical(d->m_start, other.d->m_start) && identical(d->m_end, other.d->m_end)
            && d->m_hasDuration == other.d->m_hasDuration;
}

QDateTime Period::start() const
{
    return d->m_start;
}

QDateTime Period::end() const
{
    return d->m_end;
}

Duration Period::duration() const
{
    if (d->m_hasDuration)
        return Duration(
                d->m_start, d->m_end, d->m_dailyDuration ? Duration::Days : Duration::Seconds);
    return Duration(d->m_start, d->m_end);
}

Duration Period::duration(Duration::Type type) const
{
    return Duration(d->m_start, d->m_end, type);
}

bool Period::hasDuration() const
{
    return d->m_hasDuration;
}

bool Period::isValid() const
{
    return d->m_start.isValid();
}

void Period::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    if (!oldZone.isValid() || !newZone.isValid() || oldZone == newZone)
        return;
    d->m_start = relabelled(d->m_start.toTimeZone(oldZone), newZone);
    d->m_end = relabelled(d->m_end.toTimeZone(oldZone), newZone);
}

QString debugText(const QDateTime &dt)
{
    if (!dt.isValid())
        return QStringLiteral("invalid");
    QString text = dt.toString(dt.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
    if (dt.timeSpec() == Qt::TimeZone)
        text += QLatin1Char(' ') + QString::fromUtf8(dt.timeZone().id());
    return text;
}

QDebug operator<<(QDebug debug, const Period &period)
{
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Velmora::Period(" << debugText(period.start()) << ", "
                              << debugText(period.end());
    if (period.hasDuration()) {
        const Duration duration = period.duration();
        debug << ", duration " << duration.value() << (duration.isDaily() ? " d" : " s");
    }
    debug << ')';
    return debug;
}

size_t qHash(const Period &key, size_t seed) noexcept
{
    if (key.hasDuration()) {
        // Qt's hash-combine of (isDaily, seconds) from seed 0, spelled out so the
        // value does not depend on the Qt version. The length is taken in exact
        // seconds whatever unit the period was built with: operator== ignores
        // the unit, and equal periods must hash alike.
        const Duration duration = key.duration(Duration::Seconds);
        uint h = 0x9e3779b9u + uint(duration.isDaily());
        h ^= uint(duration.asSeconds()) + 0x9e3779b9u + (h << 6) + (h >> 2);
        return h ^ seed;
    }
    return qHash(QString(key.start().toString() + key.end().toString()), seed);
}

QDataStream &operator<<(QDataStream &out, const Period &period)
{
    serializeQDateTimeAsLegacyDateTime(out, period.d->m_start);
    serializeQDateTimeAsLegacyDateTime(out, period.d->m_end);
    return out << period.d->m_dailyDuration << period.d->m_hasDuration;
}

QDataStream &operator>>(QDataStream &in, Period &period)
{
    deserializeLegacyDateTimeAsQDateTime(in, period.d->m_start);
    deserializeLegacyDateTimeAsQDateTime(in, period.d->m_end);
    in >> period.d->m_dailyDuration >> period.d->m_hasDuration;
    return in;
}

} // namespace Velmora
