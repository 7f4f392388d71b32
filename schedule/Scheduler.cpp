#include "schedule/Scheduler.h"

#include "platform/Conversions.h"
#include "platform/DateTimeText.h"
#include "platform/Failure.h"
#include "platform/Watchdog.h"
#include "schedule/BatchFault.h"
#include "schedule/BatchListing.h"
#include "schedule/NextDue.h"
#include "schedule/Retries.h"
#include "schedule/ValueFailure.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"
#include "store/ValueLimit.h"

#include <QScopedValueRollback>

#include <optional>
#include <utility>

namespace {

// value converted for the scan; a failure of the conversion names where the value stood.
template <typename Convert>
auto converted(const QString &section, const QString &key, const QString &value, Convert convert)
{
    try {
        return convert(value);
    } catch (const Failure &failure) {
        throw ValueFailure(failure.description(), BatchFault::where(section, key, value));
    }
}

} // namespace

// The scan's stretch of reads, let go of while a batch runs.
class ReadStretch {
public:
    explicit ReadStretch(ProfileStore &store) : m_store(store) { resume(); }
    void pause() { m_scope.reset(); }
    void resume() { m_scope.emplace(m_store); }

private:
    ProfileStore &m_store;
    std::optional<ProfileStore::ReadScope> m_scope;
};

Scheduler::Scheduler(ProfileStore &store, const Clock &clock, StatusDisplay &status,
                     MessageSink &messages, ProcessLauncher &launcher, BatchRunners &runners,
                     OfficeSessions &sessions)
    : m_store(store), m_clock(clock), m_status(status), m_messages(messages), m_launcher(launcher),
      m_runners(runners), m_sessions(sessions)
{
}

QString Scheduler::read(const QString &section, const QString &key)
{
    return m_store.GetProfileValue(section, key, FileNames::BatchFile);
}

bool Scheduler::ReadBatchScript()
{
    // Nothing in the scan itself guards against re-entry; a tick handled inside a message
    // box or a long run would otherwise start a second scan over the same record.
    if (m_scanning)
        return true;
    m_scanning = true;
    m_scanFaulted = false;
    bool completed = true;
    try {
        completed = scanUnderLock() && !m_scanFaulted;
    } catch (const ValueFailure &failure) {
        completed = false;
        m_messages.showWithDetail(failure.description(), MessageSink::OkOnly, failure.detail());
    } catch (const Failure &failure) {
        completed = false;
        m_messages.show(failure.description(), MessageSink::OkOnly);
    } catch (const std::exception &error) {
        completed = false;
        m_messages.show(QString::fromLocal8Bit(error.what()), MessageSink::OkOnly);
    }
    m_scanning = false;
    return completed;
}

bool Scheduler::scan()
{
    // Between runs nothing else can touch the batch file on our side, so a stretch of reads
    // checks the file once; a run (which may run other code and nested event loops) ends it.
    ReadStretch reads(m_store);
    m_scanLastRuns.reset();
    m_scanJobs.reset();
    m_scanJobDays.reset();
    m_scanScheduleRuns.reset();
    m_newJobs.clear();
    m_ledgerSettled = false;
    m_ledgerDown = false;
    // Before anything runs, so that no failure of this scan goes into a log others may read.
    if (const QString tightened = m_store.MakeRunLogPrivate(); !tightened.isEmpty())
        m_messages.show(tightened, MessageSink::OkOnly);
    if (const FileVerdict verdict = checkFiles(false); verdict != FileVerdict::Go)
        return verdict == FileVerdict::Stop;
    m_batchNumber = 1;
    while (true) {
        m_batch.BatchSection = KeyNames::BatchSection(m_batchNumber);
        const QString &section = m_batch.BatchSection;
        m_batch.Type = read(section, KeyNames::Type);
        if (m_batch.Type.isEmpty()) {
            forgetFaultsFrom(m_batchNumber);
            noteNewJobs(m_clock.now().date());
            return true;
        }
        // A value that does not convert ends its own batch; the others still run.
        try {
            if (switchedOff()) {
                // Off: nothing of it is read, written or run.
            } else if (const std::optional<bool> end = scanBatch(reads)) {
                return *end;
            } else {
                m_toldFaults.remove(m_batchNumber);
            }
        } catch (const ValueFailure &failure) {
            batchFault(BatchFault{section, failure.description(), failure.detail()});
        }

        if (m_batchNumber == 255)
            throw ValueFailure(FailureText::Overflow,
                               QStringLiteral("%1: a scan reads at most 255 batches; the section "
                                              "after it would be Batch 256")
                                   .arg(section));
        ++m_batchNumber;
    }
}

std::optional<bool> Scheduler::scanBatch(ReadStretch &reads)
{
    const QString &section = m_batch.BatchSection;
    settleLedger();

    quint8 lastBatch = readByte(section, KeyNames::LastBatch);
    const QDate date = m_clock.now().date();
    const int today = WeekdayNumber(date);
    bool inFlux = false;
    if (lastBatch != today &&
        !m_store.SetProfileValue(section, KeyNames::LastBatch, QStringLiteral("0"),
                                 FileNames::BatchFile, nullptr, &inFlux) &&
        inFlux) {
        stopForChange();
        return true;
    }
    if (m_ranTodayDate != date) {
        m_ranTodayDate = date;
        m_ranToday.clear();
    }
    if (m_ranToday.contains(section))
        lastBatch = quint8(today);
    else if (lastBatch == today && !RanToday(lastBatch, date, lastRunDate(section)))
        lastBatch = 0; // the mark is a week old: nothing scanned in between

    // Read once per batch, as LastBatch is: a weekday listed twice runs twice.
    std::optional<Ledger> ledger;
    std::vector<int> days;
    bool ran = false; // in this scan: a retry waits for a later one
    for (int d = 1; d <= 7; ++d) {
        m_executeDays[d] = readByte(section, KeyNames::ExecuteDay(d));
        if (m_executeDays[d] == 0)
            break;
        days.push_back(m_executeDays[d]);
        if (m_executeDays[d] != today || m_executeDays[d] == lastBatch)
            continue;
        m_batch.StartTime = readStartTime(section);
        const qint64 timeOfDay = m_clock.now().time().msecsSinceStartOfDay() / 1000;
        if (timeOfDay >= m_batch.StartTime) {
            if (StopRequested())
                return true;
            m_batch.PathAndDB = read(section, KeyNames::PathAndDB);
            m_batch.ExecuteMacro = read(section, KeyNames::ExecuteMacro);
            if (!ledger)
                ledger = ledgerFor(date);
            if (*ledger == Ledger::Ran) {
                // It ran today though the mark says otherwise (a crash before the mark
                // was written, a stale save): the mark is made true again.
                if (!m_store.SetProfileValue(section, KeyNames::LastBatch, TextFromNumber(today),
                                             FileNames::BatchFile, nullptr, &inFlux) &&
                    inFlux) {
                    stopForChange();
                    return true;
                }
                continue;
            }
            if (*ledger == Ledger::Unknown || !beginRun(date))
                continue;
            ran = true;
            reads.pause();
            ExecuteBatch();
            if (!markRun(today, date)) {
                stopForChange();
                return true;
            }
            reads.resume();
            if (const FileVerdict verdict = checkFiles(true); verdict != FileVerdict::Go)
                return verdict == FileVerdict::Stop;
        }
    }

    const QString job = seeJob(section, m_batch.Type, date);
    if (const std::optional<QDate> missed = catchUpDate(job, date, days)) {
        if (StopRequested())
            return true;
        m_batch.StartTime = readStartTime(section);
        // It counts for the missed date and leaves LastBatch, which is about today, alone.
        if (const std::optional<bool> end = runFor(*missed, CatchUpTrigger, reads))
            return end;
        ran = true;
    }
    if (const std::optional<PendingRetry> retry = ran ? std::nullopt : pendingRetry(job, days);
        retry && retry->At <= m_clock.now()) {
        if (StopRequested())
            return true;
        if (const std::optional<bool> end = runFor(retry->RunDate, RetryTrigger, reads))
            return end;
    }
    return std::nullopt;
}

std::optional<bool> Scheduler::runFor(const QDate &date, const QString &trigger, ReadStretch &reads)
{
    m_batch.PathAndDB = read(m_batch.BatchSection, KeyNames::PathAndDB);
    m_batch.ExecuteMacro = read(m_batch.BatchSection, KeyNames::ExecuteMacro);
    const QScopedValueRollback<QString> triggered(m_trigger, trigger);
    if (!beginRun(date))
        return std::nullopt;
    reads.pause();
    ExecuteBatch();
    reads.resume();
    if (const FileVerdict verdict = checkFiles(true); verdict != FileVerdict::Go)
        return verdict == FileVerdict::Stop;
    return std::nullopt;
}

quint8 Scheduler::readByte(const QString &section, const QString &key)
{
    return converted(section, key, read(section, key),
                     [](const QString &value) { return RoundToByte(NumberFromText(value)); });
}

qint64 Scheduler::readStartTime(const QString &section)
{
    return converted(section, KeyNames::StartTime, read(section, KeyNames::StartTime),
                     [](const QString &value) { return StartTimeSeconds(value); });
}

bool Scheduler::markRun(int today, const QDate &date)
{
    QString error;
    bool inFlux = false;
    if (m_store.SetProfileValue(m_batch.BatchSection, KeyNames::LastBatch, TextFromNumber(today),
                                FileNames::BatchFile, &error, &inFlux))
        return true;
    // Without the mark the batch would run again at every scan today.
    m_ranTodayDate = date;
    m_ranToday.insert(m_batch.BatchSection);
    m_messages.show(QStringLiteral("%1 ran, but its LastBatch mark could not be saved (%2). It "
                                   "will not run again today while Quorvandelith is running.")
                        .arg(m_batch.BatchSection, error),
                    MessageSink::OkOnly);
    return !inFlux;
}

void Scheduler::logFailure(const QString &section, const QString &macro, const QString &description)
{
    QString error;
    const bool logged =
        m_store.SetProfileValue(section, macro, description, FileNames::RunLog, &error);
    if (logged && !m_reportEveryFailure)
        return;
    // A failure the run log cannot take must still reach someone.
    QString text = section + QStringLiteral(": ") + macro + QStringLiteral(": ") + description;
    if (!logged)
        text += QStringLiteral(" (not in the run log: ") + error + u')';
    m_messages.show(text, MessageSink::OkOnly);
}

std::optional<QString> Scheduler::runOfficeMacro()
{
    const QString type = m_batch.Type.toUpper();
    if (OfficeApplicationFor(type).isEmpty())
        return std::nullopt;
    // The batch's own limit in place of the default.
    const MacroTimeLimitScope limit(timeLimitOf(m_batch.BatchSection));
    if (type == QLatin1String("MSACCESS"))
        return m_runners.RunAccessMacro(m_sessions.AccessApp, m_batch.PathAndDB,
                                        m_batch.ExecuteMacro, m_batch.BatchSection);
    if (type == QLatin1String("MSWORDVBA"))
        return m_runners.RunWordMacro(m_sessions.WordApp, m_batch.PathAndDB, m_batch.ExecuteMacro,
                                      m_batch.BatchSection);
    if (type == QLatin1String("MSEXCELVBA"))
        return m_runners.RunExcelMacro(m_sessions.ExcelApp, m_batch.PathAndDB, m_batch.ExecuteMacro,
                                       m_batch.BatchSection);
    return std::nullopt;
}

void Scheduler::ExecuteBatch()
{
    const QDateTime start = m_clock.now();
    const qint32 startSecond = SecondsSinceMidnight(start);
    QString failure;
    m_watched = false;
    try {
        m_status.setCaption(StatusDisplay::Label::StartTime,
                            QStringLiteral("Started: ") + StampText(start));
        refuseCut(m_batch.ExecuteMacro);
        if (const std::optional<QString> result = runOfficeMacro()) {
            failure = *result;
        } else if (m_history && m_runId != 0) {
            m_watched = m_launcher.ShellWatched(m_batch.ExecuteMacro, commandWatch(m_runId));
        } else {
            m_launcher.Shell(m_batch.ExecuteMacro);
        }
    } catch (const Failure &caught) {
        failure = caught.description();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    if (!failure.isEmpty())
        logFailure(m_batch.BatchSection, m_batch.ExecuteMacro, failure);

    const QDateTime end = m_clock.now();
    // Seconds since midnight start again at 0 after midnight; count the days in between.
    const qint64 seconds =
        qint64(SecondsSinceMidnight(end)) - startSecond + start.date().daysTo(end.date()) * 86400;
    m_status.setCaption(StatusDisplay::Label::UsedTime,
                        QStringLiteral("Minutes used: ") + TextFromNumber(seconds / 60.0));
    m_status.setCaption(StatusDisplay::Label::EndTime,
                        QStringLiteral("Finished: ") + StampText(end));
    recordRun(start, end, failure);
}
