// ICalFormat::parseWarnings(): what a read passes over, with the line where
// it is in the text.
#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>

#include <QLoggingCategory>
#include <QTest>

using namespace Velmora;

namespace {

QByteArray calendar(const QByteArray &body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Planner 2.1//EN\r\n" // lines 1-3
           "BEGIN:VEVENT\r\nUID:a@example.org\r\nDTSTAMP:20250101T000000Z\r\n" // lines 4-6
            + body + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Puts the warnings into one text, one per line as in "7: message", so that a single comparison
// covers their number, order, line and wording. No warnings give an empty text, which is what the
// "clean" row expects.
QString lines(const QVector<ICalFormat::ParseWarning> &warnings)
{
    QStringList list;
    for (const ICalFormat::ParseWarning &warning : warnings)
        list << QStringLiteral("%1: %2").arg(warning.line).arg(warning.message);
    return list.join(QLatin1Char('\n'));
}

} // namespace

class tst_IcalParseWarnings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void warnings_data();
    void warnings();
    void clearedByTheNextRead();
    void fileFromAProducer();
};

void tst_IcalParseWarnings::initTestCase()
{
    // The rows feed broken input on purpose. With the library's categories switched off, whatever
    // it logs under them about that input stays out of the test output.
    QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora*=false"));
}

void tst_IcalParseWarnings::warnings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("clean") << QByteArray("DTSTART:20250303T090000Z\r\nSUMMARY:Standup\r\n")
                           << QString();
    QTest::newRow("a line without a property name")
            << QByteArray("DTSTART:20250303T090000Z\r\nthis line is junk\r\n")
            << QStringLiteral("8: skipped by the parser: Got a data line, but could not find a "
                              "property name or component begin tag: this line is junk");
    QTest::newRow("a day February does not have")
            << QByteArray("DTSTART:20250230T090000Z\r\n")
            << QStringLiteral("7: not a valid date-time in DTSTART: 20250230T090000Z; the value "
                              "is not read");
    QTest::newRow("a date that is no date")
            << QByteArray("DTSTART;VALUE=DATE:20251301\r\n")
            << QStringLiteral("7: not a valid date in DTSTART: 20251301; the value is not read");
    QTest::newRow("a rule libical cannot read, after a folded line")
            << QByteArray("DESCRIPTION:a long\r\n  text\r\nRRULE:FREQ=SOMETIMES\r\n")
            << QStringLiteral("9: skipped by the parser: Can't parse as RECUR value in RRULE "
                              "property. Removing entire property: FREQ=SOMETIMES");
    QTest::newRow("an empty parameter name")
            << QByteArray("ATTENDEE;ROLE=CHAIR;:mailto:b@example.org\r\n")
            << QStringLiteral("7: skipped by the parser: Can't parse parameter name: :mailto");
    // A folded property is reported at the line where it begins, here 7, and its value is joined
    // across the fold: "im" and "port" give "import".
    QTest::newRow("an X-LIC-ERROR the text carries, folded") << QByteArray(
            "X-LIC-ERROR;X-LIC-ERRORTYPE=VALUE-PARSE-ERROR:left by an im\r\n"
            " port\r\n") << QStringLiteral("7: X-LIC-ERROR in the text: left by an import");
    QTest::newRow("a component that is not read")
            << QByteArray("END:VEVENT\r\nBEGIN:VPOLL\r\nUID:p@example.org\r\nEND:VPOLL\r\n"
                          "BEGIN:VEVENT\r\nUID:b@example.org\r\nDTSTAMP:20250101T000000Z\r\n")
            << QStringLiteral("8: component not read: VPOLL");
}

void tst_IcalParseWarnings::warnings()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ICalFormat format;
    const MemoryCalendar::Ptr memory(new MemoryCalendar(QTimeZone::utc()));
    QVERIFY(format.fromRawString(memory, calendar(body)));
    QCOMPARE(lines(format.parseWarnings()), expected);
    // What is skipped is only what the warnings name: the event is read.
    QVERIFY(memory->event(QStringLiteral("a@example.org")));
}

void tst_IcalParseWarnings::clearedByTheNextRead()
{
    // One format does the three reads, since the warnings are kept in it. The junk line gives one
    // warning, and the next read must not show it again.
    ICalFormat format;
    const MemoryCalendar::Ptr memory(new MemoryCalendar(QTimeZone::utc()));
    QVERIFY(format.fromRawString(memory, calendar("junk\r\n")));
    QCOMPARE(format.parseWarnings().size(), 1);
    QVERIFY(format.fromRawString(memory, calendar("SUMMARY:fine\r\n")));
    QCOMPARE(format.parseWarnings().size(), 0);
    // Text that is no calendar makes the read itself return false. That failure is not listed as a
    // warning.
    QVERIFY(!format.fromRawString(memory, "not a calendar"));
    QCOMPARE(format.parseWarnings().size(), 0);
}

void tst_IcalParseWarnings::fileFromAProducer()
{
    // Junk lines, impossible dates, an unreadable rule, an X-LIC-ERROR of its
    // own and a component that is not read, as one file holds them.
    ICalFormat format;
    const MemoryCalendar::Ptr memory(new MemoryCalendar(QTimeZone::utc()));
    QVERIFY(format.load(memory, QFINDTESTDATA("data/tool-skipped-lines.ics")));
    const QVector<ICalFormat::ParseWarning> warnings = format.parseWarnings();
    QVector<int> numbers;
    for (const ICalFormat::ParseWarning &warning : warnings)
        numbers << warning.line;
    QCOMPARE(numbers, (QVector<int> {7, 8, 17, 18, 19, 22}));
    QCOMPARE(memory->rawEvents().size(), 2);
}

QTEST_GUILESS_MAIN(tst_IcalParseWarnings)
#include "tst_icalparsewarnings.moc"
