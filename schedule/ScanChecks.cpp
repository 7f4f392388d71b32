#include "schedule/Scheduler.h"

#include "platform/FileLock.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QFileInfo>

bool Scheduler::scanUnderLock()
{
    const QString directory = m_store.WindowsDirectoryPath();
    FileLock lock(directory + FileNames::ScanLock);
    // Without a directory there is no batch file to scan, nor a place for the lock.
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return scan();
    switch (lock.acquire(m_scanLockWait)) {
    case FileLock::Outcome::Acquired:
        m_lockProblem.clear();
        return scan();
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

Scheduler::FileVerdict Scheduler::checkBatchFile(bool afterRun)
{
    QString problem;
    switch (m_store.CheckProfileFile(FileNames::BatchFile, &problem)) {
    case ProfileStore::FileState::Ready:
    case ProfileStore::FileState::Missing:
        m_fileProblem.clear();
        return FileVerdict::Go;
    case ProfileStore::FileState::ChangedJustNow:
        stopForChange();
        return FileVerdict::Stop;
    case ProfileStore::FileState::Unreadable:
    case ProfileStore::FileState::Untrusted:
        break;
    }
    // Once while it lasts, not at every tick.
    if (problem != m_fileProblem)
        m_messages.show((afterRun ? QStringLiteral("Nothing more was run: ")
                                  : QStringLiteral("Nothing was run: ")) +
                            problem,
                        MessageSink::OkOnly);
    m_fileProblem = problem;
    return FileVerdict::Fail;
}

void Scheduler::stopForChange()
{
    m_status.setCaption(StatusDisplay::Label::UsedTime,
                        QStringLiteral("Scan stopped: %1 changed just now and may be half "
                                       "written; the next scan reads it")
                            .arg(FileNames::BatchFile));
}

void Scheduler::batchFault(const BatchFault &fault)
{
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
    for (auto it = m_toldFaults.begin(); it != m_toldFaults.end();)
        it = it.key() >= number ? m_toldFaults.erase(it) : std::next(it);
}
