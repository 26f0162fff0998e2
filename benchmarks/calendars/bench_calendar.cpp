// MemoryCalendar at scale. A deterministic generator builds calendars of
// 10,000 and 100,000 events over the years 2025 and 2026 in three zones
// (about 70 % single timed events, a few of them multi-day, 20 % recurring
// with rules of every period, some with exception dates or moved exceptions,
// 10 % all-day), plus one to-do with an alarm per ten events; a third of the
// events carry an alarm too.
//
// Measured: adding everything, rawEventsForDate for every day of 2025,
// rawEvents for every month, alarms for every day, an OccurrenceIterator per
// month, and deleting every tenth event. Two baselines answer the date query
// without the date index: the naive scan (for every event, do its occurrences
// touch the day) and the plain scan of the calendar's own rules (recursOn for
// every recurring event, no cached bounds). Before timing, rawEventsForDate is
// checked on sample days against a scan of every event's occurrences. BM_Memory reports the heap
// bytes per stored incidence (glibc's mallinfo2; not meaningful under ASan).
//
// The alarm query is timed for a day and for a reminder daemon's one-minute
// poll, against the plain collection (the alarm helpers over every event and
// to-do) on the same calendar.
//
// At scale, with calendars built for the purpose: the first date query (and
// the first week) after a load of N daily events, each setDaily(1 + i % 7)
// with starts spread over one day, and again after every event changed,
// against libical expanding the same DTSTART and RRULE for the same days
// (icalcomponent_foreach_recurrence over every event); update() of N events
// that share a date, deleting them, adding a parent chain of depth N root
// first, adding and deleting N children of one parent, and deleting N
// orphans (each waiting for a parent of its own, or all for one). Their
// per_op counters stay flat as N grows when each operation costs the same.

#include "splitmix64.h"

#include <Velmora/alarm.h>
#include <Velmora/event.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>

#include <QTimeZone>

#include <libical/ical.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

using namespace Velmora;

namespace {

constexpr int calendarDays = 730; // 2025 and 2026
const QDate firstDay(2025, 1, 1);

using Random = SplitMix64;

struct Generated
{
    Event::List events; // masters and plain events, in generation order
    Incidence::List exceptions; // moved exceptions of recurring events
    Todo::List todos;
};

const QList<QTimeZone> &zones()
{
    static const QList<QTimeZone> list {QTimeZone(QByteArrayLiteral("Europe/Berlin")),
            QTimeZone(QByteArrayLiteral("America/New_York")),
            QTimeZone(QByteArrayLiteral("Asia/Tokyo"))};
    return list;
}

void addStartAlarm(const Incidence::Ptr &incidence, int minutesBefore)
{
    Alarm::Ptr alarm = incidence->newAlarm();
    alarm->setStartOffset(Duration(-60 * minutesBefore));
    alarm->setEnabled(true);
}

void makeRecurring(Random &random, const Event::Ptr &event)
{
    Recurrence *recurrence = event->recurrence();
    const int kind = random.below(100);
    bool subDaily = false;
    if (kind < 30) {
        recurrence->setDaily(1 + random.below(3));
    } else if (kind < 65) {
        QBitArray days(7);
        days.setBit(random.below(7));
        if (random.below(3) == 0)
            days.setBit(random.below(7));
        recurrence->setWeekly(1 + random.below(2), days);
    } else if (kind < 85) {
        recurrence->setMonthly(1);
        if (random.below(2) == 0)
            recurrence->addMonthlyPos(short(1 + random.below(4)), ushort(1 + random.below(7)));
    } else if (kind < 95) {
        recurrence->setYearly(1);
    } else if (kind < 98) {
        recurrence->setHourly(1 + random.below(6));
        subDaily = true;
    } else if (kind < 99) {
        recurrence->setMinutely(15 * (1 + random.below(4)));
        subDaily = true;
    } else {
        recurrence->setNewRecurrenceType(RecurrenceRule::PeriodSecondly, 3600);
        subDaily = true;
    }
    // A third ends after a count, a third at a date, a third never (sub-daily
    // rules always end after a count).
    const int end = subDaily ? 0 : random.below(3);
    if (end == 0)
        recurrence->setDuration(subDaily ? 4 + random.below(40) : 3 + random.below(30));
    else if (end == 1)
        recurrence->setEndDate(event->dtStart().date().addDays(30 + random.below(400)));
}

Generated generate(int count)
{
    Random random(0x5EEDu + std::uint64_t(count));
    Generated result;
    result.events.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QTimeZone &zone = zones().at(random.below(3));
        const QDate date = firstDay.addDays(random.below(calendarDays));
        const int kind = random.below(100);
        Event::Ptr event(new Event);
        event->setSummary(QStringLiteral("event %1").arg(i));
        if (kind < 10) {
            // All-day, one to three days.
            event->setDtStart(QDateTime(date, QTime(0, 0), zone));
            event->setDtEnd(QDateTime(date.addDays(random.below(3)), QTime(0, 0), zone));
            event->setAllDay(true);
        } else {
            const QDateTime start(date, QTime(7 + random.below(13), 15 * random.below(4)), zone);
            event->setDtStart(start);
            const bool multiDay = kind < 80 && random.below(20) == 0;
            event->setDtEnd(start.addSecs(
                    multiDay ? 86400 * (1 + random.below(3)) : 60 * (30 + 15 * random.below(10))));
            if (kind >= 80)
                makeRecurring(random, event);
        }
        if (random.below(3) == 0)
            addStartAlarm(event, 5 * (1 + random.below(6)));
        if (event->recurs()) {
            const int exception = random.below(10);
            const QDateTime second = event->recurrence()->getNextDateTime(event->dtStart());
            if (exception < 2 && second.isValid()) {
                event->recurrence()->addExDateTime(second);
            } else if (exception == 2 && second.isValid()) {
                Incidence::Ptr moved = Calendar::createException(event, second);
                moved->setDtStart(second.addSecs(3600 * (1 + random.below(3))));
                moved.staticCast<Event>()->setDtEnd(moved->dtStart().addSecs(3600));
                result.exceptions.append(moved);
            }
        }
        result.events.append(event);
    }
    for (int i = 0; i < count / 10; ++i) {
        const QTimeZone &zone = zones().at(random.below(3));
        const QDate date = firstDay.addDays(random.below(calendarDays));
        Todo::Ptr todo(new Todo);
        todo->setSummary(QStringLiteral("todo %1").arg(i));
        todo->setDtDue(QDateTime(date, QTime(9 + random.below(9), 0), zone));
        Alarm::Ptr alarm = todo->newAlarm();
        alarm->setEndOffset(Duration(-1800));
        alarm->setEnabled(true);
        result.todos.append(todo);
    }
    return result;
}

void fill(MemoryCalendar &calendar, const Generated &generated)
{
    for (const Event::Ptr &event : generated.events)
        calendar.addEvent(event);
    for (const Incidence::Ptr &exception : generated.exceptions)
        calendar.addIncidence(exception);
    for (const Todo::Ptr &todo : generated.todos)
        calendar.addTodo(todo);
}

// The alarm query as the plain collection: the calendar's alarm helpers
// over every event and every open to-do, without an index.
class ScanCalendar : public MemoryCalendar
{
public:
    using MemoryCalendar::MemoryCalendar;

    Alarm::List scanAlarms(const QDateTime &from, const QDateTime &to) const
    {
        Alarm::List result;
        const auto collect = [&](const Incidence::Ptr &incidence) {
            if (incidence->recurs())
                appendRecurringAlarms(result, incidence, from, to);
            else
                appendAlarms(result, incidence, from, to);
        };
        for (const Event::Ptr &event : m_events)
            collect(event);
        for (const Todo::Ptr &todo : m_todos) {
            if (!todo->isCompleted())
                collect(todo);
        }
        return result;
    }
    // The lists that scanAlarms() walks, taken once so that copying them is
    // not part of the timing.
    void takeLists()
    {
        m_events = rawEvents();
        m_todos = rawTodos();
    }

private:
    Event::List m_events;
    Todo::List m_todos;
};

struct Fixture
{
    Generated generated;
    std::unique_ptr<ScanCalendar> calendar;
};

// One calendar per size, built on first use and kept for the query benchmarks.
Fixture &fixture(int count)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture> &slot = fixtures[count];
    if (!slot) {
        slot.reset(new Fixture);
        slot->generated = generate(count);
        slot->calendar.reset(new ScanCalendar(zones().first()));
        fill(*slot->calendar, slot->generated);
        slot->calendar->takeLists();
    }
    return *slot;
}

QDateTime dayStart(const QDate &date, const QTimeZone &zone)
{
    return QDateTime(date, QTime(0, 0), zone);
}

QDateTime dayEnd(const QDate &date, const QTimeZone &zone)
{
    return QDateTime(date, QTime(23, 59, 59, 999), zone);
}

// The naive answer: every event whose occurrences touch the day.
int naiveEventsForDate(const MemoryCalendar &calendar, const QDate &date)
{
    const QTimeZone zone = calendar.timeZone();
    const QDateTime from = dayStart(date, zone);
    const QDateTime to = dayEnd(date, zone);
    int found = 0;
    for (const Event::Ptr &event : calendar.rawEvents()) {
        const QDateTime start = event->dtStart();
        const QDateTime end = event->dtEnd();
        if (event->recurs()) {
            // Occurrences that start up to one event length before the day still touch it.
            const qint64 length = std::max<qint64>(0, start.secsTo(end));
            if (!event->recurrence()->timesInInterval(from.addSecs(-length), to).isEmpty())
                ++found;
        } else if (!(start > to) && !(end < from)) {
            ++found;
        }
    }
    return found;
}

// The calendar's own rules applied to every event, without index or bounds.
Event::List plainEventsForDate(const MemoryCalendar &calendar, const QDate &date)
{
    const QTimeZone zone = calendar.timeZone();
    Event::List result;
    for (const Event::Ptr &event : calendar.rawEvents()) {
        bool found = false;
        if (event->recurs()) {
            const qint64 days =
                    event->isMultiDay() ? event->dtStart().date().daysTo(event->dtEnd().date()) : 0;
            for (qint64 i = 0; i <= days && !found; ++i)
                found = event->recursOn(date.addDays(-i), zone);
        } else if (event->isMultiDay()) {
            found = event->dtStart().toTimeZone(zone).date() <= date
                    && event->dtEnd().toTimeZone(zone).date() >= date;
        } else {
            found = event->dtStart().isValid() && event->dtStart().toTimeZone(zone).date() == date;
        }
        if (found)
            result.append(event);
    }
    return result;
}

// What the date query answers, found the long way: every event whose own
// span (its end excluded; all-day dates as days) overlaps the day, for a
// recurring one from the occurrences listed around the day, less those that
// an exception replaces. The check of BM_RawEventsForDate.
Event::List occurrenceScanForDate(const MemoryCalendar &calendar, const QDate &date)
{
    const QTimeZone zone = calendar.timeZone();
    const QDateTime from = dayStart(date, zone);
    const QDateTime to = dayStart(date.addDays(1), zone);
    const auto overlaps = [&](const Event &event, const QDateTime &start, const QDateTime &end) {
        if (event.allDay()) {
            const QDate last = end.date() > start.date() ? end.date() : start.date();
            return start.date() <= date && last >= date;
        }
        return end > start ? start < to && end > from : start >= from && start < to;
    };
    Event::List result;
    for (const Event::Ptr &event : calendar.rawEvents()) {
        if (!event->recurs()) {
            if (event->dtStart().isValid() && overlaps(*event, event->dtStart(), event->dtEnd()))
                result.append(event);
            continue;
        }
        std::vector<qint64> replaced;
        for (const Event::Ptr &exception : calendar.eventInstances(event)) {
            const QDateTime id = exception->recurrenceId();
            replaced.push_back(event->allDay() ? id.date().toJulianDay() : id.toMSecsSinceEpoch());
        }
        const qint64 length = event->dtStart().secsTo(event->dtEnd());
        const qint64 days = event->dtStart().date().daysTo(event->dtEnd().date());
        const Recurrence *recurrence = event->recurrence();
        QList<QDateTime> times = recurrence->timesInInterval(from.addSecs(-length).addDays(-1), to);
        // The start is the first occurrence, whether or not a rule gives it
        // (an exception rule may take it out).
        const QDateTime first = recurrence->startDateTime();
        if (!times.contains(first) && recurrence->exRules().isEmpty()
                && !recurrence->exDateTimes().contains(first)
                && !recurrence->exDates().contains(first.date())) {
            times.prepend(first);
        }
        for (const QDateTime &t : times) {
            const qint64 key = event->allDay() ? t.date().toJulianDay() : t.toMSecsSinceEpoch();
            if (std::find(replaced.cbegin(), replaced.cend(), key) != replaced.cend())
                continue;
            if (overlaps(*event, t, event->allDay() ? t.addDays(days) : t.addSecs(length))) {
                result.append(event);
                break;
            }
        }
    }
    return result;
}

bool sameEvents(Event::List a, Event::List b)
{
    const auto byPointer = [](const Event::Ptr &x, const Event::Ptr &y) {
        return x.data() < y.data();
    };
    std::sort(a.begin(), a.end(), byPointer);
    std::sort(b.begin(), b.end(), byPointer);
    return a == b;
}

// Sample days for the slow baselines: the 15th of every month of 2025.
QList<QDate> sampleDays()
{
    QList<QDate> days;
    for (int month = 1; month <= 12; ++month)
        days << QDate(2025, month, 15);
    return days;
}

void perQuery(benchmark::State &state, int queriesPerIteration)
{
    state.counters["per_query"] = benchmark::Counter(double(queriesPerIteration),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// rawEventsForDate for every day of 2025; returns the number of days.
int queryYear(const MemoryCalendar &calendar)
{
    int days = 0;
    for (QDate date(2025, 1, 1); date.year() == 2025; date = date.addDays(1), ++days)
        benchmark::DoNotOptimize(calendar.rawEventsForDate(date));
    return days;
}

void BM_AddAll(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const Generated generated = generate(count);
        auto *calendar = new MemoryCalendar(zones().first());
        state.ResumeTiming();
        fill(*calendar, generated);
        state.PauseTiming();
        delete calendar;
        state.ResumeTiming();
    }
    perQuery(state, count + count / 10);
}

void BM_RawEventsForDate(benchmark::State &state)
{
    const MemoryCalendar &calendar = *fixture(int(state.range(0))).calendar;
    for (const QDate &date : sampleDays()) {
        if (!sameEvents(calendar.rawEventsForDate(date), occurrenceScanForDate(calendar, date))) {
            state.SkipWithError("rawEventsForDate differs from the scan of occurrences");
            return;
        }
    }
    // The first pass fills the cached bounds and candidate days; it is
    // timed on its own in BM_RawEventsForDateFirstPass.
    queryYear(calendar);
    int days = 0;
    for (auto _ : state)
        days = queryYear(calendar);
    perQuery(state, days);
    // The size of the answers, against which the cost of a repeated query
    // is to be read.
    qint64 found = 0;
    for (QDate date(2025, 1, 1); date.year() == 2025; date = date.addDays(1))
        found += calendar.rawEventsForDate(date).size();
    state.counters["events_per_query"] = double(found) / days;
}

void BM_RawEventsForDateFirstPass(benchmark::State &state)
{
    const int count = int(state.range(0));
    int days = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Generated generated = generate(count);
        auto *calendar = new MemoryCalendar(zones().first());
        fill(*calendar, generated);
        state.ResumeTiming();
        days = queryYear(*calendar);
        state.PauseTiming();
        delete calendar;
        state.ResumeTiming();
    }
    perQuery(state, days);
}

void BM_NaiveScanForDate(benchmark::State &state)
{
    const MemoryCalendar &calendar = *fixture(int(state.range(0))).calendar;
    const QList<QDate> days = sampleDays();
    for (auto _ : state) {
        for (const QDate &date : days)
            benchmark::DoNotOptimize(naiveEventsForDate(calendar, date));
    }
    perQuery(state, days.size());
}

void BM_PlainScanForDate(benchmark::State &state)
{
    const MemoryCalendar &calendar = *fixture(int(state.range(0))).calendar;
    const QList<QDate> days = sampleDays();
    for (auto _ : state) {
        for (const QDate &date : days)
            benchmark::DoNotOptimize(plainEventsForDate(calendar, date));
    }
    perQuery(state, days.size());
}

void BM_RawEventsPerMonth(benchmark::State &state)
{
    const MemoryCalendar &calendar = *fixture(int(state.range(0))).calendar;
    for (auto _ : state) {
        for (int month = 1; month <= 12; ++month) {
            const QDate start(2025, month, 1);
            benchmark::DoNotOptimize(calendar.rawEvents(start, start.addMonths(1).addDays(-1)));
        }
    }
    perQuery(state, 12);
}

bool sameAlarms(Alarm::List a, Alarm::List b)
{
    const auto byPointer = [](const Alarm::Ptr &x, const Alarm::Ptr &y) {
        return x.data() < y.data();
    };
    std::sort(a.begin(), a.end(), byPointer);
    std::sort(b.begin(), b.end(), byPointer);
    return a == b;
}

void BM_AlarmsPerDay(benchmark::State &state)
{
    const ScanCalendar &calendar = *fixture(int(state.range(0))).calendar;
    const QTimeZone zone = calendar.timeZone();
    for (const QDate &date : sampleDays()) {
        if (!sameAlarms(calendar.alarms(dayStart(date, zone), dayEnd(date, zone)),
                    calendar.scanAlarms(dayStart(date, zone), dayEnd(date, zone)))) {
            state.SkipWithError("alarms differs from the plain collection");
            return;
        }
    }
    int days = 0;
    qint64 found = 0;
    for (auto _ : state) {
        days = 0;
        found = 0;
        for (QDate date(2025, 1, 1); date.year() == 2025; date = date.addDays(1), ++days) {
            const Alarm::List alarms = calendar.alarms(dayStart(date, zone), dayEnd(date, zone));
            found += alarms.size();
            benchmark::DoNotOptimize(alarms);
        }
    }
    perQuery(state, days);
    state.counters["alarms_per_query"] = double(found) / days;
}

// The plain collection for the sample days, the baseline of BM_AlarmsPerDay.
void BM_AlarmScanPerDay(benchmark::State &state)
{
    const ScanCalendar &calendar = *fixture(int(state.range(0))).calendar;
    const QTimeZone zone = calendar.timeZone();
    const QList<QDate> days = sampleDays();
    for (auto _ : state) {
        for (const QDate &date : days)
            benchmark::DoNotOptimize(calendar.scanAlarms(dayStart(date, zone), dayEnd(date, zone)));
    }
    perQuery(state, days.size());
}

// A reminder daemon's poll: every minute of a day in June, one window each.
void BM_AlarmsPerMinute(benchmark::State &state)
{
    const ScanCalendar &calendar = *fixture(int(state.range(0))).calendar;
    const QDateTime first = dayStart(QDate(2025, 6, 2), calendar.timeZone());
    constexpr int minutes = 24 * 60;
    qint64 found = 0;
    for (auto _ : state) {
        found = 0;
        for (int minute = 0; minute < minutes; ++minute) {
            const QDateTime from = first.addSecs(60 * minute);
            const Alarm::List alarms = calendar.alarms(from, from.addSecs(59));
            found += alarms.size();
            benchmark::DoNotOptimize(alarms);
        }
    }
    perQuery(state, minutes);
    state.counters["alarms_per_query"] = double(found) / minutes;
}

void BM_OccurrenceIteratorPerMonth(benchmark::State &state)
{
    const MemoryCalendar &calendar = *fixture(int(state.range(0))).calendar;
    const QTimeZone zone = calendar.timeZone();
    std::int64_t occurrences = 0;
    for (auto _ : state) {
        occurrences = 0;
        for (int month = 1; month <= 12; ++month) {
            const QDate start(2025, month, 1);
            OccurrenceIterator it(
                    calendar, dayStart(start, zone), dayEnd(start.addMonths(1).addDays(-1), zone));
            while (it.hasNext()) {
                it.next();
                ++occurrences;
            }
        }
    }
    state.counters["occurrences"] = double(occurrences);
    perQuery(state, 12);
}

void BM_DeleteTenPercent(benchmark::State &state)
{
    const int count = int(state.range(0));
    int deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Generated generated = generate(count);
        auto *calendar = new MemoryCalendar(zones().first());
        fill(*calendar, generated);
        deleted = 0;
        state.ResumeTiming();
        for (int i = 0; i < generated.events.size(); i += 10, ++deleted)
            calendar->deleteEvent(generated.events.at(i));
        state.PauseTiming();
        delete calendar;
        state.ResumeTiming();
    }
    perQuery(state, deleted);
}

// ---- at scale ----

// N daily events, setDaily(1 + i % 7), one hour long, their starts spread
// over 1 January 2025 in Berlin.
Event::List dailyEvents(int count)
{
    const QTimeZone &zone = zones().first();
    Event::List events;
    events.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QDateTime start(firstDay, QTime(0, 0), zone);
        Event::Ptr event(new Event);
        event->setSummary(QStringLiteral("daily %1").arg(i));
        event->setDtStart(start.addSecs(qint64(86400) * i / count));
        event->setDtEnd(event->dtStart().addSecs(3600));
        event->recurrence()->setDaily(1 + i % 7);
        events.append(event);
    }
    return events;
}

struct IcalFree
{
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
using IcalComponent = std::unique_ptr<icalcomponent, IcalFree>;

QByteArray icalUtc(const QDateTime &dt)
{
    return dt.toUTC().toString(QStringLiteral("yyyyMMddTHHmmssZ")).toLatin1();
}

// The same events as libical components: DTSTART, DTEND and RRULE as text.
std::vector<IcalComponent> icalEvents(const Event::List &events)
{
    std::vector<IcalComponent> components;
    components.reserve(events.size());
    for (const Event::Ptr &event : events) {
        const QByteArray text = "BEGIN:VEVENT\r\nUID:" + event->uid().toLatin1()
                + "\r\nDTSTART:" + icalUtc(event->dtStart())
                + "\r\nDTEND:" + icalUtc(event->dtEnd()) + "\r\nRRULE:FREQ=DAILY;INTERVAL="
                + QByteArray::number(event->recurrence()->frequency()) + "\r\nEND:VEVENT\r\n";
        components.emplace_back(icalcomponent_new_from_string(text.constData()));
    }
    return components;
}

void countSpan(icalcomponent *, struct icaltime_span *, void *data)
{
    ++*static_cast<int *>(data);
}

// libical's answer to the date query: every event's occurrences that touch
// the days, one expansion per event. Returns the occurrences found.
int icalScan(const std::vector<IcalComponent> &components, const QDate &first, const QDate &last,
        const QTimeZone &zone)
{
    icaltimezone *utc = icaltimezone_get_utc_timezone();
    const icaltimetype start =
            icaltime_from_timet_with_zone(time_t(dayStart(first, zone).toSecsSinceEpoch()), 0, utc);
    const icaltimetype end = icaltime_from_timet_with_zone(
            time_t(dayStart(last.addDays(1), zone).toSecsSinceEpoch()), 0, utc);
    int found = 0;
    for (const IcalComponent &component : components)
        icalcomponent_foreach_recurrence(component.get(), start, end, countSpan, &found);
    return found;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Alarms of one day in a calendar of about 100,000 incidences (the generated
// events and to-dos of 90,000), with alarms on range(0) per cent of them, of
// every kind: before the start, before the end, absolute, repeating every few
// minutes and on later days. The days are asked in a shuffled order, as an
// application that jumps between dates asks them, so no query profits from
// the one before. The cost per query is to be read against the number of
// alarms it returns: the budget is 1 ms plus 0.5 µs per alarm returned
// (budget_ratio below 1 meets it). A first pass over the days, timed on its
// own (first_pass_per_query_us), makes the index's masks of the series for
// the days asked, which the timed loop reuses. The plain collection answers
// a few of the same days in the same run (scan_ratio: the indexed query's
// time over the plain collection's).
struct AlarmFixture
{
    Generated generated;
    std::unique_ptr<ScanCalendar> calendar;
    int incidences = 0;
};

void addMixedAlarm(Random &random, const Incidence::Ptr &incidence)
{
    Alarm::Ptr alarm = incidence->newAlarm();
    alarm->setEnabled(true);
    const int kind = random.below(100);
    if (kind < 55) {
        alarm->setStartOffset(Duration(-60 * 5 * (1 + random.below(6))));
    } else if (kind < 70) {
        alarm->setEndOffset(Duration(-60 * 10));
    } else if (kind < 80) {
        alarm->setTime(incidence->dtStart().addSecs(-3600 * (1 + random.below(24))));
    } else if (kind < 95) {
        alarm->setStartOffset(Duration(-60 * 15));
        alarm->setSnoozeTime(Duration(60 * 5));
        alarm->setRepeatCount(1 + random.below(3));
    } else {
        alarm->setStartOffset(Duration(-1, Duration::Days));
        alarm->setSnoozeTime(Duration(1, Duration::Days));
        alarm->setRepeatCount(1);
    }
}

AlarmFixture &alarmFixture(int percent)
{
    static std::map<int, std::unique_ptr<AlarmFixture>> fixtures;
    std::unique_ptr<AlarmFixture> &slot = fixtures[percent];
    if (!slot) {
        slot.reset(new AlarmFixture);
        slot->generated = generate(90000);
        Random random(0xA1A2u + std::uint64_t(percent));
        const auto place = [&](const Incidence::Ptr &incidence) {
            incidence->clearAlarms();
            if (random.below(100) < percent)
                addMixedAlarm(random, incidence);
        };
        for (const Event::Ptr &event : slot->generated.events)
            place(event);
        for (const Todo::Ptr &todo : slot->generated.todos)
            place(todo);
        slot->calendar.reset(new ScanCalendar(zones().first()));
        fill(*slot->calendar, slot->generated);
        slot->calendar->takeLists();
        slot->incidences = slot->generated.events.size() + slot->generated.exceptions.size()
                + slot->generated.todos.size();
    }
    return *slot;
}

// The days of 2025 and 2026 in a fixed shuffled order.
QList<QDate> shuffledDays(int count)
{
    QList<QDate> days;
    for (int i = 0; i < calendarDays; ++i)
        days << firstDay.addDays(i);
    Random random(0xDA75u);
    for (int i = days.size() - 1; i > 0; --i)
        days.swapItemsAt(i, random.below(i + 1));
    return days.mid(0, count);
}

void BM_AlarmsOfOneDay(benchmark::State &state)
{
    const AlarmFixture &fixture = alarmFixture(int(state.range(0)));
    const ScanCalendar &calendar = *fixture.calendar;
    const QTimeZone zone = calendar.timeZone();
    const QList<QDate> days = shuffledDays(200);
    // The plain collection on a few of the days: the check, and the baseline.
    constexpr int scannedDays = 4;
    double scanSeconds = 0;
    for (int i = 0; i < scannedDays; ++i) {
        const QDate date = days.at(i * 37);
        const auto start = std::chrono::steady_clock::now();
        const Alarm::List plain = calendar.scanAlarms(dayStart(date, zone), dayEnd(date, zone));
        scanSeconds += secondsSince(start);
        if (!sameAlarms(calendar.alarms(dayStart(date, zone), dayEnd(date, zone)), plain)) {
            state.SkipWithError("alarms differs from the plain collection");
            return;
        }
    }
    // The first pass over the days makes the masks of the series for them;
    // it is timed on its own, and the loop below reuses them.
    const auto firstStart = std::chrono::steady_clock::now();
    for (const QDate &date : days)
        benchmark::DoNotOptimize(calendar.alarms(dayStart(date, zone), dayEnd(date, zone)));
    const double firstSeconds = secondsSince(firstStart);
    qint64 found = 0;
    double loopSeconds = 0;
    qint64 queries = 0;
    for (auto _ : state) {
        found = 0;
        const auto loopStart = std::chrono::steady_clock::now();
        for (const QDate &date : days) {
            const Alarm::List alarms = calendar.alarms(dayStart(date, zone), dayEnd(date, zone));
            found += alarms.size();
            benchmark::DoNotOptimize(alarms);
        }
        loopSeconds += secondsSince(loopStart);
        queries += days.size();
    }
    // The same days once more, timed here for the ratio against the scan.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < scannedDays; ++i) {
        const QDate date = days.at(i * 37);
        benchmark::DoNotOptimize(calendar.alarms(dayStart(date, zone), dayEnd(date, zone)));
    }
    const double indexedSeconds = secondsSince(start);
    perQuery(state, days.size());
    const double perDay = double(found) / days.size();
    state.counters["alarms_per_query"] = perDay;
    state.counters["incidences"] = fixture.incidences;
    // The time of a query over the budget for its alarms, from the loop above.
    state.counters["budget_ratio"] = loopSeconds / queries / (1e-3 + 0.5e-6 * perDay);
    state.counters["scan_ratio"] = indexedSeconds / scanSeconds;
    state.counters["first_pass_per_query_us"] = 1e6 * firstSeconds / days.size();
}

// alarmsTo(): everything due from 1900 up to the end of a day, on the same
// calendars, the days shuffled as above.
void BM_AlarmsToDay(benchmark::State &state)
{
    const ScanCalendar &calendar = *alarmFixture(int(state.range(0))).calendar;
    const QTimeZone zone = calendar.timeZone();
    const QList<QDate> days = shuffledDays(20);
    qint64 found = 0;
    for (auto _ : state) {
        found = 0;
        for (const QDate &date : days)
            found += calendar.alarmsTo(dayEnd(date, zone)).size();
    }
    perQuery(state, days.size());
    state.counters["alarms_per_query"] = double(found) / days.size();
}

// The first date queries on a calendar of N daily events: the days of one
// view (range(1) of them from 16 June 2025), each asked once. libical's scan
// of the same days runs in the same iteration, untimed by the framework;
// ratio_vs_libical divides the two. After a load the incidences are new, so
// the query also compiles every rule (RecurrenceRule prepares its offsets of
// the zone on first use); after a change of every event the rules are
// compiled and only the calendar's own work remains.
void firstQueries(benchmark::State &state, bool afterChange)
{
    const int count = int(state.range(0));
    const int days = int(state.range(1));
    const QDate first(2025, 6, 16);
    const QDate last = first.addDays(days - 1);
    const std::vector<IcalComponent> components = icalEvents(dailyEvents(count));
    double ours = 0;
    double libical = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Event::List events = dailyEvents(count);
        auto *calendar = new MemoryCalendar(zones().first());
        for (const Event::Ptr &event : events)
            calendar->addEvent(event);
        if (afterChange) {
            for (QDate date = first; date <= last; date = date.addDays(1))
                benchmark::DoNotOptimize(calendar->rawEventsForDate(date));
            for (const Event::Ptr &event : events)
                event->setLocation(QStringLiteral("moved"));
        }
        auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        for (QDate date = first; date <= last; date = date.addDays(1))
            benchmark::DoNotOptimize(calendar->rawEventsForDate(date));
        state.PauseTiming();
        ours += secondsSince(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(icalScan(components, first, last, calendar->timeZone()));
        libical += secondsSince(start);
        delete calendar;
        state.ResumeTiming();
    }
    const double perEvent = double(state.iterations()) * count;
    state.counters["us_per_event"] = 1e6 * ours / perEvent;
    state.counters["libical_us_per_event"] = 1e6 * libical / perEvent;
    state.counters["ratio_vs_libical"] = ours / libical;
}

void BM_FirstQueriesAfterLoad(benchmark::State &state)
{
    firstQueries(state, false);
}

void BM_FirstQueriesAfterChange(benchmark::State &state)
{
    firstQueries(state, true);
}

void perOperation(benchmark::State &state, int operations)
{
    state.counters["per_op"] = benchmark::Counter(double(operations),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// N single events on one date: their entries share one bucket of the date index.
Event::List eventsOnOneDate(int count)
{
    const QTimeZone &zone = zones().first();
    const QDateTime start(QDate(2025, 3, 10), QTime(9, 0), zone);
    Event::List events;
    events.reserve(count);
    for (int i = 0; i < count; ++i) {
        Event::Ptr event(new Event);
        event->setSummary(QStringLiteral("same day %1").arg(i));
        event->setDtStart(start.addSecs(i % 36000));
        event->setDtEnd(event->dtStart().addSecs(1800));
        events.append(event);
    }
    return events;
}

// update() and updated() of every event, through a change of its summary.
void BM_UpdateAllOnOneDate(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const Event::List events = eventsOnOneDate(count);
        auto *calendar = new MemoryCalendar(zones().first());
        for (const Event::Ptr &event : events)
            calendar->addEvent(event);
        state.ResumeTiming();
        for (const Event::Ptr &event : events)
            event->setSummary(QStringLiteral("changed"));
        state.PauseTiming();
        delete calendar;
        state.ResumeTiming();
    }
    perOperation(state, count);
}

void BM_DeleteAllOnOneDate(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const Event::List events = eventsOnOneDate(count);
        auto *calendar = new MemoryCalendar(zones().first());
        for (const Event::Ptr &event : events)
            calendar->addEvent(event);
        state.ResumeTiming();
        for (const Event::Ptr &event : events)
            calendar->deleteEvent(event);
        state.PauseTiming();
        delete calendar;
        state.ResumeTiming();
    }
    perOperation(state, count);
}

Todo::Ptr makeTodo(int i, const QString &parentUid)
{
    Todo::Ptr todo(new Todo);
    todo->setUid(QStringLiteral("todo-%1").arg(i));
    todo->setSummary(todo->uid());
    todo->setRelatedTo(parentUid);
    return todo;
}

// A chain of to-dos, each the parent of the next, added root first.
void BM_AddChainRootFirst(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Todo::List chain;
        for (int i = 0; i < count; ++i)
            chain.append(makeTodo(i, i ? QStringLiteral("todo-%1").arg(i - 1) : QString()));
        auto *calendar = new MemoryCalendar(zones().first());
        state.ResumeTiming();
        for (const Todo::Ptr &todo : chain)
            calendar->addTodo(todo);
        state.PauseTiming();
        delete calendar;
        state.ResumeTiming();
    }
    perOperation(state, count);
}

// N children of one parent, added and then deleted one by one.
void BM_ChildrenOfOneParent(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto *calendar = new MemoryCalendar(zones().first());
        calendar->addTodo(makeTodo(-1, QString()));
        Todo::List children;
        for (int i = 0; i < count; ++i)
            children.append(makeTodo(i, QStringLiteral("todo--1")));
        state.ResumeTiming();
        for (const Todo::Ptr &child : children)
            calendar->addTodo(child);
        for (const Todo::Ptr &child : children)
            calendar->deleteTodo(child);
        state.PauseTiming();
        delete calendar;
        state.ResumeTiming();
    }
    perOperation(state, 2 * count);
}

// N orphans, deleted one by one. range(1) orphans wait for each missing parent.
void BM_DeleteOrphans(benchmark::State &state)
{
    const int count = int(state.range(0));
    const int perParent = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto *calendar = new MemoryCalendar(zones().first());
        Todo::List orphans;
        for (int i = 0; i < count; ++i) {
            orphans.append(makeTodo(i, QStringLiteral("missing-%1").arg(i / perParent)));
            calendar->addTodo(orphans.last());
        }
        state.ResumeTiming();
        for (const Todo::Ptr &orphan : orphans)
            calendar->deleteTodo(orphan);
        state.PauseTiming();
        delete calendar;
        state.ResumeTiming();
    }
    perOperation(state, count);
}

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// A daily all-day series whose every occurrence lasts centuries, queried on
// days before its start: the answer needs no walk over the days of its span.
// The plain scan of the same calendar's events in the same run is the scale.
MemoryCalendar *newLongSpanCalendar()
{
    auto *c = new MemoryCalendar(zones().first());
    Event::Ptr event(new Event);
    event->setUid(QStringLiteral("long-span"));
    event->setDtStart(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    event->setAllDay(true);
    event->setDtEnd(QDateTime(QDate(3999, 12, 31), QTime(0, 0)));
    event->recurrence()->setDaily(1);
    c->addEvent(event);
    return c;
}

// The first query of a fresh calendar: later ones read the day's answer.
void BM_LongSpanBeforeStart(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<MemoryCalendar> calendar(newLongSpanCalendar());
        state.ResumeTiming();
        benchmark::DoNotOptimize(calendar->rawEventsForDate(QDate(2025, 6, 1)));
        state.PauseTiming();
        calendar.reset();
        state.ResumeTiming();
    }
}

void BM_LongSpanPlainScan(benchmark::State &state)
{
    static const std::unique_ptr<MemoryCalendar> fixed(newLongSpanCalendar());
    const MemoryCalendar &calendar = *fixed;
    for (auto _ : state)
        benchmark::DoNotOptimize(plainEventsForDate(calendar, QDate(2025, 6, 1)));
}

void BM_Memory(benchmark::State &state)
{
    const int count = int(state.range(0));
    double perIncidence = 0;
    double perStored = 0;
    double perQueried = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        Generated generated = generate(count);
        const std::size_t built = heapInUse();
        auto *calendar = new MemoryCalendar(zones().first());
        fill(*calendar, generated);
        // Bounds of the scanned events are filled by the first date query.
        benchmark::DoNotOptimize(calendar->rawEventsForDate(QDate(2025, 6, 1)));
        const std::size_t stored = heapInUse();
        const double incidences = double(
                generated.events.size() + generated.exceptions.size() + generated.todos.size());
        perIncidence = double(built - before) / incidences;
        perStored = double(stored - built) / incidences;
        // The answers that a year of date queries leaves remembered.
        queryYear(*calendar);
        perQueried = double(heapInUse() - built) / incidences;
        delete calendar;
    }
    state.counters["incidence_bytes"] = perIncidence;
    state.counters["calendar_bytes_per_incidence"] = perStored;
    state.counters["after_year_of_queries"] = perQueried;
}

} // namespace

BENCHMARK(BM_AddAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawEventsForDate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawEventsForDateFirstPass)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
BENCHMARK(BM_NaiveScanForDate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanForDate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongSpanBeforeStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongSpanPlainScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawEventsPerMonth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlarmsPerDay)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlarmScanPerDay)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlarmsPerMinute)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlarmsOfOneDay)->Arg(1)->Arg(10)->Arg(33)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlarmsToDay)->Arg(33)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OccurrenceIteratorPerMonth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteTenPercent)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
BENCHMARK(BM_FirstQueriesAfterLoad)
        ->ArgsProduct({{10000, 50000, 100000}, {1, 7}})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
BENCHMARK(BM_FirstQueriesAfterChange)
        ->ArgsProduct({{10000, 50000, 100000}, {1, 7}})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
BENCHMARK(BM_UpdateAllOnOneDate)
        ->Arg(10000)
        ->Arg(50000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
BENCHMARK(BM_DeleteAllOnOneDate)
        ->Arg(10000)
        ->Arg(50000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
BENCHMARK(BM_AddChainRootFirst)
        ->Arg(10000)
        ->Arg(50000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
BENCHMARK(BM_ChildrenOfOneParent)
        ->Arg(10000)
        ->Arg(50000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
BENCHMARK(BM_DeleteOrphans)
        ->ArgsProduct({{10000, 50000, 100000}, {1, 100000}})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
BENCHMARK(BM_Memory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
