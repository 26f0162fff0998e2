#include <Velmora/calformat.h>
#include <Velmora/event.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/vcalformat.h>
#include "filesizelimit.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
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

// A calendar of @p count one-hour events, one a day from 2025-01-06.
MemoryCalendar::Ptr calendarOf(int count, const QString &summary = QStringLiteral("Standup"))
{
    const MemoryCalendar::Ptr calendar = berlinCalendar();
    for (int i = 0; i < count; ++i) {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("event-%1@example.org").arg(i));
        event->setSummary(summary);
        const QDateTime start = at(berlin(), 2025, 1, 6, 9).addDays(i);
        event->setDtStart(start);
        event->setDtEnd(start.addSecs(3600));
        calendar->addEvent(event);
    }
    return calendar;
}

QByteArray calendarText(const MemoryCalendar::Ptr &calendar)
{
    return ICalFormat().toString(calendar).toUtf8();
}

void writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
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
    void failedWriteKeepsFile_data();
    void failedWriteKeepsFile();
    void changedOnDisk_data();
    void changedOnDisk();
    void unchangedFileIsSavedAgain();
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

void tst_FileStorage::failedWriteKeepsFile_data()
{
    QTest::addColumn<int>("oldEvents");
    QTest::addColumn<int>("newEvents");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("backupReplaced");

    // The limit is 8 KiB. Above 16 KiB the text bypasses the file's write
    // buffer, and a write that runs out of room reports only a short count.
    QTest::newRow("the new text does not fit")
            << 2 << 200 << int(Exception::CannotWriteFile) << true;
    QTest::newRow("the new text fits in the write buffer but not on disk")
            << 2 << 40 << int(Exception::CannotWriteFile) << true;
    QTest::newRow("the backup does not fit")
            << 60 << 2 << int(Exception::CannotWriteBackup) << false;
}

void tst_FileStorage::failedWriteKeepsFile()
{
#ifdef VELMORA_TEST_HAS_FILE_SIZE_LIMIT
    QFETCH(int, oldEvents);
    QFETCH(int, newEvents);
    QFETCH(int, code);
    QFETCH(bool, backupReplaced);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("calendar.ics"));
    const QString backup = fileName + QLatin1Char('~');
    const QByteArray old = calendarText(calendarOf(oldEvents));
    const QByteArray oldBackup = "the previous backup\n";
    writeFile(fileName, old);
    writeFile(backup, oldBackup);

    const MemoryCalendar::Ptr calendar = calendarOf(newEvents, QStringLiteral("Replaced"));
    auto *format = new ICalFormat;
    FileStorage storage(calendar, fileName, format);
    calendar->setModified(true);
    bool saved = true;
    {
        const FileSizeLimit limit(8192);
        QVERIFY(limit.isActive());
        saved = storage.save();
    }
    QVERIFY(!saved);
    QVERIFY(calendar->isModified());
    QVERIFY(storage.exception());
    QCOMPARE(int(storage.exception()->code()), code);
    QCOMPARE(storage.exception()->arguments(),
            QStringList(code == Exception::CannotWriteBackup ? backup : fileName));
    QVERIFY(format->exception());
    QCOMPARE(int(format->exception()->code()), code);

    QCOMPARE(readFile(fileName), old);
    QCOMPARE(readFile(backup), backupReplaced ? old : oldBackup);
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Once there is room, the same storage saves.
    QVERIFY(storage.save());
    QVERIFY(!storage.exception());
    QCOMPARE(readFile(fileName), calendarText(calendar));
    QCOMPARE(readFile(backup), old);
#else
    QSKIP("needs POSIX resource limits");
#endif
}

void tst_FileStorage::changedOnDisk_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("afterOwnSave");
    QTest::addColumn<bool>("refused");

    QTest::newRow("another program added an event") << "add" << false << true;
    QTest::newRow("same size, other bytes") << "same size" << false << true;
    QTest::newRow("removed") << "remove" << false << true;
    QTest::newRow("changed after the storage's own save") << "add" << true << true;
    QTest::newRow("rewritten with the same bytes") << "touch" << false << false;
}

void tst_FileStorage::changedOnDisk()
{
    QFETCH(QString, change);
    QFETCH(bool, afterOwnSave);
    QFETCH(bool, refused);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("calendar.ics"));
    writeFile(fileName, calendarText(calendarOf(3)));

    const MemoryCalendar::Ptr calendar = berlinCalendar();
    auto *format = new ICalFormat;
    FileStorage storage(calendar, fileName, format);
    QVERIFY(storage.load());
    QCOMPARE(calendar->rawEvents().size(), 3);
    if (afterOwnSave)
        QVERIFY(storage.save());

    // Another program changes the file, at once: the modification time may
    // well stay the same.
    QByteArray theirs = readFile(fileName);
    if (change == QLatin1String("add")) {
        theirs = calendarText(calendarOf(4));
        writeFile(fileName, theirs);
    } else if (change == QLatin1String("same size")) {
        const int at = theirs.indexOf("Standup");
        QVERIFY(at > 0);
        theirs.replace(at, 7, "Standby");
        writeFile(fileName, theirs);
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(fileName));
        theirs = "(missing)";
    } else {
        writeFile(fileName, theirs);
    }

    const Event::Ptr mine = calendar->event(QStringLiteral("event-0@example.org"));
    QVERIFY(mine);
    mine->setSummary(QStringLiteral("Mine"));
    if (!refused) {
        QVERIFY(storage.save());
        QVERIFY(readFile(fileName).contains("SUMMARY:Mine"));
        return;
    }

    QTest::ignoreMessage(QtWarningMsg,
            qPrintable(fileName
                    + QLatin1String(" changed on disk since it was read; not "
                                    "overwriting it")));
    QVERIFY(!storage.save());
    QVERIFY(storage.exception());
    QCOMPARE(storage.exception()->code(), Exception::FileChangedOnDisk);
    QCOMPARE(storage.exception()->arguments(), QStringList(fileName));
    QVERIFY(format->exception());
    QCOMPARE(format->exception()->code(), Exception::FileChangedOnDisk);
    QCOMPARE(readFile(fileName), theirs);
    QVERIFY(calendar->isModified());

    // The caller may decide to keep its own version.
    QVERIFY(!storage.overwriteChanges());
    storage.setOverwriteChanges(true);
    QVERIFY(storage.overwriteChanges());
    QVERIFY(storage.save());
    QVERIFY(!storage.exception());
    QVERIFY(readFile(fileName).contains("SUMMARY:Mine"));
    if (change != QLatin1String("remove"))
        QCOMPARE(readFile(fileName + QLatin1Char('~')), theirs);
}

void tst_FileStorage::unchangedFileIsSavedAgain()
{
    // Saving what was loaded, several times, and after loading it again.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("calendar.ics"));
    const MemoryCalendar::Ptr calendar = calendarOf(2);
    FileStorage storage(calendar, fileName);
    QVERIFY(storage.save()); // a new file: nothing to compare with
    QVERIFY(storage.save());
    QVERIFY(storage.load());
    QVERIFY(storage.save());

    // A failed load forgets the file, so it is not compared either.
    writeFile(fileName, "not a calendar\n");
    QVERIFY(QFile::remove(fileName));
    const MemoryCalendar::Ptr other = berlinCalendar();
    FileStorage missing(other, fileName);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^load error")));
    QVERIFY(!missing.load());
    QVERIFY(missing.save());
}

QTEST_GUILESS_MAIN(tst_FileStorage)
#include "tst_filestorage.moc"
