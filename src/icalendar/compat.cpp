#include "compat_p.h"

#include "logging_p.h"
#include "zonedtime_p.h"

#include <Velmora/alarm.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace Velmora {

namespace {

// The version fields of a Quillet product id, such as "3.1.2" in
// "-//Ostrel//NONSGML Quillet 3.1.2//EN", as one number
// (3.1.2 is 30102), with the release word that may follow the version.
struct QuilletVersion
{
    bool found = false;
    int number = 0;
    QString release;
};

QuilletVersion quilletVersion(const QString &productId, int quilletPos)
{
    QuilletVersion version;
    const int versionStart = productId.indexOf(QLatin1Char(' '), quilletPos);
    if (versionStart < 0)
        return version;
    static const QRegularExpression versionEnd(QStringLiteral("[ /]"));
    const int versionStop = productId.indexOf(versionEnd, versionStart + 1);
    if (versionStop < 0)
        return version;

    version.found = true;
    const QStringList sections =
            productId.mid(versionStart + 1, versionStop - versionStart - 1).split(QLatin1Char('.'));
    // toInt() gives 0 for a missing or malformed section.
    const int major = sections.value(0).toInt();
    const int minor = sections.value(1).toInt();
    const int release = sections.value(2).toInt();
    version.number = major * 10000 + minor * 100 + release;

    const int releaseStop = productId.indexOf(QLatin1Char('/'), versionStop);
    if (releaseStop > versionStop)
        version.release = productId.mid(versionStop + 1, releaseStop - versionStop - 1);
    return version;
}

// The last day of the n-th month counted from January of year (n ≥ 0).
QDate endOfMonth(int year, qint64 monthsFromJanuary)
{
    const qint64 y = year + monthsFromJanuary / 12;
    if (y > std::numeric_limits<int>::max())
        return QDate();
    const QDate first(int(y), int(monthsFromJanuary % 12) + 1, 1);
    return first.isValid() ? first.addDays(first.daysInMonth() - 1) : QDate();
}

} // namespace

Compat::~Compat() = default;

void Compat::fixRecurrence(const Incidence::Ptr &incidence)
{
    Q_UNUSED(incidence)
}

void Compat::fixEmptySummary(const Incidence::Ptr &incidence)
{
    // A DESCRIPTION without SUMMARY is what it says for today's producers,
    // this library among them.
    Q_UNUSED(incidence)
}

namespace {

void moveDescriptionToSummary(const Incidence::Ptr &incidence)
{
    if (!incidence || !incidence->summary().isEmpty() || incidence->description().isEmpty())
        return;
    // The old producers left SUMMARY empty and put the title into
    // DESCRIPTION; its first line becomes the summary, and a one-line
    // description was nothing but that title.
    static const QRegularExpression restOfText(QStringLiteral("\n.*"));
    const QString description = incidence->description().trimmed();
    QString summary = description;
    summary.remove(restOfText);
    incidence->setSummary(summary);
    if (description == summary)
        incidence->setDescription(QString());
}

} // namespace

void CompatPre35::fixEmptySummary(const Incidence::Ptr &incidence)
{
    moveDescriptionToSummary(incidence);
}

void Compat32PrereleaseVersions::fixEmptySummary(const Incidence::Ptr &incidence)
{
    moveDescriptionToSummary(incidence);
}

void CompatOutlook9::fixEmptySummary(const Incidence::Ptr &incidence)
{
    moveDescriptionToSummary(incidence);
}

void Compat::fixAlarms(const Incidence::Ptr &incidence)
{
    Q_UNUSED(incidence)
}

void Compat::fixFloatingEnd(QDate &date)
{
    Q_UNUSED(date)
}

int Compat::fixPriority(int priority)
{
    return priority;
}

bool Compat::useTimeZoneShift() const
{
    return true;
}

void Compat::setCreatedToDtStamp(const Incidence::Ptr &incidence, const QDateTime &dtstamp)
{
    Q_UNUSED(incidence)
    Q_UNUSED(dtstamp)
}

CompatDecorator::CompatDecorator(Compat *decorated)
    : m_decorated(decorated)
{ }

CompatDecorator::~CompatDecorator() = default;

void CompatDecorator::fixRecurrence(const Incidence::Ptr &incidence)
{
    if (m_decorated)
        m_decorated->fixRecurrence(incidence);
}

void CompatDecorator::fixEmptySummary(const Incidence::Ptr &incidence)
{
    if (m_decorated)
        m_decorated->fixEmptySummary(incidence);
}

void CompatDecorator::fixAlarms(const Incidence::Ptr &incidence)
{
    if (m_decorated)
        m_decorated->fixAlarms(incidence);
}

void CompatDecorator::fixFloatingEnd(QDate &date)
{
    if (m_decorated)
        m_decorated->fixFloatingEnd(date);
}

int CompatDecorator::fixPriority(int priority)
{
    return m_decorated ? m_decorated->fixPriority(priority) : priority;
}

bool CompatDecorator::useTimeZoneShift() const
{
    return m_decorated ? m_decorated->useTimeZoneShift() : true;
}

void CompatDecorator::setCreatedToDtStamp(const Incidence::Ptr &incidence, const QDateTime &dtstamp)
{
    if (m_decorated)
        m_decorated->setCreatedToDtStamp(incidence, dtstamp);
}

void CompatPre410::setCreatedToDtStamp(const Incidence::Ptr &incidence, const QDateTime &dtstamp)
{
    // Older producers did not write CREATED; DTSTAMP is the closest record of
    // when the incidence came into being.
    if (incidence && dtstamp.isValid())
        incidence->setCreated(dtstamp);
}

void CompatPre35::fixRecurrence(const Incidence::Ptr &incidence)
{
    if (!incidence || !incidence->recurs())
        return;
    Recurrence *recurrence = incidence->recurrence();
    const RecurrenceRule *rule = recurrence->defaultRRuleConst();
    const QDateTime start = incidence->dtStart();
    if (rule && !rule->dateMatchesRules(start))
        recurrence->addExDateTime(start);
}

int CompatPre34::fixPriority(int priority)
{
    if (priority >= 1 && priority <= 5)
        return 2 * priority - 1;
    return priority;
}

void CompatPre32::fixRecurrence(const Incidence::Ptr &incidence)
{
    if (incidence && incidence->recurs()) {
        Recurrence *recurrence = incidence->recurrence();
        const int count = recurrence->duration();
        if (count > 0) {
            const qint64 fixed = qint64(count) + recurrence->exDates().count();
            recurrence->setDuration(int(std::min<qint64>(fixed, std::numeric_limits<int>::max())));
        }
    }
    CompatPre35::fixRecurrence(incidence);
}

void CompatPre31::fixRecurrence(const Incidence::Ptr &incidence)
{
    CompatPre32::fixRecurrence(incidence);
    if (!incidence || !incidence->recurs())
        return;
    RecurrenceRule *rule = incidence->recurrence()->defaultRRule();
    if (!rule)
        return;

    const QDate start = rule->startDt().date();
    const int periods = rule->duration();
    if (periods > 0 && start.isValid()) {
        // The count was one of periods (years, months, weeks), not of
        // occurrences: the rule ends with the last day of its last period.
        const qint64 k = qint64(periods - 1) * rule->frequency();
        QDate end;
        bool convert = true;
        switch (rule->recurrenceType()) {
        case RecurrenceRule::PeriodYearly:
            if (start.year() + k <= std::numeric_limits<int>::max())
                end = QDate(int(start.year() + k), 12, 31);
            break;
        case RecurrenceRule::PeriodMonthly:
            end = endOfMonth(start.year(), start.month() - 1 + k);
            break;
        case RecurrenceRule::PeriodWeekly:
            // The Sunday that closes the last week.
            end = start.addDays(7 * k + 7 - start.dayOfWeek());
            break;
        default:
            // For the other frequencies a period holds one occurrence unless
            // BY parts expand it; the count is kept rather than dropped.
            convert = false;
            break;
        }
        if (convert) {
            // The whole last day belongs to the last period: occurrences later
            // than its midnight count too.
            rule->setDuration(-1);
            const QDateTime until = makeDateTime(end, QTime(23, 59, 59), incidence->dtStart());
            // The start is the first of a count (RFC 5545 §3.8.5.3) also
            // where the rule does not produce it.
            const QDateTime ruleStart = rule->startDt();
            const QList<QDateTime> atStart = rule->timesInInterval(ruleStart, ruleStart);
            const int startOffRule = atStart.isEmpty() || !atStart.first().isValid() ? 1 : 0;
            if (until.isValid())
                rule->setDuration(rule->durationTo(until) + startOffRule);
        }
    }

    // Year days stood for the months they fall into.
    const QList<int> yearDays = rule->byYearDays();
    if (!yearDays.isEmpty()) {
        QList<int> months = rule->byMonths();
        const QDate newYear(start.year(), 1, 1);
        for (const int yearDay : yearDays) {
            const int month = newYear.addDays(yearDay - 1).month();
            if (month > 0 && !months.contains(month))
                months.append(month);
        }
        rule->setByMonths(months);
        rule->setByYearDays(QList<int>());
    }
}

void CompatPre31::fixFloatingEnd(QDate &date)
{
    // These producers wrote the all-day end inclusively already, so the
    // reader's one-day correction of the exclusive DTEND is undone.
    date = date.addDays(1);
}

bool Compat32PrereleaseVersions::useTimeZoneShift() const
{
    return false;
}

void CompatOutlook9::fixAlarms(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return;
    // This producer wrote reminder offsets without their sign: a reminder
    // always comes before the start.
    const Alarm::List alarms = incidence->alarms();
    for (const Alarm::Ptr &alarm : alarms) {
        if (!alarm || !alarm->hasStartOffset())
            continue;
        Duration offset = alarm->startOffset();
        const int seconds = offset.asSeconds();
        if (seconds > 0)
            offset = Duration(-seconds, Duration::Seconds);
        alarm->setStartOffset(offset);
    }
}

Compat *CompatFactory::createCompat(const QString &productId, const QString &implementationVersion)
{
    Compat *compat = nullptr;

    const int quillet = productId.indexOf(QLatin1String("Quillet"));
    if (quillet >= 0) {
        const QuilletVersion version = quilletVersion(productId, quillet);
        if (version.found) {
            if (version.number <= 30099) {
                compat = new CompatPre31;
            } else if (version.number <= 30199) {
                compat = new CompatPre32;
            } else if (version.number == 30200 && version.release == QLatin1String("pre")) {
                qCDebug(lcVelmora, "Generating compat for Quillet 3.2 pre");
                compat = new Compat32PrereleaseVersions;
            } else if (version.number <= 30399) {
                compat = new CompatPre34;
            } else if (version.number <= 30499) {
                compat = new CompatPre35;
            }
        }
    } else if (productId.contains(QLatin1String("Outlook 9.0"))) {
        qCDebug(lcVelmora, "Generating compat for Outlook < 2000 (Outlook 9.0)");
        compat = new CompatOutlook9;
    }

    if (!compat)
        compat = new Compat;

    // Documents of the maker's own products carry an implementation version
    // since 4.10; without it, they need the older creation-date rule.
    if (implementationVersion.isEmpty()
            && (productId.contains(QLatin1String("pellun")) || quillet >= 0
                    || productId.contains(QLatin1String("Sorvik")))) {
        compat = new CompatPre410(compat);
    }
    return compat;
}

} // namespace Velmora
