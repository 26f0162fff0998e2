/*
 * Walks the text once with a stack of the open component names and sorts its lines into two
 * places: the byte span of an incidence, or the skeleton of its VCALENDAR. Spans hold offsets
 * only, so they mean something only with the same text at hand, while skeletons are copies. The
 * first irregular line settles the answer as false, on which ICalFormat reads the whole tree
 * instead. Line indexes count logical lines, blank ones included.
 */
#include "icaldocumentoutline_p.h"

namespace Velmora {

namespace {

bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

enum class LineKind { Other, Begin, End, Irregular };

// Whether a logical line begins or ends a component, and the component's name.
// A line whose property name is BEGIN or END in any other form than
// "BEGIN:NAME" is irregular: libical reads such lines in ways of its own.
LineKind classify(const char *begin, const char *end, QByteArray *name)
{
    if (begin == end)
        return LineKind::Other;
    // A cheap way out for the many lines that can be neither BEGIN nor END, before anything is
    // copied or unfolded.
    const char first = *begin;
    if (first != 'B' && first != 'b' && first != 'E' && first != 'e')
        return LineKind::Other;
    // Declared outside the branch because begin and end point into it for the rest of the function
    // once a folded line is unfolded.
    QByteArray line;
    if (std::memchr(begin, '\n', size_t(end - begin))) {
        line = unfoldedLine(begin, end);
        begin = line.constData();
        end = begin + line.size();
    }
    const char *p = begin;
    while (p < end && *p != ':' && *p != ';')
        ++p;
    QByteArray propertyName = QByteArray::fromRawData(begin, int(p - begin)).trimmed();
    LineKind kind;
    if (propertyName.compare("BEGIN", Qt::CaseInsensitive) == 0)
        kind = LineKind::Begin;
    else if (propertyName.compare("END", Qt::CaseInsensitive) == 0)
        kind = LineKind::End;
    else
        return LineKind::Other;
    // The trimmed name is shorter than the raw one when blanks surround it: "BEGIN :VEVENT" gives
    // 5 against 6 and is irregular, as is "BEGIN;X=1:VEVENT", which stops at the semicolon.
    if (p - begin != propertyName.size() || p == end || *p != ':')
        return LineKind::Irregular;
    const char *value = p + 1;
    const char *valueEnd = end;
    if (valueEnd > value && valueEnd[-1] == '\r')
        --valueEnd;
    if (value == valueEnd)
        return LineKind::Irregular;
    for (const char *c = value; c < valueEnd; ++c) {
        if (!isNameCharacter(*c))
            return LineKind::Irregular;
    }
    *name = QByteArray(value, int(valueEnd - value)).toUpper();
    return kind;
}

bool isBlank(const char *begin, const char *end)
{
    for (const char *p = begin; p < end; ++p) {
        if (*p != '\r' && *p != ' ' && *p != '\t')
            return false;
    }
    return true;
}

// Compares exactly, since classify() hands over names in upper case. Other components, VTIMEZONE
// for one, give ICAL_NO_COMPONENT and so stay in the skeleton.
icalcomponent_kind incidenceKind(const QByteArray &name)
{
    if (name == "VEVENT")
        return ICAL_VEVENT_COMPONENT;
    if (name == "VTODO")
        return ICAL_VTODO_COMPONENT;
    if (name == "VJOURNAL")
        return ICAL_VJOURNAL_COMPONENT;
    return ICAL_NO_COMPONENT;
}

} // namespace

QByteArray unfoldedLine(const char *begin, const char *end)
{
    QByteArray line;
    line.reserve(int(end - begin));
    for (const char *p = begin; p < end; ++p) {
        // Moves to the blank of the fold, which the loop's own increment then passes. Only that
        // one blank goes: "SUM", CR LF, blank, "MARY" becomes "SUMMARY", and a second blank would
        // be kept as content.
        if (*p == '\r' && p + 2 < end && p[1] == '\n' && (p[2] == ' ' || p[2] == '\t')) {
            p += 2;
            continue;
        }
        if (*p == '\n' && p + 1 < end && (p[1] == ' ' || p[1] == '\t')) {
            ++p;
            continue;
        }
        line += *p;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool outlineDocument(const QByteArray &text, QVector<ICalCalendarOutline> *outlines)
{
    outlines->clear();
    // libical reads a text up to its first NUL, and no further.
    if (std::memchr(text.constData(), '\0', size_t(text.size())))
        return false;
    const char *const data = text.constData();
    QVector<QByteArray> open; // the names of the components begun, outermost first
    ICalComponentSpan span; // the incidence being read, when span.kind is set
    bool regular = true;
    int lineIndex = 0;
    QByteArray name;
    forEachLogicalLine(text, [&](const char *begin, const char *end, int) {
        const int index = lineIndex++;
        // The visitor cannot stop the walk, so the remaining lines are passed over.
        if (!regular)
            return;
        const int lineBegin = int(begin - data);
        // One past the line feed, or the size of the text when the last line has none.
        const int next = end < data + text.size() ? int(end - data) + 1 : text.size();
        const LineKind kind = classify(begin, end, &name);
        if (kind == LineKind::Irregular) {
            regular = false;
            return;
        }
        if (open.isEmpty()) {
            if (kind == LineKind::Begin && name == "VCALENDAR") {
                open.append(name);
                ICalCalendarOutline outline;
                outline.lineIndex = index;
                outlines->append(outline);
            } else if (kind != LineKind::Other || !isBlank(begin, end)) {
                regular = false;
                return;
            }
        } else if (kind == LineKind::Begin) {
            // Only a component directly inside the VCALENDAR starts a span. Until it closes,
            // span.kind stays set and keeps nested lines, such as those of a VALARM, out of the
            // skeleton.
            if (open.size() == 1) {
                const icalcomponent_kind incidence = incidenceKind(name);
                if (incidence != ICAL_NO_COMPONENT) {
                    span.begin = lineBegin;
                    span.lineIndex = index;
                    span.kind = incidence;
                }
            }
            open.append(name);
        } else if (kind == LineKind::End) {
            if (open.last() != name) {
                regular = false;
                return;
            }
            open.removeLast();
            if (open.size() == 1 && span.kind != ICAL_NO_COMPONENT) {
                // With LF line ends, BEGIN:VCALENDAR (16 bytes), VERSION:2.0 (12), BEGIN:VEVENT
                // (13) and END:VEVENT (11) give a span from 28 to 52 with line index 2.
                span.end = next;
                outlines->last().components.append(span);
                span = ICalComponentSpan();
                // The span is already reset, so going on would add this END line to the skeleton
                // without its BEGIN.
                return;
            }
        }
        // END:VCALENDAR has just emptied the stack but still belongs to the skeleton, hence the
        // test for End; blank lines between calendars are dropped.
        if (span.kind == ICAL_NO_COMPONENT && !outlines->isEmpty()
                && (!open.isEmpty() || kind == LineKind::End)) {
            QByteArray &skeleton = outlines->last().skeleton;
            skeleton.append(begin, int(end - begin));
            skeleton.append('\n');
        }
    });
    // Text of blank lines alone is regular but has no outline, so it gives false too.
    return regular && open.isEmpty() && !outlines->isEmpty();
}

} // namespace Velmora
