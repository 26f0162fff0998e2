#ifndef VELMORA_CALFORMAT_P_H
#define VELMORA_CALFORMAT_P_H

#include <Velmora/calformat.h>

#include "logging_p.h"

#include <memory>

namespace Velmora {

// Polymorphic, so that a format can extend it with its own private data.
class CalFormatPrivate
{
public:
    virtual ~CalFormatPrivate() = default;

    QString m_loadedProductId;
    std::unique_ptr<Exception> m_exception;
    CalFormat::ProgressCallback m_progress;

    // Tells the progress callback, if any, of done of total units.
    void reportProgress(qint64 done, qint64 total) const
    {
        if (m_progress)
            m_progress(done, total);
    }
};

// Removes the one entry of an incidence from a reader's list of incidences
// that name a parent. Any other number of entries means the list is out of
// step with the calendar, and it is left alone.
template <typename List, typename Ptr>
void removeRelatedEntry(List &list, const Ptr &incidence)
{
    if (list.isEmpty())
        return;
    const int count = list.count(incidence);
    if (count != 1) {
        qCCritical(lcVelmora,
                "There number of relatedTos for this incidence is %d (there must be 1 relatedTo "
                "only)",
                count);
        return;
    }
    list.removeOne(incidence);
}

} // namespace Velmora

#endif
