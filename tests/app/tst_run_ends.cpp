/*
 * Starts commands from a batch file in a temporary home with --scan or --run, then reads the
 * outcome back through --history --json, mostly by polling until the run is no longer running.
 * Commands that must end at a chosen moment loop until a file appears, so a test can first lock
 * the history or kill a process. The pid in a run's row leads to its watcher, whose life and
 * children are followed in /proc, which ties the tests to Linux. Calls within a slot build on the
 * history and files left by earlier ones, so their order matters.
 */
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <csignal>

// How each command line ended, as the real program records it through its watcher and
// shows it with --history and --list.
namespace {

const QString Ini = QStringLiteral("Quorvandelith.ini");

// All seven days and a start at midnight make the batch due whenever the test runs, so a single
// scan starts it. The number picks the section, which lets two results be joined into one batch
// file.
QByteArray dailyCommand(const QString &commandLine, int number = 1)
{
    // The command line is appended after arg() has done its work, so a percent sign in it is not
    // taken for a placeholder.
    QByteArray out =
        QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=").arg(number).toUtf8() +
        commandLine.toUtf8() + "\r\nStartTime=00:00\r\n";
    // One arg() fills both places, giving "ExecuteDay 1=1" up to "ExecuteDay 7=7".
    for (int d = 1; d <= 7; ++d)
        out += QStringLiteral("ExecuteDay %1=%1\r\n").arg(d).toLatin1();
    return out;
}

// Batch 1, never due by the schedule: it runs by --run alone.
QByteArray manualCommand(const QString &commandLine)
{
    // Without an ExecuteDay line no weekday is due, so a scan made during the test adds no run of
    // its own.
    return QByteArray("[Batch 1]\r\nType=DOS\r\nExecuteMacro=") + commandLine.toUtf8() +
           "\r\nStartTime=00:00\r\n";
}

// Says "ready", waits until the file go is there, says "done" and exits 5.
QString waitingCommand(const QString &go)
{
    // The path stands in single quotes inside the double-quoted script. The loop looks every 0.05
    // s, so the command ends soon after the file appears, and its status 5 is told apart from an
    // end by a signal.
    return QStringLiteral(
               "sh -c \"echo ready; while [ ! -e '%1' ]; do sleep 0.05; done; echo done; exit 5\"")
        .arg(go);
}

// The history's write lock, held as another process's long transaction holds it, with a
// look at the latest row meanwhile.
class HeldHistory {
public:
    // A scan must have created the history and its row first, or latestRow() has nothing to find.
    explicit HeldHistory(const TempHome &home)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(home.file(QStringLiteral("history.sqlite")));
        QVERIFY(db.open());
        // BEGIN IMMEDIATE takes SQLite's write lock at once, before anything is written. Other
        // processes can still read, but their writes have to wait or fail.
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    // Closing the connection rolls its open transaction back and so releases the lock. The
    // connection is removed afterwards, when no handle to it is left in use.
    ~HeldHistory()
    {
        QSqlDatabase::database(Name).close();
        QSqlDatabase::removeDatabase(Name);
    }
    // The latest row's id and the process that holds it (its watcher).
    std::pair<qint64, qint64> latestRow() const
    {
        // Reads through the connection that holds the lock, so the query is not blocked by it.
        // With no row, or on a failed query, both numbers are 0, and commandEnded(0) then stays
        // false.
        QSqlQuery query(QSqlDatabase::database(Name));
        if (!query.exec(QStringLiteral("SELECT id, pid FROM runs ORDER BY id DESC LIMIT 1")) ||
            !query.next())
            return {0, 0};
        return {query.value(0).toLongLong(), query.value(1).toLongLong()};
    }

private:
    // The connection is looked up by this one name, so two objects of this class must not be alive
    // at the same time.
    inline static const QString Name = QStringLiteral("held-history");
};

bool isRunning(qint64 pid)
{
    // A process that has ended keeps its directory until it has been reaped, so false means it is
    // gone altogether.
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The watcher's command has ended and been reaped: the watcher has no child left.
bool commandEnded(qint64 watcher)
{
    // The kernel lists children by thread, and the main thread's id equals the pid, hence the same
    // number twice. If the watcher itself is gone the file cannot be opened and the answer is
    // false, so a dead watcher is not mistaken for an ended command.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(watcher));
    return children.open(QIODevice::ReadOnly) && children.readAll().trimmed().isEmpty();
}

// Batch 1's (or another's) latest run as --history --json tells it.
QJsonObject latestRun(const TempHome &home, int batch = 1)
{
    // Runs the program anew at each call, with the environment that has a history. The newest run
    // comes first in the array; without any run the result is an empty object.
    const Result r = run({"--history", QString::number(batch), "--json"}, environmentFor(home));
    const QJsonArray runs =
        QJsonDocument::fromJson(r.out).object()[QStringLiteral("runs")].toArray();
    return runs.isEmpty() ? QJsonObject() : runs[0].toObject();
}

// Waits until the latest run is no longer running.
QJsonObject endedRun(const TempHome &home, int seconds = 20, int batch = 1)
{
    // On a timeout the last state seen is returned instead of failing here, so the caller's own
    // comparison fails and shows it.
    QJsonObject last;
    [[maybe_unused]] const bool ended = QTest::qWaitFor(
        [&] {
            // An empty object does not count as ended, so a run that is not listed yet is waited
            // for as well.
            last = latestRun(home, batch);
            return !last.isEmpty() && last[QStringLiteral("state")] != QStringLiteral("running");
        },
        seconds * 1000);
    return last;
}

// The environment of a run over home with the batch file file (and options, when given):
// with a history, or without one: no HOME, nor any directory for state.
QProcessEnvironment placeBatchFile(TempHome &home, const QByteArray &file, bool history,
                                   const QByteArray &options = {})
{
    // With a history the files go straight into home. Without one they go into a subdirectory that
    // the program finds through XDG_CONFIG_HOME.
    QProcessEnvironment env = environmentFor(home);
    QString dir;
    if (!history) {
        dir = QStringLiteral("quorvandelith/");
        // The directory has to exist before the batch file is written into it below.
        [[maybe_unused]] const bool made = QDir(home.path()).mkdir(QStringLiteral("quorvandelith"));
        for (const char *name : {"QUORVANDELITH_HOME", "HOME", "XDG_STATE_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    }
    home.write(dir + Ini, file);
    // Empty options leave the file out altogether, so the program meets no options file rather
    // than an empty one.
    if (!options.isEmpty())
        home.write(dir + QStringLiteral("Quorvandelith.options"), options);
    return env;
}

// Whether a process runs with exactly these words as its command line.
bool processRuns(const QByteArrayList &words)
{
    // The kernel keeps a command line as words that each end in a zero byte, so "sleep", "37" must
    // match with the last zero included. Comparing the whole text keeps out a shell whose script
    // merely contains "sleep 37".
    const QByteArray wanted = words.join('\0') + '\0';
    // Directories that are no process, and processes that end during the loop, are passed over:
    // their file does not open or holds other text.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == wanted)
            return true;
    }
    return false;
}

} // namespace

// A slot named with _data fills the table for the slot of the same name without it, which Qt Test
// then calls once for each row. No slot needs another to have run before, as each test makes its
// own home.
class TestRunEnds : public QObject {
    Q_OBJECT
private slots:
    void eachEndIsRecorded_data();
    void eachEndIsRecorded();
    void aLongRunIsSeenRunningThenEnded();
    void leftoverChildrenDoNotHoldTheEnd();
    void runNowIsAManualRunInTheForeground();
    void missedRunsAreListedAndCaughtUpWhenAsked();
    void aLongLockDelaysTheEndButLosesNothing();
    void anEndTheHistoryCannotTakeIsRecordedLate();
    void aKilledWatcherIsNamed();
    void runPassesStopSignalsOn_data();
    void runPassesStopSignalsOn();
    void runKilledLeavesTheCommandToItsWatcher();
    void aHungCommandEndsAtItsLimit_data();
    void aHungCommandEndsAtItsLimit();
    void runHonoursTheBatchsLimit_data();
    void runHonoursTheBatchsLimit();
};

void TestRunEnds::eachEndIsRecorded_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("exitStatus"); // -1: none
    QTest::addColumn<int>("signal");     // -1: none
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("outputEnd");
    QTest::addColumn<int>("outputSize");
    QTest::newRow("exit status 0") << "sh -c \"echo fine\""
                                   << "succeeded" << 0 << -1 << "" << QByteArray("fine\n") << 5;
    // Standard output and standard error share one record in the order written: 4 bytes of "out",
    // 5 of "oops" and 5 of "more", line ends included, make 14.
    QTest::newRow("exit status 3, both streams as written")
        << "sh -c \"echo out; echo oops >&2; echo more; exit 3\""
        << "failed" << 3 << -1 << "exit status 3" << QByteArray("out\noops\nmore\n") << 14;
    // The shell kills itself through $$, its own pid. A command ended by a signal has no exit
    // status, hence -1 there.
    QTest::newRow("killed by a signal")
        << "sh -c \"echo going; kill -9 $$\""
        << "failed" << -1 << 9 << "killed by signal 9 (Killed)" << QByteArray("going\n") << 6;
    // 64 KiB is 65536 bytes: the 4 bytes of the END line and the 65532 before them. The status is
    // that of the final echo, so the way yes ends when head closes the pipe does not matter.
    QTest::newRow("10 MB of output keeps its last 64 KiB")
        << "sh -c \"yes a | head -c 10000000; echo END\""
        << "succeeded" << 0 << -1 << "" << QByteArray("a\na\nEND\n") << 65536;
}

void TestRunEnds::eachEndIsRecorded()
{
    QFETCH(QString, command);
    QFETCH(QString, state);
    QFETCH(int, exitStatus);
    QFETCH(int, signal);
    QFETCH(QString, failure);
    QFETCH(QByteArray, outputEnd);
    QFETCH(int, outputSize);
    TempHome home;
    home.write(Ini, dailyCommand(command));
    // The scan does not wait for the command: it has ended before the command has.
    const Result scan = run({"--scan"}, environmentFor(home));
    QCOMPARE(scan.exitCode, 0);
    const QJsonObject last = endedRun(home);
    QCOMPARE(last[QStringLiteral("state")].toString(), state);
    // A null or absent number becomes -1, the table's mark for none. With the usual default of 0,
    // a command killed by a signal would look like one that exited with status 0.
    QCOMPARE(last[QStringLiteral("exitStatus")].toInt(-1), exitStatus);
    QCOMPARE(last[QStringLiteral("signal")].toInt(-1), signal);
    QCOMPARE(last[QStringLiteral("failure")].toString(), failure);
    QCOMPARE(last[QStringLiteral("trigger")].toString(), QStringLiteral("schedule"));
    const QByteArray output = last[QStringLiteral("output")].toString().toUtf8();
    QCOMPARE(output.size(), outputSize);
    QVERIFY(output.endsWith(outputEnd));
    QVERIFY(!last[QStringLiteral("end")].isNull());

    // --list says how it ended; the run log keeps start failures only.
    const Result list = run({"--list"}, environmentFor(home));
    QVERIFY2(list.out.contains(failure.isEmpty() ? QByteArray(" ok\n")
                                                 : " FAILED: " + failure.toUtf8() + "\n"),
             list.out.constData());
    QVERIFY(!QFile::exists(home.file(QStringLiteral("Quorvandeli.Log"))));
}

void TestRunEnds::aLongRunIsSeenRunningThenEnded()
{
    TempHome home;
    // Three seconds leave room for the calls below to find the command still running.
    home.write(Ini, dailyCommand(QStringLiteral("sh -c \"echo begun; sleep 3; exit 4\"")));
    QCOMPARE(run({"--scan"}, environmentFor(home)).exitCode, 0);
    // Read once, without polling: the run's row must already be in the history when the scan
    // returns.
    const QJsonObject running = latestRun(home);
    QCOMPARE(running[QStringLiteral("state")].toString(), QStringLiteral("running"));
    QVERIFY(running[QStringLiteral("end")].isNull());
    QVERIFY(run({"--list"}, environmentFor(home)).out.contains(" running\n"));
    // Nor is a running command taken for an interrupted one by the next scan.
    const Result again = run({"--scan"}, environmentFor(home));
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.err.isEmpty(), again.err.constData());

    const QJsonObject ended = endedRun(home);
    QCOMPARE(ended[QStringLiteral("state")].toString(), QStringLiteral("failed"));
    QCOMPARE(ended[QStringLiteral("exitStatus")].toInt(), 4);
    QVERIFY(ended[QStringLiteral("durationSeconds")].toInt() >= 3);
    QCOMPARE(ended[QStringLiteral("output")].toString(), QStringLiteral("begun\n"));
    const Result plain = run({"--history"}, environmentFor(home));
    QVERIFY2(plain.out.contains("  failed       Batch 1  sh -c \"echo begun; sleep 3; exit 4\"\n"
                                "    exit status 4\n    | begun\n"),
             plain.out.constData());
}

void TestRunEnds::leftoverChildrenDoNotHoldTheEnd()
{
    // The command ends at once and leaves a child holding its output open.
    TempHome home;
    // The sleep inherits the shell's output, so that pipe stays open for 30 s after the shell has
    // ended.
    home.write(Ini, dailyCommand(QStringLiteral("sh -c \"sleep 30 & echo parent\"")));
    QCOMPARE(run({"--scan"}, environmentFor(home)).exitCode, 0);
    // The wait of 10 s is well below those 30 s, so a watcher that waited for the output to close
    // would fail here.
    const QJsonObject ended = endedRun(home, 10);
    QCOMPARE(ended[QStringLiteral("state")].toString(), QStringLiteral("succeeded"));
    QCOMPARE(ended[QStringLiteral("output")].toString(), QStringLiteral("parent\n"));
}

void TestRunEnds::runNowIsAManualRunInTheForeground()
{
    TempHome home;
    const QString marker = home.file(QStringLiteral("marker"));
    // Each run adds one x to the marker, which counts the runs independently of the history.
    const QByteArray file = dailyCommand(
        QStringLiteral("sh -c \"echo x >> '%1'; echo hello; echo why >&2; exit 3\"").arg(marker));
    home.write(Ini, file);
    const Result now = run({"--run", "1"}, environmentFor(home));
    // A failed command gives the program's own exit code 1; the command's status 3 appears in the
    // message and in the history.
    QCOMPARE(now.exitCode, 1);
    // Both of the command's streams arrive on standard output, which leaves standard error to the
    // program's own message.
    QCOMPARE(now.out, QByteArray("hello\nwhy\n"));
    QCOMPARE(now.err, "quorvandelith: Batch 1: sh -c \"echo x >> '" + marker.toUtf8() +
                          "'; echo hello; echo why >&2; exit 3\": exit status 3\n");
    QCOMPARE(home.read(QStringLiteral("marker")), QByteArray("x\n"));
    // No polling is needed: --run returns after the end has been recorded.
    const QJsonObject last = latestRun(home);
    QCOMPARE(last[QStringLiteral("trigger")].toString(), QStringLiteral("manual"));
    QCOMPARE(last[QStringLiteral("state")].toString(), QStringLiteral("failed"));
    QCOMPARE(last[QStringLiteral("exitStatus")].toInt(), 3);
    QCOMPARE(last[QStringLiteral("output")].toString(), QStringLiteral("hello\nwhy\n"));
    // No LastBatch, no run-log entry: the day's scheduled run is still to come, once.
    QCOMPARE(home.read(Ini), file);
    QVERIFY(!QFile::exists(home.file(QStringLiteral("Quorvandeli.Log"))));
    // The manual run left one x. The first scan adds the second, and the other scan finds the
    // day's run already made.
    QCOMPARE(run({"--scan"}, environmentFor(home)).exitCode, 0);
    QCOMPARE(run({"--scan"}, environmentFor(home)).exitCode, 0);
    QVERIFY(QTest::qWaitFor(
        [&] { return home.read(QStringLiteral("marker")) == QByteArray("x\nx\n"); }, 10000));

    const Result missing = run({"--run", "7"}, environmentFor(home));
    QCOMPARE(missing.exitCode, 1);
    QCOMPARE(missing.err,
             "quorvandelith: " + home.file(Ini).toUtf8() + " has no [Batch 7] with a Type\n");
    home.write(Ini, dailyCommand(QStringLiteral("sh -c \"echo fine\"")));
    const Result fine = run({"--run", "1"}, environmentFor(home));
    QCOMPARE(fine.exitCode, 0);
    QCOMPARE(fine.out, QByteArray("fine\n"));
}

void TestRunEnds::missedRunsAreListedAndCaughtUpWhenAsked()
{
    TempHome home;
    const QString marker = home.file(QStringLiteral("marker"));
    // Wednesdays only; 2026-12-15 is a Tuesday.
    home.write(Ini, QStringLiteral("[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c \"echo x >> "
                                   "'%1'\"\r\nStartTime=08:00\r\nExecuteDay 1=4\r\n")
                        .arg(marker)
                        .toUtf8());
    // The second argument sets the time the program takes as now, so days pass between calls
    // without any waiting.
    const auto at = [&](const char *when) { return environmentFor(home, when); };
    const auto missed = [&](const char *when) {
        const Result list = run({"--list", "--json"}, at(when));
        return QJsonDocument::fromJson(list.out)
            .object()[QStringLiteral("batches")]
            .toArray()[0]
            .toObject()[QStringLiteral("missed")]
            .toArray()
            .toVariantList();
    };
    // Not seen by any scan yet: nothing counts as missed.
    QCOMPARE(missed("2026-12-17 10:00:00"), QVariantList());
    // This scan on Tuesday starts nothing, but from here on the history knows the batch, and later
    // due dates can count as missed.
    QCOMPARE(run({"--scan"}, at("2026-12-15 12:00:00")).exitCode, 0);
    // ExecuteDay 4 is Wednesday, with Sunday as 1. The 16th was due at 08:00 and no scan came that
    // day, so on the 17th it is the one date listed.
    QCOMPARE(missed("2026-12-17 10:00:00"), QVariantList{QStringLiteral("2026-12-16")});
    const Result plain = run({"--list"}, at("2026-12-17 10:00:00"));
    QVERIFY2(plain.out.contains("Missed in the last 7 days (due, not run):\n  Batch 1: "
                                "2026-12-16\n"),
             plain.out.constData());

    // Off by default.
    QCOMPARE(run({"--scan"}, at("2026-12-17 10:00:00")).exitCode, 0);
    QVERIFY(!QFile::exists(marker));
    // A minute after the plain scan left the missed date alone, the same state with --catch-up
    // starts it.
    const Result caught = run({"--scan", "--catch-up"}, at("2026-12-17 10:01:00"));
    QCOMPARE(caught.exitCode, 0);
    QVERIFY2(caught.err.isEmpty(), caught.err.constData());
    // The command writes the marker before its end is recorded, so the history is polled
    // separately afterwards.
    QVERIFY(QTest::qWaitFor([&] { return home.read(QStringLiteral("marker")) == "x\n"; }, 10000));
    const QJsonObject last = endedRun(home);
    QCOMPARE(last[QStringLiteral("trigger")].toString(), QStringLiteral("catch-up"));
    QCOMPARE(last[QStringLiteral("state")].toString(), QStringLiteral("succeeded"));
    // Once: the missed date is made good.
    QCOMPARE(run({"--scan", "--catch-up"}, at("2026-12-17 11:00:00")).exitCode, 0);
    QCOMPARE(run({"--scan", "--catch-up"}, at("2026-12-18 11:00:00")).exitCode, 0);
    QCOMPARE(missed("2026-12-18 11:00:00"), QVariantList());
    // Leaves a command wrongly started by the two scans above time to add a second x.
    QTest::qWait(500);
    QCOMPARE(home.read(QStringLiteral("marker")), QByteArray("x\n"));
}

void TestRunEnds::aLongLockDelaysTheEndButLosesNothing()
{
    TempHome home;
    const QString go = home.file(QStringLiteral("go"));
    home.write(Ini, dailyCommand(waitingCommand(go)));
    // The watcher's waits from 5 ms on: its first eight tries, after which it used to give
    // up, are over in about 1.5 s.
    QProcessEnvironment env = environmentFor(home);
    env.insert(QStringLiteral("QUORVANDELITH_WATCH_RETRY_MS"), QStringLiteral("5"));
    QCOMPARE(run({"--scan"}, env).exitCode, 0);
    {
        const HeldHistory held(home);
        const qint64 watcher = held.latestRow().second;
        // The file is created only once the lock is held; otherwise the watcher could record the
        // end before anything stood in its way.
        WriteNewFile(go, {});
        QVERIFY(QTest::qWaitFor([&] { return commandEnded(watcher); }, 10000));
        // Four seconds go well past the 1.5 s of the first eight tries, so a watcher still there
        // has kept on trying.
        QTest::qWait(4000);
        QVERIFY(isRunning(watcher));
    }
    // The lock was released at the end of the block above, so the watcher's next try can now
    // succeed.
    const QJsonObject ended = endedRun(home);
    QCOMPARE(ended[QStringLiteral("state")].toString(), QStringLiteral("failed"));
    QCOMPARE(ended[QStringLiteral("failure")].toString(), QStringLiteral("exit status 5"));
    QCOMPARE(ended[QStringLiteral("output")].toString(), QStringLiteral("ready\ndone\n"));
    // The end reached the history itself, so no file with a late record may be left beside it.
    QCOMPARE(QDir(home.path()).entryList({QStringLiteral("*.late-*")}), QStringList());
}

void TestRunEnds::anEndTheHistoryCannotTakeIsRecordedLate()
{
    TempHome home;
    const QString go = home.file(QStringLiteral("go"));
    const QString command = waitingCommand(go);
    home.write(Ini, dailyCommand(command));
    QCOMPARE(run({"--scan"}, environmentFor(home)).exitCode, 0);
    QString late;
    {
        // The lock stays held until the watcher is gone, so the watcher cannot have written the
        // end into the history.
        const HeldHistory held(home);
        const auto [id, watcher] = held.latestRow();
        WriteNewFile(go, {});
        QVERIFY(QTest::qWaitFor([&] { return commandEnded(watcher); }, 10000));
        // Asked to end while the history cannot take the end: it leaves it beside.
        QCOMPARE(::kill(pid_t(watcher), SIGTERM), 0);
        QVERIFY(QTest::qWaitFor([&] { return !isRunning(watcher); }, 10000));
        // The row's id is part of the name, which ties the late record to its run.
        late = home.file(QStringLiteral("history.sqlite.late-%1").arg(id));
        const QFileInfo file(late);
        QVERIFY(file.isFile() && !file.isSymLink());
        // Qt reports the rights of the owner and those of the current user separately, so mode
        // 0600 shows as four flags.
        QCOMPARE(file.permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
    // The next scan moves the late record into the history, names the failure, exits 1 and removes
    // the file.
    const Result scan = run({"--scan"}, environmentFor(home));
    QCOMPARE(scan.err,
             "Batch 1: " + command.toUtf8() + ": ended with exit status 5; recorded late\n");
    QCOMPARE(scan.exitCode, 1);
    QVERIFY(!QFile::exists(late));
    const QJsonObject last = latestRun(home);
    QCOMPARE(last[QStringLiteral("state")].toString(), QStringLiteral("failed"));
    QCOMPARE(last[QStringLiteral("exitStatus")].toInt(), 5);
    QCOMPARE(last[QStringLiteral("failure")].toString(),
             QStringLiteral("ended with exit status 5; recorded late"));
    QCOMPARE(last[QStringLiteral("output")].toString(), QStringLiteral("ready\ndone\n"));
    // Said once.
    const Result again = run({"--scan"}, environmentFor(home));
    QVERIFY2(again.err.isEmpty(), again.err.constData());
    QCOMPARE(again.exitCode, 0);
}

void TestRunEnds::aKilledWatcherIsNamed()
{
    TempHome home;
    const QString go = home.file(QStringLiteral("go"));
    const QString command = waitingCommand(go);
    home.write(Ini, dailyCommand(command));
    QCOMPARE(run({"--scan"}, environmentFor(home)).exitCode, 0);
    // The object lives for this statement alone: the pid is read and the lock released again
    // before the kill.
    const qint64 watcher = HeldHistory(home).latestRow().second;
    // SIGKILL cannot be caught, so unlike after SIGTERM the watcher has no chance to leave a late
    // record.
    QCOMPARE(::kill(pid_t(watcher), SIGKILL), 0);
    QVERIFY(QTest::qWaitFor([&] { return !isRunning(watcher); }, 10000));
    const QString text =
        QStringLiteral("Interrupted: its watcher was ended; the command's end is not known");
    // The history shows the run as interrupted even before a scan has come by to report it.
    const QJsonObject last = latestRun(home);
    QCOMPARE(last[QStringLiteral("state")].toString(), QStringLiteral("interrupted"));
    QCOMPARE(last[QStringLiteral("failure")].toString(), text);
    const Result scan = run({"--scan"}, environmentFor(home));
    QVERIFY2(
        scan.err.startsWith("Batch 1: " + command.toUtf8() + ": " + text.toUtf8() + " (started "),
        scan.err.constData());
    WriteNewFile(go, {}); // the command, left alone, ends
}

void TestRunEnds::runPassesStopSignalsOn_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("history");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("failure"); // as the history records it
    // The sleep runs in the background because a shell holds a trap back until its foreground
    // command has ended, whereas wait is broken off at once.
    QTest::newRow("SIGTERM, trapped: the command ends as it chooses")
        << SIGTERM << "sh -c \"trap 'echo caught; exit 3' TERM; echo ready; sleep 37 & wait\""
        << true << QByteArray("ready\ncaught\n") << "exit status 3";
    QTest::newRow("SIGINT ends the command")
        << SIGINT << "sh -c \"echo ready; sleep 37\"" << true << QByteArray("ready\n")
        << "killed by signal 2 (Interrupt)";
    // The expected failure is empty because there is no history to read it from.
    QTest::newRow("SIGHUP, without a history")
        << SIGHUP << "sh -c \"echo ready; sleep 37\"" << false << QByteArray("ready\n") << "";
    // The one slow case: 10 s.
    QTest::newRow("SIGTERM ignored: SIGKILL 10 s later")
        << SIGTERM << "sh -c \"trap '' TERM; echo ready; sleep 37\"" << true
        << QByteArray("ready\n") << "killed by signal 9 (Killed)";
}

void TestRunEnds::runPassesStopSignalsOn()
{
    QFETCH(int, signal);
    QFETCH(QString, command);
    QFETCH(bool, history);
    QFETCH(QByteArray, output);
    QFETCH(QString, failure);
    TempHome home;
    const QProcessEnvironment env = placeBatchFile(home, manualCommand(command), history);
    // The process is driven directly because it must be signalled while it is still running.
    QProcess now;
    now.setProcessEnvironment(env);
    now.start(QStringLiteral(QV_BINARY), {QStringLiteral("--run"), QStringLiteral("1")});
    QByteArray out;
    // Reading takes the bytes out of the process's buffer, so they are gathered in out and joined
    // with the rest for the comparison further down.
    QVERIFY(QTest::qWaitFor(
        [&] { return (out += now.readAllStandardOutput()).contains("ready\n"); }, 20000));
    // Past the shell's own start of it: a shell that takes SIGINT just before it executes
    // its last command loses it.
    QVERIFY(QTest::qWaitFor([] { return processRuns({"sleep", "37"}); }, 20000));
    // The signal goes to the program alone, so the command can only get it by being passed on.
    QCOMPARE(::kill(pid_t(now.processId()), signal), 0);
    // The 30 s cover the row in which SIGKILL follows 10 s after an ignored SIGTERM.
    QVERIFY(now.waitForFinished(30000));
    QCOMPARE(now.exitStatus(), QProcess::NormalExit);
    // The exit code tells of the signal sent to the program, however the command ended: SIGTERM
    // gives 128 + 15 = 143 even where the trap exits with 3.
    QCOMPARE(now.exitCode(), 128 + signal);
    QCOMPARE(out + now.readAllStandardOutput(), output);
    if (history) {
        const QJsonObject last = latestRun(home);
        QCOMPARE(last[QStringLiteral("state")].toString(), QStringLiteral("failed"));
        QCOMPARE(last[QStringLiteral("failure")].toString(), failure);
        QCOMPARE(last[QStringLiteral("output")].toString().toUtf8(), output);
    }
}

void TestRunEnds::runKilledLeavesTheCommandToItsWatcher()
{
    TempHome home;
    const QString go = home.file(QStringLiteral("go"));
    home.write(Ini, manualCommand(waitingCommand(go)));
    QProcess now;
    now.setProcessEnvironment(environmentFor(home));
    now.start(QStringLiteral(QV_BINARY), {QStringLiteral("--run"), QStringLiteral("1")});
    QByteArray out;
    QVERIFY(
        QTest::qWaitFor([&] { return (out += now.readAllStandardOutput()) == "ready\n"; }, 20000));
    // Sends SIGKILL, so the program cannot pass anything on to its command.
    now.kill();
    QVERIFY(now.waitForFinished());
    now.close(); // the watcher's copy of the output now meets a closed pipe

    // The row belongs to the watcher and not to the program just killed, so the run still counts
    // as running, and the scan below does not report it as interrupted.
    QCOMPARE(latestRun(home)[QStringLiteral("state")].toString(), QStringLiteral("running"));
    const Result scan = run({"--scan"}, environmentFor(home));
    QVERIFY2(scan.err.isEmpty(), scan.err.constData());
    WriteNewFile(go, {});
    const QJsonObject ended = endedRun(home);
    QCOMPARE(ended[QStringLiteral("state")].toString(), QStringLiteral("failed"));
    QCOMPARE(ended[QStringLiteral("exitStatus")].toInt(), 5);
    QCOMPARE(ended[QStringLiteral("trigger")].toString(), QStringLiteral("manual"));
    // "done" was written after the program's end, which shows that the watcher went on recording
    // the output.
    QCOMPARE(ended[QStringLiteral("output")].toString(), QStringLiteral("ready\ndone\n"));
}

void TestRunEnds::aHungCommandEndsAtItsLimit_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitStatus"); // -1: none
    QTest::addColumn<int>("signal");     // -1: none
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("leastSeconds");
    // The limit is 2 s and SIGTERM ends the command at once, so the run lasts at least 2 s.
    QTest::newRow("SIGTERM ends it") << "sh -c \"echo ready; sleep 30\"" << -1 << 15 << "ready\n"
                                     << 2;
    // The trap exits with 0, yet the run has to be recorded as failed, because passing the limit
    // decides the state.
    QTest::newRow("SIGTERM trapped: its exit status is kept, the run still timed out")
        << "sh -c \"trap 'echo caught; exit 0' TERM; echo ready; sleep 30 & wait\"" << 0 << -1
        << "ready\ncaught\n"
        << 2;
    // The one slow case: 12 s.
    QTest::newRow("SIGTERM ignored: SIGKILL 10 s later")
        << "sh -c \"trap '' TERM; echo ready; sleep 30\"" << -1 << 9 << "ready\n"
        << 12;
}

// Batch 1 hangs past its TimeLimit and is ended by its watcher; Batch 2, with no limit of its
// own, starts at once and outlives Batch 1's limit untouched.
void TestRunEnds::aHungCommandEndsAtItsLimit()
{
    QFETCH(QString, command);
    QFETCH(int, exitStatus);
    QFETCH(int, signal);
    QFETCH(QString, output);
    QFETCH(int, leastSeconds);
    TempHome home;
    const QString started = home.file(QStringLiteral("started"));
    // Batch 2 sleeps for 3 s, longer than Batch 1's limit of 2 s, so a limit wrongly applied to it
    // would cut off its output "slow".
    home.write(Ini,
               dailyCommand(command) +
                   dailyCommand(
                       QStringLiteral("sh -c \"touch '%1'; sleep 3; echo slow\"").arg(started), 2));
    home.write(QStringLiteral("Quorvandelith.options"), "[Batch 1]\nTimeLimit=2\n");
    const Result scan = run({"--scan"}, environmentFor(home));
    QCOMPARE(scan.exitCode, 0);
    QVERIFY2(scan.err.isEmpty(), scan.err.constData());
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(started); }, 10000));

    // The longest row needs about 12 s, 2 s of limit and 10 s until SIGKILL, so 30 s leave a
    // margin.
    const QJsonObject hung = endedRun(home, 30);
    QCOMPARE(hung[QStringLiteral("state")].toString(), QStringLiteral("failed"));
    // The text is the same in every row, while the exit status or signal below still tells how the
    // command really ended.
    QCOMPARE(hung[QStringLiteral("failure")].toString(), QStringLiteral("timed out after 2 s"));
    QCOMPARE(hung[QStringLiteral("exitStatus")].toInt(-1), exitStatus);
    QCOMPARE(hung[QStringLiteral("signal")].toInt(-1), signal);
    QCOMPARE(hung[QStringLiteral("output")].toString(), output);
    QVERIFY(hung[QStringLiteral("durationSeconds")].toInt() >= leastSeconds);
    const Result list = run({"--list"}, environmentFor(home));
    QVERIFY2(list.out.contains(" FAILED: timed out after 2 s\n"), list.out.constData());

    const QJsonObject slow = endedRun(home, 20, 2);
    QCOMPARE(slow[QStringLiteral("state")].toString(), QStringLiteral("succeeded"));
    QCOMPARE(slow[QStringLiteral("output")].toString(), QStringLiteral("slow\n"));
    // The scan went on at once: Batch 2 began while Batch 1 still ran.
    const auto time = [](const QJsonObject &run, const char *key) {
        // Milliseconds are parsed too, so two times within the same second are still ordered
        // rightly.
        return QDateTime::fromString(run[QLatin1String(key)].toString(), Qt::ISODateWithMs);
    };
    // Had the scan waited for Batch 1, this start would come after that end, at 2 s or later.
    QVERIFY(time(slow, "start") < time(hung, "end"));
}

void TestRunEnds::runHonoursTheBatchsLimit_data()
{
    QTest::addColumn<bool>("history");
    QTest::newRow("under its watcher") << true;
    QTest::newRow("without a history") << false;
}

// --run ends its command at the batch's limit, here from [Defaults], as the watcher of a
// scan's command does.
void TestRunEnds::runHonoursTheBatchsLimit()
{
    QFETCH(bool, history);
    TempHome home;
    // The sleep of 30 s is far beyond the limit of 1 s, so the command cannot end by itself first.
    const QString command = QStringLiteral("sh -c \"echo ready; sleep 30\"");
    const QProcessEnvironment env =
        placeBatchFile(home, manualCommand(command), history, "[Defaults]\nTimeLimit=1\n");
    const Result now = run({"--run", "1"}, env);
    // The limit counts as an ordinary failure with exit code 1, unlike a signal sent to the
    // program, which gives 128 plus its number.
    QCOMPARE(now.exitCode, 1);
    QCOMPARE(now.out, QByteArray("ready\n"));
    QCOMPARE(now.err, "quorvandelith: Batch 1: " + command.toUtf8() + ": timed out after 1 s\n");
    if (history) {
        const QJsonObject last = latestRun(home);
        QCOMPARE(last[QStringLiteral("trigger")].toString(), QStringLiteral("manual"));
        QCOMPARE(last[QStringLiteral("failure")].toString(), QStringLiteral("timed out after 1 s"));
        // Signal 15 is SIGTERM: this command does not trap it, so it ends there and no SIGKILL is
        // needed.
        QCOMPARE(last[QStringLiteral("signal")].toInt(), 15);
    }
}

QTEST_GUILESS_MAIN(TestRunEnds)
#include "tst_run_ends.moc"
