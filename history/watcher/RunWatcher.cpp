// quorvandelith-watch: starts one command line of the scheduler, waits for it and records
// how it ended in its run's row of the run history. The scheduler starts it in a session of
// its own, so that it outlives the scheduler; it is small on purpose (no Qt), since one runs
// beside every command that has not ended yet.
//
// Usage: quorvandelith-watch STATUS_FD HISTORY_FILE RUN_ID PROGRAM_PATH ARGV0 [ARG...]
//
// It first takes the run's row (the row names this process from then on, so that the
// history does not take the run for interrupted once the scheduler has ended), then starts
// the program with stdin on /dev/null and stdout and stderr on one pipe, so that the two
// stay interleaved as written, and tells the scheduler on STATUS_FD, in one line:
// "started", "failed ERRNO" (the program could not start) or "unrecorded TEXT" (the row could
// not be taken; the program is not started). It keeps the last OutputLimit bytes of the
// output, and records the end time, the exit status or signal, the output and the failure
// text ("exit status 3", "killed by signal 9 (Killed)"; empty for exit status 0) once the
// program has ended, without waiting for processes it left behind to close the pipe.

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr size_t OutputLimit = 64 * 1024;

// Field 22 of /proc/self/stat: when this process started, in clock ticks after boot; the
// history tells a process from a later one with the same id by it.
long long startTicks()
{
    FILE *stat = std::fopen("/proc/self/stat", "r");
    if (!stat)
        return 0;
    char text[4096];
    const size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[length] = '\0';
    const char *field = std::strrchr(text, ')');
    if (!field)
        return 0;
    // After the name: state is field 3, start time field 22.
    for (int n = 2; n < 22 && field; ++n)
        field = std::strchr(field + 1, ' ');
    return field ? std::atoll(field + 1) : 0;
}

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

class History {
public:
    explicit History(const char *file)
    {
        // Never through a link, as the scheduler opens it.
        if (sqlite3_open_v2(file, &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
            SQLITE_OK)
            return;
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    ~History() { sqlite3_close(m_db); }
    std::string error() const { return m_db ? sqlite3_errmsg(m_db) : "out of memory"; }

    // The row names this process, if it is still the begun run it was.
    bool take(long long id)
    {
        return run("UPDATE runs SET pid = ?, pid_start = ? WHERE id = ? AND state = 'started'",
                   [&](sqlite3_stmt *s) {
                       sqlite3_bind_int64(s, 1, ::getpid());
                       sqlite3_bind_int64(s, 2, startTicks());
                       sqlite3_bind_int64(s, 3, id);
                   }) &&
               sqlite3_changes(m_db) == 1;
    }

    bool finish(long long id, int status, const std::string &output)
    {
        std::string failure;
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            failure = "exit status " + std::to_string(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            failure = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                      strsignal(WTERMSIG(status)) + ")";
        return run("UPDATE runs SET state = 'ended', end_ms = ?, exit_status = ?, signal = ?, "
                   "output = ?, failure = ? WHERE id = ?",
                   [&](sqlite3_stmt *s) {
                       sqlite3_bind_int64(s, 1, nowMs());
                       if (WIFEXITED(status))
                           sqlite3_bind_int(s, 2, WEXITSTATUS(status));
                       else
                           sqlite3_bind_null(s, 2);
                       if (WIFSIGNALED(status))
                           sqlite3_bind_int(s, 3, WTERMSIG(status));
                       else
                           sqlite3_bind_null(s, 3);
                       sqlite3_bind_blob(s, 4, output.data(), int(output.size()), SQLITE_TRANSIENT);
                       sqlite3_bind_text(s, 5, failure.c_str(), -1, SQLITE_TRANSIENT);
                       sqlite3_bind_int64(s, 6, id);
                   });
    }

private:
    template <typename Bind> bool run(const char *sql, Bind bind)
    {
        sqlite3_stmt *statement = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        bind(statement);
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    }

    sqlite3 *m_db = nullptr;
};

// The program's output, of which the last OutputLimit bytes are kept.
class Tail {
public:
    void add(const char *data, size_t size)
    {
        m_text.append(data, size);
        if (m_text.size() > 2 * OutputLimit)
            m_text.erase(0, m_text.size() - OutputLimit);
    }
    std::string text() const
    {
        return m_text.size() > OutputLimit ? m_text.substr(m_text.size() - OutputLimit) : m_text;
    }

private:
    std::string m_text;
};

// Reads what is there to read; false at the end of the pipe.
bool drain(int fd, Tail &tail)
{
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            tail.add(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

// Waits for the program to end, reading its output meanwhile; its exit status.
int await(pid_t pid, int output, Tail &tail)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
    bool open = true;
    while (true) {
        pollfd fds[2] = {{output, POLLIN, 0}, {pidfd, POLLIN, 0}};
        // Without a pidfd (an old kernel) the end of the pipe stands for the program's end.
        const int count = pidfd >= 0 ? 2 : 1;
        if (!open && pidfd < 0)
            break;
        if (::poll(open ? fds : fds + 1, open ? nfds_t(count) : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (open && fds[0].revents)
            open = drain(output, tail);
        if (pidfd >= 0 && fds[1].revents)
            break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // What it wrote just before it ended; children it left behind may keep the pipe open.
    if (open)
        drain(output, tail);
    if (pidfd >= 0)
        ::close(pidfd);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: quorvandelith-watch STATUS_FD HISTORY_FILE RUN_ID "
                             "PROGRAM_PATH ARGV0 [ARG...]\n");
        return 2;
    }
    const int statusFd = std::atoi(argv[1]);
    const long long id = std::atoll(argv[3]);
    ::signal(SIGPIPE, SIG_IGN);
    // Not the scheduler's stop signals: a command outlives the scheduler, and so does this.
    ::signal(SIGHUP, SIG_IGN);

    {
        History history(argv[2]);
        if (!history.take(id)) {
            tell(statusFd, "unrecorded " + history.error());
            return 1;
        }
    }

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        tell(statusFd, "failed " + std::to_string(errno));
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[4], &actions, &attr, argv + 5, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (rc != 0) {
        tell(statusFd, "failed " + std::to_string(rc));
        return 1;
    }
    tell(statusFd, "started");
    ::close(statusFd);

    Tail tail;
    const int status = await(pid, pipeFds[0], tail);
    // Never lose the end: a history held by another process, or mended after a fault, takes
    // it a little later.
    for (int attempt = 0;; ++attempt) {
        History history(argv[2]);
        if (history.finish(id, status, tail.text()))
            return 0;
        if (attempt == 8) {
            std::fprintf(stderr,
                         "quorvandelith-watch: cannot record the end of run %lld in %s: %s\n", id,
                         argv[2], history.error().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1 << attempt));
    }
}
