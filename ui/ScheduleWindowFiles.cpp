#include "ui/ScheduleWindow.h"

#include "platform/MessageSink.h"
#include "store/FileReplace.h"
#include "ui/ScheduleModel.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QUrl>

// The schedule window's files: the batch file it watches, and the run log and folder it hands
// to the desktop.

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
