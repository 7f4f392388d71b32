#pragma once

#include "platform/Automation.h"

#include <memory>

class LibreOfficeProcess;

// Serves "Word.Application" (Writer), "Excel.Application" (Calc) and
// "Access.Application" (Base) with LibreOffice. All the objects it creates share one
// office process, started by the first create() (and by a create() after the last object
// let go of it); each object keeps its own documents there. The office ends when the last
// object is released or quits, and at the backend's destruction, after which the objects
// still held fail with LibreOfficeText::Closed.
class LibreOfficeBackend final : public AutomationBackend {
public:
    LibreOfficeBackend() = default;
    ~LibreOfficeBackend() override;
    bool serves(const QString &progId) const override;
    ObjectRef create(const QString &progId) override;

private:
    // Held by the objects only, so that it ends with the last of them.
    std::weak_ptr<LibreOfficeProcess> m_office;
};

// Registers a LibreOfficeBackend with the automation layer while it lives.
class LibreOfficeRegistration {
    // The registration ends first (members end in reverse order), then the backend.
    LibreOfficeBackend m_backend;
    ScopedAutomationBackend m_registration{m_backend};
};
