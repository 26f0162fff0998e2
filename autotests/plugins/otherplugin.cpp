// A plug-in library of another kind, which the calendar plug-in search skips.
#include <QObject>

class OtherPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.SomethingElse")
};

#include "otherplugin.moc"
