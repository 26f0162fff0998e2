/*
 * Checks the text that ICalFormatImpl produces from calendar objects, using QTest and libical.
 * Most cases are table rows: a data function stores a callable that builds an incidence, and
 * components() runs it, writes the incidence, compares content lines and time zones, has libical
 * read the text back, and writes once more to see that nothing moves. dateTimeProperty() does the
 * same for single date-time properties, down to years beyond libical's own range. The remaining
 * tests call the writer directly and look at what it changes in the model, at parts it leaves out
 * and at the calendar header. The clock fixed for to-dos is shared by all tests, so cleanup()
 * replaces it after each of them.
 */
#include "icalformatimpl_p.h"
#include "todo_p.h"
#include "testsupport.h"

#include <Velmora/alarm.h>
#include <Velmora/calformat.h>
#include <Velmora/event.h>
#include <Velmora/freebusy.h>
#include <Velmora/freebusyperiod.h>
#include <Velmora/journal.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/todo.h>

#include <QLoggingCategory>
#include <QTest>

#include <libical/ical.h>

#include <functional>

using namespace Velmora;
using namespace VelmoraTest;

using Maker = std::function<IncidenceBase::Ptr()>;
// addColumn<Maker>() and QFETCH store the callable in Qt's meta-type system, which knows a
// std::function type only once it is declared here.
Q_DECLARE_METATYPE(Maker)

namespace {

// The _r call hands over a buffer that the caller has to free, unlike the plain variant, whose
// buffers libical recycles. The QByteArray copies the text first, so the buffer can be released
// before returning.
QByteArray render(icalcomponent *component)
{
    char *text = icalcomponent_as_ical_string_r(component);
    const QByteArray result(text);
    icalmemory_free_buffer(text);
    return result;
}

// The content lines of a rendering, unfolded (RFC 5545 §3.1).
QByteArrayList contentLines(QByteArray text)
{
    // Unfolding has to come before the line ends are simplified. A folded line continues after
    // CRLF and one space, so once CRLF has become a bare newline this pattern would match nothing,
    // and one long property would be split into several entries.
    text.replace("\r\n ", "");
    text.replace("\r\n", "\n");
    QByteArrayList lines = text.split('\n');
    // The text ends with a line break, so split() yields an empty last entry. It has to go because
    // dateTimeProperty() and calendarHeader() count or compare the complete list.
    lines.removeAll(QByteArray());
    return lines;
}

// The X-LIC-ERROR properties libical leaves when it reads the text back;
// -1 if it cannot read it at all.
int libicalErrors(const QByteArray &text)
{
    ICalComponentPtr parsed(icalcomponent_new_from_string(text.constData()));
    if (!parsed)
        return -1;
    return icalcomponent_count_errors(parsed.get());
}

// Order and repeats are kept as they are. A comparison with the result therefore checks which
// zones were used, in what order they were first used, and that none is listed twice.
QStringList zoneIds(const QVector<QTimeZone> &zones)
{
    QStringList ids;
    for (const QTimeZone &zone : zones)
        ids << QString::fromLatin1(zone.id());
    return ids;
}

using EventSetup = std::function<void(Event &)>;
using TodoSetup = std::function<void(Todo &)>;

// An event with fixed creation and modification times, prepared by @p setup.
Maker makeEvent(const EventSetup &setup)
{
    // The lambda keeps its own copy of setup, because it runs in components(), long after
    // components_data() has returned. Each call builds a new event. The setup comes last, so a row
    // can override the two time stamps; rows that leave them alone can expect
    // CREATED:20240501T120000Z and DTSTAMP:20240502T120000Z.
    return [setup] {
        Event::Ptr event(new Event);
        event->setCreated(utc(2024, 5, 1, 12));
        event->setLastModified(utc(2024, 5, 2, 12));
        setup(*event);
        return event;
    };
}

Maker makeTodo(const TodoSetup &setup)
{
    return [setup] {
        Todo::Ptr todo(new Todo);
        todo->setCreated(utc(2024, 5, 1, 12));
        todo->setLastModified(utc(2024, 5, 2, 12));
        setup(*todo);
        return todo;
    };
}

// An event at 10:00 Berlin with the one alarm @p setup prepares.
Maker eventWithAlarm(const std::function<void(Alarm &)> &setup)
{
    // The start in Berlin is why alarm rows expect Europe/Berlin among the zones even when the
    // alarm itself names none. The alarm is enabled before setup runs, so that a row can still
    // switch it off.
    return makeEvent([setup](Event &event) {
        event.setDtStart(at(berlin(), 2024, 6, 1, 10));
        const Alarm::Ptr alarm = event.newAlarm();
        alarm->setEnabled(true);
        setup(*alarm);
    });
}

Maker freeBusyWith(const FreeBusyPeriod &period)
{
    // The period is captured by value, as the caller's object is gone when the row runs. Start and
    // end are midnight UTC, so the component reads DTSTART:20240601T000000Z and
    // DTEND:20240602T000000Z and adds no zone.
    return [period] {
        FreeBusy::Ptr freeBusy(new FreeBusy(QVector<FreeBusyPeriod> {period}));
        freeBusy->setDtStart(utc(2024, 6, 1));
        freeBusy->setDtEnd(utc(2024, 6, 2));
        return freeBusy;
    };
}

// Takes a plain number so that the loop in components_data() can count through the kinds, and so
// that a row can ask for kind 5, for which the writer has no FBTYPE name.
FreeBusyPeriod typedPeriod(int type)
{
    FreeBusyPeriod period(utc(2024, 6, 1, 10), utc(2024, 6, 1, 11));
    period.setType(FreeBusyPeriod::FreeBusyType(type));
    return period;
}

// The rows of tst_ICalWriter::components(); the maker comes last, so that
// the expected text stands next to the row's name.
void addRow(const char *name, const QByteArrayList &expected, const QByteArrayList &absent,
        const QStringList &zones, const Maker &make)
{
    // The values are streamed in the column order that components_data() declares: make, expected,
    // absent, zones. QTest checks the type of each value against its column at run time, so a
    // change of order there has to be repeated here and in the free/busy loop.
    QTest::newRow(name) << make << expected << absent << zones;
}

void eventRow(const char *name, const QByteArrayList &expected, const QByteArrayList &absent,
        const QStringList &zones, const EventSetup &setup)
{
    addRow(name, expected, absent, zones, makeEvent(setup));
}

void todoRow(const char *name, const QByteArrayList &expected, const QByteArrayList &absent,
        const QStringList &zones, const TodoSetup &setup)
{
    addRow(name, expected, absent, zones, makeTodo(setup));
}

void alarmRow(const char *name, const QByteArrayList &expected, const QByteArrayList &absent,
        const QStringList &zones, const std::function<void(Alarm &)> &setup)
{
    addRow(name, expected, absent, zones, eventWithAlarm(setup));
}

// Enables the debug messages of the brava.velmora category for as long as the object lives.
// Without this the category may swallow the message, and a test that announced it with
// ignoreMessage() would fail because it never arrived. The destructor sets a new rule string; it
// does not restore rules saved from before.
struct DebugOutput
{
    DebugOutput() { QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora.debug=true")); }
    ~DebugOutput() { QLoggingCategory::setFilterRules(QString()); }
};

} // namespace

// QTest finds the tests by their slots: one ending in _data fills the table for the slot of the
// same name, which is then called once per row. cleanup() is a reserved name and not a test of its
// own.
class tst_ICalWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void components_data();
    void components();
    void dateTimeProperty_data();
    void dateTimeProperty();
    void changesToTheModel();
    void repeatedWriteInCalendar();
    void invalidAlarm();
    void partsWithoutValue();
    void calendarHeader();
};

// QTest calls this after each test function, and after each row of one with a table. A time fixed
// by one to-do row is thus replaced before the next row runs.
void tst_ICalWriter::cleanup()
{
    TodoClock::setFixedUtc(QDateTime());
}

// Each row makes an incidence; its rendering must hold the expected lines in
// this order and no line beginning with an absent prefix, name exactly the
// zones listed, read back in libical without errors and come out the same
// when written again.
void tst_ICalWriter::components_data()
{
    // These names are what QFETCH looks up in components(), and their order is the order in which
    // addRow() streams the values.
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<QByteArrayList>("absent");
    QTest::addColumn<QStringList>("zones");

    const QStringList none;
    const QStringList berlinOnly {QStringLiteral("Europe/Berlin")};

    // --- Event dates and zones

    eventRow("all-day event 1 to 3 June ends on the 4th, no zone",
            {"DTSTART;VALUE=DATE:20240601", "DTEND;VALUE=DATE:20240604", "TRANSP:OPAQUE"},
            {"DTSTART;TZID", "DTEND;TZID"}, none, [](Event &e) {
                // The event counts its last day in, while DTEND of a DATE value is the first day
                // after it: an end on 3 June is written as 20240604. Both dates are given in
                // Berlin, yet the zone list stays empty because a DATE carries no TZID.
                e.setDtStart(at(berlin(), 2024, 6, 1));
                e.setDtEnd(at(berlin(), 2024, 6, 3));
                e.setAllDay(true);
            });
    eventRow("end equal to start writes no DTEND", {"DTSTART;TZID=Europe/Berlin:20240601T100000"},
            {"DTEND"}, berlinOnly, [](Event &e) {
                e.setDtStart(at(berlin(), 2024, 6, 1, 10));
                e.setDtEnd(at(berlin(), 2024, 6, 1, 10));
            });
    eventRow("named zone: TZID and wall time, the zone listed once",
            {"DTSTART;TZID=Europe/Berlin:20240601T100000",
                    "DTEND;TZID=Europe/Berlin:20240601T113000"},
            {}, berlinOnly, [](Event &e) {
                e.setDtStart(at(berlin(), 2024, 6, 1, 10));
                e.setDtEnd(at(berlin(), 2024, 6, 1, 11, 30));
            });
    eventRow("UTC: trailing Z, no TZID", {"DTSTART:20240601T080000Z", "DTEND:20240601T090000Z"},
            {"DTSTART;TZID"}, none, [](Event &e) {
                e.setDtStart(utc(2024, 6, 1, 8));
                e.setDtEnd(utc(2024, 6, 1, 9));
            });
    eventRow("offset 0 counts as UTC", {"DTSTART:20240601T080000Z"}, {"DTSTART;TZID"}, none,
            [](Event &e) {
                // The time is built with an offset of zero instead of Qt::UTC, which are different
                // time specs in Qt. Both have to end in the same form with a trailing Z.
                e.setDtStart(QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::OffsetFromUTC, 0));
            });
    eventRow("floating: neither Z nor TZID", {"DTSTART:20240601T100000"}, {"DTSTART;TZID"}, none,
            [](Event &e) {
                e.setDtStart(QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::LocalTime));
            });
    eventRow("zones listed in order of first use, each once",
            {"RECURRENCE-ID;TZID=Europe/Berlin:20240601T100000",
                    "EXDATE;TZID=America/New_York:20240603T040000",
                    "RDATE;TZID=Europe/Berlin:20240604T100000",
                    "DTSTART;TZID=Asia/Tokyo:20240601T100000",
                    "DTEND;TZID=Europe/Berlin:20240601T110000"},
            {},
            {QStringLiteral("Europe/Berlin"), QStringLiteral("America/New_York"),
                    QStringLiteral("Asia/Tokyo")},
            [](Event &e) {
                // The setters run in another order than the writer, which puts RECURRENCE-ID first
                // and DTSTART near the end. Berlin is met first through RECURRENCE-ID, New York
                // through EXDATE, Berlin again through RDATE, and Tokyo only through DTSTART. The
                // expected list follows that path, so moving a property in the writer can change
                // the order of the zones.
                e.setDtStart(at(tokyo(), 2024, 6, 1, 10));
                e.setDtEnd(at(berlin(), 2024, 6, 1, 11));
                e.setRecurrenceId(at(berlin(), 2024, 6, 1, 10));
                e.recurrence()->addExDateTime(at(newYork(), 2024, 6, 3, 4));
                e.recurrence()->addRDateTime(at(berlin(), 2024, 6, 4, 10));
            });
    eventRow("transparent event", {"TRANSP:TRANSPARENT"}, {"DTSTART"}, none,
            [](Event &e) { e.setTransparency(Event::Transparent); });
    eventRow("duration instead of an end", {"DURATION:PT1H30M", "DTSTART:20240601T080000Z"},
            {"DTEND"}, none, [](Event &e) {
                // 5400 seconds are written as PT1H30M. In the output DURATION stands before
                // DTSTART, and no DTEND may appear beside it.
                e.setDtStart(utc(2024, 6, 1, 8));
                e.setDuration(Duration(5400));
            });

    // --- Recurrence

    eventRow("rule without end: neither COUNT nor UNTIL", {"RRULE:FREQ=DAILY"}, {}, none,
            [](Event &e) {
                e.setDtStart(utc(2024, 6, 1, 8));
                // A duration of -1 means that the rule has no end. Expected lines are compared
                // whole, so RRULE:FREQ=DAILY also shows that an interval of 1 is not written out;
                // the row after this one gives a duration of 3 and gets COUNT=3.
                e.recurrence()->setDaily(1);
                e.recurrence()->setDuration(-1);
            });
    eventRow("rule with a count", {"RRULE:FREQ=DAILY;COUNT=3"}, {}, none, [](Event &e) {
        e.setDtStart(utc(2024, 6, 1, 8));
        e.recurrence()->setDaily(1);
        e.recurrence()->setDuration(3);
    });
    eventRow("exception rule; a rule without frequency is left out",
            {"RRULE:FREQ=DAILY", "EXRULE:FREQ=WEEKLY;INTERVAL=2"}, {"RRULE:FREQ=NONE"}, none,
            [](Event &e) {
                e.setDtStart(utc(2024, 6, 1, 8));
                e.recurrence()->setDaily(1);
                // This rule gets a start but no recurrence type, so there is no frequency to write
                // and it has to vanish from the text. The weekly exception rule has an interval of
                // 2, which does appear as INTERVAL=2.
                auto *none = new RecurrenceRule;
                none->setStartDt(utc(2024, 6, 1, 8));
                e.recurrence()->addRRule(none);
                auto *weekly = new RecurrenceRule;
                weekly->setStartDt(utc(2024, 6, 1, 8));
                weekly->setRecurrenceType(RecurrenceRule::PeriodWeekly);
                weekly->setFrequency(2);
                e.recurrence()->addExRule(weekly);
            });
    eventRow("dates of the recurrence as DATE values",
            {"EXDATE;VALUE=DATE:20240605", "RDATE;VALUE=DATE:20240610"}, {}, none, [](Event &e) {
                e.setDtStart(at(berlin(), 2024, 6, 1));
                e.setAllDay(true);
                e.recurrence()->setDaily(1);
                e.recurrence()->addExDate(QDate(2024, 6, 5));
                e.recurrence()->addRDate(QDate(2024, 6, 10));
            });
    // Without a TZID a zoned period would come back as floating time.
    eventRow("RDATE period keeps the zone of its start",
            {"RDATE;VALUE=PERIOD;TZID=Europe/Berlin:20240610T100000/20240610T120000",
                    "RDATE;VALUE=PERIOD;TZID=Europe/Berlin:20240611T100000/PT2H"},
            {}, berlinOnly, [](Event &e) {
                // One TZID covers both ends of a period, so the end is converted to the zone of
                // the start: 19:00 in Tokyo is 10:00 UTC and is written as 12:00 in Berlin. Tokyo
                // therefore stays out of the zone list. The second period keeps its length instead
                // of gaining an end, 7200 seconds as PT2H.
                e.setDtStart(utc(2024, 6, 1, 8));
                e.recurrence()->addRDateTimePeriod(
                        Period(at(berlin(), 2024, 6, 10, 10), at(tokyo(), 2024, 6, 10, 19)));
                e.recurrence()->addRDateTimePeriod(
                        Period(at(berlin(), 2024, 6, 11, 10), Duration(7200)));
            });
    eventRow("RDATE period in UTC", {"RDATE;VALUE=PERIOD:20240610T080000Z/20240610T100000Z"}, {},
            none, [](Event &e) {
                // The same rule with a start in UTC: the end at 12:00 in Berlin becomes 10:00Z,
                // and Berlin is not listed.
                e.setDtStart(utc(2024, 6, 1, 8));
                e.recurrence()->addRDateTimePeriod(
                        Period(utc(2024, 6, 10, 8), at(berlin(), 2024, 6, 10, 12)));
            });

    // --- Identity and custom properties

    eventRow("scheduling id differs: UID is the scheduling id, the uid travels along",
            {"X-OSTREL-PELLUN-ID:uid-1", "CREATED:20240501T120000Z", "UID:sched-1"}, {"UID:uid-1"},
            none, [](Event &e) {
                // The first argument is the scheduling id, the second the uid. When they differ,
                // UID carries sched-1, and uid-1 would be lost to a reader if it were not written
                // as X-OSTREL-PELLUN-ID.
                e.setSchedulingID(QStringLiteral("sched-1"), QStringLiteral("uid-1"));
            });
    eventRow("scheduling id equal to the uid drops a stale application property", {"UID:uid-1"},
            {"X-OSTREL-PELLUN-ID"}, none, [](Event &e) {
                e.setSchedulingID(QString(), QStringLiteral("uid-1"));
                // This sets the very property that the row above expects as X-OSTREL-PELLUN-ID.
                // Its absence from the text shows that the writer takes the old value out and does
                // not merely refrain from adding one.
                e.setCustomProperty("PELLUN", "ID", QStringLiteral("stale"));
            });
    eventRow("custom properties in name order with their parameters",
            {"X-ALPHA:a, b; c", "X-BETA;LANGUAGE=de;X-NOTE=\"a;b\":b", "X-ZETA:last"}, {}, none,
            [](Event &e) {
                // The properties are added as ZETA, BETA, ALPHA and expected in the order of their
                // names. The value of X-ALPHA keeps its comma and semicolon without backslashes,
                // and the semicolon inside the quotes of X-NOTE must not be taken for the end of
                // the parameter.
                e.setNonOstrelCustomProperty("X-ZETA", QStringLiteral("last"));
                e.setNonOstrelCustomProperty("X-BETA", QStringLiteral("b"),
                        QStringLiteral("LANGUAGE=de;X-NOTE=\"a;b\""));
                e.setNonOstrelCustomProperty("X-ALPHA", QStringLiteral("a, b; c"));
            });
    eventRow("volatile properties are never written", {"BEGIN:VALARM", "ACTION:DISPLAY"},
            {"X-OSTREL-VOLATILE"}, none, [](Event &e) {
                // Volatile properties can enter in three ways: by full name, by application and
                // key, and on an alarm. One absent prefix covers them all, since the lines of the
                // nested VALARM are searched together with those of the event.
                e.setNonOstrelCustomProperty("X-OSTREL-VOLATILE-CACHE", QStringLiteral("1"));
                e.setCustomProperty("VOLATILE", "STATE", QStringLiteral("2"));
                const Alarm::Ptr alarm = e.newAlarm();
                alarm->setDisplayAlarm(QStringLiteral("Hi"));
                alarm->setNonOstrelCustomProperty("X-OSTREL-VOLATILE-SHOWN", QStringLiteral("3"));
            });
    // libical drops an empty value with an error when it reads it back.
    eventRow("empty custom value and empty comment are left out", {"COMMENT:second"}, {"X-EMPTY"},
            none, [](Event &e) {
                e.setNonOstrelCustomProperty("X-EMPTY", QStringLiteral(""));
                e.addComment(QString());
                e.addComment(QStringLiteral("second"));
            });

    // --- Incidence fields

    eventRow("fields in their fixed order",
            {"ORGANIZER;CN=Boss:MAILTO:boss@example.org", "DTSTAMP:20240502T120000Z",
                    "CONTACT:Desk\\, room 4", "URL:https://example.org/e",
                    "CREATED:20240501T120000Z", "SEQUENCE:2", "LAST-MODIFIED:20240502T120000Z",
                    "DESCRIPTION:Line 1\\nLine 2", "SUMMARY;X-OSTREL-TEXTFORMAT=HTML:<b>Plan</b>",
                    "LOCATION:Room 4", "STATUS:CONFIRMED", "CLASS:CONFIDENTIAL", "COLOR:darkred",
                    "GEO:52.500000;13.250000", "PRIORITY:3", "CATEGORIES:Work,Travel",
                    "RELATED-TO:parent-uid", "RELATED-TO;RELTYPE=CHILD:child-uid"},
            {"RELATED-TO:child-uid", "LOCATION;"}, none, [](Event &e) {
                e.setOrganizer(Person(QStringLiteral("Boss"), QStringLiteral("boss@example.org")));
                e.addContact(QStringLiteral("Desk, room 4"));
                e.setUrl(QUrl(QStringLiteral("https://example.org/e")));
                e.setRevision(2);
                e.setDescription(QStringLiteral("Line 1\nLine 2"));
                e.setSummary(QStringLiteral("<b>Plan</b>"), true);
                e.setLocation(QStringLiteral("Room 4"));
                e.setStatus(Incidence::StatusConfirmed);
                e.setSecrecy(Incidence::SecrecyConfidential);
                e.setColor(QStringLiteral("darkred"));
                // 52.5 and 13.25 are exact in binary floating point, so the six decimals come out
                // as 52.500000 and 13.250000. A value such as 52.1 held as a float could show
                // rounding digits here.
                e.setGeoLatitude(52.5f);
                e.setGeoLongitude(13.25f);
                e.setPriority(3);
                e.setCategories(QStringList {QStringLiteral("Work"), QStringLiteral("Travel")});
                e.setRelatedTo(QStringLiteral("parent-uid"));
                e.setRelatedTo(QStringLiteral("child-uid"), Incidence::RelTypeChild);
            });
    // Nothing is set beyond the two time stamps of makeEvent(). DTSTAMP shows 2 May, the
    // modification time, and not 1 May, the creation time.
    eventRow("defaults write no STATUS, CLASS, SEQUENCE, PRIORITY or GEO",
            {"DTSTAMP:20240502T120000Z"},
            {"STATUS", "CLASS", "SEQUENCE", "PRIORITY", "GEO", "DTSTART", "DESCRIPTION",
                    "CATEGORIES"},
            none, [](Event &) {});
    eventRow("private secrecy", {"CLASS:PRIVATE"}, {}, none,
            [](Event &e) { e.setSecrecy(Incidence::SecrecyPrivate); });
    eventRow("canceled event", {"STATUS:CANCELLED"}, {}, none,
            [](Event &e) { e.setStatus(Incidence::StatusCanceled); });
    eventRow("custom status", {"STATUS:ON-HOLD"}, {}, none,
            [](Event &e) { e.setCustomStatus(QStringLiteral("ON-HOLD")); });
    eventRow("recurrence id for this and future",
            {"RECURRENCE-ID;TZID=Europe/Berlin;RANGE=THISANDFUTURE:20240608T100000"}, {},
            berlinOnly, [](Event &e) {
                e.setRecurrenceId(at(berlin(), 2024, 6, 8, 10));
                e.setThisAndFuture(true);
            });

    // --- Attendees, attachments, conferences

    eventRow("attendee parameters",
            {"ATTENDEE;CN=Jane Doe;RSVP=TRUE;PARTSTAT=ACCEPTED;ROLE=CHAIR;CUTYPE=ROOM;X-UID=a-1;"
             "DELEGATED-TO=\"mailto:bob@example.org\";DELEGATED-FROM=\"mailto:al@example.org\":"
             "mailto:jane@example.org",
                    "ATTENDEE;RSVP=FALSE;PARTSTAT=NEEDS-ACTION;ROLE=OPT-PARTICIPANT;"
                    "CUTYPE=INDIVIDUAL;X-UID=a-2:mailto:max@example.org",
                    "ATTENDEE;CN=Al;RSVP=FALSE;PARTSTAT=NEEDS-ACTION;ROLE=REQ-PARTICIPANT;"
                    "CUTYPE=INDIVIDUAL:mailto:al@example.org"},
            {"ATTENDEE;CN=No Mail"}, none, [](Event &e) {
                Attendee full(QStringLiteral("Jane Doe"), QStringLiteral("jane@example.org"), true,
                        Attendee::Accepted, Attendee::Chair, QStringLiteral("a-1"));
                full.setCuType(Attendee::Room);
                full.setDelegate(QStringLiteral("mailto:bob@example.org"));
                full.setDelegator(QStringLiteral("mailto:al@example.org"));
                e.addAttendee(full);
                // An attendee without a name gets no CN parameter, and the status None is written
                // as NEEDS-ACTION.
                e.addAttendee(Attendee(QString(), QStringLiteral("max@example.org"), false,
                        Attendee::None, Attendee::OptParticipant, QStringLiteral("a-2")));
                // Without an email address there is nothing to put into the value, so this
                // attendee is left out altogether, as partsWithoutValue() checks on the writer's
                // own method.
                e.addAttendee(Attendee(QStringLiteral("No Mail"), QString()));
                // A uid made up in memory is not written.
                const Attendee withoutUid(QStringLiteral("Al"), QStringLiteral("al@example.org"));
                // Asking for the uid makes sure that one exists before the event is written, so a
                // missing X-UID in the third expected line cannot be explained by an empty uid. A
                // failing QVERIFY leaves only this lambda; components() would go on with an event
                // that lacks the attendee.
                QVERIFY(!withoutUid.uid().isEmpty());
                e.addAttendee(withoutUid);
            });
    eventRow("attachments by URI and inline",
            {"ATTACH;FMTTYPE=application/pdf;X-LABEL=Plan;X-HARBEL-TYPE=local:"
             "https://example.org/plan.pdf",
                    "ATTACH;VALUE=BINARY;FMTTYPE=text/plain;ENCODING=BASE64;"
                    "X-CONTENT-DISPOSITION=inline:SGVsbG8="},
            {}, none, [](Event &e) {
                Attachment uri(QStringLiteral("https://example.org/plan.pdf"),
                        QStringLiteral("application/pdf"));
                uri.setLabel(QStringLiteral("Plan"));
                uri.setLocal(true);
                e.addAttachment(uri);
                // The data is passed in already encoded as Base64 and has to appear unchanged in
                // the text. Encoding it a second time would break the attachment.
                Attachment inlined(QByteArrayLiteral("SGVsbG8="), QStringLiteral("text/plain"));
                inlined.setShowInline(true);
                e.addAttachment(inlined);
            });
    eventRow("conference",
            {"CONFERENCE;VALUE=URI;FEATURE=AUDIO;LABEL=Join;LANGUAGE=de:https://meet.example.org/r",
                    "CONFERENCE;VALUE=URI;FEATURE=\"\";LABEL=\"\":tel:+4930123"},
            {"CONFERENCE;VALUE=URI;LANGUAGE"}, none, [](Event &e) {
                e.addConference(Conference(QUrl(QStringLiteral("https://meet.example.org/r")),
                        QStringLiteral("Join"), QStringList {QStringLiteral("AUDIO")},
                        QStringLiteral("de")));
                // A conference without label and features still writes both parameters, as empty
                // quoted strings, whereas a missing language leaves out LANGUAGE.
                e.addConference(Conference(QUrl(QStringLiteral("tel:+4930123")), QString()));
            });

    // --- Alarms

    alarmRow("display alarm before the start",
            {"BEGIN:VALARM", "DESCRIPTION:Wake up", "ACTION:DISPLAY", "TRIGGER:-PT15M",
                    "X-OSTREL-CORVEX-ENABLED:TRUE", "END:VALARM"},
            {"REPEAT", "TRIGGER;RELATED"}, berlinOnly, [](Alarm &alarm) {
                alarm.setDisplayAlarm(QStringLiteral("Wake up"));
                // Offsets are in seconds, negative before the start: -900 gives -PT15M. A trigger
                // relative to the start carries no RELATED parameter, one relative to the end
                // needs RELATED=END.
                alarm.setStartOffset(Duration(-900));
            });
    alarmRow("procedure alarm after the end, repeated, disabled",
            {"ATTACH:/usr/bin/notify", "DESCRIPTION:--loud", "ACTION:PROCEDURE",
                    "TRIGGER;RELATED=END:PT5M", "REPEAT:3", "DURATION:PT10M",
                    "X-OSTREL-CORVEX-ENABLED:FALSE"},
            {}, berlinOnly, [](Alarm &alarm) {
                alarm.setProcedureAlarm(
                        QStringLiteral("/usr/bin/notify"), QStringLiteral("--loud"));
                // 300 seconds after the end give PT5M, and the snooze time of 600 seconds becomes
                // DURATION:PT10M next to REPEAT. That DURATION belongs to the alarm and is the
                // pause between repetitions.
                alarm.setEndOffset(Duration(300));
                alarm.setRepeatCount(3);
                alarm.setSnoozeTime(Duration(600));
                alarm.setEnabled(false);
            });
    alarmRow("email alarm at a fixed time",
            {"ATTENDEE;CN=Jane:MAILTO:jane@example.org", "ATTENDEE:MAILTO:max@example.org",
                    "SUMMARY:Reminder", "DESCRIPTION:Bring slides", "ATTACH:/tmp/slides.pdf",
                    "ACTION:EMAIL", "TRIGGER;VALUE=DATE-TIME:20240601T074500Z"},
            {"ATTENDEE;CN=Nobody"}, berlinOnly, [](Alarm &alarm) {
                // The three recipients cover a full address, a name without an address, which is
                // skipped, and an address without a name, which is written without CN.
                const QVector<Person> to {
                        Person(QStringLiteral("Jane"), QStringLiteral("jane@example.org")),
                        Person(QStringLiteral("Nobody"), QString()),
                        Person(QString(), QStringLiteral("max@example.org"))};
                alarm.setEmailAlarm(QStringLiteral("Reminder"), QStringLiteral("Bring slides"), to,
                        QStringList {QStringLiteral("/tmp/slides.pdf")});
                // A fixed trigger time is written in UTC: 09:45 in Berlin summer time becomes
                // 074500Z. The zone in the expected list comes from the start of the event alone.
                alarm.setTime(at(berlin(), 2024, 6, 1, 9, 45));
            });
    alarmRow("audio alarm with a location radius",
            {"ATTACH:/sounds/bell.ogg", "ACTION:AUDIO", "TRIGGER:PT0S", "X-LOCATION-RADIUS:250",
                    "X-OSTREL-CORVEX-ENABLED:TRUE"},
            {"DESCRIPTION"}, berlinOnly, [](Alarm &alarm) {
                // No offset is set, so the trigger is written as PT0S, at the start itself. The
                // radius needs both calls below: one holds the value, the other states that there
                // is one.
                alarm.setAudioAlarm(QStringLiteral("/sounds/bell.ogg"));
                alarm.setLocationRadius(250);
                alarm.setHasLocationRadius(true);
            });
    alarmRow("display alarm without text has no empty DESCRIPTION", {"ACTION:DISPLAY"},
            {"DESCRIPTION"}, berlinOnly, [](Alarm &alarm) { alarm.setDisplayAlarm(); });

    // --- To-dos and journals

    // The status is written as held, so that it reads back the same.
    todoRow("completed to-do keeps its status, time set",
            {"STATUS:IN-PROCESS", "COMPLETED:20240602T123000Z", "PERCENT-COMPLETE:100"},
            {"STATUS:COMPLETED"}, none, [](Todo &t) {
                // The to-do is at 100 percent but has no completion time, so the writer takes it
                // from the fixed clock, which makes COMPLETED predictable.
                TodoClock::setFixedUtc(utc(2024, 6, 2, 12, 30));
                t.setPercentComplete(100);
                t.setStatus(Incidence::StatusInProcess);
            });
    todoRow("completed to-do keeps its completion time",
            {"COMPLETED:20240520T160000Z", "PERCENT-COMPLETE:100"}, {"STATUS"}, none, [](Todo &t) {
                // The clock is deliberately at another time than the completion. 18:00 in Berlin
                // on 20 May is 160000Z; a writer that took the current time would show
                // 20240602T123000Z.
                TodoClock::setFixedUtc(utc(2024, 6, 2, 12, 30));
                t.setCompleted(at(berlin(), 2024, 5, 20, 18));
            });
    todoRow("open to-do in a zone",
            {"STATUS:NEEDS-ACTION", "DUE;TZID=Europe/Berlin:20240603T170000",
                    "DTSTART;TZID=Europe/Berlin:20240601T090000", "PERCENT-COMPLETE:40"},
            {"COMPLETED", "X-OSTREL-PELLUN-DTRECURRENCE"}, berlinOnly, [](Todo &t) {
                t.setDtStart(at(berlin(), 2024, 6, 1, 9));
                t.setDtDue(at(berlin(), 2024, 6, 3, 17));
                t.setPercentComplete(40);
                t.setStatus(Incidence::StatusNeedsAction);
            });
    todoRow("all-day to-do",
            {"DUE;VALUE=DATE:20240603", "DTSTART;VALUE=DATE:20240601", "PERCENT-COMPLETE:0"}, {},
            none, [](Todo &t) {
                // Unlike the DTEND of an all-day event, DUE is not moved by a day: 3 June stays
                // 20240603. A to-do also writes PERCENT-COMPLETE when it is 0.
                t.setDtStart(at(berlin(), 2024, 6, 1));
                t.setDtDue(at(berlin(), 2024, 6, 3));
                t.setAllDay(true);
            });
    todoRow("recurring to-do carries its current occurrence",
            {"RRULE:FREQ=DAILY", "DTSTART;TZID=Europe/Berlin:20240601T090000",
                    "X-OSTREL-PELLUN-DTRECURRENCE;VALUE=DATE-TIME;TZID=Europe/Berlin:"
                    "20240603T090000"},
            {}, berlinOnly, [](Todo &t) {
                // DTSTART keeps the first occurrence on 1 June, so that the daily rule still
                // counts from there, and the current one on 3 June travels in the application
                // property.
                t.setDtStart(at(berlin(), 2024, 6, 1, 9));
                t.recurrence()->setDaily(1);
                t.setDtRecurrence(at(berlin(), 2024, 6, 3, 9));
            });
    addRow("journal",
            {"BEGIN:VJOURNAL", "STATUS:DRAFT", "DTSTART;TZID=Europe/Berlin:20240601T200000",
                    "END:VJOURNAL"},
            {"TRANSP", "PERCENT-COMPLETE"}, berlinOnly, [] {
                // The journal is not built by makeEvent(), so its creation and modification times
                // are not fixed. For that reason the row expects none of the time stamp lines.
                Journal::Ptr journal(new Journal);
                journal->setDtStart(at(berlin(), 2024, 6, 1, 20));
                journal->setStatus(Incidence::StatusDraft);
                return journal;
            });

    // --- Free/busy: FBTYPE by kind

    const QByteArray span = ":20240601T100000Z/20240601T110000Z";
    // The position in the array is the numeric value of the kind, which typedPeriod() casts back
    // to the enumeration. The two have to stay in step.
    const char *const types[] = {"FREE", "BUSY", "BUSY-UNAVAILABLE", "BUSY-TENTATIVE", "X-UNKNOWN"};
    for (int type = 0; type < 5; ++type) {
        const QByteArray line = "FREEBUSY;FBTYPE=" + QByteArray(types[type]) + span;
        // The qualified QTest::addRow() formats the row name, whereas the local addRow() takes a
        // finished one. The values have to be streamed here by hand, in column order.
        QTest::addRow("free/busy kind %d writes FBTYPE=%s", type, types[type])
                << freeBusyWith(typedPeriod(type))
                << QByteArrayList {"BEGIN:VFREEBUSY", "DTSTART:20240601T000000Z",
                           "DTEND:20240602T000000Z", line}
                << QByteArrayList {} << QStringList {};
    }
    // RFC 5545 §3.2.9: no FBTYPE means BUSY; an empty one is not valid.
    addRow("free/busy kind without a name writes no FBTYPE", {"FREEBUSY" + span}, {"FREEBUSY;"},
            none, freeBusyWith(typedPeriod(5)));
    // 12:00 in Berlin is written as 100000Z without naming the zone, and the period keeps its
    // length, 3600 seconds as PT1H. Summary and location hold letters outside ASCII, so the
    // expected Base64 text also fixes the encoding as UTF-8.
    FreeBusyPeriod lunch(at(berlin(), 2024, 6, 1, 12), Duration(3600));
    lunch.setType(FreeBusyPeriod::Busy);
    lunch.setSummary(QStringLiteral("Lunch ü"));
    lunch.setLocation(QStringLiteral("Café"));
    addRow("free/busy period with duration, summary and location",
            {"FREEBUSY;FBTYPE=BUSY;X-SUMMARY=THVuY2ggw7w=;X-LOCATION=Q2Fmw6k=:"
             "20240601T100000Z/PT1H"},
            {}, none, freeBusyWith(lunch));
}

void tst_ICalWriter::components()
{
    QFETCH(Maker, make);
    QFETCH(QByteArrayList, expected);
    QFETCH(QByteArrayList, absent);
    QFETCH(QStringList, zones);

    const IncidenceBase::Ptr incidence = make();
    ICalFormatImpl impl(nullptr);
    QVector<QTimeZone> used;
    ICalComponentPtr component(impl.writeIncidence(incidence, iTIPRequest, &used));
    QVERIFY(component);
    const QByteArray text = render(component.get());
    const QByteArrayList lines = contentLines(text);

    // Marks where the next search begins. Other lines may stand between the expected ones, but
    // none may come earlier than its predecessor: with the lines A, B, C the list A, C passes,
    // with 0 and then 2 as positions, while C, A fails because A is searched from position 3 on.
    int from = 0;
    for (const QByteArray &line : qAsConst(expected)) {
        const int found = lines.indexOf(line, from);
        if (found < 0) {
            qWarning().noquote() << "missing or out of order:" << line << "\n" << text;
            QFAIL("expected line not found in order");
        }
        from = found + 1;
    }
    for (const QByteArray &prefix : qAsConst(absent)) {
        for (const QByteArray &line : lines) {
            // Absent entries are prefixes, while expected ones are whole lines. DTEND thus rules
            // out each form of that property, but DTSTART;TZID only the one with a zone and not
            // DTSTART:20240601T080000Z.
            if (line.startsWith(prefix)) {
                qWarning().noquote() << "unexpected:" << line << "\n" << text;
                QFAIL("absent prefix found");
            }
        }
    }
    QCOMPARE(zoneIds(used), zones);
    // Zero also rules out the -1 that libicalErrors() returns for text it cannot read.
    QCOMPARE(libicalErrors(text), 0);

    // The first write may settle the model; from then on the text is stable.
    QVector<QTimeZone> again;
    // The same incidence goes through the writer again, with a fresh zone list. Reusing the first
    // list would hide a zone that was no longer reported, as it would already be in there.
    ICalComponentPtr second(impl.writeIncidence(incidence, iTIPRequest, &again));
    QVERIFY(second);
    QCOMPARE(render(second.get()), text);
    QCOMPARE(zoneIds(again), zones);
}

void tst_ICalWriter::dateTimeProperty_data()
{
    // The kind is stored as int, because libical's enumeration is not declared as a meta type, and
    // is cast back in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QByteArray>("expected"); // empty: no property
    QTest::addColumn<QStringList>("zones");

    // Berlin is two hours ahead of UTC in June, so the kinds that are written in UTC turn 10:15:30
    // into 081530Z.
    const QDateTime tenBerlin = at(berlin(), 2024, 6, 1, 10, 15, 30);
    const QStringList berlinOnly {QStringLiteral("Europe/Berlin")};
    QTest::newRow("DTSTART in a zone")
            << int(ICAL_DTSTART_PROPERTY) << tenBerlin
            << QByteArray("DTSTART;TZID=Europe/Berlin:20240601T101530") << berlinOnly;
    // 10:15:30.999 is still written as 101530: the fraction is cut off and not rounded up to the
    // next second.
    QTest::newRow("milliseconds are dropped")
            << int(ICAL_DUE_PROPERTY) << tenBerlin.addMSecs(999)
            << QByteArray("DUE;TZID=Europe/Berlin:20240601T101530") << berlinOnly;
    QTest::newRow("DTSTAMP is converted to UTC, no zone named")
            << int(ICAL_DTSTAMP_PROPERTY) << tenBerlin << QByteArray("DTSTAMP:20240601T081530Z")
            << QStringList();
    QTest::newRow("CREATED in UTC") << int(ICAL_CREATED_PROPERTY) << tenBerlin
                                    << QByteArray("CREATED:20240601T081530Z") << QStringList();
    QTest::newRow("LAST-MODIFIED in UTC")
            << int(ICAL_LASTMODIFIED_PROPERTY) << tenBerlin
            << QByteArray("LAST-MODIFIED:20240601T081530Z") << QStringList();
    QTest::newRow("floating EXDATE")
            << int(ICAL_EXDATE_PROPERTY)
            << QDateTime(QDate(2024, 6, 1), QTime(10, 15, 30), Qt::LocalTime)
            << QByteArray("EXDATE:20240601T101530") << QStringList();
    QTest::newRow("RDATE in a zone")
            << int(ICAL_RDATE_PROPERTY) << tenBerlin
            << QByteArray("RDATE;TZID=Europe/Berlin:20240601T101530") << berlinOnly;
    QTest::newRow("RECURRENCE-ID in UTC")
            << int(ICAL_RECURRENCEID_PROPERTY) << utc(2024, 6, 1, 8)
            << QByteArray("RECURRENCE-ID:20240601T080000Z") << QStringList();
    QTest::newRow("X property holds a DATE-TIME")
            << int(ICAL_X_PROPERTY) << tenBerlin
            << QByteArray("X-TEST;VALUE=DATE-TIME;TZID=Europe/Berlin:20240601T101530")
            << berlinOnly;
    // libical's date-time values stop at the year 3000; its text does not.
    QTest::newRow("RECURRENCE-ID after the year 3000")
            << int(ICAL_RECURRENCEID_PROPERTY) << utc(4002, 1, 1, 10)
            << QByteArray("RECURRENCE-ID:40020101T100000Z") << QStringList();
    // The day is the 30th on purpose. The test writes a second property one day later for rows
    // with a zone; from the 31st that would reach the year 10000, for which no property is made.
    QTest::newRow("DTSTART in a zone in the year 9999")
            << int(ICAL_DTSTART_PROPERTY) << at(berlin(), 9999, 12, 30, 23, 59, 59)
            << QByteArray("DTSTART;TZID=Europe/Berlin:99991230T235959") << berlinOnly;
    QTest::newRow("RDATE after the year 3000")
            << int(ICAL_RDATE_PROPERTY) << utc(3001, 1, 1, 0)
            << QByteArray("RDATE:30010101T000000Z") << QStringList();
    QTest::newRow("X property after the year 3000")
            << int(ICAL_X_PROPERTY) << utc(5000, 6, 1, 8)
            << QByteArray("X-TEST;VALUE=DATE-TIME:50000601T080000Z") << QStringList();
    // The date-time has a zone, yet the list has to stay empty: a zone may be recorded only once
    // it is clear that a property will use it.
    QTest::newRow("a year of five digits gives nothing, and names no zone")
            << int(ICAL_DTSTART_PROPERTY) << at(berlin(), 10000, 1, 1, 10, 0, 0) << QByteArray()
            << QStringList();
    QTest::newRow("a kind without date-time gives nothing")
            << int(ICAL_SUMMARY_PROPERTY) << tenBerlin << QByteArray() << QStringList();
    QTest::newRow("an invalid date-time gives nothing")
            << int(ICAL_DTSTART_PROPERTY) << QDateTime() << QByteArray() << QStringList();
}

void tst_ICalWriter::dateTimeProperty()
{
    QFETCH(int, kind);
    QFETCH(QDateTime, dateTime);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, zones);

    QVector<QTimeZone> used;
    icalproperty *property =
            ICalFormatImpl::writeICalDateTimeProperty(icalproperty_kind(kind), dateTime, &used);
    // Checked before the early return, so that rows without a property also prove that no zone was
    // recorded.
    QCOMPARE(zoneIds(used), zones);
    if (expected.isEmpty()) {
        QVERIFY(!property);
        return;
    }
    QVERIFY(property);
    // The writer returns an X property without a name, and the name has to be set before the
    // property is rendered.
    if (kind == ICAL_X_PROPERTY)
        icalproperty_set_x_name(property, "X-TEST");
    // The property is rendered inside an event, which also takes ownership of it on adding, so it
    // is not freed separately. The text then has three lines, BEGIN, the property and END, and the
    // middle one is compared.
    ICalComponentPtr holder(icalcomponent_new(ICAL_VEVENT_COMPONENT));
    icalcomponent_add_property(holder.get(), property);
    const QByteArrayList lines = contentLines(render(holder.get()));
    QVERIFY(lines.size() == 3);
    QCOMPARE(lines.at(1), expected);

    // A second property in the same zone does not list it again.
    if (!zones.isEmpty()) {
        // The same list is passed on, already holding the zone from the first call, and must not
        // grow.
        icalproperty *again = ICalFormatImpl::writeICalDateTimeProperty(
                icalproperty_kind(kind), dateTime.addDays(1), &used);
        QVERIFY(again);
        // This property was never added to a component, so nobody else would free it.
        icalproperty_free(again);
        QCOMPARE(zoneIds(used), zones);
    }
}

// The writer leaves the model holding what it wrote.
void tst_ICalWriter::changesToTheModel()
{
    ICalFormatImpl impl(nullptr);

    Event::Ptr event(new Event);
    event->setSchedulingID(QStringLiteral("sched-1"), QStringLiteral("uid-1"));
    const Alarm::Ptr alarm = event->newAlarm();
    alarm->setDisplayAlarm(QStringLiteral("Hi"));
    alarm->setEnabled(false);
    // Writing is done here for its effect on the event. The uid that differs from the scheduling
    // id and the disabled state of the alarm have to be found afterwards as custom properties on
    // the objects themselves.
    ICalComponentPtr first(impl.writeEvent(event));
    QCOMPARE(event->customProperty("PELLUN", "ID"), QStringLiteral("uid-1"));
    QCOMPARE(alarm->customProperty("CORVEX", "ENABLED"), QStringLiteral("FALSE"));

    // Now the scheduling id equals the uid, so the next write has to remove the property that the
    // first one stored.
    event->setSchedulingID(QStringLiteral("uid-1"));
    ICalComponentPtr second(impl.writeEvent(event));
    QVERIFY(event->customProperty("PELLUN", "ID").isNull());

    // The clock has to be fixed before writeTodo() runs, since that call reads it to fill in the
    // missing completion time.
    TodoClock::setFixedUtc(utc(2024, 6, 2, 12, 30));
    Todo::Ptr todo(new Todo);
    todo->setPercentComplete(100);
    // Setting 100 percent alone gives no completion time. This makes sure that the one found after
    // writing comes from the writer.
    QVERIFY(!todo->hasCompletedDate());
    ICalComponentPtr written(impl.writeTodo(todo));
    QCOMPARE(todo->completed(), utc(2024, 6, 2, 12, 30));
    // The to-do was never given a status, and being complete must not make the writer add one.
    // Counting the properties would also reveal a STATUS written twice.
    int statuses = 0;
    for (icalproperty *p = icalcomponent_get_first_property(written.get(), ICAL_STATUS_PROPERTY); p;
            p = icalcomponent_get_next_property(written.get(), ICAL_STATUS_PROPERTY))
        ++statuses;
    QCOMPARE(statuses, 0);
}

// A calendar stamps an incidence as modified when the writer changes it, so
// every change has to be made before DTSTAMP and LAST-MODIFIED are written:
// then the first text already shows the stamp, and writing again gives the
// same text.
void tst_ICalWriter::repeatedWriteInCalendar()
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));
    Event::Ptr event(new Event);
    event->setDtStart(at(berlin(), 2024, 6, 1, 10));
    event->setSchedulingID(QStringLiteral("sched-1"), QStringLiteral("uid-1"));
    event->newAlarm()->setDisplayAlarm(QStringLiteral("Hi"));
    QVERIFY(calendar->addEvent(event));
    // Has to come after addEvent() and all the setters, because the calendar would replace the
    // time at a later change. The writer then stores the uid property, which moves the stamp on
    // from 2 May. A DTSTAMP written before that change would still read 20240502T120000Z and no
    // longer match lastModified().
    event->setLastModified(utc(2024, 5, 2, 12));

    ICalFormatImpl impl(nullptr);
    ICalComponentPtr first(impl.writeEvent(event));
    const QByteArray text = render(first.get());
    // lastModified() is read after the write, so it holds the new stamp. The string from libical
    // lies in a buffer that libical reuses, hence the immediate copy into a QByteArray.
    const QByteArray stamp = "DTSTAMP:"
            + QByteArray(icaltime_as_ical_string(
                    ICalFormatImpl::writeICalDateTime(event->lastModified())));
    QVERIFY2(contentLines(text).contains(stamp), text.constData());
    // By now the event holds all the writer wants to store, so nothing changes, the stamp stays
    // and the texts are equal.
    ICalComponentPtr second(impl.writeEvent(event));
    QCOMPARE(render(second.get()), text);
}

void tst_ICalWriter::invalidAlarm()
{
    // Has to outlive the call of writeAlarm(), which emits the debug message expected below.
    const DebugOutput debug;
    Event::Ptr event(new Event);
    const Alarm::Ptr alarm = event->newAlarm();
    alarm->setStartOffset(Duration(-60));
    ICalFormatImpl impl(nullptr);
    // The message has to be announced before the call. QTest then fails the test if it does not
    // arrive, so this is a check and not only a way to keep the log quiet.
    QTest::ignoreMessage(QtDebugMsg, "Unknown type of alarm");
    // An alarm that was given no type still yields a component: ACTION is left out, the trigger of
    // -60 seconds is kept as -PT1M, and libical can read the result.
    ICalComponentPtr valarm(impl.writeAlarm(alarm));
    QVERIFY(valarm);
    const QByteArray text = render(valarm.get());
    QVERIFY(!text.contains("ACTION"));
    QVERIFY(text.contains("TRIGGER:-PT1M"));
    QCOMPARE(libicalErrors(text), 0);
}

// Parts whose value would be empty are left out rather than written empty.
void tst_ICalWriter::partsWithoutValue()
{
    // Each call returns null when the essential value is missing; a name, a MIME type or the rich
    // text flag does not make up for it. Attachments are tried in three forms: default, with an
    // empty URI and with empty data.
    ICalFormatImpl impl(nullptr);
    QVERIFY(!impl.writeAttendee(Attendee(QStringLiteral("Jane"), QString())));
    QVERIFY(!impl.writeOrganizer(Person(QStringLiteral("Boss"), QString())));
    QVERIFY(!impl.writeAttachment(Attachment()));
    QVERIFY(!impl.writeAttachment(Attachment(QString(), QStringLiteral("text/plain"))));
    QVERIFY(!impl.writeAttachment(Attachment(QByteArray(), QStringLiteral("text/plain"))));
    QVERIFY(!impl.writeConference(Conference()));
    QVERIFY(!impl.writeSummary(QString(), true));
    QVERIFY(!impl.writeIncidence(IncidenceBase::Ptr()));
}

void tst_ICalWriter::calendarHeader()
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));
    calendar->setNonOstrelCustomProperty("X-WR-CALNAME", QStringLiteral("Team"));
    calendar->setNonOstrelCustomProperty("X-OSTREL-VOLATILE-SYNC", QStringLiteral("1"));
    ICalFormatImpl impl(nullptr);
    ICalComponentPtr vcalendar(impl.createCalendarComponent(calendar));
    QVERIFY(vcalendar);
    const QByteArray text = render(vcalendar.get());
    // The whole list is compared, so the volatile property needs no check of its own: one extra
    // line would make the lists differ. The product id comes from CalFormat, so a changed id does
    // not break the test.
    const QByteArrayList expected {"BEGIN:VCALENDAR", "PRODID:" + CalFormat::productId().toUtf8(),
            "VERSION:2.0", "X-OSTREL-ICAL-IMPLEMENTATION-VERSION:1.0", "X-WR-CALNAME:Team",
            "END:VCALENDAR"};
    QCOMPARE(contentLines(text), expected);

    // Without a calendar there are no custom properties to copy, which leaves the six lines above
    // minus X-WR-CALNAME.
    ICalComponentPtr bare(impl.createCalendarComponent());
    QCOMPARE(contentLines(render(bare.get())).size(), 5);
}

// Nothing here needs a window system, so a main() with a QCoreApplication is enough. The moc file
// is included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_ICalWriter)
#include "tst_icalwriter.moc"
