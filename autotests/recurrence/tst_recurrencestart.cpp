#include "recurrence_p.h"

#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/recurrence.h>

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QTest>

#include <algorithm>

using namespace Velmora;

// The start of a recurring event as the calendar queries see it: the first
// instance of the set whatever the rule says (RFC 5545 §3.8.5.3), and a start
// written inside a spring-forward gap, whose series keeps the time of day
// written (RFC 5545 §3.3.10).
class tst_RecurrenceStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startOffRuleEverywhere();
    void startInGap_data();
    void startInGap();
    void startInGapClearedBySetters();
};

namespace {

MemoryCalendar::Ptr load(const QString &file, const QTimeZone &zone)
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(zone));
    ICalFormat format;
    if (!format.load(calendar, QFINDTESTDATA(QStringLiteral("data/") + file)))
        return {};
    return calendar;
}

QList<QDateTime> inUtc(const QList<QDateTime> &list)
{
    QList<QDateTime> result;
    for (const QDateTime &dt : list)
        result.append(dt.toUTC());
    return result;
}

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

} // namespace

void tst_RecurrenceStart::startOffRuleEverywhere()
{
    // A Tuesday start of a Monday/Wednesday/Friday rule with COUNT=5.
    const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
    const MemoryCalendar::Ptr calendar = load(QStringLiteral("start-off-rule.ics"), newYork);
    QVERIFY(calendar);
    const Event::List events = calendar->rawEvents();
    QCOMPARE(events.size(), 1);
    const Event::Ptr event = events.first();
    const Recurrence *recurrence = event->recurrence();
    const auto at = [&](int d) { return QDateTime(QDate(2025, 1, d), QTime(8, 30), newYork); };
    const QList<QDateTime> expected {at(7), at(8), at(10), at(13), at(15)};

    QCOMPARE(inUtc(recurrence->timesInInterval(at(1), at(31))), inUtc(expected));
    QCOMPARE(recurrence->getNextDateTime(at(1)), at(7));
    QCOMPARE(recurrence->getPreviousDateTime(at(8)), at(7));
    QVERIFY(!recurrence->getNextDateTime(at(15)).isValid());
    QCOMPARE(recurrence->getPreviousDateTime(at(31)), at(15));
    QCOMPARE(recurrence->endDateTime(), at(15));
    QVERIFY(recurrence->recursAt(at(7)));
    QVERIFY(recurrence->recursOn(QDate(2025, 1, 7), newYork));
    QCOMPARE(recurrence->recurTimesOn(QDate(2025, 1, 7), newYork), QList<QTime> {QTime(8, 30)});
    // The fifth instance of the rule is the sixth of the set: not there.
    QVERIFY(!recurrence->recursAt(at(17)));
    QVERIFY(!recurrence->recursOn(QDate(2025, 1, 17), newYork));

    // The calendar's day queries and the iterator give the same days.
    QList<QDate> days;
    for (QDate day(2025, 1, 6); day <= QDate(2025, 1, 20); day = day.addDays(1)) {
        if (!calendar->rawEventsForDate(day, newYork).isEmpty())
            days.append(day);
    }
    QCOMPARE(days,
            (QList<QDate> {QDate(2025, 1, 7), QDate(2025, 1, 8), QDate(2025, 1, 10),
                    QDate(2025, 1, 13), QDate(2025, 1, 15)}));
    OccurrenceIterator it(*calendar, at(6), at(20));
    QList<QDateTime> listed;
    while (it.hasNext()) {
        it.next();
        listed.append(it.occurrenceStartDate().toUTC());
    }
    QCOMPARE(listed, inUtc(expected));
}

void tst_RecurrenceStart::startInGap_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QByteArray>("writtenStart");
    QTest::addColumn<QList<QDateTime>>("expected");

    // The first instance is the start, 03:30 CEST; the rule's own 02:30 of
    // that day does not exist, and the later ones are at 02:30 again.
    QTest::newRow("Europe/Berlin, daily")
            << QStringLiteral("berlin-gap@example.org")
            << QByteArray("DTSTART;TZID=Europe/Berlin:20250330T023000")
            << QList<QDateTime> {utc(2025, 3, 30, 1, 30), utc(2025, 3, 31, 0, 30),
                       utc(2025, 4, 1, 0, 30), utc(2025, 4, 2, 0, 30)};
    // A VTIMEZONE of its own with the rules of central Europe, which stands
    // for a system zone with these rules when it is written.
    QTest::newRow("own VTIMEZONE, weekly")
            << QStringLiteral("custom-gap@example.org") << QByteArray(":20250330T023000")
            << QList<QDateTime> {
                       utc(2025, 3, 30, 1, 30), utc(2025, 4, 6, 0, 30), utc(2025, 4, 13, 0, 30)};
}

void tst_RecurrenceStart::startInGap()
{
    QFETCH(QString, uid);
    QFETCH(QByteArray, writtenStart);
    QFETCH(QList<QDateTime>, expected);

    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const MemoryCalendar::Ptr calendar = load(QStringLiteral("start-in-gap.ics"), berlin);
    QVERIFY(calendar);
    Event::Ptr event = calendar->event(uid);
    QVERIFY(event);
    const QDateTime from = utc(2025, 3, 29, 0, 0);
    const QDateTime to = utc(2025, 5, 1, 0, 0);
    const auto check = [&](const Recurrence *recurrence) {
        QCOMPARE(inUtc(recurrence->timesInInterval(from, to)), expected);
        QList<QDateTime> chain;
        for (QDateTime dt = recurrence->getNextDateTime(from); dt.isValid() && chain.size() < 10;
                dt = recurrence->getNextDateTime(dt))
            chain.append(dt.toUTC());
        QCOMPARE(chain, expected);
        QCOMPARE(recurrence->getPreviousDateTime(expected.at(1)).toUTC(), expected.first());
        for (const QDateTime &dt : expected)
            QVERIFY(recurrence->recursAt(dt));
        QVERIFY(recurrence->recursOn(QDate(2025, 3, 30), berlin));
        QCOMPARE(recurrence->recurTimesOn(QDate(2025, 3, 30), berlin), QList<QTime> {QTime(3, 30)});
        QCOMPARE(recurrence->endDateTime().toUTC(), expected.last());
    };
    QCOMPARE(event->dtStart().toUTC(), expected.first());
    check(event->recurrence());

    // Written back as written, and read again the same.
    ICalFormat format;
    const QString text = format.toString(calendar);
    const QList<QByteArray> lines = text.toUtf8().split('\n');
    const bool written = std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray &line) {
        return line.startsWith("DTSTART;TZID=") && line.trimmed().endsWith(writtenStart);
    });
    QVERIFY2(written, qPrintable(text));
    const MemoryCalendar::Ptr again(new MemoryCalendar(berlin));
    QVERIFY(format.fromString(again, text));
    QVERIFY(again->event(uid));
    check(again->event(uid)->recurrence());

    // A copy keeps it.
    const Event copy(*event);
    check(copy.recurrence());
}

void tst_RecurrenceStart::startInGapClearedBySetters()
{
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const MemoryCalendar::Ptr calendar = load(QStringLiteral("start-in-gap.ics"), berlin);
    QVERIFY(calendar);
    const Event::Ptr event = calendar->event(QStringLiteral("berlin-gap@example.org"));
    QVERIFY(event);
    const QList<QDateTime> atHalfPastThree {utc(2025, 3, 30, 1, 30), utc(2025, 3, 31, 1, 30),
            utc(2025, 4, 1, 1, 30), utc(2025, 4, 2, 1, 30)};
    const QDateTime from = utc(2025, 3, 29, 0, 0);
    const QDateTime to = utc(2025, 5, 1, 0, 0);

    // The binary stream does not carry the written time: the copy read
    // back keeps the start's own 03:30.
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << event->recurrence();
        Recurrence read;
        QDataStream in(bytes);
        in >> &read;
        QCOMPARE(inUtc(read.timesInInterval(from, to)), atHalfPastThree);
        QVERIFY(!RecurrencePrivate::writtenStartTime(&read).isValid());
    }

    // Setting the start, even to the same instant, drops it.
    Recurrence *recurrence = event->recurrence();
    QVERIFY(RecurrencePrivate::writtenStartTime(recurrence).isValid());
    recurrence->setStartDateTime(recurrence->startDateTime(), false);
    QVERIFY(!RecurrencePrivate::writtenStartTime(recurrence).isValid());
    QCOMPARE(inUtc(recurrence->timesInInterval(from, to)), atHalfPastThree);
    ICalFormat format;
    QVERIFY(format.toString(calendar).contains(
            QLatin1String("DTSTART;TZID=Europe/Berlin:20250330T033000")));

    // Shifting the times drops it too.
    const Event::Ptr shifted = calendar->event(QStringLiteral("custom-gap@example.org"));
    QVERIFY(shifted);
    QVERIFY(RecurrencePrivate::writtenStartTime(shifted->recurrence()).isValid());
    shifted->recurrence()->shiftTimes(berlin, berlin);
    QVERIFY(!RecurrencePrivate::writtenStartTime(shifted->recurrence()).isValid());
}

QTEST_GUILESS_MAIN(tst_RecurrenceStart)
#include "tst_recurrencestart.moc"
