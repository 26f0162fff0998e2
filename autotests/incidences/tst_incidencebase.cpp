#include "incidencefixtures.h"
#include "testsupport.h"

#include <Velmora/alarm.h>
#include <Velmora/attachment.h>
#include <Velmora/attendee.h>
#include <Velmora/conference.h>
#include <Velmora/incidence.h>
#include <Velmora/recurrence.h>

#include <QMetaProperty>
#include <QTest>

#include <functional>
#include <limits>
#include <memory>

using namespace Velmora;
using namespace VelmoraTest;

using Fields = QSet<IncidenceBase::Field>;
using Action = std::function<void(TestIncidence &)>;
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Fields)

namespace {
int s_warnings = 0;
void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtWarningMsg)
        ++s_warnings;
}
} // namespace

class tst_IncidenceBase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setterProtocol_data();
    void setterProtocol();
    void notificationsCarryUidAndRecurrenceId();
    void updateGroups();
    void observerRegistration();
    void observerMayUnregisterWhileNotified();
    void constructorMarksUid();
    void startIdentity();
    void invalidStartWarns();
    void organizerFromText();
    void assignment();
    void copyConstruction();
    void equality();
    void attendeeLookup();
    void lastModifiedIsUtcSeconds();
    void uri();
};

// One row per setter and read-only state: what the observers see and which
// fields end up dirty. Each row starts from a fresh incidence with an empty
// dirty set; `prepare` runs before the flag is set and the recorder listens.
void tst_IncidenceBase::setterProtocol_data()
{
    QTest::addColumn<Action>("prepare");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("pairs");
    QTest::addColumn<Fields>("dirty");
    QTest::addColumn<QByteArray>("warning");

    using I = IncidenceBase;
    const Action nothing = [](TestIncidence &) {};
    const QDateTime start = at(berlin(), 2024, 5, 1, 10);
    const Attendee alice(QStringLiteral("Alice"), QStringLiteral("alice@example.org"));
    const Attendee bob(QStringLiteral("Bob"), QStringLiteral("bob@example.org"));
    const Attachment pdf(
            QStringLiteral("https://example.org/a.pdf"), QStringLiteral("application/pdf"));

    struct Row
    {
        const char *name;
        Action prepare;
        Action action;
        int pairs; // writable incidence
        Fields dirty;
        int pairsReadOnly; // the same call on a read-only incidence
        Fields dirtyReadOnly;
        const char *warning = nullptr; // expected on the writable incidence
        const char *warningReadOnly = nullptr;
    };
    const QVector<Row> rows = {
            // IncidenceBase
            {"setUid", nothing, [](TestIncidence &i) { i.setUid(QStringLiteral("new")); }, 1,
                    {I::FieldUid}, 1, {I::FieldUid}},
            {"setUid unchanged", nothing, [](TestIncidence &i) { i.setUid(i.uid()); }, 0, {}, 0,
                    {}},
            {"setLastModified", nothing,
                    [](TestIncidence &i) { i.setLastModified(utc(2024, 1, 1)); }, 0,
                    {I::FieldLastModified}, 0, {I::FieldLastModified}},
            {"setOrganizer(Person)", nothing,
                    [](TestIncidence &i) {
                        i.setOrganizer(Person(QStringLiteral("O"), QStringLiteral("o@x.org")));
                    },
                    1, {I::FieldOrganizer}, 1, {I::FieldOrganizer}},
            {"setOrganizer(QString)", nothing,
                    [](TestIncidence &i) { i.setOrganizer(QStringLiteral("mailto:o@x.org")); }, 1,
                    {I::FieldOrganizer}, 1, {I::FieldOrganizer}},
            {"setDtStart", nothing, [start](TestIncidence &i) { i.setDtStart(start); }, 1,
                    {I::FieldDtStart}, 1, {I::FieldDtStart}},
            {"setDtStart identical", [start](TestIncidence &i) { i.setDtStart(start); },
                    [start](TestIncidence &i) { i.setDtStart(start); }, 0, {}, 0, {}},
            {"setDtStart same instant in another zone",
                    [start](TestIncidence &i) { i.setDtStart(start); },
                    [start](TestIncidence &i) { i.setDtStart(start.toUTC()); }, 1,
                    {I::FieldDtStart}, 1, {I::FieldDtStart}},
            {"setDuration", nothing, [](TestIncidence &i) { i.setDuration(Duration(3600)); }, 1,
                    {I::FieldDuration}, 1, {I::FieldDuration}},
            {"setHasDuration", nothing, [](TestIncidence &i) { i.setHasDuration(true); }, 0, {}, 0,
                    {}},
            {"setAllDay with a start", [start](TestIncidence &i) { i.setDtStart(start); },
                    [](TestIncidence &i) { i.setAllDay(true); }, 1, {I::FieldDtStart}, 0, {}},
            {"setAllDay without a start", nothing, [](TestIncidence &i) { i.setAllDay(true); }, 1,
                    {}, 0, {}},
            {"setAllDay unchanged", nothing, [](TestIncidence &i) { i.setAllDay(false); }, 0, {}, 0,
                    {}},
            {"shiftTimes", [start](TestIncidence &i) { i.setDtStart(start); },
                    [](TestIncidence &i) { i.shiftTimes(berlin(), newYork()); }, 1,
                    {I::FieldDtStart}, 1, {I::FieldDtStart}},
            {"setUrl", nothing,
                    [](TestIncidence &i) { i.setUrl(QUrl(QStringLiteral("https://x.org"))); }, 1,
                    {I::FieldUrl}, 1, {I::FieldUrl}},
            {"addComment", nothing, [](TestIncidence &i) { i.addComment(QStringLiteral("c")); }, 1,
                    {I::FieldComment}, 1, {I::FieldComment}},
            {"addComment empty", nothing, [](TestIncidence &i) { i.addComment(QString()); }, 1,
                    {I::FieldComment}, 1, {I::FieldComment}},
            {"removeComment", [](TestIncidence &i) { i.addComment(QStringLiteral("c")); },
                    [](TestIncidence &i) { QVERIFY(i.removeComment(QStringLiteral("c"))); }, 1,
                    {I::FieldComment}, 1, {I::FieldComment}},
            {"removeComment absent", nothing,
                    [](TestIncidence &i) { QVERIFY(!i.removeComment(QStringLiteral("c"))); }, 0, {},
                    0, {}},
            {"clearComments", nothing, [](TestIncidence &i) { i.clearComments(); }, 1,
                    {I::FieldComment}, 1, {I::FieldComment}},
            {"addContact", nothing, [](TestIncidence &i) { i.addContact(QStringLiteral("c")); }, 1,
                    {I::FieldContact}, 1, {I::FieldContact}},
            {"addContact empty", nothing, [](TestIncidence &i) { i.addContact(QString()); }, 0, {},
                    0, {}},
            {"removeContact", [](TestIncidence &i) { i.addContact(QStringLiteral("c")); },
                    [](TestIncidence &i) { QVERIFY(i.removeContact(QStringLiteral("c"))); }, 1,
                    {I::FieldContact}, 1, {I::FieldContact}},
            {"removeContact absent", nothing,
                    [](TestIncidence &i) { QVERIFY(!i.removeContact(QStringLiteral("c"))); }, 0, {},
                    0, {}},
            {"clearContacts", nothing, [](TestIncidence &i) { i.clearContacts(); }, 1,
                    {I::FieldContact}, 1, {I::FieldContact}},
            {"addAttendee", nothing, [alice](TestIncidence &i) { i.addAttendee(alice); }, 1,
                    {I::FieldAttendees}, 0, {}},
            {"addAttendee without update", nothing,
                    [alice](TestIncidence &i) { i.addAttendee(alice, false); }, 0, {}, 0, {}},
            {"addAttendee null", nothing, [](TestIncidence &i) { i.addAttendee(Attendee()); }, 0,
                    {}, 0, {}},
            // clearAttendees() notifies by itself, then the list is filled in a pair of its own.
            {"setAttendees", nothing,
                    [alice, bob](TestIncidence &i) {
                        i.setAttendees({alice, Attendee(), bob});
                    },
                    2, {I::FieldAttendees}, 0, {}},
            {"setAttendees without update", nothing,
                    [alice](TestIncidence &i) { i.setAttendees({alice}, false); }, 1,
                    {I::FieldAttendees}, 0, {}},
            {"clearAttendees", nothing, [](TestIncidence &i) { i.clearAttendees(); }, 1,
                    {I::FieldAttendees}, 0, {}},
            // Custom properties notify through the same pair but mark no field.
            {"setCustomProperty", nothing,
                    [](TestIncidence &i) {
                        i.setCustomProperty("APP", "KEY", QStringLiteral("v"));
                    },
                    1, {}, 1, {}},
            {"setFieldDirty", nothing,
                    [](TestIncidence &i) { i.setFieldDirty(IncidenceBase::FieldColor); }, 0,
                    {I::FieldColor}, 0, {I::FieldColor}},

            // Incidence texts
            {"setDescription", nothing,
                    [](TestIncidence &i) { i.setDescription(QStringLiteral("d")); }, 1,
                    {I::FieldDescription}, 0, {}},
            {"setDescription unchanged",
                    [](TestIncidence &i) { i.setDescription(QStringLiteral("d")); },
                    [](TestIncidence &i) { i.setDescription(QStringLiteral("d")); }, 1,
                    {I::FieldDescription}, 0, {}},
            {"setSummary", nothing, [](TestIncidence &i) { i.setSummary(QStringLiteral("s")); }, 1,
                    {I::FieldSummary}, 0, {}},
            {"setSummary unchanged", [](TestIncidence &i) { i.setSummary(QStringLiteral("s")); },
                    [](TestIncidence &i) { i.setSummary(QStringLiteral("s")); }, 0, {}, 0, {}},
            {"setSummary only the rich flag changes",
                    [](TestIncidence &i) { i.setSummary(QStringLiteral("s"), false); },
                    [](TestIncidence &i) { i.setSummary(QStringLiteral("s"), true); }, 1,
                    {I::FieldSummary}, 0, {}},
            {"setLocation", nothing, [](TestIncidence &i) { i.setLocation(QStringLiteral("l")); },
                    1, {I::FieldLocation}, 0, {}},
            {"setLocation unchanged", [](TestIncidence &i) { i.setLocation(QStringLiteral("l")); },
                    [](TestIncidence &i) { i.setLocation(QStringLiteral("l")); }, 0, {}, 0, {}},
            {"setAltDescription", nothing,
                    [](TestIncidence &i) { i.setAltDescription(QStringLiteral("<b>x</b>")); }, 1,
                    {}, 1, {}},
            {"setAltDescription empty when absent", nothing,
                    [](TestIncidence &i) { i.setAltDescription(QString()); }, 0, {}, 0, {}},

            // Classification
            {"setCategories(QStringList)", nothing,
                    [](TestIncidence &i) { i.setCategories(QStringList {QStringLiteral("a")}); }, 1,
                    {I::FieldCategories}, 0, {}},
            {"setCategories(QString)", nothing,
                    [](TestIncidence &i) { i.setCategories(QStringLiteral("a,b")); }, 1,
                    {I::FieldCategories}, 0, {}},
            {"setResources", nothing,
                    [](TestIncidence &i) { i.setResources({QStringLiteral("projector")}); }, 1,
                    {I::FieldResources}, 0, {}},
            {"setRelatedTo", nothing, [](TestIncidence &i) { i.setRelatedTo(QStringLiteral("p")); },
                    1, {I::FieldRelatedTo}, 1, {I::FieldRelatedTo}},
            {"setRelatedTo unchanged",
                    [](TestIncidence &i) { i.setRelatedTo(QStringLiteral("p")); },
                    [](TestIncidence &i) { i.setRelatedTo(QStringLiteral("p")); }, 0, {}, 0, {}},
            {"setStatus", nothing,
                    [](TestIncidence &i) { i.setStatus(Incidence::StatusTentative); }, 1,
                    {I::FieldStatus}, 0, {}, nullptr,
                    "Attempt to set status of read-only incidence"},
            {"setStatus not allowed for the type", nothing,
                    [](TestIncidence &i) { i.setStatus(Incidence::StatusCompleted); }, 0, {}, 0, {},
                    "Ignoring invalid status StatusCompleted for TestIncidence",
                    "Attempt to set status of read-only incidence"},
            {"setCustomStatus", nothing,
                    [](TestIncidence &i) { i.setCustomStatus(QStringLiteral("X-WAITING")); }, 1,
                    {I::FieldStatus}, 0, {}},
            {"setSecrecy", nothing,
                    [](TestIncidence &i) { i.setSecrecy(Incidence::SecrecyPrivate); }, 1,
                    {I::FieldSecrecy}, 0, {}},
            {"setPriority", nothing, [](TestIncidence &i) { i.setPriority(9); }, 1,
                    {I::FieldPriority}, 0, {}},
            {"setPriority out of range", nothing, [](TestIncidence &i) { i.setPriority(10); }, 0,
                    {}, 0, {}, "Ignoring invalid priority 10"},
            {"setColor", nothing, [](TestIncidence &i) { i.setColor(QStringLiteral("red")); }, 1,
                    {I::FieldColor}, 0, {}},
            {"setColor unchanged", [](TestIncidence &i) { i.setColor(QStringLiteral("red")); },
                    [](TestIncidence &i) { i.setColor(QStringLiteral("red")); }, 0, {}, 0, {}},
            {"setColor empty over null", nothing,
                    [](TestIncidence &i) { i.setColor(QLatin1String("")); }, 0, {}, 0, {}},

            // Position
            {"setGeoLatitude", nothing, [](TestIncidence &i) { i.setGeoLatitude(52.5f); }, 1,
                    {I::FieldGeoLatitude}, 0, {}},
            {"setGeoLatitude NaN", nothing,
                    [](TestIncidence &i) {
                        i.setGeoLatitude(std::numeric_limits<float>::quiet_NaN());
                    },
                    1, {I::FieldGeoLatitude}, 0, {}},
            {"setGeoLatitude out of range", nothing,
                    [](TestIncidence &i) { i.setGeoLatitude(90.5f); }, 0, {}, 0, {},
                    "Ignoring invalid  latitude 90.5"},
            {"setGeoLongitude", nothing, [](TestIncidence &i) { i.setGeoLongitude(-180.0f); }, 1,
                    {I::FieldGeoLongitude}, 0, {}},
            {"setGeoLongitude out of range", nothing,
                    [](TestIncidence &i) { i.setGeoLongitude(180.5f); }, 0, {}, 0, {},
                    "Ignoring invalid  longitude 180.5"},
            {"setHasGeo false", nothing, [](TestIncidence &i) { i.setHasGeo(false); }, 1,
                    {I::FieldGeoLatitude, I::FieldGeoLongitude}, 0, {}},
            {"setHasGeo true", nothing, [](TestIncidence &i) { i.setHasGeo(true); }, 0, {}, 0, {}},

            // Bookkeeping
            {"setCreated", nothing, [](TestIncidence &i) { i.setCreated(utc(2024, 1, 1)); }, 1,
                    {I::FieldCreated}, 0, {}},
            {"setCreated local-only", [](TestIncidence &i) { i.setLocalOnly(true); },
                    [](TestIncidence &i) { i.setCreated(utc(2024, 1, 1)); }, 0, {}, 0, {}},
            {"setRevision", nothing, [](TestIncidence &i) { i.setRevision(3); }, 1,
                    {I::FieldRevision}, 0, {}},
            {"setRevision local-only", [](TestIncidence &i) { i.setLocalOnly(true); },
                    [](TestIncidence &i) { i.setRevision(3); }, 0, {}, 0, {}},
            {"setLastModified local-only", [](TestIncidence &i) { i.setLocalOnly(true); },
                    [](TestIncidence &i) { i.setLastModified(utc(2024, 1, 1)); }, 0, {}, 0, {}},
            {"setSchedulingID", nothing,
                    [](TestIncidence &i) { i.setSchedulingID(QStringLiteral("sid")); }, 1,
                    {I::FieldSchedulingId}, 1, {I::FieldSchedulingId}},
            {"setSchedulingID with uid", nothing,
                    [](TestIncidence &i) {
                        i.setSchedulingID(QStringLiteral("sid"), QStringLiteral("uid"));
                    },
                    2, {I::FieldSchedulingId, I::FieldUid}, 2, {I::FieldSchedulingId, I::FieldUid}},
            {"setSchedulingID unchanged",
                    [](TestIncidence &i) { i.setSchedulingID(QStringLiteral("sid")); },
                    [](TestIncidence &i) { i.setSchedulingID(QStringLiteral("sid")); }, 0, {}, 0,
                    {}},
            {"setLocalOnly", nothing, [](TestIncidence &i) { i.setLocalOnly(true); }, 0, {}, 0, {}},
            // recreate(): created, uid, revision, then the silent last-modified; on
            // a read-only incidence only the uid and last-modified time change.
            {"recreate", nothing, [](TestIncidence &i) { i.recreate(); }, 3,
                    {I::FieldCreated, I::FieldUid, I::FieldRevision, I::FieldLastModified}, 1,
                    {I::FieldUid, I::FieldLastModified}},
            {"recreate clears a scheduling id",
                    [](TestIncidence &i) { i.setSchedulingID(QStringLiteral("sid")); },
                    [](TestIncidence &i) { i.recreate(); }, 4,
                    {I::FieldCreated, I::FieldUid, I::FieldSchedulingId, I::FieldRevision,
                            I::FieldLastModified},
                    2, {I::FieldUid, I::FieldSchedulingId, I::FieldLastModified}},

            // Recurrence id
            {"setRecurrenceId", nothing, [start](TestIncidence &i) { i.setRecurrenceId(start); }, 1,
                    {I::FieldRecurrenceId}, 0, {}},
            {"setThisAndFuture", nothing, [](TestIncidence &i) { i.setThisAndFuture(true); }, 0, {},
                    0, {}},

            // Attachments: adding tests the flag, removing does not.
            {"addAttachment", nothing, [pdf](TestIncidence &i) { i.addAttachment(pdf); }, 1,
                    {I::FieldAttachment}, 0, {}},
            {"addAttachment empty", nothing,
                    [](TestIncidence &i) { i.addAttachment(Attachment()); }, 0, {}, 0, {}},
            {"deleteAttachments", [pdf](TestIncidence &i) { i.addAttachment(pdf); },
                    [](TestIncidence &i) {
                        i.deleteAttachments(QStringLiteral("application/pdf"));
                    },
                    1, {I::FieldAttachment}, 1, {I::FieldAttachment}},
            {"deleteAttachments of an absent type",
                    [pdf](TestIncidence &i) { i.addAttachment(pdf); },
                    [](TestIncidence &i) { i.deleteAttachments(QStringLiteral("text/plain")); }, 0,
                    {}, 0, {}},
            {"clearAttachments", nothing, [](TestIncidence &i) { i.clearAttachments(); }, 1,
                    {I::FieldAttachment}, 1, {I::FieldAttachment}},

            // The recurrence reports back through the incidence; on a read-only
            // incidence it is read-only too.
            {"recurrence change", [](TestIncidence &i) { i.recurrence(); },
                    [](TestIncidence &i) { i.recurrence()->addRDate(QDate(2024, 5, 2)); }, 1,
                    {I::FieldRecurrence}, 0, {}},
            {"clearRecurrence",
                    [](TestIncidence &i) { i.recurrence()->addRDate(QDate(2024, 5, 2)); },
                    [](TestIncidence &i) { i.clearRecurrence(); }, 0, {}, 0, {}},
            {"setDtStart with a recurrence",
                    [start](TestIncidence &i) {
                        i.setDtStart(start);
                        i.recurrence()->addRDate(QDate(2024, 5, 2));
                    },
                    [start](TestIncidence &i) { i.setDtStart(start.addSecs(3600)); }, 2,
                    {I::FieldDtStart, I::FieldRecurrence}, 1, {I::FieldDtStart}},
            {"setAllDay with a recurrence",
                    [start](TestIncidence &i) {
                        i.setDtStart(start);
                        i.recurrence()->addRDate(QDate(2024, 5, 2));
                    },
                    [](TestIncidence &i) { i.setAllDay(true); }, 2,
                    {I::FieldDtStart, I::FieldRecurrence}, 0, {}},
            {"setReadOnly", nothing, [](TestIncidence &i) { i.setReadOnly(!i.isReadOnly()); }, 0,
                    {}, 0, {}},

            // Alarms never test the flag.
            {"newAlarm", nothing, [](TestIncidence &i) { i.newAlarm(); }, 1, {I::FieldAlarms}, 1,
                    {I::FieldAlarms}},
            {"addAlarm", nothing, [](TestIncidence &i) { i.addAlarm(Alarm::Ptr(new Alarm(&i))); },
                    1, {I::FieldAlarms}, 1, {I::FieldAlarms}},
            {"addAlarm null", nothing, [](TestIncidence &i) { i.addAlarm(Alarm::Ptr()); }, 0, {}, 0,
                    {}},
            {"removeAlarm", [](TestIncidence &i) { i.newAlarm(); },
                    [](TestIncidence &i) { i.removeAlarm(i.alarms().first()); }, 1,
                    {I::FieldAlarms}, 1, {I::FieldAlarms}},
            {"removeAlarm absent", [](TestIncidence &i) { i.newAlarm(); },
                    [](TestIncidence &i) {
                        i.removeAlarm(Alarm::Ptr(new Alarm(*i.alarms().first())));
                    },
                    0, {}, 0, {}},
            {"clearAlarms", nothing, [](TestIncidence &i) { i.clearAlarms(); }, 1, {I::FieldAlarms},
                    1, {I::FieldAlarms}},
            // An alarm reports its own changes through its parent, without a dirty mark.
            {"alarm change", [](TestIncidence &i) { i.newAlarm(); },
                    [](TestIncidence &i) { i.alarms().first()->setEnabled(true); }, 1, {}, 1, {}},
            {"shiftTimes with an alarm",
                    [start](TestIncidence &i) {
                        i.setDtStart(start);
                        i.newAlarm()->setTime(start);
                    },
                    [](TestIncidence &i) { i.shiftTimes(berlin(), newYork()); }, 3,
                    {I::FieldDtStart, I::FieldAlarms}, 3, {I::FieldDtStart, I::FieldAlarms}},

            // Conferences never test the flag.
            {"addConference", nothing,
                    [](TestIncidence &i) {
                        i.addConference(Conference(
                                QUrl(QStringLiteral("xmpp:a@b")), QStringLiteral("chat")));
                    },
                    1, {I::FieldConferences}, 1, {I::FieldConferences}},
            {"setConferences", nothing, [](TestIncidence &i) { i.setConferences({}); }, 1,
                    {I::FieldConferences}, 1, {I::FieldConferences}},
            {"clearConferences", nothing, [](TestIncidence &i) { i.clearConferences(); }, 1,
                    {I::FieldConferences}, 1, {I::FieldConferences}},
    };

    for (const Row &row : rows) {
        QTest::newRow(row.name) << row.prepare << row.action << false << row.pairs << row.dirty
                                << QByteArray(row.warning);
        QTest::addRow("%s, read-only", row.name)
                << row.prepare << row.action << true << row.pairsReadOnly << row.dirtyReadOnly
                << QByteArray(row.warningReadOnly);
    }
}

void tst_IncidenceBase::setterProtocol()
{
    QFETCH(Action, prepare);
    QFETCH(Action, action);
    QFETCH(bool, readOnly);
    QFETCH(int, pairs);
    QFETCH(Fields, dirty);
    QFETCH(QByteArray, warning);

    TestIncidence incidence;
    prepare(incidence);
    incidence.setReadOnly(readOnly);
    incidence.resetDirtyFields();
    ObserverRecorder recorder(&incidence);

    if (!warning.isNull())
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    action(incidence);

    QCOMPARE(recorder.pairs(), pairs);
    QCOMPARE(incidence.dirtyFields(), dirty);
}

void tst_IncidenceBase::notificationsCarryUidAndRecurrenceId()
{
    TestIncidence incidence;
    const QDateTime rid = at(berlin(), 2024, 5, 8, 10);
    ObserverRecorder recorder(&incidence);
    incidence.setRecurrenceId(rid);
    incidence.setUid(QStringLiteral("second"));

    QCOMPARE(recorder.calls.size(), 4);
    // The recurrence id is read when each hook runs: before the change the
    // observers see the old identity, after it the new one.
    QCOMPARE(recorder.calls[0].recurrenceId, QDateTime());
    QCOMPARE(recorder.calls[1].recurrenceId, rid);
    QVERIFY(recorder.calls[2].uid != QLatin1String("second"));
    QCOMPARE(recorder.calls[3].uid, QStringLiteral("second"));
    QCOMPARE(recorder.calls[3].recurrenceId, rid);
}

void tst_IncidenceBase::updateGroups()
{
    TestIncidence incidence;
    ObserverRecorder recorder(&incidence);

    incidence.startUpdates();
    incidence.setSummary(QStringLiteral("a"));
    incidence.setDescription(QStringLiteral("b"));
    incidence.setLocation(QStringLiteral("c"));
    incidence.setPriority(3);
    incidence.setDtStart(at(berlin(), 2024, 1, 1, 9));
    incidence.addComment(QStringLiteral("d"));
    incidence.startUpdates(); // nested
    incidence.setCategories(QStringLiteral("e"));
    incidence.setUrl(QUrl(QStringLiteral("https://f.org")));
    incidence.endUpdates();
    QCOMPARE(recorder.calls.size(), 1); // only the update of the outer start so far
    incidence.setSecrecy(Incidence::SecrecyConfidential);
    incidence.setRevision(4);
    incidence.endUpdates();

    QCOMPARE(recorder.pairs(), 1);
    QVERIFY(!recorder.calls.first().updated);
    QCOMPARE(recorder.calls.last().dirty.size(), 10);

    // A group without changes still brackets itself, and an unmatched
    // endUpdates() is ignored.
    recorder.clear();
    incidence.startUpdates();
    incidence.endUpdates();
    incidence.endUpdates();
    QCOMPARE(recorder.pairs(), 1);

    // After a group the hooks report directly again.
    recorder.clear();
    incidence.setSummary(QStringLiteral("g"));
    QCOMPARE(recorder.pairs(), 1);
}

void tst_IncidenceBase::observerRegistration()
{
    TestIncidence incidence;
    ObserverRecorder first(nullptr);
    ObserverRecorder second(nullptr);
    incidence.registerObserver(&first);
    incidence.registerObserver(&first); // a second registration is ignored
    incidence.registerObserver(nullptr);
    incidence.registerObserver(&second);

    incidence.setSummary(QStringLiteral("x"));
    QCOMPARE(first.pairs(), 1);
    QCOMPARE(second.pairs(), 1);

    incidence.unRegisterObserver(&first);
    incidence.setSummary(QStringLiteral("y"));
    QCOMPARE(first.pairs(), 1);
    QCOMPARE(second.pairs(), 2);
    incidence.unRegisterObserver(&second);
}

// An observer that leaves while it is being told, as a calendar does when it
// drops an incidence in response to a change.
class LeavingObserver : public IncidenceBase::IncidenceObserver
{
public:
    explicit LeavingObserver(IncidenceBase *incidence)
        : m_incidence(incidence)
    { }
    void incidenceUpdate(const QString &, const QDateTime &) override { ++updates; }
    void incidenceUpdated(const QString &, const QDateTime &) override
    {
        ++updateds;
        m_incidence->unRegisterObserver(this);
    }
    int updates = 0;
    int updateds = 0;

private:
    IncidenceBase *m_incidence;
};

void tst_IncidenceBase::observerMayUnregisterWhileNotified()
{
    TestIncidence incidence;
    LeavingObserver leaving(&incidence);
    incidence.registerObserver(&leaving);
    ObserverRecorder recorder(&incidence);

    incidence.setSummary(QStringLiteral("x"));
    incidence.setSummary(QStringLiteral("y"));
    QCOMPARE(leaving.updates, 1);
    QCOMPARE(leaving.updateds, 1);
    QCOMPARE(recorder.pairs(), 2);
}

void tst_IncidenceBase::constructorMarksUid()
{
    const TestBase base;
    QVERIFY(!base.uid().isEmpty());
    QCOMPARE(base.dirtyFields(), Fields {IncidenceBase::FieldUid});
    QVERIFY(TestBase().uid() != base.uid());

    // An incidence starts clean.
    const TestIncidence incidence;
    QVERIFY(!incidence.uid().isEmpty());
    QVERIFY(incidence.dirtyFields().isEmpty());
}

void tst_IncidenceBase::startIdentity()
{
    TestBase base;
    const QDateTime berlinStart = at(berlin(), 2024, 3, 31, 12);
    base.setDtStart(berlinStart);
    base.setDtStart(berlinStart.toTimeZone(tokyo()));
    // Equal instants in different zones are different starts.
    QCOMPARE(base.dtStart().timeZone(), tokyo());

    base.setAllDay(true);
    base.shiftTimes(tokyo(), newYork());
    QCOMPARE(base.dtStart(), at(newYork(), 2024, 3, 31, 19));
    // Invalid zones would lose the start; it is kept.
    base.shiftTimes(QTimeZone(), newYork());
    QCOMPARE(base.dtStart(), at(newYork(), 2024, 3, 31, 19));
}

void tst_IncidenceBase::invalidStartWarns()
{
    TestBase freeBusy(IncidenceBase::TypeFreeBusy);
    freeBusy.setDtStart(utc(2024, 1, 1));
    QTest::ignoreMessage(QtWarningMsg, "Invalid dtStart");
    freeBusy.setDtStart(QDateTime());
    QVERIFY(!freeBusy.dtStart().isValid());

    // A to-do may lose its start without complaint.
    TestBase todo(IncidenceBase::TypeTodo);
    todo.setDtStart(utc(2024, 1, 1));
    s_warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
    todo.setDtStart(QDateTime());
    qInstallMessageHandler(previous);
    QCOMPARE(s_warnings, 0);
    QVERIFY(!todo.dtStart().isValid());
}

void tst_IncidenceBase::organizerFromText()
{
    TestBase base;
    base.setOrganizer(QStringLiteral("mailto:Jane Doe <jane@example.org>"));
    QCOMPARE(base.organizer().name(), QStringLiteral("Jane Doe"));
    QCOMPARE(base.organizer().email(), QStringLiteral("jane@example.org"));
    base.setOrganizer(QStringLiteral("MAILTO:boss@example.org"));
    QCOMPARE(base.organizer().email(), QStringLiteral("boss@example.org"));
}

void tst_IncidenceBase::assignment()
{
    TestIncidence source;
    source.setSummary(QStringLiteral("source"));
    source.setDtStart(at(berlin(), 2024, 2, 1, 8));
    source.addComment(QStringLiteral("comment"));
    source.addAttendee(Attendee(QStringLiteral("A"), QStringLiteral("a@example.org")));
    source.setCustomProperty("APP", "KEY", QStringLiteral("v"));
    source.setReadOnly(true);

    TestIncidence target;
    ObserverRecorder recorder(&target);
    target = source;

    QCOMPARE(recorder.pairs(), 1); // one bracket around the whole assignment
    QCOMPARE(target.dirtyFields(), Fields {IncidenceBase::FieldUnknown});
    QCOMPARE(target.uid(), source.uid());
    QCOMPARE(target.summary(), QStringLiteral("source"));
    QCOMPARE(target.comments(), source.comments());
    QCOMPARE(target.customProperty("APP", "KEY"), QStringLiteral("v"));
    QVERIFY(target.isReadOnly());
    QVERIFY(target == source);

    // The target keeps its observers, the source's are not taken over.
    target.setReadOnly(false);
    target.setSummary(QStringLiteral("changed"));
    QCOMPARE(recorder.pairs(), 2);

    // Self-assignment keeps the content.
    const TestIncidence &self = target;
    target = self;
    QCOMPARE(target.summary(), QStringLiteral("changed"));
}

void tst_IncidenceBase::copyConstruction()
{
    TestIncidence source;
    source.setDtStart(at(berlin(), 2024, 2, 1, 8));
    source.setLocation(QStringLiteral("here"));
    source.addContact(QStringLiteral("contact"));
    source.setUrl(QUrl(QStringLiteral("https://example.org")));
    ObserverRecorder recorder(&source);

    TestIncidence copy(source);
    QVERIFY(copy.dirtyFields().isEmpty());
    QCOMPARE(copy.uid(), source.uid());
    QCOMPARE(copy.contacts(), source.contacts());
    QCOMPARE(copy.url(), source.url());
    QVERIFY(copy == source);
    copy.setLocation(QStringLiteral("there"));
    QCOMPARE(recorder.pairs(), 0); // observers stay with the source
    QCOMPARE(source.location(), QStringLiteral("here"));

    const std::unique_ptr<Incidence> clone(source.clone());
    QVERIFY(*clone == source);
}

void tst_IncidenceBase::equality()
{
    TestBase a;
    a.setDtStart(at(berlin(), 2024, 6, 1, 9));
    TestBase b(a);
    QVERIFY(a == b);

    // Comments, contacts, last-modified time and the read-only flag do not count.
    b.addComment(QStringLiteral("c"));
    b.addContact(QStringLiteral("c"));
    b.setLastModified(utc(2020, 1, 1));
    b.setReadOnly(true);
    QVERIFY(a == b);

    TestBase zone(a);
    zone.setDtStart(a.dtStart().toUTC());
    QVERIFY(a != zone);

    TestBase attendees(a);
    attendees.addAttendee(Attendee(QStringLiteral("A"), QStringLiteral("a@x.org")));
    QVERIFY(a != attendees);

    TestBase duration(a);
    duration.setHasDuration(true);
    QVERIFY(a != duration);

    // Different types never compare equal.
    TestBase todo(IncidenceBase::TypeTodo);
    todo.setUid(a.uid());
    todo.setDtStart(a.dtStart());
    QVERIFY(a != todo);
}

void tst_IncidenceBase::attendeeLookup()
{
    TestBase base;
    Attendee first(QStringLiteral("First"), QStringLiteral("first@example.org"));
    first.setUid(QStringLiteral("uid-1"));
    const Attendee second(QStringLiteral("Second"), QStringLiteral("second@example.org"));
    base.setAttendees({first, second});

    QCOMPARE(base.attendeeCount(), 2);
    QCOMPARE(base.attendeeByMail(QStringLiteral("second@example.org")), second);
    QVERIFY(base.attendeeByMail(QStringLiteral("Second@example.org")).isNull());
    QCOMPARE(base.attendeeByMails({QStringLiteral("x@y.org")}, QStringLiteral("first@example.org")),
            first);
    QCOMPARE(base.attendeeByMails(
                     {QStringLiteral("second@example.org"), QStringLiteral("first@example.org")}),
            first); // list order of the attendees decides
    QVERIFY(base.attendeeByMails({}).isNull());
    QCOMPARE(base.attendeeByUid(QStringLiteral("uid-1")), first);
    QVERIFY(base.attendeeByUid(QStringLiteral("uid-2")).isNull());

    const QMetaObject &meta = IncidenceBase::staticMetaObject;
    const QMetaProperty property = meta.property(meta.indexOfProperty("attendees"));
    QVERIFY(!property.isWritable());
    const QVariantList variants = property.readOnGadget(&base).toList();
    QCOMPARE(variants.size(), 2);
    QCOMPARE(variants.at(1).value<Attendee>(), second);
}

void tst_IncidenceBase::lastModifiedIsUtcSeconds()
{
    TestBase base;
    base.setLastModified(QDateTime({2024, 7, 1}, QTime(12, 30, 15, 789), berlin()));
    QCOMPARE(base.lastModified(), utc(2024, 7, 1, 10, 30, 15));
    QCOMPARE(base.lastModified().timeSpec(), Qt::UTC);
}

void tst_IncidenceBase::uri()
{
    TestBase base;
    base.setUid(QStringLiteral("abc-123"));
    QCOMPARE(base.uri(), QUrl(QStringLiteral("urn:x-ical:abc-123")));
}

QTEST_GUILESS_MAIN(tst_IncidenceBase)
#include "tst_incidencebase.moc"
