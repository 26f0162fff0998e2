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
    using List = QVector<Conference>;

    Conference();
    Conference(const QUrl &uri, const QString &label, const QStringList &features = QStringList(),
            const QString &language = QString());
    Conference(const Conference &other);
    Conference(Conference &&other) noexcept;
    ~Conference();

    Conference &operator=(const Conference &other);
    Conference &operator=(Conference &&other) noexcept
    {
        swap(other);
        return *this;
    }
    void swap(Conference &other) noexcept { d.swap(other.d); }

    /** Compares label, language, features (in order) and URI; not the custom properties. */
    bool operator==(const Conference &other) const;
    bool operator!=(const Conference &other) const { return !operator==(other); }

    /** True if the URI is not valid and the label is a null string. */
    bool isNull() const;

    QUrl uri() const;
    void setUri(const QUrl &uri);

    QString label() const;
    void setLabel(const QString &label);

    QStringList features() const;
    void setFeatures(const QStringList &features);
    /** Appends @p feature, even if it is already listed. */
    void addFeature(const QString &feature);
    /** Removes every occurrence of @p feature. */
    void removeFeature(const QString &feature);

    QString language() const;
    void setLanguage(const QString &language);

    /** Sets the X- property @p name with no parameters. */
    void setCustomProperty(const QByteArray &name, const QString &value);
    CustomProperties &customProperties();
    const CustomProperties &customProperties() const;

private:

    QSharedDataPointer<ConferencePrivate> d;
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Conference)
Q_DECLARE_TYPEINFO(Velmora::Conference, Q_MOVABLE_TYPE);

#endif
