#include "zonedtime_p.h"

namespace Velmora {

namespace {

// UTC offsets stay within ±14 hours, so the transition that explains a
// missing or repeated wall-clock time lies within this distance of the
// instant the fields would denote in UTC.
constexpr qint64 transitionSearchSecs = 15 * 3600;

// The zone's offset just before the instant.
int offsetBefore(const QTimeZone &zone, const QDateTime &atUtc)
{
    return zone.offsetFromUtc(atUtc.addSecs(-1));
}

} // namespace

QDateTime makeDateTime(
        const QDate &date, const QTime &time, const QTimeZone &zone, GapPolicy policy)
{
    if (!date.isValid() || !time.isValid() || !zone.isValid())
        return QDateTime();

    // The wall-clock fields read as if they were UTC: subtracting an offset
    // from this gives the instant.
    const QDateTime naive(date, time, Qt::UTC);
    const qint64 naiveMs = naive.toMSecsSinceEpoch();

    QDateTime dt(date, time, zone);
    if (!dt.isValid()) {
        // Qt rejects times inside a spring-forward gap.
        if (policy == GapPolicy::Skip)
            return QDateTime();
        const QTimeZone::OffsetData next =
                zone.nextTransition(naive.addSecs(-transitionSearchSecs));
        if (!next.atUtc.isValid())
            return QDateTime();
        const int before = offsetBefore(zone, next.atUtc);
        return QDateTime::fromMSecsSinceEpoch(naiveMs - qint64(before) * 1000, zone);
    }

    // Qt picks the later instant of a repeated time; the first one is wanted.
    // If the offset before the latest transition was larger and the time read
    // with that offset falls before the transition, it existed then already.
    // One second on, so that a time exactly at the transition finds it.
    const QTimeZone::OffsetData prev = zone.previousTransition(dt.addSecs(1));
    if (prev.atUtc.isValid() && prev.atUtc.secsTo(dt) < 2 * transitionSearchSecs) {
        const int before = offsetBefore(zone, prev.atUtc);
        if (before > dt.offsetFromUtc()) {
            const qint64 earlierMs = naiveMs - qint64(before) * 1000;
            if (earlierMs < prev.atUtc.toMSecsSinceEpoch())
                return QDateTime::fromMSecsSinceEpoch(earlierMs, zone);
        }
    }
    return dt;
}

QDateTime makeDateTime(
        const QDate &date, const QTime &time, const QDateTime &specSource, GapPolicy policy)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    switch (specSource.timeSpec()) {
    case Qt::UTC:
        return QDateTime(date, time, Qt::UTC);
    case Qt::OffsetFromUTC:
        return QDateTime(date, time, Qt::OffsetFromUTC, specSource.offsetFromUtc());
    case Qt::TimeZone:
        return makeDateTime(date, time, specSource.timeZone(), policy);
    case Qt::LocalTime:
        break;
    }
    // Floating time follows the system zone's transitions; the same policy
    // applies, and the result keeps the local time spec.
    const QDateTime zoned = makeDateTime(date, time, QTimeZone::systemTimeZone(), policy);
    return zoned.isValid() ? zoned.toLocalTime() : QDateTime();
}

void ZoneCache::reset(const QTimeZone &zone)
{
    m_zone = zone;
    m_fixed = !zone.hasTransitions();
    m_fixedSpan.offset = zone.offsetFromUtc(QDateTime::currentDateTimeUtc());
}

qint64 ZoneCache::toUtc(qint64 localSecs, bool shiftForward)
{
    if (m_fixed)
        return localSecs - m_fixedSpan.offset;
    const qint64 days = localSecs >= 0 ? localSecs / 86400 : -((-localSecs + 86399) / 86400);
    const QDate date = QDate::fromJulianDay(days + 2440588);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(localSecs - days * 86400) * 1000);
    const QDateTime dt = makeDateTime(
            date, time, m_zone, shiftForward ? GapPolicy::ShiftForward : GapPolicy::Skip);
    if (!dt.isValid())
        return invalidTime;
    return dt.toMSecsSinceEpoch() / 1000;
}

qint64 ZoneCache::toLocal(qint64 utcSecs)
{
    if (m_fixed)
        return utcSecs + m_fixedSpan.offset;
    return utcSecs + m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcSecs * 1000, Qt::UTC));
}

} // namespace Velmora
