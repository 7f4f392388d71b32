/*
 * Joins two views of the batch file into one Overview: the listing of its batches, and the
 * checker's warnings about its text. Each warning is hung on the batch whose section it names, or
 * kept apart when no listed batch matches. The listing comes first because the warnings are placed
 * into its rows.
 */
#include "ui/ScheduleOverview.h"

#include "checker/BatchWarnings.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QFile>
#include <QFileInfo>

Overview ReadOverview(ProfileStore &store, RunHistory *history, const QDateTime &now)
{
    Overview overview;
    overview.BatchFile = store.ProfileFilePath(FileNames::BatchFile);
    overview.RunLog = store.ProfileFilePath(FileNames::RunLog);
    overview.HistoryFile = history ? history->filePath() : QString();
    overview.Batches = ListBatches(store, history, now);

    QFile file(overview.BatchFile);
    // With no readable file the overview still goes back with its paths and the listing, just
    // without checker findings.
    if (overview.BatchFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return overview;
    const QString text = QString::fromLocal8Bit(file.readAll());
    CheckContext context;
    context.batchFileWritable = QFileInfo(overview.BatchFile).isWritable();
    for (const CheckWarning &warning : BatchFileWarnings(text, context)) {
        // "Line N: ..." names the line; the batch is named by the row.
        bool placed = false;
        // Section names match whatever their case, and the first match takes the warning. A
        // warning without a section skips the comparison and lands in OtherProblems.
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
    // Runs after the warnings are placed, so the stop is told just for a batch about which the
    // checker said nothing.
    for (ListedBatch &batch : overview.Batches)
        if (!batch.ScanStop.isEmpty() && batch.Problems.isEmpty())
            batch.Problems << QStringLiteral("the scan stops here: ") + batch.ScanStop;
    return overview;
}
