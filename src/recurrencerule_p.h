#ifndef VELMORA_RECURRENCERULE_P_H
#define VELMORA_RECURRENCERULE_P_H

#include "recurrencerule.h"
#include "velmoraglobal_p.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVector>

#include <limits>
#include <vector>

namespace Velmora {

// One partially specified date-time pattern of a compiled rule. The ten
// pattern fields use 0 (-1 for hour, minute and second) for "unspecified".
// The rule's constraint list is the cross product of its BY lists with the
// missing values taken from the start (RFC 5545 §3.3.10 "information not
// contained in the rule ... is derived from DTSTART").
struct Constraint
{
    int year = 0;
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
    QTimeZone timeZone;

    void clear()
    {
        year = month = day = 0;
        hour = minute = second = -1;
        weekday = weekdaynr = weeknumber = yearday = 0;
    }
};

// A span of constant UTC offset, with the local (wall-clock) range this span
// answers for. Local ranges of consecutive spans are contiguous: a span owns
// the local times from the end of its predecessor's, so the first instance of
// a repeated time belongs to the earlier span, and a gap [localBegin, gapEnd)
// belongs to the span after the jump. Times are seconds since the epoch; local
// seconds are the wall-clock fields read as if they were UTC.
struct OffsetSpan
{
    qint64 utcBegin = 0;
    qint64 utcEnd = 0;
    qint64 localBegin = 0;
    qint64 localEnd = 0;
    qint64 gapEnd = 0; // local times before this do not exist
    int offset = 0;
    int offsetBefore = 0; // offset of the previous span, read for gap times
};

// Offsets of one zone, fetched from the zone's transitions once per range and
// searched with a hint (the last span used), so that converting a time costs a
// few comparisons while times stay inside one span.
class VELMORA_TESTS_EXPORT ZoneCache
{
public:
    static constexpr qint64 invalidTime = std::numeric_limits<qint64>::min();

    void reset(const QTimeZone &zone);
    const QTimeZone &zone() const { return m_zone; }

    // The instant of a wall-clock time with the gap and fold policy of
    // makeDateTime(): the first instance of a repeated time; a time in a gap
    // is read with the offset before the gap (shiftForward) or gives
    // invalidTime.
    qint64 toUtc(qint64 localSecs, bool shiftForward)
    {
        if (localSecs < m_hint->localBegin || localSecs >= m_hint->localEnd)
            m_hint = spanForLocal(localSecs);
        if (localSecs < m_hint->gapEnd)
            return shiftForward ? localSecs - m_hint->offsetBefore : invalidTime;
        return localSecs - m_hint->offset;
    }
    qint64 toLocal(qint64 utcSecs)
    {
        if (utcSecs < m_hint->utcBegin || utcSecs >= m_hint->utcEnd)
            m_hint = spanForUtc(utcSecs);
        return utcSecs + m_hint->offset;
    }

private:
    const OffsetSpan *spanForLocal(qint64 localSecs);
    const OffsetSpan *spanForUtc(qint64 utcSecs);
    void cover(qint64 utcSecs);

    QTimeZone m_zone;
    bool m_fixed = true;
    std::vector<OffsetSpan> m_spans;
    qint64 m_coverBegin = 0;
    qint64 m_coverEnd = 0;
    OffsetSpan m_fixedSpan;
    const OffsetSpan *m_hint = &m_fixedSpan;
};

// The interval (period) that expansion is looking at: the pattern read from
// the interval's date-time and that date-time itself.
struct Interval
{
    Constraint pattern;
    qint64 utc = 0; // the interval date-time as an instant
    qint64 local = 0; // and as wall-clock seconds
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

    // Engine operations; the instants are seconds since the epoch.
    bool prepare() const;
    uint timedRepetition() const { return m_timedRepetitionEnabled ? m_timedRepetition : 0; }
    int weekStartValue() const;
    qint64 endUtc(bool *valid) const;
    bool buildCache() const;

    Interval intervalFromUtc(qint64 utc) const;
    void readInto(Interval &interval) const;
    qint64 intervalDateTime(const Constraint &pattern) const;
    Interval firstInterval(qint64 utc) const;
    Interval previousInterval(qint64 utc) const;
    void step(Interval &interval, int n) const;
    // Sorted, distinct instants of one interval, into out (cleared first).
    void occurrences(const Interval &interval, std::vector<qint64> &out) const;
    void enumerate(const Constraint &c, std::vector<qint64> &out) const;
    bool matchesDate(const Constraint &c, qint64 jd) const;
    bool matchesLocal(const Constraint &c, qint64 localSecs) const;

    QDateTime toDateTime(qint64 utc) const;
    qint64 toRuleUtc(const QDateTime &dt) const;
};

} // namespace Velmora

#endif
