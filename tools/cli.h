// Shared pieces of the velmora subcommands: exit codes, the output streams,
// the option parser of one subcommand with its help, the date and zone
// arguments, and loading a calendar file with a reason when it fails.
#ifndef VELMORA_TOOL_CLI_H
#define VELMORA_TOOL_CLI_H

#include "config.h"

#include <Velmora/calendar.h>
#include <Velmora/incidence.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTimeZone>
#include <QVector>

#include <memory>

namespace Velmora {
class CalStorage;
}

namespace Cli {

enum ExitCode {
    ExitSuccess = 0,
    ExitFailure = 1, // a file could not be read, parsed or written
    ExitUsage = 2, // wrong arguments
};

QTextStream &out();
QTextStream &err();

// Whether stdout is a terminal and the user did not ask for plain output
// (https://no-color.org: NO_COLOR set to anything but the empty string).
bool useColour();

// One error line on stderr: "velmora: <what>: <reason>".
void reportError(const QString &what, const QString &reason);

// How a file name is shown in messages; "-" is standard input.
QString displayName(const QString &file);

// What a subcommand takes, as its help lists it; the completion scripts and
// the manual page are made from these.
struct CommandInfo
{
    struct Option
    {
        QStringList names; // "h", "help"
        QString valueName; // empty for a switch
        QString description;
    };
    QString name;
    QString summary; // the line of velmora --help
    QString synopsis;
    QString description;
    QString examples;
    QVector<Option> options;
};

// While a list is set, Command::parse() adds its command to it and answers
// ExitSuccess without looking at the arguments: running each subcommand then
// describes it. nullptr ends that.
void setCommandInfoSink(QVector<CommandInfo> *sink);

// The option parser of one subcommand. parse() answers -1 when the command
// should go on, else the exit code: 0 after printing --help, 2 after a usage
// error line.
class Command
{
public:
    Command(const QString &name, const QString &synopsis, const QString &summary,
            const QString &examples);

    QCommandLineParser &parser() { return m_parser; }
    const QCommandLineParser &parser() const { return m_parser; }
    QString name() const { return m_name; }

    void addOption(const QCommandLineOption &option);
    // The --tz option shared by the commands that read or show times; the
    // commands that show none say what it is for.
    void addZoneOption(const QString &description = QString());
    void addJsonOption();
    // The FILE... arguments of the commands that read calendar files.
    void addFileArguments();
    // --config FILE: parse() then reads the settings file (velmora.conf by
    // default), whose calendars, tz and templates stand in for options that
    // are not given.
    void addConfigOption();

    int parse(const QStringList &arguments);
    // parse(), then the FILE arguments (at least one, after the given number
    // of other arguments; the configuration's calendars when there are none)
    // and the zone of --tz: -1 when the command should go on, else the exit code.
    int parseFilesAndZone(const QStringList &arguments, QStringList *files, QTimeZone *zone,
            int leadingArguments = 0);
    // The settings parse() read; empty for a command without --config.
    const Config &config() const { return m_config; }
    // A usage error in a setting of the configuration file.
    int configError(const QString &key, const QString &message) const;
    QString helpText() const;

    // Prints "velmora <command>: <message> (see velmora <command> --help)"
    // and answers ExitUsage.
    int usageError(const QString &message) const;

    // The zone of --tz, or the system zone; false after a usage error.
    bool zone(QTimeZone *zone, int *exitCode) const;
    // The value of a date or date-time option, read as parseDate() and
    // parseDateTime() do; false after a usage error that names the option.
    bool dateValue(const QString &option, QDate *date, int *exitCode) const;
    bool dateTimeValue(
            const QString &option, const QTimeZone &zone, QDateTime *dateTime, int *exitCode) const;

private:
    QString m_name;
    QString m_synopsis;
    QString m_examples;
    QVector<CommandInfo::Option> m_options;
    QCommandLineParser m_parser;
    bool m_usesConfig = false;
    Config m_config;
    // The zone zone() chose, in which "today" is read; the system zone before.
    mutable QTimeZone m_zone;
};

// The current moment: the clock, or VELMORA_NOW when it is set to a
// date-time as parseDateTime() reads it or a date (its midnight). The
// variable is for tests, which must not depend on the real day.
QDateTime now(const QTimeZone &zone);
// The date of now() in zone.
QDate today(const QTimeZone &zone);

// YYYY-MM-DD; an invalid date for anything else.
QDate parseDate(const QString &text);
// A date as people type it: YYYY-MM-DD, today, tomorrow, yesterday, a
// weekday (monday or mon: the next one, today included), or an offset from
// today such as +3d, -1w, +2m, +1y. Case does not matter. Invalid for
// anything else.
QDate parseDate(const QString &text, const QDate &today);
// A weekday name, full or in three letters, in English: 1 (Monday) to 7, or 0.
int parseWeekday(const QString &text);
// ISO 8601: 2025-03-10T09:00[:00], with Z or an offset, or wall-clock time
// in zone, read as WallClock::toDateTime() reads it (a time the clocks skip
// moves past the gap); a bare date, also one that parseDate() reads relative
// to today in zone, is its midnight in zone. Invalid for anything else.
QDateTime parseDateTime(const QString &text, const QTimeZone &zone);
// Whether the text is a bare date rather than a date-time.
bool isDateOnly(const QString &text);

// A date-time as the zone shows it. A floating (local) time keeps its wall
// clock: iCalendar means it to be read the same in every zone.
QDateTime inZone(const QDateTime &dateTime, const QTimeZone &zone);
// 2025-03-10T09:00:00+01:00; UTC date-times end in Z.
QString isoDateTime(const QDateTime &dateTime);
QString isoDate(const QDate &date);
// "Mon 2025-03-10", independent of the user's locale.
QString dayHeading(const QDate &date);
QString clockTime(const QTime &time);

// What the model calls an event, to-do or journal: "event", "todo", "journal".
QString typeName(const Velmora::Incidence::Ptr &incidence);

// A calendar file read into a calendar, or why that failed.
struct LoadedCalendar
{
    QString file; // as named on the command line
    Velmora::Calendar::Ptr calendar;
    QString format; // "iCalendar" or "vCalendar 1.0"
    int freeBusyCount = 0; // VFREEBUSY components, which a calendar does not hold
    // What the iCalendar reader read past: the line (0 when unknown) and what.
    QVector<QPair<int, QString>> warnings;
};

struct LoadError
{
    int code = 0; // a Velmora::Exception::ErrorCode
    QString message;
    QJsonValue toJson() const;
};

// The meaning of an Exception code in words: Exception::message() of a record
// without arguments, since the tool names the file before the reason.
QString errorMeaning(int code);

// Reads the file (or standard input for "-") as iCalendar, and as vCalendar
// 1.0 when the iCalendar reader says it is one or when a .vcs file is no
// iCalendar; a calendar database (see isDatabasePath()) is read whole, and
// never created. The calendar is in zone, which is also where the vCalendar
// reader puts times without a zone. On failure the error says why.
bool loadCalendar(
        const QString &file, const QTimeZone &zone, LoadedCalendar *calendar, LoadError *error);

// Loads every file; reports each failure on stderr. Answers the calendars
// that loaded and sets *failed when any did not.
QVector<LoadedCalendar> loadCalendars(
        const QStringList &files, const QTimeZone &zone, bool *failed);
// The same for a window of days, from @p first to @p last in zone: a database
// gives only the items that may have an occurrence in it, which is all that a
// command that lists occurrences of the window needs; calendar files are read
// whole.
QVector<LoadedCalendar> loadCalendars(const QStringList &files, const QTimeZone &zone, bool *failed,
        const QDate &first, const QDate &last);

// Whether @p file names a calendar database (a name ending in .sqlite or .db)
// rather than a calendar file.
bool isDatabasePath(const QString &file);

// A calendar opened for changing and saving back where it came from.
struct OpenedCalendar
{
    LoadedCalendar loaded; // freeBusyCount is not counted
    // Reads and writes the file: a FileStorage for a calendar file, which
    // notices on save when another program changed the file meanwhile, and a
    // SqliteStorage for a database, which saves only what changed; null for
    // standard input, which cannot be written back.
    std::shared_ptr<Velmora::CalStorage> storage;
};

enum OpenMode {
    OpenExisting, // a missing file is an error
    OpenOrCreate, // a missing file is an empty calendar; saving creates the file
};

// Opens the calendar file or database @p file (or standard input, for reading
// only) into a calendar in @p zone, with the storage that saves it back
// (storageFor() in calendarstore.h picks it). Unlike CalendarStore, which add
// and merge use, it reads vCalendar 1.0 files too. On failure the error says
// why, as loadCalendar() words it.
bool openCalendar(const QString &file, const QTimeZone &zone, OpenMode mode,
        OpenedCalendar *calendar, LoadError *error);

// Writes the calendar back through its storage: a calendar file is replaced
// as a whole (see FileStorage::save()), a database is sent what changed since
// it was opened, in one transaction. On failure nothing was written and the
// error says why.
bool saveCalendar(const OpenedCalendar &calendar, LoadError *error);

// Replaces what the database @p file holds (creating it when missing) by the
// incidences and properties of @p calendar, in one transaction: if anything
// fails, the database is left as it was and the error says why.
bool saveToDatabase(const Velmora::Calendar::Ptr &calendar, const QString &file, LoadError *error);

} // namespace Cli

#endif
