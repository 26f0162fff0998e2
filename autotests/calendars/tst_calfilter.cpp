#include <Velmora/attendee.h>
#include <Velmora/calfilter.h>
#include <Velmora/event.h>
#include <Velmora/journal.h>
#include <Velmora/recurrence.h>
#include "listsupport.h"
#include "testsupport.h"
#include <Velmora/todo.h>

#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

QDateTime daysFromNow(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(days);
}

Incidence::Ptr eventWithCategories(const QStringList &categories)
{
    Event::Ptr event(new Event);
    event->setDtStart(at(berlin(), 2024, 5, 1, 9));
    event->setCategories(categories);
    return event;
}

Incidence::Ptr completedTodo(int daysAgo)
{
    Todo::Ptr todo(new Todo);
    todo->setCompleted(daysFromNow(-daysAgo));
    return todo;
}

Incidence::Ptr todoWithAttendees(const QStringList &emails)
{
    Todo::Ptr todo(new Todo);
    for (const QString &email : emails)
        todo->addAttendee(Attendee(QStringLiteral("Someone"), email));
    return todo;
}

Incidence::Ptr recurringEvent()
{
    Event::Ptr event(new Event);
    event->setDtStart(at(berlin(), 2024, 5, 1, 9));
    event->recurrence()->setDaily(1);
    return event;
}

} // namespace

class tst_CalFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void criteria_data();
    void criteria();
    void disabledFilterPassesEverything();
    void applyKeepsOrder();
    void equality();
};

void tst_CalFilter::defaults()
{
    const CalFilter filter;
    QVERIFY(filter.isEnabled());
    QCOMPARE(filter.criteria(), 0);
    QVERIFY(filter.name().isEmpty());
    QVERIFY(filter.categoryList().isEmpty());
    QVERIFY(filter.emailList().isEmpty());
    QCOMPARE(filter.completedTimeSpan(), 0);
    QCOMPARE(CalFilter(QStringLiteral("Work")).name(), QStringLiteral("Work"));
}

void tst_CalFilter::criteria_data()
{
    QTest::addColumn<int>("criteria");
    QTest::addColumn<QStringList>("categoryList");
    QTest::addColumn<QStringList>("emailList");
    QTest::addColumn<int>("completedTimeSpan");
    QTest::addColumn<Incidence::Ptr>("incidence");
    QTest::addColumn<bool>("passes");

    const QStringList none;
    const QStringList work {QStringLiteral("Work")};
    const QStringList priv {QStringLiteral("Private")};

    QTest::newRow("no criteria, no categories: passes")
            << 0 << none << none << 0 << eventWithCategories(work) << true;

    const int only = CalFilter::ShowOnlyListedCategories;
    QTest::newRow("only Work: Work and Home pass")
            << only << work << none << 0
            << eventWithCategories({QStringLiteral("Work"), QStringLiteral("Home")}) << true;
    QTest::newRow("only Work: lower-case work is dropped")
            << only << work << none << 0 << eventWithCategories({QStringLiteral("work")}) << false;
    QTest::newRow("only Work: no categories is dropped")
            << only << work << none << 0 << eventWithCategories({}) << false;
    QTest::newRow("only listed with an empty list drops everything")
            << only << none << none << 0 << eventWithCategories(work) << false;
    QTest::newRow("hide Private: Private is dropped")
            << 0 << priv << none << 0 << eventWithCategories(priv) << false;
    QTest::newRow("hide Private: others pass")
            << 0 << priv << none << 0 << eventWithCategories(work) << true;

    const int old = CalFilter::HideOldCompletedTodos;
    QTest::newRow("old completed, span 7: completed 3 days ago passes")
            << old << none << none << 7 << completedTodo(3) << true;
    QTest::newRow("old completed, span 7: completed 8 days ago is dropped")
            << old << none << none << 7 << completedTodo(8) << false;
    QTest::newRow("old completed, span 0: completed a day ago is dropped")
            << old << none << none << 0 << completedTodo(1) << false;
    QTest::newRow("old completed, span -3: completed yesterday is dropped")
            << old << none << none << -3 << completedTodo(1) << false;
    QTest::newRow("old completed, span 7: open to-do passes")
            << old << none << none << 7 << Incidence::Ptr(new Todo) << true;
    {
        Todo::Ptr noTime(new Todo);
        noTime->setPercentComplete(100);
        QTest::newRow("old completed: completed without a completion time is dropped")
                << old << none << none << 7 << Incidence::Ptr(noTime) << false;
    }
    {
        Journal::Ptr journal(new Journal);
        journal->setDtStart(daysFromNow(-30));
        QTest::newRow("old completed does not touch journals")
                << old << none << none << 0 << Incidence::Ptr(journal) << true;
    }

    const int unstarted = CalFilter::HideUnstartedOrCompletedTodos;
    {
        Todo::Ptr tomorrow(new Todo);
        tomorrow->setDtStart(daysFromNow(1));
        QTest::newRow("unstarted: starting tomorrow is dropped")
                << unstarted << none << none << 0 << Incidence::Ptr(tomorrow) << false;
        Todo::Ptr yesterday(new Todo);
        yesterday->setDtStart(daysFromNow(-1));
        QTest::newRow("unstarted: started yesterday and open passes")
                << unstarted << none << none << 0 << Incidence::Ptr(yesterday) << true;
        Todo::Ptr noStart(new Todo);
        QTest::newRow("unstarted: no start and open passes")
                << unstarted << none << none << 0 << Incidence::Ptr(noStart) << true;
        QTest::newRow("unstarted: no start and completed is dropped")
                << unstarted << none << none << 0 << completedTodo(1) << false;
        Event::Ptr futureEvent(new Event);
        futureEvent->setDtStart(daysFromNow(3));
        QTest::newRow("unstarted does not touch events")
                << unstarted << none << none << 0 << Incidence::Ptr(futureEvent) << true;
    }

    const int attendee = CalFilter::HideTodosWithoutListedAttendee;
    const QStringList mine {QStringLiteral("me@example.org")};
    QTest::newRow("attendee: without attendees passes")
            << attendee << none << mine << 0 << todoWithAttendees({}) << true;
    QTest::newRow("attendee: only another address is dropped")
            << attendee << none << mine << 0
            << todoWithAttendees({QStringLiteral("you@example.org")}) << false;
    QTest::newRow("attendee: another and mine passes")
            << attendee << none << mine << 0
            << todoWithAttendees(
                       {QStringLiteral("you@example.org"), QStringLiteral("me@example.org")})
            << true;
    QTest::newRow("attendee: mine in other letter case is dropped")
            << attendee << none << mine << 0
            << todoWithAttendees({QStringLiteral("Me@Example.org")}) << false;

    const int recurring = CalFilter::HideRecurringIncidences;
    QTest::newRow("recurring: a recurring event is dropped")
            << recurring << none << none << 0 << recurringEvent() << false;
    {
        Event::Ptr exception(new Event);
        exception->setDtStart(at(berlin(), 2024, 5, 3, 9));
        exception->setRecurrenceId(at(berlin(), 2024, 5, 3, 9));
        QTest::newRow("recurring: an exception is dropped")
                << recurring << none << none << 0 << Incidence::Ptr(exception) << false;
    }
    QTest::newRow("recurring: a plain event passes")
            << recurring << none << none << 0 << eventWithCategories({}) << true;
    {
        Journal::Ptr journal(new Journal);
        journal->setDtStart(at(berlin(), 2024, 5, 1, 9));
        journal->recurrence()->setWeekly(1);
        QTest::newRow("recurring: a recurring journal is dropped")
                << recurring << none << none << 0 << Incidence::Ptr(journal) << false;
    }
    QTest::newRow("recurring and listed category: the category step still applies")
            << (recurring | only) << work << none << 0 << eventWithCategories({}) << false;
}

void tst_CalFilter::criteria()
{
    QFETCH(int, criteria);
    QFETCH(QStringList, categoryList);
    QFETCH(QStringList, emailList);
    QFETCH(int, completedTimeSpan);
    QFETCH(Incidence::Ptr, incidence);
    QFETCH(bool, passes);

    CalFilter filter;
    filter.setCriteria(criteria);
    filter.setCategoryList(categoryList);
    filter.setEmailList(emailList);
    filter.setCompletedTimeSpan(completedTimeSpan);
    QCOMPARE(filter.filterIncidence(incidence), passes);

    // A disabled filter ignores every criterion.
    filter.setEnabled(false);
    QVERIFY(filter.filterIncidence(incidence));
}

void tst_CalFilter::disabledFilterPassesEverything()
{
    CalFilter filter;
    filter.setCriteria(CalFilter::ShowOnlyListedCategories | CalFilter::HideRecurringIncidences);
    filter.setEnabled(false);
    const Event::List events {
            recurringEvent().staticCast<Event>(), eventWithCategories({}).staticCast<Event>()};
    Event::List filtered = events;
    filter.apply(&filtered);
    QCOMPARE(filtered, events);
}

void tst_CalFilter::applyKeepsOrder()
{
    CalFilter filter;
    filter.setCategoryList({QStringLiteral("Hide")});
    Todo::List todos;
    for (int i = 0; i < 6; ++i) {
        Todo::Ptr todo(new Todo);
        todo->setSummary(QString::number(i));
        if (i % 3 == 1)
            todo->setCategories(QStringLiteral("Hide"));
        todos << todo;
    }
    filter.apply(&todos);
    QStringList kept;
    for (const Todo::Ptr &todo : qAsConst(todos))
        kept << todo->summary();
    QCOMPARE(kept, (strings({"0", "2", "3", "5"})));

    Journal::List journals {Journal::Ptr(new Journal)};
    journals.first()->setCategories(QStringLiteral("Hide"));
    filter.apply(&journals);
    QVERIFY(journals.isEmpty());
}

void tst_CalFilter::equality()
{
    CalFilter a(QStringLiteral("f"));
    a.setCriteria(CalFilter::HideOldCompletedTodos);
    a.setCategoryList({QStringLiteral("Work")});
    a.setEmailList({QStringLiteral("me@example.org")});
    a.setCompletedTimeSpan(3);
    CalFilter b(a);
    b.setEnabled(false);
    QVERIFY(a == b);

    CalFilter c;
    c = a;
    QVERIFY(c == a);
    c.setCompletedTimeSpan(4);
    QVERIFY(c != a);
    QCOMPARE(a.completedTimeSpan(), 3); // copies are independent
    b.setName(QStringLiteral("g"));
    QVERIFY(!(a == b));
    b = a;
    b.setEmailList({});
    QVERIFY(!(a == b));
}

QTEST_GUILESS_MAIN(tst_CalFilter)
#include "tst_calfilter.moc"
