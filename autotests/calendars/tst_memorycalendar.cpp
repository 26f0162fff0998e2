#include "calendarfixture.h"
#include "listsupport.h"
#include "occurrencescan.h"
#include "splitmix64.h"
#include "testsupport.h"
#include "zonedtime_p.h"

#include <Velmora/alarm.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>

#include <QTest>

#include <iterator>
#include <random>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

QStringList sortedSummaries(const Incidence::List &list)
{
    QStringList result = summaries(list);
    result.sort();
    return result;
}

template <typename List>
QStringList sortedSummaries(const List &list)
{
    QStringList result = summaries(list);
    result.sort();
    return result;
}

// The date query as a plain scan over every event, without the date index or
// any cached bounds: what the indexed query must answer.
QStringList referenceEventsForDate(const Calendar &calendar, const QDate &date)
{
    return plainSummariesForDays(calendar, date, date, calendar.timeZone());
}

// The range query as a plain scan over every event, comparing date-times.
QStringList referenceEventsInRange(const Calendar &calendar, const QDate &start, const QDate &end,
        const QTimeZone &zone, bool inclusive)
{
    // A window of days: the events with an occurrence in it.
    if (!inclusive && start.isValid() && end.isValid())
        return plainSummariesForDays(calendar, start, end, zone);
    const QDateTime rs = start.isValid() ? QDateTime(start, QTime(0, 0), zone) : QDateTime();
    const QDateTime re = end.isValid() ? QDateTime(end, QTime(23, 59, 59, 999), zone) : QDateTime();
    QStringList result;
    for (const Event::Ptr &event : calendar.rawEvents()) {
        const QDateTime eventStart = event->dtStart();
        if (!event->recurs() && event->allDay()) {
            // An all-day event's dates are the same in every zone.
            const QDate first = eventStart.date();
            const QDate last = event->dtEnd().date();
            if (!(end.isValid() && first > end) && !(inclusive && start.isValid() && first < start)
                    && !(start.isValid() && last < start)
                    && !(inclusive && end.isValid() && last > end)) {
                result << event->summary();
            }
            continue;
        }
        if ((re.isValid() && eventStart > re) || (inclusive && rs.isValid() && eventStart < rs))
            continue;
        bool found;
        if (!event->recurs()) {
            found = !(rs.isValid() && event->dtEnd() < rs)
                    && !(inclusive && re.isValid() && event->dtEnd() > re);
        } else if (event->recurrence()->duration() != -1) {
            const QDate endDate = event->recurrence()->endDate();
            const QDateTime last = QDateTime(endDate, QTime(23, 59, 59, 999), zone);
            found = endDate.isValid() && !(rs.isValid() && last < rs)
                    && !(inclusive && re.isValid() && last > re);
        } else {
            found = !inclusive;
        }
        if (found)
            result << event->summary();
    }
    result.sort();
    return result;
}

// Records the calendar observer calls as text, in order.
// Registers itself for its lifetime, so that a failing test leaves no
// dangling observer behind.
class CalendarRecorder : public Calendar::CalendarObserver
{
public:
    explicit CalendarRecorder(Calendar *calendar)
        : m_calendar(calendar)
    {
        m_calendar->registerObserver(this);
    }
    ~CalendarRecorder() override { m_calendar->unregisterObserver(this); }

    void calendarModified(bool modified, Calendar *) override
    {
        calls << QStringLiteral("modified %1").arg(modified);
    }
    void calendarIncidenceAdded(const Incidence::Ptr &incidence) override
    {
        calls << QStringLiteral("added ") + incidence->summary();
    }
    void calendarIncidenceChanged(const Incidence::Ptr &incidence) override
    {
        calls << QStringLiteral("changed ") + incidence->summary();
    }
    void calendarIncidenceAboutToBeDeleted(const Incidence::Ptr &incidence) override
    {
        calls << QStringLiteral("aboutToBeDeleted ") + incidence->summary();
    }
    void calendarIncidenceDeleted(const Incidence::Ptr &incidence, const Calendar *) override
    {
        calls << QStringLiteral("deleted ") + incidence->summary();
    }
    QStringList calls;

private:
    Calendar *m_calendar;
};

using Random = SplitMix64;

Event::Ptr dailyEvent(const QString &summary, const QDateTime &start, int count)
{
    Event::Ptr event = makeEvent(summary, start, start.addSecs(3600));
    event->recurrence()->setDaily(1);
    event->recurrence()->setDuration(count);
    return event;
}

} // namespace

class tst_MemoryCalendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixtureByDate_data();
    void fixtureByDate();
    void indexedQueryMatchesScan();
    void steppedEventsMatchScan();
    void reindexOnChange();
    void reindexOnZoneChange();
    void sharedDateMatchesScan();
    void relationLoops();
    void storage();
    void exceptionsAndDeletion();
    void deletionTracking();
    void deleteMissing();
    void nullIncidence();
    void observerCalls();
    void closeEmpties();
    void otherZoneQuery();
    void rangeQueryMatchesScan();
    void rangeQuery_data();
    void rangeQuery();
    void todoRange();
    void alarms_data();
    void alarms();
    void recurringAlarmRepetitions();
    void zeroSnoozeAlarm();
    void frequentRecurrenceAlarms_data();
    void frequentRecurrenceAlarms();
    void alarmsMatchEveryAlarm();
    void alarmsSkipCompletedTodos();
    void alarmIndexMatchesScan_data();
    void alarmIndexMatchesScan();
    void alarmIndexAcrossDaylightSaving_data();
    void alarmIndexAcrossDaylightSaving();
    void instanceLookupByRecurrenceId();
    void longAllDaySpanBeforeStart_data();
    void longAllDaySpanBeforeStart();
};

void tst_MemoryCalendar::fixtureByDate_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("todos");
    QTest::addColumn<QStringList>("journals");

    const auto row = [](int day, const QStringList &events, const QStringList &todos = {},
                             const QStringList &journals = {}) {
        QTest::addRow("May %d", day) << QDate(2024, 5, day) << events << todos << journals;
    };
    row(1, strings({"daily"}));
    row(2, strings({"daily"}));
    row(3, strings({"daily", "multi", "single"}), {}, strings({"diary"}));
    // The exception date removes the occurrence; the multi-day event goes on.
    row(4, strings({"multi"}), strings({"task"}));
    // An event ending at 02:00 still touches its last day; the daily
    // occurrence of 5 May was moved to 12 May.
    row(5, strings({"multi"}));
    row(6, strings({"daily", "weekly"}));
    // The weekly event's occurrence of Monday runs into Tuesday.
    row(7, strings({"allday", "daily", "weekly"}));
    row(8, strings({"daily"}));
    row(10, strings({"daily"}));
    row(11, {});
    // The moved exception is found on its own day.
    row(12, strings({"moved"}));
    row(13, strings({"weekly"}));
    row(14, strings({"weekly"}));
    row(15, {});
    row(21, strings({"weekly"}));
    row(27, {});
}

void tst_MemoryCalendar::fixtureByDate()
{
    QFETCH(QDate, date);
    QFETCH(QStringList, events);
    QFETCH(QStringList, todos);
    QFETCH(QStringList, journals);

    const MemoryCalendar::Ptr calendar = makeFixtureCalendar();
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(date)), events);
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(date, berlin())), events);
    QCOMPARE(sortedSummaries(calendar->rawTodosForDate(date)), todos);
    QCOMPARE(sortedSummaries(calendar->rawJournalsForDate(date)), journals);
    // A second query gives the same answer from the cached bounds.
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(date)), events);
}

void tst_MemoryCalendar::indexedQueryMatchesScan()
{
    // Recurrences of several periods and ends, in three zones, around a
    // daylight-saving change, compared with the plain scan day by day.
    const MemoryCalendar::Ptr calendar = makeFixtureCalendar();
    const QList<QTimeZone> zones {berlin(), newYork(), tokyo()};
    int n = 0;
    for (const QTimeZone &zone : zones) {
        for (int hour : {0, 9, 23}) {
            const QDateTime start = at(zone, 2024, 3, 28, hour);
            Event::Ptr daily = dailyEvent(QStringLiteral("d%1").arg(n++), start, 5);
            calendar->addEvent(daily);
            Event::Ptr weekly =
                    makeEvent(QStringLiteral("w%1").arg(n++), start, start.addSecs(30 * 3600));
            weekly->recurrence()->setWeekly(2);
            weekly->recurrence()->setEndDate(QDate(2024, 5, 30));
            calendar->addEvent(weekly);
            Event::Ptr monthly = makeEvent(QStringLiteral("m%1").arg(n++), start, start);
            monthly->recurrence()->setMonthly(1);
            calendar->addEvent(monthly);
            Event::Ptr hourly = makeEvent(QStringLiteral("h%1").arg(n++), start, start);
            hourly->recurrence()->setHourly(7);
            hourly->recurrence()->setDuration(12);
            calendar->addEvent(hourly);
        }
    }
    Event::Ptr allDay = makeEvent(QStringLiteral("yearly all-day"), at(berlin(), 2024, 3, 31),
            at(berlin(), 2024, 4, 1), true);
    allDay->recurrence()->setYearly(1);
    calendar->addEvent(allDay);

    Event::Ptr allDayWeekly = makeEvent(QStringLiteral("all-day weekends"), at(tokyo(), 2024, 4, 6),
            at(tokyo(), 2024, 4, 7), true);
    allDayWeekly->recurrence()->setWeekly(1);
    allDayWeekly->recurrence()->setDuration(6);
    allDayWeekly->recurrence()->addExDate(QDate(2024, 4, 13));
    calendar->addEvent(allDayWeekly);
    Event::Ptr extraDates = makeEvent(QStringLiteral("extra dates"), at(newYork(), 2024, 4, 2, 22),
            at(newYork(), 2024, 4, 3, 1));
    extraDates->recurrence()->setMonthly(1);
    extraDates->recurrence()->addMonthlyPos(1, ushort(2));
    extraDates->recurrence()->setDuration(3);
    extraDates->recurrence()->addRDateTime(at(newYork(), 2024, 6, 20, 23));
    extraDates->recurrence()->addRDate(QDate(2024, 6, 25));
    calendar->addEvent(extraDates);

    // A change of a plain event clears the answers remembered per day but
    // not the other events' windows, so that every query below reaches them.
    const Event::Ptr probe = makeEvent(
            QStringLiteral("probe"), at(berlin(), 2024, 1, 1, 9), at(berlin(), 2024, 1, 1, 10));
    calendar->addEvent(probe);
    const auto compareDay = [&](const QDate &date) {
        probe->setDescription(date.toString(Qt::ISODate));
        QCOMPARE(sortedSummaries(calendar->rawEventsForDate(date)),
                referenceEventsForDate(*calendar, date));
    };
    // Forwards and backwards day by day, which gives the events windows of
    // candidate days in both directions, then by jumps, which the exact test
    // answers, and a wandering walk that leaves windows and comes back.
    for (QDate date(2024, 3, 20); date <= QDate(2024, 7, 10); date = date.addDays(1))
        compareDay(date);
    for (QDate date(2024, 12, 31); date >= QDate(2024, 3, 20); date = date.addDays(-1))
        compareDay(date);
    for (QDate date(2025, 7, 10); date >= QDate(2024, 3, 20); date = date.addDays(-3))
        compareDay(date);
    const int steps[] = {
            1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, 1, 1, 2, 1, -40, 1, 1, 1, 1, 1, 1, 1, 1};
    QDate wandering(2024, 3, 25);
    for (int round = 0; round < 12; ++round) {
        for (int step : steps) {
            wandering = wandering.addDays(step);
            compareDay(wandering);
        }
        wandering = wandering.addDays(45);
    }
    // Changes after the queries: answers remembered for these days go with them.
    calendar->event(calendar->rawEventsForDate(QDate(2024, 3, 29), QTimeZone(), EventSortBySummary)
                            .first()
                            ->uid())
            ->recurrence()
            ->setDuration(1);
    extraDates->recurrence()->addExDateTime(at(newYork(), 2024, 6, 20, 23));
    allDay->setDtEnd(at(berlin(), 2024, 4, 3));
    for (QDate date(2024, 3, 20); date <= QDate(2024, 7, 10); date = date.addDays(1))
        compareDay(date);
    calendar->setTimeZone(tokyo());
    for (QDate date(2024, 3, 20); date <= QDate(2024, 5, 10); date = date.addDays(1))
        compareDay(date);
}

void tst_MemoryCalendar::steppedEventsMatchScan()
{
    // Daily and weekly events around daylight-saving changes in several
    // zones, most of them simple enough for the numbers the calendar records
    // when it indexes them, the others with what makes it ask the event
    // itself (all-day, a count, a second rule, an exception rule, extra or
    // excepted dates, a BY list, another zone), compared with the plain scan.
    std::mt19937 random(20250617);
    const auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    struct Zone
    {
        const char *id;
        QDate transition;
    };
    const Zone zones[] = {{"Europe/Berlin", QDate(2025, 3, 30)},
            {"Europe/Berlin", QDate(2025, 10, 26)}, {"America/New_York", QDate(2025, 11, 2)},
            {"Australia/Lord_Howe", QDate(2025, 4, 6)}, {"America/Sao_Paulo", QDate(2018, 11, 4)},
            {"Pacific/Apia", QDate(2011, 12, 30)}, {"Asia/Tokyo", QDate(2025, 3, 30)}};
    for (const Zone &z : zones) {
        const QTimeZone zone(z.id);
        QVERIFY(zone.isValid());
        const MemoryCalendar::Ptr calendar(new MemoryCalendar(zone));
        Event::List events;
        for (int i = 0; i < 60; ++i) {
            const int kind = uniform(0, 11);
            const bool allDay = kind == 1;
            // Times near the usual transition hours land in gaps and repeated hours.
            const QTime time = uniform(0, 2) == 0
                    ? QTime(uniform(0, 3), uniform(0, 3) * 15, uniform(0, 1) * 30)
                    : QTime(uniform(0, 23), uniform(0, 59), uniform(0, 59));
            const QDate startDate = z.transition.addDays(-uniform(0, 30));
            const QTimeZone eventZone = kind == 2 ? tokyo() : zone;
            const QDateTime start =
                    makeDateTime(startDate, allDay ? QTime(0, 0) : time, eventZone);
            QVERIFY(start.isValid());
            // Some occurrences reach into the next days.
            const int length = uniform(0, 3) == 0 ? uniform(1, 3) * 86400 - 3600 : 1800;
            const Event::Ptr event = makeEvent(QStringLiteral("e%1").arg(i), start,
                    allDay ? start.addDays(length / 86400) : start.addSecs(length), allDay);
            Recurrence *recurrence = event->recurrence();
            if (uniform(0, 1))
                recurrence->setWeekly(uniform(1, 3));
            else
                recurrence->setDaily(uniform(1, 9));
            if (uniform(0, 2) == 0)
                recurrence->setEndDateTime(
                        start.addSecs(qint64(uniform(0, 60)) * 86400 + uniform(-7200, 7200)));
            RecurrenceRule *rule = recurrence->defaultRRule();
            switch (kind) {
            case 3:
                recurrence->setDuration(uniform(1, 20));
                break;
            case 4: {
                auto *second = new RecurrenceRule(*rule);
                second->setFrequency(rule->frequency() + 2);
                second->setStartDt(start.addSecs(5400));
                recurrence->addRRule(second);
                break;
            }
            case 5: {
                auto *exception = new RecurrenceRule(*rule);
                exception->setFrequency(2 * rule->frequency());
                recurrence->addExRule(exception);
                break;
            }
            case 6:
                recurrence->addExDate(startDate.addDays(uniform(1, 30)));
                break;
            case 7:
                recurrence->addExDateTime(start.addDays(uniform(1, 30)));
                break;
            case 8:
                recurrence->addRDate(startDate.addDays(uniform(1, 30)));
                break;
            case 9:
                recurrence->addRDateTime(start.addSecs(qint64(uniform(1, 30)) * 86400 + 3600));
                break;
            case 10:
                rule->setByHours({time.hour(), (time.hour() + 5) % 24});
                break;
            default:
                break;
            }
            calendar->addEvent(event);
            events.append(event);
        }
        const QByteArray context = QByteArray(z.id) + ' ' + z.transition.toString().toUtf8();
        const auto compare = [&](const QDate &date) {
            QCOMPARE(sortedSummaries(calendar->rawEventsForDate(date)),
                    referenceEventsForDate(*calendar, date));
        };
        // Days asked apart from each other (the exact test), then a walk.
        for (QDate date = z.transition.addDays(-35); date <= z.transition.addDays(70);
                date = date.addDays(uniform(1, 4))) {
            compare(date);
            if (QTest::currentTestFailed())
                QFAIL(context.constData());
        }
        // Changes after indexing are recorded again: a start moved, a step
        // changed, an exception added, all through the change protocol.
        for (int i = 0; i < events.size(); i += 3) {
            const Event::Ptr &event = events.at(i);
            switch (i % 4) {
            case 0:
                event->setDtStart(event->dtStart().addSecs(3 * 3600 + 60));
                break;
            case 1:
                event->recurrence()->setDaily(2);
                break;
            case 2:
                event->recurrence()->addExDate(z.transition.addDays(1));
                break;
            default:
                event->recurrence()->addRDate(z.transition.addDays(2));
                break;
            }
        }
        for (QDate date = z.transition.addDays(-20); date <= z.transition.addDays(20);
                date = date.addDays(1)) {
            compare(date);
            if (QTest::currentTestFailed())
                QFAIL(context.constData());
        }
        // In another zone every record is made again.
        calendar->setTimeZone(zone == berlin() ? newYork() : berlin());
        for (QDate date = z.transition.addDays(-10); date <= z.transition.addDays(30);
                date = date.addDays(uniform(1, 3))) {
            compare(date);
            if (QTest::currentTestFailed())
                QFAIL(context.constData());
        }
    }
}

void tst_MemoryCalendar::reindexOnChange()
{
    const MemoryCalendar::Ptr calendar = makeFixtureCalendar();
    const Event::Ptr single =
            calendar->rawEventsForDate(QDate(2024, 5, 3), berlin(), EventSortBySummary).last();
    QCOMPARE(single->summary(), QStringLiteral("single"));

    // Moving the start goes through update()/updated(), which re-indexes.
    single->setDtStart(at(berlin(), 2024, 5, 9, 10));
    single->setDtEnd(at(berlin(), 2024, 5, 9, 11));
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 3))),
            strings({"daily", "multi"}));
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 9))),
            strings({"daily", "single"}));

    // A single event that becomes recurring leaves the date index for the scan.
    single->recurrence()->setDaily(1);
    single->recurrence()->setDuration(2);
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 10))),
            strings({"daily", "single"}));
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 11))), QStringList());

    // A recurring event whose rule grows is found on its new days (the cached
    // bounds go with the change).
    single->recurrence()->setDuration(4);
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 12))),
            strings({"moved", "single"}));

    // The end of a multi-day event moves.
    const Event::Ptr multi = calendar->rawEventsForDate(QDate(2024, 5, 4)).first();
    multi->setDtEnd(at(berlin(), 2024, 5, 6, 1));
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 6))),
            strings({"daily", "multi", "weekly"}));

    // The same day asked again after each change: an answer remembered for
    // the day must not outlive an added, changed or deleted recurring event.
    const Event::Ptr added = dailyEvent(QStringLiteral("added"), at(berlin(), 2024, 5, 5, 8), 3);
    calendar->addEvent(added);
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 6))),
            strings({"added", "daily", "multi", "weekly"}));
    added->recurrence()->addExDate(QDate(2024, 5, 6));
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 6))),
            strings({"daily", "multi", "weekly"}));
    added->recurrence()->setExDates(QList<QDate>());
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 6))),
            strings({"added", "daily", "multi", "weekly"}));
    calendar->deleteEvent(added);
    QCOMPARE(sortedSummaries(calendar->rawEventsForDate(QDate(2024, 5, 6))),
            strings({"daily", "multi", "weekly"}));

    // A to-do's due date moves.
    const Todo::Ptr task = calendar->rawTodosForDate(QDate(2024, 5, 4)).first();
    task->setDtDue(at(berlin(), 2024, 5, 8, 12));
    QVERIFY(calendar->rawTodosForDate(QDate(2024, 5, 4)).isEmpty());
    QCOMPARE(summaries(calendar->rawTodosForDate(QDate(2024, 5, 8))), strings({"task"}));
}

void tst_MemoryCalendar::reindexOnZoneChange()
{
    MemoryCalendar calendar(QTimeZone::utc());
    calendar.addEvent(
            makeEvent(QStringLiteral("evening"), utc(2024, 3, 1, 20), utc(2024, 3, 1, 21)));
    Journal::Ptr journal(new Journal);
    journal->setSummary(QStringLiteral("note"));
    journal->setDtStart(utc(2024, 3, 1, 23));
    calendar.addJournal(journal);
    QCOMPARE(summaries(calendar.rawEventsForDate(QDate(2024, 3, 1))), strings({"evening"}));

    // Ten hours ahead, 20:00 UTC is 06:00 on the next day.
    calendar.setTimeZone(QTimeZone(QByteArrayLiteral("Australia/Brisbane")));
    QVERIFY(calendar.rawEventsForDate(QDate(2024, 3, 1)).isEmpty());
    QCOMPARE(summaries(calendar.rawEventsForDate(QDate(2024, 3, 2))), strings({"evening"}));
    QCOMPARE(summaries(calendar.rawJournalsForDate(QDate(2024, 3, 2))), strings({"note"}));

    // A change after the zone change goes to the right day as well.
    calendar.rawEvents().first()->setDtStart(utc(2024, 3, 2, 15));
    calendar.rawEvents().first()->setDtEnd(utc(2024, 3, 2, 16));
    QCOMPARE(summaries(calendar.rawEventsForDate(QDate(2024, 3, 3))), strings({"evening"}));
    QVERIFY(calendar.rawEventsForDate(QDate(2024, 3, 2)).isEmpty());
}

void tst_MemoryCalendar::sharedDateMatchesScan()
{
    // Many items on one date share a bucket of the date index: changes and
    // deletions of some must leave exactly the others there.
    const MemoryCalendar::Ptr calendar = makeFixtureCalendar();
    Event::List events;
    Todo::List todos;
    Journal::List journals;
    for (int i = 0; i < 24; ++i) {
        const QDateTime start = at(i % 3 ? berlin() : tokyo(), 2024, 5, 3, 8 + i % 12);
        events << makeEvent(QStringLiteral("e%1").arg(i), start, start.addSecs(1800));
        calendar->addEvent(events.last());
        Todo::Ptr todo(new Todo);
        todo->setSummary(QStringLiteral("t%1").arg(i));
        todo->setDtDue(at(berlin(), 2024, 5, 3, 8 + i % 12));
        todos << todo;
        calendar->addTodo(todo);
        Journal::Ptr journal(new Journal);
        journal->setSummary(QStringLiteral("j%1").arg(i));
        journal->setDtStart(at(berlin(), 2024, 5, 3, 8 + i % 12));
        journals << journal;
        calendar->addJournal(journal);
    }
    const auto referenceTodos = [&](const QDate &date) {
        QStringList result;
        for (const Todo::Ptr &todo : calendar->rawTodos()) {
            if (todo->hasDueDate() && todo->dtDue().toTimeZone(berlin()).date() == date)
                result << todo->summary();
        }
        result.sort();
        return result;
    };
    const auto referenceJournals = [&](const QDate &date) {
        QStringList result;
        for (const Journal::Ptr &journal : calendar->rawJournals()) {
            if (journal->dtStart().toTimeZone(berlin()).date() == date)
                result << journal->summary();
        }
        result.sort();
        return result;
    };
    const auto compareDays = [&] {
        for (QDate date(2024, 5, 1); date <= QDate(2024, 5, 6); date = date.addDays(1)) {
            QCOMPARE(sortedSummaries(calendar->rawEventsForDate(date)),
                    referenceEventsForDate(*calendar, date));
            QCOMPARE(sortedSummaries(calendar->rawTodosForDate(date)), referenceTodos(date));
            QCOMPARE(sortedSummaries(calendar->rawJournalsForDate(date)), referenceJournals(date));
        }
    };
    compareDays();
    // Taken out of the middle, the first and the last place of the bucket.
    for (int i : {23, 0, 11, 5, 17}) {
        calendar->deleteEvent(events.at(i));
        calendar->deleteTodo(todos.at(i));
        calendar->deleteJournal(journals.at(i));
        compareDays();
    }
    // Moved away and back, or only changed.
    for (int i = 1; i < 23; i += 4) {
        events.at(i)->setDtStart(events.at(i)->dtStart().addDays(1));
        events.at(i)->setDtEnd(events.at(i)->dtStart().addSecs(1800));
        todos.at(i)->setDtDue(todos.at(i)->dtDue().addDays(-1));
        journals.at(i)->setDtStart(journals.at(i)->dtStart().addDays(2));
        events.at(i + 1)->setSummary(events.at(i + 1)->summary() + QLatin1Char('*'));
        compareDays();
    }
    for (int i = 1; i < 23; i += 8) {
        events.at(i)->setDtStart(events.at(i)->dtStart().addDays(-1));
        events.at(i)->setDtEnd(events.at(i)->dtStart().addSecs(1800));
        compareDays();
    }
}

void tst_MemoryCalendar::relationLoops()
{
    // The calendar counts which uids its incidences name as parent, and walks
    // a new parent's chain only when the incidence's uid is named; the links
    // below close loops in every way that must still be caught.
    const auto makeTask = [](const QString &uid, const QString &parent) {
        Todo::Ptr todo(new Todo);
        todo->setUid(uid);
        todo->setSummary(uid);
        todo->setRelatedTo(parent);
        return todo;
    };
    MemoryCalendar calendar(berlin());

    // Added in order: c names b, b names a, a (added last) names c.
    calendar.addTodo(makeTask(QStringLiteral("c"), QStringLiteral("b")));
    calendar.addTodo(makeTask(QStringLiteral("b"), QStringLiteral("a")));
    const Todo::Ptr a = makeTask(QStringLiteral("a"), QStringLiteral("c"));
    QTest::ignoreMessage(QtWarningMsg, "hierarchy loop between a and c");
    calendar.addTodo(a);
    QVERIFY(a->relatedTo().isEmpty());

    // A link set after adding counts as well: x is named only through the
    // change of y's parent.
    const Todo::Ptr y = makeTask(QStringLiteral("y"), QString());
    calendar.addTodo(y);
    calendar.addTodo(makeTask(QStringLiteral("z"), QStringLiteral("y")));
    y->setRelatedTo(QStringLiteral("x"));
    const Todo::Ptr x = makeTask(QStringLiteral("x"), QStringLiteral("z"));
    QTest::ignoreMessage(QtWarningMsg, "hierarchy loop between x and z");
    calendar.addTodo(x);
    QVERIFY(x->relatedTo().isEmpty());

    // A link that went away with its incidence no longer closes a loop.
    const Todo::Ptr v = makeTask(QStringLiteral("v"), QStringLiteral("w"));
    calendar.addTodo(v);
    calendar.addTodo(makeTask(QStringLiteral("w"), QString()));
    calendar.deleteTodo(v);
    calendar.addTodo(makeTask(QStringLiteral("v"), QString()));
    const Todo::Ptr w2 = makeTask(QStringLiteral("w2"), QStringLiteral("w"));
    calendar.addTodo(w2);
    QCOMPARE(w2->relatedTo(), QStringLiteral("w"));
    QVERIFY(calendar.relations(QStringLiteral("w")).contains(w2));

    // After close() nothing is named, and nothing refuses its parent.
    calendar.close();
    calendar.addTodo(makeTask(QStringLiteral("p"), QString()));
    const Todo::Ptr q = makeTask(QStringLiteral("q"), QStringLiteral("p"));
    calendar.addTodo(q);
    QCOMPARE(q->relatedTo(), QStringLiteral("p"));

    // A parent deleted and added again: its children wait and name it
    // again, so a loop through them is still caught.
    const Todo::Ptr p2 = makeTask(QStringLiteral("p2"), QString());
    calendar.addTodo(p2);
    calendar.addTodo(makeTask(QStringLiteral("k"), QStringLiteral("p2")));
    calendar.deleteTodo(p2);
    p2->setRelatedTo(QStringLiteral("k"));
    QTest::ignoreMessage(QtWarningMsg, "hierarchy loop between p2 and k");
    calendar.addTodo(p2);
    QVERIFY(p2->relatedTo().isEmpty());
}

void tst_MemoryCalendar::storage()
{
    MemoryCalendar calendar(berlin());
    const Event::Ptr event = makeEvent(
            QStringLiteral("a"), at(berlin(), 2024, 5, 3, 10), at(berlin(), 2024, 5, 3, 11));
    CalendarRecorder recorder(&calendar);

    // The same object twice: stored once, announced twice.
    QVERIFY(calendar.addEvent(event));
    QVERIFY(calendar.addEvent(event));
    QCOMPARE(calendar.rawEvents().size(), 1);
    QCOMPARE(calendar.rawEventsForDate(QDate(2024, 5, 3)).size(), 1);
    QCOMPARE(recorder.calls, strings({"added a", "modified 1", "added a"}));
    QVERIFY(calendar.isModified());

    // Another object with the same uid is stored beside it.
    const Event::Ptr twin(event->clone());
    twin->setSummary(QStringLiteral("b"));
    QVERIFY(calendar.addEvent(twin));
    QCOMPARE(calendar.rawEvents().size(), 2);
    const Event::Ptr found = calendar.event(event->uid());
    QVERIFY(found == event || found == twin);
    QVERIFY(calendar.instance(event->instanceIdentifier()));

    QCOMPARE(calendar.incidence(event->uid()), Incidence::Ptr(found));
    QVERIFY(!calendar.todo(event->uid()));
    QVERIFY(!calendar.event(QStringLiteral("unknown")));
    QVERIFY(!calendar.event(event->uid(), at(berlin(), 2024, 5, 3, 10)));
}

void tst_MemoryCalendar::exceptionsAndDeletion()
{
    MemoryCalendar calendar(berlin());
    const Event::Ptr master = dailyEvent(QStringLiteral("master"), at(berlin(), 2024, 5, 1, 9), 5);
    calendar.addEvent(master);
    const QDateTime second = at(berlin(), 2024, 5, 2, 9);
    const QDateTime third = at(berlin(), 2024, 5, 3, 9);
    const Incidence::Ptr e1 = Calendar::createException(master, second);
    const Incidence::Ptr e2 = Calendar::createException(master, third);
    e1->setSummary(QStringLiteral("e1"));
    e2->setSummary(QStringLiteral("e2"));
    calendar.addIncidence(e1);
    calendar.addIncidence(e2);

    QCOMPARE(sortedSummaries(calendar.eventInstances(master)), strings({"e1", "e2"}));
    QCOMPARE(sortedSummaries(calendar.instances(master)), strings({"e1", "e2"}));
    QVERIFY(calendar.todoInstances(master).isEmpty());
    QCOMPARE(calendar.event(master->uid()), master);
    QCOMPARE(Incidence::Ptr(calendar.event(master->uid(), third)), e2);
    QCOMPARE(calendar.instance(e1->instanceIdentifier()), e1);

    // A new recurrence id re-keys the identifier table.
    const QString oldIdentifier = e2->instanceIdentifier();
    e2->setRecurrenceId(at(berlin(), 2024, 5, 4, 9));
    QCOMPARE(calendar.instance(e2->instanceIdentifier()), e2);
    QVERIFY(!calendar.instance(oldIdentifier));
    e2->setRecurrenceId(third);

    // Deleting the master takes its exceptions along.
    QVERIFY(calendar.deleteIncidence(master));
    QVERIFY(calendar.rawEvents().isEmpty());
    QVERIFY(!calendar.instance(e1->instanceIdentifier()));
    QCOMPARE(sortedSummaries(calendar.deletedEvents()), strings({"e1", "e2", "master"}));
    QCOMPARE(calendar.deletedEvent(master->uid()), master);
    QCOMPARE(Incidence::Ptr(calendar.deletedEvent(master->uid(), second)), e1);
    QCOMPARE(calendar.deleted(master->uid()), Incidence::Ptr(master));
    QVERIFY(calendar.rawEventsForDate(QDate(2024, 5, 3)).isEmpty());
}

void tst_MemoryCalendar::deletionTracking()
{
    MemoryCalendar calendar(berlin());
    const Event::Ptr event = makeEvent(
            QStringLiteral("a"), at(berlin(), 2024, 5, 3, 10), at(berlin(), 2024, 5, 3, 11));
    calendar.setDeletionTracking(false);
    calendar.addEvent(event);
    QVERIFY(calendar.deleteEvent(event));
    QVERIFY(!calendar.deletedEvent(event->uid()));
    QVERIFY(calendar.deletedEvents().isEmpty());
    QVERIFY(calendar.rawEventsForDate(QDate(2024, 5, 3)).isEmpty());

    // A deleted incidence no longer observed: changing it touches nothing.
    event->setDtStart(at(berlin(), 2024, 5, 4, 10));
    QVERIFY(calendar.rawEventsForDate(QDate(2024, 5, 4)).isEmpty());
}

void tst_MemoryCalendar::deleteMissing()
{
    MemoryCalendar calendar(berlin());
    const Event::Ptr event = makeEvent(
            QStringLiteral("a"), at(berlin(), 2024, 5, 3, 10), at(berlin(), 2024, 5, 3, 11));
    CalendarRecorder recorder(&calendar);
    const QByteArray warning = "Event not found. uid=" + event->uid().toUtf8();
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    QVERIFY(!calendar.deleteEvent(event));
    QCOMPARE(recorder.calls, strings({"aboutToBeDeleted a", "deleted a"}));
    QVERIFY(!calendar.isModified());
}

void tst_MemoryCalendar::nullIncidence()
{
    MemoryCalendar calendar(berlin());
    CalendarRecorder recorder(&calendar);
    QVERIFY(!calendar.addIncidence(Incidence::Ptr()));
    QVERIFY(!calendar.addEvent(Event::Ptr()));
    QVERIFY(!calendar.deleteIncidence(Incidence::Ptr()));
    QVERIFY(!calendar.deleteTodo(Todo::Ptr()));
    QVERIFY(calendar.deleteIncidenceInstances(Incidence::Ptr()));
    QVERIFY(calendar.eventInstances(Incidence::Ptr()).isEmpty());
    QVERIFY(recorder.calls.isEmpty());
    QVERIFY(!calendar.isModified());
}

void tst_MemoryCalendar::observerCalls()
{
    MemoryCalendar calendar(berlin());
    CalendarRecorder recorder(&calendar);
    const Event::Ptr event = makeEvent(
            QStringLiteral("a"), at(berlin(), 2024, 5, 3, 10), at(berlin(), 2024, 5, 3, 11));
    calendar.addEvent(event);
    calendar.setModified(false);
    event->setSummary(QStringLiteral("b"));
    QVERIFY(event->lastModified().isValid());
    calendar.setUpdateLastModifiedOnChange(false);
    const QDateTime stamped = event->lastModified();
    event->setLocation(QStringLiteral("here"));
    QCOMPARE(event->lastModified(), stamped);
    calendar.deleteEvent(event);
    QCOMPARE(recorder.calls,
            strings({"added a", "modified 1", "modified 0", "changed b", "modified 1", "changed b",
                    "aboutToBeDeleted b", "deleted b"}));
}

void tst_MemoryCalendar::closeEmpties()
{
    const MemoryCalendar::Ptr calendar = makeFixtureCalendar();
    calendar->addNotebook(QStringLiteral("work"), true);
    const Event::Ptr event = calendar->rawEvents().first();
    QVERIFY(calendar->setNotebook(event, QStringLiteral("work")));
    calendar->deleteEvent(event);
    CalendarRecorder recorder(calendar.data());

    calendar->close();
    QVERIFY(calendar->rawEvents().isEmpty());
    QVERIFY(calendar->rawTodos().isEmpty());
    QVERIFY(calendar->rawJournals().isEmpty());
    QVERIFY(calendar->deletedEvents().isEmpty());
    QVERIFY(calendar->rawEventsForDate(QDate(2024, 5, 3)).isEmpty());
    QVERIFY(calendar->notebooks().isEmpty());
    QVERIFY(!calendar->isModified());
    // Observers heard of nothing but the modified flag, and are enabled again.
    QCOMPARE(recorder.calls, strings({"modified 0"}));
    calendar->addEvent(event);
    QCOMPARE(recorder.calls.at(1), QStringLiteral("added ") + event->summary());
}

void tst_MemoryCalendar::otherZoneQuery()
{
    // A day asked in another zone has the occurrences of that day there, not
    // every series whose span reaches it: "weekly" runs 7 May 03:00-11:00 in
    // Tokyo, "daily" at 22:00 (New York 09:00) until 10 May, without 4 May and
    // without 5 May, which was moved to 12 May.
    const MemoryCalendar::Ptr calendar = makeFixtureCalendar();
    const QStringList expected[] = {strings({"daily"}), strings({"daily"}),
            strings({"daily", "single"}), strings({"multi"}), strings({"multi"}),
            strings({"daily"}), strings({"allday", "daily", "weekly"}), strings({"daily"}),
            strings({"daily"}), strings({"daily"}), {}, strings({"moved"}), {},
            strings({"weekly"})};
    for (int day = 1; day <= 14; ++day) {
        const QDate date(2024, 5, day);
        QCOMPARE(sortedSummaries(calendar->rawEventsForDate(date, tokyo())), expected[day - 1]);
    }
    // In Tokyo, 3 May 10:00 Berlin is 17:00 and "single" stays on 3 May.
    QVERIFY(summaries(calendar->rawEventsForDate(QDate(2024, 5, 3), tokyo()))
                    .contains(QStringLiteral("single")));
    const Event::List sorted =
            calendar->rawEventsForDate(QDate(2024, 5, 3), QTimeZone(), EventSortBySummary);
    QCOMPARE(summaries(sorted), strings({"daily", "multi", "single"}));
}

void tst_MemoryCalendar::rangeQueryMatchesScan()
{
    const MemoryCalendar::Ptr calendar = makeFixtureCalendar();
    calendar->addEvent(dailyEvent(QStringLiteral("short"), at(tokyo(), 2024, 5, 9, 8), 2));
    Event::Ptr until = makeEvent(QStringLiteral("until"), at(newYork(), 2024, 4, 20, 18),
            at(newYork(), 2024, 4, 20, 19));
    until->recurrence()->setWeekly(1);
    until->recurrence()->setEndDate(QDate(2024, 5, 18));
    calendar->addEvent(until);
    Event::Ptr noStart(new Event);
    noStart->setSummary(QStringLiteral("no start"));
    calendar->addEvent(noStart);

    const auto compareAll = [&] {
        const QList<QTimeZone> zones {QTimeZone(), berlin(), tokyo(), newYork()};
        for (const QTimeZone &zone : zones) {
            const QTimeZone queryZone = zone.isValid() ? zone : calendar->timeZone();
            for (int first = 1; first <= 25; first += 3) {
                for (int length : {0, 1, 6, 20}) {
                    const QDate start(2024, 5, first);
                    const QDate end = start.addDays(length);
                    for (bool inclusive : {false, true}) {
                        QCOMPARE(sortedSummaries(calendar->rawEvents(start, end, zone, inclusive)),
                                referenceEventsInRange(
                                        *calendar, start, end, queryZone, inclusive));
                    }
                }
            }
            QCOMPARE(sortedSummaries(calendar->rawEvents(QDate(), QDate(2024, 5, 4), zone)),
                    referenceEventsInRange(
                            *calendar, QDate(), QDate(2024, 5, 4), queryZone, false));
            QCOMPARE(sortedSummaries(calendar->rawEvents(QDate(2024, 5, 11), QDate(), zone, true)),
                    referenceEventsInRange(
                            *calendar, QDate(2024, 5, 11), QDate(), queryZone, true));
        }
    };
    compareAll();
    // Changes after a first query: the cached instants follow them.
    until->recurrence()->setEndDate(QDate(2024, 5, 4));
    const Event::Ptr single = calendar->event(
            calendar->rawEventsForDate(QDate(2024, 5, 3), berlin(), EventSortBySummary)
                    .last()
                    ->uid());
    single->setDtStart(at(berlin(), 2024, 5, 19, 10));
    single->setDtEnd(at(berlin(), 2024, 5, 20, 11));
    noStart->setDtStart(at(berlin(), 2024, 5, 8, 10));
    compareAll();
}

void tst_MemoryCalendar::rangeQuery_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<bool>("inclusive");
    QTest::addColumn<QStringList>("expected");

    // "forever" recurs daily without end from 1 April; "overlap" runs 30 April to 2 May.
    QTest::newRow("May overlapping") << QDate(2024, 5, 1) << QDate(2024, 5, 31) << false
                                     << strings({"daily", "forever", "inMay", "overlap"});
    QTest::newRow("May inclusive")
            << QDate(2024, 5, 1) << QDate(2024, 5, 31) << true << strings({"daily", "inMay"});
    QTest::newRow("open start") << QDate() << QDate(2024, 4, 30) << false
                                << strings({"early", "forever", "overlap"});
    QTest::newRow("open end") << QDate(2024, 5, 20) << QDate() << false << strings({"forever"});
    QTest::newRow("June") << QDate(2024, 6, 1) << QDate(2024, 6, 30) << false
                          << strings({"forever"});
}

void tst_MemoryCalendar::rangeQuery()
{
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(bool, inclusive);
    QFETCH(QStringList, expected);

    MemoryCalendar calendar(berlin());
    calendar.addEvent(makeEvent(
            QStringLiteral("early"), at(berlin(), 2024, 3, 1, 10), at(berlin(), 2024, 3, 1, 11)));
    calendar.addEvent(makeEvent(QStringLiteral("overlap"), at(berlin(), 2024, 4, 30, 10),
            at(berlin(), 2024, 5, 2, 11)));
    calendar.addEvent(makeEvent(
            QStringLiteral("inMay"), at(berlin(), 2024, 5, 10, 10), at(berlin(), 2024, 5, 10, 11)));
    calendar.addEvent(dailyEvent(QStringLiteral("daily"), at(berlin(), 2024, 5, 5, 9), 3));
    Event::Ptr endless = makeEvent(
            QStringLiteral("forever"), at(berlin(), 2024, 4, 1, 9), at(berlin(), 2024, 4, 1, 10));
    endless->recurrence()->setDaily(1);
    calendar.addEvent(endless);

    QCOMPARE(sortedSummaries(calendar.rawEvents(start, end, QTimeZone(), inclusive)), expected);
}

void tst_MemoryCalendar::todoRange()
{
    MemoryCalendar calendar(berlin());
    Todo::Ptr due(new Todo);
    due->setSummary(QStringLiteral("due"));
    due->setDtDue(at(berlin(), 2024, 5, 10, 12));
    Todo::Ptr started(new Todo);
    started->setSummary(QStringLiteral("started"));
    started->setDtStart(at(berlin(), 2024, 5, 20, 12));
    Todo::Ptr undated(new Todo);
    undated->setSummary(QStringLiteral("undated"));
    Todo::Ptr hidden(due->clone());
    hidden->setSummary(QStringLiteral("hidden"));
    hidden->setUid(QStringLiteral("hidden-uid")); // notebooks go by uid
    calendar.addTodo(due);
    calendar.addTodo(started);
    calendar.addTodo(undated);
    calendar.addTodo(hidden);
    // A to-do in a hidden notebook is left out of the range query.
    calendar.addNotebook(QStringLiteral("private"), false);
    QVERIFY(calendar.setNotebook(hidden, QStringLiteral("private")));

    QCOMPARE(sortedSummaries(calendar.rawTodos(QDate(2024, 5, 1), QDate(2024, 5, 31))),
            strings({"due", "started"}));
    QCOMPARE(sortedSummaries(calendar.rawTodos(QDate(2024, 5, 15), QDate(2024, 5, 31))),
            strings({"started"}));
    QCOMPARE(sortedSummaries(calendar.rawTodos(QDate(), QDate(2024, 5, 15))), strings({"due"}));
}

void tst_MemoryCalendar::alarms_data()
{
    QTest::addColumn<bool>("recurring");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<bool>("due");

    // The event starts 1 May 10:00 Berlin; its alarm fires 15 minutes before.
    const auto t = [](int day, int hour, int minute) {
        return at(berlin(), 2024, 5, day, hour, minute);
    };
    QTest::newRow("single, window holds the trigger") << false << t(1, 9, 0) << t(1, 9, 50) << true;
    QTest::newRow("single, window after the trigger")
            << false << t(1, 9, 46) << t(1, 9, 50) << false;
    QTest::newRow("single, window ends at the trigger")
            << false << t(1, 9, 0) << t(1, 9, 45) << true;
    QTest::newRow("daily, later day") << true << t(3, 9, 0) << t(3, 10, 0) << true;
    QTest::newRow("daily, after the day's trigger") << true << t(3, 10, 0) << t(3, 10, 30) << false;
    QTest::newRow("daily, before the first trigger") << true << t(1, 8, 0) << t(1, 9, 0) << false;
    QTest::newRow("daily, after the last occurrence") << true << t(9, 9, 0) << t(9, 10, 0) << false;
}

void tst_MemoryCalendar::alarms()
{
    QFETCH(bool, recurring);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(bool, due);

    MemoryCalendar calendar(berlin());
    Event::Ptr event = recurring ? dailyEvent(QStringLiteral("e"), at(berlin(), 2024, 5, 1, 10), 5)
                                 : makeEvent(QStringLiteral("e"), at(berlin(), 2024, 5, 1, 10),
                                         at(berlin(), 2024, 5, 1, 11));
    Alarm::Ptr alarm = event->newAlarm();
    alarm->setStartOffset(Duration(-15 * 60));
    alarm->setEnabled(true);
    Alarm::Ptr disabled = event->newAlarm();
    disabled->setStartOffset(Duration(-15 * 60));
    disabled->setEnabled(false);
    calendar.addEvent(event);

    const Alarm::List result = calendar.alarms(from, to);
    QCOMPARE(result, due ? Alarm::List {alarm} : Alarm::List());
}

void tst_MemoryCalendar::recurringAlarmRepetitions()
{
    MemoryCalendar calendar(berlin());
    Event::Ptr event = dailyEvent(QStringLiteral("e"), at(berlin(), 2024, 5, 1, 10), 5);
    // An end-offset alarm listed first must not shift the start-offset one.
    Alarm::Ptr endAlarm = event->newAlarm();
    endAlarm->setEndOffset(Duration(-5 * 60));
    endAlarm->setEnabled(true);
    Alarm::Ptr repeating = event->newAlarm();
    repeating->setStartOffset(Duration(0));
    repeating->setSnoozeTime(Duration(10 * 60));
    repeating->setRepeatCount(3);
    repeating->setEnabled(true);
    Alarm::Ptr absolute = event->newAlarm();
    absolute->setTime(at(berlin(), 2024, 5, 2, 10, 20));
    absolute->setEnabled(true);
    calendar.addEvent(event);

    // 20 minutes after an occurrence start the third trigger (second
    // repetition) falls due; the walk back to that occurrence finds it.
    QCOMPARE(calendar.alarms(at(berlin(), 2024, 5, 2, 10, 20), at(berlin(), 2024, 5, 2, 10, 25)),
            (Alarm::List {repeating, absolute}));
    // The start-offset alarm alone at the occurrence start; the end alarm at 10:55.
    QCOMPARE(calendar.alarms(at(berlin(), 2024, 5, 3, 9, 59), at(berlin(), 2024, 5, 3, 10, 0)),
            Alarm::List {repeating});
    QCOMPARE(calendar.alarms(at(berlin(), 2024, 5, 3, 10, 50), at(berlin(), 2024, 5, 3, 10, 55)),
            Alarm::List {endAlarm});
}

void tst_MemoryCalendar::zeroSnoozeAlarm()
{
    // A repeating alarm with a zero interval reaches the divisions of the
    // backward walk only with a window that ends before it begins.
    for (const Duration &snooze : {Duration(0), Duration(0, Duration::Days)}) {
        MemoryCalendar calendar(berlin());
        Event::Ptr event = dailyEvent(QStringLiteral("e"), at(berlin(), 2024, 5, 1, 10), 5);
        Alarm::Ptr alarm = event->newAlarm();
        alarm->setStartOffset(Duration(-60));
        alarm->setSnoozeTime(snooze);
        alarm->setRepeatCount(2);
        alarm->setEnabled(true);
        calendar.addEvent(event);
        QVERIFY(calendar.alarms(at(berlin(), 2024, 5, 3, 12), at(berlin(), 2024, 5, 3, 11))
                        .isEmpty());
        QCOMPARE(calendar.alarms(at(berlin(), 2024, 5, 3, 9), at(berlin(), 2024, 5, 3, 10)),
                Alarm::List {alarm});
    }
}

void tst_MemoryCalendar::frequentRecurrenceAlarms_data()
{
    QTest::addColumn<Duration>("offset");
    QTest::addColumn<Duration>("snooze");
    QTest::addColumn<int>("repeatCount");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<bool>("due");

    // A minutely series from 1 January 2024 00:00 Berlin, asked about a few
    // seconds of March 2025. Repetitions of whole days or hours land on the
    // whole minutes where the occurrences' own alarms fire, so only a window
    // that holds a whole minute (shifted by the offset) catches one.
    const auto t = [](int minute, int second) {
        return at(berlin(), 2025, 3, 1, 12, minute, second);
    };
    const Duration day(1, Duration::Days);
    QTest::newRow("daily repetitions, window between two triggers")
            << Duration(0) << day << 3 << t(0, 20) << t(0, 30) << false;
    QTest::newRow("daily repetitions, window holds a trigger")
            << Duration(0) << day << 3 << t(0, 50) << t(1, 0) << true;
    QTest::newRow("daily repetitions, offset trigger in the window")
            << Duration(-30) << day << 3 << t(0, 20) << t(0, 30) << true;
    QTest::newRow("hourly repetitions, window between two triggers")
            << Duration(0) << Duration(3600) << 24 << t(0, 20) << t(0, 30) << false;
    QTest::newRow("a year of daily repetitions, window between two triggers")
            << Duration(0) << day << 365 << t(0, 20) << t(0, 30) << false;
    // Repetitions every 5 s: those of 12:00 at 12:00:10 and 12:00:15.
    QTest::newRow("five-second repetitions reach the window")
            << Duration(0) << Duration(5) << 3 << t(0, 10) << t(0, 20) << true;
    QTest::newRow("five-second repetitions end before the window")
            << Duration(0) << Duration(5) << 3 << t(0, 20) << t(0, 30) << false;
}

void tst_MemoryCalendar::frequentRecurrenceAlarms()
{
    QFETCH(Duration, offset);
    QFETCH(Duration, snooze);
    QFETCH(int, repeatCount);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(bool, due);

    MemoryCalendar calendar(berlin());
    const QDateTime start = at(berlin(), 2024, 1, 1);
    Event::Ptr event = makeEvent(QStringLiteral("e"), start, start.addSecs(30));
    event->recurrence()->setMinutely(1);
    Alarm::Ptr alarm = event->newAlarm();
    alarm->setStartOffset(offset);
    alarm->setSnoozeTime(snooze);
    alarm->setRepeatCount(repeatCount);
    alarm->setEnabled(true);
    calendar.addEvent(event);

    QCOMPARE(calendar.alarms(from, to), due ? Alarm::List {alarm} : Alarm::List());
}

void tst_MemoryCalendar::alarmsMatchEveryAlarm()
{
    // Plain incidences with alarms of every kind: the query must report
    // exactly the alarms whose next repetition from the window start is due.
    MemoryCalendar calendar(berlin());
    QVector<Incidence::Ptr> plain;
    for (int i = 0; i < 12; ++i) {
        const QDateTime start = at(i % 2 ? newYork() : berlin(), 2024, 5, 1 + i % 4, 8 + i);
        Event::Ptr event = makeEvent(QStringLiteral("e%1").arg(i), start, start.addSecs(5400));
        Alarm::Ptr alarm = event->newAlarm();
        alarm->setEnabled(i % 5 != 4);
        switch (i % 3) {
        case 0:
            alarm->setStartOffset(Duration(-600 * i));
            break;
        case 1:
            alarm->setEndOffset(Duration(300 * i));
            break;
        default:
            alarm->setTime(start.addSecs(-3600 * i));
        }
        if (i % 4 == 1) {
            alarm->setSnoozeTime(i % 8 == 1 ? Duration(1, Duration::Days) : Duration(900));
            alarm->setRepeatCount(3);
        }
        calendar.addEvent(event);
        plain << event;
    }
    Todo::Ptr todo(new Todo);
    todo->setDtDue(at(berlin(), 2024, 5, 2, 18));
    todo->newAlarm()->setEndOffset(Duration(-1800));
    todo->alarms().first()->setEnabled(true);
    calendar.addTodo(todo);
    plain << todo;

    const auto compareWindows = [&] {
        for (QDateTime from = at(berlin(), 2024, 4, 30, 12); from < at(berlin(), 2024, 5, 6);
                from = from.addSecs(3 * 3600 + 420)) {
            for (int length : {0, 900, 7200, 86400}) {
                const QDateTime to = from.addSecs(length);
                Alarm::List expected;
                for (const Incidence::Ptr &incidence : qAsConst(plain)) {
                    for (const Alarm::Ptr &alarm : incidence->alarms()) {
                        const QDateTime next = alarm->nextRepetition(from.addSecs(-1));
                        if (alarm->enabled() && next.isValid() && next <= to)
                            expected << alarm;
                    }
                }
                Alarm::List actual = calendar.alarms(from, to);
                const auto byPointer = [](const Alarm::Ptr &a, const Alarm::Ptr &b) {
                    return a.data() < b.data();
                };
                std::sort(expected.begin(), expected.end(), byPointer);
                std::sort(actual.begin(), actual.end(), byPointer);
                QCOMPARE(actual, expected);
            }
        }
    };
    compareWindows();
    // Changes of alarms and dates after a query reach the cached spans.
    plain.at(0)->alarms().first()->setStartOffset(Duration(-2 * 86400));
    plain.at(3)->setDtStart(at(berlin(), 2024, 5, 5, 9));
    plain.at(4)->alarms().first()->setEnabled(true);
    todo->setDtDue(at(berlin(), 2024, 5, 4, 18));
    compareWindows();
}

void tst_MemoryCalendar::alarmsSkipCompletedTodos()
{
    MemoryCalendar calendar(berlin());
    const auto todoWithAlarm = [&](const QString &summary) {
        Todo::Ptr todo(new Todo);
        todo->setSummary(summary);
        todo->setDtDue(at(berlin(), 2024, 5, 1, 10));
        Alarm::Ptr alarm = todo->newAlarm();
        alarm->setTime(at(berlin(), 2024, 5, 1, 9));
        alarm->setEnabled(true);
        calendar.addTodo(todo);
        return todo;
    };
    const Todo::Ptr open = todoWithAlarm(QStringLiteral("open"));
    todoWithAlarm(QStringLiteral("done"))->setCompleted(true);
    Journal::Ptr journal(new Journal);
    journal->setDtStart(at(berlin(), 2024, 5, 1, 8));
    Alarm::Ptr journalAlarm = journal->newAlarm();
    journalAlarm->setTime(at(berlin(), 2024, 5, 1, 9));
    journalAlarm->setEnabled(true);
    calendar.addJournal(journal);

    QCOMPARE(calendar.alarms(at(berlin(), 2024, 5, 1, 8), at(berlin(), 2024, 5, 1, 12)),
            open->alarms());
    QCOMPARE(calendar.alarmsTo(at(berlin(), 2024, 5, 1, 12)), open->alarms());
}

void tst_MemoryCalendar::alarmIndexMatchesScan_data()
{
    QTest::addColumn<quint64>("seed");
    for (quint64 seed : {1, 2, 3})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void tst_MemoryCalendar::alarmIndexMatchesScan()
{
    // Random events and to-dos with alarms of every kind, single and
    // recurring, in three zones; windows of every length, asked the way a
    // reminder daemon asks (one after the other), the way a view does (a day
    // at a time) and at random; then changes and deletions, and again.
    QFETCH(quint64, seed);
    Random random(seed);
    AlarmScanCalendar calendar(berlin());
    const QList<QTimeZone> zones {berlin(), newYork(), tokyo()};
    const QDateTime origin = at(berlin(), 2024, 3, 1);
    Incidence::List stored;

    const auto randomOffset = [&]() {
        switch (random.below(5)) {
        case 0:
            return Duration(-60 * 5 * random.below(12));
        case 1:
            return Duration(-random.below(2), Duration::Days);
        case 2:
            return Duration(0);
        case 3:
            return Duration(300 * random.below(5) + random.below(2));
        default:
            return Duration(-3600 * (1 + random.below(30)));
        }
    };
    const auto addAlarm = [&](const Incidence::Ptr &incidence) {
        Alarm::Ptr alarm = incidence->newAlarm();
        alarm->setEnabled(random.below(6) != 0);
        switch (random.below(4)) {
        case 0:
            alarm->setTime(incidence->dtStart().isValid()
                            ? incidence->dtStart().addSecs(600 * (random.below(40) - 20))
                            : origin.addSecs(3600 * random.below(24 * 60)));
            break;
        case 1:
            alarm->setEndOffset(randomOffset());
            break;
        default:
            alarm->setStartOffset(randomOffset());
        }
        if (random.below(4) == 0) {
            alarm->setRepeatCount(1 + random.below(4));
            alarm->setSnoozeTime(random.below(3) ? Duration(300 * (1 + random.below(12)))
                                                 : Duration(1 + random.below(2), Duration::Days));
        }
    };
    const auto makeRecurring = [&](const Incidence::Ptr &incidence) {
        Recurrence *recurrence = incidence->recurrence();
        switch (random.below(8)) {
        case 0:
            recurrence->setHourly(1 + random.below(8));
            recurrence->setDuration(5 + random.below(60));
            break;
        case 1:
            recurrence->setMinutely(15 * (1 + random.below(8)));
            recurrence->setDuration(10 + random.below(100));
            break;
        case 2: {
            recurrence->setWeekly(1 + random.below(2));
            QBitArray days(7);
            days.setBit(random.below(7));
            days.setBit(random.below(7));
            recurrence->addWeeklyDays(days);
            break;
        }
        case 3:
            recurrence->setMonthly(1);
            recurrence->addMonthlyDate(short(1 + random.below(28)));
            break;
        default:
            recurrence->setDaily(1 + random.below(3));
        }
        if (random.below(3) == 0)
            recurrence->setDuration(3 + random.below(40));
        else if (random.below(2) == 0)
            recurrence->setEndDate(incidence->dtStart().date().addDays(10 + random.below(60)));
        const QDateTime second = recurrence->getNextDateTime(incidence->dtStart());
        if (second.isValid() && random.below(3) == 0)
            recurrence->addExDateTime(second);
        if (random.below(5) == 0)
            recurrence->addRDateTime(incidence->dtStart().addSecs(86400 * random.below(30) + 3600));
    };
    const auto makeIncidence = [&](int i) -> Incidence::Ptr {
        const QTimeZone &zone = zones.at(random.below(3));
        const QDateTime start =
                at(zone, 2024, 3, 1 + random.below(25), random.below(24), 15 * random.below(4));
        Incidence::Ptr incidence;
        if (random.below(4) == 0) {
            Todo::Ptr todo(new Todo);
            todo->setDtStart(start);
            todo->setDtDue(start.addSecs(3600 * (1 + random.below(30))));
            todo->setCompleted(random.below(5) == 0);
            incidence = todo;
        } else {
            const bool allDay = random.below(6) == 0;
            incidence = makeEvent(QString(), start,
                    start.addSecs(allDay ? 86400 : 900 * (1 + random.below(12))), allDay);
        }
        incidence->setSummary(QStringLiteral("i%1").arg(i));
        if (random.below(2) == 0)
            makeRecurring(incidence);
        for (int n = random.below(3); n >= 0; --n)
            addAlarm(incidence);
        return incidence;
    };
    for (int i = 0; i < 40; ++i) {
        stored << makeIncidence(i);
        calendar.addIncidence(stored.last());
    }

    const auto byPointer = [](const Alarm::Ptr &a, const Alarm::Ptr &b) {
        return a.data() < b.data();
    };
    const auto compare = [&](const QDateTime &from, const QDateTime &to) {
        Alarm::List actual = calendar.alarms(from, to);
        // Events before to-dos, each incidence's alarms together and in its order.
        bool todos = false;
        for (int i = 0; i < actual.size(); ++i) {
            const Incidence *parent = actual.at(i)->parentIncidence();
            todos = todos || parent->type() == IncidenceBase::TypeTodo;
            QVERIFY(!todos || parent->type() == IncidenceBase::TypeTodo);
            if (i > 0 && actual.at(i - 1)->parentIncidence() == parent) {
                const Alarm::List own = parent->alarms();
                QVERIFY(own.indexOf(actual.at(i - 1)) < own.indexOf(actual.at(i)));
            }
        }
        Alarm::List expected = calendar.scanAlarms(from, to);
        std::sort(actual.begin(), actual.end(), byPointer);
        std::sort(expected.begin(), expected.end(), byPointer);
        if (actual != expected) {
            qWarning("window %s to %s", qPrintable(from.toString(Qt::ISODateWithMs)),
                    qPrintable(to.toString(Qt::ISODateWithMs)));
        }
        QCOMPARE(actual, expected);
    };
    const int lengths[] = {0, 1, 59, 900, 3600, 86399, 3 * 86400};
    const auto compareWindows = [&] {
        // A daemon's polls: consecutive windows, one minute or an hour long.
        for (QDateTime from = origin.addDays(random.below(20)), end = from.addDays(2); from < end;
                from = from.addSecs(3600)) {
            compare(from, from.addSecs(3599));
            if (QTest::currentTestFailed())
                return;
        }
        for (QDateTime from = origin.addDays(random.below(30)).addSecs(random.below(86400)),
                       end = from.addSecs(3600);
                from < end; from = from.addSecs(60)) {
            compare(from, from.addSecs(59));
            if (QTest::currentTestFailed())
                return;
        }
        // Day by day over a month, as a view asks.
        for (QDate date(2024, 3, 1); date < QDate(2024, 4, 1); date = date.addDays(1)) {
            compare(at(berlin(), date.year(), date.month(), date.day()),
                    at(berlin(), date.year(), date.month(), date.day(), 23, 59, 59));
            if (QTest::currentTestFailed())
                return;
        }
        // At random, back and forth, with windows starting off the second.
        for (int i = 0; i < 80; ++i) {
            const QDateTime from = origin.addMSecs(
                    qint64(1000) * 60 * random.below(100 * 24 * 60) + 250 * random.below(4));
            compare(from, from.addSecs(lengths[random.below(7)]));
            if (QTest::currentTestFailed())
                return;
        }
    };
    compareWindows();

    // Changes that reach alarms, dates, recurrences and completion, then
    // deletions and new incidences, each between queries.
    for (int round = 0; round < 3 && !QTest::currentTestFailed(); ++round) {
        for (int i = 0; i < stored.size(); i += 1 + random.below(4)) {
            const Incidence::Ptr &incidence = stored.at(i);
            const Alarm::List alarms = incidence->alarms();
            switch (random.below(7)) {
            case 0:
                if (!alarms.isEmpty())
                    alarms.first()->setEnabled(!alarms.first()->enabled());
                break;
            case 1:
                if (!alarms.isEmpty())
                    alarms.last()->setStartOffset(randomOffset());
                break;
            case 2:
                if (!alarms.isEmpty()) {
                    alarms.first()->setSnoozeTime(Duration(600));
                    alarms.first()->setRepeatCount(random.below(3));
                }
                break;
            case 3:
                incidence->setDtStart(incidence->dtStart().addSecs(3600 * (random.below(48) - 24)));
                break;
            case 4:
                if (incidence->recurs())
                    incidence->recurrence()->setDuration(2 + random.below(5));
                else
                    makeRecurring(incidence);
                break;
            case 5:
                if (incidence->type() == IncidenceBase::TypeTodo)
                    incidence.staticCast<Todo>()->setCompleted(
                            !incidence.staticCast<Todo>()->isCompleted());
                else
                    addAlarm(incidence);
                break;
            default:
                incidence->clearAlarms();
                addAlarm(incidence);
            }
            compare(origin.addDays(i % 30), origin.addDays(i % 30).addSecs(86399));
        }
        for (int n = 0; n < 8; ++n) {
            const int i = random.below(stored.size());
            calendar.deleteIncidence(stored.at(i));
            stored.removeAt(i);
            stored << makeIncidence(100 * (round + 1) + n);
            calendar.addIncidence(stored.last());
        }
        compareWindows();
    }
}

void tst_MemoryCalendar::alarmIndexAcrossDaylightSaving_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<bool>("endOffset");
    QTest::addColumn<Duration>("offset");
    QTest::addColumn<Duration>("snooze");

    // Offsets, spans and repetitions counted in days move by the hour that a
    // daylight-saving change adds or takes away, so their alarms fire an
    // hour off the occurrence's time in seconds. Berlin springs forward on
    // 31 March 2024 and falls back on 27 October 2024.
    const Duration none;
    const Duration dayBefore(-1, Duration::Days);
    for (const QDate &date : {QDate(2024, 3, 28), QDate(2024, 10, 24)}) {
        const QString change =
                date.month() == 3 ? QStringLiteral("spring, ") : QStringLiteral("autumn, ");
        const QDateTime start = at(berlin(), date.year(), date.month(), date.day(), 0, 30);
        QTest::newRow(qPrintable(change + QStringLiteral("a day before")))
                << start << false << false << dayBefore << none;
        QTest::newRow(qPrintable(change + QStringLiteral("a day before the end of all-day")))
                << start << true << true << dayBefore << none;
        QTest::newRow(qPrintable(change + QStringLiteral("repeated the next day")))
                << start.addSecs(9 * 3600) << false << false << Duration(-900)
                << Duration(1, Duration::Days);
        QTest::newRow(qPrintable(change + QStringLiteral("seconds before an hourly start")))
                << start << false << false << Duration(-600) << none;
    }
}

void tst_MemoryCalendar::alarmIndexAcrossDaylightSaving()
{
    QFETCH(QDateTime, start);
    QFETCH(bool, allDay);
    QFETCH(bool, endOffset);
    QFETCH(Duration, offset);
    QFETCH(Duration, snooze);

    AlarmScanCalendar calendar(berlin());
    Event::Ptr event = makeEvent(
            QStringLiteral("e"), start, allDay ? start.addDays(1) : start.addSecs(1800), allDay);
    if (snooze.value() == 0 && !offset.isDaily())
        event->recurrence()->setHourly(5);
    else
        event->recurrence()->setDaily(1);
    event->recurrence()->setDuration(12);
    Alarm::Ptr alarm = event->newAlarm();
    if (endOffset)
        alarm->setEndOffset(offset);
    else
        alarm->setStartOffset(offset);
    if (snooze.value() != 0) {
        alarm->setSnoozeTime(snooze);
        alarm->setRepeatCount(2);
    }
    alarm->setEnabled(true);
    calendar.addEvent(event);

    // Polls five minutes apart over the days around the change.
    for (QDateTime from = start.addDays(-1), end = start.addDays(5); from < end;
            from = from.addSecs(300)) {
        const QDateTime to = from.addSecs(299);
        QCOMPARE(calendar.alarms(from, to), calendar.scanAlarms(from, to));
    }
}

// An instance is found by any date-time of the same instant, and by its
// recurrence id as it is now after a change, in a calendar that holds many
// instances of the series.
void tst_MemoryCalendar::instanceLookupByRecurrenceId()
{
    MemoryCalendar calendar(berlin());
    const Event::Ptr master = dailyEvent(QStringLiteral("series"), at(berlin(), 2024, 5, 1, 9), 0);
    calendar.addEvent(master);
    QVector<Incidence::Ptr> exceptions;
    for (int day = 1; day <= 60; ++day) {
        const Incidence::Ptr exception = Calendar::createException(
                master, at(berlin(), 2024, 5, 1, 9).addDays(day));
        exception->setSummary(QString::number(day));
        QVERIFY(calendar.addIncidence(exception));
        exceptions.append(exception);
    }
    const Incidence::Ptr tenth = exceptions.at(9);
    const QDateTime id = tenth->recurrenceId();
    QCOMPARE(Incidence::Ptr(calendar.event(master->uid(), id)), tenth);
    QCOMPARE(Incidence::Ptr(calendar.event(master->uid(), id.toUTC())), tenth);
    QCOMPARE(Incidence::Ptr(calendar.event(master->uid(), id.toOffsetFromUtc(-5 * 3600))), tenth);
    QCOMPARE(calendar.event(master->uid()), master);
    QVERIFY(!calendar.event(master->uid(), id.addSecs(1)));
    QVERIFY(!calendar.event(QStringLiteral("other"), id));

    // A new recurrence id is found at once, the old one no more.
    const QDateTime moved = at(berlin(), 2024, 1, 1, 9);
    tenth->setRecurrenceId(moved);
    QCOMPARE(Incidence::Ptr(calendar.event(master->uid(), moved.toUTC())), tenth);
    QVERIFY(!calendar.event(master->uid(), id));

    // Taken away, it is found no more; the others stay.
    QVERIFY(calendar.deleteIncidence(tenth));
    QVERIFY(!calendar.event(master->uid(), moved));
    QCOMPARE(Incidence::Ptr(calendar.event(master->uid(), exceptions.at(10)->recurrenceId())),
            exceptions.at(10));
    QCOMPARE(calendar.eventInstances(master).size(), 59);

    // A second instance with the same recurrence id: one of the two is found
    // while either is stored.
    const QDateTime twinId = exceptions.at(20)->recurrenceId();
    const Incidence::Ptr twin = Calendar::createException(master, twinId);
    QVERIFY(calendar.addIncidence(twin));
    const Incidence::Ptr found = calendar.event(master->uid(), twinId);
    QVERIFY(found == twin || found == exceptions.at(20));
    QVERIFY(calendar.deleteIncidence(found));
    QVERIFY(calendar.event(master->uid(), twinId));

    calendar.close();
    QVERIFY(!calendar.event(master->uid(), exceptions.at(30)->recurrenceId()));
    QVERIFY(!calendar.event(master->uid()));
}

// A daily all-day series of occurrences ten days long: a day is in it from
// its start on, and not before.
void tst_MemoryCalendar::longAllDaySpanBeforeStart_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("found");
    QTest::newRow("long before") << QDate(2020, 1, 1) << false;
    QTest::newRow("day before") << QDate(2024, 6, 19) << false;
    QTest::newRow("start") << QDate(2024, 6, 20) << true;
    QTest::newRow("within the first span") << QDate(2024, 6, 25) << true;
    QTest::newRow("far on") << QDate(2030, 6, 20) << true;
}

void tst_MemoryCalendar::longAllDaySpanBeforeStart()
{
    QFETCH(QDate, date);
    QFETCH(bool, found);
    MemoryCalendar calendar(berlin());
    Event::Ptr event(new Event);
    event->setUid(QStringLiteral("long-span"));
    event->setDtStart(QDateTime(QDate(2024, 6, 20), QTime(0, 0)));
    event->setAllDay(true);
    event->setDtEnd(QDateTime(QDate(2024, 6, 29), QTime(0, 0)));
    event->recurrence()->setDaily(1);
    calendar.addEvent(event);
    QCOMPARE(calendar.rawEventsForDate(date).size(), found ? 1 : 0);
}

QTEST_GUILESS_MAIN(tst_MemoryCalendar)
#include "tst_memorycalendar.moc"
