#include <Velmora/calendarpluginloader.h>

#include "logging_p.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QPointer>

namespace Velmora {

namespace {

const QLatin1String pluginDirectory("velmora/org.brava.velmora.calendars");

CalendarPlugin *findStaticPlugin()
{
    const QVector<QStaticPlugin> plugins = QPluginLoader::staticPlugins();
    for (const QStaticPlugin &plugin : plugins) {
        if (plugin.metaData().value(QLatin1String("IID")).toString()
                != QLatin1String(VELMORA_CALENDARPLUGIN_IID))
            continue;
        if (auto *calendarPlugin = qobject_cast<CalendarPlugin *>(plugin.instance()))
            return calendarPlugin;
    }
    return nullptr;
}

CalendarPlugin *findPluginLibrary()
{
    QStringList roots;
    if (QCoreApplication::instance())
        roots << QCoreApplication::applicationDirPath();
    roots << QCoreApplication::libraryPaths();

    for (const QString &root : qAsConst(roots)) {
        const QDir dir(root + QLatin1Char('/') + pluginDirectory);
        const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &file : files) {
            QPluginLoader loader(file.absoluteFilePath());
            if (QObject *instance = loader.instance()) {
                if (auto *calendarPlugin = qobject_cast<CalendarPlugin *>(instance))
                    return calendarPlugin;
                // Another kind of plug-in: leave it loaded, as unloading a
                // library whose objects may be in use is unsafe.
                continue;
            }
            qCDebug(lcVelmora).noquote() << loader.errorString().left(200);
        }
    }
    return nullptr;
}

// Built on first use, under the lock of the function-local static, so that
// concurrent first calls wait for the one search. A QPointer, because Qt
// deletes a library plug-in's instance itself if the library is unloaded.
struct LoadedPlugin
{
    LoadedPlugin()
    {
        CalendarPlugin *found = findStaticPlugin();
        if (!found)
            found = findPluginLibrary();
        plugin = found;
    }
    ~LoadedPlugin() { delete plugin.data(); }

    QPointer<CalendarPlugin> plugin;
};

LoadedPlugin &loadedPlugin()
{
    static LoadedPlugin loaded;
    return loaded;
}

} // namespace

bool CalendarPluginLoader::hasPlugin()
{
    return !loadedPlugin().plugin.isNull();
}

CalendarPlugin *CalendarPluginLoader::plugin()
{
    return loadedPlugin().plugin.data();
}

} // namespace Velmora
