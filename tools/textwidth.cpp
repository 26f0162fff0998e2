#include "textwidth.h"

#include <QVector>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace Cli {

namespace {

struct Range
{
    char32_t first;
    char32_t last;
};

// East Asian Wide (W) and Fullwidth (F) blocks and the emoji that terminals
// show in two columns, condensed to blocks; sorted.
constexpr Range wideRanges[] = {
        {0x1100, 0x115F}, // Hangul Jamo initial consonants
        {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3},
        {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693},
        {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE},
        {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA},
        {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
        {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0},
        {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
        {0x2E80, 0x303E}, // CJK radicals, Kangxi, CJK symbols and punctuation
        {0x3041, 0x33FF}, // kana, Bopomofo, Hangul compatibility Jamo, CJK compatibility
        {0x3400, 0x4DBF}, // CJK extension A
        {0x4E00, 0x9FFF}, // CJK unified ideographs
        {0xA000, 0xA4CF}, // Yi
        {0xA960, 0xA97F}, // Hangul Jamo extended A
        {0xAC00, 0xD7A3}, // Hangul syllables
        {0xF900, 0xFAFF}, // CJK compatibility ideographs
        {0xFE10, 0xFE19}, // vertical forms
        {0xFE30, 0xFE6F}, // CJK compatibility forms, small form variants
        {0xFF00, 0xFF60}, // fullwidth forms
        {0xFFE0, 0xFFE6}, {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, // Tangut
        {0x1B000, 0x1B2FF}, // kana supplement and extensions, Nüshu
        {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
        {0x1F200, 0x1F2FF}, // enclosed ideographic supplement
        {0x1F300, 0x1F64F}, // pictographs, emoticons
        {0x1F680, 0x1F6FF}, // transport and map symbols
        {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, // supplemental symbols and pictographs
        {0x1FA70, 0x1FAFF}, // symbols and pictographs extended A
        {0x20000, 0x2FFFD}, // CJK extensions B to F
        {0x30000, 0x3FFFD}, // CJK extension G and later
};

bool isWide(char32_t codePoint)
{
    const auto it = std::upper_bound(std::begin(wideRanges), std::end(wideRanges), codePoint,
            [](char32_t value, const Range &range) { return value < range.first; });
    return it != std::begin(wideRanges) && codePoint <= (it - 1)->last;
}

constexpr char32_t zeroWidthJoiner = 0x200D;

} // namespace

int codePointWidth(char32_t codePoint)
{
    if (codePoint == 0)
        return 0;
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0))
        return 0;
    // Hangul medial vowels and final consonants join the syllable before them.
    if (codePoint >= 0x1160 && codePoint <= 0x11FF)
        return 0;
    switch (QChar::category(uint(codePoint))) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    return isWide(codePoint) ? 2 : 1;
}

int displayWidth(const QString &text)
{
    // Printable ASCII, the usual case, is one column a character.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.size();
    int width = 0;
    char32_t previous = 0;
    const QVector<uint> codePoints = text.toUcs4();
    for (const uint codePoint : codePoints) {
        if (previous != zeroWidthJoiner)
            width += codePointWidth(codePoint);
        previous = codePoint;
    }
    return width;
}

QString oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue; // CRLF is one break
        line += c.category() == QChar::Other_Control || c == QChar::LineSeparator
                        || c == QChar::ParagraphSeparator
                ? QLatin1Char(' ')
                : c;
    }
    return line;
}

QString elide(const QString &text, int width)
{
    if (displayWidth(text) <= width)
        return text;
    if (width <= 0)
        return QString();
    // Whole code points (with the marks and joined emoji that follow them)
    // until one more would leave no column for the ellipsis.
    QString result;
    int used = 0;
    char32_t previous = 0;
    const QVector<uint> codePoints = text.toUcs4();
    for (const uint codePoint : codePoints) {
        const int w = previous == zeroWidthJoiner ? 0 : codePointWidth(codePoint);
        if (used + w > width - 1)
            break;
        used += w;
        if (QChar::requiresSurrogates(codePoint)) {
            result += QChar(QChar::highSurrogate(codePoint));
            result += QChar(QChar::lowSurrogate(codePoint));
        } else {
            result += QChar(ushort(codePoint));
        }
        previous = codePoint;
    }
    // A joiner left at the end would glue the ellipsis to the emoji.
    if (result.endsWith(QChar(ushort(zeroWidthJoiner))))
        result.chop(1);
    return result + QChar(0x2026);
}

QString padded(const QString &text, int width)
{
    const int missing = width - displayWidth(text);
    return missing > 0 ? text + QString(missing, QLatin1Char(' ')) : text;
}

int terminalColumns()
{
    if (!isatty(fileno(stdout)))
        return 0;
#ifndef Q_OS_WIN
    winsize size {};
    if (ioctl(fileno(stdout), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

} // namespace Cli
