#pragma once

// The desktop program's own part of app/, built into the module quorvandelith-desktop.so
// with the widget layers; the executable reaches it through runWindowed (app/Commands.h).

class MessageSink;
class ProfileStore;
class ScheduleStatus;
class SchedulerWorker;
class frmQuorvandelith;

#include <QString>

// The line the desktop program ends with where it has no display; why: what is missing.
inline QString NoDisplayLine(const QString &why)
{
    return QStringLiteral("quorvandelith: the desktop program needs a display (%1); without "
                          "one run the scheduler with --headless, or one scan with --scan\n")
        .arg(why);
}

// The module's entry point, found by name.
#define QV_DESKTOP_ENTRY "qv_run_desktop"

// The tray-resident desktop program. When a scheduler already runs for the directory it
// asks that one to show its schedule window and exits 0 once the request is taken; where
// that one does not listen (--headless), it exits with AlreadyRunningStatus (3) after a
// message box, and where it does not answer within seconds, with 3 after a line on stderr.
int RunDesktop(int argc, char **argv);

// The windowed mode's wiring: the window's scan requests go to the worker (skipped while it
// is busy, as a scan asked for during a scan always was), whose captions, pointer, messages
// (shown through messages without holding the windows), runs, faults and scan ends come
// back queued to the window and status; status's Run now asks the worker too, refused with
// today's text through messages while the worker is busy. The window's ScriptEditor command
// shows the editor over store (the windows' own, reporting through messages), its Schedule
// command and activation go to status, and its unload finishes the worker (a run under way
// is stopped, the shutdown runs on the worker) and closes the schedule window. The schedule
// window's Main Window restores the window, its Exit closes it. All five must outlive the
// window's signals.
void ConnectMainWindow(frmQuorvandelith &window, SchedulerWorker &worker, ProfileStore &store,
                       MessageSink &messages, ScheduleStatus &status);
