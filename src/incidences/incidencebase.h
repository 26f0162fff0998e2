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

class QDataStream;
class QTimeZone;

namespace Velmora {

class Event;
class Todo;
class Journal;
class FreeBusy;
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
    typedef QSharedPointer<IncidenceBase> Ptr;

    enum IncidenceType { TypeEvent = 0, TypeTodo, TypeJournal, TypeFreeBusy };

    /// The date-time a caller wants from dateTime(); each type answers its own.
    enum DateTimeRole {
        RoleAlarmStartOffset = 0,
        RoleAlarmEndOffset,
        RoleSort,
        RoleCalendarHashing,
        RoleStartTimeZone,
        RoleEndTimeZone,
        RoleEndRecurrenceBase,
        RoleEnd,
        RoleDisplayEnd,
        RoleAlarm,
        RoleRecurrenceStart,
        RoleDisplayStart,
        RoleMove
    };

    /// The parts of a component whose changes are recorded in the dirty set.
    enum Field {
        FieldDtStart = 0,
        FieldDtEnd,
        FieldLastModified,
        FieldDescription,
        FieldSummary,
        FieldLocation,
        FieldCompleted,
        FieldPercentComplete,
        FieldDtDue,
        FieldCategories,
        FieldRelatedTo,
        FieldRecurrence,
        FieldAttachment,
        FieldSecrecy,
        FieldStatus,
        FieldTransparency,
        FieldResources,
        FieldPriority,
        FieldGeoLatitude,
        FieldGeoLongitude,
        FieldRecurrenceId,
        FieldAlarms,
        FieldSchedulingId,
        FieldAttendees,
        FieldOrganizer,
        FieldCreated,
        FieldRevision,
        FieldDuration,
        FieldContact,
        FieldComment,
        FieldUid,
        FieldUnknown,
        FieldUrl,
        FieldConferences,
        FieldColor
    };

    /// The parameter of the extension point virtual_hook(); no hook is defined.
    enum VirtualHook {};

    /**
     * Learns about every change of the incidences it is registered with.
     * Observers are not owned and must unregister before they are destroyed.
     */
    class VELMORA_EXPORT IncidenceObserver
    {
    public:
        virtual ~IncidenceObserver();
        /// A change of the incidence with this uid and recurrence id is about to happen.
        virtual void incidenceUpdate(const QString &uid, const QDateTime &recurrenceId) = 0;
        /// A change of the incidence with this uid and recurrence id has happened.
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
        virtual ~Visitor();
        virtual bool visit(const QSharedPointer<Event> &event);
        virtual bool visit(const QSharedPointer<Todo> &todo);
        virtual bool visit(const QSharedPointer<Journal> &journal);
        virtual bool visit(const QSharedPointer<FreeBusy> &freeBusy);
    };

    ~IncidenceBase() override;

    /// Starts an update group, calls the virtual assign() and ends the group,
    /// so observers see one update/updated pair. Observers of this object stay.
    IncidenceBase &operator=(const IncidenceBase &other);

    /// Equal concrete types and equals().
    bool operator==(const IncidenceBase &other) const;
    bool operator!=(const IncidenceBase &other) const;

    /// Calls the visitor's visit() for the concrete type with @p incidence cast
    /// to that type; the base answers false.
    virtual bool accept(Visitor &v, const IncidenceBase::Ptr &incidence);

    virtual IncidenceType type() const = 0;
    /// "Event", "Todo", "Journal" or "FreeBusy".
    virtual QByteArray typeStr() const = 0;

    /// Sets the uid; notifies and marks FieldUid unless it is unchanged.
    void setUid(const QString &uid);
    QString uid() const;
    /// The uid as a URL: "urn:x-ical:" followed by the uid.
    QUrl uri() const;

    /// Stores @p lm converted to UTC in whole seconds and marks FieldLastModified,
    /// without notification.
    virtual void setLastModified(const QDateTime &lm);
    QDateTime lastModified() const;

    /// Sets the organizer; notifies and marks FieldOrganizer.
    void setOrganizer(const Person &organizer);
    /// Parses an address text (a leading "MAILTO:" in any case is dropped) into a person.
    void setOrganizer(const QString &organizer);
    Person organizer() const;

    /// Makes the setters that test the flag do nothing. No notification.
    virtual void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    /// Sets the start. An invalid start is applied too, with a warning for types
    /// other than to-dos. A start identical to the current one changes nothing.
    virtual void setDtStart(const QDateTime &dtStart);
    virtual QDateTime dtStart() const;

    /// Sets the duration and the has-duration flag; notifies and marks FieldDuration.
    virtual void setDuration(const Duration &duration);
    Duration duration() const;
    /// Stores the flag only, without notification or dirty mark.
    void setHasDuration(bool hasDuration);
    bool hasDuration() const;

    /// Sets the all-day flag; ignored when read-only or unchanged.
    virtual void setAllDay(bool allDay);
    bool allDay() const;

    /// Moves the date-times from @p oldZone to @p newZone keeping their wall-clock time.
    virtual void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    virtual QDateTime dateTime(DateTimeRole role) const = 0;
    virtual void setDateTime(const QDateTime &dateTime, DateTimeRole role) = 0;
    virtual QLatin1String mimeType() const = 0;

    /// The recurrence id; invalid for components that cannot have one.
    virtual QDateTime recurrenceId() const;

    void setUrl(const QUrl &url);
    QUrl url() const;

    /// Appends a comment (empty text too); notifies and marks FieldComment.
    void addComment(const QString &comment);
    /// Removes the first equal comment; false, without notification, if there is none.
    bool removeComment(const QString &comment);
    void clearComments();
    QStringList comments() const;

    /// As the comment functions with FieldContact; an empty contact is ignored.
    void addContact(const QString &contact);
    bool removeContact(const QString &contact);
    void clearContacts();
    QStringList contacts() const;

    /// Appends a copy of @p attendee; ignored for a null attendee or when read-only.
    /// With @p doUpdate false the caller brackets the change itself.
    void addAttendee(const Attendee &attendee, bool doUpdate = true);
    /// Replaces the attendees (null ones are skipped); ignored when read-only.
    void setAttendees(const Attendee::List &attendees, bool doUpdate = true);
    void clearAttendees();
    Attendee::List attendees() const;
    int attendeeCount() const;
    /// The first attendee with exactly this email, or a null attendee.
    Attendee attendeeByMail(const QString &email) const;
    /// The first attendee whose email is one of @p emails or @p email, or a null attendee.
    Attendee attendeeByMails(const QStringList &emails, const QString &email = QString()) const;
    Attendee attendeeByUid(const QString &uid) const;

    /// Dirty fields record what changed since the last reset. None of these notifies.
    void setFieldDirty(Field field);
    QSet<Field> dirtyFields() const;
    void setDirtyFields(const QSet<Field> &fields);
    void resetDirtyFields();

    /// Adds @p observer unless it is null or already registered.
    void registerObserver(IncidenceObserver *observer);
    /// Removes every registration of @p observer.
    void unRegisterObserver(IncidenceObserver *observer);

    /// Announce a change to the observers; see the class description.
    void update();
    void updated();
    /// Open and close an update group; groups nest.
    void startUpdates();
    void endUpdates();

    /// Compares the shared fields (not last-modified, comments, contacts or
    /// the read-only flag). Subclasses extend it.
    virtual bool equals(const IncidenceBase &other) const;
    /// Copies the shared fields and the read-only flag from @p other, then
    /// replaces the dirty set by {FieldUnknown}. Subclasses extend it.
    virtual IncidenceBase &assign(const IncidenceBase &other);

    /// The type-specific part of the binary stream form; the base writes and reads nothing.
    virtual void serialize(QDataStream &out) const;
    virtual void deserialize(QDataStream &in);

    /// The magic number at the head of a serialized incidence.
    static quint32 magicSerializationIdentifier();

protected:
    /// Creates the base data and assigns a fresh unique id, which marks FieldUid.
    IncidenceBase();
    /// As above with the private object of a subclass, which this object owns.
    explicit IncidenceBase(IncidenceBasePrivate &dd);
    /// Copies the shared fields and the read-only flag; observers, dirty fields
    /// and the update level are not copied.
    IncidenceBase(const IncidenceBase &other);
    /// As above into @p dd, a new default-constructed private object of the
    /// subclass; each level of the copy constructors fills its own part of it.
    IncidenceBase(const IncidenceBase &other, IncidenceBasePrivate &dd);

    void customPropertyUpdate() override;
    void customPropertyUpdated() override;

    virtual void virtual_hook(VirtualHook id, void *data) = 0;

    QScopedPointer<IncidenceBasePrivate> d_ptr;

private:
    // The binary stream form reads the shared fields directly, without
    // notifications or dirty marks.

    QVariantList attendeesVariant() const;

    bool m_readOnly = false;

    Q_DECLARE_PRIVATE(IncidenceBase)
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::IncidenceBase *)
Q_DECLARE_METATYPE(Velmora::IncidenceBase::Ptr)

#endif
