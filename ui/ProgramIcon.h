#pragma once

#include <QIcon>

// The program icon: the 32 × 32 resource when the build carries it, else one drawn here.
QIcon ProgramIcon();
