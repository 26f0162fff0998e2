// SqliteStorage against FileStorage on the same calendar, in the same run.
//
// A deterministic generator writes a VCALENDAR of 10,000 or 100,000 events
// over four years, in four zones (each with its VTIMEZONE): every event has an
// organizer, two or three attendees, a description and categories, half of
// them an alarm; one in ten recurs (weekly or daily with a COUNT, monthly
// until a year later, or yearly without end) and every other series has a
// moved occurrence. FileStorage saves that calendar to an .ics file, and a
// SqliteStorage saves it into a new database, once, before anything is timed.
//
// Measured, each against FileStorage in the same benchmark:
// - SaveOneChanged: one event moved by an hour, then SqliteStorage::save(),
//   against FileStorage::save() of the same calendar.
// - OpenLoadMonth: a new storage, open() and load() of one month (March of the
//   second year) into a new calendar, against FileStorage::load() of the
//   whole file into a new calendar.
// - Load: open() and a full load() into a new calendar, against
//   FileStorage::load().
// - FileSize: the bytes of the database (with its write-ahead log, after
//   close()) against the bytes of the .ics file.
// The counters "ratio" are SqliteStorage's figure divided by FileStorage's.

#include "generatedzones.h"
#include "splitmix64.h"

#include <Velmora/event.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/sqlitestorage.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

using namespace Velmora;

namespace {

using Random = SplitMix64;

using Zone = GeneratedZone;
const auto &zones = generatedZones;

const char *const words[] = {"planning", "review", "budget", "customer", "design", "status",
        "release", "workshop", "interview", "training", "retrospective", "offsite"};

QByteArray stamp(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

QByteArray rule(int kind, const QDateTime &start)
{
    switch (kind % 4) {
    case 0:
        return "FREQ=WEEKLY;COUNT=10";
    case 1:
        return "FREQ=DAILY;COUNT=5";
    case 2:
        return "FREQ=MONTHLY;UNTIL=" + stamp(start.addYears(1).toUTC()) + 'Z';
    default:
        return "FREQ=YEARLY";
    }
}

QByteArray generate(int count)
{
    Random random(20250301 + std::uint64_t(count));
    QByteArray text;
    text.reserve(count * 900);
    text += "BEGIN:VCALENDAR\r\nPRODID:-//Example Corp//Load Generator 1.0//EN\r\nVERSION:2.0\r\n";
    for (const Zone &zone : zones)
        text += zone.definition;

    const QDateTime origin(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const Zone &zone = zones[random.below(4)];
        const QDateTime start =
                origin.addDays(random.below(4 * 365))
                        .addSecs(3600 * (7 + random.below(12)) + 900 * random.below(4));
        const QDateTime end = start.addSecs(1800 * (1 + random.below(4)));
        const QByteArray uid = "event-" + QByteArray::number(i) + "@load.example.com";
        const QByteArray tzid = QByteArray(";TZID=") + zone.id;
        const QByteArray topic = words[random.below(12)];
        const bool recurs = i % 10 == 0;

        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20241201T120000Z\r\n";
        text += "CREATED:20241115T083000Z\r\nLAST-MODIFIED:20241201T120000Z\r\n";
        text += "SEQUENCE:" + QByteArray::number(random.below(3)) + "\r\n";
        text += "DTSTART" + tzid + ":" + stamp(start) + "\r\n";
        text += "DTEND" + tzid + ":" + stamp(end) + "\r\n";
        text += "SUMMARY:" + topic + " meeting " + QByteArray::number(i) + "\r\n";
        text += "DESCRIPTION:Agenda for the " + topic
                + " meeting:\\n1. Numbers\\n2. Open questions\\n3. Next steps\r\n";
        text += "LOCATION:Room " + QByteArray::number(1 + random.below(40)) + "\r\n";
        text += "ORGANIZER;CN=Ada Organizer:mailto:ada@load.example.com\r\n";
        const int attendees = 2 + random.below(2);
        for (int a = 0; a < attendees; ++a) {
            const QByteArray who = "person" + QByteArray::number(random.below(500));
            text += "ATTENDEE;CN=" + who + ";ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:"
                    + "mailto:" + who + "@load.example.com\r\n";
        }
        text += "STATUS:CONFIRMED\r\nTRANSP:OPAQUE\r\nCATEGORIES:Work," + topic + "\r\n";
        if (recurs)
            text += "RRULE:" + rule(i / 10, start) + "\r\n";
        if (i % 2 == 0) {
            text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:" + topic
                    + "\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
        }
        text += "END:VEVENT\r\n";

        // A moved occurrence of every other series: its second one, a day later.
        if (recurs && i % 20 == 0) {
            const int kind = (i / 10) % 4;
            const QDateTime moved = kind == 0 ? start.addDays(7)
                    : kind == 1               ? start.addDays(1)
                    : kind == 2               ? start.addMonths(1)
                                              : start.addYears(1);
            text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20241201T120000Z\r\n";
            text += "RECURRENCE-ID" + tzid + ":" + stamp(moved) + "\r\n";
            text += "SEQUENCE:3\r\nDTSTART" + tzid + ":" + stamp(moved.addDays(1)) + "\r\n";
            text += "DTEND" + tzid + ":" + stamp(moved.addDays(1).addSecs(start.secsTo(end)))
                    + "\r\n";
            text += "SUMMARY:" + topic + " meeting " + QByteArray::number(i) + " (moved)\r\n";
            text += "END:VEVENT\r\n";
        }
    }
    text += "END:VCALENDAR\r\n";
    return text;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const QTimeZone &calendarZone()
{
    static const QTimeZone zone(QByteArrayLiteral("Europe/Berlin"));
    return zone;
}

qint64 databaseBytes(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QLatin1String("-wal")).size();
}

// One generated calendar, as an .ics file that FileStorage wrote and as a
// database that SqliteStorage wrote, in a folder of their own.
struct Fixture
{
    QTemporaryDir dir;
    QString icsPath;
    QString databasePath;
    bool ok = false;
};

const Fixture &fixture(int count)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto it = fixtures.find(count);
    if (it != fixtures.end())
        return *it->second;
    auto made = std::make_unique<Fixture>();
    made->icsPath = made->dir.filePath(QStringLiteral("calendar.ics"));
    made->databasePath = made->dir.filePath(QStringLiteral("calendar.sqlite"));
    {
        // The storage sees the incidences arrive, so that its first save
        // writes them all.
        MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
        SqliteStorage database(calendar, made->databasePath);
        ICalFormat format;
        FileStorage file(calendar, made->icsPath);
        made->ok = made->dir.isValid() && database.open()
                && format.fromRawString(calendar, generate(count)) && file.save() && database.save()
                && database.close();
    }
    return *fixtures.emplace(count, std::move(made)).first->second;
}

// FileStorage::load of the fixture's file into a new calendar, in seconds.
double fileLoadSeconds(const Fixture &fixture)
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
    FileStorage storage(calendar, fixture.icsPath);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = storage.load();
    const double seconds = secondsSince(start);
    return ok ? seconds : -1;
}

void BM_SaveOneChanged(benchmark::State &state)
{
    const Fixture &data = fixture(int(state.range(0)));
    if (!data.ok) {
        state.SkipWithError("the fixture could not be made");
        return;
    }
    MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
    SqliteStorage database(calendar, data.databasePath);
    // FileStorage writes the same calendar to the same file, without a check
    // for changes by others, since it did not load it.
    FileStorage file(calendar, data.icsPath);
    if (!database.open() || !database.load()) {
        state.SkipWithError("the fixture does not load");
        return;
    }
    const Event::List events = calendar->rawEvents();
    double sqlite = 0;
    int changes = 0;
    for (auto _ : state) {
        const Event::Ptr &event = events.at((changes * 7919) % events.size());
        event->setDtStart(event->dtStart().addSecs(3600));
        event->setDtEnd(event->dtEnd().addSecs(3600));
        ++changes;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = database.save();
        const double seconds = secondsSince(start);
        if (!ok) {
            state.SkipWithError("SqliteStorage::save failed");
            return;
        }
        state.SetIterationTime(seconds);
        sqlite += seconds;
    }
    // FileStorage writes the whole calendar whatever changed; a few saves
    // are enough.
    double fileSeconds = 0;
    constexpr int fileSaves = 3;
    for (int i = 0; i < fileSaves; ++i) {
        const Event::Ptr &event = events.at((changes++ * 7919) % events.size());
        event->setDtStart(event->dtStart().addSecs(3600));
        event->setDtEnd(event->dtEnd().addSecs(3600));
        const auto start = std::chrono::steady_clock::now();
        const bool ok = file.save();
        fileSeconds += secondsSince(start);
        if (!ok) {
            state.SkipWithError("FileStorage::save failed");
            return;
        }
    }
    // The database holds what the file holds again, for the next benchmarks.
    if (!database.save()) {
        state.SkipWithError("SqliteStorage::save failed");
        return;
    }
    const double sqliteMs = 1000 * sqlite / double(state.iterations());
    const double fileMs = 1000 * fileSeconds / fileSaves;
    state.counters["sqlite_ms"] = sqliteMs;
    state.counters["filestorage_ms"] = fileMs;
    state.counters["ratio"] = sqliteMs / fileMs;
}

void BM_OpenLoadMonth(benchmark::State &state)
{
    const Fixture &data = fixture(int(state.range(0)));
    if (!data.ok) {
        state.SkipWithError("the fixture could not be made");
        return;
    }
    double sqlite = 0;
    qsizetype loaded = 0;
    for (auto _ : state) {
        MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
        {
            SqliteStorage database(calendar, data.databasePath);
            const auto start = std::chrono::steady_clock::now();
            const bool ok = database.open() && database.load(QDate(2026, 3, 1), QDate(2026, 3, 31));
            const double seconds = secondsSince(start);
            if (!ok) {
                state.SkipWithError("SqliteStorage::load(from, to) failed");
                return;
            }
            state.SetIterationTime(seconds);
            sqlite += seconds;
            database.close();
        }
        loaded = calendar->rawIncidences().size();
    }
    const double fileSeconds = fileLoadSeconds(data);
    if (fileSeconds < 0) {
        state.SkipWithError("FileStorage::load failed");
        return;
    }
    const double sqliteMs = 1000 * sqlite / double(state.iterations());
    state.counters["sqlite_ms"] = sqliteMs;
    state.counters["filestorage_ms"] = 1000 * fileSeconds;
    state.counters["ratio"] = sqliteMs / (1000 * fileSeconds);
    state.counters["incidences"] = double(loaded);
}

void BM_Load(benchmark::State &state)
{
    const Fixture &data = fixture(int(state.range(0)));
    if (!data.ok) {
        state.SkipWithError("the fixture could not be made");
        return;
    }
    double sqlite = 0;
    double file = 0;
    for (auto _ : state) {
        MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
        {
            SqliteStorage database(calendar, data.databasePath);
            const auto start = std::chrono::steady_clock::now();
            const bool ok = database.open() && database.load();
            const double seconds = secondsSince(start);
            if (!ok) {
                state.SkipWithError("SqliteStorage::load failed");
                return;
            }
            state.SetIterationTime(seconds);
            sqlite += seconds;
            database.close();
        }
        calendar.reset();
        const double fileSeconds = fileLoadSeconds(data);
        if (fileSeconds < 0) {
            state.SkipWithError("FileStorage::load failed");
            return;
        }
        file += fileSeconds;
    }
    const double iterations = double(state.iterations());
    state.counters["sqlite_ms"] = 1000 * sqlite / iterations;
    state.counters["filestorage_ms"] = 1000 * file / iterations;
    state.counters["ratio"] = sqlite / file;
}

void BM_FileSize(benchmark::State &state)
{
    const Fixture &data = fixture(int(state.range(0)));
    if (!data.ok) {
        state.SkipWithError("the fixture could not be made");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(databaseBytes(data.databasePath));
    const double database = double(databaseBytes(data.databasePath));
    const double ics = double(QFileInfo(data.icsPath).size());
    state.counters["database_kib"] = database / 1024;
    state.counters["ics_kib"] = ics / 1024;
    state.counters["ratio"] = database / ics;
}

} // namespace

BENCHMARK(BM_SaveOneChanged)
        ->Arg(10000)
        ->Arg(100000)
        ->Iterations(50)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLoadMonth)
        ->Arg(10000)
        ->Arg(100000)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(
        benchmark::kMillisecond);
BENCHMARK(BM_FileSize)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Qt SQL loads its drivers as plugins, which needs an application object.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
