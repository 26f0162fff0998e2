// A static plug-in wins over plug-in libraries.
#include <Velmora/calendarpluginloader.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtPlugin>

Q_IMPORT_PLUGIN(StaticCalendarPlugin)

using namespace Velmora;

class tst_CalendarPluginStatic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void staticPluginComesFirst();

private:
    QTemporaryDir m_root;
};

void tst_CalendarPluginStatic::staticPluginComesFirst()
{
    const QString folder = m_root.path() + QStringLiteral("/velmora/org.brava.velmora.calendars");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(QStringLiteral(CALENDAR_PLUGIN_FILE), folder + QStringLiteral("/c.so")));
    QCoreApplication::addLibraryPath(m_root.path());

    QVERIFY(CalendarPluginLoader::hasPlugin());
    QCOMPARE(CalendarPluginLoader::plugin()->calendars().constFirst()->id(),
            QStringLiteral("static"));
}

QTEST_GUILESS_MAIN(tst_CalendarPluginStatic)
#include "tst_calendarpluginstatic.moc"
