#pragma once

#include "history/RunHistory.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Shell.h"
#include "platform/StatusDisplay.h"
#include "schedule/BatchFault.h"
#include "schedule/BatchRecord.h"
#include "schedule/OfficeSessions.h"
#include "schedule/Retries.h"
#include "schedule/RunnerContract.h"
#include "schedule/ScanInterval.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BatchOptions;
class ProfileStore;
class ReadStretch;

// The schedule scan and the execution of one batch. Everything it needs from outside
// comes in through the constructor: the store of the scheduler's directory, where the batch
// file and the run log live, and the platform's stand-ins. The references must outlive the
// scheduler.
class Scheduler {
public:
    Scheduler(ProfileStore &store, const Clock &clock, StatusDisplay &status, MessageSink &messages,
              ProcessLauncher &launcher, BatchRunners &runners, OfficeSessions &sessions);

    // One scan of the batch file: runs every due batch and keeps LastBatch. A value of one
    // batch that does not convert ("Type mismatch", "Overflow") ends that batch alone: it is
    // not run and nothing of it is recorded (it runs as usual once the value is mended), the
    // scan goes on with the next batch, and the fault is told once while it lasts (through
    // the batch-fault observer when there is one, else the message sink, with where the value
    // stood as the detail); a batch whose value the scan does not read that time (its day
    // has not come, it is off) is told again when the fault comes back. A failure that ends
    // the scan (a 256th batch) is shown through the message sink. The result is false after
    // either, and true otherwise. Lets no failure out. A scan asked for while one is
    // running (from a nested event loop) is skipped and returns true.
    // The scan holds the directory's scan lock (FileNames::ScanLock). When another process
    // holds it, the scan waits up to scanLockWait() for it: with no wait it is skipped (and
    // returns true; the next tick scans), else it gives up with a message and false.
    // Once the program is stopping (StopRequested) no further batch starts.
    // Before it runs anything, and again after each run, the scan checks the batch file: one
    // that cannot be read or that another user may change fails the scan (shown once while
    // the same failure lasts, not at every scan); one whose text another writer keeps
    // changing, or that is rewritten while the scan writes to it, ends the scan with a status
    // caption and nothing more run or written (the result is true).
    bool ReadBatchScript();

    void setScanLockWait(std::chrono::milliseconds wait) { m_scanLockWait = wait; }
    std::chrono::milliseconds scanLockWait() const { return m_scanLockWait; }

    // Whether every failed batch is shown through the message sink ("Batch 3: backup.sh:
    // File not found: backup.sh"), as the command-line modes want; otherwise only those the
    // run log could not take are shown, with the reason.
    void setReportEveryFailure(bool every) { m_reportEveryFailure = every; }

    // The run history, which is also the ledger of runs: before a batch starts, its start is
    // recorded there durably, and a batch whose job (its section with its Type, document
    // and macro or command line) already started on today's date is not started again,
    // whatever LastBatch says; so each batch runs at most once a date, across crashes,
    // stale saves of the batch file and a wall clock set back and forth. (A weekday listed
    // twice among one batch's days still runs it twice in that one scan.) A run whose start
    // is recorded but whose process ended before its end was is reported as interrupted at
    // the next scan and not run again that day. A ledger that cannot be read or written
    // starts nothing: a busy one is tried again at the next scan, a damaged one is moved
    // aside and a new one started; each fault is shown once while it lasts. It also tells
    // whether a LastBatch mark of today's weekday was set today or a week ago (RanToday), so
    // that a weekly batch is not skipped.
    // Null (the default): no history, the mark alone decides. Must outlive the scheduler.
    void setHistory(RunHistory *history) { m_history = history; }
    RunHistory *history() const { return m_history; }
    // Catching up: a batch whose most recent due date before today was missed (the schedule
    // has no run of it for that date, which came after a scan first saw the batch) runs
    // once, at once on a day that is not one of its days; on its days the day's own run is
    // the one that catches up. The run counts for the missed date (trigger "catch-up") and
    // writes no LastBatch. Needs the history; off by default.
    void setCatchUp(bool on) { m_catchUp = on; }
    bool catchUp() const { return m_catchUp; }
    inline static const QString CatchUpTrigger = QStringLiteral("catch-up");
    // A run of RunScheduled: an engine outside (a systemd timer, cron) fired it.
    inline static const QString TimerTrigger = QStringLiteral("timer");
    // A run of RunNow or StartNow.
    inline static const QString ManualTrigger = QStringLiteral("manual");

    // Told of a batch's fault in place of the message sink (see ReadBatchScript).
    void setBatchFaultObserver(std::function<void(const BatchFault &)> observer)
    {
        m_faultObserver = std::move(observer);
    }

    // Called after every batch run with what the history records of it.
    void setRunObserver(std::function<void(const RunRecord &)> observer)
    {
        m_runObserver = std::move(observer);
    }

    // Runs the batch that BatchRecord holds: status captions, dispatch by Type, run-log
    // entry on failure. Lets no failure out.
    void ExecuteBatch();

    // Runs batch `number` now, whatever its days and start time, as a user trying it out: a
    // command line in the foreground (RunInForeground), its output written to outputFd as
    // it comes (-1: nowhere), under its watcher when the history took its start, which then
    // records its end; an office macro in this process's office. Recorded in the history as
    // a manual run, which the schedule does not count; no LastBatch and no run-log entry is
    // written (the run log keeps the schedule's runs). Stop signals given to PassStopSignal
    // go on to the command. Returns the failure, empty on success; a batch that is not
    // there fails with "PATH has no [Batch N] with a Type".
    QString RunNow(int number, int outputFd);

    // Runs batch `number` as the scan runs it at its due time, for an engine outside that
    // fires it: under the scan lock the options are read (a batch switched off is not run),
    // the date it counts for is found (ScheduledRunDate) and the ledger asked; one that has a
    // run of its job for that date is not run again. Else its start is recorded for that
    // date (trigger "timer") and the lock let go: a command runs as RunNow runs it, its
    // output to outputFd, an office macro in this process's office; a failure goes to the
    // run log and LastBatch is written when the date is today, as the scan writes them.
    // Returns what to say when it was not run for no fault (it ran already, it is off);
    // every failure goes through the message sink. Lets no failure out.
    QString RunScheduled(int number, int outputFd);
    // Whether the last RunScheduled ran and failed with a retry of its date left (its options'
    // Retries), which the engine is to fire again for once RetryDelay has passed. A failed
    // timer run counts for the date as the first; a retry is run by RunScheduled when the
    // ledger has one due for the date it counts for, and recorded with the trigger "retry".
    bool retryComing() const { return m_retryComing; }

    // Waits until every command line this scheduler started under its watcher has ended, as
    // the history tells (its row ended, or interrupted once its watcher is gone); each end
    // is told as a later scan tells it, so a failed one through the message sink when every
    // failure is to be shown. False when it stopped waiting because the program is stopping.
    bool AwaitWatchedRuns();

    // The doorbell (platform/Doorbell.h) that the watchers of the commands started from here
    // on ring once they have recorded an end; empty (the default): none.
    void setBell(const QString &path) { m_bell = path; }
    // Looks at the commands started under watchers, for a ring of the bell: each run whose
    // end its watcher recorded is told as a scan tells it (the run observer, a failure
    // through the message sink when every failure is to be shown, a timeout in the run log)
    // and not again by a later scan; the rest (under way, interrupted) are left to the scans.
    // Reads nothing while no command is watched. Does nothing while a scan or a run now is
    // under way (the scan looks itself). True when it told of an end.
    bool TellWatchedEnds();

    // Starts batch `number` now with the meaning of RunNow (a manual run; no LastBatch, no
    // run-log entry), for a program that must not wait for it. A command line starts under
    // its watcher and comes back Running: its end is seen at a later scan, as the
    // schedule's are, or in the history. An office macro runs in the scan's office sessions
    // and holds the thread until it ends, as a scan's macro does; it comes back ended.
    // Without a history a command starts unwatched and comes back ended at its start.
    // The run observer hears of every run as it comes back.
    // Nothing starts, and none comes back, once the program is stopping, while a scan runs
    // (it shares this scheduler's batch record), while a run of the same batch is under way
    // as the history knows it, or when the batch is not there; but for the stop, the message
    // sink says why. A run that fails at once (its command cannot start, its macro fails) is
    // recorded and told through the message sink. A history that cannot take the start does
    // not stop the run: it is told, and the run goes unrecorded and unwatched. Lets no
    // failure out.
    std::optional<RunRecord> StartNow(int number);
    // What a run by hand of section is refused with while a scan is under way.
    static QString ScanUnderWayRefusal(const QString &section);

    const BatchRecord &batchRecord() const { return m_batch; }
    BatchRecord &batchRecord() { return m_batch; }
    quint8 batchNumber() const { return m_batchNumber; }
    const std::array<quint8, 8> &executeDays() const { return m_executeDays; }

private:
    enum class FileVerdict { Go, Stop, Fail };
    bool scan();
    // The batch in BatchRecord, its Type read: runs it when due. A value that does not convert
    // throws. The result ends the scan when it has one.
    std::optional<bool> scanBatch(ReadStretch &reads);
    void batchFault(const BatchFault &fault);
    // Faults of batches from number on are no longer there: the list ends before them.
    void forgetFaultsFrom(int number);
    // The batch file and the options file beside it (read into m_options).
    FileVerdict checkFiles(bool afterRun);
    FileVerdict fileProblem(const QString &problem, bool afterRun);
    // Says that fileName (the batch file when empty) changed under the scan.
    void stopForChange(const QString &fileName = {});
    // Whether the batch in BatchRecord is not to run by its options: switched off, or an
    // option of it that cannot be read (a fault, told).
    bool switchedOff();
    // The batch's own time limit, read afresh; zero for the default (for an office macro
    // QUORVANDELITH_MACRO_TIMEOUT's, for a command line none).
    std::chrono::milliseconds timeLimitOf(const QString &section);
    // Where the end of the batch in BatchRecord's command goes (no row: no watcher), with its
    // time limit.
    RunWatch commandWatch(qint64 runId);
    // False when the mark was not written because the file is being changed.
    bool markRun(int today, const QDate &date);
    // Writes the failure of section's run of macro to the run log; shows it as well when
    // every failure is to be shown or the run log cannot take it.
    void logFailure(const QString &section, const QString &macro, const QString &description);
    // The office runner's result for the batch in BatchRecord; none for a command line.
    std::optional<QString> runOfficeMacro();
    bool scanUnderLock();
    // work() under the scan lock, as the scan takes it: false when it could not be taken (said).
    bool underScanLock(const std::function<bool()> &work);
    QString read(const QString &section, const QString &key);
    // A byte or start time read for the scan; a value that does not convert throws a
    // failure that names the batch and the key.
    quint8 readByte(const QString &section, const QString &key);
    qint64 readStartTime(const QString &section);
    std::optional<QDate> lastRunDate(const QString &section);
    enum class Ledger { NotRun, Ran, Unknown };
    // The ledger's word on the batch in BatchRecord for date.
    Ledger ledgerFor(const QDate &date);
    bool beginRun(const QDate &date);
    void ledgerFault(const HistoryError &error);
    void settleLedger();
    // Tells what the history says of the ends that watchers left beside it, a lasting one
    // once while it lasts.
    void tellLateEnds();
    // Tells the ended runs among the watched ones; the others stay watched while under way,
    // and also when interrupted unless interruptedTold (the scan told those already).
    bool collectWatchedEnds(bool interruptedTold);
    void tellHistoryNotice();
    void recordRun(const QDateTime &start, const QDateTime &end, const QString &failure);
    RunRecord currentRun(const QDateTime &start) const;
    // The job of section as the ledger knows it; one no scan saw before is noted at the
    // scan's end (noteNewJobs), so that its missed days count from then on.
    QString seeJob(const QString &section, const QString &type, const QDate &today);
    void noteNewJobs(const QDate &today);
    // The missed date the batch in BatchRecord should be caught up for now, if any.
    std::optional<QDate> catchUpDate(const QString &job, const QDate &today,
                                     const std::vector<int> &days);
    // The retry the batch in BatchRecord has coming, due or not (Retries.h), when its options
    // ask for retries; read from the ledger, so that a restart neither forgets nor repeats one.
    std::optional<PendingRetry> pendingRetry(const QString &job, const std::vector<int> &days);
    // The batch in BatchRecord run now for date with trigger, its start recorded first, as a
    // catch-up or a retry runs. The result ends the scan when it has one.
    std::optional<bool> runFor(const QDate &date, const QString &trigger, ReadStretch &reads);
    // The manual runs' side (ManualRun.cpp): batch `number` into m_batch, false with the
    // failure text when it is not there; the start recorded (the row's id, or 0 when it
    // could not be, which is told) and the end.
    bool readManualBatch(int number, QString *failure);
    // A cut command line or macro name runs something other than what was written: throws.
    static void refuseCut(const QString &executeMacro);
    // RunScheduled's part under the scan lock: the date its run was begun for, if it was, and
    // its trigger ("timer", or "retry" when the ledger has one due for that date).
    std::optional<QDate> beginScheduled(int number, QString *note, QString *trigger);
    void runScheduled(const QDate &date, const QString &trigger, int outputFd);
    qint64 beginManualRun(const RunRecord &run);
    void finishManualRun(qint64 id, const RunRecord &run);
    // Runs the batch in BatchRecord in the foreground as RunNow describes, its row begun as id
    // (0: none); run gets how it ended, and the row too unless its watcher wrote it.
    void runInForeground(RunRecord &run, qint64 id, int outputFd);
    std::optional<RunRecord> runUnderWay(const QString &section);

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
    std::chrono::milliseconds m_scanLockWait{0};
    bool m_reportEveryFailure = false;
    bool m_catchUp = false;
    QString m_trigger; // of the run being begun; empty for the schedule's
    // Jobs a scan has seen, read once; those new in this scan, noted at its end.
    std::optional<QSet<QString>> m_knownJobs;
    QStringList m_newJobs;
    // The ledger's days of every job, read once per scan when catching up.
    std::optional<QHash<QString, RunHistory::JobDays>> m_scanJobDays;
    // The schedule's runs of the last days by job, read once per scan when a batch has retries.
    std::optional<QHash<QString, std::vector<RunRecord>>> m_scanScheduleRuns;
    // The last RunScheduled failed and its date has a retry left.
    bool m_retryComing = false;
    bool m_retryLeft = false; // were the run begun to fail
    RunHistory *m_history = nullptr;
    std::function<void(const RunRecord &)> m_runObserver;
    std::function<void(const BatchFault &)> m_faultObserver;
    // The fault last told of each batch, by number, so that a lasting one is told once.
    QHash<int, QString> m_toldFaults;
    bool m_scanFaulted = false; // this scan met a batch's fault
    // The history's last runs, read once per scan when first needed.
    std::optional<QHash<QString, RunRecord>> m_scanLastRuns;
    bool m_toldHistoryFailure = false;
    // The jobs that the ledger knows started on m_scanJobsDate; read once per scan.
    std::optional<QSet<QString>> m_scanJobs;
    QDate m_scanJobsDate;
    bool m_ledgerSettled = false; // this scan
    bool m_ledgerDown = false;    // this scan met a ledger fault: no more runs
    QString m_toldLedgerFault;
    qint64 m_runId = 0;     // the ledger's row of the run under way
    bool m_watched = false; // its command's watcher records its end
    // Runs of command lines whose end their watchers record; looked at once per scan and at
    // each ring of the bell.
    QList<qint64> m_watchedRuns;
    QString m_bell;
    // The late ends left as they are (not ours) and told at the last look.
    QStringList m_toldLateEnds;
    // The lock failure last shown, so that a lasting one is shown once.
    QString m_lockProblem;
    // The batch-file or options-file failure last shown, so that a lasting one is shown once.
    QString m_fileProblem;
    // The options of the scan under way, read with the batch file.
    std::shared_ptr<const BatchOptions> m_options;
    // Batches that ran today although their LastBatch mark could not be written.
    QDate m_ranTodayDate;
    QSet<QString> m_ranToday;
};
