// velmora: a command-line client of the Velmora library. It reads calendar
// files through the public API only, so each subcommand doubles as an example
// of the classes it uses: OccurrenceIterator (agenda, next, search),
// Calendar::alarms() (alarms), RecurrenceRule and ICalFormat (expand),
// FileStorage (convert, add, merge), FreeBusy (freebusy) and the formats' error records
// (check).
#include "cli.h"
#include "commands.h"
#include "progress.h"

#include <Velmora/calformat.h>
#include <Velmora/velmora_version.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>

using namespace Cli;

namespace {

struct Subcommand
{
    const char *name;
    const char *summary;
    int (*run)(const QStringList &arguments);
};

constexpr Subcommand subcommands[] = {
        {"agenda", "List the occurrences in calendar files over a window of days", runAgenda},
        {"expand", "List the occurrences of one recurrence rule", runExpand},
        {"convert", "Write a vCalendar 1.0 or iCalendar file as iCalendar", runConvert},
        {"freebusy", "List the busy periods of a calendar between two date-times", runFreeBusy},
        {"check", "Load calendar files and report what they hold or why they fail", runCheck},
        {"next", "Show the next occurrence that has not ended, for a status bar", runNext},
        {"search", "List the occurrences whose texts contain a word or match a pattern", runSearch},
        {"alarms", "List the alarms that fire in a window of time and what they do", runAlarms},
        {"add", "Add an event or a to-do to a calendar file and print its UID", runAdd},
        {"merge", "Write one calendar from several files, each item once, the newest kept", runMerge},
        {"calendar", "Show a month grid with the days that have occurrences marked", runCalendar},
        {"completion", "Print the shell completion script of bash or zsh", runCompletion},
};

const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &subcommand : subcommands) {
        if (name == QLatin1String(subcommand.name))
            return &subcommand;
    }
    return nullptr;
}

const char toolDescription[] =
        "Read and write calendar files (iCalendar 2.0, vCalendar 1.0, and calendar\n"
        "databases: a name ending in .sqlite or .db) with the Velmora library.\n";

// What every command shares, in --help and in the manual page.
QString toolNotes()
{
    return QStringLiteral(
            "Dates are YYYY-MM-DD, today, tomorrow, yesterday, a weekday (monday: the next\n"
            "one, today included) or an offset from today (+3d, -1w, +2m, +1y); date-times\n"
            "ISO 8601 (2025-03-10T09:00, with Z or an offset such as +01:00, or local in\n"
            "the zone of --tz), or a date as above for its midnight. A FILE of - is\n"
            "standard input. agenda, next, search, alarms, expand, check and merge print\n"
            "JSON with --json; agenda, next and search print lines of a template with\n"
            "--format.\n"
            "\n"
            "agenda, next, search, alarms and calendar read $XDG_CONFIG_HOME/velmora/velmora.conf\n"
            "(~/.config/velmora/velmora.conf), or the file of --config: an INI file whose\n"
            "calendars (files, or folders of .ics and .vcs files), tz and week-start, and\n"
            "the format and day-format of its [agenda], [next] and [search] sections,\n"
            "stand in for the options and files not given.\n"
            "\n"
            "Exit status: 0 on success, 1 when a file cannot be read, parsed or written,\n"
            "2 on wrong usage. Errors are single lines on standard error.\n"
            "\n"
            "Environment: NO_COLOR turns colour off; QT_LOGGING_RULES=\"brava.velmora*=true\"\n"
            "shows the library's own messages, which are hidden otherwise.\n");
}

QString toolHelp()
{
    QString help = QStringLiteral("Usage: velmora COMMAND [options] [arguments]\n"
                                  "       velmora help COMMAND\n"
                                  "\n")
            + QLatin1String(toolDescription)
            + QStringLiteral("\n"
                             "Commands:\n");
    for (const Subcommand &subcommand : subcommands) {
        help += QStringLiteral("  %1  %2\n")
                        .arg(QLatin1String(subcommand.name), -10)
                        .arg(QLatin1String(subcommand.summary));
    }
    help += QStringLiteral("  help        Show the help of a command\n"
                           "\n"
                           "Options:\n"
                           "  -h, --help     Show this help and exit.\n"
                           "  -v, --version  Show the version and exit.\n"
                           "\n")
            + toolNotes()
            + QStringLiteral("\n"
                             "Examples:\n"
                             "  velmora agenda --from 2025-04-14 --days 14 team.ics\n"
                             "  velmora expand 'FREQ=MONTHLY;BYDAY=2TU' --dtstart 2025-01-14T10:00 "
                             "--count 6\n"
                             "  velmora check --json team.ics team.vcs\n"
                             "  velmora help agenda\n");
    return help;
}

int usageError(const QString &text)
{
    QString message = text;
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    out().flush();
    err() << "velmora: " << message << " (see velmora --help)\n";
    err().flush();
    return ExitUsage;
}

// Parses the tool's own options and hands the rest to the subcommand.
int run()
{
    QCommandLineParser parser;
    // Everything from the command name on belongs to the subcommand.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
            QStringLiteral("Show the version and exit."));
    // The manual page, made from the help texts when the tool is built.
    QCommandLineOption manOption(
            QStringLiteral("help-man"), QStringLiteral("Print the manual page."));
    manOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(manOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The subcommand."));
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(versionOption)) {
        out() << "velmora " << VELMORA_VERSION_STRING << '\n';
        return ExitSuccess;
    }
    if (parser.isSet(manOption)) {
        out() << manPage(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                QLatin1String(toolDescription), toolNotes());
        return ExitSuccess;
    }
    QStringList arguments = parser.positionalArguments();
    if (parser.isSet(helpOption)) {
        out() << toolHelp();
        return ExitSuccess;
    }
    if (arguments.isEmpty())
        return usageError(QStringLiteral("no command given"));

    if (arguments.first() == QLatin1String("help")) {
        if (arguments.size() == 1) {
            out() << toolHelp();
            return ExitSuccess;
        }
        // "velmora help agenda" is "velmora agenda --help".
        arguments = QStringList {arguments.at(1), QStringLiteral("--help")};
    }
    const Subcommand *subcommand = findSubcommand(arguments.first());
    if (!subcommand)
        return usageError(QLatin1String("unknown command: ") + arguments.first());
    return subcommand->run(arguments);
}

} // namespace

namespace Cli {

QVector<CommandInfo> describeCommands()
{
    QVector<CommandInfo> commands;
    setCommandInfoSink(&commands);
    for (const Subcommand &subcommand : subcommands) {
        const int before = commands.size();
        subcommand.run({QLatin1String(subcommand.name), QStringLiteral("--help")});
        for (int i = before; i < commands.size(); ++i)
            commands[i].summary = QLatin1String(subcommand.summary);
    }
    setCommandInfoSink(nullptr);
    return commands;
}

} // namespace Cli

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION_STRING));
    // Documents this tool writes name it as their producer (RFC 5545 §3.7.3).
    Velmora::CalFormat::setApplication(QStringLiteral("velmora"),
            QStringLiteral("-//Brava//NONSGML velmora " VELMORA_VERSION_STRING "//EN"));
    // The library explains its failures in log messages, some of them quoting
    // whole files; the tool reports each failure in one line of its own.
    // QT_LOGGING_RULES, read after these rules, brings the messages back.
    QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora*=false\ndefault.warning=false\n"
                                                    "default.critical=false"));

    // Long reads show how far they are on a terminal, never in a pipe or
    // beside JSON.
    Cli::Progress::configure(app.arguments());

    const int exitCode = run();
    // The output streams live until the end of the process, which does not flush them.
    out().flush();
    return exitCode;
}
