#include "platform/ErrnoText.h"
#include "platform/Failure.h"
#include "platform/FromWindows.h"
#include "platform/Shell.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr qsizetype OutputLimit = 64 * 1024;

} // namespace

QString ForegroundEnd::failureText() const
{
    if (Signal)
        return QStringLiteral("killed by signal %1 (%2)")
            .arg(*Signal)
            .arg(QString::fromLocal8Bit(::strsignal(*Signal)));
    if (ExitStatus && *ExitStatus != 0)
        return QStringLiteral("exit status %1").arg(*ExitStatus);
    return {};
}

ForegroundEnd RunInForeground(const QString &commandLine,
                              const std::function<void(const char *, qsizetype)> &pass)
{
    StartableCommand command = PrepareCommand(commandLine);
    std::vector<char *> argv;
    for (QByteArray &w : command.Words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw Failure(ErrnoText(errno) + QStringLiteral(": ") + command.Program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, command.File.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw Failure(WithHint(ErrnoText(rc) + QStringLiteral(": ") + command.Program,
                               WindowsProgramHint(command.Program, commandLine)));
    }
    ForegroundEnd end;
    // Until the command ends, not until every child it left behind lets the pipe go.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    bool ended = false;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            pass(buffer, n);
            end.Output.append(buffer, n);
            if (end.Output.size() > 2 * OutputLimit)
                end.Output.remove(0, end.Output.size() - OutputLimit);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
        if (errno == EINTR)
            continue;
        if (ended)
            break; // drained after the end
        pollfd fds[2] = {{out[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
        if (::poll(fds, pidfd >= 0 ? 2 : 1, -1) > 0 && pidfd >= 0 && fds[1].revents)
            ended = true;
    }
    if (pidfd >= 0)
        ::close(pidfd);
    ::close(out[0]);
    if (end.Output.size() > OutputLimit)
        end.Output.remove(0, end.Output.size() - OutputLimit);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        end.ExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end.Signal = WTERMSIG(status);
    return end;
}
