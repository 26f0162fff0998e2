#include "icaltimezonematcher_p.h"

#include "zonedtime_p.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <mutex>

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
// Before its first onset a definition says nothing, so nothing is compared
// there. Zones that agree equally well in those years, which is common since
// many zones share today's rules, are told apart by the most recent years,
// whether daylight time is where the definition has it (Dublin's summer is
// its standard time, London's is not), the abbreviations, the zone Qt takes
// as the default of a Windows zone (America/New_York over America/Detroit),
// how long the offsets agree over the whole definition (a copy of
// Europe/Moscow written with its history finds Moscow, not Istanbul), how
// long a zone has kept its current rule (New York since 2007, Port-au-Prince
// since 2017) and how many of the tied zones share its Windows zone (Berlin's
// over Warsaw's).

namespace Velmora {

namespace {

// The years compared when no date-time names the zone.
constexpr int recentYears = 20;
// Qt 5 lists transitions reliably only up to here.
constexpr int lastComparableYear = 2037;
// The longest IANA id is "America/Argentina/ComodRivadavia", 32 characters.
constexpr int maxIdLength = 64;
// A Windows display name lists a few places; more are not looked up.
constexpr int maxPlaces = 16;

qint64 yearStart(int year)
{
    return (QDate(year, 1, 1).toJulianDay() - epochJulianDay) * secsPerDay;
}

int yearOf(qint64 utc)
{
    return QDate::fromJulianDay(floorDiv(utc, secsPerDay) + epochJulianDay).year();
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

// "(UTC+hh:mm) name", "(GMT+hh.mm) name", "(UTC) name", "(GMT) name".
bool parseDisplayName(const QByteArray &tzid, ParsedDisplayName *out)
{
    const QByteArray text = tzid.trimmed();
    const int close = text.indexOf(')');
    if (!text.startsWith('(') || close < 0)
        return false;
    const QByteArray inside = text.mid(1, close - 1).trimmed().toUpper();
    if (!inside.startsWith("UTC") && !inside.startsWith("GMT"))
        return false;
    const QByteArray offset = inside.mid(3).trimmed();
    out->hasOffset = true;
    out->offset = 0;
    if (!offset.isEmpty()) {
        if (offset.at(0) != '+' && offset.at(0) != '-')
            return false;
        // hh, hh:mm, hh.mm or hhmm
        QByteArray digits = offset.mid(1).trimmed();
        digits.replace(':', "").replace('.', "");
        bool ok = false;
        const int value = digits.toInt(&ok);
        if (!ok || digits.isEmpty() || digits.size() > 4)
            return false;
        const int hours = digits.size() <= 2 ? value : value / 100;
        const int minutes = digits.size() <= 2 ? 0 : value % 100;
        if (hours > 14 || minutes > 59)
            return false;
        const int secs = hours * 3600 + minutes * 60;
        out->offset = offset.at(0) == '-' ? -secs : secs;
    }
    out->name = text.mid(close + 1).trimmed();
    return true;
}

// Whether a display name's offset is the zone's standard offset: the smaller
// of this year's winter and summer offsets, which also holds for a zone
// whose daylight time tzdata gives as negative (Europe/Dublin), or the one Qt
// reports.
bool hasStandardOffset(const QTimeZone &zone, int offset)
{
    const int year = QDate::currentDate().year();
    const int january = zone.offsetFromUtc(QDateTime(QDate(year, 1, 15), QTime(12, 0), Qt::UTC));
    const int july = zone.offsetFromUtc(QDateTime(QDate(year, 7, 15), QTime(12, 0), Qt::UTC));
    return std::min(january, july) == offset
            || zone.standardTimeOffset(QDateTime::currentDateTimeUtc()) == offset;
}

// The zone of a Windows id, when a display name's offset (if any) is its
// standard offset.
QTimeZone windowsZone(const QByteArray &windowsId, const ParsedDisplayName &display)
{
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(windowsId);
    if (iana.isEmpty())
        return QTimeZone();
    const QTimeZone zone = timeZoneFromId(iana);
    if (!zone.isValid() || (display.hasOffset && !hasStandardOffset(zone, display.offset)))
        return QTimeZone();
    return zone;
}

// --- Transitions -----------------------------------------------------------

// One change of the offset from UTC.
struct Change
{
    qint64 utc = 0;
    int offset = 0; // after the change
    bool daylight = false; // daylight time after the change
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
                changes.append({onset.utc, onset.offsetTo, onset.daylight, onset.abbreviation});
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
// The offset changes of a system zone over every year ever compared, kept for
// the process: matching asks the same few zones about the same years again
// and again, and Qt reads a zone's file again for every QTimeZone it makes
// (Qt 6 keeps only a few) and answers transitions() slowly.
struct History
{
    bool valid = false;
    int initialOffset = 0;
    QByteArray initialAbbreviation;
    QVector<Change> changes; // ascending

    // The index of the first change after utc.
    int firstAfter(qint64 utc) const
    {
        return int(std::upper_bound(changes.cbegin(), changes.cend(), utc,
                           [](qint64 t, const Change &c) { return t < c.utc; })
                - changes.cbegin());
    }
    int offsetAt(qint64 utc) const
    {
        const int i = firstAfter(utc);
        return i == 0 ? initialOffset : changes.at(i - 1).offset;
    }
    QByteArray abbreviationAt(qint64 utc) const
    {
        const int i = firstAfter(utc);
        return i == 0 ? initialAbbreviation : changes.at(i - 1).abbreviation;
    }
};

History historyOf(const QByteArray &id)
{
    static std::mutex mutex;
    static QHash<QByteArray, History> histories;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = histories.constFind(id);
        if (it != histories.cend())
            return *it;
    }
    History history;
    const QTimeZone zone = timeZoneFromId(id);
    if (zone.isValid()) {
        // Qt reads an invalid lower bound as 1970.
        const QDateTime from(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime to = utcDateTime(UtcSeconds(
                yearStart(std::max(lastComparableYear, QDate::currentDate().year() + 1) + 1)));
        history.valid = true;
        history.initialOffset = zone.offsetFromUtc(from);
        history.initialAbbreviation = zone.abbreviation(from).toUtf8();
        int offset = history.initialOffset;
        const QTimeZone::OffsetDataList list = zone.transitions(from, to);
        for (const QTimeZone::OffsetData &data : list) {
            if (data.offsetFromUtc == offset)
                continue;
            offset = data.offsetFromUtc;
            // Negative daylight time (Europe/Dublin in winter) is standard
            // time to a VTIMEZONE, which only knows daylight time that adds.
            history.changes.append({data.atUtc.toSecsSinceEpoch(), offset,
                    data.daylightTimeOffset > 0, data.abbreviation.toUtf8()});
        }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    histories.insert(id, history);
    return history;
}

// The changes of a system zone after begin and before end, with its offset
// at begin.
QVector<Change> systemChanges(const History &history, qint64 begin, qint64 end, int *offsetAtBegin)
{
    const int first = history.firstAfter(begin);
    const int last = history.firstAfter(end - 1);
    *offsetAtBegin = history.offsetAt(begin);
    return first < last ? history.changes.mid(first, last - first) : QVector<Change>();
}

// How well one system zone agrees with the definition in the years
// compared; greater is better.
struct Score
{
    int recentYears = 0; // agreeing years, counted back from the last one compared
    int mismatches = 0; // changes only one side has
    int kinds = 0; // changes to standard or daylight time on both sides
    int abbreviations = 0; // agreeing abbreviations

    bool operator==(const Score &o) const
    {
        return recentYears == o.recentYears && mismatches == o.mismatches && kinds == o.kinds
                && abbreviations == o.abbreviations;
    }
    bool operator<(const Score &o) const
    {
        if (recentYears != o.recentYears)
            return recentYears < o.recentYears;
        if (mismatches != o.mismatches)
            return mismatches > o.mismatches;
        if (kinds != o.kinds)
            return kinds < o.kinds;
        return abbreviations < o.abbreviations;
    }
};

// A zone that agrees as well as the best one, with what settles the tie.
struct Tied
{
    QByteArray id;
    History history;
    QByteArray windowsId;
    int preferred = 0; // 2: Qt's default zone of a Windows zone, 1: an area/location id
    qint64 agreeingSecs = 0;
    int ruleYears = 0;
    int groupSize = 0;
};

struct Preference
{
    int rank = 0;
    QByteArray windowsId;
};

// The Windows id of an IANA id, empty for none. Qt looks an IANA id up by
// splitting every entry of its Windows table, so each answer is kept for the
// process, together with the other ids of the same Windows zone.
QByteArray windowsIdOf(const QByteArray &id)
{
    static std::mutex mutex;
    static QHash<QByteArray, QByteArray> known;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = known.constFind(id);
        if (it != known.cend())
            return *it;
    }
    const QByteArray windowsId = QTimeZone::ianaIdToWindowsId(id);
    const QList<QByteArray> siblings =
            windowsId.isEmpty() ? QList<QByteArray>() : QTimeZone::windowsIdToIanaIds(windowsId);
    const std::lock_guard<std::mutex> lock(mutex);
    for (const QByteArray &sibling : siblings)
        known.insert(sibling, windowsId);
    known.insert(id, windowsId);
    return windowsId;
}

Preference preference(const QByteArray &id)
{
    const QByteArray windowsId = windowsIdOf(id);
    if (!windowsId.isEmpty() && QTimeZone::windowsIdToDefaultIanaId(windowsId) == id)
        return {2, windowsId};
    static const char *const areas[] = {"Africa/", "America/", "Antarctica/", "Asia/", "Atlantic/",
            "Australia/", "Europe/", "Indian/", "Pacific/"};
    for (const char *area : areas) {
        if (!id.startsWith(area))
            continue;
        // A zone of the system's own list that Qt's Windows table does not
        // know is one that table names otherwise (Asia/Kolkata, which it
        // calls Asia/Calcutta, Europe/Kyiv) or one newer than the table.
        static const QSet<QByteArray> systemIds = [] {
            const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
            return QSet<QByteArray>(ids.cbegin(), ids.cend());
        }();
        return {windowsId.isEmpty() && systemIds.contains(id) ? 2 : 1, windowsId};
    }
    return {0, windowsId};
}

// Compares the changes of both sides year by year, from begin (in firstYear)
// to the end of lastYear.
Score compare(const Definition &def, const History &zone, qint64 begin, int firstYear, int lastYear)
{
    Score score;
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
        if (!ours.isEmpty() && zone.abbreviationAt(begin) == ours)
            ++score.abbreviations;
    }
    int i = firstOurs;
    int j = 0;
    while (i < endOurs || j < theirs.size()) {
        const Change *ours = i < endOurs ? &def.changes.at(i) : nullptr;
        const Change *other = j < theirs.size() ? &theirs.at(j) : nullptr;
        if (ours && other && ours->utc == other->utc) {
            if (ours->offset == other->offset) {
                if (ours->daylight == other->daylight)
                    ++score.kinds;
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
qint64 agreeingSecs(const Definition &def, const History &zone, qint64 begin, qint64 end)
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

// How many years before lastYear the zone has had the rule it has in
// lastYear: the same offsets, and changes at the same time of day within a
// week of the same dates. Of zones that agree today, the one that has kept
// its rule longest is likely the one a rule was written for.
int ruleYears(const History &zone, int lastYear)
{
    constexpr int oldest = 1900;
    int initial = 0;
    const QVector<Change> changes =
            systemChanges(zone, yearStart(oldest), yearStart(lastYear + 1), &initial);
    const auto firstIn = [&](int year) {
        return int(std::lower_bound(changes.cbegin(), changes.cend(), yearStart(year),
                           [](const Change &c, qint64 t) { return c.utc < t; })
                - changes.cbegin());
    };
    const auto offsetBefore = [&](int index) {
        return index == 0 ? initial : changes.at(index - 1).offset;
    };
    const int refBegin = firstIn(lastYear);
    const int refEnd = changes.size();
    int years = 0;
    for (int year = lastYear - 1; year >= oldest; --year) {
        const int begin = firstIn(year);
        const int end = firstIn(year + 1);
        if (end - begin != refEnd - refBegin || offsetBefore(begin) != offsetBefore(refBegin))
            break;
        bool same = true;
        for (int k = 0; same && k < end - begin; ++k) {
            const Change &c = changes.at(begin + k);
            const Change &ref = changes.at(refBegin + k);
            const qint64 shift = (ref.utc - yearStart(lastYear)) - (c.utc - yearStart(year));
            same = c.offset == ref.offset && floorMod(shift, secsPerDay) == 0
                    && qAbs(shift) <= 7 * secsPerDay;
        }
        if (!same)
            break;
        ++years;
    }
    return years;
}

// The zones that may have an offset: those Qt lists with it, which it takes
// from its Windows table (with Windows' standard offsets and CLDR's names,
// so that it lists Asia/Calcutta, which the system may not know, and not
// Asia/Kolkata), and the system's zones that table does not know, by their
// offsets in this year's winter and summer. Built once per process.
QList<QByteArray> idsWithOffset(int offset)
{
    static std::mutex mutex;
    static QHash<int, QList<QByteArray>> lists;
    static const QHash<int, QList<QByteArray>> byThisYear = [] {
        QHash<int, QList<QByteArray>> ids;
        const int year = QDate::currentDate().year();
        const QDateTime winter(QDate(year, 1, 15), QTime(12, 0), Qt::UTC);
        const QDateTime summer(QDate(year, 7, 15), QTime(12, 0), Qt::UTC);
        const QList<QByteArray> all = QTimeZone::availableTimeZoneIds();
        for (const QByteArray &id : all) {
            if (id.startsWith("UTC") || !windowsIdOf(id).isEmpty())
                continue;
            const QTimeZone zone = timeZoneFromId(id);
            if (!zone.isValid())
                continue;
            const int a = zone.offsetFromUtc(winter);
            const int b = zone.offsetFromUtc(summer);
            ids[a].append(id);
            if (b != a)
                ids[b].append(id);
        }
        return ids;
    }();
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = lists.find(offset);
    if (it == lists.end()) {
        QList<QByteArray> ids = QTimeZone::availableTimeZoneIds(offset) + byThisYear.value(offset);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        it = lists.insert(offset, ids);
    }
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
    // Qt 5 lists only the ids of zone.tab, not the backward and Etc ones
    // (Etc/UTC, US/Eastern) that it reads all the same.
    if (QTimeZone::isTimeZoneIdAvailable(tzid) || tzid.startsWith("UTC") || tzid.contains('/')) {
        const QTimeZone zone = timeZoneFromId(tzid);
        if (zone.isValid())
            return zone;
    }
    // The longest IANA id after a slash; an id without an area of its own
    // ("UTC") only after a prefix that starts with a slash. No id is longer
    // than maxIdLength, which also bounds the work for a TZID of many slashes.
    const int from = std::max(0, int(tzid.size()) - maxIdLength - 1);
    for (int slash = tzid.indexOf('/', from); slash >= 0; slash = tzid.indexOf('/', slash + 1)) {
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

    static const QVector<QPair<QByteArrayList, QByteArray>> knownNames = [] {
        QVector<QPair<QByteArrayList, QByteArray>> names;
        for (const DisplayName &known : displayNames)
            names.append({placesOf(known.places), known.windowsId});
        return names;
    }();
    const QByteArrayList places = placesOf(display.name);
    for (const auto &[knownPlaces, windowsId] : knownNames) {
        // The full list, or a shortened one of at least two places.
        const bool same = places == knownPlaces
                || (places.size() >= 2 && places.size() < knownPlaces.size()
                        && std::equal(places.cbegin(), places.cend(), knownPlaces.cbegin()));
        if (!same)
            continue;
        zone = windowsZone(windowsId, display);
        if (zone.isValid())
            return zone;
    }

    // The first place that is the city of an IANA zone with that offset.
    const QHash<QByteArray, QByteArray> &cities = idsByCity();
    for (const QByteArray &place : places.mid(0, maxPlaces)) {
        const QByteArray id = cities.value(place);
        if (id.isEmpty())
            continue;
        zone = timeZoneFromId(id);
        if (zone.isValid() && hasStandardOffset(zone, display.offset))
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

    // Before its first onset a definition says nothing.
    const qint64 begin = std::max(yearStart(firstYear), onsets.first().utc);
    const int firstChange = def.firstAtOrAfter(begin + 1);
    int lastChange = def.firstAtOrAfter(yearStart(lastYear + 1)) - 1;
    if (lastChange < firstChange)
        lastChange = -1;
    Score bestScore;
    QVector<Tied> tied;
    for (const QByteArray &id : qAsConst(ids)) {
        const History candidate = historyOf(id);
        if (!candidate.valid)
            continue;
        // Most candidates fail at once: their offset differs where the years
        // compared begin, or just after the definition's last change in them.
        if (candidate.offsetAt(begin) != def.offsetAt(begin))
            continue;
        if (lastChange >= 0
                && candidate.offsetAt(def.changes.at(lastChange).utc)
                        != def.changes.at(lastChange).offset)
            continue;
        const Score score = compare(def, candidate, begin, firstYear, lastYear);
        if (score.recentYears == 0 || score < bestScore)
            continue;
        if (bestScore < score || tied.isEmpty()) {
            bestScore = score;
            tied.clear();
        }
        Tied t;
        t.id = id;
        t.history = candidate;
        tied.append(t);
    }
    if (tied.size() <= 1)
        return tied.isEmpty() ? QTimeZone() : timeZoneFromId(tied.first().id);

    // Many zones share today's rules. Each step keeps the best of those
    // left; among equals the last id in alphabetical order wins, so that the
    // answer does not depend on the order Qt lists zones in.
    for (Tied &t : tied) {
        const Preference p = preference(t.id);
        t.preferred = p.rank;
        t.windowsId = p.windowsId;
    }
    for (Tied &t : tied) {
        for (const Tied &other : qAsConst(tied))
            t.groupSize += !t.windowsId.isEmpty() && other.windowsId == t.windowsId;
    }
    const auto keepBest = [&tied](auto key) {
        auto best = key(tied.first());
        for (const Tied &t : qAsConst(tied))
            best = std::max(best, key(t));
        tied.erase(std::remove_if(
                           tied.begin(), tied.end(), [&](const Tied &t) { return key(t) != best; }),
                tied.end());
        return tied.size() == 1;
    };
    // Qt's default zone of a Windows zone (America/New_York, not Detroit).
    if (keepBest([](const Tied &t) { return t.preferred; }))
        return timeZoneFromId(tied.first().id);
    // The longer agreement over the whole definition (a copy of Moscow
    // with its history is Moscow, not Istanbul).
    const qint64 to = yearStart(lastYear + 1);
    for (Tied &t : tied)
        t.agreeingSecs = agreeingSecs(def, t.history, onsets.first().utc, to);
    if (keepBest([](const Tied &t) { return t.agreeingSecs; }))
        return timeZoneFromId(tied.first().id);
    // The zone that has kept its rule longest (New York since 2007, not
    // Port-au-Prince since 2017), then the one of the most widely shared
    // Windows zone (Berlin's, not Warsaw's).
    for (Tied &t : tied)
        t.ruleYears = ruleYears(t.history, lastYear);
    if (keepBest([](const Tied &t) { return t.ruleYears; }))
        return timeZoneFromId(tied.first().id);
    keepBest([](const Tied &t) { return t.groupSize; });
    return timeZoneFromId(tied.last().id);
}

QHash<QByteArray, ICalYearRange> ICalTimeZoneMatcher::coveredYears(
        icalcomponent *calendar, const QSet<QByteArray> &tzids)
{
    QHash<QByteArray, ICalYearRange> years;
    if (!calendar || tzids.isEmpty())
        return years;
    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT))
        addCoveredYears(c, tzids, &years);
    return years;
}

void ICalTimeZoneMatcher::addCoveredYears(icalcomponent *c, const QSet<QByteArray> &tzids,
        QHash<QByteArray, ICalYearRange> *coveredYears)
{
    if (!c || tzids.isEmpty())
        return;
    QHash<QByteArray, ICalYearRange> &years = *coveredYears;
    const int nextYear = QDate::currentDate().year() + 1;
    // The TZID of a property when it is one of those asked for.
    const auto tzidOf = [&](icalproperty *p) -> const char * {
        icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        const char *tzid = param ? icalparameter_get_tzid(param) : nullptr;
        return tzid && tzids.contains(QByteArray::fromRawData(tzid, int(std::strlen(tzid))))
                ? tzid
                : nullptr;
    };
    const icalcomponent_kind kind = icalcomponent_isa(c);
    if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT
            && kind != ICAL_VJOURNAL_COMPONENT)
        return;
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
        return;
    // The rules reach on from the start.
    if (endless)
        years[startTzid].add(std::max(nextYear, startYear));
    if (untilYear > 0)
        years[startTzid].add(untilYear);
    if (countYears >= 0)
        years[startTzid].add(startYear + countYears);
}

} // namespace Velmora
