/*
 * Decides whether a scan or an externally fired run may go ahead, and how its problems are told.
 * The work runs as a callback under the directory's lock file; inside it, checkFiles vets the
 * batch file and the options file and leaves the options in m_options, which switchedOff then
 * consults for each batch, so checkFiles must have returned Go first. Lock, file and batch faults
 * are remembered as last shown, so that a lasting one is not repeated at each scan.
 */
#include "schedule/Scheduler.h"

#include "platform/FileLock.h"
#include "schedule/OptionFault.h"
#include "store/BatchOptions.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QFileInfo>

bool Scheduler::scanUnderLock()
{
    return underScanLock([this] { return scan(); });
}

// work's own result is passed through. The lock object lives until this function returns, so work
// runs wholly inside it; RunScheduled therefore only begins its run here and executes it
// afterwards.
bool Scheduler::underScanLock(const std::function<bool()> &work)
{
    const QString directory = m_store.WindowsDirectoryPath();
    FileLock lock(directory + FileNames::ScanLock);
    // Without a directory there is no batch file to scan, nor a place for the lock.
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return work();
    switch (lock.acquire(m_scanLockWait)) {
    case FileLock::Outcome::Acquired:
        // Forgetting the old failure lets the same one be shown again if it comes back after a
        // good lock.
        m_lockProblem.clear();
        return work();
    case FileLock::Outcome::Failed: {
        // Without the lock two scans could run one batch twice: nothing runs.
        const QString problem = QStringLiteral("Nothing was run: ") + LockFailureText(lock);
        if (problem != m_lockProblem)
            m_messages.show(problem, MessageSink::OkOnly);
        m_lockProblem = problem;
        return false;
    }
    case FileLock::Outcome::Busy:
        break;
    }
    // With no wait a busy lock is normal and counts as success; with one, say 1500 ms, giving up
    // is a failure and the message says 1.5 seconds.
    if (m_scanLockWait.count() == 0)
        return true; // another scan is at work; the next tick looks again
    const qint64 holder = lock.holderPid();
    m_messages.show(QStringLiteral("Another scan of the batch file in %1 is running%2; gave "
                                   "up waiting for it after %3 seconds.")
                        .arg(directory,
                             holder > 0 ? QStringLiteral(" (process %1)").arg(holder) : QString(),
                             QString::number(m_scanLockWait.count() / 1000.0)),
                    MessageSink::OkOnly);
    return false;
}

// A missing file passes. Callers turn Stop into a scan that ended well and Fail into a failed one.
Scheduler::FileVerdict Scheduler::checkFiles(bool afterRun)
{
    QString problem;
    switch (m_store.CheckProfileFile(FileNames::BatchFile, &problem)) {
    case ProfileStore::FileState::Ready:
    case ProfileStore::FileState::Missing:
        break;
    case ProfileStore::FileState::ChangedJustNow:
        stopForChange();
        return FileVerdict::Stop;
    case ProfileStore::FileState::Unreadable:
    case ProfileStore::FileState::Untrusted:
        return fileProblem(problem, afterRun);
    }
    OptionsRead options = ReadBatchOptions(m_store);
    switch (options.Status) {
    case OptionsRead::State::Ready:
    case OptionsRead::State::Missing:
        break;
    case OptionsRead::State::ChangedJustNow:
        stopForChange(FileNames::OptionsFile);
        return FileVerdict::Stop;
    case OptionsRead::State::Refused:
        // Neither switched off nor on by a file that others may have written: nothing runs.
        return fileProblem(options.Problem, afterRun);
    }
    // Replaced only once both files have passed; an earlier return leaves the previous options in
    // place.
    m_options = std::make_shared<const BatchOptions>(std::move(options.Options));
    m_fileProblem.clear();
    return FileVerdict::Go;
}

Scheduler::FileVerdict Scheduler::fileProblem(const QString &problem, bool afterRun)
{
    // Once while it lasts, not at every tick.
    if (problem != m_fileProblem)
        m_messages.show((afterRun ? QStringLiteral("Nothing more was run: ")
                                  : QStringLiteral("Nothing was run: ")) +
                            problem,
                        MessageSink::OkOnly);
    // Kept without its prefix, so a problem met before a run and again after one is shown once.
    m_fileProblem = problem;
    return FileVerdict::Fail;
}

void Scheduler::stopForChange(const QString &fileName)
{
    m_status.setCaption(StatusDisplay::Label::UsedTime,
                        QStringLiteral("Scan stopped: %1 changed just now and may be half "
                                       "written; the next scan reads it")
                            .arg(fileName.isEmpty() ? FileNames::BatchFile : fileName));
}

// A faulty option counts as off. Callers tell the two apart by m_scanFaulted, which batchFault
// sets.
bool Scheduler::switchedOff()
{
    const BatchOption option = m_options->of(m_batch.BatchSection);
    if (const std::optional<BatchFault> fault = OptionFault(m_batch.BatchSection, option)) {
        batchFault(*fault);
        return true;
    }
    if (!option.Enabled)
        m_toldFaults.remove(m_batchNumber);
    return !option.Enabled;
}

std::chrono::milliseconds Scheduler::timeLimitOf(const QString &section)
{
    // A run by hand reads the options afresh; one that cannot be read leaves the default.
    const OptionsRead options = ReadBatchOptions(m_store);
    if (options.Status != OptionsRead::State::Ready)
        return std::chrono::milliseconds(0);
    // Whole seconds widen to milliseconds without loss: 90 becomes 90000, and commandWatch turns
    // it back into 90.
    return std::chrono::seconds(options.Options.of(section).TimeLimit);
}

RunWatch Scheduler::commandWatch(qint64 runId)
{
    const auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(timeLimitOf(m_batch.BatchSection));
    // The history is touched only for a nonzero runId, so a caller without a history must pass 0.
    return RunWatch{runId != 0 ? m_history->filePath() : QString(), runId, int(limit.count()),
                    m_bell};
}

void Scheduler::batchFault(const BatchFault &fault)
{
    // Set before the early return below, so a fault already told still makes the scan report
    // failure.
    m_scanFaulted = true;
    // Once while it lasts: a scan every minute would otherwise say it all day.
    const QString told = fault.text();
    if (m_toldFaults.value(m_batchNumber) == told)
        return;
    m_toldFaults.insert(m_batchNumber, told);
    if (m_faultObserver)
        m_faultObserver(fault);
    else
        m_messages.showWithDetail(fault.Description, MessageSink::OkOnly, fault.Detail);
}

void Scheduler::forgetFaultsFrom(int number)
{
    // If Batch 4 is the first without a Type, entries 4 and up go and 1 to 3 stay; erase hands
    // back the next valid iterator.
    for (auto it = m_toldFaults.begin(); it != m_toldFaults.end();)
        it = it.key() >= number ? m_toldFaults.erase(it) : std::next(it);
}
