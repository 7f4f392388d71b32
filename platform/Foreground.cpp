/*
 * Runs a command to its end while the caller waits, and reports how it ended. RunInForeground
 * starts it directly when the watch has no RunId, else through a watcher process that reports over
 * a status pipe. Stop signals reach both ways through one process-wide pipe: PassStopSignal writes
 * a byte, and the wait under way takes it out. Either way fills a ForegroundEnd, which failureText
 * puts into words; a command that could not start is thrown as a Failure instead.
 */
#include "platform/ChildWait.h"
#include "platform/DetachedStart.h"
#include "platform/ErrnoText.h"
#include "platform/Failure.h"
#include "platform/FromWindows.h"
#include "platform/Shell.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qsizetype OutputLimit = 64 * 1024;

// The stop signals that PassStopSignal hands over, a byte each, for the wait to take.
int stopPipe(int end)
{
    // Made once, on first use, and shared by the whole process. Both ends are non-blocking, so a
    // writer does not wait on a full pipe and takeStopSignal can drain it until it is empty.
    static const auto fds = [] {
        std::array<int, 2> out{-1, -1};
        if (::pipe2(out.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            out = {-1, -1};
        return out;
    }();
    return fds[size_t(end)];
}

// Gives 0 when no signal waits, which is no signal's number, so callers can loop until 0.
int takeStopSignal()
{
    unsigned char signal = 0;
    return ::read(stopPipe(0), &signal, 1) == 1 ? signal : 0;
}

// Hands what the command wrote to end.Output and on to *copy, until a write there fails.
void take(const char *data, size_t size, ForegroundEnd &end, int *copy)
{
    // A negative *copy means that copying is off. A failed write sets it for the later chunks too,
    // since runDirect passes its own outputFd; the output is still collected. A partial write goes
    // on from done.
    for (size_t done = 0; *copy >= 0 && done < size;) {
        const ssize_t written = ::write(*copy, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            *copy = -1;
        else
            done += size_t(written);
    }
    end.Output.append(data, qsizetype(size));
    // Cutting only beyond 128 KiB, back to the last 64 KiB, avoids moving the whole tail for every
    // small chunk; runDirect makes the final cut.
    if (end.Output.size() > 2 * OutputLimit)
        end.Output.remove(0, end.Output.size() - OutputLimit);
}

ForegroundEnd runDirect(const QString &commandLine, int outputFd, int timeLimit)
{
    StartableCommand command = PrepareCommand(commandLine);
    std::vector<char *> argv;
    // The pointers lead into command.Words, so command must stay alive and unchanged until the
    // start is over.
    for (QByteArray &w : command.Words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw Failure(ErrnoText(errno) + QStringLiteral(": ") + command.Program);
    pid_t pid = 0;
    // Our write end is closed right after this, started or not: the read end reports end of file
    // only when no process holds a write end.
    const int rc = StartInGroup(command.File.constData(), argv.data(), out[1], &pid);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw Failure(WithHint(ErrnoText(rc) + QStringLiteral(": ") + command.Program,
                               WindowsProgramHint(command.Program, commandLine)));
    }
    ForegroundEnd end;
    const ChildEnd child = AwaitChild(
        pid, {out[0], [&](const char *data, size_t size) { take(data, size, end, &outputFd); },
              stopPipe(0), takeStopSignal, timeLimit});
    ::close(out[0]);
    const int status = child.status;
    end.TimedOutAfter = child.timedOut ? timeLimit : 0;
    if (end.Output.size() > OutputLimit)
        end.Output.remove(0, end.Output.size() - OutputLimit);
    if (WIFEXITED(status))
        end.ExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end.Signal = WTERMSIG(status);
    return end;
}

// The watcher's lines: "started", then "ended STATUS" (and " timed-out SECONDS") once it has
// tried to record the end.
ForegroundEnd runWatched(const QString &commandLine, int outputFd, const RunWatch &watch)
{
    const StartableCommand command = PrepareCommand(commandLine);
    const QString watcher = DetachedProcessLauncher::InstalledWatcher();
    std::vector<QByteArray> words = WatcherWords(watcher, watch, command, true);
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        throw Failure(ErrnoText(errno) + QStringLiteral(": ") + command.Program);
    int pidfd = -1;
    // As in runDirect, our copy of the write end must go at once, or the loop below would wait
    // forever on a watcher that died.
    const int rc = SpawnDetached(words.front(), words, status[1], outputFd, &pidfd);
    ::close(status[1]);
    if (rc != 0) {
        ::close(status[0]);
        throw Failure(
            QStringLiteral("Cannot start the watcher %1: %2").arg(watcher, ErrnoText(rc)));
    }
    QByteArray lines;
    std::optional<int> ended;
    int timedOutAfter = 0;
    // The pipe ends once the watcher has told the end, or has ended itself.
    while (!ended) {
        // Filled in anew each round, so that after an interrupted poll both revents are 0 and
        // nothing is read by mistake; the next poll then finds the signal's byte.
        pollfd fds[2] = {{stopPipe(0), POLLIN, 0}, {status[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        // The pidfd stays this watcher's, reaped or not.
        while (const int signal = fds[0].revents ? takeStopSignal() : 0)
            ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
        // The status pipe is blocking: reading it after a mere stop signal would hold up the next
        // signal.
        if (!fds[1].revents)
            continue;
        char buffer[256];
        const ssize_t n = ::read(status[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        lines.append(buffer, n);
        // The line may arrive in pieces, so it counts only with its line break; otherwise "ended
        // 25" could be taken for the first part of "ended 256". Of "ended 15 timed-out 30", the
        // part after the 7 characters of the search text splits into 15, "timed-out" and 30.
        if (const qsizetype at = lines.indexOf("\nended "); at >= 0 && lines.endsWith('\n')) {
            const QList<QByteArray> words = lines.mid(at + 7).trimmed().split(' ');
            // This is a raw wait status, taken apart after the loop: 256 is exit status 1, 15 is
            // death by signal 15.
            ended = words[0].toInt();
            if (words.size() == 3 && words[1] == "timed-out")
                timedOutAfter = words[2].toInt();
        }
    }
    ::close(status[0]);
    if (pidfd >= 0)
        ::close(pidfd);
    // Judged after the loop, whatever ended it: without "started" up front there is no end to
    // report, only a failed start.
    if (!lines.startsWith("started\n"))
        throw WatcherStartFailure(lines.left(lines.indexOf('\n')), watcher, watch, command,
                                  commandLine);
    ForegroundEnd end;
    end.Watched = true;
    end.TimedOutAfter = timedOutAfter;
    if (!ended)
        end.Lost = QStringLiteral("Interrupted: its watcher was ended; the command's end is not "
                                  "known");
    else if (WIFEXITED(*ended))
        end.ExitStatus = WEXITSTATUS(*ended);
    else if (WIFSIGNALED(*ended))
        end.Signal = WTERMSIG(*ended);
    return end;
}

} // namespace

// The order matters: a lost end leaves nothing else to tell, and a command stopped at its time
// limit may carry a signal as well, so 30 seconds and signal 15 read as a timeout. Empty text
// means exit status 0.
QString ForegroundEnd::failureText() const
{
    if (!Lost.isEmpty())
        return Lost;
    if (TimedOutAfter > 0)
        return QString::fromStdString(TimedOutText(TimedOutAfter));
    if (Signal)
        return QStringLiteral("killed by signal %1 (%2)")
            .arg(*Signal)
            .arg(QString::fromLocal8Bit(::strsignal(*Signal)));
    if (ExitStatus && *ExitStatus != 0)
        return QStringLiteral("exit status %1").arg(*ExitStatus);
    return {};
}

// A full pipe drops the signal rather than hold the caller.
void PassStopSignal(int signal)
{
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(stopPipe(1), &byte, 1);
}

ForegroundEnd RunInForeground(const QString &commandLine, int outputFd, const RunWatch &watch)
{
    return watch.RunId != 0 ? runWatched(commandLine, outputFd, watch)
                            : runDirect(commandLine, outputFd, watch.TimeLimit);
}
