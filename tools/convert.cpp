// velmora convert: any calendar file the library reads, written as iCalendar.
#include "cli.h"
#include "commands.h"
#include "progress.h"

#include <Velmora/exception.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>

#include <QFileInfo>

#include <memory>

using namespace Velmora;

namespace Cli {

namespace {

QString saveErrorText(const CalFormat &format)
{
    const Exception *exception = format.exception();
    return exception ? errorMeaning(exception->code()) : QStringLiteral("the file was not written");
}

// Reads IN through the file storage, which falls back to the vCalendar reader
// by itself. The storage keeps its reasons to itself, so a failure is read
// once more to tell the user why. The storage that read IN is kept in
// @p storage, so that writing back to the same file notices a change that
// another program made to it meanwhile.
bool load(const QString &file, const QTimeZone &zone, Calendar::Ptr *calendar,
        std::unique_ptr<FileStorage> *storage)
{
    if (file != QLatin1String("-")) {
        *calendar = MemoryCalendar::Ptr(new MemoryCalendar(zone));
        // The storage tries its format first, which tells how far it has read.
        auto *format = new ICalFormat;
        Progress progress(QLatin1String("reading ") + displayName(file));
        format->setProgressCallback(progress.callback());
        storage->reset(new FileStorage(*calendar, file, format));
        const bool loaded = (*storage)->load();
        format->setProgressCallback(CalFormat::ProgressCallback());
        progress.finish();
        if (loaded)
            return true;
        storage->reset();
    }
    LoadedCalendar loaded;
    LoadError error;
    if (loadCalendar(file, zone, &loaded, &error)) {
        *calendar = loaded.calendar;
        return true;
    }
    reportError(displayName(file), error.message);
    return false;
}

bool sameFile(const QString &a, const QString &b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

bool save(const Calendar::Ptr &calendar, const QString &file, FileStorage *loadedFrom)
{
    if (file == QLatin1String("-")) {
        ICalFormat format;
        const QString text = format.toString(calendar);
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
    std::unique_ptr<FileStorage> own;
    FileStorage *storage = loadedFrom;
    if (storage && sameFile(storage->fileName(), file)) {
        storage->setSaveFormat(format);
    } else {
        own.reset(new FileStorage(calendar, file, format));
        storage = own.get();
    }
    if (storage->save())
        return true;
    reportError(file, saveErrorText(*format));
    return false;
}

} // namespace

int runConvert(const QStringList &arguments)
{
    Command command(QStringLiteral("convert"), QStringLiteral("velmora convert [options] IN OUT"),
            QStringLiteral(
                    "Read a vCalendar 1.0 or iCalendar file and write it as iCalendar 2.0,\n"
                    "with one VTIMEZONE for every zone its items use. An existing OUT is\n"
                    "replaced atomically and kept as OUT~; if anything fails, OUT is left as\n"
                    "it was. Writing back to IN fails if another program changed IN\n"
                    "after it was read."),
            QStringLiteral("  velmora convert team.vcs team.ics\n"
                           "  velmora convert old.ics - | less\n"));
    command.addZoneOption(QStringLiteral("Time zone of the calendar, in which vCalendar times "
                                         "without a zone are read; default: the system zone."));
    command.parser().addPositionalArgument(
            QStringLiteral("IN"), QStringLiteral("The file to read; - reads standard input."));
    command.parser().addPositionalArgument(QStringLiteral("OUT"),
            QStringLiteral("The iCalendar file to write; - writes standard output."));

    int exitCode = command.parse(arguments);
    if (exitCode >= 0)
        return exitCode;
    const QStringList files = command.parser().positionalArguments();
    if (files.size() != 2)
        return command.usageError(QStringLiteral("give one file to read and one to write"));
    QTimeZone zone;
    if (!command.zone(&zone, &exitCode))
        return exitCode;

    Calendar::Ptr calendar;
    std::unique_ptr<FileStorage> storage;
    if (!load(files.at(0), zone, &calendar, &storage))
        return ExitFailure;
    return save(calendar, files.at(1), storage.get()) ? ExitSuccess : ExitFailure;
}

} // namespace Cli
