#ifndef VELMORA_ATTENDEE_H
#define VELMORA_ATTENDEE_H

#include <Velmora/customproperties.h>
#include <Velmora/velmora_export.h>

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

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
        NeedsAction = 0,
        Accepted = 1,
        Declined = 2,
        Tentative = 3,
        Delegated = 4,
        Completed = 5,
        InProcess = 6,
        None = 7,
    };
    Q_ENUM(PartStat)

    /** Participation role (RFC 5545 §3.2.16). */
    enum Role {
        ReqParticipant = 0,
        OptParticipant = 1,
        NonParticipant = 2,
        Chair = 3,
    };
    Q_ENUM(Role)

    /** Calendar-user type (RFC 5545 §3.2.3). */
    enum CuType {
        Individual = 0,
        Group = 1,
        Resource = 2,
        Room = 3,
        Unknown = 4,
    };
    Q_ENUM(CuType)

    using List = QVector<Attendee>;

    /** A null attendee. */
    Attendee();
    /**
      An attendee of calendar-user type Individual. A leading "mailto:" is
      dropped from @p name and @p email.
    */
    Attendee(const QString &name, const QString &email, bool rsvp = false, PartStat status = None,
            Role role = ReqParticipant, const QString &uid = QString());
    Attendee(const Attendee &other);
    Attendee(Attendee &&other) noexcept;
    ~Attendee();

    Attendee &operator=(const Attendee &other);
    Attendee &operator=(Attendee &&other) noexcept
    {
        swap(other);
        return *this;
    }
    void swap(Attendee &other) noexcept { d.swap(other.d); }

    /**
      Compares stored uids (not generated ones), RSVP, role, status, delegate,
      delegator, calendar-user type text, name and email. Custom properties are
      not compared.
    */
    bool operator==(const Attendee &other) const;
    bool operator!=(const Attendee &other) const { return !operator==(other); }

    /** True if name and email are both null strings. */
    bool isNull() const;

    QString name() const;
    /** Stores @p name without a leading "mailto:" (any letter case). */
    void setName(const QString &name);
    /** Name and address joined as Person::fullName() does. */
    QString fullName() const;
    QString email() const;
    /** Stores @p email without a leading "mailto:" (any letter case). */
    void setEmail(const QString &email);

    void setRole(Role role);
    Role role() const;

    /**
      The stored uid; if none is stored, a decimal number unique within the
      process is generated, stored (in all copies sharing this attendee's data)
      and returned.
    */
    QString uid() const;
    void setUid(const QString &uid);

    void setStatus(PartStat status);
    PartStat status() const;

    /** Sets a standard type and forgets any non-standard type text. */
    void setCuType(CuType cuType);
    /**
      Sets the type from its iCalendar text, in any letter case. Any text but
      the four standard names gives Unknown; it is kept (upper-cased) as
      non-standard type text only if it begins with "X-" or "IANA-".
    */
    void setCuType(const QString &cuType);
    CuType cuType() const;
    /** "INDIVIDUAL", "GROUP", "RESOURCE", "ROOM", the non-standard text or "UNKNOWN". */
    QString cuTypeStr() const;

    void setRSVP(bool rsvp);
    bool RSVP() const;

    /** The address of the calendar user this attendee delegated to. */
    void setDelegate(const QString &delegate);
    QString delegate() const;
    /** The address of the calendar user who delegated to this attendee. */
    void setDelegator(const QString &delegator);
    QString delegator() const;

    /** Sets the X- property @p name with no parameters. */
    void setCustomProperty(const QByteArray &name, const QString &value);
    CustomProperties &customProperties();
    const CustomProperties &customProperties() const;

private:

    QSharedDataPointer<AttendeePrivate> d;
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Attendee)
Q_DECLARE_TYPEINFO(Velmora::Attendee, Q_MOVABLE_TYPE);

#endif
