#ifndef VELMORA_OCCURRENCESCAN_H
#define VELMORA_OCCURRENCESCAN_H

#include <Velmora/calendar.h>

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

// The answer of the date and range queries found the long way: every event
// of the calendar, every occurrence of each recurring one listed over a wide
// margin around the window, each occurrence's span compared with the window.
// This-and-future exceptions are not modelled.
namespace VelmoraTest {

// The events shown in [from, to): an occurrence is shown when its span,
// its end excluded, overlaps the window (an occurrence without length when
// its start lies in the window); all-day dates are days of the zone; an
// occurrence replaced by an exception is the exception's, shown where the
// exception is.
Velmora::Event::List plainEventsInWindow(const Velmora::Calendar &calendar,
        const QDateTime &from, const QDateTime &to, const QTimeZone &zone);

// plainEventsInWindow() for the days from start to end in the zone, as
// sorted summaries.
QStringList plainSummariesForDays(const Velmora::Calendar &calendar, const QDate &start,
        const QDate &end, const QTimeZone &zone);

} // namespace VelmoraTest

#endif
