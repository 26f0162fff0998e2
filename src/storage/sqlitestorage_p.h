#ifndef VELMORA_SQLITESTORAGE_P_H
#define VELMORA_SQLITESTORAGE_P_H

#include <Velmora/calendar.h>
#include <Velmora/icalformat.h>
#include <Velmora/sqlitestorage.h>

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

#include <memory>

namespace Velmora {

// One incidence as the database keys it: its type, uid and recurrence id
// (the key's text form of it, see SqliteStoragePrivate::recurrenceIdKey()).
struct SqliteIncidenceKey
{
    int type = 0;
    QString uid;
    QString recurrenceId;
    // The recurrence id itself, to look the incidence up in the calendar.
    QDateTime recurrenceIdValue;

    QString text() const;
};

// The storage's state. It observes the calendar and collects the keys of the
// incidences that changed since the last load or save; save() brings exactly
// those rows in line with the calendar, whatever happened to each in between
// (added then deleted, changed twice, deleted then added again).
class SqliteStoragePrivate : public Calendar::CalendarObserver
{
public:
    SqliteStoragePrivate(SqliteStorage *q, const QString &path);
    ~SqliteStoragePrivate() override;

    void calendarIncidenceAdded(const Incidence::Ptr &incidence) override;
    void calendarIncidenceChanged(const Incidence::Ptr &incidence) override;
    void calendarIncidenceDeleted(
            const Incidence::Ptr &incidence, const Calendar *calendar) override;
    void calendarIncidenceAdditionCanceled(const Incidence::Ptr &incidence) override;
    void markDirty(const Incidence::Ptr &incidence);

    bool open();
    void close();
    bool loadRows(const QString &condition, const QVariantList &values);
    // With @p replaceAll, SqliteStorage::replaceAll().
    bool save(bool replaceAll = false);

    // Failure records; each returns false.
    bool fail(Exception::ErrorCode code, const QStringList &more = QStringList());
    bool failQuery(const QSqlQuery &query);

    bool exec(QSqlQuery &query);
    bool exec(const QString &sql, const QVariantList &values = QVariantList());
    bool createSchema();
    bool upgradeSchema(int from);
    bool readState();

    QMap<QString, QString> calendarProperties() const;
    QMap<QString, QString> notebookRows() const;
    void applyCalendarProperties(const QMap<QString, QString> &properties);

    static QString recurrenceIdKey(const QDateTime &recurrenceId);
    static SqliteIncidenceKey keyOf(const Incidence::Ptr &incidence);
    Incidence::Ptr liveIncidence(const SqliteIncidenceKey &key) const;
    Incidence::Ptr deletedIncidence(const SqliteIncidenceKey &key) const;
    // The stored text of each incidence, in order, and the zones they use.
    QVector<QByteArray> render(
            const Incidence::List &incidences, QHash<QString, QByteArray> *zones);
    bool writeZones(const QHash<QString, QByteArray> &zones);
    bool writeRow(const Incidence::Ptr &incidence, const SqliteIncidenceKey &key, bool deleted,
            const QByteArray &text);
    bool deleteRow(const SqliteIncidenceKey &key, bool deleted);

    SqliteStorage *const q;
    const Calendar::Ptr m_calendar;
    QString m_path;
    QString m_connectionName;
    QSqlDatabase m_db;
    int m_busyTimeout = 5000;
    std::unique_ptr<Exception> m_exception;

    // Incidences changed since the last load or save, by SqliteIncidenceKey::text().
    QHash<QString, SqliteIncidenceKey> m_dirty;
    // While loading, the calendar's notifications are the storage's own doing.
    bool m_loading = false;
    // The calendar's properties and notebooks as the database holds them.
    QMap<QString, QString> m_savedProperties;
    QMap<QString, QString> m_savedNotebooks;
    // Whether the calendar loaded from or saved to the database: only then
    // are its properties and notebooks the ones to keep.
    bool m_synced = false;
    // The time zone definitions in the database, by TZID.
    QHash<QString, QString> m_zones;
    // The single-incidence writer, and the statements of the save in progress.
    std::unique_ptr<ICalFormat> m_format;
    std::unique_ptr<QSqlQuery> m_upsert;
    std::unique_ptr<QSqlQuery> m_delete;
};

} // namespace Velmora

#endif
