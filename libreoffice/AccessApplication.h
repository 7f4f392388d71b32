#pragma once

#include "platform/Automation.h"

#include <memory>

class LibreOfficeProcess;

// The "Access.Application" object over LibreOffice Base, in the office process given
// (started already; the object keeps it, starts it again with the current database when
// it has died, and ends it when the object ends or quits). Throws Failure when process is
// null.
//
// Members: OpenCurrentDatabase(path), Quit (saves nothing, whatever the option), DoCmd
// (OpenForm, RunMacro, and SetWarnings and Maximize, without effect in a headless office
// whose questions are answered for it) and Forms(form)(control), the text of a control of
// an open form, to read and write.
ObjectRef CreateAccessApplication(std::shared_ptr<LibreOfficeProcess> process);
