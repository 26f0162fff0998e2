#ifndef VELMORA_VCALFORMAT_H
#define VELMORA_VCALFORMAT_H

#include <Velmora/calformat.h>
#include <Velmora/velmora_export.h>

#include <QDate>
#include <QDateTime>
#include <QString>

namespace Velmora {

class VCalFormatPrivate;

/**
  Reads vCalendar 1.0 documents, files or text, into a calendar.

  Events and to-dos are read with their attendees, alarms (with snooze time
  and repeat count), recurrence (the vCalendar rule grammar), exception dates,
  categories, attachments, resources and custom properties, and merged into
  the calendar by uid and revision. Local times are in the zone that the
  document's TZ and DAYLIGHT describe (the calendar's zone without TZ); a
  local midnight stands for its day. A document of any length reads: a long
  one is handed to the parser in parts. Writing vCalendar is not
  supported. The underlying parser keeps process-wide state, so reads are
  serialized behind one process-wide lock: several threads may read at once,
  one after the other. A read started from inside a notification of another
  read on the same thread is refused (it returns false).
*/
class VELMORA_EXPORT VCalFormat : public CalFormat
{
public:
    /** A format with nothing read yet. */
    VCalFormat();
    /** Destroys the format with its error record. */
    ~VCalFormat() override;

    /**
      Reads the vCalendar file @p fileName into @p calendar. False with
      UnrecognizedFormat when the file cannot be read or parsed.
    */
    bool load(const Calendar::Ptr &calendar, const QString &fileName) override;
    /** Not supported: logs "Saving VCAL is not supported" and returns false. */
    bool save(const Calendar::Ptr &calendar, const QString &fileName) override;

    using CalFormat::fromString;
    /** Reads the vCalendar text @p string into @p calendar; see fromRawString(). */
    bool fromString(const Calendar::Ptr &calendar, const QString &string, bool deleted = false,
            const QString &notebook = QString()) override;
    /**
      Reads vCalendar bytes into @p calendar; with @p deleted the incidences
      are recorded as deleted instead. False, without an exception, for empty
      or unparsable text. @p notebook is not used.
    */
    bool fromRawString(const Calendar::Ptr &calendar, const QByteArray &string,
            bool deleted = false, const QString &notebook = QString()) override;
    /** Not supported: logs "Exporting into VCAL is not supported" and returns a null string. */
    QString toString(const Calendar::Ptr &calendar, const QString &notebook = QString(),
            bool deleted = false) override;

protected:
    /**
      The date-time of a vCalendar text "yyyymmddThhmmss", in UTC with a
      trailing "Z", else in the zone of the document's TZ and DAYLIGHT (a zone
      that follows them, or else the instant they give in the calendar's
      zone), or in the calendar's zone when the document has no TZ; a date
      "yyyymmdd" alone is its midnight. Invalid for any other text, such as one that is too short or
      holds no valid date and time.
    */
    QDateTime ISOToQDateTime(const QString &dtStr);
    /** The date of the first eight digits "yyyymmdd"; invalid when they form none. */
    QDate ISOToQDate(const QString &dtStr);
    /** "yyyymmdd", or a null string for an invalid date. */
    QString qDateToISO(const QDate &date);
    /**
      "yyyymmddThhmmss" of @p date converted to UTC (with a "Z") when @p zulu is
      set, else to the calendar's zone ("Z" only for a UTC date-time); a null
      string for an invalid date-time.
    */
    QString qDateTimeToISO(const QDateTime &date, bool zulu = true);
    /**
      Reads an offset "[+|-]hh[[:]mm]" into @p result, in seconds east of UTC;
      false (and 0) when the text is no such offset.
    */
    bool parseTZOffsetISO8601(const QString &s, int &result);
    /** The text after the first "TZID:VCAL" of @p timezone, up to the line end. */
    QString parseTZ(const QByteArray &timezone) const;
    /**
      The DAYLIGHT value "TRUE;offset;start;end;;" of a VTIMEZONE text, or a
      null string when it has no DAYLIGHT part or that part lacks its offset or
      one of its names. @p timezone is cut to the part read.
    */
    QString parseDst(QByteArray &timezone) const;

    /** An extension hook for binary compatibility; does nothing. */
    void virtual_hook(int id, void *data) override;

private:
    friend class VCalFormatPrivate;
    VCalFormatPrivate *d_func();
    const VCalFormatPrivate *d_func() const;
};

} // namespace Velmora

#endif
