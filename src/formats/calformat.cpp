#include <Velmora/calformat.h>

#include "uniqueid_p.h"

namespace Velmora {

namespace {

struct ProductIdentity
{
    QString application = QStringLiteral("pellun");
    QString productId = QStringLiteral("-//Ostrel//NONSGML pellun 4.3//EN");
};

// Built while the library loads (see below), so the defaults hold before any
// other library code runs, and released when it unloads.
ProductIdentity &productIdentity()
{
    static ProductIdentity identity;
    return identity;
}

const bool productIdentityReady = (productIdentity(), true);

} // namespace

void CalFormat::setApplication(const QString &application, const QString &productId)
{
    ProductIdentity &identity = productIdentity();
    identity.application = application;
    identity.productId = productId;
}

const QString &CalFormat::application()
{
    return productIdentity().application;
}

const QString &CalFormat::productId()
{
    return productIdentity().productId;
}

QString CalFormat::createUniqueId()
{
    return Velmora::createUniqueId();
}

} // namespace Velmora
