#include "incidencefixtures.h"
#include "testsupport.h"

#include <Velmora/alarm.h>
#include <Velmora/attachment.h>
#include <Velmora/conference.h>
#include <Velmora/incidence.h>

#include <QMetaProperty>
#include <QTest>

#include <functional>
#include <limits>

using namespace Velmora;
using namespace VelmoraTest;

class tst_Incidence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newIncidence();
    void recreate();
    void texts_data();
    void texts();
    void richTexts_data();
    void richTexts();
    void altDescription();
    void categories_data();
    void categories();
    void status();
    void priority();
    void position();
    void localOnly();
    void schedulingId();
    void recurrenceId_data();
    void recurrenceId();
    void attachments();
    void conferences();
    void alarmList();
    void alarmsFollowCopies();
    void alarmsOutliveTheirIncidence();
    void shiftTimesMovesAlarms();
    void equality_data();
    void equality();
    void assignCopiesIncidencePart();
    void metaObject();
    void mimeTypes();
    void occurrencesWithoutRecurrence();
    void endDateForStart();
    void invalidOccurrenceQueries();
};

void tst_Incidence::newIncidence()
{
    const TestIncidence incidence;
    QVERIFY(incidence.dirtyFields().isEmpty());
    QVERIFY(incidence.created().isValid());
    QCOMPARE(incidence.created(), incidence.lastModified());
    QCOMPARE(incidence.created().timeSpec(), Qt::UTC);
    QCOMPARE(incidence.created().time().msec(), 0);
    QCOMPARE(incidence.revision(), 0);
    QCOMPARE(incidence.schedulingID(), incidence.uid());
    QVERIFY(!incidence.hasGeo());
    QCOMPARE(incidence.geoLatitude(), 255.0f);
    QCOMPARE(incidence.status(), Incidence::StatusNone);
    QCOMPARE(incidence.secrecy(), Incidence::SecrecyPublic);
    QVERIFY(!incidence.recurs());
    QCOMPARE(incidence.recurrenceType(), ushort(0));
}

void tst_Incidence::recreate()
{
    TestIncidence incidence;
    incidence.setSchedulingID(QStringLiteral("sid"));
    incidence.setRevision(7);
    incidence.setCreated(utc(2000, 1, 1));
    const QString oldUid = incidence.uid();

    incidence.recreate();
    QVERIFY(incidence.uid() != oldUid);
    QCOMPARE(incidence.schedulingID(), incidence.uid());
    QCOMPARE(incidence.revision(), 0);
    QVERIFY(incidence.created() > utc(2000, 1, 1));
    QCOMPARE(incidence.created(), incidence.lastModified());
}

// setSummary() and setLocation() ignore unchanged values, setDescription() does not;
// the one-argument forms guess the rich-text flag.
void tst_Incidence::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rich");
    QTest::newRow("plain") << QStringLiteral("Team meeting") << false;
    QTest::newRow("html") << QStringLiteral("<b>Team</b> meeting") << true;
    QTest::newRow("empty") << QString() << false;
}

void tst_Incidence::texts()
{
    QFETCH(QString, text);
    QFETCH(bool, rich);

    TestIncidence incidence;
    incidence.setSummary(text);
    incidence.setDescription(text);
    incidence.setLocation(text);
    QCOMPARE(incidence.summary(), text);
    QCOMPARE(incidence.summaryIsRich(), rich);
    QCOMPARE(incidence.description(), text);
    QCOMPARE(incidence.descriptionIsRich(), rich);
    QCOMPARE(incidence.location(), text);
    QCOMPARE(incidence.locationIsRich(), rich);

    // A read-only incidence keeps its texts.
    incidence.setReadOnly(true);
    incidence.setSummary(QStringLiteral("other"), true);
    incidence.setDescription(QStringLiteral("other"), true);
    incidence.setLocation(QStringLiteral("other"), true);
    QCOMPARE(incidence.summary(), text);
    QCOMPARE(incidence.description(), text);
    QCOMPARE(incidence.location(), text);
}

void tst_Incidence::richTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isRich");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain text is escaped, line breaks become <br/>")
            << QStringLiteral("a < b & c\nnext \"line\"") << false
            << QStringLiteral("a &lt; b &amp; c<br/>next &quot;line&quot;");
    QTest::newRow("rich text is kept")
            << QStringLiteral("<i>a</i>\nb") << true << QStringLiteral("<i>a</i>\nb");
}

void tst_Incidence::richTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, isRich);
    QFETCH(QString, expected);

    TestIncidence incidence;
    incidence.setSummary(text, isRich);
    incidence.setDescription(text, isRich);
    incidence.setLocation(text, isRich);
    QCOMPARE(incidence.richSummary(), expected);
    QCOMPARE(incidence.richDescription(), expected);
    QCOMPARE(incidence.richLocation(), expected);
}

void tst_Incidence::altDescription()
{
    TestIncidence incidence;
    QVERIFY(!incidence.hasAltDescription());
    QVERIFY(incidence.altDescription().isNull());

    incidence.setAltDescription(QStringLiteral("<p>Hi</p>"));
    QVERIFY(incidence.hasAltDescription());
    QCOMPARE(incidence.altDescription(), QStringLiteral("<p>Hi</p>"));
    QCOMPARE(incidence.nonOstrelCustomPropertyParameters("X-ALT-DESC"),
            QStringLiteral("FMTTYPE=text/html"));

    // The same property with another format is no HTML alternative.
    incidence.setNonOstrelCustomProperty(
            "X-ALT-DESC", QStringLiteral("plain"), QStringLiteral("FMTTYPE=text/plain"));
    QVERIFY(!incidence.hasAltDescription());
    QVERIFY(incidence.altDescription().isNull());

    incidence.setAltDescription(QStringLiteral("<p>Hi</p>"));
    incidence.setAltDescription(QString());
    QVERIFY(!incidence.hasAltDescription());
    QVERIFY(incidence.nonOstrelCustomProperty("X-ALT-DESC").isNull());
}

void tst_Incidence::categories_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("pieces are trimmed, empty ones kept")
            << QStringLiteral(" a, b ,,c")
            << QStringList {
                       QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c")};
    QTest::newRow("empty text clears") << QString() << QStringList();
    QTest::newRow("one category") << QStringLiteral("Work") << QStringList {QStringLiteral("Work")};
}

void tst_Incidence::categories()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    TestIncidence incidence;
    incidence.setCategories(QStringList {QStringLiteral("old")});
    incidence.setCategories(text);
    QCOMPARE(incidence.categories(), expected);
    QCOMPARE(incidence.categoriesStr(), expected.join(QLatin1Char(',')));
}

void tst_Incidence::status()
{
    TestIncidence incidence;
    incidence.setCustomStatus(QStringLiteral("X-WAITING"));
    QCOMPARE(incidence.status(), Incidence::StatusX);
    QCOMPARE(incidence.customStatus(), QStringLiteral("X-WAITING"));

    // A status the type does not allow is rejected and keeps the old one.
    QTest::ignoreMessage(QtWarningMsg, "Ignoring invalid status StatusCompleted for TestIncidence");
    incidence.setStatus(Incidence::StatusCompleted);
    QCOMPARE(incidence.status(), Incidence::StatusX);

    // An accepted status drops the custom text.
    incidence.setStatus(Incidence::StatusTentative);
    QCOMPARE(incidence.status(), Incidence::StatusTentative);
    QVERIFY(incidence.customStatus().isNull());

    incidence.setCustomStatus(QString());
    QCOMPARE(incidence.status(), Incidence::StatusNone);

    QTest::ignoreMessage(QtWarningMsg, "Ignoring invalid status 15 for TestIncidence");
    incidence.setStatus(Incidence::Status(15)); // the largest value the enum can hold
    QCOMPARE(incidence.status(), Incidence::StatusNone);

    incidence.setReadOnly(true);
    QTest::ignoreMessage(QtWarningMsg, "Attempt to set status of read-only incidence");
    incidence.setStatus(Incidence::StatusConfirmed);
    QCOMPARE(incidence.status(), Incidence::StatusNone);
}

void tst_Incidence::priority()
{
    TestIncidence incidence;
    incidence.setPriority(9);
    QCOMPARE(incidence.priority(), 9);
    QTest::ignoreMessage(QtWarningMsg, "Ignoring invalid priority 10");
    incidence.setPriority(10);
    QTest::ignoreMessage(QtWarningMsg, "Ignoring invalid priority -1");
    incidence.setPriority(-1);
    QCOMPARE(incidence.priority(), 9);
    incidence.setPriority(0);
    QCOMPARE(incidence.priority(), 0);
}

void tst_Incidence::position()
{
    TestIncidence incidence;
    incidence.setGeoLatitude(90.0f);
    // Only one coordinate set: there is no position yet.
    QVERIFY(!incidence.hasGeo());
    QCOMPARE(incidence.geoLatitude(), 255.0f);
    incidence.setGeoLongitude(13.4f);
    QVERIFY(incidence.hasGeo());
    QCOMPARE(incidence.geoLatitude(), 90.0f);
    QCOMPARE(incidence.geoLongitude(), 13.4f);

    QTest::ignoreMessage(QtWarningMsg, "Ignoring invalid  latitude 90.5");
    incidence.setGeoLatitude(90.5f);
    QTest::ignoreMessage(QtWarningMsg, "Ignoring invalid  longitude -180.5");
    incidence.setGeoLongitude(-180.5f);
    QCOMPARE(incidence.geoLatitude(), 90.0f);
    QCOMPARE(incidence.geoLongitude(), 13.4f);

    incidence.setHasGeo(true); // cannot create a position
    QVERIFY(incidence.hasGeo());

    incidence.setGeoLatitude(std::numeric_limits<float>::quiet_NaN());
    QVERIFY(!incidence.hasGeo());
    QCOMPARE(incidence.geoLongitude(), 255.0f);

    incidence.setGeoLatitude(-90.0f);
    QVERIFY(incidence.hasGeo());
    incidence.setHasGeo(false);
    QVERIFY(!incidence.hasGeo());
    QCOMPARE(incidence.geoLatitude(), 255.0f);
    QCOMPARE(incidence.geoLongitude(), 255.0f);
}

void tst_Incidence::localOnly()
{
    TestIncidence incidence;
    const QDateTime created = incidence.created();
    const QDateTime lastModified = incidence.lastModified();
    incidence.setLocalOnly(true);
    incidence.setCreated(utc(2000, 1, 1));
    incidence.setRevision(5);
    incidence.setLastModified(utc(2000, 1, 1));
    QCOMPARE(incidence.created(), created);
    QCOMPARE(incidence.revision(), 0);
    QCOMPARE(incidence.lastModified(), lastModified);

    // The flag itself is frozen on a read-only incidence.
    incidence.setReadOnly(true);
    incidence.setLocalOnly(false);
    QVERIFY(incidence.localOnly());
}

void tst_Incidence::schedulingId()
{
    TestIncidence incidence;
    incidence.setReadOnly(true); // scheduling ids and relations apply regardless
    incidence.setSchedulingID(QStringLiteral("sid"), QStringLiteral("new-uid"));
    QCOMPARE(incidence.uid(), QStringLiteral("new-uid"));
    QCOMPARE(incidence.schedulingID(), QStringLiteral("sid"));
    incidence.setSchedulingID(QString());
    QCOMPARE(incidence.schedulingID(), QStringLiteral("new-uid"));

    incidence.setRelatedTo(QStringLiteral("parent"));
    incidence.setRelatedTo(QStringLiteral("child"), Incidence::RelTypeChild);
    QCOMPARE(incidence.relatedTo(), QStringLiteral("parent"));
    QCOMPARE(incidence.relatedTo(Incidence::RelTypeChild), QStringLiteral("child"));
    QVERIFY(incidence.relatedTo(Incidence::RelTypeSibling).isNull());
}

void tst_Incidence::recurrenceId_data()
{
    QTest::addColumn<QDateTime>("recurrenceId");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<bool>("hasRecurrenceId");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("none") << QDateTime() << false << false << QString();
    QTest::newRow("zoned exception") << at(berlin(), 2024, 5, 8, 10) << false << true
                                     << QStringLiteral("2024-05-08T10:00:00+02:00");
    QTest::newRow("UTC exception")
            << utc(2024, 5, 8, 8) << false << true << QStringLiteral("2024-05-08T08:00:00Z");
    QTest::newRow("all-day exception") << QDateTime(QDate(2024, 5, 8), QTime(0, 0), Qt::LocalTime)
                                       << true << true << QStringLiteral("2024-05-08T00:00:00");
}

void tst_Incidence::recurrenceId()
{
    QFETCH(QDateTime, recurrenceId);
    QFETCH(bool, allDay);
    QFETCH(bool, hasRecurrenceId);
    QFETCH(QString, suffix);

    TestIncidence incidence;
    incidence.setUid(QStringLiteral("uid"));
    incidence.setAllDay(allDay);
    incidence.setRecurrenceId(recurrenceId);
    incidence.setThisAndFuture(true);
    QCOMPARE(incidence.recurrenceId(), recurrenceId);
    QCOMPARE(incidence.hasRecurrenceId(), hasRecurrenceId);
    QCOMPARE(incidence.instanceIdentifier(), QStringLiteral("uid") + suffix);
    QVERIFY(incidence.thisAndFuture());
    // The base class answers through the virtual function.
    const IncidenceBase &base = incidence;
    QCOMPARE(base.recurrenceId(), recurrenceId);
}

void tst_Incidence::attachments()
{
    const Attachment pdf(
            QStringLiteral("https://example.org/a.pdf"), QStringLiteral("application/pdf"));
    const Attachment png(QByteArrayLiteral("iVBORw0KGgo="), QStringLiteral("image/png"));
    const Attachment pdf2(
            QStringLiteral("https://example.org/b.pdf"), QStringLiteral("application/pdf"));

    TestIncidence incidence;
    incidence.addAttachment(pdf);
    incidence.addAttachment(png);
    incidence.addAttachment(pdf2);
    QCOMPARE(incidence.attachments().size(), 3);
    QCOMPARE(incidence.attachments(QStringLiteral("application/pdf")),
            (Attachment::List {pdf, pdf2}));

    incidence.deleteAttachments(QStringLiteral("application/pdf"));
    QCOMPARE(incidence.attachments(), Attachment::List {png});

    // Read-only blocks adding but not clearing.
    incidence.setReadOnly(true);
    incidence.addAttachment(pdf);
    QCOMPARE(incidence.attachments().size(), 1);
    incidence.clearAttachments();
    QVERIFY(incidence.attachments().isEmpty());
}

void tst_Incidence::conferences()
{
    const Conference chat(QUrl(QStringLiteral("xmpp:room@example.org")), QStringLiteral("Chat"));
    const Conference phone(QUrl(QStringLiteral("tel:+1-555-0100")), QStringLiteral("Phone"));

    TestIncidence incidence;
    incidence.setReadOnly(true);
    incidence.addConference(chat);
    incidence.addConference(phone);
    QCOMPARE(incidence.conferences(), (Conference::List {chat, phone}));
    incidence.setConferences({phone});
    QCOMPARE(incidence.conferences(), Conference::List {phone});
    incidence.clearConferences();
    QVERIFY(incidence.conferences().isEmpty());
}

void tst_Incidence::alarmList()
{
    TestIncidence incidence;
    const Alarm::Ptr created = incidence.newAlarm();
    QCOMPARE(created->parentIncidence(), &incidence);
    created->setDisplayAlarm(QStringLiteral("text"));
    QVERIFY(!incidence.hasEnabledAlarms());
    created->setEnabled(true);
    QVERIFY(incidence.hasEnabledAlarms());

    // The same pointer may be added twice; removal takes the first entry only,
    // and only the very same object counts.
    incidence.addAlarm(created);
    QCOMPARE(incidence.alarms().size(), 2);
    const Alarm::Ptr lookalike(new Alarm(*created));
    QVERIFY(*lookalike == *created);
    incidence.removeAlarm(lookalike);
    QCOMPARE(incidence.alarms().size(), 2);
    incidence.removeAlarm(created);
    QCOMPARE(incidence.alarms(), Alarm::List {created});

    // addAlarm() does not adopt the alarm.
    TestIncidence other;
    const Alarm::Ptr foreign(new Alarm(&other));
    incidence.addAlarm(foreign);
    QCOMPARE(foreign->parentIncidence(), &other);

    incidence.clearAlarms();
    QVERIFY(incidence.alarms().isEmpty());
    QVERIFY(!incidence.hasEnabledAlarms());
}

void tst_Incidence::alarmsFollowCopies()
{
    TestIncidence source;
    source.setDtStart(at(berlin(), 2024, 6, 3, 9));
    const Alarm::Ptr alarm = source.newAlarm();
    alarm->setDisplayAlarm(QStringLiteral("Wake up"));
    alarm->setStartOffset(Duration(-600));
    alarm->setEnabled(true);

    TestIncidence copy(source);
    QCOMPARE(copy.alarms().size(), 1);
    const Alarm::Ptr copied = copy.alarms().first();
    QVERIFY(copied != alarm); // a new object ...
    QVERIFY(*copied == *alarm); // ... with the same content ...
    QCOMPARE(copied->parentIncidence(), &copy); // ... that belongs to the copy
    QVERIFY(copy == source);
    copied->setText(QStringLiteral("Changed"));
    QCOMPARE(alarm->text(), QStringLiteral("Wake up"));
    QVERIFY(copy != source);

    // Assignment replaces the alarms of the target with copies.
    TestIncidence target;
    const Alarm::Ptr old = target.newAlarm();
    target = source;
    QCOMPARE(target.alarms().size(), 1);
    QVERIFY(target.alarms().first() != old);
    QVERIFY(target.alarms().first() != alarm);
    QCOMPARE(target.alarms().first()->parentIncidence(), &target);
    QCOMPARE(target.alarms().first()->time(), at(berlin(), 2024, 6, 3, 8, 50));

    // Alarms of type Invalid never compare equal, so neither do their incidences.
    TestIncidence withInvalid;
    withInvalid.newAlarm();
    const TestIncidence invalidCopy(withInvalid);
    QVERIFY(invalidCopy != withInvalid);
}

void tst_Incidence::alarmsOutliveTheirIncidence()
{
    Alarm::Ptr alarm;
    {
        TestIncidence incidence;
        alarm = incidence.newAlarm();
    }
    QCOMPARE(alarm->parentIncidence(), nullptr);
    QVERIFY(alarm->parentUid().isNull());
    alarm->setDisplayAlarm(QStringLiteral("still here"));
    QCOMPARE(alarm->text(), QStringLiteral("still here"));

    // Alarms taken out of the list before the incidence goes lose their
    // parent as well; one that is still listed keeps it.
    Alarm::Ptr removed;
    Alarm::Ptr cleared;
    Alarm::Ptr replaced;
    Alarm::Ptr twice;
    {
        TestIncidence incidence;
        removed = incidence.newAlarm();
        twice = incidence.newAlarm();
        incidence.addAlarm(twice);
        incidence.removeAlarm(removed);
        incidence.removeAlarm(twice);
        QCOMPARE(removed->parentIncidence(), nullptr);
        QCOMPARE(twice->parentIncidence(), &incidence);
        cleared = incidence.newAlarm();
        incidence.clearAlarms();
        QCOMPARE(cleared->parentIncidence(), nullptr);
        replaced = incidence.newAlarm();
        incidence = TestIncidence();
        QCOMPARE(replaced->parentIncidence(), nullptr);
    }
    for (const Alarm::Ptr &a : {removed, cleared, replaced, twice}) {
        QCOMPARE(a->parentIncidence(), nullptr);
        a->setEnabled(true); // must not reach the destroyed incidence
    }
}

void tst_Incidence::shiftTimesMovesAlarms()
{
    TestIncidence incidence;
    incidence.setDtStart(at(berlin(), 2024, 6, 3, 9));
    incidence.resetDirtyFields();
    incidence.shiftTimes(berlin(), tokyo());
    QCOMPARE(incidence.dtStart(), at(tokyo(), 2024, 6, 3, 9));
    QVERIFY(!incidence.dirtyFields().contains(IncidenceBase::FieldAlarms));

    const Alarm::Ptr alarm = incidence.newAlarm();
    alarm->setTime(at(tokyo(), 2024, 6, 3, 8));
    incidence.shiftTimes(tokyo(), berlin());
    QCOMPARE(incidence.dtStart(), at(berlin(), 2024, 6, 3, 9));
    QCOMPARE(alarm->time(), at(berlin(), 2024, 6, 3, 8));
    QVERIFY(incidence.dirtyFields().contains(IncidenceBase::FieldAlarms));
}

using Change = std::function<void(TestIncidence &)>;
Q_DECLARE_METATYPE(Change)

// Each row changes one field of a copy; `equal` says whether the copy still
// compares equal to the original.
void tst_Incidence::equality_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("equal");

    QTest::newRow("nothing") << Change([](TestIncidence &) {}) << true;
    QTest::newRow("summary") << Change([](TestIncidence &i) { i.setSummary(QStringLiteral("x")); })
                             << false;
    QTest::newRow("summary rich flag")
            << Change([](TestIncidence &i) { i.setSummary(i.summary(), true); }) << false;
    QTest::newRow("null description equals empty")
            << Change([](TestIncidence &i) { i.setDescription(QLatin1String(""), false); }) << true;
    QTest::newRow("location") << Change([](TestIncidence &i) {
        i.setLocation(QStringLiteral("x"));
    }) << false;
    QTest::newRow("categories order")
            << Change([](TestIncidence &i) { i.setCategories(QStringLiteral("b,a")); }) << false;
    QTest::newRow("resources") << Change([](TestIncidence &i) {
        i.setResources({QStringLiteral("r")});
    }) << false;
    QTest::newRow("parent relation")
            << Change([](TestIncidence &i) { i.setRelatedTo(QStringLiteral("p")); }) << false;
    QTest::newRow("other relation is not compared") << Change([](TestIncidence &i) {
        i.setRelatedTo(QStringLiteral("c"), Incidence::RelTypeChild);
    }) << true;
    QTest::newRow("status") << Change([](TestIncidence &i) {
        i.setStatus(Incidence::StatusConfirmed);
    }) << false;
    QTest::newRow("custom status text")
            << Change([](TestIncidence &i) { i.setCustomStatus(QStringLiteral("X-OTHER")); })
            << false;
    QTest::newRow("secrecy") << Change([](TestIncidence &i) {
        i.setSecrecy(Incidence::SecrecyPrivate);
    }) << false;
    QTest::newRow("priority") << Change([](TestIncidence &i) { i.setPriority(2); }) << false;
    QTest::newRow("color") << Change([](TestIncidence &i) { i.setColor(QStringLiteral("red")); })
                           << false;
    QTest::newRow("latitude within tolerance")
            << Change([](TestIncidence &i) { i.setGeoLatitude(52.500001f); }) << true;
    QTest::newRow("latitude") << Change([](TestIncidence &i) { i.setGeoLatitude(52.6f); }) << false;
    QTest::newRow("created") << Change([](TestIncidence &i) { i.setCreated(utc(2001, 1, 1)); })
                             << false;
    QTest::newRow("revision is not compared")
            << Change([](TestIncidence &i) { i.setRevision(9); }) << true;
    QTest::newRow("local-only is not compared")
            << Change([](TestIncidence &i) { i.setLocalOnly(true); }) << true;
    QTest::newRow("scheduling id")
            << Change([](TestIncidence &i) { i.setSchedulingID(QStringLiteral("s")); }) << false;
    QTest::newRow("scheduling id equal to the uid")
            << Change([](TestIncidence &i) { i.setSchedulingID(i.uid()); }) << true;
    QTest::newRow("recurrence id")
            << Change([](TestIncidence &i) { i.setRecurrenceId(utc(2024, 5, 8)); }) << false;
    QTest::newRow("this and future")
            << Change([](TestIncidence &i) { i.setThisAndFuture(true); }) << false;
    QTest::newRow("attachment") << Change([](TestIncidence &i) {
        i.addAttachment(Attachment(QStringLiteral("https://x.org/a")));
    }) << false;
    QTest::newRow("conference") << Change([](TestIncidence &i) {
        i.addConference(Conference(QUrl(QStringLiteral("tel:1")), QStringLiteral("t")));
    }) << false;
    QTest::newRow("comments are not compared")
            << Change([](TestIncidence &i) { i.addComment(QStringLiteral("c")); }) << true;
    QTest::newRow("custom property") << Change([](TestIncidence &i) {
        i.setCustomProperty("APP", "K", QStringLiteral("v"));
    }) << false;
}

void tst_Incidence::equality()
{
    QFETCH(Change, change);
    QFETCH(bool, equal);

    TestIncidence original;
    original.setSummary(QStringLiteral("Summary"));
    original.setDtStart(at(berlin(), 2024, 4, 2, 9));
    original.setCategories(QStringLiteral("a,b"));
    original.setGeoLatitude(52.5f);
    original.setGeoLongitude(13.4f);
    original.setStatus(Incidence::StatusTentative);

    TestIncidence copy(original);
    QVERIFY(copy == original);
    change(copy);
    QCOMPARE(copy == original, equal);
    QCOMPARE(copy != original, !equal);
}

void tst_Incidence::assignCopiesIncidencePart()
{
    TestIncidence source;
    source.setSummary(QStringLiteral("source"));
    source.setCategories(QStringLiteral("x"));
    source.addAttachment(Attachment(QStringLiteral("https://example.org/a")));
    source.setRecurrenceId(utc(2024, 1, 1));

    TestIncidence target;
    target.addAttachment(Attachment(QStringLiteral("https://example.org/old")));
    target.setPriority(4);
    target.assign(source);
    QCOMPARE(target.summary(), source.summary());
    QCOMPARE(target.categories(), source.categories());
    QCOMPARE(target.attachments(), source.attachments());
    QCOMPARE(target.priority(), 0);
    QCOMPARE(target.recurrenceId(), source.recurrenceId());
    QCOMPARE(target.dirtyFields(), QSet<IncidenceBase::Field> {IncidenceBase::FieldUnknown});

    // A free/busy-like component brings only the common part.
    TestBase other;
    other.setDtStart(utc(2024, 3, 1));
    target.assign(other);
    QCOMPARE(target.uid(), other.uid());
    QCOMPARE(target.dtStart(), other.dtStart());
    QVERIFY(target.attachments().isEmpty());
    QCOMPARE(target.summary(), source.summary());
    QVERIFY(!target.equals(other));
}

void tst_Incidence::metaObject()
{
    TestIncidence incidence;
    const QMetaObject &meta = Incidence::staticMetaObject;
    const auto property = [&meta](const char *name) {
        return meta.property(meta.indexOfProperty(name));
    };
    QVERIFY(property("summary").writeOnGadget(&incidence, QStringLiteral("<b>x</b>")));
    QCOMPARE(incidence.summary(), QStringLiteral("<b>x</b>"));
    QVERIFY(incidence.summaryIsRich()); // through the guessing setter
    QVERIFY(property("status").writeOnGadget(&incidence, int(Incidence::StatusConfirmed)));
    QCOMPARE(incidence.status(), Incidence::StatusConfirmed);
    QCOMPARE(property("secrecy").enumerator().name(), "Secrecy");
    QVERIFY(property("geoLatitude").writeOnGadget(&incidence, 10.0f));
    QCOMPARE(incidence.geoLatitude(), 255.0f); // no longitude yet
    incidence.addAttachment(Attachment(QStringLiteral("https://example.org/a")));
    QVERIFY(!property("attachments").isWritable());
    QCOMPARE(property("attachments").readOnGadget(&incidence).toList().size(), 1);
    QCOMPARE(QMetaEnum::fromType<Incidence::Status>().valueToKey(Incidence::StatusX), "StatusX");

    // The base's properties first, then the incidence's, in declaration
    // order; only the lists are read-only.
    QStringList names;
    QStringList readOnly;
    for (int i = 0; i < meta.propertyCount(); ++i) {
        names << QLatin1String(meta.property(i).name());
        if (!meta.property(i).isWritable())
            readOnly << names.last();
    }
    QCOMPARE(names,
            QString(QStringLiteral("uid lastModified dtStart allDay organizer attendees url "
                                   "description summary location hasGeo geoLatitude "
                                   "geoLongitude categories priority created secrecy status "
                                   "attachments conferences"))
                    .split(QLatin1Char(' ')));
    QCOMPARE(readOnly,
            (QStringList {QStringLiteral("attendees"), QStringLiteral("attachments"),
                    QStringLiteral("conferences")}));
    QCOMPARE(meta.className(), "Velmora::Incidence");
    QCOMPARE(IncidenceBase::staticMetaObject.className(), "Velmora::IncidenceBase");
}

void tst_Incidence::mimeTypes()
{
    QCOMPARE(Incidence::mimeTypes(),
            (QStringList {QStringLiteral("text/calendar"),
                    QStringLiteral("application/x-vnd.nimbrel.calendar.event"),
                    QStringLiteral("application/x-vnd.nimbrel.calendar.todo"),
                    QStringLiteral("application/x-vnd.nimbrel.calendar.journal")}));
}

void tst_Incidence::occurrencesWithoutRecurrence()
{
    TestIncidence incidence;
    const QDateTime start = at(berlin(), 2024, 5, 1, 22);
    const QDateTime end = at(berlin(), 2024, 5, 3, 2);
    incidence.setDtStart(start);
    incidence.setEnd(end);

    QCOMPARE(incidence.startDateTimesForDate(QDate(2024, 4, 30), berlin()), QList<QDateTime>());
    QCOMPARE(
            incidence.startDateTimesForDate(QDate(2024, 5, 1), berlin()), QList<QDateTime> {start});
    QCOMPARE(
            incidence.startDateTimesForDate(QDate(2024, 5, 3), berlin()), QList<QDateTime> {start});
    QCOMPARE(incidence.startDateTimesForDate(QDate(2024, 5, 4), berlin()), QList<QDateTime>());

    QCOMPARE(incidence.startDateTimesForDateTime(start), QList<QDateTime> {start});
    QCOMPARE(incidence.startDateTimesForDateTime(end), QList<QDateTime> {start});
    QCOMPARE(incidence.startDateTimesForDateTime(start.addSecs(-1)), QList<QDateTime>());
    QCOMPARE(incidence.startDateTimesForDateTime(end.addSecs(1)), QList<QDateTime>());
    QVERIFY(!incidence.recurs()); // asking did not create a recurrence that recurs

    TestIncidence empty;
    QVERIFY(empty.startDateTimesForDate(QDate(2024, 5, 1), berlin()).isEmpty());
    QVERIFY(empty.startDateTimesForDateTime(start).isEmpty());
}

void tst_Incidence::endDateForStart()
{
    TestIncidence incidence;
    QVERIFY(!incidence.endDateForStart(utc(2024, 1, 1)).isValid());

    const QDateTime start = at(berlin(), 2024, 3, 30, 22);
    incidence.setDtStart(start);
    // Without its own end every occurrence ends where it starts.
    QCOMPARE(incidence.endDateForStart(at(berlin(), 2024, 4, 6, 22)), at(berlin(), 2024, 4, 6, 22));

    // The length is kept in elapsed seconds: five hours across the change to
    // summer time, also for a later start.
    incidence.setEnd(at(berlin(), 2024, 3, 31, 4));
    QCOMPARE(incidence.endDateForStart(start), at(berlin(), 2024, 3, 31, 4));
    QCOMPARE(incidence.endDateForStart(at(berlin(), 2024, 4, 6, 22)), at(berlin(), 2024, 4, 7, 3));
}

void tst_Incidence::invalidOccurrenceQueries()
{
    TestIncidence incidence;
    incidence.setDtStart(utc(2024, 1, 1));
    QTest::ignoreMessage(QtWarningMsg, "Invalid date encountered");
    QVERIFY(incidence.startDateTimesForDate(QDate(), berlin()).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, "Invalid datetime encountered");
    QVERIFY(incidence.startDateTimesForDateTime(QDateTime()).isEmpty());
}

QTEST_GUILESS_MAIN(tst_Incidence)
#include "tst_incidence.moc"
