// velmora add: a new event or to-do written into a calendar file.
#include "calendarstore.h"
#include "cli.h"
#include "commands.h"

#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/todo.h>
#include <Velmora/wallclock.h>

#include <QRegularExpression>

#include <limits>
#include <memory>

using namespace Velmora;

namespace Cli {

namespace {

// A moment the user typed: a date (all-day) or a date-time.
struct When
{
    // Stays false for an option that was not given, so runAdd() tests this field, not the parser,
    // once the options have been read.
    bool valid = false;
    // Set for text without a colon even when no date could be read from it, so valid has to be
    // tested first.
    bool dateOnly = false;
    // Filled only in the dateOnly case, as dateTime is only in the other; the unused one stays
    // null.
    QDate date;
    QDateTime dateTime;
};

// WHEN as the other commands read a date or a date-time, and also a date as
// typed followed by a clock time: "tomorrow 09:30", "friday T14:00".
When parseWhen(const QString &text, const QTimeZone &zone)
{
    When when;
    const QString trimmed = text.trimmed();
    // The colon alone decides between a date and a date-time. Text such as "friday 14" therefore
    // goes to the date parser as a whole and is not read as two o'clock.
    if (!trimmed.contains(QLatin1Char(':'))) {
        // A plain calendar date needs no reference day; other forms, such as "tomorrow" or "+3d",
        // are resolved against today in the given zone.
        when.date = isDateOnly(trimmed) ? parseDate(trimmed) : parseDate(trimmed, today(zone));
        when.dateOnly = true;
        when.valid = when.date.isValid();
        return when;
    }
    // The day part is matched lazily, so it stops at the first separator that leaves a clock time
    // up to the end: "friday T14:00" gives "friday" and "14:00". Text with a trailing Z or offset
    // does not match, because the pattern ends right after the minutes or seconds.
    static const QRegularExpression typedDayAndTime(
            QStringLiteral("^(\\S+?)(?:\\s+T?|T)(\\d{1,2}:\\d{2}(?::\\d{2})?)$"));
    const QRegularExpressionMatch match = typedDayAndTime.match(trimmed);
    // "2025-05-06T09:30" matches the pattern too, but its first part is a plain date, so it is
    // left to parseDateTime() below. Only days that need today's date to resolve are put together
    // here.
    if (match.hasMatch() && !isDateOnly(match.captured(1))) {
        const QDate day = parseDate(match.captured(1), today(zone));
        // One colon means hours and minutes, two add seconds. The pattern checks digits only, so
        // "25:00" gets this far; it gives an invalid time, dateTime stays null and the result is
        // invalid.
        const QTime time = QTime::fromString(match.captured(2),
                match.captured(2).count(QLatin1Char(':')) == 2 ? QStringLiteral("H:mm:ss")
                                                               : QStringLiteral("H:mm"));
        if (day.isValid() && time.isValid())
            when.dateTime = WallClock::toDateTime(day, time, zone);
    } else {
        // A space between date and time is accepted by turning it into the T of the ISO form:
        // "2025-05-06 09:30" is read as "2025-05-06T09:30".
        when.dateTime =
                parseDateTime(QString(trimmed).replace(QLatin1Char(' '), QLatin1Char('T')), zone);
    }
    when.valid = when.dateTime.isValid();
    return when;
}

// A length as people type it (90m, 1h30m, 2d, 1w, -15m) or as iCalendar
// writes it (PT1H30M, -PT15M, P1D). Weeks and days are calendar days, which
// keep the wall-clock time across a daylight-saving change; anything with
// hours, minutes or seconds counts elapsed seconds. False for anything else.
bool parseDuration(const QString &text, Duration *duration)
{
    // At least one number with a unit is required, so a bare "90" is refused. Seven digits per
    // number keep toLongLong() and the multiplications below far from overflowing 64 bits.
    static const QRegularExpression human(QStringLiteral("^([+-])?((?:\\d{1,7}[wdhms])+)$"),
            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = human.match(text.trimmed());
    if (match.hasMatch()) {
        // A repeated group keeps only its last repetition, so the number and unit pairs are walked
        // with a second pattern. Repeated units add up: "1h1h" is two hours.
        static const QRegularExpression part(
                QStringLiteral("(\\d+)([wdhms])"), QRegularExpression::CaseInsensitiveOption);
        // Days and clock units are summed apart, because the presence of clock units decides which
        // kind of duration results.
        qint64 days = 0;
        qint64 seconds = 0;
        auto parts = part.globalMatch(match.captured(2));
        while (parts.hasNext()) {
            const QRegularExpressionMatch p = parts.next();
            const qint64 n = p.captured(1).toLongLong();
            switch (p.captured(2).toLower().at(0).toLatin1()) {
            case 'w':
                days += 7 * n;
                break;
            case 'd':
                days += n;
                break;
            case 'h':
                seconds += 3600 * n;
                break;
            // The letter m means minutes here, never months.
            case 'm':
                seconds += 60 * n;
                break;
            // Only s is left, since the pattern admits no other letter.
            default:
                seconds += n;
                break;
            }
        }
        const int sign = match.captured(1) == QLatin1String("-") ? -1 : 1;
        // "1w2d" has no clock part and stays 9 calendar days. "1d2h" becomes 86400 + 7200 = 93600
        // elapsed seconds, so its day no longer follows the wall clock. A clock part of zero, as
        // in "1d0h", still counts as days.
        const qint64 total = seconds == 0 ? days : days * 86400 + seconds;
        // Both results are cast to int below, so a larger total is refused: "9999999h" would be
        // 35999996400 seconds. The sign is applied after this check and covers the whole length,
        // so "-1h30m" is -5400 seconds.
        if (total > std::numeric_limits<int>::max())
            return false;
        *duration = seconds == 0 ? Duration(sign * int(days), Duration::Days)
                                 : Duration(sign * int(total), Duration::Seconds);
        return true;
    }
    // Weeks stand alone, while days and clock parts may be combined. Since each part is optional,
    // the pattern also lets through "P", "PT" and "P1DT"; the test on the last letter below turns
    // those away.
    static const QRegularExpression iso(
            QStringLiteral("^[+-]?P(?:\\d+W|(?:\\d+D)?(?:T(?:\\d+H)?(?:\\d+M)?(?:\\d+S)?)?)$"),
            QRegularExpression::CaseInsensitiveOption);
    // Lower-case input such as "pt1h30m" is accepted by folding it first; the reader and the zero
    // pattern below then see capitals only.
    const QString upper = text.trimmed().toUpper();
    if (!iso.match(upper).hasMatch() || upper.endsWith(QLatin1Char('P'))
            || upper.endsWith(QLatin1Char('T')))
        return false;
    ICalFormat format;
    *duration = format.durationFromString(upper);
    // libical answers a null duration for bad text, and also for a zero one.
    static const QRegularExpression zero(QStringLiteral("^[+-]?PT?(?:0+[WDHMS])+$"));
    // "PT0S" yields a null duration just as bad text does, and the zero pattern lets it pass as a
    // real length of nothing. On false the output may already have been overwritten, so a caller
    // must not use it.
    return !duration->isNull() || zero.match(upper).hasMatch();
}

} // namespace

// Checks the arguments and builds the complete item first, and only then loads the calendar, adds
// the item and saves. Each usage error returns before the store is created, so a new check on the
// arguments belongs ahead of that point.
int runAdd(const QStringList &arguments)
{
    Command command(QStringLiteral("add"),
            QStringLiteral("velmora add FILE --summary TEXT --start WHEN [options]"),
            QStringLiteral(
                    "Add an event, or with --todo a to-do, to an iCalendar file and print its\n"
                    "new UID. The file is created when it does not exist; an existing one is\n"
                    "replaced atomically and kept as FILE~, and it is left alone when any\n"
                    "argument is wrong, when writing fails, or when another program changed it\n"
                    "while velmora read it.\n"
                    "\n"
                    "WHEN is a date-time (2025-05-06T09:30, with Z or an offset, or local in\n"
                    "the zone of --tz), a date as other commands take it (2025-05-06, today,\n"
                    "tomorrow, friday, +3d), or such a date and a time (\"tomorrow 09:30\").\n"
                    "A date alone makes an all-day item; --end is then its last day, included.\n"
                    "Without --end or --duration an event lasts one hour, or one day when it\n"
                    "is all-day. DUR is 90m, 1h30m, 2d, 1w (days keep the clock time across a\n"
                    "daylight-saving change) or an iCalendar DURATION such as PT1H30M.\n"
                    "\n"
                    "--alarm adds a display alarm that shows the summary: an offset from the\n"
                    "start (-15m: fifteen minutes before; a to-do without a start: from its\n"
                    "due time), or a date-time at which it fires. Give it once per alarm; an\n"
                    "offset that starts with - is written --alarm=-15m or --alarm -15m.\n"
                    "\n"
                    "--rrule takes an RRULE value (FREQ=WEEKLY;BYDAY=MO), checked by the\n"
                    "iCalendar rule reader. Wrong arguments exit with 2, a file that cannot\n"
                    "be read or written with 1."),
            QStringLiteral(
                    "  velmora add team.ics --summary 'Team meeting' --start 'monday 10:00' \\\n"
                    "          --duration 30m --location 'Room 2.14' --alarm=-15m\n"
                    "  velmora add team.ics --summary Holiday --start 2025-08-04 --end "
                    "2025-08-15\n"
                    "  velmora add team.ics --summary Standup --start 2025-05-05T09:00 \\\n"
                    "          --duration 15m --rrule 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR'\n"
                    "  velmora add todo.ics --todo --summary 'Send the report' --due 'friday "
                    "17:00'\n"));
    command.addOption(QCommandLineOption(QStringLiteral("summary"),
            QStringLiteral("What it is (SUMMARY); required."), QStringLiteral("text")));
    command.addOption(QCommandLineOption(QStringLiteral("start"),
            QStringLiteral("When it starts; required for an event."), QStringLiteral("when")));
    command.addOption(QCommandLineOption(QStringLiteral("end"),
            QStringLiteral("When an event ends; for an all-day event its last day."),
            QStringLiteral("when")));
    command.addOption(QCommandLineOption(QStringLiteral("duration"),
            QStringLiteral("How long an event lasts, instead of --end."), QStringLiteral("dur")));
    command.addOption(QCommandLineOption(QStringLiteral("all-day"),
            QStringLiteral("An all-day item: --start, --end and --due are dates.")));
    command.addOption(QCommandLineOption(QStringLiteral("rrule"),
            QStringLiteral("How it repeats: an RRULE value."), QStringLiteral("rule")));
    command.addOption(QCommandLineOption(QStringLiteral("location"),
            QStringLiteral("Where it takes place (LOCATION)."), QStringLiteral("text")));
    command.addOption(QCommandLineOption(QStringLiteral("description"),
            QStringLiteral("A longer text (DESCRIPTION)."), QStringLiteral("text")));
    command.addOption(QCommandLineOption(QStringLiteral("alarm"),
            QStringLiteral("A display alarm: an offset such as -15m, or a date-time; "
                           "repeatable."),
            QStringLiteral("when")));
    command.addOption(QCommandLineOption(
            QStringLiteral("todo"), QStringLiteral("Add a to-do instead of an event.")));
    command.addOption(QCommandLineOption(
            QStringLiteral("due"), QStringLiteral("When a to-do is due."), QStringLiteral("when")));
    command.addZoneOption(QStringLiteral("Time zone (IANA id, or UTC) of the times given "
                                         "without Z or an offset, and of the new item's "
                                         "times; default: the system zone."));
    command.parser().addPositionalArgument(QStringLiteral("FILE"),
            QStringLiteral("The iCalendar file to add to; created when missing."));

    // A result of zero or more ends the command with that exit code; a negative one means carry
    // on.
    int exitCode = command.parse(arguments);
    if (exitCode >= 0)
        return exitCode;
    const QCommandLineParser &parser = command.parser();
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return command.usageError(QStringLiteral("no calendar file given"));
    if (positional.size() > 1)
        return command.usageError(
                QLatin1String("one calendar file only, not also: ") + positional.at(1));
    const QString file = positional.first();
    if (file == QLatin1String("-"))
        return command.usageError(QStringLiteral("add writes a file; standard input is no file"));
    QTimeZone zone;
    if (!command.zone(&zone, &exitCode))
        return exitCode;

    const bool isTodo = parser.isSet(QStringLiteral("todo"));
    const QString summary = parser.value(QStringLiteral("summary"));
    // Blank text is refused, but the summary is stored as typed, with its surrounding spaces.
    if (summary.trimmed().isEmpty())
        return command.usageError(QStringLiteral("--summary is required"));
    if (!isTodo && !parser.isSet(QStringLiteral("start")))
        return command.usageError(QStringLiteral("--start is required"));
    // With the check above, this guarantees that --start or --due is present, which the all-day
    // decision below relies on when it falls back to the due time.
    if (isTodo && !parser.isSet(QStringLiteral("start")) && !parser.isSet(QStringLiteral("due")))
        return command.usageError(QStringLiteral("a to-do needs --start or --due"));
    if (!isTodo && parser.isSet(QStringLiteral("due")))
        return command.usageError(QStringLiteral("--due is for a to-do (--todo)"));
    // This keeps end unset for a to-do, so the computation of the end time further down concerns
    // events only.
    if (isTodo && (parser.isSet(QStringLiteral("end")) || parser.isSet(QStringLiteral("duration"))))
        return command.usageError(QStringLiteral("a to-do ends when it is due: use --due"));
    if (parser.isSet(QStringLiteral("end")) && parser.isSet(QStringLiteral("duration")))
        return command.usageError(QStringLiteral("--end and --duration exclude each other"));

    // Every time first, so that a wrong one is reported before anything is read.
    const auto whenValue = [&](const QString &option, When *when) {
        *when = parseWhen(parser.value(option), zone);
        if (when->valid)
            return true;
        // exitCode is captured by reference: the lambda reports the error and stores its code, and
        // the callers below return it.
        exitCode = command.usageError(QLatin1String("--") + option
                + QLatin1String(": not a date or date-time: ") + parser.value(option));
        return false;
    };
    When start;
    When end;
    When due;
    if (parser.isSet(QStringLiteral("start")) && !whenValue(QStringLiteral("start"), &start))
        return exitCode;
    if (parser.isSet(QStringLiteral("end")) && !whenValue(QStringLiteral("end"), &end))
        return exitCode;
    if (parser.isSet(QStringLiteral("due")) && !whenValue(QStringLiteral("due"), &due))
        return exitCode;
    // All-day when asked, or when the times given are dates.
    const When &first = start.valid ? start : due;
    // The start decides, or the due time of a to-do without one. A date for --start and a time for
    // --end therefore counts as all-day, and the loop below blames --end.
    const bool allDay = parser.isSet(QStringLiteral("all-day")) || first.dateOnly;
    for (const auto &[option, when] : {std::make_pair("start", &start), std::make_pair("end", &end),
                 std::make_pair("due", &due)}) {
        // The start is checked as well, since --all-day can contradict it: --all-day with --start
        // 2025-05-06T09:30 is refused.
        if (when->valid && when->dateOnly != allDay) {
            const QLatin1String expectation(allDay ? "an all-day item takes a date, not a time"
                                                   : "a timed item takes a date-time, not a date");
            return command.usageError(QLatin1String("--") + QLatin1String(option)
                    + QLatin1String(": ") + expectation + QLatin1String(": ")
                    + parser.value(QLatin1String(option)));
        }
    }

    // All-day dates are the same in every zone: they are kept as floating
    // midnights, as the reader keeps DATE values. A time with an offset is
    // that instant in the zone, since an offset names no zone to write; one
    // in UTC stays in UTC.
    const auto dateTimeOf = [allDay, &zone](const When &when) {
        if (allDay)
            return QDateTime(when.date, QTime(0, 0), Qt::LocalTime);
        // For example, 09:30+05:00 on a May day is 04:30 UTC and becomes 06:30 in Berlin.
        return when.dateTime.timeSpec() == Qt::OffsetFromUTC ? when.dateTime.toTimeZone(zone)
                                                             : when.dateTime;
    };
    // Invalid for a to-do that has only a due time; the steps below test isValid() before they use
    // it.
    QDateTime startTime = start.valid ? dateTimeOf(start) : QDateTime();
    QDateTime endTime;
    if (!isTodo) {
        if (end.valid) {
            // An all-day --end already names the last day, which is what the model keeps, so
            // nothing is subtracted.
            endTime = dateTimeOf(end);
        } else if (parser.isSet(QStringLiteral("duration"))) {
            const QString text = parser.value(QStringLiteral("duration"));
            Duration duration;
            if (!parseDuration(text, &duration))
                return command.usageError(QLatin1String("--duration: not a duration (such as 90m, "
                                                        "1h30m, 2d or PT1H30M): ")
                        + text);
            // Zero passes for a timed event, which then ends as it starts. An all-day event needs
            // at least one day by the next check.
            if (duration.asSeconds() < 0)
                return command.usageError(QLatin1String("--duration: negative: ") + text);
            // The length has to be counted in days, so "1d" is accepted and "24h", which
            // parseDuration() returns as seconds, is not. With the first day included, "3d" from 4
            // August ends on 6 August.
            if (allDay && (!duration.isDaily() || duration.asDays() < 1))
                return command.usageError(
                        QLatin1String("--duration: an all-day event lasts whole days: ") + text);
            // The model keeps an all-day event's last day.
            endTime = allDay ? startTime.addDays(duration.asDays() - 1) : duration.end(startTime);
        } else {
            // The same day as start and end makes a one-day event; a timed one gets an hour of
            // elapsed time.
            endTime = allDay ? startTime : startTime.addSecs(3600);
        }
        // Equal times are allowed: they are a one-day all-day event or a timed event without
        // length.
        if (endTime < startTime)
            return command.usageError(QStringLiteral("--end is before --start"));
    }
    const QDateTime dueTime = due.valid ? dateTimeOf(due) : QDateTime();
    if (dueTime.isValid() && startTime.isValid() && dueTime < startTime)
        return command.usageError(QStringLiteral("--due is before --start"));

    // Holds the rule until the recurrence takes it, so the error returns in between free it.
    std::unique_ptr<RecurrenceRule> rule;
    if (parser.isSet(QStringLiteral("rrule"))) {
        QString text = parser.value(QStringLiteral("rrule"));
        // A whole property line pasted from a calendar file is accepted by dropping its name. If
        // nothing follows the name, the empty text is refused below.
        if (text.startsWith(QLatin1String("RRULE:"), Qt::CaseInsensitive))
            text = text.mid(6);
        rule = std::make_unique<RecurrenceRule>();
        ICalFormat format;
        if (text.isEmpty() || !format.fromString(rule.get(), text))
            return command.usageError(QLatin1String("--rrule: not a valid RRULE: ")
                    + parser.value(QStringLiteral("rrule")));
        // Only a to-do given --due alone can fail here, since an event without --start was refused
        // earlier.
        if (!startTime.isValid())
            return command.usageError(QStringLiteral("--rrule needs --start"));
    }

    const Incidence::Ptr incidence = isTodo ? Incidence::Ptr(new Todo) : Incidence::Ptr(new Event);
    // The bookkeeping times follow VELMORA_NOW, so that tests write the same file every day.
    const QDateTime stamp = now(QTimeZone::utc()).toUTC();
    incidence->setCreated(stamp);
    incidence->setDtStamp(stamp);
    incidence->setSummary(summary);
    if (parser.isSet(QStringLiteral("location")))
        incidence->setLocation(parser.value(QStringLiteral("location")));
    if (parser.isSet(QStringLiteral("description")))
        incidence->setDescription(parser.value(QStringLiteral("description")));
    if (startTime.isValid())
        incidence->setDtStart(startTime);
    if (isTodo) {
        // The cast relies on isTodo having chosen the object's class above; the same holds for the
        // event branch.
        const Todo::Ptr todo = incidence.staticCast<Todo>();
        if (dueTime.isValid())
            todo->setDtDue(dueTime, true);
    } else {
        incidence.staticCast<Event>()->setDtEnd(endTime);
    }
    incidence->setAllDay(allDay);
    if (rule) {
        // The rule carries its own all-day flag and start, which have to agree with those of the
        // incidence.
        rule->setAllDay(allDay);
        rule->setStartDt(startTime);
        // release() gives up ownership and leaves the pointer null, so the rule must not be used
        // through it after this.
        incidence->recurrence()->addRRule(rule.release());
    }

    const QStringList alarms = parser.values(QStringLiteral("alarm"));
    for (const QString &text : alarms) {
        Duration offset;
        QDateTime at;
        // The offset is tried first, and text that is no duration is then read as a moment. A
        // failure here still leaves the file alone, since nothing has been loaded yet.
        if (!parseDuration(text, &offset)) {
            const When when = parseWhen(text, zone);
            // A date alone is refused because it gives no clock time at which to fire.
            if (!when.valid || when.dateOnly)
                return command.usageError(QLatin1String("--alarm: not an offset (such as -15m) "
                                                        "or a date-time: ")
                        + text);
            at = when.dateTime;
        }
        const Alarm::Ptr alarm = incidence->newAlarm();
        alarm->setDisplayAlarm(summary);
        // A valid moment wins; otherwise the text was an offset. With a start of 10:00, "-15m"
        // fires at 09:45. The last case is reached only by a to-do without a start, whose offset
        // counts from its due time.
        if (at.isValid())
            alarm->setTime(at);
        else if (startTime.isValid())
            alarm->setStartOffset(offset);
        else
            alarm->setEndOffset(offset);
        alarm->setEnabled(true);
    }
    // Set after the other setters, so that the stamp is the value that remains.
    incidence->setLastModified(stamp);

    CalendarStore store(file);
    QString error;
    if (!store.load(zone, true, &error)) {
        reportError(file, error);
        return ExitFailure;
    }
    if (!store.calendar()->addIncidence(incidence)) {
        reportError(file, QStringLiteral("the calendar did not take the new item"));
        return ExitFailure;
    }
    if (!store.save(&error)) {
        reportError(file, error);
        return ExitFailure;
    }
    // Printed only once the save has succeeded, so a UID on the output means that the item was
    // written.
    out() << incidence->uid() << '\n';
    return ExitSuccess;
}

} // namespace Cli
