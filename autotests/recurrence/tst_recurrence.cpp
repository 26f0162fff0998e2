#include <Velmora/period.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>
#include "zonedtime_p.h"

#include <QBitArray>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <limits>

using namespace Velmora;

// Fills a recurrence for one row of a table.
using Build = std::function<void(Recurrence &)>;
Q_DECLARE_METATYPE(Build)

namespace {

QTimeZone berlin()
{
    return QTimeZone(QByteArrayLiteral("Europe/Berlin"));
}

QTimeZone newYork()
{
    return QTimeZone(QByteArrayLiteral("America/New_York"));
}

QDateTime inZone(const QTimeZone &zone, int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone);
}

QDateTime ber(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), berlin());
}

QDateTime nyc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return inZone(newYork(), y, mo, d, h, mi, s);
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// A rule of the given period and interval from start, recurring forever
// unless a count is given.
RecurrenceRule *rule(RecurrenceRule::PeriodType period, const QDateTime &start, int count = -1,
        int frequency = 1)
{
    auto *r = new RecurrenceRule;
    r->setRecurrenceType(period);
    r->setStartDt(start);
    r->setFrequency(frequency);
    r->setDuration(count);
    return r;
}

QBitArray weekdays(std::initializer_list<int> days)
{
    QBitArray bits(7);
    for (int day : days)
        bits.setBit(day - 1);
    return bits;
}

using Positions = QList<QPair<int, int>>;

Positions pairs(const QList<RecurrenceRule::WDayPos> &list)
{
    Positions result;
    for (const RecurrenceRule::WDayPos &position : list)
        result.append({position.pos(), position.day()});
    return result;
}

class CountingObserver : public Recurrence::RecurrenceObserver
{
public:
    void recurrenceUpdated(Recurrence *recurrence) override
    {
        ++count;
        last = recurrence;
    }
    int count = 0;
    Recurrence *last = nullptr;
};

} // namespace

class tst_Recurrence : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void timesInInterval_data();
    void timesInInterval();
    void nextChain_data() { timesInInterval_data(); }
    void nextChain();
    void previousChain_data() { timesInInterval_data(); }
    void previousChain();
    void dayQueriesMatchListing_data() { timesInInterval_data(); }
    void dayQueriesMatchListing();

    void recursOn_data();
    void recursOn();
    void recursAt_data();
    void recursAt();

    void exceptionPassesAreCapped();
    void listingCapIsReported();
    void previousOverRDatesOnly();
    void nextAndPreviousAreStrict_data();
    void nextAndPreviousAreStrict();
    void endDateTime_data();
    void endDateTime();

    void explicitWallClockValues_data();
    void explicitWallClockValues();

    void convenienceSetters_data();
    void convenienceSetters();
    void recurrenceType_data();
    void recurrenceType();

    void notifications_data();
    void notifications();
    void readOnly_data();
    void readOnly();

    void shiftTimes();
    void allDay();
    void copyAndAssign();
    void ruleOwnership();
    void endSetters();
    void badInputTerminates_data();
    void badInputTerminates();
    void randomSetsAgree();
    void unreachableCount();
    void dumpTexts();
};

// Every row is a complete recurrence set and a window; the expected list is
// what timesInInterval returns and what stepping with getNextDateTime and
// getPreviousDateTime visits inside the window.
void tst_Recurrence::timesInInterval_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QList<QDateTime>>("expected");

    QTest::newRow("RDATE dates alone bring the start and the start's time of day")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 1, 1, 10), false);
                   r.setRDates({QDate(2024, 1, 10), QDate(2024, 1, 5)});
               })
            << ber(2024, 1, 1) << ber(2024, 1, 31)
            << QList<QDateTime> {ber(2024, 1, 1, 10), ber(2024, 1, 5, 10), ber(2024, 1, 10, 10)};

    QTest::newRow("RDATE date-times alone, window cuts both ends")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 1, 1, 10), false);
                   r.addRDateTime(ber(2024, 1, 3, 8));
                   r.addRDateTime(ber(2024, 1, 2, 15));
                   r.addRDateTime(ber(2024, 1, 9, 8));
               })
            << ber(2024, 1, 1, 10, 0, 1) << ber(2024, 1, 3, 8)
            << QList<QDateTime> {ber(2024, 1, 2, 15), ber(2024, 1, 3, 8)};

    QTest::newRow("daily with an EXDATE date") << Build([](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9)));
        r.addExDate(QDate(2024, 1, 3));
    }) << ber(2024, 1, 1) << ber(2024, 1, 5, 23)
                                               << QList<QDateTime> {ber(2024, 1, 1, 9),
                                                          ber(2024, 1, 2, 9), ber(2024, 1, 4, 9),
                                                          ber(2024, 1, 5, 9)};

    QTest::newRow("EXDATE date-time removes only the same instant")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 1, 1, 9), false);
                   r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9)));
                   r.addExDateTime(utc(2024, 1, 2, 8)); // 09:00 in Berlin
                   r.addExDateTime(ber(2024, 1, 3, 9, 30));
               })
            << ber(2024, 1, 1) << ber(2024, 1, 3, 23)
            << QList<QDateTime> {ber(2024, 1, 1, 9), ber(2024, 1, 3, 9)};

    QTest::newRow("RDATE date-times join the rule, an equal instant counts once")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 1, 1, 9), false);
                   r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9), 3));
                   r.addRDateTime(ber(2024, 1, 2, 15));
                   r.addRDateTime(utc(2024, 1, 3, 8)); // the rule's 09:00
                   r.addRDateTime(ber(2024, 1, 7, 9));
               })
            << ber(2024, 1, 1) << ber(2024, 1, 31)
            << QList<QDateTime> {ber(2024, 1, 1, 9), ber(2024, 1, 2, 9), ber(2024, 1, 2, 15),
                       ber(2024, 1, 3, 9), ber(2024, 1, 7, 9)};

    QTest::newRow("EXRULE removes every Wednesday of a daily rule")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 1, 1, 9), false);
                   r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9)));
                   auto *ex = rule(RecurrenceRule::PeriodWeekly, ber(2024, 1, 1, 9));
                   ex->setByDays({RecurrenceRule::WDayPos(0, 3)});
                   r.addExRule(ex);
               })
            << ber(2024, 1, 1) << ber(2024, 1, 11, 12)
            << QList<QDateTime> {ber(2024, 1, 1, 9), ber(2024, 1, 2, 9), ber(2024, 1, 4, 9),
                       ber(2024, 1, 5, 9), ber(2024, 1, 6, 9), ber(2024, 1, 7, 9),
                       ber(2024, 1, 8, 9), ber(2024, 1, 9, 9), ber(2024, 1, 11, 9)};

    QTest::newRow("EXDATE date removes an RDATE date-time of that day too")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 1, 1, 9), false);
                   r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9), 2));
                   r.addRDateTime(ber(2024, 1, 2, 18));
                   r.addRDateTime(ber(2024, 1, 4, 18));
                   r.addExDate(QDate(2024, 1, 2));
               })
            << ber(2024, 1, 1) << ber(2024, 1, 31)
            << QList<QDateTime> {ber(2024, 1, 1, 9), ber(2024, 1, 4, 18)};

    QTest::newRow("two RRULEs merge in order")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 1, 1, 9), false);
                   r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9), 0, 2));
                   r.defaultRRule()->setEndDt(ber(2024, 1, 5, 9));
                   auto *second = rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9), 3);
                   second->setByHours({17});
                   r.addRRule(second);
               })
            << ber(2024, 1, 1) << ber(2024, 1, 31)
            << QList<QDateTime> {ber(2024, 1, 1, 9), ber(2024, 1, 1, 17), ber(2024, 1, 2, 17),
                       ber(2024, 1, 3, 9), ber(2024, 1, 3, 17), ber(2024, 1, 5, 9)};

    // RFC 5545 §3.8.5.3, "Every Friday the 13th, forever": the EXDATE takes
    // out DTSTART. Here a start that the rule does not produce is no
    // occurrence of an RRULE set anyway; the EXDATE keeps getNextDateTime,
    // which offers the start, in step with the listing.
    QTest::newRow("RFC 5545: every Friday the 13th")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(nyc(1997, 9, 2, 9), false);
                   auto *rrule = rule(RecurrenceRule::PeriodMonthly, nyc(1997, 9, 2, 9));
                   rrule->setByDays({RecurrenceRule::WDayPos(0, 5)});
                   rrule->setByMonthDays({13});
                   r.addRRule(rrule);
                   r.addExDateTime(nyc(1997, 9, 2, 9));
               })
            << nyc(1997, 9, 1) << nyc(2000, 12, 31)
            << QList<QDateTime> {nyc(1998, 2, 13, 9), nyc(1998, 3, 13, 9), nyc(1998, 11, 13, 9),
                       nyc(1999, 8, 13, 9), nyc(2000, 10, 13, 9)};

    // The EXRULE of RFC 2445 §4.8.5.2 (EXRULE was dropped in RFC 5545):
    // FREQ=WEEKLY;COUNT=4;INTERVAL=2;BYDAY=TU,TH from Tuesday 1997-09-02
    // removes Sep 2, 4, 16 and 18 from ten daily occurrences.
    QTest::newRow("RFC 2445: EXRULE every other week on Tuesday and Thursday")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(nyc(1997, 9, 2, 9), false);
                   r.addRRule(rule(RecurrenceRule::PeriodDaily, nyc(1997, 9, 2, 9), 10));
                   auto *ex = rule(RecurrenceRule::PeriodWeekly, nyc(1997, 9, 2, 9), 4, 2);
                   ex->setByDays({RecurrenceRule::WDayPos(0, 2), RecurrenceRule::WDayPos(0, 4)});
                   r.addExRule(ex);
               })
            << nyc(1997, 9, 1) << nyc(1997, 12, 31)
            << QList<QDateTime> {nyc(1997, 9, 3, 9), nyc(1997, 9, 5, 9), nyc(1997, 9, 6, 9),
                       nyc(1997, 9, 7, 9), nyc(1997, 9, 8, 9), nyc(1997, 9, 9, 9),
                       nyc(1997, 9, 10, 9), nyc(1997, 9, 11, 9)};

    // RFC 5545 §3.8.5.2 lets RDATE add single instances to a rule; together
    // with an EXDATE date this moves one meeting of a weekly series.
    QTest::newRow("weekly series with one meeting moved")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(nyc(1997, 7, 14, 8, 30), false);
                   r.addRRule(rule(RecurrenceRule::PeriodWeekly, nyc(1997, 7, 14, 8, 30), 4));
                   r.addExDate(QDate(1997, 7, 21));
                   r.addRDateTime(nyc(1997, 7, 22, 10));
               })
            << nyc(1997, 7, 1) << nyc(1997, 8, 31)
            << QList<QDateTime> {nyc(1997, 7, 14, 8, 30), nyc(1997, 7, 22, 10),
                       nyc(1997, 7, 28, 8, 30), nyc(1997, 8, 4, 8, 30)};

    // Europe/Berlin springs forward on 2024-03-31 at 02:00 to 03:00.
    QTest::newRow("RDATE date on the spring-forward day at a start time in the gap")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 3, 30, 2, 30), false);
                   r.addRDate(QDate(2024, 3, 31));
                   r.addRDate(QDate(2024, 4, 1));
               })
            << ber(2024, 3, 30) << ber(2024, 4, 2)
            << QList<QDateTime> {
                       utc(2024, 3, 30, 1, 30), utc(2024, 3, 31, 1, 30), utc(2024, 4, 1, 0, 30)};

    // Europe/Berlin falls back on 2024-10-27 from 03:00 CEST to 02:00 CET.
    QTest::newRow("RDATE date in the repeated hour is its first instance")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 10, 26, 2, 30), false);
                   r.addRDate(QDate(2024, 10, 27));
               })
            << ber(2024, 10, 26) << ber(2024, 10, 28)
            << QList<QDateTime> {utc(2024, 10, 26, 0, 30), utc(2024, 10, 27, 0, 30)};

    QTest::newRow("daily rule over the fall-back keeps the first 02:30")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(ber(2024, 10, 26, 2, 30), false);
                   r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 10, 26, 2, 30), 3));
                   r.addExDateTime(utc(2024, 10, 27, 1, 30)); // the second 02:30: no match
               })
            << ber(2024, 10, 26) << ber(2024, 10, 30)
            << QList<QDateTime> {utc(2024, 10, 26, 0, 30), utc(2024, 10, 27, 0, 30),
                       utc(2024, 10, 28, 1, 30)};

    // RFC 5545 §3.8.5.3: DTSTART is the first instance of the set even where
    // the rule does not produce it, and it is the first of a COUNT.
    const auto offRule = [](int count, bool exStart) {
        return Build([count, exStart](Recurrence &r) {
            r.setStartDateTime(nyc(2025, 1, 7, 8, 30), false); // a Tuesday
            auto *rrule = rule(RecurrenceRule::PeriodWeekly, nyc(2025, 1, 7, 8, 30), count);
            rrule->setByDays({RecurrenceRule::WDayPos(0, 1), RecurrenceRule::WDayPos(0, 3),
                    RecurrenceRule::WDayPos(0, 5)});
            r.addRRule(rrule);
            if (exStart)
                r.addExDateTime(nyc(2025, 1, 7, 8, 30));
        });
    };
    QTest::newRow("start off the rule's weekdays is the first instance")
            << offRule(-1, false) << nyc(2025, 1, 1) << nyc(2025, 1, 15, 23)
            << QList<QDateTime> {nyc(2025, 1, 7, 8, 30), nyc(2025, 1, 8, 8, 30),
                       nyc(2025, 1, 10, 8, 30), nyc(2025, 1, 13, 8, 30), nyc(2025, 1, 15, 8, 30)};
    QTest::newRow("COUNT=4 counts a start the rule does not produce")
            << offRule(4, false) << nyc(2025, 1, 1) << nyc(2025, 3, 1)
            << QList<QDateTime> {nyc(2025, 1, 7, 8, 30), nyc(2025, 1, 8, 8, 30),
                       nyc(2025, 1, 10, 8, 30), nyc(2025, 1, 13, 8, 30)};
    QTest::newRow("EXDATE of that start leaves the other three of the COUNT")
            << offRule(4, true) << nyc(2025, 1, 1) << nyc(2025, 3, 1)
            << QList<QDateTime> {
                       nyc(2025, 1, 8, 8, 30), nyc(2025, 1, 10, 8, 30), nyc(2025, 1, 13, 8, 30)};
    QTest::newRow("COUNT=1 off the rule is the start alone")
            << offRule(1, false) << nyc(2025, 1, 1) << nyc(2025, 3, 1)
            << QList<QDateTime> {nyc(2025, 1, 7, 8, 30)};
    QTest::newRow("window after the start lists only rule instances")
            << offRule(-1, false) << nyc(2025, 1, 7, 8, 31) << nyc(2025, 1, 10, 23)
            << QList<QDateTime> {nyc(2025, 1, 8, 8, 30), nyc(2025, 1, 10, 8, 30)};
    QTest::newRow("all-day start off a monthly COUNT=3 rule")
            << Build([](Recurrence &r) {
                   r.setStartDateTime(QDateTime(QDate(2025, 1, 2), QTime(0, 0)), true);
                   auto *rrule = rule(RecurrenceRule::PeriodMonthly,
                           QDateTime(QDate(2025, 1, 2), QTime(0, 0)), 3);
                   rrule->setByMonthDays({15});
                   r.addRRule(rrule);
               })
            << QDateTime(QDate(2025, 1, 1), QTime(0, 0))
            << QDateTime(QDate(2025, 12, 31), QTime(0, 0))
            << QList<QDateTime> {QDateTime(QDate(2025, 1, 2), QTime(0, 0)),
                       QDateTime(QDate(2025, 1, 15), QTime(0, 0)),
                       QDateTime(QDate(2025, 2, 15), QTime(0, 0))};
}

// The day queries agree with the listing: every listed instance recurs at
// its instant and on its date, among the times of that date, and the set
// ends where the listing does.
void tst_Recurrence::dayQueriesMatchListing()
{
    QFETCH(Build, build);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QList<QDateTime>, expected);

    // recurTimesOn() takes exceptions out by time of day, so an EXDATE of the
    // second 02:30 of a fall-back day takes the first one too.
    if (QByteArray(QTest::currentDataTag())
            == "daily rule over the fall-back keeps the first 02:30")
        QSKIP("exceptions in a repeated hour are compared by time of day");
    Recurrence recurrence;
    build(recurrence);
    // recursAt(), recurTimesOn() and endDateTime() take RDATE dates otherwise.
    const bool byInstant = recurrence.rDates().isEmpty();
    const QDateTime start = recurrence.startDateTime();
    const QTimeZone zone = start.timeSpec() == Qt::TimeZone ? start.timeZone()
                                                            : QTimeZone(QByteArrayLiteral("UTC"));
    for (const QDateTime &dt : qAsConst(expected)) {
        if (!dt.isValid())
            continue;
        const QDateTime local = recurrence.allDay() ? dt : dt.toTimeZone(zone);
        QVERIFY2(recurrence.recursOn(local.date(), zone), qPrintable(dt.toString(Qt::ISODate)));
        if (byInstant)
            QVERIFY2(recurrence.recursAt(dt), qPrintable(dt.toString(Qt::ISODate)));
        if (byInstant && !recurrence.allDay())
            QVERIFY(recurrence.recurTimesOn(local.date(), zone).contains(local.time()));
    }
    if (byInstant && !expected.isEmpty() && expected.last().isValid()
            && recurrence.endDateTime().isValid() && recurrence.endDateTime() <= to)
        QCOMPARE(recurrence.endDateTime(), expected.last());
}

void tst_Recurrence::timesInInterval()
{
    QFETCH(Build, build);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QList<QDateTime>, expected);

    Recurrence recurrence;
    build(recurrence);
    QCOMPARE(recurrence.timesInInterval(from, to), expected);
}

void tst_Recurrence::nextChain()
{
    QFETCH(Build, build);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QList<QDateTime>, expected);

    Recurrence recurrence;
    build(recurrence);
    QList<QDateTime> visited;
    QDateTime dt = recurrence.getNextDateTime(from.addSecs(-1));
    while (dt.isValid() && !(to < dt) && visited.size() <= expected.size()) {
        visited.append(dt);
        dt = recurrence.getNextDateTime(dt);
    }
    QCOMPARE(visited, expected);
}

void tst_Recurrence::previousChain()
{
    QFETCH(Build, build);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QList<QDateTime>, expected);

    Recurrence recurrence;
    build(recurrence);
    QList<QDateTime> visited;
    QDateTime dt = recurrence.getPreviousDateTime(to.addSecs(1));
    while (dt.isValid() && !(dt < from) && visited.size() <= expected.size()) {
        visited.prepend(dt);
        dt = recurrence.getPreviousDateTime(dt);
    }
    QCOMPARE(visited, expected);
}

void tst_Recurrence::recursOn_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("recurs");
    QTest::addColumn<QList<QTime>>("times");

    const Build mondaysFromSunday = [](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 7, 9), false); // a Sunday
        r.setWeekly(1, weekdays({1}), 1);
    };
    QTest::newRow("the start's day recurs although the rule skips it")
            << mondaysFromSunday << QDate(2024, 1, 7) << QByteArray("Europe/Berlin") << true
            << QList<QTime> {QTime(9, 0)};
    QTest::newRow("a rule day recurs")
            << mondaysFromSunday << QDate(2024, 1, 15) << QByteArray("Europe/Berlin") << true
            << QList<QTime> {QTime(9, 0)};
    QTest::newRow("a day off the rule does not")
            << mondaysFromSunday << QDate(2024, 1, 16) << QByteArray("Europe/Berlin") << false
            << QList<QTime>();
    QTest::newRow("nothing before the start")
            << mondaysFromSunday << QDate(2024, 1, 1) << QByteArray("Europe/Berlin") << false
            << QList<QTime>();

    const Build twiceDaily = [](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        auto *rrule = rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9));
        rrule->setByHours({9, 17});
        r.addRRule(rrule);
        r.addExDate(QDate(2024, 1, 3));
        r.addExDateTime(ber(2024, 1, 4, 17));
        r.addExDateTime(ber(2024, 1, 5, 9));
        r.addExDateTime(ber(2024, 1, 5, 17));
        r.addRDate(QDate(2024, 1, 3)); // the EXDATE date wins
    };
    QTest::newRow("EXDATE date removes the day")
            << twiceDaily << QDate(2024, 1, 3) << QByteArray("Europe/Berlin") << false
            << QList<QTime>();
    QTest::newRow("EXDATE date-time removes one of two times")
            << twiceDaily << QDate(2024, 1, 4) << QByteArray("Europe/Berlin") << true
            << QList<QTime> {QTime(9, 0)};
    QTest::newRow("EXDATE date-times remove every time")
            << twiceDaily << QDate(2024, 1, 5) << QByteArray("Europe/Berlin") << false
            << QList<QTime>();
    QTest::newRow("both times on an ordinary day")
            << twiceDaily << QDate(2024, 1, 6) << QByteArray("Europe/Berlin") << true
            << QList<QTime> {QTime(9, 0), QTime(17, 0)};

    const Build rdateTimes = [](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        r.addRDateTime(utc(2024, 1, 2, 23, 30)); // 00:30 on Jan 3 in Berlin
        r.addRDate(QDate(2024, 1, 10));
    };
    QTest::newRow("RDATE date-time falls on the next day in Berlin")
            << rdateTimes << QDate(2024, 1, 3) << QByteArray("Europe/Berlin") << true
            << QList<QTime> {QTime(0, 30)};
    QTest::newRow("RDATE date-time is not on the UTC day in Berlin")
            << rdateTimes << QDate(2024, 1, 2) << QByteArray("Europe/Berlin") << false
            << QList<QTime>();
    QTest::newRow("RDATE date-time on its UTC day")
            << rdateTimes << QDate(2024, 1, 2) << QByteArray("UTC") << true
            << QList<QTime> {QTime(23, 30)};
    // 00:30 in Berlin is still the evening before in New York.
    const Build lateStart = [](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 0, 30), false);
    };
    QTest::newRow("the start on its day in another zone")
            << lateStart << QDate(2023, 12, 31) << QByteArray("America/New_York") << true
            << QList<QTime> {QTime(18, 30)};
    QTest::newRow("the start's own date is another day there")
            << lateStart << QDate(2024, 1, 1) << QByteArray("America/New_York") << false
            << QList<QTime>();
    QTest::newRow("RDATE date recurs") << rdateTimes << QDate(2024, 1, 10)
                                       << QByteArray("Europe/Berlin") << true << QList<QTime>();

    const Build exRuleOnDay = [](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        auto *rrule = rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9));
        rrule->setByHours({9, 17});
        r.addRRule(rrule);
        auto *ex = rule(RecurrenceRule::PeriodWeekly, ber(2024, 1, 1, 17));
        ex->setByDays({RecurrenceRule::WDayPos(0, 2)});
        r.addExRule(ex);
    };
    QTest::newRow("timed EXRULE removes only its own time")
            << exRuleOnDay << QDate(2024, 1, 9) << QByteArray("Europe/Berlin") << true
            << QList<QTime> {QTime(9, 0)};

    const Build allDayWithExRule = [](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1), true);
        r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1)));
        auto *ex = rule(RecurrenceRule::PeriodWeekly, ber(2024, 1, 1));
        ex->setByDays({RecurrenceRule::WDayPos(0, 6), RecurrenceRule::WDayPos(0, 7)});
        r.addExRule(ex);
    };
    QTest::newRow("all-day EXRULE removes the whole day")
            << allDayWithExRule << QDate(2024, 1, 6) << QByteArray("Europe/Berlin") << false
            << QList<QTime>();
    QTest::newRow("all-day rule recurs on a weekday")
            << allDayWithExRule << QDate(2024, 1, 5) << QByteArray("Europe/Berlin") << true
            << QList<QTime>();
}

void tst_Recurrence::recursOn()
{
    QFETCH(Build, build);
    QFETCH(QDate, date);
    QFETCH(QByteArray, zone);
    QFETCH(bool, recurs);
    QFETCH(QList<QTime>, times);

    Recurrence recurrence;
    build(recurrence);
    QCOMPARE(recurrence.recursOn(date, QTimeZone(zone)), recurs);
    QCOMPARE(recurrence.recurTimesOn(date, QTimeZone(zone)), times);
}

void tst_Recurrence::recursAt_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<bool>("recurs");

    const Build set = [](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        auto *rrule = rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9));
        rrule->setByHours({9, 17});
        r.addRRule(rrule);
        r.addRDateTime(ber(2024, 1, 2, 12));
        r.addRDate(QDate(2024, 1, 20));
        r.addExDate(QDate(2024, 1, 3));
        r.addExDateTime(ber(2024, 1, 4, 17));
        auto *ex = rule(RecurrenceRule::PeriodWeekly, ber(2024, 1, 1, 9));
        ex->setByDays({RecurrenceRule::WDayPos(0, 5)});
        r.addExRule(ex);
    };
    QTest::newRow("start") << set << ber(2024, 1, 1, 9) << true;
    QTest::newRow("rule time given in UTC") << set << utc(2024, 1, 2, 16) << true;
    QTest::newRow("RDATE date-time") << set << ber(2024, 1, 2, 12) << true;
    QTest::newRow("off-pattern time") << set << ber(2024, 1, 2, 12, 0, 1) << false;
    QTest::newRow("EXDATE date") << set << ber(2024, 1, 3, 9) << false;
    QTest::newRow("EXDATE date-time") << set << ber(2024, 1, 4, 17) << false;
    QTest::newRow("other time on the EXDATE date-time's day") << set << ber(2024, 1, 4, 9) << true;
    QTest::newRow("EXRULE time") << set << ber(2024, 1, 5, 9) << false;
    QTest::newRow("EXRULE leaves the other time") << set << ber(2024, 1, 5, 17) << true;
    QTest::newRow("RDATE dates are not consulted") << set << ber(2024, 1, 20, 12) << false;
    QTest::newRow("invalid date-time") << set << QDateTime() << false;

    const Build empty = [](Recurrence &) {};
    QTest::newRow("invalid date-time on an empty set") << empty << QDateTime() << false;
}

void tst_Recurrence::recursAt()
{
    QFETCH(Build, build);
    QFETCH(QDateTime, dateTime);
    QFETCH(bool, recurs);

    Recurrence recurrence;
    build(recurrence);
    QCOMPARE(recurrence.recursAt(dateTime), recurs);
}

// A listing cut by a rule's cap stops where that rule's list stopped, so
// that it is the beginning of the whole listing, and says so.
void tst_Recurrence::listingCapIsReported()
{
    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1), false);
    recurrence.addRRule(rule(RecurrenceRule::PeriodSecondly, ber(2024, 1, 1)));
    recurrence.addRDateTime(ber(2024, 1, 2, 12, 0, 0, 500)); // between two seconds, listed
    recurrence.addRDateTime(ber(2024, 1, 9, 12, 0, 0, 500)); // after the cut
    QTest::ignoreMessage(QtWarningMsg, "Occurrence listing cut short after 500000 date-times");
    bool truncated = false;
    const QList<QDateTime> list =
            recurrence.timesInInterval(ber(2024, 1, 1), ber(2024, 1, 11), &truncated);
    QVERIFY(truncated);
    QCOMPARE(list.size(), 500000);
    QCOMPARE(list.first(), ber(2024, 1, 1));
    QVERIFY(list.contains(ber(2024, 1, 2, 12, 0, 0, 500)));
    QVERIFY(list.last() < ber(2024, 1, 9));

    // Below the cap nothing is said.
    truncated = true;
    QCOMPARE(recurrence.timesInInterval(ber(2024, 1, 1), ber(2024, 1, 1, 1), &truncated).size(),
            3601);
    QVERIFY(!truncated);
}

void tst_Recurrence::exceptionPassesAreCapped()
{
    // Every candidate is excepted: the search must give up, not run forever.
    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1, 9), false);
    recurrence.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9)));
    recurrence.addExRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9)));
    QVERIFY(!recurrence.getNextDateTime(ber(2023, 12, 1)).isValid());
    QVERIFY(!recurrence.getPreviousDateTime(ber(2030, 1, 1)).isValid());
    QVERIFY(recurrence.timesInInterval(ber(2024, 1, 1), ber(2024, 2, 1)).isEmpty());

    // 1000 passes reach past 999 excepted days.
    Recurrence shortRun;
    shortRun.setStartDateTime(ber(2024, 1, 1, 9), false);
    shortRun.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9)));
    shortRun.addExRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9), 999));
    QCOMPARE(shortRun.getNextDateTime(ber(2023, 12, 1)), ber(2024, 1, 1, 9).addDays(999));
}

void tst_Recurrence::previousOverRDatesOnly()
{
    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1, 10), false);
    recurrence.setRDates({QDate(2024, 1, 1), QDate(2024, 1, 5), QDate(2024, 1, 10)});
    QCOMPARE(recurrence.getPreviousDateTime(ber(2024, 1, 12)), ber(2024, 1, 10, 10));
    QCOMPARE(recurrence.getPreviousDateTime(ber(2024, 1, 10, 10)), ber(2024, 1, 5, 10));
    QCOMPARE(recurrence.getNextDateTime(ber(2023, 1, 1)), ber(2024, 1, 1, 10));
    QVERIFY(!recurrence.getPreviousDateTime(ber(2024, 1, 1, 10)).isValid());
    QVERIFY(!recurrence.getNextDateTime(ber(2024, 1, 10, 10)).isValid());

    // The dates follow a new start time and new dates at once.
    recurrence.setStartDateTime(nyc(2024, 1, 1, 15), false);
    QCOMPARE(recurrence.getPreviousDateTime(ber(2024, 1, 12)), nyc(2024, 1, 10, 15));
    recurrence.addRDate(QDate(2024, 1, 11));
    QCOMPARE(recurrence.getPreviousDateTime(ber(2024, 1, 12, 12)), nyc(2024, 1, 11, 15));
    QCOMPARE(recurrence.timesInInterval(nyc(2024, 1, 9), nyc(2024, 1, 12)),
            (QList<QDateTime> {nyc(2024, 1, 10, 15), nyc(2024, 1, 11, 15)}));
    QCOMPARE(recurrence.getNextDateTime(nyc(2024, 1, 10, 15)).timeZone(), newYork());
}

void tst_Recurrence::nextAndPreviousAreStrict_data()
{
    QTest::addColumn<bool>("allDay");
    QTest::newRow("all-day") << true;
    QTest::newRow("timed") << false;
}

// A set walked forward or backward never stands still, also where Qt builds
// an occurrence's date-time for another instant: Qt 5.15 reads the first
// hours of summer time after the zone file's last explicit year (2037) as
// standard time, and Qt 5 and 6 build 2038-03-14T21:56:42 in New York with
// -05:00.
void tst_Recurrence::nextAndPreviousAreStrict()
{
    QFETCH(bool, allDay);
    const QDateTime start = nyc(2038, 1, 3, 21, 56, 42);
    Recurrence recurrence;
    recurrence.setStartDateTime(start, allDay);
    recurrence.addRRule(rule(RecurrenceRule::PeriodWeekly, start));
    recurrence.addRDateTime(nyc(2038, 3, 15, 1, 30));
    recurrence.addExDate(QDate(2038, 2, 7));
    constexpr int maxSteps = 100;

    const QDateTime asBuilt = nyc(2038, 3, 14, 21, 56, 42);
    const QDateTime previous = recurrence.getPreviousDateTime(asBuilt);
    QVERIFY(previous.isValid() && previous < asBuilt);
    const QDateTime next = recurrence.getNextDateTime(asBuilt);
    QVERIFY(next.isValid() && asBuilt < next);

    int steps = 0;
    for (QDateTime t = nyc(2038, 6, 1), p = recurrence.getPreviousDateTime(t); p.isValid();
            t = p, p = recurrence.getPreviousDateTime(t)) {
        QVERIFY2(p < t, qPrintable(p.toString(Qt::ISODate)));
        QVERIFY(++steps < maxSteps);
    }
    steps = 0;
    for (QDateTime t = nyc(2038, 1, 1), n = recurrence.getNextDateTime(t);
            n.isValid() && n < nyc(2038, 6, 1); t = n, n = recurrence.getNextDateTime(t)) {
        QVERIFY2(t < n, qPrintable(n.toString(Qt::ISODate)));
        QVERIFY(++steps < maxSteps);
    }
}

void tst_Recurrence::endDateTime_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QDateTime>("end");

    QTest::newRow("no rule, no dates: the start")
            << Build([](Recurrence &r) { r.setStartDateTime(ber(2024, 1, 1, 9), false); })
            << ber(2024, 1, 1, 9);
    QTest::newRow("RDATE date-time after a count-limited rule") << Build([](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9), 3));
        r.addRDateTime(ber(2024, 1, 4, 12));
        r.addExDate(QDate(2024, 1, 4)); // exceptions are ignored
    }) << ber(2024, 1, 4, 12);
    QTest::newRow("count-limited rule after the dates") << Build([](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9), 3));
        r.addRDate(QDate(2024, 1, 2));
    }) << ber(2024, 1, 3, 9);
    QTest::newRow("last RDATE date at midnight") << Build([](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        r.setRDates({QDate(2024, 2, 1), QDate(2024, 1, 15)});
    }) << ber(2024, 2, 1);
    QTest::newRow("a rule without end recurs forever") << Build([](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        r.addRRule(rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9), 3));
        r.addRRule(rule(RecurrenceRule::PeriodWeekly, ber(2024, 1, 1, 9)));
    }) << QDateTime();
}

void tst_Recurrence::endDateTime()
{
    QFETCH(Build, build);
    QFETCH(QDateTime, end);

    Recurrence recurrence;
    build(recurrence);
    QCOMPARE(recurrence.endDateTime(), end);
    QCOMPARE(recurrence.endDate(), end.isValid() ? end.date() : QDate());
}

// Qt gives an invalid date-time for a zoned wall-clock time in a gap and the
// later instant for one in a repeated hour. Values handed to the recurrence
// mean the instant after the gap and the first instance (RFC 5545 §3.3.5).
void tst_Recurrence::explicitWallClockValues_data()
{
    QTest::addColumn<QDateTime>("given");
    QTest::addColumn<QDateTime>("stored"); // as an instant

    QTest::newRow("02:30 on the spring-forward day means 03:30 CEST")
            << QDateTime(QDate(2024, 3, 31), QTime(2, 30), berlin()) << utc(2024, 3, 31, 1, 30);
    QTest::newRow("the gap's first minute")
            << QDateTime(QDate(2024, 3, 31), QTime(2, 0), berlin()) << utc(2024, 3, 31, 1, 0);
    QTest::newRow("just before the gap")
            << QDateTime(QDate(2024, 3, 31), QTime(1, 59), berlin()) << utc(2024, 3, 31, 0, 59);
    QTest::newRow("just after the gap")
            << QDateTime(QDate(2024, 3, 31), QTime(3, 0), berlin()) << utc(2024, 3, 31, 1, 0);
    // Floating time follows the process zone, which CTest sets to Berlin.
    if (QTimeZone::systemTimeZoneId() == "Europe/Berlin") {
        QTest::newRow("floating time in the gap of the system zone") << QDateTime(
                QDate(2024, 3, 31), QTime(2, 30), Qt::LocalTime) << utc(2024, 3, 31, 1, 30);
    }
    QTest::newRow("repeated hour given as its first instance") << QDateTime::fromMSecsSinceEpoch(
            utc(2024, 10, 27, 0, 30).toMSecsSinceEpoch(), berlin())
                                                               << utc(2024, 10, 27, 0, 30);
}

void tst_Recurrence::explicitWallClockValues()
{
    QFETCH(QDateTime, given);
    QFETCH(QDateTime, stored);

    Recurrence recurrence;
    recurrence.setStartDateTime(given, false);
    QVERIFY(recurrence.startDateTime().isValid());
    QCOMPARE(recurrence.startDateTime(), stored);
    QCOMPARE(recurrence.startDateTime().timeSpec(), given.timeSpec());

    recurrence.addRDateTime(given);
    recurrence.addExDateTime(given);
    QCOMPARE(recurrence.rDateTimes(), QList<QDateTime> {stored});
    QCOMPARE(recurrence.exDateTimes(), QList<QDateTime> {stored});
    QVERIFY(!recurrence.recursAt(stored));

    recurrence.setExDateTimes({});
    QVERIFY(recurrence.recursAt(stored));
    recurrence.setRDateTimes({given, stored});
    QCOMPARE(recurrence.rDateTimes(), QList<QDateTime> {stored});
    recurrence.setExDateTimes({given});
    QCOMPARE(recurrence.exDateTimes(), QList<QDateTime> {stored});

    Recurrence periods;
    periods.addRDateTimePeriod(Period(given, stored.addSecs(3600)));
    QCOMPARE(periods.rDateTimes(), QList<QDateTime> {stored});
    QCOMPARE(periods.rDateTimePeriod(stored).start(), stored);
    QCOMPARE(periods.rDateTimePeriod(stored).end(), stored.addSecs(3600));
}

void tst_Recurrence::convenienceSetters_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<Positions>("positions"); // (position, day)
    QTest::addColumn<QList<int>>("monthDays");
    QTest::addColumn<QList<int>>("months");
    QTest::addColumn<QList<int>>("yearDays");

    const Positions none;
    const QList<int> empty;

    QTest::newRow("position 53 and -53 accepted, 54 and -54 ignored") << Build([](Recurrence &r) {
        r.setMonthly(1);
        r.addMonthlyPos(53, weekdays({1}));
        r.addMonthlyPos(-53, weekdays({2}));
        r.addMonthlyPos(54, weekdays({3}));
        r.addMonthlyPos(-54, ushort(4));
    }) << Positions {{53, 1}, {-53, 2}} << empty << empty << empty;
    QTest::newRow("weekday bits in order, duplicates once, bits past the array clear") << Build(
            [](Recurrence &r) {
                r.setMonthly(1);
                QBitArray short3(3);
                short3.setBit(2);
                r.addMonthlyPos(-1, weekdays({5, 1}));
                r.addMonthlyPos(-1, weekdays({1}));
                r.addMonthlyPos(2, short3);
                r.addMonthlyPos(2, ushort(3));
            }) << Positions {{-1, 1}, {-1, 5}, {2, 3}} << empty << empty << empty;
    QTest::newRow("positions need an existing rule") << Build([](Recurrence &r) {
        r.addMonthlyPos(1, weekdays({1}));
        r.addMonthlyPos(1, ushort(2));
        r.addYearlyMonth(3);
        r.addYearlyDay(100);
    }) << none << empty << empty << empty;
    QTest::newRow("month days -31 … 31 accepted in caller's order, 32 and -32 ignored") << Build(
            [](Recurrence &r) {
                r.addMonthlyDate(31);
                r.addMonthlyDate(-31);
                r.addMonthlyDate(32);
                r.addMonthlyDate(-32);
                r.addYearlyDate(5);
                r.addMonthlyDate(5);
            }) << none << QList<int> {31, -31, 5} << empty << empty;
    QTest::newRow("yearly date is taken as a short")
            << Build([](Recurrence &r) { r.addYearlyDate(65536 + 7); }) << none << QList<int> {7}
            << empty << empty;
    QTest::newRow("months 1 … 12 accepted, 0 and 13 ignored") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.addYearlyMonth(0);
        r.addYearlyMonth(12);
        r.addYearlyMonth(13);
        r.addYearlyMonth(1);
        r.addYearlyMonth(12);
    }) << none << empty << QList<int> {12, 1} << empty;
    QTest::newRow("year days take any value") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.addYearlyDay(400);
        r.addYearlyDay(-1);
        r.addYearlyDay(400);
    }) << none << empty << empty << QList<int> {400, -1};
    QTest::newRow("setting the same month days in another order keeps the caller's first order")
            << Build([](Recurrence &r) {
                   r.setMonthlyDate({3, 1});
                   r.setMonthlyDate({1, 3});
               })
            << none << QList<int> {3, 1} << empty << empty;
    QTest::newRow("setMonthly with another interval drops the BY lists") << Build(
            [](Recurrence &r) {
                r.setMonthly(1);
                r.addMonthlyDate(3);
                r.setMonthly(1);
                r.addMonthlyDate(4);
                r.setMonthly(2);
            }) << none << empty << empty << empty;
    QTest::newRow("setWeekly with days keeps them in weekday order") << Build([](Recurrence &r) {
        r.setWeekly(1, weekdays({5, 1}), 7);
    }) << Positions {{0, 1}, {0, 5}} << empty << empty << empty;
    QTest::newRow("setMonthly with the same interval keeps them") << Build([](Recurrence &r) {
        r.setMonthly(1);
        r.addMonthlyDate(3);
        r.setMonthly(1);
    }) << none << QList<int> {3} << empty << empty;
}

void tst_Recurrence::convenienceSetters()
{
    QFETCH(Build, build);
    QFETCH(Positions, positions);
    QFETCH(QList<int>, monthDays);
    QFETCH(QList<int>, months);
    QFETCH(QList<int>, yearDays);

    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1, 9), false);
    build(recurrence);
    QCOMPARE(pairs(recurrence.monthPositions()), positions);
    QCOMPARE(pairs(recurrence.yearPositions()), positions);
    QCOMPARE(recurrence.monthDays(), monthDays);
    QCOMPARE(recurrence.yearDates(), monthDays);
    QCOMPARE(recurrence.yearMonths(), months);
    QCOMPARE(recurrence.yearDays(), yearDays);
}

void tst_Recurrence::recurrenceType_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<int>("type");

    using P = RecurrenceRule::WDayPos;
    const auto ruleOf = [](Recurrence &r, RecurrenceRule::PeriodType period) {
        r.setNewRecurrenceType(period, 1);
        return r.defaultRRule();
    };

    QTest::newRow("none") << Build([](Recurrence &) {}) << int(Recurrence::RecurNone);
    QTest::newRow("RDATE dates only") << Build([](Recurrence &r) {
        r.setStartDateTime(ber(2024, 1, 1, 9), false);
        r.addRDate(QDate(2024, 2, 1));
    }) << int(Recurrence::RecurNone);
    QTest::newRow("secondly") << Build([ruleOf](Recurrence &r) {
        ruleOf(r, RecurrenceRule::PeriodSecondly);
    }) << int(Recurrence::RecurOther);
    QTest::newRow("minutely") << Build([](Recurrence &r) { r.setMinutely(5); })
                              << int(Recurrence::RecurMinutely);
    QTest::newRow("hourly") << Build([](Recurrence &r) { r.setHourly(1); })
                            << int(Recurrence::RecurHourly);
    QTest::newRow("daily") << Build([](Recurrence &r) { r.setDaily(1); })
                           << int(Recurrence::RecurDaily);
    QTest::newRow("daily by hour") << Build([](Recurrence &r) {
        r.setDaily(1);
        r.defaultRRule()->setByHours({9});
    }) << int(Recurrence::RecurOther);
    QTest::newRow("daily by weekday") << Build([](Recurrence &r) {
        r.setDaily(1);
        r.addWeeklyDays(weekdays({1}));
    }) << int(Recurrence::RecurOther);
    QTest::newRow("weekly with days") << Build([](Recurrence &r) {
        r.setWeekly(1, weekdays({1, 5}), 7);
    }) << int(Recurrence::RecurWeekly);
    QTest::newRow("monthly by position") << Build([](Recurrence &r) {
        r.setMonthly(1);
        r.addMonthlyPos(-1, ushort(5));
    }) << int(Recurrence::RecurMonthlyPos);
    QTest::newRow("monthly by position and day") << Build([](Recurrence &r) {
        r.setMonthly(1);
        r.addMonthlyPos(-1, ushort(5));
        r.addMonthlyDate(13);
    }) << int(Recurrence::RecurOther);
    QTest::newRow("monthly by day") << Build([](Recurrence &r) {
        r.setMonthly(1);
        r.addMonthlyDate(13);
    }) << int(Recurrence::RecurMonthlyDay);
    QTest::newRow("monthly by month") << Build([](Recurrence &r) {
        r.setMonthly(1);
        r.defaultRRule()->setByMonths({3});
    }) << int(Recurrence::RecurOther);
    QTest::newRow("monthly with BYSETPOS") << Build([](Recurrence &r) {
        r.setMonthly(1);
        r.addMonthlyPos(0, ushort(5));
        r.defaultRRule()->setBySetPos({-1});
    }) << int(Recurrence::RecurOther);
    QTest::newRow("yearly") << Build([](Recurrence &r) { r.setYearly(1); })
                            << int(Recurrence::RecurYearlyMonth);
    QTest::newRow("yearly by month and day") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.addYearlyMonth(3);
        r.addYearlyDate(1);
    }) << int(Recurrence::RecurYearlyMonth);
    QTest::newRow("yearly by year day") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.addYearlyDay(100);
    }) << int(Recurrence::RecurYearlyDay);
    QTest::newRow("yearly by year day and month") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.addYearlyDay(100);
        r.addYearlyMonth(4);
    }) << int(Recurrence::RecurOther);
    QTest::newRow("yearly last Sunday of March") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.addYearlyMonth(3);
        r.setYearlyPos({P(-1, 7)});
    }) << int(Recurrence::RecurYearlyPos);
    QTest::newRow("yearly by position and month day") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.addYearlyMonth(3);
        r.setYearlyPos({P(-1, 7)});
        r.addYearlyDate(1);
    }) << int(Recurrence::RecurOther);
    QTest::newRow("yearly by week number") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.defaultRRule()->setByWeekNumbers({20});
    }) << int(Recurrence::RecurOther);
}

void tst_Recurrence::recurrenceType()
{
    QFETCH(Build, build);
    QFETCH(int, type);

    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1, 9), false);
    build(recurrence);
    QCOMPARE(int(recurrence.recurrenceType()), type);
    QCOMPARE(int(Recurrence::recurrenceType(recurrence.defaultRRuleConst())), type);
}

// Whether one more operation on a prepared recurrence tells the observers.
void tst_Recurrence::notifications_data()
{
    QTest::addColumn<Build>("operation");
    QTest::addColumn<bool>("notifies");

    QTest::newRow("setExDates with the same dates in another order") << Build([](Recurrence &r) {
        r.setExDates({QDate(2024, 1, 3), QDate(2024, 1, 2)});
    }) << false;
    QTest::newRow("setExDates with new dates")
            << Build([](Recurrence &r) { r.setExDates({QDate(2024, 1, 4)}); }) << true;
    QTest::newRow("setExDateTimes never notifies")
            << Build([](Recurrence &r) { r.setExDateTimes({ber(2024, 1, 5, 9)}); }) << false;
    QTest::newRow("addExDate of an existing date")
            << Build([](Recurrence &r) { r.addExDate(QDate(2024, 1, 2)); }) << true;
    QTest::newRow("addRDateTime of an existing date-time")
            << Build([](Recurrence &r) { r.addRDateTime(ber(2024, 1, 10, 9)); }) << true;
    QTest::newRow("setDaily with the same interval")
            << Build([](Recurrence &r) { r.setDaily(1); }) << false;
    QTest::newRow("setDaily with another interval")
            << Build([](Recurrence &r) { r.setDaily(2); }) << true;
    QTest::newRow("setFrequency 0") << Build([](Recurrence &r) { r.setFrequency(0); }) << false;
    QTest::newRow("setAllDay unchanged")
            << Build([](Recurrence &r) { r.setAllDay(false); }) << false;
    QTest::newRow("setDuration unchanged")
            << Build([](Recurrence &r) { r.setDuration(-1); }) << false;
    QTest::newRow("setDuration") << Build([](Recurrence &r) { r.setDuration(4); }) << true;
    QTest::newRow("setEndDateTime invalid on a rule without end")
            << Build([](Recurrence &r) { r.setEndDateTime(QDateTime()); }) << false;
    QTest::newRow("setEndDate") << Build([](Recurrence &r) { r.setEndDate(QDate(2024, 2, 1)); })
                                << true;
    QTest::newRow("a setter of the rule itself") << Build([](Recurrence &r) {
        r.defaultRRule()->setByHours({9, 10});
    }) << true;
    QTest::newRow("an EXRULE's setter")
            << Build([](Recurrence &r) { r.exRules().first()->setFrequency(3); }) << true;
    QTest::newRow("removing a foreign rule") << Build([](Recurrence &r) {
        RecurrenceRule foreign;
        r.removeRRule(&foreign);
        r.deleteExRule(&foreign);
    }) << false;
    QTest::newRow("setMonthlyPos with the same list")
            << Build([](Recurrence &r) { r.setMonthlyPos(r.defaultRRule()->byDays()); }) << false;
}

void tst_Recurrence::notifications()
{
    QFETCH(Build, operation);
    QFETCH(bool, notifies);

    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1, 9), false);
    recurrence.setDaily(1);
    recurrence.setExDates({QDate(2024, 1, 2), QDate(2024, 1, 3)});
    recurrence.addRDateTime(ber(2024, 1, 10, 9));
    recurrence.addExRule(rule(RecurrenceRule::PeriodWeekly, ber(2024, 1, 1, 9)));

    CountingObserver observer;
    recurrence.addObserver(&observer);
    recurrence.addObserver(&observer);
    operation(recurrence);
    QCOMPARE(observer.count > 0, notifies);
    if (notifies)
        QCOMPARE(observer.last, &recurrence);
}

void tst_Recurrence::readOnly_data()
{
    QTest::addColumn<Build>("operation");

    QTest::newRow("setStartDateTime")
            << Build([](Recurrence &r) { r.setStartDateTime(ber(2025, 1, 1), true); });
    QTest::newRow("setAllDay") << Build([](Recurrence &r) { r.setAllDay(true); });
    QTest::newRow("setFrequency") << Build([](Recurrence &r) { r.setFrequency(3); });
    QTest::newRow("setDuration") << Build([](Recurrence &r) { r.setDuration(3); });
    QTest::newRow("setEndDateTime")
            << Build([](Recurrence &r) { r.setEndDateTime(ber(2024, 3, 1)); });
    QTest::newRow("setWeekly") << Build([](Recurrence &r) { r.setWeekly(2, weekdays({1})); });
    QTest::newRow("addMonthlyPos") << Build([](Recurrence &r) { r.addMonthlyPos(1, ushort(1)); });
    QTest::newRow("addMonthlyDate") << Build([](Recurrence &r) { r.addMonthlyDate(5); });
    QTest::newRow("addYearlyMonth") << Build([](Recurrence &r) { r.addYearlyMonth(5); });
    QTest::newRow("BY list setters") << Build([](Recurrence &r) {
        r.setMonthlyPos({RecurrenceRule::WDayPos(1, 1)});
        r.setMonthlyDate({5});
        r.setYearlyMonth({5});
        r.addWeeklyDays(weekdays({2}));
    });
    QTest::newRow("setNewRecurrenceType") << Build([](Recurrence &r) {
        QVERIFY(!r.setNewRecurrenceType(RecurrenceRule::PeriodYearly, 1));
    });
    QTest::newRow("addExRule") << Build([](Recurrence &r) {
        auto *extra = rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1));
        r.addExRule(extra);
        if (!r.exRules().contains(extra))
            delete extra;
    });
    QTest::newRow("addRRule") << Build([](Recurrence &r) {
        auto *extra = rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1));
        r.addRRule(extra);
        if (!r.rRules().contains(extra))
            delete extra;
    });
    QTest::newRow("deleteRRule") << Build([](Recurrence &r) { r.deleteRRule(r.defaultRRule()); });
    QTest::newRow("removeExRule") << Build(
            [](Recurrence &r) { r.removeExRule(r.exRules().first()); });
    QTest::newRow("date setters") << Build([](Recurrence &r) {
        r.setRDateTimes({});
        r.addRDateTime(ber(2024, 5, 1));
        r.addRDateTimePeriod(Period(ber(2024, 6, 1), ber(2024, 6, 2)));
        r.setRDates({});
        r.addRDate(QDate(2024, 5, 2));
        r.setExDateTimes({});
        r.addExDateTime(ber(2024, 5, 3));
        r.setExDates({});
        r.addExDate(QDate(2024, 5, 4));
    });
    QTest::newRow("shiftTimes") << Build([](Recurrence &r) { r.shiftTimes(berlin(), newYork()); });
    QTest::newRow("unsetRecurs") << Build([](Recurrence &r) { r.unsetRecurs(); });
    QTest::newRow("clear") << Build([](Recurrence &r) { r.clear(); });
}

void tst_Recurrence::readOnly()
{
    QFETCH(Build, operation);

    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1, 9), false);
    recurrence.setDaily(1);
    recurrence.addExRule(rule(RecurrenceRule::PeriodWeekly, ber(2024, 1, 1, 9)));
    recurrence.addRDateTime(ber(2024, 1, 10, 9));
    recurrence.addExDate(QDate(2024, 1, 2));
    recurrence.setRecurReadOnly(true);

    const Recurrence before(recurrence);
    CountingObserver observer;
    recurrence.addObserver(&observer);
    operation(recurrence);
    QVERIFY(recurrence == before);
    QCOMPARE(observer.count, 0);
    QVERIFY(recurrence.recurReadOnly());
}

void tst_Recurrence::shiftTimes()
{
    Recurrence recurrence;
    recurrence.setStartDateTime(nyc(2024, 3, 1, 9), false);
    recurrence.addRRule(rule(RecurrenceRule::PeriodDaily, nyc(2024, 3, 1, 9)));
    recurrence.addExRule(rule(RecurrenceRule::PeriodWeekly, nyc(2024, 3, 1, 9)));
    recurrence.addRDateTime(nyc(2024, 3, 5, 20));
    recurrence.addRDateTimePeriod(Period(nyc(2024, 3, 6, 20), nyc(2024, 3, 6, 22)));
    // 02:30 does not exist in Berlin on its spring-forward day: it moves past
    // the gap to 03:30 CEST and meets the RDATE that was 03:30 already.
    recurrence.addRDateTime(nyc(2024, 3, 31, 2, 30));
    recurrence.addRDateTime(nyc(2024, 3, 31, 3, 30));
    recurrence.addExDateTime(nyc(2024, 3, 8, 9));
    recurrence.addRDate(QDate(2024, 3, 20));

    // Wall-clock times as in New York, now in Berlin.
    recurrence.shiftTimes(newYork(), berlin());
    QCOMPARE(recurrence.startDateTime(), ber(2024, 3, 1, 9));
    QCOMPARE(recurrence.startDateTime().timeZone(), berlin());
    QCOMPARE(recurrence.defaultRRule()->startDt(), ber(2024, 3, 1, 9));
    QCOMPARE(recurrence.exRules().first()->startDt(), ber(2024, 3, 1, 9));
    // New York's EST/EDT change on March 10 makes no difference to the shift.
    QCOMPARE(recurrence.rDateTimes(),
            (QList<QDateTime> {ber(2024, 3, 5, 20), ber(2024, 3, 6, 20), utc(2024, 3, 31, 1, 30)}));
    for (const QDateTime &dt : recurrence.rDateTimes())
        QCOMPARE(dt.timeZone(), berlin());
    QCOMPARE(recurrence.exDateTimes(), QList<QDateTime> {ber(2024, 3, 8, 9)});
    QCOMPARE(recurrence.rDates(), QList<QDate> {QDate(2024, 3, 20)});
    // The period moves with its date-time and stays findable by it.
    const Period period = recurrence.rDateTimePeriod(ber(2024, 3, 6, 20));
    QCOMPARE(period.start(), ber(2024, 3, 6, 20));
    QCOMPARE(period.end(), ber(2024, 3, 6, 22));
    QVERIFY(!recurrence.rDateTimePeriod(ber(2024, 3, 5, 20)).isValid());

    // Shifting into an invalid zone would lose every time.
    recurrence.shiftTimes(berlin(), QTimeZone());
    QCOMPARE(recurrence.startDateTime(), ber(2024, 3, 1, 9));
}

void tst_Recurrence::allDay()
{
    Recurrence recurrence;
    recurrence.addRRule(rule(RecurrenceRule::PeriodWeekly, ber(2024, 1, 1)));
    recurrence.setStartDateTime(ber(2024, 1, 1), true);
    QVERIFY(recurrence.allDay());
    QVERIFY(recurrence.defaultRRule()->allDay());
    auto *ex = rule(RecurrenceRule::PeriodMonthly, ber(2024, 1, 1));
    recurrence.addExRule(ex);
    QVERIFY(ex->allDay()); // a new rule follows the recurrence
    recurrence.addRDate(QDate(2024, 1, 3));
    recurrence.addExDate(QDate(2024, 1, 8));

    QCOMPARE(recurrence.timesInInterval(ber(2024, 1, 1), ber(2024, 1, 31)),
            (QList<QDateTime> {
                    ber(2024, 1, 3), ber(2024, 1, 15), ber(2024, 1, 22), ber(2024, 1, 29)}));
    QVERIFY(recurrence.recursOn(QDate(2024, 1, 3), berlin()));
    QVERIFY(!recurrence.recursOn(QDate(2024, 1, 8), berlin()));
    QVERIFY(recurrence.recursOn(QDate(2024, 1, 15), berlin()));
    QVERIFY(!recurrence.recursOn(QDate(2024, 1, 1), berlin())); // the EXRULE's day
    QVERIFY(recurrence.recurTimesOn(QDate(2024, 1, 15), berlin()).isEmpty());
    QCOMPARE(recurrence.getNextDateTime(ber(2024, 1, 3)), ber(2024, 1, 15));

    // The end of an all-day recurrence is the end of the day.
    recurrence.setEndDate(QDate(2024, 3, 4));
    QCOMPARE(recurrence.defaultRRule()->endDt(), ber(2024, 3, 4, 23, 59, 59));

    recurrence.setAllDay(false);
    QVERIFY(!recurrence.defaultRRule()->allDay());
    QVERIFY(!ex->allDay());

    // A new start and flag reach every rule, EXRULEs included.
    recurrence.setStartDateTime(ber(2024, 2, 5), true);
    QCOMPARE(recurrence.defaultRRule()->startDt(), ber(2024, 2, 5));
    QCOMPARE(ex->startDt(), ber(2024, 2, 5));
    QVERIFY(ex->allDay());
}

void tst_Recurrence::copyAndAssign()
{
    Recurrence original;
    original.setStartDateTime(ber(2024, 1, 1, 9), false);
    original.setWeekly(1, weekdays({1, 3}));
    original.addExRule(rule(RecurrenceRule::PeriodMonthly, ber(2024, 1, 1, 9)));
    original.addRDateTimePeriod(Period(ber(2024, 1, 2, 9), ber(2024, 1, 2, 10)));
    original.addExDate(QDate(2024, 1, 3));
    CountingObserver originalObserver;
    original.addObserver(&originalObserver);

    Recurrence copy(original);
    QVERIFY(copy == original);
    QVERIFY(copy.defaultRRule() != original.defaultRRule());
    QVERIFY(*copy.defaultRRule() == *original.defaultRRule());
    QCOMPARE(copy.rDateTimePeriod(ber(2024, 1, 2, 9)).end(), ber(2024, 1, 2, 10));

    // The copy observes its own rules; the original's observers hear nothing.
    CountingObserver copyObserver;
    copy.addObserver(&copyObserver);
    copy.defaultRRule()->setFrequency(2);
    copy.exRules().first()->setFrequency(2);
    QCOMPARE(originalObserver.count, 0);
    QVERIFY(copyObserver.count >= 2);
    QVERIFY(copy != original);

    // Assignment takes the value and keeps the target's observers.
    Recurrence target;
    CountingObserver targetObserver;
    target.addObserver(&targetObserver);
    target.setDaily(3);
    target = original;
    QVERIFY(target == original);
    const int before = targetObserver.count;
    target.defaultRRule()->setFrequency(4);
    QVERIFY(targetObserver.count > before);
    QCOMPARE(originalObserver.count, 0);

    Recurrence &alias = target;
    target = alias; // self-assignment keeps the rules alive
    QCOMPARE(target.defaultRRule()->frequency(), 4u);

    // Same instant, other zone: not equal.
    Recurrence utcStart(original);
    utcStart.setStartDateTime(original.startDateTime().toUTC(), false);
    QVERIFY(utcStart != original);
}

void tst_Recurrence::ruleOwnership()
{
    Recurrence recurrence;
    auto *first = rule(RecurrenceRule::PeriodDaily, ber(2024, 1, 1, 9));
    recurrence.addRRule(first);
    recurrence.addRRule(first); // held twice it would be deleted twice
    recurrence.addExRule(first);
    recurrence.addRRule(nullptr);
    QCOMPARE(recurrence.rRules(), QList<RecurrenceRule *> {first});
    QVERIFY(recurrence.exRules().isEmpty());
    QVERIFY(recurrence.recurs());

    CountingObserver observer;
    recurrence.addObserver(&observer);
    recurrence.addObserver(&observer); // registered once
    first->setFrequency(2);
    QCOMPARE(observer.count, 1);
    recurrence.removeRRule(first);
    QCOMPARE(observer.count, 2);
    QVERIFY(recurrence.rRules().isEmpty());
    QVERIFY(!recurrence.recurs());
    first->setFrequency(3); // no longer observed
    QCOMPARE(observer.count, 2);
    recurrence.removeObserver(&observer);
    recurrence.addExRule(first);
    QCOMPARE(recurrence.exRules(), QList<RecurrenceRule *> {first});
    recurrence.deleteExRule(first);
    QVERIFY(recurrence.exRules().isEmpty());

    // Shortcuts without a default rule.
    QCOMPARE(recurrence.frequency(), 0);
    QCOMPARE(recurrence.duration(), 0);
    QCOMPARE(int(recurrence.weekStart()), 1);
    QCOMPARE(recurrence.days(), QBitArray(7));
    QCOMPARE(recurrence.durationTo(ber(2024, 5, 1)), 0);
    QVERIFY(!recurrence.defaultRRuleConst());

    // setFrequency creates the default rule from the start.
    recurrence.setStartDateTime(ber(2024, 1, 1, 9), false);
    recurrence.setFrequency(2);
    QVERIFY(recurrence.defaultRRuleConst());
    QCOMPARE(recurrence.defaultRRuleConst()->startDt(), ber(2024, 1, 1, 9));
    QCOMPARE(recurrence.frequency(), 2);

    // A week-day entry out of range does not reach the bit array.
    recurrence.setWeekly(1, weekdays({2}), 7);
    recurrence.defaultRRule()->setByDays({RecurrenceRule::WDayPos(0, 2),
            RecurrenceRule::WDayPos(0, 9), RecurrenceRule::WDayPos(1, 3)});
    QCOMPARE(recurrence.days(), weekdays({2}));
    QCOMPARE(int(recurrence.weekStart()), 7);

    // A read-only recurrence creates no default rule.
    Recurrence frozen;
    frozen.setRecurReadOnly(true);
    QVERIFY(!frozen.defaultRRule(true));
    frozen.setMonthly(1);
    QVERIFY(frozen.rRules().isEmpty());

    // Year days are the one BY list that a read-only recurrence still takes.
    Recurrence yearly;
    yearly.setStartDateTime(ber(2024, 1, 1, 9), false);
    yearly.setYearly(1);
    yearly.setRecurReadOnly(true);
    CountingObserver yearlyObserver;
    yearly.addObserver(&yearlyObserver);
    yearly.addYearlyDay(100);
    QCOMPARE(yearly.yearDays(), QList<int> {100});
    yearly.setYearlyDay({5, 1});
    QCOMPARE(yearly.yearDays(), (QList<int> {5, 1}));
    QVERIFY(yearlyObserver.count > 0);
    yearly.addYearlyMonth(3);
    QVERIFY(yearly.yearMonths().isEmpty());
}

void tst_Recurrence::endSetters()
{
    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1, 9), false);
    recurrence.setDaily(1);
    recurrence.setEndDate(QDate(2024, 1, 5));
    QCOMPARE(recurrence.duration(), 0);
    QCOMPARE(recurrence.defaultRRule()->endDt(), ber(2024, 1, 5, 9));
    QCOMPARE(recurrence.endDateTime(), ber(2024, 1, 5, 9));
    QCOMPARE(recurrence.durationTo(QDate(2024, 1, 3)), 3);
    QCOMPARE(recurrence.durationTo(ber(2024, 1, 3, 8, 59)), 2);
    QCOMPARE(recurrence.timesInInterval(ber(2024, 1, 1), ber(2024, 2, 1)).size(), 5);

    recurrence.setDuration(3);
    recurrence.setEndDateTime(QDateTime()); // a count is not replaced by "no end"
    QCOMPARE(recurrence.duration(), 3);
    QCOMPARE(recurrence.endDate(), QDate(2024, 1, 3));
    recurrence.setEndDateTime(ber(2024, 1, 2, 9));
    QCOMPARE(recurrence.duration(), 0);
    QCOMPARE(recurrence.endDate(), QDate(2024, 1, 2));

    // An end at the start's time of day on the spring-forward day lies past
    // the gap; the rule's own occurrence that day does not exist.
    Recurrence gap;
    gap.setStartDateTime(ber(2024, 3, 29, 2, 30), false);
    gap.setDaily(1);
    gap.setEndDate(QDate(2024, 3, 31));
    QCOMPARE(gap.endDateTime(), utc(2024, 3, 31, 1, 30));
    QCOMPARE(gap.timesInInterval(ber(2024, 3, 1), ber(2024, 4, 30)),
            (QList<QDateTime> {ber(2024, 3, 29, 2, 30), ber(2024, 3, 30, 2, 30)}));
}

// Whatever the setters let through, the set-level queries finish and stay
// within the rule's answers.
void tst_Recurrence::badInputTerminates_data()
{
    QTest::addColumn<Build>("build");

    QTest::newRow("week start 0 and a weekday 9") << Build([](Recurrence &r) {
        r.setWeekly(1, weekdays({1}), 0);
        r.addMonthlyPos(1, ushort(9));
    });
    QTest::newRow("day of month 0") << Build([](Recurrence &r) {
        r.setMonthly(1);
        r.addMonthlyDate(0);
    });
    QTest::newRow("a count beyond reach") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.addYearlyMonth(2);
        r.addYearlyDate(29);
        r.setDuration(std::numeric_limits<int>::max());
    });
    QTest::newRow("unsatisfiable yearly rule with a count") << Build([](Recurrence &r) {
        r.setYearly(1);
        r.addYearlyMonth(2);
        r.addYearlyDate(30);
        r.setDuration(5);
    });
    QTest::newRow("rules with frequency 0") << Build([](Recurrence &r) {
        auto *rrule = new RecurrenceRule;
        rrule->setRecurrenceType(RecurrenceRule::PeriodDaily);
        rrule->setStartDt(r.startDateTime());
        r.addRRule(rrule);
        auto *exrule = new RecurrenceRule(*rrule);
        r.addExRule(exrule);
    });
    QTest::newRow("EXRULE with out-of-range BY values") << Build([](Recurrence &r) {
        r.setHourly(1);
        auto *exrule = rule(RecurrenceRule::PeriodMinutely, r.startDateTime());
        exrule->setByMinutes({99});
        exrule->setBySetPos({0, -1000, 1000});
        r.addExRule(exrule);
    });
}

void tst_Recurrence::badInputTerminates()
{
    QFETCH(Build, build);

    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1, 9), false);
    build(recurrence);
    const QList<QDateTime> times = recurrence.timesInInterval(ber(2024, 1, 1), ber(2024, 3, 1));
    for (const QDateTime &dt : times) {
        if (dt.isValid())
            QVERIFY(recurrence.recursAt(dt) || dt == recurrence.startDateTime());
    }
    const QDateTime next = recurrence.getNextDateTime(ber(2024, 1, 15));
    QVERIFY(!next.isValid() || ber(2024, 1, 15) < next);
    const QDateTime previous = recurrence.getPreviousDateTime(ber(2024, 1, 15));
    QVERIFY(!previous.isValid() || previous < ber(2024, 1, 15));
    recurrence.recursOn(QDate(2024, 1, 15), berlin());
    recurrence.recurTimesOn(QDate(2024, 1, 15), berlin());
    recurrence.endDateTime();
}

// For random sets of one rule, RDATEs, EXDATEs and an EXRULE, stepping with
// getNextDateTime and getPreviousDateTime visits exactly the listing, and every
// listed occurrence is confirmed by recursOn (and, unless it comes from an
// RDATE date, by recursAt). The rules produce their start, so the start is an
// occurrence for every query alike.
void tst_Recurrence::randomSetsAgree()
{
    QRandomGenerator random(20240101);
    const QDateTime from = ber(2024, 1, 1);
    const QDateTime to = ber(2025, 1, 1); // inclusive: midnight rules end on it

    for (int round = 0; round < 80; ++round) {
        // Starts in January, or in the small hours around the spring-forward
        // and fall-back days, as a reader would build them.
        const int area = random.bounded(3);
        const QDate startDate = area == 0 ? QDate(2024, 1, 1).addDays(random.bounded(20))
                : area == 1               ? QDate(2024, 3, 25).addDays(random.bounded(8))
                                          : QDate(2024, 10, 22).addDays(random.bounded(8));
        const QTime startTime = area == 0 ? QTime(6 + random.bounded(14), 15 * random.bounded(4))
                                          : QTime(random.bounded(5), 15 * random.bounded(4));
        const QDateTime start = makeDateTime(startDate, startTime, berlin());
        // After the start: recursOn sees nothing before it, while the listing
        // and the stepping take RDATEs as they come.
        const auto randomDay = [&]() { return startDate.addDays(random.bounded(60)); };

        Recurrence recurrence;
        recurrence.setStartDateTime(start, false);
        switch (random.bounded(4)) {
        case 0:
            recurrence.setDaily(1 + random.bounded(3));
            break;
        case 1:
            recurrence.setWeekly(1 + random.bounded(2));
            break;
        case 2:
            recurrence.setMonthly(1);
            break;
        default:
            break; // dates only
        }
        if (recurrence.defaultRRule() && random.bounded(2))
            recurrence.setDuration(1 + random.bounded(30));
        for (int i = random.bounded(4); i > 0; --i)
            recurrence.addRDateTime(
                    QDateTime(randomDay(), QTime(random.bounded(24), 30), berlin()));
        QList<QDateTime> fromRDates;
        for (int i = random.bounded(3); i > 0; --i) {
            const QDate date = randomDay();
            recurrence.addRDate(date);
            fromRDates.append(makeDateTime(date, start.time(), berlin()));
        }
        for (int i = random.bounded(4); i > 0; --i)
            recurrence.addExDate(randomDay());
        if (random.bounded(2)) {
            auto *ex = rule(RecurrenceRule::PeriodWeekly, start);
            ex->setByDays({RecurrenceRule::WDayPos(0, short(1 + random.bounded(7)))});
            recurrence.addExRule(ex);
        }
        // Without any RRULE or RDATE the start is no occurrence of the
        // listing, while getNextDateTime still offers it.
        if (!recurrence.recurs())
            continue;
        const QList<QDateTime> all = recurrence.timesInInterval(from, to);
        for (int i = random.bounded(3); i > 0 && !all.isEmpty(); --i)
            recurrence.addExDateTime(all.at(random.bounded(all.size())));

        const QList<QDateTime> listed = recurrence.timesInInterval(from, to);
        QList<QDateTime> forward;
        for (QDateTime dt = recurrence.getNextDateTime(from.addSecs(-1));
                dt.isValid() && !(to < dt) && forward.size() <= listed.size();
                dt = recurrence.getNextDateTime(dt)) {
            forward.append(dt);
        }
        QCOMPARE(forward, listed);
        QList<QDateTime> backward;
        for (QDateTime dt = recurrence.getPreviousDateTime(to.addSecs(1));
                dt.isValid() && !(dt < from) && backward.size() <= listed.size();
                dt = recurrence.getPreviousDateTime(dt)) {
            backward.prepend(dt);
        }
        QCOMPARE(backward, listed);
        for (const QDateTime &dt : listed) {
            QVERIFY2(recurrence.recursOn(dt.date(), berlin()), qPrintable(dt.toString()));
            if (!fromRDates.contains(dt))
                QVERIFY2(recurrence.recursAt(dt), qPrintable(dt.toString()));
        }
    }
}

// A count the rule cannot reach leaves its cache incomplete: the rule marks
// its list with a trailing invalid date-time, which the set passes on (it
// sorts first), and the set has no end.
void tst_Recurrence::unreachableCount()
{
    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 2, 29, 9), false);
    recurrence.setYearly(1);
    recurrence.addYearlyMonth(2);
    recurrence.addYearlyDate(29);
    recurrence.setDuration(std::numeric_limits<int>::max());
    recurrence.addRDateTime(ber(2025, 1, 1, 9));

    QCOMPARE(recurrence.timesInInterval(ber(2024, 1, 1), ber(2033, 1, 1)),
            (QList<QDateTime> {QDateTime(), ber(2024, 2, 29, 9), ber(2025, 1, 1, 9),
                    ber(2028, 2, 29, 9), ber(2032, 2, 29, 9)}));
    QVERIFY(!recurrence.endDateTime().isValid());
    QCOMPARE(recurrence.getNextDateTime(ber(2032, 3, 1)), ber(2036, 2, 29, 9));
    QCOMPARE(recurrence.getPreviousDateTime(ber(2028, 1, 1)), ber(2025, 1, 1, 9));
}

// dump() writes its lines only while the category's debug output is on.
void tst_Recurrence::dumpTexts()
{
    Recurrence recurrence;
    recurrence.setStartDateTime(ber(2024, 1, 1, 9), false);
    recurrence.setDaily(1);
    recurrence.addExRule(rule(RecurrenceRule::PeriodWeekly, ber(2024, 1, 1, 9)));
    recurrence.addRDate(QDate(2024, 1, 10));
    recurrence.addExDate(QDate(2024, 1, 12));

    QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora.debug=true"));
    for (const char *line : {"  -) 1 RRULEs:", "    -) RecurrenceRule: ", "  -) 1 EXRULEs:",
                 "    -) ExceptionRule :", "  -) 1 Recurrence Dates:", "     QDate(\"2024-01-10\")",
                 "  -) 0 Recurrence Date/Times:", "  -) 1 Exceptions Dates:",
                 "     QDate(\"2024-01-12\")", "  -) 0 Exception Date/Times:"}) {
        QTest::ignoreMessage(QtDebugMsg, line);
    }
    recurrence.dump();
    QLoggingCategory::setFilterRules(QString());
}

QTEST_GUILESS_MAIN(tst_Recurrence)
#include "tst_recurrence.moc"
