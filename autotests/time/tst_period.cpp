#include "testsupport.h"
#include "valueprinters.h"

#include <Velmora/identical.h>
#include <Velmora/period.h>

#include <QDebug>
#include <QSet>
#include <QTest>

using Velmora::Duration;
using Velmora::Period;
using namespace VelmoraTest;

class tst_Period : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identical_data();
    void identical();
    void construction();
    void duration_data();
    void duration();
    void validity();
    void equality_data();
    void equality();
    void hashFormula();
    void hashAgreesWithEquality_data();
    void hashAgreesWithEquality();
    void ordering();
    void shiftTimes_data();
    void shiftTimes();
    void copiesAreIndependent();
    void debugOutput_data();
    void debugOutput();
};

void tst_Period::identical_data()
{
    QTest::addColumn<QDateTime>("a");
    QTest::addColumn<QDateTime>("b");
    QTest::addColumn<bool>("expected");

    const QDateTime berlinNoon = at(berlin(), 2024, 7, 1, 12);
    QTest::newRow("same instant, same zone") << berlinNoon << at(berlin(), 2024, 7, 1, 12) << true;
    QTest::newRow("same instant, other zone")
            << berlinNoon << berlinNoon.toTimeZone(newYork()) << false;
    QTest::newRow("same instant in UTC") << berlinNoon << berlinNoon.toUTC() << false;
    QTest::newRow("UTC TimeSpec against the UTC zone")
            << utc(2024, 7, 1, 10) << QDateTime(QDate(2024, 7, 1), QTime(10, 0), QTimeZone::utc())
            << false;
    QTest::newRow("floating time against the process zone")
            << QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime) << berlinNoon << false;
    QTest::newRow("same zone, other instant")
            << berlinNoon << at(berlin(), 2024, 7, 1, 13) << false;
    QTest::newRow("fixed offset against a zone")
            << QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200) << berlinNoon
            << false;
    QTest::newRow("two invalid date-times") << QDateTime() << QDateTime() << true;
}

void tst_Period::identical()
{
    QFETCH(QDateTime, a);
    QFETCH(QDateTime, b);
    QFETCH(bool, expected);

    QCOMPARE(Velmora::identical(a, b), expected);
    QCOMPARE(Velmora::identical(b, a), expected);
}

void tst_Period::construction()
{
    const QDateTime start = at(berlin(), 2024, 3, 30, 12);

    // Two calendar days over the spring-forward night: 47 hours, still two days.
    const Period byDays(start, Duration(2, Duration::Days));
    QVERIFY(byDays.hasDuration());
    QCOMPARE(byDays.end(), at(berlin(), 2024, 4, 1, 12));
    QCOMPARE(byDays.duration(), Duration(2, Duration::Days));
    QCOMPARE(byDays.duration(Duration::Seconds), Duration(47 * 3600));

    const Period bySeconds(start, Duration(90000));
    QVERIFY(bySeconds.hasDuration());
    QCOMPARE(bySeconds.end(), at(berlin(), 2024, 3, 31, 14));
    QCOMPARE(bySeconds.duration(), Duration(90000));

    const Period byEnd(start, at(berlin(), 2024, 3, 31, 12));
    QVERIFY(!byEnd.hasDuration());
    QCOMPARE(byEnd.start(), start);
    QCOMPARE(byEnd.end(), at(berlin(), 2024, 3, 31, 12));

    const Period empty;
    QVERIFY(!empty.hasDuration());
    QVERIFY(!empty.start().isValid());
}

void tst_Period::duration_data()
{
    QTest::addColumn<Period>("period");
    QTest::addColumn<Duration>("expected");

    const QTimeZone zone = berlin();
    QTest::newRow("end with the same clock time counts days") << Period(at(zone, 2024, 3, 30, 12),
            at(zone, 2024, 3, 31, 12)) << Duration(1, Duration::Days);
    QTest::newRow("end with another clock time counts seconds")
            << Period(at(zone, 2024, 3, 30, 12), at(zone, 2024, 3, 31, 13)) << Duration(24 * 3600);
    QTest::newRow("built from days, answers days") << Period(at(zone, 2024, 10, 26, 9),
            Duration(3, Duration::Days)) << Duration(3, Duration::Days);
    QTest::newRow("built from whole days of seconds, answers seconds")
            << Period(at(zone, 2024, 1, 10, 9), Duration(2 * 86400)) << Duration(2 * 86400);
}

void tst_Period::duration()
{
    QFETCH(Period, period);
    QFETCH(Duration, expected);
    QCOMPARE(period.duration(), expected);
}

void tst_Period::validity()
{
    QVERIFY(!Period().isValid());
    QVERIFY(Period(utc(2024, 1, 1), QDateTime()).isValid());
    QVERIFY(!Period(QDateTime(), utc(2024, 1, 1)).isValid());
}

void tst_Period::equality_data()
{
    QTest::addColumn<Period>("a");
    QTest::addColumn<Period>("b");
    QTest::addColumn<bool>("equal");

    const QDateTime start = at(berlin(), 2024, 7, 1, 9);
    const QDateTime end = at(berlin(), 2024, 7, 1, 17);
    QTest::newRow("same start and end") << Period(start, end) << Period(start, end) << true;
    QTest::newRow("same instants in another zone")
            << Period(start, end) << Period(start.toTimeZone(newYork()), end.toTimeZone(newYork()))
            << false;
    QTest::newRow("end given as duration is not an end")
            << Period(start, end) << Period(start, Duration(8 * 3600)) << false;
    QTest::newRow("days or seconds of the same length")
            << Period(utc(2024, 7, 1), Duration(1, Duration::Days))
            << Period(utc(2024, 7, 1), Duration(86400)) << true;
    QTest::newRow("a day or 23 hours over spring-forward")
            << Period(at(berlin(), 2024, 3, 30, 12), Duration(1, Duration::Days))
            << Period(at(berlin(), 2024, 3, 30, 12), Duration(23 * 3600)) << true;
    QTest::newRow("other end") << Period(start, end) << Period(start, end.addSecs(1)) << false;
}

void tst_Period::equality()
{
    QFETCH(Period, a);
    QFETCH(Period, b);
    QFETCH(bool, equal);

    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void tst_Period::hashFormula()
{
    // A period built from a duration hashes its unit and length (Qt's
    // hash-combine from seed 0); any other hashes the text of start and end.
    const Period timed(utc(2024, 7, 1), Duration(3600));
    uint h = 0x9e3779b9u;
    h ^= 3600u + 0x9e3779b9u + (h << 6) + (h >> 2);
    QCOMPARE(qHash(timed), h);
    // Days are hashed as their exact length, like the equal seconds period.
    QCOMPARE(qHash(Period(utc(2024, 7, 1), Duration(1, Duration::Days))),
            qHash(Period(utc(2024, 7, 1), Duration(86400))));

    const Period plain(utc(2024, 7, 1, 9), utc(2024, 7, 1, 17));
    QCOMPARE(qHash(plain), qHash(plain.start().toString() + plain.end().toString()));
}

void tst_Period::hashAgreesWithEquality_data()
{
    equality_data();
}

void tst_Period::hashAgreesWithEquality()
{
    QFETCH(Period, a);
    QFETCH(Period, b);
    QFETCH(bool, equal);

    if (equal)
        QCOMPARE(qHash(a), qHash(b));
    QSet<Period> set {a};
    QCOMPARE(set.contains(b), equal);
}

void tst_Period::ordering()
{
    const Period early(utc(2024, 7, 1, 9), utc(2024, 7, 3));
    const Period late(utc(2024, 7, 1, 10), utc(2024, 7, 1, 11));
    QVERIFY(early < late);
    QVERIFY(!(late < early));
    QVERIFY(late > early);
    // Only the starts count.
    QVERIFY(!(early < Period(utc(2024, 7, 1, 9), utc(2024, 7, 9))));
}

void tst_Period::shiftTimes_data()
{
    QTest::addColumn<Period>("period");
    // Zone ids; an empty id stands for an invalid zone.
    QTest::addColumn<QByteArray>("oldZone");
    QTest::addColumn<QByteArray>("newZone");
    QTest::addColumn<Period>("expected");

    const Period berlinDay(at(berlin(), 2024, 1, 10, 10), at(berlin(), 2024, 1, 10, 11));
    QTest::newRow("keeps the clock times in the new zone")
            << berlinDay << QByteArrayLiteral("Europe/Berlin")
            << QByteArrayLiteral("America/New_York")
            << Period(at(newYork(), 2024, 1, 10, 10), at(newYork(), 2024, 1, 10, 11));
    QTest::newRow("reads the times in the old zone first")
            << Period(utc(2024, 1, 10, 9), utc(2024, 1, 10, 10))
            << QByteArrayLiteral("Europe/Berlin") << QByteArrayLiteral("Asia/Tokyo")
            << Period(at(tokyo(), 2024, 1, 10, 10), at(tokyo(), 2024, 1, 10, 11));
    QTest::newRow("same zones do nothing") << berlinDay << QByteArrayLiteral("Europe/Berlin")
                                           << QByteArrayLiteral("Europe/Berlin") << berlinDay;
    QTest::newRow("an invalid old zone does nothing")
            << berlinDay << QByteArray() << QByteArrayLiteral("America/New_York") << berlinDay;
    QTest::newRow("an invalid new zone does nothing")
            << berlinDay << QByteArrayLiteral("Europe/Berlin") << QByteArray() << berlinDay;
    const auto inBerlin = [](const QDateTime &dt) { return dt.toTimeZone(berlin()); };
    // 02:30 does not exist in Berlin on 2024-03-31; it is read with the offset
    // before the jump, which is 03:30 CEST.
    QTest::newRow("clock time in the new zone's gap moves past it")
            << Period(at(tokyo(), 2024, 3, 31, 2, 30), at(tokyo(), 2024, 3, 31, 4))
            << QByteArrayLiteral("Asia/Tokyo") << QByteArrayLiteral("Europe/Berlin")
            << Period(inBerlin(utc(2024, 3, 31, 1, 30)), inBerlin(utc(2024, 3, 31, 2)));
    // 02:30 exists twice in Berlin on 2024-10-27; the first is 00:30 UTC.
    QTest::newRow("repeated clock time in the new zone is its first instance")
            << Period(at(tokyo(), 2024, 10, 27, 2, 30), at(tokyo(), 2024, 10, 27, 4))
            << QByteArrayLiteral("Asia/Tokyo") << QByteArrayLiteral("Europe/Berlin")
            << Period(inBerlin(utc(2024, 10, 27, 0, 30)), inBerlin(utc(2024, 10, 27, 3)));

    const QDateTime start = at(berlin(), 2024, 1, 10, 10);
    QTest::newRow("keeps the duration flag")
            << Period(start, Duration(1, Duration::Days)) << QByteArrayLiteral("Europe/Berlin")
            << QByteArrayLiteral("America/New_York")
            << Period(at(newYork(), 2024, 1, 10, 10), Duration(1, Duration::Days));
}

void tst_Period::shiftTimes()
{
    QFETCH(Period, period);
    QFETCH(QByteArray, oldZone);
    QFETCH(QByteArray, newZone);
    QFETCH(Period, expected);

    const auto zone = [](const QByteArray &id) {
        return id.isEmpty() ? QTimeZone() : QTimeZone(id);
    };
    period.shiftTimes(zone(oldZone), zone(newZone));
    QCOMPARE(period, expected);
}

void tst_Period::copiesAreIndependent()
{
    const Period original(at(berlin(), 2024, 1, 10, 10), Duration(3600));
    Period copy(original);
    copy.shiftTimes(berlin(), tokyo());
    QCOMPARE(original.start(), at(berlin(), 2024, 1, 10, 10));
    QCOMPARE(original.start().timeZone(), berlin());
    Period assigned;
    assigned = copy;
    QCOMPARE(assigned, copy);
    QVERIFY(assigned != original);
}

void tst_Period::debugOutput_data()
{
    QTest::addColumn<Period>("period");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two date-times in a zone")
            << Period(at(berlin(), 2024, 1, 15, 9), at(berlin(), 2024, 1, 15, 10, 30))
            << "Velmora::Period(2024-01-15T09:00:00+01:00 Europe/Berlin, "
               "2024-01-15T10:30:00+01:00 Europe/Berlin)";
    QTest::newRow("days over spring-forward keep the clock time, the offset changes")
            << Period(at(berlin(), 2024, 3, 30, 9), Duration(2, Duration::Days))
            << "Velmora::Period(2024-03-30T09:00:00+01:00 Europe/Berlin, "
               "2024-04-01T09:00:00+02:00 Europe/Berlin, duration 2 d)";
    // 00:30 UTC is the first 02:30 of the Berlin fall-back night; an hour
    // later comes the second one, told apart only by the offset.
    QTest::newRow("both instances of a repeated hour")
            << Period(utc(2024, 10, 27, 0, 30).toTimeZone(berlin()), Duration(3600))
            << "Velmora::Period(2024-10-27T02:30:00+02:00 Europe/Berlin, "
               "2024-10-27T02:30:00+01:00 Europe/Berlin, duration 3600 s)";
    QTest::newRow("UTC and floating time")
            << Period(utc(2024, 7, 1, 10),
                       QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime))
            << "Velmora::Period(2024-07-01T10:00:00Z, 2024-07-01T12:00:00)";
    QTest::newRow("fixed offset with milliseconds") << Period(
            QDateTime(QDate(2024, 7, 1), QTime(12, 0, 0, 250), Qt::OffsetFromUTC, 7200),
            QDateTime()) << "Velmora::Period(2024-07-01T12:00:00.250+02:00, invalid)";
    QTest::newRow("default") << Period() << "Velmora::Period(invalid, invalid)";
}

void tst_Period::debugOutput()
{
    QFETCH(Period, period);
    QFETCH(QString, expected);
    QString text;
    QDebug(&text).nospace() << period;
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(tst_Period)
#include "tst_period.moc"
