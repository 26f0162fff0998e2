// velmora calendar: month grids like cal(1), with the days that have
// occurrences marked, and optionally the agenda of those months.
#include "cli.h"
#include "commands.h"
#include "occurrencelist.h"
#include "textwidth.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

using namespace Velmora;

namespace Cli {

namespace {

// A day is two digits and a mark; seven of them with a space between.
constexpr int cellWidth = 3;
// Seven cells of 3 and the six spaces between them: 27 columns.
constexpr int monthWidth = 7 * cellWidth + 6;
constexpr int monthGap = 3;
// Holds however wide the terminal is; three months take 3 * 27 + 2 * 3 = 87 columns.
constexpr int maxMonthsPerRow = 3;
// Ten years, which bounds both the window to expand and the output.
constexpr int maxMonths = 120;
// The mark of a day with occurrences where there is no bold type.
constexpr char dayMark = '*';

// The days an entry covers: an all-day entry from its first date to its last
// (its end is exclusive), a timed one from the day it starts to the day it
// ends, where an end at midnight belongs to the day before.
void markDays(const Entry &entry, const QDate &first, const QDate &last, QSet<qint64> *days)
{
    QDate from;
    QDate to;
    if (entry.allDay) {
        // An entry with only an end date marks that date itself; nothing is subtracted.
        from = entry.startDate.isValid() ? entry.startDate : entry.endDate;
        // From the 14th to an exclusive end on the 17th, the 14th, 15th and 16th are marked.
        // Without an end, only the first day is.
        to = entry.startDate.isValid() && entry.endDate.isValid() ? entry.endDate.addDays(-1)
                                                                  : from;
    } else if (!entry.start.isValid()) {
        // A timed entry with only an end marks the day of that end. If the end is invalid as well,
        // from stays invalid and the function returns below.
        from = to = entry.end.date();
    } else {
        from = entry.start.date();
        to = from;
        // Only an end after the start can extend the range. This also keeps an entry that starts
        // and ends at the same midnight on its own day.
        if (entry.end.isValid() && entry.end > entry.start) {
            to = entry.end.date();
            if (entry.end.time() == QTime(0, 0))
                to = to.addDays(-1);
        }
    }
    if (!from.isValid())
        return;
    // Cuts the entry to the window, so that a very long one costs no more steps than there are
    // days shown. The entry has to touch the window, which is why runCalendar collects entries for
    // the same first and last.
    from = std::max(from, first);
    // Raising the end to from first still gives one day for an all-day entry whose end equals its
    // start.
    to = std::min(std::max(to, from), last);
    // The set holds Julian day numbers, and monthLines looks days up by the same number.
    for (QDate day = from; day <= to; day = day.addDays(1))
        days->insert(day.toJulianDay());
}

// Without colour, days with items get dayMark and today is not shown, so the today field matters
// only when colour is set.
struct Style
{
    bool colour = false;
    QDate today;
};

// The lines of one month: its name, the weekdays, then one line per week,
// each padded to monthWidth.
QStringList monthLines(
        const QDate &month, int weekStart, const QSet<qint64> &marked, const Style &style)
{
    // Monday has index 0 here but is 1 in weekStart, hence the - 1 where the header is built.
    static const char *const weekdays[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    QStringList lines;
    // The C locale gives English month names, to go with the fixed English weekdays.
    const QString title = QLocale::c().toString(month, QStringLiteral("MMMM yyyy"));
    // An odd space left over goes to the right: "April 2025" has 10 characters, so 8 spaces come
    // before it and 9 after.
    const int left = (monthWidth - title.size()) / 2;
    lines << QString(left, QLatin1Char(' ')) + title
                    + QString(monthWidth - left - title.size(), QLatin1Char(' '));
    QString header;
    for (int i = 0; i < 7; ++i) {
        if (i > 0)
            header += QLatin1Char(' ');
        // For weeks from Sunday, weekStart is 7 and the indexes run 6, 0, 1 and so on. The space
        // after each name takes the place of the mark.
        header += QLatin1String(weekdays[(weekStart - 1 + i) % 7]) + QLatin1Char(' ');
    }
    lines << header;

    // The empty cells before the 1st. April 2025 starts on a Tuesday: (2 - 1 + 7) % 7 = 1 for
    // weeks from Monday, (2 - 7 + 7) % 7 = 2 from Sunday.
    const int lead = (month.dayOfWeek() - weekStart + 7) % 7;
    const int days = month.daysInMonth();
    QString line;
    // Blank cells and days are counted in one run, so cell % 7 is the column.
    for (int cell = 0; cell < lead + days; ++cell) {
        if (cell % 7 != 0)
            line += QLatin1Char(' ');
        if (cell < lead) {
            line += QString(cellWidth, QLatin1Char(' '));
        } else {
            // Needs month to be the first of its month, as runCalendar passes it.
            const QDate day = month.addDays(cell - lead);
            const bool hasItems = marked.contains(day.toJulianDay());
            const QString number = QStringLiteral("%1").arg(day.day(), 2);
            if (style.colour) {
                // Bold for a day with occurrences, reverse video for today.
                QString codes;
                if (hasItems)
                    codes += QLatin1String("\x1b[1m");
                if (day == style.today)
                    codes += QLatin1String("\x1b[7m");
                // Reset after each day, so that bold or reverse video does not run on into the
                // gaps or the next month.
                line += codes.isEmpty() ? number : codes + number + QLatin1String("\x1b[0m");
                line += QLatin1Char(' ');
            } else {
                line += number + QLatin1Char(hasItems ? dayMark : ' ');
            }
        }
        // Ends a line after the seventh column or the last day. One test for both avoids an empty
        // line when the month ends in the seventh column.
        if (cell % 7 == 6 || cell == lead + days - 1) {
            // Counted from the cells and not from the length of line, because the escape codes add
            // characters but no columns. A last day in the third column fills 3 * 4 - 1 = 11
            // columns and gets 16 spaces.
            const int filled = (cell % 7 + 1) * (cellWidth + 1) - 1;
            lines << line + QString(monthWidth - filled, QLatin1Char(' '));
            line.clear();
        }
    }
    return lines;
}

QString rightTrimmed(const QString &text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

} // namespace

// Fixes the range of months first, then collects the entries of that range once and uses them for
// both the marks and the optional agenda. The grids are built as lists of equally wide lines,
// which are then joined line by line to stand side by side.
int runCalendar(const QStringList &arguments)
{
    Command command(QStringLiteral("calendar"),
            QStringLiteral("velmora calendar [options] FILE..."),
            QStringLiteral(
                    "Show a month as cal(1) does, with every day on which an occurrence of the\n"
                    "calendar files falls marked: in bold on a terminal, else with a * after\n"
                    "the day (also on a terminal when NO_COLOR is set). Today is shown in\n"
                    "reverse video on a terminal. Cancelled items mark no day; an item that\n"
                    "lasts several days marks each of them. Weeks start on the locale's first\n"
                    "weekday or on --week-start. With --months, that many months from the\n"
                    "first, side by side as the width allows. With --agenda, the agenda of the\n"
                    "months shown follows the grids (see velmora agenda --help)."),
            QStringLiteral("  velmora calendar team.ics\n"
                           "  velmora calendar --month 2025-04 --week-start sunday team.ics\n"
                           "  velmora calendar --months 3 --agenda team.ics team.vcs\n"));
    command.addOption(QCommandLineOption(QStringLiteral("month"),
            QStringLiteral("The (first) month: YYYY-MM, or a date's month (today, +1m, ...); "
                           "default: this month."),
            QStringLiteral("month")));
    command.addOption(QCommandLineOption(QStringLiteral("months"),
            QStringLiteral("How many months; default: 1."), QStringLiteral("n")));
    command.addOption(QCommandLineOption(QStringLiteral("week-start"),
            QStringLiteral("First day of a week (monday, sunday, ...); default: the locale's."),
            QStringLiteral("day")));
    command.addOption(QCommandLineOption(QStringLiteral("agenda"),
            QStringLiteral("Print the agenda of the months shown under the grids.")));
    command.addZoneOption();
    command.addFileArguments();
    command.addConfigOption();

    QStringList files;
    QTimeZone zone;
    int exitCode = command.parseFilesAndZone(arguments, &files, &zone);
    if (exitCode >= 0)
        return exitCode;
    const QCommandLineParser &parser = command.parser();

    const QDate today = Cli::today(zone);
    QDate month(today.year(), today.month(), 1);
    if (parser.isSet(QStringLiteral("month"))) {
        const QString text = parser.value(QStringLiteral("month"));
        static const QRegularExpression yearMonth(QStringLiteral("^(\\d{4})-(\\d{2})$"));
        const QRegularExpressionMatch match = yearMonth.match(text);
        // The pattern takes any two digits as a month; 2025-13 matches but gives an invalid date,
        // which is refused below. Other text is read as a date relative to today.
        const QDate date = match.hasMatch()
                ? QDate(match.captured(1).toInt(), match.captured(2).toInt(), 1)
                : parseDate(text, today);
        if (!date.isValid())
            return command.usageError(
                    QLatin1String("--month: not a month (YYYY-MM) or a date: ") + text);
        month = QDate(date.year(), date.month(), 1);
    }
    int count = 1;
    if (parser.isSet(QStringLiteral("months"))) {
        if (!positiveValue(command, QStringLiteral("months"), &count, &exitCode))
            return exitCode;
        if (count > maxMonths)
            return command.usageError(QStringLiteral("--months: at most %1 months").arg(maxMonths));
    }
    int weekStart = 0;
    if (!weekStartValue(command, &weekStart, &exitCode))
        return exitCode;
    const QDate first = month;
    // The last day of the last month: three months from April 2025 reach 1 July, less one day is
    // 30 June.
    const QDate last = month.addMonths(count).addDays(-1);
    // If the months run past what QDate can hold, windowInRange is not called and exitCode is not
    // set, so the return has to tell the two cases apart.
    if (!last.isValid() || !windowInRange(command, last, &exitCode))
        return last.isValid() ? exitCode : command.usageError(QStringLiteral("no such month"));

    bool failed = false;
    const QVector<LoadedCalendar> calendars = loadCalendars(files, zone, &failed);
    if (calendars.isEmpty())
        return ExitFailure;
    const QVector<Entry> entries = collectEntries(calendars, first, last, zone);
    QSet<qint64> marked;
    for (const Entry &entry : entries) {
        // Cancelled items get no mark but stay in entries, so --agenda still lists them.
        if (entry.incidence->status() != Incidence::StatusCanceled)
            markDays(entry, first, last, &marked);
    }

    Style style;
    style.colour = useColour();
    style.today = today;
    // A width that is not positive counts as unknown, and 80 columns are assumed.
    const int columns = terminalColumns() > 0 ? terminalColumns() : 80;
    // The last month in a row needs no gap after it, so one gap is added to the width before
    // dividing: 80 columns give 83 / 30 = 2 months, 87 give 3. The lower bound keeps one month
    // even on a very narrow terminal.
    const int perRow = qBound(1, (columns + monthGap) / (monthWidth + monthGap), maxMonthsPerRow);
    QTextStream &stream = out();
    for (int row = 0; row < count; row += perRow) {
        if (row > 0)
            stream << '\n';
        QVector<QStringList> grids;
        // Months take a different number of week lines, so the tallest grid sets the height of the
        // row.
        int height = 0;
        for (int i = row; i < qMin(count, row + perRow); ++i) {
            grids.append(monthLines(month.addMonths(i), weekStart, marked, style));
            height = qMax(height, int(grids.constLast().size()));
        }
        for (int line = 0; line < height; ++line) {
            QString text;
            for (int i = 0; i < grids.size(); ++i) {
                if (i > 0)
                    text += QString(monthGap, QLatin1Char(' '));
                // A grid that has run out of lines is filled with blanks of full width, to keep
                // the months to its right in their columns.
                text += line < grids.at(i).size() ? grids.at(i).at(line)
                                                  : QString(monthWidth, QLatin1Char(' '));
            }
            stream << rightTrimmed(text) << '\n';
        }
    }
    if (parser.isSet(QStringLiteral("agenda"))) {
        stream << '\n';
        printTable(entries, first, last, zone);
    }
    stream.flush();
    return failed ? ExitFailure : ExitSuccess;
}

} // namespace Cli
