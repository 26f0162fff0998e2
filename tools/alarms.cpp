// velmora alarms: the alarms that fire in a window of time, from one or more
// calendar files, with the occurrence each one is for, as a table or as JSON.
#include "cli.h"
#include "commands.h"
#include "textwidth.h"

#include <Velmora/occurrenceiterator.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>

using namespace Velmora;

namespace Cli {

namespace {

// One firing of an alarm: its first trigger or one of its repetitions.
struct Firing
{
    // Tested against the window in appendRepetitions, and the first sort key in runAlarms.
    QDateTime time; // in the display zone
    Alarm::Ptr alarm;
    // Never null: appendFirings returns before it fills a Firing if the lookup fails. The sort and
    // both outputs use it without a check.
    Incidence::Ptr incidence;
    // May be invalid when the incidence has neither a start nor an end; the table then leaves it
    // out.
    QDateTime occurrence; // the start (or due time) of the occurrence, in the display zone
    QDateTime recurrenceId; // for the occurrences of a series, else invalid
    QString file;
};

// These words are part of the documented JSON and are also printed in the table, so a change
// affects scripts that read them. Invalid leaves the switch and becomes "none".
QString alarmType(const Alarm::Ptr &alarm)
{
    switch (alarm->type()) {
    case Alarm::Display:
        return QStringLiteral("display");
    case Alarm::Audio:
        return QStringLiteral("audio");
    case Alarm::Email:
        return QStringLiteral("email");
    case Alarm::Procedure:
        return QStringLiteral("procedure");
    case Alarm::Invalid:
        break;
    }
    return QStringLiteral("none");
}

QStringList mailAddresses(const Alarm::Ptr &alarm)
{
    QStringList addresses;
    // The const local list keeps the range-based for from detaching, and so copying, a shared Qt
    // container.
    const auto people = alarm->mailAddresses();
    for (const Person &person : people)
        addresses.append(person.email());
    return addresses;
}

// What the alarm does, in one line for the table.
QString whatColumn(const Alarm::Ptr &alarm)
{
    switch (alarm->type()) {
    case Alarm::Display:
        return oneLine(alarm->text());
    case Alarm::Audio:
        return alarm->audioFile().isEmpty() ? QStringLiteral("(default sound)")
                                            : oneLine(alarm->audioFile());
    case Alarm::Email: {
        // Gives "to " with the addresses joined by commas, then a colon and the subject if there
        // is one.
        QString text = QLatin1String("to ") + mailAddresses(alarm).join(QLatin1String(", "));
        if (!alarm->mailSubject().isEmpty())
            text += QLatin1String(": ") + oneLine(alarm->mailSubject());
        return text;
    }
    case Alarm::Procedure:
        // Trimming removes the space that is left at the end when the program has no arguments.
        return oneLine(alarm->programFile() + QLatin1Char(' ') + alarm->programArguments())
                .trimmed();
    case Alarm::Invalid:
        break;
    }
    return QString();
}

// The first trigger at base and its repetitions that fall in [from, to).
void appendRepetitions(QVector<Firing> *firings, const Firing &occurrence, const QDateTime &base,
        const QDateTime &from, const QDateTime &to)
{
    const Alarm::Ptr &alarm = occurrence.alarm;
    QDateTime time = base;
    // Repetition 0 is the trigger itself, so a repeatCount() of 2 gives up to three firings. An
    // invalid base gives none, and the loop ends as soon as a time reaches the excluded end.
    for (int repetition = 0; time.isValid() && time < to; ++repetition) {
        // An early time is skipped but does not end the loop, since its repetitions may still fall
        // in the window: a trigger at 08:50 repeated twice every 10 minutes gives 09:00 and 09:10
        // for a window from 09:00.
        if (time >= from) {
            Firing firing = occurrence;
            firing.time = time;
            firings->append(firing);
        }
        // Tested after the append and before the step, so an alarm without repetitions still
        // yields its one trigger.
        if (repetition >= alarm->repeatCount())
            break;
        time = alarm->snoozeTime().end(time);
    }
}

// Every firing of one alarm in [from, to).
void appendFirings(QVector<Firing> *firings, const LoadedCalendar &calendar,
        const Alarm::Ptr &alarm, const QDateTime &from, const QDateTime &to, const QTimeZone &zone)
{
    const Incidence *parent = alarm->parentIncidence();
    if (!parent)
        return;
    // parentIncidence() gives a plain const pointer, while Firing and the iterator take a shared
    // one, so the calendar is asked for it. The recurrence id is needed besides the uid, because a
    // moved occurrence shares the uid of its series.
    const Incidence::Ptr incidence =
            calendar.calendar->incidence(parent->uid(), parent->recurrenceId());
    if (!incidence)
        return;
    // Holds what all firings of this alarm share. The loop below copies it and sets the fields of
    // the occurrence; appendRepetitions sets the time.
    Firing base;
    base.alarm = alarm;
    base.incidence = incidence;
    base.file = calendar.file;
    const QDateTime ownEnd = incidence->dateTime(Incidence::RoleEnd);
    base.occurrence = inZone(incidence->dtStart().isValid() ? incidence->dtStart() : ownEnd, zone);
    // One base time is enough for an item that does not recur, and for an alarm set to a fixed
    // time, which does not move with the occurrences. For such an alarm on a series, recurrenceId
    // stays invalid and the occurrence shown is the start of the series.
    if (!incidence->recurs() || alarm->hasTime()) {
        appendRepetitions(firings, base, inZone(alarm->time(), zone), from, to);
        return;
    }
    // A series: each occurrence fires at its own offset. The occurrences
    // looked at start early enough for the offset, the span of the
    // repetitions and, for an offset from the end, the length of one
    // occurrence, plus a day for offsets in days across a clock change.
    const Duration offset = alarm->hasEndOffset() ? alarm->endOffset() : alarm->startOffset();
    // In seconds: an offset of 15 minutes before the start and repetitions spanning 10 minutes
    // give 900 + 600 + 86400 = 87900. The casts make the sum 64-bit, so long offsets cannot
    // overflow an int.
    qint64 slack = qAbs(qint64(offset.asSeconds())) + qint64(alarm->duration().asSeconds()) + 86400;
    // An offset from the end can lie a whole occurrence away from the start, so the length is
    // added: 7200 for a two-hour meeting.
    if (alarm->hasEndOffset() && incidence->dtStart().isValid() && ownEnd.isValid())
        slack += qAbs(incidence->dtStart().secsTo(ownEnd));
    // Widened on both sides, as an offset may point to before or after the occurrence. The extra
    // occurrences do no harm, because appendRepetitions keeps only the times in the real window.
    OccurrenceIterator it(*calendar.calendar, incidence, from.addSecs(-slack), to.addSecs(slack));
    while (it.hasNext()) {
        // Must come before the calls below, which read the occurrence it moves to.
        it.next();
        // A moved occurrence is its own incidence, with its own alarms.
        if (it.incidence() != incidence)
            continue;
        const QDateTime start = inZone(it.occurrenceStartDate(), zone);
        const QDateTime end = inZone(it.occurrenceEndDate(), zone);
        Firing occurrence = base;
        // A to-do with only a due date has no start, so its due time identifies the occurrence.
        occurrence.occurrence = start.isValid() ? start : end;
        occurrence.recurrenceId = inZone(it.recurrenceId(), zone);
        // The side the offset counts from, or the other side if that one is missing. For 10:00 to
        // 11:00 with an end offset of minus 5 minutes the anchor is 11:00 and the alarm fires at
        // 10:55.
        const QDateTime anchor = alarm->hasEndOffset() ? (end.isValid() ? end : start)
                                                       : (start.isValid() ? start : end);
        appendRepetitions(firings, occurrence, offset.end(anchor), from, to);
    }
}

// The placeholder is for the table only; toJson writes the summary as it is, even if empty.
QString summaryOf(const Firing &firing)
{
    const QString summary = oneLine(firing.incidence->summary());
    return summary.isEmpty() ? QStringLiteral("(no summary)") : summary;
}

QString whenText(const QDateTime &time)
{
    return dayHeading(time.date()) + QLatin1Char(' ') + clockTime(time.time());
}

// Lets a reader of the JSON tell a value that is absent by null, without a test for empty strings.
// The times that may be invalid go through it too.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Writes the same keys for each type of alarm, with null where a value does not apply, so a reader
// need not test for them. The time needs no null, because appendRepetitions keeps only valid
// times.
QJsonObject toJson(const Firing &firing)
{
    const Alarm::Ptr &alarm = firing.alarm;
    QJsonObject object;
    object.insert(QStringLiteral("time"), isoDateTime(firing.time));
    object.insert(QStringLiteral("type"), alarmType(alarm));
    object.insert(QStringLiteral("text"),
            textOrNull(alarm->type() == Alarm::Display      ? alarm->text()
                            : alarm->type() == Alarm::Email ? alarm->mailText()
                                                            : QString()));
    object.insert(QStringLiteral("audioFile"), textOrNull(alarm->audioFile()));
    object.insert(QStringLiteral("mailTo"), QJsonArray::fromStringList(mailAddresses(alarm)));
    object.insert(QStringLiteral("mailSubject"), textOrNull(alarm->mailSubject()));
    object.insert(QStringLiteral("uid"), firing.incidence->uid());
    object.insert(QStringLiteral("summary"), firing.incidence->summary());
    object.insert(QStringLiteral("occurrence"), textOrNull(isoDateTime(firing.occurrence)));
    // The firing holds the recurrence id in the display zone; converting it back to UTC makes the
    // id the same whatever --tz says.
    object.insert(
            QStringLiteral("recurrenceId"), textOrNull(isoDateTime(firing.recurrenceId.toUTC())));
    object.insert(QStringLiteral("file"), firing.file);
    return object;
}

} // namespace

// Works on a window that includes from and excludes to. The firings of all files go into one list,
// which is sorted as a whole before it is printed, so alarms of different calendars appear
// interleaved in the order they fire.
int runAlarms(const QStringList &arguments)
{
    Command command(QStringLiteral("alarms"), QStringLiteral("velmora alarms [options] FILE..."),
            QStringLiteral(
                    "List the alarms of the calendar files that fire in a window of time, in\n"
                    "the order they fire: when, what they do (the text shown, the sound\n"
                    "played, the mail sent, the program run) and the occurrence they are for.\n"
                    "Repetitions (REPEAT, DURATION) are listed each at its own time; disabled\n"
                    "alarms are not listed. The default window is the next 24 hours; --to\n"
                    "defaults to 24 hours after --from, and a bare date as --to includes that\n"
                    "day.\n"
                    "\n"
                    "A DATE is YYYY-MM-DD, today, tomorrow, yesterday, a weekday or an offset\n"
                    "from today (+3d, -1w), or a date-time such as 2025-04-14T09:00.\n"
                    "\n"
                    "With --json, an array of {\"time\", \"type\" (display, audio, email,\n"
                    "procedure), \"text\" (the text shown or the mail's body), \"audioFile\",\n"
                    "\"mailTo\" (an array of addresses), \"mailSubject\", \"uid\", \"summary\",\n"
                    "\"occurrence\" (the start of the occurrence, or its due time),\n"
                    "\"recurrenceId\" (in UTC for the occurrences of a series, else null),\n"
                    "\"file\"}; times are ISO 8601 with the offset of the display zone."),
            QStringLiteral("  velmora alarms team.ics\n"
                           "  velmora alarms --from 2025-04-14 --to 2025-04-15 team.ics\n"
                           "  velmora alarms --from 2025-04-14T08:00 --json team.ics\n"));
    command.addOption(QCommandLineOption(QStringLiteral("from"),
            QStringLiteral("Start of the window; default: now."), QStringLiteral("date")));
    command.addOption(QCommandLineOption(QStringLiteral("to"),
            QStringLiteral("End of the window, excluded (a bare date: included); default: 24 "
                           "hours after the start."),
            QStringLiteral("date")));
    command.addZoneOption();
    command.addJsonOption();
    command.addFileArguments();
    command.addConfigOption();

    QStringList files;
    QTimeZone zone;
    int exitCode = command.parseFilesAndZone(arguments, &files, &zone);
    if (exitCode >= 0)
        return exitCode;
    const QCommandLineParser &parser = command.parser();

    QDateTime from = now(zone);
    if (parser.isSet(QStringLiteral("from"))
            && !command.dateTimeValue(QStringLiteral("from"), zone, &from, &exitCode))
        return exitCode;
    // Counted from the final start, so it also follows --from. As it adds seconds, the window
    // lasts exactly 24 hours even when the clocks change in it.
    QDateTime to = from.addSecs(24 * 3600);
    if (parser.isSet(QStringLiteral("to"))) {
        if (!command.dateTimeValue(QStringLiteral("to"), zone, &to, &exitCode))
            return exitCode;
        // A value that parses as a date alone moves the end to the start of the next day: --to
        // 2025-04-15 ends where 16 April begins. startOfDay() is used because a clock change can
        // skip midnight in some zones.
        if (parseDate(parser.value(QStringLiteral("to")), today(zone)).isValid())
            to = to.date().addDays(1).startOfDay(zone);
        // Equal times are refused too, since the window would be empty. The default end needs no
        // such test, as it is later than the start.
        if (to <= from)
            return command.usageError(QStringLiteral("--to is not after the start"));
    }

    bool failed = false;
    // No days are passed here, because an alarm in the window may belong to an occurrence far
    // outside it, such as a reminder a week ahead.
    const QVector<LoadedCalendar> calendars = loadCalendars(files, zone, &failed);
    if (calendars.isEmpty())
        return ExitFailure;

    QVector<Firing> firings;
    for (const LoadedCalendar &calendar : calendars) {
        // The library's window includes its end; this one does not.
        const Alarm::List alarms = calendar.calendar->alarms(from, to.addMSecs(-1));
        // The list from alarms() only says which alarms to look at; appendFirings works out the
        // actual times, repetitions included.
        for (const Alarm::Ptr &alarm : alarms)
            appendFirings(&firings, calendar, alarm, from, to, zone);
    }
    // Orders by time, then by summary. Being stable, the sort leaves firings equal in both in the
    // order in which the files and their alarms were gone through.
    std::stable_sort(firings.begin(), firings.end(), [](const Firing &a, const Firing &b) {
        if (a.time != b.time)
            return a.time < b.time;
        return a.incidence->summary() < b.incidence->summary();
    });

    QTextStream &stream = out();
    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray array;
        for (const Firing &firing : firings)
            array.append(toJson(firing));
        stream << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    } else {
        // Shows the end as computed, so a bare --to date appears as the start of the day after it.
        // Both ends are converted to the display zone to agree with the zone named here, which the
        // lines below do not repeat.
        stream << "Alarms from " << whenText(inZone(from, zone)) << " to "
               << whenText(inZone(to, zone)) << ", times in " << QString::fromUtf8(zone.id())
               << '\n';
        if (firings.isEmpty())
            stream << "No alarms.\n";
        for (const Firing &firing : firings) {
            stream << "  " << whenText(firing.time) << "  " << alarmType(firing.alarm);
            // Empty for an invalid alarm or one that shows no text; the gap before it is then left
            // out too.
            const QString what = whatColumn(firing.alarm);
            if (!what.isEmpty())
                stream << "  " << what;
            stream << "  (" << summaryOf(firing);
            if (firing.occurrence.isValid())
                stream << ", " << whenText(firing.occurrence);
            stream << ")\n";
        }
    }
    out().flush();
    return failed ? ExitFailure : ExitSuccess;
}

} // namespace Cli
