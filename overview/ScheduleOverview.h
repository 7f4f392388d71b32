#pragma once

#include "history/RunHistory.h"
#include "schedule/BatchListing.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class ProfileStore;

// What the scheduler will do and what it did, at a glance: every batch as the scan reads it
// with its next due time, last run and the checker's findings about it, and where the files
// are. Widget-free; shown by --list and the schedule window.
struct Overview {
    QString BatchFile;
    // There is no file at BatchFile (yet): nothing is scheduled, and that is no fault.
    bool BatchFileMissing = false;
    QString RunLog;
    QString HistoryFile;
    std::vector<ListedBatch> Batches;
    // Findings that concern no listed batch (a section the scan never reaches, the options
    // file beside the batch file).
    QStringList OtherProblems;
    // Why the history could not be read, which the listing then went without; empty when it
    // could, or when there is none.
    QString HistoryProblem;
    // Why the scan runs no batch at all (its runs could not be recorded), said short; empty
    // when batches run as due.
    QString NothingRuns;
};

// Reads the batch file once for the listing and once as text for the checker (the store's
// copy serves the listing when it is current). history may be null.
Overview ReadOverview(ProfileStore &store, RunHistory *history, const QDateTime &now);

// The texts --list and the schedule window show for a batch.
// "document : macro" for an office batch, the command line otherwise.
QString WhatText(const ListedBatch &batch);
// "now (next scan)" when due at now, "Wed 2026-12-23 20:00" later, "never" when it cannot be,
// "not run (fault)" while a value of it does not convert, "off" while its options say so,
// "retry 1 of 2 at 14:05" while a failed run's retry comes first (RetryText).
QString NextDueText(const ListedBatch &batch, const QDateTime &now);
// As NextDueText, but "not run (why)" while the overview says nothing runs.
QString DueText(const Overview &overview, const ListedBatch &batch, const QDateTime &now);
// "2026-12-16 20:00 ok", "2026-12-16 20:00 FAILED: text", or "-" before the first run.
QString LastRunText(const ListedBatch &batch);
// "2026-12-16 20:00": a run's time as the texts above give it.
QString RunStampText(const QDateTime &when);
bool LastRunFailed(const ListedBatch &batch);
// Its options other than the defaults: "off, time limit 600 s, retries 2, delay 10 min";
// empty for none.
QString OptionsText(const ListedBatch &batch);
// The batch's fault as the scan tells it ("Type mismatch: Batch 1, key StartTime, value
// "7.30""); empty when it has none.
QString FaultText(const ListedBatch &batch);
// The batch's missed dates, ISO ("2026-12-16"), oldest first.
QStringList MissedList(const ListedBatch &batch);
// "Missed (due, not run): 2026-12-15, 2026-12-16"; empty when none.
QString MissedText(const ListedBatch &batch);

// The batch that becomes due first (the first in scan order among equals), or null.
const ListedBatch *NextDueBatch(const std::vector<ListedBatch> &batches);
// The tray tooltip's second line: "Next: Batch 3, Wed 2026-12-23 20:00", or "Next: none".
QString NextDueLine(const std::vector<ListedBatch> &batches, const QDateTime &now);

// A failed run's text, with the last lines of its command's output below it.
QString FailureWithOutput(const RunRecord &run, int lines = 10);
