/*
 * Runs the built program as a child process in its console modes and compares the exit status,
 * stdout, stderr and the files left behind with exact expectations. A typical test makes its own
 * TempHome, writes a batch file into it, starts the program with the environment from
 * environmentFor() and then reads the directory again. Modes that end go through run(), which
 * returns status and output together; --headless keeps running, so those tests hold a QProcess and
 * stop it with a signal. Where the date matters, environmentFor() gets a fixed time, and the
 * expected weekdays and captions follow from it. A batch's command can outlive the scan that
 * started it, so its effects are polled for rather than read once.
 */
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the batch file of the current row of startUpLines() into home, if the row has one,
// and returns the path the program should name.
QString batchFileOfRow(const TempHome &home)
{
    // QFETCH finds a column by name in the row of the running test, so this works only in tests
    // whose data function is startUpLines().
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    // With no file to find, the program names the path in this mixed-case spelling, so the row
    // still has a path to compare.
    if (fileName.isEmpty())
        return home.file(QStringLiteral("Quorvandelith.ini"));
    home.write(fileName, content);
    return home.file(fileName);
}

} // namespace

// Qt Test runs the private slots in declaration order and pairs each with the slot of the same
// name plus _data, run first to fill its table. startUpLines() stands outside the slots because it
// would otherwise run as a test itself. Each test has its own TempHome, so none relies on what an
// earlier one left behind.
class TestConsoleModes : public QObject {
    Q_OBJECT
    static void startUpLines();
private slots:
    void options_data();
    void options();
    void helpTellsWhatAUserNeeds();
    // Shares its rows with scanWithNothingToRunSaysSo(): one set of directory contents, from which
    // each test fetches the column for its own mode.
    void headlessNamesItsBatchFile_data() { startUpLines(); }
    void headlessNamesItsBatchFile();
    void scanWithNothingToRunSaysSo_data() { startUpLines(); }
    void scanWithNothingToRunSaysSo();
    void scanRunsDueBatches();
    void scanFailureExitsOne();
    void scanReadsFilesAsTheirAuthorsMeant();
    void twoScansRunEachBatchOnce();
    void weeklyBatchRunsEveryWeek();
    void listShowsNextAndLastRuns();
    void checkWithoutFileChecksTheSchedulersOwn();
    void secondSchedulerForADirectoryEnds();
    void scanWaitsForAnotherScan();
    void headlessStopsOnSignal_data();
    void headlessStopsOnSignal();
    void unreadableBatchFileFailsTheScan_data();
    void unreadableBatchFileFailsTheScan();
    void batchFileOthersMayChangeRunsNothing_data();
    void batchFileOthersMayChangeRunsNothing();
    void staleTemporaryFilesRemovedAtStart();
};

// Each row is a command line with its exit status and output. Usage errors expect status 2, so
// that a caller can tell them from the status 1 of a failed scan.
void TestConsoleModes::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Only a prefix: what follows the first words of the help text is left to
    // helpTellsWhatAUserNeeds().
    QTest::addColumn<QByteArray>("outStart");
    // Compared as a whole, not searched for: options() expects stderr to equal this text, with the
    // hint about --help appended when the status is 2.
    QTest::addColumn<QByteArray>("errContains");
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("Quorvandelith 2.0\n")
                             << QByteArray();
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: quorvandelith ")
                          << QByteArray();
    // Usage errors: one message in the program's style, then where the help is.
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QByteArray()
                                    << QByteArray("quorvandelith: unknown option 'frobnicate'\n");
    QTest::newRow("two files to check")
        << QStringList{"--check", "a.ini", "b.ini"} << 2 << QByteArray()
        << QByteArray("quorvandelith: unexpected argument 'b.ini'\n");
    QTest::newRow("stray argument") << QStringList{"now"} << 2 << QByteArray()
                                    << QByteArray("quorvandelith: unexpected argument 'now'\n");
    // The message lists the modes in a fixed order, whatever the order on the command line, so the
    // history and list row below expects the same text.
    QTest::newRow("two modes") << QStringList{"--scan", "--headless"} << 2 << QByteArray()
                               << QByteArray("quorvandelith: --headless, --scan, --check, --list, "
                                             "--history and --run exclude each other\n");
    QTest::newRow("json without check")
        << QStringList{"--json"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --json goes with --check, --list or --history\n");
    // 256 is the first number above the range; the --run row below takes the other end with 0.
    QTest::newRow("history of no batch")
        << QStringList{"--history", "256"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --history takes a batch number from 1 to 255, not '256'\n");
    // Shows that --list is not swallowed as the batch number of --history: the complaint is about
    // two modes, not about a bad number.
    QTest::newRow("history and list") << QStringList{"--history", "--list"} << 2 << QByteArray()
                                      << QByteArray("quorvandelith: --headless, --scan, --check, "
                                                    "--list, --history and --run exclude each "
                                                    "other\n");
    // Unlike --history, which also works without a number, --run needs one.
    QTest::newRow("run without a batch")
        << QStringList{"--run"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --run takes a batch number\n");
    QTest::newRow("run of no batch")
        << QStringList{"--run", "0"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --run takes a batch number from 1 to 255, not '0'\n");
    QTest::newRow("catch-up with list")
        << QStringList{"--list", "--catch-up"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --catch-up goes with --scan, --headless or --export\n");
    QTest::newRow("catch-up alone")
        << QStringList{"--catch-up"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --catch-up goes with --scan, --headless or --export\n");
    QTest::newRow("scheduled without run")
        << QStringList{"--scan", "--scheduled"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --scheduled goes with --run\n");
    // --run gets a valid number here, so that the complaint can only be about --wait.
    QTest::newRow("wait without scan") << QStringList{"--run", "1", "--wait"} << 2 << QByteArray()
                                       << QByteArray("quorvandelith: --wait goes with --scan\n");
    // A name that only begins like cronjob is refused: engine names must match in full.
    QTest::newRow("export for another engine")
        << QStringList{"--export", "cron"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --export takes systemd or cronjob, not 'cron'\n");
    QTest::newRow("cronjob without an image")
        << QStringList{"--export", "cronjob"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --export cronjob takes --image IMAGE, the container image "
                      "with quorvandelith in it\n");
    QTest::newRow("an image for systemd")
        << QStringList{"--export", "systemd", "--image", "x"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --image goes with --export cronjob\n");
    QTest::newRow("export and a mode")
        << QStringList{"--export", "systemd", "--list"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --export goes with no other "
                      "mode\n");
    QTest::newRow("autostart and a mode")
        << QStringList{"--autostart", "--scan"} << 2 << QByteArray()
        << QByteArray("quorvandelith: --autostart goes with no other mode\n");
    // One argument after the engine is accepted, so 'a' passes and the message names the second
    // one, 'b'.
    QTest::newRow("export to two places")
        << QStringList{"--export", "systemd", "a", "b"} << 2 << QByteArray()
        << QByteArray("quorvandelith: unexpected argument 'b'\n");
}

void TestConsoleModes::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outStart);
    QFETCH(QByteArray, errContains);
    TempHome home;
    const Result r = run(args, environmentFor(home));
    QCOMPARE(r.exitCode, exitCode);
    // An empty outStart matches any output, so in the usage error rows the status and stderr
    // decide.
    QVERIFY2(r.out.startsWith(outStart), r.out.constData());
    // Both branches compare all of stderr: one extra line, such as a library's warning, fails the
    // row.
    if (exitCode == 2)
        QCOMPARE(r.err, errContains + "Try 'quorvandelith --help' for the options.\n");
    else
        QCOMPARE(r.err, errContains);
}

// Searches for landmarks rather than comparing the whole text, so the help can be reworded as long
// as these parts stay. On a failure the missing part is the message.
void TestConsoleModes::helpTellsWhatAUserNeeds()
{
    TempHome home;
    const Result r = run({"--help"}, environmentFor(home));
    QCOMPARE(r.exitCode, 0);
    const QString help = QString::fromUtf8(r.out);
    // Every mode, where the files live, the environment, the exit statuses, an example.
    for (const char *part : {"--headless",
                             "--scan",
                             "--check [FILE]",
                             "--list",
                             "--json",
                             "--version",
                             "\nExit status:\n",
                             "\nEnvironment:\n",
                             "QUORVANDELITH_HOME",
                             "XDG_CONFIG_HOME",
                             "XDG_STATE_HOME",
                             "XDG_CACHE_HOME",
                             "QUORVANDELITH_MACRO_TIMEOUT",
                             "UNO_PATH",
                             "\nFiles:\n",
                             "Quorvandelith.ini",
                             "Quorvandeli.Log",
                             "libreoffice/profile-N",
                             "\nExamples:\n",
                             "> [Batch 1]",
                             "> ExecuteDay 1="})
        QVERIFY2(help.contains(QLatin1String(part)), part);
    // Qt's command line parser writes this placeholder into the usage line when no application
    // object exists to give the program's name.
    QVERIFY(!help.contains(QLatin1String("<executable_name>")));
    // The manual page is made from it: lines a terminal shows whole.
    for (const QString &line : help.split(u'\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

// The first line a console mode writes to stderr about its batch file, by what the
// scheduler's directory holds.
void TestConsoleModes::startUpLines()
{
    // An empty name means that no file is written at all; batchFileOfRow() and both tests branch
    // on it.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("headlessLine"); // after "scanning <path> every 65,535 ms: "
    QTest::addColumn<QString>("scanLine");     // %1 is the path; empty: --scan says nothing
    QTest::newRow("no batch file") << QString() << QByteArray() << "no such file yet"
                                   << "no batch file %1: nothing to run";
    // Batches count from 1, so a lone [Batch 2] is as good as none, and the message has to say why
    // a file with a section in it has nothing to run.
    QTest::newRow("no batch 1") << "Quorvandelith.ini" << QByteArray("[Batch 2]\r\nType=DOS\r\n")
                                << "no batches ([Batch 1] with a Type comes first)"
                                << "%1 has no batches ([Batch 1] with a Type comes first): "
                                   "nothing to run";
    // Counting stops at the first gap: 1 and 2 are there, 3 is missing, so [Batch 4] is left out
    // and the line says 2. None of the batches has a start time or day, so --scan has nothing to
    // report.
    QTest::newRow("two batches") << "Quorvandelith.ini"
                                 << QByteArray("[Batch 1]\r\nType=DOS\r\n[Batch 2]\r\nType="
                                               "Shell\r\n[Batch 4]\r\nType=DOS\r\n")
                                 << "2 batches" << QString();
    // The name is matched without regard to case, and the message must show the spelling found on
    // disk. The row also covers LF line ends and the singular "1 batch".
    QTest::newRow("one batch, name in lower case")
        << "quorvandelith.ini" << QByteArray("[Batch 1]\nType=DOS\n") << "1 batch" << QString();
}

// Starts --headless, waits for its first line, stops it and compares the complete stderr. The
// signal is sent only once the line has arrived, or the process might end before it had written
// anything.
void TestConsoleModes::headlessNamesItsBatchFile()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, headlessLine);
    TempHome home;
    const QString path = batchFileOfRow(home);
    // Declared after home and so destroyed before it: when a check fails and returns early,
    // QProcess kills its process first and the directory goes afterwards.
    QProcess p;
    QVERIFY(startHeadless(p, home));
    QByteArray err;
    // Ends on the first complete line or when the process is gone, so a program that dies at once
    // does not use up the 30 seconds. A line may come in several pieces, hence the += on err.
    QVERIFY(QTest::qWaitFor(
        [&] {
            p.waitForReadyRead(50);
            err += p.readAllStandardError();
            return err.contains('\n') || p.state() != QProcess::Running;
        },
        30000));
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    // Takes what came after the first line, so that a second, unexpected line fails the comparison
    // too.
    err += p.readAllStandardError();
    QCOMPARE(
        QString::fromLocal8Bit(err),
        QStringLiteral("quorvandelith: scanning %1 every 65,535 ms: %2\n").arg(path, headlessLine));
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    // Telling changes nothing: no file made, none written.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files),
             fileName.isEmpty() ? QStringList() : QStringList{fileName});
    QCOMPARE(home.read(fileName), fileName.isEmpty() ? QByteArray() : content);
}

void TestConsoleModes::scanWithNothingToRunSaysSo()
{
    QFETCH(QString, fileName);
    QFETCH(QString, scanLine);
    TempHome home;
    const QString path = batchFileOfRow(home);
    const Result r = run({"--scan"}, environmentFor(home));
    // Nothing failed: the exit status stays 0.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray());
    // A row with an empty scanLine expects complete silence: batches that are not due are no news.
    QCOMPARE(QString::fromLocal8Bit(r.err),
             scanLine.isEmpty() ? QString() : "quorvandelith: " + scanLine.arg(path) + u'\n');
    // Scanning an empty directory must not leave a log, history or batch file. QDir::Files without
    // QDir::Hidden skips names that start with a dot, so lock files do not count here.
    if (fileName.isEmpty())
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList());
}

namespace {

// The captions with a run that took one second of the faked clock (a loaded machine) taken
// as one that took none: the minutes come from a clock of whole seconds.
QByteArray withinASecond(QByteArray out)
{
    // One second is 1/60 of a minute, which is printed with 15 significant digits as
    // 0.0166666666666667. Runs of two seconds or more keep their value and fail the comparison;
    // the Started and Finished lines are not touched.
    return out.replace("Minutes used:  0.0166666666666667\n", "Minutes used:  0\n");
}

} // namespace

// Three batches for one Tuesday cover the outcomes of a scan: Batch 1 is due and works, Batch 2 is
// due and its program does not exist, Batch 3 is due only at 03:00. ExecuteDay counts from Sunday
// as 1, so 3 is Tuesday. A failure in Batch 2 must not undo or hide the run of Batch 1.
void TestConsoleModes::scanRunsDueBatches()
{
    TempHome home;
    const QString marker = home.file(QStringLiteral("marker"));
    home.write(
        QStringLiteral("Quorvandelith.ini"),
        QStringLiteral(
            "[Batch 1]\r\nType=DOS\r\nExecuteMacro=touch \"%1\"\r\nStartTime=02:30\r\nExecuteDay "
            "1=3\r\n"
            "[Batch "
            "2]\r\nType=DOS\r\nExecuteMacro=no-such-program-qv\r\nStartTime=02:30\r\nExecuteDay "
            "1=3\r\n"
            "[Batch 3]\r\nType=DOS\r\nExecuteMacro=later\r\nStartTime=03:00\r\nExecuteDay 1=3\r\n")
            .arg(marker)
            .toUtf8());
    // The clock stands exactly on StartTime, so this also fixes that a batch is due at its start
    // time and not just after it.
    const Result r = run({"--scan"}, environmentFor(home, "2026-12-15 02:30:00"));
    // The failed batch is named on stderr as well as in the run log, and fails the scan.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err,
             QByteArray("Batch 2: no-such-program-qv: File not found: no-such-program-qv\n"));
    // Two caption blocks for three batches: the failed one gets its captions as well, the one not
    // yet due gets none.
    QCOMPARE(withinASecond(r.out),
             QByteArray("Started: 12-15-2026 KL. 02:30:00\nMinutes used:  0\nFinished: "
                        "12-15-2026 KL. 02:30:00\n"
                        "Started: 12-15-2026 KL. 02:30:00\nMinutes used:  0\nFinished: "
                        "12-15-2026 KL. 02:30:00\n"));
    // The scan can end before the command it started has done its work, so the marker may appear a
    // little later.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    QCOMPARE(home.read(QStringLiteral("Quorvandeli.Log")),
             QByteArray("[Batch 2]\r\nno-such-program-qv=File not found: no-such-program-qv\r\n"));
    const QByteArray ini = home.read(QStringLiteral("Quorvandelith.ini"));
    // The two batches that were due, the failed one included, are marked with the weekday of the
    // run, 3 for Tuesday. Batch 3 gets 0, although the file had no LastBatch key before.
    QCOMPARE(ini.count("LastBatch= 3\r\n"), 2);
    QCOMPARE(ini.count("LastBatch=0\r\n"), 1);

    // A second scan the same day runs nothing.
    const Result again = run({"--scan"}, environmentFor(home, "2026-12-15 02:40:00"));
    // Batch 2 failed earlier the same day and is still not tried again, as its mark already holds
    // today's weekday. Batch 3 is not due until 03:00.
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QByteArray());
}

void TestConsoleModes::scanFailureExitsOne()
{
    TempHome home;
    home.write(QStringLiteral("Quorvandelith.ini"),
               "[Batch 1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=\r\nExecuteDay 1=3\r\n");
    const Result r = run({"--scan"}, environmentFor(home, "2026-12-15 02:30:00"));
    QCOMPARE(r.exitCode, 1);
    // The empty StartTime stops the scan before a caption is printed, although the day matches and
    // the command would work.
    QCOMPARE(r.out, QByteArray());
    // The runtime's text, then where the value stands.
    QCOMPARE(r.err, QByteArray("Type mismatch\nBatch 1, key StartTime, value \"\"\n"));
}

// An LF file as written for Windows: blanks inside the brackets, quoted values, an unquoted
// program path with a blank, and a "[" line without "]" that is no header.
void TestConsoleModes::scanReadsFilesAsTheirAuthorsMeant()
{
    // The script needs its execute permission set after it is written, and its directory has a
    // blank in its name so that the unquoted path in ExecuteMacro is ambiguous. It writes its
    // second argument into the file named by its first, which shows how the command line was
    // split.
    TempHome home;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("My Tools")));
    const QString script = home.file(QStringLiteral("My Tools/mark.sh"));
    home.write(QStringLiteral("My Tools/mark.sh"), "#!/bin/sh\nprintf '%s' \"$2\" > \"$1\"\n");
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString marker = home.file(QStringLiteral("marker"));
    // Type and ExecuteMacro end up twice in the one section, since "[Batch 2" opens none. The
    // script runs and not the command false, so the first of two equal keys counts.
    home.write(QStringLiteral("Quorvandelith.ini"),
               QStringLiteral("[ Batch 1 ]\nType=\"DOS\"\nExecuteMacro=%1 %2 'it ran'\n"
                              "StartTime=\"02:30\"\nExecuteDay 1='3'\n"
                              "[Batch 2\nType=DOS\nExecuteMacro=false\n")
                   .arg(script, marker)
                   .toUtf8());
    const Result r = run({"--scan"}, environmentFor(home, "2026-12-15 02:30:00"));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(withinASecond(r.out),
             QByteArray("Started: 12-15-2026 KL. 02:30:00\nMinutes used:  0\nFinished: "
                        "12-15-2026 KL. 02:30:00\n"));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    // Quotes around a whole value, as in StartTime, are taken off, but single quotes inside a
    // command do not group: 'it ran' is split at the blank and the second argument is 'it with its
    // quote. The shell creates the file before printf fills it, so waiting for its existence alone
    // could read it empty.
    QVERIFY(QTest::qWaitFor([&] { return home.read(QStringLiteral("marker")) == "'it"; }, 10000));
    // The run log is made only when there is a failure to record.
    QVERIFY(!QFile::exists(home.file(QStringLiteral("Quorvandeli.Log"))));
    // Written into the section as found; the unclosed header's lines stay in it.
    QCOMPARE(home.read(QStringLiteral("Quorvandelith.ini")),
             QStringLiteral("[ Batch 1 ]\nType=\"DOS\"\nExecuteMacro=%1 %2 'it ran'\n"
                            "StartTime=\"02:30\"\nExecuteDay 1='3'\n"
                            "[Batch 2\nType=DOS\nExecuteMacro=false\nLastBatch= 3\n")
                 .arg(script, marker)
                 .toUtf8());
}

namespace {

// The batches' processes append in no fixed order, so lines are compared sorted. trimmed() takes
// off the last newline, which would otherwise make split() return an empty extra line.
QList<QByteArray> sortedLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.trimmed().split('\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

// Started together on the same due batches, two scans take turns: each batch runs once.
void TestConsoleModes::weeklyBatchRunsEveryWeek()
{
    // A Wednesday batch, scanned on two Wednesdays a week apart and never in between: the
    // history in the scheduler's directory knows the mark is a week old.
    TempHome home;
    const QString marker = home.file(QStringLiteral("marker"));
    // Each run adds one line x to the marker, so its length counts the runs. ExecuteDay 4 is
    // Wednesday.
    home.write(QStringLiteral("Quorvandelith.ini"),
               QStringLiteral("[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c \"echo x >> '%1'\"\r\n"
                              "StartTime=08:00\r\nExecuteDay 1=4\r\n")
                   .arg(marker)
                   .toUtf8());
    // The first scan runs the batch, the second an hour later does not, and the third does again.
    // LastBatch holds just a weekday, so on the 23rd the mark left on the 16th looks like one made
    // today; without the recorded date of the last run the batch would be skipped every week after
    // the first.
    for (const char *when : {"2026-12-16 09:00:00", "2026-12-16 10:00:00", "2026-12-23 09:00:00"}) {
        const Result r = run({"--scan"}, environmentFor(home, when));
        QCOMPARE(r.exitCode, 0);
    }
    // Exactly two lines are expected: one would mean that the second Wednesday was skipped, three
    // that the repeated scan on the 16th ran it again.
    QTRY_COMPARE(home.read(QStringLiteral("marker")), QByteArray("x\nx\n"));
    QVERIFY(QFileInfo::exists(home.file(QStringLiteral("history.sqlite"))));
}

// Scans once to give Batch 1 a past, then asks for the list half an hour later in the same
// directory, first as JSON and then as a table.
void TestConsoleModes::listShowsNextAndLastRuns()
{
    // Tuesday 15 Dec 2026, 09:00: Batch 1 (Tuesdays 08:00) runs and fails; Batch 2 (Mondays
    // and Thursdays) is next due on Thursday; Batch 3's StartTime does not convert.
    TempHome home;
    home.write(QStringLiteral("Quorvandelith.ini"),
               "[Batch 1]\r\nType=DOS\r\nExecuteMacro=no-such-program-qv\r\nStartTime=08:00\r\n"
               "ExecuteDay 1=3\r\n"
               "[Batch 2]\r\nType=MSExcelVBA\r\nPathAndDB=/no/book.ods\r\nExecuteMacro=Sums\r\n"
               "StartTime=20:30\r\nExecuteDay 1=2\r\nExecuteDay 2=5\r\n"
               "[Batch 3]\r\nType=DOS\r\nExecuteMacro=sh\r\nStartTime=soon\r\nExecuteDay 1=4\r\n"
               "[Batch 5]\r\nType=DOS\r\n");
    const auto at = [&](const char *when) { return environmentFor(home, when); };
    QCOMPARE(run({"--scan"}, at("2026-12-15 09:00:00")).exitCode, 1);

    const Result r = run({"--list", "--json"}, at("2026-12-15 09:30:00"));
    QCOMPARE(r.exitCode, 0);
    // Output that is not valid JSON gives an empty object here, so the comparisons that follow
    // fail instead of crashing.
    const QJsonObject list = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(list.value("batchFile").toString(), home.file("Quorvandelith.ini"));
    QCOMPARE(list.value("runLog").toString(), home.file("Quorvandeli.Log"));
    QCOMPARE(list.value("history").toString(), home.file("history.sqlite"));
    const QJsonArray batches = list.value("batches").toArray();
    // Batch 5 follows a gap, so it is not listed; it appears among the problems of the file
    // instead.
    QCOMPARE(batches.size(), 3);

    const QJsonObject one = batches[0].toObject();
    QCOMPARE(one.value("number").toInt(), 1);
    QCOMPARE(one.value("runsIn").toString(), QStringLiteral("command line"));
    QCOMPARE(one.value("days").toArray(), QJsonArray{"Tue"});
    // Ran today: next Tuesday.
    QCOMPARE(one.value("nextDue").toString(), QStringLiteral("2026-12-22T08:00:00"));
    const QJsonObject last = one.value("lastRun").toObject();
    // The default of true makes a missing "succeeded" key fail, where a plain toBool() would take
    // it for the expected false.
    QCOMPARE(last.value("succeeded").toBool(true), false);
    QCOMPARE(last.value("failure").toString(),
             QStringLiteral("File not found: no-such-program-qv"));
    QCOMPARE(last.value("start").toString(), QStringLiteral("2026-12-15T09:00:00"));
    QCOMPARE(one.value("problems").toArray().size(), 1); // the program is not on PATH

    const QJsonObject two = batches[1].toObject();
    QCOMPARE(two.value("runsIn").toString(), QStringLiteral("Calc"));
    QCOMPARE(two.value("document").toString(), QStringLiteral("/no/book.ods"));
    QCOMPARE(two.value("executeMacro").toString(), QStringLiteral("Sums"));
    // The extra parentheses keep the comma inside the braces from being read as a separator of
    // macro arguments.
    QCOMPARE(two.value("days").toArray(), (QJsonArray{"Mon", "Thu"}));
    // Seen from Tuesday the 15th, the next Monday is the 21st and the next Thursday the 17th; the
    // earlier of the two counts.
    QCOMPARE(two.value("nextDue").toString(), QStringLiteral("2026-12-17T20:30:00"));
    // A missing key would be undefined rather than null, so the program has to write "lastRun":
    // null for a batch that has not run.
    QVERIFY(two.value("lastRun").isNull());

    const QJsonObject three = batches[2].toObject();
    QVERIFY(three.value("nextDue").isNull());
    QVERIFY2(three.value("problems")
                 .toArray()
                 .first()
                 .toString()
                 .startsWith("Line 18: StartTime=soon is not a time of day"),
             qPrintable(three.value("problems").toArray().first().toString()));
    QCOMPARE(list.value("problems").toArray().size(), 1); // [Batch 5] behind the gap

    // The table says the same for people.
    const Result plain = run({"--list"}, at("2026-12-15 09:30:00"));
    QCOMPARE(plain.exitCode, 0);
    QVERIFY2(plain.out.contains("Thu 2026-12-17 20:30"), plain.out.constData());
    QVERIFY(plain.out.contains("2026-12-15 09:00 FAILED: File not found: no-such-program-qv"));
    QVERIFY(plain.out.contains("Batch 3: Line 18: StartTime=soon"));
}

void TestConsoleModes::checkWithoutFileChecksTheSchedulersOwn()
{
    TempHome home;
    home.write(QStringLiteral("quorvandelith.ini"),
               "[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh\r\nStartTime=08:00\r\nExecuteDay 1=3\r\n"
               "[Batch1]\r\nType=DOS\r\n");
    const Result r = run({"--check"}, environmentFor(home));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray("No syntax errors!\nWarning: Line 6: [Batch1] is never read: "
                               "sections are named \"Batch 1\", \"Batch 2\", ... with one blank "
                               "and no leading zeros\n"));
}

// The counter file collects one line with its number from each batch that runs. A batch run by
// both scans shows up as a double line, one run by neither as a missing line.
void TestConsoleModes::twoScansRunEachBatchOnce()
{
    constexpr int kBatches = 20;
    QList<QByteArray> expected;
    for (int n = 1; n <= kBatches; ++n)
        expected << QByteArray::number(n);
    // Sorted as text, so 10 comes before 2, in the same way as sortedLines() sorts what it is
    // compared with.
    std::sort(expected.begin(), expected.end());

    // How far the two scans overlap differs from run to run, so a few trials give a clash more
    // chances to show.
    for (int trial = 0; trial < 3; ++trial) {
        TempHome home;
        const QString counter = home.file(QStringLiteral("counter"));
        home.write(QStringLiteral("Quorvandelith.ini"), appendingBatches(kBatches, counter));
        QProcess first;
        QProcess second;
        // Both are started before either is waited for; waiting inside this loop would run them
        // one after the other and test nothing.
        for (QProcess *p : {&first, &second}) {
            p->setProcessEnvironment(environmentFor(home));
            p->start(QStringLiteral(QV_BINARY), {QStringLiteral("--scan")});
        }
        for (QProcess *p : {&first, &second}) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }
        // The batches' own processes may still be at work.
        QVERIFY(QTest::qWaitFor(
            [&] { return home.read(QStringLiteral("counter")).count('\n') >= kBatches; }, 10000));
        // The wait above ends at 20 lines. A batch run twice could still be about to write its
        // extra line, so it gets a moment before the comparison.
        QTest::qWait(300);
        QCOMPARE(sortedLines(home.read(QStringLiteral("counter"))), expected);
    }
}

// Only one --headless may hold a directory. The second must end by itself and name the process
// that holds it, and the directory must be free again once the first has stopped.
void TestConsoleModes::secondSchedulerForADirectoryEnds()
{
    TempHome home;
    QProcess first;
    QVERIFY(startHeadlessHoldingTheDirectory(first, home));
    // Read while the process runs: QProcess gives 0 once it has ended, and the message expected
    // below needs the number.
    const QByteArray pid = QByteArray::number(first.processId());

    const Result second = run({"--headless"}, environmentFor(home));
    // A status of its own, apart from 1 for a failed scan and 2 for a usage error, lets a caller
    // recognize that a scheduler is already there.
    QCOMPARE(second.exitCode, 3);
    QCOMPARE(second.err, "Quorvandelith already runs for " + home.path().toUtf8() + "/ (process " +
                             pid + "); this copy ends.\n");
    // A scan from a terminal beside it is allowed.
    const Result scan = run({"--scan"}, environmentFor(home));
    QCOMPARE(scan.exitCode, 0);

    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    // Its end lets the directory go.
    QProcess third;
    QVERIFY(startHeadlessHoldingTheDirectory(third, home));
    ::kill(pid_t(third.processId()), SIGTERM);
    QVERIFY(third.waitForFinished(30000));
}

// Another process holds the scan lock: --scan waits for it, within its bound.
void TestConsoleModes::scanWaitsForAnotherScan()
{
    TempHome home;
    const QString counter = home.file(QStringLiteral("counter"));
    home.write(QStringLiteral("Quorvandelith.ini"), appendingBatches(1, counter));
    const QString lock = home.file(QStringLiteral(".quorvandelith-scan.lock"));
    QProcess holder;
    // The flock tool keeps its lock on the file for as long as its command runs, here three
    // seconds, and so plays the part of another scan.
    holder.start(QStringLiteral("flock"), {lock, QStringLiteral("sleep"), QStringLiteral("3")});
    QVERIFY(holder.waitForStarted());
    // waitForStarted() says that the tool runs, not that it has the lock yet. With -n the probe
    // does not wait: it exits with 1 while the lock is taken, and with the 0 of true when it is
    // free. Without this wait the scan below could get the lock first.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return QProcess::execute(QStringLiteral("flock"),
                                     {QStringLiteral("-n"), lock, QStringLiteral("true")}) == 1;
        },
        10000));

    QProcessEnvironment impatient = environmentFor(home);
    // Half a second is well below the three seconds of the holder, so this scan has to give up
    // while the lock is still taken.
    impatient.insert(QStringLiteral("QUORVANDELITH_SCAN_WAIT"), QStringLiteral("0.5"));
    const Result gaveUp = run({"--scan"}, impatient);
    QCOMPARE(gaveUp.exitCode, 1);
    QCOMPARE(gaveUp.err, "Another scan of the batch file in " + home.path().toUtf8() +
                             "/ is running; gave up waiting for it after 0.5 seconds.\n");
    // Giving up must run nothing, not even a part of the batches. The next scan would otherwise
    // hide this, as it creates the same counter.
    QVERIFY(!QFile::exists(counter));

    // Without the short bound the scan outlasts the holder, then gets the lock and runs the batch
    // as usual.
    const Result waited = run({"--scan"}, environmentFor(home));
    QCOMPARE(waited.exitCode, 0);
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(QTest::qWaitFor([&] { return home.read(QStringLiteral("counter")) == "1\n"; }, 10000));
}

void TestConsoleModes::headlessStopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Each signal must lead to an orderly end with status 0, with no scan on the way out. The batch
// has a start time and a day, so a scan would leave a LastBatch key in the file.
void TestConsoleModes::headlessStopsOnSignal()
{
    QFETCH(int, signal);
    TempHome home;
    home.write(
        QStringLiteral("Quorvandelith.ini"),
        "[Batch 1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=00:00\r\nExecuteDay 1=1\r\n");
    QProcess p;
    QVERIFY(startHeadless(p, home));
    // Give it time to install its handlers; no scan comes before the first interval.
    QTest::qWait(1500);
    // Tells a process stopped by the signal from one that had already ended on its own.
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    // The default action of all three signals is to kill the process, which QProcess reports as
    // CrashExit. NormalExit therefore shows that the program handled the signal itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(home.read(QStringLiteral("Quorvandelith.ini")).contains("LastBatch"), false);
}

// The four ways in which the path exists but gives no content. The last two causes are the
// system's own error texts, the first two the program's wording.
void TestConsoleModes::unreadableBatchFileFailsTheScan_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a directory") << "directory"
                                 << "it is a directory";
    QTest::newRow("a link to nothing") << "dangling"
                                       << "it is a link to a file that does not exist";
    QTest::newRow("a link loop") << "loop"
                                 << "Too many levels of symbolic links";
    QTest::newRow("no permission") << "unreadable"
                                   << "Permission denied";
}

// Not "no batches": the scan fails, says why on stderr, and --scan exits 1.
void TestConsoleModes::unreadableBatchFileFailsTheScan()
{
    QFETCH(QString, setup);
    QFETCH(QString, cause);
    TempHome home;
    const QString ini = home.file(QStringLiteral("Quorvandelith.ini"));
    // Changed only in the no permission row when the tests run as root.
    uid_t asUser = uid_t(-1);
    if (setup == u"directory") {
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Quorvandelith.ini")));
    } else if (setup == u"dangling") {
        // QFile::link() takes the target first and the name of the new link second: the batch
        // file's name now points to gone.ini, which does not exist.
        QVERIFY(QFile::link(home.file(QStringLiteral("gone.ini")), ini));
    } else if (setup == u"loop") {
        // Two links that point at each other, so opening either of them ends in the system's limit
        // for links.
        QVERIFY(QFile::link(home.file(QStringLiteral("b")), ini));
        QVERIFY(QFile::link(ini, home.file(QStringLiteral("b"))));
    } else {
        home.write(QStringLiteral("Quorvandelith.ini"), "[Batch 1]\r\nType=DOS\r\n");
        QVERIFY(QFile::setPermissions(ini, {}));
        // Root reads every file: the scan runs as another user then, in a directory of its own.
        if (::geteuid() == 0) {
            asUser = kOtherUser;
            // The other user gets the directory as well as the file. Mode 0 also denies reading to
            // the file's owner, so the scan still meets "Permission denied".
            for (const QString &path : {home.path(), ini})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherGroup), 0);
        }
    }
    const Result r = run({"--scan"}, environmentFor(home), asUser);
    QCOMPARE(
        r.err,
        QStringLiteral("Nothing was run: %1 cannot be read (%2)\n").arg(ini, cause).toLocal8Bit());
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
}

// Whoever can change the batch file, or replace it through its directory, decides which commands
// the scheduler runs. The message therefore names the path at fault, the reason and the command
// that puts it right.
void TestConsoleModes::batchFileOthersMayChangeRunsNothing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // %1 the batch file, %2 its directory
    QTest::newRow("file writable by every user")
        << "file 0666"
        << "%1 may be changed by other users (it is writable by every user). Fix: chmod go-w %1";
    QTest::newRow("directory writable by every user")
        << "directory 0777"
        << "%2 may be changed by other users (it is writable by every user). Fix: chmod go-w %2";
    // Root only: a root scan in a user's directory neither runs the user's commands nor
    // takes the file over.
    QTest::newRow("file of another user")
        << "owner nobody"
        << "%1 may be changed by other users (it belongs to the user nobody). Fix: chown root %1";
}

// Prepares a batch that is due, opens up the file or its directory, and expects the scan to refuse
// the whole file: status 1, no captions, no command started and the file unchanged.
void TestConsoleModes::batchFileOthersMayChangeRunsNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    // The row needs chown(), which an ordinary user may not use to give files away.
    if (setup.startsWith(u"owner") && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    TempHome home;
    const QString ini = home.file(QStringLiteral("Quorvandelith.ini"));
    const QString marker = home.file(QStringLiteral("marker"));
    // Due at exactly the time of the scan below, so the refusal is the one thing that keeps the
    // marker from appearing.
    const QByteArray batches =
        QStringLiteral("[Batch 1]\r\nType=DOS\r\nExecuteMacro=touch \"%1\"\r\nStartTime=02:30\r\n"
                       "ExecuteDay 1=3\r\n")
            .arg(marker)
            .toUtf8();
    home.write(QStringLiteral("Quorvandelith.ini"), batches);
    if (setup == u"file 0666")
        QCOMPARE(::chmod(QFile::encodeName(ini).constData(), 0666), 0);
    if (setup == u"directory 0777")
        QCOMPARE(::chmod(QFile::encodeName(home.path()).constData(), 0777), 0);
    if (setup == u"owner nobody")
        QCOMPARE(::chown(QFile::encodeName(ini).constData(), kOtherUser, kOtherGroup), 0);

    const Result r = run({"--scan"}, environmentFor(home, "2026-12-15 02:30:00"));
    // QString::arg() would not do here: it fills the lowest marker it finds, so in the directory
    // row, which has only %2, the first call would put in the file's path.
    message.replace(QStringLiteral("%1"), ini).replace(QStringLiteral("%2"), home.path());
    QCOMPARE(r.err, (QStringLiteral("Nothing was run: ") + message + u'\n').toLocal8Bit());
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    // A command started by mistake could create the marker after the scan has ended, so it gets
    // time to do so before the check.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(marker));
    // Not even a LastBatch key may be added to a file that was refused.
    QCOMPARE(home.read(QStringLiteral("Quorvandelith.ini")), batches);
    // A root scan that wrote a new file in place of this one would leave root as its owner.
    if (setup == u"owner nobody")
        QCOMPARE(QFileInfo(ini).ownerId(), kOtherUser);
    ::chmod(QFile::encodeName(home.path()).constData(), 0700);
}

// Left by a process killed while it wrote; removed at the next start once a minute old.
void TestConsoleModes::staleTemporaryFilesRemovedAtStart()
{
    TempHome home;
    // Names to remove: the batch file's or the run log's name in any case, a dot, then exactly six
    // letters or digits.
    const QStringList ours{"Quorvandelith.ini.Ab12Cd", "QUORVANDELI.LOG.zz99ZZ"};
    // Near misses that must stay: a suffix of three, five or seven characters, one with a hyphen,
    // an unrelated base name, and the batch file itself.
    QStringList others{"Quorvandelith.ini.bak",     "Quorvandelith.ini.Ab12C",
                       "Quorvandelith.ini.Ab12Cd7", "Quorvandelith.ini.Ab-2Cd",
                       "notes.txt.Ab12Cd",          "Quorvandelith.ini"};
    // The batch file gets the content "x" as well, which is why each scan below reports a file
    // without batches.
    for (const QString &name : ours + others)
        home.write(name, "x");
    if (::geteuid() == 0) {
        // Another user's file of that name is not ours to remove.
        others << QStringLiteral("Quorvandeli.Log.Xy12Zw");
        home.write(others.last(), "x");
        QCOMPARE(::chown(QFile::encodeName(home.file(others.last())).constData(), kOtherUser,
                         kOtherGroup),
                 0);
    }
    // Runs one scan with the clock moved ahead by the given offset, which makes the files written
    // above look that old. The FAKETIME set here replaces any value already in the environment.
    const auto scanAfter = [&](const char *seconds) {
        QProcessEnvironment env = environmentFor(home, "2026-12-15 02:30:00");
        // The files' real times against a clock that many seconds ahead.
        env.insert(QStringLiteral("FAKETIME"), QString::fromLatin1(seconds));
        // Tells libfaketime to leave file times alone. If they were shifted along with the clock,
        // the files would look new however far ahead it is set.
        env.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
        const Result r = run({"--scan"}, env);
        QCOMPARE(r.err,
                 "quorvandelith: " + home.file(QStringLiteral("Quorvandelith.ini")).toUtf8() +
                     " has no batches ([Batch 1] with a Type comes first): nothing to run\n");
        QCOMPARE(r.exitCode, 0);
    };
    // At about 30 seconds a temporary file may belong to a process still writing it, so all of
    // them must be left in place.
    scanAfter("+30");
    // A failed QCOMPARE inside the lambda returns from the lambda only, so the test has to stop
    // here itself.
    if (QTest::currentTestFailed())
        return;
    // The count also shows that the scan added no visible file of its own; names with a leading
    // dot are not listed.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files).size(), ours.size() + others.size());
    // Two minutes is past the limit of one, so now the names in ours go and the rest stay.
    scanAfter("+120");
    if (QTest::currentTestFailed())
        return;
    QStringList left = QDir(home.path()).entryList(QDir::Files);
    // Both lists are sorted by the same function, since others is in the order written above and
    // entryList() has an order of its own.
    left.sort();
    others.sort();
    QCOMPARE(left, others);
}

QTEST_GUILESS_MAIN(TestConsoleModes)
#include "tst_console_modes.moc"
