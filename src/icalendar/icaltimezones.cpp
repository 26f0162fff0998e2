#include "icaltimezones_p.h"
