#pragma once

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Shell.h"
#include "platform/StatusDisplay.h"
#include "schedule/BatchRecord.h"
#include "schedule/OfficeSessions.h"
#include "schedule/RunnerContract.h"
#include "schedule/ScanInterval.h"

#include <QDate>
#include <QSet>
#include <array>

class ProfileStore;

// The schedule scan and the execution of one batch. Everything it needs from outside
// comes in through the constructor: the store of the scheduler's directory, where the batch
// file and the run log live, and the platform's stand-ins. The references must outlive the
// scheduler.
class Scheduler {
public:
    Scheduler(ProfileStore &store, const Clock &clock, StatusDisplay &status, MessageSink &messages,
              ProcessLauncher &launcher, BatchRunners &runners, OfficeSessions &sessions);

    // One scan of the batch file: runs every due batch and keeps LastBatch. A failure that
    // ends the scan (overflow, type mismatch) is shown through the message sink and the
    // result is false; otherwise true. Lets no failure out. A scan asked for while one is
    // running (from a nested event loop) is skipped and returns true.
    // Before it runs anything, and again after each run, the scan checks the batch file: one
    // that cannot be read or that another user may change fails the scan (shown once while
    // the same failure lasts, not at every scan); one whose text another writer keeps
    // changing, or that is rewritten while the scan writes to it, ends the scan with a status
    // caption and nothing more run or written (the result is true).
    bool ReadBatchScript();

    // Runs the batch that BatchRecord holds: status captions, dispatch by Type, run-log
    // entry on failure. Lets no failure out.
    void ExecuteBatch();

    const BatchRecord &batchRecord() const { return m_batch; }
    BatchRecord &batchRecord() { return m_batch; }
    quint8 batchNumber() const { return m_batchNumber; }
    const std::array<quint8, 8> &executeDays() const { return m_executeDays; }

private:
    enum class FileVerdict { Go, Stop, Fail };
    bool scan();
    FileVerdict checkBatchFile(bool afterRun);
    void stopForChange();
    // False when the mark was not written because the file is being changed.
    bool markRun(int today, const QDate &date);
    void logFailure(const QString &description);
    QString read(const QString &section, const QString &key);

    ProfileStore &m_store;
    const Clock &m_clock;
    StatusDisplay &m_status;
    MessageSink &m_messages;
    ProcessLauncher &m_launcher;
    BatchRunners &m_runners;
    OfficeSessions &m_sessions;

    BatchRecord m_batch;
    quint8 m_batchNumber = 0;
    std::array<quint8, 8> m_executeDays{};
    bool m_scanning = false;
    // The batch-file failure last shown, so that a lasting one is shown once.
    QString m_fileProblem;
    // Batches that ran today although their LastBatch mark could not be written.
    QDate m_ranTodayDate;
    QSet<QString> m_ranToday;
};
