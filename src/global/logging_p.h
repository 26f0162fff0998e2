#ifndef VELMORA_LOGGING_P_H
#define VELMORA_LOGGING_P_H

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// The library's one logging category. Debug output is off unless enabled with
// QT_LOGGING_RULES="brava.velmora.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcVelmora)

namespace Velmora {

// How much of a text read from outside a log message quotes: a failed read of
// a large file must not copy the file to standard error.
constexpr int maxLoggedInput = 200;

// The first maxLoggedInput characters of @p text, followed by an ellipsis
// when it is longer. Pass every piece of input (document text, property
// values, ids, summaries) through it before logging it.
inline QString logExcerpt(const QString &text)
{
    if (text.size() <= maxLoggedInput)
        return text;
    int end = maxLoggedInput;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

// The same for bytes, cut before a UTF-8 continuation byte so that the
// excerpt of UTF-8 text stays UTF-8; the ellipsis is UTF-8 as well.
inline QByteArray logExcerpt(const QByteArray &text)
{
    if (text.size() <= maxLoggedInput)
        return text;
    int end = maxLoggedInput;
    while (end > 0 && (uchar(text.at(end)) & 0xc0) == 0x80)
        --end;
    return text.left(end) + "\xe2\x80\xa6";
}

// The same for a list of texts: each one cut, and at most ten of them, the
// last of which is then an ellipsis.
inline QStringList logExcerpt(const QStringList &texts)
{
    constexpr int maxTexts = 10;
    QStringList excerpts;
    for (const QString &text : texts) {
        if (excerpts.size() == maxTexts - 1 && texts.size() > maxTexts) {
            excerpts.append(QString(QChar(0x2026)));
            break;
        }
        excerpts.append(logExcerpt(text));
    }
    return excerpts;
}

} // namespace Velmora

#endif
