#ifndef VELMORA_VCALFORMAT_P_H
#define VELMORA_VCALFORMAT_P_H

#include <Velmora/vcalformat.h>

#endif
