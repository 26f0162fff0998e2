#ifndef VELMORA_MEMORYCALENDAR_P_H
#define VELMORA_MEMORYCALENDAR_P_H

#include <Velmora/memorycalendar.h>
#include "occurrenceiterator_p.h"
#include "recurrencerule_p.h"
#include "zonedtime_p.h"

#include <QDate>
#include <QHash>
#include <QMultiHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <array>
#include <limits>
#include <vector>

namespace Velmora {

// The days (Julian day numbers in the calendar's zone) outside which a
// recurring or multi-day event cannot be found by a date query. For a
// recurring event they are generous by a day on each side, so skipping an
// event outside them never changes a result, and inside them the exact test
// still decides; for a multi-day event that does not recur they are exactly
// its first and last day.
struct EventDayBounds
{
    static constexpr qint64 unbounded = std::numeric_limits<qint64>::max();
    qint64 firstDay = -unbounded;
    qint64 lastDay = unbounded;
    bool valid = false; // false until computed for the current zone

    bool contains(qint64 day) const { return day >= firstDay && day <= lastDay; }
};

// The incidences of one type by the date they are indexed under. Every
// incidence's place is kept beside the buckets, so that taking it out costs
// the same however many incidences share its date; a bucket's order carries
// no meaning.
class DateIndex
{
public:
    // Indexes the incidence under date, moving it there if it is indexed already.
    void insert(const QDate &date, const Incidence::Ptr &incidence);
    // Takes the incidence (pointer identity) out; nothing if it is not indexed.
    void remove(const Incidence *incidence);
    // The incidences indexed under date, in no particular order.
    const QVector<Incidence::Ptr> &at(const QDate &date) const;
    void clear();

private:
    struct Slot
    {
        QDate date;
        int position = 0;
    };
    QHash<QDate, QVector<Incidence::Ptr>> m_buckets;
    QHash<const Incidence *, Slot> m_slots;
};

class MemoryCalendarPrivate
{
public:
    explicit MemoryCalendarPrivate(MemoryCalendar *q)
        : q(q)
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
    // The events that occur on a date, by the rules of the date query: the
    // recurring and multi-day part (the date index gives the rest).
    // scannedSlots, when given, receives the index in m_scannedEvents of each one.
    void appendSpanningEvents(Event::List &result, const QDate &date, const QTimeZone &zone,
            std::vector<int> *scannedSlots = nullptr) const;
    // The unsorted answer of the date query in the calendar's zone, from
    // m_dayResults when the day was asked before.
    Event::List eventsForDate(const QDate &date) const;

    template <typename List>
    List castedList(const QMultiHash<QString, Incidence::Ptr> &table) const;
    template <typename List>
    List castedInstances(IncidenceBase::IncidenceType type, const Incidence::Ptr &incidence) const;

    MemoryCalendar *const q;
    QString m_incidenceBeingUpdated;
    bool m_updateLastModified = true;
    QMultiHash<QString, Incidence::Ptr> m_incidences[4]; // by type: uid -> incidence
    QHash<QString, Incidence::Ptr> m_incidencesByIdentifier;
    QSet<const Incidence *> m_stored; // every incidence of m_incidences
    // How many stored incidences answer each instance key (the uid they are
    // stored under and the recurrence id they hold), so that findIncidence()
    // answers "none" without walking a whole series. Counted on insertion,
    // taken away on removal and brought up to date by incidenceUpdated().
    QHash<QString, int> m_instanceKeys;
    QHash<const Incidence *, QPair<QString, QString>> m_instanceKeyOf; // table uid, key
    static QString instanceKey(const QString &uid, bool master, const QDateTime &recurrenceId);
    void countInstanceKey(const Incidence *incidence, const QString &tableUid);
    void uncountInstanceKey(const Incidence *incidence);
    QMultiHash<QString, Incidence::Ptr> m_deletedIncidences[4];
    DateIndex m_incidencesForDate[4];

    // The parent uid that each stored incidence names (only those that name
    // one), as counted into the calendar's parent-name counts; syncParentName()
    // brings the count in line with what the incidence names now. Set on
    // adding, after every change, and taken away on removal.
    QHash<const Incidence *, QString> m_parentNames;
    void syncParentName(const Incidence *incidence, bool stored);
    // The incidence between its update() and updated(): the change is
    // counted for it even when its uid changed in between.
    Incidence::Ptr m_updating;

    // Events outside the date index (recurring or multi-day), which date
    // queries scan. Kept in step with the date index by indexByDate() and
    // unindexByDate(): a change of the event removes its entry before the
    // change and adds a fresh one after it, and a change of the calendar's
    // zone rebuilds them all, so the cached data below never outlives the
    // state it was computed from. All of it is computed on demand.
    //
    // A recurring event answers a day by the exact test (recursOn() for the
    // day and the days its occurrences may reach it from) until a query walks
    // on from the days asked just before: from the eighth day of a walk on,
    // the event gets a window of candidate days in the walk's direction,
    // 64 days at first and twice as long each time the walk leaves one. So
    // the work done for an event stays proportional to the days asked about
    // it: a load and a look at one day or one week costs an exact test per
    // day, and a year of consecutive days a window per doubling.
    struct ScannedEvent
    {
        // How the exact test decides a day: a multi-day event that does not
        // recur by its bounds; a recurring timed one of one length by the
        // days its occurrences start on and the length; a recurring all-day
        // one by the dates; any other (this-and-future exceptions, lengths
        // that vary) by its occurrences with their exceptions in place, as
        // are the days near an occurrence that an exception replaces.
        enum Test : quint8 { Bounds, Timed, AllDay, Occurrences };
        const Incidence *key() const { return event.data(); }
        Event::Ptr event;
        mutable bool prepared = false;
        mutable bool recurs = false;
        mutable bool multiDay = false;
        mutable Test test = Bounds;
        // Timed: the length of every occurrence, and how many days before a
        // day an occurrence may start and still run into it.
        mutable qint64 lengthMs = 0;
        mutable int lateDays = 0;
        // The longest an occurrence lasts (a timed event's candidate days run
        // from its start to its end), and whether this-and-future exceptions
        // move occurrences anywhere, which makes every day a candidate.
        mutable qint64 reachMs = 0;
        mutable bool moves = false;
        // The recurrence ids that exceptions replace, ascending (Julian days
        // for an all-day series, else ms since the epoch): a day near one is
        // decided by the occurrences, the others by the day test alone.
        mutable std::vector<qint64> replaced;
        // The range query that took this event last (m_unionGeneration).
        mutable quint32 unionMark = 0;
        // Whether stepRule and startDay answer the exact test (see
        // fillStepRecord()); set when the event is indexed.
        mutable bool stepped = false;
        // The days after its start's day that an occurrence may reach: for
        // an all-day event from its start date to its end date, for a
        // timed one lateDays.
        mutable qint64 span = 0;
        // The start's date in the calendar's zone, and the event's one rule.
        mutable qint64 startDay = 0;
        mutable DayStepRule stepRule;
        // For a multi-day event that does not recur: computed with the rest.
        // For a recurring one: computed with its first window.
        mutable EventDayBounds bounds;
        // The walk of queries that reached this event: the day asked last
        // and how many consecutive days led up to it.
        static constexpr int exactDays = 7;
        static constexpr qint64 firstWindowDays = 64;
        mutable qint64 lastDay = 0;
        mutable int walk = 0; // 0 while never asked
        mutable qint64 windowLength = 0; // 0 until the walk has a window
        // For recurring events: the days of [windowFirst, windowLast] on which
        // the event may be found, one bit per day from windowFirst; on the
        // other days of the window it is not. When dense, every day of the
        // window is a candidate. Kept inline, as every query reads them.
        static constexpr qint64 windowDays = 448;
        mutable qint64 windowFirst = 1;
        mutable qint64 windowLast = 0;
        mutable bool dense = false;
        mutable std::array<quint64, windowDays / 64> candidateBits {};
        // The answers already found for days of the window: decided marks
        // the days tested, found those on which the event occurs.
        mutable std::array<quint64, windowDays / 64> decidedBits {};
        mutable std::array<quint64, windowDays / 64> foundBits {};

        bool windowHolds(qint64 day) const { return day >= windowFirst && day <= windowLast; }
    };
    void prepare(const ScannedEvent &scanned) const;
    // Computes the cached bounds of a scanned event for the calendar's zone.
    EventDayBounds computeBounds(const ScannedEvent &scanned) const;
    // A date query touches every scanned event, and on the first query after
    // a load each one's incidence, recurrence and rule lie far apart in
    // memory: reaching them is most of its cost. An event whose recurrence is
    // a single timed daily or weekly rule without BY lists, a count,
    // exceptions or extra dates, in the calendar's zone, is therefore
    // recorded as numbers when it is indexed (while its objects are at hand),
    // and the exact test reads the record; any change of the event indexes
    // it again.
    void fillStepRecord(const ScannedEvent &scanned) const;
    // recursOn() of the event for the day in the calendar's zone from its
    // record: 1 or 0, or -1 where only the event itself can tell.
    int steppedRecursOn(const ScannedEvent &scanned, qint64 day) const;
    // Whether an exception replaces an occurrence of the event that may
    // reach the day.
    bool replacedNear(const ScannedEvent &scanned, const QDate &date, const QTimeZone &zone) const;
    // Whether the event is found on the day, by the rules of the date query.
    // ownZone: zone is the calendar's, for which the records were made.
    bool occursOn(const ScannedEvent &scanned, const QDate &date, const QTimeZone &zone,
            bool ownZone) const;
    // Records the day in the event's walk and gives the walk a window that
    // holds the day when it has gone on long enough; false if it has not.
    bool placeWindow(const ScannedEvent &scanned, qint64 day) const;
    void computeCandidates(const ScannedEvent &scanned, qint64 first, qint64 last) const;
    // The exact test: recursOn() for the date and the days before it from
    // which an occurrence reaches it.
    bool recursWithinSpan(const ScannedEvent &scanned, const QDate &date, const QTimeZone &zone,
            bool ownZone) const;

    // Stored contiguously, since every date query walks them all; the hash
    // finds an event's slot for removal (which moves the last one into it).
    std::vector<ScannedEvent> m_scannedEvents;
    QHash<const Incidence *, int> m_scannedSlots;
    void clearScanned();
    // The unsorted answers of date queries already made in the calendar's
    // zone (the zone the date index and the scan answer for), by Julian day.
    // A repeated query hands out an implicitly shared copy of the list, so
    // it costs neither a pass over the scanned events nor a copy of each
    // shared pointer (which at this size means a cache miss per event). Any
    // change of a stored incidence (add, delete, update()) and a change of
    // the zone clear it, as they clear the other cached data here; it is
    // also cleared when it holds maxCachedDays days, which bounds its memory.
    static constexpr int maxCachedDays = 400;
    // Each answer lists the indexed events first, then the scanned ones,
    // whose slots in m_scannedEvents it keeps (every change that moves a
    // slot clears the answers), so that the range query can unite days
    // without a set: an indexed event is on one day only, a scanned one is
    // told by its mark.
    struct DayResult
    {
        Event::List events;
        int indexed = 0;
        std::vector<int> scannedSlots;
    };
    mutable QHash<qint64, DayResult> m_dayResults;
    const DayResult &dayResult(const QDate &date) const;
    mutable quint32 m_unionGeneration = 0;
    void clearDayResults() const { m_dayResults.clear(); }
    // Every stored event once, with the instants that the range query
    // compares, so that a query compares integers instead of zoned
    // date-times and does not recompute the end of a counted recurrence.
    // Computed on first use; an update() of an event with the entry's uid
    // marks it stale (the data is read again after the change).
    struct RangeEvent
    {
        const Incidence *key() const { return event.data(); }
        Event::Ptr event;
        mutable bool prepared = false;
        mutable bool simple = false; // valid start and end: the fields below apply
        mutable bool recurs = false;
        mutable bool finite = false; // recurring with an end or a count
        mutable bool wallClock = false; // single, all-day or floating: compared by date
        mutable qint64 startMs = 0;
        mutable qint64 endMs = 0;
        mutable QDate recurrenceEnd;
    };
    QVector<RangeEvent> m_rangeEvents;
    QHash<const Incidence *, int> m_rangeSlots;
    void prepare(const RangeEvent &entry) const;
    // ---- the alarm index ----
    //
    // alarms() answers from an index of the next trigger of every enabled
    // alarm of the stored events and open to-dos, so that a query costs in
    // proportion to the alarms that fall due, not to the calendar's size.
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
    // A query takes the point keySlack before its window (which covers the
    // second before the window that the helpers search from, and the
    // milliseconds that Duration's whole seconds drop). m_alarmReference is
    // the point of the last query, and every key was computed for a point no
    // later than it. A query whose point is not earlier pops the tracks whose
    // key is not after the window, keys them anew and tests those still
    // inside; every other track's key lies after the window. A query with an
    // earlier point keys every track anew.
    //
    // What clears it: update() of an incidence (the way every change of its
    // alarms, dates, recurrence or completion is reported; an alarm reports
    // through its parent) and its removal release the incidence's tracks,
    // and the next query makes them again; close() clears everything.
    static constexpr qint64 keySlack = 2000;
    static constexpr qint64 noKey = std::numeric_limits<qint64>::max();

    struct AlarmEntry
    {
        const Incidence *key() const { return incidence.data(); }
        Incidence::Ptr incidence;
        mutable bool prepared = false;
        mutable std::vector<int> tracks; // ids in m_alarmTracks
    };
    std::vector<AlarmEntry> m_alarmEntries;
    QHash<const Incidence *, int> m_alarmSlots;

    struct AlarmTrack
    {
        enum Kind : quint8 { Fixed, Span, Series, SeriesSpan, Always };
        Alarm::Ptr alarm;
        const Incidence *incidence = nullptr; // the owner, held by its AlarmEntry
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
    struct AlarmHeapItem
    {
        qint64 key;
        int track;
        quint32 generation;
    };
    mutable std::vector<AlarmTrack> m_alarmTracks;
    mutable std::vector<int> m_freeAlarmTracks;
    mutable int m_liveAlarmTracks = 0;
    mutable std::vector<AlarmHeapItem> m_alarmHeap;
    // The incidences whose tracks are to be made again.
    mutable std::vector<const Incidence *> m_staleAlarmEntries;
    mutable qint64 m_alarmReference = 0;
    mutable bool m_alarmIndexBuilt = false;

    void queueAlarms(const Incidence *incidence) const;
    void prepareAlarms(const AlarmEntry &entry, qint64 reference) const;
    void releaseAlarms(const AlarmEntry &entry) const;
    void clearAlarmIndex();
    qint64 alarmKey(AlarmTrack &track, qint64 after) const;
    void pushAlarm(AlarmTrack &track, int id) const;
    qint64 nextOccurrence(AlarmTrack &track, qint64 after) const;
    bool alarmDue(AlarmTrack &track, const QDateTime &from, const QDateTime &to, qint64 fromMs,
            qint64 toMs, const Duration &period) const;
    Alarm::List indexedAlarms(const QDateTime &from, const QDateTime &to) const;
    // The plain collection: the alarm helpers over every event and open to-do.
    Alarm::List scannedAlarms(const QDateTime &from, const QDateTime &to) const;

    // Marks the cached data of every stored event and to-do with this uid stale.
    void invalidate(const QString &uid);

    // Offsets of the calendar's zone, for the dates of many occurrences.
    // Reset when the zone changes.
    mutable ZoneCache m_zoneCache;
};

} // namespace Velmora

#endif
