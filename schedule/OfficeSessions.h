#pragma once

#include "platform/Automation.h"

// The three application instances kept between runs. Each slot is set by its own runner
// at the first run of its type and kept until ShutdownOfficeSessions.
struct OfficeSessions {
    ObjectRef AccessApp;
    ObjectRef WordApp;
    ObjectRef ExcelApp;
};

// At exit: asks Access to quit without saving ("Quit" with the 16-bit integer 2), ignoring
// every failure (an empty slot included), then empties AccessApp, WordApp and ExcelApp in
// this order. Word and Excel get no Quit; releasing them is all.
void ShutdownOfficeSessions(OfficeSessions &sessions) noexcept;
