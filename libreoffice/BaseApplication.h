#pragma once

#include "libreoffice/LibreOfficeProcess.h"
#include "platform/Automation.h"

#include <memory>

// The "Access.Application" object over LibreOffice Base, in the office process given
// (started already; the object keeps it and restarts it when it has died). Throws Failure
// when the object cannot be made.
ObjectRef CreateBaseApplication(std::shared_ptr<LibreOfficeProcess> process);
