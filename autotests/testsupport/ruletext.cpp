#include "ruletext.h"

#include "zonedtime_p.h"

#include <QMap>

namespace VelmoraTest {

using Velmora::RecurrenceRule;

namespace {

QList<int> intList(const QString &value)
{
    QList<int> list;
    for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list.append(part.toInt());
    return list;
}

short weekday(const QString &code)
{
    static const QStringList codes {QStringLiteral("MO"), QStringLiteral("TU"),
            QStringLiteral("WE"), QStringLiteral("TH"), QStringLiteral("FR"), QStringLiteral("SA"),
            QStringLiteral("SU")};
    return short(codes.indexOf(code) + 1);
}

} // namespace

std::unique_ptr<RecurrenceRule> ruleFromText(const QString &text, const QDateTime &start)
{
    static const QMap<QString, RecurrenceRule::PeriodType> periods {
            {QStringLiteral("SECONDLY"), RecurrenceRule::PeriodSecondly},
            {QStringLiteral("MINUTELY"), RecurrenceRule::PeriodMinutely},
            {QStringLiteral("HOURLY"), RecurrenceRule::PeriodHourly},
            {QStringLiteral("DAILY"), RecurrenceRule::PeriodDaily},
            {QStringLiteral("WEEKLY"), RecurrenceRule::PeriodWeekly},
            {QStringLiteral("MONTHLY"), RecurrenceRule::PeriodMonthly},
            {QStringLiteral("YEARLY"), RecurrenceRule::PeriodYearly},
    };
    auto rule = std::make_unique<RecurrenceRule>();
    rule->setStartDt(start);
    rule->setFrequency(1);
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        const QString value = part.section(QLatin1Char('='), 1);
        if (key == QLatin1String("FREQ")) {
            rule->setRecurrenceType(periods.value(value, RecurrenceRule::PeriodNone));
        } else if (key == QLatin1String("INTERVAL")) {
            rule->setFrequency(value.toInt());
        } else if (key == QLatin1String("COUNT")) {
            rule->setDuration(value.toInt());
        } else if (key == QLatin1String("UNTIL")) {
            QDateTime until;
            if (value.endsWith(QLatin1Char('Z'))) {
                until = QDateTime::fromString(value.left(15), QStringLiteral("yyyyMMddTHHmmss"));
                until.setTimeSpec(Qt::UTC);
            } else {
                const QDateTime fields =
                        QDateTime::fromString(value, QStringLiteral("yyyyMMddTHHmmss"));
                until = Velmora::makeDateTime(fields.date(), fields.time(), start);
            }
            rule->setEndDt(until);
        } else if (key == QLatin1String("BYSECOND")) {
            rule->setBySeconds(intList(value));
        } else if (key == QLatin1String("BYMINUTE")) {
            rule->setByMinutes(intList(value));
        } else if (key == QLatin1String("BYHOUR")) {
            rule->setByHours(intList(value));
        } else if (key == QLatin1String("BYMONTHDAY")) {
            rule->setByMonthDays(intList(value));
        } else if (key == QLatin1String("BYYEARDAY")) {
            rule->setByYearDays(intList(value));
        } else if (key == QLatin1String("BYWEEKNO")) {
            rule->setByWeekNumbers(intList(value));
        } else if (key == QLatin1String("BYMONTH")) {
            rule->setByMonths(intList(value));
        } else if (key == QLatin1String("BYSETPOS")) {
            rule->setBySetPos(intList(value));
        } else if (key == QLatin1String("WKST")) {
            bool number = false;
            const int day = value.toInt(&number);
            rule->setWeekStart(number ? short(day) : weekday(value));
        } else if (key == QLatin1String("BYDAY")) {
            QList<RecurrenceRule::WDayPos> days;
            for (const QString &day : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                days.append(RecurrenceRule::WDayPos(
                        day.left(day.size() - 2).toInt(), weekday(day.right(2))));
            }
            rule->setByDays(days);
        }
    }
    return rule;
}

QDateTime wallClock(const QTimeZone &zone, const QString &text)
{
    if (text.endsWith(QLatin1Char('Z')) || text.indexOf(QLatin1Char('+'), 10) > 0
            || text.indexOf(QLatin1Char('-'), 11) > 0)
        return QDateTime::fromString(text, Qt::ISODate).toTimeZone(zone);
    const QDateTime fields = QDateTime::fromString(text, Qt::ISODate);
    return Velmora::makeDateTime(fields.date(), fields.time(), zone);
}

QList<QDateTime> dateTimes(const QTimeZone &zone, const QTime &defaultTime, const QString &tokens)
{
    QList<QDateTime> list;
    const auto single = [&](const QString &token) {
        if (token.contains(QLatin1Char('T')))
            return wallClock(zone, token);
        return Velmora::makeDateTime(QDate::fromString(token, Qt::ISODate), defaultTime, zone);
    };
    for (const QString &token : tokens.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = token.split(QLatin1Char('/'));
        if (parts.size() != 3) {
            list.append(single(token));
            continue;
        }
        const QDateTime first = single(parts[0]);
        const int step = parts[1].chopped(1).toInt();
        const QChar unit = parts[1].back();
        const int count = parts[2].toInt();
        for (int i = 0; i < count; ++i) {
            if (unit == QLatin1Char('d'))
                list.append(Velmora::makeDateTime(
                        first.date().addDays(qint64(i) * step), first.time(), zone));
            else if (unit == QLatin1Char('m'))
                list.append(first.addSecs(qint64(i) * step * 60));
            else
                list.append(first.addSecs(qint64(i) * step * 3600));
        }
    }
    return list;
}

} // namespace VelmoraTest
