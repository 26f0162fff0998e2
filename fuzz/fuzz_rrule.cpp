// Parses the input as an RRULE value, starts the rule at one of a few fixed
// date-times chosen from the text, and runs bounded queries: every occurrence
// in the year after the start, a chain of next occurrences and the day
// queries. Each must return within the expansion caps and keep its contract:
// the listing ascends inside its window, next lies strictly after the instant
// asked, the occurrences the chain finds inside the window are in the listing,
// and every listed occurrence falls on a day the rule recurs on.
#include "fuzzsupport.h"

#include <Velmora/icalformat.h>
#include <Velmora/recurrencerule.h>

#include <QDateTime>
#include <QTimeZone>

using namespace Velmora;

namespace {

constexpr int nextChainSteps = 50;
constexpr int dayChecks = 20;

QDateTime startFor(const QByteArray &text)
{
    uint hash = 2166136261u;
    for (const char c : text)
        hash = (hash ^ uchar(c)) * 16777619u;
    const QDate date(1995 + int(hash % 40), 1 + int((hash >> 6) % 12), 1 + int((hash >> 10) % 31));
    const QTime time(int((hash >> 15) % 24), int((hash >> 20) % 4) * 15, 0);
    switch ((hash >> 24) % 5) {
    case 0:
        return QDateTime(date, time, Qt::UTC);
    case 1:
        return QDateTime(date, time, Qt::LocalTime);
    case 2:
        return QDateTime(date, time, QTimeZone(QByteArrayLiteral("America/New_York")));
    case 3:
        return QDateTime(date, time, QTimeZone(QByteArrayLiteral("Australia/Lord_Howe")));
    default:
        return QDateTime(date, time, QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quietMessages();
    const QByteArray text = fuzz::bytes(data, size);
    RecurrenceRule rule;
    ICalFormat format;
    if (!format.fromString(&rule, QString::fromLatin1(text)))
        return 0;
    QDateTime start = startFor(text);
    if (!start.isValid())
        start = QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC);
    rule.setStartDt(start);
    rule.setAllDay(text.size() % 7 == 0);

    const QDateTime from = start.addSecs(-1);
    const QDateTime to = start.addDays(366);
    const QList<QDateTime> times = rule.timesInInterval(from, to);
    // A count-limited rule whose count the caps could not reach ends its
    // listing with one invalid date-time.
    const bool complete = times.isEmpty() || times.last().isValid();
    const int valid = complete ? times.size() : times.size() - 1;
    for (int i = 0; i < valid; ++i) {
        fuzz::check(times[i].isValid() && times[i] >= from && times[i] <= to, "listing in window");
        fuzz::check(i == 0 || times[i - 1] < times[i], "listing ascends");
    }

    QDateTime at = from;
    for (int step = 0; step < nextChainSteps; ++step) {
        const QDateTime next = rule.getNextDate(at);
        if (!next.isValid())
            break;
        fuzz::check(next > at, "next lies after");
        if (complete && next <= to && valid < 10000)
            fuzz::check(times.contains(next), "next is listed");
        at = next;
    }

    const QTimeZone zone = start.timeZone();
    for (int i = 0; i < valid && i < dayChecks; ++i) {
        const QDate day = rule.allDay() ? times[i].date() : times[i].toTimeZone(zone).date();
        fuzz::check(rule.recursOn(day, zone), "listed day recurs");
        if (!rule.allDay())
            fuzz::check(rule.recursAt(times[i]), "listed time recurs");
    }
    rule.recurTimesOn(start.date(), zone);
    rule.getPreviousDate(to);
    rule.durationTo(to);

    // What was read writes as a rule with the same frequency and interval;
    // the writer leaves out a rule without a frequency.
    if (rule.recurrenceType() == RecurrenceRule::PeriodNone)
        return 0;
    // The property comes folded at 75 octets (RFC 5545 §3.1).
    const QString written = format.toString(&rule).remove(QLatin1String("\r\n "));
    RecurrenceRule back;
    const int colon = written.indexOf(QLatin1Char(':'));
    fuzz::check(colon > 0, "a rule writes");
    fuzz::check(format.fromString(&back, written.mid(colon + 1).trimmed()), "written rule reads");
    fuzz::check(back.recurrenceType() == rule.recurrenceType(), "frequency kept");
    fuzz::check(back.frequency() == rule.frequency(), "interval kept");
    return 0;
}
