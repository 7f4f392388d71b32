#pragma once

#include "platform/Automation.h"

#include <QStringList>
#include <memory>

// A backend whose code lives in a module loaded at its first create(). The office
// libraries are large; a scheduler that never runs an office batch never maps them.
//
// The module exports `extern "C" AutomationBackend *<factory>()`, returning a backend
// owned by the caller. It is looked up as OpenProgramModule says and stays loaded until the
// program ends.
class ModuleAutomationBackend final : public AutomationBackend {
public:
    ModuleAutomationBackend(QString moduleFileName, const char *factory, QStringList progIds);
    ~ModuleAutomationBackend() override;
    ModuleAutomationBackend(const ModuleAutomationBackend &) = delete;
    ModuleAutomationBackend &operator=(const ModuleAutomationBackend &) = delete;

    bool serves(const QString &progId) const override;
    // Throws Failure("Cannot load <module>: <reason>") when the module cannot be loaded.
    ObjectRef create(const QString &progId) override;
    bool isLoaded() const { return m_backend != nullptr; }

private:
    QString m_moduleFileName;
    const char *m_factory;
    QStringList m_progIds;
    std::unique_ptr<AutomationBackend> m_backend;
};

// The LibreOffice backend, loaded from its module and registered with the automation layer while
// this lives. Declare it before anything that holds the objects it creates: its end ends the
// offices still running.
class LibreOfficeModuleRegistration {
public:
    LibreOfficeModuleRegistration();
    const ModuleAutomationBackend &backend() const { return m_backend; }

private:
    ModuleAutomationBackend m_backend;
    ScopedAutomationBackend m_registration{m_backend};
};
