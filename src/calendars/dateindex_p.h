#ifndef VELMORA_DATEINDEX_P_H
#define VELMORA_DATEINDEX_P_H

#include <Velmora/incidence.h>

#include <QDate>
#include <QHash>
#include <QVector>

namespace Velmora {

// The incidences of one type by the date they are indexed under: for an
// event that touches one day of the calendar's zone, that day; for a to-do
// or journal, the date of its calendar-hashing date-time there. Every
// incidence's place is kept beside the buckets, so that taking it out costs
// the same however many incidences share its date; a bucket's order carries
// no meaning.
//
// Invariants: an incidence is in at most one bucket, m_slots holds the bucket
// and position of each, and no bucket is empty. The calendar takes an
// incidence out before each change of it (update()) and indexes it again
// after (updated()), so its date is never stale; a change of the calendar's
// zone and close() clear it, and the zone change indexes everything again.
class DateIndex
{
public:
    // Indexes the incidence under date, moving it there if it is indexed already.
    void insert(const QDate &date, const Incidence::Ptr &incidence);
    // Takes the incidence (pointer identity) out; nothing if it is not indexed.
    void remove(const Incidence *incidence);
    // The incidences indexed under date, in no particular order.
    const QVector<Incidence::Ptr> &at(const QDate &date) const;
    // Appends the incidences under date to result, as its item type.
    template <typename List>
    void appendTo(List &result, const QDate &date) const
    {
        const QVector<Incidence::Ptr> &bucket = at(date);
        result.reserve(result.size() + bucket.size());
        for (const Incidence::Ptr &incidence : bucket)
            result.append(incidence.staticCast<typename List::value_type::Type>());
    }
    void clear();

private:
    struct Slot
    {
        QDate date;
        int position = 0;
    };
    QHash<QDate, QVector<Incidence::Ptr>> m_buckets;
    QHash<const Incidence *, Slot> m_slots;
};

} // namespace Velmora

#endif
