#ifndef VELMORA_CALFORMAT_P_H
#define VELMORA_CALFORMAT_P_H

#include <Velmora/calformat.h>

#include <memory>

namespace Velmora {

// Polymorphic, so that a format can extend it with its own private data.
class CalFormatPrivate
{
public:
    virtual ~CalFormatPrivate() = default;

    QString m_loadedProductId;
    std::unique_ptr<Exception> m_exception;
};

} // namespace Velmora

#endif
