// Sorting and filtering of result lists, as every list query of a calendar
// does them. The inputs are deterministic: events over two years in three
// zones, one in ten all-day (so the all-day/timed period comparison runs),
// with summaries from a small vocabulary so that the tie-break runs too.

#include <Velmora/calendar.h>
#include <Velmora/calfilter.h>
#include <Velmora/event.h>
#include <Velmora/todo.h>

#include <QDateTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <random>

using namespace Velmora;

namespace {

constexpr unsigned seed = 20240501;

Event::List makeEvents(int count)
{
    std::mt19937 random(seed);
    const QTimeZone zones[] = {
            QTimeZone("Europe/Berlin"), QTimeZone("America/New_York"), QTimeZone("Asia/Tokyo")};
    const QDate first(2024, 1, 1);
    Event::List events;
    events.reserve(count);
    for (int i = 0; i < count; ++i) {
        Event::Ptr event(new Event);
        const QDate date = first.addDays(int(random() % 730));
        // Daytime hours only: wall-clock times in a daylight-saving gap are invalid.
        const QTime time(8 + int(random() % 12), int(random() % 4) * 15);
        event->setDtStart(QDateTime(date, time, zones[random() % 3]));
        event->setDtEnd(event->dtStart().addSecs(3600));
        event->setAllDay(random() % 10 == 0);
        event->setSummary(QStringLiteral("Item %1").arg(random() % 50));
        if (random() % 4 == 0)
            event->setCategories(QStringLiteral("Private"));
        events << event;
    }
    return events;
}

void BM_SortEventsByStart(benchmark::State &state)
{
    const Event::List events = makeEvents(int(state.range(0)));
    for (auto _ : state) {
        Event::List sorted = Calendar::sortEvents(events, EventSortByStart, SortAscending);
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortEventsBySummary(benchmark::State &state)
{
    const Event::List events = makeEvents(int(state.range(0)));
    for (auto _ : state) {
        Event::List sorted = Calendar::sortEvents(events, EventSortBySummary, SortDescending);
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FilterByCategory(benchmark::State &state)
{
    const Event::List events = makeEvents(int(state.range(0)));
    CalFilter filter;
    filter.setCategoryList({QStringLiteral("Private")});
    for (auto _ : state) {
        Event::List filtered = events;
        filter.apply(&filtered);
        benchmark::DoNotOptimize(filtered.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_SortEventsByStart)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEventsBySummary)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterByCategory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
