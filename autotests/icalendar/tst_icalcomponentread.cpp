// The reader that parses a document one component at a time (the VCALENDAR's
// own lines, VTIMEZONEs and other components first, then each incidence on
// its own) against the read of the whole libical tree, and the outline of a
// document that decides which of the two reads it.
#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>

#include "icaldocumentoutline_p.h"
#include "icalformat_p.h"

#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

#include <algorithm>

using namespace Velmora;

namespace {

// The outcome of one read in plain values, so that the two readers can be compared after the
// calendar they filled is gone. The incidences stay alive through the shared pointers in the maps.
struct Read
{
    bool success = false;
    // The value -1 stands for a read that left no exception; read() replaces it with the
    // exception's code when there is one.
    int exception = -1;
    QString productId;
    QStringList warnings;
    QMap<QByteArray, QString> calendarProperties;
    QMap<QString, Incidence::Ptr> incidences; // by type, instance identifier and revision
    QMap<QString, Incidence::Ptr> deleted;
    QString written;
};

// Joins type number, instance identifier, revision and position: type 1, identifier a and revision
// 2 at position 0 give "1|a|2|0". The position tells apart incidences that agree in the first
// three parts. It counts over the whole sorted list, so one missing incidence also shifts the keys
// behind it.
QString keyOf(const Incidence::Ptr &incidence, int index)
{
    return QString::number(int(incidence->type())) + QLatin1Char('|')
            + incidence->instanceIdentifier() + QLatin1Char('|')
            + QString::number(incidence->revision()) + QLatin1Char('|') + QString::number(index);
}

template <typename List>
QMap<QString, Incidence::Ptr> byKey(const List &list)
{
    // Incidences that share a key keep the order of their summaries.
    QVector<Incidence::Ptr> sorted(list.cbegin(), list.cend());
    // The calendar's own order may differ between two reads. Sorting by type, identifier and
    // summary gives both sides the same positions before keyOf() puts those positions into the
    // keys.
    std::sort(sorted.begin(), sorted.end(), [](const Incidence::Ptr &a, const Incidence::Ptr &b) {
        return std::make_tuple(int(a->type()), a->instanceIdentifier(), a->summary())
                < std::make_tuple(int(b->type()), b->instanceIdentifier(), b->summary());
    });
    QMap<QString, Incidence::Ptr> map;
    // Every position occurs once, so no key repeats and insert() cannot replace an earlier
    // incidence.
    for (int i = 0; i < sorted.size(); ++i)
        map.insert(keyOf(sorted.at(i), i), sorted.at(i));
    return map;
}

// Reads text into a new calendar with one of the two readers and records everything that can be
// compared. Success is stored and not asserted, since broken fixtures must fail in the same way
// with both.
Read read(const QByteArray &text, bool wholeTree, bool deleted)
{
    // Declared outside the if, so that a scope made for the whole-tree read lasts until the
    // function returns. It is gone before the caller starts its next read.
    std::unique_ptr<ICalWholeTreeReadScope> scope;
    if (wholeTree)
        scope = std::make_unique<ICalWholeTreeReadScope>();
    const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat format;
    Read r;
    r.success = format.fromRawString(calendar, text, deleted);
    r.exception = format.exception() ? int(format.exception()->code()) : -1;
    r.productId = format.loadedProductId();
    // Each warning becomes "line: message", so two readers that give the same message for
    // different lines are told apart.
    for (const ICalFormat::ParseWarning &warning : format.parseWarnings())
        r.warnings << QStringLiteral("%1: %2").arg(warning.line).arg(warning.message);
    r.calendarProperties = calendar->customProperties();
    r.incidences = byKey(calendar->rawIncidences());
    // The calendar hands out deleted events, to-dos and journals as three typed lists. They go
    // into one list here, because byKey() sorts by type anyway.
    Incidence::List gone;
    for (const auto &e : calendar->deletedEvents())
        gone.append(e);
    for (const auto &t : calendar->deletedTodos())
        gone.append(t);
    for (const auto &j : calendar->deletedJournals())
        gone.append(j);
    r.deleted = byKey(gone);
    // A second ICalFormat does the writing, so nothing the reading one still holds can influence
    // the text.
    r.written = ICalFormat().toString(calendar);
    return r;
}

void compareIncidences(
        const QMap<QString, Incidence::Ptr> &reference, const QMap<QString, Incidence::Ptr> &read)
{
    // The keys must match before the loop: a key absent from read would give a null pointer there,
    // and it is dereferenced. A failed check returns from this helper alone; Qt Test records the
    // failure and the calling test goes on.
    QCOMPARE(read.keys(), reference.keys());
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        const Incidence::Ptr other = read.value(it.key());
        if (!(*other == *it.value()))
            QFAIL(qPrintable(QLatin1String("differs: ") + it.key()));
        QCOMPARE(other->allDay(), it.value()->allDay());
        QCOMPARE(other->customProperties(), it.value()->customProperties());
    }
}

// Every iCalendar text the tests and the fuzz corpora hold.
QStringList fixtureFiles()
{
    // Both roots are relative, so the test has to run in its own source directory. A root that
    // does not exist adds no files and gives no error; the minimum counts in the callers catch
    // that.
    QStringList files;
    for (const QString &root : {QStringLiteral("data"), QStringLiteral("../fuzz/corpus")}) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Corpus entries need not end in .ics, so they are chosen by the name of the fuzz
            // target anywhere in their path.
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".ics"))
                    || path.contains(QLatin1String("fuzz_icalcalendar"))
                    || path.contains(QLatin1String("fuzz_readincidence"))
                    || path.contains(QLatin1String("fuzz_schedulemessage")))
                files << path;
        }
    }
    // Directory iteration follows no fixed order; sorting gives the same order of rows on every
    // machine.
    files.sort();
    return files;
}

// The three header lines have the indexes 0 to 2, so the first line of body has index 3, the
// number outline_data() expects for a leading component. A body that is not empty must end with
// its own line break.
QByteArray calendarText(const QByteArray &body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Planner 2.1//EN\r\n" + body
            + "END:VCALENDAR\r\n";
}

} // namespace

// Reads the same texts once inside an ICalWholeTreeReadScope and once without it and expects equal
// results. The outline is tested by itself, and fixturesReadByComponents() makes sure that the
// comparison covers what it is meant to.
class tst_IcalComponentRead : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameAsTheWholeTree_data();
    void sameAsTheWholeTree();
    void fixturesReadByComponents();
    void outline_data();
    void outline();
    void unnamedZoneMatchedOverTheYearsUsed();
    void progressRisesToTheSize();
};

void tst_IcalComponentRead::initTestCase()
{
    // Broken fixtures would fill the output with log lines; what a read complains about is
    // compared through parseWarnings() instead.
    QLoggingCategory::setFilterRules(QStringLiteral("brava.velmora*=false"));
}

void tst_IcalComponentRead::sameAsTheWholeTree_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("deleted");
    const QStringList files = fixtureFiles();
    // Guards against a run in the wrong directory, where the search finds nothing and the
    // comparison would have no rows.
    QVERIFY(files.size() > 100);
    for (const QString &file : files) {
        QTest::newRow(qPrintable(file)) << file << false;
        QTest::newRow(qPrintable(file + QLatin1String(" as deleted"))) << file << true;
    }
}

void tst_IcalComponentRead::sameAsTheWholeTree()
{
    QFETCH(QString, file);
    QFETCH(bool, deleted);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();

    // The whole-tree read is the reference. Its scope ended inside read(), so the next call is
    // back to the normal choice of reader.
    const Read reference = read(text, true, deleted);
    const Read components = read(text, false, deleted);
    QCOMPARE(components.success, reference.success);
    QCOMPARE(components.exception, reference.exception);
    QCOMPARE(components.productId, reference.productId);
    QCOMPARE(components.warnings, reference.warnings);
    QCOMPARE(components.calendarProperties, reference.calendarProperties);
    compareIncidences(reference.incidences, components.incidences);
    compareIncidences(reference.deleted, components.deleted);
    QCOMPARE(components.written, reference.written);
}

void tst_IcalComponentRead::fixturesReadByComponents()
{
    // The comparison above means something only if the fixtures take the
    // reader of components: every VCALENDAR file of the tests does, but for
    // those whose structure is broken on purpose.
    int vcalendars = 0;
    // Collects the files whose outline is refused, so that the last check can name them when there
    // are too many.
    QStringList wholeTree;
    for (const QString &file : fixtureFiles()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The corpora and files that do not start with BEGIN:VCALENDAR in capitals are left out of
        // the count.
        if (!file.startsWith(QLatin1String("data/")) || !text.startsWith("BEGIN:VCALENDAR"))
            continue;
        ++vcalendars;
        QVector<ICalCalendarOutline> outlines;
        if (!outlineDocument(text, &outlines))
            wholeTree << file;
    }
    QVERIFY(vcalendars > 50);
    // Fewer than a tenth of the files may be refused. Multiplying avoids the rounding of an
    // integer division: of 60 files 5 may be refused (50 < 60), but not 6.
    QVERIFY2(wholeTree.size() * 10 < vcalendars, qPrintable(wholeTree.join(QLatin1Char(' '))));
}

void tst_IcalComponentRead::outline_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("regular");
    QTest::addColumn<QString>("components"); // kind and first logical line of each

    const QByteArray event = "BEGIN:VEVENT\r\nUID:a\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                             "END:VALARM\r\nEND:VEVENT\r\n";
    QTest::newRow("event with an alarm")
            << calendarText(event) << true << QStringLiteral("VEVENT@3");
    QTest::newRow("zone, to-do, journal, other")
            << calendarText("BEGIN:VTIMEZONE\r\nTZID:X\r\nEND:VTIMEZONE\r\nBEGIN:VTODO\r\nUID:t\r\n"
                            "END:VTODO\r\nBEGIN:X-THING\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n"
                            "END:X-THING\r\nBEGIN:VJOURNAL\r\nEND:VJOURNAL\r\n")
            << true << QStringLiteral("VTODO@6 VJOURNAL@13");
    QTest::newRow("lower case, LF only, folded lines")
            << QByteArray("begin:vcalendar\nversion:2.0\nbegin:vevent\nsummary:a\n b\n"
                          "BEG\n IN:VTODO\nEND:VTODO\nend:vevent\nend:vcalendar\n")
            << true << QStringLiteral("VEVENT@2");
    QTest::newRow("two calendars") << calendarText(event) + "\r\n" + calendarText(event) << true
                                   << QStringLiteral("VEVENT@3 | VEVENT@14");
    QTest::newRow("no line break at the end")
            << calendarText(event).chopped(2) << true << QStringLiteral("VEVENT@3");
    // From here on the outline must refuse the text. The components column stays blank, since
    // outline() returns before it would compare it.
    QTest::newRow("END of another component")
            << calendarText("BEGIN:VEVENT\r\nEND:VTODO\r\n") << false << QString();
    QTest::newRow("component left open")
            << calendarText("BEGIN:VEVENT\r\nUID:a\r\n") << false << QString();
    QTest::newRow("BEGIN with a parameter")
            << calendarText("BEGIN;X=1:VEVENT\r\nEND:VEVENT\r\n") << false << QString();
    QTest::newRow("BEGIN with a blank")
            << calendarText("BEGIN:VEVENT \r\nEND:VEVENT\r\n") << false << QString();
    QTest::newRow("text outside the calendar")
            << QByteArray("junk\r\n") + calendarText(event) << false << QString();
    QTest::newRow("an incidence alone") << QByteArray(event) << false << QString();
    QTest::newRow("empty") << QByteArray() << false << QString();
}

void tst_IcalComponentRead::outline()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, regular);
    QFETCH(QString, components);

    QVector<ICalCalendarOutline> outlines;
    QCOMPARE(outlineDocument(text, &outlines), regular);
    if (!regular)
        return;
    QStringList calendars;
    for (const ICalCalendarOutline &outline : qAsConst(outlines)) {
        QStringList spans;
        for (const ICalComponentSpan &span : outline.components) {
            spans << QString::fromLatin1(icalcomponent_kind_to_string(span.kind)) + QLatin1Char('@')
                            + QString::number(span.lineIndex);
            // Each span is the component's text, from BEGIN to END.
            const QByteArray spanText = text.mid(span.begin, span.end - span.begin);
            QVERIFY(spanText.toUpper().startsWith("BEGIN:"));
            const QByteArray end = "END:" + QByteArray(icalcomponent_kind_to_string(span.kind));
            // Trimmed because a span may include its last line break, and in capitals because one
            // row writes its component names in lower case.
            QVERIFY(spanText.trimmed().toUpper().endsWith(end));
        }
        calendars << spans.join(QLatin1Char(' '));
        // The skeleton holds everything else, incidences left out.
        QVERIFY(outline.skeleton.toUpper().startsWith("BEGIN:VCALENDAR"));
        QVERIFY(outline.skeleton.trimmed().toUpper().endsWith("END:VCALENDAR"));
        // Aims at the row whose to-do has the UID t, which reads UID:T in capitals. A skeleton
        // that still held this to-do would contain these two lines.
        QVERIFY(!outline.skeleton.toUpper().contains("BEGIN:VTODO\r\nUID:T"));
    }
    QCOMPARE(calendars.join(QLatin1String(" | ")), components);
}

void tst_IcalComponentRead::unnamedZoneMatchedOverTheYearsUsed()
{
    // A definition whose name says nothing is matched by its transitions over
    // the years the incidences use, which the reader gathers in a pass of its
    // own: here New York's rules of 2006, before the change of 2007.
    const QByteArray text = calendarText(
            "BEGIN:VTIMEZONE\r\nTZID:Custom Zone 7\r\n"
            "BEGIN:STANDARD\r\nDTSTART:19671029T020000\r\n"
            "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
            "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
            "BEGIN:DAYLIGHT\r\nDTSTART:19870405T020000\r\n"
            "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\r\n"
            "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
            "BEGIN:VEVENT\r\nUID:e@example.org\r\nDTSTAMP:20060101T000000Z\r\n"
            "DTSTART;TZID=Custom Zone 7:20060301T090000\r\n"
            "DTEND;TZID=Custom Zone 7:20060301T100000\r\nEND:VEVENT\r\n");
    const Read reference = read(text, true, false);
    const Read components = read(text, false, false);
    QCOMPARE(components.incidences.size(), 1);
    compareIncidences(reference.incidences, components.incidences);
    const Incidence::Ptr event = components.incidences.first();
    // New York is five hours behind UTC on 1 March, so 09:00 there is 14:00 UTC.
    QCOMPARE(event->dtStart().toUTC(), QDateTime(QDate(2006, 3, 1), QTime(14, 0), Qt::UTC));
    QCOMPARE(components.written, reference.written);
}

void tst_IcalComponentRead::progressRisesToTheSize()
{
    QByteArray body;
    for (int i = 0; i < 20; ++i) {
        body += "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i)
                + "@example.org\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20250301T090000Z\r\n"
                  "END:VEVENT\r\n";
    }
    const QByteArray text = calendarText(body);
    for (const bool wholeTree : {false, true}) {
        // Made anew in every pass of the loop, so the scope of one pass cannot reach into another.
        std::unique_ptr<ICalWholeTreeReadScope> scope;
        if (wholeTree)
            scope = std::make_unique<ICalWholeTreeReadScope>();
        QVector<QPair<qint64, qint64>> calls;
        ICalFormat format;
        // The callback writes into calls by reference. The list is declared before format and so
        // outlives it.
        format.setProgressCallback([&](qint64 done, qint64 total) { calls.append({done, total}); });
        const MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
        QVERIFY(format.fromRawString(calendar, text));
        QCOMPARE(calendar->rawEvents().size(), 20);
        QVERIFY(calls.size() >= 2);
        if (!wholeTree)
            QVERIFY(calls.size() > 20); // once per component
        // A progress display relies on this frame: the first call reports nothing done, the last
        // one the full size, and the loop below checks that the amount never falls and the total
        // never changes.
        QCOMPARE(calls.first(), qMakePair(qint64(0), qint64(text.size())));
        QCOMPARE(calls.last(), qMakePair(qint64(text.size()), qint64(text.size())));
        for (int i = 1; i < calls.size(); ++i) {
            QVERIFY(calls.at(i).first >= calls.at(i - 1).first);
            QVERIFY(calls.at(i).first <= text.size());
            QCOMPARE(calls.at(i).second, qint64(text.size()));
        }

        // An empty function stops the calls.
        calls.clear();
        format.setProgressCallback(CalFormat::ProgressCallback());
        QVERIFY(!format.progressCallback());
        QVERIFY(format.fromRawString(
                MemoryCalendar::Ptr(new MemoryCalendar(QTimeZone::utc())), text));
        QVERIFY(calls.isEmpty());
    }
}

// The reader needs no window system, so the test runs with a plain core application. The moc
// include below is needed because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(tst_IcalComponentRead)
#include "tst_icalcomponentread.moc"
