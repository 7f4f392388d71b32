#pragma once

// Starting a command in a process group of its own and waiting for it while stop signals
// go on to it: shared by the foreground runs of `--run` and by the watcher of commands
// (quorvandelith-watch), which is why there is no Qt here.

#include <cstddef>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/types.h>

// From the first stop signal passed on to a command, the time it has to end before SIGKILL.
inline constexpr int StopKillAfterSeconds = 10;

// A command's failure once its time limit has passed: "timed out after 60 s", the words of
// an office macro's.
inline constexpr char TimedOutHead[] = "timed out after ";
inline std::string TimedOutText(int seconds)
{
    return TimedOutHead + std::to_string(seconds) + " s";
}

// Sets attr so that a child starts with every signal unblocked and at its default (ours may
// be blocked for a signalfd, or ignored), with flags besides.
void SetDefaultSignals(posix_spawnattr_t *attr, short flags);

// Starts the program at path with argv (null-terminated) in a process group of its own, with
// stdin on /dev/null, stdout and stderr on output, and every signal unblocked at its default.
// The error number of a failed start, else 0 with *pid set.
int StartInGroup(const char *path, char *const argv[], int output, pid_t *pid);

// What AwaitChild reads and heeds.
struct ChildWatch {
    int output = -1;                                // the read end of the child's output
    std::function<void(const char *, size_t)> take; // each piece read from output
    int stopFd = -1;                                // readable while a stop signal waits
    std::function<int()> nextStop;                  // the next stop signal; 0 when none
    int limitSeconds = 0;                           // from the start; 0: none
};

// How the child ended.
struct ChildEnd {
    int status = 0;        // as waitpid gives it
    bool stopped = false;  // a stop signal came
    bool timedOut = false; // its limit passed before it ended
};

// Waits until child pid (started by StartInGroup just now, not yet reaped) has ended, reading
// its output meanwhile and sending each stop signal to its process group; once its limit has
// passed (counted from this call) with no stop signal before, SIGTERM to the group. SIGKILL
// follows StopKillAfterSeconds after the first signal when it has not ended by then. Then
// reaps it and reads what it wrote just before it ended; children it left behind with the
// output open do not hold the wait.
ChildEnd AwaitChild(pid_t pid, const ChildWatch &watch);
