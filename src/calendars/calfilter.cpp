#include <Velmora/calfilter.h>
#include "calfilter_p.h"

#include <QDateTime>

#include <algorithm>

namespace Velmora {

namespace {

template <typename List>
void removeFiltered(const CalFilter &filter, List *list)
{
    if (!list || !filter.isEnabled())
        return;
    const auto rejected = [&filter](const typename List::value_type &incidence) {
        return !filter.filterIncidence(incidence);
    };
    list->erase(std::remove_if(list->begin(), list->end(), rejected), list->end());
}

} // namespace

CalFilter::CalFilter()
    : d(new CalFilterPrivate)
{ }

CalFilter::CalFilter(const QString &name)
    : d(new CalFilterPrivate)
{
    d->m_name = name;
}

CalFilter::CalFilter(const CalFilter &other)
    : d(new CalFilterPrivate(*other.d))
{ }

CalFilter &CalFilter::operator=(const CalFilter &other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

CalFilter::~CalFilter() = default;

void CalFilter::setName(const QString &name)
{
    d->m_name = name;
}

QString CalFilter::name() const
{
    return d->m_name;
}

void CalFilter::setEnabled(bool enabled)
{
    d->m_enabled = enabled;
}

bool CalFilter::isEnabled() const
{
    return d->m_enabled;
}

void CalFilter::setCriteria(int criteria)
{
    d->m_criteria = criteria;
}

int CalFilter::criteria() const
{
    return d->m_criteria;
}

void CalFilter::setCategoryList(const QStringList &categories)
{
    d->m_categoryList = categories;
}

QStringList CalFilter::categoryList() const
{
    return d->m_categoryList;
}

void CalFilter::setEmailList(const QStringList &emails)
{
    d->m_emailList = emails;
}

QStringList CalFilter::emailList() const
{
    return d->m_emailList;
}

void CalFilter::setCompletedTimeSpan(int days)
{
    d->m_completedTimeSpan = days;
}

int CalFilter::completedTimeSpan() const
{
    return d->m_completedTimeSpan;
}

bool CalFilter::filterIncidence(const Incidence::Ptr &incidence) const
{
    if (!d->m_enabled)
        return true;
    if (!incidence)
        return false;

    if (incidence->type() == IncidenceBase::TypeTodo) {
        const Todo::Ptr todo = incidence.staticCast<Todo>();
        if (d->m_criteria & HideOldCompletedTodos && todo->isCompleted()) {
            const QDateTime visibleUntil = todo->completed().addDays(d->m_completedTimeSpan);
            if (visibleUntil < QDateTime::currentDateTimeUtc())
                return false;
        }
        if (d->m_criteria & HideUnstartedOrCompletedTodos) {
            if (todo->hasStartDate() && QDateTime::currentDateTimeUtc() < todo->dtStart())
                return false;
            if (todo->isCompleted())
                return false;
        }
        if (d->m_criteria & HideTodosWithoutListedAttendee) {
            const Attendee::List attendees = todo->attendees();
            if (!attendees.isEmpty()) {
                const bool listed = std::any_of(
                        attendees.cbegin(), attendees.cend(), [this](const Attendee &a) {
                            return d->m_emailList.contains(a.email(), Qt::CaseSensitive);
                        });
                if (!listed)
                    return false;
            }
        }
    }

    // An exception of a recurring incidence is hidden with its series.
    if (d->m_criteria & HideRecurringIncidences
            && (incidence->recurs() || incidence->hasRecurrenceId()))
        return false;

    const QStringList categories = incidence->categories();
    const bool matches = std::any_of(d->m_categoryList.cbegin(), d->m_categoryList.cend(),
            [&categories](const QString &c) { return categories.contains(c, Qt::CaseSensitive); });
    return (d->m_criteria & ShowOnlyListedCategories) ? matches : !matches;
}

void CalFilter::apply(Event::List *eventList) const
{
    removeFiltered(*this, eventList);
}

void CalFilter::apply(Todo::List *todoList) const
{
    removeFiltered(*this, todoList);
}

void CalFilter::apply(Journal::List *journalList) const
{
    removeFiltered(*this, journalList);
}

bool CalFilter::operator==(const CalFilter &other) const
{
    return d->m_name == other.d->m_name && d->m_criteria == other.d->m_criteria
            && d->m_categoryList == other.d->m_categoryList
            && d->m_emailList == other.d->m_emailList
            && d->m_completedTimeSpan == other.d->m_completedTimeSpan;
}

} // namespace Velmora
