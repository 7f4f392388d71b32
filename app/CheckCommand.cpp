#include "app/Commands.h"

#include <cstdio>

int runCheck(int, char **, const QString &, bool)
{
    std::fputs("quorvandelith: --check is not available in this build yet\n", stderr);
    return 2;
}
