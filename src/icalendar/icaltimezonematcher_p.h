#ifndef VELMORA_ICALTIMEZONEMATCHER_P_H
#define VELMORA_ICALTIMEZONEMATCHER_P_H

#include "velmoraglobal_p.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <QVector>

#include <libical/ical.h>

namespace Velmora {

// One onset of a STANDARD or DAYLIGHT part of a VTIMEZONE: the instant the
// part begins (from its DTSTART, RRULE or RDATE), the offsets on either side,
// the part's kind and its TZNAME.
struct ICalTimeZoneOnset
{
    qint64 utc = 0; // seconds since the epoch
    int offsetFrom = 0; // seconds east of UTC before the onset (TZOFFSETFROM)
    int offsetTo = 0; // and after it (TZOFFSETTO)
    bool daylight = false; // a DAYLIGHT part
    QByteArray abbreviation;
};

// The calendar years [first, last] that the date-times naming one TZID
// cover; empty when no date-time names it.
struct ICalYearRange
{
    int first = 0;
    int last = -1;

    bool isEmpty() const { return last < first; }
    void add(int year);
};

// Finds the system zone that a VTIMEZONE stands for: by the names it carries,
// or by comparing its onsets with the transitions of the system zones.
class VELMORA_TESTS_EXPORT ICalTimeZoneMatcher
{
public:
    // The system zone that a TZID names by itself, tried in this order: an
    // IANA id as it stands (or a "UTC..." id Qt makes a zone of), an IANA id
    // at the end of a producer's prefix ("/mozilla.org/20050126_1/Europe/Berlin"),
    // then byWindowsName(). Invalid when the name says nothing.
    static QTimeZone byName(const QByteArray &tzid);

    // The IANA part of byName(): the id itself or the id after a prefix.
    static QTimeZone byIanaName(const QByteArray &tzid);

    // A Windows zone id ("Eastern Standard Time") or a Windows display name
    // ("(UTC-05:00) Eastern Time (US & Canada)", "(GMT+01.00) Amsterdam /
    // Berlin"), through Qt's Windows table, the common display names and the
    // city names of the IANA ids; a display name's offset must be the zone's
    // standard offset. Invalid otherwise.
    static QTimeZone byWindowsName(const QByteArray &tzid);

    // The system zone whose transitions agree best with the onsets (every
    // part of the VTIMEZONE, ascending) over the years given, which are
    // narrowed to the years the onsets define; the 20 years before today when
    // the range is empty. The zone must agree entirely in the last of those
    // years: no transition that one side has and the other lacks, the same
    // offsets. Among such zones the one that agrees for more of the most
    // recent years wins, then fewer disagreeing transitions, then the same
    // standard offsets (daylight time where the definition has a DAYLIGHT
    // part), then the same abbreviations. Zones that still tie are told apart
    // by Qt's default zone of a Windows zone, the longer time with the same
    // offset over the whole definition, the longer time a zone has kept its
    // rule, and the size of its Windows zone. Invalid when no zone agrees.
    static QTimeZone byTransitions(const QVector<ICalTimeZoneOnset> &onsets, ICalYearRange years);

    // The years that the date-times of the calendar's VEVENTs, VTODOs and
    // VJOURNALs cover, for each of the TZIDs asked for: DTSTART, DTEND, DUE,
    // RECURRENCE-ID, RDATE and EXDATE, and a rule's end (UNTIL, or an estimate
    // from COUNT; next year for an endless rule) in its DTSTART's zone.
    static QHash<QByteArray, ICalYearRange> coveredYears(
            icalcomponent *calendar, const QSet<QByteArray> &tzids);
    // The same for one VEVENT, VTODO or VJOURNAL, added to @p years.
    static void addCoveredYears(icalcomponent *component, const QSet<QByteArray> &tzids,
            QHash<QByteArray, ICalYearRange> *years);
};

} // namespace Velmora

#endif
