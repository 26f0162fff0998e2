#ifndef VELMORA_PERIOD_H
#define VELMORA_PERIOD_H

#include <Velmora/duration.h>
#include <Velmora/velmora_export.h>

#include <QDateTime>
#include <QMetaType>
#include <QVector>

#include <memory>

class QDataStream;
class QDebug;
class QTimeZone;

namespace Velmora {

class PeriodPrivate;

/**
  A span of time with a start and an end. A period built from a start and a
  duration remembers that (and the duration's unit); the end is stored either way.
*/
class VELMORA_EXPORT Period
{
public:
    /** A list of periods. */
    using List = QVector<Period>;

    /** An invalid period: start and end are invalid date-times. */
    Period();
    /** A period from @p start to @p end, stored unchecked (the end may lie before the start). */
    Period(const QDateTime &start, const QDateTime &end);
    /**
      A period from @p start lasting @p duration; hasDuration() is true and the
      end is computed as Duration::end() does.
    */
    Period(const QDateTime &start, const Duration &duration);
    /** A copy of @p period with its own private data. */
    Period(const Period &period);
    /** Destroys the period. */
    virtual ~Period();

    /** Copies start, end and the duration flags of @p other. */
    Period &operator=(const Period &other);

    /** Orders by start only. */
    bool operator<(const Period &other) const;
    /** Orders by start only: true if this period starts after @p other. */
    bool operator>(const Period &other) const { return other.operator<(*this); }
    /** Identical starts and ends (see identical()) and equal hasDuration() flags. */
    bool operator==(const Period &other) const;
    /** The negation of operator==(). */
    bool operator!=(const Period &other) const { return !operator==(other); }

    /** The first instant of the period. */
    QDateTime start() const;
    /** The end of the period, also for a period built from a duration. */
    QDateTime end() const;
    /**
      The length: for a period built from a duration, in that duration's unit;
      otherwise the unit is chosen as Duration(start, end) does.
    */
    Duration duration() const;
    /** The length from start() to end() in the unit @p type. */
    Duration duration(Duration::Type type) const;
    /** True if the period was built from a start and a duration. */
    bool hasDuration() const;
    /** True if start() is valid; the end is not checked. */
    bool isValid() const;

    /**
      Moves the period to another zone keeping its clock times: start and end are
      read in @p oldZone and relabelled with @p newZone (a repeated clock time
      means its first instance, one in a gap is read with the offset before the
      gap). Does nothing unless both zones are valid and different.
    */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

private:
    friend VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Period &period);
    friend VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Period &period);

    std::unique_ptr<PeriodPrivate> d;
};

/**
  For a period built from a duration, the hash of its exact length in seconds
  (whatever unit it was built with, since operator==() ignores the unit);
  otherwise the hash of the text forms of start and end.
*/
VELMORA_EXPORT size_t qHash(const Period &key, size_t seed = 0) noexcept;

/**
  Writes start and end to @p debug as ISO 8601 date-times with offset and zone,
  followed by the duration for a period built from one, such as
  "Velmora::Period(2024-03-30T09:00:00+01:00 Europe/Berlin, ..., duration 2 d)".
  Invalid date-times appear as "invalid".
*/
VELMORA_EXPORT QDebug operator<<(QDebug debug, const Period &period);

/**
  Writes @p period to @p out in the binary stream format: start and end as
  legacy date-times (see deserializeLegacyDateTimeAsQDateTime()), then whether
  its duration counts days and whether it was built from a duration (two bools).
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Period &period);
/**
  Reads a period written by operator<<() into @p period, storing the end as
  read also for a period built from a duration. Fields past the end of a
  truncated stream read as invalid or false; the stream's status reports the error.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Period &period);

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Period)
Q_DECLARE_TYPEINFO(Velmora::Period, Q_MOVABLE_TYPE);

#endif
