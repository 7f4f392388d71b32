/*
 * Shows a list of runs in a table and the whole text of the chosen one beside it. setRuns() hands
 * the records to RunsModel, which holds the only copy; the table reads its cells from there, and
 * chosenRun() points into the same vector. A change of the current row leads to showChosen(),
 * which fills the text from RunDetailText(). The table and the text share the same small functions
 * for times, durations and exit texts, so both word a run alike.
 */
#include "ui/RunsPane.h"

#include "platform/Shell.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>

// The runs as table rows, in the order given.
class RunsModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The vector may change only between the two reset calls, which make the view drop its indexes
    // into the old rows. Pointers and references into the old runs end here as well.
    void setRuns(std::vector<RunRecord> runs)
    {
        beginResetModel();
        m_runs = std::move(runs);
        endResetModel();
    }
    const std::vector<RunRecord> &runs() const { return m_runs; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A valid parent is a cell, and cells in a flat table have no children.
        return parent.isValid() ? 0 : int(m_runs.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : RunsPane::ColumnCount;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const RunRecord &run = m_runs[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return text(run, index.column());
        case Qt::ToolTipRole:
            // The cell shows one line only, so the tooltip gives the whole failure. The empty
            // string leaves the other columns without a tooltip.
            return index.column() == RunsPane::Failure ? run.Failure : QString();
        case Qt::ForegroundRole:
            // A run still going has not succeeded either, so it is left out to keep red for runs
            // that ended badly.
            if (index.column() == RunsPane::State && !run.succeeded() &&
                run.State != RunState::Running)
                return QBrush(QColor(Qt::red));
            return {};
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        // Indexed by the column number, so the names must stay in the order of RunsPane's columns.
        static const char *const names[RunsPane::ColumnCount] = {
            "Start", "End", "Duration", "State", "Trigger", "Exit", "Failure"};
        return section >= 0 && section < RunsPane::ColumnCount ? QString::fromLatin1(names[section])
                                                               : QString();
    }

private:
    static QString text(const RunRecord &run, int column)
    {
        switch (column) {
        case RunsPane::Start:
            return RunTimeText(run.Start);
        case RunsPane::End:
            return RunTimeText(run.End);
        case RunsPane::Duration:
            return RunDurationText(run);
        case RunsPane::State:
            return RunStateName(run);
        case RunsPane::Trigger:
            return run.Trigger.isEmpty() ? QStringLiteral("schedule") : run.Trigger;
        case RunsPane::Exit:
            return RunExitText(run);
        case RunsPane::Failure:
            // One line of it; the whole beside the table.
            return run.Failure.section(u'\n', 0, 0);
        default:
            return {};
        }
    }

    std::vector<RunRecord> m_runs;
};

// An invalid time, such as the end of a run that has none, gives an empty text.
QString RunTimeText(const QDateTime &when)
{
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString RunDurationText(const RunRecord &run)
{
    if (!run.End.isValid() || !run.Start.isValid())
        return {};
    // An end before the start, as after the clock was set back, counts as zero. 3725 seconds give
    // 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so "1:02:05". Hours are neither padded nor
    // turned into days: 90000 seconds are "25:00:00".
    const qint64 seconds = std::max<qint64>(0, run.Start.secsTo(run.End));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// An exit status takes precedence over a signal. With neither the text is empty, and
// RunDetailText() then leaves its line out.
QString RunExitText(const RunRecord &run)
{
    if (run.ExitStatus)
        return QStringLiteral("exit status %1").arg(*run.ExitStatus);
    // Uses ForegroundEnd for its wording, with the signal alone filled in.
    if (run.Signal)
        return ForegroundEnd{std::nullopt, run.Signal, {}}.failureText();
    return {};
}

// Puts the text together line by line and leaves out what the record lacks. An empty trigger reads
// as "schedule", the same as in the table's column.
QString RunDetailText(const RunRecord &run)
{
    const QString trigger = run.Trigger.isEmpty() ? QStringLiteral("schedule") : run.Trigger;
    QString when = QStringLiteral("Started %1 (%2)").arg(RunTimeText(run.Start), trigger);
    if (run.End.isValid())
        when +=
            QStringLiteral(", ended %1 after %2").arg(RunTimeText(run.End), RunDurationText(run));
    QStringList lines{run.Document.isEmpty() ? run.Macro
                                             : run.Document + QStringLiteral(" : ") + run.Macro,
                      when + QStringLiteral(": ") + RunStateName(run)};
    if (const QString exit = RunExitText(run); !exit.isEmpty())
        lines << QStringLiteral("Ended with ") + exit;
    if (!run.Failure.isEmpty())
        lines << QStringLiteral("Failure: ") + run.Failure;
    // The bytes are decoded by the locale's encoding. "Output: none" is said only once an exit
    // status or a signal is recorded; before that, missing output does not mean that there was
    // none.
    if (!run.Output.isEmpty())
        lines << QStringLiteral("Output:") << QString::fromLocal8Bit(run.Output);
    else if (run.ExitStatus || run.Signal)
        lines << QStringLiteral("Output: none");
    return lines.join(u'\n');
}

RunsPane::RunsPane(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent), m_model(new RunsModel(this)),
      tblRuns(new QTableView(this)), txtRun(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("splRuns"));
    tblRuns->setObjectName(QStringLiteral("tblRuns"));
    txtRun->setObjectName(QStringLiteral("txtRun"));
    tblRuns->setModel(m_model);
    tblRuns->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRuns->setSelectionMode(QAbstractItemView::SingleSelection);
    tblRuns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRuns->setWordWrap(false);
    tblRuns->verticalHeader()->hide();
    // The failure takes what room is left, cut; it is whole beside the table.
    tblRuns->horizontalHeader()->setSectionResizeMode(Failure, QHeaderView::Stretch);
    tblRuns->setTextElideMode(Qt::ElideRight);
    txtRun->setReadOnly(true);
    txtRun->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtRun->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Neither the table nor the text can be dragged down to nothing.
    setChildrenCollapsible(false);
    setStretchFactor(0, 3);
    setStretchFactor(1, 2);
    // Has to follow setModel(), which gives the table a new selection model; a connection to the
    // earlier one would hear nothing.
    connect(tblRuns->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &RunsPane::showChosen);
}

// Keeps the chosen run by its Id, wherever it has moved. The top row is the exception: whoever
// stands there stays at the top and so follows the newest list. With Ids 9, 8, 7 replaced by 10,
// 9, 8, 7, a choice of 8 moves to row 2, while a choice of 9 becomes 10.
void RunsPane::setRuns(std::vector<RunRecord> runs)
{
    const QModelIndex current = tblRuns->currentIndex();
    // Read before the model is given the new runs, since chosenRun() points into the old ones. A
    // row above 0 means that there is a current run, so the pointer is not null; 0 stands for no
    // run to look for.
    const qint64 chosen = current.row() > 0 ? chosenRun()->Id : 0;
    m_model->setRuns(std::move(runs));
    // Also the row taken when the chosen run is no longer in the list.
    int row = 0;
    for (int i = 0; chosen != 0 && i < m_model->rowCount(); ++i)
        if (m_model->runs()[size_t(i)].Id == chosen)
            row = i;
    if (m_model->rowCount() > 0)
        tblRuns->setCurrentIndex(m_model->index(row, 0));
    // Failure is left out because it stretches over the remaining width.
    for (int column = 0; column < Failure; ++column)
        tblRuns->resizeColumnToContents(column);
    // The reset clears the current row without a signal, so with an empty list nothing else would
    // remove the old run's text.
    showChosen();
}

const std::vector<RunRecord> &RunsPane::runs() const
{
    return m_model->runs();
}

// Null when no row is current. The pointer holds only until the next setRuns(), so it must not be
// kept.
const RunRecord *RunsPane::chosenRun() const
{
    const int row = tblRuns->currentIndex().row();
    return row >= 0 && row < m_model->rowCount() ? &m_model->runs()[size_t(row)] : nullptr;
}

void RunsPane::showChosen()
{
    const RunRecord *run = chosenRun();
    txtRun->setPlainText(run ? RunDetailText(*run) : QString());
}
