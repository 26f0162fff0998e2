#include <Velmora/event.h>
#include <Velmora/icalformat.h>
#include <Velmora/journal.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/sqlitestorage.h>
#include <Velmora/todo.h>

#include "logging_p.h"
#include "sqlitestorage_p.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <limits>

namespace Velmora {

namespace {

// PRAGMA application_id of the databases this library writes ("VlmC"), so
// that another program's SQLite file is told apart from an empty one.
const qint64 applicationId = 0x566c6d43;
const int currentSchemaVersion = 1;

// SQLite's primary result codes that get codes of their own.
enum SqliteCode {
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteCantOpen = 14,
    SqliteNotADatabase = 26
};

// The end of time of the index columns: where an endless series ends.
const qint64 endOfTime = std::numeric_limits<qint64>::max();
// A span longer than this (or a series) is looked up through the index of
// wide rows; shorter ones through their start, at most this far before the range.
const qint64 narrowSpan = 7 * 86400;
// All-day and floating times are kept as if their wall clock were UTC; a range
// query widens by this much on each side so that they are found in any zone.
const qint64 floatingMargin = 86400;
// How many incidences a save turns into text and writes at a time.
const int saveBatch = 500;

int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

QString driverMessage(const QSqlError &error)
{
    return (error.databaseText().isEmpty() ? error.text() : error.databaseText()).left(200);
}

// Whether this process may write @p path, as the kernel will decide it: the
// effective user, not the real one that QFileInfo::isWritable() asks about.
bool mayWrite(const QString &path)
{
#ifdef Q_OS_UNIX
    return faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
#else
    return QFileInfo(path).isWritable();
#endif
}

// Seconds since the epoch of an index column: a zoned time as the instant it
// is, an all-day or floating one as if its wall clock were UTC.
QVariant indexTime(const QDateTime &dateTime, bool wallClock)
{
    if (!dateTime.isValid())
        return QVariant();
    if (wallClock || dateTime.timeSpec() == Qt::LocalTime)
        return QDateTime(dateTime.date(), dateTime.time(), QTimeZone::utc()).toSecsSinceEpoch();
    return dateTime.toSecsSinceEpoch();
}

// NULL, as the driver binds it.
QVariant nullInt()
{
    return QVariant();
}

// The header of the documents the rows are read back in: the library's own,
// so that none of the adjustments for other producers' files is applied again.
QByteArray documentHeader()
{
    ICalFormat format;
    const MemoryCalendar::Ptr empty(new MemoryCalendar(QTimeZone::utc()));
    QByteArray text = format.toString(empty).toUtf8();
    const int end = text.indexOf("BEGIN:VTIMEZONE\r\n");
    if (end >= 0)
        text.truncate(end);
    const QByteArray closing("END:VCALENDAR\r\n");
    if (text.endsWith(closing))
        text.chop(closing.size());
    return text;
}

// Splits the single-incidence writer's text into the component and the
// VTIMEZONEs that follow it, by TZID.
QByteArray splitZones(const QByteArray &text, QHash<QString, QByteArray> *zones)
{
    const QByteArray begin("BEGIN:VTIMEZONE\r\n");
    int at = text.startsWith(begin) ? 0 : text.indexOf(QByteArray("\r\n" + begin));
    if (at < 0)
        return text;
    if (at > 0)
        at += 2;
    const QByteArray component = text.left(at);
    const QByteArray end("END:VTIMEZONE\r\n");
    while (at >= 0 && at < text.size()) {
        const int stop = text.indexOf(end, at);
        if (stop < 0)
            break;
        const QByteArray zone = text.mid(at, stop + end.size() - at);
        QByteArray unfolded = zone;
        unfolded.replace("\r\n ", "").replace("\r\n\t", "");
        const int tzid = unfolded.indexOf("\r\nTZID:");
        if (tzid >= 0) {
            const int lineEnd = unfolded.indexOf("\r\n", tzid + 2);
            zones->insert(QString::fromUtf8(unfolded.mid(tzid + 7, lineEnd - tzid - 7)), zone);
        }
        at = text.indexOf(begin, stop);
    }
    return component;
}

// The value of a TEXT property such as UID, without its escapes.
QString unescapedText(const QByteArray &value)
{
    if (!value.contains('\\'))
        return QString::fromUtf8(value);
    QByteArray plain;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
            plain += (value[i] == 'n' || value[i] == 'N') ? '\n' : value[i];
        } else {
            plain += value[i];
        }
    }
    return QString::fromUtf8(plain);
}

// Walks the components of a whole document: each VEVENT, VTODO and VJOURNAL
// goes to @p component with its type and uid, each VTIMEZONE into @p zones.
template <typename Component>
void splitDocument(const QByteArray &text, Component component, QHash<QString, QByteArray> *zones)
{
    static const QByteArray names[] = {"VEVENT", "VTODO", "VJOURNAL"};
    int depth = 0;
    int start = -1; // where the current top-level component begins
    int type = -1; // its type, or -1 for a VTIMEZONE
    QByteArray id; // its UID or TZID, unfolded
    bool inId = false;
    int at = 0;
    while (at < text.size()) {
        int end = text.indexOf("\r\n", at);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(at, end - at);
        const int next = qMin(end + 2, int(text.size()));
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (inId)
                id += line.mid(1);
        } else {
            inId = false;
            if (line.startsWith("BEGIN:")) {
                ++depth;
                if (depth == 2) {
                    const QByteArray name = line.mid(6);
                    type = -2;
                    for (int i = 0; i < 3; ++i) {
                        if (name == names[i])
                            type = i;
                    }
                    if (name == "VTIMEZONE")
                        type = -1;
                    start = type == -2 ? -1 : at;
                    id.clear();
                }
            } else if (line.startsWith("END:")) {
                if (depth == 2 && start >= 0) {
                    const QByteArray whole = text.mid(start, next - start);
                    if (type >= 0)
                        component(whole, type, unescapedText(id));
                    else
                        zones->insert(QString::fromUtf8(id), whole);
                    start = -1;
                }
                --depth;
            } else if (depth == 2 && start >= 0) {
                const QByteArray prefix = type >= 0 ? QByteArray("UID") : QByteArray("TZID");
                if (line.startsWith(prefix) && line.size() > prefix.size()
                        && (line[prefix.size()] == ':' || line[prefix.size()] == ';')) {
                    id = line.mid(line.indexOf(':') + 1);
                    inId = true;
                }
            }
        }
        at = next;
    }
}

// The driver binds a null QString as NULL; the key columns hold '' instead.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString jsonText(const QJsonValue &value)
{
    const QJsonDocument document =
            value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QAtomicInt connectionCounter;

} // namespace

QString SqliteIncidenceKey::text() const
{
    return QString::number(type) + QLatin1Char('\x1f') + uid + QLatin1Char('\x1f') + recurrenceId;
}

SqliteStoragePrivate::SqliteStoragePrivate(SqliteStorage *q, const QString &path)
    : q(q)
    , m_calendar(q->calendar())
    , m_path(path)
{
    if (!m_calendar)
        return;
    m_calendar->registerObserver(this);
    // What the calendar holds already is not in the database as far as this
    // storage knows: the first save() writes it (an import).
    for (const Incidence::Ptr &incidence : m_calendar->rawIncidences())
        markDirty(incidence);
    if (m_calendar->deletionTracking()) {
        for (const Incidence::Ptr &incidence :
                Calendar::mergeIncidenceList(m_calendar->deletedEvents(),
                        m_calendar->deletedTodos(), m_calendar->deletedJournals()))
            markDirty(incidence);
    }
}

SqliteStoragePrivate::~SqliteStoragePrivate()
{
    if (m_calendar)
        m_calendar->unregisterObserver(this);
}

void SqliteStoragePrivate::markDirty(const Incidence::Ptr &incidence)
{
    if (m_loading || !incidence || incidence->type() == IncidenceBase::TypeFreeBusy)
        return;
    const SqliteIncidenceKey key = keyOf(incidence);
    m_dirty.insert(key.text(), key);
}

void SqliteStoragePrivate::calendarIncidenceAdded(const Incidence::Ptr &incidence)
{
    markDirty(incidence);
}

void SqliteStoragePrivate::calendarIncidenceChanged(const Incidence::Ptr &incidence)
{
    markDirty(incidence);
}

void SqliteStoragePrivate::calendarIncidenceDeleted(
        const Incidence::Ptr &incidence, const Calendar *calendar)
{
    Q_UNUSED(calendar)
    markDirty(incidence);
}

void SqliteStoragePrivate::calendarIncidenceAdditionCanceled(const Incidence::Ptr &incidence)
{
    markDirty(incidence);
}

QString SqliteStoragePrivate::recurrenceIdKey(const QDateTime &recurrenceId)
{
    if (!recurrenceId.isValid())
        return QString();
    // A floating recurrence id is the same wall-clock time in every process;
    // any other is one instant.
    if (recurrenceId.timeSpec() == Qt::LocalTime)
        return recurrenceId.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz"));
    return recurrenceId.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
}

SqliteIncidenceKey SqliteStoragePrivate::keyOf(const Incidence::Ptr &incidence)
{
    SqliteIncidenceKey key;
    key.type = int(incidence->type());
    key.uid = incidence->uid();
    key.recurrenceIdValue = incidence->recurrenceId();
    key.recurrenceId = recurrenceIdKey(key.recurrenceIdValue);
    return key;
}

Incidence::Ptr SqliteStoragePrivate::liveIncidence(const SqliteIncidenceKey &key) const
{
    switch (key.type) {
    case IncidenceBase::TypeEvent:
        return m_calendar->event(key.uid, key.recurrenceIdValue);
    case IncidenceBase::TypeTodo:
        return m_calendar->todo(key.uid, key.recurrenceIdValue);
    case IncidenceBase::TypeJournal:
        return m_calendar->journal(key.uid, key.recurrenceIdValue);
    default:
        return Incidence::Ptr();
    }
}

Incidence::Ptr SqliteStoragePrivate::deletedIncidence(const SqliteIncidenceKey &key) const
{
    if (!m_calendar->deletionTracking())
        return Incidence::Ptr();
    switch (key.type) {
    case IncidenceBase::TypeEvent:
        return m_calendar->deletedEvent(key.uid, key.recurrenceIdValue);
    case IncidenceBase::TypeTodo:
        return m_calendar->deletedTodo(key.uid, key.recurrenceIdValue);
    case IncidenceBase::TypeJournal:
        return m_calendar->deletedJournal(key.uid, key.recurrenceIdValue);
    default:
        return Incidence::Ptr();
    }
}

bool SqliteStoragePrivate::fail(Exception::ErrorCode code, const QStringList &more)
{
    m_exception.reset(new Exception(code, QStringList(m_path) + more));
    return false;
}

bool SqliteStoragePrivate::failQuery(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    qCWarning(lcVelmora).noquote() << "SQLite:" << m_path.right(200) << driverMessage(error);
    switch (primaryCode(error)) {
    case SqliteBusy:
    case SqliteLocked:
        return fail(Exception::DatabaseBusy);
    case SqliteReadOnly:
        return fail(Exception::DatabaseReadOnly);
    case SqliteNotADatabase:
        return fail(Exception::DatabaseNotSqlite);
    case SqliteCantOpen:
        return fail(Exception::CannotOpenForLoad);
    default:
        return fail(Exception::DatabaseError, QStringList(driverMessage(error)));
    }
}

bool SqliteStoragePrivate::exec(QSqlQuery &query)
{
    return query.exec() || failQuery(query);
}

bool SqliteStoragePrivate::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    if (!query.prepare(sql))
        return failQuery(query);
    for (const QVariant &value : values)
        query.addBindValue(value);
    return exec(query);
}

// Version 0 is the empty database; each step brings the tables one version
// further, so that a database of any older version is upgraded in order.
bool SqliteStoragePrivate::upgradeSchema(int from)
{
    for (int version = from; version < currentSchemaVersion; ++version) {
        switch (version) {
        case 0:
            if (!createSchema())
                return false;
            break;
        default:
            return fail(Exception::DatabaseError,
                    QStringList(QStringLiteral("no upgrade from version %1").arg(version)));
        }
    }
    return exec(QStringLiteral("PRAGMA user_version = %1").arg(currentSchemaVersion));
}

bool SqliteStoragePrivate::createSchema()
{
    static const char *const statements[] = {
            // One row per incidence and per deleted incidence: its iCalendar text
            // (UTF-8, without VTIMEZONEs) and the columns the queries select on.
            // The times are seconds since the epoch in UTC; all-day and floating
            // ones as if their wall clock were UTC.
            "CREATE TABLE incidences ("
            " id INTEGER PRIMARY KEY,"
            " type INTEGER NOT NULL," // 0 event, 1 to-do, 2 journal
            " uid TEXT NOT NULL,"
            " recurrence_id TEXT NOT NULL DEFAULT ''," // '' for none
            " deleted INTEGER NOT NULL DEFAULT 0,"
            " notebook TEXT NOT NULL DEFAULT '',"
            " start_utc INTEGER," // null without any date
            " end_utc INTEGER,"
            " all_day INTEGER NOT NULL DEFAULT 0,"
            " recurs INTEGER NOT NULL DEFAULT 0,"
            " recurrence_end_utc INTEGER," // the last occurrence's end; null for an open end
            " span_end_utc INTEGER," // where the last occurrence ends
            " wide INTEGER NOT NULL DEFAULT 0," // recurs, or spans more than a week
            " created_utc INTEGER,"
            " modified_utc INTEGER,"
            " deleted_utc INTEGER,"
            " ical BLOB NOT NULL,"
            // Also the index of the lookups by uid.
            " UNIQUE (uid, recurrence_id, type, deleted))",
            "CREATE INDEX incidences_start ON incidences (deleted, start_utc)",
            "CREATE INDEX incidences_wide ON incidences (deleted, wide, span_end_utc)",
            "CREATE VIEW deleted_incidences AS SELECT * FROM incidences WHERE deleted = 1",
            "CREATE TABLE calendar_properties (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
            "CREATE TABLE notebooks (name TEXT PRIMARY KEY, visible INTEGER NOT NULL,"
            " is_default INTEGER NOT NULL)",
            "CREATE TABLE time_zones (tzid TEXT PRIMARY KEY, vtimezone BLOB NOT NULL)",
    };
    for (const char *statement : statements) {
        if (!exec(QString::fromLatin1(statement)))
            return false;
    }
    return exec(QStringLiteral("PRAGMA application_id = %1").arg(applicationId));
}

bool SqliteStoragePrivate::readState()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT tzid, vtimezone FROM time_zones")))
        return failQuery(query);
    QHash<QString, QString> zones;
    while (query.next())
        zones.insert(query.value(0).toString(), QString::fromUtf8(query.value(1).toByteArray()));
    if (!query.exec(QStringLiteral("SELECT name, value FROM calendar_properties")))
        return failQuery(query);
    QMap<QString, QString> properties;
    while (query.next())
        properties.insert(query.value(0).toString(), query.value(1).toString());
    if (!query.exec(QStringLiteral("SELECT name, visible, is_default FROM notebooks")))
        return failQuery(query);
    QMap<QString, QString> notebooks;
    while (query.next()) {
        notebooks.insert(query.value(0).toString(),
                QString::number(query.value(1).toInt()) + QLatin1Char(' ')
                        + QString::number(query.value(2).toInt()));
    }
    m_zones = zones;
    m_savedProperties = properties;
    m_savedNotebooks = notebooks;
    return true;
}

bool SqliteStoragePrivate::open()
{
    if (m_db.isOpen())
        return true;
    m_exception.reset();
    if (m_path.isEmpty()) {
        m_exception.reset(new Exception(Exception::CannotOpenForLoad));
        return false;
    }
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    const bool existed = info.exists();
    if ((existed && !info.isFile()) || !QFileInfo(folder).isDir())
        return fail(Exception::CannotOpenForLoad);
    // The write-ahead log and its index are files beside the database.
    if (!mayWrite(folder) || (existed && !mayWrite(m_path)))
        return fail(Exception::DatabaseReadOnly);
    if (existed && !QFileInfo(m_path).isReadable())
        return fail(Exception::CannotOpenForLoad);

    m_connectionName =
            QStringLiteral("velmora-sqlitestorage-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeout));

    const auto giveUp = [&]() {
        close();
        // A file this call created and could not make a database of goes again.
        if (!existed && QFileInfo::exists(m_path) && QFileInfo(m_path).size() == 0)
            QFile::remove(m_path);
        return false;
    };
    if (!m_db.open()) {
        qCWarning(lcVelmora).noquote()
                << "SQLite:" << m_path.right(200) << driverMessage(m_db.lastError());
        fail(Exception::CannotOpenForLoad);
        return giveUp();
    }

    // What the file is, read before anything is written to it.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    qint64 id = 0;
    int version = 0;
    int objects = 0;
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next()) {
        failQuery(query);
        return giveUp();
    }
    id = query.value(0).toLongLong();
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        failQuery(query);
        return giveUp();
    }
    version = query.value(0).toInt();
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next()) {
        failQuery(query);
        return giveUp();
    }
    objects = query.value(0).toInt();
    query.finish();

    const bool empty = id == 0 && version == 0 && objects == 0;
    if (!empty && id != applicationId) {
        fail(Exception::DatabaseForeign);
        return giveUp();
    }
    if (version > currentSchemaVersion) {
        fail(Exception::DatabaseTooNew, QStringList(QString::number(version)));
        return giveUp();
    }

    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next()) {
        failQuery(query);
        return giveUp();
    }
    if (query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        fail(Exception::DatabaseError, QStringList(QStringLiteral("no write-ahead log")));
        return giveUp();
    }
    query.finish();

    if (version < currentSchemaVersion) {
        if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
            return giveUp();
        // Another connection may have created or upgraded the tables meanwhile.
        QSqlQuery again(m_db);
        if (!again.exec(QStringLiteral("PRAGMA user_version")) || !again.next()) {
            failQuery(again);
            exec(QStringLiteral("ROLLBACK"));
            return giveUp();
        }
        const int now = again.value(0).toInt();
        again.finish();
        if ((now < currentSchemaVersion && !upgradeSchema(now))
                || !exec(QStringLiteral("COMMIT"))) {
            auto failure = std::move(m_exception);
            exec(QStringLiteral("ROLLBACK"));
            m_exception = std::move(failure);
            return giveUp();
        }
    }
    if (!readState())
        return giveUp();
    return true;
}

void SqliteStoragePrivate::close()
{
    if (m_connectionName.isEmpty())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

QMap<QString, QString> SqliteStoragePrivate::calendarProperties() const
{
    QMap<QString, QString> properties;
    const auto put = [&](const char *name, const QString &value) {
        if (!value.isEmpty())
            properties.insert(QString::fromLatin1(name), value);
    };
    put("product-id", m_calendar->productId());
    put("name", m_calendar->name());
    put("id", m_calendar->id());
    const Person owner = m_calendar->owner();
    put("owner-name", owner.name());
    put("owner-email", owner.email());
    if (m_calendar->accessMode() != ReadWrite)
        put("access-mode", QString::number(int(m_calendar->accessMode())));
    const QMap<QByteArray, QString> custom = m_calendar->customProperties();
    if (!custom.isEmpty()) {
        QJsonObject object;
        for (auto it = custom.cbegin(); it != custom.cend(); ++it)
            object.insert(QString::fromUtf8(it.key()), it.value());
        put("custom-properties", jsonText(object));
    }
    if (!m_calendar->otherProperties().isEmpty())
        put("other-properties",
                jsonText(QJsonArray::fromStringList(m_calendar->otherProperties())));
    if (!m_calendar->otherComponents().isEmpty())
        put("other-components",
                jsonText(QJsonArray::fromStringList(m_calendar->otherComponents())));
    return properties;
}

void SqliteStoragePrivate::applyCalendarProperties(const QMap<QString, QString> &properties)
{
    const auto value = [&](const char *name) {
        return properties.value(QString::fromLatin1(name));
    };
    const auto has = [&](const char *name) {
        return properties.contains(QString::fromLatin1(name));
    };
    if (has("product-id"))
        m_calendar->setProductId(value("product-id"));
    if (has("name"))
        m_calendar->setName(value("name"));
    if (has("id"))
        m_calendar->setId(value("id"));
    if (has("owner-name") || has("owner-email"))
        m_calendar->setOwner(Person(value("owner-name"), value("owner-email")));
    if (has("access-mode"))
        m_calendar->setAccessMode(AccessMode(value("access-mode").toInt()));
    if (has("custom-properties")) {
        const QJsonObject object =
                QJsonDocument::fromJson(value("custom-properties").toUtf8()).object();
        QMap<QByteArray, QString> custom;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            custom.insert(it.key().toUtf8(), it.value().toString());
        m_calendar->setCustomProperties(custom);
    }
    const auto list = [&](const char *name) {
        QStringList lines;
        const QJsonArray array = QJsonDocument::fromJson(value(name).toUtf8()).array();
        for (const QJsonValue &line : array)
            lines.append(line.toString());
        return lines;
    };
    if (has("other-properties"))
        m_calendar->setOtherProperties(list("other-properties"));
    if (has("other-components"))
        m_calendar->setOtherComponents(list("other-components"));
}

QMap<QString, QString> SqliteStoragePrivate::notebookRows() const
{
    // The calendar cannot list its notebooks without a walk over every
    // incidence, so the names come from what the database knows and from the
    // incidences about to be written.
    QSet<QString> names;
    for (auto it = m_savedNotebooks.cbegin(); it != m_savedNotebooks.cend(); ++it)
        names.insert(it.key());
    for (const SqliteIncidenceKey &key : m_dirty) {
        if (const Incidence::Ptr incidence = liveIncidence(key))
            names.insert(m_calendar->notebook(incidence));
    }
    const QString defaultNotebook = m_calendar->defaultNotebook();
    names.insert(defaultNotebook);
    QMap<QString, QString> rows;
    for (const QString &name : qAsConst(names)) {
        if (name.isEmpty() || !m_calendar->hasValidNotebook(name))
            continue;
        rows.insert(name,
                QString::number(m_calendar->isVisible(name) ? 1 : 0) + QLatin1Char(' ')
                        + QString::number(name == defaultNotebook ? 1 : 0));
    }
    return rows;
}

bool SqliteStoragePrivate::loadRows(const QString &condition, const QVariantList &values)
{
    if (!open())
        return false;
    m_exception.reset();

    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT type, uid, recurrence_id, deleted, notebook, ical "
                                      "FROM incidences WHERE ")
                + condition + QStringLiteral(" ORDER BY deleted, notebook"))) {
        return failQuery(query);
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!exec(query))
        return false;

    // What the calendar holds already stays as it is: it was loaded before,
    // or it has changes of its own that are not saved yet.
    QSet<QString> present;
    const auto note = [&](const Incidence::List &list, bool deleted) {
        for (const Incidence::Ptr &incidence : list) {
            present.insert(keyOf(incidence).text()
                    + (deleted ? QLatin1String("\x1f"
                                               "d")
                               : QLatin1String("\x1f"
                                               "l")));
        }
    };
    note(m_calendar->rawIncidences(), false);
    if (m_calendar->deletionTracking()) {
        note(Calendar::mergeIncidenceList(m_calendar->deletedEvents(), m_calendar->deletedTodos(),
                     m_calendar->deletedJournals()),
                true);
    }

    const QByteArray header = documentHeader();
    QByteArray zones;
    for (auto it = m_zones.cbegin(); it != m_zones.cend(); ++it)
        zones += it.value().toUtf8();

    ICalFormat format;
    m_loading = true;
    int groupDeleted = -1;
    QString groupNotebook;
    QByteArray document;
    int inGroup = 0;
    const auto flush = [&]() {
        if (inGroup == 0)
            return;
        document += zones;
        document += "END:VCALENDAR\r\n";
        if (!groupNotebook.isEmpty() && !m_calendar->hasValidNotebook(groupNotebook)) {
            const QString saved = m_savedNotebooks.value(groupNotebook);
            m_calendar->addNotebook(groupNotebook, !saved.startsWith(QLatin1Char('0')));
        }
        if (!format.fromRawString(m_calendar, document, groupDeleted == 1, groupNotebook)) {
            qCWarning(lcVelmora).noquote() << "SQLite:" << m_path.right(200)
                                           << "stored incidences that do not read were skipped";
        }
        document.clear();
        inGroup = 0;
    };
    while (query.next()) {
        SqliteIncidenceKey key;
        key.type = query.value(0).toInt();
        key.uid = query.value(1).toString();
        key.recurrenceId = query.value(2).toString();
        const int deleted = query.value(3).toInt();
        const QString keyText = key.text();
        if (present.contains(keyText
                    + (deleted ? QLatin1String("\x1f"
                                               "d")
                               : QLatin1String("\x1f"
                                               "l")))
                || m_dirty.contains(keyText))
            continue;
        const QString notebook = query.value(4).toString();
        if (deleted != groupDeleted || notebook != groupNotebook) {
            flush();
            groupDeleted = deleted;
            groupNotebook = notebook;
        }
        if (inGroup == 0)
            document = header;
        document += query.value(5).toByteArray();
        ++inGroup;
    }
    flush();

    for (const QString &name : m_savedNotebooks.keys()) {
        const QString row = m_savedNotebooks.value(name);
        if (!m_calendar->hasValidNotebook(name))
            m_calendar->addNotebook(name, !row.startsWith(QLatin1Char('0')));
        if (row.endsWith(QLatin1String(" 1")))
            m_calendar->setDefaultNotebook(name);
    }
    applyCalendarProperties(m_savedProperties);
    m_synced = true;
    m_loading = false;
    m_calendar->setModified(!m_dirty.isEmpty());
    return true;
}

QVector<QByteArray> SqliteStoragePrivate::render(
        const Incidence::List &incidences, QHash<QString, QByteArray> *zones)
{
    if (!m_format)
        m_format.reset(new ICalFormat);
    QVector<QByteArray> texts(incidences.size());
    if (incidences.size() == 1) {
        // Written from a copy: the writer records things on what it writes,
        // which on the calendar's own incidence would count as a change.
        texts[0] = splitZones(m_format->toRawString(Incidence::Ptr(incidences[0]->clone())), zones);
        return texts;
    }

    // Many at once go through one document per batch, which writes each zone
    // once instead of once per incidence. A batch holds each uid once, so
    // that its components are told apart by type and uid alone.
    QHash<QString, int> batchOf;
    QVector<QVector<int>> batches;
    for (int i = 0; i < incidences.size(); ++i) {
        const int batch = batchOf[QString::number(incidences[i]->type()) + QLatin1Char('|')
                + incidences[i]->uid()]++;
        if (batch >= batches.size())
            batches.resize(batch + 1);
        batches[batch].append(i);
    }
    for (const QVector<int> &batch : qAsConst(batches)) {
        const MemoryCalendar::Ptr document(new MemoryCalendar(QTimeZone::utc()));
        QHash<QString, int> indexOf;
        for (int i : batch) {
            document->addIncidence(Incidence::Ptr(incidences[i]->clone()));
            indexOf.insert(QString::number(incidences[i]->type()) + QLatin1Char('|')
                            + incidences[i]->uid(),
                    i);
        }
        const QByteArray text = m_format->toUtf8(document);
        splitDocument(
                text,
                [&](const QByteArray &component, int type, const QString &uid) {
                    const auto it =
                            indexOf.constFind(QString::number(type) + QLatin1Char('|') + uid);
                    if (it != indexOf.cend())
                        texts[it.value()] = component;
                },
                zones);
    }
    // Whatever the document did not give back is written on its own.
    for (int i = 0; i < incidences.size(); ++i) {
        if (texts[i].isEmpty())
            texts[i] = splitZones(
                    m_format->toRawString(Incidence::Ptr(incidences[i]->clone())), zones);
    }
    return texts;
}

bool SqliteStoragePrivate::writeZones(const QHash<QString, QByteArray> &zones)
{
    for (auto it = zones.cbegin(); it != zones.cend(); ++it) {
        const QString zone = QString::fromUtf8(it.value());
        const auto known = m_zones.constFind(it.key());
        // The definition covering the longest time (the most observances) wins.
        if (known != m_zones.cend() && known.value().size() >= zone.size())
            continue;
        if (!exec(QStringLiteral("INSERT INTO time_zones (tzid, vtimezone) VALUES (?, ?) "
                                 "ON CONFLICT (tzid) DO UPDATE SET vtimezone = excluded.vtimezone"),
                    {it.key(), it.value()}))
            return false;
        m_zones.insert(it.key(), zone);
    }
    return true;
}

bool SqliteStoragePrivate::writeRow(const Incidence::Ptr &incidence, const SqliteIncidenceKey &key,
        bool deleted, const QByteArray &text)
{
    if (text.isEmpty())
        return fail(Exception::DatabaseError,
                QStringList(QStringLiteral("an incidence gave no iCalendar text")));

    const bool allDay = incidence->allDay();
    QDateTime start = incidence->dtStart();
    if (!start.isValid() && incidence->type() == IncidenceBase::TypeTodo)
        start = incidence->dateTime(IncidenceBase::RoleEnd);
    QDateTime end = incidence->dateTime(IncidenceBase::RoleEnd);
    if (!end.isValid() || end < start)
        end = start;
    if (allDay && end.isValid())
        end = end.addDays(1);
    const QVariant startUtc = indexTime(start, allDay);
    const QVariant endUtc = indexTime(end, allDay);
    const bool recurs = incidence->recurs();
    QVariant recurrenceEnd = nullInt();
    QVariant spanEnd = endUtc;
    if (recurs) {
        const QDateTime last = incidence->recurrence()->endDateTime();
        if (last.isValid() && start.isValid()) {
            recurrenceEnd = indexTime(last, allDay).toLongLong()
                    + (endUtc.toLongLong() - startUtc.toLongLong());
            spanEnd = recurrenceEnd;
        } else {
            spanEnd = endOfTime;
        }
    }
    const bool wide = recurs
            || (!spanEnd.isNull() && spanEnd.toLongLong() - startUtc.toLongLong() > narrowSpan);

    QSqlQuery &query = *m_upsert;
    query.addBindValue(key.type);
    query.addBindValue(notNull(key.uid));
    query.addBindValue(notNull(key.recurrenceId));
    query.addBindValue(deleted ? 1 : 0);
    query.addBindValue(notNull(deleted ? QString() : m_calendar->notebook(incidence)));
    query.addBindValue(startUtc);
    query.addBindValue(endUtc);
    query.addBindValue(allDay ? 1 : 0);
    query.addBindValue(recurs ? 1 : 0);
    query.addBindValue(recurrenceEnd);
    query.addBindValue(spanEnd);
    query.addBindValue(wide ? 1 : 0);
    query.addBindValue(indexTime(incidence->created(), false));
    query.addBindValue(indexTime(incidence->lastModified(), false));
    query.addBindValue(
            deleted ? QVariant(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()) : nullInt());
    query.addBindValue(text);
    if (!exec(query))
        return false;
    return true;
}

bool SqliteStoragePrivate::deleteRow(const SqliteIncidenceKey &key, bool deleted)
{
    QSqlQuery &query = *m_delete;
    query.addBindValue(key.type);
    query.addBindValue(notNull(key.uid));
    query.addBindValue(notNull(key.recurrenceId));
    query.addBindValue(deleted ? 1 : 0);
    if (!exec(query))
        return false;
    return true;
}

bool SqliteStoragePrivate::save(bool replaceAll)
{
    if (!open())
        return false;
    m_exception.reset();

    // Replacing writes every incidence the calendar holds, whatever the
    // storage knew of them.
    if (replaceAll) {
        for (const Incidence::Ptr &incidence : m_calendar->rawIncidences())
            markDirty(incidence);
        if (m_calendar->deletionTracking()) {
            for (const Incidence::Ptr &incidence :
                    Calendar::mergeIncidenceList(m_calendar->deletedEvents(),
                            m_calendar->deletedTodos(), m_calendar->deletedJournals()))
                markDirty(incidence);
        }
    }

    // A calendar that never read this database does not replace what the
    // database says about itself: its notebooks are added, nothing else.
    // One that replaces the database's incidences replaces its properties
    // too, and adds its notebooks.
    const bool ownsProperties = replaceAll || m_synced || m_savedProperties.isEmpty();
    const QMap<QString, QString> properties =
            ownsProperties ? calendarProperties() : m_savedProperties;
    QMap<QString, QString> notebooks = notebookRows();
    if (replaceAll) {
        for (auto it = m_savedNotebooks.cbegin(); it != m_savedNotebooks.cend(); ++it) {
            if (!notebooks.contains(it.key()))
                notebooks.insert(it.key(), it.value());
        }
    } else if (!ownsProperties) {
        for (auto it = m_savedNotebooks.cbegin(); it != m_savedNotebooks.cend(); ++it)
            notebooks.insert(it.key(), it.value());
    }
    if (!replaceAll && m_dirty.isEmpty() && properties == m_savedProperties
            && notebooks == m_savedNotebooks) {
        m_calendar->setModified(false);
        return true;
    }

    // The write lock is taken first, so that a busy database fails here
    // (after the busy timeout) and not halfway.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    const QHash<QString, QString> zonesBefore = m_zones;
    const auto rollBack = [&]() {
        auto failure = std::move(m_exception);
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        m_exception = std::move(failure);
        m_zones = zonesBefore;
        return false;
    };

    // The two statements of the incidence rows, prepared once per save.
    m_upsert.reset(new QSqlQuery(m_db));
    m_delete.reset(new QSqlQuery(m_db));
    const auto releaseStatements = qScopeGuard([this]() {
        m_upsert.reset();
        m_delete.reset();
    });
    if (!m_upsert->prepare(QStringLiteral(
                "INSERT INTO incidences (type, uid, recurrence_id, deleted, notebook, start_utc,"
                " end_utc, all_day, recurs, recurrence_end_utc, span_end_utc, wide, created_utc,"
                " modified_utc, deleted_utc, ical)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                " ON CONFLICT (uid, recurrence_id, type, deleted) DO UPDATE SET"
                " notebook = excluded.notebook, start_utc = excluded.start_utc,"
                " end_utc = excluded.end_utc, all_day = excluded.all_day,"
                " recurs = excluded.recurs, recurrence_end_utc = excluded.recurrence_end_utc,"
                " span_end_utc = excluded.span_end_utc, wide = excluded.wide,"
                " created_utc = excluded.created_utc, modified_utc = excluded.modified_utc,"
                " deleted_utc = excluded.deleted_utc, ical = excluded.ical"))) {
        failQuery(*m_upsert);
        return rollBack();
    }
    if (!m_delete->prepare(QStringLiteral("DELETE FROM incidences WHERE type = ? AND uid = ?"
                                          " AND recurrence_id = ? AND deleted = ?"))) {
        failQuery(*m_delete);
        return rollBack();
    }

    // A replacing save starts from a database without live incidences; the
    // deleted records of those the calendar holds go in the loop below.
    if (replaceAll && !exec(QStringLiteral("DELETE FROM incidences WHERE deleted = 0")))
        return rollBack();
    // Without deleted records (the common case) there is none to delete per row.
    bool anyDeleted = true;
    {
        QSqlQuery query(m_db);
        if (!query.exec(
                    QStringLiteral("SELECT EXISTS (SELECT 1 FROM incidences WHERE deleted = 1)"))
                || !query.next()) {
            failQuery(query);
            return rollBack();
        }
        anyDeleted = query.value(0).toBool();
    }

    // Each collected key's rows are brought in line with the calendar: its
    // incidence written or its row deleted, the same for its deleted copy.
    // The texts are made and written a bounded batch at a time, so that a
    // save of the whole calendar (an import) holds one batch of them, not a
    // second copy of the calendar.
    QVector<SqliteIncidenceKey> keys;
    keys.reserve(m_dirty.size());
    for (auto it = m_dirty.cbegin(); it != m_dirty.cend(); ++it)
        keys.append(it.value());
    // In the order of the key index, so that a large save fills its pages
    // one after the other instead of touching them all at random.
    std::sort(
            keys.begin(), keys.end(), [](const SqliteIncidenceKey &a, const SqliteIncidenceKey &b) {
                const int byUid = a.uid.compare(b.uid);
                if (byUid != 0)
                    return byUid < 0;
                if (a.recurrenceId != b.recurrenceId)
                    return a.recurrenceId < b.recurrenceId;
                return a.type < b.type;
            });
    Incidence::List written;
    QVector<bool> isLive;
    Incidence::List toRender;
    for (int first = 0; first < keys.size(); first += saveBatch) {
        const int last = qMin(first + saveBatch, int(keys.size()));
        written.clear();
        isLive.clear();
        toRender.clear();
        for (int i = first; i < last; ++i) {
            const Incidence::Ptr live = liveIncidence(keys.at(i));
            const Incidence::Ptr dead = live ? Incidence::Ptr() : deletedIncidence(keys.at(i));
            isLive.append(bool(live));
            written.append(live ? live : dead);
            if (live || dead)
                toRender.append(live ? live : dead);
        }
        QHash<QString, QByteArray> zones;
        const QVector<QByteArray> texts = render(toRender, &zones);
        if (!writeZones(zones))
            return rollBack();
        int next = 0;
        for (int i = first; i < last; ++i) {
            const SqliteIncidenceKey &key = keys.at(i);
            const Incidence::Ptr &incidence = written.at(i - first);
            const QByteArray text = incidence ? texts.at(next++) : QByteArray();
            const bool live = incidence && isLive.at(i - first);
            const bool dead = incidence && !isLive.at(i - first);
            if (!(live ? writeRow(incidence, key, false, text)
                       : replaceAll || deleteRow(key, false)))
                return rollBack();
            if (!(dead ? writeRow(incidence, key, true, text)
                       : !anyDeleted || deleteRow(key, true)))
                return rollBack();
        }
    }

    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (m_savedProperties.value(it.key()) == it.value() && m_savedProperties.contains(it.key()))
            continue;
        if (!exec(QStringLiteral("INSERT INTO calendar_properties (name, value) VALUES (?, ?) "
                                 "ON CONFLICT (name) DO UPDATE SET value = excluded.value"),
                    {it.key(), it.value()}))
            return rollBack();
    }
    for (auto it = m_savedProperties.cbegin(); it != m_savedProperties.cend(); ++it) {
        if (!properties.contains(it.key())
                && !exec(QStringLiteral("DELETE FROM calendar_properties WHERE name = ?"),
                        {it.key()}))
            return rollBack();
    }
    for (auto it = notebooks.cbegin(); it != notebooks.cend(); ++it) {
        if (m_savedNotebooks.value(it.key()) == it.value())
            continue;
        if (!exec(QStringLiteral(
                          "INSERT INTO notebooks (name, visible, is_default) VALUES (?, ?, ?) "
                          "ON CONFLICT (name) DO UPDATE SET visible = excluded.visible,"
                          " is_default = excluded.is_default"),
                    {it.key(), it.value().startsWith(QLatin1Char('1')) ? 1 : 0,
                            it.value().endsWith(QLatin1Char('1')) ? 1 : 0}))
            return rollBack();
    }
    for (auto it = m_savedNotebooks.cbegin(); it != m_savedNotebooks.cend(); ++it) {
        if (!notebooks.contains(it.key())
                && !exec(QStringLiteral("DELETE FROM notebooks WHERE name = ?"), {it.key()}))
            return rollBack();
    }

    if (!exec(QStringLiteral("COMMIT")))
        return rollBack();

    m_dirty.clear();
    m_savedProperties = properties;
    m_savedNotebooks = notebooks;
    m_synced = true;
    m_calendar->setModified(false);
    return true;
}

SqliteStorage::SqliteStorage(
        const Calendar::Ptr &calendar, const QString &databasePath, QObject *parent)
    : CalStorage(calendar)
    , d(new SqliteStoragePrivate(this, databasePath))
{
    setParent(parent);
}

SqliteStorage::~SqliteStorage()
{
    d->close();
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
    return d->open();
}

bool SqliteStorage::load()
{
    return d->loadRows(QStringLiteral("1"), QVariantList());
}

bool SqliteStorage::load(const QDate &from, const QDate &to)
{
    if (from.isValid() && to.isValid() && from > to) {
        if (!d->open())
            return false;
        d->m_exception.reset();
        return true;
    }
    const QTimeZone zone = calendar()->timeZone();
    const qint64 first = from.isValid()
            ? QDateTime(from, QTime(0, 0), zone).toSecsSinceEpoch() - floatingMargin
            : std::numeric_limits<qint64>::min();
    const qint64 last = to.isValid()
            ? QDateTime(to.addDays(1), QTime(0, 0), zone).toSecsSinceEpoch() + floatingMargin
            : std::numeric_limits<qint64>::max();
    const qint64 narrowFirst = from.isValid() ? first - narrowSpan : first;
    // Short spans are found through their start, wide ones (series, long
    // events) through where they end, each by its own index; to-dos and
    // journals without dates belong to every range. A series comes with its
    // exceptions, and an exception with its series.
    const QString selection = QStringLiteral(
            "id IN (WITH matched (id, uid, grouped) AS ("
            " SELECT id, uid, recurs = 1 OR recurrence_id <> '' FROM incidences"
            "  WHERE deleted = 0 AND start_utc IS NULL"
            " UNION ALL SELECT id, uid, recurs = 1 OR recurrence_id <> '' FROM incidences"
            "  WHERE deleted = 0 AND start_utc BETWEEN ? AND ? AND span_end_utc >= ?"
            " UNION ALL SELECT id, uid, recurs = 1 OR recurrence_id <> '' FROM incidences"
            "  WHERE deleted = 0 AND wide = 1 AND span_end_utc >= ? AND start_utc <= ?)"
            " SELECT id FROM matched"
            // (+deleted: through the uid's index, not a walk over the live rows)
            " UNION SELECT id FROM incidences WHERE +deleted = 0"
            "  AND uid IN (SELECT uid FROM matched WHERE grouped))");
    return d->loadRows(selection, {narrowFirst, last, first, first, last});
}

bool SqliteStorage::save()
{
    return d->save();
}

bool SqliteStorage::replaceAll()
{
    return d->save(true);
}

bool SqliteStorage::close()
{
    d->close();
    return true;
}

bool SqliteStorage::isOpen() const
{
    return d->m_db.isOpen();
}

bool SqliteStorage::hasUnsavedChanges() const
{
    return !d->m_dirty.isEmpty();
}

int SqliteStorage::schemaVersion()
{
    return currentSchemaVersion;
}

Exception *SqliteStorage::exception() const
{
    return d->m_exception.get();
}

} // namespace Velmora
