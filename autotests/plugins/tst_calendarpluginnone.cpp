// Nothing to find: no static plug-in, no plug-in folder.
#include <Velmora/calendarpluginloader.h>

#include <QTest>

using namespace Velmora;

class tst_CalendarPluginNone : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noPlugin();
};

void tst_CalendarPluginNone::noPlugin()
{
    QCoreApplication::setLibraryPaths({});
    QVERIFY(!CalendarPluginLoader::hasPlugin());
    QVERIFY(!CalendarPluginLoader::plugin());
    // The answer is kept: a plug-in folder that appears later is not searched.
    QCoreApplication::addLibraryPath(QStringLiteral("."));
    QVERIFY(!CalendarPluginLoader::hasPlugin());
}

QTEST_GUILESS_MAIN(tst_CalendarPluginNone)
#include "tst_calendarpluginnone.moc"
