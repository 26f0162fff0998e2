// Compiling a rule: its BY lists as the sorted value sets and masks expansion
// reads, and the flags derived from them.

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

void DateField::add(int value, int limit)
{
    if (value == 0) {
        open = true;
    } else if (value > 0 && value <= limit) {
        positive.set(size_t(value));
        values.push_back(value);
    } else if (value < 0 && value >= -limit) {
        negative.set(size_t(-value));
        values.push_back(value);
    }
}

void RecurrenceRulePrivate::buildConstraints()
{
    m_timedRepetition = 0;
    m_noByRules = m_bySetPos.isEmpty() && m_bySeconds.isEmpty() && m_byMinutes.isEmpty()
            && m_byHours.isEmpty() && m_byMonthDays.isEmpty() && m_byMonths.isEmpty()
            && m_byYearDays.isEmpty() && m_byWeekNumbers.isEmpty() && m_byDays.isEmpty();
    if (m_noByRules) {
        qint64 seconds = 0;
        switch (m_period) {
        case RecurrenceRule::PeriodSecondly:
            seconds = m_frequency;
            break;
        case RecurrenceRule::PeriodMinutely:
            seconds = 60 * qint64(m_frequency);
            break;
        case RecurrenceRule::PeriodHourly:
            seconds = 3600 * qint64(m_frequency);
            break;
        default:
            break;
        }
        // A step too long for the field (an interval of more than about
        // 136 years in seconds) would wrap around; such rules take the
        // general path, which steps in 64 bits.
        if (seconds <= std::numeric_limits<uint>::max())
            m_timedRepetition = uint(seconds);
    }
    compile();
}

// The same lists, field by field, with the same values taken from the start
// as the constraint list above.
void RecurrenceRulePrivate::compile()
{
    using RR = RecurrenceRule;
    CompiledRule &r = m_compiled;
    r = CompiledRule();
    const QDate startDate = startDateFields();
    const QTime startTime = startTimeFields();
    const RR::PeriodType p = m_period;
    const bool atLeastDaily = p == RR::PeriodYearly || p == RR::PeriodMonthly
            || p == RR::PeriodWeekly || p == RR::PeriodDaily;
    // -1 stands for a field the rule leaves open.
    r.hours = timeField(m_byHours, atLeastDaily ? startTime.hour() : -1, 24, !atLeastDaily);
    r.minutes =
            timeField(m_byMinutes, atLeastDaily || p == RR::PeriodHourly ? startTime.minute() : -1,
                    60, p == RR::PeriodSecondly || p == RR::PeriodMinutely);
    r.seconds = timeField(m_bySeconds, p != RR::PeriodSecondly ? startTime.second() : -1, 60,
            p == RR::PeriodSecondly);
    if (atLeastDaily) {
        // Lexicographic order of sorted lists is the order of the times.
        r.times.reserve(r.hours.values.size() * r.minutes.values.size() * r.seconds.values.size());
        for (int h : r.hours.values) {
            for (int m : r.minutes.values) {
                for (int s : r.seconds.values)
                    r.times.push_back(h * 3600 + m * 60 + s);
            }
        }
    }

    const bool noDayLists =
            m_byDays.isEmpty() && m_byWeekNumbers.isEmpty() && m_byYearDays.isEmpty();
    // Values beyond these can never match a date (a 32nd day, a 54th week)
    // and are left out; an unspecified value (0, or a month below 1) leaves
    // the field open.
    const auto fill = [](DateField &field, const QList<int> &list, int limit) {
        for (int value : list)
            field.add(value, limit);
        std::sort(field.values.begin(), field.values.end());
        field.values.erase(
                std::unique(field.values.begin(), field.values.end()), field.values.end());
    };
    QList<int> months = m_byMonths;
    if (p == RR::PeriodYearly && noDayLists && months.isEmpty())
        months = {startDate.month()};
    // Months count up only: a negative one is unspecified, like 0.
    for (int &month : months)
        month = qMax(month, 0);
    fill(r.months, months, 12);
    QList<int> monthDays = m_byMonthDays;
    if ((p == RR::PeriodYearly || p == RR::PeriodMonthly) && noDayLists && monthDays.isEmpty())
        monthDays = {startDate.day()};
    fill(r.monthDays, monthDays, 31);
    fill(r.yearDays, m_byYearDays, 366);
    fill(r.weekNumbers, m_byWeekNumbers, 53);
    // An empty list leaves the field open.
    r.months.open = r.months.open || months.isEmpty();
    r.monthDays.open = r.monthDays.open || monthDays.isEmpty();
    r.yearDays.open = r.yearDays.open || m_byYearDays.isEmpty();
    r.weekNumbers.open = r.weekNumbers.open || m_byWeekNumbers.isEmpty();

    QList<RR::WDayPos> days = m_byDays;
    if (p == RR::PeriodWeekly && days.isEmpty())
        days = {RR::WDayPos(0, short(startDate.dayOfWeek()))};
    WeekdayField &w = r.weekdays;
    w.open = days.isEmpty();
    for (const RR::WDayPos &day : qAsConst(days)) {
        // A weekday outside 1-7 matches no date, and no weekday has a 54th
        // instance in a year; without a weekday the position is not read.
        if (day.day() == 0) {
            w.open = true;
        } else if (day.day() >= 1 && day.day() <= 7 && day.pos() >= -53 && day.pos() <= 53) {
            w.values.emplace_back(day.day(), day.pos());
            if (day.pos() == 0)
                w.every |= quint8(1 << day.day());
            else if (day.pos() > 0)
                w.positive[day.day()] |= quint64(1) << day.pos();
            else
                w.negative[day.day()] |= quint64(1) << -day.pos();
        }
    }
    std::sort(w.values.begin(), w.values.end());
    w.values.erase(std::unique(w.values.begin(), w.values.end()), w.values.end());

    const auto possible = [](const DateField &f) { return f.open || f.specified(); };
    r.never = !possible(r.months) || !possible(r.monthDays) || !possible(r.yearDays)
            || !possible(r.weekNumbers) || (!w.open && w.values.empty())
            || (r.hours.values.empty() && !(r.hours.open && r.hours.fromInterval))
            || (r.minutes.values.empty() && !(r.minutes.open && r.minutes.fromInterval))
            || (r.seconds.values.empty() && !(r.seconds.open && r.seconds.fromInterval));
    if (!m_bySetPos.isEmpty() && !r.never) {
        // No interval holds more occurrences than its days (a year with the
        // spill of week numbers has at most 366 + 6 + 3) times the times of
        // one interval; positions beyond that pick nothing anywhere.
        const auto count = [](const TimeField &f) {
            return f.fromInterval ? qint64(1) : qint64(f.values.size());
        };
        const qint64 days = p == RR::PeriodYearly ? 375
                : p == RR::PeriodMonthly          ? 31 + 6
                : p == RR::PeriodWeekly           ? 7
                                                  : 1;
        const qint64 most = days * count(r.hours) * count(r.minutes) * count(r.seconds);
        r.never = std::none_of(m_bySetPos.cbegin(), m_bySetPos.cend(), [most](int pos) {
            return pos == 0 || (pos > 0 ? pos <= most : -qint64(pos) <= most);
        });
    }
    const bool noLists = m_byDays.isEmpty() && m_byWeekNumbers.isEmpty() && m_byYearDays.isEmpty()
            && m_byMonths.isEmpty() && m_byMonthDays.isEmpty() && m_byHours.isEmpty()
            && m_byMinutes.isEmpty() && m_bySeconds.isEmpty() && m_bySetPos.isEmpty();
    if (noLists && !r.never && m_frequency >= 1 && r.times.size() == 1
            && (p == RR::PeriodDaily || p == RR::PeriodWeekly))
        r.dayStep = qint64(m_frequency) * (p == RR::PeriodWeekly ? 7 : 1);
    m_dayKnown = false;
    m_occKnown = false;
    m_closedFrom = m_closedTo = 0;
}


} // namespace Velmora
