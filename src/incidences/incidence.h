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
    typedef QSharedPointer<Incidence> Ptr;
    typedef QVector<Ptr> List;

    enum Status {
        StatusNone = 0,
        StatusTentative,
        StatusConfirmed,
        StatusCompleted,
        StatusNeedsAction,
        StatusCanceled,
        StatusInProcess,
        StatusDraft,
        StatusFinal,
        StatusX ///< a custom status, see customStatus()
    };
    Q_ENUM(Status)

    enum Secrecy { SecrecyPublic = 0, SecrecyPrivate = 1, SecrecyConfidential = 2 };
    Q_ENUM(Secrecy)

    /// The relation of related-to entries. Only RelTypeParent is read and
    /// written by the formats; any value is accepted as a key.
    enum RelType { RelTypeParent = 0, RelTypeChild, RelTypeSibling };

    ~Incidence() override;

    /// Assigns the content of @p other (see IncidenceBase::operator=).
    Incidence &operator=(const Incidence &other);

    /// A new heap copy of the concrete type.
    virtual Incidence *clone() const = 0;

    // Texts. The one-argument setters guess rich text with Qt::mightBeRichText.

    /// Ignored when read-only; always notifies, also for an unchanged text.
    void setDescription(const QString &description, bool isRich);
    void setDescription(const QString &description);
    QString description() const;
    bool descriptionIsRich() const;
    /// The description as HTML: the stored text when it is rich, else escaped
    /// with line breaks as "<br/>".
    QString richDescription() const;

    /// Ignored when read-only or when text and flag are both unchanged.
    void setSummary(const QString &summary, bool isRich);
    void setSummary(const QString &summary);
    QString summary() const;
    bool summaryIsRich() const;
    QString richSummary() const;

    /// Ignored when read-only or when text and flag are both unchanged.
    void setLocation(const QString &location, bool isRich);
    void setLocation(const QString &location);
    QString location() const;
    bool locationIsRich() const;
    QString richLocation() const;

    /// The HTML alternative description, kept in the "X-ALT-DESC" property;
    /// an empty text removes it.
    void setAltDescription(const QString &altDescription);
    QString altDescription() const;
    bool hasAltDescription() const;

    // Classification.

    void setCategories(const QStringList &categories);
    /// Splits @p catStr at every ',' (empty pieces stay) and trims each piece.
    void setCategories(const QString &catStr);
    QStringList categories() const;
    /// The categories joined with ",".
    QString categoriesStr() const;

    void setResources(const QStringList &resources);
    QStringList resources() const;

    /// Sets the uid of the related incidence; applies also when read-only.
    void setRelatedTo(const QString &uid, RelType relType = RelTypeParent);
    QString relatedTo(RelType relType = RelTypeParent) const;

    /// Ignored with a warning when read-only or when the type does not allow
    /// the status. Clears a custom status text.
    void setStatus(Status status);
    /// A non-empty text sets StatusX, an empty one StatusNone.
    void setCustomStatus(const QString &status);
    Status status() const;
    /// The custom status text when the status is StatusX, else a null string.
    QString customStatus() const;

    void setSecrecy(Secrecy secrecy);
    Secrecy secrecy() const;

    /// Accepts 0 (undefined) to 9; other values are ignored with a warning.
    void setPriority(int priority);
    int priority() const;

    void setColor(const QString &colorName);
    QString color() const;

    // Position. 255.0 in either coordinate means "no position".

    /// Accepts -90..90 and 255.0; NaN counts as 255.0. Others are ignored with a warning.
    void setGeoLatitude(float geolatitude);
    /// Accepts -180..180 and 255.0; NaN counts as 255.0. Others are ignored with a warning.
    void setGeoLongitude(float geolongitude);
    /// Only false has an effect: it removes the position.
    void setHasGeo(bool hasGeo);
    bool hasGeo() const;
    /// 255.0 unless both coordinates are set.
    float geoLatitude() const;
    float geoLongitude() const;

    // Bookkeeping.

    /// Stores @p created in UTC, whole seconds; ignored when read-only or local-only.
    void setCreated(const QDateTime &created);
    QDateTime created() const;

    /// Ignored when read-only or local-only.
    void setRevision(int rev);
    int revision() const;

    /// Ignored when local-only.
    void setLastModified(const QDateTime &lm) override;

    /// Sets the scheduling id, and first the uid when @p uid is not empty.
    void setSchedulingID(const QString &sid, const QString &uid = QString());
    /// The scheduling id, or the uid when none is stored.
    QString schedulingID() const;

    /// A local-only incidence keeps its creation time, revision and
    /// last-modified time unchanged. Ignored when read-only.
    void setLocalOnly(bool localOnly);
    bool localOnly() const;

    /// Also makes the recurrence read-only.
    void setReadOnly(bool readOnly) override;

    /// Makes this a new incidence: new creation and last-modified time now,
    /// a fresh uid, no scheduling id, revision 0.
    void recreate();

    // Recurrence id.

    /// Ignored when read-only.
    void setRecurrenceId(const QDateTime &recurrenceId);
    QDateTime recurrenceId() const override;
    /// Stores the this-and-future flag of an exception, without notification.
    void setThisAndFuture(bool thisAndFuture);
    bool thisAndFuture() const;
    bool hasRecurrenceId() const;
    /// The uid, followed by the ISO form of the recurrence id if there is one.
    QString instanceIdentifier() const;

    // Recurrence.

    /// The recurrence, created on first use with the incidence's recurrence
    /// start, all-day and read-only state. It stays owned by the incidence.
    Recurrence *recurrence() const;
    /// Deletes the recurrence, without notification.
    void clearRecurrence();
    /// These answer false / 0 without a recurrence and do not create one.
    bool recurs() const;
    ushort recurrenceType() const;
    virtual bool recursOn(const QDate &date, const QTimeZone &timeZone) const;
    bool recursAt(const QDateTime &dt) const;

    /// The starts of the occurrences that overlap @p date in @p timeZone,
    /// including ones that began on earlier days. All-day occurrences are
    /// read on the start's own calendar whatever the zone. Empty, with a
    /// warning, for an invalid date.
    virtual QList<QDateTime> startDateTimesForDate(
            const QDate &date, const QTimeZone &timeZone = {}) const;
    /// The starts of the occurrences that run at @p datetime. Empty, with a
    /// warning, for an invalid date-time.
    virtual QList<QDateTime> startDateTimesForDateTime(const QDateTime &datetime) const;
    /// The end of the occurrence that starts at @p startDt; @p startDt itself
    /// when the incidence has a start or an end but not both.
    virtual QDateTime endDateForStart(const QDateTime &startDt) const;

    // Alarms. These apply also when read-only.

    /// Creates an alarm with this incidence as parent and adds it.
    Alarm::Ptr newAlarm();
    /// Appends @p alarm (duplicates allowed); its parent is not changed.
    void addAlarm(const Alarm::Ptr &alarm);
    /// Removes the first entry holding this very alarm object.
    void removeAlarm(const Alarm::Ptr &alarm);
    void clearAlarms();
    Alarm::List alarms() const;
    bool hasEnabledAlarms() const;

    // Attachments.

    /// Ignored for an empty attachment or when read-only.
    void addAttachment(const Attachment &attachment);
    /// Removes every attachment of exactly this MIME type; applies also when read-only.
    void deleteAttachments(const QString &mime);
    void clearAttachments();
    Attachment::List attachments() const;
    Attachment::List attachments(const QString &mime) const;

    // Conferences. These apply also when read-only.

    void addConference(const Conference &conference);
    void setConferences(const Conference::List &conferences);
    void clearConferences();
    Conference::List conferences() const;

    /// The name of an icon that represents the incidence (or the occurrence
    /// with @p recurrenceId).
    virtual QLatin1String iconName(const QDateTime &recurrenceId = {}) const = 0;
    /// Whether the incidence can be sent in a scheduling message.
    virtual bool supportsGroupwareCommunication() const = 0;

    /// "text/calendar" followed by the MIME types of events, to-dos and journals.
    static QStringList mimeTypes();

    void setDtStart(const QDateTime &dt) override;
    void setAllDay(bool allDay) override;
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;

    bool equals(const IncidenceBase &other) const override;
    IncidenceBase &assign(const IncidenceBase &other) override;

    void serialize(QDataStream &out) const override;
    void deserialize(QDataStream &in) override;

protected:
    /// Assign a unique id, run recreate() and empty the dirty set.
    Incidence();
    explicit Incidence(IncidencePrivate &dd);
    /// Copy all fields; alarms and the recurrence are copied deeply and point
    /// to the new incidence. The dirty set of the copy is empty.
    Incidence(const Incidence &other);
    /// As above into @p dd, a new default-constructed private object of the
    /// subclass, which then copies its own fields.
    Incidence(const Incidence &other, IncidencePrivate &dd);

    /// Marks FieldRecurrence when @p recurrence is this incidence's recurrence.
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
