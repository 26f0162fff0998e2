#include <Velmora/event.h>
#include <Velmora/journal.h>
#include <Velmora/todo.h>
#include "incidencefixtures.h"
#include "testsupport.h"

#include <QMetaProperty>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace Velmora;
using namespace VelmoraTest;

using Fields = QSet<IncidenceBase::Field>;
using EventAction = std::function<void(Event &)>;
Q_DECLARE_METATYPE(EventAction)
Q_DECLARE_METATYPE(Fields)

namespace {

class TypeVisitor : public IncidenceBase::Visitor
{
public:
    bool visit(const Event::Ptr &) override
    {
        seen = QStringLiteral("event");
        return true;
    }
    bool visit(const Todo::Ptr &) override
    {
        seen = QStringLiteral("todo");
        return true;
    }
    bool visit(const Journal::Ptr &) override
    {
        seen = QStringLiteral("journal");
        return true;
    }
    QString seen;
};

} // namespace

Q_DECLARE_METATYPE(QTimeZone)

class tst_Event : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typeAnswers();
    void setterProtocol_data();
    void setterProtocol();
    void roles();
    void end_data();
    void end();
    void setDtEndDropsDuration();
    void multiDay_data();
    void multiDay();
    void multiDayCacheFollowsChanges();
    void move();
    void allDayNotifiesTwice();
    void copyAssignEquals();
    void shiftTimes();
    void journal();
};

void tst_Event::typeAnswers()
{
    Event::Ptr event(new Event);
    QCOMPARE(event->type(), IncidenceBase::TypeEvent);
    QCOMPARE(event->typeStr(), QByteArray("Event"));
    QCOMPARE(event->mimeType(), QLatin1String("application/x-vnd.nimbrel.calendar.event"));
    QCOMPARE(Event::eventMimeType(), event->mimeType());
    QCOMPARE(event->iconName(), QLatin1String("view-calendar-day"));
    QVERIFY(event->supportsGroupwareCommunication());

    Journal::Ptr journal(new Journal);
    QCOMPARE(journal->type(), IncidenceBase::TypeJournal);
    QCOMPARE(journal->typeStr(), QByteArray("Journal"));
    QCOMPARE(journal->mimeType(), QLatin1String("application/x-vnd.nimbrel.calendar.journal"));
    QCOMPARE(Journal::journalMimeType(), journal->mimeType());
    QCOMPARE(journal->iconName(), QLatin1String("view-pim-journal"));
    QVERIFY(!journal->supportsGroupwareCommunication());

    // The gadget's own properties, read and written by name.
    const QMetaObject &meta = Event::staticMetaObject;
    QCOMPARE(meta.className(), "Velmora::Event");
    const QMetaProperty transparency = meta.property(meta.indexOfProperty("transparency"));
    QVERIFY(transparency.writeOnGadget(event.data(), QVariant::fromValue(Event::Transparent)));
    QCOMPARE(event->transparency(), Event::Transparent);
    const QDateTime end = at(berlin(), 2024, 5, 6, 10);
    const QMetaProperty dtEnd = meta.property(meta.indexOfProperty("dtEnd"));
    QVERIFY(dtEnd.writeOnGadget(event.data(), end));
    QCOMPARE(dtEnd.readOnGadget(event.data()).toDateTime(), end);

    TypeVisitor visitor;
    QVERIFY(event->accept(visitor, event));
    QCOMPARE(visitor.seen, QStringLiteral("event"));
    QVERIFY(journal->accept(visitor, journal));
    QCOMPARE(visitor.seen, QStringLiteral("journal"));
}

// What the observers of an event from 09:00 to 10:00 see for each event
// setter, editable and read-only, and which fields end up dirty.
void tst_Event::setterProtocol_data()
{
    QTest::addColumn<EventAction>("action");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("pairs");
    QTest::addColumn<Fields>("dirty");

    using I = IncidenceBase;
    const QTimeZone zone = berlin();
    const QDateTime ten = at(zone, 2024, 5, 6, 10);
    struct Row
    {
        const char *name;
        EventAction action;
        int pairs;
        Fields dirty;
        int pairsReadOnly;
        Fields dirtyReadOnly;
    };
    const Row rows[] = {
            {"setDtEnd", [zone](Event &e) { e.setDtEnd(at(zone, 2024, 5, 6, 11)); }, 1,
                    {I::FieldDtEnd}, 0, {}},
            {"setDtEnd unchanged", [ten](Event &e) { e.setDtEnd(ten); }, 0, {}, 0, {}},
            // No equality test.
            {"setTransparency unchanged", [](Event &e) { e.setTransparency(Event::Opaque); }, 1,
                    {I::FieldTransparency}, 0, {}},
            // The event's own pair around the incidence's.
            {"setAllDay", [](Event &e) { e.setAllDay(true); }, 2, {I::FieldDtEnd, I::FieldDtStart},
                    0, {}},
            // Dropping the end is refused when read-only; the duration is not.
            {"setDuration", [](Event &e) { e.setDuration(Duration(1800)); }, 2,
                    {I::FieldDtEnd, I::FieldDuration}, 1, {I::FieldDuration}},
            {"shiftTimes", [zone](Event &e) { e.shiftTimes(zone, tokyo()); }, 2,
                    {I::FieldDtStart, I::FieldDtEnd}, 2, {I::FieldDtStart, I::FieldDtEnd}},
            // The start may change on a read-only event, the end may not.
            {"setDateTime RoleMove",
                    [zone](Event &e) {
                        e.setDateTime(at(zone, 2024, 5, 7, 9), IncidenceBase::RoleMove);
                    },
                    2, {I::FieldDtStart, I::FieldDtEnd}, 1, {I::FieldDtStart}},
            {"setDateTime RoleEnd",
                    [zone](Event &e) {
                        e.setDateTime(at(zone, 2024, 5, 6, 12), IncidenceBase::RoleEnd);
                    },
                    1, {I::FieldDtEnd}, 0, {}},
    };
    for (const Row &row : rows) {
        QTest::newRow(row.name) << row.action << false << row.pairs << row.dirty;
        QTest::addRow("%s, read-only", row.name)
                << row.action << true << row.pairsReadOnly << row.dirtyReadOnly;
    }
}

void tst_Event::setterProtocol()
{
    QFETCH(EventAction, action);
    QFETCH(bool, readOnly);
    QFETCH(int, pairs);
    QFETCH(Fields, dirty);

    Event event;
    event.setDtStart(at(berlin(), 2024, 5, 6, 9));
    event.setDtEnd(at(berlin(), 2024, 5, 6, 10));
    event.setReadOnly(readOnly);
    event.resetDirtyFields();
    ObserverRecorder recorder(&event);

    action(event);
    QCOMPARE(recorder.pairs(), pairs);
    QCOMPARE(event.dirtyFields(), dirty);
}

void tst_Event::roles()
{
    const QTimeZone zone = berlin();
    const QDateTime start = at(zone, 2024, 5, 6, 9);
    const QDateTime end = at(zone, 2024, 5, 6, 10);
    Event event;
    event.setDtStart(start);
    event.setDtEnd(end);
    QCOMPARE(event.dateTime(IncidenceBase::RoleCalendarHashing), start);
    QCOMPARE(event.dateTime(IncidenceBase::RoleEndRecurrenceBase), end);
    QVERIFY(!event.dateTime(IncidenceBase::RoleMove).isValid());

    // The alarm role follows the anchor of the first alarm.
    QVERIFY(!event.dateTime(IncidenceBase::RoleAlarm).isValid());
    event.newAlarm()->setEndOffset(Duration(-600));
    event.newAlarm()->setStartOffset(Duration(-600));
    QCOMPARE(event.dateTime(IncidenceBase::RoleAlarm), end);
    event.removeAlarm(event.alarms().first());
    QCOMPARE(event.dateTime(IncidenceBase::RoleAlarm), start);

    // A recurring event is not hashed under one date.
    event.recurrence()->setDaily(1);
    QVERIFY(!event.dateTime(IncidenceBase::RoleCalendarHashing).isValid());
}

void tst_Event::end_data()
{
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("storedEnd");
    QTest::addColumn<int>("durationDays"); // -1: no duration
    QTest::addColumn<int>("durationSecs"); // -1: no duration
    QTest::addColumn<QDateTime>("dtEnd");
    QTest::addColumn<QDate>("dateEnd");

    const QTimeZone zone = berlin();
    const QDateTime nine = at(zone, 2024, 5, 6, 9, 0);
    QTest::newRow("timed, two-hour duration") << false << nine << QDateTime() << -1 << 7200
                                              << nine.addSecs(7200) << QDate(2024, 5, 6);
    QTest::newRow("timed, stored end at midnight ends the day before")
            << false << nine << at(zone, 2024, 5, 7, 0, 0) << -1 << -1 << at(zone, 2024, 5, 7, 0, 0)
            << QDate(2024, 5, 6);
    QTest::newRow("timed, neither end nor duration")
            << false << nine << QDateTime() << -1 << -1 << nine << QDate(2024, 5, 6);
    QTest::newRow("timed, duration across DST counts elapsed time")
            << false << at(zone, 2024, 3, 30, 12, 0) << QDateTime() << -1 << 86400
            << at(zone, 2024, 3, 31, 13, 0) << QDate(2024, 3, 31);
    const QDateTime day(QDate(2024, 5, 6), QTime(0, 0), Qt::LocalTime);
    QTest::newRow("all-day, one day lasts from the start to the start")
            << true << day << QDateTime() << 1 << -1 << day << QDate(2024, 5, 6);
    QTest::newRow("all-day, zero days is still the start")
            << true << day << QDateTime() << 0 << -1 << day << QDate(2024, 5, 6);
    QTest::newRow("all-day, three days end on the third")
            << true << day << QDateTime() << 3 << -1 << day.addDays(2) << QDate(2024, 5, 8);
}

void tst_Event::end()
{
    QFETCH(bool, allDay);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, storedEnd);
    QFETCH(int, durationDays);
    QFETCH(int, durationSecs);
    QFETCH(QDateTime, dtEnd);
    QFETCH(QDate, dateEnd);

    Event event;
    event.setDtStart(start);
    event.setAllDay(allDay);
    if (storedEnd.isValid())
        event.setDtEnd(storedEnd);
    if (durationDays >= 0)
        event.setDuration(Duration(durationDays, Duration::Days));
    if (durationSecs >= 0)
        event.setDuration(Duration(durationSecs));

    QCOMPARE(event.dtEnd(), dtEnd);
    QCOMPARE(event.hasEndDate(), storedEnd.isValid());
    QCOMPARE(event.dateEnd(), dateEnd);
    QCOMPARE(event.dateTime(IncidenceBase::RoleEnd), dtEnd);
    QCOMPARE(event.dateTime(IncidenceBase::RoleSort), start);
}

void tst_Event::setDtEndDropsDuration()
{
    const QTimeZone zone = berlin();
    Event event;
    event.setDtStart(at(zone, 2024, 5, 6, 9, 0));
    event.setDtEnd(at(zone, 2024, 5, 6, 10, 0));
    event.setDuration(Duration(3600)); // drops the end
    QVERIFY(!event.hasEndDate());
    QVERIFY(event.hasDuration());

    // The same end as before is applied because the duration flag disagrees.
    ObserverRecorder observer(&event);
    event.resetDirtyFields();
    event.setDtEnd(at(zone, 2024, 5, 6, 10, 0));
    QVERIFY(!event.hasDuration());
    QVERIFY(event.hasEndDate());
    QCOMPARE(observer.pairs(), 1);
    QVERIFY(event.dirtyFields().contains(IncidenceBase::FieldDtEnd));

    // Now it is unchanged and silent.
    event.setDtEnd(at(zone, 2024, 5, 6, 10, 0));
    QCOMPARE(observer.pairs(), 1);
    // The same instant in another zone is a change.
    event.setDtEnd(at(tokyo(), 2024, 5, 6, 17, 0));
    QCOMPARE(observer.pairs(), 2);

    event.setReadOnly(true);
    event.setDtEnd(at(zone, 2024, 5, 6, 12, 0));
    QCOMPARE(event.dtEnd(), at(tokyo(), 2024, 5, 6, 17, 0));
}

void tst_Event::multiDay_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<bool>("expected");

    const QTimeZone zone = berlin();
    QTest::newRow("10:00 to 10:00 the next day")
            << at(zone, 2024, 5, 6, 10) << at(zone, 2024, 5, 7, 10) << QTimeZone() << true;
    QTest::newRow("22:00 to the next midnight")
            << at(zone, 2024, 5, 6, 22) << at(zone, 2024, 5, 7, 0) << QTimeZone() << false;
    QTest::newRow("midnight to midnight two days later")
            << at(zone, 2024, 5, 6, 0) << at(zone, 2024, 5, 8, 0) << QTimeZone() << true;
    QTest::newRow("within one day")
            << at(zone, 2024, 5, 6, 9) << at(zone, 2024, 5, 6, 17) << QTimeZone() << false;
    QTest::newRow("end before start")
            << at(zone, 2024, 5, 7, 9) << at(zone, 2024, 5, 6, 17) << QTimeZone() << false;
    QTest::newRow("23:00 to 01:00 in Berlin is one morning in Tokyo")
            << at(zone, 2024, 5, 6, 23) << at(zone, 2024, 5, 7, 1) << tokyo() << false;
    QTest::newRow("23:00 to 01:00 spans two days in Berlin")
            << at(zone, 2024, 5, 6, 23) << at(zone, 2024, 5, 7, 1) << berlin() << true;
}

void tst_Event::multiDay()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QTimeZone, zone);
    QFETCH(bool, expected);

    Event event;
    event.setDtStart(start);
    event.setDtEnd(end);
    QCOMPARE(event.isMultiDay(zone), expected);
}

void tst_Event::multiDayCacheFollowsChanges()
{
    const QTimeZone zone = berlin();
    Event event;
    event.setDtStart(at(zone, 2024, 5, 6, 23));
    event.setDtEnd(at(zone, 2024, 5, 7, 1));
    // A question about another zone does not change the answer for the
    // event's own zones.
    QVERIFY(!event.isMultiDay(tokyo()));
    QVERIFY(event.isMultiDay());
    QVERIFY(!event.dateTime(IncidenceBase::RoleCalendarHashing).isValid());

    event.setDtEnd(at(zone, 2024, 5, 6, 23, 30));
    QVERIFY(!event.isMultiDay());
    QCOMPARE(event.dateTime(IncidenceBase::RoleCalendarHashing), event.dtStart());
    event.setDtStart(at(zone, 2024, 5, 5, 23));
    QVERIFY(event.isMultiDay());
}

void tst_Event::move()
{
    const QTimeZone zone = berlin();
    Event event;
    event.setDtStart(at(zone, 2024, 5, 6, 9));
    event.setDateTime(at(zone, 2024, 5, 8, 14), IncidenceBase::RoleMove);
    QCOMPARE(event.dtStart(), at(zone, 2024, 5, 8, 14));
    QCOMPARE(event.dtEnd(), at(zone, 2024, 5, 8, 15)); // one hour without a length

    event.setDtEnd(at(zone, 2024, 5, 8, 16, 30));
    event.setDateTime(at(zone, 2024, 5, 9, 8), IncidenceBase::RoleMove);
    QCOMPARE(event.dtEnd(), at(zone, 2024, 5, 9, 10, 30));

    event.setDateTime(at(zone, 2024, 5, 10, 8), IncidenceBase::RoleEnd);
    QCOMPARE(event.dtEnd(), at(zone, 2024, 5, 10, 8));
    event.setDateTime(at(zone, 2024, 6, 1, 8), IncidenceBase::RoleSort); // not handled
    QCOMPARE(event.dtStart(), at(zone, 2024, 5, 9, 8));
}

void tst_Event::allDayNotifiesTwice()
{
    Event event;
    event.setDtStart(at(berlin(), 2024, 5, 6, 9));
    ObserverRecorder observer(&event);
    event.resetDirtyFields();
    event.setAllDay(true);
    // Nested: update, update, updated, updated.
    QCOMPARE(observer.pairs(), 2);
    QCOMPARE(observer.calls.size(), 4);
    QVERIFY(!observer.calls.at(1).updated && observer.calls.at(2).updated);
    QVERIFY(event.dirtyFields().contains(IncidenceBase::FieldDtEnd));
    event.setAllDay(true);
    QCOMPARE(observer.calls.size(), 4);
}

void tst_Event::copyAssignEquals()
{
    const QTimeZone zone = berlin();
    Event event;
    event.setSummary(QStringLiteral("Review"));
    event.setDtStart(at(zone, 2024, 5, 6, 9));
    event.setDtEnd(at(zone, 2024, 5, 7, 10));
    event.setTransparency(Event::Transparent);
    QVERIFY(event.isMultiDay());

    QScopedPointer<Event> copy(event.clone());
    QVERIFY(*copy == event);
    QCOMPARE(copy->transparency(), Event::Transparent);
    copy->setDtEnd(at(zone, 2024, 5, 6, 10));
    QVERIFY(*copy != event);

    // From a to-do only the common incidence part can be taken.
    Todo todo;
    todo.setSummary(QStringLiteral("From a to-do"));
    todo.setDtStart(at(zone, 2024, 6, 1, 8));
    todo.setDtDue(at(zone, 2024, 6, 2, 8));
    static_cast<IncidenceBase &>(*copy) = todo;
    QCOMPARE(copy->summary(), QStringLiteral("From a to-do"));
    QCOMPARE(copy->dtStart(), at(zone, 2024, 6, 1, 8));
    QCOMPARE(copy->transparency(), Event::Transparent);
    QCOMPARE(copy->dtEnd(), at(zone, 2024, 5, 6, 10));

    const Event fromIncidence(static_cast<const Incidence &>(todo));
    QCOMPARE(fromIncidence.summary(), QStringLiteral("From a to-do"));
    QVERIFY(!fromIncidence.hasEndDate());
    QCOMPARE(fromIncidence.transparency(), Event::Opaque);

    static_cast<IncidenceBase &>(*copy) = event;
    QVERIFY(*copy == event);
}

void tst_Event::shiftTimes()
{
    Event event;
    event.setDtStart(utc(2024, 5, 6, 9));
    event.setDtEnd(utc(2024, 5, 6, 10));
    event.shiftTimes(QTimeZone::utc(), newYork());
    QCOMPARE(event.dtStart(), at(newYork(), 2024, 5, 6, 9));
    QCOMPARE(event.dtEnd(), at(newYork(), 2024, 5, 6, 10));
    QCOMPARE(event.dtEnd().timeZone(), newYork());
}

void tst_Event::journal()
{
    const QDateTime start = at(berlin(), 2024, 5, 6, 9);
    Journal journal;
    journal.setDtStart(start);
    QVERIFY(!journal.dateTime(IncidenceBase::RoleEnd).isValid());
    QVERIFY(!journal.dateTime(IncidenceBase::RoleEndTimeZone).isValid());
    QCOMPARE(journal.dateTime(IncidenceBase::RoleSort), start);
    QCOMPARE(journal.dateTime(IncidenceBase::RoleDisplayEnd), start);

    QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Ignoring invalid status")));
    journal.setStatus(Incidence::StatusTentative);
    QCOMPARE(journal.status(), Incidence::StatusNone);
    journal.setStatus(Incidence::StatusDraft);
    QCOMPARE(journal.status(), Incidence::StatusDraft);

    journal.setDateTime(start.addDays(1), IncidenceBase::RoleMove);
    QCOMPARE(journal.dtStart(), start.addDays(1));

    QScopedPointer<Journal> copy(journal.clone());
    QVERIFY(*copy == journal);
}

QTEST_GUILESS_MAIN(tst_Event)
#include "tst_event.moc"
