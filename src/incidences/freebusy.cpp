#include <Velmora/freebusy.h>
#include "freebusy_p.h"
#include "componenttime_p.h"
#include <Velmora/identical.h>
#include "logging_p.h"
#include <Velmora/recurrence.h>

#include <QHash>

#include <algorithm>

namespace Velmora {

namespace {

constexpr char freeBusyMimeTypeText[] = "application/x-vnd.nimbrel.calendar.freebusy";

// The kind of time an event takes (RFC 5545 §3.2.9 and §3.8.2.7, RFC 4791
// §7.10): none for a transparent or a cancelled event, BUSY-TENTATIVE for a
// tentative one, BUSY for every other one (confirmed, without a status or with
// one of its own).
bool busyType(const Event &event, FreeBusyPeriod::FreeBusyType *type)
{
    if (event.transparency() == Event::Transparent || event.status() == Incidence::StatusCanceled)
        return false;
    *type = event.status() == Incidence::StatusTentative ? FreeBusyPeriod::BusyTentative
                                                         : FreeBusyPeriod::Busy;
    return true;
}

// The time an occurrence of @p event that starts at @p start takes, as a
// half-open range. An all-day occurrence takes its whole days, from the
// midnight that starts the first to the midnight that ends the last, in the
// event's own TimeSpec. A timed one lasts as long as the event (its DURATION
// counts nominal days and weeks on the occurrence's own calendar days), or as
// the period given in its RDATE.
Period occurrencePeriod(const Event &event, const QDateTime &start, const Recurrence *recurrence)
{
    if (event.allDay()) {
        const QDateTime eventStart = event.dtStart();
        const qint64 days = qMax<qint64>(1, eventStart.date().daysTo(event.dateEnd()) + 1);
        const QDate first = inSpecOf(start, eventStart).date();
        return Period(makeDateTime(first, QTime(0, 0), eventStart),
                makeDateTime(first.addDays(days), QTime(0, 0), eventStart));
    }
    if (recurrence) {
        const Period given = recurrence->rDateTimePeriod(start);
        if (given.isValid())
            return Period(start, given.end());
    }
    if (event.hasDuration())
        return Period(start, event.duration().end(start));
    return Period(start, start.addMSecs(event.dtStart().msecsTo(event.dtEnd())));
}

// Whether the occurrence of a series at @p start is the one that the
// exception with @p recurrenceId replaces. Occurrences of an all-day series
// are days, whatever TimeSpec their date-times carry.
bool isReplacedBy(const QDateTime &start, const QDateTime &recurrenceId, bool allDay)
{
    return allDay ? recurrenceId.date() == start.date() : recurrenceId == start;
}

// The length of the longest RDATE period of @p recurrence, in milliseconds.
qint64 longestRDatePeriod(const Recurrence *recurrence)
{
    qint64 longest = 0;
    const QList<QDateTime> rdates = recurrence->rDateTimes();
    for (const QDateTime &rdate : rdates) {
        const Period period = recurrence->rDateTimePeriod(rdate);
        if (period.isValid())
            longest = qMax(longest, rdate.msecsTo(period.end()));
    }
    return longest;
}

} // namespace

FreeBusyPrivate::~FreeBusyPrivate() = default;

/*
 * The busy periods of a list of events. Every occurrence of an event that
 * overlaps the window adds the part of it inside the window, of the kind
 * busyType() gives. A recurring event's occurrences are those of its
 * recurrence; those that an exception in the list replaces (an event of the
 * same uid with that recurrence id) are left out, since the exception adds its
 * own time, or none when it is cancelled or transparent. A this-and-future
 * exception also moves every later occurrence by its own shift, with its own
 * length and kind. Ranges are half-open, so an event that ends where the
 * window starts takes none of it. Overlapping and adjacent periods of one
 * kind are joined, so that the record lists each busy stretch once.
 */
void FreeBusyPrivate::addEvents(const Event::List &events)
{
    const QDateTime windowStart = m_dtStart;
    const QDateTime windowEnd = m_dtEnd;
    if (!windowStart.isValid() || !windowEnd.isValid() || windowEnd <= windowStart)
        return;

    QHash<QString, Event::List> exceptions;
    for (const Event::Ptr &event : events) {
        if (event && event->hasRecurrenceId())
            exceptions[event->uid()].append(event);
    }

    QVector<FreeBusyPeriod> found;
    const auto add = [&](const Period &period, FreeBusyPeriod::FreeBusyType type) {
        const QDateTime start = qMax(period.start(), windowStart);
        const QDateTime end = qMin(period.end(), windowEnd);
        if (!(start < end))
            return;
        FreeBusyPeriod busy(start, end);
        busy.setType(type);
        found.append(busy);
    };

    for (const Event::Ptr &event : events) {
        if (!event || !event->dtStart().isValid())
            continue;
        FreeBusyPeriod::FreeBusyType type = FreeBusyPeriod::Busy;
        const bool busy = busyType(*event, &type);
        if (!event->recurs() || event->hasRecurrenceId()) {
            if (busy)
                add(occurrencePeriod(*event, event->dtStart(), nullptr), type);
            continue;
        }

        // A series. Its exceptions may stand in for some occurrences; the
        // this-and-future ones, in the order of their recurrence ids, also
        // for the occurrences after theirs.
        const Event::List replacing = exceptions.value(event->uid());
        Event::List future;
        for (const Event::Ptr &exception : replacing) {
            if (exception->thisAndFuture())
                future.append(exception);
        }
        std::sort(future.begin(), future.end(), [](const Event::Ptr &a, const Event::Ptr &b) {
            return a->recurrenceId() < b->recurrenceId();
        });

        // The occurrences that may reach into the window start up to their
        // length before it, or a moved occurrence up to its shift before or
        // after it.
        const Recurrence *recurrence = event->recurrence();
        const Period first = occurrencePeriod(*event, event->dtStart(), recurrence);
        qint64 before = qMax(first.start().msecsTo(first.end()), longestRDatePeriod(recurrence));
        qint64 after = 0;
        for (const Event::Ptr &exception : qAsConst(future)) {
            const qint64 shift = exception->recurrenceId().msecsTo(exception->dtStart());
            const Period own = occurrencePeriod(*exception, exception->dtStart(), nullptr);
            before = qMax(before, own.start().msecsTo(own.end()) + shift);
            after = qMax(after, -shift);
        }
        if (event->allDay())
            before += msecsPerDay; // the days may be in another zone than the window

        const QList<QDateTime> times = recurrence->timesInInterval(
                windowStart.addMSecs(-before), windowEnd.addMSecs(after));
        int inForce = -1; // the last this-and-future exception at or before the occurrence
        for (const QDateTime &start : times) {
            if (!start.isValid())
                continue;
            const bool replaced = std::any_of(
                    replacing.cbegin(), replacing.cend(), [&](const Event::Ptr &exception) {
                        return isReplacedBy(start, exception->recurrenceId(), event->allDay());
                    });
            while (inForce + 1 < future.size() && future.at(inForce + 1)->recurrenceId() <= start)
                ++inForce;
            if (replaced)
                continue;
            if (inForce < 0) {
                if (busy)
                    add(occurrencePeriod(*event, start, recurrence), type);
                continue;
            }
            const Event &moved = *future.at(inForce);
            FreeBusyPeriod::FreeBusyType movedType = FreeBusyPeriod::Busy;
            if (busyType(moved, &movedType)) {
                const QDateTime movedStart =
                        start.addMSecs(moved.recurrenceId().msecsTo(moved.dtStart()));
                add(occurrencePeriod(moved, movedStart, nullptr), movedType);
            }
        }
    }

    // Joins overlapping and adjacent periods of one kind; periods of different
    // kinds are kept apart, as each FREEBUSY property carries one kind.
    std::sort(found.begin(), found.end(), [](const FreeBusyPeriod &a, const FreeBusyPeriod &b) {
        if (a.type() != b.type())
            return a.type() < b.type();
        return a.start() < b.start();
    });
    QVector<FreeBusyPeriod> joined;
    for (const FreeBusyPeriod &period : qAsConst(found)) {
        if (!joined.isEmpty() && joined.last().type() == period.type()
                && !(joined.last().end() < period.start())) {
            if (joined.last().end() < period.end()) {
                FreeBusyPeriod longer(joined.last().start(), period.end());
                longer.setType(period.type());
                joined.last() = longer;
            }
            continue;
        }
        joined.append(period);
    }
    std::stable_sort(joined.begin(), joined.end(),
            [](const FreeBusyPeriod &a, const FreeBusyPeriod &b) { return a.start() < b.start(); });
    m_busyPeriods += joined;
}

FreeBusy::FreeBusy()
    : IncidenceBase(*new FreeBusyPrivate)
{ }

FreeBusy::FreeBusy(const FreeBusy &other)
    : IncidenceBase(other, *new FreeBusyPrivate)
{
    Q_D(FreeBusy);
    d->m_dtEnd = other.d_func()->m_dtEnd;
    d->m_busyPeriods = other.d_func()->m_busyPeriods;
}

FreeBusy::FreeBusy(const QDateTime &start, const QDateTime &end)
    : FreeBusy()
{
    setDtStart(start);
    setDtEnd(end);
}

FreeBusy::FreeBusy(const Event::List &events, const QDateTime &start, const QDateTime &end)
    : FreeBusy(start, end)
{
    Q_D(FreeBusy);
    d->addEvents(events);
}

FreeBusy::FreeBusy(const QVector<Period> &busyPeriods)
    : FreeBusy()
{
    addPeriods(busyPeriods);
}

FreeBusy::FreeBusy(const QVector<FreeBusyPeriod> &busyPeriods)
    : FreeBusy()
{
    Q_D(FreeBusy);
    d->m_busyPeriods = busyPeriods;
}

FreeBusy::~FreeBusy() = default;

FreeBusy &FreeBusy::operator=(const FreeBusy &other)
{
    IncidenceBase::operator=(other);
    return *this;
}

IncidenceBase &FreeBusy::assign(const IncidenceBase &other)
{
    if (&other != this) {
        IncidenceBase::assign(other);
        if (const auto *freeBusy = dynamic_cast<const FreeBusy *>(&other)) {
            Q_D(FreeBusy);
            d->m_dtEnd = freeBusy->d_func()->m_dtEnd;
            d->m_busyPeriods = freeBusy->d_func()->m_busyPeriods;
        }
    }
    return *this;
}

bool FreeBusy::equals(const IncidenceBase &freeBusy) const
{
    if (!IncidenceBase::equals(freeBusy))
        return false;
    const auto *other = dynamic_cast<const FreeBusy *>(&freeBusy);
    return other && identical(dtEnd(), other->dtEnd()) && busyPeriods() == other->busyPeriods();
}

IncidenceBase::IncidenceType FreeBusy::type() const
{
    return TypeFreeBusy;
}

QByteArray FreeBusy::typeStr() const
{
    return QByteArrayLiteral("FreeBusy");
}

void FreeBusy::setDtStart(const QDateTime &start)
{
    IncidenceBase::setDtStart(start.toUTC());
}

void FreeBusy::setDtEnd(const QDateTime &end)
{
    Q_D(FreeBusy);
    assignField(*this, FieldDtEnd, d->m_dtEnd, end);
}

QDateTime FreeBusy::dtEnd() const
{
    Q_D(const FreeBusy);
    return d->m_dtEnd;
}

QVector<Period> FreeBusy::busyPeriods() const
{
    Q_D(const FreeBusy);
    QVector<Period> result;
    result.reserve(d->m_busyPeriods.size());
    for (const FreeBusyPeriod &period : d->m_busyPeriods)
        result.append(Period(period));
    return result;
}

QVector<FreeBusyPeriod> FreeBusy::fullBusyPeriods() const
{
    Q_D(const FreeBusy);
    return d->m_busyPeriods;
}

void FreeBusy::sortList()
{
    Q_D(FreeBusy);
    std::sort(d->m_busyPeriods.begin(), d->m_busyPeriods.end(),
            [](const FreeBusyPeriod &a, const FreeBusyPeriod &b) { return a.start() < b.start(); });
}

void FreeBusy::addPeriods(const QVector<Period> &list)
{
    Q_D(FreeBusy);
    d->m_busyPeriods.reserve(d->m_busyPeriods.size() + list.size());
    for (const Period &period : list)
        d->m_busyPeriods.append(FreeBusyPeriod(period));
    sortList();
}

void FreeBusy::addPeriods(const QVector<FreeBusyPeriod> &list)
{
    Q_D(FreeBusy);
    d->m_busyPeriods += list;
    sortList();
}

void FreeBusy::addPeriod(const QDateTime &start, const QDateTime &end)
{
    Q_D(FreeBusy);
    d->m_busyPeriods.append(FreeBusyPeriod(start, end));
    sortList();
}

void FreeBusy::addPeriod(const QDateTime &start, const Duration &duration)
{
    Q_D(FreeBusy);
    d->m_busyPeriods.append(FreeBusyPeriod(start, duration));
    sortList();
}

void FreeBusy::merge(const FreeBusy::Ptr &freeBusy)
{
    if (!freeBusy)
        return;
    const QDateTime otherStart = freeBusy->dtStart();
    const QDateTime otherEnd = freeBusy->dtEnd();
    // A missing bound of this record is taken from the other one.
    if (otherStart.isValid() && (!dtStart().isValid() || otherStart < dtStart()))
        setDtStart(otherStart);
    if (otherEnd.isValid() && (!dtEnd().isValid() || otherEnd > dtEnd()))
        setDtEnd(otherEnd);

    Q_D(FreeBusy);
    const QVector<FreeBusyPeriod> periods = freeBusy->fullBusyPeriods();
    d->m_busyPeriods.reserve(d->m_busyPeriods.size() + periods.size());
    for (const FreeBusyPeriod &period : periods)
        d->m_busyPeriods.append(FreeBusyPeriod(period.start(), period.end()));
    sortList();
}

void FreeBusy::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    if (!oldZone.isValid() || !newZone.isValid() || oldZone == newZone)
        return;
    Q_D(FreeBusy);
    IncidenceBase::shiftTimes(oldZone, newZone);
    changeField(*this, FieldDtEnd, [&] {
        d->m_dtEnd = shiftedTime(d->m_dtEnd, oldZone, newZone);
        for (FreeBusyPeriod &period : d->m_busyPeriods)
            period.shiftTimes(oldZone, newZone);
    });
}

QDateTime FreeBusy::dateTime(DateTimeRole role) const
{
    Q_UNUSED(role);
    return QDateTime();
}

void FreeBusy::setDateTime(const QDateTime &dateTime, DateTimeRole role)
{
    Q_UNUSED(dateTime);
    Q_UNUSED(role);
}

QLatin1String FreeBusy::mimeType() const
{
    return FreeBusy::freeBusyMimeType();
}

QLatin1String FreeBusy::freeBusyMimeType()
{
    return QLatin1String(freeBusyMimeTypeText);
}

bool FreeBusy::accept(Visitor &v, const IncidenceBase::Ptr &incidence)
{
    return v.visit(incidence.staticCast<FreeBusy>());
}

void FreeBusy::virtual_hook(VirtualHook id, void *data)
{
    Q_UNUSED(id);
    Q_UNUSED(data);
}

} // namespace Velmora
