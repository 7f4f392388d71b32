#include "libreoffice/UnoRuntime.h"

#include "libreoffice/UnoText.h"
#include "platform/Failure.h"

#include <QFile>

#include <cppuhelper/bootstrap.hxx>

#include <mutex>

using namespace css;

QString LibreOfficeProgramDir()
{
    const QString fromEnv = qEnvironmentVariable("UNO_PATH");
    return fromEnv.isEmpty() ? QStringLiteral(QV_LO_PROGRAM_DIR) : fromEnv;
}

uno::Reference<uno::XComponentContext> LocalUnoContext()
{
    static std::mutex mutex;
    static uno::Reference<uno::XComponentContext> *context = nullptr;
    std::lock_guard lock(mutex);
    if (context)
        return *context;
    // Without it the local runtime cannot find the office's type and service registries.
    if (qEnvironmentVariableIsEmpty("URE_BOOTSTRAP"))
        qputenv("URE_BOOTSTRAP",
                QFile::encodeName(QStringLiteral("vnd.sun.star.pathname:") +
                                  LibreOfficeProgramDir() + QStringLiteral("/fundamentalrc")));
    try {
        // Kept for the program's life: tearing down the runtime at exit is not safe.
        context = new uno::Reference<uno::XComponentContext>(
            cppu::defaultBootstrap_InitialComponentContext());
    } catch (const uno::Exception &error) {
        throw Failure(
            QStringLiteral("Cannot start the UNO runtime: %1").arg(describeUnoException(error)));
    } catch (const std::exception &error) {
        throw Failure(QStringLiteral("Cannot start the UNO runtime: %1").arg(error.what()));
    }
    return *context;
}
