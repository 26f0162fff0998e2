#include <Velmora/recurrence.h>
#include "recurrence_p.h"
#include "recurrencerule_p.h"

#include "componenttime_p.h"
#include <Velmora/identical.h>
#include "legacydatetime_p.h"
#include "logging_p.h"
#include "streamsupport_p.h"
#include "zonedtime_p.h"

#include <QDataStream>
#include <QDebug>

#include <algorithm>
#include <utility>
#include <limits>

// A recurrence set combines the answers of its rules with four sorted date
// lists. The lists are kept sorted (date-times by instant) and free of
// duplicates by every setter, so that the queries can find the entries of one
// day or the neighbours of an instant by binary search. Explicit wall-clock
// values handed in that Qt could not place (a time inside a spring-forward
// gap) are read with the offset in force before the gap, as RFC 5545 §3.3.5
// asks, instead of being stored as invalid date-times.

using namespace Velmora;

namespace {

// getNextDateTime/getPreviousDateTime skip at most this many excepted
// candidates; a set whose EXRULE removes every occurrence would loop forever.
constexpr int maxExceptionPasses = 1000;

const QTime endOfDayTime(23, 59, 59);

// Qt keeps the fields of a zoned wall-clock time that falls into a gap but
// marks the value invalid. Such a value read from a caller is an explicit
// time and means the instant after the gap (RFC 5545 §3.3.5).
QDateTime normalized(const QDateTime &dateTime)
{
    if (dateTime.isValid() || !dateTime.date().isValid() || !dateTime.time().isValid())
        return dateTime;
    if (dateTime.timeSpec() != Qt::TimeZone && dateTime.timeSpec() != Qt::LocalTime)
        return dateTime;
    return makeDateTime(dateTime.date(), dateTime.time(), dateTime);
}

// The instant of a date-time (msecsSinceEpoch()); invalid date-times come before
// every valid one.
qint64 instantOf(const QDateTime &dt)
{
    return dt.isValid() ? msecsSinceEpoch(dt) : std::numeric_limits<qint64>::min();
}

bool earlier(const QDateTime &a, const QDateTime &b)
{
    return instantOf(a) < instantOf(b);
}

// Date-times are ordered and told apart by instant, everything else as usual.
template <typename T>
struct Order
{
    static bool less(const T &a, const T &b) { return a < b; }
    static bool equal(const T &a, const T &b) { return a == b; }
};

template <>
struct Order<QDateTime>
{
    static bool less(const QDateTime &a, const QDateTime &b) { return earlier(a, b); }
    static bool equal(const QDateTime &a, const QDateTime &b) { return sameInstant(a, b); }
};

// Most lists come from one rule and are sorted already.
template <typename T>
void sortUnique(QList<T> &list)
{
    if (!std::is_sorted(list.cbegin(), list.cend(), Order<T>::less))
        std::stable_sort(list.begin(), list.end(), Order<T>::less);
    list.erase(std::unique(list.begin(), list.end(), Order<T>::equal), list.end());
}

template <typename T>
bool containsSorted(const QList<T> &list, const T &value)
{
    const auto it = std::lower_bound(list.cbegin(), list.cend(), value, Order<T>::less);
    return it != list.cend() && Order<T>::equal(*it, value);
}

// Inserts at the sorted place; returns false when an equal value is there.
template <typename T>
bool insertSorted(QList<T> &list, const T &value)
{
    const auto it = std::lower_bound(list.begin(), list.end(), value, Order<T>::less);
    if (it != list.end() && Order<T>::equal(*it, value))
        return false;
    list.insert(it, value);
    return true;
}

// The entries of a sorted date-time list that fall on the date in the zone.
// They are contiguous because the local date only grows with the instant.
QPair<QList<QDateTime>::const_iterator, QList<QDateTime>::const_iterator> dayRange(
        const QList<QDateTime> &list, const QDate &date, const QTimeZone &zone)
{
    const auto first = std::partition_point(list.cbegin(), list.cend(), [&](const QDateTime &dt) {
        return !dt.isValid() || dateInZone(dt, zone) < date;
    });
    const auto last = std::partition_point(first, list.cend(),
            [&](const QDateTime &dt) { return dateInZone(dt, zone) == date; });
    return {first, last};
}

QList<QDateTime> cleanDateTimes(const QList<QDateTime> &dateTimes)
{
    QList<QDateTime> result;
    result.reserve(dateTimes.size());
    for (const QDateTime &dt : dateTimes) {
        const QDateTime value = normalized(dt);
        if (value.isValid())
            result.append(value);
    }
    sortUnique(result);
    return result;
}

QList<QDate> cleanDates(const QList<QDate> &dates)
{
    QList<QDate> result;
    result.reserve(dates.size());
    for (const QDate &date : dates) {
        if (date.isValid())
            result.append(date);
    }
    sortUnique(result);
    return result;
}

QList<int> sorted(QList<int> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Gives the rule the new BY list (in the caller's order) when it holds other
// values than the current one; the order alone is no change.
bool replaceByList(RecurrenceRule *rule, QList<int> (RecurrenceRule::*get)() const,
        void (RecurrenceRule::*set)(const QList<int> &), const QList<int> &values)
{
    if (!rule || sorted(values) == sorted((rule->*get)()))
        return false;
    (rule->*set)(values);
    return true;
}

// Whether 23:59:59 of the date in the zone lies before the start. Only the
// start's own day needs the zoned date-time; days before and after it
// answer from the start's date in the zone, since the local date only grows
// with the instant.
// The zone whose days a day query reads: a floating series recurs at the same
// wall-clock times in every zone, and its rules expand them on the process's
// calendar (the zone of a floating value), where its dates and times of day
// are those wall-clock ones. Every other series is read in the zone asked.
QTimeZone dayZone(const QDateTime &start, bool allDay, const QTimeZone &zone)
{
    if (!allDay && start.isValid() && start.timeSpec() == Qt::LocalTime)
        return start.timeZone();
    return zone;
}

bool endsBeforeStart(const QDate &date, const QTimeZone &zone, const QDateTime &start)
{
    if (zone.isValid() && start.isValid() && date.isValid()) {
        const QDate startDate = dateInZone(start, zone);
        if (date != startDate)
            return date < startDate;
    }
    return earlier(makeDateTime(date, endOfDayTime, zone), start);
}

// The RDATE dates as date-times at the start's time of day in the start's
// zone, for the queries to search by instant. Building a zoned date-time is
// the costly part, so they are built once per start and date list.
const QList<QDateTime> &rDateStarts(const RecurrencePrivate *d)
{
    RecurrencePrivate::RDateStarts &cache = d->m_rDateStarts;
    const QDateTime &start = d->m_startDateTime;
    const bool sameStart = instantOf(cache.start) == instantOf(start)
            && cache.start.timeSpec() == start.timeSpec()
            && cache.start.offsetFromUtc() == start.offsetFromUtc()
            && (start.timeSpec() != Qt::TimeZone || cache.start.timeZone() == start.timeZone());
    if (!sameStart || cache.dates != d->m_rDates) {
        cache.start = start;
        cache.dates = d->m_rDates;
        cache.dateTimes.clear();
        for (const QDate &date : qAsConst(d->m_rDates)) {
            const QDateTime dt = makeDateTime(date, start.time(), start);
            if (dt.isValid())
                cache.dateTimes.append(dt);
        }
    }
    return cache.dateTimes;
}

// Keep the earlier (or later) of two candidates, ignoring invalid ones.
void keepEarliest(QDateTime &best, const QDateTime &candidate)
{
    if (candidate.isValid() && (!best.isValid() || earlier(candidate, best)))
        best = candidate;
}

void keepLatest(QDateTime &best, const QDateTime &candidate)
{
    if (candidate.isValid() && (!best.isValid() || earlier(best, candidate)))
        best = candidate;
}

// Whether an EXDATE date (in the start's zone), an EXDATE date-time or an
// EXRULE removes the occurrence.
bool isExcepted(const RecurrencePrivate *d, const QDateTime &dt)
{
    if (containsSorted(d->m_exDates, inSpecOf(dt, d->m_startDateTime).date())
            || containsSorted(d->m_exDateTimes, dt)) {
        return true;
    }
    for (const RecurrenceRule *rule : qAsConst(d->m_exRules)) {
        if (rule->recursAt(dt))
            return true;
    }
    return false;
}

using RuleBound = RecurrencePrivate::RuleBound;

// The bounds of the RRULEs (see RuleBound), one per rule in order. A count
// cache answers the three look-ups by binary search.
const QVector<RuleBound> &ruleBounds(const RecurrencePrivate *d)
{
    QVector<RuleBound> &bounds = d->m_ruleBounds;
    bool current = bounds.size() == d->m_rRules.size();
    for (int i = 0; current && i < bounds.size(); ++i)
        current = bounds.at(i).rule == d->m_rRules.at(i);
    if (current)
        return bounds;
    bounds.clear();
    bounds.reserve(d->m_rRules.size());
    const QDateTime &start = d->m_startDateTime;
    const auto producesStart = [&](const RecurrenceRule *rule) {
        const QList<QDateTime> atStart = rule->timesInInterval(start, start);
        return !atStart.isEmpty() && atStart.first().isValid()
                && sameInstant(atStart.first(), start);
    };
    // Only a count that is reached needs the start counted in (a rule that
    // stops short of its count has no count-th instance to drop), and only
    // while no rule of the set produces the start itself: several RRULEs
    // (which RFC 5545 discourages) keep their counts once the start is one
    // of their instances.
    const auto reachedCount = [&](const RecurrenceRule *rule) {
        return rule->duration() > 0 && rule->endDt().isValid();
    };
    bool startProduced = !start.isValid();
    bool anyCount = false;
    for (const RecurrenceRule *rule : qAsConst(d->m_rRules))
        anyCount = anyCount || reachedCount(rule);
    for (int i = 0; anyCount && !startProduced && i < d->m_rRules.size(); ++i)
        startProduced = producesStart(d->m_rRules.at(i));
    for (const RecurrenceRule *rule : qAsConst(d->m_rRules)) {
        RuleBound bound;
        bound.rule = rule;
        if (anyCount && !startProduced && reachedCount(rule)) {
            bound.bounded = true;
            if (rule->duration() > 1)
                bound.last = rule->getPreviousDate(rule->endDt());
            bound.nothing = !bound.last.isValid();
        }
        bounds.append(bound);
    }
    return bounds;
}

// Whether an instant that the rule produces belongs to the set.
bool withinBound(const RuleBound &bound, const QDateTime &dt)
{
    return !bound.bounded || (!bound.nothing && dt.isValid() && !earlier(bound.last, dt));
}

// The rule's times of day on the date, cut at its bound.
QList<QTime> boundedTimesOn(
        const RuleBound &bound, bool allDay, const QDate &date, const QTimeZone &zone)
{
    if (!bound.bounded)
        return bound.rule->recurTimesOn(date, zone);
    if (bound.nothing)
        return {};
    const QDateTime last = allDay ? bound.last : bound.last.toTimeZone(zone);
    if (date > last.date())
        return {};
    QList<QTime> times = bound.rule->recurTimesOn(date, zone);
    if (date == last.date()) {
        times.erase(std::remove_if(times.begin(), times.end(),
                            [&](const QTime &t) { return last.time() < t; }),
                times.end());
    }
    return times;
}

bool boundedRecursOn(const RuleBound &bound, bool allDay, const QDate &date, const QTimeZone &zone)
{
    if (bound.nothing || !bound.rule->recursOn(date, zone))
        return false;
    if (!bound.bounded)
        return true;
    const QDate lastDate = allDay ? bound.last.date() : dateInZone(bound.last, zone);
    if (date != lastDate)
        return date < lastDate;
    // All-day rules list no times; their bound is a date.
    return allDay || !boundedTimesOn(bound, allDay, date, zone).isEmpty();
}

// Own copies of the rules, observed by the recurrence that will own them.
QList<RecurrenceRule *> copyRules(
        const QList<RecurrenceRule *> &rules, RecurrenceRule::RuleObserver *observer)
{
    QList<RecurrenceRule *> copies;
    copies.reserve(rules.size());
    for (const RecurrenceRule *rule : rules) {
        auto *copy = new RecurrenceRule(*rule);
        copy->addObserver(observer);
        copies.append(copy);
    }
    return copies;
}

// Appends a rule to one of the lists of the recurrence, which takes ownership.
// A rule held twice would be deleted twice, so one already held is refused.
bool adoptRule(RecurrencePrivate *d, QList<RecurrenceRule *> &list, RecurrenceRule *rule,
        RecurrenceRule::RuleObserver *observer)
{
    if (d->m_recurReadOnly || !rule || d->m_rRules.contains(rule) || d->m_exRules.contains(rule))
        return false;
    rule->setAllDay(d->m_allDay);
    if (d->m_writtenStartTime.isValid())
        RecurrenceRulePrivate::get(rule)->setWrittenStart(
                d->m_writtenStartDate, d->m_writtenStartTime);
    list.append(rule);
    rule->addObserver(observer);
    return true;
}

// Takes a rule out of the list and either deletes it or hands it back to the
// caller. A rule that is not in the list is not ours to touch.
bool releaseRule(RecurrencePrivate *d, QList<RecurrenceRule *> &list, RecurrenceRule *rule,
        RecurrenceRule::RuleObserver *observer, bool deleteRule)
{
    if (d->m_recurReadOnly || list.removeAll(rule) == 0)
        return false;
    if (deleteRule)
        delete rule;
    else
        rule->removeObserver(observer);
    return true;
}

} // namespace

void RecurrencePrivate::setWrittenStart(
        Recurrence *recurrence, const QDate &date, const QTime &time)
{
    RecurrencePrivate *d = recurrence->d.get();
    const QDateTime start = wallClock(d->m_startDateTime);
    const bool differs = !d->m_recurReadOnly && !d->m_allDay && start.isValid() && date.isValid()
            && time.isValid() && (date != start.date() || time != start.time());
    d->m_writtenStartDate = differs ? date : QDate();
    d->m_writtenStartTime = differs ? time : QTime();
    for (RecurrenceRule *rule : qAsConst(d->m_rRules))
        RecurrenceRulePrivate::get(rule)->setWrittenStart(
                d->m_writtenStartDate, d->m_writtenStartTime);
    for (RecurrenceRule *rule : qAsConst(d->m_exRules))
        RecurrenceRulePrivate::get(rule)->setWrittenStart(
                d->m_writtenStartDate, d->m_writtenStartTime);
}

QDate RecurrencePrivate::writtenStartDate(const Recurrence *recurrence)
{
    return recurrence->d->m_writtenStartDate;
}

QTime RecurrencePrivate::writtenStartTime(const Recurrence *recurrence)
{
    return recurrence->d->m_writtenStartTime;
}

Recurrence::RecurrenceObserver::~RecurrenceObserver() = default;

Recurrence::Recurrence()
    : d(new RecurrencePrivate)
{ }

Recurrence::Recurrence(const Recurrence &other)
    : RecurrenceRule::RuleObserver()
    , d(new RecurrencePrivate(*other.d))
{
    d->m_observers.clear();
    d->m_rRules = copyRules(other.d->m_rRules, this);
    d->m_exRules = copyRules(other.d->m_exRules, this);
}

Recurrence::~Recurrence()
{
    qDeleteAll(d->m_exRules);
    qDeleteAll(d->m_rRules);
}

Recurrence &Recurrence::operator=(const Recurrence &other)
{
    if (&other == this)
        return *this;

    const QList<RecurrenceObserver *> observers = d->m_observers;
    const QList<RecurrenceRule *> oldRules = d->m_rRules + d->m_exRules;
    *d = *other.d;
    d->m_observers = observers;
    d->m_rRules = copyRules(other.d->m_rRules, this);
    d->m_exRules = copyRules(other.d->m_exRules, this);
    qDeleteAll(oldRules);
    return *this;
}

bool Recurrence::operator==(const Recurrence &other) const
{
    if (!identical(d->m_startDateTime, other.d->m_startDateTime) || d->m_allDay != other.d->m_allDay
            || d->m_recurReadOnly != other.d->m_recurReadOnly || d->m_exDates != other.d->m_exDates
            || d->m_exDateTimes != other.d->m_exDateTimes || d->m_rDates != other.d->m_rDates
            || d->m_rDateTimes != other.d->m_rDateTimes
            || d->m_rDateTimePeriods != other.d->m_rDateTimePeriods) {
        return false;
    }
    const auto sameRules = [](const QList<RecurrenceRule *> &a, const QList<RecurrenceRule *> &b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i) {
            if (!(*a.at(i) == *b.at(i)))
                return false;
        }
        return true;
    };
    return sameRules(d->m_rRules, other.d->m_rRules) && sameRules(d->m_exRules, other.d->m_exRules);
}

void Recurrence::addObserver(RecurrenceObserver *observer)
{
    if (!d->m_observers.contains(observer))
        d->m_observers.append(observer);
}

void Recurrence::removeObserver(RecurrenceObserver *observer)
{
    d->m_observers.removeAll(observer);
}

void Recurrence::updated()
{
    d->m_cachedType = RecurTypeUnset;
    d->m_ruleBounds.clear();
    // An observer may unregister while being told; work on a snapshot.
    const QList<RecurrenceObserver *> observers = d->m_observers;
    for (RecurrenceObserver *observer : observers) {
        if (observer)
            observer->recurrenceUpdated(this);
    }
}

void Recurrence::recurrenceChanged(RecurrenceRule *rule)
{
    Q_UNUSED(rule)
    updated();
}

QDateTime Recurrence::startDateTime() const
{
    return d->m_startDateTime;
}

QDate Recurrence::startDate() const
{
    return d->m_startDateTime.date();
}

void Recurrence::setStartDateTime(const QDateTime &start, bool isAllDay)
{
    if (d->m_recurReadOnly)
        return;
    d->m_startDateTime = normalized(start);
    d->m_writtenStartDate = QDate();
    d->m_writtenStartTime = QTime();
    setAllDay(isAllDay);
    for (RecurrenceRule *rule : qAsConst(d->m_rRules))
        rule->setStartDt(d->m_startDateTime);
    for (RecurrenceRule *rule : qAsConst(d->m_exRules))
        rule->setStartDt(d->m_startDateTime);
    updated();
}

bool Recurrence::allDay() const
{
    return d->m_allDay;
}

void Recurrence::setAllDay(bool allDay)
{
    if (d->m_recurReadOnly || d->m_allDay == allDay)
        return;
    d->m_allDay = allDay;
    for (RecurrenceRule *rule : qAsConst(d->m_rRules))
        rule->setAllDay(allDay);
    for (RecurrenceRule *rule : qAsConst(d->m_exRules))
        rule->setAllDay(allDay);
    updated();
}

void Recurrence::setRecurReadOnly(bool readOnly)
{
    d->m_recurReadOnly = readOnly;
}

bool Recurrence::recurReadOnly() const
{
    return d->m_recurReadOnly;
}

bool Recurrence::recurs() const
{
    return !d->m_rRules.isEmpty() || !d->m_rDates.isEmpty() || !d->m_rDateTimes.isEmpty();
}

ushort Recurrence::recurrenceType() const
{
    if (d->m_cachedType == RecurTypeUnset)
        d->m_cachedType = recurrenceType(defaultRRuleConst());
    return d->m_cachedType;
}

ushort Recurrence::recurrenceType(const RecurrenceRule *rrule)
{
    if (!rrule)
        return RecurNone;
    const RecurrenceRule::PeriodType type = rrule->recurrenceType();

    if (!rrule->bySetPos().isEmpty() || !rrule->bySeconds().isEmpty()
            || !rrule->byWeekNumbers().isEmpty() || !rrule->byMinutes().isEmpty()
            || !rrule->byHours().isEmpty()) {
        return RecurOther;
    }
    if (type != RecurrenceRule::PeriodYearly
            && (!rrule->byYearDays().isEmpty() || !rrule->byMonths().isEmpty())) {
        return RecurOther;
    }

    const bool noDays = rrule->byDays().isEmpty();
    if (type == RecurrenceRule::PeriodYearly) {
        if (noDays) {
            if (rrule->byYearDays().isEmpty())
                return RecurYearlyMonth;
            if (rrule->byMonths().isEmpty() && rrule->byMonthDays().isEmpty())
                return RecurYearlyDay;
            return RecurOther;
        }
        if (rrule->byMonthDays().isEmpty() && rrule->byYearDays().isEmpty())
            return RecurYearlyPos;
        return RecurOther;
    }

    if (noDays) {
        switch (type) {
        case RecurrenceRule::PeriodNone:
            return RecurNone;
        case RecurrenceRule::PeriodMinutely:
            return RecurMinutely;
        case RecurrenceRule::PeriodHourly:
            return RecurHourly;
        case RecurrenceRule::PeriodDaily:
            return RecurDaily;
        case RecurrenceRule::PeriodWeekly:
            return RecurWeekly;
        case RecurrenceRule::PeriodMonthly:
            return RecurMonthlyDay;
        default:
            return RecurOther;
        }
    }
    switch (type) {
    case RecurrenceRule::PeriodWeekly:
        return RecurWeekly;
    case RecurrenceRule::PeriodMonthly:
        return rrule->byMonthDays().isEmpty() ? RecurMonthlyPos : RecurOther;
    default:
        return RecurOther;
    }
}

// Queries

bool Recurrence::recursOn(const QDate &date, const QTimeZone &askedZone) const
{
    const QTimeZone zone = dayZone(d->m_startDateTime, d->m_allDay, askedZone);
    if (endsBeforeStart(date, zone, d->m_startDateTime))
        return false;
    if (containsSorted(d->m_exDates, date))
        return false;
    if (d->m_allDay) {
        for (const RecurrenceRule *rule : qAsConst(d->m_exRules)) {
            if (rule->recursOn(date, zone))
                return false;
        }
    }
    if (containsSorted(d->m_rDates, date))
        return true;

    // A timed start falls on its date in the zone asked, as in recurTimesOn();
    // an all-day start keeps its calendar date in every zone.
    bool recurs = d->m_allDay || !d->m_startDateTime.isValid()
            ? d->m_startDateTime.date() == date
            : dateInZone(d->m_startDateTime, zone) == date;
    if (!recurs) {
        const auto range = dayRange(d->m_rDateTimes, date, zone);
        recurs = range.first != range.second;
    }
    if (!recurs) {
        for (const RuleBound &bound : ruleBounds(d.get())) {
            if (boundedRecursOn(bound, d->m_allDay, date, zone)) {
                recurs = true;
                break;
            }
        }
    }
    if (!recurs)
        return false;

    const auto exRange = dayRange(d->m_exDateTimes, date, zone);
    bool excepted = exRange.first != exRange.second;
    if (!excepted && !d->m_allDay) {
        for (const RecurrenceRule *rule : qAsConst(d->m_exRules)) {
            if (rule->recursOn(date, zone)) {
                excepted = true;
                break;
            }
        }
    }
    if (!excepted)
        return true;
    // Something on the day is excepted; it still recurs if a time survives.
    return !recurTimesOn(date, zone).isEmpty();
}

QList<QTime> Recurrence::recurTimesOn(const QDate &date, const QTimeZone &askedZone) const
{
    const QTimeZone zone = dayZone(d->m_startDateTime, d->m_allDay, askedZone);
    if (containsSorted(d->m_exDates, date))
        return {};
    if (d->m_allDay) {
        for (const RecurrenceRule *rule : qAsConst(d->m_exRules)) {
            if (rule->recursOn(date, zone))
                return {};
        }
    }

    QList<QTime> times;
    if (d->m_startDateTime.isValid()) {
        const QDateTime start = d->m_startDateTime.toTimeZone(zone);
        if (start.date() == date)
            times.append(start.time());
    }
    const auto range = dayRange(d->m_rDateTimes, date, zone);
    for (auto it = range.first; it != range.second; ++it)
        times.append(it->toTimeZone(zone).time());
    for (const RuleBound &bound : ruleBounds(d.get()))
        times += boundedTimesOn(bound, d->m_allDay, date, zone);
    sortUnique(times);

    QList<QTime> exTimes;
    const auto exRange = dayRange(d->m_exDateTimes, date, zone);
    for (auto it = exRange.first; it != exRange.second; ++it)
        exTimes.append(it->toTimeZone(zone).time());
    if (!d->m_allDay) {
        for (const RecurrenceRule *rule : qAsConst(d->m_exRules))
            exTimes += rule->recurTimesOn(date, zone);
    }
    sortUnique(exTimes);

    QList<QTime> result;
    std::set_difference(times.cbegin(), times.cend(), exTimes.cbegin(), exTimes.cend(),
            std::back_inserter(result));
    return result;
}

bool Recurrence::recursAt(const QDateTime &dateTime) const
{
    // An invalid date-time would equal an invalid start.
    if (!dateTime.isValid())
        return false;
    const QDateTime dt = inSpecOf(dateTime, d->m_startDateTime);
    if (containsSorted(d->m_exDateTimes, dt) || containsSorted(d->m_exDates, dt.date()))
        return false;
    for (const RecurrenceRule *rule : qAsConst(d->m_exRules)) {
        if (rule->recursAt(dt))
            return false;
    }
    if (sameInstant(dt, d->m_startDateTime) || containsSorted(d->m_rDateTimes, dt))
        return true;
    for (const RuleBound &bound : ruleBounds(d.get())) {
        if (withinBound(bound, dt) && bound.rule->recursAt(dt))
            return true;
    }
    return false;
}

QList<QDateTime> Recurrence::timesInInterval(
        const QDateTime &start, const QDateTime &end, bool *truncated) const
{
    if (truncated)
        *truncated = false;
    const qint64 first = instantOf(start);
    const qint64 last = instantOf(end);
    const auto inWindow = [&](const QDateTime &dt) {
        const qint64 instant = instantOf(dt);
        return dt.isValid() && first <= instant && instant <= last;
    };

    QList<QDateTime> times;
    // A rule's list cut short by a cap says nothing about the time after
    // its last entry, so the whole listing ends there.
    QDateTime cutAfter;
    for (const RuleBound &bound : ruleBounds(d.get())) {
        if (bound.nothing)
            continue;
        const QDateTime &to = bound.bounded && earlier(bound.last, end) ? bound.last : end;
        if (earlier(to, start))
            continue;
        bool cut = false;
        const QList<QDateTime> ruleTimes =
                RecurrenceRulePrivate::get(bound.rule)->list(start, to, &cut);
        if (cut && !ruleTimes.isEmpty()
                && (!cutAfter.isValid() || earlier(ruleTimes.last(), cutAfter)))
            cutAfter = ruleTimes.last();
        times += ruleTimes;
    }

    // RDATE date-times inside the window.
    {
        auto it =
                std::lower_bound(d->m_rDateTimes.cbegin(), d->m_rDateTimes.cend(), start, earlier);
        for (; it != d->m_rDateTimes.cend() && instantOf(*it) <= last; ++it)
            times.append(*it);
    }

    // RDATE dates at the start's time of day.
    {
        const QList<QDateTime> &rdates = rDateStarts(d.get());
        auto it = std::lower_bound(rdates.cbegin(), rdates.cend(), start, earlier);
        for (; it != rdates.cend() && instantOf(*it) <= last; ++it)
            times.append(*it);
    }

    // The start is the first instance of the set, whether or not a rule
    // produces it (RFC 5545 §3.8.5.3), as the other queries answer. No rule
    // lists anything before it, so in front it mostly keeps the list sorted.
    if (recurs() && inWindow(d->m_startDateTime)
            && (times.isEmpty() || !sameInstant(times.first(), d->m_startDateTime)))
        times.prepend(d->m_startDateTime);

    sortUnique(times);

    if (!d->m_exDates.isEmpty()) {
        const auto onExDate = [this](const QDateTime &dt) {
            return dt.isValid()
                    && containsSorted(d->m_exDates, inSpecOf(dt, d->m_startDateTime).date());
        };
        times.erase(std::remove_if(times.begin(), times.end(), onExDate), times.end());
    }

    QList<QDateTime> exceptions;
    for (const RecurrenceRule *rule : qAsConst(d->m_exRules))
        exceptions += rule->timesInInterval(start, end);
    {
        auto it = std::lower_bound(
                d->m_exDateTimes.cbegin(), d->m_exDateTimes.cend(), start, earlier);
        for (; it != d->m_exDateTimes.cend() && instantOf(*it) <= last; ++it)
            exceptions.append(*it);
    }
    // An incomplete EXRULE cache ends its list with an invalid date-time; it
    // excepts nothing (and must not swallow the RRULE's own marker).
    exceptions.erase(std::remove_if(exceptions.begin(), exceptions.end(),
                             [](const QDateTime &dt) { return !dt.isValid(); }),
            exceptions.end());
    QList<QDateTime> result;
    if (exceptions.isEmpty()) {
        result = std::move(times);
    } else {
        sortUnique(exceptions);
        result.reserve(times.size());
        for (const QDateTime &dt : qAsConst(times)) {
            if (!dt.isValid() || !containsSorted(exceptions, dt))
                result.append(dt);
        }
    }

    bool cut = false;
    if (cutAfter.isValid()) {
        const auto past = std::upper_bound(result.begin(), result.end(), cutAfter, earlier);
        cut = true;
        result.erase(past, result.end());
    }
    if (result.size() > RecurrenceRulePrivate::maxListed) {
        cut = true;
        result.erase(result.begin() + RecurrenceRulePrivate::maxListed, result.end());
    }
    if (cut) {
        qCWarning(
                lcVelmora, "Occurrence listing cut short after %d date-times", int(result.size()));
    }
    if (truncated)
        *truncated = cut;
    return result;
}

QDateTime Recurrence::getNextDateTime(const QDateTime &preDateTime) const
{
    const QDateTime &start = d->m_startDateTime;
    const QVector<RuleBound> &bounds = ruleBounds(d.get());
    QDateTime next = preDateTime;
    for (int pass = 0; pass < maxExceptionPasses; ++pass) {
        // Only candidates strictly after the instant asked for count, as
        // compared here, whatever a rule's zone data made of its answer: a
        // caller stepping forward must never be handed its own argument.
        QDateTime best;
        const auto consider = [&](const QDateTime &candidate) {
            if (earlier(next, candidate))
                keepEarliest(best, candidate);
        };
        consider(start);

        const auto rdt =
                std::upper_bound(d->m_rDateTimes.cbegin(), d->m_rDateTimes.cend(), next, earlier);
        if (rdt != d->m_rDateTimes.cend())
            consider(*rdt);

        const QList<QDateTime> &rdates = rDateStarts(d.get());
        const auto rd = std::upper_bound(rdates.cbegin(), rdates.cend(), next, earlier);
        if (rd != rdates.cend())
            consider(*rd);

        for (const RuleBound &bound : bounds) {
            if (!bound.bounded) {
                consider(bound.rule->getNextDate(next));
            } else if (!bound.nothing) {
                const QDateTime candidate = bound.rule->getNextDate(next);
                if (withinBound(bound, candidate))
                    consider(candidate);
            }
        }

        if (!best.isValid())
            return {};
        next = best;

        if (!isExcepted(d.get(), next))
            return next;
    }
    return {};
}

QDateTime Recurrence::getPreviousDateTime(const QDateTime &afterDateTime) const
{
    const QDateTime &start = d->m_startDateTime;
    const QVector<RuleBound> &bounds = ruleBounds(d.get());
    QDateTime previous = afterDateTime;
    for (int pass = 0; pass < maxExceptionPasses; ++pass) {
        // Strictly before, as getNextDateTime is strictly after.
        QDateTime best;
        const auto consider = [&](const QDateTime &candidate) {
            if (candidate.isValid() && earlier(candidate, previous))
                keepLatest(best, candidate);
        };
        consider(start);

        const auto rdt = std::lower_bound(
                d->m_rDateTimes.cbegin(), d->m_rDateTimes.cend(), previous, earlier);
        if (rdt != d->m_rDateTimes.cbegin())
            consider(*(rdt - 1));

        const QList<QDateTime> &rdates = rDateStarts(d.get());
        const auto rd = std::lower_bound(rdates.cbegin(), rdates.cend(), previous, earlier);
        if (rd != rdates.cbegin())
            consider(*(rd - 1));

        for (const RuleBound &bound : bounds) {
            if (!bound.bounded)
                consider(bound.rule->getPreviousDate(previous));
            else if (!bound.nothing)
                consider(earlier(bound.last, previous) ? bound.last
                                                       : bound.rule->getPreviousDate(previous));
        }

        if (!best.isValid())
            return {};
        previous = best;

        if (!isExcepted(d.get(), previous))
            return previous;
    }
    return {};
}

// Shortcuts on the default rule

int Recurrence::frequency() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? int(rule->frequency()) : 0;
}

void Recurrence::setFrequency(int freq)
{
    if (d->m_recurReadOnly || freq <= 0)
        return;
    if (RecurrenceRule *rule = defaultRRule(true))
        rule->setFrequency(freq);
    updated();
}

int Recurrence::duration() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->duration() : 0;
}

void Recurrence::setDuration(int duration)
{
    if (d->m_recurReadOnly)
        return;
    RecurrenceRule *rule = defaultRRule(true);
    if (rule && rule->duration() != duration) {
        rule->setDuration(duration);
        updated();
    }
}

int Recurrence::durationTo(const QDateTime &dateTime) const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->durationTo(dateTime) : 0;
}

int Recurrence::durationTo(const QDate &date) const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->durationTo(makeDateTime(date, endOfDayTime, d->m_startDateTime)) : 0;
}

QDateTime Recurrence::endDateTime() const
{
    QDateTime end = d->m_startDateTime;
    if (!d->m_rDates.isEmpty())
        keepLatest(end, makeDateTime(d->m_rDates.last(), QTime(0, 0), d->m_startDateTime));
    if (!d->m_rDateTimes.isEmpty())
        keepLatest(end, d->m_rDateTimes.last());
    for (const RuleBound &bound : ruleBounds(d.get())) {
        if (bound.bounded) {
            keepLatest(end, bound.last);
            continue;
        }
        const QDateTime ruleEnd = bound.rule->endDt();
        if (!ruleEnd.isValid())
            return {};
        keepLatest(end, ruleEnd);
    }
    return end;
}

QDate Recurrence::endDate() const
{
    const QDateTime end = endDateTime();
    return end.isValid() ? end.date() : QDate();
}

void Recurrence::setEndDate(const QDate &endDate)
{
    const QTime time = d->m_allDay ? endOfDayTime : d->m_startDateTime.time();
    setEndDateTime(makeDateTime(endDate, time, d->m_startDateTime));
}

void Recurrence::setEndDateTime(const QDateTime &endDateTime)
{
    if (d->m_recurReadOnly)
        return;
    RecurrenceRule *rule = defaultRRule(true);
    if (!rule)
        return;
    const QDateTime end = normalized(endDateTime);
    if (rule->duration() > 0 && !end.isValid())
        return;
    if (identical(end, rule->endDt()))
        return;
    rule->setEndDt(end);
    updated();
}

void Recurrence::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    // Shifting into or out of an invalid zone would turn every value invalid.
    if (d->m_recurReadOnly || !oldZone.isValid() || !newZone.isValid())
        return;

    const auto shift = [&](const QDateTime &dt) {
        if (!dt.isValid())
            return dt;
        const QDateTime old = dt.toTimeZone(oldZone);
        return makeDateTime(old.date(), old.time(), newZone);
    };

    d->m_startDateTime = shift(d->m_startDateTime);
    d->m_writtenStartDate = QDate();
    d->m_writtenStartTime = QTime();

    QHash<QDateTime, Period> periods;
    for (QDateTime &dt : d->m_rDateTimes) {
        const auto it = d->m_rDateTimePeriods.constFind(dt);
        const QDateTime shifted = shift(dt);
        if (it != d->m_rDateTimePeriods.constEnd()) {
            Period period = it.value();
            period.shiftTimes(oldZone, newZone);
            periods.insert(shifted, period);
        }
        dt = shifted;
    }
    d->m_rDateTimePeriods = periods;
    // Two wall-clock times may meet after a gap of the new zone.
    sortUnique(d->m_rDateTimes);

    for (QDateTime &dt : d->m_exDateTimes)
        dt = shift(dt);
    sortUnique(d->m_exDateTimes);

    for (RecurrenceRule *rule : qAsConst(d->m_rRules))
        rule->shiftTimes(oldZone, newZone);
    for (RecurrenceRule *rule : qAsConst(d->m_exRules))
        rule->shiftTimes(oldZone, newZone);
}

// Convenience setters

RecurrenceRule *Recurrence::setNewRecurrenceType(RecurrenceRule::PeriodType type, int freq)
{
    if (d->m_recurReadOnly || freq <= 0)
        return nullptr;
    if (const RecurrenceRule *rule = defaultRRuleConst()) {
        if (rule->recurrenceType() == type && int(rule->frequency()) == freq)
            return nullptr;
    }
    qDeleteAll(d->m_rRules);
    d->m_rRules.clear();
    updated();

    RecurrenceRule *rule = defaultRRule(true);
    if (!rule)
        return nullptr;
    rule->setRecurrenceType(type);
    rule->setFrequency(freq);
    rule->setDuration(-1);
    return rule;
}

void Recurrence::setMinutely(int freq)
{
    if (setNewRecurrenceType(RecurrenceRule::PeriodMinutely, freq))
        updated();
}

void Recurrence::setHourly(int freq)
{
    if (setNewRecurrenceType(RecurrenceRule::PeriodHourly, freq))
        updated();
}

void Recurrence::setDaily(int freq)
{
    if (setNewRecurrenceType(RecurrenceRule::PeriodDaily, freq))
        updated();
}

void Recurrence::setWeekly(int freq, int weekStart)
{
    RecurrenceRule *rule = setNewRecurrenceType(RecurrenceRule::PeriodWeekly, freq);
    if (!rule)
        return;
    rule->setWeekStart(short(weekStart));
    updated();
}

void Recurrence::setWeekly(int freq, const QBitArray &days, int weekStart)
{
    setWeekly(freq, weekStart);
    addWeeklyDays(days);
}

void Recurrence::addWeeklyDays(const QBitArray &days)
{
    addMonthlyPos(0, days);
}

void Recurrence::setMonthly(int freq)
{
    if (setNewRecurrenceType(RecurrenceRule::PeriodMonthly, freq))
        updated();
}

void Recurrence::setYearly(int freq)
{
    if (setNewRecurrenceType(RecurrenceRule::PeriodYearly, freq))
        updated();
}

void Recurrence::addMonthlyPos(short pos, const QBitArray &days)
{
    if (d->m_recurReadOnly || pos > 53 || pos < -53)
        return;
    RecurrenceRule *rule = defaultRRule(false);
    if (!rule)
        return;
    QList<RecurrenceRule::WDayPos> positions = rule->byDays();
    bool changed = false;
    for (int i = 0; i < 7 && i < days.size(); ++i) {
        if (!days.testBit(i))
            continue;
        const RecurrenceRule::WDayPos position(pos, short(i + 1));
        if (!positions.contains(position)) {
            positions.append(position);
            changed = true;
        }
    }
    if (changed) {
        rule->setByDays(positions);
        updated();
    }
}

void Recurrence::addMonthlyPos(short pos, ushort day)
{
    if (d->m_recurReadOnly || pos > 53 || pos < -53)
        return;
    RecurrenceRule *rule = defaultRRule(false);
    if (!rule)
        return;
    QList<RecurrenceRule::WDayPos> positions = rule->byDays();
    const RecurrenceRule::WDayPos position(pos, short(day));
    if (!positions.contains(position)) {
        positions.append(position);
        setMonthlyPos(positions);
    }
}

void Recurrence::setMonthlyPos(const QList<RecurrenceRule::WDayPos> &monthlyDays)
{
    if (d->m_recurReadOnly)
        return;
    RecurrenceRule *rule = defaultRRule(true);
    if (!rule)
        return;
    if (monthlyDays != rule->byDays()) {
        rule->setByDays(monthlyDays);
        updated();
    }
}

void Recurrence::addMonthlyDate(short day)
{
    if (d->m_recurReadOnly || day > 31 || day < -31)
        return;
    if (const RecurrenceRule *rule = defaultRRule(true)) {
        if (!rule->byMonthDays().contains(day))
            setMonthlyDate(rule->byMonthDays() << day);
    }
}

void Recurrence::setMonthlyDate(const QList<int> &monthlyDays)
{
    if (d->m_recurReadOnly)
        return;
    if (replaceByList(defaultRRule(true), &RecurrenceRule::byMonthDays,
                &RecurrenceRule::setByMonthDays, monthlyDays)) {
        updated();
    }
}

// Year days are not guarded by the read-only flag.
void Recurrence::addYearlyDay(int day)
{
    if (const RecurrenceRule *rule = defaultRRule(false)) {
        if (!rule->byYearDays().contains(day))
            setYearlyDay(rule->byYearDays() << day);
    }
}

void Recurrence::setYearlyDay(const QList<int> &days)
{
    if (replaceByList(defaultRRule(false), &RecurrenceRule::byYearDays,
                &RecurrenceRule::setByYearDays, days)) {
        updated();
    }
}

void Recurrence::addYearlyDate(int date)
{
    addMonthlyDate(short(date));
}

void Recurrence::setYearlyDate(const QList<int> &dates)
{
    setMonthlyDate(dates);
}

void Recurrence::addYearlyMonth(short month)
{
    if (d->m_recurReadOnly || month < 1 || month > 12)
        return;
    if (const RecurrenceRule *rule = defaultRRule(false)) {
        if (!rule->byMonths().contains(month))
            setYearlyMonth(rule->byMonths() << month);
    }
}

void Recurrence::setYearlyMonth(const QList<int> &months)
{
    if (d->m_recurReadOnly)
        return;
    if (replaceByList(defaultRRule(false), &RecurrenceRule::byMonths, &RecurrenceRule::setByMonths,
                months)) {
        updated();
    }
}

void Recurrence::addYearlyPos(short pos, const QBitArray &days)
{
    addMonthlyPos(pos, days);
}

void Recurrence::setYearlyPos(const QList<RecurrenceRule::WDayPos> &days)
{
    setMonthlyPos(days);
}

QBitArray Recurrence::days() const
{
    QBitArray days(7);
    if (const RecurrenceRule *rule = defaultRRuleConst()) {
        const QList<RecurrenceRule::WDayPos> positions = rule->byDays();
        for (const RecurrenceRule::WDayPos &position : positions) {
            // Days outside 1–7 can come from a rule's own setter.
            if (position.pos() == 0 && position.day() >= 1 && position.day() <= 7)
                days.setBit(position.day() - 1);
        }
    }
    return days;
}

QList<int> Recurrence::monthDays() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->byMonthDays() : QList<int>();
}

QList<RecurrenceRule::WDayPos> Recurrence::monthPositions() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->byDays() : QList<RecurrenceRule::WDayPos>();
}

QList<int> Recurrence::yearDays() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->byYearDays() : QList<int>();
}

QList<int> Recurrence::yearDates() const
{
    return monthDays();
}

QList<int> Recurrence::yearMonths() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->byMonths() : QList<int>();
}

QList<RecurrenceRule::WDayPos> Recurrence::yearPositions() const
{
    return monthPositions();
}

short Recurrence::weekStart() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->weekStart() : short(1);
}

// Rules

RecurrenceRule *Recurrence::defaultRRule(bool create)
{
    if (d->m_rRules.isEmpty()) {
        if (!create || d->m_recurReadOnly)
            return nullptr;
        auto *rule = new RecurrenceRule();
        rule->setStartDt(d->m_startDateTime);
        addRRule(rule);
        return rule;
    }
    return d->m_rRules.first();
}

RecurrenceRule *Recurrence::defaultRRuleConst() const
{
    return d->m_rRules.isEmpty() ? nullptr : d->m_rRules.first();
}

QList<RecurrenceRule *> Recurrence::rRules() const
{
    return d->m_rRules;
}

QList<RecurrenceRule *> Recurrence::exRules() const
{
    return d->m_exRules;
}

void Recurrence::addRRule(RecurrenceRule *rrule)
{
    if (adoptRule(d.get(), d->m_rRules, rrule, this))
        updated();
}

void Recurrence::removeRRule(RecurrenceRule *rrule)
{
    if (releaseRule(d.get(), d->m_rRules, rrule, this, false))
        updated();
}

void Recurrence::deleteRRule(RecurrenceRule *rrule)
{
    if (releaseRule(d.get(), d->m_rRules, rrule, this, true))
        updated();
}

void Recurrence::addExRule(RecurrenceRule *exrule)
{
    if (adoptRule(d.get(), d->m_exRules, exrule, this))
        updated();
}

void Recurrence::removeExRule(RecurrenceRule *exrule)
{
    if (releaseRule(d.get(), d->m_exRules, exrule, this, false))
        updated();
}

void Recurrence::deleteExRule(RecurrenceRule *exrule)
{
    if (releaseRule(d.get(), d->m_exRules, exrule, this, true))
        updated();
}

// Dates

QList<QDateTime> Recurrence::rDateTimes() const
{
    return d->m_rDateTimes;
}

void Recurrence::setRDateTimes(const QList<QDateTime> &rdates)
{
    if (d->m_recurReadOnly)
        return;
    d->m_rDateTimes = cleanDateTimes(rdates);
    d->m_rDateTimePeriods.clear();
    updated();
}

void Recurrence::addRDateTime(const QDateTime &rdate)
{
    const QDateTime value = normalized(rdate);
    if (d->m_recurReadOnly || !value.isValid())
        return;
    insertSorted(d->m_rDateTimes, value);
    updated();
}

void Recurrence::addRDateTimePeriod(const Period &period)
{
    const QDateTime start = normalized(period.start());
    if (d->m_recurReadOnly || !start.isValid())
        return;
    insertSorted(d->m_rDateTimes, start);
    // A period whose start (or end) Qt could not place keeps its times the
    // way the RDATE itself does; one given by a duration has lost its end
    // with its start and stays as it came.
    if (period.start() != start && !period.hasDuration())
        d->m_rDateTimePeriods.insert(start, Period(start, normalized(period.end())));
    else
        d->m_rDateTimePeriods.insert(start, period);
    updated();
}

Period Recurrence::rDateTimePeriod(const QDateTime &rdate) const
{
    return d->m_rDateTimePeriods.value(rdate);
}

QList<QDate> Recurrence::rDates() const
{
    return d->m_rDates;
}

void Recurrence::setRDates(const QList<QDate> &rdates)
{
    if (d->m_recurReadOnly)
        return;
    d->m_rDates = cleanDates(rdates);
    updated();
}

void Recurrence::addRDate(const QDate &rdate)
{
    if (d->m_recurReadOnly || !rdate.isValid())
        return;
    insertSorted(d->m_rDates, rdate);
    updated();
}

QList<QDateTime> Recurrence::exDateTimes() const
{
    return d->m_exDateTimes;
}

void Recurrence::setExDateTimes(const QList<QDateTime> &exdates)
{
    if (d->m_recurReadOnly)
        return;
    d->m_exDateTimes = cleanDateTimes(exdates);
}

void Recurrence::addExDateTime(const QDateTime &exdate)
{
    const QDateTime value = normalized(exdate);
    if (d->m_recurReadOnly || !value.isValid())
        return;
    insertSorted(d->m_exDateTimes, value);
    updated();
}

QList<QDate> Recurrence::exDates() const
{
    return d->m_exDates;
}

void Recurrence::setExDates(const QList<QDate> &exdates)
{
    if (d->m_recurReadOnly)
        return;
    const QList<QDate> dates = cleanDates(exdates);
    if (dates != d->m_exDates) {
        d->m_exDates = dates;
        updated();
    }
}

void Recurrence::addExDate(const QDate &exdate)
{
    if (d->m_recurReadOnly || !exdate.isValid())
        return;
    insertSorted(d->m_exDates, exdate);
    updated();
}

void Recurrence::unsetRecurs()
{
    if (d->m_recurReadOnly)
        return;
    qDeleteAll(d->m_rRules);
    d->m_rRules.clear();
    updated();
}

void Recurrence::clear()
{
    if (d->m_recurReadOnly)
        return;
    qDeleteAll(d->m_rRules);
    d->m_rRules.clear();
    qDeleteAll(d->m_exRules);
    d->m_exRules.clear();
    d->m_rDates.clear();
    d->m_rDateTimes.clear();
    d->m_rDateTimePeriods.clear();
    d->m_exDates.clear();
    d->m_exDateTimes.clear();
    d->m_cachedType = RecurTypeUnset;
    updated();
}

void Recurrence::dump() const
{
    if (!lcVelmora().isDebugEnabled())
        return;

    qCDebug(lcVelmora) << "  -)" << d->m_rRules.count() << "RRULEs:";
    for (const RecurrenceRule *rule : qAsConst(d->m_rRules)) {
        qCDebug(lcVelmora) << "    -) RecurrenceRule: ";
        rule->dump();
    }
    qCDebug(lcVelmora) << "  -)" << d->m_exRules.count() << "EXRULEs:";
    for (const RecurrenceRule *rule : qAsConst(d->m_exRules)) {
        qCDebug(lcVelmora) << "    -) ExceptionRule :";
        rule->dump();
    }

    qCDebug(lcVelmora) << "  -)" << d->m_rDates.count() << "Recurrence Dates:";
    for (const QDate &date : qAsConst(d->m_rDates))
        qCDebug(lcVelmora) << "    " << date;
    qCDebug(lcVelmora) << "  -)" << d->m_rDateTimes.count() << "Recurrence Date/Times:";
    for (const QDateTime &dt : qAsConst(d->m_rDateTimes))
        qCDebug(lcVelmora) << "    " << dt;
    qCDebug(lcVelmora) << "  -)" << d->m_exDates.count() << "Exceptions Dates:";
    for (const QDate &date : qAsConst(d->m_exDates))
        qCDebug(lcVelmora) << "    " << date;
    qCDebug(lcVelmora) << "  -)" << d->m_exDateTimes.count() << "Exception Date/Times:";
    for (const QDateTime &dt : qAsConst(d->m_exDateTimes))
        qCDebug(lcVelmora) << "    " << dt;
}

QDataStream &Velmora::operator<<(QDataStream &out, const Recurrence *recurrence)
{
    if (!recurrence)
        return out;
    const RecurrencePrivate *d = recurrence->d.get();
    serializeLegacyDateTimeList(out, d->m_rDateTimes);
    // The hash's own order changes from run to run; by instant, the same
    // recurrence always gives the same bytes.
    QList<QDateTime> periodStarts = d->m_rDateTimePeriods.keys();
    std::sort(periodStarts.begin(), periodStarts.end(), earlier);
    out << qint32(periodStarts.size());
    for (const QDateTime &start : qAsConst(periodStarts))
        out << start << d->m_rDateTimePeriods.value(start);
    serializeLegacyDateTimeList(out, d->m_exDateTimes);
    writeList(out, d->m_rDates);
    serializeQDateTimeAsLegacyDateTime(out, d->m_startDateTime);
    out << qint16(d->m_cachedType) << d->m_allDay << d->m_recurReadOnly;
    writeList(out, d->m_exDates);
    out << qint32(d->m_exRules.size()) << qint32(d->m_rRules.size());
    for (const RecurrenceRule *rule : d->m_exRules)
        out << rule;
    for (const RecurrenceRule *rule : d->m_rRules)
        out << rule;
    return out;
}

namespace {

// Reads @p count rules into @p list, each new, owned and observed by
// @p recurrence. A rule cut short by a stream error is not kept.
void readRules(QDataStream &in, qint32 count, QList<RecurrenceRule *> &list, Recurrence *recurrence)
{
    readEntries(in, count, [&] {
        auto *rule = new RecurrenceRule;
        in >> rule;
        if (!streamOk(in)) {
            delete rule;
            return;
        }
        rule->addObserver(recurrence);
        list.append(rule);
    });
}

} // namespace

QDataStream &Velmora::operator>>(QDataStream &in, Recurrence *recurrence)
{
    if (!recurrence)
        return in;
    RecurrencePrivate *d = recurrence->d.get();

    QList<QDateTime> rDateTimes;
    deserializeLegacyDateTimeList(in, rDateTimes);
    qint32 periodCount = 0;
    in >> periodCount;
    QHash<QDateTime, Period> periods;
    readEntries(in, periodCount, [&] {
        QDateTime start;
        Period period;
        readQtDateTime(in, start);
        in >> period;
        // Qt reads a zone id it does not know into a zoned date-time without
        // a zone, which Qt's own writer then crashes on; such a key names no
        // instant and is dropped.
        const bool hasZone = start.timeSpec() != Qt::TimeZone || start.timeZone().isValid();
        if (streamOk(in) && start.isValid() && hasZone)
            periods.insert(start, period);
    });
    // Every setter keeps the date lists sorted and free of duplicates, and the
    // queries rely on it; a stream is held to the same. The writer lists each
    // period's start among the RDATE date-times already, so it is added only
    // where it is missing.
    d->m_rDateTimes = cleanDateTimes(rDateTimes);
    for (auto it = periods.cbegin(); it != periods.cend(); ++it)
        insertSorted(d->m_rDateTimes, it.key());
    d->m_rDateTimePeriods = periods;

    QList<QDateTime> exDateTimes;
    deserializeLegacyDateTimeList(in, exDateTimes);
    d->m_exDateTimes = cleanDateTimes(exDateTimes);
    QList<QDate> rDates;
    readList(in, rDates);
    d->m_rDates = cleanDates(rDates);
    deserializeLegacyDateTimeAsQDateTime(in, d->m_startDateTime);
    d->m_writtenStartDate = QDate();
    d->m_writtenStartTime = QTime();
    qint16 cachedType = 0;
    in >> cachedType >> d->m_allDay >> d->m_recurReadOnly;
    d->m_cachedType = ushort(cachedType);
    QList<QDate> exDates;
    readList(in, exDates);
    d->m_exDates = cleanDates(exDates);

    qint32 exRuleCount = 0;
    qint32 rRuleCount = 0;
    in >> exRuleCount >> rRuleCount;
    qDeleteAll(std::exchange(d->m_exRules, {}));
    qDeleteAll(std::exchange(d->m_rRules, {}));
    d->m_ruleBounds.clear();
    readRules(in, exRuleCount, d->m_exRules, recurrence);
    readRules(in, rRuleCount, d->m_rRules, recurrence);
    return in;
}
