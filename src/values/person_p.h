#ifndef VELMORA_PERSON_P_H
#define VELMORA_PERSON_P_H

#include <QSharedData>
#include <QString>

namespace Velmora {

// @p address without a leading "mailto:" in any letter case (RFC 6068 URIs
// are how iCalendar writes addresses, the model keeps the bare address).
inline QString withoutMailto(const QString &address)
{
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return address.mid(7);
    return address;
}

class PersonPrivate : public QSharedData
{
public:
    QString m_name;
    QString m_email;
};

} // namespace Velmora

#endif
