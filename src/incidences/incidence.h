#ifndef VELMORA_INCIDENCE_H
#define VELMORA_INCIDENCE_H

#include <Velmora/attachment.h>
#include <Velmora/conference.h>
#include <Velmora/alarm.h>
#include <Velmora/incidencebase.h>
#include <Velmora/recurrence.h>
#include <Velmora/velmora_export.h>

#include <QDate>
#include <QDateTime>
#include <QSharedPointer>
#include <QStringList>
#include <QTime>
#include <QTimeZone>
#include <QVariantList>
#include <QVector>

class QDataStream;

namespace Velmora {

class IncidencePrivate;

/**
 * The abstract common base of events, to-dos and journals.
 *
 * Adds to IncidenceBase the descriptive fields of a calendar item, its
 * bookkeeping (creation time, revision, scheduling id), its recurrence
 * (created on first use and observed, so that changes to it mark
 * FieldRecurrence), its alarms, attachments and conferences, and the answers
 * to which occurrences start on a day or run at an instant.
 *
 * Setters that test the read-only flag ignore the call on a read-only
 * incidence; setRelatedTo(), setSchedulingID(), setThisAndFuture(), the alarm
 * and conference operations and the clearing of attachments apply regardless.
 */
class VELMORA_EXPORT Incidence : public IncidenceBase, public Recurrence::RecurrenceObserver
{
    Q_GADGET
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString summary READ summary WRITE setSummary)
    Q_PROPERTY(QString location READ location WRITE setLocation)
    Q_PROPERTY(bool hasGeo READ hasGeo WRITE setHasGeo)
    Q_PROPERTY(float geoLatitude READ geoLatitude WRITE setGeoLatitude)
    Q_PROPERTY(float geoLongitude READ geoLongitude WRITE setGeoLongitude)
    Q_PROPERTY(QStringList categories READ categories WRITE setCategories)
    Q_PROPERTY(int priority READ priority WRITE setPriority)
    Q_PROPERTY(QDateTime created READ created WRITE setCreated)
    Q_PROPERTY(Velmora::Incidence::Secrecy secrecy READ secrecy WRITE setSecrecy)
    Q_PROPERTY(Velmora::Incidence::Status status READ status WRITE setStatus)
    Q_PROPERTY(QVariantList attachments READ attachmentsVariant)
    Q_PROPERTY(QVariantList conferences READ conferencesVariant)

public:
    /** The shared handle through which incidences are passed around. */
    typedef QSharedPointer<Incidence> Ptr;
    /** A list of incidence handles. */
    typedef QVector<Ptr> List;

    /** The status of an incidence; each concrete type accepts only some of them. */
    enum Status {
        StatusNone = 0, /**< no status */
        StatusTentative, /**< an event that is not yet confirmed */
        StatusConfirmed, /**< a confirmed event */
        StatusCompleted, /**< a completed to-do */
        StatusNeedsAction, /**< a to-do that needs action */
        StatusCanceled, /**< a canceled incidence */
        StatusInProcess, /**< a to-do in progress */
        StatusDraft, /**< a draft journal entry */
        StatusFinal, /**< a final journal entry */
        StatusX /**< a custom status, see customStatus() */
    };
    Q_ENUM(Status)

    /** The access classification of an incidence. */
    enum Secrecy {
        SecrecyPublic = 0, /**< public, the default */
        SecrecyPrivate = 1, /**< private */
        SecrecyConfidential = 2 /**< confidential */
    };
    Q_ENUM(Secrecy)

    /**
     * The relation of related-to entries (the RELTYPE of RFC 5545 §3.2.15
     * and RFC 9253 §6.1). Several uids may be related by one relation; the
     * iCalendar format reads and writes every relation, the parent one
     * without RELTYPE. The stream form keeps them all; a reader of an older
     * version keeps the last uid of each relation and drops the relations
     * it does not know.
     */
    enum RelType {
        RelTypeParent = 0, /**< the parent incidence */
        RelTypeChild, /**< a child incidence */
        RelTypeSibling, /**< a sibling incidence */
        RelTypeFirst, /**< the first of a series of linked incidences (FIRST) */
        RelTypeNext, /**< the next incidence of a series (NEXT) */
        RelTypeDependsOn, /**< an incidence this one depends on (DEPENDS-ON) */
        RelTypeRefId, /**< incidences sharing a reference id (REFID) */
        RelTypeConcept, /**< incidences sharing a concept (CONCEPT) */
        RelTypeFinishToStart, /**< this one starts when the other finishes (FINISHTOSTART) */
        RelTypeFinishToFinish, /**< both finish together (FINISHTOFINISH) */
        RelTypeStartToFinish, /**< this one finishes when the other starts (STARTTOFINISH) */
        RelTypeStartToStart /**< both start together (STARTTOSTART) */
    };

    /** Destroys the incidence and its recurrence; its alarms forget their parent. */
    ~Incidence() override;

    /** Assigns the content of @p other (see IncidenceBase::operator=). */
    Incidence &operator=(const Incidence &other);

    /** A new heap copy of the concrete type, owned by the caller. */
    virtual Incidence *clone() const = 0;

    // Texts. The one-argument setters guess rich text with Qt::mightBeRichText.

    /** Sets the description; ignored when read-only, notifies also for an unchanged text. */
    void setDescription(const QString &description, bool isRich);
    /** As above, with the rich-text flag guessed by Qt::mightBeRichText(). */
    void setDescription(const QString &description);
    /** The description, a null string if none was set. */
    QString description() const;
    /** True if the description is rich text (HTML). */
    bool descriptionIsRich() const;
    /**
     * The description as HTML: the stored text when it is rich, else escaped
     * with line breaks as "<br/>".
     */
    QString richDescription() const;

    /** Sets the summary; ignored when read-only or when text and flag are both unchanged. */
    void setSummary(const QString &summary, bool isRich);
    /** As above, with the rich-text flag guessed by Qt::mightBeRichText(). */
    void setSummary(const QString &summary);
    /** The summary, a null string if none was set. */
    QString summary() const;
    /** True if the summary is rich text (HTML). */
    bool summaryIsRich() const;
    /** The summary as HTML, escaped like richDescription() unless it is rich. */
    QString richSummary() const;

    /** Sets the location; ignored when read-only or when text and flag are both unchanged. */
    void setLocation(const QString &location, bool isRich);
    /** As above, with the rich-text flag guessed by Qt::mightBeRichText(). */
    void setLocation(const QString &location);
    /** The location, a null string if none was set. */
    QString location() const;
    /** True if the location is rich text (HTML). */
    bool locationIsRich() const;
    /** The location as HTML, escaped like richDescription() unless it is rich. */
    QString richLocation() const;

    /**
     * Sets the HTML alternative description, kept in the "X-ALT-DESC" custom
     * property; an empty text removes it.
     */
    void setAltDescription(const QString &altDescription);
    /** The HTML alternative description, or a null string if hasAltDescription() is false. */
    QString altDescription() const;
    /** True if "X-ALT-DESC" holds a non-empty text with the parameter FMTTYPE=text/html. */
    bool hasAltDescription() const;

    // Classification.

    /** Replaces the categories; ignored when read-only, notifies also for an unchanged list. */
    void setCategories(const QStringList &categories);
    /**
     * Splits @p catStr at every ',' (empty pieces stay) and trims each piece;
     * an empty text clears the categories. Ignored when read-only.
     */
    void setCategories(const QString &catStr);
    /** The categories in the order they were set. */
    QStringList categories() const;
    /** The categories joined with "," (no space). */
    QString categoriesStr() const;

    /** Replaces the resources; ignored when read-only. */
    void setResources(const QStringList &resources);
    /** The resources in the order they were set. */
    QStringList resources() const;

    /**
     * Makes @p uid the one incidence related by @p relType, replacing any
     * other of that relation; applies also when read-only.
     */
    void setRelatedTo(const QString &uid, RelType relType = RelTypeParent);
    /**
     * Adds @p uid to the incidences related by @p relType (an incidence may
     * have several children, say); applies also when read-only. An empty uid
     * or one already related so is ignored.
     */
    void addRelatedTo(const QString &uid, RelType relType);
    /** The uid of the first incidence related by @p relType, or a null string. */
    QString relatedTo(RelType relType = RelTypeParent) const;
    /** The uids of all incidences related by @p relType, in the order they were set. */
    QStringList relatedToAll(RelType relType) const;

    /**
     * Sets the status and clears a custom status text. Ignored with a warning
     * when read-only or when the concrete type does not allow the status.
     */
    void setStatus(Status status);
    /**
     * A non-empty text sets StatusX with that text, an empty one StatusNone.
     * Ignored when read-only.
     */
    void setCustomStatus(const QString &status);
    /** The status; StatusNone for a new incidence. */
    Status status() const;
    /** The custom status text when the status is StatusX, else a null string. */
    QString customStatus() const;

    /** Sets the secrecy; ignored when read-only. */
    void setSecrecy(Secrecy secrecy);
    /** The secrecy; SecrecyPublic for a new incidence. */
    Secrecy secrecy() const;

    /**
     * Sets the priority, 0 (undefined) to 9; other values are ignored with a
     * warning. Ignored when read-only.
     */
    void setPriority(int priority);
    /** The priority, 0 (undefined) to 9. */
    int priority() const;

    /**
     * Sets the color name; ignored when read-only or unchanged (a null and an
     * empty name count as equal).
     */
    void setColor(const QString &colorName);
    /** The color name, a null string if none was set. */
    QString color() const;

    // Position. 255.0 in either coordinate means "no position".

    /**
     * Sets the latitude in degrees: -90..90, or 255.0 for none; NaN counts as
     * 255.0. Other values are ignored with a warning, as is any when read-only.
     */
    void setGeoLatitude(float geolatitude);
    /**
     * Sets the longitude in degrees: -180..180, or 255.0 for none; NaN counts as
     * 255.0. Other values are ignored with a warning, as is any when read-only.
     */
    void setGeoLongitude(float geolongitude);
    /** Only false has an effect: it removes the position. Ignored when read-only. */
    void setHasGeo(bool hasGeo);
    /** True if both coordinates are set. */
    bool hasGeo() const;
    /** The latitude in degrees; 255.0 unless both coordinates are set. */
    float geoLatitude() const;
    /** The longitude in degrees; 255.0 unless both coordinates are set. */
    float geoLongitude() const;

    // Bookkeeping.

    /** Stores @p created in UTC, whole seconds; ignored when read-only or local-only. */
    void setCreated(const QDateTime &created);
    /** The creation time in UTC, whole seconds; the construction time for a new incidence. */
    QDateTime created() const;

    /** Sets the revision number; ignored when read-only or local-only. */
    void setRevision(int rev);
    /** The revision; 0 for a new incidence. */
    int revision() const;

    /** Ignored when local-only; else as IncidenceBase::setLastModified(). */
    void setLastModified(const QDateTime &lm) override;

    /**
     * Sets the scheduling id, and first the uid when @p uid is not empty.
     * Applies also when read-only.
     */
    void setSchedulingID(const QString &sid, const QString &uid = QString());
    /** The scheduling id, or the uid when none is stored. */
    QString schedulingID() const;

    /**
     * A local-only incidence keeps its creation time, revision and
     * last-modified time unchanged. Ignored when read-only; no notification.
     */
    void setLocalOnly(bool localOnly);
    /** True if the incidence is local-only. */
    bool localOnly() const;

    /** Sets the read-only flag, and that of the recurrence if there is one. */
    void setReadOnly(bool readOnly) override;

    /**
     * Makes this a new incidence: new creation and last-modified time now,
     * a fresh uid, no scheduling id, revision 0.
     */
    void recreate();

    // Recurrence id.

    /** Sets the recurrence id of an exception occurrence; ignored when read-only. */
    void setRecurrenceId(const QDateTime &recurrenceId);
    /** The recurrence id, or invalid if this is not an exception occurrence. */
    QDateTime recurrenceId() const override;
    /** Stores the this-and-future flag of an exception, without notification. */
    void setThisAndFuture(bool thisAndFuture);
    /** True if the exception replaces this and all later occurrences. */
    bool thisAndFuture() const;
    /** True if the recurrence id is valid (for an all-day incidence, its date). */
    bool hasRecurrenceId() const;
    /** The uid, followed directly by the ISO form of the recurrence id if there is one. */
    QString instanceIdentifier() const;

    // Recurrence.

    /**
     * The recurrence, created on first use with the incidence's recurrence
     * start, all-day and read-only state. It stays owned by the incidence.
     */
    Recurrence *recurrence() const;
    /** Deletes the recurrence, without notification. */
    void clearRecurrence();
    /** True if the incidence recurs; false without a recurrence, which it does not create. */
    bool recurs() const;
    /** The legacy type code of the recurrence; Recurrence::RecurNone without one. */
    ushort recurrenceType() const;
    /** True if an occurrence starts on @p date in @p timeZone; false without a
        recurrence. An all-day or floating series is read on its own dates and
        wall-clock times, whatever the zone. */
    virtual bool recursOn(const QDate &date, const QTimeZone &timeZone) const;
    /** True if an occurrence starts at @p dt; false without a recurrence. */
    bool recursAt(const QDateTime &dt) const;

    /**
     * The starts of the occurrences that overlap @p date in @p timeZone,
     * including ones that began on earlier days. All-day and floating
     * occurrences are read on the start's own calendar whatever the zone (a
     * floating start's wall-clock time is the same in every zone), and the
     * starts keep the start's TimeSpec. Empty, with a
     * warning, for an invalid date.
     */
    virtual QList<QDateTime> startDateTimesForDate(
            const QDate &date, const QTimeZone &timeZone = {}) const;
    /**
     * The starts of the occurrences that run at @p datetime. Empty, with a
     * warning, for an invalid date-time.
     */
    virtual QList<QDateTime> startDateTimesForDateTime(const QDateTime &datetime) const;
    /**
     * The end of the occurrence that starts at @p startDt; @p startDt itself
     * when the incidence has a start or an end but not both.
     */
    virtual QDateTime endDateForStart(const QDateTime &startDt) const;

    // Alarms. These apply also when read-only.

    /**
     * Creates an alarm with this incidence as parent and adds it; the alarm is
     * disabled until setEnabled(true). It is of type Invalid and triggers at
     * the start (offset 0) until told otherwise:
     * @code
     * const Alarm::Ptr alarm = event->newAlarm();
     * alarm->setDisplayAlarm(QStringLiteral("Leave for the station"));
     * alarm->setStartOffset(Duration(-15 * 60));   // 15 minutes before the start
     * alarm->setEnabled(true);                     // else calendars never report it
     * @endcode
     */
    Alarm::Ptr newAlarm();
    /**
     * Appends @p alarm (duplicates allowed, a null pointer ignored); the alarm's
     * parent is not changed.
     */
    void addAlarm(const Alarm::Ptr &alarm);
    /**
     * Removes the first entry holding this very alarm object; nothing, without
     * notification, if none does.
     */
    void removeAlarm(const Alarm::Ptr &alarm);
    /** Removes all alarms; notifies and marks FieldAlarms. */
    void clearAlarms();
    /** The alarms in the order they were added. */
    Alarm::List alarms() const;
    /** True if at least one alarm is enabled. */
    bool hasEnabledAlarms() const;

    // Attachments.

    /** Appends @p attachment; ignored for an empty attachment or when read-only. */
    void addAttachment(const Attachment &attachment);
    /**
     * Removes every attachment of exactly this MIME type; applies also when read-only.
     * Without a match nothing happens and nobody is told.
     */
    void deleteAttachments(const QString &mime);
    /** Removes all attachments; applies also when read-only. */
    void clearAttachments();
    /** The attachments in the order they were added. */
    Attachment::List attachments() const;
    /** The attachments whose MIME type is exactly @p mime, in order. */
    Attachment::List attachments(const QString &mime) const;

    // Conferences. These apply also when read-only.

    /** Appends @p conference; notifies and marks FieldConferences. */
    void addConference(const Conference &conference);
    /** Replaces the conferences; notifies and marks FieldConferences. */
    void setConferences(const Conference::List &conferences);
    /** Removes all conferences; notifies and marks FieldConferences. */
    void clearConferences();
    /** The conferences in the order they were added. */
    Conference::List conferences() const;

    /**
     * The name of an icon that represents the incidence (or the occurrence
     * with @p recurrenceId).
     */
    virtual QLatin1String iconName(const QDateTime &recurrenceId = {}) const = 0;
    /** Whether the incidence can be sent in a scheduling message. */
    virtual bool supportsGroupwareCommunication() const = 0;

    /** "text/calendar" followed by the MIME types of events, to-dos and journals. */
    static QStringList mimeTypes();

    /**
     * Sets the start; when FieldDtStart is dirty afterwards, the recurrence (if any)
     * takes the new start too.
     */
    void setDtStart(const QDateTime &dt) override;
    /** Sets the all-day flag of the incidence and its recurrence; ignored when read-only. */
    void setAllDay(bool allDay) override;
    /** Shifts the start, the recurrence and the alarms from @p oldZone to @p newZone. */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;

    /**
     * Compares the shared fields, alarms, attachments, recurrence, texts,
     * classification, position, bookkeeping and conferences. The revision,
     * the local-only flag and relations other than RelTypeParent are not compared.
     */
    bool equals(const IncidenceBase &other) const override;
    /**
     * Replaces alarms, attachments and recurrence by copies of those of @p other,
     * then copies all other fields. Another kind of component gives only the common part.
     */
    IncidenceBase &assign(const IncidenceBase &other) override;

    /**
     * Writes the incidence part of the binary stream form: creation time,
     * revision, the texts with their rich-text flags, categories, resources,
     * custom status text, priority, scheduling id, position, recurrence id,
     * flags, status, secrecy, the counts of attachments, alarms and
     * conferences, the related-to map, the recurrence if there is one, and
     * the attachments, alarms and conferences. Alarm custom properties are
     * not written.
     */
    void serialize(QDataStream &out) const override;
    /**
     * Reads the incidence part directly into the data. A recurrence in the
     * stream replaces the existing one, which stays otherwise; attachments,
     * alarms (each a new alarm with this incidence as parent) and conferences
     * are replaced. A status or secrecy that is no value of its enumeration
     * reads as StatusNone or SecrecyPublic, and related-to entries of no
     * RelType value are dropped.
     */
    void deserialize(QDataStream &in) override;

protected:
    /** Assigns a unique id, runs recreate() and empties the dirty set. */
    Incidence();
    /** As above with the private object of a subclass, which this object owns. */
    explicit Incidence(IncidencePrivate &dd);
    /**
     * Copies all fields; alarms and the recurrence are copied deeply and point
     * to the new incidence. The dirty set of the copy is empty.
     */
    Incidence(const Incidence &other);
    /**
     * As above into @p dd, a new default-constructed private object of the
     * subclass, which then copies its own fields.
     */
    Incidence(const Incidence &other, IncidencePrivate &dd);

    /** Notifies and marks FieldRecurrence when @p recurrence is this incidence's recurrence. */
    void recurrenceUpdated(Recurrence *recurrence) override;

private:
    QVariantList attachmentsVariant() const;
    QVariantList conferencesVariant() const;

    Q_DECLARE_PRIVATE(Incidence)
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Incidence *)
Q_DECLARE_METATYPE(Velmora::Incidence::Ptr)

#endif
