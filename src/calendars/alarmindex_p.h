#ifndef VELMORA_ALARMINDEX_P_H
#define VELMORA_ALARMINDEX_P_H

#include <Velmora/alarm.h>
#include <Velmora/incidence.h>
#include "slotlist_p.h"

#include <array>
#include <limits>
#include <vector>

namespace Velmora {

class Recurrence;

// The alarm index: alarms() answers from an index of the instants at which
// every enabled alarm of the stored events and open to-dos can fall due, so
// that a query costs in proportion to the alarms that fall due, not to the
// calendar's size, whichever window it asks and in whatever order.
//
// Each such alarm has a track, which knows where the alarm can fall due:
// at fixed triggers and repetitions (Fixed: an absolute alarm, or any
// alarm of an incidence that does not recur, with repetitions a whole
// number of seconds apart), anywhere from the first trigger to the last
// repetition (Span: repetitions a number of days apart), at each
// occurrence shifted by a fixed number of seconds (Series), and repeated a
// whole number of seconds apart (SeriesRepeat), in a span
// around each occurrence (SeriesSpan: offsets or repetitions in days, or
// repetitions of the alarm of an earlier occurrence), or anywhere
// (Always). A query only picks candidates; Fixed and Series kinds are then
// decided with the integer forms of the operations that Alarm and the
// calendar's alarm helpers apply, the others by those helpers, so the index
// gives the helpers' answer.
//
// Fixed and Span tracks are intervals [first, lastFire] of ms since the
// epoch, kept sorted by first in classes of their length, so that a window
// finds the intervals that meet it by binary search. The tracks of recurring
// incidences (Series, SeriesRepeat, SeriesSpan, Always) are listed with the instants
// between which the series can fire at all (from the alarm of its start to
// that of its last occurrence, open-ended for a series without end); for a
// track of the first three kinds that a window meets, a mask of the quarter
// days (UTC) on which it can fire, made for 64 days at a time from its rules'
// listings (a superset: exception dates are not taken out), tells whether it
// is a candidate.
//
// Invariants: an entry exists for each stored event and to-do; a prepared
// entry's tracks describe its incidence's alarms as they are, and an
// unprepared one has no tracks. Every live Fixed or Span track has one item
// in the sorted classes or in m_pending, every live series track one item in
// m_series; items of released tracks stay until the next compaction and are
// told by their generation. A track's masks were made from its incidence as
// it is now (they go with the track).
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

    // The fire mask of a series track for 64 days: bit i of the 256 stands
    // for the quarter day index * 256 + i (quarter days since the epoch, UTC).
    struct Mask
    {
        qint64 index = 0;
        std::array<quint64, 4> bits {};
    };

    struct Track
    {
        enum Kind : quint8 { Fixed, Span, Series, SeriesRepeat, SeriesSpan, Always };
        Alarm::Ptr alarm;
        const Incidence *incidence = nullptr; // the owner, held by its Entry
        const Recurrence *recurrence = nullptr; // the owner's, for the Series kinds
        int position = 0; // of the alarm in the incidence's list
        Kind kind = Fixed;
        bool live = false;
        quint32 generation = 0; // tells a track's current items from stale ones
        // Fixed: the triggers first + k * step for k = 0 ... count.
        // Span: from first to last.
        // Series: the occurrence t fires at t + shift; the alarm of the first
        // occurrence at first; the recurrence starts at last.
        // SeriesRepeat: as Series, the occurrence t repeating every step up to
        // t + reach, count the span of the repetitions in seconds.
        // SeriesSpan: the occurrence t covers [t + shift, t + reach].
        qint64 first = 0;
        qint64 last = 0;
        qint64 step = 0;
        qint64 shift = 0;
        qint64 reach = 0;
        int count = 0;
        // The series kinds: nothing fires outside [activeFirst, activeLast].
        qint64 activeFirst = -noKey;
        qint64 activeLast = noKey;
        std::vector<Mask> masks; // the most recently made last
        // The last answer of the recurrence's getNextDateTime(): nextOccurrence
        // is the first occurrence after any instant from nextAfter up to it
        // (noKey when there is none).
        qint64 nextAfter = 0;
        qint64 nextOccurrence = 0;
        bool nextKnown = false;
    };

private:
    // A track's item: the instants within which a Fixed or Span track fires.
    struct Item
    {
        qint64 first;
        qint64 last;
        int track;
        quint32 generation;
    };
    struct SeriesItem
    {
        int track;
        quint32 generation;
    };
    // The longest interval of each sorted class; the last class has no bound.
    static constexpr int classCount = 4;
    static const qint64 classLength[classCount];

    void queue(const Incidence *incidence) const;
    void prepare(const Entry &entry) const;
    void releaseTracks(const Entry &entry) const;
    void place(int id) const;
    void mergePending() const;
    void compact() const;
    bool live(int id, quint32 generation) const
    {
        return m_tracks[size_t(id)].live && m_tracks[size_t(id)].generation == generation;
    }
    // Whether the series track may fire in the quarter days [fromQuarter, toQuarter].
    bool mayFire(Track &track, qint64 fromQuarter, qint64 toQuarter) const;
    const Mask &maskOf(Track &track, qint64 index) const;
    qint64 nextTrigger(const Track &track, qint64 after) const;
    qint64 nextOccurrence(Track &track, qint64 after) const;
    bool isDue(Track &track, const QDateTime &from, const QDateTime &to, qint64 fromMs,
            qint64 toMs, const Duration &period) const;

    SlotList<Entry> m_entries;
    mutable std::vector<Track> m_tracks;
    mutable std::vector<int> m_freeTracks;
    mutable int m_liveTracks = 0;
    mutable std::vector<Item> m_sorted[classCount];
    mutable std::vector<Item> m_pending; // not yet in m_sorted
    mutable std::vector<SeriesItem> m_series;
    mutable size_t m_items = 0; // in m_sorted, m_pending and m_series, stale ones too
    // The incidences whose tracks are to be made again.
    mutable std::vector<const Incidence *> m_staleEntries;
    mutable bool m_built = false;
};

} // namespace Velmora

#endif
