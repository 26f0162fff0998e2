#ifndef VELMORA_ICALFORMAT_P_H
#define VELMORA_ICALFORMAT_P_H

#include <Velmora/icalformat.h>

#include "calformat_p.h"
#include "icaldocumentoutline_p.h"
#include "icalformatimpl_p.h"
#include "icaltextwriter_p.h"

#include <QTimeZone>
#include <QVector>

#include <memory>

namespace Velmora {

class ICalFormatPrivate : public CalFormatPrivate
{
public:
    explicit ICalFormatPrivate(ICalFormat *parent)
        : q(parent)
        , m_impl(new ICalFormatImpl(parent))
    {
    }

    // The reads of documents that split into components (VTIMEZONEs first,
    // then one incidence at a time) and of those read as one tree.
    bool readByComponents(const Calendar::Ptr &calendar, const QByteArray &text,
            const QVector<ICalCalendarOutline> &outlines, bool deleted, const QString &notebook);
    bool readWholeTree(const Calendar::Ptr &calendar, const QByteArray &text, bool deleted,
            const QString &notebook);

    ICalFormat *q = nullptr;
    std::unique_ptr<ICalFormatImpl> m_impl;
    // Writes every document, message and single incidence.
    ICalTextWriter m_writer;
    QTimeZone m_timeZone = QTimeZone::utc();
    QVector<ICalFormat::ParseWarning> m_parseWarnings;
};

// While one lives, the reads of iCalendar documents on this thread parse the
// whole text into one libical tree, as every read once did: the reference that
// the reader of one component at a time is held against.
class VELMORA_TESTS_EXPORT ICalWholeTreeReadScope
{
public:
    ICalWholeTreeReadScope();
    ~ICalWholeTreeReadScope();
    ICalWholeTreeReadScope(const ICalWholeTreeReadScope &) = delete;
    ICalWholeTreeReadScope &operator=(const ICalWholeTreeReadScope &) = delete;

    static bool active();

private:
    bool m_outer;
};

} // namespace Velmora

#endif
