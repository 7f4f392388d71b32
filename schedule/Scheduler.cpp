#include "schedule/Scheduler.h"

#include "platform/Conversions.h"
#include "platform/DateTimeText.h"
#include "platform/Failure.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"

#include <QDebug>
#include <optional>

namespace {

QString stampText(const QDateTime &when)
{
    return DateText(when) + QStringLiteral(" KL. ") + TimeText(when);
}

} // namespace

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
    bool completed = true;
    try {
        completed = scan();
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

bool Scheduler::scan()
{
    // Between runs nothing else can touch the batch file on our side, so a stretch of reads
    // checks the file once; a run (which may run other code and nested event loops) ends it.
    std::optional<ProfileStore::ReadScope> reads(std::in_place, m_store);
    if (const FileVerdict verdict = checkBatchFile(false); verdict != FileVerdict::Go)
        return verdict == FileVerdict::Stop;
    m_batchNumber = 1;
    while (true) {
        m_batch.BatchSection = KeyNames::BatchSection(m_batchNumber);
        const QString &section = m_batch.BatchSection;
        m_batch.Type = read(section, KeyNames::Type);
        if (m_batch.Type.isEmpty())
            return true;

        quint8 lastBatch = RoundToByte(NumberFromText(read(section, KeyNames::LastBatch)));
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

        for (int d = 1; d <= 7; ++d) {
            m_executeDays[d] = RoundToByte(NumberFromText(read(section, KeyNames::ExecuteDay(d))));
            if (m_executeDays[d] == 0)
                break;
            if (m_executeDays[d] != today || m_executeDays[d] == lastBatch)
                continue;
            m_batch.StartTime = StartTimeSeconds(read(section, KeyNames::StartTime));
            const qint64 timeOfDay = m_clock.now().time().msecsSinceStartOfDay() / 1000;
            if (timeOfDay >= m_batch.StartTime) {
                m_batch.PathAndDB = read(section, KeyNames::PathAndDB);
                m_batch.ExecuteMacro = read(section, KeyNames::ExecuteMacro);
                reads.reset();
                ExecuteBatch();
                if (!markRun(today, date)) {
                    stopForChange();
                    return true;
                }
                reads.emplace(m_store);
                if (const FileVerdict verdict = checkBatchFile(true); verdict != FileVerdict::Go)
                    return verdict == FileVerdict::Stop;
            }
        }

        if (m_batchNumber == 255)
            throw Failure(FailureText::Overflow);
        ++m_batchNumber;
    }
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

void Scheduler::logFailure(const QString &description)
{
    QString error;
    if (!m_store.SetProfileValue(m_batch.BatchSection, m_batch.ExecuteMacro, description,
                                 FileNames::RunLog, &error))
        qWarning().noquote() << error;
}

void Scheduler::ExecuteBatch()
{
    const QDateTime start = m_clock.now();
    const qint32 startSecond = SecondsSinceMidnight(start);
    try {
        m_status.setCaption(StatusDisplay::Label::StartTime,
                            QStringLiteral("Started: ") + stampText(start));
        const QString type = m_batch.Type.toUpper();
        QString result;
        if (type == QLatin1String("MSACCESS")) {
            result = m_runners.RunAccessMacro(m_sessions.AccessApp, m_batch.PathAndDB,
                                              m_batch.ExecuteMacro, m_batch.BatchSection);
        } else if (type == QLatin1String("MSWORDVBA")) {
            result = m_runners.RunWordMacro(m_sessions.WordApp, m_batch.PathAndDB,
                                            m_batch.ExecuteMacro, m_batch.BatchSection);
        } else if (type == QLatin1String("MSEXCELVBA")) {
            result = m_runners.RunExcelMacro(m_sessions.ExcelApp, m_batch.PathAndDB,
                                             m_batch.ExecuteMacro, m_batch.BatchSection);
        } else {
            m_launcher.Shell(m_batch.ExecuteMacro);
        }
        if (!result.isEmpty())
            logFailure(result);
    } catch (const Failure &failure) {
        logFailure(failure.description());
    } catch (const std::exception &error) {
        logFailure(QString::fromLocal8Bit(error.what()));
    }

    const QDateTime end = m_clock.now();
    // Seconds since midnight start again at 0 after midnight; count the days in between.
    const qint64 seconds =
        qint64(SecondsSinceMidnight(end)) - startSecond + start.date().daysTo(end.date()) * 86400;
    m_status.setCaption(StatusDisplay::Label::UsedTime,
                        QStringLiteral("Minutes used: ") + TextFromNumber(seconds / 60.0));
    m_status.setCaption(StatusDisplay::Label::EndTime,
                        QStringLiteral("Finished: ") + stampText(end));
}
