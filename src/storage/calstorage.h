#ifndef VELMORA_CALSTORAGE_H
#define VELMORA_CALSTORAGE_H

#include <Velmora/calendar.h>
#include <Velmora/velmora_export.h>

#include <QObject>

#include <memory>

namespace Velmora {

class CalStoragePrivate;

/**
  The interface through which an application connects a calendar to a
  persistent store. The storage shares the calendar; FileStorage is the
  implementation for one local file.
*/
class VELMORA_EXPORT CalStorage : public QObject
{
    Q_OBJECT
public:
    /** A storage for @p calendar, which it shares. */
    explicit CalStorage(const Calendar::Ptr &calendar);
    ~CalStorage() override;

    /** The calendar this storage loads into and saves from. */
    Calendar::Ptr calendar() const;

    /** Opens the store; true on success. */
    virtual bool open() = 0;
    /** Reads the store into the calendar; true on success. */
    virtual bool load() = 0;
    /** Writes the calendar to the store; true on success. */
    virtual bool save() = 0;
    /** Closes the store; true on success. */
    virtual bool close() = 0;

private:
    std::unique_ptr<CalStoragePrivate> d;
};

} // namespace Velmora

#endif
