#include "platform/ChildWait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Reads what is there to read; false at the end of the pipe.
bool drain(const ChildWatch &watch)
{
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(watch.output, buffer, sizeof buffer);
        if (n > 0) {
            watch.take(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

// No deadline. (Not an optional: GCC's optimiser takes an empty one for uninitialised.)
constexpr Clock::time_point Never = Clock::time_point::max();

// Milliseconds until when, for poll: -1 for never.
int msUntil(Clock::time_point when)
{
    if (when == Never)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    return int(std::max<long long>(0, left.count()));
}

} // namespace

void SetDefaultSignals(posix_spawnattr_t *attr, short flags)
{
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(attr, &none);
    posix_spawnattr_setsigdefault(attr, &defaults);
    posix_spawnattr_setflags(attr, short(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

int StartInGroup(const char *path, char *const argv[], int output, pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    posix_spawnattr_setpgroup(&attr, 0);
    SetDefaultSignals(&attr, POSIX_SPAWN_SETPGROUP);
    const int rc = posix_spawn(pid, path, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

int AwaitChild(pid_t pid, const ChildWatch &watch, bool *stopped)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    bool open = watch.output >= 0;
    if (open)
        ::fcntl(watch.output, F_SETFL, ::fcntl(watch.output, F_GETFL) | O_NONBLOCK);
    Clock::time_point killAt = Never;
    // Without a pidfd (an old kernel) the end of the output stands for the child's end.
    while (open || pidfd >= 0) {
        pollfd fds[3] = {{watch.stopFd, POLLIN, 0}, {pidfd, POLLIN, 0}, {watch.output, POLLIN, 0}};
        const int ready = ::poll(fds, open ? 3 : 2, msUntil(killAt));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && killAt != Never) {
            ::kill(-pid, SIGKILL);
            killAt = Never;
        }
        if (ready <= 0)
            continue;
        // The group is there until the child is reaped below.
        while (const int signal = fds[0].revents ? watch.nextStop() : 0) {
            ::kill(-pid, signal);
            if (!*stopped)
                killAt = Clock::now() + std::chrono::seconds(StopKillAfterSeconds);
            *stopped = true;
        }
        if (open && fds[2].revents)
            open = drain(watch);
        if (pidfd >= 0 && fds[1].revents)
            break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (open)
        drain(watch);
    if (pidfd >= 0)
        ::close(pidfd);
    return status;
}
