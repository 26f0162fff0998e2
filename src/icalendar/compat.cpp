#include "compat_p.h"
