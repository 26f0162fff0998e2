#include "compat_p.h"
#include "ruletext.h"
#include "testsupport.h"
#include "valueprinters.h"

#include <Velmora/alarm.h>
#include <Velmora/event.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/todo.h>

#include <QLoggingCategory>
#include <QTest>

#include <memory>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// The most derived adjustment class of an object, tested from the leaves of
// the class tree up, since each class is also its bases.
QString kind(const Compat *compat)
{
    if (dynamic_cast<const CompatPre410 *>(compat))
        return QStringLiteral("CompatPre410");
    if (dynamic_cast<const CompatDecorator *>(compat))
        return QStringLiteral("CompatDecorator");
    if (dynamic_cast<const CompatPre31 *>(compat))
        return QStringLiteral("CompatPre31");
    if (dynamic_cast<const CompatPre32 *>(compat))
        return QStringLiteral("CompatPre32");
    if (dynamic_cast<const CompatPre34 *>(compat))
        return QStringLiteral("CompatPre34");
    if (dynamic_cast<const CompatPre35 *>(compat))
        return QStringLiteral("CompatPre35");
    if (dynamic_cast<const Compat32PrereleaseVersions *>(compat))
        return QStringLiteral("Compat32PrereleaseVersions");
    if (dynamic_cast<const CompatOutlook9 *>(compat))
        return QStringLiteral("CompatOutlook9");
    return compat ? QStringLiteral("Compat") : QString();
}

std::unique_ptr<Compat> make(const QString &kind)
{
    if (kind == QLatin1String("CompatPre31"))
        return std::make_unique<CompatPre31>();
    if (kind == QLatin1String("CompatPre32"))
        return std::make_unique<CompatPre32>();
    if (kind == QLatin1String("CompatPre34"))
        return std::make_unique<CompatPre34>();
    if (kind == QLatin1String("CompatPre35"))
        return std::make_unique<CompatPre35>();
    if (kind == QLatin1String("Compat32PrereleaseVersions"))
        return std::make_unique<Compat32PrereleaseVersions>();
    if (kind == QLatin1String("CompatOutlook9"))
        return std::make_unique<CompatOutlook9>();
    if (kind == QLatin1String("CompatPre410 on CompatPre31"))
        return std::make_unique<CompatPre410>(new CompatPre31);
    if (kind == QLatin1String("CompatPre410 on CompatPre34"))
        return std::make_unique<CompatPre410>(new CompatPre34);
    if (kind == QLatin1String("CompatPre410 on Compat"))
        return std::make_unique<CompatPre410>(new Compat);
    return std::make_unique<Compat>();
}

// A recurring event starting at start with the rule as its default RRULE.
Event::Ptr recurringEvent(const QDateTime &start, const QString &rule, bool allDay = false)
{
    Event::Ptr event(new Event);
    event->setDtStart(start);
    event->setAllDay(allDay);
    auto r = ruleFromText(rule, start);
    r->setAllDay(allDay);
    event->recurrence()->addRRule(r.release());
    return event;
}

} // namespace

class tst_Compat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void factory_data();
    void factory();
    void fixPriority_data();
    void fixPriority();
    void otherHooks_data();
    void otherHooks();
    void outlookAlarms_data();
    void outlookAlarms();
    void createdFromDtStamp_data();
    void createdFromDtStamp();
    void pre35StartOutsideRule_data();
    void pre35StartOutsideRule();
    void pre32CountsExcludedDates_data();
    void pre32CountsExcludedDates();
    void pre31CountConversion_data();
    void pre31CountConversion();
    void pre31CountCountsAStartOffTheRule();
    void pre31YearDays_data();
    void pre31YearDays();
    void emptySummary_data();
    void emptySummary();
};

void tst_Compat::initTestCase()
{
    // The factory reports some of its choices at debug level.
    QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora.debug=true"));
}

void tst_Compat::cleanupTestCase()
{
    QLoggingCategory::setFilterRules(QString());
}

void tst_Compat::factory_data()
{
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QString>("implementationVersion");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("decorated");
    QTest::addColumn<QString>("message");

    const QString v10 = QStringLiteral("1.0");
    const QString none;
    QTest::newRow("Quillet 3.2 pre is the prerelease")
            << "-//Ostrel//NONSGML Quillet 3.2 pre//EN" << v10 << "Compat32PrereleaseVersions"
            << QString() << "Generating compat for Quillet 3.2 pre";
    QTest::newRow("Quillet 3.2 without the release word")
            << "-//Ostrel//NONSGML Quillet 3.2//EN" << v10 << "CompatPre34" << QString()
            << QString();
    QTest::newRow("Quillet 3.2 with another release word")
            << "-//Ostrel//NONSGML Quillet 3.2 beta//EN" << v10 << "CompatPre34" << QString()
            << QString();
    QTest::newRow("Quillet 3.2.1 pre is no prerelease of 3.2")
            << "-//Ostrel//NONSGML Quillet 3.2.1 pre//EN" << v10 << "CompatPre34" << QString()
            << QString();
    QTest::newRow("Quillet 3.3 pre") << "-//Ostrel//NONSGML Quillet 3.3 pre//EN" << v10
                                     << "CompatPre34" << QString() << QString();
    QTest::newRow("Quillet 3.5 needs nothing")
            << "-//Ostrel//NONSGML Quillet 3.5//EN" << v10 << "Compat" << QString() << QString();
    QTest::newRow("Quillet 3.4.99 is before 3.5") << "-//Ostrel//NONSGML Quillet 3.4.99//EN" << v10
                                                  << "CompatPre35" << QString() << QString();
    QTest::newRow("Quillet 3.4") << "-//Ostrel//NONSGML Quillet 3.4//EN" << v10 << "CompatPre35"
                                 << QString() << QString();
    QTest::newRow("Quillet 3.3.9") << "-//Ostrel//NONSGML Quillet 3.3.9//EN" << v10 << "CompatPre34"
                                   << QString() << QString();
    QTest::newRow("Quillet 3.1.99 is before 3.2") << "-//Ostrel//NONSGML Quillet 3.1.99//EN" << v10
                                                  << "CompatPre32" << QString() << QString();
    QTest::newRow("Quillet 3.1") << "-//Ostrel//NONSGML Quillet 3.1//EN" << v10 << "CompatPre32"
                                 << QString() << QString();
    QTest::newRow("Quillet 3.0.99 is before 3.1") << "-//Ostrel//NONSGML Quillet 3.0.99//EN" << v10
                                                  << "CompatPre31" << QString() << QString();
    QTest::newRow("Quillet 2.2") << "-//Ostrel//NONSGML Quillet 2.2//EN" << v10 << "CompatPre31"
                                 << QString() << QString();
    QTest::newRow("Quillet version that is no number reads as 0")
            << "-//Ostrel//NONSGML Quillet x.y//EN" << v10 << "CompatPre31" << QString()
            << QString();
    QTest::newRow("Quillet 4.0 needs nothing")
            << "-//Ostrel//NONSGML Quillet 4.0//EN" << v10 << "Compat" << QString() << QString();
    QTest::newRow("Quillet without a space after it")
            << "-//Ostrel//NONSGML Quillet//EN" << v10 << "Compat" << QString() << QString();
    QTest::newRow("Quillet version without an end")
            << "-//Ostrel//NONSGML Quillet 3.1" << v10 << "Compat" << QString() << QString();
    QTest::newRow("the version follows the Quillet it belongs to")
            << "-//Ostrel 3.0//NONSGML Quillet 3.5//EN" << v10 << "Compat" << QString()
            << QString();
    QTest::newRow("quillet in lower case is another producer")
            << "-//Ostrel//NONSGML quillet 3.1//EN" << none << "Compat" << QString() << QString();
    QTest::newRow("Outlook 9.0") << "-//Microsoft Corporation//Outlook 9.0 MIMEDIR//EN" << none
                                 << "CompatOutlook9" << QString()
                                 << "Generating compat for Outlook < 2000 (Outlook 9.0)";
    QTest::newRow("Outlook 10.0 needs nothing")
            << "-//Microsoft Corporation//Outlook 10.0 MIMEDIR//EN" << none << "Compat" << QString()
            << QString();
    QTest::newRow("Quillet goes before Outlook 9.0")
            << "-//Ostrel//NONSGML Quillet 3.4 for Outlook 9.0//EN" << v10 << "CompatPre35"
            << QString() << QString();
    QTest::newRow("another producer") << "-//Google Inc//Google Calendar 70.9054//EN" << none
                                      << "Compat" << QString() << QString();
    QTest::newRow("empty product id") << "" << none << "Compat" << QString() << QString();

    // Without an implementation version the maker's own products are wrapped.
    QTest::newRow("pellun without implementation version")
            << "-//Ostrel//NONSGML pellun 4.3//EN" << none << "CompatPre410"
            << "Compat" << QString();
    QTest::newRow("pellun with implementation version")
            << "-//Ostrel//NONSGML pellun 4.3//EN" << v10 << "Compat" << QString() << QString();
    QTest::newRow("Pellun in another case is another producer")
            << "-//Ostrel//NONSGML Pellun 4.3//EN" << none << "Compat" << QString() << QString();
    QTest::newRow("Sorvik without implementation version")
            << "-//Ostrel//NONSGML Sorvik 1.2//EN" << none << "CompatPre410"
            << "Compat" << QString();
    QTest::newRow("Quillet 3.1.2 without implementation version")
            << "-//Ostrel//NONSGML Quillet 3.1.2//EN" << none << "CompatPre410"
            << "CompatPre32" << QString();
    QTest::newRow("Quillet 3.2 pre without implementation version")
            << "-//Ostrel//NONSGML Quillet 3.2 pre//EN" << none << "CompatPre410"
            << "Compat32PrereleaseVersions"
            << "Generating compat for Quillet 3.2 pre";
    QTest::newRow("Quillet without version nor implementation version")
            << "-//Ostrel//NONSGML Quillet//EN" << none << "CompatPre410"
            << "Compat" << QString();
}

void tst_Compat::factory()
{
    QFETCH(QString, productId);
    QFETCH(QString, implementationVersion);
    QFETCH(QString, expected);
    QFETCH(QString, decorated);
    QFETCH(QString, message);

    if (!message.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    const std::unique_ptr<Compat> compat(
            CompatFactory::createCompat(productId, implementationVersion));
    QVERIFY(compat);
    QCOMPARE(kind(compat.get()), expected);
    const auto *decorator = dynamic_cast<const CompatDecorator *>(compat.get());
    QCOMPARE(decorator ? kind(decorator->decorated()) : QString(), decorated);
}

void tst_Compat::fixPriority_data()
{
    QTest::addColumn<QString>("compat");
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("expected");

    const QList<int> scale {0, 1, 2, 3, 4, 5, 6, 9, -1};
    const QList<int> pre34 {0, 1, 3, 5, 7, 9, 6, 9, -1};
    for (const char *name :
            {"CompatPre34", "CompatPre32", "CompatPre31", "CompatPre410 on CompatPre34"}) {
        for (int i = 0; i < scale.size(); ++i)
            QTest::addRow("%s %d", name, scale[i]) << name << scale[i] << pre34[i];
    }
    for (const char *name : {"Compat", "CompatPre35", "CompatOutlook9", "CompatPre410 on Compat"}) {
        for (const int p : {1, 2, 5})
            QTest::newRow(QByteArray(name)
                                  .append(' ')
                                  .append(QByteArray::number(p))
                                  .append(" stays")
                                  .constData())
                    << name << p << p;
    }
}

void tst_Compat::fixPriority()
{
    QFETCH(QString, compat);
    QFETCH(int, priority);
    QFETCH(int, expected);
    QCOMPARE(make(compat)->fixPriority(priority), expected);
}

void tst_Compat::otherHooks_data()
{
    QTest::addColumn<QString>("compat");
    QTest::addColumn<int>("endShift");
    QTest::addColumn<bool>("timeZoneShift");

    QTest::newRow("Compat") << "Compat" << 0 << true;
    QTest::newRow("CompatPre31 undoes the inclusive end") << "CompatPre31" << 1 << true;
    QTest::newRow("CompatPre32") << "CompatPre32" << 0 << true;
    QTest::newRow("Compat32PrereleaseVersions") << "Compat32PrereleaseVersions" << 0 << false;
    QTest::newRow("decorated CompatPre31") << "CompatPre410 on CompatPre31" << 1 << true;
}

void tst_Compat::otherHooks()
{
    QFETCH(QString, compat);
    QFETCH(int, endShift);
    QFETCH(bool, timeZoneShift);

    const auto c = make(compat);
    QDate end(2001, 12, 31);
    c->fixFloatingEnd(end);
    QCOMPARE(end, QDate(2001, 12, 31).addDays(endShift));
    QCOMPARE(c->useTimeZoneShift(), timeZoneShift);
}

void tst_Compat::outlookAlarms_data()
{
    QTest::addColumn<QString>("compat");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<Duration>("offset");
    QTest::addColumn<Duration>("expected");

    QTest::newRow("15 minutes become -15 minutes") << "CompatOutlook9"
                                                   << "start" << Duration(900) << Duration(-900);
    QTest::newRow("a negative offset stays") << "CompatOutlook9"
                                             << "start" << Duration(-900) << Duration(-900);
    QTest::newRow("an offset of 0 stays") << "CompatOutlook9"
                                          << "start" << Duration(0) << Duration(0);
    QTest::newRow("a day becomes -86400 seconds")
            << "CompatOutlook9"
            << "start" << Duration(1, Duration::Days) << Duration(-86400);
    QTest::newRow("a negative day stays a day")
            << "CompatOutlook9"
            << "start" << Duration(-1, Duration::Days) << Duration(-1, Duration::Days);
    QTest::newRow("an end offset stays") << "CompatOutlook9"
                                         << "end" << Duration(900) << Duration(900);
    QTest::newRow("other producers keep the sign") << "Compat"
                                                   << "start" << Duration(900) << Duration(900);
}

void tst_Compat::outlookAlarms()
{
    QFETCH(QString, compat);
    QFETCH(QString, trigger);
    QFETCH(Duration, offset);
    QFETCH(Duration, expected);

    Event::Ptr event(new Event);
    event->setDtStart(at(berlin(), 2024, 1, 15, 9));
    const Alarm::Ptr alarm = event->newAlarm();
    const Alarm::Ptr timed = event->newAlarm();
    timed->setTime(utc(2024, 1, 15, 7));
    if (trigger == QLatin1String("end"))
        alarm->setEndOffset(offset);
    else
        alarm->setStartOffset(offset);

    make(compat)->fixAlarms(event);
    if (trigger == QLatin1String("end")) {
        QVERIFY(alarm->hasEndOffset());
        QCOMPARE(alarm->endOffset(), expected);
    } else {
        QVERIFY(alarm->hasStartOffset());
        QCOMPARE(alarm->startOffset(), expected);
    }
    QVERIFY(timed->hasTime());
    QCOMPARE(timed->time(), utc(2024, 1, 15, 7));
}

void tst_Compat::createdFromDtStamp_data()
{
    QTest::addColumn<QString>("compat");
    QTest::addColumn<QDateTime>("dtstamp");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("before 4.10 the stamp is the creation")
            << "CompatPre410 on Compat" << utc(2010, 5, 1, 12) << true;
    QTest::newRow("before 4.10 without a stamp")
            << "CompatPre410 on Compat" << QDateTime() << false;
    QTest::newRow("current producers keep CREATED") << "Compat" << utc(2010, 5, 1, 12) << false;
    QTest::newRow("older adjustments keep CREATED")
            << "CompatPre31" << utc(2010, 5, 1, 12) << false;
}

void tst_Compat::createdFromDtStamp()
{
    QFETCH(QString, compat);
    QFETCH(QDateTime, dtstamp);
    QFETCH(bool, replaced);

    const QDateTime created = utc(2009, 1, 1, 8);
    Todo::Ptr todo(new Todo);
    todo->setCreated(created);
    make(compat)->setCreatedToDtStamp(todo, dtstamp);
    QCOMPARE(todo->created(), replaced ? dtstamp : created);
}

void tst_Compat::pre35StartOutsideRule_data()
{
    QTest::addColumn<QString>("compat");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("excluded");

    QTest::newRow("start on a Monday, rule on Tuesdays") << "CompatPre35"
                                                         << "FREQ=WEEKLY;BYDAY=TU" << true;
    QTest::newRow("start that fits the rule") << "CompatPre35"
                                              << "FREQ=WEEKLY;BYDAY=MO,TU" << false;
    QTest::newRow("start outside the months") << "CompatPre34"
                                              << "FREQ=YEARLY;BYMONTH=3" << true;
    QTest::newRow("through CompatPre32") << "CompatPre32"
                                         << "FREQ=WEEKLY;BYDAY=TU" << true;
    QTest::newRow("current producers keep the start") << "Compat"
                                                      << "FREQ=WEEKLY;BYDAY=TU" << false;
}

void tst_Compat::pre35StartOutsideRule()
{
    QFETCH(QString, compat);
    QFETCH(QString, rule);
    QFETCH(bool, excluded);

    const QDateTime start = at(berlin(), 2024, 1, 15, 9); // a Monday
    const Event::Ptr event = recurringEvent(start, rule);
    make(compat)->fixRecurrence(event);
    QCOMPARE(event->recurrence()->exDateTimes(),
            excluded ? QList<QDateTime> {start} : QList<QDateTime>());
}

void tst_Compat::pre32CountsExcludedDates_data()
{
    QTest::addColumn<QString>("compat");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QList<QDate>>("exDates");
    QTest::addColumn<int>("expected");

    const QList<QDate> two {QDate(2024, 1, 17), QDate(2024, 1, 19)};
    QTest::newRow("two excluded dates add two") << "CompatPre32"
                                                << "FREQ=DAILY;COUNT=5" << two << 7;
    QTest::newRow("no excluded dates") << "CompatPre32"
                                       << "FREQ=DAILY;COUNT=5" << QList<QDate>() << 5;
    QTest::newRow("an endless rule stays endless") << "CompatPre32"
                                                   << "FREQ=DAILY" << two << -1;
    QTest::newRow("an end date stays") << "CompatPre32"
                                       << "FREQ=DAILY;UNTIL=20240201T000000Z" << two << 0;
    QTest::newRow("not from 3.2 on") << "CompatPre34"
                                     << "FREQ=DAILY;COUNT=5" << two << 5;
}

void tst_Compat::pre32CountsExcludedDates()
{
    QFETCH(QString, compat);
    QFETCH(QString, rule);
    QFETCH(QList<QDate>, exDates);
    QFETCH(int, expected);

    const Event::Ptr event = recurringEvent(at(berlin(), 2024, 1, 15, 9), rule);
    event->recurrence()->setExDates(exDates);
    make(compat)->fixRecurrence(event);
    QCOMPARE(event->recurrence()->duration(), expected);
    QVERIFY(event->recurrence()->exDateTimes().isEmpty());
}

void tst_Compat::pre31CountConversion_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QDateTime>("last");

    const QTimeZone zone = berlin();
    // The count was one of periods; the rule now ends with the last period.
    QTest::newRow("three years") << "FREQ=YEARLY;COUNT=3" << at(zone, 2001, 5, 1, 9) << 3
                                 << at(zone, 2003, 5, 1, 9);
    QTest::newRow("two years of two months")
            << "FREQ=YEARLY;BYMONTH=5,6;COUNT=2" << at(zone, 2001, 5, 1, 9) << 4
            << at(zone, 2002, 6, 1, 9);
    QTest::newRow("three periods of two years")
            << "FREQ=YEARLY;INTERVAL=2;COUNT=3" << at(zone, 2001, 5, 1, 9) << 3
            << at(zone, 2005, 5, 1, 9);
    QTest::newRow("three months of two days, over the new year")
            << "FREQ=MONTHLY;BYMONTHDAY=1,15;COUNT=3" << at(zone, 2001, 11, 15, 9) << 5
            << at(zone, 2002, 1, 15, 9);
    QTest::newRow("every other month into February")
            << "FREQ=MONTHLY;INTERVAL=2;COUNT=2" << at(zone, 2001, 12, 10, 9) << 2
            << at(zone, 2002, 2, 10, 9);
    QTest::newRow("end of a leap February")
            << "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=4" << at(zone, 2003, 11, 30, 9) << 4
            << at(zone, 2004, 2, 29, 9);
    QTest::newRow("two weeks of three days")
            << "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=2" << at(zone, 2001, 5, 2, 9) << 5
            << at(zone, 2001, 5, 11, 9);
    QTest::newRow("two periods of two weeks")
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=2" << at(zone, 2001, 5, 1, 9) << 4
            << at(zone, 2001, 5, 17, 9);
    // The last day of the last period counts as a whole.
    QTest::newRow("a Sunday occurrence closes the last week")
            << "FREQ=WEEKLY;BYDAY=SA,SU;COUNT=1" << at(zone, 2001, 5, 5, 9) << 2
            << at(zone, 2001, 5, 6, 9);
    QTest::newRow("all-day weekend") << "FREQ=WEEKLY;BYDAY=SA,SU;COUNT=1" << at(zone, 2001, 5, 5)
                                     << 2 << at(zone, 2001, 5, 6);
    QTest::newRow("last day of the last month")
            << "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=3" << at(zone, 2001, 1, 31, 18) << 3
            << at(zone, 2001, 3, 31, 18);
    QTest::newRow("New Year's Eve of the last year")
            << "FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=31;COUNT=2" << at(zone, 2001, 12, 31, 23, 30) << 2
            << at(zone, 2002, 12, 31, 23, 30);
    // Other frequencies counted occurrences already.
    QTest::newRow("a daily count stays")
            << "FREQ=DAILY;COUNT=5" << at(zone, 2001, 5, 1, 9) << 5 << at(zone, 2001, 5, 5, 9);
    QTest::newRow("an endless rule stays endless")
            << "FREQ=YEARLY" << at(zone, 2001, 5, 1, 9) << -1 << QDateTime();
}

void tst_Compat::pre31CountConversion()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(int, expected);
    QFETCH(QDateTime, last);

    const Event::Ptr event = recurringEvent(start, rule, start.time() == QTime(0, 0));
    CompatPre31().fixRecurrence(event);
    RecurrenceRule *r = event->recurrence()->defaultRRule();
    QVERIFY(r);
    QCOMPARE(r->duration(), expected);
    QVERIFY(event->recurrence()->exDateTimes().isEmpty());
    QCOMPARE(r->endDt(), last);
}

// The start is the first of a count also where the rule does not produce it
// (RFC 5545 §3.8.5.3), so the converted count holds it besides the rule's
// own. These producers did not list such a start, which the older fix keeps
// out with an EXDATE: the occurrences are the rule's of the two weeks.
void tst_Compat::pre31CountCountsAStartOffTheRule()
{
    const QTimeZone zone = berlin();
    // A Tuesday start of a Monday/Wednesday/Friday rule counted in weeks.
    const Event::Ptr event = recurringEvent(
            at(zone, 2001, 5, 1, 9), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=2"));
    CompatPre31().fixRecurrence(event);
    const Recurrence *recurrence = event->recurrence();
    QCOMPARE(recurrence->duration(), 6);
    QCOMPARE(recurrence->timesInInterval(at(zone, 2001, 4, 30), at(zone, 2001, 6, 1)),
            (QList<QDateTime> {at(zone, 2001, 5, 2, 9), at(zone, 2001, 5, 4, 9),
                    at(zone, 2001, 5, 7, 9), at(zone, 2001, 5, 9, 9), at(zone, 2001, 5, 11, 9)}));
    QVERIFY(!recurrence->getNextDateTime(at(zone, 2001, 5, 11, 9)).isValid());
}

void tst_Compat::pre31YearDays_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QList<int>>("months");

    QTest::newRow("days become their months")
            << "FREQ=YEARLY;BYYEARDAY=1,32,33" << QList<int> {1, 2};
    QTest::newRow("months already listed stay first")
            << "FREQ=YEARLY;BYMONTH=2;BYYEARDAY=1,40" << QList<int> {2, 1};
    QTest::newRow("day 60 in a leap year is in February")
            << "FREQ=YEARLY;BYYEARDAY=60,366" << QList<int> {2, 12};
}

void tst_Compat::pre31YearDays()
{
    QFETCH(QString, rule);
    QFETCH(QList<int>, months);

    const Event::Ptr event = recurringEvent(at(berlin(), 2004, 1, 1, 9), rule);
    CompatPre31().fixRecurrence(event);
    const RecurrenceRule *r = event->recurrence()->defaultRRuleConst();
    QCOMPARE(r->byMonths(), months);
    QVERIFY(r->byYearDays().isEmpty());
}

void tst_Compat::emptySummary_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expectedSummary");
    QTest::addColumn<QString>("expectedDescription");

    QTest::newRow("a one-line description becomes the summary") << ""
                                                                << "Lunch"
                                                                << "Lunch"
                                                                << "";
    QTest::newRow("surrounding white space is dropped") << ""
                                                        << "  Lunch \n"
                                                        << "Lunch"
                                                        << "";
    QTest::newRow("the first line of several") << ""
                                               << "Lunch\nwith Anna\nat noon"
                                               << "Lunch"
                                               << "Lunch\nwith Anna\nat noon";
    QTest::newRow("leading empty lines do not count") << ""
                                                      << "\n\nLunch\nwith Anna"
                                                      << "Lunch"
                                                      << "\n\nLunch\nwith Anna";
    QTest::newRow("a summary stays") << "Meeting"
                                     << "Lunch"
                                     << "Meeting"
                                     << "Lunch";
    QTest::newRow("nothing to take") << ""
                                     << ""
                                     << ""
                                     << "";
}

void tst_Compat::emptySummary()
{
    QFETCH(QString, summary);
    QFETCH(QString, description);
    QFETCH(QString, expectedSummary);
    QFETCH(QString, expectedDescription);

    // The rule holds for the old producers that need it, through decorators
    // too; today's producers keep both texts as written.
    for (const char *compat : {"CompatOutlook9", "CompatPre410 on CompatPre31"}) {
        Event::Ptr event(new Event);
        event->setSummary(summary);
        event->setDescription(description);
        make(QLatin1String(compat))->fixEmptySummary(event);
        QCOMPARE(event->summary(), expectedSummary);
        QCOMPARE(event->description(), expectedDescription);
    }
    Todo::Ptr todo(new Todo);
    todo->setSummary(summary);
    todo->setDescription(description);
    CompatPre35().fixEmptySummary(todo);
    QCOMPARE(todo->summary(), expectedSummary);
    QCOMPARE(todo->description(), expectedDescription);

    Event::Ptr current(new Event);
    current->setSummary(summary);
    current->setDescription(description);
    Compat().fixEmptySummary(current);
    QCOMPARE(current->summary(), summary);
    QCOMPARE(current->description(), description);
}

QTEST_GUILESS_MAIN(tst_Compat)
#include "tst_compat.moc"
