// VCalFormat tells the progress callback how far a read has come: bytes of
// the text, from 0 to the whole, rising, and a part at a time for a document
// too long to parse at once.
#include <Velmora/memorycalendar.h>
#include <Velmora/vcalformat.h>

#include <QLoggingCategory>
#include <QTest>
#include <QTimeZone>

using namespace Velmora;

namespace {

QByteArray vCalendar(int events)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nPRODID:-//Example//Organizer 1.0//EN\r\n";
    for (int i = 0; i < events; ++i) {
        text += "BEGIN:VEVENT\r\nUID:v" + QByteArray::number(i)
                + "\r\nDTSTART:20250301T090000Z\r\nDTEND:20250301T100000Z\r\n"
                  "SUMMARY:Meeting\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

} // namespace

class tst_VCalProgress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void risesToTheSize_data();
    void risesToTheSize();
};

void tst_VCalProgress::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora*=false"));
}

void tst_VCalProgress::risesToTheSize_data()
{
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("minimumCalls");
    QTest::newRow("parsed at once") << 10 << 2;
    // Beyond the lines the parser holds at once, the components go in parts.
    QTest::newRow("parsed in parts") << 2000 << 4;
}

void tst_VCalProgress::risesToTheSize()
{
    QFETCH(int, events);
    QFETCH(int, minimumCalls);
    const QByteArray text = vCalendar(events);
    VCalFormat format;
    QVector<QPair<qint64, qint64>> calls;
    format.setProgressCallback([&](qint64 done, qint64 total) { calls.append({done, total}); });
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    QVERIFY(format.fromRawString(calendar, text));
    QCOMPARE(calendar->rawEvents().size(), events);
    QVERIFY(calls.size() >= minimumCalls);
    QCOMPARE(calls.first(), qMakePair(qint64(0), qint64(text.size())));
    QCOMPARE(calls.last(), qMakePair(qint64(text.size()), qint64(text.size())));
    for (int i = 1; i < calls.size(); ++i)
        QVERIFY(calls.at(i).first >= calls.at(i - 1).first);
}

QTEST_GUILESS_MAIN(tst_VCalProgress)
#include "tst_vcalprogress.moc"
