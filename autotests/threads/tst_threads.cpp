// Separate calendars used in separate threads at once: each thread loads its
// own generated document (recurring events in several zones, one of them
// defined only by its VTIMEZONE phases), queries it by day, through the
// occurrence iterator and for alarms, writes it as text and to a file and
// reads both back. Every thread must get what the same work gives on the main
// thread alone. Two threads also read vCalendar text at once, which the reader
// serializes behind its lock. Run under the VELMORA_TSAN build to see races.
#include <Velmora/alarm.h>
#include <Velmora/attachment.h>
#include <Velmora/calendarpluginloader.h>
#include <Velmora/event.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/vcalformat.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Velmora;

namespace {

constexpr int threadCount = 6;
constexpr int eventsPerCalendar = 24;
constexpr int vcalendarRounds = 8;

const QDate firstDay(2025, 3, 1);
const QDate lastDay(2025, 4, 30);

// Berlin's rules under a name no database knows, so that the reader has to
// match the phases against the system zones.
const char customZone[] = "BEGIN:VTIMEZONE\r\n"
                          "TZID:Velmora Test Central\r\n"
                          "BEGIN:STANDARD\r\n"
                          "DTSTART:19701025T030000\r\n"
                          "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                          "TZOFFSETFROM:+0200\r\n"
                          "TZOFFSETTO:+0100\r\n"
                          "TZNAME:CET\r\n"
                          "END:STANDARD\r\n"
                          "BEGIN:DAYLIGHT\r\n"
                          "DTSTART:19700329T020000\r\n"
                          "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                          "TZOFFSETFROM:+0100\r\n"
                          "TZOFFSETTO:+0200\r\n"
                          "TZNAME:CEST\r\n"
                          "END:DAYLIGHT\r\n"
                          "END:VTIMEZONE\r\n";

const char newYorkZone[] = "BEGIN:VTIMEZONE\r\n"
                           "TZID:America/New_York\r\n"
                           "BEGIN:STANDARD\r\n"
                           "DTSTART:20071104T020000\r\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
                           "TZOFFSETFROM:-0400\r\n"
                           "TZOFFSETTO:-0500\r\n"
                           "TZNAME:EST\r\n"
                           "END:STANDARD\r\n"
                           "BEGIN:DAYLIGHT\r\n"
                           "DTSTART:20070311T020000\r\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
                           "TZOFFSETFROM:-0500\r\n"
                           "TZOFFSETTO:-0400\r\n"
                           "TZNAME:EDT\r\n"
                           "END:DAYLIGHT\r\n"
                           "END:VTIMEZONE\r\n";

// The document of calendar @p index: its events differ from those of every
// other index in uid, time and rule.
QByteArray documentFor(int index)
{
    static const char *const zones[] = {
            "Velmora Test Central", "America/New_York", "Europe/Berlin", "Asia/Tokyo"};
    static const char *const rules[] = {"FREQ=WEEKLY;COUNT=12", "FREQ=DAILY;INTERVAL=3",
            "FREQ=MONTHLY;BYDAY=2TU,-1FR", "FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20250415T000000Z", ""};
    QByteArray text = "BEGIN:VCALENDAR\r\nPRODID:-//Velmora//threads test//EN\r\nVERSION:2.0\r\n";
    text += customZone;
    text += newYorkZone;
    for (int i = 0; i < eventsPerCalendar; ++i) {
        const QByteArray day = QByteArray::number(1 + (index + i) % 27).rightJustified(2, '0');
        const QByteArray hour = QByteArray::number(7 + (index * 3 + i) % 12).rightJustified(2, '0');
        const QByteArray start = "202503" + day + 'T' + hour + "1500";
        text += "BEGIN:VEVENT\r\n";
        text += "UID:calendar-" + QByteArray::number(index) + "-event-" + QByteArray::number(i)
                + "\r\n";
        text += "DTSTAMP:20250101T000000Z\r\n";
        text += "SUMMARY:Event " + QByteArray::number(i) + "\r\n";
        text += "DTSTART;TZID=\"" + QByteArray(zones[i % 4]) + "\":" + start + "\r\n";
        text += "DURATION:PT" + QByteArray::number(30 + 15 * (i % 4)) + "M\r\n";
        const QByteArray rule = rules[(index + i) % 5];
        if (!rule.isEmpty())
            text += "RRULE:" + rule + "\r\n";
        if (i % 3 == 0 && !rule.isEmpty())
            text += "EXDATE;TZID=\"" + QByteArray(zones[i % 4]) + "\":" + start.left(6)
                    + QByteArray::number(1 + (index + i) % 27 + 6).rightJustified(2, '0')
                    + start.mid(8) + "\r\n";
        text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT"
                + QByteArray::number(5 + i) + "M\r\nEND:VALARM\r\n";
        text += "END:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    return text;
}

// What the queries answer for @p calendar, in a form two runs can compare:
// the uids on each day, each occurrence of the window and each alarm's time.
QStringList digest(const Calendar::Ptr &calendar)
{
    QStringList lines;
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    for (QDate day = firstDay; day <= lastDay; day = day.addDays(1)) {
        QStringList uids;
        const Event::List events = calendar->rawEventsForDate(day, berlin);
        for (const Event::Ptr &event : events)
            uids.append(event->uid());
        uids.sort();
        lines.append(day.toString(Qt::ISODate) + QLatin1Char(' ') + uids.join(QLatin1Char(',')));
    }

    const QDateTime from(firstDay, QTime(0, 0), berlin);
    const QDateTime to(lastDay, QTime(23, 59, 59), berlin);
    QStringList occurrences;
    OccurrenceIterator it(*calendar, from, to);
    while (it.hasNext()) {
        it.next();
        occurrences.append(it.incidence()->uid() + QLatin1Char('@')
                + it.occurrenceStartDate().toUTC().toString(Qt::ISODate));
    }
    occurrences.sort();
    lines += occurrences;

    QStringList alarms;
    const Alarm::List due = calendar->alarms(from, to);
    for (const Alarm::Ptr &alarm : due)
        alarms.append(alarm->parentUid() + QLatin1Char('!')
                + alarm->time().toUTC().toString(Qt::ISODate));
    alarms.sort();
    lines += alarms;
    return lines;
}

struct Outcome
{
    QStringList loaded;
    QStringList fromText;
    QStringList fromFile;
    bool saved = false;
    bool read = false;
};

// The whole round of one calendar: read, query, write as text and as a file,
// read both back and query those too.
Outcome round(int index, const QString &directory)
{
    Outcome outcome;
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
    ICalFormat format;
    outcome.read = format.fromRawString(calendar, documentFor(index));
    outcome.loaded = digest(calendar);

    const Calendar::Ptr again(new MemoryCalendar(QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
    ICalFormat().fromString(again, format.toString(calendar));
    outcome.fromText = digest(again);

    const QString fileName = directory + QStringLiteral("/calendar-%1.ics").arg(index);
    FileStorage storage(calendar, fileName, new ICalFormat);
    outcome.saved = storage.save();
    const Calendar::Ptr loaded(new MemoryCalendar(QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
    FileStorage reader(loaded, fileName);
    if (reader.load())
        outcome.fromFile = digest(loaded);
    return outcome;
}

const char vcalendarText[] = "BEGIN:VCALENDAR\n"
                             "VERSION:1.0\n"
                             "PRODID:-//Velmora//threads test//EN\n"
                             "BEGIN:VEVENT\n"
                             "UID:standup\n"
                             "DTSTART:20250303T090000\n"
                             "DTEND:20250303T091500\n"
                             "SUMMARY:Stand-up\n"
                             "RRULE:W1 MO WE FR #12\n"
                             "DALARM:20250303T085500;;;Stand-up\n"
                             "END:VEVENT\n"
                             "BEGIN:VEVENT\n"
                             "UID:review\n"
                             "DTSTART:20250314T140000Z\n"
                             "DTEND:20250314T150000Z\n"
                             "SUMMARY:Review\n"
                             "RRULE:MP1 2+ FR #3\n"
                             "END:VEVENT\n"
                             "BEGIN:VTODO\n"
                             "UID:slides\n"
                             "DUE:20250313T170000\n"
                             "SUMMARY:Slides\n"
                             "END:VTODO\n"
                             "END:VCALENDAR\n";

QStringList vcalendarDigest()
{
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
    VCalFormat format;
    if (!format.fromRawString(calendar, QByteArray(vcalendarText)))
        return {QStringLiteral("read failed")};
    QStringList lines = digest(calendar);
    lines.append(QString::number(calendar->rawTodos().size()));
    return lines;
}

// Starts @p count threads that each run @p work(index) and waits for all;
// they are released together so that their work overlaps.
template <typename Work>
void runTogether(int count, Work work)
{
    std::atomic<int> ready {0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < count)
                std::this_thread::yield();
            work(i);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace

class tst_Threads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void separateCalendarsAtOnce();
    void vcalendarReadsAtOnce();
    void pluginSearchAtOnce();
    void sharedValueCopiesAtOnce();
};

void tst_Threads::separateCalendarsAtOnce()
{
    QTemporaryDir serialDir;
    QTemporaryDir parallelDir;
    QVERIFY(serialDir.isValid() && parallelDir.isValid());

    std::vector<Outcome> expected;
    for (int i = 0; i < threadCount; ++i)
        expected.push_back(round(i, serialDir.path()));
    for (const Outcome &outcome : expected) {
        QVERIFY(outcome.read);
        QVERIFY(outcome.saved);
        // Every calendar has recurring events and alarms in the window.
        QVERIFY(outcome.loaded.size() > firstDay.daysTo(lastDay) + 1 + eventsPerCalendar);
        QCOMPARE(outcome.fromText, outcome.loaded);
        QCOMPARE(outcome.fromFile, outcome.loaded);
    }
    QVERIFY(expected[0].loaded != expected[1].loaded);

    std::vector<Outcome> outcomes(threadCount);
    runTogether(threadCount, [&](int i) { outcomes[i] = round(i, parallelDir.path()); });
    for (int i = 0; i < threadCount; ++i) {
        QVERIFY(outcomes[i].read);
        QVERIFY(outcomes[i].saved);
        QCOMPARE(outcomes[i].loaded, expected[i].loaded);
        QCOMPARE(outcomes[i].fromText, expected[i].loaded);
        QCOMPARE(outcomes[i].fromFile, expected[i].loaded);
    }
}

void tst_Threads::vcalendarReadsAtOnce()
{
    const QStringList expected = vcalendarDigest();
    QVERIFY(expected.size() > 1);
    QCOMPARE(expected.last(), QStringLiteral("1"));

    QStringList results[2][vcalendarRounds];
    runTogether(2, [&](int i) {
        for (int round = 0; round < vcalendarRounds; ++round)
            results[i][round] = vcalendarDigest();
    });
    for (int i = 0; i < 2; ++i) {
        for (int round = 0; round < vcalendarRounds; ++round)
            QCOMPARE(results[i][round], expected);
    }
}

void tst_Threads::pluginSearchAtOnce()
{
    // The first use searches once; concurrent first calls wait for it and all
    // see the same answer.
    CalendarPlugin *seen[threadCount];
    bool has[threadCount];
    runTogether(threadCount, [&](int i) {
        seen[i] = CalendarPluginLoader::plugin();
        has[i] = CalendarPluginLoader::hasPlugin();
    });
    for (int i = 0; i < threadCount; ++i) {
        QCOMPARE(seen[i], seen[0]);
        QCOMPARE(has[i], seen[0] != nullptr);
    }
}

void tst_Threads::sharedValueCopiesAtOnce()
{
    // Copies share their data; their getters only read it, so each thread
    // may ask its own copy anything at once.
    const QByteArray bytes(4096, 'v');
    const Attachment original(bytes.toBase64(), QStringLiteral("application/octet-stream"));
    std::vector<Attachment> copies(threadCount, original);
    bool same[threadCount];
    runTogether(threadCount, [&](int i) {
        same[i] = copies[i].size() == uint(bytes.size()) && copies[i].decodedData() == bytes
                && copies[i] == original;
    });
    for (int i = 0; i < threadCount; ++i)
        QVERIFY(same[i]);
}

QTEST_GUILESS_MAIN(tst_Threads)
#include "tst_threads.moc"
