/*
 * Maps three program ids onto objects that share one office process, which is remembered through a
 * weak pointer and replaced when that pointer is empty or the process was closed.
 */
#include "libreoffice/LibreOfficeBackend.h"

#include "libreoffice/AccessApplication.h"
#include "libreoffice/DocumentApplication.h"
#include "libreoffice/LibreOfficeProcess.h"

LibreOfficeBackend::~LibreOfficeBackend()
{
    if (const auto office = m_office.lock())
        office->close();
}

bool LibreOfficeBackend::serves(const QString &progId) const
{
    return SameMemberName(progId, ProgId::Word) || SameMemberName(progId, ProgId::Excel) ||
           SameMemberName(progId, ProgId::Access);
}

ObjectRef LibreOfficeBackend::create(const QString &progId)
{
    if (!serves(progId))
        return nullptr;
    auto process = m_office.lock();
    if (!process || process->isClosed()) {
        process = std::make_shared<LibreOfficeProcess>();
        // This throws when the office cannot start. m_office is assigned only afterwards, so a
        // failed start is not remembered and the next create() tries again.
        process->ensureRunning();
        m_office = process;
    }
    if (SameMemberName(progId, ProgId::Access))
        return CreateAccessApplication(std::move(process));
    return CreateDocumentApplication(std::move(process), SameMemberName(progId, ProgId::Word)
                                                             ? QStringLiteral("Documents")
                                                             : QStringLiteral("Workbooks"));
}
