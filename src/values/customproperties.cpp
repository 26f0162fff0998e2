#include <Velmora/customproperties.h>
#include "customproperties_p.h"

#include "streamsupport_p.h"

#include <QDataStream>

namespace Velmora {

namespace {

// "X-" followed by letters, digits and '-' only (RFC 5545 §3.8.8.2 x-name,
// without the vendor-id form's restrictions).
bool isValidName(const QByteArray &name)
{
    if (name.size() < 2 || name.at(0) != 'X' || name.at(1) != '-')
        return false;
    for (int i = 2; i < name.size(); ++i) {
        const char c = name.at(i);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool isVolatile(const QByteArray &name)
{
    return name.startsWith("X-OSTREL-VOLATILE");
}

QByteArray applicationName(const QByteArray &app, const QByteArray &key)
{
    return QByteArray("X-OSTREL-") + app + '-' + key;
}

} // namespace

CustomProperties::CustomProperties() = default;

CustomProperties::CustomProperties(const CustomProperties &other)
    : d(other.d ? new CustomPropertiesPrivate(*other.d) : nullptr)
{ }

CustomProperties::~CustomProperties() = default;

CustomProperties &CustomProperties::operator=(const CustomProperties &other)
{
    if (&other == this)
        return *this;
    if (!other.d)
        d.reset();
    else if (d)
        *d = *other.d;
    else
        d.reset(new CustomPropertiesPrivate(*other.d));
    return *this;
}

bool CustomProperties::operator==(const CustomProperties &other) const
{
    static const QMap<QByteArray, QString> empty;
    const QMap<QByteArray, QString> &properties = d ? d->m_properties : empty;
    const QMap<QByteArray, QString> &parameters = d ? d->m_propertyParameters : empty;
    const QMap<QByteArray, QString> &otherProperties = other.d ? other.d->m_properties : empty;
    const QMap<QByteArray, QString> &otherParameters =
            other.d ? other.d->m_propertyParameters : empty;

    if (properties != otherProperties)
        return false;
    // Only this object's parameters are looked up in the other, not the
    // reverse. A missing entry counts as an empty parameter text: the
    // application form stores none, while the iCalendar reader stores an
    // empty one for a property without parameters, and both mean the same.
    for (auto it = parameters.cbegin(), end = parameters.cend(); it != end; ++it) {
        if (otherParameters.value(it.key()) != it.value())
            return false;
    }
    return CustomProperties::otherProperties() == other.CustomProperties::otherProperties()
            && otherComponents() == other.otherComponents()
            && allOtherParameters() == other.allOtherParameters();
}

void CustomProperties::setCustomProperty(
        const QByteArray &app, const QByteArray &key, const QString &value)
{
    if (value.isNull() || app.isEmpty() || key.isEmpty())
        return;
    const QByteArray name = applicationName(app, key);
    if (!isValidName(name))
        return;
    customPropertyUpdate();
    if (!d)
        d.reset(new CustomPropertiesPrivate);
    if (isVolatile(name))
        d->m_volatileProperties[name] = value;
    else
        d->m_properties[name] = value;
    customPropertyUpdated();
}

void CustomProperties::removeCustomProperty(const QByteArray &app, const QByteArray &key)
{
    removeNonOstrelCustomProperty(applicationName(app, key));
}

QString CustomProperties::customProperty(const QByteArray &app, const QByteArray &key) const
{
    return nonOstrelCustomProperty(applicationName(app, key));
}

QByteArray CustomProperties::customPropertyName(const QByteArray &app, const QByteArray &key)
{
    const QByteArray name = applicationName(app, key);
    return isValidName(name) ? name : QByteArray();
}

void CustomProperties::setNonOstrelCustomProperty(
        const QByteArray &name, const QString &value, const QString &parameters)
{
    if (value.isNull() || !isValidName(name))
        return;
    customPropertyUpdate();
    if (!d)
        d.reset(new CustomPropertiesPrivate);
    if (isVolatile(name)) {
        d->m_volatileProperties[name] = value;
    } else {
        d->m_properties[name] = value;
        d->m_propertyParameters[name] = parameters;
    }
    customPropertyUpdated();
}

void CustomProperties::removeNonOstrelCustomProperty(const QByteArray &name)
{
    if (!d)
        return;
    if (d->m_properties.contains(name)) {
        customPropertyUpdate();
        d->m_properties.remove(name);
        d->m_propertyParameters.remove(name);
        customPropertyUpdated();
    } else if (d->m_volatileProperties.contains(name)) {
        customPropertyUpdate();
        d->m_volatileProperties.remove(name);
        customPropertyUpdated();
    }
}

QString CustomProperties::nonOstrelCustomProperty(const QByteArray &name) const
{
    if (!d)
        return QString();
    return isVolatile(name) ? d->m_volatileProperties.value(name) : d->m_properties.value(name);
}

QString CustomProperties::nonOstrelCustomPropertyParameters(const QByteArray &name) const
{
    return d ? d->m_propertyParameters.value(name) : QString();
}

void CustomProperties::setCustomProperties(const QMap<QByteArray, QString> &properties)
{
    bool stored = false;
    for (auto it = properties.cbegin(), end = properties.cend(); it != end; ++it) {
        if (!isValidName(it.key()))
            continue;
        if (!d)
            d.reset(new CustomPropertiesPrivate);
        const QString value = it.value().isNull() ? QString(QLatin1String("")) : it.value();
        if (isVolatile(it.key()))
            d->m_volatileProperties[it.key()] = value;
        else
            d->m_properties[it.key()] = value;
        // One notification bracket for the whole batch.
        if (!stored) {
            stored = true;
            customPropertyUpdate();
        }
    }
    if (stored)
        customPropertyUpdated();
}

QMap<QByteArray, QString> CustomProperties::customProperties() const
{
    if (!d)
        return QMap<QByteArray, QString>();
    QMap<QByteArray, QString> result = d->m_properties;
    for (auto it = d->m_volatileProperties.cbegin(), end = d->m_volatileProperties.cend();
            it != end; ++it)
        result.insert(it.key(), it.value());
    return result;
}

namespace {

QStringList withoutEmpty(const QStringList &entries)
{
    QStringList result;
    for (const QString &entry : entries) {
        if (!entry.isEmpty())
            result.append(entry);
    }
    return result;
}

} // namespace

void CustomProperties::setOtherProperties(const QStringList &lines)
{
    const QStringList kept = withoutEmpty(lines);
    if (!d && kept.isEmpty())
        return;
    customPropertyUpdate();
    if (!d)
        d.reset(new CustomPropertiesPrivate);
    d->m_otherProperties = kept;
    customPropertyUpdated();
}

QStringList CustomProperties::otherProperties() const
{
    return d ? d->m_otherProperties : QStringList();
}

void CustomProperties::setOtherComponents(const QStringList &components)
{
    const QStringList kept = withoutEmpty(components);
    if (!d && kept.isEmpty())
        return;
    customPropertyUpdate();
    if (!d)
        d.reset(new CustomPropertiesPrivate);
    d->m_otherComponents = kept;
    customPropertyUpdated();
}

void CustomProperties::setOthersSilently(const QStringList &properties,
        const QStringList &components, const QMap<QByteArray, QStringList> &parameters)
{
    const QStringList keptProperties = withoutEmpty(properties);
    const QStringList keptComponents = withoutEmpty(components);
    QMap<QByteArray, QStringList> keptParameters;
    for (auto it = parameters.cbegin(), end = parameters.cend(); it != end; ++it) {
        const QStringList kept = withoutEmpty(it.value());
        if (!it.key().isEmpty() && !kept.isEmpty())
            keptParameters.insert(it.key(), kept);
    }
    if (!d && keptProperties.isEmpty() && keptComponents.isEmpty() && keptParameters.isEmpty())
        return;
    if (!d)
        d.reset(new CustomPropertiesPrivate);
    d->m_otherProperties = keptProperties;
    d->m_otherComponents = keptComponents;
    d->m_otherParameters = keptParameters;
}

void CustomProperties::setOtherParameters(
        const QByteArray &property, const QStringList &parameters)
{
    const QStringList kept = withoutEmpty(parameters);
    if (property.isEmpty() || (kept.isEmpty() && (!d || !d->m_otherParameters.contains(property))))
        return;
    customPropertyUpdate();
    if (!d)
        d.reset(new CustomPropertiesPrivate);
    if (kept.isEmpty())
        d->m_otherParameters.remove(property);
    else
        d->m_otherParameters.insert(property, kept);
    customPropertyUpdated();
}

QStringList CustomProperties::otherParameters(const QByteArray &property) const
{
    return d ? d->m_otherParameters.value(property) : QStringList();
}

QMap<QByteArray, QStringList> CustomProperties::allOtherParameters() const
{
    return d ? d->m_otherParameters : QMap<QByteArray, QStringList>();
}

QStringList CustomProperties::otherComponents() const
{
    return d ? d->m_otherComponents : QStringList();
}

void CustomProperties::customPropertyUpdate() { }

void CustomProperties::customPropertyUpdated() { }

QDataStream &operator<<(QDataStream &out, const CustomProperties &properties)
{
    static const QMap<QByteArray, QString> empty;
    const CustomPropertiesPrivate *d = properties.d.get();
    writeMap(out, d ? d->m_properties : empty);
    writeMap(out, d ? d->m_propertyParameters : empty);
    return out;
}

QDataStream &operator>>(QDataStream &in, CustomProperties &properties)
{
    QMap<QByteArray, QString> ordinary;
    QMap<QByteArray, QString> parameters;
    readMap(in, ordinary);
    readMap(in, parameters);
    if (ordinary.isEmpty() && parameters.isEmpty()) {
        properties.d.reset();
        return in;
    }
    if (!properties.d)
        properties.d.reset(new CustomPropertiesPrivate);
    properties.d->m_properties = ordinary;
    properties.d->m_propertyParameters = parameters;
    properties.d->m_volatileProperties.clear();
    properties.d->m_otherProperties.clear();
    properties.d->m_otherComponents.clear();
    properties.d->m_otherParameters.clear();
    return in;
}

} // namespace Velmora
