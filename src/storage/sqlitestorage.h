#ifndef VELMORA_SQLITESTORAGE_H
#define VELMORA_SQLITESTORAGE_H

#include <Velmora/calstorage.h>
#include <Velmora/exception.h>
#include <Velmora/velmora_export.h>

#include <QDate>
#include <QString>

#include <memory>

namespace Velmora {

class SqliteStoragePrivate;

/**
  Keeps a calendar in an SQLite database, through Qt SQL's QSQLITE driver.

  Each incidence is stored as its own iCalendar text beside indexed columns
  (uid, recurrence id, type, notebook, start and end in UTC, the end of its
  recurrence), so that load(from, to) reads only the incidences a range of
  days needs, and save() writes only the incidences added, changed or
  deleted since the last load or save, in one transaction. The calendar's
  properties, its notebooks, its deleted incidences and the time zones in
  use are stored as well.

  The database is opened in write-ahead-log mode, so that other processes
  may read while one writes; a writer that finds the database locked waits
  up to busyTimeout() milliseconds, then fails with Exception::DatabaseBusy.
  A failed call changes neither the database nor what the storage knows to
  be unsaved, and leaves its reason in exception().

  The storage observes the calendar from construction until its end, so
  keep one storage per calendar and database. The incidences the calendar
  holds when the storage is made count as unsaved (the first save() imports
  them); loading does not mark anything as changed.
*/
class VELMORA_EXPORT SqliteStorage : public CalStorage
{
    Q_OBJECT
public:
    /**
      A storage of @p calendar in the database file @p databasePath, which
      open() creates when it does not exist. An empty path makes open() fail
      with Exception::CannotOpenForLoad.
    */
    explicit SqliteStorage(
            const Calendar::Ptr &calendar, const QString &databasePath, QObject *parent = nullptr);
    /** Closes the database if it is open; unsaved changes are not saved. */
    ~SqliteStorage() override;

    /** The path of the database file. */
    QString databasePath() const;

    /**
      How long, in milliseconds, a call waits for another connection's lock
      on the database before it fails with Exception::DatabaseBusy; 5000
      unless set. Negative values count as 0. Takes effect at the next open().
    */
    void setBusyTimeout(int milliseconds);
    /** The busy timeout in milliseconds; see setBusyTimeout(). */
    int busyTimeout() const;

    /**
      Opens the database, creating the file and its tables when it does not
      exist and upgrading the tables of an older version of this library.
      True when it is open (also when it already was). False, with the file
      left as it was, for: an empty path or a file that cannot be opened or
      created (CannotOpenForLoad, argument: the path); a file that is not an
      SQLite database (DatabaseNotSqlite, argument: the path); an SQLite
      database of another application (DatabaseForeign, argument: the path);
      one written by a newer version of this library (DatabaseTooNew,
      arguments: the path and the database's version); a file or folder that
      cannot be written, since the write-ahead log lives beside the file
      (DatabaseReadOnly, argument: the path); a database that another
      connection keeps locked past the busy timeout (DatabaseBusy, argument:
      the path); any other failure of the driver (DatabaseError, arguments:
      the path and the driver's message).
    */
    bool open() override;
    /**
      Reads the whole database into the calendar, opening it first if
      needed: incidences, deleted incidences, notebooks and the calendar's
      properties. What the calendar already holds with the same type, uid and
      recurrence id is kept as it is, loaded before or not saved yet.
      Loading marks nothing as unsaved; the calendar is marked unmodified
      unless it has unsaved changes. False on failure, with the reason in
      exception() (the codes of open(), or DatabaseError; an incidence whose
      stored text does not read is skipped with a warning, not a failure).
    */
    bool load() override;
    /**
      Reads, as load() does, only the incidences that may have an occurrence
      between the dates @p from and @p to inclusive, in the calendar's time
      zone: those whose span overlaps the range, the recurring series whose
      range of occurrences overlaps it, and with each series its exceptions;
      to-dos and journals without dates are read too, since no range excludes
      them. Incidences already loaded are not read again. An invalid date
      leaves that side of the range open; @p from after @p to reads none.
      False on failure, with the reason in exception().
    */
    bool load(const QDate &from, const QDate &to);
    /**
      Writes, in one transaction, exactly the incidences added, changed or
      deleted in the calendar since the last load or save (a deleted one is
      kept as deleted while the calendar tracks it), the notebooks, and the
      calendar's properties where they differ from the stored ones; opens the
      database first if needed. Until the storage has loaded from or saved to
      the database, the stored properties are kept and notebooks only added,
      so that adding to a database without reading it loses nothing of it.
      On success the calendar is marked unmodified.
      On failure (DatabaseBusy, DatabaseReadOnly, DatabaseError, or the codes
      of open()) the database is left as it was, the changes stay unsaved for
      the next save(), and exception() says why.
    */
    bool save() override;
    /**
      Writes, in one transaction, the whole calendar in place of what the
      database holds: every stored incidence that is not deleted is removed,
      and every incidence of the calendar written (its deleted ones too
      while the calendar tracks them, and a deleted record of an incidence
      the calendar holds is dropped); the calendar's properties replace the
      stored ones, and its notebooks are added to the stored ones. This is
      an import: nothing needs to be loaded first, and the database's
      removed incidences are not recorded as deleted. Opens the database
      first if needed; on success the calendar is marked unmodified. On
      failure the database is left as it was, with the codes and the
      exception() of save().
    */
    bool replaceAll();
    /**
      Closes the database and releases its connection. Unsaved changes are
      kept for a later save() after open(). True, also when it was not open.
    */
    bool close() override;

    /** Whether the database is open. */
    bool isOpen() const;

    /**
      Whether the calendar has changes that save() would write: incidences
      added, changed or deleted since the last load or save.
    */
    bool hasUnsavedChanges() const;

    /**
      The schema version of the tables this library writes; a database of a
      newer version is refused by open().
    */
    static int schemaVersion();

    /**
      The reason of the last failed open(), load() or save(), or null when
      the last of them succeeded or none was made; Exception::message()
      words it. The storage keeps ownership: the pointer is valid until the
      next of those calls or the storage's end.
    */
    Exception *exception() const;

private:
    std::unique_ptr<SqliteStoragePrivate> d;
};

} // namespace Velmora

#endif
