#ifndef VELMORA_VCALFORMAT_P_H
#define VELMORA_VCALFORMAT_P_H

#include <Velmora/attendee.h>
#include <Velmora/calendar.h>
#include <Velmora/event.h>
#include <Velmora/todo.h>
#include <Velmora/vcalformat.h>

#include "calformat_p.h"
#include "velmoraglobal_p.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QVector>

// libicalvcal's Versit object (vobject.h); only the sources see its members.
struct VObject;

namespace Velmora {

// The state of one vCalendar read and the converters that walk libicalvcal's
// object tree. They take VObject pointers, so they live here and not in the
// public header. A format serves one read at a time; the calendar and the
// relation lists are reset by every read.
class VELMORA_TESTS_EXPORT VCalFormatPrivate : public CalFormatPrivate
{
public:
    explicit VCalFormatPrivate(VCalFormat *format);
    ~VCalFormatPrivate() override;

    // Parses text with libicalvcal and fills the calendar from it, holding the
    // process-wide parser lock throughout. False when the text yields no
    // document; an error handler logs the parser's messages when logErrors is
    // set.
    bool read(const QByteArray &text, bool deleted, const QString &notebook, bool logErrors);

    // Fills the calendar from a parsed document; notebook is not used. The
    // three steps of a read: the document properties (PRODID, VERSION, TZ and
    // DAYLIGHT), the VEVENTs and VTODOs merged into the calendar, and the
    // relations set again once every incidence is in.
    void populate(VObject *vcal, bool deleted = false, const QString &notebook = QString());
    void readDocumentProperties(VObject *vcal);
    void readComponents(VObject *vcal, bool deleted);
    void linkRelations();

    // A local date and time of the document: in the zone its TZ and DAYLIGHT
    // describe (a system zone that follows them, or else the instant they
    // give, in the calendar's zone), or in the calendar's zone without TZ.
    QDateTime documentDateTime(const QDate &date, const QTime &time) const;
    // The date-time of a start, end or due text. A local midnight stands for
    // its day (vCalendar has no date values): it is that day's midnight in the
    // calendar's zone, and midnight is set. Invalid for a text that is none.
    QDateTime readDateTime(const QString &text, bool *midnight) const;
    // One VEVENT as an event, one VTODO as a to-do.
    Event::Ptr VEventToEvent(VObject *vevent);
    Todo::Ptr VTodoToEvent(VObject *vtodo);

    // vCalendar participation status text (any case) to a status, and back.
    Attendee::PartStat readStatus(const char *s) const;
    QByteArray writeStatus(Attendee::PartStat status) const;
    // A three-character weekday token "MO " ... "SU " as 0 (Monday) to 6; -1
    // for anything else.
    int numFromDay(const QString &day);

    // The X- properties of an object into the incidence's custom properties,
    // and the incidence's custom properties onto an object.
    void readCustomProperties(VObject *o, const Incidence::Ptr &incidence);
    void writeCustomProperties(VObject *o, const Incidence::Ptr &incidence);

    VCalFormat *const m_format;
    Calendar::Ptr m_calendar;
    // The incidences of the current read that name a parent with RELATED-TO.
    Event::List m_eventsRelate;
    Todo::List m_todosRelate;
    // Extension properties that a writer emits itself and writeCustomProperties()
    // skips; empty, since vCalendar is only read.
    QSet<QByteArray> m_manuallyWrittenExtensionFields;

    // The document's TZ and DAYLIGHT, for its local times: a zone that follows
    // them, if one was found; else, with m_hasDocumentOffset, the standard
    // offset (seconds east of UTC) and the daylight periods, whose ends hold
    // local wall-clock fields (in a UTC date-time) and which have their own
    // offset.
    struct DaylightPeriod
    {
        QDateTime start;
        QDateTime end;
        int offset;
    };
    QTimeZone m_documentZone;
    bool m_hasDocumentOffset = false;
    int m_standardOffset = 0;
    QVector<DaylightPeriod> m_daylight;

private:
    // The wall-clock fields of a DAYLIGHT start or end text, in a UTC
    // date-time; a "Z" text is moved by utcOffset seconds.
    QDateTime wallClock(const QString &text, int utcOffset) const;
    // Whether a zone has the document's offsets at the ends of its daylight
    // periods, or all year its standard offset when it has none.
    bool followsDocumentOffsets(const QTimeZone &zone) const;
    void readAttachmentsAndResources(VObject *o, const Incidence::Ptr &incidence);
    void readAttendees(VObject *o, const Incidence::Ptr &incidence);
    void readAlarms(VObject *o, const Incidence::Ptr &incidence);
    void readRecurrence(VObject *o, const Incidence::Ptr &incidence);
    void readExceptionDates(VObject *o, const Incidence::Ptr &incidence);
    void readOrganizer(VObject *o, const Incidence::Ptr &incidence);
    void readSecrecyAndCategories(VObject *o, const Incidence::Ptr &incidence);
    void removeRelated(const Incidence::Ptr &incidence);
};

} // namespace Velmora

#endif
