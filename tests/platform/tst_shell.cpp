/*
 * Checks how a command line becomes a program and its arguments, and how that program is started.
 * The table tests compare the split words, first without and then with a look at the disk for
 * program paths that hold blanks. The launch tests start real scripts, which report through a
 * file, as the process is detached and leaves the test nothing else to wait on. The last test
 * expects a Failure whose text names the program and, for a Windows name, adds the hint.
 */
#include "platform/Failure.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// Waits until the file exists and is complete (the writer renames it into place).
QByteArray waitForFile(const QString &path)
{
    // The QFile may be made before the file exists, since it is opened only after the wait. After
    // ten seconds, or if the file cannot be opened, the result is empty, and the caller's
    // comparison fails instead of hanging.
    QFile f(path);
    if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 10000))
        return {};
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The one-letter state of a process, or nothing once its /proc entry is gone. A zombie still has
// its entry, so it gives a letter and not an empty result.
QByteArray procState(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The name in parentheses may itself hold blanks and ')': in "12 (a) b) S 1" only the last ')'
    // leads to S, two characters on. If the process ended before the read, the text is empty,
    // lastIndexOf gives -1, and mid(1, 1) of nothing is again empty.
    const QByteArray stat = f.readAll();
    // "pid (comm) S ..." — the state follows the last ')'.
    return stat.mid(stat.lastIndexOf(')') + 2, 1);
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void resolvesProgramPathWithBlanks_data();
    void resolvesProgramPathWithBlanks();
    void runsUnquotedPathWithBlanks();
    void startsWithArgumentsAndNoShell();
    void runsInOwnSessionWithNullStreams();
    void leavesNoZombie();
    void failures_data();
    void failures();

private:
    // Shared by the tests of this object and removed with it. Each report file in it needs a name
    // of its own, or waitForFile would take an earlier test's file for the answer.
    QTemporaryDir m_dir;
};

void TestShell::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("empty") << "" << QStringList{};
    // Blanks only separate words and make none; an empty word takes a pair of quotes, as in the
    // row "empty quoted argument".
    QTest::newRow("blanks only") << "   " << QStringList{};
    QTest::newRow("program only") << "backup.sh" << QStringList{"backup.sh"};
    QTest::newRow("blanks and tabs separate") << "  a\tb  c " << QStringList{"a", "b", "c"};
    QTest::newRow("quotes group") << R"(prog "two words" x)"
                                  << QStringList{"prog", "two words", "x"};
    QTest::newRow("quoted program with blank")
        << R"("/opt/my app/run" -q)" << QStringList{"/opt/my app/run", "-q"};
    // Quotes switch the grouping on and off without ending the word, so a, b c and d join into
    // one.
    QTest::newRow("quote inside word") << R"(prog a"b c"d)" << QStringList{"prog", "ab cd"};
    // A backslash right before a quote makes it an ordinary character that opens no group, which
    // leaves x between two literal quotes.
    QTest::newRow("escaped quote") << R"(prog \"x\")" << QStringList{"prog", "\"x\""};
    QTest::newRow("two backslashes then quote")
        << R"(prog "a\\" b)" << QStringList{"prog", "a\\", "b"};
    // Before anything but a quote a backslash is just itself, which lets Windows paths arrive
    // whole.
    QTest::newRow("backslashes without quote are literal")
        << R"(prog C:\dir\file)" << QStringList{"prog", R"(C:\dir\file)"};
    // Inside quotes "" gives one quote. Of the three at the end, the first two give the quote
    // after hi and the third closes the group.
    QTest::newRow("doubled quote inside quotes")
        << R"(prog "say ""hi""")" << QStringList{"prog", "say \"hi\""};
    QTest::newRow("empty quoted argument") << R"(prog "" x)" << QStringList{"prog", "", "x"};
    QTest::newRow("program keeps backslashes")
        << R"(C:\Jobs\Backup.bat now)" << QStringList{R"(C:\Jobs\Backup.bat)", "now"};
    // No shell reads the line, so ; and | are arguments of prog and start nothing.
    QTest::newRow("shell characters stay words")
        << "prog ; rm -rf x | y" << QStringList{"prog", ";", "rm", "-rf", "x", "|", "y"};
}

void TestShell::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QCOMPARE(SplitCommandLine(line), words);
}

// Programs in a directory whose path holds a blank: "DIR/My Tools/run.sh", "DIR/sh" and
// "DIR/sh one" are executables, "DIR/My" is a plain file, "DIR/Tool" and
// "DIR/My Tools/run.sh --x.d" are directories. An empty word list means the plain split.
void TestShell::resolvesProgramPathWithBlanks_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    // DIR holds two blanks itself, so the plain split cuts this path into four words, which have
    // to be joined again before the file is found.
    QTest::newRow("unquoted path with blanks")
        << "DIR/My Tools/run.sh --x" << QStringList{"DIR/My Tools/run.sh", "--x"};
    QTest::newRow("arguments keep their quotes' rules")
        << "DIR/My Tools/run.sh \"a b\" c" << QStringList{"DIR/My Tools/run.sh", "a b", "c"};
    QTest::newRow("without arguments")
        << "DIR/My Tools/run.sh" << QStringList{"DIR/My Tools/run.sh"};
    // Both "DIR/sh" and "DIR/sh one" could run. The search takes the shorter, so "one" stays an
    // argument.
    QTest::newRow("shortest executable wins")
        << "DIR/sh one two" << QStringList{"DIR/sh", "one", "two"};
    QTest::newRow("quoted program with arguments")
        << "\"DIR/My Tools/run.sh\" --x" << QStringList{"DIR/My Tools/run.sh", "--x"};
    // Quotes settle what the program is: "DIR/My" is kept even though it cannot be executed.
    QTest::newRow("quoted program is not joined")
        << "\"DIR/My\" Tools/run.sh" << QStringList{"DIR/My", "Tools/run.sh"};
    // No run of words names an executable file: split as written (and DIR holds a blank).
    QTest::newRow("a quoted word ends the search") << "DIR/My \"Tools/run.sh\"" << QStringList{};
    // An empty list here stands for "same as SplitCommandLine", which
    // resolvesProgramPathWithBlanks() fills in once DIR is known.
    QTest::newRow("nothing executable") << "DIR/none at all" << QStringList{};
    // Directories usually carry the execute permission too, so that permission alone must not make
    // "DIR/Tool" a program.
    QTest::newRow("a directory is no program") << "DIR/Tool box" << QStringList{};
    // The file has one blank in its path and the line two. Joining the split words with single
    // blanks would wrongly find it.
    QTest::newRow("blanks doubled as written") << "DIR/My  Tools/run.sh" << QStringList{};
    QTest::newRow("program on PATH") << "sh -c x" << QStringList{"sh", "-c", "x"};
}

void TestShell::resolvesProgramPathWithBlanks()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/qv shell XXXXXX"));
    QVERIFY(root.isValid());
    const QString dir = root.path();
    // mkpath also creates the parent "My Tools", which has to exist before run.sh is written into
    // it.
    QVERIFY(QDir(dir).mkpath(QStringLiteral("My Tools/run.sh --x.d")));
    QVERIFY(QDir(dir).mkdir(QStringLiteral("Tool")));
    const auto write = [&dir](const QString &name, bool executable) {
        QFile f(dir + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        if (executable)
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    // On the way to "DIR/My Tools/run.sh" the search meets this file first; as it is not
    // executable, the search has to go on.
    write(QStringLiteral("My"), false);
    write(QStringLiteral("My Tools/run.sh"), true);
    write(QStringLiteral("sh"), true);
    write(QStringLiteral("sh one"), true);

    // Must come before the plain split below, which needs the real directory in the line.
    line.replace(QStringLiteral("DIR"), dir);
    for (QString &word : words)
        word.replace(QStringLiteral("DIR"), dir);
    if (words.isEmpty())
        words = SplitCommandLine(line);
    QCOMPARE(ResolveCommandLine(line), words);
}

// Started for real: the program with blanks in its path gets the rest as its arguments.
void TestShell::runsUnquotedPathWithBlanks()
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/qv shell XXXXXX"));
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("My Tools")));
    const QString script = root.filePath(QStringLiteral("My Tools/run.sh"));
    const QString out = root.filePath(QStringLiteral("args.txt"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Prints the script's own path and its arguments in brackets, into a temporary file that mv
    // then renames, so that waitForFile never sees half a report.
    f.write("#!/bin/sh\nprintf '[%s]' \"$0\" \"$@\" > \"$OUT.tmp\"; mv \"$OUT.tmp\" \"$OUT\"\n");
    // Closing writes out the buffer, and Linux refuses to execute a file that is still open for
    // writing.
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The script finds its output path in the environment it inherits, so the command line holds
    // nothing but what is tested.
    qputenv("OUT", out.toLocal8Bit());

    DetachedProcessLauncher launcher;
    launcher.Shell(script + QStringLiteral(" --x \"a b\""));
    QCOMPARE(waitForFile(out), ("[" + script + "][--x][a b]").toLocal8Bit());
}

void TestShell::startsWithArgumentsAndNoShell()
{
    QVERIFY(m_dir.isValid());
    const QString out = m_dir.filePath(QStringLiteral("args.txt"));
    const QString script = m_dir.filePath(QStringLiteral("print args.sh"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One line for each argument, so that a word split or joined wrongly shows in the comparison.
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$OUT.tmp\"\nmv "
            "\"$OUT.tmp\" \"$OUT\"\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("OUT", out.toLocal8Bit());

    DetachedProcessLauncher launcher;
    // A shell would expand $HOME and *, and end the command at the semicolon. Here all three have
    // to arrive as they are written.
    launcher.Shell(QStringLiteral("\"%1\" one \"two words\" $HOME ; *").arg(script));
    QCOMPARE(waitForFile(out), QByteArray("[one]\n[two words]\n[$HOME]\n[;]\n[*]\n"));
}

void TestShell::runsInOwnSessionWithNullStreams()
{
    const QString out = m_dir.filePath(QStringLiteral("session.txt"));
    // $$ remains the process id of the started sh even inside $(...), so ps and readlink look at
    // that sh and not at the subshell, whose output is a pipe. The double quotes make the script
    // one word for the launcher; the single quotes inside are left for sh.
    DetachedProcessLauncher launcher;
    // Read in subshells, so that no redirection of the shell itself shows.
    launcher.Shell(QStringLiteral("sh -c \"s=$(ps -o sid= -p $$); a=$(readlink /proc/$$/fd/0); "
                                  "b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2); "
                                  "printf '%s\\n' $s $a $b $c > '%1.tmp'; mv '%1.tmp' '%1'\"")
                       .arg(out));
    // Trimming drops the last line break, which would otherwise give a fifth, empty line.
    const QList<QByteArray> lines = waitForFile(out).trimmed().split('\n');
    // Has to come before the lines are indexed: after a time-out the split gives a single empty
    // line.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].trimmed().toLongLong() != qint64(getsid(0)), "child shares our session");
    QCOMPARE(lines[1], QByteArray("/dev/null"));
    QCOMPARE(lines[2], QByteArray("/dev/null"));
    QCOMPARE(lines[3], QByteArray("/dev/null"));
}

void TestShell::leavesNoZombie()
{
    const QString out = m_dir.filePath(QStringLiteral("pid.txt"));
    DetachedProcessLauncher launcher;
    launcher.Shell(QStringLiteral("sh -c \"echo $$ > '%1.tmp'; mv '%1.tmp' '%1'\"").arg(out));
    const qint64 pid = waitForFile(out).trimmed().toLongLong();
    // After a time-out the text is empty and pid is 0. Without this check the wait below would
    // look for /proc/0, find nothing and pass.
    QVERIFY(pid > 0);
    // Once it has ended, nothing of it may remain, not even a zombie entry.
    QVERIFY2(QTest::qWaitFor([&] { return procState(pid).isEmpty(); }, 10000),
             "process entry remains: " + procState(pid));
}

// NOTEXEC stands for a file that failures() creates without the execute permission; its path is
// known only at run time.
void TestShell::failures_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("description");
    QTest::newRow("not on PATH") << "no-such-program-qv arg"
                                 << "File not found: no-such-program-qv";
    QTest::newRow("missing path") << "/nonexistent/backup.sh"
                                  << "File not found: /nonexistent/backup.sh";
    // The program is empty here, so the message ends after the colon and its blank.
    QTest::newRow("empty command line") << ""
                                        << "File not found: ";
    QTest::newRow("not executable") << "NOTEXEC"
                                    << "Permission denied: NOTEXEC";
    // Windows names get their explanation (tst_fromwindows has one of each kind).
    const QString home = QDir::homePath();
    QTest::newRow("Windows command interpreter")
        << "cmd /c backup.bat"
        << "File not found: cmd; cmd is the Windows command interpreter, which Linux does not "
           "have: run a shell script, or sh -c \"...\" for a command line with pipes or "
           "redirections";
    // The two parts name different things: the first is the word the launcher tried, the second
    // the program the whole line meant.
    QTest::newRow("unquoted Windows path with blanks")
        << "C:\\Program Files\\Foo\\foo.exe /quiet"
        << "File not found: C:\\Program; C:\\Program Files\\Foo\\foo.exe is a Windows program, "
           "which Linux does not run: name a Linux program that does the same";
    // The file exists, so the message speaks of permission, and the hint still follows. Only the
    // last ending is replaced: plain.txt.bat suggests plain.txt.sh.
    QTest::newRow("Windows batch file that is there")
        << "NOTEXEC.bat"
        << "Permission denied: NOTEXEC.bat; NOTEXEC.bat is a Windows batch file, which Linux does "
           "not run: write its commands as a shell script, make that executable (chmod +x) and "
           "name it by its Linux path, such as " +
               home + "/plain.txt.sh";
}

void TestShell::failures()
{
    QFETCH(QString, line);
    QFETCH(QString, description);
    const QString plain = m_dir.filePath(QStringLiteral("plain.txt"));
    // Opening for writing is enough to create the files, empty and without the execute permission.
    for (const QString &name : {plain, plain + QStringLiteral(".bat")}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    line.replace(QStringLiteral("NOTEXEC"), plain);
    // The message quotes the path as well, so line and expectation need the same replacement.
    description.replace(QStringLiteral("NOTEXEC"), plain);

    DetachedProcessLauncher launcher;
    try {
        launcher.Shell(line);
        // Reached only if no Failure was thrown; a launch that succeeds is the error here.
        QFAIL("started");
    } catch (const Failure &failure) {
        QCOMPARE(failure.description(), description);
    }
}

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
