// What the recurrence set adds on top of its rule: the same queries through a
// bare RecurrenceRule, through a Recurrence holding only that rule, and
// through a Recurrence that also has 50 EXDATE dates, 20 EXDATE date-times,
// 20 RDATE date-times, 10 RDATE dates and a weekly EXRULE.
// DTSTART 2024-01-01 09:00 Europe/Berlin; window 2024-2025.

#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>

#include <QDateTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using Velmora::Recurrence;
using Velmora::RecurrenceRule;

namespace {

constexpr int nextCalls = 1000;

QTimeZone berlin()
{
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

QDateTime start()
{
    return QDateTime(QDate(2024, 1, 1), QTime(9, 0), berlin());
}

const QDateTime windowStart = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime windowEnd = QDateTime(QDate(2025, 12, 31), QTime(23, 0), Qt::UTC);

RecurrenceRule *makeRule(int kind)
{
    auto *rule = new RecurrenceRule;
    rule->setStartDt(start());
    rule->setFrequency(1);
    if (kind == 0) {
        rule->setRecurrenceType(RecurrenceRule::PeriodDaily);
    } else {
        rule->setRecurrenceType(RecurrenceRule::PeriodWeekly);
        rule->setByDays({RecurrenceRule::WDayPos(0, 1), RecurrenceRule::WDayPos(0, 3),
                RecurrenceRule::WDayPos(0, 5)});
    }
    return rule;
}

// 0: the rule alone, 1: a set with only the rule, 2: a set with dates and an EXRULE.
std::unique_ptr<Recurrence> makeSet(int kind, bool withDates)
{
    auto recurrence = std::make_unique<Recurrence>();
    recurrence->setStartDateTime(start(), false);
    recurrence->addRRule(makeRule(kind));
    if (withDates) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> day(0, 729);
        for (int i = 0; i < 50; ++i)
            recurrence->addExDate(QDate(2024, 1, 1).addDays(day(random)));
        for (int i = 0; i < 20; ++i)
            recurrence->addExDateTime(start().addDays(day(random)));
        for (int i = 0; i < 20; ++i)
            recurrence->addRDateTime(start().addDays(day(random)).addSecs(3 * 3600));
        for (int i = 0; i < 10; ++i)
            recurrence->addRDate(QDate(2024, 1, 1).addDays(day(random)));
        auto *exrule = new RecurrenceRule;
        exrule->setStartDt(start());
        exrule->setFrequency(1);
        exrule->setRecurrenceType(RecurrenceRule::PeriodWeekly);
        exrule->setByDays({RecurrenceRule::WDayPos(0, 7)});
        recurrence->addExRule(exrule);
    }
    return recurrence;
}

std::vector<QDateTime> randomInstants()
{
    std::mt19937_64 random(42);
    std::uniform_int_distribution<qint64> secs(0, windowStart.secsTo(windowEnd));
    std::vector<QDateTime> instants;
    for (int i = 0; i < nextCalls; ++i)
        instants.push_back(windowStart.addSecs(secs(random)).toTimeZone(berlin()));
    return instants;
}

void BM_TimesInInterval(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const int variant = int(state.range(1));
    const std::unique_ptr<RecurrenceRule> rule(makeRule(kind));
    const auto set = makeSet(kind, variant == 2);
    for (auto _ : state) {
        const QList<QDateTime> times = variant == 0 ? rule->timesInInterval(windowStart, windowEnd)
                                                    : set->timesInInterval(windowStart, windowEnd);
        benchmark::DoNotOptimize(times.size());
    }
}

void BM_NextDateTime(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const int variant = int(state.range(1));
    const std::unique_ptr<RecurrenceRule> rule(makeRule(kind));
    const auto set = makeSet(kind, variant == 2);
    const std::vector<QDateTime> instants = randomInstants();
    for (auto _ : state) {
        for (const QDateTime &instant : instants) {
            const QDateTime next =
                    variant == 0 ? rule->getNextDate(instant) : set->getNextDateTime(instant);
            benchmark::DoNotOptimize(next);
        }
    }
}

void BM_RecursOnEveryDay(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const int variant = int(state.range(1));
    const std::unique_ptr<RecurrenceRule> rule(makeRule(kind));
    const auto set = makeSet(kind, variant == 2);
    const QTimeZone zone = berlin();
    for (auto _ : state) {
        int count = 0;
        for (QDate date(2025, 1, 1); date.year() == 2025; date = date.addDays(1))
            count += variant == 0 ? rule->recursOn(date, zone) : set->recursOn(date, zone);
        benchmark::DoNotOptimize(count);
    }
}

// Arguments: rule kind (0 daily, 1 weekly MO,WE,FR), variant (0 bare rule,
// 1 set with the rule only, 2 set with dates and an EXRULE).
void allVariants(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"rule", "variant"});
    for (int kind = 0; kind < 2; ++kind) {
        for (int variant = 0; variant < 3; ++variant)
            benchmark->Args({kind, variant});
    }
    benchmark->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_TimesInInterval)->Apply(allVariants);
BENCHMARK(BM_NextDateTime)->Apply(allVariants);
BENCHMARK(BM_RecursOnEveryDay)->Apply(allVariants);

BENCHMARK_MAIN();
