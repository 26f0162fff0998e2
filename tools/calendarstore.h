// Where the commands that change calendars (add, merge) read and write them.
// Every such command opens its calendar here, so that another kind of store
// is added in one place: storageFor() picks the storage for a name.
#ifndef VELMORA_TOOL_CALENDARSTORE_H
#define VELMORA_TOOL_CALENDARSTORE_H

#include <Velmora/calendar.h>
#include <Velmora/calstorage.h>

#include <QString>
#include <QTimeZone>

#include <memory>

namespace Cli {

// The storage that keeps @p calendar under @p name: a SqliteStorage for a
// database name (see isDatabasePath()), which saves only what changed, else a
// FileStorage, which writes iCalendar atomically and keeps the previous file
// as name~.
std::unique_ptr<Velmora::CalStorage> storageFor(
        const Velmora::Calendar::Ptr &calendar, const QString &name);

// One calendar read from its store and written back to it.
class CalendarStore
{
public:
    explicit CalendarStore(const QString &name);
    ~CalendarStore();

    QString name() const { return m_name; }
    Velmora::Calendar::Ptr calendar() const { return m_calendar; }

    // Reads the store into a new calendar in zone. A store that does not
    // exist yet is an empty calendar when mayCreate is set. False with the
    // reason in *error; a store the tool cannot write back as it was (a
    // vCalendar 1.0 file) is refused here.
    bool load(const QTimeZone &zone, bool mayCreate, QString *error);
    // A new, empty calendar in zone, which save() writes over what the store
    // holds.
    void create(const QTimeZone &zone);
    // Writes the calendar. The store is left as it was when this fails, and
    // when another program changed it after load(). False with the reason in
    // *error.
    bool save(QString *error);

private:
    QString m_name;
    Velmora::Calendar::Ptr m_calendar;
    std::unique_ptr<Velmora::CalStorage> m_storage;
    // Whether save() replaces what the store holds (after create()) rather
    // than writes back what was loaded; a database needs to be told.
    bool m_replaces = false;
};

} // namespace Cli

#endif
