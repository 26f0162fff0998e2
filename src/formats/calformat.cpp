#include <Velmora/calformat.h>
#include "calformat_p.h"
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

CalFormat::CalFormat()
    : CalFormat(new CalFormatPrivate)
{
}

CalFormat::CalFormat(CalFormatPrivate *dd)
    : d_ptr(dd)
{
}

CalFormat::~CalFormat() = default;

bool CalFormat::fromString(const Calendar::Ptr &calendar, const QString &string,
        const QString &notebook)
{
    return fromRawString(calendar, string.toUtf8(), false, notebook);
}

void CalFormat::clearException()
{
    d_ptr->m_exception.reset();
}

void CalFormat::setException(Exception *exception)
{
    d_ptr->m_exception.reset(exception);
}

Exception *CalFormat::exception() const
{
    return d_ptr->m_exception.get();
}

QString CalFormat::loadedProductId() const
{
    return d_ptr->m_loadedProductId;
}

void CalFormat::setProgressCallback(const ProgressCallback &callback)
{
    d_ptr->m_progress = callback;
}

CalFormat::ProgressCallback CalFormat::progressCallback() const
{
    return d_ptr->m_progress;
}

void CalFormat::setLoadedProductId(const QString &id)
{
    d_ptr->m_loadedProductId = id;
}

void CalFormat::virtual_hook(int id, void *data)
{
    Q_UNUSED(id);
    Q_UNUSED(data);
}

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
