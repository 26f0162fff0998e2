#include <Velmora/sqlitestorage.h>

#include "sqlitestorage_p.h"

namespace Velmora {

SqliteStorage::SqliteStorage(const Calendar::Ptr &calendar, const QString &databasePath,
        QObject *parent)
    : CalStorage(calendar)
    , d(new SqliteStoragePrivate(databasePath))
{
    setParent(parent);
}

SqliteStorage::~SqliteStorage()
{
    close();
}

QString SqliteStorage::databasePath() const
{
    return d->m_path;
}

void SqliteStorage::setBusyTimeout(int milliseconds)
{
    d->m_busyTimeout = qMax(0, milliseconds);
}

int SqliteStorage::busyTimeout() const
{
    return d->m_busyTimeout;
}

bool SqliteStorage::open()
{
    d->m_exception.reset(new Exception(Exception::DatabaseError,
            QStringList {d->m_path, QStringLiteral("not implemented yet")}));
    return false;
}

bool SqliteStorage::load()
{
    return open();
}

bool SqliteStorage::load(const QDate &from, const QDate &to)
{
    Q_UNUSED(from)
    Q_UNUSED(to)
    return open();
}

bool SqliteStorage::save()
{
    return open();
}

bool SqliteStorage::close()
{
    return true;
}

bool SqliteStorage::isOpen() const
{
    return false;
}

bool SqliteStorage::hasUnsavedChanges() const
{
    return false;
}

int SqliteStorage::schemaVersion()
{
    return 1;
}

Exception *SqliteStorage::exception() const
{
    return d->m_exception.get();
}

} // namespace Velmora
