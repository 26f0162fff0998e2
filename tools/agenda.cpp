// velmora agenda: every occurrence in a window of days, from one or more
// calendar files, as a table or as JSON.
#include "cli.h"
#include "commands.h"
#include "occurrencelist.h"

#include <QLocale>

using namespace Velmora;

namespace Cli {

namespace {

constexpr int defaultDays = 8; // today and the next 7 days

} // namespace

int runAgenda(const QStringList &arguments)
{
    Command command(QStringLiteral("agenda"), QStringLiteral("velmora agenda [options] FILE..."),
            QStringLiteral(
                    "List every occurrence of the events, to-dos and journals of the calendar\n"
                    "files in a window of days, sorted by start. Recurring items are expanded:\n"
                    "moved occurrences appear at their new time, excluded ones (EXDATE) not at\n"
                    "all, and items with STATUS:CANCELLED are marked so. The default window is\n"
                    "today and the next 7 days; --week and --month take the week or month of\n"
                    "the first day instead.\n"
                    "\n"
                    "A DATE is YYYY-MM-DD, today, tomorrow, yesterday, a weekday (monday or\n"
                    "mon: the next one, today included), or an offset from today: +3d, -1w,\n"
                    "+2m, +1y.\n"
                    "\n"
                    "With --json, an array of {\"uid\", \"summary\", \"type\" (event, todo or\n"
                    "journal), \"start\", \"end\", \"allDay\", \"status\", \"recurrenceId\",\n"
                    "\"location\", \"file\"}: start and end are ISO 8601 with the offset of the\n"
                    "display zone, or YYYY-MM-DD for all-day items (end exclusive), null when\n"
                    "the item has none (a to-do with only a due date has its due date as end);\n"
                    "status is confirmed, tentative, cancelled, needs-action, completed,\n"
                    "in-process, draft, final or null; recurrenceId is the occurrence's\n"
                    "recurrence id in UTC for recurring items, else null."),
            QStringLiteral("  velmora agenda team.ics\n"
                           "  velmora agenda --from 2025-04-14 --days 14 team.ics team.vcs\n"
                           "  velmora agenda --from monday --week team.ics\n"
                           "  velmora agenda --tz America/New_York --json team.ics\n"
                           "  velmora agenda --format '{start-time} {summary}' --day-format "
                           "'{date:%A %d %B}' team.ics\n"));
    addWindowOptions(command, QStringLiteral("Last day, included."));
    command.addOption(QCommandLineOption(QStringLiteral("days"),
            QStringLiteral("Number of days, the first included; default: 8."),
            QStringLiteral("n")));
    command.addOption(QCommandLineOption(QStringLiteral("week"),
            QStringLiteral("The week of the first day, from its first weekday.")));
    command.addOption(QCommandLineOption(QStringLiteral("month"),
            QStringLiteral("The month of the first day, from its first day.")));
    command.addOption(QCommandLineOption(QStringLiteral("week-start"),
            QStringLiteral("First day of a week (monday, sunday, ...); default: the locale's."),
            QStringLiteral("day")));
    command.addZoneOption();
    command.addJsonOption();
    addFormatOptions(command, true);
    command.addFileArguments();
    command.addConfigOption();

    QStringList files;
    QTimeZone zone;
    int exitCode = command.parseFilesAndZone(arguments, &files, &zone);
    if (exitCode >= 0)
        return exitCode;
    const QCommandLineParser &parser = command.parser();

    QDate first;
    if (!firstDayValue(command, zone, &first, &exitCode))
        return exitCode;
    if (parser.isSet(QStringLiteral("to")) && parser.isSet(QStringLiteral("days")))
        return command.usageError(QStringLiteral("--to and --days exclude each other"));
    int lengths = 0;
    for (const char *option : {"to", "days", "week", "month"})
        lengths += parser.isSet(QLatin1String(option)) ? 1 : 0;
    if (lengths > 1)
        return command.usageError(
                QStringLiteral("--to, --days, --week and --month exclude each other"));
    int weekStart = 0;
    if (!weekStartValue(command, &weekStart, &exitCode))
        return exitCode;
    QDate last = first.addDays(defaultDays - 1);
    if (parser.isSet(QStringLiteral("week"))) {
        first = first.addDays(-((first.dayOfWeek() - weekStart + 7) % 7));
        last = first.addDays(6);
    } else if (parser.isSet(QStringLiteral("month"))) {
        first = QDate(first.year(), first.month(), 1);
        last = first.addMonths(1).addDays(-1);
    } else if (parser.isSet(QStringLiteral("to"))) {
        if (!lastDayValue(command, first, &last, &exitCode))
            return exitCode;
    } else if (parser.isSet(QStringLiteral("days"))) {
        bool ok = false;
        const int days = parser.value(QStringLiteral("days")).toInt(&ok);
        if (!ok || days < 1)
            return command.usageError(QLatin1String("--days: not a positive number: ")
                    + parser.value(QStringLiteral("days")));
        last = first.addDays(days - 1);
    }
    if (!windowInRange(command, last, &exitCode))
        return exitCode;
    Formats formats;
    if (!formatValues(command, &formats, &exitCode))
        return exitCode;

    bool failed = false;
    const QVector<LoadedCalendar> calendars = loadCalendars(files, zone, &failed, first, last);
    if (calendars.isEmpty())
        return ExitFailure;

    QDateTime cutAt;
    const QVector<Entry> entries = collectEntries(calendars, first, last, zone, &cutAt);
    if (parser.isSet(QStringLiteral("json")))
        printJson(entries);
    else if (formats.hasLine)
        printFormatted(entries, formats, true);
    else
        printTable(entries, first, last, zone, formats.hasDay ? &formats.day : nullptr);
    out().flush();
    if (cutAt.isValid()) {
        err() << "velmora agenda: stopped after " << entries.size() << " occurrences, at "
              << isoDateTime(cutAt) << "; a later --from lists the rest\n";
        err().flush();
    }
    return failed ? ExitFailure : ExitSuccess;
}

} // namespace Cli
