#include <Velmora/sorting.h>
#include "sorting_p.h"

#include <QTime>

#include <algorithm>
#include <limits>
#include <vector>

namespace Velmora {

namespace {

// Where an item lies in time, as milliseconds since the epoch. A timed item is
// one instant (end == start); an all-day item lasts to the last millisecond of
// its day, taken in the item's own TimeSpec. Comparing instants makes a
// conversion to UTC unnecessary: values in different TimeSpecs or zones compare
// as the instants they denote. (Building the end of the day as floating local
// time instead would put it at the wrong instant for any zone but the
// system's.)
struct PeriodKey
{
    qint64 start = 0;
    qint64 end = 0;
    bool allDay = false;
};

// An invalid date-time sorts before every valid one.
constexpr qint64 invalidInstant = std::numeric_limits<qint64>::min();

PeriodKey periodKey(const QDateTime &dt, bool allDay)
{
    PeriodKey key;
    key.allDay = allDay;
    if (!dt.isValid()) {
        key.start = key.end = invalidInstant;
        return key;
    }
    key.start = key.end = dt.toMSecsSinceEpoch();
    if (allDay) {
        QDateTime end = dt;
        end.setTime(QTime(23, 59, 59, 999));
        if (end.isValid())
            key.end = end.toMSecsSinceEpoch();
    }
    return key;
}

int comparePeriodKeys(const PeriodKey &a, const PeriodKey &b)
{
    const qint64 s1 = a.start, s2 = b.start, e1 = a.end, e2 = b.end;
    if (!a.allDay && !b.allDay) {
        if (s1 == s2)
            return PeriodEqual;
        return s1 < s2 ? PeriodEarlier : PeriodLater;
    }
    if (s1 == s2) {
        if (!a.allDay)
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

// Everything a comparator looks at, taken from an incidence once. Sorting
// computes one key per element instead of one per comparison, which spares
// the zone offset look-ups of QDateTime and the copies of the texts.
struct SortKey
{
    PeriodKey period;
    bool hasPeriod = true; // false: a to-do without due date
    int number = 0; // priority or percentage
    QString text; // the joined categories
    QString summary;
};

using KeyCompare = bool (*)(const SortKey &, const SortKey &);

// Period results that put the first item before (ascending) or after
// (descending) the second one. PeriodEqual contains bits of both and is
// handled first.
constexpr int lessMask = PeriodEarlier | PeriodSameStart;
constexpr int moreMask = PeriodSameEnd | PeriodLater;

bool summaryLess(const SortKey &a, const SortKey &b)
{
    return QString::compare(a.summary, b.summary, Qt::CaseInsensitive) < 0;
}

bool summaryMore(const SortKey &a, const SortKey &b)
{
    return QString::compare(a.summary, b.summary, Qt::CaseInsensitive) > 0;
}

// Items without a period sort last in ascending and first in descending order.
bool periodLess(const SortKey &a, const SortKey &b, bool tieBreak)
{
    if (!a.hasPeriod)
        return false;
    if (!b.hasPeriod)
        return true;
    const int result = comparePeriodKeys(a.period, b.period);
    if (result == PeriodEqual)
        return tieBreak && summaryLess(a, b);
    return (result & lessMask) != 0;
}

bool periodMore(const SortKey &a, const SortKey &b, bool tieBreak)
{
    if (!b.hasPeriod)
        return false;
    if (!a.hasPeriod)
        return true;
    const int result = comparePeriodKeys(a.period, b.period);
    if (result == PeriodEqual)
        return tieBreak && summaryMore(a, b);
    return (result & moreMask) != 0;
}

bool periodThenSummaryLess(const SortKey &a, const SortKey &b)
{
    return periodLess(a, b, true);
}

bool periodThenSummaryMore(const SortKey &a, const SortKey &b)
{
    return periodMore(a, b, true);
}

bool periodOnlyLess(const SortKey &a, const SortKey &b)
{
    return periodLess(a, b, false);
}

bool periodOnlyMore(const SortKey &a, const SortKey &b)
{
    return periodMore(a, b, false);
}

bool numberLess(const SortKey &a, const SortKey &b)
{
    return a.number == b.number ? summaryLess(a, b) : a.number < b.number;
}

bool numberMore(const SortKey &a, const SortKey &b)
{
    return a.number == b.number ? summaryMore(a, b) : a.number > b.number;
}

bool textLess(const SortKey &a, const SortKey &b)
{
    const int result = QString::compare(a.text, b.text, Qt::CaseSensitive);
    return result == 0 ? summaryLess(a, b) : result < 0;
}

bool textMore(const SortKey &a, const SortKey &b)
{
    const int result = QString::compare(a.text, b.text, Qt::CaseSensitive);
    return result == 0 ? summaryMore(a, b) : result > 0;
}

SortKey summaryKey(const Incidence &incidence)
{
    SortKey key;
    key.summary = incidence.summary();
    return key;
}

SortKey periodKeyOf(const Incidence &incidence, const QDateTime &dt)
{
    SortKey key = summaryKey(incidence);
    key.period = periodKey(dt, incidence.allDay());
    return key;
}

SortKey startKey(const Incidence &incidence)
{
    return periodKeyOf(incidence, incidence.dtStart());
}

SortKey endKey(const Event &event)
{
    return periodKeyOf(event, event.dtEnd());
}

SortKey dueKey(const Todo &todo)
{
    SortKey key = periodKeyOf(todo, todo.dtDue());
    key.hasPeriod = todo.hasDueDate();
    return key;
}

SortKey createdKey(const Incidence &incidence)
{
    return periodKeyOf(incidence, incidence.created());
}

SortKey sortDateKey(const Incidence &incidence)
{
    return periodKeyOf(incidence, incidence.dateTime(IncidenceBase::RoleSort));
}

SortKey priorityKey(const Todo &todo)
{
    SortKey key = summaryKey(todo);
    key.number = todo.priority();
    return key;
}

SortKey percentKey(const Todo &todo)
{
    SortKey key = summaryKey(todo);
    key.number = todo.percentComplete();
    return key;
}

SortKey categoriesKey(const Incidence &incidence)
{
    SortKey key = summaryKey(incidence);
    key.text = incidence.categoriesStr();
    return key;
}

template <typename List, typename MakeKey>
void sortByKey(List &list, MakeKey makeKey, SortDirection direction, KeyCompare lessThan,
        KeyCompare moreThan)
{
    using Ptr = typename List::value_type;
    struct Entry
    {
        SortKey key;
        Ptr item;
    };
    std::vector<Entry> entries;
    entries.reserve(list.size());
    for (const Ptr &item : qAsConst(list))
        entries.push_back(Entry {makeKey(*item), item});

    // A stable merge sort rather than introsort: the period comparison is no
    // strict weak order when all-day and timed items share a start (each sorts
    // before the other), and an unguarded introsort partition may then run off
    // the end of the range. The order of equal elements is not promised anyway.
    const KeyCompare compare = direction == SortAscending ? lessThan : moreThan;
    std::stable_sort(entries.begin(), entries.end(),
            [compare](const Entry &a, const Entry &b) { return compare(a.key, b.key); });
    for (int i = 0; i < list.size(); ++i)
        list[i] = std::move(entries[size_t(i)].item);
}

} // namespace

int comparePeriods(
        const QDateTime &first, bool firstAllDay, const QDateTime &second, bool secondAllDay)
{
    return comparePeriodKeys(periodKey(first, firstAllDay), periodKey(second, secondAllDay));
}

namespace Events {

bool startDateLessThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return periodThenSummaryLess(startKey(*a), startKey(*b));
}

bool startDateMoreThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return periodThenSummaryMore(startKey(*a), startKey(*b));
}

bool endDateLessThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return periodThenSummaryLess(endKey(*a), endKey(*b));
}

bool endDateMoreThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return periodThenSummaryMore(endKey(*a), endKey(*b));
}

bool summaryLessThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return summaryLess(summaryKey(*a), summaryKey(*b));
}

bool summaryMoreThan(const Event::Ptr &a, const Event::Ptr &b)
{
    return summaryMore(summaryKey(*a), summaryKey(*b));
}

} // namespace Events

namespace Todos {

bool startDateLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return periodThenSummaryLess(startKey(*a), startKey(*b));
}

bool startDateMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return periodThenSummaryMore(startKey(*a), startKey(*b));
}

bool dueDateLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return periodThenSummaryLess(dueKey(*a), dueKey(*b));
}

bool dueDateMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return periodThenSummaryMore(dueKey(*a), dueKey(*b));
}

bool priorityLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return numberLess(priorityKey(*a), priorityKey(*b));
}

bool priorityMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return numberMore(priorityKey(*a), priorityKey(*b));
}

bool percentLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return numberLess(percentKey(*a), percentKey(*b));
}

bool percentMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return numberMore(percentKey(*a), percentKey(*b));
}

bool summaryLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return summaryLess(summaryKey(*a), summaryKey(*b));
}

bool summaryMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return summaryMore(summaryKey(*a), summaryKey(*b));
}

bool createdLessThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return periodThenSummaryLess(createdKey(*a), createdKey(*b));
}

bool createdMoreThan(const Todo::Ptr &a, const Todo::Ptr &b)
{
    return periodThenSummaryMore(createdKey(*a), createdKey(*b));
}

} // namespace Todos

namespace Journals {

bool dateLessThan(const Journal::Ptr &a, const Journal::Ptr &b)
{
    return periodOnlyLess(startKey(*a), startKey(*b));
}

bool dateMoreThan(const Journal::Ptr &a, const Journal::Ptr &b)
{
    return periodOnlyMore(startKey(*a), startKey(*b));
}

bool summaryLessThan(const Journal::Ptr &a, const Journal::Ptr &b)
{
    return summaryLess(summaryKey(*a), summaryKey(*b));
}

bool summaryMoreThan(const Journal::Ptr &a, const Journal::Ptr &b)
{
    return summaryMore(summaryKey(*a), summaryKey(*b));
}

} // namespace Journals

namespace Incidences {

bool dateLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return periodThenSummaryLess(sortDateKey(*a), sortDateKey(*b));
}

bool dateMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return periodThenSummaryMore(sortDateKey(*a), sortDateKey(*b));
}

bool createdLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return periodThenSummaryLess(createdKey(*a), createdKey(*b));
}

bool createdMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return periodThenSummaryMore(createdKey(*a), createdKey(*b));
}

bool summaryLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return summaryLess(summaryKey(*a), summaryKey(*b));
}

bool summaryMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return summaryMore(summaryKey(*a), summaryKey(*b));
}

bool categoriesLessThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return textLess(categoriesKey(*a), categoriesKey(*b));
}

bool categoriesMoreThan(const Incidence::Ptr &a, const Incidence::Ptr &b)
{
    return textMore(categoriesKey(*a), categoriesKey(*b));
}

} // namespace Incidences

void sortEventList(Event::List &list, EventSortField field, SortDirection direction)
{
    switch (field) {
    case EventSortByStart:
        sortByKey(list, startKey, direction, periodThenSummaryLess, periodThenSummaryMore);
        break;
    case EventSortByEnd:
        sortByKey(list, endKey, direction, periodThenSummaryLess, periodThenSummaryMore);
        break;
    case EventSortBySummary:
        sortByKey(list, summaryKey, direction, summaryLess, summaryMore);
        break;
    default:
        break;
    }
}

void sortTodoList(Todo::List &list, TodoSortField field, SortDirection direction)
{
    switch (field) {
    case TodoSortByStart:
        sortByKey(list, startKey, direction, periodThenSummaryLess, periodThenSummaryMore);
        break;
    case TodoSortByDue:
        sortByKey(list, dueKey, direction, periodThenSummaryLess, periodThenSummaryMore);
        break;
    case TodoSortByPriority:
        sortByKey(list, priorityKey, direction, numberLess, numberMore);
        break;
    case TodoSortByPercentComplete:
        sortByKey(list, percentKey, direction, numberLess, numberMore);
        break;
    case TodoSortBySummary:
        sortByKey(list, summaryKey, direction, summaryLess, summaryMore);
        break;
    case TodoSortByCreated:
        sortByKey(list, createdKey, direction, periodThenSummaryLess, periodThenSummaryMore);
        break;
    case TodoSortByCategories:
        sortByKey(list, categoriesKey, direction, textLess, textMore);
        break;
    default:
        break;
    }
}

void sortJournalList(Journal::List &list, JournalSortField field, SortDirection direction)
{
    switch (field) {
    case JournalSortByDate:
        sortByKey(list, startKey, direction, periodOnlyLess, periodOnlyMore);
        break;
    case JournalSortBySummary:
        sortByKey(list, summaryKey, direction, summaryLess, summaryMore);
        break;
    default:
        break;
    }
}

} // namespace Velmora
