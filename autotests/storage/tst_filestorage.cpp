#include <Velmora/calformat.h>
#include <Velmora/event.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/vcalformat.h>
#include "testsupport.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// A format that reads nothing and counts its instances, to watch the storage
// delete the formats it owns.
class CountingFormat : public CalFormat
{
public:
    CountingFormat() { ++s_alive; }
    ~CountingFormat() override { --s_alive; }

    bool load(const Calendar::Ptr &, const QString &) override
    {
        ++m_loads;
        setException(new Exception(Exception::LoadError));
        return false;
    }
    bool save(const Calendar::Ptr &, const QString &) override { return false; }
    bool fromString(const Calendar::Ptr &, const QString &, bool, const QString &) override
    {
        return false;
    }
    bool fromRawString(const Calendar::Ptr &, const QByteArray &, bool, const QString &) override
    {
        return false;
    }
    QString toString(const Calendar::Ptr &, const QString &, bool) override { return QString(); }

    static int s_alive;
    int m_loads = 0;
};

int CountingFormat::s_alive = 0;

// Every message of the test, with the library's debug output on.
class MessageLog
{
public:
    MessageLog()
    {
        s_messages.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora.debug=true"));
        m_previous = qInstallMessageHandler(record);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList messages() { return s_messages; }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_messages.append(message);
    }
    static QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

QStringList MessageLog::s_messages;

MemoryCalendar::Ptr berlinCalendar()
{
    return MemoryCalendar::Ptr(new MemoryCalendar(berlin()));
}

} // namespace

class tst_FileStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void vCalendarFallback();
    void missingFileIsNotTriedAsVCalendar();
    void emptyFileName();
    void neitherFormat();
    void loadAndSaveLeaveUnmodified();
    void saveFormatOwnership();
    void failingSaveFormatFallsBackToICalendar();
};

void tst_FileStorage::vCalendarFallback()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    calendar->setModified(true);
    const QString fileName = QFINDTESTDATA("data/vcal-team.vcs");
    FileStorage storage(calendar, fileName);
    {
        const MessageLog log;
        QVERIFY(storage.load());
        const QStringList messages = MessageLog::messages();
        const auto invalid =
                std::find_if(messages.cbegin(), messages.cend(), [&](const QString &m) {
                    return m
                            == fileName
                            + QLatin1String(" is an invalid iCalendar or possibly a vCalendar.");
                });
        QVERIFY(invalid != messages.cend());
        QVERIFY(MessageLog::messages().contains(QStringLiteral("Try to load it as a vCalendar")));
    }
    QCOMPARE(calendar->productId(), QStringLiteral("-//Velmora//Team planner 1.0//EN"));
    QCOMPARE(calendar->rawEvents().size(), 2);
    QCOMPARE(calendar->rawTodos().size(), 2);
    QVERIFY(calendar->event(QStringLiteral("team-standup")));
    QVERIFY(!calendar->isModified());
}

void tst_FileStorage::missingFileIsNotTriedAsVCalendar()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    FileStorage storage(calendar, QStringLiteral("data/no-such-calendar.ics"));
    const MessageLog log;
    QVERIFY(!storage.load());
    for (const QString &message : MessageLog::messages())
        QVERIFY2(!message.contains(QLatin1String("vCalendar")), qPrintable(message));
}

void tst_FileStorage::emptyFileName()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    FileStorage storage(calendar);
    QTest::ignoreMessage(QtWarningMsg, "Empty filename while trying to load");
    QVERIFY(!storage.load());
    QVERIFY(!storage.save());
    QVERIFY(storage.open());
    QVERIFY(storage.close());
}

void tst_FileStorage::neitherFormat()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("garbage.ics"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is no calendar\n");
    file.close();

    const MemoryCalendar::Ptr calendar = berlinCalendar();
    FileStorage storage(calendar, fileName);
    const MessageLog log;
    QVERIFY(!storage.load());
    QVERIFY(MessageLog::messages().contains(
            fileName + QLatin1String(" is not a valid vCalendar file. exception code 7")));
}

void tst_FileStorage::loadAndSaveLeaveUnmodified()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    calendar->setModified(true);
    FileStorage storage(calendar, QFINDTESTDATA("data/rfc5545-all-day.ics"));
    QVERIFY(storage.load());
    QVERIFY(!calendar->isModified());
    QCOMPARE(calendar->productId(), QStringLiteral("-//ABC Corporation//NONSGML My Product//EN"));
    const int events = calendar->rawEvents().size();
    QVERIFY(events > 0);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("copy.ics"));
    storage.setFileName(copy);
    QCOMPARE(storage.fileName(), copy);
    calendar->setModified(true);
    QVERIFY(storage.save());
    QVERIFY(!calendar->isModified());
    QVERIFY(storage.save());
    QVERIFY(QFile::exists(copy + QLatin1Char('~')));

    const MemoryCalendar::Ptr again = berlinCalendar();
    FileStorage reader(again, copy);
    QVERIFY(reader.load());
    QCOMPARE(again->rawEvents().size(), events);
}

void tst_FileStorage::saveFormatOwnership()
{
    QCOMPARE(CountingFormat::s_alive, 0);
    {
        FileStorage storage(berlinCalendar(), QString(), new CountingFormat);
        QCOMPARE(CountingFormat::s_alive, 1);
        auto *second = new CountingFormat;
        storage.setSaveFormat(second);
        QCOMPARE(CountingFormat::s_alive, 1);
        QCOMPARE(storage.saveFormat(), second);
        storage.setSaveFormat(nullptr);
        QCOMPARE(CountingFormat::s_alive, 0);
        QVERIFY(!storage.saveFormat());
        storage.setSaveFormat(new CountingFormat);
    }
    QCOMPARE(CountingFormat::s_alive, 0);
}

void tst_FileStorage::failingSaveFormatFallsBackToICalendar()
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    auto *format = new CountingFormat;
    FileStorage storage(calendar, QFINDTESTDATA("data/rfc5545-all-day.ics"), format);
    QVERIFY(storage.load());
    QCOMPARE(format->m_loads, 1);
    QVERIFY(!calendar->rawEvents().isEmpty());
    QCOMPARE(calendar->productId(), QStringLiteral("-//ABC Corporation//NONSGML My Product//EN"));

    // The configured format reads a file first, when it can.
    const MemoryCalendar::Ptr vcal = berlinCalendar();
    FileStorage vcalStorage(vcal, QFINDTESTDATA("data/vcal-team.vcs"), new VCalFormat);
    QVERIFY(vcalStorage.load());
    QCOMPARE(vcal->productId(), QStringLiteral("-//Velmora//Team planner 1.0//EN"));
}

QTEST_GUILESS_MAIN(tst_FileStorage)
#include "tst_filestorage.moc"
