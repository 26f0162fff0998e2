#include <Velmora/low.h>
#include "high_p.h"
