#include "icaltextwriter_p.h"

#include "attendee_p.h"
#include "calendar_p.h"
#include "civiltime_p.h"
#include "componenttime_p.h"
#include "icalformatimpl_p.h"
#include "icalmappings_p.h"
#include "icaltimezones_p.h"
#include "logging_p.h"
#include "recurrence_p.h"
#include "systemzone_p.h"
#include "todo_p.h"
#include "zonedtime_p.h"

#include <Velmora/calformat.h>
#include <Velmora/freebusyperiod.h>
#include <Velmora/period.h>
#include <Velmora/recurrence.h>

#include <QUrl>
#include <QVarLengthArray>

#include <libical/ical.h>

#include <charconv>
#include <cstring>
#include <limits>

// How the text is made: each property is appended to the buffer as one
// unfolded content line, name, parameters, ':' and value, and folded in place
// once it is complete. Sub-components (alarms, kept components) follow the
// properties of their parent, as libical renders a tree, so they are written
// into a buffer of their own and appended when the parent's properties are
// done.
//
// Folding follows libical's rule, so that a file saved again folds where it
// did: a line of 73 octets or more is broken after the last ';', ':' or
// blank among its first 74 octets, else before the last character that
// starts at or before octet 75; the continuation lines likewise. libical
// counts the line end as part of the line and may break inside it, leaving
// a stray CR or an empty continuation line; here the rest of a line that
// fits is kept whole instead.

namespace Velmora {

namespace {

constexpr int maxLine = 75;
// The progress callback is called after this many incidences.
constexpr qint64 progressStep = 256;
// The size of the pieces handed to a sink.
constexpr int pieceSize = 1 << 20;

// --- Escaping --------------------------------------------------------------

enum class TextMode {
    Text, // TEXT (RFC 5545 §3.3.11): '\\', ';', ',' and line breaks escaped
    List, // one value of a list property libical writes bare: '\\' only
    XText, // an X- property's value as libical writes it: '\\' and line breaks
};

// Whether @p text holds only ASCII and no NUL, the common case, which is
// appended without a UTF-8 conversion.
inline bool isPlainAscii(const QString &text)
{
    const QChar *c = text.constData();
    const QChar *const end = c + text.size();
    for (; c < end; ++c) {
        const ushort u = c->unicode();
        if (u >= 0x80 || u == 0)
            return false;
    }
    return true;
}

// The UTF-8 bytes libical is handed for a text: QString's conversion, up to
// the first NUL, where libical's copy of a C string ends.
QByteArray cText(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// Room for @p n more bytes at the end of @p out, and where they start; the
// caller writes through the pointer and hands its end to shrinkTo(). One
// resize per value instead of a call per byte.
inline char *growBy(QByteArray &out, int n)
{
    const int at = out.size();
    out.resize(at + n);
    return out.data() + at;
}

inline void shrinkTo(QByteArray &out, const char *end)
{
    out.resize(int(end - out.constData()));
}

// Writes the bytes of a text value in @p mode, at most two for each.
// @p lineFeeds: the text had its line breaks made line feeds first (a lone CR
// is one), as the component writer does for the texts a user types;
// otherwise libical drops the CR.
template <typename Char>
char *writeText(char *dst, const Char *src, int size, TextMode mode, bool lineFeeds)
{
    for (int i = 0; i < size; ++i) {
        const char c = char(src[i]);
        switch (c) {
        case '\n':
            *dst++ = '\\';
            *dst++ = 'n';
            break;
        case '\r':
            if (lineFeeds && (i + 1 == size || char(src[i + 1]) != '\n')) {
                *dst++ = '\\';
                *dst++ = 'n';
            }
            break;
        case '\b':
        case '\f':
            // libical drops both.
            break;
        case ';':
        case ',':
            if (mode == TextMode::Text)
                *dst++ = '\\';
            *dst++ = c;
            break;
        case '\\':
            *dst++ = '\\';
            *dst++ = '\\';
            break;
        default:
            *dst++ = c;
            break;
        }
    }
    return dst;
}

void appendText(QByteArray &out, const QString &text, TextMode mode, bool lineFeeds = true)
{
    const int size = text.size();
    if (isPlainAscii(text)) {
        const ushort *src = text.utf16();
        shrinkTo(out, writeText(growBy(out, 2 * size), src, size, mode, lineFeeds));
        return;
    }
    const QByteArray bytes = cText(text);
    const uchar *src = reinterpret_cast<const uchar *>(bytes.constData());
    shrinkTo(out, writeText(growBy(out, 2 * bytes.size()), src, bytes.size(), mode, lineFeeds));
}

// Appends text that libical writes as it is given.
inline void appendRaw(QByteArray &out, const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    out.append(bytes.constData(), nul >= 0 ? nul : bytes.size());
}

inline void appendRaw(QByteArray &out, const QString &text)
{
    if (isPlainAscii(text)) {
        const QChar *c = text.constData();
        const int size = text.size();
        const int at = out.size();
        out.resize(at + size);
        char *dst = out.data() + at;
        for (int i = 0; i < size; ++i)
            dst[i] = char(c[i].unicode());
        return;
    }
    out += cText(text);
}

// A parameter value as RFC 6868 text: the text of
// ICalFormatImpl::parameterValue() (line feeds, no trailing blanks, carets
// doubled, a blank after a final backslash), encoded as libical encodes it:
// a quote as ^', a line feed as ^n, another control character but the tab as
// a blank, and the whole in double quotes when it is empty or holds ';', ':'
// or ','.
void appendEncodedParameter(QByteArray &out, const char *value, int size)
{
    bool quote = size == 0;
    for (int i = 0; i < size && !quote; ++i)
        quote = value[i] == ';' || value[i] == ':' || value[i] == ',';
    char *dst = growBy(out, 2 * size + 2);
    if (quote)
        *dst++ = '"';
    for (int i = 0; i < size; ++i) {
        const char c = value[i];
        if (c == '\n') {
            *dst++ = '^';
            *dst++ = 'n';
        } else if (c == '"') {
            *dst++ = '^';
            *dst++ = '\'';
        } else if ((uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7f) {
            *dst++ = ' ';
        } else {
            *dst++ = c;
        }
    }
    if (quote)
        *dst++ = '"';
    shrinkTo(out, dst);
}

void appendParameterBytes(QByteArray &out, const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    appendEncodedParameter(out, bytes.constData(), nul >= 0 ? nul : bytes.size());
}

// Whether preparedParameter() would hand back @p value's own characters.
bool isPlainParameter(const QString &value)
{
    if (!isPlainAscii(value))
        return false;
    const ushort *c = value.utf16();
    const int size = value.size();
    for (int i = 0; i < size; ++i) {
        if (c[i] == '\r' || c[i] == '^')
            return false;
    }
    return size == 0 || (c[size - 1] != ' ' && c[size - 1] != '\t' && c[size - 1] != '\\');
}

QByteArray preparedParameter(const QString &value)
{
    // The same preparation as ICalFormatImpl::parameterValue(), with the
    // caret always doubled: libical 3.0 leaves the doubling to its caller,
    // later versions do it themselves; the text written is the same.
    QString text = value;
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    qsizetype end = text.size();
    while (end > 0
            && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
        --end;
    text.truncate(end);
    text.replace(QLatin1Char('^'), QLatin1String("^^"));
    if (text.endsWith(QLatin1Char('\\')))
        text += QLatin1Char(' ');
    return text.toUtf8();
}

// A calendar address: the scheme and the address, as uriText() gives them.
void appendAddress(QByteArray &out, const char *scheme, const QString &email)
{
    const ushort *c = email.utf16();
    const int size = email.size();
    bool plain = isPlainAscii(email);
    for (int i = 0; i < size && plain; ++i)
        plain = c[i] >= 0x20 && c[i] != 0x7f;
    if (!plain) {
        appendRaw(out, uriText(scheme + email.toUtf8()));
        return;
    }
    out += scheme;
    char *dst = growBy(out, size);
    for (int i = 0; i < size; ++i)
        dst[i] = char(c[i]);
}

// --- Values ----------------------------------------------------------------

inline char *writeDigits(char *dst, int value, int width)
{
    char buffer[16];
    int n = 0;
    unsigned v = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        buffer[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 15);
    while (n < width)
        buffer[n++] = '0';
    if (value < 0)
        *dst++ = '-';
    while (n > 0)
        *dst++ = buffer[--n];
    return dst;
}

inline void appendNumber(QByteArray &out, qint64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, int(result.ptr - buffer));
}

// The fields of a DATE or DATE-TIME value.
struct TimeFields
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool isDate = false;
    bool utc = false;

    // libical writes years of four digits, 1 to 9999; a value beyond is left
    // out with its property.
    bool hasText() const { return year >= 1 && year <= 9999; }
};

void appendTime(QByteArray &out, const TimeFields &t)
{
    char *dst = growBy(out, 64);
    dst = writeDigits(dst, t.year, 4);
    dst = writeDigits(dst, t.month, 2);
    dst = writeDigits(dst, t.day, 2);
    if (!t.isDate) {
        *dst++ = 'T';
        dst = writeDigits(dst, t.hour, 2);
        dst = writeDigits(dst, t.minute, 2);
        dst = writeDigits(dst, t.second, 2);
        if (t.utc)
            *dst++ = 'Z';
    }
    shrinkTo(out, dst);
}

TimeFields dateFields(const QDate &date)
{
    TimeFields t;
    t.isDate = true;
    if (date.isValid())
        date.getDate(&t.year, &t.month, &t.day);
    return t;
}

// The fields of @p zonedDateTime in its own TimeSpec, as the component writer
// takes them; a zone with rules of its own gives its wall-clock time.
TimeFields timeFields(const QDateTime &zonedDateTime, bool utc)
{
    const QDateTime dateTime = utc ? zonedDateTime : wallClock(zonedDateTime);
    TimeFields t;
    dateTime.date().getDate(&t.year, &t.month, &t.day);
    const QTime time = dateTime.time();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    t.utc = utc;
    return t;
}

void appendDuration(QByteArray &out, const Duration &duration)
{
    const icaldurationtype d = ICalFormatImpl::writeICalDuration(duration);
    if (d.weeks == 0 && d.days == 0 && d.hours == 0 && d.minutes == 0 && d.seconds == 0) {
        out += "PT0S";
        return;
    }
    if (d.is_neg)
        out += '-';
    out += 'P';
    if (d.weeks) {
        appendNumber(out, d.weeks);
        out += 'W';
    }
    if (d.days) {
        appendNumber(out, d.days);
        out += 'D';
    }
    if (d.hours || d.minutes || d.seconds) {
        out += 'T';
        if (d.hours) {
            appendNumber(out, d.hours);
            out += 'H';
        }
        if (d.minutes) {
            appendNumber(out, d.minutes);
            out += 'M';
        }
        if (d.seconds) {
            appendNumber(out, d.seconds);
            out += 'S';
        }
    }
}

// libical's "%f", without regard to the C locale.
void appendFloat(QByteArray &out, double value)
{
    char buffer[400];
    const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec == std::errc())
        out.append(buffer, int(result.ptr - buffer));
}

// The texts libical gives enumerated values. libical finds a property value
// by its index, but looks a parameter value up in a list: the values the
// writer uses are looked up once, in a table shared by every thread.
const char *propertyEnumText(int value)
{
    const char *text = icalproperty_enum_to_string(value);
    return text ? text : "";
}

const char *parameterEnumText(int value)
{
    static const QHash<int, const char *> texts = [] {
        QHash<int, const char *> table;
        const auto add = [&table](int value) {
            if (const char *text = icalparameter_enum_to_string(value))
                table.insert(value, text);
        };
        for (const auto &row : partStatMapping)
            add(row.ical);
        for (const auto &row : roleMapping)
            add(row.ical);
        for (const auto &row : cuTypeMapping)
            add(row.ical);
        for (const auto &row : freeBusyTypeMapping)
            add(row.ical);
        return table;
    }();
    if (const char *text = texts.value(value, nullptr))
        return text;
    const char *text = icalparameter_enum_to_string(value);
    return text ? text : "";
}

// The zone a TZID names for a date-time written as wall-clock time; an
// invalid zone for UTC and floating times.
QTimeZone namedZone(const QDateTime &dateTime, bool utc)
{
    if (utc || dateTime.timeSpec() == Qt::LocalTime)
        return QTimeZone();
    return dateTime.timeZone();
}

// An application property the component writer would have recorded on the
// object before writing it: written in its place among the custom
// properties, or, with a null value, left out.
struct CustomOverride
{
    const char *name = nullptr;
    QString value; // null: the property is not written
};

// One kept parameter list for the properties of a component (see
// CustomProperties::setOtherParameters()), given to the first property of its
// kind.
struct OtherParameters
{
    icalproperty_kind kind;
    QStringList entries;
    bool used = false;
};

} // namespace

// --- The writer -------------------------------------------------------------

class ICalTextWriter::Private
{
public:
    QByteArray *out = nullptr; // where the current component's properties go
    QVector<QTimeZone> *zones = nullptr; // the zones TZIDs name, in order of first use

    // The current content line.
    int lineStart = 0;
    int nameEnd = 0;
    icalproperty_kind lineKind = ICAL_NO_PROPERTY;
    bool lineHasValueParameter = false;
    // The kept parameters of the component being written, while the
    // properties they may go to are written.
    QVector<OtherParameters> *otherParameters = nullptr;

    QByteArray scratch = [] {
        QByteArray buffer;
        buffer.reserve(1024); // kept from line to line
        return buffer;
    }();
    bool stampWritten = false; // by the last writeIncidenceBase()

    // --- Content lines ---

    void begin(const char *name, icalproperty_kind kind)
    {
        lineStart = out->size();
        out->append(name);
        nameEnd = out->size();
        lineKind = kind;
        lineHasValueParameter = false;
    }
    void begin(const QByteArray &name, icalproperty_kind kind)
    {
        lineStart = out->size();
        out->append(name);
        nameEnd = out->size();
        lineKind = kind;
        lineHasValueParameter = false;
    }
    void param(const char *name, const char *text)
    {
        const size_t nameSize = std::strlen(name);
        const size_t textSize = std::strlen(text);
        char *dst = growBy(*out, int(nameSize + textSize + 2));
        *dst++ = ';';
        std::memcpy(dst, name, nameSize);
        dst += nameSize;
        *dst++ = '=';
        std::memcpy(dst, text, textSize);
    }
    void paramText(const char *name, const QString &value)
    {
        *out += ';';
        *out += name;
        *out += '=';
        if (isPlainParameter(value)) {
            // Nothing to prepare: encoded from the characters themselves.
            const int size = value.size();
            QVarLengthArray<char, 256> ascii(size);
            const QChar *c = value.constData();
            for (int i = 0; i < size; ++i)
                ascii[i] = char(c[i].unicode());
            appendEncodedParameter(*out, ascii.constData(), size);
            return;
        }
        appendParameterBytes(*out, preparedParameter(value));
    }
    void paramBytes(const char *name, const QByteArray &value)
    {
        *out += ';';
        *out += name;
        *out += '=';
        appendParameterBytes(*out, value);
    }
    // A parameter libical made (a kept one, or one of a custom property's
    // parameter text): its own text; a VALUE goes after the name, where
    // libical writes it, or nowhere when it names the default type.
    void libicalParameter(icalparameter *parameter)
    {
        if (!parameter)
            return;
        if (icalparameter_isa(parameter) == ICAL_VALUE_PARAMETER) {
            if (!lineHasValueParameter) {
                lineHasValueParameter = true;
                const icalvalue_kind kind =
                        icalparameter_value_to_value_kind(icalparameter_get_value(parameter));
                if (kind != ICAL_NO_VALUE && kind != icalproperty_kind_to_value_kind(lineKind)) {
                    const QByteArray text = QByteArray(";VALUE=") + icalvalue_kind_to_string(kind);
                    out->insert(nameEnd, text);
                }
            }
            icalparameter_free(parameter);
            return;
        }
        if (char *text = icalparameter_as_ical_string_r(parameter)) {
            *out += ';';
            *out += text;
            icalmemory_free_buffer(text);
        }
        icalparameter_free(parameter);
    }
    // Ends the parameters: the kept ones of the first property of this kind
    // come last.
    void value()
    {
        if (otherParameters) {
            for (OtherParameters &other : *otherParameters) {
                if (other.used || other.kind != lineKind)
                    continue;
                other.used = true;
                addOtherParameters(other.entries);
            }
        }
        *out += ':';
    }
    void end() { foldLine(*out, lineStart); }

    // Folds the line from @p start to the end of @p text and ends it.
    void foldLine(QByteArray &text, int start)
    {
        const int length = text.size() - start;
        if (length + 2 < maxLine) {
            text += "\r\n";
            return;
        }
        scratch.resize(0);
        scratch.append(text.constData() + start, length);
        text.resize(start);
        const char *line = scratch.constData();
        // libical's view of the line: its CR LF belongs to it.
        const auto at = [&](int i) { return i < length ? line[i] : i == length ? '\r' : '\n'; };
        int pos = 0;
        while (true) {
            if (length - pos + 2 < maxLine) {
                text.append(line + pos, length - pos);
                break;
            }
            int split = -1;
            for (int i = pos + maxLine - 2; i > pos; --i) {
                const char c = at(i);
                if (c == ';' || c == ':' || c == ' ') {
                    split = i + 1;
                    break;
                }
            }
            if (split < 0) {
                for (int i = pos + maxLine - 1; i > pos; --i) {
                    const uchar c = uchar(at(i));
                    if ((c & 0x80) == 0 || (c & 0xc0) == 0xc0) {
                        split = i;
                        break;
                    }
                }
            }
            if (split < 0)
                split = pos + maxLine - 1;
            if (split >= length) {
                text.append(line + pos, length - pos);
                break;
            }
            text.append(line + pos, split - pos);
            text += "\r\n ";
            pos = split;
        }
        text += "\r\n";
    }

    // Appends libical's rendering of a property or component, folded by the
    // rule above.
    void appendRendered(QByteArray &text, char *rendered)
    {
        if (!rendered)
            return;
        QByteArray unfolded(rendered);
        icalmemory_free_buffer(rendered);
        unfolded.replace("\r\n ", "");
        int from = 0;
        while (from < unfolded.size()) {
            int eol = unfolded.indexOf("\r\n", from);
            if (eol < 0)
                eol = unfolded.size();
            const int start = text.size();
            text.append(unfolded.constData() + from, eol - from);
            foldLine(text, start);
            from = eol + 2;
        }
    }

    // --- Kept parts ---

    void addOtherParameters(const QStringList &entries)
    {
        for (const QString &entry : entries) {
            const QByteArray bytes = entry.toUtf8();
            const int eq = bytes.indexOf('=');
            if (eq <= 0)
                continue;
            const QByteArray name = bytes.left(eq);
            const QByteArray value =
                    ICalFormatImpl::parameterValue(entry.mid(entry.indexOf(QLatin1Char('=')) + 1));
            const icalparameter_kind kind = icalparameter_string_to_kind(name.constData());
            icalparameter *parameter = nullptr;
            if (kind == ICAL_X_PARAMETER || kind == ICAL_IANA_PARAMETER
                    || kind == ICAL_NO_PARAMETER) {
                parameter = icalparameter_new_x(value.constData());
                if (parameter)
                    icalparameter_set_xname(parameter, name.constData());
            } else {
                parameter = icalparameter_new_from_value_string(kind, value.constData());
            }
            if (parameter)
                libicalParameter(parameter);
            else
                qCDebug(lcVelmora).noquote() << "Cannot write the parameter" << entry.left(200);
        }
    }

    // The parameters of a custom property as they are kept.
    void addParameterText(const QString &text)
    {
        for (const QByteArray &parameter : customParameterTexts(text))
            libicalParameter(icalparameter_new_from_string(parameter.constData()));
    }

    // The kept parameters of @p properties, by the kind of property they go to.
    static QVector<OtherParameters> otherParametersOf(const CustomProperties *properties)
    {
        QVector<OtherParameters> result;
        const QMap<QByteArray, QStringList> parameters = properties->allOtherParameters();
        for (auto it = parameters.cbegin(), end = parameters.cend(); it != end; ++it) {
            const icalproperty_kind kind = icalproperty_string_to_kind(it.key().constData());
            if (kind == ICAL_NO_PROPERTY || kind == ICAL_X_PROPERTY)
                continue;
            result.append({kind, it.value()});
        }
        return result;
    }

    // The kept properties and components of @p properties, after the rest.
    void writeOtherParts(const CustomProperties *properties, QByteArray &components)
    {
        const QStringList lines = properties->otherProperties();
        for (const QString &line : lines) {
            if (icalproperty *property = icalproperty_new_from_string(line.toUtf8().constData())) {
                appendRendered(*out, icalproperty_as_ical_string_r(property));
                icalproperty_free(property);
            } else {
                qCWarning(lcVelmora).noquote() << "Cannot write the property" << line.left(200);
            }
        }
        const QStringList others = properties->otherComponents();
        for (const QString &text : others) {
            if (icalcomponent *component =
                            icalcomponent_new_from_string(text.toUtf8().constData())) {
                appendRendered(components, icalcomponent_as_ical_string_r(component));
                icalcomponent_free(component);
            } else {
                qCWarning(lcVelmora).noquote() << "Cannot write the component" << text.left(200);
            }
        }
    }

    // --- Properties ---

    void textProperty(
            const char *name, icalproperty_kind kind, const QString &text, bool isRich = false)
    {
        if (text.isEmpty())
            return;
        begin(name, kind);
        if (isRich)
            param(ICalNames::textFormat, "HTML");
        value();
        appendText(*out, text, TextMode::Text);
        end();
    }

    void uriProperty(const char *name, icalproperty_kind kind, const QByteArray &uri)
    {
        begin(name, kind);
        value();
        appendRaw(*out, uriText(uri));
        end();
    }

    void urlAttach(const QByteArray &url)
    {
        if (url.isEmpty())
            return;
        uriProperty("ATTACH", ICAL_ATTACH_PROPERTY, url);
    }

    // A DATE property; none for an invalid date, to which the component
    // writer gave a date of zeros that libical drops when it reads it.
    void dateProperty(const char *name, icalproperty_kind kind, const QDate &date)
    {
        const TimeFields t = dateFields(date);
        if (!date.isValid() || !t.hasText())
            return;
        begin(name, kind);
        param("VALUE", "DATE");
        value();
        appendTime(*out, t);
        end();
    }

    void utcProperty(const char *name, icalproperty_kind kind, const QDateTime &dateTime)
    {
        const TimeFields t = timeFields(dateTime.toUTC(), true);
        if (dateTime.isValid() && !t.hasText())
            return;
        begin(name, kind);
        value();
        appendTime(*out, t);
        end();
    }

    // The start of a DATE-TIME property as writeICalDateTimeProperty() makes
    // it: name, VALUE for an X- property, TZID (recorded in zones). False,
    // with nothing written, for an invalid date-time or one without text.
    bool beginDateTime(const char *name, icalproperty_kind kind, const QDateTime &dateTime,
            TimeFields *fields, const QByteArray &xName = QByteArray())
    {
        if (!dateTime.isValid())
            return false;
        const bool toUtc = kind == ICAL_CREATED_PROPERTY || kind == ICAL_DTSTAMP_PROPERTY
                || kind == ICAL_LASTMODIFIED_PROPERTY;
        const bool inUtc = isUtcOrZeroOffset(dateTime);
        const bool utc = toUtc || inUtc;
        *fields = timeFields(toUtc && !inUtc ? dateTime.toUTC() : dateTime, utc);
        if (!fields->hasText())
            return false;
        if (kind == ICAL_X_PROPERTY) {
            begin(xName, kind);
            param("VALUE", "DATE-TIME");
        } else {
            begin(name, kind);
        }
        const QTimeZone zone = namedZone(dateTime, utc);
        if (zone.isValid()) {
            if (zones && !zones->contains(zone))
                zones->append(zone);
            paramBytes("TZID", zone.id());
        }
        return true;
    }

    void dateTimeProperty(const char *name, icalproperty_kind kind, const QDateTime &dateTime)
    {
        TimeFields t;
        if (!beginDateTime(name, kind, dateTime, &t))
            return;
        value();
        appendTime(*out, t);
        end();
    }

    // DTSTART of a component; a recurring start read from a time inside a
    // spring-forward gap goes back out as written.
    void startProperty(const Incidence &incidence, const QDateTime &start)
    {
        TimeFields t;
        if (!beginDateTime("DTSTART", ICAL_DTSTART_PROPERTY, start, &t))
            return;
        if (incidence.recurs() && !t.utc) {
            const Recurrence *recurrence = incidence.recurrence();
            const QDate date = RecurrencePrivate::writtenStartDate(recurrence);
            const QTime time = RecurrencePrivate::writtenStartTime(recurrence);
            if (date.isValid() && time.isValid()) {
                date.getDate(&t.year, &t.month, &t.day);
                t.hour = time.hour();
                t.minute = time.minute();
                t.second = time.second();
            }
        }
        value();
        appendTime(*out, t);
        end();
    }

    void customProperties(const CustomProperties *properties, const CustomOverride &override)
    {
        const QMap<QByteArray, QString> custom = properties->customProperties();
        bool overridden = !override.name;
        const auto writeOne = [&](const QByteArray &name, const QString &text,
                                      const QString &parameters) {
            if (name.startsWith(ICalNames::volatilePrefix) || text.isEmpty())
                return;
            begin(name, ICAL_X_PROPERTY);
            addParameterText(parameters);
            value();
            appendText(*out, text, TextMode::XText);
            end();
        };
        const auto writeOverride = [&] {
            overridden = true;
            if (override.value.isNull())
                return;
            const QByteArray name(override.name);
            // A value the object already holds keeps its parameters; a new
            // one has none.
            const QString parameters = properties->nonOstrelCustomProperty(name) == override.value
                    ? properties->nonOstrelCustomPropertyParameters(name)
                    : QString();
            writeOne(name, override.value, parameters);
        };
        for (auto it = custom.cbegin(), end = custom.cend(); it != end; ++it) {
            const QByteArray &name = it.key();
            if (!overridden) {
                const int order = std::strcmp(name.constData(), override.name);
                if (order == 0) {
                    writeOverride();
                    continue;
                }
                if (order > 0)
                    writeOverride();
            }
            writeOne(name, it.value(), properties->nonOstrelCustomPropertyParameters(name));
        }
        if (!overridden)
            writeOverride();
    }

    void textList(const char *name, icalproperty_kind kind, const QStringList &texts)
    {
        // As the component writer does: a text that needs a backslash when
        // escaped gets a property of its own, the others share one.
        QString plain;
        bool any = false;
        const auto flush = [&] {
            if (any && !plain.isEmpty()) {
                begin(name, kind);
                value();
                appendText(*out, plain, TextMode::List);
                end();
            }
            plain.clear();
            any = false;
        };
        for (const QString &text : texts) {
            if (text.isEmpty())
                continue;
            QString lineFeeds = text;
            if (lineFeeds.contains(QLatin1Char('\r'))) {
                lineFeeds.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                lineFeeds.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            }
            const QString escaped = ICalFormatImpl::escapedText(lineFeeds);
            if (escaped == text) {
                if (any)
                    plain += QLatin1Char(',');
                plain += text;
                any = true;
                continue;
            }
            flush();
            begin(name, kind);
            lineHasValueParameter = true; // VALUE=TEXT, the default, not written
            value();
            appendRaw(*out, escaped);
            end();
        }
        flush();
    }

    void attendee(const Attendee &attendee)
    {
        const QString email = attendee.email();
        if (email.isEmpty())
            return;
        begin("ATTENDEE", ICAL_ATTENDEE_PROPERTY);
        const QString name = attendee.name();
        if (!name.isEmpty())
            paramText("CN", name);
        param("RSVP", attendee.RSVP() ? "TRUE" : "FALSE");
        const icalparameter_partstat partStat =
                toICal(partStatMapping, attendee.status(), ICAL_PARTSTAT_NEEDSACTION);
        param("PARTSTAT",
                partStat == ICAL_PARTSTAT_INPROCESS ? ICalNames::inProcess
                                                    : parameterEnumText(partStat));
        param("ROLE",
                parameterEnumText(toICal(roleMapping, attendee.role(), ICAL_ROLE_REQPARTICIPANT)));
        param("CUTYPE",
                parameterEnumText(
                        toICal(cuTypeMapping, attendee.cuType(), ICAL_CUTYPE_INDIVIDUAL)));
        // A generated uid is known to this process only (see the component
        // writer's storedUid()).
        const QString uid = AttendeePrivate::storedUid(attendee);
        if (!uid.isEmpty())
            paramText(ICalNames::uidParameter, uid);
        const QString delegate = attendee.delegate();
        if (!delegate.isEmpty())
            paramText("DELEGATED-TO", delegate);
        const QString delegator = attendee.delegator();
        if (!delegator.isEmpty())
            paramText("DELEGATED-FROM", delegator);
        const CustomProperties &custom = attendee.customProperties();
        const QMap<QByteArray, QString> extras = custom.customProperties();
        for (auto it = extras.cbegin(), end = extras.cend(); it != end; ++it) {
            if (it.key() == ICalNames::uidParameter
                    || it.key().startsWith(ICalNames::volatilePrefix))
                continue;
            paramText(it.key().constData(), it.value());
        }
        addOtherParameters(custom.otherParameters("ATTENDEE"));
        value();
        appendAddress(*out, "mailto:", email);
        end();
    }

    void mailAddress(const Person &person, const char *scheme)
    {
        const QString email = person.email();
        if (email.isEmpty())
            return;
        begin("ATTENDEE", ICAL_ATTENDEE_PROPERTY);
        const QString name = person.name();
        if (!name.isEmpty())
            paramText("CN", name);
        value();
        appendAddress(*out, scheme, email);
        end();
    }

    void organizer(const Person &organizer)
    {
        const QString email = organizer.email();
        if (email.isEmpty())
            return;
        begin("ORGANIZER", ICAL_ORGANIZER_PROPERTY);
        const QString name = organizer.name();
        if (!name.isEmpty())
            paramText("CN", name);
        value();
        appendAddress(*out, "MAILTO:", email);
        end();
    }

    void attachment(const Attachment &attachment)
    {
        const bool binary = attachment.isBinary();
        QByteArray data;
        if (binary) {
            data = attachment.data();
            if (data.isEmpty())
                return;
        } else {
            data = uriText(attachment.uri().toUtf8());
            if (data.isEmpty())
                return;
        }
        begin("ATTACH", ICAL_ATTACH_PROPERTY);
        if (binary)
            param("VALUE", "BINARY");
        const QString mimeType = attachment.mimeType();
        if (!mimeType.isEmpty())
            paramText("FMTTYPE", mimeType);
        if (binary)
            param("ENCODING", "BASE64");
        if (attachment.showInline())
            param(ICalNames::contentDisposition, "inline");
        const QString label = attachment.label();
        if (!label.isEmpty())
            paramText(ICalNames::labelParameter, label);
        if (attachment.isLocal())
            param(ICalNames::harbelType, "local");
        value();
        appendRaw(*out, data);
        end();
    }

    void conference(const Conference &conference)
    {
        const QByteArray uri = conference.uri().toString().toUtf8();
        if (uri.isEmpty())
            return;
        begin("CONFERENCE", ICAL_CONFERENCE_PROPERTY);
        param("VALUE", "URI");
        // libical knows the FEATURE values and spells them its own way.
        const QByteArray features =
                ICalFormatImpl::parameterValue(conference.features().join(QLatin1Char(',')));
        libicalParameter(
                icalparameter_new_from_value_string(ICAL_FEATURE_PARAMETER, features.constData()));
        *out += ";LABEL=";
        appendParameterBytes(*out, preparedParameter(conference.label()));
        const QString language = conference.language();
        if (!language.isEmpty())
            paramText("LANGUAGE", language);
        value();
        appendRaw(*out, uriText(uri));
        end();
    }

    void relatedTo(const QString &uid, Incidence::RelType type)
    {
        const char *text = ICalFormatImpl::relationText(type);
        if (uid.isEmpty() || !text)
            return;
        begin("RELATED-TO", ICAL_RELATEDTO_PROPERTY);
        if (type != Incidence::RelTypeParent) {
            *out += ";RELTYPE=";
            appendEncodedParameter(*out, text, int(std::strlen(text)));
        }
        value();
        appendText(*out, uid, TextMode::Text, false);
        end();
    }

    void recurrenceRule(const char *name, icalproperty_kind kind, RecurrenceRule *rule)
    {
        icalrecurrencetype r = ICalFormatImpl::writeRecurrenceRule(rule);
        if (r.freq == ICAL_NO_RECURRENCE)
            return;
        char *text = icalrecurrencetype_as_string_r(&r);
        if (!text)
            return;
        begin(name, kind);
        value();
        *out += text;
        icalmemory_free_buffer(text);
        end();
    }

    // --- Components ---

    // The application property of an incidence that carries its real uid.
    static CustomOverride uidOverride(const Incidence &incidence)
    {
        CustomOverride override;
        override.name = ICalNames::storedUid;
        if (incidence.schedulingID() != incidence.uid())
            override.value = incidence.uid();
        return override;
    }

    void writeIncidenceBase(const IncidenceBase &incidence, const CustomOverride &override,
            const QDateTime &stampOverride)
    {
        const Person organizer = incidence.organizer();
        if (!organizer.isEmpty())
            this->organizer(organizer);
        // A DTSTAMP read that differs from LAST-MODIFIED stays until a change.
        // A message's stamp takes the place of the one written.
        const QDateTime stamp =
                incidence.dtStamp().isValid() ? incidence.dtStamp() : incidence.lastModified();
        const int before = out->size();
        dateTimeProperty("DTSTAMP", ICAL_DTSTAMP_PROPERTY,
                stamp.isValid() && stampOverride.isValid() ? stampOverride : stamp);
        stampWritten = out->size() != before;

        const Attendee::List attendees = incidence.attendees();
        for (const Attendee &attendee : attendees)
            this->attendee(attendee);
        const QStringList contacts = incidence.contacts();
        for (const QString &contact : contacts)
            textProperty("CONTACT", ICAL_CONTACT_PROPERTY, contact);
        const QStringList comments = incidence.comments();
        for (const QString &comment : comments)
            textProperty("COMMENT", ICAL_COMMENT_PROPERTY, comment);
        const QUrl url = incidence.url();
        if (url.isValid() && !url.isEmpty())
            uriProperty("URL", ICAL_URL_PROPERTY, url.toString().toUtf8());
        customProperties(&incidence, override);
    }

    void writeAlarm(const Alarm &alarm, QByteArray &components)
    {
        QByteArray *const parentOut = out;
        QByteArray text;
        out = &text;
        text += "BEGIN:VALARM\r\n";
        QVector<OtherParameters> kept = otherParametersOf(&alarm);
        otherParameters = kept.isEmpty() ? nullptr : &kept;

        switch (alarm.type()) {
        case Alarm::Display:
            textProperty("DESCRIPTION", ICAL_DESCRIPTION_PROPERTY, alarm.text());
            break;
        case Alarm::Procedure:
            urlAttach(alarm.programFile().toLocal8Bit());
            textProperty("DESCRIPTION", ICAL_DESCRIPTION_PROPERTY, alarm.programArguments());
            break;
        case Alarm::Email: {
            const QVector<Person> addresses = alarm.mailAddresses();
            for (const Person &address : addresses)
                mailAddress(address, "MAILTO:");
            textProperty("SUMMARY", ICAL_SUMMARY_PROPERTY, alarm.mailSubject());
            textProperty("DESCRIPTION", ICAL_DESCRIPTION_PROPERTY, alarm.mailText());
            const QStringList attachments = alarm.mailAttachments();
            for (const QString &attachment : attachments)
                urlAttach(attachment.toLocal8Bit());
            break;
        }
        case Alarm::Audio:
            urlAttach(alarm.audioFile().toLocal8Bit());
            break;
        case Alarm::Invalid:
        default:
            break;
        }
        const icalproperty_action action =
                toICal(alarmActionMapping, alarm.type(), ICAL_ACTION_NONE);
        if (action != ICAL_ACTION_NONE) {
            begin("ACTION", ICAL_ACTION_PROPERTY);
            value();
            *out += propertyEnumText(action);
            end();
        }

        if (alarm.hasTime()) {
            // An alarm at an invalid time has no trigger: the component
            // writer gave it a date-time of zeros and minus ones, which
            // libical drops when it reads it.
            const TimeFields t = timeFields(alarm.time().toUTC(), true);
            if (alarm.time().isValid() && t.hasText()) {
                begin("TRIGGER", ICAL_TRIGGER_PROPERTY);
                param("VALUE", "DATE-TIME");
                if (alarm.hasEndOffset())
                    param("RELATED", "END");
                value();
                appendTime(*out, t);
                end();
            }
        } else {
            begin("TRIGGER", ICAL_TRIGGER_PROPERTY);
            if (alarm.hasEndOffset())
                param("RELATED", "END");
            value();
            appendDuration(*out, alarm.hasStartOffset() ? alarm.startOffset() : alarm.endOffset());
            end();
        }

        const int repeatCount = alarm.repeatCount();
        if (repeatCount != 0) {
            begin("REPEAT", ICAL_REPEAT_PROPERTY);
            value();
            appendNumber(*out, repeatCount);
            end();
            begin("DURATION", ICAL_DURATION_PROPERTY);
            value();
            appendDuration(*out, alarm.snoozeTime());
            end();
        }

        CustomOverride enabled;
        enabled.name = ICalNames::alarmEnabled;
        enabled.value = alarm.enabled() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        customProperties(&alarm, enabled);
        otherParameters = nullptr;
        QByteArray subComponents;
        writeOtherParts(&alarm, subComponents);
        text += subComponents;
        text += "END:VALARM\r\n";
        out = parentOut;
        components += text;
    }

    // The properties events, to-dos and journals share, in the component
    // writer's order; the alarms and kept components go to @p components.
    void writeIncidenceCommon(
            const Incidence &incidence, QByteArray &components, const QDateTime &stampOverride)
    {
        QVector<OtherParameters> kept = otherParametersOf(&incidence);
        otherParameters = kept.isEmpty() ? nullptr : &kept;

        writeIncidenceBase(incidence, uidOverride(incidence), stampOverride);

        if (incidence.created().isValid())
            dateTimeProperty("CREATED", ICAL_CREATED_PROPERTY, incidence.created());
        const QString schedulingId = incidence.schedulingID();
        if (!schedulingId.isEmpty()) {
            begin("UID", ICAL_UID_PROPERTY);
            value();
            appendText(*out, schedulingId, TextMode::Text, false);
            end();
        }
        const int revision = incidence.revision();
        if (revision >= 1) {
            begin("SEQUENCE", ICAL_SEQUENCE_PROPERTY);
            value();
            appendNumber(*out, revision);
            end();
        }
        dateTimeProperty("LAST-MODIFIED", ICAL_LASTMODIFIED_PROPERTY, incidence.lastModified());

        textProperty("DESCRIPTION", ICAL_DESCRIPTION_PROPERTY, incidence.description(),
                incidence.descriptionIsRich());
        textProperty(
                "SUMMARY", ICAL_SUMMARY_PROPERTY, incidence.summary(), incidence.summaryIsRich());
        textProperty("LOCATION", ICAL_LOCATION_PROPERTY, incidence.location(),
                incidence.locationIsRich());

        if (incidence.status() == Incidence::StatusX) {
            const QString text = incidence.customStatus();
            if (!text.isEmpty()) {
                QString lineFeeds = text;
                lineFeeds.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                lineFeeds.replace(QLatin1Char('\r'), QLatin1Char('\n'));
                begin("STATUS", ICAL_STATUS_PROPERTY);
                value();
                appendRaw(*out, ICalFormatImpl::escapedText(lineFeeds));
                end();
            }
        }
        const icalproperty_status status =
                toICal(statusMapping, incidence.status(), ICAL_STATUS_NONE);
        if (status != ICAL_STATUS_NONE) {
            begin("STATUS", ICAL_STATUS_PROPERTY);
            value();
            *out += propertyEnumText(status);
            end();
        }
        if (incidence.secrecy() != Incidence::SecrecyPublic) {
            begin("CLASS", ICAL_CLASS_PROPERTY);
            value();
            *out += propertyEnumText(
                    toICal(secrecyMapping, incidence.secrecy(), ICAL_CLASS_PRIVATE));
            end();
        }
        textProperty("COLOR", ICAL_COLOR_PROPERTY, incidence.color());
        if (incidence.hasGeo()) {
            begin("GEO", ICAL_GEO_PROPERTY);
            value();
            appendFloat(*out, double(incidence.geoLatitude()));
            *out += ';';
            appendFloat(*out, double(incidence.geoLongitude()));
            end();
        }
        const int priority = incidence.priority();
        if (priority >= 1) {
            begin("PRIORITY", ICAL_PRIORITY_PROPERTY);
            value();
            appendNumber(*out, priority);
            end();
        }
        textList("CATEGORIES", ICAL_CATEGORIES_PROPERTY, incidence.categories());
        for (int type = Incidence::RelTypeParent; type <= Incidence::RelTypeStartToStart; ++type) {
            const auto relType = static_cast<Incidence::RelType>(type);
            const QStringList uids = incidence.relatedToAll(relType);
            for (const QString &uid : uids)
                relatedTo(uid, relType);
        }

        if (incidence.hasRecurrenceId()) {
            const QDateTime recurrenceId = incidence.recurrenceId();
            if (incidence.allDay()) {
                const TimeFields t = dateFields(recurrenceId.date());
                if (recurrenceId.date().isValid() && t.hasText()) {
                    begin("RECURRENCE-ID", ICAL_RECURRENCEID_PROPERTY);
                    param("VALUE", "DATE");
                    if (incidence.thisAndFuture())
                        param("RANGE", "THISANDFUTURE");
                    value();
                    appendTime(*out, t);
                    end();
                }
            } else {
                TimeFields t;
                if (beginDateTime("RECURRENCE-ID", ICAL_RECURRENCEID_PROPERTY, recurrenceId, &t)) {
                    if (incidence.thisAndFuture())
                        param("RANGE", "THISANDFUTURE");
                    value();
                    appendTime(*out, t);
                    end();
                }
            }
        }

        const Recurrence *recurrence = incidence.recurrence();
        const QList<RecurrenceRule *> rRules = recurrence->rRules();
        for (RecurrenceRule *rule : rRules)
            recurrenceRule("RRULE", ICAL_RRULE_PROPERTY, rule);
        const QList<RecurrenceRule *> exRules = recurrence->exRules();
        for (RecurrenceRule *rule : exRules)
            recurrenceRule("EXRULE", ICAL_EXRULE_PROPERTY, rule);
        const QList<QDate> exDates = recurrence->exDates();
        for (const QDate &date : exDates)
            dateProperty("EXDATE", ICAL_EXDATE_PROPERTY, date);
        const QList<QDateTime> exDateTimes = recurrence->exDateTimes();
        for (const QDateTime &dateTime : exDateTimes)
            dateTimeProperty("EXDATE", ICAL_EXDATE_PROPERTY, dateTime);
        const QList<QDate> rDates = recurrence->rDates();
        for (const QDate &date : rDates)
            dateProperty("RDATE", ICAL_RDATE_PROPERTY, date);
        const QList<QDateTime> rDateTimes = recurrence->rDateTimes();
        for (const QDateTime &dateTime : rDateTimes) {
            const Period period = recurrence->rDateTimePeriod(dateTime);
            if (!period.isValid()) {
                dateTimeProperty("RDATE", ICAL_RDATE_PROPERTY, dateTime);
                continue;
            }
            // One TZID covers both halves of a period, so the end is given
            // in the zone of the start.
            const QDateTime start = period.start();
            const bool utc = isUtcOrZeroOffset(start);
            const TimeFields from = timeFields(start, utc);
            TimeFields to;
            const bool hasDuration = period.hasDuration();
            if (!hasDuration)
                to = timeFields(inSpecOf(period.end(), start), utc);
            if (!from.hasText() || (!hasDuration && !to.hasText()))
                continue;
            begin("RDATE", ICAL_RDATE_PROPERTY);
            param("VALUE", "PERIOD");
            const QTimeZone zone = namedZone(start, utc);
            if (zone.isValid()) {
                if (zones && !zones->contains(zone))
                    zones->append(zone);
                paramBytes("TZID", zone.id());
            }
            value();
            appendTime(*out, from);
            *out += '/';
            if (hasDuration)
                appendDuration(*out, period.duration());
            else
                appendTime(*out, to);
            end();
        }

        const Attachment::List attachments = incidence.attachments();
        for (const Attachment &attachment : attachments)
            this->attachment(attachment);
        const Alarm::List alarms = incidence.alarms();
        {
            QVector<OtherParameters> *const incidenceKept = otherParameters;
            for (const Alarm::Ptr &alarm : alarms) {
                if (alarm)
                    writeAlarm(*alarm, components);
            }
            otherParameters = incidenceKept;
        }
        const Conference::List conferences = incidence.conferences();
        for (const Conference &conference : conferences)
            this->conference(conference);
        if (incidence.hasDuration()) {
            begin("DURATION", ICAL_DURATION_PROPERTY);
            value();
            appendDuration(*out, incidence.duration());
            end();
        }
        if (incidence.type() == IncidenceBase::TypeEvent
                || incidence.type() == IncidenceBase::TypeTodo) {
            const QStringList resources = incidence.resources();
            QStringList kept;
            for (const QString &resource : resources) {
                if (!resource.isEmpty())
                    kept.append(resource);
            }
            textList("RESOURCES", ICAL_RESOURCES_PROPERTY, kept);
        }
        otherParameters = nullptr;
        writeOtherParts(&incidence, components);
    }

    void writeEvent(const Event &event, const QDateTime &stampOverride, QByteArray &components)
    {
        writeIncidenceCommon(event, components, stampOverride);
        const QDateTime start = event.dtStart();
        const bool allDay = event.allDay()
                && (start.timeSpec() == Qt::LocalTime
                        || event.nonOstrelCustomProperty(ICalNames::msAllDay)
                                != QLatin1String("TRUE"));
        if (start.isValid()) {
            if (allDay)
                dateProperty("DTSTART", ICAL_DTSTART_PROPERTY, start.date());
            else
                startProperty(event, start);
        }
        if (event.hasEndDate()) {
            const QDateTime end = event.dtEnd();
            if (allDay)
                dateProperty("DTEND", ICAL_DTEND_PROPERTY, end.date().addDays(1));
            else if (!sameInstant(end, start))
                dateTimeProperty("DTEND", ICAL_DTEND_PROPERTY, end);
        }
        begin("TRANSP", ICAL_TRANSP_PROPERTY);
        value();
        *out += event.transparency() == Event::Transparent ? "TRANSPARENT" : "OPAQUE";
        end();
    }

    void writeTodo(const Todo &todo, const QDateTime &stampOverride, QByteArray &components)
    {
        writeIncidenceCommon(todo, components, stampOverride);
        const bool allDay = todo.allDay();
        if (todo.hasDueDate()) {
            const QDateTime due = todo.dtDue(true);
            if (allDay)
                dateProperty("DUE", ICAL_DUE_PROPERTY, due.date());
            else
                dateTimeProperty("DUE", ICAL_DUE_PROPERTY, due);
        }
        if (todo.hasStartDate()) {
            const QDateTime start = todo.dtStart(true);
            if (allDay)
                dateProperty("DTSTART", ICAL_DTSTART_PROPERTY, start.date());
            else
                startProperty(todo, start);
        }
        // A completed to-do carries the time it was completed; one that has
        // none gets the current time, which the component writer records.
        if (todo.isCompleted()) {
            const QDateTime completed =
                    todo.hasCompletedDate() ? todo.completed() : TodoClock::currentUtc().toUTC();
            utcProperty("COMPLETED", ICAL_COMPLETED_PROPERTY, completed);
        }
        begin("PERCENT-COMPLETE", ICAL_PERCENTCOMPLETE_PROPERTY);
        value();
        appendNumber(*out, todo.percentComplete());
        end();
        if (todo.recurs()) {
            const QDateTime current = todo.dtStart(false);
            TimeFields t;
            if (current.isValid()
                    && beginDateTime(nullptr, ICAL_X_PROPERTY, current, &t,
                            QByteArray::fromRawData(ICalNames::dtRecurrence,
                                    int(std::strlen(ICalNames::dtRecurrence))))) {
                value();
                appendTime(*out, t);
                end();
            }
        }
    }

    void writeJournal(
            const Journal &journal, const QDateTime &stampOverride, QByteArray &components)
    {
        writeIncidenceCommon(journal, components, stampOverride);
        const QDateTime start = journal.dtStart();
        if (start.isValid()) {
            if (journal.allDay())
                dateProperty("DTSTART", ICAL_DTSTART_PROPERTY, start.date());
            else
                dateTimeProperty("DTSTART", ICAL_DTSTART_PROPERTY, start);
        }
    }

    void writeFreeBusy(const FreeBusy &freeBusy, const QDateTime &stampOverride)
    {
        writeIncidenceBase(freeBusy, CustomOverride(), stampOverride);
        const QDateTime start = freeBusy.dtStart();
        if (start.isValid())
            utcProperty("DTSTART", ICAL_DTSTART_PROPERTY, start);
        const QDateTime end = freeBusy.dtEnd();
        if (end.isValid())
            utcProperty("DTEND", ICAL_DTEND_PROPERTY, end);
        begin("UID", ICAL_UID_PROPERTY);
        value();
        appendText(*out, freeBusy.uid(), TextMode::Text, false);
        this->end();

        const QVector<FreeBusyPeriod> periods = freeBusy.fullBusyPeriods();
        for (const FreeBusyPeriod &period : periods) {
            if (!period.isValid())
                continue;
            const TimeFields from = timeFields(period.start().toUTC(), true);
            TimeFields to;
            if (!period.hasDuration())
                to = timeFields(period.end().toUTC(), true);
            if (!from.hasText() || (!period.hasDuration() && !to.hasText()))
                continue;
            begin("FREEBUSY", ICAL_FREEBUSY_PROPERTY);
            const auto type = toICal(freeBusyTypeMapping, period.type(), ICAL_FBTYPE_NONE);
            if (type == ICAL_FBTYPE_X)
                param("FBTYPE", ICalNames::unknownFreeBusyType);
            else if (type != ICAL_FBTYPE_NONE)
                param("FBTYPE", parameterEnumText(type));
            const QString summary = period.summary();
            if (!summary.isEmpty())
                paramBytes(ICalNames::summaryParameter, summary.toUtf8().toBase64());
            const QString location = period.location();
            if (!location.isEmpty())
                paramBytes(ICalNames::locationParameter, location.toUtf8().toBase64());
            value();
            appendTime(*out, from);
            *out += '/';
            if (period.hasDuration())
                appendDuration(*out, period.duration());
            else
                appendTime(*out, to);
            this->end();
        }
    }

    // The extras of an iTIP message, after the component's own properties.
    struct MessageExtras
    {
        QDateTime stamp;
        bool sequence = false; // a CANCEL's SEQUENCE, also when it is 0
        bool requestStatus = false; // a REPLY's REQUEST-STATUS
    };

    // Appends the component of @p incidence to @p text; false for a type
    // without a component.
    bool writeComponent(
            QByteArray &text, const IncidenceBase::Ptr &incidence, const MessageExtras *extras)
    {
        const char *name = nullptr;
        switch (incidence->type()) {
        case IncidenceBase::TypeEvent:
            name = "VEVENT";
            break;
        case IncidenceBase::TypeTodo:
            name = "VTODO";
            break;
        case IncidenceBase::TypeJournal:
            name = "VJOURNAL";
            break;
        case IncidenceBase::TypeFreeBusy:
            name = "VFREEBUSY";
            break;
        default:
            return false;
        }
        QByteArray *const parentOut = out;
        out = &text;
        text += "BEGIN:";
        text += name;
        text += "\r\n";
        const QDateTime stamp = extras ? extras->stamp : QDateTime();
        QByteArray components;
        switch (incidence->type()) {
        case IncidenceBase::TypeEvent:
            writeEvent(*incidence.staticCast<Event>(), stamp, components);
            break;
        case IncidenceBase::TypeTodo:
            writeTodo(*incidence.staticCast<Todo>(), stamp, components);
            break;
        case IncidenceBase::TypeJournal:
            writeJournal(*incidence.staticCast<Journal>(), stamp, components);
            break;
        default:
            writeFreeBusy(*incidence.staticCast<FreeBusy>(), stamp);
            break;
        }
        if (extras) {
            // The stamp replaces the one written; without one it comes last.
            if (!stampWritten)
                dateTimeProperty("DTSTAMP", ICAL_DTSTAMP_PROPERTY, extras->stamp);
            if (extras->sequence && incidence->type() != IncidenceBase::TypeFreeBusy
                    && incidence.staticCast<Incidence>()->revision() < 1) {
                begin("SEQUENCE", ICAL_SEQUENCE_PROPERTY);
                value();
                appendNumber(*out, incidence.staticCast<Incidence>()->revision());
                end();
            }
            if (extras->requestStatus)
                text += "REQUEST-STATUS:2.0;Success.\r\n";
        }
        text += components;
        text += "END:";
        text += name;
        text += "\r\n";
        out = parentOut;
        return true;
    }

    // The header of a VCALENDAR, without its end.
    void calendarHeader(QByteArray &text, const Calendar::Ptr &calendar)
    {
        QByteArray *const parentOut = out;
        out = &text;
        text += "BEGIN:VCALENDAR\r\n";
        QVector<OtherParameters> kept;
        if (calendar)
            kept = otherParametersOf(calendar.data());
        otherParameters = kept.isEmpty() ? nullptr : &kept;
        begin("PRODID", ICAL_PRODID_PROPERTY);
        value();
        appendText(*out, CalFormat::productId(), TextMode::Text, false);
        end();
        begin("VERSION", ICAL_VERSION_PROPERTY);
        value();
        *out += "2.0";
        end();
        begin(ICalNames::implementationVersion, ICAL_X_PROPERTY);
        value();
        *out += "1.0";
        end();
        QByteArray components;
        if (calendar) {
            customProperties(calendar.data(), CustomOverride());
            otherParameters = nullptr;
            writeOtherParts(calendar.data(), components);
        }
        otherParameters = nullptr;
        text += components;
        out = parentOut;
    }

    // The VTIMEZONEs of @p zones, in their order.
    void timeZones(QByteArray &text, const QVector<QTimeZone> &zones,
            const QHash<QTimeZone, QDateTime> &earliest)
    {
        for (const QTimeZone &zone : zones) {
            if (isUtcZone(zone))
                continue;
            icaltimezone *tz =
                    ICalTimeZoneParser::icaltimezoneFromQTimeZone(zone, earliest.value(zone));
            icalcomponent *component = tz ? icaltimezone_get_component(tz) : nullptr;
            if (!component) {
                qCCritical(lcVelmora, "bad time zone");
            } else {
                appendRendered(text, icalcomponent_as_ical_string_r(component));
            }
            if (tz)
                icaltimezone_free(tz, 1);
        }
    }
};

ICalTextWriter::ICalTextWriter()
    : d(new Private)
{ }

ICalTextWriter::~ICalTextWriter() = default;

QByteArray ICalTextWriter::calendarDocument(const Calendar::Ptr &calendar, const QString &notebook,
        bool deleted, const Progress &progress)
{
    QByteArray text;
    if (calendar)
        writeCalendar(text, calendar, notebook, deleted, progress, nullptr);
    return text;
}

bool ICalTextWriter::writeCalendarDocument(const Calendar::Ptr &calendar, const QString &notebook,
        bool deleted, const Progress &progress, const Sink &sink)
{
    if (!calendar)
        return false;
    QByteArray text;
    // Kept from piece to piece.
    text.reserve(2 * pieceSize);
    return writeCalendar(text, calendar, notebook, deleted, progress, &sink);
}

bool ICalTextWriter::writeCalendar(QByteArray &text, const Calendar::Ptr &calendar,
        const QString &notebook, bool deleted, const Progress &progress, const Sink *sink)
{
    const SystemZoneScope systemZone;
    d->calendarHeader(text, calendar);
    bool accepted = true;
    // Hands the text so far to the sink, at the end of a component, where
    // a piece ends with a line end.
    const auto flush = [&](bool last) {
        if (!sink || !accepted || (!last && text.size() < pieceSize))
            return;
        accepted = (*sink)(text.constData(), text.size());
        text.resize(0);
    };

    // The lists are walked through positions rather than sorted copies: a
    // copy of an incidence pointer touches its reference count, one more
    // read and write far from anything else written, twice per incidence.
    const Todo::List todos = deleted ? calendar->deletedTodos() : calendar->rawTodos();
    const Event::List events = deleted ? calendar->deletedEvents() : calendar->rawEvents();
    const Journal::List journals = deleted ? calendar->deletedJournals() : calendar->rawJournals();
    const std::vector<int> todoOrder = writingOrder(todos, zoneOf);
    const std::vector<int> eventOrder = writingOrder(events, zoneOf);
    const std::vector<int> journalOrder = writingOrder(journals, zoneOf);
    const qint64 total = qint64(todos.size()) + events.size() + journals.size();
    const int headerSize = text.size();

    QVector<QTimeZone> zones;
    QHash<QTimeZone, QDateTime> earliest;
    d->zones = &zones;
    qint64 done = 0;
    const auto step = [&] {
        ++done;
        // Most incidences are alike in size: the text so far sizes the
        // buffer, which would otherwise grow by copies and end up to twice
        // as large as the text. Asked early and again with a better
        // average; room beyond the text is never touched, so costs no memory.
        const qint64 estimateAt = std::max<qint64>(1024, total / 8);
        if (!sink && (done == 32 || done == estimateAt) && total > 2 * done) {
            const double perIncidence = double(text.size() - headerSize) / double(done);
            const double expected = text.size() + perIncidence * double(total - done) * 1.2;
            if (expected < double(std::numeric_limits<int>::max() / 2)
                    && expected > text.capacity())
                text.reserve(int(expected) + 4096);
        }
        if (progress && done % progressStep == 0)
            progress(done, total);
    };
    const auto wanted = [&](const Incidence::Ptr &incidence) {
        if (!notebook.isEmpty()) {
            const QString own = calendar->notebook(incidence);
            if (own.isEmpty() || !notebook.endsWith(own))
                return false;
        }
        return true;
    };
    const auto write = [&](const Incidence::Ptr &incidence) {
        if (d->writeComponent(text, incidence, nullptr))
            ICalTimeZoneParser::updateTzEarliestDate(incidence, &earliest);
        flush(false);
    };
    for (const int index : todoOrder) {
        const Todo::Ptr &todo = todos.at(index);
        if (!accepted)
            break;
        if (!(deleted && calendar->todo(todo->uid(), todo->recurrenceId())) && wanted(todo))
            write(todo);
        step();
    }
    for (const int index : eventOrder) {
        const Event::Ptr &event = events.at(index);
        if (!accepted)
            break;
        if (!(deleted && calendar->event(event->uid(), event->recurrenceId())) && wanted(event))
            write(event);
        step();
    }
    for (const int index : journalOrder) {
        const Journal::Ptr &journal = journals.at(index);
        if (!accepted)
            break;
        if (!(deleted && calendar->journal(journal->uid(), journal->recurrenceId()))
                && wanted(journal))
            write(journal);
        step();
    }
    d->zones = nullptr;
    if (!accepted) {
        icalmemory_free_ring();
        return false;
    }

    // A calendar without incidences still carries the definitions of the
    // zones it has used, so that a reader gets them back.
    if (todos.isEmpty() && events.isEmpty() && journals.isEmpty())
        zones = CalendarPrivate::get(calendar.data())->m_timeZones;
    d->timeZones(text, zones, earliest);
    text += "END:VCALENDAR\r\n";
    flush(true);
    icalmemory_free_ring();
    if (accepted && progress)
        progress(total, total);
    return accepted;
}

QByteArray ICalTextWriter::incidenceText(const IncidenceBase::Ptr &incidence)
{
    if (!incidence)
        return QByteArray();
    const SystemZoneScope systemZone;
    QByteArray text;
    QVector<QTimeZone> zones;
    d->zones = &zones;
    const bool written = d->writeComponent(text, incidence, nullptr);
    d->zones = nullptr;
    if (!written)
        return QByteArray();
    QHash<QTimeZone, QDateTime> earliest;
    ICalTimeZoneParser::updateTzEarliestDate(incidence, &earliest);
    d->timeZones(text, zones, earliest);
    icalmemory_free_ring();
    return text;
}

QByteArray ICalTextWriter::incidenceDocument(const IncidenceBase::Ptr &incidence)
{
    const SystemZoneScope systemZone;
    QByteArray text;
    d->calendarHeader(text, Calendar::Ptr());
    if (incidence) {
        QVector<QTimeZone> zones;
        d->zones = &zones;
        const bool written = d->writeComponent(text, incidence, nullptr);
        d->zones = nullptr;
        if (written) {
            QHash<QTimeZone, QDateTime> earliest;
            ICalTimeZoneParser::updateTzEarliestDate(incidence, &earliest);
            d->timeZones(text, zones, earliest);
        }
    }
    text += "END:VCALENDAR\r\n";
    icalmemory_free_ring();
    return text;
}

QByteArray ICalTextWriter::scheduleMessage(
        const IncidenceBase::Ptr &item, iTIPMethod method, const QDateTime &stamp)
{
    const SystemZoneScope systemZone;
    QByteArray text;
    d->calendarHeader(text, Calendar::Ptr());
    if (!item) {
        qCDebug(lcVelmora, "No incidence");
        text += "END:VCALENDAR\r\n";
        return text;
    }
    const char *methodName = nullptr;
    switch (method) {
    case iTIPPublish:
        methodName = "PUBLISH";
        break;
    case iTIPRequest:
        methodName = "REQUEST";
        break;
    case iTIPReply:
        methodName = "REPLY";
        break;
    case iTIPAdd:
        methodName = "ADD";
        break;
    case iTIPCancel:
        methodName = "CANCEL";
        break;
    case iTIPRefresh:
        methodName = "REFRESH";
        break;
    case iTIPCounter:
        methodName = "COUNTER";
        break;
    case iTIPDeclineCounter:
        methodName = "DECLINECOUNTER";
        break;
    default:
        break;
    }
    if (methodName) {
        text += "METHOD:";
        text += methodName;
        text += "\r\n";
    }

    // The definitions of the zones the start and the end name.
    QVector<QTimeZone> zones;
    const QTimeZone startZone =
            zoneNeedingDefinition(item->dateTime(IncidenceBase::RoleStartTimeZone));
    if (startZone.isValid())
        zones.append(startZone);
    const QTimeZone endZone = zoneNeedingDefinition(item->dateTime(IncidenceBase::RoleEndTimeZone));
    if (endZone.isValid() && endZone != startZone)
        zones.append(endZone);
    QHash<QTimeZone, QDateTime> earliest;
    ICalTimeZoneParser::updateTzEarliestDate(item, &earliest);
    d->timeZones(text, zones, earliest);

    if (!methodName) {
        qCDebug(lcVelmora, "Unknown method");
    } else {
        Private::MessageExtras extras;
        extras.stamp = stamp;
        extras.sequence = method == iTIPCancel;
        extras.requestStatus = method == iTIPReply;
        d->writeComponent(text, item, &extras);
    }
    text += "END:VCALENDAR\r\n";
    icalmemory_free_ring();
    return text;
}

} // namespace Velmora
