// How reading works. libicalvcal (the Versit parser) turns vCalendar text into
// a tree of VObjects: the VCALENDAR object holds the document properties and
// one object per VEVENT and VTODO, each of those holds its properties, and a
// property holds its parameters and, for the alarm properties, its fields as
// sub-objects. The reader first rewrites the text around faults of the parser
// (prepareForParser() below), parses it, and walks the tree: populate() reads
// PRODID, VERSION and TZ/DAYLIGHT, converts each VEVENT and VTODO into an
// incidence property by property and merges it into the calendar by uid and
// revision; then the tree and the parser's string table are released. The
// parser keeps its state in globals (the lexer, the object stack, the string
// table that also holds every property name of a live tree, the error
// handler), so a whole read, from parsing to the release, runs under one
// process-wide lock. Values come out of the tree as wide strings that hold one
// byte per character; they are narrowed back and decoded as UTF-8.

#include <Velmora/vcalformat.h>
#include <Velmora/alarm.h>
#include <Velmora/attachment.h>
#include <Velmora/person.h>
#include <Velmora/recurrence.h>

#include "logging_p.h"
#include "vcalformat_p.h"
#include "zonedtime_p.h"

#include <QBitArray>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocument>
#include <QTimeZone>
#include <QVector>

#include <libical/ical.h>
#include <libical/vcc.h>
#include <libical/vobject.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace Velmora {

namespace {

constexpr char unknownOwnerName[] = "Unknown Name";

// --- Parser input -----------------------------------------------------------
//
// libicalvcal 3.0 has lexer faults that turn some input into an endless loop,
// a crash or a lost document. The text is rewritten around them before it is
// parsed; the parser reads a well-formed document as it would without this.
// - After a colon the lexer skips line ends, so an empty value takes the next
//   line as its value; an empty value before END:VEVENT makes the whole text
//   unparsable. An empty value is written as one space, which reads as empty.
// - In a QUOTED-PRINTABLE value, "=" followed by anything but two upper-case
//   hex digits or a line end makes the lexer loop forever, and so does a
//   value cut off by the end of the text. Lower-case hex digits are
//   upper-cased, any other "=" is written "=3D" (RFC 2045 §6.7 asks a decoder
//   to keep it), and a soft line break at the end of the text is dropped.
// - A BASE64 value loops forever when cut off and overruns a buffer on stray
//   padding. The reader uses no binary value, so a BASE64 property is left out
//   together with its data lines.
// - An encoding parameter in a head that does not parse leaves the lexer in
//   that encoding for the next value: the head of an encoded property is
//   rebuilt from its well-formed parameters.
// - Outside a value the lexer reads line ends as spaces, so a line without a
//   colon runs into the next property and takes it down with it. Such a line
//   is left out, after joining the lines that fold it (a head may be folded
//   like a value).
// Inside a plain value a line that begins with a space or a tab continues the
// value; after any other line it starts a property.

enum class Encoding { None, QuotedPrintable, Base64 };

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A name or parameter word as the lexer reads one: it starts with a letter and
// holds no white space, ";", ":" or "=".
bool isWord(const QByteArray &word)
{
    if (word.isEmpty() || !std::isalpha(static_cast<unsigned char>(word.at(0))))
        return false;
    for (char c : word) {
        if (isSpace(c) || c == ';' || c == ':' || c == '=' || c == '\n' || c == '\r')
            return false;
    }
    return true;
}

Encoding encodingOfWord(const QByteArray &word)
{
    const QByteArray upper = word.trimmed().toUpper();
    if (upper == "BASE64")
        return Encoding::Base64;
    if (upper == "QUOTED-PRINTABLE" || upper == "QP")
        return Encoding::QuotedPrintable;
    return Encoding::None;
}

// The encoding that the parameters of a property head switch the lexer to:
// any word after the property name that names one does, as a parameter name
// or value, also in a head that does not parse.
Encoding encodingOfHead(const QByteArray &head)
{
    Encoding result = Encoding::None;
    QByteArray word;
    bool first = true;
    for (int i = 0; i <= head.size(); ++i) {
        const char c = i < head.size() ? head.at(i) : ';';
        if (!isSpace(c) && c != ';' && c != '=') {
            word += c;
            continue;
        }
        if (word.isEmpty())
            continue;
        if (!first) {
            // The lexer looks for BASE64 first.
            const Encoding e = encodingOfWord(word);
            if (e == Encoding::Base64
                    || (e == Encoding::QuotedPrintable && result == Encoding::None))
                result = e;
        }
        first = false;
        word.clear();
    }
    return result;
}

// The head of an encoded property with only its well-formed parameters, so
// that the parser reaches the value; without the encoding parameters when
// keepEncoding is false. Empty when the property name is not a word.
QByteArray canonicalHead(const QByteArray &head, bool keepEncoding)
{
    const QList<QByteArray> parts = head.split(';');
    QByteArray result = parts.first().trimmed();
    if (!isWord(result))
        return QByteArray();
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const int eq = part.indexOf('=');
        const QByteArray key = (eq < 0 ? part : part.left(eq)).trimmed();
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1).trimmed();
        if (!isWord(key) || (eq >= 0 && !isWord(value)))
            continue;
        if (!keepEncoding
                && (encodingOfWord(key) != Encoding::None
                        || (eq >= 0 && encodingOfWord(value) != Encoding::None)))
            continue;
        result += ';' + key;
        if (eq >= 0)
            result += '=' + value;
    }
    return result;
}

// The physical lines of the text; "\r\n", "\n\r", "\n" and "\r" each end one,
// as for the lexer.
QList<QByteArray> physicalLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    int start = 0;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const char c = text.at(i);
        if (c != '\n' && c != '\r')
            continue;
        lines.append(text.mid(start, i - start));
        if (i + 1 < size) {
            const char next = text.at(i + 1);
            if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r'))
                ++i;
        }
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

bool isBase64Data(const QByteArray &line)
{
    bool any = false;
    for (char c : line) {
        if (isSpace(c))
            continue;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
            return false;
        any = true;
    }
    return any;
}

// Appends one line of a QUOTED-PRINTABLE value in the form the lexer reads
// safely; true when the line ends with a soft line break (kept as "=").
bool appendQuotedPrintableLine(const QByteArray &line, QByteArray *out)
{
    const int size = line.size();
    for (int i = 0; i < size; ++i) {
        const char c = line.at(i);
        if (c == '\xff') {
            // The parser's quoted-printable reader takes this byte for the end
            // of input and then allocates without end; encoded, it decodes
            // to the same byte.
            out->append("=FF");
            continue;
        }
        if (c != '=') {
            out->append(c);
            continue;
        }
        int rest = i + 1;
        while (rest < size && isSpace(line.at(rest)))
            ++rest;
        if (rest == size) {
            // A soft line break; RFC 2045 §6.7 lets transport add white space after it.
            out->append('=');
            return true;
        }
        if (i + 2 < size && isHexDigit(line.at(i + 1)) && isHexDigit(line.at(i + 2))) {
            out->append('=');
            out->append(char(std::toupper(static_cast<unsigned char>(line.at(i + 1)))));
            out->append(char(std::toupper(static_cast<unsigned char>(line.at(i + 2)))));
            i += 2;
        } else {
            out->append("=3D");
        }
    }
    return false;
}

bool isStructuralLine(const QByteArray &head, const QByteArray &value)
{
    const QByteArray name = head.trimmed().toUpper();
    if (name != "BEGIN" && name != "END")
        return false;
    const QByteArray object = value.trimmed().toUpper();
    return object == "VCALENDAR" || object == "VEVENT" || object == "VTODO" || object == "VCARD";
}

// A parameter value that holds white space ends the head for the lexer, which
// then loses the whole property: phones write an attendee's status as
// "STATUS=NEEDS ACTION". The white space inside such a value is joined with
// "-", the spelling iCalendar gives the same word.
QByteArray joinSpacedParameterValues(const QByteArray &head)
{
    QList<QByteArray> parts = head.split(';');
    bool changed = false;
    for (int i = 1; i < parts.size(); ++i) {
        const int eq = parts.at(i).indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray value = parts.at(i).mid(eq + 1).trimmed();
        if (value.indexOf(' ') < 0 && value.indexOf('\t') < 0)
            continue;
        parts[i] = parts.at(i).left(eq).trimmed() + '=' + value.simplified().replace(' ', '-');
        changed = true;
    }
    return changed ? parts.join(';') : head;
}

// libical's parser takes time quadratic in the number of parameters of one
// property, so those beyond maxParameters are left out, with a warning.
constexpr int maxParameters = 100;

QByteArray boundedHead(const QByteArray &head)
{
    QList<QByteArray> parts = head.split(';');
    qCWarning(lcVelmora).noquote() << "leaving out" << parts.size() - 1 - maxParameters
                                   << "parameters beyond" << maxParameters << "of property"
                                   << logExcerpt(parts.first().left(40));
    parts.erase(parts.begin() + maxParameters + 1, parts.end());
    return parts.join(';');
}

// The prepared text, one entry per property (with the lines that continue
// its value) or structural line, in document order.
QVector<QByteArray> prepareForParser(const QByteArray &text)
{
    const QList<QByteArray> lines = physicalLines(text);
    QVector<QByteArray> entries;
    const auto append = [&entries](const QByteArray &bytes) {
        if (entries.isEmpty())
            entries.append(QByteArray());
        entries.last() += bytes;
    };
    // Whether a line that begins with white space continues a plain value.
    bool inPlainValue = false;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.trimmed().isEmpty()) {
            append(line + '\n');
            inPlainValue = false;
            continue;
        }
        if (inPlainValue && isSpace(line.at(0))) {
            append(line + '\n');
            continue;
        }
        inPlainValue = false;

        int colon = line.indexOf(':');
        while (colon < 0 && i + 1 < lines.size() && !lines.at(i + 1).isEmpty()
                && isSpace(lines.at(i + 1).at(0))) {
            // Only the joined part can hold the colon: searching the whole
            // head again made a long run of such lines quadratic.
            const int from = line.size();
            line += lines.at(++i);
            colon = line.indexOf(':', from);
        }
        if (colon < 0)
            continue;
        if (line.left(colon).count(';') > maxParameters) {
            const QByteArray bounded = boundedHead(line.left(colon));
            line = bounded + line.mid(colon);
            colon = bounded.size();
        }
        const QByteArray head = line.left(colon);
        const Encoding encoding = encodingOfHead(head);
        if (encoding == Encoding::None) {
            const QByteArray joined = joinSpacedParameterValues(head);
            QByteArray entry = joined == head ? line : joined + line.mid(colon);
            if (colon == line.size() - 1
                    && !(i + 1 < lines.size() && !lines.at(i + 1).isEmpty()
                            && isSpace(lines.at(i + 1).at(0))))
                entry += ' ';
            entry += '\n';
            entries.append(entry);
            inPlainValue = !isStructuralLine(head, line.mid(colon + 1));
            continue;
        }
        if (encoding == Encoding::Base64) {
            while (i + 1 < lines.size() && isBase64Data(lines.at(i + 1)))
                ++i;
            continue;
        }

        QByteArray value;
        bool soft = appendQuotedPrintableLine(line.mid(colon + 1), &value);
        while (soft) {
            if (i + 1 >= lines.size()) {
                value.chop(1);
                break;
            }
            value += '\n';
            soft = appendQuotedPrintableLine(lines.at(++i), &value);
        }
        const QByteArray rebuilt = canonicalHead(head, !value.isEmpty());
        if (rebuilt.isEmpty())
            continue;
        entries.append(rebuilt + ':' + (value.isEmpty() ? QByteArray(" ") : value) + '\n');
    }
    return entries;
}

// The object a BEGIN or END entry opens or closes ("VEVENT"), upper-cased;
// empty for any other entry.
QByteArray structuralObject(const QByteArray &entry, bool *begin)
{
    const int colon = entry.indexOf(':');
    if (colon < 0)
        return QByteArray();
    const QByteArray name = entry.left(colon).trimmed().toUpper();
    if (name != "BEGIN" && name != "END")
        return QByteArray();
    *begin = name == "BEGIN";
    return entry.mid(colon + 1).trimmed().toUpper();
}

// --- Parser state -------------------------------------------------------------

QMutex &parserMutex()
{
    static QMutex mutex;
    return mutex;
}

// Set while this thread reads: an observer of the calendar that starts another
// vCalendar read from inside a notification would wait for itself forever, and
// releasing the parser's string table in that read would free the names of the
// outer tree.
thread_local bool t_reading = false;

void logParserError(char *message)
{
    if (!message)
        return;
    // The parser reports this after every document, also a well-formed one:
    // its clean-up pops the object stack until it finds it empty.
    if (std::strncmp(message, "pop on empty Object Stack", 25) == 0)
        return;
    qCWarning(lcVelmora).noquote() << "Error parsing vCalendar file:"
                                   << logExcerpt(QString::fromLocal8Bit(message).trimmed());
}

// --- Values -------------------------------------------------------------------

// The bytes of an object's value. Values are wide strings with one byte per
// character and parameters 8-bit strings; anything else (a binary value) has
// no text and reads as null.
QByteArray valueBytes(VObject *o)
{
    if (!o)
        return QByteArray();
    switch (vObjectValueType(o)) {
    case VCVT_USTRINGZ: {
        const wchar_t *wide = vObjectUStringZValue(o);
        if (!wide)
            return QByteArray();
        char *narrow = fakeCString(wide);
        if (!narrow)
            return QByteArray();
        const QByteArray bytes(narrow, int(std::strlen(narrow)));
        deleteStr(narrow);
        return bytes.isNull() ? QByteArray("") : bytes;
    }
    case VCVT_STRINGZ: {
        const char *value = vObjectStringZValue(o);
        return value ? QByteArray(value, int(std::strlen(value))) : QByteArray();
    }
    default:
        return QByteArray();
    }
}

QString valueText(VObject *o)
{
    const QByteArray bytes = valueBytes(o);
    return bytes.isNull() ? QString() : QString::fromUtf8(bytes);
}

// The property's text, or null when there is no such property or it has no value.
QString propertyText(VObject *o, const char *name)
{
    return valueText(isAPropertyOf(o, name));
}

bool hasValue(VObject *o, const char *name)
{
    return !valueBytes(isAPropertyOf(o, name)).isNull();
}

// C atoi() on a value: leading white space and a sign are allowed, reading stops
// at the first other character, and no number gives 0.
int atoiValue(const QByteArray &bytes)
{
    const long value = std::strtol(bytes.constData(), nullptr, 10);
    return int(qBound(
            long(std::numeric_limits<int>::min()), value, long(std::numeric_limits<int>::max())));
}

bool isNamed(VObject *o, const char *name)
{
    const char *objectName = vObjectName(o);
    return objectName && qstricmp(objectName, name) == 0;
}

// vCalendar 1.0 separates list items with ";" (and the parser joins repeated
// values with it); some writers use ",". Empty items are dropped.
QStringList splitList(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    QStringList items;
    for (const QString &item : text.split(separators)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

bool allDigits(const QString &text, int from, int count)
{
    if (from + count > text.size())
        return false;
    for (int i = from; i < from + count; ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

int number(const QString &text, int from, int count)
{
    return text.mid(from, count).toInt();
}

// The fields of a vCalendar date-time text "yyyymmddThhmmss" with an optional
// "Z", or of a date "yyyymmdd" alone (its midnight). False for any other text.
bool parseDateTimeText(const QString &dtStr, QDate *date, QTime *time, bool *zulu)
{
    const QString text = dtStr.trimmed();
    const int size = text.size();
    const bool dateOnly = size == 8;
    *zulu = size == 16 && text.at(15).toUpper() == QLatin1Char('Z');
    if (!dateOnly && size != 15 && !*zulu)
        return false;
    if (!allDigits(text, 0, 8))
        return false;
    if (!dateOnly && (text.at(8).toUpper() != QLatin1Char('T') || !allDigits(text, 9, 6)))
        return false;
    *date = QDate(number(text, 0, 4), number(text, 4, 2), number(text, 6, 2));
    *time = dateOnly ? QTime(0, 0)
                     : QTime(number(text, 9, 2), number(text, 11, 2), number(text, 13, 2));
    return date->isValid() && time->isValid();
}

// "12", "12+" or "12-" as a signed number; "LD" (last day) as -1. 0 for
// anything else.
int signedNumber(const QString &token)
{
    if (token == QLatin1String("LD"))
        return -1;
    QString digits = token;
    int sign = 1;
    if (digits.endsWith(QLatin1Char('-')) || digits.endsWith(QLatin1Char('+'))) {
        sign = digits.endsWith(QLatin1Char('-')) ? -1 : 1;
        digits.chop(1);
    }
    if (digits.isEmpty() || !allDigits(digits, 0, digits.size()))
        return 0;
    return sign * digits.toInt();
}

// A weekday bit array (bit 0 = Monday) holding the weekday of date; empty for
// an invalid date.
QBitArray weekdayOf(const QDate &date)
{
    QBitArray days(7);
    if (date.isValid())
        days.setBit(date.dayOfWeek() - 1);
    return days;
}

// Merges one converted incidence: a known one is replaced only by a higher
// revision, and with "deleted" the calendar records the incidence as deleted
// instead.
template <typename T, typename Find, typename FindDeleted, typename Add, typename Delete,
        typename Forget>
void merge(const QSharedPointer<T> &incidence, bool deleted, Find find, FindDeleted findDeleted,
        Add add, Delete remove, Forget forget)
{
    const QSharedPointer<T> old = find(incidence->uid(), incidence->recurrenceId());
    if (old) {
        if (deleted) {
            remove(old);
            forget(old);
        } else if (incidence->revision() > old->revision()) {
            remove(old);
            forget(old);
            add(incidence);
        }
    } else if (deleted) {
        if (!findDeleted(incidence->uid(), incidence->recurrenceId())) {
            add(incidence);
            remove(incidence);
        }
    } else {
        add(incidence);
    }
}

} // namespace

// --- VCalFormatPrivate ----------------------------------------------------------

VCalFormatPrivate::VCalFormatPrivate(VCalFormat *format)
    : m_format(format)
{ }

VCalFormatPrivate::~VCalFormatPrivate() = default;

namespace {

// libicalvcal's grammar keeps every property and component of an object on
// its parser stack until the object ends, and gives up when that stack is full
// (after about 3,000 lines). A longer document is handed to the parser in
// parts: its own properties first, then its components, as many whole ones
// as fit into this many entries, each part in a VCALENDAR of its own.
constexpr int maxEntriesPerParse = 1000;

QByteArray joined(const QVector<QByteArray> &entries, int from, int to)
{
    QByteArray text;
    for (int i = from; i < to; ++i)
        text += entries.at(i);
    return text;
}

// The parts of each VCALENDAR of a long document: the document properties,
// and the components in groups of at most maxEntriesPerParse entries (a
// longer component forms a group of its own). Entries outside a VCALENDAR
// are left out, as the parser leaves them.
struct DocumentParts
{
    QByteArray header;
    QVector<QByteArray> components;
};

QVector<DocumentParts> splitDocuments(const QVector<QByteArray> &entries)
{
    QVector<DocumentParts> documents;
    const QByteArray begin("BEGIN:VCALENDAR\n");
    const QByteArray end("END:VCALENDAR\n");
    DocumentParts parts;
    QByteArray group;
    int groupEntries = 0;
    int depth = 0;
    int componentStart = -1;
    const auto finish = [&]() {
        // A document cut off inside a component: the parser would read it up to there.
        if (componentStart >= 0) {
            group += joined(entries, componentStart, entries.size());
            groupEntries = 1;
        }
        if (groupEntries > 0)
            parts.components.append(begin + group + end);
        parts.header += end;
        documents.append(parts);
        parts = DocumentParts();
        group.clear();
        groupEntries = 0;
        componentStart = -1;
    };
    for (int i = 0; i < entries.size(); ++i) {
        bool opens = false;
        const QByteArray object = structuralObject(entries.at(i), &opens);
        if (depth == 0) {
            if (!object.isEmpty() && opens && object == "VCALENDAR") {
                depth = 1;
                parts.header = begin;
            }
            continue;
        }
        if (!object.isEmpty())
            depth += opens ? 1 : -1;
        if (depth == 0) {
            finish();
            continue;
        }
        if (componentStart < 0) {
            if (depth == 2)
                componentStart = i;
            else
                parts.header += entries.at(i);
            continue;
        }
        if (depth > 1)
            continue;
        // The component ends here.
        const int size = i + 1 - componentStart;
        if (groupEntries > 0 && groupEntries + size > maxEntriesPerParse) {
            parts.components.append(begin + group + end);
            group.clear();
            groupEntries = 0;
        }
        group += joined(entries, componentStart, i + 1);
        groupEntries += size;
        componentStart = -1;
    }
    if (depth > 0)
        finish();
    return documents;
}

} // namespace

bool VCalFormatPrivate::read(
        const QByteArray &text, bool deleted, const QString &notebook, bool logErrors)
{
    if (t_reading) {
        qCWarning(lcVelmora, "Refusing a vCalendar read inside another one on the same thread");
        return false;
    }
    const qint64 total = text.size();
    reportProgress(0, total);
    const QVector<QByteArray> entries = prepareForParser(text);

    QMutexLocker locker(&parserMutex());
    t_reading = true;
    if (logErrors)
        registerMimeErrorHandler(logParserError);
    const auto parse = [](const QByteArray &input) {
        return Parse_MIME(input.constData(), static_cast<unsigned long>(input.size()));
    };
    const QByteArray zoneId = m_calendar->timeZoneId();
    bool success = true;
    if (entries.size() <= maxEntriesPerParse) {
        VObject *vcal = parse(joined(entries, 0, entries.size()));
        // Each VCALENDAR of the text in turn.
        for (VObject *document = vcal; document; document = nextVObjectInList(document))
            populate(document, deleted, notebook);
        if (vcal)
            cleanVObjects(vcal);
        success = vcal != nullptr;
        // Also after a failed parse: the table holds the names the parser interned.
        cleanStrTbl();
    } else {
        const QVector<DocumentParts> documents = splitDocuments(entries);
        success = !documents.isEmpty();
        // The parts are the mended text, about as long as the input.
        qint64 done = 0;
        for (const DocumentParts &parts : documents) {
            VObject *header = parse(parts.header);
            if (header) {
                readDocumentProperties(header);
                cleanVObjects(header);
            }
            cleanStrTbl();
            success = success && header != nullptr;
            for (int i = 0; success && i < parts.components.size(); ++i) {
                VObject *vcal = parse(parts.components.at(i));
                if (vcal) {
                    readComponents(vcal, deleted);
                    cleanVObjects(vcal);
                } else {
                    qCWarning(lcVelmora,
                            "Error parsing vCalendar file: part %d of %d of its components "
                            "does not parse",
                            i + 1, int(parts.components.size()));
                    success = false;
                }
                cleanStrTbl();
                done += parts.components.at(i).size();
                reportProgress(std::min(done, total), total);
            }
            if (success)
                linkRelations();
        }
    }
    if (logErrors)
        registerMimeErrorHandler(nullptr);
    m_calendar->setTimeZoneId(zoneId);
    t_reading = false;
    reportProgress(total, total);
    return success;
}

void VCalFormatPrivate::populate(VObject *vcal, bool deleted, const QString &notebook)
{
    Q_UNUSED(notebook);
    if (!vcal || !m_calendar)
        return;
    readDocumentProperties(vcal);
    readComponents(vcal, deleted);
    linkRelations();
}

void VCalFormatPrivate::readDocumentProperties(VObject *vcal)
{
    // X-METHOD, the method of a scheduling message, has no use here.

    const QString productId = propertyText(vcal, VCProdIdProp);
    if (productId.isNull() || productId.toUtf8() != CalFormat::productId().toUtf8()) {
        qCDebug(lcVelmora) << "This vCalendar file was not created by Quillet or"
                           << "any other product we support. Loading anyway...";
    }
    m_loadedProductId = productId;

    if (VObject *versionProperty = isAPropertyOf(vcal, VCVersionProp)) {
        const QString version = valueText(versionProperty);
        if (version != QLatin1String("1.0")) {
            qCDebug(lcVelmora).noquote()
                    << "This vCalendar file has version" << logExcerpt(version) << "We only support"
                    << "1.0";
        }
    }

    m_documentZone = QTimeZone();
    m_hasDocumentOffset = false;
    m_standardOffset = 0;
    m_daylight.clear();
    // vCalendar 1.0 separates the DAYLIGHT fields with ";"; some writers use ",".
    static const QRegularExpression fieldSeparators(QStringLiteral("[;,]"));
    if (VObject *tz = isAPropertyOf(vcal, VCTimeZoneProp)) {
        const QString ts = valueText(tz);
        int utcOffset = 0;
        if (!m_format->parseTZOffsetISO8601(ts, utcOffset)) {
            qCDebug(lcVelmora).noquote() << "unable to parse tzoffset" << logExcerpt(ts);
        } else {
            m_hasDocumentOffset = true;
            m_standardOffset = utcOffset;
            // The phases of the zone the document describes, for the message
            // below.
            QStringList phases;
            phases << QStringLiteral("STD;%1;false;%2")
                              .arg(QString::number(utcOffset),
                                      QDateTime(QDate(1900, 1, 1), QTime(0, 0)).toString());
            VObjectIterator it;
            initPropIterator(&it, vcal);
            while (moreIteration(&it)) {
                VObject *p = nextVObject(&it);
                if (!isNamed(p, VCDayLightProp))
                    continue;
                const QStringList fields = valueText(p).split(fieldSeparators);
                if (fields.size() < 4 || fields.at(0) != QLatin1String("TRUE"))
                    continue;
                int dstOffset = 0;
                if (!m_format->parseTZOffsetISO8601(fields.at(1), dstOffset)) {
                    qCDebug(lcVelmora).noquote()
                            << "unable to parse dst" << logExcerpt(fields.at(1));
                    continue;
                }
                QString startText = fields.at(2);
                QString endText = fields.at(3);
                // The start is written in standard time and the end in
                // daylight time; a "Z" value is UTC.
                QDateTime start = wallClock(startText, utcOffset);
                QDateTime end = wallClock(endText, dstOffset);
                if (!start.isValid() || !end.isValid()) {
                    qCDebug(lcVelmora).noquote() << "unable to parse dst period"
                                                 << fields.at(2).left(40) << fields.at(3).left(40);
                    continue;
                }
                if (end < start) {
                    std::swap(startText, endText);
                    std::swap(start, end);
                }
                m_daylight.append({start, end, dstOffset});
                phases << QStringLiteral("%1;%2;false;%3")
                                  .arg(endText, QString::number(utcOffset), end.toString());
                phases << QStringLiteral("%1;%2;true;%3")
                                  .arg(startText, QString::number(dstOffset), start.toString());
            }
            // A zone that follows the document's offsets keeps its local times
            // as written, also for the occurrences of a rule.
            for (const QTimeZone &zone : {m_calendar->timeZone(), QTimeZone::systemTimeZone()}) {
                if (followsDocumentOffsets(zone)) {
                    m_documentZone = zone;
                    break;
                }
            }
            if (!m_documentZone.isValid())
                qCDebug(lcVelmora) << "zone is not valid, parsing error" << logExcerpt(phases);
        }
    }

    m_eventsRelate.clear();
    m_todosRelate.clear();
}

QDateTime VCalFormatPrivate::wallClock(const QString &text, int utcOffset) const
{
    QDate date;
    QTime time;
    bool zulu = false;
    if (!parseDateTimeText(text, &date, &time, &zulu))
        return QDateTime();
    const QDateTime wall(date, time, Qt::UTC);
    return zulu ? wall.addSecs(utcOffset) : wall;
}

bool VCalFormatPrivate::followsDocumentOffsets(const QTimeZone &zone) const
{
    if (!zone.isValid())
        return false;
    const auto offsetAt = [&zone](const QDateTime &utc) { return zone.offsetFromUtc(utc); };
    if (m_daylight.isEmpty()) {
        // Without a daylight period the offset holds all year.
        const int year = QDate::currentDate().year();
        return offsetAt(QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC)) == m_standardOffset
                && offsetAt(QDateTime(QDate(year, 7, 1), QTime(0, 0), Qt::UTC)) == m_standardOffset;
    }
    for (const DaylightPeriod &period : m_daylight) {
        const QDateTime start = period.start.addSecs(-m_standardOffset);
        const QDateTime end = period.end.addSecs(-period.offset);
        if (offsetAt(start.addSecs(-3600)) != m_standardOffset
                || offsetAt(start.addSecs(3600)) != period.offset
                || offsetAt(end.addSecs(-3600)) != period.offset
                || offsetAt(end.addSecs(3600)) != m_standardOffset)
            return false;
    }
    return true;
}

QDateTime VCalFormatPrivate::documentDateTime(const QDate &date, const QTime &time) const
{
    const QTimeZone calendarZone =
            m_calendar ? m_calendar->timeZone() : QTimeZone::systemTimeZone();
    if (m_documentZone.isValid())
        return makeDateTime(date, time, m_documentZone);
    if (!m_hasDocumentOffset)
        return makeDateTime(date, time, calendarZone);
    // The document's offsets follow no zone known here: the time is the
    // instant they give, in the calendar's zone.
    const QDateTime wall(date, time, Qt::UTC);
    int offset = m_standardOffset;
    for (const DaylightPeriod &period : m_daylight) {
        if (wall >= period.start && wall < period.end) {
            offset = period.offset;
            break;
        }
    }
    return wall.addSecs(-offset).toTimeZone(calendarZone);
}

QDateTime VCalFormatPrivate::readDateTime(const QString &text, bool *midnight) const
{
    QDate date;
    QTime time;
    bool zulu = false;
    *midnight = false;
    if (!parseDateTimeText(text, &date, &time, &zulu))
        return QDateTime();
    if (zulu)
        return QDateTime(date, time, Qt::UTC);
    // vCalendar has no date values: a local midnight stands for the day, which
    // is the day written, whatever the document's zone.
    if (time == QTime(0, 0)) {
        *midnight = true;
        return makeDateTime(
                date, time, m_calendar ? m_calendar->timeZone() : QTimeZone::systemTimeZone());
    }
    return documentDateTime(date, time);
}

void VCalFormatPrivate::readComponents(VObject *vcal, bool deleted)
{
    VObjectIterator it;
    initPropIterator(&it, vcal);
    while (moreIteration(&it)) {
        VObject *o = nextVObject(&it);
        const char *name = vObjectName(o);
        if (isNamed(o, VCEventProp)) {
            if (!isAPropertyOf(o, VCDTstartProp) && !isAPropertyOf(o, VCDTendProp)) {
                qCDebug(lcVelmora, "found a VEvent with no DTSTART and no DTEND! Skipping...");
                continue;
            }
            const Event::Ptr event = VEventToEvent(o);
            merge(
                    event, deleted,
                    [this](const QString &uid, const QDateTime &rid) {
                        return m_calendar->event(uid, rid);
                    },
                    [this](const QString &uid, const QDateTime &rid) {
                        return m_calendar->deletedEvent(uid, rid);
                    },
                    [this](const Event::Ptr &e) { m_calendar->addEvent(e); },
                    [this](const Event::Ptr &e) { m_calendar->deleteEvent(e); },
                    [this](const Event::Ptr &e) { removeRelated(e); });
        } else if (isNamed(o, VCTodoProp)) {
            const Todo::Ptr todo = VTodoToEvent(o);
            merge(
                    todo, deleted,
                    [this](const QString &uid, const QDateTime &rid) {
                        return m_calendar->todo(uid, rid);
                    },
                    [this](const QString &uid, const QDateTime &rid) {
                        return m_calendar->deletedTodo(uid, rid);
                    },
                    [this](const Todo::Ptr &t) { m_calendar->addTodo(t); },
                    [this](const Todo::Ptr &t) { m_calendar->deleteTodo(t); },
                    [this](const Todo::Ptr &t) { removeRelated(t); });
        } else if (isNamed(o, VCVersionProp) || isNamed(o, VCProdIdProp)
                || isNamed(o, VCTimeZoneProp) || isNamed(o, VCDayLightProp)) {
            // Read above.
        } else {
            qCDebug(lcVelmora) << "Ignoring unknown vObject \""
                               << logExcerpt(QByteArray(name ? name : "")).constData() << "\"";
        }
    }
}

void VCalFormatPrivate::linkRelations()
{
    // The calendar links parents and children when a relation is set; setting
    // each one again, now that every incidence of the document is in, links
    // those whose parent came later in the text.
    for (const Event::Ptr &event : qAsConst(m_eventsRelate))
        event->setRelatedTo(event->relatedTo(), Incidence::RelTypeParent);
    for (const Todo::Ptr &todo : qAsConst(m_todosRelate))
        todo->setRelatedTo(todo->relatedTo(), Incidence::RelTypeParent);
}

void VCalFormatPrivate::removeRelated(const Incidence::Ptr &incidence)
{
    if (!incidence)
        return;
    if (incidence->type() == IncidenceBase::TypeEvent)
        removeRelatedEntry(m_eventsRelate, incidence.staticCast<Event>());
    else if (incidence->type() == IncidenceBase::TypeTodo)
        removeRelatedEntry(m_todosRelate, incidence.staticCast<Todo>());
}

void VCalFormatPrivate::readOrganizer(VObject *o, const Incidence::Ptr &incidence)
{
    if (VObject *organizer = isAPropertyOf(o, "X-ORGANIZER")) {
        incidence->setOrganizer(valueText(organizer));
    } else if (m_calendar) {
        const Person owner = m_calendar->owner();
        if (owner.name() != QLatin1String(unknownOwnerName))
            incidence->setOrganizer(owner);
    }
}

void VCalFormatPrivate::readAttendees(VObject *o, const Incidence::Ptr &incidence)
{
    VObjectIterator it;
    initPropIterator(&it, o);
    while (moreIteration(&it)) {
        VObject *p = nextVObject(&it);
        if (!isNamed(p, VCAttendeeProp))
            continue;
        const QString text = valueText(p).simplified();
        QString name;
        QString email;
        const int open = text.indexOf(QLatin1Char('<'));
        if (open > 0) {
            name = text.left(open - 1);
            const int close = text.lastIndexOf(QLatin1Char('>'));
            email = close > open ? text.mid(open + 1, close - open - 1) : text.mid(open + 1);
        } else if (text.indexOf(QLatin1Char('@')) > 0) {
            email = text;
        } else {
            name = QString(text).replace(QLatin1Char(' '), QLatin1Char('.'));
            email = name;
        }
        Attendee attendee(name, email, false, Attendee::None, Attendee::ReqParticipant);
        // vCalendar 1.0 writes RSVP=YES or RSVP=NO.
        const QByteArray rsvp = valueBytes(isAPropertyOf(p, VCRSVPProp)).trimmed().toUpper();
        if (!rsvp.isNull() && rsvp != "NO" && rsvp != "FALSE")
            attendee.setRSVP(true);
        if (VObject *status = isAPropertyOf(p, VCStatusProp))
            attendee.setStatus(readStatus(valueBytes(status).constData()));
        incidence->addAttendee(attendee, true);
    }
}

void VCalFormatPrivate::readAlarms(VObject *o, const Incidence::Ptr &incidence)
{
    const auto alarmTime = [this](VObject *alarmProperty) {
        VObject *runTime = isAPropertyOf(alarmProperty, VCRunTimeProp);
        return runTime ? m_format->ISOToQDateTime(valueText(runTime)) : QDateTime();
    };
    // The snooze time (an ISO 8601 duration such as "PT5M") and the repeat
    // count that follow the run time of every alarm property.
    const auto readRepetition = [](VObject *alarmProperty, const Alarm::Ptr &alarm) {
        const QByteArray snooze =
                valueBytes(isAPropertyOf(alarmProperty, VCSnoozeTimeProp)).trimmed();
        const QByteArray repeat =
                valueBytes(isAPropertyOf(alarmProperty, VCRepeatCountProp)).trimmed();
        if (snooze.isEmpty() || repeat.isEmpty())
            return;
        const icaldurationtype duration = icaldurationtype_from_string(snooze.constData());
        icalerror_clear_errno();
        const int seconds = icaldurationtype_as_int(duration);
        const int count = atoiValue(repeat);
        if (icaldurationtype_is_bad_duration(duration) || seconds <= 0 || count <= 0) {
            qCDebug(lcVelmora).noquote()
                    << "Ignoring an alarm repetition" << QString::fromUtf8(snooze.left(40))
                    << QString::fromUtf8(repeat.left(40));
            return;
        }
        alarm->setSnoozeTime(Duration(seconds, Duration::Seconds));
        alarm->setRepeatCount(count);
    };

    if (VObject *a = isAPropertyOf(o, VCDAlarmProp)) {
        VObject *runTime = isAPropertyOf(a, VCRunTimeProp);
        VObject *display = isAPropertyOf(a, VCDisplayStringProp);
        if (runTime || display) {
            const Alarm::Ptr alarm = incidence->newAlarm();
            if (runTime)
                alarm->setTime(alarmTime(a));
            alarm->setEnabled(true);
            alarm->setDisplayAlarm(display ? valueText(display) : QString());
            readRepetition(a, alarm);
        }
    }
    if (VObject *a = isAPropertyOf(o, VCAAlarmProp)) {
        VObject *runTime = isAPropertyOf(a, VCRunTimeProp);
        VObject *audio = isAPropertyOf(a, VCAudioContentProp);
        if (runTime || audio) {
            const Alarm::Ptr alarm = incidence->newAlarm();
            if (runTime)
                alarm->setTime(alarmTime(a));
            alarm->setEnabled(true);
            alarm->setAudioAlarm(audio ? QString::fromLocal8Bit(valueBytes(audio)) : QString());
            readRepetition(a, alarm);
        }
    }
    if (VObject *a = isAPropertyOf(o, VCPAlarmProp)) {
        VObject *runTime = isAPropertyOf(a, VCRunTimeProp);
        VObject *procedure = isAPropertyOf(a, VCProcedureNameProp);
        if (runTime || procedure) {
            const Alarm::Ptr alarm = incidence->newAlarm();
            if (runTime)
                alarm->setTime(alarmTime(a));
            alarm->setEnabled(true);
            alarm->setProcedureAlarm(
                    procedure ? QString::fromLocal8Bit(valueBytes(procedure)) : QString(),
                    QString());
            readRepetition(a, alarm);
        }
    }
    // A mail alarm sends its note to the address; vCalendar has no subject.
    if (VObject *a = isAPropertyOf(o, VCMAlarmProp)) {
        VObject *runTime = isAPropertyOf(a, VCRunTimeProp);
        VObject *address = isAPropertyOf(a, VCEmailAddressProp);
        VObject *note = isAPropertyOf(a, VCNoteProp);
        if (runTime || address || note) {
            const Alarm::Ptr alarm = incidence->newAlarm();
            if (runTime)
                alarm->setTime(alarmTime(a));
            alarm->setEnabled(true);
            QVector<Person> addressees;
            const QString addressText = valueText(address).trimmed();
            if (!addressText.isEmpty())
                addressees.append(Person::fromFullName(addressText));
            alarm->setEmailAlarm(QString(), note ? valueText(note) : QString(), addressees);
            readRepetition(a, alarm);
        }
    }
}

// The vCalendar 1.0 rule grammar: a type letter or two (D, W, MP, MD, YM, YD)
// with the interval, modifiers (weekdays "MO " ..., positions "1+" / "2-",
// days "15", "1-", "LD", months or days of the year), and an optional end:
// "#n" for n occurrences (#0 for ever) or the last date-time. A type without
// modifiers repeats on the start's weekday, position, day or month.
void VCalFormatPrivate::readRecurrence(VObject *o, const Incidence::Ptr &incidence)
{
    VObject *rule = isAPropertyOf(o, VCRRuleProp);
    if (!rule)
        return;
    const QString text = valueText(rule).simplified().toUpper();

    enum Type { Daily, Weekly, MonthlyByPos, MonthlyByDay, YearlyByMonth, YearlyByDay };
    Type type = Daily;
    int typeLength = 0;
    if (text.startsWith(QLatin1Char('D'))) {
        type = Daily;
        typeLength = 1;
    } else if (text.startsWith(QLatin1Char('W'))) {
        type = Weekly;
        typeLength = 1;
    } else if (text.startsWith(QLatin1String("MP"))) {
        type = MonthlyByPos;
        typeLength = 2;
    } else if (text.startsWith(QLatin1String("MD"))) {
        type = MonthlyByDay;
        typeLength = 2;
    } else if (text.startsWith(QLatin1String("YM"))) {
        type = YearlyByMonth;
        typeLength = 2;
    } else if (text.startsWith(QLatin1String("YD"))) {
        type = YearlyByDay;
        typeLength = 2;
    }
    if (typeLength == 0) {
        qCDebug(lcVelmora, "we don't understand this type of recurrence!");
        return;
    }

    QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // 0 when it does not parse; the setters below refuse it.
    const int interval = tokens.takeFirst().mid(typeLength).toInt();
    int count = -1;
    QDateTime end;
    if (!tokens.isEmpty()) {
        if (tokens.last().startsWith(QLatin1Char('#'))) {
            count = tokens.takeLast().mid(1).toInt();
        } else {
            const QDateTime last = m_format->ISOToQDateTime(tokens.last());
            if (last.isValid()) {
                end = last;
                tokens.removeLast();
            }
        }
    }

    Recurrence *recurrence = incidence->recurrence();
    const QDate start = incidence->dtStart().date();
    switch (type) {
    case Daily:
        recurrence->setDaily(interval);
        break;
    case Weekly: {
        QBitArray days(7);
        for (const QString &token : qAsConst(tokens)) {
            const int day = numFromDay(token + QLatin1Char(' '));
            if (day >= 0)
                days.setBit(day);
        }
        if (tokens.isEmpty())
            days = weekdayOf(start);
        recurrence->setWeekly(interval, days, 1);
        break;
    }
    case MonthlyByPos: {
        recurrence->setMonthly(interval);
        if (!recurrence->defaultRRule())
            return;
        if (tokens.isEmpty()) {
            if (start.isValid()) {
                int position = (start.day() - 1) / 7 + 1;
                if (position == 5)
                    position = -1;
                recurrence->addMonthlyPos(short(position), weekdayOf(start));
            }
            break;
        }
        // Each position takes the weekdays that follow it; positions written
        // one after the other share them, positions with none take the start's.
        QList<int> positions;
        QBitArray days(7);
        const auto flush = [&](const QBitArray &set) {
            for (int position : qAsConst(positions))
                recurrence->addMonthlyPos(short(position), set);
            positions.clear();
        };
        for (const QString &token : qAsConst(tokens)) {
            const int day = numFromDay(token + QLatin1Char(' '));
            if (day >= 0) {
                days.setBit(day);
                continue;
            }
            const int position = signedNumber(token);
            if (position == 0 || token == QLatin1String("LD"))
                continue;
            if (days.count(true) > 0) {
                flush(days);
                days.fill(false);
            }
            positions.append(position);
        }
        flush(days.count(true) > 0 ? days : weekdayOf(start));
        break;
    }
    case MonthlyByDay:
        recurrence->setMonthly(interval);
        if (!recurrence->defaultRRule())
            return;
        if (tokens.isEmpty() && start.isValid())
            recurrence->addMonthlyDate(short(start.day()));
        for (const QString &token : qAsConst(tokens)) {
            const int day = signedNumber(token);
            if (day != 0)
                recurrence->addMonthlyDate(short(day));
        }
        break;
    case YearlyByMonth:
        recurrence->setYearly(interval);
        if (!recurrence->defaultRRule())
            return;
        if (tokens.isEmpty() && start.isValid())
            recurrence->addYearlyMonth(short(start.month()));
        for (const QString &token : qAsConst(tokens)) {
            const int month = signedNumber(token);
            if (month > 0)
                recurrence->addYearlyMonth(short(month));
        }
        break;
    case YearlyByDay:
        recurrence->setYearly(interval);
        if (!recurrence->defaultRRule())
            return;
        if (tokens.isEmpty() && start.isValid())
            recurrence->addYearlyDay(start.dayOfYear());
        for (const QString &token : qAsConst(tokens)) {
            const int day = signedNumber(token);
            if (day != 0 && day >= -366 && day <= 366)
                recurrence->addYearlyDay(day);
        }
        break;
    }
    if (!recurrence->defaultRRule())
        return;
    if (count > 0)
        recurrence->setDuration(count);
    else if (end.isValid())
        recurrence->setEndDateTime(end);
}

void VCalFormatPrivate::readExceptionDates(VObject *o, const Incidence::Ptr &incidence)
{
    VObject *exdate = isAPropertyOf(o, VCExpDateProp);
    if (!exdate)
        return;
    for (const QString &item : splitList(valueText(exdate))) {
        bool midnight = false;
        const QDateTime dt = readDateTime(item, &midnight);
        if (!dt.isValid())
            continue;
        if (midnight)
            incidence->recurrence()->addExDate(m_format->ISOToQDate(item));
        else
            incidence->recurrence()->addExDateTime(dt);
    }
}

void VCalFormatPrivate::readAttachmentsAndResources(VObject *o, const Incidence::Ptr &incidence)
{
    VObjectIterator it;
    initPropIterator(&it, o);
    while (moreIteration(&it)) {
        VObject *p = nextVObject(&it);
        if (!isNamed(p, VCAttachProp))
            continue;
        const QString uri = valueText(p);
        if (!uri.isNull())
            incidence->addAttachment(Attachment(uri));
    }

    if (VObject *p = isAPropertyOf(o, VCResourcesProp))
        incidence->setResources(valueText(p).split(QLatin1Char(';')));
}

void VCalFormatPrivate::readSecrecyAndCategories(VObject *o, const Incidence::Ptr &incidence)
{
    const QString secrecy = propertyText(o, VCClassProp);
    if (secrecy == QLatin1String("PRIVATE"))
        incidence->setSecrecy(Incidence::SecrecyPrivate);
    else if (secrecy == QLatin1String("CONFIDENTIAL"))
        incidence->setSecrecy(Incidence::SecrecyConfidential);
    else
        incidence->setSecrecy(Incidence::SecrecyPublic);

    if (VObject *categories = isAPropertyOf(o, VCCategoriesProp))
        incidence->setCategories(splitList(valueText(categories)));
}

Event::Ptr VCalFormatPrivate::VEventToEvent(VObject *vevent)
{
    Event::Ptr event(new Event);

    if (VObject *p = isAPropertyOf(vevent, VCDCreatedProp))
        event->setCreated(m_format->ISOToQDateTime(valueText(p)));
    if (VObject *p = isAPropertyOf(vevent, VCUniqueStringProp))
        event->setUid(valueText(p));

    event->setRevision(0);
    if (hasValue(vevent, VCSequenceProp))
        event->setRevision(atoiValue(valueBytes(isAPropertyOf(vevent, VCSequenceProp))));

    if (VObject *p = isAPropertyOf(vevent, VCLastModifiedProp))
        event->setLastModified(m_format->ISOToQDateTime(valueText(p)));
    else
        event->setLastModified(QDateTime::currentDateTimeUtc());

    readOrganizer(vevent, event);
    readAttendees(vevent, event);

    event->setAllDay(false);
    bool midnight = false;
    if (VObject *p = isAPropertyOf(vevent, VCDTstartProp)) {
        event->setDtStart(readDateTime(valueText(p), &midnight));
        if (midnight)
            event->setAllDay(true);
    }
    if (VObject *p = isAPropertyOf(vevent, VCDTendProp)) {
        event->setDtEnd(readDateTime(valueText(p), &midnight));
        if (midnight)
            event->setAllDay(true);
    }
    if (!isAPropertyOf(vevent, VCDTstartProp))
        event->setDtStart(event->dtEnd());
    if (!isAPropertyOf(vevent, VCDTendProp))
        event->setDtEnd(event->dtStart());

    readRecurrence(vevent, event);
    readExceptionDates(vevent, event);

    if (VObject *p = isAPropertyOf(vevent, VCSummaryProp))
        event->setSummary(valueText(p));
    if (VObject *p = isAPropertyOf(vevent, VCDescriptionProp)) {
        const QString text = valueText(p);
        const bool rich = Qt::mightBeRichText(text);
        if (event->description().isEmpty())
            event->setDescription(text, rich);
        else
            event->setDescription(event->description() + QLatin1Char('\n') + text, rich);
    }
    if (VObject *p = isAPropertyOf(vevent, VCLocationProp))
        event->setLocation(valueText(p));

    // Some writers leave the summary out and put the title into the description.
    if (event->summary().isEmpty() && !event->description().isEmpty()) {
        event->setSummary(event->description().simplified());
        event->setDescription(QString());
    }

    readSecrecyAndCategories(vevent, event);

    readAttachmentsAndResources(vevent, event);

    readAlarms(vevent, event);

    if (hasValue(vevent, VCPriorityProp))
        event->setPriority(atoiValue(valueBytes(isAPropertyOf(vevent, VCPriorityProp))));

    if (hasValue(vevent, VCTranspProp)) {
        const int transparency = atoiValue(valueBytes(isAPropertyOf(vevent, VCTranspProp)));
        event->setTransparency(transparency == 1 ? Event::Transparent : Event::Opaque);
    }

    if (VObject *p = isAPropertyOf(vevent, VCRelatedToProp)) {
        event->setRelatedTo(valueText(p), Incidence::RelTypeParent);
        m_eventsRelate.append(event);
    }

    readCustomProperties(vevent, event);
    return event;
}

Todo::Ptr VCalFormatPrivate::VTodoToEvent(VObject *vtodo)
{
    Todo::Ptr todo(new Todo);

    if (VObject *p = isAPropertyOf(vtodo, VCDCreatedProp))
        todo->setCreated(m_format->ISOToQDateTime(valueText(p)));
    if (VObject *p = isAPropertyOf(vtodo, VCUniqueStringProp))
        todo->setUid(valueText(p));
    if (VObject *p = isAPropertyOf(vtodo, VCLastModifiedProp))
        todo->setLastModified(m_format->ISOToQDateTime(valueText(p)));
    else
        todo->setLastModified(QDateTime::currentDateTimeUtc());

    readOrganizer(vtodo, todo);
    readAttendees(vtodo, todo);

    if (VObject *p = isAPropertyOf(vtodo, VCDescriptionProp))
        todo->setDescription(valueText(p));
    if (VObject *p = isAPropertyOf(vtodo, VCSummaryProp))
        todo->setSummary(valueText(p));
    if (VObject *p = isAPropertyOf(vtodo, VCLocationProp))
        todo->setLocation(valueText(p));

    const QString status = propertyText(vtodo, VCStatusProp);
    todo->setCompleted(status == QLatin1String("COMPLETED"));
    // vCalendar spells it with a space; iCalendar with a hyphen.
    const QString upperStatus = status.simplified().toUpper();
    if (upperStatus == QLatin1String("NEEDS ACTION")
            || upperStatus == QLatin1String("NEEDS-ACTION"))
        todo->setStatus(Incidence::StatusNeedsAction);

    // Phones write an open to-do with an empty COMPLETED.
    if (VObject *p = isAPropertyOf(vtodo, VCCompletedProp)) {
        const QDateTime completed = m_format->ISOToQDateTime(valueText(p));
        if (completed.isValid())
            todo->setCompleted(completed);
    }

    if (hasValue(vtodo, VCPriorityProp))
        todo->setPriority(atoiValue(valueBytes(isAPropertyOf(vtodo, VCPriorityProp))));

    todo->setAllDay(false);
    bool midnight = false;
    if (VObject *p = isAPropertyOf(vtodo, VCDueProp)) {
        todo->setDtDue(readDateTime(valueText(p), &midnight), false);
        if (midnight)
            todo->setAllDay(true);
    } else {
        todo->setDtDue(QDateTime(), false);
    }
    if (VObject *p = isAPropertyOf(vtodo, VCDTstartProp)) {
        todo->setDtStart(readDateTime(valueText(p), &midnight));
        if (midnight)
            todo->setAllDay(true);
    } else {
        todo->setDtStart(QDateTime());
    }

    readRecurrence(vtodo, todo);
    readExceptionDates(vtodo, todo);
    readAlarms(vtodo, todo);

    if (VObject *p = isAPropertyOf(vtodo, VCRelatedToProp)) {
        todo->setRelatedTo(valueText(p), Incidence::RelTypeParent);
        m_todosRelate.append(todo);
    }

    readSecrecyAndCategories(vtodo, todo);
    readAttachmentsAndResources(vtodo, todo);
    readCustomProperties(vtodo, todo);
    return todo;
}

Attendee::PartStat VCalFormatPrivate::readStatus(const char *s) const
{
    const QByteArray status = QByteArray(s).toUpper();
    // The reader writes "NEEDS ACTION" in a parameter as "NEEDS-ACTION".
    if (status == "X-ACTION" || status == "NEEDS ACTION" || status == "NEEDS-ACTION"
            || status == "SENT")
        return Attendee::NeedsAction;
    if (status == "ACCEPTED" || status == "CONFIRMED")
        return Attendee::Accepted;
    if (status == "DECLINED")
        return Attendee::Declined;
    if (status == "TENTATIVE")
        return Attendee::Tentative;
    if (status == "DELEGATED")
        return Attendee::Delegated;
    if (status == "COMPLETED")
        return Attendee::Completed;
    qCDebug(lcVelmora, "error setting attendee mStatus, unknown mStatus!");
    return Attendee::NeedsAction;
}

QByteArray VCalFormatPrivate::writeStatus(Attendee::PartStat status) const
{
    switch (status) {
    case Attendee::Accepted:
        return "ACCEPTED";
    case Attendee::Declined:
        return "DECLINED";
    case Attendee::Tentative:
        return "TENTATIVE";
    case Attendee::Delegated:
        return "DELEGATED";
    case Attendee::Completed:
        return "COMPLETED";
    default:
        return "NEEDS ACTION";
    }
}

int VCalFormatPrivate::numFromDay(const QString &day)
{
    static const char *const days[] = {"MO ", "TU ", "WE ", "TH ", "FR ", "SA ", "SU "};
    for (int i = 0; i < 7; ++i) {
        if (day == QLatin1String(days[i]))
            return i;
    }
    return -1;
}

void VCalFormatPrivate::readCustomProperties(VObject *o, const Incidence::Ptr &incidence)
{
    VObjectIterator it;
    initPropIterator(&it, o);
    while (moreIteration(&it)) {
        VObject *p = nextVObject(&it);
        const char *name = vObjectName(p);
        if (!name || std::strncmp(name, "X-", 2) != 0 || std::strcmp(name, "X-ORGANIZER") == 0)
            continue;
        incidence->setNonOstrelCustomProperty(QByteArray(name), valueText(p), QString());
    }
}

void VCalFormatPrivate::writeCustomProperties(VObject *o, const Incidence::Ptr &incidence)
{
    const QMap<QByteArray, QString> properties = incidence->customProperties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (m_manuallyWrittenExtensionFields.contains(it.key())
                || it.key().startsWith("X-OSTREL-VOLATILE"))
            continue;
        addPropValue(o, it.key().constData(), it.value().toUtf8().constData());
    }
}

// --- VCalFormat ---------------------------------------------------------------

VCalFormat::VCalFormat()
    : CalFormat(new VCalFormatPrivate(this))
{ }

VCalFormat::~VCalFormat() = default;

VCalFormatPrivate *VCalFormat::d_func()
{
    return static_cast<VCalFormatPrivate *>(d_ptr.get());
}

const VCalFormatPrivate *VCalFormat::d_func() const
{
    return static_cast<const VCalFormatPrivate *>(d_ptr.get());
}

bool VCalFormat::load(const Calendar::Ptr &calendar, const QString &fileName)
{
    VCalFormatPrivate *d = d_func();
    d->m_calendar = calendar;
    clearException();

    // The file is read here rather than by the parser, so that its text passes
    // through the same preparation as any other.
    QFile file(fileName);
    if (!calendar || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcVelmora).noquote().nospace()
                << "Error parsing vCalendar file: can't open file '" << fileName << "' for reading";
        setException(new Exception(Exception::UnrecognizedFormat));
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();

    if (!d->read(text, false, QString(), true)) {
        setException(new Exception(Exception::UnrecognizedFormat));
        return false;
    }
    return true;
}

bool VCalFormat::save(const Calendar::Ptr &calendar, const QString &fileName)
{
    Q_UNUSED(calendar);
    Q_UNUSED(fileName);
    qCWarning(lcVelmora, "Saving VCAL is not supported");
    return false;
}

bool VCalFormat::fromString(
        const Calendar::Ptr &calendar, const QString &string, bool deleted, const QString &notebook)
{
    return fromRawString(calendar, string.toUtf8(), deleted, notebook);
}

bool VCalFormat::fromRawString(const Calendar::Ptr &calendar, const QByteArray &string,
        bool deleted, const QString &notebook)
{
    VCalFormatPrivate *d = d_func();
    d->m_calendar = calendar;
    if (!calendar || string.isEmpty())
        return false;
    return d->read(string, deleted, notebook, false);
}

QString VCalFormat::toString(const Calendar::Ptr &calendar, const QString &notebook, bool deleted)
{
    Q_UNUSED(calendar);
    Q_UNUSED(notebook);
    Q_UNUSED(deleted);
    qCWarning(lcVelmora, "Exporting into VCAL is not supported");
    return QString();
}

QDateTime VCalFormat::ISOToQDateTime(const QString &dtStr)
{
    // "yyyymmdd" alone reads as midnight, so that date-only values written by
    // some producers keep their day.
    QDate date;
    QTime time;
    bool zulu = false;
    if (!parseDateTimeText(dtStr, &date, &time, &zulu))
        return QDateTime();
    if (zulu)
        return QDateTime(date, time, Qt::UTC);
    return d_func()->documentDateTime(date, time);
}

QDate VCalFormat::ISOToQDate(const QString &dtStr)
{
    const QString text = dtStr.trimmed();
    if (!allDigits(text, 0, 8))
        return QDate();
    return QDate(number(text, 0, 4), number(text, 4, 2), number(text, 6, 2));
}

QString VCalFormat::qDateToISO(const QDate &date)
{
    if (!date.isValid())
        return QString();
    return QString::asprintf("%.2d%.2d%.2d", date.year(), date.month(), date.day());
}

QString VCalFormat::qDateTimeToISO(const QDateTime &date, bool zulu)
{
    if (!date.isValid())
        return QString();
    // A UTC value stays in UTC: its text ends with "Z", so its fields must be UTC ones.
    const bool utc = zulu || isUtcSpecOrZone(date);
    QDateTime dt;
    if (utc) {
        dt = date.toUTC();
    } else {
        const Calendar::Ptr &calendar = d_func()->m_calendar;
        dt = date.toTimeZone(calendar ? calendar->timeZone() : QTimeZone::systemTimeZone());
    }
    QString text =
            QString::asprintf("%.2d%.2d%.2dT%.2d%.2d%.2d", dt.date().year(), dt.date().month(),
                    dt.date().day(), dt.time().hour(), dt.time().minute(), dt.time().second());
    if (utc)
        text += QLatin1Char('Z');
    return text;
}

bool VCalFormat::parseTZOffsetISO8601(const QString &s, int &result)
{
    result = 0;
    const QString text = s.trimmed();
    const int size = text.size();
    if (size == 0)
        return false;
    int i = 0;
    int sign = 1;
    if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
        sign = text.at(0) == QLatin1Char('-') ? -1 : 1;
        i = 1;
    }
    if (i >= size || !allDigits(text, i, 2))
        return false;
    const int hours = number(text, i, 2);
    i += 2;
    if (i < size && text.at(i) == QLatin1Char(':'))
        ++i;
    if (i == size) {
        result = sign * hours * 3600;
        return true;
    }
    if (!allDigits(text, i, 2))
        return false;
    const int minutes = number(text, i, 2);
    result = sign * (hours * 60 + minutes) * 60;
    return true;
}

QString VCalFormat::parseTZ(const QByteArray &timezone) const
{
    const QByteArray marker("TZID:VCAL");
    const int begin = timezone.indexOf(marker);
    if (begin < 0)
        return QString();
    const int from = begin + marker.size();
    const int end = timezone.indexOf('\n', from);
    return QString::fromUtf8(end < 0 ? timezone.mid(from) : timezone.mid(from, end - from));
}

QString VCalFormat::parseDst(QByteArray &timezone) const
{
    const int begin = timezone.indexOf("BEGIN:DAYLIGHT");
    if (begin < 0)
        return QString();
    timezone = timezone.mid(begin);

    // Cuts the text after the next `after` and takes what precedes the next
    // `before`, without its line end.
    const auto take = [&timezone](
                              const QByteArray &after, const QByteArray &before, QString *text) {
        const int from = timezone.indexOf(after);
        if (from < 0)
            return false;
        timezone = timezone.mid(from + after.size());
        const int to = timezone.indexOf(before);
        if (to < 0)
            return false;
        QByteArray taken = timezone.left(to);
        while (taken.endsWith('\n') || taken.endsWith('\r'))
            taken.chop(1);
        *text = QString::fromUtf8(taken);
        return true;
    };
    QString startName;
    QString offset;
    QString endName;
    if (!take("TZNAME:", "COMMENT:", &startName) || !take("TZOFFSETTO:", "DTSTART:", &offset)
            || !take("TZNAME:", "COMMENT:", &endName))
        return QString();
    if (offset.size() >= 3)
        offset.insert(3, QLatin1Char(':'));
    return QLatin1String("TRUE;") + offset + QLatin1Char(';') + startName + QLatin1Char(';')
            + endName + QLatin1String(";;");
}

void VCalFormat::virtual_hook(int id, void *data)
{
    Q_UNUSED(id);
    Q_UNUSED(data);
}

} // namespace Velmora
