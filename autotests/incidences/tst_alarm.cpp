#include <Velmora/alarm.h>
#include "alarm_p.h"
#include <Velmora/event.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>
#include "incidencefixtures.h"
#include "testsupport.h"

#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

enum Anchor { AnchorStart, AnchorEnd, AnchorAbsolute };

} // namespace

Q_DECLARE_METATYPE(Anchor)

class tst_Alarm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void typeData();
    void notifiesParent();
    void triggerTime_data();
    void triggerTime();
    void repetitions_data();
    void repetitions();
    void noRepetitions_data();
    void noRepetitions();
    void recurringParent_data();
    void recurringParent();
    void recurringParentOtherAnchors();
    void equality();
    void locationRadius();
    void shiftTimes();
    void newAlarmReportedOnceEnabled();
};

void tst_Alarm::defaults()
{
    const Alarm alarm(nullptr);
    QCOMPARE(alarm.type(), Alarm::Invalid);
    QVERIFY(!alarm.enabled());
    QCOMPARE(alarm.snoozeTime(), Duration(5));
    QCOMPARE(alarm.repeatCount(), 0);
    QVERIFY(alarm.hasStartOffset());
    QCOMPARE(alarm.startOffset(), Duration(0));
    QVERIFY(!alarm.hasTime());
    QVERIFY(!alarm.time().isValid()); // an offset needs a parent
    QVERIFY(alarm.parentUid().isNull());
}

void tst_Alarm::typeData()
{
    Alarm alarm(nullptr);
    alarm.setDisplayAlarm(QStringLiteral("Wake up"));
    QCOMPARE(alarm.text(), QStringLiteral("Wake up"));
    alarm.setDisplayAlarm(); // a null text keeps the old one
    QCOMPARE(alarm.text(), QStringLiteral("Wake up"));

    // Setters and getters of another type do nothing.
    alarm.setAudioFile(QStringLiteral("bell.ogg"));
    QVERIFY(alarm.audioFile().isNull());
    alarm.setAudioAlarm(QStringLiteral("bell.ogg"));
    alarm.setText(QStringLiteral("ignored"));
    QVERIFY(alarm.text().isNull());
    QCOMPARE(alarm.audioFile(), QStringLiteral("bell.ogg"));

    alarm.setEmailAlarm(QStringLiteral("Subject"), QStringLiteral("Body"),
            {Person(QStringLiteral("A"), QStringLiteral("a@example.org"))});
    alarm.setMailAddresses({Person(QStringLiteral("B"), QStringLiteral("b@example.org")),
            Person(QStringLiteral("C"), QStringLiteral("c@example.org"))});
    QCOMPARE(alarm.mailAddresses().size(), 3); // appended, not replaced
    alarm.setMailAddress(Person(QStringLiteral("D"), QStringLiteral("d@example.org")));
    QCOMPARE(alarm.mailAddresses().size(), 1);
    alarm.addMailAttachment(QStringLiteral("a.txt"));
    alarm.setMailAttachment(QStringLiteral("b.txt"));
    QCOMPARE(alarm.mailAttachments(), QStringList {QStringLiteral("b.txt")});

    // Changing the type clears the data of the new type.
    alarm.setType(Alarm::Display);
    QVERIFY(alarm.text().isEmpty());
    alarm.setText(QStringLiteral("Shown"));
    alarm.setType(Alarm::Email);
    QVERIFY(alarm.mailText().isEmpty());
    QVERIFY(alarm.mailAddresses().isEmpty());
    alarm.setType(static_cast<Alarm::Type>(42));
    QCOMPARE(alarm.type(), Alarm::Email);

    alarm.setProcedureAlarm(QStringLiteral("/bin/true"), QStringLiteral("--now"));
    QCOMPARE(alarm.programFile(), QStringLiteral("/bin/true"));
    QCOMPARE(alarm.programArguments(), QStringLiteral("--now"));
    QVERIFY(alarm.mailText().isNull());
}

void tst_Alarm::notifiesParent()
{
    Event event;
    ObserverRecorder observer(&event);
    Alarm alarm(&event);
    QCOMPARE(alarm.parentUid(), event.uid());

    alarm.setDisplayAlarm(QStringLiteral("x"));
    QCOMPARE(observer.pairs(), 1);

    // Rejected calls stay silent.
    alarm.setAudioFile(QStringLiteral("ignored.ogg"));
    alarm.setSnoozeTime(Duration(0));
    alarm.setType(Alarm::Display);
    QCOMPARE(observer.pairs(), 1);

    alarm.setCustomProperty("APP", "KEY", QStringLiteral("v"));
    QCOMPARE(observer.pairs(), 2);

    alarm.setParent(nullptr);
    alarm.setEnabled(true);
    QCOMPARE(observer.pairs(), 2);
}

void tst_Alarm::triggerTime_data()
{
    QTest::addColumn<bool>("timedEvent");
    QTest::addColumn<Anchor>("anchor");
    QTest::addColumn<Duration>("offset");
    QTest::addColumn<QDateTime>("expected");

    const QTimeZone zone = berlin();
    QTest::newRow("start offset -15 min")
            << true << AnchorStart << Duration(-15 * 60) << at(zone, 2024, 5, 6, 8, 45);
    QTest::newRow("end offset -15 min, event ends 10:00")
            << true << AnchorEnd << Duration(-15 * 60) << at(zone, 2024, 5, 6, 9, 45);
    QTest::newRow("end offset of an event with a duration only")
            << false << AnchorEnd << Duration(0) << at(zone, 2024, 5, 6, 11, 0);
    QTest::newRow("absolute time ignores the event")
            << true << AnchorAbsolute << Duration(0) << at(zone, 2024, 5, 1, 7, 0);
    QTest::newRow("start offset of -40 days keeps the clock across DST")
            << true << AnchorStart << Duration(-40, Duration::Days) << at(zone, 2024, 3, 27, 9, 0);
}

void tst_Alarm::triggerTime()
{
    QFETCH(bool, timedEvent);
    QFETCH(Anchor, anchor);
    QFETCH(Duration, offset);
    QFETCH(QDateTime, expected);

    const QTimeZone zone = berlin();
    Event event;
    event.setDtStart(at(zone, 2024, 5, 6, 9, 0));
    if (timedEvent)
        event.setDtEnd(at(zone, 2024, 5, 6, 10, 0));
    else
        event.setDuration(Duration(2 * 3600));

    Alarm::Ptr alarm = event.newAlarm();
    switch (anchor) {
    case AnchorStart:
        alarm->setStartOffset(offset);
        QVERIFY(alarm->hasStartOffset());
        QCOMPARE(alarm->endOffset(), Duration(0));
        break;
    case AnchorEnd:
        alarm->setEndOffset(offset);
        QVERIFY(alarm->hasEndOffset());
        QCOMPARE(alarm->startOffset(), Duration(0));
        break;
    case AnchorAbsolute:
        alarm->setTime(expected);
        QVERIFY(!alarm->hasStartOffset() && !alarm->hasEndOffset());
        break;
    }
    QCOMPARE(alarm->time(), expected);

    // An offset replaces an absolute time again.
    alarm->setTime(at(zone, 2000, 1, 1, 0, 0));
    alarm->setStartOffset(Duration(0));
    QVERIFY(!alarm->hasTime());
    QCOMPARE(alarm->time(), event.dtStart());
}

void tst_Alarm::repetitions_data()
{
    QTest::addColumn<Duration>("snooze");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QDateTime>("argument");
    QTest::addColumn<QDateTime>("expected");

    const QTimeZone zone = berlin();
    const QDateTime t = at(zone, 2024, 5, 6, 9, 0);
    const Duration fiveMinutes(300);

    QTest::newRow("end time after three repetitions")
            << fiveMinutes << 3 << "end" << QDateTime() << t.addSecs(900);
    QTest::newRow("end time without repetitions") << fiveMinutes << 0 << "end" << QDateTime() << t;
    QTest::newRow("previous just after the first repetition")
            << fiveMinutes << 3 << "previous" << t.addSecs(301) << t.addSecs(300);
    QTest::newRow("previous at a repetition is the one before")
            << fiveMinutes << 3 << "previous" << t.addSecs(600) << t.addSecs(300);
    QTest::newRow("previous long after is the last repetition")
            << fiveMinutes << 3 << "previous" << t.addSecs(3600) << t.addSecs(900);
    QTest::newRow("previous at the trigger: none")
            << fiveMinutes << 3 << "previous" << t << QDateTime();
    QTest::newRow("previous without repetitions is the trigger")
            << fiveMinutes << 0 << "previous" << t.addSecs(3600) << t;
    QTest::newRow("next before the trigger is the trigger")
            << fiveMinutes << 3 << "next" << t.addSecs(-1) << t;
    QTest::newRow("next at the trigger is the first repetition")
            << fiveMinutes << 3 << "next" << t << t.addSecs(300);
    QTest::newRow("next between repetitions")
            << fiveMinutes << 3 << "next" << t.addSecs(899) << t.addSecs(900);
    QTest::newRow("next after the last repetition: none")
            << fiveMinutes << 3 << "next" << t.addSecs(900) << QDateTime();
    QTest::newRow("next without repetitions after the trigger: none")
            << fiveMinutes << 0 << "next" << t << QDateTime();

    // Daily repetitions keep the clock time, also over the Berlin DST change
    // of 2024-03-31.
    const Duration oneDay(1, Duration::Days);
    QTest::newRow("daily: end time across DST")
            << oneDay << 3 << "end" << QDateTime() << at(zone, 2024, 4, 1, 9, 0);
    QTest::newRow("daily: next just before a repetition")
            << oneDay << 3 << "next" << at(zone, 2024, 3, 31, 8, 59) << at(zone, 2024, 3, 31, 9, 0);
    QTest::newRow("daily: next exactly at a repetition is the one after")
            << oneDay << 3 << "next" << at(zone, 2024, 3, 30, 9, 0) << at(zone, 2024, 3, 31, 9, 0);
    QTest::newRow("daily: next after the last: none")
            << oneDay << 3 << "next" << at(zone, 2024, 4, 1, 9, 0) << QDateTime();
    QTest::newRow("daily: previous exactly at a repetition is the one before")
            << oneDay << 3 << "previous" << at(zone, 2024, 3, 31, 9, 0)
            << at(zone, 2024, 3, 30, 9, 0);
    QTest::newRow("daily: previous just after a repetition")
            << oneDay << 3 << "previous" << at(zone, 2024, 3, 31, 9, 1)
            << at(zone, 2024, 3, 31, 9, 0);
    QTest::newRow("daily every two days: next between repetitions")
            << Duration(2, Duration::Days) << 2 << "next" << at(zone, 2024, 3, 30, 10, 0)
            << at(zone, 2024, 3, 31, 9, 0);
}

void tst_Alarm::repetitions()
{
    QFETCH(Duration, snooze);
    QFETCH(int, count);
    QFETCH(QString, query);
    QFETCH(QDateTime, argument);
    QFETCH(QDateTime, expected);

    const QTimeZone zone = berlin();
    Alarm alarm(nullptr);
    alarm.setTime(snooze.isDaily() ? at(zone, 2024, 3, 29, 9, 0) : at(zone, 2024, 5, 6, 9, 0));
    alarm.setSnoozeTime(snooze);
    alarm.setRepeatCount(count);

    QDateTime result;
    if (query == QLatin1String("end"))
        result = alarm.endTime();
    else if (query == QLatin1String("previous"))
        result = alarm.previousRepetition(argument);
    else
        result = alarm.nextRepetition(argument);
    QCOMPARE(result, expected);
    if (expected.isValid())
        QCOMPARE(result.timeZone(), zone);
}

void tst_Alarm::noRepetitions_data()
{
    QTest::addColumn<int>("snooze");
    QTest::addColumn<int>("count");
    // The setter refuses such intervals, but a stream can carry them.
    QTest::newRow("snooze 0") << 0 << 3;
    QTest::newRow("negative snooze") << -300 << 3;
    // The count is stored unchecked; repetitions before the trigger make no sense.
    QTest::newRow("negative count") << 300 << -2;
}

void tst_Alarm::noRepetitions()
{
    QFETCH(int, snooze);
    QFETCH(int, count);

    const QDateTime t = at(berlin(), 2024, 5, 6, 9, 0);
    Alarm alarm(nullptr);
    alarm.setTime(t);
    alarm.setRepeatCount(count);
    QCOMPARE(alarm.repeatCount(), count);
    alarm.setSnoozeTime(Duration(snooze));
    if (snooze <= 0) {
        QCOMPARE(alarm.snoozeTime(), Duration(5));
        AlarmPrivate::get(&alarm)->m_snoozeTime = Duration(snooze);
    }

    QCOMPARE(alarm.endTime(), t);
    QCOMPARE(alarm.duration().value(), 0);
    QCOMPARE(alarm.nextRepetition(t.addSecs(-1)), t);
    QVERIFY(!alarm.nextRepetition(t).isValid());
    QCOMPARE(alarm.previousRepetition(t.addSecs(3600)), t);
}

void tst_Alarm::recurringParent_data()
{
    QTest::addColumn<QDateTime>("preTime");
    QTest::addColumn<bool>("ignoreRepetitions");
    QTest::addColumn<QDateTime>("nextTime");
    QTest::addColumn<QDateTime>("nextRepetition");

    // A weekly event on Mondays 10:00-11:00 from 2024-05-06 with an alarm 15
    // minutes before, repeated three times every 10 minutes (until 10:15).
    const QTimeZone zone = berlin();
    const auto monday = [&](int day, int h, int m) { return at(zone, 2024, 5, day, h, m); };
    QTest::newRow("before the first alarm")
            << monday(1, 0, 0) << false << monday(6, 9, 45) << monday(6, 9, 45);
    QTest::newRow("repetitions of the second occurrence still running")
            << monday(13, 10, 5) << false << monday(13, 9, 45) << monday(13, 10, 15);
    QTest::newRow("same instant, repetitions ignored")
            << monday(13, 10, 5) << true << monday(20, 9, 45) << monday(13, 10, 15);
    QTest::newRow("after the last repetition: next week's alarm")
            << monday(13, 10, 15) << false << monday(20, 9, 45) << monday(20, 9, 45);
    QTest::newRow("between the alarm and its occurrence")
            << monday(13, 9, 50) << false << monday(13, 9, 45) << monday(13, 9, 55);
    QTest::newRow("between the alarm and its occurrence, repetitions ignored")
            << monday(13, 9, 50) << true << monday(20, 9, 45) << monday(13, 9, 55);
}

void tst_Alarm::recurringParent()
{
    QFETCH(QDateTime, preTime);
    QFETCH(bool, ignoreRepetitions);
    QFETCH(QDateTime, nextTime);
    QFETCH(QDateTime, nextRepetition);

    const QTimeZone zone = berlin();
    Event event;
    event.setDtStart(at(zone, 2024, 5, 6, 10, 0));
    event.setDtEnd(at(zone, 2024, 5, 6, 11, 0));
    event.recurrence()->setWeekly(1);
    Alarm::Ptr alarm = event.newAlarm();
    alarm->setDisplayAlarm(QStringLiteral("Meeting"));
    alarm->setStartOffset(Duration(-15 * 60));
    alarm->setSnoozeTime(Duration(600));
    alarm->setRepeatCount(3);

    QCOMPARE(alarm->nextTime(preTime, ignoreRepetitions), nextTime);
    QCOMPARE(alarm->nextRepetition(preTime), nextRepetition);
}

void tst_Alarm::recurringParentOtherAnchors()
{
    // Weekly on Mondays 10:00-11:00 from 2024-05-06.
    const QTimeZone zone = berlin();
    Event event;
    event.setDtStart(at(zone, 2024, 5, 6, 10, 0));
    event.setDtEnd(at(zone, 2024, 5, 6, 11, 0));
    event.recurrence()->setWeekly(1);

    // At the end of each occurrence: during the second occurrence its own
    // end is next, not the end of the third.
    Alarm::Ptr atEnd = event.newAlarm();
    atEnd->setEndOffset(Duration(0));
    QCOMPARE(atEnd->nextTime(at(zone, 2024, 5, 13, 10, 30)), at(zone, 2024, 5, 13, 11, 0));
    QCOMPARE(atEnd->nextTime(at(zone, 2024, 5, 13, 11, 0)), at(zone, 2024, 5, 20, 11, 0));

    // An absolute trigger fires once, whatever the recurrence.
    Alarm::Ptr absolute = event.newAlarm();
    absolute->setTime(at(zone, 2024, 5, 10, 8, 0));
    absolute->setSnoozeTime(Duration(600));
    absolute->setRepeatCount(2);
    QCOMPARE(absolute->nextTime(at(zone, 2024, 5, 1, 0, 0)), at(zone, 2024, 5, 10, 8, 0));
    QVERIFY(!absolute->nextTime(at(zone, 2024, 5, 10, 8, 0)).isValid());
    QCOMPARE(absolute->nextRepetition(at(zone, 2024, 5, 10, 8, 0)), at(zone, 2024, 5, 10, 8, 10));
    QVERIFY(!absolute->nextRepetition(at(zone, 2024, 5, 10, 8, 20)).isValid());
}

void tst_Alarm::equality()
{
    Alarm a(nullptr);
    Alarm b(nullptr);
    QVERIFY(a != b); // two Invalid alarms are never equal

    a.setDisplayAlarm(QStringLiteral("x"));
    b.setDisplayAlarm(QStringLiteral("x"));
    QVERIFY(a == b);
    b.setCustomProperty("APP", "KEY", QStringLiteral("ignored"));
    QVERIFY(a == b);

    // With an absolute time the offsets do not matter, only the instant.
    a.setEndOffset(Duration(60));
    a.setTime(at(berlin(), 2024, 5, 6, 9, 0));
    b.setTime(at(tokyo(), 2024, 5, 6, 16, 0));
    QVERIFY(a == b);
    b.setRepeatCount(1);
    QVERIFY(a != b);

    // Assignment takes the data but not the location radius.
    Alarm c(nullptr);
    c.setHasLocationRadius(true);
    c = b;
    QVERIFY(c.hasLocationRadius());
    QCOMPARE(c.time(), b.time());
    QCOMPARE(c.text(), QStringLiteral("x"));
}

void tst_Alarm::locationRadius()
{
    Alarm alarm(nullptr);
    alarm.setLocationRadius(100);
    alarm.setHasLocationRadius(true);
    QCOMPARE(alarm.nonOstrelCustomProperty("X-LOCATION-RADIUS"), QStringLiteral("100"));
    alarm.setLocationRadius(500); // the property follows the radius it holds
    QCOMPARE(alarm.nonOstrelCustomProperty("X-LOCATION-RADIUS"), QStringLiteral("500"));
    alarm.setHasLocationRadius(false);
    QVERIFY(alarm.nonOstrelCustomProperty("X-LOCATION-RADIUS").isNull());
}

void tst_Alarm::shiftTimes()
{
    Alarm alarm(nullptr);
    alarm.setTime(utc(2024, 5, 6, 9, 0));
    alarm.shiftTimes(QTimeZone::utc(), newYork());
    QCOMPARE(alarm.time(), at(newYork(), 2024, 5, 6, 9, 0));
    QCOMPARE(alarm.time().timeZone(), newYork());
}

void tst_Alarm::newAlarmReportedOnceEnabled()
{
    // The example of Incidence::newAlarm(): the alarm is disabled until told.
    const auto calendar = MemoryCalendar::Ptr::create(berlin());
    const Event::Ptr event(new Event);
    event->setDtStart(at(berlin(), 2025, 4, 14, 10));
    event->setDtEnd(at(berlin(), 2025, 4, 14, 11));
    QVERIFY(calendar->addEvent(event));
    const Alarm::Ptr alarm = event->newAlarm();
    alarm->setDisplayAlarm(QStringLiteral("Team meeting in 15 minutes"));
    alarm->setStartOffset(Duration(-15 * 60));
    QVERIFY(!alarm->enabled());
    const QDateTime from = at(berlin(), 2025, 4, 14, 0);
    const QDateTime to = at(berlin(), 2025, 4, 15, 0);
    QVERIFY(calendar->alarms(from, to).isEmpty());

    alarm->setEnabled(true);
    const Alarm::List due = calendar->alarms(from, to);
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.first(), alarm);
    QCOMPARE(alarm->time(), at(berlin(), 2025, 4, 14, 9, 45));
}

QTEST_GUILESS_MAIN(tst_Alarm)
#include "tst_alarm.moc"
