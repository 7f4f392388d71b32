#pragma once

#include <QString>

// The system's description of an errno value, in the locale's language ("No such file or
// directory"). The one place where an OS error number becomes text.
QString ErrnoText(int error);
