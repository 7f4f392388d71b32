// The scheduler scanning in a loop while a user's editor, a real process of its own, saves
// the batch file again and again: nothing the editor saved is lost, the file never loses a
// batch, and no command is run from a file read half written.
#include "runners/OfficeRunners.h"
#include "schedule/Scheduler.h"
#include "store/FileNames.h"

#include "RecordingLauncher.h"
#include "TestSupport.h"

#include <QProcess>

namespace {

QString job(int n)
{
    return QStringLiteral("job%1-with-a-tail-that-a-cut-read-would-lose-%2")
        .arg(n)
        .arg(QString(40, QChar(u'a' + n)));
}

} // namespace

class TestConcurrentSaves : public QObject {
    Q_OBJECT
private slots:
    void editorSavesWhileScanning_data();
    void editorSavesWhileScanning();
};

void TestConcurrentSaves::editorSavesWhileScanning_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("saved in place, in two writes") << "inplace";
    QTest::newRow("saved by rename") << "rename";
}

void TestConcurrentSaves::editorSavesWhileScanning()
{
    QFETCH(QString, how);
    TempHome home;
    const QString ini = home.file(FileNames::BatchFile);
    home.write(FileNames::BatchFile, "; before the editor\r\n");

    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
    RecordingStatus status;
    RecordingMessages messages;
    RecordingLauncher launcher;
    OfficeRunners runners(status, home.store); // never called: every batch is a command line
    OfficeSessions sessions;
    Scheduler scheduler(home.store, clock, status, messages, launcher, runners, sessions);

    QProcess writer;
    writer.start(QStringLiteral(QV_RACE_WRITER), {ini, how, QStringLiteral("3")});
    QVERIFY(writer.waitForStarted());
    int scans = 0;
    while (!writer.waitForFinished(0)) {
        // Every day due again: each scan writes LastBatch twice per batch it reaches.
        clock.advanceSeconds(86400);
        scheduler.ReadBatchScript();
        ++scans;
    }
    QVERIFY2(writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0,
             writer.readAllStandardError().constData());
    const int saves = writer.readAllStandardOutput().trimmed().toInt();
    QVERIFY2(saves > 50, qPrintable(QStringLiteral("only %1 saves").arg(saves)));

    // The file still holds the last save and every batch.
    const QByteArray file = home.read(FileNames::BatchFile);
    QVERIFY2(file.startsWith(QStringLiteral("; save %1\r\n").arg(saves).toLatin1()),
             file.constData());
    for (int n = 1; n <= 3; ++n) {
        QVERIFY(file.contains(QStringLiteral("[Batch %1]\r\n").arg(n).toLatin1()));
        QVERIFY(file.contains(QStringLiteral("ExecuteMacro=%1\r\n").arg(job(n)).toLatin1()));
    }
    // The scheduler did run batches in between, and never one read half written.
    QVERIFY2(!launcher.started.isEmpty(), qPrintable(QStringLiteral("%1 scans").arg(scans)));
    for (const QString &command : std::as_const(launcher.started))
        QVERIFY2(command == job(1) || command == job(2) || command == job(3), qPrintable(command));
    qInfo("%d saves, %d scans, %lld runs, %lld messages", saves, scans,
          qint64(launcher.started.size()), qint64(messages.shown.size()));
}

QTEST_GUILESS_MAIN(TestConcurrentSaves)
#include "tst_concurrentsaves.moc"
