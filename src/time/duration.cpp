#include <Velmora/duration.h>
#include "duration_p.h"

#include "componenttime_p.h"
#include "logging_p.h"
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

Duration::Duration()
    : d(new DurationPrivate)
{ }

Duration::Duration(int duration, Type type)
    : d(new DurationPrivate)
{
    d->m_duration = duration;
    d->m_daily = (type == Days);
}

Duration::Duration(const QDateTime &start, const QDateTime &end)
    : d(new DurationPrivate)
{
    if (start.time() == end.time() && start.timeZone() == end.timeZone()) {
        d->m_duration = saturated(start.daysTo(end));
        d->m_daily = true;
    } else {
        d->m_duration = saturated(start.secsTo(end));
    }
}

Duration::Duration(const QDateTime &start, const QDateTime &end, Type type)
    : d(new DurationPrivate)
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
        d->m_duration = saturated(days);
        d->m_daily = true;
    } else {
        d->m_duration = saturated(start.secsTo(end));
    }
}

Duration::Duration(const Duration &other)
    : d(new DurationPrivate(*other.d))
{ }

Duration::~Duration() = default;

Duration &Duration::operator=(const Duration &other)
{
    if (&other != this)
        *d = *other.d;
    return *this;
}

bool Duration::operator==(const Duration &other) const
{
    return d->m_duration == other.d->m_duration && d->m_daily == other.d->m_daily;
}

bool Duration::operator<(const Duration &other) const
{
    if (d->m_daily == other.d->m_daily)
        return d->m_duration < other.d->m_duration;
    const qint64 self = d->m_daily ? d->m_duration * secsPerDay : d->m_duration;
    const qint64 rhs = other.d->m_daily ? other.d->m_duration * secsPerDay : other.d->m_duration;
    return self < rhs;
}

Duration &Duration::operator+=(const Duration &other)
{
    if (d->m_daily == other.d->m_daily) {
        d->m_duration = saturated(qint64(d->m_duration) + other.d->m_duration);
    } else if (d->m_daily) {
        d->m_duration = saturated(d->m_duration * secsPerDay + other.d->m_duration);
        d->m_daily = false;
    } else {
        d->m_duration = saturated(d->m_duration + other.d->m_duration * secsPerDay);
    }
    return *this;
}

Duration &Duration::operator-=(const Duration &other)
{
    return operator+=(-other);
}

Duration &Duration::operator*=(int value)
{
    d->m_duration = saturated(qint64(d->m_duration) * value);
    return *this;
}

Duration &Duration::operator/=(int value)
{
    if (value == 0) {
        qCWarning(lcVelmora, "Duration: ignoring division by zero");
        return *this;
    }
    d->m_duration = saturated(qint64(d->m_duration) / value);
    return *this;
}

Duration Duration::operator-() const
{
    return Duration(saturated(-qint64(d->m_duration)), d->m_daily ? Days : Seconds);
}

QDateTime Duration::end(const QDateTime &start) const
{
    if (!d->m_daily)
        return start.addSecs(d->m_duration);
    if (!start.isValid())
        return start.addDays(d->m_duration);
    // Same clock time on another day. QDateTime::addDays() would pick the
    // second instance of a repeated time; the first one is meant (RFC 5545
    // §3.3.5), as for every other clock time the library reads.
    return makeDateTime(start.date().addDays(d->m_duration), start.time(), start);
}

Duration::Type Duration::type() const
{
    return d->m_daily ? Days : Seconds;
}

bool Duration::isDaily() const
{
    return d->m_daily;
}

int Duration::asSeconds() const
{
    return d->m_daily ? saturated(d->m_duration * secsPerDay) : d->m_duration;
}

int Duration::asDays() const
{
    return d->m_daily ? d->m_duration : int(d->m_duration / secsPerDay);
}

int Duration::value() const
{
    return d->m_duration;
}

bool Duration::isNull() const
{
    return d->m_duration == 0;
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
