/*
 * Checks how iCalendar text becomes events, to-dos, journals, free/busy data and whole calendars.
 * Small builders wrap the lines of a row, parse() turns the text into a libical component, and a
 * Reader hands that to the ICalFormatImpl under test. Components are read directly where the
 * document does not matter; headers, merging and notebooks go through populate() into a memory
 * calendar. Results are compared with the model's getters, and date-times mostly with COMPARE_DT,
 * which is stricter than comparing instants. A Reader keeps state between reads, so the tests that
 * read several documents depend on their order.
 */
#include <Velmora/event.h>
#include <Velmora/exception.h>
#include <Velmora/freebusy.h>
#include <Velmora/icalformat.h>
#include <Velmora/identical.h>
#include <Velmora/journal.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/period.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>
#include "icalformatimpl_p.h"
#include "icaltimezones_p.h"
#include "testsupport.h"
#include "valueprinters.h"
#include "zonedtime_p.h"

#include <QRegularExpression>
#include <QTest>

#include <libical/ical.h>

#include <functional>

using namespace Velmora;
using namespace VelmoraTest;

using EventCheck = std::function<void(const Event::Ptr &)>;
using TodoCheck = std::function<void(const Todo::Ptr &)>;
// QTest::addColumn() and QFETCH() need a metatype for types that Qt does not know by itself. For
// the two function types, this is what lets a row carry a lambda as its own check.
Q_DECLARE_METATYPE(EventCheck)
Q_DECLARE_METATYPE(TodoCheck)
Q_DECLARE_METATYPE(Attendee::PartStat)
Q_DECLARE_METATYPE(Attendee::Role)
Q_DECLARE_METATYPE(Attendee::CuType)
Q_DECLARE_METATYPE(FreeBusyPeriod::FreeBusyType)

namespace {

// iCalendar text with CRLF line ends, as RFC 5545 §3.1 has them.
QByteArray crlf(QByteArray text)
{
    // Goes to bare LF first, so that text which already has CRLF does not end up with CR CR LF:
    // "a\r\nb" becomes "a\nb" and then "a\r\nb" again.
    return text.replace("\r\n", "\n").replace("\n", "\r\n");
}

// Can hold null when libical makes no component of the text, so callers check it or pass it to
// something that takes null. The smart pointer owns the component; what is read from it must not
// point into it afterwards.
ICalComponentPtr parse(const QByteArray &text)
{
    // As ICalFormat hands documents to libical.
    return ICalComponentPtr(icalcomponent_new_from_string(
            ICalFormatImpl::repairContentLines(crlf(text)).constData()));
}

// Wraps complete lines, so the header and the body must each end with a line feed or be empty.
// Tests about versions and producers pass a header of their own, which replaces both default
// lines.
QByteArray document(const QByteArray &body,
        const QByteArray &header = "VERSION:2.0\nPRODID:-//Velmora//Reader test//EN\n")
{
    return "BEGIN:VCALENDAR\n" + header + body + "END:VCALENDAR\n";
}

// The given lines need a line feed at their end, or END:VEVENT would run into the last value.
// Tests that leave out the uid look the event up as "e1"; two events with the same uid in one
// calendar are merged.
QByteArray vevent(const QByteArray &lines, const QByteArray &uid = "e1")
{
    return "BEGIN:VEVENT\nUID:" + uid + "\n" + lines + "END:VEVENT\n";
}

// An instant given in UTC, shown in the zone: how the tests name times in a
// gap or in a repeated hour, which the zone's own fields cannot say.
QDateTime inZone(const QDateTime &utcInstant, const QTimeZone &zone)
{
    // For Berlin on 27 October 2024, 00:30 UTC gives the first 02:30, in CEST, and 01:30 UTC the
    // second, in CET.
    return utcInstant.toTimeZone(zone);
}

QDateTime floating(int year, int month, int day, int hour = 0, int minute = 0)
{
    // Qt::LocalTime stands for a time without a zone here, so the instant it means depends on the
    // zone of the system that runs the test.
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// The time spec is printed as its enum number because two values can read alike and still differ
// in kind: Qt::LocalTime is 0, Qt::UTC 1 and Qt::TimeZone 3.
QString mismatch(const QDateTime &actual, const QDateTime &expected)
{
    return QLatin1String("got ") + describe(actual) + QLatin1String(" (timeSpec ")
            + QString::number(actual.timeSpec()) + QLatin1String("), expected ")
            + describe(expected) + QLatin1String(" (timeSpec ")
            + QString::number(expected.timeSpec()) + QLatin1Char(')');
}

// QDateTime's own == compares instants, so 10:00 UTC would pass for 12:00 in Berlin on a June day.
// A failure returns from the enclosing function, which therefore has to return void; inside a
// lambda it leaves just the lambda. The arguments appear twice and can be evaluated twice, so they
// must have no side effects.
#define COMPARE_DT(actual, expected)                                                               \
    QVERIFY2(identical((actual), (expected)), qPrintable(mismatch((actual), (expected))))

// A reader with its own format, so that exceptions can be checked.
struct Reader
{
    ICalFormat format;
    // Has to stay below the format: members are set up in the order of their declaration, and this
    // one is given the format's address. What goes wrong in a read can be looked up in the format
    // afterwards.
    ICalFormatImpl impl {&format};

    // Reads the component without a calendar around it, so there is no PRODID or VERSION that
    // could influence the result. Returns null if the text gives no component.
    Event::Ptr event(const QByteArray &text)
    {
        const ICalComponentPtr c = parse(text);
        // A fresh cache for one read, so a zone resolved here is not carried into the next call.
        // Tests about zones shared by several events use populate() instead.
        ICalTimeZoneCache cache;
        return c ? impl.readEvent(c.get(), &cache) : Event::Ptr();
    }
    Todo::Ptr todo(const QByteArray &text)
    {
        const ICalComponentPtr c = parse(text);
        ICalTimeZoneCache cache;
        return c ? impl.readTodo(c.get(), &cache) : Todo::Ptr();
    }
    // Passes the component on even if it is null, since populate() then returns false, as
    // nullInput() shows. With deleted set, what is read is recorded as deleted instead of being
    // added; a notebook name files the entries under that notebook.
    bool populate(const Calendar::Ptr &calendar, const QByteArray &text, bool deleted = false,
            const QString &notebook = QString())
    {
        const ICalComponentPtr c = parse(text);
        return impl.populate(calendar, c.get(), deleted, notebook);
    }
};

Calendar::Ptr newCalendar()
{
    // The zone given here is the calendar's own. The expected values in the rows name their zones
    // themselves.
    return Calendar::Ptr(new MemoryCalendar(berlin()));
}

// Records the critical messages of the library's category while it lives.
class CriticalRecorder
{
public:
    // A message handler is a plain function without an object, so the messages go into a static
    // list. It is emptied here, which means that two recorders alive at the same time would share
    // one list and the later one would clear it.
    CriticalRecorder()
    {
        s_recorded.clear();
        m_previous = qInstallMessageHandler(&record);
    }
    // Puts back the handler that was there before, normally that of QTest. Until then
    // ignoreMessage() has no effect, so a recorder should live in a small block.
    ~CriticalRecorder() { qInstallMessageHandler(m_previous); }
    QStringList messages() const { return s_recorded; }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // The category has to match in full, not just at its beginning. Whatever does not match is
        // dropped and not passed on to the previous handler, so warnings do not show up while a
        // recorder lives.
        if (type == QtCriticalMsg && qstrcmp(context.category, "brava.velmora") == 0)
            s_recorded.append(text);
    }
    static QStringList s_recorded;
    QtMessageHandler m_previous;
};
QStringList CriticalRecorder::s_recorded;

// ignoreMessage() matches the text literally, so this must follow the library's wording to the
// letter, odd grammar included. The number in it is how many entries were found for the incidence,
// one being the expected count.
constexpr char relatedMessageTwo[] =
        "There number of relatedTos for this incidence is 2 (there must be 1 relatedTo only)";
constexpr char relatedMessageNone[] =
        "There number of relatedTos for this incidence is 0 (there must be 1 relatedTo only)";

// A zone without a system id: Central European rules under a name of its own.
constexpr char customZone[] = "BEGIN:VTIMEZONE\n"
                              "TZID:Velmora Test Central\n"
                              "BEGIN:STANDARD\n"
                              "DTSTART:19701025T030000\n"
                              "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"
                              "TZOFFSETFROM:+0200\n"
                              "TZOFFSETTO:+0100\n"
                              "TZNAME:CET\n"
                              "END:STANDARD\n"
                              "BEGIN:DAYLIGHT\n"
                              "DTSTART:19700329T020000\n"
                              "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\n"
                              "TZOFFSETFROM:+0100\n"
                              "TZOFFSETTO:+0200\n"
                              "TZNAME:CEST\n"
                              "END:DAYLIGHT\n"
                              "END:VTIMEZONE\n";

} // namespace

// QTest runs the private slots in the order of their declaration and calls a slot ending in _data
// first to fill the table for the slot of the same name. The plain slot then runs once for each
// row. No slot leaves anything in the object for another, as they build their own Reader.
class tst_ICalReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventTimes_data();
    void eventTimes();
    void wallClockPolicy_data();
    void wallClockPolicy();
    void zonesFromVTimeZones_data();
    void zonesFromVTimeZones();
    void createdAndStampAreUtc();
    void recurrenceSet();
    void ruleBeforeStart();
    void recurrenceId_data();
    void recurrenceId();
    void todoProperties_data();
    void todoProperties();
    void textProperties_data();
    void textProperties();
    void journalEntries();
    void schedulingIdSwapsBack();
    void uid_data();
    void uid();
    void customProperties_data();
    void customProperties();
    void derivedUid();
    void attendees_data();
    void attendees();
    void organizer();
    void attachments_data();
    void attachments();
    void conferences();
    void alarmContent();
    void alarmTriggers_data();
    void alarmTriggers();
    void freeBusy_data();
    void freeBusy();
    void header_data();
    void header();
    void calendarProperties();
    void compatFromProductId();
    void merge_data();
    void merge();
    void mergeEventsAndJournals();
    void skipsEmptyUid();
    void notebook();
    void relationVectors();
    void malformed_data();
    void malformed();
    void nullInput();
};

// --- Date-times -------------------------------------------------------------

void tst_ICalReader::eventTimes_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("allDay");

    const QTimeZone b = berlin();
    // In the text the end is the first day that no longer belongs to the event, while dtEnd()
    // gives its last day. So DTEND is moved back by one day: 2 June becomes 1 June.
    QTest::newRow("DATE end is exclusive: 1 to 2 June is one day")
            << QByteArray("DTSTART;VALUE=DATE:20240601\nDTEND;VALUE=DATE:20240602\n")
            << floating(2024, 6, 1) << floating(2024, 6, 1) << true;
    // One day back from 4 June is 3 June, which makes the days 1, 2 and 3 June.
    QTest::newRow("DATE end of three days")
            << QByteArray("DTSTART;VALUE=DATE:20240601\nDTEND;VALUE=DATE:20240604\n")
            << floating(2024, 6, 1) << floating(2024, 6, 3) << true;
    // Taking off the one day would give 31 May, before the start, so the end is set to the start.
    QTest::newRow("DATE end equal to the start is raised to it")
            << QByteArray("DTSTART;VALUE=DATE:20240601\nDTEND;VALUE=DATE:20240601\n")
            << floating(2024, 6, 1) << floating(2024, 6, 1) << true;
    QTest::newRow("DATE end before the start is raised to it")
            << QByteArray("DTSTART;VALUE=DATE:20240601\nDTEND;VALUE=DATE:20240520\n")
            << floating(2024, 6, 1) << floating(2024, 6, 1) << true;
    QTest::newRow("no DTEND and no DURATION: ends at its start")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20240601T100000\n") << at(b, 2024, 6, 1, 10)
            << at(b, 2024, 6, 1, 10) << false;
    QTest::newRow("all-day without DTEND ends on its day")
            << QByteArray("DTSTART;VALUE=DATE:20240601\n") << floating(2024, 6, 1)
            << floating(2024, 6, 1) << true;
    // The marker sets the all-day flag and leaves the values as they are. They stay in UTC, and
    // the end is not moved back by a day as it is for DATE values: 2 June remains 2 June.
    QTest::newRow("X-MICROSOFT-CDO-ALLDAYEVENT TRUE makes timed values all-day")
            << QByteArray("DTSTART:20240601T000000Z\nDTEND:20240602T000000Z\n"
                          "X-MICROSOFT-CDO-ALLDAYEVENT:TRUE\n")
            << utc(2024, 6, 1) << utc(2024, 6, 2) << true;
    QTest::newRow("X-MICROSOFT-CDO-ALLDAYEVENT FALSE leaves DATE values a whole day")
            << QByteArray("DTSTART;VALUE=DATE:20240601\nDTEND;VALUE=DATE:20240602\n"
                          "X-MICROSOFT-CDO-ALLDAYEVENT:FALSE\n")
            << floating(2024, 6, 1) << floating(2024, 6, 1) << true;
    // Without the exact word the marker has no effect, so the event stays timed at midnight UTC.
    QTest::newRow("X-MICROSOFT-CDO-ALLDAYEVENT compares exactly: true is not TRUE")
            << QByteArray("DTSTART:20240601T000000Z\nX-MICROSOFT-CDO-ALLDAYEVENT:true\n")
            << utc(2024, 6, 1) << utc(2024, 6, 1) << false;
    QTest::newRow("UTC") << QByteArray("DTSTART:20240601T100000Z\nDTEND:20240601T113000Z\n")
                         << utc(2024, 6, 1, 10) << utc(2024, 6, 1, 11, 30) << false;
    // Both ends show 10:00 on the clock but have different offsets: 09:00 UTC in January and 08:00
    // UTC in July.
    QTest::newRow("zone from the system database, winter and summer")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20240110T100000\n"
                          "DTEND;TZID=Europe/Berlin:20240710T100000\n")
            << at(b, 2024, 1, 10, 10) << at(b, 2024, 7, 10, 10) << false;
    // 10:00 in Berlin is 08:00 UTC and 10:00 in New York 14:00 UTC, so the event lasts six hours.
    // The two ends must not be forced into one zone.
    QTest::newRow("start and end in different zones")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20240601T100000\n"
                          "DTEND;TZID=America/New_York:20240601T100000\n")
            << at(b, 2024, 6, 1, 10) << at(newYork(), 2024, 6, 1, 10) << false;
    // 02:30 does not exist on that day. It is taken with the offset in force before the gap,
    // +01:00, which is 01:30 UTC, and the clock then shows 03:30 CEST.
    QTest::newRow("gap: 02:30 on the spring-forward day reads as 03:30 CEST")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20240331T023000\n"
                          "DTEND;TZID=Europe/Berlin:20240331T040000\n")
            << inZone(utc(2024, 3, 31, 1, 30), b) << at(b, 2024, 3, 31, 4) << false;
    // The two values are one second apart, 00:59:59 and 01:00:00 UTC, although the clock moves on
    // by an hour between them.
    QTest::newRow("gap edges: 01:59:59 is CET, 03:00 is CEST")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20240331T015959\n"
                          "DTEND;TZID=Europe/Berlin:20240331T030000\n")
            << inZone(utc(2024, 3, 31, 0, 59, 59), b) << inZone(utc(2024, 3, 31, 1), b) << false;
    // The first 02:30 is at +02:00, thus 00:30 UTC. 03:30 comes after the change and is at +01:00,
    // thus 02:30 UTC, so the event lasts two hours.
    QTest::newRow("fold: 02:30 on the fall-back day is its first instance, CEST")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20241027T023000\n"
                          "DTEND;TZID=Europe/Berlin:20241027T033000\n")
            << inZone(utc(2024, 10, 27, 0, 30), b) << inZone(utc(2024, 10, 27, 2, 30), b) << false;
    // 01:59 is still at +02:00 and falls on 23:59 UTC of the day before; 03:00 is at +01:00, thus
    // 02:00 UTC. Neither of them is ambiguous.
    QTest::newRow("fold edges: 01:59 before and 03:00 after the repeated hour")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20241027T015900\n"
                          "DTEND;TZID=Europe/Berlin:20241027T030000\n")
            << inZone(utc(2024, 10, 26, 23, 59), b) << inZone(utc(2024, 10, 27, 2), b) << false;
    QTest::newRow("floating") << QByteArray("DTSTART:20240601T100000\nDTEND:20240601T110000\n")
                              << floating(2024, 6, 1, 10) << floating(2024, 6, 1, 11) << false;
    // The shift from 02:30 to 03:30 depends on the system's zone: it arises where the clock skips
    // that hour on 31 March, as it does in Berlin.
    QTest::newRow("floating gap time follows the same policy")
            << QByteArray("DTSTART:20240331T023000\n") << floating(2024, 3, 31, 3, 30)
            << floating(2024, 3, 31, 3, 30) << false;
    // The names are mapped to system zones without any definition in the text. On 12 March New
    // York already has summer time and Berlin has not: 10:00 is 09:00 UTC there, and 09:00 in New
    // York is 13:00 UTC.
    QTest::newRow("Windows zone name without VTIMEZONE")
            << QByteArray("DTSTART;TZID=W. Europe Standard Time:20240312T100000\n"
                          "DTEND;TZID=Eastern Standard Time:20240312T090000\n")
            << at(b, 2024, 3, 12, 10) << at(newYork(), 2024, 3, 12, 9) << false;
    // The clock time is kept and the zone dropped, so the value is neither lost nor taken for UTC.
    QTest::newRow("unknown TZID reads as floating")
            << QByteArray("DTSTART;TZID=Mars/Olympus_Mons:20240601T100000\n"
                          "DTEND;TZID=Mars/Olympus_Mons:20240601T120000\n")
            << floating(2024, 6, 1, 10) << floating(2024, 6, 1, 12) << false;
    // The end is worked out from the start: 10:00 and 90 minutes give 11:30, in the zone of the
    // start.
    QTest::newRow("DURATION instead of DTEND")
            << QByteArray("DTSTART:20240601T100000Z\nDURATION:PT90M\n") << utc(2024, 6, 1, 10)
            << utc(2024, 6, 1, 11, 30) << false;
    // QTime has no second 60, so 23:59:60 is read as 23:59:59 rather than as an invalid value or
    // as the next day.
    QTest::newRow("leap second reads as the second before")
            << QByteArray("DTSTART:20161231T235960Z\n") << utc(2016, 12, 31, 23, 59, 59)
            << utc(2016, 12, 31, 23, 59, 59) << false;
}

void tst_ICalReader::eventTimes()
{
    QFETCH(QByteArray, lines);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, allDay);

    Reader reader;
    const Event::Ptr event = reader.event(vevent(lines));
    QVERIFY(event);
    COMPARE_DT(event->dtStart(), start);
    COMPARE_DT(event->dtEnd(), end);
    QCOMPARE(event->allDay(), allDay);
    // A freshly read event must not look edited, although the reader has just filled in its
    // fields.
    QVERIFY(event->dirtyFields().isEmpty());
}

void tst_ICalReader::wallClockPolicy_data()
{
    // An empty zone name stands for floating times. The day is the middle one of the three that
    // are tested.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("day");

    QTest::newRow("Berlin spring forward") << QByteArray("Europe/Berlin") << QDate(2024, 3, 31);
    QTest::newRow("Berlin fall back") << QByteArray("Europe/Berlin") << QDate(2024, 10, 27);
    QTest::newRow("Berlin ordinary day") << QByteArray("Europe/Berlin") << QDate(2024, 7, 3);
    QTest::newRow("New York spring forward")
            << QByteArray("America/New_York") << QDate(2024, 3, 10);
    QTest::newRow("New York fall back") << QByteArray("America/New_York") << QDate(2024, 11, 3);
    // The clock goes back by half an hour here, so 01:30 to 02:00 is repeated. Code that takes a
    // shift to be a full hour would fail.
    QTest::newRow("Lord Howe half-hour shift")
            << QByteArray("Australia/Lord_Howe") << QDate(2024, 4, 7);
    // The clock jumps from 00:00 to 01:00, so this day has no midnight. Code that starts from
    // midnight to find the offset of a day would go wrong.
    QTest::newRow("Sao Paulo gap at midnight")
            << QByteArray("America/Sao_Paulo") << QDate(2018, 11, 4);
    // 30 December 2011 does not exist in this zone, so the gap is 24 hours long and each time of
    // the middle day falls into it.
    QTest::newRow("Apia skips a whole day") << QByteArray("Pacific/Apia") << QDate(2011, 12, 30);
    QTest::newRow("Kolkata without transitions")
            << QByteArray("Asia/Kolkata") << QDate(2024, 3, 31);
    QTest::newRow("floating, spring forward") << QByteArray() << QDate(2024, 3, 31);
    QTest::newRow("floating, fall back") << QByteArray() << QDate(2024, 10, 27);
}

// Every time of a day around a transition, read in one document, against
// the one wall-clock policy: the reader may build date-times however it
// likes, but never differently from makeDateTime().
void tst_ICalReader::wallClockPolicy()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, day);

    const QTimeZone qZone(zone);
    // Given to makeDateTime() in place of a zone in the floating rows. Its own date, 1 January
    // 2000, has nothing to do with the days tested.
    const QDateTime localSource(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
    // QTimeZone gives an invalid zone for a name the system does not know. Stopping here tells a
    // missing zone apart from a wrong result.
    QVERIFY(zone.isEmpty() || qZone.isValid());
    const QByteArray property =
            zone.isEmpty() ? QByteArray("DTSTART:") : QByteArray("DTSTART;TZID=" + zone + ":");

    QByteArray body;
    QVector<QDateTime> expected;
    // Runs over the day before, the day itself and the day after in steps of 15 minutes: 3 times
    // 96, so 288 events in one document.
    for (int day0 = -1; day0 <= 1; ++day0) {
        const QDate date = day.addDays(day0);
        for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
            // At a quarter past, seven seconds are added, so that seconds are covered in each hour
            // too: 75 minutes give 4507 seconds, which is 01:15:07.
            const QTime time = QTime(0, 0).addSecs(minutes * 60 + (minutes % 60 == 15 ? 7 : 0));
            // The uid is the index the expected value is about to get, because the size is taken
            // before the append below. The loop at the end finds the events by it, so the two
            // steps must keep this order.
            body += vevent(property + date.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T"
                            + time.toString(QStringLiteral("HHmmss")).toLatin1() + "\n",
                    QByteArray::number(expected.size()));
            // Two overloads, one taking a date-time as the model for a floating value and one
            // taking the zone. Both apply the policy that the reader is measured against.
            expected.append(zone.isEmpty() ? makeDateTime(date, time, localSource)
                                           : makeDateTime(date, time, qZone));
        }
    }
    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    // Everything goes through one call, so the reader meets offsets before and after the
    // transition with the zone already resolved. A cached offset used on the wrong side of it
    // would show up below.
    QVERIFY(reader.populate(calendar, document(body)));
    for (int i = 0; i < expected.size(); ++i) {
        const Event::Ptr event = calendar->event(QString::number(i));
        QVERIFY(event);
        COMPARE_DT(event->dtStart(), expected.at(i));
    }
}

void tst_ICalReader::zonesFromVTimeZones_data()
{
    QTest::addColumn<QByteArray>("vtimezone");
    QTest::addColumn<QByteArray>("tzid");

    // This definition has no STANDARD or DAYLIGHT part, so the offsets can come from nothing but
    // the name.
    QTest::newRow("Windows zone name")
            << QByteArray("BEGIN:VTIMEZONE\nTZID:W. Europe Standard Time\nEND:VTIMEZONE\n")
            << QByteArray("W. Europe Standard Time");
    // The opposite case: the name means nothing to the system, and the offsets have to come from
    // the rules in the definition.
    QTest::newRow("custom definition")
            << QByteArray(customZone) << QByteArray("Velmora Test Central");
}

// One TZID on several dates in one document: the zone is resolved once, and
// every date still gets the offset in force on it.
void tst_ICalReader::zonesFromVTimeZones()
{
    QFETCH(QByteArray, vtimezone);
    QFETCH(QByteArray, tzid);

    // Event a spans winter and summer, so its two ends need different offsets from the same TZID.
    // Event b starts in the repeated hour.
    const QByteArray body = vtimezone
            + vevent("DTSTART;TZID=\"" + tzid
                            + "\":20240110T100000\n"
                              "DTEND;TZID=\""
                            + tzid + "\":20240710T100000\n",
                    "a")
            + vevent("DTSTART;TZID=\"" + tzid + "\":20241027T023000\n", "b");
    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    QVERIFY(reader.populate(calendar, document(body)));

    const Event::Ptr a = calendar->event(QStringLiteral("a"));
    const Event::Ptr b = calendar->event(QStringLiteral("b"));
    QVERIFY(a && b);
    // An unresolved TZID would be read as floating, with Qt::LocalTime, and could still pass for
    // the right time on a machine in Central Europe. The checks that follow compare instant and
    // clock time separately, because the zone object need not be the one from berlin().
    QCOMPARE(a->dtStart().timeSpec(), Qt::TimeZone);
    // 10:00 at +01:00 is 09:00 UTC. The end in July has +02:00 and so falls on 08:00 UTC.
    QCOMPARE(a->dtStart().toUTC(), utc(2024, 1, 10, 9));
    QCOMPARE(a->dtStart().time(), QTime(10, 0));
    QCOMPARE(a->dtEnd().toUTC(), utc(2024, 7, 10, 8));
    QCOMPARE(a->dtEnd().time(), QTime(10, 0));
    // The repeated hour means its first instance in these zones too.
    QCOMPARE(b->dtStart().toUTC(), utc(2024, 10, 27, 0, 30));
}

void tst_ICalReader::createdAndStampAreUtc()
{
    Reader reader;
    // CREATED is 12:00 at +02:00, thus 10:00 UTC. LAST-MODIFIED has neither a zone nor a Z: it is
    // read as local time and converted, and the expected 10:00 UTC holds where the system is two
    // hours ahead in June. With CREATED in the text, the DTSTAMP of 3 June does not become the
    // creation date.
    const Event::Ptr event = reader.event(vevent("CREATED;TZID=Europe/Berlin:20240601T120000\n"
                                                 "LAST-MODIFIED:20240602T120000\n"
                                                 "DTSTAMP:20240603T120000Z\n"));
    QVERIFY(event);
    COMPARE_DT(event->created(), utc(2024, 6, 1, 10));
    COMPARE_DT(event->lastModified(), utc(2024, 6, 2, 10));
}

void tst_ICalReader::recurrenceSet()
{
    Reader reader;
    const Event::Ptr event =
            reader.event(vevent("DTSTART;TZID=Europe/Berlin:20240101T100000\n"
                                "RRULE:FREQ=DAILY;COUNT=10\n"
                                "RDATE;VALUE=DATE:20240301\n"
                                "RDATE;TZID=Europe/Berlin:20240302T150000\n"
                                "RDATE;VALUE=PERIOD:20240303T100000Z/20240303T120000Z\n"
                                "RDATE;VALUE=PERIOD:20240304T100000Z/PT30M\n"
                                "EXDATE;VALUE=DATE:20240102\n"
                                "EXDATE;TZID=Europe/Berlin:20240103T100000\n"
                                "EXDATE;TZID=Europe/Berlin:20240331T023000\n"));
    QVERIFY(event);
    const Recurrence *recurrence = event->recurrence();
    QVERIFY(event->recurs());
    QCOMPARE(recurrence->rRules().count(), 1);
    // The duration of the recurrence is the COUNT of its rule.
    QCOMPARE(recurrence->duration(), 10);
    // DATE values go into a list of their own, apart from the date-times. The same split holds for
    // the exceptions, so a DATE exception is not found in exDateTimes().
    QCOMPARE(recurrence->rDates(), QList<QDate> {QDate(2024, 3, 1)});
    QCOMPARE(recurrence->exDates(), QList<QDate> {QDate(2024, 1, 2)});

    const QList<QDateTime> rDateTimes = recurrence->rDateTimes();
    // The zoned value and the two periods; a period is listed by its start.
    QCOMPARE(rDateTimes.count(), 3);
    COMPARE_DT(rDateTimes.at(0), at(berlin(), 2024, 3, 2, 15));
    // The full period is looked up by its start, since the list itself holds plain date-times.
    const Period withEnd = recurrence->rDateTimePeriod(rDateTimes.at(1));
    QCOMPARE(withEnd.start(), utc(2024, 3, 3, 10));
    QCOMPARE(withEnd.end(), utc(2024, 3, 3, 12));
    // The model remembers how the period was written, with an end or with a duration, beside what
    // it amounts to.
    QVERIFY(!withEnd.hasDuration());
    const Period withDuration = recurrence->rDateTimePeriod(rDateTimes.at(2));
    QCOMPARE(withDuration.start(), utc(2024, 3, 4, 10));
    // 10:00 and the 30 minutes of PT30M.
    QCOMPARE(withDuration.end(), utc(2024, 3, 4, 10, 30));
    QVERIFY(withDuration.hasDuration());

    const QList<QDateTime> exDateTimes = recurrence->exDateTimes();
    // The two exceptions with a time; the DATE one is in exDates().
    QCOMPARE(exDateTimes.count(), 2);
    COMPARE_DT(exDateTimes.at(0), at(berlin(), 2024, 1, 3, 10));
    // An exception date in the gap is an explicit value as well.
    COMPARE_DT(exDateTimes.at(1), inZone(utc(2024, 3, 31, 1, 30), berlin()));
}

// RFC 5545 fixes no order of properties: a rule read before DTSTART still
// starts at the event's start.
void tst_ICalReader::ruleBeforeStart()
{
    Reader reader;
    const Event::Ptr event = reader.event(vevent("RRULE:FREQ=WEEKLY;COUNT=2\n"
                                                 "DTSTART;TZID=Europe/Berlin:20240105T090000\n"));
    QVERIFY(event);
    const RecurrenceRule *rule = event->recurrence()->defaultRRuleConst();
    QVERIFY(rule);
    // If the rule were tied to the start at the moment it is read, it would have none here,
    // because DTSTART comes after it.
    COMPARE_DT(rule->startDt(), at(berlin(), 2024, 1, 5, 9));
    // Weekly from 5 January, the second and last occurrence of COUNT=2 is 12 January.
    QVERIFY(event->recursAt(at(berlin(), 2024, 1, 12, 9)));
}

void tst_ICalReader::recurrenceId_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QDateTime>("recurrenceId");
    QTest::addColumn<bool>("thisAndFuture");

    const QDateTime tenBerlin = at(berlin(), 2024, 1, 8, 10);
    // The test puts DTSTART on the same day at 12:00, so a reader that mixed up start and
    // recurrence id would not return the 10:00 expected here.
    QTest::newRow("zone only") << QByteArray("RECURRENCE-ID;TZID=Europe/Berlin:20240108T100000\n")
                               << tenBerlin << false;
    QTest::newRow("RANGE parameter")
            << QByteArray("RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20240108T100000\n")
            << tenBerlin << true;
    // The quoted value holds the zone and the range as one text. The part before the semicolon is
    // used as the zone, and the part after it is checked for the range.
    QTest::newRow("range inside a quoted TZID; the zone before the semicolon still counts")
            << QByteArray(
                       "RECURRENCE-ID;TZID=\"Europe/Berlin;RANGE=THISANDFUTURE\":20240108T100000\n")
            << tenBerlin << true;
    QTest::newRow("range inside the TZID in any case") << QByteArray(
            "RECURRENCE-ID;TZID=\"Europe/Berlin;range=ThisAndFuture\":20240108T100000\n")
                                                       << tenBerlin << true;
    // What follows the semicolon is ignored if it is not the range, and the zone in front of it
    // still resolves.
    QTest::newRow("other text after the semicolon is no range")
            << QByteArray("RECURRENCE-ID;TZID=\"Europe/Berlin;X=1\":20240108T100000\n") << tenBerlin
            << false;
    // A DATE gives a floating midnight, without any zone.
    QTest::newRow("DATE") << QByteArray("RECURRENCE-ID;VALUE=DATE:20240108\n")
                          << floating(2024, 1, 8) << false;
}

void tst_ICalReader::recurrenceId()
{
    QFETCH(QByteArray, line);
    QFETCH(QDateTime, recurrenceId);
    QFETCH(bool, thisAndFuture);

    Reader reader;
    const Event::Ptr event =
            reader.event(vevent("DTSTART;TZID=Europe/Berlin:20240108T120000\n" + line));
    QVERIFY(event);
    QVERIFY(event->hasRecurrenceId());
    COMPARE_DT(event->recurrenceId(), recurrenceId);
    QCOMPARE(event->thisAndFuture(), thisAndFuture);
}

// --- Properties -------------------------------------------------------------

void tst_ICalReader::todoProperties_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<TodoCheck>("check");

    // A DATE due makes the whole to-do all-day, even without a start.
    QTest::newRow("DATE due is all-day")
            << QByteArray("DUE;VALUE=DATE:20240610\n") << TodoCheck([](const Todo::Ptr &todo) {
                   QVERIFY(todo->hasDueDate());
                   QVERIFY(todo->allDay());
                   QCOMPARE(todo->dtDue().date(), QDate(2024, 6, 10));
               });
    QTest::newRow("timed due and start")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20240601T090000\n"
                          "DUE;TZID=Europe/Berlin:20240610T170000\n")
            << TodoCheck([](const Todo::Ptr &todo) {
                   QVERIFY(!todo->allDay());
                   COMPARE_DT(todo->dtDue(), at(berlin(), 2024, 6, 10, 17));
                   COMPARE_DT(todo->dtStart(), at(berlin(), 2024, 6, 1, 9));
               });
    // COMPLETED alone is enough for the to-do to count as completed; the text has neither STATUS
    // nor PERCENT-COMPLETE.
    QTest::newRow("COMPLETED is UTC and completes")
            << QByteArray("COMPLETED:20240605T120000Z\n") << TodoCheck([](const Todo::Ptr &todo) {
                   QVERIFY(todo->isCompleted());
                   COMPARE_DT(todo->completed(), utc(2024, 6, 5, 12));
               });
    QTest::newRow("PERCENT-COMPLETE")
            << QByteArray("PERCENT-COMPLETE:40\n")
            << TodoCheck([](const Todo::Ptr &todo) { QCOMPARE(todo->percentComplete(), 40); });
    // The comment works as a marker: DTSTART is in the text, but the to-do ends up without a
    // start. The due date is not affected.
    QTest::newRow("a NoStartDate comment drops the start") << QByteArray(
            "COMMENT:NoStartDate\nDTSTART:20240601T090000Z\n"
            "DUE:20240610T090000Z\n") << TodoCheck([](const Todo::Ptr &todo) {
        QVERIFY(!todo->hasStartDate());
        QVERIFY(todo->hasDueDate());
    });
    QTest::newRow("the NoStartDate marker is case-sensitive")
            << QByteArray("COMMENT:nostartdate\nDTSTART:20240601T090000Z\n")
            << TodoCheck([](const Todo::Ptr &todo) { QVERIFY(todo->hasStartDate()); });
    // The recurrence start is kept beside DTSTART: it is 3 June here while the series begins on 1
    // June.
    QTest::newRow("recurrence start of a recurring to-do")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20240601T090000\n"
                          "DUE;TZID=Europe/Berlin:20240601T100000\n"
                          "RRULE:FREQ=DAILY\n"
                          "X-OSTREL-PELLUN-DTRECURRENCE;TZID=Europe/Berlin:20240603T090000\n")
            << TodoCheck([](const Todo::Ptr &todo) {
                   COMPARE_DT(todo->dtRecurrence(), at(berlin(), 2024, 6, 3, 9));
                   // A field of its own, not a custom property as well.
                   QVERIFY(todo->nonOstrelCustomProperty("X-OSTREL-PELLUN-DTRECURRENCE").isNull());
               });
    // The value cannot be parsed, so dtRecurrence() gives the to-do's start, 1 June, as if the
    // property were not there.
    QTest::newRow("unreadable recurrence start is skipped") << QByteArray(
            "DTSTART;TZID=Europe/Berlin:20240601T090000\n"
            "DUE;TZID=Europe/Berlin:20240601T100000\n"
            "RRULE:FREQ=DAILY\n"
            "X-OSTREL-PELLUN-DTRECURRENCE:tomorrow\n") << TodoCheck([](const Todo::Ptr &todo) {
        COMPARE_DT(todo->dtRecurrence(), at(berlin(), 2024, 6, 1, 9));
    });
    // The minus sign takes the place of a digit, so the text has the right length but no
    // four-digit year. It is turned down instead of giving a date in year -240.
    QTest::newRow("recurrence start with a signed year is skipped")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20240601T090000\n"
                          "DUE;TZID=Europe/Berlin:20240601T100000\n"
                          "RRULE:FREQ=DAILY\n"
                          "X-OSTREL-PELLUN-DTRECURRENCE:-0240301T170000\n")
            << TodoCheck([](const Todo::Ptr &todo) {
                   COMPARE_DT(todo->dtRecurrence(), at(berlin(), 2024, 6, 1, 9));
               });
    // Start and recurrence start are floating, while the due time has a zone. Setting a recurrence
    // start that equals the first occurrence must not carry the floating kind over to the due
    // time, which stays at 17:00 in Berlin.
    QTest::newRow("recurrence start at the first occurrence keeps the due zone")
            << QByteArray("DTSTART:20240601T090000\n"
                          "DUE;TZID=Europe/Berlin:20240601T170000\n"
                          "RRULE:FREQ=DAILY\n"
                          "X-OSTREL-PELLUN-DTRECURRENCE:20240601T090000\n")
            << TodoCheck([](const Todo::Ptr &todo) {
                   COMPARE_DT(todo->dtDue(false), at(berlin(), 2024, 6, 1, 17));
                   COMPARE_DT(todo->dtStart(false), floating(2024, 6, 1, 9));
               });
}

void tst_ICalReader::todoProperties()
{
    QFETCH(QByteArray, lines);
    QFETCH(TodoCheck, check);

    Reader reader;
    // The to-do's start, due and other lines come from the row; the uid is fixed, because no check
    // looks at it.
    const Todo::Ptr todo = reader.todo("BEGIN:VTODO\nUID:t1\n" + lines + "END:VTODO\n");
    QVERIFY(todo);
    // A check that fails returns from the lambda and not from this function, so the line below
    // still runs. QTest records the failure all the same.
    check(todo);
    QVERIFY(todo->dirtyFields().isEmpty());
}

void tst_ICalReader::textProperties_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<EventCheck>("check");

    // The marker's value is compared without regard to case, as HTML and html both count. Text
    // without the marker is plain, and its escaped comma is read as a comma.
    QTest::newRow("summary, location, description with HTML markers") << QByteArray(
            "SUMMARY;X-OSTREL-TEXTFORMAT=HTML:<b>Hi</b>\n"
            "LOCATION;X-OSTREL-TEXTFORMAT=html:<i>Room</i>\n"
            "DESCRIPTION:Plain\\, with comma\n") << EventCheck([](const Event::Ptr &e) {
        QCOMPARE(e->summary(), QStringLiteral("<b>Hi</b>"));
        QVERIFY(e->summaryIsRich());
        QCOMPARE(e->location(), QStringLiteral("<i>Room</i>"));
        QVERIFY(e->locationIsRich());
        QCOMPARE(e->description(), QStringLiteral("Plain, with comma"));
        QVERIFY(!e->descriptionIsRich());
    });
    QTest::newRow("UTF-8 text") << QByteArray("SUMMARY:Caf\xc3\xa9 \xe2\x82\xac\n")
                                << EventCheck([](const Event::Ptr &e) {
                                       QCOMPARE(e->summary(),
                                               QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac"));
                                   });
    // The later property overwrites the earlier one. Journal entries differ and join theirs, see
    // journalEntries().
    QTest::newRow("an event keeps the last of two descriptions") << QByteArray(
            "SUMMARY:S\nDESCRIPTION:one\nDESCRIPTION:two\n") << EventCheck([](const Event::Ptr &e) {
        QCOMPARE(e->description(), QStringLiteral("two"));
    });
    // The two lines contribute Work, Home and then Home, an empty part and work. The second Home
    // and the empty part go, while work stays beside Work because case counts.
    QTest::newRow("categories: split, empty parts dropped, repeats dropped, case kept")
            << QByteArray("CATEGORIES:Work,Home\nCATEGORIES:Home,,work\n")
            << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->categories(),
                           (QStringList {QStringLiteral("Work"), QStringLiteral("Home"),
                                   QStringLiteral("work")}));
               });
    QTest::newRow("status, class, priority, geo, color, url, sequence, transparency") << QByteArray(
            "STATUS:CANCELLED\nCLASS:CONFIDENTIAL\nPRIORITY:3\nGEO:52.5;13.25\n"
            "COLOR:teal\nURL:https://example.org/e1\nSEQUENCE:4\n"
            "TRANSP:TRANSPARENT\n") << EventCheck([](const Event::Ptr &e) {
        QCOMPARE(e->status(), Incidence::StatusCanceled);
        QCOMPARE(e->secrecy(), Incidence::SecrecyConfidential);
        QCOMPARE(e->priority(), 3);
        QVERIFY(e->hasGeo());
        QCOMPARE(e->geoLatitude(), 52.5f);
        QCOMPARE(e->geoLongitude(), 13.25f);
        QCOMPARE(e->color(), QStringLiteral("teal"));
        QCOMPARE(e->url(), QUrl(QStringLiteral("https://example.org/e1")));
        QCOMPARE(e->revision(), 4);
        QCOMPARE(e->transparency(), Event::Transparent);
    });
    // A status outside the standard set is kept as text next to StatusX. A class that is not known
    // falls back to private, so that an entry is not shown more openly than its producer meant, as
    // RFC 5545 asks.
    QTest::newRow("custom status and unknown class") << QByteArray(
            "STATUS:X-POSTPONED\nCLASS:X-SECRET\n") << EventCheck([](const Event::Ptr &e) {
        QCOMPARE(e->status(), Incidence::StatusX);
        QCOMPARE(e->customStatus(), QStringLiteral("X-POSTPONED"));
        QCOMPARE(e->secrecy(), Incidence::SecrecyPrivate);
    });
    QTest::newRow("public class, opaque")
            << QByteArray("CLASS:PUBLIC\nTRANSP:OPAQUE\nSTATUS:TENTATIVE\n")
            << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->secrecy(), Incidence::SecrecyPublic);
                   QCOMPARE(e->transparency(), Event::Opaque);
                   QCOMPARE(e->status(), Incidence::StatusTentative);
               });
    // The contact stands between the two comments, so this also shows that the kinds are collected
    // apart and keep their order.
    QTest::newRow("comments and contacts in order, relation")
            << QByteArray("COMMENT:first\nCONTACT:Jim\nCOMMENT:second\nRELATED-TO:parent-1\n")
            << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->comments(),
                           (QStringList {QStringLiteral("first"), QStringLiteral("second")}));
                   QCOMPARE(e->contacts(), QStringList {QStringLiteral("Jim")});
                   QCOMPARE(e->relatedTo(), QStringLiteral("parent-1"));
               });
    // The first line of the description is not used as a summary, and the escaped line break is
    // read as a real one.
    QTest::newRow("a description without summary stays as written") << QByteArray(
            "DESCRIPTION:Line one\\nLine two\n") << EventCheck([](const Event::Ptr &e) {
        QVERIFY(e->summary().isEmpty());
        QCOMPARE(e->description(), QStringLiteral("Line one\nLine two"));
    });
}

void tst_ICalReader::textProperties()
{
    QFETCH(QByteArray, lines);
    QFETCH(EventCheck, check);

    Reader reader;
    const Event::Ptr event = reader.event(vevent(lines));
    QVERIFY(event);
    check(event);
}

// RFC 5545 §3.6.3: a journal entry may have several descriptions, and a parent.
void tst_ICalReader::journalEntries()
{
    // The first journal has an empty description between two others, the second has two in HTML,
    // and the third has one in HTML and one plain.
    const QByteArray body = "BEGIN:VJOURNAL\nUID:j1\nDTSTART;VALUE=DATE:20240601\nRELATED-TO:p1\n"
                            "DESCRIPTION:Morning notes\nDESCRIPTION:\n"
                            "DESCRIPTION:Evening notes\\nsecond line\nEND:VJOURNAL\n"
                            "BEGIN:VJOURNAL\nUID:j2\n"
                            "DESCRIPTION;X-OSTREL-TEXTFORMAT=HTML:<p>a</p>\n"
                            "DESCRIPTION;X-OSTREL-TEXTFORMAT=HTML:<p>b</p>\nEND:VJOURNAL\n"
                            "BEGIN:VJOURNAL\nUID:j3\n"
                            "DESCRIPTION;X-OSTREL-TEXTFORMAT=HTML:<p>a</p>\n"
                            "DESCRIPTION:plain\nEND:VJOURNAL\n";
    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    QVERIFY(reader.populate(calendar, document(body)));

    const Journal::Ptr j1 = calendar->journal(QStringLiteral("j1"));
    QVERIFY(j1);
    // The parts are joined with a blank line, and the empty one adds nothing: with it there would
    // be four line breaks in a row. The single break before "second line" comes from the text
    // itself.
    QCOMPARE(j1->description(), QStringLiteral("Morning notes\n\nEvening notes\nsecond line"));
    QVERIFY(j1->allDay());
    // RFC 5545 §3.6.3 allows a parent for journal entries too.
    QCOMPARE(j1->relatedTo(), QStringLiteral("p1"));

    const Journal::Ptr j2 = calendar->journal(QStringLiteral("j2"));
    QVERIFY(j2);
    QCOMPARE(j2->description(), QStringLiteral("<p>a</p>\n\n<p>b</p>"));
    QVERIFY(j2->descriptionIsRich());

    const Journal::Ptr j3 = calendar->journal(QStringLiteral("j3"));
    QVERIFY(j3);
    // One plain part is enough to make the joined text plain, since there is one flag for the
    // whole description.
    QVERIFY(!j3->descriptionIsRich());
}

void tst_ICalReader::schedulingIdSwapsBack()
{
    Reader reader;
    // With the X property present, the UID of the text is the scheduling id, and the property's
    // value is the uid of the entry. The two change places when they are read.
    const Event::Ptr event = reader.event(vevent("X-OSTREL-PELLUN-ID:real-uid\n", "scheduling-id"));
    QVERIFY(event);
    QCOMPARE(event->uid(), QStringLiteral("real-uid"));
    QCOMPARE(event->schedulingID(), QStringLiteral("scheduling-id"));

    const Event::Ptr plain = reader.event(vevent(QByteArray(), "only-uid"));
    QCOMPARE(plain->uid(), QStringLiteral("only-uid"));
    // Without the property the scheduling id is the same as the uid, not empty.
    QCOMPARE(plain->schedulingID(), QStringLiteral("only-uid"));
}

void tst_ICalReader::uid_data()
{
    QTest::addColumn<QByteArray>("uid");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("e1") << QStringLiteral("e1");
    QTest::newRow("inner space") << QByteArray("e 1") << QStringLiteral("e 1");
    // libical reads an unknown escape as a space, and drops the blanks at a
    // value's ends when it parses: they would be lost once written.
    QTest::newRow("unknown escape at the start")
            << QByteArray("\\uid3@example.com") << QStringLiteral("id3@example.com");
    // Both escapes become spaces, giving " e1 ", and the blanks at the ends are dropped.
    QTest::newRow("unknown escapes at both ends") << QByteArray("\\ue1\\u") << QStringLiteral("e1");
}

// The uid read is the one its own output reads as.
void tst_ICalReader::uid()
{
    QFETCH(QByteArray, uid);
    QFETCH(QString, expected);

    Reader reader;
    const Event::Ptr event = reader.event(vevent(QByteArray(), uid));
    QVERIFY(event);
    QCOMPARE(event->uid(), expected);
    // Writes the event and reads it back. A uid that changed on this way would make the saved
    // entry a different one from the entry in memory.
    ICalFormat format;
    const Incidence::Ptr back = format.readIncidence(format.toICalString(event).toUtf8());
    QVERIFY(back);
    QCOMPARE(back->uid(), expected);
}

void tst_ICalReader::customProperties_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("parameters");

    QTest::newRow("plain") << QByteArray("X-FOO:bar\n") << QByteArray("X-FOO")
                           << QStringLiteral("bar") << QString();
    // A comma joins the values, so the result cannot be told from a single property with the value
    // "a,b,c".
    QTest::newRow("consecutive repeats join with a comma")
            << QByteArray("X-FOO:a\nX-FOO:b\nX-FOO:c\n") << QByteArray("X-FOO")
            << QStringLiteral("a,b,c") << QString();
    // Joining works for direct neighbours among the X properties. X-BAR comes in between, so the
    // second X-FOO starts afresh and "a" is lost.
    QTest::newRow("a repeat after another X property replaces")
            << QByteArray("X-FOO:a\nX-BAR:x\nX-FOO:b\n") << QByteArray("X-FOO")
            << QStringLiteral("b") << QString();
    // The parameters of the first property are kept as one text with semicolons between them. Its
    // quotes are dropped, because a space needs none.
    QTest::newRow("parameters kept, those of repeats ignored")
            << QByteArray("X-FOO;X-ONE=1;X-TWO=\"a b\":a\nX-FOO;X-THREE=3:b\n")
            << QByteArray("X-FOO") << QStringLiteral("a,b") << QStringLiteral("X-ONE=1;X-TWO=a b");
    // The literals are split after \xbc because the "c" that follows is a hex digit and would be
    // taken into the escape.
    QTest::newRow("parameters are UTF-8") << QByteArray("X-ROOM;X-NAME=K\xc3\xbc"
                                                        "che:Raum 4\n")
                                          << QByteArray("X-ROOM") << QStringLiteral("Raum 4")
                                          << QString::fromUtf8("X-NAME=K\xc3\xbc"
                                                               "che");
    // The carets are not decoded and come back as they were written. The second value keeps its
    // quotes, since the semicolon in it would otherwise look like the start of another parameter.
    QTest::newRow("carets in parameters stay encoded")
            << QByteArray("X-ROOM;X-NAME=a^^^^b;X-PLACE=\"c^^d;e\":Raum 4\n")
            << QByteArray("X-ROOM") << QStringLiteral("Raum 4")
            << QStringLiteral("X-NAME=a^^^^b;X-PLACE=\"c^^d;e\"");
    // VALUE=TEXT makes the value subject to text escapes, so "\," is read as a comma. The type
    // itself is kept as a parameter.
    QTest::newRow("typed TEXT value is unescaped")
            << QByteArray("X-FOO;VALUE=TEXT:a\\, b\n") << QByteArray("X-FOO")
            << QStringLiteral("a, b") << QStringLiteral("VALUE=TEXT");
    QTest::newRow("typed INTEGER value as text")
            << QByteArray("X-FOO;VALUE=INTEGER:42\n") << QByteArray("X-FOO") << QStringLiteral("42")
            << QStringLiteral("VALUE=INTEGER");
    QTest::newRow("the to-do recurrence start is only a custom property of events")
            << QByteArray("X-OSTREL-PELLUN-DTRECURRENCE:20240603T090000\n")
            << QByteArray("X-OSTREL-PELLUN-DTRECURRENCE") << QStringLiteral("20240603T090000")
            << QString();
    QTest::newRow("application property")
            << QByteArray("X-OSTREL-APP-KEY:v\n") << QByteArray("X-OSTREL-APP-KEY")
            << QStringLiteral("v") << QString();
}

void tst_ICalReader::customProperties()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, name);
    QFETCH(QString, value);
    QFETCH(QString, parameters);

    Reader reader;
    const Event::Ptr event = reader.event(vevent(lines));
    QVERIFY(event);
    // In spite of its name the getter returns X-OSTREL properties as well, as two of the rows
    // show.
    QCOMPARE(event->nonOstrelCustomProperty(name), value);
    QCOMPARE(event->nonOstrelCustomPropertyParameters(name), parameters);
}

void tst_ICalReader::derivedUid()
{
    const QByteArray missingUidWarning = "The incidence didn't have any UID! Report a bug to the "
                                         "application that generated this file.";
    // The warning is expected once for each read, and QTest fails the test if it does not come.
    // The Reader is made anew in the call, so equal uids cannot come from something it remembered.
    const auto read = [&](const QByteArray &text) {
        QTest::ignoreMessage(QtWarningMsg, missingUidWarning.constData());
        Reader reader;
        const Event::Ptr event = reader.event(text);
        return event ? event->uid() : QString();
    };
    const QString first = read("BEGIN:VEVENT\nSUMMARY:No uid\nDTSTART:20240601T100000Z\n"
                               "END:VEVENT\n");
    // The derived uid is 32 lower-case hex digits.
    QCOMPARE(first.size(), 32);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch());
    // The uid depends on the content and not on chance: the same text gives the same uid, so
    // reading a file twice does not double its entries. The next line swaps two properties, which
    // makes no difference, and the last one changes the summary, which does.
    QCOMPARE(read("BEGIN:VEVENT\nSUMMARY:No uid\nDTSTART:20240601T100000Z\nEND:VEVENT\n"), first);
    QCOMPARE(read("BEGIN:VEVENT\nDTSTART:20240601T100000Z\nSUMMARY:No uid\nEND:VEVENT\n"), first);
    QVERIFY(read("BEGIN:VEVENT\nSUMMARY:Other\nDTSTART:20240601T100000Z\nEND:VEVENT\n") != first);
}

// --- Values -----------------------------------------------------------------

void tst_ICalReader::attendees_data()
{
    QTest::addColumn<QByteArray>("line");
    // Where this is false the attendee is dropped, and the columns after it just fill up the row.
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("rsvp");
    QTest::addColumn<Attendee::PartStat>("status");
    QTest::addColumn<Attendee::Role>("role");
    QTest::addColumn<Attendee::CuType>("cuType");

    QTest::newRow("every parameter")
            << QByteArray("ATTENDEE;CN=Ann Example;RSVP=TRUE;PARTSTAT=ACCEPTED;ROLE=CHAIR;"
                          "CUTYPE=ROOM:mailto:ann@example.org\n")
            << true << QStringLiteral("ann@example.org") << QStringLiteral("Ann Example") << true
            << Attendee::Accepted << Attendee::Chair << Attendee::Room;
    // An attendee with nothing but an address has not answered, is a required participant and an
    // individual, and is not asked for a reply.
    QTest::newRow("defaults") << QByteArray("ATTENDEE:mailto:bob@example.org\n") << true
                              << QStringLiteral("bob@example.org") << QString() << false
                              << Attendee::NeedsAction << Attendee::ReqParticipant
                              << Attendee::Individual;
    QTest::newRow("MAILTO in capitals, no address scheme at all")
            << QByteArray("ATTENDEE;PARTSTAT=DECLINED;ROLE=OPT-PARTICIPANT;CUTYPE=GROUP:"
                          "MAILTO:team@example.org\n")
            << true << QStringLiteral("team@example.org") << QString() << false
            << Attendee::Declined << Attendee::OptParticipant << Attendee::Group;
    QTest::newRow("tentative, non-participant, resource")
            << QByteArray("ATTENDEE;PARTSTAT=TENTATIVE;ROLE=NON-PARTICIPANT;CUTYPE=RESOURCE;"
                          "RSVP=FALSE:mailto:beamer@example.org\n")
            << true << QStringLiteral("beamer@example.org") << QString() << false
            << Attendee::Tentative << Attendee::NonParticipant << Attendee::Resource;
    // A CUTYPE that is an extension is read as Unknown, the same as the literal UNKNOWN in the
    // next row. Having no CUTYPE is different and means Individual.
    QTest::newRow("in process, extension type is unknown")
            << QByteArray("ATTENDEE;PARTSTAT=IN-PROCESS;CUTYPE=X-ROBOT:mailto:r2@example.org\n")
            << true << QStringLiteral("r2@example.org") << QString() << false << Attendee::InProcess
            << Attendee::ReqParticipant << Attendee::Unknown;
    QTest::newRow("delegated, completed and UNKNOWN type")
            << QByteArray("ATTENDEE;PARTSTAT=DELEGATED;CUTYPE=UNKNOWN:mailto:d@example.org\n")
            << true << QStringLiteral("d@example.org") << QString() << false << Attendee::Delegated
            << Attendee::ReqParticipant << Attendee::Unknown;
    // The address is checked before the attendee is taken, and a host without a dot does not pass.
    // Organizers are not held to this, see organizer().
    QTest::newRow("address without dot is dropped")
            << QByteArray("ATTENDEE;CN=Nobody:mailto:nobody@localhost\n") << false << QString()
            << QString() << false << Attendee::NeedsAction << Attendee::ReqParticipant
            << Attendee::Individual;
    QTest::newRow("empty address is dropped")
            << QByteArray("ATTENDEE;CN=Nobody:mailto:\n") << false << QString() << QString()
            << false << Attendee::NeedsAction << Attendee::ReqParticipant << Attendee::Individual;
    QTest::newRow("a name instead of an address is dropped")
            << QByteArray("ATTENDEE:John Smith\n") << false << QString() << QString() << false
            << Attendee::NeedsAction << Attendee::ReqParticipant << Attendee::Individual;
}

void tst_ICalReader::attendees()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, kept);
    QFETCH(QString, email);
    QFETCH(QString, name);
    QFETCH(bool, rsvp);
    QFETCH(Attendee::PartStat, status);
    QFETCH(Attendee::Role, role);
    QFETCH(Attendee::CuType, cuType);

    Reader reader;
    const Event::Ptr event = reader.event(vevent(line));
    QVERIFY(event);
    QCOMPARE(event->attendeeCount(), kept ? 1 : 0);
    // Has to come before constFirst(), which must not be called on an empty list.
    if (!kept)
        return;
    const Attendee a = event->attendees().constFirst();
    QCOMPARE(a.email(), email);
    QCOMPARE(a.name(), name);
    QCOMPARE(a.RSVP(), rsvp);
    QCOMPARE(a.status(), status);
    QCOMPARE(a.role(), role);
    QCOMPARE(a.cuType(), cuType);
}

void tst_ICalReader::organizer()
{
    Reader reader;
    // The prefix of the organizer's address is taken off in capitals too.
    const Event::Ptr event = reader.event(
            vevent("ORGANIZER;CN=Olga:MAILTO:olga@example.org\n"
                   "ATTENDEE;X-UID=42;X-Seat=7;DELEGATED-TO=\"mailto:x@example.org\";"
                   "DELEGATED-FROM=\"mailto:y@example.org\":mailto:ann@example.org\n"));
    QVERIFY(event);
    QCOMPARE(
            event->organizer(), Person(QStringLiteral("Olga"), QStringLiteral("olga@example.org")));

    // value(0) gives a default attendee if there is none, so a dropped attendee shows as a failed
    // comparison and not as a crash.
    const Attendee a = event->attendees().value(0);
    QCOMPARE(a.uid(), QStringLiteral("42"));
    // The parameter is written X-Seat and found as X-SEAT, so its name is stored in capitals.
    // X-UID, in contrast, becomes the uid of the attendee.
    QCOMPARE(a.customProperties().nonOstrelCustomProperty("X-SEAT"), QStringLiteral("7"));
    // The delegation values keep their "mailto:", while the prefix is taken off the attendee's and
    // the organizer's own address.
    QCOMPARE(a.delegate(), QStringLiteral("mailto:x@example.org"));
    QCOMPARE(a.delegator(), QStringLiteral("mailto:y@example.org"));

    // Parameter values are UTF-8, like the rest of the text.
    const Event::Ptr delegated = reader.event(vevent(
            "ATTENDEE;DELEGATED-TO=\"mailto:j\xc3\xb6rg@example.org\":mailto:ann@example.org\n"));
    QVERIFY(delegated);
    QCOMPARE(delegated->attendees().value(0).delegate(),
            QString::fromUtf8("mailto:j\xc3\xb6rg@example.org"));

    // Organizers are not validated.
    const Event::Ptr local = reader.event(vevent("ORGANIZER:mailto:root@localhost\n"));
    QCOMPARE(local->organizer().email(), QStringLiteral("root@localhost"));
}

void tst_ICalReader::attachments_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isUri");
    QTest::addColumn<QString>("uri");
    // Compared for binary attachments only; rows with a URI leave it empty.
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("showInline");
    QTest::addColumn<bool>("local");

    QTest::newRow("URI with type and file name")
            << QByteArray(
                       "ATTACH;FMTTYPE=application/pdf;FILENAME=a.pdf:https://example.org/a.pdf\n")
            << true << QStringLiteral("https://example.org/a.pdf") << QByteArray()
            << QStringLiteral("application/pdf") << QStringLiteral("a.pdf") << false << false;
    // X-LABEL comes first here, so a reader in which the last parameter wins would give "a.pdf".
    QTest::newRow("X-LABEL wins over FILENAME, in either order")
            << QByteArray("ATTACH;X-LABEL=Report;FILENAME=a.pdf:https://example.org/a.pdf\n")
            << true << QStringLiteral("https://example.org/a.pdf") << QByteArray() << QString()
            << QStringLiteral("Report") << false << false;
    // The disposition "inline" sets showInline, while "attachment" in the next row leaves it off.
    // The data is compared after decoding, and the uri of such an attachment is empty.
    QTest::newRow("inline binary")
            << QByteArray("ATTACH;VALUE=BINARY;ENCODING=BASE64;FMTTYPE=text/plain;"
                          "X-CONTENT-DISPOSITION=inline:aGVsbG8=\n")
            << false << QString() << QByteArray("hello") << QStringLiteral("text/plain")
            << QString() << true << false;
    QTest::newRow("local file") << QByteArray(
            "ATTACH;X-HARBEL-TYPE=LOCAL;X-CONTENT-DISPOSITION=attachment:"
            "file:///tmp/a.txt\n")
                                << true << QStringLiteral("file:///tmp/a.txt") << QByteArray()
                                << QString() << QString() << false << true;
}

void tst_ICalReader::attachments()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, isUri);
    QFETCH(QString, uri);
    QFETCH(QByteArray, decoded);
    QFETCH(QString, mimeType);
    QFETCH(QString, label);
    QFETCH(bool, showInline);
    QFETCH(bool, local);

    Reader reader;
    const Event::Ptr event = reader.event(vevent(line));
    QVERIFY(event);
    QCOMPARE(event->attachments().count(), 1);
    const Attachment a = event->attachments().constFirst();
    QCOMPARE(a.isUri(), isUri);
    QCOMPARE(a.uri(), uri);
    // The decoded data is looked at just for attachments that carry their own content.
    if (!isUri)
        QCOMPARE(a.decodedData(), decoded);
    QCOMPARE(a.mimeType(), mimeType);
    QCOMPARE(a.label(), label);
    QCOMPARE(a.showInline(), showInline);
    QCOMPARE(a.isLocal(), local);
}

void tst_ICalReader::conferences()
{
    Reader reader;
    // The first conference has the parameters filled in; the second has them present but empty,
    // and a tel: address shows that the uri need not be a web address.
    const Event::Ptr event =
            reader.event(vevent("CONFERENCE;VALUE=URI;FEATURE=AUDIO,VIDEO;LABEL=Room 1;LANGUAGE=de:"
                                "https://meet.example.org/1\n"
                                "CONFERENCE;VALUE=URI;FEATURE=\"\";LABEL=\"\":tel:+49-30-1234\n"));
    QVERIFY(event);
    const Conference::List conferences = event->conferences();
    QCOMPARE(conferences.count(), 2);
    QCOMPARE(conferences.at(0).uri(), QUrl(QStringLiteral("https://meet.example.org/1")));
    QCOMPARE(conferences.at(0).label(), QStringLiteral("Room 1"));
    // The features are split at the comma into a list.
    QCOMPARE(conferences.at(0).features(),
            (QStringList {QStringLiteral("AUDIO"), QStringLiteral("VIDEO")}));
    QCOMPARE(conferences.at(0).language(), QStringLiteral("de"));
    // What the writer puts down for a conference without features or label.
    QCOMPARE(conferences.at(1).uri(), QUrl(QStringLiteral("tel:+49-30-1234")));
    // An empty FEATURE gives an empty list, not a list with one empty text in it.
    QCOMPARE(conferences.at(1).features(), QStringList());
    QCOMPARE(conferences.at(1).label(), QString());
}

void tst_ICalReader::alarmContent()
{
    Reader reader;
    // Five alarms, one for each action and a last one without any. The checks go by index, so the
    // alarms have to come out in the order of the text.
    const Event::Ptr event = reader.event(
            vevent("DTSTART:20240601T100000Z\n"
                   "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Wake up\nTRIGGER:-PT15M\n"
                   "REPEAT:2\nDURATION:PT5M\nEND:VALARM\n"
                   "BEGIN:VALARM\nACTION:AUDIO\nATTACH:file:///sounds/bell.ogg\nTRIGGER:-PT1M\n"
                   "END:VALARM\n"
                   "BEGIN:VALARM\nACTION:EMAIL\nSUMMARY:Subject\nDESCRIPTION:Body\n"
                   "ATTENDEE;CN=Ann:mailto:ann@example.org\nATTENDEE:MAILTO:bob@example.org\n"
                   "ATTACH:file:///tmp/agenda.pdf\n"
                   "ATTACH;VALUE=BINARY;ENCODING=BASE64:aGVsbG8=\nTRIGGER:-PT1H\nEND:VALARM\n"
                   "BEGIN:VALARM\nACTION:PROCEDURE\nATTACH:file:///bin/notify\nDESCRIPTION:--loud\n"
                   "TRIGGER:PT0S\nX-OSTREL-CORVEX-ENABLED:FALSE\nEND:VALARM\n"
                   "BEGIN:VALARM\nDESCRIPTION:No action\nTRIGGER:-PT2M\nX-LOCATION-RADIUS:250\n"
                   "X-OTHER:kept\nEND:VALARM\n"));
    QVERIFY(event);
    const Alarm::List alarms = event->alarms();
    QCOMPARE(alarms.count(), 5);

    const Alarm::Ptr display = alarms.at(0);
    QCOMPARE(display->type(), Alarm::Display);
    QCOMPARE(display->text(), QStringLiteral("Wake up"));
    QCOMPARE(display->repeatCount(), 2);
    // PT5M is 300 seconds. DURATION inside an alarm is the time between its repetitions.
    QCOMPARE(display->snoozeTime(), Duration(300));
    // An alarm without the enabled property is on; the procedure alarm below switches itself off
    // with FALSE.
    QVERIFY(display->enabled());
    // The alarm refers back to its event by a plain pointer, so it must be the event that was
    // returned and not an intermediate copy.
    QCOMPARE(display->parentIncidence(), event.data());

    const Alarm::Ptr audio = alarms.at(1);
    QCOMPARE(audio->type(), Alarm::Audio);
    QCOMPARE(audio->audioFile(), QStringLiteral("file:///sounds/bell.ogg"));

    const Alarm::Ptr email = alarms.at(2);
    QCOMPARE(email->type(), Alarm::Email);
    QCOMPARE(email->mailSubject(), QStringLiteral("Subject"));
    QCOMPARE(email->mailText(), QStringLiteral("Body"));
    QCOMPARE(email->mailAddresses(),
            (QVector<Person> {Person(QStringLiteral("Ann"), QStringLiteral("ann@example.org")),
                    Person(QString(), QStringLiteral("bob@example.org"))}));
    // Binary data cannot be a mail attachment.
    QCOMPARE(email->mailAttachments(), QStringList {QStringLiteral("file:///tmp/agenda.pdf")});

    const Alarm::Ptr procedure = alarms.at(3);
    QCOMPARE(procedure->type(), Alarm::Procedure);
    QCOMPARE(procedure->programFile(), QStringLiteral("file:///bin/notify"));
    // A procedure alarm has no property for arguments, so they are taken from DESCRIPTION.
    QCOMPARE(procedure->programArguments(), QStringLiteral("--loud"));
    QVERIFY(!procedure->enabled());

    const Alarm::Ptr noAction = alarms.at(4);
    // A missing ACTION is read as a display alarm, and DESCRIPTION then becomes its text.
    QCOMPARE(noAction->type(), Alarm::Display);
    QCOMPARE(noAction->text(), QStringLiteral("No action"));
    // X-LOCATION-RADIUS has a field of its own, while an X property without a meaning to the
    // reader is kept as a custom property.
    QVERIFY(noAction->hasLocationRadius());
    QCOMPARE(noAction->locationRadius(), 250);
    QCOMPARE(noAction->nonOstrelCustomProperty("X-OTHER"), QStringLiteral("kept"));
}

void tst_ICalReader::alarmTriggers_data()
{
    QTest::addColumn<QByteArray>("trigger");
    QTest::addColumn<bool>("hasStartOffset");
    QTest::addColumn<bool>("hasEndOffset");
    QTest::addColumn<int>("offsetSeconds");
    // An invalid value here means that the trigger is an offset. With an absolute trigger both
    // offset flags are false and the seconds are not looked at.
    QTest::addColumn<QDateTime>("time");

    // 15 minutes before the start are -900 seconds. Without RELATED the offset counts from the
    // start, as it does with RELATED=START in the next row.
    QTest::newRow("before the start")
            << QByteArray("TRIGGER:-PT15M\n") << true << false << -900 << QDateTime();
    QTest::newRow("related to the start explicitly")
            << QByteArray("TRIGGER;RELATED=START:PT10M\n") << true << false << 600 << QDateTime();
    QTest::newRow("related to the end")
            << QByteArray("TRIGGER;RELATED=END:-PT5M\n") << false << true << -300 << QDateTime();
    QTest::newRow("absolute, in UTC") << QByteArray("TRIGGER;VALUE=DATE-TIME:20240601T080000Z\n")
                                      << false << false << 0 << utc(2024, 6, 1, 8);
}

void tst_ICalReader::alarmTriggers()
{
    QFETCH(QByteArray, trigger);
    QFETCH(bool, hasStartOffset);
    QFETCH(bool, hasEndOffset);
    QFETCH(int, offsetSeconds);
    QFETCH(QDateTime, time);

    Reader reader;
    // The event has both a start and an end, so that an offset to either of them has something to
    // refer to.
    const Event::Ptr event =
            reader.event(vevent("DTSTART:20240601T100000Z\nDTEND:20240601T110000Z\n"
                                "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\n"
                    + trigger + "END:VALARM\n"));
    QVERIFY(event);
    const Alarm::Ptr alarm = event->alarms().value(0);
    QVERIFY(alarm);
    QCOMPARE(alarm->hasStartOffset(), hasStartOffset);
    QCOMPARE(alarm->hasEndOffset(), hasEndOffset);
    // Only the offset that the row announces is compared, because offsetSeconds holds for one of
    // the two.
    if (hasStartOffset)
        QCOMPARE(alarm->startOffset().asSeconds(), offsetSeconds);
    if (hasEndOffset)
        QCOMPARE(alarm->endOffset().asSeconds(), offsetSeconds);
    if (time.isValid()) {
        QVERIFY(alarm->hasTime());
        COMPARE_DT(alarm->time(), time);
    }
}

void tst_ICalReader::freeBusy_data()
{
    QTest::addColumn<QByteArray>("line");
    // An invalid start means that the period must be left out altogether; the rest of the row is
    // then not used.
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<FreeBusyPeriod::FreeBusyType>("type");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("location");

    const QDateTime nine = utc(2024, 6, 3, 9);
    const QDateTime ten = utc(2024, 6, 3, 10);
    // Asks the model for its default, so the rows without FBTYPE do not have to fix one
    // themselves.
    const FreeBusyPeriod::FreeBusyType defaultType = FreeBusyPeriod().type();
    QTest::newRow("no FBTYPE keeps the default")
            << QByteArray("FREEBUSY:20240603T090000Z/20240603T100000Z\n") << nine << ten
            << defaultType << QString() << QString();
    // The period is written with a duration and still has an end: 09:00 and one hour give 10:00.
    QTest::newRow("FREE with a duration")
            << QByteArray("FREEBUSY;FBTYPE=FREE:20240603T090000Z/PT1H\n") << nine << ten
            << FreeBusyPeriod::Free << QString() << QString();
    QTest::newRow("BUSY") << QByteArray("FREEBUSY;FBTYPE=BUSY:20240603T090000Z/PT1H\n") << nine
                          << ten << FreeBusyPeriod::Busy << QString() << QString();
    QTest::newRow("BUSY-UNAVAILABLE")
            << QByteArray("FREEBUSY;FBTYPE=BUSY-UNAVAILABLE:20240603T090000Z/PT1H\n") << nine << ten
            << FreeBusyPeriod::BusyUnavailable << QString() << QString();
    QTest::newRow("BUSY-TENTATIVE")
            << QByteArray("FREEBUSY;FBTYPE=BUSY-TENTATIVE:20240603T090000Z/PT1H\n") << nine << ten
            << FreeBusyPeriod::BusyTentative << QString() << QString();
    // An extension type is not taken for busy but read as Unknown.
    QTest::newRow("extension type")
            << QByteArray("FREEBUSY;FBTYPE=X-OUT-OF-OFFICE:20240603T090000Z/PT1H\n") << nine << ten
            << FreeBusyPeriod::Unknown << QString() << QString();
    // "Caf\xc3\xa9" and "Raum 1" base64-encoded.
    QTest::newRow("base64 summary and location")
            << QByteArray("FREEBUSY;FBTYPE=BUSY;X-SUMMARY=Q2Fmw6k=;X-LOCATION=UmF1bSAx:"
                          "20240603T090000Z/20240603T100000Z\n")
            << nine << ten << FreeBusyPeriod::Busy << QString::fromUtf8("Caf\xc3\xa9")
            << QStringLiteral("Raum 1");
    // The times have no Z and no zone, so they are local, and the expected UTC values depend on
    // the system's zone. That is why they are computed here and not written out.
    QTest::newRow("zoned period converts to UTC")
            << QByteArray("FREEBUSY:20240603T090000/20240603T100000\n")
            << floating(2024, 6, 3, 9).toUTC() << floating(2024, 6, 3, 10).toUTC() << defaultType
            << QString() << QString();
    // A period without a readable start or end is left out. libical takes a
    // signed year inside a period, which cannot be written.
    QTest::newRow("start before year one")
            << QByteArray("FREEBUSY;FBTYPE=BUSY:-0240603T090000Z/PT1H\n") << QDateTime()
            << QDateTime() << FreeBusyPeriod::Busy << QString() << QString();
    // The start is fine by itself, but a period with an unreadable end is dropped as a whole.
    QTest::newRow("end in month 81")
            << QByteArray("FREEBUSY;FBTYPE=BUSY:30240103T090000Z/20248103T100000Z\n")
            << QDateTime() << QDateTime() << FreeBusyPeriod::Busy << QString() << QString();
}

void tst_ICalReader::freeBusy()
{
    QFETCH(QByteArray, line);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(FreeBusyPeriod::FreeBusyType, type);
    QFETCH(QString, summary);
    QFETCH(QString, location);

    const ICalComponentPtr c = parse("BEGIN:VFREEBUSY\nUID:fb1\n"
                                     "ORGANIZER:mailto:olga@example.org\n"
                                     "DTSTART:20240603T000000Z\nDTEND:20240604T000000Z\n"
            + line + "END:VFREEBUSY\n");
    QVERIFY(c);
    Reader reader;
    // Reads the component directly and without a zone cache, unlike events and to-dos.
    const FreeBusy::Ptr freeBusy = reader.impl.readFreeBusy(c.get());
    QVERIFY(freeBusy);
    QCOMPARE(freeBusy->uid(), QStringLiteral("fb1"));
    QCOMPARE(freeBusy->organizer().email(), QStringLiteral("olga@example.org"));
    // The object has its own range, the whole of 3 June, apart from that of the busy period inside
    // it.
    COMPARE_DT(freeBusy->dtStart(), utc(2024, 6, 3));
    COMPARE_DT(freeBusy->dtEnd(), utc(2024, 6, 4));

    const FreeBusyPeriod::List periods = freeBusy->fullBusyPeriods();
    // The row expects no period, so there is nothing further to compare. The checks above have
    // shown that the rest of the object was still read.
    if (!start.isValid()) {
        QVERIFY(periods.isEmpty());
        return;
    }
    QCOMPARE(periods.count(), 1);
    const FreeBusyPeriod period = periods.constFirst();
    COMPARE_DT(period.start(), start);
    COMPARE_DT(period.end(), end);
    QCOMPARE(period.type(), type);
    QCOMPARE(period.summary(), summary);
    QCOMPARE(period.location(), location);
    QVERIFY(freeBusy->dirtyFields().isEmpty());
}

// --- Documents --------------------------------------------------------------

void tst_ICalReader::header_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("emptyVersion");
    QTest::addColumn<bool>("result");
    // -1 stands for no exception; other values are codes of Exception.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("productId");

    QTest::newRow("iCalendar 2.0") << QByteArray("PRODID:-//Acme//Cal 1.0//EN\nVERSION:2.0\n")
                                   << false << true << -1 << QStringLiteral("-//Acme//Cal 1.0//EN");
    // PRODID is required by the standard, but its absence is no reason to refuse the document.
    QTest::newRow("no PRODID is accepted")
            << QByteArray("VERSION:2.0\n") << false << true << -1 << QString();
    QTest::newRow("no VERSION reads as iCalendar")
            << QByteArray("PRODID:-//Acme//Cal 1.0//EN\n") << false << true << -1
            << QStringLiteral("-//Acme//Cal 1.0//EN");
    // TZ as a calendar property belongs to vCalendar. With no VERSION to go by, it is what tells
    // this document from the one in the row above.
    QTest::newRow("no VERSION, vCalendar's TZ")
            << QByteArray("PRODID:-//Acme//Cal 1.0//EN\nTZ:-05:00\n") << false << false
            << int(Exception::UnrecognizedFormat) << QStringLiteral("-//Acme//Cal 1.0//EN");
    QTest::newRow("VERSION without value")
            << QByteArray("PRODID:p\n") << true << false << int(Exception::EmptyVersionValue)
            << QStringLiteral("p");
    QTest::newRow("vCalendar 1.0") << QByteArray("PRODID:p\nVERSION:1.0\n") << false << false
                                   << int(Exception::GotVCalendar1) << QStringLiteral("p");
    QTest::newRow("unknown version") << QByteArray("PRODID:p\nVERSION:3.0\n") << false << false
                                     << int(Exception::UnrecognizedFormat) << QStringLiteral("p");
}

void tst_ICalReader::header()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, emptyVersion);
    QFETCH(bool, result);
    QFETCH(int, code);
    QFETCH(QString, productId);

    const ICalComponentPtr c = parse(document(vevent("SUMMARY:x\n"), header));
    QVERIFY(c);
    // Adds a VERSION without any value to the parsed component. libical takes over the property
    // with this call, so it is not freed here.
    if (emptyVersion)
        icalcomponent_add_property(c.get(), icalproperty_new(ICAL_VERSION_PROPERTY));

    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    // Goes to impl directly and not through Reader::populate(), because the component was changed
    // after parsing.
    QCOMPARE(reader.impl.populate(calendar, c.get()), result);
    // The product id is available even when the document is refused, since the rows with an error
    // expect it too.
    QCOMPARE(reader.impl.loadedProductId(), productId);
    // A refused document must leave the calendar empty, so the header has to be judged before any
    // entry is added.
    QCOMPARE(calendar->events().count(), result ? 1 : 0);
    if (code < 0) {
        QVERIFY(!reader.format.exception());
    } else {
        QVERIFY(reader.format.exception());
        QCOMPARE(int(reader.format.exception()->code()), code);
    }
}

void tst_ICalReader::calendarProperties()
{
    const ICalComponentPtr c = parse(document(QByteArray(),
            "VERSION:2.0\nPRODID:p\nX-WR-CALNAME:Team\n"
            "X-OSTREL-ICAL-IMPLEMENTATION-VERSION:1.0\n"));
    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    // populate() changes the component it is given, which the loop below relies on; c therefore
    // stays in the test and is looked at again.
    QVERIFY(reader.impl.populate(calendar, c.get()));
    QCOMPARE(calendar->nonOstrelCustomProperty("X-WR-CALNAME"), QStringLiteral("Team"));
    // The implementation version is meant for the reader, not for the user of the calendar, so it
    // does not turn up as a custom property.
    QVERIFY(calendar->nonOstrelCustomProperty("X-OSTREL-ICAL-IMPLEMENTATION-VERSION").isNull());
    // It was taken out of the document, too.
    QStringList left;
    for (icalproperty *p = icalcomponent_get_first_property(c.get(), ICAL_X_PROPERTY); p;
            p = icalcomponent_get_next_property(c.get(), ICAL_X_PROPERTY))
        left << QString::fromLatin1(icalproperty_get_x_name(p));
    QCOMPARE(left, QStringList {QStringLiteral("X-WR-CALNAME")});
}

void tst_ICalReader::compatFromProductId()
{
    const QByteArray body = vevent("PRIORITY:2\nDTSTAMP:20240101T120000Z\n"
                                   "DTSTART:20240601T100000Z\n");
    // The product name and version choose the adjustments. There is no implementation version in
    // this header; the second read adds one.
    const QByteArray oldProducer = "VERSION:2.0\nPRODID:-//Test//NONSGML Quillet 3.3.1//EN\n";

    // An old producer without implementation version: its priorities had
    // the scale 1 to 5, and it kept creation dates in DTSTAMP.
    Reader reader;
    // One Reader serves the whole test, because it remembers the adjustments from one document to
    // the next. The calendar is renewed in between, or the event already in it would be kept and
    // the new values never seen.
    Calendar::Ptr calendar = newCalendar();
    QVERIFY(reader.populate(calendar, document(body, oldProducer)));
    Event::Ptr event = calendar->event(QStringLiteral("e1"));
    QVERIFY(event);
    // Priority 2 on the scale of 1 to 5 corresponds to 3 on the present one.
    QCOMPARE(event->priority(), 3);
    // The text has no CREATED, so the DTSTAMP of this producer is taken as the creation date.
    COMPARE_DT(event->created(), utc(2024, 1, 1, 12));

    // With an implementation version only the version-based choice is left.
    calendar = newCalendar();
    QVERIFY(reader.populate(
            calendar, document(body, oldProducer + "X-OSTREL-ICAL-IMPLEMENTATION-VERSION:1.0\n")));
    event = calendar->event(QStringLiteral("e1"));
    // The priority is still converted, but DTSTAMP is no longer used as the creation date.
    QCOMPARE(event->priority(), 3);
    QVERIFY(!identical(event->created(), utc(2024, 1, 1, 12)));

    // The next document's producer replaces the adjustments.
    calendar = newCalendar();
    // The default header names another producer, so priority 2 is left as it is.
    QVERIFY(reader.populate(calendar, document(body)));
    QCOMPARE(calendar->event(QStringLiteral("e1"))->priority(), 2);

    // A document without PRODID keeps the last adjustments.
    QVERIFY(reader.populate(calendar, document(body, oldProducer)));
    calendar = newCalendar();
    QVERIFY(reader.populate(calendar, document(body, "VERSION:2.0\n")));
    QCOMPARE(calendar->event(QStringLiteral("e1"))->priority(), 3);
}

void tst_ICalReader::merge_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("incoming");
    QTest::addColumn<bool>("deleted");
    // Both lists are given in alphabetical order, because the test sorts what it finds.
    QTest::addColumn<QStringList>("summaries");
    QTest::addColumn<QStringList>("deletedSummaries");

    const auto todo = [](const QByteArray &lines) -> QByteArray {
        return "BEGIN:VTODO\nUID:t1\n" + lines + "END:VTODO\n";
    };
    const QByteArray rid = "RECURRENCE-ID:20240108T100000Z\n";
    QTest::newRow("new to-do is added")
            << QByteArray() << todo("SUMMARY:new\n") << false << strings({"new"}) << QStringList();
    // The replaced to-do is not gone: it moves to the deleted ones, which is why "old" is expected
    // there.
    QTest::newRow("higher SEQUENCE replaces")
            << todo("SEQUENCE:1\nSUMMARY:old\n") << todo("SEQUENCE:2\nSUMMARY:new\n") << false
            << strings({"new"}) << strings({"old"});
    // A newer copy needs a higher SEQUENCE. With an equal one the incoming to-do is dropped, so
    // reading the same file again changes nothing.
    QTest::newRow("equal SEQUENCE keeps the old")
            << todo("SEQUENCE:2\nSUMMARY:old\n") << todo("SEQUENCE:2\nSUMMARY:new\n") << false
            << strings({"old"}) << QStringList();
    QTest::newRow("lower SEQUENCE keeps the old")
            << todo("SEQUENCE:3\nSUMMARY:old\n") << todo("SEQUENCE:2\nSUMMARY:new\n") << false
            << strings({"old"}) << QStringList();
    // The uid and the recurrence id together identify a to-do. With another recurrence id the
    // SEQUENCE of 3 does not count against the incoming one, and both stay.
    QTest::newRow("another recurrence id is another to-do")
            << todo("SEQUENCE:3\nSUMMARY:old\n") << todo(rid + "SUMMARY:new\n") << false
            << strings({"new", "old"}) << QStringList();
    QTest::newRow("deleted: unknown one is recorded as deleted")
            << QByteArray() << todo("SUMMARY:new\n") << true << QStringList() << strings({"new"});
    // What ends up among the deleted is the to-do from the calendar, not the incoming copy, so the
    // summary is "old".
    QTest::newRow("deleted: known one is deleted, whatever its SEQUENCE")
            << todo("SEQUENCE:5\nSUMMARY:old\n") << todo("SEQUENCE:1\nSUMMARY:new\n") << true
            << QStringList() << strings({"old"});
    // The word DELETE after the text is a mark for the test and not iCalendar: merge() cuts it off
    // and reads the to-do as deleted.
    QTest::newRow("deleted: one already deleted stays as it was")
            << todo("SUMMARY:old\n") + QByteArray("DELETE") << todo("SUMMARY:new\n") << true
            << QStringList() << strings({"old"});
}

void tst_ICalReader::merge()
{
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, incoming);
    QFETCH(bool, deleted);
    QFETCH(QStringList, summaries);
    QFETCH(QStringList, deletedSummaries);

    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    if (!existing.isEmpty()) {
        const bool deleteFirst = existing.endsWith("DELETE");
        // Cuts off the six letters of the mark, so that the text ends with END:VTODO again.
        if (deleteFirst)
            existing.chop(6);
        // With the flag set, a to-do the calendar does not know is put straight among the deleted
        // ones, as the row for an unknown one checks.
        QVERIFY(reader.populate(calendar, document(existing), deleteFirst));
    }
    QVERIFY(reader.populate(calendar, document(incoming), deleted));

    QStringList actual;
    for (const Todo::Ptr &todo : calendar->rawTodos())
        actual << todo->summary();
    // The order in which the calendar lists its entries is not part of the test.
    actual.sort();
    QCOMPARE(actual, summaries);
    QStringList actualDeleted;
    for (const Todo::Ptr &todo : calendar->deletedTodos())
        actualDeleted << todo->summary();
    actualDeleted.sort();
    QCOMPARE(actualDeleted, deletedSummaries);
}

void tst_ICalReader::mergeEventsAndJournals()
{
    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    // The uids are the same in the three documents, "e1" and "j1", so the later ones meet the
    // entries of the first.
    QVERIFY(reader.populate(calendar,
            document(vevent("SEQUENCE:1\nSUMMARY:event old\n")
                    + "BEGIN:VJOURNAL\nUID:j1\nSEQUENCE:1\nSUMMARY:journal old\nEND:VJOURNAL\n")));
    QVERIFY(reader.populate(calendar,
            document(vevent("SEQUENCE:2\nSUMMARY:event new\n")
                    + "BEGIN:VJOURNAL\nUID:j1\nSEQUENCE:2\nSUMMARY:journal new\nEND:VJOURNAL\n")));
    // One entry, not two: the higher SEQUENCE has replaced the old one instead of adding to it.
    QCOMPARE(calendar->rawEvents().count(), 1);
    QCOMPARE(calendar->event(QStringLiteral("e1"))->summary(), QStringLiteral("event new"));
    QCOMPARE(calendar->rawJournals().count(), 1);
    QCOMPARE(calendar->journal(QStringLiteral("j1"))->summary(), QStringLiteral("journal new"));

    // The incoming entries have no SEQUENCE, which is lower than the 2 in the calendar. Deleting
    // does not look at it.
    QVERIFY(reader.populate(calendar,
            document(vevent("SUMMARY:x\n") + "BEGIN:VJOURNAL\nUID:j1\nSUMMARY:x\nEND:VJOURNAL\n"),
            true));
    QVERIFY(calendar->rawEvents().isEmpty());
    QVERIFY(calendar->rawJournals().isEmpty());
    QVERIFY(calendar->deletedEvent(QStringLiteral("e1")));
    QVERIFY(calendar->deletedJournal(QStringLiteral("j1")));
}

// A to-do with an empty UID cannot be told from others; a second one is not
// merged into the first.
void tst_ICalReader::skipsEmptyUid()
{
    // Builds the to-do by hand, so that it has a UID property with an empty value. That is a
    // different case from no UID at all, for which derivedUid() shows that an event gets one made
    // up.
    const auto emptyUidTodo = [](const char *summary) {
        ICalComponentPtr c = parse(document(QByteArray()));
        icalcomponent *vtodo = icalcomponent_new(ICAL_VTODO_COMPONENT);
        icalcomponent_add_property(vtodo, icalproperty_new_uid(""));
        icalcomponent_add_property(vtodo, icalproperty_new_summary(summary));
        icalcomponent_add_property(vtodo, icalproperty_new_sequence(1));
        // The document takes over the to-do, which in turn owns its properties, so freeing the
        // document frees everything.
        icalcomponent_add_component(c.get(), vtodo);
        return c;
    };
    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    ICalComponentPtr first = emptyUidTodo("first");
    QVERIFY(reader.impl.populate(calendar, first.get()));
    // The first one is still added, although its uid is empty, because nothing in the calendar
    // clashes with it.
    QCOMPARE(calendar->rawTodos().count(), 1);

    ICalComponentPtr second = emptyUidTodo("second");
    // The warning shows that the second to-do was skipped for its uid and did not merely lose
    // against an equal SEQUENCE, which would leave the same calendar behind.
    QTest::ignoreMessage(QtWarningMsg, "Skipping invalid VTODO");
    // Skipping one entry does not make the whole read fail.
    QVERIFY(reader.impl.populate(calendar, second.get()));
    QCOMPARE(calendar->rawTodos().count(), 1);
    QCOMPARE(calendar->rawTodos().constFirst()->summary(), QStringLiteral("first"));
}

void tst_ICalReader::notebook()
{
    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    // The notebook is registered before the read that files entries under its name.
    QVERIFY(calendar->addNotebook(QStringLiteral("work"), true));
    QVERIFY(reader.populate(calendar,
            document(vevent("SUMMARY:e\n") + "BEGIN:VTODO\nUID:t1\nEND:VTODO\n"), false,
            QStringLiteral("work")));
    // The event and the to-do both end up in the notebook, so it applies to the document and not
    // to one kind of entry.
    QCOMPARE(calendar->notebook(calendar->event(QStringLiteral("e1"))), QStringLiteral("work"));
    QCOMPARE(calendar->notebook(calendar->todo(QStringLiteral("t1"))), QStringLiteral("work"));
}

void tst_ICalReader::relationVectors()
{
    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    {
        // Read in the same document with one RELATED-TO: one entry to remove.
        const CriticalRecorder recorder;
        // Both events have the uid "e1", so the second replaces the first while the document is
        // still being read. The first one's entry for its parent has to be removed with it.
        QVERIFY(reader.populate(calendar,
                document(vevent("SEQUENCE:0\nRELATED-TO:p\n")
                        + vevent("SEQUENCE:1\nRELATED-TO:p\nSUMMARY:second\n"))));
        // The recorder is limited to this block: it has taken the place of QTest's handler, which
        // the ignoreMessage() calls below need back.
        QCOMPARE(recorder.messages(), QStringList());
        QCOMPARE(calendar->event(QStringLiteral("e1"))->summary(), QStringLiteral("second"));
    }

    // Two RELATED-TO properties: two entries of one event.
    QTest::ignoreMessage(QtCriticalMsg, relatedMessageTwo);
    // The first event is entered once for "p" and once for "q". When the second replaces it, two
    // entries are found where one is expected, which gives the message, but the replacement still
    // takes place.
    QVERIFY(reader.populate(calendar,
            document(vevent("SEQUENCE:0\nRELATED-TO:p\nRELATED-TO:q\n", "e2")
                    + vevent("SEQUENCE:1\nSUMMARY:replaced\n", "e2"))));
    QCOMPARE(calendar->event(QStringLiteral("e2"))->summary(), QStringLiteral("replaced"));

    // The vectors start empty in each document: the event read before is
    // not in them.
    QTest::ignoreMessage(QtCriticalMsg, relatedMessageNone);
    // SEQUENCE 5 is above the 1 of the event in the calendar, so it is replaced. That event came
    // from the previous document, hence the message with a count of 0.
    QVERIFY(reader.populate(
            calendar, document(vevent("SEQUENCE:5\nRELATED-TO:p\nSUMMARY:third\n", "e2"))));
    QCOMPARE(calendar->event(QStringLiteral("e2"))->summary(), QStringLiteral("third"));
}

void tst_ICalReader::malformed_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<EventCheck>("check");
    // Whether the model warns about an event start it cannot use.
    QTest::addColumn<bool>("startWarning");

    // The digits have the form of a date, but there is no month 13. The start stays invalid, and
    // the event is kept.
    QTest::newRow("impossible date")
            << QByteArray("DTSTART;VALUE=DATE:20241301\n"
                          "DTEND;VALUE=DATE:20241332\n")
            << EventCheck([](const Event::Ptr &e) { QVERIFY(!e->dtStart().isValid()); }) << true;
    QTest::newRow("impossible time")
            << QByteArray("DTSTART:20240601T256161Z\n")
            << EventCheck([](const Event::Ptr &e) { QVERIFY(!e->dtStart().isValid()); }) << true;
    // An empty zone name is treated like no TZID at all, not as an error.
    QTest::newRow("empty TZID reads as floating") << QByteArray(
            "DTSTART;TZID=\"\":20240601T100000\n") << EventCheck([](const Event::Ptr &e) {
        COMPARE_DT(e->dtStart(), floating(2024, 6, 1, 10));
    }) << false;
    // The name of the zone is what stands before the semicolon, as in recurrenceId_data(). Here
    // that is empty, so the time is floating.
    QTest::newRow("TZID of a semicolon only")
            << QByteArray("DTSTART;TZID=\";\":20240601T100000\n")
            << EventCheck([](const Event::Ptr &e) {
                   COMPARE_DT(e->dtStart(), floating(2024, 6, 1, 10));
               })
            << false;
    // These values already fail in libical, so no start reaches the model and it has nothing to
    // warn about. The first two rows differ in this: their values have the right form and get as
    // far as the event.
    QTest::newRow("values libical rejects")
            << QByteArray("DTSTART:soon\nSEQUENCE:many\nGEO:north\nPRIORITY:high\n"
                          "RRULE:FREQ=SOMETIMES\nDURATION:long\nCREATED:yesterday\n")
            << EventCheck([](const Event::Ptr &e) {
                   QVERIFY(!e->dtStart().isValid());
                   QCOMPARE(e->revision(), 0);
                   QVERIFY(!e->hasGeo());
               })
            << false;
    // Properties without a value count as absent: no attachment and no recurrence id is made from
    // them.
    QTest::newRow("empty properties")
            << QByteArray("SUMMARY:\nLOCATION:\nDESCRIPTION:\nCATEGORIES:\nATTACH:\n"
                          "ORGANIZER:\nURL:\nRECURRENCE-ID:\nEXDATE:\nRDATE:\n")
            << EventCheck([](const Event::Ptr &e) {
                   QVERIFY(e->summary().isEmpty());
                   QVERIFY(e->attachments().isEmpty());
                   QVERIFY(!e->hasRecurrenceId());
               })
            << false;
    // A period that cannot be read must not leave a date-time behind for its readable start.
    QTest::newRow("bad periods") << QByteArray("RDATE;VALUE=PERIOD:20240101T100000Z/later\n"
                                               "RDATE;VALUE=PERIOD:garbage\n")
                                 << EventCheck([](const Event::Ptr &e) {
                                        QVERIFY(e->recurrence()->rDateTimes().isEmpty());
                                    })
                                 << false;
    // An alarm with nothing in it is kept and gets the type that a missing ACTION stands for.
    QTest::newRow("bare VALARM") << QByteArray("BEGIN:VALARM\nEND:VALARM\n")
                                 << EventCheck([](const Event::Ptr &e) {
                                        QCOMPARE(e->alarms().count(), 1);
                                        QCOMPARE(e->alarms().constFirst()->type(), Alarm::Display);
                                    })
                                 << false;
    // The unreadable parts are passed over one by one, and the alarm itself remains.
    QTest::newRow("VALARM with bad trigger and attachments")
            << QByteArray("BEGIN:VALARM\nACTION:EMAIL\nTRIGGER:whenever\nATTACH:\n"
                          "ATTENDEE:\nX-LOCATION-RADIUS:far\nEND:VALARM\n")
            << EventCheck([](const Event::Ptr &e) { QCOMPARE(e->alarms().count(), 1); }) << false;
    // Empty parameters do not cost the attendee, whose address is valid.
    QTest::newRow("attendee parameters without values")
            << QByteArray("ATTENDEE;CN=;PARTSTAT=;ROLE=;CUTYPE=;X-UID=:mailto:a@example.org\n")
            << EventCheck([](const Event::Ptr &e) { QCOMPARE(e->attendeeCount(), 1); }) << false;
    // An unknown parameter in front of TZID must not keep the zone from being found.
    QTest::newRow("unknown X parameters on dates")
            << QByteArray("DTSTART;X-FOO=bar;TZID=Europe/Berlin:20240601T100000\n")
            << EventCheck([](const Event::Ptr &e) {
                   COMPARE_DT(e->dtStart(), at(berlin(), 2024, 6, 1, 10));
               })
            << false;
    // The summary of the inner component must not be taken for that of the event, even though it
    // comes first in the text.
    QTest::newRow("nested unknown component")
            << QByteArray("BEGIN:X-THING\nSUMMARY:inner\nEND:X-THING\nSUMMARY:outer\n")
            << EventCheck(
                       [](const Event::Ptr &e) { QCOMPARE(e->summary(), QStringLiteral("outer")); })
            << false;
}

void tst_ICalReader::malformed()
{
    QFETCH(QByteArray, lines);
    QFETCH(EventCheck, check);

    QFETCH(bool, startWarning);

    // Has to be set up before the read. QTest also fails the test if the announced warning does
    // not come, so the column checks that it is given.
    if (startWarning)
        QTest::ignoreMessage(QtWarningMsg, "Invalid dtStart");
    Reader reader;
    const Calendar::Ptr calendar = newCalendar();
    // Goes through populate() rather than reader.event(), to show that the broken lines neither
    // fail the document nor keep the event out of the calendar.
    QVERIFY(reader.populate(calendar, document(vevent(lines))));
    const Event::Ptr event = calendar->event(QStringLiteral("e1"));
    QVERIFY(event);
    check(event);
}

void tst_ICalReader::nullInput()
{
    Reader reader;
    QTest::ignoreMessage(QtWarningMsg, "Populate called with empty calendar");
    // A null component is no document, so populate() returns false after the warning announced
    // above. The readers below return null or an empty value without one.
    QVERIFY(!reader.impl.populate(newCalendar(), nullptr));
    QVERIFY(!reader.impl.readEvent(nullptr, nullptr));
    QVERIFY(!reader.impl.readTodo(nullptr, nullptr));
    QVERIFY(!reader.impl.readJournal(nullptr, nullptr));
    QVERIFY(!reader.impl.readFreeBusy(nullptr));
    QVERIFY(reader.impl.readAttendee(nullptr).isNull());
    QVERIFY(reader.impl.readOrganizer(nullptr).isEmpty());
    QVERIFY(reader.impl.readAttachment(nullptr).isEmpty());
    QVERIFY(reader.impl.readConference(nullptr).isNull());
    // A static function, so it needs no reader. Its failure is an invalid date-time, with no other
    // sign of it.
    QVERIFY(!ICalFormatImpl::readICalDateTimeProperty(nullptr, nullptr).isValid());

    // A property of a kind that holds no date-time.
    icalproperty *summary = icalproperty_new_summary("x");
    QVERIFY(!ICalFormatImpl::readICalDateTimeProperty(summary, nullptr).isValid());
    // The property was never added to a component, so nothing else owns it and it must be freed
    // here.
    icalproperty_free(summary);
}

// Runs the slots with a QCoreApplication and no window system. The moc output is included after it
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_ICalReader)
#include "tst_icalreader.moc"
