#include "platform/Shell.h"

#include "platform/ErrnoText.h"
#include "platform/Failure.h"
#include "platform/FromWindows.h"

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

qsizetype afterBlanks(const QString &commandLine, qsizetype i)
{
    while (i < commandLine.size() && isBlank(commandLine.at(i)))
        ++i;
    return i;
}

// The program name from i on: quotes group, backslashes are plain characters. Leaves i at
// the blank that ends it (or the end).
QString programWord(const QString &commandLine, qsizetype &i, bool &quoted)
{
    QString program;
    bool inQuotes = false;
    quoted = false;
    for (const qsizetype n = commandLine.size(); i < n; ++i) {
        const QChar c = commandLine.at(i);
        if (c == u'"') {
            inQuotes = !inQuotes;
            quoted = true;
        } else if (isBlank(c) && !inQuotes) {
            break;
        } else {
            program.append(c);
        }
    }
    return program;
}

// The arguments from i on, by the Windows rules for backslashes and quotes.
void appendArguments(const QString &commandLine, qsizetype i, QStringList &words)
{
    const qsizetype n = commandLine.size();
    while (true) {
        i = afterBlanks(commandLine, i);
        if (i == n)
            break;
        QString word;
        bool quoted = false;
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
}

// The file a program name stands for: a name with "/" is a path, others are looked up on
// PATH. Empty when there is none.
QString programPath(const QString &program)
{
    return program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
}

bool isExecutableFile(const QString &program)
{
    const QString path = programPath(program);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QStringList SplitCommandLine(const QString &commandLine)
{
    qsizetype i = afterBlanks(commandLine, 0);
    if (i == commandLine.size())
        return {};
    bool quoted = false;
    QStringList words{programWord(commandLine, i, quoted)};
    appendArguments(commandLine, i, words);
    return words;
}

QStringList ResolveCommandLine(const QString &commandLine)
{
    const qsizetype n = commandLine.size();
    qsizetype i = afterBlanks(commandLine, 0);
    if (i == n)
        return {};
    const qsizetype start = i;
    bool quoted = false;
    QString program = programWord(commandLine, i, quoted);
    // An unquoted program path with blanks: the words joined as written, shortest first,
    // until one names an executable file; with none, the first word stays the program.
    if (!quoted && !isExecutableFile(program)) {
        for (qsizetype end = i + 1; end <= n; ++end) {
            const bool wordEnds = end == n || isBlank(commandLine.at(end));
            if (!wordEnds || isBlank(commandLine.at(end - 1)))
                continue;
            const QString candidate = commandLine.mid(start, end - start);
            if (candidate.contains(u'"'))
                break; // quoted words are arguments
            if (isExecutableFile(candidate)) {
                program = candidate;
                i = end;
                break;
            }
        }
    }
    QStringList words{program};
    appendArguments(commandLine, i, words);
    return words;
}

void DetachedProcessLauncher::Shell(const QString &commandLine)
{
    const QStringList words = ResolveCommandLine(commandLine);
    if (words.isEmpty() || words.first().isEmpty())
        throw Failure(QStringLiteral("File not found: ") + commandLine.trimmed());
    const QString &program = words.first();
    const QString path = programPath(program);
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw Failure(WithHint(QStringLiteral("File not found: ") + program,
                               WindowsProgramHint(program, commandLine)));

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
        throw Failure(WithHint(causeText(rc) + QStringLiteral(": ") + program,
                               WindowsProgramHint(program, commandLine)));

    // Reap it whenever it ends, so that no zombie stays behind while we run.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
