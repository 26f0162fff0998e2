#ifndef VELMORA_FREEBUSYCACHE_H
#define VELMORA_FREEBUSYCACHE_H

#include <Velmora/velmora_export.h>
#include <Velmora/freebusy.h>

#include <QString>

namespace Velmora {

class Person;

/**
 * An interface through which a host stores and looks up the free/busy
 * information of people, for instance free/busy records received from other
 * users. The library defines it and never calls it.
 */
class VELMORA_EXPORT FreeBusyCache
{
public:
    /** Destroys the cache. */
    virtual ~FreeBusyCache();

    /** Stores @p freeBusy as the free/busy information of @p person;
        answers whether it was stored. */
    virtual bool saveFreeBusy(const FreeBusy::Ptr &freeBusy, const Person &person) = 0;

    /** The stored free/busy information of the person with the e-mail
        address @p email, or a null pointer. */
    virtual FreeBusy::Ptr loadFreeBusy(const QString &email) = 0;

protected:
    /** Reserved for extensions without breaking the binary interface; does nothing. */
    virtual void virtual_hook(int id, void *data);
};

} // namespace Velmora

#endif
