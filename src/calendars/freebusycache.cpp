#include <Velmora/freebusycache.h>

namespace Velmora {

FreeBusyCache::~FreeBusyCache() = default;

void FreeBusyCache::virtual_hook(int id, void *data)
{
    Q_UNUSED(id);
    Q_UNUSED(data);
}

} // namespace Velmora
