#ifndef VELMORA_UNIQUEID_P_H
#define VELMORA_UNIQUEID_P_H

#include <QString>
#include <QUuid>

namespace Velmora {

// A new random (version 4) UUID as 36 lower-case characters without braces.
// It lives down here because every new incidence needs one, long before any
// format is involved; CalFormat::createUniqueId() hands out the same.
inline QString createUniqueId()
{
    // "{xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx}", lower case; drop the braces.
    return QUuid::createUuid().toString().mid(1, 36);
}

} // namespace Velmora

#endif
