#pragma once

#include <QIcon>

// The program icon, drawn at whatever size it is asked for: the committed PNG of that size
// where one is compiled in with qv_icons (each is the SVG's rendering), else the SVG itself
// rendered at that size by Qt's SVG image plugin (without the plugin, the largest PNG
// scaled). It names 32 × 32 as its one size, so a window manager is given the 32-pixel
// picture as the window icon.
QIcon ProgramIcon();

// base in the tray's states, drawn at every size it is asked for (16, 22, 24, 28, 44... as
// a panel gives them, at any device pixel ratio): greyed while the scheduler is deactivated,
// with a red mark across the lower right quarter while a batch's last run failed. A base
// that cannot give the size asked for is scaled to it. Names the sizes a tray commonly
// asks for, 16 to 64, as its own.
QIcon TrayStateIcon(const QIcon &base, bool failed, bool deactivated);
