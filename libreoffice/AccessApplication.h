#pragma once

#include "platform/Automation.h"

#include <memory>

class LibreOfficeProcess;

// The "Access.Application" object over LibreOffice Base, a tenant of the given office
// process (started already or not; see OfficeApplication.h: the office is started again
// with the current database when it has died). Throws Failure when process is null.
//
// Members: OpenCurrentDatabase(path); Quit, which closes the database and its forms
// without saving, whatever the option, and leaves the office (it ends when no other object
// holds it), as the object's release does; DoCmd
// (OpenForm, RunMacro, and SetWarnings and Maximize, without effect in a headless office
// whose questions are answered for it) and Forms(form)(control), the text of a control of
// an open form, to read and write.
ObjectRef CreateAccessApplication(std::shared_ptr<LibreOfficeProcess> process);
