#ifndef VELMORA_VELMORAGLOBAL_P_H
#define VELMORA_VELMORAGLOBAL_P_H

#include <Velmora/velmora_export.h>

// Internal classes with unit tests of their own are exported only from builds
// configured with VELMORA_INTERNAL_EXPORTS (the test build), so the library a
// user installs exports its public interface and nothing else.
#ifdef VELMORA_INTERNAL_EXPORTS
#define VELMORA_TESTS_EXPORT VELMORA_EXPORT
#else
#define VELMORA_TESTS_EXPORT
#endif

#endif
