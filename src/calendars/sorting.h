#ifndef VELMORA_SORTING_H
#define VELMORA_SORTING_H

#include <Velmora/event.h>
#include <Velmora/incidence.h>
#include <Velmora/journal.h>
#include <Velmora/todo.h>
#include <Velmora/velmora_export.h>

namespace Velmora {

// Fields by which the list queries of a calendar sort their results. The value
// 0 always means "leave the list as it is". The enums have a fixed underlying
// type so that any int a caller passes is a valid value: a field outside the
// enum leaves the list unsorted.
enum EventSortField : int {
    EventSortNone = 0,
    EventSortByStart = 1,
    EventSortByEnd = 2,
    EventSortBySummary = 3,
};

enum TodoSortField : int {
    TodoSortNone = 0,
    TodoSortByStart = 1,
    TodoSortByDue = 2,
    TodoSortByPriority = 3,
    TodoSortByPercentComplete = 4,
    TodoSortBySummary = 5,
    TodoSortByCreated = 6,
    TodoSortByCategories = 7,
};

enum JournalSortField : int {
    JournalSortNone = 0,
    JournalSortByDate = 1,
    JournalSortBySummary = 2,
};

// Any value other than SortAscending sorts in descending order.
enum SortDirection : int {
    SortAscending = 0,
    SortDescending = 1,
};

// Comparators for the sort queries. A ...LessThan function answers whether a
// sorts before b in ascending order, a ...MoreThan function whether a sorts
// before b in descending order. Dates of all-day items count as lasting the
// whole day; dates that compare equal fall back to the summary (compared
// without regard to letter case) unless said otherwise.
namespace Events {
VELMORA_EXPORT bool startDateLessThan(const Event::Ptr &a, const Event::Ptr &b);
VELMORA_EXPORT bool startDateMoreThan(const Event::Ptr &a, const Event::Ptr &b);
VELMORA_EXPORT bool endDateLessThan(const Event::Ptr &a, const Event::Ptr &b);
VELMORA_EXPORT bool endDateMoreThan(const Event::Ptr &a, const Event::Ptr &b);
VELMORA_EXPORT bool summaryLessThan(const Event::Ptr &a, const Event::Ptr &b);
VELMORA_EXPORT bool summaryMoreThan(const Event::Ptr &a, const Event::Ptr &b);
} // namespace Events

namespace Todos {
VELMORA_EXPORT bool startDateLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
VELMORA_EXPORT bool startDateMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
// To-dos without a due date sort after all others in ascending order and
// before all others in descending order.
VELMORA_EXPORT bool dueDateLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
VELMORA_EXPORT bool dueDateMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
// Priority as a plain number: 0 (undefined) is the smallest.
VELMORA_EXPORT bool priorityLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
VELMORA_EXPORT bool priorityMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
VELMORA_EXPORT bool percentLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
VELMORA_EXPORT bool percentMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
VELMORA_EXPORT bool summaryLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
VELMORA_EXPORT bool summaryMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
VELMORA_EXPORT bool createdLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
VELMORA_EXPORT bool createdMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
} // namespace Todos

namespace Journals {
// Journals with equal dates are not ordered by summary.
VELMORA_EXPORT bool dateLessThan(const Journal::Ptr &a, const Journal::Ptr &b);
VELMORA_EXPORT bool dateMoreThan(const Journal::Ptr &a, const Journal::Ptr &b);
VELMORA_EXPORT bool summaryLessThan(const Journal::Ptr &a, const Journal::Ptr &b);
VELMORA_EXPORT bool summaryMoreThan(const Journal::Ptr &a, const Journal::Ptr &b);
} // namespace Journals

namespace Incidences {
// By the sort date-time of each type (IncidenceBase::RoleSort).
VELMORA_EXPORT bool dateLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
VELMORA_EXPORT bool dateMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
VELMORA_EXPORT bool createdLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
VELMORA_EXPORT bool createdMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
VELMORA_EXPORT bool summaryLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
VELMORA_EXPORT bool summaryMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
// By the joined category text, compared case-sensitively.
VELMORA_EXPORT bool categoriesLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
VELMORA_EXPORT bool categoriesMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
} // namespace Incidences

} // namespace Velmora

#endif
