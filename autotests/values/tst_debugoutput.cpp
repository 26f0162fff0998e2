#include <Velmora/attachment.h>
#include <Velmora/attendee.h>
#include <Velmora/conference.h>
#include <Velmora/person.h>

#include <QDebug>
#include <QTest>

using namespace Velmora;

namespace {

template <typename T>
QString printed(const T &value)
{
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

} // namespace

// The debug streams of the value types. Each row prints its value in the data
// function, so that one table holds all four types.
class tst_DebugOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void values_data();
    void values();
};

void tst_DebugOutput::values_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const Person jane(QStringLiteral("Jane Doe"), QStringLiteral("jane@example.org"));
    QTest::newRow("person") << printed(jane) << R"(Velmora::Person("Jane Doe" <jane@example.org>))";
    QTest::newRow("quotes in a name are escaped")
            << printed(Person(QStringLiteral("Jane \"JD\" Doe"), QStringLiteral("jd@example.org")))
            << R"(Velmora::Person("Jane \"JD\" Doe" <jd@example.org>))";
    QTest::newRow("empty person") << printed(Person()) << R"(Velmora::Person("" <>))";

    QTest::newRow("attendee of the name-and-address constructor")
            << printed(Attendee(
                       QStringLiteral("Jane Doe"), QStringLiteral("mailto:jane@example.org")))
            << R"(Velmora::Attendee("Jane Doe" <jane@example.org>, ReqParticipant, None))";
    {
        Attendee room(QStringLiteral("Room 1"), QStringLiteral("room1@example.org"), true,
                Attendee::Delegated, Attendee::NonParticipant, QStringLiteral("uid-7"));
        room.setCuType(Attendee::Room);
        room.setDelegate(QStringLiteral("deputy@example.org"));
        room.setDelegator(QStringLiteral("boss@example.org"));
        QTest::newRow("attendee with every field set")
                << printed(room)
                << R"(Velmora::Attendee("Room 1" <room1@example.org>, NonParticipant, Delegated, )"
                   R"(RSVP, ROOM, uid "uid-7", delegated to <deputy@example.org>, )"
                   R"(delegated from <boss@example.org>))";
    }
    {
        Attendee robot(QStringLiteral("R2"), QStringLiteral("r2@example.org"));
        robot.setCuType(QStringLiteral("x-robot"));
        QTest::newRow("non-standard calendar-user type")
                << printed(robot)
                << R"(Velmora::Attendee("R2" <r2@example.org>, ReqParticipant, None, X-ROBOT))";
    }
    {
        // uid() stores a generated number in the shared data; the output
        // shows stored uids only.
        Attendee plain(QStringLiteral("Jo"), QStringLiteral("jo@example.org"));
        QVERIFY(!plain.uid().isEmpty());
        const QString text = printed(plain);
        QTest::newRow("a generated uid is not shown")
                << text << R"(Velmora::Attendee("Jo" <jo@example.org>, ReqParticipant, None))";
    }
    QTest::newRow("null attendee")
            << printed(Attendee()) << R"(Velmora::Attendee("" <>, ReqParticipant, NeedsAction))";

    {
        Attachment uri(
                QStringLiteral("https://example.org/a.pdf"), QStringLiteral("application/pdf"));
        uri.setLabel(QStringLiteral("Agenda"));
        QTest::newRow("URI attachment")
                << printed(uri)
                << R"(Velmora::Attachment(uri "https://example.org/a.pdf", )"
                   R"(mime "application/pdf", label "Agenda"))";
    }
    {
        Attachment inlined(QByteArray("aGVsbG8="), QStringLiteral("text/plain"));
        inlined.setShowInline(true);
        inlined.setLocal(true);
        QTest::newRow("inline data shows its decoded size")
                << printed(inlined)
                << R"(Velmora::Attachment(5 bytes, mime "text/plain", show inline, local))";
        inlined.setUri(QStringLiteral("https://example.org/b.txt"));
        QTest::newRow("inline data replaced by a URI")
                << printed(inlined)
                << R"(Velmora::Attachment(uri "https://example.org/b.txt", mime "text/plain", )"
                   R"(show inline, local))";
    }

    QTest::newRow("conference")
            << printed(Conference(QUrl(QStringLiteral("https://meet.example.org/42")),
                       QStringLiteral("Team call"),
                       {QStringLiteral("AUDIO"), QStringLiteral("VIDEO")}, QStringLiteral("en")))
            << R"(Velmora::Conference("Team call" <https://meet.example.org/42>, )"
               R"(features AUDIO,VIDEO, language "en"))";
    QTest::newRow("null conference") << printed(Conference()) << R"(Velmora::Conference("" <>))";
}

void tst_DebugOutput::values()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(tst_DebugOutput)
#include "tst_debugoutput.moc"
