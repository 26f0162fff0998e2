// The occurrences of calendar files as real producers write them, compared
// with libical's own expansion of the same text.
//
// For every file in data/producers/ and a window, libical's
// icalcomponent_foreach_recurrence lists the occurrences of each component,
// with the zones taken from the file's VTIMEZONEs (never from libical's
// built-in database), and an exception replacing the master's occurrence at
// its RECURRENCE-ID, as a libical application does it. Our side is the
// OccurrenceIterator over the same window. Occurrences are compared by uid,
// as start instants in UTC (a date for an all-day occurrence) plus length.
// The Berlin day queries of the year are compared with the days that the
// same listing touches.
//
// Where libical is wrong its answer is corrected by the first table, each row
// with the reason; a row whose fault libical no longer shows fails. Where we
// are wrong the difference is listed in the second table, which keeps the
// test green until the fix lands and then fails, asking for the row to go.

#include "testsupport.h"

#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>

#include <QFile>
#include <QTest>

#include <libical/ical.h>

#include <algorithm>

using namespace Velmora;
using VelmoraTest::berlin;

namespace {

using Occurrences = QMap<QString, QStringList>; // uid -> sorted occurrence texts

QString instantText(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

QString timedText(qint64 startSecs, qint64 lengthSecs)
{
    return instantText(startSecs) + QStringLiteral(" +%1s").arg(lengthSecs);
}

QString dateText(const QDate &date, qint64 days)
{
    return date.toString(Qt::ISODate) + QStringLiteral(" +%1d").arg(days);
}

// ---- libical's side -------------------------------------------------------

struct ICalComponentFree
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ICalComponentPtr = std::unique_ptr<icalcomponent, ICalComponentFree>;

// The instant a date-time property names, with its TZID looked up among the
// calendar's own VTIMEZONEs; a date reads as midnight UTC, as libical's spans do.
qint64 propertyInstant(icalcomponent *calendar, icalproperty *property, icaltimetype value)
{
    icaltimezone *zone = icaltimezone_get_utc_timezone();
    if (icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
        zone = icalcomponent_get_timezone(calendar, icalparameter_get_tzid(tzid));
        if (!zone) {
            QTest::qFail(qPrintable(QStringLiteral("no VTIMEZONE in the file for TZID %1")
                                            .arg(QString::fromUtf8(icalparameter_get_tzid(tzid)))),
                    __FILE__, __LINE__);
            zone = icaltimezone_get_utc_timezone();
        }
    }
    if (value.is_date || icaltime_is_utc(value))
        zone = icaltimezone_get_utc_timezone();
    return qint64(icaltime_as_timet_with_zone(value, zone));
}

// Every TZID parameter of the component must name a VTIMEZONE of the file, so
// that libical never falls back to its built-in zones.
void checkZonesInFile(icalcomponent *calendar, icalcomponent *component)
{
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        if (icalparameter *tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
            const char *id = icalparameter_get_tzid(tzid);
            QVERIFY2(icalcomponent_get_timezone(calendar, id), id);
        }
    }
}

struct Collector
{
    QStringList *list = nullptr;
    qint64 lengthDays = 0; // for an all-day component
    QVector<qint64> replaced; // starts that an exception of the same uid replaces
};

void collect(icalcomponent *component, struct icaltime_span *span, void *data)
{
    Q_UNUSED(component)
    auto *collector = static_cast<Collector *>(data);
    if (collector->replaced.contains(qint64(span->start)))
        return;
    if (collector->lengthDays > 0) {
        const QDate day = QDateTime::fromSecsSinceEpoch(span->start, Qt::UTC).date();
        collector->list->append(dateText(day, collector->lengthDays));
    } else {
        collector->list->append(timedText(span->start, qint64(span->end) - qint64(span->start)));
    }
}

Occurrences libicalOccurrences(const QByteArray &text, const QDateTime &from, const QDateTime &to)
{
    Occurrences result;
    ICalComponentPtr calendar(icalparser_parse_string(text.constData()));
    if (!calendar) {
        QTest::qFail("libical does not parse the file", __FILE__, __LINE__);
        return result;
    }

    // The RECURRENCE-IDs of each uid, as instants.
    QMap<QString, QVector<qint64>> replaced;
    for (icalcomponent *c =
                    icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
            c; c = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        checkZonesInFile(calendar.get(), c);
        if (icalproperty *rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            replaced[QString::fromUtf8(icalcomponent_get_uid(c))].append(
                    propertyInstant(calendar.get(), rid, icalproperty_get_recurrenceid(rid)));
        }
    }

    const icaltimetype start = icaltime_from_timet_with_zone(
            from.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
    const icaltimetype end = icaltime_from_timet_with_zone(
            to.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
    for (icalcomponent *c =
                    icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
            c; c = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        const QString uid = QString::fromUtf8(icalcomponent_get_uid(c));
        Collector collector;
        collector.list = &result[uid];
        const bool isException = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        if (!isException)
            collector.replaced = replaced.value(uid);
        // libical's span of an all-day occurrence runs to 23:59:59 of its end
        // date; the length in days is taken from the component instead.
        const icaltimetype dtstart = icalcomponent_get_dtstart(c);
        if (dtstart.is_date) {
            const icaltimetype dtend = icalcomponent_get_dtend(c);
            collector.lengthDays = icaltime_is_null_time(dtend)
                    ? 1
                    : std::max<qint64>(
                            1, (icaltime_as_timet(dtend) - icaltime_as_timet(dtstart)) / 86400);
        }
        icalcomponent_foreach_recurrence(c, start, end, collect, &collector);
    }
    for (QStringList &list : result)
        list.sort();
    return result;
}

// ---- our side --------------------------------------------------------------

Occurrences ourOccurrences(const QString &path, const QDateTime &from, const QDateTime &to)
{
    Occurrences result;
    // All-day occurrences are compared as dates; a UTC calendar keeps their
    // days where libical's UTC spans have them.
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat format;
    if (!format.load(calendar, path)) {
        QTest::qFail("the file does not load", __FILE__, __LINE__);
        return result;
    }
    OccurrenceIterator it(*calendar, from, to);
    while (it.hasNext()) {
        it.next();
        const Incidence::Ptr incidence = it.incidence();
        const QDateTime start = it.occurrenceStartDate();
        const QDateTime end = it.occurrenceEndDate().isValid() ? it.occurrenceEndDate() : start;
        QString text;
        // The end of an all-day occurrence is its last day, as Event::dtEnd() gives it.
        if (incidence->allDay())
            text = dateText(start.date(), start.date().daysTo(end.date()) + 1);
        else
            text = timedText(start.toSecsSinceEpoch(), start.secsTo(end));
        result[incidence->uid()].append(text);
    }
    // Events only: libical's side lists VEVENTs.
    for (const Incidence::Ptr &incidence : calendar->incidences()) {
        if (incidence->type() != IncidenceBase::TypeEvent)
            result.remove(incidence->uid());
    }
    for (QStringList &list : result)
        list.sort();
    return result;
}

// The elements of a that b lacks, counting repeats.
QStringList minus(QStringList a, const QStringList &b)
{
    for (const QString &s : b)
        a.removeOne(s);
    return a;
}

// ---- the tables ------------------------------------------------------------

// Where libical's answer is wrong, checked against RFC 5545 and the two other
// readers (ical.js, python recurring-ical-events) where they are right: '+' an
// occurrence that libical lists wrongly, '-' one that it leaves out.
struct LibicalFault
{
    const char *row;
    const char *uid; // a prefix of the uid, unique in the file
    const char *changes; // joined by ", "
    const char *reason;
};

const QVector<LibicalFault> libicalFaults = {
        {"google all-day end day", "0c7e5a1b9d3f", "+2025-06-10 +1d",
                "an all-day occurrence is listed on its DTEND date, which is exclusive: its span "
                "runs to 23:59:59 of that date"},
        {"outlook-exchange", "040000008200E00074C5B7101A82E0080000000060D2", "+2025-04-16 +1d",
                "Exchange's date-time RECURRENCE-ID of an all-day series names no occurrence as an "
                "instant, so the day it replaces is listed as well"},
        {"apple-icloud", "6F0C2E1B", "+2025-04-17T17:00:00Z +2700s, -2025-04-18T00:00:00Z +2700s",
                "an RDATE's TZID is ignored and its time read as UTC"},
        {"apple-icloud", "3B5D7F91",
                "+2025-03-09T10:30:00Z +7200s, +2025-03-10T10:30:00Z +7200s, "
                "+2025-03-11T10:30:00Z +7200s, -2025-03-09T10:30:00Z +3600s, "
                "-2025-03-10T09:30:00Z +3600s, -2025-03-11T09:30:00Z +3600s",
                "a DTSTART in the spring-forward gap: later occurrences take the shifted 03:30 "
                "instead of the written 02:30, and the length is the wall-clock difference (2 h) "
                "instead of the exact one (1 h)"},
        {"apple-icloud", "C8E0A2B4", "+2025-06-12T16:00:00Z +3600s",
                "an RDATE equal to DTSTART lists that occurrence twice"},
        {"lotus-notes", "8A1C2E3F",
                "+2025-10-20T10:00:00Z +3600s, +2025-10-27T10:00:00Z +3600s, "
                "+2025-11-03T10:00:00Z +3600s, +2025-11-10T10:00:00Z +3600s, "
                "-2025-11-03T15:00:00Z +3600s, -2025-11-10T15:00:00Z +3600s",
                "an RDATE's TZID is ignored and its time read as UTC (so the moved 27 October "
                "is not replaced either)"},
        {"zimbra", "0a9b8c7d", "-2025-01-07T06:30:00Z +3600s",
                "a DTSTART that the rule does not produce (a Tuesday of a Monday, Wednesday, "
                "Friday rule) is left out, though it is the first occurrence of the set"},
        {"zimbra", "f1e2d3c4",
                "+2025-06-02T10:00:00Z +2700s, +2025-06-03T10:00:00Z +2700s, "
                "+2025-06-04T10:00:00Z +2700s",
                "a repeated RRULE lists each occurrence once per copy"},
        {"evolution", "20250820T093012Z", "-2025-09-09T14:00:00Z +14400s",
                "an RDATE of VALUE=PERIOD is skipped"},
        {"nextcloud-sabredav", "1f0e2d3c",
                "+2025-05-23T13:00:00Z +3600s, +2025-05-30T13:00:00Z +3600s, "
                "+2025-06-06T13:00:00Z +3600s, -2025-05-23T14:00:00Z +3600s, "
                "-2025-05-30T14:00:00Z +3600s, -2025-06-06T14:00:00Z +3600s",
                "RANGE=THISANDFUTURE is ignored: later occurrences keep the old time"},
};

// Where our answer is wrong today: the differences of our listing from the
// corrected reference ('+' we list it, '-' we leave it out), and what is wrong
// on our side. When a fix lands the row no longer differs: remove it.
struct OpenDifference
{
    const char *row;
    const char *uid;
    const char *differences; // sorted, joined by ", "
    const char *wrong;
};

// None open today.
const QVector<OpenDifference> openDifferences = {
};

// Corrects libical's listing by the rows of its fault table for the row;
// fails where a fault no longer shows.
void applyLibicalFaults(const QByteArray &row, Occurrences *reference, const Occurrences &ours)
{
    const auto findUid = [](const Occurrences &map, const char *prefix) {
        QString found;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key().startsWith(QLatin1String(prefix)))
                found = it.key();
        }
        return found;
    };

    for (const LibicalFault &fault : libicalFaults) {
        if (row != fault.row)
            continue;
        QString uid = findUid(*reference, fault.uid);
        if (uid.isEmpty())
            uid = findUid(ours, fault.uid);
        QVERIFY2(!uid.isEmpty(), fault.uid);
        QStringList &list = (*reference)[uid];
        const QStringList changes = QString::fromLatin1(fault.changes).split(QStringLiteral(", "));
        for (const QString &change : changes) {
            const QString occurrence = change.mid(1);
            if (change.startsWith(QLatin1Char('+'))) {
                QVERIFY2(list.removeOne(occurrence),
                        qPrintable(QStringLiteral("libical no longer lists %1 of %2 (%3)")
                                           .arg(occurrence, uid, QLatin1String(fault.reason))));
            } else {
                QVERIFY2(!list.contains(occurrence),
                        qPrintable(QStringLiteral("libical lists %1 of %2 now (%3)")
                                           .arg(occurrence, uid, QLatin1String(fault.reason))));
                list.append(occurrence);
            }
        }
        list.sort();
    }
}

// Our listing against the corrected reference, with the open differences of
// the row: the failures, one line each.
QStringList compare(const QByteArray &row, const Occurrences &reference, const Occurrences &ours)
{
    QStringList uids = reference.keys() + ours.keys();
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    QStringList failures;
    for (const QString &uid : uids) {
        const QStringList ref = reference.value(uid);
        const QStringList got = ours.value(uid);
        QStringList differences;
        for (const QString &s : minus(got, ref))
            differences << QLatin1Char('+') + s;
        for (const QString &s : minus(ref, got))
            differences << QLatin1Char('-') + s;
        differences.sort();
        const QString actual = differences.join(QStringLiteral(", "));

        const OpenDifference *open = nullptr;
        for (const OpenDifference &o : openDifferences) {
            if (row == o.row && uid.startsWith(QLatin1String(o.uid)))
                open = &o;
        }
        if (open && actual.isEmpty()) {
            failures << QStringLiteral("%1: fixed: remove from the open table (%2)")
                                .arg(uid, QLatin1String(open->wrong));
        } else if (open && actual != QLatin1String(open->differences)) {
            failures << QStringLiteral("%1: the open difference changed, now: %2").arg(uid, actual);
        } else if (!open && !actual.isEmpty()) {
            failures << QStringLiteral("%1: %2 (reference %3)")
                                .arg(uid, actual, ref.join(QStringLiteral(", ")));
        }
    }
    for (const OpenDifference &o : openDifferences) {
        if (row == o.row && std::none_of(uids.cbegin(), uids.cend(), [&o](const QString &uid) {
                return uid.startsWith(QLatin1String(o.uid));
            }))
            failures << QStringLiteral("%1: no such uid in the file").arg(QLatin1String(o.uid));
    }
    return failures;
}

// The Berlin days on which each uid has an occurrence, from listed
// occurrences: a timed one on every day its span touches (its end excluded),
// an all-day one on its dates.
Occurrences daysOf(const Occurrences &occurrences, const QTimeZone &zone)
{
    Occurrences result;
    for (auto it = occurrences.cbegin(); it != occurrences.cend(); ++it) {
        QStringList &days = result[it.key()];
        for (const QString &occurrence : it.value()) {
            const QStringList parts = occurrence.split(QLatin1Char(' '));
            const qint64 length = parts.at(1).mid(1, parts.at(1).size() - 2).toLongLong();
            QDate first;
            QDate last;
            if (parts.at(1).endsWith(QLatin1Char('d'))) {
                first = QDate::fromString(parts.at(0), Qt::ISODate);
                last = first.addDays(length - 1);
            } else {
                const QDateTime start = QDateTime::fromString(parts.at(0), Qt::ISODate);
                first = start.toTimeZone(zone).date();
                last = start.addSecs(std::max<qint64>(0, length - 1)).toTimeZone(zone).date();
            }
            for (QDate d = first; d <= last; d = d.addDays(1))
                days.append(d.toString(Qt::ISODate));
        }
        days.removeDuplicates();
        days.sort();
    }
    return result;
}

// The days of a year on which rawEventsForDate() lists each uid.
Occurrences ourDays(const QString &path, int year, const QTimeZone &zone)
{
    Occurrences result;
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(zone));
    ICalFormat format;
    if (!format.load(calendar, path)) {
        QTest::qFail("the file does not load", __FILE__, __LINE__);
        return result;
    }
    for (QDate d(year, 1, 1); d.year() == year; d = d.addDays(1)) {
        for (const Event::Ptr &event : calendar->rawEventsForDate(d, zone))
            result[event->uid()].append(d.toString(Qt::ISODate));
    }
    for (QStringList &days : result) {
        days.removeDuplicates();
        days.sort();
    }
    return result;
}

} // namespace

class tst_Differential : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void producers_data();
    void producers();
    void dayQueries_data();
    void dayQueries();
    void tablesNameRealRows();
};

namespace {
struct Window
{
    const char *row;
    const char *file;
    QDateTime from;
    QDateTime to;
};

QDateTime utc(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

const std::initializer_list<const char *> &files()
{
    static const std::initializer_list<const char *> list = {"google", "google-birthdays",
            "outlook-exchange", "apple-icloud", "thunderbird-lightning", "evolution", "lotus-notes",
            "zimbra", "nextcloud-sabredav", "davx5-android"};
    return list;
}

// The row of a file's day queries.
QByteArray daysRow(const char *file)
{
    return QByteArray(file) + " days";
}

// A year for every file, and narrow windows where an occurrence crosses the
// window's edge.
QVector<Window> windows()
{
    const QDateTime yearFrom = utc(2025, 1, 1);
    const QDateTime yearTo = utc(2026, 1, 1);
    QVector<Window> list;
    for (const char *file : files())
        list.append({file, file, yearFrom, yearTo});
    // The day after an all-day occurrence (its DTEND date).
    list.append({"google all-day end day", "google", utc(2025, 6, 11), utc(2025, 6, 12)});
    // A day inside the summer holiday, which began days before.
    list.append({"google inside holiday", "google", utc(2025, 8, 4), utc(2025, 8, 5)});
    // Berlin's 1 April, from which that day's standup was moved away.
    list.append({"google moved from day", "google", utc(2025, 3, 31, 22), utc(2025, 4, 1, 22)});
    // Berlin's 2 April, where the 1 April standup was moved to.
    list.append({"google moved to day", "google", utc(2025, 4, 1, 22), utc(2025, 4, 2, 22)});
    // Berlin's 17 May, which the release night of 16 May runs into.
    list.append({"google into next day", "google", utc(2025, 5, 16, 22), utc(2025, 5, 17, 22)});
    // Los Angeles' 7 May: the night shift of 6 May runs into it.
    list.append({"apple night shift", "apple-icloud", utc(2025, 5, 7, 7), utc(2025, 5, 8, 7)});
    // From the end of the 20 October sync: that occurrence is not in it.
    list.append(
            {"outlook from an end", "outlook-exchange", utc(2025, 10, 20, 17), utc(2025, 10, 28)});
    // Berlin's 4 June: the orphan exception moved from there to 5 June is not
    // in it; Berlin's 5 June has it.
    list.append({"nextcloud orphan moved from", "nextcloud-sabredav", utc(2025, 6, 3, 22),
            utc(2025, 6, 4, 22)});
    list.append({"nextcloud orphan moved to", "nextcloud-sabredav", utc(2025, 6, 4, 22),
            utc(2025, 6, 5, 22)});
    // Up to the start of the 28 October physio: that occurrence is not in it.
    list.append({"davx5 to a start", "davx5-android", utc(2025, 10, 27), utc(2025, 10, 28, 7, 30)});
    // Berlin's 16 August, into which the night train of 15 August runs.
    list.append({"davx5 night train", "davx5-android", utc(2025, 8, 15, 22), utc(2025, 8, 16, 22)});
    return list;
}
} // namespace

void tst_Differential::producers_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    for (const Window &w : windows())
        QTest::newRow(w.row) << QString::fromLatin1(w.file) << w.from << w.to;
}

void tst_Differential::producers()
{
    QFETCH(QString, file);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    const QByteArray row = QTest::currentDataTag();

    const QString path =
            QFINDTESTDATA(QStringLiteral("data/producers/") + file + QStringLiteral(".ics"));
    QVERIFY(!path.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();

    Occurrences reference = libicalOccurrences(text, from, to);
    const Occurrences ours = ourOccurrences(path, from, to);

    applyLibicalFaults(row, &reference, ours);
    if (QTest::currentTestFailed())
        return;
    const QStringList failures = compare(row, reference, ours);
    if (!failures.isEmpty())
        QFAIL(qPrintable(failures.join(QLatin1Char('\n'))));
}

void tst_Differential::dayQueries_data()
{
    QTest::addColumn<QString>("file");
    for (const char *file : files())
        QTest::newRow(daysRow(file).constData()) << QString::fromLatin1(file);
}

// The days of the year on which a Berlin day view shows each uid, against the
// days that the corrected libical listing of the year touches.
void tst_Differential::dayQueries()
{
    QFETCH(QString, file);
    const QString path =
            QFINDTESTDATA(QStringLiteral("data/producers/") + file + QStringLiteral(".ics"));
    QVERIFY(!path.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));

    const QDateTime from(QDate(2025, 1, 1), QTime(0, 0), berlin());
    const QDateTime to(QDate(2026, 1, 1), QTime(0, 0), berlin());
    Occurrences reference = libicalOccurrences(f.readAll(), from, to);
    applyLibicalFaults(file.toLatin1(), &reference, ourOccurrences(path, from, to));
    if (QTest::currentTestFailed())
        return;
    const QStringList failures = compare(
            QTest::currentDataTag(), daysOf(reference, berlin()), ourDays(path, 2025, berlin()));
    if (!failures.isEmpty())
        QFAIL(qPrintable(failures.join(QLatin1Char('\n'))));
}

// A table row that names no window or no uid of its file would pass silently.
void tst_Differential::tablesNameRealRows()
{
    QSet<QByteArray> rows;
    for (const Window &w : windows())
        rows.insert(w.row);
    for (const char *file : files())
        rows.insert(daysRow(file));
    for (const LibicalFault &fault : libicalFaults)
        QVERIFY2(rows.contains(fault.row), fault.row);
    for (const OpenDifference &open : openDifferences) {
        QVERIFY2(rows.contains(open.row), open.row);
        QVERIFY2(qstrlen(open.wrong) > 0, open.row);
    }
}

QTEST_GUILESS_MAIN(tst_Differential)
#include "tst_differential.moc"
