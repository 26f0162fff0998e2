#ifndef VELMORA_FREEBUSYPERIOD_H
#define VELMORA_FREEBUSYPERIOD_H

#include <Velmora/velmora_export.h>
#include <Velmora/period.h>

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

class QDataStream;

namespace Velmora {

class FreeBusyPeriodPrivate;

/** A busy (or free) period of a free/busy record: a Period with a summary,
    a location and the kind of time it blocks. The texts and the kind are
    shared implicitly between copies and copied on the first write. */
class VELMORA_EXPORT FreeBusyPeriod : public Period
{
public:
    /** The kind of a period; the iCalendar FBTYPE values (RFC 5545 §3.2.9). */
    enum FreeBusyType {
        Free = 0, /**< FREE: the time is free */
        Busy = 1, /**< BUSY: the time is busy */
        BusyUnavailable = 2, /**< BUSY-UNAVAILABLE: the time cannot be booked */
        BusyTentative = 3, /**< BUSY-TENTATIVE: the time is tentatively busy */
        Unknown = 4, /**< an extension value, the default */
    };

    /** A list of periods. */
    typedef QVector<FreeBusyPeriod> List;

    /** An invalid period with empty texts and kind Unknown. */
    FreeBusyPeriod();
    /** The period from @p start to @p end, with empty texts and kind Unknown. */
    FreeBusyPeriod(const QDateTime &start, const QDateTime &end);
    /** The period of @p duration from @p start, with empty texts and kind Unknown. */
    FreeBusyPeriod(const QDateTime &start, const Duration &duration);
    /** A copy of @p period with empty texts and kind Unknown. */
    explicit FreeBusyPeriod(const Period &period);
    /** Copies the period, the texts and the kind of @p other. */
    FreeBusyPeriod(const FreeBusyPeriod &other);
    /** Destroys the period. */
    ~FreeBusyPeriod();

    /** Assigns the period, the texts and the kind of @p other. */
    FreeBusyPeriod &operator=(const FreeBusyPeriod &other);

    /** Sets the summary of what occupies the period. */
    void setSummary(const QString &summary);
    /** The summary, an empty string if none was set. */
    QString summary() const;
    /** Sets the location of what occupies the period. */
    void setLocation(const QString &location);
    /** The location, an empty string if none was set. */
    QString location() const;
    /** Sets the kind of the period; the value is not checked. */
    void setType(FreeBusyType type);
    /** The kind of the period; Unknown unless set. */
    FreeBusyType type() const;

private:
    QSharedDataPointer<FreeBusyPeriodPrivate> d;
};

/**
  Writes @p period to @p out in the binary stream format: its Period record,
  then summary and location (QString each) and the kind (qint32).
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const FreeBusyPeriod &period);
/**
  Reads a period written by operator<<() into @p period; a kind that is no
  FreeBusyType value reads as Unknown. Fields past the end of a truncated stream read as invalid, empty
  or 0; the stream's status reports the error.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, FreeBusyPeriod &period);

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::FreeBusyPeriod)

#endif
