#pragma once

#include <QString>

// The program's own modules (the office backend, the desktop program) lie beside the
// executable in the build tree and in the program's module directory once installed.
// Opens fileName from the first of those places that has it, and keeps it loaded for the
// rest of the process. Returns the handle, or nullptr with *error saying why (not found:
// the places looked at; found: the loader's own reason).
void *OpenProgramModule(const QString &fileName, QString *error);
