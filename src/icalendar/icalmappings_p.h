#ifndef VELMORA_ICALMAPPINGS_P_H
#define VELMORA_ICALMAPPINGS_P_H

// The names and values the iCalendar reader and writer share, each written
// once for both directions: the property and parameter names of our own and
// of other producers that both sides spell out, and the tables between the
// model's enums and libical's. The writer looks a value up by its model side,
// the reader by its libical side; where several libical values read as one
// model value, the first row of that model value is the one written.

#include <Velmora/alarm.h>
#include <Velmora/attendee.h>
#include <Velmora/freebusyperiod.h>
#include <Velmora/incidence.h>
#include <Velmora/recurrencerule.h>

#include <libical/ical.h>

#include <cstddef>

namespace Velmora {

namespace ICalNames {

// Our own properties and parameters.
constexpr char implementationVersion[] = "X-OSTREL-ICAL-IMPLEMENTATION-VERSION";
constexpr char dtRecurrence[] = "X-OSTREL-PELLUN-DTRECURRENCE";
constexpr char textFormat[] = "X-OSTREL-TEXTFORMAT";
// The prefix of the properties that are never written.
constexpr char volatilePrefix[] = "X-OSTREL-VOLATILE";
// The application properties of the writer (application "PELLUN", key "ID";
// application "CORVEX", key "ENABLED"), by their full names: building the
// name for every incidence would cost more than the lookup.
constexpr char storedUid[] = "X-OSTREL-PELLUN-ID";
constexpr char alarmEnabled[] = "X-OSTREL-CORVEX-ENABLED";
// The uid of an attendee, and the base64 summary and location of a busy period.
constexpr char uidParameter[] = "X-UID";
constexpr char summaryParameter[] = "X-SUMMARY";
constexpr char locationParameter[] = "X-LOCATION";
// An attachment's disposition, label and local kind.
constexpr char contentDisposition[] = "X-CONTENT-DISPOSITION";
constexpr char labelParameter[] = "X-LABEL";
constexpr char harbelType[] = "X-HARBEL-TYPE";

// Other producers'.
constexpr char msAllDay[] = "X-MICROSOFT-CDO-ALLDAYEVENT";

// RFC 5545 §3.2.12 spells IN-PROCESS with a hyphen; libical 3.0 knows it
// as an extension value only.
constexpr char inProcess[] = "IN-PROCESS";
// The x-name of the extension FBTYPE.
constexpr char unknownFreeBusyType[] = "X-UNKNOWN";

} // namespace ICalNames

// One row of a table between a model value and a libical one.
template <typename Model, typename ICal>
struct ICalMapping
{
    Model model;
    ICal ical;
};

// The libical value of the first row for @p model; @p fallback when no row has it.
template <typename Model, typename ICal, std::size_t N>
constexpr ICal toICal(const ICalMapping<Model, ICal> (&table)[N], Model model, ICal fallback)
{
    for (const auto &row : table) {
        if (row.model == model)
            return row.ical;
    }
    return fallback;
}

// The model value of the first row for @p ical; @p fallback when no row has it.
template <typename Model, typename ICal, std::size_t N>
constexpr Model fromICal(const ICalMapping<Model, ICal> (&table)[N], ICal ical, Model fallback)
{
    for (const auto &row : table) {
        if (row.ical == ical)
            return row.model;
    }
    return fallback;
}

// STATUS; an extension status is read and written as its text.
inline constexpr ICalMapping<Incidence::Status, icalproperty_status> statusMapping[] = {
        {Incidence::StatusTentative, ICAL_STATUS_TENTATIVE},
        {Incidence::StatusConfirmed, ICAL_STATUS_CONFIRMED},
        {Incidence::StatusCompleted, ICAL_STATUS_COMPLETED},
        {Incidence::StatusNeedsAction, ICAL_STATUS_NEEDSACTION},
        {Incidence::StatusCanceled, ICAL_STATUS_CANCELLED},
        {Incidence::StatusInProcess, ICAL_STATUS_INPROCESS},
        {Incidence::StatusDraft, ICAL_STATUS_DRAFT},
        {Incidence::StatusFinal, ICAL_STATUS_FINAL},
};

// CLASS; PUBLIC is the default and is not written, an unknown class reads as
// PRIVATE, which keeps the incidence from being shown to others.
inline constexpr ICalMapping<Incidence::Secrecy, icalproperty_class> secrecyMapping[] = {
        {Incidence::SecrecyPublic, ICAL_CLASS_PUBLIC},
        {Incidence::SecrecyPrivate, ICAL_CLASS_PRIVATE},
        {Incidence::SecrecyConfidential, ICAL_CLASS_CONFIDENTIAL},
};

// PARTSTAT; NEEDS-ACTION is the default. IN-PROCESS comes as an extension
// value too (see ICalNames::inProcess).
inline constexpr ICalMapping<Attendee::PartStat, icalparameter_partstat> partStatMapping[] = {
        {Attendee::NeedsAction, ICAL_PARTSTAT_NEEDSACTION},
        {Attendee::Accepted, ICAL_PARTSTAT_ACCEPTED},
        {Attendee::Declined, ICAL_PARTSTAT_DECLINED},
        {Attendee::Tentative, ICAL_PARTSTAT_TENTATIVE},
        {Attendee::Delegated, ICAL_PARTSTAT_DELEGATED},
        {Attendee::Completed, ICAL_PARTSTAT_COMPLETED},
        {Attendee::InProcess, ICAL_PARTSTAT_INPROCESS},
};

// ROLE; REQ-PARTICIPANT is the default.
inline constexpr ICalMapping<Attendee::Role, icalparameter_role> roleMapping[] = {
        {Attendee::ReqParticipant, ICAL_ROLE_REQPARTICIPANT},
        {Attendee::Chair, ICAL_ROLE_CHAIR},
        {Attendee::OptParticipant, ICAL_ROLE_OPTPARTICIPANT},
        {Attendee::NonParticipant, ICAL_ROLE_NONPARTICIPANT},
};

// CUTYPE; INDIVIDUAL is the default, an extension type reads as UNKNOWN.
inline constexpr ICalMapping<Attendee::CuType, icalparameter_cutype> cuTypeMapping[] = {
        {Attendee::Individual, ICAL_CUTYPE_INDIVIDUAL},
        {Attendee::Group, ICAL_CUTYPE_GROUP},
        {Attendee::Resource, ICAL_CUTYPE_RESOURCE},
        {Attendee::Room, ICAL_CUTYPE_ROOM},
        {Attendee::Unknown, ICAL_CUTYPE_UNKNOWN},
        {Attendee::Unknown, ICAL_CUTYPE_X},
};

// FBTYPE; the extension type is written with the x-name
// ICalNames::unknownFreeBusyType, and a FBTYPE libical has no value for
// reads as FREE.
inline constexpr ICalMapping<FreeBusyPeriod::FreeBusyType, icalparameter_fbtype>
        freeBusyTypeMapping[] = {
                {FreeBusyPeriod::Free, ICAL_FBTYPE_FREE},
                {FreeBusyPeriod::Free, ICAL_FBTYPE_NONE},
                {FreeBusyPeriod::Busy, ICAL_FBTYPE_BUSY},
                {FreeBusyPeriod::BusyUnavailable, ICAL_FBTYPE_BUSYUNAVAILABLE},
                {FreeBusyPeriod::BusyTentative, ICAL_FBTYPE_BUSYTENTATIVE},
                {FreeBusyPeriod::Unknown, ICAL_FBTYPE_X},
};

// ACTION of an alarm; an unknown action reads as DISPLAY.
inline constexpr ICalMapping<Alarm::Type, icalproperty_action> alarmActionMapping[] = {
        {Alarm::Display, ICAL_ACTION_DISPLAY},
        {Alarm::Procedure, ICAL_ACTION_PROCEDURE},
        {Alarm::Email, ICAL_ACTION_EMAIL},
        {Alarm::Audio, ICAL_ACTION_AUDIO},
};

// FREQ of a recurrence rule.
inline constexpr ICalMapping<RecurrenceRule::PeriodType, icalrecurrencetype_frequency>
        frequencyMapping[] = {
                {RecurrenceRule::PeriodSecondly, ICAL_SECONDLY_RECURRENCE},
                {RecurrenceRule::PeriodMinutely, ICAL_MINUTELY_RECURRENCE},
                {RecurrenceRule::PeriodHourly, ICAL_HOURLY_RECURRENCE},
                {RecurrenceRule::PeriodDaily, ICAL_DAILY_RECURRENCE},
                {RecurrenceRule::PeriodWeekly, ICAL_WEEKLY_RECURRENCE},
                {RecurrenceRule::PeriodMonthly, ICAL_MONTHLY_RECURRENCE},
                {RecurrenceRule::PeriodYearly, ICAL_YEARLY_RECURRENCE},
};

// Whether what the writer makes of each model value reads back as that value:
// a row that another row of the same libical value hides would not.
template <typename Model, typename ICal, std::size_t N>
constexpr bool readsBack(const ICalMapping<Model, ICal> (&table)[N])
{
    for (const auto &row : table) {
        if (fromICal(table, toICal(table, row.model, row.ical), row.model) != row.model)
            return false;
    }
    return true;
}

static_assert(readsBack(statusMapping) && readsBack(secrecyMapping)
        && readsBack(partStatMapping) && readsBack(roleMapping) && readsBack(cuTypeMapping)
        && readsBack(freeBusyTypeMapping) && readsBack(alarmActionMapping)
        && readsBack(frequencyMapping));

// RELTYPE of RELATED-TO (RFC 5545 §3.2.15 and the types RFC 9253 §6.1 adds);
// PARENT is the default. Looked up by ICalFormatImpl::relationText() and
// relationType(), the latter without regard to case.
struct RelationName
{
    Incidence::RelType type;
    const char *text;
};

inline constexpr RelationName relationNames[] = {
        {Incidence::RelTypeParent, "PARENT"},
        {Incidence::RelTypeChild, "CHILD"},
        {Incidence::RelTypeSibling, "SIBLING"},
        {Incidence::RelTypeFirst, "FIRST"},
        {Incidence::RelTypeNext, "NEXT"},
        {Incidence::RelTypeDependsOn, "DEPENDS-ON"},
        {Incidence::RelTypeRefId, "REFID"},
        {Incidence::RelTypeConcept, "CONCEPT"},
        {Incidence::RelTypeFinishToStart, "FINISHTOSTART"},
        {Incidence::RelTypeFinishToFinish, "FINISHTOFINISH"},
        {Incidence::RelTypeStartToFinish, "STARTTOFINISH"},
        {Incidence::RelTypeStartToStart, "STARTTOSTART"},
};

} // namespace Velmora

#endif
