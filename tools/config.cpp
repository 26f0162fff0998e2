/*
 * Finds the default place of the settings file, reads a file through QSettings and keeps the
 * result in memory. load() fills the values, the calendar list and the warnings; the getters only
 * hand these out, so they are empty until it has run. A key must be in knownKeys() before its
 * value is kept, and calendar entries become file paths on the way.
 */
#include "config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace Cli {

namespace {

// An absolute path comes back cleaned, without regard to base. With base /etc/v, "../cal/a.ics"
// gives /etc/cal/a.ics. "~name/x" is not a home path here: it is taken as relative to base.
QString expandedPath(const QString &path, const QDir &base)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return QDir::cleanPath(base.absoluteFilePath(path));
}

} // namespace

QString Config::defaultPath()
{
    // The XDG base directory rules: a relative XDG_CONFIG_HOME is ignored.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1String("/.config");
    return base + QLatin1String("/velmora/velmora.conf");
}

const QStringList &Config::knownKeys()
{
    // A new setting has to be listed here, or load() drops its value with a warning. The match is
    // case-sensitive and includes the group, as in agenda/format.
    static const QStringList keys {QStringLiteral("calendars"), QStringLiteral("tz"),
            QStringLiteral("week-start"), QStringLiteral("agenda/format"),
            QStringLiteral("agenda/day-format"), QStringLiteral("next/format"),
            QStringLiteral("search/format"), QStringLiteral("search/day-format")};
    return keys;
}

bool Config::load(const QString &path, bool required, QString *error)
{
    // Set ahead of the checks, so path() names the file even when it is missing or unreadable.
    m_path = path;
    const QFileInfo info(path);
    // Success, but isLoaded() stays false.
    if (!info.exists() && !required)
        return true;
    // QSettings reads a file it cannot open as an empty one; the tool says why.
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        *error = info.isDir()
                ? QStringLiteral("Is a directory")
                : QLatin1String("cannot read the configuration: ") + file.errorString();
        return false;
    }
    file.close();

    QSettings settings(path, QSettings::IniFormat);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    settings.setIniCodec("UTF-8"); // Qt 6 reads INI files as UTF-8 always
#endif
    if (settings.status() != QSettings::NoError) {
        *error = QStringLiteral("not a configuration in INI format");
        return false;
    }
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        // Top-level keys read back as General/... when written in [General].
        const QString name =
                key.startsWith(QLatin1String("General/"), Qt::CaseInsensitive) ? key.mid(8) : key;
        if (!knownKeys().contains(name)) {
            m_warnings.append(QLatin1String("unknown setting: ") + name);
            continue;
        }
        // Looked up under the key as QSettings spells it; the shortened name serves only our own
        // tables.
        const QVariant value = settings.value(key);
        if (name == QLatin1String("calendars")) {
            const QDir base = info.absoluteDir();
            // An unquoted a.ics, b.ics gives two entries; in quotes it stays one path with a comma
            // in it.
            const QStringList paths = value.toStringList();
            for (const QString &entry : paths) {
                const QString trimmed = entry.trimmed();
                if (trimmed.isEmpty())
                    continue;
                const QString expanded = expandedPath(trimmed, base);
                // Anything that is not a folder, even a path that does not exist, is kept as a
                // file without a check.
                if (QFileInfo(expanded).isDir()) {
                    const QDir folder(expanded);
                    const QStringList names =
                            folder.entryList({QStringLiteral("*.ics"), QStringLiteral("*.vcs")},
                                    QDir::Files | QDir::Readable, QDir::Name);
                    // This name hides the setting's name inside the loop only; the insert further
                    // down uses the outer one.
                    for (const QString &name : names)
                        m_calendars.append(folder.filePath(name));
                } else {
                    m_calendars.append(expanded);
                }
            }
        }
        // A file named and also in a named folder is read once.
        m_calendars.removeDuplicates();
        // QSettings splits a value that is not quoted at its commas.
        m_values.insert(name,
                value.userType() == QMetaType::QStringList
                        ? value.toStringList().join(QLatin1String(", "))
                        : value.toString());
    }
    m_loaded = true;
    return true;
}

QStringList Config::calendars() const
{
    return m_calendars;
}

QString Config::value(const QString &key) const
{
    return m_values.value(key);
}

} // namespace Cli
