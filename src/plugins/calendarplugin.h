#ifndef VELMORA_CALENDARPLUGIN_H
#define VELMORA_CALENDARPLUGIN_H

#include <Velmora/calendar.h>
#include <Velmora/velmora_export.h>

#include <QList>
#include <QObject>
#include <QVariant>

/**
  The interface identifier of calendar plug-ins, for Q_PLUGIN_METADATA.
*/
#define VELMORA_CALENDARPLUGIN_IID "org.brava.velmora.CalendarPlugin"

namespace Velmora {

/**
  The base class of plug-ins that provide calendars to a host, for instance
  the calendars of an account store.

  A plug-in derives from it, declares
  `Q_PLUGIN_METADATA(IID VELMORA_CALENDARPLUGIN_IID)` and is either linked in
  statically or installed as a library in the "velmora/org.brava.velmora.calendars"
  folder of one of the application's library paths. CalendarPluginLoader finds
  it.
*/
class VELMORA_EXPORT CalendarPlugin : public QObject
{
    Q_OBJECT
public:
    /** Passes @p parent to QObject; @p args are not used. */
    explicit CalendarPlugin(QObject *parent = nullptr, const QList<QVariant> &args = {});
    ~CalendarPlugin() override;

    /** The calendars the plug-in provides; the library itself never calls it. */
    virtual QList<Calendar::Ptr> calendars() const = 0;

Q_SIGNALS:
    /** Emitted by the plug-in when its set of calendars changes. */
    void calendarsChanged();
};

} // namespace Velmora

#endif
