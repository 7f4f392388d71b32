#include "app/Commands.h"
#include "app/QuitOnSignal.h"
#include "app/SchedulerParts.h"

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Shell.h"
#include "platform/StatusDisplay.h"
#include "schedule/ScanInterval.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// How long --scan waits for a scan of another process to end: $QUORVANDELITH_SCAN_WAIT in
// seconds, else a minute.
std::chrono::milliseconds scanLockWait()
{
    bool ok = false;
    const double seconds = qEnvironmentVariable("QUORVANDELITH_SCAN_WAIT").toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
        return std::chrono::minutes(1);
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// Captions on stdout, messages (every failed batch among them) on stderr; the shutdown
// runs when it ends.
struct ConsoleScheduler {
    ConsoleScheduler() { parts.scheduler().setReportEveryFailure(true); }

    SystemClock clock;
    ConsoleStatusDisplay status;
    ConsoleMessageSink messages;
    SchedulerParts parts{clock, status, messages};
};

// The batch file as a scan would find it: where it is and how many batches the scan would
// walk (Batch 1, 2, ... up to the first without a Type).
struct BatchFileSummary {
    QString path; // empty when the environment names no directory
    bool exists = false;
    // It cannot be used as it stands (unreadable, or others may change it): the scan says why.
    bool unusable = false;
    int batches = 0;
};

BatchFileSummary summarise(ProfileStore &store)
{
    const ProfileStore::ReadScope reads(store);
    BatchFileSummary summary;
    summary.path = store.ProfileFilePath(FileNames::BatchFile);
    summary.exists = !summary.path.isEmpty() && QFileInfo(summary.path).isFile();
    const ProfileStore::FileState state = store.CheckProfileFile(FileNames::BatchFile);
    summary.unusable =
        state == ProfileStore::FileState::Unreadable || state == ProfileStore::FileState::Untrusted;
    while (summary.batches < 255 &&
           !store
                .GetProfileValue(KeyNames::BatchSection(summary.batches + 1), KeyNames::Type,
                                 FileNames::BatchFile)
                .isEmpty())
        ++summary.batches;
    return summary;
}

QString batchCount(int batches)
{
    if (batches == 0)
        return QStringLiteral("no batches ([Batch 1] with a Type comes first)");
    return batches == 1 ? QStringLiteral("1 batch") : QStringLiteral("%1 batches").arg(batches);
}

// Start-up lines go to stderr with the messages, so that stdout carries captions only.
void tell(const QString &line)
{
    std::fprintf(stderr, "quorvandelith: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

const QString kNoDirectory =
    QStringLiteral("no batch file: neither QUORVANDELITH_HOME nor HOME is set");

// The first stop signal of --run, which its exit status tells as a shell's does.
std::atomic<int> runStopSignal{0};

void passStopOn(int signal)
{
    int none = 0;
    runStopSignal.compare_exchange_strong(none, signal);
    PassStopSignal(signal);
}

} // namespace

int runScan(int argc, char **argv, bool catchUp, bool wait)
{
    // A stop while a macro runs ends its office, and no further batch starts.
    const QuitOnSignal quitOnSignal;
    QCoreApplication app(argc, argv);
    ConsoleScheduler console;
    const BatchFileSummary batchFile = summarise(console.parts.store());
    // An unusable file is left to the scan, which says why.
    if (batchFile.path.isEmpty())
        tell(kNoDirectory);
    else if (!batchFile.unusable && !batchFile.exists)
        tell(QStringLiteral("no batch file %1: nothing to run").arg(batchFile.path));
    else if (!batchFile.unusable && batchFile.batches == 0)
        tell(QStringLiteral("%1 has %2: nothing to run")
                 .arg(batchFile.path, batchCount(batchFile.batches)));
    console.parts.scheduler().setScanLockWait(scanLockWait());
    console.parts.scheduler().setCatchUp(catchUp);
    bool completed = console.parts.scheduler().ReadBatchScript();
    if (wait && !console.parts.scheduler().AwaitWatchedRuns()) {
        tell(QStringLiteral("stopped waiting: the commands go on under their watchers"));
        completed = false;
    }
    return completed && console.messages.shownCount() == 0 ? 0 : 1;
}

int runHeadless(int argc, char **argv, bool catchUp)
{
    const QuitOnSignal quitOnSignal;
    if (!quitOnSignal.isActive())
        return 1;
    QCoreApplication app(argc, argv);

    ConsoleScheduler console;
    QString claimProblem;
    if (const auto claim = console.parts.claimInstance(&claimProblem);
        claim != SchedulerParts::InstanceClaim::Claimed) {
        console.messages.show(claimProblem, MessageSink::Exclamation);
        return SchedulerParts::exitStatus(claim);
    }
    const BatchFileSummary batchFile = summarise(console.parts.store());
    if (batchFile.path.isEmpty())
        tell(kNoDirectory);
    else
        tell(QStringLiteral("scanning %1 every %2 ms: %3")
                 .arg(batchFile.path, QLocale(QLocale::English).toString(ScanIntervalMs),
                      batchFile.unusable ? QStringLiteral("it cannot be used as it stands")
                      : batchFile.exists ? batchCount(batchFile.batches)
                                         : QStringLiteral("no such file yet")));
    console.parts.scheduler().setCatchUp(catchUp);
    QTimer timer;
    timer.setInterval(ScanIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &app,
                     [&] { console.parts.scheduler().ReadBatchScript(); });
    timer.start();
    app.exec();
    timer.stop();
    return 0;
}

int runNow(int argc, char **argv, int batch, bool scheduled)
{
    // A stop goes on to the command, and ends a running macro's office.
    const QuitOnSignal quitOnSignal(passStopOn);
    QCoreApplication app(argc, argv);
    ConsoleScheduler console;
    std::fflush(stdout);
    Scheduler &scheduler = console.parts.scheduler();
    QString failure;
    if (scheduled) {
        scheduler.setScanLockWait(scanLockWait());
        if (const QString note = scheduler.RunScheduled(batch, STDOUT_FILENO); !note.isEmpty())
            tell(note);
    } else {
        failure = scheduler.RunNow(batch, STDOUT_FILENO);
    }
    if (!failure.isEmpty()) {
        const BatchRecord &record = scheduler.batchRecord();
        tell(record.ExecuteMacro.isEmpty()
                 ? failure
                 : QStringLiteral("%1: %2: %3")
                       .arg(record.BatchSection, record.ExecuteMacro, failure));
    }
    if (const int signal = runStopSignal.load())
        return 128 + signal;
    // EX_TEMPFAIL: the engine is to fire it again (an exported service restarts on it).
    if (scheduled && scheduler.retryComing())
        return RetryExitStatus;
    return failure.isEmpty() && console.messages.shownCount() == 0 ? 0 : 1;
}
