// velmora check: whether calendar files load, and what they hold.
#include "cli.h"
#include "commands.h"

#include <Velmora/event.h>
#include <Velmora/journal.h>
#include <Velmora/todo.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

using namespace Velmora;

namespace Cli {

namespace {

struct Report
{
    QString file;
    bool ok = false;
    QString format;
    int events = 0;
    int todos = 0;
    int journals = 0;
    int freeBusy = 0;
    QStringList timeZones;
    QString productId;
    QVector<QPair<int, QString>> warnings;
    LoadError error;
};

void addZone(std::set<QString> *zones, const QDateTime &dateTime)
{
    // Named zones only: UTC and floating times need no VTIMEZONE.
    if (dateTime.isValid() && dateTime.timeSpec() == Qt::TimeZone
            && dateTime.timeZone() != QTimeZone::utc())
        zones->insert(QString::fromUtf8(dateTime.timeZone().id()));
}

// The zones the items' own date-times name, as the writer would emit them.
QStringList zonesInUse(const Calendar &calendar)
{
    std::set<QString> zones;
    const Event::List events = calendar.rawEvents();
    for (const Event::Ptr &event : events) {
        addZone(&zones, event->dtStart());
        if (event->hasEndDate())
            addZone(&zones, event->dtEnd());
        addZone(&zones, event->recurrenceId());
    }
    const Todo::List todos = calendar.rawTodos();
    for (const Todo::Ptr &todo : todos) {
        if (todo->hasStartDate())
            addZone(&zones, todo->dtStart(true));
        if (todo->hasDueDate())
            addZone(&zones, todo->dtDue(true));
        addZone(&zones, todo->recurrenceId());
    }
    const Journal::List journals = calendar.rawJournals();
    for (const Journal::Ptr &journal : journals)
        addZone(&zones, journal->dtStart());
    QStringList list;
    for (const QString &zone : zones)
        list.append(zone);
    return list;
}

Report check(const QString &file, const QTimeZone &zone)
{
    Report report;
    report.file = file;
    LoadedCalendar calendar;
    report.ok = loadCalendar(file, zone, &calendar, &report.error);
    if (!report.ok)
        return report;
    report.format = calendar.format;
    report.events = calendar.calendar->rawEvents().size();
    report.todos = calendar.calendar->rawTodos().size();
    report.journals = calendar.calendar->rawJournals().size();
    report.freeBusy = calendar.freeBusyCount;
    report.timeZones = zonesInUse(*calendar.calendar);
    report.productId = calendar.calendar->productId();
    report.warnings = calendar.warnings;
    return report;
}

QJsonObject toJson(const Report &report)
{
    QJsonObject counts {{QStringLiteral("VEVENT"), report.events},
            {QStringLiteral("VTODO"), report.todos}, {QStringLiteral("VJOURNAL"), report.journals},
            {QStringLiteral("VFREEBUSY"), report.freeBusy}};
    QJsonObject object;
    object.insert(QStringLiteral("file"), report.file);
    object.insert(QStringLiteral("ok"), report.ok);
    object.insert(QStringLiteral("counts"), counts);
    object.insert(QStringLiteral("timeZones"), QJsonArray::fromStringList(report.timeZones));
    object.insert(QStringLiteral("productId"),
            report.ok ? QJsonValue(report.productId) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("error"),
            report.ok ? QJsonValue(QJsonValue::Null) : report.error.toJson());
    QJsonArray warnings;
    for (const auto &warning : report.warnings) {
        warnings.append(QJsonObject {{QStringLiteral("line"),
                                             warning.first > 0 ? QJsonValue(warning.first)
                                                               : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("message"), warning.second}});
    }
    object.insert(QStringLiteral("warnings"), warnings);
    return object;
}

void printReport(const Report &report)
{
    QTextStream &stream = out();
    stream << report.file << ": " << report.format << '\n';
    stream << "  product id  "
           << (report.productId.isEmpty() ? QStringLiteral("(none)") : report.productId) << '\n';
    stream << "  VEVENT      " << report.events << '\n';
    stream << "  VTODO       " << report.todos << '\n';
    stream << "  VJOURNAL    " << report.journals << '\n';
    stream << "  VFREEBUSY   " << report.freeBusy << '\n';
    stream << "  time zones  "
           << (report.timeZones.isEmpty() ? QStringLiteral("(none)")
                                          : report.timeZones.join(QLatin1String(", ")))
           << '\n';
    stream << "  warnings    " << report.warnings.size() << '\n';
}

// Each warning on standard error, as compilers print theirs: FILE:LINE: warning: ...
void printWarnings(const Report &report)
{
    out().flush();
    for (const auto &warning : report.warnings) {
        err() << "velmora: " << displayName(report.file);
        if (warning.first > 0)
            err() << ':' << warning.first;
        err() << ": warning: " << warning.second << '\n';
    }
    err().flush();
}

} // namespace

int runCheck(const QStringList &arguments)
{
    Command command(QStringLiteral("check"), QStringLiteral("velmora check [options] FILE..."),
            QStringLiteral(
                    "Load each calendar file and report what it holds: the number of items of\n"
                    "each component type, the time zones their times use and the product id;\n"
                    "or, on standard error, why it failed to load, with the library's error\n"
                    "code. What the reader skipped while reading an iCalendar file (lines,\n"
                    "parameters or values it could not parse, components it does not read,\n"
                    "dates that do not exist, X-LIC-ERROR properties) is listed as warnings on\n"
                    "standard error, with the line. Exits with 1 when any file fails, and with\n"
                    "--strict also when any file has warnings.\n"
                    "\n"
                    "With --json, an array with one object per file: {\"file\", \"ok\",\n"
                    "\"counts\": {\"VEVENT\", \"VTODO\", \"VJOURNAL\", \"VFREEBUSY\"}, "
                    "\"timeZones\",\n"
                    "\"productId\", \"error\", \"warnings\"}; error is null or {\"code\",\n"
                    "\"message\"}, warnings an array of {\"line\" (null when unknown),\n"
                    "\"message\"}."),
            QStringLiteral("  velmora check team.ics team.vcs\n"
                           "  velmora check --json *.ics\n"
                           "  velmora check --strict import.ics\n"));
    command.addZoneOption(QStringLiteral("Time zone of the calendar, in which vCalendar times "
                                         "without a zone are read; default: the system zone."));
    command.addJsonOption();
    command.addOption(QCommandLineOption(
            QStringLiteral("strict"), QStringLiteral("Exit with 1 when any file has warnings.")));
    command.parser().addPositionalArgument(QStringLiteral("FILE"),
            QStringLiteral("iCalendar or vCalendar 1.0 file; - reads standard input."),
            QStringLiteral("FILE..."));

    int exitCode = command.parse(arguments);
    if (exitCode >= 0)
        return exitCode;
    const QStringList files = command.parser().positionalArguments();
    if (files.isEmpty())
        return command.usageError(QStringLiteral("no calendar file given"));
    QTimeZone zone;
    if (!command.zone(&zone, &exitCode))
        return exitCode;

    const bool json = command.parser().isSet(QStringLiteral("json"));
    const bool strict = command.parser().isSet(QStringLiteral("strict"));
    bool failed = false;
    QJsonArray array;
    for (const QString &file : files) {
        const Report report = check(file, zone);
        if (!report.ok) {
            failed = true;
            reportError(displayName(file),
                    report.error.message
                            + QStringLiteral(" (error code %1)").arg(report.error.code));
        }
        if (strict && !report.warnings.isEmpty())
            failed = true;
        if (json) {
            array.append(toJson(report));
        } else if (report.ok) {
            printReport(report);
            printWarnings(report);
        }
    }
    if (json)
        out() << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    out().flush();
    return failed ? ExitFailure : ExitSuccess;
}

} // namespace Cli
