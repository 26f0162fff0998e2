#ifndef VELMORA_ICALFORMAT_H
#define VELMORA_ICALFORMAT_H

#include <Velmora/calformat.h>
#include <Velmora/duration.h>
#include <Velmora/freebusy.h>
#include <Velmora/incidence.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/schedulemessage.h>
#include <Velmora/velmora_export.h>

#include <QByteArray>
#include <QString>
#include <QTimeZone>
#include <QVector>

namespace Velmora {

class ICalFormatPrivate;
class ICalFormatImpl;

/**
  Reads and writes iCalendar (RFC 5545) text and files, single incidences,
  recurrence rules and durations, and builds and parses iTIP scheduling
  messages (RFC 5546).

  Text becomes a libical component tree, which the reader turns into
  incidences merged into a calendar; writing emits the text of the incidences
  directly, as UTF-8, and appends one generated VTIMEZONE per zone they use.
  Writing is deterministic and leaves the incidences unchanged.
  Failures return false or null and leave the reason in exception().
*/
class VELMORA_EXPORT ICalFormat : public CalFormat
{
public:
    /** A format whose temporary calendars are in UTC. */
    ICalFormat();
    ~ICalFormat() override;

    /**
      Reads the file @p fileName into @p calendar, under a notebook named after
      the file. A file that is empty or only white space loads nothing and
      succeeds. Any failure to read the text ends with ICalSyntaxError;
      CannotOpenForLoad when the file cannot be opened.
    */
    bool load(const Calendar::Ptr &calendar, const QString &fileName) override;
    /**
      Writes @p calendar to @p fileName atomically: an existing file is first
      copied to @p fileName with "~" appended (replacing the previous copy),
      then replaced by the new text in one rename. On any failure the file is
      left exactly as it was and the result is false: CannotOpenForSave when
      the file cannot be created, CannotWriteBackup when the copy cannot be
      written (the file is then not touched at all), CannotWriteFile when a
      write, the flush or the final rename fails (a full disk), and
      EmptyICalOutput when the calendar gives no text.
    */
    bool save(const Calendar::Ptr &calendar, const QString &fileName) override;

    using CalFormat::fromString;
    /** Reads the iCalendar text @p string into @p calendar; see fromRawString(). */
    bool fromString(const Calendar::Ptr &calendar, const QString &string, bool deleted,
            const QString &notebook) override;
    /**
      Reads UTF-8 iCalendar text into @p calendar, merging by uid, recurrence
      id and revision. False with ICalSyntaxError for text libical cannot
      parse, NoVCalendarComponent without a VCALENDAR, or the reader's code
      (GotVCalendar1, UnrecognizedFormat, ...) or PopulateFailed.
    */
    bool fromRawString(const Calendar::Ptr &calendar, const QByteArray &string,
            bool deleted = false, const QString &notebook = QString()) override;

    /** Something a read passed over while the rest of the text was read. */
    struct ParseWarning
    {
        /** The 1-based line of the text where the skipped part starts, the
            first line of a folded one; 0 when it cannot be told. */
        int line = 0;
        /** What was skipped and why, in English, quoting at most about 120
            characters of the text. */
        QString message;
    };
    /**
      What the last fromRawString(), fromString() or load() of a calendar read
      past without failing, in the order of the text: lines, parameters and
      values that libical could not parse (and the X-LIC-ERROR properties it
      left for them, or that the text already carried), components that are
      not read (anything but VEVENT, VTODO, VJOURNAL, VFREEBUSY and VTIMEZONE
      with their VALARM, STANDARD and DAYLIGHT parts), and dates and
      date-times that name no real day or time. Empty after a read that
      found nothing to warn about or that failed before the text was parsed.
    */
    QVector<ParseWarning> parseWarnings() const;
    /**
      The whole document of @p calendar: header, to-dos, events, journals, then
      one VTIMEZONE per zone used. Empty with EmptyICalOutput on failure.
    */
    QString toString(const Calendar::Ptr &calendar, const QString &notebook = QString(),
            bool deleted = false) override;
    /**
      The document toString() gives, as the UTF-8 bytes that save() writes to
      a file, without a QString of the whole text on the way: the same
      header, incidences (those of @p notebook only when it is given, the
      deleted ones when @p deleted) and VTIMEZONEs, with CRLF line ends and
      lines folded at 75 octets on character boundaries. Empty with
      EmptyICalOutput for a null calendar.
    */
    QByteArray toUtf8(const Calendar::Ptr &calendar, const QString &notebook = QString(),
            bool deleted = false);

    /** The first incidence of the iCalendar text @p string, or null. */
    Incidence::Ptr fromString(const QString &string);
    /**
      The first VEVENT, else VTODO, else VJOURNAL of the text, not added to
      any calendar; null with ICalSyntaxError or NoVCalendarComponent.
    */
    Incidence::Ptr readIncidence(const QByteArray &string);

    /** A whole VCALENDAR document holding @p incidence and its VTIMEZONEs. */
    QString toICalString(const Incidence::Ptr &incidence);
    /** toRawString() decoded as UTF-8. */
    QString toString(const Incidence::Ptr &incidence);
    /** The incidence's component and its VTIMEZONEs, without a VCALENDAR. */
    QByteArray toRawString(const Incidence::Ptr &incidence);

    /** The RRULE property text of @p rule ("RRULE:FREQ=..." and a line end). */
    QString toString(RecurrenceRule *rule);
    /**
      Fills @p rule from an RRULE value such as "FREQ=WEEKLY;BYDAY=MO" (without
      the property name). False for a null rule or text libical rejects.
    */
    bool fromString(RecurrenceRule *rule, const QString &string);

    /** The iCalendar text of @p duration, such as "P1W" or "-PT15M". */
    QString toString(const Duration &duration);
    /** The duration an iCalendar DURATION value denotes; a null duration for bad text. */
    Duration durationFromString(const QString &duration) const;

    /**
      The text of an iTIP message with @p method carrying @p incidence: a
      non-recurring timed event or to-do is written in UTC, a REPLY gets a
      REQUEST-STATUS, a CANCEL the SEQUENCE of the incidence (also when it is
      0), every message a fresh DTSTAMP.
    */
    QString createScheduleMessage(const IncidenceBase::Ptr &incidence, iTIPMethod method);
    /**
      Parses an iTIP message and classifies it against @p calendar (see
      ScheduleMessage::Status); a null calendar gives Unknown. Null with
      EmptyMessage, MessageSyntaxError, NoMethodProperty or NoIncidenceInMessage.
    */
    ScheduleMessage::Ptr parseScheduleMessage(const Calendar::Ptr &calendar,
            const QString &message);
    /** The VFREEBUSY records of @p string merged into one, or null. */
    FreeBusy::Ptr parseFreeBusy(const QString &string);

    /** Sets the zone of the temporary calendars this format creates. */
    void setTimeZone(const QTimeZone &timeZone);
    /** The zone of the temporary calendars; UTC unless changed. */
    QTimeZone timeZone() const;
    /** The id of timeZone(). */
    QByteArray timeZoneId() const;

protected:
    /** An extension hook for binary compatibility; does nothing. */
    void virtual_hook(int id, void *data) override;

private:
    ICalFormatPrivate *d_func();
    const ICalFormatPrivate *d_func() const;
};

} // namespace Velmora

#endif
