#include "valueprinters.h"

#include <Velmora/person.h>

#include <QMetaProperty>
#include <QTest>

using Velmora::Person;

class tst_Person : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromFullName_data();
    void fromFullName();
    void fullName_data();
    void fullName();
    void fullNameReadsBack_data();
    void fullNameReadsBack();
    void isValidEmail_data();
    void isValidEmail();
    void mailtoPrefix();
    void equalityAndHash();
    void copyOnWrite();
    void metaObject();
};

void tst_Person::fromFullName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("name and address in angle brackets")
            << s("Jane Doe <jane@example.org>") << s("Jane Doe") << s("jane@example.org");
    QTest::newRow("quoted name keeps its comma, loses the quotes")
            << s("\"Doe, Jane\" <jane@example.org>") << s("Doe, Jane") << s("jane@example.org");
    QTest::newRow("comment after the address is the name")
            << s("jane@example.org (Jane Doe)") << s("Jane Doe") << s("jane@example.org");
    QTest::newRow("comment before the address is the name")
            << s("(Jane Doe) jane@example.org") << s("Jane Doe") << s("jane@example.org");
    QTest::newRow("nested comment keeps inner parentheses")
            << s("jane@example.org (Jane (JD) Doe)") << s("Jane (JD) Doe") << s("jane@example.org");
    QTest::newRow("bare address") << s("jane@example.org") << QString() << s("jane@example.org");
    QTest::newRow("no address sign: all of it is the name")
            << s("Jane Doe") << s("Jane Doe") << QString();
    QTest::newRow("'@' only in a comment is no address sign")
            << s("Jane (jane@home)") << s("Jane (jane@home)") << QString();
    QTest::newRow("'@' first takes the no-address path")
            << s("@home <jane>") << s("@home") << s("jane");
    QTest::newRow("only the first address of a list")
            << s("Jane <jane@example.org>, John <john@example.org>") << s("Jane")
            << s("jane@example.org");
    QTest::newRow("list of bare addresses")
            << s("jane@example.org, john@example.org") << QString() << s("jane@example.org");
    QTest::newRow("'@' in the quoted name is skipped")
            << s("\"jane@work\" <jane@example.org>") << s("jane@work") << s("jane@example.org");
    QTest::newRow("quoted name after the address drops backslashes")
            << s("<jane@example.org> \"Jane \\Doe\"") << s("Jane Doe") << s("jane@example.org");
    QTest::newRow("whitespace is simplified")
            << s("  Jane \t  Doe   <jane@example.org>  ") << s("Jane Doe") << s("jane@example.org");
    QTest::newRow("empty local part gives the name only")
            << s("Jane <@example.org>") << s("Jane") << QString();
    QTest::newRow("non-ASCII name")
            << s("Jürgen Müller <jm@example.de>") << s("Jürgen Müller") << s("jm@example.de");
    QTest::newRow("empty text") << QString() << QString() << QString();
    // A megabyte of address text reads in linear time.
    const QString longName = QStringLiteral("Jane Doe ").repeated(58255).trimmed();
    const QString longAddress = QStringLiteral("jane.doe").repeated(65536) + s("@example.org");
    QTest::newRow("megabyte: quoted name and address")
            << QLatin1Char('"') + longName + s("\" <") + longAddress + QLatin1Char('>') << longName
            << longAddress;
    QTest::newRow("megabyte: comment before the address")
            << QLatin1Char('(') + longName + s(") ") + longAddress << longName << longAddress;
}

void tst_Person::fromFullName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, email);

    const Person person = Person::fromFullName(text);
    QCOMPARE(person.name(), name);
    QCOMPARE(person.email(), email);
}

void tst_Person::fullName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("expected");
    // Whether fromFullName() of the result gives name and email back.
    QTest::addColumn<bool>("readsBack");

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    const QString email = s("jane@example.org");
    QTest::newRow("name and email")
            << s("Jane Doe") << email << s("Jane Doe <jane@example.org>") << true;
    QTest::newRow("comma gets quotes")
            << s("Doe, Jane") << email << s("\"Doe, Jane\" <jane@example.org>") << true;
    QTest::newRow("dot gets quotes")
            << s("J. Doe") << email << s("\"J. Doe\" <jane@example.org>") << true;
    QTest::newRow("letters, digits and non-ASCII letters need no quotes")
            << s("Jürgen Müller 2") << email << s("Jürgen Müller 2 <jane@example.org>") << true;
    QTest::newRow("already quoted name gets no second pair")
            << s("\"Doe, Jane\"") << email << s("\"Doe, Jane\" <jane@example.org>") << false;
    QTest::newRow("a leading quote only is completed")
            << s("\"Jane") << email << s("\"Jane\" <jane@example.org>") << false;
    // Outside the Basic Multilingual Plane, so outside U+0080..U+FFFF.
    QTest::newRow("emoji gets quotes")
            << s("Jane \U0001F600") << email << s("\"Jane \U0001F600\" <jane@example.org>") << true;
    QTest::newRow("name only") << s("Doe, Jane") << QString() << s("Doe, Jane") << false;
    QTest::newRow("email only") << QString() << email << email << true;
    QTest::newRow("both empty") << QString() << QString() << QString() << true;
}

void tst_Person::fullName()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, expected);

    QCOMPARE(Person(name, email).fullName(), expected);
}

void tst_Person::fullNameReadsBack_data()
{
    fullName_data();
}

void tst_Person::fullNameReadsBack()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(bool, readsBack);
    if (!readsBack)
        QSKIP("The text form does not keep this name exactly");

    const Person person(name, email);
    QCOMPARE(Person::fromFullName(person.fullName()), person);
}

void tst_Person::isValidEmail_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");

    QTest::newRow("one-letter and two-letter labels") << QStringLiteral("jane@x.de") << true;
    QTest::newRow("no dot after the @") << QStringLiteral("jane@example") << false;
    QTest::newRow("dot only before the @") << QStringLiteral("jane.doe@example") << false;
    QTest::newRow("@ first") << QStringLiteral("@x.de") << false;
    QTest::newRow("four characters from the @") << QStringLiteral("jane@x.d") << false;
    QTest::newRow("five characters from the @") << QStringLiteral("j@xy.d") << true;
    QTest::newRow("the last @ counts") << QStringLiteral("a@b.c@x.d") << false;
    QTest::newRow("no @") << QStringLiteral("jane.example.org") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_Person::isValidEmail()
{
    QFETCH(QString, email);
    QFETCH(bool, valid);
    QCOMPARE(Person::isValidEmail(email), valid);
}

void tst_Person::mailtoPrefix()
{
    Person person;
    person.setEmail(QStringLiteral("MAILTO:jane@example.org"));
    QCOMPARE(person.email(), QStringLiteral("jane@example.org"));
    person.setEmail(QStringLiteral("mailto:"));
    QCOMPARE(person.email(), QString());
    person.setEmail(QStringLiteral("jane@mailto.org"));
    QCOMPARE(person.email(), QStringLiteral("jane@mailto.org"));

    // The constructor and setName store their text as given.
    const Person constructed(QStringLiteral("mailto:x"), QStringLiteral("MAILTO:jane@example.org"));
    QCOMPARE(constructed.name(), QStringLiteral("mailto:x"));
    QCOMPARE(constructed.email(), QStringLiteral("MAILTO:jane@example.org"));
    person.setName(QStringLiteral("MAILTO:jane"));
    QCOMPARE(person.name(), QStringLiteral("MAILTO:jane"));
}

void tst_Person::equalityAndHash()
{
    const Person jane(QStringLiteral("Jane"), QStringLiteral("jane@example.org"));
    QCOMPARE(jane, Person(QStringLiteral("Jane"), QStringLiteral("jane@example.org")));
    QVERIFY(jane != Person(QStringLiteral("jane"), QStringLiteral("jane@example.org")));
    QVERIFY(jane != Person(QStringLiteral("Jane"), QStringLiteral("Jane@example.org")));
    QCOMPARE(qHash(jane), qHash(jane.fullName()));

    QVERIFY(Person().isEmpty());
    QVERIFY(Person(QLatin1String(""), QLatin1String("")).isEmpty());
    QVERIFY(!Person(QString(), QStringLiteral("jane@example.org")).isEmpty());
}

void tst_Person::copyOnWrite()
{
    Person original(QStringLiteral("Jane"), QStringLiteral("jane@example.org"));
    Person copy = original;
    copy.setName(QStringLiteral("John"));
    copy.setEmail(QStringLiteral("john@example.org"));
    QCOMPARE(original.name(), QStringLiteral("Jane"));
    QCOMPARE(original.email(), QStringLiteral("jane@example.org"));

    Person moved = std::move(copy);
    QCOMPARE(moved.name(), QStringLiteral("John"));
    original = moved;
    QCOMPARE(original, moved);
}

void tst_Person::metaObject()
{
    QCOMPARE(
            QByteArray(QMetaType::fromType<Person>().name()), QByteArrayLiteral("Velmora::Person"));

    const QMetaObject &mo = Person::staticMetaObject;
    QStringList names;
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
        names << QString::fromLatin1(mo.property(i).name());
    QCOMPARE(names,
            QStringList({QStringLiteral("isEmpty"), QStringLiteral("fullName"),
                    QStringLiteral("name"), QStringLiteral("email")}));

    Person person;
    const QMetaProperty email = mo.property(mo.indexOfProperty("email"));
    QVERIFY(email.writeOnGadget(&person, QStringLiteral("mailto:jane@example.org")));
    QCOMPARE(person.email(), QStringLiteral("jane@example.org"));
    QVERIFY(!mo.property(mo.indexOfProperty("fullName")).isWritable());
    QCOMPARE(mo.property(mo.indexOfProperty("fullName")).readOnGadget(&person).toString(),
            QStringLiteral("jane@example.org"));
}

QTEST_GUILESS_MAIN(tst_Person)
#include "tst_person.moc"
