#include <Velmora/alarm.h>
#include <Velmora/event.h>
#include <Velmora/freebusy.h>
#include <Velmora/journal.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>
#include "testsupport.h"

#include <QDebug>
#include <QTest>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

template <typename T>
QString debugText(const T &value)
{
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

Event::Ptr makeEvent(const QDateTime &start, const QDateTime &end = {})
{
    Event::Ptr e(new Event);
    e->setUid(QStringLiteral("abc"));
    e->setSummary(QStringLiteral("Team meeting"));
    e->setDtStart(start);
    if (end.isValid())
        e->setDtEnd(end);
    return e;
}

Event::Ptr allDayEvent(const QDate &first, const QDate &last)
{
    Event::Ptr e = makeEvent(
            QDateTime(first, QTime(0, 0), berlin()), QDateTime(last, QTime(0, 0), berlin()));
    e->setAllDay(true);
    return e;
}

} // namespace

class tst_IncidenceDebug : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void incidence_data();
    void incidence();
    void derivedHandles();
    void keepsSpaceMode();
    void alarm_data();
    void alarm();
};

void tst_IncidenceDebug::incidence_data()
{
    QTest::addColumn<IncidenceBase::Ptr>("incidence");
    QTest::addColumn<QString>("expected");

    const QTimeZone zone = berlin();
    const QString berlinStart = QStringLiteral("2025-03-10T09:00:00+01:00[Europe/Berlin]");

    QTest::newRow("null pointer") << IncidenceBase::Ptr()
                                  << QStringLiteral("Velmora::Incidence(null)");

    QTest::newRow("end on the start's day shows its clock time")
            << IncidenceBase::Ptr(makeEvent(at(zone, 2025, 3, 10, 9), at(zone, 2025, 3, 10, 10)))
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", ") + berlinStart
                    + QStringLiteral(" \u2013 10:00)");

    QTest::newRow("end with seconds keeps them")
            << IncidenceBase::Ptr(
                       makeEvent(at(zone, 2025, 3, 10, 9), at(zone, 2025, 3, 10, 9, 0, 30)))
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", ") + berlinStart
                    + QStringLiteral(" \u2013 09:00:30)");

    QTest::newRow("end on the next day is written in full")
            << IncidenceBase::Ptr(makeEvent(at(zone, 2025, 3, 10, 22), at(zone, 2025, 3, 11, 2)))
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", "
                              "2025-03-10T22:00:00+01:00[Europe/Berlin] \u2013 "
                              "2025-03-11T02:00:00+01:00[Europe/Berlin])");

    QTest::newRow("end in another zone is written in full")
            << IncidenceBase::Ptr(makeEvent(at(zone, 2025, 3, 10, 9), utc(2025, 3, 10, 9)))
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", ") + berlinStart
                    + QStringLiteral(" \u2013 2025-03-10T09:00:00Z)");

    QTest::newRow("end after a spring-forward on the same day shows its offset")
            << IncidenceBase::Ptr(makeEvent(at(zone, 2025, 3, 30, 1), at(zone, 2025, 3, 30, 4)))
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", "
                              "2025-03-30T01:00:00+01:00[Europe/Berlin] \u2013 "
                              "2025-03-30T04:00:00+02:00[Europe/Berlin])");

    Event::Ptr withDuration = makeEvent(at(zone, 2025, 3, 10, 9));
    withDuration->setDuration(Duration(5400));
    QTest::newRow("a duration gives the end")
            << IncidenceBase::Ptr(withDuration)
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", ") + berlinStart
                    + QStringLiteral(" \u2013 10:30)");

    QTest::newRow("without end or duration only the start")
            << IncidenceBase::Ptr(makeEvent(at(zone, 2025, 3, 10, 9)))
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", ") + berlinStart
                    + QStringLiteral(")");

    QTest::newRow("floating time has no offset")
            << IncidenceBase::Ptr(
                       makeEvent(QDateTime(QDate(2025, 3, 10), QTime(9, 0), Qt::LocalTime)))
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", 2025-03-10T09:00:00)");

    QTest::newRow("all-day event of one day shows one date")
            << IncidenceBase::Ptr(allDayEvent(QDate(2025, 3, 10), QDate(2025, 3, 10)))
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", 2025-03-10)");

    QTest::newRow("all-day event over days shows both dates")
            << IncidenceBase::Ptr(allDayEvent(QDate(2025, 3, 10), QDate(2025, 3, 12)))
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", "
                              "2025-03-10 \u2013 2025-03-12)");

    Event::Ptr recurring = makeEvent(at(zone, 2025, 3, 10, 9), at(zone, 2025, 3, 10, 10));
    recurring->recurrence()->setDaily(1);
    QTest::newRow("recurring") << IncidenceBase::Ptr(recurring)
                               << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", ")
                    + berlinStart + QStringLiteral(" \u2013 10:00, recurs)");

    Event::Ptr exception = makeEvent(at(zone, 2025, 3, 11, 9, 30), at(zone, 2025, 3, 11, 10));
    exception->setRecurrenceId(at(zone, 2025, 3, 11, 9));
    exception->setReadOnly(true);
    QTest::newRow("exception occurrence, read-only")
            << IncidenceBase::Ptr(exception)
            << QStringLiteral("Velmora::Event(uid \"abc\", \"Team meeting\", "
                              "2025-03-11T09:30:00+01:00[Europe/Berlin] \u2013 10:00, "
                              "recurrence id 2025-03-11T09:00:00+01:00[Europe/Berlin], read-only)");

    Event::Ptr quoted = makeEvent(at(zone, 2025, 3, 10, 9));
    quoted->setSummary(QStringLiteral("Say \"hi\""));
    quoted->setUid(QString());
    QTest::newRow("summary quotes are escaped, an empty uid is shown")
            << IncidenceBase::Ptr(quoted)
            << QStringLiteral("Velmora::Event(uid \"\", \"Say \\\"hi\\\"\", ") + berlinStart
                    + QStringLiteral(")");

    Todo::Ptr todo(new Todo);
    todo->setUid(QStringLiteral("t1"));
    todo->setSummary(QStringLiteral("File taxes"));
    todo->setDtDue(at(zone, 2025, 4, 30, 23, 59));
    todo->setPercentComplete(40);
    QTest::newRow("to-do with a due date and progress")
            << IncidenceBase::Ptr(todo)
            << QStringLiteral("Velmora::Todo(uid \"t1\", \"File taxes\", "
                              "due 2025-04-30T23:59:00+02:00[Europe/Berlin], 40%)");

    Todo::Ptr done(new Todo);
    done->setUid(QStringLiteral("t2"));
    done->setDtStart(at(zone, 2025, 3, 10, 9));
    done->setCompleted(true);
    QTest::newRow("completed to-do without summary") << IncidenceBase::Ptr(done)
                                                     << QStringLiteral("Velmora::Todo(uid \"t2\", ")
                    + berlinStart + QStringLiteral(", completed)");

    Journal::Ptr journal(new Journal);
    journal->setUid(QStringLiteral("j1"));
    journal->setSummary(QStringLiteral("Diary"));
    journal->setDtStart(at(zone, 2025, 3, 10, 9));
    QTest::newRow("journal") << IncidenceBase::Ptr(journal)
                             << QStringLiteral("Velmora::Journal(uid \"j1\", \"Diary\", ")
                    + berlinStart + QStringLiteral(")");

    FreeBusy::Ptr freeBusy(new FreeBusy(at(zone, 2025, 3, 10, 9), utc(2025, 3, 10, 16)));
    freeBusy->setUid(QStringLiteral("f1"));
    freeBusy->addPeriod(utc(2025, 3, 10, 9), utc(2025, 3, 10, 10));
    QTest::newRow("free/busy record, start kept in UTC")
            << IncidenceBase::Ptr(freeBusy)
            << QStringLiteral("Velmora::FreeBusy(uid \"f1\", 2025-03-10T08:00:00Z \u2013 16:00, "
                              "1 period)");
}

void tst_IncidenceDebug::incidence()
{
    QFETCH(IncidenceBase::Ptr, incidence);
    QFETCH(QString, expected);
    QCOMPARE(debugText(incidence), expected);
}

// Qt's own template for any shared pointer matches a derived handle exactly,
// so each handle type needs an overload of its own to be described.
void tst_IncidenceDebug::derivedHandles()
{
    const Event::Ptr e = makeEvent(at(berlin(), 2025, 3, 10, 9));
    const QString expected = debugText(IncidenceBase::Ptr(e));
    QVERIFY(expected.startsWith(QLatin1String("Velmora::Event(")));
    QCOMPARE(debugText(e), expected);
    QCOMPARE(debugText(e.staticCast<Incidence>()), expected);

    const Todo::Ptr todo(new Todo);
    QCOMPARE(debugText(todo), debugText(IncidenceBase::Ptr(todo)));
    const Journal::Ptr journal(new Journal);
    QCOMPARE(debugText(journal), debugText(IncidenceBase::Ptr(journal)));
    const FreeBusy::Ptr freeBusy(new FreeBusy);
    QCOMPARE(debugText(freeBusy), debugText(IncidenceBase::Ptr(freeBusy)));

    QCOMPARE(debugText(Event::Ptr()), QStringLiteral("Velmora::Incidence(null)"));
}

void tst_IncidenceDebug::keepsSpaceMode()
{
    QString text;
    QDebug(&text) << IncidenceBase::Ptr() << 1 << Alarm::Ptr() << 2;
    QCOMPARE(text, QStringLiteral("Velmora::Incidence(null) 1 Velmora::Alarm(null) 2 "));
}

void tst_IncidenceDebug::alarm_data()
{
    QTest::addColumn<Alarm::Ptr>("alarm");
    QTest::addColumn<QString>("expected");

    QTest::newRow("null pointer") << Alarm::Ptr() << QStringLiteral("Velmora::Alarm(null)");

    QTest::newRow("new alarm") << Alarm::Ptr(new Alarm(
            nullptr)) << QStringLiteral("Velmora::Alarm(Invalid, start offset 0s, disabled)");

    Alarm::Ptr display(new Alarm(nullptr));
    display->setDisplayAlarm(QStringLiteral("Stand up"));
    display->setEndOffset(Duration(-900));
    display->setEnabled(true);
    QTest::newRow("display alarm before the end")
            << display
            << QStringLiteral("Velmora::Alarm(Display, \"Stand up\", end offset -900s, enabled)");

    Alarm::Ptr audio(new Alarm(nullptr));
    audio->setAudioAlarm(QStringLiteral("bell.wav"));
    audio->setTime(at(berlin(), 2025, 3, 10, 8, 45));
    audio->setRepeatCount(3);
    audio->setSnoozeTime(Duration(300));
    QTest::newRow("audio alarm at a time, repeating")
            << audio
            << QStringLiteral("Velmora::Alarm(Audio, \"bell.wav\", "
                              "at 2025-03-10T08:45:00+01:00[Europe/Berlin], "
                              "repeats 3 times every 300s, disabled)");

    Alarm::Ptr procedure(new Alarm(nullptr));
    procedure->setProcedureAlarm(QStringLiteral("/usr/bin/notify"), QStringLiteral("--urgent"));
    procedure->setStartOffset(Duration(-1, Duration::Days));
    QTest::newRow("procedure alarm a day before the start")
            << procedure
            << QStringLiteral("Velmora::Alarm(Procedure, \"/usr/bin/notify\", "
                              "arguments \"--urgent\", start offset -1d, disabled)");

    Alarm::Ptr email(new Alarm(nullptr));
    email->setEmailAlarm(QStringLiteral("Reminder"), QStringLiteral("Body"), {});
    QTest::newRow("email alarm shows its subject")
            << email
            << QStringLiteral("Velmora::Alarm(Email, \"Reminder\", start offset 0s, disabled)");
}

void tst_IncidenceDebug::alarm()
{
    QFETCH(Alarm::Ptr, alarm);
    QFETCH(QString, expected);
    QCOMPARE(debugText(alarm), expected);
}

QTEST_GUILESS_MAIN(tst_IncidenceDebug)
#include "tst_incidencedebug.moc"
