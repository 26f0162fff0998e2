// A calendar plug-in built as a plug-in library.
#include "testplugins.h"

class LibraryCalendarPlugin : public NamedCalendarPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VELMORA_CALENDARPLUGIN_IID)
public:
    LibraryCalendarPlugin()
        : NamedCalendarPlugin(QStringLiteral("library"))
    { }
};

#include "libraryplugin.moc"
