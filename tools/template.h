// The --format and --day-format templates: text with {field} and
// {field:FORMAT} placeholders, read once and filled in for every line.
#ifndef VELMORA_TOOL_TEMPLATE_H
#define VELMORA_TOOL_TEMPLATE_H

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>

namespace Cli {

// What a field stands for in one line. Dates and times can be shaped by a
// strftime-like FORMAT; a null value gives nothing whatever the format.
struct TemplateValue
{
    enum Kind {
        Text,
        Date, // shown as %Y-%m-%d; the time conversions give nothing
        DateTime, // shown as %Y-%m-%d %H:%M
        Time, // a date-time shown as %H:%M
    };
    Kind kind = Text;
    QString text;
    QDate date;
    QDateTime dateTime;

    static TemplateValue fromText(const QString &text);
    // An invalid date or date-time is a null value.
    static TemplateValue fromDate(const QDate &date);
    static TemplateValue fromDateTime(const QDateTime &dateTime, Kind kind = DateTime);
};

class Template
{
public:
    // A field a template may name, and whether it takes a FORMAT.
    struct Field
    {
        QString name;
        bool dated;
    };

    // Reads text against the fields that may appear in it. {{ and }} are
    // literal braces. False, with *error saying what is wrong and where, for
    // an unknown field, a format on a text field, an unknown conversion or an
    // unmatched brace; the template is then empty.
    bool parse(const QString &text, const QVector<Field> &fields, QString *error);

    bool isEmpty() const { return m_pieces.isEmpty(); }

    // The text with every field filled in by valueOf(index into the fields
    // given to parse()).
    QString render(const std::function<TemplateValue(int field)> &valueOf) const;

    // The conversions FORMAT takes, for the help texts.
    static QString conversionsHelp();

private:
    struct Piece
    {
        QString literal; // when field < 0
        int field = -1;
        bool hasFormat = false;
        // FORMAT read into conversion characters, 0 for the literal text beside it.
        QVector<QPair<char, QString>> format;
    };
    static QString formatted(const Piece &piece, const TemplateValue &value);
    QVector<Piece> m_pieces;
};

} // namespace Cli

#endif
