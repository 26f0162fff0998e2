#ifndef VELMORA_RECURRENCE_P_H
#define VELMORA_RECURRENCE_P_H

#include <Velmora/recurrence.h>
#include <Velmora/period.h>
#include "velmoraglobal_p.h"

#include <QHash>
#include <QVector>

namespace Velmora {

class VELMORA_TESTS_EXPORT RecurrencePrivate
{
public:
    // The start's wall-clock date and time as written, where they differ
    // from the start's own fields: a DTSTART inside a spring-forward gap
    // starts at the instant after the gap (RFC 5545 §3.3.5) while its rules
    // keep the written time of day for the later instances (§3.3.10). The
    // iCalendar reader sets it and the writer writes it back; every setter
    // of the start clears it, and the binary stream does not carry it.
    // Values equal to the start's own fields clear it too.
    static void setWrittenStart(Recurrence *recurrence, const QDate &date, const QTime &time);
    // The written start, or invalid values when the start's fields stand.
    static QDate writtenStartDate(const Recurrence *recurrence);
    static QTime writtenStartTime(const Recurrence *recurrence);

    // Ownership of the rules is handled by Recurrence, which also registers
    // itself as their observer; copying the private object alone is not enough.
    QList<RecurrenceRule *> m_exRules;
    QList<RecurrenceRule *> m_rRules;
    // The four date lists are sorted (date-times by instant) without
    // duplicates; every lookup in them is a binary search.
    QList<QDateTime> m_rDateTimes;
    QHash<QDateTime, Period> m_rDateTimePeriods;
    QList<QDate> m_rDates;
    QList<QDateTime> m_exDateTimes;
    QList<QDate> m_exDates;
    QDateTime m_startDateTime;
    QDate m_writtenStartDate;
    QTime m_writtenStartTime;
    QList<Recurrence::RecurrenceObserver *> m_observers;
    // The RDATE dates at the start's time of day (valid ones, ascending), built
    // on first use. It keeps the start and the date list it was built from and
    // is rebuilt whenever they differ, so no setter needs to clear it.
    struct RDateStarts
    {
        QDateTime start;
        QList<QDate> dates;
        QList<QDateTime> dateTimes;
    };
    mutable RDateStarts m_rDateStarts;
    // What one RRULE adds to the set. RFC 5545 §3.8.5.3 counts the start as
    // the first occurrence of a COUNT, also when the rule does not produce
    // it, so such a rule ends one instance early: at `last` (nothing at all
    // for COUNT=1). A rule without a bound is answered as it stands. Built on
    // first use for the rules of m_rRules in order; every update and the
    // stream reader clear it.
    struct RuleBound
    {
        const RecurrenceRule *rule = nullptr;
        bool bounded = false;
        bool nothing = false;
        QDateTime last;
    };
    mutable QVector<RuleBound> m_ruleBounds;
    // Legacy type code of the default rule; RecurTypeUnset after every update.
    mutable ushort m_cachedType = Recurrence::RecurTypeUnset;
    bool m_allDay = false;
    bool m_recurReadOnly = false;
};

} // namespace Velmora

#endif
