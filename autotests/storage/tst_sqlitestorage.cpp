/*
 * Tests a calendar storage backed by an SQLite file, through its public calls and through the raw
 * tables. In the common pattern a helper fills a calendar, one storage object saves it, and a
 * second calendar with its own storage loads the same file to be compared incidence by incidence.
 * A separate SQL connection adds triggers that log or refuse writes, holds the write lock, or
 * reads rows directly. That connection has to be set up between the first save, which creates the
 * tables, and the step under test. Incidences are matched by a key of type, uid and recurrence id,
 * because a moved occurrence shares its uid with its series.
 */
#include <Velmora/event.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/journal.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/sqlitestorage.h>
#include <Velmora/todo.h>

#include "testsupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// Both sides of a comparison begin as empty calendars in the same zone, so a difference found
// later comes from saving and loading and not from how the calendars were set up.
MemoryCalendar::Ptr newCalendar()
{
    return MemoryCalendar::Ptr(new MemoryCalendar(berlin()));
}

// Builds the identity used to compare calendars. The recurrence id is turned into UTC first, so
// the same instant gives the same key whichever zone it is held in: the stand-up occurrence of 10
// March 2025, 09:30 in Berlin, ends in 2025-03-10T08:30:00Z. A series and a single event end in an
// empty third part, which keeps a series apart from its own exceptions.
QString keyOf(const Incidence::Ptr &incidence)
{
    return QString::number(incidence->type()) + QLatin1Char('|') + incidence->uid()
            + QLatin1Char('|')
            + (incidence->hasRecurrenceId()
                            ? incidence->recurrenceId().toUTC().toString(Qt::ISODate)
                            : QString());
}

// Works for lists of any incidence type, since their pointers convert to the base type keyOf()
// takes. The result is a set: order plays no part, and two incidences with the same key count as
// one, so a test that cares about duplicates has to compare sizes or row counts as well.
template <typename List>
QSet<QString> keysOf(const List &list)
{
    QSet<QString> keys;
    for (const auto &incidence : list)
        keys.insert(keyOf(incidence));
    return keys;
}

// A connection of the test's own to the database, beside the storage's.
class Peer
{
public:
    // The counter gives each peer a connection name of its own. Qt replaces an existing connection
    // when a name is used again, which would pull the database away from a peer that is still
    // alive.
    explicit Peer(const QString &path)
        : m_name(QStringLiteral("tst-peer-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // With no busy timeout a statement that meets a lock fails at once instead of waiting, so
        // a lock left behind by the storage shows up as a failed statement and not as a slow test.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        m_ok = db.open();
    }
    // Closing comes before removal, and the handle lives in an inner block so that it is gone by
    // the time removeDatabase() runs. Qt warns that a connection is still in use, and breaks its
    // queries, if a QSqlDatabase copy outlives the removal. Passing false keeps the lookup from
    // opening a closed connection again.
    ~Peer()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            return false;
        }
        return true;
    }
    // Returns the first column of each row as text, in the order the query gives. A query that
    // fails yields a single entry beginning with "error: ", so a QCOMPARE against the expected
    // rows fails and prints the reason, where an empty list could pass for "no rows".
    QStringList column(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        QStringList values;
        if (!query.exec(sql))
            return {QStringLiteral("error: ") + query.lastError().text()};
        while (query.next())
            values.append(query.value(0).toString());
        return values;
    }
    bool ok() const { return m_ok; }

private:
    static int s_count;
    QString m_name;
    bool m_ok = false;
};

int Peer::s_count = 0;

// Records every row of the incidence table that a write touches, by uid and
// recurrence id, through triggers of the test's own (schema objects, so they
// fire for the storage's connection too).
void watchRows(Peer &peer)
{
    QVERIFY(peer.exec(QStringLiteral("CREATE TABLE touched (what TEXT)")));
    QVERIFY(peer.exec(QStringLiteral(
            "CREATE TRIGGER touch_insert AFTER INSERT ON incidences BEGIN INSERT INTO touched"
            " VALUES (NEW.uid || '|' || NEW.recurrence_id); END")));
    QVERIFY(peer.exec(QStringLiteral(
            "CREATE TRIGGER touch_update AFTER UPDATE ON incidences BEGIN INSERT INTO touched"
            " VALUES (NEW.uid || '|' || NEW.recurrence_id); END")));
    // A deleted row has no NEW values, so this trigger has to read OLD.
    QVERIFY(peer.exec(QStringLiteral(
            "CREATE TRIGGER touch_delete AFTER DELETE ON incidences BEGIN INSERT INTO touched"
            " VALUES (OLD.uid || '|' || OLD.recurrence_id); END")));
}

// Hashes the whole content, so that two calls tell whether a file changed in between. A path that
// can't be opened for reading, such as a missing file, a folder or an empty path, gives "absent"
// instead. A file that was missing before and exists afterwards therefore also counts as a change.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("absent");
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A small calendar of every kind of incidence: a weekly series with a moved
// occurrence, a single event, an all-day event, a to-do, a journal.
void fillTeamCalendar(const MemoryCalendar::Ptr &calendar)
{
    calendar->addNotebook(QStringLiteral("work"), true);
    // The second argument is the visibility. One notebook is hidden so that a test can tell a
    // stored flag from a default one.
    calendar->addNotebook(QStringLiteral("home"), false);
    calendar->setDefaultNotebook(QStringLiteral("work"));

    Event::Ptr series(new Event);
    series->setUid(QStringLiteral("standup"));
    series->setSummary(QStringLiteral("Stand-up"));
    series->setDtStart(at(berlin(), 2025, 3, 3, 9, 30));
    series->setDtEnd(at(berlin(), 2025, 3, 3, 9, 45));
    series->recurrence()->setWeekly(1);
    // The series has twenty weekly occurrences from 3 March 2025. That covers 10 March, moved
    // below, and 17 March, for which savesOnlyWhatChanged() adds another exception.
    series->recurrence()->setDuration(20);
    calendar->addEvent(series);
    calendar->setNotebook(series, QStringLiteral("work"));

    // The exception is created for the original time, 10 March at 09:30, and only then given its
    // new start on 11 March at 10:00. Its recurrence id keeps naming the occurrence it replaces,
    // and that id is what lookups and the database rows go by.
    Incidence::Ptr moved = Calendar::createException(series, at(berlin(), 2025, 3, 10, 9, 30));
    moved->setDtStart(at(berlin(), 2025, 3, 11, 10, 0));
    moved.staticCast<Event>()->setDtEnd(at(berlin(), 2025, 3, 11, 10, 15));
    calendar->addIncidence(moved);

    Event::Ptr review(new Event);
    review->setUid(QStringLiteral("review"));
    review->setSummary(QStringLiteral("Review"));
    // This event is set in another zone than the calendar's, so that more than one zone passes
    // through a save.
    review->setDtStart(at(newYork(), 2025, 3, 5, 14));
    review->setDtEnd(at(newYork(), 2025, 3, 5, 15));
    calendar->addEvent(review);
    calendar->setNotebook(review, QStringLiteral("work"));

    Event::Ptr holiday(new Event);
    holiday->setUid(QStringLiteral("holiday"));
    holiday->setSummary(QStringLiteral("Holiday"));
    holiday->setDtStart(QDateTime(QDate(2025, 3, 20), QTime(0, 0)));
    holiday->setDtEnd(QDateTime(QDate(2025, 3, 21), QTime(0, 0)));
    holiday->setAllDay(true);
    calendar->addEvent(holiday);
    calendar->setNotebook(holiday, QStringLiteral("home"));

    Todo::Ptr todo(new Todo);
    todo->setUid(QStringLiteral("taxes"));
    todo->setSummary(QStringLiteral("Taxes"));
    todo->setDtDue(at(berlin(), 2025, 5, 31, 18));
    calendar->addTodo(todo);
    calendar->setNotebook(todo, QStringLiteral("home"));

    Journal::Ptr journal(new Journal);
    journal->setUid(QStringLiteral("diary"));
    journal->setSummary(QStringLiteral("Diary"));
    journal->setDtStart(at(berlin(), 2025, 3, 6, 21));
    calendar->addJournal(journal);
    calendar->setNotebook(journal, QStringLiteral("home"));
}

#ifdef Q_OS_UNIX
// The kernel lets root write anything; the read-only cases run as another user.
class AsOtherUser
{
public:
    // The group is changed before the user, because a process that has given up the root user may
    // no longer change its group. For a process not started as root the first condition is false,
    // nothing is switched, and the permission bits already apply to it.
    AsOtherUser()
        : m_switched(geteuid() == 0 && setegid(65534) == 0 && seteuid(65534) == 0)
    { }
    // Goes back in the reverse order: the user first, since only root may then set the group. If
    // that fails the run is aborted, as the tests that follow would otherwise work under the wrong
    // user and fail for reasons that have nothing to do with them.
    ~AsOtherUser()
    {
        if (m_switched && (seteuid(0) != 0 || setegid(0) != 0))
            qFatal("cannot become root again");
    }

private:
    bool m_switched;
};
#else
class AsOtherUser
{ };
#endif

} // namespace

// SqliteStorage: what it keeps, what a save writes, what a range load reads,
// and how it refuses files it must not touch.
class tst_SqliteStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void roundTrip_data();
    void roundTrip();
    void keepsCalendarPropertiesAndNotebooks();
    void manyAtOnce();

    void savesOnlyWhatChanged_data();
    void savesOnlyWhatChanged();
    void loadingMarksNothing();
    void failedSaveChangesNothing();
    void busyDatabase();

    void rangeLoadMatchesFullLoad();

    void badInput_data();
    void badInput();
    void connectionsAreRemoved();
    void upgradesAndStamps();
    void exceptionMessages();

    void largeSaveInBatches();
    void replaceAllReplacesItems();
    void failedReplaceAllChangesNothing();

private:
    // One folder serves the whole run and is removed with the test object. Files from earlier
    // tests stay in it, so a test either uses a file name of its own or removes the old file
    // first. Only badInput() works in a separate folder, because it changes permissions.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

// A failure here stops the run before any other test. The SQLite driver is a plugin and may be
// absent from a Qt installation, in which case every later test would fail with a less obvious
// message.
void tst_SqliteStorage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")));
}

void tst_SqliteStorage::roundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    // The path is relative, so the test has to be started from the folder that holds "data".
    // Started elsewhere, the iterator finds nothing.
    QDirIterator it(QStringLiteral("data"), {QStringLiteral("*.ics"), QStringLiteral("*.vcs")},
            QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files.append(it.next());
    // QDirIterator promises no order; sorting gives the rows the same order on each machine.
    files.sort();
    // Guards against a run that passes because it found no fixtures: with an empty list there
    // would be no rows and nothing to fail.
    QVERIFY(files.size() > 40);
    for (const QString &file : qAsConst(files))
        QTest::newRow(qPrintable(file)) << file;
}

// Loads a fixture, saves it through one storage, loads it through another and compares the two
// calendars three ways: the set of keys, each incidence with its notebook, and finally the whole
// document as text. A fixture that doesn't load as a calendar is skipped, so broken samples may
// lie in the data folder.
void tst_SqliteStorage::roundTrip()
{
    QFETCH(QString, fixture);

    const MemoryCalendar::Ptr original = newCalendar();
    FileStorage file(original, fixture);
    if (!file.load())
        QSKIP("the fixture does not load as a calendar");

    const QString database = path(QFileInfo(fixture).completeBaseName() + QLatin1String(".sqlite"));
    // The database is named after the fixture without its folder or last extension, so "a/x.ics"
    // and "b/x.vcs" would both use "x.sqlite". Removing the old file keeps the rows of one fixture
    // out of the next one's result.
    QFile::remove(database);
    {
        SqliteStorage storage(original, database);
        // The storage is attached after the calendar was filled, and must still regard what it
        // finds there as unsaved. Only a fixture without incidences may report nothing to save.
        QVERIFY(storage.hasUnsavedChanges() || original->rawIncidences().isEmpty());
        QVERIFY2(storage.save(),
                storage.exception() ? qPrintable(storage.exception()->message()) : "");
        QVERIFY(!storage.hasUnsavedChanges());
        QVERIFY(!original->isModified());
    }

    const MemoryCalendar::Ptr back = newCalendar();
    SqliteStorage storage(back, database);
    QVERIFY(storage.load());
    QVERIFY(!storage.hasUnsavedChanges());
    QVERIFY(!back->isModified());

    // What an iCalendar file of the calendar reads back as: a vCalendar
    // fixture gains what iCalendar always has (a DTSTAMP), in the file as in
    // the database.
    const MemoryCalendar::Ptr viaFile = newCalendar();
    ICalFormat format;
    QVERIFY(format.fromString(viaFile, format.toString(original)));
    const bool iCalendar = fixture.endsWith(QLatin1String(".ics"));

    QCOMPARE(keysOf(back->rawIncidences()), keysOf(original->rawIncidences()));
    for (const Incidence::Ptr &incidence : original->rawIncidences()) {
        const Incidence::Ptr again = back->incidence(incidence->uid(), incidence->recurrenceId());
        QVERIFY(again);
        // An .ics fixture is compared with the incidence as first loaded. For a .vcs fixture the
        // reference comes from viaFile, because the original lacks what iCalendar adds and would
        // differ for a reason that isn't the database's.
        const Incidence::Ptr reference = iCalendar
                ? incidence
                : viaFile->incidence(incidence->uid(), incidence->recurrenceId());
        QVERIFY(reference);
        // On a difference the texts are compared first, since QCOMPARE can print them and returns
        // from the test when they differ. The QFAIL is reached only if both texts are equal and
        // the objects still are not.
        if (!(*again == *reference)) {
            QCOMPARE(format.toString(again), format.toString(reference));
            QFAIL("the incidences differ where their text does not show it");
        }
        QCOMPARE(back->notebook(again), original->notebook(incidence));
    }
    QCOMPARE(back->otherProperties(), original->otherProperties());
    QCOMPARE(back->otherComponents(), original->otherComponents());
    QCOMPARE(back->customProperties(), original->customProperties());
    QCOMPARE(back->productId(), original->productId());

    // The whole document written from either calendar is the same text.
    QCOMPARE(format.toString(back), format.toString(original));
}

// Follows one database through four calendars: the first writes it, the second reads it, a third
// party adds to it without reading, and the last two read, change and read again. The steps build
// on each other, so the counts and names checked later depend on the earlier saves.
void tst_SqliteStorage::keepsCalendarPropertiesAndNotebooks()
{
    const QString database = path(QStringLiteral("properties.sqlite"));
    const MemoryCalendar::Ptr calendar = newCalendar();
    fillTeamCalendar(calendar);
    calendar->setName(QStringLiteral("Team"));
    calendar->setId(QStringLiteral("team-1"));
    calendar->setOwner(Person(QStringLiteral("Ann"), QStringLiteral("ann@example.org")));
    // The access mode is data to be stored here and does not stop the calendar from accepting
    // events or the storage from saving it. The calendar loaded further down as "third" carries
    // the same mode and is changed and saved too.
    calendar->setAccessMode(ReadOnly);
    calendar->setNonOstrelCustomProperty("X-WR-CALNAME", QStringLiteral("Team"));
    calendar->setOtherProperties({QStringLiteral("COLOR:teal")});
    Event::Ptr gone(new Event);
    gone->setUid(QStringLiteral("gone"));
    gone->setDtStart(at(berlin(), 2025, 3, 4, 8));
    calendar->addEvent(gone);
    // The event is deleted before a storage exists for this calendar. The save must still write
    // the record of the deletion, which the loaded calendar then gives back through deletedEvent()
    // and not through event().
    calendar->deleteEvent(gone);
    QVERIFY(calendar->deletedEvent(QStringLiteral("gone")));
    {
        SqliteStorage storage(calendar, database);
        QVERIFY(storage.save());
    }

    const MemoryCalendar::Ptr back = newCalendar();
    SqliteStorage storage(back, database);
    QVERIFY(storage.load());
    QCOMPARE(back->name(), QStringLiteral("Team"));
    QCOMPARE(back->id(), QStringLiteral("team-1"));
    QCOMPARE(back->owner().email(), QStringLiteral("ann@example.org"));
    QCOMPARE(back->accessMode(), ReadOnly);
    QCOMPARE(back->nonOstrelCustomProperty("X-WR-CALNAME"), QStringLiteral("Team"));
    QCOMPARE(back->otherProperties(), QStringList {QStringLiteral("COLOR:teal")});
    QVERIFY(back->hasValidNotebook(QStringLiteral("home")));
    QVERIFY(!back->isVisible(QStringLiteral("home")));
    QCOMPARE(back->defaultNotebook(), QStringLiteral("work"));
    QCOMPARE(back->notebook(QStringLiteral("standup")), QStringLiteral("work"));
    QVERIFY(back->deletedEvent(QStringLiteral("gone")));
    QVERIFY(!back->event(QStringLiteral("gone")));
    QVERIFY(!back->isModified());

    // A calendar that adds to the database without reading it first leaves
    // the database's own properties and notebooks alone.
    {
        const MemoryCalendar::Ptr adding = newCalendar();
        // This storage is attached to an empty calendar and saves without a load(), so the
        // calendar knows neither the name "Team" nor the notebooks "work" and "home". Their
        // absence from it must not be taken for a deletion.
        SqliteStorage appending(adding, database);
        adding->addNotebook(QStringLiteral("extra"), true);
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("appended"));
        event->setDtStart(at(berlin(), 2025, 3, 4, 8));
        adding->addEvent(event);
        adding->setNotebook(event, QStringLiteral("extra"));
        QVERIFY(appending.save());
    }
    const MemoryCalendar::Ptr third = newCalendar();
    SqliteStorage thirdStorage(third, database);
    QVERIFY(thirdStorage.load());
    QCOMPARE(third->name(), QStringLiteral("Team"));
    QCOMPARE(third->defaultNotebook(), QStringLiteral("work"));
    QVERIFY(third->hasValidNotebook(QStringLiteral("home")));
    QCOMPARE(third->notebook(QStringLiteral("appended")), QStringLiteral("extra"));
    // Exactly one incidence more than the earlier load: "appended". The six of the team calendar
    // are untouched, and "gone" is still held only as a deletion.
    QCOMPARE(third->rawIncidences().size(), back->rawIncidences().size() + 1);

    // Deleting a notebook and renaming the calendar are saved like the rest.
    QVERIFY(third->deleteIncidence(third->incidence(QStringLiteral("appended"))));
    // Here the missing notebook is a real deletion, because "third" loaded it first. Together with
    // the append above this shows that a save goes by what changed in the calendar and not by what
    // the calendar happens to lack.
    QVERIFY(third->deleteNotebook(QStringLiteral("extra")));
    third->setName(QStringLiteral("Team B"));
    QVERIFY(thirdStorage.save());
    const MemoryCalendar::Ptr fourth = newCalendar();
    SqliteStorage fourthStorage(fourth, database);
    QVERIFY(fourthStorage.load());
    QCOMPARE(fourth->name(), QStringLiteral("Team B"));
    QVERIFY(!fourth->hasValidNotebook(QStringLiteral("extra")));
    QVERIFY(fourth->hasValidNotebook(QStringLiteral("home")));
}

void tst_SqliteStorage::manyAtOnce()
{
    // A save of many incidences writes them through whole documents; uids that
    // iCalendar escapes, series with exceptions and every type come back the same.
    const QString database = path(QStringLiteral("many.sqlite"));
    const MemoryCalendar::Ptr calendar = newCalendar();
    fillTeamCalendar(calendar);
    // Each uid strains the text format in its own way: comma, semicolon and backslash are escaped
    // in iCalendar text, the accented letters take more than one byte in UTF-8, and the last has 8
    // times 14, that is 112 characters, more than the 75 octets after which iCalendar lines are
    // folded.
    for (const QString &uid : {QStringLiteral("a,b;c\\d@example.org"),
                 QStringLiteral("\u00e9v\u00e9nement-\u00fc@example.org"),
                 QStringLiteral("very-long-uid-").repeated(8)}) {
        Event::Ptr event(new Event);
        event->setUid(uid);
        event->setSummary(uid);
        event->setDtStart(at(tokyo(), 2025, 3, 4, 8));
        calendar->addEvent(event);
    }
    {
        SqliteStorage storage(calendar, database);
        QVERIFY(storage.save());
    }
    const MemoryCalendar::Ptr back = newCalendar();
    SqliteStorage storage(back, database);
    QVERIFY(storage.load());
    QCOMPARE(keysOf(back->rawIncidences()), keysOf(calendar->rawIncidences()));
    for (const Incidence::Ptr &incidence : calendar->rawIncidences()) {
        const Incidence::Ptr read = back->incidence(incidence->uid(), incidence->recurrenceId());
        QVERIFY(read);
        QVERIFY(*read == *incidence);
    }
    Peer peer(database);
    // The loaded calendar can't show a stray row whose key is already taken, so the rows are
    // counted in the table itself: nine here, six from the team calendar and three added above.
    QCOMPARE(peer.column(QStringLiteral("SELECT count(*) FROM incidences")),
            QStringList {QString::number(calendar->rawIncidences().size())});
    // Zone definitions must not be repeated in the rows. They belong in time_zones, where the next
    // check finds the zone of the added events.
    QCOMPARE(peer.column(QStringLiteral("SELECT count(*) FROM incidences WHERE ical LIKE "
                                        "'%BEGIN:VTIMEZONE%'")),
            QStringList {QStringLiteral("0")});
    QVERIFY(peer.column(QStringLiteral("SELECT tzid FROM time_zones"))
                    .contains(QStringLiteral("Asia/Tokyo")));
}

// The tag of each row also becomes part of the database's file name, and the "change" column picks
// the branch to run in savesOnlyWhatChanged(). A new row therefore needs a branch there, or it
// behaves like "nothing".
void tst_SqliteStorage::savesOnlyWhatChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("touched"); // uid|recurrence id, each once

    // The table holds recurrence ids in UTC with milliseconds. Berlin is one hour ahead of UTC on
    // 10 March 2025, so 09:30 becomes 083000.000Z; the same holds for 17 March below, as summer
    // time starts only on the 30th.
    const QString movedId = QStringLiteral("standup|20250310T083000.000Z");
    QTest::newRow("nothing") << QStringLiteral("nothing") << QStringList();
    QTest::newRow("add") << QStringLiteral("add") << QStringList {QStringLiteral("new|")};
    QTest::newRow("modify") << QStringLiteral("modify") << QStringList {QStringLiteral("review|")};
    QTest::newRow("delete") << QStringLiteral("delete") << QStringList {QStringLiteral("review|")};
    QTest::newRow("delete to-do") << QStringLiteral("delete to-do")
                                  << QStringList {QStringLiteral("taxes|")};
    QTest::newRow("exception added") << QStringLiteral(
            "exception added") << QStringList {QStringLiteral("standup|20250317T083000.000Z")};
    QTest::newRow("exception modified")
            << QStringLiteral("exception modified") << QStringList {movedId};
    QTest::newRow("other notebook")
            << QStringLiteral("other notebook") << QStringList {QStringLiteral("diary|")};
    // An event that came and went between two saves is expected to leave no trace, so the list of
    // touched rows is empty.
    QTest::newRow("added and deleted") << QStringLiteral("added and deleted") << QStringList();
    QTest::newRow("modified twice")
            << QStringLiteral("modified twice") << QStringList {QStringLiteral("review|")};
}

// Saves the team calendar, sets the row log, loads the database into a new calendar, makes one
// change and saves it. The log then shows which rows that save wrote. The storage has to load
// before the change, since otherwise the whole calendar would count as new and each of its rows
// would be written.
void tst_SqliteStorage::savesOnlyWhatChanged()
{
    QFETCH(QString, change);
    QFETCH(QStringList, touched);

    const QString database = path(
            QStringLiteral("changes-%1.sqlite").arg(QString::fromUtf8(QTest::currentDataTag())));
    QFile::remove(database);
    {
        const MemoryCalendar::Ptr calendar = newCalendar();
        fillTeamCalendar(calendar);
        SqliteStorage storage(calendar, database);
        QVERIFY(storage.save());
    }
    Peer peer(database);
    QVERIFY(peer.ok());
    watchRows(peer);

    const MemoryCalendar::Ptr calendar = newCalendar();
    SqliteStorage storage(calendar, database);
    QVERIFY(storage.load());
    QVERIFY(!storage.hasUnsavedChanges());

    const Event::Ptr series = calendar->event(QStringLiteral("standup"));
    const Event::Ptr review = calendar->event(QStringLiteral("review"));
    QVERIFY(series && review);
    if (change == QLatin1String("add")) {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("new"));
        event->setDtStart(at(berlin(), 2025, 4, 1, 12));
        calendar->addEvent(event);
    } else if (change == QLatin1String("modify")) {
        review->setSummary(QStringLiteral("Review, longer"));
    } else if (change == QLatin1String("delete")) {
        calendar->deleteEvent(review);
    } else if (change == QLatin1String("delete to-do")) {
        calendar->deleteTodo(calendar->todo(QStringLiteral("taxes")));
    } else if (change == QLatin1String("exception added")) {
        Incidence::Ptr exception =
                Calendar::createException(series, at(berlin(), 2025, 3, 17, 9, 30));
        exception->setSummary(QStringLiteral("Stand-up, short"));
        calendar->addIncidence(exception);
    } else if (change == QLatin1String("exception modified")) {
        // The occurrence is found by its original time of 10 March, not by the time of 11 March it
        // was moved to.
        const Event::Ptr moved =
                calendar->event(QStringLiteral("standup"), at(berlin(), 2025, 3, 10, 9, 30));
        QVERIFY(moved);
        moved->setLocation(QStringLiteral("Room 2"));
    } else if (change == QLatin1String("other notebook")) {
        // Only the notebook changes, not the journal itself. The row is still expected to be
        // written, so the storage must notice this kind of change too.
        QVERIFY(calendar->setNotebook(
                calendar->journal(QStringLiteral("diary")), QStringLiteral("work")));
    } else if (change == QLatin1String("added and deleted")) {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("brief"));
        event->setDtStart(at(berlin(), 2025, 4, 1, 12));
        calendar->addEvent(event);
        // Without this the calendar would keep a record of the deletion, which is something to
        // save. With tracking off, nothing of the event is left when save() runs.
        calendar->setDeletionTracking(false);
        calendar->deleteEvent(event);
    } else if (change == QLatin1String("modified twice")) {
        review->setSummary(QStringLiteral("Review 2"));
        review->setLocation(QStringLiteral("Room 3"));
    }
    QVERIFY(storage.save());
    QVERIFY(!storage.hasUnsavedChanges());
    QVERIFY(!calendar->isModified());

    // DISTINCT lets the storage touch a row more than once in a save, for example as a delete
    // followed by an insert. What counts is which rows were written, not how or how often.
    QStringList rows =
            peer.column(QStringLiteral("SELECT DISTINCT what FROM touched ORDER BY what"));
    QCOMPARE(rows, touched);

    // A second save has nothing left to write.
    QVERIFY(peer.exec(QStringLiteral("DELETE FROM touched")));
    QVERIFY(storage.save());
    QCOMPARE(peer.column(QStringLiteral("SELECT what FROM touched")), QStringList());

    // And what was written reads back.
    const MemoryCalendar::Ptr again = newCalendar();
    SqliteStorage reader(again, database);
    QVERIFY(reader.load());
    QCOMPARE(keysOf(again->rawIncidences()), keysOf(calendar->rawIncidences()));
    for (const Incidence::Ptr &incidence : calendar->rawIncidences()) {
        const Incidence::Ptr read = again->incidence(incidence->uid(), incidence->recurrenceId());
        QVERIFY(read && *read == *incidence);
        QCOMPARE(again->notebook(read), calendar->notebook(incidence));
    }
    // For the "delete" row both sets hold "review", which shows that the deletion itself was
    // stored and not merely that the event is gone. The to-do's deletion is covered only by the
    // row log and the key comparison above.
    QCOMPARE(keysOf(again->deletedEvents()), keysOf(calendar->deletedEvents()));
}

// Loading adds incidences to the calendar just as a user's edit would, so the storage has to tell
// the two apart. If it didn't, the save after the loads would write rows and the trigger log would
// show them.
void tst_SqliteStorage::loadingMarksNothing()
{
    const QString database = path(QStringLiteral("loading.sqlite"));
    {
        const MemoryCalendar::Ptr calendar = newCalendar();
        fillTeamCalendar(calendar);
        SqliteStorage storage(calendar, database);
        QVERIFY(storage.save());
    }
    Peer peer(database);
    watchRows(peer);
    const MemoryCalendar::Ptr calendar = newCalendar();
    SqliteStorage storage(calendar, database);
    // The three loads overlap on purpose: the full one finds incidences the first range already
    // brought in, and the last range finds nothing new. Meeting a known incidence must not mark it
    // as changed either.
    QVERIFY(storage.load(QDate(2025, 3, 1), QDate(2025, 3, 7)));
    QVERIFY(storage.load());
    QVERIFY(storage.load(QDate(2025, 3, 1), QDate(2025, 3, 31)));
    QVERIFY(!storage.hasUnsavedChanges());
    QVERIFY(!calendar->isModified());
    QVERIFY(storage.save());
    QCOMPARE(peer.column(QStringLiteral("SELECT what FROM touched")), QStringList());

    // An unsaved change survives a load that finds the same incidence.
    calendar->event(QStringLiteral("review"))->setSummary(QStringLiteral("Mine"));
    QVERIFY(storage.load());
    QCOMPARE(calendar->event(QStringLiteral("review"))->summary(), QStringLiteral("Mine"));
    QVERIFY(storage.hasUnsavedChanges());
    QVERIFY(calendar->isModified());
}

// Checks that a save is all or nothing, on both sides: the rows stay as they were, and the
// calendar still counts its changes as unsaved, so that a later save can write them.
void tst_SqliteStorage::failedSaveChangesNothing()
{
    const QString database = path(QStringLiteral("failing.sqlite"));
    {
        const MemoryCalendar::Ptr calendar = newCalendar();
        fillTeamCalendar(calendar);
        SqliteStorage storage(calendar, database);
        QVERIFY(storage.save());
    }
    Peer peer(database);
    // Writing the to-do fails inside the transaction, after other rows went in.
    QVERIFY(peer.exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE UPDATE ON incidences WHEN NEW.uid = 'taxes'"
            " BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // Joins the stored text of all rows, in id order, into one string. hex() keeps the comparison
    // exact whatever characters the texts hold.
    const QByteArray before =
            peer.column(QStringLiteral("SELECT group_concat(hex(ical), ',') FROM (SELECT ical FROM "
                                       "incidences ORDER BY id)"))
                    .join(QString())
                    .toLatin1();

    const MemoryCalendar::Ptr calendar = newCalendar();
    SqliteStorage storage(calendar, database);
    QVERIFY(storage.load());
    calendar->event(QStringLiteral("review"))->setSummary(QStringLiteral("Changed"));
    calendar->event(QStringLiteral("holiday"))->setSummary(QStringLiteral("Changed"));
    calendar->todo(QStringLiteral("taxes"))->setSummary(QStringLiteral("Changed"));
    Event::Ptr added(new Event);
    added->setUid(QStringLiteral("added"));
    added->setDtStart(at(berlin(), 2025, 4, 1, 12));
    calendar->addEvent(added);

    QVERIFY(!storage.save());
    QVERIFY(storage.exception());
    QCOMPARE(storage.exception()->code(), Exception::DatabaseError);
    // The text given to RAISE has to come through in the message, so that a caller sees the
    // database's own reason and not just a general code.
    QVERIFY(storage.exception()->message().contains(QLatin1String("refused")));
    QVERIFY(storage.hasUnsavedChanges());
    QVERIFY(calendar->isModified());
    const QByteArray after =
            peer.column(QStringLiteral("SELECT group_concat(hex(ical), ',') FROM (SELECT ical FROM "
                                       "incidences ORDER BY id)"))
                    .join(QString())
                    .toLatin1();
    QCOMPARE(after, before);

    // Once the obstacle is gone, the next save writes all of it.
    QVERIFY(peer.exec(QStringLiteral("DROP TRIGGER refuse")));
    QVERIFY(storage.save());
    QVERIFY(!storage.hasUnsavedChanges());
    const MemoryCalendar::Ptr again = newCalendar();
    SqliteStorage reader(again, database);
    QVERIFY(reader.load());
    QCOMPARE(again->todo(QStringLiteral("taxes"))->summary(), QStringLiteral("Changed"));
    QCOMPARE(again->event(QStringLiteral("holiday"))->summary(), QStringLiteral("Changed"));
    QVERIFY(again->event(QStringLiteral("added")));
}

// Plays out a conflict between two writers, then shows that a reader gets through meanwhile and
// that the refused save works once the lock is released.
void tst_SqliteStorage::busyDatabase()
{
    const QString database = path(QStringLiteral("busy.sqlite"));
    const MemoryCalendar::Ptr calendar = newCalendar();
    fillTeamCalendar(calendar);
    SqliteStorage storage(calendar, database);
    // A short timeout keeps the expected failure below from holding up the test.
    storage.setBusyTimeout(50);
    QCOMPARE(storage.busyTimeout(), 50);
    QVERIFY(storage.save());

    Peer peer(database);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. The lock is
    // held until the ROLLBACK further down.
    QVERIFY(peer.exec(QStringLiteral("BEGIN IMMEDIATE")));
    calendar->event(QStringLiteral("review"))->setSummary(QStringLiteral("Waiting"));
    QVERIFY(!storage.save());
    QCOMPARE(storage.exception()->code(), Exception::DatabaseBusy);
    QVERIFY(storage.hasUnsavedChanges());

    // Readers are not blocked by the writer.
    const MemoryCalendar::Ptr reader = newCalendar();
    SqliteStorage readerStorage(reader, database);
    QVERIFY(readerStorage.load());
    // The reader sees the last committed summary, not "Waiting", which exists only in the other
    // calendar's memory.
    QCOMPARE(reader->event(QStringLiteral("review"))->summary(), QStringLiteral("Review"));

    QVERIFY(peer.exec(QStringLiteral("ROLLBACK")));
    QVERIFY(storage.save());
    // The earlier busy error must be cleared by a save that works; otherwise a caller that looks
    // at exception() would find an old failure.
    QVERIFY(!storage.exception());
    QCOMPARE(peer.column(QStringLiteral("PRAGMA journal_mode")),
            QStringList {QStringLiteral("wal")});
}

// Compares a load limited to a range of dates with a full load that is then asked for the same
// range. The full load is the yardstick: a range load may bring in more than needed, but the
// answers for its range have to be the same.
void tst_SqliteStorage::rangeLoadMatchesFullLoad()
{
    const QString database = path(QStringLiteral("range.sqlite"));
    // The fixed seed gives the same sequence of draws on each run, so a failure can be repeated.
    // The ranges below draw from the same generator, so one added or removed draw changes
    // everything after it.
    QRandomGenerator random(20250304);
    const QVector<QTimeZone> zones {berlin(), newYork(), tokyo(), QTimeZone::utc()};
    {
        const MemoryCalendar::Ptr calendar = newCalendar();
        for (int i = 0; i < 400; ++i) {
            // Spreads the items over 800 days, from 1 January 2024 to 10 March 2026.
            const QDate day = QDate(2024, 1, 1).addDays(random.bounded(800));
            const QTime time(random.bounded(24), random.bounded(4) * 15);
            // Ten kinds with equal chance: 0 is all-day, 1 floating, 2 lasts for days, 3 and 4 are
            // plain events of 90 minutes, 5 to 7 recur, 8 is a to-do and 9 a journal.
            const int kind = random.bounded(10);
            const QString uid = QStringLiteral("i%1").arg(i);
            if (kind == 8) {
                Todo::Ptr todo(new Todo);
                todo->setUid(uid);
                // About half the to-dos get no date at all, which a range load has to treat the
                // same way as the calendar's own range query does.
                if (random.bounded(2))
                    todo->setDtDue(QDateTime(day, time, zones.at(random.bounded(4))));
                calendar->addTodo(todo);
                continue;
            }
            if (kind == 9) {
                Journal::Ptr journal(new Journal);
                journal->setUid(uid);
                journal->setDtStart(QDateTime(day, time, zones.at(random.bounded(4))));
                calendar->addJournal(journal);
                continue;
            }
            Event::Ptr event(new Event);
            event->setUid(uid);
            if (kind == 0) { // all-day, one to three days
                event->setDtStart(QDateTime(day, QTime(0, 0)));
                event->setDtEnd(QDateTime(day.addDays(random.bounded(3)), QTime(0, 0)));
                event->setAllDay(true);
            } else if (kind == 1) { // floating
                event->setDtStart(QDateTime(day, time));
                event->setDtEnd(QDateTime(day, time).addSecs(3600));
            } else {
                const QDateTime start(day, time, zones.at(random.bounded(4)));
                event->setDtStart(start);
                // Now and then a long one.
                event->setDtEnd(start.addSecs(kind == 2 ? 86400 * random.bounded(5, 40) : 5400));
            }
            if (kind >= 5) {
                Recurrence *recurrence = event->recurrence();
                // The four rules differ in how their end is known: by a count, by a date, not at
                // all, or by a count that reaches over years. A range load has to find a series
                // whose first occurrence lies long before the range.
                switch (random.bounded(4)) {
                case 0:
                    recurrence->setDaily(random.bounded(1, 4));
                    recurrence->setDuration(random.bounded(2, 30));
                    break;
                case 1:
                    recurrence->setWeekly(1);
                    recurrence->setEndDate(day.addDays(random.bounded(10, 200)));
                    break;
                case 2:
                    recurrence->setMonthly(1);
                    break; // endless
                default:
                    recurrence->setYearly(1);
                    recurrence->setDuration(3);
                    break;
                }
            }
            calendar->addEvent(event);
            if (kind >= 5 && random.bounded(3) == 0) {
                // An occurrence moved, sometimes far from its series.
                const QDateTime second = event->recurrence()->getNextDateTime(event->dtStart());
                if (second.isValid()) {
                    Incidence::Ptr moved = Calendar::createException(event, second);
                    // Moves the occurrence by -60 to +59 days. The exception can then fall into a
                    // range that its series doesn't touch, or the other way round.
                    const QDateTime to = second.addDays(random.bounded(-60, 60));
                    moved->setDtStart(to);
                    moved.staticCast<Event>()->setDtEnd(to.addSecs(1800));
                    calendar->addIncidence(moved);
                }
            }
        }
        SqliteStorage storage(calendar, database);
        QVERIFY(storage.save());
    }

    const MemoryCalendar::Ptr full = newCalendar();
    SqliteStorage fullStorage(full, database);
    QVERIFY(fullStorage.load());
    const int all = full->rawIncidences().size();
    // There are 400 items before exceptions, so a higher number shows that the draws did produce
    // moved occurrences and that these were stored.
    QVERIFY(all > 400);

    int smaller = 0;
    for (int round = 0; round < 60; ++round) {
        // Ranges start from 1 November 2023, two months before the first item's earliest day, so
        // some of them may lie outside the bulk of the data. Every third round spans one to three
        // days, the others up to sixty.
        const QDate from = QDate(2023, 11, 1).addDays(random.bounded(1000));
        const QDate to = from.addDays(random.bounded(round % 3 == 0 ? 3 : 60));
        const MemoryCalendar::Ptr part = newCalendar();
        SqliteStorage storage(part, database);
        QVERIFY(storage.load(from, to));
        QVERIFY(!part->isModified());
        if (part->rawIncidences().size() < all)
            ++smaller;

        const QByteArray where = QStringLiteral("%1 to %2")
                                         .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate))
                                         .toLatin1();
        QCOMPARE(keysOf(part->rawEvents(from, to)), keysOf(full->rawEvents(from, to)));
        QCOMPARE(keysOf(part->rawTodos(from, to)), keysOf(full->rawTodos(from, to)));
        // The first and last day are asked for singly, because an error of one day or a wrong zone
        // shows at the edges of a range. Here events() is used in place of rawEvents(), and a
        // mismatch reports the range.
        for (const QDate &day : {from, to}) {
            if (keysOf(part->events(day)) != keysOf(full->events(day)))
                QFAIL(where.constData());
        }
        // Each loaded series came with all of its exceptions.
        for (const Event::Ptr &event : part->rawEvents()) {
            if (event->recurs()) {
                QCOMPARE(keysOf(part->eventInstances(event)),
                        keysOf(full->eventInstances(full->event(event->uid()))));
            }
        }
    }
    // Without this check a range load that simply read everything would pass each comparison
    // above. More than 50 of the 60 rounds must have left something out.
    QVERIFY(smaller > 50);

    // A range read after another adds what it lacks and keeps what it has.
    const MemoryCalendar::Ptr growing = newCalendar();
    SqliteStorage storage(growing, database);
    QVERIFY(storage.load(QDate(2024, 3, 1), QDate(2024, 3, 31)));
    QVERIFY(storage.load(QDate(2025, 1, 1), QDate(2025, 1, 31)));
    QCOMPARE(keysOf(growing->rawEvents(QDate(2024, 3, 1), QDate(2024, 3, 31))),
            keysOf(full->rawEvents(QDate(2024, 3, 1), QDate(2024, 3, 31))));
    // A full load after two ranges fills the rest. The sets of keys being equal shows that nothing
    // is missing and nothing foreign came in; repeated entries would not show in a set.
    QVERIFY(storage.load());
    QCOMPARE(keysOf(growing->rawIncidences()), keysOf(full->rawIncidences()));
    // The end lies before the start. That counts as a successful load of nothing and not as an
    // error.
    QVERIFY(storage.load(QDate(2025, 2, 1), QDate(2025, 1, 1))); // empty range
}

// The name decides which file badInput() prepares, by its full text or by the prefixes "other" and
// "readonly/". The code is what open(), load() and save() must each report for it.
void tst_SqliteStorage::badInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");

    QTest::newRow("not a database")
            << QStringLiteral("text.sqlite") << int(Exception::DatabaseNotSqlite);
    QTest::newRow("another application's")
            << QStringLiteral("other.sqlite") << int(Exception::DatabaseForeign);
    QTest::newRow("another application's id")
            << QStringLiteral("otherid.sqlite") << int(Exception::DatabaseForeign);
    QTest::newRow("newer schema") << QStringLiteral("newer.sqlite")
                                  << int(Exception::DatabaseTooNew);
    QTest::newRow("read-only folder")
            << QStringLiteral("readonly/cal.sqlite") << int(Exception::DatabaseReadOnly);
    // This file does not exist; only its folder does. The storage has to report the folder as
    // read-only and not the file as missing.
    QTest::newRow("read-only new file")
            << QStringLiteral("readonly/new.sqlite") << int(Exception::DatabaseReadOnly);
    QTest::newRow("read-only file")
            << QStringLiteral("rofile.sqlite") << int(Exception::DatabaseReadOnly);
    QTest::newRow("missing folder")
            << QStringLiteral("missing/cal.sqlite") << int(Exception::CannotOpenForLoad);
    QTest::newRow("a folder") << QStringLiteral("folder.sqlite")
                              << int(Exception::CannotOpenForLoad);
    QTest::newRow("empty path") << QStringLiteral("") << int(Exception::CannotOpenForLoad);
}

// Prepares a file the storage must refuse, notes its hash and its neighbours, tries open(), load()
// and save() on it, and checks that neither the disk nor the calendar has changed. A folder of its
// own per row keeps the permission changes away from the other tests.
void tst_SqliteStorage::badInput()
{
    QFETCH(QString, name);
    QFETCH(int, code);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Readable for the other user of the read-only rows.
    QFile::setPermissions(dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                    | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::WriteOther
                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // An empty name has to stay an empty path. Joined with the folder it would name the folder
    // itself and test something else.
    const QString database = name.isEmpty() ? QString() : dir.filePath(name);

    // Writes a valid database with the storage under test, which is then made unusable in one
    // respect. A QVERIFY that fails in here returns from the lambda only.
    const auto makeOurs = [&](const QString &file) {
        const MemoryCalendar::Ptr calendar = newCalendar();
        fillTeamCalendar(calendar);
        SqliteStorage storage(calendar, file);
        QVERIFY(storage.save());
    };
    if (name == QLatin1String("text.sqlite")) {
        QFile file(database);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Ordinary calendar text, so the file is refused for not being SQLite although its content
        // belongs to a calendar. It is flushed and closed when the block ends, before the hash is
        // taken.
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    } else if (name.startsWith(QLatin1String("other"))) {
        Peer peer(database);
        // Both variants are valid SQLite files. One holds a foreign table, the other has no tables
        // but carries another application's id in its header, so looking at the tables alone would
        // not be enough.
        QVERIFY(peer.exec(name == QLatin1String("other.sqlite")
                        ? QStringLiteral("CREATE TABLE contacts (name TEXT)")
                        : QStringLiteral("PRAGMA application_id = 1234")));
    } else if (name == QLatin1String("newer.sqlite")) {
        makeOurs(database);
        Peer peer(database);
        QVERIFY(peer.exec(QStringLiteral("PRAGMA user_version = %1")
                                  .arg(SqliteStorage::schemaVersion() + 1)));
    } else if (name.startsWith(QLatin1String("readonly/"))) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("readonly")));
        // The database has to be written before the folder loses its write permission. It is
        // created for "readonly/new.sqlite" as well, where it is merely a neighbour that must stay
        // untouched.
        makeOurs(dir.filePath(QStringLiteral("readonly/cal.sqlite")));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("readonly")),
                QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                        | QFileDevice::ExeOther));
    } else if (name == QLatin1String("rofile.sqlite")) {
        makeOurs(database);
        QVERIFY(QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    } else if (name == QLatin1String("folder.sqlite")) {
        QVERIFY(QDir(dir.path()).mkdir(name));
    }
    // Taken after the preparation and before the first attempt. The list of names catches side
    // files, such as a journal or a write-ahead log, that the hash of the database alone would not
    // show.
    const QStringList filesBefore = QDir(QFileInfo(database).absolutePath()).entryList(QDir::Files);
    const QByteArray before = fileHash(database);

    const MemoryCalendar::Ptr calendar = newCalendar();
    Event::Ptr event(new Event);
    event->setUid(QStringLiteral("mine"));
    event->setDtStart(at(berlin(), 2025, 3, 3, 9));
    calendar->addEvent(event);
    {
        // Declared before the storage so that it is destroyed after it: the storage also closes as
        // the other user, and root comes back only at the end of the block. An early return from a
        // failed check restores the user in the same way.
        std::unique_ptr<AsOtherUser> other;
        if (code == Exception::DatabaseReadOnly)
            other.reset(new AsOtherUser);
        SqliteStorage storage(calendar, database);
        QVERIFY(!storage.open());
        QVERIFY(storage.exception());
        QCOMPARE(int(storage.exception()->code()), code);
        if (!database.isEmpty())
            QCOMPARE(storage.exception()->arguments().value(0), database);
        QVERIFY(!storage.isOpen());
        // After a failed open() both load() and save() must fail with the same code. The event
        // added above then still counts as unsaved, so nothing is lost to the caller.
        QVERIFY(!storage.load());
        QCOMPARE(int(storage.exception()->code()), code);
        QVERIFY(!storage.save());
        QCOMPARE(int(storage.exception()->code()), code);
        QVERIFY(storage.hasUnsavedChanges());
        QVERIFY(!storage.exception()->message().isEmpty());
    }
    QCOMPARE(calendar->rawIncidences().size(), 1);
    QCOMPARE(fileHash(database), before);
    if (!database.isEmpty()) {
        QCOMPARE(QDir(QFileInfo(database).absolutePath()).entryList(QDir::Files), filesBefore);
    }
    // Write permission on the folder is needed again before the temporary directory can delete
    // what is in it. For rows without such a folder the call just returns false, which is ignored.
    QFile::setPermissions(dir.filePath(QStringLiteral("readonly")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Qt keeps database connections in a list for the whole process, so one that is not removed would
// outlive its storage. The test counts them around open(), close() and destruction.
void tst_SqliteStorage::connectionsAreRemoved()
{
    const QStringList before = QSqlDatabase::connectionNames();
    const MemoryCalendar::Ptr calendar = newCalendar();
    {
        SqliteStorage first(calendar, path(QStringLiteral("first.sqlite")));
        SqliteStorage second(calendar, path(QStringLiteral("first.sqlite")));
        QVERIFY(first.open());
        QVERIFY(second.open());
        QVERIFY(first.isOpen());
        // Two storages for the same calendar and the same file still need a connection each. With
        // a shared name the second open() would replace the first one's connection, and the count
        // would rise by only one.
        QCOMPARE(QSqlDatabase::connectionNames().size(), before.size() + 2);
        QVERIFY(first.close());
        QVERIFY(!first.isOpen());
        QCOMPARE(QSqlDatabase::connectionNames().size(), before.size() + 1);
        // Opened again so that both storages go out of scope while open. The destructors then have
        // to do what close() did above.
        QVERIFY(first.open());
    }
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

// Opens and closes a database with no calendar data and looks at what that alone leaves in the
// file: the schema version, the journal mode and the tables.
void tst_SqliteStorage::upgradesAndStamps()
{
    const QString database = path(QStringLiteral("stamps.sqlite"));
    const MemoryCalendar::Ptr calendar = newCalendar();
    SqliteStorage storage(calendar, database);
    QVERIFY(storage.open());
    QVERIFY(storage.close());
    Peer peer(database);
    QCOMPARE(peer.column(QStringLiteral("PRAGMA user_version")),
            QStringList {QString::number(SqliteStorage::schemaVersion())});
    QCOMPARE(peer.column(QStringLiteral("PRAGMA journal_mode")),
            QStringList {QStringLiteral("wal")});
    const QStringList tables = peer.column(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY name"));
    // The whole list is compared, not just the presence of each name, so an added table or view
    // has to be entered here too. The order is alphabetical because the query sorts by name.
    QCOMPARE(tables,
            QStringList({QStringLiteral("calendar_properties"),
                    QStringLiteral("deleted_incidences"), QStringLiteral("incidences"),
                    QStringLiteral("notebooks"), QStringLiteral("time_zones")}));
    // Opening again neither fails nor creates anything.
    QVERIFY(storage.open());
    QVERIFY(storage.load());
}

// Each database error code must give a message without arguments as well as with them. With
// arguments, both the file name and the second value have to appear in the text, so that no detail
// handed to the exception is lost.
void tst_SqliteStorage::exceptionMessages()
{
    for (const Exception::ErrorCode code : {Exception::DatabaseNotSqlite,
                 Exception::DatabaseForeign, Exception::DatabaseTooNew, Exception::DatabaseBusy,
                 Exception::DatabaseReadOnly, Exception::DatabaseError}) {
        const Exception bare(code);
        QVERIFY(!bare.message().startsWith(QLatin1String("error")));
        const Exception named(code, {QStringLiteral("cal.sqlite"), QStringLiteral("7")});
        QVERIFY2(
                named.message().contains(QLatin1String("cal.sqlite")), qPrintable(named.message()));
        QVERIFY(named.message().contains(QLatin1String("7")));
    }
    QCOMPARE(Exception(
                     Exception::DatabaseTooNew, {QStringLiteral("cal.sqlite"), QStringLiteral("3")})
                     .message(),
            QStringLiteral("cal.sqlite was written by a newer version (schema 3); not changed"));
}

namespace {

// Many events in three zones, every tenth a weekly series with two moved
// occurrences, so that a save of all of them runs over many batches and
// the rows of one uid fall into different ones.
void fillLargeCalendar(const MemoryCalendar::Ptr &calendar, int count)
{
    const QTimeZone zones[] = {berlin(), newYork(), tokyo()};
    for (int i = 0; i < count; ++i) {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("event-%1@example.org").arg(i));
        event->setSummary(QStringLiteral("Meeting %1").arg(i));
        // Days run from 1 to 28 so that each date exists in any month, and hours from 8 to 16,
        // away from the night hours in which clocks change.
        const QDateTime start = at(zones[i % 3], 2025, 1 + i % 12, 1 + i % 28, 8 + i % 9);
        event->setDtStart(start);
        event->setDtEnd(start.addSecs(1800));
        calendar->addEvent(event);
        if (i % 10 != 0)
            continue;
        event->recurrence()->setWeekly(1);
        event->recurrence()->setDuration(6);
        // Six weekly occurrences lie at weeks 0 to 5, so both 1 and 3 name real ones. addDays()
        // keeps the local time, so the recurrence id still fits the series when the clocks change
        // in between.
        for (int week : {1, 3}) {
            Incidence::Ptr moved = Calendar::createException(event, start.addDays(7 * week));
            moved->setDtStart(start.addDays(7 * week + 1));
            moved.staticCast<Event>()->setDtEnd(start.addDays(7 * week + 1).addSecs(1800));
            moved->setSummary(QStringLiteral("Moved %1").arg(i));
            calendar->addIncidence(moved);
        }
    }
}

// Comparing the keys first catches incidences that are too many as well as those missing; the loop
// over the written calendar alone would not notice extras. The null check comes before the
// comparison of the contents, and a failure names the uid. A failed check returns from this
// helper, not from the test that called it.
void compareCalendars(const MemoryCalendar::Ptr &read, const MemoryCalendar::Ptr &written)
{
    QCOMPARE(keysOf(read->rawIncidences()), keysOf(written->rawIncidences()));
    for (const Incidence::Ptr &incidence : written->rawIncidences()) {
        const Incidence::Ptr back = read->incidence(incidence->uid(), incidence->recurrenceId());
        QVERIFY2(back && *back == *incidence, qPrintable(incidence->uid()));
    }
}

} // namespace

void tst_SqliteStorage::largeSaveInBatches()
{
    // An import writes its rows a batch at a time; every row, deleted ones
    // included, comes back as it was, and the zones are stored once.
    const QString database = path(QStringLiteral("large.sqlite"));
    const MemoryCalendar::Ptr calendar = newCalendar();
    fillLargeCalendar(calendar, 1500);
    // Deletes indices 5, 105 and so on up to 1405, fifteen events. None is a multiple of ten, so
    // no series with exceptions is among them, and 1785 of the 1800 incidences stay live.
    for (int i = 5; i < 1500; i += 100)
        calendar->deleteIncidence(calendar->event(QStringLiteral("event-%1@example.org").arg(i)));
    const int live = calendar->rawIncidences().size();
    const int deleted = calendar->deletedEvents().size();
    QVERIFY(deleted > 10);
    {
        SqliteStorage storage(calendar, database);
        QVERIFY(storage.save());
        QVERIFY(!storage.hasUnsavedChanges());
    }
    const MemoryCalendar::Ptr back = newCalendar();
    SqliteStorage storage(back, database);
    QVERIFY(storage.load());
    compareCalendars(back, calendar);
    QCOMPARE(keysOf(back->deletedEvents()), keysOf(calendar->deletedEvents()));
    Peer peer(database);
    // Deleted incidences are kept in the same table and told apart by a flag, so both counts are
    // needed: their sum alone would not show a row saved with the wrong flag.
    QCOMPARE(peer.column(QStringLiteral("SELECT count(*) FROM incidences WHERE deleted = 0")),
            QStringList {QString::number(live)});
    QCOMPARE(peer.column(QStringLiteral("SELECT count(*) FROM incidences WHERE deleted = 1")),
            QStringList {QString::number(deleted)});
    // Exactly the three zones used by the events, each in one row, although hundreds of incidences
    // refer to each of them.
    QCOMPARE(peer.column(QStringLiteral("SELECT tzid FROM time_zones ORDER BY tzid")),
            (QStringList {QStringLiteral("America/New_York"), QStringLiteral("Asia/Tokyo"),
                    QStringLiteral("Europe/Berlin")}));
}

// Replaces the contents of a database with those of a calendar that never loaded it. Afterwards
// the live incidences and calendar properties are the import's, while notebooks and unrelated
// deletion records remain from before.
void tst_SqliteStorage::replaceAllReplacesItems()
{
    const QString database = path(QStringLiteral("replaced.sqlite"));
    {
        // What the database holds before: the team's items, a deleted
        // record of "gone" and one of "review", which the import brings back.
        const MemoryCalendar::Ptr calendar = newCalendar();
        fillTeamCalendar(calendar);
        Event::Ptr gone(new Event);
        gone->setUid(QStringLiteral("gone"));
        gone->setDtStart(at(berlin(), 2025, 2, 1, 9));
        calendar->addEvent(gone);
        calendar->setName(QStringLiteral("Team"));
        SqliteStorage storage(calendar, database);
        // The first save stores "gone" and "review" as live rows. Only then are they deleted and
        // saved again, so the database goes through a real change from live to deleted.
        QVERIFY(storage.save());
        calendar->deleteIncidence(gone);
        calendar->deleteIncidence(calendar->event(QStringLiteral("review")));
        QVERIFY(storage.save());
    }

    // The import is another calendar that never read the database.
    const MemoryCalendar::Ptr imported = newCalendar();
    fillLargeCalendar(imported, 700);
    Event::Ptr review(new Event);
    // The same uid as one of the deletion records. If that record stayed beside the new event, the
    // database would hold "review" as both deleted and live.
    review->setUid(QStringLiteral("review"));
    review->setSummary(QStringLiteral("Imported review"));
    review->setDtStart(at(newYork(), 2025, 3, 5, 16));
    imported->addEvent(review);
    imported->setProductId(QStringLiteral("-//Example//Importer//EN"));
    {
        SqliteStorage storage(imported, database);
        QVERIFY(storage.replaceAll());
        QVERIFY(!storage.hasUnsavedChanges());
        QVERIFY(!imported->isModified());
        // A second replace over its own rows keeps them.
        QVERIFY(storage.replaceAll());
    }

    const MemoryCalendar::Ptr back = newCalendar();
    SqliteStorage storage(back, database);
    QVERIFY(storage.load());
    compareCalendars(back, imported);
    QCOMPARE(back->productId(), imported->productId());
    // The database was named "Team" and the import has no name. The empty name shows that the
    // calendar's properties are replaced and not merged, unlike the append in
    // keepsCalendarPropertiesAndNotebooks().
    QCOMPARE(back->name(), QString());
    // The deleted record of an incidence the import holds is dropped; the
    // others stay, and so do the notebooks.
    const Event::List deleted = back->deletedEvents();
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first()->uid(), QStringLiteral("gone"));
    QVERIFY(back->hasValidNotebook(QStringLiteral("work")));
    QVERIFY(back->hasValidNotebook(QStringLiteral("home")));
}

// The counterpart of failedSaveChangesNothing() for a replacement. More is at stake here, as the
// old rows are removed first: if the transaction were not rolled back as a whole, the previous
// calendar would be lost.
void tst_SqliteStorage::failedReplaceAllChangesNothing()
{
    const QString database = path(QStringLiteral("replacefails.sqlite"));
    {
        const MemoryCalendar::Ptr calendar = newCalendar();
        fillTeamCalendar(calendar);
        SqliteStorage storage(calendar, database);
        QVERIFY(storage.save());
    }
    Peer peer(database);
    // One incidence of the import is refused, inside the transaction that
    // has removed the old rows and is writing the new ones a batch at a time.
    QVERIFY(peer.exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON incidences WHEN NEW.uid = 'refused'"
            " BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const QStringList before = peer.column(QStringLiteral(
            "SELECT uid || '|' || recurrence_id || '|' || hex(ical) FROM incidences ORDER BY id"));
    // Six rows are what fillTeamCalendar() stores. The check also makes sure that the query
    // worked, as a failed one would return a single entry with the error, and two equal errors
    // would compare as unchanged.
    QCOMPARE(before.size(), 6);

    const MemoryCalendar::Ptr imported = newCalendar();
    fillLargeCalendar(imported, 1200);
    Event::Ptr refused(new Event);
    refused->setUid(QStringLiteral("refused"));
    refused->setDtStart(at(berlin(), 2025, 4, 1, 12));
    // One refused event among 1441 incidences: 1200 events, 240 moved occurrences and this one.
    // With so many, the rows don't go into the table in a single batch.
    imported->addEvent(refused);
    SqliteStorage storage(imported, database);
    QVERIFY(!storage.replaceAll());
    QVERIFY(storage.exception());
    QCOMPARE(storage.exception()->code(), Exception::DatabaseError);
    QVERIFY(storage.hasUnsavedChanges());
    // Uid, recurrence id and content are compared in id order, so rows that were removed and
    // written back differently would be noticed.
    QCOMPARE(peer.column(QStringLiteral("SELECT uid || '|' || recurrence_id || '|' || hex(ical) "
                                        "FROM incidences ORDER BY id")),
            before);
}

// Runs the tests without a graphical application object, so no display is needed. The include
// after it brings in the generated meta-object code, which a class with Q_OBJECT declared in a
// source file requires.
QTEST_GUILESS_MAIN(tst_SqliteStorage)
#include "tst_sqlitestorage.moc"
