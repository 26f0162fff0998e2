#include "sorting.h"
#include "sorting_p.h"

#include <algorithm>

namespace Velmora {

namespace {

// The end of an all-day item is the last millisecond of its day, taken in the
// item's own time spec. (Building it as floating local time instead would put
// the end of a day in a zone other than the system's at the wrong instant.)
QDateTime periodEnd(const QDateTime &original, bool allDay, const QDateTime &start, bool toUtc)
{
    if (!allDay)
        return start;
    QDateTime end = original;
    end.setTime(QTime(23, 59, 59, 999));
    return toUtc ? end.toUTC() : end;
}

bool needsConversion(const QDateTime &a, const QDateTime &b)
{
    if (a.timeSpec() != b.timeSpec())
        return true;
    switch (a.timeSpec()) {
    case Qt::OffsetFromUTC:
        return a.offsetFromUtc() != b.offsetFromUtc();
    case Qt::TimeZone:
        return a.timeZone() != b.timeZone();
    default:
        return false;
    }
}

// Period results that put the first item before (ascending) or after
// (descending) the second one; PeriodEqual is handled separately by the callers.
constexpr int lessMask = PeriodEarlier | PeriodSameStart;
constexpr int moreMask = PeriodSameEnd | PeriodLater;

int compareSummaries(const Incidence &a, const Incidence &b)
{
    return QString::compare(a.summary(), b.summary(), Qt::CaseInsensitive);
}

// One date comparator: the period result decides, and an equal result falls
// to the tie-break, which may be null for "no tie-break".
template <typename Ptr>
bool byPeriod(const QDateTime &a, bool aAllDay, const QDateTime &b, bool bAllDay, int mask,
        bool (*tieBreak)(const Ptr &, const Ptr &), const Ptr &pa, const Ptr &pb)
{
    const int result = comparePeriods(a, aAllDay, b, bAllDay);
    if (result == PeriodEqual)
        return tieBreak ? tieBreak(pa, pb) : false;
    return (result & mask) != 0;
}

template <typename List, typename Cmp>
void sortBy(List &list, SortDirection direction, Cmp lessThan, Cmp moreThan)
{
    // A stable merge sort rather than introsort: the date comparators are not a
    // strict weak order when all-day and timed items share a start (each sorts
    // before the other), and an unguarded introsort partition may then run off
    // the end of the range. The order of equal elements is not promised anyway.
    std::stable_sort(list.begin(), list.end(), direction == SortAscending ? lessThan : moreThan);
}

} // namespace

int comparePeriods(
        const QDateTime &first, bool firstAllDay, const QDateTime &second, bool secondAllDay)
{
    const bool convert = needsConversion(first, second);
    const QDateTime s1 = convert ? first.toUTC() : first;
    const QDateTime s2 = convert ? second.toUTC() : second;

    if (!firstAllDay && !secondAllDay) {
        if (s1 == s2)
            return PeriodEqual;
        return s1 < s2 ? PeriodEarlier : PeriodLater;
    }

    const QDateTime e1 = periodEnd(first, firstAllDay, s1, convert);
    const QDateTime e2 = periodEnd(second, secondAllDay, s2, convert);

    if (s1 == s2) {
        if (!firstAllDay)
            return PeriodSameStart;
        if (e1 == e2)
            return PeriodEqual;
        if (e1 < e2)
            return PeriodSameStart | PeriodWithin;
        return PeriodSameStart | PeriodWithin | PeriodSameEnd | PeriodLater;
    }
    if (s1 < s2) {
        if (e1 < s2)
            return PeriodEarlier;
        if (e1 == e2)
            return PeriodEarlier | PeriodSameStart | PeriodWithin | PeriodSameEnd;
        if (e1 == s2)
            return PeriodEarlier | PeriodSameStart;
        if (e1 < e2)
            return PeriodEarlier | PeriodSameStart | PeriodWithin;
        return PeriodEarlier | PeriodSameStart | PeriodWithin | PeriodSameEnd | PeriodLater;
    }
    if (e2 < s1)
        return PeriodLater;
    if (s1 == e2)
        return e1 == e2 ? PeriodSameEnd : PeriodSameEnd | PeriodLater;
    if (e1 == e2)
        return PeriodWithin | PeriodSameEnd;
    if (e1 < e2)
        return PeriodWithin;
    return PeriodWithin | PeriodSameEnd | PeriodLater;
}

namespace Events {

bool startDateLessThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return byPeriod(
            a->dtStart(), a->allDay(), b->dtStart(), b->allDay(), lessMask, &summaryLessThan, a, b);
}

bool startDateMoreThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return byPeriod(
            a->dtStart(), a->allDay(), b->dtStart(), b->allDay(), moreMask, &summaryMoreThan, a, b);
}

bool endDateLessThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return byPeriod(
            a->dtEnd(), a->allDay(), b->dtEnd(), b->allDay(), lessMask, &summaryLessThan, a, b);
}

bool endDateMoreThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return byPeriod(
            a->dtEnd(), a->allDay(), b->dtEnd(), b->allDay(), moreMask, &summaryMoreThan, a, b);
}

bool summaryLessThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return compareSummaries(*a, *b) < 0;
}

bool summaryMoreThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return compareSummaries(*a, *b) > 0;
}

} // namespace Events

namespace Todos {

bool startDateLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return byPeriod(
            a->dtStart(), a->allDay(), b->dtStart(), b->allDay(), lessMask, &summaryLessThan, a, b);
}

bool startDateMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return byPeriod(
            a->dtStart(), a->allDay(), b->dtStart(), b->allDay(), moreMask, &summaryMoreThan, a, b);
}

bool dueDateLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    if (!a->hasDueDate())
        return false;
    if (!b->hasDueDate())
        return true;
    return byPeriod(
            a->dtDue(), a->allDay(), b->dtDue(), b->allDay(), lessMask, &summaryLessThan, a, b);
}

bool dueDateMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    if (!b->hasDueDate())
        return false;
    if (!a->hasDueDate())
        return true;
    return byPeriod(
            a->dtDue(), a->allDay(), b->dtDue(), b->allDay(), moreMask, &summaryMoreThan, a, b);
}

bool priorityLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    if (a->priority() == b->priority())
        return summaryLessThan(a, b);
    return a->priority() < b->priority();
}

bool priorityMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    if (a->priority() == b->priority())
        return summaryMoreThan(a, b);
    return a->priority() > b->priority();
}

bool percentLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    if (a->percentComplete() == b->percentComplete())
        return summaryLessThan(a, b);
    return a->percentComplete() < b->percentComplete();
}

bool percentMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    if (a->percentComplete() == b->percentComplete())
        return summaryMoreThan(a, b);
    return a->percentComplete() > b->percentComplete();
}

bool summaryLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return compareSummaries(*a, *b) < 0;
}

bool summaryMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return compareSummaries(*a, *b) > 0;
}

bool createdLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return byPeriod(
            a->created(), a->allDay(), b->created(), b->allDay(), lessMask, &summaryLessThan, a, b);
}

bool createdMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return byPeriod(
            a->created(), a->allDay(), b->created(), b->allDay(), moreMask, &summaryMoreThan, a, b);
}

} // namespace Todos

namespace Journals {

bool dateLessThan(const Journal::Ptr &a, const Journal::Ptr &b)
{
    return byPeriod<Journal::Ptr>(
            a->dtStart(), a->allDay(), b->dtStart(), b->allDay(), lessMask, nullptr, a, b);
}

bool dateMoreThan(const Journal::Ptr &a, const Journal::Ptr &b)
{
    return byPeriod<Journal::Ptr>(
            a->dtStart(), a->allDay(), b->dtStart(), b->allDay(), moreMask, nullptr, a, b);
}

bool summaryLessThan(const Journal::Ptr &a, const Journal::Ptr &b)
{
    return compareSummaries(*a, *b) < 0;
}

bool summaryMoreThan(const Journal::Ptr &a, const Journal::Ptr &b)
{
    return compareSummaries(*a, *b) > 0;
}

} // namespace Journals

namespace Incidences {

bool dateLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return byPeriod(a->dateTime(IncidenceBase::RoleSort), a->allDay(),
            b->dateTime(IncidenceBase::RoleSort), b->allDay(), lessMask, &summaryLessThan, a, b);
}

bool dateMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return byPeriod(a->dateTime(IncidenceBase::RoleSort), a->allDay(),
            b->dateTime(IncidenceBase::RoleSort), b->allDay(), moreMask, &summaryMoreThan, a, b);
}

bool createdLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return byPeriod(
            a->created(), a->allDay(), b->created(), b->allDay(), lessMask, &summaryLessThan, a, b);
}

bool createdMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return byPeriod(
            a->created(), a->allDay(), b->created(), b->allDay(), moreMask, &summaryMoreThan, a, b);
}

bool summaryLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return compareSummaries(*a, *b) < 0;
}

bool summaryMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return compareSummaries(*a, *b) > 0;
}

bool categoriesLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    const int result = QString::compare(a->categoriesStr(), b->categoriesStr(), Qt::CaseSensitive);
    if (result == 0)
        return summaryLessThan(a, b);
    return result < 0;
}

bool categoriesMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    const int result = QString::compare(a->categoriesStr(), b->categoriesStr(), Qt::CaseSensitive);
    if (result == 0)
        return summaryMoreThan(a, b);
    return result > 0;
}

} // namespace Incidences

void sortEventList(Event::List &list, EventSortField field, SortDirection direction)
{
    using Cmp = bool (*)(const Event::Ptr &, const Event::Ptr &);
    switch (field) {
    case EventSortByStart:
        sortBy<Event::List, Cmp>(
                list, direction, Events::startDateLessThan, Events::startDateMoreThan);
        break;
    case EventSortByEnd:
        sortBy<Event::List, Cmp>(list, direction, Events::endDateLessThan, Events::endDateMoreThan);
        break;
    case EventSortBySummary:
        sortBy<Event::List, Cmp>(list, direction, Events::summaryLessThan, Events::summaryMoreThan);
        break;
    default:
        break;
    }
}

void sortTodoList(Todo::List &list, TodoSortField field, SortDirection direction)
{
    using Cmp = bool (*)(const Todo::Ptr &, const Todo::Ptr &);
    switch (field) {
    case TodoSortByStart:
        sortBy<Todo::List, Cmp>(
                list, direction, Todos::startDateLessThan, Todos::startDateMoreThan);
        break;
    case TodoSortByDue:
        sortBy<Todo::List, Cmp>(list, direction, Todos::dueDateLessThan, Todos::dueDateMoreThan);
        break;
    case TodoSortByPriority:
        sortBy<Todo::List, Cmp>(list, direction, Todos::priorityLessThan, Todos::priorityMoreThan);
        break;
    case TodoSortByPercentComplete:
        sortBy<Todo::List, Cmp>(list, direction, Todos::percentLessThan, Todos::percentMoreThan);
        break;
    case TodoSortBySummary:
        sortBy<Todo::List, Cmp>(list, direction, Todos::summaryLessThan, Todos::summaryMoreThan);
        break;
    case TodoSortByCreated:
        sortBy<Todo::List, Cmp>(list, direction, Todos::createdLessThan, Todos::createdMoreThan);
        break;
    case TodoSortByCategories:
        sortBy<Todo::List, Cmp>(
                list, direction,
                [](const Todo::Ptr &a, const Todo::Ptr &b) {
                    return Incidences::categoriesLessThan(a, b);
                },
                [](const Todo::Ptr &a, const Todo::Ptr &b) {
                    return Incidences::categoriesMoreThan(a, b);
                });
        break;
    default:
        break;
    }
}

void sortJournalList(Journal::List &list, JournalSortField field, SortDirection direction)
{
    using Cmp = bool (*)(const Journal::Ptr &, const Journal::Ptr &);
    switch (field) {
    case JournalSortByDate:
        sortBy<Journal::List, Cmp>(list, direction, Journals::dateLessThan, Journals::dateMoreThan);
        break;
    case JournalSortBySummary:
        sortBy<Journal::List, Cmp>(
                list, direction, Journals::summaryLessThan, Journals::summaryMoreThan);
        break;
    default:
        break;
    }
}

} // namespace Velmora
