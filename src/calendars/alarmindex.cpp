#include "alarmindex_p.h"

#include "calendar_p.h"
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>
#include "zonedtime_p.h"

#include <algorithm>
#include <tuple>

namespace Velmora {

namespace {

// Each day-based part of an alarm's timing (its offset, the span from its
// parent's start to the end it counts from, the span of its repetitions)
// lies within a day of its length in seconds: a daylight-saving change moves
// a clock time by hours, and a zone that skipped or repeated a whole day (as
// Samoa left out 30 December 2011) by a day. The span a SeriesSpan track
// gives each occurrence allows for all three, and for the second before the
// window that the alarm helpers search from.
constexpr qint64 coverSlack = 3 * msecsPerDay + 2000;


// Whether getNextDateTime() and getPreviousDateTime() reach every occurrence
// from every instant. A rule that steps by less than a day and filters its
// steps by BY parts can give up after the expansion's cap of intervals, so
// that the occurrences found from one instant differ from those found from
// another; the spans of SeriesSpan tracks rest on the occurrences being the
// same from everywhere.
bool searchesReachEverything(const Recurrence &recurrence)
{
    const auto rules = recurrence.rRules();
    for (const RecurrenceRule *rule : rules) {
        const RecurrenceRule::PeriodType period = rule->recurrenceType();
        if (period != RecurrenceRule::PeriodSecondly && period != RecurrenceRule::PeriodMinutely
                && period != RecurrenceRule::PeriodHourly) {
            continue;
        }
        if (!rule->bySeconds().isEmpty() || !rule->byMinutes().isEmpty()
                || !rule->byHours().isEmpty() || !rule->byDays().isEmpty()
                || !rule->byMonthDays().isEmpty() || !rule->byYearDays().isEmpty()
                || !rule->byWeekNumbers().isEmpty() || !rule->byMonths().isEmpty()
                || !rule->bySetPos().isEmpty()) {
            return false;
        }
    }
    return true;
}

// Describes an alarm that fires at fixed instants: an absolute one, or any
// alarm of an incidence that does not recur. false if it never fires.
bool describeFixed(AlarmIndex::Track &track)
{
    using Track = AlarmIndex::Track;
    const Alarm &alarm = *track.alarm;
    const QDateTime first = alarm.time();
    if (!first.isValid())
        return false;
    track.first = msecsSinceEpoch(first);
    const Duration snooze = alarm.snoozeTime();
    if (alarm.repeatCount() <= 0 || snooze.value() <= 0) {
        track.kind = Track::Fixed; // Alarm::nextRepetition() gives the trigger alone
        return true;
    }
    if (!snooze.isDaily()) {
        // Repetitions a whole number of seconds apart (addSecs() on instants).
        track.kind = Track::Fixed;
        track.step = qint64(snooze.value()) * 1000;
        track.count = alarm.repeatCount();
        return true;
    }
    // Repetitions on later days at the same clock time: between the trigger
    // and the last repetition, decided by Alarm::nextRepetition().
    track.kind = Track::Span;
    const QDateTime last = alarm.endTime();
    track.last = last.isValid() ? msecsSinceEpoch(last) : AlarmIndex::noKey - 1;
    return true;
}

// Describes an alarm relative to the occurrences of a recurring incidence.
void describeSeries(
        AlarmIndex::Track &track, const Incidence &incidence, bool searchesReach)
{
    using Track = AlarmIndex::Track;
    const Alarm &alarm = *track.alarm;
    // As dueRecurringAlarm() reads them.
    Duration offset;
    Duration shift;
    const QDateTime start = incidence.dtStart();
    QDateTime base = start;
    if (alarm.hasStartOffset()) {
        offset = alarm.startOffset();
    } else if (alarm.hasEndOffset()) {
        offset = alarm.endOffset();
        base = incidence.dateTime(IncidenceBase::RoleAlarmEndOffset);
        shift = Duration(start, base);
    }
    const QDateTime alarmStart = offset.end(base);
    track.recurrence = incidence.recurrence();
    track.kind = Track::Always;
    if (!start.isValid() || !base.isValid() || !alarmStart.isValid())
        return;
    // The helper finds nothing before the alarm of the first occurrence.
    track.activeFirst = msecsSinceEpoch(alarmStart) - AlarmIndex::keySlack;
    const qint64 alarmShift = (qint64(offset.asSeconds()) + shift.asSeconds()) * 1000;
    if (!offset.isDaily() && !shift.isDaily() && alarm.repeatCount() == 0) {
        // Every alarm a fixed number of seconds after its occurrence, and no
        // repetitions: the helper's test is integer arithmetic.
        track.kind = Track::Series;
        track.shift = alarmShift;
        track.first = msecsSinceEpoch(alarmStart);
        track.last = msecsSinceEpoch(start);
    } else if (!offset.isDaily() && !shift.isDaily() && !alarm.snoozeTime().isDaily()) {
        // Repetitions a whole number of seconds apart as well: the helper's
        // test is integer arithmetic on the occurrences around the window.
        track.kind = Track::SeriesRepeat;
        track.shift = alarmShift;
        track.first = msecsSinceEpoch(alarmStart);
        track.last = msecsSinceEpoch(start);
        track.step = qint64(alarm.snoozeTime().value()) * 1000;
        track.reach = alarmShift + qint64(std::max(0, alarm.duration().asSeconds())) * 1000;
        track.count = alarm.duration().asSeconds(); // the span the helper reads, in seconds
    } else if (searchesReach) {
        track.kind = Track::SeriesSpan;
        const qint64 repetitions = std::max(0, alarm.duration().asSeconds());
        track.shift = alarmShift - coverSlack;
        track.reach = alarmShift + repetitions * 1000 + coverSlack;
    }
    if (track.kind == Track::Always)
        return;
    // Nor after the alarms of the last occurrence (RDATEs included).
    const Recurrence &recurrence = *track.recurrence;
    const QDateTime end = recurrence.endDateTime();
    if (!end.isValid())
        return; // some rule recurs forever
    qint64 lastMs = msecsSinceEpoch(end);
    const auto rDateTimes = recurrence.rDateTimes();
    for (const QDateTime &rdate : rDateTimes) {
        if (rdate.isValid())
            lastMs = std::max(lastMs, msecsSinceEpoch(rdate));
    }
    const auto rDates = recurrence.rDates();
    if (!rDates.isEmpty())
        lastMs = std::max(lastMs, msecsSinceEpoch(start) + start.date().daysTo(rDates.last()) * msecsPerDay);
    const qint64 latest = track.kind == Track::Series ? track.shift : track.reach;
    track.activeLast = lastMs + latest + 2 * msecsPerDay;
}

} // namespace

// The longest interval of each class of Fixed and Span tracks: an alarm
// without repetitions, repetitions within a day, a month and a few years.
const qint64 AlarmIndex::classLength[AlarmIndex::classCount] = {
        0, msecsPerDay, 32 * msecsPerDay, AlarmIndex::noKey};

namespace {

constexpr qint64 msPerQuarter = msecsPerDay / 4;
constexpr qint64 quartersPerMask = 256;
// The masks a track keeps: over two years of days asked at random.
constexpr size_t maxMasks = 16;
// The longest window, in quarter days, that the masks answer.
constexpr qint64 maxMaskedQuarters = 2 * quartersPerMask;
// The SeriesSpan tracks whose spans reach further from their occurrences
// than this are candidates of every query they meet.
constexpr qint64 maxQueryReach = 40 * msecsPerDay;

// Qt 5 lists no transitions after 2037: the zone tells nothing beyond.
constexpr qint64 lastListedTransitionMs = 2114380800000; // 2037-01-01T00:00:00Z

// How far the day arithmetic of the helpers (adding days at the same clock
// time, and taking them off again) can move an instant of [fromMs, toMs]
// from the same number of days of 24 hours in the zone: three times its
// largest change of offset around them, or the whole slack where Qt cannot
// tell.
qint64 dayArithmeticSlack(const QTimeZone &zone, qint64 fromMs, qint64 toMs)
{
    if (!zone.isValid() || toMs + 2 * msecsPerDay >= lastListedTransitionMs)
        return coverSlack - AlarmIndex::keySlack;
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(fromMs - 2 * msecsPerDay, Qt::UTC);
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(toMs + 2 * msecsPerDay, Qt::UTC);
    const auto transitions = zone.transitions(first, last);
    qint64 change = 0;
    int previous = zone.offsetFromUtc(first);
    for (const QTimeZone::OffsetData &transition : transitions) {
        change = std::max<qint64>(change, std::abs(transition.offsetFromUtc - previous));
        previous = transition.offsetFromUtc;
    }
    return std::min(coverSlack - AlarmIndex::keySlack, 3 * change * 1000 + 1000);
}

qint64 quarterOf(qint64 ms)
{
    return floorDiv(ms, msPerQuarter);
}

} // namespace

void AlarmIndex::add(const Incidence::Ptr &incidence)
{
    Entry entry;
    entry.incidence = incidence;
    m_entries.add(std::move(entry));
    queue(incidence.data());
}

void AlarmIndex::remove(const Incidence *incidence)
{
    if (const Entry *entry = m_entries.find(incidence))
        releaseTracks(*entry);
    m_entries.remove(incidence);
}

void AlarmIndex::release(const Incidence *incidence)
{
    if (const Entry *entry = m_entries.find(incidence))
        releaseTracks(*entry);
}

void AlarmIndex::queue(const Incidence *incidence) const
{
    if (!m_built)
        return; // the first query prepares every entry
    // Many changes between two queries: preparing everything is cheaper
    // than keeping the queue.
    if (m_staleEntries.size() >= size_t(m_entries.size())) {
        m_built = false;
        m_staleEntries.clear();
        return;
    }
    m_staleEntries.push_back(incidence);
}

void AlarmIndex::releaseTracks(const Entry &entry) const
{
    for (int id : entry.tracks) {
        Track &track = m_tracks[size_t(id)];
        track.live = false;
        ++track.generation; // its items are stale now
        track.alarm.reset();
        track.masks.clear();
        track.masks.shrink_to_fit();
        m_freeTracks.push_back(id);
        --m_liveTracks;
    }
    entry.tracks.clear();
    if (entry.prepared) {
        entry.prepared = false;
        queue(entry.incidence.data());
    }
}

void AlarmIndex::clear()
{
    m_entries.clear();
    m_tracks.clear();
    m_freeTracks.clear();
    m_liveTracks = 0;
    for (auto &sorted : m_sorted)
        sorted.clear();
    m_pending.clear();
    m_series.clear();
    m_items = 0;
    m_staleEntries.clear();
    m_built = false;
}

void AlarmIndex::prepare(const Entry &entry) const
{
    Q_ASSERT(entry.tracks.empty());
    entry.prepared = true;
    const Incidence &incidence = *entry.incidence;
    if (incidence.type() == IncidenceBase::TypeTodo
            && static_cast<const Todo &>(incidence).isCompleted()) {
        return; // alarms() passes over completed to-dos
    }
    const Alarm::List alarms = incidence.alarms();
    const bool recurs = incidence.recurs();
    const bool searchesReach = recurs && searchesReachEverything(*incidence.recurrence());
    for (int position = 0; position < alarms.size(); ++position) {
        const Alarm::Ptr &alarm = alarms.at(position);
        if (!alarm->enabled())
            continue;
        Track track;
        track.alarm = alarm;
        track.incidence = &incidence;
        track.position = position;
        if (!recurs || alarm->hasTime()) {
            if (!describeFixed(track))
                continue;
        } else {
            describeSeries(track, incidence, searchesReach);
        }
        track.live = true;
        int id;
        if (m_freeTracks.empty()) {
            id = int(m_tracks.size());
            m_tracks.push_back(std::move(track));
        } else {
            id = m_freeTracks.back();
            m_freeTracks.pop_back();
            track.generation = m_tracks[size_t(id)].generation;
            m_tracks[size_t(id)] = std::move(track);
        }
        ++m_liveTracks;
        entry.tracks.push_back(id);
        place(id);
    }
}

void AlarmIndex::place(int id) const
{
    const Track &track = m_tracks[size_t(id)];
    ++m_items;
    switch (track.kind) {
    case Track::Fixed:
        m_pending.push_back(Item {track.first, track.first + track.count * track.step, id,
                track.generation});
        return;
    case Track::Span:
        m_pending.push_back(Item {track.first, track.last, id, track.generation});
        return;
    case Track::Series:
    case Track::SeriesRepeat:
    case Track::SeriesSpan:
    case Track::Always:
        m_series.push_back(SeriesItem {id, track.generation});
        return;
    }
}

void AlarmIndex::mergePending() const
{
    for (const Item &item : m_pending) {
        int c = 0;
        while (item.last - item.first > classLength[c])
            ++c;
        m_sorted[c].push_back(item);
    }
    m_pending.clear();
    for (auto &sorted : m_sorted) {
        std::sort(sorted.begin(), sorted.end(),
                [](const Item &a, const Item &b) { return a.first < b.first; });
    }
}

void AlarmIndex::compact() const
{
    // Items of released tracks stay until they outnumber the live ones.
    if (m_items <= 2 * size_t(m_liveTracks) + 1024)
        return;
    const auto stale = [this](const auto &item) { return !live(item.track, item.generation); };
    for (auto &sorted : m_sorted)
        sorted.erase(std::remove_if(sorted.begin(), sorted.end(), stale), sorted.end());
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(), stale), m_pending.end());
    m_series.erase(std::remove_if(m_series.begin(), m_series.end(), stale), m_series.end());
    m_items = m_pending.size() + m_series.size();
    for (const auto &sorted : m_sorted)
        m_items += sorted.size();
}

const AlarmIndex::Mask &AlarmIndex::maskOf(Track &track, qint64 index) const
{
    for (const Mask &mask : track.masks) {
        if (mask.index == index)
            return mask;
    }
    if (track.masks.size() >= maxMasks)
        track.masks.erase(track.masks.begin());
    track.masks.push_back(Mask());
    Mask &mask = track.masks.back();
    mask.index = index;
    const qint64 firstQuarter = index * quartersPerMask;
    const qint64 lastQuarter = firstQuarter + quartersPerMask - 1;
    // The occurrence t may fire in [t + low, t + high]; the margins cover the
    // second before a window that the helpers search from and the
    // milliseconds that Duration's whole seconds drop.
    qint64 low = track.shift - keySlack;
    qint64 high = (track.kind == Track::Series ? track.shift : track.reach) + keySlack;
    const qint64 blockFrom = firstQuarter * msPerQuarter;
    const qint64 blockTo = (lastQuarter + 1) * msPerQuarter;
    if (track.kind == Track::SeriesSpan) {
        // Day arithmetic moves an instant by no more than the offset changes
        // of the zone it is done in: where the start's zone (in which the
        // occurrences and their alarms are counted) changes little around
        // the block, the span of each occurrence is that much wider only.
        // The query's own zone takes its part in alarms().
        const QDateTime start = track.incidence->dtStart();
        const qint64 reachOut = std::max(std::abs(track.shift), std::abs(track.reach));
        const qint64 slack = start.timeSpec() == Qt::UTC || start.timeSpec() == Qt::OffsetFromUTC
                ? 0
                : start.timeSpec() == Qt::TimeZone
                ? dayArithmeticSlack(start.timeZone(), blockFrom - reachOut, blockTo + reachOut)
                : coverSlack - keySlack;
        low = track.shift + coverSlack - slack - keySlack;
        high = track.reach - coverSlack + slack + keySlack;
    }
    const auto mark = [&](qint64 fromMs, qint64 toMs) {
        const qint64 a = std::max(quarterOf(fromMs), firstQuarter) - firstQuarter;
        const qint64 b = std::min(quarterOf(toMs), lastQuarter) - firstQuarter;
        for (qint64 q = a; q <= b; ++q)
            mask.bits[size_t(q / 64)] |= quint64(1) << (q % 64);
    };
    const auto markAll = [&]() { mask.bits.fill(~quint64(0)); };
    const qint64 blockStart = blockFrom;
    const qint64 blockEnd = blockTo;
    // The occurrences whose alarms can reach the block, a day's margin on
    // each side for all-day dates and clock changes.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(blockStart - high - msecsPerDay, Qt::UTC);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(blockEnd - low + msecsPerDay, Qt::UTC);
    const Recurrence &recurrence = *track.recurrence;
    const auto markAt = [&](const QDateTime &t) {
        if (t.isValid()) {
            const qint64 ms = msecsSinceEpoch(t);
            mark(ms + low, ms + high);
        }
    };
    const auto rules = recurrence.rRules();
    for (const RecurrenceRule *rule : rules) {
        const RecurrenceRule::PeriodType period = rule->recurrenceType();
        if (period == RecurrenceRule::PeriodSecondly || period == RecurrenceRule::PeriodMinutely
                || period == RecurrenceRule::PeriodHourly) {
            markAll();
            return mask;
        }
        const QList<QDateTime> times = rule->timesInInterval(from, to);
        // A list cut short by the caps (or ending in the marker of an
        // unreachable count) cannot tell where the series does not fire.
        if (times.size() > 8 * quartersPerMask
                || std::any_of(times.cbegin(), times.cend(),
                        [](const QDateTime &t) { return !t.isValid(); })) {
            markAll();
            return mask;
        }
        for (const QDateTime &t : times)
            markAt(t);
    }
    markAt(recurrence.startDateTime());
    const auto rDateTimes = recurrence.rDateTimes();
    for (const QDateTime &t : rDateTimes)
        markAt(t);
    // An RDATE date of a timed series takes the start's clock time on it.
    const QDateTime start = recurrence.startDateTime();
    const auto rDates = recurrence.rDates();
    for (const QDate &date : rDates) {
        if (!start.isValid())
            break;
        const qint64 ms = msecsSinceEpoch(start) + start.date().daysTo(date) * msecsPerDay;
        mark(ms + low - msecsPerDay, ms + high + msecsPerDay);
    }
    return mask;
}

bool AlarmIndex::mayFire(Track &track, qint64 fromQuarter, qint64 toQuarter) const
{
    if (track.kind == Track::Always)
        return true;
    // Only the quarters in which the series is active; a window longer than
    // a few masks (alarmsTo() asks from 1900 on) is left to the exact test
    // rather than made masks of.
    fromQuarter = std::max(fromQuarter, quarterOf(track.activeFirst));
    if (track.activeLast != noKey)
        toQuarter = std::min(toQuarter, quarterOf(track.activeLast));
    if (toQuarter - fromQuarter >= maxMaskedQuarters)
        return true;
    for (qint64 index = floorDiv(fromQuarter, quartersPerMask);
            index <= floorDiv(toQuarter, quartersPerMask); ++index) {
        const Mask &mask = maskOf(track, index);
        const qint64 firstQuarter = index * quartersPerMask;
        const qint64 a = std::max(fromQuarter, firstQuarter) - firstQuarter;
        const qint64 b = std::min(toQuarter, firstQuarter + quartersPerMask - 1) - firstQuarter;
        for (qint64 q = a; q <= b; ++q) {
            if (mask.bits[size_t(q / 64)] >> (q % 64) & 1)
                return true;
        }
    }
    return false;
}

qint64 AlarmIndex::nextOccurrence(Track &track, qint64 after) const
{
    // getNextDateTime() answers alike for every instant from the one asked
    // up to its answer: a later search start meets the same occurrences.
    if (track.nextKnown && after >= track.nextAfter && after < track.nextOccurrence)
        return track.nextOccurrence;
    const QDateTime next =
            track.recurrence->getNextDateTime(QDateTime::fromMSecsSinceEpoch(after, Qt::UTC));
    track.nextKnown = true;
    track.nextAfter = after;
    track.nextOccurrence = next.isValid() ? msecsSinceEpoch(next) : noKey;
    return track.nextOccurrence;
}

qint64 AlarmIndex::nextTrigger(const Track &track, qint64 after) const
{
    // The first trigger or repetition of a Fixed track after the instant.
    if (after < track.first)
        return track.first;
    if (track.count == 0)
        return noKey;
    const qint64 repetition = (after - track.first) / track.step + 1;
    return repetition <= track.count ? track.first + repetition * track.step : noKey;
}

bool AlarmIndex::isDue(Track &track, const QDateTime &from, const QDateTime &to,
        qint64 fromMs, qint64 toMs, const Duration &period) const
{
    switch (track.kind) {
    case Track::Fixed:
        // Alarm::nextRepetition() of the second before from.
        return nextTrigger(track, fromMs - 1000) <= toMs;
    case Track::Span: {
        const QDateTime t = track.alarm->nextRepetition(from.addSecs(-1));
        return t.isValid() && t <= to;
    }
    case Track::Series: {
        // dueRecurringAlarm() on instants: the first alarm is after the
        // window, or the first occurrence from the second before the one
        // whose alarm fires at from (or from the start, when the first alarm
        // lies in the window) fires inside it.
        if (track.first > toMs)
            return false;
        const qint64 after = track.first < fromMs ? fromMs - track.shift - 1000 : track.last - 1000;
        const qint64 t = nextOccurrence(track, after);
        return t != noKey && t + track.shift <= toMs;
    }
    case Track::SeriesRepeat: {
        // dueRecurringAlarm() on instants, as for Series; then, for a window
        // at least as long as the interval of the repetitions, the alarm of
        // the occurrence before the base point, if its repetitions reach it.
        if (track.first > toMs)
            return false;
        const qint64 base = track.first < fromMs ? fromMs - track.shift : track.last;
        const qint64 t = nextOccurrence(track, base - 1000);
        if (t != noKey && t + track.shift <= toMs)
            return true;
        if (period.asSeconds() < track.step / 1000)
            break; // the helper's arithmetic of repetitions decides
        const QDateTime previous = track.recurrence->getPreviousDateTime(
                QDateTime::fromMSecsSinceEpoch(base, Qt::UTC));
        return previous.isValid() && msecsSinceEpoch(previous) + qint64(track.count) * 1000 >= base;
    }
    case Track::SeriesSpan:
    case Track::Always:
        break;
    }
    return dueRecurringAlarm(*track.alarm, *track.incidence, from, to, period).isValid();
}

Alarm::List AlarmIndex::alarms(const QDateTime &from, const QDateTime &to) const
{
    const qint64 fromMs = msecsSinceEpoch(from);
    const qint64 toMs = msecsSinceEpoch(to);
    if (!m_built) {
        for (const Entry &entry : m_entries) {
            if (!entry.prepared)
                prepare(entry);
        }
        m_built = true;
    } else {
        for (const Incidence *incidence : m_staleEntries) {
            const Entry *entry = m_entries.find(incidence);
            if (entry && !entry->prepared)
                prepare(*entry);
        }
    }
    m_staleEntries.clear();
    compact();
    // Sorting the pending items costs less than scanning them once they
    // are many.
    size_t sortedItems = 0;
    for (const auto &sorted : m_sorted)
        sortedItems += sorted.size();
    if (m_pending.size() > 64 + sortedItems / 16)
        mergePending();

    // The candidates: every track that may fire in [fromMs - keySlack, toMs].
    const qint64 windowFrom = fromMs - keySlack;
    std::vector<int> candidates;
    const auto meets = [&](const Item &item) {
        return item.last >= windowFrom && item.first <= toMs && live(item.track, item.generation);
    };
    for (int c = 0; c < classCount; ++c) {
        const std::vector<Item> &sorted = m_sorted[c];
        const qint64 earliest = classLength[c] == noKey ? -noKey : windowFrom - classLength[c];
        auto it = std::lower_bound(sorted.cbegin(), sorted.cend(), earliest,
                [](const Item &item, qint64 ms) { return item.first < ms; });
        for (; it != sorted.cend() && it->first <= toMs; ++it) {
            if (meets(*it))
                candidates.push_back(it->track);
        }
    }
    for (const Item &item : m_pending) {
        if (meets(item))
            candidates.push_back(item.track);
    }
    const qint64 fromQuarter = quarterOf(windowFrom);
    const qint64 toQuarter = quarterOf(toMs);
    // The helper counts back from the window's start in the window's zone:
    // SeriesSpan tracks are asked for a window wider by what that can move.
    const qint64 querySlack = from.timeSpec() == Qt::UTC || from.timeSpec() == Qt::OffsetFromUTC
            ? 0
            : from.timeSpec() == Qt::TimeZone
            ? dayArithmeticSlack(from.timeZone(), fromMs - maxQueryReach, toMs + maxQueryReach)
            : coverSlack - keySlack;
    const qint64 spanQuarters = (querySlack + msPerQuarter - 1) / msPerQuarter;
    for (const SeriesItem &item : m_series) {
        if (!live(item.track, item.generation))
            continue;
        Track &track = m_tracks[size_t(item.track)];
        if (track.activeLast < windowFrom || track.activeFirst > toMs)
            continue;
        if (track.kind == Track::SeriesSpan) {
            if (std::max(std::abs(track.shift), std::abs(track.reach)) > maxQueryReach) {
                candidates.push_back(item.track);
            } else if (mayFire(track, fromQuarter - spanQuarters, toQuarter + spanQuarters)) {
                candidates.push_back(item.track);
            }
            continue;
        }
        if (mayFire(track, fromQuarter, toQuarter))
            candidates.push_back(item.track);
    }

    const Duration period(from, to);
    struct Due
    {
        bool todo;
        int slot;
        int position;
        const Alarm::Ptr *alarm;
    };
    std::vector<Due> dueAlarms;
    for (int id : candidates) {
        Track &track = m_tracks[size_t(id)];
        if (isDue(track, from, to, fromMs, toMs, period)) {
            dueAlarms.push_back(Due {track.incidence->type() == IncidenceBase::TypeTodo,
                    m_entries.slotOf(track.incidence), track.position, &track.alarm});
        }
    }

    // The order of the plain collection: events, then to-dos, each in the
    // order of the entries, each incidence's alarms in its own order.
    std::sort(dueAlarms.begin(), dueAlarms.end(), [](const Due &a, const Due &b) {
        return std::tie(a.todo, a.slot, a.position) < std::tie(b.todo, b.slot, b.position);
    });
    Alarm::List result;
    result.reserve(int(dueAlarms.size()));
    for (const Due &alarm : dueAlarms)
        result.append(*alarm.alarm);
    return result;
}

} // namespace Velmora
