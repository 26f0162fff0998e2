#ifndef VELMORA_PERSON_H
#define VELMORA_PERSON_H

#include <Velmora/velmora_export.h>

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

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
    using List = QVector<Person>;

    Person();
    /** Stores both texts unchanged; a "mailto:" prefix is kept. */
    Person(const QString &name, const QString &email);
    Person(const Person &other);
    Person(Person &&other) noexcept;
    virtual ~Person();

    Person &operator=(const Person &other);
    Person &operator=(Person &&other) noexcept
    {
        swap(other);
        return *this;
    }
    void swap(Person &other) noexcept { d.swap(other.d); }

    /** Name and email compared exactly. */
    bool operator==(const Person &other) const;
    bool operator!=(const Person &other) const { return !operator==(other); }

    /** True if name and email are both empty. */
    bool isEmpty() const;

    /**
      The name and the address in the form "Name <address>", the name quoted if
      it holds characters other than letters, digits and spaces. With one of the
      two empty, the other alone.
    */
    QString fullName() const;

    QString name() const;
    void setName(const QString &name);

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

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Person)
Q_DECLARE_TYPEINFO(Velmora::Person, Q_MOVABLE_TYPE);

#endif
