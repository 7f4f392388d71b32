/*
 * Recognises Windows names in commands and document paths and answers with advice for Linux. The
 * hints judge the text alone and look up no file; only IsAccessDatabase opens one.
 * WindowsProgramHint first widens the program to the whole unquoted path, then tests from the
 * narrowest case to the broadest. An empty hint means that nothing was recognised, and WithHint
 * then passes the failure text through unchanged.
 */
#include "platform/FromWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool hasDriveLetter(const QString &path)
{
    return path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter() &&
           path.at(0).unicode() < 0x80;
}

bool isWindowsPath(const QString &path)
{
    return hasDriveLetter(path) || path.contains(u'\\');
}

// The file's name without its folders, Windows' or Linux's, or a drive letter.
QString lastPart(const QString &path)
{
    // The later separator wins, so "C:\tools/run.exe" gives "run.exe". Without one, the cut falls
    // on the drive's colon and "C:run.exe" gives the same; a bare name keeps cut at -1 and comes
    // back whole.
    qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    if (cut < 0 && hasDriveLetter(path))
        cut = 1;
    return path.mid(cut + 1);
}

QString suffixOf(const QString &path)
{
    // Looking only at the last part keeps a folder's dot out of it: "C:\v1.2\run" has no suffix.
    const QString name = lastPart(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// A file of that name under the user's home, with another suffix when one is given.
QString homeFile(const QString &path, const QString &suffix = QString())
{
    QString name = lastPart(path);
    if (!suffix.isEmpty()) {
        const qsizetype dot = name.lastIndexOf(u'.');
        // A dot at the very start is part of the name: "nightly.bat" becomes "nightly.sh", but
        // ".bat" becomes ".bat.sh".
        name = (dot > 0 ? name.left(dot) : name) + u'.' + suffix;
    }
    return QDir::homePath() + u'/' + name;
}

// The Windows program an unquoted Windows path with blanks names: the words from the start,
// joined as written, up to the first that ends like a Windows program (of
// "C:\Program Files\Foo\foo.exe /quiet" "C:\Program Files\Foo\foo.exe"); program itself
// when none does.
QString namedProgram(const QString &program, const QString &commandLine)
{
    const QString line = commandLine.trimmed();
    // A quoted program fails the second test, as the line then starts with the quote; its blanks
    // are already part of program.
    if (!isWindowsPath(program) || !line.startsWith(program))
        return program;
    // Tries a cut at each blank and, since end may equal the line's size, at the end of a line
    // without arguments. For "C:\Program Files\Foo\foo.exe /quiet" the first candidate,
    // "C:\Program", has no suffix; the second ends in "exe" and is returned.
    for (qsizetype end = program.size(); end <= line.size(); ++end) {
        if (end < line.size() && line.at(end) != u' ' && line.at(end) != u'\t')
            continue;
        const QString candidate = line.left(end);
        // A quote belongs to an argument, so no longer candidate can be an unquoted path.
        if (candidate.contains(u'"'))
            break;
        const QString suffix = suffixOf(candidate);
        if (suffix == QLatin1String("exe") || suffix == QLatin1String("com") ||
            suffix == QLatin1String("bat") || suffix == QLatin1String("cmd"))
            return candidate;
    }
    return program;
}

QString pathHint(const QString &path)
{
    return QStringLiteral("%1 is a Windows path, but Linux has no drive letters and separates "
                          "folders with \"/\": name the file by its Linux path, such as %2")
        .arg(path, homeFile(path));
}

} // namespace

QString WindowsProgramHint(const QString &program, const QString &commandLine)
{
    const QString subject = namedProgram(program, commandLine);
    const QString name = lastPart(subject).toLower();
    // Tested before the suffixes, or "cmd.exe" would be explained as just another .exe file. The
    // last part is compared, so the interpreter's full path is caught too.
    if (name == QLatin1String("cmd") || name == QLatin1String("cmd.exe"))
        return QStringLiteral("%1 is the Windows command interpreter, which Linux does not have: "
                              "run a shell script, or sh -c \"...\" for a command line with "
                              "pipes or redirections")
            .arg(subject);
    // The whole subject is compared here, not its last part, so a real program such as
    // "/usr/local/bin/start" gets no such hint.
    if (subject.compare(QLatin1String("start"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("%1 is a command of the Windows command interpreter, which Linux "
                              "does not have: name the program itself, which the scheduler "
                              "starts without waiting for it")
            .arg(subject);
    if (subject.compare(QLatin1String("call"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("%1 is a command of the Windows command interpreter, which Linux "
                              "does not have: name the script itself")
            .arg(subject);
    // The suffix comes before the path form, so "C:\jobs\night.bat" is explained as a batch file;
    // "C:\jobs\night.sh" falls through to the path hint.
    const QString suffix = suffixOf(subject);
    if (suffix == QLatin1String("bat") || suffix == QLatin1String("cmd"))
        return QStringLiteral("%1 is a Windows batch file, which Linux does not run: write its "
                              "commands as a shell script, make that executable (chmod +x) and "
                              "name it by its Linux path, such as %2")
            .arg(subject, homeFile(subject, QStringLiteral("sh")));
    if (suffix == QLatin1String("exe") || suffix == QLatin1String("com"))
        return QStringLiteral("%1 is a Windows program, which Linux does not run: name a Linux "
                              "program that does the same")
            .arg(subject);
    return isWindowsPath(subject) ? pathHint(subject) : QString();
}

QString WindowsPathHint(const QString &path)
{
    return isWindowsPath(path) ? pathHint(path) : QString();
}

QString WithHint(const QString &text, const QString &hint)
{
    return hint.isEmpty() ? text : text + QStringLiteral("; ") + hint;
}

bool IsAccessDatabase(const QString &path)
{
    QFile file(path);
    // The type is checked before opening, because opening a FIFO for reading would wait for a
    // writer.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // 4 bytes of opening and 16 of engine name, its NUL included. A shorter file cannot match. The
    // sizes are spelled out below because a literal holding NULs would otherwise be cut at the
    // first.
    const QByteArray head = file.read(20);
    return head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
           (head.mid(4) == QByteArray("Standard Jet DB\0", 16) ||
            head.mid(4) == QByteArray("Standard ACE DB\0", 16));
}
