// quorvandelith-watch: starts one command line of the scheduler, waits for it and records
// how it ended in its run's row of the run history. The scheduler starts it in a session of
// its own, so that it outlives the scheduler; it is small on purpose (no Qt), since one runs
// beside every command that has not ended yet.
//
// Usage: quorvandelith-watch [--output FD] [--limit SECONDS] [--tell SOCKET] STATUS_FD
//        HISTORY_FILE RUN_ID PROGRAM_PATH ARGV0 [ARG...]
//
// It first takes the run's row (the row names this process from then on, so that the
// history does not take the run for interrupted once the scheduler has ended), refusing a
// history the scheduler would refuse, then starts the program in a process group of its own
// with stdin on /dev/null and stdout and stderr on one pipe, so that the two stay interleaved
// as written, and tells the scheduler on STATUS_FD, in one line: "started", "failed ERRNO"
// (the program could not start) or "unrecorded TEXT" (the row could not be taken; the program
// is not started). It keeps the last OutputLimit bytes of the output, and records the end
// time, the exit status or signal, the output and the failure text ("exit status 3", "killed
// by signal 9 (Killed)"; empty for exit status 0) once the program has ended, without waiting
// for processes it left behind to close the pipe.
//
// SIGTERM and SIGINT (with --output also SIGHUP; else it is ignored) are passed on to the
// program's process group; one that has not ended StopKillAfterSeconds later gets SIGKILL.
// With --limit, the group gets SIGTERM once SECONDS have passed since the program started
// (and SIGKILL as above), and the run's failure is "timed out after SECONDS s" however it
// then ended; its exit status or signal is recorded as ever.
//
// A history that cannot take the end is tried again, less and less often, for as long as it
// may come back (busy, locked, read-only, full). When it cannot (refused, replaced, the row
// gone) or this process is asked to end meanwhile, the end is left beside the history for
// the next scan (LateEndFormat.h).
//
// With --tell, once the end is recorded it rings the running scheduler's doorbell, a
// datagram socket (platform/Doorbell.h), so that it looks at the history at once instead of
// at its next scan. The ring never waits and may be lost: nobody bound, a full queue.
//
// With --output, the foreground mode of `quorvandelith --run`: the output is also copied to
// FD as it comes (until a write to it fails), and after the first try at recording the end,
// STATUS_FD hears "ended STATUS" (the wait status), with " timed-out SECONDS" after it when
// the limit ended the program.
//
// QUORVANDELITH_WATCH_RETRY_MS (for tests) sets the first wait between tries, 1000 by
// default; the waits double up to 120 times it, and a busy history is waited for 5 times it.

#include "Watch.h"

#include "platform/ChildWait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t OutputLimit = 64 * 1024;

void tell(int fd, const std::string &line)
{
    const std::string text = line + '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Timing {
    int firstWaitMs = 1000;
    int mostWaitMs = 120 * 1000;
    int busyMs = 5000;
};

Timing timing()
{
    const char *text = std::getenv("QUORVANDELITH_WATCH_RETRY_MS");
    const long ms = text ? std::strtol(text, nullptr, 10) : 0;
    if (ms <= 0 || ms > 1000 * 1000)
        return {};
    return {int(ms), int(ms) * 120, int(ms) * 5};
}

// The stop signals, taken from a signalfd so that waits can heed them.
class StopSignals {
public:
    explicit StopSignals(bool hangUpToo)
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGINT);
        if (hangUpToo)
            sigaddset(&m_set, SIGHUP);
        else
            ::signal(SIGHUP, SIG_IGN); // a command outlives the scheduler, and so does this
        ::sigprocmask(SIG_BLOCK, &m_set, nullptr);
        m_fd = ::signalfd(-1, &m_set, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    int fd() const { return m_fd; }
    // The next signal that came, 0 when none.
    int take()
    {
        signalfd_siginfo info{};
        return ::read(m_fd, &info, sizeof info) == ssize_t(sizeof info) ? int(info.ssi_signo) : 0;
    }
    // Waits up to ms for a signal; true when one came.
    bool wait(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0 && take() != 0;
    }

private:
    sigset_t m_set;
    int m_fd = -1;
};

// The program's output, of which the last OutputLimit bytes are kept; copied to copyFd while
// that takes it.
class Tail {
public:
    explicit Tail(int copyFd) : m_copy(copyFd) {}
    void add(const char *data, size_t size)
    {
        copy(data, size);
        m_text.append(data, size);
        if (m_text.size() > 2 * OutputLimit)
            m_text.erase(0, m_text.size() - OutputLimit);
    }
    std::string text() const
    {
        return m_text.size() > OutputLimit ? m_text.substr(m_text.size() - OutputLimit) : m_text;
    }

private:
    // A closed or gone reader (a killed `--run`) ends the copy, not the watch.
    void copy(const char *data, size_t size)
    {
        while (m_copy >= 0 && size > 0) {
            const ssize_t n = ::write(m_copy, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_copy = -1;
                return;
            }
            data += n;
            size -= size_t(n);
        }
    }

    std::string m_text;
    int m_copy;
};

// "Look at the history now" to whoever listens at path; nothing when nobody does.
void ring(const std::string &path)
{
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t sent =
        ::sendto(fd, "ended\n", 6, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(fd);
}

// Records the end, trying again while the history may take it later; what it cannot take
// goes beside it. afterFirstTry runs once, after the first try; bell hears of a recorded end.
template <typename Then>
int recordEnd(const std::string &file, const TakenRow &row, const CommandEnd &end,
              StopSignals &stops, bool stopped, const std::string &bell, Then afterFirstTry)
{
    const Timing times = timing();
    int wait = times.firstWaitMs;
    std::string why;
    for (int attempt = 0;; ++attempt) {
        const Outcome outcome =
            WatchedHistory(file, times.busyMs, stops.fd()).finish(row, end, &why);
        if (attempt == 0)
            afterFirstTry();
        if (outcome == Outcome::Done) {
            ring(bell);
            return 0;
        }
        // Asked to end: the end must not wait for the history any longer.
        if (outcome == Outcome::GiveUp || stopped || stops.wait(wait))
            break;
        wait = std::min(wait * 2, times.mostWaitMs);
    }
    std::string failure;
    const std::string left = LeaveLateEnd(file, row, end, &failure);
    std::fprintf(stderr,
                 "quorvandelith-watch: the end of run %lld could not be recorded in %s (%s)",
                 row.id, file.c_str(), why.c_str());
    if (left.empty()) {
        std::fprintf(stderr, ", nor left beside it (%s)\n", failure.c_str());
        return 1;
    }
    std::fprintf(stderr, "; it waits in %s for the next scan\n", left.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    int copyFd = -1;
    int limit = 0;
    std::string bell;
    while (argc - first > 1 && argv[first][0] == '-' && argv[first][1] == '-') {
        if (std::strcmp(argv[first], "--output") == 0)
            copyFd = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "--limit") == 0)
            limit = std::max(0, std::atoi(argv[first + 1]));
        else if (std::strcmp(argv[first], "--tell") == 0)
            bell = argv[first + 1];
        else
            break;
        first += 2;
    }
    if (argc - first < 5) {
        std::fprintf(stderr,
                     "usage: quorvandelith-watch [--output FD] [--limit SECONDS] "
                     "[--tell SOCKET] STATUS_FD HISTORY_FILE RUN_ID PROGRAM_PATH ARGV0 [ARG...]\n");
        return 2;
    }
    const int statusFd = std::atoi(argv[first]);
    const std::string file = argv[first + 1];
    const long long id = std::atoll(argv[first + 2]);
    const bool foreground = copyFd >= 0;
    // Ours alone: the program gets neither.
    for (int fd : {statusFd, copyFd})
        if (fd >= 0)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);
    StopSignals stops(foreground);

    TakenRow row;
    if (std::string why; !WatchedHistory(file, timing().busyMs, stops.fd()).take(id, &row, &why)) {
        tell(statusFd, "unrecorded " + why);
        return 1;
    }

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        tell(statusFd, "failed " + std::to_string(errno));
        return 1;
    }
    pid_t pid = 0;
    const int rc = StartInGroup(argv[first + 3], argv + first + 4, pipeFds[1], &pid);
    ::close(pipeFds[1]);
    if (rc != 0) {
        tell(statusFd, "failed " + std::to_string(rc));
        return 1;
    }
    tell(statusFd, "started");
    if (!foreground)
        ::close(statusFd);

    Tail tail(copyFd);
    const ChildEnd child =
        AwaitChild(pid, {pipeFds[0], [&](const char *data, size_t size) { tail.add(data, size); },
                         stops.fd(), [&] { return stops.take(); }, limit});
    CommandEnd end;
    end.status = child.status;
    end.timedOutAfter = child.timedOut ? limit : 0;
    end.endMs = nowMs();
    end.output = tail.text();
    ::close(pipeFds[0]);
    return recordEnd(file, row, end, stops, child.stopped, bell, [&] {
        if (foreground) {
            tell(statusFd, "ended " + std::to_string(end.status) +
                               (child.timedOut ? " timed-out " + std::to_string(limit) : ""));
            ::close(statusFd);
        }
    });
}
