/*
 * Checks that zoneOf, sameInstant and identical agree with QDateTime's own timeZone() and ==, and
 * that an open SystemZoneScope holds the system zone for its thread. The _data slots supply rows
 * that Qt Test feeds to the slot of the same name. The expected zone names and the repeated hour
 * need the process to start with TZ at Europe/Berlin. The scope test changes TZ for the whole
 * process and restores it at its end, because the local-time rows built after it count on Berlin.
 */
#include "civiltime_p.h"
#include "systemzone_p.h"

#include <Velmora/identical.h>

#include <QTest>
#include <QThread>

using namespace Velmora;

// The shortcuts that spare Qt the system zone lookup must answer as Qt does.
class tst_SystemZone : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void zoneOfAnswersAsTimeZone_data();
    void zoneOfAnswersAsTimeZone();
    void scopeHoldsOneAnswerOnItsThread();
    void localInstantsCompareAsQt_data();
    void localInstantsCompareAsQt();
};

void tst_SystemZone::zoneOfAnswersAsTimeZone_data()
{
    QTest::addColumn<QDateTime>("dt");
    const QDate date(2024, 10, 27);
    const QTime time(2, 30);
    QTest::newRow("utc") << QDateTime(date, time, Qt::UTC);
    QTest::newRow("local") << QDateTime(date, time, Qt::LocalTime);
    QTest::newRow("offset") << QDateTime(date, time, Qt::OffsetFromUTC, -5 * 3600);
    QTest::newRow("zone") << QDateTime(date, time, QTimeZone("America/New_York"));
    QTest::newRow("invalid local") << QDateTime();
    QTest::newRow("invalid date utc") << QDateTime(QDate(), time, Qt::UTC);
}

void tst_SystemZone::zoneOfAnswersAsTimeZone()
{
    QFETCH(QDateTime, dt);
    QCOMPARE(zoneOf(dt), dt.timeZone());
    // The same comparison runs again with a scope open, so both the plain lookup and the held
    // answer are checked for each row.
    const SystemZoneScope scope;
    QCOMPARE(zoneOf(dt), dt.timeZone());
    QCOMPARE(identical(dt, dt), true);
}

void tst_SystemZone::scopeHoldsOneAnswerOnItsThread()
{
    const QByteArray saved = qgetenv("TZ");
    {
        const SystemZoneScope outer;
        QCOMPARE(SystemZoneScope::zone().id(), QByteArray("Europe/Berlin"));
        // Changing TZ under an open scope tells a held answer from a fresh one: a new lookup would
        // now give Asia/Tokyo.
        qputenv("TZ", "Asia/Tokyo");
        {
            // A nested scope keeps the outer answer: one load or save, one zone.
            const SystemZoneScope inner;
            QCOMPARE(SystemZoneScope::zone().id(), QByteArray("Europe/Berlin"));
        }
        QCOMPARE(SystemZoneScope::zone().id(), QByteArray("Europe/Berlin"));

        // Another thread has no scope and asks Qt.
        QByteArray elsewhere;
        std::unique_ptr<QThread> thread(
                QThread::create([&elsewhere] { elsewhere = SystemZoneScope::zone().id(); }));
        thread->start();
        // The wait makes sure the lambda has written elsewhere before it is read, and a QThread
        // must not be destroyed while it runs.
        thread->wait();
        QCOMPARE(elsewhere, QByteArray("Asia/Tokyo"));
    }
    // Once the scope ends, Qt is asked again.
    QCOMPARE(SystemZoneScope::zone().id(), QByteArray("Asia/Tokyo"));
    qputenv("TZ", saved);
    QCOMPARE(SystemZoneScope::zone().id(), QByteArray("Europe/Berlin"));
}

void tst_SystemZone::localInstantsCompareAsQt_data()
{
    QTest::addColumn<QDateTime>("a");
    QTest::addColumn<QDateTime>("b");
    // 2024-10-27 02:30 happens twice in Berlin: 00:30Z in summer time, then 01:30Z.
    const QDateTime firstPass = QDateTime::fromMSecsSinceEpoch(
            QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch(), Qt::LocalTime);
    const QDateTime secondPass = firstPass.addSecs(3600);
    // Guards the fold rows: if the process zone had no repeated hour here, the two readings would
    // differ and those rows would test nothing.
    QCOMPARE(firstPass.time(), secondPass.time());
    const QDateTime start(QDate(2024, 3, 4), QTime(9, 0), Qt::LocalTime);
    QTest::newRow("same reading") << start << QDateTime(start.date(), start.time(), Qt::LocalTime);
    QTest::newRow("other time") << start << start.addSecs(1800);
    QTest::newRow("other day") << start << start.addDays(1);
    QTest::newRow("milliseconds") << start << start.addMSecs(1);
    QTest::newRow("fold, two passes") << firstPass << secondPass;
    QTest::newRow("fold, one pass") << secondPass << firstPass.addSecs(3600);
    QTest::newRow("across the fold") << firstPass.addSecs(-1800) << secondPass.addSecs(-1800);
    // 09:00 in Berlin is 08:00Z in March. The two are equal by == but differ in time spec, so
    // identical must answer false.
    QTest::newRow("local and utc") << start << start.toUTC();
    QTest::newRow("invalid") << start << QDateTime();
}

void tst_SystemZone::localInstantsCompareAsQt()
{
    QFETCH(QDateTime, a);
    QFETCH(QDateTime, b);
    QCOMPARE(sameInstant(a, b), a == b);
    QCOMPARE(sameInstant(b, a), a == b);
    QCOMPARE(identical(a, b), a == b && a.timeSpec() == b.timeSpec() && a.timeZone() == b.timeZone());
}

QTEST_GUILESS_MAIN(tst_SystemZone)
#include "tst_systemzone.moc"
