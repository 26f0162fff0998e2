/*
 * Stores the parts of a recurrence rule and handles changing, comparing, copying, printing and
 * streaming them. The setters for the period, interval, start, end, count and BY lists refuse a
 * read-only rule, skip a value that changes nothing, store the new one and then call setDirty().
 * That call recompiles the constraints, empties the cache of computed dates and informs the
 * observers, in that order. Copying and assignment move the fields through copyValue() and finish
 * with the same call. The stream operators write and read the fields in one fixed order; the
 * constraints are written out in full, but the reader skips them and compiles its own.
 */
#include <Velmora/recurrencerule.h>
#include "recurrencerule_p.h"
#include "recurrencerule_engine_p.h"
#include <Velmora/identical.h>
#include "logging_p.h"
#include "legacydatetime_p.h"
#include "period_p.h"
#include "streamsupport_p.h"
#include "zonedtime_p.h"

#include <QDataStream>
#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <limits>

namespace Velmora {

using namespace RuleEngine;

RecurrenceRule::RuleObserver::~RuleObserver() = default;

RecurrenceRulePrivate::RecurrenceRulePrivate(RecurrenceRule *q)
    : m_owner(q)
{ }

// Copies only the values that describe the rule. The owner, the observers, the cache and the
// compiled state such as m_noByRules stay as they are, so the caller has to run setDirty()
// afterwards to bring them in line with the new fields.
void RecurrenceRulePrivate::copyValue(const RecurrenceRulePrivate &other)
{
    m_rrule = other.m_rrule;
    m_period = other.m_period;
    m_dateStart = other.m_dateStart;
    m_writtenDate = other.m_writtenDate;
    m_writtenTime = other.m_writtenTime;
    m_frequency = other.m_frequency;
    m_duration = other.m_duration;
    m_dateEnd = other.m_dateEnd;
    m_bySeconds = other.m_bySeconds;
    m_byMinutes = other.m_byMinutes;
    m_byHours = other.m_byHours;
    m_byDays = other.m_byDays;
    m_byMonthDays = other.m_byMonthDays;
    m_byYearDays = other.m_byYearDays;
    m_byWeekNumbers = other.m_byWeekNumbers;
    m_byMonths = other.m_byMonths;
    m_bySetPos = other.m_bySetPos;
    m_isReadOnly = other.m_isReadOnly;
    m_weekStart = other.m_weekStart;
    m_allDay = other.m_allDay;
}

// Has to run after a change to any field that affects the dates. The constraints and the cache are
// renewed before the observers are called, so an observer that queries the rule from its callback
// gets answers for the new values.
void RecurrenceRulePrivate::setDirty()
{
    buildConstraints();
    m_cached = false;
    m_cachedDates.clear();
    m_cachedDateEnd = ZoneCache::invalidTime;
    m_cachedLastDate = ZoneCache::invalidTime;
    for (RecurrenceRule::RuleObserver *observer : qAsConst(m_observers)) {
        if (observer)
            observer->recurrenceChanged(m_owner);
    }
}

// Keeps the written date and time only when both are valid and at least one differs from the
// start's own wall clock. With a start of 03:30, a written 02:30 on the same day is stored, while
// a written 03:30 clears both fields. They are therefore set together or empty together. The
// read-only flag is not consulted.
void RecurrenceRulePrivate::setWrittenStart(const QDate &date, const QTime &time)
{
    const QDateTime own = wallClock(m_dateStart);
    const bool differs = date.isValid() && time.isValid()
            && (date != own.date() || time != own.time());
    const QDate newDate = differs ? date : QDate();
    const QTime newTime = differs ? time : QTime();
    // Without this exit, repeating the same call would drop the cache and notify the observers for
    // nothing.
    if (newDate == m_writtenDate && newTime == m_writtenTime)
        return;
    m_writtenDate = newDate;
    m_writtenTime = newTime;
    // Invalidated before setDirty(), because that call already recompiles and lets observers query
    // the rule.
    m_ctx.valid = false;
    setDirty();
}

// Stores the flag alone: no recompilation, no cache reset and no call to the observers.
void RecurrenceRulePrivate::setTimedRepetitionEnabled(bool enabled)
{
    m_timedRepetitionEnabled = enabled;
}

// Keeps the wall-clock time seen in the old zone and places it in the new one, so the instant
// moves. A start at 08:00 UTC in winter reads 09:00 in Berlin; shifted from Berlin to New York it
// becomes 09:00 New York time, which is 14:00 UTC. The read-only flag is not consulted.
void RecurrenceRule::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    const auto shift = [&](const QDateTime &dt) {
        if (!dt.isValid())
            return dt;
        // An invalid zone has no wall-clock time to keep; the date-time stays
        // rather than being lost.
        if (!oldZone.isValid() || !newZone.isValid())
            return dt;
        const QDateTime old = dt.toTimeZone(oldZone);
        return makeDateTime(old.date(), old.time(), newZone);
    };
    d->m_dateStart = shift(d->m_dateStart);
    // The written start described the old start's wall clock, so it goes once the start has been
    // replaced.
    d->m_writtenDate = QDate();
    d->m_writtenTime = QTime();
    d->m_ctx.valid = false;
    // The end date bounds the rule only while the duration is 0; otherwise the stored end is left
    // alone.
    if (d->m_duration == 0)
        d->m_dateEnd = shift(d->m_dateEnd);
    d->setDirty();
}

RecurrenceRule::RecurrenceRule()
    : d(new RecurrenceRulePrivate(this))
{
    // Compiles the constraints of the empty rule at once, so they exist before the first setter
    // runs. No observer can be registered yet, so nobody is notified.
    d->setDirty();
}

// The copy gets its own private object with itself as owner and starts without observers; those of
// the source keep watching the source only.
RecurrenceRule::RecurrenceRule(const RecurrenceRule &other)
    : d(new RecurrenceRulePrivate(this))
{
    d->copyValue(*other.d);
    d->m_isReadOnly = other.d->m_isReadOnly;
    d->setDirty();
}

RecurrenceRule::~RecurrenceRule() = default;

// Replaces the value even when this rule is read-only, and takes over the read-only flag of the
// other rule. The observers registered here stay and are told of the change.
RecurrenceRule &RecurrenceRule::operator=(const RecurrenceRule &other)
{
    if (&other == this)
        return *this;
    d->copyValue(*other.d);
    d->setDirty();
    return *this;
}

// Dates go through identical() because QDateTime's own == accepts the same instant in two
// different zones. The BY lists compare in order, so MO,TU differs from TU,MO. The RRULE text, the
// written start and the observers do not take part.
bool RecurrenceRule::operator==(const RecurrenceRule &r) const
{
    return d->m_period == r.d->m_period && identical(d->m_dateStart, r.d->m_dateStart)
            && d->m_duration == r.d->m_duration && identical(d->m_dateEnd, r.d->m_dateEnd)
            && d->m_frequency == r.d->m_frequency && d->m_isReadOnly == r.d->m_isReadOnly
            && d->m_allDay == r.d->m_allDay && d->m_bySeconds == r.d->m_bySeconds
            && d->m_byMinutes == r.d->m_byMinutes && d->m_byHours == r.d->m_byHours
            && d->m_byDays == r.d->m_byDays && d->m_byMonthDays == r.d->m_byMonthDays
            && d->m_byYearDays == r.d->m_byYearDays && d->m_byWeekNumbers == r.d->m_byWeekNumbers
            && d->m_byMonths == r.d->m_byMonths && d->m_bySetPos == r.d->m_bySetPos
            && d->m_weekStart == r.d->m_weekStart && d->m_noByRules == r.d->m_noByRules;
}

// Does not change the dates, so setDirty() is not needed. Guarded setters return silently while
// the flag is set.
void RecurrenceRule::setReadOnly(bool readOnly)
{
    d->m_isReadOnly = readOnly;
}

bool RecurrenceRule::isReadOnly() const
{
    return d->m_isReadOnly;
}

bool RecurrenceRule::recurs() const
{
    return d->m_period != PeriodNone;
}

void RecurrenceRule::setRecurrenceType(PeriodType period)
{
    if (d->m_isReadOnly || d->m_period == period)
        return;
    d->m_period = period;
    d->setDirty();
}

RecurrenceRule::PeriodType RecurrenceRule::recurrenceType() const
{
    return d->m_period;
}

// Removes the period, the BY lists and a special week start (1 is Monday). The start, end,
// duration, interval, all-day flag and RRULE text survive.
void RecurrenceRule::clear()
{
    if (d->m_isReadOnly)
        return;
    d->m_period = PeriodNone;
    d->m_bySeconds.clear();
    d->m_byMinutes.clear();
    d->m_byHours.clear();
    d->m_byDays.clear();
    d->m_byMonthDays.clear();
    d->m_byYearDays.clear();
    d->m_byWeekNumbers.clear();
    d->m_byMonths.clear();
    d->m_bySetPos.clear();
    d->m_weekStart = 1;
    d->setDirty();
}

uint RecurrenceRule::frequency() const
{
    return d->m_frequency;
}

void RecurrenceRule::setFrequency(int frequency)
{
    // The test for zero and negative values comes before the cast, which would turn -1 into
    // 4294967295.
    if (d->m_isReadOnly || frequency <= 0 || d->m_frequency == uint(frequency))
        return;
    d->m_frequency = uint(frequency);
    d->setDirty();
}

QDateTime RecurrenceRule::startDt() const
{
    return d->m_dateStart;
}

void RecurrenceRule::setStartDt(const QDateTime &start)
{
    // An identical start is still processed while a written start exists, since setting the start
    // has to clear it. Testing the time alone is enough, because setWrittenStart() fills or
    // empties both fields together.
    if (d->m_isReadOnly || (identical(d->m_dateStart, start) && !d->m_writtenTime.isValid()))
        return;
    d->m_dateStart = start;
    if (d->m_writtenTime.isValid()) {
        d->m_writtenDate = QDate();
        d->m_writtenTime = QTime();
        d->m_ctx.valid = false;
    }
    d->setDirty();
}

bool RecurrenceRule::allDay() const
{
    return d->m_allDay;
}

void RecurrenceRule::setAllDay(bool allDay)
{
    if (d->m_isReadOnly || d->m_allDay == allDay)
        return;
    d->m_allDay = allDay;
    d->setDirty();
}

void RecurrenceRule::setEndDt(const QDateTime &endDateTime)
{
    // An unchanged end may be skipped only if the duration needs no change either. With a duration
    // of 5 and the same valid end already stored, the call must go on, so that the rule switches
    // from a count to an end date.
    if (d->m_isReadOnly
            || (identical(d->m_dateEnd, endDateTime)
                    && (!endDateTime.isValid() || d->m_duration == 0)))
        return;
    d->m_dateEnd = endDateTime;
    // A duration of 0 marks the end date as the bound, replacing a count. An invalid end leaves
    // the duration as it was.
    if (endDateTime.isValid())
        d->m_duration = 0;
    d->setDirty();
}

int RecurrenceRule::duration() const
{
    return d->m_duration;
}

// Positive values are a count and 0 hands the bound to the end date. The stored end is not cleared
// here, so it is still there if the duration later returns to 0.
void RecurrenceRule::setDuration(int duration)
{
    if (d->m_isReadOnly || d->m_duration == duration)
        return;
    d->m_duration = duration;
    d->setDirty();
}

// Only keeps the text beside the rule. It is not parsed into the fields, the read-only flag is not
// checked and no observer is told.
void RecurrenceRule::setRRule(const QString &rrule)
{
    d->m_rrule = rrule;
}

QString RecurrenceRule::rrule() const
{
    return d->m_rrule;
}

void RecurrenceRule::setDirty()
{
    d->setDirty();
}

// Like the other BY setters, this stores the list as given, without range checks, sorting or
// removal of duplicates. The order matters later: it decides equality and the sequence of the
// streamed constraints.
void RecurrenceRule::setBySeconds(const QList<int> &values)
{
    if (d->m_isReadOnly || d->m_bySeconds == values)
        return;
    d->m_bySeconds = values;
    d->setDirty();
}

void RecurrenceRule::setByMinutes(const QList<int> &values)
{
    if (d->m_isReadOnly || d->m_byMinutes == values)
        return;
    d->m_byMinutes = values;
    d->setDirty();
}

void RecurrenceRule::setByHours(const QList<int> &values)
{
    if (d->m_isReadOnly || d->m_byHours == values)
        return;
    d->m_byHours = values;
    d->setDirty();
}

void RecurrenceRule::setByDays(const QList<WDayPos> &values)
{
    if (d->m_isReadOnly || d->m_byDays == values)
        return;
    d->m_byDays = values;
    d->setDirty();
}

void RecurrenceRule::setByMonthDays(const QList<int> &values)
{
    if (d->m_isReadOnly || d->m_byMonthDays == values)
        return;
    d->m_byMonthDays = values;
    d->setDirty();
}

void RecurrenceRule::setByYearDays(const QList<int> &values)
{
    if (d->m_isReadOnly || d->m_byYearDays == values)
        return;
    d->m_byYearDays = values;
    d->setDirty();
}

void RecurrenceRule::setByWeekNumbers(const QList<int> &values)
{
    if (d->m_isReadOnly || d->m_byWeekNumbers == values)
        return;
    d->m_byWeekNumbers = values;
    d->setDirty();
}

void RecurrenceRule::setByMonths(const QList<int> &values)
{
    if (d->m_isReadOnly || d->m_byMonths == values)
        return;
    d->m_byMonths = values;
    d->setDirty();
}

void RecurrenceRule::setBySetPos(const QList<int> &values)
{
    if (d->m_isReadOnly || d->m_bySetPos == values)
        return;
    d->m_bySetPos = values;
    d->setDirty();
}

// Days count from 1 for Monday to 7 for Sunday; the value is stored unchecked.
void RecurrenceRule::setWeekStart(short weekStart)
{
    if (d->m_isReadOnly || d->m_weekStart == weekStart)
        return;
    d->m_weekStart = weekStart;
    d->setDirty();
}

QList<int> RecurrenceRule::bySeconds() const
{
    return d->m_bySeconds;
}

QList<int> RecurrenceRule::byMinutes() const
{
    return d->m_byMinutes;
}

QList<int> RecurrenceRule::byHours() const
{
    return d->m_byHours;
}

QList<RecurrenceRule::WDayPos> RecurrenceRule::byDays() const
{
    return d->m_byDays;
}

QList<int> RecurrenceRule::byMonthDays() const
{
    return d->m_byMonthDays;
}

QList<int> RecurrenceRule::byYearDays() const
{
    return d->m_byYearDays;
}

QList<int> RecurrenceRule::byWeekNumbers() const
{
    return d->m_byWeekNumbers;
}

QList<int> RecurrenceRule::byMonths() const
{
    return d->m_byMonths;
}

QList<int> RecurrenceRule::bySetPos() const
{
    return d->m_bySetPos;
}

short RecurrenceRule::weekStart() const
{
    return d->m_weekStart;
}

// A second registration of the same observer is ignored, so it gets one call per change. The list
// holds plain pointers that setDirty() calls through, so an observer has to be removed before it
// is destroyed.
void RecurrenceRule::addObserver(RuleObserver *observer)
{
    if (!d->m_observers.contains(observer))
        d->m_observers.append(observer);
}

void RecurrenceRule::removeObserver(RuleObserver *observer)
{
    d->m_observers.removeAll(observer);
}

void RecurrenceRule::dump() const { }

namespace {

// Uses the numbering of QDate::dayOfWeek(), so 1 gives MO and 7 gives SU.
QString weekdayText(int day)
{
    static const char *const names[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    // A day outside 1–7 (setters store it unchecked) shows as its number.
    if (day >= 1 && day <= 7)
        return QLatin1String(names[day - 1]);
    return QLatin1Char('[') + QString::number(day) + QLatin1Char(']');
}

// An empty list adds no part at all; the hours 9 and 17 give BYHOUR=9,17.
void appendList(QStringList &parts, const char *name, const QList<int> &values)
{
    if (values.isEmpty())
        return;
    QStringList texts;
    for (int value : values)
        texts.append(QString::number(value));
    parts.append(QLatin1String(name) + QLatin1Char('=') + texts.join(QLatin1Char(',')));
}

} // namespace

QDebug operator<<(QDebug debug, const RecurrenceRule *rule)
{
    // Restores the caller's spacing and quoting settings when the function returns, on the null
    // path too.
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Velmora::RecurrenceRule(";
    if (!rule) {
        debug << "nullptr)";
        return debug;
    }

    // The parts in the order RFC 5545 §3.3.10 lists them.
    static const char *const frequencies[] = {
            "NONE", "SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    const int period = rule->recurrenceType();
    QStringList parts;
    // The range check guards the array index; a period outside the table is printed as its number.
    parts.append(QLatin1String("FREQ=")
            + (period >= 0 && period <= RecurrenceRule::PeriodYearly
                            ? QString::fromLatin1(frequencies[period])
                            : QString::number(period)));
    // Follows the meaning of the duration: 0 prints the end, a positive value prints the count,
    // and a negative one prints neither.
    if (rule->duration() == 0)
        parts.append(QLatin1String("UNTIL=") + debugText(rule->endDt()));
    else if (rule->duration() > 0)
        parts.append(QLatin1String("COUNT=") + QString::number(rule->duration()));
    // Left out at 1, the default in RFC 5545; the week start below is likewise left out when it is
    // Monday.
    if (rule->frequency() != 1)
        parts.append(QLatin1String("INTERVAL=") + QString::number(rule->frequency()));
    appendList(parts, "BYSECOND", rule->bySeconds());
    appendList(parts, "BYMINUTE", rule->byMinutes());
    appendList(parts, "BYHOUR", rule->byHours());
    const QList<RecurrenceRule::WDayPos> byDays = rule->byDays();
    if (!byDays.isEmpty()) {
        QStringList days;
        // A position of 0 means none was given: day 5 prints as FR, and with position -1 as -1FR.
        for (const RecurrenceRule::WDayPos &day : byDays)
            days.append(
                    (day.pos() ? QString::number(day.pos()) : QString()) + weekdayText(day.day()));
        parts.append(QLatin1String("BYDAY=") + days.join(QLatin1Char(',')));
    }
    appendList(parts, "BYMONTHDAY", rule->byMonthDays());
    appendList(parts, "BYYEARDAY", rule->byYearDays());
    appendList(parts, "BYWEEKNO", rule->byWeekNumbers());
    appendList(parts, "BYMONTH", rule->byMonths());
    appendList(parts, "BYSETPOS", rule->bySetPos());
    if (rule->weekStart() != 1)
        parts.append(QLatin1String("WKST=") + weekdayText(rule->weekStart()));

    debug << parts.join(QLatin1Char(';')) << ", start " << debugText(rule->startDt());
    if (rule->allDay())
        debug << ", all-day";
    if (rule->isReadOnly())
        debug << ", read-only";
    debug << ')';
    return debug;
}

// The widths, 16 bits for the day and 32 for the position, are part of the stream format and have
// to match the reader below.
QDataStream &operator<<(QDataStream &out, const RecurrenceRule::WDayPos &pos)
{
    return out << qint16(pos.day()) << qint32(pos.pos());
}

QDataStream &operator>>(QDataStream &in, RecurrenceRule::WDayPos &pos)
{
    qint16 day = 0;
    qint32 position = 0;
    in >> day >> position;
    pos.setDay(day);
    pos.setPos(position);
    return in;
}

namespace {

constexpr qint8 constraintZoneTag = 'z';

// One record is eleven 32-bit numbers, a one-byte tag, the zone id and a boolean. skipConstraint()
// has to consume exactly this, or whatever follows the constraints is read from the wrong place.
void writeConstraint(QDataStream &out, const Pattern &c, const QString &zoneId)
{
    out << qint32(c.year) << qint32(c.month) << qint32(c.day) << qint32(c.hour) << qint32(c.minute)
        << qint32(c.second) << qint32(c.weekday) << qint32(c.weekdaynr) << qint32(c.weeknumber)
        << qint32(c.yearday) << qint32(c.weekstart);
    out << constraintZoneTag << zoneId;
    out << false; // reserved
}

// Constraints are derived from the other fields of the rule, which the reader
// rebuilds them from. One taken from a stream could disagree with those fields
// or hold values the compiler never produces (a week start of 0, positions no
// BY list allows), so a constraint record is only consumed. Its zone is
// tagged like a legacy date-time: 'o' carries an offset, 'z' a zone id.
void skipConstraint(QDataStream &in)
{
    qint32 field = 0;
    // Eleven is the number of integers writeConstraint() puts out; the stream check ends the loop
    // early once reading has failed.
    for (int i = 0; i < 11 && streamOk(in); ++i)
        in >> field;
    qint8 tag = 0;
    in >> tag;
    if (tag == 'o') {
        qint32 offset = 0;
        in >> offset;
    } else if (tag == 'z') {
        QString id;
        in >> id;
    }
    bool reserved = false;
    in >> reserved;
}

} // namespace

// The constraint list is the cross product of the BY lists in the order the
// stream has always carried it: the seconds vary slowest, the weekdays
// fastest, and the list stops after maxConstraints combinations. Nothing but
// the stream reads it, so it is generated while writing instead of being
// kept (at up to 100,000 entries of a zone each) beside every rule.
void RecurrenceRulePrivate::writeConstraints(QDataStream &out) const
{
    // Holds what all combinations share. The lists below overwrite only the fields they cover.
    Pattern base;
    base.weekstart = weekStartValue();
    // An invalid start would report the system zone, which Qt looks up anew
    // on every call; such a rule recurs nowhere anyway.
    const QString zoneId = m_dateStart.isValid() && m_dateStart.timeZone().isValid()
            ? QString::fromUtf8(m_dateStart.timeZone().id())
            : QStringLiteral("");

    // Values the rule leaves open come from the start.
    using RR = RecurrenceRule;
    const QDate startDate = startDateFields();
    const QTime startTime = startTimeFields();
    // A weekly rule without BYDAY repeats on the weekday of its start.
    if (m_period == RR::PeriodWeekly && m_byDays.isEmpty())
        base.weekday = startDate.dayOfWeek();
    // Any of these three lists already picks the days, so the start's month and day of the month
    // must not narrow them further.
    const bool noDayLists =
            m_byDays.isEmpty() && m_byWeekNumbers.isEmpty() && m_byYearDays.isEmpty();
    // Each period falls through to the finer units, so it takes from the start every open unit
    // below its own. A daily rule with BYHOUR=9 and a start at 08:30:15 gets minute 30 and second
    // 15, while the hour comes from the list. A yearly rule starting on 15 March with no BY lists
    // also gets month 3 and day 15.
    switch (m_period) {
    case RR::PeriodYearly:
        if (noDayLists && m_byMonths.isEmpty())
            base.month = startDate.month();
        Q_FALLTHROUGH();
    case RR::PeriodMonthly:
        if (noDayLists && m_byMonthDays.isEmpty())
            base.day = startDate.day();
        Q_FALLTHROUGH();
    case RR::PeriodWeekly:
    case RR::PeriodDaily:
        if (m_byHours.isEmpty())
            base.hour = startTime.hour();
        Q_FALLTHROUGH();
    case RR::PeriodHourly:
        if (m_byMinutes.isEmpty())
            base.minute = startTime.minute();
        Q_FALLTHROUGH();
    case RR::PeriodMinutely:
        if (m_bySeconds.isEmpty())
            base.second = startTime.second();
        break;
    case RR::PeriodSecondly:
    case RR::PeriodNone:
        break;
    }

    // One digit per non-empty list, slowest first.
    struct Digit
    {
        int size;
        std::function<void(Pattern &, int)> set;
    };
    std::vector<Digit> digits;
    const auto addInts = [&digits](const QList<int> &list, int Pattern::*field) {
        // The setter keeps a reference to the list. That holds because the lists are members of
        // this object and outlive the digits.
        if (!list.isEmpty())
            digits.push_back({int(list.size()), [&list, field](Pattern &p, int i) { p.*field = list.at(i); }});
    };
    // The order of these calls fixes the order of the records: the first digit added varies
    // slowest. BYSETPOS is no digit, as it selects among results instead of describing a date.
    addInts(m_bySeconds, &Pattern::second);
    addInts(m_byMinutes, &Pattern::minute);
    addInts(m_byHours, &Pattern::hour);
    addInts(m_byMonthDays, &Pattern::day);
    addInts(m_byMonths, &Pattern::month);
    addInts(m_byYearDays, &Pattern::yearday);
    addInts(m_byWeekNumbers, &Pattern::weeknumber);
    if (!m_byDays.isEmpty()) {
        digits.push_back({int(m_byDays.size()), [this](Pattern &p, int i) {
                              p.weekday = m_byDays.at(i).day();
                              p.weekdaynr = m_byDays.at(i).pos();
                          }});
    }

    // Without any list the count stays 1 and the base alone is written. Capping after each factor
    // keeps the product far from overflow: 60 seconds, 60 minutes and 24 hours give 86,400, and a
    // further 31 month days would give 2,678,400, which is cut to maxConstraints.
    qint64 count = 1;
    for (const Digit &digit : digits)
        count = std::min<qint64>(count * digit.size, maxConstraints);
    // Precedes the records, since the reader needs the number to know how many to skip.
    out << quint32(count);

    std::vector<int> index(digits.size(), 0);
    Pattern p = base;
    // Starts every digit at its first entry, which makes p the first combination.
    for (size_t k = 0; k < digits.size(); ++k)
        digits[k].set(p, 0);
    // Counts like an odometer. Hours 9,17 with days MO,TU come out as 9 MO, 9 TU, 17 MO, 17 TU.
    for (qint64 n = 0; n < count; ++n) {
        writeConstraint(out, p, zoneId);
        // Step the fastest digit, carrying into the slower ones.
        for (size_t k = digits.size(); k-- > 0;) {
            if (++index[k] < digits[k].size) {
                digits[k].set(p, index[k]);
                // A digit that stepped without wrapping leaves the slower ones unchanged, so the
                // carry ends here.
                break;
            }
            // A digit past its last entry returns to the first, and the loop goes on to the next
            // slower digit.
            index[k] = 0;
            digits[k].set(p, 0);
        }
    }
}

// The order and widths of these writes are the stream format, so a change here needs the same
// change in the reader. A null rule writes nothing, not even a marker, and the reader consumes
// nothing for one. The written start is not part of the record.
QDataStream &operator<<(QDataStream &out, const RecurrenceRule *rule)
{
    if (!rule)
        return out;
    const RecurrenceRulePrivate *d = RecurrenceRulePrivate::get(rule);
    out << d->m_rrule << qint32(d->m_period);
    serializeQDateTimeAsLegacyDateTime(out, d->m_dateStart);
    out << qint32(d->m_frequency) << qint32(d->m_duration);
    serializeQDateTimeAsLegacyDateTime(out, d->m_dateEnd);
    writeList(out, d->m_bySeconds);
    writeList(out, d->m_byMinutes);
    writeList(out, d->m_byHours);
    writeList(out, d->m_byDays);
    writeList(out, d->m_byMonthDays);
    writeList(out, d->m_byYearDays);
    writeList(out, d->m_byWeekNumbers);
    writeList(out, d->m_byMonths);
    writeList(out, d->m_bySetPos);
    out << qint16(d->m_weekStart);
    d->writeConstraints(out);
    return out << d->m_allDay << d->m_noByRules << qint32(d->m_timedRepetition) << d->m_isReadOnly;
}

// Fills the private fields directly instead of using the setters, so a read-only rule is
// overwritten as well and the constraints are compiled once at the end, not after each field.
QDataStream &operator>>(QDataStream &in, RecurrenceRule *rule)
{
    if (!rule)
        return in;
    RecurrenceRulePrivate *d = RecurrenceRulePrivate::get(rule);
    qint32 period = 0;
    qint32 frequency = 0;
    qint32 duration = 0;
    in >> d->m_rrule >> period;
    deserializeLegacyDateTimeAsQDateTime(in, d->m_dateStart);
    in >> frequency >> duration;
    d->m_frequency = uint(frequency);
    d->m_duration = duration;
    deserializeLegacyDateTimeAsQDateTime(in, d->m_dateEnd);
    readList(in, d->m_bySeconds);
    readList(in, d->m_byMinutes);
    readList(in, d->m_byHours);
    readList(in, d->m_byDays);
    readList(in, d->m_byMonthDays);
    readList(in, d->m_byYearDays);
    readList(in, d->m_byWeekNumbers);
    readList(in, d->m_byMonths);
    readList(in, d->m_bySetPos);
    qint16 weekStart = 0;
    in >> weekStart;
    d->m_weekStart = weekStart;
    quint32 constraints = 0;
    in >> constraints;
    // The records have to be consumed even though their content is dropped, because the flags read
    // next follow them.
    readEntries(in, constraints, [&] { skipConstraint(in); });
    // Read into a local only to move past it; the member is derived again below.
    qint32 timedRepetition = 0;
    in >> d->m_allDay >> d->m_noByRules >> timedRepetition >> d->m_isReadOnly;
    // Has to be set before buildConstraints() runs, since the constraints depend on the period.
    d->m_period = enumFromStream(period, RecurrenceRule::PeriodYearly, RecurrenceRule::PeriodNone);

    // The compiled state (constraints, the no-BY-rules flag, the timed
    // repetition) follows from the fields; the cache belongs to the old value.
    d->buildConstraints();
    // Resets the same cache fields as setDirty(), but the observers are not called after a read;
    // code that needs to react to the new value has to be told by the caller.
    d->m_cached = false;
    d->m_cachedDates.clear();
    d->m_cachedDateEnd = ZoneCache::invalidTime;
    d->m_cachedLastDate = ZoneCache::invalidTime;
    return in;
}

} // namespace Velmora
