#include "zonedtime_p.h"

#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

using namespace Velmora;

Q_DECLARE_METATYPE(Velmora::GapPolicy)

class tst_ZonedTime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void makeDateTime_data();
    void makeDateTime();
    void specSource_data();
    void specSource();
    void zoneCacheMatchesMakeDateTime_data();
    void zoneCacheMatchesMakeDateTime();
    void zoneTableSharedByThreads();
    void dateInZone_data();
    void dateInZone();
};

void tst_ZonedTime::makeDateTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<Velmora::GapPolicy>("policy");
    QTest::addColumn<QDateTime>("expected"); // in UTC; invalid for none

    const auto shift = GapPolicy::ShiftForward;
    const auto skip = GapPolicy::Skip;
    const auto utc = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
    };

    // Europe/Berlin: 2024-03-31 02:00 CET -> 03:00 CEST; 2024-10-27 03:00 CEST -> 02:00 CET.
    QTest::newRow("berlin before gap") << QByteArray("Europe/Berlin") << QDate(2024, 3, 31)
                                       << QTime(1, 59) << shift << utc(2024, 3, 31, 0, 59);
    QTest::newRow("berlin gap start read with winter offset")
            << QByteArray("Europe/Berlin") << QDate(2024, 3, 31) << QTime(2, 0) << shift
            << utc(2024, 3, 31, 1, 0);
    QTest::newRow("berlin 02:30 in gap means 03:30 CEST")
            << QByteArray("Europe/Berlin") << QDate(2024, 3, 31) << QTime(2, 30) << shift
            << utc(2024, 3, 31, 1, 30);
    QTest::newRow("berlin gap skipped for occurrences")
            << QByteArray("Europe/Berlin") << QDate(2024, 3, 31) << QTime(2, 30) << skip
            << QDateTime();
    QTest::newRow("berlin after gap") << QByteArray("Europe/Berlin") << QDate(2024, 3, 31)
                                      << QTime(3, 0) << skip << utc(2024, 3, 31, 1, 0);
    QTest::newRow("berlin before fold") << QByteArray("Europe/Berlin") << QDate(2024, 10, 27)
                                        << QTime(1, 59) << skip << utc(2024, 10, 26, 23, 59);
    QTest::newRow("berlin fold start is first instance")
            << QByteArray("Europe/Berlin") << QDate(2024, 10, 27) << QTime(2, 0) << shift
            << utc(2024, 10, 27, 0, 0);
    QTest::newRow("berlin fold 02:30 first instance")
            << QByteArray("Europe/Berlin") << QDate(2024, 10, 27) << QTime(2, 30) << skip
            << utc(2024, 10, 27, 0, 30);
    QTest::newRow("berlin fold 02:59 first instance")
            << QByteArray("Europe/Berlin") << QDate(2024, 10, 27) << QTime(2, 59, 59) << shift
            << QDateTime(QDate(2024, 10, 27), QTime(0, 59, 59), Qt::UTC);
    QTest::newRow("berlin after fold") << QByteArray("Europe/Berlin") << QDate(2024, 10, 27)
                                       << QTime(3, 0) << shift << utc(2024, 10, 27, 2, 0);
    // America/New_York: 2024-03-10 02:00 EST -> 03:00 EDT; 2024-11-03 02:00 EDT -> 01:00 EST.
    QTest::newRow("new york gap") << QByteArray("America/New_York") << QDate(2024, 3, 10)
                                  << QTime(2, 15) << shift << utc(2024, 3, 10, 7, 15);
    QTest::newRow("new york fold") << QByteArray("America/New_York") << QDate(2024, 11, 3)
                                   << QTime(1, 30) << shift << utc(2024, 11, 3, 5, 30);
    // Australia/Lord_Howe moves by 30 minutes: 2024-10-06 02:00 +10:30 -> 02:30 +11.
    QTest::newRow("lord howe half-hour gap")
            << QByteArray("Australia/Lord_Howe") << QDate(2024, 10, 6) << QTime(2, 10) << shift
            << utc(2024, 10, 5, 15, 40);
    QTest::newRow("tokyo has no transitions") << QByteArray("Asia/Tokyo") << QDate(2024, 3, 31)
                                              << QTime(2, 30) << skip << utc(2024, 3, 30, 17, 30);
    QTest::newRow("invalid date") << QByteArray("Europe/Berlin") << QDate(2023, 2, 29)
                                  << QTime(9, 0) << shift << QDateTime();
}

void tst_ZonedTime::makeDateTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(Velmora::GapPolicy, policy);
    QFETCH(QDateTime, expected);

    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    const QDateTime result = Velmora::makeDateTime(date, time, tz, policy);
    QCOMPARE(result.isValid(), expected.isValid());
    if (!expected.isValid())
        return;
    QCOMPARE(result.toUTC(), expected);
    QCOMPARE(result.timeSpec(), Qt::TimeZone);
    QCOMPARE(result.timeZone(), tz);
}

void tst_ZonedTime::specSource_data()
{
    QTest::addColumn<QDateTime>("source");
    QTest::addColumn<QDateTime>("expected");

    const QDate gapDay(2024, 3, 31);
    QTest::newRow("utc") << QDateTime(QDate(2000, 1, 1), QTime(), Qt::UTC)
                         << QDateTime(gapDay, QTime(2, 30), Qt::UTC);
    QTest::newRow("offset") << QDateTime(QDate(2000, 1, 1), QTime(), Qt::OffsetFromUTC, 3600)
                            << QDateTime(gapDay, QTime(1, 30), Qt::UTC);
    QTest::newRow("zone") << QDateTime(QDate(2000, 1, 1), QTime(), QTimeZone("Europe/Berlin"))
                          << QDateTime(gapDay, QTime(1, 30), Qt::UTC);
    // The tests run with TZ=Europe/Berlin, so floating time has the same gap.
    QTest::newRow("floating") << QDateTime(QDate(2000, 1, 1), QTime(), Qt::LocalTime)
                              << QDateTime(gapDay, QTime(1, 30), Qt::UTC);
}

void tst_ZonedTime::specSource()
{
    QFETCH(QDateTime, source);
    QFETCH(QDateTime, expected);
    const QDateTime result = Velmora::makeDateTime(QDate(2024, 3, 31), QTime(2, 30), source);
    QVERIFY(result.isValid());
    QCOMPARE(result.toUTC(), expected);
    QCOMPARE(result.timeSpec(), source.timeSpec());
    if (source.timeSpec() == Qt::OffsetFromUTC)
        QCOMPARE(result.offsetFromUtc(), source.offsetFromUtc());
    if (source.timeSpec() == Qt::TimeZone)
        QCOMPARE(result.timeZone(), source.timeZone());
}

void tst_ZonedTime::zoneCacheMatchesMakeDateTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<int>("days");

    QTest::newRow("berlin 2024") << QByteArray("Europe/Berlin") << QDate(2024, 3, 29) << 220;
    QTest::newRow("berlin 1980 first summer time")
            << QByteArray("Europe/Berlin") << QDate(1980, 4, 4) << 3;
    // After the zone file's explicit transitions Qt derives them from a rule.
    QTest::newRow("berlin 2056") << QByteArray("Europe/Berlin") << QDate(2056, 3, 24) << 220;
    QTest::newRow("new york") << QByteArray("America/New_York") << QDate(2024, 3, 9) << 240;
    QTest::newRow("lord howe half hour")
            << QByteArray("Australia/Lord_Howe") << QDate(2024, 4, 5) << 190;
    QTest::newRow("sao paulo midnight gap")
            << QByteArray("America/Sao_Paulo") << QDate(2018, 11, 3) << 3;
    QTest::newRow("apia skips a day") << QByteArray("Pacific/Apia") << QDate(2011, 12, 28) << 4;
    // The process-wide table keeps four-year ranges from 1970 on.
    QTest::newRow("berlin across ranges of the table")
            << QByteArray("Europe/Berlin") << QDate(2025, 12, 30) << 4;
    QTest::newRow("utc") << QByteArray("UTC") << QDate(2024, 3, 30) << 3;
}

// The cached offset spans of rule expansion give the same instants as
// makeDateTime for every quarter hour, on both sides of real transitions.
void tst_ZonedTime::zoneCacheMatchesMakeDateTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, from);
    QFETCH(int, days);

    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    ZoneCache cache;
    cache.reset(tz);
    const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    for (int day = 0; day < days; ++day) {
        const QDate date = from.addDays(day);
        for (int quarter = 0; quarter < 96; ++quarter) {
            const QTime time = QTime(0, 0).addSecs(quarter * 900);
            const qint64 local = (date.toJulianDay() - epochDay) * 86400 + quarter * 900;
            for (const GapPolicy policy : {GapPolicy::ShiftForward, GapPolicy::Skip}) {
                const QDateTime expected = Velmora::makeDateTime(date, time, tz, policy);
                const qint64 utc = cache.toUtc(local, policy == GapPolicy::ShiftForward);
                if (!expected.isValid()) {
                    QCOMPARE(utc, ZoneCache::invalidTime);
                    continue;
                }
                QCOMPARE(utc, expected.toMSecsSinceEpoch() / 1000);
                QCOMPARE(cache.toLocal(utc), utc + expected.offsetFromUtc());
                // The date-times built for instants, on the hour.
                if (quarter % 4 != 0 || policy == GapPolicy::Skip)
                    continue;
                qint64 shownMs = 0;
                const QDateTime built = cache.dateTime(utc, &shownMs);
                QCOMPARE(built.timeZone(), tz);
                QCOMPARE(built.toMSecsSinceEpoch(), shownMs);
                if (shownMs == utc * 1000)
                    QCOMPARE(built, expected);
            }
        }
    }
}

// Threads that convert times of the same zone at once fill and share one
// table and get the answers one thread alone gets.
void tst_ZonedTime::zoneTableSharedByThreads()
{
    const QTimeZone zone(QByteArrayLiteral("Australia/Adelaide"));
    QVERIFY(zone.isValid());
    const qint64 from = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    constexpr qint64 step = 7 * 3600 + 11;
    constexpr int steps = 40000; // about 32 years
    const auto convert = [&](std::vector<qint64> &out) {
        ZoneCache cache;
        cache.reset(zone);
        for (int i = 0; i < steps; ++i) {
            const qint64 utc = from + i * step;
            out.push_back(cache.toLocal(utc));
            out.push_back(cache.toUtc(out.back(), false));
        }
    };
    constexpr int threadCount = 4;
    std::vector<qint64> results[threadCount];
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(QThread::create(convert, std::ref(results[t])));
    for (const auto &thread : threads)
        thread->start();
    for (const auto &thread : threads)
        QVERIFY(thread->wait());
    std::vector<qint64> alone;
    convert(alone);
    for (const std::vector<qint64> &result : results)
        QVERIFY(result == alone);
    // Spot checks against Qt itself.
    for (int i = 0; i < steps; i += 997) {
        const qint64 utc = from + i * step;
        const QDateTime qt = QDateTime::fromSecsSinceEpoch(utc, zone);
        QCOMPARE(alone[size_t(2 * i)], utc + qt.offsetFromUtc());
    }
}

void tst_ZonedTime::dateInZone_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("days");

    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
    const QTimeZone tokyo(QByteArrayLiteral("Asia/Tokyo"));
    QTest::newRow("tokyo to berlin, spring forward")
            << QDateTime(QDate(2025, 3, 28), QTime(0, 0), tokyo) << QByteArray("Europe/Berlin")
            << 4;
    QTest::newRow("berlin to new york, fall back")
            << QDateTime(QDate(2025, 10, 31), QTime(0, 0), berlin)
            << QByteArray("America/New_York") << 5;
    QTest::newRow("new york to lord howe")
            << QDateTime(QDate(2024, 4, 5), QTime(0, 0), newYork)
            << QByteArray("Australia/Lord_Howe") << 4;
    QTest::newRow("utc to sao paulo, midnight gap")
            << QDateTime(QDate(2018, 11, 3), QTime(0, 0), Qt::UTC)
            << QByteArray("America/Sao_Paulo") << 3;
    QTest::newRow("offset to apia, skipped day")
            << QDateTime(QDate(2011, 12, 28), QTime(0, 0), Qt::OffsetFromUTC, 3600)
            << QByteArray("Pacific/Apia") << 4;
    QTest::newRow("local to tokyo") << QDateTime(QDate(2025, 3, 29), QTime(0, 0), Qt::LocalTime)
                                    << QByteArray("Asia/Tokyo") << 3;
    // After the zone file's explicit transitions Qt derives them from a rule.
    QTest::newRow("tokyo to berlin 2056")
            << QDateTime(QDate(2056, 3, 24), QTime(0, 0), tokyo) << QByteArray("Europe/Berlin")
            << 4;
    QTest::newRow("berlin to berlin")
            << QDateTime(QDate(2025, 3, 29), QTime(0, 0), berlin) << QByteArray("Europe/Berlin")
            << 2;
}

// The date of a date-time in another zone and the start of a day in a zone,
// answered from the per-thread tables, are Qt's own and makeDateTime's
// answers for every seven minutes around real transitions.
void tst_ZonedTime::dateInZone()
{
    QFETCH(QDateTime, from);
    QFETCH(QByteArray, zone);
    QFETCH(int, days);

    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    for (int step = 0; step < days * 24 * 60 / 7; ++step) {
        const QDateTime dt = from.addSecs(qint64(step) * 7 * 60 + 13);
        QCOMPARE(Velmora::dateInZone(dt, tz), dt.toTimeZone(tz).date());
    }
    const QDate first = from.toTimeZone(tz).date().addDays(-1);
    for (int day = 0; day <= days + 1; ++day) {
        const QDate date = first.addDays(day);
        const QDateTime expected = Velmora::makeDateTime(date, QTime(0, 0), tz);
        const qint64 secs = startOfDaySecs(date, tz);
        if (!expected.isValid())
            QCOMPARE(secs, ZoneCache::invalidTime);
        else
            QCOMPARE(secs, expected.toSecsSinceEpoch());
        QCOMPARE(startOfDaySecs(date, tz), secs); // and again from the table
    }
    QCOMPARE(Velmora::dateInZone(QDateTime(), tz), QDate());
    QCOMPARE(startOfDaySecs(QDate(), tz), ZoneCache::invalidTime);
    QCOMPARE(startOfDaySecs(first, QTimeZone()), ZoneCache::invalidTime);
}

QTEST_GUILESS_MAIN(tst_ZonedTime)
#include "tst_zonedtime.moc"
