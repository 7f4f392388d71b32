#include "libreoffice/LibreOfficeBackend.h"

// Entry point of the loadable module (see platform/AutomationModule.h).
extern "C" __attribute__((visibility("default"))) AutomationBackend *qv_create_libreoffice_backend()
{
    return new LibreOfficeBackend;
}
