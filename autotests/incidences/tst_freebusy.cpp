#include <Velmora/freebusy.h>
#include <Velmora/freebusycache.h>
#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/recurrence.h>
#include "testsupport.h"

#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

Event::Ptr makeEvent(const QDateTime &start, const QDateTime &end)
{
    Event::Ptr event(new Event);
    event->setDtStart(start);
    event->setDtEnd(end);
    return event;
}

Event::Ptr withStatus(const Event::Ptr &event, Incidence::Status status)
{
    event->setStatus(status);
    return event;
}

// The exception of @p series for its occurrence at @p recurrenceId, moved to
// @p start .. @p end.
Event::Ptr exceptionOf(const Event::Ptr &series, const QDateTime &recurrenceId,
        const QDateTime &start, const QDateTime &end)
{
    Event::Ptr exception(new Event);
    exception->setUid(series->uid());
    exception->setRecurrenceId(recurrenceId);
    exception->setDtStart(start);
    exception->setDtEnd(end);
    return exception;
}

QStringList texts(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *text : list)
        result << QString::fromLatin1(text);
    return result;
}

// A period as "start/end KIND", the times in UTC: what a FREEBUSY line says.
QString periodText(const FreeBusyPeriod &period)
{
    static const char *const kinds[] = {
            "FREE", "BUSY", "BUSY-UNAVAILABLE", "BUSY-TENTATIVE", "UNKNOWN"};
    return period.start().toUTC().toString(Qt::ISODate) + QLatin1Char('/')
            + period.end().toUTC().toString(Qt::ISODate) + QLatin1Char(' ')
            + QLatin1String(kinds[qBound(0, int(period.type()), 4)]);
}

Event::Ptr makeAllDayEvent(const QDate &first, const QDate &last)
{
    Event::Ptr event(new Event);
    event->setDtStart(QDateTime(first, QTime(0, 0), Qt::LocalTime));
    event->setDtEnd(QDateTime(last, QTime(0, 0), Qt::LocalTime));
    event->setAllDay(true);
    return event;
}

// A host's cache; the library only defines the interface.
class MemoryCache : public FreeBusyCache
{
public:
    bool saveFreeBusy(const FreeBusy::Ptr &freeBusy, const Person &person) override
    {
        m_stored.insert(person.email(), freeBusy);
        return true;
    }
    FreeBusy::Ptr loadFreeBusy(const QString &email) override { return m_stored.value(email); }

private:
    QHash<QString, FreeBusy::Ptr> m_stored;
};

} // namespace

class tst_FreeBusy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void periodCopiesOnWrite();
    void window_data();
    void window();
    void allDay_data();
    void allDay();
    void recurring_data();
    void recurring();
    void fromEvents_data();
    void fromEvents();
    void writtenKinds();
    void merge();
    void shiftTimes();
    void periodsAndOrder();
    void typeAnswers();
};

void tst_FreeBusy::window_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QVector<Period>>("expected");

    // The window is 09:00-17:00 in Berlin.
    const QTimeZone zone = berlin();
    const auto t = [&](int hour) { return at(zone, 2024, 5, 6, hour); };
    QTest::newRow("inside") << t(10) << t(11) << false << QVector<Period> {Period(t(10), t(11))};
    QTest::newRow("transparent contributes nothing") << t(10) << t(11) << true << QVector<Period>();
    QTest::newRow("over the window start is clipped")
            << t(8) << t(10) << false << QVector<Period> {Period(t(9), t(10))};
    QTest::newRow("over the window end is clipped")
            << t(16) << t(18) << false << QVector<Period> {Period(t(16), t(17))};
    QTest::newRow("around the whole window is busy all through it")
            << t(8) << t(18) << false << QVector<Period> {Period(t(9), t(17))};
    // Periods are half-open: ending at 09:00 takes no time from 09:00 on.
    QTest::newRow("touching the window start takes none of it")
            << t(8) << t(9) << false << QVector<Period>();
    QTest::newRow("before the window") << t(7) << t(8) << false << QVector<Period>();
    QTest::newRow("after the window") << t(18) << t(19) << false << QVector<Period>();
    QTest::newRow("in another zone, compared as instants")
            << at(tokyo(), 2024, 5, 6, 17) << at(tokyo(), 2024, 5, 6, 18) << false
            << QVector<Period> {Period(at(tokyo(), 2024, 5, 6, 17), at(tokyo(), 2024, 5, 6, 18))};
}

void tst_FreeBusy::window()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, transparent);
    QFETCH(QVector<Period>, expected);

    const QTimeZone zone = berlin();
    Event::Ptr event = makeEvent(start, end);
    if (transparent)
        event->setTransparency(Event::Transparent);
    const FreeBusy freeBusy(Event::List {event}, at(zone, 2024, 5, 6, 9), at(zone, 2024, 5, 6, 17));
    const QVector<Period> periods = freeBusy.busyPeriods();
    QCOMPARE(periods.size(), expected.size());
    for (int i = 0; i < periods.size(); ++i) {
        // Clipped bounds come from the window, so compare instants.
        QCOMPARE(periods.at(i).start(), expected.at(i).start());
        QCOMPARE(periods.at(i).end(), expected.at(i).end());
    }
    for (const FreeBusyPeriod &period : freeBusy.fullBusyPeriods())
        QCOMPARE(period.type(), FreeBusyPeriod::Busy);
}

void tst_FreeBusy::allDay_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("editable") << false;
    // The whole days are blocked on a copy, which a read-only flag must not stop.
    QTest::newRow("read-only") << true;
}

void tst_FreeBusy::allDay()
{
    QFETCH(bool, readOnly);
    const QDate day(2024, 5, 7);
    const Event::Ptr event = makeAllDayEvent(day, day);
    event->setReadOnly(readOnly);
    const FreeBusy freeBusy(Event::List {event}, utc(2024, 5, 6, 0), utc(2024, 5, 9, 0));
    const QVector<Period> periods = freeBusy.busyPeriods();
    QCOMPARE(periods.size(), 1);
    QCOMPARE(periods.first().start(), QDateTime(day, QTime(0, 0), Qt::LocalTime));
    // Up to the midnight that ends the day, so that no second of it is free.
    QCOMPARE(periods.first().end(), QDateTime(day.addDays(1), QTime(0, 0), Qt::LocalTime));
    QVERIFY(event->allDay()); // the event itself is untouched
}

void tst_FreeBusy::recurring_data()
{
    QTest::addColumn<Event::Ptr>("event");
    QTest::addColumn<QDateTime>("windowStart");
    QTest::addColumn<QDateTime>("windowEnd");
    QTest::addColumn<QVector<Period>>("expected");

    const QTimeZone zone = berlin();
    const auto t = [&](int day, int hour) { return at(zone, 2024, 5, day, hour); };
    const auto local = [](int day, int hour) {
        return QDateTime(QDate(2024, 5, day), QTime(hour, 0), Qt::LocalTime);
    };

    Event::Ptr daily = makeEvent(t(1, 10), t(1, 11));
    QTest::newRow("daily, started before a three-day window")
            << daily << t(6, 0) << t(8, 23)
            << QVector<Period> {Period(t(6, 10), t(6, 11)), Period(t(7, 10), t(7, 11)),
                       Period(t(8, 10), t(8, 11))};

    Event::Ptr lateNight = makeEvent(t(1, 22), t(2, 0));
    QTest::newRow("daily until midnight ends at the next midnight")
            << lateNight << t(6, 0) << t(8, 1)
            << QVector<Period> {Period(t(6, 22), t(7, 0)), Period(t(7, 22), t(8, 0))};

    // Friday 20:00 to Sunday 12:00, every week.
    Event::Ptr weekend = makeEvent(t(3, 20), t(5, 12));
    QTest::newRow("weekly multi-day, running into the window, appears once")
            << weekend << t(4, 9) << t(7, 9) << QVector<Period> {Period(t(4, 9), t(5, 12))};
    QTest::newRow("weekly multi-day, two occurrences in a long window")
            << weekend << t(1, 0) << t(13, 0)
            << QVector<Period> {Period(t(3, 20), t(5, 12)), Period(t(10, 20), t(12, 12))};

    // Saturday and Sunday all day, every week.
    Event::Ptr allDayWeekend = makeAllDayEvent(QDate(2024, 5, 4), QDate(2024, 5, 5));
    QTest::newRow("weekly all-day over two days")
            << allDayWeekend << t(8, 0) << t(13, 0)
            << QVector<Period> {Period(local(11, 0), local(13, 0))};
}

void tst_FreeBusy::recurring()
{
    QFETCH(Event::Ptr, event);
    QFETCH(QDateTime, windowStart);
    QFETCH(QDateTime, windowEnd);
    QFETCH(QVector<Period>, expected);

    // The multi-day and all-day rows recur weekly, the others daily.
    if (event->isMultiDay() || event->allDay())
        event->recurrence()->setWeekly(1);
    else
        event->recurrence()->setDaily(1);
    QVERIFY(event->recurs());
    const FreeBusy freeBusy(Event::List {event}, windowStart, windowEnd);
    const QVector<Period> periods = freeBusy.busyPeriods();
    QCOMPARE(periods.size(), expected.size());
    for (int i = 0; i < periods.size(); ++i) {
        QCOMPARE(periods.at(i).start(), expected.at(i).start());
        QCOMPARE(periods.at(i).end(), expected.at(i).end());
    }
}

void tst_FreeBusy::fromEvents_data()
{
    QTest::addColumn<Event::List>("events");
    QTest::addColumn<QStringList>("expected");

    // The window is Monday 2024-05-06 09:00 to Friday 2024-05-10 17:00 in
    // Berlin (UTC+2); the events are in Berlin too, the expected periods in UTC.
    const QTimeZone zone = berlin();
    const auto t = [&](int day, int hour, int minute = 0) {
        return at(zone, 2024, 5, day, hour, minute);
    };
    const auto event = [&](int day, int startHour, int endHour) {
        return makeEvent(t(day, startHour), t(day, endHour));
    };
    const auto daily = [&](int startHour, int endHour) {
        Event::Ptr series = makeEvent(t(1, startHour), t(1, endHour));
        series->recurrence()->setDaily(1);
        return series;
    };
    using L = Event::List;

    QTest::newRow("an opaque event is BUSY")
            << L {event(7, 10, 11)} << texts({"2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY"});
    QTest::newRow("a confirmed event is BUSY")
            << L {withStatus(event(7, 10, 11), Incidence::StatusConfirmed)}
            << texts({"2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY"});
    Event::Ptr custom = event(7, 10, 11);
    custom->setCustomStatus(QStringLiteral("X-ON-HOLD"));
    QTest::newRow("an event with a status of its own is BUSY")
            << L {custom} << texts({"2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY"});
    QTest::newRow("a tentative event is BUSY-TENTATIVE")
            << L {withStatus(event(7, 10, 11), Incidence::StatusTentative)}
            << texts({"2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY-TENTATIVE"});
    QTest::newRow("a cancelled event is free")
            << L {withStatus(event(7, 10, 11), Incidence::StatusCanceled)} << QStringList();
    Event::Ptr transparentTentative = withStatus(event(7, 10, 11), Incidence::StatusTentative);
    transparentTentative->setTransparency(Event::Transparent);
    QTest::newRow("a transparent tentative event is free")
            << L {transparentTentative} << QStringList();

    QTest::newRow("an event around the whole window is busy all through it")
            << L {makeEvent(t(1, 0), t(20, 0))}
            << texts({"2024-05-06T07:00:00Z/2024-05-10T15:00:00Z BUSY"});
    QTest::newRow("an occurrence around the whole window is busy all through it")
            << L {makeEvent(t(6, 8), t(10, 18))}
            << texts({"2024-05-06T07:00:00Z/2024-05-10T15:00:00Z BUSY"});
    Event::Ptr fortnight = makeAllDayEvent(QDate(2024, 5, 1), QDate(2024, 5, 14));
    QTest::newRow("an all-day event around the whole window is busy all through it")
            << L {fortnight} << texts({"2024-05-06T07:00:00Z/2024-05-10T15:00:00Z BUSY"});
    Event::Ptr weekly = makeEvent(t(2, 0), t(12, 0));
    weekly->recurrence()->setWeekly(2);
    QTest::newRow("a recurring occurrence around the whole window is busy all through it")
            << L {weekly} << texts({"2024-05-06T07:00:00Z/2024-05-10T15:00:00Z BUSY"});
    QTest::newRow("ending where the window starts takes none of it")
            << L {event(6, 7, 9), event(10, 17, 18)} << QStringList();
    QTest::newRow("an event without length takes no time") << L {event(7, 10, 10)} << QStringList();

    Event::Ptr series = daily(10, 11);
    QTest::newRow("a moved occurrence is busy at its new time, not at its old one")
            << L {series, exceptionOf(series, t(8, 10), t(8, 14), t(8, 16))}
            << texts({"2024-05-06T08:00:00Z/2024-05-06T09:00:00Z BUSY",
                       "2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY",
                       "2024-05-08T12:00:00Z/2024-05-08T14:00:00Z BUSY",
                       "2024-05-09T08:00:00Z/2024-05-09T09:00:00Z BUSY",
                       "2024-05-10T08:00:00Z/2024-05-10T09:00:00Z BUSY"});
    series = daily(10, 11);
    QTest::newRow("a cancelled occurrence is free")
            << L {series,
                       withStatus(exceptionOf(series, t(8, 10), t(8, 10), t(8, 11)),
                               Incidence::StatusCanceled)}
            << texts({"2024-05-06T08:00:00Z/2024-05-06T09:00:00Z BUSY",
                       "2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY",
                       "2024-05-09T08:00:00Z/2024-05-09T09:00:00Z BUSY",
                       "2024-05-10T08:00:00Z/2024-05-10T09:00:00Z BUSY"});
    series = daily(10, 11);
    QTest::newRow("a moved occurrence that became tentative")
            << L {series,
                       withStatus(exceptionOf(series, t(9, 10), t(9, 12), t(9, 13)),
                               Incidence::StatusTentative)}
            << texts({"2024-05-06T08:00:00Z/2024-05-06T09:00:00Z BUSY",
                       "2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY",
                       "2024-05-08T08:00:00Z/2024-05-08T09:00:00Z BUSY",
                       "2024-05-09T10:00:00Z/2024-05-09T11:00:00Z BUSY-TENTATIVE",
                       "2024-05-10T08:00:00Z/2024-05-10T09:00:00Z BUSY"});
    series = daily(10, 11);
    Event::Ptr fromThursday = exceptionOf(series, t(9, 10), t(9, 15), t(9, 17));
    fromThursday->setThisAndFuture(true);
    QTest::newRow("a this-and-future exception moves the later occurrences too")
            << L {series, fromThursday}
            << texts({"2024-05-06T08:00:00Z/2024-05-06T09:00:00Z BUSY",
                       "2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY",
                       "2024-05-08T08:00:00Z/2024-05-08T09:00:00Z BUSY",
                       "2024-05-09T13:00:00Z/2024-05-09T15:00:00Z BUSY",
                       "2024-05-10T13:00:00Z/2024-05-10T15:00:00Z BUSY"});
    // Mondays from April; from April 22 on, each occurrence is held eight
    // days later, so that April 29's falls on Tuesday May 7.
    Event::Ptr mondays = makeEvent(at(zone, 2024, 4, 1, 10), at(zone, 2024, 4, 1, 11));
    mondays->recurrence()->setWeekly(1);
    Event::Ptr postponed = exceptionOf(mondays, at(zone, 2024, 4, 22, 10),
            at(zone, 2024, 4, 30, 10), at(zone, 2024, 4, 30, 11));
    postponed->setThisAndFuture(true);
    QTest::newRow("a this-and-future exception moves an earlier occurrence into the window")
            << L {mondays, postponed} << texts({"2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY"});
    // Sunday's occurrence, before the window, moved to Monday afternoon.
    series = daily(10, 11);
    QTest::newRow("an occurrence moved into the window from before it")
            << L {series, exceptionOf(series, t(5, 10), t(6, 14), t(6, 15))}
            << texts({"2024-05-06T08:00:00Z/2024-05-06T09:00:00Z BUSY",
                       "2024-05-06T12:00:00Z/2024-05-06T13:00:00Z BUSY",
                       "2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY",
                       "2024-05-08T08:00:00Z/2024-05-08T09:00:00Z BUSY",
                       "2024-05-09T08:00:00Z/2024-05-09T09:00:00Z BUSY",
                       "2024-05-10T08:00:00Z/2024-05-10T09:00:00Z BUSY"});
    // Friday's occurrence moved out of the window, to Saturday.
    series = daily(10, 11);
    QTest::newRow("an occurrence moved out of the window")
            << L {series, exceptionOf(series, t(10, 10), t(11, 10), t(11, 11))}
            << texts({"2024-05-06T08:00:00Z/2024-05-06T09:00:00Z BUSY",
                       "2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY",
                       "2024-05-08T08:00:00Z/2024-05-08T09:00:00Z BUSY",
                       "2024-05-09T08:00:00Z/2024-05-09T09:00:00Z BUSY"});
    Event::Ptr allDaySeries = makeAllDayEvent(QDate(2024, 5, 1), QDate(2024, 5, 1));
    allDaySeries->recurrence()->setDaily(1);
    QTest::newRow("a cancelled day of an all-day series is free")
            << L {allDaySeries,
                       withStatus(exceptionOf(allDaySeries,
                                          QDateTime(QDate(2024, 5, 8), QTime(0, 0), Qt::LocalTime),
                                          QDateTime(QDate(2024, 5, 8), QTime(0, 0), Qt::LocalTime),
                                          QDateTime(QDate(2024, 5, 8), QTime(0, 0), Qt::LocalTime)),
                               Incidence::StatusCanceled)}
            << texts({"2024-05-06T07:00:00Z/2024-05-07T22:00:00Z BUSY",
                       "2024-05-08T22:00:00Z/2024-05-10T15:00:00Z BUSY"});

    QTest::newRow("overlapping events of one kind are joined")
            << L {event(7, 10, 12), event(7, 11, 13), event(7, 12, 14)}
            << texts({"2024-05-07T08:00:00Z/2024-05-07T12:00:00Z BUSY"});
    QTest::newRow("adjacent events of one kind are joined") << L {event(7, 10, 11),
            event(7, 11, 12)} << texts({"2024-05-07T08:00:00Z/2024-05-07T10:00:00Z BUSY"});
    QTest::newRow("an event inside another is joined into it") << L {event(7, 9, 17),
            event(7, 10, 11)} << texts({"2024-05-07T07:00:00Z/2024-05-07T15:00:00Z BUSY"});
    QTest::newRow("overlapping events of different kinds are kept apart")
            << L {event(7, 10, 12), withStatus(event(7, 11, 13), Incidence::StatusTentative)}
            << texts({"2024-05-07T08:00:00Z/2024-05-07T10:00:00Z BUSY",
                       "2024-05-07T09:00:00Z/2024-05-07T11:00:00Z BUSY-TENTATIVE"});
    QTest::newRow("all-day events on following days make one period")
            << L {makeAllDayEvent(QDate(2024, 5, 7), QDate(2024, 5, 7)),
                       makeAllDayEvent(QDate(2024, 5, 8), QDate(2024, 5, 8))}
            << texts({"2024-05-06T22:00:00Z/2024-05-08T22:00:00Z BUSY"});
}

void tst_FreeBusy::fromEvents()
{
    QFETCH(Event::List, events);
    QFETCH(QStringList, expected);

    const QTimeZone zone = berlin();
    const FreeBusy freeBusy(events, at(zone, 2024, 5, 6, 9), at(zone, 2024, 5, 10, 17));
    QStringList periods;
    for (const FreeBusyPeriod &period : freeBusy.fullBusyPeriods())
        periods << periodText(period);
    QCOMPARE(periods, expected);
}

void tst_FreeBusy::writtenKinds()
{
    // What the record says is what its VFREEBUSY says.
    const QTimeZone zone = berlin();
    const FreeBusy::Ptr freeBusy(new FreeBusy(
            Event::List {makeEvent(at(zone, 2024, 5, 7, 10), at(zone, 2024, 5, 7, 11)),
                    withStatus(makeEvent(at(zone, 2024, 5, 7, 14), at(zone, 2024, 5, 7, 15)),
                            Incidence::StatusTentative)},
            at(zone, 2024, 5, 6, 9), at(zone, 2024, 5, 10, 17)));
    const QString text = ICalFormat().createScheduleMessage(freeBusy, iTIPPublish);
    QVERIFY2(text.contains(QLatin1String(
                     "\r\nFREEBUSY;FBTYPE=BUSY:20240507T080000Z/20240507T090000Z\r\n")),
            qPrintable(text));
    QVERIFY2(text.contains(QLatin1String(
                     "\r\nFREEBUSY;FBTYPE=BUSY-TENTATIVE:20240507T120000Z/20240507T130000Z\r\n")),
            qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("X-UNKNOWN")));

    const FreeBusy::Ptr read = ICalFormat().parseFreeBusy(text);
    QVERIFY(read);
    QStringList periods;
    for (const FreeBusyPeriod &period : read->fullBusyPeriods())
        periods << periodText(period);
    QCOMPARE(periods,
            (texts({"2024-05-07T08:00:00Z/2024-05-07T09:00:00Z BUSY",
                    "2024-05-07T12:00:00Z/2024-05-07T13:00:00Z BUSY-TENTATIVE"})));
}

void tst_FreeBusy::merge()
{
    FreeBusy::Ptr mine(new FreeBusy(utc(2024, 5, 6, 9), utc(2024, 5, 6, 17)));
    mine->addPeriod(utc(2024, 5, 6, 14), utc(2024, 5, 6, 15));
    FreeBusyPeriod theirPeriod(utc(2024, 5, 6, 8), utc(2024, 5, 6, 10));
    theirPeriod.setSummary(QStringLiteral("not carried over"));
    theirPeriod.setType(FreeBusyPeriod::BusyTentative);
    FreeBusy::Ptr theirs(new FreeBusy(QVector<FreeBusyPeriod> {theirPeriod}));
    theirs->setDtStart(utc(2024, 5, 6, 7));
    theirs->setDtEnd(utc(2024, 5, 6, 18));

    mine->merge(theirs);
    QCOMPARE(mine->dtStart(), utc(2024, 5, 6, 7));
    QCOMPARE(mine->dtEnd(), utc(2024, 5, 6, 18));
    const QVector<FreeBusyPeriod> periods = mine->fullBusyPeriods();
    QCOMPARE(periods.size(), 2);
    QCOMPARE(periods.at(0).start(), utc(2024, 5, 6, 8));
    QVERIFY(periods.at(0).summary().isEmpty());
    QCOMPARE(periods.at(0).type(), FreeBusyPeriod::Unknown);
    QCOMPARE(periods.at(1).start(), utc(2024, 5, 6, 14));

    // A narrower record widens nothing; a record without bounds gives its own.
    FreeBusy::Ptr empty(new FreeBusy);
    empty->merge(mine);
    QCOMPARE(empty->dtStart(), utc(2024, 5, 6, 7));
    QCOMPARE(empty->dtEnd(), utc(2024, 5, 6, 18));
    mine->merge(FreeBusy::Ptr(new FreeBusy(utc(2024, 5, 6, 10), utc(2024, 5, 6, 11))));
    QCOMPARE(mine->dtStart(), utc(2024, 5, 6, 7));
    QCOMPARE(mine->dtEnd(), utc(2024, 5, 6, 18));
}

void tst_FreeBusy::shiftTimes()
{
    // UTC+2 in summer.
    const QTimeZone zone = berlin();
    FreeBusy freeBusy(utc(2024, 5, 6, 9), utc(2024, 5, 6, 17));
    FreeBusyPeriod period(utc(2024, 5, 6, 10), utc(2024, 5, 6, 11));
    period.setSummary(QStringLiteral("kept"));
    freeBusy.addPeriods(QVector<FreeBusyPeriod> {period});
    freeBusy.resetDirtyFields();

    freeBusy.shiftTimes(QTimeZone::utc(), zone);
    QCOMPARE(freeBusy.dtEnd(), at(zone, 2024, 5, 6, 17));
    QCOMPARE(freeBusy.dtEnd().timeZone(), zone);
    const FreeBusyPeriod shifted = freeBusy.fullBusyPeriods().first();
    QCOMPARE(shifted.start(), at(zone, 2024, 5, 6, 10));
    QCOMPARE(shifted.end(), at(zone, 2024, 5, 6, 11));
    QCOMPARE(shifted.summary(), QStringLiteral("kept"));
    QVERIFY(freeBusy.dirtyFields().contains(IncidenceBase::FieldDtEnd));

    // Equal zones change nothing.
    freeBusy.resetDirtyFields();
    freeBusy.shiftTimes(zone, zone);
    QVERIFY(freeBusy.dirtyFields().isEmpty());
}

void tst_FreeBusy::periodsAndOrder()
{
    const FreeBusyPeriod late(utc(2024, 5, 6, 15), utc(2024, 5, 6, 16));
    const FreeBusyPeriod early(utc(2024, 5, 6, 9), utc(2024, 5, 6, 10));
    FreeBusy kept(QVector<FreeBusyPeriod> {late, early});
    QCOMPARE(kept.busyPeriods().first().start(), late.start());
    kept.addPeriod(utc(2024, 5, 6, 12), Duration(1800));
    QCOMPARE(kept.busyPeriods(),
            (QVector<Period> {early, Period(utc(2024, 5, 6, 12), Duration(1800)), late}));

    const FreeBusy sorted(QVector<Period> {late, early});
    QCOMPARE(sorted.busyPeriods().first().start(), early.start());

    FreeBusy copy(kept);
    QVERIFY(copy == kept);
    copy.addPeriod(utc(2024, 5, 7, 9), utc(2024, 5, 7, 10));
    QVERIFY(copy != kept);
    copy = kept;
    QVERIFY(copy == kept);

    // The start is kept in UTC, the end as given.
    FreeBusy zoned(at(berlin(), 2024, 5, 6, 9), at(berlin(), 2024, 5, 6, 17));
    QCOMPARE(zoned.dtStart().timeSpec(), Qt::UTC);
    QCOMPARE(zoned.dtEnd().timeZone(), berlin());
}

void tst_FreeBusy::typeAnswers()
{
    FreeBusy::Ptr freeBusy(new FreeBusy(utc(2024, 5, 6, 9), utc(2024, 5, 6, 17)));
    QCOMPARE(freeBusy->type(), IncidenceBase::TypeFreeBusy);
    QCOMPARE(freeBusy->typeStr(), QByteArray("FreeBusy"));
    QCOMPARE(freeBusy->mimeType(), QLatin1String("application/x-vnd.nimbrel.calendar.freebusy"));
    QCOMPARE(FreeBusy::freeBusyMimeType(), freeBusy->mimeType());
    for (int role = IncidenceBase::RoleAlarmStartOffset; role <= IncidenceBase::RoleMove; ++role)
        QVERIFY(!freeBusy->dateTime(IncidenceBase::DateTimeRole(role)).isValid());
    freeBusy->setDateTime(utc(2024, 1, 1, 0), IncidenceBase::RoleMove);
    QCOMPARE(freeBusy->dtStart(), utc(2024, 5, 6, 9));

    struct : IncidenceBase::Visitor
    {
        bool visit(const FreeBusy::Ptr &) override { return true; }
    } visitor;
    QVERIFY(freeBusy->accept(visitor, freeBusy));

    MemoryCache cache;
    QVERIFY(cache.saveFreeBusy(
            freeBusy, Person(QStringLiteral("A"), QStringLiteral("a@example.org"))));
    QCOMPARE(cache.loadFreeBusy(QStringLiteral("a@example.org")), freeBusy);
}

void tst_FreeBusy::periodCopiesOnWrite()
{
    FreeBusyPeriod period(utc(2024, 3, 4, 9), utc(2024, 3, 4, 10));
    period.setSummary(QStringLiteral("Review"));
    period.setLocation(QStringLiteral("Room 2"));
    period.setType(FreeBusyPeriod::BusyTentative);
    FreeBusyPeriod copy = period;
    copy.setSummary(QStringLiteral("Other"));
    copy.setType(FreeBusyPeriod::Busy);
    QCOMPARE(period.summary(), QStringLiteral("Review"));
    QCOMPARE(period.type(), FreeBusyPeriod::BusyTentative);
    QCOMPARE(copy.location(), QStringLiteral("Room 2"));

    FreeBusyPeriod assigned;
    assigned = period;
    period.setLocation(QStringLiteral("Room 3"));
    QCOMPARE(assigned.location(), QStringLiteral("Room 2"));
    QCOMPARE(assigned.summary(), QStringLiteral("Review"));
    QCOMPARE(assigned.start(), utc(2024, 3, 4, 9));
}

QTEST_GUILESS_MAIN(tst_FreeBusy)
#include "tst_freebusy.moc"
