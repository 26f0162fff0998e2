#include <Velmora/alarm.h>
#include <Velmora/attachment.h>
#include <Velmora/attendee.h>
#include <Velmora/conference.h>
#include <Velmora/customproperties.h>
#include <Velmora/duration.h>
#include <Velmora/event.h>
#include <Velmora/freebusy.h>
#include <Velmora/freebusyperiod.h>
#include <Velmora/identical.h>
#include <Velmora/journal.h>
#include <Velmora/legacydatetime.h>
#include <Velmora/period.h>
#include <Velmora/person.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/todo.h>
#include "legacydatetime_p.h"
#include "testsupport.h"
#include "valueprinters.h"

#include <QBitArray>
#include <QBuffer>
#include <QDataStream>
#include <QTest>

#include <functional>

using namespace Velmora;
using namespace VelmoraTest;

namespace {

// The forms a date-time of the model takes; every round trip runs in each.
enum Form { FormUtc, FormFloating, FormZoned, FormAllDay };

// Streams are pinned to one version, so the bytes are the same in the Qt 5
// and the Qt 6 build.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_5_15;

template <typename Write>
QByteArray written(Write &&write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    write(out);
    return bytes;
}

template <typename T>
QByteArray bytesOf(const T &value)
{
    return written([&](QDataStream &out) { out << value; });
}

// Reads @p value from @p bytes and answers whether the stream stayed good
// and was read to its end.
template <typename T>
bool readAll(const QByteArray &bytes, T &&value)
{
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    in >> value;
    return in.status() == QDataStream::Ok && in.atEnd();
}

template <typename T>
T roundTrip(const T &value)
{
    T read;
    if (!readAll(bytesOf(value), read))
        qWarning("stream not read back whole");
    return read;
}

QDateTime when(Form form, int y, int m, int d, int h = 0, int mi = 0)
{
    switch (form) {
    case FormUtc:
        return utc(y, m, d, h, mi);
    case FormFloating:
        return QDateTime(QDate(y, m, d), QTime(h, mi), Qt::LocalTime);
    case FormZoned:
        return at(berlin(), y, m, d, h, mi);
    case FormAllDay:
        break;
    }
    return at(berlin(), y, m, d);
}

const char *formName(Form form)
{
    static const char *const names[] = {"utc", "floating", "zoned", "all-day"};
    return names[form];
}

void addFormRows()
{
    QTest::addColumn<Form>("form");
    QTest::newRow("utc") << FormUtc;
    QTest::newRow("floating") << FormFloating;
    QTest::newRow("zoned") << FormZoned;
    QTest::newRow("all-day") << FormAllDay;
}

Attendee fullAttendee(int n)
{
    Attendee attendee(QStringLiteral("Attendee %1").arg(n),
            QStringLiteral("a%1@example.org").arg(n), true, Attendee::Tentative, Attendee::Chair,
            QStringLiteral("att-uid-%1").arg(n));
    attendee.setDelegate(QStringLiteral("mailto:delegate@example.org"));
    attendee.setDelegator(QStringLiteral("mailto:delegator@example.org"));
    attendee.setCuType(QStringLiteral("X-ROBOT"));
    attendee.setCustomProperty("X-ATTENDEE-NOTE", QStringLiteral("note %1").arg(n));
    return attendee;
}

Conference fullConference()
{
    Conference conference(QUrl(QStringLiteral("https://meet.example.org/42")),
            QStringLiteral("Team call"), {QStringLiteral("AUDIO"), QStringLiteral("VIDEO")},
            QStringLiteral("en"));
    conference.setCustomProperty("X-PIN", QStringLiteral("1234"));
    return conference;
}

void fillRecurrence(Recurrence *recurrence, Form form)
{
    const bool allDay = form == FormAllDay;
    recurrence->setStartDateTime(when(form, 2024, 3, 4, 9), allDay);
    auto *weekly = new RecurrenceRule;
    weekly->setRecurrenceType(RecurrenceRule::PeriodWeekly);
    weekly->setFrequency(2);
    weekly->setStartDt(when(form, 2024, 3, 4, 9));
    weekly->setByDays({RecurrenceRule::WDayPos(0, 1), RecurrenceRule::WDayPos(0, 3)});
    weekly->setDuration(10);
    weekly->setRRule(QStringLiteral("FREQ=WEEKLY;INTERVAL=2;COUNT=10;BYDAY=MO,WE"));
    recurrence->addRRule(weekly);
    auto *monthly = new RecurrenceRule;
    monthly->setRecurrenceType(RecurrenceRule::PeriodMonthly);
    monthly->setFrequency(1);
    monthly->setStartDt(when(form, 2024, 3, 4, 9));
    monthly->setByDays({RecurrenceRule::WDayPos(-1, 5)});
    monthly->setEndDt(when(form, 2024, 12, 31, 23));
    monthly->setWeekStart(7);
    recurrence->addRRule(monthly);
    auto *exception = new RecurrenceRule;
    exception->setRecurrenceType(RecurrenceRule::PeriodYearly);
    exception->setFrequency(1);
    exception->setStartDt(when(form, 2024, 3, 4, 9));
    exception->setByMonths({6, 7});
    exception->setByMonthDays({1, -1});
    exception->setBySetPos({1});
    recurrence->addExRule(exception);
    recurrence->addRDateTime(when(form, 2024, 5, 5, 10));
    recurrence->addRDateTimePeriod(Period(when(form, 2024, 5, 6, 10), when(form, 2024, 5, 6, 12)));
    recurrence->addRDateTimePeriod(Period(when(form, 2024, 5, 7, 10), Duration(1, Duration::Days)));
    recurrence->addExDateTime(when(form, 2024, 3, 6, 9));
    recurrence->addRDate(QDate(2024, 8, 1));
    recurrence->addExDate(QDate(2024, 3, 18));
}

void fillIncidence(Incidence &incidence, Form form)
{
    incidence.setNonOstrelCustomProperty(
            "X-FOO", QStringLiteral("bar"), QStringLiteral("LANGUAGE=en"));
    incidence.setCustomProperty("PELLUN", "ID", QStringLiteral("7"));
    incidence.setNonOstrelCustomProperty("X-OSTREL-VOLATILE-SCRATCH", QStringLiteral("gone"));
    incidence.setUid(QStringLiteral("uid-%1").arg(int(form)));
    incidence.setDtStart(when(form, 2024, 3, 4, 9));
    incidence.setAllDay(form == FormAllDay);
    incidence.setOrganizer(
            Person(QStringLiteral("Olga Organizer"), QStringLiteral("olga@example.org")));
    incidence.addComment(QStringLiteral("first comment"));
    incidence.addComment(QString());
    incidence.addContact(QStringLiteral("Carl Contact"));
    incidence.addAttendee(fullAttendee(1));
    incidence.addAttendee(fullAttendee(2));
    incidence.setUrl(QUrl(QStringLiteral("https://example.org/item")));

    incidence.setCreated(utc(2024, 1, 2, 3, 4, 5));
    incidence.setRevision(3);
    incidence.setDescription(QStringLiteral("<b>Agenda</b>"), true);
    incidence.setSummary(QStringLiteral("Planning"), false);
    incidence.setLocation(QStringLiteral("Room 1"), false);
    incidence.setCategories({QStringLiteral("WORK"), QStringLiteral("TEAM")});
    incidence.setResources({QStringLiteral("PROJECTOR")});
    incidence.setCustomStatus(QStringLiteral("X-PENDING"));
    incidence.setPriority(4);
    incidence.setSchedulingID(QStringLiteral("sched-1"));
    incidence.setGeoLatitude(52.5f);
    incidence.setGeoLongitude(13.4f);
    incidence.setRecurrenceId(when(form, 2024, 3, 11, 9));
    incidence.setThisAndFuture(true);
    incidence.setSecrecy(Incidence::SecrecyConfidential);
    incidence.setRelatedTo(QStringLiteral("parent-uid"), Incidence::RelTypeParent);
    incidence.setRelatedTo(QStringLiteral("child-uid"), Incidence::RelTypeChild);
    fillRecurrence(incidence.recurrence(), form);

    Attachment link(QStringLiteral("https://example.org/a.pdf"), QStringLiteral("application/pdf"));
    link.setLabel(QStringLiteral("Slides"));
    link.setLocal(true);
    incidence.addAttachment(link);
    Attachment inline_(QByteArray("aGVsbG8="), QStringLiteral("text/plain"));
    inline_.setShowInline(true);
    incidence.addAttachment(inline_);

    Alarm::Ptr display = incidence.newAlarm();
    display->setDisplayAlarm(QStringLiteral("Get ready"));
    display->setStartOffset(Duration(-900));
    display->setSnoozeTime(Duration(300));
    display->setRepeatCount(2);
    display->setEnabled(true);
    display->setNonOstrelCustomProperty("X-ALARM-OWN", QStringLiteral("dropped"));
    Alarm::Ptr mail = incidence.newAlarm();
    mail->setEmailAlarm(QStringLiteral("Reminder"), QStringLiteral("Body"),
            {Person(QStringLiteral("Ann"), QStringLiteral("ann@example.org")),
                    Person(QString(), QStringLiteral("bob@example.org"))},
            {QStringLiteral("/tmp/agenda.txt")});
    mail->setTime(when(form, 2024, 3, 4, 8));
    Alarm::Ptr procedure = incidence.newAlarm();
    procedure->setProcedureAlarm(QStringLiteral("/usr/bin/notify"), QStringLiteral("--now"));
    procedure->setEndOffset(Duration(1, Duration::Days));
    Alarm::Ptr audio = incidence.newAlarm();
    audio->setAudioAlarm(QStringLiteral("/usr/share/sounds/bell.ogg"));
    audio->setLocationRadius(150);
    audio->setHasLocationRadius(true);

    incidence.addConference(fullConference());
    incidence.setLastModified(utc(2024, 2, 3, 4, 5, 6));
    incidence.setLocalOnly(true);
}

Event::Ptr fullEvent(Form form)
{
    Event::Ptr event(new Event);
    fillIncidence(*event, form);
    event->setStatus(Incidence::StatusConfirmed);
    event->setDtEnd(when(form, 2024, 3, 5, 11));
    event->setTransparency(Event::Transparent);
    event->isMultiDay(); // fills the cache that the stream carries
    return event;
}

Todo::Ptr fullTodo(Form form)
{
    Todo::Ptr todo(new Todo);
    fillIncidence(*todo, form);
    todo->setDuration(Duration(2, Duration::Days));
    todo->setDtDue(when(form, 2024, 3, 8, 17));
    todo->setDtRecurrence(when(form, 2024, 3, 18, 9));
    todo->setPercentComplete(40);
    todo->setCompleted(utc(2024, 3, 9, 12));
    todo->setPercentComplete(60);
    return todo;
}

Journal::Ptr fullJournal(Form form)
{
    Journal::Ptr journal(new Journal);
    fillIncidence(*journal, form);
    journal->setStatus(Incidence::StatusDraft);
    return journal;
}

IncidenceBase::Ptr fullIncidence(const QByteArray &type, Form form)
{
    if (type == "event")
        return fullEvent(form);
    if (type == "todo")
        return fullTodo(form);
    return fullJournal(form);
}

IncidenceBase::Ptr emptyIncidence(const QByteArray &type)
{
    if (type == "event")
        return Event::Ptr(new Event);
    if (type == "todo")
        return Todo::Ptr(new Todo);
    return Journal::Ptr(new Journal);
}

QByteArray fromHex(const char *hex)
{
    QByteArray text(hex);
    text.replace(' ', QByteArray());
    return QByteArray::fromHex(text);
}

// Everything a component holds that IncidenceBase::operator==() leaves out.
void compareUncomparedFields(const Incidence &read, const Incidence &written)
{
    QCOMPARE(read.lastModified(), written.lastModified());
    QCOMPARE(read.comments(), written.comments());
    QCOMPARE(read.contacts(), written.contacts());
    QCOMPARE(read.revision(), written.revision());
    QCOMPARE(read.localOnly(), written.localOnly());
    QCOMPARE(read.relatedTo(Incidence::RelTypeChild), written.relatedTo(Incidence::RelTypeChild));
    QCOMPARE(read.schedulingID(), written.schedulingID());
    QCOMPARE(read.customStatus(), written.customStatus());
    QCOMPARE(read.hasDuration(), written.hasDuration());
    QCOMPARE(read.duration(), written.duration());
    QCOMPARE(read.customProperties().value("X-FOO"), QStringLiteral("bar"));
    QCOMPARE(read.nonOstrelCustomPropertyParameters("X-FOO"), QStringLiteral("LANGUAGE=en"));
    QCOMPARE(read.customProperty("PELLUN", "ID"), QStringLiteral("7"));
    QVERIFY(read.nonOstrelCustomProperty("X-OSTREL-VOLATILE-SCRATCH").isNull());
    const Attendee::List attendees = read.attendees();
    QCOMPARE(attendees.size(), 2);
    QCOMPARE(attendees.at(1).customProperties().nonOstrelCustomProperty("X-ATTENDEE-NOTE"),
            QStringLiteral("note 2"));
    QCOMPARE(read.conferences().value(0).customProperties().nonOstrelCustomProperty("X-PIN"),
            QStringLiteral("1234"));
    const Alarm::List alarms = read.alarms();
    QCOMPARE(alarms.size(), written.alarms().size());
    for (const Alarm::Ptr &alarm : alarms)
        QCOMPARE(alarm->parentIncidence(), &read);
    QVERIFY(alarms.at(0)->nonOstrelCustomProperty("X-ALARM-OWN").isNull());
    QCOMPARE(alarms.at(3)->hasLocationRadius(), true);
    QCOMPARE(alarms.at(3)->locationRadius(), 150);
    QCOMPARE(read.recurrence()->rDateTimes(), written.recurrence()->rDateTimes());
}

// Uses a component read from a damaged stream the way a caller would, so that
// an inconsistent state shows up as a crash or a sanitizer report.
void exercise(const IncidenceBase::Ptr &incidence)
{
    const auto item = incidence.staticCast<Incidence>();
    const Incidence::Ptr copy(item->clone());
    QVERIFY(*copy == *item);
    const QDateTime from = utc(2024, 1, 1);
    item->recurrence()->timesInInterval(from, from.addDays(400));
    item->recurrence()->getNextDateTime(from);
    item->startDateTimesForDate(QDate(2024, 3, 4), berlin());
    for (const Alarm::Ptr &alarm : item->alarms())
        alarm->nextTime(from);
    for (const Attachment &attachment : item->attachments())
        attachment.decodedData();
    (void)bytesOf(incidence);
}

} // namespace

Q_DECLARE_METATYPE(Form)

class tst_Serialization : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void legacyDateTime_data();
    void legacyDateTime();
    void legacyDateTimeUnknownTag();
    void legacyDateTimeFloatingInLocalGap();
    void fixtureBytes();
    void duration_data();
    void duration();
    void period_data();
    void period();
    void person();
    void customProperties();
    void attendee();
    void attachment_data();
    void attachment();
    void conference();
    void urlReadsAsWritten_data();
    void urlReadsAsWritten();
    void freeBusyPeriod();
    void wDayPos();
    void outOfRangeEnumerations();
    void recurrenceRule_data();
    void recurrenceRule();
    void recurrenceRuleConstraintsRebuilt();
    void recurrence_data();
    void recurrence();
    void recurrencePeriodKeysNotDuplicated();
    void recurrencePeriodKeyTimeSpec_data();
    void recurrencePeriodKeyTimeSpec();
    void incidence_data();
    void incidence();
    void journalEndsAfterIncidencePart();
    void readsIntoExistingIncidence();
    void freeBusy();
    void nullPointersWriteNothing();
    void rejectedHeader_data();
    void rejectedHeader();
    void truncated_data();
    void truncated();
    void hugeCount_data();
    void hugeCount();
    void severalRelationsOfOneType();
    void otherTypeIsRejected_data();
    void otherTypeIsRejected();
    void rejectedHeaderMarksStream_data();
    void rejectedHeaderMarksStream();
    void handleOfEveryType();
};

void tst_Serialization::legacyDateTime_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<char>("tag");
    QTest::newRow("utc") << utc(2024, 3, 10, 9, 30) << 'u';
    QTest::newRow("floating") << QDateTime(QDate(2024, 3, 10), QTime(9, 30), Qt::LocalTime) << 'c';
    QTest::newRow("zoned") << at(newYork(), 2024, 3, 10, 9, 30) << 'z';
    QTest::newRow("fixed offset") << QDateTime(QDate(2024, 3, 10), QTime(9, 30), Qt::OffsetFromUTC,
            19800) << 'o';
    // The layout has no offset for a zoned value: a repeated wall-clock time
    // reads back as its first instance, which this one is.
    QTest::newRow("first instance of a repeated hour") << QDateTime::fromMSecsSinceEpoch(
            utc(2024, 10, 27, 0, 30).toMSecsSinceEpoch(), berlin())
                                                       << 'z';
    // Qt 5 takes local time after 2037 from an equivalent year whose
    // fall-back comes a week earlier than the zone's rule; these fields lie
    // between the two, and read back an hour earlier if the reader goes by
    // the zone's offset.
    QTest::newRow("floating, after 2037, between two readings of a fall-back")
            << QDateTime(QDate(2100, 10, 31), QTime(0, 0), Qt::LocalTime) << 'c';
    QTest::newRow("floating, year 10808, between two readings of a fall-back")
            << QDateTime(QDate(10808, 10, 26), QTime(0, 0), Qt::LocalTime) << 'c';
    QTest::newRow("invalid") << QDateTime() << 'c';
}

void tst_Serialization::legacyDateTime()
{
    QFETCH(QDateTime, dt);
    QFETCH(char, tag);
    const QByteArray bytes =
            written([&](QDataStream &out) { serializeQDateTimeAsLegacyDateTime(out, dt); });
    // QDate (8 bytes) and QTime (4 bytes) come first, then the tag.
    QCOMPARE(bytes.at(12), tag);
    QCOMPARE(bytes.back(), '\0'); // the date-only byte

    QDataStream in(bytes);
    in.setVersion(streamVersion);
    const QDateTime read = deserializeLegacyDateTimeAsQDateTime(in);
    QVERIFY(in.status() == QDataStream::Ok && in.atEnd());
    QVERIFY2(identical(read, dt), qPrintable(read.toString(Qt::ISODateWithMs)));
    QCOMPARE(read.isValid(), dt.isValid());
    QCOMPARE(read.date(), dt.date());
    QCOMPARE(read.time(), dt.time());
    if (dt.timeSpec() == Qt::OffsetFromUTC)
        QCOMPARE(read.offsetFromUtc(), dt.offsetFromUtc());
}

void tst_Serialization::legacyDateTimeUnknownTag()
{
    // 2024-03-10 (Julian day 2460380), 09:00, tag 'x', date-only byte, then one more byte.
    const QByteArray bytes = fromHex("0000000000258adc 01ee6280 78 00 2a");
    QDataStream in(bytes);
    QDateTime dt = utc(2000, 1, 1);
    deserializeLegacyDateTimeAsQDateTime(in, dt);
    QVERIFY(identical(dt, utc(2000, 1, 1)));
    qint8 next = 0;
    in >> next;
    QCOMPARE(next, qint8(0x2a));
    QVERIFY(in.atEnd());
}

void tst_Serialization::legacyDateTimeFloatingInLocalGap()
{
    // The zone's spring-forward gap of 2100 lies on March 28, Qt 5's local
    // time has it a day later. Fields in that one cannot be kept, yet still
    // read as a valid floating value, which reads back unchanged.
    const QByteArray bytes = written([](QDataStream &out) {
        out << QDate(2100, 3, 29) << QTime(2, 30) << qint8('c') << qint8(0);
    });
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    const QDateTime read = deserializeLegacyDateTimeAsQDateTime(in);
    QVERIFY(in.status() == QDataStream::Ok && in.atEnd());
    QVERIFY(read.isValid());
    QCOMPARE(read.timeSpec(), Qt::LocalTime);

    const QByteArray again =
            written([&](QDataStream &out) { serializeQDateTimeAsLegacyDateTime(out, read); });
    QDataStream in2(again);
    in2.setVersion(streamVersion);
    const QDateTime second = deserializeLegacyDateTimeAsQDateTime(in2);
    QCOMPARE(second.date(), read.date());
    QCOMPARE(second.time(), read.time());
}

void tst_Serialization::fixtureBytes()
{
    // A Duration, a Person and a minimal event, field by field from the tables
    // of the format. Date-times: QDate as a qint64 Julian day, QTime as quint32
    // milliseconds, the tag and the date-only byte. Strings: a quint32 byte
    // count and UTF-16 (0xffffffff for a null string).
    const QByteArray expected = fromHex(
            // Duration(3600 s): value, daily
            "00000e10 00"
            // Person("Ann", "ann@example.org"): name, email, reserved
            "00000006 0041006e006e"
            "0000001e 0061006e006e0040006500780061006d0070006c0065002e006f00720067"
            "00000000"
            // Event: magic, version, type TypeEvent
            "ca1c012e 00000001 00000000"
            // custom properties: no properties, no parameters
            "00000000 00000000"
            // lastModified 2024-01-02T03:04:05Z
            "0000000000258a98 00a88888 75 00"
            // dtStart 2024-03-10T09:00:00Z
            "0000000000258adc 01ee6280 75 00"
            // organizer: null name, null email, reserved
            "ffffffff ffffffff 00000000"
            // uid "e1"
            "00000004 00650031"
            // duration 0 seconds, allDay, hasDuration
            "00000000 00 00 00"
            // comments, contacts, attendee count
            "00000000 00000000 00000000"
            // url: an empty URL is a null byte array
            "ffffffff"
            // created 2024-01-02T03:04:05Z, revision
            "0000000000258a98 00a88888 75 00 00000000"
            // description (null), rich; summary "Hi", rich; location (null), rich
            "ffffffff 00 00000004 00480069 00 ffffffff 00"
            // categories, resources
            "00000000 00000000"
            // custom status text (null), priority, scheduling id "s"
            "ffffffff 00000000 00000002 0073"
            // geo latitude and longitude 255.0 as doubles, hasGeo
            "406fe00000000000 406fe00000000000 00"
            // recurrence id: an invalid date-time (null Julian day, null time, local)
            "8000000000000000 ffffffff 63 00"
            // thisAndFuture, localOnly, status, secrecy, has recurrence
            "00 00 00000000 00000000 00"
            // attachment, alarm and conference counts, relatedTo map
            "00000000 00000000 00000000 00000000"
            // dtEnd 2024-03-10T10:00:00Z, has end, transparency, multi-day cache
            "0000000000258adc 02255100 75 00 01 00000000 00 00");

    Event::Ptr event(new Event);
    event->setUid(QStringLiteral("e1"));
    event->setSchedulingID(QStringLiteral("s"));
    event->setDtStart(utc(2024, 3, 10, 9));
    event->setDtEnd(utc(2024, 3, 10, 10));
    event->setSummary(QStringLiteral("Hi"), false);
    event->setCreated(utc(2024, 1, 2, 3, 4, 5));
    event->setLastModified(utc(2024, 1, 2, 3, 4, 5));

    const QByteArray bytes = written([&](QDataStream &out) {
        out << Duration(3600) << Person(QStringLiteral("Ann"), QStringLiteral("ann@example.org"))
            << IncidenceBase::Ptr(event);
    });
    QCOMPARE(bytes.toHex(), expected.toHex());

    QDataStream in(expected);
    in.setVersion(streamVersion);
    Duration duration;
    Person person;
    IncidenceBase::Ptr read(new Event);
    in >> duration >> person >> read;
    QVERIFY(in.status() == QDataStream::Ok && in.atEnd());
    QCOMPARE(duration, Duration(3600));
    QCOMPARE(person, Person(QStringLiteral("Ann"), QStringLiteral("ann@example.org")));
    QVERIFY(*read == *event);
}

void tst_Serialization::duration_data()
{
    QTest::addColumn<Duration>("duration");
    QTest::newRow("seconds") << Duration(5400);
    QTest::newRow("negative seconds") << Duration(-900);
    QTest::newRow("days") << Duration(3, Duration::Days);
    QTest::newRow("zero days") << Duration(0, Duration::Days);
}

void tst_Serialization::duration()
{
    QFETCH(Duration, duration);
    const Duration read = roundTrip(duration);
    QCOMPARE(read, duration);
    QCOMPARE(read.isDaily(), duration.isDaily());
}

void tst_Serialization::period_data()
{
    QTest::addColumn<Period>("period");
    for (Form form : {FormUtc, FormFloating, FormZoned, FormAllDay}) {
        QTest::addRow("start and end, %s", formName(form))
                << Period(when(form, 2024, 3, 30, 22), when(form, 2024, 3, 31, 4));
        QTest::addRow("seconds duration, %s", formName(form))
                << Period(when(form, 2024, 3, 30, 22), Duration(7200));
        QTest::addRow("daily duration, %s", formName(form))
                << Period(when(form, 2024, 3, 30, 22), Duration(2, Duration::Days));
    }
    QTest::newRow("invalid") << Period();
}

void tst_Serialization::period()
{
    QFETCH(Period, period);
    const Period read = roundTrip(period);
    QCOMPARE(read, period);
    QCOMPARE(read.duration(), period.duration());
    QVERIFY(identical(read.end(), period.end()));
}

void tst_Serialization::person()
{
    // The reader keeps both texts as stored, a "mailto:" prefix too.
    for (const Person &person :
            {Person(), Person(QStringLiteral("Jane Doe"), QStringLiteral("jane@example.org")),
                    Person(QString(), QStringLiteral("mailto:x@example.org"))}) {
        const Person read = roundTrip(person);
        QCOMPARE(read, person);
        QCOMPARE(read.name().isNull(), person.name().isNull());
    }
}

void tst_Serialization::customProperties()
{
    CustomProperties properties;
    properties.setCustomProperty("APP", "KEY", QStringLiteral("value"));
    properties.setNonOstrelCustomProperty(
            "X-B", QStringLiteral("b"), QStringLiteral("FMTTYPE=text/plain"));
    properties.setNonOstrelCustomProperty("X-A", QStringLiteral("a"));
    properties.setNonOstrelCustomProperty("X-OSTREL-VOLATILE-TMP", QStringLiteral("tmp"));

    CustomProperties read;
    read.setNonOstrelCustomProperty("X-OLD", QStringLiteral("replaced"));
    read.setNonOstrelCustomProperty("X-OSTREL-VOLATILE-OLD", QStringLiteral("dropped"));
    QVERIFY(readAll(bytesOf(properties), read));
    QVERIFY(read == properties);
    QVERIFY(properties == read);
    QCOMPARE(read.nonOstrelCustomPropertyParameters("X-B"), QStringLiteral("FMTTYPE=text/plain"));
    QVERIFY(read.nonOstrelCustomProperty("X-OLD").isNull());
    QVERIFY(read.nonOstrelCustomProperty("X-OSTREL-VOLATILE-TMP").isNull());
    QVERIFY(read.nonOstrelCustomProperty("X-OSTREL-VOLATILE-OLD").isNull());

    // Names in ascending byte order, whichever order Qt's own map form uses.
    const QByteArray bytes = bytesOf(properties);
    QVERIFY(bytes.indexOf("X-A") < bytes.indexOf("X-B"));
    QVERIFY(bytes.indexOf("X-B") < bytes.indexOf("X-OSTREL-APP-KEY"));
}

void tst_Serialization::attendee()
{
    const Attendee attendee = fullAttendee(1);
    const Attendee read = roundTrip(attendee);
    QCOMPARE(read, attendee);
    QCOMPARE(read.uid(), QStringLiteral("att-uid-1"));
    QCOMPARE(read.cuTypeStr(), QStringLiteral("X-ROBOT"));
    QCOMPARE(read.customProperties().nonOstrelCustomProperty("X-ATTENDEE-NOTE"),
            QStringLiteral("note 1"));

    // A generated uid is not stored, so none is written.
    Attendee plain(QStringLiteral("P"), QStringLiteral("p@example.org"));
    plain.setCuType(Attendee::Room);
    plain.uid();
    const Attendee plainRead = roundTrip(plain);
    QCOMPARE(plainRead, plain);
    QCOMPARE(plainRead.cuType(), Attendee::Room);
    QVERIFY(plainRead.uid() != plain.uid());
}

void tst_Serialization::attachment_data()
{
    QTest::addColumn<Attachment>("attachment");
    Attachment uri(QStringLiteral("https://example.org/a.pdf"), QStringLiteral("application/pdf"));
    uri.setLabel(QStringLiteral("Slides"));
    uri.setLocal(true);
    QTest::newRow("uri") << uri;
    Attachment binary(QByteArray("aGVsbG8="), QStringLiteral("text/plain"));
    binary.setShowInline(true);
    QTest::newRow("binary") << binary;
    Attachment sized(QByteArray("aGVsbG8gd29ybGQ="));
    sized.size();
    QTest::newRow("binary with cached size") << sized;
}

void tst_Serialization::attachment()
{
    QFETCH(Attachment, attachment);
    const Attachment read = roundTrip(attachment);
    QCOMPARE(read == attachment, true);
    QCOMPARE(read.mimeType(), attachment.mimeType());
    QCOMPARE(read.data(), attachment.data());
    QCOMPARE(read.showInline(), attachment.showInline());

    // The bytes do not depend on whether the size has been asked for.
    const QByteArray bytes = bytesOf(read);
    read.size();
    QCOMPARE(bytesOf(read).toHex(), bytes.toHex());

    // The size follows from the data, whatever the stream holds for it.
    QByteArray wrongSize = bytesOf(attachment);
    wrongSize.replace(0, 4, fromHex("00000063"));
    Attachment fromWrongSize;
    QVERIFY(readAll(wrongSize, fromWrongSize));
    QCOMPARE(fromWrongSize.size(), attachment.size());
    QCOMPARE(bytesOf(fromWrongSize).toHex(), bytesOf(attachment).toHex());
}

void tst_Serialization::conference()
{
    Conference read(QUrl(QStringLiteral("https://old.example.org")), QStringLiteral("old"));
    read.setCustomProperty("X-OLD", QStringLiteral("replaced"));
    QVERIFY(readAll(bytesOf(fullConference()), read));
    QCOMPARE(read == fullConference(), true);
    QCOMPARE(read.customProperties().nonOstrelCustomProperty("X-PIN"), QStringLiteral("1234"));
    QVERIFY(read.customProperties().nonOstrelCustomProperty("X-OLD").isNull());
}

void tst_Serialization::urlReadsAsWritten_data()
{
    // Each row's bytes stand in for a written URL of the same length, so the
    // length in front of them stays right.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QUrl>("expected");

    // Bytes that Qt's tolerant parser makes no valid URL of (an IPv6 host left
    // open) read as no URL, which is what such a URL writes as.
    QTest::newRow("unparsable") << QByteArray("https://[example.or/") << QUrl();
    // Qt's parser keeps a '#' inside the fragment as it came; the writer
    // percent-encodes it, and the encoded form reads as a URL that is not
    // equal to the first.
    QTest::newRow("number sign in fragment")
            << QByteArray("https://ex.org/#a#bc") << QUrl::fromEncoded("https://ex.org/#a%23bc");
}

void tst_Serialization::urlReadsAsWritten()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QUrl, expected);
    const QByteArray good("https://example.org/");
    QCOMPARE(bytes.size(), good.size());

    Event::Ptr event(new Event);
    event->setUrl(QUrl::fromEncoded(good));
    QByteArray eventBytes = bytesOf(IncidenceBase::Ptr(event));
    QVERIFY(eventBytes.contains(good));
    eventBytes.replace(good, bytes);
    IncidenceBase::Ptr read(new Event);
    QVERIFY(readAll(eventBytes, read));
    QCOMPARE(read->url(), expected);
    IncidenceBase::Ptr again(new Event);
    QVERIFY(readAll(bytesOf(read), again));
    QVERIFY(*again == *read);

    QByteArray conferenceBytes =
            bytesOf(Conference(QUrl::fromEncoded(good), QStringLiteral("Team call")));
    QVERIFY(conferenceBytes.contains(good));
    conferenceBytes.replace(good, bytes);
    Conference conference;
    QVERIFY(readAll(conferenceBytes, conference));
    QCOMPARE(conference.uri(), expected);
    QCOMPARE(roundTrip(conference) == conference, true);
}

void tst_Serialization::freeBusyPeriod()
{
    FreeBusyPeriod period(at(berlin(), 2024, 3, 4, 9), Duration(3600));
    period.setSummary(QStringLiteral("Busy"));
    period.setLocation(QStringLiteral("Office"));
    period.setType(FreeBusyPeriod::BusyTentative);
    const FreeBusyPeriod read = roundTrip(period);
    QCOMPARE(static_cast<const Period &>(read), static_cast<const Period &>(period));
    QCOMPARE(read.summary(), period.summary());
    QCOMPARE(read.location(), period.location());
    QCOMPARE(read.type(), period.type());
}

void tst_Serialization::wDayPos()
{
    const RecurrenceRule::WDayPos pos(-2, 5);
    QCOMPARE(bytesOf(pos).toHex(), QByteArray("0005fffffffe"));
    QVERIFY(roundTrip(pos) == pos);
}

void tst_Serialization::outOfRangeEnumerations()
{
    // Numbers that name no value of their enumeration read as the default.
    const QByteArray attendeeBytes = written([](QDataStream &out) {
        out << Person(QStringLiteral("A"), QStringLiteral("a@example.org")) << true << qint32(99)
            << qint32(-1) << QString() << QString() << QString() << QStringLiteral("GROUP")
            << CustomProperties();
    });
    Attendee attendee;
    QVERIFY(readAll(attendeeBytes, attendee));
    QCOMPARE(attendee.role(), Attendee::ReqParticipant);
    QCOMPARE(attendee.status(), Attendee::NeedsAction);
    QCOMPARE(attendee.cuType(), Attendee::Group);

    Alarm::Ptr alarm(new Alarm(nullptr));
    QByteArray alarmBytes = bytesOf(alarm);
    alarmBytes.replace(0, 4, fromHex("00000063"));
    alarm->setDisplayAlarm(QStringLiteral("kept"));
    QVERIFY(readAll(alarmBytes, alarm));
    QCOMPARE(alarm->type(), Alarm::Invalid);
}

void tst_Serialization::recurrenceRule_data()
{
    addFormRows();
}

void tst_Serialization::recurrenceRule()
{
    QFETCH(Form, form);
    Recurrence source;
    fillRecurrence(&source, form);
    const QDateTime from = when(form, 2024, 1, 1);
    const QDateTime to = when(form, 2025, 12, 31);
    for (const RecurrenceRule *rule : source.rRules() + source.exRules()) {
        const QByteArray bytes = written([&](QDataStream &out) { out << rule; });
        RecurrenceRule read;
        QDataStream in(bytes);
        in.setVersion(streamVersion);
        in >> &read;
        QVERIFY(in.status() == QDataStream::Ok && in.atEnd());
        QVERIFY(read == *rule);
        QCOMPARE(read.rrule(), rule->rrule());
        QCOMPARE(read.timesInInterval(from, to), rule->timesInInterval(from, to));
    }

    RecurrenceRule readOnly(*source.rRules().at(0));
    readOnly.setReadOnly(true);
    RecurrenceRule read;
    QVERIFY(readAll(written([&](QDataStream &out) { out << &readOnly; }), &read));
    QVERIFY(read.isReadOnly());
}

void tst_Serialization::recurrenceRuleConstraintsRebuilt()
{
    // The rule record written by hand with no constraint records and wrong
    // compiled flags: the reader compiles the rule from its fields.
    const QDateTime start = at(berlin(), 2024, 3, 4, 9);
    const QByteArray bytes = written([&](QDataStream &out) {
        out << QString() << qint32(RecurrenceRule::PeriodMonthly);
        serializeQDateTimeAsLegacyDateTime(out, start);
        out << qint32(1) << qint32(4);
        serializeQDateTimeAsLegacyDateTime(out, QDateTime());
        out << quint32(0) << quint32(0) << quint32(0); // seconds, minutes, hours
        out << quint32(1) << qint16(5) << qint32(-1); // BYDAY=-1FR
        out << quint32(0) << quint32(0) << quint32(0) << quint32(0) << quint32(0);
        out << qint16(1); // week start
        out << quint32(0); // constraints
        out << false << true << qint32(3600) << false; // all-day, no BY rules, timed repetition
    });
    RecurrenceRule expected;
    expected.setRecurrenceType(RecurrenceRule::PeriodMonthly);
    expected.setFrequency(1);
    expected.setStartDt(start);
    expected.setByDays({RecurrenceRule::WDayPos(-1, 5)});
    expected.setDuration(4);

    // The rule read into has a value and a cache of its own.
    RecurrenceRule read;
    read.setRecurrenceType(RecurrenceRule::PeriodDaily);
    read.setStartDt(start);
    read.setDuration(3);
    QCOMPARE(read.timesInInterval(start, start.addYears(1)).size(), 3);
    QVERIFY(readAll(bytes, &read));
    QVERIFY(read == expected);
    const QList<QDateTime> times = read.timesInInterval(start, start.addYears(1));
    QCOMPARE(times, expected.timesInInterval(start, start.addYears(1)));
    QCOMPARE(times.value(0), at(berlin(), 2024, 3, 29, 9));
}

void tst_Serialization::recurrence_data()
{
    addFormRows();
}

void tst_Serialization::recurrence()
{
    QFETCH(Form, form);
    Recurrence source;
    fillRecurrence(&source, form);
    source.setRecurReadOnly(form == FormUtc);

    Recurrence read;
    fillRecurrence(&read, FormUtc); // replaced entirely
    QVERIFY(readAll(written([&](QDataStream &out) { out << &source; }), &read));
    QVERIFY(read == source);
    QCOMPARE(read.rDateTimes(), source.rDateTimes());
    QCOMPARE(read.rDateTimePeriod(when(form, 2024, 5, 6, 10)),
            source.rDateTimePeriod(when(form, 2024, 5, 6, 10)));
    QCOMPARE(read.rDates(), source.rDates());
    QCOMPARE(read.exDates(), source.exDates());
    QCOMPARE(read.recurrenceType(), source.recurrenceType());
    const QDateTime from = when(form, 2024, 1, 1);
    QCOMPARE(read.timesInInterval(from, from.addYears(1)),
            source.timesInInterval(from, from.addYears(1)));

    // Each rule read is owned by the recurrence and reports to it.
    struct Recorder : Recurrence::RecurrenceObserver
    {
        int calls = 0;
        void recurrenceUpdated(Recurrence *) override { ++calls; }
    } recorder;
    read.addObserver(&recorder);
    read.setRecurReadOnly(false);
    read.rRules().at(0)->setFrequency(3);
    QCOMPARE(recorder.calls, 1);
    read.removeObserver(&recorder);
}

void tst_Serialization::recurrencePeriodKeysNotDuplicated()
{
    Recurrence source;
    source.setStartDateTime(utc(2024, 3, 4, 9), false);
    source.addRDateTimePeriod(Period(utc(2024, 5, 6, 10), utc(2024, 5, 6, 12)));
    source.addRDateTimePeriod(Period(utc(2024, 5, 7, 10), Duration(3600)));
    QCOMPARE(source.rDateTimes().size(), 2);

    Recurrence read;
    QVERIFY(readAll(written([&](QDataStream &out) { out << &source; }), &read));
    QCOMPARE(read.rDateTimes(), source.rDateTimes());

    // A period whose start the RDATE list lacks puts it there once, in order.
    const QByteArray bytes = written([&](QDataStream &out) {
        serializeLegacyDateTimeList(out, {utc(2024, 5, 8, 10)});
        out << qint32(1) << utc(2024, 5, 1, 10) << Period(utc(2024, 5, 1, 10), Duration(60));
        out << qint32(0) << quint32(0);
        serializeQDateTimeAsLegacyDateTime(out, utc(2024, 3, 4, 9));
        out << qint16(0) << false << false << quint32(0) << qint32(0) << qint32(0);
    });
    Recurrence partial;
    QVERIFY(readAll(bytes, &partial));
    QCOMPARE(partial.rDateTimes(), (QList<QDateTime> {utc(2024, 5, 1, 10), utc(2024, 5, 8, 10)}));
    QCOMPARE(partial.rDateTimePeriod(utc(2024, 5, 1, 10)).duration(), Duration(60));
}

void tst_Serialization::recurrencePeriodKeyTimeSpec_data()
{
    // A period's key is in Qt's own date-time form: the date, the time, the
    // Qt::TimeSpec as a byte and, for a fixed offset, its seconds. A Qt 5.0
    // stream holds the value in UTC with the TimeSpec to convert it to.
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("validDate");
    QTest::addColumn<int>("timeSpec");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QDateTime>("key");
    const QDateTime start = utc(2024, 5, 6, 10);
    QTest::newRow("utc") << int(QDataStream::Qt_5_15) << true << int(Qt::UTC) << true << start;
    QTest::newRow("fixed offset") << int(QDataStream::Qt_5_15) << true << int(Qt::OffsetFromUTC)
                                  << true
                                  << QDateTime(start.date(), start.time(), Qt::OffsetFromUTC, 3600);
    QTest::newRow("Qt 5.0 stream, utc")
            << int(QDataStream::Qt_5_0) << true << int(Qt::UTC) << true << start;
    // What Qt writes for a zoned value at that version: it reads as local time.
    QTest::newRow("Qt 5.0 stream, zoned")
            << int(QDataStream::Qt_5_0) << true << int(Qt::TimeZone) << true << start.toLocalTime();
    // No writer gives these bytes. Qt 5 crashes reading the first two and
    // makes a fixed offset of 0 of the last, which is written back as UTC.
    QTest::newRow("Qt 5.0 stream, TimeSpec byte -1, no date")
            << int(QDataStream::Qt_5_0) << false << -1 << false << QDateTime();
    QTest::newRow("Qt 5.0 stream, TimeSpec byte -1")
            << int(QDataStream::Qt_5_0) << true << -1 << false << QDateTime();
    QTest::newRow("TimeSpec byte 114")
            << int(QDataStream::Qt_5_15) << true << 114 << false << QDateTime();
}

void tst_Serialization::recurrencePeriodKeyTimeSpec()
{
    QFETCH(int, version);
    QFETCH(bool, validDate);
    QFETCH(int, timeSpec);
    QFETCH(bool, readable);
    QFETCH(QDateTime, key);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Version(version));
        serializeLegacyDateTimeList(out, {});
        out << qint32(1) << (validDate ? QDate(2024, 5, 6) : QDate()) << QTime(10, 0)
            << qint8(timeSpec);
        if (timeSpec == Qt::OffsetFromUTC)
            out << qint32(3600);
        out << Period(utc(2024, 5, 6, 10), Duration(60));
        out << qint32(0) << quint32(0);
        serializeQDateTimeAsLegacyDateTime(out, utc(2024, 3, 4, 9));
        out << qint16(0) << false << false << quint32(0) << qint32(0) << qint32(0);
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Version(version));
    Recurrence read;
    in >> &read;
    if (!readable) {
        QCOMPARE(in.status(), QDataStream::ReadCorruptData);
        QVERIFY(read.rDateTimes().isEmpty());
        return;
    }
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(read.rDateTimes().size(), 1);
    const QDateTime readKey = read.rDateTimes().constFirst();
    QVERIFY2(identical(readKey, key), qPrintable(readKey.toString(Qt::ISODateWithMs)));
    QCOMPARE(read.rDateTimePeriod(key).duration(), Duration(60));
}

void tst_Serialization::incidence_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<Form>("form");
    for (const char *type : {"event", "todo", "journal"}) {
        for (Form form : {FormUtc, FormFloating, FormZoned, FormAllDay})
            QTest::addRow("%s %s", type, formName(form)) << QByteArray(type) << form;
    }
}

void tst_Serialization::incidence()
{
    QFETCH(QByteArray, type);
    QFETCH(Form, form);
    const IncidenceBase::Ptr written = fullIncidence(type, form);
    const QByteArray bytes = bytesOf(written);
    IncidenceBase::Ptr read = emptyIncidence(type);
    QVERIFY(readAll(bytes, read));

    QCOMPARE(read->type(), written->type());
    QVERIFY(*read == *written);
    compareUncomparedFields(*read.staticCast<Incidence>(), *written.staticCast<Incidence>());
    QVERIFY(read->dirtyFields().isEmpty());
    // What was read writes the same bytes: nothing was lost, the multi-day
    // cache of an event included.
    QCOMPARE(bytesOf(read).toHex(), bytesOf(written).toHex());

    if (type == "todo") {
        const auto todo = read.staticCast<Todo>();
        const auto original = written.staticCast<Todo>();
        QVERIFY(identical(todo->dtRecurrence(), original->dtRecurrence()));
        QCOMPARE(todo->percentComplete(), 60);
        QVERIFY(identical(todo->completed(), original->completed()));
    }
}

void tst_Serialization::journalEndsAfterIncidencePart()
{
    // A journal adds nothing to the incidence part: its stream is the stream of
    // an event without the event's tail.
    const Journal::Ptr journal = fullJournal(FormZoned);
    Event::Ptr event(new Event(*journal));
    const QByteArray journalBytes = bytesOf(IncidenceBase::Ptr(journal));
    QByteArray eventBytes = bytesOf(IncidenceBase::Ptr(event));
    QVERIFY(eventBytes.size() > journalBytes.size());
    eventBytes.truncate(journalBytes.size());
    eventBytes.replace(8, 4, fromHex("00000002")); // the type field
    QCOMPARE(eventBytes.toHex(), journalBytes.toHex());
}

void tst_Serialization::readsIntoExistingIncidence()
{
    // Reading replaces every list, keeps an unmentioned recurrence, needs no
    // setter (a read-only incidence is read too) and tells no observer.
    const Event::Ptr source(new Event);
    source->setSummary(QStringLiteral("new"));
    source->addAttendee(Attendee(QStringLiteral("N"), QStringLiteral("n@example.org")));

    const Event::Ptr target = fullEvent(FormZoned);
    target->resetDirtyFields();
    const Alarm::List oldAlarms = target->alarms();
    target->setReadOnly(true);
    struct Recorder : IncidenceBase::IncidenceObserver
    {
        int calls = 0;
        void incidenceUpdate(const QString &, const QDateTime &) override { ++calls; }
        void incidenceUpdated(const QString &, const QDateTime &) override { ++calls; }
    } recorder;
    target->registerObserver(&recorder);

    IncidenceBase::Ptr base = target;
    QVERIFY(readAll(bytesOf(IncidenceBase::Ptr(source)), base));
    QCOMPARE(recorder.calls, 0);
    QVERIFY(target->dirtyFields().isEmpty());
    QCOMPARE(target->summary(), QStringLiteral("new"));
    QCOMPARE(target->attendees(), source->attendees());
    QVERIFY(target->alarms().isEmpty());
    QVERIFY(target->attachments().isEmpty());
    QVERIFY(target->conferences().isEmpty());
    QVERIFY(target->comments().isEmpty());
    QVERIFY(target->recurs()); // the stream carried no recurrence
    for (const Alarm::Ptr &alarm : oldAlarms)
        QVERIFY(!alarm->parentIncidence());
    target->unRegisterObserver(&recorder);
}

void tst_Serialization::freeBusy()
{
    FreeBusy::Ptr freeBusy(new FreeBusy(utc(2024, 3, 4), utc(2024, 3, 11)));
    freeBusy->setUid(QStringLiteral("fb-1"));
    freeBusy->setOrganizer(Person(QStringLiteral("Olga"), QStringLiteral("olga@example.org")));
    FreeBusyPeriod busy(utc(2024, 3, 5, 9), utc(2024, 3, 5, 10));
    busy.setType(FreeBusyPeriod::Busy);
    freeBusy->addPeriod(busy.start(), busy.end());

    const QByteArray bytes = bytesOf(freeBusy);
    QDataStream text(bytes);
    QString ical;
    text >> ical;
    QVERIFY(ical.contains(QLatin1String("METHOD:PUBLISH")));
    QVERIFY(ical.contains(QLatin1String("BEGIN:VFREEBUSY")));

    FreeBusy::Ptr read;
    QVERIFY(readAll(bytes, read));
    QVERIFY(read);
    QCOMPARE(read->uid(), freeBusy->uid());
    QCOMPARE(read->dtStart(), freeBusy->dtStart());
    QCOMPARE(read->dtEnd(), freeBusy->dtEnd());
    QCOMPARE(read->busyPeriods(), freeBusy->busyPeriods());

    FreeBusy::Ptr unreadable(new FreeBusy);
    QVERIFY(readAll(bytesOf(QStringLiteral("not a calendar")), unreadable));
    QVERIFY(!unreadable);
}

void tst_Serialization::nullPointersWriteNothing()
{
    QVERIFY(bytesOf(Alarm::Ptr()).isEmpty());
    QVERIFY(bytesOf(IncidenceBase::Ptr()).isEmpty());
    QVERIFY(bytesOf(FreeBusy::Ptr()).isEmpty());
    QVERIFY(written([](QDataStream &out) {
        out << static_cast<const Recurrence *>(nullptr);
    }).isEmpty());
    QVERIFY(written([](QDataStream &out) {
        out << static_cast<const RecurrenceRule *>(nullptr);
    }).isEmpty());

    // ... and read nothing.
    const QByteArray bytes = fromHex("ca1c012e");
    QDataStream in(bytes);
    IncidenceBase::Ptr incidence;
    in >> incidence >> Alarm::Ptr() >> static_cast<Recurrence *>(nullptr)
            >> static_cast<RecurrenceRule *>(nullptr);
    QVERIFY(!in.atEnd());
}

void tst_Serialization::rejectedHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("warning");
    QTest::newRow("other magic") << fromHex("ca1c012f 00000001")
                                 << QByteArray("Invalid magic on serialized data");
    QTest::newRow("no magic") << fromHex("00000000 00000001")
                              << QByteArray("Invalid magic on serialized data");
    // Version 2 adds the properties and components the model has no field for.
    QTest::newRow("version 3") << fromHex("ca1c012e 00000003")
                               << QByteArray("Invalid version on serialized data");
}

void tst_Serialization::rejectedHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, warning);
    // A valid stream of another event behind the header.
    QByteArray bytes = bytesOf(IncidenceBase::Ptr(fullEvent(FormUtc)));
    bytes.replace(0, 8, header);

    const Event::Ptr event(new Event);
    event->setSummary(QStringLiteral("unchanged"));
    const Event::Ptr before(event->clone());
    IncidenceBase::Ptr base = event;
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    in >> base;
    QVERIFY(*event == *before);
    QCOMPARE(event->uid(), before->uid());
    QCOMPARE(event->alarms().size(), 0);
}

void tst_Serialization::truncated_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("event") << QByteArray("event");
    QTest::newRow("todo") << QByteArray("todo");
    QTest::newRow("journal") << QByteArray("journal");
}

void tst_Serialization::truncated()
{
    QFETCH(QByteArray, type);
    const QByteArray bytes = bytesOf(fullIncidence(type, FormZoned));
    for (int size = 0; size < bytes.size(); ++size) {
        // Fewer than four bytes hold no magic number.
        if (size < 4)
            QTest::ignoreMessage(QtWarningMsg, "Invalid magic on serialized data");
        IncidenceBase::Ptr read = emptyIncidence(type);
        QDataStream in(bytes.left(size));
        in.setVersion(streamVersion);
        in >> read;
        QVERIFY2(in.status() != QDataStream::Ok, qPrintable(QString::number(size)));
        const auto item = read.staticCast<Incidence>();
        QVERIFY(item->attendees().size() <= 2);
        QVERIFY(item->alarms().size() <= 4);
        for (const Alarm::Ptr &alarm : item->alarms())
            QCOMPARE(alarm->parentIncidence(), item.data());
        exercise(read);
    }
}

void tst_Serialization::hugeCount_data()
{
    // Which count of an event's stream claims too much.
    QTest::addColumn<int>("countAfterFields");
    QTest::newRow("custom properties") << 0;
    QTest::newRow("comments") << 1;
    QTest::newRow("attendees") << 2;
    QTest::newRow("categories") << 3;
    QTest::newRow("alarms") << 4;
    QTest::newRow("recurrence dates") << 5;
}

void tst_Serialization::hugeCount()
{
    QFETCH(int, countAfterFields);
    // A valid header, then the fields up to one count, which claims 2^31 - 1
    // entries, followed by a few bytes only.
    const QByteArray bytes = written([&](QDataStream &out) {
        constexpr qint32 huge = 0x7fffffff;
        out << IncidenceBase::magicSerializationIdentifier() << quint32(1)
            << qint32(IncidenceBase::TypeEvent);
        if (countAfterFields == 0) {
            out << quint32(huge);
            return;
        }
        out << CustomProperties();
        serializeQDateTimeAsLegacyDateTime(out, utc(2024, 1, 1));
        serializeQDateTimeAsLegacyDateTime(out, utc(2024, 1, 1));
        out << Person() << QStringLiteral("uid") << Duration() << false << false;
        if (countAfterFields == 1) {
            out << quint32(huge) << QStringLiteral("one");
            return;
        }
        out << quint32(0) << quint32(0);
        if (countAfterFields == 2) {
            out << huge << QUrl() << fullAttendee(1);
            return;
        }
        out << qint32(0) << QUrl();
        serializeQDateTimeAsLegacyDateTime(out, utc(2024, 1, 1));
        out << qint32(0) << QString() << false << QString() << false << QString() << false;
        if (countAfterFields == 3) {
            out << quint32(huge) << QStringLiteral("WORK");
            return;
        }
        out << quint32(0) << quint32(0) << QString() << qint32(0) << QString() << 255.0f << 255.0f
            << false;
        serializeQDateTimeAsLegacyDateTime(out, QDateTime());
        out << false << false << qint32(0) << qint32(0);
        if (countAfterFields == 4) {
            out << false << qint32(0) << huge << qint32(0) << quint32(0);
            Alarm::Ptr alarm(new Alarm(nullptr));
            alarm->setDisplayAlarm(QStringLiteral("one"));
            out << alarm;
            return;
        }
        out << true << qint32(0) << qint32(0) << qint32(0) << quint32(0);
        out << huge; // RDATE date-times of the recurrence
        serializeQDateTimeAsLegacyDateTime(out, utc(2024, 1, 1));
    });

    IncidenceBase::Ptr read(new Event);
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    in >> read;
    QCOMPARE(in.status(), QDataStream::ReadPastEnd);
    const auto event = read.staticCast<Event>();
    QVERIFY(event->comments().isEmpty());
    QVERIFY(event->categories().isEmpty());
    QVERIFY(event->customProperties().isEmpty());
    QVERIFY(event->attendees().size() <= 1);
    QVERIFY(event->alarms().size() <= 1);
    QVERIFY(event->recurrence()->rDateTimes().isEmpty());
    exercise(read);

    // Lists inside a rule behave the same.
    const QByteArray ruleBytes = written([](QDataStream &out) {
        out << QString() << qint32(RecurrenceRule::PeriodDaily);
        serializeQDateTimeAsLegacyDateTime(out, utc(2024, 1, 1));
        out << qint32(1) << qint32(-1);
        serializeQDateTimeAsLegacyDateTime(out, QDateTime());
        out << quint32(0xffffffff) << qint32(5);
    });
    RecurrenceRule rule;
    QVERIFY(!readAll(ruleBytes, &rule));
    QVERIFY(rule.bySeconds().isEmpty());
    QCOMPARE(rule.timesInInterval(utc(2024, 1, 1), utc(2024, 1, 3)).size(), 3);
}

// Several uids of one relation travel as entries of the same key in the
// related-to map, which a reader of the map form keeps as the last one.
void tst_Serialization::severalRelationsOfOneType()
{
    IncidenceBase::Ptr written(new Todo);
    Incidence *todo = static_cast<Incidence *>(written.data());
    todo->setRelatedTo(QStringLiteral("parent"));
    todo->addRelatedTo(QStringLiteral("child-1"), Incidence::RelTypeChild);
    todo->addRelatedTo(QStringLiteral("child-2"), Incidence::RelTypeChild);
    todo->addRelatedTo(QStringLiteral("child-1"), Incidence::RelTypeChild);
    todo->addRelatedTo(QStringLiteral("base"), Incidence::RelTypeDependsOn);
    QCOMPARE(todo->relatedToAll(Incidence::RelTypeChild),
            (QStringList {QStringLiteral("child-1"), QStringLiteral("child-2")}));

    const QByteArray bytes = bytesOf(written);
    IncidenceBase::Ptr read(new Todo);
    QVERIFY(readAll(bytes, read));
    const Incidence *back = static_cast<const Incidence *>(read.data());
    QCOMPARE(back->relatedTo(), QStringLiteral("parent"));
    QCOMPARE(back->relatedToAll(Incidence::RelTypeChild),
            (QStringList {QStringLiteral("child-1"), QStringLiteral("child-2")}));
    QCOMPARE(back->relatedToAll(Incidence::RelTypeDependsOn), QStringList {QStringLiteral("base")});

    // The section as the map form reads it: count, then (key, uid) pairs
    // in ascending key order.
    QByteArray section;
    {
        QDataStream out(&section, QIODevice::WriteOnly);
        out.setVersion(streamVersion);
        out << quint32(4) << qint32(Incidence::RelTypeParent) << QStringLiteral("parent")
            << qint32(Incidence::RelTypeChild) << QStringLiteral("child-1")
            << qint32(Incidence::RelTypeChild) << QStringLiteral("child-2")
            << qint32(Incidence::RelTypeDependsOn) << QStringLiteral("base");
    }
    QVERIFY(bytes.contains(section));
}

void tst_Serialization::otherTypeIsRejected_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("target");
    const QByteArray types[] = {"event", "todo", "journal"};
    for (const QByteArray &written : types) {
        for (const QByteArray &target : types) {
            if (written != target)
                QTest::addRow("%s into %s", written.constData(), target.constData())
                        << written << target;
        }
    }
    QTest::newRow("free/busy into event") << QByteArray("freebusy") << QByteArray("event");
}

void tst_Serialization::otherTypeIsRejected()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, target);
    IncidenceBase::Ptr source;
    if (written == "freebusy") {
        const FreeBusy::Ptr freeBusy(new FreeBusy(utc(2024, 3, 4), utc(2024, 3, 5)));
        freeBusy->addPeriod(utc(2024, 3, 4, 9), utc(2024, 3, 4, 10));
        source = freeBusy; // the generic form, not the free/busy text
    } else {
        source = fullIncidence(written, FormZoned);
    }
    // Another incidence behind it must not be reached through a misaligned stream.
    QByteArray bytes = bytesOf(source);
    bytes += bytesOf(IncidenceBase::Ptr(fullIncidence(target, FormUtc)));

    const auto read = emptyIncidence(target).staticCast<Incidence>();
    read->setSummary(QStringLiteral("unchanged"));
    const Incidence::Ptr before(read->clone());
    IncidenceBase::Ptr base = read;
    QTest::ignoreMessage(QtWarningMsg, "Serialized incidence has another type");
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    in >> base;
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    QVERIFY(*read == *before);
    QCOMPARE(read->uid(), before->uid());
    QCOMPARE(read->summary(), QStringLiteral("unchanged"));
    QVERIFY(read->alarms().isEmpty());
    QVERIFY(read->attendees().isEmpty());
    // A failed stream reads nothing more.
    in >> base;
    QCOMPARE(read->summary(), QStringLiteral("unchanged"));
}

void tst_Serialization::rejectedHeaderMarksStream_data()
{
    rejectedHeader_data();
}

void tst_Serialization::rejectedHeaderMarksStream()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, warning);
    QByteArray bytes = bytesOf(IncidenceBase::Ptr(fullEvent(FormUtc)));
    bytes.replace(0, 8, header);
    IncidenceBase::Ptr base(new Event);
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    in >> base;
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
}

void tst_Serialization::handleOfEveryType()
{
    // Every handle type streams without a cast, as its IncidenceBase::Ptr does.
    const Event::Ptr event = fullEvent(FormZoned);
    const Todo::Ptr todo = fullTodo(FormFloating);
    const Journal::Ptr journal = fullJournal(FormAllDay);
    const Incidence::Ptr incidence = fullEvent(FormUtc);
    const QByteArray eventBytes = written([&](QDataStream &out) { out << event; });
    const QByteArray todoBytes = written([&](QDataStream &out) { out << todo; });
    const QByteArray journalBytes = written([&](QDataStream &out) { out << journal; });
    const QByteArray incidenceBytes = written([&](QDataStream &out) { out << incidence; });
    QCOMPARE(eventBytes, bytesOf(IncidenceBase::Ptr(event)));
    QCOMPARE(todoBytes, bytesOf(IncidenceBase::Ptr(todo)));
    QCOMPARE(journalBytes, bytesOf(IncidenceBase::Ptr(journal)));
    QCOMPARE(incidenceBytes, bytesOf(IncidenceBase::Ptr(incidence)));

    Event::Ptr readEvent(new Event);
    QVERIFY(readAll(eventBytes, readEvent));
    QVERIFY(*readEvent == *event);
    Todo::Ptr readTodo(new Todo);
    QVERIFY(readAll(todoBytes, readTodo));
    QVERIFY(*readTodo == *todo);
    Journal::Ptr readJournal(new Journal);
    QVERIFY(readAll(journalBytes, readJournal));
    QVERIFY(*readJournal == *journal);
    Incidence::Ptr readIncidence(new Event);
    QVERIFY(readAll(incidenceBytes, readIncidence));
    QVERIFY(*readIncidence == *incidence);

    // A free/busy handle keeps its own form, the iTIP text.
    const FreeBusy::Ptr freeBusy(new FreeBusy(utc(2024, 3, 4), utc(2024, 3, 5)));
    const QByteArray freeBusyBytes = written([&](QDataStream &out) { out << freeBusy; });
    QVERIFY(freeBusyBytes != bytesOf(IncidenceBase::Ptr(freeBusy)));
    FreeBusy::Ptr readFreeBusy;
    QVERIFY(readAll(freeBusyBytes, readFreeBusy));
    QVERIFY(readFreeBusy);
    QCOMPARE(readFreeBusy->dtEnd(), freeBusy->dtEnd());
}

QTEST_GUILESS_MAIN(tst_Serialization)
#include "tst_serialization.moc"
