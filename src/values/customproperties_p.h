#ifndef VELMORA_CUSTOMPROPERTIES_P_H
#define VELMORA_CUSTOMPROPERTIES_P_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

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
    // Standard properties and components that the object has no field for,
    // as their iCalendar text, in the order read.
    QStringList m_otherProperties;
    QStringList m_otherComponents;
    // The parameters without a field, by the name of their property.
    QMap<QByteArray, QStringList> m_otherParameters;
};

} // namespace Velmora

#endif
