#include <Velmora/incidence.h>
#include "incidence_p.h"
#include "componenttime_p.h"
#include "uniqueid_p.h"
#include "legacydatetime_p.h"
#include "logging_p.h"
#include "streamsupport_p.h"
#include "zonedtime_p.h"

#include <QDataStream>
#include <QMetaEnum>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>
#include <utility>
#include <cmath>

using namespace Velmora;

namespace {

// startDateTimesForDate() and startDateTimesForDateTime() look back over as
// many days as the first occurrence lasts; an occurrence that lasts longer
// than this is only found within this many days of its start.
constexpr qint64 maxOccurrenceDays = 10000;

// Coordinates hold this value when the incidence has no position.
constexpr float noGeo = 255.0f;

const QByteArray altDescriptionProperty = QByteArrayLiteral("X-ALT-DESC");
const QString altDescriptionParameters = QStringLiteral("FMTTYPE=text/html");

QString richText(const QString &text, bool isRich)
{
    if (isRich)
        return text;
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return escaped;
}

// The times of the occurrences on a day the recurrence recurs on. An all-day
// recurrence has no times of its own (its rules answer none), so its
// occurrences stand at the start's time of day, which an all-day item ignores.
QList<QTime> occurrenceTimes(const Recurrence &recurrence, const QDate &day, const QTimeZone &zone,
        const QDateTime &reference)
{
    if (recurrence.allDay())
        return {reference.time()};
    return recurrence.recurTimesOn(day, zone);
}

// Coordinates are kept as floats, so compare them with a relative tolerance.
// Equal values, infinities among them, and two NaNs, which only a data stream
// can bring in, are equal, so that every incidence equals its own copy.
bool geoEqual(float a, float b)
{
    if (a == b || (std::isnan(a) && std::isnan(b)))
        return true;
    return std::fabs(a - b) * 100000 <= std::min(std::fabs(a), std::fabs(b));
}

} // namespace

IncidencePrivate::IncidencePrivate() = default;

IncidencePrivate::~IncidencePrivate()
{
    delete m_recurrence;
}

bool IncidencePrivate::validStatus(Incidence::Status status) const
{
    return status == Incidence::StatusNone;
}

void IncidencePrivate::copyContent(const IncidencePrivate &other, Incidence *owner)
{
    m_created = other.m_created;
    m_description = other.m_description;
    m_summary = other.m_summary;
    m_location = other.m_location;
    m_categories = other.m_categories;
    m_attachments = other.m_attachments;
    m_resources = other.m_resources;
    m_statusString = other.m_statusString;
    m_schedulingID = other.m_schedulingID;
    m_relatedTo = other.m_relatedTo;
    m_recurrenceId = other.m_recurrenceId;
    m_conferences = other.m_conferences;
    m_geoLatitude = other.m_geoLatitude;
    m_geoLongitude = other.m_geoLongitude;
    m_revision = other.m_revision;
    m_priority = other.m_priority;
    m_status = other.m_status;
    m_secrecy = other.m_secrecy;
    m_color = other.m_color;
    m_descriptionIsRich = other.m_descriptionIsRich;
    m_summaryIsRich = other.m_summaryIsRich;
    m_locationIsRich = other.m_locationIsRich;
    m_thisAndFuture = other.m_thisAndFuture;
    m_localOnly = other.m_localOnly;

    Q_ASSERT(m_alarms.isEmpty() && !m_recurrence);
    m_alarms.reserve(other.m_alarms.size());
    for (const Alarm::Ptr &alarm : other.m_alarms) {
        Alarm::Ptr copy(new Alarm(*alarm));
        copy->setParent(owner);
        m_alarms.append(copy);
    }
    if (other.m_recurrence) {
        m_recurrence = new Recurrence(*other.m_recurrence);
        m_recurrence->addObserver(owner);
    }
}

void IncidencePrivate::releaseAlarms(const Alarm::List &removed, Incidence *owner)
{
    for (const Alarm::Ptr &alarm : removed) {
        if (alarm->parentIncidence() == owner && !m_alarms.contains(alarm))
            alarm->setParent(nullptr);
    }
}

Incidence::Incidence()
    : Incidence(*new IncidencePrivate)
{ }

Incidence::Incidence(IncidencePrivate &dd)
    : IncidenceBase(dd)
{
    recreate();
    resetDirtyFields();
}

Incidence::Incidence(const Incidence &other)
    : Incidence(other, *new IncidencePrivate)
{ }

Incidence::Incidence(const Incidence &other, IncidencePrivate &dd)
    : IncidenceBase(other, dd)
    , Recurrence::RecurrenceObserver()
{
    Q_D(Incidence);
    d->copyContent(*other.d_func(), this);
}

Incidence::~Incidence()
{
    Q_D(Incidence);
    // Alarms can outlive the incidence through their shared pointers; they
    // must not point to it afterwards.
    const Alarm::List alarms = std::exchange(d->m_alarms, {});
    d->releaseAlarms(alarms, this);
    delete d->m_recurrence;
    d->m_recurrence = nullptr;
}

Incidence &Incidence::operator=(const Incidence &other)
{
    IncidenceBase::operator=(other);
    return *this;
}

IncidenceBase &Incidence::assign(const IncidenceBase &other)
{
    if (&other == this)
        return *this;
    Q_D(Incidence);
    d->releaseAlarms(std::exchange(d->m_alarms, {}), this);
    d->m_attachments.clear();
    delete d->m_recurrence;
    d->m_recurrence = nullptr;
    IncidenceBase::assign(other);
    // Another kind of component (a free/busy record) has only the common part.
    if (const auto *incidence = dynamic_cast<const Incidence *>(&other))
        d->copyContent(*incidence->d_func(), this);
    return *this;
}

bool Incidence::equals(const IncidenceBase &other) const
{
    if (!IncidenceBase::equals(other))
        return false;
    const auto *incidence = dynamic_cast<const Incidence *>(&other);
    if (!incidence)
        return false;
    Q_D(const Incidence);
    const IncidencePrivate *o = incidence->d_func();

    if (d->m_alarms.size() != o->m_alarms.size())
        return false;
    for (int i = 0; i < d->m_alarms.size(); ++i) {
        if (*d->m_alarms.at(i) != *o->m_alarms.at(i))
            return false;
    }
    if (d->m_attachments != o->m_attachments)
        return false;
    // A missing recurrence equals an empty one, so compare after creating it.
    if (d->m_recurrence || o->m_recurrence) {
        if (!(*recurrence() == *incidence->recurrence()))
            return false;
    }
    return geoEqual(d->m_geoLatitude, o->m_geoLatitude)
            && geoEqual(d->m_geoLongitude, o->m_geoLongitude) && d->m_created == o->m_created
            && d->m_description == o->m_description
            && d->m_descriptionIsRich == o->m_descriptionIsRich && d->m_summary == o->m_summary
            && d->m_summaryIsRich == o->m_summaryIsRich && d->m_categories == o->m_categories
            && d->m_relatedTo.value(RelTypeParent) == o->m_relatedTo.value(RelTypeParent)
            && d->m_resources == o->m_resources && d->m_status == o->m_status
            && (d->m_status == StatusNone || d->m_statusString == o->m_statusString)
            && d->m_secrecy == o->m_secrecy && d->m_priority == o->m_priority
            && d->m_location == o->m_location && d->m_locationIsRich == o->m_locationIsRich
            && d->m_color == o->m_color && schedulingID() == incidence->schedulingID()
            && recurrenceId() == incidence->recurrenceId() && d->m_conferences == o->m_conferences
            && d->m_thisAndFuture == o->m_thisAndFuture;
}

// Texts

void Incidence::setDescription(const QString &description, bool isRich)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    changeField(*this, FieldDescription, [&] {
        d->m_description = description;
        d->m_descriptionIsRich = isRich;
    });
}

void Incidence::setDescription(const QString &description)
{
    setDescription(description, Qt::mightBeRichText(description));
}

QString Incidence::description() const
{
    Q_D(const Incidence);
    return d->m_description;
}

bool Incidence::descriptionIsRich() const
{
    Q_D(const Incidence);
    return d->m_descriptionIsRich;
}

QString Incidence::richDescription() const
{
    Q_D(const Incidence);
    return richText(d->m_description, d->m_descriptionIsRich);
}

void Incidence::setSummary(const QString &summary, bool isRich)
{
    Q_D(Incidence);
    if (isReadOnly() || (d->m_summary == summary && d->m_summaryIsRich == isRich))
        return;
    changeField(*this, FieldSummary, [&] {
        d->m_summary = summary;
        d->m_summaryIsRich = isRich;
    });
}

void Incidence::setSummary(const QString &summary)
{
    setSummary(summary, Qt::mightBeRichText(summary));
}

QString Incidence::summary() const
{
    Q_D(const Incidence);
    return d->m_summary;
}

bool Incidence::summaryIsRich() const
{
    Q_D(const Incidence);
    return d->m_summaryIsRich;
}

QString Incidence::richSummary() const
{
    Q_D(const Incidence);
    return richText(d->m_summary, d->m_summaryIsRich);
}

void Incidence::setLocation(const QString &location, bool isRich)
{
    Q_D(Incidence);
    if (isReadOnly() || (d->m_location == location && d->m_locationIsRich == isRich))
        return;
    changeField(*this, FieldLocation, [&] {
        d->m_location = location;
        d->m_locationIsRich = isRich;
    });
}

void Incidence::setLocation(const QString &location)
{
    setLocation(location, Qt::mightBeRichText(location));
}

QString Incidence::location() const
{
    Q_D(const Incidence);
    return d->m_location;
}

bool Incidence::locationIsRich() const
{
    Q_D(const Incidence);
    return d->m_locationIsRich;
}

QString Incidence::richLocation() const
{
    Q_D(const Incidence);
    return richText(d->m_location, d->m_locationIsRich);
}

void Incidence::setAltDescription(const QString &altDescription)
{
    if (altDescription.isEmpty())
        removeNonOstrelCustomProperty(altDescriptionProperty);
    else
        setNonOstrelCustomProperty(
                altDescriptionProperty, altDescription, altDescriptionParameters);
}

QString Incidence::altDescription() const
{
    if (!hasAltDescription())
        return QString();
    return nonOstrelCustomProperty(altDescriptionProperty);
}

bool Incidence::hasAltDescription() const
{
    return nonOstrelCustomPropertyParameters(altDescriptionProperty) == altDescriptionParameters
            && !nonOstrelCustomProperty(altDescriptionProperty).isEmpty();
}

// Classification

void Incidence::setCategories(const QStringList &categories)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    assignField(*this, FieldCategories, d->m_categories, categories);
}

void Incidence::setCategories(const QString &catStr)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    changeField(*this, FieldCategories, [&] {
        d->m_categories.clear();
        if (!catStr.isEmpty()) {
            const QStringList pieces = catStr.split(QLatin1Char(','));
            d->m_categories.reserve(pieces.size());
            for (const QString &piece : pieces)
                d->m_categories.append(piece.trimmed());
        }
    });
}

QStringList Incidence::categories() const
{
    Q_D(const Incidence);
    return d->m_categories;
}

QString Incidence::categoriesStr() const
{
    Q_D(const Incidence);
    return d->m_categories.join(QLatin1Char(','));
}

void Incidence::setResources(const QStringList &resources)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    assignField(*this, FieldResources, d->m_resources, resources);
}

QStringList Incidence::resources() const
{
    Q_D(const Incidence);
    return d->m_resources;
}

void Incidence::setRelatedTo(const QString &uid, RelType relType)
{
    Q_D(Incidence);
    const QStringList uids {uid};
    if (d->m_relatedTo.value(relType) == uids)
        return;
    changeField(*this, FieldRelatedTo, [&] { d->m_relatedTo.insert(relType, uids); });
}

void Incidence::addRelatedTo(const QString &uid, RelType relType)
{
    Q_D(Incidence);
    const QStringList uids = d->m_relatedTo.value(relType);
    if (uid.isEmpty() || uids.contains(uid))
        return;
    changeField(*this, FieldRelatedTo, [&] { d->m_relatedTo[relType].append(uid); });
}

QString Incidence::relatedTo(RelType relType) const
{
    Q_D(const Incidence);
    return d->m_relatedTo.value(relType).value(0);
}

QStringList Incidence::relatedToAll(RelType relType) const
{
    Q_D(const Incidence);
    return d->m_relatedTo.value(relType);
}

void Incidence::setStatus(Status status)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        qCWarning(lcVelmora, "Attempt to set status of read-only incidence");
        return;
    }
    if (!d->validStatus(status)) {
        const char *key = QMetaEnum::fromType<Status>().valueToKey(status);
        const QByteArray name = key ? QByteArray(key) : QByteArray::number(int(status));
        qCWarning(lcVelmora, "Ignoring invalid status %s for %s", name.constData(),
                typeStr().constData());
        return;
    }
    // Spelled out rather than through changeField(): capturing the status by
    // reference keeps it in memory, and UBSan then faults the load that hands
    // an out-of-range value (callers cast any integer) to validStatus().
    update();
    d->m_status = status;
    d->m_statusString.clear();
    setFieldDirty(FieldStatus);
    updated();
}

void Incidence::setCustomStatus(const QString &status)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    changeField(*this, FieldStatus, [&] {
        d->m_status = status.isEmpty() ? StatusNone : StatusX;
        d->m_statusString = status;
    });
}

Incidence::Status Incidence::status() const
{
    Q_D(const Incidence);
    return d->m_status;
}

QString Incidence::customStatus() const
{
    Q_D(const Incidence);
    return d->m_status == StatusX ? d->m_statusString : QString();
}

void Incidence::setSecrecy(Secrecy secrecy)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    assignField(*this, FieldSecrecy, d->m_secrecy, secrecy);
}

Incidence::Secrecy Incidence::secrecy() const
{
    Q_D(const Incidence);
    return d->m_secrecy;
}

void Incidence::setPriority(int priority)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    if (priority < 0 || priority > 9) {
        qCWarning(lcVelmora, "Ignoring invalid priority %d", priority);
        return;
    }
    assignField(*this, FieldPriority, d->m_priority, priority);
}

int Incidence::priority() const
{
    Q_D(const Incidence);
    return d->m_priority;
}

void Incidence::setColor(const QString &colorName)
{
    Q_D(Incidence);
    // QString equality already treats a null and an empty text as equal.
    if (isReadOnly() || d->m_color == colorName)
        return;
    assignField(*this, FieldColor, d->m_color, colorName);
}

QString Incidence::color() const
{
    Q_D(const Incidence);
    return d->m_color;
}

// Position

void Incidence::setGeoLatitude(float geolatitude)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    if (std::isnan(geolatitude))
        geolatitude = noGeo;
    if (geolatitude != noGeo && (geolatitude < -90.0f || geolatitude > 90.0f)) {
        qCWarning(lcVelmora, "Ignoring invalid  latitude %g", double(geolatitude));
        return;
    }
    assignField(*this, FieldGeoLatitude, d->m_geoLatitude, geolatitude);
}

void Incidence::setGeoLongitude(float geolongitude)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    if (std::isnan(geolongitude))
        geolongitude = noGeo;
    if (geolongitude != noGeo && (geolongitude < -180.0f || geolongitude > 180.0f)) {
        qCWarning(lcVelmora, "Ignoring invalid  longitude %g", double(geolongitude));
        return;
    }
    assignField(*this, FieldGeoLongitude, d->m_geoLongitude, geolongitude);
}

void Incidence::setHasGeo(bool hasGeo)
{
    Q_D(Incidence);
    // A position comes from its coordinates; the flag can only remove it.
    if (isReadOnly() || hasGeo)
        return;
    update();
    d->m_geoLatitude = noGeo;
    d->m_geoLongitude = noGeo;
    setFieldDirty(FieldGeoLatitude);
    setFieldDirty(FieldGeoLongitude);
    updated();
}

bool Incidence::hasGeo() const
{
    Q_D(const Incidence);
    return d->m_geoLatitude != noGeo && d->m_geoLongitude != noGeo;
}

float Incidence::geoLatitude() const
{
    Q_D(const Incidence);
    return d->m_geoLongitude == noGeo ? noGeo : d->m_geoLatitude;
}

float Incidence::geoLongitude() const
{
    Q_D(const Incidence);
    return d->m_geoLatitude == noGeo ? noGeo : d->m_geoLongitude;
}

// Bookkeeping

void Incidence::setCreated(const QDateTime &created)
{
    Q_D(Incidence);
    if (isReadOnly() || d->m_localOnly)
        return;
    assignField(*this, FieldCreated, d->m_created, toUtcSeconds(created));
}

QDateTime Incidence::created() const
{
    Q_D(const Incidence);
    return d->m_created;
}

void Incidence::setRevision(int rev)
{
    Q_D(Incidence);
    if (isReadOnly() || d->m_localOnly)
        return;
    assignField(*this, FieldRevision, d->m_revision, rev);
}

int Incidence::revision() const
{
    Q_D(const Incidence);
    return d->m_revision;
}

void Incidence::setLastModified(const QDateTime &lm)
{
    Q_D(Incidence);
    if (d->m_localOnly)
        return;
    IncidenceBase::setLastModified(lm);
}

void Incidence::setSchedulingID(const QString &sid, const QString &uid)
{
    Q_D(Incidence);
    if (!uid.isEmpty())
        setUid(uid);
    if (sid == d->m_schedulingID)
        return;
    assignField(*this, FieldSchedulingId, d->m_schedulingID, sid);
}

QString Incidence::schedulingID() const
{
    Q_D(const Incidence);
    return d->m_schedulingID.isNull() ? uid() : d->m_schedulingID;
}

void Incidence::setLocalOnly(bool localOnly)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    d->m_localOnly = localOnly;
}

bool Incidence::localOnly() const
{
    Q_D(const Incidence);
    return d->m_localOnly;
}

void Incidence::setReadOnly(bool readOnly)
{
    Q_D(Incidence);
    IncidenceBase::setReadOnly(readOnly);
    if (d->m_recurrence)
        d->m_recurrence->setRecurReadOnly(readOnly);
}

void Incidence::recreate()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setCreated(now);
    setSchedulingID(QString(), createUniqueId());
    setRevision(0);
    setLastModified(now);
}

// Recurrence id

void Incidence::setRecurrenceId(const QDateTime &recurrenceId)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    assignField(*this, FieldRecurrenceId, d->m_recurrenceId, recurrenceId);
}

QDateTime Incidence::recurrenceId() const
{
    Q_D(const Incidence);
    return d->m_recurrenceId;
}

void Incidence::setThisAndFuture(bool thisAndFuture)
{
    Q_D(Incidence);
    d->m_thisAndFuture = thisAndFuture;
}

bool Incidence::thisAndFuture() const
{
    Q_D(const Incidence);
    return d->m_thisAndFuture;
}

bool Incidence::hasRecurrenceId() const
{
    Q_D(const Incidence);
    return (allDay() && d->m_recurrenceId.date().isValid()) || d->m_recurrenceId.isValid();
}

QString Incidence::instanceIdentifier() const
{
    if (!hasRecurrenceId())
        return uid();
    return uid() + recurrenceId().toString(Qt::ISODate);
}

// Recurrence

Recurrence *Incidence::recurrence() const
{
    Q_D(const Incidence);
    if (!d->m_recurrence) {
        auto *recurrence = new Recurrence;
        recurrence->setStartDateTime(dateTime(RoleRecurrenceStart), allDay());
        recurrence->setAllDay(allDay());
        recurrence->setRecurReadOnly(isReadOnly());
        // The incidence observes its own recurrence; observing does not
        // change the incidence, so creating it on demand from a const
        // accessor is safe.
        recurrence->addObserver(const_cast<Incidence *>(this));
        d->m_recurrence = recurrence;
    }
    return d->m_recurrence;
}

void Incidence::clearRecurrence()
{
    Q_D(Incidence);
    delete d->m_recurrence;
    d->m_recurrence = nullptr;
}

bool Incidence::recurs() const
{
    Q_D(const Incidence);
    return d->m_recurrence && d->m_recurrence->recurs();
}

ushort Incidence::recurrenceType() const
{
    Q_D(const Incidence);
    return d->m_recurrence ? d->m_recurrence->recurrenceType() : ushort(Recurrence::RecurNone);
}

bool Incidence::recursOn(const QDate &date, const QTimeZone &timeZone) const
{
    Q_D(const Incidence);
    // (A floating series answers by its wall-clock dates in every zone.)
    return d->m_recurrence && d->m_recurrence->recursOn(date, timeZone);
}

bool Incidence::recursAt(const QDateTime &dt) const
{
    Q_D(const Incidence);
    return d->m_recurrence && d->m_recurrence->recursAt(dt);
}

void Incidence::recurrenceUpdated(Recurrence *recurrence)
{
    Q_D(Incidence);
    if (!recurrence || recurrence != d->m_recurrence)
        return;
    update();
    setFieldDirty(FieldRecurrence);
    updated();
}

QList<QDateTime> Incidence::startDateTimesForDate(
        const QDate &date, const QTimeZone &timeZone) const
{
    QList<QDateTime> result;
    if (!date.isValid()) {
        qCWarning(lcVelmora, "Invalid date encountered");
        return result;
    }
    const QDateTime start = dtStart();
    const QDateTime end = dateTime(RoleEndRecurrenceBase);
    if (!start.isValid() && !end.isValid())
        return result;

    if (!recurs()) {
        if (start.date() <= date && date <= end.date())
            result.append(start);
        return result;
    }

    // An occurrence that began up to its length in days before the date may
    // still run on it. An end before the start cannot reach further back.
    const QDateTime reference = start.isValid() ? start : end;
    const qint64 days = qBound<qint64>(0, start.daysTo(end), maxOccurrenceDays);
    // The recurrence answers with wall-clock times of the zone it is asked
    // about, so a candidate is built in that zone and then expressed like the
    // start. All-day occurrences cover the same calendar days in every zone,
    // so they are always read on the start's own calendar; so are floating
    // ones, whose wall-clock time is the same in the zone asked about.
    const Recurrence *r = recurrence();
    const bool ownZone = !timeZone.isValid() || r->allDay() || reference.timeSpec() == Qt::LocalTime
            || timeZone == reference.timeZone();
    const QTimeZone zone = ownZone ? reference.timeZone() : timeZone;
    const QDateTime dayStart = ownZone ? makeDateTime(date, QTime(0, 0), reference)
                                       : makeDateTime(date, QTime(0, 0), timeZone);
    for (QDate day = date.addDays(-days - 1); day <= date; day = day.addDays(1)) {
        if (!r->recursOn(day, zone))
            continue;
        const QList<QTime> times = occurrenceTimes(*r, day, zone, reference);
        for (const QTime &time : times) {
            const QDateTime candidate = ownZone
                    ? makeDateTime(day, time, reference)
                    : inSpecOf(makeDateTime(day, time, timeZone), reference);
            if (!(endDateForStart(candidate) < dayStart))
                result.append(candidate);
        }
    }
    return result;
}

QList<QDateTime> Incidence::startDateTimesForDateTime(const QDateTime &datetime) const
{
    QList<QDateTime> result;
    if (!datetime.isValid()) {
        qCWarning(lcVelmora, "Invalid datetime encountered");
        return result;
    }
    const QDateTime start = dtStart();
    const QDateTime end = dateTime(RoleEndRecurrenceBase);
    if (!start.isValid() && !end.isValid())
        return result;

    if (!recurs()) {
        if (start <= datetime && end >= datetime)
            result.append(start);
        return result;
    }

    // Days and times are those of the start's zone, where the occurrences
    // have their wall-clock times; the instant is read on that calendar.
    const QDateTime reference = start.isValid() ? start : end;
    const qint64 days = qBound<qint64>(0, start.daysTo(end), maxOccurrenceDays);
    const QDate date = inSpecOf(datetime, reference).date();
    const QTimeZone zone = reference.timeZone();
    const Recurrence *r = recurrence();
    for (QDate day = date.addDays(-days - 1); day <= date; day = day.addDays(1)) {
        if (!r->recursOn(day, zone))
            continue;
        const QList<QTime> times = occurrenceTimes(*r, day, zone, reference);
        for (const QTime &time : times) {
            const QDateTime candidate = makeDateTime(day, time, reference);
            if (candidate <= datetime && endDateForStart(candidate) >= datetime)
                result.append(candidate);
        }
    }
    return result;
}

QDateTime Incidence::endDateForStart(const QDateTime &startDt) const
{
    const QDateTime start = dtStart();
    const QDateTime end = dateTime(RoleEndRecurrenceBase);
    if (!end.isValid() && !start.isValid())
        return start;
    // Without both ends (a to-do with only a start or only a due date) an
    // occurrence has no length and ends where it starts. Answering the first
    // occurrence's date-time instead would end every later occurrence before
    // it begins, and the occurrence queries above would never report them.
    if (!end.isValid() || !start.isValid())
        return startDt;
    return startDt.addSecs(start.secsTo(end));
}

// Overridden base operations

void Incidence::setDtStart(const QDateTime &dt)
{
    Q_D(Incidence);
    IncidenceBase::setDtStart(dt);
    if (d->m_recurrence && d->isDirty(FieldDtStart))
        d->m_recurrence->setStartDateTime(dt, allDay());
}

void Incidence::setAllDay(bool allDay)
{
    Q_D(Incidence);
    if (isReadOnly())
        return;
    if (d->m_recurrence)
        d->m_recurrence->setAllDay(allDay);
    IncidenceBase::setAllDay(allDay);
}

void Incidence::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    Q_D(Incidence);
    IncidenceBase::shiftTimes(oldZone, newZone);
    if (d->m_recurrence)
        d->m_recurrence->shiftTimes(oldZone, newZone);
    if (d->m_alarms.isEmpty())
        return;
    changeField(*this, FieldAlarms, [&] {
        for (const Alarm::Ptr &alarm : qAsConst(d->m_alarms))
            alarm->shiftTimes(oldZone, newZone);
    });
}

// Alarms

Alarm::Ptr Incidence::newAlarm()
{
    Alarm::Ptr alarm(new Alarm(this));
    addAlarm(alarm);
    return alarm;
}

void Incidence::addAlarm(const Alarm::Ptr &alarm)
{
    Q_D(Incidence);
    // A null entry would break every later walk over the list.
    if (!alarm)
        return;
    changeField(*this, FieldAlarms, [&] { d->m_alarms.append(alarm); });
}

void Incidence::removeAlarm(const Alarm::Ptr &alarm)
{
    Q_D(Incidence);
    const int i = d->m_alarms.indexOf(alarm);
    if (i < 0)
        return;
    changeField(*this, FieldAlarms, [&] {
        d->m_alarms.remove(i);
        d->releaseAlarms({alarm}, this);
    });
}

void Incidence::clearAlarms()
{
    Q_D(Incidence);
    changeField(
            *this, FieldAlarms, [&] { d->releaseAlarms(std::exchange(d->m_alarms, {}), this); });
}

Alarm::List Incidence::alarms() const
{
    Q_D(const Incidence);
    return d->m_alarms;
}

bool Incidence::hasEnabledAlarms() const
{
    Q_D(const Incidence);
    return std::any_of(d->m_alarms.cbegin(), d->m_alarms.cend(),
            [](const Alarm::Ptr &alarm) { return alarm->enabled(); });
}

// Attachments

void Incidence::addAttachment(const Attachment &attachment)
{
    Q_D(Incidence);
    if (isReadOnly() || attachment.isEmpty())
        return;
    changeField(*this, FieldAttachment, [&] { d->m_attachments.append(attachment); });
}

void Incidence::deleteAttachments(const QString &mime)
{
    Q_D(Incidence);
    const auto matches = [&mime](const Attachment &a) { return a.mimeType() == mime; };
    if (std::none_of(d->m_attachments.cbegin(), d->m_attachments.cend(), matches))
        return;
    changeField(*this, FieldAttachment, [&] {
        d->m_attachments.erase(
                std::remove_if(d->m_attachments.begin(), d->m_attachments.end(), matches),
                d->m_attachments.end());
    });
}

void Incidence::clearAttachments()
{
    Q_D(Incidence);
    changeField(*this, FieldAttachment, [&] { d->m_attachments.clear(); });
}

Attachment::List Incidence::attachments() const
{
    Q_D(const Incidence);
    return d->m_attachments;
}

Attachment::List Incidence::attachments(const QString &mime) const
{
    Q_D(const Incidence);
    Attachment::List result;
    for (const Attachment &attachment : d->m_attachments) {
        if (attachment.mimeType() == mime)
            result.append(attachment);
    }
    return result;
}

QVariantList Incidence::attachmentsVariant() const
{
    Q_D(const Incidence);
    return toVariantList(d->m_attachments);
}

// Conferences

void Incidence::addConference(const Conference &conference)
{
    Q_D(Incidence);
    changeField(*this, FieldConferences, [&] { d->m_conferences.append(conference); });
}

void Incidence::setConferences(const Conference::List &conferences)
{
    Q_D(Incidence);
    assignField(*this, FieldConferences, d->m_conferences, conferences);
}

void Incidence::clearConferences()
{
    Q_D(Incidence);
    changeField(*this, FieldConferences, [&] { d->m_conferences.clear(); });
}

Conference::List Incidence::conferences() const
{
    Q_D(const Incidence);
    return d->m_conferences;
}

QVariantList Incidence::conferencesVariant() const
{
    Q_D(const Incidence);
    return toVariantList(d->m_conferences);
}

// Other

QStringList Incidence::mimeTypes()
{
    return {QStringLiteral("text/calendar"),
            QStringLiteral("application/x-vnd.nimbrel.calendar.event"),
            QStringLiteral("application/x-vnd.nimbrel.calendar.todo"),
            QStringLiteral("application/x-vnd.nimbrel.calendar.journal")};
}

void Incidence::serialize(QDataStream &out) const
{
    IncidenceBase::serialize(out);
    Q_D(const Incidence);
    serializeQDateTimeAsLegacyDateTime(out, d->m_created);
    out << qint32(d->m_revision) << d->m_description << d->m_descriptionIsRich << d->m_summary
        << d->m_summaryIsRich << d->m_location << d->m_locationIsRich;
    writeList(out, d->m_categories);
    writeList(out, d->m_resources);
    out << d->m_statusString << qint32(d->m_priority) << d->m_schedulingID << d->m_geoLatitude
        << d->m_geoLongitude << hasGeo();
    serializeQDateTimeAsLegacyDateTime(out, d->m_recurrenceId);
    out << d->m_thisAndFuture << d->m_localOnly << qint32(d->m_status) << qint32(d->m_secrecy)
        << (d->m_recurrence != nullptr) << qint32(d->m_attachments.size())
        << qint32(d->m_alarms.size()) << qint32(d->m_conferences.size());
    // The map form of the stream, each uid of a relation an entry of its
    // own under the same key, in ascending key order.
    quint32 relations = 0;
    for (const QStringList &uids : d->m_relatedTo)
        relations += quint32(uids.size());
    out << relations;
    for (auto it = d->m_relatedTo.cbegin(); it != d->m_relatedTo.cend(); ++it) {
        for (const QString &uid : it.value())
            out << qint32(it.key()) << uid;
    }
    if (d->m_recurrence)
        out << static_cast<const Recurrence *>(d->m_recurrence);
    for (const Attachment &attachment : d->m_attachments)
        out << attachment;
    for (const Alarm::Ptr &alarm : d->m_alarms)
        out << alarm;
    for (const Conference &conference : d->m_conferences)
        out << conference;
}

void Incidence::deserialize(QDataStream &in)
{
    IncidenceBase::deserialize(in);
    Q_D(Incidence);
    deserializeLegacyDateTimeAsQDateTime(in, d->m_created);
    qint32 revision = 0;
    in >> revision >> d->m_description >> d->m_descriptionIsRich >> d->m_summary
            >> d->m_summaryIsRich >> d->m_location >> d->m_locationIsRich;
    readList(in, d->m_categories);
    readList(in, d->m_resources);
    qint32 priority = 0;
    bool geoFlag = false; // follows from the coordinates
    in >> d->m_statusString >> priority >> d->m_schedulingID >> d->m_geoLatitude
            >> d->m_geoLongitude >> geoFlag;
    d->m_revision = revision;
    d->m_priority = priority;
    deserializeLegacyDateTimeAsQDateTime(in, d->m_recurrenceId);
    qint32 status = 0;
    qint32 secrecy = 0;
    bool hasRecurrence = false;
    qint32 attachmentCount = 0;
    qint32 alarmCount = 0;
    qint32 conferenceCount = 0;
    in >> d->m_thisAndFuture >> d->m_localOnly >> status >> secrecy >> hasRecurrence
            >> attachmentCount >> alarmCount >> conferenceCount;
    // Read as pairs, keeping the several uids of one relation.
    QVector<QPair<qint32, QString>> relatedTo;
    quint32 relations = 0;
    in >> relations;
    readEntries(in, relations, [&] {
        qint32 key = 0;
        QString uid;
        in >> key >> uid;
        if (streamOk(in))
            relatedTo.append({key, uid});
    });
    if (!streamOk(in))
        relatedTo.clear();

    if (hasRecurrence) {
        auto *recurrence = new Recurrence;
        in >> recurrence;
        recurrence->addObserver(this);
        delete d->m_recurrence;
        d->m_recurrence = recurrence;
    }
    d->m_attachments.clear();
    readEntries(in, attachmentCount, [&] {
        Attachment attachment;
        in >> attachment;
        if (streamOk(in))
            d->m_attachments.append(attachment);
    });
    d->releaseAlarms(std::exchange(d->m_alarms, {}), this);
    readEntries(in, alarmCount, [&] {
        Alarm::Ptr alarm(new Alarm(this));
        in >> alarm;
        if (streamOk(in))
            d->m_alarms.append(alarm);
    });
    d->m_conferences.clear();
    readEntries(in, conferenceCount, [&] {
        Conference conference;
        in >> conference;
        if (streamOk(in))
            d->m_conferences.append(conference);
    });

    d->m_status = enumFromStream(status, StatusX, StatusNone);
    d->m_secrecy = enumFromStream(secrecy, SecrecyConfidential, SecrecyPublic);
    d->m_relatedTo.clear();
    for (const auto &[key, uid] : qAsConst(relatedTo)) {
        if (key >= RelTypeParent && key <= RelTypeStartToStart)
            d->m_relatedTo[RelType(key)].append(uid);
    }
}
