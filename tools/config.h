// velmora.conf: the user's defaults for the calendars to read, the zone, the
// first weekday and the templates, in QSettings' INI format. Options on the
// command line win over it.
#ifndef VELMORA_TOOL_CONFIG_H
#define VELMORA_TOOL_CONFIG_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Cli {

class Config
{
public:
    // $XDG_CONFIG_HOME/velmora/velmora.conf, or ~/.config/velmora/velmora.conf
    // when XDG_CONFIG_HOME is unset or not an absolute path.
    static QString defaultPath();

    // Reads the file. A missing file is no error unless required (--config
    // names it). False with *error for a file that cannot be read or is no
    // INI text. Unknown settings are listed in warnings().
    bool load(const QString &path, bool required, QString *error);

    // Whether a file was read.
    bool isLoaded() const { return m_loaded; }
    QString path() const { return m_path; }

    // The files of the calendars setting, in its order: a folder stands for
    // its .ics and .vcs files, sorted by name; ~/ is the home folder and a
    // relative path is relative to the file's folder. Each file comes once.
    QStringList calendars() const;

    // A setting ("tz", "week-start", "agenda/format", ...); empty when the
    // file does not have it. A value QSettings splits at its commas is put
    // back together with ", ".
    QString value(const QString &key) const;
    bool contains(const QString &key) const { return m_values.contains(key); }

    // "unknown setting: KEY" for each setting velmora does not read.
    QStringList warnings() const { return m_warnings; }

    // The settings velmora reads, for the help and the warnings.
    static const QStringList &knownKeys();

private:
    bool m_loaded = false;
    QString m_path;
    QHash<QString, QString> m_values;
    QStringList m_calendars;
    QStringList m_warnings;
};

} // namespace Cli

#endif
