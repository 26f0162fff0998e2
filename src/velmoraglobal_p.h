#ifndef VELMORA_VELMORAGLOBAL_P_H
#define VELMORA_VELMORAGLOBAL_P_H

#include "velmora_export.h"

// Internal classes with unit tests of their own are exported only from
// builds that include the tests, so the installed library keeps them hidden.
#ifdef VELMORA_BUILD_TESTING
#define VELMORA_TESTS_EXPORT VELMORA_EXPORT
#else
#define VELMORA_TESTS_EXPORT
#endif

#endif
