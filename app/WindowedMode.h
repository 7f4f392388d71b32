#pragma once

// The desktop program's own part of app/, built into the module quorvandelith-desktop.so
// with the widget layers; the executable reaches it through runWindowed (app/Commands.h).

class MessageSink;
class ScheduleStatus;
class SchedulerParts;
class frmQuorvandelith;

// The module's entry point, found by name.
#define QV_DESKTOP_ENTRY "qv_run_desktop"

// The tray-resident desktop program. When a scheduler already runs for the directory it
// asks that one to show its schedule window and exits 0 once the request is taken; where
// that one does not listen (--headless), it exits with AlreadyRunningStatus (3) after a
// message box, and where it does not answer within seconds, with 3 after a line on stderr.
int RunDesktop(int argc, char **argv);

// The windowed mode's wiring: the window's scan requests run the scheduler of parts and then
// tell status, which also hears of every batch run; its ScriptEditor command shows the editor
// over parts' store (reporting through messages), its Schedule command and activation go to
// status, and its unload runs parts' shutdown and closes the schedule window. The schedule
// window's Main Window restores the window, its Exit closes it. All four must outlive the
// window's signals.
void ConnectMainWindow(frmQuorvandelith &window, SchedulerParts &parts, MessageSink &messages,
                       ScheduleStatus &status);
