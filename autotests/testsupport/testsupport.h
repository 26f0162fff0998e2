#ifndef VELMORA_TESTSUPPORT_H
#define VELMORA_TESTSUPPORT_H

#include <QDateTime>
#include <QTimeZone>

// Helpers shared by the unit tests. Tests name their zones explicitly; the
// process zone is fixed to Europe/Berlin by CTest.
namespace VelmoraTest {

QTimeZone berlin();
QTimeZone newYork();
QTimeZone tokyo();

// A date-time with wall-clock fields in the given zone.
QDateTime at(const QTimeZone &zone, int year, int month, int day, int hour = 0, int minute = 0,
        int second = 0);
// A UTC date-time.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

} // namespace VelmoraTest

#endif
