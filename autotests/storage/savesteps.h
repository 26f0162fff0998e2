// The edits of the process tests of SqliteStorage, shared by the test and its
// child process: step n adds one event, changes an older one and the counter
// event, and every seventh step deletes one. The state after step n is a pure
// function of n, so that whoever opens the database can tell which step it
// holds and whether it holds all of that step and nothing of the next.
#ifndef VELMORA_TEST_SAVESTEPS_H
#define VELMORA_TEST_SAVESTEPS_H

#include <Velmora/event.h>
#include <Velmora/memorycalendar.h>

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTimeZone>

namespace SaveSteps {

inline QString counterUid()
{
    return QStringLiteral("counter@steps.example.org");
}

inline QString stepUid(int step)
{
    return QStringLiteral("step-%1@steps.example.org").arg(step);
}

// The step the calendar holds: the counter's summary, 0 before the first.
inline int stepOf(const Velmora::Calendar &calendar)
{
    const Velmora::Event::Ptr counter = calendar.event(counterUid());
    return counter ? counter->summary().toInt() : 0;
}

// Applies step @p step (1, 2, ...) to a calendar that holds step - 1.
inline void applyStep(Velmora::Calendar &calendar, int step)
{
    Velmora::Event::Ptr counter = calendar.event(counterUid());
    if (!counter) {
        counter.reset(new Velmora::Event);
        counter->setUid(counterUid());
        counter->setDtStart(QDateTime(QDate(2025, 1, 1), QTime(8, 0), QTimeZone::utc()));
        counter->setSummary(QStringLiteral("0"));
        calendar.addEvent(counter);
    }
    counter->setSummary(QString::number(step));

    Velmora::Event::Ptr event(new Velmora::Event);
    event->setUid(stepUid(step));
    event->setDtStart(
            QDateTime(QDate(2025, 1, 1).addDays(step % 400), QTime(9, 0), QTimeZone::utc()));
    event->setDtEnd(event->dtStart().addSecs(3600));
    event->setSummary(QStringLiteral("Step %1").arg(step));
    calendar.addEvent(event);

    if (const Velmora::Event::Ptr older = calendar.event(stepUid(step / 2)))
        older->setDescription(QStringLiteral("touched at step %1").arg(step));
    if (step % 7 == 0) {
        if (const Velmora::Event::Ptr gone = calendar.event(stepUid(step - 5)))
            calendar.deleteEvent(gone);
    }
}

// What the calendar holds, uid by uid: summary and description.
inline QMap<QString, QString> contents(const Velmora::Calendar &calendar)
{
    QMap<QString, QString> map;
    const Velmora::Event::List events = calendar.rawEvents();
    for (const Velmora::Event::Ptr &event : events)
        map.insert(event->uid(), event->summary() + QLatin1Char('|') + event->description());
    return map;
}

// What a calendar holds after step @p step.
inline QMap<QString, QString> expectedContents(int step)
{
    Velmora::MemoryCalendar calendar(QTimeZone::utc());
    for (int n = 1; n <= step; ++n)
        applyStep(calendar, n);
    return contents(calendar);
}

} // namespace SaveSteps

#endif
