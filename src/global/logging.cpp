#include "logging_p.h"

Q_LOGGING_CATEGORY(lcVelmora, "brava.velmora", QtInfoMsg)
