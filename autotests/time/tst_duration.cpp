#include "testsupport.h"
#include "valueprinters.h"

#include <Velmora/duration.h>

#include <QDebug>
#include <QTest>

#include <limits>
#include <type_traits>

using Velmora::Duration;
using namespace VelmoraTest;

Q_DECLARE_METATYPE(Duration::Type)

class tst_Duration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromDateTimes_data();
    void fromDateTimes();
    void fromDateTimesInUnit_data();
    void fromDateTimesInUnit();
    void compare_data();
    void compare();
    void addition_data();
    void addition();
    void scaling();
    void divisionByZeroIsIgnored();
    void conversions_data();
    void conversions();
    void end_data();
    void end();
    void longDurationsDoNotOverflow();
    void copiesAreIndependent();
    void debugOutput_data();
    void debugOutput();
};

void tst_Duration::fromDateTimes_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<Duration>("expected");

    const QTimeZone zone = berlin();
    QTest::newRow("same clock time, three days apart, counts days") << at(
            zone, 2024, 1, 10, 10) << at(zone, 2024, 1, 13, 10) << Duration(3, Duration::Days);
    QTest::newRow("clock times a second apart count seconds") << at(zone, 2024, 1, 10,
            10) << at(zone, 2024, 1, 13, 10, 0, 1) << Duration(3 * 86400 + 1);
    QTest::newRow("same clock time over spring-forward is one day, not 23 hours") << at(
            zone, 2024, 3, 30, 12) << at(zone, 2024, 3, 31, 12) << Duration(1, Duration::Days);
    QTest::newRow("same clock time in different zones counts seconds")
            << at(zone, 2024, 1, 10, 10) << at(newYork(), 2024, 1, 10, 10) << Duration(6 * 3600);
    QTest::newRow("backwards in days") << at(zone, 2024, 1, 13, 10) << at(zone, 2024, 1, 10, 10)
                                       << Duration(-3, Duration::Days);
}

void tst_Duration::fromDateTimes()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(Duration, expected);

    const Duration duration(start, end);
    QCOMPARE(duration.isDaily(), expected.isDaily());
    QCOMPARE(duration.value(), expected.value());
}

void tst_Duration::fromDateTimesInUnit_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<Duration::Type>("type");
    QTest::addColumn<int>("expected");

    const QTimeZone zone = berlin();
    const auto day = Duration::Days;
    const auto sec = Duration::Seconds;
    QTest::newRow("days: second day incomplete")
            << at(zone, 2024, 1, 10, 10) << at(zone, 2024, 1, 12, 9) << day << 1;
    QTest::newRow("days: second day incomplete, backwards")
            << at(zone, 2024, 1, 12, 9) << at(zone, 2024, 1, 10, 10) << day << -1;
    QTest::newRow("days: less than a day over midnight")
            << at(zone, 2024, 1, 10, 10) << at(zone, 2024, 1, 11, 9) << day << 0;
    QTest::newRow("days: equal") << at(zone, 2024, 1, 10, 10) << at(zone, 2024, 1, 10, 10) << day
                                 << 0;
    QTest::newRow("days: over spring-forward (23 h) is one day")
            << at(zone, 2024, 3, 30, 12) << at(zone, 2024, 3, 31, 12) << day << 1;
    QTest::newRow("days: over fall-back (25 h) is one day")
            << at(zone, 2024, 10, 26, 12) << at(zone, 2024, 10, 27, 12) << day << 1;
    QTest::newRow("days: end one second short over spring-forward")
            << at(zone, 2024, 3, 30, 12) << at(zone, 2024, 3, 31, 11, 59, 59) << day << 0;
    // 2024-01-12 07:00 in Tokyo is 2024-01-11 23:00 in Berlin: one day, not two.
    QTest::newRow("days: end read in the start's zone")
            << at(zone, 2024, 1, 10, 23) << at(tokyo(), 2024, 1, 12, 7) << day << 1;
    QTest::newRow("days: UTC end read in the start's zone")
            << at(zone, 2024, 7, 10, 1) << utc(2024, 7, 10, 23) << day << 1;
    QTest::newRow("seconds: spring-forward day has 23 hours")
            << at(zone, 2024, 3, 30, 12) << at(zone, 2024, 3, 31, 12) << sec << 23 * 3600;
    QTest::newRow("seconds: fall-back day has 25 hours")
            << at(zone, 2024, 10, 26, 12) << at(zone, 2024, 10, 27, 12) << sec << 25 * 3600;
}

void tst_Duration::fromDateTimesInUnit()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(Duration::Type, type);
    QFETCH(int, expected);

    const Duration duration(start, end, type);
    QCOMPARE(duration.type(), type);
    QCOMPARE(duration.value(), expected);
}

void tst_Duration::compare_data()
{
    QTest::addColumn<Duration>("a");
    QTest::addColumn<Duration>("b");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("less");

    QTest::newRow("one day is not 86400 seconds")
            << Duration(1, Duration::Days) << Duration(86400) << false << false;
    QTest::newRow("one day is less than 86401 seconds")
            << Duration(1, Duration::Days) << Duration(86401) << false << true;
    QTest::newRow("86399 seconds are less than one day")
            << Duration(86399) << Duration(1, Duration::Days) << false << true;
    QTest::newRow("same unit and value")
            << Duration(2, Duration::Days) << Duration(2, Duration::Days) << true << false;
    QTest::newRow("negative seconds") << Duration(-5) << Duration(0) << false << true;
    QTest::newRow("default is zero seconds") << Duration() << Duration(0) << true << false;
}

void tst_Duration::compare()
{
    QFETCH(Duration, a);
    QFETCH(Duration, b);
    QFETCH(bool, equal);
    QFETCH(bool, less);

    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    QCOMPARE(a < b, less);
    QCOMPARE(a >= b, !less);
}

void tst_Duration::addition_data()
{
    QTest::addColumn<Duration>("a");
    QTest::addColumn<Duration>("b");
    QTest::addColumn<Duration>("sum");
    QTest::addColumn<Duration>("difference");

    QTest::newRow("days + days stay days")
            << Duration(2, Duration::Days) << Duration(3, Duration::Days)
            << Duration(5, Duration::Days) << Duration(-1, Duration::Days);
    QTest::newRow("days + seconds become seconds")
            << Duration(1, Duration::Days) << Duration(3600) << Duration(90000) << Duration(82800);
    QTest::newRow("seconds + days stay seconds")
            << Duration(3600) << Duration(1, Duration::Days) << Duration(90000) << Duration(-82800);
    QTest::newRow("seconds + seconds")
            << Duration(10) << Duration(-15) << Duration(-5) << Duration(25);
}

void tst_Duration::addition()
{
    QFETCH(Duration, a);
    QFETCH(Duration, b);
    QFETCH(Duration, sum);
    QFETCH(Duration, difference);

    Duration s = a;
    s += b;
    QCOMPARE(s, sum);
    QCOMPARE(a + b, sum);
    Duration d = a;
    d -= b;
    QCOMPARE(d, difference);
    QCOMPARE(a - b, difference);
}

void tst_Duration::scaling()
{
    Duration d(-7);
    d /= 2; // truncates toward zero
    QCOMPARE(d, Duration(-3));
    d *= 4;
    QCOMPARE(d, Duration(-12));

    const Duration days = -Duration(3, Duration::Days);
    QCOMPARE(days, Duration(-3, Duration::Days));
    QCOMPARE(days * 2, Duration(-6, Duration::Days));
}

void tst_Duration::divisionByZeroIsIgnored()
{
    Duration d(90, Duration::Days);
    QTest::ignoreMessage(QtWarningMsg, "Duration: ignoring division by zero");
    d /= 0;
    QCOMPARE(d, Duration(90, Duration::Days));
}

void tst_Duration::conversions_data()
{
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("days");

    QTest::newRow("two days") << Duration(2, Duration::Days) << 172800 << 2;
    QTest::newRow("negative seconds truncate toward zero") << Duration(-90000) << -90000 << -1;
    QTest::newRow("positive seconds truncate toward zero") << Duration(172799) << 172799 << 1;
    QTest::newRow("less than a day") << Duration(-86399) << -86399 << 0;
}

void tst_Duration::conversions()
{
    QFETCH(Duration, duration);
    QFETCH(int, seconds);
    QFETCH(int, days);

    QCOMPARE(duration.asSeconds(), seconds);
    QCOMPARE(duration.asDays(), days);
    QCOMPARE(duration.isNull(), seconds == 0);
    QCOMPARE(bool(duration), seconds != 0);
}

void tst_Duration::end_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<QDateTime>("expected");

    const QTimeZone zone = berlin();
    QTest::newRow("a day over spring-forward keeps the clock time") << at(
            zone, 2024, 3, 30, 12) << Duration(1, Duration::Days) << at(zone, 2024, 3, 31, 12);
    QTest::newRow("86400 seconds over spring-forward move the clock")
            << at(zone, 2024, 3, 30, 12) << Duration(86400) << at(zone, 2024, 3, 31, 13);
    QTest::newRow("a day over fall-back keeps the clock time") << at(zone, 2024, 10, 26,
            12) << Duration(1, Duration::Days) << at(zone, 2024, 10, 27, 12);
    QTest::newRow("86400 seconds over fall-back move the clock")
            << at(zone, 2024, 10, 26, 12) << Duration(86400) << at(zone, 2024, 10, 27, 11);
    QTest::newRow("negative days") << at(zone, 2024, 3, 31, 12) << Duration(-1, Duration::Days)
                                   << at(zone, 2024, 3, 30, 12);
    // 02:30 exists twice on 2024-10-27 in Berlin; the first is 00:30 UTC (CEST).
    QTest::newRow("a day into the repeated hour gives its first instance") << at(zone, 2024, 10, 26,
            2, 30) << Duration(1, Duration::Days) << utc(2024, 10, 27, 0, 30).toTimeZone(zone);
    QTest::newRow("a day back into the repeated hour gives its first instance")
            << at(zone, 2024, 10, 28, 2, 30) << Duration(-1, Duration::Days)
            << utc(2024, 10, 27, 0, 30).toTimeZone(zone);
    // 02:30 does not exist on 2024-03-31; read with CET it is 03:30 CEST.
    QTest::newRow("a day into the gap moves past it") << at(zone, 2024, 3, 30, 2,
            30) << Duration(1, Duration::Days) << utc(2024, 3, 31, 1, 30).toTimeZone(zone);
    QTest::newRow("floating time follows the same rule")
            << QDateTime(QDate(2024, 10, 26), QTime(2, 30), Qt::LocalTime)
            << Duration(1, Duration::Days) << utc(2024, 10, 27, 0, 30).toLocalTime();
    QTest::newRow("UTC days are 86400 seconds")
            << utc(2024, 3, 30, 2, 30) << Duration(1, Duration::Days) << utc(2024, 3, 31, 2, 30);
}

void tst_Duration::end()
{
    QFETCH(QDateTime, start);
    QFETCH(Duration, duration);
    QFETCH(QDateTime, expected);

    const QDateTime end = duration.end(start);
    QCOMPARE(end, expected);
    QCOMPARE(end.time(), expected.time());
    QCOMPARE(end.timeSpec(), start.timeSpec());
}

void tst_Duration::longDurationsDoNotOverflow()
{
    // 30000 days are 2592000000 seconds, more than a 32-bit int holds.
    const Duration days(30000, Duration::Days);
    QVERIFY(!(days < Duration(2000000000)));
    QVERIFY(Duration(2000000000) < days);
    QCOMPARE(days.asSeconds(), std::numeric_limits<int>::max());

    Duration sum(std::numeric_limits<int>::max());
    sum += Duration(1);
    QCOMPARE(sum.value(), std::numeric_limits<int>::max());
    QCOMPARE((-Duration(std::numeric_limits<int>::min())).value(), std::numeric_limits<int>::max());
}

void tst_Duration::copiesAreIndependent()
{
    const Duration original(5, Duration::Days);
    Duration copy(original);
    copy += Duration(1);
    QCOMPARE(original, Duration(5, Duration::Days));
    Duration assigned;
    assigned = original;
    assigned *= 3;
    QCOMPARE(original, Duration(5, Duration::Days));
    QCOMPARE(assigned, Duration(15, Duration::Days));
}

void tst_Duration::debugOutput_data()
{
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<QString>("expected");

    QTest::newRow("default is zero seconds") << Duration() << "Velmora::Duration(0 s)";
    QTest::newRow("seconds") << Duration(3600) << "Velmora::Duration(3600 s)";
    QTest::newRow("days are not shown as seconds")
            << Duration(2, Duration::Days) << "Velmora::Duration(2 d)";
    QTest::newRow("negative days") << Duration(-1, Duration::Days) << "Velmora::Duration(-1 d)";
    QTest::newRow("days plus seconds print as seconds")
            << Duration(1, Duration::Days) + Duration(3600) << "Velmora::Duration(90000 s)";
}

void tst_Duration::debugOutput()
{
    QFETCH(Duration, duration);
    QFETCH(QString, expected);
    QString text;
    QDebug(&text).nospace() << duration;
    QCOMPARE(text, expected);
}

// A duration is a plain value: copies cost no allocation, and containers may
// move it with memcpy.
static_assert(std::is_trivially_copyable<Velmora::Duration>::value,
        "Duration copies as its value and unit");
static_assert(sizeof(Velmora::Duration) <= 2 * sizeof(int), "Duration holds a value and a unit");

QTEST_GUILESS_MAIN(tst_Duration)
#include "tst_duration.moc"
