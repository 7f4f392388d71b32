#pragma once

#include <QIcon>

// The program icon: the 32 × 32 picture compiled in with qv_icons.
QIcon ProgramIcon();

// base in the tray's states: greyed while the scheduler is deactivated, with a red mark in
// its lower right corner while a batch's last run failed; base itself when neither.
QIcon TrayStateIcon(const QIcon &base, bool failed, bool deactivated);
