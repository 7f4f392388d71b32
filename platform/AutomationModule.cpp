#include "platform/AutomationModule.h"

#include "platform/Failure.h"
#include "platform/ProgramModule.h"
#include "platform/Watchdog.h"

#include <dlfcn.h>

ModuleAutomationBackend::ModuleAutomationBackend(QString moduleFileName, const char *factory,
                                                 QStringList progIds)
    : m_moduleFileName(std::move(moduleFileName)), m_factory(factory), m_progIds(std::move(progIds))
{
}

// The backend ends its offices here; the module itself is never unloaded, since the
// office libraries do not support it.
ModuleAutomationBackend::~ModuleAutomationBackend() = default;

bool ModuleAutomationBackend::serves(const QString &progId) const
{
    return m_progIds.contains(progId, Qt::CaseInsensitive);
}

ObjectRef ModuleAutomationBackend::create(const QString &progId)
{
    if (!m_backend) {
        QString reason;
        void *handle = OpenProgramModule(m_moduleFileName, &reason);
        if (!handle)
            throw Failure(QStringLiteral("Cannot load %1: %2").arg(m_moduleFileName, reason));
        using Factory = AutomationBackend *(*)();
        const auto factory = reinterpret_cast<Factory>(::dlsym(handle, m_factory));
        if (!factory)
            throw Failure(QStringLiteral("Cannot load %1: it has no %2")
                              .arg(m_moduleFileName, QString::fromLatin1(m_factory)));
        // Its watchdogs must hear of a stop while a macro runs.
        using StopFunction = void (*)();
        if (const auto stop = reinterpret_cast<StopFunction>(::dlsym(handle, "qv_request_stop")))
            AddStopListener(stop);
        // And the limit of the batch that loads it, and of every later one.
        using LimitFunction = void (*)(long long);
        if (const auto limit =
                reinterpret_cast<LimitFunction>(::dlsym(handle, "qv_set_macro_time_limit")))
            AddMacroLimitListener(limit);
        m_backend.reset(factory());
    }
    return m_backend->create(progId);
}

LibreOfficeModuleRegistration::LibreOfficeModuleRegistration()
    : m_backend(QStringLiteral("quorvandelith-libreoffice.so"), "qv_create_libreoffice_backend",
                {ProgId::Word, ProgId::Excel, ProgId::Access})
{
}
