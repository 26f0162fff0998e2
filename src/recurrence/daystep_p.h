#ifndef VELMORA_DAYSTEP_P_H
#define VELMORA_DAYSTEP_P_H

#include "velmoraglobal_p.h"
#include "zonedtime_p.h"

namespace Velmora {

class RecurrenceRule;

// The day-step rule: what the recurrence lends to a calendar's date scan. A
// date query asks the same day of every recurring event, and after a load an
// event's incidence, recurrence and rule lie far apart in memory, so a
// calendar records the simplest rules as numbers while their objects are at
// hand and answers recursOn() from the record. This header is the whole of
// that contract; nothing else of the rule's private state is for the
// calendar to read.

// A timed daily or weekly rule without BY lists, as plain numbers: one
// occurrence on every step-th date from startJd, at timeOfDay (wall-clock
// seconds) in the rule's zone, none before startUtc and, when hasEnd, none
// after endUtc. A calendar keeps one per such event, so that a day query
// answers it without reaching the rule.
struct DayStepRule
{
    qint64 startUtc = 0;
    qint64 endUtc = 0;
    qint64 startJd = 0;
    qint64 timeOfDay = 0;
    qint64 step = 0;
    bool hasEnd = false;
};

// The rule as a DayStepRule, reading its start through zone (a cache of the
// zone the rule's start names, which is checked): false, and *record left
// unspecified, for every rule whose recursOn() dayStepRecursOn() does not
// reproduce (all-day, sub-daily, BY lists, a count, a start in another zone
// than zone's or one that Qt misreads). The record stays right until the
// rule changes.
bool dayStepRuleOf(const RecurrenceRule &rule, ZoneCache &zone, DayStepRule *record);

// RecurrenceRule::recursOn() of the rule for the date jd in the rule's own
// zone, of which zone is a cache: 1 or 0, or -1 where the arithmetic cannot
// tell (a candidate in a gap, the end of the range of years) and only the
// rule's general expansion can.
VELMORA_TESTS_EXPORT int dayStepRecursOn(const DayStepRule &rule, ZoneCache &zone, qint64 jd);

} // namespace Velmora

#endif
