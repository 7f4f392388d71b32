/*
 * Builds the store, runners, sessions and scheduler as one linked set, then guards their directory
 * against a second scheduler. A claim takes the lock first and only then opens the socket that
 * rings for ended commands, so a copy that loses the claim never listens. The sessions are shut
 * down once, by an explicit call or by the destructor.
 */
#include "app/SchedulerParts.h"

#include "store/FileNames.h"

#include <cstdio>

SchedulerParts::SchedulerParts(const Clock &clock, StatusDisplay &status, MessageSink &messages,
                               const QString &directory, const QString &historyDirectory)
    : m_store(directory), m_runners(status, m_store), m_history(historyDirectory),
      m_scheduler(m_store, clock, status, messages, m_launcher, m_runners, m_sessions),
      m_instanceLock(m_store.WindowsDirectoryPath() + FileNames::InstanceLock)
{
    if (!historyDirectory.isEmpty())
        m_scheduler.setHistory(&m_history);
}

SchedulerParts::InstanceClaim SchedulerParts::claimInstance(QString *message)
{
    // Neither the lock nor the socket is made on this path, and *message stays as it was.
    if (m_store.WindowsDirectoryPath().isEmpty() || !m_store.EnsureSchedulerDirectory())
        return InstanceClaim::Claimed;
    switch (m_instanceLock.acquire()) {
    case FileLock::Outcome::Acquired:
        listenForEnds();
        return InstanceClaim::Claimed;
    case FileLock::Outcome::Failed:
        *message = QStringLiteral("Quorvandelith cannot start: ") + LockFailureText(m_instanceLock);
        return InstanceClaim::Failed;
    case FileLock::Outcome::Busy:
        break;
    }
    const qint64 pid = m_instanceLock.holderPid();
    *message = QStringLiteral("Quorvandelith already runs for %1%2; this copy ends.")
                   .arg(m_store.WindowsDirectoryPath(),
                        pid > 0 ? QStringLiteral(" (process %1)").arg(pid) : QString());
    return InstanceClaim::AlreadyRunning;
}

void SchedulerParts::listenForEnds()
{
    if (!m_scheduler.history())
        return;
    QString error;
    if (!m_bell.listen(LocalSocketPath(m_store.WindowsDirectoryPath(), FileNames::EndsSocket),
                       &error)) {
        std::fprintf(stderr,
                     "quorvandelith: the ends of commands are told at the next scan only: %s\n",
                     qPrintable(error));
        return;
    }
    // Handed over only after listen() has worked, so the scheduler is not given a path where
    // nobody hears.
    m_scheduler.setBell(m_bell.path());
    QObject::connect(&m_bell, &Doorbell::rung, [this] {
        // m_endsTold is looked up at each ring, so it may be set before or after the claim.
        if (m_scheduler.TellWatchedEnds() && m_endsTold)
            m_endsTold();
    });
}

int SchedulerParts::exitStatus(InstanceClaim claim)
{
    return claim == InstanceClaim::AlreadyRunning ? AlreadyRunningStatus : 1;
}

SchedulerParts::~SchedulerParts()
{
    shutdown();
}

void SchedulerParts::shutdown() noexcept
{
    if (m_shutDown)
        return;
    // Set before the work, so that a call made while it runs returns at once.
    m_shutDown = true;
    ShutdownOfficeSessions(m_sessions);
}
