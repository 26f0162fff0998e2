#ifndef VELMORA_ATTENDEE_H
#define VELMORA_ATTENDEE_H

#include <Velmora/customproperties.h>
#include <Velmora/velmora_export.h>

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

class QDataStream;
class QDebug;

namespace Velmora {

class AttendeePrivate;

/**
  A participant of an incidence: name and address, role, participation status,
  calendar-user type, RSVP wish and delegation (RFC 5545 §3.8.4.1). Implicitly
  shared.
*/
class VELMORA_EXPORT Attendee
{
    Q_GADGET
    Q_PROPERTY(bool isNull READ isNull)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString fullName READ fullName)
    Q_PROPERTY(QString email READ email WRITE setEmail)
    Q_PROPERTY(Role role READ role WRITE setRole)
    Q_PROPERTY(QString uid READ uid WRITE setUid)
    Q_PROPERTY(PartStat status READ status WRITE setStatus)
    Q_PROPERTY(CuType cuType READ cuType WRITE setCuType)
    Q_PROPERTY(bool rsvp READ RSVP WRITE setRSVP)
    Q_PROPERTY(QString delegate READ delegate WRITE setDelegate)
    Q_PROPERTY(QString delegator READ delegator WRITE setDelegator)

public:
    /** Participation status (RFC 5545 §3.2.12). */
    enum PartStat {
        NeedsAction = 0, /**< No answer yet (NEEDS-ACTION). */
        Accepted = 1, /**< Accepted (ACCEPTED). */
        Declined = 2, /**< Declined (DECLINED). */
        Tentative = 3, /**< Tentatively accepted (TENTATIVE). */
        Delegated = 4, /**< Delegated to another calendar user (DELEGATED). */
        Completed = 5, /**< A to-do the attendee has completed (COMPLETED). */
        InProcess = 6, /**< A to-do the attendee is working on (IN-PROCESS). */
        None = 7, /**< No status given; the default of the name-and-address constructor. */
    };
    Q_ENUM(PartStat)

    /** Participation role (RFC 5545 §3.2.16). */
    enum Role {
        ReqParticipant = 0, /**< Participation is required (REQ-PARTICIPANT). */
        OptParticipant = 1, /**< Participation is optional (OPT-PARTICIPANT). */
        NonParticipant = 2, /**< Copied for information only (NON-PARTICIPANT). */
        Chair = 3, /**< Chairs the meeting (CHAIR). */
    };
    Q_ENUM(Role)

    /** Calendar-user type (RFC 5545 §3.2.3). */
    enum CuType {
        Individual = 0, /**< A single person (INDIVIDUAL). */
        Group = 1, /**< A group of persons (GROUP). */
        Resource = 2, /**< A physical resource such as a projector (RESOURCE). */
        Room = 3, /**< A room (ROOM). */
        Unknown = 4, /**< Unknown, or a non-standard type kept as text (see cuTypeStr()). */
    };
    Q_ENUM(CuType)

    /** A list of attendees. */
    using List = QVector<Attendee>;

    /**
      A null attendee: name and email are null strings, role ReqParticipant,
      status NeedsAction, type Individual, no RSVP.
    */
    Attendee();
    /**
      An attendee of calendar-user type Individual. A leading "mailto:" is
      dropped from @p name and @p email.
    */
    Attendee(const QString &name, const QString &email, bool rsvp = false, PartStat status = None,
            Role role = ReqParticipant, const QString &uid = QString());
    /** A copy sharing the data of @p other until one of them is changed. */
    Attendee(const Attendee &other);
    /** Takes over the data of @p other, which may then only be assigned to or destroyed. */
    Attendee(Attendee &&other) noexcept;
    /** Releases this attendee's reference to the shared data. */
    ~Attendee();

    /** Shares the data of @p other until one of them is changed. */
    Attendee &operator=(const Attendee &other);
    /** Takes over the data of @p other by swapping. */
    Attendee &operator=(Attendee &&other) noexcept
    {
        swap(other);
        return *this;
    }
    /** Exchanges the data of this attendee and @p other; never fails. */
    void swap(Attendee &other) noexcept { d.swap(other.d); }

    /**
      Compares stored uids (not generated ones), RSVP, role, status, delegate,
      delegator, calendar-user type text, name and email. Custom properties are
      not compared.
    */
    bool operator==(const Attendee &other) const;
    /** The negation of operator==(). */
    bool operator!=(const Attendee &other) const { return !operator==(other); }

    /** True if name and email are both null strings; empty strings do not count as null. */
    bool isNull() const;

    /** The display name. */
    QString name() const;
    /** Stores @p name without a leading "mailto:" (any letter case). */
    void setName(const QString &name);
    /** Name and address joined as Person::fullName() does. */
    QString fullName() const;
    /** The e-mail address, without a "mailto:" prefix. */
    QString email() const;
    /** Stores @p email without a leading "mailto:" (any letter case). */
    void setEmail(const QString &email);

    /** Sets the participation role; stored unchecked. */
    void setRole(Role role);
    /** The participation role; ReqParticipant unless set. */
    Role role() const;

    /**
      The stored uid; if none is stored, a decimal number unique within the
      process is generated, stored (in all copies sharing this attendee's data)
      and returned.
    */
    QString uid() const;
    /** Stores @p uid; with an empty one uid() answers a generated number. */
    void setUid(const QString &uid);

    /** Sets the participation status; stored unchecked. */
    void setStatus(PartStat status);
    /** The participation status; NeedsAction for a null attendee. */
    PartStat status() const;

    /** Sets a standard type and forgets any non-standard type text. */
    void setCuType(CuType cuType);
    /**
      Sets the type from its iCalendar text, in any letter case. Any text but
      the four standard names gives Unknown; it is kept (upper-cased) as
      non-standard type text only if it begins with "X-" or "IANA-".
    */
    void setCuType(const QString &cuType);
    /** The calendar-user type; Individual unless set. */
    CuType cuType() const;
    /** "INDIVIDUAL", "GROUP", "RESOURCE", "ROOM", the non-standard text or "UNKNOWN". */
    QString cuTypeStr() const;

    /** Sets whether the organizer asks this attendee for a reply (RSVP=TRUE). */
    void setRSVP(bool rsvp);
    /** True if a reply is asked for; false unless set. */
    bool RSVP() const;

    /** Stores unchanged the address of the calendar user this attendee delegated to. */
    void setDelegate(const QString &delegate);
    /** The address of the calendar user this attendee delegated to; null unless set. */
    QString delegate() const;
    /** Stores unchanged the address of the calendar user who delegated to this attendee. */
    void setDelegator(const QString &delegator);
    /** The address of the calendar user who delegated to this attendee; null unless set. */
    QString delegator() const;

    /**
      Sets the X- property @p name with no parameters, as
      CustomProperties::setNonOstrelCustomProperty() does: ignored for an invalid
      name or a null value.
    */
    void setCustomProperty(const QByteArray &name, const QString &value);
    /** The attendee's own X- properties, for changing them. */
    CustomProperties &customProperties();
    /** The attendee's own X- properties. */
    const CustomProperties &customProperties() const;

private:
    friend VELMORA_EXPORT QDebug operator<<(QDebug debug, const Attendee &attendee);
    friend VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Attendee &attendee);
    friend class AttendeePrivate;

    QSharedDataPointer<AttendeePrivate> d;
};

/**
  Writes name and address, role, status and the RSVP wish to @p debug, then the
  calendar-user type if it is not Individual, a stored uid and the delegation
  addresses if set, such as 'Velmora::Attendee("Jane Doe" <jane@example.org>,
  Chair, Accepted, RSVP)'. No uid is generated for the output.
*/
VELMORA_EXPORT QDebug operator<<(QDebug debug, const Attendee &attendee);

/**
  Writes @p attendee to @p out in the binary stream format: name and email as a
  Person record, RSVP (bool), role and status (qint32 each), the stored uid
  (empty if none was set; a generated one is not written), delegate and
  delegator, the calendar-user type text of cuTypeStr() and the custom properties.
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Attendee &attendee);
/**
  Reads an attendee written by operator<<() into @p attendee: built as the
  constructor builds one from name, email, RSVP, status, role and uid (a
  "mailto:" prefix is dropped), then given delegate, delegator, calendar-user
  type (as setCuType() reads its text) and custom properties. A role or status
  that is no value of its enumeration reads as ReqParticipant or NeedsAction.
  Fields past the end of a truncated stream read as null
  or 0; the stream's status reports the error.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Attendee &attendee);

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Attendee)
Q_DECLARE_TYPEINFO(Velmora::Attendee, Q_MOVABLE_TYPE);

#endif
