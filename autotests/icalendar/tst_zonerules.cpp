// Zones that follow their own rules (VTIMEZONEs no system zone matches) and
// the VTIMEZONEs the writer generates, checked against libical's reading of
// the same text.

#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>

#include "icalformatimpl_p.h"
#include "icaltimezones_p.h"
#include "zonedtime_p.h"

#include <QFile>
#include <QMap>
#include <QTest>

#include <libical/ical.h>

using namespace Velmora;

namespace {

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

QByteArray fixture(const char *name)
{
    QFile file(QFINDTESTDATA(QString::fromLatin1("data/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

MemoryCalendar::Ptr readCalendar(const QByteArray &text)
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone("Europe/Berlin")));
    ICalFormat format;
    if (!format.fromRawString(calendar, text))
        return MemoryCalendar::Ptr();
    return calendar;
}

// The occurrence starts of an event in [from, to), in UTC seconds.
QList<qint64> ourStarts(const MemoryCalendar::Ptr &calendar, const QString &uid,
        const QDateTime &from, const QDateTime &to)
{
    QList<qint64> starts;
    const Event::Ptr event = calendar ? calendar->event(uid) : Event::Ptr();
    if (!event)
        return starts;
    const QList<QDateTime> times = event->recurrence()->timesInInterval(from, to.addSecs(-1));
    for (const QDateTime &dt : times)
        starts << dt.toSecsSinceEpoch();
    return starts;
}

void collectStart(icalcomponent *, struct icaltime_span *span, void *data)
{
    static_cast<QList<qint64> *>(data)->append(qint64(span->start));
}

// The same through libical's own expansion of the text.
QList<qint64> libicalStarts(
        const QByteArray &text, const QString &uid, const QDateTime &from, const QDateTime &to)
{
    QList<qint64> starts;
    icalcomponent *calendar = icalcomponent_new_from_string(text.constData());
    if (!calendar)
        return starts;
    const QByteArray id = uid.toUtf8();
    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
            c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        if (id != icalcomponent_get_uid(c))
            continue;
        const icaltimetype start = icaltime_from_timet_with_zone(
                time_t(from.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
        const icaltimetype end = icaltime_from_timet_with_zone(
                time_t(to.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
        icalcomponent_foreach_recurrence(c, start, end, collectStart, &starts);
    }
    icalcomponent_free(calendar);
    std::sort(starts.begin(), starts.end());
    // libical also lists an occurrence that ends inside the window.
    while (!starts.isEmpty() && starts.first() < from.toSecsSinceEpoch())
        starts.removeFirst();
    return starts;
}

// The number of sub-components of each kind in the VTIMEZONE of tzid.
int observances(const QByteArray &text, const QByteArray &tzid, icalcomponent_kind kind)
{
    int count = -1;
    icalcomponent *calendar = icalcomponent_new_from_string(text.constData());
    if (!calendar)
        return count;
    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
            c; c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty *p = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        if (!p || tzid != icalproperty_get_tzid(p))
            continue;
        count = icalcomponent_count_components(c, kind);
    }
    icalcomponent_free(calendar);
    return count;
}

} // namespace

class tst_ZoneRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ownRulesOccurrences_data();
    void ownRulesOccurrences();
    void ownRulesRoundTrip_data();
    void ownRulesRoundTrip();
    void fixedOffsetWritten_data();
    void fixedOffsetWritten();
    void firstChangeAfterZoneTable_data();
    void firstChangeAfterZoneTable();
    void generatedZoneCoverage_data();
    void generatedZoneCoverage();
    void writtenZonesStartAtEarliest();
};

void tst_ZoneRules::ownRulesOccurrences_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QDateTime>("after"); // the next occurrence after this
    QTest::addColumn<QDateTime>("expected");

    const QString weekly = QStringLiteral("7A1C3E02D4B5F6A7852589C1004B2E11-Lotus_Notes_Generated");
    const QString daylight =
            QStringLiteral("7A1C3E02D4B5F6A7852589C1004B2E12-Lotus_Notes_Generated");
    // Standard time is -04:00, daylight time -03:00 from 7 September 02:00.
    QTest::newRow("12:00 before daylight time")
            << weekly << utc(2025, 8, 26) << utc(2025, 9, 1, 16);
    QTest::newRow("12:00 after daylight time starts")
            << weekly << utc(2025, 9, 2) << utc(2025, 9, 8, 15);
    QTest::newRow("12:00 back in standard time")
            << weekly << utc(2026, 4, 1) << utc(2026, 4, 6, 16);
    QTest::newRow("start in daylight time")
            << daylight << utc(2025, 10, 1) << utc(2025, 10, 6, 12, 30);
    QTest::newRow("from daylight into standard time")
            << daylight << utc(2026, 4, 1) << utc(2026, 4, 6, 13, 30);
    // The observances hold beyond the years a written VTIMEZONE looks ahead.
    const QString open = QStringLiteral("7A1C3E02D4B5F6A7852589C1004B2E13-Lotus_Notes_Generated");
    QTest::newRow("2060 before daylight time") << open << utc(2060, 9, 1) << utc(2060, 9, 6, 16);
    QTest::newRow("2060 in daylight time") << open << utc(2060, 9, 7) << utc(2060, 9, 13, 15);
    QTest::newRow("2061 in standard time") << open << utc(2061, 4, 1) << utc(2061, 4, 4, 16);
}

// Every occurrence gets the offset that the definition gives at its instant.
void tst_ZoneRules::ownRulesOccurrences()
{
    QFETCH(QString, uid);
    QFETCH(QDateTime, after);
    QFETCH(QDateTime, expected);

    const MemoryCalendar::Ptr calendar = readCalendar(fixture("tz-own-rules-notes.ics"));
    QVERIFY(calendar);
    const Event::Ptr event = calendar->event(uid);
    QVERIFY(event);
    QVERIFY(ownRulesOf(event->dtStart().timeZone()));
    QCOMPARE(event->recurrence()->getNextDateTime(after).toUTC(), expected);
    QCOMPARE(event->recurrence()->timesInInterval(after, expected).value(0).toUTC(), expected);
}

void tst_ZoneRules::ownRulesRoundTrip_data()
{
    QTest::addColumn<QString>("uid");
    QTest::newRow("weekly from standard time")
            << QStringLiteral("7A1C3E02D4B5F6A7852589C1004B2E11-Lotus_Notes_Generated");
    QTest::newRow("weekly from daylight time")
            << QStringLiteral("7A1C3E02D4B5F6A7852589C1004B2E12-Lotus_Notes_Generated");
    QTest::newRow("weekly without end")
            << QStringLiteral("7A1C3E02D4B5F6A7852589C1004B2E13-Lotus_Notes_Generated");
}

// Written back, the definition keeps its observances: libical and the
// library read the same instants from the written text as from the original.
void tst_ZoneRules::ownRulesRoundTrip()
{
    QFETCH(QString, uid);

    const QByteArray original = fixture("tz-own-rules-notes.ics");
    const MemoryCalendar::Ptr calendar = readCalendar(original);
    QVERIFY(calendar);
    const QDateTime from = utc(2025, 8, 1);
    const QDateTime to = utc(2026, 7, 1);
    const QList<qint64> ours = ourStarts(calendar, uid, from, to);
    QVERIFY(ours.size() > 30);
    QCOMPARE(libicalStarts(original, uid, from, to), ours);

    ICalFormat format;
    const QByteArray written = format.toString(calendar).toUtf8();
    QVERIFY(written.contains("TZID=Eastwick:"));
    QCOMPARE(observances(written, "Eastwick", ICAL_XDAYLIGHT_COMPONENT), 1);
    QCOMPARE(observances(written, "Eastwick", ICAL_XSTANDARD_COMPONENT), 1);
    QCOMPARE(libicalStarts(written, uid, from, to), ours);

    const MemoryCalendar::Ptr again = readCalendar(written);
    QCOMPARE(ourStarts(again, uid, from, to), ours);
    // Read back, the zone is the same carrier: the same rules, the same id.
    QCOMPARE(again->event(uid)->dtStart().timeZone().id(), QByteArray("Eastwick"));
    QCOMPARE(format.toString(again).toUtf8(), written);
}

void tst_ZoneRules::fixedOffsetWritten_data()
{
    QTest::addColumn<QByteArray>("id"); // empty: the zone of the bare offset
    QTest::addColumn<int>("offset");
    QTest::newRow("UTC+08") << QByteArray("UTC+08:00") << 8 * 3600;
    QTest::newRow("UTC-03:30") << QByteArray("UTC-03:30") << -(3 * 3600 + 1800);
    QTest::newRow("offset without a listed id") << QByteArray() << 6 * 3600 + 17 * 60;
    // A zone file whose changes Qt 5 does not list.
    QTest::newRow("Etc/UTC") << QByteArray("Etc/UTC") << 0;
    QTest::newRow("Etc/GMT+5") << QByteArray("Etc/GMT+5") << -5 * 3600;
}

// A fixed offset is written as one STANDARD that changes nothing, so that
// other readers do not take the times as UTC.
void tst_ZoneRules::fixedOffsetWritten()
{
    QFETCH(QByteArray, id);
    QFETCH(int, offset);
    const QTimeZone zone = id.isEmpty() ? QTimeZone(offset) : QTimeZone(id);
    QVERIFY(zone.isValid());

    MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone("Europe/Berlin")));
    Event::Ptr event(new Event);
    event->setUid(QStringLiteral("fixed-offset"));
    event->setDtStart(QDateTime(QDate(2025, 3, 3), QTime(9, 0), zone));
    event->setDtEnd(QDateTime(QDate(2025, 3, 3), QTime(10, 0), zone));
    event->recurrence()->setDaily(1);
    event->recurrence()->setDuration(5);
    QVERIFY(calendar->addEvent(event));

    const QByteArray written = ICalFormat().toString(calendar).toUtf8();
    QCOMPARE(observances(written, zone.id(), ICAL_XSTANDARD_COMPONENT), 1);
    QCOMPARE(observances(written, zone.id(), ICAL_XDAYLIGHT_COMPONENT), 0);
    const QByteArray from = "TZOFFSETFROM:" + QByteArray(offset < 0 ? "-" : "+");
    const int abs = qAbs(offset);
    const QByteArray hhmm = QByteArray::number(abs / 3600).rightJustified(2, '0')
            + QByteArray::number(abs / 60 % 60).rightJustified(2, '0');
    const QByteArray to = "TZOFFSETTO:" + QByteArray(offset < 0 ? "-" : "+") + hhmm;
    QVERIFY2(written.contains(QByteArray(from + hhmm)), written.constData());
    QVERIFY2(written.contains(to), written.constData());

    const QDateTime start = utc(2025, 3, 1);
    const QDateTime end = utc(2025, 3, 10);
    const QList<qint64> ours = ourStarts(calendar, event->uid(), start, end);
    QCOMPARE(ours.size(), 5);
    QCOMPARE(ours.first(), QDateTime(QDate(2025, 3, 3), QTime(9, 0), zone).toSecsSinceEpoch());
    QCOMPARE(libicalStarts(written, event->uid(), start, end), ours);
}

void tst_ZoneRules::firstChangeAfterZoneTable_data()
{
    QTest::addColumn<QByteArray>("dtstart"); // London wall-clock time
    QTest::addColumn<QList<QDateTime>>("expected"); // the first four occurrences

    // Qt 5.15 reads 2038-03-28 10:00 in London, the first summer time after
    // the zone file's explicit table, with offset 0.
    QTest::newRow("weekly 10:00 from before the change")
            << QByteArray("20380314T100000")
            << QList<QDateTime> {utc(2038, 3, 14, 10), utc(2038, 3, 21, 10), utc(2038, 3, 28, 9),
                       utc(2038, 4, 4, 9)};
    QTest::newRow("weekly 10:00 into winter time")
            << QByteArray("20381024T100000")
            << QList<QDateTime> {utc(2038, 10, 24, 9), utc(2038, 10, 31, 10), utc(2038, 11, 7, 10),
                       utc(2038, 11, 14, 10)};
}

// The zone offset table reads the zone's own rule where Qt 5 misreads it, so
// a series in London is at the same instants on Qt 5 as on Qt 6.
void tst_ZoneRules::firstChangeAfterZoneTable()
{
    QFETCH(QByteArray, dtstart);
    QFETCH(QList<QDateTime>, expected);

    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora//Tests//EN\r\n"
                            "BEGIN:VEVENT\r\nUID:london-weekly\r\nDTSTAMP:20250101T000000Z\r\n"
                            "DTSTART;TZID=Europe/London:"
            + dtstart
            + "\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\n"
              "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const MemoryCalendar::Ptr calendar = readCalendar(text);
    QVERIFY(calendar);
    const Event::Ptr event = calendar->event(QStringLiteral("london-weekly"));
    QVERIFY(event);
    QCOMPARE(event->dtStart().toUTC(), expected.first());

    const QList<QDateTime> times =
            event->recurrence()->timesInInterval(expected.first(), expected.last());
    QList<QDateTime> inUtc;
    for (const QDateTime &dt : times)
        inUtc << dt.toUTC();
    QCOMPARE(inUtc, expected);
    QDateTime previous = expected.first();
    for (int i = 1; i < expected.size(); ++i) {
        const QDateTime next = event->recurrence()->getNextDateTime(previous);
        QCOMPARE(next.toUTC(), expected.at(i));
        previous = next;
    }
    for (const QDateTime &dt : qAsConst(expected))
        QVERIFY2(event->recursAt(dt), qPrintable(dt.toString(Qt::ISODate)));
}

void tst_ZoneRules::generatedZoneCoverage_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("earliest");
    QTest::addColumn<int>("firstYear"); // of the earliest DTSTART written
    QTest::addColumn<QList<QDateTime>>("instants");
    QTest::addColumn<QList<int>>("offsets"); // libical's reading at the instants

    // Santiago keeps daylight time from the Sunday after the first Saturday
    // of September to the Sunday after the first Saturday of April; Qt 5
    // lists its transitions up to 2037 only.
    QTest::newRow("Santiago") << QByteArray("America/Santiago") << utc(2025, 3, 10, 12) << 2024
                              << QList<QDateTime> {utc(2025, 3, 10, 12), utc(2025, 6, 1),
                                         utc(2038, 6, 1), utc(2038, 9, 5, 3, 59),
                                         utc(2038, 9, 5, 4), utc(2040, 4, 8, 2, 59),
                                         utc(2040, 4, 8, 3), utc(2041, 1, 1), utc(2046, 7, 1),
                                         utc(2060, 12, 1)}
                              << QList<int> {-3, -4, -4, -4, -3, -3, -4, -3, -4, -3};
    QTest::newRow("London") << QByteArray("Europe/London") << utc(2025, 1, 6, 10) << 2024
                            << QList<QDateTime> {utc(2025, 1, 6, 10), utc(2037, 7, 1),
                                       utc(2038, 3, 28, 0, 59), utc(2038, 3, 28, 1),
                                       utc(2038, 10, 31, 0, 59), utc(2038, 10, 31, 1),
                                       utc(2050, 7, 1), utc(2060, 1, 1)}
                            << QList<int> {0, 1, 0, 1, 1, 0, 1, 0};
    // Mexico City dropped daylight time in 2022: no rule after it.
    QTest::newRow("Mexico City") << QByteArray("America/Mexico_City") << utc(2021, 5, 1) << 2021
                                 << QList<QDateTime> {utc(2021, 5, 1), utc(2021, 12, 1),
                                            utc(2023, 7, 1), utc(2040, 7, 1)}
                                 << QList<int> {-5, -6, -6, -6};
}

// A generated VTIMEZONE starts with the transition in force at the earliest
// date-time that uses it and carries the zone's final rule past 2037.
void tst_ZoneRules::generatedZoneCoverage()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, earliest);
    QFETCH(int, firstYear);
    QFETCH(QList<QDateTime>, instants);
    QFETCH(QList<int>, offsets);

    icaltimezone *generated =
            ICalTimeZoneParser::icaltimezoneFromQTimeZone(QTimeZone(zone), earliest);
    QVERIFY(generated);
    icalcomponent *vtz = icaltimezone_get_component(generated);
    int first = 10000;
    for (icalcomponent *c = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT))
        first = qMin(first, icalcomponent_get_dtstart(c).year);
    QCOMPARE(first, firstYear);
    QVERIFY(icalcomponent_count_components(vtz, ICAL_ANY_COMPONENT) <= 4);

    for (int i = 0; i < instants.size(); ++i) {
        icaltimetype t = icaltime_from_timet_with_zone(
                time_t(instants.at(i).toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
        int isDaylight = 0;
        const int offset = icaltimezone_get_utc_offset_of_utc_time(generated, &t, &isDaylight);
        QVERIFY2(offset == offsets.at(i) * 3600,
                qPrintable(QStringLiteral("%1: %2")
                                   .arg(instants.at(i).toString(Qt::ISODate))
                                   .arg(offset)));
    }
    icaltimezone_free(generated, 1);
}

// The writer hands each zone its earliest date-time: a calendar of 2025
// events does not carry the zone's history back to the 19th century.
void tst_ZoneRules::writtenZonesStartAtEarliest()
{
    MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone("Europe/Berlin")));
    const QTimeZone santiago("America/Santiago");
    const QTimeZone newYork("America/New_York");
    const QList<QDateTime> starts {QDateTime(QDate(2025, 6, 2), QTime(9, 0), santiago),
            QDateTime(QDate(2025, 2, 3), QTime(9, 0), santiago),
            QDateTime(QDate(2025, 2, 10), QTime(9, 0), newYork)};
    for (int i = 0; i < starts.size(); ++i) {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("event-%1").arg(i));
        event->setDtStart(starts.at(i));
        event->setDtEnd(starts.at(i).addSecs(3600));
        QVERIFY(calendar->addEvent(event));
    }
    const QByteArray written = ICalFormat().toString(calendar).toUtf8();
    icalcomponent *parsed = icalcomponent_new_from_string(written.constData());
    QVERIFY(parsed);
    QMap<QByteArray, int> firstYears;
    for (icalcomponent *vtz = icalcomponent_get_first_component(parsed, ICAL_VTIMEZONE_COMPONENT);
            vtz; vtz = icalcomponent_get_next_component(parsed, ICAL_VTIMEZONE_COMPONENT)) {
        const QByteArray id =
                icalproperty_get_tzid(icalcomponent_get_first_property(vtz, ICAL_TZID_PROPERTY));
        int first = 10000;
        for (icalcomponent *c = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); c;
                c = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT))
            first = qMin(first, icalcomponent_get_dtstart(c).year);
        firstYears.insert(id, first);
    }
    icalcomponent_free(parsed);
    // Santiago's daylight time from September 2024 covers February 2025, New
    // York's standard time from November 2024 February 2025.
    QCOMPARE(firstYears.value("America/Santiago"), 2024);
    QCOMPARE(firstYears.value("America/New_York"), 2024);
    QCOMPARE(firstYears.size(), 2);
    for (int i = 0; i < starts.size(); ++i) {
        const QList<qint64> read = libicalStarts(written, QStringLiteral("event-%1").arg(i),
                starts.at(i).addDays(-1), starts.at(i).addDays(1));
        QCOMPARE(read, QList<qint64> {starts.at(i).toSecsSinceEpoch()});
    }
}

QTEST_GUILESS_MAIN(tst_ZoneRules)
#include "tst_zonerules.moc"
