// The text writer against the component writer it replaced.
//
// ICalFormat writes with ICalTextWriter, which emits the text directly; the
// component writer (ICalTreeWriter: a libical tree per incidence, rendered
// by libical) is kept as the reference. For every fixture in data/ and every
// fuzz corpus file, read as iCalendar or else as vCalendar, both write the
// whole document, each incidence on its own and as a document, and an iTIP
// message of each incidence: the texts are byte-identical, or they differ
// only as a row of the table below explains, and a row no input needs
// fails. libical reads everything the text writer writes without an
// X-LIC-ERROR, the writer folds at 75 octets without splitting a UTF-8
// character, and it leaves the incidences it writes alone.

#include "testsupport.h"

#include <Velmora/alarm.h>
#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/todo.h>
#include <Velmora/vcalformat.h>

#include "icalformatimpl_p.h"
#include "icaltextwriter_p.h"
#include "icaltreewriter_p.h"
#include "todo_p.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <libical/ical.h>

using namespace Velmora;

namespace {

// Where the text writer's output differs from the component writer's: what
// turns the reference text into the new one, and why.
struct KnownDifference
{
    // Goes into m_usedDifferences when the row helps to explain a text, and is the failure message
    // of cleanupTestCase() when it never does, so two rows must not share a name.
    const char *name;
    const char *reason;
    // Returns the text unchanged where the row does not apply: compare() sees that a row was
    // needed by the change it makes. A plain function pointer, so the lambdas in the table cannot
    // capture anything.
    QByteArray (*apply)(const QByteArray &reference);
};

// The rows run in this order, and each works on what the one before it left. The folding row comes
// first, so later rows can match whole lines that no longer have a break inside their line end.
const KnownDifference knownDifferences[] = {
        {"fold-in-line-end",
                "libical counts a line's CR LF as part of it when folding: a rest of 73 octets "
                "is broken between CR and LF, one of 74 gets an empty continuation line; the "
                "text writer keeps such a rest whole on its line",
                [](const QByteArray &reference) {
                    // With a rest of 73 octets, the leading space, the rest and CR make 75, so the
                    // break lands before LF. The text then holds CR, CR LF, space, LF, which the
                    // first replacement turns back into one CR LF.
                    QByteArray text = reference;
                    text.replace("\r\r\n \n", "\r\n");
                    // With a rest of 74 octets, the space and the rest already make 75, so the
                    // whole CR LF moves to a line of its own behind a space. Dropping that line
                    // restores the plain end.
                    text.replace("\r\n \r\n", "\r\n");
                    return text;
                }},
        {"alarm-at-invalid-time",
                "an alarm at an invalid time got a TRIGGER of zeros and minus ones, which "
                "libical cannot read and drops; the text writer leaves the TRIGGER out",
                [](const QByteArray &reference) {
                    // The match takes in the CR LF, so the line goes without leaving an empty one.
                    // At 40 octets the line is too short to be folded, which is why a literal
                    // match is enough.
                    QByteArray text = reference;
                    text.replace("TRIGGER;VALUE=DATE-TIME:00000000T-1-1-1Z\r\n", "");
                    return text;
                }},
};

// Every .ics and .vcs fixture and every fuzz corpus file, found from the
// test's source folder.
QStringList inputFiles(const QString &dataDir, const QString &corpusDir)
{
    // Fixtures are picked by suffix, in subfolders too, so other files may lie beside them in the
    // data folder.
    QStringList files;
    QDirIterator data(dataDir, {QStringLiteral("*.ics"), QStringLiteral("*.vcs")}, QDir::Files,
            QDirIterator::Subdirectories);
    while (data.hasNext())
        files.append(data.next());
    // Corpus files are taken whatever they are called, so there is no name filter here: whatever
    // is put in that folder becomes a test input.
    QDirIterator corpus(corpusDir, QDir::Files, QDirIterator::Subdirectories);
    while (corpus.hasNext())
        files.append(corpus.next());
    // QDirIterator promises no order. Sorting gives the test rows the same order on each machine.
    files.sort();
    return files;
}

// The first line where two texts part, for the failure message.
QByteArray firstDifference(const QByteArray &expected, const QByteArray &actual)
{
    // Splitting at LF leaves the CR on the end of each piece, so a missing or doubled CR counts as
    // a difference and shows up as %0D in the message.
    const QList<QByteArray> a = expected.split('\n');
    const QList<QByteArray> b = actual.split('\n');
    // Runs to the end of the longer text. Where one text stops early its side reads "<end>", so a
    // text that is merely cut short is reported too.
    for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QByteArray x = i < a.size() ? a.at(i) : QByteArray("<end>");
        const QByteArray y = i < b.size() ? b.at(i) : QByteArray("<end>");
        // The number in the message counts lines as folded, starting at 1. At most 200 octets of a
        // line are shown, percent-encoded, so control characters and broken UTF-8 stay visible.
        if (x != y)
            return "line " + QByteArray::number(i + 1)
                    + "\n  reference: " + x.left(200).toPercentEncoding(" ;:=,\"/@.-_")
                    + "\n  writer:    " + y.left(200).toPercentEncoding(" ;:=,\"/@.-_");
    }
    return QByteArray();
}

// The X-LIC-ERROR texts libical leaves in @p component and below.
void collectErrors(icalcomponent *component, QStringList *errors)
{
    // libical keeps the position of this walk inside the component, so nothing in the loop may
    // start another property walk on the same component.
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
            p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY))
        errors->append(QString::fromUtf8(icalproperty_get_xlicerror(p)));
    // The recursion goes into the child, which has its own walk position, so the loop over this
    // component's children is not disturbed.
    for (icalcomponent *c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        collectErrors(c, errors);
}

// The messages are copied into QStrings while the tree still exists, so the list stays valid after
// the tree is freed.
QStringList libicalErrors(const QByteArray &text)
{
    QStringList errors;
    // The caller owns the parsed tree and has to free it. A null result is turned into an error
    // entry below, as an empty list would read as a text without complaints.
    if (icalcomponent *root = icalparser_parse_string(text.constData())) {
        collectErrors(root, &errors);
        icalcomponent_free(root);
    } else {
        errors.append(QStringLiteral("no component"));
    }
    return errors;
}

// What is wrong with the folding and line ends of @p text; empty if nothing.
QString foldingFault(const QByteArray &text)
{
    // An empty text passes here. For other texts this check makes the last piece of the split
    // below an empty one, which is why the loop can stop before it.
    if (!text.isEmpty() && !text.endsWith("\r\n"))
        return QStringLiteral("no CR LF at the end");
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // After the split at LF a sound line holds exactly one CR, at its end. A bare LF leaves a
        // line without a CR at the end, and a stray CR inside a line brings the count to 2.
        if (!line.endsWith('\r') || line.count('\r') != 1)
            return QStringLiteral("line %1 has a bare CR or LF").arg(i + 1);
        // The CR is still on the line and does not count towards the 75 octets, but the leading
        // space of a continuation line does.
        if (line.size() - 1 > 75)
            return QStringLiteral("line %1 has %2 octets").arg(i + 1).arg(line.size() - 1);
        // UTF-8 octets after the first of a character have the bits 10 on top. If ü, the octets C3
        // BC, were split, the next line would start with a space and BC, and BC & C0 is 80. The
        // size check guards the access to the second octet.
        if (line.startsWith(' ') && line.size() > 1 && (uchar(line.at(1)) & 0xc0) == 0x80)
            return QStringLiteral("line %1 starts inside a UTF-8 character").arg(i + 1);
        // This is what libical makes of a rest of 74 octets, so the text writer must not fall back
        // to counting the line end.
        if (line == " \r")
            return QStringLiteral("line %1 is an empty continuation").arg(i + 1);
    }
    return QString();
}

} // namespace

// Qt Test runs initTestCase() first, then the test slots in the order of their declaration, and
// cleanupTestCase() last; a slot ending in _data fills the rows for its namesake. The comparing
// slots share the three members below, which are judged only at the end, so a run limited to a
// slot such as reportsProgress(), which compares nothing, fails in cleanupTestCase().
class TstICalTextWriter : public QObject
{
    Q_OBJECT

private:
    // Checks @p actual against @p reference as described above.
    void compare(const QByteArray &reference, const QByteArray &actual, const QByteArray &what);
    // Compares the whole calendar twice, without and with the deleted flag, then hands its
    // incidences one by one to compareIncidence().
    void compareCalendar(const Calendar::Ptr &calendar, const QByteArray &what);
    // Compares the incidence on its own, as a document unless it is a free/busy, and as a message
    // for five iTIP methods.
    void compareIncidence(const IncidenceBase::Ptr &incidence, const QByteArray &what);

    // Names of the table rows that turned some reference into exactly the writer's text. It grows
    // across the test functions and is checked against the table in cleanupTestCase().
    QSet<QByteArray> m_usedDifferences;
    // Counts calls of compare(), including those that go on to fail.
    int m_compared = 0;
    // Counts the texts in which libical finds errors that the reference has as well, not the
    // single errors.
    int m_inheritedErrors = 0;

private Q_SLOTS:
    void initTestCase();
    void matchesComponentWriter_data();
    void matchesComponentWriter();
    void matchesOnBuiltIncidences_data();
    void matchesOnBuiltIncidences();
    void leavesIncidencesAlone();
    void reportsProgress();
    void writesBytesOfToString();
    void writesInPieces();
    void ordersForWriting_data();
    void ordersForWriting();
    void cleanupTestCase();
};

// leavesIncidencesAlone() relies on this very time: it looks for COMPLETED:20240305T083015Z in the
// text.
void TstICalTextWriter::initTestCase()
{
    // A completed to-do without a completion time is written with the
    // current one; both writers see the same.
    TodoClock::setFixedUtc(QDateTime(QDate(2024, 3, 5), QTime(8, 30, 15), Qt::UTC));
}

void TstICalTextWriter::cleanupTestCase()
{
    // Stands before the checks because a failing QVERIFY2 returns from the function at once and
    // would skip it.
    TodoClock::setFixedUtc(QDateTime());
    // Every row of the table is needed by some input.
    for (const KnownDifference &difference : knownDifferences)
        QVERIFY2(m_usedDifferences.contains(difference.name), difference.name);
    // A floor under the number of comparisons, so that a run whose inputs have gone missing cannot
    // pass by comparing almost nothing.
    QVERIFY(m_compared > 500);
    // The exceptions stay exceptions.
    QVERIFY(m_inheritedErrors < 20);
}

// Checks in three stages: the folding of the writer's text, its equality with the reference after
// the table rows, and what libical says when it reads the text. A failed check returns from this
// function only, so a caller that goes on has to ask QTest::currentTestFailed() first.
void TstICalTextWriter::compare(
        const QByteArray &reference, const QByteArray &actual, const QByteArray &what)
{
    ++m_compared;
    // Only the writer's text is held to the folding rules. The reference breaks them where the
    // folding row applies, for instance with an empty continuation line.
    const QString fault = foldingFault(actual);
    QVERIFY2(fault.isEmpty(), QByteArray(what + ": " + fault.toUtf8()).constData());
    if (reference != actual) {
        // Equal texts skip the table altogether, so a row counts as needed only where the two
        // writers really differ.
        QByteArray mended = reference;
        QByteArrayList used;
        for (const KnownDifference &difference : knownDifferences) {
            // Works on the text as mended so far, so one input may need several rows at once.
            const QByteArray next = difference.apply(mended);
            if (next != mended) {
                // Noted in a local list for now, because it is not yet known whether the rows
                // together explain the whole difference.
                used.append(difference.name);
                mended = next;
            }
        }
        // The message compares the mended text, not the raw reference, so it points at the first
        // line that no row explains.
        QVERIFY2(mended == actual,
                QByteArray(what + ": " + firstDifference(mended, actual)).constData());
        // Reached only when the mended text matched, so a row that changed something without
        // explaining the difference does not count as used.
        for (const QByteArray &name : qAsConst(used))
            m_usedDifferences.insert(name);
    }
    // An empty text holds no component to parse. The writers have already been found to agree on
    // it.
    if (actual.isEmpty())
        return;
    // libical reads it all without complaint. The exceptions are parts that
    // libical rendered itself and cannot read back either (a kept component
    // with a year before 1, the parameter text of a custom property whose
    // TZID holds a colon): the reference carries the very same errors.
    const QStringList errors = libicalErrors(actual);
    // The two lists must be equal in wording, number and order. One more error than the reference
    // has, or the same ones in another order, is a failure.
    if (!errors.isEmpty()) {
        QVERIFY2(errors == libicalErrors(reference),
                QByteArray(what + ": " + errors.join(QLatin1String("; ")).toUtf8()).constData());
        ++m_inheritedErrors;
    }
}

void TstICalTextWriter::compareCalendar(const Calendar::Ptr &calendar, const QByteArray &what)
{
    // The implementation object is given the address of the format, so the format is declared
    // first and destroyed last.
    ICalFormat format;
    ICalFormatImpl impl(&format);
    ICalTextWriter writer;
    compare(ICalTreeWriter::calendarDocument(impl, calendar), writer.calendarDocument(calendar),
            what + " (document)");
    // The failed check inside compare() has only left compare(), so without this test the next
    // comparison would run on and bury the first message under others.
    if (QTest::currentTestFailed())
        return;
    // The same calendar once more with the last argument set, which both writers must take the
    // same way.
    compare(ICalTreeWriter::calendarDocument(impl, calendar, QString(), true),
            writer.calendarDocument(calendar, QString(), true), what + " (deleted)");
    if (QTest::currentTestFailed())
        return;
    const Incidence::List incidences = calendar->incidences();
    for (const Incidence::Ptr &incidence : incidences) {
        // A file can hold very long uids, so only the first 40 characters go into the message.
        compareIncidence(incidence, what + " " + incidence->uid().left(40).toUtf8());
        if (QTest::currentTestFailed())
            return;
    }
}

// Takes the base type because a free/busy is not an Incidence. The static casts below are
// unchecked, so type() has to be asked before each of them.
void TstICalTextWriter::compareIncidence(
        const IncidenceBase::Ptr &incidence, const QByteArray &what)
{
    ICalFormat format;
    ICalFormatImpl impl(&format);
    ICalTextWriter writer;
    // The component writer records things on what it writes: it gets a copy.
    const auto copy = [&]() -> IncidenceBase::Ptr {
        // A free/busy is copied by its copy constructor and the other types by clone(), which is
        // called through Incidence.
        if (incidence->type() == IncidenceBase::TypeFreeBusy)
            return IncidenceBase::Ptr(new FreeBusy(*incidence.staticCast<FreeBusy>()));
        return IncidenceBase::Ptr(incidence.staticCast<Incidence>()->clone());
    };
    // The text writer gets the incidence itself, as it has to leave it alone.
    compare(ICalTreeWriter::incidenceText(impl, copy()), writer.incidenceText(incidence),
            what + " (incidence)");
    if (QTest::currentTestFailed())
        return;
    if (incidence->type() != IncidenceBase::TypeFreeBusy) {
        const Incidence::Ptr own = incidence.staticCast<Incidence>();
        compare(ICalTreeWriter::incidenceDocument(impl, own), writer.incidenceDocument(own),
                what + " (incidence document)");
        if (QTest::currentTestFailed())
            return;
    }
    // One fixed stamp goes to both writers, so the message does not depend on when it is written.
    const QDateTime stamp(QDate(2024, 6, 1), QTime(12, 0, 1), Qt::UTC);
    for (const iTIPMethod method : {iTIPPublish, iTIPRequest, iTIPReply, iTIPCancel, iTIPCounter}) {
        // A new copy for each method, because the shift below changes the item and must reach
        // neither the next round nor the caller's incidence.
        IncidenceBase::Ptr item = copy();
        if (item->type() == IncidenceBase::TypeEvent || item->type() == IncidenceBase::TypeTodo) {
            const Incidence::Ptr i = item.staticCast<Incidence>();
            // A series follows the local time of its zone across daylight-saving changes and an
            // all-day item names dates rather than instants, so only single timed items are
            // shifted.
            if (!i->recurs() && !i->allDay())
                i->shiftTimes(QTimeZone::utc(), QTimeZone::utc());
        }
        // Cloned after the shift, so both writers start from the same times while the component
        // writer still has an object of its own to record things on. A free/busy goes to both as
        // it is.
        const IncidenceBase::Ptr treeItem = item->type() == IncidenceBase::TypeFreeBusy
                ? item
                : IncidenceBase::Ptr(item.staticCast<Incidence>()->clone());
        compare(ICalTreeWriter::scheduleMessage(impl, treeItem, method, stamp),
                writer.scheduleMessage(item, method, stamp),
                what + " (message " + QByteArray::number(int(method)) + ")");
        if (QTest::currentTestFailed())
            return;
    }
}

void TstICalTextWriter::matchesComponentWriter_data()
{
    QTest::addColumn<QString>("fileName");
    const QString dataDir = QFINDTESTDATA("data");
    const QString corpusDir = QFINDTESTDATA("../fuzz/corpus");
    // QFINDTESTDATA gives an empty string for a folder it cannot find, which would otherwise turn
    // into a search in the wrong place.
    QVERIFY(!dataDir.isEmpty() && !corpusDir.isEmpty());
    const QStringList files = inputFiles(dataDir, corpusDir);
    // Guards against a run that finds the folders but hardly any files in them.
    QVERIFY(files.size() > 100);
    // The folder that holds data/, so rows are called data/... and ../fuzz/corpus/... whatever the
    // place of the source tree.
    const QDir base = QFileInfo(dataDir).dir();
    for (const QString &file : files)
        QTest::newRow(base.relativeFilePath(file).toUtf8().constData()) << file;
}

void TstICalTextWriter::matchesComponentWriter()
{
    QFETCH(QString, fileName);
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat ical;
    // The vCalendar reader has its turn only if the iCalendar reader failed and left nothing
    // behind. What a failed read did put into the calendar is kept and compared.
    if (!ical.fromRawString(calendar, bytes) && calendar->incidences().isEmpty()) {
        VCalFormat vcal;
        // The result is not checked: if neither format can read the file, the calendar stays as it
        // is and is compared in that state.
        vcal.fromRawString(calendar, bytes);
    }
    compareCalendar(calendar, fileName.toUtf8());
    if (QTest::currentTestFailed())
        return;

    // What arrives as a message or a busy reply is written as one too.
    ICalFormat messages;
    const ScheduleMessage::Ptr message =
            messages.parseScheduleMessage(calendar, QString::fromUtf8(bytes));
    // Most inputs are not messages, so a null message or one without an incidence is passed over
    // and does not fail the row.
    if (message && message->event())
        compareIncidence(message->event(), fileName.toUtf8() + " (parsed message)");
    if (QTest::currentTestFailed())
        return;
    if (const FreeBusy::Ptr freeBusy = messages.parseFreeBusy(QString::fromUtf8(bytes)))
        compareIncidence(freeBusy, fileName.toUtf8() + " (free/busy)");
}

void TstICalTextWriter::matchesOnBuiltIncidences_data()
{
    QTest::addColumn<IncidenceBase::Ptr>("incidence");

    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone newYork("America/New_York");
    // A Sunday in winter time, three weeks before Berlin changes its clocks on 31 March 2024, so
    // the series below runs across the change.
    const QDateTime start(QDate(2024, 3, 10), QTime(9, 30), berlin);

    {
        // Texts with everything that needs escaping, and long ones that fold
        // next to multi-octet characters.
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("text;uid,with\\specials"));
        event->setDtStart(start);
        event->setDtEnd(start.addSecs(3600));
        // Holds the characters that separate or escape values in iCalendar, the three forms of a
        // line end (LF, CR LF and CR) and the control characters tab, backspace and form feed.
        event->setSummary(QStringLiteral("a;b,c\\d\ne\r\nf\rg\th\bi\fj"));
        // Characters of 2, 3 and 4 octets, then 200 of 3 octets, 600 in all. A continuation line
        // has room for 74 octets after its space, which is no multiple of 3, so at most 24 of
        // these characters (72 octets) fit and the line has to end short.
        event->setDescription(QString(70, QLatin1Char('x')) + QStringLiteral("äöü€𝄞")
                + QString(200, QChar(0x4e2d)));
        event->setLocation(QStringLiteral("<b>Room</b>"), true);
        // A comma separates the values of the list, so one inside a category must be escaped while
        // those between categories must not. The last entry is empty.
        event->setCategories({QStringLiteral("plain"), QStringLiteral("with,comma"),
                QStringLiteral("other"), QStringLiteral("back\\slash"), QString()});
        event->setResources({QStringLiteral("r1"), QStringLiteral("r;2")});
        // COMMENT: is 8 octets: lines of 73 and 74 octets.
        // libical breaks the first after "COMMENT:" and the rest inside the
        // line end.
        event->addComment(QString(74 + 73, QLatin1Char('c')));
        // The rest here is 74 octets, the case that ends in an empty continuation line.
        event->addComment(QString(74 + 74, QLatin1Char('c')));
        // 146 is 74 + 72: the space, the rest of 72 and CR LF come to exactly 75, so even
        // libical's way of counting needs no further break. This is the neighbour of the two
        // lengths above.
        event->addContact(QString(146, QLatin1Char('k')));
        event->setColor(QStringLiteral("tomato"));
        // 52.5 is exact as a float but 13.4 is not: widened to double it is about 13.3999996, so
        // the two writers must also agree on how they round.
        event->setGeoLatitude(52.5f);
        event->setGeoLongitude(13.4f);
        event->setHasGeo(true);
        event->setPriority(3);
        event->setSecrecy(Incidence::SecrecyConfidential);
        event->setStatus(Incidence::StatusConfirmed);
        event->setCustomProperty("APP", "KEY", QStringLiteral("v;1,2\\3\n4"));
        // The semicolon inside the quotes belongs to the value of X-A and must not be taken for
        // the start of another parameter.
        event->setNonOstrelCustomProperty("X-WITH-PARAMS", QStringLiteral("value"),
                QStringLiteral("VALUE=TEXT;X-A=\"x;y\";LANGUAGE=de"));
        event->setNonOstrelCustomProperty("X-ZZZ", QStringLiteral("last"));
        // Differs from the uid, so the real uid has to be written as well; leavesIncidencesAlone()
        // looks for the line that carries it.
        event->setSchedulingID(QStringLiteral("scheduling-id"));
        QTest::newRow("texts") << IncidenceBase::Ptr(event);
    }
    {
        // People, attachments, conferences and alarms.
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("people"));
        event->setDtStart(QDateTime(QDate(2024, 5, 1), QTime(14, 0), newYork));
        event->setDuration(Duration(5400));
        // A parameter value cannot hold a plain double quote, and the caret is itself the escape
        // character of RFC 6868, so both need care; the comma calls for quoting.
        event->setOrganizer(
                Person(QStringLiteral("Org, \"The\" ^Boss"), QStringLiteral("org@example.org")));
        // The colon would end the parameters if the name were not quoted, and the backslash at the
        // end of the name sits right before the closing quote.
        Attendee attendee(QStringLiteral("Ann: the \\ one\\"), QStringLiteral("ann@example.org"),
                true, Attendee::InProcess, Attendee::Chair);
        attendee.setUid(QStringLiteral("ann-uid"));
        attendee.setDelegate(QStringLiteral("mailto:bob@example.org"));
        attendee.setDelegator(QStringLiteral("mailto:cy@example.org"));
        attendee.setCuType(Attendee::Room);
        attendee.customProperties().setNonOstrelCustomProperty("X-EXTRA", QStringLiteral("e;1"));
        attendee.customProperties().setOtherParameters("ATTENDEE",
                {QStringLiteral("SENT-BY=mailto:desk@example.org"), QStringLiteral("LANGUAGE=fr")});
        event->addAttendee(attendee);
        // An attendee without a name and, next, one without an address: each lacks one of the two
        // parts the writers put together.
        event->addAttendee(Attendee(QString(), QStringLiteral("plain@example.org")));
        event->addAttendee(Attendee(QStringLiteral("No mail"), QString()));
        // 16 octets repeated 20 times make 320, so the value alone takes at least five lines of 75
        // octets.
        Attachment binary(
                QByteArray("SGVsbG8gV29ybGQ=").repeated(20), QStringLiteral("text/plain"));
        binary.setLabel(QStringLiteral("hello.txt"));
        binary.setShowInline(true);
        event->addAttachment(binary);
        // A space and a control character inside a URI. The dot ends the hex escape; a hex digit
        // in its place would be read as part of the character.
        Attachment link(QStringLiteral("https://example.org/a b\x01.pdf"),
                QStringLiteral("application/pdf"));
        link.setLocal(true);
        event->addAttachment(link);
        Conference conference(QUrl(QStringLiteral("https://meet.example.org/123")),
                QStringLiteral("Join: now"), {QStringLiteral("AUDIO"), QStringLiteral("video")},
                QStringLiteral("en"));
        event->addConference(conference);
        event->addConference(Conference(QUrl(QStringLiteral("tel:+1-555-0100")), QString()));

        Alarm::Ptr display = event->newAlarm();
        display->setType(Alarm::Display);
        display->setText(QStringLiteral("Wake up"));
        // 900 seconds before the start, that is 15 minutes. Together with the alarms below this
        // covers an offset from the start, one from the end, a fixed time and an offset of zero.
        display->setStartOffset(Duration(-900));
        display->setRepeatCount(2);
        display->setSnoozeTime(Duration(300));
        display->setEnabled(false);
        Alarm::Ptr email = event->newAlarm();
        email->setEmailAlarm(QStringLiteral("Subject"), QStringLiteral("Body\nline"),
                {Person(QStringLiteral("Mia"), QStringLiteral("mia@example.org"))},
                {QStringLiteral("https://example.org/a.txt")});
        // Given in days and not in seconds, so the unit has to survive: two days are not the same
        // as 48 hours when the clocks change in between.
        email->setEndOffset(Duration(-2, Duration::Days));
        Alarm::Ptr audio = event->newAlarm();
        audio->setAudioAlarm(QStringLiteral("file:///sounds/bell.ogg"));
        audio->setTime(QDateTime(QDate(2024, 4, 30), QTime(8, 0), Qt::UTC));
        Alarm::Ptr procedure = event->newAlarm();
        procedure->setProcedureAlarm(QStringLiteral("/bin/echo"), QStringLiteral("hi there"));
        // An offset of zero is a real trigger at the start and must not be taken for a missing
        // one.
        procedure->setStartOffset(Duration(0));
        procedure->setCustomProperty("APP", "ZZ", QStringLiteral("after enabled"));
        QTest::newRow("people") << IncidenceBase::Ptr(event);
    }
    {
        // Recurrence in every value form.
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("series"));
        event->setDtStart(start);
        event->setDtEnd(start.addSecs(1800));
        Recurrence *recurrence = event->recurrence();
        // All seven weekday bits are set, so the weekly rule has to list every day.
        recurrence->setWeekly(1, QBitArray(7, true));
        recurrence->setEndDateTime(QDateTime(QDate(2024, 12, 31), QTime(9, 30), berlin));
        // Excludes 12 March as a date, and the next line excludes the occurrence at 09:30 on that
        // same day as a date-time, so both value forms come up for one day.
        recurrence->addExDate(QDate(2024, 3, 12));
        recurrence->addExDateTime(start.addDays(2));
        recurrence->addRDate(QDate(2024, 3, 30));
        recurrence->addRDateTime(QDateTime(QDate(2024, 4, 2), QTime(7, 0), Qt::UTC));
        // A period whose ends lie in different zones: 08:00 in Berlin is 06:00 UTC and 15:00 in
        // New York is 19:00 UTC, 13 hours apart. The next one gives its length as a duration
        // instead of an end.
        recurrence->addRDateTimePeriod(Period(QDateTime(QDate(2024, 4, 3), QTime(8, 0), berlin),
                QDateTime(QDate(2024, 4, 3), QTime(15, 0), newYork)));
        recurrence->addRDateTimePeriod(
                Period(QDateTime(QDate(2024, 4, 4), QTime(8, 0), berlin), Duration(3600)));
        RecurrenceRule *exRule = new RecurrenceRule;
        exRule->setRecurrenceType(RecurrenceRule::PeriodMonthly);
        // -1 counts from the end of the month, so the rule names the first and the last day.
        exRule->setByMonthDays({1, -1});
        exRule->setDuration(5);
        recurrence->addExRule(exRule);
        event->setRelatedTo(QStringLiteral("parent-uid"));
        event->setRelatedTo(QStringLiteral("child-uid"), Incidence::RelTypeChild);
        event->setRelatedTo(QStringLiteral("next;uid"), Incidence::RelTypeNext);
        event->setRevision(4);
        event->setTransparency(Event::Transparent);
        QTest::newRow("series") << IncidenceBase::Ptr(event);

        // The row above holds a pointer to the event itself, so the exception is made from a copy;
        // changing the event here would change that row as well.
        Event::Ptr exception(new Event(*event));
        exception->clearRecurrence();
        // Seven days on is 17 March at 09:30, an occurrence of the series it was copied from.
        exception->setRecurrenceId(start.addDays(7));
        exception->setThisAndFuture(true);
        QTest::newRow("exception") << IncidenceBase::Ptr(exception);
    }
    {
        // All-day, floating, far years.
        Event::Ptr allDay(new Event);
        allDay->setUid(QStringLiteral("all-day"));
        allDay->setDtStart(QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::LocalTime));
        allDay->setDtEnd(QDateTime(QDate(2024, 7, 3), QTime(0, 0), Qt::LocalTime));
        allDay->setAllDay(true);
        allDay->setRecurrenceId(QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::LocalTime));
        QTest::newRow("all-day") << IncidenceBase::Ptr(allDay);

        Event::Ptr late(new Event);
        late->setUid(QStringLiteral("late"));
        late->setDtStart(QDateTime(QDate(4000, 1, 1), QTime(10, 0), Qt::LocalTime));
        // The year 12000 has five digits, while a date in iCalendar has room for four.
        late->setDtEnd(QDateTime(QDate(12000, 1, 1), QTime(10, 0), Qt::UTC));
        late->setCreated(QDateTime(QDate(3500, 2, 2), QTime(1, 2, 3), Qt::UTC));
        QTest::newRow("late years") << IncidenceBase::Ptr(late);
    }
    {
        Todo::Ptr todo(new Todo);
        todo->setUid(QStringLiteral("todo"));
        todo->setDtStart(start);
        todo->setDtDue(start.addDays(1));
        // Completed without a completion time, so this row needs the fixed clock of initTestCase()
        // for both writers to write the same time.
        todo->setPercentComplete(100);
        todo->setStatus(Incidence::StatusX);
        todo->setCustomStatus(QStringLiteral("WAITING;for,x\r\ny"));
        QTest::newRow("completed to-do") << IncidenceBase::Ptr(todo);

        Todo::Ptr recurring(new Todo);
        recurring->setUid(QStringLiteral("recurring-todo"));
        recurring->setDtStart(start);
        recurring->setDtDue(start.addSecs(3600));
        recurring->recurrence()->setDaily(2);
        // Property lines kept as text, one with parameters and one without, where the first colon
        // after the parameters starts the value.
        recurring->setOtherProperties(
                {QStringLiteral("IMAGE;VALUE=URI;DISPLAY=BADGE:https://example.org/b.png"),
                        QStringLiteral("REQUEST-STATUS:2.0;Success")});
        // A kept component is a finished piece of text with its own CR LF after each line.
        recurring->setOtherComponents(
                {QStringLiteral("BEGIN:VLOCATION\r\nUID:loc-1\r\nNAME:Hall\r\nEND:VLOCATION\r\n")});
        recurring->setOtherParameters("SUMMARY", {QStringLiteral("LANGUAGE=de")});
        recurring->setOtherParameters("DTSTART", {QStringLiteral("X-LOST=yes")});
        recurring->setSummary(QStringLiteral("Aufgabe"));
        QTest::newRow("recurring to-do") << IncidenceBase::Ptr(recurring);

        Journal::Ptr journal(new Journal);
        journal->setUid(QStringLiteral("journal"));
        journal->setDtStart(QDateTime(QDate(2024, 2, 2), QTime(0, 0), Qt::LocalTime));
        journal->setAllDay(true);
        journal->setDescription(QStringLiteral("Notes"));
        QTest::newRow("journal") << IncidenceBase::Ptr(journal);
    }
    {
        // Odd values: NUL and a lone surrogate in texts, an alarm at an
        // invalid time, an all-day end without a date, kept VALUE parameters.
        Event::Ptr odd(new Event);
        odd->setUid(QStringLiteral("odd"));
        odd->setDtStart(QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::LocalTime));
        odd->setAllDay(true);
        odd->setDtEnd(QDateTime());
        // libical takes strings that end at a NUL, so the tree cannot carry what follows it, and
        // as the table has no row for this the text writer must arrive at the same text.
        odd->setSummary(QStringLiteral("before") + QChar(0) + QStringLiteral("after"));
        // Half of a surrogate pair stands for no character and has no UTF-8 form.
        odd->setDescription(QStringLiteral("lone ") + QChar(0xd800) + QStringLiteral(" surrogate"));
        odd->setLocation(QStringLiteral("tab\there"));
        odd->setOtherParameters("SUMMARY", {QStringLiteral("VALUE=TEXT"), QStringLiteral("X-A=b")});
        // The value has a colon in it, which would end the parameters if it were written without
        // quotes.
        odd->setOtherParameters(
                "DESCRIPTION", {QStringLiteral("ALTREP=cid:part1.0001@example.org")});
        odd->setNonOstrelCustomProperty(
                "X-DATED", QStringLiteral("20240101"), QStringLiteral("VALUE=DATE"));
        odd->setNonOstrelCustomProperty(
                "X-EMPTY-PARAM", QStringLiteral("v"), QStringLiteral("X-P="));
        odd->setOrganizer(Person(QStringLiteral("Name only"), QString()));
        Alarm::Ptr alarm = odd->newAlarm();
        alarm->setDisplayAlarm(QStringLiteral("odd"));
        // Makes the reference carry the TRIGGER of the "alarm-at-invalid-time" row, so that row is
        // used.
        alarm->setTime(QDateTime());
        Alarm::Ptr late = odd->newAlarm();
        late->setDisplayAlarm(QStringLiteral("late"));
        late->setTime(QDateTime(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC));
        // The outer bounds of latitude and longitude, both exact as floats.
        odd->setGeoLatitude(-90.0f);
        odd->setGeoLongitude(180.0f);
        odd->setHasGeo(true);
        QTest::newRow("odd values") << IncidenceBase::Ptr(odd);
    }
    {
        FreeBusy::Ptr freeBusy(new FreeBusy(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC),
                QDateTime(QDate(2024, 1, 8), QTime(0, 0), Qt::UTC)));
        freeBusy->setUid(QStringLiteral("fb"));
        freeBusy->setOrganizer(Person(QString(), QStringLiteral("me@example.org")));
        // In Berlin time and with a duration, while the next period is in UTC and has an end.
        // FREEBUSY values are in UTC, where 09:00 in Berlin in January is 08:00.
        FreeBusyPeriod busy(QDateTime(QDate(2024, 1, 2), QTime(9, 0), berlin), Duration(3600));
        busy.setSummary(QStringLiteral("Meeting"));
        busy.setLocation(QStringLiteral("Room ü"));
        busy.setType(FreeBusyPeriod::BusyTentative);
        FreeBusyPeriod unknown(QDateTime(QDate(2024, 1, 3), QTime(9, 0), Qt::UTC),
                QDateTime(QDate(2024, 1, 3), QTime(10, 0), Qt::UTC));
        unknown.setType(FreeBusyPeriod::Unknown);
        freeBusy->addPeriods(QVector<FreeBusyPeriod> {busy, unknown});
        QTest::newRow("free/busy") << IncidenceBase::Ptr(freeBusy);
    }
}

void TstICalTextWriter::matchesOnBuiltIncidences()
{
    QFETCH(IncidenceBase::Ptr, incidence);
    compareIncidence(incidence, QTest::currentDataTag());
    // A free/busy is not an Incidence and cannot be added to the calendar, so its row ends here.
    if (QTest::currentTestFailed() || incidence->type() == IncidenceBase::TypeFreeBusy)
        return;
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    // Properties of the calendar itself, so the head of the document is compared with more than
    // its defaults.
    calendar->setNonOstrelCustomProperty("X-WR-CALNAME", QStringLiteral("Team; all"));
    calendar->setOtherProperties({QStringLiteral("NAME:Team")});
    calendar->addIncidence(incidence.staticCast<Incidence>());
    compareCalendar(calendar, QTest::currentDataTag());
    if (QTest::currentTestFailed())
        return;

    // A notebook's document holds its own incidences only.
    QVERIFY(calendar->addNotebook(QStringLiteral("team"), true));
    QVERIFY(calendar->setNotebook(incidence.staticCast<Incidence>(), QStringLiteral("team")));
    ICalFormat format;
    ICalFormatImpl impl(&format);
    ICalTextWriter writer;
    // The name "other" was never added as a notebook and holds nothing, so its document must come
    // out without a single UID line.
    for (const QString &notebook : {QStringLiteral("team"), QStringLiteral("other")}) {
        const QByteArray text = writer.calendarDocument(calendar, notebook);
        compare(ICalTreeWriter::calendarDocument(impl, calendar, notebook), text,
                QByteArray(QTest::currentDataTag()) + " in " + notebook.toUtf8());
        QCOMPARE(text.contains("UID:"), notebook == QLatin1String("team"));
    }
}

void TstICalTextWriter::leavesIncidencesAlone()
{
    // What the component writer recorded on the incidence (its real uid
    // beside the scheduling id, the alarms' flags, a completion time) is
    // written without touching it, so that a calendar does not take a save
    // for a change.
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    Todo::Ptr todo(new Todo);
    todo->setUid(QStringLiteral("own-uid"));
    todo->setSchedulingID(QStringLiteral("other-id"));
    todo->setDtStart(QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC));
    todo->setPercentComplete(100);
    const Alarm::Ptr alarm = todo->newAlarm();
    alarm->setDisplayAlarm(QStringLiteral("x"));
    alarm->setEnabled(true);
    calendar->addIncidence(todo);
    // Set only after the incidence is complete and added, so that a later true could only come
    // from the writing.
    calendar->setModified(false);
    const QDateTime lastModified = todo->lastModified();
    const QMap<QByteArray, QString> custom = todo->customProperties();

    ICalFormat format;
    const QByteArray text = format.toUtf8(calendar);
    // The uid and the scheduling id differ, so the text has to carry both; this line is the uid's.
    QVERIFY(text.contains("X-OSTREL-PELLUN-ID:own-uid\r\n"));
    QVERIFY(text.contains("X-OSTREL-CORVEX-ENABLED:TRUE\r\n"));
    QVERIFY(text.contains("COMPLETED:20240305T083015Z\r\n"));
    QVERIFY(!calendar->isModified());
    QCOMPARE(todo->lastModified(), lastModified);
    QCOMPARE(todo->customProperties(), custom);
    // The enabled flag was found in the text above, yet the alarm has no custom property: the
    // writer worked the line out without storing it.
    QVERIFY(alarm->customProperties().isEmpty());
    QVERIFY(!todo->hasCompletedDate());
    // Writing again gives the same bytes, which would not hold if the first pass had left
    // something behind.
    QCOMPARE(format.toUtf8(calendar), text);
}

void TstICalTextWriter::reportsProgress()
{
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    // 600 is no multiple of 256, so the last report differs from the regular ones.
    for (int i = 0; i < 600; ++i) {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("e%1").arg(i));
        event->setDtStart(QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addDays(i));
        calendar->addIncidence(event);
    }
    QVector<QPair<qint64, qint64>> calls;
    ICalTextWriter writer;
    const QByteArray text =
            writer.calendarDocument(calendar, QString(), false, [&](qint64 done, qint64 total) {
                calls.append({done, total});
            });
    QCOMPARE(text.count("BEGIN:VEVENT"), 600);
    // One report after each 256 incidences and one at the end: 256, 512, then 600 of 600.
    const QVector<QPair<qint64, qint64>> expected = {{256, 600}, {512, 600}, {600, 600}};
    QCOMPARE(calls, expected);

    // The format hands its callback to the writer on every way out.
    ICalFormat format;
    format.setProgressCallback([&](qint64 done, qint64 total) { calls.append({done, total}); });
    // The callback keeps appending to the same list, so it is emptied before each way out is
    // tried.
    calls.clear();
    QCOMPARE(format.toUtf8(calendar), text);
    QCOMPARE(calls, expected);
    calls.clear();
    QCOMPARE(format.toString(calendar).toUtf8(), text);
    QCOMPARE(calls, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    calls.clear();
    QVERIFY(format.save(calendar, dir.filePath(QStringLiteral("progress.ics"))));
    QCOMPARE(calls, expected);
}

void TstICalTextWriter::writesBytesOfToString()
{
    // save() writes toUtf8(), which is toString() in UTF-8.
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    Event::Ptr event(new Event);
    event->setUid(QStringLiteral("utf8"));
    event->setDtStart(QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC));
    // Has characters of 2, 3 and 4 octets in UTF-8, so a conversion that loses or doubles any of
    // them changes the bytes.
    event->setSummary(QStringLiteral("Grüße aus Köln ☕ 𝄞"));
    calendar->addIncidence(event);
    ICalFormat format;
    const QByteArray bytes = format.toUtf8(calendar);
    QCOMPARE(QString::fromUtf8(bytes), format.toString(calendar));

    const QString fileName = QDir::temp().filePath(QStringLiteral("tst_icaltextwriter.ics"));
    // The name in the temporary folder is fixed, so a file left by an earlier run is removed first
    // and cannot stand in for one that was not written.
    QFile::remove(fileName);
    QVERIFY(format.save(calendar, fileName));
    QFile file(fileName);
    // Opened without text mode, so the CR LF line ends are compared as they stand in the file.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    file.close();
    QFile::remove(fileName);
    // A null calendar gives an empty text and leaves an exception on the format, which tells it
    // apart from a successful write.
    QVERIFY(format.toUtf8(Calendar::Ptr()).isEmpty());
    QVERIFY(format.exception());
}

void TstICalTextWriter::writesInPieces()
{
    // save() and toString() take the document a piece at a time: whole
    // lines, together the text of calendarDocument(); a refused piece ends
    // the writing.
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    for (int i = 0; i < 4000; ++i) {
        Event::Ptr event(new Event);
        event->setUid(QStringLiteral("piece-%1").arg(i));
        event->setDtStart(
                QDateTime(QDate(2024, 1, 1), QTime(9, 0), QTimeZone("Europe/Berlin")).addDays(i));
        // 300 characters of 2 octets make 600 octets, and 4000 events about 2.4 million, enough
        // for the text to be handed over in more than two pieces.
        event->setDescription(QString(300, QChar(0x00e9)));
        calendar->addIncidence(event);
    }
    ICalTextWriter writer;
    const QByteArray whole = writer.calendarDocument(calendar);
    QByteArrayList pieces;
    QVERIFY(writer.writeCalendarDocument(calendar, QString(), false, ICalTextWriter::Progress(),
            [&](const char *data, qsizetype size) {
                // Copies the bytes, so the test does not count on the pointer staying valid after
                // the callback returns.
                pieces.append(QByteArray(data, int(size)));
                return true;
            }));
    QVERIFY(pieces.size() > 2);
    QCOMPARE(pieces.join(), whole);
    for (const QByteArray &piece : qAsConst(pieces))
        QVERIFY(piece.endsWith("\r\n"));
    ICalFormat format;
    QCOMPARE(format.toString(calendar), QString::fromUtf8(whole));

    int calls = 0;
    // Accepts the first piece and refuses the second. The count of exactly 2 below shows that no
    // third piece was offered after the refusal.
    QVERIFY(!writer.writeCalendarDocument(calendar, QString(), false, ICalTextWriter::Progress(),
            [&](const char *, qsizetype) { return ++calls < 2; }));
    QCOMPARE(calls, 2);
    // The callback accepts everything here, so the false can only come from the null calendar.
    QVERIFY(!writer.writeCalendarDocument(Calendar::Ptr(), QString(), false,
            ICalTextWriter::Progress(), [](const char *, qsizetype) { return true; }));
}

// Entries are "uid" or "uid|yyyy-MM-ddTHH:mm|zone" for an exception.
void TstICalTextWriter::ordersForWriting_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("one") << QStringList{QStringLiteral("only")}
                         << QStringList{QStringLiteral("only")};
    // A shared start, and uids that are the start of others.
    QTest::newRow("numbered")
            << QStringList{QStringLiteral("event-100"), QStringLiteral("event-1@x"),
                       QStringLiteral("event-10"), QStringLiteral("event-"),
                       QStringLiteral("event-1")}
            << QStringList{QStringLiteral("event-"), QStringLiteral("event-1"),
                       QStringLiteral("event-10"), QStringLiteral("event-100"),
                       QStringLiteral("event-1@x")};
    // Alike for more than eight units past the shared start.
    QTest::newRow("long alike")
            << QStringList{QStringLiteral("y"), QStringLiteral("x-12345678901"),
                       QStringLiteral("x-1234567890"), QStringLiteral("x-12345678900")}
            << QStringList{QStringLiteral("x-1234567890"), QStringLiteral("x-12345678900"),
                       QStringLiteral("x-12345678901"), QStringLiteral("y")};
    // UTF-16 units compared unsigned; a NUL unit is more than the end.
    const QString nul = QStringLiteral("a") + QChar(0);
    // 0xffff would be -1 as a signed 16-bit number and sort before the others; unsigned it is the
    // highest unit.
    const QString high = QStringLiteral("a") + QChar(0xffff);
    const QString accent = QStringLiteral("a") + QChar(0x00e9);
    // U+1F600 is stored as the units D83D DE00. As D83D is below FB01, it comes before the
    // ligature, although its code point is the higher one.
    const QString surrogates = QString::fromUcs4(U"\U0001F600");
    const QString ligature = QString(QChar(0xfb01));
    QTest::newRow("units")
            << QStringList{high, ligature, accent, nul, surrogates, QStringLiteral("a")}
            << QStringList{QStringLiteral("a"), nul, accent, high, surrogates, ligature};
    // The series first, then its exceptions by instant, then by zone.
    QTest::newRow("exceptions")
            << QStringList{QStringLiteral("s|2025-01-02T09:00|UTC"),
                       QStringLiteral("s|2025-01-02T10:00|Europe/Berlin"),
                       QStringLiteral("r"), QStringLiteral("s|2025-01-01T10:00|UTC"),
                       QStringLiteral("s")}
            << QStringList{QStringLiteral("r"), QStringLiteral("s"),
                       QStringLiteral("s|2025-01-01T10:00|UTC"),
                       QStringLiteral("s|2025-01-02T10:00|Europe/Berlin"),
                       QStringLiteral("s|2025-01-02T09:00|UTC")};
}

void TstICalTextWriter::ordersForWriting()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);

    Event::List events;
    for (const QString &entry : qAsConst(given)) {
        // Gives one part for a plain uid and three for an exception; entries of other lengths
        // would be treated as plain.
        const QStringList parts = entry.split(QLatin1Char('|'));
        Event::Ptr event(new Event);
        event->setUid(parts.at(0));
        if (parts.size() == 3) {
            QDateTime local = QDateTime::fromString(parts.at(1), Qt::ISODate);
            // Keeps the date and time as read and changes only the zone, so 10:00 stays 10:00 and
            // becomes a time in the zone named by the entry.
            local.setTimeZone(QTimeZone(parts.at(2).toUtf8()));
            event->setRecurrenceId(local);
        }
        events.append(event);
    }
    // The callback supplies the zone that decides between equal instants: 10:00 in Berlin and
    // 09:00 UTC on 2 January 2025 are the same moment, and Europe/Berlin sorts before UTC.
    const Event::List sorted = sortedForWriting(
            events, [](const QDateTime &dateTime) { return dateTime.timeZone(); });
    QStringList order;
    for (const Event::Ptr &event : sorted) {
        // Turns the event back into the notation of the rows, so the order is compared as text and
        // a mismatch can be read directly. A series has no valid recurrence id and gives just its
        // uid.
        const QDateTime id = event->recurrenceId();
        order.append(id.isValid() ? event->uid() + QLatin1Char('|')
                                + id.toString(QStringLiteral("yyyy-MM-ddTHH:mm"))
                                + QLatin1Char('|') + QString::fromUtf8(id.timeZone().id())
                                  : event->uid());
    }
    QCOMPARE(order, expected);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TstICalTextWriter)
#include "tst_icaltextwriter.moc"
