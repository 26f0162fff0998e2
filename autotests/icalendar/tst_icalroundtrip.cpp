// A load and a save keep what the text said. Each fixture is read, written,
// read and written again: the two reads give equal incidences, the two texts
// are the same bytes, the first text has the lines that carry the meaning,
// and the model holds what the fixture said. The hostile texts go through
// every text field and parameter the writer emits and must come back as
// they were set, without adding a property, a parameter, an attendee or a
// component.
#include "icalformatimpl_p.h"
#include "todo_p.h"
#include "testsupport.h"

#include <Velmora/alarm.h>
#include <Velmora/attachment.h>
#include <Velmora/conference.h>
#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>

#include <QTest>

#include <libical/ical.h>

#include <functional>

using namespace Velmora;
using namespace VelmoraTest;

using CalendarCheck = std::function<void(const MemoryCalendar::Ptr &)>;
// Qt Test keeps data columns in QVariant, so the std::function type has to be known to the
// meta-type system before addColumn<CalendarCheck>() and QFETCH can use it.
Q_DECLARE_METATYPE(CalendarCheck)

using Setter = std::function<void(const Event::Ptr &, const QString &)>;
using Getter = std::function<QString(const Event::Ptr &)>;

namespace {

// compareCalendars() walks this table, so a relation type that is not listed here is not compared
// on its own there.
constexpr Incidence::RelType allRelations[] = {Incidence::RelTypeParent, Incidence::RelTypeChild,
        Incidence::RelTypeSibling, Incidence::RelTypeFirst, Incidence::RelTypeNext,
        Incidence::RelTypeDependsOn, Incidence::RelTypeRefId, Incidence::RelTypeConcept,
        Incidence::RelTypeFinishToStart, Incidence::RelTypeFinishToFinish,
        Incidence::RelTypeStartToFinish, Incidence::RelTypeStartToStart};

// Wraps bare components into a complete calendar. The fixtures use plain line feeds and must end
// in one, because END:VCALENDAR is appended directly after the last component.
QByteArray document(const QByteArray &components)
{
    QByteArray text = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example Corp.//Planner 7.1//EN\n"
            + components + "END:VCALENDAR\n";
    // Runs over the joined text so that the header, the components and the footer all get CRLF.
    // Input must hold bare line feeds only: a "\r\n" already in a fixture would become "\r\r\n".
    // An escaped "\\n" in a fixture is two characters and is not touched.
    text.replace("\n", "\r\n");
    return text;
}

// Reads a text into a new calendar and returns a null pointer when the format rejects it, so each
// caller has to test the result before using it.
MemoryCalendar::Ptr load(const QByteArray &text)
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));
    ICalFormat format;
    if (!format.fromRawString(calendar, text))
        return MemoryCalendar::Ptr();
    return calendar;
}

// Gives the bytes that the tests search for lines, parse again and compare. Each call uses a fresh
// ICalFormat, so nothing held in a format object passes from one save to the next.
QByteArray save(const MemoryCalendar::Ptr &calendar)
{
    return ICalFormat().toString(calendar).toUtf8();
}

// The content lines of a text, unfolded (RFC 5545 §3.1).
QByteArrayList contentLines(QByteArray text)
{
    // Unfolding comes first, while a fold can still be told by its CRLF and space; after the next
    // replacement the pattern would no longer match. Only one blank goes with each break, so
    // "SUMMARY:a\r\n  b" becomes "SUMMARY:a b".
    text.replace("\r\n ", "");
    text.replace("\r\n", "\n");
    QByteArrayList lines = text.split('\n');
    // The line end after END:VCALENDAR leaves an empty last element in the split, which is dropped
    // here.
    lines.removeAll(QByteArray());
    return lines;
}

// Equal incidences, with the fields that equality leaves out.
void compareCalendars(const MemoryCalendar::Ptr &a, const MemoryCalendar::Ptr &b)
{
    const Incidence::List first = a->rawIncidences();
    // Together with the lookup below this works both ways: every incidence of the first calendar
    // is found in the second, and an additional one in the second shows up as a different count.
    QCOMPARE(b->rawIncidences().size(), first.size());
    for (const Incidence::Ptr &incidence : first) {
        // The UID alone is not enough, since a recurring event and its exceptions share it. The
        // recurrence id picks the matching one, as in the row with the all-day series.
        const Incidence::Ptr other = b->incidence(incidence->uid(), incidence->recurrenceId());
        // Has to come before the comparison below, which dereferences the pointer. The UID serves
        // as the message because a row may hold several incidences.
        QVERIFY2(other, qPrintable(incidence->uid()));
        QVERIFY2(*incidence == *other, qPrintable(incidence->uid()));
        QCOMPARE(other->revision(), incidence->revision());
        for (const Incidence::RelType type : allRelations)
            QCOMPARE(other->relatedToAll(type), incidence->relatedToAll(type));
        if (incidence->type() == IncidenceBase::TypeTodo) {
            const auto t1 = incidence.staticCast<Todo>();
            const auto t2 = other.staticCast<Todo>();
            QCOMPARE(t2->dtStart(false), t1->dtStart(false));
            QCOMPARE(t2->status(), t1->status());
        }
    }
}

// The components and the property names of each, as libical reads them
// from the text, with and without our repair of its content lines.
QStringList structure(const QByteArray &text, bool repaired)
{
    // The result is one flat list in document order, for example "VEVENT", "UID",
    // "ATTENDEE;CN;RSVP", "VALARM". Values are left out on purpose: two documents that differ only
    // in a text give the same list, while a text that breaks out of its line adds or changes an
    // entry.
    QStringList names;
    // The smart pointer owns the whole tree; the components, properties and parameters visited
    // below are borrowed from it and must not be freed. The byte array behind constData() lives
    // until the end of this statement, which is long enough for the parser.
    ICalComponentPtr root(icalcomponent_new_from_string(
            (repaired ? ICalFormatImpl::repairContentLines(text) : text).constData()));
    // A text that libical cannot parse gives this single entry, which is no component name and so
    // differs from the list of any text that can be read.
    if (!root)
        return {QStringLiteral("unreadable")};
    // libical keeps the iteration position inside the object that is iterated. The nested loops do
    // not disturb each other because they walk different things: the components of the root, the
    // properties of one component and the parameters of one property.
    for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT)) {
        // Time zone definitions are not part of the incidence under test, so they are kept out of
        // the list.
        if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT)
            continue;
        names.append(QString::fromLatin1(icalcomponent_kind_to_string(icalcomponent_isa(c))));
        // Asking for any property also returns the X-LIC-ERROR properties that libical adds for
        // content it cannot parse, so a broken line shows up in the list too.
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
                p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            QString name = QString::fromLatin1(icalproperty_get_property_name(p));
            for (icalparameter *q = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); q;
                    q = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
                // All X- parameters share one kind in libical, so the kind alone could not tell
                // two of them apart; their own name is used instead. Parameters are appended to
                // the property name, which means one more or one fewer changes the entry.
                const icalparameter_kind kind = icalparameter_isa(q);
                name += QLatin1Char(';')
                        + QString::fromLatin1(kind == ICAL_X_PARAMETER
                                        ? icalparameter_get_xname(q)
                                        : icalparameter_kind_to_string(kind));
            }
            names.append(name);
        }
        // Nested components such as alarms are listed by their kind alone and come after all
        // properties of their parent. A second VALARM would therefore lengthen the list, while the
        // content of an alarm is checked by reading it back through the model.
        for (icalcomponent *sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
                sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
            names.append(QString::fromLatin1(icalcomponent_kind_to_string(icalcomponent_isa(sub))));
    }
    return names;
}

// iCalendar has one line break (RFC 5545 §3.3.11, RFC 6868): every kind
// reads back as a line feed.
QString lineFeeds(QString text)
{
    // The pair has to be replaced before the single carriage return, otherwise "a\r\nb" would end
    // up with two line feeds. In this order it gives "a\nb", and "one\rtwo" gives "one\ntwo".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Returns null both for no event and for more than one, so a text that managed to open a second
// VEVENT makes the caller's QVERIFY fail instead of going unnoticed behind the first.
Event::Ptr onlyEvent(const MemoryCalendar::Ptr &calendar)
{
    const Event::List events = calendar->rawEvents();
    return events.size() == 1 ? events.first() : Event::Ptr();
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once for each row.
// roundTrip() starts from written fixtures, hostileText() from events built through the setters,
// and the last two tests loop or build by themselves. The rows are independent of each other, with
// cleanup() run after each one.
class tst_ICalRoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every row, also after a failed one, so the time that roundTrip() fixes is not
    // carried into the next test.
    void cleanup() { TodoClock::setFixedUtc(QDateTime()); }
    void roundTrip_data();
    void roundTrip();
    void hostileText_data();
    void hostileText();
    void alarmRadiusAsHeld();
    void controlCharactersInUris();
};

// Each row gives the components without the calendar around them, the unfolded lines that the
// first save must contain, and a check of the model. The check runs on both reads, so it must hold
// for the fixture as well as for our own output.
void tst_ICalRoundTrip::roundTrip_data()
{
    QTest::addColumn<QByteArray>("components");
    QTest::addColumn<QByteArrayList>("lines");
    // The columns must be filled in the order in which they are added, with exactly these types.
    // That is why the rows wrap each lambda in CalendarCheck(...): a bare lambda has a type of its
    // own that does not match the column.
    QTest::addColumn<CalendarCheck>("check");

    // RFC 5545 requires DTSTAMP in events and to-dos; the other two are given so that no row
    // depends on what a reader fills in when they are absent. Being a QByteArray, it also makes
    // the + between the string literals around it possible.
    const QByteArray stamps =
            "DTSTAMP:20240301T080000Z\nCREATED:20240301T080000Z\nLAST-MODIFIED:20240301T080000Z\n";

    QTest::newRow("durations: 24 exact hours across spring-forward stay PT24H")
            << "BEGIN:VEVENT\nUID:d1\n" + stamps
                    + "DTSTART;TZID=Europe/Berlin:20240330T120000\nDURATION:PT24H\n"
                      "SUMMARY:Relay\nEND:VEVENT\n"
            << QByteArrayList {"DURATION:PT24H"} << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   // Clocks in Berlin go forward in the night to 31 March 2024. The start is 11:00
                   // UTC, and 86400 seconds later it is 11:00 UTC again; had the duration been
                   // turned into one nominal day, the end would be 12:00 CEST, which is 10:00 UTC.
                   const Event::Ptr e = onlyEvent(c);
                   QCOMPARE(e->duration(), Duration(86400));
                   // 12:00 CET to 13:00 CEST: 24 hours, not a nominal day.
                   QCOMPARE(e->dtEnd().toUTC(), utc(2024, 3, 31, 11));
               });
    // Two events in one row, so the check finds them by UID. PT25H is 25 * 3600 = 90000 seconds
    // and must not be split into a day and an hour. P2W is held as 14 days, yet has to be written
    // as weeks again.
    QTest::newRow("durations: 25 hours stay PT25H, days and weeks stay nominal")
            << "BEGIN:VEVENT\nUID:d2\n" + stamps
                    + "DTSTART;TZID=Europe/Berlin:20240330T120000\nDURATION:PT25H\n"
                      "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:R\nTRIGGER:-P1D\nEND:VALARM\n"
                      "END:VEVENT\nBEGIN:VEVENT\nUID:d3\n"
                    + stamps + "DTSTART;VALUE=DATE:20240401\nDURATION:P2W\nEND:VEVENT\n"
            << QByteArrayList {"DURATION:PT25H", "TRIGGER:-P1D", "DURATION:P2W"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   QCOMPARE(c->event(QStringLiteral("d2"))->duration(), Duration(90000));
                   QCOMPARE(c->event(QStringLiteral("d3"))->duration(),
                           Duration(14, Duration::Days));
               });
    // The rule has no end, so marking this to-do completed through the usual path would move it to
    // a later occurrence. Reading a file is not completing a task: the start stays at 1 January
    // and the revision at 1. PERCENT-COMPLETE:100 is not in the fixture but is expected in the
    // output.
    QTest::newRow("to-do: a completed recurring to-do stays completed, unmoved, same SEQUENCE")
            << "BEGIN:VTODO\nUID:t1\n" + stamps
                    + "SEQUENCE:1\nSUMMARY:Report\nDTSTART:20240101T090000Z\n"
                      "DUE:20240101T100000Z\nRRULE:FREQ=WEEKLY\nCOMPLETED:20240102T090000Z\n"
                      "STATUS:COMPLETED\nEND:VTODO\n"
            << QByteArrayList {"SEQUENCE:1", "STATUS:COMPLETED", "COMPLETED:20240102T090000Z",
                       "PERCENT-COMPLETE:100"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   const Todo::Ptr t = c->todo(QStringLiteral("t1"));
                   QVERIFY(t->isCompleted());
                   QCOMPARE(t->revision(), 1);
                   QCOMPARE(t->completed(), utc(2024, 1, 2, 9));
                   QCOMPARE(t->dtStart(), utc(2024, 1, 1, 9));
                   QCOMPARE(t->status(), Incidence::StatusCompleted);
               });
    // The order of the fixture's lines matters: the percentage arrives after the completion time
    // and must not clear it, nor may the completion time force the percentage to 100 or the status
    // to completed.
    QTest::newRow("to-do: COMPLETED then PERCENT-COMPLETE below 100 keeps the completion time")
            << "BEGIN:VTODO\nUID:t2\n" + stamps
                    + "SUMMARY:Review\nCOMPLETED:20240102T090000Z\nPERCENT-COMPLETE:40\n"
                      "STATUS:IN-PROCESS\nEND:VTODO\n"
            << QByteArrayList {"STATUS:IN-PROCESS", "COMPLETED:20240102T090000Z",
                       "PERCENT-COMPLETE:40"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   const Todo::Ptr t = c->todo(QStringLiteral("t2"));
                   QCOMPARE(t->completed(), utc(2024, 1, 2, 9));
                   QCOMPARE(t->percentComplete(), 40);
                   QCOMPARE(t->status(), Incidence::StatusInProcess);
               });
    // A RELATED-TO without RELTYPE means the parent, which is why the expected line for it is the
    // short "RELATED-TO:parent". The two CHILD lines show that several relations of one type are
    // all kept, in their order. The UIDs "other" and "base" name nothing in this calendar and
    // still have to survive.
    QTest::newRow("relations: child, sibling and RFC 9253 links keep their RELTYPE")
            << "BEGIN:VTODO\nUID:parent\n" + stamps
                    + "SUMMARY:Project\nRELATED-TO;RELTYPE=CHILD:child\n"
                      "RELATED-TO;RELTYPE=CHILD:second-child\n"
                      "RELATED-TO;RELTYPE=SIBLING:other\nRELATED-TO;RELTYPE=DEPENDS-ON:base\n"
                      "END:VTODO\nBEGIN:VTODO\nUID:child\n"
                    + stamps
                    + "SUMMARY:Task\nRELATED-TO:parent\nRELATED-TO;RELTYPE=FINISHTOSTART:base\n"
                      "END:VTODO\n"
            << QByteArrayList {"RELATED-TO;RELTYPE=CHILD:child",
                       "RELATED-TO;RELTYPE=CHILD:second-child", "RELATED-TO;RELTYPE=SIBLING:other",
                       "RELATED-TO;RELTYPE=DEPENDS-ON:base", "RELATED-TO:parent",
                       "RELATED-TO;RELTYPE=FINISHTOSTART:base"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   const Todo::Ptr parent = c->todo(QStringLiteral("parent"));
                   // Guards against reading RELTYPE=CHILD as the default type, which would make
                   // the project a child of its own tasks.
                   QVERIFY(parent->relatedTo(Incidence::RelTypeParent).isEmpty());
                   QCOMPARE(parent->relatedToAll(Incidence::RelTypeChild),
                           (QStringList {QStringLiteral("child"), QStringLiteral("second-child")}));
                   QCOMPARE(parent->relatedTo(Incidence::RelTypeSibling), QStringLiteral("other"));
                   QCOMPARE(parent->relatedTo(Incidence::RelTypeDependsOn), QStringLiteral("base"));
                   const Todo::Ptr child = c->todo(QStringLiteral("child"));
                   QCOMPARE(child->relatedTo(), QStringLiteral("parent"));
                   QCOMPARE(child->relatedTo(Incidence::RelTypeFinishToStart),
                           QStringLiteral("base"));
               });
    // After the C++ escapes the first line reads "Travel\, Europe,Work", with one escaped comma
    // and one separator. The second reads "a\\,b": the backslash is escaped, so the comma after it
    // does separate. That makes four categories, and the writer is expected to give each a line of
    // its own.
    QTest::newRow("categories: an escaped comma is part of its category")
            << "BEGIN:VEVENT\nUID:c1\n" + stamps
                    + "DTSTART:20240601T100000Z\nCATEGORIES:Travel\\, Europe,Work\n"
                      "CATEGORIES:a\\\\,b\nEND:VEVENT\n"
            << QByteArrayList {"CATEGORIES:Travel\\, Europe", "CATEGORIES:Work", "CATEGORIES:a\\\\",
                       "CATEGORIES:b"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   QCOMPARE(onlyEvent(c)->categories(),
                           (QStringList {QStringLiteral("Travel, Europe"), QStringLiteral("Work"),
                                   QStringLiteral("a\\"), QStringLiteral("b")}));
               });
    // The rule gives 8, 15, 22 and 29 January, and the exception moves the second of them by a
    // day. Its RECURRENCE-ID must keep naming the original 15 January as a date; written as a
    // date-time it would have another value type than the DTSTART of the series.
    QTest::newRow("recurrence id: an exception of an all-day series is a DATE")
            << "BEGIN:VEVENT\nUID:s1\n" + stamps
                    + "DTSTART;VALUE=DATE:20240108\nRRULE:FREQ=WEEKLY;COUNT=4\nSUMMARY:Standup\n"
                      "END:VEVENT\nBEGIN:VEVENT\nUID:s1\n"
                    + stamps
                    + "RECURRENCE-ID;VALUE=DATE:20240115\nDTSTART;VALUE=DATE:20240116\n"
                      "SUMMARY:Standup moved\nEND:VEVENT\n"
            << QByteArrayList {"RECURRENCE-ID;VALUE=DATE:20240115"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   const Incidence::List instances = c->instances(c->event(QStringLiteral("s1")));
                   QCOMPARE(instances.size(), 1);
                   QCOMPARE(instances.first()->recurrenceId().date(), QDate(2024, 1, 15));
               });
    // Neither the start nor the UNTIL has a Z or a TZID, so both mean 09:00 on the clock wherever
    // they are read. A conversion to UTC on the way would add a Z and fail on the expected line.
    QTest::newRow("recurrence rule: the UNTIL of a floating start stays floating")
            << "BEGIN:VEVENT\nUID:f1\n" + stamps
                    + "DTSTART:20240115T090000\nRRULE:FREQ=DAILY;UNTIL=20240301T090000\n"
                      "END:VEVENT\n"
            << QByteArrayList {"RRULE:FREQ=DAILY;UNTIL=20240301T090000"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   const Event::Ptr e = onlyEvent(c);
                   QCOMPARE(e->recurrence()->endDateTime().toLocalTime(),
                           QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::LocalTime));
               });
    // Lines are matched whole, so the expected text also has the parameters that the writer adds
    // with their default values, in the order in which it writes them.
    QTest::newRow("attendees: PARTSTAT=IN-PROCESS keeps its RFC spelling")
            << "BEGIN:VTODO\nUID:p1\n" + stamps
                    + "SUMMARY:Draft\nORGANIZER:mailto:boss@example.org\n"
                      "ATTENDEE;PARTSTAT=IN-PROCESS:mailto:ann@example.org\nEND:VTODO\n"
            << QByteArrayList {"ATTENDEE;RSVP=FALSE;PARTSTAT=IN-PROCESS;ROLE=REQ-PARTICIPANT;"
                               "CUTYPE=INDIVIDUAL:mailto:ann@example.org"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   const Todo::Ptr t = c->todo(QStringLiteral("p1"));
                   QCOMPARE(t->attendees().first().status(), Attendee::InProcess);
               });
    QTest::newRow("attendees: a name ending in a backslash keeps the address")
            << "BEGIN:VEVENT\nUID:a1\n" + stamps
                    + "DTSTART:20240601T100000Z\n"
                      "ATTENDEE;CN=\"back\\slash end\\\":mailto:ann@example.org\n"
                      "ATTENDEE;CN=plain\\;RSVP=TRUE:mailto:bob@example.org\nEND:VEVENT\n"
            << QByteArrayList {"ATTENDEE;CN=back\\slash end\\ ;RSVP=FALSE;PARTSTAT=NEEDS-ACTION;"
                               "ROLE=REQ-PARTICIPANT;CUTYPE=INDIVIDUAL:mailto:ann@example.org"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   const Attendee::List attendees = onlyEvent(c)->attendees();
                   QCOMPARE(attendees.size(), 2);
                   QCOMPARE(attendees.at(0).email(), QStringLiteral("ann@example.org"));
                   QCOMPARE(attendees.at(0).name(), QStringLiteral("back\\slash end\\"));
                   QCOMPARE(attendees.at(1).email(), QStringLiteral("bob@example.org"));
                   QCOMPARE(attendees.at(1).name(), QStringLiteral("plain\\"));
                   // Shows that the semicolon after "plain\" was taken as a separator; otherwise
                   // RSVP=TRUE would have become part of the name.
                   QVERIFY(attendees.at(1).RSVP());
               });
    // RFC 6868 writes a line break in a parameter as "^n", since neither a raw break nor a
    // backslash escape is possible there. The model holds the real line feed and the writer has to
    // encode it again.
    QTest::newRow("conference: a LABEL with a line break")
            << "BEGIN:VEVENT\nUID:m1\n" + stamps
                    + "DTSTART:20240601T100000Z\n"
                      "CONFERENCE;VALUE=URI;FEATURE=AUDIO;LABEL=Room 4^nFloor 2:"
                      "https://meet.example.org/4\nEND:VEVENT\n"
            << QByteArrayList {"CONFERENCE;VALUE=URI;FEATURE=AUDIO;LABEL=Room 4^nFloor 2:"
                               "https://meet.example.org/4"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   QCOMPARE(onlyEvent(c)->conferences().first().label(),
                           QStringLiteral("Room 4\nFloor 2"));
               });
    // DTEND of an all-day event names the day after the last one. The model holds the last day
    // itself, so 2 June in the text is read as 1 June and has to be written as 2 June again. The
    // DATE values decide here, not the FALSE of the extra property.
    QTest::newRow("Exchange: ALLDAYEVENT FALSE leaves DATE values a whole day")
            << "BEGIN:VEVENT\nUID:x1\n" + stamps
                    + "DTSTART;VALUE=DATE:20240601\nDTEND;VALUE=DATE:20240602\n"
                      "X-MICROSOFT-CDO-ALLDAYEVENT:FALSE\nEND:VEVENT\n"
            << QByteArrayList {"DTSTART;VALUE=DATE:20240601", "DTEND;VALUE=DATE:20240602"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   const Event::Ptr e = onlyEvent(c);
                   QVERIFY(e->allDay());
                   QCOMPARE(e->dtEnd().date(), QDate(2024, 6, 1));
               });
    // The opposite case: the values are date-times and only the extra property makes the event
    // all-day. The model reports a whole day, but the lines must stay zoned midnights and must not
    // turn into VALUE=DATE.
    QTest::newRow("Exchange: an all-day event at zoned midnights is written as read")
            << "BEGIN:VEVENT\nUID:x2\n" + stamps
                    + "DTSTART;TZID=Europe/Berlin:20240510T000000\n"
                      "DTEND;TZID=Europe/Berlin:20240511T000000\n"
                      "X-MICROSOFT-CDO-ALLDAYEVENT:TRUE\nEND:VEVENT\n"
            << QByteArrayList {"DTSTART;TZID=Europe/Berlin:20240510T000000",
                       "DTEND;TZID=Europe/Berlin:20240511T000000"}
            << CalendarCheck([](const MemoryCalendar::Ptr &c) {
                   const Event::Ptr e = onlyEvent(c);
                   QVERIFY(e->allDay());
                   QCOMPARE(e->dtStart(), at(berlin(), 2024, 5, 10));
               });
}

// The fixture is read into the first calendar and saved; that text is read into the second and
// saved once more. The fixture is never compared with the saved text byte for byte, because the
// writer may add defaults or reorder lines. What must be stable is our own output.
void tst_ICalRoundTrip::roundTrip()
{
    QFETCH(QByteArray, components);
    QFETCH(QByteArrayList, lines);
    QFETCH(CalendarCheck, check);

    // After every occurrence of the recurring to-do: completing it then
    // would move it past today.
    TodoClock::setFixedUtc(utc(2024, 6, 1, 12));

    const MemoryCalendar::Ptr first = load(document(components));
    QVERIFY(first);
    check(first);
    // A failed QCOMPARE inside the check returns from the lambda only. Without this test the
    // function would go on with a model already known to be wrong and add follow-up failures.
    if (QTest::currentTestFailed())
        return;
    const QByteArray saved = save(first);
    const QByteArrayList written = contentLines(saved);
    // Only the presence of each line is required, not its position, and further lines are allowed.
    // The message includes the whole saved text, as the near miss is usually what explains a
    // failure.
    for (const QByteArray &line : qAsConst(lines))
        QVERIFY2(written.contains(line), QByteArray(line + "\nnot in\n" + saved).constData());

    const MemoryCalendar::Ptr second = load(saved);
    QVERIFY(second);
    // No early return is needed from here on: a failure within the check or the comparison is
    // already recorded, and the steps that follow only add to the picture.
    check(second);
    compareCalendars(first, second);
    QCOMPARE(save(second), saved);
}

// Combines every text with every field: 13 texts and 10 + 8 fields give 234 rows. A new text or
// field therefore needs one entry here, and a field also needs its setter and getter in
// hostileText().
void tst_ICalRoundTrip::hostileText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("parameter");
    QTest::addColumn<QString>("text");

    // The first three try to start a property or a component, the others aim at single rules:
    // quotes and separators in parameters, a backslash before a closing delimiter, the caret of
    // RFC 6868, and "\n" as two characters, which must not come back as a line break. None of them
    // starts or ends with a blank.
    const QStringList texts {
            QStringLiteral("Lunch\r\nDTSTART:19700101T000000Z"),
            QStringLiteral("Lunch\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:evil\r\nSUMMARY:Evil"),
            QStringLiteral("END:VEVENT"),
            QStringLiteral("one\rtwo"),
            QStringLiteral("\"quoted\" and \"open"),
            QStringLiteral("a;b:c,d"),
            QStringLiteral("ends in a backslash\\"),
            QStringLiteral("back\\slash; colon: comma,\\"),
            QStringLiteral("\\\";ROLE=CHAIR:mailto:evil@example.org"),
            QStringLiteral("carets ^ ^^ ^n ^' at the end^"),
            QStringLiteral("escapes \\n \\, \\; \\\\"),
            QStringLiteral("line\nbreak"),
            QStringLiteral("Grüße aus Köln ✓"),
    };
    // Fields written as property values, where RFC 5545 escapes with backslashes. The names are
    // the keys of the table in hostileText() and have to match it exactly.
    const QList<const char *> textFields {"summary", "description", "location", "comment",
            "contact", "category", "custom property", "alarm text", "alarm subject",
            "custom status"};
    // Fields written as parameters, where backslashes escape nothing and quotes and line breaks
    // need the caret encoding.
    const QList<const char *> parameterFields {"attendee name", "organizer name", "attendee uid",
            "attendee delegate", "alarm address name", "attachment label", "attachment type",
            "conference label"};
    for (const QString &text : texts) {
        // Makes line breaks visible in the row name and keeps it on one line, so that a text with
        // a carriage return can be told from one with a line feed.
        const QByteArray shown = text.toUtf8().replace('\r', "<CR>").replace('\n', "<LF>");
        for (const char *field : textFields)
            QTest::addRow("%s: %s", field, shown.constData())
                    << QString::fromLatin1(field) << false << text;
        for (const char *field : parameterFields)
            QTest::addRow("%s: %s", field, shown.constData())
                    << QString::fromLatin1(field) << true << text;
    }
}

// Builds the same event twice, once with a harmless word and once with the row's text, and
// requires the same structure of both. Only then is the text read back and compared, since a value
// can come back right while something else was added beside it.
void tst_ICalRoundTrip::hostileText()
{
    QFETCH(QString, field);
    QFETCH(bool, parameter);
    QFETCH(QString, text);

    // Relies on build() having created the alarm before the setter runs, and on the reloaded event
    // still having one when the getter runs.
    const auto alarm = [](const Event::Ptr &e) { return e->alarms().first(); };
    // Each entry pairs the setter that puts the text into a new event with the getter that fetches
    // it from the event read back. Everything else about a field's handling is shared, so an entry
    // must touch no more than its field needs.
    const QHash<QString, QPair<Setter, Getter>> fields {
            {QStringLiteral("summary"),
                    {[](const Event::Ptr &e, const QString &t) {
                         e->setSummary(t);
                         // Both the plain and the hostile build go through this setter, so the
                         // description is part of both structures and does not count as a
                         // difference.
                         e->setDescription(QStringLiteral("Agenda"));
                     },
                            [](const Event::Ptr &e) { return e->summary(); }}},
            {QStringLiteral("description"),
                    {[](const Event::Ptr &e, const QString &t) { e->setDescription(t); },
                            [](const Event::Ptr &e) { return e->description(); }}},
            {QStringLiteral("location"),
                    {[](const Event::Ptr &e, const QString &t) { e->setLocation(t); },
                            [](const Event::Ptr &e) { return e->location(); }}},
            {QStringLiteral("comment"),
                    {[](const Event::Ptr &e, const QString &t) { e->addComment(t); },
                            [](const Event::Ptr &e) { return e->comments().value(0); }}},
            {QStringLiteral("contact"),
                    {[](const Event::Ptr &e, const QString &t) { e->addContact(t); },
                            [](const Event::Ptr &e) { return e->contacts().value(0); }}},
            {QStringLiteral("category"),
                    {[](const Event::Ptr &e, const QString &t) {
                         // The text sits between two known categories, so a comma that is wrongly
                         // taken as a separator shows as more than three entries.
                         e->setCategories({QStringLiteral("Work"), t, QStringLiteral("Home")});
                     },
                            [](const Event::Ptr &e) {
                                const QStringList c = e->categories();
                                // Returns the middle entry only if its neighbours are intact.
                                // Otherwise the whole list is joined, so that a split of "a;b:c,d"
                                // at its comma would be reported as "Work|a;b:c|d|Home" and fail
                                // with a readable message.
                                return c.size() == 3 && c.first() == QLatin1String("Work")
                                                && c.last() == QLatin1String("Home")
                                        ? c.at(1)
                                        : c.join(QLatin1Char('|'));
                            }}},
            {QStringLiteral("custom property"),
                    {[](const Event::Ptr &e, const QString &t) {
                         e->setNonOstrelCustomProperty("X-EXAMPLE-NOTE", t);
                     },
                            [](const Event::Ptr &e) {
                                return e->nonOstrelCustomProperty("X-EXAMPLE-NOTE");
                            }}},
            {QStringLiteral("alarm text"),
                    {[=](const Event::Ptr &e, const QString &t) { alarm(e)->setText(t); },
                            [=](const Event::Ptr &e) { return alarm(e)->text(); }}},
            {QStringLiteral("alarm subject"),
                    {[=](const Event::Ptr &e, const QString &t) {
                         // Turns the display alarm from build() into an email alarm, because only
                         // that kind has a subject. It gets a recipient as well, which RFC 5545
                         // requires for email alarms.
                         alarm(e)->setEmailAlarm(t, QStringLiteral("Body"),
                                 {Person(QStringLiteral("Cy"), QStringLiteral("cy@example.org"))});
                     },
                            [=](const Event::Ptr &e) { return alarm(e)->mailSubject(); }}},
            {QStringLiteral("custom status"),
                    {[](const Event::Ptr &e, const QString &t) { e->setCustomStatus(t); },
                            [](const Event::Ptr &e) { return e->customStatus(); }}},
            {QStringLiteral("attendee name"),
                    {[](const Event::Ptr &e, const QString &t) {
                         // Changes a local attendee and then sets the whole list again. Bob must
                         // stay second, as the test later expects exactly two attendees with their
                         // addresses in this order.
                         Attendee a = e->attendees().first();
                         a.setName(t);
                         e->setAttendees({a, e->attendees().last()});
                     },
                            [](const Event::Ptr &e) { return e->attendees().first().name(); }}},
            {QStringLiteral("organizer name"),
                    {[](const Event::Ptr &e, const QString &t) {
                         e->setOrganizer(Person(t, QStringLiteral("boss@example.org")));
                     },
                            [](const Event::Ptr &e) { return e->organizer().name(); }}},
            {QStringLiteral("attendee uid"),
                    {[](const Event::Ptr &e, const QString &t) {
                         Attendee a = e->attendees().first();
                         a.setUid(t);
                         e->setAttendees({a, e->attendees().last()});
                     },
                            [](const Event::Ptr &e) { return e->attendees().first().uid(); }}},
            {QStringLiteral("attendee delegate"),
                    {[](const Event::Ptr &e, const QString &t) {
                         Attendee a = e->attendees().first();
                         a.setDelegate(t);
                         e->setAttendees({a, e->attendees().last()});
                     },
                            [](const Event::Ptr &e) { return e->attendees().first().delegate(); }}},
            {QStringLiteral("alarm address name"),
                    {[=](const Event::Ptr &e, const QString &t) {
                         alarm(e)->setEmailAlarm(QStringLiteral("Subject"), QStringLiteral("Body"),
                                 {Person(t, QStringLiteral("cy@example.org"))});
                     },
                            [=](const Event::Ptr &e) {
                                // With value(0) a lost entry gives a default-constructed one, so
                                // the comparison fails with an empty text where first() on an
                                // empty list would be invalid.
                                return alarm(e)->mailAddresses().value(0).name();
                            }}},
            {QStringLiteral("attachment label"),
                    {[](const Event::Ptr &e, const QString &t) {
                         // The address stays fixed and free of special characters, so that only
                         // the parameter carries the text of the row.
                         Attachment a(QStringLiteral("https://example.org/agenda.pdf"));
                         a.setLabel(t);
                         e->addAttachment(a);
                     },
                            [](const Event::Ptr &e) { return e->attachments().value(0).label(); }}},
            {QStringLiteral("attachment type"),
                    {[](const Event::Ptr &e, const QString &t) {
                         Attachment a(QStringLiteral("https://example.org/agenda.pdf"));
                         a.setMimeType(t);
                         e->addAttachment(a);
                     },
                            [](const Event::Ptr &e) {
                                return e->attachments().value(0).mimeType();
                            }}},
            {QStringLiteral("conference label"),
                    {[](const Event::Ptr &e, const QString &t) {
                         e->addConference(
                                 Conference(QUrl(QStringLiteral("https://meet.example.org/4")), t,
                                         {QStringLiteral("AUDIO")}));
                     },
                            [](const Event::Ptr &e) { return e->conferences().value(0).label(); }}},
    };
    const auto entry = fields.value(field);
    // An unknown field name gives a default pair with empty functions, and calling one would
    // throw. This turns a spelling that differs between the data and the table into a plain
    // failure.
    QVERIFY(entry.first);

    // The same event with a plain text gives the structure to compare with.
    const auto build = [&](const QString &value) {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("hostile"));
        // With a summary, a one-line description stays where it is.
        event->setSummary(QStringLiteral("Meeting"));
        event->setDtStart(utc(2024, 6, 1, 10));
        event->setDtEnd(utc(2024, 6, 1, 11));
        event->setLastModified(utc(2024, 5, 1));
        event->setCreated(utc(2024, 5, 1));
        event->addAttendee(Attendee(QStringLiteral("Ann"), QStringLiteral("ann@example.org")));
        event->addAttendee(Attendee(QStringLiteral("Bob"), QStringLiteral("bob@example.org")));
        event->newAlarm()->setDisplayAlarm(QStringLiteral("Reminder"));
        // Comes after the defaults, so the setter can replace the summary or change the attendees
        // and the alarm that already exist, and before the event goes into the calendar.
        entry.first(event, value);
        MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));
        calendar->addEvent(event);
        return save(calendar);
    };
    // Both texts come from the same function and the same setter, so the field's own property or
    // parameter is in both and any difference in structure comes from the text.
    const QByteArray plain = build(QStringLiteral("plain"));
    const QByteArray written = build(text);

    // No component, property or parameter more or less, for libical with
    // and without the repair of its content lines.
    QCOMPARE(structure(written, true), structure(plain, true));
    QCOMPARE(structure(written, false), structure(plain, false));

    const MemoryCalendar::Ptr calendar = load(written);
    QVERIFY(calendar);
    const Event::Ptr event = onlyEvent(calendar);
    QVERIFY(event);
    // A name that ended its parameter early could supply another address, as the text with
    // "mailto:" tries to do. Checking the count and both addresses shows that the names stayed
    // names.
    QCOMPARE(event->attendees().size(), 2);
    QCOMPARE(event->attendees().at(0).email(), QStringLiteral("ann@example.org"));
    QCOMPARE(event->attendees().at(1).email(), QStringLiteral("bob@example.org"));

    // Every line break reads back as a line feed; a parameter value has no
    // trailing blanks (none of the texts has any).
    QCOMPARE(entry.second(event), lineFeeds(text));
    Q_UNUSED(parameter);
}

void tst_ICalRoundTrip::alarmRadiusAsHeld()
{
    // The radius is written with the value the alarm holds, whichever
    // setter came last.
    for (const bool flagFirst : {true, false}) {
        Event::Ptr event(new Event);
        event->setDtStart(utc(2024, 6, 1, 10));
        const Alarm::Ptr alarm = event->newAlarm();
        alarm->setDisplayAlarm(QStringLiteral("Leave now"));
        // The two passes set the same values in opposite order. In the second the flag comes last,
        // and it must not reset the 250 that the alarm already holds.
        if (flagFirst) {
            alarm->setHasLocationRadius(true);
            alarm->setLocationRadius(250);
        } else {
            alarm->setLocationRadius(250);
            alarm->setHasLocationRadius(true);
        }
        MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));
        calendar->addEvent(event);
        const QByteArray text = save(calendar);
        // Searches the unfolded lines for the complete value, so a number that merely begins with
        // 250 would not match.
        QVERIFY2(contentLines(text).contains("X-LOCATION-RADIUS:250"), text.constData());
        const MemoryCalendar::Ptr back = load(text);
        QVERIFY(back);
        QCOMPARE(onlyEvent(back)->alarms().first()->locationRadius(), 250);
    }
}

// A URI or a calendar address is written as it is, so a line break in it
// would start a property of its own; it is percent-encoded (RFC 3986 §2.1),
// the only form a URI has for it.
void tst_ICalRoundTrip::controlCharactersInUris()
{
    // Appends the tail to an attachment address, to the second attendee's email and to a
    // conference address, the three places written without text escaping. Ann's address stays
    // plain as a reference, and an empty tail gives the document to compare with.
    const auto build = [](const QString &tail) {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("uris"));
        event->setSummary(QStringLiteral("Links"));
        event->setDtStart(utc(2024, 6, 1, 10));
        event->setLastModified(utc(2024, 5, 1));
        event->setCreated(utc(2024, 5, 1));
        event->addAttachment(Attachment(QStringLiteral("https://example.org/agenda") + tail));
        event->addAttendee(Attendee(QStringLiteral("Ann"), QStringLiteral("ann@example.org")));
        event->addAttendee(
                Attendee(QStringLiteral("Eve"), QStringLiteral("eve@example.org") + tail));
        event->addConference(Conference(
                QUrl(QStringLiteral("https://meet.example.org/") + tail), QStringLiteral("Call")));
        MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));
        calendar->addEvent(event);
        return save(calendar);
    };
    const QByteArray plain = build(QString());
    // Written as it is, this tail would close the event and open another one with a UID of its
    // own.
    const QByteArray written = build(QStringLiteral("\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:evil"));
    QCOMPARE(structure(written, true), structure(plain, true));
    QCOMPARE(structure(written, false), structure(plain, false));
    const MemoryCalendar::Ptr calendar = load(written);
    QVERIFY(calendar);
    const Event::Ptr event = onlyEvent(calendar);
    QVERIFY(event);
    // Unlike a text field, the address does not return to what was set: CR stays "%0D" and LF
    // stays "%0A" after reading. The colons are legal in a URI and are not encoded.
    QCOMPARE(event->attachments().first().uri(),
            QStringLiteral(
                    "https://example.org/agenda%0D%0AEND:VEVENT%0D%0ABEGIN:VEVENT%0D%0AUID:evil"));
    QCOMPARE(event->attendees().first().email(), QStringLiteral("ann@example.org"));
}

// Needs only a QCoreApplication, so the test also runs where there is no display. The moc output
// is included after it because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(tst_ICalRoundTrip)
#include "tst_icalroundtrip.moc"
