#pragma once

#include <QIcon>

// The program icon: the 32 × 32 picture compiled in with qv_icons.
QIcon ProgramIcon();
