#ifndef VELMORA_UIDINDEX_P_H
#define VELMORA_UIDINDEX_P_H

#include <Velmora/incidence.h>

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QString>

namespace Velmora {

// How many stored incidences answer each instance key (the uid they are
// stored under and the recurrence id they hold), so that a lookup by uid and
// recurrence id answers "none" without walking a whole series.
//
// Invariants: every stored incidence is counted once, under the key it had
// when last counted, which m_keyOf remembers with the uid of its table
// entry; no count is zero. Counted on insertion, taken away on removal and
// counted again by recount() after every change of the incidence (its
// recurrence id may have changed); close() clears it.
class InstanceKeyCounts
{
public:
    // The key of the instance: the master, or the exception with that
    // recurrence id (an invalid one is a key of its own).
    static QString key(const QString &uid, bool master, const QDateTime &recurrenceId);
    // Whether some stored incidence answers the key.
    bool contains(const QString &key) const { return m_counts.contains(key); }
    // Counts the incidence, stored under tableUid, under its current key.
    void count(const Incidence *incidence, const QString &tableUid);
    // Takes the incidence's count away; nothing if it is not counted.
    void uncount(const Incidence *incidence);
    // Counts the incidence again under its current key, with the table uid
    // it was counted with; nothing if it is not counted.
    void recount(const Incidence *incidence);
    void clear();

private:
    QHash<QString, int> m_counts;
    QHash<const Incidence *, QPair<QString, QString>> m_keyOf; // table uid, key
};

// The parent uid that each stored incidence names (only those that name one),
// as counted into the calendar's parent-name counts (CalendarPrivate's
// m_parentNameCounts, which the loop check on adding reads).
//
// Invariants: the counts are the number of entries here that name each uid.
// sync() brings an incidence's entry and the count in line with what it
// names now; the calendar calls it on adding, after every change and (with
// stored false) on removal; close() clears both.
class ParentNameCounts
{
public:
    void sync(const Incidence *incidence, bool stored, QHash<QString, int> &counts);
    void clear() { m_names.clear(); }

private:
    QHash<const Incidence *, QString> m_names;
};

} // namespace Velmora

#endif
