#ifndef VELMORA_SORTING_P_H
#define VELMORA_SORTING_P_H

#include <Velmora/sorting.h>
#include "velmoraglobal_p.h"

#include <QDateTime>

namespace Velmora {

// Where a first item lies relative to a second one; the flags combine.
enum PeriodComparison {
    PeriodEarlier = 0x01, // part of the first item lies before the second
    PeriodSameStart = 0x02, // the first item covers the start of the second
    PeriodWithin = 0x04, // the first item covers some of the inside of the second
    PeriodSameEnd = 0x08, // the first item covers the end of the second
    PeriodLater = 0x10, // part of the first item lies after the second
    PeriodEqual = PeriodSameStart | PeriodWithin | PeriodSameEnd,
};

// Compares two date-times of items; an all-day item lasts from its date-time
// to the end of its day, a timed item is a single instant. Values in different
// TimeSpecs or zones are compared in UTC.
VELMORA_TESTS_EXPORT int comparePeriods(
        const QDateTime &first, bool firstAllDay, const QDateTime &second, bool secondAllDay);

// The sorts behind Calendar::sortEvents, sortTodos and sortJournals. A field
// outside the enum leaves the list as it is.
VELMORA_TESTS_EXPORT void sortEventList(
        Event::List &list, EventSortField field, SortDirection direction);
VELMORA_TESTS_EXPORT void sortTodoList(
        Todo::List &list, TodoSortField field, SortDirection direction);
VELMORA_TESTS_EXPORT void sortJournalList(
        Journal::List &list, JournalSortField field, SortDirection direction);

} // namespace Velmora

#endif
