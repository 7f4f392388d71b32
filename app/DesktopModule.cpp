#include "app/WindowedMode.h"

// Entry point of the loadable desktop module (see runWindowed in app/Commands.h).
extern "C" __attribute__((visibility("default"))) int qv_run_desktop(int argc, char **argv)
{
    return RunDesktop(argc, argv);
}
