// velmora agenda: every occurrence in a window of days, from one or more
// calendar files, as a table or as JSON.
#include "cli.h"
#include "commands.h"

#include <Velmora/occurrenceiterator.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>

using namespace Velmora;

namespace Cli {

namespace {

constexpr int defaultDays = 8; // today and the next 7 days
// A long summary runs into the location column rather than pushing every
// location off the screen.
constexpr int maxSummaryWidth = 40;

// One occurrence as the agenda shows it.
struct Entry
{
    Incidence::Ptr incidence;
    QString file;
    bool allDay = false;
    // Timed: in the display zone. All-day: dates only, end exclusive.
    QDateTime start;
    QDateTime end;
    QDate startDate;
    QDate endDate;
    QDateTime recurrenceId;
    // The first day of the agenda: what began before it is listed under it.
    QDate firstDay;

    // The day the entry begins; a to-do without a start is listed when it is due.
    QDate ownDay() const
    {
        if (allDay)
            return startDate;
        return start.isValid() ? start.date() : end.date();
    }
    // The day the entry is listed under.
    QDate day() const { return std::max(ownDay(), firstDay); }
    QDateTime sortTime() const { return start.isValid() ? start : end; }
};

bool earlier(const Entry &a, const Entry &b)
{
    if (a.day() != b.day())
        return a.day() < b.day();
    // All-day items head their day.
    if (a.allDay != b.allDay)
        return a.allDay;
    if (!a.allDay && a.sortTime() != b.sortTime())
        return a.sortTime() < b.sortTime();
    return a.incidence->summary() < b.incidence->summary();
}

Entry makeEntry(const OccurrenceIterator &it, const QString &file, const QTimeZone &zone,
        const QDate &firstDay)
{
    Entry entry;
    entry.firstDay = firstDay;
    entry.incidence = it.incidence();
    entry.file = file;
    entry.allDay = entry.incidence->allDay();
    // A floating recurrence id (that of an all-day series) is read in the
    // display zone, like every other floating time here.
    entry.recurrenceId = inZone(it.recurrenceId(), zone);
    const QDateTime start = it.occurrenceStartDate();
    const QDateTime end = it.occurrenceEndDate();
    if (entry.allDay) {
        // All-day items are dates, the same in every zone; the model keeps
        // the last day, iCalendar and this output the day after it.
        entry.startDate = start.date();
        entry.endDate = end.isValid() ? end.date().addDays(1) : entry.startDate.addDays(1);
        if (entry.endDate <= entry.startDate)
            entry.endDate = entry.startDate.addDays(1);
    } else {
        entry.start = inZone(start, zone);
        entry.end = inZone(end, zone);
    }
    return entry;
}

QJsonValue jsonOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject toJson(const Entry &entry)
{
    const Incidence::Ptr &incidence = entry.incidence;
    QJsonObject object;
    object.insert(QStringLiteral("uid"), incidence->uid());
    object.insert(QStringLiteral("summary"), incidence->summary());
    object.insert(QStringLiteral("type"), typeName(incidence));
    if (entry.allDay) {
        object.insert(QStringLiteral("start"), isoDate(entry.startDate));
        object.insert(QStringLiteral("end"), isoDate(entry.endDate));
    } else {
        object.insert(QStringLiteral("start"), jsonOrNull(isoDateTime(entry.start)));
        object.insert(QStringLiteral("end"), jsonOrNull(isoDateTime(entry.end)));
    }
    object.insert(QStringLiteral("allDay"), entry.allDay);
    object.insert(
            QStringLiteral("recurrenceId"), jsonOrNull(isoDateTime(entry.recurrenceId.toUTC())));
    object.insert(QStringLiteral("location"), incidence->location());
    object.insert(QStringLiteral("file"), entry.file);
    return object;
}

QString timeColumn(const Entry &entry)
{
    if (entry.allDay) {
        const qint64 days = entry.startDate.daysTo(entry.endDate);
        return days == 1 ? QStringLiteral("all day")
                         : QStringLiteral("all day (%1 days)").arg(days);
    }
    if (!entry.start.isValid())
        return QLatin1String("due ") + clockTime(entry.end.time());
    QString text = clockTime(entry.start.time());
    if (entry.start.date() != entry.day()) // began on an earlier day
        text.prepend(QLocale::c().toString(entry.start.date(), QStringLiteral("ddd ")));
    if (entry.end.isValid() && entry.end > entry.start) {
        text += QLatin1Char('-');
        if (entry.end.date() != entry.start.date())
            text += QLocale::c().toString(entry.end.date(), QStringLiteral("ddd ")); // ends later
        text += clockTime(entry.end.time());
    }
    return text;
}

QString summaryColumn(const Entry &entry)
{
    QString summary = entry.incidence->summary();
    if (summary.isEmpty())
        summary = QStringLiteral("(no summary)");
    if (entry.incidence->type() == IncidenceBase::TypeTodo)
        summary.prepend(QLatin1String("To-do: "));
    else if (entry.incidence->type() == IncidenceBase::TypeJournal)
        summary.prepend(QLatin1String("Journal: "));
    if (entry.incidence->status() == Incidence::StatusCanceled)
        summary += QLatin1String(" (cancelled)");
    return summary;
}

void printTable(
        const QVector<Entry> &entries, const QDate &first, const QDate &last, const QTimeZone &zone)
{
    const bool colour = useColour();
    const QString bold = colour ? QStringLiteral("\x1b[1m") : QString();
    const QString dim = colour ? QStringLiteral("\x1b[2m") : QString();
    const QString reset = colour ? QStringLiteral("\x1b[0m") : QString();

    QTextStream &stream = out();
    stream << dayHeading(first);
    if (last != first)
        stream << " to " << dayHeading(last);
    stream << ", times in " << QString::fromUtf8(zone.id()) << '\n';
    if (entries.isEmpty()) {
        stream << "Nothing planned.\n";
        return;
    }

    int timeWidth = 0;
    int summaryWidth = 0;
    for (const Entry &entry : entries) {
        timeWidth = qMax(timeWidth, int(timeColumn(entry).size()));
        summaryWidth = qMax(summaryWidth, int(summaryColumn(entry).size()));
    }
    summaryWidth = qMin(summaryWidth, maxSummaryWidth);

    QDate day;
    for (const Entry &entry : entries) {
        if (entry.day() != day) {
            day = entry.day();
            stream << '\n' << bold << dayHeading(day) << reset << '\n';
        }
        const QString location = entry.incidence->location();
        QString line = QLatin1String("  ") + timeColumn(entry).leftJustified(timeWidth)
                + QLatin1String("  ");
        if (location.isEmpty()) {
            line += summaryColumn(entry);
        } else {
            line += summaryColumn(entry).leftJustified(summaryWidth) + QLatin1String("  ") + dim
                    + location + reset;
        }
        stream << line << '\n';
    }
}

} // namespace

int runAgenda(const QStringList &arguments)
{
    Command command(QStringLiteral("agenda"), QStringLiteral("velmora agenda [options] FILE..."),
            QStringLiteral(
                    "List every occurrence of the events, to-dos and journals of the calendar\n"
                    "files in a window of days, sorted by start. Recurring items are expanded:\n"
                    "moved occurrences appear at their new time, excluded ones (EXDATE) not at\n"
                    "all, and items with STATUS:CANCELLED are marked so. The default window is\n"
                    "today and the next 7 days.\n"
                    "\n"
                    "With --json, an array of {\"uid\", \"summary\", \"type\" (event, todo or\n"
                    "journal), \"start\", \"end\", \"allDay\", \"recurrenceId\", \"location\",\n"
                    "\"file\"}: start and end are ISO 8601 with the offset of the display zone,\n"
                    "or YYYY-MM-DD for all-day items (end exclusive); recurrenceId is the\n"
                    "occurrence's recurrence id in UTC for recurring items, else null."),
            QStringLiteral("  velmora agenda team.ics\n"
                           "  velmora agenda --from 2025-04-14 --days 14 team.ics team.vcs\n"
                           "  velmora agenda --tz America/New_York --json team.ics\n"));
    command.addOption(QCommandLineOption(QStringLiteral("from"),
            QStringLiteral("First day, YYYY-MM-DD; default: today."), QStringLiteral("date")));
    command.addOption(QCommandLineOption(QStringLiteral("to"),
            QStringLiteral("Last day, YYYY-MM-DD, included."), QStringLiteral("date")));
    command.addOption(QCommandLineOption(QStringLiteral("days"),
            QStringLiteral("Number of days, the first included; default: 8."),
            QStringLiteral("n")));
    command.addZoneOption();
    command.addJsonOption();
    command.parser().addPositionalArgument(QStringLiteral("FILE"),
            QStringLiteral("iCalendar or vCalendar 1.0 file; - reads standard input."),
            QStringLiteral("FILE..."));

    int exitCode = command.parse(arguments);
    if (exitCode >= 0)
        return exitCode;
    const QCommandLineParser &parser = command.parser();
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return command.usageError(QStringLiteral("no calendar file given"));
    QTimeZone zone;
    if (!command.zone(&zone, &exitCode))
        return exitCode;

    QDate first = QDateTime::currentDateTime().toTimeZone(zone).date();
    if (parser.isSet(QStringLiteral("from"))
            && !command.dateValue(QStringLiteral("from"), &first, &exitCode))
        return exitCode;
    if (parser.isSet(QStringLiteral("to")) && parser.isSet(QStringLiteral("days")))
        return command.usageError(QStringLiteral("--to and --days exclude each other"));
    QDate last = first.addDays(defaultDays - 1);
    if (parser.isSet(QStringLiteral("to"))) {
        if (!command.dateValue(QStringLiteral("to"), &last, &exitCode))
            return exitCode;
        if (last < first)
            return command.usageError(QStringLiteral("--to is before the first day"));
    } else if (parser.isSet(QStringLiteral("days"))) {
        bool ok = false;
        const int days = parser.value(QStringLiteral("days")).toInt(&ok);
        if (!ok || days < 1)
            return command.usageError(QLatin1String("--days: not a positive number: ")
                    + parser.value(QStringLiteral("days")));
        last = first.addDays(days - 1);
    }

    bool failed = false;
    const QVector<LoadedCalendar> calendars = loadCalendars(files, zone, &failed);
    if (calendars.isEmpty())
        return ExitFailure;

    // The iterator's window excludes its end: the last day ends at the next
    // midnight. An occurrence that began before the first day and runs into
    // it is listed under the first day, with the day it began.
    const QDateTime windowStart = first.startOfDay(zone);
    const QDateTime windowEnd = last.addDays(1).startOfDay(zone);
    QVector<Entry> entries;
    for (const LoadedCalendar &calendar : calendars) {
        OccurrenceIterator it(*calendar.calendar, windowStart, windowEnd);
        while (it.hasNext()) {
            it.next();
            entries.append(makeEntry(it, calendar.file, zone, first));
        }
    }
    // Each file's occurrences come sorted by start; the agenda merges the
    // files and puts each day's all-day items first.
    std::stable_sort(entries.begin(), entries.end(), earlier);

    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray array;
        for (const Entry &entry : entries)
            array.append(toJson(entry));
        out() << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    } else {
        printTable(entries, first, last, zone);
    }
    out().flush();
    return failed ? ExitFailure : ExitSuccess;
}

} // namespace Cli
