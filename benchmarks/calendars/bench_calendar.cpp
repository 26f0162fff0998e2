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
// checked against the plain scan on sample days. BM_Memory reports the heap
// bytes per stored incidence (glibc's mallinfo2; not meaningful under ASan).

#include <Velmora/alarm.h>
#include <Velmora/event.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>

#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

using namespace Velmora;

namespace {

constexpr int calendarDays = 730; // 2025 and 2026
const QDate firstDay(2025, 1, 1);

// A small, fully specified generator (SplitMix64), so that the calendars are
// the same on every platform and standard library.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    { }
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number in [0, n).
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t m_state;
};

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

struct Fixture
{
    Generated generated;
    std::unique_ptr<MemoryCalendar> calendar;
};

// One calendar per size, built on first use and kept for the query benchmarks.
Fixture &fixture(int count)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture> &slot = fixtures[count];
    if (!slot) {
        slot.reset(new Fixture);
        slot->generated = generate(count);
        slot->calendar.reset(new MemoryCalendar(zones().first()));
        fill(*slot->calendar, slot->generated);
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
        if (!sameEvents(calendar.rawEventsForDate(date), plainEventsForDate(calendar, date))) {
            state.SkipWithError("rawEventsForDate differs from the plain scan");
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

void BM_AlarmsPerDay(benchmark::State &state)
{
    const MemoryCalendar &calendar = *fixture(int(state.range(0))).calendar;
    const QTimeZone zone = calendar.timeZone();
    int days = 0;
    for (auto _ : state) {
        days = 0;
        for (QDate date(2025, 1, 1); date.year() == 2025; date = date.addDays(1), ++days)
            benchmark::DoNotOptimize(calendar.alarms(dayStart(date, zone), dayEnd(date, zone)));
    }
    perQuery(state, days);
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

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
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
BENCHMARK(BM_RawEventsPerMonth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlarmsPerDay)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OccurrenceIteratorPerMonth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteTenPercent)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
BENCHMARK(BM_Memory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
