#pragma once

#include "history/RunHistory.h"
#include "schedule/BatchFault.h"
#include "schedule/Retries.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class ProfileStore;

// One batch as the scan reads it, with when it next becomes due and its last run.
struct ListedBatch {
    int Number = 0;
    QString Section; // "Batch 3"
    QString Type;    // as read
    QString PathAndDB;
    QString ExecuteMacro;
    QString StartTime;     // as read
    std::vector<int> Days; // the day values the scan reads, up to the first 0
    int LastBatch = 0;
    std::optional<QDateTime> NextDue;
    std::optional<RunRecord> LastRun;
    // The dates of the last week on which it was due and the schedule did not run it, oldest
    // first (see MissedDates).
    std::vector<QDate> Missed;
    // Its options (BatchOptions.h): off, and its own time limit in seconds (none: the
    // default).
    bool Enabled = true;
    std::optional<int> TimeLimit;
    int Retries = 0;
    int RetryDelay = 0; // minutes
    // The retry the ledger has coming for a failed run (Retries.h); none for a batch that is
    // off or has a fault.
    std::optional<PendingRetry> Retry;
    // The value that keeps the scan from running this batch (one that does not convert), as
    // the scan tells it; none when there is none.
    std::optional<BatchFault> Fault;
    // Findings of the checker about this batch; filled by the caller.
    QStringList Problems;

    // "Base", "Writer" or "Calc" for the office types, "command line" for the others.
    QString RunsIn() const;
    // Weekday names of the days that match one ("Mon", "Wed"); values outside 1-7 as "?N".
    QStringList DayNameList() const;
    // The same joined: "Mon, Wed".
    QString DayNames() const;
};

// Every batch in the scan's order, read as the scan reads it, from "Batch 1" up to the first
// section without a Type (at most 255). A LastBatch or day out of range gives the batch a
// Fault and no NextDue, as does a StartTime that does not convert when some day of the batch
// would read it, or an option that cannot be read; the list goes on, as the scan does. A
// batch that its options switch off has no NextDue and nothing missed. Options the scan
// refuses to read (OptionsRead::Refused) count as none here; the caller says why. The
// history (when given) gives each batch's last run, read in one query, and decides, as the
// scan does, whether today's LastBatch mark is today's; the dates it missed; and the retry
// it has coming. Reads the
// batch file once. A history that cannot be read counts as none; *historyError (if given)
// says why.
std::vector<ListedBatch> ListBatches(ProfileStore &store, RunHistory *history, const QDateTime &now,
                                     QString *historyError = nullptr);
