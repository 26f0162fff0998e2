#include "dateindex_p.h"

namespace Velmora {

void DateIndex::insert(const QDate &date, const Incidence::Ptr &incidence)
{
    remove(incidence.data());
    QVector<Incidence::Ptr> &bucket = m_buckets[date];
    m_slots.insert(incidence.data(), Slot {date, int(bucket.size())});
    bucket.append(incidence);
}

void DateIndex::remove(const Incidence *incidence)
{
    const auto slot = m_slots.find(incidence);
    if (slot == m_slots.end())
        return;
    const auto bucket = m_buckets.find(slot->date);
    const int position = slot->position;
    m_slots.erase(slot);
    // The last entry of the bucket takes the place of the removed one.
    const int last = bucket->size() - 1;
    if (position != last) {
        (*bucket)[position] = std::move((*bucket)[last]);
        m_slots[bucket->at(position).data()].position = position;
    }
    bucket->removeLast();
    if (bucket->isEmpty())
        m_buckets.erase(bucket);
}

const QVector<Incidence::Ptr> &DateIndex::at(const QDate &date) const
{
    static const QVector<Incidence::Ptr> none;
    const auto bucket = m_buckets.constFind(date);
    return bucket == m_buckets.cend() ? none : bucket.value();
}

void DateIndex::clear()
{
    m_buckets.clear();
    m_slots.clear();
}

} // namespace Velmora
