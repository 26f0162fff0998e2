#include <Velmora/schedulemessage.h>

namespace Velmora {

class ScheduleMessagePrivate
{
public:
    IncidenceBase::Ptr m_incidence;
    iTIPMethod m_method;
    ScheduleMessage::Status m_status;
    QString m_error;
};

ScheduleMessage::ScheduleMessage(
        const IncidenceBase::Ptr &incidence, iTIPMethod method, Status status)
    : d(new ScheduleMessagePrivate {incidence, method, status, QString()})
{ }

ScheduleMessage::~ScheduleMessage() = default;

IncidenceBase::Ptr ScheduleMessage::event() const
{
    return d->m_incidence;
}

iTIPMethod ScheduleMessage::method() const
{
    return d->m_method;
}

ScheduleMessage::Status ScheduleMessage::status() const
{
    return d->m_status;
}

QString ScheduleMessage::error() const
{
    return d->m_error;
}

QString ScheduleMessage::methodName(iTIPMethod method)
{
    switch (method) {
    case iTIPPublish:
        return QStringLiteral("Publish");
    case iTIPRequest:
        return QStringLiteral("Request");
    case iTIPReply:
        return QStringLiteral("Reply");
    case iTIPAdd:
        return QStringLiteral("Add");
    case iTIPCancel:
        return QStringLiteral("Cancel");
    case iTIPRefresh:
        return QStringLiteral("Refresh");
    case iTIPCounter:
        return QStringLiteral("Counter");
    case iTIPDeclineCounter:
        return QStringLiteral("Decline Counter");
    case iTIPNoMethod:
        break;
    }
    return QStringLiteral("Unknown");
}

} // namespace Velmora
