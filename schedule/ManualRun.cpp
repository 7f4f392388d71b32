/*
 * Carries out one batch, picked by number, at the user's request: RunNow stays with the command
 * and returns its failure text, while StartNow launches it and returns with the run perhaps still
 * going. Both first load the batch into m_batch, which the later steps read, so nothing else may
 * refill it in between. Both then open a history row, whose id decides who closes it: the watcher
 * of a watched command, or finishManualRun. An id of 0 means that there is no row, and the run
 * goes ahead all the same.
 */
#include "schedule/Scheduler.h"

#include "platform/DateTimeText.h"
#include "platform/Failure.h"
#include "platform/Watchdog.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"
#include "store/ValueLimit.h"

#include <QScopedValueRollback>

void Scheduler::refuseCut(const QString &executeMacro)
{
    // A value that fills the limit exactly looks the same as one cut there, so both are refused.
    // The throw is meant for the try blocks of the callers, which turn it into the run's Failure
    // and still close the history row.
    if (ValueLimit::reached(executeMacro))
        throw Failure(QStringLiteral("ExecuteMacro reaches the %1-character limit of a "
                                     "batch-file value and may have been cut; it was not run")
                          .arg(ValueLimit::Characters));
}

bool Scheduler::readManualBatch(int number, QString *failure)
{
    // Starts from an empty record so that no field of the batch handled before survives. When Type
    // is missing, m_batch is left with its section name alone.
    m_batch = BatchRecord{};
    m_batch.BatchSection = KeyNames::BatchSection(number);
    m_batch.Type = read(m_batch.BatchSection, KeyNames::Type);
    if (m_batch.Type.isEmpty()) {
        *failure = QStringLiteral("%1 has no [%2] with a Type")
                       .arg(m_store.ProfileFilePath(FileNames::BatchFile), m_batch.BatchSection);
        return false;
    }
    m_batch.PathAndDB = read(m_batch.BatchSection, KeyNames::PathAndDB);
    m_batch.ExecuteMacro = read(m_batch.BatchSection, KeyNames::ExecuteMacro);
    return true;
}

qint64 Scheduler::beginManualRun(const RunRecord &run)
{
    // Without a history the run goes unrecorded and no message is shown; the message below is for
    // a row that could not be written.
    if (!m_history)
        return 0;
    HistoryError error;
    const qint64 id = m_history->begin(run, m_clock.bootTime(), &error);
    tellHistoryNotice();
    // A run the user asked for goes ahead: it cannot make the schedule run anything twice.
    if (id == 0)
        m_messages.show(QStringLiteral("This run is not recorded: the run history could not "
                                       "be written (%1).")
                            .arg(error.text),
                        MessageSink::OkOnly);
    return id;
}

void Scheduler::finishManualRun(qint64 id, const RunRecord &run)
{
    // No row was begun, so there is none to finish and nothing more to report.
    if (id == 0)
        return;
    HistoryError error;
    if (!m_history->finish(id, run, &error))
        m_messages.show(QStringLiteral("The end of this run could not be recorded in the run "
                                       "history (%1).")
                            .arg(error.text),
                        MessageSink::OkOnly);
}

QString Scheduler::RunNow(int number, int outputFd)
{
    QString missing;
    // Comes before the history row is begun, so a number without a batch leaves no trace in the
    // history.
    if (!readManualBatch(number, &missing))
        return missing;

    RunRecord run = currentRun(m_clock.now());
    run.Trigger = ManualTrigger;
    const qint64 id = beginManualRun(run);
    runInForeground(run, id, outputFd);
    return run.Failure;
}

void Scheduler::runInForeground(RunRecord &run, qint64 id, int outputFd)
{
    // Its watcher, when it has one, records the end itself, also after we are gone.
    bool watched = false;
    // Failures become text here instead of leaving the method, because the end time and the
    // closing of the row below must follow in every case.
    try {
        refuseCut(m_batch.ExecuteMacro);
        // A result, even an empty one, means the batch was handled as an Office macro, with empty
        // text for success; no result means ExecuteMacro is a command to run.
        if (const std::optional<QString> result = runOfficeMacro()) {
            run.Failure = *result;
        } else {
            const ForegroundEnd end =
                RunInForeground(m_batch.ExecuteMacro, outputFd, commandWatch(id));
            watched = end.Watched;
            run.ExitStatus = end.ExitStatus;
            run.Signal = end.Signal;
            run.Output = end.Output;
            run.Failure = end.failureText();
        }
    } catch (const Failure &caught) {
        run.Failure = caught.description();
    } catch (const std::exception &error) {
        run.Failure = QString::fromLocal8Bit(error.what());
    }
    run.End = m_clock.now();
    // Closing a watched run here as well would record its end a second time.
    if (!watched)
        finishManualRun(id, run);
}

std::optional<RunRecord> Scheduler::runUnderWay(const QString &section)
{
    // With no history a run under way cannot be detected, and StartNow then goes ahead.
    if (!m_history)
        return std::nullopt;
    const QString key = RunHistory::sectionKey(section);
    // Ours first: the latest row may be another's that ended while ours still runs.
    if (!m_watchedRuns.isEmpty())
        for (RunRecord &run : m_history->runsById(m_watchedRuns, nullptr))
            if (run.State == RunState::Running && RunHistory::sectionKey(run.Section) == key)
                return std::move(run);
    // Catches a run that is not in m_watchedRuns but is the latest one recorded for the section.
    std::optional<RunRecord> last = m_history->lastRun(section);
    if (last && last->State == RunState::Running)
        return last;
    return std::nullopt;
}

QString Scheduler::ScanUnderWayRefusal(const QString &section)
{
    return QStringLiteral("%1 was not run now: a scan of the batch file is under way. Try again "
                          "once it has ended.")
        .arg(section);
}

std::optional<RunRecord> Scheduler::StartNow(int number)
{
    const QString section = KeyNames::BatchSection(number);
    // The program is ending.
    if (StopRequested())
        return std::nullopt;
    // Tested before the guard below sets the same flag, or every start would refuse itself.
    if (m_scanning) {
        m_messages.show(ScanUnderWayRefusal(section), MessageSink::OkOnly);
        return std::nullopt;
    }
    // Nor does a scan start while this one reads and starts (a message shown here runs a
    // nested event loop): both work on m_batch.
    const QScopedValueRollback<bool> busy(m_scanning, true);
    QString missing;
    if (!readManualBatch(number, &missing)) {
        m_messages.show(missing, MessageSink::OkOnly);
        return std::nullopt;
    }
    // Asked before beginManualRun, so that the row of the new run is not among those looked at.
    if (const std::optional<RunRecord> running = runUnderWay(section)) {
        m_messages.show(QStringLiteral("%1 was not run now: its run started %2 is still under "
                                       "way.")
                            .arg(section, StampText(running->Start)),
                        MessageSink::OkOnly);
        return std::nullopt;
    }

    RunRecord run = currentRun(m_clock.now());
    run.Trigger = ManualTrigger;
    run.Id = beginManualRun(run);
    try {
        refuseCut(m_batch.ExecuteMacro);
        if (const std::optional<QString> result = runOfficeMacro()) {
            // Without a row a watcher would have no id to record the end under, so the command is
            // launched plainly. State is not set to Running here, so the End set below is the
            // moment of the launch, not that of the command's end.
            run.Failure = *result;
        } else if (run.Id == 0) {
            m_launcher.Shell(m_batch.ExecuteMacro);
        } else if (m_launcher.ShellWatched(m_batch.ExecuteMacro, commandWatch(run.Id))) {
            // Its watcher records the end; the next scan looks, as for the schedule's.
            m_watchedRuns.append(run.Id);
            run.State = RunState::Running;
        }
    } catch (const Failure &caught) {
        run.Failure = caught.description();
    } catch (const std::exception &error) {
        run.Failure = QString::fromLocal8Bit(error.what());
    }
    // Reached by Office macros, which have already returned their result, by unwatched commands
    // and by failures to start; a watched command must keep its row open.
    if (run.State != RunState::Running) {
        run.End = m_clock.now();
        finishManualRun(run.Id, run);
        if (!run.Failure.isEmpty())
            m_messages.show(section + QStringLiteral(": ") + m_batch.ExecuteMacro +
                                QStringLiteral(": ") + run.Failure,
                            MessageSink::OkOnly);
    }
    // Told of running and ended runs alike, but not of refused ones. The guard still holds here,
    // so a StartNow called from the observer is refused.
    if (m_runObserver)
        m_runObserver(run);
    return run;
}
