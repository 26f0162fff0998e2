#include "icalformatimpl_p.h"

#include "compat_p.h"
#include "componenttime_p.h"
#include "icalmappings_p.h"
#include "logging_p.h"
#include "zonedtime_p.h"

#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace Velmora {

namespace {

constexpr int secondsPerMinute = 60;
constexpr int secondsPerHour = 3600;

// Whether a value can stand in one of libical's BY arrays: they hold shorts,
// and one short value is the end marker.
bool fitsByArray(qint64 value)
{
    return value >= std::numeric_limits<short>::min() && value <= std::numeric_limits<short>::max()
            && value != ICAL_RECURRENCE_ARRAY_MAX;
}

// libical's BY arrays have a fixed size and end at the first
// ICAL_RECURRENCE_ARRAY_MAX; its string writer reads at most size - 1 values,
// so the last slot always keeps the marker. Values beyond that are dropped
// rather than written past the array.
template <std::size_t N>
void writeByArray(short (&array)[N], const QList<int> &values)
{
    std::size_t n = 0;
    for (const int value : values) {
        if (n + 1 >= N)
            break;
        if (fitsByArray(value))
            array[n++] = static_cast<short>(value);
    }
    array[n] = ICAL_RECURRENCE_ARRAY_MAX;
}

template <std::size_t N>
QList<int> readByArray(const short (&array)[N])
{
    QList<int> values;
    for (std::size_t i = 0; i < N && array[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        values.append(array[i]);
    return values;
}

// BYDAY codes as libical 3 encodes them: the weekday (Sunday = 1) plus eight
// times the position, negated for positions counted from the end.
template <std::size_t N>
void writeByDayArray(short (&array)[N], const QList<RecurrenceRule::WDayPos> &days)
{
    std::size_t n = 0;
    for (const RecurrenceRule::WDayPos &day : days) {
        if (n + 1 >= N)
            break;
        if (day.day() < 1 || day.day() > 7)
            continue;
        const qint64 weekday = day.day() % 7 + 1;
        const qint64 pos = day.pos();
        const qint64 code = pos >= 0 ? weekday + 8 * pos : -(weekday + 8 * -pos);
        if (fitsByArray(code))
            array[n++] = static_cast<short>(code);
    }
    array[n] = ICAL_RECURRENCE_ARRAY_MAX;
}

template <std::size_t N>
QList<RecurrenceRule::WDayPos> readByDayArray(const short (&array)[N])
{
    QList<RecurrenceRule::WDayPos> days;
    for (std::size_t i = 0; i < N && array[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int weekday = icalrecurrencetype_day_day_of_week(array[i]);
        if (weekday < ICAL_SUNDAY_WEEKDAY || weekday > ICAL_SATURDAY_WEEKDAY)
            continue;
        // RFC 5545 §3.3.10 allows positions up to 53. libical reads a larger
        // one into a code it cannot parse again when it writes it ("127FR").
        const int position = icalrecurrencetype_day_position(array[i]);
        if (position < -53 || position > 53)
            continue;
        days.append(RecurrenceRule::WDayPos(position, static_cast<short>((weekday + 5) % 7 + 1)));
    }
    return days;
}

// Symmetric, so that the magnitude of every duration read is an int too and
// the writer's split of it (weeks, days, seconds) writes the same value again.
int clampToInt(qint64 value)
{
    constexpr qint64 limit = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp<qint64>(value, -limit, limit));
}

// A date-time in local time, for makeDateTime() to take the frame from.
const QDateTime &localSource()
{
    static const QDateTime source(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
    return source;
}

// A floating value of UNTIL: the wall-clock time in the system zone, as an
// instant in UTC.
QDateTime floatingToUtc(const QDate &date, const QTime &time)
{
    return makeDateTime(date, time, localSource()).toUTC();
}

} // namespace

const char *ICalFormatImpl::relationText(Incidence::RelType type)
{
    for (const RelationName &name : relationNames) {
        if (name.type == type)
            return name.text;
    }
    return nullptr;
}

bool ICalFormatImpl::relationType(const QByteArray &text, Incidence::RelType *type)
{
    for (const RelationName &name : relationNames) {
        if (qstricmp(text.constData(), name.text) == 0) {
            *type = name.type;
            return true;
        }
    }
    return false;
}

icalproperty *ICalFormatImpl::writeRelatedTo(const QString &uid, Incidence::RelType type)
{
    const char *text = relationText(type);
    if (uid.isEmpty() || !text)
        return nullptr;
    icalproperty *property = icalproperty_new_relatedto(uid.toUtf8().constData());
    if (!property || type == Incidence::RelTypeParent)
        return property;
    // libical 3.0 knows PARENT, CHILD and SIBLING only; the others are
    // written as extension values, which it writes as given.
    icalparameter *parameter = nullptr;
    if (type == Incidence::RelTypeChild) {
        parameter = icalparameter_new_reltype(ICAL_RELTYPE_CHILD);
    } else if (type == Incidence::RelTypeSibling) {
        parameter = icalparameter_new_reltype(ICAL_RELTYPE_SIBLING);
    } else if ((parameter = icalparameter_new_reltype(ICAL_RELTYPE_X))) {
        icalparameter_set_xvalue(parameter, text);
    }
    if (parameter)
        icalproperty_add_parameter(property, parameter);
    return property;
}

ICalFormatImpl::ICalFormatImpl(ICalFormat *parent)
    : m_parent(parent)
    , m_compat(new Compat)
{ }

ICalFormatImpl::~ICalFormatImpl() = default;

QString ICalFormatImpl::loadedProductId() const
{
    return m_loadedProductId;
}

QString ICalFormatImpl::collectLibicalErrors(icalcomponent *component)
{
    QString errors;
    if (!component)
        return errors;
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
            p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        errors += QString::fromUtf8(icalproperty_get_xlicerror(p));
        errors += QLatin1Char('\n');
    }
    return errors;
}

icalrecurrencetype ICalFormatImpl::writeRecurrenceRule(RecurrenceRule *rule)
{
    icalrecurrencetype r;
    icalrecurrencetype_clear(&r);
    if (!rule)
        return r;

    r.freq = toICal(frequencyMapping, rule->recurrenceType(), ICAL_NO_RECURRENCE);
    if (r.freq == ICAL_NO_RECURRENCE)
        qCDebug(lcVelmora, "no recurrence");

    writeByArray(r.by_second, rule->bySeconds());
    writeByArray(r.by_minute, rule->byMinutes());
    writeByArray(r.by_hour, rule->byHours());
    writeByArray(r.by_month_day, rule->byMonthDays());
    writeByArray(r.by_year_day, rule->byYearDays());
    writeByArray(r.by_week_no, rule->byWeekNumbers());
    writeByArray(r.by_month, rule->byMonths());
    writeByArray(r.by_set_pos, rule->bySetPos());
    writeByDayArray(r.by_day, rule->byDays());

    // A week start outside Monday … Sunday keeps libical's default, Monday.
    const short weekStart = rule->weekStart();
    if (weekStart >= 1 && weekStart <= 7)
        r.week_start = static_cast<icalrecurrencetype_weekday>(weekStart % 7 + 1);

    const uint frequency = rule->frequency();
    if (frequency > 1)
        r.interval =
                static_cast<short>(std::min<uint>(frequency, std::numeric_limits<short>::max()));

    const int duration = rule->duration();
    if (duration > 0) {
        r.count = duration;
    } else if (duration == 0) {
        const QDateTime end = rule->endDt();
        if (end.isValid()) {
            if (rule->allDay()) {
                // The end date is the one the start's frame shows, where the
                // reader puts a DATE back (untilDateEnd()); the plain UTC date
                // can lie a day off.
                const QDateTime start = rule->startDt();
                const QDate date = inSpecOf(end, start.isValid() ? start : localSource()).date();
                icaltimetype until = icaltime_null_date();
                until.year = date.year();
                until.month = date.month();
                until.day = date.day();
                r.until = until;
            } else {
                // RFC 5545 §3.3.10: UNTIL is floating when DTSTART is, so
                // that the rule ends at the same wall-clock time in every
                // zone; the reader takes it back in the system zone.
                const QDateTime start = rule->startDt();
                const bool floating = start.isValid() && start.timeSpec() == Qt::LocalTime;
                const QDateTime fields = floating ? end.toLocalTime() : end.toUTC();
                icaltimetype until = icaltime_null_time();
                until.year = fields.date().year();
                until.month = fields.date().month();
                until.day = fields.date().day();
                until.hour = fields.time().hour();
                until.minute = fields.time().minute();
                until.second = fields.time().second();
                r.until = floating ? until
                                   : icaltime_set_timezone(&until, icaltimezone_get_utc_timezone());
            }
        }
    }
    return r;
}

QDateTime ICalFormatImpl::untilDateEnd(const QDate &date, const QDateTime &start, bool allDay)
{
    // The last second of the day: the occurrences anywhere in it count, the
    // all-day one at its midnight included. Taken as the next midnight less a
    // second, it stays on the day where a clock change skips or repeats the
    // day's last hour.
    const QDateTime next =
            makeDateTime(date.addDays(1), QTime(0, 0), start.isValid() ? start : localSource());
    if (!next.isValid())
        return QDateTime();
    // A timed rule's end is written as a UTC date-time, which reads back in
    // UTC: it is held in UTC from the first read on, so that the rule equals
    // the one its own output reads as.
    return allDay ? next.addSecs(-1) : next.addSecs(-1).toUTC();
}

void ICalFormatImpl::readRecurrenceRule(const icalrecurrencetype &r, RecurrenceRule *rule)
{
    if (!rule)
        return;

    // icalrecurrencetype_as_string() takes a non-const rule and hands out a
    // ring-buffer string, which is copied at once.
    icalrecurrencetype copy = r;
    icalerror_clear_errno();
    const char *text = icalrecurrencetype_as_string(&copy);
    rule->setRRule(text ? QString::fromLatin1(text) : QString());

    rule->setRecurrenceType(fromICal(frequencyMapping, r.freq, RecurrenceRule::PeriodNone));
    rule->setFrequency(r.interval);

    if (icaltime_is_null_time(r.until)) {
        rule->setDuration(r.count ? r.count : -1);
    } else {
        // UNTIL is read without any TZID lookup: RFC 5545 §3.3.10 wants it in
        // UTC whenever DTSTART has a zone, and a floating value is taken in
        // the system zone. A DATE goes by the start's frame.
        const QDate date(r.until.year, r.until.month, r.until.day);
        QDateTime end;
        if (r.until.is_date) {
            end = untilDateEnd(date, rule->startDt(), rule->allDay());
        } else {
            // A leap second (60) names the last second of its minute.
            const QTime time(r.until.hour, r.until.minute, std::min(r.until.second, 59));
            if (icaltime_is_utc(r.until))
                end = QDateTime(date, time, Qt::UTC);
            else
                end = floatingToUtc(date, time);
        }
        rule->setEndDt(end);
    }

    // libical counts weekdays from Sunday = 1; ICAL_NO_WEEKDAY gives Monday.
    if (r.week_start >= ICAL_SUNDAY_WEEKDAY && r.week_start <= ICAL_SATURDAY_WEEKDAY)
        rule->setWeekStart(static_cast<short>((r.week_start + 5) % 7 + 1));
    else
        rule->setWeekStart(1);

    const auto setIfAny = [rule](const QList<int> &values,
                                  void (RecurrenceRule::*setter)(const QList<int> &)) {
        if (!values.isEmpty())
            (rule->*setter)(values);
    };
    setIfAny(readByArray(r.by_second), &RecurrenceRule::setBySeconds);
    setIfAny(readByArray(r.by_minute), &RecurrenceRule::setByMinutes);
    setIfAny(readByArray(r.by_hour), &RecurrenceRule::setByHours);
    setIfAny(readByArray(r.by_month_day), &RecurrenceRule::setByMonthDays);
    setIfAny(readByArray(r.by_year_day), &RecurrenceRule::setByYearDays);
    setIfAny(readByArray(r.by_week_no), &RecurrenceRule::setByWeekNumbers);
    setIfAny(readByArray(r.by_month), &RecurrenceRule::setByMonths);
    setIfAny(readByArray(r.by_set_pos), &RecurrenceRule::setBySetPos);

    const QList<RecurrenceRule::WDayPos> days = readByDayArray(r.by_day);
    if (!days.isEmpty())
        rule->setByDays(days);
}

icaldurationtype ICalFormatImpl::writeICalDuration(const Duration &duration)
{
    icaldurationtype d = icaldurationtype_null_duration();
    const qint64 value = duration.value();
    d.is_neg = value < 0 ? 1 : 0;
    const qint64 magnitude = value < 0 ? -value : value;

    if (duration.isDaily()) {
        if (magnitude % 7 == 0)
            d.weeks = static_cast<unsigned int>(magnitude / 7);
        else
            d.days = static_cast<unsigned int>(magnitude);
    } else {
        // RFC 5545 §3.3.6 makes days and weeks nominal: "P1D" across a clock
        // change lasts 23 or 25 hours. An exact duration is written in hours,
        // minutes and seconds only ("PT24H"), so that it reads back exact.
        qint64 rest = magnitude;
        d.hours = static_cast<unsigned int>(rest / secondsPerHour);
        rest %= secondsPerHour;
        d.minutes = static_cast<unsigned int>(rest / secondsPerMinute);
        d.seconds = static_cast<unsigned int>(rest % secondsPerMinute);
    }
    return d;
}

Duration ICalFormatImpl::readICalDuration(const icaldurationtype &d)
{
    const qint64 seconds = qint64(d.seconds) + qint64(secondsPerMinute) * d.minutes
            + qint64(secondsPerHour) * d.hours;
    const qint64 days = qint64(d.days) + 7 * qint64(d.weeks);
    const qint64 sign = d.is_neg ? -1 : 1;
    if (seconds == 0 && days != 0)
        return Duration(clampToInt(sign * days), Duration::Days);
    return Duration(clampToInt(sign * (seconds + secsPerDay * days)), Duration::Seconds);
}

} // namespace Velmora
