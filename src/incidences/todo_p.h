#ifndef VELMORA_TODO_P_H
#define VELMORA_TODO_P_H

#include <Velmora/todo.h>
#include "incidence_p.h"
#include "velmoraglobal_p.h"

#include <QDateTime>

namespace Velmora {

class TodoPrivate : public IncidencePrivate
{
public:
    TodoPrivate() = default;
    ~TodoPrivate() override;

    // The to-do level of a copy; the incidence levels copy themselves.
    void copyContent(const TodoPrivate &other);

    bool validStatus(Incidence::Status status) const override;

    // The private part of @p todo, for the formats: they store a completion
    // as it was read or written, where Todo::setCompleted() would advance a
    // recurring to-do to its next occurrence.
    static TodoPrivate *get(Todo *todo) { return todo->d_func(); }

    // The setters below neither notify nor test the read-only flag; each
    // marks its dirty field only when the value changes.
    void setDtDue(const QDateTime &dt);
    void setDtRecurrence(const QDateTime &dt);
    void setCompleted(const QDateTime &dt);
    void setPercentComplete(int percent);

    QDateTime m_dtDue; // due of the first occurrence
    QDateTime m_dtRecurrence; // start of the current occurrence of a recurring to-do
    QDateTime m_completed; // UTC
    int m_percentComplete = 0;
};

// The "now" that to-dos compare against. Tests fix it so that results do not
// depend on the clock; otherwise it is the system's current UTC time.
class VELMORA_TESTS_EXPORT TodoClock
{
public:
    static QDateTime currentUtc();
    /** Makes currentUtc() answer @p now; an invalid value restores the system clock. */
    static void setFixedUtc(const QDateTime &now);
};

} // namespace Velmora

#endif
