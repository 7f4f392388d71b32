#pragma once

#include "platform/Automation.h"

#include <memory>
#include <vector>

class LibreOfficeProcess;

// Serves "Word.Application" (Writer), "Excel.Application" (Calc) and
// "Access.Application" (Base) with LibreOffice. Each created object has an office
// process of its own, started by create(); releasing the object ends that process, and
// so does the backend's destruction for every process still held.
class LibreOfficeBackend final : public AutomationBackend {
public:
    LibreOfficeBackend() = default;
    ~LibreOfficeBackend() override;
    bool serves(const QString &progId) const override;
    ObjectRef create(const QString &progId) override;

private:
    std::vector<std::weak_ptr<LibreOfficeProcess>> m_processes;
};

// Registers a LibreOfficeBackend with the automation layer while it lives.
class LibreOfficeRegistration {
    // The registration ends first (members end in reverse order), then the backend.
    LibreOfficeBackend m_backend;
    ScopedAutomationBackend m_registration{m_backend};
};
