#include "libreoffice/OfficeApplication.h"

#include "libreoffice/LibreOfficeProcess.h"
#include "libreoffice/LibreOfficeText.h"
#include "platform/Failure.h"
#include "platform/FromWindows.h"

#include <QFileInfo>

OfficeApplication::OfficeApplication(std::shared_ptr<LibreOfficeProcess> process)
    : m_process(std::move(process)), m_openedIn(m_process->connectionId())
{
    m_process->addTenant(this);
}

OfficeApplication::~OfficeApplication()
{
    leave();
}

void OfficeApplication::revive()
{
    if (!m_process)
        throw Failure(LibreOfficeText::Closed);
    if (m_process->ensureRunning()) {
        // Copied: a tenant cannot come or go meanwhile, but the list is not ours.
        const auto tenants = m_process->tenants();
        for (OfficeApplication *other : tenants) {
            if (other == this || !m_process->isRunning())
                continue;
            try {
                other->catchUp();
            } catch (...) {
                // Its own next call tries again and reports it.
            }
        }
    }
    // Last, so that its document is the one the office loaded last.
    catchUp();
}

void OfficeApplication::catchUp()
{
    const quint64 running = m_process->connectionId();
    if (m_openedIn == running)
        return;
    forget();
    if (!m_firstPath.isEmpty())
        reopen(m_firstPath);
    m_openedIn = running;
}

bool OfficeApplication::openedInRunningOffice() const
{
    return m_process && m_openedIn == m_process->connectionId() && m_process->isRunning();
}

void OfficeApplication::quit() noexcept
{
    if (!m_process)
        return;
    if (openedInRunningOffice())
        closeOwnDocuments();
    forget();
    leave();
}

void OfficeApplication::leave() noexcept
{
    if (!m_process)
        return;
    m_process->removeTenant(this);
    // The last tenant's release ends the office (~LibreOfficeProcess).
    m_process.reset();
}

void RequireLoadableFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw Failure(LibreOfficeText::cannotOpen(
            path, QFileInfo::exists(path)
                      ? LibreOfficeText::NotAFile
                      : WithHint(LibreOfficeText::FileDoesNotExist, WindowsPathHint(path))));
}
