#ifndef VELMORA_WALLCLOCK_H
#define VELMORA_WALLCLOCK_H

#include <Velmora/velmora_export.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace Velmora {

/**
 * Turns a wall-clock (civil) date and time in a time zone into an instant,
 * with an explicit rule for the times a clock change leaves out or shows
 * twice. The library reads every explicit date-time of a calendar (DTSTART,
 * RDATE, EXDATE, RECURRENCE-ID) with the defaults, as RFC 5545 §3.3.5 asks:
 * a time in a spring-forward gap is read with the UTC offset in force before
 * the gap, and a repeated time means its first instance.
 */
class VELMORA_EXPORT WallClock
{
public:
    /** How a wall-clock time inside a spring-forward gap is read. */
    enum GapPolicy {
        /**
         * With the offset before the gap, which moves it forward by the
         * length of the gap: 02:30 on the Berlin spring-forward day is
         * 03:30 CEST.
         */
        GapShiftForward,
        /** Not at all: the result is an invalid date-time. */
        GapSkip
    };

    /** Which instance of a wall-clock time that a fall-back repeats is meant. */
    enum FoldPolicy {
        /** The first, with the offset before the change (02:30 CEST in Berlin). */
        FoldFirst,
        /** The second, with the offset after the change (02:30 CET in Berlin). */
        FoldSecond
    };

    /**
     * The instant that the date and time denote on a wall clock in the zone,
     * as a date-time in that zone, read with the gap and fold policies.
     * Invalid when the date, the time or the zone is invalid, or when the
     * time lies in a gap and the gap policy is GapSkip.
     */
    static QDateTime toDateTime(const QDate &date, const QTime &time, const QTimeZone &zone,
            GapPolicy gap = GapShiftForward, FoldPolicy fold = FoldFirst);

    /**
     * True if the date and time never show on a wall clock in the zone
     * because a clock change skips them; false for invalid input.
     */
    static bool isInGap(const QDate &date, const QTime &time, const QTimeZone &zone);

    /**
     * True if the date and time show twice on a wall clock in the zone
     * because a clock change repeats them; false for invalid input.
     */
    static bool isRepeated(const QDate &date, const QTime &time, const QTimeZone &zone);
};

} // namespace Velmora

#endif
