#ifndef VELMORA_ICALFORMAT_P_H
#define VELMORA_ICALFORMAT_P_H

#include <Velmora/icalformat.h>

#include "calformat_p.h"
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
        : m_impl(new ICalFormatImpl(parent))
    {
    }

    std::unique_ptr<ICalFormatImpl> m_impl;
    // Writes every document, message and single incidence.
    ICalTextWriter m_writer;
    QTimeZone m_timeZone = QTimeZone::utc();
    QVector<ICalFormat::ParseWarning> m_parseWarnings;
};

} // namespace Velmora

#endif
