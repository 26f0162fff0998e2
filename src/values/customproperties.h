#ifndef VELMORA_CUSTOMPROPERTIES_H
#define VELMORA_CUSTOMPROPERTIES_H

#include <Velmora/velmora_export.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class QDataStream;

namespace Velmora {

class CustomPropertiesPrivate;

/**
  The non-standard ("X-") properties of a calendar object.

  Applications keep their own data under names built from an application id and
  a key ("X-OSTREL-<app>-<key>"); other X- properties keep their parameter text
  as well, so that a writer can reproduce them. Properties whose name begins with
  "X-OSTREL-VOLATILE" live in memory only and are never saved.

  A valid name is "X-" followed by ASCII letters, digits and '-' only. Invalid
  names, null values and empty application ids or keys are ignored silently.
  Every accepted change is bracketed by customPropertyUpdate() and
  customPropertyUpdated(), which subclasses override to notify their observers.
*/
class VELMORA_EXPORT CustomProperties
{
public:
    /** An empty store. */
    CustomProperties();
    /** Copies all properties; no hook is called. */
    CustomProperties(const CustomProperties &other);
    /** Destroys the store; no hook is called. */
    virtual ~CustomProperties();

    /** Copies all properties; no hook is called. */
    CustomProperties &operator=(const CustomProperties &other);

    /**
      True if every ordinary property and every parameter text of this object is
      found with the same value in @p other, both hold as many ordinary
      properties, and both hold the same other properties, components and
      parameters in the same order. Volatile properties are not compared. Extra parameter texts in
      @p other do not count, so the comparison is not symmetric.
    */
    bool operator==(const CustomProperties &other) const;
    /** The negation of operator==(), so not symmetric either. */
    bool operator!=(const CustomProperties &other) const { return !operator==(other); }

    /**
      Stores @p value under the name built from @p app and @p key. Does nothing if
      @p value is a null string (an empty one is stored), if @p app or @p key is
      empty, or if the built name is invalid.
    */
    void setCustomProperty(const QByteArray &app, const QByteArray &key, const QString &value);
    /**
      Removes the property under the name built from @p app and @p key, as
      removeNonOstrelCustomProperty() does; nothing happens if it is absent.
    */
    void removeCustomProperty(const QByteArray &app, const QByteArray &key);
    /** The value under the name built from @p app and @p key; null if absent. */
    QString customProperty(const QByteArray &app, const QByteArray &key) const;

    /** "X-OSTREL-<app>-<key>", or a null byte array if that is not a valid name. */
    static QByteArray customPropertyName(const QByteArray &app, const QByteArray &key);

    /**
      Stores a property under its full X- name with its parameter text (for
      example "FMTTYPE=text/html"). Does nothing if @p value is a null string or
      @p name is invalid. A volatile property keeps no parameters.
    */
    void setNonOstrelCustomProperty(
            const QByteArray &name, const QString &value, const QString &parameters = QString());
    /**
      Removes the property and its parameters. If it is absent, nothing happens
      and no hook is called.
    */
    void removeNonOstrelCustomProperty(const QByteArray &name);
    /** The value of the property @p name; null if absent. */
    QString nonOstrelCustomProperty(const QByteArray &name) const;
    /** The parameter text of the property @p name; null if absent. */
    QString nonOstrelCustomPropertyParameters(const QByteArray &name) const;

    /**
      Adds the given properties to those already present; entries with invalid
      names are skipped, null values become empty ones. The hooks are called
      once for the whole batch, and not at all if nothing was stored.
    */
    void setCustomProperties(const QMap<QByteArray, QString> &properties);
    /** All ordinary and volatile properties, by name; parameters are not included. */
    QMap<QByteArray, QString> customProperties() const;

    /**
      Replaces the standard properties that the object has no field of its own
      for, such as RFC 7986's IMAGE on an event or REQUEST-STATUS, so that a
      writer can hand them back as they were read. Each entry is one whole
      iCalendar content line as libical writes it, unfolded and without its
      line end ("IMAGE;VALUE=URI;DISPLAY=BADGE:https://example.org/b.png"); the
      order is kept. Empty entries are dropped. The hooks are called once.
    */
    void setOtherProperties(const QStringList &lines);
    /** The lines set by setOtherProperties(), in their order; empty if none. */
    QStringList otherProperties() const;
    /**
      Replaces the components that the object has no field for (a VAVAILABILITY
      or an X- component of a calendar, an unknown sub-component of an event),
      each as its whole iCalendar text with CRLF line ends, in the order given.
      Empty entries are dropped. The hooks are called once.
    */
    void setOtherComponents(const QStringList &components);
    /** The components set by setOtherComponents(), in their order; empty if none. */
    QStringList otherComponents() const;

    /**
      Replaces the parameters that the object has no field for on its property
      @p property (an upper-case name such as "ORGANIZER", "SUMMARY" or, for an
      attendee, "ATTENDEE"), so that a writer can add them back: each entry is
      one parameter "NAME=value" with its value unquoted, such as
      "SENT-BY=mailto:desk@example.org" or "LANGUAGE=de", in the order read.
      An empty list removes them. The hooks are called once.
    */
    void setOtherParameters(const QByteArray &property, const QStringList &parameters);
    /** The parameters set for @p property by setOtherParameters(); empty if none. */
    QStringList otherParameters(const QByteArray &property) const;
    /** All parameters set by setOtherParameters(), by property name. */
    QMap<QByteArray, QStringList> allOtherParameters() const;

protected:
    /**
      Replaces the other properties and components as setOtherProperties() and
      setOtherComponents() do, without calling the hooks; for readers of the
      binary stream form.
    */
    void setOthersSilently(const QStringList &properties, const QStringList &components,
            const QMap<QByteArray, QStringList> &parameters);

    /** Called before every change. Does nothing here. */
    virtual void customPropertyUpdate();
    /** Called after every change. Does nothing here. */
    virtual void customPropertyUpdated();

private:
    friend VELMORA_EXPORT QDataStream &operator<<(
            QDataStream &out, const CustomProperties &properties);
    friend VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, CustomProperties &properties);

    // Created on the first store, so that objects without X- properties (most
    // incidences) carry a null pointer only.
    std::unique_ptr<CustomPropertiesPrivate> d;
};

/**
  Writes the ordinary properties and then the parameter texts of @p properties
  to @p out in the binary stream format, each as a map from name (QByteArray)
  to text (QString): a quint32 count, then the entries in ascending name order.
  Volatile properties are not written, nor are the other properties,
  components and parameters (an incidence's stream carries those itself, also
  for its attendees).
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const CustomProperties &properties);
/**
  Reads properties written by operator<<() into @p properties: both maps are
  replaced as read, and the volatile properties and the other properties,
  components and parameters are dropped. No hook is called.
  A map cut short by a stream error reads as empty.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, CustomProperties &properties);

} // namespace Velmora

#endif
