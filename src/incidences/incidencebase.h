#ifndef VELMORA_INCIDENCEBASE_H
#define VELMORA_INCIDENCEBASE_H

#include <Velmora/attendee.h>
#include <Velmora/customproperties.h>
#include <Velmora/duration.h>
#include <Velmora/person.h>
#include <Velmora/velmora_export.h>

#include <QDateTime>
#include <QMetaType>
#include <QScopedPointer>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVector>

#include <type_traits>

class QDataStream;
class QDebug;
class QTimeZone;

namespace Velmora {

class Event;
class Todo;
class Journal;
class FreeBusy;
class Incidence;
class IncidenceBasePrivate;

/**
 * The abstract base of every calendar component: events, to-dos and journals
 * (through Incidence) and free/busy records.
 *
 * It holds what all components share (identity, start, organizer, attendees,
 * comments, contacts, URL, duration, modification time), records which fields
 * changed since the last save (dirty fields) and tells its observers about
 * every change: each notifying setter calls update() before and updated()
 * after the change, and a startUpdates()/endUpdates() group folds any number
 * of changes into one pair of notifications.
 */
class VELMORA_EXPORT IncidenceBase : public CustomProperties
{
    Q_GADGET
    Q_PROPERTY(QString uid READ uid WRITE setUid)
    Q_PROPERTY(QDateTime lastModified READ lastModified WRITE setLastModified)
    Q_PROPERTY(QDateTime dtStart READ dtStart WRITE setDtStart)
    Q_PROPERTY(bool allDay READ allDay WRITE setAllDay)
    Q_PROPERTY(Velmora::Person organizer READ organizer WRITE setOrganizer)
    Q_PROPERTY(QVariantList attendees READ attendeesVariant)
    Q_PROPERTY(QUrl url READ url WRITE setUrl)

public:
    /** The shared handle through which components are passed around. */
    typedef QSharedPointer<IncidenceBase> Ptr;

    /** The concrete type of a component, as answered by type(). */
    enum IncidenceType {
        TypeEvent = 0, /**< an Event */
        TypeTodo, /**< a Todo */
        TypeJournal, /**< a Journal */
        TypeFreeBusy /**< a FreeBusy record */
    };

    /** The date-time a caller wants from dateTime(); each type answers its own. */
    enum DateTimeRole {
        RoleAlarmStartOffset = 0, /**< the base of an alarm offset measured from the start */
        RoleAlarmEndOffset, /**< the base of an alarm offset measured from the end */
        RoleSort, /**< the date-time by which lists of incidences are sorted */
        RoleCalendarHashing, /**< the date under which a calendar indexes the incidence */
        RoleStartTimeZone, /**< the date-time whose zone is the start zone */
        RoleEndTimeZone, /**< the date-time whose zone is the end zone */
        RoleEndRecurrenceBase, /**< the end of the first occurrence, from which later ends follow */
        RoleEnd, /**< the end */
        RoleDisplayEnd, /**< the end shown to a user */
        RoleAlarm, /**< the date-time the first alarm of the incidence refers to */
        RoleRecurrenceStart, /**< the start of the recurrence */
        RoleDisplayStart, /**< the start shown to a user */
        RoleMove /**< for setDateTime() only: move the incidence to the given date-time */
    };

    /** The parts of a component whose changes are recorded in the dirty set. */
    enum Field {
        FieldDtStart = 0, /**< the start, or the all-day flag of a component with a start */
        FieldDtEnd, /**< the end of an event or free/busy record */
        FieldLastModified, /**< the last-modified time */
        FieldDescription, /**< the description */
        FieldSummary, /**< the summary */
        FieldLocation, /**< the location */
        FieldCompleted, /**< the completion time of a to-do */
        FieldPercentComplete, /**< the progress of a to-do */
        FieldDtDue, /**< the due date-time of a to-do */
        FieldCategories, /**< the categories */
        FieldRelatedTo, /**< the related-to uids */
        FieldRecurrence, /**< the recurrence reported a change */
        FieldAttachment, /**< the attachments */
        FieldSecrecy, /**< the secrecy */
        FieldStatus, /**< the status or custom status */
        FieldTransparency, /**< the transparency of an event */
        FieldResources, /**< the resources */
        FieldPriority, /**< the priority */
        FieldGeoLatitude, /**< the latitude */
        FieldGeoLongitude, /**< the longitude */
        FieldRecurrenceId, /**< the recurrence id, or the current occurrence of a to-do */
        FieldAlarms, /**< alarms added, removed, cleared or shifted */
        FieldSchedulingId, /**< the scheduling id */
        FieldAttendees, /**< the attendees */
        FieldOrganizer, /**< the organizer */
        FieldCreated, /**< the creation time */
        FieldRevision, /**< the revision */
        FieldDuration, /**< the duration */
        FieldContact, /**< the contacts */
        FieldComment, /**< the comments */
        FieldUid, /**< the uid */
        FieldUnknown, /**< the whole object was assigned */
        FieldUrl, /**< the URL */
        FieldConferences, /**< the conferences */
        FieldColor /**< the color */
    };

    /** The parameter of the extension point virtual_hook(); no hook is defined. */
    enum VirtualHook {};

    /**
     * Learns about every change of the incidences it is registered with.
     * Observers are not owned and must unregister before they are destroyed.
     */
    class VELMORA_EXPORT IncidenceObserver
    {
    public:
        /** Destroys the observer; it must have been unregistered first. */
        virtual ~IncidenceObserver();
        /** A change of the incidence with this uid and recurrence id is about to happen. */
        virtual void incidenceUpdate(const QString &uid, const QDateTime &recurrenceId) = 0;
        /** A change of the incidence with this uid and recurrence id has happened. */
        virtual void incidenceUpdated(const QString &uid, const QDateTime &recurrenceId) = 0;
    };

    /**
     * Double dispatch on the concrete type of a component: accept() calls the
     * visit() overload of the component's type. Every visit answers false
     * unless overridden.
     */
    class VELMORA_EXPORT Visitor
    {
    public:
        /** Destroys the visitor. */
        virtual ~Visitor();
        /** Called by Event::accept() with the event; answers false unless overridden. */
        virtual bool visit(const QSharedPointer<Event> &event);
        /** Called by Todo::accept() with the to-do; answers false unless overridden. */
        virtual bool visit(const QSharedPointer<Todo> &todo);
        /** Called by Journal::accept() with the journal; answers false unless overridden. */
        virtual bool visit(const QSharedPointer<Journal> &journal);
        /** Called by FreeBusy::accept() with the record; answers false unless overridden. */
        virtual bool visit(const QSharedPointer<FreeBusy> &freeBusy);
    };

    /** Destroys the component; registered observers are not told. */
    ~IncidenceBase() override;

    /**
     * Starts an update group, calls the virtual assign() and ends the group, so
     * observers see one update/updated pair. The observers of this object stay.
     */
    IncidenceBase &operator=(const IncidenceBase &other);

    /** True if both have the same concrete type and equals() holds. */
    bool operator==(const IncidenceBase &other) const;
    /** The negation of operator==(). */
    bool operator!=(const IncidenceBase &other) const;

    /**
     * Calls the visitor's visit() for the concrete type with @p incidence (which
     * should point to this object) cast to that type; the base answers false.
     */
    virtual bool accept(Visitor &v, const IncidenceBase::Ptr &incidence);

    /** The concrete type of this component. */
    virtual IncidenceType type() const = 0;
    /** The name of the concrete type: "Event", "Todo", "Journal" or "FreeBusy". */
    virtual QByteArray typeStr() const = 0;

    /** Sets the uid; notifies and marks FieldUid unless it is unchanged. Applies when read-only. */
    void setUid(const QString &uid);
    /** The unique id, never empty for a new component. */
    QString uid() const;
    /** The uid as a URL: "urn:x-ical:" followed by the uid. */
    QUrl uri() const;

    /**
     * Stores @p lm converted to UTC in whole seconds and marks FieldLastModified,
     * without notification; an invalid time is stored as invalid.
     */
    virtual void setLastModified(const QDateTime &lm);
    /** The last-modification time in UTC, or invalid. */
    QDateTime lastModified() const;

    /**
     * Keeps @p stamp, converted to UTC in whole seconds, as the DTSTAMP that a
     * writer gives this incidence instead of lastModified(): the iCalendar
     * reader sets it where a component's DTSTAMP differs from its
     * LAST-MODIFIED. setLastModified() with another time clears it, so that a
     * changed incidence is stamped with its change. An invalid time clears
     * it; no notification.
     */
    void setDtStamp(const QDateTime &stamp);
    /** The time kept by setDtStamp(), in UTC; invalid if none. */
    QDateTime dtStamp() const;

    /** Sets the organizer; always notifies and marks FieldOrganizer. */
    void setOrganizer(const Person &organizer);
    /** Parses an address text (a leading "MAILTO:" in any case is dropped) into a person. */
    void setOrganizer(const QString &organizer);
    /** The organizer; an empty person if none was set. */
    Person organizer() const;

    /** Makes the setters that test the flag do nothing. No notification. */
    virtual void setReadOnly(bool readOnly);
    /** True if the component is read-only; false for a new component. */
    bool isReadOnly() const;

    /**
     * Sets the start. An invalid start is applied too, with a warning for types
     * other than to-dos. A start identical to the current one changes nothing.
     */
    virtual void setDtStart(const QDateTime &dtStart);
    /** The start, or invalid if the component has none. A floating start
        (Qt::LocalTime) is wall-clock time, read in the zone a query is asked in,
        not in the process's zone. */
    virtual QDateTime dtStart() const;

    /** Sets the duration and the has-duration flag; notifies and marks FieldDuration. */
    virtual void setDuration(const Duration &duration);
    /** The stored duration; 0 seconds if none was set. */
    Duration duration() const;
    /** Stores the flag only, without notification or dirty mark. */
    void setHasDuration(bool hasDuration);
    /** True if the length is given by duration() rather than by an end. */
    bool hasDuration() const;

    /** Sets the all-day flag; ignored when read-only or unchanged. */
    virtual void setAllDay(bool allDay);
    /** True if the date-times count as dates and their time of day is ignored;
        such a date is the same date in every zone. */
    bool allDay() const;

    /**
     * Moves the date-times that show a wall-clock time in @p oldZone to the same
     * wall-clock time in @p newZone; notifies. The start stays unless both zones are valid.
     */
    virtual void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    /** The date-time that plays @p role for this type; invalid where the type has none. */
    virtual QDateTime dateTime(DateTimeRole role) const = 0;
    /** Sets the date-time that plays @p role; roles the type does not handle are ignored. */
    virtual void setDateTime(const QDateTime &dateTime, DateTimeRole role) = 0;
    /** The MIME type of this type of component. */
    virtual QLatin1String mimeType() const = 0;

    /** The recurrence id; invalid for components that cannot have one. */
    virtual QDateTime recurrenceId() const;

    /** Sets the URL; always notifies and marks FieldUrl. Applies when read-only. */
    void setUrl(const QUrl &url);
    /** The URL, or an empty URL. */
    QUrl url() const;

    /** Appends a comment (empty text too); notifies and marks FieldComment. */
    void addComment(const QString &comment);
    /** Removes the first equal comment; false, without notification, if there is none. */
    bool removeComment(const QString &comment);
    /** Removes all comments; notifies and marks FieldComment even when there are none. */
    void clearComments();
    /** The comments in the order they were added. */
    QStringList comments() const;

    /** Appends a contact; notifies and marks FieldContact. An empty text is ignored. */
    void addContact(const QString &contact);
    /** Removes the first equal contact; false, without notification, if there is none. */
    bool removeContact(const QString &contact);
    /** Removes all contacts; notifies and marks FieldContact even when there are none. */
    void clearContacts();
    /** The contacts in the order they were added. */
    QStringList contacts() const;

    /**
     * Appends a copy of @p attendee (duplicates too); ignored for a null attendee or
     * when read-only. With @p doUpdate false the caller notifies and marks the field itself.
     */
    void addAttendee(const Attendee &attendee, bool doUpdate = true);
    /**
     * Replaces the attendees (null ones are skipped) through clearAttendees() and
     * addAttendee(); ignored when read-only.
     */
    void setAttendees(const Attendee::List &attendees, bool doUpdate = true);
    /** Removes all attendees; notifies and marks FieldAttendees. Ignored when read-only. */
    void clearAttendees();
    /** The attendees in the order they were added. */
    Attendee::List attendees() const;
    /** The number of attendees. */
    int attendeeCount() const;
    /** The first attendee with exactly this email, or a null attendee. */
    Attendee attendeeByMail(const QString &email) const;
    /**
     * The first attendee whose email is one of @p emails or @p email (compared
     * case-sensitively), or a null attendee.
     */
    Attendee attendeeByMails(const QStringList &emails, const QString &email = QString()) const;
    /** The first attendee with this uid, or a null attendee. */
    Attendee attendeeByUid(const QString &uid) const;

    /** Adds @p field to the dirty set, without notification. */
    void setFieldDirty(Field field);
    /** The fields changed since the last reset; empty for a new incidence. */
    QSet<Field> dirtyFields() const;
    /** Replaces the dirty set, without notification; values that are not a Field are dropped. */
    void setDirtyFields(const QSet<Field> &fields);
    /** Empties the dirty set, without notification. */
    void resetDirtyFields();

    /** Adds @p observer unless it is null or already registered; it is not owned. */
    void registerObserver(IncidenceObserver *observer);
    /** Removes every registration of @p observer; an unknown observer is ignored. */
    void unRegisterObserver(IncidenceObserver *observer);

    /** Tells every observer that a change is about to happen; nothing inside an update group. */
    void update();
    /**
     * Tells every observer that a change has happened; inside an update group it
     * only remembers the change for endUpdates().
     */
    void updated();
    /** Calls update() and opens an update group; groups nest. */
    void startUpdates();
    /**
     * Closes an update group; closing the outermost one after a change calls updated().
     * Does nothing when no group is open.
     */
    void endUpdates();

    /**
     * Compares the shared fields (not last-modified, comments, contacts or the
     * read-only flag). Subclasses extend it.
     */
    virtual bool equals(const IncidenceBase &other) const;
    /**
     * Copies the shared fields and the read-only flag from @p other, then
     * replaces the dirty set by {FieldUnknown}. Subclasses extend it.
     */
    virtual IncidenceBase &assign(const IncidenceBase &other);

    /**
     * Writes the type-specific part of the binary stream form, which follows the
     * common part that operator<<() writes; the base writes nothing.
     */
    virtual void serialize(QDataStream &out) const;
    /**
     * Reads the type-specific part of the binary stream form directly into the
     * data, without notifications or dirty marks; the base reads nothing.
     */
    virtual void deserialize(QDataStream &in);

    /** The magic number at the head of a serialized incidence, 0xCA1C012E. */
    static quint32 magicSerializationIdentifier();

protected:
    /** Creates the base data and assigns a fresh unique id, which marks FieldUid. */
    IncidenceBase();
    /** As above with the private object of a subclass, which this object owns. */
    explicit IncidenceBase(IncidenceBasePrivate &dd);
    /**
     * Copies the shared fields and the read-only flag; observers, dirty fields
     * and the update level are not copied.
     */
    IncidenceBase(const IncidenceBase &other);
    /**
     * As above into @p dd, a new default-constructed private object of the
     * subclass; each level of the copy constructors fills its own part of it.
     */
    IncidenceBase(const IncidenceBase &other, IncidenceBasePrivate &dd);

    /** Calls update(): a change of the custom properties is about to happen. */
    void customPropertyUpdate() override;
    /** Calls updated(): a change of the custom properties has happened. */
    void customPropertyUpdated() override;

    /** Extension point for later versions; every class implements it as doing nothing. */
    virtual void virtual_hook(VirtualHook id, void *data) = 0;

    /** The private data of all levels of the hierarchy, owned by this object. */
    QScopedPointer<IncidenceBasePrivate> d_ptr;

private:
    // The binary stream form reads the shared fields directly, without
    // notifications or dirty marks.
    friend VELMORA_EXPORT QDataStream &operator<<(
            QDataStream &out, const QSharedPointer<IncidenceBase> &incidence);
    friend VELMORA_EXPORT QDataStream &operator>>(
            QDataStream &in, QSharedPointer<IncidenceBase> &incidence);

    QVariantList attendeesVariant() const;

    bool m_readOnly = false;

    Q_DECLARE_PRIVATE(IncidenceBase)
};

/**
 * Writes @p incidence to @p out in the binary stream format: the magic number
 * (quint32 0xCA1C012E), the format version (quint32 1), type(), the custom
 * properties, last-modified time and start as legacy date-times (see
 * deserializeLegacyDateTimeAsQDateTime()), organizer, uid, duration, the
 * all-day and has-duration flags, comments, contacts, the attendee count, the
 * URL and the attendees, then the type-specific part through serialize().
 * Volatile custom properties are not written. A null @p incidence writes nothing.
 *
 * A round trip writes a handle of any incidence type and reads into an
 * existing object of the same type:
 * @code
 * QByteArray bytes;
 * QDataStream out(&bytes, QIODevice::WriteOnly);
 * out << event;                               // an Event::Ptr
 *
 * Event::Ptr copy(new Event);
 * QDataStream in(bytes);
 * in >> copy;
 * if (in.status() != QDataStream::Ok)         // not an event, or damaged
 *     return;
 * @endcode
 * Both ends must use the same QDataStream::version().
 */
VELMORA_EXPORT QDataStream &operator<<(
        QDataStream &out, const QSharedPointer<IncidenceBase> &incidence);
/**
 * Reads an incidence written by operator<<() into the existing object that
 * @p incidence points to, which must be of the type written. The fields are
 * stored directly, without setters, notifications or dirty marks, then
 * deserialize() reads the type-specific part. A stream that does not begin
 * with the magic number is rejected with the warning "Invalid magic on
 * serialized data", one of a later version than 1 with "Invalid version on
 * serialized data", and one that holds another type than the object's with
 * "Serialized incidence has another type"; in each case the stream's status
 * becomes QDataStream::ReadCorruptData and the incidence stays as it was.
 * Lists and counts are read only as far as the stream holds data: after a
 * stream error the incidence keeps what was read completely. A URL that does
 * not parse as a valid one reads as an empty URL, any other as its fully
 * encoded form reads, so that it equals the URL it writes as. A null
 * @p incidence reads nothing.
 */
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, QSharedPointer<IncidenceBase> &incidence);

namespace StreamDetail {
// The handles of the subclasses take the IncidenceBase::Ptr forms above. A
// plain overload would need a user-defined conversion from QSharedPointer<T>,
// which on Qt 5 competes with QSharedPointer's implicit conversion to a
// boolean and QDataStream::operator<<(bool); an exact template match wins.
// FreeBusy::Ptr keeps its own exact overloads (freebusy.h).
template <typename T>
using IfIncidenceSubclass = std::enable_if_t<std::is_base_of<IncidenceBase, T>::value
        && !std::is_same<std::remove_cv_t<T>, IncidenceBase>::value>;
} // namespace StreamDetail

/** As the IncidenceBase::Ptr form, for a handle of any subclass (Event::Ptr, Todo::Ptr, ...). */
template <typename T, typename = StreamDetail::IfIncidenceSubclass<T>>
QDataStream &operator<<(QDataStream &out, const QSharedPointer<T> &incidence)
{
    return out << incidence.template staticCast<IncidenceBase>();
}
/**
 * As the IncidenceBase::Ptr form, into the object of a handle of any subclass;
 * the stream must hold an incidence of that object's type.
 */
template <typename T, typename = StreamDetail::IfIncidenceSubclass<T>>
QDataStream &operator>>(QDataStream &in, QSharedPointer<T> &incidence)
{
    QSharedPointer<IncidenceBase> base = incidence;
    return in >> base;
}

#ifndef QT_NO_DEBUG_STREAM
/**
 * Writes a one-line description of @p incidence for debugging: the type, uid, summary,
 * times and recurrence, such as Velmora::Event(uid "abc", "Team meeting",
 * 2025-03-10T09:00:00+01:00[Europe/Berlin] – 10:00, recurs). A null pointer gives
 * "Velmora::Incidence(null)".
 */
VELMORA_EXPORT QDebug operator<<(QDebug debug, const QSharedPointer<IncidenceBase> &incidence);
/** As the IncidenceBase::Ptr form; chosen over Qt's generic shared-pointer output. */
VELMORA_EXPORT QDebug operator<<(QDebug debug, const QSharedPointer<Incidence> &incidence);
/** As the IncidenceBase::Ptr form; chosen over Qt's generic shared-pointer output. */
VELMORA_EXPORT QDebug operator<<(QDebug debug, const QSharedPointer<Event> &event);
/** As the IncidenceBase::Ptr form; chosen over Qt's generic shared-pointer output. */
VELMORA_EXPORT QDebug operator<<(QDebug debug, const QSharedPointer<Todo> &todo);
/** As the IncidenceBase::Ptr form; chosen over Qt's generic shared-pointer output. */
VELMORA_EXPORT QDebug operator<<(QDebug debug, const QSharedPointer<Journal> &journal);
/** As the IncidenceBase::Ptr form; chosen over Qt's generic shared-pointer output. */
VELMORA_EXPORT QDebug operator<<(QDebug debug, const QSharedPointer<FreeBusy> &freeBusy);
#endif

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::IncidenceBase *)
Q_DECLARE_METATYPE(Velmora::IncidenceBase::Ptr)

#endif
