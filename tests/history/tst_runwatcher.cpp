/*
 * Launches shell commands through DetachedProcessLauncher::ShellWatched over a real RunHistory in
 * a temporary directory and checks both ends of a watched run. The first test begins a run, spoils
 * the history in the way its data row names, and expects a Failure with the exact reason and no
 * trace of the command. The second launches a command that exits with 3 and expects that status in
 * the run's row whatever lies at the bell's path, then the end of the watcher itself. Both begin
 * the run before launching, because the launch is handed the row's id.
 */
#include "history/RunHistory.h"
#include "platform/Doorbell.h"
#include "platform/Failure.h"
#include "platform/Shell.h"

#include "Doorbells.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <QSignalSpy>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The watcher of commands (quorvandelith-watch, the real one beside this test) started as
// the scheduler starts it, over a real history.

class TestRunWatcher : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its _data slot by name: the data slot fills the table first, then
    // the test slot runs once per row.
    void refusesAHistoryTheSchedulerRefuses_data();
    void refusesAHistoryTheSchedulerRefuses();
    void ringsTheBellOnceTheEndIsRecorded_data();
    void ringsTheBellOnceTheEndIsRecorded();
};

void TestRunWatcher::refusesAHistoryTheSchedulerRefuses_data()
{
    // What is done to the history after the run's start was recorded, and the watcher's
    // reason (DIR: the history's directory, FILE: the database, ID: the run's row).
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("directory writable by every user, without sticky bit")
        << "chmod 0777 DIR"
        << "DIR may be changed by other users (it is writable by every user)";
    QTest::newRow("database is a symbolic link") << "link FILE"
                                                 << "FILE is a symbolic link";
    QTest::newRow("companion is a symbolic link") << "link FILE-journal"
                                                  << "FILE-journal is a symbolic link";
    // Root can write to a file without write bits, so under root an attempted write would not
    // bring out this refusal; the mode itself has to be looked at.
    QTest::newRow("database without its write bit, also for root") << "chmod 0444 FILE"
                                                                   << "FILE is read-only";
    QTest::newRow("database of another user (root only)") << "chown FILE"
                                                          << "FILE belongs to the user 65534";
    QTest::newRow("the run has ended") << "finish"
                                       << "run ID is no begun run there";
}

void TestRunWatcher::refusesAHistoryTheSchedulerRefuses()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    // Giving a file to another user takes root's rights, so this row is skipped for ordinary users
    // instead of failing at chown.
    if (change.startsWith(QLatin1String("chown")) && ::geteuid() != 0)
        QSKIP("needs root");
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("state"));
    const QString file = dir + QStringLiteral("/history.sqlite");
    RunRecord begun;
    begun.Section = QStringLiteral("Batch 1");
    begun.Type = QStringLiteral("DOS");
    begun.Macro = QStringLiteral("touch ran");
    begun.Start = QDateTime::currentDateTime();
    qint64 id = 0;
    {
        // The block closes the history before its files are changed below, so the changes meet a
        // database that this process no longer holds open.
        RunHistory history(dir);
        HistoryError error;
        id = history.begin(begun, BootTime{}, &error);
        QVERIFY2(id != 0, qPrintable(error.text));
        // The row stays in the database but is no longer a begun one, so here the files are in
        // order and the refusal can come from the run's state alone.
        if (change == QLatin1String("finish"))
            QVERIFY(history.finish(id, begun, &error));
    }
    const QByteArray path = QFile::encodeName(file);
    const QByteArray moved = path + ".real";
    if (change == QLatin1String("chmod 0777 DIR"))
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    if (change == QLatin1String("chmod 0444 FILE"))
        QCOMPARE(::chmod(path.constData(), 0444), 0);
    if (change == QLatin1String("chown FILE"))
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    // The database moves aside and the link points at it, so the content is still reachable
    // through the old path and the link itself is the one thing to object to.
    if (change == QLatin1String("link FILE")) {
        QCOMPARE(::rename(path.constData(), moved.constData()), 0);
        QCOMPARE(::symlink(moved.constData(), path.constData()), 0);
    }
    // Nothing was renamed in this row, so the link dangles; a companion that is a link has to be
    // refused even when its target does not exist.
    if (change == QLatin1String("link FILE-journal"))
        QCOMPARE(::symlink(moved.constData(), (path + "-journal").constData()), 0);

    DetachedProcessLauncher launcher;
    const QString marker = root.filePath(QStringLiteral("ran"));
    try {
        launcher.ShellWatched(QStringLiteral("touch '%1'").arg(marker), RunWatch{file, id});
        QFAIL("started");
    } catch (const Failure &failure) {
        // The placeholders become this run's real values: "FILE-journal is a symbolic link" turns
        // into the path ending in state/history.sqlite-journal followed by the same words.
        reason.replace(QStringLiteral("DIR"), dir)
            .replace(QStringLiteral("FILE"), file)
            .replace(QStringLiteral("ID"), QString::number(id));
        // Both values go into one arg() call, which substitutes them in a single pass, so a
        // percent sign in the path is not taken for a placeholder.
        QCOMPARE(failure.description(),
                 QStringLiteral("Not started: its run could not be recorded in %1 (%2)")
                     .arg(file, reason));
    }
    // The watcher says so before it would start anything.
    QVERIFY(!QFile::exists(marker));
}

void TestRunWatcher::ringsTheBellOnceTheEndIsRecorded_data()
{
    // What is at the bell's place; whatever it is, the end is recorded and the watcher ends.
    QTest::addColumn<QString>("bell");
    QTest::newRow("the scheduler's doorbell") << "doorbell";
    QTest::newRow("nothing") << "";
    QTest::newRow("a regular file") << "file";
    QTest::newRow("a socket nobody reads, its queue full") << "full";
}

void TestRunWatcher::ringsTheBellOnceTheEndIsRecorded()
{
    QFETCH(QString, bell);
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("bell.socket"));
    Doorbell doorbell;
    QString error;
    int full = -1;
    if (bell == QLatin1String("doorbell")) {
        QVERIFY2(doorbell.listen(path, &error), qPrintable(error));
    } else if (bell == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (bell == QLatin1String("full")) {
        // A bound datagram socket that this test does not read from: each ring stays in its queue
        // until the kernel takes no more.
        full = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed address supplies the terminating null, which holds as long as the path is
        // shorter than sun_path.
        std::memcpy(address.sun_path, QFile::encodeName(path).constData(),
                    size_t(QFile::encodeName(path).size()));
        QCOMPARE(::bind(full, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        // RingDoorbell gives 0 for a delivered ring, so the loop ends at the first failure. The
        // ring after it must fail with EAGAIN, which shows that the queue is full and that the
        // bell is not failing for some other reason.
        while (RingDoorbell(path, "ended\n") == 0) {
        }
        QCOMPARE(RingDoorbell(path, "ended\n"), EAGAIN);
    }
    // Set up before the launch so that an early ring is not missed; the rows without a listening
    // doorbell leave it unused.
    QSignalSpy rung(&doorbell, &Doorbell::rung);

    const QString dir = root.filePath(QStringLiteral("state"));
    RunHistory history(dir);
    RunRecord begun;
    begun.Section = QStringLiteral("Batch 1");
    begun.Type = QStringLiteral("DOS");
    begun.Start = QDateTime::currentDateTime();
    HistoryError fault;
    const qint64 id = history.begin(begun, BootTime{}, &fault);
    QVERIFY2(id != 0, qPrintable(fault.text));
    // The command names its watcher, its parent.
    const QString watcher = root.filePath(QStringLiteral("watcher"));
    DetachedProcessLauncher launcher;
    QVERIFY(
        launcher.ShellWatched(QStringLiteral("sh -c \"echo $PPID > '%1'; exit 3\"").arg(watcher),
                              RunWatch{history.filePath(), id, 0, path}));
    const auto ended = [&] {
        const std::vector<RunRecord> runs = history.runsById({id}, nullptr);
        return runs.size() == 1 && runs.front().State == RunState::Ended;
    };
    // The end is checked once, without retrying, right after the ring: a watcher that rang first
    // and recorded later could fail here. The polling below would hide that order.
    if (bell == QLatin1String("doorbell")) {
        QVERIFY(rung.wait(20000));
        // Rung once the end is there to read.
        QVERIFY(ended());
    }
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
    QCOMPARE(history.runsById({id}, nullptr).front().Failure, QStringLiteral("exit status 3"));
    QFile pidFile(watcher);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QString stat =
        QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pidFile.readAll().trimmed()));
    // Reads the state letter that follows the parenthesised name in /proc/PID/stat: "4711 (name) Z
    // 1" is a zombie, which has ended although its parent has not collected it. A file that cannot
    // be opened means the process is gone altogether.
    const auto gone = [&] {
        QFile file(stat);
        // Ended, reaped or not.
        return !file.open(QIODevice::ReadOnly) || file.readAll().contains(") Z ");
    };
    // It never waits for a bell that nobody answers.
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 20000);
    // Closed after the watcher has ended, so the queue stayed full for the whole of its life.
    if (full >= 0)
        ::close(full);
}

// No display is needed, but an application object is: its event loop delivers the doorbell's
// signal while the spy waits.
QTEST_GUILESS_MAIN(TestRunWatcher)
#include "tst_runwatcher.moc"
