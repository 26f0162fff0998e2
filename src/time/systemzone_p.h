#ifndef VELMORA_SYSTEMZONE_P_H
#define VELMORA_SYSTEMZONE_P_H

#include "velmoraglobal_p.h"

#include <QDateTime>
#include <QTimeZone>

namespace Velmora {

// The system zone, asked of Qt at most once while a SystemZoneScope is alive
// on this thread. Without TZ set, every QTimeZone::systemTimeZone() (and so
// every QDateTime::timeZone() of a local value) makes Qt 5 look at the
// system's zone file again; a load or a save of thousands of values asks once
// and hands the same answer to every value. Scopes nest: the outermost one
// holds the answer. Without a scope, Qt is asked each time.
class VELMORA_TESTS_EXPORT SystemZoneScope
{
public:
    SystemZoneScope();
    ~SystemZoneScope();
    SystemZoneScope(const SystemZoneScope &) = delete;
    SystemZoneScope &operator=(const SystemZoneScope &) = delete;

    // The system zone: the scope's answer, asked on first use, or Qt's.
    static QTimeZone zone();

private:
    SystemZoneScope *m_outer;
    QTimeZone m_zone;
    bool m_asked = false;
};

// The zone of a date-time, as QDateTime::timeZone() answers, without asking
// Qt for a zone where the TimeSpec already says which: UTC is the UTC zone,
// a fixed offset its offset zone, local time the (scoped) system zone.
VELMORA_TESTS_EXPORT QTimeZone zoneOf(const QDateTime &dt);

} // namespace Velmora

#endif
