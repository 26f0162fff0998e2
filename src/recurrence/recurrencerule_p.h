#ifndef VELMORA_RECURRENCERULE_P_H
#define VELMORA_RECURRENCERULE_P_H

#include <Velmora/recurrencerule.h>
#include "velmoraglobal_p.h"
#include "zonedtime_p.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVector>

#include <vector>

namespace Velmora {

// One partially specified date-time pattern. The ten pattern fields use 0
// (-1 for hour, minute and second) for "unspecified".
struct Pattern
{
    int year = 0; // for a week-number pattern: the week-year
    int month = 0;
    int day = 0; // negative: counted from the month's end
    int hour = -1;
    int minute = -1;
    int second = -1;
    int weekday = 0; // 1 = Monday ... 7 = Sunday
    int weekdaynr = 0; // position of the weekday in the month or year
    int weeknumber = 0;
    int yearday = 0;
    int weekstart = 1;

    void clear()
    {
        year = month = day = 0;
        hour = minute = second = -1;
        weekday = weekdaynr = weeknumber = yearday = 0;
    }
};

// One pattern of a compiled rule. The rule's constraint list is the cross
// product of its BY lists with the missing values taken from the start
// (RFC 5545 §3.3.10: what the rule leaves open is derived from DTSTART). The
// zone is the start's; expansion itself works in the rule's zone.
struct Constraint : Pattern
{
    QTimeZone timeZone;
};

// The interval (period) that expansion is looking at: the pattern read from
// the interval's date-time and that date-time itself.
struct Interval
{
    Pattern pattern;
    qint64 utc = 0; // the interval date-time as an instant
    qint64 local = 0; // and as wall-clock seconds
    bool valid = false;
};

class VELMORA_TESTS_EXPORT RecurrenceRulePrivate
{
public:
    explicit RecurrenceRulePrivate(RecurrenceRule *q);
    void copyValue(const RecurrenceRulePrivate &other);

    static RecurrenceRulePrivate *get(RecurrenceRule *rule) { return rule->d; }
    static const RecurrenceRulePrivate *get(const RecurrenceRule *rule) { return rule->d; }

    // Dirty marking: recompile, drop the cache, notify the observers.
    void setDirty();
    void buildConstraints();

    // Tests turn the arithmetic path of simple sub-daily rules off to compare
    // it with the general expansion.
    void setTimedRepetitionEnabled(bool enabled);

    RecurrenceRule *const m_owner;
    QString m_rrule;
    RecurrenceRule::PeriodType m_period = RecurrenceRule::PeriodNone;
    QDateTime m_dateStart;
    uint m_frequency = 0;
    int m_duration = -1;
    QDateTime m_dateEnd;
    QList<int> m_bySeconds;
    QList<int> m_byMinutes;
    QList<int> m_byHours;
    QList<RecurrenceRule::WDayPos> m_byDays;
    QList<int> m_byMonthDays;
    QList<int> m_byYearDays;
    QList<int> m_byWeekNumbers;
    QList<int> m_byMonths;
    QList<int> m_bySetPos;
    short m_weekStart = 1;
    QVector<Constraint> m_constraints;
    QList<RecurrenceRule::RuleObserver *> m_observers;

    // The count cache of a count-limited rule, as instants. Dirty marking
    // clears it; it is rebuilt by the first query that needs it.
    mutable std::vector<qint64> m_cachedDates;
    mutable qint64 m_cachedDateEnd = ZoneCache::invalidTime;
    mutable qint64 m_cachedLastDate = ZoneCache::invalidTime;
    mutable bool m_cached = false;

    bool m_isReadOnly = false;
    bool m_allDay = false;
    bool m_noByRules = true;
    uint m_timedRepetition = 0;
    bool m_timedRepetitionEnabled = true;

    // Expansion state derived from the start; rebuilt when the start changes
    // (compared on every query, so fields written directly are noticed too).
    struct Context
    {
        bool valid = false;
        QDateTime start;
        qint64 startMSecs = 0;
        qint64 startUtc = 0;
        qint64 startLocal = 0;
        int startYear = 0, startMonth = 0, startDay = 0;
        int startHour = 0, startMinute = 0, startSecond = 0;
        ZoneCache zone;
    };
    mutable Context m_ctx;
    // Scratch vectors reused by every interval, so expansion allocates once.
    mutable std::vector<qint64> m_scratch;
    mutable std::vector<qint64> m_scratch2;
    mutable std::vector<qint64> m_found;
    // Candidates enumerated by the current query, against maxCandidates.
    mutable qint64 m_candidates = 0;

    // Engine operations. Instants are seconds since the epoch, wall-clock
    // times are local seconds (see OffsetSpan), dates Julian days.
    bool prepare() const;
    uint timedRepetition() const { return m_timedRepetitionEnabled ? m_timedRepetition : 0; }
    // RFC 5545 §3.3.10: an interval that was never set means 1.
    qint64 stepSize() const { return m_frequency ? m_frequency : 1; }
    int weekStartValue() const { return m_weekStart > 0 ? m_weekStart : 1; }
    // How far the occurrences of an interval can lie outside its calendar
    // period: week 1 of a week-year can begin on December 29 and its last
    // week end on January 3, so loops over the intervals of a yearly rule
    // with week numbers begin and end this much wider.
    qint64 spill() const
    {
        return m_period == RecurrenceRule::PeriodYearly && !m_byWeekNumbers.isEmpty() ? 4 * 86400
                                                                                      : 0;
    }
    // The end as an instant; false when the rule has no valid end. Builds the
    // count cache of a count-limited rule.
    bool endUtc(qint64 *end) const;
    bool buildCache() const;

    Interval intervalFromLocal(qint64 localSecs) const;
    Interval intervalFor(qint64 utc, bool roundUp) const;
    void step(Interval &interval, qint64 periods) const;
    // The sorted, distinct instants of one interval (out is cleared first).
    void occurrences(const Interval &interval, std::vector<qint64> &out) const;
    void enumerate(const Pattern &c, const Interval &in, std::vector<qint64> &out) const;
    bool matchesDate(const Pattern &c, qint64 jd) const;
    bool matchesLocal(const Pattern &c, qint64 localSecs) const;

    QDateTime toDateTime(qint64 utc) const;
    qint64 localJd(qint64 utc) const;
    qint64 startOfDayUtc(const QDate &date, const QTimeZone &zone) const;
};

} // namespace Velmora

#endif
