#ifndef VELMORA_MEMORYCALENDAR_P_H
#define VELMORA_MEMORYCALENDAR_P_H

#include <Velmora/memorycalendar.h>
#include "alarmindex_p.h"
#include "dateindex_p.h"
#include "dayscan_p.h"
#include "occurrenceiterator_p.h"
#include "rangeindex_p.h"
#include "uidindex_p.h"

#include <QDate>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>

namespace Velmora {

// The stored incidences and their indexes. The tables by uid are the store;
// each index is a class of its own (dateindex_p.h, dayscan_p.h,
// rangeindex_p.h, alarmindex_p.h, uidindex_p.h) whose comment states what it
// holds and what clears it. This class keeps them in step: insertIncidence()
// and removeIncidence() add to and take from every one, incidenceUpdate()
// and incidenceUpdated() bracket a change of a stored incidence (taking it
// out of the date index and the scan and marking its cached data stale, then
// indexing it again), and a change of the calendar's zone rebuilds the date
// index and the scan.
class MemoryCalendarPrivate
{
public:
    explicit MemoryCalendarPrivate(MemoryCalendar *q)
        : q(q)
        , m_dayScan(*this)
    { }

    // Lookup by uid and recurrence id: a null recurrence id matches the first
    // entry without one (the master), a valid one the first exception with an
    // equal recurrence id.
    Incidence::Ptr findIncidence(const QMultiHash<QString, Incidence::Ptr> &table,
            const QString &uid, const QDateTime &recurrenceId) const;

    void insertIncidence(const Incidence::Ptr &incidence);
    // Removes the stored entry matching the incidence's type, uid and
    // recurrence id; false if there is none.
    bool removeIncidence(const Incidence::Ptr &incidence);

    // The date index, and beside it the events that the date index cannot
    // hold (recurring or multi-day ones), which date queries scan.
    void indexByDate(const Incidence::Ptr &incidence);
    void unindexByDate(const Incidence::Ptr &incidence);
    void rebuildDateIndex();

    // Whether the event is shown in the window: its own span for one that
    // does not recur, else an occurrence that shows it, the series'
    // exceptions in place.
    bool shownInWindow(const Event::Ptr &event, const OccurrenceWindow &window) const;
    // Whether a stored event has exceptions stored with it.
    bool hasExceptions(const Event &event) const;
    // Marks the scanned entries of the uid for preparing again (an exception
    // of theirs came or went).
    void unprepareScanned(const QString &uid);
    // The exact answer of the range query without the inclusive flag, both
    // dates valid.
    Event::List eventsInWindow(const QDate &start, const QDate &end, const QTimeZone &zone) const;
    // The unsorted answer of the date query in the calendar's zone, from
    // the day scan's answers when the day was asked before.
    Event::List eventsForDate(const QDate &date) const;

    template <typename List>
    List castedList(const QMultiHash<QString, Incidence::Ptr> &table) const;
    template <typename List>
    List castedInstances(IncidenceBase::IncidenceType type, const Incidence::Ptr &incidence) const;

    // The plain collection: the alarm helpers over every event and open to-do.
    Alarm::List scannedAlarms(const QDateTime &from, const QDateTime &to) const;

    // Marks the cached data of every stored event and to-do with this uid stale.
    void invalidate(const QString &uid);
    void syncParentName(const Incidence *incidence, bool stored);

    MemoryCalendar *const q;
    QString m_incidenceBeingUpdated;
    bool m_updateLastModified = true;
    QMultiHash<QString, Incidence::Ptr> m_incidences[4]; // by type: uid -> incidence
    QHash<QString, Incidence::Ptr> m_incidencesByIdentifier;
    QSet<const Incidence *> m_stored; // every incidence of m_incidences
    InstanceKeyCounts m_instanceKeys;
    QMultiHash<QString, Incidence::Ptr> m_deletedIncidences[4];
    DateIndex m_incidencesForDate[4];
    ParentNameCounts m_parentNames;
    // The incidence between its update() and updated(): the change is
    // counted for it even when its uid changed in between.
    Incidence::Ptr m_updating;

    DayScan m_dayScan;
    RangeIndex m_rangeIndex;
    AlarmIndex m_alarmIndex;
};

} // namespace Velmora

#endif
