#include <Velmora/event.h>
#include <Velmora/journal.h>
#include <Velmora/sorting.h>
#include "sorting_p.h"
#include "listsupport.h"
#include "testsupport.h"
#include <Velmora/todo.h>

#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

Q_DECLARE_METATYPE(Velmora::EventSortField)
Q_DECLARE_METATYPE(Velmora::TodoSortField)
Q_DECLARE_METATYPE(Velmora::SortDirection)

namespace {

Event::Ptr makeEvent(const QString &summary, const QDateTime &start, bool allDay = false,
        const QDateTime &end = QDateTime())
{
    Event::Ptr event(new Event);
    event->setSummary(summary);
    event->setDtStart(start);
    if (end.isValid())
        event->setDtEnd(end);
    event->setAllDay(allDay);
    return event;
}

} // namespace

class tst_Sorting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void comparePeriods_data();
    void comparePeriods();
    void sortEvents_data();
    void sortEvents();
    void sortTodos_data();
    void sortTodos();
    void sortJournals();
    void comparatorTieBreaks();
    void mixedAllDayAndTimedSortSafely();
};

void tst_Sorting::comparePeriods_data()
{
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<bool>("firstAllDay");
    QTest::addColumn<QDateTime>("second");
    QTest::addColumn<bool>("secondAllDay");
    QTest::addColumn<int>("expected");

    const QTimeZone b = berlin();
    const QDateTime may5 = at(b, 2024, 5, 5);
    const QDateTime may5noon = at(b, 2024, 5, 5, 12);
    const QDateTime lastMs(QDate(2024, 5, 5), QTime(23, 59, 59, 999), b);

    QTest::newRow("timed, same instant") << may5noon << false << may5noon << false << 14;
    QTest::newRow("timed, earlier") << may5 << false << may5noon << false << 0x01;
    QTest::newRow("timed, later") << may5noon << false << may5 << false << 0x10;
    QTest::newRow("timed UTC 10:00 equals Berlin summer 12:00")
            << utc(2024, 5, 5, 10) << false << may5noon << false << 14;
    QTest::newRow("timed, fixed offsets +2 and +1 at one instant")
            << QDateTime(QDate(2024, 5, 5), QTime(12, 0), Qt::OffsetFromUTC, 7200) << false
            << QDateTime(QDate(2024, 5, 5), QTime(11, 0), Qt::OffsetFromUTC, 3600) << false << 14;

    QTest::newRow("all-day against timed noon of its day")
            << may5 << true << may5noon << false << 0x1F;
    QTest::newRow("timed noon against all-day of its day")
            << may5noon << false << may5 << true << 0x04;
    QTest::newRow("all-day against timed at its start") << may5 << true << may5 << false << 0x1E;
    QTest::newRow("timed at the start of an all-day") << may5 << false << may5 << true << 0x02;
    QTest::newRow("all-day against timed at its last millisecond")
            << may5 << true << lastMs << false << 0x0F;
    QTest::newRow("timed at the last millisecond of an all-day")
            << lastMs << false << may5 << true << 0x08;
    QTest::newRow("all-day against all-day, same day") << may5 << true << may5 << true << 14;
    QTest::newRow("all-day against all-day, next day")
            << may5 << true << at(b, 2024, 5, 6) << true << 0x01;
    QTest::newRow("all-day against all-day, previous day")
            << at(b, 2024, 5, 6) << true << may5 << true << 0x10;
    QTest::newRow("all-day against timed on the previous day")
            << may5 << true << at(b, 2024, 5, 4, 18) << false << 0x10;

    QTest::newRow("invalid sorts before valid") << QDateTime() << false << may5 << false << 0x01;
    QTest::newRow("valid after invalid all-day") << may5 << false << QDateTime() << true << 0x10;
    QTest::newRow("two invalid are equal") << QDateTime() << false << QDateTime() << false << 14;

    // Both in Tokyo: no conversion, and the day still ends at midnight Tokyo
    // time (03:00 on 6 May Tokyo is 20:00 on 5 May in Berlin).
    const QTimeZone t = tokyo();
    QTest::newRow("all-day Tokyo against timed Tokyo early next morning")
            << at(t, 2024, 5, 5) << true << at(t, 2024, 5, 6, 3) << false << 0x01;
    QTest::newRow("all-day Tokyo against timed Tokyo late that day")
            << at(t, 2024, 5, 5) << true << at(t, 2024, 5, 5, 23) << false << 0x1F;

    // Different zones: compared in UTC, the all-day item spanning its own day.
    const QTimeZone ny = newYork();
    QTest::newRow("all-day Berlin against New York evening before (Berlin 02:00)")
            << may5 << true << at(ny, 2024, 5, 4, 20) << false << 0x1F;
    QTest::newRow("all-day Berlin against New York 18:00 (Berlin midnight after)")
            << may5 << true << at(ny, 2024, 5, 5, 18) << false << 0x01;
    QTest::newRow("New York 18:00 against all-day Berlin")
            << at(ny, 2024, 5, 5, 18) << false << may5 << true << 0x10;
    QTest::newRow("all-day Berlin against all-day Tokyo, same date")
            << may5 << true << at(t, 2024, 5, 5) << true << 0x1C;
    QTest::newRow("all-day Tokyo against all-day Berlin, same date")
            << at(t, 2024, 5, 5) << true << may5 << true << 0x07;
    QTest::newRow("all-day UTC against timed Berlin 01:00 (UTC 23:00 before)")
            << utc(2024, 5, 5) << true << at(b, 2024, 5, 5, 1) << false << 0x10;
}

void tst_Sorting::comparePeriods()
{
    QFETCH(QDateTime, first);
    QFETCH(bool, firstAllDay);
    QFETCH(QDateTime, second);
    QFETCH(bool, secondAllDay);
    QFETCH(int, expected);
    QCOMPARE(Velmora::comparePeriods(first, firstAllDay, second, secondAllDay), expected);
}

void tst_Sorting::sortEvents_data()
{
    QTest::addColumn<Event::List>("input");
    QTest::addColumn<EventSortField>("field");
    QTest::addColumn<SortDirection>("direction");
    QTest::addColumn<QStringList>("expected");

    const QTimeZone b = berlin();
    const Event::List sameInstant {makeEvent(QStringLiteral("b"), at(b, 2024, 5, 5, 9)),
            makeEvent(QStringLiteral("A"), at(b, 2024, 5, 5, 9))};
    QTest::newRow("same start: case-insensitive summary, ascending")
            << sameInstant << EventSortByStart << SortAscending << strings({"A", "b"});
    QTest::newRow("same start: case-insensitive summary, descending")
            << sameInstant << EventSortByStart << SortDescending << strings({"b", "A"});

    const Event::List allDayAndTimed {
            makeEvent(QStringLiteral("timed"), at(b, 2024, 5, 5, 12)),
            makeEvent(QStringLiteral("all-day"), at(b, 2024, 5, 5), true),
    };
    QTest::newRow("all-day first, ascending")
            << allDayAndTimed << EventSortByStart << SortAscending << strings({"all-day", "timed"});
    QTest::newRow("all-day first, descending too")
            << allDayAndTimed << EventSortByStart << SortDescending
            << strings({"all-day", "timed"});

    const Event::List acrossZones {makeEvent(QStringLiteral("b"), utc(2024, 5, 5, 10)),
            makeEvent(QStringLiteral("a"), at(b, 2024, 5, 5, 12))};
    QTest::newRow("same instant in two zones falls to the summary")
            << acrossZones << EventSortByStart << SortAscending << strings({"a", "b"});

    const Event::List days {
            makeEvent(QStringLiteral("2"), at(b, 2024, 5, 2, 9), false, at(b, 2024, 5, 9, 9)),
            makeEvent(QStringLiteral("3"), at(b, 2024, 5, 3, 9), false, at(b, 2024, 5, 4, 9)),
            makeEvent(QStringLiteral("1"), at(b, 2024, 5, 1, 9), false, at(b, 2024, 5, 6, 9)),
    };
    QTest::newRow("start ascending")
            << days << EventSortByStart << SortAscending << strings({"1", "2", "3"});
    QTest::newRow("start descending")
            << days << EventSortByStart << SortDescending << strings({"3", "2", "1"});
    QTest::newRow("end ascending")
            << days << EventSortByEnd << SortAscending << strings({"3", "1", "2"});
    QTest::newRow("end descending")
            << days << EventSortByEnd << SortDescending << strings({"2", "1", "3"});
    QTest::newRow("any non-zero direction is descending")
            << days << EventSortByStart << SortDirection(7) << strings({"3", "2", "1"});
    QTest::newRow("unsorted keeps the input order")
            << days << EventSortNone << SortAscending << strings({"2", "3", "1"});
    QTest::newRow("unknown field keeps the input order")
            << days << EventSortField(42) << SortDescending << strings({"2", "3", "1"});

    const Event::List words {makeEvent(QStringLiteral("beta"), at(b, 2024, 5, 1)),
            makeEvent(QStringLiteral("Gamma"), at(b, 2024, 5, 1)),
            makeEvent(QStringLiteral("alpha"), at(b, 2024, 5, 1))};
    QTest::newRow("summary ascending ignores case")
            << words << EventSortBySummary << SortAscending << strings({"alpha", "beta", "Gamma"});
    QTest::newRow("summary descending ignores case")
            << words << EventSortBySummary << SortDescending << strings({"Gamma", "beta", "alpha"});
}

void tst_Sorting::sortEvents()
{
    QFETCH(Event::List, input);
    QFETCH(EventSortField, field);
    QFETCH(SortDirection, direction);
    QFETCH(QStringList, expected);
    Event::List list = input;
    sortEventList(list, field, direction);
    QCOMPARE(summaries(list), expected);
}

void tst_Sorting::sortTodos_data()
{
    QTest::addColumn<Todo::List>("input");
    QTest::addColumn<TodoSortField>("field");
    QTest::addColumn<SortDirection>("direction");
    QTest::addColumn<QStringList>("expected");

    const QTimeZone b = berlin();
    const auto todo = [&](const QString &summary, const QDateTime &due) {
        Todo::Ptr t(new Todo);
        t->setSummary(summary);
        if (due.isValid())
            t->setDtDue(due);
        return t;
    };
    const Todo::List dues {todo(QStringLiteral("none"), QDateTime()),
            todo(QStringLiteral("late"), at(b, 2024, 6, 1, 9)),
            todo(QStringLiteral("early"), at(b, 2024, 5, 1, 9))};
    QTest::newRow("due ascending: without due date last")
            << dues << TodoSortByDue << SortAscending << strings({"early", "late", "none"});
    QTest::newRow("due descending: without due date first")
            << dues << TodoSortByDue << SortDescending << strings({"none", "late", "early"});

    Todo::List priorities;
    for (const auto &pair : {qMakePair(QStringLiteral("p5"), 5), qMakePair(QStringLiteral("p0"), 0),
                 qMakePair(QStringLiteral("p1"), 1)}) {
        Todo::Ptr t = todo(pair.first, QDateTime());
        t->setPriority(pair.second);
        priorities << t;
    }
    QTest::newRow("priority ascending: undefined 0 is the smallest")
            << priorities << TodoSortByPriority << SortAscending << strings({"p0", "p1", "p5"});
    QTest::newRow("priority descending")
            << priorities << TodoSortByPriority << SortDescending << strings({"p5", "p1", "p0"});

    Todo::List percents;
    for (const auto &pair : {qMakePair(QStringLiteral("half"), 50),
                 qMakePair(QStringLiteral("b-none"), 0), qMakePair(QStringLiteral("a-none"), 0)}) {
        Todo::Ptr t = todo(pair.first, QDateTime());
        t->setPercentComplete(pair.second);
        percents << t;
    }
    QTest::newRow("percent ascending, equal values by summary")
            << percents << TodoSortByPercentComplete << SortAscending
            << strings({"a-none", "b-none", "half"});
    QTest::newRow("percent descending, equal values by summary")
            << percents << TodoSortByPercentComplete << SortDescending
            << strings({"half", "b-none", "a-none"});

    Todo::List categorised;
    for (const auto &pair : {qMakePair(QStringLiteral("lower"), QStringLiteral("apple")),
                 qMakePair(QStringLiteral("upper"), QStringLiteral("Zebra,Home")),
                 qMakePair(QStringLiteral("b-same"), QStringLiteral("Work")),
                 qMakePair(QStringLiteral("a-same"), QStringLiteral("Work"))}) {
        Todo::Ptr t = todo(pair.first, QDateTime());
        t->setCategories(pair.second);
        categorised << t;
    }
    QTest::newRow("categories are compared case-sensitively")
            << categorised << TodoSortByCategories << SortAscending
            << strings({"a-same", "b-same", "upper", "lower"});
    QTest::newRow("categories descending") << categorised << TodoSortByCategories << SortDescending
                                           << strings({"lower", "upper", "b-same", "a-same"});

    Todo::List starts;
    for (const auto &pair : {qMakePair(QStringLiteral("second"), at(b, 2024, 5, 2, 8)),
                 qMakePair(QStringLiteral("first"), at(b, 2024, 5, 1, 8))}) {
        Todo::Ptr t = todo(pair.first, QDateTime());
        t->setDtStart(pair.second);
        starts << t;
    }
    QTest::newRow("start ascending")
            << starts << TodoSortByStart << SortAscending << strings({"first", "second"});

    Todo::List created;
    for (const auto &pair : {qMakePair(QStringLiteral("new"), utc(2024, 3, 1)),
                 qMakePair(QStringLiteral("old"), utc(2023, 3, 1))}) {
        Todo::Ptr t = todo(pair.first, QDateTime());
        t->setCreated(pair.second);
        created << t;
    }
    QTest::newRow("created ascending")
            << created << TodoSortByCreated << SortAscending << strings({"old", "new"});
    QTest::newRow("summary descending")
            << created << TodoSortBySummary << SortDescending << strings({"old", "new"});
    QTest::newRow("unsorted") << created << TodoSortNone << SortDescending
                              << strings({"new", "old"});
}

void tst_Sorting::sortTodos()
{
    QFETCH(Todo::List, input);
    QFETCH(TodoSortField, field);
    QFETCH(SortDirection, direction);
    QFETCH(QStringList, expected);
    Todo::List list = input;
    sortTodoList(list, field, direction);
    QCOMPARE(summaries(list), expected);
}

void tst_Sorting::sortJournals()
{
    const QTimeZone b = berlin();
    Journal::List list;
    for (const auto &pair : {qMakePair(QStringLiteral("b"), at(b, 2024, 5, 2)),
                 qMakePair(QStringLiteral("c"), at(b, 2024, 5, 1)),
                 qMakePair(QStringLiteral("A"), at(b, 2024, 5, 3))}) {
        Journal::Ptr j(new Journal);
        j->setSummary(pair.first);
        j->setDtStart(pair.second);
        list << j;
    }
    Journal::List byDate = list;
    sortJournalList(byDate, JournalSortByDate, SortAscending);
    QCOMPARE(summaries(byDate), (strings({"c", "b", "A"})));
    sortJournalList(byDate, JournalSortByDate, SortDescending);
    QCOMPARE(summaries(byDate), (strings({"A", "b", "c"})));
    Journal::List bySummary = list;
    sortJournalList(bySummary, JournalSortBySummary, SortAscending);
    QCOMPARE(summaries(bySummary), (strings({"A", "b", "c"})));
    Journal::List unsorted = list;
    sortJournalList(unsorted, JournalSortNone, SortDescending);
    QCOMPARE(summaries(unsorted), (strings({"b", "c", "A"})));
}

void tst_Sorting::comparatorTieBreaks()
{
    const QTimeZone b = berlin();
    // Journals with equal dates are not ordered by summary.
    Journal::Ptr ja(new Journal), jb(new Journal);
    ja->setSummary(QStringLiteral("a"));
    jb->setSummary(QStringLiteral("b"));
    ja->setDtStart(at(b, 2024, 5, 1, 9));
    jb->setDtStart(at(b, 2024, 5, 1, 9));
    QVERIFY(!Journals::dateLessThan(ja, jb));
    QVERIFY(!Journals::dateLessThan(jb, ja));
    QVERIFY(!Journals::dateMoreThan(ja, jb));

    // Equal summaries answer false both ways, in every namespace.
    Event::Ptr e1 = makeEvent(QStringLiteral("Same"), at(b, 2024, 5, 1, 9));
    Event::Ptr e2 = makeEvent(QStringLiteral("same"), at(b, 2024, 5, 1, 9));
    QVERIFY(!Events::startDateLessThan(e1, e2));
    QVERIFY(!Events::startDateLessThan(e2, e1));
    QVERIFY(!Events::summaryMoreThan(e1, e2));

    // The generic comparators use the sort date of each type: a to-do's due date.
    Todo::Ptr todo(new Todo);
    todo->setSummary(QStringLiteral("todo"));
    todo->setDtStart(at(b, 2024, 4, 1, 9));
    todo->setDtDue(at(b, 2024, 6, 1, 9));
    const Incidence::Ptr event = makeEvent(QStringLiteral("event"), at(b, 2024, 5, 1, 9));
    QVERIFY(Incidences::dateLessThan(event, todo));
    QVERIFY(Incidences::dateMoreThan(todo, event));
    QVERIFY(Incidences::summaryLessThan(event, todo));
    // Equal category texts fall to the summary.
    todo->setCategories(QStringLiteral("X"));
    event->setCategories(QStringLiteral("X"));
    QVERIFY(Incidences::categoriesLessThan(event, todo));
    QVERIFY(!Incidences::categoriesLessThan(todo, event));
    // A to-do without due date never sorts before another in ascending order.
    Todo::Ptr open(new Todo);
    QVERIFY(!Todos::dueDateLessThan(open, todo));
    QVERIFY(Todos::dueDateLessThan(todo, open));
    QVERIFY(!Todos::dueDateLessThan(open, open));
    QVERIFY(!Todos::dueDateMoreThan(open, open));
}

void tst_Sorting::mixedAllDayAndTimedSortSafely()
{
    // An all-day event and a timed one at its start each sort before the
    // other; sorting many such pairs must stay inside the list.
    const QTimeZone b = berlin();
    Event::List list;
    for (int i = 0; i < 200; ++i) {
        const QDateTime start = at(b, 2024, 5, 1 + i % 3);
        list << makeEvent(QString::number(i % 7), start, i % 2 == 0);
    }
    for (const SortDirection direction : {SortAscending, SortDescending}) {
        Event::List sorted = list;
        sortEventList(sorted, EventSortByStart, direction);
        QCOMPARE(sorted.size(), list.size());
        for (const Event::Ptr &event : qAsConst(list))
            QVERIFY(sorted.contains(event));
        // Days still come in order.
        for (int i = 1; i < sorted.size(); ++i) {
            const QDate previous = sorted.at(i - 1)->dtStart().date();
            const QDate current = sorted.at(i)->dtStart().date();
            QVERIFY(direction == SortAscending ? previous <= current : previous >= current);
        }
    }
}

QTEST_GUILESS_MAIN(tst_Sorting)
#include "tst_sorting.moc"
