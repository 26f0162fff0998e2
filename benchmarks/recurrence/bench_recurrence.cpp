// Recurrence rule expansion against libical's own iterator, in one process.
//
// For each rule (DTSTART 2024-01-01 09:00 Europe/Berlin) five scenarios run
// through RecurrenceRule and through icalrecur_iterator:
//   a) all occurrences in a 10-year window,
//   b) 1000 next occurrences after pseudo-random instants of that window
//      (libical: the iterator set to the instant, one step),
//   c) whether the rule recurs on each day of 2025 (libical: the iterator set
//      to the day's start, one step, same day?),
//   d) a chain of 100 next occurrences from the start, each asked after the
//      previous one (libical: a new iterator stepped 100 times),
//   e) building the rule from its RRULE text (libical: parsing the value).
// A listing holds at most 500000 occurrences (our listing cap), so libical
// stops after as many; MINUTELY;INTERVAL=15 lists all of its 350,689. After the benchmarks, main
// prints a table of the times and of our time divided by libical's.

#include <Velmora/recurrencerule.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QTimeZone>

#include <libical/ical.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using Velmora::RecurrenceRule;

namespace {

constexpr int nextCalls = 1000;
constexpr int chainLength = 100;
constexpr int listingCap = 500000;

struct RuleCase
{
    const char *name;
    const char *rrule;
};

const RuleCase ruleCases[] = {
        {"daily", "FREQ=DAILY"},
        {"weekly-mo-we-fr", "FREQ=WEEKLY;BYDAY=MO,WE,FR"},
        {"monthly-last-fr", "FREQ=MONTHLY;BYDAY=-1FR"},
        {"monthly-31st", "FREQ=MONTHLY;BYMONTHDAY=31"},
        {"yearly-feb-29", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29"},
        {"minutely-15", "FREQ=MINUTELY;INTERVAL=15"},
        {"monthly-last-weekday", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
        {"yearly-week-20-mo", "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO"},
        // Every week, day, hour and minute of the year, cut by BYSETPOS: each
        // year's set is over half a million candidates, searched, never listed.
        {"yearly-every-minute-setpos",
                "FREQ=YEARLY;BYWEEKNO=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,"
                "23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,"
                "50,51,52,53;BYDAY=MO,TU,WE,TH,FR,SA,SU;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,"
                "15,16,17,18,19,20,21,22,23;BYMINUTE=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,"
                "18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,"
                "45,46,47,48,49,50,51,52,53,54,55,56,57,58,59;BYSETPOS=1,-1,100"},
};

QTimeZone berlin()
{
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

QDateTime ruleStart()
{
    return QDateTime(QDate(2024, 1, 1), QTime(9, 0), berlin());
}

// Builds our rule from the small subset of RRULE text the cases use.
RecurrenceRule *makeRule(const char *text)
{
    auto *rule = new RecurrenceRule;
    rule->setStartDt(ruleStart());
    rule->setFrequency(1);
    const QMap<QString, int> weekdays {{QStringLiteral("MO"), 1}, {QStringLiteral("TU"), 2},
            {QStringLiteral("WE"), 3}, {QStringLiteral("TH"), 4}, {QStringLiteral("FR"), 5},
            {QStringLiteral("SA"), 6}, {QStringLiteral("SU"), 7}};
    const QMap<QString, RecurrenceRule::PeriodType> periods {
            {QStringLiteral("MINUTELY"), RecurrenceRule::PeriodMinutely},
            {QStringLiteral("DAILY"), RecurrenceRule::PeriodDaily},
            {QStringLiteral("WEEKLY"), RecurrenceRule::PeriodWeekly},
            {QStringLiteral("MONTHLY"), RecurrenceRule::PeriodMonthly},
            {QStringLiteral("YEARLY"), RecurrenceRule::PeriodYearly}};
    const auto ints = [](const QString &value) {
        QList<int> list;
        for (const QString &part : value.split(QLatin1Char(',')))
            list.append(part.toInt());
        return list;
    };
    for (const QString &part : QString::fromLatin1(text).split(QLatin1Char(';'))) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        const QString value = part.section(QLatin1Char('='), 1);
        if (key == QLatin1String("FREQ")) {
            rule->setRecurrenceType(periods.value(value));
        } else if (key == QLatin1String("INTERVAL")) {
            rule->setFrequency(value.toInt());
        } else if (key == QLatin1String("BYDAY")) {
            QList<RecurrenceRule::WDayPos> days;
            for (const QString &day : value.split(QLatin1Char(','))) {
                const int pos = day.left(day.size() - 2).toInt();
                days.append(RecurrenceRule::WDayPos(pos, short(weekdays.value(day.right(2)))));
            }
            rule->setByDays(days);
        } else if (key == QLatin1String("BYMONTHDAY")) {
            rule->setByMonthDays(ints(value));
        } else if (key == QLatin1String("BYMONTH")) {
            rule->setByMonths(ints(value));
        } else if (key == QLatin1String("BYSETPOS")) {
            rule->setBySetPos(ints(value));
        } else if (key == QLatin1String("BYWEEKNO")) {
            rule->setByWeekNumbers(ints(value));
        }
    }
    return rule;
}

icaltimetype icalTime(const QDateTime &dt)
{
    const QDateTime local = dt.toTimeZone(berlin());
    icaltimetype t = icaltime_null_time();
    t.year = local.date().year();
    t.month = local.date().month();
    t.day = local.date().day();
    t.hour = local.time().hour();
    t.minute = local.time().minute();
    t.second = local.time().second();
    t.is_date = 0;
    return icaltime_set_timezone(&t, icaltimezone_get_builtin_timezone("Europe/Berlin"));
}

// Pseudo-random instants of the 10-year window, the same for every run.
std::vector<QDateTime> randomInstants()
{
    std::mt19937 random(20240101);
    const qint64 span = ruleStart().secsTo(ruleStart().addYears(10));
    std::uniform_int_distribution<qint64> offset(0, span);
    std::vector<QDateTime> instants;
    for (int i = 0; i < nextCalls; ++i)
        instants.push_back(ruleStart().addSecs(offset(random)));
    return instants;
}

void ourWindow(benchmark::State &state, const RuleCase *rc)
{
    std::unique_ptr<RecurrenceRule> rule(makeRule(rc->rrule));
    const QDateTime end = ruleStart().addYears(10);
    int count = 0;
    for (auto _ : state) {
        const QList<QDateTime> list = rule->timesInInterval(ruleStart(), end);
        count = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["occurrences"] = count;
}

void icalWindow(benchmark::State &state, const RuleCase *rc)
{
    const icalrecurrencetype recur = icalrecurrencetype_from_string(rc->rrule);
    const icaltimetype start = icalTime(ruleStart());
    const icaltimetype end = icalTime(ruleStart().addYears(10));
    int count = 0;
    for (auto _ : state) {
        icalrecur_iterator *it = icalrecur_iterator_new(recur, start);
        count = 0;
        for (icaltimetype t = icalrecur_iterator_next(it);
                !icaltime_is_null_time(t) && icaltime_compare(t, end) <= 0 && count < listingCap;
                t = icalrecur_iterator_next(it)) {
            benchmark::DoNotOptimize(t);
            ++count;
        }
        icalrecur_iterator_free(it);
    }
    state.counters["occurrences"] = count;
}

void ourNext(benchmark::State &state, const RuleCase *rc)
{
    std::unique_ptr<RecurrenceRule> rule(makeRule(rc->rrule));
    const std::vector<QDateTime> instants = randomInstants();
    for (auto _ : state) {
        for (const QDateTime &t : instants)
            benchmark::DoNotOptimize(rule->getNextDate(t));
    }
}

void icalNext(benchmark::State &state, const RuleCase *rc)
{
    const icalrecurrencetype recur = icalrecurrencetype_from_string(rc->rrule);
    std::vector<icaltimetype> instants;
    for (const QDateTime &t : randomInstants())
        instants.push_back(icalTime(t));
    icalrecur_iterator *it = icalrecur_iterator_new(recur, icalTime(ruleStart()));
    for (auto _ : state) {
        for (const icaltimetype &t : instants) {
            icalrecur_iterator_set_start(it, t);
            benchmark::DoNotOptimize(icalrecur_iterator_next(it));
        }
    }
    icalrecur_iterator_free(it);
}

void ourRecursOn(benchmark::State &state, const RuleCase *rc)
{
    std::unique_ptr<RecurrenceRule> rule(makeRule(rc->rrule));
    const QDate first(2025, 1, 1);
    int days = 0;
    for (auto _ : state) {
        days = 0;
        for (QDate date = first; date.year() == 2025; date = date.addDays(1))
            days += rule->recursOn(date, berlin()) ? 1 : 0;
        benchmark::DoNotOptimize(days);
    }
    state.counters["days"] = days;
}

void icalRecursOn(benchmark::State &state, const RuleCase *rc)
{
    const icalrecurrencetype recur = icalrecurrencetype_from_string(rc->rrule);
    icalrecur_iterator *it = icalrecur_iterator_new(recur, icalTime(ruleStart()));
    std::vector<icaltimetype> dayStarts;
    for (QDate date(2025, 1, 1); date.year() == 2025; date = date.addDays(1))
        dayStarts.push_back(icalTime(QDateTime(date, QTime(0, 0), berlin())));
    int days = 0;
    for (auto _ : state) {
        days = 0;
        for (const icaltimetype &day : dayStarts) {
            icalrecur_iterator_set_start(it, day);
            const icaltimetype t = icalrecur_iterator_next(it);
            if (!icaltime_is_null_time(t) && t.year == day.year && t.month == day.month
                    && t.day == day.day)
                ++days;
        }
        benchmark::DoNotOptimize(days);
    }
    icalrecur_iterator_free(it);
    state.counters["days"] = days;
}

void ourChain(benchmark::State &state, const RuleCase *rc)
{
    std::unique_ptr<RecurrenceRule> rule(makeRule(rc->rrule));
    QDateTime last;
    for (auto _ : state) {
        QDateTime t = ruleStart().addSecs(-1);
        for (int i = 0; i < chainLength && t.isValid(); ++i)
            t = rule->getNextDate(t);
        last = t;
        benchmark::DoNotOptimize(last);
    }
    state.counters["last year"] = last.date().year();
}

void icalChain(benchmark::State &state, const RuleCase *rc)
{
    const icalrecurrencetype recur = icalrecurrencetype_from_string(rc->rrule);
    const icaltimetype start = icalTime(ruleStart());
    icaltimetype last = icaltime_null_time();
    for (auto _ : state) {
        icalrecur_iterator *it = icalrecur_iterator_new(recur, start);
        icaltimetype t = icaltime_null_time();
        for (int i = 0; i < chainLength; ++i) {
            t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t))
                break;
        }
        last = t;
        benchmark::DoNotOptimize(last);
        icalrecur_iterator_free(it);
    }
    state.counters["last year"] = last.year;
}

// Building the rule from its text: our setters (each recompiles the lists)
// against libical's parse of the RRULE value.
void ourBuild(benchmark::State &state, const RuleCase *rc)
{
    for (auto _ : state) {
        std::unique_ptr<RecurrenceRule> rule(makeRule(rc->rrule));
        benchmark::DoNotOptimize(rule.get());
    }
}

void icalBuild(benchmark::State &state, const RuleCase *rc)
{
    for (auto _ : state) {
        icalrecurrencetype recur = icalrecurrencetype_from_string(rc->rrule);
        benchmark::DoNotOptimize(recur);
    }
}

// Keeps the mean time per benchmark name for the summary table.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    struct Scenario
    {
        const char *name;
        void (*ours)(benchmark::State &, const RuleCase *);
        void (*ical)(benchmark::State &, const RuleCase *);
    };
    const Scenario scenarios[] = {
            {"a-window", ourWindow, icalWindow},
            {"b-next", ourNext, icalNext},
            {"c-recursOn", ourRecursOn, icalRecursOn},
            {"d-chain", ourChain, icalChain},
            {"e-build", ourBuild, icalBuild},
    };
    for (const Scenario &scenario : scenarios) {
        for (const RuleCase &rc : ruleCases) {
            const std::string base = std::string(scenario.name) + "/" + rc.name;
            benchmark::RegisterBenchmark((base + "/velmora").c_str(), scenario.ours, &rc)
                    ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((base + "/libical").c_str(), scenario.ical, &rc)
                    ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-12s %-22s %14s %14s %8s\n", "scenario", "rule", "velmora (us)", "libical (us)",
            "ratio");
    for (const Scenario &scenario : scenarios) {
        for (const RuleCase &rc : ruleCases) {
            const std::string base = std::string(scenario.name) + "/" + rc.name;
            const auto ours = reporter.times.find(base + "/velmora");
            const auto ical = reporter.times.find(base + "/libical");
            if (ours == reporter.times.end() || ical == reporter.times.end())
                continue;
            std::printf("%-12s %-22s %14.1f %14.1f %8.2f\n", scenario.name, rc.name, ours->second,
                    ical->second, ours->second / ical->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
