#ifndef VELMORA_ZONEDTIME_P_H
#define VELMORA_ZONEDTIME_P_H

#include "velmoraglobal_p.h"

#include <QDateTime>
#include <QTimeZone>

namespace Velmora {

// How a wall-clock time that does not exist (inside a spring-forward gap) is
// read. A wall-clock time that exists twice (in the repeated hour of a
// fall-back) always means its first instance (RFC 5545 §3.3.5).
enum class GapPolicy {
    // Explicit values (DTSTART, RDATE, EXDATE, RECURRENCE-ID): read with the
    // UTC offset in force before the gap, so 02:30 on the Berlin
    // spring-forward day means 03:30 CEST (RFC 5545 §3.3.5).
    ShiftForward,
    // Generated occurrences: a time in a gap yields no date-time at all.
    Skip,
};

// The instant that the civil date and time denote in the zone, as a date-time
// in that zone. Invalid when the date or time is invalid, the zone is invalid,
// or the time lies in a gap and the policy is Skip.
VELMORA_TESTS_EXPORT QDateTime makeDateTime(const QDate &date, const QTime &time,
        const QTimeZone &zone, GapPolicy policy = GapPolicy::ShiftForward);

// The same with the time spec of specSource: UTC, a fixed offset, a named zone
// or local (floating) time, which follows the system zone's transitions.
VELMORA_TESTS_EXPORT QDateTime makeDateTime(const QDate &date, const QTime &time,
        const QDateTime &specSource, GapPolicy policy = GapPolicy::ShiftForward);

} // namespace Velmora

#endif
