#ifndef VELMORA_OCCURRENCEITERATOR_P_H
#define VELMORA_OCCURRENCEITERATOR_P_H

#include <Velmora/incidence.h>
#include "velmoraglobal_p.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVector>

#include <functional>

namespace Velmora {

// One occurrence as the iterator lists it.
struct Occurrence
{
    Incidence::Ptr incidence; // the master or the exception in force
    QDateTime recurrenceId; // invalid for an incidence that does not recur
    QDateTime startDate;
    QDateTime endDate;
};

// A window of time, [start, end): an occurrence is in it when its own span,
// from its start to its end with the end excluded, overlaps the window; an
// occurrence without length (no end, or an end not after the start) when its
// start lies in the window. An all-day occurrence spans its days in the
// window's zone, from the first day's midnight to the midnight after its
// last day, whatever zone its floating dates carry. A floating (wall-clock)
// time is read in floatingZone when that is valid, else in the process's zone.
class VELMORA_TESTS_EXPORT OccurrenceWindow
{
public:
    OccurrenceWindow(const QDateTime &start, const QDateTime &end, const QTimeZone &zone,
            const QTimeZone &floatingZone = QTimeZone());

    // Whether the occurrence of shown from start to end (either may be
    // invalid) lies in the window.
    bool overlaps(const Incidence &shown, const QDateTime &start, const QDateTime &end) const;

    QDateTime start;
    QDateTime end;
    QTimeZone zone;
    QTimeZone floatingZone;
    qint64 startMs = 0;
    qint64 endMs = 0;
    // The days of the zone that the window touches.
    QDate firstDate;
    QDate lastDate;
};

// When an occurrence of shown (the master or an exception of it) that starts
// at start ends: the period of an RDATE given with one, else start plus the
// duration or the length of shown, a floating length measured and added in the
// wall-clock time of floatingZone (when valid). Invalid when shown has neither.
QDateTime occurrenceEnd(const Incidence &master, const Incidence &shown, const QDateTime &start,
        const QTimeZone &floatingZone = QTimeZone());

// Appends the occurrences of a recurring incidence that lie in the window,
// its exceptions in place of the occurrences they replace (a this-and-future
// exception also for the later ones), each exception where it now is, also
// when its recurrence id lies outside the window. An exception of an all-day
// series replaces the occurrence of its recurrence id's date, also when the
// recurrence id carries a time. Floating times are read in the window's
// floatingZone, and a floating series is expanded against the window's
// wall-clock time there. hidden, when given, leaves out an
// occurrence of the incidence shown with that start. The occurrences are in
// order of start, ties by recurrence id.
VELMORA_TESTS_EXPORT void appendRecurringOccurrences(QVector<Occurrence> &occurrences,
        const Incidence::Ptr &master, const Incidence::List &exceptions,
        const OccurrenceWindow &window,
        const std::function<bool(const Incidence::Ptr &, const QDateTime &)> &hidden = {});

// Sorts occurrences by start (those without a start by their end, last those
// with neither), keeping the order of ties; floating times are read in
// floatingZone when that is valid.
VELMORA_TESTS_EXPORT void sortOccurrences(
        QVector<Occurrence> &occurrences, const QTimeZone &floatingZone = QTimeZone());

} // namespace Velmora

#endif
