// velmora freebusy: when the events of a calendar keep its owner busy.
#include "cli.h"
#include "commands.h"

#include <Velmora/freebusy.h>
#include <Velmora/icalformat.h>

#include <QLocale>

using namespace Velmora;

namespace Cli {

namespace {

QString periodText(const QDateTime &start, const QDateTime &end)
{
    QString text = dayHeading(start.date()) + QLatin1String("  ") + clockTime(start.time())
            + QLatin1Char('-');
    if (end.date() != start.date())
        text += dayHeading(end.date()) + QLatin1Char(' ');
    return text + clockTime(end.time());
}

} // namespace

int runFreeBusy(const QStringList &arguments)
{
    Command command(QStringLiteral("freebusy"),
            QStringLiteral("velmora freebusy [options] FILE --from DATETIME --to DATETIME"),
            QStringLiteral("List the busy periods that the events of a calendar file fill between\n"
                           "two date-times: every occurrence of an opaque event, clipped to the\n"
                           "window, a moved occurrence at its new time. Transparent and cancelled\n"
                           "events leave the time free; tentative ones are marked so. Periods of\n"
                           "one kind that overlap are joined. With --ics, print them as an\n"
                           "iCalendar VFREEBUSY (FBTYPE=BUSY or BUSY-TENTATIVE) published with\n"
                           "METHOD:PUBLISH (RFC 5546)."),
            QStringLiteral(
                    "  velmora freebusy team.ics --from 2025-04-14T08:00 --to 2025-04-18T18:00\n"
                    "  velmora freebusy team.ics --from 2025-04-14 --to 2025-04-21 --ics\n"));
    command.addOption(QCommandLineOption(QStringLiteral("from"),
            QStringLiteral("Start of the window: YYYY-MM-DDTHH:MM with Z, an offset or local "
                           "in --tz; a bare date is its midnight."),
            QStringLiteral("datetime")));
    command.addOption(QCommandLineOption(QStringLiteral("to"),
            QStringLiteral("End of the window, in the same forms."), QStringLiteral("datetime")));
    command.addZoneOption();
    command.addOption(QCommandLineOption(QStringLiteral("ics"),
            QStringLiteral("Print an iCalendar VFREEBUSY instead of a table.")));
    command.parser().addPositionalArgument(QStringLiteral("FILE"),
            QStringLiteral("iCalendar or vCalendar 1.0 file; - reads standard input."));

    int exitCode = command.parse(arguments);
    if (exitCode >= 0)
        return exitCode;
    const QCommandLineParser &parser = command.parser();
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return command.usageError(QStringLiteral("give exactly one calendar file"));
    if (!parser.isSet(QStringLiteral("from")) || !parser.isSet(QStringLiteral("to")))
        return command.usageError(QStringLiteral("--from and --to are required"));
    QTimeZone zone;
    if (!command.zone(&zone, &exitCode))
        return exitCode;
    QDateTime from;
    QDateTime to;
    if (!command.dateTimeValue(QStringLiteral("from"), zone, &from, &exitCode)
            || !command.dateTimeValue(QStringLiteral("to"), zone, &to, &exitCode))
        return exitCode;
    from = from.toTimeZone(zone);
    to = to.toTimeZone(zone);
    if (to <= from)
        return command.usageError(QStringLiteral("--to must be later than --from"));

    LoadedCalendar calendar;
    LoadError error;
    if (!loadCalendar(files.first(), zone, &calendar, &error)) {
        reportError(displayName(files.first()), error.message);
        return ExitFailure;
    }

    const FreeBusy::Ptr freeBusy(new FreeBusy(
            calendar.calendar->rawEvents(), from.toTimeZone(zone), to.toTimeZone(zone)));
    if (parser.isSet(QStringLiteral("ics"))) {
        ICalFormat format;
        out() << format.createScheduleMessage(freeBusy, iTIPPublish);
        out().flush();
        return ExitSuccess;
    }

    QTextStream &stream = out();
    stream << "Busy from " << dayHeading(from.date()) << ' ' << clockTime(from.time()) << " to "
           << dayHeading(to.date()) << ' ' << clockTime(to.time()) << ", times in "
           << QString::fromUtf8(zone.id()) << '\n';
    const QVector<FreeBusyPeriod> periods = freeBusy->fullBusyPeriods();
    if (periods.isEmpty())
        stream << "No busy periods.\n";
    for (const FreeBusyPeriod &period : periods) {
        stream << "  " << periodText(inZone(period.start(), zone), inZone(period.end(), zone));
        if (period.type() == FreeBusyPeriod::BusyTentative)
            stream << "  tentative";
        stream << '\n';
    }
    stream.flush();
    return ExitSuccess;
}

} // namespace Cli
