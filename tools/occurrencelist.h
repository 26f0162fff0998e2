// The occurrences of calendar files in a window of days, as agenda, next and
// search list them: one entry per occurrence in the display zone, their order,
// the table with day headings, and the JSON objects.
#ifndef VELMORA_TOOL_OCCURRENCELIST_H
#define VELMORA_TOOL_OCCURRENCELIST_H

#include "cli.h"
#include "template.h"

#include <QJsonObject>
#include <QVector>

#include <algorithm>

namespace Cli {

// The last day the library's dates and recurrences reach.
extern const QDate lastDay;

// One occurrence as the tool shows it.
struct Entry
{
    Velmora::Incidence::Ptr incidence;
    QString file;
    bool allDay = false;
    // Timed: in the display zone. All-day: dates only, end exclusive, but
    // for an all-day to-do without a start the end is its due date.
    QDateTime start;
    QDateTime end;
    QDate startDate;
    QDate endDate;
    QDateTime recurrenceId;
    // The first day of the listing: what began before it is listed under it.
    QDate firstDay;

    // The day the entry begins; a to-do without a start is listed when it is due.
    QDate ownDay() const
    {
        if (allDay)
            return startDate.isValid() ? startDate : endDate;
        return start.isValid() ? start.date() : end.date();
    }
    // The day the entry is listed under.
    QDate day() const { return std::max(ownDay(), firstDay); }
    QDateTime sortTime() const { return start.isValid() ? start : end; }
    // The moment the entry is over: its end, or its start when it has none;
    // an all-day entry ends at the midnight after its last day in zone.
    QDateTime endsAt(const QTimeZone &zone) const;
};

// The agenda's order: by day, all-day items first, then by time and summary.
bool earlier(const Entry &a, const Entry &b);

// An occurrence of incidence with the given start, end and recurrence id
// (as OccurrenceIterator gives them), shown in zone.
Entry makeEntry(const Velmora::Incidence::Ptr &incidence, const QDateTime &start,
        const QDateTime &end, const QDateTime &recurrenceId, const QString &file,
        const QTimeZone &zone, const QDate &firstDay);

// Every occurrence from the first day to the last (included) in zone, each
// once, in the agenda's order. A window of more occurrences than a listing
// holds (100,000) is listed up to that many; *cutAt (if given) is then the
// time (or day) of the last one listed, else invalid.
QVector<Entry> collectEntries(const QVector<LoadedCalendar> &calendars, const QDate &first,
        const QDate &last, const QTimeZone &zone, QDateTime *cutAt = nullptr);

// The agenda's JSON object of one entry, and the array of all printed.
QJsonObject toJson(const Entry &entry);
void printJson(const QVector<Entry> &entries);

// The table's columns: the time ("09:00-10:00", "all day", "due 17:00") and
// the summary with its kind and a cancelled mark.
QString timeColumn(const Entry &entry);
QString summaryColumn(const Entry &entry);

// The table: a header naming the days and the zone, then the entries under
// their day headings ("Nothing planned." when there are none). The headings
// are "Mon 2025-04-14" unless dayFormat is given.
void printTable(const QVector<Entry> &entries, const QDate &first, const QDate &last,
        const QTimeZone &zone, const Template *dayFormat = nullptr);

// The fields of --format ({start}, {summary}, ...) and of --day-format ({date}).
const QVector<Template::Field> &entryFields();
const QVector<Template::Field> &dayFields();
// What field (an index into entryFields()) shows of the entry.
TemplateValue entryValue(const Entry &entry, int field);

// The --format and --day-format templates of a command.
struct Formats
{
    Template line; // --format; empty: the command's own layout
    Template day; // --day-format
    bool hasLine = false;
    bool hasDay = false;
};
// Adds --format and, with dayFormat, --day-format, and says in the
// command's help what the templates take.
void addFormatOptions(Command &command, bool dayFormat);
// The templates of the options; false after a usage error (an unknown field,
// a bad brace or conversion, or --format with --json).
bool formatValues(const Command &command, Formats *formats, int *exitCode);
// One line of the template per entry; with headings, each day's entries
// under the day's heading (--day-format, "Mon 2025-04-14" without it; none
// when it is empty).
void printFormatted(const QVector<Entry> &entries, const Formats &formats, bool headings);

// One line per entry, without headings, for a status bar or a list that is
// not a window of days: "Thu 2025-04-17  17:00-17:45  New York sync  Video call".
void printLines(const QVector<Entry> &entries);

// The --from and --to options of a window of days; toDescription says what
// --to is.
void addWindowOptions(Command &command, const QString &toDescription);
// The first day: --from, else today in zone; false after a usage error.
bool firstDayValue(const Command &command, const QTimeZone &zone, QDate *first, int *exitCode);
// The last day of --to, which must not be before first; false after a usage error.
bool lastDayValue(const Command &command, const QDate &first, QDate *last, int *exitCode);
// Whether the window ends by the library's last day; false after a usage error.
bool windowInRange(const Command &command, const QDate &last, int *exitCode);

// The first day of a week (1 = Monday) from --week-start, else from the
// configuration file's week-start, else the locale's; a day that is no
// weekday is a usage (or configuration) error.
bool weekStartValue(const Command &command, int *weekStart, int *exitCode);

// The --count option's value: a positive number, or a usage error.
bool positiveValue(const Command &command, const QString &option, int *value, int *exitCode);

} // namespace Cli

#endif
