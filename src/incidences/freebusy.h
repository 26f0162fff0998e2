#ifndef VELMORA_FREEBUSY_H
#define VELMORA_FREEBUSY_H

#include <Velmora/velmora_export.h>
#include <Velmora/event.h>
#include <Velmora/freebusyperiod.h>
#include <Velmora/incidencebase.h>
#include <Velmora/period.h>

#include <QDateTime>
#include <QSharedPointer>
#include <QTimeZone>
#include <QVector>

class QDataStream;

namespace Velmora {

class FreeBusyPrivate;

/**
 * When a person is busy between a start and an end: a list of busy periods.
 * It can be computed from a list of events, merged with another record, and
 * is written as an iCalendar VFREEBUSY component.
 */
class VELMORA_EXPORT FreeBusy : public IncidenceBase
{
public:
    /** The shared handle through which free/busy records are passed around. */
    typedef QSharedPointer<FreeBusy> Ptr;
    /** A list of free/busy handles. */
    typedef QVector<Ptr> List;

    /** An empty record with invalid start and end. */
    FreeBusy();
    /** Copies the common part, the end and the periods of @p other. */
    FreeBusy(const FreeBusy &other);
    /** An empty record from @p start (stored in UTC) to @p end. */
    FreeBusy(const QDateTime &start, const QDateTime &end);
    /** The busy periods of @p events between @p start and @p end (RFC 5545
        §3.2.9, RFC 4791 §7.10): the part inside the window of every occurrence
        that overlaps it, as a half-open range. A transparent or cancelled
        event takes no time, a tentative one is BusyTentative, every other one
        Busy. All-day events take their days from midnight to midnight, in
        their own TimeSpec. An event of the list with a recurrence id
        replaces that occurrence of its series (of the same uid), so a moved
        occurrence is busy at its new time only and a cancelled one is free; a
        this-and-future exception also moves the later occurrences. Overlapping
        or adjacent periods of one kind are joined; the result is sorted by
        start. Summaries and locations are not given. No periods when the
        window is invalid or empty. */
    FreeBusy(const Event::List &events, const QDateTime &start, const QDateTime &end);
    /** A record holding @p busyPeriods, sorted by start. */
    explicit FreeBusy(const QVector<Period> &busyPeriods);
    /** A record holding @p busyPeriods in the given order. */
    explicit FreeBusy(const QVector<FreeBusyPeriod> &busyPeriods);
    /** Destroys the record. */
    ~FreeBusy() override;

    /** Assigns through the virtual assign(), as one change for the observers. */
    FreeBusy &operator=(const FreeBusy &other);

    /** TypeFreeBusy. */
    IncidenceType type() const override;
    /** "FreeBusy". */
    QByteArray typeStr() const override;

    /** Stores @p start converted to UTC. */
    void setDtStart(const QDateTime &start) override;
    /** Stores @p end as given; notifies and marks FieldDtEnd. */
    void setDtEnd(const QDateTime &end);
    /** The end of the record, or invalid. */
    virtual QDateTime dtEnd() const;

    /** The busy periods without their summaries, locations and kinds, in stored order. */
    QVector<Period> busyPeriods() const;
    /** The busy periods with their summaries, locations and kinds, in stored order. */
    QVector<FreeBusyPeriod> fullBusyPeriods() const;

    /** Appends @p list as periods of kind Unknown, then sorts all periods by start. */
    void addPeriods(const QVector<Period> &list);
    /** Appends @p list, then sorts all periods by start. */
    void addPeriods(const QVector<FreeBusyPeriod> &list);
    /** Appends the period from @p start to @p end, then sorts all periods by start. */
    void addPeriod(const QDateTime &start, const QDateTime &end);
    /** Appends the period of @p duration from @p start, then sorts all periods by start. */
    void addPeriod(const QDateTime &start, const Duration &duration);

    /** Sorts the periods by start; the order of periods with equal starts is
        not kept. */
    void sortList();

    /** Widens start and end to cover @p freeBusy and appends its periods as
        plain periods (summary, location and kind are not taken). Overlapping
        periods are not joined. */
    void merge(const FreeBusy::Ptr &freeBusy);

    /** Moves start, end and all periods to @p newZone keeping the clock
        times they show in @p oldZone; nothing unless both zones are valid and
        differ. */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;

    /** Invalid for every role. */
    QDateTime dateTime(DateTimeRole role) const override;
    /** Does nothing. */
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    /** The same as freeBusyMimeType(). */
    QLatin1String mimeType() const override;
    /** "application/x-vnd.nimbrel.calendar.freebusy" */
    static QLatin1String freeBusyMimeType();

    /**
     * Calls the visitor's free/busy overload with @p incidence, which should point to
     * this record.
     */
    bool accept(Visitor &v, const IncidenceBase::Ptr &incidence) override;
    /**
     * The common comparison plus identical ends and equal periods (compared as plain
     * periods, in order).
     */
    bool equals(const IncidenceBase &freeBusy) const override;
    /** Copies the common part and, from another record, the end and the periods. */
    IncidenceBase &assign(const IncidenceBase &other) override;

protected:
    /** Does nothing. */
    void virtual_hook(VirtualHook id, void *data) override;

private:
    Q_DECLARE_PRIVATE(FreeBusy)
};

/**
 * Writes @p freeBusy to @p out in the binary stream format: one QString holding
 * the iCalendar text of an iTIP PUBLISH message for the record, as
 * ICalFormat::createScheduleMessage() writes it. A null @p freeBusy writes nothing.
 */
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const FreeBusy::Ptr &freeBusy);
/**
 * Reads the text written by operator<<() and replaces @p freeBusy by the record
 * that ICalFormat::parseFreeBusy() makes of it. If the text yields none, the
 * debug messages "Error parsing free/busy" and the text itself are logged and
 * @p freeBusy becomes null.
 */
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, FreeBusy::Ptr &freeBusy);

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::FreeBusy::Ptr)

#endif
