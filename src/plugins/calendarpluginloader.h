#ifndef VELMORA_CALENDARPLUGINLOADER_H
#define VELMORA_CALENDARPLUGINLOADER_H

#include <Velmora/calendarplugin.h>
#include <Velmora/velmora_export.h>

#include <QObject>

namespace Velmora {

/**
  Finds the process's calendar plug-in, at most one, on first use.

  Static plug-ins with the calendar plug-in interface identifier come first,
  then plug-in libraries in the "velmora/org.brava.velmora.calendars" folder of
  the application's directory and of its library paths. The search runs once
  per process, guarded so that concurrent first calls wait for it; later
  changes on disk are not seen. The plug-in lives until the process ends.
*/
class VELMORA_EXPORT CalendarPluginLoader
{
    Q_GADGET
    Q_PROPERTY(bool hasPlugin READ hasPlugin)
    Q_PROPERTY(Velmora::CalendarPlugin *plugin READ plugin)

public:
    /** True when a calendar plug-in was found; searches on the first call. */
    static bool hasPlugin();
    /**
      The calendar plug-in, or null when there is none; searches on the first
      call. The loader owns it: do not delete it.
    */
    static CalendarPlugin *plugin();
};

} // namespace Velmora

#endif
