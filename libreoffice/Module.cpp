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
