// Reads the input as an iCalendar document into a calendar and writes it back.
// Whatever was read must write, the written text must read again into the same
// number of incidences, and a document the library wrote itself is a fixed
// point: reading and writing it again gives the same text.
#include "fuzzsupport.h"

#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/recurrence.h>

#include <QTimeZone>

#include <algorithm>

using namespace Velmora;

namespace {

struct Counts
{
    int events;
    int todos;
    int journals;
    bool operator==(const Counts &other) const
    {
        return events == other.events && todos == other.todos && journals == other.journals;
    }
};

Counts countsOf(const Calendar::Ptr &calendar)
{
    return {int(calendar->rawEvents().size()), int(calendar->rawTodos().size()),
            int(calendar->rawJournals().size())};
}

bool hasControlsInUids(const Calendar::Ptr &calendar)
{
    const Incidence::List incidences = calendar->incidences();
    return std::any_of(incidences.cbegin(), incidences.cend(), [](const Incidence::Ptr &incidence) {
        return fuzz::printable(incidence->uid()) != incidence->uid();
    });
}

// The date a rule's end shows in the frame of its start, local time for a
// rule without a start.
QDate endDate(const RecurrenceRule *rule)
{
    const QDateTime end = rule->endDt();
    const QDateTime start = rule->startDt();
    if (!start.isValid())
        return end.toLocalTime().date();
    switch (start.timeSpec()) {
    case Qt::TimeZone:
        return end.toTimeZone(start.timeZone()).date();
    case Qt::OffsetFromUTC:
        return end.toOffsetFromUtc(start.offsetFromUtc()).date();
    default:
        return end.toTimeSpec(start.timeSpec()).date();
    }
}

// The date of an UNTIL given as a DATE in the text the rule was read from.
QDate untilDate(const RecurrenceRule *rule)
{
    static const QRegularExpression until(QStringLiteral("(?:^|;)UNTIL=([0-9]{8})(?:;|$)"));
    const QRegularExpressionMatch match = until.match(rule->rrule());
    return match.hasMatch() ? QDate::fromString(match.captured(1), QStringLiteral("yyyyMMdd"))
                            : QDate();
}

// Whether the start's frame shows the date at all: a zone may skip a whole
// day (Pacific/Apia skipped 30 December 2011).
bool dateExists(const QDate &date, const QDateTime &start)
{
    QDateTime noon = start.isValid() ? start : QDateTime(date, QTime(12, 0), Qt::LocalTime);
    noon.setDate(date);
    noon.setTime(QTime(12, 0));
    return noon.isValid() && noon.date() == date;
}

// Whether every rule read with a DATE UNTIL ends on that date as its start
// shows it, whether the rule is all-day or not.
bool readsUntilDates(const Calendar::Ptr &calendar)
{
    const Incidence::List incidences = calendar->incidences();
    return std::all_of(incidences.cbegin(), incidences.cend(), [](const Incidence::Ptr &incidence) {
        const Recurrence *recurrence = incidence->recurrence();
        const RecurrenceRule::List rules = recurrence->rRules() + recurrence->exRules();
        return std::all_of(rules.cbegin(), rules.cend(), [](const RecurrenceRule *rule) {
            const QDate date = untilDate(rule);
            if (rule->duration() != 0 || !date.isValid() || !dateExists(date, rule->startDt()))
                return true;
            return endDate(rule) == date;
        });
    });
}

// Whether each rule that ends at a date-time ends at the same one in the
// other list: an all-day rule on the same date (its start may turn from a
// date-time into a date, and the date has to exist in the new frame), any
// other at the same instant.
bool sameEnds(const RecurrenceRule::List &rules, const RecurrenceRule::List &others)
{
    if (rules.size() != others.size())
        return true; // a rule without frequency is not written
    for (int i = 0; i < rules.size(); ++i) {
        const RecurrenceRule *rule = rules.at(i);
        const RecurrenceRule *other = others.at(i);
        if (rule->duration() != 0 || !rule->endDt().isValid() || rule->allDay() != other->allDay())
            continue;
        if (other->duration() != 0)
            return false;
        if (!rule->allDay()) {
            if (rule->endDt() != other->endDt())
                return false;
        } else if (dateExists(endDate(rule), other->startDt()) && endDate(rule) != endDate(other)) {
            return false;
        }
    }
    return true;
}

// Whether the rules of each incidence end as those of the incidence with its
// uid and recurrence id read from the written text. Where uids lose control
// characters or recurrence ids are lost (see below), incidences pair wrongly
// and nothing is compared.
bool keepsRuleEnds(
        const Calendar::Ptr &calendar, const Calendar::Ptr &again, const QString &written)
{
    if (hasControlsInUids(calendar) || written.contains(QLatin1String("00000000T000000")))
        return true;
    const Incidence::List incidences = calendar->incidences();
    return std::all_of(
            incidences.cbegin(), incidences.cend(), [&](const Incidence::Ptr &incidence) {
                // An event and a journal may share a uid; pair within a type.
                const Incidence::List read = again->incidences();
                const auto match = std::find_if(
                        read.cbegin(), read.cend(), [&](const Incidence::Ptr &candidate) {
                            return candidate->type() == incidence->type()
                                    && candidate->uid() == incidence->uid()
                                    && candidate->recurrenceId() == incidence->recurrenceId();
                        });
                if (match == read.cend())
                    return true;
                const Incidence::Ptr other = *match;
                const Recurrence *recurrence = incidence->recurrence();
                const Recurrence *theirs = other->recurrence();
                return sameEnds(recurrence->rRules(), theirs->rRules())
                        && sameEnds(recurrence->exRules(), theirs->exRules());
            });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quietMessages();
    const Calendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat format;
    // A failed read may still have added what it read before the failure;
    // that part has to write as well.
    format.fromRawString(calendar, fuzz::bytes(data, size));
    const QString written = format.toString(calendar);
    fuzz::check(!written.isEmpty(), "a calendar writes a document");

    const Calendar::Ptr again(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat second;
    fuzz::check(second.fromString(again, written), "written text reads again");
    // Two uids that differ only in control characters become one (see
    // fuzz::printable()).
    if (!hasControlsInUids(calendar))
        fuzz::check(countsOf(again) == countsOf(calendar), "written text keeps every incidence");
    fuzz::check(readsUntilDates(calendar), "a DATE UNTIL reads as an end on that date");
    fuzz::check(
            keepsRuleEnds(calendar, again, written), "written text keeps the end of every rule");

    const QString rewritten = second.toString(again);
    const Calendar::Ptr third(new MemoryCalendar(QTimeZone::utc()));
    ICalFormat last;
    fuzz::check(last.fromString(third, rewritten), "rewritten text reads again");
    if (!fuzz::hasColonAfterLastTzid(rewritten))
        fuzz::check(last.toString(third) == rewritten, "own output is a fixed point");
    return 0;
}
