#ifndef VELMORA_LOGGING_P_H
#define VELMORA_LOGGING_P_H

#include <QLoggingCategory>

// The library's one logging category. Debug output is off unless enabled with
// QT_LOGGING_RULES="brava.velmora.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcVelmora)

#endif
