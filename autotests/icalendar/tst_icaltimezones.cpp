#include "icalformatimpl_p.h"
#include "icaltimezones_p.h"
#include "zonedtime_p.h"

#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>

#include <QFile>
#include <QTest>

#include <libical/ical.h>

#include <memory>

using namespace Velmora;

namespace {

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// A VCALENDAR around VTIMEZONE text, parsed by libical.
ICalComponentPtr calendarOf(const QByteArray &vtimezones)
{
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora//Tests//EN\r\n"
            + vtimezones + "END:VCALENDAR\r\n";
    return ICalComponentPtr(icalcomponent_new_from_string(text.constData()));
}

// Lines of VTIMEZONE text, joined the way libical writes them.
QByteArray lines(const QByteArrayList &list)
{
    return list.join("\r\n") + "\r\n";
}

// The X-LIC-ERROR texts libical attached anywhere in the tree.
QStringList libicalErrors(icalcomponent *c)
{
    QStringList errors;
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
            p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
        errors << QString::fromUtf8(icalproperty_get_xlicerror(p));
    for (icalcomponent *sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
            sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        errors += libicalErrors(sub);
    return errors;
}

// Parses VTIMEZONE text into a new cache.
void parseInto(ICalTimeZoneCache *cache, const QByteArray &vtimezones)
{
    const ICalComponentPtr calendar = calendarOf(vtimezones);
    QVERIFY(calendar);
    ICalTimeZoneParser(cache).parse(calendar.get());
}

// The generated VTIMEZONE of a system zone, with its TZID replaced by one that
// the system does not know, so the parser has to match its phases.
QByteArray renamedCopy(const QByteArray &zoneId, const QByteArray &newId)
{
    QByteArray text = ICalTimeZoneParser::vcaltimezoneFromQTimeZone(QTimeZone(zoneId), QDateTime());
    const QByteArray from = "TZID:" + zoneId + "\r\n";
    const QByteArray to = "TZID:" + newId + "\r\n";
    return text.replace(from, to);
}

int libicalOffset(icaltimezone *zone, const QDateTime &atUtc)
{
    icaltimetype t = icaltime_from_timet_with_zone(
            time_t(atUtc.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
    int isDaylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(zone, &t, &isDaylight);
}

struct ICalTimeZoneFree
{
    void operator()(icaltimezone *zone) const { icaltimezone_free(zone, 1); }
};
using ICalTimeZonePtr = std::unique_ptr<icaltimezone, ICalTimeZoneFree>;

// Two VTIMEZONE parts that no system zone shares, under a TZID.
QByteArray bogusZone(const QByteArray &tzid)
{
    return lines({"BEGIN:VTIMEZONE", "TZID:" + tzid, "BEGIN:STANDARD", "TZOFFSETFROM:+0900",
            "TZOFFSETTO:+0800", "DTSTART:19701025T030000",
            "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD", "BEGIN:DAYLIGHT",
            "TZOFFSETFROM:+0800", "TZOFFSETTO:+0900", "DTSTART:19700329T020000",
            "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "END:DAYLIGHT", "END:VTIMEZONE"});
}

QByteArray fixture(const char *name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// A weekly series of three in a system zone, as this library writes it, with
// the zone's id replaced by one that names nothing, so that the reader has to
// match the VTIMEZONE by its transitions; without the TZNAMEs if asked.
QByteArray libraryCopy(
        const QByteArray &zoneId, const QDate &date, const QTime &time, bool names = true)
{
    const QTimeZone zone(zoneId);
    const Event::Ptr event(new Event);
    event->setUid(QStringLiteral("copy-") + QString::fromUtf8(zoneId));
    event->setDtStart(QDateTime(date, time, zone));
    event->setDtEnd(QDateTime(date, time.addSecs(3600), zone));
    event->recurrence()->setWeekly(1);
    event->recurrence()->setDuration(3);
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    calendar->addEvent(event);
    QByteArray text = ICalFormat().toString(calendar).toUtf8();
    text.replace(zoneId, "Renamed zone");
    QByteArrayList kept;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("X-LIC-LOCATION") && (names || !line.startsWith("TZNAME")))
            kept << line;
    }
    return kept.join('\n');
}

// The same series with a VTIMEZONE generated from the series' start on, as a
// writer that covers only the years in use gives it.
QByteArray shortCopy(const QByteArray &zoneId, const QDate &date, const QTime &time)
{
    const QTimeZone zone(zoneId);
    const QByteArray vtimezone =
            ICalTimeZoneParser::vcaltimezoneFromQTimeZone(zone, QDateTime(date, QTime(0, 0), zone));
    const QByteArray start =
            QDateTime(date, time).toString(QStringLiteral("yyyyMMddTHHmmss")).toLatin1();
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora//Tests//EN\r\n"
            + vtimezone
            + "BEGIN:VEVENT\r\nUID:short-copy\r\nDTSTAMP:20240101T000000Z\r\n"
              "DTSTART;TZID="
            + zoneId + ":" + start
            + "\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    return text.replace(zoneId, "Renamed zone");
}

} // namespace

class tst_ICalTimeZones : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void libicalReadsGeneratedZone_data();
    void libicalReadsGeneratedZone();
    void rulesAndDates_data();
    void rulesAndDates();
    void earliestDate_data();
    void earliestDate();
    void knownIdsUsedDirectly_data();
    void knownIdsUsedDirectly();
    void matchesSystemZone_data();
    void matchesSystemZone();
    void ownOffsets_data();
    void ownOffsets();
    void unusableZonesNotCached_data();
    void unusableZonesNotCached();
    void updateTzEarliestDate_data();
    void updateTzEarliestDate();
    void zoneNames_data();
    void zoneNames();
    void producerZones_data();
    void producerZones();
    void coveredYears_data();
    void coveredYears();
};

void tst_ICalTimeZones::roundTrip_data()
{
    QTest::addColumn<QByteArray>("zone");
    // Instants at which the zone changes offset; both sides are checked.
    QTest::addColumn<QList<QDateTime>>("transitions");
    // Instants without a change nearby.
    QTest::addColumn<QList<QDateTime>>("moments");

    QTest::newRow("Europe/Berlin")
            << QByteArray("Europe/Berlin")
            << QList<QDateTime> {utc(2007, 3, 25, 1), utc(2007, 10, 28, 1), utc(2024, 3, 31, 1),
                       utc(2024, 10, 27, 1), utc(2035, 3, 25, 1)}
            << QList<QDateTime> {utc(2015, 1, 15), utc(2015, 7, 15)};
    QTest::newRow("America/New_York") << QByteArray("America/New_York")
                                      << QList<QDateTime> {utc(2007, 3, 11, 7), utc(2007, 11, 4, 6),
                                                 utc(2024, 3, 10, 7), utc(2024, 11, 3, 6)}
                                      << QList<QDateTime> {utc(2010, 2, 1), utc(2030, 8, 1)};
    // Daylight time adds 30 minutes; the onsets fall on Saturday in UTC.
    QTest::newRow("Australia/Lord_Howe")
            << QByteArray("Australia/Lord_Howe")
            << QList<QDateTime> {utc(2024, 4, 6, 15), utc(2024, 10, 5, 15, 30), utc(2030, 4, 6, 15),
                       utc(2030, 10, 5, 15, 30)}
            << QList<QDateTime> {utc(2012, 1, 1), utc(2012, 7, 1)};
    QTest::newRow("Asia/Kolkata (no daylight time)")
            << QByteArray("Asia/Kolkata") << QList<QDateTime>()
            << QList<QDateTime> {utc(1990, 6, 1), utc(2024, 1, 1), utc(2035, 7, 1)};
    QTest::newRow("America/Sao_Paulo (daylight time abolished 2019)")
            << QByteArray("America/Sao_Paulo")
            << QList<QDateTime> {utc(2017, 10, 15, 3), utc(2018, 2, 18, 2), utc(2018, 11, 4, 3),
                       utc(2019, 2, 17, 2)}
            << QList<QDateTime> {utc(2020, 1, 15), utc(2024, 12, 1), utc(2030, 1, 15)};
    QTest::newRow("Pacific/Apia (30 Dec 2011 skipped)")
            << QByteArray("Pacific/Apia")
            << QList<QDateTime> {utc(2011, 4, 2, 14), utc(2011, 9, 24, 14), utc(2011, 12, 30, 10),
                       utc(2012, 3, 31, 14), utc(2021, 4, 3, 14)}
            << QList<QDateTime> {utc(2022, 1, 15), utc(2030, 1, 15)};
}

void tst_ICalTimeZones::roundTrip()
{
    QFETCH(QByteArray, zone);
    QFETCH(QList<QDateTime>, transitions);
    QFETCH(QList<QDateTime>, moments);
    const QTimeZone original(zone);
    QVERIFY(original.isValid());

    const QByteArray customId = "Velmora-Test/Copy-" + QByteArray(zone).replace('/', '-');
    QVERIFY(!QTimeZone::isTimeZoneIdAvailable(customId));
    const QByteArray text = renamedCopy(zone, customId);
    QVERIFY(text.contains(QByteArray("TZID:" + customId)));

    const ICalComponentPtr calendar = calendarOf(text);
    QVERIFY(calendar);
    QCOMPARE(libicalErrors(calendar.get()), QStringList());

    ICalTimeZoneCache cache;
    ICalTimeZoneParser(&cache).parse(calendar.get());
    QVERIFY(cache.contains(customId));

    QList<QDateTime> instants = moments;
    for (const QDateTime &t : qAsConst(transitions)) {
        // The row is about a real change.
        QVERIFY2(original.offsetFromUtc(t.addSecs(-60)) != original.offsetFromUtc(t),
                qPrintable(t.toString(Qt::ISODate)));
        instants << t.addSecs(-60) << t.addSecs(60);
    }
    for (const QDateTime &at : qAsConst(instants)) {
        const QTimeZone mapped = cache.tzForTime(at, customId);
        QVERIFY2(mapped.isValid(), qPrintable(at.toString(Qt::ISODate)));
        QCOMPARE(mapped.offsetFromUtc(at), original.offsetFromUtc(at));
    }
}

void tst_ICalTimeZones::libicalReadsGeneratedZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                 "Asia/Kolkata", "America/Sao_Paulo", "Pacific/Apia",
                 // Daylight time dropped in 2022 and 2016: no open-ended rule.
                 "America/Mexico_City", "Europe/Istanbul",
                 // One transition, to the offset 0 it starts from.
                 "Africa/Abidjan"})
        QTest::newRow(zone) << QByteArray(zone);
}

// Another reader (libical's own VTIMEZONE expansion) finds the zone's offsets
// at every transition and in every season of the generated range.
void tst_ICalTimeZones::libicalReadsGeneratedZone()
{
    QFETCH(QByteArray, zone);
    const QTimeZone tz(zone);

    const QByteArray text = ICalTimeZoneParser::vcaltimezoneFromQTimeZone(tz, QDateTime());
    const ICalComponentPtr calendar = calendarOf(text);
    QVERIFY(calendar);
    QCOMPARE(libicalErrors(calendar.get()), QStringList());

    const ICalTimeZonePtr generated(ICalTimeZoneParser::icaltimezoneFromQTimeZone(tz, QDateTime()));
    QVERIFY(generated);
    QCOMPARE(QByteArray(icaltimezone_get_tzid(generated.get())), zone);

    // libical expands VTIMEZONEs up to 2035.
    const QDateTime from = utc(1970, 1, 1);
    const QDateTime to = utc(2035, 12, 31);
    QList<QDateTime> instants;
    const QTimeZone::OffsetDataList list = tz.transitions(from, to);
    for (const QTimeZone::OffsetData &data : list)
        instants << data.atUtc.addSecs(-1) << data.atUtc;
    for (int year = 1970; year <= 2035; ++year)
        instants << utc(year, 1, 15) << utc(year, 7, 15);
    for (const QDateTime &at : qAsConst(instants)) {
        QVERIFY2(libicalOffset(generated.get(), at) == tz.offsetFromUtc(at),
                qPrintable(QStringLiteral("%1: libical %2, Qt %3")
                                   .arg(at.toString(Qt::ISODate))
                                   .arg(libicalOffset(generated.get(), at))
                                   .arg(tz.offsetFromUtc(at))));
    }
}

void tst_ICalTimeZones::rulesAndDates_data()
{
    QTest::addColumn<QDateTime>("earliest");
    QTest::addColumn<QByteArray>("expected");

    // Mexico City kept daylight time from the first Sunday of April to the
    // last Sunday of October until 2022. The first transition written is the
    // one in force at the earliest date, with the offset before it.
    QTest::newRow("six yearly transitions make one RRULE")
            << utc(2017, 6, 1)
            << lines({"BEGIN:VTIMEZONE", "TZID:America/Mexico_City", "BEGIN:DAYLIGHT", "TZNAME:CDT",
                       "TZOFFSETFROM:-0600", "TZOFFSETTO:-0500", "DTSTART:20170402T020000",
                       "RRULE:FREQ=YEARLY;UNTIL=20220403T080000Z;BYDAY=1SU;BYMONTH=4",
                       "END:DAYLIGHT", "BEGIN:STANDARD", "TZNAME:CST", "TZOFFSETFROM:-0500",
                       "TZOFFSETTO:-0600", "DTSTART:20171029T020000",
                       "RRULE:FREQ=YEARLY;UNTIL=20221030T070000Z;BYDAY=-1SU;BYMONTH=10",
                       "END:STANDARD", "END:VTIMEZONE"});
    QTest::newRow("five yearly transitions make RDATEs")
            << utc(2018, 6, 1)
            << lines({"BEGIN:VTIMEZONE", "TZID:America/Mexico_City", "BEGIN:DAYLIGHT", "TZNAME:CDT",
                       "TZOFFSETFROM:-0600", "TZOFFSETTO:-0500", "DTSTART:20180401T020000",
                       "RDATE:20190407T020000", "RDATE:20200405T020000", "RDATE:20210404T020000",
                       "RDATE:20220403T020000", "END:DAYLIGHT", "BEGIN:STANDARD", "TZNAME:CST",
                       "TZOFFSETFROM:-0500", "TZOFFSETTO:-0600", "DTSTART:20181028T020000",
                       "RDATE:20191027T020000", "RDATE:20201025T020000", "RDATE:20211031T020000",
                       "RDATE:20221030T020000", "END:STANDARD", "END:VTIMEZONE"});
}

void tst_ICalTimeZones::rulesAndDates()
{
    QFETCH(QDateTime, earliest);
    QFETCH(QByteArray, expected);
    const QByteArray text = ICalTimeZoneParser::vcaltimezoneFromQTimeZone(
            QTimeZone("America/Mexico_City"), earliest);
    QCOMPARE(text, expected);
}

void tst_ICalTimeZones::earliestDate_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("earliest");
    QTest::addColumn<QByteArray>("firstPart");

    QTest::newRow("invalid earliest writes the whole history")
            << QByteArray("Europe/Berlin") << QDateTime()
            << lines({"BEGIN:STANDARD", "TZNAME:CET", "TZOFFSETFROM:+0000", "TZOFFSETTO:+0100",
                       "DTSTART:18930331T230632", "END:STANDARD"});
    QTest::newRow("history before 1970 is kept")
            << QByteArray("America/New_York") << QDateTime()
            << lines({"BEGIN:STANDARD", "TZNAME:EST", "TZOFFSETFROM:+0000", "TZOFFSETTO:-0500",
                       "DTSTART:18831118T170000", "END:STANDARD"});
    // Abidjan's one transition leads from LMT to GMT, offset 0 to offset 0.
    QTest::newRow("a first transition to offset 0 still makes a part")
            << QByteArray("Africa/Abidjan") << QDateTime()
            << lines({"BEGIN:STANDARD", "TZNAME:GMT", "TZOFFSETFROM:+0000", "TZOFFSETTO:+0000",
                       "DTSTART:19120101T001608", "END:STANDARD"});
    // The zone's final rule comes first, its daylight part before its
    // standard part; the standard part starts with the transition in force at
    // the earliest date, with the offset before it.
    QTest::newRow("valid earliest starts at the transition in force")
            << QByteArray("Europe/Berlin") << utc(2020, 1, 1)
            << lines({"BEGIN:DAYLIGHT", "TZNAME:CEST", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
                       "DTSTART:20200329T020000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3",
                       "END:DAYLIGHT"});
    QTest::newRow("earliest at a transition keeps it")
            << QByteArray("Europe/Berlin") << utc(2020, 10, 25, 1)
            << lines({"BEGIN:DAYLIGHT", "TZNAME:CEST", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
                       "DTSTART:20210328T020000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3",
                       "END:DAYLIGHT"});
}

void tst_ICalTimeZones::earliestDate()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, earliest);
    QFETCH(QByteArray, firstPart);

    const ICalComponentPtr vtz(
            ICalTimeZoneParser::icalcomponentFromQTimeZone(QTimeZone(zone), earliest));
    QVERIFY(vtz);
    icalcomponent *first = icalcomponent_get_first_component(vtz.get(), ICAL_ANY_COMPONENT);
    QVERIFY(first);
    char *text = icalcomponent_as_ical_string_r(first);
    const QByteArray part(text);
    icalmemory_free_buffer(text);
    QCOMPARE(part, firstPart);
}

void tst_ICalTimeZones::knownIdsUsedDirectly_data()
{
    QTest::addColumn<QByteArray>("tzid");
    QTest::addColumn<QByteArray>("expectedZone");

    QTest::newRow("IANA id") << QByteArray("Europe/Berlin") << QByteArray("Europe/Berlin");
    // Not in the database's list, but a zone Qt can make.
    QTest::newRow("UTC offset id") << QByteArray("UTC+05:17") << QByteArray("UTC+05:17");
    QTest::newRow("Windows name") << QByteArray("W. Europe Standard Time")
                                  << QByteArray("Europe/Berlin");
    QTest::newRow("Windows name of New York")
            << QByteArray("Eastern Standard Time") << QByteArray("America/New_York");
}

// The phases of a definition whose TZID names a zone are not read: the bogus
// +08:00/+09:00 rules must not leak into the answers.
void tst_ICalTimeZones::knownIdsUsedDirectly()
{
    QFETCH(QByteArray, tzid);
    QFETCH(QByteArray, expectedZone);

    ICalTimeZoneCache cache;
    parseInto(&cache, bogusZone(tzid));
    QVERIFY(cache.contains(tzid));
    const ICalTimeZone record = cache.value(tzid);
    QCOMPARE(record.qZone.id(), expectedZone);
    QVERIFY(record.standard.transitions.isEmpty());
    QVERIFY(record.daylight.transitions.isEmpty());

    const QTimeZone expected(expectedZone);
    for (const QDateTime &at : {utc(2024, 1, 15), utc(2024, 7, 15)})
        QCOMPARE(cache.tzForTime(at, tzid).offsetFromUtc(at), expected.offsetFromUtc(at));
}

void tst_ICalTimeZones::matchesSystemZone_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("tzid");
    QTest::addColumn<QString>("winterAbbreviation"); // of the chosen zone; empty: any

    // Outlook's style: rules from 1601, no TZNAME, and a TZID with escaped
    // commas that TZID parameters give unescaped.
    QTest::newRow("Outlook name with commas") << lines({"BEGIN:VTIMEZONE",
            "TZID:(UTC+01:00) Amsterdam\\, Berlin\\, Bern\\, Rome\\, Stockholm\\, Vienna",
            "BEGIN:STANDARD", "DTSTART:16010101T030000", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",
            "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10", "END:STANDARD", "BEGIN:DAYLIGHT",
            "DTSTART:16010101T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
            "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT", "END:VTIMEZONE"})
                                              << QByteArray("(UTC+01:00) Amsterdam, Berlin, Bern, "
                                                            "Rome, Stockholm, Vienna")
                                              << QString();

    // London, Lisbon and the Canaries change at the same instants; the names
    // decide.
    const auto western = [](const QByteArray &tzid, const QByteArray &winter,
                                 const QByteArray &summer) {
        return lines({"BEGIN:VTIMEZONE", "TZID:" + tzid, "BEGIN:STANDARD", "TZNAME:" + winter,
                "DTSTART:19961027T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0000",
                "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10", "END:STANDARD", "BEGIN:DAYLIGHT",
                "TZNAME:" + summer, "DTSTART:19810329T010000", "TZOFFSETFROM:+0000",
                "TZOFFSETTO:+0100", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT",
                "END:VTIMEZONE"});
    };
    QTest::newRow("names GMT and BST pick a GMT zone") << western("X-Western/British", "GMT",
            "BST") << QByteArray("X-Western/British") << QStringLiteral("GMT");
    QTest::newRow("names WET and WEST pick a WET zone") << western("X-Western/Iberian", "WET",
            "WEST") << QByteArray("X-Western/Iberian") << QStringLiteral("WET");
}

void tst_ICalTimeZones::matchesSystemZone()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, tzid);
    QFETCH(QString, winterAbbreviation);

    ICalTimeZoneCache cache;
    parseInto(&cache, text);
    QVERIFY(cache.contains(tzid));
    const QTimeZone zone = cache.tzForTime(utc(2024, 1, 15), tzid);
    QVERIFY(zone.isValid());
    QVERIFY2(!zone.id().startsWith("UTC"), zone.id().constData());
    if (!winterAbbreviation.isEmpty())
        QCOMPARE(zone.abbreviation(utc(2024, 1, 15)), winterAbbreviation);

    // The EU change of 2024-03-31 01:00 UTC, seen from both sides, and summer.
    const int standard = zone.standardTimeOffset(utc(2024, 1, 15));
    QCOMPARE(zone.offsetFromUtc(utc(2024, 3, 31, 0, 59)), standard);
    QCOMPARE(zone.offsetFromUtc(utc(2024, 3, 31, 1, 1)), standard + 3600);
    QCOMPARE(zone.offsetFromUtc(utc(2024, 10, 27, 0, 59)), standard + 3600);
    QCOMPARE(zone.offsetFromUtc(utc(2024, 10, 27, 1, 1)), standard);
}

void tst_ICalTimeZones::ownOffsets_data()
{
    QTest::addColumn<QByteArray>("tzid");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<int>("offset");

    const int mid = 5 * 3600 + 17 * 60;
    QTest::newRow("mid: standard in winter")
            << QByteArray("X-Invented/Mid") << utc(2024, 1, 15, 12) << mid;
    // First Sunday of April 2024, 02:00 at +05:17.
    QTest::newRow("mid: just before the daylight onset")
            << QByteArray("X-Invented/Mid") << utc(2024, 4, 6, 20, 42) << mid;
    QTest::newRow("mid: just after the daylight onset")
            << QByteArray("X-Invented/Mid") << utc(2024, 4, 6, 20, 44) << mid + 3600;
    QTest::newRow("mid: daylight in summer")
            << QByteArray("X-Invented/Mid") << utc(2024, 7, 1) << mid + 3600;
    // Last Sunday of October 2024, 03:00 at +06:17.
    QTest::newRow("mid: just before the standard onset")
            << QByteArray("X-Invented/Mid") << utc(2024, 10, 26, 20, 42) << mid + 3600;
    QTest::newRow("mid: just after the standard onset")
            << QByteArray("X-Invented/Mid") << utc(2024, 10, 26, 20, 44) << mid;

    // The rules count Sundays at +12:17, where the onsets are Saturdays in UTC:
    // 2024-09-01 02:00 local is 2024-08-31 13:43 UTC.
    const int east = 12 * 3600 + 17 * 60;
    QTest::newRow("east: before the daylight onset")
            << QByteArray("X-Invented/East") << utc(2024, 8, 31, 13, 42) << east;
    QTest::newRow("east: daylight from Saturday in UTC")
            << QByteArray("X-Invented/East") << utc(2024, 8, 31, 13, 44) << east + 3600;
    // 2025-04-06 03:00 at +13:17 is 2025-04-05 13:43 UTC.
    QTest::newRow("east: daylight until the standard onset")
            << QByteArray("X-Invented/East") << utc(2025, 4, 5, 13, 42) << east + 3600;
    QTest::newRow("east: standard after it")
            << QByteArray("X-Invented/East") << utc(2025, 4, 5, 13, 44) << east;

    // A DATE-valued RDATE takes the time of day of DTSTART: 2023-03-05 02:00
    // at +03:17 is 2023-03-04 22:43 UTC.
    const int dates = 3 * 3600 + 17 * 60;
    QTest::newRow("dates: before the date-valued onset")
            << QByteArray("X-Invented/Dates") << utc(2023, 3, 4, 22, 42) << dates;
    QTest::newRow("dates: after the date-valued onset")
            << QByteArray("X-Invented/Dates") << utc(2023, 3, 4, 22, 44) << dates + 3600;
    QTest::newRow("dates: before the UTC onset")
            << QByteArray("X-Invented/Dates") << utc(2023, 11, 4, 22, 29) << dates + 3600;
    QTest::newRow("dates: after the UTC onset")
            << QByteArray("X-Invented/Dates") << utc(2023, 11, 4, 22, 31) << dates;
    QTest::newRow("dates: local RDATE onset")
            << QByteArray("X-Invented/Dates") << utc(2022, 7, 1) << dates + 3600;
    QTest::newRow("dates: no onset after the last standard one")
            << QByteArray("X-Invented/Dates") << utc(2024, 7, 1) << dates;

    // The DAYLIGHT rule's UNTIL is local time, which a VTIMEZONE must not use
    // (RFC 5545 §3.6.5): the rule is dropped, its DTSTART stays.
    const int localUntil = 2 * 3600 + 17 * 60;
    QTest::newRow("local until: the DTSTART onset counts")
            << QByteArray("X-Invented/LocalUntil") << utc(2020, 7, 1) << localUntil + 3600;
    QTest::newRow("local until: the rule does not")
            << QByteArray("X-Invented/LocalUntil") << utc(2022, 7, 1) << localUntil;
}

// A definition that no system zone matches keeps its own offsets on both
// sides of its onsets.
void tst_ICalTimeZones::ownOffsets()
{
    QFETCH(QByteArray, tzid);
    QFETCH(QDateTime, at);
    QFETCH(int, offset);

    QFile file(QFINDTESTDATA("data/tz-invented-zones.ics"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ICalComponentPtr calendar(icalcomponent_new_from_string(file.readAll().constData()));
    QVERIFY(calendar);

    QTest::ignoreMessage(QtWarningMsg, "UNTIL in RRULE must be specified in UTC");
    ICalTimeZoneCache cache;
    ICalTimeZoneParser(&cache).parse(calendar.get());

    QVERIFY(cache.contains(tzid));
    // The zone carries the definition's own rules, which give the offsets.
    const QTimeZone zone = cache.tzForTime(at, tzid);
    QVERIFY(zone.isValid());
    const std::shared_ptr<const OwnRules> rules = ownRulesOf(zone);
    QVERIFY(rules);
    QCOMPARE(rules->offsetAt(at.toSecsSinceEpoch()), offset);
}

void tst_ICalTimeZones::unusableZonesNotCached_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("tzid");
    QTest::addColumn<bool>("cached");

    QTest::newRow("no phases") << lines({"BEGIN:VTIMEZONE", "TZID:X-Broken/Empty", "END:VTIMEZONE"})
                               << QByteArray("X-Broken/Empty") << false;
    QTest::newRow("standard without TZOFFSETTO") << lines({"BEGIN:VTIMEZONE",
            "TZID:X-Broken/NoOffsetTo", "BEGIN:STANDARD", "DTSTART:20001029T030000",
            "TZOFFSETFROM:+0617", "END:STANDARD", "END:VTIMEZONE"})
                                                 << QByteArray("X-Broken/NoOffsetTo") << false;
    QTest::newRow("daylight without DTSTART") << lines(
            {"BEGIN:VTIMEZONE", "TZID:X-Broken/NoStart", "BEGIN:DAYLIGHT", "TZOFFSETFROM:+0517",
                    "TZOFFSETTO:+0617", "RRULE:FREQ=YEARLY", "END:DAYLIGHT", "END:VTIMEZONE"})
                                              << QByteArray("X-Broken/NoStart") << false;
    QTest::newRow("offset beyond any zone") << lines(
            {"BEGIN:VTIMEZONE", "TZID:X-Broken/Far", "BEGIN:STANDARD", "DTSTART:20000101T000000",
                    "TZOFFSETFROM:+2000", "TZOFFSETTO:+2000", "END:STANDARD", "END:VTIMEZONE"})
                                            << QByteArray("X-Broken/Far") << false;
    QTest::newRow("no TZID") << lines(
            {"BEGIN:VTIMEZONE", "BEGIN:STANDARD", "DTSTART:20000101T000000", "TZOFFSETFROM:+0517",
                    "TZOFFSETTO:+0517", "END:STANDARD", "END:VTIMEZONE"})
                             << QByteArray() << false;
    QTest::newRow("a broken part leaves the other") << lines({"BEGIN:VTIMEZONE",
            "TZID:X-Broken/Half", "BEGIN:DAYLIGHT", "DTSTART:20000402T020000", "TZOFFSETFROM:+0517",
            "END:DAYLIGHT", "BEGIN:STANDARD", "DTSTART:20001029T030000", "TZOFFSETFROM:+0617",
            "TZOFFSETTO:+0517", "END:STANDARD", "END:VTIMEZONE"})
                                                    << QByteArray("X-Broken/Half") << true;
}

void tst_ICalTimeZones::unusableZonesNotCached()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, tzid);
    QFETCH(bool, cached);

    if (!cached && !tzid.isEmpty()) {
        const QByteArray warning = "Failed to map " + tzid + " to a known IANA timezone";
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    }
    ICalTimeZoneCache cache;
    parseInto(&cache, text);
    QCOMPARE(cache.contains(tzid), cached);
    QCOMPARE(cache.tzForTime(utc(2024, 1, 15), tzid).isValid(), cached);
}

void tst_ICalTimeZones::updateTzEarliestDate_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QList<QByteArray>>("zones"); // the table's keys afterwards

    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone newYork("America/New_York");
    QTest::newRow("named zone") << QDateTime(QDate(2024, 5, 1), QTime(9, 0), berlin)
                                << QDateTime(QDate(2024, 5, 1), QTime(10, 0), berlin)
                                << QList<QByteArray> {"Europe/Berlin"};
    // Each value records its own zone.
    QTest::newRow("end in another zone") << QDateTime(QDate(2024, 5, 1), QTime(9, 0), berlin)
                                         << QDateTime(QDate(2024, 5, 1), QTime(10, 0), newYork)
                                         << QList<QByteArray> {"America/New_York", "Europe/Berlin"};
    QTest::newRow("UTC") << utc(2024, 5, 1, 9) << utc(2024, 5, 1, 10) << QList<QByteArray>();
    QTest::newRow("nothing set") << QDateTime() << QDateTime() << QList<QByteArray>();
}

void tst_ICalTimeZones::updateTzEarliestDate()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QList<QByteArray>, zones);

    const Event::Ptr event(new Event);
    if (start.isValid()) {
        event->setDtStart(start);
        event->setDtEnd(end);
    }
    QHash<QTimeZone, QDateTime> earliest;
    ICalTimeZoneParser::updateTzEarliestDate(event, &earliest);

    QList<QByteArray> keys;
    for (auto it = earliest.cbegin(); it != earliest.cend(); ++it) {
        keys << it.key().id();
        // Each zone's entry is the earliest value written in it.
        const QDateTime expected = it.key() == start.timeZone() ? start : end;
        QCOMPARE(it.value(), expected);
    }
    std::sort(keys.begin(), keys.end());
    QCOMPARE(keys, zones);
}

void tst_ICalTimeZones::zoneNames_data()
{
    QTest::addColumn<QByteArray>("tzid");
    QTest::addColumn<QByteArray>("zone"); // empty: the name says nothing

    QTest::newRow("IANA id") << QByteArray("America/Chicago") << QByteArray("America/Chicago");
    QTest::newRow("Evolution prefix") << QByteArray("/softwarestudio.org/Tzfile/America/Chicago")
                                      << QByteArray("America/Chicago");
    QTest::newRow("old Evolution prefix, three-part id")
            << QByteArray("/softwarestudio.org/Olson_20011030_5/America/Argentina/Buenos_Aires")
            << QByteArray("America/Argentina/Buenos_Aires");
    QTest::newRow("Thunderbird prefix")
            << QByteArray("/mozilla.org/20050126_1/Europe/Berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("Citadel prefix") << QByteArray("/citadel.org/20190103_1/America/New_York")
                                    << QByteArray("America/New_York");
    QTest::newRow("libical prefix") << QByteArray("/freeassociation.sourceforge.net/Europe/London")
                                    << QByteArray("Europe/London");
    // Only the end of a long TZID can be an id.
    QTest::newRow("many slashes before an id")
            << QByteArray(100000, '/') + "Europe/Berlin" << QByteArray("Europe/Berlin");
    // Ids of the backward and Etc files, which Qt 5 reads but does not list.
    QTest::newRow("Etc id") << QByteArray("Etc/UTC") << QByteArray("Etc/UTC");
    QTest::newRow("backward id") << QByteArray("US/Eastern") << QByteArray("US/Eastern");
    QTest::newRow("UTC after a prefix")
            << QByteArray("/mozilla.org/20070129_1/UTC") << QByteArray("UTC");
    // Without a leading slash only an area/location id counts.
    QTest::newRow("bare UTC after a name") << QByteArray("Office/UTC") << QByteArray();
    QTest::newRow("Windows id") << QByteArray("Pacific Standard Time")
                                << QByteArray("America/Los_Angeles");
    QTest::newRow("display name") << QByteArray("(UTC-05:00) Eastern Time (US & Canada)")
                                  << QByteArray("America/New_York");
    QTest::newRow("display name of Windows XP")
            << QByteArray("(GMT) Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London")
            << QByteArray("Europe/London");
    QTest::newRow("display name, places")
            << QByteArray("(UTC+01:00) Sarajevo, Skopje, Warsaw, Zagreb")
            << QByteArray("Europe/Warsaw");
    QTest::newRow("display name, shortened")
            << QByteArray("(GMT+01.00) Amsterdam / Berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("display name, one city")
            << QByteArray("(GMT+01.00) Paris") << QByteArray("Europe/Paris");
    QTest::newRow("display name, Windows id")
            << QByteArray("(GMT+09:00) Tokyo Standard Time") << QByteArray("Asia/Tokyo");
    QTest::newRow("display name, half hour")
            << QByteArray("(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi")
            << QByteArray("Asia/Calcutta");
    // Dublin's standard offset is +01:00 in tzdata, with negative daylight
    // time in winter.
    QTest::newRow("display name, Dublin")
            << QByteArray("(GMT) Dublin") << QByteArray("Europe/Dublin");
    // The offset has to be the zone's.
    QTest::newRow("display name, wrong offset")
            << QByteArray("(UTC+05:00) Eastern Time (US & Canada)") << QByteArray();
    QTest::newRow("one city, wrong offset") << QByteArray("(GMT+02.00) Paris") << QByteArray();
    // Lotus Notes' own names go by the VTIMEZONE's transitions.
    QTest::newRow("Lotus Notes name") << QByteArray("Eastern") << QByteArray();
    QTest::newRow("invented") << QByteArray("X-Invented/Mid") << QByteArray();
}

void tst_ICalTimeZones::zoneNames()
{
    QFETCH(QByteArray, tzid);
    QFETCH(QByteArray, zone);

    const QTimeZone found = ICalTimeZoneMatcher::byName(tzid);
    if (zone.isEmpty()) {
        QVERIFY2(!found.isValid(), found.id().constData());
        return;
    }
    QVERIFY(found.isValid());
    // Qt 5 and Qt 6 name India's default zone differently.
    if (zone == "Asia/Calcutta")
        QVERIFY(found.id() == "Asia/Calcutta" || found.id() == "Asia/Kolkata");
    else
        QCOMPARE(found.id(), zone);
}

void tst_ICalTimeZones::producerZones_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("tzid");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("byName"); // else by transitions
    QTest::addColumn<QList<QDateTime>>("occurrences");

    // Around the US change of 10 March 2024, 09:00 and 10:00 local time.
    const QList<QDateTime> chicago {
            utc(2024, 3, 4, 16), utc(2024, 3, 11, 15), utc(2024, 3, 18, 15)};
    const QList<QDateTime> newYork {
            utc(2024, 3, 4, 14), utc(2024, 3, 11, 13), utc(2024, 3, 18, 13)};
    // Around the EU change of 31 March 2024, 09:00 local time.
    const QList<QDateTime> berlin {utc(2024, 3, 26, 8), utc(2024, 4, 2, 7), utc(2024, 4, 9, 7)};

    QTest::newRow("Evolution: IANA id after a prefix")
            << fixture("tz-evolution-prefix.ics")
            << QByteArray("/softwarestudio.org/Tzfile/America/Chicago")
            << QByteArray("America/Chicago") << true << chicago;
    // Transitions alone would pick America/Chicago.
    QTest::newRow("Evolution: X-LIC-LOCATION")
            << fixture("tz-evolution-location.ics") << QByteArray("Central (Knox)")
            << QByteArray("America/Indiana/Knox") << true << chicago;
    QTest::newRow("Thunderbird: IANA id after a prefix")
            << fixture("tz-thunderbird-prefix.ics")
            << QByteArray("/mozilla.org/20050126_1/Europe/Berlin") << QByteArray("Europe/Berlin")
            << true << berlin;
    // The US change of 3 November 2024, 14:00 local time.
    QTest::newRow("Citadel: IANA id after a prefix")
            << fixture("tz-citadel-prefix.ics")
            << QByteArray("/citadel.org/20190103_1/America/New_York")
            << QByteArray("America/New_York") << true
            << QList<QDateTime> {
                       utc(2024, 10, 31, 18), utc(2024, 11, 7, 19), utc(2024, 11, 14, 19)};
    QTest::newRow("Outlook: Windows display name")
            << fixture("tz-outlook-display-name.ics")
            << QByteArray("(UTC-05:00) Eastern Time (US & Canada)")
            << QByteArray("America/New_York") << true << newYork;
    QTest::newRow("Outlook: display name without a VTIMEZONE")
            << fixture("tz-outlook-name-only.ics")
            << QByteArray("(UTC-08:00) Pacific Time (US & Canada)")
            << QByteArray("America/Los_Angeles") << true
            << QList<QDateTime> {utc(2024, 3, 4, 17), utc(2024, 3, 11, 16), utc(2024, 3, 18, 16)};
    QTest::newRow("Zimbra: short display name")
            << fixture("tz-zimbra-display-name.ics") << QByteArray("(GMT+01.00) Amsterdam / Berlin")
            << QByteArray("Europe/Berlin") << true << berlin;

    QTest::newRow("Lotus Notes: Eastern with today's US rules")
            << fixture("tz-lotus-eastern.ics") << QByteArray("Eastern")
            << QByteArray("America/New_York") << false
            << QList<QDateTime> {utc(2024, 3, 4, 15), utc(2024, 3, 11, 14), utc(2024, 3, 18, 14)};
    // The rules of 2005 (April to October) agree with no zone today; they
    // are compared in the year the series lies in. The change of 3 April 2005.
    QTest::newRow("Lotus Notes: Eastern with the US rules of 2005")
            << fixture("tz-lotus-eastern-2005.ics") << QByteArray("Eastern")
            << QByteArray("America/New_York") << false
            << QList<QDateTime> {utc(2005, 3, 28, 15), utc(2005, 4, 4, 14), utc(2005, 4, 11, 14)};

    // Asunción has the same offsets, with other dates (and none since 2024):
    // Chile leaves daylight time on 7 April 2024.
    QTest::newRow("library copy: America/Santiago")
            << libraryCopy("America/Santiago", QDate(2024, 4, 3), QTime(12, 0))
            << QByteArray("Renamed zone") << QByteArray("America/Santiago") << false
            << QList<QDateTime> {utc(2024, 4, 3, 15), utc(2024, 4, 10, 16), utc(2024, 4, 17, 16)};
    // Volgograd agrees with Moscow but for 2018-10-28 to 2020-12-27.
    QTest::newRow("library copy: Europe/Moscow")
            << libraryCopy("Europe/Moscow", QDate(2019, 1, 7), QTime(10, 0))
            << QByteArray("Renamed zone") << QByteArray("Europe/Moscow") << false
            << QList<QDateTime> {utc(2019, 1, 7, 7), utc(2019, 1, 14, 7), utc(2019, 1, 21, 7)};
    // Dublin's daylight time is negative in tzdata (GMT in winter), and
    // Zurich changes at the same instants an hour further east.
    QTest::newRow("library copy: Europe/Dublin")
            << libraryCopy("Europe/Dublin", QDate(2024, 3, 25), QTime(10, 0))
            << QByteArray("Renamed zone") << QByteArray("Europe/Dublin") << false
            << QList<QDateTime> {utc(2024, 3, 25, 10), utc(2024, 4, 1, 9), utc(2024, 4, 8, 9)};
    // Zones that share today's rules: the one that has kept them longest,
    // then the one of the most widely shared Windows zone.
    QTest::newRow("short copy: America/New_York, not Port-au-Prince")
            << shortCopy("America/New_York", QDate(2024, 3, 4), QTime(9, 0))
            << QByteArray("Renamed zone") << QByteArray("America/New_York") << false << newYork;
    QTest::newRow("short copy: Europe/Berlin, not Warsaw")
            << shortCopy("Europe/Berlin", QDate(2024, 3, 26), QTime(9, 0))
            << QByteArray("Renamed zone") << QByteArray("Europe/Berlin") << false << berlin;
    // Qt's Windows table names India's zone Asia/Calcutta, which the
    // system's list of zones leaves out.
    QTest::newRow("short copy: Asia/Kolkata, not Colombo")
            << shortCopy("Asia/Kolkata", QDate(2024, 3, 4), QTime(9, 0))
            << QByteArray("Renamed zone") << QByteArray("Asia/Kolkata") << false
            << QList<QDateTime> {
                       utc(2024, 3, 4, 3, 30), utc(2024, 3, 11, 3, 30), utc(2024, 3, 18, 3, 30)};
    // Without names, Colombo has had India's offset since 2006.
    QTest::newRow("library copy: Asia/Kolkata without TZNAME")
            << libraryCopy("Asia/Kolkata", QDate(2024, 3, 4), QTime(9, 0), false)
            << QByteArray("Renamed zone") << QByteArray("Asia/Kolkata") << false
            << QList<QDateTime> {
                       utc(2024, 3, 4, 3, 30), utc(2024, 3, 11, 3, 30), utc(2024, 3, 18, 3, 30)};
    // Qt lists no zone with Nepal's offset (its Windows table says
    // Asia/Katmandu); the system's list has Asia/Kathmandu.
    QTest::newRow("library copy: Asia/Kathmandu")
            << libraryCopy("Asia/Kathmandu", QDate(2024, 3, 4), QTime(9, 0))
            << QByteArray("Renamed zone") << QByteArray("Asia/Kathmandu") << false
            << QList<QDateTime> {
                       utc(2024, 3, 4, 3, 15), utc(2024, 3, 11, 3, 15), utc(2024, 3, 18, 3, 15)};
    // Without names, London (the default zone of its Windows zone) has the
    // same offsets; Dublin's summer is its standard time, as in the copy.
    QTest::newRow("library copy: Europe/Dublin without TZNAME")
            << libraryCopy("Europe/Dublin", QDate(2024, 3, 25), QTime(10, 0), false)
            << QByteArray("Renamed zone") << QByteArray("Europe/Dublin") << false
            << QList<QDateTime> {utc(2024, 3, 25, 10), utc(2024, 4, 1, 9), utc(2024, 4, 8, 9)};
}

// Every producer's way of naming or describing a zone ends in the zone it
// means, and the weekly series in it keeps its wall-clock time across the
// change of offset.
void tst_ICalTimeZones::producerZones()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, tzid);
    QFETCH(QByteArray, zone);
    QFETCH(bool, byName);
    QFETCH(QList<QDateTime>, occurrences);

    const ICalComponentPtr tree(icalcomponent_new_from_string(text.constData()));
    QVERIFY(tree);
    ICalTimeZoneCache cache;
    ICalTimeZoneParser(&cache).parse(tree.get());
    if (cache.contains(tzid)) {
        const ICalTimeZone record = cache.value(tzid);
        QCOMPARE(record.qZone.id(), zone);
        // A zone found by its name has no onsets read.
        QCOMPARE(record.onsets.isEmpty(), byName);
    } else {
        QVERIFY(byName);
    }

    const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    QVERIFY(ICalFormat().fromRawString(calendar, text));
    const Event::List events = calendar->rawEvents();
    QCOMPARE(events.size(), 1);
    const Event::Ptr event = events.first();
    QCOMPARE(event->dtStart().timeZone().id(), zone);
    QList<QDateTime> times;
    const QList<QDateTime> listed =
            event->recurrence()->timesInInterval(event->dtStart(), occurrences.last());
    for (const QDateTime &dt : listed)
        times << dt.toUTC();
    QCOMPARE(times, occurrences);
}

void tst_ICalTimeZones::coveredYears_data()
{
    QTest::addColumn<QByteArray>("components");
    QTest::addColumn<int>("first"); // 0: no date-time names the zone
    QTest::addColumn<int>("minLast"); // the last year, which a COUNT estimates
    QTest::addColumn<int>("maxLast");

    const auto event = [](const QByteArrayList &properties) {
        return lines(QByteArrayList {"BEGIN:VEVENT", "UID:covered", "DTSTAMP:20240101T000000Z"}
                + properties + QByteArrayList {"END:VEVENT"});
    };
    const int nextYear = QDate::currentDate().year() + 1;
    QTest::newRow("start and end")
            << event({"DTSTART;TZID=Custom:20191231T230000", "DTEND;TZID=Custom:20200101T010000"})
            << 2019 << 2020 << 2020;
    QTest::newRow("until") << event(
            {"DTSTART;TZID=Custom:20190107T100000", "RRULE:FREQ=WEEKLY;UNTIL=20230101T000000Z"})
                           << 2019 << 2023 << 2023;
    QTest::newRow("count") << event(
            {"DTSTART;TZID=Custom:20190107T100000", "RRULE:FREQ=WEEKLY;COUNT=200"})
                           << 2019 << 2022 << 2023;
    QTest::newRow("endless") << event({"DTSTART;TZID=Custom:20190107T100000", "RRULE:FREQ=MONTHLY"})
                             << 2019 << nextYear << nextYear;
    QTest::newRow("dates of the set") << event({"DTSTART;TZID=Custom:20190107T100000",
            "RDATE;TZID=Custom:20250101T100000", "EXDATE;TZID=Custom:20170101T100000"})
                                      << 2017 << 2025 << 2025;
    QTest::newRow("moved occurrence and to-do")
            << event({"DTSTART;TZID=Custom:20190114T100000",
                       "RECURRENCE-ID;TZID=Custom:20180107T100000"})
                    + lines({"BEGIN:VTODO", "UID:task", "DUE;TZID=Custom:20300101T100000",
                            "END:VTODO"})
            << 2018 << 2030 << 2030;
    // A rule counts in its start's zone only.
    QTest::newRow("other zones") << event({"DTSTART;TZID=Other:20190107T100000",
            "DTEND;TZID=Custom:20190107T110000", "RRULE:FREQ=DAILY"})
                                 << 2019 << 2019 << 2019;
    QTest::newRow("UTC and floating")
            << event({"DTSTART:20190107T100000Z", "DTEND:20190107T110000", "RRULE:FREQ=DAILY"}) << 0
            << 0 << 0;
}

void tst_ICalTimeZones::coveredYears()
{
    QFETCH(QByteArray, components);
    QFETCH(int, first);
    QFETCH(int, minLast);
    QFETCH(int, maxLast);

    const ICalComponentPtr calendar = calendarOf(components);
    QVERIFY(calendar);
    const QHash<QByteArray, ICalYearRange> years =
            ICalTimeZoneMatcher::coveredYears(calendar.get(), {QByteArray("Custom")});
    QVERIFY(!years.contains("Other"));
    const ICalYearRange range = years.value("Custom");
    if (first == 0) {
        QVERIFY(range.isEmpty());
        return;
    }
    QCOMPARE(range.first, first);
    QVERIFY2(range.last >= minLast && range.last <= maxLast,
            QByteArray::number(range.last).constData());
}

QTEST_GUILESS_MAIN(tst_ICalTimeZones)
#include "tst_icaltimezones.moc"
