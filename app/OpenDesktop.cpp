#include "app/Commands.h"
#include "app/WindowedMode.h"

#include "platform/ProgramModule.h"
#include "platform/SchedulerPlaces.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QStringList>

#include <cstdio>

#include <dlfcn.h>

namespace {

// Qt's X11 and Wayland platforms abort the program (status 134) without their display;
// the others (offscreen, vnc, eglfs...) need none. Empty when one of the platforms Qt would
// try can start.
QString missingDisplay()
{
    const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QStringList platforms =
        chosen.isEmpty() ? QStringList{QStringLiteral("xcb"), QStringLiteral("wayland")}
                         : chosen.split(u';', Qt::SkipEmptyParts);
    for (const QString &platform : platforms) {
        const QString name = platform.section(u':', 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            if (!qEnvironmentVariableIsEmpty("DISPLAY"))
                return {};
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
                return {};
        } else {
            return {};
        }
    }
    return chosen.isEmpty()
               ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
               : QStringLiteral("QT_QPA_PLATFORM=%1, and its display is not set").arg(chosen);
}

} // namespace

int runAtLogin(int argc, char **argv)
{
    if (!ProfileStore::HasProfileFile(SchedulerPlaces::fromEnvironment().batchDirectory,
                                      FileNames::BatchFile))
        return 0;
    return runWindowed(argc, argv);
}

int runWindowed(int argc, char **argv)
{
    // Checked before the module is loaded: started over ssh, the program says why it ends.
    if (const QString why = missingDisplay(); !why.isEmpty()) {
        std::fputs(qPrintable(NoDisplayLine(why)), stderr);
        return 1;
    }
    const QString module = QStringLiteral("quorvandelith-desktop.so");
    QString reason;
    void *handle = OpenProgramModule(module, &reason);
    using Entry = int (*)(int, char **);
    Entry entry = nullptr;
    if (handle) {
        entry = reinterpret_cast<Entry>(::dlsym(handle, QV_DESKTOP_ENTRY));
        if (!entry)
            reason = QStringLiteral("it has no %1").arg(QLatin1String(QV_DESKTOP_ENTRY));
    }
    if (!entry) {
        std::fprintf(stderr,
                     "quorvandelith: the desktop program cannot start: cannot load %s: %s\n",
                     qPrintable(module), qPrintable(reason));
        return 1;
    }
    return entry(argc, argv);
}
