#include "schedule/Scheduler.h"

#include "platform/ChildWait.h"
#include "platform/Conversions.h"
#include "platform/DateTimeText.h"
#include "platform/Failure.h"
#include "schedule/NextDue.h"
#include "store/BatchOptions.h"
#include "store/KeyNames.h"

#include <utility>

// The scheduler's side of the run history: the ledger's word on a due batch, the start
// recorded before a run and its end after, and what the history tells of runs that ended
// elsewhere (interrupted, or ended under their watchers).

std::optional<QDate> Scheduler::lastRunDate(const QString &section)
{
    if (!m_history)
        return std::nullopt;
    if (!m_scanLastRuns)
        // A run made by hand says nothing of whether the day's scheduled run was made.
        m_scanLastRuns = m_history->lastScheduledRuns(); // unreadable: as without a history
    const auto found = m_scanLastRuns->constFind(RunHistory::sectionKey(section));
    if (found == m_scanLastRuns->constEnd())
        return std::nullopt;
    return found->RunDate.isValid() ? found->RunDate : found->Start.date();
}

void Scheduler::settleLedger()
{
    if (!m_history || m_ledgerSettled)
        return;
    m_ledgerSettled = true;
    // First: an end left beside the history belongs in a row the lines below would call
    // interrupted.
    tellLateEnds();
    HistoryError error;
    // A fault here meets the first due batch again, which says so.
    for (const RunRecord &run : m_history->settleInterrupted(&error)) {
        if (m_reportEveryFailure)
            m_messages.show(QStringLiteral("%1: %2: %3 (started %4); it is not run again that day.")
                                .arg(run.Section, run.Macro, run.Failure, StampText(run.Start)),
                            MessageSink::OkOnly);
        if (m_runObserver)
            m_runObserver(run);
    }
    collectWatchedEnds(true);
    tellHistoryNotice();
}

void Scheduler::tellLateEnds()
{
    HistoryError error;
    QStringList lasting;
    // A give-up of a watcher is always said: it is the only word of that end.
    for (const RunHistory::LateEndNotice &notice : m_history->settleLateEnds(&error)) {
        if (notice.Lasting)
            lasting.append(notice.Text);
        if (!notice.Lasting || !m_toldLateEnds.contains(notice.Text))
            m_messages.show(notice.Text, MessageSink::OkOnly);
    }
    if (!error)
        m_toldLateEnds = lasting;
}

bool Scheduler::TellWatchedEnds()
{
    if (!m_history || m_scanning)
        return false;
    const bool told = collectWatchedEnds(false);
    tellHistoryNotice();
    return told;
}

bool Scheduler::collectWatchedEnds(bool interruptedTold)
{
    if (m_watchedRuns.isEmpty())
        return false;
    HistoryError error;
    const std::vector<RunRecord> runs = m_history->runsById(m_watchedRuns, &error);
    if (error)
        return false; // looked at again at the next scan
    QList<qint64> underWay;
    bool told = false;
    for (const RunRecord &run : runs) {
        if (run.State != RunState::Ended) {
            if (run.State == RunState::Running || !interruptedTold)
                underWay.append(run.Id);
            continue;
        }
        told = true;
        // A schedule's run that hit its limit goes to the run log, as a macro's does; the
        // watcher leaves the run log to the scheduler, which writes it with the store's care.
        const bool timedOut =
            run.Trigger != ManualTrigger && run.Failure.startsWith(QLatin1String(TimedOutHead));
        if (timedOut)
            logFailure(run.Section, run.Macro, run.Failure);
        else if (!run.succeeded() && m_reportEveryFailure)
            m_messages.show(run.Section + QStringLiteral(": ") + run.Macro + QStringLiteral(": ") +
                                run.Failure,
                            MessageSink::OkOnly);
        if (m_runObserver)
            m_runObserver(run);
    }
    m_watchedRuns = underWay;
    return told;
}

void Scheduler::tellHistoryNotice()
{
    if (const QString notice = m_history->takeNotice(); !notice.isEmpty())
        m_messages.show(notice, MessageSink::OkOnly);
}

Scheduler::Ledger Scheduler::ledgerFor(const QDate &date)
{
    if (!m_history)
        return Ledger::NotRun;
    if (m_ledgerDown)
        return Ledger::Unknown;
    if (!m_scanJobs || m_scanJobsDate != date) {
        HistoryError error;
        m_scanJobs = m_history->jobsStartedOn(date, m_clock.now(), m_clock.bootTime(), &error);
        m_scanJobsDate = date;
        tellHistoryNotice();
        if (!m_scanJobs) {
            ledgerFault(error);
            return Ledger::Unknown;
        }
    }
    const QString job = RunHistory::jobKey(currentRun({}));
    return m_scanJobs->contains(job) ? Ledger::Ran : Ledger::NotRun;
}

bool Scheduler::beginRun(const QDate &date)
{
    m_runId = 0;
    if (!m_history)
        return true;
    RunRecord run = currentRun(m_clock.now());
    run.RunDate = date;
    HistoryError error;
    m_runId = m_history->begin(run, m_clock.bootTime(), &error);
    tellHistoryNotice();
    if (m_runId == 0) {
        ledgerFault(error);
        return false;
    }
    m_toldLedgerFault.clear();
    return true;
}

void Scheduler::ledgerFault(const HistoryError &error)
{
    // The rest of this scan runs nothing either; the next scan tries again.
    m_ledgerDown = true;
    if (error.text == m_toldLedgerFault)
        return;
    m_toldLedgerFault = error.text;
    m_messages.show(
        error.kind == HistoryError::Kind::Busy
            ? QStringLiteral("%1 was not run this time: the run history is busy (%2). It is "
                             "tried again at the next scan.")
                  .arg(m_batch.BatchSection, error.text)
            : QStringLiteral("%1 was not run: its run could not be recorded in the run history "
                             "(%2), and a run that is not recorded could run twice. It runs at a "
                             "later scan once the run history can be written.")
                  .arg(m_batch.BatchSection, error.text),
        MessageSink::OkOnly);
}

RunRecord Scheduler::currentRun(const QDateTime &start) const
{
    RunRecord run;
    run.Section = m_batch.BatchSection;
    run.Type = m_batch.Type;
    run.Document = RunDocument(m_batch.Type, m_batch.PathAndDB);
    run.Macro = m_batch.ExecuteMacro;
    run.Start = start;
    run.Trigger = m_trigger;
    return run;
}

void Scheduler::recordRun(const QDateTime &start, const QDateTime &end, const QString &failure)
{
    RunRecord run = currentRun(start);
    run.End = end;
    run.Failure = failure;
    run.Id = std::exchange(m_runId, 0);
    if (std::exchange(m_watched, false) && failure.isEmpty()) {
        // Under way: its watcher records the end, and a later scan tells a failure.
        m_watchedRuns.append(run.Id);
        run.State = RunState::Running;
        run.End = QDateTime();
        if (m_runObserver)
            m_runObserver(run);
        return;
    }
    QString error;
    bool recorded = true;
    if (m_history && run.Id != 0) {
        HistoryError fault;
        recorded = m_history->finish(run.Id, run, &fault);
        error = fault.text;
    } else if (m_history) {
        recorded = m_history->record(run, &error);
    }
    if (!recorded) {
        // Its last recorded run would be an older one, and the batch would run again.
        m_ranTodayDate = start.date();
        m_ranToday.insert(m_batch.BatchSection);
        if (!m_toldHistoryFailure) {
            m_toldHistoryFailure = true;
            m_messages.show(QStringLiteral("The run history could not be written (%1). Runs "
                                           "are still logged as before.")
                                .arg(error),
                            MessageSink::OkOnly);
        }
    }
    if (m_runObserver)
        m_runObserver(run);
}

QString Scheduler::seeJob(const QString &section, const QString &type, const QDate &today)
{
    if (!m_history)
        return {};
    const QString pathAndDB = read(section, KeyNames::PathAndDB);
    const QString job = RunHistory::jobKey(section, type, RunDocument(type, pathAndDB),
                                           read(section, KeyNames::ExecuteMacro));
    if (!m_knownJobs) {
        HistoryError error;
        const auto days = m_history->jobDays(today, &error);
        if (!days)
            return job; // looked at again at the next scan
        m_knownJobs.emplace();
        for (auto known = days->constBegin(); known != days->constEnd(); ++known)
            if (known->FirstSeen.isValid())
                m_knownJobs->insert(known.key());
    }
    if (!m_knownJobs->contains(job))
        m_newJobs.append(job);
    return job;
}

void Scheduler::noteNewJobs(const QDate &today)
{
    if (!m_history || m_newJobs.isEmpty())
        return;
    HistoryError error;
    // Not noted: they are noted at a later scan, and until then no day counts as missed.
    if (m_history->noteSeen(m_newJobs, today, &error))
        for (const QString &job : std::as_const(m_newJobs))
            m_knownJobs->insert(job);
    m_newJobs.clear();
}

std::optional<QDate> Scheduler::catchUpDate(const QString &job, const QDate &today,
                                            const std::vector<int> &days)
{
    if (!m_catchUp || !m_history || m_ledgerDown)
        return std::nullopt;
    qint64 start = 0;
    try {
        start = StartTimeSeconds(read(m_batch.BatchSection, KeyNames::StartTime));
    } catch (const Failure &) {
        // The scan reads it on the batch's days only, and says so there.
        return std::nullopt;
    }
    if (!m_scanJobDays) {
        HistoryError error;
        m_scanJobDays = m_history->jobDays(today.addDays(-MissedDaysLooked), &error);
        tellHistoryNotice();
        if (!m_scanJobDays) {
            ledgerFault(error);
            return std::nullopt;
        }
    }
    const auto found = m_scanJobDays->constFind(job);
    if (found == m_scanJobDays->constEnd())
        return std::nullopt;
    return CatchUpDate(today, days, start, found->FirstSeen, found->Ran);
}

std::optional<PendingRetry> Scheduler::pendingRetry(const QString &job,
                                                    const std::vector<int> &days)
{
    if (!m_history || m_ledgerDown || job.isEmpty() || !m_options)
        return std::nullopt;
    const BatchOption option = m_options->of(m_batch.BatchSection);
    if (option.Retries == 0 || option.Fault)
        return std::nullopt;
    qint64 start = 0;
    try {
        start = StartTimeSeconds(read(m_batch.BatchSection, KeyNames::StartTime));
    } catch (const Failure &) {
        return std::nullopt; // said where the scan reads it
    }
    const QDateTime now = m_clock.now();
    if (!m_scanScheduleRuns) {
        HistoryError error;
        // Unreadable: no retry this time; the next scan looks again.
        m_scanScheduleRuns =
            m_history->scheduleRunsFrom(now.date().addDays(-RunHistory::LedgerDays), &error)
                .value_or(QHash<QString, std::vector<RunRecord>>());
        tellHistoryNotice();
    }
    const auto found = m_scanScheduleRuns->constFind(job);
    if (found == m_scanScheduleRuns->constEnd())
        return std::nullopt;
    return RetryOf(*found, option.Retries, option.RetryDelay, now, days, start);
}
