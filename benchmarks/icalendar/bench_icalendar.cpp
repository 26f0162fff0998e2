// iCalendar documents at scale, against libical alone on the same text. A
// deterministic generator writes a VCALENDAR of 10,000 or 100,000 events in
// four zones (each with its VTIMEZONE): every event has an organizer, two or
// three attendees and a description, half of them an alarm; one in five
// recurs (weekly, daily, monthly or yearly) with an excluded date, and every
// other series has a moved instance (a second VEVENT with RECURRENCE-ID).
//
// Measured, each against its libical baseline in the same benchmark:
// - Parse: ICalFormat::fromRawString into an empty MemoryCalendar, against
//   icalparser_parse_string of the same text.
// - Peak load: the peak resident memory that fromRawString into an empty
//   MemoryCalendar adds, against that of icalparser_parse_string of the same
//   text alone; each runs in a child process forked for it, with the heap
//   trimmed and the high-water mark reset (/proc/self/clear_refs) first.
// - Write: ICalFormat::toString of that calendar, against
//   icalcomponent_as_ical_string_r of libical's tree of the text.
// - Write zones: toString of the earliest event of each zone, whose text is
//   mostly the generated VTIMEZONEs, against libical rendering its tree of
//   that text.
// - Memory: the heap bytes the loaded calendar holds, against the heap bytes
//   of libical's parsed tree (glibc's mallinfo2, differences around each;
//   not meaningful under AddressSanitizer).
// - First query: the first rawEventsForDate of one day (or each day of a
//   week) right after ICalFormat::fromRawString, when every rule is new,
//   against icalcomponent_foreach_recurrence over every VEVENT of libical's
//   parsed tree for the same days.
// - Hostile shapes: one series with 10,000 overrides, a VTIMEZONE of 5,000
//   parts and a property with 4,000 parameters, parsed as above against
//   libical; and a vCalendar line without a colon followed by 100,000
//   folded lines, read by VCalFormat against a plain count of its lines.
// - Save: ICalFormat::toUtf8 of that calendar, and ICalFormat::save of it to a
//   file, against icalcomponent_as_ical_string_r of libical's tree of the
//   text; and the peak extra memory of a save (the rise of the peak resident
//   set, reset just before), the first after the load and one over the
//   saved file, against the size of the file written.
// The counters "ratio" are Velmora's figure divided by libical's.

#include "generatedzones.h"
#include "splitmix64.h"

#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/vcalformat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <libical/ical.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <cstdint>
#include <map>

using namespace Velmora;

namespace {

using Random = SplitMix64;

using Zone = GeneratedZone;
const auto &zones = generatedZones;

const char *const rules[] = {"FREQ=WEEKLY;COUNT=20;BYDAY=MO,WE", "FREQ=DAILY;INTERVAL=2;COUNT=30",
        "FREQ=MONTHLY;BYMONTHDAY=15", "FREQ=YEARLY;UNTIL=20301231T230000Z"};

const char *const words[] = {"planning", "review", "budget", "customer", "design", "status",
        "release", "workshop", "interview", "training", "retrospective", "offsite"};

QByteArray stamp(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

QByteArray generate(int count)
{
    Random random(20240501 + std::uint64_t(count));
    QByteArray text;
    text.reserve(count * 900);
    text += "BEGIN:VCALENDAR\r\nPRODID:-//Example Corp//Load Generator 1.0//EN\r\nVERSION:2.0\r\n";
    for (const Zone &zone : zones)
        text += zone.definition;

    const QDateTime origin(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const Zone &zone = zones[random.below(4)];
        const QDateTime start =
                origin.addDays(random.below(730))
                        .addSecs(3600 * (7 + random.below(12)) + 900 * random.below(4));
        const QDateTime end = start.addSecs(1800 * (1 + random.below(4)));
        const QByteArray uid = "event-" + QByteArray::number(i) + "@load.example.com";
        const QByteArray tzid = QByteArray(";TZID=") + zone.id;
        const QByteArray topic = words[random.below(12)];
        const bool recurs = i % 5 == 0;

        QByteArray event;
        event += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20241201T120000Z\r\n";
        event += "CREATED:20241115T083000Z\r\nLAST-MODIFIED:20241201T120000Z\r\n";
        event += "SEQUENCE:" + QByteArray::number(random.below(3)) + "\r\n";
        event += "DTSTART" + tzid + ":" + stamp(start) + "\r\n";
        event += "DTEND" + tzid + ":" + stamp(end) + "\r\n";
        event += "SUMMARY:" + topic + " meeting " + QByteArray::number(i) + "\r\n";
        event += "DESCRIPTION:Agenda for the " + topic
                + " meeting:\\n1. Numbers\\n2. Open questions\\n3. Next steps\r\n";
        event += "LOCATION:Room " + QByteArray::number(1 + random.below(40)) + "\r\n";
        event += "ORGANIZER;CN=Ada Organizer:mailto:ada@load.example.com\r\n";
        const int attendees = 2 + random.below(2);
        for (int a = 0; a < attendees; ++a) {
            const QByteArray who = "person" + QByteArray::number(random.below(500));
            event += "ATTENDEE;CN=" + who + ";ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:"
                    + "mailto:" + who + "@load.example.com\r\n";
        }
        event += "STATUS:CONFIRMED\r\nTRANSP:OPAQUE\r\nCATEGORIES:Work," + topic + "\r\n";
        if (recurs) {
            event += QByteArray("RRULE:") + rules[(i / 5) % 4] + "\r\n";
            event += "EXDATE" + tzid + ":" + stamp(start.addDays(7)) + "\r\n";
        }
        if (i % 2 == 0) {
            event += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:" + topic
                    + "\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
        }
        event += "END:VEVENT\r\n";
        text += event;

        // A moved instance of every other series.
        if (recurs && i % 10 == 0) {
            text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20241201T120000Z\r\n";
            text += "RECURRENCE-ID" + tzid + ":" + stamp(start.addDays(14)) + "\r\n";
            text += "SEQUENCE:3\r\nDTSTART" + tzid + ":" + stamp(start.addDays(15)) + "\r\n";
            text += "DTEND" + tzid + ":" + stamp(end.addDays(15)) + "\r\n";
            text += "SUMMARY:" + topic + " meeting " + QByteArray::number(i) + " (moved)\r\n";
            text += "END:VEVENT\r\n";
        }
    }
    text += "END:VCALENDAR\r\n";
    return text;
}

const QByteArray &document(int count)
{
    static std::map<int, QByteArray> documents;
    auto it = documents.find(count);
    if (it == documents.end())
        it = documents.emplace(count, generate(count)).first;
    return it->second;
}

long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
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

// Fills the process-wide caches (zones, logging) before anything is timed or
// counted.
void warmUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
    ICalFormat format;
    format.fromRawString(calendar, document(100));
    benchmark::DoNotOptimize(format.toString(calendar));
}

// The mean times per iteration of both sides, in ms, and ours over libical's.
void setRatioCounters(benchmark::State &state, double velmora, double libical)
{
    const double iterations = double(state.iterations());
    state.counters["libical_ms"] = 1000 * libical / iterations;
    state.counters["velmora_ms"] = 1000 * velmora / iterations;
    state.counters["ratio"] = velmora / libical;
}

// Times ICalFormat::fromRawString() into a new calendar against libical's
// parse of the same text, in the same iterations.
void parseAgainstLibical(benchmark::State &state, const QByteArray &text)
{
    warmUp();
    double velmora = 0;
    double libical = 0;
    for (auto _ : state) {
        MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
        ICalFormat format;
        auto start = std::chrono::steady_clock::now();
        const bool ok = format.fromRawString(calendar, text);
        const double ours = secondsSince(start);

        start = std::chrono::steady_clock::now();
        icalcomponent *tree = icalparser_parse_string(text.constData());
        const double theirs = secondsSince(start);

        if (!ok || !tree) {
            state.SkipWithError("the generated text does not parse");
            break;
        }
        icalcomponent_free(tree);
        calendar.reset();
        state.SetIterationTime(ours);
        velmora += ours;
        libical += theirs;
    }
    setRatioCounters(state, velmora, libical);
}

void BM_Parse(benchmark::State &state)
{
    parseAgainstLibical(state, document(int(state.range(0))));
}

// A "Vm...:" figure of /proc/self/status, in kB; -1 when it cannot be read.
long long statusKb(const char *field)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long long value = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::atoll(line + length);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// The peak resident memory, in kB, that work adds in a child process: the
// parent's pages are shared until written, and the heap it freed is handed
// back before the mark is reset, so that work finds no resident memory to
// reuse. -1 when the system does not tell.
long long peakOfWorkKb(const std::function<void()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0);
        long long extra = -1;
        const int clear = open("/proc/self/clear_refs", O_WRONLY);
        if (clear >= 0 && write(clear, "5", 1) == 1) {
            const long long before = statusKb("VmRSS:");
            work();
            const long long peak = statusKb("VmHWM:");
            if (before >= 0 && peak >= 0)
                extra = peak - before;
        }
        if (clear >= 0)
            close(clear);
        const ssize_t written = write(fds[1], &extra, sizeof extra);
        _exit(written == sizeof extra ? 0 : 1);
    }
    close(fds[1]);
    long long extra = -1;
    if (pid < 0 || read(fds[0], &extra, sizeof extra) != sizeof extra)
        extra = -1;
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return extra;
}

void BM_PeakLoad(benchmark::State &state)
{
    const QByteArray &text = document(int(state.range(0)));
    warmUp();
    long long velmora = -1;
    long long libical = -1;
    for (auto _ : state) {
        libical = peakOfWorkKb([&text] {
            icalcomponent *tree = icalparser_parse_string(text.constData());
            benchmark::DoNotOptimize(tree);
            icalcomponent_free(tree);
        });
        velmora = peakOfWorkKb([&text] {
            MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
            ICalFormat format;
            benchmark::DoNotOptimize(format.fromRawString(calendar, text));
        });
    }
    if (velmora <= 0 || libical <= 0) {
        state.SkipWithError("no peak resident size from /proc/self");
        return;
    }
    state.counters["libical_peak_MB"] = double(libical) / 1024;
    state.counters["velmora_peak_MB"] = double(velmora) / 1024;
    state.counters["text_MB"] = double(text.size()) / (1024 * 1024);
    state.counters["ratio"] = double(velmora) / double(libical);
}

QByteArray hostileDocument(int shape)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
    const QByteArray event = "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20200101T000000Z\r\n";
    if (shape == 0) {
        text += event + "DTSTART:20200101T090000Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n";
        const QDate first(2020, 1, 1);
        for (int i = 0; i < 10000; ++i) {
            const QByteArray day = first.addDays(i).toString(QStringLiteral("yyyyMMdd")).toLatin1();
            text += event + "RECURRENCE-ID:" + day + "T090000Z\r\nDTSTART:" + day
                    + "T110000Z\r\nSUMMARY:moved\r\nEND:VEVENT\r\n";
        }
    } else if (shape == 1) {
        text += "BEGIN:VTIMEZONE\r\nTZID:Many\r\n";
        for (int i = 0; i < 5000; ++i) {
            const QByteArray year = QByteArray::number(1000 + i / 2);
            text += i % 2 ? "BEGIN:STANDARD\r\nDTSTART:" + year
                            + "1025T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
                          : "BEGIN:DAYLIGHT\r\nDTSTART:" + year
                            + "0329T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n";
        }
        text += "END:VTIMEZONE\r\n" + event + "DTSTART;TZID=Many:20200601T100000\r\nEND:VEVENT\r\n";
    } else {
        text += event + "DTSTART:20200101T090000Z\r\nSUMMARY";
        for (int i = 0; i < 4000; ++i)
            text += ";FOO" + QByteArray::number(i % 100) + "=v";
        text += ":x\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

void BM_ParseHostile(benchmark::State &state)
{
    parseAgainstLibical(state, hostileDocument(int(state.range(0))));
}

void BM_ParseVCalendarFoldedHead(benchmark::State &state)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n"
                      "DTSTART:20200101T100000Z\r\nNOCOLON\r\n";
    for (int i = 0; i < 100000; ++i)
        text += " folded\r\n";
    text += "SUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    double velmora = 0;
    double scan = 0;
    for (auto _ : state) {
        MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
        VCalFormat format;
        auto start = std::chrono::steady_clock::now();
        format.fromRawString(calendar, text);
        const double ours = secondsSince(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(text.split('\n').size());
        const double theirs = secondsSince(start);
        state.SetIterationTime(ours);
        velmora += ours;
        scan += theirs;
    }
    const double iterations = double(state.iterations());
    state.counters["scan_ms"] = 1000 * scan / iterations;
    state.counters["velmora_ms"] = 1000 * velmora / iterations;
    state.counters["ratio"] = velmora / scan;
}

void BM_Write(benchmark::State &state)
{
    const QByteArray &text = document(int(state.range(0)));
    warmUp();
    MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
    ICalFormat format;
    icalcomponent *tree = icalparser_parse_string(text.constData());
    if (!format.fromRawString(calendar, text) || !tree) {
        state.SkipWithError("the generated text does not parse");
        return;
    }
    double velmora = 0;
    double libical = 0;
    qsizetype bytes = 0;
    qsizetype zoneLines = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const QString written = format.toString(calendar);
        const double ours = secondsSince(start);

        start = std::chrono::steady_clock::now();
        char *rendered = icalcomponent_as_ical_string_r(tree);
        const double theirs = secondsSince(start);

        bytes = written.size();
        const auto zonesBegin = written.indexOf(QLatin1String("BEGIN:VTIMEZONE"));
        const auto zonesEnd = written.lastIndexOf(QLatin1String("END:VTIMEZONE"));
        zoneLines = zonesBegin < 0
                ? 0
                : written.mid(zonesBegin, zonesEnd - zonesBegin).count(QLatin1Char('\n')) + 1;
        icalmemory_free_buffer(rendered);
        state.SetIterationTime(ours);
        velmora += ours;
        libical += theirs;
    }
    icalcomponent_free(tree);
    setRatioCounters(state, velmora, libical);
    state.counters["characters"] = double(bytes);
    // The lines of the generated VTIMEZONEs, which the writer puts together.
    state.counters["zone_lines"] = double(zoneLines);
}

// The zones alone: toString of the earliest event in each of the document's
// zones, where the generated VTIMEZONEs are most of the text, against libical
// rendering its own tree of what was written.
void BM_WriteZones(benchmark::State &state)
{
    const QByteArray &text = document(int(state.range(0)));
    warmUp();
    MemoryCalendar::Ptr loaded(new MemoryCalendar(calendarZone()));
    ICalFormat format;
    if (!format.fromRawString(loaded, text)) {
        state.SkipWithError("the generated text does not parse");
        return;
    }
    QHash<QByteArray, Event::Ptr> earliest;
    const Event::List events = loaded->rawEvents();
    for (const Event::Ptr &event : events) {
        const QByteArray zone = event->dtStart().timeZone().id();
        const Event::Ptr known = earliest.value(zone);
        if (!known || event->dtStart() < known->dtStart())
            earliest.insert(zone, event);
    }
    MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
    for (const Event::Ptr &event : qAsConst(earliest))
        calendar->addEvent(Event::Ptr(event->clone()));
    const QByteArray written = format.toString(calendar).toUtf8();
    icalcomponent *tree = icalparser_parse_string(written.constData());
    if (!tree) {
        state.SkipWithError("the written text does not parse");
        return;
    }
    double velmora = 0;
    double libical = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(format.toString(calendar));
        const double ours = secondsSince(start);

        start = std::chrono::steady_clock::now();
        char *rendered = icalcomponent_as_ical_string_r(tree);
        const double theirs = secondsSince(start);
        icalmemory_free_buffer(rendered);
        state.SetIterationTime(ours);
        velmora += ours;
        libical += theirs;
    }
    icalcomponent_free(tree);
    const double iterations = double(state.iterations());
    state.counters["libical_us"] = 1e6 * libical / iterations;
    state.counters["velmora_us"] = 1e6 * velmora / iterations;
    state.counters["ratio"] = velmora / libical;
    state.counters["lines"] = double(written.count('\n'));
}

// ---- Save -------------------------------------------------------------------

// The calendar of the generated document and libical's tree of its text, for
// the save rows; null when the text does not parse.
struct SaveInput
{
    MemoryCalendar::Ptr calendar;
    icalcomponent *tree = nullptr;
    ~SaveInput()
    {
        if (tree)
            icalcomponent_free(tree);
    }
};

bool loadForSave(int events, SaveInput *input)
{
    const QByteArray &text = document(events);
    warmUp();
    input->calendar = MemoryCalendar::Ptr(new MemoryCalendar(calendarZone()));
    ICalFormat format;
    input->tree = icalparser_parse_string(text.constData());
    return format.fromRawString(input->calendar, text) && input->tree;
}

// libical's rendering of its tree, the baseline of every save row.
double libicalRender(icalcomponent *tree)
{
    const auto start = std::chrono::steady_clock::now();
    char *rendered = icalcomponent_as_ical_string_r(tree);
    const double seconds = secondsSince(start);
    icalmemory_free_buffer(rendered);
    return seconds;
}

// toUtf8: the bytes save() writes.
void BM_SaveToUtf8(benchmark::State &state)
{
    SaveInput input;
    if (!loadForSave(int(state.range(0)), &input)) {
        state.SkipWithError("the generated text does not parse");
        return;
    }
    ICalFormat format;
    double velmora = 0;
    double libical = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QByteArray written = format.toUtf8(input.calendar);
        const double ours = secondsSince(start);
        bytes = written.size();
        const double theirs = libicalRender(input.tree);
        state.SetIterationTime(ours);
        velmora += ours;
        libical += theirs;
    }
    setRatioCounters(state, velmora, libical);
    state.counters["bytes"] = double(bytes);
}

QString saveFileName()
{
    return QDir::temp().filePath(QStringLiteral("bench_icalendar_save.ics"));
}

// save() to a file that does not exist yet (no backup copy), flushed and
// renamed into place.
void BM_SaveToFile(benchmark::State &state)
{
    SaveInput input;
    if (!loadForSave(int(state.range(0)), &input)) {
        state.SkipWithError("the generated text does not parse");
        return;
    }
    ICalFormat format;
    const QString fileName = saveFileName();
    double velmora = 0;
    double libical = 0;
    for (auto _ : state) {
        QFile::remove(fileName);
        QFile::remove(fileName + QLatin1Char('~'));
        const auto start = std::chrono::steady_clock::now();
        const bool saved = format.save(input.calendar, fileName);
        const double ours = secondsSince(start);
        if (!saved) {
            state.SkipWithError("the save failed");
            return;
        }
        const double theirs = libicalRender(input.tree);
        state.SetIterationTime(ours);
        velmora += ours;
        libical += theirs;
    }
    setRatioCounters(state, velmora, libical);
    state.counters["bytes"] = double(QFileInfo(fileName).size());
    QFile::remove(fileName);
}

// The peak resident set is reset (Linux's clear_refs); its rise over the
// resident set before @p save is what the call held at most. -1 when the
// figures cannot be read.
template <typename Call>
double peakExtraBytes(Call save)
{
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return -1;
    reset.close();
    const long long before = statusKb("VmRSS:");
    save();
    const long long peak = statusKb("VmHWM:");
    return before < 0 || peak < 0 ? -1 : 1024.0 * double(peak - before);
}

// The peak extra memory of a save against the size of the text it wrote:
// the first save after the load (to a new file; it also fills the caches
// the model keeps for writing), and a second one over that file, which
// keeps the previous file as the backup copy first.
void BM_SaveMemory(benchmark::State &state)
{
    SaveInput input;
    if (!loadForSave(int(state.range(0)), &input)) {
        state.SkipWithError("the generated text does not parse");
        return;
    }
    icalcomponent_free(input.tree);
    input.tree = nullptr;
    ICalFormat format;
    const QString fileName = saveFileName();
    double first = 0;
    double again = 0;
    double bytes = 0;
    for (auto _ : state) {
        QFile::remove(fileName);
        QFile::remove(fileName + QLatin1Char('~'));
        first = peakExtraBytes([&] { format.save(input.calendar, fileName); });
        again = peakExtraBytes([&] { format.save(input.calendar, fileName); });
        bytes = double(QFileInfo(fileName).size());
        if (first < 0 || again < 0) {
            state.SkipWithError("the peak resident set cannot be read");
            return;
        }
    }
    state.counters["text_bytes"] = bytes;
    state.counters["first_extra_bytes"] = first;
    state.counters["again_extra_bytes"] = again;
    state.counters["first_ratio_to_text"] = first / bytes;
    state.counters["again_ratio_to_text"] = again / bytes;
    QFile::remove(fileName);
    QFile::remove(fileName + QLatin1Char('~'));
}

void BM_Memory(benchmark::State &state)
{
    const QByteArray &text = document(int(state.range(0)));
    warmUp();
    double velmora = 0;
    double libical = 0;
    for (auto _ : state) {
        const long long before = heapInUse();
        icalcomponent *tree = icalparser_parse_string(text.constData());
        const long long parsed = heapInUse();
        icalcomponent_free(tree);
        icalmemory_free_ring();

        MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
        ICalFormat format;
        const long long empty = heapInUse();
        format.fromRawString(calendar, text);
        const long long loaded = heapInUse();
        calendar.reset();

        libical = double(parsed - before);
        velmora = double(loaded - empty);
    }
    const double incidences = double(state.range(0));
    state.counters["libical_bytes_per_event"] = libical / incidences;
    state.counters["velmora_bytes_per_event"] = velmora / incidences;
    state.counters["ratio"] = velmora / libical;
}

void countSpan(icalcomponent *, struct icaltime_span *, void *data)
{
    ++*static_cast<int *>(data);
}

// libical's answer to the date query: the occurrences of every event of the
// parsed tree that touch the days from first to last in the calendar's zone.
int icalScan(icalcomponent *tree, const QDate &first, const QDate &last)
{
    icaltimezone *utc = icaltimezone_get_utc_timezone();
    const auto at = [&](const QDate &date) {
        const QDateTime start(date, QTime(0, 0), calendarZone());
        return icaltime_from_timet_with_zone(time_t(start.toSecsSinceEpoch()), 0, utc);
    };
    const icaltimetype start = at(first);
    const icaltimetype end = at(last.addDays(1));
    int found = 0;
    for (icalcomponent *event = icalcomponent_get_first_component(tree, ICAL_VEVENT_COMPONENT);
            event; event = icalcomponent_get_next_component(tree, ICAL_VEVENT_COMPONENT))
        icalcomponent_foreach_recurrence(event, start, end, countSpan, &found);
    return found;
}

// glibc merges the small blocks freed by a load only when a block of a
// kilobyte or more is next asked for, and that merge walks every one of them
// (tens of milliseconds after a 10,000-event load). It is the load's cost,
// due whoever allocates next; it is paid here before either side is timed.
void settleHeap()
{
    void *block = std::malloc(4096);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

// range(1) days from 16 June 2025, each asked once of a calendar just loaded.
void BM_FirstQueriesAfterLoad(benchmark::State &state)
{
    const QByteArray &text = document(int(state.range(0)));
    const int days = int(state.range(1));
    const QDate first(2025, 6, 16);
    const QDate last = first.addDays(days - 1);
    warmUp();
    icalcomponent *tree = icalparser_parse_string(text.constData());
    if (!tree) {
        state.SkipWithError("the generated text does not parse");
        return;
    }
    double velmora = 0;
    double libical = 0;
    for (auto _ : state) {
        MemoryCalendar::Ptr calendar(new MemoryCalendar(calendarZone()));
        ICalFormat format;
        if (!format.fromRawString(calendar, text)) {
            state.SkipWithError("the generated text does not parse");
            break;
        }
        settleHeap();
        auto start = std::chrono::steady_clock::now();
        for (QDate date = first; date <= last; date = date.addDays(1))
            benchmark::DoNotOptimize(calendar->rawEventsForDate(date));
        const double ours = secondsSince(start);

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(icalScan(tree, first, last));
        const double theirs = secondsSince(start);

        calendar.reset();
        state.SetIterationTime(ours);
        velmora += ours;
        libical += theirs;
    }
    icalcomponent_free(tree);
    const double perEvent = double(state.iterations()) * double(state.range(0));
    state.counters["us_per_event"] = 1e6 * velmora / perEvent;
    state.counters["libical_us_per_event"] = 1e6 * libical / perEvent;
    state.counters["ratio_vs_libical"] = velmora / libical;
}

} // namespace

BENCHMARK(BM_Parse)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakLoad)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHostile)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseVCalendarFoldedHead)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteZones)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memory)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
// Save.
BENCHMARK(BM_SaveToUtf8)
        ->Arg(10000)
        ->Arg(100000)
        ->UseManualTime()
        ->MinTime(2)
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToFile)
        ->Arg(10000)
        ->Arg(100000)
        ->UseManualTime()
        ->MinTime(2)
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveMemory)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstQueriesAfterLoad)
        ->ArgsProduct({{10000}, {1, 7}})
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
