/*
 * Checks how WallClock turns a date and time read off a clock in some zone into an instant, and
 * how it reports readings that a clock change skips or shows twice. Each row gives the reading, a
 * policy for gaps and one for folds, the expected instant in UTC and the two expected flags. One
 * slot runs all three WallClock functions on every row; another covers invalid dates, times and
 * zones.
 */
#include <Velmora/wallclock.h>

#include <QTest>

using namespace Velmora;

// The policy enums travel through QVariant in the data table, so they must be declared as
// metatypes, at global scope and before addColumn uses them.
Q_DECLARE_METATYPE(Velmora::WallClock::GapPolicy)
Q_DECLARE_METATYPE(Velmora::WallClock::FoldPolicy)

class tst_WallClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void toDateTime_data();
    void toDateTime();
    void invalidInput();
};

void tst_WallClock::toDateTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("wallClock"); // the fields only, read as UTC
    QTest::addColumn<WallClock::GapPolicy>("gap");
    QTest::addColumn<WallClock::FoldPolicy>("fold");
    QTest::addColumn<QDateTime>("expected"); // the instant, in UTC; invalid for none
    QTest::addColumn<bool>("inGap");
    QTest::addColumn<bool>("repeated");

    const auto wall = [](int y, int mo, int d, int h, int mi) {
        // UTC has no clock changes, so a reading such as 02:30 on 30 March, which Berlin skips,
        // can still be stored and read back unchanged.
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
    };
    const auto forward = WallClock::GapShiftForward;
    const auto skip = WallClock::GapSkip;
    const auto first = WallClock::FoldFirst;
    const auto second = WallClock::FoldSecond;
    const QByteArray berlin("Europe/Berlin");

    // The gap runs from 02:00 to 03:00. With the offset from before it, +1, 02:30 is 01:30Z, which
    // Berlin then shows as 03:30.
    QTest::newRow("Berlin spring-forward 02:30 moves past the gap to 03:30 CEST")
            << berlin << wall(2025, 3, 30, 2, 30) << forward << first << wall(2025, 3, 30, 1, 30)
            << true << false;
    QTest::newRow("Berlin spring-forward 02:30 skipped")
            << berlin << wall(2025, 3, 30, 2, 30) << skip << first << QDateTime() << true << false;
    QTest::newRow("Berlin 01:59 before the gap is CET")
            << berlin << wall(2025, 3, 30, 1, 59) << skip << first << wall(2025, 3, 30, 0, 59)
            << false << false;
    // The end of the gap is outside it: 03:00 at +2 is 01:00Z, the moment of the change itself. A
    // gap test that included 03:00 would return an invalid result under GapSkip.
    QTest::newRow("Berlin 03:00 after the gap is CEST")
            << berlin << wall(2025, 3, 30, 3, 0) << skip << first << wall(2025, 3, 30, 1, 0)
            << false << false;
    QTest::newRow("Berlin fall-back 02:30, first instance CEST")
            << berlin << wall(2025, 10, 26, 2, 30) << forward << first << wall(2025, 10, 26, 0, 30)
            << false << true;
    QTest::newRow("Berlin fall-back 02:30, second instance CET")
            << berlin << wall(2025, 10, 26, 2, 30) << forward << second << wall(2025, 10, 26, 1, 30)
            << false << true;
    // The fold ends before 03:00, so FoldSecond must change nothing here: 03:00 at +1 is 02:00Z.
    QTest::newRow("Berlin 03:00 after the fall-back shows once")
            << berlin << wall(2025, 10, 26, 3, 0) << forward << second << wall(2025, 10, 26, 2, 0)
            << false << false;
    QTest::newRow("New York spring-forward 02:30 is 03:30 EDT")
            << QByteArray("America/New_York") << wall(2025, 3, 9, 2, 30) << forward << first
            << wall(2025, 3, 9, 7, 30) << true << false;
    QTest::newRow("New York fall-back 01:30, second instance EST")
            << QByteArray("America/New_York") << wall(2025, 11, 2, 1, 30) << forward << second
            << wall(2025, 11, 2, 6, 30) << false << true;
    // Lord Howe moves its clocks by half an hour.
    QTest::newRow("Lord Howe fall-back 01:45, second instance")
            << QByteArray("Australia/Lord_Howe") << wall(2025, 4, 6, 1, 45) << forward << second
            << wall(2025, 4, 5, 15, 15) << false << true;
    // The gap is 02:00 to 02:30. At the earlier offset, +10:30, 02:15 is 15:45Z on the day before,
    // and at +11 that reads 02:45.
    QTest::newRow("Lord Howe spring-forward 02:15 is 02:45")
            << QByteArray("Australia/Lord_Howe") << wall(2025, 10, 5, 2, 15) << forward << first
            << wall(2025, 10, 4, 15, 45) << true << false;
    QTest::newRow("UTC has neither") << QByteArray("UTC") << wall(2025, 3, 30, 2, 30) << skip
                                     << second << wall(2025, 3, 30, 2, 30) << false << false;
}

void tst_WallClock::toDateTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, wallClock);
    QFETCH(WallClock::GapPolicy, gap);
    QFETCH(WallClock::FoldPolicy, fold);
    QFETCH(QDateTime, expected);
    QFETCH(bool, inGap);
    QFETCH(bool, repeated);

    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    const QDate date = wallClock.date();
    const QTime time = wallClock.time();
    const QDateTime result = WallClock::toDateTime(date, time, tz, gap, fold);
    QCOMPARE(result.isValid(), expected.isValid());
    if (expected.isValid()) {
        // The instant, the time spec and the zone are compared one by one, since == on QDateTime
        // looks at the instant alone and would accept the right moment in a wrong zone.
        QCOMPARE(result.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        QCOMPARE(result.timeSpec(), Qt::TimeZone);
        QCOMPARE(result.timeZone(), tz);
    }
    // The flags are checked for skipped readings too, because they describe the reading and do not
    // depend on the policies.
    QCOMPARE(WallClock::isInGap(date, time, tz), inGap);
    QCOMPARE(WallClock::isRepeated(date, time, tz), repeated);
}

void tst_WallClock::invalidInput()
{
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    QVERIFY(!WallClock::toDateTime(QDate(), QTime(9, 0), berlin).isValid());
    QVERIFY(!WallClock::toDateTime(QDate(2025, 1, 1), QTime(), berlin).isValid());
    QVERIFY(!WallClock::toDateTime(QDate(2025, 1, 1), QTime(9, 0), QTimeZone()).isValid());
    QVERIFY(!WallClock::isInGap(QDate(), QTime(2, 30), berlin));
    // Berlin repeats 02:00 to 03:00 on this date, so the invalid time alone has to make the answer
    // false.
    QVERIFY(!WallClock::isRepeated(QDate(2025, 10, 26), QTime(), berlin));
}

QTEST_GUILESS_MAIN(tst_WallClock)
#include "tst_wallclock.moc"
