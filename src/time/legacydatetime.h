#ifndef VELMORA_LEGACYDATETIME_H
#define VELMORA_LEGACYDATETIME_H

#include <Velmora/velmora_export.h>

#include <QDateTime>

class QDataStream;

namespace Velmora {

/**
  Reads a date-time in the legacy layout of the binary stream format: a QDate,
  a QTime, a one-letter TimeSpec tag ('c' floating local time, 'u' UTC, 'o' a
  fixed offset followed by its qint32 seconds east of UTC, 'z' a time zone
  followed by its id as a QString) and a date-only byte, which is read and
  ignored. A wall-clock time that occurs twice in its zone means its first
  instance, one inside a spring-forward gap is read with the offset before the
  gap; an unknown zone id gives an invalid date-time. With any other tag @p dt
  is left unchanged, though the date-only byte is still consumed.
*/
VELMORA_EXPORT void deserializeLegacyDateTimeAsQDateTime(QDataStream &in, QDateTime &dt);

/**
  Reads a date-time in the legacy layout as the two-argument form does,
  starting from an invalid date-time, and returns it.
*/
VELMORA_EXPORT QDateTime deserializeLegacyDateTimeAsQDateTime(QDataStream &in);

} // namespace Velmora

#endif
