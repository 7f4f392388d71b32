/*
 * Builds the schedule window and moves an overview from the reader function into its widgets.
 * refresh() stamps the batch file, reads, and hands the result to showOverview(), which fills the
 * labels and the model, picks a row and has batchChosen() update the detail, the runs and the
 * buttons. A change of the current row enters at batchChosen() too, and a file event reaches
 * refresh() by way of the settle timer. The model holds the shown overview, and the table's
 * current row is the record of which batch is chosen.
 */
#include "ui/ScheduleWindow.h"

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "ui/BatchActions.h"
#include "ui/FirstBatchPanel.h"
#include "ui/RunsPane.h"
#include "ui/ScheduleModel.h"
#include "ui/ScheduleSwitches.h"

#include <QCheckBox>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace {

// Editors save in several steps (write, rename, chmod); one read after they settle.
constexpr int SettleMs = 250;
// The rows the window makes room for before the table scrolls, and at least.
constexpr int MostRowsShown = 10;
constexpr int FewestRowsShown = 3;
// The cut columns, in average characters: as wide as this at most when the window picks its
// size, and never narrower than the least when the room is short.
constexpr int CutColumnMostChars = 40;
constexpr int CutColumnLeastChars = 10;
// Problems of no batch listed below the table; the rest are counted.
constexpr int OtherProblemsShown = 3;

bool isCut(int column)
{
    return column == ScheduleModel::What || column == ScheduleModel::Problems;
}

// The batches' table: the whole-value columns as wide as their widest value, the two cut
// ones sharing the room that is left (hidden where there is too little), and a size hint of
// every column and a few rows.
class BatchTable final : public QTableView {
public:
    using QTableView::QTableView;

    QSize sizeHint() const override
    {
        int width = 0;
        for (int column = 0; column < ScheduleModel::ColumnCount; ++column)
            width += naturalWidth(column, charsWide(CutColumnMostChars));
        // An empty table still asks for 3 rows, 7 batches ask for 7, and 25 ask for 10 and scroll.
        const int rows = qBound(FewestRowsShown, model()->rowCount(), MostRowsShown);
        const int height =
            horizontalHeader()->sizeHint().height() + rows * verticalHeader()->defaultSectionSize();
        const int frame = 2 * frameWidth();
        return {width + frame + verticalScrollBar()->sizeHint().width(), height + frame};
    }
    // A short window keeps the fewest rows in sight, more than the detail's fewest lines.
    QSize minimumSizeHint() const override
    {
        return {QTableView::minimumSizeHint().width(),
                horizontalHeader()->sizeHint().height() +
                    FewestRowsShown * verticalHeader()->defaultSectionSize() + 2 * frameWidth()};
    }

    void fitColumns()
    {
        int room = viewport()->width();
        for (int column = 0; column < ScheduleModel::ColumnCount; ++column) {
            if (isCut(column))
                continue;
            setColumnWidth(column, naturalWidth(column, INT_MAX));
            // Read back rather than taken from naturalWidth(), as the header can hold a section to
            // its minimum or maximum size.
            room -= columnWidth(column);
        }
        // Too little room for both: Problems goes first, then What; the detail below the
        // table shows them whole.
        const int least = charsWide(CutColumnLeastChars);
        // With a least width of 70 pixels, a room of 60 hides both, 100 hides Problems and gives
        // What the whole 100, and 140 shows both.
        setColumnHidden(ScheduleModel::What, room < least);
        setColumnHidden(ScheduleModel::Problems, room < 2 * least);
        if (room < 2 * least) {
            setColumnWidth(ScheduleModel::What, room);
            return;
        }
        // Half each; one that needs less leaves the rest to the other.
        const int what = naturalWidth(ScheduleModel::What, INT_MAX);
        const int problems = naturalWidth(ScheduleModel::Problems, INT_MAX);
        const int half = room / 2;
        // With a room of 400, wants of 120 and 300 give What 120 and leave Problems 280; wants of
        // 300 and 90 give What 310; wants of 300 and 300 give each 200.
        const int whatWidth = what <= half ? what : problems <= half ? room - problems : half;
        setColumnWidth(ScheduleModel::What, qMax(least, whatWidth));
        setColumnWidth(ScheduleModel::Problems, qMax(least, room - whatWidth));
    }

protected:
    // The viewport's resize is what counts, since its width also changes when the vertical scroll
    // bar comes or goes. The base class handles the event before the columns are fitted.
    bool viewportEvent(QEvent *event) override
    {
        const bool handled = QTableView::viewportEvent(event);
        if (event->type() == QEvent::Resize)
            fitColumns();
        return handled;
    }

private:
    int charsWide(int chars) const { return fontMetrics().averageCharWidth() * chars; }
    // Width that fits both the cells and the header's title. cut applies to What and Problems
    // alone: a wanted 500 with a cut of 280 gives 280 there and 500 in another column. INT_MAX
    // therefore means no cap.
    int naturalWidth(int column, int cut) const
    {
        const int wanted =
            qMax(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column));
        return isCut(column) ? qMin(wanted, cut) : wanted;
    }
};

// The first two lines are there for any batch; options, fault, missed runs and problems add lines
// just when the batch has them.
QString detailOf(const ListedBatch &batch)
{
    QStringList lines{
        QStringLiteral("%1 (%2): %3").arg(batch.Section, batch.RunsIn(), WhatText(batch)),
        QStringLiteral("Last run: ") + LastRunText(batch)};
    if (const QString options = OptionsText(batch); !options.isEmpty())
        lines << QStringLiteral("Options: ") + options;
    if (batch.Fault)
        lines << QStringLiteral("Not run: ") + FaultText(batch);
    if (!batch.Missed.empty())
        lines << MissedText(batch);
    for (const QString &problem : batch.Problems)
        lines << QStringLiteral("Problem: ") + problem;
    return lines.join(u'\n');
}

} // namespace

// Nothing is read before the first refresh(). Members are initialised in the header's order, so
// fraNoTray exists before the children that take it as parent. BatchActions gets a function
// instead of values, because path and stamp change with later refreshes; m_shownStamp is declared
// after m_batchActions, so that function must not be called while BatchActions is being
// constructed.
frmSchedule::frmSchedule(Reader read, const QString &batchFile, const Clock &clock,
                         MessageSink &messages, QWidget *parent)
    : QWidget(parent, Qt::Window), m_read(std::move(read)), m_batchFile(batchFile), m_clock(clock),
      m_messages(messages), m_model(new ScheduleModel(this)), fraNoTray(new QFrame(this)),
      lblNoTray(new QLabel(fraNoTray)),
      cmdMainWindow(new QPushButton(QStringLiteral("&Main Window"), fraNoTray)),
      cmdExit(new QPushButton(QStringLiteral("&Exit"), fraNoTray)),
      tblBatches(new BatchTable(this)), lblFiles(new QLabel(this)),
      txtDetail(new QPlainTextEdit(this)), lblRuns(new QLabel(this)),
      cmdRunNow(new QPushButton(QStringLiteral("Run now"), this)), m_runs(new RunsPane(this)),
      lblOtherProblems(new QLabel(this)),
      cmdRunLog(new QPushButton(QStringLiteral("Open Run Log"), this)),
      cmdFolder(new QPushButton(QStringLiteral("Open Folder"), this)),
      chkStartAtLogin(new QCheckBox(QStringLiteral("Start at login"), this)),
      cmdRefresh(new QPushButton(QStringLiteral("Refresh"), this)),
      m_batchActions(new BatchActions([this] { return std::pair(m_batchFile, m_shownStamp); },
                                      messages, this)),
      m_switches(new ScheduleSwitches(this)), m_firstBatch(new FirstBatchPanel(this)),
      m_watcher(new QFileSystemWatcher(this)), m_settle(new QTimer(this))
{
    setObjectName(QStringLiteral("frmSchedule"));
    setWindowTitle(QStringLiteral("Quorvandelith Schedule"));
    fraNoTray->setObjectName(QStringLiteral("fraNoTray"));
    lblNoTray->setObjectName(QStringLiteral("lblNoTray"));
    cmdMainWindow->setObjectName(QStringLiteral("cmdMainWindow"));
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    tblBatches->setObjectName(QStringLiteral("tblBatches"));
    lblFiles->setObjectName(QStringLiteral("lblFiles"));
    txtDetail->setObjectName(QStringLiteral("txtDetail"));
    lblRuns->setObjectName(QStringLiteral("lblRuns"));
    cmdRunNow->setObjectName(QStringLiteral("cmdRunNow"));
    lblOtherProblems->setObjectName(QStringLiteral("lblOtherProblems"));
    cmdRunLog->setObjectName(QStringLiteral("cmdRunLog"));
    cmdFolder->setObjectName(QStringLiteral("cmdFolder"));
    chkStartAtLogin->setObjectName(QStringLiteral("chkStartAtLogin"));
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));

    fraNoTray->setFrameShape(QFrame::StyledPanel);
    lblNoTray->setWordWrap(true);
    lblNoTray->setText(QStringLiteral(
        "This desktop has no notification area, so Quorvandelith shows this window instead of "
        "an icon. Closing it leaves the scheduler running; start Quorvandelith again to bring "
        "it back."));
    auto *noTray = new QHBoxLayout(fraNoTray);
    // Low, as it takes its room from the table's rows on a short screen.
    noTray->setContentsMargins(noTray->contentsMargins().left(), 2,
                               noTray->contentsMargins().right(), 2);
    noTray->addWidget(lblNoTray, 1);
    noTray->addWidget(cmdMainWindow);
    noTray->addWidget(cmdExit);
    fraNoTray->hide();

    tblBatches->setModel(m_model);
    tblBatches->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblBatches->setSelectionMode(QAbstractItemView::SingleSelection);
    tblBatches->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblBatches->setWordWrap(false);
    tblBatches->setTextElideMode(Qt::ElideRight);
    tblBatches->verticalHeader()->hide();
    tblBatches->horizontalHeader()->setStretchLastSection(false);
    // The columns fit the width (fitColumns): a scroll bar across would only cost a row.
    tblBatches->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lblFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblFiles->setWordWrap(true);
    txtDetail->setReadOnly(true);
    txtDetail->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // m_detailLines starts at 0, so this call is not skipped as unchanged and the pane gets its
    // fixed height.
    setDetailLines(MostDetailLines);
    lblRuns->setWordWrap(true);
    cmdRunNow->setEnabled(false);
    lblOtherProblems->setWordWrap(true);
    lblOtherProblems->setStyleSheet(QStringLiteral("color: #a06000"));
    chkStartAtLogin->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdRunLog);
    buttons->addWidget(cmdFolder);
    buttons->addWidget(chkStartAtLogin);
    buttons->addStretch();
    buttons->addWidget(cmdRefresh);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fraNoTray);
    auto *top = new QHBoxLayout;
    top->addWidget(lblFiles, 1);
    top->addWidget(m_switches);
    layout->addLayout(top);
    layout->addWidget(m_firstBatch, 1);
    m_firstBatch->hide();
    layout->addWidget(tblBatches, 1);
    layout->addWidget(m_batchActions);
    layout->addWidget(txtDetail);
    auto *runsHeader = new QHBoxLayout;
    runsHeader->addWidget(lblRuns, 1);
    runsHeader->addWidget(cmdRunNow);
    layout->addLayout(runsHeader);
    layout->addWidget(m_runs, 1);
    // Short of room, the runs give way to the batches: one row in sight at least.
    m_runs->setMinimumHeight(tblBatches->horizontalHeader()->sizeHint().height() +
                             tblBatches->verticalHeader()->defaultSectionSize() +
                             2 * tblBatches->frameWidth());
    layout->addWidget(lblOtherProblems);
    layout->addLayout(buttons);

    connect(tblBatches, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        emit batchOpenRequested(index.data(ScheduleModel::SectionRole).toString());
    });
    // Must follow setModel(): that call gives the view a new selection model, and a connection to
    // an earlier one would miss the row changes.
    connect(tblBatches->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &frmSchedule::batchChosen);
    connect(cmdRunNow, &QPushButton::clicked, this, &frmSchedule::runNow);
    connect(m_batchActions, &BatchActions::changed, this, &frmSchedule::batchesChanged);
    connect(cmdMainWindow, &QPushButton::clicked, this, &frmSchedule::mainWindowRequested);
    connect(cmdExit, &QPushButton::clicked, this, &frmSchedule::exitRequested);
    connect(chkStartAtLogin, &QCheckBox::clicked, this, &frmSchedule::startAtLoginChosen);
    connect(cmdRunLog, &QPushButton::clicked, this, &frmSchedule::openRunLog);
    connect(cmdFolder, &QPushButton::clicked, this, &frmSchedule::openFolder);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmSchedule::refresh);
    connect(m_firstBatch, &FirstBatchPanel::newBatchRequested, m_batchActions,
            &BatchActions::newBatch);
    m_settle->setSingleShot(true);
    m_settle->setInterval(SettleMs);
    connect(m_settle, &QTimer::timeout, this, &frmSchedule::fileMayHaveChanged);
    // Each event restarts the timer: events at 0, 100 and 200 ms lead to one check at about 450
    // ms. qOverload picks the start() without arguments, which drops the path the watcher sends.
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle,
            qOverload<>(&QTimer::start));
}

void frmSchedule::refresh()
{
    const QDateTime now = m_clock.now();
    // Taken before the read: a change during it is seen at the next event.
    const std::optional<FileStamp> stamp = StampOf(m_batchFile);
    showOverview(m_read(now), now);
    // fileMayHaveChanged() reads again only when the file's stamp differs from this one, so an
    // event for a neighbouring file costs no read.
    m_shownStamp = stamp;
}

void frmSchedule::showOverview(Overview overview, const QDateTime &now)
{
    lblFiles->setText(QStringLiteral("Batch file: %1\nRun log: %2\nHistory: %3")
                          .arg(overview.BatchFile, overview.RunLog,
                               overview.HistoryFile.isEmpty() ? QStringLiteral("(none kept)")
                                                              : overview.HistoryFile));
    QStringList other = overview.OtherProblems;
    if (!overview.HistoryProblem.isEmpty())
        other.prepend(overview.HistoryProblem);
    // A file not there yet is no problem: the panel says so and helps to make it.
    m_firstBatch->setBatchFile(overview.BatchFile);
    m_firstBatch->setVisible(overview.BatchFileMissing);
    const QList<QWidget *> batchParts{tblBatches, txtDetail, lblRuns, cmdRunNow, m_runs};
    for (QWidget *part : batchParts)
        part->setVisible(!overview.BatchFileMissing);
    if (overview.Batches.empty() && !overview.BatchFileMissing)
        other.prepend(QStringLiteral("No batches: the batch file has no [Batch 1] with a Type."));
    // Set before the list is cut, so the tooltip holds what the label leaves out: five problems
    // give three lines and "... and 2 more", with the five in the tooltip.
    lblOtherProblems->setToolTip(other.size() > OtherProblemsShown ? other.join(u'\n') : QString());
    if (other.size() > OtherProblemsShown) {
        const qsizetype more = other.size() - OtherProblemsShown;
        other = other.first(OtherProblemsShown);
        other << QStringLiteral("... and %1 more (quorvandelith --check lists them all)").arg(more);
    }
    lblOtherProblems->setText(other.join(u'\n'));
    lblOtherProblems->setVisible(!other.isEmpty());
    // An overview without a path keeps the earlier one for the stamp and the watcher.
    if (!overview.BatchFile.isEmpty())
        m_batchFile = overview.BatchFile;

    // The batch that was chosen stays chosen; else the first that failed, else the first.
    const QString chosen = tblBatches->currentIndex().data(ScheduleModel::SectionRole).toString();
    // Row changes from here on would send batchChosen() into half-shown data and could read the
    // runs more than once; the flag makes it return at once.
    m_showingOverview = true;
    m_model->setOverview(std::move(overview), now);
    const auto &batches = m_model->overview().Batches;
    // Each loop runs only while no row is found. With Batch 1 fine, Batch 2 failed and Batch 3
    // chosen, row 2 is taken; were Batch 3 gone, row 1; with no failure either, row 0. Without
    // batches it stays -1.
    int row = -1;
    for (int i = 0; i < int(batches.size()) && row < 0; ++i)
        if (!chosen.isEmpty() && batches[size_t(i)].Section == chosen)
            row = i;
    for (int i = 0; i < int(batches.size()) && row < 0; ++i)
        if (LastRunFailed(batches[size_t(i)]))
            row = i;
    if (row < 0 && !batches.empty())
        row = 0;
    if (row >= 0)
        tblBatches->setCurrentIndex(m_model->index(row, 0));
    // batchChosen() is called by hand because the flag held back its work, and because a current
    // row that stays the same sends no signal though its batch may have new data.
    m_showingOverview = false;
    batchChosen();
    // The constructor makes tblBatches a BatchTable, so the cast holds. New contents can change
    // the wanted widths without a resize, hence the call here.
    static_cast<BatchTable *>(tblBatches)->fitColumns();
    // Needed after each read: QFileSystemWatcher stops watching a file that was removed or
    // renamed, and m_batchFile may have changed above.
    watch();
}

void frmSchedule::showDetail()
{
    const int row = tblBatches->currentIndex().row();
    const auto &batches = m_model->overview().Batches;
    txtDetail->setPlainText(row >= 0 && row < int(batches.size()) ? detailOf(batches[size_t(row)])
                                                                  : QString());
}

// Null when no row is current. The pointer leads into the model's overview, so it must not be kept
// across a refresh(), which replaces the batches.
const ListedBatch *frmSchedule::chosenBatch() const
{
    const int row = tblBatches->currentIndex().row();
    const auto &batches = m_model->overview().Batches;
    return row >= 0 && row < int(batches.size()) ? &batches[size_t(row)] : nullptr;
}

void frmSchedule::batchChosen()
{
    // The overview being shown chooses a row once it is all there.
    if (m_showingOverview)
        return;
    showDetail();
    showRuns();
    const ListedBatch *batch = chosenBatch();
    // Off without a batch or while its last run is still going; a batch without a LastRun can be
    // started.
    cmdRunNow->setEnabled(batch && !(batch->LastRun && batch->LastRun->State == RunState::Running));
    m_batchActions->setChosen(batch ? batch->Number : 0, int(m_model->overview().Batches.size()));
}

void frmSchedule::batchesChanged(const QString &section)
{
    // The refresh comes first, since chooseBatch() looks the section up in the model. If it is not
    // there, the false is dropped and the row showOverview() picked stays.
    refresh();
    chooseBatch(section);
}

void frmSchedule::setRunsReader(RunsReader read)
{
    m_readRuns = std::move(read);
    showRuns();
}

void frmSchedule::showRuns()
{
    const ListedBatch *batch = chosenBatch();
    QString error;
    std::vector<RunRecord> runs;
    if (batch && m_readRuns)
        runs = m_readRuns(batch->Section, &error);
    // The order counts: an error is looked at before an empty list, since a failed read that
    // brings no runs would otherwise be shown as a batch that has none yet.
    if (!batch)
        lblRuns->clear();
    else if (!m_readRuns)
        lblRuns->setText(QStringLiteral("No run history is kept, so the runs of %1 are not "
                                        "listed.")
                             .arg(batch->Section));
    else if (!error.isEmpty())
        lblRuns->setText(
            QStringLiteral("The runs of %1 could not be read: %2").arg(batch->Section, error));
    else if (runs.empty())
        lblRuns->setText(QStringLiteral("%1 has no recorded runs yet.").arg(batch->Section));
    else
        lblRuns->setText(QStringLiteral("Runs of %1, newest first:").arg(batch->Section));
    // Called in each case, so that without a batch or a reader the empty list replaces the runs
    // shown before.
    m_runs->setRuns(std::move(runs));
}

void frmSchedule::runNow()
{
    const ListedBatch *batch = chosenBatch();
    if (!batch)
        return;
    // Until the program has taken the request.
    lblRuns->setText(QStringLiteral("Starting %1 now...").arg(batch->Section));
    // Comes last, as a directly connected slot may call refresh(): that writes newer text over the
    // line above and leaves batch pointing at replaced data.
    emit runNowRequested(batch->Number);
}

void frmSchedule::setNoTray(bool noTray)
{
    fraNoTray->setVisible(noTray);
}

void frmSchedule::setStartAtLogin(bool checked)
{
    // setChecked() does not emit clicked, so startAtLoginChosen is not sent for a state the
    // program sets itself.
    chkStartAtLogin->setChecked(checked);
    chkStartAtLogin->show();
}
