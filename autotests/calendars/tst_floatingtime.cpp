// All-day dates and floating (wall-clock) times must not depend on the zone
// of the process. CTest runs this test under several TZ values (see
// autotests/CMakeLists.txt); every run expects the same answers, since each
// query names its zone or falls back to the calendar's.
#include "testsupport.h"

#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/journal.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>

#include <QTest>

#include <algorithm>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// Takes any list of incidence pointers. Sorting makes the answer independent of the order in which
// a query returns its items, while an item returned twice still shows twice.
template <typename List>
QStringList summaries(const List &list)
{
    QStringList names;
    for (const auto &incidence : list)
        names << incidence->summary();
    std::sort(names.begin(), names.end());
    return names;
}

// Takes its list by value so that expected names can be written as a braced list in any order and
// be sorted in the copy.
QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The zones a query is asked in: the calendar's (none given), both ends of the
// offsets in use and zones on either side of the calendar's.
const char *const queryZones[] = {
        "", "UTC", "Asia/Tokyo", "America/Los_Angeles", "Pacific/Kiritimati", "Pacific/Pago_Pago"};

// An empty id gives a default QTimeZone, which is invalid. Passed to a query it means that no zone
// was named and the calendar's own applies.
QTimeZone zoneOf(const QByteArray &id)
{
    return id.isEmpty() ? QTimeZone() : QTimeZone(id);
}

} // namespace

// The file is read once and then only queried, so the tests do not depend on each other. The last
// one builds a calendar of its own from text.
class tst_FloatingTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dateQueries_data();
    void dateQueries();
    void startsOnDate_data();
    void startsOnDate();
    void occurrencesOfDay();
    void occurrencesAmongZoned_data();
    void occurrencesAmongZoned();

private:
    // Filled by initTestCase() and not changed afterwards.
    MemoryCalendar::Ptr m_calendar;
};

// Qt Test runs this before the other tests and skips them if it fails, so they can rely on a
// loaded calendar.
void tst_FloatingTime::initTestCase()
{
    // Tells in the log which of the runs with different TZ values this one was.
    qInfo("process zone %s", QTimeZone::systemTimeZoneId().constData());
    m_calendar = MemoryCalendar::Ptr::create(berlin());
    QFile file(QFINDTESTDATA("data/floating-and-all-day.ics"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    ICalFormat format;
    QVERIFY(format.fromRawString(m_calendar, file.readAll()));
    // The five events are the ones listed for 14 April below. A file read only in part would
    // otherwise show up later as puzzling differences.
    QCOMPARE(m_calendar->rawEvents().size(), 5);
}

// Crosses the six zones with four days, 24 rows in all. The expected names do not depend on the
// zone, which is the point: a floating or all-day item shifted by an offset would turn up on a
// neighbouring day in some row.
void tst_FloatingTime::dateQueries_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("todos");
    QTest::addColumn<QStringList>("journals");
    const QStringList onTheDay {QStringLiteral("holiday"), QStringLiteral("weekly all-day"),
            QStringLiteral("early floating"), QStringLiteral("late floating"),
            QStringLiteral("nightly floating")};
    const QStringList nightly {QStringLiteral("nightly floating")};
    const QStringList todos {QStringLiteral("all-day to-do"), QStringLiteral("floating to-do")};
    const QStringList journals {QStringLiteral("all-day journal"), QStringLiteral("late journal")};
    for (const char *zone : queryZones) {
        // An empty id would leave the row without a readable name, so these rows get one.
        const char *name = *zone ? zone : "calendar's zone";
        // The nightly series runs from 12 to 16 April, so it alone is there on the day before and
        // the day after.
        QTest::addRow("day before, %s", name) << QByteArray(zone) << QDate(2025, 4, 13) << nightly
                                              << QStringList() << QStringList();
        QTest::addRow("the day, %s", name)
                << QByteArray(zone) << QDate(2025, 4, 14) << onTheDay << todos << journals;
        QTest::addRow("day after, %s", name) << QByteArray(zone) << QDate(2025, 4, 15) << nightly
                                             << QStringList() << QStringList();
        // By 21 April the nightly series is over, and the weekly all-day one has its next
        // occurrence.
        QTest::addRow("a week later, %s", name)
                << QByteArray(zone) << QDate(2025, 4, 21)
                << QStringList {QStringLiteral("weekly all-day")} << QStringList() << QStringList();
    }
}

void tst_FloatingTime::dateQueries()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, date);
    QFETCH(QStringList, events);
    QFETCH(QStringList, todos);
    QFETCH(QStringList, journals);
    const QTimeZone timeZone = zoneOf(zone);
    events = sorted(events);
    // Two ways to ask for the same day, which have to agree here.
    QCOMPARE(summaries(m_calendar->events(date, timeZone)), events);
    QCOMPARE(summaries(m_calendar->rawEventsForDate(date, timeZone)), events);
    // A range query answers for a whole series; its single events must be
    // those of the day.
    Event::List single = m_calendar->rawEvents(date, date, timeZone);
    single.erase(std::remove_if(single.begin(), single.end(),
                         [](const Event::Ptr &event) { return event->recurs(); }),
            single.end());
    // Both series were taken out of the answer, so their names leave the expected list too.
    // removeAll() does nothing for a name that is absent: a week later only the weekly series is
    // expected, and the list becomes empty.
    QStringList singleEvents = events;
    singleEvents.removeAll(QStringLiteral("weekly all-day"));
    singleEvents.removeAll(QStringLiteral("nightly floating"));
    QCOMPARE(summaries(single), singleEvents);
    QCOMPARE(summaries(m_calendar->rawTodos(date, date, timeZone)), sorted(todos));
    // These two queries take no zone and answer for the calendar's, so they are compared only in
    // the rows that name none. The journals column is read nowhere else.
    if (zone.isEmpty()) {
        QCOMPARE(summaries(m_calendar->todos(date)), sorted(todos));
        QCOMPARE(summaries(m_calendar->journals(date)), sorted(journals));
    }
}

void tst_FloatingTime::startsOnDate_data()
{
    QTest::addColumn<QByteArray>("zone");
    for (const char *zone : queryZones)
        QTest::newRow(*zone ? zone : "calendar's zone") << QByteArray(zone);
}

// Asks for the start on 14 April in each zone, first through startDateTimesForDate(), then through
// recursOn() of the event and of its recurrence, with the days just outside the series as
// counterproof.
void tst_FloatingTime::startsOnDate()
{
    // An all-day start is its date, a floating start its wall-clock time, in
    // whatever zone the day is asked for.
    QFETCH(QByteArray, zone);
    const QTimeZone timeZone = zoneOf(zone);
    const QDate day(2025, 4, 14);
    // Looks the event up by uid and returns its starts on the day. The uids have to match those in
    // the data file, since the result of the lookup is used without a check.
    const auto startsOf = [&](const char *uid) {
        return m_calendar->event(QString::fromLatin1(uid))->startDateTimesForDate(day, timeZone);
    };
    const QList<QDateTime> nightly = startsOf("nightly@example.org");
    QCOMPARE(nightly.size(), 1);
    QCOMPARE(nightly.first().date(), day);
    QCOMPARE(nightly.first().time(), QTime(23, 30));
    // The start comes back as wall-clock time and not converted. Read in Berlin and converted to
    // Tokyo, 23:30 would be 06:30 on 15 April and the day's query would miss it.
    QCOMPARE(nightly.first().timeSpec(), Qt::LocalTime);
    const QList<QDateTime> weekly = startsOf("weekly-all-day@example.org");
    QCOMPARE(weekly.size(), 1);
    QCOMPARE(weekly.first().date(), day);
    const QList<QDateTime> holiday = startsOf("holiday@example.org");
    QCOMPARE(holiday.size(), 1);
    QCOMPARE(holiday.first().date(), day);

    const Event::Ptr weeklyEvent = m_calendar->event(QStringLiteral("weekly-all-day@example.org"));
    // recursOn() is always given a valid zone here; the rows without one use Berlin, which is the
    // zone of the calendar.
    const QTimeZone askIn = timeZone.isValid() ? timeZone : berlin();
    QVERIFY(weeklyEvent->recursOn(day, askIn));
    QVERIFY(!weeklyEvent->recursOn(day.addDays(1), askIn));
    QVERIFY(!weeklyEvent->recursOn(day.addDays(-1), askIn));
    const Event::Ptr nightlyEvent = m_calendar->event(QStringLiteral("nightly@example.org"));
    QVERIFY(nightlyEvent->recursOn(QDate(2025, 4, 16), askIn));
    // 16 April is the last night of the series. A shift by a zone's offset at this edge would add
    // a day or lose one.
    QVERIFY(!nightlyEvent->recursOn(QDate(2025, 4, 17), askIn));

    // The recurrence itself answers by wall-clock dates and times too.
    const Recurrence *nightlyRecurrence = nightlyEvent->recurrence();
    // The same at both ends: 12 and 16 April are in, 11 and 17 April are out.
    QVERIFY(nightlyRecurrence->recursOn(QDate(2025, 4, 12), askIn));
    QVERIFY(nightlyRecurrence->recursOn(QDate(2025, 4, 16), askIn));
    QVERIFY(!nightlyRecurrence->recursOn(QDate(2025, 4, 11), askIn));
    QVERIFY(!nightlyRecurrence->recursOn(QDate(2025, 4, 17), askIn));
    QCOMPARE(nightlyRecurrence->recurTimesOn(day, askIn), QList<QTime>({QTime(23, 30)}));
    // A day without an occurrence gives an empty list of times.
    QCOMPARE(nightlyRecurrence->recurTimesOn(QDate(2025, 4, 17), askIn), QList<QTime>());
}

// The iterator goes through events, to-dos and journals together. The nine expected entries are
// the five events, two to-dos and two journals of 14 April, each with its date, so an item shown
// on a wrong day differs as well as a missing one.
void tst_FloatingTime::occurrencesOfDay()
{
    // The window is a day of the calendar's zone, in which floating times are read.
    OccurrenceIterator it(
            *m_calendar, at(berlin(), 2025, 4, 14), at(berlin(), 2025, 4, 14, 23, 59, 59));
    QStringList seen;
    while (it.hasNext()) {
        it.next();
        // A to-do with only a due date has no start; its date is the due date's.
        const QDateTime start = it.occurrenceStartDate().isValid() ? it.occurrenceStartDate()
                                                                   : it.occurrenceEndDate();
        seen << QStringLiteral("%1 %2").arg(
                it.incidence()->summary(), start.date().toString(Qt::ISODate));
    }
    // The order is left to the next test; here only the set of entries counts.
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen,
            sorted({QStringLiteral("holiday 2025-04-14"),
                    QStringLiteral("weekly all-day 2025-04-14"),
                    QStringLiteral("early floating 2025-04-14"),
                    QStringLiteral("late floating 2025-04-14"),
                    QStringLiteral("nightly floating 2025-04-14"),
                    QStringLiteral("all-day to-do 2025-04-14"),
                    QStringLiteral("floating to-do 2025-04-14"),
                    QStringLiteral("all-day journal 2025-04-14"),
                    QStringLiteral("late journal 2025-04-14")}));
}

void tst_FloatingTime::occurrencesAmongZoned_data()
{
    // One hour-long window, 09:00 to 11:00 in Berlin, asked in several zones.
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    // In April Berlin is two hours ahead of UTC and Tokyo nine, so 09:00 in Berlin is 16:00 in
    // Tokyo and 07:00 UTC. The three rows name the same instants and have to give the same list.
    QTest::newRow("Berlin") << at(berlin(), 2025, 4, 14, 9) << at(berlin(), 2025, 4, 14, 11);
    QTest::newRow("Tokyo") << at(tokyo(), 2025, 4, 14, 16) << at(tokyo(), 2025, 4, 14, 18);
    QTest::newRow("UTC") << utc(2025, 4, 14, 7) << utc(2025, 4, 14, 9);
}

void tst_FloatingTime::occurrencesAmongZoned()
{
    // Floating times are the calendar's (Berlin) wall-clock time: they sort
    // between zoned times by the instant they denote there, and a floating
    // exception replaces the floating occurrence of its recurrence id.
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    // The edges of the window are covered on purpose: "floating before" ends at 09:00 sharp and
    // "floating after" starts at 11:00 sharp, and neither is expected. The daily series has
    // occurrences on 13, 14 and 15 April at 10:15; the last one is moved into the window, to 14
    // April 09:45.
    static const char ics[] = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Brava//Velmora tests//EN\r\n"
                              "BEGIN:VEVENT\r\nUID:zoned@example.org\r\nDTSTAMP:20250401T080000Z\r\n"
                              "DTSTART;TZID=Europe/Berlin:20250414T093000\r\n"
                              "DTEND;TZID=Europe/Berlin:20250414T094000\r\nSUMMARY:zoned 09:30\r\n"
                              "END:VEVENT\r\n"
                              "BEGIN:VEVENT\r\nUID:utc@example.org\r\nDTSTAMP:20250401T080000Z\r\n"
                              "DTSTART:20250414T083000Z\r\nDTEND:20250414T084000Z\r\n"
                              "SUMMARY:UTC 08:30\r\nEND:VEVENT\r\n"
                              "BEGIN:VEVENT\r\nUID:ten@example.org\r\nDTSTAMP:20250401T080000Z\r\n"
                              "DTSTART:20250414T100000\r\nDTEND:20250414T101000\r\n"
                              "SUMMARY:floating 10:00\r\nEND:VEVENT\r\n"
                              "BEGIN:VEVENT\r\nUID:before@example.org\r\nDTSTAMP:20250401T080000Z\r\n"
                              "DTSTART:20250414T080000\r\nDTEND:20250414T090000\r\n"
                              "SUMMARY:floating before\r\nEND:VEVENT\r\n"
                              "BEGIN:VEVENT\r\nUID:after@example.org\r\nDTSTAMP:20250401T080000Z\r\n"
                              "DTSTART:20250414T110000\r\nDURATION:PT10M\r\n"
                              "SUMMARY:floating after\r\nEND:VEVENT\r\n"
                              "BEGIN:VEVENT\r\nUID:daily@example.org\r\nDTSTAMP:20250401T080000Z\r\n"
                              "DTSTART:20250413T101500\r\nDURATION:PT10M\r\n"
                              "RRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:daily\r\nEND:VEVENT\r\n"
                              "BEGIN:VEVENT\r\nUID:daily@example.org\r\nDTSTAMP:20250401T080000Z\r\n"
                              "RECURRENCE-ID:20250415T101500\r\n"
                              "DTSTART:20250414T094500\r\nDURATION:PT10M\r\n"
                              "SUMMARY:daily moved\r\nEND:VEVENT\r\n"
                              "END:VCALENDAR\r\n";
    const MemoryCalendar::Ptr calendar = MemoryCalendar::Ptr::create(berlin());
    ICalFormat format;
    QVERIFY(format.fromRawString(calendar, QByteArray(ics)));
    // Seven VEVENT blocks, the moved exception being an event of its own beside its series.
    QCOMPARE(calendar->rawEvents().size(), 7);

    OccurrenceIterator it(*calendar, from, to);
    QStringList seen;
    while (it.hasNext()) {
        it.next();
        const QDateTime start = it.occurrenceStartDate();
        const QDateTime end = it.occurrenceEndDate();
        QString line = QStringLiteral("%1 %2-%3").arg(it.incidence()->summary(),
                start.time().toString(QStringLiteral("HH:mm")),
                end.time().toString(QStringLiteral("HH:mm")));
        // A floating occurrence stays floating, with the calendar's wall-clock time.
        if (start.timeSpec() == Qt::LocalTime) {
            QCOMPARE(end.timeSpec(), Qt::LocalTime);
            QCOMPARE(start.date(), QDate(2025, 4, 14));
            line += QStringLiteral(" floating");
        } else {
            // The zoned and the UTC event are written in Berlin time, whatever zone their
            // date-time carries: 08:30 UTC becomes 10:30.
            line = QStringLiteral("%1 %2").arg(it.incidence()->summary(),
                    start.toTimeZone(berlin()).time().toString(QStringLiteral("HH:mm")));
        }
        // Occurrences of the series carry a recurrence id. That of the moved one still names its
        // old place, 15 April 10:15, although it starts on the 14th.
        if (it.recurrenceId().isValid()) {
            QCOMPARE(it.recurrenceId().timeSpec(), Qt::LocalTime);
            line += it.recurrenceId().toString(QStringLiteral(" 'id' dd HH:mm"));
        }
        seen << line;
    }
    // Compared unsorted, since the order is what is tested: 09:30, 09:45, 10:00, 10:15 and 10:30
    // in Berlin, zoned and floating mixed.
    QCOMPARE(seen,
            QStringList({QStringLiteral("zoned 09:30 09:30"),
                    QStringLiteral("daily moved 09:45-09:55 floating id 15 10:15"),
                    QStringLiteral("floating 10:00 10:00-10:10 floating"),
                    QStringLiteral("daily 10:15-10:25 floating id 14 10:15"),
                    QStringLiteral("UTC 08:30 10:30")}));
}

// Needs no GUI, only a QCoreApplication.
QTEST_GUILESS_MAIN(tst_FloatingTime)
#include "tst_floatingtime.moc"
