/*
 * Gathers the batch listing, the state of the run history and the checker's findings into one
 * Overview, and words its parts for display. ReadOverview does the reading, through the store and
 * the history; the text functions after it work on the values handed to them and on the caller's
 * now, so texts made with the same now agree with each other. DueText puts a reason that stops all
 * runs before the batch's own state, which NextDueText words.
 */
#include "overview/ScheduleOverview.h"

#include "checker/BatchWarnings.h"
#include "checker/OptionsWarnings.h"
#include "store/BatchOptions.h"
#include "store/FileEncoding.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

Overview ReadOverview(ProfileStore &store, RunHistory *history, const QDateTime &now)
{
    Overview overview;
    overview.BatchFile = store.ProfileFilePath(FileNames::BatchFile);
    overview.BatchFileMissing =
        !overview.BatchFile.isEmpty() && !QFileInfo::exists(overview.BatchFile);
    overview.RunLog = store.ProfileFilePath(FileNames::RunLog);
    overview.HistoryFile = history ? history->filePath() : QString();
    // One look at the file for the listing and the warnings: the scan's own writes leave it
    // too new for its stamp to vouch for a copy, so each look would read it again.
    const ProfileStore::ReadScope reads(store);
    overview.Batches = ListBatches(store, history, now, &overview.HistoryProblem);
    // The listing reads the history without Qt's driver, but the scan records every run
    // through it first and runs nothing it cannot record.
    if (const QString missing = RunHistory::missingDriver(); history && !missing.isEmpty()) {
        // Takes the place of any problem the listing reported, since a missing driver stops the
        // runs even when the listing could read the history.
        overview.HistoryProblem =
            QStringLiteral("the run history cannot be opened, so no batch runs: %1 (Debian: "
                           "sudo apt install libqt6sql6-sqlite)")
                .arg(missing);
        // NothingRuns makes DueText give this reason for each batch. With the due times cleared as
        // well, NextDueBatch finds none and NextDueLine says "Next: none", so no text promises a
        // run that cannot happen.
        overview.NothingRuns = QStringLiteral("no run history");
        for (ListedBatch &batch : overview.Batches)
            batch.NextDue.reset();
    }

    QByteArray bytes;
    if (const auto read = store.ProfileFileBytes(FileNames::BatchFile)) {
        bytes = *read;
    } else {
        // Not one the store reads: open it here to say why.
        QFile file(overview.BatchFile);
        // With no path, or a file that does not open, there is no text to check, and the overview
        // goes back with what the listing gave. BatchFileMissing already tells the case of a file
        // that is not there.
        if (overview.BatchFile.isEmpty() || !file.open(QIODevice::ReadOnly))
            return overview;
        bytes = file.readAll();
    }
    if (const QString why = FileEncoding::problem(bytes); !why.isEmpty()) {
        overview.OtherProblems
            << QStringLiteral("%1 cannot be read (%2)").arg(overview.BatchFile, why);
        // Both checks below need the decoded text, the one of the options file too, so neither can
        // run on bytes that do not decode.
        return overview;
    }
    const QString text = FileEncoding::textOf(bytes);
    // The options beside it: a file the scan refuses runs nothing at all.
    const OptionsRead options = ReadBatchOptions(store);
    // A refusal is only reported here: the listed due times stay as they are, and the checks below
    // still run.
    if (options.Status == OptionsRead::State::Refused)
        overview.OtherProblems << QStringLiteral("the scan runs nothing: ") + options.Problem;
    for (const CheckWarning &warning : OptionsFileWarnings(QString::fromUtf8(options.Bytes), text))
        overview.OtherProblems << warning.Message;
    for (const CheckWarning &warning :
         BatchFileWarnings(text, CheckContext::forBatchFile(overview.BatchFile))) {
        // "Line N: ..." names the line; the batch is named by the row.
        bool placed = false;
        // The first listed batch with the warning's section name takes it, whatever the letter
        // case: a warning for "batch 2" lands on "Batch 2". A warning without a section, or for a
        // section that is not listed, stays unplaced and goes to OtherProblems, so none is lost.
        for (ListedBatch &batch : overview.Batches) {
            if (!warning.Section.isEmpty() &&
                batch.Section.compare(warning.Section, Qt::CaseInsensitive) == 0) {
                batch.Problems << warning.Message;
                placed = true;
                break;
            }
        }
        if (!placed)
            overview.OtherProblems << warning.Message;
    }
    return overview;
}

QString RunStampText(const QDateTime &when)
{
    // Seconds are cut off, not rounded: 20:00:59 reads as 20:00.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString WhatText(const ListedBatch &batch)
{
    return OfficeApplicationFor(batch.Type).isEmpty()
               ? batch.ExecuteMacro
               : batch.PathAndDB + QStringLiteral(" : ") + batch.ExecuteMacro;
}

QString NextDueText(const ListedBatch &batch, const QDateTime &now)
{
    // The order of the tests sets which state wins: a batch that has a fault and is also off reads
    // "not run (fault)", and neither kind shows a retry or a date.
    if (batch.Fault)
        return QStringLiteral("not run (fault)");
    if (!batch.Enabled)
        return QStringLiteral("off");
    // A retry comes before the next date's run, which would let it go.
    if (batch.Retry && (!batch.NextDue || batch.Retry->At < *batch.NextDue))
        return RetryText(*batch.Retry, now);
    // A retry that is not earlier than NextDue falls through to here: with NextDue at 20:00 and
    // the retry at 20:05, the text is about the 20:00 run.
    if (!batch.NextDue)
        return QStringLiteral("never");
    // The exact due time counts as due: for 20:00, a now of 20:00 gives "now (next scan)", and a
    // now of 19:59 still gives the date.
    if (*batch.NextDue <= now)
        return QStringLiteral("now (next scan)");
    // The C locale keeps the day's name English, whatever the user's language.
    return QLocale::c().toString(*batch.NextDue, QStringLiteral("ddd ")) +
           RunStampText(*batch.NextDue);
}

QString DueText(const Overview &overview, const ListedBatch &batch, const QDateTime &now)
{
    if (!overview.NothingRuns.isEmpty())
        return QStringLiteral("not run (%1)").arg(overview.NothingRuns);
    return NextDueText(batch, now);
}

bool LastRunFailed(const ListedBatch &batch)
{
    // Running is excluded by name because a run still under way has not succeeded yet, but has not
    // failed either. A batch that never ran gives false.
    return batch.LastRun && !batch.LastRun->succeeded() &&
           batch.LastRun->State != RunState::Running;
}

QString LastRunText(const ListedBatch &batch)
{
    if (!batch.LastRun)
        return QStringLiteral("-");
    const RunRecord &run = *batch.LastRun;
    switch (run.State) {
    case RunState::Running:
        return RunStampText(run.Start) + QStringLiteral(" running");
    case RunState::Interrupted:
        return RunStampText(run.Start) +
               QStringLiteral(" INTERRUPTED: whether it ran is not known; not run again that day");
    case RunState::Ended:
        // Only an ended run gets past the switch, so succeeded() alone decides between "ok" and
        // the failure text below.
        break;
    }
    return RunStampText(run.Start) +
           (run.succeeded() ? QStringLiteral(" ok") : QStringLiteral(" FAILED: ") + run.Failure);
}

// Ranks by NextDue alone; a batch without one is skipped, and a pending retry plays no part. The
// pointer leads into batches, so it holds only while that vector lives and is not changed.
const ListedBatch *NextDueBatch(const std::vector<ListedBatch> &batches)
{
    const ListedBatch *first = nullptr;
    for (const ListedBatch &batch : batches)
        if (batch.NextDue && (!first || *batch.NextDue < *first->NextDue))
            first = &batch;
    return first;
}

QString NextDueLine(const std::vector<ListedBatch> &batches, const QDateTime &now)
{
    const ListedBatch *next = NextDueBatch(batches);
    if (!next)
        return QStringLiteral("Next: none");
    return QStringLiteral("Next: %1, %2").arg(next->Section, NextDueText(*next, now));
}

QString FailureWithOutput(const RunRecord &run, int lines)
{
    // Trimming first keeps a final line break from counting as a line of its own.
    QStringList tail = QString::fromLocal8Bit(run.Output).trimmed().split(u'\n');
    // Splitting an empty text gives one empty string, not an empty list, so this is the test for
    // no output; the failure then stands without blank lines after it.
    if (tail.size() == 1 && tail.first().isEmpty())
        return run.Failure;
    if (tail.size() > lines)
        tail = tail.mid(tail.size() - lines);
    return run.Failure + QStringLiteral("\n\n") + tail.join(u'\n');
}

QString OptionsText(const ListedBatch &batch)
{
    QStringList options;
    if (!batch.Enabled)
        options << QStringLiteral("off");
    if (batch.TimeLimit)
        options << QStringLiteral("time limit %1 s").arg(*batch.TimeLimit);
    // The delay is told only together with retries: 2 retries and a delay of 10 give "retries 2,
    // delay 10 min", while a delay with 0 retries adds nothing.
    if (batch.Retries > 0)
        options << QStringLiteral("retries %1").arg(batch.Retries) +
                       (batch.RetryDelay > 0
                            ? QStringLiteral(", delay %1 min").arg(batch.RetryDelay)
                            : QString());
    return options.join(QStringLiteral(", "));
}

QString FaultText(const ListedBatch &batch)
{
    return batch.Fault ? batch.Fault->text() : QString();
}

QStringList MissedList(const ListedBatch &batch)
{
    // The dates keep the order they have in Missed; nothing is sorted here.
    QStringList dates;
    for (const QDate &date : batch.Missed)
        dates << date.toString(Qt::ISODate);
    return dates;
}

QString MissedText(const ListedBatch &batch)
{
    // Without this, a batch that missed nothing would show the label with no dates after it.
    if (batch.Missed.empty())
        return {};
    return QStringLiteral("Missed (due, not run): ") + MissedList(batch).join(QStringLiteral(", "));
}
