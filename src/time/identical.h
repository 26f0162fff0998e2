#ifndef VELMORA_IDENTICAL_H
#define VELMORA_IDENTICAL_H

#include <Velmora/velmora_export.h>

#include <QDateTime>

namespace Velmora {

/**
  Strict date-time equality: true only if @p dt1 and @p dt2 denote the same
  instant, have the same TimeSpec and the same time zone. The same instant
  expressed in two zones is not identical. Equality and "unchanged" tests of
  date-times throughout the incidence model use this.
*/
VELMORA_EXPORT bool identical(const QDateTime &dt1, const QDateTime &dt2);

} // namespace Velmora

#endif
