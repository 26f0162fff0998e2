#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>

#include "calendar_p.h"
#include "icalformat_p.h"
#include "icalformatimpl_p.h"
#include "icalparsewarnings_p.h"
#include "icaltimezones_p.h"
#include "logging_p.h"
#include "systemzone_p.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <libical/ical.h>
#include <libical/icalss.h>

#include <algorithm>
#include <cstring>
#include <vector>

// An ICalFormat reads documents through libical's tree and the per-incidence
// mapping of ICalFormatImpl, and writes them with ICalTextWriter, which emits
// the text directly (ICalTreeWriter keeps the component writer it replaced,
// as the reference for its tests). Every libical tree built here lives for
// one call and is freed, and the ring buffer is released, on every path out
// of that call.

namespace Velmora {

namespace {

iTIPMethod fromICalMethod(icalproperty_method method)
{
    switch (method) {
    case ICAL_METHOD_PUBLISH:
        return iTIPPublish;
    case ICAL_METHOD_REQUEST:
        return iTIPRequest;
    case ICAL_METHOD_REPLY:
        return iTIPReply;
    case ICAL_METHOD_ADD:
        return iTIPAdd;
    case ICAL_METHOD_CANCEL:
        return iTIPCancel;
    case ICAL_METHOD_REFRESH:
        return iTIPRefresh;
    case ICAL_METHOD_COUNTER:
        return iTIPCounter;
    case ICAL_METHOD_DECLINECOUNTER:
        return iTIPDeclineCounter;
    default:
        return iTIPNoMethod;
    }
}

ScheduleMessage::Status fromICalClass(icalproperty_xlicclass classification)
{
    switch (classification) {
    case ICAL_XLICCLASS_PUBLISHNEW:
        return ScheduleMessage::PublishNew;
    case ICAL_XLICCLASS_PUBLISHUPDATE:
        return ScheduleMessage::PublishUpdate;
    case ICAL_XLICCLASS_OBSOLETE:
        return ScheduleMessage::Obsolete;
    case ICAL_XLICCLASS_REQUESTNEW:
        return ScheduleMessage::RequestNew;
    case ICAL_XLICCLASS_REQUESTUPDATE:
        return ScheduleMessage::RequestUpdate;
    default:
        return ScheduleMessage::Unknown;
    }
}

// icalclassify() asserts that the DTSTAMPs of the two components it compares
// are both in UTC or both not (a missing one counts as not), and ends the
// process otherwise. The calendar's copy is written in UTC. A message DTSTAMP
// that is floating, zoned or a DATE, against RFC 5545 §3.8.7.2, is read as the
// UTC value the RFC demands; when one side still has none, neither keeps one.
void matchDtStamps(icalcomponent *message, icalcomponent *held)
{
    icalcomponent *inner = icalcomponent_get_first_real_component(message);
    icalcomponent *match = icalcomponent_get_first_real_component(held);
    icalproperty *stamp =
            inner ? icalcomponent_get_first_property(inner, ICAL_DTSTAMP_PROPERTY) : nullptr;
    icalproperty *heldStamp =
            match ? icalcomponent_get_first_property(match, ICAL_DTSTAMP_PROPERTY) : nullptr;
    if (stamp) {
        icaltimetype t = icalproperty_get_dtstamp(stamp);
        if (!icaltime_is_null_time(t) && !icaltime_is_utc(t)) {
            t.is_date = 0;
            t.zone = icaltimezone_get_utc_timezone();
            icalproperty_remove_parameter_by_kind(stamp, ICAL_TZID_PARAMETER);
            icalproperty_set_dtstamp(stamp, t);
        }
    }
    const auto isUtc = [](icalproperty *p) {
        return p && icaltime_is_utc(icalproperty_get_dtstamp(p));
    };
    if (isUtc(stamp) == isUtc(heldStamp))
        return;
    if (isUtc(stamp)) {
        icalcomponent_remove_property(inner, stamp);
        icalproperty_free(stamp);
    } else {
        icalcomponent_remove_property(match, heldStamp);
        icalproperty_free(heldStamp);
    }
}

// The component tree of a document; null, with ICalSyntaxError set on the
// format, for text libical cannot parse.
ICalComponentPtr parseDocument(CalFormat *format, const QByteArray &string)
{
    ICalComponentPtr root(
            icalcomponent_new_from_string(ICalFormatImpl::repairContentLines(string).constData()));
    if (!root) {
        qCCritical(lcVelmora).noquote()
                << QLatin1String("parse error from icalcomponent_new_from_string. string=")
                        + logExcerpt(QString::fromLatin1(string.left(maxLoggedInput + 1)));
        format->setException(new Exception(Exception::ICalSyntaxError));
        icalmemory_free_ring();
    }
    return root;
}

} // namespace

ICalFormat::ICalFormat()
    : CalFormat(new ICalFormatPrivate(this))
{ }

QVector<ICalFormat::ParseWarning> ICalFormat::parseWarnings() const
{
    Q_D(const ICalFormat);
    return d->m_parseWarnings;
}

ICalFormat::~ICalFormat()
{
    icalmemory_free_ring();
}

ICalFormatPrivate *ICalFormat::d_func()
{
    return static_cast<ICalFormatPrivate *>(d_ptr.get());
}

const ICalFormatPrivate *ICalFormat::d_func() const
{
    return static_cast<const ICalFormatPrivate *>(d_ptr.get());
}

bool ICalFormat::load(const Calendar::Ptr &calendar, const QString &fileName)
{
    clearException();

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcVelmora, "load error: unable to open %s", qUtf8Printable(fileName));
        setException(new Exception(Exception::CannotOpenForLoad));
        return false;
    }
    const QByteArray text = file.readAll().trimmed();
    file.close();
    if (text.isEmpty())
        return true;

    if (calendar && !calendar->hasValidNotebook(fileName)) {
        if (!calendar->addNotebook(fileName, true))
            qCWarning(lcVelmora, "Unable to add %s as a notebook in calendar",
                    qUtf8Printable(fileName));
    }

    if (!fromRawString(calendar, text, false, fileName)) {
        qCWarning(lcVelmora, "%s is not a valid iCalendar file", qUtf8Printable(fileName));
        // The storage falls back to the vCalendar reader on this code, so it
        // replaces whatever the reader found (GotVCalendar1 among others).
        setException(new Exception(Exception::ICalSyntaxError));
        return false;
    }
    return true;
}

namespace {

// Writes @p bytes into the open save @p file and commits it. Every step is
// checked: a write that runs out of room (ENOSPC, EFBIG) may write part of the
// data and report no error, which only the count it returns shows. On failure
// nothing is renamed into place, and the save file removes its temporary file
// when it goes.
bool writeAndCommit(QSaveFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size()) {
        qCDebug(lcVelmora, "file write error: %s", qUtf8Printable(file.errorString()));
        file.cancelWriting();
        return false;
    }
    if (!file.flush()) {
        qCDebug(lcVelmora, "file write error (flush failed)");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCDebug(lcVelmora, "file finalize error: %s", qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

bool openForSave(QSaveFile &file)
{
    // Unbuffered: the text is written in one call, and a buffered device
    // would copy all of it into its write buffer first.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    qCCritical(lcVelmora, "file open error: %s;filename=%s", qUtf8Printable(file.errorString()),
            qUtf8Printable(file.fileName()));
    return false;
}

// Copies the file @p fileName to @p backup, atomically, so that a failure
// keeps the previous backup as it was.
bool writeBackup(const QString &fileName, const QString &backup)
{
    QFile previous(fileName);
    if (!previous.open(QIODevice::ReadOnly)) {
        qCWarning(lcVelmora, "cannot read %s for its backup: %s", qUtf8Printable(fileName),
                qUtf8Printable(previous.errorString()));
        return false;
    }
    QSaveFile file(backup);
    if (!openForSave(file))
        return false;
    // The copy is no more readable than what it copies.
    file.setPermissions(previous.permissions());
    // Copied a piece at a time, so that a large calendar is not held twice
    // more while it is saved.
    constexpr qint64 pieceSize = 1 << 20;
    while (true) {
        const QByteArray piece = previous.read(pieceSize);
        if (previous.error() != QFileDevice::NoError) {
            qCWarning(lcVelmora, "cannot read %s for its backup: %s", qUtf8Printable(fileName),
                    qUtf8Printable(previous.errorString()));
            file.cancelWriting();
            return false;
        }
        if (piece.isEmpty())
            break;
        if (file.write(piece) != piece.size()) {
            qCDebug(lcVelmora, "file write error: %s", qUtf8Printable(file.errorString()));
            file.cancelWriting();
            return false;
        }
    }
    return writeAndCommit(file, QByteArray());
}

} // namespace

bool ICalFormat::save(const Calendar::Ptr &calendar, const QString &fileName)
{
    Q_D(ICalFormat);
    clearException();
    if (!calendar) {
        setException(new Exception(Exception::EmptyICalOutput));
        return false;
    }

    // The save file writes beside the target and renames over it only once
    // everything is written, so a failure leaves the previous file as it was.
    QSaveFile file(fileName);
    if (!openForSave(file)) {
        setException(new Exception(Exception::CannotOpenForSave, QStringList(fileName)));
        return false;
    }
    // The previous file is kept under the name with "~" before it is
    // replaced. The caller was promised that copy, so a save whose backup
    // fails does not touch the file either.
    if (QFile::exists(fileName)) {
        const QString backup = fileName + QLatin1Char('~');
        if (!writeBackup(fileName, backup)) {
            file.cancelWriting();
            setException(new Exception(Exception::CannotWriteBackup, QStringList(backup)));
            return false;
        }
    }
    // The writer's UTF-8 goes to the file as it is written, a piece at a
    // time, so that the text is never held whole.
    const auto write = [&file](const char *data, qsizetype size) {
        if (file.write(data, size) == size)
            return true;
        qCDebug(lcVelmora, "file write error: %s", qUtf8Printable(file.errorString()));
        return false;
    };
    if (!d->m_writer.writeCalendarDocument(
                calendar, QString(), false, progressCallback(), write)) {
        file.cancelWriting();
        setException(new Exception(Exception::CannotWriteFile, QStringList(fileName)));
        return false;
    }
    if (!writeAndCommit(file, QByteArray())) {
        setException(new Exception(Exception::CannotWriteFile, QStringList(fileName)));
        return false;
    }
    return true;
}

bool ICalFormat::fromString(
        const Calendar::Ptr &calendar, const QString &string, bool deleted, const QString &notebook)
{
    return fromRawString(calendar, string.toUtf8(), deleted, notebook);
}

bool ICalFormat::fromRawString(const Calendar::Ptr &calendar, const QByteArray &string,
        bool deleted, const QString &notebook)
{
    Q_D(ICalFormat);
    const SystemZoneScope systemZone;

    d->m_parseWarnings.clear();
    d->reportProgress(0, string.size());
    bool success;
    QVector<ICalCalendarOutline> outlines;
    if (calendar && !ICalWholeTreeReadScope::active() && outlineDocument(string, &outlines))
        success = d->readByComponents(calendar, string, outlines, deleted, notebook);
    else
        success = d->readWholeTree(calendar, string, deleted, notebook);
    icalmemory_free_ring();
    d->reportProgress(string.size(), string.size());
    return success;
}

namespace {

thread_local bool wholeTreeReads = false;

// libical's reader of lines from a string, over a part of the text that need
// not end in a NUL: a line at a time, cut at the parser's buffer size.
struct SpanLines
{
    const char *pos;
    const char *end;

    static char *next(char *out, size_t size, void *data)
    {
        auto *lines = static_cast<SpanLines *>(data);
        if (lines->pos >= lines->end || size == 0)
            return nullptr;
        const size_t left = size_t(lines->end - lines->pos);
        const void *newline = std::memchr(lines->pos, '\n', left);
        size_t length =
                newline ? size_t(static_cast<const char *>(newline) - lines->pos) + 1 : left;
        length = std::min(length, size - 1);
        std::memcpy(out, lines->pos, length);
        out[length] = '\0';
        lines->pos += length;
        return out;
    }
};

// A component of the text parsed on its own, null when libical makes nothing
// of it. The text is read where it lies, unless a line needs repair.
ICalComponentPtr parseComponent(const QByteArray &text, const ICalComponentSpan &span)
{
    const QByteArray repaired = ICalFormatImpl::repairContentLines(
            QByteArray::fromRawData(text.constData() + span.begin, span.end - span.begin));
    SpanLines lines {repaired.constData(), repaired.constData() + repaired.size()};
    icalparser *parser = icalparser_new();
    icalparser_set_gen_data(parser, &lines);
    ICalComponentPtr component(icalparser_parse(parser, &SpanLines::next));
    icalparser_free(parser);
    return component;
}

// The incidences of one VCALENDAR, parsed from its text one at a time, each
// tree freed before the next one is parsed.
class TextComponentSource : public ICalComponentSource
{
public:
    TextComponentSource(const QByteArray &text, const ICalCalendarOutline &outline,
            ICalParseWarningCollector &warnings, const std::function<void(qint64)> &progress)
        : m_text(text)
        , m_outline(outline)
        , m_warnings(warnings)
        , m_progress(progress)
    { }

    void forEach(icalcomponent_kind kind, const ICalComponentVisitor &visit) override
    {
        for (const ICalComponentSpan &span : m_outline.components) {
            if (span.kind != kind)
                continue;
            ICalComponentPtr component = parseComponent(m_text, span);
            if (component) {
                m_warnings.walk(component.get(), span.lineIndex);
                if (icalcomponent_isa(component.get()) == kind)
                    visit(component.get());
            }
            m_progress(span.end - span.begin);
        }
    }

    QHash<QByteArray, ICalYearRange> coveredYears(const QSet<QByteArray> &tzids) override
    {
        // Only definitions that name no zone need them: a pass of its own.
        QHash<QByteArray, ICalYearRange> years;
        for (const ICalComponentSpan &span : m_outline.components) {
            const ICalComponentPtr component = parseComponent(m_text, span);
            ICalTimeZoneMatcher::addCoveredYears(component.get(), tzids, &years);
        }
        return years;
    }

private:
    const QByteArray &m_text;
    const ICalCalendarOutline &m_outline;
    ICalParseWarningCollector &m_warnings;
    std::function<void(qint64)> m_progress;
};

} // namespace

ICalWholeTreeReadScope::ICalWholeTreeReadScope()
    : m_outer(wholeTreeReads)
{
    wholeTreeReads = true;
}

ICalWholeTreeReadScope::~ICalWholeTreeReadScope()
{
    wholeTreeReads = m_outer;
}

bool ICalWholeTreeReadScope::active()
{
    return wholeTreeReads;
}

bool ICalFormatPrivate::readByComponents(const Calendar::Ptr &calendar, const QByteArray &text,
        const QVector<ICalCalendarOutline> &outlines, bool deleted, const QString &notebook)
{
    // Each VCALENDAR's own properties, VTIMEZONEs and other components are
    // parsed first, as a small VCALENDAR: they are few, and every incidence
    // needs its zones. A calendar that gives no VERSION is told from a
    // vCalendar by what its incidences hold, which takes the whole tree.
    std::vector<ICalComponentPtr> skeletons;
    for (const ICalCalendarOutline &outline : outlines) {
        ICalComponentPtr skeleton(icalparser_parse_string(
                ICalFormatImpl::repairContentLines(outline.skeleton).constData()));
        if (!skeleton || icalcomponent_isa(skeleton.get()) != ICAL_VCALENDAR_COMPONENT
                || !icalcomponent_get_first_property(skeleton.get(), ICAL_VERSION_PROPERTY)) {
            skeletons.clear();
            return readWholeTree(calendar, text, deleted, notebook);
        }
        skeletons.push_back(std::move(skeleton));
    }

    ICalParseWarningCollector warnings(text);
    qint64 done = 0;
    const auto progress = [&](qint64 bytes) {
        done += bytes;
        reportProgress(done, text.size());
    };
    bool success = true;
    for (int i = 0; i < outlines.size(); ++i) {
        const ICalCalendarOutline &outline = outlines.at(i);
        icalcomponent *vcalendar = skeletons.at(size_t(i)).get();
        warnings.walk(vcalendar, outline.lineIndex);
        progress(outline.skeleton.size());
        TextComponentSource components(text, outline, warnings, progress);
        if (m_impl->populate(calendar, vcalendar, deleted, notebook, &components)) {
            m_loadedProductId = m_impl->loadedProductId();
        } else {
            qCCritical(lcVelmora, "Could not populate calendar");
            if (!q->exception())
                q->setException(new Exception(Exception::PopulateFailed));
            success = false;
        }
        skeletons.at(size_t(i)).reset();
    }
    m_parseWarnings = warnings.finish();
    return success;
}

bool ICalFormatPrivate::readWholeTree(const Calendar::Ptr &calendar, const QByteArray &string,
        bool deleted, const QString &notebook)
{
    ICalComponentPtr root = parseDocument(q, string);
    if (!root)
        return false;
    m_parseWarnings = collectParseWarnings(string, root.get());
    if (!calendar) {
        if (!q->exception())
            q->setException(new Exception(Exception::PopulateFailed));
        return false;
    }

    bool success = true;
    const icalcomponent_kind kind = icalcomponent_isa(root.get());
    if (kind == ICAL_XROOT_COMPONENT) {
        // Several VCALENDARs in one text (RFC 5545 §3.4 allows a stream of
        // them). Each is read on its own, and a bad one does not stop the rest.
        for (icalcomponent *vcalendar =
                        icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
                vcalendar; vcalendar = icalcomponent_get_next_component(
                                   root.get(), ICAL_VCALENDAR_COMPONENT)) {
            if (m_impl->populate(calendar, vcalendar, deleted, notebook)) {
                m_loadedProductId = m_impl->loadedProductId();
            } else {
                qCCritical(lcVelmora, "Could not populate calendar");
                if (!q->exception())
                    q->setException(new Exception(Exception::PopulateFailed));
                success = false;
            }
        }
    } else if (kind == ICAL_VCALENDAR_COMPONENT) {
        if (m_impl->populate(calendar, root.get(), deleted, notebook)) {
            m_loadedProductId = m_impl->loadedProductId();
        } else {
            qCDebug(lcVelmora, "Could not populate calendar");
            if (!q->exception())
                q->setException(new Exception(Exception::PopulateFailed));
            success = false;
        }
    } else {
        qCDebug(lcVelmora, "No VCALENDAR component found");
        q->setException(new Exception(Exception::NoVCalendarComponent));
        success = false;
    }
    return success;
}

QString ICalFormat::toString(const Calendar::Ptr &calendar, const QString &notebook, bool deleted)
{
    Q_D(ICalFormat);
    if (!calendar) {
        setException(new Exception(Exception::EmptyICalOutput));
        return QString();
    }
    // Decoded a piece at a time as it is written, without the whole UTF-8
    // text beside the result; a piece ends with a line end, never inside a
    // character.
    QString text;
    d->m_writer.writeCalendarDocument(calendar, notebook, deleted, progressCallback(),
            [&text](const char *data, qsizetype size) {
                text += QString::fromUtf8(data, int(size));
                return true;
            });
    return text;
}

QByteArray ICalFormat::toUtf8(const Calendar::Ptr &calendar, const QString &notebook, bool deleted)
{
    Q_D(ICalFormat);
    if (!calendar) {
        setException(new Exception(Exception::EmptyICalOutput));
        return QByteArray();
    }
    // The writer reads the incidences and changes none of them, so that
    // saving does not make the calendar stamp them as modified.
    const QByteArray text =
            d->m_writer.calendarDocument(calendar, notebook, deleted, progressCallback());
    if (text.isEmpty())
        setException(new Exception(Exception::EmptyICalOutput));
    return text;
}

Incidence::Ptr ICalFormat::fromString(const QString &string)
{
    Q_D(ICalFormat);
    MemoryCalendar::Ptr calendar(new MemoryCalendar(d->m_timeZone));
    CalFormat::fromString(calendar, string);
    const Incidence::List incidences = calendar->incidences();
    return incidences.isEmpty() ? Incidence::Ptr() : incidences.first();
}

Incidence::Ptr ICalFormat::readIncidence(const QByteArray &string)
{
    Q_D(ICalFormat);

    ICalComponentPtr root = parseDocument(this, string);
    if (!root)
        return Incidence::Ptr();

    icalcomponent *vcalendar = nullptr;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT)
        vcalendar = root.get();
    else if (icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT)
        vcalendar = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);

    Incidence::Ptr incidence;
    if (vcalendar) {
        // The definitions sit beside the incidences, inside the VCALENDAR.
        ICalTimeZoneCache cache;
        ICalTimeZoneParser(&cache).parse(vcalendar);
        if (icalcomponent *c = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT))
            incidence = d->m_impl->readEvent(c, &cache);
        else if ((c = icalcomponent_get_first_component(vcalendar, ICAL_VTODO_COMPONENT)))
            incidence = d->m_impl->readTodo(c, &cache);
        else if ((c = icalcomponent_get_first_component(vcalendar, ICAL_VJOURNAL_COMPONENT)))
            incidence = d->m_impl->readJournal(c, &cache);
        else
            qCWarning(lcVelmora, "Found no incidence");
    }
    if (!incidence) {
        qCDebug(lcVelmora, "No VCALENDAR component found");
        setException(new Exception(Exception::NoVCalendarComponent));
    }

    root.reset();
    icalmemory_free_ring();
    return incidence;
}

QString ICalFormat::toICalString(const Incidence::Ptr &incidence)
{
    Q_D(ICalFormat);
    return QString::fromUtf8(d->m_writer.incidenceDocument(incidence));
}

QString ICalFormat::toString(const Incidence::Ptr &incidence)
{
    return QString::fromUtf8(toRawString(incidence));
}

QByteArray ICalFormat::toRawString(const Incidence::Ptr &incidence)
{
    Q_D(ICalFormat);
    return d->m_writer.incidenceText(incidence);
}

QString ICalFormat::toString(RecurrenceRule *rule)
{
    if (!rule)
        return QString();
    icalproperty *property = icalproperty_new_rrule(ICalFormatImpl::writeRecurrenceRule(rule));
    if (!property)
        return QString();
    const QByteArray text = takeICalString(icalproperty_as_ical_string_r(property));
    icalproperty_free(property);
    return QString::fromUtf8(text);
}

bool ICalFormat::fromString(RecurrenceRule *rule, const QString &string)
{
    if (!rule)
        return false;
    icalerror_clear_errno();
    const icalrecurrencetype recurrence =
            icalrecurrencetype_from_string(string.toLatin1().constData());
    if (icalerrno != ICAL_NO_ERROR) {
        qCDebug(lcVelmora, "Recurrence parsing error: %s", icalerror_strerror(icalerrno));
        icalerror_clear_errno();
        return false;
    }
    ICalFormatImpl::readRecurrenceRule(recurrence, rule);
    return true;
}

QString ICalFormat::toString(const Duration &duration)
{
    const char *text = icaldurationtype_as_ical_string(ICalFormatImpl::writeICalDuration(duration));
    // A ring-buffer string: copied before libical is called again.
    return text ? QString::fromLatin1(text) : QString();
}

Duration ICalFormat::durationFromString(const QString &duration) const
{
    icalerror_clear_errno();
    const icaldurationtype d = icaldurationtype_from_string(duration.toUtf8().constData());
    if (icalerrno != ICAL_NO_ERROR) {
        qCDebug(lcVelmora, "Duration parsing error: %s", icalerror_strerror(icalerrno));
        icalerror_clear_errno();
        return Duration();
    }
    return ICalFormatImpl::readICalDuration(d);
}

QString ICalFormat::createScheduleMessage(const IncidenceBase::Ptr &incidence, iTIPMethod method)
{
    Q_D(ICalFormat);

    // Builds the whole message for one incidence (null: the header only).
    // RFC 5546 §2.1.5: the stamp is the time the message was made.
    const auto build = [&](const IncidenceBase::Ptr &item) {
        return QString::fromUtf8(
                d->m_writer.scheduleMessage(item, method, QDateTime::currentDateTimeUtc()));
    };

    if (incidence
            && (incidence->type() == IncidenceBase::TypeEvent
                    || incidence->type() == IncidenceBase::TypeTodo)) {
        const Incidence::Ptr i = incidence.staticCast<Incidence>();
        // A single timed occurrence reads the same for every recipient in UTC;
        // a series or an all-day item keeps its zone, or its days would move.
        const bool useUtcTimes = !i->recurs() && !i->allDay();
        const bool otherSchedulingId = i->schedulingID() != i->uid();
        // The writer leaves what it writes alone; a copy is made only where
        // the message shows the incidence otherwise than it is held.
        if (useUtcTimes || otherSchedulingId) {
            const Incidence::Ptr copy(i->clone());
            if (useUtcTimes)
                copy->shiftTimes(QTimeZone::utc(), QTimeZone::utc());
            // Recipients know the item by its scheduling id.
            if (otherSchedulingId)
                copy->setSchedulingID(QString(), i->schedulingID());
            return build(copy);
        }
    }
    return build(incidence);
}

ScheduleMessage::Ptr ICalFormat::parseScheduleMessage(
        const Calendar::Ptr &calendar, const QString &message)
{
    Q_D(ICalFormat);

    d->m_timeZone = calendar ? calendar->timeZone() : QTimeZone::utc();
    clearException();

    if (message.isEmpty()) {
        setException(new Exception(Exception::EmptyMessage));
        return ScheduleMessage::Ptr();
    }

    ICalComponentPtr root(icalparser_parse_string(
            ICalFormatImpl::repairContentLines(message.toUtf8()).constData()));
    if (!root) {
        setException(new Exception(Exception::MessageSyntaxError));
        icalmemory_free_ring();
        return ScheduleMessage::Ptr();
    }
    // Several VCALENDARs in one message: the first one is the message.
    icalcomponent *vcalendar = root.get();
    if (icalcomponent_isa(vcalendar) == ICAL_XROOT_COMPONENT) {
        vcalendar = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
        if (!vcalendar) {
            setException(new Exception(Exception::MessageSyntaxError));
            root.reset();
            icalmemory_free_ring();
            return ScheduleMessage::Ptr();
        }
    }

    icalproperty *methodProperty =
            icalcomponent_get_first_property(vcalendar, ICAL_METHOD_PROPERTY);
    if (!methodProperty) {
        setException(new Exception(Exception::NoMethodProperty));
        root.reset();
        icalmemory_free_ring();
        return ScheduleMessage::Ptr();
    }

    ICalTimeZoneCache cache;
    ICalTimeZoneParser(&cache).parse(vcalendar);

    IncidenceBase::Ptr incidence;
    icalcomponent *component = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT);
    if (component)
        incidence = d->m_impl->readEvent(component, &cache);
    if (!incidence) {
        component = icalcomponent_get_first_component(vcalendar, ICAL_VTODO_COMPONENT);
        if (component)
            incidence = d->m_impl->readTodo(component, &cache);
    }
    if (!incidence) {
        component = icalcomponent_get_first_component(vcalendar, ICAL_VJOURNAL_COMPONENT);
        if (component)
            incidence = d->m_impl->readJournal(component, &cache);
    }
    if (!incidence) {
        component = icalcomponent_get_first_component(vcalendar, ICAL_VFREEBUSY_COMPONENT);
        if (component)
            incidence = d->m_impl->readFreeBusy(component);
    }
    if (!incidence) {
        qCDebug(lcVelmora, "object is not a freebusy, event, todo or journal");
        setException(new Exception(Exception::NoIncidenceInMessage));
        root.reset();
        icalmemory_free_ring();
        return ScheduleMessage::Ptr();
    }

    const iTIPMethod method = fromICalMethod(icalproperty_get_method(methodProperty));
    if (method == iTIPNoMethod)
        qCDebug(lcVelmora, "Unknown method");

    // The check only reports: a message that breaks RFC 5546's restrictions
    // is still handed to the caller, which knows better what it can use.
    if (!icalrestriction_check(vcalendar)) {
        qCWarning(lcVelmora, "\ncorvex library reported a problem while parsing:");
        qCWarning(lcVelmora).noquote() << ScheduleMessage::methodName(method) + QLatin1Char(':')
                        + logExcerpt(ICalFormatImpl::collectLibicalErrors(component));
    }

    ScheduleMessage::Status status = ScheduleMessage::Unknown;
    const Incidence::Ptr existing =
            calendar ? calendar->incidence(incidence->uid(), QDateTime()) : Incidence::Ptr();
    if (existing) {
        ICalComponentPtr held(d->m_impl->createCalendarComponent(calendar));
        // The writer touches the incidence it writes (its application
        // properties), and the calendar's copy must stay as it is.
        const Incidence::Ptr copy(existing->clone());
        // libical tells a rescheduling by comparing the texts of DTSTART,
        // DTEND and the like, so the held copy is written the way the message
        // gives its times: a single timed occurrence sent in UTC, as
        // createScheduleMessage() sends it, is compared in UTC.
        if (ICalFormatImpl::isUtcDateTime(incidence->dtStart()) && !copy->recurs()
                && !copy->allDay())
            copy->shiftTimes(QTimeZone::utc(), QTimeZone::utc());
        icalcomponent *written = nullptr;
        if (copy->type() == IncidenceBase::TypeTodo)
            written = d->m_impl->writeTodo(copy.staticCast<Todo>());
        else if (copy->type() == IncidenceBase::TypeEvent)
            written = d->m_impl->writeEvent(copy.staticCast<Event>());
        if (held) {
            if (written)
                icalcomponent_add_component(held.get(), written);
            matchDtStamps(vcalendar, held.get());
            status = fromICalClass(icalclassify(vcalendar, held.get(), ""));
        } else if (written) {
            icalcomponent_free(written);
        }
    } else if (calendar && incidence->type() != IncidenceBase::TypeFreeBusy) {
        // What the calendar does not hold is new. libical is not asked: it
        // hands its PUBLISH rules a match even when there is none, so that it
        // never classifies a PUBLISH as new.
        if (method == iTIPRequest && incidence->type() != IncidenceBase::TypeJournal)
            status = ScheduleMessage::RequestNew;
        else if (method == iTIPPublish)
            status = ScheduleMessage::PublishNew;
    }

    root.reset();
    icalmemory_free_ring();
    return ScheduleMessage::Ptr(new ScheduleMessage(incidence, method, status));
}

FreeBusy::Ptr ICalFormat::parseFreeBusy(const QString &string)
{
    Q_D(ICalFormat);
    clearException();

    ICalComponentPtr root(icalparser_parse_string(
            ICalFormatImpl::repairContentLines(string.toUtf8()).constData()));
    if (!root) {
        icalmemory_free_ring();
        return FreeBusy::Ptr();
    }

    FreeBusy::Ptr result;
    const auto take = [&](icalcomponent *c) {
        const FreeBusy::Ptr freeBusy = d->m_impl->readFreeBusy(c);
        if (!freeBusy)
            return;
        if (result)
            result->merge(freeBusy);
        else
            result = freeBusy;
    };
    // A bare VFREEBUSY, as some servers answer, counts as well.
    if (icalcomponent_isa(root.get()) == ICAL_VFREEBUSY_COMPONENT)
        take(root.get());
    for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VFREEBUSY_COMPONENT);
            c; c = icalcomponent_get_next_component(root.get(), ICAL_VFREEBUSY_COMPONENT))
        take(c);
    if (!result)
        qCDebug(lcVelmora, "object is not a freebusy.");

    root.reset();
    icalmemory_free_ring();
    return result;
}

void ICalFormat::setTimeZone(const QTimeZone &timeZone)
{
    Q_D(ICalFormat);
    d->m_timeZone = timeZone;
}

QTimeZone ICalFormat::timeZone() const
{
    Q_D(const ICalFormat);
    return d->m_timeZone;
}

QByteArray ICalFormat::timeZoneId() const
{
    Q_D(const ICalFormat);
    return d->m_timeZone.id();
}

void ICalFormat::virtual_hook(int id, void *data)
{
    Q_UNUSED(id);
    Q_UNUSED(data);
}

} // namespace Velmora
