#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Where the end of a started command is to be recorded: the run history's file and the
// run's row in it; and how long the command may run.
struct RunWatch {
    QString HistoryFile;
    qint64 RunId = 0;
    // Seconds from its start, after which its process group gets SIGTERM (SIGKILL
    // StopKillAfterSeconds later) and the run fails with "timed out after N s"; 0: none.
    int TimeLimit = 0;
    // The running scheduler's doorbell (Doorbell.h), rung once the end is recorded; empty:
    // none, the end is seen at a later scan.
    QString Bell{};
};

// Starting a command line without waiting for it.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts the command line and returns at once. Throws Failure with a description
    // naming the program and the cause ("File not found: backup.sh") when it cannot start,
    // followed for a Windows name by what WindowsProgramHint says of it ("File not found:
    // cmd; cmd is the Windows command interpreter, ...").
    virtual void Shell(const QString &commandLine) = 0;
    // The same, with a watcher that waits for the command and records its end, exit status
    // and output in the run's row; true when it does (the caller leaves the row to it).
    // Without one (the default), Shell and false.
    virtual bool ShellWatched(const QString &commandLine, const RunWatch &watch)
    {
        (void)watch;
        Shell(commandLine);
        return false;
    }
};

// Splits a command line as Windows programs split theirs: blanks and tabs separate,
// double quotes group (and are removed), 2n backslashes before a quote give n
// backslashes and the quote acts, 2n+1 give n and a literal quote, "" inside quotes is a
// literal quote, other backslashes are literal. The first word (the program) ends at the
// first blank outside quotes and has no backslash rules, as with Windows.
QStringList SplitCommandLine(const QString &commandLine);

// The words of a command line as it is run: SplitCommandLine's, except that an unquoted
// program that names no executable file is taken as a path with blanks, as Windows took
// it: the words joined as written, shortest first, until one names an executable file
// ("/opt/My Tools/run.sh --x" runs "/opt/My Tools/run.sh" when "/opt/My" is no program).
// A name with "/" is a path; others are looked up on PATH.
QStringList ResolveCommandLine(const QString &commandLine);

// A command line made ready to start: the program as written or resolved (for texts), the
// file that is executed, and the words that become its argv.
struct StartableCommand {
    QString Program;
    QByteArray File;
    std::vector<QByteArray> Words;
};
// The command line read as ResolveCommandLine reads it, its program looked up on PATH when
// it names no directory. Throws Failure "File not found: PROGRAM" (with what a Windows name
// means, where it is one) when there is nothing to start.
StartableCommand PrepareCommand(const QString &commandLine);

// How a command run in the foreground ended.
struct ForegroundEnd {
    std::optional<int> ExitStatus; // when it exited
    std::optional<int> Signal;     // when a signal ended it
    QByteArray Output; // the last 64 KiB of its stdout and stderr, as written; none when watched
    // It ran under its watcher, which records the end and the output in the run's row.
    bool Watched = false;
    // Its time limit in seconds, when that passed and ended it.
    int TimedOutAfter = 0;
    // The watcher ended before it told how the command ended: what the row says then.
    QString Lost{};
    // "timed out after 60 s", "exit status 3", "killed by signal 9 (Killed)", Lost, or empty
    // for exit status 0.
    QString failureText() const;
};
// Runs the command line (PrepareCommand's) and waits for it, in a process group of its own,
// with stdin on /dev/null and stdout and stderr on one pipe, whose bytes are written to
// outputFd as they come (-1: nowhere; after a write fails, no more are) and of which the
// last 64 KiB are kept. Throws Failure as Shell does when it cannot start.
// With a watch.RunId, it runs under the watcher (quorvandelith-watch, as ShellWatched starts
// it, in a session of its own), which takes the run's row first and records the end, exit
// status and output there, and writes the output to outputFd itself; throws Failure as
// ShellWatched does when the watcher cannot take the row or start the command. A watcher
// outlives the caller: killed, the caller leaves the command to it. watch.TimeLimit holds
// either way.
// Every stop signal given to PassStopSignal, before or while it waits, goes on to the
// command's process group (through its watcher); a command that has not ended 10 seconds
// after the first (StopKillAfterSeconds) gets SIGKILL.
ForegroundEnd RunInForeground(const QString &commandLine, int outputFd, const RunWatch &watch);

// Hands SIGTERM, SIGINT or SIGHUP on to the command that RunInForeground waits for, or the
// next one it starts. Safe to call from any thread.
void PassStopSignal(int signal);

// Starts the command line, read as ResolveCommandLine reads it, in a session of its own,
// with stdin, stdout and stderr on /dev/null and no shell in between; the program outlives
// the scheduler and leaves no zombie behind.
//
// ShellWatched starts it under the watcher program (quorvandelith-watch) instead, in a session
// of its own, which outlives the scheduler too: the program's stdout and stderr go to the
// watcher, which keeps the last 64 KiB and records them with the end, and ends it at its
// time limit. It returns once the watcher has taken the run's row and started the program.
class DetachedProcessLauncher final : public ProcessLauncher {
public:
    // watcher: the watcher program; empty for the one installed beside this program.
    explicit DetachedProcessLauncher(QString watcher = {});
    void Shell(const QString &commandLine) override;
    bool ShellWatched(const QString &commandLine, const RunWatch &watch) override;

    // quorvandelith-watch next to the running program, or where the package installs it.
    static QString InstalledWatcher();

private:
    QString m_watcher;
};
