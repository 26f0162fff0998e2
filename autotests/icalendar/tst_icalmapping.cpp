/*
 * Checks the mapping between recurrence rules and durations on one side and libical's structs on
 * the other, in both directions. Rule text becomes a RecurrenceRule through ruleFromText or
 * readRule, writeRecurrenceRule turns that into an icalrecurrencetype, and ruleText renders the
 * struct so that it can be compared or read again. Durations take the same path through
 * writeICalDuration and readICalDuration. The test functions share no state; most take their input
 * and expected values from rows that a partner function fills in first. Expected values for
 * floating times hold only when the system zone is Berlin.
 */
#include "componenttime_p.h"
#include "icalformatimpl_p.h"
#include "ruletext.h"
#include "testsupport.h"
#include "valueprinters.h"

#include <Velmora/duration.h>
#include <Velmora/recurrencerule.h>

#include <QMap>
#include <QTest>

#include <libical/ical.h>

#include <memory>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// The RRULE text libical makes of a rule, copied out of its ring buffer.
QString ruleText(icalrecurrencetype r)
{
    // A null result becomes an empty string, which matches none of the expected RRULE texts, so a
    // rule that libical cannot render shows up as a failed comparison.
    const char *text = icalrecurrencetype_as_string(&r);
    return text ? QString::fromLatin1(text) : QString();
}

// The rule that an RRULE text gives when read with a start, as the reader
// builds EXRULE and RRULE properties.
std::unique_ptr<RecurrenceRule> readRule(
        const QString &text, const QDateTime &start, bool allDay = false)
{
    // icalerrno keeps its last value until it is cleared, so an error left behind by an earlier
    // row must not carry over into this parse.
    icalerror_clear_errno();
    const icalrecurrencetype r = icalrecurrencetype_from_string(text.toLatin1().constData());
    auto rule = std::make_unique<RecurrenceRule>();
    // The start and the all-day flag go in before the reader runs, because the reader uses both to
    // place a DATE end. UNTIL=20240301 becomes 14:59:59 UTC on that day for a start in Tokyo, but
    // 04:59:59 UTC on the next day for one in New York.
    rule->setStartDt(start);
    rule->setAllDay(allDay);
    ICalFormatImpl::readRecurrenceRule(r, rule.get());
    return rule;
}

// Copies the values in front of libical's end marker. The size bounds the loop even when the
// marker is absent, in which case all slots are returned; a properly ended array therefore gives
// at most size - 1 values.
QList<int> shorts(const short *array, int size)
{
    QList<int> values;
    for (int i = 0; i < size && array[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        values.append(array[i]);
    return values;
}

// Counts up from first, so range(1, 3) gives 1, 2, 3; a count of zero gives an empty list.
QList<int> range(int first, int count)
{
    QList<int> values;
    for (int i = 0; i < count; ++i)
        values.append(first + i);
    return values;
}

} // namespace

// Qt Test pairs a slot with its data function by name: writeRule_data runs first, then writeRule
// once for each row. The two must be renamed together, and each QFETCH must repeat a column's name
// and type exactly, since both are looked up at run time. The slots without a _data partner run
// once with fixed input.
class tst_ICalMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeRule_data();
    void writeRule();
    void byDayCodes_data();
    void byDayCodes();
    void weekStart_data();
    void weekStart();
    void ruleRoundTrip_data();
    void ruleRoundTrip();
    void readRuleEnd_data();
    void readRuleEnd();
    void dateEnd_data();
    void dateEnd();
    void readRuleKeepsText();
    void fullByListsAreTruncated_data();
    void fullByListsAreTruncated();
    void unstorableValuesAreSkipped();
    void writeDuration_data();
    void writeDuration();
    void readDuration_data();
    void readDuration();
    void durationThroughText_data();
    void durationThroughText();
    void isUtcDateTime_data();
    void isUtcDateTime();
    void collectLibicalErrors();
};

void tst_ICalMapping::writeRule_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QString>("expected");

    const QDateTime start = at(berlin(), 2024, 1, 15, 9);
    // An interval of 1 is the default in RFC 5545, so it is left out of the text.
    QTest::newRow("frequency 1 writes no INTERVAL")
            << "FREQ=DAILY" << start << false << "FREQ=DAILY";
    QTest::newRow("frequency 3 writes INTERVAL")
            << "FREQ=DAILY;INTERVAL=3" << start << false << "FREQ=DAILY;INTERVAL=3";
    QTest::newRow("count") << "FREQ=WEEKLY;COUNT=4" << start << false << "FREQ=WEEKLY;COUNT=4";
    // Berlin is at UTC+2 on 1 June, so 09:00 there becomes 07:00Z, although the start in January
    // lies at UTC+1. The offset has to come from the end, not from the start.
    QTest::newRow("end in Berlin is written in UTC")
            << "FREQ=DAILY;UNTIL=20240601T090000" << start << false
            << "FREQ=DAILY;UNTIL=20240601T070000Z";
    QTest::newRow("end in UTC stays") << "FREQ=DAILY;UNTIL=20240601T090000Z" << start << false
                                      << "FREQ=DAILY;UNTIL=20240601T090000Z";
    QTest::newRow("all-day end is a DATE")
            << "FREQ=DAILY;UNTIL=20240601T000000" << at(berlin(), 2024, 1, 15) << true
            << "FREQ=DAILY;UNTIL=20240601";
    // 2024-05-31T22:00Z is midnight of 1 June in Berlin, the start's zone.
    QTest::newRow("all-day end in UTC takes the start zone's date")
            << "FREQ=DAILY;UNTIL=20240531T220000Z" << at(berlin(), 2024, 1, 15) << true
            << "FREQ=DAILY;UNTIL=20240601";
    QTest::newRow("no recurrence writes no frequency") << "" << start << false << "";
    QTest::newRow("secondly") << "FREQ=SECONDLY;BYSECOND=0,30" << start << false
                              << "FREQ=SECONDLY;BYSECOND=0,30";
    // The values are unsorted and mix signs on purpose: each list must come out in the order it
    // was given, while the order of the parts is the one libical renders.
    QTest::newRow("every BY part in list order")
            << "FREQ=YEARLY;BYSECOND=30,0;BYMINUTE=45,15;BYHOUR=18,6;BYDAY=FR,-1MO;"
               "BYMONTHDAY=-1,3;BYYEARDAY=-10,200;BYWEEKNO=-2,20;BYMONTH=12,2;BYSETPOS=-1,2"
            << start << false
            << "FREQ=YEARLY;BYSECOND=30,0;BYMINUTE=45,15;BYHOUR=18,6;BYDAY=FR,-1MO;"
               "BYMONTHDAY=-1,3;BYYEARDAY=-10,200;BYWEEKNO=-2,20;BYMONTH=12,2;BYSETPOS=-1,2";
}

void tst_ICalMapping::writeRule()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(bool, allDay);
    QFETCH(QString, expected);

    // ruleFromText takes no all-day flag, so the flag is set afterwards; it must be in place
    // before writing, because it decides whether UNTIL is written as a DATE or as a date-time.
    auto r = ruleFromText(rule, start);
    r->setAllDay(allDay);
    const icalrecurrencetype written = ICalFormatImpl::writeRecurrenceRule(r.get());
    // An empty expected text marks a rule without recurrence. There is no RRULE text to compare
    // then, so the struct itself must show no frequency, no count and no end.
    if (expected.isEmpty()) {
        QCOMPARE(written.freq, ICAL_NO_RECURRENCE);
        QCOMPARE(written.count, 0);
        QVERIFY(icaltime_is_null_time(written.until));
        return;
    }
    QCOMPARE(ruleText(written), expected);
}

// libical packs a weekday and its position into one number: weekday + 8 * |pos|, negated when pos
// is negative, with weekdays running from Sunday = 1 to Saturday = 7. The rule class counts from
// Monday = 1 to Sunday = 7, so the weekday is shifted first. The last Friday is day 5 here and 6
// in libical, which gives -(6 + 8 * 1) = -14; a position of 0 means every such weekday and leaves
// the bare number.
void tst_ICalMapping::byDayCodes_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("code");

    QTest::newRow("every Monday") << 1 << 0 << 2;
    QTest::newRow("every Sunday") << 7 << 0 << 1;
    QTest::newRow("every Saturday") << 6 << 0 << 7;
    QTest::newRow("last Friday") << 5 << -1 << -14;
    QTest::newRow("first Sunday") << 7 << 1 << 9;
    QTest::newRow("second-last Wednesday") << 3 << -2 << -20;
    // The extreme positions of a year: 5 + 8 * 53 = 429, so the code needs more than eight bits
    // but still fits libical's short.
    QTest::newRow("53rd Thursday") << 4 << 53 << 5 + 8 * 53;
    QTest::newRow("53rd-last Monday") << 1 << -53 << -(2 + 8 * 53);
}

void tst_ICalMapping::byDayCodes()
{
    QFETCH(int, day);
    QFETCH(int, pos);
    QFETCH(int, code);

    const QDateTime start = at(berlin(), 2024, 1, 1, 9);
    RecurrenceRule rule;
    rule.setStartDt(start);
    rule.setRecurrenceType(RecurrenceRule::PeriodYearly);
    rule.setByDays({RecurrenceRule::WDayPos(pos, short(day))});
    const icalrecurrencetype written = ICalFormatImpl::writeRecurrenceRule(&rule);
    // The whole list is compared, not just its first slot, so a stray second entry would fail as
    // well.
    QCOMPARE(shorts(written.by_day, ICAL_BY_DAY_SIZE), QList<int> {code});

    RecurrenceRule read;
    read.setStartDt(start);
    // The struct goes straight back into the reader without a detour through text, so a wrong code
    // cannot be hidden by libical's own formatting and parsing.
    ICalFormatImpl::readRecurrenceRule(written, &read);
    QCOMPARE(read.byDays(),
            (QList<RecurrenceRule::WDayPos> {RecurrenceRule::WDayPos(pos, short(day))}));
}

// The two sides number weekdays differently: Sunday is 7 in the rule class and 1 in libical, and
// the other days move up by one. All seven days are listed because a plain +1 would be wrong for
// Sunday alone.
void tst_ICalMapping::weekStart_data()
{
    QTest::addColumn<int>("weekStart");
    QTest::addColumn<int>("libical");

    QTest::newRow("Monday") << 1 << int(ICAL_MONDAY_WEEKDAY);
    QTest::newRow("Tuesday") << 2 << int(ICAL_TUESDAY_WEEKDAY);
    QTest::newRow("Wednesday") << 3 << int(ICAL_WEDNESDAY_WEEKDAY);
    QTest::newRow("Thursday") << 4 << int(ICAL_THURSDAY_WEEKDAY);
    QTest::newRow("Friday") << 5 << int(ICAL_FRIDAY_WEEKDAY);
    QTest::newRow("Saturday") << 6 << int(ICAL_SATURDAY_WEEKDAY);
    QTest::newRow("Sunday") << 7 << int(ICAL_SUNDAY_WEEKDAY);
}

void tst_ICalMapping::weekStart()
{
    QFETCH(int, weekStart);
    QFETCH(int, libical);

    RecurrenceRule rule;
    rule.setStartDt(at(berlin(), 2024, 1, 1, 9));
    rule.setRecurrenceType(RecurrenceRule::PeriodWeekly);
    rule.setWeekStart(short(weekStart));
    const icalrecurrencetype written = ICalFormatImpl::writeRecurrenceRule(&rule);
    QCOMPARE(int(written.week_start), libical);

    RecurrenceRule read;
    read.setWeekStart(3); // the reader sets it whatever it was
    ICalFormatImpl::readRecurrenceRule(written, &read);
    QCOMPARE(int(read.weekStart()), weekStart);
}

void tst_ICalMapping::ruleRoundTrip_data()
{
    // The rule texts need not be in the form libical would render. The test compares against the
    // text the writer makes of them, not against the row's own text.
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<bool>("allDay");

    const QDateTime start = at(berlin(), 2024, 1, 15, 9, 30);
    QTest::newRow("endless daily") << "FREQ=DAILY" << start << false;
    QTest::newRow("secondly with seconds")
            << "FREQ=SECONDLY;INTERVAL=10;BYSECOND=0,15,30,45;COUNT=10" << start << false;
    QTest::newRow("minutely with minutes")
            << "FREQ=MINUTELY;INTERVAL=15;BYMINUTE=0,30;BYHOUR=9,10" << start << false;
    QTest::newRow("hourly with hours and end in UTC")
            << "FREQ=HOURLY;BYHOUR=9,17;BYMINUTE=0,30;UNTIL=20240301T120000Z" << start << false;
    QTest::newRow("daily in two months") << "FREQ=DAILY;BYMONTH=1,12;COUNT=40" << start << false;
    QTest::newRow("biweekly, week starting Sunday")
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=SU" << start << false;
    QTest::newRow("week starting Saturday") << "FREQ=WEEKLY;BYDAY=SA,MO;WKST=SA" << start << false;
    QTest::newRow("week starting Wednesday") << "FREQ=WEEKLY;WKST=WE" << start << false;
    QTest::newRow("last Friday of the month") << "FREQ=MONTHLY;BYDAY=-1FR" << start << false;
    QTest::newRow("first and last day of the month")
            << "FREQ=MONTHLY;BYMONTHDAY=1,-1;COUNT=12" << start << false;
    QTest::newRow("last workday of the month")
            << "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1" << start << false;
    QTest::newRow("second and second-last Sunday")
            << "FREQ=MONTHLY;BYDAY=2SU,-2SU;BYSETPOS=1,-1,2" << start << false;
    QTest::newRow("year days from both ends")
            << "FREQ=YEARLY;BYYEARDAY=1,100,-1,-366;INTERVAL=4" << start << false;
    QTest::newRow("week numbers from both ends")
            << "FREQ=YEARLY;BYWEEKNO=20,-1,53;BYDAY=MO" << start << false;
    // Positions of 53 in both directions, in one list, must keep their signs and their order
    // through the packed weekday codes.
    QTest::newRow("53rd-last Monday of the year")
            << "FREQ=YEARLY;BYDAY=-53MO,53SU" << start << false;
    QTest::newRow("every BY part at once")
            << "FREQ=YEARLY;BYSECOND=0;BYMINUTE=5;BYHOUR=6;BYDAY=-1SU;BYMONTHDAY=-7,-6,-5,-4,-3,"
               "-2,-1;BYYEARDAY=300;BYWEEKNO=44;BYMONTH=10;BYSETPOS=1;WKST=TH"
            << start << false;
    QTest::newRow("all-day with a date end")
            << "FREQ=DAILY;UNTIL=20240301T000000" << at(berlin(), 2024, 1, 15) << true;
    // Midnight of 1 August in Berlin is 22:00 UTC on 31 July. A date taken from the UTC value
    // would end the rule a day early, so this row fails unless the start's zone is used.
    QTest::newRow("all-day with a date end in summer")
            << "FREQ=WEEKLY;BYDAY=MO,FR;UNTIL=20240801T000000" << at(berlin(), 2024, 1, 15) << true;
    QTest::newRow("all-day with a count")
            << "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;COUNT=3" << at(berlin(), 2024, 2, 29) << true;
    // Summer time ends in Berlin on 27 October 2024, between start and end. The end at 09:30 is
    // therefore 08:30Z, while the start at the same clock time is 07:30Z.
    QTest::newRow("end after the autumn change")
            << "FREQ=DAILY;UNTIL=20241030T093000" << at(berlin(), 2024, 10, 20, 9, 30) << false;
    // The end is 19:00 on 31 December in New York. A timed rule must keep the instant, whatever
    // date the start's zone shows for it.
    QTest::newRow("start in New York, end in UTC")
            << "FREQ=WEEKLY;INTERVAL=3;UNTIL=20250101T000000Z" << at(newYork(), 2024, 3, 1, 8)
            << false;
}

// Writes a rule, reads the text back and expects an equal rule. The original's end is first
// brought into the form the reader produces, since the mapping keeps the end's meaning but not its
// frame or, for all-day rules, its time of day.
void tst_ICalMapping::ruleRoundTrip()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(bool, allDay);

    auto original = ruleFromText(rule, start);
    original->setAllDay(allDay);
    // The text is made from the untouched original, before its end is adjusted below, so the
    // adjustment affects only the comparison.
    const QString text = ruleText(ICalFormatImpl::writeRecurrenceRule(original.get()));
    auto read = readRule(text, start, allDay);

    // The mapping carries an end in UTC, as UNTIL must be (RFC 5545 §3.3.10);
    // an all-day end stands for its whole date, read as the day's last second
    // in the start's zone.
    if (original->duration() == 0 && allDay) {
        // A duration of 0 means that the rule stops at endDt. The end is moved to the start's zone
        // before its date is taken, because the same instant can fall on different dates in two
        // zones.
        const QDate date = original->endDt().toTimeZone(start.timeZone()).date();
        original->setEndDt(at(start.timeZone(), date.year(), date.month(), date.day(), 23, 59, 59));
    } else if (original->duration() == 0) {
        // toUTC keeps the instant and changes only the frame in which it is expressed.
        original->setEndDt(original->endDt().toUTC());
    }
    QVERIFY2(*read == *original, qPrintable(text));
    QCOMPARE(read->rrule(), text);
    // Writing the rule that was read must give the same text again, so repeated saving and loading
    // does not let a rule drift.
    QCOMPARE(ruleText(ICalFormatImpl::writeRecurrenceRule(read.get())), text);
}

// The duration column follows the rule class's convention: -1 recurs forever, a positive number is
// the count, and 0 means that the end date-time applies.
void tst_ICalMapping::readRuleEnd_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QDateTime>("end");

    QTest::newRow("neither count nor end recurs forever") << "FREQ=DAILY" << -1 << QDateTime();
    QTest::newRow("count") << "FREQ=DAILY;COUNT=5" << 5 << QDateTime();
    QTest::newRow("end in UTC") << "FREQ=DAILY;UNTIL=20240301T120000Z" << 0 << utc(2024, 3, 1, 12);
    // Noon is 11:00 UTC at the winter offset of +1 and 10:00 UTC at the summer offset of +2. The
    // two rows together show that the offset of the end's own date is used.
    QTest::newRow("floating end in winter is Berlin time")
            << "FREQ=DAILY;UNTIL=20240301T120000" << 0 << utc(2024, 3, 1, 11);
    QTest::newRow("floating end in summer is Berlin time")
            << "FREQ=DAILY;UNTIL=20240701T120000" << 0 << utc(2024, 7, 1, 10);
    // Clocks jump from 02:00 to 03:00 that night, so 02:30 does not exist. Read at the earlier
    // offset of +1 it is 01:30 UTC, which Berlin shows as 03:30.
    QTest::newRow("floating end in the spring gap reads the offset before it")
            << "FREQ=DAILY;UNTIL=20240331T023000" << 0 << utc(2024, 3, 31, 1, 30);
    // 02:30 occurs twice that night, at +2 and again at +1. The first is 00:30 UTC; the second
    // would be 01:30 UTC and would let the rule run an hour longer.
    QTest::newRow("floating end in the repeated hour is its first instance")
            << "FREQ=DAILY;UNTIL=20241027T023000" << 0 << utc(2024, 10, 27, 0, 30);
}

void tst_ICalMapping::readRuleEnd()
{
    QFETCH(QString, rule);
    QFETCH(int, duration);
    QFETCH(QDateTime, end);

    const auto read = readRule(rule, at(berlin(), 2024, 1, 15, 9));
    QCOMPARE(read->duration(), duration);
    // Rows with a count or no end carry an invalid date-time as a filler, so the end is compared
    // only where it applies.
    if (duration == 0) {
        QCOMPARE(read->endDt(), end);
        // Equality of QDateTime values compares instants and ignores the frame, so UTC has to be
        // checked separately.
        QCOMPARE(read->endDt().timeSpec(), Qt::UTC);
    }
}

// Covers ends given as a DATE, which name a day but no instant. Each row holds the instant
// expected in UTC and the text the rule is written as, so a row checks both reading and writing.
void tst_ICalMapping::dateEnd_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("written");

    const QDateTime floating(QDate(2024, 1, 15), QTime(0, 0), Qt::LocalTime);
    const QString rule = QStringLiteral("FREQ=DAILY;UNTIL=20240301");
    // The floating start has no zone of its own, so the day ends at 23:59:59 in the system zone:
    // 22:59:59 UTC at Berlin's winter offset.
    QTest::newRow("all-day, floating")
            << floating << true << rule << utc(2024, 3, 1, 22, 59, 59) << rule;
    QTest::newRow("all-day, UTC") << utc(2024, 1, 15) << true << rule << utc(2024, 3, 1, 23, 59, 59)
                                  << rule;
    // The end falls on 2 March in UTC, and in Berlin too. It must still be written as 1 March, the
    // date in New York.
    QTest::newRow("all-day, west of the system zone")
            << at(newYork(), 2024, 1, 15) << true << rule << utc(2024, 3, 2, 4, 59, 59) << rule;
    QTest::newRow("all-day, east of the system zone")
            << at(tokyo(), 2024, 1, 15) << true << rule << utc(2024, 3, 1, 14, 59, 59) << rule;
    // Without a valid start there is no zone to take over, so the date is read in the system zone,
    // as for a floating start.
    QTest::newRow("all-day, no start")
            << QDateTime() << true << rule << utc(2024, 3, 1, 22, 59, 59) << rule;
    // The day begins at +1 and ends at +2, so its last second is 21:59:59 UTC. Adding 24 hours
    // less a second to its midnight would miss that by an hour, as this day has only 23 hours.
    QTest::newRow("all-day, end on the day of the spring change")
            << at(berlin(), 2024, 1, 15) << true << "FREQ=DAILY;UNTIL=20240331"
            << utc(2024, 3, 31, 21, 59, 59) << "FREQ=DAILY;UNTIL=20240331";
    // Chile moves its clocks from the midnight that begins 8 September 2024
    // to 01:00: the last second of the 7th is 23:59:59 at −04:00.
    QTest::newRow("all-day, end before a skipped midnight")
            << at(QTimeZone("America/Santiago"), 2024, 1, 15) << true << "FREQ=DAILY;UNTIL=20240907"
            << utc(2024, 9, 8, 3, 59, 59) << "FREQ=DAILY;UNTIL=20240907";
    // A DATE end with a date-time start is not allowed, but it is written;
    // it takes in the whole day in the start's zone.
    QTest::newRow("timed, floating")
            << floating.addSecs(9 * 3600) << false << rule << utc(2024, 3, 1, 22, 59, 59)
            << "FREQ=DAILY;UNTIL=20240301T235959";
    // For a start in a zone the end is written as a UTC instant with a Z. Only the floating start
    // above gets a floating UNTIL, which shows the local 23:59:59 again.
    QTest::newRow("timed, Berlin")
            << at(berlin(), 2024, 1, 15, 9) << false << rule << utc(2024, 3, 1, 22, 59, 59)
            << "FREQ=DAILY;UNTIL=20240301T225959Z";
    QTest::newRow("timed, UTC") << utc(2024, 1, 15, 9) << false << rule
                                << utc(2024, 3, 1, 23, 59, 59)
                                << "FREQ=DAILY;UNTIL=20240301T235959Z";
    QTest::newRow("timed, New York")
            << at(newYork(), 2024, 1, 15, 9) << false << rule << utc(2024, 3, 2, 4, 59, 59)
            << "FREQ=DAILY;UNTIL=20240302T045959Z";
    QTest::newRow("timed, Tokyo") << at(tokyo(), 2024, 1, 15, 9) << false << rule
                                  << utc(2024, 3, 1, 14, 59, 59)
                                  << "FREQ=DAILY;UNTIL=20240301T145959Z";
    // A missing start is read like a floating one but written differently: the end comes out in
    // UTC with a Z, not as a floating time.
    QTest::newRow("timed, no start") << QDateTime() << false << rule << utc(2024, 3, 1, 22, 59, 59)
                                     << "FREQ=DAILY;UNTIL=20240301T225959Z";
    // A date-time end of an all-day rule is written as the date its start's
    // zone shows.
    QTest::newRow("all-day, end at a date-time in UTC")
            << at(tokyo(), 2024, 1, 15) << true << "FREQ=DAILY;UNTIL=20240301T150000Z"
            << utc(2024, 3, 1, 15) << "FREQ=DAILY;UNTIL=20240302";
}

// Reads a rule, checks the instant and the frame of its end, writes it, and then reads and writes
// once more to show that the result is stable.
void tst_ICalMapping::dateEnd()
{
    QFETCH(QDateTime, start);
    QFETCH(bool, allDay);
    QFETCH(QString, rule);
    QFETCH(QDateTime, end);
    QFETCH(QString, written);

    const auto read = readRule(rule, start, allDay);
    QCOMPARE(read->duration(), 0);
    QCOMPARE(read->endDt(), end);
    // A DATE end is the last second of that date in the start's frame. An
    // all-day end is kept in that frame, where its date is the one read; a
    // timed one in UTC, as its written UNTIL reads back.
    if (!rule.endsWith(QLatin1Char('Z'))) {
        const QDateTime shown = read->endDt();
        const QDateTime inStartFrame = inSpecOf(shown, start);
        // The instant was compared above, but equality ignores the frame. It is checked here on
        // its own: an all-day end follows the start's kind of time, with local time standing in
        // for an invalid start, and a timed end is in UTC.
        QCOMPARE(shown.timeSpec(),
                allDay ? (start.isValid() ? start.timeSpec() : Qt::LocalTime) : Qt::UTC);
        // The last eight characters of the rule are taken as the date, so a row with a DATE end
        // must have UNTIL as its final part.
        QCOMPARE(inStartFrame.date(), QDate::fromString(rule.right(8), QStringLiteral("yyyyMMdd")));
        QCOMPARE(inStartFrame.time(), QTime(23, 59, 59));
    }
    const QString text = ruleText(ICalFormatImpl::writeRecurrenceRule(read.get()));
    QCOMPARE(text, written);
    // What was written reads back to the same text, and a DATE end to the
    // same end.
    const auto again = readRule(text, start, allDay);
    QCOMPARE(ruleText(ICalFormatImpl::writeRecurrenceRule(again.get())), written);
    // Ends given as a date-time are left out because they change on the way. In the Tokyo row
    // 15:00Z on 1 March is midnight of 2 March there; it is written as 20240302 and read back as
    // the last second of that day, almost 24 hours later.
    if (!rule.endsWith(QLatin1Char('Z')))
        QCOMPARE(again->endDt(), end);
    // A timed rule read from a DATE equals the one its own output reads as,
    // down to the frame of its end.
    if (!allDay)
        QVERIFY(*again == *read);
}

// The reader receives only the parsed struct, so the text in rrule() has to be derived from it. It
// can equal the input here because the parts already stand in the order libical renders them.
void tst_ICalMapping::readRuleKeepsText()
{
    const QString text = QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,-1FR;WKST=SU");
    const auto read = readRule(text, at(berlin(), 2024, 1, 15, 9));
    QCOMPARE(read->rrule(), text);
    QCOMPARE(read->recurrenceType(), RecurrenceRule::PeriodWeekly);
    QCOMPARE(read->frequency(), 2u);
    // Position 0 stands for every Monday, and -1 with day 5 for the last Friday.
    QCOMPARE(read->byDays(),
            (QList<RecurrenceRule::WDayPos> {
                    RecurrenceRule::WDayPos(0, 1), RecurrenceRule::WDayPos(-1, 5)}));
    QCOMPARE(int(read->weekStart()), 7);
}

void tst_ICalMapping::fullByListsAreTruncated_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("capacity");

    // libical's array sizes; one slot always stays for the end marker.
    QTest::newRow("BYSECOND") << "BYSECOND" << ICAL_BY_SECOND_SIZE - 1;
    QTest::newRow("BYMINUTE") << "BYMINUTE" << ICAL_BY_MINUTE_SIZE - 1;
    QTest::newRow("BYHOUR") << "BYHOUR" << ICAL_BY_HOUR_SIZE - 1;
    QTest::newRow("BYDAY") << "BYDAY" << ICAL_BY_DAY_SIZE - 1;
    QTest::newRow("BYMONTHDAY") << "BYMONTHDAY" << ICAL_BY_MONTHDAY_SIZE - 1;
    QTest::newRow("BYYEARDAY") << "BYYEARDAY" << ICAL_BY_YEARDAY_SIZE - 1;
    QTest::newRow("BYWEEKNO") << "BYWEEKNO" << ICAL_BY_WEEKNO_SIZE - 1;
    QTest::newRow("BYMONTH") << "BYMONTH" << ICAL_BY_MONTH_SIZE - 1;
    QTest::newRow("BYSETPOS") << "BYSETPOS" << ICAL_BY_SETPOS_SIZE - 1;
}

// Fills one BY list per row far beyond its capacity and inspects the struct directly. That way an
// overrun into a neighbouring array or a missing end marker is noticed, which the rendered text
// alone might not show.
void tst_ICalMapping::fullByListsAreTruncated()
{
    QFETCH(QString, part);
    QFETCH(int, capacity);

    // More values than libical's array holds: the excess is dropped, the
    // array keeps its end marker and the other arrays stay empty.
    const QList<int> values = range(1, 1000);
    // The weekday entries run through positions -25 to 24 and days 1 to 7. Entry 0 is the
    // 25th-last Monday, and entry 25 has position 0, which means every Friday.
    QList<RecurrenceRule::WDayPos> days;
    for (int i = 0; i < 1000; ++i)
        days.append(RecurrenceRule::WDayPos(i % 50 - 25, short(i % 7 + 1)));

    RecurrenceRule rule;
    rule.setStartDt(at(berlin(), 2024, 1, 1, 9));
    rule.setRecurrenceType(RecurrenceRule::PeriodYearly);
    // Maps a row's part name to the setter that takes a plain list of numbers. BYDAY is absent
    // because its setter takes weekday positions and is called separately below. A new row needs
    // an entry here: value() gives a null member pointer for an unknown name, and that must not be
    // called.
    const QMap<QString, void (RecurrenceRule::*)(const QList<int> &)> setters {
            {QStringLiteral("BYSECOND"), &RecurrenceRule::setBySeconds},
            {QStringLiteral("BYMINUTE"), &RecurrenceRule::setByMinutes},
            {QStringLiteral("BYHOUR"), &RecurrenceRule::setByHours},
            {QStringLiteral("BYMONTHDAY"), &RecurrenceRule::setByMonthDays},
            {QStringLiteral("BYYEARDAY"), &RecurrenceRule::setByYearDays},
            {QStringLiteral("BYWEEKNO"), &RecurrenceRule::setByWeekNumbers},
            {QStringLiteral("BYMONTH"), &RecurrenceRule::setByMonths},
            {QStringLiteral("BYSETPOS"), &RecurrenceRule::setBySetPos},
    };
    if (part == QLatin1String("BYDAY"))
        rule.setByDays(days);
    else
        (rule.*setters.value(part))(values);

    const icalrecurrencetype written = ICalFormatImpl::writeRecurrenceRule(&rule);
    // Pairs each array with its size so that one loop can check them all. The pointers refer into
    // written, which has to outlive this table.
    const struct
    {
        const char *name;
        const short *array;
        int size;
    } arrays[] = {
            {"BYSECOND", written.by_second, ICAL_BY_SECOND_SIZE},
            {"BYMINUTE", written.by_minute, ICAL_BY_MINUTE_SIZE},
            {"BYHOUR", written.by_hour, ICAL_BY_HOUR_SIZE},
            {"BYDAY", written.by_day, ICAL_BY_DAY_SIZE},
            {"BYMONTHDAY", written.by_month_day, ICAL_BY_MONTHDAY_SIZE},
            {"BYYEARDAY", written.by_year_day, ICAL_BY_YEARDAY_SIZE},
            {"BYWEEKNO", written.by_week_no, ICAL_BY_WEEKNO_SIZE},
            {"BYMONTH", written.by_month, ICAL_BY_MONTH_SIZE},
            {"BYSETPOS", written.by_set_pos, ICAL_BY_SETPOS_SIZE},
    };
    for (const auto &a : arrays) {
        if (part != QLatin1String(a.name)) {
            // An end marker in the first slot means an empty list, so no values have spilled into
            // a part that was not set.
            QVERIFY2(a.array[0] == ICAL_RECURRENCE_ARRAY_MAX, a.name);
            continue;
        }
        // The last slot must hold the marker even when the list is full, because readers such as
        // shorts() stop there.
        QCOMPARE(a.array[a.size - 1], short(ICAL_RECURRENCE_ARRAY_MAX));
        const QList<int> stored = shorts(a.array, a.size);
        QCOMPARE(stored.size(), capacity);
        // The BYDAY array holds packed codes instead of the input values, so its contents are
        // compared further down, after the reader has unpacked them.
        if (part != QLatin1String("BYDAY"))
            QCOMPARE(stored, values.mid(0, capacity));
    }

    // libical still renders the rule, and the reader reads what was kept.
    RecurrenceRule read;
    ICalFormatImpl::readRecurrenceRule(written, &read);
    // The semicolon matters: it shows that a BY part follows the frequency and that the truncated
    // list was not dropped as a whole.
    QVERIFY(read.rrule().startsWith(QLatin1String("FREQ=YEARLY;")));
    if (part == QLatin1String("BYDAY"))
        QCOMPARE(read.byDays(), days.mid(0, capacity));
    else if (part == QLatin1String("BYSECOND"))
        QCOMPARE(read.bySeconds(), values.mid(0, capacity));
    else if (part == QLatin1String("BYSETPOS"))
        QCOMPARE(read.bySetPos(), values.mid(0, capacity));
}

void tst_ICalMapping::unstorableValuesAreSkipped()
{
    // Values that a short cannot hold, or that would read as the end marker,
    // are dropped instead of wrapping into other values; so are weekdays
    // outside Monday … Sunday.
    RecurrenceRule rule;
    rule.setStartDt(at(berlin(), 2024, 1, 1, 9));
    rule.setRecurrenceType(RecurrenceRule::PeriodMonthly);
    // Cut down to 16 bits, 65537 would turn into 1 and -70000 into -4464, both of which would look
    // like real values. The marker value would end the list early and lose the -1 behind it.
    rule.setByMonthDays({1, 65537, ICAL_RECURRENCE_ARRAY_MAX, -1, -70000});
    // Days 0 and 8 lie outside the week. Position 5000 on a Monday would need the code 2 + 8 *
    // 5000 = 40002, above a short's limit of 32767, even though position and day each fit on their
    // own.
    rule.setByDays({RecurrenceRule::WDayPos(0, 0), RecurrenceRule::WDayPos(1, 2),
            RecurrenceRule::WDayPos(0, 8), RecurrenceRule::WDayPos(5000, 1),
            RecurrenceRule::WDayPos(-1, 7)});

    const icalrecurrencetype written = ICalFormatImpl::writeRecurrenceRule(&rule);
    QCOMPARE(shorts(written.by_month_day, ICAL_BY_MONTHDAY_SIZE), (QList<int> {1, -1}));
    // The second Monday-based day, Tuesday, is 3 in libical, so the first Tuesday is 3 + 8 = 11;
    // the last Sunday is -(1 + 8) = -9. The dropped entries leave no gaps between them.
    QCOMPARE(shorts(written.by_day, ICAL_BY_DAY_SIZE), (QList<int> {3 + 8, -(1 + 8)}));
}

// The unit of a duration decides which fields are filled. One in days uses either weeks or days,
// one in seconds uses only hours, minutes and seconds, however long it is. The fields hold
// magnitudes, with the sign kept apart.
void tst_ICalMapping::writeDuration_data()
{
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<bool>("negative");
    QTest::addColumn<uint>("weeks");
    QTest::addColumn<uint>("days");
    QTest::addColumn<uint>("hours");
    QTest::addColumn<uint>("minutes");
    QTest::addColumn<uint>("seconds");

    QTest::newRow("14 days are two weeks")
            << Duration(14, Duration::Days) << false << 2u << 0u << 0u << 0u << 0u;
    QTest::newRow("3 days") << Duration(3, Duration::Days) << false << 0u << 3u << 0u << 0u << 0u;
    QTest::newRow("-7 days are minus a week")
            << Duration(-7, Duration::Days) << true << 1u << 0u << 0u << 0u << 0u;
    // Weeks are used only when the days divide evenly by seven. Ten days stay ten days instead of
    // one week and three days, since RFC 5545 does not let weeks be combined with other units in a
    // duration.
    QTest::newRow("-10 days") << Duration(-10, Duration::Days) << true << 0u << 10u << 0u << 0u
                              << 0u;
    // Days and weeks are nominal (RFC 5545 §3.3.6); seconds stay exact hours.
    QTest::newRow("90000 seconds are 25 hours")
            << Duration(90000) << false << 0u << 0u << 25u << 0u << 0u;
    QTest::newRow("a day of seconds is 24 hours")
            << Duration(86400) << false << 0u << 0u << 24u << 0u << 0u;
    QTest::newRow("two weeks of seconds are 336 hours")
            << Duration(1209600) << false << 0u << 0u << 336u << 0u << 0u;
    QTest::newRow("-15 minutes") << Duration(-900) << true << 0u << 0u << 0u << 15u << 0u;
    QTest::newRow("1 h 1 min 1 s") << Duration(3661) << false << 0u << 0u << 1u << 1u << 1u;
    // 691205 seconds are 192 hours and 5 seconds. The hours are not carried over into days.
    QTest::newRow("8 days of seconds are hours, not days")
            << Duration(8 * 86400 + 5) << false << 0u << 0u << 192u << 0u << 5u;
    QTest::newRow("zero seconds") << Duration(0) << false << 0u << 0u << 0u << 0u << 0u;
    QTest::newRow("zero days") << Duration(0, Duration::Days) << false << 0u << 0u << 0u << 0u
                               << 0u;
    // 2^31 s = 596523 h 14 min 8 s; its magnitude does not fit an int.
    QTest::newRow("most negative seconds") << Duration(std::numeric_limits<int>::min()) << true
                                           << 0u << 0u << 596523u << 14u << 8u;
}

void tst_ICalMapping::writeDuration()
{
    QFETCH(Duration, duration);
    QFETCH(bool, negative);
    QFETCH(uint, weeks);
    QFETCH(uint, days);
    QFETCH(uint, hours);
    QFETCH(uint, minutes);
    QFETCH(uint, seconds);

    const icaldurationtype d = ICalFormatImpl::writeICalDuration(duration);
    // is_neg is an int in libical, and QCOMPARE needs the same type on both sides, hence the
    // conversion to bool.
    QCOMPARE(bool(d.is_neg), negative);
    QCOMPARE(d.weeks, weeks);
    QCOMPARE(d.days, days);
    QCOMPARE(d.hours, hours);
    QCOMPARE(d.minutes, minutes);
    QCOMPARE(d.seconds, seconds);
}

// The reverse direction: if only weeks and days are set, the result is in days; as soon as a time
// field is set, everything is added up in seconds. The fields may be combined freely here, even in
// ways the writer does not produce.
void tst_ICalMapping::readDuration_data()
{
    QTest::addColumn<bool>("negative");
    QTest::addColumn<uint>("weeks");
    QTest::addColumn<uint>("days");
    QTest::addColumn<uint>("hours");
    QTest::addColumn<uint>("minutes");
    QTest::addColumn<uint>("seconds");
    QTest::addColumn<Duration>("expected");

    QTest::newRow("nothing is zero seconds") << false << 0u << 0u << 0u << 0u << 0u << Duration(0);
    QTest::newRow("two weeks are 14 days")
            << false << 2u << 0u << 0u << 0u << 0u << Duration(14, Duration::Days);
    QTest::newRow("weeks and days add up")
            << false << 1u << 2u << 0u << 0u << 0u << Duration(9, Duration::Days);
    QTest::newRow("negative days")
            << true << 0u << 3u << 0u << 0u << 0u << Duration(-3, Duration::Days);
    // The hour forces the result into seconds: 86400 + 3600 = 90000. The day counts as exactly 24
    // hours then.
    QTest::newRow("a day and an hour are seconds")
            << false << 0u << 1u << 1u << 0u << 0u << Duration(90000);
    QTest::newRow("a week and a second are seconds")
            << false << 1u << 0u << 0u << 0u << 1u << Duration(604801);
    QTest::newRow("-15 minutes") << true << 0u << 0u << 0u << 15u << 0u << Duration(-900);
    QTest::newRow("hours, minutes and seconds")
            << false << 0u << 0u << 2u << 3u << 4u << Duration(7384);
    // Zero has no sign, so the flag must not make a difference.
    QTest::newRow("negative zero is zero") << true << 0u << 0u << 0u << 0u << 0u << Duration(0);
    // 30000 days are 2592000000 seconds, more than an int's 2147483647, so the sum must stop at
    // the limit instead of wrapping to a negative value. The single second is what forces the
    // conversion to seconds.
    QTest::newRow("too many seconds are clamped")
            << false << 0u << 30000u << 0u << 0u << 1u << Duration(std::numeric_limits<int>::max());
}

void tst_ICalMapping::readDuration()
{
    QFETCH(bool, negative);
    QFETCH(uint, weeks);
    QFETCH(uint, days);
    QFETCH(uint, hours);
    QFETCH(uint, minutes);
    QFETCH(uint, seconds);
    QFETCH(Duration, expected);

    // The null duration sets all fields to zero, so the struct starts from a defined state before
    // the row's values are filled in.
    icaldurationtype d = icaldurationtype_null_duration();
    d.is_neg = negative;
    d.weeks = weeks;
    d.days = days;
    d.hours = hours;
    d.minutes = minutes;
    d.seconds = seconds;
    QCOMPARE(ICalFormatImpl::readICalDuration(d), expected);
}

// The last column equals the first in every row: neither the amount nor the choice between days
// and seconds may be lost on the way through text.
void tst_ICalMapping::durationThroughText_data()
{
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Duration>("readBack");

    QTest::newRow("days") << Duration(3, Duration::Days) << "P3D" << Duration(3, Duration::Days);
    QTest::newRow("weeks of days")
            << Duration(21, Duration::Days) << "P3W" << Duration(21, Duration::Days);
    QTest::newRow("negative days")
            << Duration(-2, Duration::Days) << "-P2D" << Duration(-2, Duration::Days);
    QTest::newRow("alarm offset") << Duration(-900) << "-PT15M" << Duration(-900);
    QTest::newRow("25 hours") << Duration(90000) << "PT25H" << Duration(90000);
    // 93784 seconds are 26 * 3600 + 3 * 60 + 4, and the 26 hours stay hours.
    QTest::newRow("mixed seconds") << Duration(93784) << "PT26H3M4S" << Duration(93784);
    QTest::newRow("zero") << Duration(0) << "PT0S" << Duration(0);
    // Days and weeks are nominal (RFC 5545 §3.3.6): whole days of seconds
    // are written as hours, so that they read back exact.
    QTest::newRow("a day of seconds stays 24 hours")
            << Duration(86400) << "PT24H" << Duration(86400);
    QTest::newRow("a week of seconds stays 168 hours")
            << Duration(-604800) << "-PT168H" << Duration(-604800);
}

void tst_ICalMapping::durationThroughText()
{
    QFETCH(Duration, duration);
    QFETCH(QString, text);
    QFETCH(Duration, readBack);

    // The pointer refers to a buffer that libical manages and reuses, so the text is compared
    // before any further libical call.
    const char *written =
            icaldurationtype_as_ical_string(ICalFormatImpl::writeICalDuration(duration));
    QCOMPARE(QString::fromLatin1(written), text);
    icalerror_clear_errno();
    // The expected text is parsed instead of the written one; the comparison above has already
    // ended the test if the two differ.
    const icaldurationtype parsed = icaldurationtype_from_string(text.toLatin1().constData());
    QCOMPARE(ICalFormatImpl::readICalDuration(parsed), readBack);
}

// UTC can be expressed in Qt as a time spec, as a time zone or as a fixed offset of zero, and all
// three must be recognised.
void tst_ICalMapping::isUtcDateTime_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<bool>("expected");

    const QDate date(2024, 1, 15);
    const QTime time(12, 0);
    QTest::newRow("UTC") << QDateTime(date, time, Qt::UTC) << true;
    QTest::newRow("the UTC zone") << QDateTime(date, time, QTimeZone::utc()) << true;
    QTest::newRow("offset 0") << QDateTime(date, time, Qt::OffsetFromUTC, 0) << true;
    QTest::newRow("offset one hour") << QDateTime(date, time, Qt::OffsetFromUTC, 3600) << false;
    QTest::newRow("Berlin") << QDateTime(date, time, berlin()) << false;
    // London has offset 0 in January but not in summer. Taking it for UTC would lose the zone, so
    // the current offset alone must not decide.
    QTest::newRow("London in winter, offset 0 but a zone")
            << QDateTime(date, time, QTimeZone("Europe/London")) << false;
    QTest::newRow("floating") << QDateTime(date, time, Qt::LocalTime) << false;
}

void tst_ICalMapping::isUtcDateTime()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(bool, expected);
    QCOMPARE(ICalFormatImpl::isUtcDateTime(dateTime), expected);
}

void tst_ICalMapping::collectLibicalErrors()
{
    // A null component is accepted and simply has no errors.
    QCOMPARE(ICalFormatImpl::collectLibicalErrors(nullptr), QString());

    ICalComponentPtr event(icalcomponent_new(ICAL_VEVENT_COMPONENT));
    // Adding a property hands it over to the component, which frees it later, so the properties
    // are not released here.
    icalcomponent_add_property(event.get(), icalproperty_new_summary("Meeting"));
    QCOMPARE(ICalFormatImpl::collectLibicalErrors(event.get()), QString());

    // An ordinary property stands between the two errors. The result must skip it, keep the errors
    // in order and end each one with a newline, the last included.
    icalcomponent_add_property(event.get(), icalproperty_new_xlicerror("first problem"));
    icalcomponent_add_property(event.get(), icalproperty_new_location("Room 1"));
    icalcomponent_add_property(event.get(), icalproperty_new_xlicerror("second problem"));
    QCOMPARE(ICalFormatImpl::collectLibicalErrors(event.get()),
            QStringLiteral("first problem\nsecond problem\n"));

    // What the parser reports for a broken value.
    ICalComponentPtr parsed(icalcomponent_new_from_string(
            "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:notadate\r\nEND:VEVENT\r\n"));
    // A broken value does not make the parser reject the component: it returns one that carries
    // the problem as an X-LIC-ERROR property.
    QVERIFY(parsed);
    const QString errors = ICalFormatImpl::collectLibicalErrors(parsed.get());
    QVERIFY(!errors.isEmpty());
    QVERIFY(errors.endsWith(QLatin1Char('\n')));
    // The wording of the message is libical's own, so only the number of lines is checked: one for
    // each error property.
    QCOMPARE(errors.count(QLatin1Char('\n')),
            icalcomponent_count_properties(parsed.get(), ICAL_XLICERROR_PROPERTY));
}

// Supplies main() with a QCoreApplication, as nothing here needs a GUI. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ICalMapping)
#include "tst_icalmapping.moc"
