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

    /** How a received message compares with the calendar (libical's classification). */
    enum Status {
        PublishNew = 0, /**< PUBLISH of an incidence the calendar does not hold */
        PublishUpdate = 1, /**< PUBLISH of a newer version of a held incidence */
        Obsolete = 2, /**< older than what the calendar holds */
        RequestNew = 3, /**< REQUEST of an incidence the calendar does not hold */
        RequestUpdate = 4, /**< REQUEST updating a held incidence */
        Unknown = 5, /**< any other classification, or no matching incidence */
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
