#include <Velmora/calendarplugin.h>

namespace Velmora {

CalendarPlugin::CalendarPlugin(QObject *parent, const QList<QVariant> &args)
    : QObject(parent)
{
    Q_UNUSED(args);
}

CalendarPlugin::~CalendarPlugin() = default;

} // namespace Velmora
