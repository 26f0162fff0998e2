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
 * The window is [start, end): an occurrence is listed when its own span, from
 * its start to its end with the end excluded, overlaps the window, so one that
 * began before the window and runs into it is listed and one that ends at the
 * window's start is not. An occurrence without length (no end, or an end not
 * after its start) is listed when its start lies in [start, end). An all-day
 * occurrence covers its days in the zone of the window's start, from the
 * midnight of its first day to the midnight after its last. An exception is
 * listed where it now is (also when its recurrence id lies outside the
 * window), an exception whose series is not in the calendar as an occurrence
 * of its own, with its recurrence id.
 *
 * A floating (wall-clock) time is read in the calendar's timeZone(), never in
 * the process's zone: a floating occurrence lies in the window, and takes its
 * place among zoned ones, by the instant that its wall-clock time denotes in
 * the calendar's zone. Its occurrenceStartDate(), occurrenceEndDate() and
 * recurrenceId() stay floating (Qt::LocalTime) date-times whose date and time
 * are that wall-clock time; a floating length (DTEND or DURATION) runs
 * through the calendar zone's clock changes. Comparing such a value with a
 * zoned one, or taking its toMSecsSinceEpoch(), reads it in the process's
 * zone; read it in the calendar's zone instead, e.g.
 * QDateTime(start.date(), start.time(), calendar.timeZone()). All-day
 * occurrences carry their dates as they stand.
 *
 * All occurrences are prepared when the iterator is built; later changes to
 * the calendar do not reach it. They come sorted by start (a to-do without a
 * start by its due time); occurrences with the same start keep the incidence
 * order (events, then to-dos, then journals, as the calendar lists them) and,
 * within a recurring incidence, the order of their recurrence ids.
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
    /** The occurrences in [start, end) of the incidences that the calendar's
        filter shows. An invalid bound, or an end not after the start, gives none. */
    OccurrenceIterator(const Calendar &calendar, const QDateTime &start, const QDateTime &end);
    /** The occurrences in [start, end) of one incidence, unfiltered. An
        exception (an incidence with a recurrence id) of a series in the calendar
        gives none; one whose series is not in the calendar gives its own. */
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
    /** The occurrence's time in the master's recurrence (an exception's own
        recurrence id); invalid for an incidence that does not recur and before
        the first next(). */
    QDateTime recurrenceId() const;

private:
    QScopedPointer<OccurrenceIteratorPrivate> d;
    Q_DISABLE_COPY(OccurrenceIterator)
};

} // namespace Velmora

#endif
