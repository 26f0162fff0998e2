// How a received iTIP message is classified against what a calendar holds,
// and what the messages the library builds say about themselves.
#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/schedulemessage.h>
#include <Velmora/todo.h>

#include "testsupport.h"

#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// The warnings the library logs while an instance lives.
class WarningLog
{
public:
    // Only one instance may live at a time, since the list is static and a second constructor
    // would empty it under the first.
    WarningLog()
    {
        s_warnings.clear();
        m_previous = qInstallMessageHandler(record);
    }
    // Putting the earlier handler back gives messages to Qt Test again, also when a failed check
    // leaves the test function early.
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    // The list outlives the instance and is emptied when the next one is made.
    static QStringList warnings() { return s_warnings; }

private:
    // Qt takes a plain function pointer as handler, so this has to be static, and so does the list
    // it fills. Messages are not passed on to the previous handler, so they stay out of the test
    // output while an instance lives.
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings.append(message);
    }
    static QStringList s_warnings;
    QtMessageHandler m_previous = nullptr;
};

QStringList WarningLog::s_warnings;

// An empty method leaves the METHOD line out, which gives the text of a stored calendar instead of
// a message. The component must bring its own CRLF line ends, including the last.
QByteArray wrap(const QByteArray &method, const QByteArray &component)
{
    QByteArray text =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example Corp//Mail Planner 3.1//EN\r\n";
    if (!method.isEmpty())
        text += "METHOD:" + method + "\r\n";
    return text + component + "END:VCALENDAR\r\n";
}

// A meeting as an organizer's client sends it: @p sequence and @p stamp are
// its SEQUENCE and DTSTAMP, @p start its DTSTART in UTC.
QByteArray meeting(int sequence, const QByteArray &stamp = "20250301T080000Z",
        const QByteArray &start = "20250310T090000Z", const QByteArray &extra = QByteArray())
{
    // DTEND stays at 10:00 whatever start is given, so a start of 08:30 also makes the meeting 90
    // minutes long instead of 60. Lines in extra go in just before the end and need their own
    // CRLF.
    return "BEGIN:VEVENT\r\nUID:review-7@example.com\r\nDTSTAMP:" + stamp
            + "\r\nSEQUENCE:" + QByteArray::number(sequence) + "\r\nDTSTART:" + start
            + "\r\nDTEND:20250310T100000Z\r\nSUMMARY:Design review\r\n"
              "ORGANIZER;CN=Ada:mailto:ada@example.com\r\n"
              "ATTENDEE;CN=Bob;PARTSTAT=NEEDS-ACTION:mailto:bob@example.com\r\n"
            + extra + "END:VEVENT\r\n";
}

// Its UID differs from that of the meeting, so a calendar holding this to-do still counts as not
// holding the meeting.
QByteArray task()
{
    return "BEGIN:VTODO\r\nUID:report-3@example.com\r\nDTSTAMP:20250301T080000Z\r\nSEQUENCE:0\r\n"
           "DUE:20250314T170000Z\r\nSUMMARY:Quarterly report\r\n"
           "ORGANIZER:mailto:ada@example.com\r\nATTENDEE:mailto:bob@example.com\r\n"
           "END:VTODO\r\n";
}

QByteArray note()
{
    return "BEGIN:VJOURNAL\r\nUID:minutes-9@example.com\r\nDTSTAMP:20250301T080000Z\r\n"
           "DTSTART:20250310T090000Z\r\nSUMMARY:Minutes\r\nORGANIZER:mailto:ada@example.com\r\n"
           "END:VJOURNAL\r\n";
}

// One busy hour within a week's range. It is used to show that free/busy components are parsed but
// not given a new or update status.
QByteArray busyTimes()
{
    return "BEGIN:VFREEBUSY\r\nUID:fb-1@example.com\r\nDTSTAMP:20250301T080000Z\r\n"
           "DTSTART:20250310T000000Z\r\nDTEND:20250317T000000Z\r\n"
           "ORGANIZER:mailto:ada@example.com\r\nATTENDEE:mailto:bob@example.com\r\n"
           "FREEBUSY:20250310T090000Z/20250310T100000Z\r\nEND:VFREEBUSY\r\n";
}

} // namespace

// Runs ICalFormat::parseScheduleMessage() over hand-written messages, and then over CANCEL
// messages that createScheduleMessage() builds, so that the second half checks writing and reading
// against each other.
class tst_ScheduleMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classify_data();
    void classify();
    void cancelCarriesSequence_data();
    void cancelCarriesSequence();
};

void tst_ScheduleMessage::classify_data()
{
    QTest::addColumn<QByteArray>("held"); // the calendar's text; empty for an empty calendar
    QTest::addColumn<QByteArray>("message");
    // Method and status travel as int, and classify() casts the parsed values to match.
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("status");

    const QByteArray none;
    // The calendar's copy is compared with its DTSTAMP written from its
    // last-modified time, which a file without LAST-MODIFIED leaves to the
    // time it was read.
    const QByteArray heldMeeting = wrap(QByteArray(),
            meeting(1, "20250301T080000Z", "20250310T090000Z",
                    "LAST-MODIFIED:20250301T080000Z\r\n"));

    QTest::newRow("REQUEST of a meeting the calendar does not hold is new")
            << none << wrap("REQUEST", meeting(0)) << int(iTIPRequest)
            << int(ScheduleMessage::RequestNew);
    QTest::newRow("REQUEST of a to-do the calendar does not hold is new")
            << none << wrap("REQUEST", task()) << int(iTIPRequest)
            << int(ScheduleMessage::RequestNew);
    QTest::newRow("PUBLISH of an event the calendar does not hold is new")
            << none << wrap("PUBLISH", meeting(0)) << int(iTIPPublish)
            << int(ScheduleMessage::PublishNew);
    QTest::newRow("PUBLISH of a to-do the calendar does not hold is new")
            << none << wrap("PUBLISH", task()) << int(iTIPPublish)
            << int(ScheduleMessage::PublishNew);
    QTest::newRow("PUBLISH of a journal the calendar does not hold is new")
            << none << wrap("PUBLISH", note()) << int(iTIPPublish)
            << int(ScheduleMessage::PublishNew);
    // A calendar with something in it takes another path than an empty one; the UIDs report-3 and
    // review-7 must not be taken for a match.
    QTest::newRow("a new meeting in a calendar that holds others is new")
            << wrap(QByteArray(), task()) << wrap("REQUEST", meeting(0)) << int(iTIPRequest)
            << int(ScheduleMessage::RequestNew);

    // The held copy has SEQUENCE 1 and a stamp of 1 March, and the rows from here on vary one or
    // both around it. This one has SEQUENCE 2 and 2 March, and the method decides that the result
    // is PublishUpdate and not RequestUpdate.
    QTest::newRow("PUBLISH of a held event is an update")
            << heldMeeting << wrap("PUBLISH", meeting(2, "20250302T080000Z")) << int(iTIPPublish)
            << int(ScheduleMessage::PublishUpdate);
    QTest::newRow("REQUEST with a higher SEQUENCE and the same times is an update")
            << heldMeeting << wrap("REQUEST", meeting(2, "20250302T080000Z")) << int(iTIPRequest)
            << int(ScheduleMessage::RequestUpdate);
    // Both sides have SEQUENCE 1, so the stamp decides: 2 March is later than the held 1 March.
    QTest::newRow("REQUEST with the same SEQUENCE and a later DTSTAMP is an update")
            << heldMeeting << wrap("REQUEST", meeting(1, "20250302T080000Z")) << int(iTIPRequest)
            << int(ScheduleMessage::RequestUpdate);
    // With SEQUENCE and stamp equal the message brings nothing new, as when the same mail is read
    // twice.
    QTest::newRow("REQUEST with the same SEQUENCE and DTSTAMP is obsolete")
            << heldMeeting << wrap("REQUEST", meeting(1)) << int(iTIPRequest)
            << int(ScheduleMessage::Obsolete);
    QTest::newRow("REQUEST with a lower SEQUENCE and an earlier DTSTAMP is obsolete")
            << heldMeeting << wrap("REQUEST", meeting(0, "20250228T080000Z")) << int(iTIPRequest)
            << int(ScheduleMessage::Obsolete);
    // The two signs disagree: SEQUENCE 0 is below the held 1, yet 2 March is later than 1 March.
    // The expected result is Unknown, not Obsolete, which is kept for messages that are not newer
    // by either sign.
    QTest::newRow("REQUEST with a lower SEQUENCE and a later DTSTAMP is out of order")
            << heldMeeting << wrap("REQUEST", meeting(0, "20250302T080000Z")) << int(iTIPRequest)
            << int(ScheduleMessage::Unknown);
    // SEQUENCE and stamp are those of the update row above, and just the start differs, 08:30
    // against 09:00. That alone turns RequestUpdate into Unknown, so a caller can't treat a moved
    // meeting as a plain update.
    QTest::newRow("REQUEST that moves the meeting reschedules it")
            << heldMeeting << wrap("REQUEST", meeting(2, "20250302T080000Z", "20250310T083000Z"))
            << int(iTIPRequest) << int(ScheduleMessage::Unknown);

    // The reply is written out by hand because it has no start, end or summary, and names just the
    // attendee who answers.
    QTest::newRow("REPLY to a held meeting")
            << heldMeeting
            << wrap("REPLY",
                       "BEGIN:VEVENT\r\nUID:review-7@example.com\r\nDTSTAMP:20250302T080000Z\r\n"
                       "SEQUENCE:1\r\nORGANIZER:mailto:ada@example.com\r\n"
                       "ATTENDEE;PARTSTAT=ACCEPTED:mailto:bob@example.com\r\nEND:VEVENT\r\n")
            << int(iTIPReply) << int(ScheduleMessage::Unknown);
    // The UID is held and the SEQUENCE is higher, but the status still says Unknown. For a CANCEL
    // or REPLY the caller has to go by method().
    QTest::newRow("CANCEL of a held meeting")
            << heldMeeting
            << wrap("CANCEL",
                       meeting(2, "20250302T080000Z", "20250310T090000Z", "STATUS:CANCELLED\r\n"))
            << int(iTIPCancel) << int(ScheduleMessage::Unknown);
    QTest::newRow("CANCEL of a meeting the calendar does not hold")
            << none << wrap("CANCEL", meeting(1)) << int(iTIPCancel)
            << int(ScheduleMessage::Unknown);
    QTest::newRow("ADD to a meeting the calendar does not hold")
            << none << wrap("ADD", meeting(1)) << int(iTIPAdd) << int(ScheduleMessage::Unknown);
    // The same journal is PublishNew when published, so the method and the kind of component
    // decide together.
    QTest::newRow("REQUEST of a journal, which iTIP does not define")
            << none << wrap("REQUEST", note()) << int(iTIPRequest) << int(ScheduleMessage::Unknown);
    QTest::newRow("PUBLISH of busy times") << none << wrap("PUBLISH", busyTimes())
                                           << int(iTIPPublish) << int(ScheduleMessage::Unknown);
    QTest::newRow("REQUEST of busy times") << none << wrap("REQUEST", busyTimes())
                                           << int(iTIPRequest) << int(ScheduleMessage::Unknown);
    // An unknown METHOD does not make parsing fail: a message comes back, with iTIPNoMethod as its
    // method.
    QTest::newRow("a METHOD the library does not know")
            << none << wrap("X-NUDGE", meeting(0)) << int(iTIPNoMethod)
            << int(ScheduleMessage::Unknown);
}

void tst_ScheduleMessage::classify()
{
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, message);
    QFETCH(int, method);
    QFETCH(int, status);

    // The calendar is in Berlin time while the messages give UTC, so times have to be compared as
    // moments: 09:00 UTC is 10:00 in Berlin on 10 March.
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));
    ICalFormat format;
    if (!held.isEmpty())
        QVERIFY(format.fromRawString(calendar, held));
    // Counted after the held text is loaded and before the message is parsed, so that a difference
    // can come from parsing alone.
    const int count = calendar->rawIncidences().size();

    const WarningLog log; // libical's restriction check may object to a row's message
    const ScheduleMessage::Ptr parsed =
            format.parseScheduleMessage(calendar, QString::fromUtf8(message));
    // A null result ends the test here, before the pointer is used below.
    QVERIFY(parsed);
    // Despite its name, event() is set for to-dos, journals and busy times as well, as the rows
    // show.
    QVERIFY(parsed->event());
    QCOMPARE(int(parsed->method()), method);
    QCOMPARE(int(parsed->status()), status);
    QVERIFY(!format.exception());
    // Classifying does not change the calendar.
    QCOMPARE(calendar->rawIncidences().size(), count);

    // Without a calendar there is nothing to compare with.
    const ScheduleMessage::Ptr alone =
            format.parseScheduleMessage(Calendar::Ptr(), QString::fromUtf8(message));
    QVERIFY(alone);
    // This holds for each row, also for those that are new, an update or obsolete when a calendar
    // is given.
    QCOMPARE(alone->status(), ScheduleMessage::Unknown);
}

void tst_ScheduleMessage::cancelCarriesSequence_data()
{
    QTest::addColumn<Incidence::Ptr>("incidence");
    QTest::addColumn<QByteArray>("sequence");

    // The raw pointer passes into the shared pointer that is returned, so call this once per
    // object and don't delete the object afterwards.
    const auto withPeople = [](Incidence *incidence, int revision) {
        incidence->setUid(QStringLiteral("review-7@example.com"));
        incidence->setSummary(QStringLiteral("Design review"));
        incidence->setOrganizer(Person(QStringLiteral("Ada"), QStringLiteral("ada@example.com")));
        incidence->addAttendee(Attendee(QStringLiteral("Bob"), QStringLiteral("bob@example.com")));
        incidence->setRevision(revision);
        return Incidence::Ptr(incidence);
    };
    const QDateTime start = at(berlin(), 2025, 3, 10, 10);
    // Revision 0 is the edge case: iCalendar takes a missing SEQUENCE as 0, so a writer could
    // leave the line out, but the test wants it written.
    for (int revision : {0, 3}) {
        auto *event = new Event;
        event->setDtStart(start);
        event->setDtEnd(start.addSecs(3600));
        QTest::addRow("event, revision %d", revision)
                << withPeople(event, revision) << "SEQUENCE:" + QByteArray::number(revision);
        auto *todo = new Todo;
        todo->setDtDue(start);
        QTest::addRow("to-do, revision %d", revision)
                << withPeople(todo, revision) << "SEQUENCE:" + QByteArray::number(revision);
    }
}

void tst_ScheduleMessage::cancelCarriesSequence()
{
    // RFC 5546 §3.2.5 and §3.4.5: a CANCEL names the revision it cancels.
    QFETCH(Incidence::Ptr, incidence);
    QFETCH(QByteArray, sequence);

    ICalFormat format;
    const QString text = format.createScheduleMessage(incidence, iTIPCancel);
    // The line ends on both sides make the match exact, so that SEQUENCE:3 is not found within
    // SEQUENCE:30.
    const QByteArray line = "\r\n" + sequence + "\r\n";
    QVERIFY2(text.toUtf8().contains(line), qPrintable(text));

    // The calendar is empty, so the revision and UID read below can come from the message text
    // alone.
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));
    // Has to exist before the message is parsed, or the warnings checked next would not be
    // recorded.
    const WarningLog log;
    const ScheduleMessage::Ptr parsed = format.parseScheduleMessage(calendar, text);
    // Checked ahead of the result, so that a message rejected with a warning shows the reason and
    // not just a null pointer.
    QCOMPARE(WarningLog::warnings(), QStringList());
    QVERIFY(parsed);
    QCOMPARE(parsed->method(), iTIPCancel);
    QCOMPARE(parsed->event()->uid(), incidence->uid());
    // event() gives a base class pointer without revision(), hence the cast. It is unchecked, and
    // fits here because the rows hold events and to-dos, which are both incidences.
    QCOMPARE(parsed->event().staticCast<Incidence>()->revision(), incidence->revision());
}

QTEST_GUILESS_MAIN(tst_ScheduleMessage)
#include "tst_schedulemessage.moc"
