#pragma once

#include "store/FileReplace.h"
#include "ui/ScheduleOverview.h"

#include <QWidget>

#include <functional>
#include <optional>

class Clock;
class MessageSink;
class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class ScheduleModel;

// The schedule window: every batch as --list shows it, with its last result (a failure in
// red, its text as tooltip) and the checker's problems; buttons that open the run log and
// the batch file's folder. It reads the batch file again when the file changes on disk, and
// is given the overview the program reads after each scan. Activating a row (double-click,
// Enter) asks for the Script Editor on that batch.
//
// Its widgets: tblBatches, lblFiles, lblOtherProblems, cmdRunLog, cmdFolder, cmdRefresh.
class frmSchedule final : public QWidget {
    Q_OBJECT
public:
    // read gives the overview of batchFile as at the time passed (see ReadOverview). clock
    // and messages must outlive the window.
    using Reader = std::function<Overview(const QDateTime &now)>;
    frmSchedule(Reader read, const QString &batchFile, const Clock &clock, MessageSink &messages,
                QWidget *parent = nullptr);

    // Reads the overview once and shows it.
    void refresh();
    const ScheduleModel &model() const { return *m_model; }

signals:
    // A row was activated: the Script Editor should open on section ("Batch 3").
    void batchOpenRequested(const QString &section);

private:
    void showOverview(Overview overview, const QDateTime &now);
    void fileMayHaveChanged();
    void watch();
    void openRunLog();
    void openFolder();

    Reader m_read;
    QString m_batchFile;
    const Clock &m_clock;
    MessageSink &m_messages;
    ScheduleModel *m_model;
    QTableView *tblBatches;
    QLabel *lblFiles;
    QLabel *lblOtherProblems;
    QPushButton *cmdRunLog;
    QPushButton *cmdFolder;
    QPushButton *cmdRefresh;
    QFileSystemWatcher *m_watcher;
    QTimer *m_settle;
    // The batch file as it was when last shown: a change event that leaves it so is ours.
    std::optional<FileStamp> m_shownStamp;
};
