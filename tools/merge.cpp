// velmora merge: one calendar from several files, each item once.
#include "calendarstore.h"
#include "cli.h"
#include "commands.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

using namespace Velmora;

namespace Cli {

namespace {

// What names one item across files: its uid and, for an occurrence that was
// changed on its own, its recurrence id (a floating one by its wall clock).
QString itemKey(const Incidence::Ptr &incidence)
{
    const QDateTime id = incidence->recurrenceId();
    QString key = incidence->uid();
    // A series and its separately changed occurrences share a uid; only the latter have a valid
    // recurrence id, so the series keeps the bare uid as its key.
    if (id.isValid()) {
        // The separator keeps the two parts apart: without it, uid "a1" with id "2" and uid "a"
        // with id "12" would give one key.
        key += QLatin1Char('\n');
        // A zoned id counts by its instant, so 10:00 in Berlin and 08:00Z on the same April day
        // name one occurrence. A floating id has no instant of its own; milliseconds would tie it
        // to the system zone. Its ISO text cannot equal a plain number, so the two kinds do not
        // collide.
        key += id.timeSpec() == Qt::LocalTime ? id.toString(Qt::ISODate)
                                              : QString::number(id.toMSecsSinceEpoch());
    }
    return key;
}

// A version of an item together with the file it came from, which the reports name. The pointer
// refers to the loaded calendar's own item, not to a copy.
struct Candidate
{
    Incidence::Ptr incidence;
    QString file;
};

// Why the newer of two versions of an item is newer; None when neither is.
enum class Reason { None, Sequence, LastModified, DtStamp };

// Compares an invalid time as older than any valid one.
int compareTimes(const QDateTime &a, const QDateTime &b)
{
    if (a.isValid() != b.isValid())
        return a.isValid() ? 1 : -1;
    // Both are valid or both invalid from here on; two invalid times count as equal, which passes
    // the decision on to the next property.
    if (!a.isValid() || a == b)
        return 0;
    return a < b ? -1 : 1;
}

// The DTSTAMP of the file. The reader keeps it apart only when it differs
// from LAST-MODIFIED; without LAST-MODIFIED it takes it as the time of the
// last revision (RFC 5545 §3.8.7.2).
QDateTime stampOf(const Incidence::Ptr &incidence)
{
    return incidence->dtStamp().isValid() ? incidence->dtStamp() : incidence->lastModified();
}

// >0 when a is newer than b, <0 when b is, 0 when they are the same revision;
// *reason says which property decided.
int compareRevisions(const Incidence::Ptr &a, const Incidence::Ptr &b, Reason *reason)
{
    *reason = Reason::Sequence;
    // Each step sets *reason before it compares, so that an early return leaves the right one
    // behind. The sequence outranks the times: sequence 3 modified in January beats sequence 2
    // modified in June.
    if (a->revision() != b->revision())
        return a->revision() > b->revision() ? 1 : -1;
    *reason = Reason::LastModified;
    if (const int c = compareTimes(a->lastModified(), b->lastModified()))
        return c;
    *reason = Reason::DtStamp;
    // LAST-MODIFIED is equal here. If both have 09:00 and only a has a separate DTSTAMP, 10:00,
    // then b's stamp falls back to 09:00 and a is newer.
    if (const int c = compareTimes(stampOf(a), stampOf(b)))
        return c;
    *reason = Reason::None;
    return 0;
}

// Gives the JSON spelling; the text report puts it in upper case. A new Reason needs a case here
// and in reasonValue(), or it is reported as "same" with no value.
QString reasonName(Reason reason)
{
    switch (reason) {
    case Reason::Sequence:
        return QStringLiteral("sequence");
    case Reason::LastModified:
        return QStringLiteral("last-modified");
    case Reason::DtStamp:
        return QStringLiteral("dtstamp");
    case Reason::None:
        break;
    }
    return QStringLiteral("same");
}

// The values that decided, as the summary line shows them.
QString reasonValue(Reason reason, const Incidence::Ptr &incidence)
{
    switch (reason) {
    case Reason::Sequence:
        return QString::number(incidence->revision());
    case Reason::LastModified:
        // The kept version won on this property, so "none" can only turn up for the dropped one.
        // UTC makes the two sides comparable by eye.
        return incidence->lastModified().isValid() ? isoDateTime(incidence->lastModified().toUTC())
                                                   : QStringLiteral("none");
    case Reason::DtStamp:
        return stampOf(incidence).isValid() ? isoDateTime(stampOf(incidence).toUTC())
                                            : QStringLiteral("none");
    case Reason::None:
        break;
    }
    return QString();
}

// A missing time becomes a JSON null rather than an empty string, so readers can test for it
// directly.
QJsonValue timeOrNull(const QDateTime &time)
{
    return time.isValid() ? QJsonValue(isoDateTime(time.toUTC())) : QJsonValue(QJsonValue::Null);
}

// The dtStamp goes through stampOf(), so the report shows the value that was compared, which may
// be the LAST-MODIFIED time.
QJsonObject versionJson(const Candidate &candidate)
{
    const Incidence::Ptr &incidence = candidate.incidence;
    return QJsonObject {{QStringLiteral("file"), candidate.file},
            {QStringLiteral("sequence"), incidence->revision()},
            {QStringLiteral("lastModified"), timeOrNull(incidence->lastModified())},
            {QStringLiteral("dtStamp"), timeOrNull(stampOf(incidence))}};
}

// One version of an item that lost to another.
struct Replacement
{
    // The winner of this one comparison, which a later file may still beat. Sequences 1, 2 and 3
    // read in that order leave two records: 2 over 1, then 3 over 2.
    Candidate kept;
    Candidate dropped;
    Reason reason;
};

} // namespace

// Loads every input, picks one winner per key, copies the winners into a fresh calendar, saves it
// and only then reports. Since all reading is over before the save, OUT may also be an input.
int runMerge(const QStringList &arguments)
{
    Command command(QStringLiteral("merge"), QStringLiteral("velmora merge [options] OUT IN..."),
            QStringLiteral(
                    "Write one iCalendar file OUT with the events, to-dos and journals of every\n"
                    "IN file (iCalendar or vCalendar 1.0; - reads standard input). An item\n"
                    "that several files hold (the same UID, and the same RECURRENCE-ID for an\n"
                    "occurrence changed on its own) is kept once: the version with the higher\n"
                    "SEQUENCE, then the later LAST-MODIFIED, then the later DTSTAMP (a file\n"
                    "without LAST-MODIFIED has its DTSTAMP stand for it, as RFC 5545 says);\n"
                    "between equal versions, the one of the file named first. The calendar-level\n"
                    "properties (X-WR-CALNAME, X-WR-TIMEZONE, ...) are taken from the first\n"
                    "file that has them, and every time zone the items use is written with\n"
                    "them. OUT may be one of the IN files. An existing OUT is replaced\n"
                    "atomically and kept as OUT~; when any file cannot be read, nothing is\n"
                    "written.\n"
                    "\n"
                    "Prints how many items were kept and one line per version that was left\n"
                    "out. With --json, {\"output\", \"inputs\": [{\"file\", \"items\"}],\n"
                    "\"kept\", \"replaced\": [{\"uid\", \"recurrenceId\", \"reason\" (sequence,\n"
                    "last-modified, dtstamp or same), \"kept\", \"dropped\"}]}, where kept and\n"
                    "dropped are {\"file\", \"sequence\", \"lastModified\", \"dtStamp\"} (UTC)."),
            QStringLiteral("  velmora merge all.ics work.ics home.ics\n"
                           "  velmora merge --json team.ics team.ics export-from-phone.ics\n"));
    command.addZoneOption(QStringLiteral("Time zone of the merged calendar, in which vCalendar "
                                         "times without a zone are read; default: the system "
                                         "zone."));
    command.addJsonOption();
    command.parser().addPositionalArgument(
            QStringLiteral("OUT"), QStringLiteral("The iCalendar file to write."));
    command.parser().addPositionalArgument(QStringLiteral("IN"),
            QStringLiteral("The calendar files to read, in order of precedence between equal "
                           "versions."),
            QStringLiteral("IN..."));

    int exitCode = command.parse(arguments);
    if (exitCode >= 0)
        return exitCode;
    const QStringList positional = command.parser().positionalArguments();
    // One input is enough: its items still go through the same selection, so duplicates inside a
    // single file are reduced too.
    if (positional.size() < 2)
        return command.usageError(
                QStringLiteral("give the file to write and at least one to read"));
    const QString output = positional.first();
    // Standard input can be read as an IN, but the result has to go to a named file.
    if (output == QLatin1String("-"))
        return command.usageError(QStringLiteral("OUT must be a file"));
    const QStringList inputs = positional.mid(1);
    QTimeZone zone;
    if (!command.zone(&zone, &exitCode))
        return exitCode;
    const bool json = command.parser().isSet(QStringLiteral("json"));

    bool failed = false;
    const QVector<LoadedCalendar> calendars = loadCalendars(inputs, zone, &failed);
    // A single unreadable input ends the run here, before the output store exists.
    if (failed)
        return ExitFailure;

    // The winner of every item, in the order the items were first seen, so
    // that the same files give the same output.
    QHash<QString, int> indexOfKey;
    // The hash holds positions in this vector, not pointers, because push_back() may move the
    // elements.
    std::vector<Candidate> winners;
    std::vector<Replacement> replacements;
    QJsonArray inputsJson;
    for (const LoadedCalendar &loaded : calendars) {
        const Incidence::List incidences = loaded.calendar->rawIncidences();
        inputsJson.append(QJsonObject {{QStringLiteral("file"), loaded.file},
                {QStringLiteral("items"), int(incidences.size())}});
        for (const Incidence::Ptr &incidence : incidences) {
            const Candidate candidate {incidence, loaded.file};
            const QString key = itemKey(incidence);
            const auto found = indexOfKey.constFind(key);
            if (found == indexOfKey.constEnd()) {
                // The size before push_back() is the index the new element gets, so the insertion
                // must come first.
                indexOfKey.insert(key, int(winners.size()));
                winners.push_back(candidate);
                continue;
            }
            // The reference stays good through the rest of this pass, as winners grows only in the
            // branch above.
            Candidate &current = winners[size_t(*found)];
            Reason reason;
            // Only a strictly newer version takes over. On a tie the current one stays, which
            // gives the file named first its precedence.
            if (compareRevisions(incidence, current.incidence, &reason) > 0) {
                // The old winner has to be recorded before the assignment below overwrites it
                // through the reference.
                replacements.push_back({candidate, current, reason});
                current = candidate;
            } else {
                replacements.push_back({current, candidate, reason});
            }
        }
    }

    // The report in the order of the items, not of the calendars' hashes.
    const auto keyOrder = [](const Replacement &a, const Replacement &b) {
        // The kept and dropped versions share one key, so looking at the kept side is enough to
        // order by item.
        const QString &uidA = a.kept.incidence->uid();
        const QString &uidB = b.kept.incidence->uid();
        if (uidA != uidB)
            return uidA < uidB;
        return a.kept.incidence->recurrenceId() < b.kept.incidence->recurrenceId();
    };
    // Stability keeps several replacements of one item in the order they happened, which is the
    // order of the input files.
    std::stable_sort(replacements.begin(), replacements.end(), keyOrder);

    CalendarStore store(output);
    store.create(zone);
    const Calendar::Ptr merged = store.calendar();
    // Calendar-level properties: the first file that has one gives its value.
    QMap<QByteArray, QString> properties;
    for (const LoadedCalendar &loaded : calendars) {
        const QMap<QByteArray, QString> own = loaded.calendar->customProperties();
        for (auto it = own.cbegin(); it != own.cend(); ++it) {
            // The test is needed because insert() would overwrite, letting the last file win. It
            // works per property: the name may come from the first file and the time zone from the
            // second.
            if (!properties.contains(it.key()))
                properties.insert(it.key(), it.value());
        }
    }
    merged->setCustomProperties(properties);
    merged->startBatchAdding();
    // Winners have distinct keys, so no pair of uid and recurrence id is offered to the merged
    // calendar twice.
    for (const Candidate &winner : winners) {
        // A copy: the loaded calendars keep their own items.
        const Incidence::Ptr copy(winner.incidence->clone());
        // A refused item ends the run before save() is called, rather than leaving the item out
        // silently.
        if (!merged->addIncidence(copy)) {
            reportError(output,
                    QLatin1String("the calendar did not take the item ")
                            + winner.incidence->uid().left(100));
            return ExitFailure;
        }
    }
    merged->endBatchAdding();
    QString error;
    // Both reports come after this point, so neither announces a file whose saving failed.
    if (!store.save(&error)) {
        reportError(output, error);
        return ExitFailure;
    }

    if (json) {
        QJsonArray replaced;
        for (const Replacement &r : replacements) {
            // A floating id is printed as it reads; toUTC() would shift it by the system zone's
            // offset.
            const QDateTime id = r.kept.incidence->recurrenceId();
            replaced.append(QJsonObject {{QStringLiteral("uid"), r.kept.incidence->uid()},
                    {QStringLiteral("recurrenceId"),
                            id.isValid() ? QJsonValue(
                                    isoDateTime(id.timeSpec() == Qt::LocalTime ? id : id.toUTC()))
                                         : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("reason"), reasonName(r.reason)},
                    {QStringLiteral("kept"), versionJson(r.kept)},
                    {QStringLiteral("dropped"), versionJson(r.dropped)}});
        }
        const QJsonObject report {{QStringLiteral("output"), output},
                {QStringLiteral("inputs"), inputsJson},
                {QStringLiteral("kept"), int(winners.size())},
                {QStringLiteral("replaced"), replaced}};
        out() << QJsonDocument(report).toJson(QJsonDocument::Indented);
        return ExitSuccess;
    }

    QTextStream &stream = out();
    // Counts comparisons lost, not items: one item found in three files adds two versions left
    // out.
    stream << "Wrote " << output << ": " << winners.size()
           << (winners.size() == 1 ? " item" : " items") << " from " << inputs.size()
           << (inputs.size() == 1 ? " file" : " files") << ", " << replacements.size()
           << (replacements.size() == 1 ? " version" : " versions") << " left out\n";
    for (const Replacement &r : replacements) {
        const Incidence::Ptr &kept = r.kept.incidence;
        // Cuts a very long uid to keep the line readable; the JSON report gives it whole.
        stream << "  " << kept->uid().left(200);
        const QDateTime id = kept->recurrenceId();
        if (id.isValid())
            stream << " (" << isoDateTime(id.timeSpec() == Qt::LocalTime ? id : id.toUTC()) << ')';
        stream << ": kept " << displayName(r.kept.file) << ", left out "
               << displayName(r.dropped.file);
        if (r.reason == Reason::None) {
            stream << " (the same version)";
        } else {
            // The kept value stands on the left, as in "SEQUENCE 3 > 2". A tie has no deciding
            // values, hence the separate branch above.
            stream << " (" << reasonName(r.reason).toUpper() << ' ' << reasonValue(r.reason, kept)
                   << " > " << reasonValue(r.reason, r.dropped.incidence) << ')';
        }
        stream << '\n';
    }
    return ExitSuccess;
}

} // namespace Cli
