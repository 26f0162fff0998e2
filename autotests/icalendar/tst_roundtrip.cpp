/*
 * Checks that iCalendar text survives loading and saving through ICalFormat, and that the binary
 * QDataStream form of an incidence does too. The small builder functions assemble a calendar from
 * a few lines, the _data slots turn these into rows, and the slot of the same name runs once per
 * row. Other slots load lines with broken values and expect a logged warning, check the version
 * number in the binary stream, and check that an edit replaces the time stamps taken from the
 * file. The slots share no state: each run makes its own calendar and format object.
 */
#include <Velmora/alarm.h>
#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/todo.h>

#include "testsupport.h"

#include <QBuffer>
#include <QDataStream>
#include <QRegularExpression>
#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// A calendar of one producer: its header lines, then the components, with the
// CRLF line ends that iCalendar asks for.
QByteArray calendarText(const QByteArray &header, const QByteArray &body)
{
    // The pieces are joined with bare line feeds and converted in one go at the end. Header and
    // body must therefore hold no CRLF of their own, since the replacement would turn it into CR
    // CR LF.
    QByteArray text = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Acme//Planner 2.1//EN\n" + header
            + body + "END:VCALENDAR\n";
    return text.replace("\n", "\r\n");
}

QByteArray eventText(const QByteArray &lines, const QByteArray &uid = "e1@example.org")
{
    // The given lines must end in a line feed, or END:VEVENT would run on from the last of them.
    // There is no CREATED or LAST-MODIFIED here, so a row that needs one passes it in, and a row
    // can check that none is gained.
    return "BEGIN:VEVENT\nUID:" + uid
            + "\nDTSTAMP:20240101T090000Z\nDTSTART:20240105T100000Z\n"
              "DTEND:20240105T110000Z\n"
            + lines + "END:VEVENT\n";
}

// The to-do has a start but no DUE, and its UID differs from the event's default.
QByteArray todoText(const QByteArray &lines)
{
    return "BEGIN:VTODO\nUID:t1@example.org\nDTSTAMP:20240101T090000Z\n"
           "DTSTART:20240105T100000Z\n"
            + lines + "END:VTODO\n";
}

// The text libical writes, unfolded, so that expected lines can be found in it.
QString unfolded(const QString &text)
{
    // Folding breaks a long line by inserting CRLF and one space, so removing that sequence joins
    // it again: "LANGUAGE=\r\n de" becomes "LANGUAGE=de". A CRLF without a following space is a
    // real line end and stays. The copy is needed because replace() changes the string it is
    // called on.
    return QString(text).replace(QLatin1String("\r\n "), QString());
}

} // namespace

// What a load and a save keep: each row is a small calendar as another
// program writes it. It is loaded, saved, loaded and saved again; the two
// loads compare equal, the two saved texts are the same bytes, and the saved
// text still holds the lines the row names (and not those it must not gain).
class tst_RoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keeps_data();
    void keeps();
    void malformedValuesAreLogged_data();
    void malformedValuesAreLogged();
    void keptPartsStream();
    void changeStampsAgain();
};

void tst_RoundTrip::keeps_data()
{
    // The three columns work differently: text is the input, an entry of present must match a
    // whole unfolded line, and an entry of absent matches the start of a line.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("resources of an event")
            << calendarText("", eventText("SUMMARY:Review\nRESOURCES:Projector,Whiteboard\n"))
            << QStringList {QStringLiteral("RESOURCES:Projector,Whiteboard")} << QStringList();
    // Two RESOURCES lines come back as one, with the values joined by a comma in their original
    // order. The test asks for the same data here, not for the same layout.
    QTest::newRow("resources of a to-do")
            << calendarText("", todoText("SUMMARY:Pack\nRESOURCES:Van\nRESOURCES:Ladder\n"))
            << QStringList {QStringLiteral("RESOURCES:Van,Ladder")} << QStringList();
    // The escaped comma belongs to the first resource's name, so there are two resources and not
    // three. They are expected on a line each, unlike the joined form of the rows above, and the
    // backslash must still be there after saving.
    QTest::newRow("a resource holding a comma")
            << calendarText("", eventText("SUMMARY:Review\nRESOURCES:Projector\\, big,Room A\n"))
            << QStringList {QStringLiteral("RESOURCES:Projector\\, big"),
                       QStringLiteral("RESOURCES:Room A")}
            << QStringList();
    // Both lines must come back exactly, with parameters in the same order and the semicolon in
    // the value of REQUEST-STATUS unescaped.
    QTest::newRow("properties without a field")
            << calendarText("",
                       eventText("SUMMARY:Review\n"
                                 "IMAGE;VALUE=URI;DISPLAY=BADGE:https://example.org/b.png\n"
                                 "REQUEST-STATUS:2.0;Success.\n"))
            << QStringList {QStringLiteral(
                                    "IMAGE;VALUE=URI;DISPLAY=BADGE:https://example.org/b.png"),
                       QStringLiteral("REQUEST-STATUS:2.0;Success.")}
            << QStringList();
    // The alarm's UID cannot be confused with the event's, since UID:alarm-1 has to match a whole
    // line. ACKNOWLEDGED lies one minute after the trigger: 15 minutes before 10:00 is 09:45, and
    // it is set to 09:46.
    QTest::newRow("alarm UID and ACKNOWLEDGED")
            << calendarText("",
                       eventText("SUMMARY:Review\nBEGIN:VALARM\nUID:alarm-1\nACTION:DISPLAY\n"
                                 "DESCRIPTION:Soon\nTRIGGER:-PT15M\n"
                                 "ACKNOWLEDGED:20240105T094600Z\nEND:VALARM\n"))
            << QStringList {QStringLiteral("UID:alarm-1"),
                       QStringLiteral("ACKNOWLEDGED:20240105T094600Z")}
            << QStringList();
    // These lines belong to the calendar and not to an event, so they go in through the header
    // argument, ahead of the first component.
    QTest::newRow("calendar name, colour, refresh, source and method")
            << calendarText("METHOD:PUBLISH\nNAME:Team\nCOLOR:teal\n"
                            "REFRESH-INTERVAL;VALUE=DURATION:PT12H\n"
                            "SOURCE;VALUE=URI:https://example.org/team.ics\n",
                       eventText("SUMMARY:Review\n"))
            << QStringList {QStringLiteral("METHOD:PUBLISH"), QStringLiteral("NAME:Team"),
                       QStringLiteral("COLOR:teal"),
                       QStringLiteral("REFRESH-INTERVAL;VALUE=DURATION:PT12H"),
                       QStringLiteral("SOURCE;VALUE=URI:https://example.org/team.ics")}
            << QStringList();
    // AVAILABLE is nested inside VAVAILABILITY, so the row shows that the inner component and its
    // own UID are kept along with the outer one.
    QTest::newRow("components without a model")
            << calendarText("",
                       eventText("SUMMARY:Review\n")
                               + "BEGIN:VAVAILABILITY\nUID:av@example.org\n"
                                 "DTSTAMP:20240101T090000Z\nBEGIN:AVAILABLE\n"
                                 "UID:av1@example.org\nDTSTAMP:20240101T090000Z\n"
                                 "DTSTART:20240105T080000Z\nDTEND:20240105T160000Z\n"
                                 "END:AVAILABLE\nEND:VAVAILABILITY\n"
                                 "BEGIN:VFREEBUSY\nUID:fb@example.org\n"
                                 "DTSTAMP:20240101T090000Z\n"
                                 "FREEBUSY:20240105T120000Z/20240105T130000Z\nEND:VFREEBUSY\n")
            << QStringList {QStringLiteral("BEGIN:VAVAILABILITY"),
                       QStringLiteral("BEGIN:AVAILABLE"), QStringLiteral("UID:av1@example.org"),
                       QStringLiteral("BEGIN:VFREEBUSY"),
                       QStringLiteral("FREEBUSY:20240105T120000Z/20240105T130000Z")}
            << QStringList();
    // The bare word SUMMARY in the last column catches the property with or without parameters,
    // because absent entries match by prefix.
    QTest::newRow("a description without summary")
            << calendarText("", eventText("DESCRIPTION:Bring the slides\n"))
            << QStringList {QStringLiteral("DESCRIPTION:Bring the slides")}
            << QStringList {QStringLiteral("SUMMARY")};
    // The expected lines are not copies of the input. The organizer's address is written with an
    // upper-case MAILTO, the attendee gains explicit RSVP, PARTSTAT, ROLE and CUTYPE values, and
    // X-NUM-GUESTS moves ahead of MEMBER. A change in the order in which parameters are written
    // breaks this row even when no data is lost.
    QTest::newRow("organizer and attendee parameters")
            << calendarText("",
                       eventText("SUMMARY:Review\n"
                                 "ORGANIZER;CN=Bo;SENT-BY=\"mailto:desk@example.org\";"
                                 "DIR=\"ldap://example.org/o=Acme\";LANGUAGE=en:"
                                 "mailto:bo@example.org\n"
                                 "ATTENDEE;CN=Ann;MEMBER=\"mailto:team@example.org\";"
                                 "SENT-BY=\"mailto:desk@example.org\";LANGUAGE=de;"
                                 "X-NUM-GUESTS=2:mailto:ann@example.org\n"))
            << QStringList {QStringLiteral("ORGANIZER;CN=Bo;SENT-BY=\"mailto:desk@example.org\";"
                                           "DIR=\"ldap://example.org/o=Acme\";LANGUAGE=en:"
                                           "MAILTO:bo@example.org"),
                       QStringLiteral("ATTENDEE;CN=Ann;RSVP=FALSE;PARTSTAT=NEEDS-ACTION;"
                                      "ROLE=REQ-PARTICIPANT;CUTYPE=INDIVIDUAL;X-NUM-GUESTS=2;"
                                      "MEMBER=\"mailto:team@example.org\";"
                                      "SENT-BY=\"mailto:desk@example.org\";LANGUAGE=de:"
                                      "mailto:ann@example.org")}
            << QStringList();
    // Parameters have to stay with their own property: LOCATION has a language but no ALTREP,
    // DESCRIPTION the reverse, and SUMMARY has both.
    QTest::newRow("text parameters and conference language")
            << calendarText("",
                       eventText("SUMMARY;LANGUAGE=en;ALTREP=\"cid:part1@example.org\":Review\n"
                                 "LOCATION;LANGUAGE=de:Raum 1\n"
                                 "DESCRIPTION;ALTREP=\"https://example.org/d.html\":Notes\n"
                                 "CONFERENCE;VALUE=URI;FEATURE=VIDEO;LABEL=Join;LANGUAGE=fr:"
                                 "https://example.org/call\n"))
            << QStringList {QStringLiteral(
                                    "SUMMARY;LANGUAGE=en;ALTREP=\"cid:part1@example.org\":Review"),
                       QStringLiteral("LOCATION;LANGUAGE=de:Raum 1"),
                       QStringLiteral("DESCRIPTION;ALTREP=\"https://example.org/d.html\":Notes"),
                       QStringLiteral("CONFERENCE;VALUE=URI;FEATURE=VIDEO;LABEL=Join;LANGUAGE=fr:"
                                      "https://example.org/call")}
            << QStringList();
    // LAST-MODIFIED is twelve days older than DTSTAMP, so writing either one from the other would
    // show up here.
    QTest::newRow("DTSTAMP and LAST-MODIFIED apart")
            << calendarText("", eventText("SUMMARY:Review\nLAST-MODIFIED:20231220T080000Z\n"))
            << QStringList {QStringLiteral("DTSTAMP:20240101T090000Z"),
                       QStringLiteral("LAST-MODIFIED:20231220T080000Z")}
            << QStringList();
    // The input has neither CREATED nor LAST-MODIFIED, so the saved DTSTAMP has to come from the
    // file's own DTSTAMP.
    QTest::newRow("no CREATED, DTSTAMP kept")
            << calendarText("", eventText("SUMMARY:Review\n"))
            << QStringList {QStringLiteral("DTSTAMP:20240101T090000Z")}
            << QStringList {QStringLiteral("CREATED")};
}

void tst_RoundTrip::keeps()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    const MemoryCalendar::Ptr first(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat format;
    QVERIFY(format.fromRawString(first, text));
    const QString saved = format.toString(first);
    QVERIFY(!saved.isEmpty());

    // The binary stream form keeps the same.
    for (const Incidence::Ptr &incidence : first->rawIncidences()) {
        QByteArray bytes;
        {
            // The inner block ends the writing stream before the same bytes are opened for
            // reading.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << IncidenceBase::Ptr(incidence);
        }
        // Reading fills an incidence that already exists, so it must have the same concrete type
        // as the one written. Cloning gives that for events and to-dos alike.
        IncidenceBase::Ptr back(incidence->clone());
        QDataStream in(bytes);
        in >> back;
        QVERIFY(*back == *incidence);
        const Incidence::Ptr read = back.staticCast<Incidence>();
        // Attendees are compared by position, so their order has to survive as well. The index is
        // bounded by the original's list, which relies on the copy having at least as many.
        for (int i = 0; i < incidence->attendees().size(); ++i)
            QCOMPARE(read->attendees().at(i).customProperties().allOtherParameters(),
                    incidence->attendees().at(i).customProperties().allOtherParameters());
    }

    // A fresh calendar is used, so that nothing left from the first load can stand in for
    // something the saved text lacks.
    const MemoryCalendar::Ptr second(new MemoryCalendar(QTimeZone::utc()));
    QVERIFY(format.fromString(second, saved));
    // Comparing the whole text also covers the order of components, properties and parameters,
    // which the comparison of objects below may not show.
    QCOMPARE(format.toString(second), saved);

    // The loop below starts from the first calendar's incidences, so an extra one in the second
    // would go unnoticed without this comparison of sizes.
    QCOMPARE(second->rawIncidences().size(), first->rawIncidences().size());
    for (const Incidence::Ptr &incidence : first->rawIncidences()) {
        // The null date-time stands for no recurrence ID, so this finds the incidence itself and
        // not an exception to a series.
        const Incidence::Ptr again = second->incidence(incidence->uid(), QDateTime());
        QVERIFY(again);
        QVERIFY(*again == *incidence);
    }
    QCOMPARE(second->otherProperties(), first->otherProperties());
    QCOMPARE(second->otherComponents(), first->otherComponents());

    const QString lines = unfolded(saved);
    for (const QString &line : present) {
        // With a line end required on both sides, RESOURCES:Van would not be satisfied by
        // RESOURCES:Van,Ladder. On failure the whole saved text is printed, since the missing line
        // is often there in another form.
        if (!lines.contains(QLatin1String("\r\n") + line + QLatin1String("\r\n")))
            QFAIL(qPrintable(QLatin1String("missing: ") + line + QLatin1Char('\n') + lines));
    }
    for (const QString &line : absent) {
        // No line end is required after the text, so SUMMARY also finds "SUMMARY:Review" and
        // "SUMMARY;LANGUAGE=en:Review".
        if (lines.contains(QLatin1String("\r\n") + line))
            QFAIL(qPrintable(QLatin1String("gained: ") + line + QLatin1Char('\n') + lines));
    }
}

void tst_RoundTrip::malformedValuesAreLogged_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("message"); // a pattern

    QTest::newRow("RDATE") << QByteArray("RDATE:next monday")
                           << QStringLiteral("^VEVENT e1@example.org: skipped: .*next monday");
    // This warning begins with its own wording and does not name the component and UID, unlike the
    // patterns of the other rows.
    QTest::newRow("attendee") << QByteArray("ATTENDEE;CN=Ann:Ann at the desk")
                              << QStringLiteral(
                                         "^Skipped an attendee without a usable address: Ann at");
    QTest::newRow("GEO") << QByteArray("GEO:north;east")
                         << QStringLiteral("^VEVENT e1@example.org: skipped: .*north;east");
    // FOO-BAR has neither a known name nor an X- prefix. It is dropped with a warning, whereas
    // IMAGE and REQUEST-STATUS in the round trip rows are kept.
    QTest::newRow("unknown property") << QByteArray(
            "FOO-BAR:baz") << QStringLiteral("^VEVENT e1@example.org: skipped: .*FOO-BAR");
}

void tst_RoundTrip::malformedValuesAreLogged()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, message);

    const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat format;
    // This must be set up before the load. It does more than silence the output: Qt Test fails the
    // function if no matching warning arrives by its end.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
    QVERIFY(format.fromRawString(
            calendar, calendarText("", eventText("SUMMARY:x\n" + line + '\n'))));
    // One unreadable line costs that line alone; the load succeeds and the event around it is
    // still in the calendar.
    QVERIFY(calendar->event(QStringLiteral("e1@example.org")));
}

void tst_RoundTrip::keptPartsStream()
{
    // The kept properties travel in the binary stream form too (version 2);
    // an incidence without any still writes version 1.
    Event::Ptr event(new Event);
    event->setDtStart(utc(2024, 1, 5, 10));
    event->setSummary(QStringLiteral("Review"));
    QByteArray plain;
    {
        QDataStream out(&plain, QIODevice::WriteOnly);
        out << IncidenceBase::Ptr(event);
    }
    // QDataStream writes integers with the high byte first by default, so version 1 appears as 00
    // 00 00 01 in bytes 4 to 7. The check fixes this position, so a field added ahead of it would
    // break the test.
    QCOMPARE(plain.mid(4, 4), QByteArray::fromHex("00000001"));

    event->setOtherProperties({QStringLiteral("IMAGE;VALUE=URI:https://example.org/b.png"),
            QStringLiteral("REQUEST-STATUS:2.0;Success.")});
    event->setOtherComponents({QStringLiteral("BEGIN:VLOCATION\r\nUID:l1\r\nEND:VLOCATION\r\n")});
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << IncidenceBase::Ptr(event);
    }
    QCOMPARE(bytes.mid(4, 4), QByteArray::fromHex("00000002"));
    // A new, empty event is read into, so whatever the comparisons below find must have come from
    // the stream.
    IncidenceBase::Ptr back(new Event);
    QDataStream in(bytes);
    in >> back;
    QCOMPARE(in.status(), QDataStream::Ok);
    // Together with the status check this shows that reading takes exactly the bytes that were
    // written. Leftover bytes would throw off whatever follows in a longer stream.
    QVERIFY(in.atEnd());
    QCOMPARE(back->otherProperties(), event->otherProperties());
    QCOMPARE(back->otherComponents(), event->otherComponents());
    QVERIFY(*back == *event);

    // A version 1 stream read into an incidence that held some leaves none.
    QDataStream oldIn(plain);
    // The bytes in plain were written before the extra parts were set, while back still holds two
    // properties and one component from the read above. The older form has no place for them, so
    // reading it has to clear them.
    oldIn >> back;
    QVERIFY(back->otherProperties().isEmpty());
    QVERIFY(back->otherComponents().isEmpty());
}

void tst_RoundTrip::changeStampsAgain()
{
    // A DTSTAMP kept from the file gives way once the incidence changes.
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat format;
    QVERIFY(format.fromRawString(calendar,
            calendarText("", eventText("SUMMARY:Review\nLAST-MODIFIED:20231220T080000Z\n"))));
    const Event::Ptr event = calendar->event(QStringLiteral("e1@example.org"));
    // This is the starting point: before any edit the incidence reports the DTSTAMP of the file.
    QCOMPARE(event->dtStamp(), utc(2024, 1, 1, 9));
    event->setSummary(QStringLiteral("Review, moved"));
    // The file's LAST-MODIFIED is from December 2023 and would fail this comparison, so the setter
    // must have moved the time forward.
    QVERIFY(event->lastModified() > utc(2024, 1, 1, 9));
    // An invalid dtStamp() means that no stamp from a file is held any more.
    QVERIFY(!event->dtStamp().isValid());
    const QString saved = format.toString(calendar);
    // Searching the folded text is enough here, because both lines are far shorter than the length
    // at which folding begins.
    QVERIFY(!saved.contains(QLatin1String("DTSTAMP:20240101T090000Z")));
    QVERIFY(!saved.contains(QLatin1String("LAST-MODIFIED:20231220T080000Z")));
}

// The test needs an event loop at most and no window system, hence the guiless main. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_RoundTrip)
#include "tst_roundtrip.moc"
