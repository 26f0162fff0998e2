#include "rangeindex_p.h"

#include <Velmora/recurrence.h>

namespace Velmora {

void RangeIndex::add(const Event::Ptr &event)
{
    Entry entry;
    entry.event = event;
    m_entries.add(std::move(entry));
}

void RangeIndex::unprepare(const Incidence *event)
{
    if (Entry *entry = m_entries.find(event))
        entry->prepared = false;
}

const RangeIndex::Entry &RangeIndex::prepared(const Entry &entry) const
{
    if (entry.prepared)
        return entry;
    const Event &event = *entry.event;
    const QDateTime start = event.dtStart();
    const QDateTime end = event.dtEnd();
    entry.simple = start.isValid() && end.isValid();
    entry.recurs = event.recurs();
    entry.finite = entry.recurs && event.recurrence()->duration() != -1;
    entry.startMs = entry.simple ? start.toMSecsSinceEpoch() : 0;
    entry.endMs = entry.simple ? end.toMSecsSinceEpoch() : 0;
    entry.recurrenceEnd = entry.finite ? event.recurrence()->endDate() : QDate();
    // The instants of a floating value are those of the process's zone, which
    // has nothing to do with the zone of the query.
    entry.wallClock =
            entry.simple && !entry.recurs && (event.allDay() || start.timeSpec() == Qt::LocalTime);
    entry.prepared = true;
    return entry;
}

} // namespace Velmora
