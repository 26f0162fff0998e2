#include "incidencefixtures.h"
#include "testsupport.h"

#include <Velmora/incidence.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>

#include <QBitArray>
#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

// How an incidence owns, observes and copies its recurrence, and which
// occurrences it reports for a day or an instant.
class tst_IncidenceRecurrence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdOnDemand();
    void changesMarkRecurrence();
    void startAndFlagsFollow();
    void copiesOwnTheirRecurrence();
    void equality();
    void shiftTimes();
    void startsOnDate_data();
    void startsOnDate();
    void startsAtDateTime_data();
    void startsAtDateTime();
    void startsKeepWallClockOverDaylightSaving();
    void startsAtInstantReadOnTheStartsCalendar();
    void allDayStarts();
    void startsWithoutEnd_data();
    void startsWithoutEnd();
};

void tst_IncidenceRecurrence::createdOnDemand()
{
    TestIncidence incidence;
    const QDateTime start = at(berlin(), 2024, 5, 6, 9);
    incidence.setDtStart(start);
    incidence.setAllDay(true);
    incidence.resetDirtyFields();

    // The queries answer without creating a recurrence.
    QVERIFY(!incidence.recurs());
    QVERIFY(!incidence.recursOn(start.date(), berlin()));
    QVERIFY(!incidence.recursAt(start));
    QCOMPARE(incidence.recurrenceType(), ushort(Recurrence::RecurNone));

    incidence.setReadOnly(true);
    Recurrence *recurrence = incidence.recurrence();
    QVERIFY(recurrence);
    QCOMPARE(incidence.recurrence(), recurrence);
    QCOMPARE(recurrence->startDateTime(), start);
    QVERIFY(recurrence->allDay());
    QVERIFY(recurrence->recurReadOnly());
    QVERIFY(incidence.dirtyFields().isEmpty());
    incidence.setReadOnly(false);
    QVERIFY(!recurrence->recurReadOnly());
}

void tst_IncidenceRecurrence::changesMarkRecurrence()
{
    TestIncidence incidence;
    incidence.setDtStart(at(berlin(), 2024, 5, 6, 9));
    Recurrence *recurrence = incidence.recurrence();
    incidence.resetDirtyFields();
    ObserverRecorder recorder(&incidence);

    recurrence->setDaily(1);
    QVERIFY(recorder.pairs() >= 1);
    QCOMPARE(incidence.dirtyFields(), QSet<IncidenceBase::Field> {IncidenceBase::FieldRecurrence});
    QVERIFY(incidence.recurs());
    QCOMPARE(incidence.recurrenceType(), ushort(Recurrence::RecurDaily));

    // Reports about another recurrence are ignored.
    recorder.clear();
    Recurrence stranger;
    static_cast<Recurrence::RecurrenceObserver &>(incidence).recurrenceUpdated(&stranger);
    QCOMPARE(recorder.pairs(), 0);

    // Dropping the recurrence is silent.
    incidence.resetDirtyFields();
    incidence.clearRecurrence();
    QCOMPARE(recorder.pairs(), 0);
    QVERIFY(incidence.dirtyFields().isEmpty());
    QVERIFY(!incidence.recurs());
}

void tst_IncidenceRecurrence::startAndFlagsFollow()
{
    TestIncidence incidence;
    incidence.setDtStart(at(berlin(), 2024, 5, 6, 9));
    incidence.recurrence()->setWeekly(1);
    incidence.resetDirtyFields();
    ObserverRecorder recorder(&incidence);

    const QDateTime later = at(tokyo(), 2024, 5, 7, 18);
    incidence.setDtStart(later);
    QCOMPARE(incidence.recurrence()->startDateTime(), later);
    QVERIFY(incidence.dirtyFields().contains(IncidenceBase::FieldRecurrence));
    QVERIFY(incidence.dirtyFields().contains(IncidenceBase::FieldDtStart));
    // The start, then the recurrence reporting back (once per change it makes).
    QVERIFY(recorder.pairs() >= 2);

    incidence.setAllDay(true);
    QVERIFY(incidence.recurrence()->allDay());

    // A read-only incidence changes neither flag.
    incidence.setReadOnly(true);
    incidence.setAllDay(false);
    QVERIFY(incidence.allDay());
    QVERIFY(incidence.recurrence()->allDay());
}

void tst_IncidenceRecurrence::copiesOwnTheirRecurrence()
{
    TestIncidence source;
    source.setDtStart(at(berlin(), 2024, 5, 6, 9));
    source.recurrence()->setDaily(2);

    TestIncidence copy(source);
    QVERIFY(copy.recurrence() != source.recurrence());
    QVERIFY(*copy.recurrence() == *source.recurrence());
    QVERIFY(copy == source);

    ObserverRecorder sourceRecorder(&source);
    ObserverRecorder copyRecorder(&copy);
    copy.recurrence()->setDaily(3);
    QCOMPARE(source.recurrence()->frequency(), 2);
    QCOMPARE(sourceRecorder.pairs(), 0);
    QVERIFY(copyRecorder.pairs() > 0);
    QVERIFY(copy.dirtyFields().contains(IncidenceBase::FieldRecurrence));
    QVERIFY(copy != source);

    // Assignment replaces the recurrence by a copy the target observes.
    TestIncidence target;
    target.recurrence()->setWeekly(1);
    target = source;
    QVERIFY(target.recurrence() != source.recurrence());
    QCOMPARE(target.recurrence()->frequency(), 2);
    target.resetDirtyFields();
    target.recurrence()->setDaily(5);
    QVERIFY(target.dirtyFields().contains(IncidenceBase::FieldRecurrence));

    // Assigning an incidence without recurrence drops the target's.
    TestIncidence plain;
    target = plain;
    QVERIFY(!target.recurs());
}

void tst_IncidenceRecurrence::equality()
{
    TestIncidence a;
    a.setDtStart(at(berlin(), 2024, 5, 6, 9));
    TestIncidence b(a);
    // A recurrence that does not recur equals none: comparing creates the
    // missing one and compares the two.
    b.recurrence();
    QVERIFY(a == b);
    QVERIFY(b == a);

    b.recurrence()->setDaily(1);
    QVERIFY(a != b);
    a.recurrence()->setDaily(1);
    QVERIFY(a == b);
}

void tst_IncidenceRecurrence::shiftTimes()
{
    TestIncidence incidence;
    incidence.setDtStart(at(berlin(), 2024, 5, 6, 9));
    incidence.recurrence()->setDaily(1);
    incidence.recurrence()->addExDateTime(at(berlin(), 2024, 5, 8, 9));

    incidence.shiftTimes(berlin(), newYork());
    QCOMPARE(incidence.dtStart(), at(newYork(), 2024, 5, 6, 9));
    QCOMPARE(incidence.recurrence()->startDateTime(), at(newYork(), 2024, 5, 6, 9));
    QVERIFY(incidence.recursAt(at(newYork(), 2024, 5, 7, 9)));
    QVERIFY(!incidence.recursAt(at(newYork(), 2024, 5, 8, 9)));
}

// A daily item from 22:00 to 02:00 (Berlin), starting 2024-05-06, whose
// 2024-05-09 occurrence is excepted.
static void makeNightShift(TestIncidence &incidence)
{
    incidence.setDtStart(at(berlin(), 2024, 5, 6, 22));
    incidence.setEnd(at(berlin(), 2024, 5, 7, 2));
    incidence.recurrence()->setDaily(1);
    incidence.recurrence()->addExDate(QDate(2024, 5, 9));
}

void tst_IncidenceRecurrence::startsOnDate_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<QDateTime>>("expected");

    const auto night = [](int day) { return at(berlin(), 2024, 5, day, 22); };
    QTest::newRow("before the first occurrence")
            << QDate(2024, 5, 5) << berlin().id() << QList<QDateTime>();
    QTest::newRow("first day") << QDate(2024, 5, 6) << berlin().id() << QList<QDateTime> {night(6)};
    QTest::newRow("the evening before runs into the day")
            << QDate(2024, 5, 7) << berlin().id() << QList<QDateTime> {night(6), night(7)};
    QTest::newRow("an excepted day keeps the evening before")
            << QDate(2024, 5, 9) << berlin().id() << QList<QDateTime> {night(8)};
    QTest::newRow("the day after an exception")
            << QDate(2024, 5, 10) << berlin().id() << QList<QDateTime> {night(10)};
    // In Tokyo (7 hours ahead) the day 2024-05-08 runs from 17:00 Berlin on
    // the 7th to 17:00 on the 8th, so only the night of the 7th overlaps it.
    QTest::newRow("another zone") << QDate(2024, 5, 8) << tokyo().id()
                                  << QList<QDateTime> {night(7)};
}

void tst_IncidenceRecurrence::startsOnDate()
{
    QFETCH(QDate, date);
    QFETCH(QByteArray, zone);
    QFETCH(QList<QDateTime>, expected);

    TestIncidence incidence;
    makeNightShift(incidence);
    QCOMPARE(incidence.startDateTimesForDate(date, QTimeZone(zone)), expected);
}

void tst_IncidenceRecurrence::startsAtDateTime_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QList<QDateTime>>("expected");

    const auto night = [](int day) { return at(berlin(), 2024, 5, day, 22); };
    QTest::newRow("after midnight") << at(berlin(), 2024, 5, 8, 1) << QList<QDateTime> {night(7)};
    QTest::newRow("at the end") << at(berlin(), 2024, 5, 8, 2) << QList<QDateTime> {night(7)};
    QTest::newRow("midday") << at(berlin(), 2024, 5, 8, 12) << QList<QDateTime>();
    QTest::newRow("at a start") << night(8) << QList<QDateTime> {night(8)};
    QTest::newRow("excepted occurrence") << at(berlin(), 2024, 5, 9, 23) << QList<QDateTime>();
    QTest::newRow("same instant in UTC")
            << at(berlin(), 2024, 5, 8, 1).toUTC() << QList<QDateTime> {night(7)};
    QTest::newRow("before the first") << at(berlin(), 2024, 5, 6, 1) << QList<QDateTime>();
}

void tst_IncidenceRecurrence::startsAtDateTime()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QList<QDateTime>, expected);

    TestIncidence incidence;
    makeNightShift(incidence);
    QCOMPARE(incidence.startDateTimesForDateTime(dateTime), expected);
}

void tst_IncidenceRecurrence::startsKeepWallClockOverDaylightSaving()
{
    // A weekly Sunday item at 02:30 keeps its wall-clock time after the
    // change to summer time on 2024-03-31.
    TestIncidence incidence;
    incidence.setDtStart(at(berlin(), 2024, 3, 24, 2, 30));
    incidence.setEnd(at(berlin(), 2024, 3, 24, 3, 30));
    QBitArray sunday(7);
    sunday.setBit(6);
    incidence.recurrence()->setWeekly(1, sunday);

    const QList<QDateTime> before = incidence.startDateTimesForDate(QDate(2024, 3, 24), berlin());
    QCOMPARE(before, QList<QDateTime> {at(berlin(), 2024, 3, 24, 2, 30)});
    const QList<QDateTime> after = incidence.startDateTimesForDate(QDate(2024, 4, 7), berlin());
    QCOMPARE(after, QList<QDateTime> {at(berlin(), 2024, 4, 7, 2, 30)});
    QCOMPARE(after.first().time(), QTime(2, 30));
}

void tst_IncidenceRecurrence::startsAtInstantReadOnTheStartsCalendar()
{
    // 00:30 Berlin is still the previous day in UTC; the occurrence of the
    // Berlin day must be found all the same.
    TestIncidence incidence;
    incidence.setDtStart(at(berlin(), 2024, 5, 6, 0, 15));
    incidence.setEnd(at(berlin(), 2024, 5, 6, 1, 0));
    incidence.recurrence()->setDaily(1);

    const QDateTime instant = at(berlin(), 2024, 5, 8, 0, 30).toUTC();
    QCOMPARE(instant.date(), QDate(2024, 5, 7));
    QCOMPARE(incidence.startDateTimesForDateTime(instant),
            QList<QDateTime> {at(berlin(), 2024, 5, 8, 0, 15)});
    // A floating start reads the instant in local time.
    TestIncidence floating;
    floating.setDtStart(QDateTime(QDate(2024, 5, 6), QTime(0, 15), Qt::LocalTime));
    floating.setEnd(QDateTime(QDate(2024, 5, 6), QTime(1, 0), Qt::LocalTime));
    floating.recurrence()->setDaily(1);
    QCOMPARE(floating.startDateTimesForDateTime(instant),
            QList<QDateTime> {QDateTime(QDate(2024, 5, 8), QTime(0, 15), Qt::LocalTime)});
}

void tst_IncidenceRecurrence::allDayStarts()
{
    // Every other day, two days long: each day belongs to exactly one
    // occurrence. All-day rules report no times of day, yet every occurrence
    // must be found.
    const auto day = [](int d) { return QDateTime(QDate(2024, 5, d), QTime(0, 0), Qt::LocalTime); };
    TestIncidence incidence;
    incidence.setDtStart(day(6));
    incidence.setEnd(day(7));
    incidence.setAllDay(true);
    incidence.recurrence()->setDaily(2);

    QCOMPARE(incidence.startDateTimesForDate(QDate(2024, 5, 6)), QList<QDateTime> {day(6)});
    QCOMPARE(incidence.startDateTimesForDate(QDate(2024, 5, 7)), QList<QDateTime> {day(6)});
    QCOMPARE(incidence.startDateTimesForDate(QDate(2024, 5, 8)), QList<QDateTime> {day(8)});
    QCOMPARE(incidence.startDateTimesForDate(QDate(2024, 5, 9)), QList<QDateTime> {day(8)});
    QCOMPARE(incidence.startDateTimesForDateTime(at(berlin(), 2024, 5, 8, 12)),
            QList<QDateTime> {day(8)});

    // All-day items cover the same calendar days whatever zone asks: the
    // starts stay on their own days instead of moving by the zone offset.
    QCOMPARE(
            incidence.startDateTimesForDate(QDate(2024, 5, 6), tokyo()), QList<QDateTime> {day(6)});
    QCOMPARE(incidence.startDateTimesForDate(QDate(2024, 5, 7), newYork()),
            QList<QDateTime> {day(6)});
    TestIncidence zoned;
    zoned.setDtStart(at(berlin(), 2024, 5, 6));
    zoned.setEnd(at(berlin(), 2024, 5, 7));
    zoned.setAllDay(true);
    zoned.recurrence()->setDaily(2);
    QCOMPARE(zoned.startDateTimesForDate(QDate(2024, 5, 8), tokyo()),
            QList<QDateTime> {at(berlin(), 2024, 5, 8)});
    QCOMPARE(zoned.startDateTimesForDate(QDate(2024, 5, 8), newYork()),
            QList<QDateTime> {at(berlin(), 2024, 5, 8)});
}

// A daily to-do with only a start or only a due date: each occurrence lasts
// no time, and every one of them is found, not just the first.
void tst_IncidenceRecurrence::startsWithoutEnd_data()
{
    QTest::addColumn<bool>("hasStart");
    QTest::newRow("start only") << true;
    QTest::newRow("due only") << false;
}

void tst_IncidenceRecurrence::startsWithoutEnd()
{
    QFETCH(bool, hasStart);

    Todo todo;
    const QDateTime first = at(berlin(), 2024, 5, 6, 9);
    if (hasStart)
        todo.setDtStart(first);
    else
        todo.setDtDue(first);
    todo.recurrence()->setDaily(1);

    const QDateTime third = at(berlin(), 2024, 5, 8, 9);
    QCOMPARE(todo.endDateForStart(third), third);
    QCOMPARE(todo.startDateTimesForDate(QDate(2024, 5, 6), berlin()), QList<QDateTime> {first});
    QCOMPARE(todo.startDateTimesForDate(QDate(2024, 5, 8), berlin()), QList<QDateTime> {third});
    QCOMPARE(todo.startDateTimesForDateTime(third), QList<QDateTime> {third});
    QVERIFY(todo.startDateTimesForDateTime(third.addSecs(1)).isEmpty());
}

QTEST_GUILESS_MAIN(tst_IncidenceRecurrence)
#include "tst_incidencerecurrence.moc"
