/*
 * Claims the instance lock of a directory through SchedulerParts and checks the three answers:
 * Claimed, AlreadyRunning and Failed. The first test lets several objects in one process compete
 * for the same directory; the second puts something else in the lock's place beforehand and
 * expects a refusal. Constructing the object claims nothing that the tests rely on: claimInstance
 * is a call of its own, and destroying the holder gives the directory up.
 */
#include "app/SchedulerParts.h"

#include "LockFiles.h"
#include "TestSupport.h"
#include "store/FileNames.h"

#include <QDir>
#include <sys/stat.h>

#include <QTest>
#include <optional>
#include <unistd.h>

// The instance lock: one scheduler per directory, released with its holder.
class TestSchedulerParts : public QObject {
    Q_OBJECT
private slots:
    void secondClaimOfADirectoryFails();
    void lockThatIsNoFileOfOursFailsClosed_data();
    void lockThatIsNoFileOfOursFailsClosed();
};

void TestSchedulerParts::secondClaimOfADirectoryFails()
{
    TempHome home;
    // None of these three levels exists in a new home, so finding the directory later shows that
    // it was made on the way to the lock.
    const QString directory = home.file(QStringLiteral("made/at/claim"));
    ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(12, 0))};
    RecordingStatus status;
    RecordingMessages messages;

    // An optional lets the test destroy the holder halfway with reset(), while the clock and
    // recorders it was given live on.
    std::optional<SchedulerParts> first(std::in_place, clock, status, messages, directory);
    QString message;
    QCOMPARE(first->claimInstance(&message), SchedulerParts::InstanceClaim::Claimed);
    QVERIFY(message.isEmpty());
    QVERIFY(QFileInfo(directory).isDir());

    {
        SchedulerParts second(clock, status, messages, directory);
        // The rival is in the same process, so the lock must also exclude a second holder there,
        // and the message names this process's own id.
        QCOMPARE(second.claimInstance(&message), SchedulerParts::InstanceClaim::AlreadyRunning);
        QCOMPARE(SchedulerParts::exitStatus(SchedulerParts::InstanceClaim::AlreadyRunning), 3);
        QCOMPARE(message, QStringLiteral("Quorvandelith already runs for %1/ (process %2); this "
                                         "copy ends.")
                              .arg(directory)
                              .arg(::getpid()));
    }
    // A copy for another directory is no rival.
    TempHome other;
    SchedulerParts elsewhere(clock, status, messages, other.path());
    QCOMPARE(elsewhere.claimInstance(&message), SchedulerParts::InstanceClaim::Claimed);

    first.reset();
    SchedulerParts third(clock, status, messages, directory);
    QCOMPARE(third.claimInstance(&message), SchedulerParts::InstanceClaim::Claimed);
}

void TestSchedulerParts::lockThatIsNoFileOfOursFailsClosed_data()
{
    LockKindRows();
}

void TestSchedulerParts::lockThatIsNoFileOfOursFailsClosed()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    TempHome home;
    const QString lock = home.file(FileNames::InstanceLock);
    PutInPlaceOfLock(home, FileNames::InstanceLock, kind);
    ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(12, 0))};
    RecordingStatus status;
    RecordingMessages messages;
    SchedulerParts parts(clock, status, messages, home.path());
    QString message;
    QCOMPARE(parts.claimInstance(&message), SchedulerParts::InstanceClaim::Failed);
    QCOMPARE(SchedulerParts::exitStatus(SchedulerParts::InstanceClaim::Failed), 1);
    // Only the start is compared; whatever advice follows the cause is left open.
    QVERIFY2(
        message.startsWith(QStringLiteral("Quorvandelith cannot start: cannot take the lock %1 "
                                          "(%2). ")
                               .arg(lock, cause)),
        qPrintable(message));
    // Nothing was made through it.
    QVERIFY(!QFile::exists(home.file(QStringLiteral("elsewhere"))));
}

QTEST_GUILESS_MAIN(TestSchedulerParts)
#include "tst_schedulerparts.moc"
