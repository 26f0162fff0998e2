/*
 * Forwards to the rule's private object, so callers need only the day-step header.
 */
#include "daystep_p.h"

#include "recurrencerule_p.h"

namespace Velmora {

bool dayStepRuleOf(const RecurrenceRule &rule, ZoneCache &zone, DayStepRule *record)
{
    return RecurrenceRulePrivate::get(&rule)->dayStepRule(zone, record);
}

} // namespace Velmora
