/*
 * Splits a command line into words by Windows quoting rules and starts the program detached. Both
 * ways of starting go through PrepareCommand, which resolves the words, finds the file and throws
 * Failure when there is nothing to start. Shell then hands the result to SpawnDetached, while
 * ShellWatched starts the watcher with the command in its words and waits for one status line on a
 * pipe. The parsing helpers share an index into the command line, so arguments are read from where
 * the program name ended.
 */
#include "platform/Shell.h"

#include "platform/DetachedStart.h"
#include "platform/ErrnoText.h"
#include "platform/Failure.h"
#include "platform/FromWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Gives the line's size when only blanks are left, which the callers take as the end.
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
    // A closing quote does not end the word, a blank outside quotes does: "/opt/My Tools"/run.sh
    // gives /opt/My Tools/run.sh.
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
                // Three backslashes and a quote give one backslash and a literal quote, used up
                // here; two and a quote give one backslash and leave the quote at i, so that the
                // next round opens or closes the group.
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
                // "a""b" gives a"b: the pair adds one quote and the group stays open.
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
        // Added even when empty, so that "" becomes an empty argument.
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
    // Directories carry the execute bit too; without isFile, a directory /opt/My would end the
    // search for /opt/My Tools/run.sh.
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
        // For /opt/My Tools/run.sh --x, i is 7 after the first word and the next word ends at 20;
        // if those 20 characters name an executable file, the arguments are read from 20,
        // otherwise i stays at 7.
        for (qsizetype end = i + 1; end <= n; ++end) {
            const bool wordEnds = end == n || isBlank(commandLine.at(end));
            // In a run of blanks, just the first one ends a word.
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

StartableCommand PrepareCommand(const QString &commandLine)
{
    const QStringList words = ResolveCommandLine(commandLine);
    // A line that opens with "" has words but an empty program.
    if (words.isEmpty() || words.first().isEmpty())
        throw Failure(QStringLiteral("File not found: ") + commandLine.trimmed());
    const QString &program = words.first();
    const QString path = programPath(program);
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw Failure(WithHint(QStringLiteral("File not found: ") + program,
                               WindowsProgramHint(program, commandLine)));
    // argv keeps the name as written or joined, while File holds the path found for it.
    StartableCommand out{program, path.toLocal8Bit(), {}};
    out.Words.reserve(size_t(words.size()));
    for (const QString &w : words)
        out.Words.push_back(w.toLocal8Bit());
    return out;
}

namespace {

// The watcher's one line, read within a minute (it may wait for the history a moment).
QByteArray statusLine(int fd)
{
    QByteArray line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char buffer[512];
    while (!line.contains('\n') && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits of one second let the deadline be checked again; a timeout or an interrupted poll
        // goes round once more.
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(buffer, n);
    }
    // Without a newline indexOf gives -1 and left(-1) is empty, so a partial line is not taken for
    // an answer.
    return line.left(line.indexOf('\n'));
}

} // namespace

DetachedProcessLauncher::DetachedProcessLauncher(QString watcher)
    : m_watcher(watcher.isEmpty() ? InstalledWatcher() : std::move(watcher))
{
}

QString DetachedProcessLauncher::InstalledWatcher()
{
    // Read from /proc, so that no QCoreApplication is needed; section drops the file name.
    const QString dir =
        QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2);
    const QString beside = dir + QStringLiteral("/quorvandelith-watch");
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(dir + QStringLiteral("/" QV_WATCHER_DIR "/quorvandelith-watch"));
}

void DetachedProcessLauncher::Shell(const QString &commandLine)
{
    StartableCommand resolved = PrepareCommand(commandLine);
    if (const int rc = SpawnDetached(resolved.File, resolved.Words); rc != 0)
        throw Failure(WithHint(StartCauseText(rc) + QStringLiteral(": ") + resolved.Program,
                               WindowsProgramHint(resolved.Program, commandLine)));
}

bool DetachedProcessLauncher::ShellWatched(const QString &commandLine, const RunWatch &watch)
{
    const StartableCommand resolved = PrepareCommand(commandLine);
    std::vector<QByteArray> words = WatcherWords(m_watcher, watch, resolved, false);
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        throw Failure(ErrnoText(errno) + QStringLiteral(": ") + resolved.Program);
    // The write end is closed here right after the start. While this process held it, a watcher
    // that died silently would not show as end of file, and statusLine would wait out its minute.
    const int rc = SpawnDetached(words.front(), words, status[1]);
    ::close(status[1]);
    const QByteArray line = rc == 0 ? statusLine(status[0]) : QByteArray();
    ::close(status[0]);
    if (rc != 0)
        throw Failure(
            QStringLiteral("Cannot start the watcher %1: %2").arg(m_watcher, ErrnoText(rc)));
    // Any other line, an empty one included, becomes an exception, so this override does not
    // return false.
    if (line == "started")
        return true;
    throw WatcherStartFailure(line, m_watcher, watch, resolved, commandLine);
}
