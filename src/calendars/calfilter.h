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

// Decides which incidences the filtered queries of a calendar return. A filter
// holds a set of criteria, a category list, the user's e-mail addresses and a
// span for completed to-dos; a disabled filter lets everything through.
// Copies are independent of each other.
class VELMORA_EXPORT CalFilter
{
public:
    enum Criterion {
        HideRecurringIncidences = 1,
        HideOldCompletedTodos = 2,
        ShowOnlyListedCategories = 4,
        HideUnstartedOrCompletedTodos = 8,
        HideTodosWithoutListedAttendee = 16,
    };

    // An enabled filter with no criteria.
    CalFilter();
    explicit CalFilter(const QString &name);
    CalFilter(const CalFilter &other);
    CalFilter &operator=(const CalFilter &other);
    ~CalFilter();

    void setName(const QString &name);
    QString name() const;

    void setEnabled(bool enabled);
    bool isEnabled() const;

    // A bit set of Criterion values; not validated.
    void setCriteria(int criteria);
    int criteria() const;

    // Categories to show (ShowOnlyListedCategories) or to hide.
    void setCategoryList(const QStringList &categories);
    QStringList categoryList() const;

    // The user's own addresses, matched exactly against to-do attendees.
    void setEmailList(const QStringList &emails);
    QStringList emailList() const;

    // Days for which a completed to-do stays visible under HideOldCompletedTodos.
    void setCompletedTimeSpan(int days);
    int completedTimeSpan() const;

    // Whether the incidence passes. Reads the current time, so the answer for
    // to-dos can change as time passes.
    bool filterIncidence(const Incidence::Ptr &incidence) const;

    // Remove every entry that does not pass, keeping the order of the rest.
    // A disabled filter leaves the list alone.
    void apply(Event::List *eventList) const;
    void apply(Todo::List *todoList) const;
    void apply(Journal::List *journalList) const;

    // Name, criteria, lists and span; the enabled flag is not compared.
    bool operator==(const CalFilter &other) const;
    bool operator!=(const CalFilter &other) const { return !operator==(other); }

private:
    QScopedPointer<CalFilterPrivate> d;
};

} // namespace Velmora

#endif
