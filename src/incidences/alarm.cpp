#include <Velmora/alarm.h>
#include "alarm_p.h"
#include <Velmora/incidence.h>
#include <Velmora/recurrence.h>
#include "componenttime_p.h"
#include "incidencebase_p.h"
#include "legacydatetime_p.h"
#include "streamsupport_p.h"

#include <QDataStream>
#include <QDebug>

namespace Velmora {

namespace {

constexpr char locationRadiusProperty[] = "X-LOCATION-RADIUS";

// Calendar days keep the clock time across a daylight-saving change; a clock
// time that falls into a gap moves forward.
QDateTime addCalendarDays(const QDateTime &dt, qint64 days)
{
    if (!dt.isValid() || days == 0)
        return dt;
    return makeDateTime(dt.date().addDays(days), dt.time(), dt);
}

// Adds @p steps snooze intervals to @p dt.
QDateTime addIntervals(const QDateTime &dt, const Duration &interval, qint64 steps)
{
    if (interval.isDaily())
        return addCalendarDays(dt, steps * interval.value());
    return dt.addSecs(steps * interval.value());
}

} // namespace

// Notifies the parent around one change; without a parent nothing is reported.
class AlarmUpdateGuard
{
public:
    explicit AlarmUpdateGuard(Incidence *parent)
        : m_parent(parent)
    {
        if (m_parent)
            m_parent->update();
    }
    ~AlarmUpdateGuard()
    {
        if (m_parent)
            m_parent->updated();
    }
    AlarmUpdateGuard(const AlarmUpdateGuard &) = delete;
    AlarmUpdateGuard &operator=(const AlarmUpdateGuard &) = delete;

private:
    Incidence *const m_parent;
};

namespace {

// The setters that belong to one type of alarm: they store only when the
// alarm has that type, and then report the change to the parent.
template <typename T>
void setForType(AlarmPrivate *d, Alarm::Type type, T &field, const T &value)
{
    if (d->m_type != type)
        return;
    AlarmUpdateGuard guard(d->m_parent);
    field = value;
}

} // namespace

Alarm::Alarm(Incidence *parent)
    : d(new AlarmPrivate)
{
    d->m_parent = parent;
}

Alarm::Alarm(const Alarm &other)
    : CustomProperties(other)
    , d(new AlarmPrivate(*other.d))
{ }

Alarm::~Alarm() = default;

Alarm &Alarm::operator=(const Alarm &other)
{
    if (&other == this)
        return *this;
    // The location radius and the custom properties belong to this alarm and
    // are not taken over.
    d->m_parent = other.d->m_parent;
    d->m_type = other.d->m_type;
    d->m_description = other.d->m_description;
    d->m_file = other.d->m_file;
    d->m_mailAttachFiles = other.d->m_mailAttachFiles;
    d->m_mailAddresses = other.d->m_mailAddresses;
    d->m_mailSubject = other.d->m_mailSubject;
    d->m_snoozeTime = other.d->m_snoozeTime;
    d->m_repeatCount = other.d->m_repeatCount;
    d->m_alarmTime = other.d->m_alarmTime;
    d->m_offset = other.d->m_offset;
    d->m_endOffset = other.d->m_endOffset;
    d->m_hasTime = other.d->m_hasTime;
    d->m_enabled = other.d->m_enabled;
    return *this;
}

bool Alarm::operator==(const Alarm &other) const
{
    if (d->m_type != other.d->m_type || d->m_snoozeTime != other.d->m_snoozeTime
            || d->m_repeatCount != other.d->m_repeatCount || d->m_enabled != other.d->m_enabled
            || d->m_hasTime != other.d->m_hasTime
            || d->m_hasLocationRadius != other.d->m_hasLocationRadius
            || d->m_locationRadius != other.d->m_locationRadius) {
        return false;
    }

    if (d->m_hasTime) {
        if (d->m_alarmTime != other.d->m_alarmTime)
            return false;
    } else if (d->m_offset != other.d->m_offset || d->m_endOffset != other.d->m_endOffset) {
        return false;
    }

    switch (d->m_type) {
    case Display:
        return d->m_description == other.d->m_description;
    case Email:
        return d->m_description == other.d->m_description
                && d->m_mailAttachFiles == other.d->m_mailAttachFiles
                && d->m_mailAddresses == other.d->m_mailAddresses
                && d->m_mailSubject == other.d->m_mailSubject;
    case Procedure:
        return d->m_file == other.d->m_file && d->m_description == other.d->m_description;
    case Audio:
        return d->m_file == other.d->m_file;
    case Invalid:
        break;
    }
    return false;
}

bool Alarm::operator!=(const Alarm &other) const
{
    return !(*this == other);
}

void Alarm::setParent(Incidence *parent)
{
    d->m_parent = parent;
}

Incidence *Alarm::parentIncidence() const
{
    return d->m_parent;
}

QString Alarm::parentUid() const
{
    return d->m_parent ? d->m_parent->uid() : QString();
}

void Alarm::setType(Alarm::Type type)
{
    if (type == d->m_type)
        return;

    AlarmUpdateGuard guard(d->m_parent);
    switch (type) {
    case Display:
        d->m_description.clear();
        break;
    case Procedure:
        d->m_file.clear();
        d->m_description.clear();
        break;
    case Audio:
        d->m_file.clear();
        break;
    case Email:
        d->m_mailSubject.clear();
        d->m_description.clear();
        d->m_mailAddresses.clear();
        d->m_mailAttachFiles.clear();
        break;
    case Invalid:
        break;
    default:
        return; // not a type: only the guard's updated() follows
    }
    d->m_type = type;
}

Alarm::Type Alarm::type() const
{
    return d->m_type;
}

void Alarm::setDisplayAlarm(const QString &text)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_type = Display;
    if (!text.isNull())
        d->m_description = text;
}

void Alarm::setText(const QString &text)
{
    setForType(d.get(), Display, d->m_description, text);
}

QString Alarm::text() const
{
    return d->m_type == Display ? d->m_description : QString();
}

void Alarm::setAudioAlarm(const QString &audioFile)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_type = Audio;
    d->m_file = audioFile;
}

void Alarm::setAudioFile(const QString &audioFile)
{
    setForType(d.get(), Audio, d->m_file, audioFile);
}

QString Alarm::audioFile() const
{
    return d->m_type == Audio ? d->m_file : QString();
}

void Alarm::setProcedureAlarm(const QString &programFile, const QString &arguments)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_type = Procedure;
    d->m_file = programFile;
    d->m_description = arguments;
}

void Alarm::setProgramFile(const QString &programFile)
{
    setForType(d.get(), Procedure, d->m_file, programFile);
}

QString Alarm::programFile() const
{
    return d->m_type == Procedure ? d->m_file : QString();
}

void Alarm::setProgramArguments(const QString &arguments)
{
    setForType(d.get(), Procedure, d->m_description, arguments);
}

QString Alarm::programArguments() const
{
    return d->m_type == Procedure ? d->m_description : QString();
}

void Alarm::setEmailAlarm(const QString &subject, const QString &text,
        const QVector<Person> &addressees, const QStringList &attachments)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_type = Email;
    d->m_mailSubject = subject;
    d->m_description = text;
    d->m_mailAddresses = addressees;
    d->m_mailAttachFiles = attachments;
}

void Alarm::setMailAddress(const Person &mailAddress)
{
    if (d->m_type != Email)
        return;
    AlarmUpdateGuard guard(d->m_parent);
    d->m_mailAddresses.clear();
    d->m_mailAddresses.append(mailAddress);
}

void Alarm::setMailAddresses(const QVector<Person> &mailAddresses)
{
    if (d->m_type != Email)
        return;
    AlarmUpdateGuard guard(d->m_parent);
    d->m_mailAddresses += mailAddresses;
}

void Alarm::addMailAddress(const Person &mailAddress)
{
    if (d->m_type != Email)
        return;
    AlarmUpdateGuard guard(d->m_parent);
    d->m_mailAddresses.append(mailAddress);
}

QVector<Person> Alarm::mailAddresses() const
{
    return d->m_type == Email ? d->m_mailAddresses : QVector<Person>();
}

void Alarm::setMailSubject(const QString &mailAlarmSubject)
{
    setForType(d.get(), Email, d->m_mailSubject, mailAlarmSubject);
}

QString Alarm::mailSubject() const
{
    return d->m_type == Email ? d->m_mailSubject : QString();
}

void Alarm::setMailAttachment(const QString &mailAttachFile)
{
    if (d->m_type != Email)
        return;
    AlarmUpdateGuard guard(d->m_parent);
    d->m_mailAttachFiles.clear();
    d->m_mailAttachFiles.append(mailAttachFile);
}

void Alarm::setMailAttachments(const QStringList &mailAttachFiles)
{
    setForType(d.get(), Email, d->m_mailAttachFiles, mailAttachFiles);
}

void Alarm::addMailAttachment(const QString &mailAttachFile)
{
    if (d->m_type != Email)
        return;
    AlarmUpdateGuard guard(d->m_parent);
    d->m_mailAttachFiles.append(mailAttachFile);
}

QStringList Alarm::mailAttachments() const
{
    return d->m_type == Email ? d->m_mailAttachFiles : QStringList();
}

void Alarm::setMailText(const QString &text)
{
    setForType(d.get(), Email, d->m_description, text);
}

QString Alarm::mailText() const
{
    return d->m_type == Email ? d->m_description : QString();
}

void Alarm::setTime(const QDateTime &alarmTime)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_alarmTime = alarmTime;
    d->m_hasTime = true;
}

QDateTime Alarm::time() const
{
    if (d->m_hasTime)
        return d->m_alarmTime;
    if (!d->m_parent)
        return QDateTime();
    const auto role = d->m_endOffset ? IncidenceBase::RoleAlarmEndOffset
                                     : IncidenceBase::RoleAlarmStartOffset;
    return d->m_offset.end(d->m_parent->dateTime(role));
}

bool Alarm::hasTime() const
{
    return d->m_hasTime;
}

// A snooze interval of 0 or less can only come from a stream; such an alarm
// repeats nothing, so no computation ever divides by the interval.
static bool repeats(const AlarmPrivate *d)
{
    return d->m_repeatCount > 0 && d->m_snoozeTime.value() > 0;
}

QDateTime Alarm::nextTime(const QDateTime &preTime, bool ignoreRepetitions) const
{
    // An absolute trigger fires once, whether or not the parent recurs
    // (RFC 5545 §3.8.6.3); offsets repeat with every occurrence.
    if (!d->m_hasTime && d->m_parent && d->m_parent->recurs()) {
        const QDateTime dtEnd = d->m_parent->dateTime(IncidenceBase::RoleAlarmEndOffset);
        const QDateTime dtStart = d->m_parent->dtStart();
        const QDateTime alarmStart = d->m_offset.end(d->m_endOffset ? dtEnd : dtStart);
        // The alarm's distance from the start of each occurrence.
        const Duration alarmOffset(dtStart, alarmStart);

        if (alarmStart > preTime)
            return alarmStart;

        // The occurrence whose alarm falls exactly on preTime. Occurrences are
        // looked up from there rather than from preTime, so that an alarm
        // before (or after) its occurrence is found even when preTime lies
        // between the two.
        const QDateTime base = (-alarmOffset).end(preTime);
        const Recurrence *recurrence = d->m_parent->recurrence();
        if (repeats(d.get()) && !ignoreRepetitions) {
            // The last alarm at or before preTime may still be repeating.
            const QDateTime prev = recurrence->getPreviousDateTime(base.addSecs(1));
            if (prev.isValid() && alarmOffset.end(duration().end(prev)) > preTime)
                return alarmOffset.end(prev);
        }
        const QDateTime next = recurrence->getNextDateTime(base);
        if (next.isValid() && alarmOffset.end(next) > preTime)
            return alarmOffset.end(next);
        return QDateTime();
    }

    const QDateTime at = time();
    return at > preTime ? at : QDateTime();
}

QDateTime Alarm::nextRepetition(const QDateTime &preTime) const
{
    QDateTime at = nextTime(preTime);
    if (at > preTime)
        return at;
    if (!repeats(d.get()))
        return QDateTime();
    // nextTime() forgets a single trigger that has passed, though its
    // repetitions may still be ahead; count them from that trigger.
    if (!at.isValid() && (d->m_hasTime || !d->m_parent || !d->m_parent->recurs()))
        at = time();
    if (!at.isValid())
        return QDateTime();

    const qint64 interval = d->m_snoozeTime.value();
    qint64 repetition;
    if (d->m_snoozeTime.isDaily()) {
        const QDateTime pre = inSpecOf(preTime, at);
        // Whole days that have passed since the trigger: a day counts once
        // its clock time is reached. At exactly that clock time the repetition
        // is due, not after, so the next one is the answer.
        qint64 days = at.date().daysTo(pre.date());
        if (pre.time() < at.time())
            --days;
        repetition = days / interval + 1;
    } else {
        repetition = at.secsTo(preTime) / interval + 1;
    }
    if (repetition > d->m_repeatCount)
        return QDateTime();
    return addIntervals(at, d->m_snoozeTime, repetition);
}

QDateTime Alarm::previousRepetition(const QDateTime &afterTime) const
{
    const QDateTime at = time();
    if (!at.isValid() || !(at < afterTime))
        return QDateTime();
    if (!repeats(d.get()))
        return at;

    const qint64 interval = d->m_snoozeTime.value();
    qint64 repetition;
    if (d->m_snoozeTime.isDaily()) {
        const QDateTime after = inSpecOf(afterTime, at);
        qint64 days = at.date().daysTo(after.date());
        if (after.time() <= at.time())
            --days;
        repetition = days / interval;
    } else {
        repetition = (at.secsTo(afterTime) - 1) / interval;
    }
    repetition = qMin<qint64>(repetition, d->m_repeatCount);
    return addIntervals(at, d->m_snoozeTime, repetition);
}

QDateTime Alarm::endTime() const
{
    if (!repeats(d.get()))
        return time();
    return addIntervals(time(), d->m_snoozeTime, d->m_repeatCount);
}

void Alarm::setStartOffset(const Duration &offset)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_offset = offset;
    d->m_endOffset = false;
    d->m_hasTime = false;
}

Duration Alarm::startOffset() const
{
    return (d->m_hasTime || d->m_endOffset) ? Duration(0) : d->m_offset;
}

bool Alarm::hasStartOffset() const
{
    return !d->m_hasTime && !d->m_endOffset;
}

void Alarm::setEndOffset(const Duration &offset)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_offset = offset;
    d->m_endOffset = true;
    d->m_hasTime = false;
}

Duration Alarm::endOffset() const
{
    return (d->m_hasTime || !d->m_endOffset) ? Duration(0) : d->m_offset;
}

bool Alarm::hasEndOffset() const
{
    return !d->m_hasTime && d->m_endOffset;
}

void Alarm::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_alarmTime = shiftedTime(d->m_alarmTime, oldZone, newZone);
}

void Alarm::setSnoozeTime(const Duration &alarmSnoozeTime)
{
    if (alarmSnoozeTime.value() <= 0)
        return;
    AlarmUpdateGuard guard(d->m_parent);
    d->m_snoozeTime = alarmSnoozeTime;
}

Duration Alarm::snoozeTime() const
{
    return d->m_snoozeTime;
}

void Alarm::setRepeatCount(int alarmRepeatCount)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_repeatCount = alarmRepeatCount;
}

int Alarm::repeatCount() const
{
    return d->m_repeatCount;
}

Duration Alarm::duration() const
{
    const Duration::Type unit = d->m_snoozeTime.isDaily() ? Duration::Days : Duration::Seconds;
    if (!repeats(d.get()))
        return Duration(0, unit);
    return Duration(d->m_snoozeTime.value() * d->m_repeatCount, unit);
}

void Alarm::toggleAlarm()
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_enabled = !d->m_enabled;
}

void Alarm::setEnabled(bool enable)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_enabled = enable;
}

bool Alarm::enabled() const
{
    return d->m_enabled;
}

void Alarm::setHasLocationRadius(bool hasLocationRadius)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_hasLocationRadius = hasLocationRadius;
    if (hasLocationRadius)
        setNonOstrelCustomProperty(locationRadiusProperty, QString::number(d->m_locationRadius));
    else
        removeNonOstrelCustomProperty(locationRadiusProperty);
}

bool Alarm::hasLocationRadius() const
{
    return d->m_hasLocationRadius;
}

void Alarm::setLocationRadius(int locationRadius)
{
    AlarmUpdateGuard guard(d->m_parent);
    d->m_locationRadius = locationRadius;
    // The property the formats write follows the value, whichever of the
    // two setters comes first.
    if (d->m_hasLocationRadius)
        setNonOstrelCustomProperty(locationRadiusProperty, QString::number(locationRadius));
}

int Alarm::locationRadius() const
{
    return d->m_locationRadius;
}

void Alarm::customPropertyUpdated()
{
    if (!d->m_parent)
        return;
    d->m_parent->update();
    d->m_parent->updated();
}

void Alarm::virtual_hook(int id, void *data)
{
    Q_UNUSED(id);
    Q_UNUSED(data);
}

#ifndef QT_NO_DEBUG_STREAM

namespace {

QString debugDuration(const Duration &duration)
{
    return QString::number(duration.value())
            + (duration.isDaily() ? QLatin1Char('d') : QLatin1Char('s'));
}

} // namespace

QDebug operator<<(QDebug debug, const Alarm::Ptr &alarm)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote();
    if (!alarm) {
        debug << "Velmora::Alarm(null)";
        return debug;
    }
    QStringList parts;
    switch (alarm->type()) {
    case Alarm::Invalid:
        parts << QStringLiteral("Invalid");
        break;
    case Alarm::Display:
        parts << QStringLiteral("Display");
        if (!alarm->text().isEmpty())
            parts << debugQuoted(alarm->text());
        break;
    case Alarm::Procedure:
        parts << QStringLiteral("Procedure") << debugQuoted(alarm->programFile());
        if (!alarm->programArguments().isEmpty())
            parts << QLatin1String("arguments ") + debugQuoted(alarm->programArguments());
        break;
    case Alarm::Email:
        parts << QStringLiteral("Email");
        if (!alarm->mailSubject().isEmpty())
            parts << debugQuoted(alarm->mailSubject());
        break;
    case Alarm::Audio:
        parts << QStringLiteral("Audio");
        if (!alarm->audioFile().isEmpty())
            parts << debugQuoted(alarm->audioFile());
        break;
    }
    if (alarm->hasTime())
        parts << QLatin1String("at ") + debugDateTime(alarm->time(), false);
    else if (alarm->hasEndOffset())
        parts << QLatin1String("end offset ") + debugDuration(alarm->endOffset());
    else
        parts << QLatin1String("start offset ") + debugDuration(alarm->startOffset());
    if (alarm->repeatCount() > 0) {
        parts << QStringLiteral("repeats %1 times every %2")
                         .arg(alarm->repeatCount())
                         .arg(debugDuration(alarm->snoozeTime()));
    }
    parts << (alarm->enabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    debug << "Velmora::Alarm(" << parts.join(QLatin1String(", ")) << ')';
    return debug;
}

#endif

QDataStream &operator<<(QDataStream &out, const Alarm::Ptr &alarm)
{
    if (!alarm)
        return out;
    const AlarmPrivate *d = AlarmPrivate::get(alarm.data());
    out << qint32(d->m_type) << d->m_snoozeTime << qint32(d->m_repeatCount) << d->m_endOffset
        << d->m_hasTime << d->m_enabled << d->m_hasLocationRadius << qint32(d->m_locationRadius)
        << d->m_offset;
    serializeQDateTimeAsLegacyDateTime(out, d->m_alarmTime);
    out << d->m_file << d->m_mailSubject << d->m_description;
    writeList(out, d->m_mailAttachFiles);
    writeList(out, d->m_mailAddresses);
    return out;
}

QDataStream &operator>>(QDataStream &in, const Alarm::Ptr &alarm)
{
    if (!alarm)
        return in;
    AlarmPrivate *d = AlarmPrivate::get(alarm.data());
    qint32 type = 0;
    qint32 repeatCount = 0;
    qint32 locationRadius = 0;
    in >> type >> d->m_snoozeTime >> repeatCount >> d->m_endOffset >> d->m_hasTime >> d->m_enabled
            >> d->m_hasLocationRadius >> locationRadius >> d->m_offset;
    deserializeLegacyDateTimeAsQDateTime(in, d->m_alarmTime);
    in >> d->m_file >> d->m_mailSubject >> d->m_description;
    readList(in, d->m_mailAttachFiles);
    readList(in, d->m_mailAddresses);
    d->m_type = enumFromStream(type, Alarm::Audio, Alarm::Invalid);
    d->m_repeatCount = repeatCount;
    d->m_locationRadius = locationRadius;
    return in;
}

} // namespace Velmora
