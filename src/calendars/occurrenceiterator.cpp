#include <Velmora/occurrenceiterator.h>

#include <Velmora/calendar.h>
#include <Velmora/calfilter.h>
#include <Velmora/period.h>
#include <Velmora/recurrence.h>
#include <Velmora/todo.h>

#include <QMap>
#include <QVector>

namespace Velmora {

namespace {

struct Occurrence
{
    Incidence::Ptr incidence;
    QDateTime recurrenceId;
    QDateTime startDate;
    QDateTime endDate;
};

} // namespace

class OccurrenceIteratorPrivate
{
public:
    OccurrenceIteratorPrivate(
            const Calendar &calendar, const QDateTime &start, const QDateTime &end)
        : m_calendar(calendar)
        , m_start(start)
        , m_end(end)
    { }

    void collect();
    void prepare(const Incidence::List &incidences);
    bool isHidden(const Incidence::Ptr &shown, const QDateTime &start) const;

    const Calendar &m_calendar;
    QDateTime m_start;
    QDateTime m_end;
    QVector<Occurrence> m_occurrences;
    int m_position = 0;
    Occurrence m_current;
};

void OccurrenceIteratorPrivate::collect()
{
    const QTimeZone zone = m_start.timeZone();
    const CalFilter *filter = m_calendar.filter();

    Event::List events = m_calendar.rawEvents(m_start.date(), m_end.date(), zone, false);
    filter->apply(&events);
    Todo::List todos = m_calendar.rawTodos(m_start.date(), m_end.date(), zone, false);
    filter->apply(&todos);
    Journal::List journals;
    const Journal::List allJournals = m_calendar.rawJournals();
    for (const Journal::Ptr &journal : allJournals) {
        const QDateTime start = journal->dtStart();
        if (!start.isValid())
            continue;
        const QDate date = start.toTimeZone(zone).date();
        if (date >= m_start.date() && date <= m_end.date())
            journals.append(journal);
    }
    filter->apply(&journals);
    prepare(Calendar::mergeIncidenceList(events, todos, journals));
}

bool OccurrenceIteratorPrivate::isHidden(const Incidence::Ptr &shown, const QDateTime &start) const
{
    // Occurrences of a recurring to-do before its current one are done; the
    // filter's enabled flag is deliberately not consulted here.
    if (shown->type() != IncidenceBase::TypeTodo
            || !(m_calendar.filter()->criteria() & CalFilter::HideOldCompletedTodos)) {
        return false;
    }
    const Todo::Ptr todo = shown.staticCast<Todo>();
    if (todo->recurs() && start < todo->dtDue())
        return true;
    if (todo->hasRecurrenceId()) {
        const Todo::Ptr master = m_calendar.todo(todo->uid());
        return master && master->isCompleted();
    }
    return false;
}

void OccurrenceIteratorPrivate::prepare(const Incidence::List &incidences)
{
    for (const Incidence::Ptr &inc : incidences) {
        if (inc->hasRecurrenceId())
            continue; // exceptions are reached through their master
        if (!inc->recurs()) {
            m_occurrences.append(
                    {inc, QDateTime(), inc->dtStart(), inc->dateTime(IncidenceBase::RoleEnd)});
            continue;
        }

        const QDateTime recStart = inc->dateTime(IncidenceBase::RoleRecurrenceStart);
        // Keys compare as instants, so the zone of a recurrence id does not matter.
        QMap<QDateTime, Incidence::Ptr> exceptions;
        if (recStart.isValid()) {
            const Incidence::List instances = m_calendar.instances(inc);
            for (const Incidence::Ptr &exception : instances)
                exceptions.insert(exception->recurrenceId(), exception);
        }

        const Recurrence *recurrence = inc->recurrence();
        const QList<QDateTime> times = recurrence->timesInInterval(m_start, m_end);
        Incidence::Ptr cur = inc;
        Incidence::Ptr last = inc;
        qint64 offset = 0;
        qint64 lastOffset = 0;
        for (const QDateTime &t : times) {
            bool reset = false;
            QDateTime start;
            const auto found = exceptions.constFind(t);
            if (found != exceptions.cend()) {
                const Incidence::Ptr &exception = found.value();
                cur = exception;
                start = exception->dtStart();
                offset = exception->recurrenceId().secsTo(start);
                if (exception->thisAndFuture()) {
                    last = exception;
                    lastOffset = offset;
                } else {
                    reset = true;
                }
            } else {
                // A this-and-future exception in force moves later occurrences too.
                start = cur != inc ? t.addSecs(offset) : t;
            }

            if (!isHidden(cur, start)) {
                QDateTime end;
                const Period period = recurrence->rDateTimePeriod(start);
                if (period.isValid()) {
                    end = period.end();
                } else if (cur->hasDuration()) {
                    end = cur->duration().end(start);
                } else {
                    const QDateTime curEnd = cur->dateTime(IncidenceBase::RoleEnd);
                    if (curEnd.isValid())
                        end = start.addSecs(cur->dtStart().secsTo(curEnd));
                }
                m_occurrences.append({cur, t, start, end});
            }
            if (reset) {
                cur = last;
                offset = lastOffset;
            }
        }
    }
}

OccurrenceIterator::OccurrenceIterator(
        const Calendar &calendar, const QDateTime &start, const QDateTime &end)
    : d(new OccurrenceIteratorPrivate(calendar, start, end))
{
    d->collect();
}

OccurrenceIterator::OccurrenceIterator(const Calendar &calendar, const Incidence::Ptr &incidence,
        const QDateTime &start, const QDateTime &end)
    : d(new OccurrenceIteratorPrivate(calendar, start, end))
{
    if (incidence)
        d->prepare(Incidence::List {incidence});
}

OccurrenceIterator::~OccurrenceIterator() = default;

bool OccurrenceIterator::hasNext() const
{
    return d->m_position < d->m_occurrences.size();
}

void OccurrenceIterator::next()
{
    if (d->m_position < d->m_occurrences.size())
        d->m_current = d->m_occurrences.at(d->m_position++);
}

Incidence::Ptr OccurrenceIterator::incidence() const
{
    return d->m_current.incidence;
}

QDateTime OccurrenceIterator::occurrenceStartDate() const
{
    return d->m_current.startDate;
}

QDateTime OccurrenceIterator::occurrenceEndDate() const
{
    return d->m_current.endDate;
}

QDateTime OccurrenceIterator::recurrenceId() const
{
    return d->m_current.recurrenceId;
}

} // namespace Velmora
