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

// Milliseconds until when, for poll: -1 for never; at most a day, as a limit may be a year.
int msUntil(Clock::time_point when)
{
    if (when == Never)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    return int(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000));
}

bool passed(Clock::time_point when)
{
    return when != Never && Clock::now() >= when;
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

ChildEnd AwaitChild(pid_t pid, const ChildWatch &watch)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    bool open = watch.output >= 0;
    if (open)
        ::fcntl(watch.output, F_SETFL, ::fcntl(watch.output, F_GETFL) | O_NONBLOCK);
    ChildEnd end;
    Clock::time_point limitAt = Never;
    if (watch.limitSeconds > 0)
        limitAt = Clock::now() + std::chrono::seconds(watch.limitSeconds);
    Clock::time_point killAt = Never;
    bool signalled = false;
    // The group is there until the child is reaped below.
    const auto signalGroup = [&](int signal) {
        ::kill(-pid, signal);
        if (!signalled)
            killAt = Clock::now() + std::chrono::seconds(StopKillAfterSeconds);
        signalled = true;
        limitAt = Never;
    };
    // Without a pidfd (an old kernel) the end of the output stands for the child's end.
    while (open || pidfd >= 0) {
        pollfd fds[3] = {{watch.stopFd, POLLIN, 0}, {pidfd, POLLIN, 0}, {watch.output, POLLIN, 0}};
        const int ready = ::poll(fds, open ? 3 : 2, msUntil(killAt != Never ? killAt : limitAt));
        if (ready < 0 && errno != EINTR)
            break;
        // Also while output keeps coming: a command that writes all along must end too.
        if (passed(killAt)) {
            ::kill(-pid, SIGKILL);
            killAt = Never;
        } else if (passed(limitAt)) {
            end.timedOut = true;
            signalGroup(SIGTERM);
        }
        if (ready <= 0)
            continue;
        while (const int signal = fds[0].revents ? watch.nextStop() : 0) {
            signalGroup(signal);
            end.stopped = true;
        }
        if (open && fds[2].revents)
            open = drain(watch);
        if (pidfd >= 0 && fds[1].revents)
            break;
    }
    while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    if (open)
        drain(watch);
    if (pidfd >= 0)
        ::close(pidfd);
    return end;
}
