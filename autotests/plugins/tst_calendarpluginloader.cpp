// Plug-in libraries in a plug-in folder of the application's library paths.
#include <Velmora/calendarpluginloader.h>

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace Velmora;

class tst_CalendarPluginLoader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void concurrentFirstUse();
    void findsTheLibraryAfterSkippingOthers();
    void properties();

private:
    QTemporaryDir m_root;
};

void tst_CalendarPluginLoader::initTestCase()
{
    // Sorted by name, the search meets a file that is no library and a
    // plug-in of another kind before the calendar plug-in.
    QVERIFY(m_root.isValid());
    const QString folder = m_root.path() + QStringLiteral("/velmora/org.brava.velmora.calendars");
    QVERIFY(QDir().mkpath(folder));
    QFile garbage(folder + QStringLiteral("/a-not-a-library.so"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a shared object");
    garbage.close();
    QVERIFY(QFile::copy(QStringLiteral(OTHER_PLUGIN_FILE), folder + QStringLiteral("/b-other.so")));
    QVERIFY(QFile::copy(
            QStringLiteral(CALENDAR_PLUGIN_FILE), folder + QStringLiteral("/c-calendar.so")));
    QCoreApplication::addLibraryPath(m_root.path());
}

void tst_CalendarPluginLoader::concurrentFirstUse()
{
    // Every thread waits for the one search and sees the same plug-in.
    std::vector<CalendarPlugin *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CalendarPluginLoader::plugin(); });
    for (std::thread &thread : threads)
        thread.join();
    QVERIFY(seen.front());
    for (CalendarPlugin *plugin : seen)
        QCOMPARE(plugin, seen.front());
}

void tst_CalendarPluginLoader::findsTheLibraryAfterSkippingOthers()
{
    QVERIFY(CalendarPluginLoader::hasPlugin());
    CalendarPlugin *plugin = CalendarPluginLoader::plugin();
    QVERIFY(plugin);
    QCOMPARE(plugin->calendars().size(), 1);
    QCOMPARE(plugin->calendars().constFirst()->id(), QStringLiteral("library"));
    QCOMPARE(plugin->metaObject()->superClass()->superClass()->className(),
            "Velmora::CalendarPlugin");
}

void tst_CalendarPluginLoader::properties()
{
    const QMetaObject &meta = CalendarPluginLoader::staticMetaObject;
    QCOMPARE(meta.className(), "Velmora::CalendarPluginLoader");
    CalendarPluginLoader loader;
    const QMetaProperty hasPlugin = meta.property(meta.indexOfProperty("hasPlugin"));
    const QMetaProperty plugin = meta.property(meta.indexOfProperty("plugin"));
    QVERIFY(!hasPlugin.isWritable());
    QCOMPARE(hasPlugin.readOnGadget(&loader).toBool(), true);
    QCOMPARE(
            plugin.readOnGadget(&loader).value<CalendarPlugin *>(), CalendarPluginLoader::plugin());
}

QTEST_GUILESS_MAIN(tst_CalendarPluginLoader)
#include "tst_calendarpluginloader.moc"
