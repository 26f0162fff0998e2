#ifndef VELMORA_RULETEXT_H
#define VELMORA_RULETEXT_H

#include <Velmora/recurrencerule.h>

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <memory>

// Small helpers for recurrence tests: RRULE text to a rule, and compact
// date-time lists.
namespace VelmoraTest {

// A rule with the given start from RRULE text such as
// "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,-1FR;UNTIL=19971224T000000Z;WKST=SU".
// The interval defaults to 1; UNTIL without Z is wall-clock time in the
// start's zone; WKST may also be a number. Unknown parts are ignored.
std::unique_ptr<Velmora::RecurrenceRule> ruleFromText(const QString &text, const QDateTime &start);

// A wall-clock time "YYYY-MM-DDTHH:MM[:SS]" in zone (a repeated time means its
// first instance), or an explicit instant with "Z" or "+HH:MM", shown in zone.
QDateTime wallClock(const QTimeZone &zone, const QString &text);

// Date-times from tokens separated by spaces: "YYYY-MM-DD" (at defaultTime),
// a full date-time as for wallClock, or a series "FIRST/STEP/COUNT" with STEP
// like 7d, 20m or 3h (days keep the wall-clock time, minutes and hours are
// exact elapsed time).
QList<QDateTime> dateTimes(const QTimeZone &zone, const QTime &defaultTime, const QString &tokens);

} // namespace VelmoraTest

#endif
