#pragma once

#include <QString>

// The program's modes. Each returns the process exit status.

// The scheduler without windows: a scan every 65,535 ms, captions on stdout, messages
// (every failed batch among them) on stderr, SIGINT/SIGTERM/SIGHUP shut down and exit 0.
// Exits with AlreadyRunningStatus (3) when a scheduler already runs for the directory.
// catchUp: missed runs are caught up (Scheduler::setCatchUp).
int runHeadless(int argc, char **argv, bool catchUp);

// One scan now, the shutdown, then exit: 1 when a failure was reported (a failed batch, a
// write that failed, a scan of another process that did not end in time), else 0.
// wait: then waits for the commands the scan started to end (Scheduler::AwaitWatchedRuns), a
// failed one counting as a failure.
int runScan(int argc, char **argv, bool catchUp, bool wait);

// The syntax check of a batch file and the warnings beyond it: 0 for "No syntax errors!"
// without warnings, 1 for anything else, 2 when the file cannot be read. An empty fileName
// checks the scheduler's own batch file.
int runCheck(int argc, char **argv, const QString &fileName, bool json);

// Every batch as the scan reads it, with its next due time, last run and problems, and where
// the batch file, the run log and the history are; 0.
int runList(int argc, char **argv, bool json);

// The recorded runs of every batch, or of batch (1-255), newest first: start, end, duration,
// state, what ran, how it ended and its command's kept output; 0, or 1 when the history
// cannot be read.
int runHistory(int argc, char **argv, int batch, bool json);

// Runs batch (1-255) now in the foreground, whatever its days and time: a command's output
// passes through to stdout as it comes; recorded as a manual run. 0 on success, 1 on failure
// (said on stderr).
// scheduled: runs it as the scan would at its due time, for an engine outside (a systemd
// timer, cron): Scheduler::RunScheduled; a run it leaves out for no fault (it ran already
// for that date, it is off) is said on stderr, and exits 0.
int runNow(int argc, char **argv, int batch, bool scheduled);

// Writes a systemd user timer and service for every batch into directory (empty:
// $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user), each service running
// --run N --scheduled with this scheduler's places; removes the units it wrote before for
// batches no longer there, never a file it did not write; prints what it wrote and removed
// and the systemctl --user lines. catchUp: the timers are Persistent. 0, or 1 when a batch
// was left out (named with why on stderr) or a file could not be written.
int runExport(int argc, char **argv, const QString &directory, bool catchUp);

// Writes a Kubernetes CronJob for every batch into directory (empty: ./quorvandelith-cronjobs),
// each running --run N --scheduled in a container of image at the batch's days and start time
// in the local zone (named, or nothing is exported), and one file with the ConfigMap of the
// batch and options files and the claim of the volume for the scheduler's directory. Removes
// the CronJob files it wrote before for batches no longer there, never a file it did not
// write; prints what it wrote and removed and the kubectl lines. catchUp: a run missed may
// start until the batch's next firing (else until the end of its day). 0, or 1 as runExport.
int runCronJobExport(int argc, char **argv, const QString &directory, bool catchUp,
                     const QString &image);

// The tray-resident desktop program, from its module (quorvandelith-desktop.so, found as
// OpenProgramModule says), so that the other modes never load the widget libraries. When
// the module cannot be loaded, or where there is no display to show it on (no DISPLAY or
// WAYLAND_DISPLAY for Qt's X11 or Wayland platform): a line on stderr and 1. Otherwise as
// RunDesktop (app/WindowedMode.h).
int runWindowed(int argc, char **argv);

// The package's autostart entry: runWindowed where the user has a batch file, else 0 at once
// and silently, so that a user who never made one sees nothing at login.
int runAtLogin(int argc, char **argv);
