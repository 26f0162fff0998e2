#include <Velmora/high.h>
