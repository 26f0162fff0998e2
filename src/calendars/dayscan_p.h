#ifndef VELMORA_DAYSCAN_P_H
#define VELMORA_DAYSCAN_P_H

#include <Velmora/event.h>
#include "dateindex_p.h"
#include "daystep_p.h"
#include "slotlist_p.h"
#include "zonedtime_p.h"

#include <QDate>
#include <QHash>
#include <QTimeZone>

#include <array>
#include <limits>
#include <vector>

namespace Velmora {

class MemoryCalendarPrivate;

// The day an event is indexed under in the zone, or an invalid date for an
// event that date queries scan: one that recurs, a this-and-future exception
// (which shows on later occurrences' days too), and one whose span touches
// more than one day. All-day dates are the same in every zone.
QDate eventIndexDate(const Event &event, const QTimeZone &zone);
// Whether the date scan holds the event: it has a start and no index date.
bool isScannedEvent(const Event &event, const QTimeZone &zone);
// The first and last days of a single all-day or floating event: its dates as
// they stand, the end excluded for a floating one (an event without length
// touches its start).
void wallClockDays(const Event &event, QDate *first, QDate *last);
// Whether the zone leaves the day out (Samoa's 30 December 2011): its
// midnight is the next day's.
bool skipsDay(const QDate &date, const QTimeZone &zone);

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

// The date scan: the events outside the date index (recurring or multi-day
// ones, this-and-future exceptions), which date queries scan, and the answers
// of the date queries already made.
//
// A recurring event answers a day by the exact test (recursOn() for the
// day and the days its occurrences may reach it from) until a query walks
// on from the days asked just before: from the eighth day of a walk on,
// the event gets a window of candidate days in the walk's direction,
// 64 days at first and twice as long each time the walk leaves one. So
// the work done for an event stays proportional to the days asked about
// it: a load and a look at one day or one week costs an exact test per
// day, and a year of consecutive days a window per doubling.
//
// Invariants: the scan holds exactly the stored events for which
// isScannedEvent() holds in the calendar's zone, each once. It is kept in
// step with the date index by the calendar: a change of an event removes its
// entry before the change and adds a fresh one after it (update() and
// updated()), a change of an exception or of its series marks the series'
// entry unprepared, and a change of the calendar's zone clears everything and
// adds every event again with a zone cache reset to the new zone, so the
// cached data of an entry (bounds, windows, records) never outlives the state
// it was computed from. All of it is computed on demand.
//
// The unsorted answers of date queries already made in the calendar's zone
// (the zone the date index and the scan answer for) are kept by Julian day.
// A repeated query hands out an implicitly shared copy of the list, so it
// costs neither a pass over the scanned events nor a copy of each shared
// pointer (which at this size means a cache miss per event). Any change of a
// stored incidence (add, delete, update()) and a change of the zone clear
// them (clearDayResults()), as does every change of the scan; they are also
// cleared when they hold maxCachedDays days, which bounds their memory.
// Each answer lists the indexed events first, then the scanned ones, whose
// slots it keeps (every change that moves a slot clears the answers), so
// that the range query can unite days without a set: an indexed event is on
// one day only, a scanned one is told by its mark.
class DayScan
{
public:
    explicit DayScan(const MemoryCalendarPrivate &calendar)
        : m_calendar(calendar)
    { }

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

    struct DayResult
    {
        Event::List events;
        int indexed = 0;
        std::vector<int> scannedSlots;
    };
    static constexpr int maxCachedDays = 400;

    // Adds the event, with its day-step record made while its objects are at hand.
    void add(const Event::Ptr &event);
    void remove(const Incidence *event);
    // Marks the event's entry for preparing again; dropRecord also drops its
    // day-step record (the event itself changed).
    void unprepare(const Incidence *event, bool dropRecord);
    // Removes every entry and answer.
    void clear();
    // The zone whose offsets the records use: the calendar's. Only with clear().
    void resetZone(const QTimeZone &zone) { m_zoneCache.reset(zone); }
    const ScannedEvent &at(int slot) const { return m_events.at(slot); }

    // The answer of the date query in the calendar's zone: the events of
    // index under the date, then the scanned ones; from the kept answers
    // when the day was asked before.
    const DayResult &dayResult(const QDate &date, const DateIndex &index) const;
    void clearDayResults() const { m_dayResults.clear(); }
    // A fresh mark for a range query's union of days (ScannedEvent::unionMark).
    quint32 newUnionMark() const { return ++m_unionGeneration; }

private:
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
    // The events that occur on a date, by the rules of the date query: the
    // recurring and multi-day part (the date index gives the rest).
    // scannedSlots, when given, receives the slot of each one.
    void appendSpanningEvents(Event::List &result, const QDate &date, const QTimeZone &zone,
            std::vector<int> *scannedSlots = nullptr) const;

    const MemoryCalendarPrivate &m_calendar;
    SlotList<ScannedEvent> m_events;
    mutable QHash<qint64, DayResult> m_dayResults;
    mutable quint32 m_unionGeneration = 0;
    // Offsets of the calendar's zone, for the dates of many occurrences.
    // Reset when the zone changes.
    mutable ZoneCache m_zoneCache;
};

} // namespace Velmora

#endif
