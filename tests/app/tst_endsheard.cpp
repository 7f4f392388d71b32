#include "app/SchedulerParts.h"

#include "Doorbells.h"
#include "TestSupport.h"
#include "store/FileNames.h"

#include <QDir>
#include <QTest>

#include <unistd.h>

// A command's end told by the running scheduler as soon as its watcher has recorded it (the
// watcher rings the scheduler's doorbell), not at the next scan: the parts the desktop program
// and --headless claim their directory with, real commands under the real watcher, a real
// history, and no scan but the one that starts the command.

namespace {

QByteArray dailyCommand(const QString &commandLine)
{
    QByteArray out =
        "[Batch 1]\r\nType=DOS\r\nExecuteMacro=" + commandLine.toUtf8() + "\r\nStartTime=00:00\r\n";
    for (int d = 1; d <= 7; ++d)
        out += QStringLiteral("ExecuteDay %1=%1\r\n").arg(d).toLatin1();
    return out;
}

// Waits until the file go is there, then exits 4.
QString waitingCommand(const QString &go)
{
    return QStringLiteral("sh -c \"while [ ! -e '%1' ]; do sleep 0.05; done; exit 4\"").arg(go);
}

QStringList prompts(const RecordingMessages &messages)
{
    QStringList out;
    for (const auto &shown : messages.shown)
        out << shown.first;
    return out;
}

// The parts of a scheduler that holds home, as --headless makes them (every failure shown).
struct Claimed {
    explicit Claimed(const TempHome &home)
        : parts(clock, status, messages, home.path(), home.path())
    {
        parts.scheduler().setReportEveryFailure(true);
        parts.setEndsTold([this] { ++told; });
        QString message;
        QCOMPARE(parts.claimInstance(&message), SchedulerParts::InstanceClaim::Claimed);
    }
    SystemClock clock;
    RecordingStatus status;
    RecordingMessages messages;
    SchedulerParts parts;
    int told = 0;
};

} // namespace

class TestEndsHeard : public QObject {
    Q_OBJECT
private slots:
    void endIsToldWithoutAScanAndOnce_data();
    void endIsToldWithoutAScanAndOnce();
    void timeoutToldAtOnceGoesToTheRunLogOnce();
    void ringBeforeTheEndTellsNothing();
    void withoutItsSocketTheScanTellsTheEnd();
};

void TestEndsHeard::endIsToldWithoutAScanAndOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("exit status 3")
        << "sh -c \"exit 3\"" << QStringList{"Batch 1: sh -c \"exit 3\": exit status 3"};
    QTest::newRow("killed by a signal")
        << "sh -c \"kill -9 $$\""
        << QStringList{"Batch 1: sh -c \"kill -9 $$\": killed by signal 9 (Killed)"};
    QTest::newRow("success says nothing") << "sh -c \"exit 0\"" << QStringList{};
}

void TestEndsHeard::endIsToldWithoutAScanAndOnce()
{
    QFETCH(QString, command);
    QFETCH(QStringList, said);
    TempHome home;
    home.write(FileNames::BatchFile, dailyCommand(command));
    Claimed scheduler(home);
    QVERIFY(scheduler.parts.scheduler().ReadBatchScript());
    QCOMPARE(prompts(scheduler.messages), QStringList{});
    // No scan comes: the watcher's ring alone makes it told.
    QTRY_COMPARE_WITH_TIMEOUT(scheduler.told, 1, 20000);
    QCOMPARE(prompts(scheduler.messages), said);
    // Not again at the next scan, which runs nothing more today.
    QVERIFY(scheduler.parts.scheduler().ReadBatchScript());
    QTest::qWait(200);
    QCOMPARE(prompts(scheduler.messages), said);
    QCOMPARE(scheduler.told, 1);
}

void TestEndsHeard::timeoutToldAtOnceGoesToTheRunLogOnce()
{
    TempHome home;
    home.write(FileNames::BatchFile, dailyCommand(QStringLiteral("sleep 30")));
    home.write(FileNames::OptionsFile, "[Batch 1]\nTimeLimit=1\n");
    Claimed scheduler(home);
    QVERIFY(scheduler.parts.scheduler().ReadBatchScript());
    QTRY_COMPARE_WITH_TIMEOUT(scheduler.told, 1, 20000);
    const QString line = QStringLiteral("sleep 30=timed out after 1 s");
    QCOMPARE(prompts(scheduler.messages),
             QStringList{QStringLiteral("Batch 1: sleep 30: timed out after 1 s")});
    QVERIFY(scheduler.parts.scheduler().ReadBatchScript());
    QCOMPARE(QString::fromUtf8(home.read(FileNames::RunLog)).count(line), 1);
    QCOMPARE(scheduler.messages.shown.size(), 1);
}

void TestEndsHeard::ringBeforeTheEndTellsNothing()
{
    TempHome home;
    const QString go = home.file(QStringLiteral("go"));
    home.write(FileNames::BatchFile, dailyCommand(waitingCommand(go)));
    Claimed scheduler(home);
    QVERIFY(scheduler.parts.scheduler().ReadBatchScript());
    const QString bell = home.file(QStringLiteral(".quorvandelith-ends.socket"));
    // Anyone's word is only "look now": the run is still under way.
    for (const QByteArray &junk :
         {QByteArray("ended\n"), QByteArray("Batch 1 failed"), QByteArray(4096, '\xff')})
        QCOMPARE(RingDoorbell(bell, junk), 0);
    QTest::qWait(300);
    QCOMPARE(scheduler.told, 0);
    QCOMPARE(prompts(scheduler.messages), QStringList{});

    home.write(QStringLiteral("go"), "");
    QTRY_COMPARE_WITH_TIMEOUT(scheduler.told, 1, 20000);
    QCOMPARE(prompts(scheduler.messages),
             QStringList{QStringLiteral("Batch 1: %1: exit status 4").arg(waitingCommand(go))});
}

void TestEndsHeard::withoutItsSocketTheScanTellsTheEnd()
{
    TempHome home;
    home.write(FileNames::BatchFile, dailyCommand(QStringLiteral("sh -c \"exit 3\"")));
    // In the way: the bell cannot be made.
    home.write(QStringLiteral(".quorvandelith-ends.socket"), "mine");
    Claimed scheduler(home);
    QVERIFY(scheduler.parts.scheduler().ReadBatchScript());
    RunHistory history(home.path());
    QTRY_VERIFY_WITH_TIMEOUT(history.lastRun(QStringLiteral("Batch 1")) &&
                                 history.lastRun(QStringLiteral("Batch 1"))->State ==
                                     RunState::Ended,
                             20000);
    QTest::qWait(200);
    QCOMPARE(prompts(scheduler.messages), QStringList{});
    // As before: the next scan tells it.
    scheduler.parts.scheduler().ReadBatchScript();
    QCOMPARE(prompts(scheduler.messages),
             QStringList{QStringLiteral("Batch 1: sh -c \"exit 3\": exit status 3")});
    QCOMPARE(scheduler.told, 0);
    QCOMPARE(home.read(QStringLiteral(".quorvandelith-ends.socket")), QByteArray("mine"));
}

QTEST_GUILESS_MAIN(TestEndsHeard)
#include "tst_endsheard.moc"
