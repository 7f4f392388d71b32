#pragma once

#include "history/RunHistory.h"

#include <QSplitter>

#include <vector>

class QPlainTextEdit;
class QTableView;
class RunsModel;

// One batch's runs as the schedule window lists them: a table of them as given (newest
// first), with start, end (none while it runs), duration, state, trigger, exit status or
// signal and failure, a failed or interrupted one in red; beside it the chosen run whole,
// its command's kept output included, read-only but selectable and copyable. The chosen run
// stays chosen across setRuns while it is listed; otherwise, and when the newest was
// chosen, the newest is chosen.
//
// Its widgets: tblRuns, txtRun.
class RunsPane final : public QSplitter {
    Q_OBJECT
public:
    enum Column { Start, End, Duration, State, Trigger, Exit, Failure, ColumnCount };

    explicit RunsPane(QWidget *parent = nullptr);

    void setRuns(std::vector<RunRecord> runs);
    const std::vector<RunRecord> &runs() const;
    // The run shown whole, or null when none is listed.
    const RunRecord *chosenRun() const;

private:
    void showChosen();

    RunsModel *m_model;
    QTableView *tblRuns;
    QPlainTextEdit *txtRun;
};

// The texts of a run as the pane shows them.
// "2026-12-15 12:00:05"; empty for an invalid time.
QString RunTimeText(const QDateTime &when);
// "0:00:05" from start to end; empty while it has no end.
QString RunDurationText(const RunRecord &run);
// "exit status 3", "killed by signal 9 (Killed)", or empty when neither is known (a macro).
QString RunExitText(const RunRecord &run);
// The run whole: what ran, when, how it ended, its failure and its command's kept output.
QString RunDetailText(const RunRecord &run);
