#include <Velmora/conference.h>
#include "conference_p.h"

#include "streamsupport_p.h"

#include <QDataStream>
#include <QDebug>

namespace Velmora {

Conference::Conference()
    : d(new ConferencePrivate)
{ }

Conference::Conference(
        const QUrl &uri, const QString &label, const QStringList &features, const QString &language)
    : d(new ConferencePrivate)
{
    d->m_label = label;
    d->m_language = language;
    d->m_features = features;
    d->m_uri = uri;
}

Conference::Conference(const Conference &other) = default;
Conference::Conference(Conference &&other) noexcept = default;
Conference::~Conference() = default;
Conference &Conference::operator=(const Conference &other) = default;

bool Conference::operator==(const Conference &other) const
{
    return d->m_label == other.d->m_label && d->m_language == other.d->m_language
            && d->m_features == other.d->m_features && d->m_uri == other.d->m_uri;
}

bool Conference::isNull() const
{
    return !d->m_uri.isValid() && d->m_label.isNull();
}

QUrl Conference::uri() const
{
    return d->m_uri;
}

void Conference::setUri(const QUrl &uri)
{
    d->m_uri = uri;
}

QString Conference::label() const
{
    return d->m_label;
}

void Conference::setLabel(const QString &label)
{
    d->m_label = label;
}

QStringList Conference::features() const
{
    return d->m_features;
}

void Conference::setFeatures(const QStringList &features)
{
    d->m_features = features;
}

void Conference::addFeature(const QString &feature)
{
    d->m_features.append(feature);
}

void Conference::removeFeature(const QString &feature)
{
    d->m_features.removeAll(feature);
}

QString Conference::language() const
{
    return d->m_language;
}

void Conference::setLanguage(const QString &language)
{
    d->m_language = language;
}

void Conference::setCustomProperty(const QByteArray &name, const QString &value)
{
    d->m_customProperties.setNonOstrelCustomProperty(name, value, QString());
}

CustomProperties &Conference::customProperties()
{
    return d->m_customProperties;
}

const CustomProperties &Conference::customProperties() const
{
    return d->m_customProperties;
}

QDebug operator<<(QDebug debug, const Conference &conference)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Velmora::Conference(" << conference.label();
    debug.noquote() << " <" << conference.uri().toString() << '>';
    if (!conference.features().isEmpty())
        debug << ", features " << conference.features().join(QLatin1Char(','));
    if (!conference.language().isEmpty())
        debug.quote() << ", language " << conference.language();
    debug << ')';
    return debug;
}

QDataStream &operator<<(QDataStream &out, const Conference &conference)
{
    out << conference.uri() << conference.label();
    writeList(out, conference.features());
    return out << conference.language() << conference.customProperties();
}

QDataStream &operator>>(QDataStream &in, Conference &conference)
{
    QUrl uri;
    QString label;
    QStringList features;
    QString language;
    readUrl(in, uri);
    in >> label;
    readList(in, features);
    in >> language;
    Conference read(uri, label, features, language);
    in >> read.customProperties();
    conference = read;
    return in;
}

} // namespace Velmora
