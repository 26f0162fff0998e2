#include "uidindex_p.h"

namespace Velmora {

void ParentNameCounts::sync(const Incidence *incidence, bool stored, QHash<QString, int> &counts)
{
    const QString name = stored ? incidence->relatedTo() : QString();
    const auto counted = m_names.find(incidence);
    if (counted != m_names.end()) {
        if (counted.value() == name)
            return;
        const auto count = counts.find(counted.value());
        if (count != counts.end() && --count.value() <= 0)
            counts.erase(count);
        m_names.erase(counted);
    }
    if (!name.isEmpty()) {
        ++counts[name];
        m_names.insert(incidence, name);
    }
}

QString InstanceKeyCounts::key(const QString &uid, bool master, const QDateTime &recurrenceId)
{
    // Equal recurrence ids as QDateTime compares them: the same instant, or
    // both invalid.
    QString key = uid;
    key += QChar(0);
    if (master)
        key += QLatin1Char('m');
    else if (recurrenceId.isValid())
        key += QString::number(recurrenceId.toMSecsSinceEpoch());
    else
        key += QLatin1Char('i');
    return key;
}

void InstanceKeyCounts::count(const Incidence *incidence, const QString &tableUid)
{
    const QString instance = key(tableUid, !incidence->hasRecurrenceId(), incidence->recurrenceId());
    ++m_counts[instance];
    m_keyOf.insert(incidence, qMakePair(tableUid, instance));
}

void InstanceKeyCounts::uncount(const Incidence *incidence)
{
    const auto found = m_keyOf.find(incidence);
    if (found == m_keyOf.end())
        return;
    const auto count = m_counts.find(found->second);
    if (count != m_counts.end() && --count.value() <= 0)
        m_counts.erase(count);
    m_keyOf.erase(found);
}

void InstanceKeyCounts::recount(const Incidence *incidence)
{
    const auto found = m_keyOf.constFind(incidence);
    if (found == m_keyOf.cend())
        return;
    const QString tableUid = found->first;
    uncount(incidence);
    count(incidence, tableUid);
}

void InstanceKeyCounts::clear()
{
    m_counts.clear();
    m_keyOf.clear();
}

} // namespace Velmora
