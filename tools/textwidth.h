// How many terminal columns text takes, for the tables the tool prints.
#ifndef VELMORA_TOOL_TEXTWIDTH_H
#define VELMORA_TOOL_TEXTWIDTH_H

#include <QString>

namespace Cli {

// The columns one code point takes on a terminal: 0 for combining marks,
// format characters (zero-width joiner, variation selectors) and controls, 2
// for East Asian wide and fullwidth characters and for emoji, 1 otherwise.
int codePointWidth(char32_t codePoint);
// The columns of the text; a code point after a zero-width joiner joins the
// emoji before it and takes none.
int displayWidth(const QString &text);
// The text on one line: every line break (CR, LF or CRLF) and other control
// character becomes one space.
QString oneLine(const QString &text);
// The text cut to at most width columns, ending in "…" when it was cut.
QString elide(const QString &text, int width);
// The text padded with spaces to width columns (never cut).
QString padded(const QString &text, int width);
// The columns of the terminal on standard output, or 0 when it is none.
int terminalColumns();

} // namespace Cli

#endif
