// velmora convert: any calendar file the library reads, written as iCalendar,
// and calendar databases: imported into, and exported from.
#include "cli.h"
#include "commands.h"
#include "progress.h"

#include <Velmora/exception.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/sqlitestorage.h>

#include <QFileInfo>

#include <memory>

using namespace Velmora;

namespace Cli {

namespace {

// Only meaningful right after a failed write with this same format. The fallback covers a failure
// for which the format holds no exception.
QString saveErrorText(const CalFormat &format)
{
    const Exception *exception = format.exception();
    return exception ? errorMeaning(exception->code()) : QStringLiteral("the file was not written");
}

// Reads IN through the storage that can write it back (see openCalendar()),
// so that writing back to the same file notices a change that another
// program made to it meanwhile.
bool load(const QString &file, const QTimeZone &zone, OpenedCalendar *calendar)
{
    LoadError error;
    if (openCalendar(file, zone, OpenExisting, calendar, &error))
        return true;
    reportError(displayName(file), error.message);
    return false;
}

// Canonical paths resolve links and "..", so a link to team.ics counts as team.ics. A path that
// does not exist has an empty canonical path; without the isEmpty() test, two missing files would
// compare equal.
bool sameFile(const QString &a, const QString &b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// The target picks the way out: a database path first, then "-" for standard output, else an
// iCalendar file. Each failing branch reports its own error, so the caller needs only the result.
bool save(const OpenedCalendar &opened, const QString &file)
{
    const Calendar::Ptr &calendar = opened.loaded.calendar;
    if (isDatabasePath(file)) {
        LoadError error;
        // A database written back to itself has nothing to save; any other
        // is replaced by what IN holds.
        const bool saved = qobject_cast<SqliteStorage *>(opened.storage.get())
                        && sameFile(opened.loaded.file, file)
                ? saveCalendar(opened, &error)
                : saveToDatabase(calendar, file, &error);
        if (!saved)
            reportError(file, error.message);
        return saved;
    }
    // Null when IN was opened through another kind of storage, such as a database. The pointer is
    // borrowed: opened keeps the storage.
    auto *loadedFrom = qobject_cast<FileStorage *>(opened.storage.get());
    if (file == QLatin1String("-")) {
        ICalFormat format;
        const QString text = format.toString(calendar);
        // An empty text counts as a failure, since even a calendar without items has its VCALENDAR
        // lines. Nothing has been printed at this point.
        if (text.isEmpty()) {
            reportError(QStringLiteral("standard output"), saveErrorText(format));
            return false;
        }
        out() << text;
        out().flush();
        return true;
    }
    // A save format of our own keeps the reason of a failure where we can read it.
    auto *format = new ICalFormat;
    // Declared outside the branch so that a storage made here, and the format in it, live until
    // the error text has been read.
    std::unique_ptr<FileStorage> own;
    FileStorage *storage = loadedFrom;
    // For "convert a.ics a.ics" the storage that read the file also writes it, as only that one
    // knows the state it was read in. For "convert a.vcs b.ics" a new storage is made for b.ics.
    if (storage && sameFile(storage->fileName(), file)) {
        storage->setSaveFormat(format);
    } else {
        own.reset(new FileStorage(calendar, file, format));
        storage = own.get();
    }
    Progress progress(QLatin1String("writing ") + displayName(file));
    format->setProgressCallback(progress.callback());
    const bool saved = storage->save();
    // The callback belongs to the local progress object, while the format may live on in the
    // caller's storage. It is taken out before progress goes away.
    format->setProgressCallback(CalFormat::ProgressCallback());
    progress.finish();
    if (saved)
        return true;
    reportError(file, saveErrorText(*format));
    return false;
}

} // namespace

// IN is loaded completely before OUT is touched, so a bad argument, zone or input file ends the
// run with OUT unchanged.
int runConvert(const QStringList &arguments)
{
    Command command(QStringLiteral("convert"), QStringLiteral("velmora convert [options] IN OUT"),
            QStringLiteral(
                    "Read a vCalendar 1.0 or iCalendar file and write it as iCalendar 2.0,\n"
                    "with one VTIMEZONE for every zone its items use. An existing OUT is\n"
                    "replaced atomically and kept as OUT~; if anything fails, OUT is left as\n"
                    "it was. Writing back to IN fails if another program changed IN\n"
                    "after it was read.\n"
                    "\n"
                    "IN or OUT ending in .sqlite or .db is a calendar database: OUT is created\n"
                    "when missing, or else its items are replaced, in one transaction."),
            QStringLiteral("  velmora convert team.vcs team.ics\n"
                           "  velmora convert old.ics - | less\n"
                           "  velmora convert team.ics team.sqlite\n"
                           "  velmora convert team.sqlite team.ics\n"));
    command.addZoneOption(QStringLiteral("Time zone of the calendar, in which vCalendar times "
                                         "without a zone are read; default: the system zone."));
    command.parser().addPositionalArgument(QStringLiteral("IN"),
            QStringLiteral("The file or database to read; - reads standard input."));
    command.parser().addPositionalArgument(QStringLiteral("OUT"),
            QStringLiteral("The iCalendar file or the database to write; - writes standard "
                           "output."));

    // A negative result means carry on; zero or more is the final exit code.
    int exitCode = command.parse(arguments);
    if (exitCode >= 0)
        return exitCode;
    const QStringList files = command.parser().positionalArguments();
    if (files.size() != 2)
        return command.usageError(QStringLiteral("give one file to read and one to write"));
    // Needed before loading, because times without a zone are interpreted while IN is read.
    QTimeZone zone;
    if (!command.zone(&zone, &exitCode))
        return exitCode;

    // Has to outlive save(), which may write through the storage held in it.
    OpenedCalendar calendar;
    // load() has already printed the reason, so only the exit code is left to return.
    if (!load(files.at(0), zone, &calendar))
        return ExitFailure;
    return save(calendar, files.at(1)) ? ExitSuccess : ExitFailure;
}

} // namespace Cli
