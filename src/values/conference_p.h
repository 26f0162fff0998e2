#ifndef VELMORA_CONFERENCE_P_H
#define VELMORA_CONFERENCE_P_H

#include <Velmora/customproperties.h>

#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Velmora {

class ConferencePrivate : public QSharedData
{
public:
    QString m_label;
    QString m_language;
    QStringList m_features;
    QUrl m_uri;
    CustomProperties m_customProperties;
};

} // namespace Velmora

#endif
