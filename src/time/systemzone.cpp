#include "systemzone_p.h"

namespace Velmora {

namespace {
thread_local SystemZoneScope *currentScope = nullptr;
}

SystemZoneScope::SystemZoneScope()
    : m_outer(currentScope)
{
    if (!m_outer)
        currentScope = this;
}

SystemZoneScope::~SystemZoneScope()
{
    if (currentScope == this)
        currentScope = nullptr;
}

QTimeZone SystemZoneScope::zone()
{
    SystemZoneScope *scope = currentScope;
    if (!scope)
        return QTimeZone::systemTimeZone();
    if (!scope->m_asked) {
        scope->m_zone = QTimeZone::systemTimeZone();
        scope->m_asked = true;
    }
    return scope->m_zone;
}

QTimeZone zoneOf(const QDateTime &dt)
{
    switch (dt.timeSpec()) {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    case Qt::UTC: {
        // QTimeZone::utc() looks its id up in the zone registry on every call.
        static const QTimeZone utc = QTimeZone::utc();
        return utc;
    }
#endif
    case Qt::LocalTime:
        return SystemZoneScope::zone();
    default:
        break;
    }
    return dt.timeZone();
}

} // namespace Velmora
