#ifndef VELMORA_RANGEINDEX_P_H
#define VELMORA_RANGEINDEX_P_H

#include <Velmora/event.h>
#include "slotlist_p.h"

#include <QDate>

namespace Velmora {

// Every stored event once, with the instants that the range query compares,
// so that a query compares integers instead of zoned date-times and does not
// recompute the end of a counted recurrence.
//
// Invariants: an entry exists for each stored event, added and removed with
// it; an entry's fields describe the event as it is whenever prepared is
// set. They are computed on first use; an update() of an event with the
// entry's uid marks it unprepared (the data is read again after the change);
// close() clears the index.
class RangeIndex
{
public:
    struct Entry
    {
        const Incidence *key() const { return event.data(); }
        Event::Ptr event;
        mutable bool prepared = false;
        mutable bool simple = false; // valid start and end: the fields below apply
        mutable bool recurs = false;
        mutable bool finite = false; // recurring with an end or a count
        mutable bool wallClock = false; // single, all-day or floating: compared by date
        mutable qint64 startMs = 0;
        mutable qint64 endMs = 0;
        mutable QDate recurrenceEnd;
    };

    void add(const Event::Ptr &event);
    void remove(const Incidence *event) { m_entries.remove(event); }
    // Marks the event's entry for computing again.
    void unprepare(const Incidence *event);
    void clear() { m_entries.clear(); }
    // The entries, in no particular order; prepared(entry) before reading one.
    SlotList<Entry>::const_iterator begin() const { return m_entries.begin(); }
    SlotList<Entry>::const_iterator end() const { return m_entries.end(); }
    // The entry with its fields computed for the event as it is.
    const Entry &prepared(const Entry &entry) const;

private:
    SlotList<Entry> m_entries;
};

} // namespace Velmora

#endif
