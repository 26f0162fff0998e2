#include "icalformatimpl_p.h"
