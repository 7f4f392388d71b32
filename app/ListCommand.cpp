#include "app/Commands.h"
#include "history/RunHistory.h"
#include "overview/ScheduleOverview.h"
#include "platform/Clock.h"
#include "platform/SchedulerPlaces.h"
#include "schedule/NextDue.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// Those of no batch, the history's last.
QStringList otherProblems(const Overview &overview)
{
    QStringList problems = overview.OtherProblems;
    if (!overview.HistoryProblem.isEmpty())
        problems << overview.HistoryProblem;
    return problems;
}

QJsonValue lastRunJson(const std::optional<RunRecord> &run)
{
    if (!run)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("start"), run->Start.toString(Qt::ISODate)},
                       {QStringLiteral("end"), run->End.isValid()
                                                   ? QJsonValue(run->End.toString(Qt::ISODate))
                                                   : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("state"), RunStateName(*run)},
                       {QStringLiteral("succeeded"), run->succeeded()},
                       {QStringLiteral("failure"), run->Failure}};
}

QJsonValue retryJson(const std::optional<PendingRetry> &retry)
{
    if (!retry)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("number"), retry->Number},
                       {QStringLiteral("of"), retry->Of},
                       {QStringLiteral("at"), retry->At.toString(Qt::ISODate)},
                       {QStringLiteral("runDate"), retry->RunDate.toString(Qt::ISODate)}};
}

QByteArray jsonList(const Overview &overview)
{
    QJsonArray batches;
    for (const ListedBatch &batch : overview.Batches) {
        batches.append(QJsonObject{
            {QStringLiteral("number"), batch.Number},
            {QStringLiteral("section"), batch.Section},
            {QStringLiteral("type"), batch.Type},
            {QStringLiteral("runsIn"), batch.RunsIn()},
            {QStringLiteral("document"), OfficeApplicationFor(batch.Type).isEmpty()
                                             ? QJsonValue(QJsonValue::Null)
                                             : QJsonValue(batch.PathAndDB)},
            {QStringLiteral("executeMacro"), batch.ExecuteMacro},
            {QStringLiteral("days"), QJsonArray::fromStringList(batch.DayNameList())},
            {QStringLiteral("startTime"), batch.StartTime},
            {QStringLiteral("nextDue"), batch.NextDue
                                            ? QJsonValue(batch.NextDue->toString(Qt::ISODate))
                                            : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("lastRun"), lastRunJson(batch.LastRun)},
            {QStringLiteral("missed"), QJsonArray::fromStringList(MissedList(batch))},
            {QStringLiteral("fault"),
             batch.Fault ? QJsonValue(FaultText(batch)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("enabled"), batch.Enabled},
            {QStringLiteral("timeLimit"),
             batch.TimeLimit ? QJsonValue(*batch.TimeLimit) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("retries"), batch.Retries},
            {QStringLiteral("retryDelay"), batch.RetryDelay},
            {QStringLiteral("retry"), retryJson(batch.Retry)},
            {QStringLiteral("problems"), QJsonArray::fromStringList(batch.Problems)}});
    }
    const QJsonObject object{
        {QStringLiteral("batchFile"), overview.BatchFile},
        {QStringLiteral("runLog"), overview.RunLog},
        {QStringLiteral("history"), overview.HistoryFile},
        {QStringLiteral("batches"), batches},
        {QStringLiteral("problems"), QJsonArray::fromStringList(otherProblems(overview))}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray plainList(const Overview &overview, const QDateTime &now)
{
    QList<QStringList> rows{{QStringLiteral("#"), QStringLiteral("Runs in"), QStringLiteral("What"),
                             QStringLiteral("Days"), QStringLiteral("Start"),
                             QStringLiteral("Next due"), QStringLiteral("Last run")}};
    for (const ListedBatch &batch : overview.Batches)
        rows.append({QString::number(batch.Number), batch.RunsIn(), WhatText(batch),
                     batch.DayNames(), batch.StartTime, DueText(overview, batch, now),
                     LastRunText(batch)});
    std::vector<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c + 1 < row.size(); ++c)
            widths[size_t(c)] = std::max(widths[size_t(c)], row[c].size());
    QString out = QStringLiteral("Batch file: %1\nRun log:    %2\nHistory:    %3\n\n")
                      .arg(overview.BatchFile, overview.RunLog, overview.HistoryFile);
    if (overview.BatchFileMissing)
        out += QStringLiteral("No batch file yet: nothing is scheduled until %1 is written "
                              "(or made with New batch… in the schedule window).\n")
                   .arg(overview.BatchFile);
    else if (overview.Batches.empty())
        out += QStringLiteral("No batches: the batch file has no [Batch 1] with a Type.\n");
    else
        for (const QStringList &row : rows) {
            QString line;
            for (qsizetype c = 0; c < row.size(); ++c)
                line += c + 1 < row.size() ? row[c].leftJustified(widths[size_t(c)] + 2) : row[c];
            out += line.trimmed() + u'\n';
        }
    QStringList options;
    for (const ListedBatch &batch : overview.Batches)
        if (const QString text = OptionsText(batch); !text.isEmpty())
            options << batch.Section + QStringLiteral(": ") + text;
    if (!options.isEmpty())
        out += QStringLiteral("\nOptions (%1):\n  ").arg(FileNames::OptionsFile) +
               options.join(QStringLiteral("\n  ")) + u'\n';
    QStringList faults;
    for (const ListedBatch &batch : overview.Batches)
        if (batch.Fault)
            faults << FaultText(batch);
    if (!faults.isEmpty())
        out += QStringLiteral("\nNot run, a value does not convert (mend it and the batch runs "
                              "as usual):\n  ") +
               faults.join(QStringLiteral("\n  ")) + u'\n';
    QStringList missed;
    for (const ListedBatch &batch : overview.Batches)
        if (!batch.Missed.empty())
            missed << batch.Section + QStringLiteral(": ") + MissedList(batch).join(u' ');
    if (!missed.isEmpty())
        out += QStringLiteral("\nMissed in the last %1 days (due, not run):\n  ")
                   .arg(MissedDaysLooked) +
               missed.join(QStringLiteral("\n  ")) + u'\n';
    QStringList problems;
    for (const ListedBatch &batch : overview.Batches)
        for (const QString &problem : batch.Problems)
            problems << batch.Section + QStringLiteral(": ") + problem;
    problems += otherProblems(overview);
    if (!problems.isEmpty())
        out += QStringLiteral("\nProblems:\n  ") + problems.join(QStringLiteral("\n  ")) + u'\n';
    return out.toLocal8Bit();
}

} // namespace

int runList(int argc, char **argv, bool json)
{
    // Qt's plugins are found as the scan finds them (a qt.conf beside the program counts only
    // with an application object): --list judges the SQLite driver as the scan would.
    QCoreApplication app(argc, argv);
    SystemClock clock;
    const QDateTime now = clock.now();
    const SchedulerPlaces places = SchedulerPlaces::fromEnvironment();
    ProfileStore store(places.batchDirectory);
    const QString historyDirectory = places.stateDirectory;
    // Looked at, never written: not even a damaged one is moved aside.
    RunHistory history(historyDirectory, RunHistory::Access::ReadOnly);
    const Overview overview =
        ReadOverview(store, historyDirectory.isEmpty() ? nullptr : &history, now);
    const QByteArray out = json ? jsonList(overview) : plainList(overview, now);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return 0;
}
