#include <Velmora/person.h>
#include "person_p.h"

#include <QDataStream>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace Velmora {

Person::Person()
    : d(new PersonPrivate)
{ }

Person::Person(const QString &name, const QString &email)
    : d(new PersonPrivate)
{
    d->m_name = name;
    d->m_email = email;
}

Person::Person(const Person &other) = default;
Person::Person(Person &&other) noexcept = default;
Person::~Person() = default;
Person &Person::operator=(const Person &other) = default;

bool Person::operator==(const Person &other) const
{
    return d->m_name == other.d->m_name && d->m_email == other.d->m_email;
}

bool Person::isEmpty() const
{
    return d->m_name.isEmpty() && d->m_email.isEmpty();
}

QString Person::fullName() const
{
    const QString &name = d->m_name;
    const QString &email = d->m_email;
    if (name.isEmpty())
        return email;
    if (email.isEmpty())
        return name;

    // Anything beyond letters, digits and spaces could be read as address
    // syntax (RFC 5322 §3.2.3 specials), so such a name goes in quotes.
    static const QRegularExpression needsQuotes(QStringLiteral("[^ 0-9A-Za-z\\x{0080}-\\x{FFFF}]"));
    QString displayName = name;
    if (needsQuotes.match(displayName).hasMatch()) {
        if (!displayName.startsWith(QLatin1Char('"')))
            displayName.prepend(QLatin1Char('"'));
        if (!displayName.endsWith(QLatin1Char('"')))
            displayName.append(QLatin1Char('"'));
    }
    return displayName + QLatin1String(" <") + email + QLatin1Char('>');
}

QString Person::name() const
{
    return d->m_name;
}

void Person::setName(const QString &name)
{
    if (qAsConst(d)->m_name == name && qAsConst(d)->m_name.isNull() == name.isNull())
        return;
    d->m_name = name;
}

QString Person::email() const
{
    return d->m_email;
}

void Person::setEmail(const QString &email)
{
    const QString address = withoutMailto(email);
    if (qAsConst(d)->m_email == address && qAsConst(d)->m_email.isNull() == address.isNull())
        return;
    d->m_email = address;
}

namespace {

// The position of the first '@' outside quotes and parenthesised comments, or -1.
int addressSign(const QString &text)
{
    int depth = 0;
    bool inQuotes = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char('"')) {
            if (depth == 0)
                inQuotes = !inQuotes;
        } else if (c == QLatin1Char('@') && depth == 0 && !inQuotes) {
            return i;
        }
    }
    return -1;
}

} // namespace

Person Person::fromFullName(const QString &fullName)
{
    const int at = addressSign(fullName);
    if (at <= 0) {
        // No address to anchor on: "Name <address>" split at the angle bracket.
        const int open = fullName.indexOf(QLatin1Char('<'));
        if (open < 0)
            return Person(fullName.simplified(), QString());
        QString email = fullName.mid(open + 1);
        if (email.endsWith(QLatin1Char('>')))
            email.chop(1);
        return Person(fullName.left(open).simplified(), email.simplified());
    }

    QString name;
    QString email;

    // The local part and everything before it, read backwards from the '@'.
    // Before the '<' (if any) characters belong to the address, after it to
    // the display name. Both are collected reversed and turned round at the
    // end: putting each character in front would copy the text every time,
    // quadratic in its length.
    {
        bool inComment = false;
        bool inQuotes = false;
        bool seenOpenAngle = false;
        for (int i = at - 1; i >= 0; --i) {
            const QChar c = fullName.at(i);
            if (inComment) {
                if (c == QLatin1Char('(')) {
                    if (!name.isEmpty())
                        name.append(QLatin1Char(' '));
                    inComment = false;
                } else {
                    name.append(c);
                }
            } else if (inQuotes) {
                if (c == QLatin1Char('"'))
                    inQuotes = false;
                else if (c != QLatin1Char('\\'))
                    name.append(c);
            } else if (c == QLatin1Char(',')) {
                break;
            } else if (seenOpenAngle) {
                if (c == QLatin1Char('"'))
                    inQuotes = true;
                else
                    name.append(c);
            } else if (c == QLatin1Char('<')) {
                seenOpenAngle = true;
            } else if (c == QLatin1Char(')')) {
                if (!name.isEmpty())
                    name.append(QLatin1Char(' '));
                inComment = true;
            } else if (c != QLatin1Char(' ')) {
                email.append(c);
            }
        }
        std::reverse(name.begin(), name.end());
        std::reverse(email.begin(), email.end());
    }

    name = name.simplified();
    email = email.simplified();
    if (email.isEmpty())
        return Person(name, QString());
    email.append(QLatin1Char('@'));

    // The domain and whatever follows it. Comments may nest (RFC 5322 §3.2.2).
    {
        int commentDepth = 0;
        bool inQuotes = false;
        bool seenCloseAngle = false;
        for (int i = at + 1; i < fullName.size(); ++i) {
            const QChar c = fullName.at(i);
            if (commentDepth > 0) {
                if (c == QLatin1Char(')')) {
                    if (commentDepth == 1) {
                        if (!name.isEmpty())
                            name.append(QLatin1Char(' '));
                        commentDepth = 0;
                    } else {
                        --commentDepth;
                        name.append(c);
                    }
                } else if (c == QLatin1Char('(')) {
                    ++commentDepth;
                    name.append(c);
                } else {
                    name.append(c);
                }
            } else if (inQuotes) {
                if (c == QLatin1Char('"'))
                    inQuotes = false;
                else if (c != QLatin1Char('\\'))
                    name.append(c);
            } else if (c == QLatin1Char(',')) {
                break;
            } else if (seenCloseAngle) {
                if (c == QLatin1Char('"'))
                    inQuotes = true;
                else
                    name.append(c);
            } else if (c == QLatin1Char('>')) {
                seenCloseAngle = true;
            } else if (c == QLatin1Char('(')) {
                if (!name.isEmpty())
                    name.append(QLatin1Char(' '));
                commentDepth = 1;
            } else if (c != QLatin1Char(' ')) {
                email.append(c);
            }
        }
    }

    return Person(name.simplified(), email.simplified());
}

bool Person::isValidEmail(const QString &email)
{
    const int at = email.lastIndexOf(QLatin1Char('@'));
    const int dot = email.lastIndexOf(QLatin1Char('.'));
    return at > 0 && dot > at && email.size() - at > 4;
}

size_t qHash(const Person &key, size_t seed) noexcept
{
    return qHash(key.fullName(), seed);
}

QDebug operator<<(QDebug debug, const Person &person)
{
    const QDebugStateSaver saver(debug);
    // The name quoted and escaped, so that its own quotes and brackets cannot
    // be mistaken for the address.
    debug.nospace() << "Velmora::Person(" << person.name();
    debug.noquote() << " <" << person.email() << ">)";
    return debug;
}

QDataStream &operator<<(QDataStream &out, const Person &person)
{
    return out << person.name() << person.email() << qint32(0);
}

QDataStream &operator>>(QDataStream &in, Person &person)
{
    QString name;
    QString email;
    qint32 reserved = 0;
    in >> name >> email >> reserved;
    // The constructor keeps both texts as they are, as the stream had them.
    person = Person(name, email);
    return in;
}

} // namespace Velmora
