#ifndef VELMORA_CUSTOMPROPERTIES_P_H
#define VELMORA_CUSTOMPROPERTIES_P_H

#include <QByteArray>
#include <QMap>
#include <QString>

namespace Velmora {

// QMap keeps the names in byte-wise order, which is the order writers and the
// stream format use.
class CustomPropertiesPrivate
{
public:
    QMap<QByteArray, QString> m_properties;
    QMap<QByteArray, QString> m_propertyParameters;
    // Names beginning "X-OSTREL-VOLATILE": in memory only, never saved.
    QMap<QByteArray, QString> m_volatileProperties;
};

} // namespace Velmora

#endif
