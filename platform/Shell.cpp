#include "platform/Shell.h"

#include "platform/ErrnoText.h"
#include "platform/Failure.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString causeText(int error)
{
    if (error == ENOENT)
        return QStringLiteral("File not found");
    return ErrnoText(error);
}

} // namespace

QStringList SplitCommandLine(const QString &commandLine)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = commandLine.size();
    while (i < n && isBlank(commandLine.at(i)))
        ++i;
    if (i == n)
        return words;

    // The program name: quotes group, backslashes are plain characters.
    QString program;
    bool quoted = false;
    for (; i < n; ++i) {
        const QChar c = commandLine.at(i);
        if (c == u'"') {
            quoted = !quoted;
        } else if (isBlank(c) && !quoted) {
            break;
        } else {
            program.append(c);
        }
    }
    words.append(program);

    while (true) {
        while (i < n && isBlank(commandLine.at(i)))
            ++i;
        if (i == n)
            break;
        QString word;
        quoted = false;
        while (i < n) {
            const QChar c = commandLine.at(i);
            if (c == u'\\') {
                qsizetype slashes = 0;
                while (i < n && commandLine.at(i) == u'\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && commandLine.at(i) == u'"') {
                    word.append(QString(slashes / 2, u'\\'));
                    if (slashes % 2) {
                        word.append(u'"');
                        ++i;
                    }
                } else {
                    word.append(QString(slashes, u'\\'));
                }
                continue;
            }
            if (c == u'"') {
                if (quoted && i + 1 < n && commandLine.at(i + 1) == u'"') {
                    word.append(u'"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (isBlank(c) && !quoted)
                break;
            word.append(c);
            ++i;
        }
        words.append(word);
    }
    return words;
}

void DetachedProcessLauncher::Shell(const QString &commandLine)
{
    const QStringList words = SplitCommandLine(commandLine);
    if (words.isEmpty() || words.first().isEmpty())
        throw Failure(QStringLiteral("File not found: ") + commandLine.trimmed());
    const QString &program = words.first();
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw Failure(QStringLiteral("File not found: ") + program);

    std::vector<QByteArray> encoded;
    encoded.reserve(words.size());
    for (const QString &w : words)
        encoded.push_back(w.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &w : encoded)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const QByteArray file = path.toLocal8Bit();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A session of its own: the program must outlive us and not share our terminal.
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, file.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw Failure(causeText(rc) + QStringLiteral(": ") + program);

    // Reap it whenever it ends, so that no zombie stays behind while we run.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
