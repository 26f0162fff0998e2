#ifndef VELMORA_JOURNAL_P_H
#define VELMORA_JOURNAL_P_H

#include <Velmora/journal.h>
#include "incidence_p.h"

namespace Velmora {

class JournalPrivate : public IncidencePrivate
{
public:
    JournalPrivate() = default;
    ~JournalPrivate() override;

    bool validStatus(Incidence::Status status) const override;
};

} // namespace Velmora

#endif
