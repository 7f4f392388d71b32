#include "app/Commands.h"
#include "app/WindowedMode.h"

#include "platform/ProgramModule.h"

#include <cstdio>

#include <dlfcn.h>

int runWindowed(int argc, char **argv)
{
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
