#ifndef VELMORA_EXCEPTION_H
#define VELMORA_EXCEPTION_H

#include <Velmora/velmora_export.h>

#include <QStringList>

#include <memory>

namespace Velmora {

class ExceptionPrivate;

/**
  The error record of a calendar format: an error code and its arguments.

  Formats never throw it. They keep the last one and report failure through
  their boolean or null results; CalFormat::exception() hands it out.
*/
class VELMORA_EXPORT Exception
{
public:
    /** What went wrong. The values are fixed; gaps are codes kept for their numbers. */
    enum ErrorCode {
        CannotOpenForLoad = 0, /**< A file could not be opened for reading. */
        ParseErrorIcal = 1, /**< Not raised by this library; kept for its number. */
        ICalSyntaxError = 2, /**< The text is not iCalendar at all. */
        PopulateFailed = 3, /**< A VCALENDAR could not be turned into calendar data. */
        NoVCalendarComponent = 4, /**< The text holds no VCALENDAR component. */
        GotVCalendar1 = 5, /**< The text is vCalendar 1.0, not iCalendar. */
        ParseErrorUnableToParse = 6, /**< Not raised by this library; kept for its number. */
        UnrecognizedFormat = 7, /**< VERSION is missing or unknown, or the text is unreadable. */
        NoWritableFound = 8, /**< Not raised by this library; kept for its number. */
        SaveErrorOpenFile = 9, /**< Not raised by this library; kept for its number. */
        SaveErrorSaveFile = 10, /**< Not raised by this library; kept for its number. */
        CannotOpenForSave = 11, /**< A file could not be opened for writing; argument: its name. */
        CannotWriteFile = 12, /**< Writing or committing a file failed; argument: its name. */
        EmptyICalOutput = 13, /**< Writing a calendar produced no text. */
        EmptyVersionValue = 14, /**< The VERSION property has no value. */
        UserCancel = 15, /**< Not raised by this library; kept for its number. */
        LoadError = 16, /**< Not raised by this library; kept for its number. */
        NoIncidenceInMessage = 17, /**< A scheduling message holds no incidence. */
        EmptyMessage = 18, /**< A scheduling message is empty. */
        MessageSyntaxError = 19, /**< A scheduling message cannot be parsed. */
        NoMethodProperty = 20, /**< A scheduling message has no METHOD. */
        FileChangedOnDisk = 21, /**< FileStorage::save(): another program changed the file
                                     after it was loaded or saved; argument: its name. */
        CannotWriteBackup = 22, /**< The copy of the previous file (its name with "~")
                                     could not be written, so the file was left as it was;
                                     argument: the backup's name. */
        DatabaseNotSqlite = 23, /**< SqliteStorage: the file is not an SQLite database;
                                     argument: its name. */
        DatabaseForeign = 24, /**< SqliteStorage: the file is an SQLite database of another
                                   application; argument: its name. */
        DatabaseTooNew = 25, /**< SqliteStorage: the database was written by a newer version
                                  of this library; arguments: its name, its schema version. */
        DatabaseBusy = 26, /**< SqliteStorage: another connection kept the database locked
                                past the busy timeout; argument: its name. */
        DatabaseReadOnly = 27, /**< SqliteStorage: the database or its folder cannot be
                                    written; argument: its name. */
        DatabaseError = 28, /**< SqliteStorage: the database driver failed; arguments: the
                                 database's name, the driver's message. */
    };

    /** An error record with @p code and its @p arguments (most codes take none). */
    explicit Exception(ErrorCode code, const QStringList &arguments = QStringList());
    /** Destroys the record. */
    virtual ~Exception();
    Exception(const Exception &) = delete;
    Exception &operator=(const Exception &) = delete;

    /** The error code. */
    virtual ErrorCode code() const;
    /** A copy of the details: the file name for the save errors, else empty. */
    virtual QStringList arguments() const;

    /**
      A human-readable account of the error with its arguments filled in,
      translated through QCoreApplication::translate() in the context
      "Velmora::Exception".

      The text is a phrase that starts in lower case and has no final full
      stop, so that it reads after a file name and a colon:
      "cannot open the file for writing", or "cannot open out.ics for writing"
      when the record carries the file name. Every code of the enum has its
      text; any other number gives "error" and the number. Arguments that a
      code does not use are appended after a colon.
    */
    QString message() const;

private:
    std::unique_ptr<ExceptionPrivate> d;
};

} // namespace Velmora

#endif
