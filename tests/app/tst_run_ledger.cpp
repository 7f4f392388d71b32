#include "LockFiles.h"
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// The run ledger and the scheduler's own files as a user meets them: the real program over a
// real batch file, history and child processes, killed and faulted on purpose.
namespace {

const QString Ini = QStringLiteral("Quorvandelith.ini");

// Appends a line to marker at every run, on every weekday from midnight on.
QByteArray dailyBatch(const QString &marker, const QByteArray &extra = {})
{
    QByteArray out = QStringLiteral("[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c \"echo x >> "
                                    "'%1'\"\r\nStartTime=00:00\r\n")
                         .arg(marker)
                         .toUtf8();
    for (int d = 1; d <= 7; ++d)
        out += QStringLiteral("ExecuteDay %1=%1\r\n").arg(d).toLatin1();
    return out + extra;
}

// How often the batch ran, once its detached command has had a moment.
int runsOf(const TempHome &home)
{
    QTest::qWait(300);
    return int(home.read(QStringLiteral("marker")).count('\n'));
}

// Without the sanitizer's leak check, which cannot run under a tracer.
QProcessEnvironment tracedEnvironment(const TempHome &home)
{
    QProcessEnvironment env = environmentFor(home);
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return env;
}

// A scheduler directory whose history lives apart from it, as it does by default.
struct SplitHome {
    TempHome home;
    QString config() const { return home.file(QStringLiteral("config/quorvandelith")); }
    QString state() const { return home.file(QStringLiteral("state/quorvandelith")); }
    QString history() const { return state() + QStringLiteral("/history.sqlite"); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = environmentFor(home);
        env.remove(QStringLiteral("QUORVANDELITH_HOME"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.file(QStringLiteral("state")));
        return env;
    }
    void writeBatchFile(const QByteArray &bytes) const
    {
        QVERIFY(QDir().mkpath(config()));
        QFile::setPermissions(config(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        home.write(QStringLiteral("config/quorvandelith/") + Ini, bytes);
    }
};

bool chmodPath(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestRunLedger : public QObject {
    Q_OBJECT
private slots:
    void killedAtEveryDurableStepNeverRunsTwice_data();
    void killedAtEveryDurableStepNeverRunsTwice();
    void ledgerFaultsRunNothingAndSaySo_data();
    void ledgerFaultsRunNothingAndSaySo();
    void lockThatIsNoFileOfOursStopsTheScan_data();
    void lockThatIsNoFileOfOursStopsTheScan();
    void headlessWithABrokenInstanceLockDoesNotStart();
    void runLogLinkIsNotFollowed();
    void clockSetBackAndForthRunsADayOnce();
    void staleSaveRunsADayOnce();
    void historyIsPrivateInADirectoryOthersMayRead();
};

void TestRunLedger::killedAtEveryDurableStepNeverRunsTwice_data()
{
    QTest::addColumn<QString>("syscall");
    QTest::newRow("fdatasync") << "fdatasync";
    QTest::newRow("fsync") << "fsync";
    QTest::newRow("rename") << "renameat2";
}

void TestRunLedger::killedAtEveryDurableStepNeverRunsTwice()
{
    // --scan is killed at its Nth call of the syscall (each write of the history, the batch
    // file's swaps and their syncs), for N = 1, 2, ... until a scan gets through; then a
    // plain --scan follows. The batch has run once, or it is told as interrupted.
    QFETCH(QString, syscall);
    int interrupted = 0;
    int n = 1;
    for (;; ++n) {
        TempHome home;
        home.write(Ini, dailyBatch(home.file(QStringLiteral("marker"))));
        QProcess traced;
        traced.setProcessEnvironment(tracedEnvironment(home));
        traced.start(QStringLiteral("strace"),
                     {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                      QStringLiteral("/dev/null"), QStringLiteral("-e"),
                      QStringLiteral("trace=%1").arg(syscall), QStringLiteral("-e"),
                      QStringLiteral("inject=%1:signal=KILL:when=%2").arg(syscall).arg(n),
                      QStringLiteral(QV_BINARY), QStringLiteral("--scan")});
        QVERIFY2(traced.waitForFinished(60000), "strace did not end");
        const bool killed = traced.exitStatus() == QProcess::CrashExit || traced.exitCode() == 137;
        const Result after = run({"--scan"}, environmentFor(home));
        const int runs = runsOf(home);
        const QString where = QStringLiteral("killed at %1 #%2").arg(syscall).arg(n);
        QVERIFY2(runs <= 1, qPrintable(where + QStringLiteral(": ran %1 times").arg(runs)));
        const bool told = after.err.contains("Interrupted: Quorvandelith ended after this run's "
                                             "start was recorded and before its end was");
        QVERIFY2(runs == 1 || told, qPrintable(where + ": not run, and not told\n" + after.err));
        if (told) {
            ++interrupted;
            QCOMPARE(after.exitCode, 1);
            const Result list = run({"--list", "--json"}, environmentFor(home));
            const QJsonObject last = QJsonDocument::fromJson(list.out)
                                         .object()[QStringLiteral("batches")]
                                         .toArray()[0]
                                         .toObject()[QStringLiteral("lastRun")]
                                         .toObject();
            QCOMPARE(last[QStringLiteral("state")].toString(), QStringLiteral("interrupted"));
            QVERIFY(last[QStringLiteral("end")].isNull());
        }
        if (!killed)
            break;
        QVERIFY2(n < 40, "the scan never got through");
    }
    // The first try was killed, so the table went over the scan's steps.
    QVERIFY(n > 1);
    // A kill between the recorded start and the recorded end was met and told.
    if (syscall == QLatin1String("fdatasync"))
        QVERIFY(interrupted > 0);
}

void TestRunLedger::ledgerFaultsRunNothingAndSaySo_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("said");     // on stderr at the first scan
    QTest::addColumn<int>("runsAtFault");  // 0 unless the fault is one the ledger survives
    QTest::addColumn<int>("runsRepaired"); // after the repair and a second scan
    QTest::newRow("locked by another process") << "locked"
                                               << "the run history is busy" << 0 << 1;
    QTest::newRow("read-only") << "read-only"
                               << "history.sqlite is read-only. Fix: chmod u+w" << 0 << 1;
    QTest::newRow("a file where its directory goes")
        << "no directory"
        << "a file of that name is in the way" << 0 << 1;
    QTest::newRow("another user's directory") << "foreign directory"
                                              << "may be changed by other users" << 0 << 1;
    QTest::newRow("a link in its place") << "link"
                                         << "history.sqlite is a symbolic link" << 0 << 1;
    QTest::newRow("full") << "full"
                          << "could not be recorded in the run history" << 0 << 1;
    QTest::newRow("damaged") << "damaged"
                             << "could not be read" << 1 << 1;
}

void TestRunLedger::ledgerFaultsRunNothingAndSaySo()
{
    QFETCH(QString, fault);
    QFETCH(QString, said);
    QFETCH(int, runsAtFault);
    QFETCH(int, runsRepaired);
    SplitHome split;
    TempHome &home = split.home;
    const QString marker = home.file(QStringLiteral("marker"));
    // A first scan on a batch not due today makes the history.
    split.writeBatchFile(dailyBatch(marker).replace("StartTime=00:00", "StartTime=23:59:59"));
    QCOMPARE(run({"--scan"}, split.environment()).exitCode, 0);
    QVERIFY(QFile::exists(split.history()));
    split.writeBatchFile(dailyBatch(marker));

    QStringList command{QStringLiteral(QV_BINARY), QStringLiteral("--scan")};
    std::function<void()> repair;
    std::optional<QSqlDatabase> holder;
    if (fault == QLatin1String("locked")) {
        holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder->setDatabaseName(split.history());
        QVERIFY(holder->open());
        QVERIFY(QSqlQuery(*holder).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        repair = [&] {
            holder->close();
            holder.reset();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        };
    } else if (fault == QLatin1String("read-only")) {
        QVERIFY(chmodPath(split.history(), 0444));
        // As SQLite leaves a companion file of a read-only database.
        home.write(QStringLiteral("state/quorvandelith/history.sqlite-shm"), "");
        QVERIFY(chmodPath(split.history() + QStringLiteral("-shm"), 0444));
        // Only the database is mended, as the fix says (chmod u+w); its companion follows.
        repair = [&] { QVERIFY(chmodPath(split.history(), ModeOf(split.history()) | S_IWUSR)); };
    } else if (fault == QLatin1String("no directory")) {
        QVERIFY(QDir(split.state()).removeRecursively());
        home.write(QStringLiteral("state/quorvandelith"), "");
        repair = [&] { QVERIFY(QFile::remove(split.state())); };
    } else if (fault == QLatin1String("foreign directory")) {
        if (::geteuid() != 0)
            QSKIP("only root can give a directory to another user");
        const QByteArray path = QFile::encodeName(split.state());
        QCOMPARE(::chown(path.constData(), kOtherUser, kOtherGroup), 0);
        repair = [&] {
            QCOMPARE(
                ::chown(QFile::encodeName(split.state()).constData(), ::geteuid(), ::getegid()), 0);
        };
    } else if (fault == QLatin1String("link")) {
        QVERIFY(QFile::rename(split.history(), home.file(QStringLiteral("elsewhere.sqlite"))));
        QVERIFY(QFile::link(home.file(QStringLiteral("elsewhere.sqlite")), split.history()));
        repair = [&] { QVERIFY(QFile::remove(split.history())); };
    } else if (fault == QLatin1String("full")) {
        QVERIFY(QFile::remove(split.history()));
        // No file may grow past 4 KiB: the batch file can be rewritten, a database not made.
        command = QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" --scan"),
                              QStringLiteral(QV_BINARY)};
        repair = [] {};
    } else {
        home.write(QStringLiteral("state/quorvandelith/history.sqlite"), QByteArray(8192, 'x'));
        repair = [] {};
    }
    const QByteArray elsewhere = home.read(QStringLiteral("elsewhere.sqlite"));

    QProcess scan;
    scan.setProcessEnvironment(split.environment());
    scan.start(command.first(), command.mid(1));
    QVERIFY(scan.waitForFinished(60000));
    const QByteArray err = scan.readAllStandardError();
    QVERIFY2(err.contains(said.toUtf8()), err.constData());
    QCOMPARE(scan.exitCode(), 1);
    QCOMPARE(runsOf(home), runsAtFault);
    // Nothing was written through the link.
    QCOMPARE(home.read(QStringLiteral("elsewhere.sqlite")), elsewhere);
    // Told once per scan, whatever the number of due batches.
    QCOMPARE(err.count(said.toUtf8()), 1);

    repair();
    const Result repaired = run({"--scan"}, split.environment());
    QCOMPARE(runsOf(home), runsRepaired);
    QVERIFY2(repaired.exitCode == 0, repaired.err.constData());
    // Every run is in the history at last, once.
    const Result list = run({"--list", "--json"}, split.environment());
    const QJsonObject last = QJsonDocument::fromJson(list.out)
                                 .object()[QStringLiteral("batches")]
                                 .toArray()[0]
                                 .toObject()[QStringLiteral("lastRun")]
                                 .toObject();
    QCOMPARE(last[QStringLiteral("state")].toString(), QStringLiteral("succeeded"));
}

void TestRunLedger::lockThatIsNoFileOfOursStopsTheScan_data()
{
    LockKindRows();
}

void TestRunLedger::lockThatIsNoFileOfOursStopsTheScan()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    TempHome home;
    home.write(Ini, dailyBatch(home.file(QStringLiteral("marker"))));
    const QString lock = home.file(QStringLiteral(".quorvandelith-scan.lock"));
    PutInPlaceOfLock(home, QStringLiteral(".quorvandelith-scan.lock"), kind);
    // Two scans at once, as cron and the desktop program might start them.
    QProcess first;
    first.setProcessEnvironment(environmentFor(home));
    first.start(QStringLiteral(QV_BINARY), {QStringLiteral("--scan")});
    const Result second = run({"--scan"}, environmentFor(home));
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(runsOf(home), 0);
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(first.exitCode(), 1);
    QVERIFY2(
        second.err.contains(
            QStringLiteral("Nothing was run: cannot take the lock %1 (%2). Quorvandelith needs "
                           "it as a regular file of your own")
                .arg(lock, cause)
                .toUtf8()),
        second.err.constData());
    QVERIFY(!QFile::exists(home.file(QStringLiteral("elsewhere"))));
}

void TestRunLedger::headlessWithABrokenInstanceLockDoesNotStart()
{
    TempHome home;
    home.write(Ini, dailyBatch(home.file(QStringLiteral("marker"))));
    QVERIFY(QFile::link(home.file(QStringLiteral("elsewhere")),
                        home.file(QStringLiteral(".quorvandelith.lock"))));
    const Result r = run({"--headless"}, environmentFor(home));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(
        r.err.contains(QStringLiteral("Quorvandelith cannot start: cannot take the lock %1 (it "
                                      "is a symbolic link)")
                           .arg(home.file(QStringLiteral(".quorvandelith.lock")))
                           .toUtf8()),
        r.err.constData());
    QCOMPARE(runsOf(home), 0);
}

void TestRunLedger::runLogLinkIsNotFollowed()
{
    // A run log that is a link to someone else's file: that file is left alone, and the
    // failure still reaches the user.
    TempHome home;
    home.write(Ini,
               "[Batch 1]\r\nType=DOS\r\nExecuteMacro=no-such-program-qv\r\nStartTime=00:00\r\n"
               "ExecuteDay 1=1\r\nExecuteDay 2=2\r\nExecuteDay 3=3\r\nExecuteDay 4=4\r\n"
               "ExecuteDay 5=5\r\nExecuteDay 6=6\r\nExecuteDay 7=7\r\n");
    home.write(QStringLiteral("victim"), "someone else's\n");
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(home.file(QStringLiteral("victim"))).constData(),
                         kOtherUser, kOtherGroup),
                 0);
    QVERIFY(QFile::link(home.file(QStringLiteral("victim")),
                        home.file(QStringLiteral("Quorvandeli.Log"))));
    const Result r = run({"--scan"}, environmentFor(home));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(home.read(QStringLiteral("victim")), QByteArray("someone else's\n"));
    QVERIFY2(r.err.contains(
                 QStringLiteral("Batch 1: no-such-program-qv: File not found: no-such-program-qv "
                                "(not in the run log: Cannot write Quorvandeli.Log: %1 is a "
                                "symbolic link")
                     .arg(home.file(QStringLiteral("Quorvandeli.Log")))
                     .toUtf8()),
             r.err.constData());
}

void TestRunLedger::clockSetBackAndForthRunsADayOnce()
{
    // Thursday 10:00, then the clock set to Wednesday (the scan writes LastBatch=0), then
    // back to Thursday 11:00: seconds apart in truth, which the kernel's running time tells.
    TempHome home;
    home.write(Ini, dailyBatch(home.file(QStringLiteral("marker")))
                        .replace("ExecuteDay 1=1", "ExecuteDay 1=5")
                        .replace("ExecuteDay 2=2", "ExecuteDay 2=0"));
    for (const char *when : {"2026-12-17 10:00:00", "2026-12-16 10:00:00", "2026-12-17 11:00:00"}) {
        QProcessEnvironment env = environmentFor(home, when);
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        const Result r = run({"--scan"}, env);
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    QCOMPARE(runsOf(home), 1);
    QCOMPARE(home.read(Ini).right(14), QByteArray("LastBatch= 5\r\n"));
}

void TestRunLedger::staleSaveRunsADayOnce()
{
    // An editor opened before the run saves its copy, without the new LastBatch line.
    TempHome home;
    const QByteArray before = dailyBatch(home.file(QStringLiteral("marker")));
    home.write(Ini, before);
    QCOMPARE(run({"--scan"}, environmentFor(home)).exitCode, 0);
    home.write(Ini, before);
    QCOMPARE(run({"--scan"}, environmentFor(home)).exitCode, 0);
    QCOMPARE(runsOf(home), 1);
}

void TestRunLedger::historyIsPrivateInADirectoryOthersMayRead()
{
    // QUORVANDELITH_HOME as `mkdir -p` makes it under the usual umask: others may look in.
    TempHome home;
    QVERIFY(chmodPath(home.path(), 0755));
    const QString history = home.file(QStringLiteral("history.sqlite"));
    // The batch tells the modes of the history's files while the program holds it open.
    home.write(Ini,
               dailyBatch(QString()).replace(
                   QByteArray("sh -c \"echo x >> ''\""),
                   QStringLiteral("stat -c \"%n %a\" %1 %1-wal %1-shm").arg(history).toUtf8()));
    const mode_t umask = ::umask(022);
    const Result ran = run({"--run", "1"}, environmentFor(home));
    ::umask(umask);
    QVERIFY2(ran.exitCode == 0, ran.err.constData());
    QCOMPARE(ran.out, QStringLiteral("%1 600\n%1-wal 600\n%1-shm 600\n").arg(history).toUtf8());

    // As an earlier version left it: made private at the next scan, and said once.
    QVERIFY(chmodPath(history, 0644));
    const Result first = run({"--scan"}, environmentFor(home));
    QCOMPARE(first.err.count(QStringLiteral("The run history %1 could be read by other users "
                                            "(mode 0644); it is now private (0600).")
                                 .arg(history)
                                 .toUtf8()),
             1);
    QCOMPARE(ModeOf(history), 0600);
    const Result second = run({"--scan"}, environmentFor(home));
    QVERIFY2(second.exitCode == 0 && second.err.isEmpty(), second.err.constData());
}

QTEST_GUILESS_MAIN(TestRunLedger)
#include "tst_run_ledger.moc"
