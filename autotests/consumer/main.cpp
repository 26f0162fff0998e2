#include <velmora_version.h>

#include <cstdio>
#include <cstring>

int main()
{
    std::printf("Velmora %s\n", VELMORA_VERSION_STRING);
    return std::strlen(VELMORA_VERSION_STRING) > 0 ? 0 : 1;
}
