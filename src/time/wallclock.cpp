#include <Velmora/wallclock.h>

#include "zonedtime_p.h"

using namespace Velmora;

namespace {

// UTC offsets stay within ±14 hours and clock changes lie more than a day
// apart, so a transition that repeats a wall-clock time lies within this
// distance after its first instance.
constexpr qint64 foldSearchSecs = 15 * 3600;

// The second instance of the wall-clock time whose first instance is first,
// or an invalid date-time when the time shows only once.
QDateTime secondInstance(const QDateTime &first, const QTimeZone &zone)
{
    const QTimeZone::OffsetData next = zone.nextTransition(first);
    if (!next.atUtc.isValid() || first.secsTo(next.atUtc) > foldSearchSecs)
        return QDateTime();
    const int before = first.offsetFromUtc();
    const int after = next.offsetFromUtc;
    if (after >= before)
        return QDateTime();
    // The same fields read with the offset after the change; they show
    // again if that instant lies after the change.
    const qint64 secondMs = first.toMSecsSinceEpoch() + qint64(before - after) * 1000;
    if (secondMs < next.atUtc.toMSecsSinceEpoch())
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(secondMs, zone);
}

} // namespace

QDateTime WallClock::toDateTime(
        const QDate &date, const QTime &time, const QTimeZone &zone, GapPolicy gap, FoldPolicy fold)
{
    const QDateTime first = makeWallClockDateTime(date, time, zone,
            gap == GapSkip ? Velmora::GapPolicy::Skip : Velmora::GapPolicy::ShiftForward);
    if (fold == FoldFirst || !first.isValid() || first.time() != time)
        return first;
    const QDateTime second = secondInstance(first, zone);
    return second.isValid() ? second : first;
}

bool WallClock::isInGap(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    return date.isValid() && time.isValid() && zone.isValid()
            && !makeWallClockDateTime(date, time, zone, Velmora::GapPolicy::Skip).isValid();
}

bool WallClock::isRepeated(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    const QDateTime first = makeWallClockDateTime(date, time, zone, Velmora::GapPolicy::Skip);
    return first.isValid() && secondInstance(first, zone).isValid();
}
