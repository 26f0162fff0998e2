// What a rule does when its value is set: storing the value it already holds
// is no change (observers are not told), and the binary stream still carries
// the cross product of the BY lists that streams written before carry.
#include <Velmora/recurrencerule.h>
#include "testsupport.h"

#include <QDataStream>
#include <QTest>

#include <functional>

using namespace Velmora;

namespace {

class CountingObserver : public RecurrenceRule::RuleObserver
{
public:
    void recurrenceChanged(RecurrenceRule *) override { ++count; }
    int count = 0;
};

using Setter = std::function<void(RecurrenceRule &)>;

QList<int> range(int first, int last)
{
    QList<int> values;
    for (int v = first; v <= last; ++v)
        values.append(v);
    return values;
}

// One record of the constraint list as the stream has always written it.
void writeRecord(QDataStream &out, const QList<qint32> &fields, const QString &zone)
{
    for (qint32 field : fields)
        out << field;
    out << qint8('z') << zone << false;
}

} // namespace

Q_DECLARE_METATYPE(Setter)

class tst_RecurrenceRuleUpdates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unchangedValueIsNoChange_data();
    void unchangedValueIsNoChange();
    void streamCarriesCrossProduct();
    void streamCrossProductStopsAtCap();
};

// Rows: a setter that stores the value the fixture rule already holds, and
// one that changes it. The first must not notify, the second must, once.
void tst_RecurrenceRuleUpdates::unchangedValueIsNoChange_data()
{
    QTest::addColumn<Setter>("same");
    QTest::addColumn<Setter>("other");

    const QDateTime start = VelmoraTest::at(VelmoraTest::berlin(), 2024, 3, 10, 9, 30);
    QTest::newRow("type") << Setter([](RecurrenceRule &r) {
        r.setRecurrenceType(RecurrenceRule::PeriodMonthly);
    }) << Setter([](RecurrenceRule &r) { r.setRecurrenceType(RecurrenceRule::PeriodDaily); });
    QTest::newRow("frequency") << Setter([](RecurrenceRule &r) { r.setFrequency(2); })
                               << Setter([](RecurrenceRule &r) { r.setFrequency(3); });
    QTest::newRow("start") << Setter([start](RecurrenceRule &r) { r.setStartDt(start); })
                           << Setter([start](RecurrenceRule &r) {
                                  // The same instant in another zone is another start.
                                  r.setStartDt(start.toTimeZone(VelmoraTest::tokyo()));
                              });
    QTest::newRow("all day") << Setter([](RecurrenceRule &r) { r.setAllDay(false); })
                             << Setter([](RecurrenceRule &r) { r.setAllDay(true); });
    QTest::newRow("duration") << Setter([](RecurrenceRule &r) { r.setDuration(10); })
                              << Setter([](RecurrenceRule &r) { r.setDuration(11); });
    QTest::newRow("invalid end keeps count")
            << Setter([](RecurrenceRule &r) { r.setEndDt(QDateTime()); })
            << Setter([start](RecurrenceRule &r) { r.setEndDt(start.addYears(1)); });
    QTest::newRow("by seconds") << Setter([](RecurrenceRule &r) { r.setBySeconds({0, 30}); })
                                << Setter([](RecurrenceRule &r) { r.setBySeconds({30, 0}); });
    QTest::newRow("by minutes") << Setter([](RecurrenceRule &r) { r.setByMinutes({15}); })
                                << Setter([](RecurrenceRule &r) { r.setByMinutes({}); });
    QTest::newRow("by hours") << Setter([](RecurrenceRule &r) { r.setByHours({9, 17}); })
                              << Setter([](RecurrenceRule &r) { r.setByHours({9}); });
    QTest::newRow("by days") << Setter([](RecurrenceRule &r) {
        r.setByDays({RecurrenceRule::WDayPos(-1, 5)});
    }) << Setter([](RecurrenceRule &r) { r.setByDays({RecurrenceRule::WDayPos(1, 5)}); });
    QTest::newRow("by month days") << Setter([](RecurrenceRule &r) { r.setByMonthDays({}); })
                                   << Setter([](RecurrenceRule &r) { r.setByMonthDays({-1}); });
    QTest::newRow("by year days") << Setter([](RecurrenceRule &r) { r.setByYearDays({}); })
                                  << Setter([](RecurrenceRule &r) { r.setByYearDays({100}); });
    QTest::newRow("by week numbers")
            << Setter([](RecurrenceRule &r) { r.setByWeekNumbers({}); })
            << Setter([](RecurrenceRule &r) { r.setByWeekNumbers({1}); });
    QTest::newRow("by months") << Setter([](RecurrenceRule &r) { r.setByMonths({1, 6}); })
                               << Setter([](RecurrenceRule &r) { r.setByMonths({1, 7}); });
    QTest::newRow("by set pos") << Setter([](RecurrenceRule &r) { r.setBySetPos({-1}); })
                                << Setter([](RecurrenceRule &r) { r.setBySetPos({1}); });
    QTest::newRow("week start") << Setter([](RecurrenceRule &r) { r.setWeekStart(1); })
                                << Setter([](RecurrenceRule &r) { r.setWeekStart(7); });
}

void tst_RecurrenceRuleUpdates::unchangedValueIsNoChange()
{
    QFETCH(Setter, same);
    QFETCH(Setter, other);

    RecurrenceRule rule;
    rule.setRecurrenceType(RecurrenceRule::PeriodMonthly);
    rule.setStartDt(VelmoraTest::at(VelmoraTest::berlin(), 2024, 3, 10, 9, 30));
    rule.setFrequency(2);
    rule.setDuration(10);
    rule.setBySeconds({0, 30});
    rule.setByMinutes({15});
    rule.setByHours({9, 17});
    rule.setByDays({RecurrenceRule::WDayPos(-1, 5)});
    rule.setByMonths({1, 6});
    rule.setBySetPos({-1});
    const RecurrenceRule before(rule);
    const QList<QDateTime> occurrences = rule.timesInInterval(
            rule.startDt(), rule.startDt().addYears(3));
    QVERIFY(!occurrences.isEmpty());

    CountingObserver observer;
    rule.addObserver(&observer);
    same(rule);
    QCOMPARE(observer.count, 0);
    QVERIFY(rule == before);
    QCOMPARE(rule.timesInInterval(rule.startDt(), rule.startDt().addYears(3)), occurrences);

    other(rule);
    QCOMPARE(observer.count, 1);
    QVERIFY(rule != before);
    rule.removeObserver(&observer);
}

// The constraint list of the stream is the cross product of the BY lists,
// the seconds varying slowest and the weekdays fastest, with the fields the
// rule leaves open taken from the start. Readers of older versions read it.
void tst_RecurrenceRuleUpdates::streamCarriesCrossProduct()
{
    RecurrenceRule rule;
    rule.setRecurrenceType(RecurrenceRule::PeriodYearly);
    rule.setStartDt(VelmoraTest::at(VelmoraTest::berlin(), 2020, 3, 10, 9, 15, 30));
    rule.setFrequency(1);
    rule.setByMinutes({0, 30});
    rule.setByMonths({1, 6});
    const QList<RecurrenceRule::WDayPos> days = {RecurrenceRule::WDayPos(0, 1),
            RecurrenceRule::WDayPos(-1, 5)};
    rule.setByDays(days);

    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        out << quint32(8);
        for (int minute : {0, 30}) {
            for (int month : {1, 6}) {
                for (const RecurrenceRule::WDayPos &day : days) {
                    // year, month, day, hour, minute, second, weekday,
                    // position, week number, year day, week start
                    writeRecord(out,
                            {0, month, 0, 9, minute, 30, day.day(), day.pos(), 0, 0, 1},
                            QStringLiteral("Europe/Berlin"));
                }
            }
        }
    }
    QByteArray written;
    {
        QDataStream out(&written, QIODevice::WriteOnly);
        out << &rule;
    }
    QVERIFY(written.contains(expected));

    RecurrenceRule back;
    QDataStream in(written);
    in >> &back;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(back == rule);
}

// Every second, minute and hour of two months is 172,800 combinations; the
// stream carries the first 100,000 of them.
void tst_RecurrenceRuleUpdates::streamCrossProductStopsAtCap()
{
    RecurrenceRule rule;
    rule.setRecurrenceType(RecurrenceRule::PeriodYearly);
    rule.setStartDt(VelmoraTest::utc(2020, 1, 1));
    rule.setFrequency(1);
    rule.setBySeconds(range(0, 59));
    rule.setByMinutes(range(0, 59));
    rule.setByHours(range(0, 23));
    rule.setByMonths({1, 2});

    // Entry 99,999 (from 0) is second 34, minute 43, hour 7, the second month:
    // 34 * 2880 + 43 * 48 + 7 * 2 + 1; the day of the month is the start's.
    // The rule's flags follow the list.
    QByteArray first;
    QByteArray last;
    {
        QDataStream out(&first, QIODevice::WriteOnly);
        out << quint32(100000);
        writeRecord(out, {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}, QStringLiteral("UTC"));
        QDataStream outLast(&last, QIODevice::WriteOnly);
        writeRecord(outLast, {0, 2, 1, 7, 43, 34, 0, 0, 0, 0, 1}, QStringLiteral("UTC"));
        outLast << false << false << qint32(0) << false;
    }
    QByteArray written;
    {
        QDataStream out(&written, QIODevice::WriteOnly);
        out << &rule;
    }
    QVERIFY(written.contains(first));
    QVERIFY(written.endsWith(last));
}

QTEST_GUILESS_MAIN(tst_RecurrenceRuleUpdates)
#include "tst_recurrenceruleupdates.moc"
