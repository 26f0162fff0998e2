#ifndef VELMORA_ALARMINDEX_P_H
#define VELMORA_ALARMINDEX_P_H

#include <Velmora/alarm.h>
#include <Velmora/incidence.h>
#include "slotlist_p.h"

#include <limits>
#include <vector>

namespace Velmora {

class Recurrence;

// The alarm index: alarms() answers from an index of the next trigger of
// every enabled alarm of the stored events and open to-dos, so that a query
// costs in proportion to the alarms that fall due, not to the calendar's size.
//
// Each such alarm has a track, which knows where the alarm can fall due:
// at fixed triggers and repetitions (Fixed: an absolute alarm, or any
// alarm of an incidence that does not recur, with repetitions a whole
// number of seconds apart), anywhere from the first trigger to the last
// repetition (Span: repetitions a number of days apart), at each
// occurrence shifted by a fixed number of seconds (Series), in a span
// around each occurrence (SeriesSpan: offsets or repetitions in days, or
// repetitions of the alarm of an earlier occurrence), or anywhere
// (Always). A track's key is the first such instant after a reference
// point, in ms since the epoch; it never falls as the point moves on.
// Fixed and Series tracks are then decided with the integer forms of the
// operations that Alarm and the calendar's alarm helpers apply, the
// others by those helpers, so the index gives the helpers' answer.
//
// Invariants: an entry exists for each stored event and to-do; a prepared
// entry's tracks describe its incidence's alarms as they are, and an
// unprepared one has no tracks. A query takes the point keySlack before its
// window (which covers the second before the window that the helpers search
// from, and the milliseconds that Duration's whole seconds drop).
// m_reference is the point of the last query, and every key was computed for
// a point no later than it. A query whose point is not earlier pops the
// tracks whose key is not after the window, keys them anew and tests those
// still inside; every other track's key lies after the window. A query with
// an earlier point keys every track anew.
//
// What clears it: update() of an incidence (the way every change of its
// alarms, dates, recurrence or completion is reported; an alarm reports
// through its parent) and its removal release the incidence's tracks, and
// the next query makes them again; close() clears everything.
class AlarmIndex
{
public:
    struct Entry
    {
        const Incidence *key() const { return incidence.data(); }
        Incidence::Ptr incidence;
        mutable bool prepared = false;
        mutable std::vector<int> tracks; // ids in m_tracks
    };

    // Adds an event or to-do; its tracks are made by the next query.
    void add(const Incidence::Ptr &incidence);
    // Takes the incidence out with its tracks.
    void remove(const Incidence *incidence);
    // Drops the incidence's tracks, which the next query makes again.
    void release(const Incidence *incidence);
    void clear();
    // The enabled alarms due in [from, to] (both valid, from <= to), in the
    // order of the plain collection: events, then to-dos, each in the order
    // of the entries, each incidence's alarms in its own order.
    Alarm::List alarms(const QDateTime &from, const QDateTime &to) const;
    // The entries in the order alarms() lists them by.
    SlotList<Entry>::const_iterator begin() const { return m_entries.begin(); }
    SlotList<Entry>::const_iterator end() const { return m_entries.end(); }

    static constexpr qint64 keySlack = 2000;
    static constexpr qint64 noKey = std::numeric_limits<qint64>::max();

    struct Track
    {
        enum Kind : quint8 { Fixed, Span, Series, SeriesSpan, Always };
        Alarm::Ptr alarm;
        const Incidence *incidence = nullptr; // the owner, held by its Entry
        const Recurrence *recurrence = nullptr; // the owner's, for the Series kinds
        int position = 0; // of the alarm in the incidence's list
        Kind kind = Fixed;
        bool live = false;
        quint32 generation = 0; // tells a track's current heap item from stale ones
        qint64 key = noKey;
        // Fixed: the triggers first + k * step for k = 0 ... count.
        // Span: from first to last.
        // Series: the occurrence t fires at t + shift; the alarm of the first
        // occurrence at first; the recurrence starts at last.
        // SeriesSpan: the occurrence t covers [t + shift, t + reach].
        qint64 first = 0;
        qint64 last = 0;
        qint64 step = 0;
        qint64 shift = 0;
        qint64 reach = 0;
        int count = 0;
        // The last answer of the recurrence's getNextDateTime(): nextOccurrence
        // is the first occurrence after any instant from nextAfter up to it
        // (noKey when there is none).
        qint64 nextAfter = 0;
        qint64 nextOccurrence = 0;
        bool nextKnown = false;
    };

private:
    struct HeapItem
    {
        qint64 key;
        int track;
        quint32 generation;
    };
    static bool later(const HeapItem &a, const HeapItem &b) { return a.key > b.key; }

    void queue(const Incidence *incidence) const;
    void prepare(const Entry &entry, qint64 reference) const;
    void releaseTracks(const Entry &entry) const;
    qint64 keyOf(Track &track, qint64 after) const;
    void push(Track &track, int id) const;
    qint64 nextOccurrence(Track &track, qint64 after) const;
    bool isDue(Track &track, const QDateTime &from, const QDateTime &to, qint64 fromMs,
            qint64 toMs, const Duration &period) const;

    SlotList<Entry> m_entries;
    mutable std::vector<Track> m_tracks;
    mutable std::vector<int> m_freeTracks;
    mutable int m_liveTracks = 0;
    mutable std::vector<HeapItem> m_heap;
    // The incidences whose tracks are to be made again.
    mutable std::vector<const Incidence *> m_staleEntries;
    mutable qint64 m_reference = 0;
    mutable bool m_built = false;
};

} // namespace Velmora

#endif
