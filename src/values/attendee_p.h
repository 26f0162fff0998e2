#ifndef VELMORA_ATTENDEE_P_H
#define VELMORA_ATTENDEE_P_H

#include <Velmora/attendee.h>
#include <Velmora/customproperties.h>

#include <QSharedData>
#include <QString>

namespace Velmora {

class AttendeePrivate : public QSharedData
{
public:
    // The uid as set, empty unless set; unlike uid(), never a generated one.
    static QString storedUid(const Attendee &attendee) { return attendee.d->m_uid; }

    bool m_rsvp = false;
    Attendee::Role m_role = Attendee::ReqParticipant;
    Attendee::PartStat m_status = Attendee::NeedsAction;
    QString m_uid; // as set; empty unless set
    // Filled by the first uid() call on an attendee without a uid and shared by
    // all copies of this data; never compared and never streamed as the uid.
    mutable QString m_generatedUid;
    QString m_delegate;
    QString m_delegator;
    CustomProperties m_customProperties;
    QString m_name;
    QString m_email;
    QString m_cuTypeText; // the text of a non-standard (X- or IANA-) calendar-user type
    Attendee::CuType m_cuType = Attendee::Individual;
};

} // namespace Velmora

#endif
