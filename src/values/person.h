#ifndef VELMORA_PERSON_H
#define VELMORA_PERSON_H

#include <Velmora/velmora_export.h>

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

class QDataStream;
class QDebug;

namespace Velmora {

class PersonPrivate;

/**
  A display name and an e-mail address: an organizer, a calendar owner or the
  recipient of a mail alarm. Implicitly shared.
*/
class VELMORA_EXPORT Person
{
    Q_GADGET
    Q_PROPERTY(bool isEmpty READ isEmpty)
    Q_PROPERTY(QString fullName READ fullName)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString email READ email WRITE setEmail)

public:
    /** A list of persons. */
    using List = QVector<Person>;

    /** An empty person: name and email are null strings. */
    Person();
    /** Stores both texts unchanged; a "mailto:" prefix is kept. */
    Person(const QString &name, const QString &email);
    /** A copy sharing the data of @p other until one of them is changed. */
    Person(const Person &other);
    /** Takes over the data of @p other, which may then only be assigned to or destroyed. */
    Person(Person &&other) noexcept;
    /** Releases this person's reference to the shared data. */
    virtual ~Person();

    /** Shares the data of @p other until one of them is changed. */
    Person &operator=(const Person &other);
    /** Takes over the data of @p other by swapping. */
    Person &operator=(Person &&other) noexcept
    {
        swap(other);
        return *this;
    }
    /** Exchanges the data of this person and @p other; never fails. */
    void swap(Person &other) noexcept { d.swap(other.d); }

    /** Name and email compared exactly (case-sensitive). */
    bool operator==(const Person &other) const;
    /** The negation of operator==(). */
    bool operator!=(const Person &other) const { return !operator==(other); }

    /** True if name and email are both empty. */
    bool isEmpty() const;

    /**
      The name and the address in the form "Name <address>", the name quoted if
      it holds characters other than letters, digits and spaces. With one of the
      two empty, the other alone.
    */
    QString fullName() const;

    /** The display name, as stored. */
    QString name() const;
    /** Stores @p name unchanged. */
    void setName(const QString &name);

    /** The e-mail address, without a "mailto:" prefix unless the constructor was given one. */
    QString email() const;
    /** Stores @p email without a leading "mailto:" (in any letter case). */
    void setEmail(const QString &email);

    /**
      Splits an address text such as "Jane Doe <jane@example.org>" or
      "jane@example.org (Jane Doe)" into name and address. Only the first address
      of a comma-separated list is read. Text without an address becomes the name.
    */
    static Person fromFullName(const QString &fullName);

    /**
      A cheap plausibility test: the last '@' stands after the first character,
      the last '.' after that '@', and at least four characters follow the '@'.
    */
    static bool isValidEmail(const QString &email);

private:

    QSharedDataPointer<PersonPrivate> d;
};

/** The string hash of fullName(), mixed with @p seed. */
VELMORA_EXPORT size_t qHash(const Person &key, size_t seed = 0) noexcept;

/**
  Writes the quoted name and the address in angle brackets to @p debug, such as
  'Velmora::Person("Jane Doe" <jane@example.org>)'; an empty person prints as
  'Velmora::Person("" <>)'.
*/
VELMORA_EXPORT QDebug operator<<(QDebug debug, const Person &person);

/**
  Writes @p person to @p out in the binary stream format: name and email
  (QString each), then a reserved qint32 0.
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Person &person);
/**
  Reads a person written by operator<<() into @p person, storing name and email
  unchanged and skipping the reserved field. Fields past the end of a truncated
  stream read as null strings; the stream's status reports the error.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Person &person);

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Person)
Q_DECLARE_TYPEINFO(Velmora::Person, Q_MOVABLE_TYPE);

#endif
