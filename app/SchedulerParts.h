#pragma once

#include "history/RunHistory.h"
#include "platform/AutomationModule.h"
#include "platform/Clock.h"
#include "platform/Doorbell.h"
#include "platform/FileLock.h"
#include "platform/SchedulerPlaces.h"
#include "platform/Shell.h"
#include "runners/OfficeRunners.h"
#include "schedule/OfficeSessions.h"
#include "schedule/Scheduler.h"
#include "store/ProfileStore.h"

#include <functional>

class MessageSink;
class StatusDisplay;

// The exit status of a scheduler that found another one already running for its directory.
inline constexpr int AlreadyRunningStatus = 3;

// Everything a scan needs, made once at start for every mode: the store of the scheduler's
// directory, the office backend's registration, the runners, the office slots and the
// scheduler over them. clock, status and messages must outlive it.
class SchedulerParts {
public:
    // directory: the scheduler's, historyDirectory: where its run history lives; the modes
    // leave both to the environment, as SchedulerPlaces reads it. Without a history
    // directory the scheduler keeps no history.
    SchedulerParts(
        const Clock &clock, StatusDisplay &status, MessageSink &messages,
        const QString &directory = SchedulerPlaces::fromEnvironment().batchDirectory,
        const QString &historyDirectory = SchedulerPlaces::fromEnvironment().stateDirectory);
    // Runs shutdown() if it has not run yet.
    ~SchedulerParts();
    SchedulerParts(const SchedulerParts &) = delete;
    SchedulerParts &operator=(const SchedulerParts &) = delete;

    ProfileStore &store() { return m_store; }
    OfficeSessions &sessions() { return m_sessions; }
    Scheduler &scheduler() { return m_scheduler; }

    // Claims the directory for this scheduler for the rest of its life (the instance lock,
    // FileNames::InstanceLock; the directory is made when missing). AlreadyRunning when
    // another scheduler holds it; Failed when the lock cannot be taken as a file of our own
    // (a link, a directory, a FIFO, another user's file, no permission): without it a second
    // scheduler could run the same batches. *message says why for both. A directory that
    // cannot be made holds no batches, and is Claimed. Claimed, it also listens for the
    // watchers of its commands (FileNames::EndsSocket, a Doorbell): a ring makes the
    // scheduler tell the ends they recorded at once (Scheduler::TellWatchedEnds), not at the
    // next scan; where that socket cannot be made, stderr says so and the scans tell them.
    enum class InstanceClaim { Claimed, AlreadyRunning, Failed };
    InstanceClaim claimInstance(QString *message);
    // The process that holds the directory, as its lock names it; 0 when unknown.
    qint64 instanceHolder() const { return m_instanceLock.holderPid(); }
    // The program's exit status for a claim that failed (AlreadyRunningStatus, or 1).
    static int exitStatus(InstanceClaim claim);

    // Called, on the parts' thread, after a ring made the scheduler tell of ends.
    void setEndsTold(std::function<void()> told) { m_endsTold = std::move(told); }

    // The program's one shutdown of the office applications: asks Access to quit without
    // saving and releases Access, Word and Excel. Runs once; later calls do nothing.
    void shutdown() noexcept;

private:
    void listenForEnds();

    // First, so that it outlives the sessions that hold its objects: its end ends the
    // offices still running.
    LibreOfficeModuleRegistration m_libreOffice;
    ProfileStore m_store;
    DetachedProcessLauncher m_launcher;
    OfficeRunners m_runners;
    OfficeSessions m_sessions;
    RunHistory m_history;
    Scheduler m_scheduler;
    FileLock m_instanceLock;
    Doorbell m_bell;
    std::function<void()> m_endsTold;
    bool m_shutDown = false;
};
