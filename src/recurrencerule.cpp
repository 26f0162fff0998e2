#include "recurrencerule.h"
#include "recurrencerule_p.h"
#include "logging_p.h"
#include "zonedtime_p.h"

namespace Velmora {

RecurrenceRule::RuleObserver::~RuleObserver() = default;

RecurrenceRulePrivate::RecurrenceRulePrivate(RecurrenceRule *q)
    : m_owner(q)
{ }

void RecurrenceRulePrivate::copyValue(const RecurrenceRulePrivate &other)
{
    m_rrule = other.m_rrule;
    m_period = other.m_period;
    m_dateStart = other.m_dateStart;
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

void RecurrenceRulePrivate::buildConstraints() { }

void RecurrenceRulePrivate::setTimedRepetitionEnabled(bool enabled)
{
    m_timedRepetitionEnabled = enabled;
}

RecurrenceRule::RecurrenceRule()
    : d(new RecurrenceRulePrivate(this))
{
    d->setDirty();
}

RecurrenceRule::RecurrenceRule(const RecurrenceRule &other)
    : d(new RecurrenceRulePrivate(this))
{
    d->copyValue(*other.d);
    d->m_isReadOnly = other.d->m_isReadOnly;
    d->setDirty();
}

RecurrenceRule::~RecurrenceRule()
{
    delete d;
}

RecurrenceRule &RecurrenceRule::operator=(const RecurrenceRule &other)
{
    if (&other == this)
        return *this;
    d->copyValue(*other.d);
    d->setDirty();
    return *this;
}

static bool identicalDateTime(const QDateTime &a, const QDateTime &b)
{
    return a == b && a.timeSpec() == b.timeSpec() && a.timeZone() == b.timeZone();
}

bool RecurrenceRule::operator==(const RecurrenceRule &r) const
{
    return d->m_period == r.d->m_period && identicalDateTime(d->m_dateStart, r.d->m_dateStart)
            && d->m_duration == r.d->m_duration && identicalDateTime(d->m_dateEnd, r.d->m_dateEnd)
            && d->m_frequency == r.d->m_frequency && d->m_isReadOnly == r.d->m_isReadOnly
            && d->m_allDay == r.d->m_allDay && d->m_bySeconds == r.d->m_bySeconds
            && d->m_byMinutes == r.d->m_byMinutes && d->m_byHours == r.d->m_byHours
            && d->m_byDays == r.d->m_byDays && d->m_byMonthDays == r.d->m_byMonthDays
            && d->m_byYearDays == r.d->m_byYearDays && d->m_byWeekNumbers == r.d->m_byWeekNumbers
            && d->m_byMonths == r.d->m_byMonths && d->m_bySetPos == r.d->m_bySetPos
            && d->m_weekStart == r.d->m_weekStart && d->m_noByRules == r.d->m_noByRules;
}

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
    if (d->m_isReadOnly)
        return;
    d->m_period = period;
    d->setDirty();
}

RecurrenceRule::PeriodType RecurrenceRule::recurrenceType() const
{
    return d->m_period;
}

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
    if (d->m_isReadOnly || frequency <= 0)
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
    if (d->m_isReadOnly)
        return;
    d->m_dateStart = start;
    d->setDirty();
}

bool RecurrenceRule::allDay() const
{
    return d->m_allDay;
}

void RecurrenceRule::setAllDay(bool allDay)
{
    if (d->m_isReadOnly)
        return;
    d->m_allDay = allDay;
    d->setDirty();
}

QDateTime RecurrenceRule::endDt(bool *result) const
{
    if (result)
        *result = false;
    return QDateTime();
}

void RecurrenceRule::setEndDt(const QDateTime &endDateTime)
{
    if (d->m_isReadOnly)
        return;
    d->m_dateEnd = endDateTime;
    if (endDateTime.isValid())
        d->m_duration = 0;
    d->setDirty();
}

int RecurrenceRule::duration() const
{
    return d->m_duration;
}

void RecurrenceRule::setDuration(int duration)
{
    if (d->m_isReadOnly)
        return;
    d->m_duration = duration;
    d->setDirty();
}

int RecurrenceRule::durationTo(const QDateTime &) const
{
    return 0;
}

int RecurrenceRule::durationTo(const QDate &) const
{
    return 0;
}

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

void RecurrenceRule::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    Q_UNUSED(oldZone)
    Q_UNUSED(newZone)
    d->setDirty();
}

bool RecurrenceRule::recursOn(const QDate &, const QTimeZone &) const
{
    return false;
}

bool RecurrenceRule::recursAt(const QDateTime &) const
{
    return false;
}

bool RecurrenceRule::dateMatchesRules(const QDateTime &) const
{
    return false;
}

QList<QTime> RecurrenceRule::recurTimesOn(const QDate &, const QTimeZone &) const
{
    return {};
}

QList<QDateTime> RecurrenceRule::timesInInterval(const QDateTime &, const QDateTime &) const
{
    return {};
}

QDateTime RecurrenceRule::getNextDate(const QDateTime &) const
{
    return QDateTime();
}

QDateTime RecurrenceRule::getPreviousDate(const QDateTime &) const
{
    return QDateTime();
}

void RecurrenceRule::setBySeconds(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_bySeconds = values;
    d->setDirty();
}

void RecurrenceRule::setByMinutes(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byMinutes = values;
    d->setDirty();
}

void RecurrenceRule::setByHours(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byHours = values;
    d->setDirty();
}

void RecurrenceRule::setByDays(const QList<WDayPos> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byDays = values;
    d->setDirty();
}

void RecurrenceRule::setByMonthDays(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byMonthDays = values;
    d->setDirty();
}

void RecurrenceRule::setByYearDays(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byYearDays = values;
    d->setDirty();
}

void RecurrenceRule::setByWeekNumbers(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byWeekNumbers = values;
    d->setDirty();
}

void RecurrenceRule::setByMonths(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_byMonths = values;
    d->setDirty();
}

void RecurrenceRule::setBySetPos(const QList<int> &values)
{
    if (d->m_isReadOnly)
        return;
    d->m_bySetPos = values;
    d->setDirty();
}

void RecurrenceRule::setWeekStart(short weekStart)
{
    if (d->m_isReadOnly)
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

} // namespace Velmora
