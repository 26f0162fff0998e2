// velmora search: the occurrences, or the items, whose texts contain a word
// or match a regular expression.
#include "cli.h"
#include "commands.h"
#include "occurrencelist.h"

#include <QRegularExpression>

using namespace Velmora;

namespace Cli {

namespace {

// The default window: today and the year after it, so that a search of a
// series without an end stops.
constexpr int defaultDays = 366;

// The texts a search looks at.
bool matches(const Incidence::Ptr &incidence, const QRegularExpression &pattern)
{
    // Each text is tried by itself, so a match can't run from the summary into the description.
    // The categories are one text joined by spaces: "^team" finds a first category "team", but not
    // a second one.
    const QString texts[] = {incidence->summary(), incidence->description(), incidence->location(),
            incidence->categories().join(QLatin1Char(' '))};
    for (const QString &text : texts) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

} // namespace

// Checks all options before it loads a file, so that a usage error costs no reading. Then it
// gathers the matches in one of two ways, as items or as occurrences, and prints them in one of
// four layouts. The helpers that return false have put the code to return into exitCode.
int runSearch(const QStringList &arguments)
{
    Command command(QStringLiteral("search"),
            QStringLiteral("velmora search [options] TEXT FILE..."),
            QStringLiteral(
                    "List the occurrences whose summary, description, location or categories\n"
                    "contain TEXT, ignoring case, in a window of days (default: today and the\n"
                    "year after it), as velmora agenda lists them. With --regex TEXT is a\n"
                    "regular expression (Perl-like, as QRegularExpression reads it), also\n"
                    "matched without regard to case. With --all each matching event, to-do or\n"
                    "journal is listed once, whatever its dates, as \"DAY  TIME  SUMMARY\n"
                    "LOCATION\" lines with its own start (recurring ones: their first).\n"
                    "\n"
                    "Dates are typed as for velmora agenda (YYYY-MM-DD, today, monday, +3d,\n"
                    "...). With --json, an array of the objects of velmora agenda --json (see\n"
                    "velmora agenda --help); with --all recurrenceId is null."),
            QStringLiteral("  velmora search dentist team.ics\n"
                           "  velmora search --regex '^(team|all-hands)' --from 2025-01-01 "
                           "--to 2025-12-31 team.ics\n"
                           "  velmora search --all --json holiday team.ics team.vcs\n"
                           "  velmora search --format '{start:%a %d %b %R}  {summary}' "
                           "--day-format '' sync team.ics\n"));
    addWindowOptions(
            command, QStringLiteral("Last day, included; default: a year after the first."));
    command.addOption(QCommandLineOption(
            QStringLiteral("regex"), QStringLiteral("TEXT is a regular expression.")));
    command.addOption(QCommandLineOption(QStringLiteral("all"),
            QStringLiteral("Each matching item once, whatever its dates, instead of its "
                           "occurrences in the window.")));
    command.addZoneOption();
    command.addJsonOption();
    addFormatOptions(command, true);
    command.parser().addPositionalArgument(
            QStringLiteral("TEXT"), QStringLiteral("What to look for."), QStringLiteral("TEXT"));
    command.addFileArguments();
    command.addConfigOption();

    QStringList files;
    QTimeZone zone;
    // Here 0 or more is an exit code to end with at once; a negative value means carry on.
    int exitCode = command.parseFilesAndZone(arguments, &files, &zone, 1);
    if (exitCode >= 0)
        return exitCode;
    const QCommandLineParser &parser = command.parser();
    // TEXT comes at the head of the positional arguments and has to be taken off before the rest
    // are loaded as files. "velmora search dentist" leaves none, which is a usage error.
    const QString text = files.takeFirst();
    if (files.isEmpty())
        return command.usageError(QStringLiteral("no calendar file given"));
    // Without --regex the text is escaped, so that "a.b" finds just "a.b" and not "axb".
    const QRegularExpression pattern(
            parser.isSet(QStringLiteral("regex")) ? text : QRegularExpression::escape(text),
            QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid())
        return command.usageError(QLatin1String("not a regular expression: ") + text
                + QLatin1String(": ") + pattern.errorString());
    const bool all = parser.isSet(QStringLiteral("all"));
    // A window would have no effect on --all, so the combination is refused rather than silently
    // ignored.
    if (all && (parser.isSet(QStringLiteral("from")) || parser.isSet(QStringLiteral("to"))))
        return command.usageError(QStringLiteral("--all lists items whatever their dates; "
                                                 "--from and --to do not apply"));

    QDate first;
    if (!firstDayValue(command, zone, &first, &exitCode))
        return exitCode;
    // Both ends are included, hence the minus one: from 2025-04-17 the window ends on 2026-04-17,
    // which makes 366 days.
    QDate last = first.addDays(defaultDays - 1);
    if (parser.isSet(QStringLiteral("to")) && !lastDayValue(command, first, &last, &exitCode))
        return exitCode;
    // --all expands no recurrences, so the library's last day doesn't limit it.
    if (!all && !windowInRange(command, last, &exitCode))
        return exitCode;
    Formats formats;
    if (!formatValues(command, &formats, &exitCode))
        return exitCode;

    bool failed = false;
    // A failure is kept for the exit code at the end: the calendars that did load are still
    // searched and listed.
    const QVector<LoadedCalendar> calendars = loadCalendars(files, zone, &failed);
    if (calendars.isEmpty())
        return ExitFailure;

    QVector<Entry> found;
    if (all) {
        for (const LoadedCalendar &calendar : calendars) {
            const Incidence::List incidences = calendar.calendar->incidences();
            for (const Incidence::Ptr &incidence : incidences) {
                if (matches(incidence, pattern)) {
                    // The item's own start and end stand for the whole series, so there is no
                    // recurrence id. The first day is null because no window cuts the entry off: a
                    // null QDate sorts before valid ones, so Entry::day() keeps the entry's own
                    // day.
                    found.append(makeEntry(incidence, incidence->dtStart(),
                            incidence->dateTime(IncidenceBase::RoleEnd), QDateTime(), calendar.file,
                            zone, QDate()));
                }
            }
        }
        // The items were gathered file by file, so they need sorting here. Being stable, the sort
        // leaves items that compare equal in the order of their files.
        std::stable_sort(found.begin(), found.end(), earlier);
    } else {
        // These come in the agenda's order already, and the filter below keeps it, so this branch
        // needs no sort.
        const QVector<Entry> entries = collectEntries(calendars, first, last, zone);
        for (const Entry &entry : entries) {
            // A recurring item is tested again for each of its occurrences, and each one that
            // matches is listed separately.
            if (matches(entry.incidence, pattern))
                found.append(entry);
        }
    }

    // --all lists items, not the days of a window: no day headings.
    if (parser.isSet(QStringLiteral("json")))
        printJson(found);
    else if (formats.hasLine)
        printFormatted(found, formats, !all);
    else if (all)
        printLines(found);
    else
        printTable(found, first, last, zone, formats.hasDay ? &formats.day : nullptr);
    out().flush();
    // Finding nothing is still a success; just a failed load changes the code.
    return failed ? ExitFailure : ExitSuccess;
}

} // namespace Cli
