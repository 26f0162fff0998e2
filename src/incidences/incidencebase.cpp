#include <Velmora/incidencebase.h>
#include "incidencebase_p.h"
#include "componenttime_p.h"
#include "uniqueid_p.h"
#include <Velmora/event.h>
#include <Velmora/freebusy.h>
#include <Velmora/identical.h>
#include <Velmora/journal.h>
#include <Velmora/todo.h>
#include "legacydatetime_p.h"
#include "logging_p.h"
#include "streamsupport_p.h"

#include <QDataStream>
#include <QDebug>
#include <QTimeZone>
#include <QVariant>

using namespace Velmora;

namespace {

constexpr quint32 serializationMagic = 0xCA1C012E;
// The layout of the binary stream form; a reader refuses later versions.
// Version 2 is version 1 followed by what the model has no field for: the
// other properties and components (two string lists), the other parameters
// (a map from property name to string list), those of each attendee (a
// quint32 count, then one such map per attendee, in attendee order) and the
// kept DTSTAMP (a date-time in the legacy layout, invalid if none). An
// incidence without any is written as version 1, which readers of that
// version still read.
constexpr quint32 serializationVersion = 2;
constexpr quint32 serializationVersionWithoutOthers = 1;

using ObserverCall = void (IncidenceBase::IncidenceObserver::*)(const QString &, const QDateTime &);

void tellObservers(const IncidenceBase &incidence,
        const QVector<IncidenceBase::IncidenceObserver *> &registered, ObserverCall call)
{
    if (registered.isEmpty())
        return;
    const QString uid = incidence.uid();
    const QDateTime rid = incidence.recurrenceId();
    // Iterate over a copy: an observer may unregister itself (or others) while
    // it is being told.
    const QVector<IncidenceBase::IncidenceObserver *> observers = registered;
    for (IncidenceBase::IncidenceObserver *observer : observers)
        (observer->*call)(uid, rid);
}

} // namespace

QDateTime Velmora::toUtcSeconds(const QDateTime &dt)
{
    QDateTime result = dt.toUTC();
    if (result.isValid()) {
        const QTime t = result.time();
        result.setTime(QTime(t.hour(), t.minute(), t.second()));
    }
    return result;
}

IncidenceBasePrivate::IncidenceBasePrivate() = default;

IncidenceBasePrivate::~IncidenceBasePrivate() = default;

void IncidenceBasePrivate::copyContent(const IncidenceBasePrivate &other)
{
    m_lastModified = other.m_lastModified;
    m_dtStamp = other.m_dtStamp;
    m_dtStart = other.m_dtStart;
    m_organizer = other.m_organizer;
    m_uid = other.m_uid;
    m_duration = other.m_duration;
    m_allDay = other.m_allDay;
    m_hasDuration = other.m_hasDuration;
    m_comments = other.m_comments;
    m_contacts = other.m_contacts;
    m_attendees = other.m_attendees;
    m_url = other.m_url;
}

IncidenceBase::IncidenceObserver::~IncidenceObserver() = default;

IncidenceBase::Visitor::~Visitor() = default;

bool IncidenceBase::Visitor::visit(const QSharedPointer<Event> &)
{
    return false;
}

bool IncidenceBase::Visitor::visit(const QSharedPointer<Todo> &)
{
    return false;
}

bool IncidenceBase::Visitor::visit(const QSharedPointer<Journal> &)
{
    return false;
}

bool IncidenceBase::Visitor::visit(const QSharedPointer<FreeBusy> &)
{
    return false;
}

IncidenceBase::IncidenceBase()
    : IncidenceBase(*new IncidenceBasePrivate)
{ }

IncidenceBase::IncidenceBase(IncidenceBasePrivate &dd)
    : d_ptr(&dd)
{
    setUid(createUniqueId());
}

IncidenceBase::IncidenceBase(const IncidenceBase &other)
    : IncidenceBase(other, *new IncidenceBasePrivate)
{ }

IncidenceBase::IncidenceBase(const IncidenceBase &other, IncidenceBasePrivate &dd)
    : CustomProperties(other)
    , d_ptr(&dd)
    , m_readOnly(other.m_readOnly)
{
    d_ptr->copyContent(*other.d_ptr);
}

IncidenceBase::~IncidenceBase() = default;

IncidenceBase &IncidenceBase::operator=(const IncidenceBase &other)
{
    startUpdates();
    assign(other);
    endUpdates();
    return *this;
}

IncidenceBase &IncidenceBase::assign(const IncidenceBase &other)
{
    CustomProperties::operator=(other);
    Q_D(IncidenceBase);
    if (&other != this)
        d->copyContent(*other.d_ptr);
    m_readOnly = other.m_readOnly;
    d->m_dirtyFields = IncidenceBasePrivate::fieldBit(FieldUnknown);
    return *this;
}

bool IncidenceBase::operator==(const IncidenceBase &other) const
{
    return type() == other.type() && equals(other);
}

bool IncidenceBase::operator!=(const IncidenceBase &other) const
{
    return !operator==(other);
}

bool IncidenceBase::equals(const IncidenceBase &other) const
{
    Q_D(const IncidenceBase);
    const IncidenceBasePrivate *o = other.d_ptr.data();
    return d->m_attendees == o->m_attendees // count first, then pairwise in order
            && CustomProperties::operator==(other) && identical(dtStart(), other.dtStart())
            && d->m_organizer == o->m_organizer && d->m_uid == o->m_uid
            && d->m_allDay == o->m_allDay && d->m_duration == o->m_duration
            && d->m_hasDuration == o->m_hasDuration && d->m_url == o->m_url;
}

bool IncidenceBase::accept(Visitor &, const IncidenceBase::Ptr &)
{
    return false;
}

void IncidenceBase::setUid(const QString &uid)
{
    Q_D(IncidenceBase);
    if (d->m_uid == uid)
        return;
    assignField(*this, FieldUid, d->m_uid, uid);
}

QString IncidenceBase::uid() const
{
    Q_D(const IncidenceBase);
    return d->m_uid;
}

QUrl IncidenceBase::uri() const
{
    return QUrl(QLatin1String("urn:x-ical:") + uid());
}

void IncidenceBase::setLastModified(const QDateTime &lm)
{
    Q_D(IncidenceBase);
    setFieldDirty(FieldLastModified);
    const QDateTime modified = toUtcSeconds(lm);
    if (modified != d->m_lastModified)
        d->m_dtStamp = QDateTime();
    d->m_lastModified = modified;
}

void IncidenceBase::setDtStamp(const QDateTime &stamp)
{
    Q_D(IncidenceBase);
    d->m_dtStamp = toUtcSeconds(stamp);
}

QDateTime IncidenceBase::dtStamp() const
{
    Q_D(const IncidenceBase);
    return d->m_dtStamp;
}

QDateTime IncidenceBase::lastModified() const
{
    Q_D(const IncidenceBase);
    return d->m_lastModified;
}

void IncidenceBase::setOrganizer(const Person &organizer)
{
    Q_D(IncidenceBase);
    assignField(*this, FieldOrganizer, d->m_organizer, organizer);
}

void IncidenceBase::setOrganizer(const QString &organizer)
{
    QString text = organizer;
    if (text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        text.remove(0, 7);
    setOrganizer(Person::fromFullName(text));
}

Person IncidenceBase::organizer() const
{
    Q_D(const IncidenceBase);
    return d->m_organizer;
}

void IncidenceBase::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

bool IncidenceBase::isReadOnly() const
{
    return m_readOnly;
}

void IncidenceBase::setDtStart(const QDateTime &dtStart)
{
    Q_D(IncidenceBase);
    // A to-do may lack a start; every other component should have one.
    if (!dtStart.isValid() && type() != TypeTodo)
        qCWarning(lcVelmora, "Invalid dtStart");
    if (identical(d->m_dtStart, dtStart))
        return;
    assignField(*this, FieldDtStart, d->m_dtStart, dtStart);
}

QDateTime IncidenceBase::dtStart() const
{
    Q_D(const IncidenceBase);
    return d->m_dtStart;
}

void IncidenceBase::setDuration(const Duration &duration)
{
    Q_D(IncidenceBase);
    changeField(*this, FieldDuration, [&] {
        d->m_duration = duration;
        d->m_hasDuration = true;
    });
}

Duration IncidenceBase::duration() const
{
    Q_D(const IncidenceBase);
    return d->m_duration;
}

void IncidenceBase::setHasDuration(bool hasDuration)
{
    Q_D(IncidenceBase);
    d->m_hasDuration = hasDuration;
}

bool IncidenceBase::hasDuration() const
{
    Q_D(const IncidenceBase);
    return d->m_hasDuration;
}

void IncidenceBase::setAllDay(bool allDay)
{
    Q_D(IncidenceBase);
    if (m_readOnly || d->m_allDay == allDay)
        return;
    update();
    d->m_allDay = allDay;
    if (d->m_dtStart.isValid())
        setFieldDirty(FieldDtStart);
    updated();
}

bool IncidenceBase::allDay() const
{
    Q_D(const IncidenceBase);
    return d->m_allDay;
}

void IncidenceBase::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    Q_D(IncidenceBase);
    changeField(*this, FieldDtStart, [&] {
        // Converting to an invalid zone would lose the start, so a shift
        // between invalid zones keeps it.
        if (oldZone.isValid() && newZone.isValid())
            d->m_dtStart = shiftedTime(d->m_dtStart, oldZone, newZone);
    });
}

QDateTime IncidenceBase::recurrenceId() const
{
    return QDateTime();
}

void IncidenceBase::setUrl(const QUrl &url)
{
    Q_D(IncidenceBase);
    assignField(*this, FieldUrl, d->m_url, url);
}

QUrl IncidenceBase::url() const
{
    Q_D(const IncidenceBase);
    return d->m_url;
}

void IncidenceBase::addComment(const QString &comment)
{
    Q_D(IncidenceBase);
    changeField(*this, FieldComment, [&] { d->m_comments.append(comment); });
}

bool IncidenceBase::removeComment(const QString &comment)
{
    Q_D(IncidenceBase);
    const int i = d->m_comments.indexOf(comment);
    if (i < 0)
        return false;
    changeField(*this, FieldComment, [&] { d->m_comments.removeAt(i); });
    return true;
}

void IncidenceBase::clearComments()
{
    Q_D(IncidenceBase);
    changeField(*this, FieldComment, [&] { d->m_comments.clear(); });
}

QStringList IncidenceBase::comments() const
{
    Q_D(const IncidenceBase);
    return d->m_comments;
}

void IncidenceBase::addContact(const QString &contact)
{
    Q_D(IncidenceBase);
    if (contact.isEmpty())
        return;
    changeField(*this, FieldContact, [&] { d->m_contacts.append(contact); });
}

bool IncidenceBase::removeContact(const QString &contact)
{
    Q_D(IncidenceBase);
    const int i = d->m_contacts.indexOf(contact);
    if (i < 0)
        return false;
    changeField(*this, FieldContact, [&] { d->m_contacts.removeAt(i); });
    return true;
}

void IncidenceBase::clearContacts()
{
    Q_D(IncidenceBase);
    changeField(*this, FieldContact, [&] { d->m_contacts.clear(); });
}

QStringList IncidenceBase::contacts() const
{
    Q_D(const IncidenceBase);
    return d->m_contacts;
}

void IncidenceBase::addAttendee(const Attendee &attendee, bool doUpdate)
{
    Q_D(IncidenceBase);
    if (attendee.isNull() || m_readOnly)
        return;
    if (doUpdate)
        update();
    d->m_attendees.append(attendee);
    if (doUpdate) {
        setFieldDirty(FieldAttendees);
        updated();
    }
}

void IncidenceBase::setAttendees(const Attendee::List &attendees, bool doUpdate)
{
    if (m_readOnly)
        return;
    clearAttendees();
    if (doUpdate)
        update();
    for (const Attendee &attendee : attendees)
        addAttendee(attendee, false);
    if (doUpdate) {
        setFieldDirty(FieldAttendees);
        updated();
    }
}

void IncidenceBase::clearAttendees()
{
    Q_D(IncidenceBase);
    if (m_readOnly)
        return;
    changeField(*this, FieldAttendees, [&] { d->m_attendees.clear(); });
}

Attendee::List IncidenceBase::attendees() const
{
    Q_D(const IncidenceBase);
    return d->m_attendees;
}

int IncidenceBase::attendeeCount() const
{
    Q_D(const IncidenceBase);
    return d->m_attendees.count();
}

Attendee IncidenceBase::attendeeByMail(const QString &email) const
{
    Q_D(const IncidenceBase);
    for (const Attendee &attendee : d->m_attendees) {
        if (attendee.email() == email)
            return attendee;
    }
    return Attendee();
}

Attendee IncidenceBase::attendeeByMails(const QStringList &emails, const QString &email) const
{
    Q_D(const IncidenceBase);
    QStringList mails = emails;
    if (!email.isEmpty())
        mails.append(email);
    for (const Attendee &attendee : d->m_attendees) {
        if (mails.contains(attendee.email()))
            return attendee;
    }
    return Attendee();
}

Attendee IncidenceBase::attendeeByUid(const QString &uid) const
{
    Q_D(const IncidenceBase);
    for (const Attendee &attendee : d->m_attendees) {
        if (attendee.uid() == uid)
            return attendee;
    }
    return Attendee();
}

QVariantList IncidenceBase::attendeesVariant() const
{
    Q_D(const IncidenceBase);
    return toVariantList(d->m_attendees);
}

void IncidenceBase::setFieldDirty(Field field)
{
    Q_D(IncidenceBase);
    d->m_dirtyFields |= IncidenceBasePrivate::fieldBit(field);
}

QSet<IncidenceBase::Field> IncidenceBase::dirtyFields() const
{
    Q_D(const IncidenceBase);
    QSet<Field> result;
    for (int f = FieldDtStart; f <= FieldColor; ++f) {
        if (d->isDirty(Field(f)))
            result.insert(Field(f));
    }
    return result;
}

void IncidenceBase::setDirtyFields(const QSet<Field> &fields)
{
    Q_D(IncidenceBase);
    d->m_dirtyFields = 0;
    for (Field f : fields) {
        // Only the named fields fit the mask; anything else cannot be marked.
        if (f >= FieldDtStart && f <= FieldColor)
            d->m_dirtyFields |= IncidenceBasePrivate::fieldBit(f);
    }
}

void IncidenceBase::resetDirtyFields()
{
    Q_D(IncidenceBase);
    d->m_dirtyFields = 0;
}

void IncidenceBase::registerObserver(IncidenceObserver *observer)
{
    Q_D(IncidenceBase);
    if (observer && !d->m_observers.contains(observer))
        d->m_observers.append(observer);
}

void IncidenceBase::unRegisterObserver(IncidenceObserver *observer)
{
    Q_D(IncidenceBase);
    d->m_observers.removeAll(observer);
}

void IncidenceBase::update()
{
    Q_D(IncidenceBase);
    if (d->m_updateGroupLevel > 0)
        return;
    d->m_updatedPending = true;
    tellObservers(*this, d->m_observers, &IncidenceObserver::incidenceUpdate);
}

void IncidenceBase::updated()
{
    Q_D(IncidenceBase);
    if (d->m_updateGroupLevel > 0) {
        d->m_updatedPending = true;
        return;
    }
    tellObservers(*this, d->m_observers, &IncidenceObserver::incidenceUpdated);
}

void IncidenceBase::startUpdates()
{
    Q_D(IncidenceBase);
    update();
    ++d->m_updateGroupLevel;
}

void IncidenceBase::endUpdates()
{
    Q_D(IncidenceBase);
    if (d->m_updateGroupLevel <= 0)
        return;
    --d->m_updateGroupLevel;
    if (d->m_updateGroupLevel == 0 && d->m_updatedPending) {
        d->m_updatedPending = false;
        updated();
    }
}

void IncidenceBase::customPropertyUpdate()
{
    update();
}

void IncidenceBase::customPropertyUpdated()
{
    updated();
}

void IncidenceBase::serialize(QDataStream &) const { }

void IncidenceBase::deserialize(QDataStream &) { }

quint32 IncidenceBase::magicSerializationIdentifier()
{
    return serializationMagic;
}

#ifndef QT_NO_DEBUG_STREAM

QString Velmora::debugDateTime(const QDateTime &dt, bool allDay)
{
    if (!dt.isValid())
        return QStringLiteral("invalid");
    if (allDay)
        return dt.date().toString(Qt::ISODate);
    QString text = dt.toString(Qt::ISODate);
    if (dt.timeSpec() == Qt::TimeZone)
        text += QLatin1Char('[') + QString::fromUtf8(dt.timeZone().id()) + QLatin1Char(']');
    return text;
}

QString Velmora::debugQuoted(const QString &text)
{
    QString quoted;
    QDebug(&quoted).nospace() << text;
    return quoted;
}

namespace {

// "start – end". An end on the start's day, with the start's zone and offset,
// shows only its clock time; an all-day range of one day shows one date.
QString debugRange(const QDateTime &start, const QDateTime &end, bool allDay)
{
    const QString from = debugDateTime(start, allDay);
    if (!end.isValid())
        return from;
    const QString dash = QStringLiteral(" \u2013 ");
    if (allDay) {
        if (end.date() == start.date())
            return from;
        return from + dash + debugDateTime(end, true);
    }
    const bool sameDay = end.timeSpec() == start.timeSpec()
            && end.offsetFromUtc() == start.offsetFromUtc()
            && (start.timeSpec() != Qt::TimeZone || end.timeZone() == start.timeZone())
            && end.date() == start.date();
    if (!sameDay)
        return from + dash + debugDateTime(end, false);
    const QTime t = end.time();
    const QString clock = t.second() == 0 && t.msec() == 0 ? t.toString(QStringLiteral("HH:mm"))
                                                           : t.toString(Qt::ISODate);
    return from + dash + clock;
}

// The type-specific times and state of @p incidence, in reading order.
QStringList debugTimes(const IncidenceBase &incidence)
{
    QStringList parts;
    const bool allDay = incidence.allDay();
    switch (incidence.type()) {
    case IncidenceBase::TypeEvent: {
        const auto &event = static_cast<const Event &>(incidence);
        if (event.dtStart().isValid()) {
            const bool hasEnd = event.hasEndDate() || event.hasDuration();
            parts << debugRange(event.dtStart(), hasEnd ? event.dtEnd() : QDateTime(), allDay);
        }
        break;
    }
    case IncidenceBase::TypeTodo: {
        const auto &todo = static_cast<const Todo &>(incidence);
        if (todo.hasStartDate())
            parts << debugDateTime(todo.dtStart(), allDay);
        if (todo.hasDueDate())
            parts << QLatin1String("due ") + debugDateTime(todo.dtDue(), allDay);
        if (todo.isCompleted())
            parts << QStringLiteral("completed");
        else if (todo.percentComplete() > 0)
            parts << QString::number(todo.percentComplete()) + QLatin1Char('%');
        break;
    }
    case IncidenceBase::TypeJournal:
        if (incidence.dtStart().isValid())
            parts << debugDateTime(incidence.dtStart(), allDay);
        break;
    case IncidenceBase::TypeFreeBusy: {
        const auto &freeBusy = static_cast<const FreeBusy &>(incidence);
        if (freeBusy.dtStart().isValid())
            parts << debugRange(freeBusy.dtStart(), freeBusy.dtEnd(), false);
        const int periods = freeBusy.fullBusyPeriods().size();
        parts << QString::number(periods)
                        + (periods == 1 ? QLatin1String(" period") : QLatin1String(" periods"));
        break;
    }
    }
    return parts;
}

QDebug debugIncidence(QDebug debug, const IncidenceBase *incidence)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote();
    if (!incidence) {
        debug << "Velmora::Incidence(null)";
        return debug;
    }
    QStringList parts {QLatin1String("uid ") + debugQuoted(incidence->uid())};
    const auto *item = dynamic_cast<const Incidence *>(incidence);
    if (item && !item->summary().isEmpty())
        parts << debugQuoted(item->summary());
    parts << debugTimes(*incidence);
    if (item && item->recurs())
        parts << QStringLiteral("recurs");
    if (item && item->hasRecurrenceId())
        parts << QLatin1String("recurrence id ")
                        + debugDateTime(item->recurrenceId(), item->allDay());
    if (incidence->isReadOnly())
        parts << QStringLiteral("read-only");
    debug << "Velmora::" << incidence->typeStr() << '(' << parts.join(QLatin1String(", ")) << ')';
    return debug;
}

} // namespace

QDebug Velmora::operator<<(QDebug debug, const QSharedPointer<IncidenceBase> &incidence)
{
    return debugIncidence(debug, incidence.data());
}

QDebug Velmora::operator<<(QDebug debug, const QSharedPointer<Incidence> &incidence)
{
    return debugIncidence(debug, incidence.data());
}

QDebug Velmora::operator<<(QDebug debug, const QSharedPointer<Event> &event)
{
    return debugIncidence(debug, event.data());
}

QDebug Velmora::operator<<(QDebug debug, const QSharedPointer<Todo> &todo)
{
    return debugIncidence(debug, todo.data());
}

QDebug Velmora::operator<<(QDebug debug, const QSharedPointer<Journal> &journal)
{
    return debugIncidence(debug, journal.data());
}

QDebug Velmora::operator<<(QDebug debug, const QSharedPointer<FreeBusy> &freeBusy)
{
    return debugIncidence(debug, freeBusy.data());
}

#endif

QDataStream &Velmora::operator<<(QDataStream &out, const IncidenceBase::Ptr &incidence)
{
    if (!incidence)
        return out;
    const IncidenceBasePrivate *d = incidence->d_func();
    const QStringList otherProperties = incidence->otherProperties();
    const QStringList otherComponents = incidence->otherComponents();
    const QMap<QByteArray, QStringList> otherParameters = incidence->allOtherParameters();
    bool others =
            !otherProperties.isEmpty() || !otherComponents.isEmpty() || !otherParameters.isEmpty();
    for (const Attendee &attendee : d->m_attendees)
        others = others || !attendee.customProperties().allOtherParameters().isEmpty();
    others = others || d->m_dtStamp.isValid();
    out << serializationMagic << (others ? serializationVersion : serializationVersionWithoutOthers)
        << qint32(incidence->type()) << static_cast<const CustomProperties &>(*incidence);
    serializeQDateTimeAsLegacyDateTime(out, d->m_lastModified);
    serializeQDateTimeAsLegacyDateTime(out, d->m_dtStart);
    out << d->m_organizer << d->m_uid << d->m_duration << d->m_allDay << d->m_hasDuration;
    writeList(out, d->m_comments);
    writeList(out, d->m_contacts);
    out << qint32(d->m_attendees.size()) << d->m_url;
    for (const Attendee &attendee : d->m_attendees)
        out << attendee;
    incidence->serialize(out);
    if (others) {
        writeList(out, otherProperties);
        writeList(out, otherComponents);
        out << otherParameters << quint32(d->m_attendees.size());
        for (const Attendee &attendee : d->m_attendees)
            out << attendee.customProperties().allOtherParameters();
        serializeQDateTimeAsLegacyDateTime(out, d->m_dtStamp);
    }
    return out;
}

QDataStream &Velmora::operator>>(QDataStream &in, IncidenceBase::Ptr &incidence)
{
    if (!incidence)
        return in;
    quint32 magic = 0;
    in >> magic;
    if (magic != serializationMagic) {
        qCWarning(lcVelmora, "Invalid magic on serialized data");
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    quint32 version = 0;
    in >> version;
    if (version > serializationVersion) {
        qCWarning(lcVelmora, "Invalid version on serialized data");
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    // The caller has created the object; the fields of another type would
    // land in the wrong places and leave the rest of the stream misaligned.
    qint32 type = 0;
    in >> type;
    if (!streamOk(in))
        return in;
    if (type != qint32(incidence->type())) {
        qCWarning(lcVelmora, "Serialized incidence has another type");
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }

    IncidenceBasePrivate *d = incidence->d_func();
    in >> static_cast<CustomProperties &>(*incidence);
    deserializeLegacyDateTimeAsQDateTime(in, d->m_lastModified);
    deserializeLegacyDateTimeAsQDateTime(in, d->m_dtStart);
    in >> d->m_organizer >> d->m_uid >> d->m_duration >> d->m_allDay >> d->m_hasDuration;
    readList(in, d->m_comments);
    readList(in, d->m_contacts);
    qint32 attendeeCount = 0;
    in >> attendeeCount;
    readUrl(in, d->m_url);
    d->m_attendees.clear();
    readEntries(in, attendeeCount, [&] {
        Attendee attendee;
        in >> attendee;
        if (streamOk(in))
            d->m_attendees.append(attendee);
    });
    incidence->deserialize(in);
    QStringList otherProperties;
    QStringList otherComponents;
    QMap<QByteArray, QStringList> otherParameters;
    if (version >= 2) {
        readList(in, otherProperties);
        readList(in, otherComponents);
        in >> otherParameters;
        quint32 attendees = 0;
        in >> attendees;
        for (quint32 i = 0; i < attendees && streamOk(in); ++i) {
            QMap<QByteArray, QStringList> parameters;
            in >> parameters;
            if (int(i) < d->m_attendees.size()) {
                CustomProperties &custom = d->m_attendees[int(i)].customProperties();
                for (auto it = parameters.cbegin(), end = parameters.cend(); it != end; ++it)
                    custom.setOtherParameters(it.key(), it.value());
            }
        }
        deserializeLegacyDateTimeAsQDateTime(in, d->m_dtStamp);
    } else {
        d->m_dtStamp = QDateTime();
    }
    // Into the data directly, as the fields above, without notifications.
    incidence->setOthersSilently(otherProperties, otherComponents, otherParameters);
    return in;
}
