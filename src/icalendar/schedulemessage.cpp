#include <Velmora/schedulemessage.h>
