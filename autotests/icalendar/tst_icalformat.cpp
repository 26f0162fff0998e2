/*
 * Writes incidences, rules, durations and scheduling messages through ICalFormat, reads them back
 * and compares, and feeds the reader foreign and broken text to check what it returns and which
 * exception code it leaves. Builders near the top make incidences with many fields set, and
 * fixture files supply text of other producers. Written text is also checked apart from the
 * library: lineProblem() looks at the form of its lines, and libicalErrors() at what libical's
 * parser objects to. When two incidences differ, difference() names the field. Logging rules and
 * the hash seed belong to the whole process, so tests that change them put them back.
 */
#include <Velmora/event.h>
#include <Velmora/exception.h>
#include <Velmora/freebusy.h>
#include <Velmora/icalformat.h>
#include <Velmora/identical.h>
#include <Velmora/journal.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/schedulemessage.h>
#include <Velmora/todo.h>

#include "testsupport.h"
#include "valueprinters.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <libical/ical.h>

#include <random>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Velmora;
using VelmoraTest::berlin;
using VelmoraTest::newYork;
using VelmoraTest::tokyo;

namespace {

// How the date-times of a round-trip incidence are given.
enum Form { FormUtc, FormFloating, FormAllDay, FormZoned };

// A file that cannot be opened gives an empty array and no failure here. The test then fails at
// its own read of the empty text, so a missing fixture looks like a syntax error.
QByteArray fixture(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Turns a date and time into the form asked for. The time is ignored for FormAllDay: 4 March at
// 09:30 becomes floating midnight of 4 March, which is why callers may pass an invalid QTime
// there.
QDateTime when(Form form, const QDate &date, const QTime &time)
{
    switch (form) {
    case FormUtc:
        return QDateTime(date, time, Qt::UTC);
    case FormFloating:
        return QDateTime(date, time, Qt::LocalTime);
    case FormAllDay:
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);
    case FormZoned:
        return QDateTime(date, time, newYork());
    }
    // Reached just for a value outside the enum; the switch returns for its four members.
    return QDateTime();
}

// Everything the iCalendar text of an incidence carries, set to values that
// differ from the defaults.
void fillIncidence(const Incidence::Ptr &incidence, Form form, const QDateTime &start)
{
    // The summary is rich text while description and location are plain, so both values of the
    // flag have to survive the trip.
    incidence->setSummary(QStringLiteral("Quarterly <b>review</b>"), true);
    // Comma, semicolon and line break are characters that iCalendar escapes in text values. The
    // umlauts and Japanese characters take several bytes in UTF-8, which is where a careless fold
    // would cut.
    incidence->setDescription(
            QStringLiteral("Numbers, plans; a second line\nGrüße aus Köln, 日本語のメモ"), false);
    incidence->setLocation(QStringLiteral("Room 4.12, second floor"), false);
    incidence->setCategories(QStringList {QStringLiteral("Work"), QStringLiteral("Planning")});
    incidence->setSecrecy(Incidence::SecrecyConfidential);
    incidence->setPriority(3);
    // Coordinates are stored as float and travel as decimal text, so difference() compares them
    // with a tolerance and not exactly.
    incidence->setGeoLatitude(52.52f);
    incidence->setGeoLongitude(13.405f);
    incidence->setHasGeo(true);
    incidence->setColor(QStringLiteral("#ff8800"));
    incidence->setUrl(QUrl(QStringLiteral("https://example.com/meetings/42")));
    incidence->setOrganizer(
            Person(QStringLiteral("Ada Organizer"), QStringLiteral("ada@example.com")));

    // The three attendees differ in RSVP flag, status, role and uid, and each carries one thing
    // the others lack: the chair a delegator, the room its kind, the optional guest a delegate.
    Attendee chair(QStringLiteral("Bob Chair"), QStringLiteral("bob@example.com"), true,
            Attendee::Accepted, Attendee::Chair, QStringLiteral("bob-uid"));
    chair.setDelegator(QStringLiteral("mailto:ada@example.com"));
    incidence->addAttendee(chair);
    Attendee room(QStringLiteral("Room 4.12"), QStringLiteral("room412@example.com"), false,
            Attendee::Tentative, Attendee::NonParticipant, QStringLiteral("room-uid"));
    room.setCuType(Attendee::Room);
    incidence->addAttendee(room);
    Attendee optional(QStringLiteral("Carol"), QStringLiteral("carol@example.com"), true,
            Attendee::Delegated, Attendee::OptParticipant, QStringLiteral("carol-uid"));
    optional.setDelegate(QStringLiteral("mailto:dave@example.com"));
    incidence->addAttendee(optional);

    incidence->addContact(QStringLiteral("Front desk, +49 30 1234"));
    incidence->addComment(QStringLiteral("Bring last quarter's numbers"));
    incidence->setRelatedTo(QStringLiteral("parent-project@example.com"));
    incidence->setRevision(4);
    incidence->setCreated(QDateTime(QDate(2024, 1, 2), QTime(8, 30), Qt::UTC));
    // Custom properties come in three kinds here: a plain one, one with a parameter, and one that
    // belongs to an application and is addressed by application name and key.
    incidence->setNonOstrelCustomProperty("X-ROUNDTRIP-PLAIN", QStringLiteral("plain value"));
    incidence->setNonOstrelCustomProperty(
            "X-ROUNDTRIP-PARAM", QStringLiteral("with parameter"), QStringLiteral("X-KIND=test"));
    incidence->setCustomProperty("VELMORATEST", "KEY", QStringLiteral("application value"));

    // Four alarms cover four types and four ways to set the time: seconds before the start, a day
    // before the end, a fixed moment, and days before the start. Repeats, a location radius and a
    // disabled alarm are spread over them.
    const Alarm::Ptr display = incidence->newAlarm();
    display->setDisplayAlarm(QStringLiteral("Starts soon"));
    display->setStartOffset(Duration(-15 * 60));
    display->setRepeatCount(2);
    display->setSnoozeTime(Duration(5 * 60));
    display->setEnabled(true);
    const Alarm::Ptr mail = incidence->newAlarm();
    mail->setEmailAlarm(QStringLiteral("Agenda"), QStringLiteral("Please read the agenda."),
            QVector<Person> {Person(QStringLiteral("Bob"), QStringLiteral("bob@example.com"))},
            QStringList {QStringLiteral("file:///srv/agenda.pdf")});
    // A duration in days is not the same as its seconds: Duration keeps the unit, and the text has
    // to bring back the unit as well as the length.
    mail->setEndOffset(Duration(-1, Duration::Days));
    mail->setEnabled(true);
    const Alarm::Ptr audio = incidence->newAlarm();
    audio->setAudioAlarm(QStringLiteral("file:///usr/share/sounds/bell.oga"));
    audio->setTime(QDateTime(QDate(2024, 3, 1), QTime(7, 0), Qt::UTC));
    audio->setEnabled(false);
    const Alarm::Ptr procedure = incidence->newAlarm();
    procedure->setProcedureAlarm(
            QStringLiteral("/usr/bin/notify-send"), QStringLiteral("--urgent"));
    procedure->setStartOffset(Duration(-2, Duration::Days));
    procedure->setLocationRadius(250);
    procedure->setHasLocationRadius(true);
    procedure->setEnabled(true);

    // One attachment is given by its address and one carries its data inline. The flags for local
    // and inline display are set on one each, so neither can be mistaken for a default.
    Attachment link(
            QStringLiteral("https://example.com/agenda.pdf"), QStringLiteral("application/pdf"));
    link.setLabel(QStringLiteral("Agenda"));
    link.setLocal(true);
    incidence->addAttachment(link);
    Attachment inlined(QByteArray("SGVsbG8sIHdvcmxkIQ=="), QStringLiteral("text/plain"));
    inlined.setLabel(QStringLiteral("hello.txt"));
    inlined.setShowInline(true);
    incidence->addAttachment(inlined);

    incidence->addConference(Conference(QUrl(QStringLiteral("https://meet.example.com/abc-defg")),
            QStringLiteral("Video call"),
            QStringList {QStringLiteral("VIDEO"), QStringLiteral("AUDIO")}));

    // The rule is set last because its dates are counted from start, and its form has to match the
    // form of the start: dates for an all-day incidence, date-times for the others.
    Recurrence *recurrence = incidence->recurrence();
    if (form == FormAllDay) {
        recurrence->setDaily(1);
        recurrence->setDuration(6);
        // With a start on 4 March 2024 the daily rule gives six days from the 4th. The 6th is
        // taken out again, and 3 April is added outside the rule.
        recurrence->addExDate(start.date().addDays(2));
        recurrence->addRDate(start.date().addDays(30));
    } else {
        // One bit for each weekday, counted from Monday. 4 March 2024 is a Monday, so the start
        // itself is an occurrence of the rule.
        QBitArray days(7);
        days.setBit(0); // Monday
        days.setBit(2); // Wednesday
        recurrence->setWeekly(1, days);
        recurrence->setDuration(8);
        // Seven days after the start is again a Monday, so the exclusion removes a real
        // occurrence. Three days after it is a Thursday, so the added date is one the rule does
        // not give.
        recurrence->addExDateTime(start.addDays(7));
        recurrence->addRDateTime(start.addDays(3));
        // A period written as RDATE has no TZID of its own (the writer's
        // rule), so it only comes back as it was in UTC and floating time.
        if (form != FormZoned)
            recurrence->addRDateTimePeriod(Period(start.addDays(40), Duration(2 * 3600)));
    }
}

// Builds an event in one of the four forms. The uid ends in the number of the form, so the events
// of different rows could share a calendar without clashing.
Event::Ptr roundTripEvent(Form form)
{
    Event::Ptr event(new Event);
    event->setUid(QStringLiteral("round-trip-event-%1@example.com").arg(int(form)));
    const QDateTime start = when(form, QDate(2024, 3, 4), QTime(9, 30));
    event->setDtStart(start);
    if (form == FormAllDay) {
        // The empty time is fine here, because when() uses midnight for an all-day form.
        event->setDtEnd(when(form, QDate(2024, 3, 5), QTime()));
        event->setAllDay(true);
    } else if (form == FormZoned) {
        // The end in another zone than the start: both zones are written.
        event->setDtEnd(QDateTime(QDate(2024, 3, 4), QTime(17, 45), berlin()));
    } else {
        // The other two forms end an hour and a half after the start, in the same kind of time as
        // the start.
        event->setDtEnd(start.addSecs(5400));
    }
    event->setTransparency(Event::Transparent);
    event->setStatus(Incidence::StatusConfirmed);
    // Called after start and end are in place, as it adds a recurrence that is counted from that
    // start.
    fillIncidence(event, form, start);
    // Set after the other fields, so that no setter called before it can decide the stamp.
    // roundTrip() compares it by itself.
    event->setLastModified(QDateTime(QDate(2024, 2, 1), QTime(12, 0), Qt::UTC));
    return event;
}

// The to-do counterpart of roundTripEvent(): it has a due time in place of an end, and a progress
// of 40 percent with the matching status, so the completion fields are not at their defaults.
Todo::Ptr roundTripTodo(Form form)
{
    Todo::Ptr todo(new Todo);
    todo->setUid(QStringLiteral("round-trip-todo-%1@example.com").arg(int(form)));
    const QDateTime start = when(form, QDate(2024, 3, 4), QTime(9, 30));
    todo->setDtStart(start);
    // An all-day to-do is due two days after its start; in the other forms it is due two hours
    // after it, in the zone of the start.
    todo->setDtDue(
            form == FormAllDay ? when(form, QDate(2024, 3, 6), QTime()) : start.addSecs(7200),
            true);
    if (form == FormAllDay)
        todo->setAllDay(true);
    todo->setStatus(Incidence::StatusInProcess);
    todo->setPercentComplete(40);
    fillIncidence(todo, form, start);
    todo->setLastModified(QDateTime(QDate(2024, 2, 1), QTime(12, 0), Qt::UTC));
    return todo;
}

// A journal has neither end nor due time, so this row shows that the fields filled in by
// fillIncidence() do not depend on one.
Journal::Ptr roundTripJournal(Form form)
{
    Journal::Ptr journal(new Journal);
    journal->setUid(QStringLiteral("round-trip-journal-%1@example.com").arg(int(form)));
    const QDateTime start = when(form, QDate(2024, 3, 4), QTime(9, 30));
    journal->setDtStart(start);
    if (form == FormAllDay)
        journal->setAllDay(true);
    journal->setStatus(Incidence::StatusFinal);
    fillIncidence(journal, form, start);
    journal->setLastModified(QDateTime(QDate(2024, 2, 1), QTime(12, 0), Qt::UTC));
    return journal;
}

// What reading the text of incidence gives back: the reader keeps the
// application property that maps the scheduling id to the uid, which the
// writer puts only on the copy it writes.
Incidence::Ptr expectedAfterReading(const Incidence::Ptr &incidence)
{
    const Incidence::Ptr expected(incidence->clone());
    if (expected->schedulingID() != expected->uid())
        expected->setCustomProperty("PELLUN", "ID", expected->uid());
    return expected;
}

// Prints the kind of time and the zone next to the date, because two date-times that name the same
// instant can still differ in those and would look alike otherwise.
QString describe(const QDateTime &dt)
{
    if (!dt.isValid())
        return QStringLiteral("invalid");
    return dt.toString(Qt::ISODate) + QLatin1Char(' ') + QString::number(int(dt.timeSpec()))
            + QLatin1Char(' ') + QString::fromUtf8(dt.timeZone().id());
}

// Names the first of the compared fields that differs, so that a failed
// round trip says where it broke.
QString difference(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    // Called while a failure message is put together, so a missing incidence has to give a text
    // and not a crash.
    if (!a || !b)
        return QStringLiteral("missing incidence");
    if (a->type() != b->type())
        return QStringLiteral("type");
    // QDateTime's == compares instants and would accept the same moment in another zone.
    // identical() is used because a changed zone counts as a loss here.
    if (!identical(a->dtStart(), b->dtStart()))
        return QStringLiteral("dtStart ") + describe(a->dtStart()) + QLatin1String(" / ")
                + describe(b->dtStart());
    if (a->allDay() != b->allDay())
        return QStringLiteral("allDay");
    if (a->attendees() != b->attendees())
        return QStringLiteral("attendees");
    // The maps are compared first so that the message can list names. Entries whose value changed
    // or is gone stand as name=value, and entries that exist just on the right get a plus sign in
    // front.
    if (a->customProperties() != b->customProperties()) {
        QStringList names;
        const auto left = a->customProperties();
        const auto right = b->customProperties();
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            if (right.value(it.key()) != it.value())
                names.append(QString::fromLatin1(it.key()) + QLatin1Char('=') + it.value());
        }
        for (auto it = right.cbegin(); it != right.cend(); ++it) {
            if (!left.contains(it.key()))
                names.append(QStringLiteral("+") + QString::fromLatin1(it.key()) + QLatin1Char('=')
                        + it.value());
        }
        return QStringLiteral("custom properties ") + names.join(QLatin1String(", "));
    }
    // Here the keys and values already match, so what is left is the rest of what CustomProperties
    // compares. The casts pick the operator of that base class, and it is tried in both
    // directions.
    if (!(static_cast<const CustomProperties &>(*a) == static_cast<const CustomProperties &>(*b))
            || !(static_cast<const CustomProperties &>(*b)
                    == static_cast<const CustomProperties &>(*a)))
        return QStringLiteral("custom property parameters");
    if (!(a->organizer() == b->organizer()))
        return QStringLiteral("organizer");
    if (a->uid() != b->uid())
        return QStringLiteral("uid ") + a->uid() + QLatin1String(" / ") + b->uid();
    if (!(a->duration() == b->duration()) || a->hasDuration() != b->hasDuration())
        return QStringLiteral("duration");
    if (a->url() != b->url())
        return QStringLiteral("url");
    // The counts must be equal before the loop, which uses the index of the left list on the right
    // one.
    if (a->alarms().size() != b->alarms().size())
        return QStringLiteral("alarm count");
    for (int i = 0; i < a->alarms().size(); ++i) {
        const Alarm::Ptr x = a->alarms().at(i);
        const Alarm::Ptr y = b->alarms().at(i);
        // The numbers come in pairs, left before right, so "repeat 2/0" means that the repeat
        // count was lost on the way.
        if (!(*x == *y)) {
            return QStringLiteral("alarm %1: type %2/%3 enabled %4/%5 repeat %6/%7 time %8/%9 "
                                  "text %10/%11 radius %12/%13")
                    .arg(i)
                    .arg(int(x->type()))
                    .arg(int(y->type()))
                    .arg(x->enabled())
                    .arg(y->enabled())
                    .arg(x->repeatCount())
                    .arg(y->repeatCount())
                    .arg(describe(x->time()), describe(y->time()), x->text(), y->text())
                    .arg(x->locationRadius())
                    .arg(y->locationRadius());
        }
    }
    if (a->attachments() != b->attachments())
        return QStringLiteral("attachments");
    // If one side recurs and the other does not, the first test decides. The rules are compared
    // just when both recur.
    if (a->recurs() != b->recurs() || (a->recurs() && !(*a->recurrence() == *b->recurrence())))
        return QStringLiteral("recurrence");
    if (a->created() != b->created())
        return QStringLiteral("created");
    if (a->description() != b->description() || a->descriptionIsRich() != b->descriptionIsRich())
        return QStringLiteral("description");
    if (a->summary() != b->summary() || a->summaryIsRich() != b->summaryIsRich())
        return QStringLiteral("summary");
    // The written decimals need not bring back the same float, so a deviation up to 0.0001 degrees
    // is accepted.
    if (a->hasGeo() != b->hasGeo() || qAbs(a->geoLatitude() - b->geoLatitude()) > 1e-4f
            || qAbs(a->geoLongitude() - b->geoLongitude()) > 1e-4f)
        return QStringLiteral("geo %1,%2 / %3,%4")
                .arg(double(a->geoLatitude()))
                .arg(double(a->geoLongitude()))
                .arg(double(b->geoLatitude()))
                .arg(double(b->geoLongitude()));
    if (a->resources() != b->resources())
        return QStringLiteral("resources");
    if (a->categories() != b->categories())
        return QStringLiteral("categories");
    if (a->relatedTo() != b->relatedTo())
        return QStringLiteral("relatedTo '%1' / '%2'").arg(a->relatedTo(), b->relatedTo());
    if (a->status() != b->status())
        return QStringLiteral("status %1/%2").arg(int(a->status())).arg(int(b->status()));
    if (a->secrecy() != b->secrecy() || a->priority() != b->priority())
        return QStringLiteral("secrecy or priority");
    if (a->location() != b->location() || a->locationIsRich() != b->locationIsRich())
        return QStringLiteral("location");
    if (a->color() != b->color())
        return QStringLiteral("color");
    if (a->schedulingID() != b->schedulingID())
        return QStringLiteral("schedulingID");
    if (a->recurrenceId() != b->recurrenceId() || a->thisAndFuture() != b->thisAndFuture())
        return QStringLiteral("recurrenceId");
    if (a->conferences() != b->conferences())
        return QStringLiteral("conferences");
    // The types were found equal above, so one test of the type allows the cast of both sides.
    if (a->type() == IncidenceBase::TypeEvent) {
        const Event::Ptr ea = a.staticCast<Event>();
        const Event::Ptr eb = b.staticCast<Event>();
        if (!identical(ea->dtEnd(), eb->dtEnd()))
            return QStringLiteral("dtEnd ") + describe(ea->dtEnd()) + QLatin1String(" / ")
                    + describe(eb->dtEnd());
        if (ea->transparency() != eb->transparency())
            return QStringLiteral("transparency");
    }
    if (a->type() == IncidenceBase::TypeTodo) {
        const Todo::Ptr ta = a.staticCast<Todo>();
        const Todo::Ptr tb = b.staticCast<Todo>();
        if (!identical(ta->dtDue(), tb->dtDue()))
            return QStringLiteral("dtDue ") + describe(ta->dtDue()) + QLatin1String(" / ")
                    + describe(tb->dtDue());
        if (ta->percentComplete() != tb->percentComplete() || ta->completed() != tb->completed())
            return QStringLiteral("completion");
    }
    // Reached when the incidences are equal in everything listed here although their own
    // comparison failed; the difference then lies in a field this function does not look at.
    return QStringLiteral("(no difference found in the listed fields)");
}

// An all-day incidence means its dates; text carries them as DATE values,
// which read back in floating time whatever zone the start had before.
Incidence::Ptr withFloatingDays(const Incidence::Ptr &incidence)
{
    // A timed incidence is returned as it is, the same object; the copy below is made just for
    // all-day ones. Callers may compare the result but must not change it.
    if (!incidence->allDay())
        return incidence;
    // Changes go to a clone, because the argument is an incidence the calendar still holds.
    const Incidence::Ptr copy(incidence->clone());
    const auto floating = [](const QDateTime &dt) {
        // An invalid date-time stays invalid, so a missing start or end does not turn into a date.
        return dt.isValid() ? QDateTime(dt.date(), QTime(0, 0), Qt::LocalTime) : dt;
    };
    if (copy->type() == IncidenceBase::TypeEvent) {
        const Event::Ptr event = copy.staticCast<Event>();
        // Taken before the new start is set, so that setting the start cannot influence the end
        // that is put back.
        const QDateTime end = floating(event->dtEnd());
        event->setDtStart(floating(event->dtStart()));
        // An event without an end of its own keeps it that way; setting one would make it differ
        // from its counterpart.
        if (event->hasEndDate())
            event->setDtEnd(end);
    } else {
        copy->setDtStart(floating(copy->dtStart()));
    }
    return copy;
}

// Every incidence of one calendar has an equal one in the other, and the
// counts match.
QString calendarDifference(const Calendar::Ptr &a, const Calendar::Ptr &b)
{
    // Returns an empty string when the calendars match. Equal counts are checked first, so finding
    // a counterpart for everything on the left also means that the right has nothing extra.
    const Incidence::List left = a->rawIncidences();
    const Incidence::List right = b->rawIncidences();
    if (left.size() != right.size())
        return QStringLiteral("%1 incidences against %2").arg(left.size()).arg(right.size());
    for (const Incidence::Ptr &incidence : left) {
        // The recurrence id belongs to the search, since a series and its exceptions share one
        // uid.
        const Incidence::Ptr other = b->incidence(incidence->uid(), incidence->recurrenceId());
        if (!other)
            return QStringLiteral("missing ") + incidence->uid();
        // Both sides are normalised, so an all-day event that started in a named zone equals the
        // floating one that comes back from a DATE value.
        const Incidence::Ptr x = withFloatingDays(incidence);
        const Incidence::Ptr y = withFloatingDays(other);
        if (!(*x == *y))
            return incidence->uid() + QLatin1String(": ") + difference(x, y);
    }
    return QString();
}

// A line that ends inside a multi-byte sequence, or starts with a
// continuation byte, splits a character.
bool isWholeUtf8(const QByteArray &line)
{
    // Counts the continuation bytes still owed by the current character. For the bytes C3 BC the
    // first sets it to 1 and the second brings it back to 0; a line cut after C3 ends with 1 and
    // is rejected.
    int pending = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (pending > 0) {
            // Continuation bytes have 10 as their top two bits. Anything else in the middle of a
            // character means that the line was cut or damaged there.
            if ((byte & 0xC0) != 0x80)
                return false;
            --pending;
        } else if (byte >= 0xF0 && byte < 0xF8) {
            pending = 3;
        } else if (byte >= 0xE0) {
            // Bytes E0 to EF start a character of three bytes. F8 and above start none, so they
            // get -1 and are rejected by the test at the end of the loop.
            pending = (byte < 0xF0) ? 2 : -1;
        } else if (byte >= 0xC2) {
            pending = 1;
        } else if (byte >= 0x80) {
            // Bytes 80 to C1 cannot begin a character. A continuation byte at the start of a line,
            // the second half of a split character, ends up here.
            return false;
        }
        if (pending < 0)
            return false;
    }
    // Owed bytes at the end mean that the line stops inside a character.
    return pending == 0;
}

// RFC 5545 §3.1: lines end in CRLF and are at most 75 octets long, and a
// fold must not split a UTF-8 character. Returns the first offending line.
QString lineProblem(const QByteArray &text)
{
    // Checked first because the split below relies on it: it cuts the last two bytes without
    // looking at them again.
    if (!text.endsWith("\r\n"))
        return QStringLiteral("text does not end with CRLF");
    // Without the cut the split would add an empty element after the last line. "A\r\nB\r\n"
    // becomes "A\r" and "B": each line but the last still has its CR, and the last has none.
    const QList<QByteArray> lines = text.left(text.size() - 2).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (i + 1 < lines.size() || text.endsWith("\r\n")) {
            // The split is made at LF, so a missing CR at the end of a line other than the last
            // means a bare LF in the text.
            if (!line.endsWith('\r') && i + 1 < lines.size())
                return QStringLiteral("bare LF after line %1").arg(i + 1);
            if (line.endsWith('\r'))
                line.chop(1);
        }
        // The line break is already off, so the count covers the content alone. It counts bytes
        // and not characters, because the limit is in octets.
        if (line.size() > 75)
            return QStringLiteral("line %1 has %2 octets").arg(i + 1).arg(line.size());
        if (!isWholeUtf8(line))
            return QStringLiteral("line %1 splits a UTF-8 character").arg(i + 1);
    }
    return QString();
}

// Walks the tree from the top down: the errors of a component itself come before those of its
// children.
void collectErrors(icalcomponent *component, QStringList *errors)
{
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
            p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        // A property without text still counts as an error, so an empty string is added for it and
        // the list does not stay empty.
        const char *text = icalproperty_get_xlicerror(p);
        errors->append(QString::fromUtf8(text ? text : ""));
    }
    // libical keeps the position of such a loop in the component that is walked. The recursion
    // moves through the child's own lists, and the loop over the parent goes on where it was.
    for (icalcomponent *c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        collectErrors(c, errors);
}

// What libical itself objects to in a text: the X-LIC-ERROR properties its
// parser inserts, or a note that it could not parse the text at all.
QStringList libicalErrors(const QByteArray &text)
{
    // The tree returned belongs to the caller and is freed below. The messages were copied into
    // QStrings before that, so they outlive it.
    icalcomponent *root = icalparser_parse_string(text.constData());
    // A null root is reported as an entry of its own; an empty list would read as "no errors" to
    // the callers.
    if (!root)
        return QStringList {QStringLiteral("libical cannot parse the text")};
    QStringList errors;
    collectErrors(root, &errors);
    icalcomponent_free(root);
    return errors;
}

// The components directly inside the VCALENDAR, in the order of the text
// (libical's own tree moves VTIMEZONEs to the front), each named with its
// TZID (VTIMEZONE) or UID (incidences).
QStringList outline(const QByteArray &text)
{
    // Folds are undone first, so that a long UID or TZID is seen as one line and not cut off at
    // the fold.
    QByteArray unfolded = text;
    unfolded.replace("\r\n ", "").replace("\r\n\t", "");
    QStringList names;
    // The depth is 1 inside the VCALENDAR and 2 inside its direct children. For a zone,
    // BEGIN:VTIMEZONE raises it to 2 and adds a name, TZID is appended to that name, and the
    // STANDARD part at depth 3 is passed over.
    int depth = 0;
    for (const QByteArray &line : unfolded.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith("BEGIN:")) {
            if (++depth == 2)
                names.append(QString::fromUtf8(l.mid(6)));
        } else if (l.startsWith("END:")) {
            --depth;
        } else if (depth == 2 && (l.startsWith("TZID:") || l.startsWith("UID:"))) {
            // There is an entry to extend, because depth 2 is first reached through the branch
            // that adds one. An incidence without UID keeps its bare component name.
            names.last() += QLatin1Char(' ') + QString::fromUtf8(l.mid(l.indexOf(':') + 1));
        }
    }
    return names;
}

// The value of the first property of that kind in the first incidence (or
// in the VCALENDAR itself for calendar properties), as libical renders it.
QByteArray propertyLine(const QByteArray &text, icalcomponent_kind kind, icalproperty_kind property)
{
    // Parses the text anew on each call, so the answer comes from libical and not from the code
    // under test.
    icalcomponent *root = icalparser_parse_string(text.constData());
    if (!root)
        return QByteArray();
    // Calendar properties sit on the root itself; for the other kinds the first child of that kind
    // is taken, which may be null.
    icalcomponent *c =
            kind == ICAL_VCALENDAR_COMPONENT ? root : icalcomponent_get_first_component(root, kind);
    QByteArray line;
    // A missing component and a missing property both leave the line empty, and the tests use that
    // to check that something was not written.
    if (icalproperty *p = c ? icalcomponent_get_first_property(c, property) : nullptr) {
        // The _r form of the libical call returns a buffer that the caller has to release. It is
        // copied into the QByteArray first, and the trimming takes off the line break that libical
        // puts at its end.
        char *rendered = icalproperty_as_ical_string_r(p);
        line = QByteArray(rendered).trimmed();
        icalmemory_free_buffer(rendered);
    }
    icalcomponent_free(root);
    return line;
}

// Berlin is the zone of the test calendars unless a test asks for another. Tests that check which
// zone a format took over rely on that.
MemoryCalendar::Ptr newCalendar(const QTimeZone &zone = berlin())
{
    return MemoryCalendar::Ptr(new MemoryCalendar(zone));
}

// Reads a fixture into a new calendar and returns null when the read fails. A caller that wants
// the exception or the product id afterwards passes its own format; otherwise a local one is used
// and dropped.
MemoryCalendar::Ptr loadFixture(const QString &name, ICalFormat *format = nullptr)
{
    ICalFormat own;
    ICalFormat *f = format ? format : &own;
    MemoryCalendar::Ptr calendar = newCalendar();
    if (!f->fromRawString(calendar, fixture(name)))
        return MemoryCalendar::Ptr();
    return calendar;
}

// Gives -1 when no exception is set, the same value malformed_data() uses for a read without
// error.
int exceptionCode(const CalFormat &format)
{
    return format.exception() ? int(format.exception()->code()) : -1;
}

// Holds a logging rule for the length of one test.
class QuietLog
{
public:
    // The rules apply to the whole process, not just to the test that sets them. Several rules can
    // be given, separated by line breaks, as malformed() does.
    explicit QuietLog(const char *rules) { QLoggingCategory::setFilterRules(QLatin1String(rules)); }
    // Runs also when a failed QVERIFY leaves the test early, so the next test does not inherit the
    // filter. It sets the rules anew and does not bring back earlier ones, so two such objects
    // should not overlap.
    ~QuietLog() { QLoggingCategory::setFilterRules(QString()); }
};

// A one-hour meeting with an organizer and one attendee who has not answered, the usual subject of
// the message tests. Its default start of 10:00 in Berlin on 3 June is 08:00 UTC, since summer
// time is in force.
Event::Ptr meeting(const QDateTime &start = QDateTime(QDate(2024, 6, 3), QTime(10, 0), berlin()))
{
    Event::Ptr event(new Event);
    event->setUid(QStringLiteral("meeting-42@example.com"));
    event->setSummary(QStringLiteral("Planning"));
    event->setDtStart(start);
    event->setDtEnd(start.addSecs(3600));
    event->setOrganizer(Person(QStringLiteral("Ada"), QStringLiteral("ada@example.com")));
    event->addAttendee(Attendee(QStringLiteral("Bob"), QStringLiteral("bob@example.com"), true,
            Attendee::NeedsAction, Attendee::ReqParticipant, QStringLiteral("bob")));
    // A fixed stamp well in the past: the DTSTAMP of a message made now is newer, which the
    // sequence rows in classify_data() depend on.
    event->setLastModified(QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
    return event;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot with the suffix _data fills the
// table its partner fetches from. The tests do not build on each other: each makes its own format
// and calendar.
class tst_ICalFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Round trips.
    void roundTrip_data();
    void roundTrip();
    void singleIncidence_data();
    void singleIncidence();
    void ruleEndDate_data();
    void ruleEndDate();
    void readIncidenceOfSeveralCalendars();
    void fixtureStable_data();
    void fixtureStable();
    void sameTextEveryTime();

    // The document around the incidences.
    void documentLayout();
    void writingLeavesCalendarAlone();
    void zonesWithoutIncidences();
    void deletedIncidences();
    void notebookFilter();
    void severalCalendarsInOneText();
    void severalCalendarsOneBad();

    // Text from other producers.
    void windowsZoneIds();
    void exchangeAllDayEvent();
    void outlook9Alarm();
    void compatibility_data();
    void compatibility();
    void recurringSeriesWithExceptions();
    void foldedInsideCharacters();
    void lineEndings();
    void rfc5545Examples();

    // Rules and durations as text.
    void ruleText_data();
    void ruleText();
    void badRuleText_data();
    void badRuleText();
    void durationText_data();
    void durationText();

    // iTIP.
    void createMessage_data();
    void createMessage();
    void messageTimes_data();
    void messageTimes();
    void messageKeepsIncidence();
    void messageWithSchedulingId();
    void messageWithoutIncidence();
    void classify_data();
    void classify();
    void classifyObsolete();
    void classifyOddStamps_data();
    void classifyOddStamps();
    void rfc5546Messages_data();
    void rfc5546Messages();
    void badMessages_data();
    void badMessages();
    void unknownMethod();
    void freeBusy();

    // Files.
    void loadBlank_data();
    void loadBlank();
    void loadAddsNotebook();
    void loadVCalendar();
    void loadMissingFile();
    void saveKeepsBackup();
    void saveFailure_data();
    void saveFailure();
    void saveWriteError();

    // Malformed text.
    void malformed_data();
    void malformed();
};

// --- Round trips -----------------------------------------------------------

void tst_ICalFormat::roundTrip_data()
{
    // The rows hold finished incidences behind shared pointers. singleIncidence_data() calls this
    // function too, so a row added here is used by both tests.
    QTest::addColumn<Incidence::Ptr>("incidence");
    QTest::newRow("event in UTC") << Incidence::Ptr(roundTripEvent(FormUtc));
    QTest::newRow("event in floating time") << Incidence::Ptr(roundTripEvent(FormFloating));
    QTest::newRow("all-day event") << Incidence::Ptr(roundTripEvent(FormAllDay));
    QTest::newRow("event in New York ending in Berlin")
            << Incidence::Ptr(roundTripEvent(FormZoned));
    QTest::newRow("to-do in UTC") << Incidence::Ptr(roundTripTodo(FormUtc));
    QTest::newRow("to-do in floating time") << Incidence::Ptr(roundTripTodo(FormFloating));
    QTest::newRow("all-day to-do") << Incidence::Ptr(roundTripTodo(FormAllDay));
    QTest::newRow("to-do in New York") << Incidence::Ptr(roundTripTodo(FormZoned));
    QTest::newRow("journal in UTC") << Incidence::Ptr(roundTripJournal(FormUtc));
    QTest::newRow("journal in floating time") << Incidence::Ptr(roundTripJournal(FormFloating));
    QTest::newRow("all-day journal") << Incidence::Ptr(roundTripJournal(FormAllDay));
    QTest::newRow("journal in New York") << Incidence::Ptr(roundTripJournal(FormZoned));

    // A to-do without a start: it has a due time, and the moment of completion is stored next to
    // the status.
    Todo::Ptr completed(new Todo);
    completed->setUid(QStringLiteral("completed-todo@example.com"));
    completed->setSummary(QStringLiteral("Done"));
    completed->setDtDue(QDateTime(QDate(2024, 5, 1), QTime(12, 0), berlin()), true);
    completed->setCompleted(QDateTime(QDate(2024, 4, 30), QTime(16, 5), Qt::UTC));
    completed->setStatus(Incidence::StatusCompleted);
    QTest::newRow("completed to-do") << Incidence::Ptr(completed);

    // The event has a length and no end. It has to come back that way, as difference() also
    // compares whether a duration was given.
    Event::Ptr withDuration(new Event);
    withDuration->setUid(QStringLiteral("duration-event@example.com"));
    withDuration->setDtStart(QDateTime(QDate(2024, 5, 2), QTime(10, 0), tokyo()));
    withDuration->setDuration(Duration(90 * 60));
    withDuration->setSummary(QStringLiteral("Ninety minutes"));
    QTest::newRow("event with a duration instead of an end") << Incidence::Ptr(withDuration);

    // An exception that stands alone, without its series in the calendar. It replaces the
    // occurrence of 6 May at 09:00, takes place on 7 May, and applies to the later ones too.
    Event::Ptr exception(new Event);
    exception->setUid(QStringLiteral("series@example.com"));
    exception->setDtStart(QDateTime(QDate(2024, 5, 7), QTime(14, 0), berlin()));
    exception->setDtEnd(QDateTime(QDate(2024, 5, 7), QTime(15, 0), berlin()));
    exception->setRecurrenceId(QDateTime(QDate(2024, 5, 6), QTime(9, 0), berlin()));
    exception->setThisAndFuture(true);
    exception->setSummary(QStringLiteral("Moved, and all later ones too"));
    QTest::newRow("this-and-future exception") << Incidence::Ptr(exception);

    // A status that is not one of the standard values, and a scheduling id that differs from the
    // uid. This is the row for which expectedAfterReading() adds its property.
    Event::Ptr otherStatus(new Event);
    otherStatus->setUid(QStringLiteral("custom-status@example.com"));
    otherStatus->setDtStart(QDateTime(QDate(2024, 5, 8), QTime(8, 0), Qt::UTC));
    otherStatus->setCustomStatus(QStringLiteral("X-PENCILLED-IN"));
    otherStatus->setSecrecy(Incidence::SecrecyPrivate);
    otherStatus->setSchedulingID(QStringLiteral("organizer-side-id@example.com"));
    QTest::newRow("custom status, private, own scheduling id") << Incidence::Ptr(otherStatus);
}

// Writes the incidence, checks the text by itself, then reads it into a second calendar and
// compares with the original.
void tst_ICalFormat::roundTrip()
{
    QFETCH(Incidence::Ptr, incidence);

    MemoryCalendar::Ptr calendar = newCalendar();
    QVERIFY(calendar->addIncidence(incidence));
    ICalFormat format;
    const QString text = format.toString(calendar);
    QVERIFY(!text.isEmpty());
    QVERIFY(!format.exception());

    // The form is checked on the UTF-8 bytes, because line length and folding are defined on
    // octets and not on characters.
    const QByteArray bytes = text.toUtf8();
    const QString lines = lineProblem(bytes);
    QVERIFY2(lines.isEmpty(), qPrintable(lines));
    const QStringList errors = libicalErrors(bytes);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

    MemoryCalendar::Ptr read = newCalendar();
    QVERIFY(format.fromString(read, text));
    QVERIFY(!format.exception());
    const Incidence::List incidences = read->rawIncidences();
    QCOMPARE(incidences.size(), 1);
    const Incidence::Ptr back = incidences.first();
    const Incidence::Ptr expected = expectedAfterReading(incidence);
    // The comparison is made with either side first, so an operator that looks at just one side's
    // entries cannot hide a loss.
    QVERIFY2(*back == *expected, qPrintable(difference(expected, back)));
    QVERIFY2(*expected == *back, qPrintable(difference(expected, back)));
    // Comments, contacts and the modification time are compared here by name, as difference() does
    // not look at them.
    QCOMPARE(back->comments(), incidence->comments());
    QCOMPARE(back->contacts(), incidence->contacts());
    QCOMPARE(back->lastModified(), incidence->lastModified());
    // The text was written by the library itself, so the product id found while reading must be
    // its own.
    QCOMPARE(format.loadedProductId(), CalFormat::productId());
}

void tst_ICalFormat::ruleEndDate_data()
{
    QTest::addColumn<QByteArray>("calendarZone");
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("properties"); // one a line
    QTest::addColumn<QString>("until");
    QTest::addColumn<QDateTime>("last");

    // Floating midnight marks a row as all-day: ruleEndDate() recognises such rows by this form of
    // the expected value.
    const QDateTime allDayLast(QDate(2024, 3, 1), QTime(0, 0), Qt::LocalTime);
    // The same text in calendars of four zones. The end of an all-day rule is a date, so neither
    // the written UNTIL nor the last occurrence may depend on the zone.
    for (const char *zone : {"UTC", "America/New_York", "Europe/Berlin", "Asia/Tokyo"}) {
        QTest::addRow("all-day, calendar in %s", zone)
                << QByteArray(zone) << "VEVENT"
                << "DTSTART;VALUE=DATE:20240115\nRRULE:FREQ=DAILY;UNTIL=20240301"
                << "20240301" << allDayLast;
    }
    // Some producers mark an all-day event whose start is a date-time.
    const QVector<QPair<const char *, const char *>> markedStarts {
            {"UTC", "DTSTART:20240115T000000Z"},
            {"New York", "DTSTART;TZID=America/New_York:20240115T000000"},
            {"Tokyo", "DTSTART;TZID=Asia/Tokyo:20240115T000000"}};
    for (const auto &[name, start] : markedStarts) {
        const QString properties = QLatin1String(start)
                + QLatin1String("\nX-MICROSOFT-CDO-ALLDAYEVENT:TRUE\n"
                                "RRULE:FREQ=DAILY;UNTIL=20240301");
        QTest::addRow("all-day by mark, start in %s", name)
                << QByteArray("UTC") << "VEVENT" << properties << "20240301" << allDayLast;
    }
    // A date-time end of an all-day rule is the date the start shows.
    QTest::newRow("all-day, end at a date-time in UTC")
            << QByteArray("UTC") << "VEVENT"
            << "DTSTART;VALUE=DATE:20240115\nRRULE:FREQ=DAILY;UNTIL=20240301T120000Z"
            << "20240301" << allDayLast;
    // The date the value shows decides, not the time in it: 29 February at 23:30 means 29
    // February, a day that exists because 2024 is a leap year. It lies one day before the last day
    // of the other rows.
    QTest::newRow("all-day, end at a floating date-time late in the day")
            << QByteArray("UTC") << "VEVENT"
            << "DTSTART;VALUE=DATE:20240115\nRRULE:FREQ=DAILY;UNTIL=20240229T233000"
            << "20240229" << allDayLast.addDays(-1);

    // A DATE end with a date-time start is not allowed, but it is written:
    // it takes in the whole day in the start's zone.
    QTest::newRow("start in UTC") << QByteArray("Asia/Tokyo") << "VEVENT"
                                  << "DTSTART:20240115T090000Z\nRRULE:FREQ=DAILY;UNTIL=20240301"
                                  << "20240301T235959Z"
                                  << QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
    // New York is five hours behind UTC on that day. The day ends there at 23:59:59, which is
    // 04:59:59 UTC on 2 March, so the written date is a day later than the one read.
    QTest::newRow("start in New York")
            << QByteArray("UTC") << "VEVENT"
            << "DTSTART;TZID=America/New_York:20240115T090000\nRRULE:FREQ=DAILY;UNTIL=20240301"
            << "20240302T045959Z" << QDateTime(QDate(2024, 3, 1), QTime(9, 0), newYork());
    // The rule stands before the start, so the end cannot be worked out at the moment the rule is
    // met. Tokyo is nine hours ahead, which puts the end of the day at 14:59:59 UTC.
    QTest::newRow("start in Tokyo, given after the rule")
            << QByteArray("UTC") << "VEVENT"
            << "RRULE:FREQ=DAILY;UNTIL=20240301\nDTSTART;TZID=Asia/Tokyo:20240115T090000"
            << "20240301T145959Z" << QDateTime(QDate(2024, 3, 1), QTime(9, 0), tokyo());
    // A floating start has no zone to convert from, so the end is written without a Z and keeps
    // the local end of the day.
    QTest::newRow("floating start")
            << QByteArray("America/New_York") << "VEVENT"
            << "DTSTART:20240115T090000\nRRULE:FREQ=DAILY;UNTIL=20240301"
            << "20240301T235959" << QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::LocalTime);
    // Such a to-do starts at its DUE, which is read after the rule.
    QTest::newRow("to-do due in Tokyo without start")
            << QByteArray("UTC") << "VTODO"
            << "RRULE:FREQ=DAILY;UNTIL=20240301\nDUE;TZID=Asia/Tokyo:20240115T090000"
            << "20240301T145959Z" << QDateTime(QDate(2024, 3, 1), QTime(9, 0), tokyo());
    // Without a start the day is the system zone's, and there is no occurrence.
    QTest::newRow("no start") << QByteArray("Asia/Tokyo") << "VEVENT"
                              << "RRULE:FREQ=DAILY;UNTIL=20240301"
                              << "20240301T225959Z" << QDateTime();
}

// An UNTIL that is a date goes by the start's zone, whatever the zones of the
// calendar and of the process: it is written back as the same end, and the
// last occurrence stays where it was.
void tst_ICalFormat::ruleEndDate()
{
    // Each row is read, written, read again and written again. The two reads must give the same
    // last occurrence and the two writings the same text.
    QFETCH(QByteArray, calendarZone);
    QFETCH(QString, component);
    QFETCH(QString, properties);
    QFETCH(QString, until);
    QFETCH(QDateTime, last);

    QString lines = properties;
    // The rows keep their properties one a line with a plain LF; the document needs CRLF.
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\n"
                                        "BEGIN:%1\r\nUID:a\r\nDTSTAMP:20240101T000000Z\r\n%2\r\n"
                                        "END:%1\r\nEND:VCALENDAR\r\n")
                                 .arg(component, lines);
    // Asks for the last occurrence before the year 2100, a date later than the ends used in the
    // rows. A calendar that does not hold exactly one incidence gives an invalid date-time.
    const auto lastOf = [](const MemoryCalendar::Ptr &calendar) {
        const Incidence::List incidences = calendar->rawIncidences();
        if (incidences.size() != 1)
            return QDateTime();
        return incidences.first()->recurrence()->getPreviousDateTime(
                QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC));
    };
    // An all-day occurrence is a date, whichever zone it is given in.
    const bool allDay = last.timeSpec() == Qt::LocalTime && last.time() == QTime(0, 0);
    const auto sameOccurrence = [&](const QDateTime &dt) {
        // An all-day row compares the date and asks for midnight, without regard to the zone. The
        // other rows compare the instant.
        return allDay ? dt.date() == last.date() && dt.time() == QTime(0, 0) : dt == last;
    };

    ICalFormat format;
    const MemoryCalendar::Ptr calendar = newCalendar(QTimeZone(calendarZone));
    QVERIFY(format.fromString(calendar, text));
    const QDateTime read = lastOf(calendar);
    QVERIFY2(sameOccurrence(read), qPrintable(read.toString(Qt::ISODate)));

    const QString written = format.toString(calendar);
    // The character class stops at the CR, so the match stays within the RRULE line. The captured
    // group is the end alone, with its Z if there is one.
    const QRegularExpression rule(QStringLiteral("RRULE:[^\r]*UNTIL=([0-9TZ]+)"));
    QCOMPARE(rule.match(written).captured(1), until);

    const MemoryCalendar::Ptr again = newCalendar(QTimeZone(calendarZone));
    QVERIFY(format.fromString(again, written));
    const QDateTime reread = lastOf(again);
    QVERIFY2(sameOccurrence(reread), qPrintable(reread.toString(Qt::ISODate)));
    // The first writing may have turned a DATE into a UTC time. From then on nothing may change
    // any more.
    QCOMPARE(format.toString(again), written);
    // A timed rule's end is the instant its UTC UNTIL reads as, in UTC: the
    // rule read from the DATE equals the one read from what was written.
    const auto ruleOf = [](const MemoryCalendar::Ptr &calendar) -> RecurrenceRule * {
        const Incidence::List incidences = calendar->rawIncidences();
        return incidences.size() == 1 ? incidences.first()->recurrence()->defaultRRule() : nullptr;
    };
    RecurrenceRule *first = ruleOf(calendar);
    RecurrenceRule *second = ruleOf(again);
    // The pointers are tested before use, since ruleOf() gives null when the calendar does not
    // hold exactly one incidence.
    QVERIFY(first && second);
    // For an all-day rule the checks of the text and of the last occurrence above have to do.
    if (!first->allDay())
        QVERIFY(*first == *second);
}

void tst_ICalFormat::singleIncidence_data()
{
    // The same incidences as in roundTrip(), so the calls for one incidence are held to the same
    // result as those for a whole calendar.
    roundTrip_data();
}

void tst_ICalFormat::singleIncidence()
{
    QFETCH(Incidence::Ptr, incidence);
    ICalFormat format;

    // A whole document of one incidence, read back as the first incidence.
    const QString document = format.toICalString(incidence);
    QVERIFY(document.startsWith(QLatin1String("BEGIN:VCALENDAR\r\n")));
    const Incidence::Ptr expected = expectedAfterReading(incidence);
    const Incidence::Ptr fromDocument = format.fromString(document);
    QVERIFY(fromDocument);
    QVERIFY2(*fromDocument == *expected, qPrintable(difference(expected, fromDocument)));
    // The second way in takes bytes and returns the first incidence without a calendar. It has to
    // agree with fromString() on the same document.
    const Incidence::Ptr read = format.readIncidence(document.toUtf8());
    QVERIFY(read);
    QVERIFY2(*read == *expected, qPrintable(difference(expected, read)));

    // The bare component: the incidence first, then the zones it names.
    const QByteArray raw = format.toRawString(incidence);
    // The two calls differ in their type alone, QString or UTF-8 bytes; the content has to be the
    // same.
    QCOMPARE(format.toString(incidence), QString::fromUtf8(raw));
    // The component name is a V followed by the type name in capitals, so the text of an event has
    // to open with BEGIN:VEVENT.
    QVERIFY(raw.startsWith(QByteArray("BEGIN:V" + incidence->typeStr().toUpper())));
    QVERIFY(raw.indexOf("BEGIN:VCALENDAR") < 0);
    const int end = raw.indexOf(QByteArray("END:V" + incidence->typeStr().toUpper()));
    QVERIFY(end > 0);
    const int zone = raw.indexOf("BEGIN:VTIMEZONE");
    // indexOf() gives -1 when there is no zone, as for incidences in UTC or floating time. When
    // there is one, it has to come after the end of the incidence.
    QVERIFY(zone < 0 || zone > end);
    const QString lines = lineProblem(raw);
    QVERIFY2(lines.isEmpty(), qPrintable(lines));
}

void tst_ICalFormat::readIncidenceOfSeveralCalendars()
{
    // The zone definitions of a VCALENDAR inside a stream of several are
    // those of that VCALENDAR: a TZID no system database knows resolves
    // through them.
    QByteArray text = fixture(QStringLiteral("rfc5545-meeting-new-york.ics"));
    // The replacement hits the definition and the times that refer to it alike, so they still
    // belong together under a name that is no system zone.
    text.replace("America/New_York", "US-Eastern-Custom");
    text += fixture(QStringLiteral("rfc5545-journal.ics"));
    ICalFormat format;
    const Incidence::Ptr incidence = format.readIncidence(text);
    QVERIFY(incidence);
    QCOMPARE(incidence->uid(), QStringLiteral("guid-1.example.com"));
    QCOMPARE(incidence->dtStart().timeSpec(), Qt::TimeZone);
    // 08:30 in New York on 12 March 1998 is 13:30 UTC: standard time still applied, five hours
    // behind. The right instant shows that the definition in the text was used.
    QCOMPARE(incidence->dtStart().toUTC(), QDateTime(QDate(1998, 3, 12), QTime(13, 30), Qt::UTC));
    QVERIFY(!format.exception());

    // Has to be announced before the call that logs it. Qt Test also fails the test when an
    // announced message does not appear.
    QTest::ignoreMessage(QtWarningMsg, "Found no incidence");
    QVERIFY(!format.readIncidence(
            QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n")));
    QCOMPARE(exceptionCode(format), int(Exception::NoVCalendarComponent));
    // Complete and well-formed as a component, but a single VEVENT without a VCALENDAR around it
    // is refused here; readIncidence() wants a document.
    QVERIFY(!format.readIncidence(QByteArray("BEGIN:VEVENT\r\nUID:lone\r\nEND:VEVENT\r\n")));
    QCOMPARE(exceptionCode(format), int(Exception::NoVCalendarComponent));
}

void tst_ICalFormat::fixtureStable_data()
{
    QTest::addColumn<QString>("file");
    // The calendars among the fixtures (the scheduling messages and free/busy
    // records are read in their own tests).
    const char *const files[] = {"compat-other-producer.ics", "compat-outlook-9.0.ics",
            "compat-pellun-4.2.ics", "compat-pellun-current.ics", "compat-quillet-3.0.ics",
            "compat-quillet-3.1.ics", "compat-quillet-3.2-pre.ics", "compat-quillet-3.2.ics",
            "compat-quillet-3.4.ics", "compat-quillet-3.5.ics", "exchange-all-day.ics",
            "exchange-windows-tzid.ics", "line-endings-crlf.ics", "line-endings-lf.ics",
            "outlook9-alarm.ics", "pellun-recurring-todo.ics", "rfc5545-all-day.ics",
            "rfc5545-conference.ics", "rfc5545-journal.ics", "rfc5545-meeting-new-york.ics",
            "rfc5545-planning-meeting.ics", "rfc5545-todo-audio-alarm.ics", "series-exceptions.ics",
            "utf8-folded.ics", "utf8-parameters.ics", "after-year-3000.ics",
            "recurring-todo-floating-start.ics"};
    // The file name serves as the name of the row, so a failure says directly which fixture it
    // concerns.
    for (const char *file : files)
        QTest::newRow(file) << QString::fromLatin1(file);
}

// Text of other producers need not be written back as it came. What is required is that the first
// writing loses nothing, and that the second one equals the first.
void tst_ICalFormat::fixtureStable()
{
    QFETCH(QString, file);
    // Some of these fixtures make the reader warn, and the warnings are not what is tested here.
    QuietLog quiet("brava.velmora.warning=false");

    ICalFormat format;
    // The format is passed in so that its exception code can be shown if the read fails.
    const MemoryCalendar::Ptr first = loadFixture(file, &format);
    QVERIFY2(first,
            format.exception() ? qPrintable(QString::number(format.exception()->code())) : "");
    QVERIFY(!first->rawIncidences().isEmpty());

    const QString written = format.toString(first);
    const QByteArray bytes = written.toUtf8();
    const QString lines = lineProblem(bytes);
    QVERIFY2(lines.isEmpty(), qPrintable(lines));
    const QStringList errors = libicalErrors(bytes);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

    const MemoryCalendar::Ptr second = newCalendar();
    QVERIFY(format.fromString(second, written));
    // Compares incidence by incidence, with all-day dates brought to floating time on both sides,
    // and names the first uid and field that differ.
    const QString diff = calendarDifference(first, second);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    // What was read from the library's own text writes the same text again.
    QCOMPARE(format.toString(second), written);
}

void tst_ICalFormat::sameTextEveryTime()
{
    // The calendar's tables are hashes whose order depends on the hash seed;
    // two calendars built under different seeds (a fixed one and a random
    // one) hold the same incidences in different orders and must still give
    // the same text.
    const auto build = [](bool fixedSeed) {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // In Qt 5 the seed 0 gives a fixed order and -1 picks a new random one; Qt 6 has a
        // function for each. The seed has to be chosen before the calendar is built, as its tables
        // take their order from it.
        qSetGlobalQHashSeed(fixedSeed ? 0 : -1);
#else
        if (fixedSeed)
            QHashSeed::setDeterministicGlobalSeed();
        else
            QHashSeed::resetRandomGlobalSeed();
#endif
        MemoryCalendar::Ptr calendar = newCalendar();
        // The generator starts from the same number on each call, so both calendars hold the same
        // 60 incidences and differ just in the order of their tables.
        std::mt19937 random(5545);
        const QTimeZone zones[] = {berlin(), newYork(), tokyo(), QTimeZone::utc()};
        for (int i = 0; i < 60; ++i) {
            const int n = int(random() % 1000);
            // One random number decides day, hour and zone. For 325 the day is 26 January (325 %
            // 300 = 25 days after the 1st), the hour 13 (325 % 24) and the zone New York (325 % 4
            // = 1).
            const QDateTime start(
                    QDate(2024, 1, 1).addDays(n % 300), QTime(n % 24, 0), zones[n % 4]);
            Incidence::Ptr incidence;
            // The index goes through to-do, event and journal in turn, twenty of each.
            if (i % 3 == 0) {
                Todo::Ptr todo(new Todo);
                todo->setDtDue(start, true);
                incidence = todo;
            } else if (i % 3 == 1) {
                Event::Ptr event(new Event);
                event->setDtStart(start);
                event->setDtEnd(start.addSecs(3600));
                incidence = event;
            } else {
                Journal::Ptr journal(new Journal);
                journal->setDtStart(start);
                incidence = journal;
            }
            // The random number may repeat within the 60; the index behind it keeps the uids
            // distinct.
            incidence->setUid(QStringLiteral("item-%1-%2").arg(n).arg(i));
            incidence->setSummary(QStringLiteral("Item %1").arg(i));
            // Attendees without a uid of their own: nothing about where they
            // live in memory may reach the text.
            incidence->addAttendee(Attendee(QStringLiteral("Guest %1").arg(n),
                    QStringLiteral("guest%1@example.com").arg(n), true, Attendee::Accepted));
            // Both stamps are fixed. Taken from the clock, they could differ between the two
            // calendars and change the text for a reason that has nothing to do with order.
            incidence->setCreated(QDateTime(QDate(2023, 12, 1), QTime(9, 0), Qt::UTC));
            incidence->setLastModified(QDateTime(QDate(2023, 12, 2), QTime(9, 0), Qt::UTC));
            calendar->addIncidence(incidence);
        }
        return calendar;
    };
    const MemoryCalendar::Ptr a = build(true);
    const MemoryCalendar::Ptr b = build(false);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Back to a random seed for the tests that follow, whatever the last call of build() chose.
    qSetGlobalQHashSeed(-1);
#else
    QHashSeed::resetRandomGlobalSeed();
#endif
    ICalFormat format;
    const QString textA = format.toString(a);
    const QString textB = format.toString(b);
    QVERIFY(!textA.isEmpty());
    QCOMPARE(textA, textB);
    // Writing the first calendar once more shows that the writing of the second left nothing
    // behind in the format.
    QCOMPARE(format.toString(a), textA);

    // Each zone is defined once, in the order the sorted walk first uses it.
    const QStringList parts = outline(textA.toUtf8());
    QStringList zones;
    for (const QString &part : parts) {
        if (part.startsWith(QLatin1String("VTIMEZONE")))
            zones.append(part);
    }
    // Four zones were used, but UTC times are written with a Z and need no definition, which
    // leaves three. The second check makes sure that these are three different ones.
    QCOMPARE(zones.size(), 3);
    QCOMPARE(QSet<QString>(zones.cbegin(), zones.cend()).size(), 3);
}

// --- The document around the incidences ------------------------------------

void tst_ICalFormat::documentLayout()
{
    MemoryCalendar::Ptr calendar = newCalendar();
    // A property of the calendar itself, to check that it is written along with the fixed header
    // lines.
    calendar->setNonOstrelCustomProperty("X-WR-CALNAME", QStringLiteral("Team"));

    Journal::Ptr journal(new Journal);
    journal->setUid(QStringLiteral("a-journal"));
    journal->setDtStart(QDateTime(QDate(2024, 6, 1), QTime(8, 0), newYork()));
    Event::Ptr second(new Event);
    second->setUid(QStringLiteral("b-event"));
    second->setDtStart(QDateTime(QDate(2024, 6, 1), QTime(9, 0), berlin()));
    Event::Ptr first(new Event);
    first->setUid(QStringLiteral("a-event"));
    first->setDtStart(QDateTime(QDate(2024, 6, 2), QTime(9, 0), berlin()));
    // The end in UTC adds no zone, so the list of definitions expected below stays at three.
    first->setDtEnd(QDateTime(QDate(2024, 6, 2), QTime(10, 0), Qt::UTC));
    Todo::Ptr todo(new Todo);
    todo->setUid(QStringLiteral("z-todo"));
    todo->setDtDue(QDateTime(QDate(2024, 6, 3), QTime(9, 0), tokyo()), true);
    // Added in an order that is none of the written ones.
    calendar->addIncidence(journal);
    // This event goes in before a-event and also starts a day earlier, and still has to be written
    // after it: the order goes by uid.
    calendar->addIncidence(second);
    calendar->addIncidence(todo);
    calendar->addIncidence(first);

    ICalFormat format;
    const QByteArray text = format.toString(calendar).toUtf8();
    QVERIFY(text.startsWith(
            QByteArray("BEGIN:VCALENDAR\r\nPRODID:" + CalFormat::productId().toUtf8()
                    + "\r\nVERSION:2.0\r\nX-OSTREL-ICAL-IMPLEMENTATION-VERSION:1.0\r\n")));
    // libical returns the first X property it finds, so this shows that the version line stands
    // before X-WR-CALNAME.
    QCOMPARE(propertyLine(text, ICAL_VCALENDAR_COMPONENT, ICAL_X_PROPERTY),
            QByteArray("X-OSTREL-ICAL-IMPLEMENTATION-VERSION:1.0"));
    QVERIFY(text.contains("\r\nX-WR-CALNAME:Team\r\n"));
    // To-dos come first, then events, then journals, each sorted by uid. The zones follow in the
    // order in which that walk meets them: Tokyo through the to-do, Berlin through the events, New
    // York through the journal.
    QCOMPARE(outline(text),
            QStringList({QStringLiteral("VTODO z-todo"), QStringLiteral("VEVENT a-event"),
                    QStringLiteral("VEVENT b-event"), QStringLiteral("VJOURNAL a-journal"),
                    QStringLiteral("VTIMEZONE Asia/Tokyo"),
                    QStringLiteral("VTIMEZONE Europe/Berlin"),
                    QStringLiteral("VTIMEZONE America/New_York")}));
}

void tst_ICalFormat::writingLeavesCalendarAlone()
{
    // Saving a calendar is no change of it: nothing is marked modified or
    // stamped, so the next save writes the same text.
    MemoryCalendar::Ptr calendar = newCalendar();
    QVERIFY(calendar->addIncidence(roundTripEvent(FormZoned)));
    QVERIFY(calendar->addIncidence(roundTripTodo(FormUtc)));
    Event::Ptr scheduled = meeting();
    // With a scheduling id of its own the writer adds a mapping property to what it writes. That
    // has to happen on a copy, or the calendar's event would be changed by saving it.
    scheduled->setSchedulingID(QStringLiteral("organizer-id@example.com"));
    QVERIFY(calendar->addIncidence(scheduled));
    // Adding the incidences marked the calendar as modified. The flag is cleared so that the check
    // at the end speaks of the writing alone.
    calendar->setModified(false);
    // The stamps are kept by uid, which works because the three incidences have different ones.
    QHash<QString, QDateTime> stamps;
    const Incidence::List incidences = calendar->rawIncidences();
    for (const Incidence::Ptr &incidence : incidences)
        stamps.insert(incidence->uid(), incidence->lastModified());

    ICalFormat format;
    const QString text = format.toString(calendar);
    QVERIFY(!text.isEmpty());
    for (const Incidence::Ptr &incidence : incidences)
        QCOMPARE(incidence->lastModified(), stamps.value(incidence->uid()));
    QVERIFY(!calendar->isModified());
    // A second writing also has to give the same text, which it would not if the first one had
    // stamped something.
    QCOMPARE(format.toString(calendar), text);
}

// The event is added and deleted again, yet the calendar still knows the zone it brought along.
// The document then holds that one definition and no incidence.
void tst_ICalFormat::zonesWithoutIncidences()
{
    MemoryCalendar::Ptr calendar = newCalendar();
    Event::Ptr event(new Event);
    event->setDtStart(QDateTime(QDate(2024, 6, 1), QTime(8, 0), newYork()));
    calendar->addEvent(event);
    calendar->deleteEvent(event);
    QVERIFY(calendar->rawEvents().isEmpty());

    ICalFormat format;
    const QByteArray text = format.toString(calendar).toUtf8();
    QCOMPARE(outline(text), QStringList {QStringLiteral("VTIMEZONE America/New_York")});
    // A calendar with nothing but a zone still has to be a text libical takes without complaint.
    QVERIFY(libicalErrors(text).isEmpty());
}

void tst_ICalFormat::deletedIncidences()
{
    MemoryCalendar::Ptr calendar = newCalendar();
    // Switched on before the deletions below, because the calendar has to be recording when they
    // happen.
    calendar->setDeletionTracking(true);
    // Makes a new object on each call. The event called back is therefore added again as another
    // object with the same uid, not as the one that was deleted.
    const auto event = [](const QString &uid) {
        Event::Ptr e(new Event);
        e->setUid(uid);
        e->setDtStart(QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC));
        return e;
    };
    const Event::Ptr kept = event(QStringLiteral("kept"));
    const Event::Ptr gone = event(QStringLiteral("gone"));
    const Event::Ptr back = event(QStringLiteral("back"));
    calendar->addEvent(kept);
    calendar->addEvent(gone);
    calendar->addEvent(back);
    calendar->deleteEvent(gone);
    calendar->deleteEvent(back);
    // A uid that is present again no longer counts as deleted, so the deleted text below lists
    // just the event called gone.
    calendar->addEvent(event(QStringLiteral("back")));

    ICalFormat format;
    // The second argument is the notebook, left empty for no restriction; the third asks for the
    // deleted incidences in place of the present ones.
    QCOMPARE(outline(format.toString(calendar, QString(), true).toUtf8()),
            QStringList {QStringLiteral("VEVENT gone")});
    QCOMPARE(outline(format.toString(calendar).toUtf8()),
            QStringList({QStringLiteral("VEVENT back"), QStringLiteral("VEVENT kept")}));

    // Reading deleted text records the incidences as deleted.
    MemoryCalendar::Ptr read = newCalendar();
    // The reading calendar must record deletions too, as the incidences are to end up in its list
    // of deleted ones.
    read->setDeletionTracking(true);
    QVERIFY(format.fromString(read, format.toString(calendar, QString(), true), true, QString()));
    // The events read must not show up among the normal ones; the next line finds the one that was
    // deleted in the deleted list.
    QVERIFY(read->rawEvents().isEmpty());
    QVERIFY(read->deletedEvent(QStringLiteral("gone")));
}

void tst_ICalFormat::notebookFilter()
{
    MemoryCalendar::Ptr calendar = newCalendar();
    QVERIFY(calendar->addNotebook(QStringLiteral("work"), true));
    QVERIFY(calendar->addNotebook(QStringLiteral("home"), true));
    // The event goes into the calendar first and is assigned to its notebook afterwards, since the
    // assignment is made on the calendar. An empty name leaves it without a notebook.
    const auto add = [&](const QString &uid, const QString &notebook) {
        Event::Ptr e(new Event);
        e->setUid(uid);
        e->setDtStart(QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC));
        calendar->addEvent(e);
        if (!notebook.isEmpty())
            calendar->setNotebook(e, notebook);
    };
    add(QStringLiteral("w1"), QStringLiteral("work"));
    add(QStringLiteral("h1"), QStringLiteral("home"));
    add(QStringLiteral("none"), QString());

    ICalFormat format;
    QCOMPARE(outline(format.toString(calendar, QStringLiteral("work")).toUtf8()),
            QStringList {QStringLiteral("VEVENT w1")});
    // Without a notebook to filter by, the event that belongs to none is written as well.
    QCOMPARE(outline(format.toString(calendar).toUtf8()).size(), 3);

    // Reading into a notebook assigns what was read to it.
    MemoryCalendar::Ptr read = newCalendar();
    QVERIFY(read->addNotebook(QStringLiteral("import"), true));
    QVERIFY(format.fromRawString(
            read, fixture(QStringLiteral("rfc5545-all-day.ics")), false, QStringLiteral("import")));
    QCOMPARE(read->notebook(QStringLiteral("20070423T123432Z-541111@example.com")),
            QStringLiteral("import"));
}

void tst_ICalFormat::severalCalendarsInOneText()
{
    // Two complete documents, one after the other. The reader has to go on after the first
    // END:VCALENDAR.
    const QByteArray text = fixture(QStringLiteral("rfc5545-conference.ics"))
            + fixture(QStringLiteral("rfc5545-todo-audio-alarm.ics"));
    MemoryCalendar::Ptr calendar = newCalendar();
    QVERIFY(calendar->addNotebook(QStringLiteral("both"), true));
    ICalFormat format;
    QVERIFY(format.fromRawString(calendar, text, false, QStringLiteral("both")));
    QVERIFY(calendar->event(QStringLiteral("uid1@example.com")));
    QVERIFY(calendar->todo(QStringLiteral("uid4@example.com")));
    // The product id of the last calendar read.
    QCOMPARE(
            format.loadedProductId(), QStringLiteral("-//ABC Corporation//NONSGML My Product//EN"));
    // Every calendar of the text goes into the notebook asked for.
    QCOMPARE(calendar->notebook(QStringLiteral("uid1@example.com")), QStringLiteral("both"));
    QCOMPARE(calendar->notebook(QStringLiteral("uid4@example.com")), QStringLiteral("both"));
}

void tst_ICalFormat::severalCalendarsOneBad()
{
    QByteArray bad = fixture(QStringLiteral("rfc5545-conference.ics"));
    // A version of 1.0 is the mark of the older vCalendar format, which this reader refuses. The
    // second document is left as it is.
    bad.replace("VERSION:2.0", "VERSION:1.0");
    const QByteArray text = bad + fixture(QStringLiteral("rfc5545-journal.ics"));

    MemoryCalendar::Ptr calendar = newCalendar();
    ICalFormat format;
    QTest::ignoreMessage(QtCriticalMsg, "Could not populate calendar");
    QVERIFY(!format.fromRawString(calendar, text));
    // The reader's own code stays; later calendars are still read.
    QCOMPARE(exceptionCode(format), int(Exception::GotVCalendar1));
    // Nothing of the refused calendar may have been added, although the read went on after it.
    QVERIFY(!calendar->event(QStringLiteral("uid1@example.com")));
    QVERIFY(calendar->journal(QStringLiteral("uid5@example.com")));
}

// --- Text from other producers ---------------------------------------------

void tst_ICalFormat::windowsZoneIds()
{
    // Exchange names its zones by their Windows ids and often leaves out the
    // VTIMEZONE; the times still have to land at the right instants.
    const MemoryCalendar::Ptr calendar = loadFixture(QStringLiteral("exchange-windows-tzid.ics"));
    QVERIFY(calendar);
    const Event::List events =
            Calendar::sortEvents(calendar->rawEvents(), EventSortByStart, SortAscending);
    // Sorting by start makes the positions used below certain, since the calendar's own order is
    // not defined.
    QCOMPARE(events.size(), 2);
    // 10:00 in Berlin (CET) comes before 09:00 in New York, which is already
    // on daylight-saving time on 12 March 2024.
    const Event::Ptr berlinEvent = events.at(0);
    QCOMPARE(berlinEvent->summary(), QStringLiteral("Quartalsplanung"));
    // Berlin is one hour ahead of UTC on that day, so 10:00 becomes 09:00. New York is four hours
    // behind, so its 09:00 becomes 13:00.
    QCOMPARE(berlinEvent->dtStart().toUTC(), QDateTime(QDate(2024, 3, 12), QTime(9, 0), Qt::UTC));
    QCOMPARE(berlinEvent->dtEnd().toUTC(), QDateTime(QDate(2024, 3, 12), QTime(10, 30), Qt::UTC));
    // The Windows name is gone after reading: the event carries the system's own id for the zone,
    // which is also what gets written later.
    QCOMPARE(berlinEvent->dtStart().timeZone().id(), QByteArray("Europe/Berlin"));
    QVERIFY(!berlinEvent->allDay());
    QCOMPARE(berlinEvent->location(), QStringLiteral("Raum 4.12"));
    const Event::Ptr newYorkEvent = events.at(1);
    QCOMPARE(newYorkEvent->summary(), QStringLiteral("Call with the New York office"));
    QCOMPARE(newYorkEvent->dtStart().toUTC(), QDateTime(QDate(2024, 3, 12), QTime(13, 0), Qt::UTC));
    QCOMPARE(newYorkEvent->dtStart().timeZone().id(), QByteArray("America/New_York"));
}

void tst_ICalFormat::exchangeAllDayEvent()
{
    const MemoryCalendar::Ptr calendar = loadFixture(QStringLiteral("exchange-all-day.ics"));
    QVERIFY(calendar);
    const Event::List events = calendar->rawEvents();
    QCOMPARE(events.size(), 1);
    const Event::Ptr event = events.first();
    QVERIFY(event->allDay());
    QCOMPARE(event->dtStart().date(), QDate(2024, 5, 10));
    QCOMPARE(event->transparency(), Event::Transparent);
    // The event must also be found when the calendar is asked for the day, which goes through the
    // calendar's date index and not through the event alone.
    QVERIFY(!calendar->rawEventsForDate(QDate(2024, 5, 10)).isEmpty());
}

void tst_ICalFormat::outlook9Alarm()
{
    // Outlook 9.0 wrote reminder offsets without their sign.
    const MemoryCalendar::Ptr calendar = loadFixture(QStringLiteral("outlook9-alarm.ics"));
    QVERIFY(calendar);
    const Event::List events = calendar->rawEvents();
    QCOMPARE(events.size(), 1);
    const Alarm::List alarms = events.first()->alarms();
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarms.first()->startOffset(), Duration(-15 * 60));
    // The reminder rings fifteen minutes before the start. Read without the correction, the offset
    // would put it after the start.
    QCOMPARE(alarms.first()->time(), QDateTime(QDate(2001, 6, 12), QTime(6, 45), Qt::UTC));
}

void tst_ICalFormat::compatibility_data()
{
    // One file per adjustment, chosen by PRODID and implementation version.
    // Each holds the same five events, each showing one adjustment:
    // PRIORITY 2 with a reminder TRIGGER:PT15M, CREATED before DTSTAMP; a
    // weekly rule with COUNT=2 on WE,FR; a daily all-day rule with COUNT=5
    // and one excluded date; a Monday rule starting on a Tuesday; an all-day
    // event from 1 to 2 June (exclusive end).
    QTest::addColumn<QString>("file");
    // The columns hold what the calendar contains after reading, not what the file says. A row
    // that differs from 2, 2, 5, false and 1 June shows an adjustment.
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("weeklyCount");
    QTest::addColumn<int>("dailyCount");
    QTest::addColumn<bool>("startExcluded");
    QTest::addColumn<QDate>("allDayEnd");
    QTest::addColumn<bool>("createdIsDtStamp");
    QTest::addColumn<int>("reminder");

    const QDate june1(2001, 6, 1);
    const QDate june2(2001, 6, 2);
    // COUNT=2 means two weeks with this producer, which on two weekdays makes 4 occurrences. The
    // daily COUNT=5 does not include the excluded date, which makes 6, and an inclusive end leaves
    // the all-day event ending on 2 June.
    QTest::newRow("Quillet 3.0: counts of periods, inclusive ends, 1..5 priorities")
            << QStringLiteral("compat-quillet-3.0.ics") << 3 << 4 << 6 << true << june2 << true
            << 900;
    // The weekly count stays at 2 from here on, while the excluded date still raises the daily
    // count from 5 to 6. The end of the all-day event is exclusive again, so its last day is 1
    // June.
    QTest::newRow("Quillet 3.1: excluded dates counted, 1..5 priorities")
            << QStringLiteral("compat-quillet-3.1.ics") << 3 << 2 << 6 << true << june1 << true
            << 900;
    QTest::newRow("Quillet 3.2 pre-release: no adjustment but the creation date") << QStringLiteral(
            "compat-quillet-3.2-pre.ics") << 2 << 2 << 5 << false << june1 << true << 900;
    QTest::newRow("Quillet 3.2: 1..5 priorities") << QStringLiteral("compat-quillet-3.2.ics") << 3
                                                  << 2 << 5 << true << june1 << true << 900;
    QTest::newRow("Quillet 3.4: a start off the rule is no occurrence")
            << QStringLiteral("compat-quillet-3.4.ics") << 2 << 2 << 5 << true << june1 << true
            << 900;
    QTest::newRow("Quillet 3.5: only the creation date")
            << QStringLiteral("compat-quillet-3.5.ics") << 2 << 2 << 5 << false << june1 << true
            << 900;
    QTest::newRow("pellun without implementation version: creation date from DTSTAMP")
            << QStringLiteral("compat-pellun-4.2.ics") << 2 << 2 << 5 << false << june1 << true
            << 900;
    QTest::newRow("pellun with implementation version: nothing")
            << QStringLiteral("compat-pellun-current.ics") << 2 << 2 << 5 << false << june1 << false
            << 900;
    // The reminder is 900 seconds, or fifteen minutes, in the file; the minus sign comes from the
    // adjustment. The creation date is left alone for this producer.
    QTest::newRow("Outlook 9.0: reminder offsets without sign")
            << QStringLiteral("compat-outlook-9.0.ics") << 2 << 2 << 5 << false << june1 << false
            << -900;
    QTest::newRow("another producer: nothing") << QStringLiteral("compat-other-producer.ics") << 2
                                               << 2 << 5 << false << june1 << false << 900;
}

void tst_ICalFormat::compatibility()
{
    QFETCH(QString, file);
    QFETCH(int, priority);
    QFETCH(int, weeklyCount);
    QFETCH(int, dailyCount);
    QFETCH(bool, startExcluded);
    QFETCH(QDate, allDayEnd);
    QFETCH(bool, createdIsDtStamp);
    QFETCH(int, reminder);

    // The fixture alone decides which adjustment applies; the test passes no hint about the
    // producer to the reader.
    const MemoryCalendar::Ptr calendar = loadFixture(file);
    QVERIFY(calendar);
    QCOMPARE(calendar->rawEvents().size(), 5);

    const Event::Ptr first = calendar->event(QStringLiteral("priority@compat.example"));
    QVERIFY(first);
    QCOMPARE(first->priority(), priority);
    // The two candidates are a year apart, so it is clear which property the creation date was
    // taken from: DTSTAMP holds noon on 1 January 2001, CREATED the start of 2000.
    QCOMPARE(first->created(),
            createdIsDtStamp ? QDateTime(QDate(2001, 1, 1), QTime(12, 0), Qt::UTC)
                             : QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(first->alarms().size(), 1);
    QCOMPARE(first->alarms().first()->startOffset(), Duration(reminder));

    const Event::Ptr weekly = calendar->event(QStringLiteral("weekly-count@compat.example"));
    QVERIFY(weekly);
    QCOMPARE(weekly->recurrence()->duration(), weeklyCount);

    const Event::Ptr daily = calendar->event(QStringLiteral("daily-exdate@compat.example"));
    QVERIFY(daily);
    QCOMPARE(daily->recurrence()->duration(), dailyCount);

    const Event::Ptr offRule = calendar->event(QStringLiteral("start-off-rule@compat.example"));
    QVERIFY(offRule);
    // Where a start off the rule is no occurrence, the reader adds an excluded date at that start;
    // otherwise the list must not contain it.
    QCOMPARE(offRule->recurrence()->exDateTimes().contains(offRule->dtStart()), startExcluded);

    const Event::Ptr allDay = calendar->event(QStringLiteral("all-day@compat.example"));
    QVERIFY(allDay);
    QVERIFY(allDay->allDay());
    // dtEnd() of an all-day event is its last day. The exclusive end of 2 June in the file
    // therefore reads as 1 June, unless the producer wrote inclusive ends.
    QCOMPARE(allDay->dtEnd().date(), allDayEnd);
}

void tst_ICalFormat::recurringSeriesWithExceptions()
{
    const MemoryCalendar::Ptr calendar = loadFixture(QStringLiteral("series-exceptions.ics"));
    QVERIFY(calendar);
    // Builds times in Berlin, all in 2024. The clocks change on 31 March, so the same 09:30 is a
    // different hour in UTC before and after that day.
    const auto at = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2024, month, day), QTime(hour, minute), berlin());
    };

    // Without a recurrence id the lookup gives the series itself and not one of its exceptions.
    const Event::Ptr series = calendar->event(QStringLiteral("standup@example.com"));
    QVERIFY(series);
    QVERIFY(series->recurs());
    QCOMPARE(series->dtStart(), at(3, 4, 9, 30));
    QCOMPARE(series->recurrence()->exDateTimes(), QList<QDateTime> {at(4, 1, 9, 30)});
    // The list of excluded times and the answer of the recurrence are checked separately: the date
    // has to be stored and also to have its effect.
    QVERIFY(!series->recurrence()->recursAt(at(4, 1, 9, 30)));

    // An exception is found by the time it replaces, 11 March at 09:30, and not by the time it was
    // moved to.
    const Event::Ptr moved =
            calendar->event(QStringLiteral("standup@example.com"), at(3, 11, 9, 30));
    QVERIFY(moved);
    QCOMPARE(moved->dtStart(), at(3, 12, 14, 0));
    QCOMPARE(moved->recurrenceId().timeZone(), berlin());
    QVERIFY(!moved->thisAndFuture());

    const Event::Ptr cancelled =
            calendar->event(QStringLiteral("standup@example.com"), at(3, 18, 9, 30));
    QVERIFY(cancelled);
    // A cancelled occurrence stays in the calendar as an exception with that status; it is not
    // turned into an excluded date.
    QCOMPARE(cancelled->status(), Incidence::StatusCanceled);

    const Event::Ptr later =
            calendar->event(QStringLiteral("standup@example.com"), at(4, 15, 9, 30));
    QVERIFY(later);
    QVERIFY(later->thisAndFuture());
    QCOMPARE(later->dtStart(), at(4, 15, 10, 0));

    // The three are the moved, the cancelled and the this-and-future exception. The series itself
    // does not count.
    QCOMPARE(calendar->instances(series).size(), 3);

    // The older form: RANGE inside the quoted TZID value.
    const Event::Ptr review =
            calendar->event(QStringLiteral("review@example.com"), at(4, 3, 15, 0));
    QVERIFY(review);
    QVERIFY(review->thisAndFuture());
    QCOMPARE(review->recurrenceId().timeZone(), berlin());

    // Written back, each exception keeps its RECURRENCE-ID and range.
    ICalFormat format;
    const QByteArray text = format.toString(calendar).toUtf8();
    // The order of parameters carries no meaning in iCalendar, so either order is accepted.
    QVERIFY(text.contains("RECURRENCE-ID;TZID=Europe/Berlin;RANGE=THISANDFUTURE:20240415T093000")
            || text.contains(
                    "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20240415T093000"));
    QVERIFY(text.contains("RECURRENCE-ID;TZID=Europe/Berlin:20240311T093000"));
    // The series and its exceptions all use Berlin, and the definition has to appear once for all
    // of them.
    QCOMPARE(text.count("BEGIN:VTIMEZONE"), 1);
}

void tst_ICalFormat::foldedInsideCharacters()
{
    const MemoryCalendar::Ptr calendar = loadFixture(QStringLiteral("utf8-folded.ics"));
    QVERIFY(calendar);
    const Event::Ptr event = calendar->event(QStringLiteral("folded-utf8@example.com"));
    QVERIFY(event);
    // The folds of this fixture fall inside characters of several bytes. These texts come out
    // right just when the lines are joined as bytes before they are decoded.
    QCOMPARE(event->summary(), QStringLiteral("Grüße aus Köln"));
    QCOMPARE(event->description(), QStringLiteral("Preis: 12 €\n日本語のメモ"));
    QCOMPARE(event->location(), QStringLiteral("Raum \U0001F4C5 4"));

    // Long texts of wide characters are folded between characters.
    event->setDescription(
            QString(200, QChar(0x20AC)) + QStringLiteral("日本語") + QString(50, QChar(0xFC)),
            false);
    // The single letter shifts the wide characters: SUMMARY: and the a take 9 octets, each symbol
    // 4, so the limit of 75 falls inside the seventeenth symbol. A writer that folds by counting
    // alone would split it.
    event->setSummary(QStringLiteral("a") + QStringLiteral("\U0001F4C5").repeated(60), false);
    ICalFormat format;
    const QByteArray text = format.toString(calendar).toUtf8();
    const QString lines = lineProblem(text);
    QVERIFY2(lines.isEmpty(), qPrintable(lines));
    // Takes the first incidence of the document, which is enough here as the fixture is used for
    // this one event.
    const Incidence::Ptr back = format.fromString(QString::fromUtf8(text));
    QVERIFY(back);
    QCOMPARE(back->description(), event->description());
    QCOMPARE(back->summary(), event->summary());
}

void tst_ICalFormat::lineEndings()
{
    // The two files are meant to differ in their line breaks alone. One is checked in detail
    // below, and the last comparison extends the result to the other.
    const MemoryCalendar::Ptr crlf = loadFixture(QStringLiteral("line-endings-crlf.ics"));
    const MemoryCalendar::Ptr lf = loadFixture(QStringLiteral("line-endings-lf.ics"));
    QVERIFY(crlf);
    QVERIFY(lf);
    const Todo::Ptr todo = lf->todo(QStringLiteral("line-endings@example.com"));
    QVERIFY(todo);
    QCOMPARE(todo->summary(),
            QStringLiteral(
                    "Order new office chairs for the second floor before the budget closes"));
    QCOMPARE(todo->description(),
            QStringLiteral("Line one\nLine two, with a comma; and a semicolon"));
    QCOMPARE(todo->categories(),
            QStringList({QStringLiteral("Office"), QStringLiteral("Purchase")}));
    QCOMPARE(todo->alarms().size(), 1);
    QCOMPARE(todo->alarms().first()->endOffset(), Duration(-1, Duration::Days));
    // The argument order matters just for the message: a field that differs is printed with the
    // CRLF value first.
    const QString diff = calendarDifference(crlf, lf);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void tst_ICalFormat::rfc5545Examples()
{
    const MemoryCalendar::Ptr conference = loadFixture(QStringLiteral("rfc5545-conference.ics"));
    QVERIFY(conference);
    const Event::Ptr interop = conference->event(QStringLiteral("uid1@example.com"));
    QVERIFY(interop);
    QCOMPARE(interop->description(),
            QStringLiteral("Networld+Interop Conference and Exhibit\nAtlanta World Congress "
                           "Center\nAtlanta, Georgia"));
    QCOMPARE(interop->status(), Incidence::StatusConfirmed);
    QCOMPARE(interop->dtEnd(), QDateTime(QDate(1996, 9, 20), QTime(22, 0), Qt::UTC));

    // The VTIMEZONE names a zone the system knows, so that zone is used.
    const MemoryCalendar::Ptr meeting = loadFixture(QStringLiteral("rfc5545-meeting-new-york.ics"));
    QVERIFY(meeting);
    const Event::Ptr review = meeting->event(QStringLiteral("guid-1.example.com"));
    QVERIFY(review);
    QCOMPARE(review->dtStart(), QDateTime(QDate(1998, 3, 12), QTime(8, 30), newYork()));
    // Checked apart from the line above, since equal date-times can be in different zones. The
    // definition in the file must have been replaced by the system's zone.
    QCOMPARE(review->dtStart().timeZone(), newYork());
    QCOMPARE(review->attendees().size(), 1);
    QCOMPARE(review->attendees().first().cuType(), Attendee::Group);
    QVERIFY(review->attendees().first().RSVP());
    QCOMPARE(review->created(), QDateTime(QDate(1998, 3, 9), QTime(13, 0), Qt::UTC));

    const MemoryCalendar::Ptr planning =
            loadFixture(QStringLiteral("rfc5545-planning-meeting.ics"));
    QVERIFY(planning);
    const Event::Ptr lobby = planning->event(QStringLiteral("uid3@example.com"));
    QVERIFY(lobby);
    QCOMPARE(lobby->categories(),
            QStringList({QStringLiteral("MEETING"), QStringLiteral("PROJECT")}));
    QCOMPARE(lobby->attachments().size(), 1);
    QCOMPARE(lobby->attachments().first().uri(),
            QStringLiteral("ftp://example.com/pub/conf/bkgrnd.ps"));
    QCOMPARE(lobby->attachments().first().mimeType(), QStringLiteral("application/postscript"));

    const MemoryCalendar::Ptr taxes = loadFixture(QStringLiteral("rfc5545-todo-audio-alarm.ics"));
    QVERIFY(taxes);
    const Todo::Ptr todo = taxes->todo(QStringLiteral("uid4@example.com"));
    QVERIFY(todo);
    QCOMPARE(todo->revision(), 2);
    // The due time has neither a Z nor a zone, so it comes back floating and is not tied to the
    // zone of the calendar.
    QCOMPARE(todo->dtDue(), QDateTime(QDate(1998, 4, 15), QTime(0, 0), Qt::LocalTime));
    QCOMPARE(todo->status(), Incidence::StatusNeedsAction);
    QCOMPARE(todo->alarms().size(), 1);
    const Alarm::Ptr alarm = todo->alarms().first();
    QCOMPARE(alarm->type(), Alarm::Audio);
    QCOMPARE(alarm->time(), QDateTime(QDate(1998, 4, 3), QTime(12, 0), Qt::UTC));
    QCOMPARE(alarm->audioFile(), QStringLiteral("http://example.com/pub/audio-files/ssbanner.aud"));
    QCOMPARE(alarm->repeatCount(), 4);
    QCOMPARE(alarm->snoozeTime(), Duration(3600));

    const MemoryCalendar::Ptr minutes = loadFixture(QStringLiteral("rfc5545-journal.ics"));
    QVERIFY(minutes);
    const Journal::Ptr journal = minutes->journal(QStringLiteral("uid5@example.com"));
    QVERIFY(journal);
    QCOMPARE(journal->status(), Incidence::StatusDraft);
    QCOMPARE(journal->categories(),
            QStringList({QStringLiteral("Project Report"), QStringLiteral("XYZ"),
                    QStringLiteral("Weekly Meeting")}));
    QVERIFY(journal->description().startsWith(
            QLatin1String("Project xyz Review Meeting Minutes\n")));
    QVERIFY(journal->description().contains(QLatin1String("John Smith, Jane Doe, Jim Dandy")));

    const MemoryCalendar::Ptr allDay = loadFixture(QStringLiteral("rfc5545-all-day.ics"));
    QVERIFY(allDay);
    const Event::Ptr anniversary =
            allDay->event(QStringLiteral("19970901T130000Z-123403@example.com"));
    QVERIFY(anniversary);
    QVERIFY(anniversary->allDay());
    QVERIFY(anniversary->recurs());
    QCOMPARE(anniversary->secrecy(), Incidence::SecrecyConfidential);
    // The recurrence is asked for a date far ahead, to show that a yearly rule without an end goes
    // on.
    QVERIFY(anniversary->recursOn(QDate(2030, 11, 2), berlin()));
    const Event::Ptr festival =
            allDay->event(QStringLiteral("20070423T123432Z-541111@example.com"));
    QVERIFY(festival);
    QCOMPARE(festival->dtStart().date(), QDate(2007, 6, 28));
    // iCalendar text names the day after the last one as the end of an all-day event, while
    // dtEnd() gives the last day itself.
    QCOMPARE(festival->dtEnd().date(), QDate(2007, 7, 8));
}

// --- Rules and durations ----------------------------------------------------

void tst_ICalFormat::ruleText_data()
{
    // The first column is the bare value of the rule, as it is given to the reader. The second is
    // the whole property line with name and line break, as the writer returns it.
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("written");
    QTest::newRow("weekly on Monday and the last Friday")
            << QStringLiteral("FREQ=WEEKLY;COUNT=3;BYDAY=MO,-1FR")
            << QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=3;BYDAY=MO,-1FR\r\n");
    // Sunday as the start of the week is not the default and has to be written; the row also mixes
    // a day counted from the start with one from the end of the month.
    QTest::newRow("interval and week start Sunday")
            << QStringLiteral("FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1,-1;WKST=SU")
            << QStringLiteral("RRULE:FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1,-1;WKST=SU\r\n");
    // An interval of 1 is the default, so it is read but left out when written. This is the row
    // whose output is shorter than its input.
    QTest::newRow("interval 1 is not written")
            << QStringLiteral("FREQ=DAILY;INTERVAL=1") << QStringLiteral("RRULE:FREQ=DAILY\r\n");
    QTest::newRow("until in UTC")
            << QStringLiteral("FREQ=YEARLY;UNTIL=20301231T230000Z;BYMONTH=3")
            << QStringLiteral("RRULE:FREQ=YEARLY;UNTIL=20301231T230000Z;BYMONTH=3\r\n");
    QTest::newRow("set position")
            << QStringLiteral("FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1")
            << QStringLiteral("RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\r\n");
}

void tst_ICalFormat::ruleText()
{
    QFETCH(QString, rule);
    QFETCH(QString, written);
    ICalFormat format;
    RecurrenceRule recurrenceRule;
    // The start is set before the text is read, as a rule needs one to be complete and the text of
    // an RRULE does not contain it.
    recurrenceRule.setStartDt(QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC));
    QVERIFY(format.fromString(&recurrenceRule, rule));
    // The rule keeps its text as libical renders it.
    QCOMPARE(recurrenceRule.rrule(), written.mid(6).trimmed());
    // The line is built from the fields of the rule, not copied from the input, as the row with an
    // interval of 1 shows.
    QCOMPARE(format.toString(&recurrenceRule), written);

    // The written text reads back as an equal rule.
    RecurrenceRule again;
    // Both rules get the same start, or they would differ in it although their text is the same.
    again.setStartDt(recurrenceRule.startDt());
    QVERIFY(format.fromString(&again, written.mid(6).trimmed()));
    QVERIFY(again == recurrenceRule);
}

void tst_ICalFormat::badRuleText_data()
{
    QTest::addColumn<QString>("rule");
    // Each text fails at another point: the frequency, a weekday, and the form as a whole.
    QTest::newRow("unknown frequency") << QStringLiteral("FREQ=SOMETIMES");
    QTest::newRow("unknown weekday") << QStringLiteral("FREQ=WEEKLY;BYDAY=XX");
    QTest::newRow("not a rule") << QStringLiteral("every other Tuesday");
}

void tst_ICalFormat::badRuleText()
{
    QFETCH(QString, rule);
    ICalFormat format;
    RecurrenceRule recurrenceRule;
    // The rule is made a daily one beforehand, so that a failed read which reset it would be
    // noticed.
    recurrenceRule.setRecurrenceType(RecurrenceRule::PeriodDaily);
    const RecurrenceRule before(recurrenceRule);
    QVERIFY(!format.fromString(&recurrenceRule, rule));
    QVERIFY(recurrenceRule == before);
    // A null target is refused with false, and a null rule gives an empty text. The cast in the
    // next line picks the overload for rules among the versions of toString().
    QVERIFY(!format.fromString(nullptr, QStringLiteral("FREQ=DAILY")));
    QCOMPARE(format.toString(static_cast<RecurrenceRule *>(nullptr)), QString());
}

void tst_ICalFormat::durationText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<QString>("written");
    // A week has no unit of its own in Duration: it is read as 7 days, and 7 days are written as a
    // week again.
    QTest::newRow("one week is 7 days")
            << QStringLiteral("P1W") << Duration(7, Duration::Days) << QStringLiteral("P1W");
    QTest::newRow("two weeks") << QStringLiteral("P2W") << Duration(14, Duration::Days)
                               << QStringLiteral("P2W");
    // Days mixed with a time become seconds: 86400 + 3600 = 90000. The unit of days is lost with
    // that, so it is written back as 25 hours.
    QTest::newRow("a day and an hour")
            << QStringLiteral("P1DT1H") << Duration(90000) << QStringLiteral("PT25H");
    QTest::newRow("minus a quarter hour")
            << QStringLiteral("-PT15M") << Duration(-900) << QStringLiteral("-PT15M");
    // Three days are not a whole number of weeks and stay in days.
    QTest::newRow("three days") << QStringLiteral("P3D") << Duration(3, Duration::Days)
                                << QStringLiteral("P3D");
    QTest::newRow("nothing") << QStringLiteral("PT0S") << Duration(0) << QStringLiteral("PT0S");
}

void tst_ICalFormat::durationText()
{
    QFETCH(QString, text);
    QFETCH(Duration, duration);
    QFETCH(QString, written);
    ICalFormat format;
    QCOMPARE(format.durationFromString(text), duration);
    QCOMPARE(format.toString(duration), written);
    // Text that is no duration gives a default Duration and raises nothing the caller could see
    // here.
    QCOMPARE(format.durationFromString(QStringLiteral("soon")), Duration());
}

// --- iTIP -------------------------------------------------------------------

void tst_ICalFormat::createMessage_data()
{
    // The method travels as int because the test table needs a plain type; the test casts it back.
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("methodText");
    QTest::newRow("publish") << int(iTIPPublish) << QByteArray("PUBLISH");
    QTest::newRow("request") << int(iTIPRequest) << QByteArray("REQUEST");
    QTest::newRow("reply") << int(iTIPReply) << QByteArray("REPLY");
    QTest::newRow("add") << int(iTIPAdd) << QByteArray("ADD");
    QTest::newRow("cancel") << int(iTIPCancel) << QByteArray("CANCEL");
    QTest::newRow("refresh") << int(iTIPRefresh) << QByteArray("REFRESH");
    QTest::newRow("counter") << int(iTIPCounter) << QByteArray("COUNTER");
    QTest::newRow("decline counter") << int(iTIPDeclineCounter) << QByteArray("DECLINECOUNTER");
}

void tst_ICalFormat::createMessage()
{
    QFETCH(int, method);
    QFETCH(QByteArray, methodText);

    const Event::Ptr event = meeting();
    ICalFormat format;
    // DTSTAMP has whole seconds. A message made at 10:00:00.9 is stamped 10:00:00 and would seem
    // older than the moment before it, so one second is allowed.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QByteArray text = format.createScheduleMessage(event, iTIPMethod(method)).toUtf8();
    QVERIFY(libicalErrors(text).isEmpty());
    QCOMPARE(propertyLine(text, ICAL_VCALENDAR_COMPONENT, ICAL_METHOD_PROPERTY),
            "METHOD:" + methodText);
    QCOMPARE(propertyLine(text, ICAL_VCALENDAR_COMPONENT, ICAL_PRODID_PROPERTY),
            "PRODID:" + CalFormat::productId().toUtf8());
    QCOMPARE(outline(text), QStringList {QStringLiteral("VEVENT meeting-42@example.com")});

    // A fresh stamp, not the incidence's last-modified time.
    const QByteArray stamp = propertyLine(text, ICAL_VEVENT_COMPONENT, ICAL_DTSTAMP_PROPERTY);
    // The first eight characters are the name DTSTAMP and its colon. The Z is matched as a plain
    // letter, so the result does not know yet that it is in UTC.
    const QDateTime stamped = QDateTime::fromString(
            QString::fromLatin1(stamp.mid(8)), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QVERIFY2(stamped.isValid(), stamp.constData());
    // Date and time are put together again as UTC, which the parsing above left out. Without that,
    // the comparison would be off by the local offset.
    QVERIFY(QDateTime(stamped.date(), stamped.time(), Qt::UTC) >= before);

    const QByteArray status =
            propertyLine(text, ICAL_VEVENT_COMPONENT, ICAL_REQUESTSTATUS_PROPERTY);
    // A reply has to say how the request was handled; the other methods must not carry such a
    // status.
    if (method == iTIPReply)
        QVERIFY2(status.startsWith("REQUEST-STATUS:2.0"), status.constData());
    else
        QVERIFY(status.isEmpty());

    // Read back, the message carries the method and the incidence.
    MemoryCalendar::Ptr calendar = newCalendar();
    QuietLog quiet("brava.velmora.warning=false");
    // The same format reads its own message, with a calendar that does not hold the meeting.
    const ScheduleMessage::Ptr message =
            format.parseScheduleMessage(calendar, QString::fromUtf8(text));
    QVERIFY(message);
    QCOMPARE(int(message->method()), method);
    QVERIFY(message->event());
    QCOMPARE(message->event()->uid(), event->uid());
    // The calendar does not hold the meeting: a PUBLISH or REQUEST of it is new.
    const ScheduleMessage::Status expected = method == iTIPPublish ? ScheduleMessage::PublishNew
            : method == iTIPRequest                                ? ScheduleMessage::RequestNew
                                                                   : ScheduleMessage::Unknown;
    QCOMPARE(message->status(), expected);
    // A message that was understood leaves no error text, including the methods whose status is
    // Unknown.
    QVERIFY(message->error().isEmpty());
}

void tst_ICalFormat::messageTimes_data()
{
    QTest::addColumn<Incidence::Ptr>("incidence");
    QTest::addColumn<QByteArray>("start");
    // The components of the message in their order. Unlike in a calendar written with toString(),
    // the zones stand before the incidence here.
    QTest::addColumn<QStringList>("parts");

    // 10:00 in Berlin in June is 08:00 UTC. A single occurrence is fixed by its instant, so the
    // message can do without a zone definition.
    QTest::newRow("single timed event: UTC, no zone")
            << Incidence::Ptr(meeting()) << QByteArray("DTSTART:20240603T080000Z")
            << QStringList {QStringLiteral("VEVENT meeting-42@example.com")};

    Event::Ptr recurring = meeting();
    // The rule makes the difference to the first row. A series in UTC would move by an hour when
    // the clocks change, so the start stays in its zone and the definition is sent along.
    recurring->recurrence()->setWeekly(1);
    QTest::newRow("recurring event keeps its zone")
            << Incidence::Ptr(recurring) << QByteArray("DTSTART;TZID=Europe/Berlin:20240603T100000")
            << QStringList({QStringLiteral("VTIMEZONE Europe/Berlin"),
                       QStringLiteral("VEVENT meeting-42@example.com")});

    // A date has no zone, and turning it into UTC could move it to another day; it is expected
    // unchanged, without any zone definition.
    Event::Ptr allDay = meeting(QDateTime(QDate(2024, 6, 3), QTime(0, 0), Qt::LocalTime));
    allDay->setAllDay(true);
    QTest::newRow("all-day event keeps its date")
            << Incidence::Ptr(allDay) << QByteArray("DTSTART;VALUE=DATE:20240603")
            << QStringList {QStringLiteral("VEVENT meeting-42@example.com")};

    Event::Ptr twoZones = meeting();
    // 05:00 in New York is 11:00 in Berlin, an hour after the start, so the event is still valid.
    // The second zone has to be defined too, after the one of the start.
    twoZones->setDtEnd(QDateTime(QDate(2024, 6, 3), QTime(5, 0), newYork()));
    twoZones->recurrence()->setDaily(1);
    QTest::newRow("recurring event with an end in another zone")
            << Incidence::Ptr(twoZones) << QByteArray("DTSTART;TZID=Europe/Berlin:20240603T100000")
            << QStringList({QStringLiteral("VTIMEZONE Europe/Berlin"),
                       QStringLiteral("VTIMEZONE America/New_York"),
                       QStringLiteral("VEVENT meeting-42@example.com")});

    Todo::Ptr todo(new Todo);
    todo->setUid(QStringLiteral("task@example.com"));
    // 09:00 in Tokyo is midnight UTC of the same day, so a conversion in the wrong direction would
    // show in the hour and the missing Z in the form.
    todo->setDtStart(QDateTime(QDate(2024, 6, 3), QTime(9, 0), tokyo()));
    todo->setDtDue(QDateTime(QDate(2024, 6, 4), QTime(9, 0), tokyo()), true);
    QTest::newRow("single to-do: UTC")
            << Incidence::Ptr(todo) << QByteArray("DTSTART:20240603T000000Z")
            << QStringList {QStringLiteral("VTODO task@example.com")};

    Journal::Ptr journal(new Journal);
    journal->setUid(QStringLiteral("notes@example.com"));
    journal->setDtStart(QDateTime(QDate(2024, 6, 3), QTime(9, 0), tokyo()));
    // The journal does not recur either, yet it keeps its zone: the change to UTC applies to the
    // single event and to-do above and not to it.
    QTest::newRow("journal as it is")
            << Incidence::Ptr(journal) << QByteArray("DTSTART;TZID=Asia/Tokyo:20240603T090000")
            << QStringList({QStringLiteral("VTIMEZONE Asia/Tokyo"),
                       QStringLiteral("VJOURNAL notes@example.com")});
}

void tst_ICalFormat::messageTimes()
{
    QFETCH(Incidence::Ptr, incidence);
    QFETCH(QByteArray, start);
    QFETCH(QStringList, parts);

    ICalFormat format;
    const QByteArray text = format.createScheduleMessage(incidence, iTIPRequest).toUtf8();
    QCOMPARE(outline(text), parts);
    // The line breaks on both sides make this a match of the whole line, so a start with further
    // parameters or a longer value does not pass.
    QVERIFY2(text.contains(QByteArray("\r\n" + start + "\r\n")), text.constData());
    QVERIFY(libicalErrors(text).isEmpty());
    const QString lines = lineProblem(text);
    QVERIFY2(lines.isEmpty(), qPrintable(lines));

    // The message reads back at the same instants.
    MemoryCalendar::Ptr calendar = newCalendar();
    QuietLog quiet("brava.velmora.warning=false");
    const ScheduleMessage::Ptr message =
            format.parseScheduleMessage(calendar, QString::fromUtf8(text));
    QVERIFY(message);
    // Compares instants, so a start sent in UTC equals the one in Berlin or Tokyo it was made
    // from.
    QCOMPARE(message->event()->dtStart(), incidence->dtStart());
}

void tst_ICalFormat::messageKeepsIncidence()
{
    const Event::Ptr event = meeting();
    // The clone is the state before the call. Writing the message converts times to UTC, and this
    // must not reach the caller's event.
    const Event::Ptr copy(event->clone());
    ICalFormat format;
    QVERIFY(!format.createScheduleMessage(event, iTIPRequest).isEmpty());
    QVERIFY2(*event == *copy, qPrintable(difference(copy, event)));
    // Asked for by itself, because the same instant in UTC would still compare equal as a
    // date-time.
    QCOMPARE(event->dtStart().timeZone(), berlin());
}

void tst_ICalFormat::messageWithSchedulingId()
{
    // Recipients know the item by the organizer's id: the message's UID is
    // the scheduling id, and the private mapping is not sent.
    const Event::Ptr event = meeting();
    event->setSchedulingID(QStringLiteral("organizer-id@example.com"));
    ICalFormat format;
    const QByteArray text = format.createScheduleMessage(event, iTIPRequest).toUtf8();
    QCOMPARE(propertyLine(text, ICAL_VEVENT_COMPONENT, ICAL_UID_PROPERTY),
            QByteArray("UID:organizer-id@example.com"));
    // The property that maps the scheduling id to the local uid is of use in the own calendar
    // alone, and a message must not reveal it.
    QVERIFY(!text.contains("X-OSTREL-PELLUN-ID"));
    // The exchange of the two ids is made for the message; the event itself keeps both as they
    // were.
    QCOMPARE(event->uid(), QStringLiteral("meeting-42@example.com"));
    QCOMPARE(event->schedulingID(), QStringLiteral("organizer-id@example.com"));
}

void tst_ICalFormat::messageWithoutIncidence()
{
    ICalFormat format;
    const QByteArray empty =
            format.createScheduleMessage(IncidenceBase::Ptr(), iTIPRequest).toUtf8();
    // Without an incidence the result is still a calendar, but one with neither a component nor a
    // METHOD.
    QVERIFY(empty.startsWith("BEGIN:VCALENDAR\r\n"));
    QVERIFY(outline(empty).isEmpty());
    QVERIFY(propertyLine(empty, ICAL_VCALENDAR_COMPONENT, ICAL_METHOD_PROPERTY).isEmpty());

    // With a real meeting and no method the result is just as empty, so no event goes out without
    // saying what is to be done with it.
    const QByteArray unknown = format.createScheduleMessage(meeting(), iTIPNoMethod).toUtf8();
    QVERIFY(propertyLine(unknown, ICAL_VCALENDAR_COMPONENT, ICAL_METHOD_PROPERTY).isEmpty());
    QVERIFY(!unknown.contains("BEGIN:VEVENT"));
}

void tst_ICalFormat::classify_data()
{
    // Each row gives the revision the calendar holds and the one in the message, and whether the
    // message also moves the event by a day.
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("heldRevision");
    QTest::addColumn<int>("sentRevision");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<int>("status");

    // A published event that the calendar knows already counts as an update, where the same
    // message to an empty calendar would be new.
    QTest::newRow("publish of a held event")
            << int(iTIPPublish) << 0 << 1 << false << int(ScheduleMessage::PublishUpdate);
    QTest::newRow("request with a higher sequence")
            << int(iTIPRequest) << 1 << 2 << false << int(ScheduleMessage::RequestUpdate);
    // A lower sequence with a newer stamp is libical's MISSEQUENCED.
    QTest::newRow("request with a lower sequence")
            << int(iTIPRequest) << 3 << 1 << false << int(ScheduleMessage::Unknown);
    // The start changes along with the higher sequence. That alone turns the status from the
    // update of the row above into Unknown.
    QTest::newRow("rescheduling request")
            << int(iTIPRequest) << 1 << 2 << true << int(ScheduleMessage::Unknown);
    QTest::newRow("reply") << int(iTIPReply) << 1 << 1 << false << int(ScheduleMessage::Unknown);
    QTest::newRow("cancel") << int(iTIPCancel) << 1 << 2 << false << int(ScheduleMessage::Unknown);
}

void tst_ICalFormat::classify()
{
    QFETCH(int, method);
    QFETCH(int, heldRevision);
    QFETCH(int, sentRevision);
    QFETCH(bool, moved);
    QFETCH(int, status);

    MemoryCalendar::Ptr calendar = newCalendar();
    // The calendar gets this object and the message is made from a clone, so a change to the
    // message's version does not touch the one held.
    const Event::Ptr held = meeting();
    held->setRevision(heldRevision);
    calendar->addEvent(held);

    const Event::Ptr sent(held->clone());
    sent->setRevision(sentRevision);
    if (moved)
        sent->setDtStart(sent->dtStart().addDays(1));
    ICalFormat format;
    const QString text = format.createScheduleMessage(sent, iTIPMethod(method));

    // Taken after the message was written and before it is parsed, so the comparison below is
    // about the parsing alone.
    const Event::Ptr before(held->clone());
    QuietLog quiet("brava.velmora.warning=false");
    const ScheduleMessage::Ptr message = format.parseScheduleMessage(calendar, text);
    QVERIFY(message);
    QCOMPARE(int(message->status()), status);
    QCOMPARE(int(message->method()), method);
    // The format takes over the zone of the calendar it was given.
    QCOMPARE(format.timeZone(), berlin());
    // Classifying leaves the calendar's own copy alone.
    QVERIFY(*calendar->event(held->uid()) == *before);
    // Parsing gives the caller a message to decide on; it must not add the event to the calendar
    // or remove the one that is there.
    QCOMPARE(calendar->rawEvents().size(), 1);
}

void tst_ICalFormat::classifyObsolete()
{
    // RFC 5546's request of 1997 against a copy of the same sequence stamped
    // later.
    MemoryCalendar::Ptr calendar = newCalendar();
    Event::Ptr held(new Event);
    held->setUid(QStringLiteral("calsrv.example.com-873970198738777@example.com"));
    held->setDtStart(QDateTime(QDate(1997, 7, 1), QTime(20, 0), Qt::UTC));
    held->setDtEnd(QDateTime(QDate(1997, 7, 1), QTime(21, 0), Qt::UTC));
    // The modification time is what the copy counts as its stamp. It lies after that of the
    // message, so at the same sequence the message is the older one.
    held->setLastModified(QDateTime(QDate(1997, 6, 20), QTime(8, 0), Qt::UTC));
    calendar->addEvent(held);

    ICalFormat format;
    QuietLog quiet("brava.velmora.warning=false");
    const ScheduleMessage::Ptr message = format.parseScheduleMessage(
            calendar, QString::fromUtf8(fixture(QStringLiteral("rfc5546-request.ics"))));
    QVERIFY(message);
    QCOMPARE(message->status(), ScheduleMessage::Obsolete);
}

void tst_ICalFormat::classifyOddStamps_data()
{
    // libical's classification aborts the process when one DTSTAMP is in
    // UTC and the other is not; messages from the wild carry all of these.
    QTest::addColumn<QByteArray>("stamp");
    QTest::newRow("floating DTSTAMP") << QByteArray("DTSTAMP:20240601T120000\r\n");
    QTest::newRow("DTSTAMP with a TZID")
            << QByteArray("DTSTAMP;TZID=Europe/Berlin:20240601T120000\r\n");
    QTest::newRow("DTSTAMP as a DATE") << QByteArray("DTSTAMP;VALUE=DATE:20240601\r\n");
    // An empty value leaves the line out altogether, since the stamp brings its own line break
    // with it.
    QTest::newRow("no DTSTAMP") << QByteArray();
}

void tst_ICalFormat::classifyOddStamps()
{
    QFETCH(QByteArray, stamp);
    MemoryCalendar::Ptr calendar = newCalendar();
    // The calendar has to hold an event with the same uid. Without it there would be nothing to
    // compare the stamps with, and the case would not be reached.
    calendar->addEvent(meeting());

    const QByteArray text = "BEGIN:VCALENDAR\r\nPRODID:-//Example//Mailer 2//EN\r\nVERSION:2.0\r\n"
                            "METHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:meeting-42@example.com\r\n"
            + stamp
            + "SEQUENCE:1\r\nDTSTART:20240603T080000Z\r\nDTEND:20240603T090000Z\r\n"
              "SUMMARY:Planning\r\nORGANIZER:mailto:ada@example.com\r\n"
              "ATTENDEE:mailto:bob@example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ICalFormat format;
    QuietLog quiet("brava.velmora.warning=false");
    const ScheduleMessage::Ptr message =
            format.parseScheduleMessage(calendar, QString::fromUtf8(text));
    // Getting here at all is the main point. The status is not compared, as the rows are about the
    // message being read and not about how it ranks.
    QVERIFY(message);
    QCOMPARE(message->method(), iTIPRequest);
    QCOMPARE(message->event()->uid(), QStringLiteral("meeting-42@example.com"));
}

void tst_ICalFormat::rfc5546Messages_data()
{
    // The type is a column of its own because one of the messages carries a free/busy record and
    // not an event.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("type");
    QTest::newRow("publish") << QStringLiteral("rfc5546-publish.ics") << int(iTIPPublish)
                             << int(IncidenceBase::TypeEvent);
    QTest::newRow("request") << QStringLiteral("rfc5546-request.ics") << int(iTIPRequest)
                             << int(IncidenceBase::TypeEvent);
    QTest::newRow("reply") << QStringLiteral("rfc5546-reply.ics") << int(iTIPReply)
                           << int(IncidenceBase::TypeEvent);
    QTest::newRow("cancel") << QStringLiteral("rfc5546-cancel.ics") << int(iTIPCancel)
                            << int(IncidenceBase::TypeEvent);
    QTest::newRow("free/busy reply") << QStringLiteral("rfc5546-freebusy-reply.ics")
                                     << int(iTIPReply) << int(IncidenceBase::TypeFreeBusy);
}

void tst_ICalFormat::rfc5546Messages()
{
    QFETCH(QString, file);
    QFETCH(int, method);
    QFETCH(int, type);

    // A calendar in New York and not in the usual Berlin, so that the check of the format's zone
    // below cannot pass by accident.
    MemoryCalendar::Ptr calendar = newCalendar(newYork());
    ICalFormat format;
    QuietLog quiet("brava.velmora.warning=false");
    const ScheduleMessage::Ptr message =
            format.parseScheduleMessage(calendar, QString::fromUtf8(fixture(file)));
    QVERIFY(message);
    QCOMPARE(int(message->method()), method);
    QCOMPARE(int(message->event()->type()), type);
    // The calendar is empty: a PUBLISH or REQUEST is new.
    const ScheduleMessage::Status status = method == iTIPPublish ? ScheduleMessage::PublishNew
            : method == iTIPRequest                              ? ScheduleMessage::RequestNew
                                                                 : ScheduleMessage::Unknown;
    QCOMPARE(message->status(), status);
    QCOMPARE(format.timeZone(), newYork());
    QVERIFY(!format.exception());
    // Even a new event is not added; that is left to whoever handles the message.
    QVERIFY(calendar->rawIncidences().isEmpty());
}

void tst_ICalFormat::badMessages_data()
{
    // Each row stops the parser at a later step: no text, text that is no calendar, a calendar
    // without method, and a method with nothing it could apply to.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("empty") << QString() << int(Exception::EmptyMessage);
    QTest::newRow("not iCalendar")
            << QStringLiteral("Dear Bob, see you on Monday.") << int(Exception::MessageSyntaxError);
    // Made from a message that is valid otherwise, so that the missing METHOD is the one reason to
    // refuse it.
    QString noMethod = QString::fromUtf8(fixture(QStringLiteral("rfc5546-request.ics")));
    noMethod.remove(QStringLiteral("METHOD:REQUEST\r\n"));
    QTest::newRow("no METHOD") << noMethod << int(Exception::NoMethodProperty);
    // A zone definition is a component, but not one that can be scheduled.
    QTest::newRow("nothing to schedule")
            << QStringLiteral("BEGIN:VCALENDAR\r\nPRODID:-//x//y//EN\r\nVERSION:2.0\r\n"
                              "METHOD:REQUEST\r\nBEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
                              "END:VTIMEZONE\r\nEND:VCALENDAR\r\n")
            << int(Exception::NoIncidenceInMessage);
}

void tst_ICalFormat::badMessages()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    ICalFormat format;
    // An exception from some earlier call is planted here. The code found at the end must be the
    // new one, so parsing has to replace it.
    format.setException(new Exception(Exception::LoadError));
    MemoryCalendar::Ptr calendar = newCalendar();
    QVERIFY(!format.parseScheduleMessage(calendar, text));
    QCOMPARE(exceptionCode(format), code);
}

void tst_ICalFormat::unknownMethod()
{
    QString text = QString::fromUtf8(fixture(QStringLiteral("rfc5546-request.ics")));
    // A name that iCalendar allows but that is none of the known methods. The message is still
    // returned, so the caller can look at its content.
    text.replace(QStringLiteral("METHOD:REQUEST"), QStringLiteral("METHOD:X-PROPOSE"));
    ICalFormat format;
    MemoryCalendar::Ptr calendar = newCalendar();
    QuietLog quiet("brava.velmora.warning=false");
    const ScheduleMessage::Ptr message = format.parseScheduleMessage(calendar, text);
    QVERIFY(message);
    QCOMPARE(message->method(), iTIPNoMethod);
    QCOMPARE(ScheduleMessage::methodName(message->method()), QStringLiteral("Unknown"));
    QCOMPARE(message->event()->uid(),
            QStringLiteral("calsrv.example.com-873970198738777@example.com"));
}

void tst_ICalFormat::freeBusy()
{
    ICalFormat format;
    // RFC 5545's example record carries no UID.
    QTest::ignoreMessage(QtWarningMsg,
            "The incidence didn't have any UID! Report a bug to the application that generated "
            "this file.");
    const FreeBusy::Ptr busy = format.parseFreeBusy(
            QString::fromUtf8(fixture(QStringLiteral("rfc5545-freebusy.ics"))));
    // The record is usable although it has no UID; the announced warning is all that comes of it.
    QVERIFY(busy);
    QCOMPARE(busy->dtStart(), QDateTime(QDate(1998, 3, 13), QTime(14, 17, 11), Qt::UTC));
    QCOMPARE(busy->dtEnd(), QDateTime(QDate(1998, 4, 10), QTime(14, 17, 11), Qt::UTC));
    // Three periods are expected, and the first is checked by its start, so their order counts as
    // well.
    QCOMPARE(busy->busyPeriods().size(), 3);
    QCOMPARE(busy->busyPeriods().first().start(),
            QDateTime(QDate(1998, 3, 14), QTime(23, 30), Qt::UTC));
    QCOMPARE(busy->organizer().email(), QStringLiteral("jsmith@example.com"));

    // Two records in one text are merged into one.
    QString two = QString::fromUtf8(fixture(QStringLiteral("rfc5546-freebusy-reply.ics")));
    // Everything from the first record on, including the end of the calendar; the next lines cut
    // out the record itself.
    const QString record = two.mid(two.indexOf(QLatin1String("BEGIN:VFREEBUSY")));
    // END:VFREEBUSY has 13 characters and the line break 2, hence the 15 added to its position.
    // One period of the copy is moved from 09:00 to 17:00, so that it adds something the first
    // record does not have.
    two.insert(two.indexOf(QLatin1String("END:VCALENDAR")),
            record.left(record.indexOf(QLatin1String("END:VFREEBUSY")) + 15)
                    .replace(QStringLiteral("T090000Z/PT1H"), QStringLiteral("T170000Z/PT1H")));
    const FreeBusy::Ptr merged = format.parseFreeBusy(two);
    QVERIFY(merged);
    QCOMPARE(merged->busyPeriods().size(), 4);

    // A calendar without such a record and a text that is no calendar both give null. Neither
    // leaves an exception, as the last check shows.
    QVERIFY(!format.parseFreeBusy(
            QString::fromUtf8(fixture(QStringLiteral("rfc5545-journal.ics")))));
    QVERIFY(!format.parseFreeBusy(QStringLiteral("no calendar here")));
    QVERIFY(!format.exception());
}

// --- Files ------------------------------------------------------------------

void tst_ICalFormat::loadBlank_data()
{
    // Both contents are accepted as an empty calendar when they come from a file. Given as text,
    // an empty document is a syntax error, as in malformed_data().
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("white space only") << QByteArray(" \r\n\t\n  \r\n");
}

void tst_ICalFormat::loadBlank()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("blank.ics"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    MemoryCalendar::Ptr calendar = newCalendar();
    ICalFormat format;
    // An old exception is set so that the test can see it disappear: a load that succeeds must not
    // leave an earlier failure behind.
    format.setException(new Exception(Exception::LoadError));
    QVERIFY(format.load(calendar, path));
    QVERIFY(!format.exception());
    QVERIFY(calendar->rawIncidences().isEmpty());
}

void tst_ICalFormat::loadAddsNotebook()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("team.ics"));
    // The fixture is copied to a path that is new for each run, because that path is going to be
    // the name of the notebook.
    QVERIFY(QFile::copy(QFINDTESTDATA(QStringLiteral("data/series-exceptions.ics")), path));

    MemoryCalendar::Ptr calendar = newCalendar();
    ICalFormat format;
    QVERIFY(format.load(calendar, path));
    // Loading creates a notebook named after the file and assigns the incidences to it, though the
    // caller asked for none.
    QVERIFY(calendar->hasValidNotebook(path));
    QCOMPARE(calendar->notebook(QStringLiteral("standup@example.com")), path);
    QCOMPARE(format.loadedProductId(), QStringLiteral("-//Example Corp//Team Calendar 2.1//EN"));
}

void tst_ICalFormat::loadVCalendar()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.vcs"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A version of 1.0 and nothing else unusual, so that the version is what makes the load fail.
    file.write("BEGIN:VCALENDAR\r\nPRODID:-//Old Phone//EN\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n"
               "DTSTART:20010401T090000\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    file.close();

    MemoryCalendar::Ptr calendar = newCalendar();
    ICalFormat format;
    QTest::ignoreMessage(
            QtWarningMsg, qPrintable(path + QLatin1String(" is not a valid iCalendar file")));
    QVERIFY(!format.load(calendar, path));
    // Not GotVCalendar1: the file storage falls back to the vCalendar reader
    // on this code.
    QCOMPARE(exceptionCode(format), int(Exception::ICalSyntaxError));
    // The failure comes before anything is added, so the next reader gets a calendar that is still
    // empty.
    QVERIFY(calendar->rawIncidences().isEmpty());
}

void tst_ICalFormat::loadMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.ics"));
    MemoryCalendar::Ptr calendar = newCalendar();
    ICalFormat format;
    QTest::ignoreMessage(
            QtCriticalMsg, qPrintable(QLatin1String("load error: unable to open ") + path));
    // The message is announced with the full path, so the test also fixes what a user finds in the
    // log.
    QVERIFY(!format.load(calendar, path));
    QCOMPARE(exceptionCode(format), int(Exception::CannotOpenForLoad));
    // The notebook for the path must not be there after a load that never got to read anything.
    QVERIFY(!calendar->hasValidNotebook(path));
}

void tst_ICalFormat::saveKeepsBackup()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calendar.ics"));

    const MemoryCalendar::Ptr first = loadFixture(QStringLiteral("rfc5545-conference.ics"));
    const MemoryCalendar::Ptr second = loadFixture(QStringLiteral("rfc5545-journal.ics"));
    QVERIFY(first && second);
    ICalFormat format;
    QVERIFY(format.save(first, path));
    // The first save finds no older file, so there is nothing to keep and no backup may appear.
    QVERIFY(!QFile::exists(path + QLatin1Char('~')));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray firstText = written.readAll();
    written.close();
    QCOMPARE(QString::fromUtf8(firstText), format.toString(first));

    // This save does find an older file. Its content is moved to the name with a tilde, byte for
    // byte as the first save wrote it.
    QVERIFY(format.save(second, path));
    QFile backup(path + QLatin1Char('~'));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), firstText);

    MemoryCalendar::Ptr read = newCalendar();
    QVERIFY(format.load(read, path));
    QVERIFY(read->journal(QStringLiteral("uid5@example.com")));
    // The file holds the second calendar alone; saving replaces the content and does not add to
    // it.
    QVERIFY(!read->event(QStringLiteral("uid1@example.com")));
}

void tst_ICalFormat::saveFailure_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("code");
    QTest::newRow("directory does not exist")
            << QStringLiteral("missing/sub/calendar.ics") << int(Exception::CannotOpenForSave);
    // The file itself may be named, but the save file's temporary name beside
    // it is longer than a file name may be.
    QTest::newRow("no room for the temporary file") << QString(250, QLatin1Char('c'))
                    + QLatin1String(".ics") << int(Exception::CannotWriteFile);
    // saveFailure() takes the write permission from this directory. The code is the one for a file
    // that cannot be opened, as for the missing directory.
    QTest::newRow("directory not writable")
            << QStringLiteral("locked/calendar.ics") << int(Exception::CannotOpenForSave);
}

void tst_ICalFormat::saveFailure()
{
    QFETCH(QString, where);
    QFETCH(int, code);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(where);
    // The directory the file would be in. The preparations below create it, remove it again or
    // lock it, depending on the row.
    const QString folder = QFileInfo(path).absolutePath();

    QByteArray old;
    // An older file is put in place first, so that the test can show afterwards that a failed save
    // did not damage it.
    if (QDir().mkpath(folder)) {
        QFile previous(path);
        if (previous.open(QIODevice::WriteOnly)) {
            old = fixture(QStringLiteral("rfc5545-journal.ics"));
            previous.write(old);
        }
    }
    if (where.startsWith(QLatin1String("missing/"))) {
        // The directory is removed with the file just written, and old is cleared with it, so that
        // the last check expects no file.
        QVERIFY(QDir(folder).removeRecursively());
        old.clear();
    }
    if (where.startsWith(QLatin1String("locked/"))) {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // File permissions do not bind every user, root for one. If a test file can be created
        // here, the save would succeed and the row would prove nothing.
        QFile probe(folder + QLatin1String("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            // The permission is given back before skipping, since QTemporaryDir has to remove this
            // directory when the test ends.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user writes into read-only directories");
        }
    }

    const MemoryCalendar::Ptr calendar = loadFixture(QStringLiteral("rfc5545-conference.ics"));
    ICalFormat format;
    // A message is expected for the rows that fail on opening. The text of the system error in its
    // middle varies, so a pattern is used, with the path escaped because it contains dots.
    if (code == Exception::CannotOpenForSave) {
        QTest::ignoreMessage(QtCriticalMsg,
                QRegularExpression(QLatin1String("^file open error: .*;filename=")
                        + QRegularExpression::escape(path) + QLatin1Char('$')));
    }
    QVERIFY(!format.save(calendar, path));
    QCOMPARE(exceptionCode(format), code);
    // The exception names the file concerned, so that a message for the user can be put together
    // from it.
    QCOMPARE(format.exception()->arguments(), QStringList {path});

    // Whatever stood there before is untouched.
    QFile previous(path);
    // An empty old means that there was no file before; a failed save must not leave one behind
    // either.
    if (!old.isEmpty()) {
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QCOMPARE(previous.readAll(), old);
    } else {
        QVERIFY(!previous.exists());
    }
    // Gives the write permission back for the cleanup of the temporary directory, in the row that
    // took it away.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_ICalFormat::saveWriteError()
{
#ifdef Q_OS_UNIX
    // A file-size limit makes every write past it fail (EFBIG) once the file
    // is open, which is what a full disk looks like to the writer.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calendar.ics"));
    const QByteArray old = fixture(QStringLiteral("rfc5545-journal.ics"));
    QFile previous(path);
    QVERIFY(previous.open(QIODevice::WriteOnly));
    previous.write(old);
    previous.close();

    const MemoryCalendar::Ptr calendar = loadFixture(QStringLiteral("series-exceptions.ics"));
    ICalFormat format;
    // The text must be clearly larger than the limit of 1024 bytes set below, or the save would
    // fit and succeed.
    QVERIFY(format.toString(calendar).toUtf8().size() > 2048);

    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Starts from the current limits and lowers the soft one alone, so that the process may raise
    // it again afterwards without special rights.
    rlimit small = saved;
    small.rlim_cur = 1024;
    // By default this signal ends the process when a file grows past the limit. Ignored, it leaves
    // the write to fail with an error, which is what the test needs.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = format.save(calendar, path);
    // Limit and signal are restored before the first check: a failed QVERIFY returns at once, and
    // the limit would otherwise stay for all files the process writes later.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved_ok);
    QCOMPARE(exceptionCode(format), int(Exception::CannotWriteFile));
    QCOMPARE(format.exception()->arguments(), QStringList {path});
    QVERIFY(previous.open(QIODevice::ReadOnly));
    // The save failed halfway, and the older content is still complete: the new text does not go
    // straight into the old file.
    QCOMPARE(previous.readAll(), old);
    // Nothing but the file, its backup and no left-over temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
#else
    QSKIP("needs POSIX resource limits");
#endif
}

// --- Malformed text ---------------------------------------------------------

namespace {

// Wraps body in a calendar. The version can be chosen, as some rows need one that the reader
// refuses; body has to end with a line break.
QByteArray calendarText(const QByteArray &body, const QByteArray &version = "2.0")
{
    return "BEGIN:VCALENDAR\r\nPRODID:-//Example Corp//Broken Tool 0.1//EN\r\nVERSION:" + version
            + "\r\n" + body + "END:VCALENDAR\r\n";
}

// Wraps lines in an event with a UID and a stamp, so that a row's own lines are the one thing that
// can be wrong with it. Lines have to bring their own line breaks.
QByteArray eventText(const QByteArray &uid, const QByteArray &lines)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20240101T000000Z\r\n" + lines
            + "END:VEVENT\r\n";
}

// The generator starts from a given seed, so a failure can be repeated with the same bytes.
QByteArray garbage(int size, unsigned seed, bool lineSafe)
{
    std::mt19937 random(seed);
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const char c = char(random() & 0xff);
        // A NUL would end the text early for a parser that takes C strings, and that has its own
        // row. With lineSafe, line breaks are left out too, so that the bytes stay within one line
        // of an event.
        if (c == '\0' || (lineSafe && (c == '\r' || c == '\n')))
            continue;
        bytes.append(c);
    }
    return bytes;
}

} // namespace

void tst_ICalFormat::malformed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("code");
    // The uid is given for texts that are broken in part: the read has to succeed and the event
    // with the damaged line must be in the calendar.
    QTest::addColumn<QString>("readUid"); // an event that must have been read, if any

    const int none = -1;
    const QByteArray good = fixture(QStringLiteral("rfc5545-meeting-new-york.ics"));

    QTest::newRow("empty text") << QByteArray() << false << int(Exception::ICalSyntaxError)
                                << QString();
    // Cutting at two thirds removes the end of the calendar, so components stay open. Such a text
    // is refused as a whole; nothing is taken from the part that is complete.
    QTest::newRow("truncated file") << good.left(good.size() * 2 / 3) << false
                                    << int(Exception::ICalSyntaxError) << QString();
    // The eight characters kept are BEGIN:VE, so the text ends within the name of a component.
    QTest::newRow("cut inside a BEGIN line") << good.left(good.indexOf("BEGIN:VEVENT") + 8) << false
                                             << int(Exception::ICalSyntaxError) << QString();
    QTest::newRow("binary garbage")
            << garbage(4096, 5545, false) << false << int(Exception::ICalSyntaxError) << QString();
    QTest::newRow("END without BEGIN") << QByteArray("END:VCALENDAR\r\n") << false
                                       << int(Exception::ICalSyntaxError) << QString();
    // What follows the NUL is not seen, so the calendar appears to stop without its END line and
    // is refused like a truncated file.
    QTest::newRow("a NUL byte ends the text early")
            << QByteArray(good).insert(good.indexOf("BEGIN:VEVENT"), '\0') << false
            << int(Exception::ICalSyntaxError) << QString();
    // The same complaint as in readIncidenceOfSeveralCalendars(): the component is fine, but there
    // is no calendar around it.
    QTest::newRow("a lone VEVENT") << eventText("lone@example.com", "DTSTART:20240101T100000Z\r\n")
                                   << false << int(Exception::NoVCalendarComponent) << QString();
    QTest::newRow("vCalendar 1.0")
            << calendarText(eventText("old@example.com", "DTSTART:20240101T100000Z\r\n"), "1.0")
            << false << int(Exception::GotVCalendar1) << QString();
    // Without VERSION, iCalendar content reads as iCalendar (as libical and
    // other readers take it); only vCalendar content is refused.
    QTest::newRow("no VERSION") << QByteArray("BEGIN:VCALENDAR\r\nPRODID:-//x//y//EN\r\n"
            + eventText("noversion@example.com", "DTSTART:20240101T100000Z\r\n")
            + "END:VCALENDAR\r\n")
                                << true << -1 << QStringLiteral("noversion@example.com");
    // A TZ line with an offset belongs to vCalendar. It gives the format away where the version is
    // missing, and the code differs from that for a stated version of 1.0.
    QTest::newRow("no VERSION, vCalendar content")
            << QByteArray("BEGIN:VCALENDAR\r\nPRODID:-//x//y//EN\r\nTZ:+01:00\r\n"
                    + eventText("novcal@example.com", "DTSTART:20240101T100000Z\r\n")
                    + "END:VCALENDAR\r\n")
            << false << int(Exception::UnrecognizedFormat) << QString();
    // A version that is neither of the two known ones gets the general code, the same as for a
    // format that cannot be told.
    QTest::newRow("unknown VERSION")
            << calendarText(eventText("v3@example.com", "DTSTART:20240101T100000Z\r\n"), "3.0")
            << false << int(Exception::UnrecognizedFormat) << QString();

    // From here on the damage is inside an event. It must cost the line concerned and not the
    // event, and no exception may be left.
    QTest::newRow("lines without a colon") << calendarText(eventText("nocolon@example.com",
            "DTSTART:20240101T100000Z\r\nSUMMARY just words\r\nthis line is noise\r\n"))
                                           << true << none << QStringLiteral("nocolon@example.com");
    QTest::newRow("garbage lines inside an event") << calendarText(eventText(
            "garbled@example.com", "DTSTART:20240101T100000Z\r\n" + garbage(300, 1, true) + "\r\n"))
                                                   << true << none
                                                   << QStringLiteral("garbled@example.com");
    // A start that is no valid date does not keep the event from being read; the row asks for its
    // uid and makes no claim about the start.
    QTest::newRow("month 13") << calendarText(
            eventText("month13@example.com", "DTSTART:20241301T100000Z\r\n"))
                              << true << none << QStringLiteral("month13@example.com");
    QTest::newRow("hour 25") << calendarText(eventText(
            "hour25@example.com", "DTSTART:20240101T250000Z\r\nDTEND:20240101T260000Z\r\n"))
                             << true << none << QStringLiteral("hour25@example.com");
    // The digits stand for day 00, hour 10 and minute 61, so the date and the time are both out of
    // range.
    QTest::newRow("day 0 and minute 61")
            << calendarText(eventText("day0@example.com", "DTSTART:20240100T106100\r\n")) << true
            << none << QStringLiteral("day0@example.com");
    // Neither the system nor the document defines this zone, and still the event has to be read.
    QTest::newRow("unknown TZID") << calendarText(
            eventText("mars@example.com", "DTSTART;TZID=Mars/Olympus_Mons:20240101T100000\r\n"))
                                  << true << none << QStringLiteral("mars@example.com");
    QTest::newRow("TZID of control characters") << calendarText(
            eventText("control@example.com", "DTSTART;TZID=\"\x01\x02;\x7f\":20240101T100000\r\n"))
                                                << true << none
                                                << QStringLiteral("control@example.com");
    // The definition is found by its TZID but has no STANDARD or DAYLIGHT part, so there are no
    // offsets to take from it.
    QTest::newRow("VTIMEZONE without phases")
            << calendarText("BEGIN:VTIMEZONE\r\nTZID:Custom/No_Phases\r\nEND:VTIMEZONE\r\n"
                       + eventText("nophases@example.com",
                               "DTSTART;TZID=Custom/No_Phases:20240101T100000\r\n"))
            << true << none << QStringLiteral("nophases@example.com");
    // Several kinds of damage in one definition: an offset out of range, one that is no number, a
    // part without a start, and a count that no one could expand.
    QTest::newRow("VTIMEZONE with broken phases") << calendarText(
            "BEGIN:VTIMEZONE\r\nTZID:Custom/Broken\r\nBEGIN:STANDARD\r\n"
            "TZOFFSETTO:+9999\r\nRRULE:FREQ=YEARLY;UNTIL=20100101\r\nEND:STANDARD\r\n"
            "BEGIN:DAYLIGHT\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:x\r\n"
            "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;COUNT=2000000000\r\n"
            "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
            + eventText("broken@example.com", "DTSTART;TZID=Custom/Broken:20240101T100000\r\n"))
                                                  << true << none
                                                  << QStringLiteral("broken@example.com");

    // One property folded over 40000 lines of 73 characters, almost three megabytes when joined.
    // Work that grows with the square of the length would be felt here.
    QByteArray huge = "DTSTART:20240101T100000Z\r\nDESCRIPTION:";
    const QByteArray chunk(
            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef012345678");
    for (int i = 0; i < 40000; ++i)
        huge += chunk + "\r\n ";
    huge += "end\r\n";
    QTest::newRow("huge property value") << calendarText(eventText("huge@example.com", huge))
                                         << true << none << QStringLiteral("huge@example.com");

    // Components nested 5000 deep inside the event. Code that walks such a tree by calling itself
    // needs stack for each level, so the depth is the point of this row.
    QByteArray nested = "DTSTART:20240101T100000Z\r\n";
    for (int i = 0; i < 5000; ++i)
        nested += "BEGIN:X-NEST\r\n";
    for (int i = 0; i < 5000; ++i)
        nested += "END:X-NEST\r\n";
    QTest::newRow("deeply nested components")
            << calendarText(eventText("nested@example.com", nested)) << true << none
            << QStringLiteral("nested@example.com");
    // The same idea with alarms, which the reader does look into, as opposed to the unknown
    // component above.
    QByteArray nestedAlarms = "DTSTART:20240101T100000Z\r\n";
    for (int i = 0; i < 2000; ++i)
        nestedAlarms += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\n";
    for (int i = 0; i < 2000; ++i)
        nestedAlarms += "END:VALARM\r\n";
    QTest::newRow("deeply nested alarms")
            << calendarText(eventText("alarms@example.com", nestedAlarms)) << true << none
            << QStringLiteral("alarms@example.com");

    // Two billion occurrences, one a second. The rule can be stored but not expanded, so neither
    // the read nor the day query in malformed() may try to list them.
    QTest::newRow("RRULE with an absurd COUNT")
            << calendarText(eventText("count@example.com",
                       "DTSTART:20240101T100000Z\r\nRRULE:FREQ=SECONDLY;COUNT=2000000000\r\n"))
            << true << none << QStringLiteral("count@example.com");
    // The largest value of a signed 32-bit integer, so adding anything to it in that type would
    // overflow.
    QTest::newRow("RRULE with an absurd INTERVAL")
            << calendarText(eventText("interval@example.com",
                       "DTSTART:20240101T100000Z\r\nRRULE:FREQ=DAILY;INTERVAL=2147483647\r\n"))
            << true << none << QStringLiteral("interval@example.com");
    // Each part is outside its range in another way: a negative count, day 40 of a month, and a
    // 99th Monday.
    QTest::newRow("RRULE with a negative COUNT and nonsense BY parts")
            << calendarText(eventText("negative@example.com",
                       "DTSTART:20240101T100000Z\r\nRRULE:FREQ=MONTHLY;COUNT=-5;BYMONTHDAY=40;"
                       "BYSETPOS=-400;BYDAY=99MO\r\n"))
            << true << none << QStringLiteral("negative@example.com");
    // malformed() gives the held event revision 3, so this copy with sequence 0 is older. The read
    // succeeds, but the held event must stay; no uid is named because the summary is checked for
    // all rows.
    QTest::newRow("an older SEQUENCE of a held event")
            << calendarText(eventText("guid-1.example.com",
                       "SEQUENCE:0\r\nDTSTART:20240101T100000Z\r\nSUMMARY:Stale copy\r\n"))
            << true << none << QString();
}

void tst_ICalFormat::malformed()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, result);
    QFETCH(int, code);
    QFETCH(QString, readUid);

    // A calendar with content of its own, which nothing below may change.
    MemoryCalendar::Ptr calendar = newCalendar();
    ICalFormat format;
    QVERIFY(format.fromRawString(
            calendar, fixture(QStringLiteral("rfc5545-meeting-new-york.ics"))));
    QVERIFY(format.fromRawString(calendar, fixture(QStringLiteral("series-exceptions.ics"))));
    // Raised before the copies are taken, so the clones include it. It makes the sequence 0 of the
    // last row an older one.
    calendar->event(QStringLiteral("guid-1.example.com"))->setRevision(3);
    Incidence::List before;
    const Incidence::List held = calendar->rawIncidences();
    // Clones and not the pointers, which the calendar shares: a change to a held incidence would
    // change the reference along with it and go unnoticed.
    for (const Incidence::Ptr &incidence : held)
        before.append(Incidence::Ptr(incidence->clone()));

    QuietLog quiet("brava.velmora.critical=false\nbrava.velmora.warning=false");
    // Nothing left over from loading the two fixtures may be mistaken for the result of the next
    // call.
    format.clearException();
    QCOMPARE(format.fromRawString(calendar, text), result);
    // Read directly after the call it belongs to, because the format is used again further down
    // and its exception changes with that.
    QCOMPARE(exceptionCode(format), code);
    if (!readUid.isEmpty())
        QVERIFY(calendar->event(readUid));

    for (const Incidence::Ptr &old : qAsConst(before)) {
        // Looked up by uid and recurrence id, as the series among the held incidences shares its
        // uid with its exceptions.
        const Incidence::Ptr now = calendar->incidence(old->uid(), old->recurrenceId());
        QVERIFY2(now, qPrintable(old->uid()));
        QVERIFY2(*now == *old, qPrintable(old->uid() + QLatin1String(": ") + difference(old, now)));
    }
    // The fixture's own summary has to be there still, whatever the text brought under the same
    // uid.
    QCOMPARE(calendar->event(QStringLiteral("guid-1.example.com"))->summary(),
            QStringLiteral("XYZ Project Review"));

    // The calendar still answers queries and writes text libical accepts.
    calendar->rawEventsForDate(QDate(2024, 1, 1), berlin());
    const QByteArray written = format.toString(calendar).toUtf8();
    // Writing has to cope with whatever the reader accepted, including odd zones, deep nesting and
    // absurd rules.
    QVERIFY(!written.isEmpty());
    const QString lines = lineProblem(written);
    QVERIFY2(lines.isEmpty(), qPrintable(lines));

    // From a file, every failure reads as a syntax error.
    if (!result) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.ics"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // A new calendar, since the one above is already filled; the format is the same one, so
        // load() also has to replace its earlier code.
        MemoryCalendar::Ptr fresh = newCalendar();
        const bool loaded = format.load(fresh, path);
        // Blank content is the exception among the failures: as text it is refused, while an empty
        // file loads as an empty calendar. The other rows fail with the syntax error, whatever
        // their code was above.
        if (text.trimmed().isEmpty()) {
            QVERIFY(loaded);
        } else {
            QVERIFY(!loaded);
            QCOMPARE(exceptionCode(format), int(Exception::ICalSyntaxError));
        }
    }
}

// Runs the slots with a core application and no window system. The moc include after it supplies
// the meta-object code for the class declared in this source file.
QTEST_GUILESS_MAIN(tst_ICalFormat)
#include "tst_icalformat.moc"
