#include "occurrencelist.h"
#include "textwidth.h"

#include <Velmora/occurrenceiterator.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QHash>

#include <limits>
#include <unordered_set>

using namespace Velmora;

namespace Cli {

const QDate lastDay(9999, 12, 31);

namespace {

// The days one occurrence query covers: fewer occurrences of one rule than
// the library lists per query, for every rule up to hourly.
constexpr int queryDays = 365;
// A window up to this long is asked at once, the default window among them.
constexpr int shortWindowDays = 8;
// The occurrences one query is sized for: the iterator holds its answer
// (and the library its listing) beside the entries already collected.
constexpr int maxQueryEntries = 10000;
// The most entries one listing holds. An entry costs a few hundred bytes
// (two zoned date-times of Qt's among them), so a window of an every-minute
// rule over a year would hold a hundred megabytes; this many keep a listing
// within a few tens. It is also well below the number of occurrences the
// library lists of one recurrence per query (500,000), so that where a
// rule's own listing was cut, the agenda ends before that cut and is
// complete up to where it ends.
constexpr int maxEntries = 100000;
// A long summary runs into the location column rather than pushing every
// location off the screen.
constexpr int maxSummaryWidth = 40;

QJsonValue jsonOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue statusJson(const Incidence::Ptr &incidence)
{
    switch (incidence->status()) {
    case Incidence::StatusTentative:
        return QStringLiteral("tentative");
    case Incidence::StatusConfirmed:
        return QStringLiteral("confirmed");
    case Incidence::StatusCompleted:
        return QStringLiteral("completed");
    case Incidence::StatusNeedsAction:
        return QStringLiteral("needs-action");
    case Incidence::StatusCanceled:
        return QStringLiteral("cancelled");
    case Incidence::StatusInProcess:
        return QStringLiteral("in-process");
    case Incidence::StatusDraft:
        return QStringLiteral("draft");
    case Incidence::StatusFinal:
        return QStringLiteral("final");
    case Incidence::StatusX:
        return jsonOrNull(incidence->customStatus().toLower());
    case Incidence::StatusNone:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

// The instant of a valid date-time in milliseconds, from its fields and the
// offset it carries: Qt 5 looks a zone up again in every toMSecsSinceEpoch()
// and comparison of zoned values, a microsecond or so, which a listing of
// hundreds of thousands of occurrences would pay several times per line.
qint64 instantMs(const QDateTime &dateTime)
{
    if (dateTime.timeSpec() == Qt::LocalTime)
        return dateTime.toMSecsSinceEpoch();
    constexpr qint64 epochDay = 2440588; // 1970-01-01
    constexpr qint64 msPerDay = 86400000;
    return (dateTime.date().toJulianDay() - epochDay) * msPerDay
            + dateTime.time().msecsSinceStartOfDay() - qint64(dateTime.offsetFromUtc()) * 1000;
}

// Whether a and b convert to the same time in every display zone: the same
// instant, or for floating times the same reading.
bool sameReading(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid() || !b.isValid())
        return false;
    const bool floatingA = a.timeSpec() == Qt::LocalTime;
    if (floatingA != (b.timeSpec() == Qt::LocalTime))
        return false;
    if (floatingA)
        return a.date() == b.date() && a.time() == b.time();
    return instantMs(a) == instantMs(b);
}

// The agenda's order computed once per entry, so that sorting compares
// numbers instead of converting times on every comparison.
struct SortKey
{
    qint64 day;
    qint64 time; // ms since the epoch; 0 for all-day entries
    bool timed;
    int index;
};

// What makes two occurrences the same listing, without formatting times.
struct ListingKey
{
    const void *incidence;
    qint64 start;
    qint64 end;
    qint64 startDate;
    qint64 endDate;
    qint64 recurrenceId;
    bool operator==(const ListingKey &other) const
    {
        return incidence == other.incidence && start == other.start && end == other.end
                && startDate == other.startDate && endDate == other.endDate
                && recurrenceId == other.recurrenceId;
    }
};

struct ListingKeyHash
{
    size_t operator()(const ListingKey &key) const
    {
        size_t h = std::hash<const void *>()(key.incidence);
        for (qint64 value : {key.start, key.end, key.startDate, key.endDate, key.recurrenceId})
            h = h * 1000003u ^ std::hash<qint64>()(value);
        return h;
    }
};

qint64 instantKey(const QDateTime &dateTime)
{
    return dateTime.isValid() ? instantMs(dateTime) : std::numeric_limits<qint64>::min();
}

qint64 dateKey(const QDate &date)
{
    return date.isValid() ? date.toJulianDay() : std::numeric_limits<qint64>::min();
}

ListingKey listingKey(const Entry &entry)
{
    return ListingKey {entry.incidence.data(), instantKey(entry.start), instantKey(entry.end),
            dateKey(entry.startDate), dateKey(entry.endDate), instantKey(entry.recurrenceId)};
}

enum EntryField {
    FieldStart,
    FieldEnd,
    FieldStartDate,
    FieldEndDate,
    FieldStartTime,
    FieldEndTime,
    FieldSummary,
    FieldLocation,
    FieldDescription,
    FieldUid,
    FieldStatus,
    FieldCategories,
    FieldCalendar,
    FieldAllDay,
    FieldType,
};

QString formattedDay(const Template &format, const QDate &day)
{
    return format.render([&day](int) { return TemplateValue::fromDate(day); });
}

} // namespace

const QVector<Template::Field> &entryFields()
{
    // In the order of EntryField.
    static const QVector<Template::Field> fields {{QStringLiteral("start"), true},
            {QStringLiteral("end"), true}, {QStringLiteral("start-date"), true},
            {QStringLiteral("end-date"), true}, {QStringLiteral("start-time"), true},
            {QStringLiteral("end-time"), true}, {QStringLiteral("summary"), false},
            {QStringLiteral("location"), false}, {QStringLiteral("description"), false},
            {QStringLiteral("uid"), false}, {QStringLiteral("status"), false},
            {QStringLiteral("categories"), false}, {QStringLiteral("calendar"), false},
            {QStringLiteral("all-day"), false}, {QStringLiteral("type"), false}};
    return fields;
}

const QVector<Template::Field> &dayFields()
{
    static const QVector<Template::Field> fields {{QStringLiteral("date"), true}};
    return fields;
}

TemplateValue entryValue(const Entry &entry, int field)
{
    const Incidence::Ptr &incidence = entry.incidence;
    // All-day items are dates: their times are empty, their end the day
    // after the last, as in the JSON.
    const auto date = [&entry](const QDate &day, const QDateTime &dateTime) {
        return TemplateValue::fromDate(entry.allDay ? day : dateTime.date());
    };
    switch (EntryField(field)) {
    case FieldStart:
        return entry.allDay ? TemplateValue::fromDate(entry.startDate)
                            : TemplateValue::fromDateTime(entry.start);
    case FieldEnd:
        return entry.allDay ? TemplateValue::fromDate(entry.endDate)
                            : TemplateValue::fromDateTime(entry.end);
    case FieldStartDate:
        return date(entry.startDate, entry.start);
    case FieldEndDate:
        return date(entry.endDate, entry.end);
    case FieldStartTime:
        return TemplateValue::fromDateTime(
                entry.allDay ? QDateTime() : entry.start, TemplateValue::Time);
    case FieldEndTime:
        return TemplateValue::fromDateTime(
                entry.allDay ? QDateTime() : entry.end, TemplateValue::Time);
    // A line break inside a text would split the item's line.
    case FieldSummary:
        return TemplateValue::fromText(oneLine(incidence->summary()));
    case FieldLocation:
        return TemplateValue::fromText(oneLine(incidence->location()));
    case FieldDescription:
        return TemplateValue::fromText(oneLine(incidence->description()));
    case FieldUid:
        return TemplateValue::fromText(oneLine(incidence->uid()));
    case FieldStatus:
        return TemplateValue::fromText(statusJson(incidence).toString());
    case FieldCategories:
        return TemplateValue::fromText(oneLine(incidence->categories().join(QLatin1String(", "))));
    case FieldCalendar:
        return TemplateValue::fromText(entry.file);
    case FieldAllDay:
        return TemplateValue::fromText(
                entry.allDay ? QStringLiteral("true") : QStringLiteral("false"));
    case FieldType:
        return TemplateValue::fromText(typeName(incidence));
    }
    return TemplateValue();
}

void addFormatOptions(Command &command, bool dayFormat)
{
    command.addOption(QCommandLineOption(QStringLiteral("format"),
            QStringLiteral("One line per occurrence from a template (see below)."),
            QStringLiteral("template")));
    QString help = QStringLiteral(
            "\n\n"
            "With --format each occurrence is one line of the template, in which\n"
            "{field} or {field:FORMAT} stands for a field: start, end (YYYY-MM-DD HH:MM,\n"
            "or YYYY-MM-DD for all-day items, whose end is the day after the last),\n"
            "start-date, end-date, start-time, end-time (HH:MM, empty for all-day\n"
            "items), summary, location, description, uid, status (as in the JSON),\n"
            "categories (comma-separated), calendar (the file), all-day (true or\n"
            "false) and type (event, todo or journal). A line break in a text shows as\n"
            "one space.\n");
    if (dayFormat) {
        command.addOption(QCommandLineOption(QStringLiteral("day-format"),
                QStringLiteral("Day headings from a template with {date}; an empty one "
                               "leaves them out."),
                QStringLiteral("template")));
        help += QStringLiteral(
                "The lines come under day headings, \"Mon 2025-04-14\" or\n"
                "--day-format's, whose {date} takes a FORMAT too; --day-format '' leaves\n"
                "them out.\n");
    }
    help += Template::conversionsHelp();
    command.parser().setApplicationDescription(command.parser().applicationDescription() + help);
}

bool formatValues(const Command &command, Formats *formats, int *exitCode)
{
    const QCommandLineParser &parser = command.parser();
    const bool json = parser.isSet(QStringLiteral("json"));
    // Each template comes from its option, else from the configuration,
    // which JSON output does not use.
    const auto read = [&](const QString &option, const QVector<Template::Field> &fields,
                              Template *format, bool *has) {
        const QString key = command.name() + QLatin1Char('/') + option;
        QString error;
        // optionNames() lists what was given; next has no --day-format to ask about.
        if (parser.optionNames().contains(option)) {
            if (json) {
                *exitCode = command.usageError(QLatin1String("--") + option
                        + QLatin1String(" and --json exclude each other"));
                return false;
            }
            if (!format->parse(parser.value(option), fields, &error)) {
                *exitCode = command.usageError(
                        QLatin1String("--") + option + QLatin1String(": ") + error);
                return false;
            }
            *has = true;
        } else if (!json && command.config().contains(key)) {
            if (!format->parse(command.config().value(key), fields, &error)) {
                *exitCode = command.configError(key, error);
                return false;
            }
            *has = true;
        }
        return true;
    };
    return read(QStringLiteral("format"), entryFields(), &formats->line, &formats->hasLine)
            && read(QStringLiteral("day-format"), dayFields(), &formats->day, &formats->hasDay);
}

void printFormatted(const QVector<Entry> &entries, const Formats &formats, bool headings)
{
    QTextStream &stream = out();
    QDate day;
    for (const Entry &entry : entries) {
        if (headings && entry.day() != day) {
            day = entry.day();
            const QString heading =
                    formats.hasDay ? formattedDay(formats.day, day) : dayHeading(day);
            if (!formats.hasDay || !formats.day.isEmpty())
                stream << heading << '\n';
        }
        stream << formats.line.render([&entry](int field) { return entryValue(entry, field); })
               << '\n';
    }
}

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

Entry makeEntry(const Incidence::Ptr &incidence, const QDateTime &start, const QDateTime &end,
        const QDateTime &recurrenceId, const QString &file, const QTimeZone &zone,
        const QDate &firstDay)
{
    Entry entry;
    entry.firstDay = firstDay;
    entry.incidence = incidence;
    entry.file = file;
    entry.allDay = entry.incidence->allDay();
    // A floating recurrence id (that of an all-day series) is read in the
    // display zone, like every other floating time here.
    if (entry.allDay && !start.isValid()) {
        // A to-do with only a due date is due on that date.
        entry.endDate = end.date();
    } else if (entry.allDay) {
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
    // Most occurrences are not moved: their recurrence id is their start,
    // which is already converted.
    if (!entry.allDay && sameReading(recurrenceId, start))
        entry.recurrenceId = entry.start;
    else
        entry.recurrenceId = inZone(recurrenceId, zone);
    return entry;
}

QJsonObject toJson(const Entry &entry)
{
    const Incidence::Ptr &incidence = entry.incidence;
    QJsonObject object;
    object.insert(QStringLiteral("uid"), incidence->uid());
    object.insert(QStringLiteral("summary"), incidence->summary());
    object.insert(QStringLiteral("type"), typeName(incidence));
    if (entry.allDay) {
        object.insert(QStringLiteral("start"),
                entry.startDate.isValid() ? QJsonValue(isoDate(entry.startDate))
                                          : QJsonValue(QJsonValue::Null));
        object.insert(QStringLiteral("end"), isoDate(entry.endDate));
    } else {
        object.insert(QStringLiteral("start"), jsonOrNull(isoDateTime(entry.start)));
        object.insert(QStringLiteral("end"), jsonOrNull(isoDateTime(entry.end)));
    }
    object.insert(QStringLiteral("allDay"), entry.allDay);
    object.insert(QStringLiteral("status"), statusJson(incidence));
    object.insert(
            QStringLiteral("recurrenceId"), jsonOrNull(isoDateTime(entry.recurrenceId.toUTC())));
    object.insert(QStringLiteral("location"), incidence->location());
    object.insert(QStringLiteral("file"), entry.file);
    return object;
}

QString timeColumn(const Entry &entry)
{
    if (entry.allDay && !entry.startDate.isValid())
        return QStringLiteral("due");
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
    if (entry.end.isValid() && instantMs(entry.end) > instantMs(entry.start)) {
        text += QLatin1Char('-');
        if (entry.end.date() != entry.start.date())
            text += QLocale::c().toString(entry.end.date(), QStringLiteral("ddd ")); // ends later
        text += clockTime(entry.end.time());
    }
    return text;
}

QString summaryColumn(const Entry &entry)
{
    QString summary = oneLine(entry.incidence->summary());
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

void printTable(const QVector<Entry> &entries, const QDate &first, const QDate &last,
        const QTimeZone &zone, const Template *dayFormat)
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

    // The summary and location columns depend on the item only: a series of
    // many occurrences has them built and measured once.
    struct ItemColumns
    {
        QString summary;
        QString location;
        int summaryWidth;
        int locationWidth;
    };
    QHash<const Incidence *, ItemColumns> items;
    // The time column is built again for printing rather than kept: a long
    // listing would hold a string per line.
    int timeWidth = 0;
    int summaryWidth = 0;
    int locationWidth = 0;
    for (const Entry &entry : entries) {
        timeWidth = qMax(timeWidth, displayWidth(timeColumn(entry)));
        auto item = items.find(entry.incidence.data());
        if (item == items.end()) {
            const QString summary = summaryColumn(entry);
            const QString location = oneLine(entry.incidence->location());
            item = items.insert(entry.incidence.data(),
                    ItemColumns {summary, location, displayWidth(summary), displayWidth(location)});
            summaryWidth = qMax(summaryWidth, item->summaryWidth);
            locationWidth = qMax(locationWidth, item->locationWidth);
        }
    }
    summaryWidth = qMin(summaryWidth, maxSummaryWidth);
    // On a terminal a line that does not fit is cut; in a pipe it stays whole.
    const int columns = terminalColumns();
    int summaryRoom = columns - 2 - timeWidth - 2;
    if (columns > 0) {
        // A narrow terminal keeps a part of the location: the summary column
        // leaves up to 20 columns for it, but takes at least half the room.
        const int wanted = locationWidth > 0 ? qMin(locationWidth, 20) + 2 : 0;
        summaryWidth = qMin(summaryWidth, qMax(summaryRoom - wanted, summaryRoom / 2));
    }

    QDate day;
    QString line;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        if (entry.day() != day && !(dayFormat && dayFormat->isEmpty())) {
            day = entry.day();
            stream << '\n'
                   << bold << (dayFormat ? formattedDay(*dayFormat, day) : dayHeading(day)) << reset
                   << '\n';
        }
        const ItemColumns &item = items.value(entry.incidence.data());
        QString location = item.location;
        QString summary = item.summary;
        if (columns > 0) {
            summary = elide(summary, qMax(location.isEmpty() ? summaryRoom : summaryWidth, 1));
            const int locationRoom = summaryRoom - qMax(summaryWidth, displayWidth(summary)) - 2;
            location = locationRoom > 0 ? elide(location, locationRoom) : QString();
        }
        line.clear();
        line += QLatin1String("  ") + padded(timeColumn(entry), timeWidth) + QLatin1String("  ");
        if (location.isEmpty()) {
            line += summary;
        } else {
            line += padded(summary, summaryWidth) + QLatin1String("  ") + dim + location + reset;
        }
        stream << line << '\n';
    }
}

QVector<Entry> collectEntries(const QVector<LoadedCalendar> &calendars, const QDate &first,
        const QDate &last, const QTimeZone &zone, QDateTime *cutAt)
{
    // The iterator's window excludes its end: the last day ends at the next
    // midnight. An occurrence that began before the first day and runs into
    // it is listed under the first day, with the day it began. A long window
    // is asked for a year at a time, as the library lists a bounded number of
    // occurrences of one rule per query; an occurrence that two of them see
    // is listed once.
    const QDateTime windowStart = first.startOfDay(zone);
    const QDateTime windowEnd = last.addDays(1).startOfDay(zone);
    if (cutAt)
        *cutAt = QDateTime();
    QVector<Entry> entries;
    // Only an occurrence that reaches past its query's window can be seen by
    // another query, so only those are remembered.
    std::unordered_set<ListingKey, ListingKeyHash> listed;
    bool cut = false;
    // A short window is one query. A longer one is asked a day first, then
    // as long as the occurrences seen so far leave room for (a year at
    // most), and at most a query's share, so that a window of dense rules is
    // not expanded for a year only to be cut after weeks, and the iterator's
    // answer stays small.
    qint64 days = first.daysTo(last) < shortWindowDays ? shortWindowDays : 1;
    for (QDate from = first; from.isValid() && from <= last && !cut;) {
        const QDate to = qMin(last, from.addDays(days - 1));
        const QDateTime queryStart = from == first ? windowStart : from.startOfDay(zone);
        const QDateTime queryEnd = to == last ? windowEnd : to.addDays(1).startOfDay(zone);
        const qint64 queryStartMs = instantMs(queryStart);
        const qint64 queryEndMs = instantMs(queryEnd);
        const QDate afterQuery = to.addDays(1);
        const auto inside = [&](const Entry &entry) {
            if (entry.allDay) {
                return entry.startDate.isValid() && entry.startDate >= from
                        && entry.endDate <= afterQuery;
            }
            if (!entry.start.isValid())
                return false;
            const qint64 start = instantMs(entry.start);
            if (start < queryStartMs)
                return false;
            const qint64 end = entry.end.isValid() ? instantMs(entry.end) : start;
            return end > start ? end <= queryEndMs : start < queryEndMs;
        };
        for (const LoadedCalendar &calendar : calendars) {
            OccurrenceIterator it(*calendar.calendar, queryStart, queryEnd);
            while (it.hasNext()) {
                it.next();
                Entry entry = makeEntry(it.incidence(), it.occurrenceStartDate(),
                        it.occurrenceEndDate(), it.recurrenceId(), calendar.file, zone, first);
                if (inside(entry) || listed.insert(listingKey(entry)).second)
                    entries.append(std::move(entry));
            }
        }
        cut = entries.size() > maxEntries;
        // A listing that grows long gets its whole room at once: growing a
        // vector step by step holds the old and the new one together, and
        // the room not used is never touched.
        if (!cut && entries.size() > maxQueryEntries && entries.capacity() < maxEntries)
            entries.reserve(maxEntries + 2 * maxQueryEntries);
        const qint64 perDay = qint64(entries.size()) / (first.daysTo(to) + 1) + 1;
        days = qBound(qint64(1),
                qMin(maxEntries - qint64(entries.size()), qint64(maxQueryEntries)) / perDay + 1,
                qint64(queryDays));
        from = to.addDays(1);
    }
    // Each file's occurrences come sorted by start; the agenda merges the
    // files and puts each day's all-day items first.
    // The same order as earlier(), on keys computed once per entry; the
    // summary is only asked where day, kind and time tie.
    std::vector<SortKey> keys;
    keys.reserve(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        keys.push_back(SortKey {entry.day().toJulianDay(),
                entry.allDay ? 0 : instantKey(entry.sortTime()), !entry.allDay, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [&entries](const SortKey &a, const SortKey &b) {
        if (a.day != b.day)
            return a.day < b.day;
        if (a.timed != b.timed)
            return b.timed;
        if (a.time != b.time)
            return a.time < b.time;
        return entries.at(a.index).incidence->summary() < entries.at(b.index).incidence->summary();
    });
    // Into that order in place, cycle by cycle, so that a long listing is not
    // held twice.
    std::vector<bool> placed(keys.size(), false);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (placed[i])
            continue;
        Entry held = std::move(entries[int(i)]);
        size_t j = i;
        for (;;) {
            placed[j] = true;
            const size_t k = size_t(keys[j].index);
            if (k == i) {
                entries[int(j)] = std::move(held);
                break;
            }
            entries[int(j)] = std::move(entries[int(k)]);
            j = k;
        }
    }
    if (cut) {
        entries.resize(maxEntries);
        if (cutAt)
            *cutAt = entries.constLast().sortTime().isValid()
                    ? entries.constLast().sortTime()
                    : entries.constLast().day().startOfDay(zone);
    }
    return entries;
}

void printJson(const QVector<Entry> &entries)
{
    // Object by object, in the layout QJsonDocument gives the whole array
    // (each object's lines indented by four more spaces), so that a long
    // listing is never a JSON tree and a document at once.
    QTextStream &stream = out();
    if (entries.isEmpty()) {
        stream << QString::fromUtf8(QJsonDocument(QJsonArray()).toJson(QJsonDocument::Indented));
        return;
    }
    stream << "[\n";
    QByteArray item;
    for (int i = 0; i < entries.size(); ++i) {
        const QByteArray object = QJsonDocument(toJson(entries.at(i))).toJson(QJsonDocument::Indented);
        item.clear();
        int lineStart = 0;
        while (lineStart < object.size()) {
            int lineEnd = object.indexOf('\n', lineStart);
            if (lineEnd < 0)
                lineEnd = object.size();
            item += "    ";
            item += object.mid(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 1;
            if (lineStart < object.size())
                item += '\n';
        }
        item += i + 1 < entries.size() ? ",\n" : "\n";
        stream << QString::fromUtf8(item);
    }
    stream << "]\n";
}

QDateTime Entry::endsAt(const QTimeZone &zone) const
{
    if (allDay)
        return endDate.startOfDay(zone);
    return end.isValid() ? end : start;
}

void printLines(const QVector<Entry> &entries)
{
    QTextStream &stream = out();
    for (const Entry &entry : entries) {
        // The line's own day: what began before the first day says when.
        Entry own = entry;
        own.firstDay = QDate();
        stream << dayHeading(own.ownDay()) << "  " << timeColumn(own) << "  " << summaryColumn(own);
        const QString location = oneLine(entry.incidence->location());
        if (!location.isEmpty())
            stream << "  " << location;
        stream << '\n';
    }
}

void addWindowOptions(Command &command, const QString &toDescription)
{
    command.addOption(QCommandLineOption(QStringLiteral("from"),
            QStringLiteral("First day; default: today."), QStringLiteral("date")));
    command.addOption(
            QCommandLineOption(QStringLiteral("to"), toDescription, QStringLiteral("date")));
}

bool firstDayValue(const Command &command, const QTimeZone &zone, QDate *first, int *exitCode)
{
    *first = today(zone);
    return !command.parser().isSet(QStringLiteral("from"))
            || command.dateValue(QStringLiteral("from"), first, exitCode);
}

bool lastDayValue(const Command &command, const QDate &first, QDate *last, int *exitCode)
{
    if (!command.dateValue(QStringLiteral("to"), last, exitCode))
        return false;
    if (*last >= first)
        return true;
    *exitCode = command.usageError(QStringLiteral("--to is before the first day"));
    return false;
}

bool windowInRange(const Command &command, const QDate &last, int *exitCode)
{
    // The library's dates end with the year 9999; a longer window would be
    // listed only up to where its recurrences stop.
    if (last.isValid() && last <= lastDay)
        return true;
    *exitCode = command.usageError(QLatin1String("the window ends after ") + isoDate(lastDay)
            + QLatin1String(", the last day the library knows"));
    return false;
}

bool weekStartValue(const Command &command, int *weekStart, int *exitCode)
{
    const QCommandLineParser &parser = command.parser();
    const QString option = QStringLiteral("week-start");
    *weekStart = QLocale().firstDayOfWeek();
    if (parser.isSet(option)) {
        *weekStart = parseWeekday(parser.value(option));
        if (*weekStart != 0)
            return true;
        *exitCode = command.usageError(
                QLatin1String("--week-start: not a weekday: ") + parser.value(option));
        return false;
    }
    if (!command.config().contains(option))
        return true;
    const QString day = command.config().value(option);
    *weekStart = parseWeekday(day);
    if (*weekStart != 0)
        return true;
    *exitCode = command.configError(option, QLatin1String("not a weekday: ") + day);
    return false;
}

bool positiveValue(const Command &command, const QString &option, int *value, int *exitCode)
{
    bool ok = false;
    const QString text = command.parser().value(option);
    *value = text.toInt(&ok);
    if (ok && *value >= 1)
        return true;
    *exitCode = command.usageError(
            QLatin1String("--") + option + QLatin1String(": not a positive number: ") + text);
    return false;
}

} // namespace Cli
