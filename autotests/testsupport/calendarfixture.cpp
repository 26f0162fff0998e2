#include "calendarfixture.h"

#include <Velmora/recurrence.h>
#include "testsupport.h"

namespace VelmoraTest {

using namespace Velmora;

Event::Ptr makeEvent(
        const QString &summary, const QDateTime &start, const QDateTime &end, bool allDay)
{
    Event::Ptr event(new Event);
    event->setSummary(summary);
    event->setDtStart(start);
    event->setDtEnd(end);
    event->setAllDay(allDay);
    return event;
}

MemoryCalendar::Ptr makeFixtureCalendar()
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(berlin()));
    calendar->addEvent(makeEvent(
            QStringLiteral("single"), at(berlin(), 2024, 5, 3, 10), at(berlin(), 2024, 5, 3, 11)));
    calendar->addEvent(makeEvent(
            QStringLiteral("multi"), at(berlin(), 2024, 5, 3, 22), at(berlin(), 2024, 5, 5, 2)));
    calendar->addEvent(makeEvent(
            QStringLiteral("allday"), at(berlin(), 2024, 5, 7), at(berlin(), 2024, 5, 7), true));

    Event::Ptr weekly = makeEvent(
            QStringLiteral("weekly"), at(berlin(), 2024, 5, 6, 20), at(berlin(), 2024, 5, 7, 4));
    weekly->recurrence()->setWeekly(1);
    weekly->recurrence()->setDuration(3);
    calendar->addEvent(weekly);

    Event::Ptr daily = makeEvent(
            QStringLiteral("daily"), at(newYork(), 2024, 5, 1, 9), at(newYork(), 2024, 5, 1, 10));
    daily->recurrence()->setDaily(1);
    daily->recurrence()->setDuration(10);
    daily->recurrence()->addExDateTime(at(newYork(), 2024, 5, 4, 9));
    calendar->addEvent(daily);

    Incidence::Ptr moved = Calendar::createException(daily, at(newYork(), 2024, 5, 5, 9));
    moved->setSummary(QStringLiteral("moved"));
    moved->setDtStart(at(berlin(), 2024, 5, 12, 14));
    moved.staticCast<Event>()->setDtEnd(at(berlin(), 2024, 5, 12, 15));
    calendar->addIncidence(moved);

    Todo::Ptr task(new Todo);
    task->setSummary(QStringLiteral("task"));
    task->setDtDue(at(berlin(), 2024, 5, 4, 12));
    calendar->addTodo(task);

    Journal::Ptr diary(new Journal);
    diary->setSummary(QStringLiteral("diary"));
    diary->setDtStart(at(berlin(), 2024, 5, 3, 8));
    calendar->addJournal(diary);
    return calendar;
}

} // namespace VelmoraTest
