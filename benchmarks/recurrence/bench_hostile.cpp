// Recurrence inputs built to be expensive, against plain ones, in one run.
//
// a) The first expansion call of a process: the first 100 occurrences of a
//    daily rule in Europe/Berlin, from building the rule (and the first use
//    of its zone) to the listing, against libical's first call (parsing the
//    RRULE, loading the zone, 100 steps of the iterator, each read as an
//    instant). A benchmark's own process has used the zone long before, so
//    every sample runs in a fresh child: this binary started again with
//    --first-call=velmora or --first-call=libical, which prints the
//    microseconds it took. A second pair looks the zone up before the clock
//    starts (QTimeZone, icaltimezone_get_builtin_timezone), so that it times
//    the expansion and its first reading of the zone's offsets; a third row
//    compares it with libical's iterator giving local times only (no instant
//    read, so libical never expands the zone's changes).
// b) A year of occurrences (OccurrenceIterator over a calendar, as the agenda
//    asks) of calendars of hostile rules against the same number of plain
//    daily rules: every-minute rules (MINUTELY, and SECONDLY with
//    BYSECOND=0), rules with extreme BY lists (every week number, hour,
//    minute and second, cut by BYSETPOS) and rules with long BY lists. The
//    every-minute rules list hundreds of thousands of occurrences, so their
//    row is per occurrence against the plain rules' per occurrence as well.
// After the benchmarks, main prints the ratios.

#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/recurrencerule.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimeZone>

#include <libical/ical.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Velmora;

namespace {

constexpr int firstCallOccurrences = 100;
constexpr int firstCallSamples = 15;

// --- a) the first call, in a fresh process -----------------------------------

// zoneFirst: the zone is looked up before the clock starts, so that only the
// expansion (and its first use of the zone's offsets) is timed.
qint64 ourFirstCall(bool zoneFirst)
{
    QElapsedTimer timer;
    timer.start();
    const QTimeZone berlin("Europe/Berlin");
    if (zoneFirst)
        timer.start();
    RecurrenceRule rule;
    rule.setRecurrenceType(RecurrenceRule::PeriodDaily);
    rule.setFrequency(1);
    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0), berlin);
    rule.setStartDt(start);
    const QList<QDateTime> list =
            rule.timesInInterval(start, start.addDays(firstCallOccurrences - 1));
    const qint64 ns = timer.nsecsElapsed();
    return list.size() == firstCallOccurrences ? ns : -1;
}

// withInstants false: the iterator's local times only, none read as an
// instant, which leaves out libical's first expansion of the zone's changes.
qint64 icalFirstCall(bool zoneFirst, bool withInstants)
{
    QElapsedTimer timer;
    timer.start();
    icaltimezone *zone = icaltimezone_get_builtin_timezone("Europe/Berlin");
    if (zoneFirst)
        timer.start();
    const icalrecurrencetype recur = icalrecurrencetype_from_string("FREQ=DAILY");
    icaltimetype start = icaltime_null_time();
    start.year = 2024;
    start.month = 1;
    start.day = 1;
    start.hour = 9;
    start = icaltime_set_timezone(&start, zone);
    icalrecur_iterator *it = icalrecur_iterator_new(recur, start);
    int count = 0;
    time_t last = 0;
    for (icaltimetype t = icalrecur_iterator_next(it);
            !icaltime_is_null_time(t) && count < firstCallOccurrences;
            t = icalrecur_iterator_next(it)) {
        if (withInstants)
            last = icaltime_as_timet_with_zone(t, zone);
        else
            last = t.day;
        ++count;
    }
    icalrecur_iterator_free(it);
    const qint64 ns = timer.nsecsElapsed();
    benchmark::DoNotOptimize(last);
    return count == firstCallOccurrences ? ns : -1;
}

// The median over fresh children of the first call's nanoseconds.
double firstCallInChild(const char *which)
{
    std::vector<double> samples;
    for (int i = 0; i < firstCallSamples; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--first-call=") + QString::fromLatin1(which)});
        if (!child.waitForFinished(30000))
            return -1;
        bool ok = false;
        const double ns = child.readAllStandardOutput().trimmed().toDouble(&ok);
        if (!ok || ns < 0)
            return -1;
        samples.push_back(ns);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void firstCall(benchmark::State &state, const char *which)
{
    double ns = 0;
    for (auto _ : state) {
        ns = firstCallInChild(which);
        if (ns < 0) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(ns / 1e9);
    }
}

// --- b) hostile calendars against plain ones ----------------------------------

QByteArray event(int i, const QByteArray &rrule)
{
    return "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i)
            + "@bench.example\r\nDTSTAMP:20270101T000000Z\r\n"
              "DTSTART;TZID=Europe/Berlin:20270105T090000\r\nDURATION:PT1M\r\n"
              "SUMMARY:Item\r\nRRULE:"
            + rrule + "\r\nEND:VEVENT\r\n";
}

QByteArray calendarText(const std::vector<QByteArray> &rules)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora//bench//EN\r\n";
    for (size_t i = 0; i < rules.size(); ++i)
        text += event(int(i), rules[i]);
    return text + "END:VCALENDAR\r\n";
}

QByteArray numbers(int from, int to, int step = 1)
{
    QByteArray list;
    for (int i = from; i < to; i += step)
        list += (list.isEmpty() ? "" : ",") + QByteArray::number(i);
    return list;
}

struct HostileCase
{
    const char *name;
    std::vector<QByteArray> rules;
    // The window of the listing; the every-minute rules are asked for a
    // week, which already holds tens of thousands of their occurrences.
    int days;
};

const std::vector<HostileCase> &hostileCases()
{
    static const std::vector<HostileCase> cases = [] {
        const QByteArray hours = numbers(0, 24), minutes = numbers(0, 60);
        const QByteArray weeks = numbers(1, 54);
        const QByteArray positions = "1,2,3,-1,-2,-3,100,-100";
        return std::vector<HostileCase> {
                {"every-minute", {"FREQ=MINUTELY", "FREQ=SECONDLY;BYSECOND=0"}, 7},
                {"extreme-by-lists",
                        {"FREQ=YEARLY;BYWEEKNO=" + weeks + ";BYHOUR=" + hours + ";BYMINUTE="
                                        + minutes + ";BYSECOND=" + minutes
                                        + ";BYSETPOS=" + positions,
                                "FREQ=MONTHLY;BYMONTHDAY=" + numbers(1, 32) + ";BYHOUR=" + hours
                                        + ";BYMINUTE=" + minutes + ";BYSECOND=" + minutes
                                        + ";BYSETPOS=" + positions,
                                "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;BYHOUR=" + hours
                                        + ";BYMINUTE=" + minutes + ";BYSECOND=" + minutes
                                        + ";BYSETPOS=1,-1",
                                "FREQ=DAILY;BYHOUR=" + hours + ";BYMINUTE=" + minutes
                                        + ";BYSECOND=" + minutes + ";BYSETPOS=1,-1,300"},
                        365},
                {"long-by-lists",
                        {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=" + numbers(8, 18)
                                        + ";BYMINUTE=" + numbers(0, 60, 5),
                                "FREQ=MONTHLY;BYMONTHDAY=" + numbers(1, 29) + ";BYHOUR="
                                        + numbers(8, 18) + ";BYMINUTE=0,30;BYSECOND=0,30",
                                "FREQ=YEARLY;BYMONTH=" + numbers(1, 13)
                                        + ";BYMONTHDAY=1,15;BYHOUR=" + numbers(8, 18)
                                        + ";BYMINUTE=" + numbers(0, 60, 5),
                                "FREQ=DAILY;BYHOUR=" + numbers(8, 18) + ";BYMINUTE=0,30"},
                        365},
        };
    }();
    return cases;
}

int listYear(const MemoryCalendar &calendar, int days)
{
    const QDateTime from(QDate(2027, 1, 5), QTime(0, 0), QTimeZone("Europe/Berlin"));
    OccurrenceIterator it(calendar, from, from.addDays(days));
    int count = 0;
    while (it.hasNext()) {
        it.next();
        benchmark::DoNotOptimize(it.occurrenceEndDate());
        ++count;
    }
    return count;
}

MemoryCalendar::Ptr loaded(const QByteArray &text)
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone("Europe/Berlin")));
    ICalFormat format;
    format.fromRawString(calendar, text);
    return calendar;
}

void listing(benchmark::State &state, const HostileCase *hc, bool hostile)
{
    std::vector<QByteArray> rules = hc->rules;
    if (!hostile)
        std::fill(rules.begin(), rules.end(), QByteArray("FREQ=DAILY"));
    const MemoryCalendar::Ptr calendar = loaded(calendarText(rules));
    int count = 0;
    for (auto _ : state)
        count = listYear(*calendar, hc->days);
    state.counters["occurrences"] = count;
}

// Keeps the mean time and the occurrences per benchmark name.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean") {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
                const auto count = run.counters.find("occurrences");
                if (count != run.counters.end())
                    occurrences[run.run_name.function_name] = count->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> occurrences;
};

} // namespace

int main(int argc, char **argv)
{
    // A child of the first-call rows: one call, its nanoseconds on stdout.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--first-call=", 13) == 0) {
            const std::string which = argv[i] + 13;
            const bool ours = which.compare(0, 7, "velmora") == 0;
            const bool zoneFirst = which.find("/zone-first") != std::string::npos;
            QCoreApplication app(argc, argv);
            const bool instants = which.find("/local-times") == std::string::npos;
            const qint64 ns =
                    ours ? ourFirstCall(zoneFirst) : icalFirstCall(zoneFirst, instants);
            std::printf("%lld\n", static_cast<long long>(ns));
            return 0;
        }
    }
    QCoreApplication app(argc, argv);
    for (const char *which :
            {"velmora", "libical", "velmora/zone-first", "libical/zone-first",
                    "libical/zone-first/local-times"}) {
        benchmark::RegisterBenchmark(
                (std::string("a-first-call/") + which).c_str(), firstCall, which)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMicrosecond);
    }
    for (const HostileCase &hc : hostileCases()) {
        const std::string base = std::string("b-listing/") + hc.name;
        benchmark::RegisterBenchmark((base + "/hostile").c_str(), listing, &hc, true)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/plain").c_str(), listing, &hc, false)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto time = [&reporter](const std::string &name) {
        const auto it = reporter.times.find(name);
        return it == reporter.times.end() ? -1.0 : it->second;
    };
    std::printf("\nfirst call, median of %d fresh processes:\n", firstCallSamples);
    const struct
    {
        const char *label, *ours, *ical;
    } variants[] = {{"zone looked up in it", "velmora", "libical"},
            {"zone looked up before", "velmora/zone-first", "libical/zone-first"},
            {"libical: local times", "velmora/zone-first", "libical/zone-first/local-times"}};
    for (const auto &variant : variants) {
        const double ours = time(std::string("a-first-call/") + variant.ours);
        const double ical = time(std::string("a-first-call/") + variant.ical);
        if (ours > 0 && ical > 0) {
            std::printf("  %-22s velmora %8.1f us  libical %8.1f us  ratio %.2f\n",
                    variant.label, ours, ical, ours / ical);
        }
    }
    std::printf("\n%-18s %12s %12s %12s %12s %8s %8s\n", "listing", "hostile (ms)", "plain (ms)",
            "hostile occ", "plain occ", "ratio", "per occ");
    for (const HostileCase &hc : hostileCases()) {
        const std::string base = std::string("b-listing/") + hc.name;
        const double hostile = time(base + "/hostile"), plain = time(base + "/plain");
        if (hostile < 0 || plain < 0)
            continue;
        const double hostileCount = std::max(1.0, reporter.occurrences[base + "/hostile"]);
        const double plainCount = std::max(1.0, reporter.occurrences[base + "/plain"]);
        std::printf("%-18s %12.2f %12.2f %12.0f %12.0f %8.2f %8.2f\n", hc.name, hostile, plain,
                hostileCount, plainCount, hostile / plain,
                (hostile / hostileCount) / (plain / plainCount));
    }
    benchmark::Shutdown();
    return 0;
}
