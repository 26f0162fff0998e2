#include "calendarstore.h"
#include "cli.h"

#include <Velmora/exception.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/sqlitestorage.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Velmora;

namespace Cli {

namespace {

// The exception of a storage that keeps one; FileStorage and SqliteStorage do.
const Exception *storageException(const CalStorage *storage)
{
    if (const auto *database = qobject_cast<const SqliteStorage *>(storage))
        return database->exception();
    const auto *file = qobject_cast<const FileStorage *>(storage);
    return file ? file->exception() : nullptr;
}

QString reasonOf(const CalStorage *storage, const QString &fallback)
{
    const Exception *exception = storageException(storage);
    return exception ? errorMeaning(exception->code()) : fallback;
}

// Whether the file starts as a vCalendar 1.0 document. FileStorage reads one
// through its fallback but would write iCalendar over it, which the programs
// that wrote it may not read.
bool isVCalendar(const QString &file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression version(QStringLiteral("^VERSION:\\s*1\\.0\\s*$"),
            QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return version.match(QString::fromUtf8(input.read(4096))).hasMatch();
}

} // namespace

std::unique_ptr<CalStorage> storageFor(const Calendar::Ptr &calendar, const QString &name)
{
    if (isDatabasePath(name))
        return std::make_unique<SqliteStorage>(calendar, name);
    // A save format of our own keeps the reason of a failure where
    // storageException() finds it.
    return std::make_unique<FileStorage>(calendar, name, new ICalFormat);
}

CalendarStore::CalendarStore(const QString &name)
    : m_name(name)
{ }

CalendarStore::~CalendarStore() = default;

void CalendarStore::create(const QTimeZone &zone)
{
    m_calendar = MemoryCalendar::Ptr(new MemoryCalendar(zone));
    m_storage = storageFor(m_calendar, m_name);
    m_replaces = true;
}

bool CalendarStore::load(const QTimeZone &zone, bool mayCreate, QString *error)
{
    create(zone);
    m_replaces = false;
    const QFileInfo info(m_name);
    if (!info.exists() && mayCreate)
        return true;
    if (info.isDir()) {
        *error = errorMeaning(Exception::CannotOpenForLoad) + QLatin1String(": Is a directory");
        return false;
    }
    // SqliteStorage would create a missing database.
    if (!info.exists() && isDatabasePath(m_name)) {
        *error = errorMeaning(Exception::CannotOpenForLoad)
                + QLatin1String(": No such file or directory");
        return false;
    }
    if (!isDatabasePath(m_name) && isVCalendar(m_name)) {
        *error = QStringLiteral(
                "a vCalendar 1.0 file, which velmora does not write; convert it first "
                "(velmora convert)");
        return false;
    }
    if (m_storage->load())
        return true;
    // The storage keeps only the code; the tool's own reader says more.
    LoadedCalendar loaded;
    LoadError reason;
    if (!loadCalendar(m_name, zone, &loaded, &reason))
        *error = reason.message;
    else
        *error = reasonOf(m_storage.get(), QStringLiteral("the file cannot be read"));
    return false;
}

bool CalendarStore::save(QString *error)
{
    // A database saves what changed since it was loaded; one that a new
    // calendar replaces is sent the removals as well.
    if (m_replaces && isDatabasePath(m_name)) {
        LoadError reason;
        if (saveToDatabase(m_calendar, m_name, &reason))
            return true;
        *error = reason.message;
        return false;
    }
    if (m_storage->save())
        return true;
    *error = reasonOf(m_storage.get(), QStringLiteral("the file was not written"));
    return false;
}

} // namespace Cli
