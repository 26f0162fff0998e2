// Matching VTIMEZONEs that name no system zone, against libical alone on the
// same text. The document holds 40 such zones, each used by a weekly event:
// 20 copies of system zones as this library writes them (their whole history)
// under invented TZIDs, and 20 of the short form Outlook writes (one STANDARD
// and one DAYLIGHT part with rules from 1601).
//
// Measured: ICalFormat::fromRawString into an empty MemoryCalendar, against
// icalparser_parse_string of the same text. The counter "ratio" is Velmora's
// time divided by libical's; "first_ms" is the first read of the process,
// which fills the caches, and "unmatched" the zones that matched no system
// zone.

#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>

#include <QByteArray>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <libical/ical.h>

#include <chrono>

using namespace Velmora;

namespace {

const char *const copiedZones[] = {"Europe/Berlin", "Europe/London", "Europe/Dublin",
        "Europe/Moscow", "Europe/Istanbul", "America/New_York", "America/Chicago", "America/Denver",
        "America/Los_Angeles", "America/Santiago", "America/Sao_Paulo", "America/Mexico_City",
        "Asia/Tokyo", "Asia/Kolkata", "Asia/Tehran", "Asia/Jerusalem", "Australia/Sydney",
        "Australia/Adelaide", "Pacific/Auckland", "Africa/Cairo"};

// Outlook's form: the standard offset in hours, the month, week and local
// hour of the daylight and the standard onsets (daylight month 0: none).
struct OutlookZone
{
    int standard;
    int daylightMonth;
    const char *daylightDay;
    int daylightHour;
    int standardMonth;
    const char *standardDay;
    int standardHour;
};
const OutlookZone outlookZones[] = {{1, 3, "-1SU", 2, 10, "-1SU", 3},
        {0, 3, "-1SU", 1, 10, "-1SU", 2}, {2, 3, "-1SU", 3, 10, "-1SU", 4},
        {-5, 3, "2SU", 2, 11, "1SU", 2}, {-6, 3, "2SU", 2, 11, "1SU", 2},
        {-7, 3, "2SU", 2, 11, "1SU", 2}, {-8, 3, "2SU", 2, 11, "1SU", 2},
        {-9, 3, "2SU", 2, 11, "1SU", 2}, {-4, 9, "1SU", 0, 4, "1SU", 0}, {-3, 0, "", 0, 0, "", 0},
        {3, 0, "", 0, 0, "", 0}, {4, 0, "", 0, 0, "", 0}, {8, 0, "", 0, 0, "", 0},
        {9, 0, "", 0, 0, "", 0}, {10, 10, "1SU", 2, 4, "1SU", 3}, {12, 9, "-1SU", 2, 4, "1SU", 3},
        {-10, 0, "", 0, 0, "", 0}, {5, 0, "", 0, 0, "", 0}, {7, 0, "", 0, 0, "", 0},
        {-1, 3, "-1SU", 0, 10, "-1SU", 1}};

QByteArray offsetText(int hours)
{
    return QByteArray(hours < 0 ? "-" : "+")
            + QByteArray::number(qAbs(hours)).rightJustified(2, '0') + "00";
}

QByteArray hourText(int hour)
{
    return QByteArray::number(hour).rightJustified(2, '0');
}

QByteArray outlookZone(const QByteArray &tzid, const OutlookZone &z)
{
    const int dst = z.standard + 1;
    QByteArray text = "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\nBEGIN:STANDARD\r\nDTSTART:16010101T"
            + hourText(z.standardHour)
            + "0000\r\nTZOFFSETFROM:" + offsetText(z.daylightMonth ? dst : z.standard)
            + "\r\nTZOFFSETTO:" + offsetText(z.standard) + "\r\n";
    if (z.daylightMonth) {
        text += "RRULE:FREQ=YEARLY;BYDAY=" + QByteArray(z.standardDay)
                + ";BYMONTH=" + QByteArray::number(z.standardMonth) + "\r\n";
    }
    text += "END:STANDARD\r\n";
    if (z.daylightMonth) {
        text += "BEGIN:DAYLIGHT\r\nDTSTART:16010101T" + hourText(z.daylightHour)
                + "0000\r\nTZOFFSETFROM:" + offsetText(z.standard) + "\r\nTZOFFSETTO:"
                + offsetText(dst) + "\r\nRRULE:FREQ=YEARLY;BYDAY=" + QByteArray(z.daylightDay)
                + ";BYMONTH=" + QByteArray::number(z.daylightMonth) + "\r\nEND:DAYLIGHT\r\n";
    }
    return text + "END:VTIMEZONE\r\n";
}

QByteArray event(int n, const QByteArray &tzid)
{
    return "BEGIN:VEVENT\r\nUID:bench-" + QByteArray::number(n)
            + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=" + tzid
            + ":20230302T100000\r\nDTEND;TZID=" + tzid
            + ":20230302T110000\r\nRRULE:FREQ=WEEKLY;UNTIL=20251231T000000Z\r\nSUMMARY:Weekly\r\n"
              "END:VEVENT\r\n";
}

// The library's own VTIMEZONEs of the copied zones, each with one weekly event,
// with every TZID then renamed.
QByteArray copies()
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    int n = 0;
    for (const char *id : copiedZones) {
        const QTimeZone zone {QByteArray(id)};
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("copy-%1").arg(n++));
        event->setDtStart(QDateTime(QDate(2023, 3, 2), QTime(10, 0), zone));
        event->setDtEnd(QDateTime(QDate(2023, 3, 2), QTime(11, 0), zone));
        event->recurrence()->setWeekly(1);
        event->recurrence()->setEndDate(QDate(2025, 12, 31));
        calendar->addEvent(event);
    }
    QByteArray text = ICalFormat().toString(calendar).toUtf8();
    n = 0;
    for (const char *id : copiedZones) {
        const QByteArray tzid = "X-Bench/Copy-" + QByteArray::number(n++);
        text.replace(
                QByteArray("TZID:" + QByteArray(id) + "\r\n"), QByteArray("TZID:" + tzid + "\r\n"));
        text.replace(QByteArray("TZID=" + QByteArray(id) + ":"), QByteArray("TZID=" + tzid + ":"));
    }
    return text;
}

const QByteArray &document()
{
    static const QByteArray text = []() -> QByteArray {
        QByteArray copied = copies();
        const int end = copied.lastIndexOf("END:VCALENDAR");
        QByteArray zones;
        QByteArray events;
        int n = 0;
        for (const OutlookZone &z : outlookZones) {
            const QByteArray tzid = "X-Bench/Outlook-" + QByteArray::number(n);
            zones += outlookZone(tzid, z);
            events += event(n++, tzid);
        }
        return copied.left(end) + zones + events + "END:VCALENDAR\r\n";
    }();
    return text;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MatchZones(benchmark::State &state)
{
    const QByteArray &text = document();
    // The first read fills the process-wide caches (zone files, logging,
    // the zones compared); it is reported on its own as first_ms.
    static double first = 0;
    static int unmatched = 0;
    if (first == 0) {
        MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
        const auto start = std::chrono::steady_clock::now();
        ICalFormat().fromRawString(calendar, text);
        first = secondsSince(start);
        const Event::List events = calendar->rawEvents();
        for (const Event::Ptr &event : events) {
            // A fixed offset, or a zone with the definition's own rules.
            const QByteArray id = event->dtStart().timeZone().id();
            unmatched += id.startsWith("UTC") || id.startsWith("X-Bench/");
        }
    }
    double velmora = 0;
    double libical = 0;
    for (auto _ : state) {
        MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
        ICalFormat format;
        auto start = std::chrono::steady_clock::now();
        const bool ok = format.fromRawString(calendar, text);
        const double ours = secondsSince(start);

        start = std::chrono::steady_clock::now();
        icalcomponent *tree = icalparser_parse_string(text.constData());
        const double theirs = secondsSince(start);

        if (!ok || !tree || calendar->rawEvents().size() != 40) {
            state.SkipWithError("the generated text does not read");
            break;
        }
        icalcomponent_free(tree);
        state.SetIterationTime(ours);
        velmora += ours;
        libical += theirs;
    }
    const double iterations = double(state.iterations());
    state.counters["libical_ms"] = 1000 * libical / iterations;
    state.counters["velmora_ms"] = 1000 * velmora / iterations;
    state.counters["ratio"] = velmora / libical;
    state.counters["first_ms"] = 1000 * first;
    // Zones that matched no system zone.
    state.counters["unmatched"] = unmatched;
}

} // namespace

BENCHMARK(BM_MatchZones)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
