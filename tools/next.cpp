// velmora next: the next occurrences that have not ended, for a status bar.
#include "cli.h"
#include "commands.h"
#include "occurrencelist.h"

using namespace Velmora;

namespace Cli {

namespace {

// How far ahead next looks: a calendar whose items all lie in the past is
// not searched up to the year 9999.
constexpr int horizonYears = 10;
// The first look covers a week, which is where a busy calendar's next item
// is; later ones a year each.
constexpr int firstLookDays = 7;
constexpr int laterLookDays = 365;

} // namespace

int runNext(const QStringList &arguments)
{
    Command command(QStringLiteral("next"), QStringLiteral("velmora next [options] FILE..."),
            QStringLiteral(
                    "Show the next occurrence of the calendar files that has not ended: one\n"
                    "that is under way now, else the first to begin (for a status bar). Items\n"
                    "are in the agenda's order: a day's all-day items before its timed ones.\n"
                    "Looks up to ten years ahead; prints nothing when there is none.\n"
                    "\n"
                    "Each line is \"DAY  TIME  SUMMARY  LOCATION\". With --json, an array of the\n"
                    "objects of velmora agenda --json (see velmora agenda --help)."),
            QStringLiteral("  velmora next team.ics\n"
                           "  velmora next --count 3 --tz Europe/Berlin team.ics team.vcs\n"
                           "  velmora next --json team.ics\n"
                           "  velmora next --format '{start-time} {summary}' team.ics\n"));
    command.addOption(QCommandLineOption(QStringLiteral("count"),
            QStringLiteral("How many occurrences; default: 1."), QStringLiteral("n")));
    command.addZoneOption();
    command.addJsonOption();
    addFormatOptions(command, false);
    command.addFileArguments();
    command.addConfigOption();

    QStringList files;
    QTimeZone zone;
    int exitCode = command.parseFilesAndZone(arguments, &files, &zone);
    if (exitCode >= 0)
        return exitCode;
    const QCommandLineParser &parser = command.parser();
    int count = 1;
    if (parser.isSet(QStringLiteral("count"))
            && !positiveValue(command, QStringLiteral("count"), &count, &exitCode))
        return exitCode;
    Formats formats;
    if (!formatValues(command, &formats, &exitCode))
        return exitCode;

    bool failed = false;
    const QVector<LoadedCalendar> calendars = loadCalendars(files, zone, &failed);
    if (calendars.isEmpty())
        return ExitFailure;

    const QDateTime moment = now(zone);
    const QDate first = moment.toTimeZone(zone).date();
    const QDate horizon = qMin(lastDay, first.addYears(horizonYears));
    QVector<Entry> found;
    for (QDate from = first; found.size() < count && from <= horizon;) {
        const QDate to =
                qMin(horizon, from.addDays((from == first ? firstLookDays : laterLookDays) - 1));
        const QVector<Entry> entries = collectEntries(calendars, from, to, zone);
        for (const Entry &entry : entries) {
            // What runs into this look from an earlier day was seen by that one.
            if (from != first && entry.ownDay() < from)
                continue;
            const QDateTime ends = entry.endsAt(zone);
            if (ends > moment || (ends == moment && entry.sortTime() == moment))
                found.append(entry);
            if (found.size() == count)
                break;
        }
        from = to.addDays(1);
    }

    if (parser.isSet(QStringLiteral("json")))
        printJson(found);
    else if (formats.hasLine)
        printFormatted(found, formats, false);
    else
        printLines(found);
    out().flush();
    return failed ? ExitFailure : ExitSuccess;
}

} // namespace Cli
