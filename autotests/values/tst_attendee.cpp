/*
 * Checks three implicitly shared value classes, Attendee, Attachment and Conference, through their
 * public API: when a value counts as null or empty, how text is normalised on the way in, what
 * equality covers, and which properties Qt's meta-object system exposes. The tests keep no state
 * between slots; they build fresh values, take copies, change one side and then look at both,
 * because a write that reaches shared data would only show in the other copy. The table-driven
 * tests fill rows in one slot and run the checks once per row in its partner. The meta-object
 * tests pin property names together with their order.
 */
#include "valueprinters.h"

#include <Velmora/attachment.h>
#include <Velmora/attendee.h>
#include <Velmora/conference.h>

#include <QMetaEnum>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <functional>

using Velmora::Attachment;
using Velmora::Attendee;
using Velmora::Conference;

using AttendeeChange = std::function<void(Attendee &)>;
// Makes the function type known to QMetaType, which lets a test table carry it as a column and
// QFETCH read it back. The macro specialises a Qt template, so it has to stay at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(AttendeeChange)

namespace {

// Starts at propertyOffset(), so properties of a base class are left out. The names come in index
// order, which is declaration order, so the comparisons below fail on a reordering as well as on a
// rename.
QStringList propertyNames(const QMetaObject &mo)
{
    QStringList names;
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
        names << QString::fromLatin1(mo.property(i).name());
    return names;
}

// Builds a new attendee on every call, so two results are equal in value but share no data.
// generatedUid() and attendeeEquality() depend on that.
Attendee jane()
{
    return Attendee(QStringLiteral("Jane Doe"), QStringLiteral("jane@example.org"));
}

} // namespace

// QtTest finds the slots by name through the meta-object, so a table slot must be called exactly
// like its test plus "_data". When one is renamed, the other has to follow.
class tst_Attendee : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Attendee
    void attendeeNull();
    void attendeeDefaults();
    void attendeeMailto_data();
    void attendeeMailto();
    void cuTypeText_data();
    void cuTypeText();
    void generatedUid();
    void attendeeEquality_data();
    void attendeeEquality();
    void attendeeCustomProperties();
    void attendeeMetaObject();

    // Attachment
    void attachmentKinds();
    void attachmentSizeCache();
    void attachmentEmpty_data();
    void attachmentEmpty();
    void attachmentEquality();
    void attachmentCopyOnWrite();
    void attachmentMetaObject();

    // Conference
    void conferenceNull_data();
    void conferenceNull();
    void conferenceFeatures();
    void conferenceEquality();
    void conferenceMetaObject();
};

// A name or an email alone is enough to make an attendee non-null; the other part may be a null
// string.
void tst_Attendee::attendeeNull()
{
    QVERIFY(Attendee().isNull());
    QVERIFY(!Attendee(QLatin1String(""), QLatin1String("")).isNull());
    QVERIFY(!Attendee(QString(), QStringLiteral("jane@example.org")).isNull());
    QVERIFY(!Attendee(QStringLiteral("Jane"), QString()).isNull());
}

// The initial status depends on the constructor: a default-constructed attendee has NeedsAction,
// while one built from name and email has None. Role and calendar-user type are the same in both
// cases.
void tst_Attendee::attendeeDefaults()
{
    const Attendee empty;
    QCOMPARE(empty.status(), Attendee::NeedsAction);
    QCOMPARE(empty.role(), Attendee::ReqParticipant);
    QCOMPARE(empty.cuType(), Attendee::Individual);
    QVERIFY(!empty.RSVP());

    const Attendee constructed = jane();
    QCOMPARE(constructed.status(), Attendee::None);
    QCOMPARE(constructed.role(), Attendee::ReqParticipant);
    QCOMPARE(constructed.cuType(), Attendee::Individual);
    QCOMPARE(constructed.fullName(), QStringLiteral("Jane Doe <jane@example.org>"));

    // The comma in the name is what makes fullName() add quotes. Unquoted, "Doe, Jane <...>" would
    // read as two entries in an address list, while "Jane Doe" above needs no quotes.
    const Attendee full(QStringLiteral("Doe, Jane"), QStringLiteral("jane@example.org"), true,
            Attendee::Tentative, Attendee::Chair, QStringLiteral("u1"));
    QVERIFY(full.RSVP());
    QCOMPARE(full.status(), Attendee::Tentative);
    QCOMPARE(full.role(), Attendee::Chair);
    QCOMPARE(full.uid(), QStringLiteral("u1"));
    QCOMPARE(full.fullName(), QStringLiteral("\"Doe, Jane\" <jane@example.org>"));
}

// The prefix is matched without regard to case, but only at the start and only with its colon.
// "MailTo:Jane" loses its first seven characters and becomes "Jane", so the rest keeps its letter
// case.
void tst_Attendee::attendeeMailto_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    QTest::newRow("lower case") << QStringLiteral("mailto:jane@example.org")
                                << QStringLiteral("jane@example.org");
    QTest::newRow("upper case") << QStringLiteral("MAILTO:jane@example.org")
                                << QStringLiteral("jane@example.org");
    QTest::newRow("mixed case") << QStringLiteral("MailTo:Jane") << QStringLiteral("Jane");
    QTest::newRow("not at the start")
            << QStringLiteral("jane mailto:x") << QStringLiteral("jane mailto:x");
    QTest::newRow("no colon") << QStringLiteral("mailtojane") << QStringLiteral("mailtojane");
}

// The same text is used as name and as email, because both fields drop the prefix.
void tst_Attendee::attendeeMailto()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);

    Attendee attendee;
    attendee.setName(text);
    attendee.setEmail(text);
    QCOMPARE(attendee.name(), stored);
    QCOMPARE(attendee.email(), stored);

    // The constructor must normalise like the setters, otherwise equal input would give unequal
    // attendees depending on how they were built.
    const Attendee constructed(text, text);
    QCOMPARE(constructed.name(), stored);
    QCOMPARE(constructed.email(), stored);
}

// Text can end in three ways. A standard name gives its enum value and is reported in upper case.
// A name starting with "x-" or "iana-" gives Unknown but survives in upper case, so "x-visitor" is
// reported as "X-VISITOR". Other text, such as plain "visitor", gives Unknown and is lost.
void tst_Attendee::cuTypeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Attendee::CuType>("type");
    QTest::addColumn<QString>("typeText");

    QTest::newRow("room in lower case")
            << QStringLiteral("room") << Attendee::Room << QStringLiteral("ROOM");
    QTest::newRow("group in mixed case")
            << QStringLiteral("Group") << Attendee::Group << QStringLiteral("GROUP");
    QTest::newRow("individual") << QStringLiteral("INDIVIDUAL") << Attendee::Individual
                                << QStringLiteral("INDIVIDUAL");
    QTest::newRow("resource") << QStringLiteral("resource") << Attendee::Resource
                              << QStringLiteral("RESOURCE");
    QTest::newRow("x-name kept in upper case")
            << QStringLiteral("x-visitor") << Attendee::Unknown << QStringLiteral("X-VISITOR");
    QTest::newRow("iana-token kept in upper case")
            << QStringLiteral("iana-robot") << Attendee::Unknown << QStringLiteral("IANA-ROBOT");
    QTest::newRow("other word is unknown")
            << QStringLiteral("visitor") << Attendee::Unknown << QStringLiteral("UNKNOWN");
    QTest::newRow("unknown itself")
            << QStringLiteral("unknown") << Attendee::Unknown << QStringLiteral("UNKNOWN");
    // A null string takes the same path as an unrecognised word; it does not fall back to
    // Individual, the type a new attendee starts with.
    QTest::newRow("empty text") << QString() << Attendee::Unknown << QStringLiteral("UNKNOWN");
}

void tst_Attendee::cuTypeText()
{
    QFETCH(QString, text);
    QFETCH(Attendee::CuType, type);
    QFETCH(QString, typeText);

    Attendee attendee = jane();
    attendee.setCuType(text);
    QCOMPARE(attendee.cuType(), type);
    QCOMPARE(attendee.cuTypeStr(), typeText);

    // Starting from a non-standard type, the new text wins.
    Attendee custom = jane();
    custom.setCuType(QStringLiteral("X-EARLIER"));
    custom.setCuType(text);
    QCOMPARE(custom.cuType(), type);
    QCOMPARE(custom.cuTypeStr(), typeText);

    // Setting the enum drops the custom text.
    custom.setCuType(Attendee::Unknown);
    // In the rows with custom or unrecognised text the type is Unknown already. The enum setter
    // must therefore clear the text even when the enum value itself does not change; returning
    // early on an equal value would leave "X-VISITOR" behind.
    QCOMPARE(custom.cuTypeStr(), QStringLiteral("UNKNOWN"));
}

// An attendee without a stored uid gets one when uid() is first called, even on a const object,
// and keeps it from then on.
void tst_Attendee::generatedUid()
{
    const Attendee a = jane();
    // The copy has to be taken before the first uid() call. Taken later, it would merely inherit
    // an existing id and would not show that one generated afterwards reaches both holders.
    const Attendee sharing = a; // shares a's data
    const Attendee b = jane();

    const QString uid = a.uid();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]+$")).match(uid).hasMatch());
    QCOMPARE(a.uid(), uid);
    QCOMPARE(sharing.uid(), uid); // written into the shared data
    QVERIFY(b.uid() != uid);

    // Generated ids are not stored ids: equal attendees stay equal.
    QCOMPARE(a, b);

    // Each temporary has its own data and so needs its own id. A set drops duplicates, so a size
    // of 100 proves that no two ids were the same.
    QSet<QString> uids;
    for (int i = 0; i < 100; ++i)
        uids.insert(jane().uid());
    QCOMPARE(uids.size(), 100);

    Attendee withUid = jane();
    withUid.setUid(QStringLiteral("stored"));
    QCOMPARE(withUid.uid(), QStringLiteral("stored"));
    // Here a has only a generated id, which equality ignores, whereas withUid has a stored one,
    // which counts.
    QVERIFY(withUid != a);
}

// Each row applies its change to a copy of jane(), so the name of a failing row points at the
// field that the comparison treats wrongly. The change is stored as a function, which lets a
// single test body serve every setter.
void tst_Attendee::attendeeEquality_data()
{
    QTest::addColumn<AttendeeChange>("change");
    QTest::addColumn<bool>("equal");

    QTest::newRow("unchanged") << AttendeeChange([](Attendee &) {}) << true;
    QTest::newRow("stored uid") << AttendeeChange([](Attendee &a) {
        a.setUid(QStringLiteral("x"));
    }) << false;
    QTest::newRow("rsvp") << AttendeeChange([](Attendee &a) { a.setRSVP(true); }) << false;
    QTest::newRow("role") << AttendeeChange([](Attendee &a) { a.setRole(Attendee::Chair); })
                          << false;
    QTest::newRow("status") << AttendeeChange([](Attendee &a) { a.setStatus(Attendee::Accepted); })
                            << false;
    QTest::newRow("delegate") << AttendeeChange([](Attendee &a) {
        a.setDelegate(QStringLiteral("john@example.org"));
    }) << false;
    QTest::newRow("delegator") << AttendeeChange([](Attendee &a) {
        a.setDelegator(QStringLiteral("john@example.org"));
    }) << false;
    // Room differs from the Individual that jane() starts with; a row that set the default again
    // would change nothing.
    QTest::newRow("calendar-user type")
            << AttendeeChange([](Attendee &a) { a.setCuType(Attendee::Room); }) << false;
    QTest::newRow("custom calendar-user type text")
            << AttendeeChange([](Attendee &a) { a.setCuType(QStringLiteral("X-BOT")); }) << false;
    QTest::newRow("name") << AttendeeChange([](Attendee &a) { a.setName(QStringLiteral("Jane")); })
                          << false;
    QTest::newRow("email letter case")
            << AttendeeChange([](Attendee &a) { a.setEmail(QStringLiteral("Jane@example.org")); })
            << false;
    QTest::newRow("custom properties are not compared") << AttendeeChange([](Attendee &a) {
        a.setCustomProperty("X-FOO", QStringLiteral("1"));
    }) << true;
}

void tst_Attendee::attendeeEquality()
{
    QFETCH(AttendeeChange, change);
    QFETCH(bool, equal);

    const Attendee original = jane();
    Attendee changed = original; // the change must detach, not touch original
    change(changed);
    QCOMPARE(original == changed, equal);
    // Checked separately from ==, so that the two operators cannot drift apart.
    QCOMPARE(original != changed, !equal);
    // A fresh attendee serves as the reference, because a write into shared data would alter
    // original and changed alike, and comparing those two would not reveal it.
    QCOMPARE(original, jane());
}

// "invalid" lacks the "X-" prefix that iCalendar requires of non-standard property names, so it is
// dropped without an error and only X-FOO remains.
void tst_Attendee::attendeeCustomProperties()
{
    Attendee original = jane();
    original.setCustomProperty("X-FOO", QStringLiteral("1"));
    original.setCustomProperty("invalid", QStringLiteral("2"));
    QCOMPARE(original.customProperties().customProperties().keys(), QList<QByteArray>({"X-FOO"}));

    Attendee copy = original;
    // The write goes through the reference returned by customProperties(), not through a setter of
    // Attendee. The copy must therefore detach before handing out that reference, or X-BAR would
    // turn up in original too.
    copy.customProperties().setNonOstrelCustomProperty("X-BAR", QStringLiteral("3"));
    QCOMPARE(copy.customProperties().nonOstrelCustomProperty("X-BAR"), QStringLiteral("3"));
    // Reading through a const reference picks the const overload rather than the one that hands
    // out writable properties.
    const Attendee &constOriginal = original;
    QVERIFY(constOriginal.customProperties().nonOstrelCustomProperty("X-BAR").isNull());
}

void tst_Attendee::attendeeMetaObject()
{
    QCOMPARE(QByteArray(QMetaType::fromType<Attendee>().name()),
            QByteArrayLiteral("Velmora::Attendee"));

    const QMetaObject &mo = Attendee::staticMetaObject;
    QCOMPARE(propertyNames(mo),
            QStringList({QStringLiteral("isNull"), QStringLiteral("name"),
                    QStringLiteral("fullName"), QStringLiteral("email"), QStringLiteral("role"),
                    QStringLiteral("uid"), QStringLiteral("status"), QStringLiteral("cuType"),
                    QStringLiteral("rsvp"), QStringLiteral("delegate"),
                    QStringLiteral("delegator")}));
    // If the enum were not registered, indexOfEnumerator() would return -1 and the lookup would
    // yield a null key, so the comparison fails instead of crashing. QCOMPARE compares C strings
    // by content, not by pointer.
    QCOMPARE(mo.enumerator(mo.indexOfEnumerator("PartStat")).valueToKey(Attendee::InProcess),
            "InProcess");
    QCOMPARE(mo.enumerator(mo.indexOfEnumerator("Role")).keyToValue("NonParticipant"),
            int(Attendee::NonParticipant));
    // The five keys are Individual, Group, Resource, Room and Unknown. A new type needs this count
    // raised and a row in cuTypeText_data().
    QCOMPARE(mo.enumerator(mo.indexOfEnumerator("CuType")).keyCount(), 5);

    Attendee attendee = jane();
    // Attendee is a gadget, not a QObject, so its properties are written through a plain pointer.
    // writeOnGadget() returns false when the property is read-only or the value cannot be
    // converted.
    QVERIFY(mo.property(mo.indexOfProperty("rsvp")).writeOnGadget(&attendee, true));
    QVERIFY(attendee.RSVP());
    QVERIFY(mo.property(mo.indexOfProperty("cuType"))
                    .writeOnGadget(&attendee, QVariant::fromValue(Attendee::Resource)));
    QCOMPARE(attendee.cuType(), Attendee::Resource);
    QVERIFY(!mo.property(mo.indexOfProperty("isNull")).isWritable());
}

void tst_Attendee::attachmentKinds()
{
    const QByteArray payload("calendar data\n");
    // The constructor takes data that is already Base64. size() reports the decoded length: the
    // payload has 14 bytes and its encoded form 20 characters, and 14 is expected.
    Attachment inline_(payload.toBase64(), QStringLiteral("text/plain"));
    QVERIFY(inline_.isBinary());
    QVERIFY(!inline_.isUri());
    QCOMPARE(inline_.data(), payload.toBase64());
    QCOMPARE(inline_.decodedData(), payload);
    QCOMPARE(inline_.size(), uint(payload.size()));
    QVERIFY(inline_.uri().isNull());
    QCOMPARE(inline_.mimeType(), QStringLiteral("text/plain"));

    // setUri makes it a URI attachment; the inline data is no longer reported.
    inline_.setUri(QStringLiteral("https://example.org/a.txt"));
    QVERIFY(!inline_.isBinary());
    QCOMPARE(inline_.size(), 0u);
    QVERIFY(inline_.data().isNull());
    QCOMPARE(inline_.uri(), QStringLiteral("https://example.org/a.txt"));

    // The argument type chooses the kind: a QString makes a URI attachment, a QByteArray makes a
    // binary one.
    Attachment uri(QStringLiteral("file:///tmp/a.txt"));
    QVERIFY(uri.isUri());
    QVERIFY(uri.data().isNull());
    QCOMPARE(uri.size(), 0u);

    Attachment decoded;
    // This setter takes raw bytes, so data() has to return them encoded.
    decoded.setDecodedData(payload);
    QVERIFY(decoded.isBinary());
    QCOMPARE(decoded.data(), payload.toBase64());
    QCOMPARE(decoded.size(), uint(payload.size()));
}

// Size and decoded data are read before the first replacement so that the caches are filled;
// otherwise a stale value could not show. The lengths 3, 6 and 1 all differ, so a size left over
// from an earlier step is noticed.
void tst_Attendee::attachmentSizeCache()
{
    Attachment attachment(QByteArray("abc").toBase64());
    QCOMPARE(attachment.size(), 3u);
    QCOMPARE(attachment.decodedData(), QByteArray("abc"));

    // New data drops the cached size and decoding.
    attachment.setData(QByteArray("abcdef").toBase64());
    QCOMPARE(attachment.size(), 6u);
    QCOMPARE(attachment.decodedData(), QByteArray("abcdef"));
    attachment.setDecodedData(QByteArray("x"));
    QCOMPARE(attachment.size(), 1u);
    // "eA==" is the Base64 form of the single byte "x".
    QCOMPARE(attachment.data(), QByteArray("eA=="));
}

// Besides a URI or data, a MIME type on its own is enough to make an attachment non-empty; a label
// is not.
void tst_Attendee::attachmentEmpty_data()
{
    QTest::addColumn<Attachment>("attachment");
    QTest::addColumn<bool>("empty");

    Attachment mimeOnly;
    mimeOnly.setMimeType(QStringLiteral("text/plain"));
    Attachment labelOnly;
    labelOnly.setLabel(QStringLiteral("notes"));
    QTest::newRow("default") << Attachment() << true;
    QTest::newRow("MIME type only") << mimeOnly << false;
    QTest::newRow("label only has no content") << labelOnly << true;
    QTest::newRow("URI") << Attachment(QStringLiteral("https://example.org")) << false;
    QTest::newRow("data") << Attachment(QByteArray("eA==")) << false;
}

void tst_Attendee::attachmentEmpty()
{
    QFETCH(Attachment, attachment);
    QFETCH(bool, empty);
    QCOMPARE(attachment.isEmpty(), empty);
}

void tst_Attendee::attachmentEquality()
{
    const Attachment a(QByteArray("abc").toBase64(), QStringLiteral("text/plain"));
    Attachment b(QByteArray("abc").toBase64(), QStringLiteral("application/octet-stream"));
    QVERIFY(a == b); // the MIME type is not compared

    // The MIME types still differ but are ignored, so the label alone makes the two unequal.
    b.setLabel(QStringLiteral("label"));
    QVERIFY(a != b);
    Attachment c = a;
    c.setShowInline(true);
    QVERIFY(a != c);
    Attachment d = a;
    d.setLocal(true);
    QVERIFY(a != d);
    // "abd" is as long as "abc", so comparing sizes would not be enough to tell them apart.
    QVERIFY(a != Attachment(QByteArray("abd").toBase64()));
    // Same text as URI and as data are different attachments.
    QVERIFY(Attachment(QStringLiteral("YWJj")) != Attachment(QByteArray("YWJj")));
}

void tst_Attendee::attachmentCopyOnWrite()
{
    const Attachment original(QByteArray("abc").toBase64());
    QCOMPARE(original.size(), 3u); // fills the shared caches
    // Copying after size() was read means the copy starts out with filled caches. setData() must
    // then give the copy its own data and reset the caches there only; if it wrote to the shared
    // data, original would report 6 and "abcdef".
    Attachment copy = original;
    copy.setData(QByteArray("abcdef").toBase64());
    QCOMPARE(copy.size(), 6u);
    QCOMPARE(original.size(), 3u);
    QCOMPARE(original.decodedData(), QByteArray("abc"));
}

void tst_Attendee::attachmentMetaObject()
{
    QCOMPARE(QByteArray(QMetaType::fromType<Attachment>().name()),
            QByteArrayLiteral("Velmora::Attachment"));
    // The inline data is not among the properties, so code that goes through the meta-object sees
    // its size but not its content.
    QCOMPARE(propertyNames(Attachment::staticMetaObject),
            QStringList({QStringLiteral("isEmpty"), QStringLiteral("uri"), QStringLiteral("isUri"),
                    QStringLiteral("isBinary"), QStringLiteral("size"), QStringLiteral("mimeType"),
                    QStringLiteral("showInline"), QStringLiteral("label"),
                    QStringLiteral("isLocal")}));
    const QMetaObject &mo = Attachment::staticMetaObject;
    const Attachment attachment(QByteArray("abc").toBase64());
    // QVariant compares numbers by value, so the int 3 matches even if the property has another
    // integer type.
    QCOMPARE(mo.property(mo.indexOfProperty("size")).readOnGadget(&attachment), QVariant(3));
    Attachment writable;
    QVERIFY(mo.property(mo.indexOfProperty("isLocal")).writeOnGadget(&writable, true));
    QVERIFY(writable.isLocal());
}

// A conference is null only while both URI and label are missing; either one alone makes it
// non-null.
void tst_Attendee::conferenceNull_data()
{
    QTest::addColumn<Conference>("conference");
    QTest::addColumn<bool>("null");

    QTest::newRow("default") << Conference() << true;
    QTest::newRow("label without URI") << Conference(QUrl(), QStringLiteral("Dial-in")) << false;
    QTest::newRow("empty label without URI") << Conference(QUrl(), QLatin1String("")) << false;
    QTest::newRow("URI without label")
            << Conference(QUrl(QStringLiteral("https://meet.example.org/x")), QString()) << false;
}

void tst_Attendee::conferenceNull()
{
    QFETCH(Conference, conference);
    QFETCH(bool, null);
    QCOMPARE(conference.isNull(), null);
}

// Features form an ordered list, not a set. Adding AUDIO again gives AUDIO, VIDEO, AUDIO, and
// removing AUDIO takes out both occurrences, leaving just VIDEO.
void tst_Attendee::conferenceFeatures()
{
    Conference conference(QUrl(QStringLiteral("tel:+1-555-0100")), QStringLiteral("Phone"),
            {QStringLiteral("AUDIO")}, QStringLiteral("en"));
    conference.addFeature(QStringLiteral("VIDEO"));
    conference.addFeature(QStringLiteral("AUDIO"));
    QCOMPARE(conference.features(),
            QStringList(
                    {QStringLiteral("AUDIO"), QStringLiteral("VIDEO"), QStringLiteral("AUDIO")}));
    conference.removeFeature(QStringLiteral("AUDIO"));
    QCOMPARE(conference.features(), QStringList({QStringLiteral("VIDEO")}));
    QCOMPARE(conference.language(), QStringLiteral("en"));
}

void tst_Attendee::conferenceEquality()
{
    const QUrl uri(QStringLiteral("https://meet.example.org/x"));
    const Conference a(
            uri, QStringLiteral("Video"), {QStringLiteral("AUDIO"), QStringLiteral("VIDEO")});
    Conference b = a;
    b.setCustomProperty("X-FOO", QStringLiteral("1"));
    QVERIFY(a == b); // custom properties are not compared
    // Equality ignores custom properties, so this separate look at a is needed to show that
    // setting X-FOO on b did not write into data shared with it.
    QVERIFY(a.customProperties().customProperties().isEmpty());

    // The same two features in reverse order make a different conference, since the order of the
    // list counts.
    QVERIFY(a
            != Conference(uri, QStringLiteral("Video"),
                    {QStringLiteral("VIDEO"), QStringLiteral("AUDIO")}));
    Conference c = a;
    c.setLanguage(QStringLiteral("de"));
    QVERIFY(a != c);
    Conference d = a;
    d.setUri(QUrl(QStringLiteral("https://meet.example.org/y")));
    QVERIFY(a != d);
}

void tst_Attendee::conferenceMetaObject()
{
    QCOMPARE(QByteArray(QMetaType::fromType<Conference>().name()),
            QByteArrayLiteral("Velmora::Conference"));
    QCOMPARE(propertyNames(Conference::staticMetaObject),
            QStringList({QStringLiteral("isNull"), QStringLiteral("features"),
                    QStringLiteral("label"), QStringLiteral("uri"), QStringLiteral("language")}));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The .moc file
// has to be included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_Attendee)
#include "tst_attendee.moc"
