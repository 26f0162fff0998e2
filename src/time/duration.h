#ifndef VELMORA_DURATION_H
#define VELMORA_DURATION_H

#include <Velmora/velmora_export.h>

#include <QDateTime>
#include <QMetaType>

class QDataStream;
class QDebug;

namespace Velmora {

/**
  A signed length of time counted either in seconds or in whole days.

  A daily duration is a count of calendar days: adding it to a date-time keeps
  the clock time across a daylight-saving change. A seconds duration is exact
  elapsed time. Wherever the two units are converted, one day is 86400 seconds.
  A default-constructed duration is 0 seconds. Results that would not fit into
  the 32-bit value are clamped to its range. A Duration is a plain value, as
  cheap to copy as an int.
*/
class VELMORA_EXPORT Duration
{
public:
    /** The unit in which value() counts. */
    enum Type {
        Seconds = 0, /**< The value counts seconds of elapsed time. */
        Days = 1, /**< The value counts calendar days. */
    };

    /** A duration of 0 seconds. */
    Duration();
    /** A duration of @p duration seconds or days, as @p type says. */
    Duration(int duration, Type type = Seconds); // NOLINT(google-explicit-constructor)
    /**
      The time from @p start to @p end: whole days if both have the same clock
      time and the same time zone, else seconds. Negative if @p end is earlier.
    */
    Duration(const QDateTime &start, const QDateTime &end);
    /**
      The time from @p start to @p end in the given unit. In days, @p end is
      first converted into the zone of @p start and only complete days count
      (the count is rounded toward zero).
    */
    Duration(const QDateTime &start, const QDateTime &end, Type type);
    /** A copy of @p other. */
    Duration(const Duration &other) = default;
    /** Destroys the duration. */
    ~Duration() = default;

    /** Copies value and unit of @p other. */
    Duration &operator=(const Duration &other) = default;

    /** True if both value and unit are equal: 1 day is not equal to 86400 seconds. */
    bool operator==(const Duration &other) const;
    /** True if value or unit differ. */
    bool operator!=(const Duration &other) const { return !operator==(other); }
    /** Compares the values if the units are equal, else both as seconds. */
    bool operator<(const Duration &other) const;
    /** Not longer than @p other, compared as operator<() does. */
    bool operator<=(const Duration &other) const { return !other.operator<(*this); }
    /** Longer than @p other, compared as operator<() does. */
    bool operator>(const Duration &other) const { return other.operator<(*this); }
    /** Not shorter than @p other, compared as operator<() does. */
    bool operator>=(const Duration &other) const { return !operator<(other); }

    /**
      Adds @p other. Equal units stay; a daily duration plus seconds becomes
      seconds, and seconds plus days stay seconds (one day counting 86400).
    */
    Duration &operator+=(const Duration &other);
    /** Subtracts @p other, converting units as operator+=() does. */
    Duration &operator-=(const Duration &other);
    /** Multiplies the value by @p value; the unit stays. */
    Duration &operator*=(int value);
    /**
      Divides the value by @p value, truncating toward zero; the unit stays.
      Division by zero is ignored with a warning.
    */
    Duration &operator/=(int value);
    /** The same unit with the value negated. */
    Duration operator-() const;

    /**
      The date-time this duration after @p start. For a daily duration it has the
      clock time of @p start: a repeated clock time means its first instance, one
      inside a spring-forward gap is read with the offset before the gap. An
      invalid @p start gives an invalid date-time.
    */
    QDateTime end(const QDateTime &start) const;

    /** The unit of value(): Days for a daily duration, else Seconds. */
    Type type() const;
    /** True if the value counts days. */
    bool isDaily() const;
    /** The length in seconds, days counting 86400 seconds each. */
    int asSeconds() const;
    /** The length in whole days, seconds truncated toward zero (-90000 s is -1 day). */
    int asDays() const;
    /** The raw value in the duration's own unit. */
    int value() const;
    /** True if the value is 0, in either unit. */
    bool isNull() const;
    /** True if the value is not 0. */
    explicit operator bool() const { return !isNull(); }

private:
    int m_duration = 0; // in the unit m_daily names
    bool m_daily = false;
};

/** The sum of @p a and @p b, converting units as Duration::operator+=() does. */
inline Duration operator+(Duration a, const Duration &b)
{
    a += b;
    return a;
}

/** The difference of @p a and @p b, converting units as Duration::operator+=() does. */
inline Duration operator-(Duration a, const Duration &b)
{
    a -= b;
    return a;
}

/** @p a with its value multiplied by @p value, in the same unit. */
inline Duration operator*(Duration a, int value)
{
    a *= value;
    return a;
}

/** @p a with its value divided by @p value (truncated), as Duration::operator/=() does. */
inline Duration operator/(Duration a, int value)
{
    a /= value;
    return a;
}

/**
  Writes the value and its unit to @p debug, such as "Velmora::Duration(3600 s)"
  or "Velmora::Duration(2 d)".
*/
VELMORA_EXPORT QDebug operator<<(QDebug debug, const Duration &duration);

/**
  Writes @p duration to @p out in the binary stream format: the value (qint32),
  then whether it counts days (bool).
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Duration &duration);
/**
  Reads a duration written by operator<<() into @p duration. Fields past the
  end of a truncated stream read as 0; the stream's status reports the error.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Duration &duration);

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Duration)
Q_DECLARE_TYPEINFO(Velmora::Duration, Q_MOVABLE_TYPE);

#endif
