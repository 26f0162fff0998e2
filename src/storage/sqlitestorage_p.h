#ifndef VELMORA_SQLITESTORAGE_P_H
#define VELMORA_SQLITESTORAGE_P_H

#include <Velmora/sqlitestorage.h>

#include <QString>

#include <memory>

namespace Velmora {

class SqliteStoragePrivate
{
public:
    explicit SqliteStoragePrivate(const QString &path)
        : m_path(path)
    { }

    QString m_path;
    int m_busyTimeout = 5000;
    std::unique_ptr<Exception> m_exception;
};

} // namespace Velmora

#endif
