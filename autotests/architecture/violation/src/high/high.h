#include <Velmora/low.h>
