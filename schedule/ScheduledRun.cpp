#include "schedule/Scheduler.h"

#include "platform/Conversions.h"
#include "platform/Failure.h"
#include "platform/Watchdog.h"
#include "schedule/NextDue.h"
#include "schedule/Retries.h"
#include "schedule/ValueFailure.h"
#include "store/BatchOptions.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"

#include <QScopedValueRollback>

#include <chrono>
#include <thread>

// A batch run that an engine outside (a systemd timer, cron) fires: the ledger decides, as
// for the scan, so that engine, a second one and our own scan never run a date twice.

QString Scheduler::RunScheduled(int number, int outputFd)
{
    QString note;
    QString trigger;
    std::optional<QDate> date;
    m_retryComing = false;
    m_retryLeft = false;
    underScanLock([&] {
        try {
            date = beginScheduled(number, &note, &trigger);
        } catch (const ValueFailure &failure) {
            batchFault(BatchFault{m_batch.BatchSection, failure.description(), failure.detail()});
        } catch (const Failure &failure) {
            m_messages.show(failure.description(), MessageSink::OkOnly);
        } catch (const std::exception &error) {
            m_messages.show(QString::fromLocal8Bit(error.what()), MessageSink::OkOnly);
        }
        return true;
    });
    // Begun: the row stands, so the lock is let go and a scan beside it goes on.
    if (date)
        runScheduled(*date, trigger, outputFd);
    return note;
}

std::optional<QDate> Scheduler::beginScheduled(int number, QString *note, QString *trigger)
{
    m_batchNumber = quint8(number);
    m_batch = BatchRecord{};
    m_batch.BatchSection = KeyNames::BatchSection(number);
    const QString &section = m_batch.BatchSection;
    // As the scan: a failure of this run must not go into a log others may read.
    if (const QString tightened = m_store.MakeRunLogPrivate(); !tightened.isEmpty())
        m_messages.show(tightened, MessageSink::OkOnly);
    if (const FileVerdict verdict = checkFiles(false); verdict != FileVerdict::Go) {
        // An engine reads the exit status alone: a file caught mid-write is a failure here.
        if (verdict == FileVerdict::Stop)
            m_messages.show(QStringLiteral("%1 was not run: the batch file or its options "
                                           "changed just now; try again")
                                .arg(section),
                            MessageSink::OkOnly);
        return std::nullopt;
    }
    QString missing;
    if (!readManualBatch(number, &missing)) {
        m_messages.show(missing, MessageSink::OkOnly);
        return std::nullopt;
    }
    m_scanFaulted = false;
    if (switchedOff()) {
        if (!m_scanFaulted)
            *note = QStringLiteral("%1 is switched off in %2: not run")
                        .arg(section, FileNames::OptionsFile);
        return std::nullopt;
    }
    std::vector<int> days;
    for (int d = 1; d <= 7; ++d) {
        const quint8 day = readByte(section, KeyNames::ExecuteDay(d));
        if (day == 0)
            break;
        days.push_back(day);
    }
    m_batch.StartTime = readStartTime(section);
    const QDateTime now = m_clock.now();
    const std::optional<QDate> date = ScheduledRunDate(now, days, m_batch.StartTime);
    if (!date) {
        m_messages.show(QStringLiteral("%1 was not run: its days and StartTime name no date "
                                       "for it to run for")
                            .arg(section),
                        MessageSink::OkOnly);
        return std::nullopt;
    }
    const int today = WeekdayNumber(now.date());
    const bool forToday = *date == now.date();
    settleLedger();
    m_scanJobs.reset();
    Ledger ledger = ledgerFor(*date);
    // Without a history the mark alone decides, as it does for the scan.
    if (!m_history && forToday && readByte(section, KeyNames::LastBatch) == today)
        ledger = Ledger::Ran;
    if (ledger == Ledger::Unknown)
        return std::nullopt;
    m_scanScheduleRuns.reset();
    const QString job = RunHistory::jobKey(currentRun({}));
    std::optional<PendingRetry> retry;
    if (ledger == Ledger::Ran) {
        // The engine fired again: a failed run of that date with a retry due runs again.
        retry = pendingRetry(job, days);
        if (!retry || retry->RunDate != *date || retry->At > now) {
            *note = QStringLiteral("%1 already ran for %2: not run again")
                        .arg(section, date->toString(Qt::ISODate));
            if (retry && retry->RunDate == *date)
                *note += QStringLiteral(" yet (%1)").arg(RetryText(*retry, now));
            return std::nullopt;
        }
    }
    *trigger = retry ? RetryTrigger : TimerTrigger;
    const BatchOption option = m_options->of(section);
    m_retryLeft = retry ? retry->Number < retry->Of : option.Retries > 0;
    const QScopedValueRollback<QString> triggered(m_trigger, *trigger);
    if (!beginRun(*date))
        return std::nullopt;
    return date;
}

void Scheduler::runScheduled(const QDate &date, const QString &trigger, int outputFd)
{
    const QScopedValueRollback<QString> triggered(m_trigger, trigger);
    RunRecord run = currentRun(m_clock.now());
    run.RunDate = date;
    runInForeground(run, std::exchange(m_runId, 0), outputFd);
    if (!run.Failure.isEmpty())
        logFailure(m_batch.BatchSection, m_batch.ExecuteMacro, run.Failure);
    // A run whose end is not known has no retry.
    m_retryComing = m_retryLeft && run.State == RunState::Ended && !run.succeeded();
    // LastBatch is about today; a run for a missed date leaves it, as a catch-up does.
    if (date == run.Start.date())
        markRun(WeekdayNumber(date), date);
    if (m_runObserver)
        m_runObserver(run);
}

bool Scheduler::AwaitWatchedRuns()
{
    while (!m_watchedRuns.isEmpty()) {
        if (StopRequested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Settled afresh each time: a watcher that is gone leaves its row interrupted.
        m_ledgerSettled = false;
        settleLedger();
    }
    return true;
}
