#ifndef VELMORA_DURATION_H
#define VELMORA_DURATION_H

#include <Velmora/velmora_export.h>

#include <QDateTime>
#include <QMetaType>

#include <memory>

namespace Velmora {

class DurationPrivate;

/**
  A signed length of time counted either in seconds or in whole days.

  A daily duration is a count of calendar days: adding it to a date-time keeps
  the clock time across a daylight-saving change. A seconds duration is exact
  elapsed time. Wherever the two units are converted, one day is 86400 seconds.
  A default-constructed duration is 0 seconds.
*/
class VELMORA_EXPORT Duration
{
public:
    enum Type {
        Seconds = 0, ///< the value counts seconds
        Days = 1, ///< the value counts calendar days
    };

    Duration();
    /** A duration of @p duration seconds or days. */
    Duration(int duration, Type type = Seconds); // NOLINT(google-explicit-constructor)
    /**
      The time from @p start to @p end: whole days if both have the same clock
      time and the same time zone, else seconds.
    */
    Duration(const QDateTime &start, const QDateTime &end);
    /**
      The time from @p start to @p end in the given unit. In days, @p end is
      first converted into the zone of @p start and only complete days count.
    */
    Duration(const QDateTime &start, const QDateTime &end, Type type);
    Duration(const Duration &other);
    ~Duration();

    Duration &operator=(const Duration &other);

    /** True if both value and unit are equal: 1 day is not equal to 86400 seconds. */
    bool operator==(const Duration &other) const;
    bool operator!=(const Duration &other) const { return !operator==(other); }
    /** Compares the values if the units are equal, else both as seconds. */
    bool operator<(const Duration &other) const;
    bool operator<=(const Duration &other) const { return !other.operator<(*this); }
    bool operator>(const Duration &other) const { return other.operator<(*this); }
    bool operator>=(const Duration &other) const { return !operator<(other); }

    /** Adds @p other; a daily duration plus seconds becomes seconds. */
    Duration &operator+=(const Duration &other);
    Duration &operator-=(const Duration &other);
    Duration &operator*=(int value);
    /** Integer division truncating toward zero; a zero @p value is the caller's fault. */
    Duration &operator/=(int value);
    /** The same unit with the value negated. */
    Duration operator-() const;

    /**
      The date-time this duration after @p start. For a daily duration it has the
      clock time of @p start: a repeated clock time means its first instance, one
      inside a spring-forward gap is read with the offset before the gap.
    */
    QDateTime end(const QDateTime &start) const;

    Type type() const;
    bool isDaily() const;
    /** The length in seconds, days counting 86400 seconds each. */
    int asSeconds() const;
    /** The length in whole days, seconds truncated toward zero. */
    int asDays() const;
    /** The raw value in the duration's own unit. */
    int value() const;
    /** True if the value is 0. */
    bool isNull() const;
    explicit operator bool() const { return !isNull(); }

private:

    std::unique_ptr<DurationPrivate> d;
};

inline Duration operator+(Duration a, const Duration &b)
{
    a += b;
    return a;
}

inline Duration operator-(Duration a, const Duration &b)
{
    a -= b;
    return a;
}

inline Duration operator*(Duration a, int value)
{
    a *= value;
    return a;
}

inline Duration operator/(Duration a, int value)
{
    a /= value;
    return a;
}

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Duration)
Q_DECLARE_TYPEINFO(Velmora::Duration, Q_MOVABLE_TYPE);

#endif
