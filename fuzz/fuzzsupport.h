// Helpers shared by the fuzz targets: a contract check that stops the run, the
// input as text, and a message handler that keeps the library's warnings about
// malformed input from slowing the search to the speed of the terminal.
#ifndef VELMORA_FUZZSUPPORT_H
#define VELMORA_FUZZSUPPORT_H

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fuzz {

// Traps rather than asserts, so the check also holds in release builds and
// libFuzzer records the input that broke it.
inline void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "contract broken: %s\n", what);
        __builtin_trap();
    }
}

inline void quietMessages()
{
    static const bool installed = [] {
        if (qEnvironmentVariableIsEmpty("VELMORA_FUZZ_VERBOSE"))
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(installed);
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
}

// RFC 5545 §3.3.11 leaves control characters other than tab (and the escaped
// line feed) out of TEXT values, and the writer passes them through as they
// are, so a carriage return inside a value does not survive a round trip.
// Contract checks on text compare what iCalendar can carry. libical also
// drops the white space at the end of a value when it parses one, so that is
// left out as well.
inline QString printable(QString value)
{
    static const QRegularExpression controls(QStringLiteral("[\\x00-\\x08\\x0b-\\x1f\\x7f]"));
    value.remove(controls);
    while (value.endsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char('\t')))
        value.chop(1);
    return value;
}

// libical reads a TZID that is the last parameter of a property up to the
// last colon of the line, because Outlook writes zone names with colons
// unquoted: "X-A;TZID=ab:c;D=e:f" reads as TZID "ab:c;D=e" with the value
// "f". A custom property with a TZID parameter and a colon in its value
// therefore changes when libical reads it, which no writer can avoid.
inline bool hasColonAfterLastTzid(const QString &document)
{
    static const QRegularExpression property(QStringLiteral(
            "^X-[^:;\\n]*(;[^\\n]*)?;TZID=(\"[^\"]*\"|[^\";:]*):[^\\n]*:"),
            QRegularExpression::MultilineOption);
    QString unfolded = document;
    unfolded.remove(QStringLiteral("\r\n ")).remove(QStringLiteral("\n "));
    unfolded.remove(QLatin1Char('\r'));
    return property.match(unfolded).hasMatch();
}

} // namespace fuzz

#endif
