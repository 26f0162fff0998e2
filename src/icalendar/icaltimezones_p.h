#ifndef VELMORA_ICALTIMEZONES_P_H
#define VELMORA_ICALTIMEZONES_P_H

#include <Velmora/incidencebase.h>

#include "velmoraglobal_p.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <QVector>

#include <libical/ical.h>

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
};

// The VTIMEZONEs of one parse, by TZID, and the zone each date-time's TZID
// resolves to.
class VELMORA_TESTS_EXPORT ICalTimeZoneCache
{
public:
    ICalTimeZoneCache() = default;

    void insert(const QByteArray &id, const ICalTimeZone &tz);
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

    // Reads every VTIMEZONE child of calendar into the cache.
    void parse(icalcomponent *calendar);

    static void updateTzEarliestDate(const IncidenceBase::Ptr &incidence,
            QHash<QTimeZone, QDateTime> *earliest);

    // A new VTIMEZONE; the caller frees it with icalcomponent_free().
    static icalcomponent *icalcomponentFromQTimeZone(const QTimeZone &tz,
            const QDateTime &earliest);
    // A new zone; the caller frees it with icaltimezone_free(zone, 1).
    static icaltimezone *icaltimezoneFromQTimeZone(const QTimeZone &tz,
            const QDateTime &earliest);
    static QByteArray vcaltimezoneFromQTimeZone(const QTimeZone &tz, const QDateTime &earliest);

private:
    ICalTimeZone parseTimeZone(icalcomponent *vtimezone);
    static QTimeZone resolveICalTimeZone(const ICalTimeZone &tz);
    static bool parsePhase(icalcomponent *phase, bool daylight, ICalTimeZonePhase &out);

    ICalTimeZoneCache *m_cache;
};

} // namespace Velmora

#endif
