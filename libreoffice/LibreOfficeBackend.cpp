#include "libreoffice/LibreOfficeBackend.h"

#include "libreoffice/AccessApplication.h"
#include "libreoffice/DocumentApplication.h"
#include "libreoffice/LibreOfficeProcess.h"

LibreOfficeBackend::~LibreOfficeBackend()
{
    for (const auto &weak : m_processes)
        if (const auto process = weak.lock())
            process->close();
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
    std::erase_if(m_processes, [](const auto &weak) { return weak.expired(); });
    auto process = std::make_shared<LibreOfficeProcess>();
    process->ensureRunning();
    m_processes.push_back(process);
    if (SameMemberName(progId, ProgId::Access))
        return CreateAccessApplication(std::move(process));
    return CreateDocumentApplication(std::move(process), SameMemberName(progId, ProgId::Word)
                                                             ? QStringLiteral("Documents")
                                                             : QStringLiteral("Workbooks"));
}
