// A calendar plug-in linked into the test executable as a static plug-in.
#include "testplugins.h"

class StaticCalendarPlugin : public NamedCalendarPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VELMORA_CALENDARPLUGIN_IID)
public:
    StaticCalendarPlugin()
        : NamedCalendarPlugin(QStringLiteral("static"))
    { }
};

#include "staticplugin.moc"
