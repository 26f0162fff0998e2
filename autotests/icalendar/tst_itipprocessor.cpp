/*
 * Feeds iTIP messages read from fixture files to an ITipProcessor and checks both the returned
 * Result and the state of the in-memory calendar afterwards. Each test builds a fresh calendar and
 * a processor for one user's addresses, so the tests share nothing but constants and helpers.
 * Within a test the order of messages is the point: whether a message is added, applied or called
 * outdated depends on the SEQUENCE and DTSTAMP of what was applied before it. Round-trip tests
 * keep two calendars, one per side, and pass the text created by one processor to the other.
 */
#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/itipprocessor.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>
#include "testsupport.h"

#include <QFile>
#include <QTest>

#include <libical/ical.h>

using namespace Velmora;
using namespace VelmoraTest;

// QtTest stores the data columns as QVariant, so an enum used in addColumn() and QFETCH must be a
// known metatype. The macro specializes a template and has to stand at global scope, before the
// first use of the type.
Q_DECLARE_METATYPE(ITipProcessor::Outcome)
Q_DECLARE_METATYPE(ITipProcessor::Reason)
Q_DECLARE_METATYPE(Velmora::iTIPMethod)

namespace {

// Tests fetch the stored meeting by this UID, so it has to equal the UID in request.ics and in the
// other fixtures about the same meeting.
const QString meetingUid = QStringLiteral("calsrv.example.com-20270120-review@example.com");
const QString organizerAddress = QStringLiteral("a@example.com");

// A message of the meeting's life, from autotests/data/itip/.
QString fixture(const QString &name)
{
    // QFINDTESTDATA resolves the path at run time, so the test does not depend on the working
    // directory.
    QFile file(QFINDTESTDATA(QStringLiteral("data/itip/") + name));
    // An unreadable file gives a null string and no failure here; it shows up in the caller, when
    // the processor's outcome is compared.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Times in the tests are mostly Berlin wall-clock times, so the calendar gets that zone too. In
// February Berlin is one hour ahead of UTC: 10:00 there is 09:00Z in a message.
MemoryCalendar::Ptr newCalendar()
{
    return MemoryCalendar::Ptr(new MemoryCalendar(berlin()));
}

// Gives Attendee::None when nobody with that address is on the incidence, so a comparison with a
// real status also fails if the attendee is missing.
Attendee::PartStat statusOf(const Incidence::Ptr &incidence, const QString &email)
{
    const Attendee attendee = incidence->attendeeByMail(email);
    return attendee.isNull() ? Attendee::None : attendee.status();
}

// The names of the properties of the message's incidence, in order.
QStringList propertyNames(const QString &text)
{
    QStringList names;
    // The parsed tree belongs to this function, and the incidence and its properties are parts of
    // it. Hence the single free of the root comes last, after the names have been copied into
    // QStrings.
    icalcomponent *root = icalparser_parse_string(text.toUtf8().constData());
    if (!root)
        return names;
    // The "real" component is the event or to-do itself; a VTIMEZONE standing before it is
    // skipped. It is null if there is none, which the loop's start condition turns into an empty
    // list.
    icalcomponent *incidence = icalcomponent_get_first_real_component(root);
    for (icalproperty *p = incidence
                    ? icalcomponent_get_first_property(incidence, ICAL_ANY_PROPERTY)
                    : nullptr;
            p; p = icalcomponent_get_next_property(incidence, ICAL_ANY_PROPERTY))
        names.append(QString::fromLatin1(icalproperty_get_property_name(p)));
    icalcomponent_free(root);
    return names;
}

// What a calendar view shows on @p date in Berlin: each occurrence, with an
// exception in place of the occurrence it replaces.
Incidence::List occurrencesOn(const MemoryCalendar::Ptr &calendar, const QDate &date)
{
    Incidence::List shown;
    // The range ends one second before the same time on the next day, so for 15 February an
    // occurrence starting right at the start of the 16th is left out. Adding the day before taking
    // off the second keeps this right on days of 23 or 25 hours.
    OccurrenceIterator it(*calendar, at(berlin(), date.year(), date.month(), date.day()),
            at(berlin(), date.year(), date.month(), date.day()).addDays(1).addSecs(-1));
    while (it.hasNext()) {
        it.next();
        shown.append(it.incidence());
    }
    return shown;
}

// Gives an invalid QDateTime if the text does not parse or has no DTSTAMP. An invalid time sorts
// before valid ones, so a "not earlier than" check on it fails as it should.
QDateTime dtStampOf(const QString &text)
{
    icalcomponent *root = icalparser_parse_string(text.toUtf8().constData());
    if (!root)
        return QDateTime();
    icalcomponent *incidence = icalcomponent_get_first_real_component(root);
    // icaltimetype is a plain struct held by value, so it can still be read after the tree is
    // freed below.
    const icaltimetype t = incidence ? icalcomponent_get_dtstamp(incidence) : icaltime_null_time();
    icalcomponent_free(root);
    if (icaltime_is_null_time(t))
        return QDateTime();
    // The fields are taken over as UTC without conversion, because iCalendar requires DTSTAMP to
    // be written in UTC.
    return utc(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The user's copy of a series holds one alarm of the user's own, 10 minutes before.
void useOwnAlarm(const Incidence::Ptr &incidence)
{
    // The alarm that came with the message has to go first. The callers later expect exactly one
    // alarm with the text "mine", which tells the user's alarm from one brought by an update.
    incidence->clearAlarms();
    const Alarm::Ptr alarm = incidence->newAlarm();
    alarm->setDisplayAlarm(QStringLiteral("mine"));
    alarm->setStartOffset(Duration(-600));
    alarm->setEnabled(true);
}

} // namespace

// QtTest runs the private slots as tests in the order declared, so a new test has to be declared
// here to run. A slot ending in _data is not a test itself: it fills the rows for the slot of the
// same name, which then runs once per row.
class ITipProcessorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishAddsThenUpdates();
    void organizerCollectsReplies();
    void attendeeFollowsUpdatesAndCancellations();
    void sameSequenceLaterStampUpdates();
    void messageOrderSurvivesSaving();
    void cancelCanDelete();
    void replyToOneOccurrenceOfAStoredException();
    void notApplicable_data();
    void notApplicable();
    void reportedMethods_data();
    void reportedMethods();
    void replyCarriesOnlyTheAnswer_data();
    void replyCarriesOnlyTheAnswer();
    void counterReachesTheOrganizer();
    void todoReplyCarriesProgress();
};

// A published event goes through added, outdated, updated and outdated again, with the calendar
// holding one event throughout.
void ITipProcessorTest::publishAddsThenUpdates()
{
    const MemoryCalendar::Ptr calendar = newCalendar();
    ITipProcessor processor(calendar, {QStringLiteral("b@example.com")});

    ITipProcessor::Result result = processor.process(fixture(QStringLiteral("publish.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeAdded);
    QCOMPARE(result.method, iTIPPublish);
    QVERIFY(result.changedCalendar());
    QCOMPARE(calendar->events().size(), 1);
    // The result points to the very object in the calendar, not to a copy of it.
    QCOMPARE(result.incidence, Incidence::Ptr(calendar->events().first()));

    // The identical message has the same SEQUENCE and DTSTAMP as the stored event. Not being newer
    // is enough to count as outdated, so receiving a message twice changes nothing.
    result = processor.process(fixture(QStringLiteral("publish.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeOutdated);
    QVERIFY(!result.changedCalendar());
    QVERIFY(result.message().contains(QLatin1String("older")));

    result = processor.process(fixture(QStringLiteral("publish-update.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeUpdated);
    QCOMPARE(calendar->events().size(), 1);
    const Event::Ptr event = calendar->events().first();
    QCOMPARE(event->summary(), QStringLiteral("Harbour festival fireworks (one hour later)"));
    QCOMPARE(event->dtStart(), utc(2027, 7, 3, 19));
    // The lookup by day is checked apart from the event's own start, since the calendar has to
    // find the event under its day after an update as well.
    QCOMPARE(calendar->events(QDate(2027, 7, 3)).size(), 1);

    // The first PUBLISH is older than the second now.
    result = processor.process(fixture(QStringLiteral("publish.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeOutdated);
    // The pointer was taken before the old message was processed, so this also shows that the
    // stored event was left as it was at 19:00 UTC.
    QCOMPARE(event->dtStart(), utc(2027, 7, 3, 19));
}

// The organizer's side of the meeting: the REQUEST sent, then the answers.
void ITipProcessorTest::organizerCollectsReplies()
{
    const MemoryCalendar::Ptr calendar = newCalendar();
    ITipProcessor processor(calendar, {organizerAddress});
    // The organizer's own REQUEST is processed like an incoming one, simply to put the meeting
    // into the calendar that the replies are matched against.
    QCOMPARE(processor.process(fixture(QStringLiteral("request.ics"))).outcome,
            ITipProcessor::OutcomeAdded);
    const Incidence::Ptr meeting = calendar->incidence(meetingUid);
    QVERIFY(meeting);
    // Read from the stored meeting instead of being written out, so that the later check means
    // "unchanged by C's answer" whatever status the fixture gives C.
    const Attendee::PartStat unanswered = statusOf(meeting, QStringLiteral("c@example.com"));

    ITipProcessor::Result result =
            processor.process(fixture(QStringLiteral("reply-b-accepted.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeAttendeeUpdated);
    // A reply edits the stored meeting in place, so the pointer taken above stays good for the
    // rest of the test.
    QCOMPARE(result.incidence, meeting);
    QCOMPARE(statusOf(meeting, QStringLiteral("b@example.com")), Attendee::Accepted);

    // C declines one occurrence, named in UTC: an exception of the series
    // holds the answer, the series keeps C unanswered.
    result = processor.process(fixture(QStringLiteral("reply-c-declined-occurrence.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeAttendeeUpdated);
    const Incidence::Ptr occurrence = result.incidence;
    QVERIFY(occurrence && occurrence != meeting);
    // The reply names 20270215T090000Z, which is 10:00 in Berlin. QDateTime compares instants, so
    // this line would pass with a UTC value too; the next one checks that the exception took the
    // zone of the series.
    QCOMPARE(occurrence->recurrenceId(), at(berlin(), 2027, 2, 15, 10));
    QCOMPARE(occurrence->recurrenceId().timeZone(), berlin());
    QCOMPARE(statusOf(occurrence, QStringLiteral("c@example.com")), Attendee::Declined);
    // B had accepted the whole series before the exception was made, and the exception starts out
    // with the attendees as they were then.
    QCOMPARE(statusOf(occurrence, QStringLiteral("b@example.com")), Attendee::Accepted);
    QCOMPARE(statusOf(meeting, QStringLiteral("c@example.com")), unanswered);
    QCOMPARE(calendar->instances(meeting).size(), 1);
    const Incidence::List thatDay = occurrencesOn(calendar, QDate(2027, 2, 15));
    QCOMPARE(thatDay.size(), 1);
    // One entry for the day, and it is the exception: the series must not show its own occurrence
    // beside it.
    QCOMPARE(thatDay.first(), occurrence);

    // The same answer again finds the exception instead of adding one.
    result = processor.process(fixture(QStringLiteral("reply-c-declined-occurrence.ics")));
    QCOMPARE(result.incidence, occurrence);
    QCOMPARE(calendar->instances(meeting).size(), 1);

    // D delegates to E, who is added and then answers.
    result = processor.process(fixture(QStringLiteral("reply-d-delegated.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeAttendeeUpdated);
    const Attendee d = meeting->attendeeByMail(QStringLiteral("d@example.com"));
    QCOMPARE(d.status(), Attendee::Delegated);
    // The delegate is searched for the address only, so the test does not depend on how the value
    // around it is written.
    QVERIFY(d.delegate().contains(QLatin1String("e@example.com")));
    QCOMPARE(statusOf(meeting, QStringLiteral("e@example.com")), Attendee::NeedsAction);
    result = processor.process(fixture(QStringLiteral("reply-e-delegate.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeAttendeeUpdated);
    QCOMPARE(statusOf(meeting, QStringLiteral("e@example.com")), Attendee::Accepted);
    // The five include E. E's own reply changes the entry made by the delegation and does not add
    // a second one.
    QCOMPARE(meeting->attendeeCount(), 5);

    // Someone who was not invited cannot answer.
    result = processor.process(fixture(QStringLiteral("reply-x-stranger.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeNotApplicable);
    QCOMPARE(result.reason, ITipProcessor::ReasonNotAnAttendee);
    QCOMPARE(meeting->attendeeCount(), 5);
}

// The attendee's side: the invitation, an answer, the organizer's updates,
// one cancelled occurrence and the end of the series.
void ITipProcessorTest::attendeeFollowsUpdatesAndCancellations()
{
    const MemoryCalendar::Ptr calendar = newCalendar();
    // Addresses compare without regard to case.
    ITipProcessor processor(
            calendar, {QStringLiteral("b@home.example.org"), QStringLiteral("B@Example.com")});

    ITipProcessor::Result result = processor.process(fixture(QStringLiteral("request.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeAdded);
    const Incidence::Ptr meeting = result.incidence;
    // The invitation brings one alarm along. Without it, the later checks could not show that an
    // update leaves the user's alarm in place of the sender's.
    QCOMPARE(meeting->alarms().size(), 1);
    useOwnAlarm(meeting);
    const QString reply = processor.createReply(meeting, Attendee::Accepted);
    QVERIFY(reply.contains(QLatin1String("METHOD:REPLY")));
    // The application records the answer on its copy as well.
    Attendee::List attendees = meeting->attendees();
    // The loop edits a local list, so the answer reaches the meeting only through setAttendees()
    // below. Without this step B would still be unanswered, and the next update would have no
    // answer to preserve.
    for (Attendee &attendee : attendees) {
        if (attendee.email() == QLatin1String("b@example.com"))
            attendee.setStatus(Attendee::Accepted);
    }
    meeting->setAttendees(attendees);

    // A new room with the same SEQUENCE: the answer stands, though the
    // organizer still lists B as NEEDS-ACTION with RSVP.
    result = processor.process(fixture(QStringLiteral("request-new-room.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeUpdated);
    // An update is written into the stored object and does not replace it, which is why the test
    // can go on using its first pointer.
    QCOMPARE(result.incidence, meeting);
    QCOMPARE(meeting->location(), QStringLiteral("Room 7"));
    QCOMPARE(statusOf(meeting, QStringLiteral("b@example.com")), Attendee::Accepted);
    QCOMPARE(meeting->alarms().size(), 1);
    QCOMPARE(meeting->alarms().first()->text(), QStringLiteral("mine"));

    // A new time with a higher SEQUENCE asks everyone again.
    result = processor.process(fixture(QStringLiteral("request-update.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeUpdated);
    // The incidence's revision is the message's SEQUENCE. A reply created now has to name it, so
    // that the organizer can tell which version was answered.
    QCOMPARE(meeting->revision(), 1);
    QVERIFY(processor.createReply(meeting, Attendee::Accepted)
                    .contains(QLatin1String("SEQUENCE:1")));
    // The series moved from Monday 1 February, 10:00, to Tuesday 2 February, 11:00. An acceptance
    // of the old time says nothing about the new one, so B's status falls back to NeedsAction
    // while B's alarm survives.
    QCOMPARE(meeting->dtStart(), at(berlin(), 2027, 2, 2, 11));
    QCOMPARE(statusOf(meeting, QStringLiteral("b@example.com")), Attendee::NeedsAction);
    QCOMPARE(meeting->alarms().size(), 1);
    QCOMPARE(meeting->alarms().first()->text(), QStringLiteral("mine"));
    // The old day must come up empty and the new day hold the event; a calendar that kept the
    // event filed under its former day would fail here.
    QVERIFY(calendar->events(QDate(2027, 2, 1)).isEmpty());
    QCOMPARE(calendar->events(QDate(2027, 2, 2)).size(), 1);
    QCOMPARE(calendar->events().size(), 1);

    // The room change arrives late: older, nothing changes.
    result = processor.process(fixture(QStringLiteral("request-new-room.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeOutdated);
    QCOMPARE(meeting->dtStart(), at(berlin(), 2027, 2, 2, 11));
    // The update had put Room 4 back. If the late message were applied, Room 7 would return
    // together with the old Monday time.
    QCOMPARE(meeting->location(), QStringLiteral("Room 4"));

    result = processor.process(fixture(QStringLiteral("cancel-occurrence.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeCancelled);
    const Incidence::Ptr cancelled = result.incidence;
    QVERIFY(cancelled && cancelled->hasRecurrenceId());
    // The series runs on Tuesdays since the update, and 23 February is one of them. The
    // cancellation is kept as an exception with status canceled, while the series itself stays
    // confirmed.
    QCOMPARE(cancelled->recurrenceId(), at(berlin(), 2027, 2, 23, 11));
    QCOMPARE(cancelled->status(), Incidence::StatusCanceled);
    QCOMPARE(meeting->status(), Incidence::StatusConfirmed);
    const Incidence::List thatDay = occurrencesOn(calendar, QDate(2027, 2, 23));
    QCOMPARE(thatDay.size(), 1);
    QCOMPARE(thatDay.first()->status(), Incidence::StatusCanceled);
    // The following Tuesday is looked at as well, to show that the cancellation ended one
    // occurrence and not the rest of the series.
    QCOMPARE(occurrencesOn(calendar, QDate(2027, 3, 2)).first()->status(),
            Incidence::StatusConfirmed);

    result = processor.process(fixture(QStringLiteral("cancel.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeCancelled);
    QCOMPARE(result.incidence, meeting);
    QCOMPARE(meeting->status(), Incidence::StatusCanceled);
    // The CANCEL's own SEQUENCE is taken over. That makes the update of SEQUENCE 1, sent again
    // below, older than the stored state, so it cannot revive the meeting.
    QCOMPARE(meeting->revision(), 3);
    QCOMPARE(cancelled->status(), Incidence::StatusCanceled);
    // The series and its exception both stay, marked as canceled, because deleteOnCancel was not
    // switched on for this processor.
    QCOMPARE(calendar->events().size(), 2);

    // After the CANCEL, the update of SEQUENCE 1 is history.
    result = processor.process(fixture(QStringLiteral("request-update.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeOutdated);
    QCOMPARE(meeting->status(), Incidence::StatusCanceled);
}

// With equal SEQUENCE the DTSTAMP decides. The later message is therefore applied first, and the
// earlier one has to lose against it.
void ITipProcessorTest::sameSequenceLaterStampUpdates()
{
    const MemoryCalendar::Ptr calendar = newCalendar();
    ITipProcessor processor(calendar, {QStringLiteral("c@example.com")});
    processor.process(fixture(QStringLiteral("request-new-room.ics")));
    // The first invitation has the same SEQUENCE and an earlier DTSTAMP.
    const ITipProcessor::Result result = processor.process(fixture(QStringLiteral("request.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeOutdated);
    // An outdated result still names the stored incidence, so the caller can show what the message
    // was compared with.
    QCOMPARE(result.incidence->location(), QStringLiteral("Room 7"));

    // Without a DTSTAMP to compare, the last message of a SEQUENCE wins.
    ICalFormat format;
    // This goes through the overload that takes an already parsed message. It is the same
    // request.ics that was outdated as text a moment ago; now it is applied and Room 4 replaces
    // Room 7.
    const ScheduleMessage::Ptr message =
            format.parseScheduleMessage(calendar, fixture(QStringLiteral("request.ics")));
    QVERIFY(message);
    QCOMPARE(processor.process(message).outcome, ITipProcessor::OutcomeUpdated);
    QCOMPARE(result.incidence->location(), QStringLiteral("Room 4"));
}

// The DTSTAMP of the applied message is kept with the incidence, so that a
// reloaded calendar still knows which message is older.
void ITipProcessorTest::messageOrderSurvivesSaving()
{
    const MemoryCalendar::Ptr calendar = newCalendar();
    // The processor is a temporary that is gone after this statement, so whatever is known about
    // the message order has to be in the calendar.
    ITipProcessor(calendar, {QStringLiteral("c@example.com")})
            .process(fixture(QStringLiteral("request-new-room.ics")));
    ICalFormat format;
    const QString saved = format.toString(calendar);
    QVERIFY(!saved.isEmpty());

    // A new calendar and a new processor leave the saved text as the only link to the first
    // message. Both messages have the same SEQUENCE, so if the stamp were lost in saving, the
    // older one would count as an update and bring back Room 4.
    const MemoryCalendar::Ptr reloaded = newCalendar();
    QVERIFY(format.fromString(reloaded, saved));
    ITipProcessor processor(reloaded, {QStringLiteral("c@example.com")});
    QCOMPARE(processor.process(fixture(QStringLiteral("request.ics"))).outcome,
            ITipProcessor::OutcomeOutdated);
    QCOMPARE(reloaded->incidence(meetingUid)->location(), QStringLiteral("Room 7"));
}

// The same two cancellations as on the attendee's side above, but with deletion switched on: an
// occurrence is taken out of the series, and the series out of the calendar.
void ITipProcessorTest::cancelCanDelete()
{
    const MemoryCalendar::Ptr calendar = newCalendar();
    ITipProcessor processor(calendar, {QStringLiteral("b@example.com")});
    processor.setDeleteOnCancel(true);
    QVERIFY(processor.deleteOnCancel());
    // The updated request is used as the first message because cancel-occurrence.ics names a
    // Tuesday, 23 February, which exists only after the move.
    processor.process(fixture(QStringLiteral("request-update.ics")));
    const Incidence::Ptr meeting = calendar->incidence(meetingUid);

    // One occurrence leaves the series through an EXDATE.
    ITipProcessor::Result result =
            processor.process(fixture(QStringLiteral("cancel-occurrence.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeCancelled);
    // The series is what changed here, so it is the result, unlike in the keeping mode, where the
    // result is a canceled exception.
    QCOMPARE(result.incidence, meeting);
    QVERIFY(calendar->events(QDate(2027, 2, 23)).isEmpty());
    QCOMPARE(calendar->events(QDate(2027, 2, 16)).size(), 1);
    // One excluded time and no exception: the two ways to cancel an occurrence do not mix.
    QCOMPARE(meeting->recurrence()->exDateTimes().size(), 1);
    QVERIFY(calendar->instances(meeting).isEmpty());

    result = processor.process(fixture(QStringLiteral("cancel.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeDeleted);
    // The incidence has been removed from the calendar, so the result has none to offer and
    // callers have to check for null.
    QVERIFY(!result.incidence);
    QVERIFY(calendar->incidences().isEmpty());

    // Nothing is left to cancel.
    result = processor.process(fixture(QStringLiteral("cancel.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeNotApplicable);
    QCOMPARE(result.reason, ITipProcessor::ReasonNotInCalendar);
}

// A REPLY for an occurrence that already has its exception (from an
// earlier REQUEST for that occurrence) lands on it, whatever zone the
// RECURRENCE-ID is written in.
void ITipProcessorTest::replyToOneOccurrenceOfAStoredException()
{
    const MemoryCalendar::Ptr calendar = newCalendar();
    ITipProcessor processor(calendar, {organizerAddress});
    processor.process(fixture(QStringLiteral("request.ics")));
    const Incidence::Ptr meeting = calendar->incidence(meetingUid);
    // createException() only builds the exception for 15 February, 10:00 Berlin; it becomes part
    // of the calendar through addIncidence() below.
    const Incidence::Ptr exception =
            Calendar::createException(meeting, at(berlin(), 2027, 2, 15, 10));
    // The room differs from the series. If the reply replaced the stored exception with a fresh
    // one made from the series, Room 9 would be lost.
    exception->setLocation(QStringLiteral("Room 9"));
    QVERIFY(calendar->addIncidence(exception));

    const ITipProcessor::Result result =
            processor.process(fixture(QStringLiteral("reply-c-declined-occurrence.ics")));
    QCOMPARE(result.outcome, ITipProcessor::OutcomeAttendeeUpdated);
    QCOMPARE(result.incidence, exception);
    QCOMPARE(statusOf(exception, QStringLiteral("c@example.com")), Attendee::Declined);
    QCOMPARE(exception->location(), QStringLiteral("Room 9"));
    // Still one exception: the reply's 09:00Z was recognized as the stored 10:00 in Berlin.
    QCOMPARE(calendar->instances(meeting).size(), 1);
}

// Each row is one reason for refusing a message. The "message" column holds the full text, not a
// file name, since several rows alter a fixture first.
void ITipProcessorTest::notApplicable_data()
{
    QTest::addColumn<QString>("held"); // the fixture applied first, if any
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("message");
    QTest::addColumn<ITipProcessor::Reason>("reason");

    const QString request = fixture(QStringLiteral("request.ics"));
    const QString organizer = organizerAddress;
    const QString b = QStringLiteral("b@example.com");
    // The variants are made by replacing text in a fixture. QString::replace() does nothing if the
    // text is not found, so these strings have to follow the fixtures exactly; otherwise the row
    // sends the unaltered message and fails on its outcome.
    QString spoofed = fixture(QStringLiteral("request-update.ics"));
    spoofed.replace(QLatin1String("ORGANIZER:mailto:a@example.com"),
            QLatin1String("ORGANIZER:mailto:mallory@example.net"));
    QString spoofedCancel = fixture(QStringLiteral("cancel.ics"));
    spoofedCancel.replace(QLatin1String("ORGANIZER:mailto:a@example.com"),
            QLatin1String("ORGANIZER:mailto:mallory@example.net"));
    // The series meets on Mondays, and 16 February 2027 is a Tuesday. The time of day stays the
    // same, so only the date makes this a time without an occurrence.
    QString noOccurrence = fixture(QStringLiteral("reply-c-declined-occurrence.ics"));
    noOccurrence.replace(QLatin1String("RECURRENCE-ID:20270215T090000Z"),
            QLatin1String("RECURRENCE-ID:20270216T090000Z"));
    QString unknownMethod = fixture(QStringLiteral("reply-b-accepted.ics"));
    unknownMethod.replace(QLatin1String("METHOD:REPLY"), QLatin1String("METHOD:X-POLL"));
    QString refreshFromStranger = fixture(QStringLiteral("refresh.ics"));
    refreshFromStranger.replace(QLatin1String("ATTENDEE:mailto:c@example.com"),
            QLatin1String("ATTENDEE:mailto:x@example.net"));
    // The parameter turns the cancellation of one occurrence into one for it and those after it,
    // which the processor reports as unsupported and does not apply to the single occurrence.
    QString range = fixture(QStringLiteral("cancel-occurrence.ics"));
    range.replace(QLatin1String("RECURRENCE-ID;TZID"),
            QLatin1String("RECURRENCE-ID;RANGE=THISANDFUTURE;TZID"));

    QTest::newRow("reply, nothing held")
            << QString() << organizer << fixture(QStringLiteral("reply-b-accepted.ics"))
            << ITipProcessor::ReasonNotInCalendar;
    QTest::newRow("reply from a stranger")
            << request << organizer << fixture(QStringLiteral("reply-x-stranger.ics"))
            << ITipProcessor::ReasonNotAnAttendee;
    QTest::newRow("reply for no occurrence")
            << request << organizer << noOccurrence << ITipProcessor::ReasonNoSuchOccurrence;
    QTest::newRow("to-do for a held event")
            << request << b << fixture(QStringLiteral("request-todo.ics"))
            << ITipProcessor::ReasonTypeMismatch;
    QTest::newRow("update from another organizer")
            << request << b << spoofed << ITipProcessor::ReasonNotFromOrganizer;
    QTest::newRow("cancel from another organizer")
            << request << b << spoofedCancel << ITipProcessor::ReasonNotFromOrganizer;
    QTest::newRow("cancel this and future")
            << request << b << range << ITipProcessor::ReasonRangeNotSupported;
    QTest::newRow("free/busy request")
            << QString() << b << fixture(QStringLiteral("freebusy-request.ics"))
            << ITipProcessor::ReasonFreeBusy;
    QTest::newRow("unknown method")
            << request << organizer << unknownMethod << ITipProcessor::ReasonUnknownMethod;
    QTest::newRow("refresh from a stranger")
            << request << organizer << refreshFromStranger << ITipProcessor::ReasonNotAnAttendee;
    QTest::newRow("refresh, nothing held")
            << QString() << organizer << fixture(QStringLiteral("refresh.ics"))
            << ITipProcessor::ReasonNotInCalendar;
    QTest::newRow("not a message") << QString() << b << QStringLiteral("Hello, see you Monday!")
                                   << ITipProcessor::ReasonUnreadable;
}

void ITipProcessorTest::notApplicable()
{
    QFETCH(QString, held);
    QFETCH(QString, user);
    QFETCH(QString, message);
    QFETCH(ITipProcessor::Reason, reason);

    const MemoryCalendar::Ptr calendar = newCalendar();
    ITipProcessor processor(calendar, {user});
    // An empty "held" stands for an empty calendar. Otherwise the message has to be added
    // successfully, or the refusal below would be tested against the wrong state.
    if (!held.isEmpty())
        QCOMPARE(processor.process(held).outcome, ITipProcessor::OutcomeAdded);
    // Comparing the whole saved calendar before and after finds any change that gets saved, also
    // in fields no one thought of checking one by one.
    const QString before = ICalFormat().toString(calendar);

    const ITipProcessor::Result result = processor.process(message);
    QCOMPARE(result.outcome, ITipProcessor::OutcomeNotApplicable);
    QCOMPARE(result.reason, reason);
    QVERIFY(!result.changedCalendar());
    QVERIFY(result.message().startsWith(QLatin1String("not applied: ")));
    QCOMPARE(ICalFormat().toString(calendar), before);
}

// Here the "message" column holds a file name, which reportedMethods() loads through fixture(),
// unlike the texts in notApplicable_data().
void ITipProcessorTest::reportedMethods_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("message");
    QTest::addColumn<ITipProcessor::Outcome>("outcome");
    QTest::addColumn<iTIPMethod>("method");

    QTest::newRow("refresh") << organizerAddress << QStringLiteral("refresh.ics")
                             << ITipProcessor::OutcomeRefreshRequested << iTIPRefresh;
    QTest::newRow("counter") << organizerAddress << QStringLiteral("counter.ics")
                             << ITipProcessor::OutcomeCounterProposed << iTIPCounter;
    QTest::newRow("declinecounter")
            << QStringLiteral("b@example.com") << QStringLiteral("declinecounter.ics")
            << ITipProcessor::OutcomeCounterDeclined << iTIPDeclineCounter;
    QTest::newRow("add") << QStringLiteral("b@example.com") << QStringLiteral("add.ics")
                         << ITipProcessor::OutcomeAddReceived << iTIPAdd;
}

// These messages change nothing; the result says what arrived.
void ITipProcessorTest::reportedMethods()
{
    QFETCH(QString, user);
    QFETCH(QString, message);
    QFETCH(ITipProcessor::Outcome, outcome);
    QFETCH(iTIPMethod, method);

    const MemoryCalendar::Ptr calendar = newCalendar();
    ITipProcessor processor(calendar, {user});
    processor.process(fixture(QStringLiteral("request.ics")));
    const Incidence::Ptr meeting = calendar->incidence(meetingUid);
    const QString before = ICalFormat().toString(calendar);

    const ITipProcessor::Result result = processor.process(fixture(message));
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.method, method);
    // These messages are understood and are not refusals, so the reason stays ReasonNone although
    // the calendar is unchanged.
    QCOMPARE(result.reason, ITipProcessor::ReasonNone);
    QCOMPARE(result.incidence, meeting);
    QVERIFY(!result.changedCalendar());
    QCOMPARE(ICalFormat().toString(calendar), before);

    if (method == iTIPRefresh) {
        // The REQUEST to send back is the stored meeting.
        ICalFormat format;
        // The response is parsed against an empty calendar, as by an attendee who has lost the
        // meeting, so that what is found in it comes from the text.
        const MemoryCalendar::Ptr attendee = newCalendar();
        const ScheduleMessage::Ptr request = format.parseScheduleMessage(attendee, result.response);
        QVERIFY(request);
        QCOMPARE(request->method(), iTIPRequest);
        // The message hands out its content under a general base type; the UID, start and
        // attendees are compared on the Incidence.
        const Incidence::Ptr sent = request->event().dynamicCast<Incidence>();
        QCOMPARE(sent->uid(), meetingUid);
        QCOMPARE(sent->dtStart(), meeting->dtStart());
        QCOMPARE(sent->attendeeCount(), meeting->attendeeCount());
        QVERIFY(!result.response.contains(QLatin1String("X-OSTREL-ITIP")));
    } else {
        // Only a REFRESH asks for something to be sent back, so the other methods must leave the
        // response empty.
        QVERIFY(result.response.isEmpty());
    }
    // 13:00 UTC is 14:00 in Berlin, against 10:00 in the stored meeting. The proposed time arrives
    // in result.proposal, apart from result.incidence.
    if (method == iTIPCounter)
        QCOMPARE(result.proposal->dtStart(), utc(2027, 2, 1, 13));
}

// An invalid recurrenceId stands for the whole series. The property lists are complete: a property
// too many in the reply fails the row just like a missing one.
void ITipProcessorTest::replyCarriesOnlyTheAnswer_data()
{
    QTest::addColumn<QDateTime>("recurrenceId");
    QTest::addColumn<Attendee::PartStat>("status");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QStringList>("properties");

    QTest::newRow("whole series") << QDateTime() << Attendee::Accepted << QString()
                                  << QStringList {QStringLiteral("DTSTAMP"),
                                             QStringLiteral("ORGANIZER"), QStringLiteral("UID"),
                                             QStringLiteral("ATTENDEE"),
                                             QStringLiteral("REQUEST-STATUS")};
    // 8 February is a Monday of the series. Compared with the first row, the reply gains exactly
    // two properties, RECURRENCE-ID and COMMENT.
    QTest::newRow("one occurrence, with a comment")
            << at(berlin(), 2027, 2, 8, 10) << Attendee::Tentative << QStringLiteral("Maybe late")
            << QStringList {QStringLiteral("DTSTAMP"), QStringLiteral("ORGANIZER"),
                       QStringLiteral("UID"), QStringLiteral("RECURRENCE-ID"),
                       QStringLiteral("COMMENT"), QStringLiteral("ATTENDEE"),
                       QStringLiteral("REQUEST-STATUS")};
}

// What the attendee sends: only what identifies the answer; and the
// organizer's processor applies it.
void ITipProcessorTest::replyCarriesOnlyTheAnswer()
{
    QFETCH(QDateTime, recurrenceId);
    QFETCH(Attendee::PartStat, status);
    QFETCH(QString, comment);
    QFETCH(QStringList, properties);

    const MemoryCalendar::Ptr mine = newCalendar();
    ITipProcessor attendee(mine, {QStringLiteral("c@example.com")});
    attendee.process(fixture(QStringLiteral("request.ics")));
    const Incidence::Ptr meeting = mine->incidence(meetingUid);
    // DTSTAMP holds whole seconds, hence the second taken off. A reply made at 12:00:00.7 is
    // stamped 12:00:00, which would be earlier than the time read here; 11:59:59.7 is not.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QString reply = attendee.createReply(meeting, status, recurrenceId, comment);
    QVERIFY(reply.contains(QLatin1String("METHOD:REPLY")));
    QStringList names = propertyNames(reply);
    // Sorting both lists leaves the order of properties free but keeps duplicates, so a second
    // ATTENDEE line would still be noticed.
    std::sort(names.begin(), names.end());
    std::sort(properties.begin(), properties.end());
    QCOMPARE(names, properties);
    // The answer is about C alone: the other attendee's address, the alarm and the time zone
    // definition of the invitation stay out of it.
    QVERIFY(!reply.contains(QLatin1String("b@example.com")));
    QVERIFY(!reply.contains(QLatin1String("VALARM")));
    QVERIFY(!reply.contains(QLatin1String("VTIMEZONE")));

    // The organizer gets a calendar of its own, filled from the same REQUEST, so the reply text is
    // the only thing that passes between the two sides.
    const MemoryCalendar::Ptr organizerCalendar = newCalendar();
    ITipProcessor organizer(organizerCalendar, {organizerAddress});
    organizer.process(fixture(QStringLiteral("request.ics")));
    QVERIFY(dtStampOf(reply) >= before);
    const ITipProcessor::Result result = organizer.process(reply);
    QCOMPARE(result.outcome, ITipProcessor::OutcomeAttendeeUpdated);
    QCOMPARE(statusOf(result.incidence, QStringLiteral("c@example.com")), status);
    if (recurrenceId.isValid()) {
        // The answer for one occurrence lands on an exception with the same recurrence time that
        // was passed in, and the series keeps C at NeedsAction. For the whole series the result is
        // the series itself.
        QCOMPARE(result.incidence->recurrenceId(), recurrenceId);
        QCOMPARE(
                statusOf(organizerCalendar->incidence(meetingUid), QStringLiteral("c@example.com")),
                Attendee::NeedsAction);
    } else {
        QVERIFY(!result.incidence->hasRecurrenceId());
    }

    // Someone who is not invited has nothing to answer.
    QVERIFY(ITipProcessor(mine, {QStringLiteral("x@example.net")})
                    .createReply(meeting, Attendee::Accepted)
                    .isEmpty());
}

// The proposal goes from the attendee's copy through the message text to the organizer, where it
// is reported but not applied.
void ITipProcessorTest::counterReachesTheOrganizer()
{
    const MemoryCalendar::Ptr mine = newCalendar();
    ITipProcessor attendee(mine, {QStringLiteral("b@example.com")});
    attendee.process(fixture(QStringLiteral("request.ics")));
    // The proposal is a clone because changing the start on the stored meeting would move it in
    // the attendee's own calendar before the organizer has agreed.
    const Incidence::Ptr proposal(mine->incidence(meetingUid)->clone());
    proposal->setDtStart(at(berlin(), 2027, 2, 1, 14));
    const QString counter = attendee.createCounter(proposal, QStringLiteral("After lunch?"));
    QVERIFY(counter.contains(QLatin1String("METHOD:COUNTER")));
    QVERIFY(!counter.contains(QLatin1String("X-OSTREL-ITIP")));
    QVERIFY(counter.contains(QLatin1String("After lunch?")));

    const MemoryCalendar::Ptr organizerCalendar = newCalendar();
    ITipProcessor organizer(organizerCalendar, {organizerAddress});
    organizer.process(fixture(QStringLiteral("request.ics")));
    const ITipProcessor::Result result = organizer.process(counter);
    QCOMPARE(result.outcome, ITipProcessor::OutcomeCounterProposed);
    QCOMPARE(result.proposal->dtStart(), at(berlin(), 2027, 2, 1, 14));
    // The organizer's meeting still starts at 10:00; the proposed 14:00 is found only in
    // result.proposal.
    QCOMPARE(result.incidence->dtStart(), at(berlin(), 2027, 2, 1, 10));
}

// A group to-do: the attendee reports progress as its PARTSTAT.
void ITipProcessorTest::todoReplyCarriesProgress()
{
    const MemoryCalendar::Ptr mine = newCalendar();
    ITipProcessor attendee(mine, {QStringLiteral("b@example.com")});
    const ITipProcessor::Result added =
            attendee.process(fixture(QStringLiteral("request-todo.ics")));
    QCOMPARE(added.outcome, ITipProcessor::OutcomeAdded);
    // The processor has to keep the component type: the reply below is built from this incidence
    // and must be a VTODO, not a VEVENT.
    QCOMPARE(added.incidence->type(), IncidenceBase::TypeTodo);
    const QString reply = attendee.createReply(added.incidence, Attendee::InProcess);
    QVERIFY(reply.contains(QLatin1String("BEGIN:VTODO")));
    // The reply repeats the SEQUENCE of the request it answers, here 4.
    QVERIFY(reply.contains(QLatin1String("SEQUENCE:4")));

    const MemoryCalendar::Ptr organizerCalendar = newCalendar();
    ITipProcessor organizer(organizerCalendar, {organizerAddress});
    organizer.process(fixture(QStringLiteral("request-todo.ics")));
    const ITipProcessor::Result result = organizer.process(reply);
    QCOMPARE(result.outcome, ITipProcessor::OutcomeAttendeeUpdated);
    QCOMPARE(statusOf(result.incidence, QStringLiteral("b@example.com")), Attendee::InProcess);
    // The progress is recorded on the to-do already there; a reply must not add a second one.
    QCOMPARE(organizerCalendar->todos().size(), 1);
}

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a source file, so its generated moc code has to be included below for the slots to be
// found.
QTEST_GUILESS_MAIN(ITipProcessorTest)
#include "tst_itipprocessor.moc"
