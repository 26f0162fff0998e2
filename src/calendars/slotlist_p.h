#ifndef VELMORA_SLOTLIST_P_H
#define VELMORA_SLOTLIST_P_H

#include <Velmora/incidence.h>

#include <QHash>

#include <vector>

namespace Velmora {

// The entries of one of the calendar's indexes, one per incidence, stored
// contiguously because queries walk them all; the hash finds an entry's slot
// from its incidence. Entry has a key() that names its incidence.
//
// Invariants: each incidence has at most one entry, and m_slots maps every
// entry's key to its position. Removing an entry moves the last one into its
// slot, so a slot number stays valid only until the next remove() or clear():
// whatever keeps slot numbers (the day answers of the date scan) is cleared
// with every removal.
template <typename Entry>
class SlotList
{
public:
    using const_iterator = typename std::vector<Entry>::const_iterator;

    // Appends the entry; nothing if its incidence has one already.
    void add(Entry entry)
    {
        if (m_slots.contains(entry.key()))
            return;
        m_slots.insert(entry.key(), int(m_entries.size()));
        m_entries.push_back(std::move(entry));
    }
    // Removes the incidence's entry by moving the last one into its place;
    // nothing if it has none.
    void remove(const Incidence *incidence)
    {
        const auto slot = m_slots.find(incidence);
        if (slot == m_slots.end())
            return;
        const int index = slot.value();
        m_slots.erase(slot);
        const int lastIndex = int(m_entries.size()) - 1;
        if (index != lastIndex) {
            m_entries[size_t(index)] = std::move(m_entries[size_t(lastIndex)]);
            m_slots[m_entries[size_t(index)].key()] = index;
        }
        m_entries.pop_back();
    }
    // The slot of the incidence's entry, or -1.
    int slotOf(const Incidence *incidence) const { return m_slots.value(incidence, -1); }
    const Entry *find(const Incidence *incidence) const
    {
        const int slot = slotOf(incidence);
        return slot < 0 ? nullptr : &m_entries[size_t(slot)];
    }
    Entry *find(const Incidence *incidence)
    {
        const int slot = slotOf(incidence);
        return slot < 0 ? nullptr : &m_entries[size_t(slot)];
    }
    const Entry &at(int slot) const { return m_entries[size_t(slot)]; }
    int size() const { return int(m_entries.size()); }
    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }
    void clear()
    {
        m_entries.clear();
        m_slots.clear();
    }

private:
    std::vector<Entry> m_entries;
    QHash<const Incidence *, int> m_slots;
};

} // namespace Velmora

#endif
