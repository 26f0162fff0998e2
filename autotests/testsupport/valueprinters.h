#ifndef VELMORA_VALUEPRINTERS_H
#define VELMORA_VALUEPRINTERS_H

#include <Velmora/attendee.h>
#include <Velmora/duration.h>
#include <Velmora/period.h>
#include <Velmora/person.h>

#include <QTest>
#include <QTimeZone>

// Readable QCOMPARE failures for the value types; QTest finds these by
// argument-dependent lookup.
namespace Velmora {

inline char *toString(const Duration &duration)
{
    const QString text = QString::number(duration.value())
            + (duration.isDaily() ? QLatin1String(" days") : QLatin1String(" seconds"));
    return qstrdup(text.toUtf8().constData());
}

inline QString describe(const QDateTime &dt)
{
    return dt.toString(Qt::ISODateWithMs) + QLatin1Char(' ')
            + QString::fromUtf8(dt.timeZone().id());
}

inline char *toString(const Period &period)
{
    const QString text = QLatin1String("Period(") + describe(period.start()) + QLatin1String(", ")
            + describe(period.end())
            + (period.hasDuration() ? QLatin1String(", duration)") : QLatin1String(")"));
    return qstrdup(text.toUtf8().constData());
}

inline char *toString(const Person &person)
{
    const QString text = QLatin1String("Person(") + person.name() + QLatin1String(", ")
            + person.email() + QLatin1Char(')');
    return qstrdup(text.toUtf8().constData());
}

inline char *toString(const Attendee &attendee)
{
    const QString text = QLatin1String("Attendee(") + attendee.fullName() + QLatin1Char(')');
    return qstrdup(text.toUtf8().constData());
}

} // namespace Velmora

#endif
