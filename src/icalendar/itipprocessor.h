#ifndef VELMORA_ITIPPROCESSOR_H
#define VELMORA_ITIPPROCESSOR_H

#include <Velmora/attendee.h>
#include <Velmora/calendar.h>
#include <Velmora/incidence.h>
#include <Velmora/schedulemessage.h>
#include <Velmora/velmora_export.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace Velmora {

class ITipProcessorPrivate;

/**
  Applies received iTIP scheduling messages (RFC 5546) to a calendar on behalf
  of one user, and writes the messages that user sends as an attendee.

  The user is known by their e-mail addresses, compared without regard to
  letter case and to a "mailto:" prefix. A message changes the calendar only
  where RFC 5546 lets it:

  - REQUEST and PUBLISH add the incidence, or replace the held one when the
    message is newer: a higher SEQUENCE, or the same SEQUENCE and a later
    DTSTAMP. The update keeps the user's own alarms and their own attendee
    status, delegation included, unless the organizer reset it: the organizer
    resets it by sending the user's PARTSTAT as NEEDS-ACTION with RSVP=TRUE
    and a higher SEQUENCE, the way an organizer asks every attendee again
    after a change of time. An update that does not come from the held
    incidence's organizer changes nothing.
  - REPLY sets the replying attendee's PARTSTAT and delegation on the held
    incidence, or on the occurrence its RECURRENCE-ID names (creating that
    exception from the series when the calendar holds none yet), when the
    sender is an attendee there or the delegate an attendee named. A REPLY
    with a lower SEQUENCE than the held incidence answers an earlier version
    and changes nothing.
  - CANCEL of the whole incidence marks it and its exceptions cancelled, or
    deletes them (setDeleteOnCancel()); CANCEL of one occurrence marks that
    occurrence cancelled, or removes it from the series with an EXDATE. A
    CANCEL with a lower SEQUENCE than the held incidence changes nothing.
  - ADD, REFRESH, COUNTER and DECLINECOUNTER change nothing; they are
    recognised and reported, and for REFRESH the result holds the REQUEST to
    send back.

  A message carries one incidence (the first event, else to-do, else journal
  of its text, as ICalFormat::parseScheduleMessage() reads it). The processor
  remembers the DTSTAMP of the last message it applied to an incidence in the
  incidence's custom property X-OSTREL-ITIP-DTSTAMP, so that the order of
  messages with the same SEQUENCE survives saving and loading the calendar;
  an incidence without it compares by its lastModified().

  The processor does not send anything; the caller sends the texts it
  returns. It holds a reference to the calendar.
*/
class VELMORA_EXPORT ITipProcessor
{
public:
    /** What applying a message did. The values are fixed. */
    enum Outcome {
        /** REQUEST or PUBLISH: the incidence (or the occurrence) was added. */
        OutcomeAdded = 0,
        /** REQUEST or PUBLISH: the held incidence was replaced by the newer one. */
        OutcomeUpdated = 1,
        /** The message is not newer than what the calendar holds; nothing changed. */
        OutcomeOutdated = 2,
        /** REPLY: the attendee's status was set. */
        OutcomeAttendeeUpdated = 3,
        /** CANCEL: the incidence or the occurrence is marked cancelled, or an
            occurrence was removed from its series. */
        OutcomeCancelled = 4,
        /** CANCEL with deleteOnCancel(): the incidence and its exceptions were deleted. */
        OutcomeDeleted = 5,
        /** REFRESH from an attendee: Result::response holds the REQUEST to send. */
        OutcomeRefreshRequested = 6,
        /** COUNTER: an attendee proposes the changes in Result::proposal. */
        OutcomeCounterProposed = 7,
        /** DECLINECOUNTER: the organizer declined the user's proposal. */
        OutcomeCounterDeclined = 8,
        /** ADD: occurrences to add to a series; not applied by this class. */
        OutcomeAddReceived = 9,
        /** The message does not apply; Result::reason says why. */
        OutcomeNotApplicable = 10,
    };

    /** Why a message was not applied. The values are fixed. */
    enum Reason {
        /** It was applied, or reported as the outcome says. */
        ReasonNone = 0,
        /** The text is not a scheduling message (see ICalFormat::exception()). */
        ReasonUnreadable = 1,
        /** The message is null or carries no incidence, or one without UID. */
        ReasonNoIncidence = 2,
        /** A free/busy message, which has nothing to apply to a calendar. */
        ReasonFreeBusy = 3,
        /** The message has no METHOD this class knows. */
        ReasonUnknownMethod = 4,
        /** The calendar holds no incidence with the message's UID. */
        ReasonNotInCalendar = 5,
        /** The held incidence is of another type (an event for a VTODO, ...). */
        ReasonTypeMismatch = 6,
        /** The ORGANIZER of an update or CANCEL is not the held incidence's. */
        ReasonNotFromOrganizer = 7,
        /** The sender of a REPLY, REFRESH or COUNTER is no attendee of the incidence. */
        ReasonNotAnAttendee = 8,
        /** The RECURRENCE-ID names no occurrence of the held series. */
        ReasonNoSuchOccurrence = 9,
        /** A RECURRENCE-ID with RANGE=THISANDFUTURE, which this class does not apply. */
        ReasonRangeNotSupported = 10,
    };

    /** What applying one message did. */
    struct VELMORA_EXPORT Result
    {
        /** What happened. */
        Outcome outcome = OutcomeNotApplicable;
        /** Why nothing happened, for OutcomeNotApplicable; else ReasonNone. */
        Reason reason = ReasonNoIncidence;
        /** The method of the message; iTIPNoMethod when it could not be read. */
        iTIPMethod method = iTIPNoMethod;
        /** The calendar's incidence the message added, changed or concerns
            (for a single occurrence, its exception); null when there is none
            or it was deleted. */
        Incidence::Ptr incidence;
        /** For COUNTER, the attendee's proposal, and for ADD and
            DECLINECOUNTER the message's incidence; else null. */
        Incidence::Ptr proposal;
        /** For REFRESH, the iCalendar text of the REQUEST to send to the
            attendee; else empty. */
        QString response;

        /** Whether the message changed the calendar. */
        bool changedCalendar() const;
        /**
          A human-readable account of the outcome and reason, translated
          through QCoreApplication::translate() in the context
          "Velmora::ITipProcessor", as a phrase that starts in lower case:
          "the attendee's reply was recorded", "not applied: the calendar
          holds no incidence with this UID".
        */
        QString message() const;
    };

    /**
      A processor for the user with the addresses @p userEmails that applies
      messages to @p calendar. With a null calendar every message is not
      applicable (ReasonNotInCalendar) and nothing is added.
    */
    ITipProcessor(const Calendar::Ptr &calendar, const QStringList &userEmails);
    /** Destroys the processor; the calendar is left as it is. */
    ~ITipProcessor();
    ITipProcessor(const ITipProcessor &) = delete;
    ITipProcessor &operator=(const ITipProcessor &) = delete;

    /** The calendar messages are applied to. */
    Calendar::Ptr calendar() const;
    /** The user's e-mail addresses, as given. */
    QStringList userEmails() const;

    /**
      Whether CANCEL deletes the incidence (and its exceptions) instead of
      marking it cancelled, and removes a cancelled occurrence from its series
      with an EXDATE instead of marking its exception cancelled. False unless
      set.
    */
    void setDeleteOnCancel(bool deleteOnCancel);
    /** Whether CANCEL deletes; see setDeleteOnCancel(). */
    bool deleteOnCancel() const;

    /**
      Parses @p messageText with ICalFormat::parseScheduleMessage() against the
      calendar and applies it, comparing its DTSTAMP with the held incidence's.
      Text that is no scheduling message gives ReasonUnreadable.
    */
    Result process(const QString &messageText);
    /**
      Applies @p message, whose DTSTAMP was @p dtStamp (the incidences of a
      ScheduleMessage do not carry it). With an invalid @p dtStamp a message
      with the same SEQUENCE as the held incidence counts as newer, so that
      the last one received wins.
    */
    Result process(const ScheduleMessage::Ptr &message, const QDateTime &dtStamp = QDateTime());

    /**
      The iCalendar text of a REPLY that answers @p incidence (an event,
      to-do or journal as the organizer sent it) with the user's @p status,
      for the whole incidence or, with a valid @p recurrenceId or when
      @p incidence is itself an exception, for that one occurrence.

      The reply carries only what RFC 5546 asks of it: the user's ATTENDEE
      with @p status (and the delegation the user's attendee holds), the
      ORGANIZER, the UID the organizer uses (the scheduling id), SEQUENCE,
      RECURRENCE-ID, a fresh DTSTAMP, a REQUEST-STATUS of success and
      @p comment when not empty. The incidence is not changed. Empty when
      @p incidence is null or the user is none of its attendees.
    */
    QString createReply(const Incidence::Ptr &incidence, Attendee::PartStat status,
            const QDateTime &recurrenceId = QDateTime(), const QString &comment = QString()) const;

    /**
      The iCalendar text of a COUNTER that proposes @p proposal, a changed
      copy of the organizer's incidence (other times, another location, ...),
      with @p comment when not empty. It keeps the organizer's UID and
      SEQUENCE and carries a fresh DTSTAMP. Empty when @p proposal is null or
      the user is none of its attendees.
    */
    QString createCounter(const Incidence::Ptr &proposal, const QString &comment = QString()) const;

private:
    std::unique_ptr<ITipProcessorPrivate> d;
};

} // namespace Velmora

#endif
