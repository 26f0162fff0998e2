#include <Velmora/duration.h>

#include "componenttime_p.h"
#include "logging_p.h"
#include "systemzone_p.h"
#include "zonedtime_p.h"

#include <QDebug>
#include <QDataStream>
#include <QTimeZone>

#include <limits>

namespace Velmora {

namespace {

// Durations are 32-bit; arithmetic runs in 64 bits and saturates instead of
// overflowing, which would otherwise flip the sign of a long duration.
int saturated(qint64 value)
{
    return int(qBound(qint64(std::numeric_limits<int>::min()), value,
                      qint64(std::numeric_limits<int>::max())));
}

} // namespace

Duration::Duration() = default;

Duration::Duration(int duration, Type type)
{
    m_duration = duration;
    m_daily = (type == Days);
}

Duration::Duration(const QDateTime &start, const QDateTime &end)
{
    // zoneOf() answers as timeZone() does, without asking Qt for the system
    // zone of a UTC or local value.
    if (start.time() == end.time() && zoneOf(start) == zoneOf(end)) {
        m_duration = saturated(start.daysTo(end));
        m_daily = true;
    } else {
        m_duration = saturated(start.secsTo(end));
    }
}

Duration::Duration(const QDateTime &start, const QDateTime &end, Type type)
{
    if (type == Days) {
        // QDateTime::daysTo() counts date changes in each value's own zone, so
        // read the end in the start's zone, then count only complete days.
        const QDateTime e = inSpecOf(end, start);
        qint64 days = start.daysTo(e);
        if (days != 0) {
            if (start < e) {
                if (e.time() < start.time())
                    --days;
            } else if (e.time() > start.time()) {
                ++days;
            }
        }
        m_duration = saturated(days);
        m_daily = true;
    } else {
        m_duration = saturated(start.secsTo(end));
    }
}

bool Duration::operator==(const Duration &other) const
{
    return m_duration == other.m_duration && m_daily == other.m_daily;
}

bool Duration::operator<(const Duration &other) const
{
    if (m_daily == other.m_daily)
        return m_duration < other.m_duration;
    const qint64 self = m_daily ? m_duration * secsPerDay : m_duration;
    const qint64 rhs = other.m_daily ? other.m_duration * secsPerDay : other.m_duration;
    return self < rhs;
}

Duration &Duration::operator+=(const Duration &other)
{
    if (m_daily == other.m_daily) {
        m_duration = saturated(qint64(m_duration) + other.m_duration);
    } else if (m_daily) {
        m_duration = saturated(m_duration * secsPerDay + other.m_duration);
        m_daily = false;
    } else {
        m_duration = saturated(m_duration + other.m_duration * secsPerDay);
    }
    return *this;
}

Duration &Duration::operator-=(const Duration &other)
{
    return operator+=(-other);
}

Duration &Duration::operator*=(int value)
{
    m_duration = saturated(qint64(m_duration) * value);
    return *this;
}

Duration &Duration::operator/=(int value)
{
    if (value == 0) {
        qCWarning(lcVelmora, "Duration: ignoring division by zero");
        return *this;
    }
    m_duration = saturated(qint64(m_duration) / value);
    return *this;
}

Duration Duration::operator-() const
{
    return Duration(saturated(-qint64(m_duration)), m_daily ? Days : Seconds);
}

QDateTime Duration::end(const QDateTime &start) const
{
    if (!m_daily)
        return start.addSecs(m_duration);
    if (!start.isValid())
        return start.addDays(m_duration);
    // Same clock time on another day. QDateTime::addDays() would pick the
    // second instance of a repeated time; the first one is meant (RFC 5545
    // §3.3.5), as for every other clock time the library reads.
    return makeDateTime(start.date().addDays(m_duration), start.time(), start);
}

Duration::Type Duration::type() const
{
    return m_daily ? Days : Seconds;
}

bool Duration::isDaily() const
{
    return m_daily;
}

int Duration::asSeconds() const
{
    return m_daily ? saturated(m_duration * secsPerDay) : m_duration;
}

int Duration::asDays() const
{
    return m_daily ? m_duration : int(m_duration / secsPerDay);
}

int Duration::value() const
{
    return m_duration;
}

bool Duration::isNull() const
{
    return m_duration == 0;
}

QDebug operator<<(QDebug debug, const Duration &duration)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Velmora::Duration(" << duration.value()
                    << (duration.isDaily() ? " d)" : " s)");
    return debug;
}

QDataStream &operator<<(QDataStream &out, const Duration &duration)
{
    return out << qint32(duration.value()) << duration.isDaily();
}

QDataStream &operator>>(QDataStream &in, Duration &duration)
{
    qint32 value = 0;
    bool daily = false;
    in >> value >> daily;
    duration = Duration(value, daily ? Duration::Days : Duration::Seconds);
    return in;
}

} // namespace Velmora
