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
    const qint64 alarmShift = (qint64(offset.asSeconds()) + shift.asSeconds()) * 1000;
    if (!offset.isDaily() && !shift.isDaily() && alarm.repeatCount() == 0) {
        // Every alarm a fixed number of seconds after its occurrence, and no
        // repetitions: the helper's test is integer arithmetic.
        track.kind = Track::Series;
        track.shift = alarmShift;
        track.first = msecsSinceEpoch(alarmStart);
        track.last = msecsSinceEpoch(start);
    } else if (searchesReach) {
        track.kind = Track::SeriesSpan;
        const qint64 repetitions = std::max(0, alarm.duration().asSeconds());
        track.shift = alarmShift - coverSlack;
        track.reach = alarmShift + repetitions * 1000 + coverSlack;
    }
}

} // namespace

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
        Track &track = m_tracks[id];
        track.live = false;
        ++track.generation; // its heap item is stale now
        track.alarm.reset();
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
    m_heap.clear();
    m_staleEntries.clear();
    m_built = false;
}

void AlarmIndex::prepare(const Entry &entry, qint64 reference) const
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
            track.generation = m_tracks[id].generation;
            m_tracks[id] = std::move(track);
        }
        ++m_liveTracks;
        entry.tracks.push_back(id);
        Track &stored = m_tracks[id];
        stored.key = keyOf(stored, reference);
        push(stored, id);
    }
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

qint64 AlarmIndex::keyOf(Track &track, qint64 after) const
{
    switch (track.kind) {
    case Track::Fixed: {
        if (after < track.first)
            return track.first;
        if (track.count == 0)
            return noKey;
        const qint64 repetition = (after - track.first) / track.step + 1;
        return repetition <= track.count ? track.first + repetition * track.step : noKey;
    }
    case Track::Span:
        return after < track.first ? track.first : after < track.last ? after + 1 : noKey;
    case Track::Series: {
        const qint64 t = nextOccurrence(track, after - track.shift);
        return t == noKey ? noKey : t + track.shift;
    }
    case Track::SeriesSpan: {
        const qint64 t = nextOccurrence(track, after - track.reach);
        return t == noKey ? noKey : std::max(t + track.shift, after + 1);
    }
    case Track::Always:
        break;
    }
    return after + 1;
}

void AlarmIndex::push(Track &track, int id) const
{
    if (track.key == noKey)
        return;
    ++track.generation;
    m_heap.push_back(HeapItem {track.key, id, track.generation});
    std::push_heap(m_heap.begin(), m_heap.end(), later);
}

bool AlarmIndex::isDue(Track &track, const QDateTime &from, const QDateTime &to,
        qint64 fromMs, qint64 toMs, const Duration &period) const
{
    switch (track.kind) {
    case Track::Fixed:
        // Alarm::nextRepetition() of the second before from.
        return keyOf(track, fromMs - 1000) <= toMs;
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
    const qint64 reference = fromMs - keySlack;
    if (!m_built || reference < m_reference) {
        // Keys made for a later reference say nothing about this one.
        m_heap.clear();
        for (const Entry &entry : m_entries) {
            if (!entry.prepared) {
                prepare(entry, reference);
                continue;
            }
            for (int id : entry.tracks) {
                Track &track = m_tracks[id];
                track.key = keyOf(track, reference);
                push(track, id);
            }
        }
        m_staleEntries.clear();
        m_built = true;
    } else {
        for (const Incidence *incidence : m_staleEntries) {
            const Entry *entry = m_entries.find(incidence);
            if (entry && !entry->prepared)
                prepare(*entry, reference);
        }
        m_staleEntries.clear();
    }
    m_reference = reference;

    // Every track whose key is not after the window may be due.
    std::vector<int> candidates;
    while (!m_heap.empty() && m_heap.front().key <= toMs) {
        std::pop_heap(m_heap.begin(), m_heap.end(), later);
        const HeapItem item = m_heap.back();
        m_heap.pop_back();
        const Track &track = m_tracks[item.track];
        if (track.live && track.generation == item.generation)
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
    std::vector<Due> due;
    for (int id : candidates) {
        Track &track = m_tracks[id];
        track.key = keyOf(track, reference);
        if (track.key <= toMs && isDue(track, from, to, fromMs, toMs, period)) {
            due.push_back(Due {track.incidence->type() == IncidenceBase::TypeTodo,
                    m_entries.slotOf(track.incidence), track.position, &track.alarm});
        }
    }
    // Pushed after the tests, which read m_tracks without moving it.
    for (int id : candidates)
        push(m_tracks[id], id);
    // Items of released tracks stay in the heap until popped; when they
    // outnumber the live ones, the heap is made again from the live tracks.
    if (m_heap.size() > 2 * size_t(m_liveTracks) + 1024) {
        m_heap.clear();
        for (int id = 0; id < int(m_tracks.size()); ++id) {
            if (m_tracks[id].live)
                push(m_tracks[id], id);
        }
    }

    // The order of the plain collection: events, then to-dos, each in the
    // order of the entries, each incidence's alarms in its own order.
    std::sort(due.begin(), due.end(), [](const Due &a, const Due &b) {
        return std::tie(a.todo, a.slot, a.position) < std::tie(b.todo, b.slot, b.position);
    });
    Alarm::List result;
    result.reserve(int(due.size()));
    for (const Due &alarm : due)
        result.append(*alarm.alarm);
    return result;
}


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

} // namespace Velmora
