#include <Velmora/vcalformat.h>
