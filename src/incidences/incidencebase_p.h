#ifndef VELMORA_INCIDENCEBASE_P_H
#define VELMORA_INCIDENCEBASE_P_H

#include <Velmora/incidencebase.h>
#include "velmoraglobal_p.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVector>

#include <utility>

namespace Velmora {

// The data of every component. Subclasses of IncidenceBase extend it with
// their own private class and hand the most derived object to the base
// constructor, so that one heap object holds the data of all levels.
class VELMORA_TESTS_EXPORT IncidenceBasePrivate
{
public:
    IncidenceBasePrivate();
    // Copies go through the public classes: each level of a copy constructor
    // or assign() copies its own part with copyContent() (and the subclasses'
    // equivalents), so a private object is never copied as a whole.
    IncidenceBasePrivate(const IncidenceBasePrivate &) = delete;
    IncidenceBasePrivate &operator=(const IncidenceBasePrivate &) = delete;
    virtual ~IncidenceBasePrivate();

    // The content that the copy constructor and IncidenceBase::assign() copy;
    // observers, dirty fields and the update state belong to the object.
    void copyContent(const IncidenceBasePrivate &other);

    bool isDirty(IncidenceBase::Field field) const { return m_dirtyFields & fieldBit(field); }
    static constexpr quint64 fieldBit(IncidenceBase::Field field)
    {
        return quint64(1) << int(field);
    }

    QDateTime m_lastModified;
    // A DTSTAMP read that differs from LAST-MODIFIED; cleared by a change of
    // the last-modified time.
    QDateTime m_dtStamp;
    QDateTime m_dtStart;
    Person m_organizer;
    QString m_uid;
    Duration m_duration;
    int m_updateGroupLevel = 0;
    bool m_updatedPending = false;
    bool m_allDay = false;
    bool m_hasDuration = false;
    Attendee::List m_attendees;
    QStringList m_comments;
    QStringList m_contacts;
    QVector<IncidenceBase::IncidenceObserver *> m_observers;
    // One bit per IncidenceBase::Field (35 of them): a set without a heap node
    // per entry, which keeps an untouched incidence small.
    quint64 m_dirtyFields = 0;
    QUrl m_url;
};

// The notifying part of a setter that has decided to change something:
// update() before @p change, @p field marked dirty and updated() after it.
// The tests before it (read-only, unchanged value) differ between setters and
// stay with each setter.
template <typename Change>
void changeField(IncidenceBase &incidence, IncidenceBase::Field field, Change &&change)
{
    incidence.update();
    change();
    incidence.setFieldDirty(field);
    incidence.updated();
}

// changeField() for a setter whose change is one assignment.
template <typename T, typename V>
void assignField(IncidenceBase &incidence, IncidenceBase::Field field, T &member, V &&value)
{
    changeField(incidence, field, [&] { member = std::forward<V>(value); });
}

// The entries of @p list as variants, for the list properties of the gadgets.
template <typename List>
QVariantList toVariantList(const List &list)
{
    QVariantList result;
    result.reserve(list.size());
    for (const auto &entry : list)
        result.append(QVariant::fromValue(entry));
    return result;
}

// Modification and creation times are kept in UTC, in whole seconds.
QDateTime toUtcSeconds(const QDateTime &dt);

#ifndef QT_NO_DEBUG_STREAM
// A date-time in debug output: ISO 8601 with its offset and, in a named zone,
// the zone id in brackets as RFC 9557 writes it (two date-times with the same
// instant and offset can still differ in their zone); the date only for
// all-day values, "invalid" for an invalid one.
QString debugDateTime(const QDateTime &dt, bool allDay);
// @p text quoted and escaped as QDebug writes strings.
QString debugQuoted(const QString &text);
#endif

} // namespace Velmora

#endif
