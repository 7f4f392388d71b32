#pragma once

#include <QString>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>

// This program's own UNO runtime, the local end of every bridge to an office.

// The component context of the runtime, bootstrapped once from the office installation
// (with $URE_BOOTSTRAP pointed at its fundamentalrc unless already set) and kept until the
// program ends. Thread-safe. Throws Failure when the runtime cannot be started; a later
// call tries again.
css::uno::Reference<css::uno::XComponentContext> LocalUnoContext();

// The office's program directory: $UNO_PATH when set, else the build's default.
QString LibreOfficeProgramDir();
