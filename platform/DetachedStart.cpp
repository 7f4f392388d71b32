/*
 * Starts programs that outlive the caller, and handles both sides of the talk with the watcher:
 * the words it is started with and the line it answers when a start fails. The two halves share
 * one convention, descriptor 3: SpawnDetached puts the status descriptor there, and WatcherWords
 * passes that number on the command line. Failed starts come back as error numbers from
 * SpawnDetached and as Failure objects from WatcherStartFailure.
 */
#include "platform/DetachedStart.h"

#include "platform/ChildWait.h"
#include "platform/ErrnoText.h"
#include "platform/FromWindows.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

// Returns 0 or the error number of posix_spawn. On failure *pidfd is left untouched and no reaping
// thread is started.
int SpawnDetached(const QByteArray &file, std::vector<QByteArray> &words, int statusFd,
                  int outputFd, int *pidfd)
{
    // These pointers lead into the buffers of words, so words must not change until posix_spawn
    // has returned. The list has to end with a null pointer.
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // With an output descriptor only stdout is redirected, and stderr stays the one inherited from
    // us. Without one, both go to /dev/null.
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    else
        for (int fd : {1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    if (statusFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, statusFd, 3);
    // A session of its own: the program must outlive us and not share our terminal.
    SetDefaultSignals(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, file.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return rc;
    // Opened before the reaping thread exists: once the child is reaped its pid may belong to
    // another process. It is -1 when the call fails, and closing it is up to the caller.
    if (pidfd)
        *pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    // Reap it whenever it ends, so that no zombie stays behind while we run.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

// Options come first, then the fixed positions: with a limit of 60 in the background and no bell,
// the list is the watcher, --limit, 60, 3, the history file, the run id, the command's file and
// its words.
std::vector<QByteArray> WatcherWords(const QString &watcher, const RunWatch &watch,
                                     const StartableCommand &command, bool foreground)
{
    if (!QFileInfo(watcher).isExecutable())
        throw Failure(QStringLiteral("Cannot start %1: the watcher %2 that records its end is "
                                     "missing; reinstall Quorvandelith")
                          .arg(command.Program, watcher));
    std::vector<QByteArray> words{watcher.toLocal8Bit()};
    if (foreground)
        words.insert(words.end(), {QByteArrayLiteral("--output"), QByteArrayLiteral("1")});
    if (watch.TimeLimit > 0)
        words.insert(words.end(),
                     {QByteArrayLiteral("--limit"), QByteArray::number(watch.TimeLimit)});
    if (!watch.Bell.isEmpty())
        words.insert(words.end(), {QByteArrayLiteral("--tell"), QFile::encodeName(watch.Bell)});
    words.insert(words.end(), {QByteArrayLiteral("3"), QFile::encodeName(watch.HistoryFile),
                               QByteArray::number(watch.RunId), command.File});
    words.insert(words.end(), command.Words.begin(), command.Words.end());
    return words;
}

Failure WatcherStartFailure(const QByteArray &line, const QString &watcher, const RunWatch &watch,
                            const StartableCommand &command, const QString &commandLine)
{
    // The offsets 7 and 11 are the lengths of the prefixes, blank included. "failed 2" yields
    // error 2, ENOENT, and so "File not found: " with the program's name. Any other line, an empty
    // one included, falls through to the last case, where the outcome stays open.
    if (line.startsWith("failed "))
        return Failure(
            WithHint(StartCauseText(line.mid(7).toInt()) + QStringLiteral(": ") + command.Program,
                     WindowsProgramHint(command.Program, commandLine)));
    if (line.startsWith("unrecorded "))
        return Failure(QStringLiteral("Not started: its run could not be recorded in %1 (%2)")
                           .arg(watch.HistoryFile, QString::fromUtf8(line.mid(11))));
    return Failure(
        QStringLiteral("Not known whether it started: the watcher %1 did not say").arg(watcher));
}

QString StartCauseText(int error)
{
    if (error == ENOENT)
        return QStringLiteral("File not found");
    return ErrnoText(error);
}
