#include "schedule/Scheduler.h"

#include "platform/Failure.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"
#include "store/ValueLimit.h"

QString Scheduler::RunNow(int number, const std::function<void(const char *, qsizetype)> &pass)
{
    m_batch = BatchRecord{};
    m_batch.BatchSection = KeyNames::BatchSection(number);
    m_batch.Type = read(m_batch.BatchSection, KeyNames::Type);
    if (m_batch.Type.isEmpty())
        return QStringLiteral("%1 has no [%2] with a Type")
            .arg(m_store.ProfileFilePath(FileNames::BatchFile), m_batch.BatchSection);
    m_batch.PathAndDB = read(m_batch.BatchSection, KeyNames::PathAndDB);
    m_batch.ExecuteMacro = read(m_batch.BatchSection, KeyNames::ExecuteMacro);

    RunRecord run = currentRun(m_clock.now());
    run.Trigger = QStringLiteral("manual");
    qint64 id = 0;
    if (m_history) {
        HistoryError error;
        id = m_history->begin(run, m_clock.bootTime(), &error);
        tellHistoryNotice();
        // A run the user asked for goes ahead: it cannot make the schedule run anything twice.
        if (id == 0)
            m_messages.show(QStringLiteral("This run is not recorded: the run history could not "
                                           "be written (%1).")
                                .arg(error.text),
                            MessageSink::OkOnly);
    }
    try {
        if (ValueLimit::reached(m_batch.ExecuteMacro))
            throw Failure(QStringLiteral("ExecuteMacro reaches the %1-character limit of a "
                                         "batch-file value and may have been cut; it was not run")
                              .arg(ValueLimit::Characters));
        if (const std::optional<QString> result = runOfficeMacro()) {
            run.Failure = *result;
        } else {
            const ForegroundEnd end = RunInForeground(m_batch.ExecuteMacro, pass);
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
    if (id != 0) {
        HistoryError error;
        if (!m_history->finish(id, run, &error))
            m_messages.show(QStringLiteral("The end of this run could not be recorded in the run "
                                           "history (%1).")
                                .arg(error.text),
                            MessageSink::OkOnly);
    }
    return run.Failure;
}
