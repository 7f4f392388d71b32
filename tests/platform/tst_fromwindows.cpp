// What the scheduler says of the names users bring from Windows: one row per kind.
#include "platform/FromWindows.h"
#include "platform/Shell.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The hints' texts, with %1 for what they name and %2 for the Linux path they suggest.
const QString Interpreter =
    QStringLiteral("%1 is the Windows command interpreter, which Linux does not have: run a "
                   "shell script, or sh -c \"...\" for a command line with pipes or redirections");
const QString BatchFile = QStringLiteral(
    "%1 is a Windows batch file, which Linux does not run: write its commands as a shell "
    "script, make that executable (chmod +x) and name it by its Linux path, such as %2");
const QString Program = QStringLiteral(
    "%1 is a Windows program, which Linux does not run: name a Linux program that does the same");
const QString Path =
    QStringLiteral("%1 is a Windows path, but Linux has no drive letters and separates folders "
                   "with \"/\": name the file by its Linux path, such as %2");

// The path a hint is expected to suggest: with /home/me as the home directory, home("backup.sh")
// is /home/me/backup.sh. QDir is asked at run time, so the rows hold for whichever user runs the
// test.
QString home(const char *name)
{
    return QDir::homePath() + u'/' + QLatin1String(name);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once for each
// row added by its namesake ending in _data, so the two names must stay paired.
class TestFromWindows : public QObject {
    Q_OBJECT
private slots:
    void programs_data();
    void programs();
    void paths_data();
    void paths();
    void accessDatabases_data();
    void accessDatabases();
};

// A hint repeats the program as the user wrote it, with its case and folders, but leaves out the
// arguments.
void TestFromWindows::programs_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("hint"); // empty: none

    // The batch file is only an argument here: the program word alone picks the hint.
    QTest::newRow("cmd") << "cmd /c backup.bat" << Interpreter.arg("cmd");
    QTest::newRow("cmd.exe in any case") << "CMD.EXE /c dir" << Interpreter.arg("CMD.EXE");
    // A drive letter and backslashes would fit the hint for paths too; the more specific one for
    // the interpreter has to win.
    QTest::newRow("cmd.exe by its Windows path")
        << "C:\\Windows\\System32\\cmd.exe /c dir"
        << Interpreter.arg("C:\\Windows\\System32\\cmd.exe");
    QTest::newRow("start")
        << "start notepad.exe"
        << QStringLiteral("start is a command of the Windows command interpreter, which Linux "
                          "does not have: name the program itself, which the scheduler starts "
                          "without waiting for it");
    QTest::newRow("call") << "call backup.bat"
                          << QStringLiteral("call is a command of the Windows command "
                                            "interpreter, which Linux does not have: name the "
                                            "script itself");
    // arg() with two texts fills %1 and %2 in one pass, so a % in the first text is not taken for
    // a place marker.
    QTest::newRow("batch file on PATH")
        << "backup.bat" << BatchFile.arg("backup.bat", home("backup.sh"));
    // Only the file's own name goes into the suggestion: the folder C:\Scripts is dropped and .bat
    // becomes .sh.
    QTest::newRow("batch file by its Windows path")
        << "C:\\Scripts\\nightly.bat --full"
        << BatchFile.arg("C:\\Scripts\\nightly.bat", home("nightly.sh"));
    // The ending is recognized in any case, while the base name keeps its own: Tidy.CMD suggests
    // Tidy.sh.
    QTest::newRow(".cmd file") << "Tidy.CMD" << BatchFile.arg("Tidy.CMD", home("Tidy.sh"));
    QTest::newRow("program") << "robocopy.exe a b" << Program.arg("robocopy.exe");
    // The program reads as "C:\Program"; the hint names the program the line meant.
    QTest::newRow("unquoted Windows path with blanks")
        << "C:\\Program Files\\Foo\\foo.exe /quiet"
        << Program.arg("C:\\Program Files\\Foo\\foo.exe");
    // Splitting the line removes the quotes, so the hint is the same as for the unquoted row.
    QTest::newRow("quoted Windows path with blanks")
        << "\"C:\\Program Files\\Foo\\foo.exe\" /quiet"
        << Program.arg("C:\\Program Files\\Foo\\foo.exe");
    // With no backslash and no .exe or .bat ending, the drive letter is enough. The name has no
    // ending, so the suggestion gets none.
    QTest::newRow("drive letter") << "D:/tools/sync --all"
                                  << Path.arg("D:/tools/sync", home("sync"));
    QTest::newRow("backslash path")
        << "Scripts\\nightly.sh" << Path.arg("Scripts\\nightly.sh", home("nightly.sh"));
    QTest::newRow("network path") << "\\\\server\\share\\sync.sh"
                                  << Path.arg("\\\\server\\share\\sync.sh", home("sync.sh"));
    // QCOMPARE takes a null text and an empty one as equal, so the rows without a hint accept
    // either.
    QTest::newRow("Linux program") << "backup.sh --all"
                                   << "";
    QTest::newRow("Linux path") << "/opt/backup/run.sh"
                                << "";
    // Backslashes count in the program's name only; in an argument they must not bring up a hint.
    QTest::newRow("backslash in a quoted argument") << "no-such-program-qv \"C:\\Data\" a\\b"
                                                    << "";
    // The command has to match as a whole word: this name merely begins with "start".
    QTest::newRow("a program named like a command") << "starter"
                                                    << "";
}

void TestFromWindows::programs()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, hint);
    // value(0) gives an empty text for a line without words. The whole line is passed as well,
    // since the first word may be just C:\Program, which does not tell the full name.
    const QString program = ResolveCommandLine(commandLine).value(0);
    QCOMPARE(WindowsProgramHint(program, commandLine), hint);
}

void TestFromWindows::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("hint");
    QTest::newRow("drive letter") << "C:\\Data\\Book.xlsm"
                                  << Path.arg("C:\\Data\\Book.xlsm", home("Book.xlsm"));
    QTest::newRow("drive letter, forward slashes")
        << "c:/Data/Book.xlsm" << Path.arg("c:/Data/Book.xlsm", home("Book.xlsm"));
    // One leading backslash marks a Windows path even without a drive letter.
    QTest::newRow("folder of the current drive")
        << "\\Data\\orders.mdb" << Path.arg("\\Data\\orders.mdb", home("orders.mdb"));
    QTest::newRow("network path") << "\\\\server\\share\\Book.xlsm"
                                  << Path.arg("\\\\server\\share\\Book.xlsm", home("Book.xlsm"));
    QTest::newRow("Linux path") << "/home/me/Book.xlsm"
                                << "";
    QTest::newRow("relative Linux path") << "Reports/sales.ods"
                                         << "";
}

void TestFromWindows::paths()
{
    QFETCH(QString, path);
    QFETCH(QString, hint);
    QCOMPARE(WindowsPathHint(path), hint);
}

// Name and content vary independently, which shows that the content alone decides.
void TestFromWindows::accessDatabases_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("access");
    const QByteArray jet = JetDatabaseHead;
    const QByteArray ace = AceDatabaseHead;
    QTest::newRow(".mdb") << "orders.mdb" << jet << true;
    QTest::newRow(".accdb") << "orders.accdb" << ace << true;
    QTest::newRow("by its content, whatever its name") << "orders.odb" << jet << true;
    QTest::newRow("not by its name") << "orders.mdb" << QByteArray("PK\x03\x04 zip") << false;
    QTest::newRow("empty") << "empty.mdb" << QByteArray() << false;
}

void TestFromWindows::accessDatabases()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, access);
    // A fresh directory for each row: two rows write orders.mdb, and neither may meet the other's
    // file.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    WriteNewFile(path, content);
    QCOMPARE(IsAccessDatabase(path), access);
    // A path with nothing to read, be it a missing file or a directory, has to give a plain false.
    QVERIFY(!IsAccessDatabase(dir.filePath(QStringLiteral("missing.mdb"))));
    QVERIFY(!IsAccessDatabase(dir.path()));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below supplies
// the code that Q_OBJECT needs in a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestFromWindows)
#include "tst_fromwindows.moc"
