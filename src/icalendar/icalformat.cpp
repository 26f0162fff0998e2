#include <Velmora/icalformat.h>
