#include <Velmora/freebusy.h>
#include "freebusy_p.h"
#include "componenttime_p.h"
#include <Velmora/identical.h>
#include "logging_p.h"
#include <Velmora/recurrence.h>

#include <algorithm>

namespace Velmora {

namespace {

constexpr char freeBusyMimeTypeText[] = "application/x-vnd.nimbrel.calendar.freebusy";

// The part of [start, end] inside [windowStart, windowEnd], or nothing if the
// two do not overlap. A period that covers the whole window is busy all
// through it, so it is clipped like any other.
bool clipToWindow(
        QDateTime &start, QDateTime &end, const QDateTime &windowStart, const QDateTime &windowEnd)
{
    // Milliseconds count: an all-day period ends at 23:59:59.999.
    if (windowEnd.msecsTo(start) > 0 || end.msecsTo(windowStart) > 0)
        return false;
    if (start.msecsTo(windowStart) > 0)
        start = windowStart;
    if (windowEnd.msecsTo(end) >= 0)
        end = windowEnd;
    return true;
}

} // namespace

FreeBusyPrivate::~FreeBusyPrivate() = default;

/*
 * The busy periods of a list of events: every opaque event contributes the
 * periods of its occurrences that touch the window. All-day events block
 * their days from 00:00:00.000 to 23:59:59.999. For a recurring event each
 * day of the window is asked whether an occurrence starts on it, or, for an
 * event lasting several days, on one of the days before it that still reach
 * it. Occurrences are built in the event's own time spec and keep the event's
 * length, so an occurrence ending after midnight or in another zone blocks the
 * right instants.
 */
void FreeBusyPrivate::addEvents(
        const Event::List &events, const QDateTime &start, const QDateTime &end)
{
    const QDateTime windowStart = m_dtStart;
    const QDateTime windowEnd = m_dtEnd;
    const qint64 days = start.date().daysTo(end.date());

    for (const Event::Ptr &source : events) {
        if (!source || source->transparency() == Event::Transparent)
            continue;

        Event::Ptr event = source;
        if (event->allDay()) {
            // Work on a timed copy covering the whole days. The copy must take
            // the new times even when the event itself is read-only.
            event = Event::Ptr(source->clone());
            event->setReadOnly(false);
            const QDateTime dayStart =
                    makeDateTime(event->dtStart().date(), QTime(0, 0), event->dtStart());
            const QDateTime dayEnd =
                    makeDateTime(event->dtEnd().date(), QTime(23, 59, 59, 999), event->dtEnd());
            qCDebug(lcVelmora) << "All-day event";
            qCDebug(lcVelmora) << "Use:" << dayStart.toString() << "to" << dayEnd.toString();
            event->setAllDay(false);
            event->setDtStart(dayStart);
            event->setDtEnd(dayEnd);
        }

        const QDateTime eventStart = event->dtStart();
        const QDateTime eventEnd = event->dtEnd();
        const qint64 lengthMSecs = eventStart.msecsTo(eventEnd);
        const QTimeZone eventZone = eventStart.timeZone();
        const int firstPeriod = m_busyPeriods.size();

        // One period per occurrence: a multi-day occurrence is met from each
        // day it covers, the first occurrence once more at the end.
        const auto offer = [&](const QDateTime &s, const QDateTime &e) {
            QDateTime clippedStart = s;
            QDateTime clippedEnd = e;
            if (!clipToWindow(clippedStart, clippedEnd, windowStart, windowEnd))
                return;
            for (int i = firstPeriod; i < m_busyPeriods.size(); ++i) {
                if (m_busyPeriods.at(i).start() == clippedStart
                        && m_busyPeriods.at(i).end() == clippedEnd) {
                    return;
                }
            }
            m_busyPeriods.append(FreeBusyPeriod(clippedStart, clippedEnd));
        };
        const auto occurrenceAt = [&](const QDate &date) {
            return makeDateTime(date, eventStart.time(), eventStart);
        };

        if (event->recurs()) {
            const bool multiDay = event->isMultiDay();
            const qint64 extraDays = eventStart.daysTo(eventEnd);
            for (qint64 i = 0; i <= days; ++i) {
                const QDate day = start.date().addDays(i);
                if (multiDay) {
                    for (qint64 x = 0; x <= extraDays; ++x) {
                        const QDate first = day.addDays(-x);
                        if (event->recursOn(first, eventZone)) {
                            const QDateTime s = occurrenceAt(first);
                            offer(s, s.addMSecs(lengthMSecs));
                            break;
                        }
                    }
                } else if (event->recursOn(day, eventZone)) {
                    const QDateTime s = occurrenceAt(day);
                    offer(s, s.addMSecs(lengthMSecs));
                }
            }
        }
        offer(eventStart, eventEnd);
    }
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
    d->addEvents(events, start, end);
    sortList();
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
