#pragma once

#include "history/RunHistory.h"
#include "overview/ScheduleOverview.h"
#include "store/FileReplace.h"

#include <QWidget>

#include <functional>
#include <optional>

class BatchActions;
class Clock;
class FirstBatchPanel;
class MessageSink;
class QCheckBox;
class QFileSystemWatcher;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class RunsPane;
class ScheduleModel;
class ScheduleSwitches;

// The schedule window: every batch as --list shows it, with its last result (a failure in
// red, its text as tooltip) and the checker's problems; below the table the chosen batch in
// full, long command lines and failure texts wrapped; buttons that open the run log and the
// batch file's folder. It reads the batch file again when the file changes on disk, and
// is given the overview the program reads after each scan. Activating a row (double-click,
// Enter) asks for the Script Editor on that batch. Below the chosen batch, its runs
// (RunsPane), read again at every refresh, and "Run now", which asks for that batch to run
// now (runNowRequested); it is disabled while no batch is chosen and while the chosen one
// runs (its last run "running").
//
// The columns but "What" and "Problems" are as wide as their widest value; those two share
// what room is left, cut at the end, and go (Problems first) where there is too little. The
// window asks for the size of its content (sizeHint) and is placed with placeOn() inside
// the screen's free area.
//
// Its widgets: fraNoTray (lblNoTray, cmdMainWindow, cmdExit), lblFiles, tblBatches,
// txtDetail, lblRuns, cmdRunNow, splRuns (tblRuns, txtRun), lblOtherProblems, cmdRunLog,
// cmdFolder, chkStartAtLogin, cmdRefresh; under the table the row of BatchActions (New, Edit,
// Duplicate, Delete, Move up, Move down); the tray menu's switches beside lblFiles
// (ScheduleSwitches) and, while there is no batch file, FirstBatchPanel in place of the
// table and the chosen batch.
class frmSchedule final : public QWidget {
    Q_OBJECT
public:
    // read gives the overview of batchFile as at the time passed (see ReadOverview). clock
    // and messages must outlive the window.
    using Reader = std::function<Overview(const QDateTime &now)>;
    frmSchedule(Reader read, const QString &batchFile, const Clock &clock, MessageSink &messages,
                QWidget *parent = nullptr);

    // Reads the overview once and shows it, and the chosen batch's runs.
    void refresh();
    // The runs pane reads a batch's runs ("Batch 3"), newest first, through read, which
    // sets *error when it cannot. Without one (no history is kept) the pane says so.
    using RunsReader =
        std::function<std::vector<RunRecord>(const QString &section, QString *error)>;
    void setRunsReader(RunsReader read);
    // Reads the chosen batch's runs again and shows them.
    void showRuns();
    const ScheduleModel &model() const { return *m_model; }

    // Whether to say at the top that there is no notification area, with buttons for the
    // main window and Exit, which the tray's menu would give otherwise. Off at first.
    void setNoTray(bool noTray);
    // Shows the "Start at login" box, checked as given; hidden until first called.
    void setStartAtLogin(bool checked);

    // Resizes the window to its content, but never beyond area (a screen's free area), and
    // moves it, frame and all, inside area: centred when it is not shown yet, else as near
    // its place as fits. The frame is the one the window manager gave the window last, or
    // one of a common title bar before that.
    void placeOn(const QRect &area);

    // Catch-up and activation, as the tray's menu has them.
    ScheduleSwitches *switches() const { return m_switches; }
    // Chooses the batch called section ("Batch 3") and scrolls it into sight; false when
    // the table has no such batch.
    bool chooseBatch(const QString &section);

protected:
    // Short of room, the detail gives up lines (to FewestDetailLines) so that the table keeps
    // more rows in sight than the detail has lines; given room again, it takes them back.
    void resizeEvent(QResizeEvent *event) override;

signals:
    // A row was activated: the Script Editor should open on section ("Batch 3").
    void batchOpenRequested(const QString &section);
    // The buttons shown without a notification area.
    void mainWindowRequested();
    void exitRequested();
    // The user (un)checked "Start at login".
    void startAtLoginChosen(bool on);
    // "Run now" was clicked with batch `number` chosen.
    void runNowRequested(int number);

private:
    void showOverview(Overview overview, const QDateTime &now);
    void showDetail();
    void batchChosen();
    void runNow();
    const ListedBatch *chosenBatch() const;
    void fileMayHaveChanged();
    void watch();
    void openRunLog();
    void openFolder();
    // After a change of the batches: the file read again, section chosen.
    void batchesChanged(const QString &section);
    // The chosen batch's detail shows lines lines before it scrolls.
    void setDetailLines(int lines);
    // Narrow gaps between the parts (a short screen), or the style's.
    void setTight(bool tight);
    static constexpr int MostDetailLines = 4;
    static constexpr int FewestDetailLines = 2;

    Reader m_read;
    QString m_batchFile;
    const Clock &m_clock;
    MessageSink &m_messages;
    ScheduleModel *m_model;
    QFrame *fraNoTray;
    QLabel *lblNoTray;
    QPushButton *cmdMainWindow;
    QPushButton *cmdExit;
    QTableView *tblBatches;
    QLabel *lblFiles;
    QPlainTextEdit *txtDetail;
    QLabel *lblRuns;
    QPushButton *cmdRunNow;
    RunsPane *m_runs;
    QLabel *lblOtherProblems;
    QPushButton *cmdRunLog;
    QPushButton *cmdFolder;
    QCheckBox *chkStartAtLogin;
    QPushButton *cmdRefresh;
    BatchActions *m_batchActions;
    ScheduleSwitches *m_switches;
    FirstBatchPanel *m_firstBatch;
    QFileSystemWatcher *m_watcher;
    QTimer *m_settle;
    RunsReader m_readRuns;
    // Set while an overview is shown, which reads the runs once at its end.
    bool m_showingOverview = false;
    // The batch file as it was when last shown: a change event that leaves it so is ours.
    std::optional<FileStamp> m_shownStamp;
    int m_detailLines = 0;
};
