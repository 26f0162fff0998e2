#ifndef VELMORA_LEGACYDATETIME_P_H
#define VELMORA_LEGACYDATETIME_P_H

#include <Velmora/legacydatetime.h>
#include "velmoraglobal_p.h"

#include <QDateTime>
#include <QList>

class QDataStream;

namespace Velmora {

// Writes @p dt in the legacy layout that deserializeLegacyDateTimeAsQDateTime()
// reads. The layout keeps a zoned value's wall-clock time and zone but not its
// offset, so the second instance of a repeated hour reads back as the first.
VELMORA_TESTS_EXPORT void serializeQDateTimeAsLegacyDateTime(QDataStream &out, const QDateTime &dt);

// A qint32 count, then each date-time in the legacy layout.
VELMORA_TESTS_EXPORT void serializeLegacyDateTimeList(
        QDataStream &out, const QList<QDateTime> &list);
// The reader of that list; a negative count reads as none. A list cut short by
// a stream error is discarded.
VELMORA_TESTS_EXPORT void deserializeLegacyDateTimeList(QDataStream &in, QList<QDateTime> &list);

// Reads a date-time in Qt's own stream form, as QDataStream's operator does,
// except that a TimeSpec byte outside Qt::TimeSpec, which no writer gives,
// leaves @p dt invalid and sets the stream status to ReadCorruptData.
VELMORA_TESTS_EXPORT void readQtDateTime(QDataStream &in, QDateTime &dt);

} // namespace Velmora

#endif
