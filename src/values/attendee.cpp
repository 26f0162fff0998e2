#include <Velmora/attendee.h>
#include "attendee_p.h"

#include <Velmora/person.h>
#include "person_p.h"
#include "streamsupport_p.h"

#include <QDataStream>
#include <QDebug>
#include <QMetaEnum>

#include <atomic>

namespace Velmora {

namespace {

// Generated attendee uids end up in saved files (X-UID), so they are plain
// sequence numbers rather than anything derived from memory addresses.
std::atomic<quint64> lastGeneratedUid {0};

// The enumerator's name, or its number for a value the enum does not name.
template <typename E>
QByteArray enumKey(E value)
{
    const char *key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return key ? QByteArray(key) : QByteArray::number(int(value));
}

} // namespace

Attendee::Attendee()
    : d(new AttendeePrivate)
{ }

Attendee::Attendee(const QString &name, const QString &email, bool rsvp, PartStat status, Role role,
        const QString &uid)
    : d(new AttendeePrivate)
{
    setName(name);
    setEmail(email);
    d->m_rsvp = rsvp;
    d->m_status = status;
    d->m_role = role;
    d->m_uid = uid;
    d->m_cuType = Individual;
}

Attendee::Attendee(const Attendee &other) = default;
Attendee::Attendee(Attendee &&other) noexcept = default;
Attendee::~Attendee() = default;
Attendee &Attendee::operator=(const Attendee &other) = default;

bool Attendee::operator==(const Attendee &other) const
{
    return d->m_uid == other.d->m_uid && d->m_rsvp == other.d->m_rsvp
            && d->m_role == other.d->m_role && d->m_status == other.d->m_status
            && d->m_delegate == other.d->m_delegate && d->m_delegator == other.d->m_delegator
            && cuTypeStr() == other.cuTypeStr() && d->m_name == other.d->m_name
            && d->m_email == other.d->m_email;
}

bool Attendee::isNull() const
{
    return d->m_name.isNull() && d->m_email.isNull();
}

QString Attendee::name() const
{
    return d->m_name;
}

void Attendee::setName(const QString &name)
{
    d->m_name = withoutMailto(name);
}

QString Attendee::fullName() const
{
    return Person(d->m_name, d->m_email).fullName();
}

QString Attendee::email() const
{
    return d->m_email;
}

void Attendee::setEmail(const QString &email)
{
    d->m_email = withoutMailto(email);
}

void Attendee::setRole(Role role)
{
    d->m_role = role;
}

Attendee::Role Attendee::role() const
{
    return d->m_role;
}

QString Attendee::uid() const
{
    if (!d->m_uid.isEmpty())
        return d->m_uid;
    // Written through the const pointer on purpose: all copies sharing this
    // data keep answering the same uid.
    if (d->m_generatedUid.isEmpty())
        d->m_generatedUid = QString::number(++lastGeneratedUid);
    return d->m_generatedUid;
}

void Attendee::setUid(const QString &uid)
{
    d->m_uid = uid;
}

void Attendee::setStatus(PartStat status)
{
    d->m_status = status;
}

Attendee::PartStat Attendee::status() const
{
    return d->m_status;
}

void Attendee::setCuType(CuType cuType)
{
    d->m_cuType = cuType;
    d->m_cuTypeText.clear();
}

void Attendee::setCuType(const QString &cuType)
{
    const QString upper = cuType.toUpper();
    if (upper == QLatin1String("INDIVIDUAL")) {
        setCuType(Individual);
    } else if (upper == QLatin1String("GROUP")) {
        setCuType(Group);
    } else if (upper == QLatin1String("RESOURCE")) {
        setCuType(Resource);
    } else if (upper == QLatin1String("ROOM")) {
        setCuType(Room);
    } else {
        d->m_cuType = Unknown;
        // RFC 5545 §3.2.3 allows x-name and iana-token values; other text
        // carries no meaning and must not survive a stale earlier value.
        if (upper.startsWith(QLatin1String("X-")) || upper.startsWith(QLatin1String("IANA-")))
            d->m_cuTypeText = upper;
        else
            d->m_cuTypeText.clear();
    }
}

Attendee::CuType Attendee::cuType() const
{
    return d->m_cuType;
}

QString Attendee::cuTypeStr() const
{
    switch (d->m_cuType) {
    case Individual:
        return QStringLiteral("INDIVIDUAL");
    case Group:
        return QStringLiteral("GROUP");
    case Resource:
        return QStringLiteral("RESOURCE");
    case Room:
        return QStringLiteral("ROOM");
    case Unknown:
        if (!d->m_cuTypeText.isEmpty())
            return d->m_cuTypeText;
        return QStringLiteral("UNKNOWN");
    }
    return QStringLiteral("UNKNOWN");
}

void Attendee::setRSVP(bool rsvp)
{
    d->m_rsvp = rsvp;
}

bool Attendee::RSVP() const
{
    return d->m_rsvp;
}

void Attendee::setDelegate(const QString &delegate)
{
    d->m_delegate = delegate;
}

QString Attendee::delegate() const
{
    return d->m_delegate;
}

void Attendee::setDelegator(const QString &delegator)
{
    d->m_delegator = delegator;
}

QString Attendee::delegator() const
{
    return d->m_delegator;
}

void Attendee::setCustomProperty(const QByteArray &name, const QString &value)
{
    d->m_customProperties.setNonOstrelCustomProperty(name, value, QString());
}

CustomProperties &Attendee::customProperties()
{
    return d->m_customProperties;
}

const CustomProperties &Attendee::customProperties() const
{
    return d->m_customProperties;
}

QDebug operator<<(QDebug debug, const Attendee &attendee)
{
    const QDebugStateSaver saver(debug);
    const AttendeePrivate &d = *attendee.d;
    debug.nospace() << "Velmora::Attendee(" << d.m_name;
    debug.noquote() << " <" << d.m_email << ">, " << enumKey(d.m_role) << ", "
                    << enumKey(d.m_status);
    if (d.m_rsvp)
        debug << ", RSVP";
    if (d.m_cuType != Attendee::Individual)
        debug << ", " << attendee.cuTypeStr();
    // The stored uid only: uid() would generate one and keep it.
    if (!d.m_uid.isEmpty())
        debug.quote() << ", uid " << d.m_uid;
    debug.noquote();
    if (!d.m_delegate.isEmpty())
        debug << ", delegated to <" << d.m_delegate << '>';
    if (!d.m_delegator.isEmpty())
        debug << ", delegated from <" << d.m_delegator << '>';
    debug << ')';
    return debug;
}

QDataStream &operator<<(QDataStream &out, const Attendee &attendee)
{
    const AttendeePrivate *d = attendee.d.constData();
    out << Person(d->m_name, d->m_email) << d->m_rsvp << qint32(d->m_role) << qint32(d->m_status)
        << d->m_uid << d->m_delegate << d->m_delegator << attendee.cuTypeStr();
    return out << d->m_customProperties;
}

QDataStream &operator>>(QDataStream &in, Attendee &attendee)
{
    Person person;
    bool rsvp = false;
    qint32 role = 0;
    qint32 status = 0;
    QString uid;
    QString delegate;
    QString delegator;
    QString cuType;
    CustomProperties customProperties;
    in >> person >> rsvp >> role >> status >> uid >> delegate >> delegator >> cuType
            >> customProperties;
    attendee = Attendee(person.name(), person.email(), rsvp,
            enumFromStream(status, Attendee::None, Attendee::NeedsAction),
            enumFromStream(role, Attendee::Chair, Attendee::ReqParticipant), uid);
    attendee.setDelegate(delegate);
    attendee.setDelegator(delegator);
    attendee.setCuType(cuType);
    attendee.customProperties() = customProperties;
    return in;
}

} // namespace Velmora
