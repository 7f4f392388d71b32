#include "libreoffice/LibreOfficeBackend.h"
#include "platform/Watchdog.h"

// Entry point of the loadable module (see platform/AutomationModule.h).
extern "C" __attribute__((visibility("default"))) AutomationBackend *qv_create_libreoffice_backend()
{
    return new LibreOfficeBackend;
}

// The module has a stop state of its own; the program passes its stop requests on.
extern "C" __attribute__((visibility("default"))) void qv_request_stop()
{
    RequestStop();
}

// So has its per-thread time limit; the program passes a batch's own limit on.
extern "C" __attribute__((visibility("default"))) void qv_set_macro_time_limit(long long ms)
{
    SetThreadMacroTimeLimit(std::chrono::milliseconds(ms));
}
