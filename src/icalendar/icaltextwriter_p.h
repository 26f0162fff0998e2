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
// same text every time.
//
// The keys are taken from each incidence once, and the sort works on small
// entries in one array: reading the uid through the incidence copies it, and
// comparing uids where they lie has every comparison fetch two strings from
// all over the heap, a cost that outgrows the rest of the writing in a large
// calendar. The uids are copied into one block, and each entry carries the
// eight UTF-16 units that follow the prefix all of them share (a calendar's
// uids are mostly alike at the start), so that most comparisons never look
// further than the entries.
//
// writingOrder() gives the positions in @p list in that order, for a caller
// that keeps @p list; sortedForWriting() the sorted copy.
template <typename List>
std::vector<int> writingOrder(const List &list, QTimeZone (*zoneOfDateTime)(const QDateTime &))
{
    struct Key
    {
        quint64 head[2]; // the uid's units after the common prefix, zero-padded
        qint64 msecs; // the recurrence id's instant; 0 without one
        int uid; // its offset in the block of uids
        int size; // its length
        int index; // in list
        bool hasRecurrenceId;
    };
    const int count = int(list.size());
    std::vector<Key> keys(static_cast<size_t>(count));
    std::vector<ushort> uids;
    for (int i = 0; i < count; ++i) {
        const auto &incidence = list.at(i);
        const QString uid = incidence->uid();
        const QDateTime recurrenceId = incidence->recurrenceId();
        Key &key = keys[size_t(i)];
        key.uid = int(uids.size());
        key.size = int(uid.size());
        key.index = i;
        key.hasRecurrenceId = recurrenceId.isValid();
        key.msecs = key.hasRecurrenceId ? recurrenceId.toMSecsSinceEpoch() : 0;
        uids.insert(uids.end(), uid.utf16(), uid.utf16() + uid.size());
    }
    const ushort *const units = uids.data();
    int prefix = count > 0 ? keys[0].size : 0;
    for (const Key &key : keys) {
        prefix = std::min(prefix, key.size);
        const ushort *const first = units + keys[0].uid;
        const ushort *const own = units + key.uid;
        prefix = int(std::mismatch(first, first + prefix, own).first - first);
    }
    for (Key &key : keys) {
        for (int part = 0; part < 2; ++part) {
            quint64 head = 0;
            for (int i = prefix + 4 * part; i < prefix + 4 * part + 4; ++i)
                head = head << 16 | (i < key.size ? units[key.uid + i] : 0);
            key.head[part] = head;
        }
    }
    // A unit by unit comparison, as QString::compare() does; a uid that is
    // the start of another comes first.
    const auto compareUids = [units, prefix](const Key &a, const Key &b) {
        const ushort *pa = units + a.uid + prefix;
        const ushort *pb = units + b.uid + prefix;
        const int common = std::min(a.size, b.size) - prefix;
        const auto differ = std::mismatch(pa, pa + common, pb);
        if (differ.first != pa + common)
            return *differ.first < *differ.second ? -1 : 1;
        return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
    };
    std::sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        const int byUid = compareUids(a, b);
        if (byUid != 0)
            return byUid < 0;
        if (a.hasRecurrenceId != b.hasRecurrenceId)
            return !a.hasRecurrenceId; // the series before its exceptions
        if (!a.hasRecurrenceId)
            return false;
        if (a.msecs != b.msecs)
            return a.msecs < b.msecs;
        return zoneOfDateTime(list.at(a.index)->recurrenceId()).id()
                < zoneOfDateTime(list.at(b.index)->recurrenceId()).id();
    });
    std::vector<int> order;
    order.reserve(keys.size());
    for (const Key &key : keys)
        order.push_back(key.index);
    return order;
}

template <typename List>
List sortedForWriting(const List &list, QTimeZone (*zoneOfDateTime)(const QDateTime &))
{
    List sorted;
    sorted.reserve(list.size());
    for (const int index : writingOrder(list, zoneOfDateTime))
        sorted.append(list.at(index));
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
