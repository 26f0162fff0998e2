#ifndef VELMORA_COMPONENTTIME_P_H
#define VELMORA_COMPONENTTIME_P_H

#include "zonedtime_p.h"

#include <QDateTime>
#include <QTimeZone>

namespace Velmora {

// The date of a component's date-time @p dt on the calendar of @p zone. An
// all-day date is that date in every zone, and a floating date-time is
// wall-clock time wherever it is read, so neither is converted; Qt would
// take a floating value for the process's zone.
inline QDate calendarDate(const QDateTime &dt, bool allDay, const QTimeZone &zone)
{
    if (allDay || dt.timeSpec() == Qt::LocalTime)
        return dt.date();
    return dateInZone(dt, zone);
}

// @p dt expressed in the TimeSpec (and zone) of @p ref, so that dates and
// clock times of the two can be compared.
inline QDateTime inSpecOf(const QDateTime &dt, const QDateTime &ref)
{
    switch (ref.timeSpec()) {
    case Qt::TimeZone: {
        const QDateTime zoned = dt.toTimeZone(ref.timeZone());
        // Qt 5.15 has no value in the zone for some instants (the first
        // daylight-saving change after a zone file's explicit table); the
        // zone's own offset for the instant keeps it, at a fixed offset.
        if (zoned.isValid() && msecsSinceEpoch(zoned) != msecsSinceEpoch(dt))
            return dt.toOffsetFromUtc(ref.timeZone().offsetFromUtc(dt));
        return zoned;
    }
    case Qt::OffsetFromUTC:
        return dt.toOffsetFromUtc(ref.offsetFromUtc());
    default:
        return dt.toTimeSpec(ref.timeSpec());
    }
}

// The wall-clock time that @p dt shows in @p oldZone, taken to @p newZone:
// how the components move their times when the user changes zones. An
// invalid date-time stays invalid.
inline QDateTime shiftedTime(
        const QDateTime &dt, const QTimeZone &oldZone, const QTimeZone &newZone)
{
    if (!dt.isValid())
        return dt;
    const QDateTime old = dt.toTimeZone(oldZone);
    return makeDateTime(old.date(), old.time(), newZone);
}

} // namespace Velmora

#endif
