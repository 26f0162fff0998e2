// SqliteStorage with other processes: a process killed while it saves loses
// nothing it committed and leaves a database that opens; readers in other
// processes see whole saves while one process writes; a second writer waits
// for the lock or gives up with a reason. The other processes are
// sqlitestoragechild (see there), which applies the steps of savesteps.h.
#include "savesteps.h"

#include <Velmora/exception.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/sqlitestorage.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Velmora;

namespace {

// One run of the child process, with what it said so far.
class Child
{
public:
    explicit Child(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SQLITESTORAGE_CHILD_PATH), arguments);
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }

    // Waits until the child says a line that starts with @p prefix and sets
    // @p rest to what follows; false when the child ended or said an error.
    bool waitForLine(const QByteArray &prefix, QByteArray *rest = nullptr)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                m_lines.append(line);
                if (line.startsWith(prefix)) {
                    if (rest)
                        *rest = line.mid(prefix.size()).trimmed();
                    return true;
                }
                if (line.startsWith("error"))
                    return false;
            }
            if (!m_process.waitForReadyRead(60000))
                return false;
        }
    }

    // Every line the child said, once it has ended.
    QList<QByteArray> finish()
    {
        m_process.waitForFinished(120000);
        const QList<QByteArray> rest = m_process.readAllStandardOutput().split('\n');
        for (const QByteArray &line : rest) {
            if (!line.trimmed().isEmpty())
                m_lines.append(line.trimmed());
        }
        return m_lines;
    }

    QByteArray transcript() const { return m_lines.join('\n'); }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

// The step the child last said it committed (or found when it loaded).
int lastCommitted(const QList<QByteArray> &lines)
{
    int step = -1;
    for (const QByteArray &line : lines) {
        if (line.startsWith("committed ") || line.startsWith("ready "))
            step = line.mid(line.indexOf(' ') + 1).toInt();
    }
    return step;
}

// SQLite's own check of the file: "ok", or what is wrong.
QString integrity(const QString &path)
{
    QString answer;
    {
        QSqlDatabase database =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("integrity"));
        database.setDatabaseName(path);
        if (!database.open())
            return QStringLiteral("does not open");
        QSqlQuery query(database);
        if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
            answer = query.value(0).toString();
        else
            answer = QStringLiteral("the check did not run");
        query.finish();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("integrity"));
    return answer;
}

// Opens and loads the database in this process: the step it holds, or -1
// when it does not open or load or holds part of a step.
int stepInDatabase(const QString &path, QString *why)
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    SqliteStorage storage(calendar, path);
    if (!storage.open() || !storage.load()) {
        *why = storage.exception() ? storage.exception()->message() : QStringLiteral("no reason");
        return -1;
    }
    const int step = SaveSteps::stepOf(*calendar);
    if (SaveSteps::contents(*calendar) != SaveSteps::expectedContents(step)) {
        *why = QStringLiteral("part of a step after step %1").arg(step);
        return -1;
    }
    storage.close();
    return step;
}

// Makes a database that holds @p steps steps.
bool prepare(const QString &path, int steps)
{
    Child child({QStringLiteral("save"), path, QString::number(steps)});
    child.finish();
    return child.process().exitStatus() == QProcess::NormalExit && child.process().exitCode() == 0
            && lastCommitted(child.finish()) == steps;
}

} // namespace

class tst_SqliteKill : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedWhileSaving();
    void readersWhileOneWrites();
    void secondWriter_data();
    void secondWriter();
};

void tst_SqliteKill::killedWhileSaving()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("calendar.sqlite"));
    // The moments differ from run to run; a failure names its seed.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);

    int previous = 0;
    for (int round = 0; round < 30; ++round) {
        const QByteArray context =
                "seed " + QByteArray::number(seed) + ", round " + QByteArray::number(round);
        Child child({QStringLiteral("save"), path});
        QVERIFY2(child.process().waitForStarted(), context.constData());
        // Most kills come while the child saves one step after another; some
        // while it is still opening (or creating) the database.
        if (random.bounded(6) == 0) {
            QThread::msleep(random.bounded(40));
        } else {
            QByteArray ready;
            QVERIFY2(child.waitForLine("ready", &ready),
                    QByteArray(context + ": " + child.transcript()).constData());
            QCOMPARE(ready.toInt(), previous);
            QThread::msleep(random.bounded(80));
        }
        child.process().kill();
        const QList<QByteArray> lines = child.finish();
        QVERIFY2(child.process().exitStatus() == QProcess::CrashExit,
                QByteArray(context + ": the child ended by itself: " + child.transcript())
                        .constData());
        const int committed = qMax(previous, lastCommitted(lines));

        QString why;
        const int step = stepInDatabase(path, &why);
        QVERIFY2(step >= 0, QByteArray(context + ": " + why.toUtf8()).constData());
        // The child may have committed a step that it had no time to report.
        QVERIFY2(step == committed || step == committed + 1,
                QByteArray(context + ": holds step " + QByteArray::number(step) + " after step "
                        + QByteArray::number(committed) + " was committed")
                        .constData());
        QCOMPARE(integrity(path), QStringLiteral("ok"));
        previous = step;
    }
    // The kills came between saves, not only before the first.
    QVERIFY(previous > 0);
}

void tst_SqliteKill::readersWhileOneWrites()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("calendar.sqlite"));
    QVERIFY(prepare(path, 40));

    Child writer({QStringLiteral("save"), path});
    QByteArray ready;
    QVERIFY2(writer.waitForLine("ready", &ready), writer.transcript().constData());
    QCOMPARE(ready, QByteArray("40"));
    Child first({QStringLiteral("read"), path, QStringLiteral("30")});
    Child second({QStringLiteral("read"), path, QStringLiteral("30")});

    for (Child *reader : {&first, &second}) {
        const QList<QByteArray> lines = reader->finish();
        QVERIFY2(reader->process().exitStatus() == QProcess::NormalExit
                        && reader->process().exitCode() == 0,
                reader->transcript().constData());
        QCOMPARE(lines.size(), 30);
        // Each load saw a whole step, and never an older one than before.
        int seen = 40;
        for (const QByteArray &line : lines) {
            QVERIFY2(line.startsWith("read "), line.constData());
            const int step = line.mid(5).toInt();
            QVERIFY2(step >= seen, reader->transcript().constData());
            seen = step;
        }
    }
    // The writer was never held up by the readers.
    QVERIFY2(writer.process().state() == QProcess::Running, writer.transcript().constData());
    writer.process().kill();
    const int committed = lastCommitted(writer.finish());
    QVERIFY(committed > 40);

    QString why;
    const int step = stepInDatabase(path, &why);
    QVERIFY2(step == committed || step == committed + 1, qPrintable(why));
    QCOMPARE(integrity(path), QStringLiteral("ok"));
}

void tst_SqliteKill::secondWriter_data()
{
    QTest::addColumn<int>("holdMilliseconds");
    QTest::addColumn<bool>("waits");
    // The storage waits up to its busy timeout (one second here) for the
    // other writer.
    QTest::newRow("a short transaction: the save waits for it") << 200 << true;
    QTest::newRow("a long one: the save gives up with a reason") << 3000 << false;
}

void tst_SqliteKill::secondWriter()
{
    QFETCH(int, holdMilliseconds);
    QFETCH(bool, waits);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("calendar.sqlite"));
    QVERIFY(prepare(path, 3));

    MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    SqliteStorage storage(calendar, path);
    storage.setBusyTimeout(1000);
    QVERIFY(storage.open());
    QVERIFY(storage.load());
    QCOMPARE(SaveSteps::stepOf(*calendar), 3);

    Child holder({QStringLiteral("hold"), path, QString::number(holdMilliseconds)});
    QVERIFY2(holder.waitForLine("locked"), holder.transcript().constData());
    SaveSteps::applyStep(*calendar, 4);
    const bool saved = storage.save();
    QCOMPARE(saved, waits);
    if (!saved) {
        QVERIFY(storage.exception());
        QCOMPARE(storage.exception()->code(), Exception::DatabaseBusy);
        // Nothing was lost: the calendar still has the step to save, and
        // saves it once the other writer is done.
        QVERIFY(calendar->isModified());
        QVERIFY(storage.hasUnsavedChanges());
        holder.finish();
        QVERIFY(storage.save());
    }
    holder.finish();
    QCOMPARE(holder.process().exitCode(), 0);
    storage.close();

    QString why;
    QCOMPARE(stepInDatabase(path, &why), 4);
    QCOMPARE(integrity(path), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(tst_SqliteKill)
#include "tst_sqlitekill.moc"
