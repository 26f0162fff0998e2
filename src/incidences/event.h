#ifndef VELMORA_EVENT_H
#define VELMORA_EVENT_H

#include <Velmora/velmora_export.h>
#include <Velmora/incidence.h>

#include <QDateTime>
#include <QSharedPointer>
#include <QTimeZone>
#include <QVector>

class QDataStream;

namespace Velmora {

class EventPrivate;

/**
 * An incidence with an end (or a duration) and a transparency: the kind of
 * item that blocks time in a schedule.
 */
class VELMORA_EXPORT Event : public Incidence
{
    Q_GADGET
    Q_PROPERTY(QDateTime dtEnd READ dtEnd WRITE setDtEnd)
    Q_PROPERTY(Velmora::Event::Transparency transparency READ transparency WRITE setTransparency)

public:
    /** Whether the event blocks time in free/busy computations. */
    enum Transparency {
        Opaque = 0, /**< the event blocks its time, the default */
        Transparent = 1, /**< the event leaves its time free */
    };
    Q_ENUM(Transparency)

    /** The shared handle through which events are passed around. */
    typedef QSharedPointer<Event> Ptr;
    /** A list of event handles. */
    typedef QVector<Ptr> List;

    /** A new event with a fresh uid, no start and no end, opaque. */
    Event();
    /** Copies the incidence part and the end, transparency and multi-day cache. */
    Event(const Event &other);
    /** Copies the incidence part of @p other; the event fields start empty. */
    explicit Event(const Incidence &other);
    /** Destroys the event. */
    ~Event() override;

    /** Assigns through the virtual assign(), as one change for the observers. */
    Event &operator=(const Event &other);

    /** TypeEvent. */
    IncidenceType type() const override;
    /** "Event". */
    QByteArray typeStr() const override;
    /** A new copy of this event, owned by the caller. */
    Event *clone() const override;

    /** Sets the start and forgets whether the event spans several days. */
    void setDtStart(const QDateTime &dt) override;
    /**
     * Sets the end; an invalid @p dtEnd makes the event use its duration.
     * Ignored when read-only, or when both the end and the duration flag would stay.
     */
    void setDtEnd(const QDateTime &dtEnd);
    /**
     * The stored end; else the start plus the duration (for an all-day
     * event the last day, never before the start); else the start.
     */
    virtual QDateTime dtEnd() const;
    /**
     * The date the event ends on, in the start's zone; a timed event that
     * ends exactly at midnight ends on the previous day.
     */
    QDate dateEnd() const;
    /** True if an end is stored (a duration does not count). */
    bool hasEndDate() const;

    /**
     * True if the event spans more than one day in @p zone (in its own zones
     * when @p zone is invalid). Ending at the midnight after the start day
     * does not count.
     */
    bool isMultiDay(const QTimeZone &zone = QTimeZone()) const;

    /** Shifts the incidence's times, then a stored end, from @p oldZone to @p newZone. */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;

    /** Sets the transparency; notifies and marks FieldTransparency. Ignored when read-only. */
    void setTransparency(Transparency transparency);
    /** The transparency; Opaque for a new event. */
    Transparency transparency() const;

    /** Drops a stored end, then sets the duration. */
    void setDuration(const Duration &duration) override;
    /** Sets the all-day flag and marks FieldDtEnd; ignored when read-only or unchanged. */
    void setAllDay(bool allDay) override;

    /**
     * dtStart() for the start-like roles and dtEnd() for the end-like ones. RoleAlarm
     * follows the first alarm (invalid without alarms); RoleCalendarHashing is invalid
     * for a recurring or multi-day event, RoleMove always.
     */
    QDateTime dateTime(DateTimeRole role) const override;
    /**
     * RoleEnd sets the end; RoleMove moves the event to @p dateTime keeping its
     * length (one hour without a length). Other roles are ignored.
     */
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    /** The same as eventMimeType(). */
    QLatin1String mimeType() const override;
    /** "view-calendar-day" for every occurrence. */
    QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const override;
    /** True: events can be sent in scheduling messages. */
    bool supportsGroupwareCommunication() const override;

    /** "application/x-vnd.nimbrel.calendar.event" */
    static QLatin1String eventMimeType();

    /** Calls the visitor's event overload with @p incidence, which should point to this event. */
    bool accept(Visitor &v, const IncidenceBase::Ptr &incidence) override;
    /**
     * Writes the incidence part, then the stored end, whether there is one,
     * the transparency and the multi-day cache, to the binary stream form.
     */
    void serialize(QDataStream &out) const override;
    /**
     * Reads the incidence part and the event fields directly into the data;
     * a transparency that is no Transparency value reads as Opaque.
     */
    void deserialize(QDataStream &in) override;
    /** The incidence comparison plus identical ends and equal transparency. */
    bool equals(const IncidenceBase &incidence) const override;
    /**
     * Copies an event; given another type of incidence, only the common
     * incidence part is copied.
     */
    IncidenceBase &assign(const IncidenceBase &other) override;

protected:
    /** Does nothing. */
    void virtual_hook(VirtualHook id, void *data) override;

private:
    Q_DECLARE_PRIVATE(Event)
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Event::Ptr)
Q_DECLARE_METATYPE(Velmora::Event *)

#endif
