#ifndef VELMORA_FREEBUSYPERIOD_H
#define VELMORA_FREEBUSYPERIOD_H

#include <Velmora/velmora_export.h>
#include <Velmora/period.h>

#include <QMetaType>
#include <QString>
#include <QVector>

namespace Velmora {

class FreeBusyPeriodPrivate;

/** A busy (or free) period of a free/busy record: a Period with a summary,
    a location and the kind of time it blocks. */
class VELMORA_EXPORT FreeBusyPeriod : public Period
{
public:
    /** The kind of a period; the iCalendar FBTYPE values (RFC 5545 §3.2.9). */
    enum FreeBusyType {
        Free = 0, // FREE
        Busy = 1, // BUSY
        BusyUnavailable = 2, // BUSY-UNAVAILABLE
        BusyTentative = 3, // BUSY-TENTATIVE
        Unknown = 4, // an extension value
    };

    typedef QVector<FreeBusyPeriod> List;

    /** An invalid period with empty texts and kind Unknown. */
    FreeBusyPeriod();
    FreeBusyPeriod(const QDateTime &start, const QDateTime &end);
    FreeBusyPeriod(const QDateTime &start, const Duration &duration);
    explicit FreeBusyPeriod(const Period &period);
    FreeBusyPeriod(const FreeBusyPeriod &other);
    ~FreeBusyPeriod();

    FreeBusyPeriod &operator=(const FreeBusyPeriod &other);

    void setSummary(const QString &summary);
    QString summary() const;
    void setLocation(const QString &location);
    QString location() const;
    void setType(FreeBusyType type);
    FreeBusyType type() const;

private:
    FreeBusyPeriodPrivate *const d; // owned, a private copy per value
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::FreeBusyPeriod)

#endif
