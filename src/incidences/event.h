#ifndef VELMORA_EVENT_H
#define VELMORA_EVENT_H

#include <Velmora/velmora_export.h>
#include <Velmora/incidence.h>

#include <QDateTime>
#include <QSharedPointer>
#include <QTimeZone>
#include <QVector>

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
    enum Transparency {
        Opaque = 0,
        Transparent = 1,
    };
    Q_ENUM(Transparency)

    typedef QSharedPointer<Event> Ptr;
    typedef QVector<Ptr> List;

    Event();
    /** Copies the incidence part and the end, transparency and multi-day cache. */
    Event(const Event &other);
    /** Copies the incidence part of @p other; the event fields start empty. */
    explicit Event(const Incidence &other);
    ~Event() override;

    /** Assigns through the virtual assign(), as one change for the observers. */
    Event &operator=(const Event &other);

    IncidenceType type() const override;
    QByteArray typeStr() const override;
    Event *clone() const override;

    /** Sets the start and forgets whether the event spans several days. */
    void setDtStart(const QDateTime &dt) override;
    /** Sets the end; an invalid @p dtEnd makes the event use its duration. */
    void setDtEnd(const QDateTime &dtEnd);
    /** The stored end; else the start plus the duration (for an all-day
        event the last day, never before the start); else the start. */
    virtual QDateTime dtEnd() const;
    /** The date the event ends on, in the start's zone; a timed event that
        ends exactly at midnight ends on the previous day. */
    QDate dateEnd() const;
    /** True if an end is stored (a duration does not count). */
    bool hasEndDate() const;

    /** True if the event spans more than one day in @p zone (in its own zones
        when @p zone is invalid). Ending at the midnight after the start day
        does not count. */
    bool isMultiDay(const QTimeZone &zone = QTimeZone()) const;

    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;

    void setTransparency(Transparency transparency);
    Transparency transparency() const;

    /** Drops a stored end, then sets the duration. */
    void setDuration(const Duration &duration) override;
    void setAllDay(bool allDay) override;

    QDateTime dateTime(DateTimeRole role) const override;
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    QLatin1String mimeType() const override;
    QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const override;
    bool supportsGroupwareCommunication() const override;

    /** "application/x-vnd.nimbrel.calendar.event" */
    static QLatin1String eventMimeType();

    bool accept(Visitor &v, const IncidenceBase::Ptr &incidence) override;
    bool equals(const IncidenceBase &incidence) const override;
    /** Copies an event; given another type of incidence, only the common
        incidence part is copied. */
    IncidenceBase &assign(const IncidenceBase &other) override;

protected:
    void virtual_hook(VirtualHook id, void *data) override;

private:
    Q_DECLARE_PRIVATE(Event)
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Event::Ptr)
Q_DECLARE_METATYPE(Velmora::Event *)

#endif
