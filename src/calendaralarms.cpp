// The alarm collection helpers of Calendar: which alarms of one incidence
// fall due in a window. A concrete calendar's alarms() calls them once per
// incidence.

#include "calendar.h"

#include "logging_p.h"
#include "recurrence.h"

namespace Velmora {

namespace {

void appendDueAlarm(Alarm::List &alarms, const Alarm::Ptr &alarm, const Incidence::Ptr &incidence,
        const QDateTime &when)
{
    qCDebug(lcVelmora) << incidence->summary() << "':" << when.toString();
    alarms.append(alarm);
}

} // namespace

void Calendar::appendAlarms(Alarm::List &alarms, const Incidence::Ptr &incidence,
        const QDateTime &from, const QDateTime &to) const
{
    if (!incidence)
        return;
    const QDateTime preTime = from.addSecs(-1);
    const Alarm::List list = incidence->alarms();
    for (const Alarm::Ptr &alarm : list) {
        if (!alarm->enabled())
            continue;
        // The first trigger or repetition at or after from.
        const QDateTime t = alarm->nextRepetition(preTime);
        if (t.isValid() && t <= to)
            appendDueAlarm(alarms, alarm, incidence, t);
    }
}

void Calendar::appendRecurringAlarms(Alarm::List &alarms, const Incidence::Ptr &incidence,
        const QDateTime &from, const QDateTime &to) const
{
    if (!incidence)
        return;
    const Recurrence *recurrence = incidence->recurrence();
    const Duration period(from, to);
    Duration endShift;
    bool endShiftKnown = false;
    const Alarm::List list = incidence->alarms();
    for (const Alarm::Ptr &alarm : list) {
        if (!alarm->enabled())
            continue;

        if (alarm->hasTime()) {
            const QDateTime t = alarm->nextRepetition(from.addSecs(-1));
            if (t.isValid() && t <= to)
                appendDueAlarm(alarms, alarm, incidence, t);
            continue;
        }

        Duration offset;
        Duration shift; // zero except for end-offset alarms
        QDateTime base = incidence->dtStart();
        if (alarm->hasStartOffset()) {
            offset = alarm->startOffset();
        } else if (alarm->hasEndOffset()) {
            offset = alarm->endOffset();
            base = incidence->dateTime(IncidenceBase::RoleAlarmEndOffset);
            if (!endShiftKnown) {
                endShift = Duration(incidence->dtStart(), base);
                endShiftKnown = true;
            }
            shift = endShift;
        }

        // The first alarm of the first occurrence.
        QDateTime alarmStart = offset.end(base);
        if (alarmStart > to)
            continue;
        QDateTime baseStart = incidence->dtStart();
        if (alarmStart < from) {
            // The occurrence start whose alarm would fire exactly at from.
            alarmStart = from;
            baseStart = (-offset).end((-shift).end(from));
        }

        const QDateTime t = recurrence->getNextDateTime(baseStart.addSecs(-1));
        if (t.isValid()) {
            const QDateTime alarmTime = shift.end(offset.end(t));
            if (alarmTime <= to) {
                appendDueAlarm(alarms, alarm, incidence, alarmTime);
                continue;
            }
        }

        // No later occurrence fires in the window; a repetition of the alarm
        // of an earlier occurrence still may.
        if (alarm->repeatCount() == 0)
            continue;
        const Duration snoozeTime = alarm->snoozeTime();
        const int snooze = snoozeTime.value();
        QDateTime walkBase = baseStart;
        for (;;) {
            const QDateTime dt = recurrence->getPreviousDateTime(walkBase);
            if (!dt.isValid())
                break;
            // This occurrence's last repetition ends before the base point;
            // earlier occurrences end earlier still.
            if (alarm->duration().end(dt) < walkBase)
                break;
            bool found = false;
            if (snoozeTime.isDaily()) {
                const Duration gap(dt, walkBase);
                const int toFrom = gap.asDays();
                if (!(snoozeTime.end(from) > to)) {
                    found = true;
                } else if (snooze != 0) {
                    // A zero interval puts every repetition on the trigger
                    // itself, which the window (from > to here) cannot hold.
                    found = (gap.isDaily() && toFrom % snooze == 0)
                            || (toFrom / snooze + 1) * snooze <= toFrom + period.asDays();
                }
            } else {
                const qint64 toFrom = dt.secsTo(walkBase);
                if (period.asSeconds() >= snooze) {
                    found = true;
                } else if (snooze != 0) {
                    found = toFrom % snooze == 0
                            || (toFrom / snooze + 1) * snooze <= toFrom + period.asSeconds();
                }
            }
            if (found) {
                appendDueAlarm(alarms, alarm, incidence, dt);
                break;
            }
            walkBase = dt;
        }
    }
}

} // namespace Velmora
