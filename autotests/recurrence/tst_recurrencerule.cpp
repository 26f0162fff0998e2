/*
 * Checks RecurrenceRule against hand-worked occurrence lists, mostly from RFC 5545 examples and
 * clock changes, and against itself. A table row holds a rule as text; ruleFromText() builds the
 * rule, and the test puts several queries to it: listing, stepping forwards and backwards,
 * membership, counting and the end. The rows of expand_data() feed four tests, so a new row must
 * hold for each of them. The random tests build one rule twice, switch one of the two to another
 * evaluation path through RecurrenceRulePrivate, and require equal answers, printing the rule on
 * failure.
 */
#include <Velmora/recurrencerule.h>
#include "recurrencerule_p.h"
#include "ruletext.h"
#include "testsupport.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTest>

#include <iterator>
#include <limits>
#include <random>

using namespace Velmora;
using VelmoraTest::dateTimes;
using VelmoraTest::ruleFromText;
using VelmoraTest::wallClock;

namespace {

// Records how often a rule notified and which rule did so last. Tests compare the count with an
// exact number, so a change that notifies twice for one setter shows up as well as one that does
// not notify.
class CountingObserver : public RecurrenceRule::RuleObserver
{
public:
    void recurrenceChanged(RecurrenceRule *rule) override
    {
        ++count;
        last = rule;
    }
    int count = 0;
    // Not owned and not dereferenced here; tests only compare its address with the rule they
    // changed.
    RecurrenceRule *last = nullptr;
};

// The occurrences that getNextDate visits from just before `from` up to `to`.
QList<QDateTime> nextChain(
        const RecurrenceRule &rule, const QDateTime &from, const QDateTime &to, int limit)
{
    QList<QDateTime> list;
    // getNextDate() returns only dates after its argument, so the walk begins one second early.
    // With `from` at 09:00:00 it asks for what follows 08:59:59 and can therefore find an
    // occurrence at 09:00:00 itself.
    QDateTime t = from.addSecs(-1);
    // The `<=` lets the list grow to limit + 1 entries. Callers pass the expected size, so with 3
    // expected a wrong fourth occurrence still gets in and makes the comparison fail; with `<` it
    // would be cut off unnoticed. The bound also ends the loop if a rule kept returning the same
    // date.
    while (list.size() <= limit) {
        t = rule.getNextDate(t);
        // An invalid date-time means that no occurrence follows. One exactly at `to` is kept, as
        // timesInInterval() also includes the end of its window.
        if (!t.isValid() || t > to)
            break;
        list.append(t);
    }
    return list;
}

// The occurrences that getPreviousDate visits from just after `to` down to
// `from`, in ascending order.
QList<QDateTime> previousChain(
        const RecurrenceRule &rule, const QDateTime &from, const QDateTime &to, int limit)
{
    QList<QDateTime> list;
    // Mirror of nextChain(): getPreviousDate() looks strictly before its argument, so starting one
    // second after `to` lets an occurrence at `to` be found.
    QDateTime t = to.addSecs(1);
    while (list.size() <= limit) {
        t = rule.getPreviousDate(t);
        // The validity test has to come first: an invalid date-time marks the start of the rule
        // and must not be compared with `from`.
        if (!t.isValid() || t < from)
            break;
        // The walk runs backwards, so prepending gives ascending order and the result can be
        // compared with the same expected list as the forward walk.
        list.prepend(t);
    }
    return list;
}

// Rule text where "{FROM-TO}" stands for the list FROM,FROM+1,...,TO.
QString expandRanges(const QString &text)
{
    // Both ends may carry a minus sign, so "{1-366}" gives 1 and 366, and "{-3--1}" gives -3 and
    // -1. The object is static so that the pattern is compiled once.
    static const QRegularExpression range(QStringLiteral("\\{(-?\\d+)-(-?\\d+)\\}"));
    QString result = text;
    // Each replacement changes the length of the text, so the search starts again on the new text
    // instead of going on from old offsets. It ends because the inserted numbers contain no
    // braces. "BYHOUR={0-2};BYMINUTE={0-1}" becomes "BYHOUR=0,1,2;BYMINUTE=0,1" in two rounds.
    for (QRegularExpressionMatch m = range.match(result); m.hasMatch(); m = range.match(result)) {
        QStringList values;
        for (int v = m.captured(1).toInt(); v <= m.captured(2).toInt(); ++v)
            values.append(QString::number(v));
        // The captured offsets are valid here because the match was made on `result` as it now
        // stands.
        result.replace(m.capturedStart(), m.capturedLength(), values.join(QLatin1Char(',')));
    }
    return result;
}

// Lists compare as text, so that a failure shows both lists.
QString show(const QList<QDateTime> &list)
{
    // For date-times in a time zone Qt::ISODate writes the UTC offset too, so the two instances of
    // a repeated hour, 02:30+02:00 and 02:30+01:00, give different text. An invalid entry becomes
    // the word "invalid"; unreachableCount() relies on that to see the marker at the end of a
    // listing.
    QStringList shown;
    for (const QDateTime &dt : list)
        shown.append(dt.isValid() ? dt.toString(Qt::ISODate) : QStringLiteral("invalid"));
    return shown.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs the private slots in the order declared and pairs a test with the slot named like
// it plus "_data". A test with such a slot runs once for each row, and a failing check ends only
// the current row.
class tst_RecurrenceRule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaults();
    void setters();
    void readOnly();
    void equality();
    void observers();

    void expand_data();
    void expand();
    // Qt Test finds data by slot name, so each test that shares the expand_data() table needs its
    // own forwarding slot. Without it the test would run once with no data and QFETCH would fail.
    void nextChain_data() { expand_data(); }
    void nextChain();
    void previousChain_data() { expand_data(); }
    void previousChain();
    void recursOnAndAt_data() { expand_data(); }
    void recursOnAndAt();

    void timedRepetition();
    void timesInIntervalCap();
    void listingCap_data();
    void listingCap();
    void countLimited();
    void unreachableCount();
    void endDate();
    void bySetPosNotInRecursAt();
    void bySetPosOfLeastInt();
    void allDay();
    void recursOnOtherZone();
    void shiftTimes();
    void zoneSpecs();

    void fastPathMatchesGeneralPath();
    void dayArithmeticMatchesGeneralPath();
    void nextChainMatchesListing();
    void badInput_data();
    void badInput();
    void largeProducts_data();
    void largeProducts();
    void hugeCount();
    void subDailySkipsAhead_data();
    void subDailySkipsAhead();
    void nextAndPreviousAreStrict_data();
    void nextAndPreviousAreStrict();
    void endOfYear9999_data();
    void endOfYear9999();
    void skipHorizon_data();
    void skipHorizon();
    void acrossYearOne_data();
    void acrossYearOne();
    void scanMatchesGeneration();
    void debugOutput_data();
    void debugOutput();
};

// A default rule has no period, so each query must answer "nothing" rather than loop over an
// interval of 0.
void tst_RecurrenceRule::defaults()
{
    RecurrenceRule rule;
    QVERIFY(!rule.recurs());
    QCOMPARE(rule.recurrenceType(), RecurrenceRule::PeriodNone);
    QCOMPARE(rule.duration(), -1);
    QCOMPARE(rule.frequency(), 0u);
    QCOMPARE(rule.weekStart(), short(1));
    // Starts as the opposite of the expected answer, so the check proves that endDt() wrote to it.
    bool result = true;
    QVERIFY(!rule.endDt(&result).isValid());
    QVERIFY(!result);
    QVERIFY(rule.timesInInterval(VelmoraTest::utc(2000, 1, 1), VelmoraTest::utc(2030, 1, 1))
                    .isEmpty());
    QVERIFY(!rule.getNextDate(VelmoraTest::utc(2000, 1, 1)).isValid());
}

// A rule ends by a count or by a date, and duration() tells which: a positive number is the count,
// 0 means that the end date applies. Also pins down which setters notify and what clear() leaves
// alone.
void tst_RecurrenceRule::setters()
{
    RecurrenceRule rule;
    rule.setDuration(5);
    // An invalid end must not replace the count: the duration stays 5. The valid end set below
    // does replace it and turns the duration into 0.
    rule.setEndDt(QDateTime());
    QCOMPARE(rule.duration(), 5);
    const QDateTime end = VelmoraTest::at(VelmoraTest::berlin(), 2024, 5, 1, 9);
    rule.setEndDt(end);
    QCOMPARE(rule.duration(), 0);
    bool result = false;
    // The period is set before the end is asked for; defaults() shows that a rule without a period
    // reports no end.
    rule.setRecurrenceType(RecurrenceRule::PeriodDaily);
    QCOMPARE(rule.endDt(&result), end);
    QVERIFY(result);

    CountingObserver observer;
    // Registered only now, so the setters above do not enter the counts below.
    rule.addObserver(&observer);
    // Intervals below 1 are refused: the frequency keeps its default of 0 and nobody is notified,
    // since nothing changed.
    rule.setFrequency(0);
    rule.setFrequency(-3);
    QCOMPARE(rule.frequency(), 0u);
    QCOMPARE(observer.count, 0);

    // Four setters that each notify exactly once: frequency, all-day, months and week start bring
    // the count from 0 to 4.
    rule.setFrequency(2);
    rule.setAllDay(true);
    rule.setByMonths({3, 4});
    rule.setWeekStart(7);
    rule.setRRule(QStringLiteral("FREQ=DAILY"));
    QCOMPARE(observer.count, 4); // setRRule does not notify
    // clear() resets several lists but notifies once, taking the count from 4 to 5. It drops the
    // period, the BY lists and the week start, which goes back to Monday (1).
    rule.clear();
    QCOMPARE(observer.count, 5);
    QCOMPARE(rule.recurrenceType(), RecurrenceRule::PeriodNone);
    QVERIFY(rule.byMonths().isEmpty());
    QCOMPARE(rule.weekStart(), short(1));
    // clear() keeps start, end, frequency, duration and all-day.
    rule.setRecurrenceType(RecurrenceRule::PeriodDaily);
    QCOMPARE(rule.endDt(), end);
    QCOMPARE(rule.frequency(), 2u);
    QCOMPARE(rule.duration(), 0);
    QVERIFY(rule.allDay());
    QCOMPARE(rule.rrule(), QStringLiteral("FREQ=DAILY"));
}

// While the flag is set, each setter and clear() must leave the rule as it was and stay silent.
// The check compares with a copy taken beforehand, so it also covers fields that have no check of
// their own.
void tst_RecurrenceRule::readOnly()
{
    auto rule = ruleFromText(QStringLiteral("FREQ=DAILY;BYHOUR=9"),
            VelmoraTest::at(VelmoraTest::berlin(), 2024, 1, 1, 9));
    // Taken before the flag and the observer are set, as the state to compare with at the end.
    const RecurrenceRule before = *rule;
    CountingObserver observer;
    rule->addObserver(&observer);
    rule->setReadOnly(true);
    // The calls down to clear() use values different from the current ones, so one that got
    // through would show in the comparison or in the observer's count.
    rule->setRecurrenceType(RecurrenceRule::PeriodWeekly);
    rule->setStartDt(VelmoraTest::utc(2020, 1, 1));
    rule->setFrequency(3);
    rule->setDuration(4);
    rule->setEndDt(VelmoraTest::utc(2025, 1, 1));
    rule->setAllDay(true);
    rule->setByHours({1});
    rule->setByDays({RecurrenceRule::WDayPos(0, 1)});
    rule->setWeekStart(3);
    rule->clear();
    QCOMPARE(observer.count, 0);
    // Switched off before comparing, so that the result does not depend on whether operator==
    // looks at the flag.
    rule->setReadOnly(false);
    QVERIFY(*rule == before);

    // shiftTimes ignores the flag.
    rule->setReadOnly(true);
    // Keeps the wall-clock time and exchanges the zone: 09:00 in Berlin becomes 09:00 in Tokyo,
    // which is a different instant. The observer hears of it once.
    rule->shiftTimes(VelmoraTest::berlin(), VelmoraTest::tokyo());
    QCOMPARE(observer.count, 1);
    QCOMPARE(rule->startDt().timeZone(), VelmoraTest::tokyo());
    QCOMPARE(rule->startDt().time(), QTime(9, 0));
}

// Two rules are equal when they describe the same recurrence. The stored rule text, the observers
// and cached dates do not count; the zone of the start and the order of a BY list do.
void tst_RecurrenceRule::equality()
{
    const QDateTime start = VelmoraTest::at(VelmoraTest::berlin(), 2024, 1, 1, 9);
    auto a = ruleFromText(QStringLiteral("FREQ=WEEKLY;BYDAY=MO,FR;COUNT=4"), start);
    auto b = ruleFromText(QStringLiteral("FREQ=WEEKLY;BYDAY=MO,FR;COUNT=4"), start);
    // Only the stored text differs from here on, and the comparison below must not see it.
    b->setRRule(QStringLiteral("text"));
    CountingObserver observer;
    b->addObserver(&observer);
    b->endDt(); // fills the cache
    QVERIFY(*a == *b);

    // The same instant in another zone is another start.
    b->setStartDt(start.toTimeZone(VelmoraTest::tokyo()));
    QVERIFY(*a != *b);
    b->setStartDt(start);
    // The same two weekdays as in the text, Monday (1) and Friday (5), but in the other order. The
    // lists are compared in order, so the rules differ although they give the same dates.
    b->setByDays({RecurrenceRule::WDayPos(0, 5), RecurrenceRule::WDayPos(0, 1)});
    QVERIFY(*a != *b);

    // A copy has no observers and compares equal; assignment notifies the
    // target's observers once and keeps them.
    RecurrenceRule copy(*b);
    QVERIFY(copy == *b);
    // The setters above have already notified, so the checks that follow count from here instead
    // of from zero.
    const int notified = observer.count;
    *b = *a;
    QCOMPARE(observer.count, notified + 1);
    QCOMPARE(observer.last, b.get());
    QVERIFY(*a == *b);
    // The copy is a rule of its own: changing it must not reach the observers of the rule it was
    // copied from.
    copy.setFrequency(5);
    QCOMPARE(observer.count, notified + 1);
}

// Adding an observer twice registers it once. One change therefore gives one call, and a single
// removal is enough to silence it.
void tst_RecurrenceRule::observers()
{
    RecurrenceRule rule;
    CountingObserver observer;
    rule.addObserver(&observer);
    rule.addObserver(&observer);
    rule.setFrequency(1);
    QCOMPARE(observer.count, 1);
    QCOMPARE(observer.last, &rule);
    rule.removeObserver(&observer);
    rule.setFrequency(2);
    QCOMPARE(observer.count, 1);
}

// Rows: (zone, start, rule, window, expected). The window is "FROM TO" or
// empty for start to start + 10 years. Expected tokens are read by
// VelmoraTest::dateTimes at the start's time of day.
void tst_RecurrenceRule::expand_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("window");
    // A token is a date, with an optional time and UTC offset, or START/STEP/COUNT with steps in
    // days (d), hours (h) or minutes (m). "1997-09-02/2d/61" stands for 61 dates two days apart,
    // the last being 60 × 2 = 120 days later, on 1997-12-31. An offset picks one instance of a
    // repeated hour.
    QTest::addColumn<QString>("expected");

    const QByteArray ny("America/New_York");
    const QByteArray berlin("Europe/Berlin");
    const QString sep2 = QStringLiteral("1997-09-02T09:00");
    // The values must be streamed in the order of the addColumn() calls above. A row with COUNT
    // should leave the window empty, since expand() takes the last expected date for the end of
    // the rule.
    const auto row = [](const char *name, const QByteArray &zone, const QString &start,
                             const char *rule, const char *window, const char *expected) {
        QTest::newRow(name) << zone << start << QString::fromLatin1(rule)
                            << QString::fromLatin1(window) << QString::fromLatin1(expected);
    };

    // RFC 5545 §3.8.5.3, DTSTART in America/New_York.
    row("rfc daily for 10", ny, sep2, "FREQ=DAILY;COUNT=10", "", "1997-09-02/1d/10");
    // The end is an instant: midnight UTC on 24 December is 19:00 on the 23rd in New York. So 23
    // December at 09:00 is the last occurrence, 112 days after the start, which makes 113 dates.
    row("rfc daily until", ny, sep2, "FREQ=DAILY;UNTIL=19971224T000000Z", "", "1997-09-02/1d/113");
    // Rules without an end need a window, or the listing would run over the default ten years.
    row("rfc every other day", ny, sep2, "FREQ=DAILY;INTERVAL=2",
            "1997-09-02T00:00 1997-12-31T23:59", "1997-09-02/2d/61");
    row("rfc every 10 days", ny, sep2, "FREQ=DAILY;INTERVAL=10;COUNT=5", "", "1997-09-02/10d/5");
    row("rfc january yearly", ny, QStringLiteral("1998-01-01T09:00"),
            "FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA", "",
            "1998-01-01/1d/31 1999-01-01/1d/31 2000-01-01/1d/31");
    // Gives the same dates as the yearly rule above. There the month and the weekdays generate
    // days; here the month filters the daily ones. The end, 14:00 UTC, is exactly 09:00 in New
    // York, so 31 January 2000 is included.
    row("rfc january daily", ny, QStringLiteral("1998-01-01T09:00"),
            "FREQ=DAILY;UNTIL=20000131T140000Z;BYMONTH=1", "",
            "1998-01-01/1d/31 1999-01-01/1d/31 2000-01-01/1d/31");
    row("rfc weekly for 10", ny, sep2, "FREQ=WEEKLY;COUNT=10", "", "1997-09-02/7d/10");
    row("rfc weekly until", ny, sep2, "FREQ=WEEKLY;UNTIL=19971224T000000Z", "", "1997-09-02/7d/17");
    // From 2 September, 12 steps of 14 days lead to 17 February 1998; the next one, 3 March, lies
    // outside the window. That leaves 13 dates.
    row("rfc every other week", ny, sep2, "FREQ=WEEKLY;INTERVAL=2;WKST=SU",
            "1997-09-01T00:00 1998-02-28T00:00", "1997-09-02/14d/13");
    // Midnight UTC on 7 October is 20:00 on the 6th in New York, so Tuesday the 7th at 09:00 comes
    // too late and the list stops at 2 October.
    row("rfc tue thu until", ny, sep2, "FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH", "",
            "1997-09-02 1997-09-04 1997-09-09 1997-09-11 1997-09-16 1997-09-18 1997-09-23 "
            "1997-09-25 1997-09-30 1997-10-02");
    row("rfc tue thu count", ny, sep2, "FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH", "",
            "1997-09-02 1997-09-04 1997-09-09 1997-09-11 1997-09-16 1997-09-18 1997-09-23 "
            "1997-09-25 1997-09-30 1997-10-02");
    row("rfc every other week mo we fr", ny, QStringLiteral("1997-09-01T09:00"),
            "FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR", "",
            "1997-09-01 1997-09-03 1997-09-05 1997-09-15 1997-09-17 1997-09-19 1997-09-29 "
            "1997-10-01 1997-10-03 1997-10-13 1997-10-15 1997-10-17 1997-10-27 1997-10-29 "
            "1997-10-31 1997-11-10 1997-11-12 1997-11-14 1997-11-24 1997-11-26 1997-11-28 "
            "1997-12-08 1997-12-10 1997-12-12 1997-12-22");
    row("rfc every other week tu th 8", ny, sep2,
            "FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH", "",
            "1997-09-02 1997-09-04 1997-09-16 1997-09-18 1997-09-30 1997-10-02 1997-10-14 "
            "1997-10-16");
    row("rfc first friday", ny, QStringLiteral("1997-09-05T09:00"),
            "FREQ=MONTHLY;COUNT=10;BYDAY=1FR", "",
            "1997-09-05 1997-10-03 1997-11-07 1997-12-05 1998-01-02 1998-02-06 1998-03-06 "
            "1998-04-03 1998-05-01 1998-06-05");
    row("rfc first friday until", ny, QStringLiteral("1997-09-05T09:00"),
            "FREQ=MONTHLY;UNTIL=19971224T000000Z;BYDAY=1FR", "",
            "1997-09-05 1997-10-03 1997-11-07 1997-12-05");
    // Every second month counted from September: September, November, January, March and May give
    // two Sundays each, which uses up the count of 10.
    row("rfc first and last sunday", ny, QStringLiteral("1997-09-07T09:00"),
            "FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU", "",
            "1997-09-07 1997-09-28 1997-11-02 1997-11-30 1998-01-04 1998-01-25 1998-03-01 "
            "1998-03-29 1998-05-03 1998-05-31");
    row("rfc second to last monday", ny, QStringLiteral("1997-09-22T09:00"),
            "FREQ=MONTHLY;COUNT=6;BYDAY=-2MO", "",
            "1997-09-22 1997-10-20 1997-11-17 1997-12-22 1998-01-19 1998-02-16");
    // Negative month days count from the end: -3 is the 28th in a month of 30 days, the 29th in
    // one of 31 and the 26th in a February of 28.
    row("rfc third to last day", ny, QStringLiteral("1997-09-28T09:00"),
            "FREQ=MONTHLY;BYMONTHDAY=-3", "1997-09-01T00:00 1998-03-01T00:00",
            "1997-09-28 1997-10-29 1997-11-28 1997-12-29 1998-01-29 1998-02-26");
    row("rfc 2nd and 15th", ny, sep2, "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15", "",
            "1997-09-02 1997-09-15 1997-10-02 1997-10-15 1997-11-02 1997-11-15 1997-12-02 "
            "1997-12-15 1998-01-02 1998-01-15");
    // 1 September matches the list but lies before the start on the 30th, so it is neither listed
    // nor counted.
    row("rfc first and last day", ny, QStringLiteral("1997-09-30T09:00"),
            "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1", "",
            "1997-09-30 1997-10-01 1997-10-31 1997-11-01 1997-11-30 1997-12-01 1997-12-31 "
            "1998-01-01 1998-01-31 1998-02-01");
    // The first interval gives six days, 10 to 15 September 1997. Eighteen months later is March
    // 1999, where the count of 10 leaves room for only four of them.
    row("rfc every 18 months", ny, QStringLiteral("1997-09-10T09:00"),
            "FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15", "",
            "1997-09-10/1d/6 1999-03-10/1d/4");
    // The months have different numbers of Tuesdays: five in September 1997, four in November and
    // January, five in March 1998.
    row("rfc tuesdays every other month", ny, sep2, "FREQ=MONTHLY;INTERVAL=2;BYDAY=TU",
            "1997-09-01T00:00 1998-03-31T23:00",
            "1997-09-02/7d/5 1997-11-04/7d/4 1998-01-06/7d/4 1998-03-03/7d/5");
    // No day is given, so it comes from the start: the 10th of each listed month.
    row("rfc june and july", ny, QStringLiteral("1997-06-10T09:00"),
            "FREQ=YEARLY;COUNT=10;BYMONTH=6,7", "",
            "1997-06-10 1997-07-10 1998-06-10 1998-07-10 1999-06-10 1999-07-10 2000-06-10 "
            "2000-07-10 2001-06-10 2001-07-10");
    // January and February 1997 are in the first interval but before the start on 10 March, so
    // that year gives one date and the following intervals three each.
    row("rfc every other year q1", ny, QStringLiteral("1997-03-10T09:00"),
            "FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3", "",
            "1997-03-10 1999-01-10 1999-02-10 1999-03-10 2001-01-10 2001-02-10 2001-03-10 "
            "2003-01-10 2003-02-10 2003-03-10");
    // A year day moves by one after February in leap years: day 100 is 10 April in 1997 and 9
    // April in 2000.
    row("rfc year days", ny, QStringLiteral("1997-01-01T09:00"),
            "FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200", "",
            "1997-01-01 1997-04-10 1997-07-19 2000-01-01 2000-04-09 2000-07-18 2003-01-01 "
            "2003-04-10 2003-07-19 2006-01-01");
    // Without a month a weekday position in a yearly rule counts within the year, so this is the
    // 20th Monday of the year. The next row reaches a Monday through its week number instead,
    // which gives other dates.
    row("rfc 20th monday", ny, QStringLiteral("1997-05-19T09:00"), "FREQ=YEARLY;BYDAY=20MO",
            "1997-01-01T00:00 1999-12-31T00:00", "1997-05-19 1998-05-18 1999-05-17");
    row("rfc monday of week 20", ny, QStringLiteral("1997-05-12T09:00"),
            "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", "1997-01-01T00:00 1999-12-31T00:00",
            "1997-05-12 1998-05-11 1999-05-17");
    row("rfc thursdays in march", ny, QStringLiteral("1997-03-13T09:00"),
            "FREQ=YEARLY;BYMONTH=3;BYDAY=TH", "1997-01-01T00:00 1999-12-31T00:00",
            "1997-03-13/7d/3 1998-03-05/7d/4 1999-03-04/7d/4");
    row("rfc thursdays in summer", ny, QStringLiteral("1997-06-05T09:00"),
            "FREQ=YEARLY;BYDAY=TH;BYMONTH=6,7,8", "1997-01-01T00:00 1997-12-31T00:00",
            "1997-06-05/7d/13");
    // The RFC lists DTSTART too, through an EXDATE; here the rule alone does
    // not produce it.
    row("rfc friday 13th", ny, sep2, "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13",
            "1997-01-01T00:00 2000-12-31T00:00",
            "1998-02-13 1998-03-13 1998-11-13 1999-08-13 2000-10-13");
    // The days 7 to 13 are seven in a row and so hold exactly one Saturday. Weekday and month day
    // must both match.
    row("rfc saturday after first sunday", ny, QStringLiteral("1997-09-13T09:00"),
            "FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13",
            "1997-01-01T00:00 1998-06-30T00:00",
            "1997-09-13 1997-10-11 1997-11-08 1997-12-13 1998-01-10 1998-02-07 1998-03-07 "
            "1998-04-11 1998-05-09 1998-06-13");
    // The first Tuesday after a Monday in November is the Tuesday among the days 2 to 8; the 1st
    // is left out on purpose.
    row("rfc election day", ny, QStringLiteral("1996-11-05T09:00"),
            "FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8",
            "1996-01-01T00:00 2004-12-31T00:00", "1996-11-05 2000-11-07 2004-11-02");
    // The set position applies to the ordered dates of one month. October 1997 offers Wednesday
    // the 1st, Thursday the 2nd and Tuesday the 7th, and the third of these is the 7th.
    row("rfc third tu we th", ny, QStringLiteral("1997-09-04T09:00"),
            "FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3", "",
            "1997-09-04 1997-10-07 1997-11-06");
    row("rfc second to last weekday", ny, QStringLiteral("1997-09-29T09:00"),
            "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2", "1997-09-01T00:00 1998-03-31T00:00",
            "1997-09-29 1997-10-30 1997-11-27 1997-12-30 1998-01-29 1998-02-26 1998-03-30");
    // The RFC lists 15:00 as well, past its own UNTIL (17:00Z is 13:00 EDT);
    // the end holds here.
    row("rfc every 3 hours until", ny, sep2, "FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z", "",
            "1997-09-02T09:00 1997-09-02T12:00");
    row("rfc every 15 minutes", ny, sep2, "FREQ=MINUTELY;INTERVAL=15;COUNT=6", "",
            "1997-09-02T09:00/15m/6");
    row("rfc every 90 minutes", ny, sep2, "FREQ=MINUTELY;INTERVAL=90;COUNT=4", "",
            "1997-09-02T09:00/90m/4");
    // Eight hours with three minutes each make 24 times a day, from 09:00 to 16:40.
    row("rfc every 20 minutes daily", ny, sep2,
            "FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40",
            "1997-09-02T00:00 1997-09-03T23:59", "1997-09-02T09:00/20m/24 1997-09-03T09:00/20m/24");
    // Must give the same list as the daily row above. Twenty minutes divide a day evenly into 72
    // steps, so the second day meets 09:00 again.
    row("rfc every 20 minutes minutely", ny, sep2,
            "FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16",
            "1997-09-02T00:00 1997-09-03T23:59", "1997-09-02T09:00/20m/24 1997-09-03T09:00/20m/24");
    row("rfc week start monday", ny, QStringLiteral("1997-08-05T09:00"),
            "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO", "",
            "1997-08-05 1997-08-10 1997-08-19 1997-08-24");
    // Differs from the row above only in the week start. With weeks from Monday, Sunday 10 August
    // belongs to the first week; with weeks from Sunday it opens the skipped second week, and the
    // next Sunday taken is the 17th.
    row("rfc week start sunday", ny, QStringLiteral("1997-08-05T09:00"),
            "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU", "",
            "1997-08-05 1997-08-17 1997-08-19 1997-08-31");
    // The missing 30 February does not use up the count: the five dates are two in January, one in
    // February and two in March.
    row("rfc february 30 ignored", ny, QStringLiteral("2007-01-15T09:00"),
            "FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5", "",
            "2007-01-15 2007-01-30 2007-02-15 2007-03-15 2007-03-30");

    // Daylight-saving transitions in Europe/Berlin: 2024-03-31 02:00 -> 03:00,
    // 2024-10-27 03:00 -> 02:00.
    row("daily keeps 09:00 over spring-forward", berlin, QStringLiteral("2024-03-30T09:00"),
            "FREQ=DAILY;COUNT=3", "", "2024-03-30/1d/3");
    // 02:30 does not exist on 31 March. The day is left out and the count of 3 is met on 2 April
    // instead of 1 April.
    row("daily in the gap is dropped and not counted", berlin, QStringLiteral("2024-03-30T02:30"),
            "FREQ=DAILY;COUNT=3", "", "2024-03-30T02:30 2024-04-01T02:30 2024-04-02T02:30");
    // Samoa skipped 30 December 2011, whose midnight is the same instant as
    // that of the 31st.
    row("daily across a skipped day", QByteArray("Pacific/Apia"),
            QStringLiteral("2011-12-28T01:10:41"), "FREQ=DAILY;COUNT=4", "",
            "2011-12-28T01:10:41 2011-12-29T01:10:41 2011-12-31T01:10:41 2012-01-01T01:10:41");
    // On 27 October 02:30 comes twice. A daily rule lists only the one at +02:00, the earlier of
    // the two.
    row("daily in the repeated hour takes its first instance", berlin,
            QStringLiteral("2024-10-26T02:30"), "FREQ=DAILY;COUNT=3", "",
            "2024-10-26T02:30 2024-10-27T02:30+02:00 2024-10-28T02:30");
    // Hourly steps are elapsed hours, not clock hours: 00:30, 01:30, then 03:30 and 04:30 at
    // +02:00. The clock skips 02:30 but no occurrence is lost.
    row("hourly over spring-forward", berlin, QStringLiteral("2024-03-31T00:30"),
            "FREQ=HOURLY;COUNT=4", "", "2024-03-31T00:30+01:00/1h/4");
    // Reaches the same instants through a BY list; this and the plain hourly row above have to
    // agree.
    row("hourly by minute over spring-forward", berlin, QStringLiteral("2024-03-31T00:30"),
            "FREQ=HOURLY;BYMINUTE=30;COUNT=4", "", "2024-03-31T00:30+01:00/1h/4");
    // In contrast to a daily rule both instances count: 01:30+02:00, 02:30+02:00, 02:30+01:00 and
    // 03:30+01:00.
    row("hourly over fall-back has both instances", berlin, QStringLiteral("2024-10-27T01:30"),
            "FREQ=HOURLY;COUNT=4", "", "2024-10-27T01:30+02:00/1h/4");
    row("hourly by minute over fall-back has both instances", berlin,
            QStringLiteral("2024-10-27T01:30"), "FREQ=HOURLY;BYMINUTE=30;COUNT=4", "",
            "2024-10-27T01:30+02:00/1h/4");
    // The 20-minute steps run on through the repeated hour: 02:40+02:00 is followed by 02:00,
    // 02:20 and 02:40, these three at +01:00.
    row("minutely by second over fall-back", berlin, QStringLiteral("2024-10-27T02:40"),
            "FREQ=MINUTELY;INTERVAL=20;BYSECOND=0;COUNT=4", "", "2024-10-27T02:40+02:00/20m/4");
    // A daily rule with an hour list takes the first 02:30 only, so 27 October gives two
    // occurrences, not three.
    row("daily by hour over fall-back takes the first instance", berlin,
            QStringLiteral("2024-10-26T02:30"), "FREQ=DAILY;BYHOUR=2,3;COUNT=4", "",
            "2024-10-26T02:30 2024-10-26T03:30 2024-10-27T02:30+02:00 2024-10-27T03:30");
    // Twenty minutes after 01:40+01:00 is 03:00+02:00: 01:20, 01:40, 03:00 and 03:20 on the clock.
    row("minutely over spring-forward", berlin, QStringLiteral("2024-03-31T01:20"),
            "FREQ=MINUTELY;INTERVAL=20;COUNT=4", "", "2024-03-31T01:20+01:00/20m/4");
    // Lord Howe moves its clocks by half an hour: from October the hourly
    // intervals counted from a winter start begin at minute 30, and the
    // occurrence at minute 15 comes before its own interval (the window ends
    // at the last one). A weekday position in a sub-daily rule counts in the
    // year.
    row("hourly first monday after a half-hour shift", "Australia/Lord_Howe",
            QStringLiteral("2009-10-01T19:15"), "FREQ=HOURLY;BYDAY=1MO",
            "2009-10-01T19:15 2010-01-04T23:15", "2010-01-04T00:15+11:00/1h/24");
    // At the shift itself the interval after it reads 02:15, which the gap
    // makes 01:45 at the old offset, before the previous interval's 01:50:
    // the listing leaves it out, and so must the previous chain.
    // 02:15 lies in the half-hour gap before the interval that begins at
    // 02:30 and is no occurrence.
    row("hourly at one minute over a half-hour spring-forward", "Australia/Lord_Howe",
            QStringLiteral("2009-10-04T00:15"), "FREQ=HOURLY;BYMINUTE=15",
            "2009-10-04T00:15 2009-10-04T04:00",
            "2009-10-04T00:15 2009-10-04T01:15 2009-10-04T03:15");
    // The clocks go from 02:00 to 02:30, so 02:15 does not exist and is dropped while 02:50 does
    // and stays. Of the eight combinations of four hours and two minutes seven remain.
    row("hourly by minute over a half-hour spring-forward", "Australia/Lord_Howe",
            QStringLiteral("2009-10-04T00:15"), "FREQ=HOURLY;BYMINUTE=15,50",
            "2009-10-04T00:15 2009-10-04T03:50",
            "2009-10-04T00:15 2009-10-04T00:50 2009-10-04T01:15 2009-10-04T01:50 "
            "2009-10-04T02:50+11:00 2009-10-04T03:15 2009-10-04T03:50");
    row("minutely by second over spring-forward", berlin, QStringLiteral("2024-03-31T01:20"),
            "FREQ=MINUTELY;INTERVAL=20;BYSECOND=0;COUNT=4", "", "2024-03-31T01:20+01:00/20m/4");
    // The same instants as in the row with BYSECOND=0 above, this time without a BY list.
    row("minutely over fall-back", berlin, QStringLiteral("2024-10-27T02:40"),
            "FREQ=MINUTELY;INTERVAL=20;COUNT=4", "", "2024-10-27T02:40+02:00/20m/4");

    row("several set positions", berlin, QStringLiteral("2024-01-01T09:00"),
            "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1;COUNT=6", "",
            "2024-01-01 2024-01-31 2024-02-01 2024-02-29 2024-03-01 2024-03-29");
    // A repeated position selects the same date again, which must be listed once and counted once.
    row("duplicate set positions", berlin, QStringLiteral("2024-01-05T09:00"),
            "FREQ=MONTHLY;BYDAY=FR;BYSETPOS=1,1;COUNT=3", "", "2024-01-05 2024-02-02 2024-03-01");
    // January and February 2024 have four Fridays, so position 5 finds nothing and -1 gives the
    // 26th and the 23rd. March has five, so both positions name the 29th, which may appear only
    // once.
    row("set positions naming one day twice", berlin, QStringLiteral("2024-01-05T09:00"),
            "FREQ=MONTHLY;BYDAY=FR;BYSETPOS=5,-1;COUNT=3", "", "2024-01-26 2024-02-23 2024-03-29");
    // Week 1 is the first week with at least four days in the year, so its Monday can lie in the
    // year before: week 1 of 2025 begins on 30 December 2024.
    row("week 1 monday with week start monday", berlin, QStringLiteral("2024-01-01T09:00"),
            "FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO;COUNT=3", "", "2024-01-01 2024-12-30 2025-12-29");
    // With weeks from Sunday, the week of 28 December 2025 has only three days in 2026. Week 1 of
    // 2026 is then the one from 4 January, and its Monday is the 5th instead of 29 December.
    row("week 1 monday with week start sunday", berlin, QStringLiteral("2024-01-01T09:00"),
            "FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO;WKST=SU;COUNT=3", "",
            "2024-01-01 2024-12-30 2026-01-05");
    // The last week is number 52 in 2024 and 2025 but 53 in 2026, where its Thursday is 31
    // December.
    row("last week thursday", berlin, QStringLiteral("2024-01-01T09:00"),
            "FREQ=YEARLY;BYWEEKNO=-1;BYDAY=TH;COUNT=3", "", "2024-12-26 2025-12-25 2026-12-31");
    row("week 53 exists only in long years", berlin, QStringLiteral("2020-01-01T09:00"),
            "FREQ=YEARLY;BYWEEKNO=53;BYDAY=MO", "2020-01-01T00:00 2027-12-31T00:00",
            "2020-12-28 2026-12-28");
    row("february 29 by month day", berlin, QStringLiteral("2024-02-29T09:00"),
            "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;COUNT=3", "", "2024-02-29 2028-02-29 2032-02-29");
    // Month and day come from the start. Years without a 29 February are skipped, not moved to the
    // 28th or to 1 March, and are not counted.
    row("yearly from february 29", berlin, QStringLiteral("2024-02-29T09:00"),
            "FREQ=YEARLY;COUNT=3", "", "2024-02-29 2028-02-29 2032-02-29");
    // February, April and June have no 31st and do not use up the count, so five occurrences reach
    // into August.
    row("monthly on the 31st", berlin, QStringLiteral("2024-01-31T09:00"), "FREQ=MONTHLY;COUNT=5",
            "", "2024-01-31 2024-03-31 2024-05-31 2024-07-31 2024-08-31");
    row("last day of the month", berlin, QStringLiteral("2024-01-31T09:00"),
            "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=3", "", "2024-01-31 2024-02-29 2024-03-31");
    row("year day 366", berlin, QStringLiteral("2024-01-01T09:00"),
            "FREQ=YEARLY;BYYEARDAY=366;COUNT=2", "", "2024-12-31 2028-12-31");
    // Counted from the end, the last day exists in each year, unlike day 366 in the row above.
    row("year day -1", berlin, QStringLiteral("2024-01-01T09:00"),
            "FREQ=YEARLY;BYYEARDAY=-1;COUNT=2", "", "2024-12-31 2025-12-31");
    row("last sunday of october", berlin, QStringLiteral("2024-01-01T09:00"),
            "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;COUNT=2", "", "2024-10-27 2025-10-26");
    // The same weekday position as above, but without a month it counts within the whole year.
    row("last sunday of the year", berlin, QStringLiteral("2024-01-01T09:00"),
            "FREQ=YEARLY;BYDAY=-1SU;COUNT=2", "", "2024-12-29 2025-12-28");
    // An UNTIL without Z is a wall-clock time. The end itself is still an occurrence, so 3 January
    // at 09:00 is listed.
    row("daily until a wall-clock end", berlin, QStringLiteral("2024-01-01T09:00"),
            "FREQ=DAILY;UNTIL=20240103T090000", "", "2024-01-01/1d/3");
    // The start is no occurrence, since its minute is 0. Steps of two seconds from :58 reach
    // 09:01:00, the first that falls in minute 1.
    row("secondly by minute", berlin, QStringLiteral("2024-01-01T09:00:58"),
            "FREQ=SECONDLY;INTERVAL=2;BYMINUTE=1;COUNT=3", "",
            "2024-01-01T09:01:00 2024-01-01T09:01:02 2024-01-01T09:01:04");
    // Monday 4 March lies just before the window. The first date inside is the 11th, the fourth is
    // 1 April.
    row("window in the middle", berlin, QStringLiteral("2024-01-01T09:00"), "FREQ=WEEKLY",
            "2024-03-05T00:00 2024-04-02T09:00", "2024-03-11/7d/4");
}

namespace {

// One line of the expand_data() table turned into objects. It owns its rule, so it can be moved
// but not copied. Both ends of the window are included.
struct Row
{
    QTimeZone zone;
    std::unique_ptr<RecurrenceRule> rule;
    QDateTime from;
    QDateTime to;
    QList<QDateTime> expected;
};

// Reads the current row for the four tests that share the table. QFETCH looks the values up by
// name for the running test, so it also works in a helper, but only while a data-driven test is
// running.
Row fetchRow()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, start);
    QFETCH(QString, rule);
    QFETCH(QString, window);
    QFETCH(QString, expected);
    Row row;
    row.zone = QTimeZone(zone);
    // The start is needed three times: to build the rule, as the default window, and for the time
    // of day of expected dates that have none.
    const QDateTime startDt = wallClock(row.zone, start);
    row.rule = ruleFromText(rule, startDt);
    if (window.isEmpty()) {
        row.from = startDt;
        row.to = startDt.addYears(10);
    } else {
        row.from = wallClock(row.zone, window.section(QLatin1Char(' '), 0, 0));
        row.to = wallClock(row.zone, window.section(QLatin1Char(' '), 1, 1));
    }
    row.expected = dateTimes(row.zone, startDt.time(), expected);
    return row;
}

} // namespace

// Checks the listing and, where the row allows it, the numbering of occurrences and the end of a
// count.
void tst_RecurrenceRule::expand()
{
    const Row row = fetchRow();
    const QList<QDateTime> list = row.rule->timesInInterval(row.from, row.to);
    QCOMPARE(show(list), show(row.expected));
    // The text compared above shows only offsets. A result in another zone with the same offset
    // would pass there, so the zone is checked separately.
    for (const QDateTime &dt : list) {
        QCOMPARE(dt.timeSpec(), Qt::TimeZone);
        QCOMPARE(dt.timeZone(), row.zone);
    }
    // durationTo() numbers the occurrences from the start of the rule, so the index matches only
    // if the window begins there. In "window in the middle" the first listed date, 11 March, is
    // already number 11.
    if (row.from == row.rule->startDt()) {
        for (int i = 0; i < row.expected.size(); ++i)
            QCOMPARE(row.rule->durationTo(row.expected[i]), i + 1);
    }
    // The end of a counted rule is its last occurrence. This needs rows with COUNT to list their
    // occurrences to the last one.
    if (row.rule->duration() > 0)
        QCOMPARE(row.rule->endDt(), row.expected.last());
}

void tst_RecurrenceRule::nextChain()
{
    const Row row = fetchRow();
    // The `::` picks the free function; without it the name would mean this slot. The expected
    // size is the limit, and the helper goes one beyond it to expose an extra occurrence.
    QCOMPARE(show(::nextChain(*row.rule, row.from, row.to, row.expected.size())),
            show(row.expected));
    // Starting from any occurrence gives the rest of the list.
    const int middle = row.expected.size() / 2;
    // The successor in the list must be the next date. When the middle is already the last entry,
    // as in lists of one or two, the fallback is the same call and the comparison holds by itself.
    QCOMPARE(row.rule->getNextDate(row.expected[middle]),
            row.expected.value(middle + 1, row.rule->getNextDate(row.expected[middle])));
}

void tst_RecurrenceRule::previousChain()
{
    const Row row = fetchRow();
    // The same expected list as for the forward walk, since the helper returns its dates in
    // ascending order.
    QCOMPARE(show(::previousChain(*row.rule, row.from, row.to, row.expected.size())),
            show(row.expected));
}

// Asks about single moments and days instead of ranges, where an answer may come by another way
// than a listing.
void tst_RecurrenceRule::recursOnAndAt()
{
    const Row row = fetchRow();
    for (const QDateTime &dt : row.expected) {
        QVERIFY2(row.rule->recursAt(dt), qPrintable(dt.toString(Qt::ISODate)));
        // One second later must not recur unless the row lists that moment too, so recursAt()
        // cannot simply answer yes for the whole minute.
        QVERIFY(!row.rule->recursAt(dt.addSecs(1)) || row.expected.contains(dt.addSecs(1)));
        // The day is taken in the zone of the rule, because recursOn() is asked about that zone
        // and an expected date may carry a mere offset.
        const QDate date = dt.toTimeZone(row.zone).date();
        QVERIFY2(row.rule->recursOn(date, row.zone), qPrintable(date.toString(Qt::ISODate)));
        QVERIFY(row.rule->recurTimesOn(date, row.zone).contains(dt.toTimeZone(row.zone).time()));
        QVERIFY(row.rule->dateMatchesRules(dt));
    }
    // A day between two occurrences does not recur.
    for (int i = 1; i < row.expected.size(); ++i) {
        // Only neighbours more than one day apart have a free day between them. The list is
        // ascending, so the day after the earlier one is certain to be empty.
        const QDate previous = row.expected[i - 1].toTimeZone(row.zone).date();
        const QDate next = row.expected[i].toTimeZone(row.zone).date();
        if (previous.daysTo(next) > 1)
            QVERIFY(!row.rule->recursOn(previous.addDays(1), row.zone));
    }
}

// Rules that repeat after a fixed number of seconds, without BY lists: the edges of windows, steps
// from between two occurrences, and an interval beyond 32 bits.
void tst_RecurrenceRule::timedRepetition()
{
    const QTimeZone berlin = VelmoraTest::berlin();
    // The day has no clock change in Berlin, so hours on the clock and elapsed hours are the same
    // here.
    const auto at = [&](int h, int m, int s = 0) {
        return VelmoraTest::at(berlin, 2024, 6, 3, h, m, s);
    };
    auto rule = ruleFromText(QStringLiteral("FREQ=HOURLY"), at(10, 0));
    // The window begins before the rule, so the list starts at the rule's own start, 10:00, and
    // not at a multiple of an hour from 08:36:40. The end at 12:00 is included.
    QCOMPARE(rule->timesInInterval(at(8, 36, 40), at(12, 0)),
            (QList<QDateTime> {at(10, 0), at(11, 0), at(12, 0)}));
    // A window of zero length on an occurrence still contains it, since both ends are included.
    QCOMPARE(rule->timesInInterval(at(11, 0), at(11, 0)), QList<QDateTime> {at(11, 0)});
    QCOMPARE(rule->getNextDate(at(9, 0)), at(10, 0));
    QCOMPARE(rule->getNextDate(at(10, 59, 59)), at(11, 0));
    QCOMPARE(rule->getPreviousDate(at(11, 0)), at(10, 0));
    // Strictly before the first occurrence there is nothing, although 10:00 itself is one.
    QVERIFY(!rule->getPreviousDate(at(10, 0)).isValid());
    QCOMPARE(rule->durationTo(at(10, 0)), 1);
    // Counts what has happened up to then, 10:00 and 11:00; the moment asked about need not be an
    // occurrence.
    QCOMPARE(rule->durationTo(at(11, 30)), 2);
    QVERIFY(rule->recursAt(at(11, 0)));
    QVERIFY(!rule->recursAt(at(11, 0, 1)));

    // A minutely rule starting at 23:59 recurs on its day.
    auto late = ruleFromText(QStringLiteral("FREQ=MINUTELY"), at(23, 59));
    QVERIFY(late->recursOn(QDate(2024, 6, 3), berlin));
    QVERIFY(!late->recursOn(QDate(2024, 6, 2), berlin));

    // An hourly interval whose length in seconds does not fit 32 bits.
    auto huge = ruleFromText(QStringLiteral("FREQ=HOURLY;INTERVAL=1193047"), at(10, 0));
    // 3600 × 1193047 is 4,294,969,200 seconds, 1904 more than 2^32. The cast makes the product 64
    // bits wide; a step cut to 32 bits would be 1904 seconds, or 31 minutes and 44 seconds.
    const QDateTime second = at(10, 0).addSecs(qint64(3600) * 1193047);
    QCOMPARE(huge->getNextDate(at(10, 0)), second);
    QCOMPARE(huge->timesInInterval(at(10, 0), second.addSecs(1)),
            (QList<QDateTime> {at(10, 0), second}));
    // 10:31:44 is where that shortened step would put the second occurrence.
    QVERIFY(!huge->recursAt(at(10, 31, 44)));
    QCOMPARE(huge->getPreviousDate(second), at(10, 0));
}

// From 00:00 to 23:59 there are 86340 seconds, and with both ends included 86341 occurrences.
void tst_RecurrenceRule::timesInIntervalCap()
{
    const QTimeZone berlin = VelmoraTest::berlin();
    auto rule = ruleFromText(
            QStringLiteral("FREQ=SECONDLY"), VelmoraTest::at(berlin, 2024, 6, 3, 0, 0));
    const QList<QDateTime> list = rule->timesInInterval(
            VelmoraTest::at(berlin, 2024, 6, 3, 0, 0), VelmoraTest::at(berlin, 2024, 6, 3, 23, 59));
    // A whole day is far below the listing cap.
    QCOMPARE(list.size(), 86341);
    QCOMPARE(list.last(), VelmoraTest::at(berlin, 2024, 6, 3, 23, 59));
}

// Each row gives the expected size and whether the list is cut. Two rows exceed the cap of 500000
// and two stay below, with and without BY lists.
void tst_RecurrenceRule::listingCap_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("truncated");

    const QTimeZone berlin = VelmoraTest::berlin();
    const QDateTime tenYears = VelmoraTest::at(berlin, 2034, 1, 1);
    // 3653 days of 96 quarter hours, and the end itself.
    QTest::newRow("every 15 minutes for ten years is listed whole")
            << QStringLiteral("FREQ=MINUTELY;INTERVAL=15") << tenYears << 3653 * 96 + 1 << false;
    // Ten days have 864000 seconds, well over the cap.
    QTest::newRow("every second for ten days is cut at the listing cap")
            << QStringLiteral("FREQ=SECONDLY") << VelmoraTest::at(berlin, 2024, 1, 11) << 500000
            << true;
    // Four seconds in each of the 1440 minutes of 366 days make more than two million occurrences,
    // so a rule with a BY list meets the cap too.
    QTest::newRow("four seconds a minute for a year is cut at the listing cap")
            << QStringLiteral("FREQ=MINUTELY;BYSECOND=0,15,30,45")
            << VelmoraTest::at(berlin, 2025, 1, 1) << 500000 << true;
    // A secondly rule whose lists leave one second an hour: 366 × 24 = 8784 for the leap year
    // 2024, plus the end itself. The cap must count occurrences, not the seconds passed over.
    QTest::newRow("the first second of each hour for a year is listed whole")
            << QStringLiteral("FREQ=SECONDLY;BYMINUTE=0;BYSECOND=0")
            << VelmoraTest::at(berlin, 2025, 1, 1) << 366 * 24 + 1 << false;
}

// Every rule shape lists up to the one listing cap and says when it cut.
void tst_RecurrenceRule::listingCap()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, end);
    QFETCH(int, count);
    QFETCH(bool, truncated);

    const QDateTime start = VelmoraTest::at(VelmoraTest::berlin(), 2024, 1, 1);
    auto r = ruleFromText(rule, start);
    // Has to be announced before the call that warns. Qt Test then fails the test if the message
    // does not come, so the warning itself is checked as well.
    if (truncated)
        QTest::ignoreMessage(QtWarningMsg, "Occurrence listing cut short after 500000 date-times");
    // Set to the wrong answer, so that timesInInterval() has to write the flag in both cases.
    bool cut = !truncated;
    const QList<QDateTime> list = r->timesInInterval(start, end, &cut);
    QCOMPARE(list.size(), count);
    QCOMPARE(cut, truncated);
    QCOMPARE(list.first(), start);
    // A cut list is the beginning of the whole one.
    QCOMPARE(r->getNextDate(list.at(list.size() - 2)), list.last());
    // Only a complete list reaches the end of the window, which the rows choose to be an
    // occurrence.
    if (!truncated)
        QCOMPARE(list.last(), end);
}

// After the last counted occurrence there is no next date, the number stays at the count, and the
// previous date is that last one however late the question.
void tst_RecurrenceRule::countLimited()
{
    const QTimeZone berlin = VelmoraTest::berlin();
    const QDateTime start = VelmoraTest::at(berlin, 2024, 1, 1, 9);
    auto rule = ruleFromText(QStringLiteral("FREQ=DAILY;COUNT=3"), start);
    const QDateTime third = start.addDays(2);
    QVERIFY(!rule->getNextDate(third).isValid());
    QCOMPARE(rule->durationTo(third.addDays(30)), 3);
    QCOMPARE(rule->getPreviousDate(third.addDays(30)), third);
    bool result = false;
    QCOMPARE(rule->endDt(&result), third);
    QVERIFY(result);

    // A start the rule does not produce is no occurrence.
    auto weekly = ruleFromText(QStringLiteral("FREQ=WEEKLY;BYDAY=TU;COUNT=2"), start);
    // 1 January 2024 is a Monday and the rule wants Tuesdays. The start is neither listed nor
    // counted, so the two occurrences are the 2nd and the 9th.
    QCOMPARE(weekly->timesInInterval(start, start.addYears(1)),
            (QList<QDateTime> {start.addDays(1), start.addDays(8)}));
}

// Counts that cannot be met, because the dates do not exist, are too rare or lie too far ahead.
// The rule then has no end, but the occurrences it does have must still be found.
void tst_RecurrenceRule::unreachableCount()
{
    const QTimeZone berlin = VelmoraTest::berlin();
    const QDateTime start = VelmoraTest::at(berlin, 2024, 1, 1, 9);
    // February 30 never exists.
    auto never = ruleFromText(QStringLiteral("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30;COUNT=2"), start);
    // Starts as true so that the failure reported by endDt() is seen to be written.
    bool result = true;
    QVERIFY(!never->endDt(&result).isValid());
    QVERIFY(!result);
    QVERIFY(never->timesInInterval(start, start.addYears(50)).isEmpty());
    QVERIFY(!never->getNextDate(start).isValid());
    QVERIFY(!never->recursOn(QDate(2024, 2, 29), berlin));

    // Fewer leap days than the count in 10000 years: the cached dates end
    // with one invalid date-time.
    auto leap =
            ruleFromText(QStringLiteral("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;COUNT=5000"), start);
    QVERIFY(!leap->endDt().isValid());
    const QList<QDateTime> list = leap->timesInInterval(start, start.addYears(9));
    // The window of nine years holds three leap days, and the marker follows them. show() prints
    // it as "invalid", which is why the word is appended to the expected text.
    QCOMPARE(show(list),
            show(dateTimes(berlin, QTime(9, 0), QStringLiteral("2024-02-29 2028-02-29 2032-02-29")))
                    + QStringLiteral(" invalid"));
    // The marker shows up in listings only: the times of a day and the next and previous dates
    // below are free of it.
    QCOMPARE(leap->recurTimesOn(QDate(2024, 2, 29), berlin), QList<QTime> {QTime(9, 0)});
    QCOMPARE(leap->getNextDate(VelmoraTest::at(berlin, 2024, 3, 1)),
            VelmoraTest::at(berlin, 2028, 2, 29, 9));
    QCOMPARE(leap->getPreviousDate(VelmoraTest::at(berlin, 2028, 3, 1)),
            VelmoraTest::at(berlin, 2028, 2, 29, 9));

    // Intervals so long that later occurrences lie beyond what a date-time
    // can hold: the count is unreachable rather than wrapped around into a
    // garbage end.
    for (const char *text : {"FREQ=MONTHLY;INTERVAL=2147483647;COUNT=3",
                 "FREQ=SECONDLY;INTERVAL=2147483647;COUNT=2147483647"}) {
        auto far = ruleFromText(QString::fromLatin1(text), start);
        result = true;
        // Both signs are needed: no valid end and the flag set to false. The rule text is printed
        // on failure, as the loop has no row name.
        QVERIFY2(!far->endDt(&result).isValid() && !result, text);
        // The start is still an occurrence even if nothing after it can be reached. value(0) gives
        // an invalid date-time for an empty list, so the comparison would fail instead of reading
        // past the end.
        QCOMPARE(far->timesInInterval(start, start.addYears(1000)).value(0), start);
    }

    // Nothing lies past year 9999, the last one iCalendar can write: the
    // 2024 start steps every 3000 years to 5024, 8024 and then stops.
    auto millennia = ruleFromText(QStringLiteral("FREQ=YEARLY;INTERVAL=3000"), start);
    QCOMPARE(millennia->getNextDate(VelmoraTest::at(berlin, 8024, 6, 1)), QDateTime());
    // The window reaches to the year 12024 and beyond, but only 2024, 5024 and 8024 are listed.
    QCOMPARE(millennia->timesInInterval(start, start.addYears(20000)).size(), 3);

    // 10000 daily intervals cover 27 years: a window beyond them holds its
    // own occurrences only, and the previous occurrence is the day before,
    // not the last cached one.
    auto daily = ruleFromText(QStringLiteral("FREQ=DAILY;COUNT=100000"), start);
    QCOMPARE(show(daily->timesInInterval(
                     VelmoraTest::at(berlin, 2070, 1, 1), VelmoraTest::at(berlin, 2070, 1, 3, 23))),
            show(dateTimes(
                    berlin, QTime(9, 0), QStringLiteral("2070-01-01 2070-01-02 2070-01-03"))));
    QCOMPARE(daily->getPreviousDate(VelmoraTest::at(berlin, 2070, 1, 1, 12)),
            VelmoraTest::at(berlin, 2070, 1, 1, 9));
    // Asked at an occurrence, the answer is the one before it, also in this range beyond the
    // cached dates.
    QCOMPARE(daily->getPreviousDate(VelmoraTest::at(berlin, 2070, 1, 1, 9)),
            VelmoraTest::at(berlin, 2069, 12, 31, 9));
    QCOMPARE(daily->getNextDate(VelmoraTest::at(berlin, 2070, 1, 1, 9)),
            VelmoraTest::at(berlin, 2070, 1, 2, 9));
}

// An end date is itself an occurrence if the rule produces it, and nothing follows it. The loop
// writes the same ten days in three ways, which may be evaluated differently: plain daily, every
// 24 hours, and daily with an hour list. January has no clock change, so 24 hours are one day.
void tst_RecurrenceRule::endDate()
{
    const QTimeZone berlin = VelmoraTest::berlin();
    const QDateTime start = VelmoraTest::at(berlin, 2024, 1, 1, 9);
    for (const QString &text : {QStringLiteral("FREQ=DAILY;UNTIL=20240110T090000"),
                 QStringLiteral("FREQ=HOURLY;INTERVAL=24;UNTIL=20240110T090000"),
                 QStringLiteral("FREQ=DAILY;BYHOUR=9;UNTIL=20240110T090000")}) {
        auto rule = ruleFromText(text, start);
        const QDateTime end = rule->endDt();
        QCOMPARE(end, VelmoraTest::at(berlin, 2024, 1, 10, 9));
        QVERIFY2(!rule->getNextDate(end).isValid(), qPrintable(text));
        QVERIFY(!rule->getNextDate(end.addDays(3)).isValid());
        QCOMPARE(rule->getPreviousDate(end.addDays(3)), end);
        QCOMPARE(rule->getPreviousDate(end), end.addDays(-1));
        QVERIFY(rule->recursOn(end.date(), berlin));
        QVERIFY(rule->recursAt(end));
        QVERIFY(!rule->recursOn(end.date().addDays(1), berlin));
        // 1 to 10 January are ten occurrences, and asking five days later does not add to them.
        QCOMPARE(rule->durationTo(end.addDays(5)), 10);
        // The window starts on the ninth occurrence and runs a year past the end, so exactly the
        // last two are left.
        QCOMPARE(rule->timesInInterval(end.addDays(-1), end.addYears(1)),
                (QList<QDateTime> {end.addDays(-1), end}));
    }
}

// recursAt() and dateMatchesRules() test a date against the other lists and ignore set positions;
// recursOn() and the listing obey them. The first Friday of February 2024, the 2nd, passes the
// former two although the rule means the last Friday, the 23rd. Use recursOn() or a listing where
// the position matters.
void tst_RecurrenceRule::bySetPosNotInRecursAt()
{
    const QTimeZone berlin = VelmoraTest::berlin();
    auto rule = ruleFromText(QStringLiteral("FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1"),
            VelmoraTest::at(berlin, 2024, 1, 5, 9));
    const QDateTime firstFriday = VelmoraTest::at(berlin, 2024, 2, 2, 9);
    QVERIFY(rule->dateMatchesRules(firstFriday));
    QVERIFY(rule->recursAt(firstFriday));
    QVERIFY(!rule->recursOn(firstFriday.date(), berlin));
    QVERIFY(!rule->dateMatchesRules(firstFriday.addDays(1)));
    QCOMPARE(rule->timesInInterval(
                     VelmoraTest::at(berlin, 2024, 2, 1), VelmoraTest::at(berlin, 2024, 2, 29)),
            QList<QDateTime> {VelmoraTest::at(berlin, 2024, 2, 23, 9)});
}

// Only the setter can bring in such a value here, so the position is set directly instead of
// through the rule text.
void tst_RecurrenceRule::bySetPosOfLeastInt()
{
    // A position read from a stream may be any int; its magnitude does not fit
    // an int for the least one, which picks nothing.
    const QTimeZone berlin = VelmoraTest::berlin();
    auto rule = ruleFromText(
            QStringLiteral("FREQ=MONTHLY;BYDAY=FR"), VelmoraTest::at(berlin, 2024, 1, 5, 9));
    rule->setBySetPos({std::numeric_limits<int>::min()});
    QVERIFY(rule->timesInInterval(
                        VelmoraTest::at(berlin, 2024, 1, 1), VelmoraTest::at(berlin, 2025, 1, 1))
                    .isEmpty());
}

// All-day rules recur on dates, not at moments: there is no time of day to report, and the zone
// asked about does not move the date.
void tst_RecurrenceRule::allDay()
{
    const QTimeZone berlin = VelmoraTest::berlin();
    // Gives 30 March, 1 April and 3 April, with the change to summer time in between on 31 March.
    // The days checked below are these three, one between them, one after the count is used up and
    // one before the start.
    auto rule = ruleFromText(QStringLiteral("FREQ=DAILY;INTERVAL=2;COUNT=3"),
            VelmoraTest::at(berlin, 2024, 3, 30, 0));
    rule->setAllDay(true);
    QVERIFY(rule->recurTimesOn(QDate(2024, 3, 30), berlin).isEmpty());
    QVERIFY(rule->recursOn(QDate(2024, 3, 30), berlin));
    QVERIFY(!rule->recursOn(QDate(2024, 3, 31), berlin));
    QVERIFY(rule->recursOn(QDate(2024, 4, 1), berlin));
    QVERIFY(rule->recursOn(QDate(2024, 4, 3), berlin));
    QVERIFY(!rule->recursOn(QDate(2024, 4, 5), berlin));
    QVERIFY(!rule->recursOn(QDate(2024, 3, 28), berlin));
    // Dates are the same in every zone, also in one ahead of the rule's
    // (midnight in Tokyo is the previous day in Berlin).
    auto weekly = ruleFromText(
            QStringLiteral("FREQ=WEEKLY;BYDAY=MO"), VelmoraTest::at(berlin, 2024, 4, 1, 0));
    weekly->setAllDay(true);
    // One zone ahead of Berlin and one behind. Converting the midnight start to New York would
    // give the evening before, and in Tokyo a morning hour of the same day.
    for (const QTimeZone &zone : {VelmoraTest::tokyo(), VelmoraTest::newYork()}) {
        QVERIFY(rule->recursOn(QDate(2024, 4, 1), zone));
        QVERIFY(!rule->recursOn(QDate(2024, 4, 2), zone));
        QVERIFY(weekly->recursOn(QDate(2024, 4, 8), zone));
        QVERIFY(!weekly->recursOn(QDate(2024, 4, 9), zone));
        QVERIFY(!weekly->recursOn(QDate(2024, 4, 7), zone));
    }
    // Any time of an occurrence day.
    QVERIFY(rule->recursAt(VelmoraTest::at(berlin, 2024, 4, 1, 17, 45)));
    // 2 April lies between two occurrences, so no time of that day recurs.
    QVERIFY(!rule->recursAt(VelmoraTest::at(berlin, 2024, 4, 2, 17, 45)));

    auto yearly = ruleFromText(QStringLiteral("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29"),
            VelmoraTest::at(berlin, 2024, 2, 29, 0));
    yearly->setAllDay(true);
    QVERIFY(yearly->recursOn(QDate(2028, 2, 29), berlin));
    // A 29 February missing in 2027 is not replaced by the 28th, for all-day rules either.
    QVERIFY(!yearly->recursOn(QDate(2027, 2, 28), berlin));

    // Santiago springs forward at midnight: 2024-09-08 has no 00:00, and the
    // day still recurs (at the first moment it has).
    const QTimeZone santiago("America/Santiago");
    auto daily = ruleFromText(
            QStringLiteral("FREQ=DAILY"), QDateTime(QDate(2024, 9, 1), QTime(0, 0), santiago));
    daily->setAllDay(true);
    QVERIFY(daily->recursOn(QDate(2024, 9, 8), santiago));
    // Both ends of the window are occurrences and are included. The middle day appears at 01:00,
    // the first time it has.
    QCOMPARE(show(daily->timesInInterval(QDateTime(QDate(2024, 9, 7), QTime(0, 0), santiago),
                     QDateTime(QDate(2024, 9, 9), QTime(0, 0), santiago))),
            show(dateTimes(santiago, QTime(0, 0),
                    QStringLiteral("2024-09-07 2024-09-08T01:00 2024-09-09"))));

    // Once Lord Howe's clocks have moved by half an hour, the hourly interval
    // holding midnight begins at 23:30 the day before.
    const QTimeZone lordHowe("Australia/Lord_Howe");
    auto hourly = ruleFromText(QStringLiteral("FREQ=HOURLY;BYDAY=1MO"),
            QDateTime(QDate(1999, 10, 19), QTime(21, 0), lordHowe));
    hourly->setAllDay(true);
    // 3 January 2000 is the first Monday of its year. The day after must not be taken along by an
    // interval that straddles midnight.
    QVERIFY(hourly->recursOn(QDate(2000, 1, 3), lordHowe));
    QVERIFY(!hourly->recursOn(QDate(2000, 1, 4), lordHowe));
}

// A day is a range of instants in the zone asked about. 23:30 in Berlin in winter is 22:30 UTC and
// 07:30 the next morning in Tokyo, so the Monday rule recurs on a Tuesday there.
void tst_RecurrenceRule::recursOnOtherZone()
{
    // 23:30 in Berlin is the next day in Tokyo.
    const QTimeZone berlin = VelmoraTest::berlin();
    auto rule = ruleFromText(
            QStringLiteral("FREQ=WEEKLY;BYDAY=MO"), VelmoraTest::at(berlin, 2024, 1, 1, 23, 30));
    QVERIFY(rule->recursOn(QDate(2024, 1, 8), berlin));
    QVERIFY(!rule->recursOn(QDate(2024, 1, 8), VelmoraTest::tokyo()));
    QVERIFY(rule->recursOn(QDate(2024, 1, 9), VelmoraTest::tokyo()));
    QCOMPARE(rule->recurTimesOn(QDate(2024, 1, 9), VelmoraTest::tokyo()),
            QList<QTime> {QTime(7, 30)});
}

// Moves both the start and the end to another zone while their clock times stay the same, so the
// rule keeps its 09:00 and its number of days.
void tst_RecurrenceRule::shiftTimes()
{
    const QDateTime start = VelmoraTest::at(VelmoraTest::berlin(), 2024, 1, 1, 9);
    auto rule = ruleFromText(QStringLiteral("FREQ=DAILY;UNTIL=20240105T090000"), start);
    rule->shiftTimes(VelmoraTest::berlin(), VelmoraTest::newYork());
    QCOMPARE(rule->startDt(), VelmoraTest::at(VelmoraTest::newYork(), 2024, 1, 1, 9));
    QCOMPARE(rule->endDt(), VelmoraTest::at(VelmoraTest::newYork(), 2024, 1, 5, 9));
    QCOMPARE(rule->getNextDate(rule->startDt()),
            VelmoraTest::at(VelmoraTest::newYork(), 2024, 1, 2, 9));

    // An invalid zone loses neither the start nor the end.
    rule->shiftTimes(VelmoraTest::newYork(), QTimeZone());
    // Here the source zone is the invalid one, above it was the target. Either way the rule must
    // stay exactly as the first shift left it.
    rule->shiftTimes(QTimeZone(), VelmoraTest::berlin());
    QCOMPARE(rule->startDt(), VelmoraTest::at(VelmoraTest::newYork(), 2024, 1, 1, 9));
    QCOMPARE(rule->endDt(), VelmoraTest::at(VelmoraTest::newYork(), 2024, 1, 5, 9));
}

void tst_RecurrenceRule::zoneSpecs()
{
    // UTC, fixed-offset and floating starts expand in the zone they report.
    const QDateTime utcStart(QDate(2024, 3, 30), QTime(1, 30), Qt::UTC);
    auto utcRule = ruleFromText(QStringLiteral("FREQ=DAILY;COUNT=3"), utcStart);
    QCOMPARE(utcRule->timesInInterval(utcStart, utcStart.addDays(5)),
            (QList<QDateTime> {utcStart, utcStart.addDays(1), utcStart.addDays(2)}));

    // A fixed offset knows no clock changes, so 02:30 exists on 31 March here and the second
    // occurrence is exactly 86400 seconds later.
    const QDateTime offsetStart(QDate(2024, 3, 30), QTime(2, 30), Qt::OffsetFromUTC, 3600);
    auto offsetRule = ruleFromText(QStringLiteral("FREQ=DAILY;COUNT=2"), offsetStart);
    QCOMPARE(offsetRule->getNextDate(offsetStart), offsetStart.addSecs(86400));

    // Floating time follows the system zone (Europe/Berlin in the tests):
    // 02:30 does not exist on 2024-03-31.
    const QDateTime floatingStart(QDate(2024, 3, 30), QTime(2, 30), Qt::LocalTime);
    auto floatingRule = ruleFromText(QStringLiteral("FREQ=DAILY;COUNT=2"), floatingStart);
    // The second occurrence is 1 April, since 31 March is dropped and not counted. This
    // expectation holds only if the tests run with Europe/Berlin as the system zone.
    QCOMPARE(floatingRule->endDt(), VelmoraTest::at(VelmoraTest::berlin(), 2024, 4, 1, 2, 30));
}

// For random simple sub-daily rules, the arithmetic path and the general
// interval expansion give the same answers to every query, also across both
// daylight-saving transitions.
void tst_RecurrenceRule::fastPathMatchesGeneralPath()
{
    // The fixed seed gives the same numbers from run to run. The distribution and the order in
    // which call arguments draw from it may still differ between compilers and libraries, so a
    // failure is identified by its printed context and not by the round.
    std::mt19937 random(5545);
    const auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const QList<QTimeZone> zones {VelmoraTest::berlin(), QTimeZone::utc(), VelmoraTest::tokyo()};
    const char *const periods[] = {"SECONDLY", "MINUTELY", "HOURLY"};
    // Seconds per unit, in the same order as the period names above; both are indexed by `kind`.
    const int unitSecs[] = {1, 60, 3600};
    for (int round = 0; round < 150; ++round) {
        const QTimeZone zone = zones[round % zones.size()];
        const int kind = uniform(0, 2);
        const int interval = uniform(1, 40);
        const QDateTime start = QDateTime(QDate(2024, 1, 1).addDays(uniform(0, 365)),
                QTime(uniform(0, 23), uniform(0, 59), uniform(0, 59)), zone);
        QString text = QStringLiteral("FREQ=%1;INTERVAL=%2")
                               .arg(QLatin1String(periods[kind]))
                               .arg(interval);
        // The length of 300 intervals. At most 40 × 3600 × 300 = 43,200,000 seconds, or 500 days,
        // so hourly rules can cross both clock changes. That fits an int; the qMin() calls below
        // keep the casts valid should the ranges grow.
        const qint64 span = qint64(interval) * unitSecs[kind] * 300;
        // A third of the rules each: no end, a count, or an end date up to 300 intervals after the
        // start.
        const int endKind = uniform(0, 2);
        if (endKind == 1)
            text += QStringLiteral(";COUNT=%1").arg(uniform(1, 200));
        else if (endKind == 2)
            text += QStringLiteral(";UNTIL=")
                    + start.addSecs(uniform(0, int(qMin<qint64>(span, 1 << 30))))
                              .toUTC()
                              .toString(QStringLiteral("yyyyMMddTHHmmssZ"));
        auto fast = ruleFromText(text, start);
        auto general = ruleFromText(text, start);
        // The second rule has the same text but must expand its intervals, which makes it the
        // reference.
        RecurrenceRulePrivate::get(general.get())->setTimedRepetitionEnabled(false);
        // Proves that the first rule really takes the arithmetic path. Otherwise the general path
        // would be compared with itself and the test would pass without testing anything.
        QVERIFY(RecurrenceRulePrivate::get(fast.get())->m_timedRepetition > 0);

        // May lie up to an hour before the start, so windows that begin ahead of the rule are
        // covered too.
        const QDateTime from = start.addSecs(uniform(-3600, int(qMin<qint64>(span / 2, 1 << 30))));
        const QDateTime to = from.addSecs(uniform(0, int(qMin<qint64>(span / 2, 1 << 30))));
        // Printed on failure: rule, start and zone are enough to build the failing rule again.
        const QByteArray context = (text + QLatin1Char(' ') + start.toString(Qt::ISODate)
                + QLatin1Char(' ') + QString::fromUtf8(zone.id()))
                                           .toUtf8();
        QVERIFY2(show(fast->timesInInterval(from, to)) == show(general->timesInInterval(from, to)),
                context.constData());
        for (int probe = 0; probe < 10; ++probe) {
            const QDateTime t = from.addSecs(uniform(-7200, int(qMin<qint64>(span / 2, 1 << 30))));
            QVERIFY2(fast->getNextDate(t) == general->getNextDate(t), context.constData());
            QVERIFY2(fast->getPreviousDate(t) == general->getPreviousDate(t), context.constData());
            QVERIFY2(fast->recursAt(t) == general->recursAt(t), context.constData());
            // A random moment seldom meets an occurrence, so recursAt() would mostly be asked for
            // a no. The next occurrence after it supplies a moment where the answer must be yes.
            const QDateTime onGrid = fast->getNextDate(t);
            if (onGrid.isValid())
                QVERIFY2(general->recursAt(onGrid), context.constData());
            QVERIFY2(fast->durationTo(t) == general->durationTo(t), context.constData());
            const QDate day = t.toTimeZone(zone).date();
            QVERIFY2(
                    fast->recursOn(day, zone) == general->recursOn(day, zone), context.constData());
            // A difference between the two lists is accepted when the fast one holds exactly 10000
            // times.
            QVERIFY2(fast->recurTimesOn(day, zone) == general->recurTimesOn(day, zone)
                            || fast->recurTimesOn(day, zone).size() == 10000,
                    context.constData());
        }
    }
}

// For random daily and weekly rules without BY lists, the arithmetic day test
// and the general interval expansion find an occurrence on the same days, in
// the rule's zone and in others, across daylight-saving transitions (also a
// midnight gap, a half-hour shift and a skipped day), for starts in a gap or
// in a repeated hour, and for all-day rules.
void tst_RecurrenceRule::dayArithmeticMatchesGeneralPath()
{
    // The seed fixes the sequence; as in the test above, the context string and not the round
    // number identifies a failing rule.
    std::mt19937 random(20250616);
    const auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    struct Zone
    {
        const char *id;
        QDate transition; // the rules start a few weeks before
    };
    // Each entry pairs a zone with a date near which its clocks do something awkward, such as the
    // missing midnight in São Paulo or the day that Apia skipped. Tokyo and UTC have no change and
    // serve as a plain comparison.
    const Zone zones[] = {{"Europe/Berlin", QDate(2025, 3, 30)},
            {"Europe/Berlin", QDate(2025, 10, 26)}, {"America/New_York", QDate(2025, 11, 2)},
            {"Australia/Lord_Howe", QDate(2025, 4, 6)}, {"America/Sao_Paulo", QDate(2018, 11, 4)},
            {"Pacific/Apia", QDate(2011, 12, 30)}, {"Asia/Tokyo", QDate(2025, 3, 30)},
            {"UTC", QDate(2025, 3, 30)}};
    // The last entry is an invalid zone on purpose: both ways of testing a day must treat it
    // alike.
    const QList<QTimeZone> queryZones {VelmoraTest::berlin(), VelmoraTest::tokyo(),
            QTimeZone(QByteArrayLiteral("America/New_York")), QTimeZone()};
    for (int round = 0; round < 400; ++round) {
        const Zone &z = zones[round % std::size(zones)];
        const QTimeZone zone(z.id);
        // Stops with a clear failure on a system whose zone data lacks one of the names, instead
        // of comparing two rules without a proper start.
        QVERIFY(zone.isValid());
        const bool weekly = uniform(0, 1);
        const bool allDay = uniform(0, 5) == 0;
        const int interval = uniform(1, 9);
        // Times near the usual transition hours land in gaps and repeated hours.
        const QTime time = uniform(0, 2) == 0
                ? QTime(uniform(0, 3), uniform(0, 3) * 15, uniform(0, 1) * 30)
                : QTime(uniform(0, 23), uniform(0, 59), uniform(0, 59));
        // With up to 40 days before the change, and days tested until 60 after it, occurrences
        // fall on both sides.
        const QDate startDate = z.transition.addDays(-uniform(0, 40));
        // The chosen time may lie in a gap, so the start is built with makeDateTime(), and the
        // next line requires that a usable date-time comes out.
        const QDateTime start = makeDateTime(startDate, allDay ? QTime(0, 0) : time, zone);
        QVERIFY(start.isValid());
        QString text = QStringLiteral("FREQ=%1;INTERVAL=%2")
                               .arg(QLatin1String(weekly ? "WEEKLY" : "DAILY"))
                               .arg(interval);
        // No end, a count of up to 30, or an end up to 90 days ahead. The end is moved by up to
        // two hours either way, so that it falls shortly before or after the time of an
        // occurrence, or even before the start.
        const int endKind = uniform(0, 2);
        if (endKind == 1)
            text += QStringLiteral(";COUNT=%1").arg(uniform(1, 30));
        else if (endKind == 2)
            text += QStringLiteral(";UNTIL=")
                    + start.addSecs(qint64(uniform(0, 90)) * 86400 + uniform(-7200, 7200))
                              .toUTC()
                              .toString(QStringLiteral("yyyyMMddTHHmmssZ"));
        auto fast = ruleFromText(text, start);
        auto general = ruleFromText(text, start);
        // Set on both rules before the paths are told apart, so that they differ in nothing but
        // the path.
        fast->setAllDay(allDay);
        general->setAllDay(allDay);
        RecurrenceRulePrivate::get(general.get())->setTimedRepetitionEnabled(false);
        // A day step above 0 shows that the first rule does use day arithmetic; without this check
        // the comparison could be empty.
        QVERIFY(RecurrenceRulePrivate::get(fast.get())->m_compiled.dayStep > 0);

        // Half of the rules are asked in their own zone, the others in one picked from the list,
        // where an occurrence may fall on a neighbouring date.
        const QTimeZone queryZone = uniform(0, 1) ? zone : queryZones[uniform(0, 3)];
        const QByteArray context = (text + QLatin1Char(' ') + start.toString(Qt::ISODate)
                + QLatin1Char(' ') + QString::fromUtf8(zone.id()) + QLatin1String(" in ")
                + QString::fromUtf8(queryZone.id())
                + QLatin1String(allDay ? " all-day" : ""))
                                           .toUtf8();
        // Tests each day in the range, not a sample, beginning two days before the start so that
        // days too early are included.
        for (QDate day = startDate.addDays(-2); day <= z.transition.addDays(60);
                day = day.addDays(1)) {
            const QByteArray where = context + ' ' + day.toString(Qt::ISODate).toLatin1();
            QVERIFY2(fast->recursOn(day, queryZone) == general->recursOn(day, queryZone),
                    where.constData());
        }
    }
}

// For random rules of every period, stepping getNextDate from the start
// visits exactly the occurrences that timesInInterval lists, and
// getPreviousDate visits them backwards.
void tst_RecurrenceRule::nextChainMatchesListing()
{
    std::mt19937 random(20240331);
    const auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Builds the value list of a BY part, for example "5,17,3" for a count of 3. The values are
    // neither sorted nor unique, so the rule has to cope with both.
    const auto pick = [&](int count, int low, int high) {
        QStringList values;
        for (int i = 0; i < count; ++i)
            values.append(QString::number(uniform(low, high)));
        return values.join(QLatin1Char(','));
    };
    const char *const periods[] = {
            "SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    // Window lengths that stay far below the 10000-interval cap.
    const qint64 windowSecs[] = {3000, 3000 * 60, 3000 * 3600LL, 1500 * 86400LL, 400 * 7 * 86400LL,
            150 * 31 * 86400LL, 40 * 366 * 86400LL};
    const char *const days[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    const QTimeZone zone = VelmoraTest::berlin();
    for (int round = 0; round < 210; ++round) {
        // Runs through the seven periods in turn, so 210 rounds give 30 rules for each.
        const int period = round % 7;
        QString text = QStringLiteral("FREQ=%1;INTERVAL=%2")
                               .arg(QLatin1String(periods[period]))
                               .arg(uniform(1, 3));
        // Adds a part with the given probability. The part is built before the call, so its random
        // numbers are drawn even when it is not used, also with 0 percent. Moving or changing one
        // of these lines therefore changes the rules that follow.
        const auto maybe = [&](int percent, const QString &part) {
            if (uniform(1, 100) <= percent)
                text += QLatin1Char(';') + part;
        };
        maybe(period <= 2 ? 50 : 0, QStringLiteral("BYSECOND=") + pick(uniform(1, 3), 0, 59));
        maybe(period <= 2 ? 40 : 15, QStringLiteral("BYMINUTE=") + pick(uniform(1, 2), 0, 59));
        maybe(period <= 3 ? 30 : 15, QStringLiteral("BYHOUR=") + pick(uniform(1, 3), 0, 23));
        QStringList byDay;
        for (int i = uniform(1, 3); i > 0; --i) {
            // Only monthly and yearly rules get weekday positions, and about one in three of their
            // weekdays. A drawn 0 means no position and is written without a number.
            const int pos = period >= 5 && uniform(0, 2) == 0 ? uniform(-5, 5) : 0;
            byDay.append(
                    (pos ? QString::number(pos) : QString()) + QLatin1String(days[uniform(0, 6)]));
        }
        maybe(35, QStringLiteral("BYDAY=") + byDay.join(QLatin1Char(',')));
        // The range from -31 to 31 includes 0. Removing ",0" takes zeros out of the list after the
        // first place, so "5,0,-3" becomes "5,-3"; no other value starts with a 0.
        maybe(period >= 5 ? 30 : 10,
                QStringLiteral("BYMONTHDAY=")
                        + pick(uniform(1, 3), -31, 31).remove(QStringLiteral(",0")));
        maybe(period == 6 ? 30 : 10, QStringLiteral("BYMONTH=") + pick(uniform(1, 3), 1, 12));
        maybe(period == 6 ? 20 : 0, QStringLiteral("BYWEEKNO=") + pick(1, 1, 53));
        maybe(period == 6 ? 15 : 0, QStringLiteral("BYYEARDAY=") + pick(uniform(1, 2), 1, 366));
        maybe(period >= 4 ? 20 : 0, QStringLiteral("BYSETPOS=") + pick(uniform(1, 2), -3, 3));
        maybe(30, QStringLiteral("WKST=") + QLatin1String(days[uniform(0, 6)]));
        maybe(25, QStringLiteral("COUNT=%1").arg(uniform(1, 60)));

        const QDateTime start(QDate(2023, 1, 1).addDays(uniform(0, 700)),
                QTime(uniform(0, 23), uniform(0, 59), uniform(0, 59)), zone);
        auto rule = ruleFromText(text, start);
        // The chains stop at an invalid date-time and do not contain it, so they could not equal a
        // listing that ends with one.
        if (rule->duration() > 0 && !rule->endDt().isValid())
            continue; // an incomplete count cache ends listings with a marker
        const QDateTime to = start.addSecs(windowSecs[period]);
        const QList<QDateTime> listed = rule->timesInInterval(start, to);
        const QByteArray context = (text + QLatin1Char(' ') + start.toString(Qt::ISODate)).toUtf8();
        // Order is checked first because the next check only compares neighbours: duplicates are
        // sure to be next to each other in a sorted list only.
        QVERIFY2(std::is_sorted(listed.begin(), listed.end()), context.constData());
        QVERIFY2(std::adjacent_find(listed.begin(), listed.end()) == listed.end(),
                context.constData());
        // The helpers may collect one entry more than the listing has, so an occurrence that the
        // listing missed is found as well.
        QVERIFY2(show(::nextChain(*rule, start, to, listed.size())) == show(listed),
                context.constData());
        QVERIFY2(show(::previousChain(*rule, start, to, listed.size())) == show(listed),
                context.constData());
    }
}

// Values outside their range and lists that contradict each other. The second column tells whether
// the rule still has occurrences: an unusable list leaves none, while a huge count or an odd week
// start does not stop the rule.
void tst_RecurrenceRule::badInput_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("recurs");

    QTest::newRow("hours out of range") << QStringLiteral("FREQ=DAILY;BYHOUR=24,25") << false;
    QTest::newRow("minutes out of range") << QStringLiteral("FREQ=HOURLY;BYMINUTE=60") << false;
    QTest::newRow("seconds out of range")
            << QStringLiteral("FREQ=SECONDLY;BYSECOND=61;COUNT=5") << false;
    QTest::newRow("month 13") << QStringLiteral("FREQ=YEARLY;BYMONTH=13") << false;
    QTest::newRow("month day 32") << QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=32,-40") << false;
    QTest::newRow("year day 400") << QStringLiteral("FREQ=YEARLY;BYYEARDAY=400,-400") << false;
    QTest::newRow("week 60") << QStringLiteral("FREQ=YEARLY;BYWEEKNO=60,-60;COUNT=3") << false;
    QTest::newRow("weekday position 60")
            << QStringLiteral("FREQ=MONTHLY;BYDAY=60MO,-60FR") << false;
    QTest::newRow("set position 500") << QStringLiteral("FREQ=MONTHLY;BYSETPOS=500,-500") << false;
    QTest::newRow("february 30 with a count")
            << QStringLiteral("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30;COUNT=10") << false;
    // Year day 200 falls in July and can never be 1 January, so the lists share no date although
    // each is valid by itself.
    QTest::newRow("unsatisfiable weekday and day")
            << QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=1;BYDAY=MO;BYMONTH=1;BYYEARDAY=200")
            << false;
    QTest::newRow("huge count") << QStringLiteral("FREQ=SECONDLY;BYMINUTE=5;COUNT=2147483647")
                                << true;
    QTest::newRow("huge count yearly") << QStringLiteral("FREQ=YEARLY;COUNT=2147483647") << true;
    // The rows with a week start outside 1 to 7 must neither fail nor loop; they still recur.
    QTest::newRow("week start 0") << QStringLiteral("FREQ=WEEKLY;INTERVAL=2;WKST=0") << true;
    QTest::newRow("week start 9") << QStringLiteral("FREQ=WEEKLY;BYDAY=MO,SU;WKST=9") << true;
    QTest::newRow("week start -5 with week numbers")
            << QStringLiteral("FREQ=YEARLY;BYWEEKNO=1,-1;WKST=-5") << true;
    QTest::newRow("week start 32000")
            << QStringLiteral("FREQ=MONTHLY;BYDAY=1MO;WKST=32000") << true;
    QTest::newRow("no period") << QStringLiteral("INTERVAL=2;BYDAY=MO") << false;
}

// Whatever the setters allow ends quickly with empty or invalid answers.
void tst_RecurrenceRule::badInput()
{
    QFETCH(QString, rule);
    QFETCH(bool, recurs);
    const QTimeZone berlin = VelmoraTest::berlin();
    const QDateTime start = VelmoraTest::at(berlin, 2024, 1, 1, 9);
    auto r = ruleFromText(rule, start);
    const QList<QDateTime> list = r->timesInInterval(start, start.addYears(20));
    // The 20-year window from the start and the next date must agree with the column. A list that
    // is empty for an impossible rule may not be replaced by dates made up from the start.
    QCOMPARE(list.isEmpty(), !recurs);
    QCOMPARE(r->getNextDate(start).isValid(), recurs);
    // The answers of these five calls are not compared; the calls only have to come back within
    // reasonable time for each row.
    r->getPreviousDate(start.addYears(20));
    r->recursOn(QDate(2024, 6, 3), berlin);
    r->recursAt(start.addDays(3));
    r->durationTo(start.addYears(2));
    r->endDt();
}

// Rules whose lists combine to hundreds of thousands or millions of date-times an interval, asked
// for a small window. The columns give the size and both ends of the list, since writing it out
// would be too long.
void tst_RecurrenceRule::largeProducts_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("last");

    const QTimeZone berlin = VelmoraTest::berlin();
    const auto at = [&](int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
        return VelmoraTest::at(berlin, y, m, d, h, mi, s);
    };
    // 24 × 60 × 60 = 86400 times of day. expandRanges() writes the lists out before the rule is
    // parsed.
    const QString everySecond = QStringLiteral(";BYHOUR={0-23};BYMINUTE={0-59};BYSECOND={0-59}");
    // 86400 times of day on seven weekdays: 604800 combinations.
    QTest::newRow("weekly, every second of every day")
            << QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU") + everySecond
            << at(2024, 1, 1, 9) << at(2024, 3, 5, 10) << at(2024, 3, 5, 10, 59, 59) << 3600
            << at(2024, 3, 5, 10) << at(2024, 3, 5, 10, 59, 59);
    // The first of each weekday together are the days 1 to 7 January. 3 January 2025 is the first
    // Friday, and its hour from 10:00:00 to 10:59:59 holds 3600 occurrences.
    QTest::newRow("yearly, first weekdays of the year, every second")
            << QStringLiteral("FREQ=YEARLY;BYDAY=1MO,1TU,1WE,1TH,1FR,1SA,1SU") + everySecond
            << at(2024, 1, 1) << at(2025, 1, 3, 10) << at(2025, 1, 3, 10, 59, 59) << 3600
            << at(2025, 1, 3, 10) << at(2025, 1, 3, 10, 59, 59);
    // 31.6 million occurrences a year, of which the set position takes the last.
    QTest::newRow("yearly, last second of the year")
            << QStringLiteral("FREQ=YEARLY;BYDAY=MO,TU,WE,TH,FR,SA,SU") + everySecond
                    + QStringLiteral(";BYSETPOS=-1")
            << at(2024, 1, 1) << at(2024, 1, 1) << at(2026, 12, 31, 23, 59, 59) << 3
            << at(2024, 12, 31, 23, 59, 59) << at(2026, 12, 31, 23, 59, 59);
    // One time a day makes the set position a day number: day 200 is 18 July in the leap year 2024
    // and 19 July in 2025. Day 366 does not exist in 2025 and must not disturb the counting.
    QTest::newRow("yearly, one second a day, the 200th")
            << QStringLiteral("FREQ=YEARLY;BYYEARDAY={1-366};BYHOUR=12;BYMINUTE=0;BYSECOND=0;"
                              "BYSETPOS=200")
            << at(2024, 1, 1) << at(2024, 1, 1) << at(2025, 12, 31) << 2 << at(2024, 7, 18, 12)
            << at(2025, 7, 19, 12);
}

// BY lists whose cross product runs into the millions expand exactly.
void tst_RecurrenceRule::largeProducts()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(int, count);
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);
    auto r = ruleFromText(expandRanges(rule), start);
    const QList<QDateTime> list = r->timesInInterval(from, to);
    // The size comes first: if it is wrong, the check leaves the function before first() and
    // last() are called on a list that may be empty.
    QCOMPARE(list.size(), count);
    QCOMPARE(list.first(), first);
    QCOMPARE(list.last(), last);
    // Next and previous are strict, so the questions are put one second outside the window to get
    // its first and last occurrence.
    QCOMPARE(r->getNextDate(from.addSecs(-1)), first);
    QCOMPARE(r->getPreviousDate(last.addSecs(1)), last);
    QVERIFY(r->recursAt(first));
    QVERIFY(r->recursOn(first.date(), start.timeZone()));
}

// A count past the instants the cache stores is still counted exactly.
void tst_RecurrenceRule::hugeCount()
{
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    auto rule = ruleFromText(
            expandRanges(QStringLiteral("FREQ=DAILY;BYHOUR={0-23};BYMINUTE={0-59};COUNT=250000")),
            start);
    // The rule recurs each minute, 1440 times a day, so occurrence number 250000 is 249999 minutes
    // after the start: 173 days and 879 minutes, on 22 June at 14:39.
    const QDateTime end = start.addSecs(249999 * 60);
    QCOMPARE(rule->endDt(), end);
    QVERIFY(!rule->getNextDate(end).isValid());
    // The step onto the last occurrence works and the step beyond it, checked above, does not. The
    // count must be exact to one.
    QCOMPARE(rule->getNextDate(end.addSecs(-60)), end);
    QCOMPARE(rule->getPreviousDate(end.addDays(3)), end);
    QCOMPARE(rule->getPreviousDate(end), end.addSecs(-60));
    QCOMPARE(rule->durationTo(end), 250000);
    QCOMPARE(rule->durationTo(end.addSecs(-60)), 249999);
    const QList<QDateTime> tail = rule->timesInInterval(end.addSecs(-3600), end.addDays(1));
    // An hour back from the end, with both ends included, is 61 minutes. The rest of the window
    // lies after the end and adds nothing.
    QCOMPARE(tail.size(), 61);
    QCOMPARE(tail.last(), end);
    QVERIFY(rule->recursOn(end.date(), QTimeZone::utc()));
    QVERIFY(!rule->recursOn(end.date().addDays(1), QTimeZone::utc()));

    // A count beyond what 10000 intervals hold: the dates found past the
    // stored ones are listed too, and the listing ends with the marker.
    auto unreachable = ruleFromText(
            expandRanges(
                    QStringLiteral("FREQ=DAILY;BYHOUR={0-23};BYMINUTE={0-59};COUNT=2000000000")),
            start);
    QVERIFY(!unreachable->endDt().isValid());
    const QDateTime june(QDate(2024, 6, 1), QTime(0, 0), QTimeZone::utc());
    const QList<QDateTime> hour = unreachable->timesInInterval(june, june.addSecs(3599));
    // The window of 3599 seconds holds the minutes 0 to 59, which are 60 occurrences; entry 61 is
    // the marker, checked below.
    QCOMPARE(hour.size(), 61);
    QCOMPARE(hour.at(59), june.addSecs(3540));
    QVERIFY(!hour.last().isValid());
    // These three answers do not depend on the count being reachable and are not disturbed by the
    // marker.
    QCOMPARE(unreachable->getPreviousDate(june.addSecs(30)), june);
    QCOMPARE(unreachable->getNextDate(june), june.addSecs(60));
    // From 1 January to 1 June are 152 days, so 152 × 1440 = 218,880 occurrences come before and
    // midnight itself is number 218,881.
    QCOMPARE(unreachable->durationTo(june), int(start.daysTo(june)) * 1440 + 1);
}

// A row asks four things: whether and how often `day` recurs, what follows the start (`next`), and
// what comes before `probe` (`previous`). An invalid date-time in the last two means that there is
// none.
void tst_RecurrenceRule::subDailySkipsAhead_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("times");
    QTest::addColumn<QDateTime>("next");
    QTest::addColumn<QDateTime>("probe");
    QTest::addColumn<QDateTime>("previous");

    const QTimeZone berlin = VelmoraTest::berlin();
    const auto at = [&](int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
        return VelmoraTest::at(berlin, y, m, d, h, mi, s);
    };
    const QString morning =
            QStringLiteral("FREQ=SECONDLY;BYHOUR={0-11};BYMINUTE={0-59};BYSECOND={0-59}");
    // The rule allows only the hours 0 to 11 and starts at noon, so the start day has nothing left
    // and the first occurrence is the following midnight.
    QTest::newRow("secondly in the morning, from noon, the start day")
            << morning << at(2024, 6, 3, 12) << QDate(2024, 6, 3) << 0 << at(2024, 6, 4)
            << at(2024, 6, 4, 20) << at(2024, 6, 4, 11, 59, 59);
    // A listing of a sub-daily rule holds the whole morning.
    QTest::newRow("secondly in the morning, from noon, the next day")
            << morning << at(2024, 6, 3, 12) << QDate(2024, 6, 4) << 43200 << at(2024, 6, 4)
            << at(2024, 6, 4) << QDateTime();
    // One second an interval: the second of a set never exists.
    QTest::newRow("secondly, second of each one-second set")
            << QStringLiteral("FREQ=SECONDLY;BYHOUR={0-23};BYMINUTE={0-59};BYSECOND={0-59};"
                              "BYSETPOS=2")
            << at(2024, 6, 3, 12) << QDate(2024, 6, 5) << 0 << QDateTime() << at(2024, 6, 9)
            << QDateTime();
    // Each minute offers two seconds, so a third does not exist. The search has to give up instead
    // of trying minute after minute without end.
    QTest::newRow("minutely, third of two seconds a minute")
            << QStringLiteral("FREQ=MINUTELY;BYSECOND=0,30;BYSETPOS=3") << at(2024, 6, 3, 12)
            << QDate(2024, 6, 3) << 0 << QDateTime() << at(2024, 6, 9) << QDateTime();
    // Starts an hour too late for its first day, so the first occurrence is at nine the next
    // morning. The previous one seen from the evening of the 5th is the second of that day's two.
    QTest::newRow("secondly at nine, from ten")
            << QStringLiteral("FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0;BYSECOND=0,1")
            << at(2024, 6, 3, 10) << QDate(2024, 6, 3) << 0 << at(2024, 6, 4, 9)
            << at(2024, 6, 5, 20) << at(2024, 6, 5, 9, 0, 1);
    // The rule lies idle for eleven months of the year. From June 2025 the previous occurrence is
    // the last hour of July 2024.
    QTest::newRow("hourly in July, from June")
            << QStringLiteral("FREQ=HOURLY;BYMONTH=7;BYMINUTE=15") << at(2024, 6, 3, 12)
            << QDate(2024, 7, 31) << 24 << at(2024, 7, 1, 0, 15) << at(2025, 6, 1)
            << at(2024, 7, 31, 23, 15);
    // Steps of two minutes from 12:01 stay on odd minutes, also after days have been jumped over.
    // Monday 10 June therefore begins at 00:01:05, ends at 23:59:05 and has 1440 / 2 = 720
    // occurrences.
    QTest::newRow("minutely on Mondays, every other minute")
            << QStringLiteral("FREQ=MINUTELY;INTERVAL=2;BYDAY=MO;BYSECOND=5")
            << at(2024, 6, 4, 12, 1) << QDate(2024, 6, 10) << 720 << at(2024, 6, 10, 0, 1, 5)
            << at(2024, 6, 12) << at(2024, 6, 10, 23, 59, 5);
}

// Sub-daily rules jump over the days and times their lists exclude instead of
// walking every second: these finish at once with the whole answer.
void tst_RecurrenceRule::subDailySkipsAhead()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QDate, day);
    QFETCH(int, times);
    QFETCH(QDateTime, next);
    QFETCH(QDateTime, probe);
    QFETCH(QDateTime, previous);
    auto r = ruleFromText(expandRanges(rule), start);
    const QTimeZone zone = start.timeZone();
    // The day test and the list of times must agree: a day recurs exactly when it has at least one
    // time.
    QCOMPARE(r->recursOn(day, zone), times > 0);
    QCOMPARE(r->recurTimesOn(day, zone).size(), times);
    QCOMPARE(r->getNextDate(start), next);
    QCOMPARE(r->getPreviousDate(probe), previous);
    if (next.isValid()) {
        QVERIFY(r->recursAt(next));
        // In these rows the start is no occurrence, so the next date after it is the first of the
        // rule.
        QCOMPARE(r->durationTo(next), 1);
    }
}

void tst_RecurrenceRule::nextAndPreviousAreStrict_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QDateTime>("to");

    // Qt 5.15 reads the wall-clock times of the first hours of summer time
    // after a zone file's last explicit year (2037) as standard time, and Qt
    // 5 and 6 build 2038-03-14T21:56:42 in New York with -05:00.
    const QTimeZone ny = VelmoraTest::newYork();
    // Seventy days after 3 January is 14 March 2038, the Sunday on which New York's summer time
    // begins, so the tenth weekly step meets the date-time described above.
    const QDateTime weeklyStart(QDate(2038, 1, 3), QTime(21, 56, 42), ny);
    QTest::newRow("weekly all-day over summer time 2038, New York") << QStringLiteral(
            "FREQ=WEEKLY") << weeklyStart << true << QDateTime(QDate(2038, 6, 1), QTime(0, 0), ny);
    QTest::newRow("weekly over summer time 2038, New York") << QStringLiteral(
            "FREQ=WEEKLY") << weeklyStart << false << QDateTime(QDate(2038, 6, 1), QTime(0, 0), ny);
    // Minute 56 and second 42 in each hour of three days around the change also hit 21:56:42 on 14
    // March.
    QTest::newRow("hourly by minute over summer time 2038, New York")
            << QStringLiteral("FREQ=HOURLY;BYMINUTE=56;BYSECOND=42")
            << QDateTime(QDate(2038, 3, 13), QTime(12, 0), ny) << false
            << QDateTime(QDate(2038, 3, 16), QTime(0, 0), ny);
    // Summer time begins in Berlin on 28 March 2038; the listed hours 1 to 5 lie on both sides of
    // the change and in the gap.
    QTest::newRow("daily over summer time 2038, Berlin")
            << QStringLiteral("FREQ=DAILY;BYHOUR=1,2,3,4,5")
            << VelmoraTest::at(VelmoraTest::berlin(), 2038, 3, 25) << false
            << VelmoraTest::at(VelmoraTest::berlin(), 2038, 4, 2);
}

// Walking from one occurrence to the next, or back, never stands still, also
// where Qt builds the occurrence's date-time for another instant.
void tst_RecurrenceRule::nextAndPreviousAreStrict()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(bool, allDay);
    QFETCH(QDateTime, to);
    auto r = ruleFromText(rule, start);
    r->setAllDay(allDay);
    // A bound for walks that would not stand still but not end either. The rows need far fewer
    // steps.
    constexpr int maxSteps = 1000;

    const QDateTime first = r->getNextDate(start.addSecs(-1));
    int steps = 0;
    QDateTime t = start.addSecs(-1);
    // Walks until an occurrence at or past `to` has been reached. Each new date must be later than
    // the one it was asked from, or a caller stepping through the rule would loop for good.
    for (QDateTime next = first; next.isValid() && t < to; next = r->getNextDate(t)) {
        QVERIFY2(t < next, qPrintable(next.toString(Qt::ISODate)));
        t = next;
        QVERIFY(++steps < maxSteps);
    }
    steps = 0;
    t = to;
    // Walks back from the end of the range until nothing is left. It must arrive at the same first
    // occurrence as the forward walk, which the check after the loop compares.
    for (QDateTime previous = r->getPreviousDate(t); previous.isValid();
            previous = r->getPreviousDate(t)) {
        QVERIFY2(previous < t, qPrintable(previous.toString(Qt::ISODate)));
        t = previous;
        QVERIFY(++steps < maxSteps);
    }
    QCOMPARE(t, first);
    // The date-time as Qt builds it from the wall clock, whatever instant that gives. Its
    // neighbours must lie strictly on either side of it, where they exist, and this is asked in
    // each row.
    const QDateTime asBuilt(QDate(2038, 3, 14), QTime(21, 56, 42), start.timeZone());
    QVERIFY(!r->getPreviousDate(asBuilt).isValid() || r->getPreviousDate(asBuilt) < asBuilt);
    QVERIFY(!r->getNextDate(asBuilt).isValid() || asBuilt < r->getNextDate(asBuilt));
}

void tst_RecurrenceRule::endOfYear9999_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QList<QDateTime>>("expected");

    const QTimeZone utc = QTimeZone::utc();
    const QTimeZone berlin = VelmoraTest::berlin();
    // The year is fixed at 9999, so the rows give only month, day and time.
    const auto in = [](const QTimeZone &zone, int m, int d, int h, int mi = 0) {
        return QDateTime(QDate(9999, m, d), QTime(h, mi), zone);
    };
    QTest::newRow("monthly last day, UTC")
            << QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=-1") << in(utc, 10, 31, 9)
            << QList<QDateTime> {in(utc, 10, 31, 9), in(utc, 11, 30, 9), in(utc, 12, 31, 9)};
    QTest::newRow("monthly last day, Berlin")
            << QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=-1") << in(berlin, 10, 31, 9)
            << QList<QDateTime> {
                       in(berlin, 10, 31, 9), in(berlin, 11, 30, 9), in(berlin, 12, 31, 9)};
    // The last week of 9999 runs from Monday 27 December to Sunday 2 January.
    QTest::newRow("yearly last week of 9999 ends in 10000")
            << QStringLiteral("FREQ=YEARLY;BYWEEKNO=-1;BYDAY=MO,SU") << in(berlin, 1, 4, 9)
            << QList<QDateTime> {in(berlin, 12, 27, 9)};
    // Every second hour from 17:30 ends with 23:30; the next, 01:30, would belong to the year
    // 10000.
    QTest::newRow("hourly up to the last hour, UTC")
            << QStringLiteral("FREQ=HOURLY;INTERVAL=2") << in(utc, 12, 31, 17, 30)
            << QList<QDateTime> {in(utc, 12, 31, 17, 30), in(utc, 12, 31, 19, 30),
                       in(utc, 12, 31, 21, 30), in(utc, 12, 31, 23, 30)};
    // 23:30 in Berlin is 22:30 UTC; 2:30 the next morning would be year 10000.
    QTest::newRow("daily by hour, Berlin")
            << QStringLiteral("FREQ=DAILY;BYHOUR=2,23;BYMINUTE=30") << in(berlin, 12, 30, 23, 30)
            << QList<QDateTime> {in(berlin, 12, 30, 23, 30), in(berlin, 12, 31, 2, 30),
                       in(berlin, 12, 31, 23, 30)};
}

// 9999-12-31T23:59:59 is the last wall-clock time and instant an occurrence
// may have.
void tst_RecurrenceRule::endOfYear9999()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QList<QDateTime>, expected);
    auto r = ruleFromText(rule, start);
    // Lies more than a year past the limit, so it is the rule and not the window that ends the
    // lists.
    const QDateTime far(QDate(10001, 1, 1), QTime(0, 0), Qt::UTC);
    QCOMPARE(show(r->timesInInterval(start, far)), show(expected));
    // The limit is larger than the number of occurrences, so the walk must stop by itself.
    QCOMPARE(show(::nextChain(*r, start, far, expected.size() + 1)), show(expected));
    QVERIFY(!r->getNextDate(expected.last()).isValid());
    QCOMPARE(r->getPreviousDate(far), expected.last());
    QCOMPARE(r->durationTo(far), expected.size());
    // Turns the open rule into a counted one, so it comes after the other checks. One more than
    // exist cannot be reached and gives no end; the exact number gives the last occurrence.
    r->setDuration(expected.size() + 1);
    QVERIFY(!r->endDt().isValid());
    r->setDuration(expected.size());
    QCOMPARE(r->endDt(), expected.last());
}

void tst_RecurrenceRule::skipHorizon_data()
{
    // Both rules mean the same days, once in steps of seven minutes and once daily. The two
    // Mondays are a whole number of weeks apart, so steps of seven minutes from the first also
    // arrive at midnight of the second.
    QTest::addColumn<QString>("rule");
    // 29 February falls on a Monday in 2016 and 2044, 10,226 days apart.
    QTest::newRow("minutely") << QStringLiteral(
            "FREQ=MINUTELY;INTERVAL=7;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO;BYHOUR=0;BYMINUTE=0");
    QTest::newRow("daily") << QStringLiteral("FREQ=DAILY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO");
}

// Next and previous look as far as a daily rule walks, 10,000 days from their
// argument, whatever the frequency: a sub-daily rule whose allowed days are
// rare does not skip 10,000 days from each of 10,000 intervals.
void tst_RecurrenceRule::skipHorizon()
{
    QFETCH(QString, rule);
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime first(QDate(2016, 2, 29), QTime(0, 0), utc);
    const QDateTime second(QDate(2044, 2, 29), QTime(0, 0), utc);
    auto r = ruleFromText(rule, first);
    // The next occurrence exists but lies more than 10,000 days ahead, so none is reported. Asked
    // from 2020 it is within reach, about 8,800 days, and is found; the two checks on the previous
    // date mirror this.
    QVERIFY(!r->getNextDate(first).isValid());
    QCOMPARE(r->getNextDate(QDateTime(QDate(2020, 1, 1), QTime(0, 0), utc)), second);
    QVERIFY(!r->getPreviousDate(second).isValid());
    QCOMPARE(r->getPreviousDate(QDateTime(QDate(2040, 1, 1), QTime(0, 0), utc)), first);
}

void tst_RecurrenceRule::acrossYearOne_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QList<QDateTime>>("expected");

    // Occurrences are at 09:00 UTC, so no clock change or early local time enters into the
    // calendar arithmetic.
    const auto at = [](int y, int m, int d) {
        return QDateTime(QDate(y, m, d), QTime(9, 0), QTimeZone::utc());
    };
    // 1 BC (Qt's year -1) is a leap year that ends on a Sunday; AD 1 starts
    // on a Monday, and its week 1 with it.
    QTest::newRow("weekly from 1 BC")
            << QStringLiteral("FREQ=WEEKLY;COUNT=3") << at(-1, 12, 25)
            << QList<QDateTime> {at(1, 1, 1), at(1, 1, 8), at(1, 1, 15)};
    // Week 1 of AD 2 starts on Monday 31 December of AD 1.
    QTest::newRow("yearly weeks 1 and 52 from 1 BC")
            << QStringLiteral("FREQ=YEARLY;BYWEEKNO=1,52;BYDAY=MO;COUNT=3") << at(-1, 12, 1)
            << QList<QDateTime> {at(1, 1, 1), at(1, 12, 24), at(1, 12, 31)};
    // 31 December of 1 BC matches the rule and follows the start, but lies before AD 1. It is
    // neither listed nor counted, so the two dates are in January and February of AD 1.
    QTest::newRow("monthly last day from 1 BC")
            << QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=2") << at(-1, 12, 1)
            << QList<QDateTime> {at(1, 1, 31), at(1, 2, 28)};
}

// A start before year one, as a VTIMEZONE phase may give: no occurrence lies
// before AD 1, and weeks and months count on across the missing year 0.
void tst_RecurrenceRule::acrossYearOne()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QList<QDateTime>, expected);
    auto r = ruleFromText(rule, start);
    const QDateTime far(QDate(3, 1, 1), QTime(0, 0), Qt::UTC);
    QCOMPARE(show(r->timesInInterval(start, far)), show(expected));
    QCOMPARE(show(::nextChain(*r, start, far, expected.size() + 1)), show(expected));
    QCOMPARE(r->getPreviousDate(far), expected.last());
    // Although the start is earlier than the first occurrence, nothing is reported between them.
    QVERIFY(!r->getPreviousDate(expected.first()).isValid());
}

// The dates of an interval come from the combinations of the date lists or,
// when those are many, from testing each day of the interval against them.
// For random rules of every period, with lists of any length and values out
// of range, both give the same answers.
void tst_RecurrenceRule::scanMatchesGeneration()
{
    // Fixed seed; the failing rule is printed from its debug output, since it is not built from
    // text here.
    std::mt19937 random(14641);
    const auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto pick = [&](int count, int low, int high) {
        QList<int> values;
        for (int i = 0; i < count; ++i)
            values.append(uniform(low, high));
        return values;
    };
    // Shorter windows than in nextChainMatchesListing(), as each round lists its rule twice and
    // puts eight further questions to both.
    const qint64 windowSecs[] = {3000, 3000 * 60, 3000 * 3600LL, 800 * 86400LL, 200 * 7 * 86400LL,
            60 * 31 * 86400LL, 12 * 366 * 86400LL};
    const QList<QTimeZone> zones {VelmoraTest::berlin(), VelmoraTest::newYork(), QTimeZone::utc()};
    for (int round = 0; round < 210; ++round) {
        // The enum values 1 to 7 run from the shortest period to the longest, in the order of the
        // table above, which is why that is indexed with period - 1.
        const int period = round % 7 + 1;
        const QTimeZone zone = zones[round % zones.size()];
        const QDateTime start(QDate(2023, 1, 1).addDays(uniform(0, 700)),
                QTime(uniform(0, 23), uniform(0, 59), uniform(0, 59)), zone);
        RecurrenceRule generated;
        generated.setStartDt(start);
        generated.setRecurrenceType(RecurrenceRule::PeriodType(period));
        generated.setFrequency(uniform(1, 3));
        const auto maybe = [&](int percent) { return uniform(1, 100) <= percent; };
        // The ranges here and below go a little past what is allowed, such as -1 and 61 for
        // seconds. Both ways have to ignore or refuse such values in the same manner.
        if (period <= 3 && maybe(40))
            generated.setBySeconds(pick(uniform(1, 3), -1, 61));
        if (maybe(25))
            generated.setByMinutes(pick(uniform(1, 3), -1, 61));
        if (maybe(25))
            generated.setByHours(pick(uniform(1, 3), -1, 25));
        if (maybe(50)) {
            QList<RecurrenceRule::WDayPos> days;
            // One weekday in four gets a position of up to 55 either way, more than a year has
            // weeks. The weekday itself may be 0 or 8, outside 1 to 7.
            for (int i = uniform(1, 4); i > 0; --i)
                days.append(RecurrenceRule::WDayPos(
                        uniform(0, 3) == 0 ? uniform(-55, 55) : 0, short(uniform(0, 8))));
            generated.setByDays(days);
        }
        if (maybe(40))
            generated.setByMonthDays(pick(uniform(1, 4), -33, 33));
        if (maybe(35))
            generated.setByMonths(pick(uniform(1, 3), -1, 13));
        if (maybe(period == 7 ? 35 : 10))
            generated.setByWeekNumbers(pick(uniform(1, 2), -55, 55));
        if (maybe(period == 7 ? 35 : 10))
            generated.setByYearDays(pick(uniform(1, 3), -368, 368));
        if (maybe(20))
            generated.setBySetPos(pick(uniform(1, 2), -4, 4));
        if (maybe(30))
            generated.setWeekStart(short(uniform(1, 7)));
        // Rules that never match walk all their intervals; an end at the
        // window keeps that short.
        const QDateTime to = start.addSecs(windowSecs[period - 1]);
        // One rule in ten ends by a count, the others at the end of the window. Setting one
        // replaces the other, so only one of the calls is made.
        if (maybe(10))
            generated.setDuration(uniform(1, 40));
        else
            generated.setEndDt(to);
        generated.setAllDay(maybe(10));
        // Copied once the rule is complete, so that the two differ only in the way dates are
        // found. The switch is set on the copy alone.
        RecurrenceRule scanned(generated);
        RecurrenceRulePrivate::get(&scanned)->setScanDates(true);

        QString text;
        // The temporary stream ends with this statement, so the text is complete when it is
        // converted on the next line.
        QDebug(&text) << &generated;
        const QByteArray context = text.toUtf8();
        QVERIFY2(show(generated.timesInInterval(start, to))
                        == show(scanned.timesInInterval(start, to)),
                context.constData());
        for (int probe = 0; probe < 8; ++probe) {
            // From an hour before the start to the end of the window. The longest one, 12 × 366
            // days, is 379,468,800 seconds and fits the int.
            const QDateTime t = start.addSecs(uniform(-3600, int(windowSecs[period - 1])));
            QVERIFY2(generated.getNextDate(t) == scanned.getNextDate(t), context.constData());
            QVERIFY2(generated.getPreviousDate(t) == scanned.getPreviousDate(t),
                    context.constData());
            const QDate day = t.toTimeZone(zone).date();
            QVERIFY2(generated.recursOn(day, zone) == scanned.recursOn(day, zone),
                    context.constData());
        }
    }
}

// The texts are printed while the rows are built, as the rules exist only in here; debugOutput()
// merely compares finished strings.
void tst_RecurrenceRule::debugOutput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Takes a pointer because that is what the output operator is given, which also allows the
    // null case in the last row.
    const auto printed = [](const RecurrenceRule *rule) {
        QString text;
        QDebug(&text).nospace() << rule;
        return text;
    };
    const QDateTime start = VelmoraTest::at(VelmoraTest::berlin(), 2024, 3, 5, 9);
    const auto fromText = [&](const char *text) {
        return printed(ruleFromText(QLatin1String(text), start).get());
    };
    // Adds the frame that rows built from text share, so they state only the rule part. The start
    // is printed with its offset and the name of its zone.
    const auto expected = [](const char *parts) -> QString {
        return QLatin1String("Velmora::RecurrenceRule(") + QLatin1String(parts)
                + QLatin1String(", start 2024-03-05T09:00:00+01:00 Europe/Berlin)");
    };

    QTest::newRow("interval 1 and week start Monday are not shown")
            << fromText("FREQ=DAILY;COUNT=3;WKST=MO") << expected("FREQ=DAILY;COUNT=3");
    QTest::newRow("weekday positions and another week start")
            << fromText("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,-1FR;WKST=SU")
            << expected("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,-1FR;WKST=SU");
    // The end is printed in UTC, as it was given, and not converted to the zone of the start. It
    // also moves ahead of the BY parts, whatever its place in the input.
    QTest::newRow("UNTIL in its own zone")
            << fromText("FREQ=MONTHLY;BYMONTHDAY=-1;UNTIL=20241231T230000Z")
            << expected("FREQ=MONTHLY;UNTIL=2024-12-31T23:00:00Z;BYMONTHDAY=-1");
    QTest::newRow("BY parts in RFC order whatever order they were set in")
            << fromText("FREQ=YEARLY;BYSETPOS=1;BYMONTH=3;BYWEEKNO=10;BYYEARDAY=-1;BYMONTHDAY=2;"
                        "BYDAY=MO;BYHOUR=9;BYMINUTE=0,30;BYSECOND=15")
            << expected("FREQ=YEARLY;BYSECOND=15;BYMINUTE=0,30;BYHOUR=9;BYDAY=MO;BYMONTHDAY=2;"
                        "BYYEARDAY=-1;BYWEEKNO=10;BYMONTH=3;BYSETPOS=1");
    {
        auto rule = ruleFromText(QStringLiteral("FREQ=WEEKLY"), start);
        // Weekday 9 has no two-letter name and is printed as its number in brackets, after its
        // position 2. The output must not index a table of names with it.
        rule->setByDays({RecurrenceRule::WDayPos(2, 9)});
        rule->setAllDay(true);
        rule->setReadOnly(true);
        QTest::newRow("weekday outside 1-7, all-day, read-only")
                << printed(rule.get())
                << "Velmora::RecurrenceRule(FREQ=WEEKLY;BYDAY=2[9], start "
                   "2024-03-05T09:00:00+01:00 Europe/Berlin, all-day, read-only)";
    }
    {
        const RecurrenceRule rule;
        // The interval is hidden only when it is 1; the 0 of a default rule is shown, as is the
        // missing period.
        QTest::newRow("default rule")
                << printed(&rule) << "Velmora::RecurrenceRule(FREQ=NONE;INTERVAL=0, start invalid)";
    }
    QTest::newRow("null") << printed(nullptr) << "Velmora::RecurrenceRule(nullptr)";
}

void tst_RecurrenceRule::debugOutput()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The include that
// follows is needed because the Q_OBJECT class is defined in this source file: its meta-object
// code has to be compiled here, after the class.
QTEST_GUILESS_MAIN(tst_RecurrenceRule)
#include "tst_recurrencerule.moc"
