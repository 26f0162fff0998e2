#include <Velmora/memorycalendar.h>
#include "memorycalendar_p.h"

#include "calendar_p.h"
#include "componenttime_p.h"
#include "logging_p.h"
#include <Velmora/period.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>
#include "zonedtime_p.h"

#include <QTime>

#include <algorithm>
#include <tuple>

namespace Velmora {

namespace {

constexpr int typeCount = 4;

// The date an incidence is indexed under: the date of its calendar-hashing
// date-time in the calendar's zone, or an invalid date for items that the
// date index does not hold (recurring or multi-day events, to-dos without due
// date).
QDate hashingDate(const Incidence &incidence, const QTimeZone &zone)
{
    const QDateTime dt = incidence.dateTime(IncidenceBase::RoleCalendarHashing);
    if (!dt.isValid())
        return QDate();
    return calendarDate(dt, incidence.allDay(), zone);
}

// The range bounds of the date queries: 00:00:00.000 of the start date and
// 23:59:59.999 of the end date in the zone. An invalid date gives an invalid
// bound, which imposes no limit.
QDateTime rangeStart(const QDate &date, const QTimeZone &zone)
{
    return date.isValid() ? makeDateTime(date, QTime(0, 0), zone) : QDateTime();
}

QDateTime rangeEnd(const QDate &date, const QTimeZone &zone)
{
    return date.isValid() ? makeDateTime(date, QTime(23, 59, 59, 999), zone) : QDateTime();
}

// Whether an event belongs in the answer of the range query [rs, re].
bool eventInRange(const Event &event, const QDateTime &rs, const QDateTime &re,
        const QTimeZone &zone, bool inclusive)
{
    const QDateTime eventStart = event.dtStart();
    if (re.isValid() && eventStart > re)
        return false;
    if (inclusive && rs.isValid() && eventStart < rs)
        return false;
    if (!event.recurs()) {
        const QDateTime eventEnd = event.dtEnd();
        return !(rs.isValid() && eventEnd < rs) && !(inclusive && re.isValid() && eventEnd > re);
    }
    if (event.recurrence()->duration() != -1) {
        const QDateTime last = rangeEnd(event.recurrence()->endDate(), zone);
        return last.isValid() && !(rs.isValid() && last < rs)
                && !(inclusive && re.isValid() && last > re);
    }
    return !inclusive;
}

template <typename Entries, typename Entry>
void addSlot(Entries &entries, QHash<const Incidence *, int> &slotTable, Entry entry)
{
    if (slotTable.contains(entry.key()))
        return;
    slotTable.insert(entry.key(), int(entries.size()));
    entries.push_back(std::move(entry));
}

// Removes an entry by moving the last one into its place.
template <typename Entries>
void removeSlot(
        Entries &entries, QHash<const Incidence *, int> &slotTable, const Incidence *incidence)
{
    const auto slot = slotTable.find(incidence);
    if (slot == slotTable.end())
        return;
    const int index = slot.value();
    slotTable.erase(slot);
    const int lastIndex = int(entries.size()) - 1;
    if (index != lastIndex) {
        entries[index] = std::move(entries[lastIndex]);
        slotTable[entries[index].key()] = index;
    }
    entries.pop_back();
}

// Appends the incidences of the date index under date.
template <typename List>
void appendIndexed(List &result, const DateIndex &index, const QDate &date)
{
    const QVector<Incidence::Ptr> &bucket = index.at(date);
    result.reserve(result.size() + bucket.size());
    for (const Incidence::Ptr &incidence : bucket)
        result.append(incidence.staticCast<typename List::value_type::Type>());
}

// The heap of alarm tracks keeps the earliest key on top.
bool laterAlarm(const MemoryCalendarPrivate::AlarmHeapItem &a,
        const MemoryCalendarPrivate::AlarmHeapItem &b)
{
    return a.key > b.key;
}

constexpr qint64 msPerHour = 3600000;

// The instant just before an event's end, where the last day it touches is
// read: its end is excluded, an event without length touches its start.
qint64 lastInstantMs(const QDateTime &start, const QDateTime &end)
{
    const qint64 startMs = msecsSinceEpoch(start);
    const qint64 endMs = end.isValid() ? msecsSinceEpoch(end) : startMs;
    return endMs > startMs ? endMs - 1 : startMs;
}

QDate dateOfMs(qint64 ms, const QTimeZone &zone)
{
    return dateInZone(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), zone);
}

// The first and last days of a single all-day or floating event: its dates as
// they stand, the end excluded for a floating one (an event without length
// touches its start).
void wallClockDays(const Event &event, QDate *first, QDate *last)
{
    const QDateTime start = event.dtStart();
    const QDateTime end = event.dtEnd();
    *first = start.date();
    if (event.allDay()) {
        *last = std::max(*first, end.isValid() ? end.date() : *first);
        return;
    }
    const LocalSeconds wallStart = localSeconds(start.date(), start.time());
    const LocalSeconds wallEnd = end.isValid() ? localSeconds(end.date(), end.time()) : wallStart;
    const LocalSeconds lastSecond =
            wallEnd.value > wallStart.value ? LocalSeconds(wallEnd.value - 1) : wallStart;
    *last = std::max(*first, dateOf(lastSecond));
}

// The day a stored event is indexed under in the zone, or an invalid date
// for an event that date queries scan: one that recurs, a this-and-future
// exception (which shows on later occurrences' days too), and one whose span
// touches more than one day. All-day dates are the same in every zone.
QDate eventIndexDate(const Event &event, const QTimeZone &zone)
{
    if (event.recurs() || (event.hasRecurrenceId() && event.thisAndFuture()))
        return QDate();
    const QDateTime start = event.dtStart();
    if (!start.isValid())
        return QDate();
    const QDateTime end = event.dtEnd();
    if (event.allDay())
        return !end.isValid() || end.date() <= start.date() ? start.date() : QDate();
    if (start.timeSpec() == Qt::LocalTime) {
        // Floating: its fields are wall-clock time in the calendar's zone.
        QDate first, last;
        wallClockDays(event, &first, &last);
        return first == last ? first : QDate();
    }
    const QDate first = dateInZone(start, zone);
    return dateOfMs(lastInstantMs(start, end), zone) == first ? first : QDate();
}

bool isScannedEvent(const Event &event, const QTimeZone &zone)
{
    return event.dtStart().isValid() && !eventIndexDate(event, zone).isValid();
}

// Whether the zone leaves the day out (Samoa's 30 December 2011): its
// midnight is the next day's.
bool skipsDay(const QDate &date, const QTimeZone &zone)
{
    return startOfDaySecs(date, zone) == startOfDaySecs(date.addDays(1), zone);
}

// The day [00:00, next 00:00) in the zone.
OccurrenceWindow dayWindow(const QDate &date, const QTimeZone &zone)
{
    const auto midnight = [&](const QDate &day) {
        const qint64 secs = startOfDaySecs(day, zone);
        return secs == ZoneCache::invalidTime ? QDateTime()
                                              : QDateTime::fromMSecsSinceEpoch(secs * 1000, Qt::UTC);
    };
    return OccurrenceWindow(midnight(date), midnight(date.addDays(1)), zone);
}

} // namespace

// ---- private ----

void DateIndex::insert(const QDate &date, const Incidence::Ptr &incidence)
{
    remove(incidence.data());
    QVector<Incidence::Ptr> &bucket = m_buckets[date];
    m_slots.insert(incidence.data(), Slot {date, int(bucket.size())});
    bucket.append(incidence);
}

void DateIndex::remove(const Incidence *incidence)
{
    const auto slot = m_slots.find(incidence);
    if (slot == m_slots.end())
        return;
    const auto bucket = m_buckets.find(slot->date);
    const int position = slot->position;
    m_slots.erase(slot);
    // The last entry of the bucket takes the place of the removed one.
    const int last = bucket->size() - 1;
    if (position != last) {
        (*bucket)[position] = std::move((*bucket)[last]);
        m_slots[bucket->at(position).data()].position = position;
    }
    bucket->removeLast();
    if (bucket->isEmpty())
        m_buckets.erase(bucket);
}

const QVector<Incidence::Ptr> &DateIndex::at(const QDate &date) const
{
    static const QVector<Incidence::Ptr> none;
    const auto bucket = m_buckets.constFind(date);
    return bucket == m_buckets.cend() ? none : bucket.value();
}

void DateIndex::clear()
{
    m_buckets.clear();
    m_slots.clear();
}

void MemoryCalendarPrivate::syncParentName(const Incidence *incidence, bool stored)
{
    QHash<QString, int> &counts = CalendarPrivate::get(q)->m_parentNameCounts;
    const QString name = stored ? incidence->relatedTo() : QString();
    const auto counted = m_parentNames.find(incidence);
    if (counted != m_parentNames.end()) {
        if (counted.value() == name)
            return;
        const auto count = counts.find(counted.value());
        if (count != counts.end() && --count.value() <= 0)
            counts.erase(count);
        m_parentNames.erase(counted);
    }
    if (!name.isEmpty()) {
        ++counts[name];
        m_parentNames.insert(incidence, name);
    }
}

QString MemoryCalendarPrivate::instanceKey(
        const QString &uid, bool master, const QDateTime &recurrenceId)
{
    // Equal recurrence ids as QDateTime compares them: the same instant, or
    // both invalid.
    QString key = uid;
    key += QChar(0);
    if (master)
        key += QLatin1Char('m');
    else if (recurrenceId.isValid())
        key += QString::number(recurrenceId.toMSecsSinceEpoch());
    else
        key += QLatin1Char('i');
    return key;
}

void MemoryCalendarPrivate::countInstanceKey(const Incidence *incidence, const QString &tableUid)
{
    const QString key = instanceKey(
            tableUid, !incidence->hasRecurrenceId(), incidence->recurrenceId());
    ++m_instanceKeys[key];
    m_instanceKeyOf.insert(incidence, qMakePair(tableUid, key));
}

void MemoryCalendarPrivate::uncountInstanceKey(const Incidence *incidence)
{
    const auto found = m_instanceKeyOf.find(incidence);
    if (found == m_instanceKeyOf.end())
        return;
    const auto count = m_instanceKeys.find(found->second);
    if (count != m_instanceKeys.end() && --count.value() <= 0)
        m_instanceKeys.erase(count);
    m_instanceKeyOf.erase(found);
}

Incidence::Ptr MemoryCalendarPrivate::findIncidence(
        const QMultiHash<QString, Incidence::Ptr> &table, const QString &uid,
        const QDateTime &recurrenceId) const
{
    // A stored incidence is found by its identifier without walking every
    // instance of its series, which made loading a series' overrides
    // quadratic. The walk below stays for what that does not find.
    if (&table >= &m_incidences[0] && &table < &m_incidences[0] + 4) {
        const Incidence::Ptr candidate = m_incidencesByIdentifier.value(
                recurrenceId.isNull() ? uid : uid + recurrenceId.toString(Qt::ISODate));
        if (candidate && &m_incidences[candidate->type()] == &table && candidate->uid() == uid
                && (recurrenceId.isNull()
                                ? !candidate->hasRecurrenceId()
                                : candidate->hasRecurrenceId()
                                        && candidate->recurrenceId() == recurrenceId)
                && m_stored.contains(candidate.data()))
            return candidate;
        if (!m_instanceKeys.contains(instanceKey(uid, recurrenceId.isNull(), recurrenceId)))
            return Incidence::Ptr();
    }
    for (auto it = table.constFind(uid); it != table.cend() && it.key() == uid; ++it) {
        const Incidence::Ptr &incidence = it.value();
        if (recurrenceId.isNull()) {
            if (!incidence->hasRecurrenceId())
                return incidence;
        } else if (incidence->hasRecurrenceId() && incidence->recurrenceId() == recurrenceId) {
            return incidence;
        }
    }
    return Incidence::Ptr();
}

void MemoryCalendarPrivate::insertIncidence(const Incidence::Ptr &incidence)
{
    const QString uid = incidence->uid();
    auto &table = m_incidences[incidence->type()];
    if (m_stored.contains(incidence.data()))
        return;
    m_stored.insert(incidence.data());
    countInstanceKey(incidence.data(), uid);
    table.insert(uid, incidence);
    m_incidencesByIdentifier.insert(incidence->instanceIdentifier(), incidence);
    syncParentName(incidence.data(), true);
    if (incidence->type() == IncidenceBase::TypeEvent) {
        RangeEvent entry;
        entry.event = incidence.staticCast<Event>();
        addSlot(m_rangeEvents, m_rangeSlots, entry);
    }
    if (incidence->type() == IncidenceBase::TypeEvent
            || incidence->type() == IncidenceBase::TypeTodo) {
        AlarmEntry entry;
        entry.incidence = incidence;
        addSlot(m_alarmEntries, m_alarmSlots, std::move(entry));
        queueAlarms(incidence.data());
    }
    indexByDate(incidence);
    if (incidence->hasRecurrenceId())
        unprepareScanned(uid); // its series now shows it in place of an occurrence
}

bool MemoryCalendarPrivate::removeIncidence(const Incidence::Ptr &incidence)
{
    const IncidenceBase::IncidenceType type = incidence->type();
    auto &table = m_incidences[type];
    const QString uid = incidence->uid();
    const Incidence::Ptr found = findIncidence(table, uid, incidence->recurrenceId());
    if (!found)
        return false;
    for (auto it = table.find(uid); it != table.end() && it.key() == uid; ++it) {
        if (it.value() == found) {
            table.erase(it);
            break;
        }
    }
    m_stored.remove(found.data());
    uncountInstanceKey(found.data());
    m_incidencesByIdentifier.remove(found->instanceIdentifier());
    syncParentName(found.data(), false);
    if (m_updating == found)
        m_updating.reset();
    removeSlot(m_rangeEvents, m_rangeSlots, found.data());
    const auto alarmSlot = m_alarmSlots.constFind(found.data());
    if (alarmSlot != m_alarmSlots.cend())
        releaseAlarms(m_alarmEntries[alarmSlot.value()]);
    removeSlot(m_alarmEntries, m_alarmSlots, found.data());
    unindexByDate(found);
    if (found->hasRecurrenceId())
        unprepareScanned(uid);
    return true;
}

void MemoryCalendarPrivate::indexByDate(const Incidence::Ptr &incidence)
{
    clearDayResults();
    const bool isEvent = incidence->type() == IncidenceBase::TypeEvent;
    const QDate date = isEvent ? eventIndexDate(*incidence.staticCast<Event>(), q->timeZone())
                               : hashingDate(*incidence, q->timeZone());
    if (date.isValid()) {
        m_incidencesForDate[incidence->type()].insert(date, incidence);
    } else if (isEvent) {
        const Event::Ptr event = incidence.staticCast<Event>();
        if (isScannedEvent(*event, q->timeZone())) {
            ScannedEvent entry;
            entry.event = event;
            prepare(entry);
            fillStepRecord(entry);
            addSlot(m_scannedEvents, m_scannedSlots, entry);
        }
    }
}

void MemoryCalendarPrivate::unindexByDate(const Incidence::Ptr &incidence)
{
    clearDayResults();
    removeSlot(m_scannedEvents, m_scannedSlots, incidence.data());
    m_incidencesForDate[incidence->type()].remove(incidence.data());
}

// ---- the alarm index ----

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
bool describeFixed(MemoryCalendarPrivate::AlarmTrack &track)
{
    using Track = MemoryCalendarPrivate::AlarmTrack;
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
    track.last = last.isValid() ? msecsSinceEpoch(last) : MemoryCalendarPrivate::noKey - 1;
    return true;
}

// Describes an alarm relative to the occurrences of a recurring incidence.
void describeSeries(
        MemoryCalendarPrivate::AlarmTrack &track, const Incidence &incidence, bool searchesReach)
{
    using Track = MemoryCalendarPrivate::AlarmTrack;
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

void MemoryCalendarPrivate::queueAlarms(const Incidence *incidence) const
{
    if (!m_alarmIndexBuilt)
        return; // the first query prepares every entry
    // Many changes between two queries: preparing everything is cheaper
    // than keeping the queue.
    if (m_staleAlarmEntries.size() >= m_alarmEntries.size()) {
        m_alarmIndexBuilt = false;
        m_staleAlarmEntries.clear();
        return;
    }
    m_staleAlarmEntries.push_back(incidence);
}

void MemoryCalendarPrivate::releaseAlarms(const AlarmEntry &entry) const
{
    for (int id : entry.tracks) {
        AlarmTrack &track = m_alarmTracks[id];
        track.live = false;
        ++track.generation; // its heap item is stale now
        track.alarm.reset();
        m_freeAlarmTracks.push_back(id);
        --m_liveAlarmTracks;
    }
    entry.tracks.clear();
    if (entry.prepared) {
        entry.prepared = false;
        queueAlarms(entry.incidence.data());
    }
}

void MemoryCalendarPrivate::clearAlarmIndex()
{
    m_alarmTracks.clear();
    m_freeAlarmTracks.clear();
    m_liveAlarmTracks = 0;
    m_alarmHeap.clear();
    m_staleAlarmEntries.clear();
    m_alarmIndexBuilt = false;
}

void MemoryCalendarPrivate::prepareAlarms(const AlarmEntry &entry, qint64 reference) const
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
        AlarmTrack track;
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
        if (m_freeAlarmTracks.empty()) {
            id = int(m_alarmTracks.size());
            m_alarmTracks.push_back(std::move(track));
        } else {
            id = m_freeAlarmTracks.back();
            m_freeAlarmTracks.pop_back();
            track.generation = m_alarmTracks[id].generation;
            m_alarmTracks[id] = std::move(track);
        }
        ++m_liveAlarmTracks;
        entry.tracks.push_back(id);
        AlarmTrack &stored = m_alarmTracks[id];
        stored.key = alarmKey(stored, reference);
        pushAlarm(stored, id);
    }
}

qint64 MemoryCalendarPrivate::nextOccurrence(AlarmTrack &track, qint64 after) const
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

qint64 MemoryCalendarPrivate::alarmKey(AlarmTrack &track, qint64 after) const
{
    switch (track.kind) {
    case AlarmTrack::Fixed: {
        if (after < track.first)
            return track.first;
        if (track.count == 0)
            return noKey;
        const qint64 repetition = (after - track.first) / track.step + 1;
        return repetition <= track.count ? track.first + repetition * track.step : noKey;
    }
    case AlarmTrack::Span:
        return after < track.first ? track.first : after < track.last ? after + 1 : noKey;
    case AlarmTrack::Series: {
        const qint64 t = nextOccurrence(track, after - track.shift);
        return t == noKey ? noKey : t + track.shift;
    }
    case AlarmTrack::SeriesSpan: {
        const qint64 t = nextOccurrence(track, after - track.reach);
        return t == noKey ? noKey : std::max(t + track.shift, after + 1);
    }
    case AlarmTrack::Always:
        break;
    }
    return after + 1;
}

void MemoryCalendarPrivate::pushAlarm(AlarmTrack &track, int id) const
{
    if (track.key == noKey)
        return;
    ++track.generation;
    m_alarmHeap.push_back(AlarmHeapItem {track.key, id, track.generation});
    std::push_heap(m_alarmHeap.begin(), m_alarmHeap.end(), laterAlarm);
}

bool MemoryCalendarPrivate::alarmDue(AlarmTrack &track, const QDateTime &from, const QDateTime &to,
        qint64 fromMs, qint64 toMs, const Duration &period) const
{
    switch (track.kind) {
    case AlarmTrack::Fixed:
        // Alarm::nextRepetition() of the second before from.
        return alarmKey(track, fromMs - 1000) <= toMs;
    case AlarmTrack::Span: {
        const QDateTime t = track.alarm->nextRepetition(from.addSecs(-1));
        return t.isValid() && t <= to;
    }
    case AlarmTrack::Series: {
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
    case AlarmTrack::SeriesSpan:
    case AlarmTrack::Always:
        break;
    }
    return dueRecurringAlarm(*track.alarm, *track.incidence, from, to, period).isValid();
}

Alarm::List MemoryCalendarPrivate::indexedAlarms(const QDateTime &from, const QDateTime &to) const
{
    const qint64 fromMs = msecsSinceEpoch(from);
    const qint64 toMs = msecsSinceEpoch(to);
    const qint64 reference = fromMs - keySlack;
    if (!m_alarmIndexBuilt || reference < m_alarmReference) {
        // Keys made for a later reference say nothing about this one.
        m_alarmHeap.clear();
        for (const AlarmEntry &entry : m_alarmEntries) {
            if (!entry.prepared) {
                prepareAlarms(entry, reference);
                continue;
            }
            for (int id : entry.tracks) {
                AlarmTrack &track = m_alarmTracks[id];
                track.key = alarmKey(track, reference);
                pushAlarm(track, id);
            }
        }
        m_staleAlarmEntries.clear();
        m_alarmIndexBuilt = true;
    } else {
        for (const Incidence *incidence : m_staleAlarmEntries) {
            const auto slot = m_alarmSlots.constFind(incidence);
            if (slot != m_alarmSlots.cend() && !m_alarmEntries[slot.value()].prepared)
                prepareAlarms(m_alarmEntries[slot.value()], reference);
        }
        m_staleAlarmEntries.clear();
    }
    m_alarmReference = reference;

    // Every track whose key is not after the window may be due.
    std::vector<int> candidates;
    while (!m_alarmHeap.empty() && m_alarmHeap.front().key <= toMs) {
        std::pop_heap(m_alarmHeap.begin(), m_alarmHeap.end(), laterAlarm);
        const AlarmHeapItem item = m_alarmHeap.back();
        m_alarmHeap.pop_back();
        const AlarmTrack &track = m_alarmTracks[item.track];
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
        AlarmTrack &track = m_alarmTracks[id];
        track.key = alarmKey(track, reference);
        if (track.key <= toMs && alarmDue(track, from, to, fromMs, toMs, period)) {
            due.push_back(Due {track.incidence->type() == IncidenceBase::TypeTodo,
                    m_alarmSlots.value(track.incidence), track.position, &track.alarm});
        }
    }
    // Pushed after the tests, which read m_alarmTracks without moving it.
    for (int id : candidates)
        pushAlarm(m_alarmTracks[id], id);
    // Items of released tracks stay in the heap until popped; when they
    // outnumber the live ones, the heap is made again from the live tracks.
    if (m_alarmHeap.size() > 2 * size_t(m_liveAlarmTracks) + 1024) {
        m_alarmHeap.clear();
        for (int id = 0; id < int(m_alarmTracks.size()); ++id) {
            if (m_alarmTracks[id].live)
                pushAlarm(m_alarmTracks[id], id);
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

Alarm::List MemoryCalendarPrivate::scannedAlarms(const QDateTime &from, const QDateTime &to) const
{
    Alarm::List result;
    for (const IncidenceBase::IncidenceType type :
            {IncidenceBase::TypeEvent, IncidenceBase::TypeTodo}) {
        for (const AlarmEntry &entry : m_alarmEntries) {
            const Incidence::Ptr &incidence = entry.incidence;
            if (incidence->type() != type)
                continue;
            if (type == IncidenceBase::TypeTodo && incidence.staticCast<Todo>()->isCompleted())
                continue;
            if (incidence->recurs())
                q->appendRecurringAlarms(result, incidence, from, to);
            else
                q->appendAlarms(result, incidence, from, to);
        }
    }
    return result;
}
void MemoryCalendarPrivate::prepare(const RangeEvent &entry) const
{
    const Event &event = *entry.event;
    const QDateTime start = event.dtStart();
    const QDateTime end = event.dtEnd();
    entry.simple = start.isValid() && end.isValid();
    entry.recurs = event.recurs();
    entry.finite = entry.recurs && event.recurrence()->duration() != -1;
    entry.startMs = entry.simple ? start.toMSecsSinceEpoch() : 0;
    entry.endMs = entry.simple ? end.toMSecsSinceEpoch() : 0;
    entry.recurrenceEnd = entry.finite ? event.recurrence()->endDate() : QDate();
    // The instants of a floating value are those of the process's zone, which
    // has nothing to do with the zone of the query.
    entry.wallClock =
            entry.simple && !entry.recurs && (event.allDay() || start.timeSpec() == Qt::LocalTime);
    entry.prepared = true;
}

void MemoryCalendarPrivate::invalidate(const QString &uid)
{
    clearDayResults();
    const auto &todos = m_incidences[IncidenceBase::TypeTodo];
    for (auto it = todos.constFind(uid); it != todos.cend() && it.key() == uid; ++it) {
        const auto alarm = m_alarmSlots.constFind(it.value().data());
        if (alarm != m_alarmSlots.cend())
            releaseAlarms(m_alarmEntries[alarm.value()]);
    }
    const auto &events = m_incidences[IncidenceBase::TypeEvent];
    for (auto it = events.constFind(uid); it != events.cend() && it.key() == uid; ++it) {
        const Incidence *event = it.value().data();
        const auto alarm = m_alarmSlots.constFind(event);
        if (alarm != m_alarmSlots.cend())
            releaseAlarms(m_alarmEntries[alarm.value()]);
        const auto range = m_rangeSlots.constFind(event);
        if (range != m_rangeSlots.cend())
            m_rangeEvents.at(range.value()).prepared = false;
        const auto scanned = m_scannedSlots.constFind(event);
        if (scanned != m_scannedSlots.cend()) {
            m_scannedEvents[scanned.value()].prepared = false;
            m_scannedEvents[scanned.value()].stepped = false;
        }
    }
}

void MemoryCalendarPrivate::clearScanned()
{
    m_scannedEvents.clear();
    m_scannedSlots.clear();
    clearDayResults();
}

void MemoryCalendarPrivate::rebuildDateIndex()
{
    clearScanned();
    m_zoneCache.reset(q->timeZone());
    for (int type = 0; type < typeCount; ++type) {
        m_incidencesForDate[type].clear();
        for (const Incidence::Ptr &incidence : qAsConst(m_incidences[type]))
            indexByDate(incidence);
    }
}

EventDayBounds MemoryCalendarPrivate::computeBounds(const ScannedEvent &scanned) const
{
    const Event &event = *scanned.event;
    const QTimeZone zone = q->timeZone();
    EventDayBounds bounds;
    bounds.valid = true;
    if (scanned.test == ScannedEvent::Occurrences && !scanned.recurs)
        return bounds; // a this-and-future exception shows where its series goes on
    if (!event.recurs()) {
        // A multi-day event is found on the days from its start to its end.
        const QDateTime start = event.dtStart();
        const QDateTime end = event.dtEnd();
        if (event.allDay()) {
            bounds.firstDay = start.date().toJulianDay();
            bounds.lastDay = std::max(bounds.firstDay, end.date().toJulianDay());
        } else if (start.timeSpec() == Qt::LocalTime) {
            // Floating: wall-clock time in the calendar's zone, never the
            // process's, so its fields are read as they stand.
            QDate first, last;
            wallClockDays(event, &first, &last);
            bounds.firstDay = first.toJulianDay();
            bounds.lastDay = last.toJulianDay();
        } else {
            bounds.firstDay = dateInZone(start, zone).toJulianDay();
            bounds.lastDay = dateOfMs(lastInstantMs(start, end), zone).toJulianDay();
        }
        return bounds;
    }
    if (scanned.moves)
        return bounds; // this-and-future exceptions move occurrences anywhere
    const Recurrence *recurrence = event.recurrence();
    const QDateTime start = recurrence->startDateTime();
    if (!start.isValid())
        return bounds;
    // No occurrence falls on a day that ends before the start; a day's slack
    // covers the wall-clock reading of the day's end in the zone.
    bounds.firstDay = std::min(start.date(), start.toTimeZone(zone).date()).toJulianDay() - 1;
    const QDateTime end = recurrence->endDateTime();
    if (!end.isValid())
        return bounds; // some rule recurs forever
    // An occurrence that starts on the last day reaches the days of its length.
    const qint64 reach =
            std::max<qint64>(scanned.span, (scanned.reachMs + msecsPerDay - 1) / msecsPerDay);
    bounds.lastDay = std::max(end.date(), end.toTimeZone(zone).date()).toJulianDay() + 1 + reach;
    return bounds;
}

bool MemoryCalendarPrivate::hasExceptions(const Event &event) const
{
    const auto &events = m_incidences[IncidenceBase::TypeEvent];
    const QString uid = event.uid();
    for (auto it = events.constFind(uid); it != events.cend() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId())
            return true;
    }
    return false;
}

void MemoryCalendarPrivate::unprepareScanned(const QString &uid)
{
    // What is prepared for an instance depends on its own data only; the
    // series shows its instances in place of occurrences, so the master's
    // is the one that goes stale.
    const Incidence::Ptr master =
            findIncidence(m_incidences[IncidenceBase::TypeEvent], uid, QDateTime());
    if (master) {
        const auto scanned = m_scannedSlots.constFind(master.data());
        if (scanned != m_scannedSlots.cend())
            m_scannedEvents[scanned.value()].prepared = false;
    }
    clearDayResults();
}

bool MemoryCalendarPrivate::shownInWindow(
        const Event::Ptr &event, const OccurrenceWindow &window) const
{
    Incidence::Ptr master = event;
    if (event->hasRecurrenceId()) {
        master = findIncidence(m_incidences[IncidenceBase::TypeEvent], event->uid(), QDateTime());
        if (!master || !master->recurs())
            master.reset(); // an exception of its own
    } else if (!event->recurs()) {
        master.reset();
    }
    if (!master)
        return window.overlaps(*event, event->dtStart(), event->dtEnd());
    QVector<Occurrence> occurrences;
    appendRecurringOccurrences(occurrences, master, q->instances(master), window);
    return std::any_of(occurrences.cbegin(), occurrences.cend(),
            [&](const Occurrence &occurrence) { return occurrence.incidence == event; });
}

void MemoryCalendarPrivate::prepare(const ScannedEvent &scanned) const
{
    const Event &event = *scanned.event;
    scanned.recurs = event.recurs();
    const QDateTime start = event.dtStart();
    const QDateTime end = event.dtEnd();
    // An event whose start and end share a date is never multi-day; only
    // the others pay for isMultiDay()'s comparison of zoned date-times.
    scanned.multiDay = start.date() != end.date() && event.isMultiDay();
    scanned.span = 0;
    scanned.lengthMs = 0;
    scanned.lateDays = 0;
    scanned.reachMs = 0;
    scanned.moves = false;
    if (!scanned.recurs) {
        scanned.test = event.hasRecurrenceId() && event.thisAndFuture()
                ? ScannedEvent::Occurrences
                : ScannedEvent::Bounds;
    } else {
        const Recurrence *recurrence = event.recurrence();
        // A daily duration lasts hours more or less over a clock change; an
        // RDATE or EXDATE date of a timed series means the start's clock
        // time on that date in the start's zone, where the day test of the
        // recurrence reads the date in the zone asked.
        bool varying = !event.allDay()
                && ((event.hasDuration() && event.duration().isDaily())
                        || !recurrence->rDates().isEmpty() || !recurrence->exDates().isEmpty());
        const auto rDateTimes = recurrence->rDateTimes();
        for (const QDateTime &rdate : rDateTimes) {
            const Period period = recurrence->rDateTimePeriod(rdate);
            if (period.isValid()) {
                varying = true;
                scanned.reachMs = std::max(scanned.reachMs, rdate.msecsTo(period.end()));
            }
        }
        // The length of an occurrence, read without building date-times
        // (a daily duration is a day's length here, which varying allows for).
        qint64 length = 0;
        if (event.hasDuration())
            length = std::max<qint64>(0, qint64(event.duration().asSeconds()) * 1000);
        else if (start.isValid() && end.isValid())
            length = std::max<qint64>(0, msecsSinceEpoch(end) - msecsSinceEpoch(start));
        scanned.reachMs = std::max(scanned.reachMs, length + (varying ? 2 * msPerHour : 0));
        if (event.allDay())
            scanned.span = std::max<qint64>(0, start.date().daysTo(end.date()));
        scanned.replaced.clear();
        if (hasExceptions(event)) {
            const Incidence::List exceptions = q->instances(scanned.event);
            for (const Incidence::Ptr &exception : exceptions) {
                const QDateTime id = exception->recurrenceId();
                scanned.moves = scanned.moves || exception->thisAndFuture();
                if (id.isValid()) {
                    scanned.replaced.push_back(
                            event.allDay() ? id.date().toJulianDay() : msecsSinceEpoch(id));
                }
            }
            std::sort(scanned.replaced.begin(), scanned.replaced.end());
        }
        if (scanned.moves || varying) {
            scanned.test = ScannedEvent::Occurrences;
            if (!event.allDay())
                scanned.span = (scanned.reachMs + 2 * msPerHour) / msecsPerDay + 1;
        } else if (event.allDay()) {
            scanned.test = ScannedEvent::AllDay;
        } else {
            scanned.test = ScannedEvent::Timed;
            scanned.lengthMs = length;
            // How many days later an occurrence may still run: from a clock
            // time that the rules keep, its time of day in the calendar's zone
            // and the length tell, allowing for the clock changes of the
            // calendar's zone and, for a start in another zone, of that
            // zone's too; otherwise the length alone bounds it.
            if (length > 0) {
                const auto rules = recurrence->rRules();
                const bool fixedTime = rDateTimes.isEmpty() && start.isValid()
                        && std::all_of(rules.cbegin(), rules.cend(), [](const RecurrenceRule *rule) {
                               const auto period = rule->recurrenceType();
                               return period != RecurrenceRule::PeriodSecondly
                                       && period != RecurrenceRule::PeriodMinutely
                                       && period != RecurrenceRule::PeriodHourly
                                       && rule->byHours().isEmpty() && rule->byMinutes().isEmpty()
                                       && rule->bySeconds().isEmpty();
                           });
                if (fixedTime) {
                    const bool sameZone =
                            start.timeSpec() == Qt::TimeZone && start.timeZone() == m_zoneCache.zone();
                    const LocalSeconds local = m_zoneCache.toLocal(utcSeconds(start));
                    qint64 latestMs = qint64(secsOfDayOf(local)) * 1000;
                    if (sameZone) {
                        latestMs += 2 * msPerHour; // a day an hour short, and a margin
                    } else {
                        // In another zone's clock the time moves by the two
                        // zones' changes, possibly over midnight, which makes
                        // any time of the day possible.
                        latestMs += 4 * msPerHour;
                        if (latestMs >= msecsPerDay || latestMs < 8 * msPerHour)
                            latestMs = msecsPerDay;
                    }
                    scanned.lateDays = int((latestMs + length - 1) / msecsPerDay);
                } else {
                    scanned.lateDays = int((length + 2 * msPerHour - 1) / msecsPerDay + 1);
                }
            }
            scanned.span = scanned.lateDays;
        }
    }
    // A multi-day event that does not recur is found on the days of its
    // bounds: they are the whole test. A recurring event's bounds wait for
    // its first window, since its first days are answered by the exact test.
    scanned.bounds = scanned.recurs ? EventDayBounds() : computeBounds(scanned);
    scanned.lastDay = 0;
    scanned.walk = 0;
    scanned.windowLength = 0;
    scanned.windowFirst = 1;
    scanned.windowLast = 0;
    scanned.prepared = true;
}

void MemoryCalendarPrivate::fillStepRecord(const ScannedEvent &scanned) const
{
    scanned.stepped = false;
    const QTimeZone &zone = m_zoneCache.zone();
    if (!scanned.recurs || !zone.isValid())
        return;
    // Recurrence::recursOn() reduces to the start's date and the one rule's
    // answer only without any other source of dates or exceptions.
    const Recurrence *recurrence = scanned.event->recurrence();
    const auto rules = recurrence->rRules();
    if (rules.size() != 1 || recurrence->allDay() || !recurrence->exRules().isEmpty()
            || !recurrence->rDates().isEmpty() || !recurrence->rDateTimes().isEmpty()
            || !recurrence->exDates().isEmpty() || !recurrence->exDateTimes().isEmpty())
        return;
    const QDateTime start = recurrence->startDateTime();
    if (!start.isValid()
            || !RecurrenceRulePrivate::get(rules.first())->dayStepRule(m_zoneCache, &scanned.stepRule))
        return;
    scanned.startDay = dateInZone(start, zone).toJulianDay();
    scanned.stepped = true;
}

int MemoryCalendarPrivate::steppedRecursOn(const ScannedEvent &scanned, qint64 day) const
{
    // Recurrence::recursOn(): nothing before the start's date; the start's
    // date itself is left to the full test, which also compares the end of
    // that day with the start.
    if (day < scanned.startDay)
        return 0;
    if (day == scanned.startDay)
        return -1;
    return dayStepRecursOn(scanned.stepRule, m_zoneCache, day);
}

bool MemoryCalendarPrivate::placeWindow(const ScannedEvent &scanned, qint64 day) const
{
    const qint64 step = day - scanned.lastDay;
    const bool continuing = scanned.walk > 0 && (step == 1 || step == -1);
    scanned.lastDay = day;
    if (!continuing) {
        scanned.walk = 1;
        scanned.windowLength = 0;
        return false;
    }
    // The count stops one past exactDays: from then on every day that
    // leaves a window is answered by a new one.
    if (scanned.walk <= ScannedEvent::exactDays)
        ++scanned.walk;
    if (scanned.walk <= ScannedEvent::exactDays)
        return false;
    scanned.windowLength = scanned.windowLength
            ? std::min(2 * scanned.windowLength, ScannedEvent::windowDays)
            : ScannedEvent::firstWindowDays;
    if (!scanned.bounds.valid)
        scanned.bounds = computeBounds(scanned);
    if (!scanned.bounds.contains(day))
        return false;
    // The window runs on in the walk's direction and stays inside the bounds.
    const qint64 length = scanned.windowLength;
    const qint64 first = std::max(step > 0 ? day : day - length + 1, scanned.bounds.firstDay);
    const qint64 last = std::min(step > 0 ? day + length - 1 : day, scanned.bounds.lastDay);
    computeCandidates(scanned, first, last);
    return true;
}

void MemoryCalendarPrivate::computeCandidates(
        const ScannedEvent &scanned, qint64 firstDay, qint64 lastDay) const
{
    Q_ASSERT(firstDay <= lastDay && lastDay - firstDay < ScannedEvent::windowDays);
    scanned.windowFirst = firstDay;
    scanned.windowLast = lastDay;
    scanned.candidateBits.fill(0);
    scanned.decidedBits.fill(0);
    scanned.foundBits.fill(0);
    scanned.dense = false;

    if (scanned.moves) {
        scanned.dense = true; // this-and-future exceptions move occurrences anywhere
        return;
    }
    const Event &event = *scanned.event;
    const Recurrence *recurrence = event.recurrence();
    const QTimeZone zone = q->timeZone();
    const bool allDay = event.allDay();
    // Occurrences that start up to span days before the window reach into it.
    const QDate first = QDate::fromJulianDay(scanned.windowFirst - scanned.span - 1);
    const QDate last = QDate::fromJulianDay(scanned.windowLast + 1);
    const QDateTime from = makeDateTime(first, QTime(0, 0), zone);
    const QDateTime to = makeDateTime(last, QTime(23, 59, 59, 999), zone);
    const qint64 maxOccurrences = 2 * (scanned.windowLast - scanned.windowFirst + scanned.span + 3);
    // A multi-day occurrence is found on each day that it spans.
    const auto markDays = [&](qint64 jd, qint64 span) {
        for (qint64 k = 0; k <= span; ++k) {
            const qint64 offset = jd + k - scanned.windowFirst;
            if (offset >= 0 && offset < ScannedEvent::windowDays)
                scanned.candidateBits[offset / 64] |= quint64(1) << (offset % 64);
        }
    };
    // An occurrence counts on its date in the calendar's zone; the start and
    // the occurrences of all-day rules also on the date in their own
    // TimeSpec, which the start-date and all-day tests read.
    const auto markDay = [&](qint64 jd) { markDays(jd, scanned.span); };
    // A timed occurrence is found on the days from its start to its end.
    const auto mark = [&](const QDateTime &dt, bool ownDate) {
        if (!dt.isValid())
            return;
        if (ownDate)
            markDay(dt.date().toJulianDay());
        if (allDay) {
            markDay(julianDayOf(m_zoneCache.toLocal(UtcSeconds(dt.toSecsSinceEpoch()))));
            return;
        }
        const qint64 startMs = msecsSinceEpoch(dt);
        const qint64 lastMs = startMs + std::max<qint64>(0, scanned.reachMs - 1);
        const qint64 firstJd =
                julianDayOf(m_zoneCache.toLocal(UtcSeconds(floorDiv(startMs, 1000))));
        const qint64 lastJd =
                julianDayOf(m_zoneCache.toLocal(UtcSeconds(floorDiv(lastMs, 1000))));
        markDays(firstJd, lastJd - firstJd);
    };
    // Where every listed time of the rules is an occurrence (nothing excepts
    // or replaces one), a timed occurrence's later days are decided here:
    // it runs into them. Its first day is left to the exact test.
    const bool exactSpans = scanned.test == ScannedEvent::Timed && scanned.replaced.empty()
            && scanned.lengthMs > 0 && recurrence->exRules().isEmpty()
            && recurrence->exDates().isEmpty() && recurrence->exDateTimes().isEmpty();
    const auto decideSpan = [&](const QDateTime &dt) {
        const qint64 startMs = msecsSinceEpoch(dt);
        const qint64 lastMs = startMs + scanned.lengthMs - 1;
        const qint64 firstJd =
                julianDayOf(m_zoneCache.toLocal(UtcSeconds(floorDiv(startMs, 1000))));
        const qint64 lastJd =
                julianDayOf(m_zoneCache.toLocal(UtcSeconds(floorDiv(lastMs, 1000))));
        for (qint64 jd = firstJd + 1; jd <= lastJd; ++jd) {
            const qint64 offset = jd - scanned.windowFirst;
            if (offset < 0 || offset >= ScannedEvent::windowDays)
                continue;
            const quint64 bit = quint64(1) << (offset % 64);
            scanned.decidedBits[offset / 64] |= bit;
            scanned.foundBits[offset / 64] |= bit;
        }
    };
    const auto rules = recurrence->rRules();
    for (const RecurrenceRule *rule : rules) {
        const RecurrenceRule::PeriodType period = rule->recurrenceType();
        if (period == RecurrenceRule::PeriodSecondly || period == RecurrenceRule::PeriodMinutely
                || period == RecurrenceRule::PeriodHourly) {
            scanned.dense = true;
            return;
        }
        const QList<QDateTime> times = rule->timesInInterval(from, to);
        // A list cut short by the expansion caps (or ending in the marker of
        // an incomplete list) cannot tell where the event is not.
        if (times.size() > maxOccurrences
                || std::any_of(times.cbegin(), times.cend(),
                        [](const QDateTime &dt) { return !dt.isValid(); })) {
            scanned.dense = true;
            return;
        }
        for (const QDateTime &dt : times) {
            mark(dt, rule->allDay());
            if (exactSpans && dt.isValid())
                decideSpan(dt);
        }
    }
    mark(recurrence->startDateTime(), true);
    const auto rDateTimes = recurrence->rDateTimes();
    for (const QDateTime &dt : rDateTimes)
        mark(dt, recurrence->allDay());
    // A timed series' RDATE date takes the start's clock time in the start's
    // zone, which may lie on the day before or after in the calendar's.
    const auto rDates = recurrence->rDates();
    for (const QDate &date : rDates)
        markDays(date.toJulianDay() - (allDay ? 0 : 1), scanned.span + (allDay ? 0 : 2));
}

bool MemoryCalendarPrivate::replacedNear(
        const ScannedEvent &scanned, const QDate &date, const QTimeZone &zone) const
{
    if (scanned.replaced.empty())
        return false;
    qint64 from;
    qint64 to;
    if (scanned.test == ScannedEvent::AllDay) {
        // The occurrences of the days from span days before.
        from = date.toJulianDay() - scanned.span - 1;
        to = date.toJulianDay() + 1;
    } else {
        // The occurrences that may reach the day, clock changes allowed for.
        const qint64 midnight = startOfDaySecs(date, zone);
        const qint64 next = startOfDaySecs(date.addDays(1), zone);
        if (midnight == ZoneCache::invalidTime || next == ZoneCache::invalidTime)
            return true;
        from = midnight * 1000 - scanned.lengthMs - 2 * msPerHour;
        to = next * 1000 + 2 * msPerHour;
    }
    const auto it = std::lower_bound(scanned.replaced.cbegin(), scanned.replaced.cend(), from);
    return it != scanned.replaced.cend() && *it <= to;
}

bool MemoryCalendarPrivate::recursWithinSpan(const ScannedEvent &scanned, const QDate &date,
        const QTimeZone &zone, bool ownZone) const
{
    const Event &event = *scanned.event;
    const qint64 day = date.toJulianDay();
    switch (scanned.test) {
    case ScannedEvent::Bounds:
        return scanned.bounds.contains(day);
    case ScannedEvent::Occurrences:
        return shownInWindow(scanned.event, dayWindow(date, zone));
    case ScannedEvent::AllDay:
    case ScannedEvent::Timed:
        if (replacedNear(scanned, date, zone))
            return shownInWindow(scanned.event, dayWindow(date, zone));
        break;
    }
    switch (scanned.test) {
    case ScannedEvent::Bounds:
    case ScannedEvent::Occurrences:
        return false; // answered above
    case ScannedEvent::AllDay: {
        // An occurrence that starts up to span days before is found too.
        // The dates of the series are those of its start's zone.
        const QDateTime start = event.dtStart();
        const QTimeZone startZone = start.timeSpec() == Qt::TimeZone ? start.timeZone() : zone;
        // No occurrence starts before the first date of the series (its
        // start or an earlier RDATE): a day before a series of long
        // occurrences need not step back through all of their span.
        qint64 firstDay = start.date().isValid() ? start.date().toJulianDay() : day - scanned.span;
        const auto rDates = event.recurrence()->rDates();
        for (const QDate &rdate : rDates)
            firstDay = std::min(firstDay, rdate.toJulianDay());
        const auto rDateTimes = event.recurrence()->rDateTimes();
        for (const QDateTime &rdate : rDateTimes) {
            if (rdate.isValid())
                firstDay = std::min(firstDay, rdate.date().toJulianDay() - 1);
        }
        // A day the zone skips moves its occurrence to the next day.
        const qint64 lastBack = std::min<qint64>(scanned.span, day - firstDay + 1);
        bool skipped = false;
        for (qint64 i = 0; i <= lastBack; ++i) {
            if (event.recursOn(date.addDays(-i), zone))
                return true;
            skipped = skipped || skipsDay(date.addDays(-i - 1), zone)
                    || skipsDay(date.addDays(-i - 1), startZone);
        }
        if (!skipped)
            return false;
        // An all-day occurrence of a day that the zone skips is listed on
        // the next day; the listing tells where.
        const QList<QDateTime> times = event.recurrence()->timesInInterval(
                makeDateTime(date.addDays(-scanned.span - 2), QTime(0, 0), zone),
                makeDateTime(date.addDays(1), QTime(0, 0), zone));
        return std::any_of(times.cbegin(), times.cend(), [&](const QDateTime &t) {
            return t.date() <= date && t.date().addDays(scanned.span) >= date;
        });
    }
    case ScannedEvent::Timed:
        break;
    }
    // An occurrence that starts on the day is in it, whatever its length.
    const bool stepped = scanned.stepped && ownZone;
    const auto recursOn = [&](qint64 i) {
        const int answer = stepped ? steppedRecursOn(scanned, day - i) : -1;
        return answer > 0 || (answer < 0 && event.recursOn(date.addDays(-i), zone));
    };
    if (recursOn(0))
        return true;
    const int lateDays = ownZone ? scanned.lateDays
                                 : int((scanned.lengthMs + 2 * msPerHour - 1) / msecsPerDay + 1);
    if (scanned.lengthMs <= 0 || lateDays <= 0)
        return false;
    // Midnights in the calendar's zone from its own offsets.
    const auto midnightOf = [&](qint64 jd) {
        return ownZone ? m_zoneCache.toUtc(localSeconds(jd, 0), true).value
                       : startOfDaySecs(QDate::fromJulianDay(jd), zone);
    };
    const qint64 midnightSecs = midnightOf(day);
    if (midnightSecs == ZoneCache::invalidTime)
        return false;
    const qint64 midnightMs = midnightSecs * 1000;
    // The days before, not counting any that the zone skips. A recorded
    // event's occurrence of a day starts at its clock time on that day.
    bool earlier = false;
    for (int i = 1, counted = 0; counted < lateDays && !earlier; ++i) {
        if (midnightOf(day - i) == midnightOf(day - i + 1))
            continue; // a day that the zone skips
        ++counted;
        const int answer = stepped ? steppedRecursOn(scanned, day - i) : -1;
        if (answer == 0)
            continue;
        if (answer > 0) {
            const LocalSeconds local = localSeconds(day - i, scanned.stepRule.timeOfDay);
            const qint64 startUtc = m_zoneCache.toUtc(local, true).value;
            if (startUtc != ZoneCache::invalidTime) {
                if (startUtc * 1000 + scanned.lengthMs > midnightMs)
                    return true;
                continue;
            }
        }
        earlier = event.recursOn(date.addDays(-i), zone);
    }
    if (!earlier)
        return false;
    // One that starts on an earlier day is in it if it ends after midnight.
    const Recurrence *recurrence = event.recurrence();
    const QDateTime midnight = QDateTime::fromMSecsSinceEpoch(midnightMs, Qt::UTC);
    QList<QDateTime> times =
            recurrence->timesInInterval(midnight.addMSecs(-scanned.lengthMs), midnight);
    // The start is the first occurrence, also where no rule gives it.
    const QDateTime first = recurrence->startDateTime();
    if (first.isValid() && !times.contains(first) && recurrence->recursAt(first))
        times.append(first);
    return std::any_of(times.cbegin(), times.cend(), [&](const QDateTime &t) {
        const qint64 startMs = msecsSinceEpoch(t);
        return t.isValid() && startMs < midnightMs && startMs + scanned.lengthMs > midnightMs;
    });
}

bool MemoryCalendarPrivate::occursOn(const ScannedEvent &scanned, const QDate &date,
        const QTimeZone &zone, bool ownZone) const
{
    const qint64 day = date.toJulianDay();
    // For a multi-day event that does not recur, the bounds are its first and
    // last day in the calendar's zone (the query zone here): being inside
    // them is the whole test.
    if (scanned.test == ScannedEvent::Bounds)
        return scanned.bounds.contains(day);
    if (!scanned.recurs)
        return recursWithinSpan(scanned, date, zone, ownZone);
    if (scanned.bounds.valid && !scanned.bounds.contains(day))
        return false;
    if (scanned.windowHolds(day))
        scanned.lastDay = day; // a walk that leaves the window goes on from here
    else if (!placeWindow(scanned, day))
        return recursWithinSpan(scanned, date, zone, ownZone);

    const qint64 offset = day - scanned.windowFirst;
    const quint64 bit = quint64(1) << (offset % 64);
    if (!scanned.dense && !(scanned.candidateBits[offset / 64] & bit))
        return false;
    quint64 &decided = scanned.decidedBits[offset / 64];
    quint64 &found = scanned.foundBits[offset / 64];
    if (!(decided & bit)) {
        if (recursWithinSpan(scanned, date, zone, ownZone))
            found |= bit;
        decided |= bit;
    }
    return found & bit;
}

void MemoryCalendarPrivate::appendSpanningEvents(Event::List &result, const QDate &date,
        const QTimeZone &zone, std::vector<int> *scannedSlots) const
{
    // The records answer for the zone they were made in.
    const bool ownZone = zone == m_zoneCache.zone();
    for (size_t i = 0; i < m_scannedEvents.size(); ++i) {
        const ScannedEvent &scanned = m_scannedEvents[i];
        if (!scanned.prepared)
            prepare(scanned);
        if (occursOn(scanned, date, zone, ownZone)) {
            result.append(scanned.event);
            if (scannedSlots)
                scannedSlots->push_back(int(i));
        }
    }
}

const MemoryCalendarPrivate::DayResult &MemoryCalendarPrivate::dayResult(const QDate &date) const
{
    const qint64 day = date.toJulianDay();
    const auto cached = m_dayResults.constFind(day);
    if (cached != m_dayResults.cend())
        return cached.value();
    // The date index holds the events in the calendar's zone.
    DayResult result;
    // Nothing happens on a day that the zone skips (Samoa's 30 December 2011).
    const QTimeZone zone = q->timeZone();
    if (!skipsDay(date, zone)) {
        appendIndexed(result.events, m_incidencesForDate[IncidenceBase::TypeEvent], date);
        result.indexed = result.events.size();
        appendSpanningEvents(result.events, date, zone, &result.scannedSlots);
    }
    if (m_dayResults.size() >= maxCachedDays)
        clearDayResults();
    result.events.squeeze(); // kept for long: no spare capacity
    result.scannedSlots.shrink_to_fit();
    return m_dayResults.insert(day, std::move(result)).value();
}

Event::List MemoryCalendarPrivate::eventsForDate(const QDate &date) const
{
    return dayResult(date).events;
}

template <typename List>
List MemoryCalendarPrivate::castedList(const QMultiHash<QString, Incidence::Ptr> &table) const
{
    List list;
    list.reserve(table.size());
    for (const Incidence::Ptr &incidence : table)
        list.append(incidence.staticCast<typename List::value_type::Type>());
    return list;
}

template <typename List>
List MemoryCalendarPrivate::castedInstances(
        IncidenceBase::IncidenceType type, const Incidence::Ptr &incidence) const
{
    List list;
    if (!incidence)
        return list;
    const auto &table = m_incidences[type];
    const QString uid = incidence->uid();
    for (auto it = table.constFind(uid); it != table.cend() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId())
            list.append(it.value().staticCast<typename List::value_type::Type>());
    }
    return list;
}

// ---- construction ----

MemoryCalendar::MemoryCalendar(const QTimeZone &timeZone)
    : Calendar(timeZone)
    , d(new MemoryCalendarPrivate(this))
{
    d->m_zoneCache.reset(this->timeZone());
    // Every change of a stored incidence reaches incidenceUpdated().
    CalendarPrivate::get(this)->m_parentNamesCounted = true;
}

MemoryCalendar::MemoryCalendar(const QByteArray &timeZoneId)
    : Calendar(timeZoneId)
    , d(new MemoryCalendarPrivate(this))
{
    d->m_zoneCache.reset(this->timeZone());
    // Every change of a stored incidence reaches incidenceUpdated().
    CalendarPrivate::get(this)->m_parentNamesCounted = true;
}

MemoryCalendar::~MemoryCalendar()
{
    close();
}

void MemoryCalendar::close()
{
    setObserversEnabled(false);
    for (int type = 0; type < IncidenceBase::TypeFreeBusy; ++type) {
        // Copy first: the notification may reach code that touches the table.
        const QList<Incidence::Ptr> stored = d->m_incidences[type].values();
        for (const Incidence::Ptr &incidence : stored) {
            notifyIncidenceAboutToBeDeleted(incidence);
            incidence->unRegisterObserver(this);
        }
        d->m_incidences[type].clear();
        d->m_incidencesForDate[type].clear();
    }
    d->clearScanned();
    d->m_rangeEvents.clear();
    d->m_rangeSlots.clear();
    d->m_alarmEntries.clear();
    d->m_alarmSlots.clear();
    d->clearAlarmIndex();
    d->m_incidencesByIdentifier.clear();
    d->m_stored.clear();
    d->m_instanceKeys.clear();
    d->m_instanceKeyOf.clear();
    d->m_parentNames.clear();
    d->m_updating.reset();
    CalendarPrivate::get(this)->m_parentNameCounts.clear();
    for (auto &deleted : d->m_deletedIncidences)
        deleted.clear();
    clearNotebookAssociations();
    setModified(false);
    setObserversEnabled(true);
}

// ---- adding and deleting ----

bool MemoryCalendar::addIncidence(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return false;
    d->insertIncidence(incidence);
    notifyIncidenceAdded(incidence);
    incidence->registerObserver(this);
    setupRelations(incidence);
    setModified(true);
    return true;
}

bool MemoryCalendar::deleteIncidence(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return false;
    removeRelations(incidence);
    notifyIncidenceAboutToBeDeleted(incidence);
    incidence->unRegisterObserver(this);
    const bool removed = d->removeIncidence(incidence);
    if (removed) {
        setModified(true);
        if (deletionTracking())
            d->m_deletedIncidences[incidence->type()].insert(incidence->uid(), incidence);
        if (!incidence->hasRecurrenceId() && incidence->recurs())
            deleteIncidenceInstances(incidence);
    } else {
        qCWarning(lcVelmora).noquote() << QString::fromLatin1(incidence->typeStr())
                        + QLatin1String(" not found. uid=") + logExcerpt(incidence->uid());
    }
    notifyIncidenceDeleted(incidence);
    return removed;
}

bool MemoryCalendar::deleteIncidenceInstances(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return true;
    const IncidenceBase::IncidenceType type = incidence->type();
    const auto &table = d->m_incidences[type];
    const QString uid = incidence->uid();
    Incidence::List exceptions;
    for (auto it = table.constFind(uid); it != table.cend() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId()) {
            qCDebug(lcVelmora) << "deleting child"
                               << ", type=" << int(type) << ", uid=" << logExcerpt(uid)
                               << " from calendar";
            exceptions.append(it.value());
        }
    }
    for (const Incidence::Ptr &exception : qAsConst(exceptions))
        deleteIncidence(exception);
    return true;
}

bool MemoryCalendar::addEvent(const Event::Ptr &event)
{
    return addIncidence(event);
}

bool MemoryCalendar::deleteEvent(const Event::Ptr &event)
{
    return deleteIncidence(event);
}

bool MemoryCalendar::deleteEventInstances(const Event::Ptr &event)
{
    return deleteIncidenceInstances(event);
}

bool MemoryCalendar::addTodo(const Todo::Ptr &todo)
{
    return addIncidence(todo);
}

bool MemoryCalendar::deleteTodo(const Todo::Ptr &todo)
{
    return deleteIncidence(todo);
}

bool MemoryCalendar::deleteTodoInstances(const Todo::Ptr &todo)
{
    return deleteIncidenceInstances(todo);
}

bool MemoryCalendar::addJournal(const Journal::Ptr &journal)
{
    return addIncidence(journal);
}

bool MemoryCalendar::deleteJournal(const Journal::Ptr &journal)
{
    return deleteIncidence(journal);
}

bool MemoryCalendar::deleteJournalInstances(const Journal::Ptr &journal)
{
    return deleteIncidenceInstances(journal);
}

// ---- lookups ----

Event::Ptr MemoryCalendar::event(const QString &uid, const QDateTime &recurrenceId) const
{
    return d->findIncidence(d->m_incidences[IncidenceBase::TypeEvent], uid, recurrenceId)
            .staticCast<Event>();
}

Event::Ptr MemoryCalendar::deletedEvent(const QString &uid, const QDateTime &recurrenceId) const
{
    if (!deletionTracking())
        return Event::Ptr();
    return d->findIncidence(d->m_deletedIncidences[IncidenceBase::TypeEvent], uid, recurrenceId)
            .staticCast<Event>();
}

Event::List MemoryCalendar::deletedEvents(EventSortField sortField, SortDirection direction) const
{
    if (!deletionTracking())
        return Event::List();
    return sortEvents(d->castedList<Event::List>(d->m_deletedIncidences[IncidenceBase::TypeEvent]),
            sortField, direction);
}

Event::List MemoryCalendar::eventInstances(
        const Incidence::Ptr &event, EventSortField sortField, SortDirection direction) const
{
    return sortEvents(
            d->castedInstances<Event::List>(IncidenceBase::TypeEvent, event), sortField, direction);
}

Todo::Ptr MemoryCalendar::todo(const QString &uid, const QDateTime &recurrenceId) const
{
    return d->findIncidence(d->m_incidences[IncidenceBase::TypeTodo], uid, recurrenceId)
            .staticCast<Todo>();
}

Todo::Ptr MemoryCalendar::deletedTodo(const QString &uid, const QDateTime &recurrenceId) const
{
    if (!deletionTracking())
        return Todo::Ptr();
    return d->findIncidence(d->m_deletedIncidences[IncidenceBase::TypeTodo], uid, recurrenceId)
            .staticCast<Todo>();
}

Todo::List MemoryCalendar::deletedTodos(TodoSortField sortField, SortDirection direction) const
{
    if (!deletionTracking())
        return Todo::List();
    return sortTodos(d->castedList<Todo::List>(d->m_deletedIncidences[IncidenceBase::TypeTodo]),
            sortField, direction);
}

Todo::List MemoryCalendar::todoInstances(
        const Incidence::Ptr &todo, TodoSortField sortField, SortDirection direction) const
{
    return sortTodos(
            d->castedInstances<Todo::List>(IncidenceBase::TypeTodo, todo), sortField, direction);
}

Journal::Ptr MemoryCalendar::journal(const QString &uid, const QDateTime &recurrenceId) const
{
    return d->findIncidence(d->m_incidences[IncidenceBase::TypeJournal], uid, recurrenceId)
            .staticCast<Journal>();
}

Journal::Ptr MemoryCalendar::deletedJournal(const QString &uid, const QDateTime &recurrenceId) const
{
    if (!deletionTracking())
        return Journal::Ptr();
    return d->findIncidence(d->m_deletedIncidences[IncidenceBase::TypeJournal], uid, recurrenceId)
            .staticCast<Journal>();
}

Journal::List MemoryCalendar::deletedJournals(
        JournalSortField sortField, SortDirection direction) const
{
    if (!deletionTracking())
        return Journal::List();
    return sortJournals(
            d->castedList<Journal::List>(d->m_deletedIncidences[IncidenceBase::TypeJournal]),
            sortField, direction);
}

Journal::List MemoryCalendar::journalInstances(
        const Incidence::Ptr &journal, JournalSortField sortField, SortDirection direction) const
{
    return sortJournals(d->castedInstances<Journal::List>(IncidenceBase::TypeJournal, journal),
            sortField, direction);
}

Incidence::Ptr MemoryCalendar::instance(const QString &identifier) const
{
    return d->m_incidencesByIdentifier.value(identifier);
}

void MemoryCalendar::setUpdateLastModifiedOnChange(bool update)
{
    d->m_updateLastModified = update;
}

bool MemoryCalendar::updateLastModifiedOnChange() const
{
    return d->m_updateLastModified;
}

// ---- re-indexing ----

void MemoryCalendar::incidenceUpdate(const QString &uid, const QDateTime &recurrenceId)
{
    const Incidence::Ptr inc = incidence(uid, recurrenceId);
    if (!inc)
        return;
    if (!d->m_incidenceBeingUpdated.isEmpty()) {
        qCWarning(lcVelmora,
                "Incidence::update() called twice without an updated() call in between.");
    }
    d->m_incidenceBeingUpdated = inc->instanceIdentifier();
    d->m_updating = inc;
    d->invalidate(uid);
    d->unindexByDate(inc);
}

void MemoryCalendar::incidenceUpdated(const QString &uid, const QDateTime &recurrenceId)
{
    // The parent it names may have changed, even if a changed uid hides it
    // from the lookup below.
    if (const Incidence::Ptr updating = std::exchange(d->m_updating, Incidence::Ptr())) {
        d->syncParentName(updating.data(), true);
        const auto key = d->m_instanceKeyOf.constFind(updating.data());
        if (key != d->m_instanceKeyOf.cend()) {
            const QString tableUid = key->first;
            d->uncountInstanceKey(updating.data());
            d->countInstanceKey(updating.data(), tableUid);
        }
    }
    const Incidence::Ptr inc = incidence(uid, recurrenceId);
    if (!inc)
        return;
    d->syncParentName(inc.data(), true);
    if (!d->m_incidenceBeingUpdated.isEmpty()) {
        const QString identifier = inc->instanceIdentifier();
        if (identifier != d->m_incidenceBeingUpdated) {
            d->m_incidencesByIdentifier.remove(d->m_incidenceBeingUpdated);
            d->m_incidencesByIdentifier.insert(identifier, inc);
        }
    } else {
        qCWarning(lcVelmora,
                "Incidence::updated() called twice without an update() call in between.");
    }
    d->m_incidenceBeingUpdated.clear();
    if (d->m_updateLastModified)
        inc->setLastModified(QDateTime::currentDateTimeUtc());
    d->indexByDate(inc);
    notifyIncidenceChanged(inc);
    setModified(true);
}

void MemoryCalendar::doSetTimeZone(const QTimeZone &timeZone)
{
    Q_UNUSED(timeZone) // timeZone() already answers the new zone
    d->rebuildDateIndex();
}

// ---- queries ----

Event::List MemoryCalendar::rawEvents(EventSortField sortField, SortDirection direction) const
{
    return sortEvents(d->castedList<Event::List>(d->m_incidences[IncidenceBase::TypeEvent]),
            sortField, direction);
}

Event::List MemoryCalendar::rawEventsForDate(const QDateTime &dt) const
{
    // A floating date-time names a date of the calendar's zone, not the process's.
    return rawEventsForDate(
            dt.date(), dt.timeSpec() == Qt::LocalTime ? QTimeZone() : dt.timeZone());
}

Event::List MemoryCalendar::rawEventsForDate(const QDate &date, const QTimeZone &timeZone,
        EventSortField sortField, SortDirection direction) const
{
    if (!date.isValid())
        return Event::List();
    const QTimeZone calendarZone = this->timeZone();
    if (timeZone.isValid() && timeZone != calendarZone)
        return sortEvents(rawEvents(date, date, timeZone, false), sortField, direction);
    return sortEvents(d->eventsForDate(date), sortField, direction);
}

Event::List MemoryCalendarPrivate::eventsInWindow(
        const QDate &start, const QDate &end, const QTimeZone &zone) const
{
    Event::List result;
    if (end < start)
        return result;
    // A few weeks in the calendar's zone: the days' answers, which later
    // queries of the same days share.
    constexpr qint64 maxUnitedDays = 62;
    if (zone == q->timeZone() && start.daysTo(end) < maxUnitedDays) {
        if (start == end)
            return eventsForDate(start);
        // Answering a day may clear the cache: the days are taken one by one.
        const quint32 generation = ++m_unionGeneration;
        for (QDate date = start; date <= end; date = date.addDays(1)) {
            const DayResult &day = dayResult(date);
            for (int i = 0; i < day.indexed; ++i)
                result.append(day.events.at(i));
            for (size_t k = 0; k < day.scannedSlots.size(); ++k) {
                const ScannedEvent &scanned = m_scannedEvents[size_t(day.scannedSlots[k])];
                if (scanned.unionMark != generation) {
                    scanned.unionMark = generation;
                    result.append(day.events.at(day.indexed + int(k)));
                }
            }
        }
        return result;
    }
    const OccurrenceWindow window(makeDateTime(start, QTime(0, 0), zone),
            makeDateTime(end.addDays(1), QTime(0, 0), zone), zone);
    if (window.startMs >= window.endMs)
        return result; // days that the zone skips
    // A day's margin on each side for floating all-day dates.
    const qint64 fromMs = window.startMs - 2 * msecsPerDay;
    const qint64 toMs = window.endMs + 2 * msecsPerDay;
    for (const RangeEvent &entry : m_rangeEvents) {
        if (!entry.prepared)
            prepare(entry);
        const Event::Ptr &event = entry.event;
        if (entry.wallClock && !event->hasRecurrenceId()) {
            // An all-day date or a floating time lies on the same days in
            // every zone; its instants are those of the process's zone.
            QDate first, last;
            wallClockDays(*event, &first, &last);
            if (first <= end && last >= start)
                result.append(event);
            continue;
        }
        if (entry.simple && !entry.recurs && !event->hasRecurrenceId()) {
            if (entry.startMs >= toMs || std::max(entry.endMs, entry.startMs) < fromMs)
                continue;
            if (window.overlaps(*event, event->dtStart(), event->dtEnd()))
                result.append(event);
            continue;
        }
        if (entry.simple && entry.startMs >= toMs && !event->hasRecurrenceId())
            continue; // starts after the window, and a series shows nothing earlier
        if (shownInWindow(event, window))
            result.append(event);
    }
    return result;
}

Event::List MemoryCalendar::rawEvents(
        const QDate &start, const QDate &end, const QTimeZone &timeZone, bool inclusive) const
{
    const QTimeZone zone = timeZone.isValid() ? timeZone : this->timeZone();
    // A window of days: the events that have an occurrence in it.
    if (!inclusive && start.isValid() && end.isValid())
        return d->eventsInWindow(start, end, zone);
    const QDateTime rs = rangeStart(start, zone);
    const QDateTime re = rangeEnd(end, zone);
    const qint64 rsMs = rs.isValid() ? rs.toMSecsSinceEpoch() : 0;
    const qint64 reMs = re.isValid() ? re.toMSecsSinceEpoch() : 0;
    Event::List result;
    for (const MemoryCalendarPrivate::RangeEvent &entry : qAsConst(d->m_rangeEvents)) {
        if (!entry.prepared)
            d->prepare(entry);
        const Event::Ptr &event = entry.event;
        if (entry.wallClock) {
            // An all-day date or a floating time is on the same calendar days
            // in every zone; the same tests as below, on dates.
            const QDate first = event->dtStart().date();
            const QDate last = event->dtEnd().date();
            if ((end.isValid() && first > end) || (inclusive && start.isValid() && first < start)
                    || (start.isValid() && last < start) || (inclusive && end.isValid() && last > end)) {
                continue;
            }
            result.append(event);
            continue;
        }
        if (!entry.simple) {
            if (eventInRange(*event, rs, re, zone, inclusive))
                result.append(event);
            continue;
        }
        // The same tests as eventInRange() on the cached instants. For the
        // end of a recurrence, 23:59:59.999 of its last day lies before the
        // range start exactly when that day comes before the start date, and
        // after the range end exactly when it comes after the end date.
        if (re.isValid() && entry.startMs > reMs)
            continue;
        if (inclusive && rs.isValid() && entry.startMs < rsMs)
            continue;
        if (!entry.recurs) {
            if ((rs.isValid() && entry.endMs < rsMs)
                    || (inclusive && re.isValid() && entry.endMs > reMs)) {
                continue;
            }
            result.append(event);
        } else if (entry.finite) {
            if (!entry.recurrenceEnd.isValid() || (rs.isValid() && entry.recurrenceEnd < start)
                    || (inclusive && re.isValid() && entry.recurrenceEnd > end)) {
                continue;
            }
            result.append(event);
        } else if (!inclusive) {
            result.append(event);
        }
    }
    return result;
}

Todo::List MemoryCalendar::rawTodos(TodoSortField sortField, SortDirection direction) const
{
    return sortTodos(d->castedList<Todo::List>(d->m_incidences[IncidenceBase::TypeTodo]), sortField,
            direction);
}

Todo::List MemoryCalendar::rawTodosForDate(const QDate &date) const
{
    Todo::List result;
    if (!date.isValid())
        return result;
    appendIndexed(result, d->m_incidencesForDate[IncidenceBase::TypeTodo], date);
    const QTimeZone zone = timeZone();
    for (const Incidence::Ptr &incidence : qAsConst(d->m_incidences[IncidenceBase::TypeTodo])) {
        if (incidence->recurs() && incidence->recursOn(date, zone))
            result.append(incidence.staticCast<Todo>());
    }
    return result;
}

Todo::List MemoryCalendar::rawTodos(
        const QDate &start, const QDate &end, const QTimeZone &timeZone, bool inclusive) const
{
    Q_UNUSED(inclusive)
    const QTimeZone zone = timeZone.isValid() ? timeZone : this->timeZone();
    const QDateTime rs = rangeStart(start, zone);
    const QDateTime re = rangeEnd(end, zone);
    Todo::List result;
    for (const Incidence::Ptr &incidence : qAsConst(d->m_incidences[IncidenceBase::TypeTodo])) {
        const Todo::Ptr todo = incidence.staticCast<Todo>();
        if (!isVisible(incidence))
            continue;
        QDateTime reference;
        if (todo->hasDueDate())
            reference = todo->dtDue();
        else if (todo->hasStartDate())
            reference = todo->dtStart();
        if (!reference.isValid())
            continue;
        if (!todo->recurs()) {
            // On the calendar of the zone: an all-day or floating due date
            // is not moved by the process's zone.
            const QDate day = calendarDate(reference, todo->allDay(), zone);
            if ((!start.isValid() || day >= start) && (!end.isValid() || day <= end))
                result.append(todo);
        } else if (todo->recurrence()->duration() != -1) {
            const QDateTime last = rangeEnd(todo->recurrence()->endDate(), zone);
            if (last.isValid() && (!rs.isValid() || last >= rs))
                result.append(todo);
        } else {
            result.append(todo);
        }
    }
    return result;
}

Journal::List MemoryCalendar::rawJournals(JournalSortField sortField, SortDirection direction) const
{
    return sortJournals(d->castedList<Journal::List>(d->m_incidences[IncidenceBase::TypeJournal]),
            sortField, direction);
}

Journal::List MemoryCalendar::rawJournalsForDate(const QDate &date) const
{
    Journal::List result;
    appendIndexed(result, d->m_incidencesForDate[IncidenceBase::TypeJournal], date);
    return result;
}

Alarm::List MemoryCalendar::alarms(const QDateTime &from, const QDateTime &to, bool) const
{
    // The index needs a window in the right order; the debug lines that the
    // alarm helpers write for each due alarm come from the plain collection.
    if (!from.isValid() || !to.isValid() || to < from || lcVelmora().isDebugEnabled())
        return d->scannedAlarms(from, to);
    return d->indexedAlarms(from, to);
}

} // namespace Velmora
