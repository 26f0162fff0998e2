#include "icalparsewarnings_p.h"

#include "icaldocumentoutline_p.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <climits>

// libical keeps no line numbers: it replaces what it cannot parse by an
// X-LIC-ERROR property whose text ends with the offending part, and leaves
// out components it does not know. The lines are found again in the text,
// unfolded, in the order libical met them.

namespace Velmora {

namespace {

// Long input is cut in messages.
constexpr int maxQuoted = 120;

struct Line
{
    int number; // 1-based, of the first physical line
    QByteArray text; // unfolded, without the line break
};

QVector<Line> logicalLines(const QByteArray &text)
{
    QVector<Line> lines;
    int number = 0;
    int start = 0;
    const int size = text.size();
    while (start < size) {
        int end = text.indexOf('\n', start);
        if (end < 0)
            end = size;
        QByteArray physical = text.mid(start, end - start);
        if (physical.endsWith('\r'))
            physical.chop(1);
        ++number;
        if (!lines.isEmpty() && !physical.isEmpty()
                && (physical.at(0) == ' ' || physical.at(0) == '\t')) {
            lines.last().text += physical.mid(1);
        } else {
            lines.append({number, physical});
        }
        start = end + 1;
    }
    return lines;
}

QString quoted(const QByteArray &text)
{
    QString string = QString::fromUtf8(text.left(maxQuoted * 4)).trimmed();
    if (string.size() > maxQuoted)
        string = string.left(maxQuoted) + QStringLiteral("...");
    return string;
}

class Collector
{
public:
    explicit Collector(const QByteArray &text)
        : m_text(text)
    { }

    // Walks @p component with the search for its lines starting at the
    // logical line @p lineIndex, where the component begins.
    void walkFrom(icalcomponent *component, int lineIndex)
    {
        m_cursor = lineIndex;
        walk(component);
    }

    void walk(icalcomponent *component)
    {
        for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
                p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
            if (icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY)
                licError(p);
            else
                checkDate(p);
        }
        for (icalcomponent *c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
                c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
            walk(c);
        }
    }

    // Components that libical leaves out or that the reader passes over.
    void unknownComponents()
    {
        static const char *const known[] = {"VCALENDAR", "VEVENT", "VTODO", "VJOURNAL", "VFREEBUSY",
                "VTIMEZONE", "STANDARD", "DAYLIGHT", "VALARM"};
        // A scan that keeps no line: most texts have no warning at all.
        forEachLogicalLine(m_text, [&](const char *begin, const char *end, int number) {
            if (end - begin < 6 || (*begin != 'B' && *begin != 'b'))
                return;
            const QByteArray text = unfoldedLine(begin, end);
            if (!text.startsWith("BEGIN:") && !text.startsWith("begin:"))
                return;
            const QByteArray name = text.mid(6).trimmed().toUpper();
            bool isKnown = false;
            for (const char *k : known)
                isKnown = isKnown || name == k;
            if (!isKnown)
                add(number, QLatin1String("component not read: ") + quoted(text.mid(6)));
        });
    }

    QVector<ICalFormat::ParseWarning> warnings() const { return m_warnings; }

private:
    void add(int line, const QString &message) { m_warnings.append({line, message}); }

    // The first line from the cursor on that satisfies the test; the cursor
    // moves past it. 0 when there is none.
    template <typename Test>
    int find(Test test)
    {
        // The lines are split only when a warning needs its line.
        if (!m_split) {
            m_lines = logicalLines(m_text);
            m_split = true;
        }
        for (int pass = 0; pass < 2; ++pass) {
            const int from = pass == 0 ? m_cursor : 0;
            const int to = pass == 0 ? int(m_lines.size()) : m_cursor;
            for (int i = from; i < to; ++i) {
                if (test(m_lines.at(i).text)) {
                    m_cursor = i + 1;
                    return m_lines.at(i).number;
                }
            }
        }
        return 0;
    }

    void licError(icalproperty *property)
    {
        const QByteArray text = icalproperty_get_xlicerror(property);
        // One the text itself carried, from an earlier trip through libical.
        const int own = find([&text](const QByteArray &line) {
            return line.startsWith("X-LIC-ERROR") && line.contains(text.left(40));
        });
        if (own > 0) {
            add(own, QLatin1String("X-LIC-ERROR in the text: ") + quoted(text));
            return;
        }
        // libical's messages end with the part they could not parse.
        QByteArray part = text;
        const int colon = text.lastIndexOf(": ");
        if (colon >= 0)
            part = text.mid(colon + 2).trimmed();
        const int line = part.isEmpty()
                ? 0
                : find([&part](const QByteArray &candidate) { return candidate.contains(part); });
        add(line, QLatin1String("skipped by the parser: ") + quoted(text));
    }

    void checkDate(icalproperty *property)
    {
        icalvalue *value = icalproperty_get_value(property);
        if (!value)
            return;
        const icalvalue_kind kind = icalvalue_isa(value);
        if (kind != ICAL_DATE_VALUE && kind != ICAL_DATETIME_VALUE)
            return;
        const icaltimetype t = icalvalue_get_datetime(value);
        if (icaltime_is_null_time(t))
            return;
        const bool dateOk = QDate::isValid(t.year, t.month, t.day);
        const bool timeOk =
                t.is_date || QTime::isValid(t.hour, t.minute, t.second == 60 ? 59 : t.second);
        if (dateOk && timeOk)
            return;
        const char *name = icalproperty_get_property_name(property);
        const QByteArray nameText = QByteArray(name ? name : "");
        const QByteArray digits = QByteArray::number(t.year).rightJustified(4, '0')
                + QByteArray::number(t.month).rightJustified(2, '0')
                + QByteArray::number(t.day).rightJustified(2, '0');
        const int line = find([&](const QByteArray &candidate) {
            return candidate.toUpper().startsWith(nameText) && candidate.contains(digits);
        });
        add(line,
                QLatin1String("not a valid ") + QLatin1String(t.is_date ? "date" : "date-time")
                        + QLatin1String(" in ") + QString::fromLatin1(nameText)
                        + QLatin1String(": ") + QString::fromLatin1(icaltime_as_ical_string(t))
                        + QLatin1String("; the value is not read"));
    }

    const QByteArray &m_text;
    QVector<Line> m_lines;
    bool m_split = false;
    int m_cursor = 0;
    QVector<ICalFormat::ParseWarning> m_warnings;
};

} // namespace

namespace {

QVector<ICalFormat::ParseWarning> inTextOrder(QVector<ICalFormat::ParseWarning> warnings)
{
    // In the order of the text; those without a line last.
    std::stable_sort(warnings.begin(), warnings.end(),
            [](const ICalFormat::ParseWarning &a, const ICalFormat::ParseWarning &b) {
                return (a.line == 0 ? INT_MAX : a.line) < (b.line == 0 ? INT_MAX : b.line);
            });
    return warnings;
}

} // namespace

QVector<ICalFormat::ParseWarning> collectParseWarnings(const QByteArray &text, icalcomponent *root)
{
    Collector collector(text);
    if (root)
        collector.walk(root);
    collector.unknownComponents();
    return inTextOrder(collector.warnings());
}

class ICalParseWarningCollector::Private : public Collector
{
public:
    using Collector::Collector;
};

ICalParseWarningCollector::ICalParseWarningCollector(const QByteArray &text)
    : d(new Private(text))
{ }

ICalParseWarningCollector::~ICalParseWarningCollector() = default;

void ICalParseWarningCollector::walk(icalcomponent *component, int lineIndex)
{
    if (component)
        d->walkFrom(component, lineIndex);
}

QVector<ICalFormat::ParseWarning> ICalParseWarningCollector::finish()
{
    d->unknownComponents();
    return inTextOrder(d->warnings());
}

} // namespace Velmora
