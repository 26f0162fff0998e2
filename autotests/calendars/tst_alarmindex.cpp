// The alarm index of MemoryCalendar against the plain collection (the
// calendar's alarm helpers over every event and open to-do), on generated
// calendars that hold every kind of alarm the index tells apart: absolute
// ones, before the start or the end, in seconds or in days, repeating a few
// minutes or days apart; on single, recurring (every period, counts, end
// dates, exception dates, extra dates, moved exceptions), all-day and
// floating incidences in zones with and without clock changes, and in Samoa
// across the day it left out. Windows of every length are asked in random
// order over three years (so that the index answers far apart and far back),
// in the calendar's zone, in UTC and in another zone, and windows of years
// (alarmsTo()), before and after changes of the incidences.

#include "calendarfixture.h"
#include "splitmix64.h"
#include "testsupport.h"

#include <Velmora/alarm.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>

#include <QTest>

#include <algorithm>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

using Random = SplitMix64;

// The zone whose clocks went from 29 straight to 31 December 2011. incidence() uses it both as one
// of the plain zones and for starts set right around that gap.
QTimeZone apia()
{
    return QTimeZone(QByteArrayLiteral("Pacific/Apia"));
}

// Builds random incidences from one stream of numbers. The test goes on drawing from the same
// stream for its exceptions, windows and changes, so a draw added, removed or moved here alters
// all that follows it for a given seed.
class Generator
{
public:
    explicit Generator(quint64 seed)
        : random(seed)
    { }

    // The seven draws make a mixed lot: 0 to 55 minutes before, one or two days before, none, up
    // to 20 minutes after, one day after, and twice as often as these 1 to 30 hours before.
    // Offsets in days and in seconds are kept apart, because a clock change moves them
    // differently.
    Duration offset()
    {
        switch (random.below(7)) {
        case 0:
            return Duration(-60 * 5 * random.below(12));
        case 1:
            return Duration(-1 - random.below(2), Duration::Days);
        case 2:
            return Duration(0);
        case 3:
            // The extra second takes half of these off the full minute: draws of 2 and 1 give 601
            // seconds. A bound rounded to minutes would then differ from the plain collection.
            return Duration(300 * random.below(5) + random.below(2));
        case 4:
            return Duration(1, Duration::Days);
        default:
            return Duration(-3600 * (1 + random.below(30)));
        }
    }

    // Gives the incidence one more alarm, about one in eight disabled. It also serves incidences
    // that are already stored, and there each setter is a change the index has to follow. origin
    // is used only for an absolute alarm on an incidence without a valid start.
    void addAlarm(const Incidence::Ptr &incidence, const QDateTime &origin)
    {
        Alarm::Ptr alarm = incidence->newAlarm();
        alarm->setEnabled(random.below(8) != 0);
        switch (random.below(5)) {
        case 0:
            // Relative to the start this gives 200 minutes before to 190 minutes after, in steps
            // of ten minutes.
            alarm->setTime(incidence->dtStart().isValid()
                            ? incidence->dtStart().addSecs(600 * (random.below(40) - 20))
                            : origin.addSecs(3600 * random.below(24 * 300)));
            break;
        case 1:
            alarm->setEndOffset(offset());
            break;
        default:
            alarm->setStartOffset(offset());
        }
        // A third of the alarms repeat one to four times. Two in three of those repeat after 5 to
        // 60 minutes, the rest after one or two days, so that repetitions can reach far past their
        // occurrence.
        if (random.below(3) == 0) {
            alarm->setRepeatCount(1 + random.below(4));
            alarm->setSnoozeTime(random.below(3) ? Duration(300 * (1 + random.below(12)))
                                                 : Duration(1 + random.below(2), Duration::Days));
        }
    }

    // Sets a rule first and then, from the same stream, an end, an excepted occurrence and extra
    // dates. The rule has to come first, since the second occurrence is asked from it.
    void makeRecurring(const Incidence::Ptr &incidence)
    {
        Recurrence *recurrence = incidence->recurrence();
        switch (random.below(10)) {
        case 0:
            // Hourly series leave early with a count of 5 to 64, so that they stay short and take
            // neither exception nor extra dates.
            recurrence->setHourly(1 + random.below(8));
            recurrence->setDuration(5 + random.below(60));
            return;
        case 1: {
            recurrence->setWeekly(1 + random.below(2));
            QBitArray days(7);
            // Both draws may set the same bit; the series then has one weekday instead of two.
            days.setBit(random.below(7));
            days.setBit(random.below(7));
            recurrence->addWeeklyDays(days);
            break;
        }
        case 2:
        case 3:
            recurrence->setMonthly(1);
            // Days stop at 28, which exists in each month, so no month is skipped.
            recurrence->addMonthlyDate(short(1 + random.below(28)));
            break;
        case 4:
            recurrence->setYearly(1);
            break;
        default:
            recurrence->setDaily(1 + random.below(3));
        }
        // One third end by a count of 3 to 62, one third on a date 20 to 719 days after the start,
        // and the rest run without end.
        const int end = random.below(3);
        if (end == 0)
            recurrence->setDuration(3 + random.below(60));
        else if (end == 1)
            recurrence->setEndDate(incidence->dtStart().date().addDays(20 + random.below(700)));
        // The occurrence after the start, excepted in a quarter of the series. An invalid answer
        // means there is none to except.
        const QDateTime second = recurrence->getNextDateTime(incidence->dtStart());
        if (second.isValid() && random.below(4) == 0)
            recurrence->addExDateTime(second);
        if (random.below(6) == 0)
            recurrence->addRDateTime(incidence->dtStart().addSecs(86400 * random.below(90) + 3600));
        if (random.below(8) == 0)
            recurrence->addRDate(incidence->dtStart().date().addDays(random.below(90)));
    }

    // An incidence somewhere in the three years from origin's date.
    Incidence::Ptr incidence(int i, const QDate &first)
    {
        const QList<QTimeZone> zones {berlin(), newYork(), tokyo(), apia(), QTimeZone::utc()};
        // 0 to 4 pick one of the zones above, 5 makes a floating start, and 6 puts it in Apia
        // between 25 December 2011 and 3 January 2012. The other starts fall within three years
        // from first.
        const int where = random.below(7);
        const QDate date = where == 6 ? QDate(2011, 12, 25).addDays(random.below(10))
                                      : first.addDays(random.below(3 * 365));
        const QTime time(random.below(24), 15 * random.below(4));
        QDateTime start;
        if (where == 5)
            start = QDateTime(date, time, Qt::LocalTime); // floating
        else if (where == 6)
            start = QDateTime(date, time, apia());
        else
            start = QDateTime(date, time, zones.at(where));
        Incidence::Ptr incidence;
        if (random.below(5) == 0) {
            Todo::Ptr todo(new Todo);
            todo->setDtStart(start);
            todo->setDtDue(start.addSecs(3600 * (1 + random.below(30))));
            // A fifth of the to-dos are completed. The plain collection takes only open ones, so
            // the index has to leave their alarms out.
            todo->setCompleted(random.below(5) == 0);
            incidence = todo;
        } else {
            // All-day events end one or two days after their start, the others after 15 minutes to
            // 3 hours.
            const bool allDay = random.below(6) == 0;
            incidence = makeEvent(QString(), start,
                    start.addSecs(allDay ? 86400 * (1 + random.below(2))
                                         : 900 * (1 + random.below(12))),
                    allDay);
            if (random.below(20) == 0)
                incidence.staticCast<Event>()->setDtEnd(start.addDays(1)); // same clock time
        }
        incidence->setSummary(QStringLiteral("i%1").arg(i));
        if (random.below(2) == 0)
            makeRecurring(incidence);
        // The loop runs down to and including 0, so a draw of 2 gives three alarms and no
        // incidence is left without one.
        for (int n = random.below(3); n >= 0; --n)
            addAlarm(incidence, QDateTime(first, QTime(0, 0), berlin()));
        return incidence;
    }

    // Public, so that the test can draw its windows and changes from it.
    Random random;
};

} // namespace

class tst_AlarmIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesPlainCollection_data();
    void matchesPlainCollection();
};

// A row is a seed and the zone of the calendar, which is also one of the zones the windows are
// asked in.
void tst_AlarmIndex::matchesPlainCollection_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<QByteArray>("calendarZone");
    QTest::newRow("Berlin 11") << quint64(11) << QByteArray("Europe/Berlin");
    QTest::newRow("Berlin 12") << quint64(12) << QByteArray("Europe/Berlin");
    QTest::newRow("New York 13") << quint64(13) << QByteArray("America/New_York");
    QTest::newRow("UTC 14") << quint64(14) << QByteArray("UTC");
    QTest::newRow("Apia 15") << quint64(15) << QByteArray("Pacific/Apia");
}

// Fills a calendar, compares many windows, then changes incidences and compares again. The
// expected answer comes from the same calendar by the plain way, so both sides see the same state.
void tst_AlarmIndex::matchesPlainCollection()
{
    QFETCH(quint64, seed);
    QFETCH(QByteArray, calendarZone);
    const QTimeZone zone(calendarZone);
    QVERIFY(zone.isValid());
    AlarmScanCalendar calendar(zone);
    Generator generate(seed);
    const QDate first(2025, 1, 1);
    Incidence::List stored;
    for (int i = 0; i < 150; ++i) {
        stored << generate.incidence(i, first);
        calendar.addIncidence(stored.last());
    }
    // Moved exceptions of some series, with alarms of their own.
    for (int i = 0; i < stored.size(); i += 7) {
        const Incidence::Ptr master = stored.at(i);
        if (!master->recurs())
            continue;
        const QDateTime second = master->recurrence()->getNextDateTime(master->dtStart());
        if (!second.isValid())
            continue;
        // The exception stands for the second occurrence but starts 1 to 30 hours later. It is not
        // put in stored, so the changes below do not pick it directly.
        Incidence::Ptr moved = Calendar::createException(master, second);
        moved->setDtStart(second.addSecs(3600 * (1 + generate.random.below(30))));
        generate.addAlarm(moved, second);
        calendar.addIncidence(moved);
    }

    Random &random = generate.random;
    const QList<QTimeZone> queryZones {zone, QTimeZone::utc(), tokyo()};
    // Includes a single instant (0), lengths one second short of a day and exactly a day, and 40
    // days. The draw below(9) has to match the number of entries.
    const int lengths[] = {0, 1, 59, 900, 3600, 86399, 86400, 3 * 86400, 40 * 86400};
    // The order of the answers is not under test here. Sorted by address, two lists are equal
    // exactly when they hold the same alarms, each as often.
    const auto byPointer = [](const Alarm::Ptr &a, const Alarm::Ptr &b) {
        return a.data() < b.data();
    };
    // Counts the windows that had something due, so that the test cannot pass on empty answers
    // alone.
    int nonEmpty = 0;
    const auto compare = [&](const QDateTime &from, const QDateTime &to) {
        Alarm::List actual = calendar.alarms(from, to);
        Alarm::List expected = calendar.scanAlarms(from, to);
        std::sort(actual.begin(), actual.end(), byPointer);
        std::sort(expected.begin(), expected.end(), byPointer);
        if (actual != expected) {
            qWarning("window %s to %s: %d alarms, the plain collection %d",
                    qPrintable(from.toString(Qt::ISODateWithMs)),
                    qPrintable(to.toString(Qt::ISODateWithMs)), int(actual.size()),
                    int(expected.size()));
        }
        // A failing comparison leaves only this lambda, which is why the loops around it ask
        // currentTestFailed().
        QCOMPARE(actual, expected);
        nonEmpty += expected.isEmpty() ? 0 : 1;
    };
    const auto compareWindows = [&](int count) {
        for (int i = 0; i < count && !QTest::currentTestFailed(); ++i) {
            const QTimeZone &queryZone = queryZones.at(random.below(queryZones.size()));
            QDateTime from;
            if (random.below(8) == 0) {
                // Around Samoa's missing day.
                from = QDateTime(QDate(2011, 12, 26).addDays(random.below(10)),
                        QTime(random.below(24), 0), queryZone);
            } else if (random.below(2) == 0) {
                // A day of the query zone, as a view asks it.
                const QDate date = first.addDays(random.below(3 * 365 + 30));
                from = QDateTime(date, QTime(0, 0), queryZone);
                // The last millisecond of the day is the window's end. The length drawn further
                // down does not apply, hence the continue.
                compare(from, QDateTime(date, QTime(23, 59, 59, 999), queryZone));
                continue;
            } else {
                // Minutes over three years plus 0 to 750 milliseconds, so that windows also begin
                // between two seconds. The product reaches about 94.6 thousand million and needs
                // 64 bits.
                from = QDateTime(first, QTime(0, 0), queryZone)
                               .addMSecs(qint64(60000) * random.below(3 * 365 * 24 * 60)
                                       + 250 * random.below(4));
            }
            compare(from, from.addSecs(lengths[random.below(9)]));
        }
        // Everything due up to a point, as alarmsTo() asks, and a long window.
        for (int i = 0; i < 3 && !QTest::currentTestFailed(); ++i) {
            const QDateTime to = QDateTime(first, QTime(0, 0), zone)
                                         .addSecs(qint64(3600) * random.below(3 * 365 * 24));
            compare(QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::LocalTime), to);
            // Starts where the window before ended and runs 400 to 799 days.
            compare(to, to.addDays(400 + random.below(400)));
        }
    };
    compareWindows(300);
    QVERIFY(nonEmpty > 50);

    // Changes of alarms, dates, recurrences and completion, and deletions,
    // between queries.
    for (int round = 0; round < 2 && !QTest::currentTestFailed(); ++round) {
        // Steps of 1 to 5 leave some incidences untouched between changed ones, and the second
        // round begins one further on.
        for (int i = round; i < stored.size(); i += 1 + random.below(5)) {
            const Incidence::Ptr &incidence = stored.at(i);
            const Alarm::List alarms = incidence->alarms();
            switch (random.below(6)) {
            case 0:
                if (!alarms.isEmpty())
                    alarms.first()->setEnabled(!alarms.first()->enabled());
                break;
            case 1:
                if (!alarms.isEmpty())
                    alarms.last()->setStartOffset(generate.offset());
                break;
            case 2:
                // Moves the start by 50 hours back to 49 hours on, which can carry an incidence
                // over a clock change.
                incidence->setDtStart(incidence->dtStart().addSecs(3600 * (random.below(100) - 50)));
                break;
            case 3:
                if (incidence->recurs())
                    incidence->recurrence()->setDuration(2 + random.below(5));
                else
                    generate.makeRecurring(incidence);
                break;
            case 4:
                if (incidence->type() == IncidenceBase::TypeTodo)
                    incidence.staticCast<Todo>()->setCompleted(
                            !incidence.staticCast<Todo>()->isCompleted());
                else
                    generate.addAlarm(incidence, QDateTime(first, QTime(0, 0), zone));
                break;
            default:
                // The incidence stays in stored, so the second round may change it again. A change
                // of a deleted incidence must then leave the index as it is.
                calendar.deleteIncidence(incidence);
            }
        }
        compareWindows(100);
    }
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_AlarmIndex)
#include "tst_alarmindex.moc"
