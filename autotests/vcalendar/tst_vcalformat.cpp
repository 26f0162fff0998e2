#include <Velmora/alarm.h>
#include <Velmora/attachment.h>
#include <Velmora/event.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/exception.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/todo.h>
#include <Velmora/vcalformat.h>
#include "listsupport.h"
#include "ruletext.h"
#include "testsupport.h"
#include "vcalformat_p.h"

#include <QFile>
#include <QTemporaryDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

#include <libical/vobject.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace Velmora;
using namespace VelmoraTest;

using EventCheck = std::function<void(const Event::Ptr &)>;
using TodoCheck = std::function<void(const Todo::Ptr &)>;
Q_DECLARE_METATYPE(EventCheck)
Q_DECLARE_METATYPE(TodoCheck)
Q_DECLARE_METATYPE(Attendee::PartStat)
Q_DECLARE_METATYPE(Alarm::Type)
Q_DECLARE_METATYPE(Incidence::Secrecy)

namespace {

// The date-time helpers are protected: a format that shows them.
class Format : public VCalFormat
{
public:
    using VCalFormat::ISOToQDate;
    using VCalFormat::ISOToQDateTime;
    using VCalFormat::parseDst;
    using VCalFormat::parseTZ;
    using VCalFormat::parseTZOffsetISO8601;
    using VCalFormat::qDateTimeToISO;
    using VCalFormat::qDateToISO;

    // The helpers read the zone of the calendar of the last read; an empty
    // read stores the calendar and reads nothing.
    explicit Format(const Calendar::Ptr &calendar) { fromRawString(calendar, QByteArray()); }
};

QByteArray document(const QByteArray &body,
        const QByteArray &header = "VERSION:1.0\nPRODID:-//Velmora//vCalendar test//EN\n")
{
    return "BEGIN:VCALENDAR\n" + header + body + "END:VCALENDAR\n";
}

QByteArray vevent(const QByteArray &lines, const QByteArray &uid = "e1")
{
    return "BEGIN:VEVENT\nUID:" + uid + "\n" + lines + "END:VEVENT\n";
}

QByteArray vtodo(const QByteArray &lines, const QByteArray &uid = "t1")
{
    return "BEGIN:VTODO\nUID:" + uid + "\n" + lines + "END:VTODO\n";
}

// The bytes of a literal, also those after a nul.
template <int N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

MemoryCalendar::Ptr berlinCalendar()
{
    return MemoryCalendar::Ptr(new MemoryCalendar(berlin()));
}

Event::Ptr readEvent(const QByteArray &lines)
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    if (!format.fromRawString(calendar, document(vevent(lines))))
        return Event::Ptr();
    return calendar->event(QStringLiteral("e1"));
}

Todo::Ptr readTodo(const QByteArray &lines)
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    if (!format.fromRawString(calendar, document(vtodo(lines))))
        return Todo::Ptr();
    return calendar->todo(QStringLiteral("t1"));
}

QByteArray fixture(const char *name)
{
    QFile file(QFINDTESTDATA(QString::fromLatin1("data/") + QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Turns the library's debug output on for one scope, so that tests can expect
// its messages.
class DebugOutput
{
public:
    DebugOutput() { QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora.debug=true")); }
    ~DebugOutput() { QLoggingCategory::setFilterRules(QString()); }
};

} // namespace

class tst_VCalFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadFixture();
    void loadMissingFile();
    void unparsableText_data();
    void unparsableText();
    void writingIsNotSupported();

    void calendarLevel_data();
    void calendarLevel();
    void timeZoneProperty();
    void daylightPhases();
    void readTwice();
    void readDeleted();
    void relationsAcrossDocument();

    void recurrence_data();
    void recurrence();
    void unknownRecurrence_data();
    void unknownRecurrence();
    void exceptionDates_data();
    void exceptionDates();
    void attendees_data();
    void attendees();
    void alarms_data();
    void alarms();
    void secrecyAndCategories_data();
    void secrecyAndCategories();
    void eventFields_data();
    void eventFields();
    void todoFields_data();
    void todoFields();
    void customProperties();

    void isoDateTime_data();
    void isoDateTime();
    void isoDate_data();
    void isoDate();
    void dateToIso();
    void dateTimeToIso_data();
    void dateTimeToIso();
    void tzOffset_data();
    void tzOffset();
    void parseTZ_data();
    void parseTZ();
    void parseDst_data();
    void parseDst();
    void statusTexts_data();
    void statusTexts();
    void weekdayTokens_data();
    void weekdayTokens();

    void parserFaults_data();
    void parserFaults();
    void truncatedFixture();
    void twoThreads();
    void readInsideNotification();

    // What phones and old organizers write, read as they meant it.
    void documentZone_data();
    void documentZone();
    void openTodoWithEmptyCompleted();
    void alarmRepetition_data();
    void alarmRepetition();
    void spacedAttendeeStatus();
    void longDocument_data();
    void longDocument();
    void iCalendarWithoutVersion_data();
    void iCalendarWithoutVersion();
    void partlyUnreadableICalendarIsNotVCalendar();
};

// --- Documents ----------------------------------------------------------------

void tst_VCalFormat::loadFixture()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    QVERIFY(format.load(calendar, QFINDTESTDATA("data/vcal-team.vcs")));
    QVERIFY(!format.exception());
    QCOMPARE(format.loadedProductId(), QStringLiteral("-//Velmora//Team planner 1.0//EN"));
    QCOMPARE(calendar->rawEvents().size(), 2);
    QCOMPARE(calendar->rawTodos().size(), 2);
    QCOMPARE(calendar->timeZoneId(), QByteArray("Europe/Berlin"));

    const Event::Ptr standup = calendar->event(QStringLiteral("team-standup"));
    QVERIFY(standup);
    QCOMPARE(standup->summary(), QStringLiteral("Team stand-up"));
    QCOMPARE(standup->description(), QString::fromUtf8("Agenda:\r\n1. Café order"));
    QCOMPARE(standup->revision(), 2);
    QCOMPARE(standup->dtStart(), at(berlin(), 2024, 1, 8, 9));
    QCOMPARE(standup->dtEnd(), at(berlin(), 2024, 1, 8, 9, 30));
    QCOMPARE(standup->categories(), strings({"APPOINTMENT", "BUSINESS"}));
    QCOMPARE(standup->secrecy(), Incidence::SecrecyConfidential);
    QCOMPARE(standup->attendees().size(), 2);
    QCOMPARE(standup->transparency(), Event::Transparent);
    QCOMPARE(standup->alarms().size(), 1);
    QCOMPARE(standup->customProperties().value("X-VELMORA-TEAM"), QStringLiteral("core"));
    // Monday, Wednesday and Friday, without the excepted Wednesday.
    QCOMPARE(standup->recurrence()->timesInInterval(
                     at(berlin(), 2024, 1, 8), at(berlin(), 2024, 1, 16)),
            dateTimes(berlin(), QTime(9, 0), QStringLiteral("2024-01-08 2024-01-12 2024-01-15")));

    const Event::Ptr offsite = calendar->event(QStringLiteral("offsite"));
    QVERIFY(offsite);
    QVERIFY(offsite->allDay());
    QCOMPARE(offsite->resources(), strings({"PROJECTOR", "VAN"}));

    const Todo::Ptr slides = calendar->todo(QStringLiteral("todo-slides"));
    const Todo::Ptr prep = calendar->todo(QStringLiteral("todo-offsite-prep"));
    QVERIFY(slides && prep);
    QCOMPARE(slides->status(), Incidence::StatusNeedsAction);
    QVERIFY(prep->isCompleted());
    QCOMPARE(prep->completed(), utc(2024, 3, 13, 16));
    QCOMPARE(prep->categories(), strings({"PERSONAL", "TRAVEL"}));
    QCOMPARE(slides->relatedTo(), prep->uid());
}

void tst_VCalFormat::loadMissingFile()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    const QString name = QStringLiteral("data/no-such-file.vcs");
    QTest::ignoreMessage(QtWarningMsg,
            "Error parsing vCalendar file: can't open file 'data/no-such-file.vcs' for reading");
    QVERIFY(!format.load(calendar, name));
    QVERIFY(format.exception());
    QCOMPARE(format.exception()->code(), Exception::UnrecognizedFormat);
    QVERIFY(format.exception()->arguments().isEmpty());
}

void tst_VCalFormat::unparsableText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not vCalendar") << QByteArray("hello, world\n");
    QTest::newRow("unterminated calendar") << QByteArray("BEGIN:VCALENDAR\nVERSION:1.0\n");
}

void tst_VCalFormat::unparsableText()
{
    QFETCH(QByteArray, text);
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    format.setException(new Exception(Exception::ParseErrorIcal));
    QVERIFY(!format.fromRawString(calendar, text));
    // No exception of its own, and the previous one is kept.
    QVERIFY(format.exception());
    QCOMPARE(format.exception()->code(), Exception::ParseErrorIcal);
}

void tst_VCalFormat::writingIsNotSupported()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    QTest::ignoreMessage(QtWarningMsg, "Saving VCAL is not supported");
    QVERIFY(!format.save(calendar, QStringLiteral("never-written.vcs")));
    QVERIFY(!QFile::exists(QStringLiteral("never-written.vcs")));
    QTest::ignoreMessage(QtWarningMsg, "Exporting into VCAL is not supported");
    QVERIFY(format.toString(calendar).isNull());
}

// --- Calendar level -------------------------------------------------------------

void tst_VCalFormat::calendarLevel_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("events");

    QTest::newRow("version 2.0 still loads, the message names it")
            << document(vevent("DTSTART:20240105T100000\n"), "VERSION:2.0\nPRODID:-//X//EN\n")
            << QStringLiteral("-//X//EN")
            << QStringLiteral("This vCalendar file has version 2.0 We only support 1.0") << 1;
    QTest::newRow("foreign product loads anyway")
            << document(vevent("DTSTART:20240105T100000\n"))
            << QStringLiteral("-//Velmora//vCalendar test//EN")
            << QStringLiteral("This vCalendar file was not created by Quillet or any other "
                              "product we support. Loading anyway...")
            << 1;
    QTest::newRow("no product id")
            << document(vevent("DTSTART:20240105T100000\n"), "VERSION:1.0\n") << QString()
            << QStringLiteral("This vCalendar file was not created by Quillet or any other "
                              "product we support. Loading anyway...")
            << 1;
    QTest::newRow("event without start and end is skipped")
            << document(vevent("SUMMARY:nothing\n") + vevent("DTEND:20240105T100000\n", "e2"))
            << QStringLiteral("-//Velmora//vCalendar test//EN")
            << QStringLiteral("found a VEvent with no DTSTART and no DTEND! Skipping...") << 1;
    QTest::newRow("unknown object")
            << document("X-WR-CALNAME:Team\n" + vevent("DTSTART:20240105T100000\n"))
            << QStringLiteral("-//Velmora//vCalendar test//EN")
            << QStringLiteral("Ignoring unknown vObject \" X-WR-CALNAME \"") << 1;
}

void tst_VCalFormat::calendarLevel()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, productId);
    QFETCH(QString, message);
    QFETCH(int, events);

    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    const DebugOutput debug;
    QTest::ignoreMessage(QtDebugMsg, message.toUtf8().constData());
    QVERIFY(format.fromRawString(calendar, text));
    QCOMPARE(format.loadedProductId(), productId);
    QCOMPARE(calendar->rawEvents().size(), events);
}

void tst_VCalFormat::timeZoneProperty()
{
    // No system zone has the id VCAL+01:00: the calendar keeps its zone and the
    // times stay as they were written.
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    QVERIFY(format.fromRawString(calendar,
            document(vevent("DTSTART:20240105T100000Z\nDTEND:20240105T110000\n"),
                    "VERSION:1.0\nTZ:+01:00\n")));
    QCOMPARE(calendar->timeZoneId(), QByteArray("Europe/Berlin"));
    const Event::Ptr event = calendar->event(QStringLiteral("e1"));
    QCOMPARE(event->dtStart(), utc(2024, 1, 5, 10));
    QCOMPARE(event->dtStart().timeSpec(), Qt::UTC);
    QCOMPARE(event->dtEnd(), at(berlin(), 2024, 1, 5, 11));
}

void tst_VCalFormat::daylightPhases()
{
    // Only a DAYLIGHT value whose first field is TRUE adds its two phases, and
    // a TZ that does not parse adds none. The zone is one that neither the
    // calendar's nor the system's zone follows.
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(tokyo()));
    VCalFormat format;
    const DebugOutput debug;
    QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(QStringLiteral(
                    "^zone is not valid, parsing error (?:QList)?\\(\"STD;3600;false;[^\"]+\", "
                    "\"20241006T030000;3600;false;[^\"]+\", "
                    "\"20240407T020000;7200;true;[^\"]+\"\\)$")));
    QVERIFY(format.fromRawString(calendar,
            document(vevent("DTSTART:20240105T100000\n"),
                    "VERSION:1.0\nTZ:+01:00\n"
                    "DAYLIGHT:TRUE;+02;20240407T020000;20241006T030000;CEST;CET\n"
                    "DAYLIGHT:FALSE;+03;20250330T020000;20251026T030000\n")));

    QTest::ignoreMessage(QtDebugMsg, "unable to parse tzoffset Berlin");
    QVERIFY(format.fromRawString(
            calendar, document(vevent("DTSTART:20240105T100000\n"), "VERSION:1.0\nTZ:Berlin\n")));
}

void tst_VCalFormat::readTwice()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    QVERIFY(format.fromRawString(calendar,
            document(vevent("SEQUENCE:1\nDTSTART:20240105T100000\nSUMMARY:first\n")
                    + vtodo("SUMMARY:first todo\n"))));

    // The same revision leaves the event; to-dos carry no revision and are never replaced.
    QVERIFY(format.fromRawString(calendar,
            document(vevent("SEQUENCE:1\nDTSTART:20240105T100000\nSUMMARY:same\n")
                    + vtodo("SUMMARY:second todo\n"))));
    QCOMPARE(calendar->event(QStringLiteral("e1"))->summary(), QStringLiteral("first"));
    QCOMPARE(calendar->todo(QStringLiteral("t1"))->summary(), QStringLiteral("first todo"));

    QVERIFY(format.fromRawString(
            calendar, document(vevent("SEQUENCE:2\nDTSTART:20240105T100000\nSUMMARY:newer\n"))));
    QCOMPARE(calendar->rawEvents().size(), 1);
    QCOMPARE(calendar->event(QStringLiteral("e1"))->summary(), QStringLiteral("newer"));
    QCOMPARE(calendar->event(QStringLiteral("e1"))->revision(), 2);
}

void tst_VCalFormat::readDeleted()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    calendar->setDeletionTracking(true);
    VCalFormat format;
    const QByteArray text = document(vevent("DTSTART:20240105T100000\n") + vtodo("SUMMARY:x\n"));
    QVERIFY(format.fromRawString(calendar, text));
    QCOMPARE(calendar->rawEvents().size(), 1);

    QVERIFY(format.fromRawString(calendar, text, true));
    QVERIFY(calendar->rawEvents().isEmpty());
    QVERIFY(calendar->rawTodos().isEmpty());
    QVERIFY(calendar->deletedEvent(QStringLiteral("e1")));
    QVERIFY(calendar->deletedTodo(QStringLiteral("t1")));

    // Unknown incidences read as deleted are recorded as deleted, and only once.
    const MemoryCalendar::Ptr other = berlinCalendar();
    other->setDeletionTracking(true);
    QVERIFY(format.fromRawString(other, text, true));
    QVERIFY(format.fromRawString(other, text, true));
    QVERIFY(other->rawEvents().isEmpty());
    QCOMPARE(other->deletedEvents().size(), 1);
    QCOMPARE(other->deletedTodos().size(), 1);
}

void tst_VCalFormat::relationsAcrossDocument()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    QVERIFY(format.fromRawString(calendar,
            document(vtodo("RELATED-TO:parent\nSUMMARY:child\n", "child")
                    + vtodo("SUMMARY:parent\n", "parent")
                    + vevent("DTSTART:20240105T100000\nRELATED-TO:parent\n", "event-child"))));
    const Incidence::List children = calendar->relations(QStringLiteral("parent"));
    QCOMPARE(children.size(), 2);
    QCOMPARE(calendar->todo(QStringLiteral("child"))->relatedTo(), QStringLiteral("parent"));
    QVERIFY(calendar->isAncestorOf(
            calendar->todo(QStringLiteral("parent")), calendar->todo(QStringLiteral("child"))));
}

// --- Incidences -----------------------------------------------------------------

void tst_VCalFormat::recurrence_data()
{
    QTest::addColumn<QByteArray>("rrule");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("expected"); // the first occurrences, at the start's time
    QTest::addColumn<bool>("complete"); // whether they are all the occurrences

    QTest::newRow("D2 #10: every other day, ten times")
            << QByteArray("D2 #10") << QByteArray("20240101T090000") << 10
            << QStringLiteral("2024-01-01/2d/10") << true;
    QTest::newRow("D1 #0: for ever") << QByteArray("D1 #0") << QByteArray("20240101T090000") << -1
                                     << QStringLiteral("2024-01-01/1d/5") << false;
    QTest::newRow("D1 until a date-time")
            << QByteArray("D1 20240104T090000") << QByteArray("20240101T090000") << 0
            << QStringLiteral("2024-01-01/1d/4") << true;
    QTest::newRow("D1 until a UTC date-time")
            << QByteArray("D1 20240103T080000Z") << QByteArray("20240101T090000") << 0
            << QStringLiteral("2024-01-01/1d/3") << true;
    QTest::newRow("d1 #3 in lower case and spaced out")
            << QByteArray("  d1    #3 ") << QByteArray("20240101T090000") << 3
            << QStringLiteral("2024-01-01/1d/3") << true;
    QTest::newRow("W1 MO WE FR #0")
            << QByteArray("W1 MO WE FR #0") << QByteArray("20240101T090000") << -1
            << QStringLiteral("2024-01-01 2024-01-03 2024-01-05 2024-01-08") << false;
    QTest::newRow("W2 TU TH #6: every other week, six times")
            << QByteArray("W2 TU TH #6") << QByteArray("20240102T090000") << 6
            << QStringLiteral("2024-01-02 2024-01-04 2024-01-16 2024-01-18 2024-01-30 2024-02-01")
            << true;
    QTest::newRow("W1 #3: the start's weekday")
            << QByteArray("W1 #3") << QByteArray("20240103T090000") << 3
            << QStringLiteral("2024-01-03/7d/3") << true;
    QTest::newRow("W1 MO FR without an end keeps its last day")
            << QByteArray("W1 MO FR") << QByteArray("20240101T090000") << -1
            << QStringLiteral("2024-01-01 2024-01-05 2024-01-08") << false;
    QTest::newRow("W1 TU TH without an end: TH is no end date")
            << QByteArray("W1 TU TH") << QByteArray("20240102T090000") << -1
            << QStringLiteral("2024-01-02 2024-01-04 2024-01-09") << false;
    QTest::newRow("MP1 1+ SU 1- FR #0: first Sunday and last Friday")
            << QByteArray("MP1 1+ SU 1- FR #0") << QByteArray("20240107T090000") << -1
            << QStringLiteral("2024-01-07 2024-01-26 2024-02-04 2024-02-23") << false;
    QTest::newRow("MP1 #0 from Friday the 7th: the first Friday")
            << QByteArray("MP1 #0") << QByteArray("20240607T090000") << -1
            << QStringLiteral("2024-06-07 2024-07-05 2024-08-02") << false;
    QTest::newRow("MP1 #0 from Friday the 29th: the last Friday")
            << QByteArray("MP1 #0") << QByteArray("20240329T090000") << -1
            << QStringLiteral("2024-03-29 2024-04-26 2024-05-31") << false;
    QTest::newRow("MP1 2+ MO TU #4: two weekdays at one position")
            << QByteArray("MP1 2+ MO TU #4") << QByteArray("20240108T090000") << 4
            << QStringLiteral("2024-01-08 2024-01-09 2024-02-12 2024-02-13") << true;
    QTest::newRow("MP2 1+ 3+ WE #4: positions sharing their weekday, every other month")
            << QByteArray("MP2 1+ 3+ WE #4") << QByteArray("20240103T090000") << 4
            << QStringLiteral("2024-01-03 2024-01-17 2024-03-06 2024-03-20") << true;
    QTest::newRow("MD1 1 15 #5: days 1 and 15")
            << QByteArray("MD1 1 15 #5") << QByteArray("20240101T090000") << 5
            << QStringLiteral("2024-01-01 2024-01-15 2024-02-01 2024-02-15 2024-03-01") << true;
    QTest::newRow("MD1 1- #0: the last day")
            << QByteArray("MD1 1- #0") << QByteArray("20240131T090000") << -1
            << QStringLiteral("2024-01-31 2024-02-29 2024-03-31 2024-04-30") << false;
    QTest::newRow("MD1 LD #3: LD is the last day")
            << QByteArray("MD1 LD #3") << QByteArray("20240131T090000") << 3
            << QStringLiteral("2024-01-31 2024-02-29 2024-03-31") << true;
    QTest::newRow("MD1 2- #2: the day before the last")
            << QByteArray("MD1 2- #2") << QByteArray("20240130T090000") << 2
            << QStringLiteral("2024-01-30 2024-02-28") << true;
    QTest::newRow("MD1 #3: the start's day")
            << QByteArray("MD1 #3") << QByteArray("20240120T090000") << 3
            << QStringLiteral("2024-01-20 2024-02-20 2024-03-20") << true;
    QTest::newRow("YM1 6 12 #0: June and December")
            << QByteArray("YM1 6 12 #0") << QByteArray("20240610T090000") << -1
            << QStringLiteral("2024-06-10 2024-12-10 2025-06-10") << false;
    QTest::newRow("YM1 #0 from March 3: yearly in March")
            << QByteArray("YM1 #0") << QByteArray("20240303T090000") << -1
            << QStringLiteral("2024-03-03 2025-03-03 2026-03-03") << false;
    QTest::newRow("YD1 1 100 until the end of next year")
            << QByteArray("YD1 1 100 20251231T000000") << QByteArray("20240101T090000") << 0
            << QStringLiteral("2024-01-01 2024-04-09 2025-01-01 2025-04-10") << true;
    QTest::newRow("YD1 #2: the start's day of the year, 61 after a leap day")
            << QByteArray("YD1 #2") << QByteArray("20240301T090000") << 2
            << QStringLiteral("2024-03-01 2025-03-02") << true;
}

void tst_VCalFormat::recurrence()
{
    QFETCH(QByteArray, rrule);
    QFETCH(QByteArray, start);
    QFETCH(int, duration);
    QFETCH(QString, expected);
    QFETCH(bool, complete);

    const Event::Ptr event =
            readEvent("DTSTART:" + start + "\nDTEND:" + start + "\nRRULE:" + rrule + "\n");
    QVERIFY(event);
    QVERIFY(event->recurs());
    const RecurrenceRule *rule = event->recurrence()->defaultRRuleConst();
    QVERIFY(rule);
    QCOMPARE(rule->duration(), duration);
    QCOMPARE(rule->weekStart(), 1);

    const QList<QDateTime> wanted = dateTimes(berlin(), event->dtStart().time(), expected);
    const QList<QDateTime> times =
            event->recurrence()->timesInInterval(event->dtStart(), event->dtStart().addYears(3));
    if (complete)
        QCOMPARE(times, wanted);
    else
        QCOMPARE(times.mid(0, wanted.size()), wanted);
}

void tst_VCalFormat::unknownRecurrence_data()
{
    QTest::addColumn<QByteArray>("rrule");
    QTest::addColumn<bool>("message");
    QTest::newRow("unknown type X1 #3") << QByteArray("X1 #3") << true;
    QTest::newRow("iCalendar rule text") << QByteArray("FREQ=DAILY;COUNT=3") << true;
    QTest::newRow("empty value") << QByteArray("") << true;
    QTest::newRow("a single letter M") << QByteArray("M") << true;
    QTest::newRow("interval 0") << QByteArray("D0 #3") << false;
    QTest::newRow("no interval") << QByteArray("W #3") << false;
}

void tst_VCalFormat::unknownRecurrence()
{
    QFETCH(QByteArray, rrule);
    QFETCH(bool, message);
    const DebugOutput debug;
    if (message)
        QTest::ignoreMessage(QtDebugMsg, "we don't understand this type of recurrence!");
    const Event::Ptr event = readEvent("DTSTART:20240101T090000\nRRULE:" + rrule + "\n");
    QVERIFY(event);
    QVERIFY(!event->recurs());
}

void tst_VCalFormat::exceptionDates_data()
{
    QTest::addColumn<QByteArray>("exdate");
    QTest::addColumn<QList<QDate>>("dates");
    QTest::addColumn<QList<QDateTime>>("dateTimes");

    QTest::newRow("a date at midnight and a date-time")
            << QByteArray("20240110T000000,20240111T093000") << QList<QDate> {QDate(2024, 1, 10)}
            << QList<QDateTime> {at(berlin(), 2024, 1, 11, 9, 30)};
    QTest::newRow("separated with semicolons, as vCalendar writes them")
            << QByteArray("20240110T090000;20240111T090000") << QList<QDate>()
            << QList<QDateTime> {at(berlin(), 2024, 1, 10, 9), at(berlin(), 2024, 1, 11, 9)};
    QTest::newRow("a UTC date-time") << QByteArray("20240110T080000Z") << QList<QDate>()
                                     << QList<QDateTime> {utc(2024, 1, 10, 8)};
    QTest::newRow("a date alone") << QByteArray("20240112") << QList<QDate> {QDate(2024, 1, 12)}
                                  << QList<QDateTime>();
    QTest::newRow("garbage items are skipped")
            << QByteArray("junk, 2024-01-10,20240111T093000") << QList<QDate>()
            << QList<QDateTime> {at(berlin(), 2024, 1, 11, 9, 30)};
}

void tst_VCalFormat::exceptionDates()
{
    QFETCH(QByteArray, exdate);
    QFETCH(QList<QDate>, dates);
    QFETCH(QList<QDateTime>, dateTimes);
    const Event::Ptr event =
            readEvent("DTSTART:20240108T090000\nRRULE:D1 #10\nEXDATE:" + exdate + "\n");
    QVERIFY(event);
    QCOMPARE(event->recurrence()->exDates(), dates);
    QCOMPARE(event->recurrence()->exDateTimes(), dateTimes);
}

void tst_VCalFormat::attendees_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("rsvp");
    QTest::addColumn<Attendee::PartStat>("status");

    QTest::newRow("name and address")
            << QByteArray("ATTENDEE;ROLE=OWNER;STATUS=CONFIRMED:John  Smith <jsmith@example.com>")
            << QStringLiteral("John Smith") << QStringLiteral("jsmith@example.com") << false
            << Attendee::Accepted;
    QTest::newRow("address alone") << QByteArray("ATTENDEE:jane@example.com") << QString()
                                   << QStringLiteral("jane@example.com") << false << Attendee::None;
    QTest::newRow("name alone") << QByteArray("ATTENDEE:Jane Doe") << QStringLiteral("Jane.Doe")
                                << QStringLiteral("Jane.Doe") << false << Attendee::None;
    QTest::newRow("no closing bracket")
            << QByteArray("ATTENDEE:Ann <ann@example.com") << QStringLiteral("Ann")
            << QStringLiteral("ann@example.com") << false << Attendee::None;
    QTest::newRow("RSVP=YES") << QByteArray("ATTENDEE;RSVP=YES:ann@example.com") << QString()
                              << QStringLiteral("ann@example.com") << true << Attendee::None;
    QTest::newRow("RSVP=NO") << QByteArray("ATTENDEE;RSVP=NO:ann@example.com") << QString()
                             << QStringLiteral("ann@example.com") << false << Attendee::None;
    QTest::newRow("status in lower case")
            << QByteArray("ATTENDEE;STATUS=declined:ann@example.com") << QString()
            << QStringLiteral("ann@example.com") << false << Attendee::Declined;
    QTest::newRow("unknown status")
            << QByteArray("ATTENDEE;STATUS=MAYBE:ann@example.com") << QString()
            << QStringLiteral("ann@example.com") << false << Attendee::NeedsAction;
}

void tst_VCalFormat::attendees()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(bool, rsvp);
    QFETCH(Attendee::PartStat, status);

    for (bool todo : {false, true}) {
        const QByteArray lines = "DTSTART:20240105T100000\n" + line + "\n";
        const Incidence::Ptr incidence =
                todo ? Incidence::Ptr(readTodo(lines)) : Incidence::Ptr(readEvent(lines));
        QVERIFY(incidence);
        QCOMPARE(incidence->attendees().size(), 1);
        const Attendee attendee = incidence->attendees().first();
        QCOMPARE(attendee.name(), name);
        QCOMPARE(attendee.email(), email);
        QCOMPARE(attendee.RSVP(), rsvp);
        QCOMPARE(attendee.status(), status);
        QCOMPARE(attendee.role(), Attendee::ReqParticipant);
    }
}

void tst_VCalFormat::alarms_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("count");
    QTest::addColumn<Alarm::Type>("type");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text"); // display text, file, program or mail body

    const QDateTime runTime = at(berlin(), 2024, 1, 5, 9, 50);
    QTest::newRow("display") << QByteArray("DALARM:20240105T095000;PT5M;2;Wake up") << 1
                             << Alarm::Display << runTime << QStringLiteral("Wake up");
    QTest::newRow("display without text")
            << QByteArray("DALARM:20240105T095000") << 1 << Alarm::Display << runTime << QString();
    QTest::newRow("audio") << QByteArray("AALARM;TYPE=WAVE:20240105T095000;;;file:///bell.wav") << 1
                           << Alarm::Audio << runTime << QStringLiteral("file:///bell.wav");
    QTest::newRow("procedure") << QByteArray("PALARM:20240105T095000;;;/usr/bin/remind") << 1
                               << Alarm::Procedure << runTime << QStringLiteral("/usr/bin/remind");
    QTest::newRow("mail") << QByteArray("MALARM:20240105T095000;;;ann@example.com;Bring slides")
                          << 1 << Alarm::Email << runTime << QStringLiteral("Bring slides");
    QTest::newRow("UTC run time") << QByteArray("DALARM:20240105T085000Z;;;Up") << 1
                                  << Alarm::Display << utc(2024, 1, 5, 8, 50)
                                  << QStringLiteral("Up");
    QTest::newRow("neither run time nor text")
            << QByteArray("DALARM:;PT5M;2") << 0 << Alarm::Display << QDateTime() << QString();
}

void tst_VCalFormat::alarms()
{
    QFETCH(QByteArray, line);
    QFETCH(int, count);
    QFETCH(Alarm::Type, type);
    QFETCH(QDateTime, time);
    QFETCH(QString, text);

    for (bool todo : {false, true}) {
        const QByteArray lines = "DTSTART:20240105T100000\n" + line + "\n";
        const Incidence::Ptr incidence =
                todo ? Incidence::Ptr(readTodo(lines)) : Incidence::Ptr(readEvent(lines));
        QVERIFY(incidence);
        QCOMPARE(incidence->alarms().size(), count);
        if (count == 0)
            continue;
        const Alarm::Ptr alarm = incidence->alarms().first();
        QCOMPARE(alarm->type(), type);
        QVERIFY(alarm->enabled());
        QCOMPARE(alarm->time(), time);
        switch (type) {
        case Alarm::Display:
            QCOMPARE(alarm->text(), text);
            break;
        case Alarm::Audio:
            QCOMPARE(alarm->audioFile(), text);
            break;
        case Alarm::Procedure:
            QCOMPARE(alarm->programFile(), text);
            QVERIFY(alarm->programArguments().isEmpty());
            break;
        case Alarm::Email:
            QCOMPARE(alarm->mailText(), text);
            QCOMPARE(alarm->mailAddresses().size(), 1);
            QCOMPARE(alarm->mailAddresses().first().email(), QStringLiteral("ann@example.com"));
            break;
        default:
            QFAIL("unexpected alarm type");
        }
    }
}

void tst_VCalFormat::secrecyAndCategories_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<Incidence::Secrecy>("secrecy");
    QTest::addColumn<QStringList>("categories");

    QTest::newRow("PRIVATE") << QByteArray("CLASS:PRIVATE\n") << Incidence::SecrecyPrivate
                             << QStringList();
    QTest::newRow("CONFIDENTIAL") << QByteArray("CLASS:CONFIDENTIAL\n")
                                  << Incidence::SecrecyConfidential << QStringList();
    QTest::newRow("private in lower case is public")
            << QByteArray("CLASS:private\n") << Incidence::SecrecyPublic << QStringList();
    QTest::newRow("no class") << QByteArray() << Incidence::SecrecyPublic << QStringList();
    QTest::newRow("vCalendar list A;B")
            << QByteArray("CATEGORIES:APPOINTMENT;PERSONAL\n") << Incidence::SecrecyPublic
            << strings({"APPOINTMENT", "PERSONAL"});
    QTest::newRow("comma list A,B")
            << QByteArray("CATEGORIES:A,B\n") << Incidence::SecrecyPublic << strings({"A", "B"});
    QTest::newRow("spaces and empty items")
            << QByteArray("CATEGORIES: MEETING ; ;TRAVEL;\n") << Incidence::SecrecyPublic
            << strings({"MEETING", "TRAVEL"});
}

void tst_VCalFormat::secrecyAndCategories()
{
    QFETCH(QByteArray, lines);
    QFETCH(Incidence::Secrecy, secrecy);
    QFETCH(QStringList, categories);
    for (bool todo : {false, true}) {
        const QByteArray all = "DTSTART:20240105T100000\n" + lines;
        const Incidence::Ptr incidence =
                todo ? Incidence::Ptr(readTodo(all)) : Incidence::Ptr(readEvent(all));
        QVERIFY(incidence);
        QCOMPARE(incidence->secrecy(), secrecy);
        QCOMPARE(incidence->categories(), categories);
    }
}

void tst_VCalFormat::eventFields_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<EventCheck>("check");

    QTest::newRow("midnight start and end: all day")
            << QByteArray("DTSTART:20240105T000000\nDTEND:20240106T000000\n")
            << EventCheck([](const Event::Ptr &e) {
                   QVERIFY(e->allDay());
                   QCOMPARE(e->dtStart().date(), QDate(2024, 1, 5));
               });
    QTest::newRow("timed") << QByteArray("DTSTART:20240105T100000\nDTEND:20240105T113000\n")
                           << EventCheck([](const Event::Ptr &e) {
                                  QVERIFY(!e->allDay());
                                  QCOMPARE(e->dtEnd(), at(berlin(), 2024, 1, 5, 11, 30));
                              });
    QTest::newRow("only an end: the start is the end")
            << QByteArray("DTEND:20240105T100000\n") << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->dtStart(), at(berlin(), 2024, 1, 5, 10));
                   QCOMPARE(e->dtEnd(), e->dtStart());
               });
    QTest::newRow("only a start: the end is the start")
            << QByteArray("DTSTART:20240105T100000Z\n") << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->dtStart(), utc(2024, 1, 5, 10));
                   QCOMPARE(e->dtEnd(), e->dtStart());
               });
    QTest::newRow("description becomes the missing summary")
            << QByteArray("DTSTART:20240105T100000\nDESCRIPTION:   Quarterly    review  \n")
            << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->summary(), QStringLiteral("Quarterly review"));
                   QVERIFY(e->description().isEmpty());
               });
    QTest::newRow("texts") << QByteArray("DTSTART:20240105T100000\nSUMMARY:Review\n"
                                         "DESCRIPTION:<b>Bring</b> numbers\nLOCATION:Room 2\n")
                           << EventCheck([](const Event::Ptr &e) {
                                  QCOMPARE(e->summary(), QStringLiteral("Review"));
                                  QCOMPARE(e->location(), QStringLiteral("Room 2"));
                                  QCOMPARE(
                                          e->description(), QStringLiteral("<b>Bring</b> numbers"));
                                  QVERIFY(e->descriptionIsRich());
                                  QVERIFY(!e->summaryIsRich());
                              });
    QTest::newRow("empty values do not swallow the next line")
            << QByteArray("DESCRIPTION:\nDTSTART:20240105T100000\nSUMMARY:\nLOCATION:Hall\n")
            << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->dtStart(), at(berlin(), 2024, 1, 5, 10));
                   QVERIFY(e->summary().isEmpty());
                   QCOMPARE(e->location(), QStringLiteral("Hall"));
               });
    QTest::newRow("folded value") << QByteArray("DTSTART:20240105T100000\nSUMMARY:Long\n title\n")
                                  << EventCheck([](const Event::Ptr &e) {
                                         QCOMPARE(e->summary(), QStringLiteral("Long title"));
                                     });
    QTest::newRow("quoted-printable with a soft line break and lower-case hex") << QByteArray(
            "DTSTART:20240105T100000\n"
            "SUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=c3=a9 =\n"
            "au lait\n") << EventCheck([](const Event::Ptr &e) {
        QCOMPARE(e->summary(), QString::fromUtf8("Café au lait"));
    });
    QTest::newRow("quoted-printable keeps a lone equals sign")
            << QByteArray("DTSTART:20240105T100000\nSUMMARY;QUOTED-PRINTABLE:1+1=2 =3D two\n")
            << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->summary(), QStringLiteral("1+1=2 = two"));
               });
    QTest::newRow("sequence, priority, transparency")
            << QByteArray("DTSTART:20240105T100000\nSEQUENCE: 7x\nPRIORITY:3\nTRANSP:1\n")
            << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->revision(), 7);
                   QCOMPARE(e->priority(), 3);
                   QCOMPARE(e->transparency(), Event::Transparent);
               });
    QTest::newRow("TRANSP 0 is opaque")
            << QByteArray("DTSTART:20240105T100000\nTRANSP:0\n")
            << EventCheck([](const Event::Ptr &e) { QCOMPARE(e->transparency(), Event::Opaque); });
    QTest::newRow("TRANSP 2 is opaque")
            << QByteArray("DTSTART:20240105T100000\nTRANSP:2\n")
            << EventCheck([](const Event::Ptr &e) { QCOMPARE(e->transparency(), Event::Opaque); });
    QTest::newRow("no sequence: revision 0")
            << QByteArray("DTSTART:20240105T100000\n")
            << EventCheck([](const Event::Ptr &e) { QCOMPARE(e->revision(), 0); });
    QTest::newRow("created and last modified") << QByteArray(
            "DTSTART:20240105T100000\nDCREATED:20231201T080000Z\n"
            "LAST-MODIFIED:20231202T090000Z\n") << EventCheck([](const Event::Ptr &e) {
        QCOMPARE(e->created(), utc(2023, 12, 1, 8));
        QCOMPARE(e->lastModified(), utc(2023, 12, 2, 9));
    });
    QTest::newRow("no last modified: now")
            << QByteArray("DTSTART:20240105T100000\n") << EventCheck([](const Event::Ptr &e) {
                   QVERIFY(qAbs(e->lastModified().secsTo(QDateTime::currentDateTimeUtc())) < 3600);
               });
    QTest::newRow("organizer") << QByteArray("DTSTART:20240105T100000\n"
                                             "X-ORGANIZER:Ann Lee <ann@example.com>\n")
                               << EventCheck([](const Event::Ptr &e) {
                                      QCOMPARE(e->organizer().name(), QStringLiteral("Ann Lee"));
                                      QCOMPARE(e->organizer().email(),
                                              QStringLiteral("ann@example.com"));
                                      QVERIFY(e->customProperties().isEmpty());
                                  });
    QTest::newRow("resources and attachments")
            << QByteArray("DTSTART:20240105T100000\nRESOURCES:EASEL;PROJECTOR\n"
                          "ATTACH:http://example.com/a.pdf\nATTACH:file:///b.txt\n")
            << EventCheck([](const Event::Ptr &e) {
                   QCOMPARE(e->resources(), strings({"EASEL", "PROJECTOR"}));
                   QCOMPARE(e->attachments().size(), 2);
                   QCOMPARE(e->attachments().at(1).uri(), QStringLiteral("file:///b.txt"));
               });
    QTest::newRow("a binary attachment is left out") << QByteArray(
            "DTSTART:20240105T100000\nATTACH;ENCODING=BASE64:\n SGVsbG8=\n\n"
            "SUMMARY:after\n") << EventCheck([](const Event::Ptr &e) {
        QVERIFY(e->attachments().isEmpty());
        QCOMPARE(e->summary(), QStringLiteral("after"));
    });
}

void tst_VCalFormat::eventFields()
{
    QFETCH(QByteArray, lines);
    QFETCH(EventCheck, check);
    const Event::Ptr event = readEvent(lines);
    QVERIFY(event);
    check(event);
}

void tst_VCalFormat::todoFields_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<TodoCheck>("check");

    QTest::newRow("COMPLETED with a date")
            << QByteArray("STATUS:COMPLETED\nCOMPLETED:20240105T100000Z\n")
            << TodoCheck([](const Todo::Ptr &t) {
                   QVERIFY(t->isCompleted());
                   QCOMPARE(t->status(), Incidence::StatusCompleted);
                   QCOMPARE(t->completed(), utc(2024, 1, 5, 10));
               });
    QTest::newRow("NEEDS ACTION") << QByteArray("STATUS:NEEDS ACTION\n")
                                  << TodoCheck([](const Todo::Ptr &t) {
                                         QVERIFY(!t->isCompleted());
                                         QCOMPARE(t->status(), Incidence::StatusNeedsAction);
                                     });
    QTest::newRow("no status") << QByteArray() << TodoCheck([](const Todo::Ptr &t) {
        QVERIFY(!t->isCompleted());
        QCOMPARE(t->status(), Incidence::StatusNone);
    });
    QTest::newRow("completed in lower case is not completed")
            << QByteArray("STATUS:completed\n")
            << TodoCheck([](const Todo::Ptr &t) { QVERIFY(!t->isCompleted()); });
    QTest::newRow("due at midnight: all day")
            << QByteArray("DUE:20240110T000000\n") << TodoCheck([](const Todo::Ptr &t) {
                   QVERIFY(t->hasDueDate());
                   QVERIFY(t->allDay());
                   QCOMPARE(t->dtDue().date(), QDate(2024, 1, 10));
                   QVERIFY(!t->dtStart().isValid());
               });
    QTest::newRow("start and due") << QByteArray("DTSTART:20240108T090000\nDUE:20240110T170000\n")
                                   << TodoCheck([](const Todo::Ptr &t) {
                                          QVERIFY(!t->allDay());
                                          QCOMPARE(t->dtStart(), at(berlin(), 2024, 1, 8, 9));
                                          QCOMPARE(t->dtDue(), at(berlin(), 2024, 1, 10, 17));
                                      });
    QTest::newRow("description is not the summary")
            << QByteArray("DESCRIPTION:Only a description\nPRIORITY:4\n")
            << TodoCheck([](const Todo::Ptr &t) {
                   QVERIFY(t->summary().isEmpty());
                   QCOMPARE(t->description(), QStringLiteral("Only a description"));
                   QCOMPARE(t->priority(), 4);
               });
    QTest::newRow("sequence is not read") << QByteArray(
            "SEQUENCE:5\n") << TodoCheck([](const Todo::Ptr &t) { QCOMPARE(t->revision(), 0); });
    QTest::newRow("custom properties, attachments and resources")
            << QByteArray("X-FOO:bar\nATTACH:http://example.org/notes.txt\nRESOURCES:Van;Ladder\n")
            << TodoCheck([](const Todo::Ptr &t) {
                   QCOMPARE(t->nonOstrelCustomProperty("X-FOO"), QStringLiteral("bar"));
                   QCOMPARE(t->attachments().size(), 1);
                   QCOMPARE(t->attachments().first().uri(),
                           QStringLiteral("http://example.org/notes.txt"));
                   QCOMPARE(t->resources(),
                           QStringList({QStringLiteral("Van"), QStringLiteral("Ladder")}));
               });
    QTest::newRow("recurring from its start") << QByteArray(
            "DTSTART:20240108T090000\nDUE:20240108T100000\nRRULE:W1 #0\n"
            "EXDATE:20240115T090000\n") << TodoCheck([](const Todo::Ptr &t) {
        QVERIFY(t->recurs());
        QCOMPARE(t->recurrence()->exDateTimes(), QList<QDateTime> {at(berlin(), 2024, 1, 15, 9)});
        QVERIFY(t->recurrence()->recursOn(QDate(2024, 1, 22), berlin()));
    });
}

void tst_VCalFormat::todoFields()
{
    QFETCH(QByteArray, lines);
    QFETCH(TodoCheck, check);
    const Todo::Ptr todo = readTodo(lines);
    QVERIFY(todo);
    check(todo);
}

void tst_VCalFormat::customProperties()
{
    const Event::Ptr event =
            readEvent("DTSTART:20240105T100000\nX-VELMORA-COLOUR:blue\nx-lower:kept apart\n"
                      "X-ORGANIZER:ann@example.com\n");
    QVERIFY(event);
    // Only names that begin with "X-" in upper case.
    QCOMPARE(event->customProperties().keys(), QList<QByteArray> {"X-VELMORA-COLOUR"});
    QCOMPARE(event->nonOstrelCustomProperty("X-VELMORA-COLOUR"), QStringLiteral("blue"));

    // Writing puts every property but the volatile ones onto an object.
    VCalFormat format;
    VCalFormatPrivate d(&format);
    event->setNonOstrelCustomProperty("X-OSTREL-VOLATILE-SEEN", QStringLiteral("1"));
    event->setNonOstrelCustomProperty("X-VELMORA-NOTE", QString::fromUtf8("naïve"));
    VObject *o = newVObject("VEVENT");
    d.writeCustomProperties(o, event);
    VObject *colour = isAPropertyOf(o, "X-VELMORA-COLOUR");
    VObject *note = isAPropertyOf(o, "X-VELMORA-NOTE");
    QVERIFY(colour && note);
    QVERIFY(!isAPropertyOf(o, "X-OSTREL-VOLATILE-SEEN"));
    char *text = fakeCString(vObjectUStringZValue(note));
    QCOMPARE(QString::fromUtf8(text), QString::fromUtf8("naïve"));
    deleteStr(text);
    cleanVObject(o);
    cleanStrTbl();
}

// --- Date-time helpers ----------------------------------------------------------

void tst_VCalFormat::isoDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("UTC") << QStringLiteral("20240105T103000Z") << utc(2024, 1, 5, 10, 30);
    QTest::newRow("calendar zone")
            << QStringLiteral("20240105T103000") << at(berlin(), 2024, 1, 5, 10, 30);
    QTest::newRow("date alone is midnight")
            << QStringLiteral("20240105") << at(berlin(), 2024, 1, 5);
    QTest::newRow("spring-forward gap reads with the offset before it")
            << QStringLiteral("20240331T023000") << at(berlin(), 2024, 3, 31, 3, 30);
    QTest::newRow("ISO 8601 with dashes") << QStringLiteral("2024-01-05") << QDateTime();
    QTest::newRow("empty") << QString() << QDateTime();
    QTest::newRow("short") << QStringLiteral("2024") << QDateTime();
    QTest::newRow("minutes only") << QStringLiteral("20240105T1030") << QDateTime();
    QTest::newRow("no T") << QStringLiteral("20240105 103000") << QDateTime();
    QTest::newRow("letters in the time") << QStringLiteral("20240105T1x3000") << QDateTime();
    QTest::newRow("signs in the date") << QStringLiteral("+2024105T103000") << QDateTime();
    QTest::newRow("February 30") << QStringLiteral("20240230T103000") << QDateTime();
    QTest::newRow("hour 24") << QStringLiteral("20240105T240000") << QDateTime();
    QTest::newRow("trailing text") << QStringLiteral("20240105T103000Zjunk") << QDateTime();
}

void tst_VCalFormat::isoDateTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    Format format(berlinCalendar());
    const QDateTime dt = format.ISOToQDateTime(text);
    QCOMPARE(dt.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(dt, expected);
        QCOMPARE(dt.timeSpec(), expected.timeSpec());
    }
}

void tst_VCalFormat::isoDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("date") << QStringLiteral("20240105") << QDate(2024, 1, 5);
    QTest::newRow("date of a date-time") << QStringLiteral("20240105T103000Z") << QDate(2024, 1, 5);
    QTest::newRow("short") << QStringLiteral("202401") << QDate();
    QTest::newRow("dashes") << QStringLiteral("2024-01-05") << QDate();
    QTest::newRow("month 13") << QStringLiteral("20241305") << QDate();
}

void tst_VCalFormat::isoDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    Format format(berlinCalendar());
    QCOMPARE(format.ISOToQDate(text), expected);
}

void tst_VCalFormat::dateToIso()
{
    Format format(berlinCalendar());
    QCOMPARE(format.qDateToISO(QDate(2024, 1, 5)), QStringLiteral("20240105"));
    QVERIFY(format.qDateToISO(QDate()).isNull());
}

void tst_VCalFormat::dateTimeToIso_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<bool>("zulu");
    QTest::addColumn<QString>("expected");
    QTest::newRow("UTC asked") << at(berlin(), 2024, 1, 5, 11, 30) << true
                               << QStringLiteral("20240105T103000Z");
    QTest::newRow("UTC value, not asked: still UTC")
            << utc(2024, 1, 5, 10, 30) << false << QStringLiteral("20240105T103000Z");
    QTest::newRow("zoned value in the calendar's zone")
            << at(tokyo(), 2024, 1, 5, 19, 30) << false << QStringLiteral("20240105T113000");
    QTest::newRow("invalid") << QDateTime() << true << QString();
}

void tst_VCalFormat::dateTimeToIso()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(bool, zulu);
    QFETCH(QString, expected);
    Format format(berlinCalendar());
    const QString text = format.qDateTimeToISO(dateTime, zulu);
    QCOMPARE(text, expected);
    QCOMPARE(text.isNull(), expected.isNull());
    if (!text.isNull())
        QCOMPARE(format.ISOToQDateTime(text), dateTime);
}

void tst_VCalFormat::tzOffset_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("seconds");
    QTest::newRow("+0530") << QStringLiteral("+0530") << true << 19800;
    QTest::newRow("-05") << QStringLiteral("-05") << true << -18000;
    QTest::newRow("+05:30") << QStringLiteral("+05:30") << true << 19800;
    QTest::newRow("-05:30") << QStringLiteral("-05:30") << true << -19800;
    QTest::newRow("0100 without sign") << QStringLiteral("0100") << true << 3600;
    QTest::newRow("+01: with a colon and no minutes") << QStringLiteral("+01:") << true << 3600;
    QTest::newRow("white space around") << QStringLiteral("  +02  ") << true << 7200;
    QTest::newRow("trailing characters ignored") << QStringLiteral("+0100xyz") << true << 3600;
    QTest::newRow("single digit") << QStringLiteral("5") << false << 0;
    QTest::newRow("sign and single digit") << QStringLiteral("+5") << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("sign only") << QStringLiteral("-") << false << 0;
    QTest::newRow("one minute digit") << QStringLiteral("+01:3") << false << 0;
    QTest::newRow("letters") << QStringLiteral("+ab") << false << 0;
}

void tst_VCalFormat::tzOffset()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, seconds);
    Format format(berlinCalendar());
    int result = 42;
    QCOMPARE(format.parseTZOffsetISO8601(text, result), ok);
    QCOMPARE(result, seconds);
}

void tst_VCalFormat::parseTZ_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("id up to the line end")
            << QByteArray("BEGIN:VTIMEZONE\nTZID:VCAL+01:00\nEND:VTIMEZONE\n")
            << QStringLiteral("+01:00");
    QTest::newRow("id at the end") << QByteArray("TZID:VCALEurope") << QStringLiteral("Europe");
    QTest::newRow("no VCAL id") << QByteArray("TZID:Europe/Berlin\n") << QString();
}

void tst_VCalFormat::parseTZ()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    Format format(berlinCalendar());
    const QString id = format.parseTZ(text);
    QCOMPARE(id, expected);
    QCOMPARE(id.isNull(), expected.isNull());
}

void tst_VCalFormat::parseDst_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    const QByteArray zone = "BEGIN:VTIMEZONE\r\nTZID:VCAL+01:00\r\nBEGIN:DAYLIGHT\r\n"
                            "TZNAME:CEST\r\nCOMMENT:summer\r\nTZOFFSETTO:+0200\r\n"
                            "DTSTART:20240331T020000\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
                            "TZNAME:CET\r\nCOMMENT:winter\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    QTest::newRow("daylight and standard names")
            << zone << QStringLiteral("TRUE;+02:00;CEST;CET;;");
    QTest::newRow("line feeds alone")
            << QByteArray(zone).replace("\r\n", "\n") << QStringLiteral("TRUE;+02:00;CEST;CET;;");
    QTest::newRow("no daylight part")
            << QByteArray("BEGIN:VTIMEZONE\nTZID:VCAL+01:00\nEND:VTIMEZONE\n") << QString();
    QTest::newRow("daylight part without its names")
            << QByteArray("BEGIN:DAYLIGHT\nTZOFFSETTO:+0200\n") << QString();
    QTest::newRow("cut before the standard name")
            << QByteArray("BEGIN:DAYLIGHT\nTZNAME:CEST\nCOMMENT:x\nTZOFFSETTO:+0200\nDTSTART:1\n")
            << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void tst_VCalFormat::parseDst()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    Format format(berlinCalendar());
    QByteArray argument = text;
    const QString dst = format.parseDst(argument);
    QCOMPARE(dst, expected);
    QCOMPARE(dst.isNull(), expected.isNull());
    if (text.contains("BEGIN:DAYLIGHT"))
        QVERIFY(!argument.startsWith("BEGIN:VTIMEZONE"));
    else
        QCOMPARE(argument, text);
}

void tst_VCalFormat::statusTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Attendee::PartStat>("status");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("X-ACTION") << QByteArray("X-ACTION") << Attendee::NeedsAction
                              << QByteArray("NEEDS ACTION");
    QTest::newRow("NEEDS ACTION") << QByteArray("needs action") << Attendee::NeedsAction
                                  << QByteArray("NEEDS ACTION");
    QTest::newRow("SENT") << QByteArray("SENT") << Attendee::NeedsAction
                          << QByteArray("NEEDS ACTION");
    QTest::newRow("ACCEPTED") << QByteArray("ACCEPTED") << Attendee::Accepted
                              << QByteArray("ACCEPTED");
    QTest::newRow("CONFIRMED") << QByteArray("Confirmed") << Attendee::Accepted
                               << QByteArray("ACCEPTED");
    QTest::newRow("DECLINED") << QByteArray("DECLINED") << Attendee::Declined
                              << QByteArray("DECLINED");
    QTest::newRow("TENTATIVE") << QByteArray("TENTATIVE") << Attendee::Tentative
                               << QByteArray("TENTATIVE");
    QTest::newRow("DELEGATED") << QByteArray("DELEGATED") << Attendee::Delegated
                               << QByteArray("DELEGATED");
    QTest::newRow("COMPLETED") << QByteArray("COMPLETED") << Attendee::Completed
                               << QByteArray("COMPLETED");
}

void tst_VCalFormat::statusTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(Attendee::PartStat, status);
    QFETCH(QByteArray, written);
    VCalFormat format;
    VCalFormatPrivate d(&format);
    QCOMPARE(d.readStatus(text.constData()), status);
    QCOMPARE(d.writeStatus(status), written);

    const DebugOutput debug;
    QTest::ignoreMessage(QtDebugMsg, "error setting attendee mStatus, unknown mStatus!");
    QCOMPARE(d.readStatus("IN-PROCESS"), Attendee::NeedsAction);
    QCOMPARE(d.writeStatus(Attendee::InProcess), QByteArray("NEEDS ACTION"));
    QCOMPARE(d.writeStatus(Attendee::None), QByteArray("NEEDS ACTION"));
}

void tst_VCalFormat::weekdayTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("day");
    QTest::newRow("MO") << QStringLiteral("MO ") << 0;
    QTest::newRow("WE") << QStringLiteral("WE ") << 2;
    QTest::newRow("SU") << QStringLiteral("SU ") << 6;
    QTest::newRow("without the space") << QStringLiteral("MO") << -1;
    QTest::newRow("lower case") << QStringLiteral("mo ") << -1;
    QTest::newRow("other") << QStringLiteral("XX ") << -1;
}

void tst_VCalFormat::weekdayTokens()
{
    QFETCH(QString, token);
    QFETCH(int, day);
    VCalFormat format;
    VCalFormatPrivate d(&format);
    QCOMPARE(d.numFromDay(token), day);
}

// --- Robustness -------------------------------------------------------------------

void tst_VCalFormat::parserFaults_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("events"); // -1: the text may or may not yield a document
    QTest::addColumn<QString>("summary");

    const QByteArray start = "DTSTART:20240105T100000\n";
    QTest::newRow("empty value before END:VEVENT")
            << document(vevent(start + "DESCRIPTION:\n")) << 1 << QString();
    QTest::newRow("quoted-printable equals sign before a letter")
            << document(vevent(start + "SUMMARY;ENCODING=QUOTED-PRINTABLE:a=b\n")) << 1
            << QStringLiteral("a=b");
    QTest::newRow("quoted-printable ending in a soft break at the end of the text") << QByteArray(
            "BEGIN:VCALENDAR\nBEGIN:VEVENT\n" + start + "SUMMARY;ENCODING=QUOTED-PRINTABLE:abc=")
                                                                                    << -1
                                                                                    << QString();
    QTest::newRow("quoted-printable value cut off by the end of the text") << QByteArray(
            "BEGIN:VCALENDAR\nBEGIN:VEVENT\n" + start + "SUMMARY;ENCODING=QUOTED-PRINTABLE:")
                                                                           << -1 << QString();
    QTest::newRow("empty quoted-printable value")
            << document(vevent(start + "SUMMARY;ENCODING=QUOTED-PRINTABLE:\nLOCATION:x\n")) << 1
            << QString();
    QTest::newRow("base64 value cut off by the end of the text") << QByteArray(
            "BEGIN:VCALENDAR\nBEGIN:VEVENT\n" + start + "ATTACH;ENCODING=BASE64:\n SGVsbG8")
                                                                 << -1 << QString();
    QTest::newRow("base64 with stray padding")
            << document(vevent(start + "ATTACH;ENCODING=BASE64:\n ====S=G=V=s\n\nSUMMARY:ok\n"))
            << 1 << QStringLiteral("ok");
    QTest::newRow("encoding on a line without a colon") << document(vevent(start
            + "ATTACH;ENCODING=BASE64\n SGVsbG8=\n\n"
              "SUMMARY;ENCODING=QUOTED-PRINTABLE:a=\nb\n"))
                                                        << 1 << QStringLiteral("ab");
    QTest::newRow("encoding with a broken parameter list") << document(vevent(start
            + "SUMMARY;ENCODING=QUOTED-PRINTABLE;;:x\n"
              "LOCATION:1=a\n")) << 1 << QStringLiteral("x");
    QTest::newRow("encoding named by another parameter")
            << document(vevent(start + "SUMMARY;X-TYPE=QP:=4F=4B=zz\n")) << 1
            << QStringLiteral("OK=zz");
    QTest::newRow("nul bytes") << document(vevent(start + bytes("SUMMARY:a\0b\n"))) << -1
                               << QString();
    QTest::newRow("deep nesting") << QByteArray("BEGIN:VCALENDAR\n").repeated(40)
                    + QByteArray("END:VCALENDAR\n").repeated(40)
                                  << -1 << QString();
    QTest::newRow("binary garbage")
            << bytes("\x01\xff:;=\r\r\n\n=;;::BEGIN:END:") << -1 << QString();
    QTest::newRow("mac line ends")
            << QByteArray(document(vevent(start + "SUMMARY:mac\n"))).replace('\n', '\r') << 1
            << QStringLiteral("mac");
}

void tst_VCalFormat::parserFaults()
{
    QFETCH(QByteArray, text);
    QFETCH(int, events);
    QFETCH(QString, summary);
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    const bool read = format.fromRawString(calendar, text);
    if (events < 0)
        return;
    QVERIFY(read);
    QCOMPARE(calendar->rawEvents().size(), events);
    const Event::Ptr event = calendar->event(QStringLiteral("e1"));
    QVERIFY(event);
    QCOMPARE(event->dtStart(), at(berlin(), 2024, 1, 5, 10));
    QCOMPARE(event->summary(), summary);
}

void tst_VCalFormat::truncatedFixture()
{
    // Every prefix of a real document, as a file cut off while it was written:
    // each read ends, and what it reads is a part of the whole.
    const QByteArray text = fixture("vcal-team.vcs");
    QVERIFY(!text.isEmpty());
    for (int size = 0; size <= text.size(); ++size) {
        const MemoryCalendar::Ptr calendar = berlinCalendar();
        VCalFormat format;
        if (!format.fromRawString(calendar, text.left(size)))
            continue;
        QVERIFY2(calendar->rawEvents().size() <= 2, qPrintable(QString::number(size)));
        QVERIFY2(calendar->rawTodos().size() <= 2, qPrintable(QString::number(size)));
    }
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    QVERIFY(format.fromRawString(calendar, text));
    QCOMPARE(calendar->rawEvents().size() + calendar->rawTodos().size(), 4);
}

void tst_VCalFormat::twoThreads()
{
    // The parser keeps its state in globals; reads in two threads take turns.
    const QByteArray text = fixture("vcal-team.vcs");
    const QString fileName = QFINDTESTDATA("data/vcal-team.vcs");
    QVERIFY(!text.isEmpty());
    std::atomic<int> failures {0};
    const auto reader = [&](bool fromFile) {
        for (int i = 0; i < 150; ++i) {
            const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
            VCalFormat format;
            const bool read = fromFile ? format.load(calendar, fileName)
                                       : format.fromRawString(calendar, text);
            const Event::Ptr event = calendar->event(QStringLiteral("team-standup"));
            if (!read || calendar->rawEvents().size() != 2 || calendar->rawTodos().size() != 2
                    || !event || event->attendees().size() != 2
                    || event->summary() != QLatin1String("Team stand-up")
                    || format.loadedProductId()
                            != QLatin1String("-//Velmora//Team planner 1.0//EN"))
                ++failures;
        }
    };
    std::thread first(reader, false);
    std::thread second(reader, true);
    first.join();
    second.join();
    QCOMPARE(failures.load(), 0);
}

namespace {

// Starts another vCalendar read from inside the calendar's notification.
class NestedReader : public Calendar::CalendarObserver
{
public:
    void calendarIncidenceAdded(const Incidence::Ptr &) override
    {
        const MemoryCalendar::Ptr other(new MemoryCalendar(QTimeZone::utc()));
        VCalFormat format;
        m_results.append(
                format.fromRawString(other, document(vevent("DTSTART:20240105T100000\n"))));
    }
    QList<bool> m_results;
};

} // namespace

void tst_VCalFormat::readInsideNotification()
{
    // The parser cannot run twice at once, not even on one thread: the inner
    // read is refused instead of waiting for the outer one forever.
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    NestedReader observer;
    calendar->registerObserver(&observer);
    VCalFormat format;
    QTest::ignoreMessage(
            QtWarningMsg, "Refusing a vCalendar read inside another one on the same thread");
    QVERIFY(format.fromRawString(calendar, document(vevent("DTSTART:20240105T100000\n"))));
    calendar->unregisterObserver(&observer);
    QCOMPARE(observer.m_results, QList<bool> {false});
    QVERIFY(calendar->event(QStringLiteral("e1")));

    // Outside the notification the next read works.
    const MemoryCalendar::Ptr other = berlinCalendar();
    QVERIFY(format.fromRawString(other, document(vevent("DTSTART:20240105T100000\n"))));
}

// --- Producers ----------------------------------------------------------------

void tst_VCalFormat::documentZone_data()
{
    QTest::addColumn<QByteArray>("zoneId"); // the calendar's zone
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QByteArray>("startZone"); // empty: any zone

    const QByteArray standard("VERSION:1.0\nTZ:+01:00\n");
    QTest::newRow("offset in another zone's calendar")
            << QByteArray("Asia/Tokyo") << standard << QByteArray("20240105T100000")
            << utc(2024, 1, 5, 9) << QByteArray();
    QTest::newRow("offset in summer, no daylight rule")
            << QByteArray("Asia/Tokyo") << standard << QByteArray("20240705T100000")
            << utc(2024, 7, 5, 9) << QByteArray();
    const QByteArray newYork("VERSION:1.0\nTZ:-05:00\n"
                             "DAYLIGHT:TRUE;-04;20240310T020000;20241103T020000;EDT;EST\n");
    QTest::newRow("daylight rule, winter")
            << QByteArray("Asia/Tokyo") << newYork << QByteArray("20240105T100000")
            << utc(2024, 1, 5, 15) << QByteArray();
    QTest::newRow("daylight rule, summer")
            << QByteArray("Asia/Tokyo") << newYork << QByteArray("20240705T100000")
            << utc(2024, 7, 5, 14) << QByteArray();
    // A rule the calendar's zone follows: the time is in that zone, so that a
    // recurrence keeps its wall-clock time.
    const QByteArray central("VERSION:1.0\nTZ:+01:00\n"
                             "DAYLIGHT:TRUE;+02;20240331T020000;20241027T030000;CEST;CET\n");
    QTest::newRow("daylight rule of the calendar's zone")
            << QByteArray("Europe/Berlin") << central << QByteArray("20240705T100000")
            << utc(2024, 7, 5, 8) << QByteArray("Europe/Berlin");
    QTest::newRow("UTC text ignores TZ")
            << QByteArray("Asia/Tokyo") << newYork << QByteArray("20240705T100000Z")
            << utc(2024, 7, 5, 10) << QByteArray("UTC");
}

void tst_VCalFormat::documentZone()
{
    QFETCH(QByteArray, zoneId);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, start);
    QFETCH(QDateTime, instant);
    QFETCH(QByteArray, startZone);

    const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone(zoneId)));
    VCalFormat format;
    QVERIFY(format.fromRawString(calendar,
            document(
                    vevent("DTSTART:" + start + "\nRRULE:W1 #3\nDALARM:" + start + "\n"), header)));
    QCOMPARE(calendar->timeZoneId(), zoneId);
    const Event::Ptr event = calendar->event(QStringLiteral("e1"));
    QVERIFY(event);
    QVERIFY(!event->allDay());
    QCOMPARE(event->dtStart(), instant);
    QCOMPARE(event->alarms().first()->time(), instant);
    if (startZone == "UTC")
        QVERIFY(event->dtStart().timeSpec() == Qt::UTC);
    else if (!startZone.isEmpty())
        QCOMPARE(event->dtStart().timeZone().id(), startZone);

    // A local midnight is the day written, in any zone.
    const MemoryCalendar::Ptr days(new MemoryCalendar(QTimeZone(zoneId)));
    QVERIFY(format.fromRawString(
            days, document(vevent("DTSTART:20240105T000000\nDTEND:20240106T000000\n"), header)));
    const Event::Ptr day = days->event(QStringLiteral("e1"));
    QVERIFY(day->allDay());
    QCOMPARE(day->dtStart().date(), QDate(2024, 1, 5));
}

void tst_VCalFormat::openTodoWithEmptyCompleted()
{
    // Phones write an open to-do this way; it was read as completed now.
    const Todo::Ptr todo = readTodo("SUMMARY:Call back\nSTATUS:NEEDS ACTION\nCOMPLETED:\n");
    QVERIFY(todo);
    QVERIFY(!todo->isCompleted());
    QVERIFY(!todo->completed().isValid());
    QCOMPARE(todo->percentComplete(), 0);
    QCOMPARE(todo->status(), Incidence::StatusNeedsAction);

    const MemoryCalendar::Ptr calendar = berlinCalendar();
    calendar->addTodo(Todo::Ptr(todo->clone()));
    const QString text = ICalFormat().toString(calendar);
    QVERIFY(!text.contains(QLatin1String("COMPLETED:")));
    QVERIFY(!text.contains(QLatin1String("PERCENT-COMPLETE:100")));
    QVERIFY(text.contains(QLatin1String("STATUS:NEEDS-ACTION")));
}

void tst_VCalFormat::alarmRepetition_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("snoozeSeconds"); // compared when the alarm repeats
    QTest::addColumn<int>("repeatCount");

    QTest::newRow("display") << QByteArray("DALARM:20250304T074500Z;PT5M;2;Text") << 300 << 2;
    QTest::newRow("audio") << QByteArray("AALARM:20250304T074500Z;PT1H;3;;file:///bell.wav") << 3600
                           << 3;
    QTest::newRow("no repetition") << QByteArray("DALARM:20250304T074500Z;;;Text") << 0 << 0;
    QTest::newRow("snooze without count")
            << QByteArray("DALARM:20250304T074500Z;PT5M;;Text") << 0 << 0;
    QTest::newRow("malformed snooze")
            << QByteArray("DALARM:20250304T074500Z;5 minutes;2;Text") << 0 << 0;
}

void tst_VCalFormat::alarmRepetition()
{
    QFETCH(QByteArray, line);
    QFETCH(int, snoozeSeconds);
    QFETCH(int, repeatCount);

    for (bool todo : {false, true}) {
        const QByteArray lines = "DTSTART:20250304T080000Z\n" + line + "\n";
        const Incidence::Ptr incidence =
                todo ? Incidence::Ptr(readTodo(lines)) : Incidence::Ptr(readEvent(lines));
        QVERIFY(incidence);
        QCOMPARE(incidence->alarms().size(), 1);
        const Alarm::Ptr alarm = incidence->alarms().first();
        QCOMPARE(alarm->time(), utc(2025, 3, 4, 7, 45));
        QCOMPARE(alarm->repeatCount(), repeatCount);
        if (repeatCount > 0)
            QCOMPARE(alarm->snoozeTime().asSeconds(), snoozeSeconds);
    }
}

void tst_VCalFormat::spacedAttendeeStatus()
{
    // The space of "NEEDS ACTION" in a parameter value made the parser drop
    // the attendee.
    const Event::Ptr event =
            readEvent("DTSTART:20240105T100000\n"
                      "ATTENDEE;ROLE=ATTENDEE;STATUS=NEEDS ACTION:Ann <ann@example.org>\n"
                      "ATTENDEE;STATUS=ACCEPTED:Bob <bob@example.org>\n"
                      "SUMMARY:Review\n");
    QVERIFY(event);
    QCOMPARE(event->summary(), QStringLiteral("Review"));
    const Attendee::List attendees = event->attendees();
    QCOMPARE(attendees.size(), 2);
    QCOMPARE(attendees.at(0).email(), QStringLiteral("ann@example.org"));
    QCOMPARE(attendees.at(0).status(), Attendee::NeedsAction);
    QCOMPARE(attendees.at(1).email(), QStringLiteral("bob@example.org"));
    QCOMPARE(attendees.at(1).status(), Attendee::Accepted);
}

void tst_VCalFormat::longDocument_data()
{
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("propertiesPerEvent");

    QTest::newRow("2,000 events") << 2000 << 1;
    QTest::newRow("600 events of many properties") << 600 << 12;
}

void tst_VCalFormat::longDocument()
{
    QFETCH(int, events);
    QFETCH(int, propertiesPerEvent);

    // The parser's stack held about 490 events of a few lines; the text is
    // handed over in parts, and the document's TZ and the relations across
    // parts hold for all of them.
    QByteArray body = vtodo("SUMMARY:Child\nRELATED-TO:last\n", "child");
    for (int i = 0; i < events; ++i) {
        QByteArray lines = "DTSTART:20240105T100000\nSUMMARY:Event " + QByteArray::number(i) + '\n';
        for (int p = 0; p < propertiesPerEvent; ++p)
            lines += "X-EXTRA-" + QByteArray::number(p) + ":v\n";
        body += vevent(lines, "e" + QByteArray::number(i));
    }
    body += vtodo("SUMMARY:Parent\n", "last");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("long.vcs"));
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(document(body, "VERSION:1.0\nPRODID:-//Velmora//long//EN\nTZ:+09:00\n"));
    }
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    VCalFormat format;
    QVERIFY(format.load(calendar, fileName));
    QCOMPARE(calendar->rawEvents().size(), events);
    QCOMPARE(calendar->rawTodos().size(), 2);
    QCOMPARE(format.loadedProductId(), QStringLiteral("-//Velmora//long//EN"));
    const Event::Ptr last = calendar->event(QStringLiteral("e") + QString::number(events - 1));
    QVERIFY(last);
    QCOMPARE(last->dtStart(), utc(2024, 1, 5, 1));
    QCOMPARE(last->customProperties().size(), propertiesPerEvent);
    QCOMPARE(calendar->todo(QStringLiteral("child"))->relatedTo(), QStringLiteral("last"));
    QCOMPARE(calendar->relations(QStringLiteral("last")).size(), 1);
}

void tst_VCalFormat::iCalendarWithoutVersion_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("uids");

    const QByteArray iCalendarEvent("BEGIN:VEVENT\nUID:ical\nDTSTAMP:20240101T000000Z\n"
                                    "DTSTART;VALUE=DATE:20240105\nDTEND;VALUE=DATE:20240106\n"
                                    "RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Weekly\nEND:VEVENT\n");
    QTest::newRow("one calendar") << QByteArray(
            "BEGIN:VCALENDAR\nPRODID:-//Other//EN\n" + iCalendarEvent + "END:VCALENDAR\n")
                                  << QStringList {QStringLiteral("ical")};
    QTest::newRow("second of two calendars")
            << QByteArray("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Other//EN\n"
                          "BEGIN:VEVENT\nUID:first\nDTSTAMP:20240101T000000Z\n"
                          "DTSTART:20240105T100000Z\nEND:VEVENT\nEND:VCALENDAR\n"
                          "BEGIN:VCALENDAR\nPRODID:-//Other//EN\n"
                       + iCalendarEvent + "END:VCALENDAR\n")
            << QStringList {QStringLiteral("first"), QStringLiteral("ical")};
}

void tst_VCalFormat::iCalendarWithoutVersion()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, uids);

    // Read as iCalendar, with a warning, not through the vCalendar reader,
    // which dropped the rule, moved the end and read one calendar of two.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("noversion.ics"));
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    FileStorage storage(calendar, fileName);
    QTest::ignoreMessage(
            QtWarningMsg, "No VERSION property found: reading the calendar as iCalendar 2.0");
    QVERIFY(storage.load());
    QStringList read;
    for (const Event::Ptr &event : calendar->rawEvents())
        read.append(event->uid());
    read.sort();
    QCOMPARE(read, uids);
    const Event::Ptr event = calendar->event(QStringLiteral("ical"));
    QVERIFY(event->allDay());
    QCOMPARE(event->dtEnd().date(), QDate(2024, 1, 5));
    QVERIFY(event->recurs());
    QCOMPARE(event->recurrence()->duration(), 3);
}

void tst_VCalFormat::partlyUnreadableICalendarIsNotVCalendar()
{
    // One VCALENDAR of two is refused by the iCalendar reader (vCalendar's TZ
    // without VERSION). The vCalendar fall-back would read only part of the
    // file and a save would lose the rest, so the load fails instead.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("mixed.ics"));
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Other//EN\n"
                   "BEGIN:VEVENT\nUID:first\nDTSTAMP:20240101T000000Z\n"
                   "DTSTART:20240105T100000Z\nEND:VEVENT\nEND:VCALENDAR\n"
                   "BEGIN:VCALENDAR\nPRODID:-//Other//EN\nTZ:+01:00\n"
                   "BEGIN:VEVENT\nUID:second\nDTSTART:20240106T100000\nEND:VEVENT\n"
                   "END:VCALENDAR\n");
    }
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    FileStorage storage(calendar, fileName);
    QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("mixed.ics is iCalendar 2.0 that does not read")));
    QVERIFY(!storage.load());
    QVERIFY(!calendar->event(QStringLiteral("second")));
}

QTEST_GUILESS_MAIN(tst_VCalFormat)
#include "tst_vcalformat.moc"
