#include "app/Commands.h"

#include <cstdio>

int runWindowed(int, char **)
{
    std::fputs("quorvandelith: the windowed scheduler is not available in this build yet; "
               "use --headless or --scan\n",
               stderr);
    return 2;
}
