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
    QString RunLog;
    QString HistoryFile;
    std::vector<ListedBatch> Batches;
    // Findings that concern no listed batch (a section the scan never reaches).
    QStringList OtherProblems;
};

// Reads the batch file once for the listing and once as text for the checker (the store's
// copy serves the listing when it is current). history may be null.
Overview ReadOverview(ProfileStore &store, RunHistory *history, const QDateTime &now);
