#ifndef VELMORA_CALENDAR_P_H
#define VELMORA_CALENDAR_P_H

#include <Velmora/calendar.h>
#include <Velmora/calfilter.h>

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QMultiHash>
#include <QTimeZone>
#include <QVector>

#include <map>

namespace Velmora {

// The children that wait for a parent which is not in the calendar, by the
// parent's uid. A parent that arrives takes its waiting children, the most
// recently inserted first. Every entry is also found through its child, so
// taking one child off costs the same however many others wait.
class OrphanTable
{
public:
    void insert(const QString &parentUid, const Incidence::Ptr &child);
    // The children waiting for parentUid, newest first; they stop waiting.
    Incidence::List take(const QString &parentUid);
    // Takes the child (pointer identity) off every list it waits on.
    void remove(const Incidence *child);

private:
    // Insertion numbers order the children of one parent.
    QHash<QString, std::map<quint64, Incidence::Ptr>> m_byParent;
    QMultiHash<const Incidence *, QPair<QString, quint64>> m_byChild;
    quint64 m_nextNumber = 0;
};

// The children recorded for one parent uid, in the order they were added,
// each once. Every child's place is kept beside the list, so that the test
// for a child and its removal cost the same however many siblings it has.
class ChildList
{
public:
    bool contains(const Incidence *child) const { return m_numbers.contains(child); }
    // Appends the child unless it is in the list already.
    void append(const Incidence::Ptr &child);
    void remove(const Incidence *child);
    // The children in order; built again only after a change.
    Incidence::List list() const;

private:
    std::map<quint64, Incidence::Ptr> m_children; // by insertion number
    QHash<const Incidence *, quint64> m_numbers;
    quint64 m_nextNumber = 0;
    mutable Incidence::List m_list; // cleared by append() and remove()
    mutable bool m_listBuilt = true;
};

// Appends a due alarm, after the debug line that names the incidence and
// the date-time at which the alarm counts as due.
void appendDueAlarm(Alarm::List &alarms, const Alarm::Ptr &alarm, const Incidence::Ptr &incidence,
        const QDateTime &when);

// The rule of Calendar::appendRecurringAlarms() for one enabled alarm of a
// recurring incidence: the date-time at which the alarm counts as due in
// [from, to] (the one its debug line names), or an invalid date-time when it
// is not due. period is Duration(from, to).
QDateTime dueRecurringAlarm(const Alarm &alarm, const Incidence &incidence, const QDateTime &from,
        const QDateTime &to, const Duration &period);

class CalendarPrivate
{
public:
    explicit CalendarPrivate(const QTimeZone &zone);
    ~CalendarPrivate();

    // The private state of a calendar, for the formats inside the library
    // (the iCalendar writer reads m_timeZones to emit VTIMEZONE definitions).
    static const CalendarPrivate *get(const Calendar *calendar) { return calendar->d.data(); }
    static CalendarPrivate *get(Calendar *calendar) { return calendar->d.data(); }

    QString m_productId;
    Person m_owner;
    QTimeZone m_timeZone;
    // Every non-UTC zone that a start or end of an added incidence used, once
    // each, in order of first appearance. Only grows.
    QVector<QTimeZone> m_timeZones;
    bool m_modified = false;
    // Set when an observer registers a second time, so that the next
    // setModified() notifies even without a change.
    bool m_newObserver = false;
    bool m_observersEnabled = true;
    QVector<Calendar::CalendarObserver *> m_observers;
    CalFilter *m_defaultFilter;
    CalFilter *m_filter;

    // Relations and notebooks. values() of a multi-hash yields the most
    // recently inserted entry first.
    OrphanTable m_orphans; // missing parent uid -> waiting children
    QMultiHash<QString, Incidence::Ptr> m_orphanUids; // orphan uid -> orphan
    QMultiHash<QString, Incidence::Ptr> m_notebookIncidences;
    QHash<QString, QString> m_uidToNotebook;
    QHash<QString, bool> m_notebooks; // name -> visible
    // Cleared by clearNotebookAssociations(), refreshed only by updateNotebook().
    mutable QHash<Incidence::Ptr, bool> m_incidenceVisibility;
    QString m_defaultNotebook;
    QMap<QString, ChildList> m_incidenceRelations; // parent uid -> children
    // How many stored incidences name each uid as their parent. Only a
    // concrete calendar that sees every change of the incidences it stores
    // can keep it (the in-memory calendar does, and sets the flag). While it
    // is kept, an incidence whose uid no stored incidence names cannot be an
    // ancestor of anything, so adding it closes no loop and setupRelations()
    // need not walk up the chain of its parent.
    bool m_parentNamesCounted = false;
    QHash<QString, int> m_parentNameCounts;

    bool m_batchAddingInProgress = false;
    bool m_deletionTracking = true;
    bool m_isLoading = false;
    QString m_id;
    QString m_name;
    QIcon m_icon;
    AccessMode m_accessMode = ReadWrite;
};

} // namespace Velmora

#endif
