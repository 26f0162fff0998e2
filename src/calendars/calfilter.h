#ifndef VELMORA_CALFILTER_H
#define VELMORA_CALFILTER_H

#include <Velmora/event.h>
#include <Velmora/incidence.h>
#include <Velmora/journal.h>
#include <Velmora/todo.h>
#include <Velmora/velmora_export.h>

#include <QScopedPointer>
#include <QString>
#include <QStringList>

namespace Velmora {

class CalFilterPrivate;

/**
 * Decides which incidences the filtered queries of a calendar return. A filter
 * holds a set of criteria, a category list, the user's e-mail addresses and a
 * span for completed to-dos; a disabled filter lets everything through.
 * Copies are independent of each other.
 */
class VELMORA_EXPORT CalFilter
{
public:
    /** The tests a filter applies; the values are bit flags and combine freely. */
    enum Criterion {
        /** Drops recurring incidences and exceptions of recurring incidences. */
        HideRecurringIncidences = 1,
        /** Drops completed to-dos whose completion lies more than the completed
            time span in the past. */
        HideOldCompletedTodos = 2,
        /** Lets only incidences with a listed category pass; when clear, incidences
            with a listed category are dropped. */
        ShowOnlyListedCategories = 4,
        /** Drops to-dos that start in the future and completed to-dos. */
        HideUnstartedOrCompletedTodos = 8,
        /** Drops to-dos that have attendees, none of them with an address of the e-mail list. */
        HideTodosWithoutListedAttendee = 16,
    };

    /** An enabled filter with no name, no criteria and empty lists. */
    CalFilter();
    /** An enabled filter called @p name with no criteria and empty lists. */
    explicit CalFilter(const QString &name);
    /** An independent copy of @p other, the enabled flag included. */
    CalFilter(const CalFilter &other);
    /** Makes this filter an independent copy of @p other, the enabled flag included. */
    CalFilter &operator=(const CalFilter &other);
    /** Deletes the filter's data. */
    ~CalFilter();

    /** Stores the display name; any text is accepted. */
    void setName(const QString &name);
    /** The display name; empty unless set. */
    QString name() const;

    /** Switches the filter on or off; a disabled filter lets everything through. */
    void setEnabled(bool enabled);
    /** Whether the filter is on (the default). */
    bool isEnabled() const;

    /** Sets the active tests, a bit set of Criterion values; not validated. */
    void setCriteria(int criteria);
    /** The active tests as a bit set of Criterion values; 0 by default. */
    int criteria() const;

    /** Sets the categories to show (ShowOnlyListedCategories) or to hide, compared exactly. */
    void setCategoryList(const QStringList &categories);
    /** The categories to show or to hide; empty by default. */
    QStringList categoryList() const;

    /** Sets the user's own addresses, matched exactly against to-do attendees. */
    void setEmailList(const QStringList &emails);
    /** The user's own addresses; empty by default. */
    QStringList emailList() const;

    /** Sets the days for which a completed to-do stays visible under
        HideOldCompletedTodos; 0 or less hides every completed one. */
    void setCompletedTimeSpan(int days);
    /** The days for which a completed to-do stays visible; 0 by default. */
    int completedTimeSpan() const;

    /** Whether the incidence passes: always for a disabled filter, never for null
        otherwise. Reads the current time, so the answer for to-dos can change as
        time passes. */
    bool filterIncidence(const Incidence::Ptr &incidence) const;

    /** Removes every entry that does not pass, keeping the order of the rest.
        A disabled filter or a null pointer leaves the list alone. */
    void apply(Event::List *eventList) const;
    /** Removes every to-do that does not pass, keeping the order of the rest.
        A disabled filter or a null pointer leaves the list alone. */
    void apply(Todo::List *todoList) const;
    /** Removes every journal that does not pass, keeping the order of the rest.
        A disabled filter or a null pointer leaves the list alone. */
    void apply(Journal::List *journalList) const;

    /** Compares name, criteria, lists and span; the enabled flag is not compared. */
    bool operator==(const CalFilter &other) const;
    /** The negation of operator==(). */
    bool operator!=(const CalFilter &other) const { return !operator==(other); }

private:
    QScopedPointer<CalFilterPrivate> d;
};

} // namespace Velmora

#endif
