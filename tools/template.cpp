/*
 * Splits a template into literal and field pieces once, then builds a string from those pieces for
 * each set of values. Template::parse() resolves names to indexes into its field list and hands
 * any format to parseFormat(), which turns it into conversion characters, so errors surface before
 * anything is rendered. Template::render() walks the stored pieces in order, asks its callback for
 * each field's value by index, and lets formatted() pick a format and call convert() once per
 * conversion. The indexes mean something only for the field list last given to parse(), so parse()
 * has to come first and the callback must follow the same order.
 */
#include "template.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace Cli {

namespace {

// The conversions FORMAT takes, as strftime names them. Names are English
// (QLocale::c()), so that a template gives the same text on every machine.
constexpr char dateConversions[] = "YymdeaAbBjuF";
// A letter added here also needs a case in the second switch of convert(); without one it would
// parse but print nothing.
constexpr char timeConversions[] = "HIMSpZzRT";

bool isConversion(char c)
{
    return c == '%' || QByteArray(dateConversions).contains(c)
            || QByteArray(timeConversions).contains(c);
}

// Two is a minimum width, not a limit: 7 gives "07", while 123 would stay "123".
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The sign is taken from the seconds and the digits from their absolute value, so that negative
// offsets divide like positive ones: -12600 is 210 minutes, 3 hours and 30 minutes, giving
// "-0330". Seconds beyond a whole minute are dropped.
QString offsetText(int seconds)
{
    const int minutes = qAbs(seconds) / 60;
    return QLatin1Char(seconds < 0 ? '-' : '+') + twoDigits(minutes / 60) + twoDigits(minutes % 60);
}

// One conversion of a date and, unless it is a date alone, its time.
QString convert(char conversion, const QDate &date, const QDateTime &dateTime)
{
    const QLocale c = QLocale::c();
    switch (conversion) {
    case 'Y':
        return QString::number(date.year());
    case 'y':
        // The sign is removed before the remainder, so 2025 gives "25" and 2007 gives "07".
        return twoDigits(qAbs(date.year()) % 100);
    case 'm':
        return twoDigits(date.month());
    case 'd':
        return twoDigits(date.day());
    case 'e':
        return QStringLiteral("%1").arg(date.day(), 2);
    case 'a':
        return c.dayName(date.dayOfWeek(), QLocale::ShortFormat);
    case 'A':
        return c.dayName(date.dayOfWeek(), QLocale::LongFormat);
    case 'b':
        return c.monthName(date.month(), QLocale::ShortFormat);
    case 'B':
        return c.monthName(date.month(), QLocale::LongFormat);
    case 'j':
        return QStringLiteral("%1").arg(date.dayOfYear(), 3, 10, QLatin1Char('0'));
    case 'u':
        return QString::number(date.dayOfWeek());
    case 'F':
        return QString::number(date.year()) + QLatin1Char('-') + twoDigits(date.month())
                + QLatin1Char('-') + twoDigits(date.day());
    // Handled among the date conversions, before the check for a time, so %% still prints a
    // percent sign for a date alone.
    case '%':
        return QStringLiteral("%");
    default:
        break;
    }
    // The time conversions: nothing for a date without a time.
    if (!dateTime.isValid())
        return QString();
    const QTime time = dateTime.time();
    switch (conversion) {
    case 'H':
        return twoDigits(time.hour());
    case 'I':
        // Hours 0 and 12 both leave remainder 0 and show as 12; 13 shows as "01".
        return twoDigits(time.hour() % 12 == 0 ? 12 : time.hour() % 12);
    case 'M':
        return twoDigits(time.minute());
    case 'S':
        return twoDigits(time.second());
    case 'p':
        return time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    case 'R':
        return twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute());
    case 'T':
        return twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute())
                + QLatin1Char(':') + twoDigits(time.second());
    case 'Z':
        return dateTime.timeSpec() == Qt::UTC ? QStringLiteral("UTC")
                                              : dateTime.timeZoneAbbreviation();
    case 'z':
        return offsetText(dateTime.offsetFromUtc());
    default:
        return QString();
    }
}

// FORMAT read into conversions; false with *error for an unknown one.
bool parseFormat(const QString &format, QVector<QPair<char, QString>> *pieces, QString *error)
{
    QString literal;
    // Literal text gathers until a conversion or the end: "%H:%M" becomes H, the literal ":", then
    // M.
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            literal += c;
            continue;
        }
        if (i + 1 == format.size()) {
            *error = QStringLiteral("a % without a conversion");
            return false;
        }
        const QChar conversion = format.at(++i);
        // The range test must come before the cast to char, which would cut U+0159 down to 0x59
        // and take it for Y. A null character is refused as well, which keeps 0 free to mark
        // literal text in the pieces.
        if (conversion.unicode() > 127 || !isConversion(char(conversion.unicode()))) {
            *error = QLatin1String("unknown conversion %") + conversion;
            return false;
        }
        if (!literal.isEmpty())
            pieces->append(qMakePair(char(0), literal));
        literal.clear();
        pieces->append(qMakePair(char(conversion.unicode()), QString()));
    }
    if (!literal.isEmpty())
        pieces->append(qMakePair(char(0), literal));
    return true;
}

} // namespace

TemplateValue TemplateValue::fromText(const QString &text)
{
    TemplateValue value;
    value.text = text;
    return value;
}

TemplateValue TemplateValue::fromDate(const QDate &date)
{
    TemplateValue value;
    value.kind = Date;
    value.date = date;
    return value;
}

// The date is copied out because formatted() tests it to detect a null value and the date
// conversions read it, also for the Time kind.
TemplateValue TemplateValue::fromDateTime(const QDateTime &dateTime, Kind kind)
{
    TemplateValue value;
    value.kind = kind;
    value.dateTime = dateTime;
    value.date = dateTime.date();
    return value;
}

bool Template::parse(const QString &text, const QVector<Field> &fields, QString *error)
{
    m_pieces.clear();
    QString literal;
    // Clears the pieces already stored, so an error late in the text leaves no half-read template,
    // and returns false so that callers can return its result directly.
    const auto fail = [this, error](const QString &message) {
        m_pieces.clear();
        *error = message;
        return false;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // At the end of the text this is a null character, which matches neither brace, so a lone
        // brace there is an error.
        const QChar following = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == QLatin1Char('}')) {
            if (following != QLatin1Char('}'))
                return fail(QStringLiteral("a } without its { (}} is a literal brace)"));
            literal += c;
            ++i;
            continue;
        }
        if (c != QLatin1Char('{')) {
            literal += c;
            continue;
        }
        // Pairs are read from the left: "{{{a}}}" is a literal brace, the field a, and another
        // literal brace.
        if (following == QLatin1Char('{')) {
            literal += c;
            ++i;
            continue;
        }
        const int close = text.indexOf(QLatin1Char('}'), i + 1);
        const int nextOpen = text.indexOf(QLatin1Char('{'), i + 1);
        // Another { before the closing brace means this one was never closed. A format therefore
        // cannot contain braces.
        if (close < 0 || (nextOpen >= 0 && nextOpen < close))
            return fail(QStringLiteral("a { without its } ({{ is a literal brace)"));
        const QString placeholder = text.mid(i + 1, close - i - 1);
        // Only the first colon separates, so "start:%H:%M" is the field start with the format
        // "%H:%M".
        const int colon = placeholder.indexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? placeholder : placeholder.left(colon);
        Piece piece;
        // The loop runs to the end, so the last of several fields with the same name wins.
        for (int f = 0; f < fields.size(); ++f) {
            if (fields.at(f).name == name)
                piece.field = f;
        }
        if (piece.field < 0) {
            QStringList names;
            for (const Field &field : fields)
                names.append(field.name);
            return fail(QLatin1String("unknown field {") + name + QLatin1String("} (fields: ")
                    + names.join(QLatin1String(", ")) + QLatin1Char(')'));
        }
        // {start:} is {start}.
        if (colon >= 0 && colon + 1 < placeholder.size()) {
            if (!fields.at(piece.field).dated)
                return fail(
                        QLatin1String("{") + name + QLatin1String("} is text and takes no format"));
            QString formatError;
            if (!parseFormat(placeholder.mid(colon + 1), &piece.format, &formatError))
                return fail(formatError + QLatin1String(" in {") + placeholder + QLatin1Char('}'));
            piece.hasFormat = true;
        }
        // Text gathered before the placeholder has to be stored ahead of it to keep the order of
        // the template.
        if (!literal.isEmpty()) {
            Piece text;
            text.literal = literal;
            m_pieces.append(text);
            literal.clear();
        }
        m_pieces.append(piece);
        // Moves to the closing brace; the loop's own increment then steps past it.
        i = close;
    }
    if (!literal.isEmpty()) {
        Piece piece;
        piece.literal = literal;
        m_pieces.append(piece);
    }
    return true;
}

QString Template::formatted(const Piece &piece, const TemplateValue &value)
{
    if (value.kind == TemplateValue::Text)
        return value.text;
    if (!value.date.isValid())
        return QString();
    static const QVector<QPair<char, QString>> dateFormat {{'F', QString()}};
    static const QVector<QPair<char, QString>> dateTimeFormat {
            {'F', QString()}, {0, QStringLiteral(" ")}, {'R', QString()}};
    static const QVector<QPair<char, QString>> timeFormat {{'R', QString()}};
    // A format from the template wins over the default of the value's kind, so a Time value can
    // still show its date with %F.
    const QVector<QPair<char, QString>> &format = piece.hasFormat ? piece.format
            : value.kind == TemplateValue::Date                   ? dateFormat
            : value.kind == TemplateValue::Time                   ? timeFormat
                                                                  : dateTimeFormat;
    const QDateTime dateTime = value.kind == TemplateValue::Date ? QDateTime() : value.dateTime;
    QString text;
    for (const auto &conversion : format)
        text += conversion.first == 0 ? conversion.second
                                      : convert(conversion.first, value.date, dateTime);
    return text;
}

// The callback runs once per placeholder, so a field named twice is asked for twice. The pieces
// stay unchanged, and one parsed template can serve any number of calls.
QString Template::render(const std::function<TemplateValue(int field)> &valueOf) const
{
    QString text;
    for (const Piece &piece : m_pieces) {
        if (piece.field < 0)
            text += piece.literal;
        else
            text += formatted(piece, valueOf(piece.field));
    }
    return text;
}

// This text is written by hand, apart from the conversion lists and convert(), and has to be
// changed together with them.
QString Template::conversionsHelp()
{
    return QStringLiteral(
            "A FORMAT takes the strftime conversions %Y (year), %y (two digits), %m, %d,\n"
            "%e (day, space-padded), %H, %I (12-hour), %M, %S, %p (AM or PM), %a, %A,\n"
            "%b, %B (English day and month names), %j (day of the year), %u (weekday,\n"
            "1 = Monday), %F (%Y-%m-%d), %R (%H:%M), %T (%H:%M:%S), %Z (zone\n"
            "abbreviation), %z (+0200) and %%. The time conversions give nothing for\n"
            "all-day items. {{ and }} are literal braces.");
}

} // namespace Cli
