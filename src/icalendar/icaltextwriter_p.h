#ifndef VELMORA_ICALTEXTWRITER_P_H
#define VELMORA_ICALTEXTWRITER_P_H

#include <Velmora/calendar.h>
#include <Velmora/event.h>
#include <Velmora/freebusy.h>
#include <Velmora/icalformat.h>
#include <Velmora/journal.h>
#include <Velmora/todo.h>

#include "velmoraglobal_p.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <QTimeZone>
#include <QVector>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace Velmora {

// The order in which a document lists the incidences of one type. The
// calendar hands them out of hash tables whose order differs from process to
// process; sorting by uid and recurrence id makes the same calendar give the
// same text every time. The keys are taken from each incidence once: the
// sort compares every incidence some twenty times, and reading the uid and
// recurrence id through the incidence copies both every time.
template <typename List>
List sortedForWriting(const List &list, QTimeZone (*zoneOfDateTime)(const QDateTime &))
{
    using Ptr = typename List::value_type;
    struct Key
    {
        QString uid;
        QDateTime recurrenceId;
        qint64 msecs;
        Ptr incidence;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(list.size()));
    for (const Ptr &incidence : list) {
        const QDateTime recurrenceId = incidence->recurrenceId();
        keys.push_back({incidence->uid(), recurrenceId,
                recurrenceId.isValid() ? recurrenceId.toMSecsSinceEpoch() : 0, incidence});
    }
    std::sort(keys.begin(), keys.end(), [zoneOfDateTime](const Key &a, const Key &b) {
        const int byUid = a.uid.compare(b.uid);
        if (byUid != 0)
            return byUid < 0;
        const bool va = a.recurrenceId.isValid();
        const bool vb = b.recurrenceId.isValid();
        if (va != vb)
            return !va; // the series before its exceptions
        if (!va)
            return false;
        if (a.msecs != b.msecs)
            return a.msecs < b.msecs;
        return zoneOfDateTime(a.recurrenceId).id() < zoneOfDateTime(b.recurrenceId).id();
    });
    List sorted;
    sorted.reserve(list.size());
    for (const Key &key : keys)
        sorted.append(key.incidence);
    return sorted;
}

// Writes iCalendar text straight into one UTF-8 buffer: no libical component
// is built for an incidence, and the incidence is read, never copied or
// changed. The text is the one the component writer of ICalFormatImpl gives
// for the same model (the same properties in the same order, the same
// escaping, libical's folding points), so that files saved before and after
// read the same and differ nowhere but where that writer's text was broken.
//
// What that writer records on the incidence it writes (the real uid beside
// the scheduling id, the enabled flag of each alarm, the completion time of
// a completed to-do) is written as if it had been recorded, and left alone.
//
// libical still renders the few parts that arrive as text or that it alone
// knows how to normalise: the generated VTIMEZONEs, the properties and
// components kept from a read without a field of their own, and the
// parameter texts of custom properties. Each is a small object of its own,
// freed at once.
class VELMORA_TESTS_EXPORT ICalTextWriter
{
public:
    // Called with the incidences written so far and their total, every few
    // hundred incidences and once at the end.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    ICalTextWriter();
    ~ICalTextWriter();
    ICalTextWriter(const ICalTextWriter &) = delete;
    ICalTextWriter &operator=(const ICalTextWriter &) = delete;

    // The whole document of @p calendar: the VCALENDAR header with the
    // calendar's own properties, the to-dos, events and journals (those of
    // @p notebook only when it is given, the deleted ones when @p deleted),
    // then one VTIMEZONE per zone they use. Empty for a null calendar.
    QByteArray calendarDocument(const Calendar::Ptr &calendar, const QString &notebook = QString(),
            bool deleted = false, const Progress &progress = Progress());

    // Receives a document piece by piece, in order, each piece whole lines
    // of about a megabyte; false stops the writing.
    using Sink = std::function<bool(const char *data, qsizetype size)>;
    // The text of calendarDocument(), handed to @p sink as it is written
    // instead of held whole. False for a null calendar or when the sink
    // refused a piece, after which nothing more is written.
    bool writeCalendarDocument(const Calendar::Ptr &calendar, const QString &notebook, bool deleted,
            const Progress &progress, const Sink &sink);

    // The component of @p incidence followed by the VTIMEZONEs it uses,
    // without a VCALENDAR; empty for a null incidence or a type with no text.
    QByteArray incidenceText(const IncidenceBase::Ptr &incidence);

    // A whole VCALENDAR document holding @p incidence and the VTIMEZONEs it
    // uses; the header only for a null incidence.
    QByteArray incidenceDocument(const IncidenceBase::Ptr &incidence);

    // An iTIP message with @p method carrying @p item as it is (the caller
    // has shifted and renamed what a message needs): the VCALENDAR header
    // and METHOD, the VTIMEZONEs of the start's and the end's zones, and the
    // component with a DTSTAMP of @p stamp, a SEQUENCE for a CANCEL and a
    // REQUEST-STATUS for a REPLY. A null item gives the header only.
    QByteArray scheduleMessage(
            const IncidenceBase::Ptr &item, iTIPMethod method, const QDateTime &stamp);

private:
    bool writeCalendar(QByteArray &text, const Calendar::Ptr &calendar, const QString &notebook,
            bool deleted, const Progress &progress, const Sink *sink);

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace Velmora

#endif
