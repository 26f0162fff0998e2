#ifndef VELMORA_SORTING_H
#define VELMORA_SORTING_H

#include <Velmora/event.h>
#include <Velmora/incidence.h>
#include <Velmora/journal.h>
#include <Velmora/todo.h>
#include <Velmora/velmora_export.h>

namespace Velmora {

// The enums have a fixed underlying type so that any int a caller passes is a
// valid value: a field outside the enum leaves the list unsorted.

/** The field by which a calendar's event queries sort; a value outside the enum leaves the
    list as it is. */
enum EventSortField : int {
    EventSortNone = 0, /**< leave the list as it is */
    EventSortByStart = 1, /**< by start date-time, then summary */
    EventSortByEnd = 2, /**< by end date-time, then summary */
    EventSortBySummary = 3, /**< by summary, ignoring letter case */
};

/** The field by which a calendar's to-do queries sort; a value outside the enum leaves the
    list as it is. */
enum TodoSortField : int {
    TodoSortNone = 0, /**< leave the list as it is */
    TodoSortByStart = 1, /**< by start date-time, then summary */
    TodoSortByDue = 2, /**< by due date-time, then summary; to-dos without one last */
    TodoSortByPriority = 3, /**< by priority as a plain number (0, undefined, is the smallest) */
    TodoSortByPercentComplete = 4, /**< by percentage completed, then summary */
    TodoSortBySummary = 5, /**< by summary, ignoring letter case */
    TodoSortByCreated = 6, /**< by creation date-time, then summary */
    TodoSortByCategories = 7, /**< by the joined category text (case-sensitive), then summary */
};

/** The field by which a calendar's journal queries sort; a value outside the enum leaves the
    list as it is. */
enum JournalSortField : int {
    JournalSortNone = 0, /**< leave the list as it is */
    JournalSortByDate = 1, /**< by start date-time; equal dates keep no defined order */
    JournalSortBySummary = 2, /**< by summary, ignoring letter case */
};

/** The direction of a sort; any value other than SortAscending sorts in descending order. */
enum SortDirection : int {
    SortAscending = 0, /**< smallest first */
    SortDescending = 1, /**< largest first */
};

/**
 * Comparators for events. A ...LessThan function answers whether @p a sorts
 * before @p b in ascending order, a ...MoreThan function whether it does in
 * descending order. Dates of all-day items count as lasting the whole day, an
 * invalid date-time sorts before every valid one, and equal dates fall back to
 * the summary, ignoring letter case. Both pointers must be non-null.
 */
namespace Events {
/** Whether @p a starts before @p b (an all-day event lasting its whole day); ties by summary. */
VELMORA_EXPORT bool startDateLessThan(const Event::Ptr &a, const Event::Ptr &b);
/** Whether @p a starts after @p b (an all-day event lasting its whole day); ties by summary. */
VELMORA_EXPORT bool startDateMoreThan(const Event::Ptr &a, const Event::Ptr &b);
/** Whether @p a ends before @p b (an all-day event lasting its whole day); ties by summary. */
VELMORA_EXPORT bool endDateLessThan(const Event::Ptr &a, const Event::Ptr &b);
/** Whether @p a ends after @p b (an all-day event lasting its whole day); ties by summary. */
VELMORA_EXPORT bool endDateMoreThan(const Event::Ptr &a, const Event::Ptr &b);
/** Whether the summary of @p a sorts before that of @p b, ignoring letter case. */
VELMORA_EXPORT bool summaryLessThan(const Event::Ptr &a, const Event::Ptr &b);
/** Whether the summary of @p a sorts after that of @p b, ignoring letter case. */
VELMORA_EXPORT bool summaryMoreThan(const Event::Ptr &a, const Event::Ptr &b);
} // namespace Events

/**
 * Comparators for to-dos, in the same pairs as those for events: LessThan for
 * ascending, MoreThan for descending order, ties by summary unless said
 * otherwise; both pointers must be non-null.
 */
namespace Todos {
/** Whether @p a starts before @p b; ties by summary. */
VELMORA_EXPORT bool startDateLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether @p a starts after @p b; ties by summary. */
VELMORA_EXPORT bool startDateMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether @p a is due before @p b (a recurring to-do by its current occurrence); to-dos
    without a due date sort after all others. Ties by summary. */
VELMORA_EXPORT bool dueDateLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether @p a is due after @p b; to-dos without a due date sort before all
    others. Ties by summary. */
VELMORA_EXPORT bool dueDateMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether the priority of @p a is the smaller number (0, undefined, is the smallest); ties
    by summary. */
VELMORA_EXPORT bool priorityLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether the priority of @p a is the larger number; ties by summary. */
VELMORA_EXPORT bool priorityMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether @p a is less complete (in percent) than @p b; ties by summary. */
VELMORA_EXPORT bool percentLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether @p a is more complete (in percent) than @p b; ties by summary. */
VELMORA_EXPORT bool percentMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether the summary of @p a sorts before that of @p b, ignoring letter case. */
VELMORA_EXPORT bool summaryLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether the summary of @p a sorts after that of @p b, ignoring letter case. */
VELMORA_EXPORT bool summaryMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether @p a was created before @p b; ties by summary. */
VELMORA_EXPORT bool createdLessThan(const Todo::Ptr &a, const Todo::Ptr &b);
/** Whether @p a was created after @p b; ties by summary. */
VELMORA_EXPORT bool createdMoreThan(const Todo::Ptr &a, const Todo::Ptr &b);
} // namespace Todos

/**
 * Comparators for journals: LessThan for ascending, MoreThan for descending
 * order; both pointers must be non-null.
 */
namespace Journals {
/** Whether @p a starts before @p b; journals with equal dates are not ordered by summary. */
VELMORA_EXPORT bool dateLessThan(const Journal::Ptr &a, const Journal::Ptr &b);
/** Whether @p a starts after @p b; journals with equal dates are not ordered by summary. */
VELMORA_EXPORT bool dateMoreThan(const Journal::Ptr &a, const Journal::Ptr &b);
/** Whether the summary of @p a sorts before that of @p b, ignoring letter case. */
VELMORA_EXPORT bool summaryLessThan(const Journal::Ptr &a, const Journal::Ptr &b);
/** Whether the summary of @p a sorts after that of @p b, ignoring letter case. */
VELMORA_EXPORT bool summaryMoreThan(const Journal::Ptr &a, const Journal::Ptr &b);
} // namespace Journals

/**
 * Comparators for incidences of any type: LessThan for ascending, MoreThan for
 * descending order, ties by summary unless said otherwise; both pointers must
 * be non-null.
 */
namespace Incidences {
/** Whether the sort date-time of @p a (IncidenceBase::RoleSort of its type) is before that of
    @p b; ties by summary. */
VELMORA_EXPORT bool dateLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
/** Whether the sort date-time of @p a is after that of @p b; ties by summary. */
VELMORA_EXPORT bool dateMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
/** Whether @p a was created before @p b; ties by summary. */
VELMORA_EXPORT bool createdLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
/** Whether @p a was created after @p b; ties by summary. */
VELMORA_EXPORT bool createdMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
/** Whether the summary of @p a sorts before that of @p b, ignoring letter case. */
VELMORA_EXPORT bool summaryLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
/** Whether the summary of @p a sorts after that of @p b, ignoring letter case. */
VELMORA_EXPORT bool summaryMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
/** Whether the joined category text of @p a sorts before that of @p b, compared
    case-sensitively; ties by summary. */
VELMORA_EXPORT bool categoriesLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
/** Whether the joined category text of @p a sorts after that of @p b, compared
    case-sensitively; ties by summary. */
VELMORA_EXPORT bool categoriesMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b);
} // namespace Incidences

} // namespace Velmora

#endif
