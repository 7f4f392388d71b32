#include "app/SchedulerParts.h"

#include "TestSupport.h"

#include <QTest>
#include <optional>
#include <unistd.h>

// The instance lock: one scheduler per directory, released with its holder.
class TestSchedulerParts : public QObject {
    Q_OBJECT
private slots:
    void secondClaimOfADirectoryFails();
};

void TestSchedulerParts::secondClaimOfADirectoryFails()
{
    TempHome home;
    const QString directory = home.file(QStringLiteral("made/at/claim"));
    ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(12, 0))};
    RecordingStatus status;
    RecordingMessages messages;

    std::optional<SchedulerParts> first(std::in_place, clock, status, messages, directory);
    QString message;
    QVERIFY(first->claimInstance(&message));
    QVERIFY(message.isEmpty());
    QVERIFY(QFileInfo(directory).isDir());

    {
        SchedulerParts second(clock, status, messages, directory);
        QVERIFY(!second.claimInstance(&message));
        QCOMPARE(message, QStringLiteral("Quorvandelith already runs for %1/ (process %2); this "
                                         "copy ends.")
                              .arg(directory)
                              .arg(::getpid()));
    }
    // A copy for another directory is no rival.
    TempHome other;
    SchedulerParts elsewhere(clock, status, messages, other.path());
    QVERIFY(elsewhere.claimInstance(&message));

    first.reset();
    SchedulerParts third(clock, status, messages, directory);
    QVERIFY(third.claimInstance(&message));
}

QTEST_GUILESS_MAIN(TestSchedulerParts)
#include "tst_schedulerparts.moc"
