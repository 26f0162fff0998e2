#include "occurrencescan.h"

#include <Velmora/period.h>
#include <Velmora/recurrence.h>

#include <QSet>

using namespace Velmora;

namespace VelmoraTest {

namespace {

// The instant a day begins; a day that the zone skips begins and ends when
// the next one begins.
QDateTime midnight(const QDate &date, const QTimeZone &zone)
{
    QDateTime start = date.startOfDay(zone);
    for (QDate next = date.addDays(1); !start.isValid(); next = next.addDays(1))
        start = next.startOfDay(zone);
    return start;
}

// Whether [start, end) (or the instant start) of an occurrence of event
// lies in [from, to).
bool inWindow(const Event &event, const QDateTime &start, const QDateTime &end,
        const QDateTime &from, const QDateTime &to, const QTimeZone &zone)
{
    if (!start.isValid())
        return false;
    if (event.allDay()) {
        const QDate last = end.isValid() && end.date() > start.date() ? end.date() : start.date();
        return midnight(start.date(), zone) < to && midnight(last.addDays(1), zone) > from;
    }
    if (end.isValid() && end > start)
        return start < to && end > from;
    return start >= from && start < to;
}

QDateTime endOf(const Event &event, const QDateTime &start)
{
    if (event.recurs()) {
        const Period period = event.recurrence()->rDateTimePeriod(start);
        if (period.isValid())
            return period.end();
    }
    if (event.allDay())
        return start.addDays(qMax<qint64>(0, event.dtStart().date().daysTo(event.dtEnd().date())));
    if (event.hasDuration())
        return event.duration().end(start);
    return start.addSecs(event.dtStart().secsTo(event.dtEnd()));
}

} // namespace

Event::List plainEventsInWindow(
        const Calendar &calendar, const QDateTime &from, const QDateTime &to, const QTimeZone &zone)
{
    Event::List result;
    if (!(from < to))
        return result;
    const Event::List events = calendar.rawEvents();
    for (const Event::Ptr &event : events) {
        if (!event->recurs()) {
            if (inWindow(*event, event->dtStart(), event->dtEnd(), from, to, zone))
                result.append(event);
            continue;
        }
        // The occurrences that exceptions replace: by date in an all-day
        // series, else by instant.
        QSet<qint64> replaced;
        const Incidence::List exceptions = calendar.instances(event);
        for (const Incidence::Ptr &exception : exceptions) {
            const QDateTime id = exception->recurrenceId();
            replaced.insert(event->allDay() ? id.date().toJulianDay() : id.toMSecsSinceEpoch());
        }
        const qint64 days = qMax<qint64>(0, event->dtStart().date().daysTo(event->dtEnd().date()));
        const Recurrence *recurrence = event->recurrence();
        QList<QDateTime> times =
                recurrence->timesInInterval(from.addDays(-days - 3), to.addDays(3));
        // The start is the first occurrence, whether or not a rule gives it
        // (an exception rule may take it out).
        const QDateTime first = recurrence->startDateTime();
        if (!times.contains(first) && recurrence->exRules().isEmpty()
                && !recurrence->exDateTimes().contains(first)
                && !recurrence->exDates().contains(first.date())) {
            times.prepend(first);
        }
        for (const QDateTime &t : times) {
            const qint64 key = event->allDay() ? t.date().toJulianDay() : t.toMSecsSinceEpoch();
            if (!replaced.contains(key) && inWindow(*event, t, endOf(*event, t), from, to, zone)) {
                result.append(event);
                break;
            }
        }
    }
    return result;
}

QStringList plainSummariesForDays(
        const Calendar &calendar, const QDate &start, const QDate &end, const QTimeZone &zone)
{
    QStringList result;
    const Event::List events =
            plainEventsInWindow(calendar, midnight(start, zone), midnight(end.addDays(1), zone), zone);
    for (const Event::Ptr &event : events)
        result << event->summary();
    result.sort();
    return result;
}

} // namespace VelmoraTest
