#ifndef VELMORA_CALENDARFIXTURE_H
#define VELMORA_CALENDARFIXTURE_H

#include <Velmora/event.h>
#include <Velmora/journal.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/todo.h>

#include <QDateTime>
#include <QTimeZone>

// A small calendar for the date-query tests: single, multi-day, all-day and
// recurring events (one with a moved exception) in two zones, plus a to-do and
// a journal. The calendar's zone is Europe/Berlin. Summaries name the items;
// the day-by-day expectations are in the tests.
namespace VelmoraTest {

Velmora::Event::Ptr makeEvent(
        const QString &summary, const QDateTime &start, const QDateTime &end, bool allDay = false);

// Fills a calendar in Europe/Berlin with the fixture items of May 2024:
// "single"  3 May 10:00-11:00 Berlin
// "multi"   3 May 22:00 - 5 May 02:00 Berlin
// "allday"  7 May, all day
// "weekly"  Mondays 20:00 - Tuesdays 04:00 Berlin, from 6 May, 3 times
// "daily"   09:00-10:00 New York (15:00 Berlin) from 1 May, 10 times, except 4 May
// "moved"   the exception of "daily" for 5 May, moved to 12 May 14:00 Berlin
// "task"    a to-do due 4 May 12:00 Berlin
// "diary"   a journal on 3 May 08:00 Berlin
Velmora::MemoryCalendar::Ptr makeFixtureCalendar();

// The plain collection of alarms: the calendar's alarm helpers over every
// event and every open to-do, which the calendar's alarm index must agree
// with.
class AlarmScanCalendar : public Velmora::MemoryCalendar
{
public:
    using Velmora::MemoryCalendar::MemoryCalendar;

    Velmora::Alarm::List scanAlarms(const QDateTime &from, const QDateTime &to) const
    {
        Velmora::Alarm::List result;
        const auto collect = [&](const Velmora::Incidence::Ptr &incidence) {
            if (incidence->recurs())
                appendRecurringAlarms(result, incidence, from, to);
            else
                appendAlarms(result, incidence, from, to);
        };
        for (const Velmora::Event::Ptr &event : rawEvents())
            collect(event);
        for (const Velmora::Todo::Ptr &todo : rawTodos()) {
            if (!todo->isCompleted())
                collect(todo);
        }
        return result;
    }
};

} // namespace VelmoraTest

#endif
