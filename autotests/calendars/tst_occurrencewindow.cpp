// Which occurrences a window holds: the iterator, the date query and the
// range query answer the same, by the occurrence's own span (its end
// excluded), with exceptions where they now are.
#include "calendarfixture.h"
#include "listsupport.h"
#include "occurrencescan.h"
#include "testsupport.h"
#include "zonedtime_p.h"

#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/recurrence.h>

#include <QFile>
#include <QTest>

#include <random>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// One line per occurrence: summary, then recurrence id, start and end as
// wall-clock text in the zone ("-" for none).
QStringList listOccurrences(OccurrenceIterator &it, const QTimeZone &zone)
{
    // The lines keep the iterator's own order, unsorted, so a comparison with them also checks the
    // order of occurrences. The iterator is passed by reference and is at its end afterwards.
    QStringList lines;
    while (it.hasNext()) {
        it.next();
        const bool allDay = it.incidence()->allDay();
        // Reads the iterator's current occurrence through its captures, so it holds only until the
        // next call of next().
        const auto text = [&](const QDateTime &dt) {
            if (!dt.isValid())
                return QStringLiteral("-");
            // An all-day recurrence id prints as a bare date only when it equals the start. A
            // moved occurrence's id differs from it and falls through to the clock format, as in
            // "2020-04-16T00:00" beside the start "2020-04-17".
            if (allDay && dt == it.occurrenceStartDate())
                return dt.date().toString(Qt::ISODate); // a date, the same in every zone
            // The end of an all-day occurrence is its last day, not the day after: DTEND 20250610
            // is expected here as 2025-06-09.
            if (allDay && dt == it.occurrenceEndDate())
                return dt.date().toString(Qt::ISODate);
            return dt.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
        };
        // The last three fields never contain a space while a summary may. windowEdges() relies on
        // this when it cuts the summary back out, so a new field or a space in the time format has
        // to be matched there.
        lines << it.incidence()->summary() + QLatin1Char(' ') + text(it.recurrenceId())
                        + QLatin1Char(' ') + text(it.occurrenceStartDate()) + QLatin1Char(' ')
                        + text(it.occurrenceEndDate());
    }
    return lines;
}

// The zone given becomes the calendar's own, which decides what a day means in queries that name
// no zone. A text that cannot be parsed gives a warning, and the calendar is still returned, so
// the caller's comparisons run on it.
MemoryCalendar::Ptr readCalendar(const QByteArray &text, const QTimeZone &zone = berlin())
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(zone));
    ICalFormat format;
    if (!format.fromRawString(calendar, text))
        qWarning("fixture not read");
    return calendar;
}

QByteArray readFile(const QString &name)
{
    // QFINDTESTDATA looks the file up at run time, so the test does not depend on its working
    // directory. When the file cannot be opened, a warning names it and the result is empty.
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qWarning("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A calendar as a Google export writes it: Europe/Berlin with its VTIMEZONE,
// then the VEVENTs given.
QByteArray berlinCalendar(const QByteArray &events)
{
    // The events are pasted in as they are, so the argument must be whole VEVENT blocks with CRLF
    // after each line, the last one included.
    return QByteArray("BEGIN:VCALENDAR\r\n"
                      "PRODID:-//Google Inc//Google Calendar 70.9054//EN\r\n"
                      "VERSION:2.0\r\n"
                      "BEGIN:VTIMEZONE\r\n"
                      "TZID:Europe/Berlin\r\n"
                      "X-LIC-LOCATION:Europe/Berlin\r\n"
                      "BEGIN:DAYLIGHT\r\n"
                      "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
                      "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                      "END:DAYLIGHT\r\n"
                      "BEGIN:STANDARD\r\n"
                      "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
                      "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                      "END:STANDARD\r\n"
                      "END:VTIMEZONE\r\n")
            + events + "END:VCALENDAR\r\n";
}

// The year is fixed at 2025 and the time defaults to midnight, so berlinAt(6, 9) to berlinAt(6,
// 10) is the whole of Monday 9 June.
QDateTime berlinAt(int month, int day, int hour = 0, int minute = 0)
{
    return at(berlin(), 2025, month, day, hour, minute);
}

// Reduces a query's answer to a sorted set of summaries, so that answers in different orders can
// be compared. Events sharing a summary collapse into one, so a test that must tell two events
// apart has to name them differently.
QStringList summariesOf(const Event::List &events)
{
    QStringList result;
    for (const Event::Ptr &event : events)
        result << event->summary();
    result.sort();
    result.removeDuplicates();
    return result;
}

// The iterator yields a series once per occurrence while the event queries are compared by event,
// so the summaries are sorted and made unique here just as in summariesOf().
QStringList iteratorSummaries(const Calendar &calendar, const QDateTime &from, const QDateTime &to)
{
    OccurrenceIterator it(calendar, from, to);
    QStringList result;
    while (it.hasNext()) {
        it.next();
        // To-dos are passed over because the result is compared with queries that return events
        // only.
        if (it.incidence()->type() == IncidenceBase::TypeEvent)
            result << it.incidence()->summary();
    }
    result.sort();
    result.removeDuplicates();
    return result;
}

} // namespace

// Qt Test runs each slot without the _data suffix as a test, once per row when a _data slot of the
// same name supplies rows. Each run builds its own calendar, so the tests share no state and may
// run in any order.
class tst_OccurrenceWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void agendaWindow_data();
    void agendaWindow();
    void windowEdges_data();
    void windowEdges();
    void sortedByStart();
    void exceptionWithoutSeries();
    void exchangeAllDayException();
    void queriesAgree_data();
    void queriesAgree();
};

void tst_OccurrenceWindow::agendaWindow_data()
{
    // The "occurrences" column is in the iterator's order. The "events" column must be written
    // sorted and without repeats, because summariesOf() returns it that way.
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QStringList>("occurrences");
    QTest::addColumn<QStringList>("events");

    // The window runs from 3 June 00:00 to 4 June 00:00. The daily event of 2 June still runs
    // until 01:00 and therefore belongs to it, which makes two occurrences of that series but one
    // entry in the events column.
    QTest::newRow("3 June: the late ones of 2 and 3 June, not the moved one")
            << QDate(2025, 6, 3)
            << strings({"late daily 23:00-01:00 2025-06-02T23:00 2025-06-02T23:00 2025-06-03T01:00",
                       "single 2 Jun 23:00-01:00 - 2025-06-02T23:00 2025-06-03T01:00",
                       "late daily 23:00-01:00 2025-06-03T23:00 2025-06-03T23:00 2025-06-04T01:00"})
            << strings({"late daily 23:00-01:00", "single 2 Jun 23:00-01:00"});
    // The moved occurrence is placed by its new start, 15:00, between the 10:00 and the 23:00
    // ones, and keeps 3 June 10:00 as its recurrence id.
    QTest::newRow("4 June: both of the moved series, the late ones of 3 and 4 June")
            << QDate(2025, 6, 4)
            << strings({"late daily 23:00-01:00 2025-06-03T23:00 2025-06-03T23:00 2025-06-04T01:00",
                       "daily 10:00 2025-06-04T10:00 2025-06-04T10:00 2025-06-04T11:00",
                       "daily 10:00 (3 Jun moved to 4 Jun 15:00) 2025-06-03T10:00 "
                       "2025-06-04T15:00 2025-06-04T16:00",
                       "late daily 23:00-01:00 2025-06-04T23:00 2025-06-04T23:00 2025-06-05T01:00"})
            << strings({"daily 10:00", "daily 10:00 (3 Jun moved to 4 Jun 15:00)",
                    "late daily 23:00-01:00"});
}

void tst_OccurrenceWindow::agendaWindow()
{
    QFETCH(QDate, day);
    QFETCH(QStringList, occurrences);
    QFETCH(QStringList, events);

    const MemoryCalendar::Ptr calendar = readCalendar(readFile(QStringLiteral("agenda-window.ics")));
    // Both ends come from startOfDay() rather than from adding 24 hours, since a day with a clock
    // change is shorter or longer than that.
    const QDateTime from = day.startOfDay(berlin());
    const QDateTime to = day.addDays(1).startOfDay(berlin());
    OccurrenceIterator it(*calendar, from, to);
    QCOMPARE(listOccurrences(it, berlin()), occurrences);
    // Every query of the day answers the same events.
    QCOMPARE(summariesOf(calendar->rawEventsForDate(day)), events);
    // Berlin is also the calendar's own zone, so naming it must not change the answer.
    QCOMPARE(summariesOf(calendar->rawEventsForDate(day, berlin())),
            events);
    QCOMPARE(summariesOf(calendar->events(day)), events);
    // The last date of a range query is included, so the same date twice means that one day.
    QCOMPARE(summariesOf(calendar->rawEvents(day, day)), events);
    QCOMPARE(summariesOf(calendar->events(day, day)), events);
    // Builds an iterator of its own, as the one above has already been run to its end.
    QCOMPARE(iteratorSummaries(*calendar, from, to), events);
}

void tst_OccurrenceWindow::windowEdges_data()
{
    // The window includes "from" and excludes "to". Each event text is used against windows that
    // touch it from different sides.
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QStringList>("occurrences");

    const QByteArray endsAtMidnight = "BEGIN:VEVENT\r\nUID:a@example.com\r\nSUMMARY:late\r\n"
                                      "DTSTART;TZID=Europe/Berlin:20250608T220000\r\n"
                                      "DTEND;TZID=Europe/Berlin:20250609T000000\r\nEND:VEVENT\r\n";
    // The event's end equals the window's start. As the end is excluded, the two only touch and
    // nothing is listed.
    QTest::newRow("ending at Monday 00:00: not on Monday")
            << endsAtMidnight << berlinAt(6, 9) << berlinAt(6, 10) << QStringList();
    QTest::newRow("ending at Monday 00:00: on Sunday")
            << endsAtMidnight << berlinAt(6, 8) << berlinAt(6, 9)
            << strings({"late - 2025-06-08T22:00 2025-06-09T00:00"});
    // The occurrences start on the Sundays 1, 8, 15 and 22 June at 22:00. The one of 8 June ends
    // exactly where the window of 9 June starts, which puts the same edge to a recurring event.
    const QByteArray weeklyToMidnight = "BEGIN:VEVENT\r\nUID:b@example.com\r\nSUMMARY:late\r\n"
                                        "DTSTART;TZID=Europe/Berlin:20250601T220000\r\n"
                                        "DTEND;TZID=Europe/Berlin:20250602T000000\r\n"
                                        "RRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\n";
    QTest::newRow("recurring, ending at Monday 00:00: not on Monday")
            << weeklyToMidnight << berlinAt(6, 9) << berlinAt(6, 10) << QStringList();
    // Without a DTEND the event starts and ends at the same instant.
    const QByteArray instant = "BEGIN:VEVENT\r\nUID:c@example.com\r\nSUMMARY:reminder\r\n"
                               "DTSTART;TZID=Europe/Berlin:20250609T000000\r\nEND:VEVENT\r\n";
    // Start and end both equal the window's start, so a plain test for an end after that start
    // would lose the event. An occurrence without length has to count by its start.
    QTest::newRow("without length at the window's start: in it")
            << instant << berlinAt(6, 9) << berlinAt(6, 10)
            << strings({"reminder - 2025-06-09T00:00 2025-06-09T00:00"});
    // The same instant is now the excluded end of the window, so of two adjoining days only the
    // later one shows it.
    QTest::newRow("without length at the window's end: not in it")
            << instant << berlinAt(6, 8) << berlinAt(6, 9) << QStringList();
    // DTEND is the day after the last one, so each occurrence covers a single day: 9 June and 16
    // June.
    const QByteArray allDay = "BEGIN:VEVENT\r\nUID:d@example.com\r\nSUMMARY:holiday\r\n"
                              "DTSTART;VALUE=DATE:20250609\r\nDTEND;VALUE=DATE:20250610\r\n"
                              "RRULE:FREQ=WEEKLY;COUNT=2\r\nEND:VEVENT\r\n";
    // An hour at noon must still find the event, because an all-day occurrence fills its whole day
    // and not just midnight. The window is shorter than a day, so windowEdges() leaves out the
    // date query for this row.
    QTest::newRow("all-day: on its day")
            << allDay << berlinAt(6, 9, 12) << berlinAt(6, 9, 13)
            << strings({"holiday 2025-06-09 2025-06-09 2025-06-09"});
    QTest::newRow("all-day: its end date is not its day")
            << allDay << berlinAt(6, 10) << berlinAt(6, 11) << QStringList();
    // The series falls on six Mondays from 2 June to 7 July. The second VEVENT shares its UID and
    // replaces the occurrence named by its recurrence id, 9 June 09:30, with one on Friday 13
    // June.
    const QByteArray movedFar = "BEGIN:VEVENT\r\nUID:e@example.com\r\nSUMMARY:standup\r\n"
                                "DTSTART;TZID=Europe/Berlin:20250602T093000\r\n"
                                "DTEND;TZID=Europe/Berlin:20250602T094500\r\n"
                                "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=6\r\nEND:VEVENT\r\n"
                                "BEGIN:VEVENT\r\nUID:e@example.com\r\nSUMMARY:standup moved\r\n"
                                "RECURRENCE-ID;TZID=Europe/Berlin:20250609T093000\r\n"
                                "DTSTART;TZID=Europe/Berlin:20250613T160000\r\n"
                                "DTEND;TZID=Europe/Berlin:20250613T161500\r\nEND:VEVENT\r\n";
    // Finding this one takes a search by the exception's own start, since neither the series nor
    // the recurrence id has anything on that Friday.
    QTest::newRow("moved to Friday: on Friday, its recurrence id outside the window")
            << movedFar << berlinAt(6, 13) << berlinAt(6, 14)
            << strings({"standup moved 2025-06-09T09:30 2025-06-13T16:00 2025-06-13T16:15"});
    QTest::newRow("moved to Friday: not on the Monday it left")
            << movedFar << berlinAt(6, 9) << berlinAt(6, 10) << QStringList();
    // The window covers 9 June up to 17 June 00:00, eight days, so that the Monday after the move
    // is in it. The moved occurrence comes first because 13 June lies before 16 June, whatever
    // order the incidences are in.
    QTest::newRow("moved to Friday: a week in order of start")
            << movedFar << berlinAt(6, 9) << berlinAt(6, 17)
            << strings({"standup moved 2025-06-09T09:30 2025-06-13T16:00 2025-06-13T16:15",
                    "standup 2025-06-16T09:30 2025-06-16T09:30 2025-06-16T09:45"});
}

void tst_OccurrenceWindow::windowEdges()
{
    QFETCH(QByteArray, events);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QStringList, occurrences);

    const MemoryCalendar::Ptr calendar = readCalendar(berlinCalendar(events));
    OccurrenceIterator it(*calendar, from, to);
    QCOMPARE(listOccurrences(it, berlin()), occurrences);
    // A whole day's window: the date query agrees.
    if (from.time() == QTime(0, 0) && from.addDays(1) == to) {
        QStringList shown;
        // Drops the last three space-separated fields, recurrence id, start and end, and keeps the
        // summary however many words it has: "standup moved 2025-06-09T09:30 2025-06-13T16:00
        // 2025-06-13T16:15" becomes "standup moved".
        for (const QString &line : qAsConst(occurrences))
            shown << line.section(QLatin1Char(' '), 0, -4);
        // Brings the expected summaries into the form summariesOf() returns.
        shown.sort();
        shown.removeDuplicates();
        QCOMPARE(summariesOf(calendar->rawEventsForDate(from.date())), shown);
    }
}

void tst_OccurrenceWindow::sortedByStart()
{
    // Listed by start across incidences; equal starts keep the incidence
    // order, events before to-dos.
    MemoryCalendar calendar(berlin());
    const Event::Ptr daily = makeEvent(
            QStringLiteral("daily"), berlinAt(6, 2, 9), berlinAt(6, 2, 10));
    // The series has no end, so only the window limits it: 2 and 3 June are inside, 4 June is not.
    daily->recurrence()->setDaily(1);
    calendar.addEvent(daily);
    // "early" is added before "late" but starts after it, so listing in the order of adding would
    // fail the comparison.
    calendar.addEvent(makeEvent(QStringLiteral("early"), berlinAt(6, 3, 7), berlinAt(6, 3, 8)));
    calendar.addEvent(makeEvent(QStringLiteral("late"), berlinAt(6, 2, 22), berlinAt(6, 2, 23)));
    Todo::Ptr todo(new Todo);
    todo->setSummary(QStringLiteral("task"));
    // The to-do has a due time and no start. It is listed by the due time, 3 June 09:00, the same
    // instant as the second daily occurrence, which makes the tie in which the event must come
    // first.
    todo->setDtDue(berlinAt(6, 3, 9), true);
    calendar.addTodo(todo);

    OccurrenceIterator it(calendar, berlinAt(6, 2), berlinAt(6, 4));
    QCOMPARE(listOccurrences(it, berlin()),
            strings({"daily 2025-06-02T09:00 2025-06-02T09:00 2025-06-02T10:00",
                    "late - 2025-06-02T22:00 2025-06-02T23:00",
                    "early - 2025-06-03T07:00 2025-06-03T08:00",
                    "daily 2025-06-03T09:00 2025-06-03T09:00 2025-06-03T10:00",
                    "task - - 2025-06-03T09:00"}));
}

void tst_OccurrenceWindow::exceptionWithoutSeries()
{
    // A feed of moved occurrences only, as a shared calendar sends the
    // instances a guest was invited to: each one at its own start, with its
    // recurrence id.
    const MemoryCalendar::Ptr calendar = readCalendar(berlinCalendar(
            "BEGIN:VEVENT\r\nUID:series@example.com\r\nSUMMARY:review\r\n"
            "RECURRENCE-ID;TZID=Europe/Berlin:20250605T140000\r\n"
            "DTSTART;TZID=Europe/Berlin:20250606T110000\r\n"
            "DTEND;TZID=Europe/Berlin:20250606T120000\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:series@example.com\r\nSUMMARY:review\r\n"
            "RECURRENCE-ID;TZID=Europe/Berlin:20250612T140000\r\n"
            "DTSTART;TZID=Europe/Berlin:20250612T150000\r\n"
            "DTEND;TZID=Europe/Berlin:20250612T160000\r\nEND:VEVENT\r\n"));
    // Both VEVENTs have the same UID and differ by recurrence id. The two must be kept side by
    // side, not one replacing the other.
    QCOMPARE(calendar->rawEvents().size(), 2);

    OccurrenceIterator it(*calendar, berlinAt(6, 1), berlinAt(6, 30));
    QCOMPARE(listOccurrences(it, berlin()),
            strings({"review 2025-06-05T14:00 2025-06-06T11:00 2025-06-06T12:00",
                    "review 2025-06-12T14:00 2025-06-12T15:00 2025-06-12T16:00"}));
    // The first one is found on the day it was moved to, and on 5 June, which only its recurrence
    // id names, there is nothing.
    QCOMPARE(summariesOf(calendar->rawEventsForDate(QDate(2025, 6, 6))), strings({"review"}));
    QCOMPARE(summariesOf(calendar->rawEventsForDate(QDate(2025, 6, 5))), QStringList());
}

void tst_OccurrenceWindow::exchangeAllDayException()
{
    // Exchange writes the recurrence id of an all-day series' exception as a
    // date-time at midnight in the organizer's zone.
    const MemoryCalendar::Ptr calendar = readCalendar(QByteArray(
            "BEGIN:VCALENDAR\r\nMETHOD:PUBLISH\r\n"
            "PRODID:Microsoft Exchange Server 2010\r\nVERSION:2.0\r\n"
            "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
            "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\n"
            "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10\r\n"
            "END:STANDARD\r\n"
            "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\n"
            "TZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\r\n"
            "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
            "BEGIN:VEVENT\r\nUID:040000008200E00074C5B7101A82E008000000001\r\n"
            "SUMMARY:Home office\r\n"
            "RRULE:FREQ=WEEKLY;UNTIL=20200430;INTERVAL=1;BYDAY=TH;WKST=MO\r\n"
            "DTSTART;VALUE=DATE:20200409\r\nDTEND;VALUE=DATE:20200410\r\n"
            "X-MICROSOFT-CDO-ALLDAYEVENT:TRUE\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:040000008200E00074C5B7101A82E008000000001\r\n"
            "RECURRENCE-ID;TZID=W. Europe Standard Time:20200416T000000\r\n"
            "SUMMARY:Home office (office day instead)\r\n"
            "DTSTART;VALUE=DATE:20200417\r\nDTEND;VALUE=DATE:20200418\r\n"
            "X-MICROSOFT-CDO-ALLDAYEVENT:TRUE\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n"));
    // A Monday; the window runs to Monday 20 April and so holds one Thursday of the series, 16
    // April, and the Friday the exception moved to.
    const QDateTime from = at(berlin(), 2020, 4, 13);
    OccurrenceIterator it(*calendar, from, from.addDays(7));
    // The date-time id must be matched to the series' all-day occurrence of 16 April. If it were
    // not, a plain "Home office" would be listed here too and on the date queried next.
    QCOMPARE(listOccurrences(it, berlin()),
            strings({"Home office (office day instead) 2020-04-16T00:00 2020-04-17 2020-04-17"}));
    QCOMPARE(summariesOf(calendar->rawEventsForDate(QDate(2020, 4, 16))), QStringList());
    QCOMPARE(summariesOf(calendar->rawEventsForDate(QDate(2020, 4, 17))),
            strings({"Home office (office day instead)"}));
    // The following Thursday shows that the exception took out one occurrence and left the rest of
    // the series alone.
    QCOMPARE(summariesOf(calendar->rawEventsForDate(QDate(2020, 4, 23))), strings({"Home office"}));
}

void tst_OccurrenceWindow::queriesAgree_data()
{
    QTest::addColumn<QByteArray>("zoneId");
    QTest::addColumn<QDate>("transition");
    QTest::addColumn<int>("seed");
    // The row name carries zone, date and seed, so a failure report tells which random calendar to
    // build again.
    const auto row = [](const char *zone, const QDate &transition, int seed) {
        QTest::addRow("%s %s seed %d", zone, qPrintable(transition.toString(Qt::ISODate)), seed)
                << QByteArray(zone) << transition << seed;
    };
    row("Europe/Berlin", QDate(2025, 3, 30), 1);
    row("Europe/Berlin", QDate(2025, 10, 26), 2);
    row("America/New_York", QDate(2025, 3, 9), 3);
    row("America/New_York", QDate(2025, 11, 2), 4);
    // The clock here moves by half an hour only, so an offset taken for a whole hour shows up.
    row("Australia/Lord_Howe", QDate(2025, 4, 6), 5);
    // The change falls at midnight: the clock goes from 00:00 to 01:00, so this day has no 00:00
    // and startOfDay() gives 01:00.
    row("America/Santiago", QDate(2025, 9, 7), 6);
    // Tokyo has no clock change, but some of the events are set in other zones that do.
    row("Asia/Tokyo", QDate(2025, 3, 30), 7);
}

void tst_OccurrenceWindow::queriesAgree()
{
    // Random calendars around a clock change, compared day by day: the
    // iterator over the day, the date query, the range query and the plain
    // scan of every occurrence list the same events.
    QFETCH(QByteArray, zoneId);
    QFETCH(QDate, transition);
    QFETCH(int, seed);
    const QTimeZone zone(zoneId);
    // Stops the row when the system's time zone data does not know the id.
    QVERIFY(zone.isValid());
    // A fixed seed repeats the same calendar on each run with the same standard library. The draws
    // are taken one after another, so adding or removing a uniform() call changes everything
    // generated after it.
    std::mt19937 random(seed);
    // Both bounds are included: uniform(0, 7) reaches each of the eight entries of "hours".
    const auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const QList<QTimeZone> eventZones {zone, berlin(), newYork(), tokyo()};

    const MemoryCalendar::Ptr calendar(new MemoryCalendar(zone));
    for (int i = 0; i < 40; ++i) {
        const QString summary = QStringLiteral("e%1").arg(i);
        const bool allDay = uniform(0, 5) == 0;
        // Three draws in four take the calendar's own zone, entry 0. The fourth picks among all
        // four entries, so the own zone comes to 13 in 16 and each other entry to 1 in 16.
        const QTimeZone eventZone = eventZones.at(uniform(0, 3) == 0 ? uniform(0, 3) : 0);
        // Late evenings and early mornings meet midnight and the change.
        const int hours[] = {0, 1, 2, 3, 9, 12, 22, 23};
        const QTime time(hours[uniform(0, 7)], uniform(0, 3) * 15);
        // Starts reach from eight days before the change to three days after it, so many series
        // run across it.
        const QDate date = transition.addDays(uniform(-8, 3));
        // Another zone's clock time near midnight in the calendar's zone,
        // which moves over midnight with the zones' clock changes.
        const QDateTime start = allDay ? QDateTime(date, QTime(0, 0), Qt::LocalTime)
                                       : makeDateTime(date, time, zone).toTimeZone(eventZone);
        // Nothing, half an hour, over midnight, a day and more.
        const qint64 lengths[] = {0, 1800, 3 * 3600, 25 * 3600, 3 * 86400};
        const qint64 length = lengths[uniform(0, 4)];
        // An all-day end is the last day, so adding 0 to 2 days gives events of one to three days.
        // Timed events get a length in elapsed seconds, which may span the clock change.
        const QDateTime end = allDay ? start.addDays(uniform(0, 2)) : start.addSecs(length);
        const Event::Ptr event = makeEvent(summary, start, end, allDay);
        Recurrence *recurrence = event->recurrence();
        switch (uniform(0, 4)) {
        case 0:
            break; // does not recur
        case 1:
            recurrence->setDaily(uniform(1, 3));
            break;
        case 2:
            recurrence->setWeekly(1);
            break;
        case 3: {
            // Weekly on the start's weekday and another one.
            QBitArray days(7);
            // Bit 0 is Monday while dayOfWeek() counts from 1.
            days.setBit(date.dayOfWeek() - 1);
            // The weekday three days later, wrapping over the week's end: Monday (1) gives bit 3,
            // Thursday, and Sunday (7) gives 9 % 7 = 2, Wednesday.
            days.setBit((date.dayOfWeek() + 2) % 7);
            recurrence->setWeekly(1, days);
            break;
        }
        default:
            recurrence->setMonthly(1);
            break;
        }
        if (event->recurs()) {
            // About half of the series are limited; the others have no end, and only the window
            // bounds the search.
            if (uniform(0, 1))
                recurrence->setDuration(uniform(2, 12));
            // The excluded time hits an occurrence only where the rule has one: day 3 does for a
            // daily series with interval 3, day 1 does not. Both cases are wanted, as an exclusion
            // that matches nothing must change nothing.
            if (uniform(0, 4) == 0 && !allDay)
                recurrence->addExDateTime(start.addDays(uniform(1, 3)));
        }
        calendar->addEvent(event);
        // About one series in three goes on to get an exception.
        if (!event->recurs() || uniform(0, 2) != 0)
            continue;
        // An exception moved by hours or days, sometimes away from its series.
        const QList<QDateTime> times =
                recurrence->timesInInterval(start, start.addDays(20));
        // Too few times to choose from: a monthly series has at most one within 20 days. The check
        // also keeps the range of the next draw valid, since its lower bound must not exceed the
        // upper one.
        if (times.size() < 2)
            continue;
        // Index 0 is left out, so the first time found is never the one moved.
        const QDateTime id = times.at(uniform(1, int(times.size()) - 1));
        const Incidence::Ptr exception = Calendar::createException(event, id);
        // The comparisons go by summary alone, so the moved occurrence needs a name different from
        // its series.
        exception->setSummary(summary + QStringLiteral(" moved"));
        // Either -2 to 4 days or -10 to 20 hours in steps of five; a shift of 0 leaves the time as
        // it was.
        const qint64 shift = qint64(uniform(-2, 4)) * (uniform(0, 1) ? 86400 : 3600 * 5);
        if (allDay) {
            // Whole days only: the division drops any shift in hours, so those all land one day
            // later, while shifts of -2 to 4 days become -1 to 5. Start and end are the same date,
            // which makes a one-day event.
            exception->setDtStart(id.addDays(shift / 86400 + 1));
            exception.staticCast<Event>()->setDtEnd(id.addDays(shift / 86400 + 1));
        } else {
            exception->setDtStart(id.addSecs(shift));
            // A moved timed occurrence lasts one hour, whatever the length of its series.
            exception.staticCast<Event>()->setDtEnd(id.addSecs(shift + 3600));
        }
        calendar->addIncidence(exception);
        // An exception of a series that is not in the calendar.
        if (uniform(0, 3) == 0) {
            const Incidence::Ptr orphan = Calendar::createException(event, id);
            // The new uid is what cuts it off from the series. With the old one it would have the
            // same uid and recurrence id as the exception just added.
            orphan->setUid(summary + QStringLiteral("-alone"));
            orphan->setSummary(summary + QStringLiteral(" alone"));
            calendar->addIncidence(orphan);
        }
    }

    for (QDate day = transition.addDays(-10); day <= transition.addDays(12); day = day.addDays(1)) {
        // The window follows the zone's real day, which is 23 or 25 hours long at a one-hour
        // change.
        const QDateTime from = day.startOfDay(zone);
        const QDateTime to = day.addDays(1).startOfDay(zone);
        // The plain scan is the reference; each query is compared with it rather than with another
        // query, so a failing check points at one of them.
        const QStringList plain = summariesOf(plainEventsInWindow(*calendar, from, to, zone));
        // Printed when a check fails, as the row name alone does not tell the day.
        const QByteArray context = zoneId + ' ' + day.toString(Qt::ISODate).toUtf8();
        QVERIFY2(summariesOf(calendar->rawEventsForDate(day)) == plain, context.constData());
        QVERIFY2(iteratorSummaries(*calendar, from, to) == plain, context.constData());
        QVERIFY2(summariesOf(calendar->rawEvents(day, day)) == plain, context.constData());
        // The same day seen from another zone: the range query and the date
        // query in that zone.
        const QDateTime otherFrom = day.startOfDay(newYork());
        const QDateTime otherTo = day.addDays(1).startOfDay(newYork());
        // The same date covers other hours in New York: against a calendar in Tokyo, 30 March
        // there starts at 13:00 Tokyo time. The expected list is therefore scanned anew for this
        // window.
        const QStringList otherPlain =
                summariesOf(plainEventsInWindow(*calendar, otherFrom, otherTo, newYork()));
        QVERIFY2(summariesOf(calendar->rawEventsForDate(day, newYork())) == otherPlain,
                context.constData());
        QVERIFY2(iteratorSummaries(*calendar, otherFrom, otherTo) == otherPlain,
                context.constData());
    }
    // Weeks: the range query and the iterator against the plain scan.
    for (QDate day = transition.addDays(-10); day <= transition.addDays(12); day = day.addDays(5)) {
        // Windows of seven days in steps of five overlap by two days, so an occurrence near the
        // edge of one lies further inside its neighbour.
        const QDateTime from = day.startOfDay(zone);
        const QDateTime to = day.addDays(7).startOfDay(zone);
        const QStringList plain = summariesOf(plainEventsInWindow(*calendar, from, to, zone));
        // The range query includes its last date, so day + 6 matches the iterator's excluded end
        // at day + 7.
        QCOMPARE(summariesOf(calendar->rawEvents(day, day.addDays(6))), plain);
        QCOMPARE(iteratorSummaries(*calendar, from, to), plain);
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_OccurrenceWindow)
#include "tst_occurrencewindow.moc"
