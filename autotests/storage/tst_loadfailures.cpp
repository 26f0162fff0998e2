#include <Velmora/exception.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include "logging_p.h"
#include "testsupport.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// The total size of every message logged while it lives, with the library's
// debug output on, so that debug lines count too.
class LoggedSize
{
public:
    LoggedSize()
    {
        s_bytes = 0;
        s_longest = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora.debug=true"));
        m_previous = qInstallMessageHandler(record);
    }
    ~LoggedSize()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static qint64 bytes() { return s_bytes; }
    static int longest() { return s_longest; }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        const int size = message.toUtf8().size();
        s_bytes += size;
        s_longest = qMax(s_longest, size);
    }
    static qint64 s_bytes;
    static int s_longest;
    QtMessageHandler m_previous = nullptr;
};

qint64 LoggedSize::s_bytes = 0;
int LoggedSize::s_longest = 0;

// About 1 MB of text that is no calendar: lines of words, as a log file or a
// mail would have, without a line break for the longest stretch.
QByteArray junkText()
{
    QByteArray text;
    const QByteArray line = "Lorem ipsum dolor sit amet, consectetur adipiscing elit 0123456789 ";
    while (text.size() < 1000 * 1000) {
        text += line;
        if (text.size() % 7 == 0)
            text += '\n';
    }
    return text;
}

void writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

class LoadFailuresTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadSaysWhyItFailed_data();
    void loadSaysWhyItFailed();
    void successfulLoadClearsTheFailure();
    void largeJunkLogsLittle_data();
    void largeJunkLogsLittle();
    void excerptKeepsCharactersWhole();
};

void LoadFailuresTest::loadSaysWhyItFailed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // An empty content means the file is not created.
    QTest::newRow("missing file") << QStringLiteral("missing.ics") << QByteArray()
                                  << int(Exception::CannotOpenForLoad)
                                  << QStringLiteral("cannot open %1");
    QTest::newRow("not a calendar")
            << QStringLiteral("notes.ics") << QByteArray("Shopping: milk, bread\n")
            << int(Exception::ICalSyntaxError) << QStringLiteral("not iCalendar text");
    QTest::newRow("no VCALENDAR") << QStringLiteral("event.ics")
                                  << QByteArray("BEGIN:VEVENT\r\nUID:a@example.org\r\nDTSTART:"
                                                "20250106T090000Z\r\nEND:VEVENT\r\n")
                                  << int(Exception::ICalSyntaxError)
                                  << QStringLiteral("not iCalendar text");
}

void LoadFailuresTest::loadSaysWhyItFailed()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(name);
    if (!content.isEmpty())
        writeFile(fileName, content);

    FileStorage storage(MemoryCalendar::Ptr(new MemoryCalendar(berlin())), fileName);
    QVERIFY(!storage.load());
    QVERIFY(storage.exception());
    QCOMPARE(int(storage.exception()->code()), code);
    QCOMPARE(storage.exception()->message(), message.arg(fileName));
}

// The record is that of the last load or save: a load that succeeds after a
// failed one leaves none, and a failed load replaces a failed save's.
void LoadFailuresTest::successfulLoadClearsTheFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("team.ics"));
    FileStorage storage(MemoryCalendar::Ptr(new MemoryCalendar(berlin())), fileName);
    QVERIFY(!storage.load());
    QCOMPARE(storage.exception()->code(), Exception::CannotOpenForLoad);

    writeFile(fileName,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Planner 2.1//EN\r\n"
            "END:VCALENDAR\r\n");
    QVERIFY(storage.load());
    QVERIFY(!storage.exception());

    FileStorage empty(MemoryCalendar::Ptr(new MemoryCalendar(berlin())));
    QVERIFY(!empty.load());
    QVERIFY(empty.exception());
    QCOMPARE(empty.exception()->code(), Exception::CannotOpenForLoad);
    QVERIFY(!empty.save());
    QVERIFY(empty.exception());
    QCOMPARE(empty.exception()->code(), Exception::CannotOpenForSave);
}

void LoadFailuresTest::largeJunkLogsLittle_data()
{
    QTest::addColumn<QString>("reader");
    QTest::newRow("FileStorage::load") << QStringLiteral("storage");
    QTest::newRow("ICalFormat::fromRawString") << QStringLiteral("raw");
    QTest::newRow("ICalFormat::parseScheduleMessage") << QStringLiteral("message");
}

// A failed read of a large file once copied all of it into one log message.
void LoadFailuresTest::largeJunkLogsLittle()
{
    QFETCH(QString, reader);
    const QByteArray junk = junkText();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("junk.ics"));
    writeFile(fileName, junk);
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));

    LoggedSize log;
    if (reader == QLatin1String("storage")) {
        FileStorage storage(calendar, fileName);
        QVERIFY(!storage.load());
    } else if (reader == QLatin1String("raw")) {
        ICalFormat format;
        QVERIFY(!format.fromRawString(calendar, junk));
    } else {
        ICalFormat format;
        QVERIFY(!format.parseScheduleMessage(calendar, QString::fromLatin1(junk)));
    }
    // About 200 characters of input per message, and a few messages.
    QVERIFY2(log.longest() < 400, qPrintable(QString::number(log.longest())));
    QVERIFY2(log.bytes() < 4000, qPrintable(QString::number(log.bytes())));
}

// An excerpt cut inside a character would put broken UTF-8 into the log.
void LoadFailuresTest::excerptKeepsCharactersWhole()
{
    const QString ellipsis(QChar(0x2026));
    const QString shortText = QStringLiteral("Caf\u00e9");
    QCOMPARE(logExcerpt(shortText), shortText);
    QCOMPARE(logExcerpt(QString(maxLoggedInput, QLatin1Char('x'))).size(), maxLoggedInput);

    // An emoji (a surrogate pair) straddling the cut is left out whole.
    const QString emoji =
            QString(maxLoggedInput - 1, QLatin1Char('x')) + QStringLiteral("\U0001F600tail");
    QCOMPARE(logExcerpt(emoji), QString(maxLoggedInput - 1, QLatin1Char('x')) + ellipsis);

    // In bytes: "\u00e9" is two bytes in UTF-8; the cut goes before it.
    const QByteArray bytes = QByteArray(maxLoggedInput - 1, 'x') + "\xc3\xa9tail";
    const QByteArray excerpt = logExcerpt(bytes);
    QCOMPARE(excerpt, QByteArray(maxLoggedInput - 1, 'x') + "\xe2\x80\xa6");
    QCOMPARE(QString::fromUtf8(excerpt).toUtf8(), excerpt);

    QStringList many;
    for (int i = 0; i < 50; ++i)
        many.append(QString(1000, QLatin1Char('y')));
    const QStringList cut = logExcerpt(many);
    QCOMPARE(cut.size(), 10);
    QCOMPARE(cut.last(), ellipsis);
    QCOMPARE(cut.first().size(), maxLoggedInput + 1);
}

QTEST_GUILESS_MAIN(LoadFailuresTest)
#include "tst_loadfailures.moc"
