#ifndef VELMORA_ICALDOCUMENTOUTLINE_P_H
#define VELMORA_ICALDOCUMENTOUTLINE_P_H

#include "velmoraglobal_p.h"

#include <QByteArray>
#include <QVector>

#include <libical/ical.h>

#include <cstring>

namespace Velmora {

// One VEVENT, VTODO or VJOURNAL of a document, as bytes of the text: from the
// start of its BEGIN line to the end of its END line, the line break included.
struct ICalComponentSpan
{
    int begin = 0;
    int end = 0;
    int lineIndex = 0; // of its BEGIN line, counting logical (unfolded) lines from 0
    icalcomponent_kind kind = ICAL_NO_COMPONENT;
};

// One VCALENDAR of a document: its own lines with its VTIMEZONEs and every
// other component (the "skeleton", a small VCALENDAR in itself), and where its
// incidences lie, in the order of the text.
struct ICalCalendarOutline
{
    QByteArray skeleton;
    int lineIndex = 0;
    QVector<ICalComponentSpan> components;
};

// Splits iCalendar text into its VCALENDARs and their top-level components by
// a scan of the BEGIN and END lines, without parsing anything else. False,
// leaving the outlines unspecified, for text whose structure libical's parser
// would read in some way of its own: a BEGIN or END with parameters or an odd
// name, an END that closes another component than the last one begun, a
// component left open, text outside every VCALENDAR. Such text is parsed as a
// whole.
VELMORA_TESTS_EXPORT bool outlineDocument(
        const QByteArray &text, QVector<ICalCalendarOutline> *outlines);

// Calls visit(begin, end, number) for each logical line of @p text: a line
// with the lines folded into it (those that start with a blank), without its
// final line break; number is the 1-based number of its first physical line.
template <typename Visit>
void forEachLogicalLine(const QByteArray &text, Visit visit)
{
    const char *const data = text.constData();
    const int size = text.size();
    int start = 0;
    int number = 1;
    while (start < size) {
        int stop = start;
        int physical = 1;
        for (;;) {
            const void *found = std::memchr(data + stop, '\n', size_t(size - stop));
            if (!found) {
                stop = size;
                break;
            }
            stop = int(static_cast<const char *>(found) - data);
            if (stop + 1 < size && (data[stop + 1] == ' ' || data[stop + 1] == '\t')) {
                ++stop;
                ++physical;
                continue;
            }
            break;
        }
        visit(data + start, data + stop, number);
        number += physical;
        start = stop + 1;
    }
}

// The logical line [begin, end) with its folds removed and without a final CR.
QByteArray unfoldedLine(const char *begin, const char *end);

} // namespace Velmora

#endif
