#include "platform/ProgramModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

#ifndef QV_MODULE_DIR
#define QV_MODULE_DIR "../lib/quorvandelith"
#endif

namespace {

// The desktop module is opened before any QCoreApplication exists.
QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2);
}

// The places a module is looked for, in that order.
QStringList candidatesFor(const QString &fileName)
{
    const QString dir = executableDir();
    return {dir + u'/' + fileName,
            QDir::cleanPath(dir + u'/' + QStringLiteral(QV_MODULE_DIR) + u'/' + fileName)};
}

} // namespace

void *OpenProgramModule(const QString &fileName, QString *error)
{
    const QStringList candidates = candidatesFor(fileName);
    QString reason;
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        // Never closed: neither the office libraries nor Qt's widgets support unloading.
        if (void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
            return handle;
        reason = QString::fromLocal8Bit(::dlerror());
    }
    if (reason.isEmpty())
        reason = QStringLiteral("not found in %1").arg(candidates.join(QStringLiteral(", ")));
    if (error)
        *error = reason;
    return nullptr;
}
