#include "icaltimezonematcher_p.h"

#include "zonedtime_p.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

// A TZID is first read as a name. Producers write IANA ids as they are
// (Google, Apple), behind a prefix of their own (Evolution's
// "/softwarestudio.org/Tzfile/", Thunderbird's "/mozilla.org/20050126_1/",
// Citadel's "/citadel.org/20190103_1/"), or as Windows ids and display names
// (Outlook, Exchange, Lotus Notes, Zimbra). Only a VTIMEZONE whose names say
// nothing is compared with the system zones.
//
// The comparison looks at the years the calendar's own date-times cover: a
// file of 2012 in a zone that changed its rules in 2016 must get the rules of
// 2012. Inside those years the two sides must have the same transitions, with
// the same offsets after them; a transition only one side has counts against
// the zone, so that Moscow does not lose to Volgograd (which moved away and
// back in 2018-2020), nor Dublin to Zurich (same instants, other offsets).
// Ties, which are common since many zones share today's rules, are settled by
// the most recent years first, then the abbreviations, then the zone Qt takes
// as the default of a Windows zone (America/New_York over America/Detroit),
// then by how long the offsets agree over the whole definition (a copy of
// Europe/Moscow written with its history finds Moscow, not Istanbul).

namespace Velmora {

namespace {

constexpr qint64 secsPerDay = 86400;
// The years compared when no date-time names the zone.
constexpr int recentYears = 20;
// Qt 5 lists transitions reliably only up to here.
constexpr int lastComparableYear = 2037;

qint64 yearStart(int year)
{
    return (QDate(year, 1, 1).toJulianDay() - epochJulianDay) * secsPerDay;
}

int yearOf(qint64 utc)
{
    return QDate::fromJulianDay(floorDiv(utc, secsPerDay) + epochJulianDay).year();
}

QDateTime utcDateTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

// --- Names ---------------------------------------------------------------

// Common Windows display names without their "(UTC+hh:mm)" prefix, in the
// forms Windows has used since XP, and their Windows ids; Qt knows the ids
// but not the display names. Compared as lists of places (see placesOf()).
struct DisplayName
{
    const char *places;
    const char *windowsId;
};
const DisplayName displayNames[] = {
        {"Coordinated Universal Time", "UTC"},
        {"Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London", "GMT Standard Time"},
        {"Dublin, Edinburgh, Lisbon, London", "GMT Standard Time"},
        {"Monrovia, Reykjavik", "Greenwich Standard Time"},
        {"Casablanca", "Morocco Standard Time"},
        {"Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "W. Europe Standard Time"},
        {"Belgrade, Bratislava, Budapest, Ljubljana, Prague", "Central Europe Standard Time"},
        {"Brussels, Copenhagen, Madrid, Paris", "Romance Standard Time"},
        {"Sarajevo, Skopje, Warsaw, Zagreb", "Central European Standard Time"},
        {"West Central Africa", "W. Central Africa Standard Time"},
        {"Athens, Bucharest", "GTB Standard Time"},
        {"Athens, Bucharest, Istanbul", "GTB Standard Time"},
        {"Helsinki, Kyiv, Riga, Sofia, Tallinn, Vilnius", "FLE Standard Time"},
        {"Helsinki, Kiev, Riga, Sofia, Tallinn, Vilnius", "FLE Standard Time"},
        {"Cairo", "Egypt Standard Time"},
        {"Jerusalem", "Israel Standard Time"},
        {"Harare, Pretoria", "South Africa Standard Time"},
        {"Istanbul", "Turkey Standard Time"},
        {"Moscow, St. Petersburg", "Russian Standard Time"},
        {"Moscow, St. Petersburg, Volgograd", "Russian Standard Time"},
        {"Kuwait, Riyadh", "Arab Standard Time"},
        {"Nairobi", "E. Africa Standard Time"},
        {"Tehran", "Iran Standard Time"},
        {"Abu Dhabi, Muscat", "Arabian Standard Time"},
        {"Islamabad, Karachi", "Pakistan Standard Time"},
        {"Chennai, Kolkata, Mumbai, New Delhi", "India Standard Time"},
        {"Kathmandu", "Nepal Standard Time"},
        {"Bangkok, Hanoi, Jakarta", "SE Asia Standard Time"},
        {"Beijing, Chongqing, Hong Kong, Urumqi", "China Standard Time"},
        {"Kuala Lumpur, Singapore", "Singapore Standard Time"},
        {"Perth", "W. Australia Standard Time"},
        {"Osaka, Sapporo, Tokyo", "Tokyo Standard Time"},
        {"Seoul", "Korea Standard Time"},
        {"Adelaide", "Cen. Australia Standard Time"},
        {"Darwin", "AUS Central Standard Time"},
        {"Brisbane", "E. Australia Standard Time"},
        {"Canberra, Melbourne, Sydney", "AUS Eastern Standard Time"},
        {"Hobart", "Tasmania Standard Time"},
        {"Auckland, Wellington", "New Zealand Standard Time"},
        {"Azores", "Azores Standard Time"},
        {"Brasilia", "E. South America Standard Time"},
        {"Buenos Aires", "Argentina Standard Time"},
        {"City of Buenos Aires", "Argentina Standard Time"},
        {"Santiago", "Pacific SA Standard Time"},
        {"Newfoundland", "Newfoundland Standard Time"},
        {"Atlantic Time (Canada)", "Atlantic Standard Time"},
        {"Caracas", "Venezuela Standard Time"},
        {"Bogota, Lima, Quito", "SA Pacific Standard Time"},
        {"Bogota, Lima, Quito, Rio Branco", "SA Pacific Standard Time"},
        {"Eastern Time (US & Canada)", "Eastern Standard Time"},
        {"Indiana (East)", "US Eastern Standard Time"},
        {"Central Time (US & Canada)", "Central Standard Time"},
        {"Guadalajara, Mexico City, Monterrey", "Central Standard Time (Mexico)"},
        {"Saskatchewan", "Canada Central Standard Time"},
        {"Mountain Time (US & Canada)", "Mountain Standard Time"},
        {"Arizona", "US Mountain Standard Time"},
        {"Pacific Time (US & Canada)", "Pacific Standard Time"},
        {"Pacific Time (US & Canada); Tijuana", "Pacific Standard Time"},
        {"Alaska", "Alaskan Standard Time"},
        {"Hawaii", "Hawaiian Standard Time"},
};

// The places of a display name, lower case, in order: "Amsterdam / Berlin"
// and "Amsterdam, Berlin" both give {"amsterdam", "berlin"}.
QByteArrayList placesOf(const QByteArray &name)
{
    QByteArray normal = name.toLower();
    normal.replace('/', ',');
    normal.replace(';', ',');
    QByteArrayList places;
    for (const QByteArray &part : normal.split(',')) {
        const QByteArray place = part.simplified();
        if (!place.isEmpty())
            places << place;
    }
    return places;
}

// The IANA ids by their last part, lower case, with spaces for underscores
// ("hong kong" -> Asia/Hong_Kong). Zone areas come first, so that a city
// finds its zone before a link in a legacy area.
const QHash<QByteArray, QByteArray> &idsByCity()
{
    static const QHash<QByteArray, QByteArray> table = [] {
        QHash<QByteArray, QByteArray> ids;
        const QList<QByteArray> all = QTimeZone::availableTimeZoneIds();
        for (const QByteArray &id : all) {
            const int slash = id.lastIndexOf('/');
            if (slash < 0)
                continue;
            QByteArray city = id.mid(slash + 1).toLower();
            city.replace('_', ' ');
            if (!ids.contains(city))
                ids.insert(city, id);
        }
        return ids;
    }();
    return table;
}

// A display name split into its offset prefix and the rest.
struct ParsedDisplayName
{
    bool hasOffset = false;
    int offset = 0;
    QByteArray name;
};

bool parseDisplayName(const QByteArray &tzid, ParsedDisplayName *out)
{
    static const QRegularExpression prefix(
            QStringLiteral("^\\s*\\((?:UTC|GMT)\\s*(?:([+-])\\s*(\\d{1,2})(?:[:.]?(\\d{2}))?)?\\)"
                           "\\s*(.*)$"),
            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = prefix.match(QString::fromUtf8(tzid));
    if (!m.hasMatch())
        return false;
    out->hasOffset = true;
    if (m.capturedLength(1) > 0) {
        const int secs = m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60;
        out->offset = m.captured(1) == QLatin1String("-") ? -secs : secs;
    }
    out->name = m.captured(4).toUtf8().trimmed();
    return true;
}

// The zone of a Windows id, when a display name's offset (if any) is its
// standard offset today.
QTimeZone windowsZone(const QByteArray &windowsId, const ParsedDisplayName &display)
{
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(windowsId);
    if (iana.isEmpty())
        return QTimeZone();
    const QTimeZone zone = timeZoneFromId(iana);
    if (!zone.isValid())
        return QTimeZone();
    if (display.hasOffset
            && zone.standardTimeOffset(QDateTime::currentDateTimeUtc()) != display.offset)
        return QTimeZone();
    return zone;
}

// --- Transitions -----------------------------------------------------------

// One change of the offset from UTC.
struct Change
{
    qint64 utc = 0;
    int offset = 0; // after the change
    QByteArray abbreviation;
};

// The VTIMEZONE's offsets as changes: onsets that keep the offset are left
// out, and of onsets at the same instant the last one listed counts.
struct Definition
{
    int initialOffset = 0; // before the first onset
    QVector<Change> changes;

    explicit Definition(const QVector<ICalTimeZoneOnset> &onsets)
    {
        if (onsets.isEmpty())
            return;
        initialOffset = onsets.first().offsetFrom;
        int offset = initialOffset;
        for (const ICalTimeZoneOnset &onset : onsets) {
            if (!changes.isEmpty() && changes.last().utc == onset.utc) {
                changes.removeLast();
                offset = changes.isEmpty() ? initialOffset : changes.last().offset;
            }
            if (onset.offsetTo != offset)
                changes.append({onset.utc, onset.offsetTo, onset.abbreviation});
            offset = onset.offsetTo;
        }
    }

    // The index of the first change at or after utc.
    int firstAtOrAfter(qint64 utc) const
    {
        return int(std::lower_bound(changes.cbegin(), changes.cend(), utc,
                           [](const Change &c, qint64 t) { return c.utc < t; })
                - changes.cbegin());
    }
    int offsetAt(qint64 utc) const
    {
        const int i = firstAtOrAfter(utc + 1);
        return i == 0 ? initialOffset : changes.at(i - 1).offset;
    }
};

// The changes of a system zone in [begin, end), with its offset at begin.
QVector<Change> systemChanges(const QTimeZone &zone, qint64 begin, qint64 end, int *offsetAtBegin)
{
    *offsetAtBegin = zone.offsetFromUtc(utcDateTime(begin));
    QVector<Change> changes;
    int offset = *offsetAtBegin;
    const QTimeZone::OffsetDataList list =
            zone.transitions(utcDateTime(begin + 1), utcDateTime(end - 1));
    for (const QTimeZone::OffsetData &data : list) {
        if (data.offsetFromUtc == offset)
            continue;
        offset = data.offsetFromUtc;
        changes.append({data.atUtc.toSecsSinceEpoch(), offset, data.abbreviation.toUtf8()});
    }
    return changes;
}

// How well one system zone agrees with the definition; greater is better.
struct Score
{
    int recentYears = 0; // agreeing years, counted back from the last one compared
    int mismatches = 0; // changes only one side has, in the years compared
    int abbreviations = 0; // agreeing abbreviations, in the years compared
    int preferred = 0; // 2: Qt's default zone of a Windows zone, 1: an area/location id
    qint64 agreeingSecs = -1; // over the whole definition; -1 until needed

    // Everything but agreeingSecs.
    bool sameRank(const Score &o) const
    {
        return recentYears == o.recentYears && mismatches == o.mismatches
                && abbreviations == o.abbreviations && preferred == o.preferred;
    }
    bool operator<(const Score &o) const
    {
        if (recentYears != o.recentYears)
            return recentYears < o.recentYears;
        if (mismatches != o.mismatches)
            return mismatches > o.mismatches;
        if (abbreviations != o.abbreviations)
            return abbreviations < o.abbreviations;
        if (preferred != o.preferred)
            return preferred < o.preferred;
        return agreeingSecs < o.agreeingSecs;
    }
};

int computePreference(const QByteArray &id)
{
    const QByteArray windowsId = QTimeZone::ianaIdToWindowsId(id);
    if (!windowsId.isEmpty() && QTimeZone::windowsIdToDefaultIanaId(windowsId) == id)
        return 2;
    static const char *const areas[] = {"Africa/", "America/", "Antarctica/", "Asia/", "Atlantic/",
            "Australia/", "Europe/", "Indian/", "Pacific/"};
    for (const char *area : areas) {
        if (id.startsWith(area))
            return 1;
    }
    return 0;
}

// Qt looks an id up in its Windows table by splitting every entry, so the
// answers are kept for the process.
int preference(const QByteArray &id)
{
    static QMutex mutex;
    static QHash<QByteArray, int> known;
    QMutexLocker lock(&mutex);
    auto it = known.find(id);
    if (it == known.end())
        it = known.insert(id, computePreference(id));
    return *it;
}

// Compares the changes of both sides in [begin, end) year by year.
Score compare(const Definition &def, const QTimeZone &zone, int firstYear, int lastYear)
{
    Score score;
    const qint64 begin = yearStart(firstYear);
    const qint64 end = yearStart(lastYear + 1);
    int systemOffset = 0;
    const QVector<Change> theirs = systemChanges(zone, begin, end, &systemOffset);
    const int firstOurs = def.firstAtOrAfter(begin + 1);
    const int endOurs = def.firstAtOrAfter(end);

    // Per year, whether it agrees; a disagreeing offset at the start of the
    // years compared spoils the first year.
    QVector<bool> agrees(lastYear - firstYear + 1, true);
    const auto spoil = [&](qint64 utc) { agrees[yearOf(utc) - firstYear] = false; };
    if (def.offsetAt(begin) != systemOffset) {
        agrees[0] = false;
        ++score.mismatches;
    } else {
        // The abbreviation in force when the years compared begin.
        const QByteArray ours =
                firstOurs == 0 ? QByteArray() : def.changes.at(firstOurs - 1).abbreviation;
        if (!ours.isEmpty() && zone.abbreviation(utcDateTime(begin)).toUtf8() == ours)
            ++score.abbreviations;
    }
    int i = firstOurs;
    int j = 0;
    while (i < endOurs || j < theirs.size()) {
        const Change *ours = i < endOurs ? &def.changes.at(i) : nullptr;
        const Change *other = j < theirs.size() ? &theirs.at(j) : nullptr;
        if (ours && other && ours->utc == other->utc) {
            if (ours->offset == other->offset) {
                if (!ours->abbreviation.isEmpty() && ours->abbreviation == other->abbreviation)
                    ++score.abbreviations;
            } else {
                ++score.mismatches;
                spoil(ours->utc);
            }
            ++i;
            ++j;
        } else if (ours && (!other || ours->utc < other->utc)) {
            ++score.mismatches;
            spoil(ours->utc);
            ++i;
        } else {
            ++score.mismatches;
            spoil(other->utc);
            ++j;
        }
    }
    for (int k = agrees.size() - 1; k >= 0 && agrees.at(k); --k)
        ++score.recentYears;
    return score;
}

// The seconds in [begin, end) in which both sides have the same offset.
qint64 agreeingSecs(const Definition &def, const QTimeZone &zone, qint64 begin, qint64 end)
{
    int theirOffset = 0;
    const QVector<Change> theirs = systemChanges(zone, begin, end, &theirOffset);
    int ourOffset = def.offsetAt(begin);
    int i = def.firstAtOrAfter(begin + 1);
    int j = 0;
    qint64 at = begin;
    qint64 total = 0;
    while (at < end) {
        const qint64 nextOurs = i < def.changes.size() ? def.changes.at(i).utc : end;
        const qint64 nextTheirs = j < theirs.size() ? theirs.at(j).utc : end;
        const qint64 next = std::min({nextOurs, nextTheirs, end});
        if (ourOffset == theirOffset)
            total += next - at;
        at = next;
        if (nextOurs == next && i < def.changes.size())
            ourOffset = def.changes.at(i++).offset;
        if (nextTheirs == next && j < theirs.size())
            theirOffset = theirs.at(j++).offset;
    }
    return total;
}

// The zones listed for an offset, once per process; Qt builds the list from
// its Windows table on every call.
QList<QByteArray> idsWithOffset(int offset)
{
    static QMutex mutex;
    static QHash<int, QList<QByteArray>> lists;
    QMutexLocker lock(&mutex);
    auto it = lists.find(offset);
    if (it == lists.end())
        it = lists.insert(offset, QTimeZone::availableTimeZoneIds(offset));
    return *it;
}

// How many years a COUNT-limited rule spans at most.
int countSpanYears(const icalrecurrencetype &r)
{
    qint64 perYear = 1;
    switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        perYear = 365LL * 86400;
        break;
    case ICAL_MINUTELY_RECURRENCE:
        perYear = 365LL * 1440;
        break;
    case ICAL_HOURLY_RECURRENCE:
        perYear = 365LL * 24;
        break;
    case ICAL_DAILY_RECURRENCE:
        perYear = 365;
        break;
    case ICAL_WEEKLY_RECURRENCE:
        perYear = 52;
        break;
    case ICAL_MONTHLY_RECURRENCE:
        perYear = 12;
        break;
    default:
        break;
    }
    const qint64 steps = qint64(r.count) * std::max<qint64>(r.interval, 1);
    return int(std::min<qint64>(steps / perYear + 1, 9999));
}

} // namespace

void ICalYearRange::add(int year)
{
    if (year <= 0)
        return;
    if (isEmpty()) {
        first = last = year;
        return;
    }
    first = std::min(first, year);
    last = std::max(last, year);
}

QTimeZone ICalTimeZoneMatcher::byIanaName(const QByteArray &tzid)
{
    if (tzid.isEmpty())
        return QTimeZone();
    if (QTimeZone::isTimeZoneIdAvailable(tzid) || tzid.startsWith("UTC")) {
        const QTimeZone zone = timeZoneFromId(tzid);
        if (zone.isValid())
            return zone;
    }
    // The longest IANA id after a slash; an id without an area of its own
    // ("UTC") only after a prefix that starts with a slash.
    for (int slash = tzid.indexOf('/'); slash >= 0; slash = tzid.indexOf('/', slash + 1)) {
        const QByteArray rest = tzid.mid(slash + 1);
        if (rest.isEmpty() || (!rest.contains('/') && !tzid.startsWith('/')))
            continue;
        if (QTimeZone::isTimeZoneIdAvailable(rest)) {
            const QTimeZone zone = timeZoneFromId(rest);
            if (zone.isValid())
                return zone;
        }
    }
    return QTimeZone();
}

QTimeZone ICalTimeZoneMatcher::byWindowsName(const QByteArray &tzid)
{
    if (tzid.isEmpty())
        return QTimeZone();
    ParsedDisplayName display;
    if (!parseDisplayName(tzid, &display)) {
        display.name = tzid;
        return windowsZone(tzid, display);
    }
    if (display.name.isEmpty())
        return QTimeZone();
    // "(UTC-05:00) Eastern Standard Time": the id behind an offset.
    QTimeZone zone = windowsZone(display.name, display);
    if (zone.isValid())
        return zone;

    const QByteArrayList places = placesOf(display.name);
    for (const DisplayName &known : displayNames) {
        const QByteArrayList knownPlaces = placesOf(known.places);
        // The full list, or a shortened one of at least two places.
        const bool same = places == knownPlaces
                || (places.size() >= 2 && places.size() < knownPlaces.size()
                        && std::equal(places.cbegin(), places.cend(), knownPlaces.cbegin()));
        if (!same)
            continue;
        zone = windowsZone(known.windowsId, display);
        if (zone.isValid())
            return zone;
    }

    // The first place that is the city of an IANA zone with that offset.
    const QHash<QByteArray, QByteArray> &cities = idsByCity();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QByteArray &place : places) {
        const QByteArray id = cities.value(place);
        if (id.isEmpty())
            continue;
        zone = timeZoneFromId(id);
        if (zone.isValid() && zone.standardTimeOffset(now) == display.offset)
            return zone;
    }
    return QTimeZone();
}

QTimeZone ICalTimeZoneMatcher::byName(const QByteArray &tzid)
{
    const QTimeZone zone = byIanaName(tzid);
    return zone.isValid() ? zone : byWindowsName(tzid);
}

QTimeZone ICalTimeZoneMatcher::byTransitions(
        const QVector<ICalTimeZoneOnset> &onsets, ICalYearRange years)
{
    if (onsets.isEmpty())
        return QTimeZone();
    const Definition def(onsets);

    // The years compared: those of the calendar, within the ones the onsets
    // define (from the first onset on) and Qt can compare.
    const int definedFrom = std::max(yearOf(onsets.first().utc), 1);
    const int thisYear = QDate::currentDate().year();
    if (years.isEmpty()) {
        years.first = thisYear - recentYears;
        years.last = thisYear;
    }
    const int lastYear =
            std::max(definedFrom, std::min(years.last, std::max(lastComparableYear, thisYear + 1)));
    const int firstYear = std::min(lastYear, std::max(years.first, definedFrom));

    // Candidates: the zones listed with any offset the definition has in
    // those years. Qt lists a zone with its Windows zone's standard offset,
    // and Europe/Dublin, whose daylight time is negative in tzdata, under
    // +00:00 while it reports +01:00 as its standard offset.
    QVector<int> offsets {def.offsetAt(yearStart(firstYear))};
    for (int i = def.firstAtOrAfter(yearStart(firstYear));
            i < def.firstAtOrAfter(yearStart(lastYear + 1)); ++i) {
        if (!offsets.contains(def.changes.at(i).offset))
            offsets.append(def.changes.at(i).offset);
    }
    QList<QByteArray> ids;
    for (const int offset : qAsConst(offsets))
        ids += idsWithOffset(offset);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    const qint64 begin = yearStart(firstYear);
    QVector<QPair<Score, QTimeZone>> best;
    for (const QByteArray &id : qAsConst(ids)) {
        const QTimeZone candidate = timeZoneFromId(id);
        if (!candidate.isValid())
            continue;
        // Most candidates fail at once.
        if (candidate.offsetFromUtc(utcDateTime(begin)) != def.offsetAt(begin))
            continue;
        Score score = compare(def, candidate, firstYear, lastYear);
        if (score.recentYears == 0)
            continue;
        score.preferred = preference(id);
        if (!best.isEmpty() && score.sameRank(best.first().first)) {
            best.append({score, candidate});
        } else if (best.isEmpty() || best.first().first < score) {
            best = {{score, candidate}};
        }
    }
    if (best.isEmpty())
        return QTimeZone();
    if (best.size() == 1)
        return best.first().second;

    // Equally good in the years compared: the longer agreement over the
    // whole definition decides; among equals the candidate listed last wins.
    const qint64 from = onsets.first().utc;
    const qint64 to = yearStart(lastYear + 1);
    int winner = 0;
    for (int k = 0; k < best.size(); ++k) {
        best[k].first.agreeingSecs = agreeingSecs(def, best.at(k).second, from, to);
        if (!(best.at(k).first < best.at(winner).first))
            winner = k;
    }
    return best.at(winner).second;
}

QHash<QByteArray, ICalYearRange> ICalTimeZoneMatcher::coveredYears(
        icalcomponent *calendar, const QSet<QByteArray> &tzids)
{
    QHash<QByteArray, ICalYearRange> years;
    if (!calendar || tzids.isEmpty())
        return years;
    const int nextYear = QDate::currentDate().year() + 1;
    // The TZID of a property when it is one of those asked for.
    const auto tzidOf = [&](icalproperty *p) -> const char * {
        icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        const char *tzid = param ? icalparameter_get_tzid(param) : nullptr;
        return tzid && tzids.contains(QByteArray::fromRawData(tzid, int(std::strlen(tzid))))
                ? tzid
                : nullptr;
    };
    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT
                && kind != ICAL_VJOURNAL_COMPONENT)
            continue;
        QByteArray startTzid;
        int startYear = 0;
        int untilYear = 0;
        int countYears = -1;
        bool endless = false;
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
                p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            const icalproperty_kind pkind = icalproperty_isa(p);
            icaltimetype t = icaltime_null_time();
            switch (pkind) {
            case ICAL_DTSTART_PROPERTY:
                t = icalproperty_get_dtstart(p);
                break;
            case ICAL_DTEND_PROPERTY:
                t = icalproperty_get_dtend(p);
                break;
            case ICAL_DUE_PROPERTY:
                t = icalproperty_get_due(p);
                break;
            case ICAL_RECURRENCEID_PROPERTY:
                t = icalproperty_get_recurrenceid(p);
                break;
            case ICAL_EXDATE_PROPERTY:
                t = icalproperty_get_exdate(p);
                break;
            case ICAL_RDATE_PROPERTY: {
                const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
                t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
                break;
            }
            case ICAL_RRULE_PROPERTY: {
                const icalrecurrencetype r = icalproperty_get_rrule(p);
                if (!icaltime_is_null_time(r.until))
                    untilYear = std::max(untilYear, int(r.until.year));
                else if (r.count > 0)
                    countYears = std::max(countYears, countSpanYears(r));
                else
                    endless = true;
                continue;
            }
            default:
                continue;
            }
            const char *tzid = tzidOf(p);
            if (!tzid || icaltime_is_null_time(t))
                continue;
            years[QByteArray(tzid)].add(t.year);
            if (pkind == ICAL_DTSTART_PROPERTY) {
                startTzid = QByteArray(tzid);
                startYear = t.year;
            }
        }
        if (startTzid.isEmpty())
            continue;
        // The rules reach on from the start.
        if (endless)
            years[startTzid].add(std::max(nextYear, startYear));
        if (untilYear > 0)
            years[startTzid].add(untilYear);
        if (countYears >= 0)
            years[startTzid].add(startYear + countYears);
    }
    return years;
}

} // namespace Velmora
