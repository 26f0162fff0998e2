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

namespace Velmora {

class CalendarPrivate
{
public:
    explicit CalendarPrivate(const QTimeZone &zone);
    ~CalendarPrivate();

    // The private state of a calendar, for the formats inside the library
    // (the iCalendar writer reads m_timeZones to emit VTIMEZONE definitions).
    static const CalendarPrivate *get(const Calendar *calendar) { return calendar->d.data(); }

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
    QMultiHash<QString, Incidence::Ptr> m_orphans; // missing parent uid -> waiting child
    QMultiHash<QString, Incidence::Ptr> m_orphanUids; // orphan uid -> orphan
    QMultiHash<QString, Incidence::Ptr> m_notebookIncidences;
    QHash<QString, QString> m_uidToNotebook;
    QHash<QString, bool> m_notebooks; // name -> visible
    // Cleared by clearNotebookAssociations(), refreshed only by updateNotebook().
    mutable QHash<Incidence::Ptr, bool> m_incidenceVisibility;
    QString m_defaultNotebook;
    QMap<QString, Incidence::List> m_incidenceRelations; // parent uid -> children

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
