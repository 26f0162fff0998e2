// How reading works. libical has already parsed the text into a component
// tree; the reader walks it and never touches text itself. populate() checks
// the VCALENDAR's PRODID and VERSION, picks the compatibility adjustments for
// the producer, reads every VTIMEZONE into an ICalTimeZoneCache and then turns
// each VTODO, VEVENT and VJOURNAL into an incidence: one pass over the
// component's properties reads what all components share and what every
// incidence has, a second one what is particular to events or to-dos. What
// libical hands out is copied at once (many strings live in its ring buffer)
// and every result is checked, so a malformed component yields a sparser
// incidence, never a crash. A read keeps an ICalReadContext: each TZID is
// resolved to a zone once, and the zone's offsets are cached, so that a
// wall-clock time can be seen to lie away from every transition cheaply;
// there the gap and fold policy of makeDateTime() has nothing to decide, and
// near a transition makeDateTime() itself reads the time. Each incidence is
// finally merged into the calendar by uid, recurrence id and revision.

#include "icalformatimpl_p.h"

#include "calformat_p.h"
#include "compat_p.h"
#include "icalmappings_p.h"
#include "icaltimezones_p.h"
#include "logging_p.h"
#include "recurrence_p.h"
#include "systemzone_p.h"
#include "todo_p.h"
#include "zonedtime_p.h"

#include <Velmora/exception.h>
#include <Velmora/identical.h>
#include <Velmora/period.h>

#include <QCryptographicHash>
#include <QHash>
#include <QStringList>
#include <QUrl>

#include <libical/ical.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Velmora {

namespace {

// No zone has moved its clocks by more than a day at once (Pacific/Apia
// skipped 30 December 2011 and repeated a day in 1892), so a gap or a
// repeated span lies within this distance of the transition that makes it.
constexpr qint64 transitionWindow = secsPerDay;

} // namespace

// What one read keeps from one incidence to the next: the zones that the
// TZIDs resolve to, with their offsets, and pristine incidences to copy.
// Resolving an id builds a QTimeZone, which reads and parses the zone file,
// and a calendar names the same few zones in thousands of properties; so
// each TZID is resolved once per populate() (or per single incidence read).
// The reader keeps it in ICalFormatImpl::m_readContext while a read is in
// progress and hands it to the date-time readers.
class ICalReadContext
{
public:
    explicit ICalReadContext(const ICalTimeZoneCache *tzCache)
        : m_tzCache(tzCache)
    { }
    ICalReadContext(const ICalReadContext &) = delete;
    ICalReadContext &operator=(const ICalReadContext &) = delete;

    const ICalTimeZoneCache *tzCache() const { return m_tzCache; }

    // Wall-clock fields under a TZID; floating time when no zone is known
    // for it, which keeps at least the time the producer meant.
    QDateTime dateTime(const QByteArray &tzid, const QDate &date, const QTime &time)
    {
        Zone *zone = m_zones.value(tzid);
        if (!zone) {
            m_owned.push_back(std::make_unique<Zone>());
            zone = m_owned.back().get();
            // The TZID may point into libical's memory; zones keep their id.
            zone->tzid = QByteArray(tzid.constData(), tzid.size());
            zone->zone = resolve(m_tzCache, zone->tzid, date);
            // A VTIMEZONE that could only be mapped to fixed offsets switches
            // between them with its phases, so the zone depends on the date
            // and the cache is asked every time. A system zone goes by the
            // TZID itself.
            const QByteArray id = zone->zone.id();
            zone->own = ownRulesOf(zone->zone) != nullptr;
            zone->byDate = id != tzid && id.startsWith("UTC") && !zone->own;
            zone->offsets.reset(zone->zone);
            m_zones.insert(zone->tzid, zone);
        }
        if (zone->byDate) {
            const QTimeZone byDate = resolve(m_tzCache, zone->tzid, date);
            return byDate.isValid() ? makeDateTime(date, time, byDate, GapPolicy::ShiftForward)
                                    : floating(date, time);
        }
        if (!zone->zone.isValid())
            return floating(date, time);
        // Qt reads the fields of a zone with its own rules at a fixed offset.
        if (zone->own)
            return makeWallClockDateTime(date, time, zone->zone, GapPolicy::ShiftForward);
        if (!clearOfTransitions(zone->offsets, date, time))
            return makeDateTime(date, time, zone->zone, GapPolicy::ShiftForward);
        // Away from transitions makeDateTime() answers with exactly this
        // value (its gap and fold checks find nothing); Qt's reading of the
        // fields costs half of setting the instant the offsets give, and a
        // time the read has met before costs a lookup.
        return kept(zone->kept, date, time, [&] { return QDateTime(date, time, zone->zone); });
    }

    QDateTime floating(const QDate &date, const QTime &time)
    {
        if (!m_local) {
            m_local = std::make_unique<ZoneCache>();
            m_local->reset(SystemZoneScope::zone());
        }
        if (!clearOfTransitions(*m_local, date, time))
            return makeDateTime(date, time, localSource(), GapPolicy::ShiftForward);
        // Qt finds the offset of every new local time through mktime(), and
        // glibc looks at the system's zone file on each call when TZ is not
        // set; calendars repeat their days and times (all-day events above
        // all), so the values of one read are kept, as many as fit. One read
        // takes the system zone as fixed, as SystemZoneScope does.
        return kept(m_floating, date, time, [&] { return QDateTime(date, time, Qt::LocalTime); });
    }

    // The zone of a TZID as the reader defines it: the time-zone cache
    // (which knows the system zones and the VTIMEZONEs of the document),
    // then the zone the TZID names by itself (an IANA id, also after a
    // producer's prefix, or a Windows id or display name, which Exchange and
    // Outlook write without a VTIMEZONE); invalid when none of them knows it.
    static QTimeZone resolve(
            const ICalTimeZoneCache *tzCache, const QByteArray &tzid, const QDate &date)
    {
        QTimeZone zone;
        if (tzCache)
            zone = tzCache->tzForTime(QDateTime(date, QTime(0, 0), Qt::LocalTime), tzid);
        if (!zone.isValid())
            zone = ICalTimeZoneMatcher::byName(tzid);
        return zone;
    }

    // A new incidence as its default constructor makes it. The constructor
    // draws two random UUIDs (uid and scheduling id) that the reader replaces
    // at once, and drawing them costs more than the rest of the incidence;
    // a copy of one pristine incidence, with the times of creation and
    // modification set to now as the constructor sets them, is the same.
    Event::Ptr newEvent() { return pristineCopy(m_event); }
    Todo::Ptr newTodo() { return pristineCopy(m_todo); }
    Journal::Ptr newJournal() { return pristineCopy(m_journal); }

    static const QDateTime &localSource()
    {
        static const QDateTime source(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
        return source;
    }

private:
    // The values of one zone already built in this read, by wall-clock
    // milliseconds; as many as fit.
    using Kept = QHash<qint64, QDateTime>;
    static constexpr int maxKept = 32768;

    struct Zone
    {
        QByteArray tzid;
        QTimeZone zone;
        bool byDate = false;
        bool own = false; // a VTIMEZONE with its own rules
        ZoneCache offsets;
        Kept kept;
    };

    // Whether a wall-clock time lies away from every transition of the zone:
    // then it is neither in a gap nor in a repeated hour, and the gap and
    // fold policy has nothing to decide. makeDateTime() finds that out with
    // several transition lookups, slow in Qt 5, on every call; the cached
    // offsets answer in a few comparisons.
    static bool clearOfTransitions(ZoneCache &offsets, const QDate &date, const QTime &time)
    {
        if (!date.isValid() || !time.isValid())
            return false;
        const qint64 local = localSeconds(date, time).value;
        const qint64 utc = offsets.toUtc(local, true);
        if (utc == ZoneCache::invalidTime)
            return false;
        const qint64 offset = local - utc;
        return offsets.toLocal(utc - transitionWindow) == utc - transitionWindow + offset
                && offsets.toLocal(utc + transitionWindow) == utc + transitionWindow + offset;
    }

    template <typename Make>
    static QDateTime kept(Kept &values, const QDate &date, const QTime &time, Make make)
    {
        const qint64 key = localSeconds(date, time).value * 1000 + time.msec();
        const auto known = values.constFind(key);
        if (known != values.cend())
            return known.value();
        if (values.size() >= maxKept)
            values.clear();
        const QDateTime dt = make();
        values.insert(key, dt);
        return dt;
    }

    template <typename T>
    static QSharedPointer<T> pristineCopy(QSharedPointer<T> &pristine)
    {
        if (!pristine)
            pristine.reset(new T);
        QSharedPointer<T> incidence(new T(*pristine));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        incidence->setCreated(now);
        incidence->setLastModified(now);
        return incidence;
    }

    const ICalTimeZoneCache *m_tzCache;
    Event::Ptr m_event;
    Todo::Ptr m_todo;
    Journal::Ptr m_journal;
    QHash<QByteArray, Zone *> m_zones;
    std::vector<std::unique_ptr<Zone>> m_owned;
    std::unique_ptr<ZoneCache> m_local; // the system zone, for floating times
    Kept m_floating; // floating times
};

namespace {

// Opens a context in @p slot for the outermost read call (populate() or one
// of the per-type readers) and closes it when that call returns; the calls
// it makes find it there and share it.
class ReadScope
{
public:
    ReadScope(ICalReadContext *&slot, const ICalTimeZoneCache *tzCache)
        : m_slot(slot)
    {
        if (!m_slot) {
            m_context = std::make_unique<ICalReadContext>(tzCache);
            m_slot = m_context.get();
        }
    }
    ~ReadScope()
    {
        if (m_context)
            m_slot = nullptr;
    }
    ReadScope(const ReadScope &) = delete;
    ReadScope &operator=(const ReadScope &) = delete;

private:
    ICalReadContext *&m_slot;
    std::unique_ptr<ICalReadContext> m_context;
};

// Wall-clock fields without a zone (RFC 5545 §3.3.5, form #1): local time,
// which follows the system zone with the same gap and fold policy.
QDateTime floatingDateTime(ICalReadContext *context, const QDate &date, const QTime &time)
{
    if (context)
        return context->floating(date, time);
    return makeDateTime(date, time, ICalReadContext::localSource(), GapPolicy::ShiftForward);
}

// Wall-clock fields under a TZID. The context serves only the reads that
// resolve zones through its cache.
QDateTime zonedDateTime(ICalReadContext *context, const ICalTimeZoneCache *tzCache,
        const QByteArray &tzid, const QDate &date, const QTime &time)
{
    if (context && context->tzCache() == tzCache)
        return context->dateTime(tzid, date, time);
    const QTimeZone zone =
            ICalReadContext::resolve(tzCache, QByteArray(tzid.constData(), tzid.size()), date);
    return zone.isValid() ? makeWallClockDateTime(date, time, zone, GapPolicy::ShiftForward)
                          : floatingDateTime(context, date, time);
}

QDateTime utcDateTime(const QDate &date, const QTime &time)
{
    static const QDateTime utcSource(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return makeDateTime(date, time, utcSource, GapPolicy::ShiftForward);
}

// libical parses a signed or zero year inside a period or a lone value
// ("-0240102T090000Z"), which iCalendar cannot write back (RFC 5545 §3.3.4
// has four digits); such a value reads as none rather than as a date BC.
QDate dateOf(const icaltimetype &t)
{
    if (t.year < 1 || t.year > 9999)
        return QDate();
    return QDate(t.year, t.month, t.day);
}

// The time of day of a DATE-TIME. RFC 5545 §3.3.12 allows the second 60 for a
// positive leap second, which QTime cannot hold; it reads as the second before.
QTime timeOf(const icaltimetype &t)
{
    return QTime(t.hour, t.minute, t.second == 60 ? 59 : t.second);
}

// The adjustments for the producer being read; a plain one until populate()
// has seen a PRODID.
Compat &ensureCompat(std::unique_ptr<Compat> &compat)
{
    if (!compat)
        compat.reset(new Compat);
    return *compat;
}

// The text of a string the caller does not own, decoded at once: many of
// libical's strings live in its ring buffer.
QString fromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The text of a property's value; null for a property without value.
QString valueText(icalproperty *p)
{
    const icalvalue *value = icalproperty_get_value(p);
    if (!value)
        return QString();
    switch (icalvalue_isa(value)) {
    case ICAL_TEXT_VALUE:
        return fromUtf8(icalvalue_get_text(value));
    case ICAL_X_VALUE:
        return fromUtf8(icalvalue_get_x(value));
    case ICAL_URI_VALUE:
        return fromUtf8(icalvalue_get_uri(value));
    case ICAL_CALADDRESS_VALUE:
        return fromUtf8(icalvalue_get_caladdress(value));
    default:
        return fromUtf8(icalvalue_as_ical_string(value));
    }
}

// @p text without the spaces and tabs at its ends. libical drops them from a
// value it parses, so a value that has them (made by an unknown escape such
// as "\u", which libical reads as a space) reads back without them once
// written; a uid is kept as that text.
QString withoutOuterBlanks(const QString &text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The text of an X property: its X value, else (for VALUE=TEXT and other
// explicit types) the TEXT value or the value as libical renders it.
QString xValueText(icalproperty *p)
{
    const icalvalue *value = icalproperty_get_value(p);
    if (!value)
        return QString();
    if (icalvalue_isa(value) == ICAL_X_VALUE) {
        const QString text = fromUtf8(icalvalue_get_x(value));
        if (!text.isEmpty())
            return text;
    }
    if (icalvalue_isa(value) == ICAL_TEXT_VALUE)
        return fromUtf8(icalvalue_get_text(value));
    return fromUtf8(icalvalue_as_ical_string(value));
}

QByteArray xName(icalproperty *p)
{
    return QByteArray(icalproperty_get_x_name(p));
}

// "NAME=value" of a parameter, its value unquoted; the writer makes the
// parameter again from it (addOtherParameters()).
QString parameterEntry(icalparameter *param)
{
    char *text = icalparameter_as_ical_string_r(param);
    if (!text)
        return QString();
    QByteArray entry(text);
    icalmemory_free_buffer(text);
    const int eq = entry.indexOf('=');
    if (eq > 0 && entry.size() >= eq + 3 && entry.at(eq + 1) == '"' && entry.endsWith('"'))
        entry = entry.left(eq + 1) + entry.mid(eq + 2, entry.size() - eq - 3);
    return QString::fromUtf8(entry);
}

// True when the text of a property is marked as HTML.
bool isRichText(icalproperty *p)
{
    for (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_X_PARAMETER); param;
            param = icalproperty_get_next_parameter(p, ICAL_X_PARAMETER)) {
        const char *name = icalparameter_get_xname(param);
        if (name && qstricmp(name, ICalNames::textFormat) == 0) {
            const char *value = icalparameter_get_xvalue(param);
            return value && qstricmp(value, "HTML") == 0;
        }
    }
    return false;
}

// The address of a CAL-ADDRESS value (ATTENDEE, ORGANIZER) without its
// "mailto:" scheme, in any case; null for a property without value.
QString addressOf(icalproperty *p)
{
    const icalvalue *value = icalproperty_get_value(p);
    if (!value)
        return QString();
    const char *text = icalvalue_isa(value) == ICAL_CALADDRESS_VALUE
            ? icalvalue_get_caladdress(value)
            : icalvalue_as_ical_string(value);
    if (!text)
        return QString();
    if (qstrnicmp(text, "mailto:", 7) == 0)
        text += 7;
    return fromUtf8(text);
}

QString commonName(icalproperty *p)
{
    icalparameter *param = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER);
    return param ? ICalFormatImpl::parameterText(icalparameter_get_cn(param)) : QString();
}

// The value of the parameter @p name, whatever kind libical gives it (LABEL
// and FEATURE of RFC 7986 are unknown to some versions); null for none.
// icalproperty_get_parameter_as_string() would answer the encoded text.
QString namedParameterText(icalproperty *p, const char *name)
{
    for (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); param;
            param = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
        const icalparameter_kind kind = icalparameter_isa(param);
        const char *paramName = kind == ICAL_X_PARAMETER ? icalparameter_get_xname(param)
                : kind == ICAL_IANA_PARAMETER            ? icalparameter_get_iana_name(param)
                                                         : icalparameter_kind_to_string(kind);
        if (paramName && qstricmp(paramName, name) == 0) {
            // An enumerated value (FEATURE=AUDIO to libical 3.0) has no
            // text of its own; its rendering needs no decoding.
            if (const char *text = icalparameter_get_xvalue(param))
                return ICalFormatImpl::parameterText(text);
            return fromUtf8(icalproperty_get_parameter_as_string(p, name));
        }
    }
    return QString();
}

// The DATE-TIME or DATE of a property's value, whichever it holds (EXDATE
// and RDATE carry either); a null time for anything else.
icaltimetype timeValue(icalproperty *p)
{
    const icalvalue *value = icalproperty_get_value(p);
    if (value) {
        switch (icalvalue_isa(value)) {
        case ICAL_DATETIME_VALUE:
            return icalvalue_get_datetime(value);
        case ICAL_DATE_VALUE:
            return icalvalue_get_date(value);
        case ICAL_DATETIMEPERIOD_VALUE:
            return icalvalue_get_datetimeperiod(value).time;
        default:
            break;
        }
    }
    return icaltime_null_time();
}

// The period of an RDATE or FREEBUSY value; a null period for anything else.
icalperiodtype periodValue(icalproperty *p)
{
    const icalvalue *value = icalproperty_get_value(p);
    if (value) {
        switch (icalvalue_isa(value)) {
        case ICAL_PERIOD_VALUE:
            return icalvalue_get_period(value);
        case ICAL_DATETIMEPERIOD_VALUE:
            return icalvalue_get_datetimeperiod(value).period;
        default:
            break;
        }
    }
    return icalperiodtype_null_period();
}

// One pass over the X properties of a VCALENDAR, before anything else reads
// them: the implementation version is taken out, so that it never becomes a
// custom property of the calendar.
QString takeImplementationVersion(icalcomponent *vcalendar)
{
    QString version;
    std::vector<icalproperty *> found;
    for (icalproperty *p = icalcomponent_get_first_property(vcalendar, ICAL_X_PROPERTY); p;
            p = icalcomponent_get_next_property(vcalendar, ICAL_X_PROPERTY)) {
        if (xName(p) == ICalNames::implementationVersion) {
            version = xValueText(p);
            found.push_back(p);
        }
    }
    for (icalproperty *p : found) {
        icalcomponent_remove_property(vcalendar, p);
        icalproperty_free(p);
    }
    return version;
}

// The text of every property as libical renders it, sorted, hashed: a UID
// that the same component always gets, whatever order its properties have.
QString derivedUid(icalcomponent *parent)
{
    QVector<QByteArray> texts;
    for (icalproperty *p = icalcomponent_get_first_property(parent, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(parent, ICAL_ANY_PROPERTY))
        texts.append(QByteArray(icalproperty_as_ical_string(p)));
    std::sort(texts.begin(), texts.end());
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const QByteArray &text : qAsConst(texts))
        hash.addData(text);
    return QString::fromLatin1(hash.result().toHex());
}


// What the merge needs to know of each kind of incidence, so that it is
// written once for all three.
template <typename T>
struct Kind;

template <>
struct Kind<Todo>
{
    static constexpr icalcomponent_kind component = ICAL_VTODO_COMPONENT;
    static constexpr const char *invalidMessage = "Skipping invalid VTODO";
    static Todo::Ptr find(const Calendar &calendar, const QString &uid, const QDateTime &rid)
    {
        return calendar.todo(uid, rid);
    }
    static Todo::Ptr findDeleted(const Calendar &calendar, const QString &uid, const QDateTime &rid)
    {
        return calendar.deletedTodo(uid, rid);
    }
    static void add(Calendar &calendar, const Todo::Ptr &todo) { calendar.addTodo(todo); }
    static void remove(Calendar &calendar, const Todo::Ptr &todo) { calendar.deleteTodo(todo); }
};

template <>
struct Kind<Event>
{
    static constexpr icalcomponent_kind component = ICAL_VEVENT_COMPONENT;
    static constexpr const char *invalidMessage = "Skipping invalid VEVENT";
    static Event::Ptr find(const Calendar &calendar, const QString &uid, const QDateTime &rid)
    {
        return calendar.event(uid, rid);
    }
    static Event::Ptr findDeleted(
            const Calendar &calendar, const QString &uid, const QDateTime &rid)
    {
        return calendar.deletedEvent(uid, rid);
    }
    static void add(Calendar &calendar, const Event::Ptr &event) { calendar.addEvent(event); }
    static void remove(Calendar &calendar, const Event::Ptr &event) { calendar.deleteEvent(event); }
};

template <>
struct Kind<Journal>
{
    static constexpr icalcomponent_kind component = ICAL_VJOURNAL_COMPONENT;
    // Journals are merged without the check for an empty UID.
    static constexpr const char *invalidMessage = nullptr;
    static Journal::Ptr find(const Calendar &calendar, const QString &uid, const QDateTime &rid)
    {
        return calendar.journal(uid, rid);
    }
    static Journal::Ptr findDeleted(
            const Calendar &calendar, const QString &uid, const QDateTime &rid)
    {
        return calendar.deletedJournal(uid, rid);
    }
    static void add(Calendar &calendar, const Journal::Ptr &journal)
    {
        calendar.addJournal(journal);
    }
    static void remove(Calendar &calendar, const Journal::Ptr &journal)
    {
        calendar.deleteJournal(journal);
    }
};

// Merges the incidences of one kind that a VCALENDAR holds into the
// calendar: a known one is replaced only by a higher revision, and with
// "deleted" the calendar records the incidence as deleted instead. Each one
// taken out of the calendar is handed to "forget".
template <typename T, typename Read, typename Forget>
void mergeComponents(Calendar &calendar, ICalComponentSource &source, bool deleted,
        const QString &notebook, Read read, Forget forget)
{
    using K = Kind<T>;
    source.forEach(K::component, [&](icalcomponent *c) {
        const QSharedPointer<T> incidence = read(c);
        if (!incidence)
            return;
        const QString uid = incidence->uid();
        const QDateTime recurrenceId = incidence->recurrenceId();
        const QSharedPointer<T> old = K::find(calendar, uid, recurrenceId);
        if (old) {
            if (K::invalidMessage && old->uid().isEmpty()) {
                qCWarning(lcVelmora, "%s", K::invalidMessage);
                return;
            }
            if (deleted) {
                K::remove(calendar, old);
                forget(old);
            } else if (old->revision() < incidence->revision()) {
                K::remove(calendar, old);
                forget(old);
                K::add(calendar, incidence);
            }
        } else if (deleted) {
            // Adding and deleting it records it as deleted.
            if (!K::findDeleted(calendar, uid, recurrenceId)) {
                K::add(calendar, incidence);
                K::remove(calendar, incidence);
            }
        } else {
            K::add(calendar, incidence);
        }
        if (!notebook.isEmpty() && K::find(calendar, uid, recurrenceId))
            calendar.setNotebook(incidence, notebook);
    });
}

// The incidences of a VCALENDAR that holds them as children of its tree.
class TreeComponentSource : public ICalComponentSource
{
public:
    explicit TreeComponentSource(icalcomponent *vcalendar)
        : m_vcalendar(vcalendar)
    { }

    void forEach(icalcomponent_kind kind, const ICalComponentVisitor &visit) override
    {
        for (icalcomponent *c = icalcomponent_get_first_component(m_vcalendar, kind); c;
                c = icalcomponent_get_next_component(m_vcalendar, kind))
            visit(c);
    }

    QHash<QByteArray, ICalYearRange> coveredYears(const QSet<QByteArray> &tzids) override
    {
        return ICalTimeZoneMatcher::coveredYears(m_vcalendar, tzids);
    }

private:
    icalcomponent *m_vcalendar;
};

// The text of a parameter of a custom property, as the writer hands it back to
// libical. libical reads "^^" in a parameter value as one caret but writes a
// caret as it is, so each round trip would halve a run of carets; the value
// is encoded again in full (RFC 6868), the quotes kept as libical set them.
QString customParameterText(icalparameter *param)
{
    const QString text = fromUtf8(icalparameter_as_ical_string(param));
    const char *value = icalparameter_get_xvalue(param);
    const int equals = text.indexOf(QLatin1Char('='));
    if (!value || !std::strchr(value, '^') || equals < 0)
        return text;
    QString encoded = fromUtf8(value);
    encoded.replace(QLatin1Char('^'), QLatin1String("^^"));
    encoded.replace(QLatin1Char('"'), QLatin1String("^'"));
    encoded.replace(QLatin1Char('\n'), QLatin1String("^n"));
    const bool quoted = equals + 1 < text.size() && text.at(equals + 1) == QLatin1Char('"');
    if (quoted)
        encoded = QLatin1Char('"') + encoded + QLatin1Char('"');
    return text.left(equals + 1) + encoded;
}

// Collects the X properties of a component, in order, into its custom
// properties. Repeats of one name in a row are one property with a list
// value; the parameters of the first one stand for all.
class CustomPropertyReader
{
public:
    explicit CustomPropertyReader(CustomProperties *properties)
        : m_properties(properties)
    { }

    void read(icalproperty *p)
    {
        const QByteArray name = xName(p);
        const QString value = xValueText(p);
        if (m_pending && name == m_name) {
            m_value += QLatin1Char(',');
            m_value += value;
            return;
        }
        finish();
        m_pending = true;
        m_name = name;
        m_value = value;
        m_parameters.clear();
        for (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); param;
                param = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
            if (!m_parameters.isEmpty())
                m_parameters += QLatin1Char(';');
            m_parameters += customParameterText(param);
        }
    }

    // Stores the property still pending.
    void finish()
    {
        if (m_pending)
            m_properties->setNonOstrelCustomProperty(m_name, m_value, m_parameters);
        m_pending = false;
    }

private:
    CustomProperties *m_properties;
    QByteArray m_name;
    QString m_value;
    QString m_parameters;
    bool m_pending = false;
};

// Reads the properties that every component has in common (RFC 5545
// §3.8.4, the X properties) as the pass of a component's reader meets them,
// so that a component is walked once for its common and its own properties.
class BaseReader
{
public:
    BaseReader(ICalFormatImpl &impl, IncidenceBase &incidence)
        : m_impl(impl)
        , m_incidence(incidence)
        , m_custom(&incidence)
        , m_todo(incidence.type() == IncidenceBase::TypeTodo)
    { }

    // False for a property that is not one of them.
    bool read(icalproperty *p)
    {
        switch (icalproperty_isa(p)) {
        case ICAL_ATTENDEE_PROPERTY:
            m_incidence.addAttendee(m_impl.readAttendee(p));
            return true;
        case ICAL_COMMENT_PROPERTY:
            m_incidence.addComment(valueText(p));
            return true;
        case ICAL_CONTACT_PROPERTY:
            m_incidence.addContact(valueText(p));
            return true;
        case ICAL_ORGANIZER_PROPERTY:
            m_incidence.setOrganizer(m_impl.readOrganizer(p));
            return true;
        case ICAL_UID_PROPERTY:
            m_hasUid = true;
            m_incidence.setUid(withoutOuterBlanks(valueText(p)));
            return true;
        case ICAL_URL_PROPERTY:
            m_incidence.setUrl(QUrl(valueText(p)));
            return true;
        case ICAL_X_PROPERTY:
            // The recurrence start of a to-do is a field of its own; kept
            // as a custom property as well, it would be written twice.
            if (!m_todo || xName(p) != ICalNames::dtRecurrence)
                m_custom.read(p);
            return true;
        default:
            return false;
        }
    }

    // What needs the whole component: a UID for a component without one,
    // and the last custom property.
    void finish(icalcomponent *parent)
    {
        if (!m_hasUid) {
            qCWarning(lcVelmora,
                    "The incidence didn't have any UID! Report a bug "
                    "to the application that generated this file.");
            m_incidence.setUid(derivedUid(parent));
        }
        m_custom.finish();
    }

private:
    ICalFormatImpl &m_impl;
    IncidenceBase &m_incidence;
    CustomPropertyReader m_custom;
    bool m_todo;
    bool m_hasUid = false;
};

} // namespace

// --- Calendar ---------------------------------------------------------------

namespace {

// Whether a VCALENDAR without VERSION holds vCalendar 1.0: a property that only
// vCalendar has (which libical turns into a parse error naming it) or a
// vCalendar recurrence rule. libical, ical.js and python's icalendar read such
// a document as iCalendar otherwise, and so does this reader.
bool looksLikeVCalendar(icalcomponent *component)
{
    static const char *const vCalendarNames[] = {
            "TZ", "DAYLIGHT", "DCREATED", "DALARM", "AALARM", "PALARM", "MALARM"};
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
            p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        const char *text = icalproperty_get_xlicerror(p);
        if (!text)
            continue;
        const QByteArray error(text);
        if (error.startsWith("Can't parse as RECUR value"))
            return true;
        const QByteArray marker("Parse error in property name: ");
        if (!error.startsWith(marker))
            continue;
        const QByteArray name = error.mid(marker.size()).trimmed().toUpper();
        for (const char *vCalendarName : vCalendarNames) {
            if (name == vCalendarName)
                return true;
        }
    }
    for (icalcomponent *c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        if (looksLikeVCalendar(c))
            return true;
    }
    return false;
}

} // namespace

bool ICalFormatImpl::populate(const Calendar::Ptr &calendar, icalcomponent *vcalendar, bool deleted,
        const QString &notebook, ICalComponentSource *source)
{
    if (!vcalendar || !calendar) {
        qCWarning(lcVelmora, "Populate called with empty calendar");
        return false;
    }

    const QString implementationVersion = takeImplementationVersion(vcalendar);

    if (icalproperty *p = icalcomponent_get_first_property(vcalendar, ICAL_PRODID_PROPERTY)) {
        m_loadedProductId = valueText(p);
        m_compat.reset(CompatFactory::createCompat(m_loadedProductId, implementationVersion));
    } else {
        qCDebug(lcVelmora, "No PRODID property found");
        m_loadedProductId.clear();
    }
    icalproperty *versionProperty =
            icalcomponent_get_first_property(vcalendar, ICAL_VERSION_PROPERTY);
    const QString version = versionProperty ? valueText(versionProperty) : QString();
    const bool withoutVersion = !versionProperty && !looksLikeVCalendar(vcalendar);
    if (withoutVersion) {
        qCWarning(lcVelmora, "No VERSION property found: reading the calendar as iCalendar 2.0");
    } else if (!versionProperty || version.isEmpty()) {
        qCDebug(lcVelmora, "No VERSION property found");
        if (m_parent)
            m_parent->setException(new Exception(versionProperty ? Exception::EmptyVersionValue
                                                                 : Exception::UnrecognizedFormat));
        return false;
    }
    if (!withoutVersion && version == QLatin1String("1.0")) {
        qCDebug(lcVelmora, "Expected iCalendar, got vCalendar");
        if (m_parent)
            m_parent->setException(new Exception(Exception::GotVCalendar1));
        return false;
    }
    if (!withoutVersion && version != QLatin1String("2.0")) {
        qCDebug(lcVelmora, "Expected iCalendar, got unknown format");
        if (m_parent)
            m_parent->setException(new Exception(Exception::UnrecognizedFormat));
        return false;
    }

    TreeComponentSource tree(vcalendar);
    ICalComponentSource &components = source ? *source : tree;

    ICalTimeZoneCache tzCache;
    ICalTimeZoneParser(&tzCache).parse(vcalendar,
            [&](const QSet<QByteArray> &tzids) { return components.coveredYears(tzids); });
    const ReadScope scope(m_readContext, &tzCache);

    readCustomProperties(vcalendar, calendar.data());
    readOtherParts(vcalendar, calendar.data(), OtherPartsOf::Calendar);

    m_eventsRelate.clear();
    m_todosRelate.clear();

    mergeComponents<Todo>(
            *calendar, components, deleted, notebook,
            [&](icalcomponent *c) { return readTodo(c, &tzCache); },
            [&](const Todo::Ptr &todo) { removeRelated(todo); });
    mergeComponents<Event>(
            *calendar, components, deleted, notebook,
            [&](icalcomponent *c) { return readEvent(c, &tzCache); },
            [&](const Event::Ptr &event) { removeRelated(event); });
    mergeComponents<Journal>(
            *calendar, components, deleted, notebook,
            [&](icalcomponent *c) { return readJournal(c, &tzCache); },
            [](const Journal::Ptr &) {});
    return true;
}

void ICalFormatImpl::removeRelated(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return;
    switch (incidence->type()) {
    case IncidenceBase::TypeEvent:
        removeRelatedEntry(m_eventsRelate, incidence.staticCast<Event>());
        break;
    case IncidenceBase::TypeTodo:
        removeRelatedEntry(m_todosRelate, incidence.staticCast<Todo>());
        break;
    default:
        break;
    }
}

// --- Incidences -------------------------------------------------------------

void ICalFormatImpl::anchorUntilDates(const Incidence::Ptr &incidence) const
{
    if (m_untilDates.isEmpty())
        return;
    const Recurrence *recurrence = incidence->recurrence();
    const QList<RecurrenceRule *> rRules = recurrence->rRules();
    const QList<RecurrenceRule *> exRules = recurrence->exRules();
    for (const auto &[rule, date] : m_untilDates) {
        if (!rRules.contains(rule) && !exRules.contains(rule))
            continue;
        const QDateTime end = untilDateEnd(date, rule->startDt(), rule->allDay());
        // The frame counts too: an all-day end is held in the start's frame.
        if (!identical(end, rule->endDt()))
            rule->setEndDt(end);
    }
}

Event::Ptr ICalFormatImpl::readEvent(icalcomponent *vevent, ICalTimeZoneCache *tzCache)
{
    if (!vevent)
        return Event::Ptr();
    const ReadScope scope(m_readContext, tzCache);
    const Event::Ptr event = m_readContext->newEvent();
    readIncidence(vevent, event, tzCache);

    bool hasEnd = false;
    for (icalproperty *p = icalcomponent_get_first_property(vevent, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(vevent, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(p)) {
        case ICAL_RELATEDTO_PROPERTY:
            if (readRelatedTo(p, event.data()))
                m_eventsRelate.append(event);
            break;
        case ICAL_TRANSP_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            const bool transparent = value && icalvalue_isa(value) == ICAL_TRANSP_VALUE
                    && icalvalue_get_transp(value) == ICAL_TRANSP_TRANSPARENT;
            event->setTransparency(transparent ? Event::Transparent : Event::Opaque);
            break;
        }
        case ICAL_DTEND_PROPERTY: {
            hasEnd = true;
            bool allDay = false;
            const QDateTime end =
                    readICalDateTimeProperty(p, tzCache, m_readContext, false, &allDay);
            if (allDay) {
                // A DATE end is exclusive (RFC 5545 §3.6.1); the model keeps
                // the last day of the event.
                QDate endDate = end.date().addDays(-1);
                ensureCompat(m_compat).fixFloatingEnd(endDate);
                const QDate startDate = event->dtStart().date();
                if (endDate < startDate)
                    endDate = startDate;
                event->setDtEnd(floatingDateTime(m_readContext, endDate, QTime(0, 0)));
                event->setAllDay(true);
            } else {
                event->setDtEnd(end);
                event->setAllDay(false);
            }
            break;
        }
        default:
            break;
        }
    }

    if (!hasEnd && !event->hasDuration())
        event->setDtEnd(event->dtStart());

    // Exchange marks all-day events that it writes with date-times. The mark
    // makes such values all-day; it never makes DATE values timed, which
    // would end a day-long event at its start.
    const QString msAllDay = event->nonOstrelCustomProperty(ICalNames::msAllDay);
    if (msAllDay == QLatin1String("TRUE"))
        event->setAllDay(true);

    ensureCompat(m_compat).fixEmptySummary(event);
    event->resetDirtyFields();
    return event;
}

Todo::Ptr ICalFormatImpl::readTodo(icalcomponent *vtodo, ICalTimeZoneCache *tzCache)
{
    if (!vtodo)
        return Todo::Ptr();
    const ReadScope scope(m_readContext, tzCache);
    const Todo::Ptr todo = m_readContext->newTodo();
    readIncidence(vtodo, todo, tzCache);

    // COMPLETED and PERCENT-COMPLETE are stored as they are: the public
    // setters would advance a recurring to-do to its next occurrence (with a
    // new SEQUENCE) or clear the completion time of one that is less than
    // done, and the to-do read would not be the one written.
    TodoPrivate *todoData = TodoPrivate::get(todo.data());
    bool hasPercent = false;
    QDateTime dtRecurrence;
    for (icalproperty *p = icalcomponent_get_first_property(vtodo, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(vtodo, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(p)) {
        case ICAL_COMPLETED_PROPERTY:
            todoData->setCompleted(readICalDateTimeProperty(p, tzCache, m_readContext, true));
            break;
        case ICAL_DTSTART_PROPERTY: {
            // Producers that cannot store a to-do without start mark it so.
            const QStringList comments = todo->comments();
            const bool noStart = std::any_of(comments.cbegin(), comments.cend(),
                    [](const QString &c) { return c.contains(QLatin1String("NoStartDate")); });
            if (noStart)
                todo->setDtStart(QDateTime());
            break;
        }
        case ICAL_DUE_PROPERTY: {
            bool allDay = false;
            const QDateTime due =
                    readICalDateTimeProperty(p, tzCache, m_readContext, false, &allDay);
            todo->setDtDue(due, true);
            todo->setAllDay(allDay);
            break;
        }
        case ICAL_PERCENTCOMPLETE_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            if (value && icalvalue_isa(value) == ICAL_INTEGER_VALUE) {
                todoData->setPercentComplete(qBound(0, icalvalue_get_integer(value), 100));
                hasPercent = true;
            }
            break;
        }
        case ICAL_RELATEDTO_PROPERTY:
            if (readRelatedTo(p, todo.data()))
                m_todosRelate.append(todo);
            break;
        case ICAL_X_PROPERTY:
            if (xName(p) == ICalNames::dtRecurrence) {
                const QDateTime dt = readICalDateTimeProperty(p, tzCache, m_readContext);
                if (dt.isValid())
                    dtRecurrence = dt;
                else
                    qCDebug(lcVelmora, "Invalid dateTime");
            }
            break;
        default:
            break;
        }
    }
    // The writer gives out the current occurrence of every recurring to-do,
    // the first one included. That one says nothing the start does not, and
    // taken as a recurrence date-time of its own it would give the due
    // date-time of the current occurrence the zone of the start, or make it
    // floating for a floating start.
    if (dtRecurrence.isValid() && !identical(dtRecurrence, todo->dtStart(true)))
        todo->setDtRecurrence(dtRecurrence);
    // A completion time alone means done, as it always read.
    if (todo->hasCompletedDate() && !hasPercent)
        todoData->setPercentComplete(100);

    // A recurring to-do without DTSTART starts at its DUE, set above.
    anchorUntilDates(todo);
    ensureCompat(m_compat).fixEmptySummary(todo);
    todo->resetDirtyFields();
    return todo;
}

Journal::Ptr ICalFormatImpl::readJournal(icalcomponent *vjournal, ICalTimeZoneCache *tzCache)
{
    if (!vjournal)
        return Journal::Ptr();
    const ReadScope scope(m_readContext, tzCache);
    const Journal::Ptr journal = m_readContext->newJournal();
    readIncidence(vjournal, journal, tzCache);
    // RFC 5545 §3.6.3 gives journal entries a parent as well, and the writer
    // writes it for every incidence.
    for (icalproperty *p = icalcomponent_get_first_property(vjournal, ICAL_RELATEDTO_PROPERTY); p;
            p = icalcomponent_get_next_property(vjournal, ICAL_RELATEDTO_PROPERTY))
        readRelatedTo(p, journal.data());
    journal->resetDirtyFields();
    return journal;
}

FreeBusy::Ptr ICalFormatImpl::readFreeBusy(icalcomponent *vfreebusy)
{
    if (!vfreebusy)
        return FreeBusy::Ptr();
    const ReadScope scope(m_readContext, nullptr);
    FreeBusy::Ptr freeBusy(new FreeBusy);
    readIncidenceBase(vfreebusy, freeBusy);

    FreeBusyPeriod::List periods;
    for (icalproperty *p = icalcomponent_get_first_property(vfreebusy, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(vfreebusy, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(p)) {
        case ICAL_DTSTART_PROPERTY:
            freeBusy->setDtStart(readICalDateTimeProperty(p, nullptr, m_readContext, true));
            break;
        case ICAL_DTEND_PROPERTY:
            freeBusy->setDtEnd(readICalDateTimeProperty(p, nullptr, m_readContext, true));
            break;
        case ICAL_FREEBUSY_PROPERTY: {
            const icalperiodtype icalPeriod = periodValue(p);
            if (icalperiodtype_is_null_period(icalPeriod))
                break;
            // A period whose start or end does not read as a date-time is
            // no period at all; kept, it would be written without its end.
            const QDateTime start =
                    readICalDateTime(p, icalPeriod.start, nullptr, m_readContext, true);
            const bool hasEnd = !icaltime_is_null_time(icalPeriod.end);
            const QDateTime end = hasEnd
                    ? readICalDateTime(p, icalPeriod.end, nullptr, m_readContext, true)
                    : QDateTime();
            if (!start.isValid() || (hasEnd && !end.isValid()))
                break;
            FreeBusyPeriod period = hasEnd
                    ? FreeBusyPeriod(start, end)
                    : FreeBusyPeriod(start, readICalDuration(icalPeriod.duration));

            if (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_FBTYPE_PARAMETER)) {
                period.setType(fromICal(
                        freeBusyTypeMapping, icalparameter_get_fbtype(param), period.type()));
            }

            // The writer keeps summary and location base64-encoded, since
            // a parameter value cannot hold every character (RFC 5545 §3.2).
            for (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_X_PARAMETER);
                    param; param = icalproperty_get_next_parameter(p, ICAL_X_PARAMETER)) {
                const QByteArray name(icalparameter_get_xname(param));
                if (name.startsWith(ICalNames::summaryParameter))
                    period.setSummary(QString::fromUtf8(
                            QByteArray::fromBase64(QByteArray(icalparameter_get_xvalue(param)))));
                else if (name.startsWith(ICalNames::locationParameter))
                    period.setLocation(QString::fromUtf8(
                            QByteArray::fromBase64(QByteArray(icalparameter_get_xvalue(param)))));
            }
            periods.append(period);
            break;
        }
        default:
            break;
        }
    }

    freeBusy->addPeriods(periods);
    freeBusy->resetDirtyFields();
    return freeBusy;
}

void ICalFormatImpl::readIncidenceBase(icalcomponent *parent, const IncidenceBase::Ptr &incidence)
{
    if (!parent || !incidence)
        return;
    BaseReader base(*this, *incidence);
    for (icalproperty *p = icalcomponent_get_first_property(parent, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(parent, ICAL_ANY_PROPERTY))
        base.read(p);
    base.finish(parent);
}

void ICalFormatImpl::readIncidence(
        icalcomponent *parent, const Incidence::Ptr &incidence, ICalTimeZoneCache *tzCache)
{
    if (!parent || !incidence)
        return;
    const ReadScope scope(m_readContext, tzCache);
    BaseReader base(*this, *incidence);

    QDate writtenStartDate;
    QTime writtenStartTime;
    QStringList categories;
    QStringList descriptions;
    bool descriptionsRich = true;
    Conference::List conferences;
    QDateTime dtStamp;
    // RFC 5545 §3.6.3 lets a journal entry carry several descriptions; the
    // other components have one, so a repeat replaces it.
    const bool joinDescriptions = incidence->type() == IncidenceBase::TypeJournal;
    m_untilDates.clear();

    for (icalproperty *p = icalcomponent_get_first_property(parent, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(parent, ICAL_ANY_PROPERTY)) {
        if (base.read(p))
            continue;
        switch (icalproperty_isa(p)) {
        case ICAL_ATTACH_PROPERTY:
            incidence->addAttachment(readAttachment(p));
            break;
        case ICAL_CATEGORIES_PROPERTY: {
            const QStringList parts = readTextList(p);
            for (const QString &part : parts) {
                if (!categories.contains(part))
                    categories.append(part);
            }
            break;
        }
        case ICAL_CLASS_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            const icalproperty_class cls = value && icalvalue_isa(value) == ICAL_CLASS_VALUE
                    ? icalvalue_get_class(value)
                    : ICAL_CLASS_NONE;
            incidence->setSecrecy(fromICal(secrecyMapping, cls, Incidence::SecrecyPrivate));
            break;
        }
        case ICAL_CREATED_PROPERTY:
            incidence->setCreated(readICalDateTimeProperty(p, tzCache, m_readContext, true));
            break;
        case ICAL_DESCRIPTION_PROPERTY: {
            const QString text = valueText(p);
            if (text.isEmpty())
                break;
            const bool rich = isRichText(p);
            if (!joinDescriptions) {
                descriptions = QStringList {text};
                descriptionsRich = rich;
            } else {
                // Rich and plain parts joined would misread the plain ones.
                descriptions.append(text);
                descriptionsRich = descriptionsRich && rich;
            }
            break;
        }
        case ICAL_DTSTAMP_PROPERTY:
            dtStamp = readICalDateTimeProperty(p, tzCache, m_readContext, true);
            break;
        case ICAL_DTSTART_PROPERTY: {
            bool allDay = false;
            incidence->setDtStart(
                    readICalDateTimeProperty(p, tzCache, m_readContext, false, &allDay));
            incidence->setAllDay(allDay);
            const icaltimetype t = timeValue(p);
            if (!icaltime_is_null_time(t) && !t.is_date && !icaltime_is_utc(t)) {
                writtenStartDate = dateOf(t);
                writtenStartTime = timeOf(t);
            }
            break;
        }
        case ICAL_DURATION_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            if (value && icalvalue_isa(value) == ICAL_DURATION_VALUE)
                incidence->setDuration(readICalDuration(icalvalue_get_duration(value)));
            break;
        }
        case ICAL_EXDATE_PROPERTY: {
            const icaltimetype t = timeValue(p);
            if (icaltime_is_null_time(t))
                break;
            if (t.is_date)
                incidence->recurrence()->addExDate(dateOf(t));
            else
                incidence->recurrence()->addExDateTime(
                        readICalDateTime(p, t, tzCache, m_readContext));
            break;
        }
        case ICAL_EXRULE_PROPERTY:
        case ICAL_RRULE_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            if (!value || icalvalue_isa(value) != ICAL_RECUR_VALUE)
                break;
            auto *rule = new RecurrenceRule;
            rule->setStartDt(incidence->dtStart());
            const icalrecurrencetype r = icalvalue_get_recur(value);
            readRecurrenceRule(r, rule);
            if (!icaltime_is_null_time(r.until) && r.until.is_date)
                m_untilDates.append({rule, dateOf(r.until)});
            if (icalproperty_isa(p) == ICAL_RRULE_PROPERTY)
                incidence->recurrence()->addRRule(rule);
            else
                incidence->recurrence()->addExRule(rule);
            break;
        }
        case ICAL_GEO_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            if (!value || icalvalue_isa(value) != ICAL_GEO_VALUE)
                break;
            const icalgeotype geo = icalvalue_get_geo(value);
            incidence->setGeoLatitude(float(geo.lat));
            incidence->setGeoLongitude(float(geo.lon));
            incidence->setHasGeo(true);
            break;
        }
        case ICAL_LASTMODIFIED_PROPERTY:
            incidence->setLastModified(readICalDateTimeProperty(p, tzCache, m_readContext, true));
            break;
        case ICAL_LOCATION_PROPERTY: {
            const QString text = valueText(p);
            if (!text.isEmpty())
                incidence->setLocation(text, isRichText(p));
            break;
        }
        case ICAL_PRIORITY_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            if (value && icalvalue_isa(value) == ICAL_INTEGER_VALUE)
                incidence->setPriority(
                        ensureCompat(m_compat).fixPriority(icalvalue_get_integer(value)));
            break;
        }
        case ICAL_RDATE_PROPERTY: {
            const icalperiodtype icalPeriod = periodValue(p);
            if (!icalperiodtype_is_null_period(icalPeriod)) {
                const QDateTime start =
                        readICalDateTime(p, icalPeriod.start, tzCache, m_readContext);
                const Period period = icaltime_is_null_time(icalPeriod.end)
                        ? Period(start, readICalDuration(icalPeriod.duration))
                        : Period(
                                start, readICalDateTime(p, icalPeriod.end, tzCache, m_readContext));
                incidence->recurrence()->addRDateTimePeriod(period);
                break;
            }
            const icaltimetype t = timeValue(p);
            if (icaltime_is_null_time(t))
                break;
            if (t.is_date)
                incidence->recurrence()->addRDate(dateOf(t));
            else
                incidence->recurrence()->addRDateTime(
                        readICalDateTime(p, t, tzCache, m_readContext));
            break;
        }
        case ICAL_RECURRENCEID_PROPERTY: {
            const QDateTime recurrenceId = readICalDateTimeProperty(p, tzCache, m_readContext);
            if (!recurrenceId.isValid())
                break;
            incidence->setRecurrenceId(recurrenceId);
            bool thisAndFuture = false;
            if (icalparameter *range = icalproperty_get_first_parameter(p, ICAL_RANGE_PARAMETER))
                thisAndFuture = icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
            // Some producers put the range inside a quoted TZID.
            if (icalparameter *tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
                const QList<QByteArray> parts =
                        QByteArray(icalparameter_get_tzid(tzid)).toLower().split(';');
                thisAndFuture = thisAndFuture || parts.contains("range=thisandfuture");
            }
            if (thisAndFuture)
                incidence->setThisAndFuture(true);
            break;
        }
        case ICAL_SEQUENCE_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            if (value && icalvalue_isa(value) == ICAL_INTEGER_VALUE)
                incidence->setRevision(icalvalue_get_integer(value));
            break;
        }
        case ICAL_STATUS_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            if (!value || icalvalue_isa(value) != ICAL_STATUS_VALUE) {
                incidence->setStatus(Incidence::StatusNone);
                break;
            }
            const icalproperty_status status = icalvalue_get_status(value);
            if (status == ICAL_STATUS_X)
                incidence->setCustomStatus(unescapedText(fromUtf8(icalvalue_get_x(value))));
            else
                incidence->setStatus(fromICal(statusMapping, status, Incidence::StatusNone));
            break;
        }
        case ICAL_SUMMARY_PROPERTY: {
            const QString text = valueText(p);
            if (!text.isEmpty())
                incidence->setSummary(text, isRichText(p));
            break;
        }
        case ICAL_COLOR_PROPERTY:
            incidence->setColor(valueText(p));
            break;
        case ICAL_CONFERENCE_PROPERTY:
            conferences.append(readConference(p));
            break;
        default:
            break;
        }
    }

    base.finish(parent);
    anchorUntilDates(incidence);
    // A DTSTART inside a spring-forward gap reads as the instant after the
    // gap; its rules keep the time of day written (RFC 5545 §3.3.10).
    if (writtenStartTime.isValid() && incidence->recurs())
        RecurrencePrivate::setWrittenStart(
                incidence->recurrence(), writtenStartDate, writtenStartTime);

    if (!descriptions.isEmpty())
        incidence->setDescription(descriptions.join(QLatin1String("\n\n")), descriptionsRich);

    // The writer stores the UID under the application property and writes
    // the scheduling id as UID, so the two swap back here.
    const QString storedUid = incidence->nonOstrelCustomProperty(ICalNames::storedUid);
    if (!storedUid.isNull())
        incidence->setSchedulingID(incidence->uid(), storedUid);

    if (incidence->recurs())
        ensureCompat(m_compat).fixRecurrence(incidence);

    incidence->setCategories(categories);

    for (icalcomponent *c = icalcomponent_get_first_component(parent, ICAL_VALARM_COMPONENT); c;
            c = icalcomponent_get_next_component(parent, ICAL_VALARM_COMPONENT))
        readAlarm(c, incidence);

    incidence->setConferences(conferences);

    ensureCompat(m_compat).fixAlarms(incidence);
    readUnwrittenTimes(parent, incidence, dtStamp);
    ensureCompat(m_compat).setCreatedToDtStamp(incidence, dtStamp);

    readResources(parent, incidence);
    readOtherParameters(parent, incidence);
    readOtherParts(parent, incidence.data(),
            incidence->type() == IncidenceBase::TypeEvent          ? OtherPartsOf::Event
                    : incidence->type() == IncidenceBase::TypeTodo ? OtherPartsOf::Todo
                                                                   : OtherPartsOf::Journal);
}

// --- Values -----------------------------------------------------------------

QStringList ICalFormatImpl::readTextList(icalproperty *p)
{
    const icalvalue *value = icalproperty_get_value(p);
    if (!value)
        return QStringList();
    // A document's list property reaches here split into one property per
    // value and unescaped by libical (repairContentLines()), so a comma in
    // the text is part of it. A component the writer built keeps its own
    // escaped form of a text with a comma.
    if (icalvalue_isa(value) == ICAL_TEXT_VALUE) {
        const QString text = fromUtf8(icalvalue_get_text(value));
        return text.isEmpty() ? QStringList() : QStringList {text};
    }
    QStringList texts;
    const QString escaped = valueText(p);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= escaped.size(); ++i) {
        if (i < escaped.size() && escaped.at(i) == QLatin1Char('\\')) {
            ++i;
        } else if (i == escaped.size() || escaped.at(i) == QLatin1Char(',')) {
            const QString text = unescapedText(escaped.mid(start, i - start));
            if (!text.isEmpty())
                texts.append(text);
            start = i + 1;
        }
    }
    return texts;
}

QString ICalFormatImpl::unescapedText(const QString &escaped)
{
    if (!escaped.contains(QLatin1Char('\\')))
        return escaped;
    QString text;
    text.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        QChar c = escaped.at(i);
        if (c == QLatin1Char('\\') && i + 1 < escaped.size()) {
            c = escaped.at(++i);
            if (c == QLatin1Char('n') || c == QLatin1Char('N'))
                c = QLatin1Char('\n');
        }
        text += c;
    }
    return text;
}

QString ICalFormatImpl::parameterText(const char *value)
{
    if (!value)
        return QString();
    qsizetype end = qsizetype(std::strlen(value));
    while (end > 0 && (value[end - 1] == ' ' || value[end - 1] == '\t'))
        --end;
    return QString::fromUtf8(value, int(end));
}

bool ICalFormatImpl::readRelatedTo(icalproperty *p, Incidence *incidence)
{
    // No RELTYPE means PARENT (RFC 5545 §3.2.15). A child or sibling link
    // taken for the parent would invert the hierarchy, so a type that no
    // relation has is left out, with a warning.
    Incidence::RelType type = Incidence::RelTypeParent;
    if (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_RELTYPE_PARAMETER)) {
        switch (icalparameter_get_reltype(param)) {
        case ICAL_RELTYPE_CHILD:
            type = Incidence::RelTypeChild;
            break;
        case ICAL_RELTYPE_SIBLING:
            type = Incidence::RelTypeSibling;
            break;
        case ICAL_RELTYPE_X: {
            const QByteArray text(icalparameter_get_xvalue(param));
            if (!relationType(text, &type)) {
                qCWarning(lcVelmora, "Skipping RELATED-TO of the unknown RELTYPE %s",
                        text.left(64).constData());
                return false;
            }
            break;
        }
        default:
            break;
        }
    }
    // An incidence has one parent; the other relations may name several.
    if (type == Incidence::RelTypeParent)
        incidence->setRelatedTo(valueText(p), type);
    else
        incidence->addRelatedTo(valueText(p), type);
    return type == Incidence::RelTypeParent;
}

Attendee ICalFormatImpl::readAttendee(icalproperty *attendee)
{
    if (!attendee)
        return Attendee();
    const QString email = addressOf(attendee);
    if (email.isNull() || !Person::isValidEmail(email)) {
        qCWarning(lcVelmora).noquote()
                << "Skipped an attendee without a usable address:"
                << QString::fromUtf8(icalproperty_get_value_as_string(attendee)).left(200);
        return Attendee();
    }

    QString name;
    bool rsvp = false;
    Attendee::PartStat status = Attendee::NeedsAction;
    Attendee::Role role = Attendee::ReqParticipant;
    Attendee::CuType cuType = Attendee::Individual;
    QString uid;
    QString delegate;
    QString delegator;
    QVector<QPair<QByteArray, QString>> custom;
    // SENT-BY, DIR, MEMBER, LANGUAGE and the like, handed back by the writer.
    QStringList others;

    for (icalparameter *param = icalproperty_get_first_parameter(attendee, ICAL_ANY_PARAMETER);
            param; param = icalproperty_get_next_parameter(attendee, ICAL_ANY_PARAMETER)) {
        switch (icalparameter_isa(param)) {
        case ICAL_CN_PARAMETER:
            name = parameterText(icalparameter_get_cn(param));
            break;
        case ICAL_RSVP_PARAMETER:
            rsvp = icalparameter_get_rsvp(param) == ICAL_RSVP_TRUE;
            break;
        case ICAL_PARTSTAT_PARAMETER:
            if (icalparameter_get_partstat(param) == ICAL_PARTSTAT_X) {
                // libical 3.0 parses IN-PROCESS as an extension value.
                const char *text = icalparameter_get_xvalue(param);
                status = text && qstricmp(text, ICalNames::inProcess) == 0 ? Attendee::InProcess
                                                                           : Attendee::NeedsAction;
            } else {
                status = fromICal(
                        partStatMapping, icalparameter_get_partstat(param), Attendee::NeedsAction);
            }
            break;
        case ICAL_ROLE_PARAMETER:
            role = fromICal(roleMapping, icalparameter_get_role(param), Attendee::ReqParticipant);
            break;
        case ICAL_CUTYPE_PARAMETER:
            cuType = fromICal(cuTypeMapping, icalparameter_get_cutype(param), Attendee::Individual);
            break;
        case ICAL_X_PARAMETER: {
            const QByteArray xname = QByteArray(icalparameter_get_xname(param)).toUpper();
            const QString xvalue = parameterText(icalparameter_get_xvalue(param));
            if (xname == ICalNames::uidParameter)
                uid = xvalue;
            else
                custom.append(qMakePair(xname, xvalue));
            break;
        }
        case ICAL_DELEGATEDTO_PARAMETER:
            delegate = parameterText(icalparameter_get_delegatedto(param));
            break;
        case ICAL_DELEGATEDFROM_PARAMETER:
            delegator = parameterText(icalparameter_get_delegatedfrom(param));
            break;
        default:
            others.append(parameterEntry(param));
            break;
        }
    }

    Attendee a(name, email, rsvp, status, role, uid);
    a.customProperties().setOtherParameters("ATTENDEE", others);
    a.setCuType(cuType);
    for (const auto &entry : qAsConst(custom))
        a.setCustomProperty(entry.first, entry.second);
    if (!delegate.isEmpty())
        a.setDelegate(delegate);
    if (!delegator.isEmpty())
        a.setDelegator(delegator);
    return a;
}

Person ICalFormatImpl::readOrganizer(icalproperty *organizer)
{
    if (!organizer)
        return Person();
    return Person(commonName(organizer), addressOf(organizer));
}

Attachment ICalFormatImpl::readAttachment(icalproperty *attach)
{
    if (!attach)
        return Attachment();
    const icalvalue *value = icalproperty_get_value(attach);
    if (!value)
        return Attachment();

    Attachment attachment;
    switch (icalvalue_isa(value)) {
    case ICAL_URI_VALUE:
        attachment = Attachment(fromUtf8(icalvalue_get_uri(value)));
        break;
    case ICAL_BINARY_VALUE: {
        const QByteArray data(icalvalue_get_binary(value));
        if (!data.isEmpty())
            attachment = Attachment(data);
        break;
    }
    case ICAL_ATTACH_VALUE:
        if (icalattach *a = icalvalue_get_attach(value)) {
            if (icalattach_get_is_url(a)) {
                const QString url = fromUtf8(icalattach_get_url(a));
                if (!url.isEmpty())
                    attachment = Attachment(url);
            } else {
                const QByteArray data(reinterpret_cast<const char *>(icalattach_get_data(a)));
                if (!data.isEmpty())
                    attachment = Attachment(data);
            }
        }
        break;
    default:
        break;
    }
    if (attachment.isEmpty())
        return attachment;

    QString xLabel;
    bool hasXLabel = false;
    for (icalparameter *param = icalproperty_get_first_parameter(attach, ICAL_ANY_PARAMETER); param;
            param = icalproperty_get_next_parameter(attach, ICAL_ANY_PARAMETER)) {
        switch (icalparameter_isa(param)) {
        case ICAL_FMTTYPE_PARAMETER:
            attachment.setMimeType(parameterText(icalparameter_get_fmttype(param)));
            break;
        case ICAL_FILENAME_PARAMETER:
            attachment.setLabel(parameterText(icalparameter_get_filename(param)));
            break;
        case ICAL_X_PARAMETER: {
            const QByteArray rawName(icalparameter_get_xname(param));
            const QByteArray name = rawName.toUpper();
            const QString xvalue = parameterText(icalparameter_get_xvalue(param));
            if (name == ICalNames::contentDisposition)
                attachment.setShowInline(xvalue.toLower() == QLatin1String("inline"));
            else if (name == ICalNames::labelParameter)
                attachment.setLabel(xvalue);
            else if (name == ICalNames::harbelType)
                attachment.setLocal(xvalue.toLower() == QLatin1String("local"));
            if (rawName.startsWith(ICalNames::labelParameter)) {
                xLabel = xvalue;
                hasXLabel = true;
            }
            break;
        }
        default:
            break;
        }
    }
    // An X-LABEL wins over FILENAME, whichever comes first.
    if (hasXLabel)
        attachment.setLabel(xLabel);
    return attachment;
}

Conference ICalFormatImpl::readConference(icalproperty *conference)
{
    if (!conference)
        return Conference();
    const auto parameterText = [conference](const char *name) {
        return namedParameterText(conference, name);
    };
    const QString uri = valueText(conference);
    const QString label = parameterText("LABEL");
    const QString featureText = parameterText("FEATURE");
    // The writer always writes FEATURE, empty for a conference without
    // features; that must not read back as one empty feature.
    const QStringList features =
            featureText.isEmpty() ? QStringList() : featureText.split(QLatin1Char(','));
    const QString language = parameterText("LANGUAGE");
    return Conference(QUrl(uri), label, features, language);
}

void ICalFormatImpl::readAlarm(icalcomponent *alarm, const Incidence::Ptr &incidence)
{
    if (!alarm || !incidence)
        return;
    const Alarm::Ptr a = incidence->newAlarm();
    a->setRepeatCount(0);
    a->setEnabled(true);

    Alarm::Type type = Alarm::Display;
    if (icalproperty *p = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY)) {
        const icalvalue *value = icalproperty_get_value(p);
        const icalproperty_action action = value && icalvalue_isa(value) == ICAL_ACTION_VALUE
                ? icalvalue_get_action(value)
                : ICAL_ACTION_NONE;
        type = fromICal(alarmActionMapping, action, Alarm::Display);
    } else {
        qCDebug(lcVelmora, "Unknown type of alarm, using default");
    }
    a->setType(type);

    for (icalproperty *p = icalcomponent_get_first_property(alarm, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(alarm, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(p)) {
        case ICAL_ATTACH_PROPERTY: {
            const Attachment attachment = readAttachment(p);
            if (!attachment.isEmpty() && attachment.isUri()) {
                switch (type) {
                case Alarm::Procedure:
                    a->setProgramFile(attachment.uri());
                    break;
                case Alarm::Email:
                    a->addMailAttachment(attachment.uri());
                    break;
                case Alarm::Audio:
                    a->setAudioFile(attachment.uri());
                    break;
                default:
                    break;
                }
            } else {
                qCDebug(lcVelmora,
                        "Alarm attachments currently only support URIs, but no binary data");
            }
            break;
        }
        case ICAL_ATTENDEE_PROPERTY: {
            const QString address = addressOf(p);
            if (!address.isNull())
                a->addMailAddress(Person(commonName(p), address));
            break;
        }
        case ICAL_DESCRIPTION_PROPERTY: {
            const QString text = valueText(p);
            if (type == Alarm::Procedure)
                a->setProgramArguments(text);
            else if (type == Alarm::Email)
                a->setMailText(text);
            else if (type == Alarm::Display)
                a->setText(text);
            break;
        }
        case ICAL_DURATION_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            if (value && icalvalue_isa(value) == ICAL_DURATION_VALUE)
                a->setSnoozeTime(readICalDuration(icalvalue_get_duration(value)));
            break;
        }
        case ICAL_REPEAT_PROPERTY: {
            const icalvalue *value = icalproperty_get_value(p);
            if (value && icalvalue_isa(value) == ICAL_INTEGER_VALUE)
                a->setRepeatCount(icalvalue_get_integer(value));
            break;
        }
        case ICAL_SUMMARY_PROPERTY:
            a->setMailSubject(valueText(p));
            break;
        case ICAL_TRIGGER_PROPERTY: {
            // The value is a DURATION or a DATE-TIME (RFC 5545 §3.8.6.3).
            if (!icalproperty_get_value(p))
                break;
            const icaltriggertype trigger = icalproperty_get_trigger(p);
            if (icaltime_is_null_time(trigger.time)) {
                if (icaldurationtype_is_bad_duration(trigger.duration)) {
                    a->setStartOffset(Duration(0));
                } else {
                    const Duration offset = readICalDuration(trigger.duration);
                    icalparameter *related =
                            icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
                    if (related && icalparameter_get_related(related) == ICAL_RELATED_END)
                        a->setEndOffset(offset);
                    else
                        a->setStartOffset(offset);
                }
            } else {
                a->setTime(readICalDateTime(p, trigger.time, nullptr, m_readContext, true));
            }
            break;
        }
        default:
            break;
        }
    }

    readCustomProperties(alarm, a.data());
    readOtherParts(alarm, a.data(), OtherPartsOf::Alarm);

    const QString radius = a->nonOstrelCustomProperty("X-LOCATION-RADIUS");
    if (!radius.isEmpty()) {
        a->setLocationRadius(radius.toInt());
        a->setHasLocationRadius(true);
    }
    if (a->nonOstrelCustomProperty(ICalNames::alarmEnabled) == QLatin1String("FALSE"))
        a->setEnabled(false);
}

void ICalFormatImpl::readCustomProperties(icalcomponent *parent, CustomProperties *properties)
{
    if (!parent || !properties)
        return;
    CustomPropertyReader custom(properties);
    for (icalproperty *p = icalcomponent_get_first_property(parent, ICAL_X_PROPERTY); p;
            p = icalcomponent_get_next_property(parent, ICAL_X_PROPERTY))
        custom.read(p);
    custom.finish();
}

// --- What the model has no field for ---------------------------------------

namespace {

// The kinds of property that the reader of a component takes; every other
// standard property of the component is kept as it was read.
bool isHeldProperty(icalproperty_kind kind, ICalFormatImpl::OtherPartsOf holder)
{
    using Holder = ICalFormatImpl::OtherPartsOf;
    switch (holder) {
    case Holder::Calendar:
        return kind == ICAL_PRODID_PROPERTY || kind == ICAL_VERSION_PROPERTY;
    case Holder::Alarm:
        switch (kind) {
        case ICAL_ACTION_PROPERTY:
        case ICAL_ATTACH_PROPERTY:
        case ICAL_ATTENDEE_PROPERTY:
        case ICAL_DESCRIPTION_PROPERTY:
        case ICAL_DURATION_PROPERTY:
        case ICAL_REPEAT_PROPERTY:
        case ICAL_SUMMARY_PROPERTY:
        case ICAL_TRIGGER_PROPERTY:
            return true;
        default:
            return false;
        }
    case Holder::Event:
        if (kind == ICAL_DTEND_PROPERTY || kind == ICAL_TRANSP_PROPERTY)
            return true;
        break;
    case Holder::Todo:
        if (kind == ICAL_COMPLETED_PROPERTY || kind == ICAL_DUE_PROPERTY
                || kind == ICAL_PERCENTCOMPLETE_PROPERTY)
            return true;
        break;
    case Holder::Journal:
        break;
    }
    switch (kind) {
    case ICAL_ATTENDEE_PROPERTY:
    case ICAL_COMMENT_PROPERTY:
    case ICAL_CONTACT_PROPERTY:
    case ICAL_ORGANIZER_PROPERTY:
    case ICAL_UID_PROPERTY:
    case ICAL_URL_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_ATTACH_PROPERTY:
    case ICAL_CATEGORIES_PROPERTY:
    case ICAL_CLASS_PROPERTY:
    case ICAL_CREATED_PROPERTY:
    case ICAL_DESCRIPTION_PROPERTY:
    case ICAL_DTSTART_PROPERTY:
    case ICAL_DURATION_PROPERTY:
    case ICAL_EXDATE_PROPERTY:
    case ICAL_EXRULE_PROPERTY:
    case ICAL_RRULE_PROPERTY:
    case ICAL_GEO_PROPERTY:
    case ICAL_LASTMODIFIED_PROPERTY:
    case ICAL_LOCATION_PROPERTY:
    case ICAL_PRIORITY_PROPERTY:
    case ICAL_RDATE_PROPERTY:
    case ICAL_RECURRENCEID_PROPERTY:
    case ICAL_SEQUENCE_PROPERTY:
    case ICAL_STATUS_PROPERTY:
    case ICAL_SUMMARY_PROPERTY:
    case ICAL_COLOR_PROPERTY:
    case ICAL_CONFERENCE_PROPERTY:
    case ICAL_RELATEDTO_PROPERTY:
    case ICAL_RESOURCES_PROPERTY:
        return true;
    default:
        return false;
    }
}

bool isHeldComponent(icalcomponent_kind kind, ICalFormatImpl::OtherPartsOf holder)
{
    using Holder = ICalFormatImpl::OtherPartsOf;
    switch (holder) {
    case Holder::Calendar:
        return kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT
                || kind == ICAL_VJOURNAL_COMPONENT || kind == ICAL_VTIMEZONE_COMPONENT;
    case Holder::Event:
    case Holder::Todo:
    case Holder::Journal:
        return kind == ICAL_VALARM_COMPONENT;
    case Holder::Alarm:
        return false;
    }
    return false;
}

// The parameters of a property other than those the reader takes for a field.
QStringList otherParametersOf(icalproperty *p, std::initializer_list<icalparameter_kind> held)
{
    QStringList entries;
    for (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); param;
            param = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
        const icalparameter_kind kind = icalparameter_isa(param);
        if (std::find(held.begin(), held.end(), kind) != held.end())
            continue;
        if (kind == ICAL_X_PARAMETER) {
            const char *name = icalparameter_get_xname(param);
            if (name && qstricmp(name, ICalNames::textFormat) == 0)
                continue;
        }
        entries.append(parameterEntry(param));
    }
    return entries;
}

// libical's text of a property or component, unfolded for a property.
QString icalText(char *text, bool unfold)
{
    if (!text)
        return QString();
    QByteArray bytes(text);
    icalmemory_free_buffer(text);
    if (unfold) {
        bytes.replace("\r\n ", "");
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
    }
    return QString::fromUtf8(bytes);
}

// A name for the log: the component's kind and, where it has one, its UID.
QByteArray componentLabel(icalcomponent *component)
{
    QByteArray label(icalcomponent_kind_to_string(icalcomponent_isa(component)));
    if (icalproperty *uid = icalcomponent_get_first_property(component, ICAL_UID_PROPERTY)) {
        if (const char *text = icalproperty_get_uid(uid))
            label += ' ' + QByteArray(text).left(80);
    }
    return label;
}

} // namespace

void ICalFormatImpl::readUnwrittenTimes(
        icalcomponent *parent, const Incidence::Ptr &incidence, const QDateTime &dtStamp)
{
    // A component without CREATED leaves the creation time unknown, so that
    // a save does not invent one. Without LAST-MODIFIED, DTSTAMP is the
    // time of the last revision (RFC 5545 §3.8.7.2 for a calendar without
    // METHOD), and the writer gives it back as DTSTAMP.
    // With both, a DTSTAMP of its own is kept until the incidence changes.
    if (!icalcomponent_get_first_property(parent, ICAL_CREATED_PROPERTY))
        incidence->setCreated(QDateTime());
    if (!dtStamp.isValid())
        return;
    if (!icalcomponent_get_first_property(parent, ICAL_LASTMODIFIED_PROPERTY))
        incidence->setLastModified(dtStamp);
    else if (dtStamp != incidence->lastModified())
        incidence->setDtStamp(dtStamp);
}

void ICalFormatImpl::readOtherParameters(icalcomponent *parent, const Incidence::Ptr &incidence)
{
    // The properties the model holds once, with the parameters it has no
    // field for: the organizer's SENT-BY, DIR and LANGUAGE, a text's ALTREP
    // and LANGUAGE.
    const struct
    {
        icalproperty_kind kind;
        const char *name;
        std::initializer_list<icalparameter_kind> held;
    } properties[] = {
            {ICAL_ORGANIZER_PROPERTY, "ORGANIZER", {ICAL_CN_PARAMETER}},
            {ICAL_SUMMARY_PROPERTY, "SUMMARY", {}},
            {ICAL_DESCRIPTION_PROPERTY, "DESCRIPTION", {}},
            {ICAL_LOCATION_PROPERTY, "LOCATION", {}},
    };
    for (const auto &property : properties) {
        icalproperty *p = icalcomponent_get_first_property(parent, property.kind);
        const QStringList entries = p ? otherParametersOf(p, property.held) : QStringList();
        incidence->setOtherParameters(property.name, entries);
    }
}

void ICalFormatImpl::readResources(icalcomponent *parent, const Incidence::Ptr &incidence)
{
    // Read as CATEGORIES are: an escaped comma is part of the resource.
    QStringList resources;
    for (icalproperty *p = icalcomponent_get_first_property(parent, ICAL_RESOURCES_PROPERTY); p;
            p = icalcomponent_get_next_property(parent, ICAL_RESOURCES_PROPERTY)) {
        for (const QString &resource : readTextList(p)) {
            const QString trimmed = resource.trimmed();
            if (!trimmed.isEmpty())
                resources.append(trimmed);
        }
    }
    if (!resources.isEmpty())
        incidence->setResources(resources);
}

void ICalFormatImpl::readOtherParts(
        icalcomponent *parent, CustomProperties *properties, OtherPartsOf holder)
{
    if (!parent || !properties)
        return;
    // Looked up first: a lookup inside the walk below would restart it.
    const QString label = QString::fromUtf8(componentLabel(parent));
    QStringList lines;
    for (icalproperty *p = icalcomponent_get_first_property(parent, ICAL_ANY_PROPERTY); p;
            p = icalcomponent_get_next_property(parent, ICAL_ANY_PROPERTY)) {
        const icalproperty_kind kind = icalproperty_isa(p);
        if (kind == ICAL_XLICERROR_PROPERTY) {
            // A property libical could not parse (a malformed RDATE, GEO or
            // attendee, an unknown property name) is not in the tree any more.
            const char *error = icalproperty_get_xlicerror(p);
            qCWarning(lcVelmora).noquote() << label + QLatin1String(": skipped: ")
                            + QString::fromUtf8(error ? error : "").left(200);
            continue;
        }
        if (kind == ICAL_X_PROPERTY || isHeldProperty(kind, holder))
            continue;
        lines.append(icalText(icalproperty_as_ical_string_r(p), true));
    }
    QStringList components;
    for (icalcomponent *c = icalcomponent_get_first_component(parent, ICAL_ANY_COMPONENT); c;
            c = icalcomponent_get_next_component(parent, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (isHeldComponent(kind, holder))
            continue;
        const QString text = kind == ICAL_X_COMPONENT
                ? QString()
                : icalText(icalcomponent_as_ical_string_r(c), false);
        if (text.trimmed().isEmpty()) {
            // libical 3.0 keeps no name for an X- component and cannot write it.
            qCWarning(lcVelmora).noquote() << label
                            + QLatin1String(": dropped a component libical cannot keep (")
                            + QString::fromUtf8(icalcomponent_kind_to_string(kind))
                            + QLatin1Char(')');
            continue;
        }
        components.append(text);
    }
    if (holder == OtherPartsOf::Calendar) {
        // Several VCALENDARs read into one calendar add up.
        QStringList allLines = properties->otherProperties();
        for (const QString &line : qAsConst(lines)) {
            if (!allLines.contains(line))
                allLines.append(line);
        }
        lines = allLines;
        components = properties->otherComponents() + components;
    }
    properties->setOtherProperties(lines);
    properties->setOtherComponents(components);
}

// --- Date-times -------------------------------------------------------------

QDateTime ICalFormatImpl::readICalDateTimeProperty(icalproperty *p, ICalTimeZoneCache *tzCache,
        ICalReadContext *context, bool utc, bool *allDay)
{
    if (!p)
        return QDateTime();
    icaltimetype t;
    switch (icalproperty_isa(p)) {
    case ICAL_COMPLETED_PROPERTY:
    case ICAL_CREATED_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_LASTMODIFIED_PROPERTY:
        // RFC 5545 §3.8.2.1, §3.8.7: these are UTC.
        utc = true;
        t = timeValue(p);
        break;
    case ICAL_DTEND_PROPERTY:
    case ICAL_DTSTART_PROPERTY:
    case ICAL_DUE_PROPERTY:
    case ICAL_EXDATE_PROPERTY:
    case ICAL_RECURRENCEID_PROPERTY:
    case ICAL_RDATE_PROPERTY:
        t = timeValue(p);
        break;
    case ICAL_X_PROPERTY: {
        if (xName(p) != ICalNames::dtRecurrence)
            return QDateTime();
        const QByteArray text = xValueText(p).toUtf8();
        icalerror_clear_errno();
        icalvalue *value = icalvalue_new_from_string(ICAL_DATETIME_VALUE, text.constData());
        if (!value)
            return QDateTime();
        t = icalvalue_get_datetime(value);
        icalvalue_free(value);
        // A value parsed on its own takes a sign or a zero year ("-0240301"),
        // which libical refuses in a DATE-TIME property and cannot write.
        if (t.year < 1 || t.year > 9999)
            return QDateTime();
        break;
    }
    default:
        return QDateTime();
    }
    if (icaltime_is_null_time(t))
        return QDateTime();

    if (t.is_date) {
        if (allDay)
            *allDay = true;
        return floatingDateTime(context, dateOf(t), QTime(0, 0));
    }
    if (allDay)
        *allDay = false;
    return readICalDateTime(p, t, tzCache, context, utc);
}

QDateTime ICalFormatImpl::readICalDateTime(icalproperty *p, const icaltimetype &t,
        ICalTimeZoneCache *tzCache, ICalReadContext *context, bool utc)
{
    const QDate date = dateOf(t);
    const QTime time = t.is_date ? QTime(0, 0) : timeOf(t);
    if (!date.isValid() || !time.isValid())
        return QDateTime();

    if (icaltime_is_utc(t))
        return utcDateTime(date, time);

    // The TZID stays in libical's parameter while it is looked up; only a
    // zone seen for the first time keeps a copy of its id.
    QByteArray tzid;
    if (icalparameter *param =
                    p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr) {
        if (const char *text = icalparameter_get_tzid(param)) {
            const char *semicolon = std::strchr(text, ';');
            tzid = QByteArray::fromRawData(
                    text, semicolon ? int(semicolon - text) : int(std::strlen(text)));
        }
    }
    QDateTime dt = tzid.isEmpty() ? floatingDateTime(context, date, time)
                                  : zonedDateTime(context, tzCache, tzid, date, time);
    if (utc)
        dt = dt.toUTC();
    return dt;
}

} // namespace Velmora
