#include <Velmora/calstorage.h>

namespace Velmora {

class CalStoragePrivate
{
public:
    Calendar::Ptr m_calendar;
};

CalStorage::CalStorage(const Calendar::Ptr &calendar)
    : d(new CalStoragePrivate {calendar})
{ }

CalStorage::~CalStorage() = default;

Calendar::Ptr CalStorage::calendar() const
{
    return d->m_calendar;
}

} // namespace Velmora
