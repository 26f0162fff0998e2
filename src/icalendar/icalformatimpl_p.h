#ifndef VELMORA_ICALFORMATIMPL_P_H
#define VELMORA_ICALFORMATIMPL_P_H

#include <Velmora/calendar.h>
#include <Velmora/duration.h>
#include <Velmora/event.h>
#include <Velmora/freebusy.h>
#include <Velmora/icalformat.h>
#include <Velmora/journal.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/todo.h>

#include "civiltime_p.h"
#include "velmoraglobal_p.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <QVector>

#include <libical/ical.h>

#include <functional>
#include <memory>

namespace Velmora {

class Compat;
class ICalReadContext;
class ICalTimeZoneCache;
struct ICalYearRange;

using ICalComponentVisitor = std::function<void(icalcomponent *)>;

// Where populate() finds the VEVENTs, VTODOs and VJOURNALs of a VCALENDAR:
// the children of its tree, or the components of its text parsed one at a
// time, so that the whole tree is never held.
class ICalComponentSource
{
public:
    virtual ~ICalComponentSource() = default;
    // Hands each component of @p kind to @p visit, in the order of the text;
    // the component lives until visit returns.
    virtual void forEach(icalcomponent_kind kind, const ICalComponentVisitor &visit) = 0;
    // ICalTimeZoneMatcher::coveredYears() over the components.
    virtual QHash<QByteArray, ICalYearRange> coveredYears(const QSet<QByteArray> &tzids) = 0;
};

// Owning handles for libical objects, which live for one format operation.
struct ICalComponentFree
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ICalComponentPtr = std::unique_ptr<icalcomponent, ICalComponentFree>;

// The property-level mapping between the model and libical: the writer turns
// incidences into components, the reader turns components into incidences and
// merges them into a calendar. One per ICalFormat; it keeps the reader's state
// (the product id and compatibility object of the last VCALENDAR read, and
// the context of the read in progress).
class VELMORA_TESTS_EXPORT ICalFormatImpl
{
public:
    explicit ICalFormatImpl(ICalFormat *parent);
    ~ICalFormatImpl();
    ICalFormatImpl(const ICalFormatImpl &) = delete;
    ICalFormatImpl &operator=(const ICalFormatImpl &) = delete;

    // --- Writing (icalformatimpl_write.cpp) --------------------------------

    // Dispatches on the incidence type; null for a type that accepts no visit.
    icalcomponent *writeIncidence(const IncidenceBase::Ptr &incidence,
            iTIPMethod method = iTIPRequest, QVector<QTimeZone> *tzUsedList = nullptr);

    icalcomponent *writeEvent(const Event::Ptr &event, QVector<QTimeZone> *tzUsedList = nullptr);
    icalcomponent *writeTodo(const Todo::Ptr &todo, QVector<QTimeZone> *tzUsedList = nullptr);
    icalcomponent *writeJournal(const Journal::Ptr &journal,
            QVector<QTimeZone> *tzUsedList = nullptr);
    icalcomponent *writeFreeBusy(const FreeBusy::Ptr &freeBusy);

    // The properties common to events, to-dos and journals.
    void writeIncidence(icalcomponent *parent, const Incidence::Ptr &incidence,
            QVector<QTimeZone> *tzUsedList = nullptr);
    void writeIncidenceBase(icalcomponent *parent, const IncidenceBase::Ptr &incidence);

    icalproperty *writeAttendee(const Attendee &attendee);
    icalproperty *writeOrganizer(const Person &organizer);
    icalproperty *writeAttachment(const Attachment &attachment);
    icalproperty *writeConference(const Conference &conference);
    icalcomponent *writeAlarm(const Alarm::Ptr &alarm);
    void writeCustomProperties(icalcomponent *parent, CustomProperties *properties);

    // A list property (CATEGORIES, RESOURCES) holding @p texts in order,
    // a comma inside a text escaped; empty texts are left out.
    static void writeTextList(
            icalcomponent *parent, icalproperty_kind kind, const QStringList &texts);
    // The texts of a list property as read: one per value, commas inside
    // them kept (see repairContentLines()).
    static QStringList readTextList(icalproperty *p);
    // The text of an escaped TEXT value (RFC 5545 §3.3.11), for the values
    // libical hands out as written (a custom STATUS); escapedText() is the
    // inverse the writer uses.
    static QString unescapedText(const QString &escaped);
    static QString escapedText(const QString &text);
    // The text of a document as libical should see it. libical's parser
    // takes a character after a backslash for an escaped one: a parameter
    // value that ends in a backslash (CN="a\") runs into what follows, and a
    // comma after an escaped character of a CATEGORIES value is no separator
    // to it. Such lines are rewritten: a blank after the backslash (dropped
    // again by parameterText()), and one property per value of a list
    // property. Other text is handed back as it is.
    static QByteArray repairContentLines(const QByteArray &text);

    icalproperty *writeDescription(const QString &description, bool isRich = false);
    icalproperty *writeSummary(const QString &summary, bool isRich = false);
    icalproperty *writeLocation(const QString &location, bool isRich = false);

    // A new VCALENDAR with PRODID, VERSION, the implementation version and,
    // when a calendar is given, its custom properties.
    icalcomponent *createCalendarComponent(const Calendar::Ptr &calendar = Calendar::Ptr());

    // The text to hand libical for a parameter value, so that it writes it
    // as RFC 6868 text that it reads back: line breaks as line feeds, no
    // trailing blanks, carets doubled where libical does not double them,
    // one blank after a final backslash. parameterText() reads it back.
    static QByteArray parameterValue(const QString &value);
    // A parameter value as read: libical has decoded RFC 6868; trailing
    // blanks (the one after a final backslash among them) are dropped.
    static QString parameterText(const char *value);

    static icaltimetype writeICalDate(const QDate &date);
    static icaltimetype writeICalDateTime(const QDateTime &dateTime, bool dayOnly = false);
    // Null for a kind that takes no date-time. Appends the zone a TZID names to
    // tzUsedList, once.
    static icalproperty *writeICalDateTimeProperty(icalproperty_kind kind,
            const QDateTime &dateTime, QVector<QTimeZone> *tzUsedList = nullptr);

    // --- Value mappings (icalformatimpl.cpp) -------------------------------

    static icalrecurrencetype writeRecurrenceRule(RecurrenceRule *rule);
    // Reads a DATE value of UNTIL with untilDateEnd() for the rule's start as
    // it is at the call; readIncidence() takes it again for the final start.
    static void readRecurrenceRule(const icalrecurrencetype &r, RecurrenceRule *rule);
    // The end that a DATE value of UNTIL stands for: the last second of the
    // date in the frame of start (its zone, UTC or offset, or local time for
    // a floating or invalid start). For an all-day rule it is given in that
    // frame as Recurrence::setEndDate() gives an all-day end, so that the
    // end's date is the one meant; for a timed rule in UTC, as the writer
    // gives it. Invalid for an invalid date.
    static QDateTime untilDateEnd(const QDate &date, const QDateTime &start, bool allDay);
    static icaldurationtype writeICalDuration(const Duration &duration);
    static Duration readICalDuration(const icaldurationtype &d);

    // True for UTC, a zone equal to UTC and an offset of 0; never for floating.
    // These are written with a Z.
    static bool isUtcDateTime(const QDateTime &dateTime) { return isUtcOrZeroOffset(dateTime); }

    // The RELTYPE text of a relation and back (RFC 5545 §3.2.15, RFC 9253
    // §6.1), one table for both directions. relationType() answers false for
    // a text no relation has.
    static const char *relationText(Incidence::RelType type);
    static bool relationType(const QByteArray &text, Incidence::RelType *type);
    // The RELATED-TO of one relation; null for an empty uid.
    static icalproperty *writeRelatedTo(const QString &uid, Incidence::RelType type);

    // --- Reading (icalformatimpl_read.cpp) ---------------------------------

    bool populate(const Calendar::Ptr &calendar, icalcomponent *vcalendar, bool deleted = false,
            const QString &notebook = QString(), ICalComponentSource *source = nullptr);

    Event::Ptr readEvent(icalcomponent *vevent, ICalTimeZoneCache *tzCache);
    Todo::Ptr readTodo(icalcomponent *vtodo, ICalTimeZoneCache *tzCache);
    Journal::Ptr readJournal(icalcomponent *vjournal, ICalTimeZoneCache *tzCache);
    FreeBusy::Ptr readFreeBusy(icalcomponent *vfreebusy);

    void readIncidence(icalcomponent *parent, const Incidence::Ptr &incidence,
            ICalTimeZoneCache *tzCache);
    void readIncidenceBase(icalcomponent *parent, const IncidenceBase::Ptr &incidence);

    Attendee readAttendee(icalproperty *attendee);
    Person readOrganizer(icalproperty *organizer);
    Attachment readAttachment(icalproperty *attach);
    Conference readConference(icalproperty *conference);
    void readAlarm(icalcomponent *alarm, const Incidence::Ptr &incidence);
    void readCustomProperties(icalcomponent *parent, CustomProperties *properties);
    // RESOURCES of an event or to-do, one property with the resources joined
    // by commas; and what readOtherParts() kept, written back after the rest.
    void writeResources(icalcomponent *parent, const Incidence::Ptr &incidence);
    void readResources(icalcomponent *parent, const Incidence::Ptr &incidence);
    void readOtherParameters(icalcomponent *parent, const Incidence::Ptr &incidence);
    void readUnwrittenTimes(
            icalcomponent *parent, const Incidence::Ptr &incidence, const QDateTime &dtStamp);
    void writeOtherParts(icalcomponent *parent, const CustomProperties *properties);
    // Adds to a property the parameters kept for it (see parameterEntry()).
    static void addOtherParameters(icalproperty *property, const QStringList &entries);
    static void writeAttendeeExtras(icalproperty *property, const Attendee &attendee);
    static void writeConferenceLanguage(icalproperty *property, const Conference &conference);
    // What a component holds that the model has no field for, kept on the
    // object it was read into so that the writer hands it back: the standard
    // properties not among those the component's reader takes, and the
    // sub-components other than those it reads. What libical could not parse
    // is logged, with its text, as it is dropped.
    enum class OtherPartsOf { Calendar, Event, Todo, Journal, Alarm };
    void readOtherParts(icalcomponent *parent, CustomProperties *properties, OtherPartsOf holder);

    // Invalid for a property that holds no date-time. A DATE value sets
    // *allDay and gives the start of that day in floating time. A context
    // (the one of the read in progress) keeps the zones its TZIDs resolve
    // to from one value to the next; without one, each value resolves its
    // own, with the same result.
    static QDateTime readICalDateTimeProperty(icalproperty *p, ICalTimeZoneCache *tzCache,
            ICalReadContext *context = nullptr, bool utc = false, bool *allDay = nullptr);
    static QDateTime readICalDateTime(icalproperty *p, const icaltimetype &t,
            ICalTimeZoneCache *tzCache, ICalReadContext *context = nullptr, bool utc = false);

    // The X-LIC-ERROR texts of a component, each followed by a line feed.
    static QString collectLibicalErrors(icalcomponent *component);

    QString loadedProductId() const;

private:
    void removeRelated(const Incidence::Ptr &incidence);
    // Stores a RELATED-TO on @p incidence; true when it names the parent.
    static bool readRelatedTo(icalproperty *p, Incidence *incidence);
    // Sets the end of each rule of the incidence read with a DATE UNTIL for
    // the start the rule has now.
    void anchorUntilDates(const Incidence::Ptr &incidence) const;

    ICalFormat *m_parent;
    QString m_loadedProductId;
    std::unique_ptr<Compat> m_compat;
    Event::List m_eventsRelate;
    Todo::List m_todosRelate;
    // The rules of the incidence being read that end at a DATE, with it: the
    // start they go by may come later (DTSTART after RRULE, a to-do's DUE).
    QVector<QPair<RecurrenceRule *, QDate>> m_untilDates;
    // What the read in progress keeps from one incidence to the next: set by
    // the outermost of populate() and the per-type readers for as long as it
    // runs (see ReadScope), null between reads.
    ICalReadContext *m_readContext = nullptr;
};

// The parameters of a custom property as they are kept, "A=1;B=\"x;y\"", each
// split off at a ';' outside double quotes, in the form
// icalparameter_new_from_string() takes: libical would keep the quotes of a
// value quoted as a whole as part of the value (and then escape them), so such
// a value comes unquoted, and libical quotes it again where needed. Texts
// without '=' are left out.
QList<QByteArray> customParameterTexts(const QString &text);

// A URI or a calendar address as it is written: as it is, without any
// escaping, except that a control character (which would end the content
// line) has only its percent-encoding (RFC 3986 §2.1).
QByteArray uriText(const QByteArray &uri);

// The zone a date-time names, if a VTIMEZONE is needed for it. A floating
// value has no zone of its own (QDateTime::timeZone() answers the system
// zone for it), and UTC needs no definition.
QTimeZone zoneNeedingDefinition(const QDateTime &dt);

// Takes a string that libical allocated for the caller (the *_r functions):
// a copy, with libical's buffer freed; empty for null.
QByteArray takeICalString(char *text);

} // namespace Velmora

#endif
