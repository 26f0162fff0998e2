#include "icalformatimpl_p.h"
#include "componenttime_p.h"
#include "icalmappings_p.h"
#include "logging_p.h"
#include "recurrence_p.h"
#include "todo_p.h"

#include <Velmora/calformat.h>
#include <Velmora/freebusyperiod.h>
#include <Velmora/period.h>
#include <Velmora/recurrence.h>

#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The component writer. Documents, single incidences and messages are written
// by ICalTextWriter, which gives the same text without building components;
// this writer builds the components that libical compares an incoming iTIP
// message with, and is the reference the text writer is tested against
// (ICalTreeWriter). A change to the text here goes there too.
//
// How writing works: each write function builds a fresh libical object and
// hands it to the caller, which adds it to a parent or frees it. Properties
// are added in one fixed order, custom properties in the byte-wise order of
// their names, so the same model always gives the same text.
//
// libical rejects a property with an empty value when it reads the text back
// (it removes the property and leaves an X-LIC-ERROR), so texts that may be
// empty are only written when they are not.
//
// The few changes the writer makes to the model (the application properties
// that carry the real uid and an alarm's enabled flag, the completion time of
// a completed to-do) are made before the first property is written, so that
// the text shows the state the model is left in; a calendar that observes the
// incidence may stamp it as modified on such a change. Each is made only when
// it changes something, so writing the same incidence again leaves it alone.

namespace Velmora {

namespace {

// Dispatches on the concrete type of an incidence and keeps the component
// the writer of that type made.
class ToComponentVisitor : public IncidenceBase::Visitor
{
public:
    ToComponentVisitor(ICalFormatImpl *impl, iTIPMethod method, QVector<QTimeZone> *tzUsedList)
        : m_impl(impl)
        , m_method(method)
        , m_tzUsedList(tzUsedList)
    { }

    bool visit(const Event::Ptr &event) override
    {
        m_component = m_impl->writeEvent(event, m_tzUsedList);
        return true;
    }
    bool visit(const Todo::Ptr &todo) override
    {
        m_component = m_impl->writeTodo(todo, m_tzUsedList);
        return true;
    }
    bool visit(const Journal::Ptr &journal) override
    {
        m_component = m_impl->writeJournal(journal, m_tzUsedList);
        return true;
    }
    bool visit(const FreeBusy::Ptr &freeBusy) override
    {
        m_component = m_impl->writeFreeBusy(freeBusy);
        return true;
    }

    // Carried for the scheduling messages; no component writer depends on it.
    iTIPMethod method() const { return m_method; }
    icalcomponent *component() const { return m_component; }

private:
    ICalFormatImpl *m_impl;
    iTIPMethod m_method;
    QVector<QTimeZone> *m_tzUsedList;
    icalcomponent *m_component = nullptr;
};

const QByteArray &pellunIdName()
{
    static const QByteArray name = CustomProperties::customPropertyName("PELLUN", "ID");
    return name;
}

const QByteArray &corvexEnabledName()
{
    static const QByteArray name = CustomProperties::customPropertyName("CORVEX", "ENABLED");
    return name;
}

// The UTF-8 form of a text, for the libical calls that copy what they are
// given. Nearly every text a calendar writes is short and ASCII; such a text
// is narrowed into a buffer on the stack, instead of into a QByteArray that
// is allocated and freed around one call. Other texts go through toUtf8().
class Utf8
{
public:
    explicit Utf8(const QString &text)
        : Utf8(nullptr, text)
    { }
    // The bytes of @p prefix (ASCII) followed by those of @p text.
    Utf8(const char *prefix, const QString &text)
    {
        const int prefixSize = prefix ? int(std::strlen(prefix)) : 0;
        const QChar *chars = text.constData();
        const int size = text.size();
        bool ascii = true;
        for (int i = 0; i < size && ascii; ++i)
            ascii = chars[i].unicode() < 0x80;
        if (!ascii) {
            m_utf8 = QByteArray(prefix, prefixSize) + text.toUtf8();
            m_data = m_utf8.constData();
            return;
        }
        m_ascii.resize(prefixSize + size + 1);
        char *out = m_ascii.data();
        if (prefixSize)
            std::memcpy(out, prefix, size_t(prefixSize));
        out += prefixSize;
        for (int i = 0; i < size; ++i)
            out[i] = char(chars[i].unicode());
        out[size] = '\0';
        m_data = m_ascii.constData();
    }
    Utf8(const Utf8 &) = delete;
    Utf8 &operator=(const Utf8 &) = delete;

    const char *data() const { return m_data; }

private:
    QVarLengthArray<char, 256> m_ascii;
    QByteArray m_utf8;
    const char *m_data = nullptr;
};

// iCalendar has one line break in a text, "\n" (RFC 5545 §3.3.11), and RFC
// 6868 one in a parameter value, "^n"; neither has a carriage return, which
// libical drops from a text and turns into a space in a parameter. So every
// line break of a text, CR LF, a lone CR or LF, is written as that one
// break and reads back as a line feed.
QString withLineFeeds(const QString &text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

// Whether libical writes a caret of a parameter value as "^^" (RFC 6868
// §3). libical 3.0 writes it as it is, but reads "^^" as one caret and "^n"
// and "^'" as a line feed and a quote, so a caret must reach it doubled;
// later versions double it themselves. Asked once.
bool libicalDoublesCarets()
{
    static const bool doubles = [] {
        icalparameter *probe = icalparameter_new_cn("^");
        if (!probe)
            return false;
        char *text = icalparameter_as_ical_string_r(probe);
        const bool result = text && std::strstr(text, "^^");
        icalmemory_free_buffer(text);
        icalparameter_free(probe);
        return result;
    }();
    return doubles;
}

QByteArray addressText(const char *scheme, const QString &email)
{
    return uriText(QByteArray(scheme) + email.toUtf8());
}

} // namespace

QString ICalFormatImpl::escapedText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
        case ';':
        case ',':
            result += QLatin1Char('\\');
            result += c;
            break;
        case '\n':
            result += QLatin1String("\\n");
            break;
        default:
            result += c;
            break;
        }
    }
    return result;
}

QByteArray ICalFormatImpl::parameterValue(const QString &value)
{
    // libical encodes quotes and line feeds itself (RFC 6868) and quotes a
    // value with ';', ':' or ','. Two things it cannot write are dealt with
    // here. Its parser reads a value without quotes up to its last non-blank
    // character, so trailing blanks are lost; they are left out, and the
    // reader drops them from quoted values too. And its parser takes a
    // character after a backslash as escaped, so that a value ending in a
    // backslash would run into the next parameter or the property value
    // (CN="a\":mailto:...); such a value gets one blank after it, which the
    // reader drops again (other readers see the blank).
    QString text = withLineFeeds(value);
    qsizetype end = text.size();
    while (end > 0
            && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
        --end;
    text.truncate(end);
    if (!libicalDoublesCarets())
        text.replace(QLatin1Char('^'), QLatin1String("^^"));
    if (text.endsWith(QLatin1Char('\\')))
        text += QLatin1Char(' ');
    return text.toUtf8();
}

namespace {

inline void addProperty(icalcomponent *parent, icalproperty *property)
{
    if (property)
        icalcomponent_add_property(parent, property);
}

inline void addParameter(icalproperty *property, icalparameter *parameter)
{
    if (parameter)
        icalproperty_add_parameter(property, parameter);
}

void addXParameter(icalproperty *property, const char *name, const QString &value)
{
    icalparameter *parameter =
            icalparameter_new_x(ICalFormatImpl::parameterValue(value).constData());
    if (!parameter)
        return;
    icalparameter_set_xname(parameter, name);
    icalproperty_add_parameter(property, parameter);
}

// A text property of @p kind, or null for an empty text (see above).
icalproperty *newTextProperty(icalproperty_kind kind, const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    const Utf8 utf8(withLineFeeds(text));
    icalproperty *property = icalproperty_new(kind);
    if (!property)
        return nullptr;
    icalvalue *value = icalvalue_new_text(utf8.data());
    if (!value) {
        icalproperty_free(property);
        return nullptr;
    }
    icalproperty_set_value(property, value);
    return property;
}

icalproperty *newRichTextProperty(icalproperty_kind kind, const QString &text, bool isRich)
{
    icalproperty *property = newTextProperty(kind, text);
    if (property && isRich)
        addXParameter(property, ICalNames::textFormat, QStringLiteral("HTML"));
    return property;
}

// An ATTACH property holding a URL; null for an empty one.
icalproperty *newUrlAttach(const QByteArray &url)
{
    if (url.isEmpty())
        return nullptr;
    icalattach *attach = icalattach_new_from_url(uriText(url).constData());
    if (!attach)
        return nullptr;
    icalproperty *property = icalproperty_new_attach(attach);
    // The property holds its own reference.
    icalattach_unref(attach);
    return property;
}

void freeAttachData(char *data, void *)
{
    std::free(data);
}

// Adds the parameters of a custom property as they are kept; libical drops
// what it cannot parse.
void addParameterText(icalproperty *property, const QString &text)
{
    for (const QByteArray &parameter : customParameterTexts(text))
        addParameter(property, icalparameter_new_from_string(parameter.constData()));
}

// libical 3.0 spells IN-PROCESS "INPROCESS", which RFC 5545 §3.2.12 does not
// know and other readers take for an unknown status; the RFC spelling is
// written as an extension value, which libical writes as it is given.
icalparameter *newPartStat(Attendee::PartStat status)
{
    const icalparameter_partstat value =
            toICal(partStatMapping, status, ICAL_PARTSTAT_NEEDSACTION);
    if (value != ICAL_PARTSTAT_INPROCESS)
        return icalparameter_new_partstat(value);
    icalparameter *parameter = icalparameter_new_partstat(ICAL_PARTSTAT_X);
    if (parameter)
        icalparameter_set_xvalue(parameter, ICalNames::inProcess);
    return parameter;
}

// The uid set on @p attendee, or an empty text. For an attendee without one,
// uid() makes up a number that only this process knows and that equality
// ignores; written out, it would come back as a set uid, so that reading the
// text back gives a different attendee, and it would clash with the numbers a
// later process makes up. Equality compares set uids only, so a copy given
// uid() as its set uid equals the attendee exactly when that uid was set.
QString storedUid(const Attendee &attendee)
{
    const QString uid = attendee.uid();
    Attendee probe(attendee);
    probe.setUid(uid);
    return probe == attendee ? uid : QString();
}

// The FBTYPE of a period, or null for none. A kind without an iCalendar name
// is written without the parameter, which means BUSY (RFC 5545 §3.2.9): libical
// would write an empty "FBTYPE=", which readers reject. The extension kind gets
// an x-name, which readers that do not know it also treat as BUSY.
icalparameter *freeBusyType(FreeBusyPeriod::FreeBusyType type)
{
    const auto value = toICal(freeBusyTypeMapping, type, ICAL_FBTYPE_NONE);
    if (value == ICAL_FBTYPE_NONE)
        return nullptr;
    icalparameter *parameter = icalparameter_new_fbtype(value);
    if (parameter && value == ICAL_FBTYPE_X)
        icalparameter_set_xvalue(parameter, ICalNames::unknownFreeBusyType);
    return parameter;
}

// The fields of @p dateTime in its own TimeSpec; nothing is converted. A UTC
// value is marked so, which makes libical write the "Z". A zone with its own
// rules gives its wall-clock time, which Qt's fields are not.
icaltimetype icalTime(const QDateTime &zonedDateTime, bool dayOnly, bool utc)
{
    const QDateTime dateTime = utc ? zonedDateTime : wallClock(zonedDateTime);
    icaltimetype t = icaltime_null_time();
    int year = 0;
    int month = 0;
    int day = 0;
    dateTime.date().getDate(&year, &month, &day);
    t.year = year;
    t.month = month;
    t.day = day;
    if (dayOnly) {
        t.is_date = 1;
    } else {
        const QTime time = dateTime.time();
        t.hour = time.hour();
        t.minute = time.minute();
        t.second = time.second();
    }
    if (utc)
        t = icaltime_set_timezone(&t, icaltimezone_get_utc_timezone());
    return t;
}

// @p dateTime converted to UTC, for the properties that are always in UTC.
icaltimetype utcTime(const QDateTime &dateTime)
{
    return icalTime(dateTime.toUTC(), false, true);
}

// libical parses and writes the years up to 9999, but its constructors of
// date, date-time and period values refuse a time after the year 3000 and
// leave a zero date, which reads back as none: a recurrence id lost that way
// merges an instance into its series. Such a value is parsed from its text
// instead, as libical reads it in a document.
bool isLateTime(const icaltimetype &t)
{
    return !icaltime_is_null_time(t) && !icaltime_is_valid_time(t);
}

// A year outside 1 to 9999 has no text of four digits.
bool hasTimeText(const icaltimetype &t)
{
    return icaltime_is_null_time(t) || (t.year >= 1 && t.year <= 9999);
}

// @p property with @p value instead of the one it was made with; null, with
// the property freed, for no value. A property left out is better than one
// with a zero date.
icalproperty *withValue(icalproperty *property, icalvalue *value)
{
    if (property && value) {
        icalproperty_set_value(property, value);
        return property;
    }
    if (property)
        icalproperty_free(property);
    if (value)
        icalvalue_free(value);
    return nullptr;
}

// The DATE or DATE-TIME value of @p t; null for a year without text.
icalvalue *newTimeValue(const icaltimetype &t)
{
    if (!isLateTime(t))
        return t.is_date ? icalvalue_new_date(t) : icalvalue_new_datetime(t);
    if (!hasTimeText(t))
        return nullptr;
    return icalvalue_new_from_string(
            t.is_date ? ICAL_DATE_VALUE : ICAL_DATETIME_VALUE, icaltime_as_ical_string(t));
}

// @p property, made from @p t, with a value that holds @p t.
icalproperty *withTime(icalproperty *property, const icaltimetype &t)
{
    return isLateTime(t) ? withValue(property, newTimeValue(t)) : property;
}

// @p property, made from @p period, with a value that holds @p period.
icalproperty *withPeriod(icalproperty *property, const icalperiodtype &period)
{
    if (!isLateTime(period.start) && !isLateTime(period.end))
        return property;
    const bool hasText = hasTimeText(period.start) && hasTimeText(period.end);
    return withValue(property,
            hasText ? icalvalue_new_from_string(
                    ICAL_PERIOD_VALUE, icalperiodtype_as_ical_string(period))
                    : nullptr);
}

// A property of @p kind with the value of @p t; null for a year without text.
icalproperty *newTimeProperty(icalproperty_kind kind, const icaltimetype &t)
{
    return withValue(icalproperty_new(kind), newTimeValue(t));
}

// A property of @p kind with the DATE value of @p date.
icalproperty *newDateProperty(icalproperty_kind kind, const QDate &date)
{
    return newTimeProperty(kind, ICalFormatImpl::writeICalDate(date));
}

// A property of @p kind with @p dateTime as a DATE-TIME in UTC.
icalproperty *newUtcProperty(icalproperty_kind kind, const QDateTime &dateTime)
{
    return newTimeProperty(kind, utcTime(dateTime));
}

// The zone a TZID names for a date-time written as wall-clock time; an
// invalid zone for UTC and floating times.
QTimeZone namedZone(const QDateTime &dateTime, bool utc)
{
    if (utc || dateTime.timeSpec() == Qt::LocalTime)
        return QTimeZone();
    return dateTime.timeZone();
}

void addTzid(icalproperty *property, const QTimeZone &zone, QVector<QTimeZone> *tzUsedList)
{
    if (!zone.isValid())
        return;
    if (tzUsedList && !tzUsedList->contains(zone))
        tzUsedList->append(zone);
    addParameter(property, icalparameter_new_tzid(zone.id().constData()));
}

void setCustomPropertyIfChanged(
        CustomProperties *properties, const QByteArray &name, const QString &value)
{
    if (properties->nonOstrelCustomProperty(name) != value)
        properties->setNonOstrelCustomProperty(name, value);
}

void markEnabled(Alarm *alarm)
{
    setCustomPropertyIfChanged(alarm, corvexEnabledName(),
            alarm->enabled() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

// A recurring start read from a time inside a spring-forward gap goes back
// out as written (02:30 with its TZID, not 03:30): the rules take their
// time of day from it (RFC 5545 §3.3.10).
icalproperty *withWrittenStart(icalproperty *dtstart, const Incidence &incidence)
{
    if (!dtstart || !incidence.recurs())
        return dtstart;
    const Recurrence *recurrence = incidence.recurrence();
    const QDate date = RecurrencePrivate::writtenStartDate(recurrence);
    const QTime time = RecurrencePrivate::writtenStartTime(recurrence);
    if (!date.isValid() || !time.isValid())
        return dtstart;
    icaltimetype t = icalproperty_get_dtstart(dtstart);
    if (t.is_date || icaltime_is_utc(t))
        return dtstart;
    date.getDate(&t.year, &t.month, &t.day);
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    icalproperty_set_dtstart(dtstart, t);
    return dtstart;
}

} // namespace

// --- Dispatch and components ------------------------------------------------

icalcomponent *ICalFormatImpl::writeIncidence(
        const IncidenceBase::Ptr &incidence, iTIPMethod method, QVector<QTimeZone> *tzUsedList)
{
    if (!incidence)
        return nullptr;
    ToComponentVisitor visitor(this, method, tzUsedList);
    if (!incidence->accept(visitor, incidence))
        return nullptr;
    return visitor.component();
}

icalcomponent *ICalFormatImpl::writeEvent(const Event::Ptr &event, QVector<QTimeZone> *tzUsedList)
{
    if (!event)
        return nullptr;
    icalcomponent *vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    if (!vevent)
        return nullptr;
    writeIncidence(vevent, event, tzUsedList);

    const QDateTime start = event->dtStart();
    // An all-day event that Exchange wrote with zoned midnights and marked
    // all-day keeps that form; as DATE values it would move to the reader's
    // midnight and lose its zone.
    const bool allDay = event->allDay()
            && (start.timeSpec() == Qt::LocalTime
                    || event->nonOstrelCustomProperty(ICalNames::msAllDay)
                            != QLatin1String("TRUE"));
    if (start.isValid()) {
        addProperty(vevent,
                allDay ? newDateProperty(ICAL_DTSTART_PROPERTY, start.date())
                       : withWrittenStart(
                               writeICalDateTimeProperty(ICAL_DTSTART_PROPERTY, start, tzUsedList),
                               *event));
    }
    if (event->hasEndDate()) {
        const QDateTime end = event->dtEnd();
        if (allDay) {
            // The model keeps the last day; iCalendar's end is exclusive.
            addProperty(vevent, newDateProperty(ICAL_DTEND_PROPERTY, end.date().addDays(1)));
        } else if (!sameInstant(end, start)) {
            addProperty(vevent, writeICalDateTimeProperty(ICAL_DTEND_PROPERTY, end, tzUsedList));
        }
    }
    addProperty(vevent,
            icalproperty_new_transp(event->transparency() == Event::Transparent
                            ? ICAL_TRANSP_TRANSPARENT
                            : ICAL_TRANSP_OPAQUE));
    return vevent;
}

icalcomponent *ICalFormatImpl::writeTodo(const Todo::Ptr &todo, QVector<QTimeZone> *tzUsedList)
{
    if (!todo)
        return nullptr;
    icalcomponent *vtodo = icalcomponent_new(ICAL_VTODO_COMPONENT);
    if (!vtodo)
        return nullptr;

    // A completed to-do carries the time it was completed. It is stored
    // without Todo::setCompleted(), which would move a recurring to-do on to
    // its next occurrence and so write another to-do than the one held.
    if (todo->isCompleted() && !todo->hasCompletedDate()) {
        todo->update();
        TodoPrivate::get(todo.data())->setCompleted(TodoClock::currentUtc());
        todo->updated();
    }

    writeIncidence(vtodo, todo, tzUsedList);

    const bool allDay = todo->allDay();
    if (todo->hasDueDate()) {
        const QDateTime due = todo->dtDue(true);
        addProperty(vtodo,
                allDay ? newDateProperty(ICAL_DUE_PROPERTY, due.date())
                       : writeICalDateTimeProperty(ICAL_DUE_PROPERTY, due, tzUsedList));
    }
    if (todo->hasStartDate()) {
        const QDateTime start = todo->dtStart(true);
        addProperty(vtodo,
                allDay ? newDateProperty(ICAL_DTSTART_PROPERTY, start.date())
                       : withWrittenStart(
                               writeICalDateTimeProperty(ICAL_DTSTART_PROPERTY, start, tzUsedList),
                               *todo));
    }
    const bool completed = todo->isCompleted();
    if (completed && todo->hasCompletedDate())
        addProperty(vtodo, newUtcProperty(ICAL_COMPLETED_PROPERTY, todo->completed()));
    addProperty(vtodo, icalproperty_new_percentcomplete(todo->percentComplete()));
    // The status is written as it is held (writeIncidence()): COMPLETED and
    // PERCENT-COMPLETE already say that the to-do is done, and a status put
    // in its place would read back as another to-do.
    if (todo->recurs()) {
        const QDateTime current = todo->dtStart(false);
        if (current.isValid()) {
            if (icalproperty *property =
                            writeICalDateTimeProperty(ICAL_X_PROPERTY, current, tzUsedList)) {
                icalproperty_set_x_name(property, ICalNames::dtRecurrence);
                icalcomponent_add_property(vtodo, property);
            }
        }
    }
    return vtodo;
}

icalcomponent *ICalFormatImpl::writeJournal(
        const Journal::Ptr &journal, QVector<QTimeZone> *tzUsedList)
{
    if (!journal)
        return nullptr;
    icalcomponent *vjournal = icalcomponent_new(ICAL_VJOURNAL_COMPONENT);
    if (!vjournal)
        return nullptr;
    writeIncidence(vjournal, journal, tzUsedList);

    const QDateTime start = journal->dtStart();
    if (start.isValid()) {
        addProperty(vjournal,
                journal->allDay()
                        ? newDateProperty(ICAL_DTSTART_PROPERTY, start.date())
                        : writeICalDateTimeProperty(ICAL_DTSTART_PROPERTY, start, tzUsedList));
    }
    return vjournal;
}

icalcomponent *ICalFormatImpl::writeFreeBusy(const FreeBusy::Ptr &freeBusy)
{
    if (!freeBusy)
        return nullptr;
    icalcomponent *vfreebusy = icalcomponent_new(ICAL_VFREEBUSY_COMPONENT);
    if (!vfreebusy)
        return nullptr;
    writeIncidenceBase(vfreebusy, freeBusy);

    const QDateTime start = freeBusy->dtStart();
    if (start.isValid())
        addProperty(vfreebusy, newUtcProperty(ICAL_DTSTART_PROPERTY, start));
    const QDateTime end = freeBusy->dtEnd();
    if (end.isValid())
        addProperty(vfreebusy, newUtcProperty(ICAL_DTEND_PROPERTY, end));
    addProperty(vfreebusy, icalproperty_new_uid(freeBusy->uid().toUtf8().constData()));

    const QVector<FreeBusyPeriod> periods = freeBusy->fullBusyPeriods();
    for (const FreeBusyPeriod &period : periods) {
        if (!period.isValid())
            continue;
        icalperiodtype value = icalperiodtype_null_period();
        value.start = utcTime(period.start());
        if (period.hasDuration())
            value.duration = writeICalDuration(period.duration());
        else
            value.end = utcTime(period.end());
        icalproperty *property = withPeriod(icalproperty_new_freebusy(value), value);
        if (!property)
            continue;
        addParameter(property, freeBusyType(period.type()));
        const QString summary = period.summary();
        if (!summary.isEmpty())
            addXParameter(property, ICalNames::summaryParameter,
                    QString::fromLatin1(summary.toUtf8().toBase64()));
        const QString location = period.location();
        if (!location.isEmpty())
            addXParameter(property, ICalNames::locationParameter,
                    QString::fromLatin1(location.toUtf8().toBase64()));
        icalcomponent_add_property(vfreebusy, property);
    }
    return vfreebusy;
}

// --- Common properties ------------------------------------------------------

void ICalFormatImpl::writeIncidence(
        icalcomponent *parent, const Incidence::Ptr &incidence, QVector<QTimeZone> *tzUsedList)
{
    if (!parent || !incidence)
        return;

    // The UID written is the scheduling id; the real uid travels in an
    // application property, from which the reader restores it.
    const QString uid = incidence->uid();
    const QString schedulingId = incidence->schedulingID();
    if (schedulingId == uid)
        incidence->removeNonOstrelCustomProperty(pellunIdName());
    else
        setCustomPropertyIfChanged(incidence.data(), pellunIdName(), uid);

    const Alarm::List alarms = incidence->alarms();
    for (const Alarm::Ptr &alarm : alarms)
        markEnabled(alarm.data());

    writeIncidenceBase(parent, incidence);

    // An incidence read from a file without CREATED has no creation time.
    if (incidence->created().isValid())
        addProperty(parent, writeICalDateTimeProperty(ICAL_CREATED_PROPERTY, incidence->created()));
    if (!schedulingId.isEmpty())
        addProperty(parent, icalproperty_new_uid(Utf8(schedulingId).data()));
    const int revision = incidence->revision();
    if (revision >= 1)
        addProperty(parent, icalproperty_new_sequence(revision));
    addProperty(parent,
            writeICalDateTimeProperty(ICAL_LASTMODIFIED_PROPERTY, incidence->lastModified()));

    addProperty(parent, writeDescription(incidence->description(), incidence->descriptionIsRich()));
    addProperty(parent, writeSummary(incidence->summary(), incidence->summaryIsRich()));
    addProperty(parent, writeLocation(incidence->location(), incidence->locationIsRich()));

    const icalproperty_status status =
            toICal(statusMapping, incidence->status(), ICAL_STATUS_NONE);
    if (incidence->status() == Incidence::StatusX) {
        const QString text = incidence->customStatus();
        if (!text.isEmpty()) {
            if (icalproperty *property = icalproperty_new_status(ICAL_STATUS_X)) {
                // libical writes an extension status as it is given, so that a line
                // break would end the line: it is escaped as TEXT.
                icalvalue_set_x(icalproperty_get_value(property),
                        escapedText(withLineFeeds(text)).toUtf8().constData());
                icalcomponent_add_property(parent, property);
            }
        }
    }
    if (status != ICAL_STATUS_NONE)
        addProperty(parent, icalproperty_new_status(status));

    if (incidence->secrecy() != Incidence::SecrecyPublic) {
        addProperty(parent,
                icalproperty_new_class(
                        toICal(secrecyMapping, incidence->secrecy(), ICAL_CLASS_PRIVATE)));
    }

    addProperty(parent, newTextProperty(ICAL_COLOR_PROPERTY, incidence->color()));
    if (incidence->hasGeo()) {
        icalgeotype geo;
        geo.lat = double(incidence->geoLatitude());
        geo.lon = double(incidence->geoLongitude());
        addProperty(parent, icalproperty_new_geo(geo));
    }
    const int priority = incidence->priority();
    if (priority >= 1)
        addProperty(parent, icalproperty_new_priority(priority));
    writeTextList(parent, ICAL_CATEGORIES_PROPERTY, incidence->categories());
    // Every relation, the parent first and without RELTYPE (its default).
    for (int type = Incidence::RelTypeParent; type <= Incidence::RelTypeStartToStart; ++type) {
        const auto relType = static_cast<Incidence::RelType>(type);
        const QStringList uids = incidence->relatedToAll(relType);
        for (const QString &uid : uids)
            addProperty(parent, writeRelatedTo(uid, relType));
    }

    if (incidence->hasRecurrenceId()) {
        // RFC 5545 §3.8.4.4: the value type of DTSTART, so a DATE for an
        // instance of an all-day series.
        const QDateTime recurrenceId = incidence->recurrenceId();
        if (icalproperty *property = incidence->allDay()
                        ? newDateProperty(ICAL_RECURRENCEID_PROPERTY, recurrenceId.date())
                        : writeICalDateTimeProperty(
                                ICAL_RECURRENCEID_PROPERTY, recurrenceId, tzUsedList)) {
            if (incidence->thisAndFuture())
                addParameter(property, icalparameter_new_range(ICAL_RANGE_THISANDFUTURE));
            icalcomponent_add_property(parent, property);
        }
    }

    // A rule without a frequency has no text in libical, so it is left out.
    const Recurrence *recurrence = incidence->recurrence();
    const QList<RecurrenceRule *> rRules = recurrence->rRules();
    for (RecurrenceRule *rule : rRules) {
        const icalrecurrencetype value = writeRecurrenceRule(rule);
        if (value.freq != ICAL_NO_RECURRENCE)
            addProperty(parent, icalproperty_new_rrule(value));
    }
    const QList<RecurrenceRule *> exRules = recurrence->exRules();
    for (RecurrenceRule *rule : exRules) {
        const icalrecurrencetype value = writeRecurrenceRule(rule);
        if (value.freq != ICAL_NO_RECURRENCE)
            addProperty(parent, icalproperty_new_exrule(value));
    }
    const QList<QDate> exDates = recurrence->exDates();
    for (const QDate &date : exDates)
        addProperty(parent, newDateProperty(ICAL_EXDATE_PROPERTY, date));
    const QList<QDateTime> exDateTimes = recurrence->exDateTimes();
    for (const QDateTime &dateTime : exDateTimes)
        addProperty(parent, writeICalDateTimeProperty(ICAL_EXDATE_PROPERTY, dateTime, tzUsedList));
    const QList<QDate> rDates = recurrence->rDates();
    for (const QDate &date : rDates) {
        icaldatetimeperiodtype value;
        value.time = writeICalDate(date);
        value.period = icalperiodtype_null_period();
        addProperty(parent, withTime(icalproperty_new_rdate(value), value.time));
    }
    const QList<QDateTime> rDateTimes = recurrence->rDateTimes();
    for (const QDateTime &dateTime : rDateTimes) {
        const Period period = recurrence->rDateTimePeriod(dateTime);
        if (!period.isValid()) {
            addProperty(
                    parent, writeICalDateTimeProperty(ICAL_RDATE_PROPERTY, dateTime, tzUsedList));
            continue;
        }
        // One TZID covers both halves of a period (RFC 5545 §3.8.5.2), so the
        // end is given in the zone of the start.
        const QDateTime start = period.start();
        icaldatetimeperiodtype value;
        value.time = icaltime_null_time();
        value.period = icalperiodtype_null_period();
        const bool utc = isUtcDateTime(start);
        value.period.start = icalTime(start, false, utc);
        if (period.hasDuration()) {
            value.period.duration = writeICalDuration(period.duration());
        } else {
            value.period.end = icalTime(inSpecOf(period.end(), start), false, utc);
        }
        if (icalproperty *property = withPeriod(icalproperty_new_rdate(value), value.period)) {
            addTzid(property, namedZone(start, utc), tzUsedList);
            icalcomponent_add_property(parent, property);
        }
    }

    const Attachment::List attachments = incidence->attachments();
    for (const Attachment &attachment : attachments)
        addProperty(parent, writeAttachment(attachment));
    for (const Alarm::Ptr &alarm : alarms) {
        if (icalcomponent *valarm = writeAlarm(alarm))
            icalcomponent_add_component(parent, valarm);
    }
    const Conference::List conferences = incidence->conferences();
    for (const Conference &conference : conferences)
        addProperty(parent, writeConference(conference));

    if (incidence->hasDuration())
        addProperty(parent, icalproperty_new_duration(writeICalDuration(incidence->duration())));

    writeResources(parent, incidence);
    writeOtherParts(parent, incidence.data());
}

void ICalFormatImpl::writeResources(icalcomponent *parent, const Incidence::Ptr &incidence)
{
    // RFC 5545 §3.8.1.10: events and to-dos only. Written as CATEGORIES are,
    // so that a resource holding a comma stays one.
    const QStringList resources = incidence->resources();
    if (resources.isEmpty()
            || (incidence->type() != IncidenceBase::TypeEvent
                    && incidence->type() != IncidenceBase::TypeTodo))
        return;
    QStringList kept;
    for (const QString &resource : resources) {
        if (!resource.isEmpty())
            kept.append(resource);
    }
    writeTextList(parent, ICAL_RESOURCES_PROPERTY, kept);
}

void ICalFormatImpl::writeConferenceLanguage(icalproperty *property, const Conference &conference)
{
    const QString language = conference.language();
    if (!language.isEmpty())
        addParameter(property, icalparameter_new_language(parameterValue(language).constData()));
}

void ICalFormatImpl::writeAttendeeExtras(icalproperty *property, const Attendee &attendee)
{
    // The X- parameters the reader keeps as the attendee's custom properties,
    // then SENT-BY, DIR, MEMBER, LANGUAGE and the like.
    const QMap<QByteArray, QString> custom = attendee.customProperties().customProperties();
    for (auto it = custom.cbegin(), end = custom.cend(); it != end; ++it) {
        if (it.key() == ICalNames::uidParameter || it.key().startsWith(ICalNames::volatilePrefix))
            continue;
        addXParameter(property, it.key().constData(), it.value());
    }
    addOtherParameters(property, attendee.customProperties().otherParameters("ATTENDEE"));
}

void ICalFormatImpl::addOtherParameters(icalproperty *property, const QStringList &entries)
{
    if (!property)
        return;
    for (const QString &entry : entries) {
        const QByteArray bytes = entry.toUtf8();
        const int eq = bytes.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray name = bytes.left(eq);
        // Encoded as every other parameter value, so that a value set by the
        // application cannot end the line or the parameter.
        const QByteArray value = parameterValue(entry.mid(entry.indexOf(QLatin1Char('=')) + 1));
        const icalparameter_kind kind = icalparameter_string_to_kind(name.constData());
        icalparameter *parameter = nullptr;
        if (kind == ICAL_X_PARAMETER || kind == ICAL_IANA_PARAMETER || kind == ICAL_NO_PARAMETER) {
            parameter = icalparameter_new_x(value.constData());
            if (parameter)
                icalparameter_set_xname(parameter, name.constData());
        } else {
            parameter = icalparameter_new_from_value_string(kind, value.constData());
        }
        if (parameter)
            icalproperty_add_parameter(property, parameter);
        else
            qCDebug(lcVelmora).noquote() << "Cannot write the parameter" << entry.left(200);
    }
}

void ICalFormatImpl::writeOtherParts(icalcomponent *parent, const CustomProperties *properties)
{
    if (!parent || !properties)
        return;
    // The parameters kept for the properties written above, each held once.
    const QMap<QByteArray, QStringList> parameters = properties->allOtherParameters();
    for (auto it = parameters.cbegin(), end = parameters.cend(); it != end; ++it) {
        const icalproperty_kind kind = icalproperty_string_to_kind(it.key().constData());
        if (kind == ICAL_NO_PROPERTY || kind == ICAL_X_PROPERTY)
            continue;
        addOtherParameters(icalcomponent_get_first_property(parent, kind), it.value());
    }
    const QStringList lines = properties->otherProperties();
    for (const QString &line : lines) {
        if (icalproperty *property = icalproperty_new_from_string(line.toUtf8().constData()))
            icalcomponent_add_property(parent, property);
        else
            qCWarning(lcVelmora).noquote() << "Cannot write the property" << line.left(200);
    }
    const QStringList components = properties->otherComponents();
    for (const QString &text : components) {
        if (icalcomponent *component = icalcomponent_new_from_string(text.toUtf8().constData()))
            icalcomponent_add_component(parent, component);
        else
            qCWarning(lcVelmora).noquote() << "Cannot write the component" << text.left(200);
    }
}

void ICalFormatImpl::writeIncidenceBase(icalcomponent *parent, const IncidenceBase::Ptr &incidence)
{
    if (!parent || !incidence)
        return;

    const Person organizer = incidence->organizer();
    if (!organizer.isEmpty())
        addProperty(parent, writeOrganizer(organizer));
    // A DTSTAMP read that differs from LAST-MODIFIED stays until a change.
    const QDateTime stamp =
            incidence->dtStamp().isValid() ? incidence->dtStamp() : incidence->lastModified();
    addProperty(parent, writeICalDateTimeProperty(ICAL_DTSTAMP_PROPERTY, stamp));

    const Attendee::List attendees = incidence->attendees();
    for (const Attendee &attendee : attendees)
        addProperty(parent, writeAttendee(attendee));
    const QStringList contacts = incidence->contacts();
    for (const QString &contact : contacts)
        addProperty(parent, newTextProperty(ICAL_CONTACT_PROPERTY, contact));
    const QStringList comments = incidence->comments();
    for (const QString &comment : comments)
        addProperty(parent, newTextProperty(ICAL_COMMENT_PROPERTY, comment));

    const QUrl url = incidence->url();
    if (url.isValid() && !url.isEmpty())
        addProperty(parent, icalproperty_new_url(uriText(url.toString().toUtf8()).constData()));

    writeCustomProperties(parent, incidence.data());
}

// --- Parts of a component ---------------------------------------------------

icalproperty *ICalFormatImpl::writeAttendee(const Attendee &attendee)
{
    const QString email = attendee.email();
    if (email.isEmpty())
        return nullptr;
    icalproperty *property = icalproperty_new_attendee(addressText("mailto:", email).constData());
    if (!property)
        return nullptr;

    const QString name = attendee.name();
    if (!name.isEmpty())
        addParameter(property, icalparameter_new_cn(parameterValue(name).constData()));
    addParameter(
            property, icalparameter_new_rsvp(attendee.RSVP() ? ICAL_RSVP_TRUE : ICAL_RSVP_FALSE));
    addParameter(property, newPartStat(attendee.status()));
    addParameter(property, icalparameter_new_role(
            toICal(roleMapping, attendee.role(), ICAL_ROLE_REQPARTICIPANT)));
    addParameter(property, icalparameter_new_cutype(
            toICal(cuTypeMapping, attendee.cuType(), ICAL_CUTYPE_INDIVIDUAL)));
    const QString uid = storedUid(attendee);
    if (!uid.isEmpty())
        addXParameter(property, ICalNames::uidParameter, uid);
    const QString delegate = attendee.delegate();
    if (!delegate.isEmpty())
        addParameter(property, icalparameter_new_delegatedto(parameterValue(delegate).constData()));
    const QString delegator = attendee.delegator();
    if (!delegator.isEmpty())
        addParameter(
                property, icalparameter_new_delegatedfrom(parameterValue(delegator).constData()));
    writeAttendeeExtras(property, attendee);
    return property;
}

icalproperty *ICalFormatImpl::writeOrganizer(const Person &organizer)
{
    const QString email = organizer.email();
    if (email.isEmpty())
        return nullptr;
    icalproperty *property = icalproperty_new_organizer(addressText("MAILTO:", email).constData());
    if (!property)
        return nullptr;
    const QString name = organizer.name();
    if (!name.isEmpty())
        addParameter(property, icalparameter_new_cn(parameterValue(name).constData()));
    return property;
}

icalproperty *ICalFormatImpl::writeAttachment(const Attachment &attachment)
{
    icalproperty *property = nullptr;
    const bool binary = attachment.isBinary();
    if (!binary) {
        property = newUrlAttach(attachment.uri().toUtf8());
    } else {
        const QByteArray data = attachment.data();
        if (data.isEmpty())
            return nullptr;
        // libical 3.0 keeps the pointer it is given when a free function comes
        // with it, so it gets a copy of its own, freed with the last reference.
        char *copy = static_cast<char *>(std::malloc(size_t(data.size()) + 1));
        if (!copy)
            return nullptr;
        std::memcpy(copy, data.constData(), size_t(data.size()) + 1);
        icalattach *attach = icalattach_new_from_data(copy, freeAttachData, nullptr);
        if (!attach) {
            std::free(copy);
            return nullptr;
        }
        property = icalproperty_new_attach(attach);
        icalattach_unref(attach);
    }
    if (!property)
        return nullptr;

    const QString mimeType = attachment.mimeType();
    if (!mimeType.isEmpty())
        addParameter(property, icalparameter_new_fmttype(parameterValue(mimeType).constData()));
    if (binary) {
        addParameter(property, icalparameter_new_value(ICAL_VALUE_BINARY));
        addParameter(property, icalparameter_new_encoding(ICAL_ENCODING_BASE64));
    }
    if (attachment.showInline())
        addXParameter(property, ICalNames::contentDisposition, QStringLiteral("inline"));
    const QString label = attachment.label();
    if (!label.isEmpty())
        addXParameter(property, ICalNames::labelParameter, label);
    if (attachment.isLocal())
        addXParameter(property, ICalNames::harbelType, QStringLiteral("local"));
    return property;
}

icalproperty *ICalFormatImpl::writeConference(const Conference &conference)
{
    const QByteArray uri = conference.uri().toString().toUtf8();
    if (uri.isEmpty())
        return nullptr;
    icalproperty *property = icalproperty_new_conference(uriText(uri).constData());
    if (!property)
        return nullptr;
    icalproperty_set_parameter_from_string(property, "VALUE", "URI");
    icalproperty_set_parameter_from_string(property, "FEATURE",
            parameterValue(conference.features().join(QLatin1Char(','))).constData());
    icalproperty_set_parameter_from_string(
            property, "LABEL", parameterValue(conference.label()).constData());
    writeConferenceLanguage(property, conference);
    return property;
}

icalcomponent *ICalFormatImpl::writeAlarm(const Alarm::Ptr &alarm)
{
    if (!alarm)
        return nullptr;
    markEnabled(alarm.data());

    icalcomponent *valarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    if (!valarm)
        return nullptr;

    switch (alarm->type()) {
    case Alarm::Display:
        addProperty(valarm, newTextProperty(ICAL_DESCRIPTION_PROPERTY, alarm->text()));
        break;
    case Alarm::Procedure:
        addProperty(valarm, newUrlAttach(alarm->programFile().toLocal8Bit()));
        addProperty(valarm, newTextProperty(ICAL_DESCRIPTION_PROPERTY, alarm->programArguments()));
        break;
    case Alarm::Email: {
        const QVector<Person> addresses = alarm->mailAddresses();
        for (const Person &address : addresses) {
            const QString email = address.email();
            if (email.isEmpty())
                continue;
            icalproperty *property =
                    icalproperty_new_attendee(addressText("MAILTO:", email).constData());
            if (!property)
                continue;
            const QString name = address.name();
            if (!name.isEmpty())
                addParameter(property, icalparameter_new_cn(parameterValue(name).constData()));
            icalcomponent_add_property(valarm, property);
        }
        addProperty(valarm, newTextProperty(ICAL_SUMMARY_PROPERTY, alarm->mailSubject()));
        addProperty(valarm, newTextProperty(ICAL_DESCRIPTION_PROPERTY, alarm->mailText()));
        const QStringList attachments = alarm->mailAttachments();
        for (const QString &attachment : attachments)
            addProperty(valarm, newUrlAttach(attachment.toLocal8Bit()));
        break;
    }
    case Alarm::Audio:
        addProperty(valarm, newUrlAttach(alarm->audioFile().toLocal8Bit()));
        break;
    case Alarm::Invalid:
    default:
        // libical has no text for an empty ACTION and rejects "ACTION:" when
        // reading, so none is written; a reader takes such an alarm for a
        // display alarm.
        qCDebug(lcVelmora, "Unknown type of alarm");
        break;
    }
    const icalproperty_action action = toICal(alarmActionMapping, alarm->type(), ICAL_ACTION_NONE);
    if (action != ICAL_ACTION_NONE)
        addProperty(valarm, icalproperty_new_action(action));

    icaltriggertype trigger;
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_null_duration();
    if (alarm->hasTime()) {
        trigger.time = utcTime(alarm->time());
    } else {
        trigger.duration = writeICalDuration(
                alarm->hasStartOffset() ? alarm->startOffset() : alarm->endOffset());
    }
    // A trigger at a time takes the date-time's value and its text.
    icalproperty *property = icalproperty_new_trigger(trigger);
    if (alarm->hasTime())
        property = withTime(property, trigger.time);
    if (property) {
        if (alarm->hasEndOffset())
            addParameter(property, icalparameter_new_related(ICAL_RELATED_END));
        icalcomponent_add_property(valarm, property);
    }

    const int repeatCount = alarm->repeatCount();
    if (repeatCount != 0) {
        addProperty(valarm, icalproperty_new_repeat(repeatCount));
        addProperty(valarm, icalproperty_new_duration(writeICalDuration(alarm->snoozeTime())));
    }

    // The same rules as for incidences: volatile properties stay in memory,
    // and parameters are written back as the reader keeps them.
    writeCustomProperties(valarm, alarm.data());
    writeOtherParts(valarm, alarm.data());
    return valarm;
}

void ICalFormatImpl::writeCustomProperties(icalcomponent *parent, CustomProperties *properties)
{
    if (!parent || !properties)
        return;
    const QMap<QByteArray, QString> custom = properties->customProperties();
    for (auto it = custom.cbegin(), end = custom.cend(); it != end; ++it) {
        const QByteArray &name = it.key();
        if (name.startsWith(ICalNames::volatilePrefix) || it.value().isEmpty())
            continue;
        icalproperty *property = icalproperty_new_x(Utf8(withLineFeeds(it.value())).data());
        if (!property)
            continue;
        addParameterText(property, properties->nonOstrelCustomPropertyParameters(name));
        icalproperty_set_x_name(property, name.constData());
        icalcomponent_add_property(parent, property);
    }
}

void ICalFormatImpl::writeTextList(
        icalcomponent *parent, icalproperty_kind kind, const QStringList &texts)
{
    // libical writes the value of a list property (CATEGORIES, RESOURCES)
    // with its commas bare, as separators, so it has no way to write a
    // comma inside one text; and its parser takes any comma up to three
    // characters after a backslash for an escaped one ("a\\,b" is one
    // value to it). A text that needs a backslash when escaped (RFC 5545
    // §3.3.11) therefore gets a property of its own, escaped here and handed
    // to libical as a value it writes as it is; the others share one
    // property, and the order of the texts is kept.
    QStringList plain;
    const auto flush = [&] {
        if (!plain.isEmpty())
            addProperty(parent, newTextProperty(kind, plain.join(QLatin1Char(','))));
        plain.clear();
    };
    for (const QString &text : texts) {
        if (text.isEmpty())
            continue;
        const QString escaped = escapedText(withLineFeeds(text));
        if (escaped == text) {
            plain.append(text);
            continue;
        }
        flush();
        icalproperty *property = icalproperty_new(kind);
        icalvalue *value = icalvalue_new_string(escaped.toUtf8().constData());
        if (!property || !value) {
            if (property)
                icalproperty_free(property);
            if (value)
                icalvalue_free(value);
            continue;
        }
        // The VALUE parameter names the type libical writes the property as;
        // TEXT is the default, so it is not written.
        icalproperty_add_parameter(property, icalparameter_new_value(ICAL_VALUE_TEXT));
        icalproperty_set_value(property, value);
        icalcomponent_add_property(parent, property);
    }
    flush();
}

icalproperty *ICalFormatImpl::writeDescription(const QString &description, bool isRich)
{
    return newRichTextProperty(ICAL_DESCRIPTION_PROPERTY, description, isRich);
}

icalproperty *ICalFormatImpl::writeSummary(const QString &summary, bool isRich)
{
    return newRichTextProperty(ICAL_SUMMARY_PROPERTY, summary, isRich);
}

icalproperty *ICalFormatImpl::writeLocation(const QString &location, bool isRich)
{
    return newRichTextProperty(ICAL_LOCATION_PROPERTY, location, isRich);
}

icalcomponent *ICalFormatImpl::createCalendarComponent(const Calendar::Ptr &calendar)
{
    icalcomponent *vcalendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    if (!vcalendar)
        return nullptr;
    addProperty(vcalendar, icalproperty_new_prodid(CalFormat::productId().toUtf8().constData()));
    addProperty(vcalendar, icalproperty_new_version("2.0"));
    if (icalproperty *property = icalproperty_new_x("1.0")) {
        icalproperty_set_x_name(property, ICalNames::implementationVersion);
        icalcomponent_add_property(vcalendar, property);
    }
    if (calendar) {
        writeCustomProperties(vcalendar, calendar.data());
        writeOtherParts(vcalendar, calendar.data());
    }
    return vcalendar;
}

// --- Date-times -------------------------------------------------------------

icaltimetype ICalFormatImpl::writeICalDate(const QDate &date)
{
    icaltimetype t = icaltime_null_date();
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    t.year = year;
    t.month = month;
    t.day = day;
    return t;
}

icaltimetype ICalFormatImpl::writeICalDateTime(const QDateTime &dateTime, bool dayOnly)
{
    return icalTime(dateTime, dayOnly, isUtcDateTime(dateTime));
}

icalproperty *ICalFormatImpl::writeICalDateTimeProperty(
        icalproperty_kind kind, const QDateTime &dateTime, QVector<QTimeZone> *tzUsedList)
{
    // An invalid date-time has no text: libical would write a zero date.
    if (!dateTime.isValid())
        return nullptr;

    const bool toUtc = kind == ICAL_CREATED_PROPERTY || kind == ICAL_DTSTAMP_PROPERTY
            || kind == ICAL_LASTMODIFIED_PROPERTY;
    // A date-time already in UTC has the fields of its conversion.
    const bool inUtc = isUtcDateTime(dateTime);
    const bool utc = toUtc || inUtc;
    const icaltimetype t = icalTime(toUtc && !inUtc ? dateTime.toUTC() : dateTime, false, utc);

    icalproperty *property = nullptr;
    switch (kind) {
    case ICAL_RECURRENCEID_PROPERTY:
        property = icalproperty_new_recurrenceid(t);
        break;
    case ICAL_CREATED_PROPERTY:
        property = icalproperty_new_created(t);
        break;
    case ICAL_DTEND_PROPERTY:
        property = icalproperty_new_dtend(t);
        break;
    case ICAL_DTSTAMP_PROPERTY:
        property = icalproperty_new_dtstamp(t);
        break;
    case ICAL_DTSTART_PROPERTY:
        property = icalproperty_new_dtstart(t);
        break;
    case ICAL_DUE_PROPERTY:
        property = icalproperty_new_due(t);
        break;
    case ICAL_EXDATE_PROPERTY:
        property = icalproperty_new_exdate(t);
        break;
    case ICAL_LASTMODIFIED_PROPERTY:
        property = icalproperty_new_lastmodified(t);
        break;
    case ICAL_RDATE_PROPERTY: {
        icaldatetimeperiodtype period;
        period.time = t;
        period.period = icalperiodtype_null_period();
        property = icalproperty_new_rdate(period);
        break;
    }
    case ICAL_X_PROPERTY:
        property = icalproperty_new(ICAL_X_PROPERTY);
        if (property) {
            if (icalvalue *v = icalvalue_new_datetime(t)) {
                icalproperty_set_value(property, v);
            } else {
                icalproperty_free(property);
                property = nullptr;
            }
        }
        break;
    default:
        return nullptr;
    }
    property = withTime(property, t);
    if (!property)
        return nullptr;

    addTzid(property, namedZone(dateTime, utc), tzUsedList);
    return property;
}

QByteArray uriText(const QByteArray &uri)
{
    const auto isControl = [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; };
    if (std::none_of(uri.cbegin(), uri.cend(), isControl))
        return uri;
    QByteArray result;
    result.reserve(uri.size() + 8);
    for (const char c : uri) {
        if (isControl(c)) {
            result += '%';
            result += QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
        } else {
            result += c;
        }
    }
    return result;
}

QTimeZone zoneNeedingDefinition(const QDateTime &dt)
{
    if (!dt.isValid() || dt.timeSpec() == Qt::LocalTime)
        return QTimeZone();
    const QTimeZone zone = dt.timeZone();
    if (!zone.isValid() || isUtcZone(zone))
        return QTimeZone();
    return zone;
}

QByteArray takeICalString(char *text)
{
    if (!text)
        return QByteArray();
    const QByteArray copy(text);
    icalmemory_free_buffer(text);
    return copy;
}

QList<QByteArray> customParameterTexts(const QString &text)
{
    QList<QByteArray> result;
    const QByteArray bytes = text.toUtf8();
    const char *begin = bytes.constData();
    const char *const end = begin + bytes.size();
    while (begin < end) {
        const char *stop = begin;
        bool quoted = false;
        for (; stop < end && (quoted || *stop != ';'); ++stop) {
            if (*stop == '"')
                quoted = !quoted;
        }
        QByteArray parameter(begin, int(stop - begin));
        const int equals = parameter.indexOf('=');
        if (equals > 0) {
            if (parameter.size() - equals >= 3 && parameter.at(equals + 1) == '"'
                    && parameter.endsWith('"') && parameter.count('"') == 2) {
                parameter.chop(1);
                parameter.remove(equals + 1, 1);
            }
            result.append(parameter);
        }
        begin = stop + 1;
    }
    return result;
}

} // namespace Velmora
