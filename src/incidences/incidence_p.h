#ifndef VELMORA_INCIDENCE_P_H
#define VELMORA_INCIDENCE_P_H

#include <Velmora/incidence.h>
#include "incidencebase_p.h"
#include "velmoraglobal_p.h"

#include <QDateTime>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

namespace Velmora {

// The data of an incidence, extended by the private classes of events, to-dos
// and journals.
class VELMORA_TESTS_EXPORT IncidencePrivate : public IncidenceBasePrivate
{
public:
    IncidencePrivate();
    ~IncidencePrivate() override;

    // The statuses that setStatus() accepts for this type; the base accepts
    // only StatusNone.
    virtual bool validStatus(Incidence::Status status) const;

    // Copies the incidence level of @p other, for the copy constructor and
    // Incidence::assign(). Alarms and the recurrence are copied deeply and
    // point to @p owner; the existing alarms and recurrence must be gone.
    void copyContent(const IncidencePrivate &other, Incidence *owner);
    // Alarms taken out of the list stop pointing to @p owner, so that they do
    // not keep a dangling parent once the incidence is gone. An alarm still
    // in the list (added twice) or belonging to another incidence is kept.
    void releaseAlarms(const Alarm::List &removed, Incidence *owner);

    QDateTime m_created;
    QString m_description;
    QString m_summary;
    QString m_location;
    QStringList m_categories;
    Attachment::List m_attachments;
    Alarm::List m_alarms;
    QStringList m_resources;
    QString m_statusString;
    QString m_schedulingID;
    QMap<Incidence::RelType, QStringList> m_relatedTo; // uids by relation, in order set
    QDateTime m_recurrenceId;
    Conference::List m_conferences;
    float m_geoLatitude = 255.0f;
    float m_geoLongitude = 255.0f;
    // Created on first use by Incidence::recurrence(), which is const.
    mutable Recurrence *m_recurrence = nullptr;
    int m_revision = 0;
    int m_priority = 0;
    Incidence::Status m_status = Incidence::StatusNone;
    Incidence::Secrecy m_secrecy = Incidence::SecrecyPublic;
    QString m_color;
    bool m_descriptionIsRich = false;
    bool m_summaryIsRich = false;
    bool m_locationIsRich = false;
    bool m_thisAndFuture = false;
    bool m_localOnly = false;
};

} // namespace Velmora

#endif
