#include <Velmora/freebusyperiod.h>

#include "streamsupport_p.h"

#include <QDataStream>

namespace Velmora {

class FreeBusyPeriodPrivate : public QSharedData
{
public:
    QString m_summary;
    QString m_location;
    FreeBusyPeriod::FreeBusyType m_type = FreeBusyPeriod::Unknown;
};

FreeBusyPeriod::FreeBusyPeriod()
    : d(new FreeBusyPeriodPrivate)
{ }

FreeBusyPeriod::FreeBusyPeriod(const QDateTime &start, const QDateTime &end)
    : Period(start, end)
    , d(new FreeBusyPeriodPrivate)
{ }

FreeBusyPeriod::FreeBusyPeriod(const QDateTime &start, const Duration &duration)
    : Period(start, duration)
    , d(new FreeBusyPeriodPrivate)
{ }

FreeBusyPeriod::FreeBusyPeriod(const Period &period)
    : Period(period)
    , d(new FreeBusyPeriodPrivate)
{ }

FreeBusyPeriod::FreeBusyPeriod(const FreeBusyPeriod &other) = default;

FreeBusyPeriod::~FreeBusyPeriod() = default;

FreeBusyPeriod &FreeBusyPeriod::operator=(const FreeBusyPeriod &other) = default;

void FreeBusyPeriod::setSummary(const QString &summary)
{
    if (qAsConst(d)->m_summary == summary)
        return;
    d->m_summary = summary;
}

QString FreeBusyPeriod::summary() const
{
    return d->m_summary;
}

void FreeBusyPeriod::setLocation(const QString &location)
{
    if (qAsConst(d)->m_location == location)
        return;
    d->m_location = location;
}

QString FreeBusyPeriod::location() const
{
    return d->m_location;
}

void FreeBusyPeriod::setType(FreeBusyPeriod::FreeBusyType type)
{
    if (qAsConst(d)->m_type == type)
        return;
    d->m_type = type;
}

FreeBusyPeriod::FreeBusyType FreeBusyPeriod::type() const
{
    return d->m_type;
}

QDataStream &operator<<(QDataStream &out, const FreeBusyPeriod &period)
{
    return out << static_cast<const Period &>(period) << period.summary() << period.location()
               << qint32(period.type());
}

QDataStream &operator>>(QDataStream &in, FreeBusyPeriod &period)
{
    QString summary;
    QString location;
    qint32 type = 0;
    in >> static_cast<Period &>(period) >> summary >> location >> type;
    period.setSummary(summary);
    period.setLocation(location);
    period.setType(enumFromStream(type, FreeBusyPeriod::Unknown, FreeBusyPeriod::Unknown));
    return in;
}

} // namespace Velmora
