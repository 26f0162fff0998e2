#ifndef VELMORA_ICALTIMEZONES_P_H
#define VELMORA_ICALTIMEZONES_P_H

#include <Velmora/incidencebase.h>

#include "icaltimezonematcher_p.h"
#include "velmoraglobal_p.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <QVector>

#include <libical/ical.h>

#include <functional>

// Qt has no hash for zones; the table of earliest dates per zone that the
// writers keep needs one. Zones with equal ids are equal.
inline size_t qHash(const QTimeZone &zone, size_t seed = 0) noexcept
{
    return qHash(zone.id(), seed);
}

namespace Velmora {

// One STANDARD or DAYLIGHT part of a VTIMEZONE.
struct VELMORA_TESTS_EXPORT ICalTimeZonePhase
{
    void dump() const;

    QSet<QByteArray> abbrevs; // the TZNAME values
    int utcOffset = 0; // seconds east of UTC in force during the phase (TZOFFSETTO)
    QVector<QDateTime> transitions; // UTC instants the phase begins, ascending, unique
};

// One VTIMEZONE, with the system zone it was mapped to (invalid when none).
struct VELMORA_TESTS_EXPORT ICalTimeZone
{
    void dump() const;

    QByteArray id; // the TZID
    QTimeZone qZone;
    ICalTimeZonePhase standard; // the union of all STANDARD parts
    ICalTimeZonePhase daylight; // the union of all DAYLIGHT parts
    QVector<ICalTimeZoneOnset> onsets; // of every part, ascending by instant
};

// The VTIMEZONEs of one parse, by TZID, and the zone each date-time's TZID
// resolves to.
class VELMORA_TESTS_EXPORT ICalTimeZoneCache
{
public:
    ICalTimeZoneCache() = default;

    void insert(const QByteArray &id, const ICalTimeZone &tz);
    bool contains(const QByteArray &id) const { return m_cache.contains(id); }
    // The record of a TZID; an empty one for an id not cached.
    ICalTimeZone value(const QByteArray &id) const { return m_cache.value(id); }

    // The zone for a date-time that names tzid: a system zone the database
    // knows by that id, else the zone the cached definition was mapped to (a
    // zone with the definition's own rules when no system zone matched),
    // else the zone the id names (ICalTimeZoneMatcher::byName()). A
    // definition mapped to a fixed offset answers with its daylight offset
    // while its last onset before dt is a daylight one. Invalid for an id that
    // is neither known, cached nor a name of a zone.
    QTimeZone tzForTime(const QDateTime &dt, const QByteArray &tzid) const;

private:
    QHash<QByteArray, ICalTimeZone> m_cache;
};

// Converts VTIMEZONE components to system zones while reading, and generates
// VTIMEZONE components from the system database while writing.
class VELMORA_TESTS_EXPORT ICalTimeZoneParser
{
public:
    explicit ICalTimeZoneParser(ICalTimeZoneCache *cache);

    // Reads every VTIMEZONE child of calendar into the cache; a definition
    // that maps to no zone is left out, with a warning. A TZID is resolved by
    // its name, then by the X-LIC-LOCATION of its VTIMEZONE, then as a
    // Windows name, and only then by its onsets, compared over the years that
    // the calendar's own date-times in that zone cover: those that
    // @p coveredYears gives for the TZIDs asked, or without it those of the
    // calendar's children (ICalTimeZoneMatcher::coveredYears()). It is called
    // only when some definition needs it.
    using CoveredYears = std::function<QHash<QByteArray, ICalYearRange>(const QSet<QByteArray> &)>;
    void parse(icalcomponent *calendar, const CoveredYears &coveredYears = CoveredYears());

    // Records, for the zone of each date-time of the incidence that is
    // written with a TZID (start, end or due, recurrence id, the first RDATE
    // and EXDATE), the earliest one in the table that the writers hand to the
    // generator. UTC and floating values are left out.
    static void updateTzEarliestDate(
            const IncidenceBase::Ptr &incidence, QHash<QTimeZone, QDateTime> *earliest);

    // A new VTIMEZONE with the zone's transitions up to a horizon 20 years
    // ahead, from the one in force at earliest (all of them when earliest is
    // invalid), the last ones as the zone's final yearly rule, open-ended; a
    // zone without transitions gets one STANDARD with equal offsets, a zone
    // with its own rules the definition it was read from. Null for an invalid
    // zone. The caller frees it with icalcomponent_free().
    static icalcomponent *icalcomponentFromQTimeZone(
            const QTimeZone &tz, const QDateTime &earliest);
    // A new zone; the caller frees it with icaltimezone_free(zone, 1).
    static icaltimezone *icaltimezoneFromQTimeZone(const QTimeZone &tz, const QDateTime &earliest);
    // The generated VTIMEZONE as text; empty for an invalid zone.
    static QByteArray vcaltimezoneFromQTimeZone(const QTimeZone &tz, const QDateTime &earliest);

private:
    ICalTimeZone parseTimeZone(icalcomponent *vtimezone);
    // The system zone with the same transitions over the years given;
    // invalid when none agrees.
    static QTimeZone resolveICalTimeZone(const ICalTimeZone &tz, const ICalYearRange &years);
    // The zone of a definition that no system zone matches: the one place
    // that decides what such a definition becomes. A zone with its own rules
    // (ownRulesZone()), else the fixed offset of its standard part; invalid
    // when it has no usable part.
    static QTimeZone unmatchedZone(const ICalTimeZone &tz, icalcomponent *vtimezone);
    // until: how far rules are expanded; the generation horizon when invalid.
    // onsets: where every onset of the part is added, if given.
    static bool parsePhase(icalcomponent *phase, bool daylight, ICalTimeZonePhase &out,
            bool warn = true, const QDateTime &until = QDateTime(),
            QVector<ICalTimeZoneOnset> *onsets = nullptr);
    // The zone of a definition that matches no system zone: a carrier of its
    // own observances (see registerOwnRules()); invalid when it has none.
    static QTimeZone ownRulesZone(const ICalTimeZone &tz, icalcomponent *vtimezone);

    ICalTimeZoneCache *m_cache;
};

} // namespace Velmora

#endif
