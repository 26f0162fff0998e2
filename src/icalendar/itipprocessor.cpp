/*
 * Applies a received scheduling message to a calendar, and writes the text of the user's own
 * replies and counter-proposals. The text form of process() parses the message, reads its DTSTAMP
 * and hands both to the other form, which turns away what cannot be handled and then dispatches on
 * the method. The handlers find the held incidence by the organizer's UID and run their checks
 * before they change anything. The outcome travels in a Result that is passed by value and filled
 * on the way. An applied REQUEST leaves its DTSTAMP on the incidence, and a later one with the
 * same revision is compared with it.
 */
#include <Velmora/itipprocessor.h>

#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/journal.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>

#include "icalformatimpl_p.h"

#include <QCoreApplication>

#include <libical/ical.h>

namespace Velmora {

namespace {

// Where the DTSTAMP of the last applied message is kept on an incidence.
constexpr char stampApp[] = "ITIP";
constexpr char stampKey[] = "DTSTAMP";
// The quoted T and Z are literal characters to Qt, so parsing this form yields no zone;
// heldStamp() has to put UTC back on the value.
constexpr char stampFormat[] = "yyyyMMdd'T'HHmmss'Z'";

// Reduces a calendar address to the bare mail address, so that values with and without the URI
// scheme compare equal. Trimming comes first because the 7 characters of the prefix are only
// looked for at the very start.
QString address(const QString &email)
{
    QString text = email.trimmed();
    if (text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        text.remove(0, 7);
    return text;
}

bool sameAddress(const QString &a, const QString &b)
{
    const QString left = address(a);
    // An empty address matches nothing, not even another empty one; otherwise two attendees
    // without an address would pass for the same person.
    return !left.isEmpty() && left.compare(address(b), Qt::CaseInsensitive) == 0;
}

// The index of the first attendee with this address, or -1. Callers use the index on the same
// list, or on an unchanged copy of it, so it must not be kept across a removal.
int indexOfAddress(const Attendee::List &attendees, const QString &email)
{
    for (int i = 0; i < attendees.size(); ++i) {
        if (sameAddress(attendees.at(i).email(), email))
            return i;
    }
    return -1;
}

// The order of the user's addresses decides, not the order of the attendees: with addresses {A, B}
// and attendees [B, A] the result is 1, the entry for A. -1 means that the user does not attend.
int indexOfUser(const Attendee::List &attendees, const QStringList &emails)
{
    for (const QString &email : emails) {
        const int i = indexOfAddress(attendees, email);
        if (i >= 0)
            return i;
    }
    return -1;
}

// Whether two recurrence ids name the same occurrence. Peers write them in
// UTC or in another zone than the series' DTSTART (RFC 5546 replies often
// do), so timed values compare as instants; a floating value compares by its
// wall-clock time, and an all-day series by the date.
bool sameOccurrence(const QDateTime &a, const QDateTime &b, bool allDay)
{
    if (!a.isValid() || !b.isValid())
        return false;
    if (allDay)
        return a.date() == b.date();
    // Comparing with == here would read the floating value in the machine's own zone, and the
    // result would depend on where the program runs.
    if (a.timeSpec() == Qt::LocalTime || b.timeSpec() == Qt::LocalTime)
        return a.date() == b.date() && a.time() == b.time();
    return a == b;
}

// @p recurrenceId in the form of the series' start, so that it names the
// occurrence the way the calendar's own exceptions do.
QDateTime inSeriesForm(const QDateTime &recurrenceId, const Incidence::Ptr &master)
{
    const QDateTime start = master->dtStart();
    if (!start.isValid())
        return recurrenceId;
    // Only the date of the id counts for an all-day series. Copying the start and replacing its
    // date keeps the start's time and time spec.
    if (master->allDay()) {
        QDateTime day = start;
        day.setDate(recurrenceId.date());
        return day;
    }
    // When either side is floating there is no instant to convert, so the wall-clock date and time
    // are carried over into the start's spec. A floating 09:00 for a series in a named zone
    // becomes 09:00 in that zone.
    if (start.timeSpec() == Qt::LocalTime || recurrenceId.timeSpec() == Qt::LocalTime) {
        QDateTime local = start;
        local.setDate(recurrenceId.date());
        local.setTime(recurrenceId.time());
        return local;
    }
    // From here on both sides are real instants, and the conversions change the notation but not
    // the moment: 07:00 UTC on a July day becomes 09:00 for a series that starts in Europe/Berlin.
    if (start.timeSpec() == Qt::TimeZone)
        return recurrenceId.toTimeZone(start.timeZone());
    if (start.timeSpec() == Qt::UTC)
        return recurrenceId.toUTC();
    // What remains is a start with a fixed offset from UTC.
    return recurrenceId.toOffsetFromUtc(start.offsetFromUtc());
}

// The time against which a message of equal revision is measured: the DTSTAMP kept by
// recordStamp(), or the last-modified time when the incidence has none that can be read, for
// instance because it did not arrive through a message.
QDateTime heldStamp(const Incidence::Ptr &incidence)
{
    const QString text = incidence->customProperty(stampApp, stampKey);
    const QDateTime stamp = QDateTime::fromString(text, QLatin1String(stampFormat));
    // fromString() gives the parsed digits as local time. Rebuilding the value from its date and
    // time relabels them as UTC without shifting them, which toUTC() would do.
    if (stamp.isValid())
        return QDateTime(stamp.date(), stamp.time(), Qt::UTC);
    return incidence->lastModified();
}

// Converts to UTC before formatting, since the format ends in a literal Z whatever the zone of the
// value. An invalid stamp leaves an earlier record in place. The text has a resolution of whole
// seconds, the same as DTSTAMP itself.
void recordStamp(const Incidence::Ptr &incidence, const QDateTime &stamp)
{
    if (stamp.isValid())
        incidence->setCustomProperty(
                stampApp, stampKey, stamp.toUTC().toString(QLatin1String(stampFormat)));
}

// Takes the fields as UTC without looking at the zone of the value, which fits DTSTAMP because RFC
// 5545 requires it in UTC. A null or invalid time becomes an invalid QDateTime, which newer() and
// recordStamp() both handle.
QDateTime utcDateTime(const icaltimetype &t)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return QDateTime();
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
}

// Accepts either a VCALENDAR or a component that wraps one, as libical returns for text with
// several top-level components. The result is borrowed from root and must not outlive it.
icalcomponent *firstIncidenceComponent(icalcomponent *root)
{
    icalcomponent *calendar = root;
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT)
        calendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
    if (!calendar)
        return nullptr;
    // The kind decides before the position: a VEVENT is returned even if a VTODO stands in front
    // of it in the text.
    for (icalcomponent_kind kind :
            {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT, ICAL_VJOURNAL_COMPONENT}) {
        if (icalcomponent *c = icalcomponent_get_first_component(calendar, kind))
            return c;
    }
    return nullptr;
}

// The DTSTAMP of the incidence a message's text carries, the one
// ICalFormat::parseScheduleMessage() reads.
QDateTime messageStamp(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    ICalComponentPtr root(icalparser_parse_string(bytes.constData()));
    if (!root)
        return QDateTime();
    icalcomponent *incidence = firstIncidenceComponent(root.get());
    return incidence ? utcDateTime(icalcomponent_get_dtstamp(incidence)) : QDateTime();
}

// Removes from the text of a scheduling message every property of its
// incidence that @p keep does not name: the writer writes the whole
// incidence, while a REPLY carries only what identifies the answer.
QString keepOnly(const QString &text, const QVector<icalproperty_kind> &keep)
{
    const QByteArray bytes = text.toUtf8();
    ICalComponentPtr root(icalparser_parse_string(bytes.constData()));
    if (!root)
        return QString();
    icalcomponent *incidence = firstIncidenceComponent(root.get());
    if (!incidence)
        return QString();
    // Collected first and removed in a second pass, because libical keeps the iteration position
    // inside the component and removing a property while iterating would disturb it.
    QVector<icalproperty *> dropped;
    for (icalproperty *p = icalcomponent_get_first_property(incidence, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(incidence, ICAL_ANY_PROPERTY)) {
        if (!keep.contains(icalproperty_isa(p)))
            dropped.append(p);
    }
    for (icalproperty *p : qAsConst(dropped)) {
        // Removing a property only detaches it and passes its ownership to the caller, so it has
        // to be freed separately.
        icalcomponent_remove_property(incidence, p);
        icalproperty_free(p);
    }
    // Rendering starts at the root, so the VCALENDAR properties, METHOD among them, stay in the
    // text; the filter touches the incidence's own properties only.
    char *out = icalcomponent_as_ical_string_r(root.get());
    const QString result = QString::fromUtf8(out);
    icalmemory_free_buffer(out);
    return result;
}

} // namespace

// The state behind ITipProcessor and the handlers for the methods. Each handler receives a Result
// that already carries the method, and returns it through notApplicable() or done().
class ITipProcessorPrivate
{
public:
    using Result = ITipProcessor::Result;

    Calendar::Ptr m_calendar;
    QStringList m_userEmails;
    bool m_deleteOnCancel = false;

    // Keeps what the result already holds, so a rejected message still reports its method.
    static Result notApplicable(Result result, ITipProcessor::Reason reason)
    {
        result.outcome = ITipProcessor::OutcomeNotApplicable;
        result.reason = reason;
        return result;
    }
    // The incidence is the one the calendar now holds for the message, or null after a deletion.
    // For OutcomeOutdated it is the untouched held copy.
    static Result done(
            Result result, ITipProcessor::Outcome outcome, const Incidence::Ptr &incidence)
    {
        result.outcome = outcome;
        result.reason = ITipProcessor::ReasonNone;
        result.incidence = incidence;
        return result;
    }

    // The held exception for the occurrence @p incoming names, or else its
    // series; null when the calendar holds neither.
    Incidence::Ptr findOccurrenceOrSeries(const Incidence::Ptr &incoming) const
    {
        const Incidence::Ptr held = find(incoming->uid(), incoming->recurrenceId());
        if (held || !incoming->hasRecurrenceId())
            return held;
        return find(incoming->uid(), QDateTime());
    }

    // The held incidence the organizer knows by @p uid: the series or single
    // incidence for an invalid @p recurrenceId, else the exception for that
    // occurrence; null when the calendar holds none.
    Incidence::Ptr find(const QString &uid, const QDateTime &recurrenceId) const
    {
        // The calendar may keep an incidence under a uid of its own and the organizer's UID as
        // scheduling id, so both are searched. The direct match goes in front, which makes it the
        // preferred series below, and is added only if the first search did not return it.
        Incidence::List candidates = m_calendar->incidencesFromSchedulingID(uid);
        if (const Incidence::Ptr byUid = m_calendar->incidence(uid)) {
            if (!candidates.contains(byUid))
                candidates.prepend(byUid);
        }
        Incidence::Ptr master;
        for (const Incidence::Ptr &candidate : qAsConst(candidates)) {
            if (!candidate->hasRecurrenceId()) {
                master = candidate;
                break;
            }
        }
        if (!recurrenceId.isValid())
            return master;
        // An occurrence compares by date if the series or the exception itself is all-day. Without
        // a held series only the exception's own flag decides.
        const bool allDay = master ? master->allDay() : false;
        for (const Incidence::Ptr &candidate : qAsConst(candidates)) {
            if (candidate->hasRecurrenceId()
                    && sameOccurrence(
                            candidate->recurrenceId(), recurrenceId, allDay || candidate->allDay()))
                return candidate;
        }
        return Incidence::Ptr();
    }

    static bool sameOrganizer(const Incidence::Ptr &held, const Incidence::Ptr &incoming)
    {
        const QString heldAddress = address(held->organizer().email());
        const QString incomingAddress = address(incoming->organizer().email());
        return heldAddress.isEmpty() || incomingAddress.isEmpty()
                || heldAddress.compare(incomingAddress, Qt::CaseInsensitive) == 0;
    }

    // Whether the first attendee of a message from an attendee (REFRESH,
    // COUNTER) attends @p held.
    static bool fromAttendee(const Incidence::Ptr &held, const Incidence::Ptr &incoming)
    {
        const Attendee::List senders = incoming->attendees();
        return !senders.isEmpty()
                && indexOfAddress(held->attendees(), senders.first().email()) >= 0;
    }

    // The revision decides first and the stamp only breaks a tie. Revision 3 replaces 2 even with
    // an earlier stamp; at equal revisions the stamp must be strictly later, so the same message
    // delivered twice counts as outdated the second time. If either time is unknown, the message
    // is accepted.
    static bool newer(
            const Incidence::Ptr &incoming, const QDateTime &stamp, const Incidence::Ptr &held)
    {
        if (incoming->revision() != held->revision())
            return incoming->revision() > held->revision();
        const QDateTime heldTime = heldStamp(held);
        if (!stamp.isValid() || !heldTime.isValid())
            return true;
        return stamp > heldTime;
    }

    Result request(Result result, const Incidence::Ptr &incoming, const QDateTime &stamp);
    Result reply(Result result, const Incidence::Ptr &incoming);
    Result cancel(Result result, const Incidence::Ptr &incoming, const QDateTime &stamp);
    Result toOrganizer(Result result, const Incidence::Ptr &incoming);
    Result fromOrganizer(Result result, const Incidence::Ptr &incoming);
};

// Handles PUBLISH and REQUEST alike. An incidence not held yet is added as a copy; a held one is
// replaced by the organizer's version, while the parts that belong to the user or to this calendar
// are carried over from the old copy.
ITipProcessorPrivate::Result ITipProcessorPrivate::request(
        Result result, const Incidence::Ptr &incoming, const QDateTime &stamp)
{
    const QDateTime recurrenceId = incoming->recurrenceId();
    const Incidence::Ptr held = find(incoming->uid(), recurrenceId);
    if (!held) {
        // A message about one occurrence of a held series adds an exception, so it must agree with
        // the series in kind and organizer. If no series is held, the occurrence is added on its
        // own.
        const Incidence::Ptr master =
                recurrenceId.isValid() ? find(incoming->uid(), QDateTime()) : Incidence::Ptr();
        if (master && master->type() != incoming->type())
            return notApplicable(result, ITipProcessor::ReasonTypeMismatch);
        if (master && !sameOrganizer(master, incoming))
            return notApplicable(result, ITipProcessor::ReasonNotFromOrganizer);
        const Incidence::Ptr added(incoming->clone());
        if (master) {
            // The exception has to name its occurrence in the series' own notation, since the
            // organizer may have sent the id in UTC or in another zone.
            added->setRecurrenceId(inSeriesForm(recurrenceId, master));
            // The series is kept under a local uid here. The exception gets both ids, so that it
            // belongs to that series and is still found by the UID the organizer uses.
            if (master->uid() != incoming->uid())
                added->setSchedulingID(incoming->uid(), master->uid());
        }
        recordStamp(added, stamp);
        if (!m_calendar->addIncidence(added))
            return notApplicable(result, ITipProcessor::ReasonNoIncidence);
        return done(result, ITipProcessor::OutcomeAdded, added);
    }
    if (held->type() != incoming->type())
        return notApplicable(result, ITipProcessor::ReasonTypeMismatch);
    if (!sameOrganizer(held, incoming))
        return notApplicable(result, ITipProcessor::ReasonNotFromOrganizer);
    if (!newer(incoming, stamp, held))
        return done(result, ITipProcessor::OutcomeOutdated, held);

    // The new state is assembled on a copy, so neither the message's incidence nor the held one is
    // seen half merged.
    const Incidence::Ptr updated(incoming->clone());
    // The alarms are the user's: the organizer's are taken only with the
    // incidence's first copy.
    updated->clearAlarms();
    const Alarm::List alarms = held->alarms();
    for (const Alarm::Ptr &alarm : alarms) {
        // Each alarm is duplicated and given the new parent, because the held incidence still owns
        // the originals at this point.
        const Alarm::Ptr copy(new Alarm(*alarm));
        copy->setParent(updated.data());
        updated->addAlarm(copy);
    }

    // The user's answer stands unless the organizer asks for a new one.
    Attendee::List attendees = updated->attendees();
    const int mine = indexOfUser(attendees, m_userEmails);
    const Attendee::List heldAttendees = held->attendees();
    const int heldMine = indexOfUser(heldAttendees, m_userEmails);
    if (mine >= 0 && heldMine >= 0) {
        Attendee &attendee = attendees[mine];
        const Attendee &answer = heldAttendees.at(heldMine);
        // Example: the user accepted revision 1. Revision 2 with NEEDS-ACTION and RSVP=TRUE asks
        // again, so the answer is dropped. The same attendee line with the revision still at 1, or
        // without RSVP, keeps the acceptance along with the delegation fields.
        const bool reset = attendee.status() == Attendee::NeedsAction && attendee.RSVP()
                && incoming->revision() > held->revision();
        if (!reset) {
            attendee.setStatus(answer.status());
            attendee.setDelegate(answer.delegate());
            attendee.setDelegator(answer.delegator());
            updated->setAttendees(attendees);
        }
    }

    // Identity stays that of the held copy: its creation time, its way of writing the recurrence
    // id and its uid. Without these the assignment below would overwrite them with the organizer's
    // values.
    updated->setCreated(held->created());
    if (held->hasRecurrenceId())
        updated->setRecurrenceId(held->recurrenceId());
    if (held->uid() != incoming->uid())
        updated->setSchedulingID(incoming->uid(), held->uid());
    recordStamp(updated, stamp);
    // Assigning keeps the calendar's entry, its notebook and its observers;
    // the update brackets let the calendar index the new times.
    *held = *updated;
    return done(result, ITipProcessor::OutcomeUpdated, held);
}

// Records attendees' answers on the organizer's copy. Only the attendee list is taken from the
// message. A reply to an occurrence that has no exception yet creates one, so that the answer does
// not spread to the whole series.
ITipProcessorPrivate::Result ITipProcessorPrivate::reply(
        Result result, const Incidence::Ptr &incoming)
{
    const QDateTime recurrenceId = incoming->recurrenceId();
    const Incidence::Ptr master = find(incoming->uid(), QDateTime());
    // For a reply to one occurrence, target stays null when only the series is held; base then
    // stands for the series, which supplies the type, revision and attendees to check against.
    Incidence::Ptr target = recurrenceId.isValid() ? find(incoming->uid(), recurrenceId) : master;
    if (!target && !master)
        return notApplicable(result, ITipProcessor::ReasonNotInCalendar);
    const Incidence::Ptr base = target ? target : master;
    if (base->type() != incoming->type())
        return notApplicable(result, ITipProcessor::ReasonTypeMismatch);
    QDateTime seriesId;
    // Reached only with a valid recurrence id and a held series. The id must name a real
    // occurrence, or an exception would be made for a date on which nothing takes place.
    if (!target) {
        seriesId = inSeriesForm(recurrenceId, master);
        if (!master->recurs() || !master->recursAt(seriesId))
            return notApplicable(result, ITipProcessor::ReasonNoSuchOccurrence);
    }
    // A reply to an earlier revision answers a version that has since been replaced. An equal
    // revision passes, and no stamp is compared.
    if (incoming->revision() < base->revision())
        return done(result, ITipProcessor::OutcomeOutdated, base);

    // The answers are merged into a copy of the list, which is written back only once at least one
    // of them was recognized.
    Attendee::List attendees = base->attendees();
    bool known = false;
    const Attendee::List answers = incoming->attendees();
    for (const Attendee &answer : answers) {
        const int i = indexOfAddress(attendees, answer.email());
        // An unlisted sender is accepted only when naming a listed attendee as delegator; other
        // unlisted attendees are skipped without making the whole reply fail.
        if (i < 0) {
            // A delegate answers for the attendee who named them.
            const int delegator = answer.delegator().isEmpty()
                    ? -1
                    : indexOfAddress(attendees, answer.delegator());
            if (delegator >= 0) {
                Attendee delegate = answer;
                delegate.setRSVP(false);
                attendees.append(delegate);
                known = true;
            }
            continue;
        }
        known = true;
        Attendee &attendee = attendees[i];
        attendee.setStatus(answer.status());
        attendee.setDelegate(answer.delegate());
        attendee.setDelegator(answer.delegator());
        // The attendee handed the invitation on. The delegate is listed right away with the
        // delegator's role and an open answer, unless already present, so that the delegate's own
        // reply finds an entry later.
        if (answer.status() == Attendee::Delegated && !answer.delegate().isEmpty()
                && indexOfAddress(attendees, answer.delegate()) < 0) {
            Attendee delegate(QString(), address(answer.delegate()), true, Attendee::NeedsAction,
                    attendee.role());
            delegate.setDelegator(attendee.email());
            // Appending may move the list's storage, so the attendee reference must not be used
            // after this.
            attendees.append(delegate);
        }
    }
    if (!known)
        return notApplicable(result, ITipProcessor::ReasonNotAnAttendee);

    // The exception is created only now, after the checks, so a rejected reply leaves no stray
    // exception behind.
    if (!target) {
        target = Calendar::createException(master, seriesId);
        if (!target)
            return notApplicable(result, ITipProcessor::ReasonNoSuchOccurrence);
        target->setAttendees(attendees);
        if (!m_calendar->addIncidence(target))
            return notApplicable(result, ITipProcessor::ReasonNoSuchOccurrence);
    } else {
        target->setAttendees(attendees);
    }
    return done(result, ITipProcessor::OutcomeAttendeeUpdated, target);
}

// Cancels a whole series, a single incidence or one occurrence, depending on the recurrence id.
// The setting m_deleteOnCancel chooses between marking as cancelled and removing. Only the
// revision is checked for age; the stamp is merely recorded.
ITipProcessorPrivate::Result ITipProcessorPrivate::cancel(
        Result result, const Incidence::Ptr &incoming, const QDateTime &stamp)
{
    const QDateTime recurrenceId = incoming->recurrenceId();
    const Incidence::Ptr master = find(incoming->uid(), QDateTime());
    const Incidence::Ptr target =
            recurrenceId.isValid() ? find(incoming->uid(), recurrenceId) : master;
    const Incidence::Ptr base = target ? target : master;
    if (!base)
        return notApplicable(result, ITipProcessor::ReasonNotInCalendar);
    if (base->type() != incoming->type())
        return notApplicable(result, ITipProcessor::ReasonTypeMismatch);
    if (!sameOrganizer(base, incoming))
        return notApplicable(result, ITipProcessor::ReasonNotFromOrganizer);
    if (incoming->revision() < base->revision())
        return done(result, ITipProcessor::OutcomeOutdated, base);

    // The update brackets group the changes into one for the calendar's observers. Taking the
    // larger revision means that an exception which is already ahead of the message is not set
    // back.
    const auto markCancelled = [&](const Incidence::Ptr &incidence) {
        incidence->startUpdates();
        incidence->setStatus(Incidence::StatusCanceled);
        incidence->setRevision(qMax(incidence->revision(), incoming->revision()));
        recordStamp(incidence, stamp);
        incidence->endUpdates();
    };

    // Without a recurrence id base is the master, so master cannot be null in this branch.
    if (!recurrenceId.isValid()) {
        if (m_deleteOnCancel) {
            m_calendar->deleteIncidence(master);
            return done(result, ITipProcessor::OutcomeDeleted, Incidence::Ptr());
        }
        markCancelled(master);
        // Exceptions are incidences of their own with their own status, so marking the series
        // alone would leave them standing as confirmed.
        const Incidence::List exceptions = m_calendar->instances(master);
        for (const Incidence::Ptr &exception : exceptions)
            markCancelled(exception);
        return done(result, ITipProcessor::OutcomeCancelled, master);
    }

    if (target && !m_deleteOnCancel) {
        markCancelled(target);
        return done(result, ITipProcessor::OutcomeCancelled, target);
    }
    // Here target is set, because base was not null, and deletion is switched on, because the
    // marking case has already returned. There is no series that could take an exception date.
    if (!master) {
        // A single occurrence the user was invited to on its own.
        m_calendar->deleteIncidence(target);
        return done(result, ITipProcessor::OutcomeDeleted, Incidence::Ptr());
    }
    const QDateTime seriesId = inSeriesForm(recurrenceId, master);
    // A held exception already proves that the occurrence exists; otherwise the series has to
    // recur at that time.
    if (!target && (!master->recurs() || !master->recursAt(seriesId)))
        return notApplicable(result, ITipProcessor::ReasonNoSuchOccurrence);
    // Deleting the exception is not enough: the recurrence rule would then show the original
    // occurrence at that time again. The exception date closes the gap. The series itself lives
    // on, which is why the outcome is a cancellation that names the master and not a deletion.
    if (m_deleteOnCancel) {
        if (target)
            m_calendar->deleteIncidence(target);
        if (master->allDay())
            master->recurrence()->addExDate(seriesId.date());
        else
            master->recurrence()->addExDateTime(seriesId);
        return done(result, ITipProcessor::OutcomeCancelled, master);
    }
    // Marking is wanted but there is no exception to mark, so one is made just to carry the
    // cancelled status. It is filled in before it is added, so it needs no update brackets.
    const Incidence::Ptr exception = Calendar::createException(master, seriesId);
    if (!exception)
        return notApplicable(result, ITipProcessor::ReasonNoSuchOccurrence);
    exception->setStatus(Incidence::StatusCanceled);
    exception->setRevision(incoming->revision());
    recordStamp(exception, stamp);
    if (!m_calendar->addIncidence(exception))
        return notApplicable(result, ITipProcessor::ReasonNoSuchOccurrence);
    return done(result, ITipProcessor::OutcomeCancelled, exception);
}

// REFRESH and COUNTER: an attendee writes to the user as organizer.
ITipProcessorPrivate::Result ITipProcessorPrivate::toOrganizer(
        Result result, const Incidence::Ptr &incoming)
{
    // An attendee may write about an occurrence that has no exception of its own; the series then
    // stands in for it.
    const Incidence::Ptr held = findOccurrenceOrSeries(incoming);
    if (!held)
        return notApplicable(result, ITipProcessor::ReasonNotInCalendar);
    if (held->type() != incoming->type())
        return notApplicable(result, ITipProcessor::ReasonTypeMismatch);
    if (!fromAttendee(held, incoming))
        return notApplicable(result, ITipProcessor::ReasonNotAnAttendee);
    if (result.method == iTIPRefresh) {
        // The stored copy without what only this calendar keeps.
        const Incidence::Ptr request(held->clone());
        request->removeCustomProperty(stampApp, stampKey);
        // The current version is only placed in the result as text; sending it is left to the
        // caller. The custom property goes from a clone, so the held copy keeps its record.
        result.response = ICalFormat().createScheduleMessage(request, iTIPRequest);
        return done(result, ITipProcessor::OutcomeRefreshRequested, held);
    }
    // A counter-proposal is handed on undecided, and the held incidence stays as it is.
    result.proposal = incoming;
    return done(result, ITipProcessor::OutcomeCounterProposed, held);
}

// ADD and DECLINECOUNTER: the organizer writes to the user as attendee.
ITipProcessorPrivate::Result ITipProcessorPrivate::fromOrganizer(
        Result result, const Incidence::Ptr &incoming)
{
    const Incidence::Ptr held = findOccurrenceOrSeries(incoming);
    if (!held)
        return notApplicable(result, ITipProcessor::ReasonNotInCalendar);
    if (held->type() != incoming->type())
        return notApplicable(result, ITipProcessor::ReasonTypeMismatch);
    if (!sameOrganizer(held, incoming))
        return notApplicable(result, ITipProcessor::ReasonNotFromOrganizer);
    // Neither method alters the calendar. The incidence from the message is passed on so that the
    // caller can show or apply it; the method stored in the result tells the two outcomes apart.
    result.proposal = incoming;
    return done(result,
            result.method == iTIPAdd ? ITipProcessor::OutcomeAddReceived
                                     : ITipProcessor::OutcomeCounterDeclined,
            held);
}

// True for the outcomes after which the calendar needs saving. OutcomeOutdated also returns an
// incidence but changed nothing, so a non-null incidence is no substitute for this test.
bool ITipProcessor::Result::changedCalendar() const
{
    switch (outcome) {
    case OutcomeAdded:
    case OutcomeUpdated:
    case OutcomeAttendeeUpdated:
    case OutcomeCancelled:
    case OutcomeDeleted:
        return true;
    default:
        return false;
    }
}

// A translated sentence for the user. The outcomes that stand on their own return directly; only
// OutcomeNotApplicable goes on to the second switch, where the reason fills the placeholder. The
// context and texts are spelled out as literals in each call because Qt's extraction tool reads
// them from the source.
QString ITipProcessor::Result::message() const
{
    switch (outcome) {
    case OutcomeAdded:
        return QCoreApplication::translate("Velmora::ITipProcessor", "the incidence was added");
    case OutcomeUpdated:
        return QCoreApplication::translate("Velmora::ITipProcessor", "the incidence was updated");
    case OutcomeOutdated:
        return QCoreApplication::translate("Velmora::ITipProcessor",
                "the message is older than the calendar's copy; nothing changed");
    case OutcomeAttendeeUpdated:
        return QCoreApplication::translate(
                "Velmora::ITipProcessor", "the attendee's reply was recorded");
    case OutcomeCancelled:
        return QCoreApplication::translate("Velmora::ITipProcessor", "the incidence was cancelled");
    case OutcomeDeleted:
        return QCoreApplication::translate(
                "Velmora::ITipProcessor", "the cancelled incidence was deleted");
    case OutcomeRefreshRequested:
        return QCoreApplication::translate(
                "Velmora::ITipProcessor", "an attendee asks for the current version");
    case OutcomeCounterProposed:
        return QCoreApplication::translate(
                "Velmora::ITipProcessor", "an attendee proposes changes");
    case OutcomeCounterDeclined:
        return QCoreApplication::translate(
                "Velmora::ITipProcessor", "the organizer declined the proposed changes");
    case OutcomeAddReceived:
        return QCoreApplication::translate(
                "Velmora::ITipProcessor", "the organizer adds occurrences; not applied");
    case OutcomeNotApplicable:
        break;
    }
    QString why;
    switch (reason) {
    case ReasonNone:
        why = QCoreApplication::translate("Velmora::ITipProcessor", "no reason given");
        break;
    case ReasonUnreadable:
        why = QCoreApplication::translate(
                "Velmora::ITipProcessor", "the text is not a scheduling message");
        break;
    case ReasonNoIncidence:
        why = QCoreApplication::translate(
                "Velmora::ITipProcessor", "the message carries no incidence with a UID");
        break;
    case ReasonFreeBusy:
        why = QCoreApplication::translate(
                "Velmora::ITipProcessor", "free/busy messages are not applied to a calendar");
        break;
    case ReasonUnknownMethod:
        why = QCoreApplication::translate(
                "Velmora::ITipProcessor", "the message has no known METHOD");
        break;
    // This reason is also used when the processor has no calendar at all.
    case ReasonNotInCalendar:
        why = QCoreApplication::translate(
                "Velmora::ITipProcessor", "the calendar holds no incidence with this UID");
        break;
    case ReasonTypeMismatch:
        why = QCoreApplication::translate("Velmora::ITipProcessor",
                "the calendar holds another kind of incidence with this UID");
        break;
    case ReasonNotFromOrganizer:
        why = QCoreApplication::translate("Velmora::ITipProcessor",
                "the message does not come from the incidence's organizer");
        break;
    case ReasonNotAnAttendee:
        why = QCoreApplication::translate(
                "Velmora::ITipProcessor", "the sender is no attendee of the incidence");
        break;
    case ReasonNoSuchOccurrence:
        why = QCoreApplication::translate(
                "Velmora::ITipProcessor", "the RECURRENCE-ID names no occurrence of the series");
        break;
    case ReasonRangeNotSupported:
        why = QCoreApplication::translate("Velmora::ITipProcessor",
                "a RECURRENCE-ID with RANGE=THISANDFUTURE is not applied");
        break;
    }
    return QCoreApplication::translate("Velmora::ITipProcessor", "not applied: %1").arg(why);
}

ITipProcessor::ITipProcessor(const Calendar::Ptr &calendar, const QStringList &userEmails)
    : d(new ITipProcessorPrivate)
{
    d->m_calendar = calendar;
    d->m_userEmails = userEmails;
}

ITipProcessor::~ITipProcessor() = default;

Calendar::Ptr ITipProcessor::calendar() const
{
    return d->m_calendar;
}

QStringList ITipProcessor::userEmails() const
{
    return d->m_userEmails;
}

void ITipProcessor::setDeleteOnCancel(bool deleteOnCancel)
{
    d->m_deleteOnCancel = deleteOnCancel;
}

bool ITipProcessor::deleteOnCancel() const
{
    return d->m_deleteOnCancel;
}

// The DTSTAMP is read from the text in a separate pass and given to the other overload as an
// argument. If it is missing it arrives invalid, and newer() then goes by the revision alone.
ITipProcessor::Result ITipProcessor::process(const QString &messageText)
{
    if (!d->m_calendar)
        return ITipProcessorPrivate::notApplicable(Result(), ReasonNotInCalendar);
    ICalFormat format;
    const ScheduleMessage::Ptr message = format.parseScheduleMessage(d->m_calendar, messageText);
    if (!message)
        return ITipProcessorPrivate::notApplicable(Result(), ReasonUnreadable);
    return process(message, messageStamp(messageText));
}

ITipProcessor::Result ITipProcessor::process(
        const ScheduleMessage::Ptr &message, const QDateTime &dtStamp)
{
    Result result;
    if (!message)
        return ITipProcessorPrivate::notApplicable(result, ReasonNoIncidence);
    // Set before the checks that follow, so that later rejections carry it too; toOrganizer() and
    // fromOrganizer() also read it from here.
    result.method = message->method();
    const IncidenceBase::Ptr carried = message->event();
    // Tested ahead of the cast, so that a free/busy message is reported as such and not as one
    // without an incidence.
    if (carried && carried->type() == IncidenceBase::TypeFreeBusy)
        return ITipProcessorPrivate::notApplicable(result, ReasonFreeBusy);
    const Incidence::Ptr incoming = carried.dynamicCast<Incidence>();
    if (!incoming || incoming->uid().isEmpty())
        return ITipProcessorPrivate::notApplicable(result, ReasonNoIncidence);
    if (!d->m_calendar)
        return ITipProcessorPrivate::notApplicable(result, ReasonNotInCalendar);
    // The handlers treat a recurrence id as one single occurrence. Letting a range through would
    // change one occurrence and silently leave out those after it.
    if (incoming->thisAndFuture())
        return ITipProcessorPrivate::notApplicable(result, ReasonRangeNotSupported);

    switch (message->method()) {
    case iTIPPublish:
    case iTIPRequest:
        return d->request(result, incoming, dtStamp);
    case iTIPReply:
        return d->reply(result, incoming);
    case iTIPCancel:
        return d->cancel(result, incoming, dtStamp);
    case iTIPRefresh:
    case iTIPCounter:
        return d->toOrganizer(result, incoming);
    case iTIPAdd:
    case iTIPDeclineCounter:
        return d->fromOrganizer(result, incoming);
    case iTIPNoMethod:
        break;
    }
    return ITipProcessorPrivate::notApplicable(result, ReasonUnknownMethod);
}

// Returns an empty string when there is no incidence, when none of the user's addresses attends
// it, or for a type that is neither event, to-do nor journal. The incidence itself is not changed;
// recording the user's own answer in the calendar is up to the caller.
QString ITipProcessor::createReply(const Incidence::Ptr &incidence, Attendee::PartStat status,
        const QDateTime &recurrenceId, const QString &comment) const
{
    if (!incidence)
        return QString();
    const Attendee::List attendees = incidence->attendees();
    const int mine = indexOfUser(attendees, d->m_userEmails);
    if (mine < 0)
        return QString();

    // The reply starts from an empty object of the same kind instead of a clone, so it carries no
    // alarms, custom properties or other attendees.
    Incidence::Ptr reply;
    switch (incidence->type()) {
    case IncidenceBase::TypeEvent:
        reply.reset(new Event);
        break;
    case IncidenceBase::TypeTodo:
        reply.reset(new Todo);
        break;
    case IncidenceBase::TypeJournal:
        reply.reset(new Journal);
        break;
    default:
        return QString();
    }
    // The organizer knows the incidence by its scheduling id, which can differ from the uid used
    // in this calendar. The revision tells the organizer which version is answered; reply() turns
    // away one that is too low.
    reply->setUid(incidence->schedulingID());
    reply->setOrganizer(incidence->organizer());
    reply->setRevision(incidence->revision());
    // An explicitly given occurrence of a series wins over the id of the incidence itself, which
    // is set when the incidence is already an exception.
    const QDateTime occurrence = recurrenceId.isValid() ? recurrenceId : incidence->recurrenceId();
    if (occurrence.isValid()) {
        // Written in UTC (or as a date for an all-day series), which needs no
        // VTIMEZONE and names the same occurrence.
        reply->setAllDay(incidence->allDay());
        // A floating time is passed on as it is, because toUTC() would read it in the machine's
        // zone and name a different moment.
        reply->setRecurrenceId(incidence->allDay() || occurrence.timeSpec() == Qt::LocalTime
                        ? occurrence
                        : occurrence.toUTC());
    }
    Attendee attendee = attendees.at(mine);
    attendee.setStatus(status);
    attendee.setRSVP(false);
    reply->addAttendee(attendee);
    if (!comment.isEmpty())
        reply->addComment(comment);

    const QString text = ICalFormat().createScheduleMessage(reply, iTIPReply);
    // The writer emits further properties of the incidence besides these, so the text is reduced
    // to this list afterwards. If the text cannot be parsed again, the reply comes out empty.
    return keepOnly(text,
            {ICAL_ATTENDEE_PROPERTY, ICAL_ORGANIZER_PROPERTY, ICAL_UID_PROPERTY,
                    ICAL_SEQUENCE_PROPERTY, ICAL_RECURRENCEID_PROPERTY, ICAL_DTSTAMP_PROPERTY,
                    ICAL_REQUESTSTATUS_PROPERTY, ICAL_COMMENT_PROPERTY});
}

// Unlike a reply, a counter-proposal keeps the whole incidence, since its changed properties are
// the message. Alarms and the recorded DTSTAMP concern only the user's own calendar and are taken
// off a clone. Empty when there is no proposal or the user does not attend it.
QString ITipProcessor::createCounter(const Incidence::Ptr &proposal, const QString &comment) const
{
    if (!proposal || indexOfUser(proposal->attendees(), d->m_userEmails) < 0)
        return QString();
    const Incidence::Ptr counter(proposal->clone());
    counter->removeCustomProperty(stampApp, stampKey);
    counter->clearAlarms();
    if (!comment.isEmpty())
        counter->addComment(comment);
    return ICalFormat().createScheduleMessage(counter, iTIPCounter);
}

} // namespace Velmora
