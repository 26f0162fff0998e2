#ifndef VELMORA_ZONEDTIME_P_H
#define VELMORA_ZONEDTIME_P_H

#include "civiltime_p.h"
#include "velmoraglobal_p.h"

#include <QDateTime>
#include <QTimeZone>

#include <limits>
#include <memory>
#include <vector>

namespace Velmora {

// The system zone that an id names, or an invalid zone. Ids read the same on
// Qt 5 and Qt 6: Qt 6 also takes "utc" in any case for UTC, which neither the
// IANA database nor Qt 5 knows, so only the exact "UTC" names UTC.
VELMORA_TESTS_EXPORT QTimeZone timeZoneFromId(const QByteArray &id);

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

// The same with the TimeSpec of specSource: UTC, a fixed offset, a named zone
// or local (floating) time, which follows the system zone's transitions.
VELMORA_TESTS_EXPORT QDateTime makeDateTime(const QDate &date, const QTime &time,
        const QDateTime &specSource, GapPolicy policy = GapPolicy::ShiftForward);

// A span of constant UTC offset, with the local (wall-clock) range this span
// answers for. Local ranges of consecutive spans are contiguous: a span owns
// the local times from the end of its predecessor's, so the first instance of
// a repeated time belongs to the earlier span, and a gap [localBegin, gapEnd)
// belongs to the span after the jump. Times are seconds since the epoch; local
// seconds are the wall-clock fields read as if they were UTC.
struct OffsetSpan
{
    qint64 utcBegin = 0;
    qint64 utcEnd = 0;
    qint64 localBegin = 0;
    qint64 localEnd = 0;
    qint64 gapEnd = 0; // local times before this do not exist
    int offset = 0;
    int offsetBefore = 0; // offset of the previous span, read for gap times
};

// A zone that follows its own rules: an iCalendar VTIMEZONE that matches no
// system zone. Qt offers no public way to give a QTimeZone transitions of
// one's own, so such a zone is carried by a custom QTimeZone with a fixed
// offset (its standard offset) and an id of its own, and its real offsets
// live in this process-wide registry, keyed by that id. A QDateTime in such
// a zone holds the right instant; its date() and time() are that instant at
// the carrier's fixed offset, and wallClock() gives the zone's real
// wall-clock time. Expansion (ZoneCache), the iCalendar reader
// (makeWallClockDateTime) and the writer (wallClock) go through the rules;
// Qt's own conversions (toTimeZone, toUTC) are right because the instant is.
struct VELMORA_TESTS_EXPORT OwnRules
{
    struct Transition
    {
        qint64 utc = 0; // seconds since the epoch
        int offset = 0; // seconds east of UTC from then on
    };
    QByteArray id; // the carrier's id
    int initialOffset = 0; // before the first transition
    std::vector<Transition> transitions; // ascending
    QByteArray definition; // the text the rules came from, to be written back

    // The offset in force at an instant.
    int offsetAt(qint64 utcSecs) const;
};

// The carrier zone of a set of rules, registered under name (or, when name is
// taken by different rules, under name with a number appended); the same
// rules registered again give the same carrier. carrierOffset is the fixed
// offset Qt sees. Invalid when name is empty or a system zone's id, when an
// offset lies beyond ±14 hours, when there are more than 100,000 transitions
// or when 10,000 rule sets are registered already.
VELMORA_TESTS_EXPORT QTimeZone registerOwnRules(const QByteArray &name, int carrierOffset,
        int initialOffset, std::vector<OwnRules::Transition> transitions,
        const QByteArray &definition);

// The rules a zone carries, or null for every other zone (a single atomic
// load while no rules were registered).
VELMORA_TESTS_EXPORT std::shared_ptr<const OwnRules> ownRulesOf(const QTimeZone &zone);

// makeDateTime() that reads the fields as wall-clock time of a zone with its
// own rules through those rules; for every other zone makeDateTime() itself.
VELMORA_TESTS_EXPORT QDateTime makeWallClockDateTime(const QDate &date, const QTime &time,
        const QTimeZone &zone, GapPolicy policy = GapPolicy::ShiftForward);

// dt itself, or for a date-time in a zone with its own rules, a Qt::UTC
// date-time whose date() and time() are dt's wall-clock time in that zone.
// Only the fields of the result are meant to be read.
VELMORA_TESTS_EXPORT QDateTime wallClock(const QDateTime &dt);

struct ZoneChunk;

// The offsets of one zone as a rule's expansion sees them. The spans come from
// a process-wide table, filled once per zone and range of years and shared by
// every ZoneCache of every thread (Qt 5.15 works out each rule-based
// transition after a zone file's last year anew, which costs microseconds a
// call). The cache keeps the span in use and reuses it while times stay
// inside it, so that converting a time costs a few comparisons (cctz's hint).
class VELMORA_TESTS_EXPORT ZoneCache
{
public:
    ZoneCache();
    ~ZoneCache();
    ZoneCache(const ZoneCache &) = delete;
    ZoneCache &operator=(const ZoneCache &) = delete;

    static constexpr qint64 invalidTime = std::numeric_limits<qint64>::min();

    void reset(const QTimeZone &zone);
    const QTimeZone &zone() const { return m_zone; }

    // The instant of a wall-clock time with the gap and fold policy of
    // makeDateTime(): the first instance of a repeated time; a time in a gap
    // is read with the offset before the gap (shiftForward) or gives
    // invalidTime.
    qint64 toUtc(qint64 localSecs, bool shiftForward)
    {
        const OffsetSpan &span = spanAtLocal(localSecs);
        if (localSecs < span.gapEnd)
            return shiftForward ? localSecs - span.offsetBefore : invalidTime;
        return localSecs - span.offset;
    }
    // The wall-clock time of an instant.
    qint64 toLocal(qint64 utcSecs) { return utcSecs + spanAtUtc(utcSecs).offset; }
    // The same for callers outside the rule engine's arithmetic, with the
    // kind of seconds in the type; toUtc() gives invalidTime as above.
    UtcSeconds toUtc(LocalSeconds local, bool shiftForward)
    {
        return UtcSeconds(toUtc(local.value, shiftForward));
    }
    LocalSeconds toLocal(UtcSeconds utc) { return LocalSeconds(toLocal(utc.value)); }
    // The span that answers for a wall-clock time. Its ranges may be cut
    // short of the zone's real span (at the edges of the table's ranges), so
    // a range of times it does not cover may still have one offset.
    const OffsetSpan &spanAtLocal(qint64 localSecs)
    {
        if (localSecs < m_span.localBegin || localSecs >= m_span.localEnd)
            findLocal(localSecs);
        return m_span;
    }
    // The span that holds an instant, with the same proviso.
    const OffsetSpan &spanAtUtc(qint64 utcSecs)
    {
        if (utcSecs < m_span.utcBegin || utcSecs >= m_span.utcEnd)
            findUtc(utcSecs);
        return m_span;
    }
    // The zoned date-time of an instant; *shownMs (if given) is the instant
    // that Qt's value denotes, which differs where Qt misreads the zone (Qt
    // 5.15 around the first daylight-saving change after a zone file's last
    // explicit year). Values built recently for the zone and instant are
    // handed out again from a process-wide table. Invalid for instants Qt
    // cannot hold.
    QDateTime dateTime(qint64 utcSecs, qint64 *shownMs = nullptr);

private:
    void findLocal(qint64 localSecs);
    void findUtc(qint64 utcSecs);
    bool useChunk(qint64 index);
    void useSpan(const OffsetSpan &span);
    void useFallback(qint64 utcSecs);

    QTimeZone m_zone;
    QByteArray m_id;
    int m_memoZone = 0;
    bool m_fixed = true;
    std::shared_ptr<const OwnRules> m_own;
    std::shared_ptr<const ZoneChunk> m_chunk;
    OffsetSpan m_span;
};

// The date that dt.toTimeZone(zone).date() gives, without building the
// zoned date-time: Qt 5 spends thousands of instructions (and allocations for
// the zone's abbreviations) on each conversion to another zone, which a date
// query over many incidences would pay once per incidence. The offset comes
// from a per-thread ZoneCache of the zone, whose spans are the ones Qt
// reports. An invalid dt or zone gets Qt's own answer.
VELMORA_TESTS_EXPORT QDate dateInZone(const QDateTime &dt, const QTimeZone &zone);

// The instant in seconds (rounded down) of midnight at the start of the date
// in the zone, as makeDateTime(date, QTime(0, 0), zone) gives it, or
// ZoneCache::invalidTime where that is invalid. The last answers of each
// thread are kept by zone and date, since a date query asks the same day of
// every rule.
VELMORA_TESTS_EXPORT qint64 startOfDaySecs(const QDate &date, const QTimeZone &zone);

} // namespace Velmora

#endif
