#ifndef VELMORA_OCCURRENCEITERATOR_H
#define VELMORA_OCCURRENCEITERATOR_H

#include <Velmora/incidence.h>
#include <Velmora/velmora_export.h>

#include <QDateTime>
#include <QScopedPointer>

namespace Velmora {

class Calendar;
class OccurrenceIteratorPrivate;

/**
 * Lists the occurrences of a calendar's incidences in a time window, with the
 * exceptions of recurring incidences in place of the occurrences that they
 * replace (a this-and-future exception also for every later occurrence).
 *
 * All occurrences are prepared when the iterator is built; later changes to
 * the calendar do not reach it. The list is in incidence order (events, then
 * to-dos, then journals) and, within a recurring incidence, in time order; it
 * is not sorted by time across incidences.
 * @code
 * OccurrenceIterator it(calendar, from, to);
 * while (it.hasNext()) {
 *     it.next();
 *     show(it.incidence(), it.occurrenceStartDate(), it.occurrenceEndDate());
 * }
 * @endcode
 */
class VELMORA_EXPORT OccurrenceIterator
{
public:
    /** The occurrences in [start, end] of the incidences that the calendar's
        filter shows. */
    OccurrenceIterator(const Calendar &calendar, const QDateTime &start, const QDateTime &end);
    /** The occurrences in [start, end] of one incidence, unfiltered. An
        exception (an incidence with a recurrence id) gives none. */
    OccurrenceIterator(const Calendar &calendar, const Incidence::Ptr &incidence,
            const QDateTime &start, const QDateTime &end);
    /** Deletes the prepared occurrences. */
    ~OccurrenceIterator();

    /** Whether a further occurrence follows the current one; false for an empty window. */
    bool hasNext() const;
    /** Makes the next occurrence the current one; call it before the first access.
        Past the last occurrence it does nothing. */
    void next();

    /** The incidence to show: the master or the exception in force. Null
        before the first next(). */
    Incidence::Ptr incidence() const;
    /** When the current occurrence starts (moved for an exception); invalid
        before the first next(). */
    QDateTime occurrenceStartDate() const;
    /** When the current occurrence ends; invalid before the first next() and when
        the incidence has neither end nor duration. */
    QDateTime occurrenceEndDate() const;
    /** The occurrence's time in the master's recurrence; invalid for an
        incidence that does not recur and before the first next(). */
    QDateTime recurrenceId() const;

private:
    QScopedPointer<OccurrenceIteratorPrivate> d;
    Q_DISABLE_COPY(OccurrenceIterator)
};

} // namespace Velmora

#endif
