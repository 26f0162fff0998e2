#include "calendarfixture.h"
#include "listsupport.h"
#include "testsupport.h"

#include <Velmora/calfilter.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/recurrence.h>

#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// One line per occurrence: summary, recurrence id, start and end as UTC text.
QStringList listOccurrences(OccurrenceIterator &it)
{
    const auto text = [](const QDateTime &dt) {
        return dt.isValid() ? dt.toUTC().toString(Qt::ISODate) : QStringLiteral("-");
    };
    QStringList lines;
    while (it.hasNext()) {
        it.next();
        lines << it.incidence()->summary() + QLatin1Char(' ') + text(it.recurrenceId())
                        + QLatin1Char(' ') + text(it.occurrenceStartDate()) + QLatin1Char(' ')
                        + text(it.occurrenceEndDate());
    }
    return lines;
}

Event::Ptr dailyEvent(const QString &summary, const QDateTime &start, int count)
{
    Event::Ptr event = makeEvent(summary, start, start.addSecs(3600));
    event->recurrence()->setDaily(1);
    event->recurrence()->setDuration(count);
    return event;
}

Todo::Ptr dailyTodo(const QDateTime &due)
{
    Todo::Ptr todo(new Todo);
    todo->setSummary(QStringLiteral("chore"));
    todo->setDtStart(due.addSecs(-3600));
    todo->setDtDue(due, true);
    todo->recurrence()->setDaily(1);
    return todo;
}

} // namespace

class tst_OccurrenceIterator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void singleAndDaily();
    void movedException();
    void thisAndFutureException();
    void singleIncidence();
    void hiddenTodos_data();
    void hiddenTodos();
    void fixtureMonth();
};

void tst_OccurrenceIterator::singleAndDaily()
{
    MemoryCalendar calendar(berlin());
    calendar.addEvent(makeEvent(
            QStringLiteral("single"), at(berlin(), 2024, 5, 2, 10), at(berlin(), 2024, 5, 2, 11)));
    calendar.addEvent(dailyEvent(QStringLiteral("daily"), at(berlin(), 2024, 5, 1, 9), 10));

    OccurrenceIterator empty(calendar, at(berlin(), 2024, 6, 1), at(berlin(), 2024, 6, 3));
    QVERIFY(!empty.hasNext());
    QVERIFY(!empty.incidence());

    OccurrenceIterator it(calendar, at(berlin(), 2024, 5, 1), at(berlin(), 2024, 5, 3, 23));
    QStringList lines = listOccurrences(it);
    lines.sort();
    QCOMPARE(lines,
            strings({"daily 2024-05-01T07:00:00Z 2024-05-01T07:00:00Z 2024-05-01T08:00:00Z",
                    "daily 2024-05-02T07:00:00Z 2024-05-02T07:00:00Z 2024-05-02T08:00:00Z",
                    "daily 2024-05-03T07:00:00Z 2024-05-03T07:00:00Z 2024-05-03T08:00:00Z",
                    "single - 2024-05-02T08:00:00Z 2024-05-02T09:00:00Z"}));
}

void tst_OccurrenceIterator::movedException()
{
    MemoryCalendar calendar(berlin());
    const Event::Ptr daily = dailyEvent(QStringLiteral("daily"), at(newYork(), 2024, 5, 1, 9), 3);
    calendar.addEvent(daily);
    const Incidence::Ptr moved = Calendar::createException(daily, at(newYork(), 2024, 5, 2, 9));
    moved->setSummary(QStringLiteral("moved"));
    moved->setDtStart(at(newYork(), 2024, 5, 2, 11));
    moved.staticCast<Event>()->setDtEnd(at(newYork(), 2024, 5, 2, 11, 30));
    calendar.addIncidence(moved);

    OccurrenceIterator it(calendar, at(newYork(), 2024, 5, 1), at(newYork(), 2024, 5, 4));
    // The exception takes the second occurrence with its own length; the
    // third is the master's again.
    QCOMPARE(listOccurrences(it),
            strings({"daily 2024-05-01T13:00:00Z 2024-05-01T13:00:00Z 2024-05-01T14:00:00Z",
                    "moved 2024-05-02T13:00:00Z 2024-05-02T15:00:00Z 2024-05-02T15:30:00Z",
                    "daily 2024-05-03T13:00:00Z 2024-05-03T13:00:00Z 2024-05-03T14:00:00Z"}));
}

void tst_OccurrenceIterator::thisAndFutureException()
{
    MemoryCalendar calendar(berlin());
    const Event::Ptr daily = dailyEvent(QStringLiteral("daily"), at(berlin(), 2024, 5, 1, 9), 4);
    calendar.addEvent(daily);
    const Incidence::Ptr later =
            Calendar::createException(daily, at(berlin(), 2024, 5, 2, 9), true);
    later->setSummary(QStringLiteral("later"));
    later->setDtStart(at(berlin(), 2024, 5, 2, 10));
    later.staticCast<Event>()->setDtEnd(at(berlin(), 2024, 5, 2, 11));
    calendar.addIncidence(later);

    OccurrenceIterator it(calendar, at(berlin(), 2024, 5, 1), at(berlin(), 2024, 5, 5));
    QCOMPARE(listOccurrences(it),
            strings({"daily 2024-05-01T07:00:00Z 2024-05-01T07:00:00Z 2024-05-01T08:00:00Z",
                    "later 2024-05-02T07:00:00Z 2024-05-02T08:00:00Z 2024-05-02T09:00:00Z",
                    "later 2024-05-03T07:00:00Z 2024-05-03T08:00:00Z 2024-05-03T09:00:00Z",
                    "later 2024-05-04T07:00:00Z 2024-05-04T08:00:00Z 2024-05-04T09:00:00Z"}));
}

void tst_OccurrenceIterator::singleIncidence()
{
    MemoryCalendar calendar(berlin());
    const Event::Ptr daily = dailyEvent(QStringLiteral("daily"), at(berlin(), 2024, 5, 1, 9), 4);
    calendar.addEvent(daily);
    const Incidence::Ptr exception = Calendar::createException(daily, at(berlin(), 2024, 5, 2, 9));
    calendar.addIncidence(exception);
    // No filter applies to the one incidence given.
    CalFilter *filter = new CalFilter;
    filter->setCriteria(CalFilter::HideRecurringIncidences);
    calendar.setFilter(filter);

    OccurrenceIterator all(calendar, at(berlin(), 2024, 5, 1), at(berlin(), 2024, 5, 5));
    QVERIFY(!all.hasNext());
    OccurrenceIterator one(calendar, daily, at(berlin(), 2024, 5, 1), at(berlin(), 2024, 5, 2, 12));
    QCOMPARE(listOccurrences(one).size(), 2);
    OccurrenceIterator ofException(
            calendar, exception, at(berlin(), 2024, 5, 1), at(berlin(), 2024, 5, 5));
    QVERIFY(!ofException.hasNext());
}

void tst_OccurrenceIterator::hiddenTodos_data()
{
    QTest::addColumn<int>("criteria");
    QTest::addColumn<int>("occurrences");
    // Occurrences start at 11:00 on 1 to 5 May; the current one is due on
    // 3 May 12:00, so the flag hides those starting on 1, 2 and 3 May.
    QTest::newRow("no criteria") << 0 << 5;
    QTest::newRow("hide old completed") << int(CalFilter::HideOldCompletedTodos) << 2;
}

void tst_OccurrenceIterator::hiddenTodos()
{
    QFETCH(int, criteria);
    QFETCH(int, occurrences);

    MemoryCalendar calendar(berlin());
    const Todo::Ptr todo = dailyTodo(at(berlin(), 2024, 5, 1, 12));
    todo->setDtRecurrence(at(berlin(), 2024, 5, 3, 12));
    calendar.addTodo(todo);
    QCOMPARE(todo->dtDue(), at(berlin(), 2024, 5, 3, 12));
    CalFilter *filter = new CalFilter;
    filter->setCriteria(criteria);
    filter->setEnabled(false); // the iterator looks at the criteria alone
    calendar.setFilter(filter);

    OccurrenceIterator it(calendar, at(berlin(), 2024, 5, 1), at(berlin(), 2024, 5, 5, 23));
    QCOMPARE(listOccurrences(it).size(), occurrences);
}

void tst_OccurrenceIterator::fixtureMonth()
{
    const MemoryCalendar::Ptr calendar = makeFixtureCalendar();
    OccurrenceIterator it(*calendar, at(berlin(), 2024, 5, 1), at(berlin(), 2024, 5, 31, 23, 59));
    QStringList shown;
    while (it.hasNext()) {
        it.next();
        shown << it.incidence()->summary();
    }
    shown.sort();
    // Nine daily occurrences (one excepted, one moved), three weekly ones.
    QCOMPARE(shown,
            strings({"allday", "daily", "daily", "daily", "daily", "daily", "daily", "daily",
                    "daily", "diary", "moved", "multi", "single", "task", "weekly", "weekly",
                    "weekly"}));
}

QTEST_GUILESS_MAIN(tst_OccurrenceIterator)
#include "tst_occurrenceiterator.moc"
