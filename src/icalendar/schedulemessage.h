#ifndef VELMORA_SCHEDULEMESSAGE_H
#define VELMORA_SCHEDULEMESSAGE_H

#include <Velmora/incidencebase.h>
#include <Velmora/velmora_export.h>

#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Velmora {

/** The iTIP method of a scheduling message (RFC 5546 §1.4). The values are fixed. */
enum iTIPMethod {
    iTIPPublish = 0, /**< PUBLISH */
    iTIPRequest = 1, /**< REQUEST */
    iTIPReply = 2, /**< REPLY */
    iTIPAdd = 3, /**< ADD */
    iTIPCancel = 4, /**< CANCEL */
    iTIPRefresh = 5, /**< REFRESH */
    iTIPCounter = 6, /**< COUNTER */
    iTIPDeclineCounter = 7, /**< DECLINECOUNTER */
    iTIPNoMethod = 8, /**< no METHOD, or one the library does not know */
};

class ScheduleMessagePrivate;

/**
  A parsed iTIP scheduling message: the incidence it carries, its method and
  how it relates to what a calendar already holds.
*/
class VELMORA_EXPORT ScheduleMessage
{
public:
    /** A shared handle to a message. */
    typedef QSharedPointer<ScheduleMessage> Ptr;

    /**
      How a received message compares with the calendar it is parsed against,
      which holds an incidence when it holds one of the message's uid (its
      master, whatever the message's RECURRENCE-ID). A held incidence is
      compared through libical's classification (icalclassify()), which
      compares the SEQUENCE and DTSTAMP of the two and the texts of their
      DTSTART, DTEND, DURATION, DUE, RRULE, RDATE, EXRULE and EXDATE.
    */
    enum Status {
        /** A PUBLISH of an event, to-do or journal that the calendar does not hold. */
        PublishNew = 0,
        /** A PUBLISH of an event, to-do or journal that the calendar holds,
            whatever its SEQUENCE (libical compares none for PUBLISH). */
        PublishUpdate = 1,
        /** A REQUEST older than the held incidence: a lower SEQUENCE, or the
            same one, with a DTSTAMP that is not later than the held one's. */
        Obsolete = 2,
        /** A REQUEST for an event or to-do that the calendar does not hold. */
        RequestNew = 3,
        /** A REQUEST for a held incidence, not older than it, that leaves its
            times and recurrence as they are (a higher SEQUENCE, or the same
            one with a later DTSTAMP). */
        RequestUpdate = 4,
        /** Anything else: a REQUEST that reschedules (changes a time or the
            recurrence with a higher SEQUENCE), one with a lower SEQUENCE but a
            later DTSTAMP (out of order), a REQUEST for a journal, a REPLY, ADD, CANCEL, REFRESH, COUNTER or
            DECLINECOUNTER, a message without a known METHOD, any free/busy
            message, and every message parsed without a calendar. */
        Unknown = 5,
    };

    /** A message carrying @p incidence with @p method and @p status. */
    ScheduleMessage(const IncidenceBase::Ptr &incidence, iTIPMethod method, Status status);
    ~ScheduleMessage();
    ScheduleMessage(const ScheduleMessage &) = delete;
    ScheduleMessage &operator=(const ScheduleMessage &) = delete;

    /** The incidence the message carries. */
    IncidenceBase::Ptr event() const;
    /** The message's method. */
    iTIPMethod method() const;
    /** How the message compares with the calendar it was parsed against. */
    Status status() const;
    /** An error text; empty, since nothing in the library sets one. */
    QString error() const;

    /**
      The name of @p method: "Publish", "Request", "Reply", "Add", "Cancel",
      "Refresh", "Counter", "Decline Counter", or "Unknown" for any other value.
    */
    static QString methodName(iTIPMethod method);

private:
    std::unique_ptr<ScheduleMessagePrivate> d;
};

} // namespace Velmora

#endif
