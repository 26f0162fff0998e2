#include "icaldocumentoutline_p.h"
#include "icalformatimpl_p.h"
#include "logging_p.h"

#include <cstring>

// The repairs of content lines that libical's parser would misread, made on
// the text before it is parsed. RFC 5545 §3.2 gives parameter values no
// escapes: a backslash in one is a backslash. libical's parser skips any
// character that follows a backslash when it looks for the quote, ';' or ':'
// that ends a value, so CN="a\":mailto:x@example.org reads as a property
// without parameters whose value is the whole line. And it splits a list
// property (CATEGORIES, RESOURCES) at a comma unless a backslash stands up
// to three characters before it, so "a\,b,c" is one value to it and "a\\,b"
// too, and it reads an empty value ("a,,b") as the rest of the line. Only
// lines with a backslash and list properties are looked at, and text without
// a line to repair is handed back unchanged, without a copy.
//
// libical's parser also takes time quadratic in the number of parameters of
// one property (a 256 KB line of them takes seconds), so parameters beyond
// maxParameters on one property are left out, with a warning.

namespace Velmora {

namespace {

constexpr int maxParameters = 100;

bool isListProperty(const QByteArray &name)
{
    return name.compare("CATEGORIES", Qt::CaseInsensitive) == 0
            || name.compare("RESOURCES", Qt::CaseInsensitive) == 0;
}

// The repaired form of one unfolded line, each resulting line ended by CR LF;
// empty when the line needs no repair or is not a property line this
// understands.
QByteArray repairedLine(const QByteArray &line)
{
    const int size = line.size();
    int i = 0;
    while (i < size && line.at(i) != ';' && line.at(i) != ':')
        ++i;
    if (i == size)
        return QByteArray();
    const QByteArray name = line.left(i);

    // Blanks are inserted at these offsets, after a final backslash.
    QVector<int> blanks;
    while (i < size && line.at(i) == ';') {
        ++i;
        while (i < size && line.at(i) != '=' && line.at(i) != ';' && line.at(i) != ':')
            ++i;
        if (i == size || line.at(i) != '=')
            return QByteArray();
        ++i;
        // One or more values, separated by commas.
        forever {
            if (i < size && line.at(i) == '"') {
                const int close = line.indexOf('"', i + 1);
                if (close < 0)
                    return QByteArray();
                if (line.at(close - 1) == '\\')
                    blanks.append(close);
                i = close + 1;
            } else {
                int stop = i;
                while (stop < size && line.at(stop) != ';' && line.at(stop) != ':'
                        && line.at(stop) != ',')
                    ++stop;
                if (stop == size)
                    return QByteArray();
                if (stop > i && line.at(stop - 1) == '\\')
                    blanks.append(stop);
                i = stop;
            }
            if (i < size && line.at(i) == ',') {
                ++i;
                continue;
            }
            break;
        }
    }
    if (i == size || line.at(i) != ':')
        return QByteArray();
    const int valueStart = i + 1;

    QByteArray head = line.left(valueStart - 1);
    for (int k = blanks.size() - 1; k >= 0; --k)
        head.insert(blanks.at(k), ' ');

    // The values of a list property, split at the commas that are no part
    // of an escape.
    QVector<QByteArray> values;
    if (isListProperty(name)) {
        int start = valueStart;
        for (int k = valueStart; k < size; ++k) {
            if (line.at(k) == '\\') {
                ++k;
            } else if (line.at(k) == ',') {
                values.append(line.mid(start, k - start));
                start = k + 1;
            }
        }
        values.append(line.mid(start));
    }
    if (blanks.isEmpty() && values.size() < 2)
        return QByteArray();
    if (values.isEmpty())
        values.append(line.mid(valueStart));

    QByteArray result;
    for (const QByteArray &value : qAsConst(values)) {
        if (value.isEmpty())
            continue;
        result += head;
        result += ':';
        result += value;
        result += "\r\n";
    }
    return result;
}

// The unfolded line with the parameters after the first maxParameters left
// out; empty when it has no more than that.
QByteArray boundedParameters(const QByteArray &line)
{
    int count = 0;
    int cut = -1;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == ':') {
            if (cut < 0)
                return QByteArray();
            qCWarning(lcVelmora).noquote()
                    << "leaving out" << count - maxParameters << "parameters beyond"
                    << maxParameters << "of property" << logExcerpt(line.left(qMin(i, 40)));
            return line.left(cut) + line.mid(i);
        } else if (c == ';' && ++count > maxParameters && cut < 0) {
            cut = i;
        }
    }
    return QByteArray();
}

} // namespace

QByteArray ICalFormatImpl::repairContentLines(const QByteArray &text)
{

    QByteArray result;
    bool changed = false;
    const char *const begin = text.constData();
    const char *const end = begin + text.size();
    const char *copied = begin; // text before this is in result, once changed
    const char *line = begin;
    while (line < end) {
        // The logical line: up to a line break not followed by a blank.
        const char *stop = line;
        bool hasBackslash = false;
        int semicolons = 0; // an upper bound of its parameters
        while (stop < end) {
            if (*stop == '\\')
                hasBackslash = true;
            else if (*stop == ';')
                ++semicolons;
            if (*stop == '\n' && !(stop + 1 < end && (stop[1] == ' ' || stop[1] == '\t')))
                break;
            ++stop;
        }
        const char *next = stop < end ? stop + 1 : end;
        // libical also reads an empty value of a list property ("a,,b") as
        // the rest of the line, so those lines are split whatever they hold.
        const auto startsWith = [&](const char *name) {
            const int length = int(std::strlen(name));
            return stop - line > length && qstrnicmp(line, name, uint(length)) == 0
                    && (line[length] == ':' || line[length] == ';');
        };
        QByteArray bounded;
        if (semicolons > maxParameters)
            bounded = boundedParameters(unfoldedLine(line, stop));
        if (!bounded.isEmpty() || hasBackslash || startsWith("CATEGORIES")
                || startsWith("RESOURCES")) {
            QByteArray repaired = repairedLine(bounded.isEmpty() ? unfoldedLine(line, stop) : bounded);
            if (repaired.isEmpty() && !bounded.isEmpty())
                repaired = bounded + "\r\n";
            if (!repaired.isEmpty()) {
                if (!changed) {
                    result.reserve(text.size() + 64);
                    changed = true;
                }
                result.append(copied, int(line - copied));
                result += repaired;
                copied = next;
            }
        }
        line = next;
    }
    if (!changed)
        return text;
    result.append(copied, int(end - copied));
    return result;
}

} // namespace Velmora
