#include "platform/AutomationModule.h"

#include "platform/Failure.h"
#include "platform/Watchdog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#ifndef QV_OFFICE_MODULE_DIR
#define QV_OFFICE_MODULE_DIR "../lib/quorvandelith"
#endif

namespace {

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2);
}

} // namespace

ModuleAutomationBackend::ModuleAutomationBackend(QString moduleFileName,
                                                 QString installedRelativeDir, const char *factory,
                                                 QStringList progIds)
    : m_moduleFileName(std::move(moduleFileName)),
      m_installedRelativeDir(std::move(installedRelativeDir)), m_factory(factory),
      m_progIds(std::move(progIds))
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
        const QString dir = executableDir();
        const QStringList candidates = {
            dir + u'/' + m_moduleFileName,
            QDir::cleanPath(dir + u'/' + m_installedRelativeDir + u'/' + m_moduleFileName)};
        QString reason;
        void *handle = nullptr;
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
            reason = QString::fromLocal8Bit(::dlerror());
        }
        if (!handle) {
            if (reason.isEmpty())
                reason =
                    QStringLiteral("not found in %1").arg(candidates.join(QStringLiteral(", ")));
            throw Failure(QStringLiteral("Cannot load %1: %2").arg(m_moduleFileName, reason));
        }
        using Factory = AutomationBackend *(*)();
        const auto factory = reinterpret_cast<Factory>(::dlsym(handle, m_factory));
        if (!factory)
            throw Failure(QStringLiteral("Cannot load %1: it has no %2")
                              .arg(m_moduleFileName, QString::fromLatin1(m_factory)));
        // Its watchdogs must hear of a stop while a macro runs.
        using StopFunction = void (*)();
        if (const auto stop = reinterpret_cast<StopFunction>(::dlsym(handle, "qv_request_stop")))
            AddStopListener(stop);
        m_backend.reset(factory());
    }
    return m_backend->create(progId);
}

LibreOfficeModuleRegistration::LibreOfficeModuleRegistration()
    : m_backend(QStringLiteral("quorvandelith-libreoffice.so"),
                QStringLiteral(QV_OFFICE_MODULE_DIR), "qv_create_libreoffice_backend",
                {ProgId::Word, ProgId::Excel, ProgId::Access})
{
}
