#include <Velmora/todo.h>
#include "todo_p.h"
#include <Velmora/alarm.h>
#include <Velmora/event.h>
#include <Velmora/recurrence.h>
#include "testsupport.h"

#include "incidencefixtures.h"

#include <QLoggingCategory>
#include <QTest>

#include <functional>

using namespace Velmora;
using namespace VelmoraTest;

using Fields = QSet<IncidenceBase::Field>;
using TodoAction = std::function<void(Todo &)>;
Q_DECLARE_METATYPE(TodoAction)
Q_DECLARE_METATYPE(Fields)

namespace {

enum RecurrenceKind { Daily, Weekly, DailyCount3 };

} // namespace

Q_DECLARE_METATYPE(RecurrenceKind)

class tst_Todo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void typeAnswers();
    void setterProtocol_data();
    void setterProtocol();
    void completion();
    void percentComplete();
    void stateQuestions_data();
    void stateQuestions();
    void roles();
    void alarmRole();
    void recursOnAfterAdvancing();
    void completeRecurring_data();
    void completeRecurring();
    void recurringDue();
    void dueOfRecurringWithoutStart();
    void copyAssignEquals();
    void shiftTimes();
};

void tst_Todo::cleanup()
{
    TodoClock::setFixedUtc(QDateTime());
}

void tst_Todo::typeAnswers()
{
    Todo::Ptr todo(new Todo);
    QCOMPARE(todo->type(), IncidenceBase::TypeTodo);
    QCOMPARE(todo->typeStr(), QByteArray("Todo"));
    QCOMPARE(todo->mimeType(), QLatin1String("application/x-vnd.nimbrel.calendar.todo"));
    QCOMPARE(Todo::todoMimeType(), todo->mimeType());
    QVERIFY(todo->supportsGroupwareCommunication());
    QCOMPARE(todo->iconName(), QLatin1String("view-calendar-tasks"));
    todo->setCompleted(true);
    QCOMPARE(todo->iconName(), QLatin1String("task-complete"));

    todo->setStatus(Incidence::StatusInProcess);
    QCOMPARE(todo->status(), Incidence::StatusInProcess);
}

// What the observers of a to-do from 09:00 to 17:00 (daily when "recurring")
// see for each to-do setter, editable and read-only, and the dirty fields.
// Several to-do setters do not test the read-only flag.
void tst_Todo::setterProtocol_data()
{
    QTest::addColumn<bool>("recurring");
    QTest::addColumn<TodoAction>("action");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("pairs");
    QTest::addColumn<Fields>("dirty");

    using I = IncidenceBase;
    const QTimeZone zone = berlin();
    struct Row
    {
        const char *name;
        bool recurring;
        TodoAction action;
        int pairs;
        Fields dirty;
        int pairsReadOnly;
        Fields dirtyReadOnly;
    };
    const Row rows[] = {
            {"setDtDue", false, [zone](Todo &t) { t.setDtDue(at(zone, 2024, 5, 6, 18)); }, 1,
                    {I::FieldDtDue}, 1, {I::FieldDtDue}},
            {"setDtDue unchanged", false, [zone](Todo &t) { t.setDtDue(at(zone, 2024, 5, 6, 17)); },
                    1, {}, 1, {}},
            {"setDtDue of a recurring to-do moves the current occurrence", true,
                    [zone](Todo &t) { t.setDtDue(at(zone, 2024, 5, 8, 17)); }, 1,
                    {I::FieldRecurrenceId}, 1, {I::FieldRecurrenceId}},
            {"setDtDue first of a recurring to-do", true,
                    [zone](Todo &t) { t.setDtDue(at(zone, 2024, 5, 6, 18), true); }, 1,
                    {I::FieldDtDue}, 1, {I::FieldDtDue}},
            {"setDtRecurrence", true,
                    [zone](Todo &t) { t.setDtRecurrence(at(zone, 2024, 5, 8, 9)); }, 0,
                    {I::FieldRecurrenceId}, 0, {I::FieldRecurrenceId}},
            // The status part warns and stays when read-only.
            {"setCompleted(true)", false, [](Todo &t) { t.setCompleted(true); }, 2,
                    {I::FieldPercentComplete, I::FieldStatus}, 1, {I::FieldPercentComplete}},
            {"setCompleted(time)", false,
                    [zone](Todo &t) { t.setCompleted(at(zone, 2024, 5, 6, 12)); }, 1,
                    {I::FieldPercentComplete, I::FieldCompleted}, 1,
                    {I::FieldPercentComplete, I::FieldCompleted}},
            // Advancing: the occurrence (no pair of its own), completed(false)
            // with its status, and the revision.
            {"setCompleted(time) of a recurring to-do", true,
                    [zone](Todo &t) { t.setCompleted(at(zone, 2024, 5, 6, 12)); }, 3,
                    {I::FieldRecurrenceId, I::FieldStatus, I::FieldRevision}, 1,
                    {I::FieldRecurrenceId}},
            {"setPercentComplete", false, [](Todo &t) { t.setPercentComplete(50); }, 1,
                    {I::FieldPercentComplete}, 1, {I::FieldPercentComplete}},
            {"setPercentComplete unchanged", false, [](Todo &t) { t.setPercentComplete(0); }, 1, {},
                    1, {}},
            {"setAllDay", false, [](Todo &t) { t.setAllDay(true); }, 1,
                    {I::FieldDtDue, I::FieldDtStart}, 0, {}},
            // The due moves without a pair of its own.
            {"shiftTimes", false, [zone](Todo &t) { t.shiftTimes(zone, tokyo()); }, 1,
                    {I::FieldDtStart, I::FieldDtDue}, 1, {I::FieldDtStart, I::FieldDtDue}},
    };
    for (const Row &row : rows) {
        QTest::newRow(row.name) << row.recurring << row.action << false << row.pairs << row.dirty;
        QTest::addRow("%s, read-only", row.name)
                << row.recurring << row.action << true << row.pairsReadOnly << row.dirtyReadOnly;
    }
}

void tst_Todo::setterProtocol()
{
    QFETCH(bool, recurring);
    QFETCH(TodoAction, action);
    QFETCH(bool, readOnly);
    QFETCH(int, pairs);
    QFETCH(Fields, dirty);

    const QTimeZone zone = berlin();
    TodoClock::setFixedUtc(at(zone, 2024, 5, 6, 12));
    Todo todo;
    todo.setDtStart(at(zone, 2024, 5, 6, 9));
    todo.setDtDue(at(zone, 2024, 5, 6, 17));
    if (recurring)
        todo.recurrence()->setDaily(1);
    todo.setReadOnly(readOnly);
    todo.resetDirtyFields();
    ObserverRecorder recorder(&todo);

    // The rows that reach setStatus() on a read-only to-do.
    const QByteArray tag = QTest::currentDataTag();
    if (tag == "setCompleted(true), read-only"
            || tag == "setCompleted(time) of a recurring to-do, read-only")
        QTest::ignoreMessage(QtWarningMsg, "Attempt to set status of read-only incidence");
    action(todo);
    QCOMPARE(recorder.pairs(), pairs);
    QCOMPARE(todo.dirtyFields(), dirty);
}

void tst_Todo::completion()
{
    const QDateTime when = at(berlin(), 2024, 5, 6, 12);
    Todo todo;
    QVERIFY(!todo.isCompleted());
    QVERIFY(todo.isOpenEnded());

    // With the status none the status stays, though the to-do is completed.
    todo.setCompleted(when);
    QVERIFY(todo.isCompleted());
    QCOMPARE(todo.status(), Incidence::StatusNone);
    QCOMPARE(todo.percentComplete(), 100);
    QCOMPARE(todo.completed(), when);
    QCOMPARE(todo.completed().timeSpec(), Qt::UTC);
    QVERIFY(todo.dirtyFields().contains(IncidenceBase::FieldCompleted));

    todo.setCompleted(false);
    QVERIFY(!todo.isCompleted());
    QVERIFY(!todo.hasCompletedDate());
    QCOMPARE(todo.percentComplete(), 0);

    todo.setStatus(Incidence::StatusNeedsAction);
    todo.setCompleted(when);
    QCOMPARE(todo.status(), Incidence::StatusCompleted);

    todo.setCompleted(false);
    todo.setCompleted(true);
    QCOMPARE(todo.status(), Incidence::StatusCompleted);
    QVERIFY(!todo.hasCompletedDate());
}

void tst_Todo::percentComplete()
{
    Todo todo;
    todo.setPercentComplete(150);
    QCOMPARE(todo.percentComplete(), 100);
    todo.setCompleted(at(berlin(), 2024, 5, 6, 12));
    todo.setStatus(Incidence::StatusCompleted);
    todo.setPercentComplete(-5);
    QCOMPARE(todo.percentComplete(), 0);
    QVERIFY(!todo.hasCompletedDate());
    QCOMPARE(todo.status(), Incidence::StatusNone);
}

void tst_Todo::stateQuestions_data()
{
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("overdue");
    QTest::addColumn<bool>("inProgress");
    QTest::addColumn<bool>("notStarted");

    // "Now" is 2024-05-06 12:00 in Berlin.
    const QTimeZone zone = berlin();
    const QDateTime day(QDate(2024, 5, 6), QTime(0, 0), Qt::LocalTime);
    QTest::newRow("all-day due today is not overdue")
            << true << day.addDays(-1) << day << 0 << false << false << true;
    QTest::newRow("all-day due yesterday is overdue")
            << true << day.addDays(-2) << day.addDays(-1) << 0 << true << false << true;
    QTest::newRow("all-day running until tomorrow")
            << true << day << day.addDays(1) << 0 << false << true << false;
    QTest::newRow("timed, due an hour ago")
            << false << at(zone, 2024, 5, 6, 9) << at(zone, 2024, 5, 6, 11) << 0 << true << false
            << true;
    QTest::newRow("timed, now between start and due")
            << false << at(zone, 2024, 5, 6, 9) << at(zone, 2024, 5, 6, 13) << 0 << false << true
            << true;
    QTest::newRow("timed, started with progress")
            << false << at(zone, 2024, 5, 6, 9) << at(zone, 2024, 5, 7, 13) << 50 << false << true
            << false;
    QTest::newRow("timed, completed after its due")
            << false << at(zone, 2024, 5, 6, 9) << at(zone, 2024, 5, 6, 11) << 100 << false << true
            << false;
    QTest::newRow("timed, start to come")
            << false << at(zone, 2024, 5, 6, 14) << at(zone, 2024, 5, 6, 15) << 0 << false << false
            << false;
}

void tst_Todo::stateQuestions()
{
    QFETCH(bool, allDay);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, due);
    QFETCH(int, percent);
    QFETCH(bool, overdue);
    QFETCH(bool, inProgress);
    QFETCH(bool, notStarted);

    TodoClock::setFixedUtc(at(berlin(), 2024, 5, 6, 12));
    Todo todo;
    todo.setDtStart(start);
    todo.setDtDue(due);
    todo.setAllDay(allDay);
    todo.setPercentComplete(percent);
    QCOMPARE(todo.isOverdue(), overdue);
    QCOMPARE(todo.isInProgress(false), inProgress);
    QCOMPARE(todo.isNotStarted(false), notStarted);
}

void tst_Todo::roles()
{
    const QTimeZone zone = berlin();
    Todo todo;
    QVERIFY(!todo.hasStartDate());
    QVERIFY(!todo.dtStart().isValid());
    todo.setDtStart(at(zone, 2024, 5, 6, 9));
    QCOMPARE(todo.dateTime(IncidenceBase::RoleSort), todo.dtStart());
    QCOMPARE(todo.dateTime(IncidenceBase::RoleDisplayEnd), todo.dtStart());
    QVERIFY(!todo.dateTime(IncidenceBase::RoleEnd).isValid());

    todo.setDtDue(at(zone, 2024, 5, 7, 17));
    QCOMPARE(todo.dateTime(IncidenceBase::RoleSort), at(zone, 2024, 5, 7, 17));
    QCOMPARE(todo.dateTime(IncidenceBase::RoleCalendarHashing), at(zone, 2024, 5, 7, 17));
    QCOMPARE(todo.dateTime(IncidenceBase::RoleRecurrenceStart), todo.dtStart());
    QVERIFY(!todo.dateTime(IncidenceBase::RoleMove).isValid());

    todo.setDateTime(at(zone, 2024, 5, 8, 17), IncidenceBase::RoleEnd);
    QCOMPARE(todo.dtDue(), at(zone, 2024, 5, 8, 17));
    todo.setDateTime(at(zone, 2024, 5, 9, 17), IncidenceBase::RoleMove);
    QCOMPARE(todo.dtDue(), at(zone, 2024, 5, 9, 17));
}

void tst_Todo::alarmRole()
{
    const QTimeZone zone = berlin();
    const QDateTime start = at(zone, 2024, 5, 6, 9);
    const QDateTime due = at(zone, 2024, 5, 6, 17);
    Todo todo;
    QVERIFY(!todo.dateTime(IncidenceBase::RoleAlarm).isValid());
    Alarm::Ptr alarm = todo.newAlarm();
    alarm->setStartOffset(Duration(-600));
    // The anchor of the first alarm must exist.
    QVERIFY(!todo.dateTime(IncidenceBase::RoleAlarm).isValid());
    todo.setDtDue(due);
    QVERIFY(!todo.dateTime(IncidenceBase::RoleAlarm).isValid());
    todo.setDtStart(start);
    QCOMPARE(todo.dateTime(IncidenceBase::RoleAlarm), start);
    alarm->setEndOffset(Duration(-600));
    QCOMPARE(todo.dateTime(IncidenceBase::RoleAlarm), due);
    QCOMPARE(alarm->time(), due.addSecs(-600));
    alarm->setTime(start);
    QVERIFY(!todo.dateTime(IncidenceBase::RoleAlarm).isValid());
}

void tst_Todo::recursOnAfterAdvancing()
{
    // Daily from 2024-05-01 09:00; "now" is 2024-05-06 12:00 in Berlin.
    const QTimeZone zone = berlin();
    TodoClock::setFixedUtc(at(zone, 2024, 5, 6, 12));
    Todo todo;
    todo.setDtStart(at(zone, 2024, 5, 1, 9));
    todo.recurrence()->setDaily(1);
    QVERIFY(todo.recursOn(QDate(2024, 5, 3), zone));

    // Once the current occurrence has moved on, the days that passed are
    // done; today and later still recur.
    todo.setDtRecurrence(at(zone, 2024, 5, 4, 9));
    QVERIFY(!todo.recursOn(QDate(2024, 5, 3), zone));
    QVERIFY(todo.recursOn(QDate(2024, 5, 6), zone));
    QVERIFY(todo.recursOn(QDate(2024, 5, 9), zone));

    // A current occurrence of today or later hides nothing.
    todo.setDtRecurrence(at(zone, 2024, 5, 6, 9));
    QVERIFY(todo.recursOn(QDate(2024, 5, 3), zone));
}

void tst_Todo::completeRecurring_data()
{
    QTest::addColumn<RecurrenceKind>("kind");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("current"); // invalid: the first occurrence
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("expected"); // invalid: the to-do is completed

    const QTimeZone zone = berlin();
    const auto t = [&](int month, int day, int hour) { return at(zone, 2024, month, day, hour); };
    const auto d = [](int month, int day) {
        return QDateTime(QDate(2024, month, day), QTime(0, 0), Qt::LocalTime);
    };
    QTest::newRow("daily, started three days ago: the next one after now")
            << Daily << false << t(5, 3, 9) << QDateTime() << t(5, 6, 12) << t(5, 7, 9);
    QTest::newRow("daily, now before the next one")
            << Daily << false << t(5, 3, 9) << QDateTime() << t(5, 3, 12) << t(5, 4, 9);
    QTest::newRow("daily all-day: today's occurrence is still to come")
            << Daily << true << d(5, 3) << QDateTime() << t(5, 6, 12) << d(5, 6);
    QTest::newRow("daily over DST keeps 09:00")
            << Daily << false << t(3, 29, 9) << QDateTime() << t(3, 30, 12) << t(3, 31, 9);
    QTest::newRow("weekly: next Monday")
            << Weekly << false << t(5, 6, 9) << QDateTime() << t(5, 22, 12) << t(5, 27, 9);
    QTest::newRow("weekly, completed early: the second occurrence")
            << Weekly << false << t(5, 6, 9) << QDateTime() << t(5, 1, 12) << t(5, 13, 9);
    QTest::newRow("count 3: the second occurrence has passed, the third is next")
            << DailyCount3 << false << t(5, 1, 9) << QDateTime() << t(5, 2, 12) << t(5, 3, 9);
    QTest::newRow("count 3: completing the last occurrence completes the to-do")
            << DailyCount3 << false << t(5, 1, 9) << t(5, 3, 9) << t(5, 3, 10) << QDateTime();
    QTest::newRow("count 3: all occurrences passed completes the to-do")
            << DailyCount3 << false << t(5, 1, 9) << QDateTime() << t(5, 10, 12) << QDateTime();
}

void tst_Todo::completeRecurring()
{
    QFETCH(RecurrenceKind, kind);
    QFETCH(bool, allDay);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, current);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, expected);

    TodoClock::setFixedUtc(now);
    Todo todo;
    todo.setDtStart(start);
    todo.setAllDay(allDay);
    switch (kind) {
    case Daily:
        todo.recurrence()->setDaily(1);
        break;
    case Weekly:
        todo.recurrence()->setWeekly(1);
        break;
    case DailyCount3:
        todo.recurrence()->setDaily(1);
        todo.recurrence()->setDuration(3);
        break;
    }
    if (current.isValid())
        todo.setDtRecurrence(current);
    todo.setStatus(Incidence::StatusNeedsAction);
    todo.setPercentComplete(50);
    const int revision = todo.revision();

    todo.setCompleted(now);
    if (expected.isValid()) {
        QCOMPARE(todo.dtRecurrence(), expected);
        QCOMPARE(todo.dtStart(), expected);
        QCOMPARE(todo.dtStart(true), start);
        QCOMPARE(todo.percentComplete(), 0);
        QCOMPARE(todo.status(), Incidence::StatusNone);
        QCOMPARE(todo.revision(), revision + 1);
        QVERIFY(!todo.hasCompletedDate());
        QVERIFY(!todo.isCompleted());
        QVERIFY(todo.dirtyFields().contains(IncidenceBase::FieldRecurrenceId));
    } else {
        QVERIFY(todo.isCompleted());
        QCOMPARE(todo.percentComplete(), 100);
        QCOMPARE(todo.completed(), now);
        QCOMPARE(todo.status(), Incidence::StatusCompleted);
        QCOMPARE(todo.revision(), revision);
    }
}

void tst_Todo::recurringDue()
{
    // Monday 09:00 to Wednesday 17:00, every week.
    const QTimeZone zone = berlin();
    Todo todo;
    todo.setDtStart(at(zone, 2024, 5, 6, 9));
    todo.setDtDue(at(zone, 2024, 5, 8, 17));
    todo.recurrence()->setWeekly(1);
    todo.setDtRecurrence(at(zone, 2024, 5, 13, 9));
    QCOMPARE(todo.dtDue(), at(zone, 2024, 5, 15, 17));
    QCOMPARE(todo.dtDue(true), at(zone, 2024, 5, 8, 17));
    QCOMPARE(todo.dtStart(), at(zone, 2024, 5, 13, 9));
    // An occurrence before the current one has been done.
    QCOMPARE(todo.iconName(at(zone, 2024, 5, 6, 9)), QLatin1String("task-complete"));
    QCOMPARE(todo.iconName(at(zone, 2024, 5, 20, 9)), QLatin1String("view-calendar-tasks"));
}

void tst_Todo::dueOfRecurringWithoutStart()
{
    const QTimeZone zone = berlin();
    Todo todo;
    todo.recurrence()->setDaily(1);
    todo.recurrence()->addRDateTime(at(zone, 2024, 5, 6, 9));
    QVERIFY(todo.recurs());
    QTest::ignoreMessage(QtDebugMsg,
            "To-do recurrences are now calculated against DTSTART. Fixing legacy to-do.");
    QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora.debug=true"));
    todo.setDtDue(at(zone, 2024, 5, 6, 17));
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(todo.dtRecurrence(), at(zone, 2024, 5, 6, 17));
    QCOMPARE(todo.dtStart(true), at(zone, 2024, 5, 6, 17));
    QVERIFY(!todo.hasDueDate()); // the stored due is unchanged
}

void tst_Todo::copyAssignEquals()
{
    const QTimeZone zone = berlin();
    Todo todo;
    todo.setSummary(QStringLiteral("Report"));
    todo.setDtStart(at(zone, 2024, 5, 6, 9));
    todo.setDtDue(at(zone, 2024, 5, 7, 9));
    todo.setPercentComplete(40);

    QScopedPointer<Todo> copy(todo.clone());
    QVERIFY(*copy == todo);
    QCOMPARE(copy->percentComplete(), 40);
    copy->setDtDue(at(tokyo(), 2024, 5, 7, 16)); // same instant, other zone
    QVERIFY(*copy != todo);

    // From an event only the common incidence part can be taken.
    Event event;
    event.setSummary(QStringLiteral("From an event"));
    event.setDtStart(at(zone, 2024, 6, 1, 8));
    event.setDtEnd(at(zone, 2024, 6, 1, 9));
    static_cast<IncidenceBase &>(*copy) = event;
    QCOMPARE(copy->summary(), QStringLiteral("From an event"));
    QCOMPARE(copy->dtStart(), at(zone, 2024, 6, 1, 8));
    QCOMPARE(copy->percentComplete(), 40);
    QCOMPARE(copy->dtDue(), at(tokyo(), 2024, 5, 7, 16));

    const Todo fromIncidence(static_cast<const Incidence &>(event));
    QCOMPARE(fromIncidence.summary(), QStringLiteral("From an event"));
    QVERIFY(!fromIncidence.hasDueDate());

    static_cast<IncidenceBase &>(*copy) = todo;
    QVERIFY(*copy == todo);
}

void tst_Todo::shiftTimes()
{
    Todo todo;
    todo.setDtStart(utc(2024, 5, 6, 9));
    todo.setDtDue(utc(2024, 5, 6, 17));
    todo.setCompleted(utc(2024, 5, 6, 12));
    todo.shiftTimes(QTimeZone::utc(), newYork());
    QCOMPARE(todo.dtDue(), at(newYork(), 2024, 5, 6, 17));
    QCOMPARE(todo.dtDue().timeZone(), newYork());
    QCOMPARE(todo.completed(), at(newYork(), 2024, 5, 6, 12));
    QCOMPARE(todo.completed().timeSpec(), Qt::UTC);
}

QTEST_GUILESS_MAIN(tst_Todo)
#include "tst_todo.moc"
