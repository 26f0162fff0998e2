#ifndef VELMORA_CONFERENCE_H
#define VELMORA_CONFERENCE_H

#include <Velmora/customproperties.h>
#include <Velmora/velmora_export.h>

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

class QDataStream;
class QDebug;

namespace Velmora {

class ConferencePrivate;

/**
  A way to join an online meeting: a URI with a label, the features it offers
  (such as "AUDIO" or "VIDEO") and its language (RFC 7986 §5.11). Implicitly
  shared.
*/
class VELMORA_EXPORT Conference
{
    Q_GADGET
    Q_PROPERTY(bool isNull READ isNull)
    Q_PROPERTY(QStringList features READ features WRITE setFeatures)
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(QUrl uri READ uri WRITE setUri)
    Q_PROPERTY(QString language READ language WRITE setLanguage)

public:
    /** A list of conferences. */
    using List = QVector<Conference>;

    /** A null conference: no URI, no label, no features, no language. */
    Conference();
    /** A conference joined at @p uri, shown as @p label; all values are stored unchecked. */
    Conference(const QUrl &uri, const QString &label, const QStringList &features = QStringList(),
            const QString &language = QString());
    /** A copy sharing the data of @p other until one of them is changed. */
    Conference(const Conference &other);
    /** Takes over the data of @p other, which may then only be assigned to or destroyed. */
    Conference(Conference &&other) noexcept;
    /** Releases this conference's reference to the shared data. */
    ~Conference();

    /** Shares the data of @p other until one of them is changed. */
    Conference &operator=(const Conference &other);
    /** Takes over the data of @p other by swapping. */
    Conference &operator=(Conference &&other) noexcept
    {
        swap(other);
        return *this;
    }
    /** Exchanges the data of this conference and @p other; never fails. */
    void swap(Conference &other) noexcept { d.swap(other.d); }

    /** Compares label, language, features (in order) and URI; not the custom properties. */
    bool operator==(const Conference &other) const;
    /** The negation of operator==(). */
    bool operator!=(const Conference &other) const { return !operator==(other); }

    /** True if the URI is not valid and the label is a null string. */
    bool isNull() const;

    /** The URI to join the meeting with, such as a https: or tel: URI. */
    QUrl uri() const;
    /** Stores @p uri unchecked; an invalid URI is kept as it is. */
    void setUri(const QUrl &uri);

    /** The text to show for the conference; null unless set. */
    QString label() const;
    /** Stores the label unchanged. */
    void setLabel(const QString &label);

    /** The features the URI offers, such as "AUDIO", "VIDEO" or "CHAT", in the order given. */
    QStringList features() const;
    /** Replaces the features; duplicates are kept. */
    void setFeatures(const QStringList &features);
    /** Appends @p feature, even if it is already listed. */
    void addFeature(const QString &feature);
    /** Removes every occurrence of @p feature. */
    void removeFeature(const QString &feature);

    /** The language of the conference, a language tag such as "en" (RFC 5646); null unless set. */
    QString language() const;
    /** Stores the language tag unchecked. */
    void setLanguage(const QString &language);

    /**
      Sets the X- property @p name with no parameters, as
      CustomProperties::setNonOstrelCustomProperty() does: ignored for an invalid
      name or a null value.
    */
    void setCustomProperty(const QByteArray &name, const QString &value);
    /** The conference's own X- properties, for changing them. */
    CustomProperties &customProperties();
    /** The conference's own X- properties. */
    const CustomProperties &customProperties() const;

private:

    QSharedDataPointer<ConferencePrivate> d;
};

/**
  Writes the quoted label and the URI in angle brackets to @p debug, then the
  features and the language if set, such as 'Velmora::Conference("Team call"
  <https://meet.example.org/42>, features AUDIO,VIDEO, language "en")'.
*/
VELMORA_EXPORT QDebug operator<<(QDebug debug, const Conference &conference);

/**
  Writes @p conference to @p out in the binary stream format: URI (QUrl),
  label, features (a quint32 count, then each QString), language and the
  custom properties.
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Conference &conference);
/**
  Reads a conference written by operator<<() into a new conference, which then
  replaces @p conference. A URI that does not parse as a valid URL reads as an
  empty one, any other as its fully encoded form reads, so that it equals the
  URI it writes as; a feature list cut short by a stream error reads as empty,
  and the stream's status reports the error.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Conference &conference);

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Conference)
Q_DECLARE_TYPEINFO(Velmora::Conference, Q_MOVABLE_TYPE);

#endif
