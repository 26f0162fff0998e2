// The other process of tst_sqlitekill: saves, reads or locks a SqliteStorage
// database and says on standard output what it did, one line at a time, so
// that the test knows what was committed before it kills this process.
//
//   sqlitestoragechild save DB [STEPS]  load DB, then apply and save one step
//                                       after another: "ready N" after the
//                                       load, "committed N" after each save;
//                                       forever, or STEPS steps
//   sqlitestoragechild read DB COUNT    load DB COUNT times into a new
//                                       calendar, each a whole step: "read N"
//   sqlitestoragechild hold DB MS       take the write lock of DB with a
//                                       transaction of its own: "locked", then
//                                       hold it MS milliseconds
#include "savesteps.h"

#include <Velmora/exception.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/sqlitestorage.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>

using namespace Velmora;

namespace {

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString &what, const Exception *exception)
{
    say("error: " + what.toUtf8() + ": "
            + (exception ? exception->message().toUtf8() : QByteArray("no reason")));
    return 1;
}

int save(const QString &path, int steps)
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    SqliteStorage storage(calendar, path);
    if (!storage.open())
        return fail(QStringLiteral("open"), storage.exception());
    if (!storage.load())
        return fail(QStringLiteral("load"), storage.exception());
    int step = SaveSteps::stepOf(*calendar);
    say("ready " + QByteArray::number(step));
    for (int i = 0; steps < 0 || i < steps; ++i) {
        SaveSteps::applyStep(*calendar, ++step);
        if (!storage.save())
            return fail(QStringLiteral("save"), storage.exception());
        say("committed " + QByteArray::number(step));
    }
    return storage.close() ? 0 : fail(QStringLiteral("close"), storage.exception());
}

int read(const QString &path, int count)
{
    for (int i = 0; i < count; ++i) {
        MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
        SqliteStorage storage(calendar, path);
        if (!storage.open())
            return fail(QStringLiteral("open"), storage.exception());
        if (!storage.load())
            return fail(QStringLiteral("load"), storage.exception());
        const int step = SaveSteps::stepOf(*calendar);
        if (SaveSteps::contents(*calendar) != SaveSteps::expectedContents(step)) {
            say("error: the database holds part of a step after step " + QByteArray::number(step));
            return 1;
        }
        storage.close();
        say("read " + QByteArray::number(step));
    }
    return 0;
}

int hold(const QString &path, int milliseconds)
{
    int result = 0;
    {
        QSqlDatabase database =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hold"));
        database.setDatabaseName(path);
        if (!database.open()) {
            say("error: open: " + database.lastError().text().toUtf8());
            return 1;
        }
        QSqlQuery query(database);
        // BEGIN IMMEDIATE takes the write lock now rather than at the first write.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            say("error: begin: " + query.lastError().text().toUtf8());
            result = 1;
        } else {
            say("locked");
            QThread::msleep(milliseconds);
            query.exec(QStringLiteral("ROLLBACK"));
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("hold"));
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        say("error: usage: sqlitestoragechild save|read|hold DB [N]");
        return 2;
    }
    const QString mode = arguments.at(1);
    const QString path = arguments.at(2);
    const int number = arguments.size() > 3 ? arguments.at(3).toInt() : -1;
    if (mode == QLatin1String("save"))
        return save(path, number);
    if (mode == QLatin1String("read"))
        return read(path, number);
    if (mode == QLatin1String("hold"))
        return hold(path, number);
    say("error: unknown mode");
    return 2;
}
