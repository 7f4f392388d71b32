#include "libreoffice/OfficeApplication.h"

#include "libreoffice/LibreOfficeProcess.h"
#include "libreoffice/LibreOfficeText.h"
#include "platform/Failure.h"

#include <QFileInfo>

OfficeApplication::OfficeApplication(std::shared_ptr<LibreOfficeProcess> process)
    : m_process(std::move(process))
{
}

void OfficeApplication::revive()
{
    if (!m_process->ensureRunning())
        return;
    forget();
    if (!m_firstPath.isEmpty())
        reopen(m_firstPath);
}

void RequireLoadableFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw Failure(LibreOfficeText::cannotOpen(path, QFileInfo::exists(path)
                                                            ? LibreOfficeText::NotAFile
                                                            : LibreOfficeText::FileDoesNotExist));
}
