#include "ui/ScheduleWindow.h"

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "store/FileReplace.h"
#include "ui/ScheduleModel.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Editors save in several steps (write, rename, chmod); one read after they settle.
constexpr int SettleMs = 250;
constexpr int MaxColumnWidth = 280;

} // namespace

frmSchedule::frmSchedule(Reader read, const QString &batchFile, const Clock &clock,
                         MessageSink &messages, QWidget *parent)
    : QWidget(parent, Qt::Window), m_read(std::move(read)), m_batchFile(batchFile), m_clock(clock),
      m_messages(messages), m_model(new ScheduleModel(this)), tblBatches(new QTableView(this)),
      lblFiles(new QLabel(this)), lblOtherProblems(new QLabel(this)),
      cmdRunLog(new QPushButton(QStringLiteral("Open Run Log"), this)),
      cmdFolder(new QPushButton(QStringLiteral("Open Folder"), this)),
      cmdRefresh(new QPushButton(QStringLiteral("Refresh"), this)),
      m_watcher(new QFileSystemWatcher(this)), m_settle(new QTimer(this))
{
    setObjectName(QStringLiteral("frmSchedule"));
    setWindowTitle(QStringLiteral("Quorvandelith Schedule"));
    tblBatches->setObjectName(QStringLiteral("tblBatches"));
    lblFiles->setObjectName(QStringLiteral("lblFiles"));
    lblOtherProblems->setObjectName(QStringLiteral("lblOtherProblems"));
    cmdRunLog->setObjectName(QStringLiteral("cmdRunLog"));
    cmdFolder->setObjectName(QStringLiteral("cmdFolder"));
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));

    tblBatches->setModel(m_model);
    tblBatches->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblBatches->setSelectionMode(QAbstractItemView::SingleSelection);
    tblBatches->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblBatches->setWordWrap(false);
    tblBatches->setTextElideMode(Qt::ElideMiddle);
    tblBatches->verticalHeader()->hide();
    tblBatches->horizontalHeader()->setStretchLastSection(true);
    lblFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblOtherProblems->setWordWrap(true);
    lblOtherProblems->setStyleSheet(QStringLiteral("color: #a06000"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdRunLog);
    buttons->addWidget(cmdFolder);
    buttons->addStretch();
    buttons->addWidget(cmdRefresh);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblFiles);
    layout->addWidget(tblBatches, 1);
    layout->addWidget(lblOtherProblems);
    layout->addLayout(buttons);
    resize(960, 360);

    connect(tblBatches, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        emit batchOpenRequested(index.data(ScheduleModel::SectionRole).toString());
    });
    connect(cmdRunLog, &QPushButton::clicked, this, &frmSchedule::openRunLog);
    connect(cmdFolder, &QPushButton::clicked, this, &frmSchedule::openFolder);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmSchedule::refresh);
    m_settle->setSingleShot(true);
    m_settle->setInterval(SettleMs);
    connect(m_settle, &QTimer::timeout, this, &frmSchedule::fileMayHaveChanged);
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
    m_shownStamp = stamp;
}

void frmSchedule::showOverview(Overview overview, const QDateTime &now)
{
    lblFiles->setText(QStringLiteral("Batch file: %1\nRun log: %2\nHistory: %3")
                          .arg(overview.BatchFile, overview.RunLog,
                               overview.HistoryFile.isEmpty() ? QStringLiteral("(none kept)")
                                                              : overview.HistoryFile));
    QStringList other = overview.OtherProblems;
    if (overview.Batches.empty())
        other.prepend(QStringLiteral("No batches: the batch file has no [Batch 1] with a Type."));
    lblOtherProblems->setText(other.join(u'\n'));
    lblOtherProblems->setVisible(!other.isEmpty());
    if (!overview.BatchFile.isEmpty())
        m_batchFile = overview.BatchFile;
    m_model->setOverview(std::move(overview), now);
    tblBatches->resizeColumnsToContents();
    // Long paths and failure texts are elided; their tooltips hold them whole.
    for (int column = 0; column < m_model->columnCount(); ++column)
        tblBatches->setColumnWidth(column, qMin(tblBatches->columnWidth(column), MaxColumnWidth));
    watch();
}

// The file itself, and its directory for a file replaced by rename or made anew.
void frmSchedule::watch()
{
    const QString &file = m_batchFile;
    if (file.isEmpty())
        return;
    const QString directory = QFileInfo(file).absolutePath();
    if (!m_watcher->directories().contains(directory) && QFileInfo::exists(directory))
        m_watcher->addPath(directory);
    if (!m_watcher->files().contains(file) && QFileInfo::exists(file))
        m_watcher->addPath(file);
}

void frmSchedule::fileMayHaveChanged()
{
    // The run log and the locks live beside the batch file; only its own change counts.
    if (StampOf(m_batchFile) != m_shownStamp)
        refresh();
    else
        watch();
}

void frmSchedule::openRunLog()
{
    const QString runLog = m_model->overview().RunLog;
    if (!QFileInfo::exists(runLog)) {
        m_messages.show(QStringLiteral("There is no run log yet: no batch has failed since it "
                                       "was last emptied.\n%1")
                            .arg(runLog),
                        MessageSink::Information);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(runLog)))
        m_messages.show(QStringLiteral("No program to open %1 was found.").arg(runLog),
                        MessageSink::Exclamation);
}

void frmSchedule::openFolder()
{
    const QString folder = QFileInfo(m_model->overview().BatchFile).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        m_messages.show(QStringLiteral("No program to open %1 was found.").arg(folder),
                        MessageSink::Exclamation);
}
