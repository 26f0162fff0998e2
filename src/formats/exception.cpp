#include <Velmora/exception.h>

namespace Velmora {

class ExceptionPrivate
{
public:
    Exception::ErrorCode m_code;
    QStringList m_arguments;
};

Exception::Exception(ErrorCode code, const QStringList &arguments)
    : d(new ExceptionPrivate{code, arguments})
{
}

Exception::~Exception() = default;

Exception::ErrorCode Exception::code() const
{
    return d->m_code;
}

QStringList Exception::arguments() const
{
    return d->m_arguments;
}

} // namespace Velmora
