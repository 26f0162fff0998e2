// velmora expand: the occurrences of one recurrence rule.
#include "cli.h"
#include "commands.h"

#include <Velmora/icalformat.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/wallclock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <memory>

using namespace Velmora;

namespace Cli {

namespace {

// A rule without an end would list occurrences for ever.
constexpr int defaultLimit = 1000;

QString occurrenceText(const QDateTime &occurrence, bool allDay)
{
    return allDay ? isoDate(occurrence.date()) : isoDateTime(occurrence);
}

} // namespace

int runExpand(const QStringList &arguments)
{
    Command command(QStringLiteral("expand"),
            QStringLiteral("velmora expand [options] RRULE --dtstart DATETIME"),
            QStringLiteral(
                    "List the occurrences of an iCalendar recurrence rule (RFC 5545 RRULE value)\n"
                    "that starts at DATETIME. The rule is expanded in the zone of --tz, so its\n"
                    "wall-clock times stay put across daylight-saving changes; a DATE start\n"
                    "(YYYY-MM-DD) gives an all-day rule and dates. The start is listed when\n"
                    "the rule matches it. At most 1000 occurrences are listed unless --count\n"
                    "asks for another number.\n"
                    "\n"
                    "With --json, an array of ISO 8601 strings with offsets (dates for an\n"
                    "all-day rule)."),
            QStringLiteral(
                    "  velmora expand 'FREQ=WEEKLY;BYDAY=MO,TH;COUNT=6' --dtstart "
                    "2025-03-10T09:00\n"
                    "  velmora expand 'FREQ=MONTHLY;BYDAY=-1FR' --dtstart 2025-01-31 --count 12\n"
                    "  velmora expand FREQ=DAILY --dtstart 2025-03-28T09:00Z --tz Europe/Berlin "
                    "\\\n"
                    "          --until 2025-04-02T00:00 --json\n"));
    command.addOption(QCommandLineOption(QStringLiteral("dtstart"),
            QStringLiteral("First occurrence: YYYY-MM-DDTHH:MM[:SS] with Z, an offset or "
                           "local in --tz; or YYYY-MM-DD for an all-day rule."),
            QStringLiteral("datetime")));
    command.addZoneOption();
    command.addOption(QCommandLineOption(QStringLiteral("count"),
            QStringLiteral("List at most n occurrences; default: 1000."), QStringLiteral("n")));
    command.addOption(QCommandLineOption(QStringLiteral("until"),
            QStringLiteral("List occurrences up to this date-time, included."),
            QStringLiteral("datetime")));
    command.addJsonOption();
    command.parser().addPositionalArgument(QStringLiteral("RRULE"),
            QStringLiteral(
                    "The rule, such as FREQ=WEEKLY;BYDAY=MO (a leading RRULE: is allowed)."));

    int exitCode = command.parse(arguments);
    if (exitCode >= 0)
        return exitCode;
    const QCommandLineParser &parser = command.parser();
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return command.usageError(QStringLiteral("no RRULE given"));
    if (positional.size() > 1)
        return command.usageError(QLatin1String("one RRULE only, not also: ") + positional.at(1));
    if (!parser.isSet(QStringLiteral("dtstart")))
        return command.usageError(QStringLiteral("--dtstart is required"));
    if (parser.isSet(QStringLiteral("count")) && parser.isSet(QStringLiteral("until")))
        return command.usageError(QStringLiteral("--count and --until exclude each other"));
    QTimeZone zone;
    if (!command.zone(&zone, &exitCode))
        return exitCode;

    const QString startText = parser.value(QStringLiteral("dtstart"));
    const bool allDay = isDateOnly(startText);
    QDateTime start;
    if (!command.dateTimeValue(QStringLiteral("dtstart"), zone, &start, &exitCode))
        return exitCode;
    // The rule lives in the display zone: a start given in UTC or with an
    // offset is the same instant there.
    start = start.toTimeZone(zone);

    int limit = defaultLimit;
    if (parser.isSet(QStringLiteral("count"))) {
        bool ok = false;
        limit = parser.value(QStringLiteral("count")).toInt(&ok);
        if (!ok || limit < 1)
            return command.usageError(QLatin1String("--count: not a positive number: ")
                    + parser.value(QStringLiteral("count")));
    }
    QDateTime until;
    if (parser.isSet(QStringLiteral("until"))
            && !command.dateTimeValue(QStringLiteral("until"), zone, &until, &exitCode))
        return exitCode;

    QString ruleText = positional.first();
    if (ruleText.startsWith(QLatin1String("RRULE:"), Qt::CaseInsensitive))
        ruleText = ruleText.mid(6);
    auto rule = std::make_unique<RecurrenceRule>();
    ICalFormat format;
    if (ruleText.isEmpty() || !format.fromString(rule.get(), ruleText))
        return command.usageError(QLatin1String("not a valid RRULE: ") + positional.first());
    rule->setAllDay(allDay);
    rule->setStartDt(start);
    // The occurrences of an event with this start and rule: the start is
    // the first of them, and the first of a COUNT, also where the rule does
    // not produce it (RFC 5545 §3.8.5.3). getNextDateTime() is strictly
    // after, so the walk begins just before the start.
    Recurrence recurrence;
    recurrence.setStartDateTime(start, allDay);
    recurrence.addRRule(rule.release());
    // A start that the clocks skip is the instant after the gap, but the
    // later instances keep the time written (RFC 5545 §3.3.10). Only the
    // iCalendar reader knows a written time beside the start, so such a start
    // is read as the DTSTART of an event would be.
    // Date and time are read apart: Qt would read the whole in the system's
    // local time, where it may lie in a gap of its own.
    QStringList fields = startText.split(QLatin1Char('T'));
    // A time with Z or an offset is an instant, which has no gap.
    if (fields.size() == 2 && std::any_of(fields.at(1).cbegin(), fields.at(1).cend(), [](QChar c) {
            return c == QLatin1Char('Z') || c == QLatin1Char('+') || c == QLatin1Char('-');
        }))
        fields.clear();
    const QDate writtenDate = fields.size() == 2
            ? QDate::fromString(fields.at(0), QStringLiteral("yyyy-MM-dd"))
            : QDate();
    const QTime writtenTime =
            fields.size() == 2 ? QTime::fromString(fields.at(1), Qt::ISODate) : QTime();
    const QDateTime written(writtenDate, writtenTime, Qt::UTC); // the fields only
    if (!allDay && writtenDate.isValid() && writtenTime.isValid()
            && WallClock::isInGap(writtenDate, writtenTime, zone)) {
        const QString event = QLatin1String("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                                            "BEGIN:VEVENT\r\nUID:velmora-expand\r\n"
                                            "DTSTAMP:20000101T000000Z\r\nDTSTART;TZID=")
                + QString::fromUtf8(zone.id()) + QLatin1Char(':')
                + written.toString(QStringLiteral("yyyyMMdd'T'HHmmss"))
                + QLatin1String("\r\nRRULE:") + ruleText
                + QLatin1String("\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        const Incidence::Ptr read = format.fromString(event);
        if (read && read->recurs() && read->dtStart() == start)
            recurrence = *read->recurrence();
    }

    QList<QDateTime> occurrences;
    QDateTime current = recurrence.getNextDateTime(start.addSecs(-1));
    bool truncated = false;
    while (current.isValid() && (!until.isValid() || current <= until)) {
        if (occurrences.size() == limit) {
            truncated = !parser.isSet(QStringLiteral("count"));
            break;
        }
        occurrences.append(current);
        const QDateTime next = recurrence.getNextDateTime(current);
        if (!next.isValid() || next <= current)
            break;
        current = next;
    }

    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray array;
        for (const QDateTime &occurrence : qAsConst(occurrences))
            array.append(occurrenceText(occurrence, allDay));
        out() << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    } else {
        for (const QDateTime &occurrence : qAsConst(occurrences)) {
            out() << QLocale::c().toString(occurrence.date(), QStringLiteral("ddd")) << "  "
                  << occurrenceText(occurrence, allDay) << '\n';
        }
    }
    out().flush();
    if (truncated) {
        err() << "velmora expand: stopped after " << defaultLimit
              << " occurrences; --count or --until lists more\n";
        err().flush();
    }
    return ExitSuccess;
}

} // namespace Cli
