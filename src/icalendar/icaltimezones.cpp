#include "icaltimezones_p.h"

#include <Velmora/incidence.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>

#include "icalformatimpl_p.h"
#include "logging_p.h"
#include "zonedtime_p.h"

#include <QFile>

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>

// Reading maps each VTIMEZONE (RFC 5545 §3.6.5) to a QTimeZone.
// A TZID that names a zone (an IANA id, also after a producer's prefix, the
// X-LIC-LOCATION of the VTIMEZONE, a Windows id or display name; see
// ICalTimeZoneMatcher) is used as it is. Otherwise the onsets of the STANDARD
// and DAYLIGHT parts are expanded (DTSTART, RRULE, RDATE) into UTC instants,
// and the system zone whose transitions agree with them over the years the
// calendar's date-times cover wins. When none agrees, unmatchedZone() decides:
// the definition keeps its own observances, a zone with its own rules
// (registerOwnRules()) carries them, and it is written back as read.
//
// Writing goes the other way. The zone's transitions are grouped by kind and
// offsets (the same offset after, the same daylight amount, the same offset
// before); each group becomes one STANDARD or DAYLIGHT part. Within a group,
// runs of yearly transitions on the same month, time of day and day rule
// (a fixed day, the n-th or the n-th last weekday) become RRULEs, and the
// transitions that fit no long enough run are listed as RDATEs. The writing
// starts with the transition in force at the earliest date-time written in the
// zone, and the transitions at the end that the zone's final rule (its POSIX
// TZ string) gives are written as that rule, open-ended.

namespace Velmora {

namespace {

// Generated VTIMEZONEs and expanded phase rules reach this far ahead.
constexpr int horizonYears = 20;
// The onsets of a definition with its own rules are expanded up to the end of
// this year; its last offset holds after it.
constexpr int ownRulesLastYear = 2200;
// A run of yearly transitions becomes an RRULE when it is longer than this:
// the first run of a part shares the part's DTSTART, a later run needs a part
// of its own, which costs more text than a few RDATEs.
constexpr int firstRunRuleMin = 5;
constexpr int laterRunRuleMin = 8;
// A run that reaches this close to the end of the zone's data is still in
// force there, so its RRULE may stay open-ended.
constexpr qint64 ruleInForceSecs = 366 * secsPerDay;

// Every zone's history begins after this; Qt reads an invalid lower bound as
// 1970 and would drop everything before.
const QDateTime &historyStart()
{
    static const QDateTime start(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return start;
}

// Midnight of today, 20 years ahead, in local time. Function-local statics are
// initialised once even when first used from several threads.
const QDateTime &generationHorizon()
{
    static const QDateTime horizon(QDate::currentDate().addYears(horizonYears), QTime(0, 0));
    return horizon;
}

// The calendar fields of a wall-clock time given as seconds since the epoch
// read as if they were UTC.
struct Civil
{
    int year = 0;
    int month = 0;
    int day = 0;
    int dayOfWeek = 0; // 1 = Monday
    int daysInMonth = 0;
    int secsOfDay = 0;

    int nth() const { return (day - 1) / 7 + 1; }
    int nthLast() const { return (daysInMonth - day) / 7 + 1; }
};

Civil civilOf(qint64 localSecs)
{
    const QDate date = dateOf(LocalSeconds(localSecs));
    Civil c;
    date.getDate(&c.year, &c.month, &c.day);
    c.dayOfWeek = date.dayOfWeek();
    c.daysInMonth = date.daysInMonth();
    c.secsOfDay = secsOfDayOf(LocalSeconds(localSecs));
    return c;
}

// A floating icaltimetype (or a UTC one) for those seconds.
icaltimetype icalTimeOf(qint64 secs, bool utc)
{
    const Civil c = civilOf(secs);
    icaltimetype t = icaltime_null_time();
    t.year = c.year;
    t.month = c.month;
    t.day = c.day;
    t.hour = c.secsOfDay / 3600;
    t.minute = c.secsOfDay / 60 % 60;
    t.second = c.secsOfDay % 60;
    t.zone = utc ? icaltimezone_get_utc_timezone() : nullptr;
    return t;
}

// The wall-clock seconds of an icaltimetype's fields, zone ignored; a DATE
// value counts from its midnight. False for fields that form no date.
bool localSecsOf(const icaltimetype &t, qint64 *secs)
{
    const QDate date(t.year, t.month, t.day);
    if (!date.isValid())
        return false;
    const qint64 time = t.is_date ? 0 : qint64(t.hour) * 3600 + t.minute * 60 + t.second;
    *secs = localSeconds(date.toJulianDay(), time).value;
    return true;
}

// One transition of a system zone, with the abbreviation already in UTF-8.
struct Transition
{
    qint64 utc = 0;
    int offset = 0; // from UTC, after the transition
    int daylight = 0; // the daylight-time part of offset
    QByteArray abbreviation;
    bool valid = false;
};

// libical's BYDAY code (RFC 5545 §3.3.10): Sunday = 1 ... Saturday = 7, plus 8
// times the position, negative for positions counted from the month's end.
short byDayCode(int dayOfWeek, int position)
{
    const int weekday = dayOfWeek % 7 + 1;
    return short(position < 0 ? -(weekday - 8 * position) : weekday + 8 * position);
}

// Day rules that a run of yearly transitions can share.
enum RuleBit { RuleMonthDay = 1, RuleNthWeekday = 2, RuleNthLastWeekday = 4 };

// The rule bits that instant c keeps of a run that began with first.
int sharedRules(const Civil &first, const Civil &c)
{
    int mask = RuleMonthDay | RuleNthWeekday | RuleNthLastWeekday;
    if (c.day != first.day)
        mask &= ~RuleMonthDay;
    if (c.dayOfWeek != first.dayOfWeek) {
        mask &= ~(RuleNthWeekday | RuleNthLastWeekday);
    } else {
        if (c.nth() != first.nth())
            mask &= ~RuleNthWeekday;
        // Each instant counts from the end of its own month: the last Sunday
        // of February is the last one in leap years too.
        if (c.nthLast() != first.nthLast())
            mask &= ~RuleNthLastWeekday;
    }
    return mask;
}

// The one day rule a run is written with. A fifth weekday is always the
// last one, and "last" stays right in the years that have only four.
int chosenRule(int mask, const Civil &first)
{
    if (mask & RuleMonthDay)
        return RuleMonthDay;
    if ((mask & RuleNthWeekday) && !((mask & RuleNthLastWeekday) && first.nth() == 5))
        return RuleNthWeekday;
    return RuleNthLastWeekday;
}

// A yearly RRULE found in a group of transitions.
struct YearlyRun
{
    QVector<qint64> times; // UTC, ascending, one per year
    Civil first; // of times.first(), in the group's offset before
    int mask = 0;
    bool openEnded = false;
    bool firstRun = false;
};

// Splits the instants of one group (all with the same offsets before and
// after, ascending) into yearly runs written as RRULEs and single instants
// written as RDATEs.
class RunSplitter
{
public:
    RunSplitter(int offsetBefore, bool zoneContinues, qint64 dataEnd)
        : m_offsetBefore(offsetBefore)
        , m_zoneContinues(zoneContinues)
        , m_dataEnd(dataEnd)
    { }

    void split(const QVector<qint64> &instants)
    {
        m_times = {instants.first()};
        m_first = civil(instants.first());
        m_mask = RuleMonthDay | RuleNthWeekday | RuleNthLastWeekday;
        bool firstRun = true;
        for (int k = 1; k <= instants.size(); ++k) {
            const bool exhausted = k == instants.size();
            if (!exhausted) {
                const Civil c = civil(instants.at(k));
                const Civil previous = civil(m_times.last());
                if (c.secsOfDay == m_first.secsOfDay && c.month == m_first.month
                        && c.year == previous.year + 1) {
                    const int mask = m_mask & sharedRules(m_first, c);
                    if (mask != 0) {
                        m_mask = mask;
                        m_times.append(instants.at(k));
                        continue;
                    }
                }
            }
            endRun(firstRun, exhausted);
            if (exhausted)
                break;
            // The instant that broke the run starts the next one.
            firstRun = false;
            m_times = {instants.at(k)};
            m_first = civil(instants.at(k));
            m_mask = RuleMonthDay | RuleNthWeekday | RuleNthLastWeekday;
        }
    }

    QVector<YearlyRun> runs;
    QVector<qint64> singles; // ascending

private:
    Civil civil(qint64 utc) const { return civilOf(utc + m_offsetBefore); }

    // Whether an earlier single instant continues the run backwards: one year
    // before its first instant, with the same time, month and day rule.
    bool extendsBack(qint64 utc) const
    {
        const Civil c = civil(utc);
        if (c.secsOfDay != m_first.secsOfDay || c.month != m_first.month
                || c.year != civil(m_times.first()).year - 1)
            return false;
        switch (chosenRule(m_mask, m_first)) {
        case RuleMonthDay:
            return c.day == m_first.day;
        case RuleNthWeekday:
            return c.dayOfWeek == m_first.dayOfWeek && c.nth() == m_first.nth();
        default:
            return c.dayOfWeek == m_first.dayOfWeek && c.nthLast() == m_first.nthLast();
        }
    }

    void endRun(bool firstRun, bool exhausted)
    {
        while (!singles.isEmpty() && extendsBack(singles.last()))
            m_times.prepend(singles.takeLast());
        if (m_times.size() <= (firstRun ? firstRunRuleMin : laterRunRuleMin)) {
            singles += m_times;
            return;
        }
        YearlyRun run;
        run.times = m_times;
        run.first = civil(m_times.first());
        run.mask = m_mask;
        run.firstRun = firstRun;
        // A rule that runs to the end of the zone's data stays open-ended only
        // if the zone keeps changing after it; a zone that dropped daylight
        // time must not be extrapolated.
        run.openEnded =
                exhausted && m_zoneContinues && m_times.last() > m_dataEnd - ruleInForceSecs;
        runs.append(run);
    }

    const int m_offsetBefore;
    const bool m_zoneContinues;
    const qint64 m_dataEnd;
    QVector<qint64> m_times;
    Civil m_first;
    int m_mask = 0;
};

icalproperty *yearlyRule(const YearlyRun &run)
{
    icalrecurrencetype r;
    icalrecurrencetype_clear(&r);
    r.freq = ICAL_YEARLY_RECURRENCE;
    r.by_month[0] = short(run.first.month);
    switch (chosenRule(run.mask, run.first)) {
    case RuleMonthDay:
        r.by_month_day[0] = short(run.first.day);
        break;
    case RuleNthWeekday:
        r.by_day[0] = byDayCode(run.first.dayOfWeek, run.first.nth());
        break;
    default:
        r.by_day[0] = byDayCode(run.first.dayOfWeek, -run.first.nthLast());
        break;
    }
    // Inside a VTIMEZONE, UNTIL must be a UTC date-time (RFC 5545 §3.6.5).
    if (!run.openEnded)
        r.until = icalTimeOf(run.times.last(), true);
    return icalproperty_new_rrule(r);
}

icalproperty *localRDate(qint64 localSecs)
{
    icaldatetimeperiodtype p;
    p.time = icalTimeOf(localSecs, false);
    p.period = icalperiodtype_null_period();
    return icalproperty_new_rdate(p);
}

// The zone's transitions from the one in force at earliest (or from the
// beginning of its history), up to the horizon; *offsetBefore is the offset
// before the first of them (0 at the beginning of the history).
QVector<Transition> transitionsOf(const QTimeZone &tz, const QDateTime &earliest, bool *continues,
        qint64 *dataEnd, int *offsetBefore)
{
    const QTimeZone::OffsetDataList list = tz.transitions(historyStart(), generationHorizon());
    QVector<Transition> out;
    out.reserve(int(list.size()));
    for (const QTimeZone::OffsetData &data : list) {
        Transition t;
        t.valid = data.atUtc.isValid();
        if (t.valid)
            t.utc = floorDiv(data.atUtc.toMSecsSinceEpoch(), 1000);
        t.offset = data.offsetFromUtc;
        t.daylight = data.daylightTimeOffset;
        t.abbreviation = data.abbreviation.toUtf8();
        out.append(t);
    }
    *continues = false;
    *dataEnd = 0;
    if (!list.isEmpty()) {
        // Qt answers nothing for the instant of the last transition it
        // lists, so ask from just after it.
        *continues = tz.nextTransition(list.last().atUtc.addSecs(1)).atUtc.isValid();
        *dataEnd = out.last().utc;
    }
    *offsetBefore = 0;
    if (earliest.isValid()) {
        // The earliest date-time needs the transition in force then, and the
        // offset before it for its TZOFFSETFROM.
        const qint64 from = utcSeconds(earliest).value;
        int first = 0;
        while (first + 1 < out.size()
                && (!out.at(first + 1).valid || out.at(first + 1).utc <= from))
            ++first;
        if (first > 0) {
            *offsetBefore = out.at(first - 1).offset;
            out.erase(out.begin(), out.begin() + first);
        }
    }
    return out;
}

// The yearly rule a zone follows after its explicit transitions, from the
// POSIX TZ string at the end of its TZif file (RFC 8536 §3.3), as tzdata
// writes it: Qt 5's transitions() stop in 2037, and a VTIMEZONE without the
// rule would leave its last offset in force for ever.
struct PosixRule
{
    struct Onset
    {
        int month = 0; // 1-12
        int week = 0; // 1-5, 5 = last; 0 for a fixed day
        int weekday = 0; // 0 = Sunday
        int day = 0; // the fixed day of the month (Jn)
        int secs = 7200; // local time of day, may be negative or beyond 24 h
    };
    QByteArray stdName;
    QByteArray dstName;
    int stdOffset = 0; // seconds east of UTC
    int dstOffset = 0;
    Onset start; // of daylight time, in standard time
    Onset end; // of daylight time, in daylight time
    bool valid = false;
};

// The text of a TZif file's footer: between its last two newlines.
QByteArray tzFooter(const QByteArray &id)
{
    if (id.isEmpty() || id.contains("..") || id.startsWith('/'))
        return QByteArray();
    QStringList dirs;
    const QString tzdir = qEnvironmentVariable("TZDIR");
    if (!tzdir.isEmpty())
        dirs << tzdir;
    dirs << QStringLiteral("/usr/share/zoneinfo") << QStringLiteral("/usr/lib/zoneinfo")
         << QStringLiteral("/usr/share/lib/zoneinfo");
    for (const QString &dir : qAsConst(dirs)) {
        QFile file(dir + QLatin1Char('/') + QString::fromUtf8(id));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = file.readAll();
        if (!data.startsWith("TZif") || data.size() < 5 || data.at(4) < '2' || !data.endsWith('\n'))
            return QByteArray();
        const int begin = data.lastIndexOf('\n', data.size() - 2);
        return begin < 0 ? QByteArray() : data.mid(begin + 1, data.size() - begin - 2);
    }
    return QByteArray();
}

class PosixParser
{
public:
    explicit PosixParser(const QByteArray &text)
        : m_text(text)
    { }

    PosixRule parse()
    {
        PosixRule rule;
        int stdWest = 0;
        if (!name(&rule.stdName) || !offset(&stdWest))
            return rule;
        rule.stdOffset = -stdWest;
        if (atEnd() || !name(&rule.dstName))
            return rule; // no daylight time
        int dstWest = stdWest - 3600;
        if (!atEnd() && peek() != ',' && !offset(&dstWest))
            return rule;
        rule.dstOffset = -dstWest;
        if (!take(',') || !onset(&rule.start) || !take(',') || !onset(&rule.end) || !atEnd())
            return rule;
        rule.valid = rule.dstOffset != rule.stdOffset;
        return rule;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text.at(m_pos); }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    bool name(QByteArray *out)
    {
        const int begin = m_pos;
        if (take('<')) {
            while (!atEnd() && peek() != '>')
                ++m_pos;
            *out = m_text.mid(begin + 1, m_pos - begin - 1);
            return take('>') && !out->isEmpty();
        }
        while (!atEnd() && std::isalpha(static_cast<unsigned char>(peek())))
            ++m_pos;
        *out = m_text.mid(begin, m_pos - begin);
        return out->size() >= 3;
    }
    bool number(int *out, int max)
    {
        int value = 0;
        int digits = 0;
        while (!atEnd() && std::isdigit(static_cast<unsigned char>(peek())) && digits < 3) {
            value = value * 10 + (peek() - '0');
            ++m_pos;
            ++digits;
        }
        *out = value;
        return digits > 0 && value <= max;
    }
    // [+-]hh[:mm[:ss]] in seconds; hours up to 167 (RFC 8536 §3.3.1).
    bool time(int *out)
    {
        const int sign = take('-') ? -1 : (take('+'), 1);
        int h = 0;
        int m = 0;
        int sec = 0;
        if (!number(&h, 167))
            return false;
        if (take(':') && (!number(&m, 59) || (take(':') && !number(&sec, 59))))
            return false;
        *out = sign * (h * 3600 + m * 60 + sec);
        return true;
    }
    bool offset(int *out) { return time(out) && *out >= -24 * 3600 && *out <= 24 * 3600; }
    bool onset(PosixRule::Onset *out)
    {
        if (take('M')) {
            if (!number(&out->month, 12) || out->month < 1 || !take('.') || !number(&out->week, 5)
                    || out->week < 1 || !take('.') || !number(&out->weekday, 6))
                return false;
        } else if (take('J')) {
            int n = 0;
            if (!number(&n, 365) || n < 1)
                return false;
            // Day n of a year without 29 February.
            const QDate date = QDate(2001, 1, 1).addDays(n - 1);
            out->month = date.month();
            out->day = date.day();
        } else {
            return false; // the zero-based form counts 29 February; tzdata never writes it
        }
        return !take('/') || time(&out->secs);
    }

    const QByteArray m_text;
    int m_pos = 0;
};

PosixRule posixRuleOf(const QByteArray &id)
{
    // One read of the zone file per zone and process.
    static std::mutex mutex;
    static QHash<QByteArray, PosixRule> rules;
    {
        const std::lock_guard<std::mutex> locker(mutex);
        const auto it = rules.constFind(id);
        if (it != rules.cend())
            return *it;
    }
    const PosixRule rule = PosixParser(tzFooter(id)).parse();
    const std::lock_guard<std::mutex> locker(mutex);
    rules.insert(id, rule);
    return rule;
}

// The wall-clock seconds (in the offset before it) of an onset in a year.
qint64 onsetLocal(const PosixRule::Onset &onset, int year)
{
    QDate date;
    if (onset.week == 0) {
        date = QDate(year, onset.month, onset.day);
    } else {
        const QDate first(year, onset.month, 1);
        const int weekday = onset.weekday == 0 ? 7 : onset.weekday; // Qt: Monday = 1
        date = first.addDays((weekday - first.dayOfWeek() + 7) % 7 + 7 * (onset.week - 1));
        while (date.month() != onset.month)
            date = date.addDays(-7);
    }
    return localSeconds(date.toJulianDay(), onset.secs).value;
}

// Whether t is the rule's transition to t's offset in t's year.
bool matchesRule(const PosixRule &rule, const Transition &t)
{
    const bool toDaylight = t.offset == rule.dstOffset;
    if (!toDaylight && t.offset != rule.stdOffset)
        return false;
    const int before = toDaylight ? rule.stdOffset : rule.dstOffset;
    const int year = civilOf(t.utc + before).year;
    const PosixRule::Onset &onset = toDaylight ? rule.start : rule.end;
    return onsetLocal(onset, year) - before == t.utc;
}

// The RRULE of an onset; null when iCalendar has no yearly rule for it (a
// weekday rule moved into another month by its time of day).
icalproperty *onsetRule(const PosixRule::Onset &onset)
{
    icalrecurrencetype r;
    icalrecurrencetype_clear(&r);
    r.freq = ICAL_YEARLY_RECURRENCE;
    r.by_month[0] = short(onset.month);
    const int shift = int(floorDiv(onset.secs, secsPerDay));
    if (onset.week == 0) {
        if (shift != 0)
            return nullptr;
        r.by_month_day[0] = short(onset.day);
    } else {
        const int weekday = ((onset.weekday + shift) % 7 + 7) % 7; // 0 = Sunday
        const int qtWeekday = weekday == 0 ? 7 : weekday;
        if (shift == 0) {
            r.by_day[0] = byDayCode(qtWeekday, onset.week == 5 ? -1 : onset.week);
        } else {
            // "The Sunday after the first Saturday" is a Sunday among the
            // 2nd to the 8th.
            const int first = onset.week == 5 ? -7 + shift : (onset.week - 1) * 7 + 1 + shift;
            if (onset.week == 5 ? first + 6 > -1 : (first < 1 || first + 6 > 28))
                return nullptr;
            r.by_day[0] = byDayCode(qtWeekday, 0);
            for (int k = 0; k < 7; ++k)
                r.by_month_day[k] = short(first + k);
        }
    }
    return icalproperty_new_rrule(r);
}

// The two open-ended parts of the final rule, from the first onsets after
// the instant from on.
bool writeFinalRule(icalcomponent *vtz, const PosixRule &rule, qint64 from)
{
    ICalComponentPtr daylight(icalcomponent_new_xdaylight());
    ICalComponentPtr standard(icalcomponent_new_xstandard());
    if (!daylight || !standard)
        return false;
    const struct
    {
        icalcomponent *part;
        const PosixRule::Onset &onset;
        const QByteArray &name;
        int before;
        int after;
    } parts[] = {{daylight.get(), rule.start, rule.dstName, rule.stdOffset, rule.dstOffset},
            {standard.get(), rule.end, rule.stdName, rule.dstOffset, rule.stdOffset}};
    for (const auto &part : parts) {
        icalproperty *rrule = onsetRule(part.onset);
        if (!rrule)
            return false;
        int year = civilOf(from + part.before).year;
        while (onsetLocal(part.onset, year) - part.before < from)
            ++year;
        icalcomponent_add_property(part.part, icalproperty_new_tzname(part.name.constData()));
        icalcomponent_add_property(part.part, icalproperty_new_tzoffsetfrom(part.before));
        icalcomponent_add_property(part.part, icalproperty_new_tzoffsetto(part.after));
        icalcomponent_add_property(part.part,
                icalproperty_new_dtstart(icalTimeOf(onsetLocal(part.onset, year), false)));
        icalcomponent_add_property(part.part, rrule);
    }
    icalcomponent_add_component(vtz, daylight.release());
    icalcomponent_add_component(vtz, standard.release());
    return true;
}

// Writes one STANDARD or DAYLIGHT part per group of transitions into vtz.
void writePhases(icalcomponent *vtz, const QVector<Transition> &transits, int firstOffsetBefore,
        bool zoneContinues, qint64 dataEnd)
{
    const int count = transits.size();
    QVector<bool> done(count, false);
    QVector<qint64> instants;
    for (int i = 0; i < count; ++i) {
        if (done.at(i))
            continue;
        done[i] = true;
        const Transition &t = transits.at(i);
        if (!t.valid)
            continue;
        // Before the zone's first transition, the offset counts as 0.
        const int offsetBefore = i > 0 ? transits.at(i - 1).offset : firstOffsetBefore;
        const auto sameGroup = [&](int j) {
            const Transition &o = transits.at(j);
            return !done.at(j) && o.offset == t.offset && o.daylight == t.daylight
                    && transits.at(j - 1).offset == offsetBefore;
        };
        // A transition that changes no offset (a new abbreviation, or the
        // zone's data ending) has nothing to say to an iCalendar reader. The
        // first one always speaks: it is where the zone's offsets begin.
        if (i > 0 && t.offset == offsetBefore) {
            for (int j = i + 1; j < count; ++j) {
                if (sameGroup(j))
                    done[j] = true;
            }
            continue;
        }

        instants.clear();
        instants.append(t.utc);
        for (int j = i + 1; j < count; ++j) {
            if (!sameGroup(j))
                continue;
            done[j] = true;
            if (transits.at(j).valid)
                instants.append(transits.at(j).utc);
        }

        ICalComponentPtr templ(
                t.daylight > 0 ? icalcomponent_new_xdaylight() : icalcomponent_new_xstandard());
        if (!templ)
            return;
        if (!t.abbreviation.isEmpty())
            icalcomponent_add_property(
                    templ.get(), icalproperty_new_tzname(t.abbreviation.constData()));
        icalcomponent_add_property(templ.get(), icalproperty_new_tzoffsetfrom(offsetBefore));
        icalcomponent_add_property(templ.get(), icalproperty_new_tzoffsetto(t.offset));

        ICalComponentPtr main(icalcomponent_new_clone(templ.get()));
        if (!main)
            return;
        icalcomponent_add_property(
                main.get(), icalproperty_new_dtstart(icalTimeOf(t.utc + offsetBefore, false)));

        RunSplitter splitter(offsetBefore, zoneContinues, dataEnd);
        splitter.split(instants);
        for (const YearlyRun &run : qAsConst(splitter.runs)) {
            if (run.firstRun) {
                icalcomponent_add_property(main.get(), yearlyRule(run));
                continue;
            }
            icalcomponent *part = icalcomponent_new_clone(templ.get());
            if (!part)
                continue;
            icalcomponent_add_property(part,
                    icalproperty_new_dtstart(icalTimeOf(run.times.first() + offsetBefore, false)));
            icalcomponent_add_property(part, yearlyRule(run));
            icalcomponent_add_component(vtz, part);
        }
        for (const qint64 utc : qAsConst(splitter.singles)) {
            if (utc != t.utc) // that one is the DTSTART
                icalcomponent_add_property(main.get(), localRDate(utc + offsetBefore));
        }
        icalcomponent_add_component(vtz, main.release());
    }
}

// The last instant strictly before at, or null.
const QDateTime *lastBefore(const QVector<QDateTime> &instants, const QDateTime &at)
{
    const auto it = std::lower_bound(instants.cbegin(), instants.cend(), at);
    return it == instants.cbegin() ? nullptr : &*(it - 1);
}

} // namespace

void ICalTimeZonePhase::dump() const
{
    qCDebug(lcVelmora) << "       ~~~ ICalTimeZonePhase ~~~";
    qCDebug(lcVelmora) << "       Abbreviations:" << abbrevs;
    qCDebug(lcVelmora) << "       UTC offset:" << utcOffset;
    qCDebug(lcVelmora) << "       Transitions:" << transitions;
    qCDebug(lcVelmora) << "       ~~~~~~~~~~~~~~~~~~~~~~~~~";
}

void ICalTimeZone::dump() const
{
    qCDebug(lcVelmora) << "~~~ ICalTimeZone ~~~";
    qCDebug(lcVelmora) << "ID:" << id;
    qCDebug(lcVelmora) << "QZONE:" << qZone.id();
    qCDebug(lcVelmora) << "STD:";
    standard.dump();
    qCDebug(lcVelmora) << "DST:";
    daylight.dump();
    qCDebug(lcVelmora) << "~~~~~~~~~~~~~~~~~~~~";
}

void ICalTimeZoneCache::insert(const QByteArray &id, const ICalTimeZone &tz)
{
    m_cache.insert(id, tz);
}

QTimeZone ICalTimeZoneCache::tzForTime(const QDateTime &dt, const QByteArray &tzid) const
{
    if (QTimeZone::isTimeZoneIdAvailable(tzid))
        return timeZoneFromId(tzid);

    const auto it = m_cache.constFind(tzid);
    if (it == m_cache.cend()) {
        // Outlook and Exchange also name zones without a VTIMEZONE.
        return ICalTimeZoneMatcher::byName(tzid);
    }
    if (!it->qZone.isValid())
        return QTimeZone();
    const ICalTimeZone &tz = *it;
    if (!tz.qZone.id().startsWith("UTC") || ownRulesOf(tz.qZone))
        return tz.qZone;

    // A fixed-offset mapping stands for the standard part; the definition's
    // own onsets say when its daylight part is in force: the last onset
    // before dt decides, also before the first standard onset.
    const QDateTime at = dt.toUTC();
    const QDateTime *standard = lastBefore(tz.standard.transitions, at);
    const QDateTime *daylight = lastBefore(tz.daylight.transitions, at);
    if (!daylight || (standard && !(*standard < *daylight)))
        return tz.qZone;
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds(tz.daylight.utcOffset);
    for (const QByteArray &id : ids) {
        if (id.startsWith("UTC"))
            return QTimeZone(id);
    }
    // Offsets that no listed zone has, such as +06:17, still make a zone.
    const QTimeZone fixed(tz.daylight.utcOffset);
    return fixed.isValid() ? fixed : tz.qZone;
}

ICalTimeZoneParser::ICalTimeZoneParser(ICalTimeZoneCache *cache)
    : m_cache(cache)
{ }

void ICalTimeZoneParser::parse(icalcomponent *calendar, const CoveredYears &coveredYears)
{
    if (!calendar || !m_cache)
        return;
    // Definitions that name no zone wait for the years their date-times
    // cover, which takes one walk over the calendar's components.
    QVector<QPair<ICalTimeZone, icalcomponent *>> unnamed;
    QSet<QByteArray> unnamedIds;
    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
            c; c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        ICalTimeZone tz = parseTimeZone(c);
        if (tz.id.isEmpty())
            continue;
        // Of definitions with the same TZID the last one counts.
        if (unnamedIds.remove(tz.id)) {
            unnamed.erase(std::remove_if(unnamed.begin(), unnamed.end(),
                                  [&](const auto &other) { return other.first.id == tz.id; }),
                    unnamed.end());
        }
        if (tz.qZone.isValid()) {
            m_cache->insert(tz.id, tz);
        } else {
            unnamedIds.insert(tz.id);
            unnamed.append({tz, c});
        }
    }
    if (unnamed.isEmpty())
        return;
    const QHash<QByteArray, ICalYearRange> years = coveredYears
            ? coveredYears(unnamedIds)
            : ICalTimeZoneMatcher::coveredYears(calendar, unnamedIds);
    for (auto &[tz, vtimezone] : unnamed) {
        const QTimeZone matched = resolveICalTimeZone(tz, years.value(tz.id));
        // A zone without transitions stands for none.
        if (matched.isValid() && matched.hasTransitions()) {
            tz.qZone = matched;
        } else {
            const QTimeZone own = unmatchedZone(tz, vtimezone);
            tz.qZone = own.isValid() ? own : matched;
        }
        if (!tz.qZone.isValid()) {
            qCWarning(lcVelmora, "Failed to map %s to a known IANA timezone",
                    logExcerpt(tz.id).constData());
            continue;
        }
        m_cache->insert(tz.id, tz);
    }
}

ICalTimeZone ICalTimeZoneParser::parseTimeZone(icalcomponent *vtimezone)
{
    ICalTimeZone tz;
    if (icalproperty *p = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY)) {
        // The plain value, as a TZID parameter names it: the value's text form
        // would escape the commas of names such as "(UTC+01:00) Amsterdam,
        // Berlin, ...".
        tz.id = QByteArray(icalproperty_get_tzid(p));
    }

    if (!tz.id.isEmpty()) {
        // The names first, in order: the TZID as an IANA id (also after a
        // producer's prefix), the X-LIC-LOCATION that Evolution and libical
        // write beside their own TZIDs, the TZID as a Windows name.
        tz.qZone = ICalTimeZoneMatcher::byIanaName(tz.id);
        if (tz.qZone.isValid())
            return tz;
        for (icalproperty *p = icalcomponent_get_first_property(vtimezone, ICAL_X_PROPERTY); p;
                p = icalcomponent_get_next_property(vtimezone, ICAL_X_PROPERTY)) {
            const char *name = icalproperty_get_x_name(p);
            if (!name || qstricmp(name, "X-LIC-LOCATION") != 0)
                continue;
            tz.qZone = ICalTimeZoneMatcher::byIanaName(QByteArray(icalproperty_get_x(p)).trimmed());
            if (tz.qZone.isValid())
                return tz;
        }
        tz.qZone = ICalTimeZoneMatcher::byWindowsName(tz.id);
        if (tz.qZone.isValid())
            return tz;
    }

    for (icalcomponent *c = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind == ICAL_XDAYLIGHT_COMPONENT)
            parsePhase(c, true, tz.daylight, true, QDateTime(), &tz.onsets);
        else if (kind == ICAL_XSTANDARD_COMPONENT)
            parsePhase(c, false, tz.standard, true, QDateTime(), &tz.onsets);
        else
            qCDebug(lcVelmora) << "Unknown component:" << int(kind);
    }
    std::stable_sort(tz.onsets.begin(), tz.onsets.end(),
            [](const ICalTimeZoneOnset &a, const ICalTimeZoneOnset &b) { return a.utc < b.utc; });
    return tz;
}

QTimeZone ICalTimeZoneParser::resolveICalTimeZone(
        const ICalTimeZone &tz, const ICalYearRange &years)
{
    return ICalTimeZoneMatcher::byTransitions(tz.onsets, years);
}

QTimeZone ICalTimeZoneParser::unmatchedZone(const ICalTimeZone &tz, icalcomponent *vtimezone)
{
    // The definition follows its own observances.
    const QTimeZone own = ownRulesZone(tz, vtimezone);
    if (own.isValid())
        return own;
    // Only a definition without usable ones keeps the fixed offset of its
    // standard part (RFC 5545 §3.6.5 asks for at least one part; without a
    // standard one the daylight one is all there is).
    const ICalTimeZonePhase &phase = !tz.standard.transitions.isEmpty() ? tz.standard : tz.daylight;
    if (phase.transitions.isEmpty())
        return QTimeZone();
    return QTimeZone(phase.utcOffset);
}

QTimeZone ICalTimeZoneParser::ownRulesZone(const ICalTimeZone &tz, icalcomponent *vtimezone)
{
    // Each part on its own, with its own offset: the union that
    // parseTimeZone() keeps per kind has one offset for all parts of a kind.
    std::vector<OwnRules::Transition> transitions;
    int initialOffset = 0;
    qint64 firstOnset = std::numeric_limits<qint64>::max();
    for (icalcomponent *c = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind != ICAL_XDAYLIGHT_COMPONENT && kind != ICAL_XSTANDARD_COMPONENT)
            continue;
        // The rules hold as long as date-times may use them, not only up to
        // the horizon that matching and writing look at.
        static const QDateTime until(QDate(ownRulesLastYear, 12, 31), QTime(0, 0), Qt::UTC);
        ICalTimeZonePhase part;
        if (!parsePhase(c, kind == ICAL_XDAYLIGHT_COMPONENT, part, false, until))
            continue;
        for (const QDateTime &onset : qAsConst(part.transitions)) {
            const qint64 utc = onset.toSecsSinceEpoch();
            transitions.push_back({utc, part.utcOffset});
            // Before the earliest onset, the offset it changes from holds.
            if (utc < firstOnset) {
                firstOnset = utc;
                icalproperty *from =
                        icalcomponent_get_first_property(c, ICAL_TZOFFSETFROM_PROPERTY);
                initialOffset = from ? icalproperty_get_tzoffsetfrom(from) : part.utcOffset;
            }
        }
    }
    if (transitions.empty())
        return QTimeZone();
    // Qt sees the standard offset; the rules give the others.
    const int carrierOffset =
            !tz.standard.transitions.isEmpty() ? tz.standard.utcOffset : tz.daylight.utcOffset;
    QByteArray definition;
    if (char *text = icalcomponent_as_ical_string_r(vtimezone)) {
        definition = text;
        icalmemory_free_buffer(text);
    }
    return registerOwnRules(
            tz.id, carrierOffset, initialOffset, std::move(transitions), definition);
}

bool ICalTimeZoneParser::parsePhase(icalcomponent *c, bool daylight, ICalTimeZonePhase &phase,
        bool warn, const QDateTime &until, QVector<ICalTimeZoneOnset> *onsets)
{
    bool hasFrom = false;
    bool hasTo = false;
    bool hasStart = false;
    bool recurs = false;
    int offsetFrom = 0;
    int offsetTo = 0;
    icaltimetype start = icaltime_null_time();
    QSet<QByteArray> abbrevs;
    const char *genericName = daylight ? "Daylight Time" : "Standard Time";
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(p)) {
        case ICAL_TZOFFSETTO_PROPERTY:
            offsetTo = icalproperty_get_tzoffsetto(p);
            hasTo = true;
            break;
        case ICAL_TZOFFSETFROM_PROPERTY:
            offsetFrom = icalproperty_get_tzoffsetfrom(p);
            hasFrom = true;
            break;
        case ICAL_TZNAME_PROPERTY: {
            const QByteArray name(icalproperty_get_tzname(p));
            if (!name.isEmpty() && name != genericName)
                abbrevs.insert(name);
            break;
        }
        case ICAL_DTSTART_PROPERTY:
            start = icalproperty_get_dtstart(p);
            hasStart = !icaltime_is_null_time(start);
            break;
        case ICAL_RRULE_PROPERTY:
        case ICAL_RDATE_PROPERTY:
            recurs = true;
            break;
        default:
            break;
        }
    }

    // DTSTART is wall-clock time in the offset before the onset (RFC 5545
    // §3.6.5), whatever zone libical attached to it.
    qint64 startLocal = 0;
    if (!hasStart || !hasFrom || !hasTo || !localSecsOf(start, &startLocal)) {
        qCDebug(lcVelmora) << "DTSTART/TZOFFSETFROM/TZOFFSETTO missing";
        return false;
    }

    phase.abbrevs += abbrevs;
    phase.utcOffset = offsetTo;
    const int firstOnset = phase.transitions.size();
    phase.transitions.append(utcDateTime(UtcSeconds(startLocal - offsetFrom)));

    if (recurs) {
        // The rules count in the wall-clock time of DTSTART: expanded in UTC,
        // a rule such as "first Sunday 02:00" in a zone east of UTC+2 would
        // land on the wrong day.
        const QDateTime localStart = QDateTime::fromSecsSinceEpoch(
                startLocal - offsetFrom, Qt::OffsetFromUTC, offsetFrom);
        const QDateTime &horizon = until.isValid() ? until : generationHorizon();
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
                p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            const icalproperty_kind kind = icalproperty_isa(p);
            if (kind == ICAL_RRULE_PROPERTY) {
                const icalrecurrencetype r = icalproperty_get_rrule(p);
                if (!icaltime_is_null_time(r.until) && !icaltime_is_utc(r.until)) {
                    if (warn)
                        qCWarning(lcVelmora, "UNTIL in RRULE must be specified in UTC");
                    continue;
                }
                RecurrenceRule rule;
                ICalFormatImpl::readRecurrenceRule(r, &rule);
                rule.setStartDt(localStart);
                const QList<QDateTime> times = rule.timesInInterval(localStart, horizon);
                for (const QDateTime &dt : times) {
                    // A count the rule cannot reach ends the list with an
                    // invalid date-time.
                    if (dt.isValid())
                        phase.transitions.append(dt.toUTC());
                }
            } else if (kind == ICAL_RDATE_PROPERTY) {
                const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
                icaltimetype t = rdate.time;
                if (icaltime_is_null_time(t))
                    t = rdate.period.start;
                qint64 secs = 0;
                if (icaltime_is_null_time(t) || !localSecsOf(t, &secs))
                    continue;
                if (t.is_date) {
                    // A bare date takes the time of day of the part's onset.
                    secs += floorMod(startLocal, secsPerDay);
                }
                if (!icaltime_is_utc(t))
                    secs -= offsetFrom;
                phase.transitions.append(utcDateTime(UtcSeconds(secs)));
            }
        }
    }
    if (onsets) {
        // A part has one name in practice; the smallest one keeps the choice
        // independent of the set's order.
        QByteArray abbreviation;
        for (const QByteArray &name : qAsConst(abbrevs)) {
            if (abbreviation.isEmpty() || name < abbreviation)
                abbreviation = name;
        }
        for (int i = firstOnset; i < phase.transitions.size(); ++i) {
            onsets->append({phase.transitions.at(i).toSecsSinceEpoch(), offsetFrom, offsetTo,
                    daylight, abbreviation});
        }
    }
    // Parts of one kind accumulate, and each is in its own order. The
    // transitions before this part are sorted already: sorting them all
    // again for each part made a zone of thousands of parts quadratic.
    QVector<QDateTime> &all = phase.transitions;
    const auto added = all.begin() + firstOnset;
    std::sort(added, all.end());
    auto from = added == all.begin() ? added : added - 1;
    if (added != all.begin() && *added < *(added - 1)) {
        std::inplace_merge(all.begin(), added, all.end());
        from = all.begin();
    }
    all.erase(std::unique(from, all.end()), all.end());
    return true;
}

void ICalTimeZoneParser::updateTzEarliestDate(
        const IncidenceBase::Ptr &incidence, QHash<QTimeZone, QDateTime> *earliest)
{
    if (!incidence || !earliest)
        return;
    // Each zone's entry holds the earliest date-time written in it, from
    // which the generated VTIMEZONE starts (with the transition in force
    // then); the zone's history before it would only lengthen the text.
    const auto note = [earliest](const QDateTime &dt) {
        if (!dt.isValid() || dt.timeSpec() != Qt::TimeZone || ICalFormatImpl::isUtcDateTime(dt))
            return;
        const QTimeZone zone = dt.timeZone();
        const auto it = earliest->find(zone);
        if (it == earliest->end())
            earliest->insert(zone, dt);
        else if (!it->isValid() || msecsSinceEpoch(dt) < msecsSinceEpoch(*it))
            *it = dt;
    };
    for (const auto role : {IncidenceBase::RoleStartTimeZone, IncidenceBase::RoleEndTimeZone})
        note(incidence->dateTime(role));
    note(incidence->recurrenceId());
    // Listed dates may lie before the start; the lists are sorted.
    if (const Incidence::Ptr withRecurrence = incidence.dynamicCast<Incidence>()) {
        if (withRecurrence->recurs()) {
            const Recurrence *recurrence = withRecurrence->recurrence();
            note(recurrence->rDateTimes().value(0));
            note(recurrence->exDateTimes().value(0));
        }
    }
}

icalcomponent *ICalTimeZoneParser::icalcomponentFromQTimeZone(
        const QTimeZone &tz, const QDateTime &earliest)
{
    if (!tz.isValid())
        return nullptr;
    icalerror_clear_errno();
    const QByteArray id = tz.id();
    // A definition that was read with its own rules is written back as it
    // came, under its carrier's id, so that other readers get the same times.
    if (const std::shared_ptr<const OwnRules> own = ownRulesOf(tz)) {
        if (icalcomponent *read = icalcomponent_new_from_string(own->definition.constData())) {
            if (icalcomponent_isa(read) == ICAL_VTIMEZONE_COMPONENT) {
                if (icalproperty *p = icalcomponent_get_first_property(read, ICAL_TZID_PROPERTY))
                    icalproperty_set_tzid(p, id.constData());
                return read;
            }
            icalcomponent_free(read);
        }
    }
    ICalComponentPtr vtz(icalcomponent_new_vtimezone());
    if (!vtz)
        return nullptr;
    icalcomponent_add_property(vtz.get(), icalproperty_new_tzid(id.constData()));
    // A zone without transitions (a fixed offset, or one such as Etc/UTC
    // whose file Qt 5 reports as having none to list) still needs one
    // observance (RFC 5545 §3.6.5): a STANDARD that changes nothing.
    const auto fixedOffset = [&tz, &vtz] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const int offset = tz.offsetFromUtc(now);
        icalcomponent *standard = icalcomponent_new_xstandard();
        if (!standard)
            return vtz.release();
        const QByteArray name = tz.abbreviation(now).toUtf8();
        if (!name.isEmpty())
            icalcomponent_add_property(standard, icalproperty_new_tzname(name.constData()));
        icalcomponent_add_property(standard, icalproperty_new_tzoffsetfrom(offset));
        icalcomponent_add_property(standard, icalproperty_new_tzoffsetto(offset));
        icalcomponent_add_property(
                standard, icalproperty_new_dtstart(icalTimeOf(0, false))); // 1970-01-01T00:00:00
        icalcomponent_add_component(vtz.get(), standard);
        return vtz.release();
    };
    if (!tz.hasTransitions())
        return fixedOffset();

    bool zoneContinues = false;
    qint64 dataEnd = 0;
    int offsetBefore = 0;
    const QVector<Transition> transits =
            transitionsOf(tz, earliest, &zoneContinues, &dataEnd, &offsetBefore);
    if (transits.isEmpty())
        return fixedOffset();
    // The transitions at the end that the zone's final rule gives are
    // written as that rule, open-ended, which also carries them past the
    // years Qt lists.
    const PosixRule rule = posixRuleOf(id);
    if (rule.valid && zoneContinues) {
        // A transition that changes no offset (Qt 5 adds one at the end of
        // 32-bit time) belongs to whatever surrounds it.
        const auto changesNothing = [&transits](int i) {
            return i > 0 && transits.at(i).offset == transits.at(i - 1).offset;
        };
        int k = transits.size();
        while (k > 0 && transits.at(k - 1).valid
                && (matchesRule(rule, transits.at(k - 1)) || changesNothing(k - 1)))
            --k;
        while (k < transits.size() && changesNothing(k))
            ++k;
        // The rule takes over where the offsets are its own.
        const int before = k > 0 ? transits.at(k - 1).offset : offsetBefore;
        if (k < transits.size() || before == rule.stdOffset || before == rule.dstOffset) {
            const QVector<Transition> explicitPart = transits.mid(0, k);
            const qint64 from = k < transits.size() ? transits.at(k).utc : dataEnd + 1;
            ICalComponentPtr finalParts(icalcomponent_new_vtimezone());
            if (finalParts && writeFinalRule(finalParts.get(), rule, from)) {
                if (!explicitPart.isEmpty())
                    writePhases(vtz.get(), explicitPart, offsetBefore, false, dataEnd);
                while (icalcomponent *part = icalcomponent_get_first_component(
                               finalParts.get(), ICAL_ANY_COMPONENT)) {
                    icalcomponent_remove_component(finalParts.get(), part);
                    icalcomponent_add_component(vtz.get(), part);
                }
                return vtz.release();
            }
        }
    }
    writePhases(vtz.get(), transits, offsetBefore, zoneContinues, dataEnd);
    return vtz.release();
}

icaltimezone *ICalTimeZoneParser::icaltimezoneFromQTimeZone(
        const QTimeZone &tz, const QDateTime &earliest)
{
    ICalComponentPtr component(icalcomponentFromQTimeZone(tz, earliest));
    if (!component)
        return nullptr;
    icaltimezone *zone = icaltimezone_new();
    if (!zone)
        return nullptr;
    // On success the zone owns the component; on failure it does not.
    if (!icaltimezone_set_component(zone, component.get())) {
        icaltimezone_free(zone, 1);
        return nullptr;
    }
    component.release();
    return zone;
}

QByteArray ICalTimeZoneParser::vcaltimezoneFromQTimeZone(
        const QTimeZone &tz, const QDateTime &earliest)
{
    ICalComponentPtr component(icalcomponentFromQTimeZone(tz, earliest));
    if (!component)
        return QByteArray();
    // The caller-owned variant keeps the text out of libical's ring buffer.
    char *text = icalcomponent_as_ical_string_r(component.get());
    if (!text)
        return QByteArray();
    const QByteArray result(text);
    icalmemory_free_buffer(text);
    return result;
}

} // namespace Velmora
