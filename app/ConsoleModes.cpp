#include "app/Commands.h"
#include "app/QuitOnSignal.h"

#include "platform/AutomationModule.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Shell.h"
#include "platform/StatusDisplay.h"
#include "runners/OfficeRunners.h"
#include "schedule/OfficeSessions.h"
#include "schedule/Scheduler.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Everything a scan needs when there are no windows.
struct ConsoleScheduler {
    // Declared first so that it outlives the sessions that hold its objects.
    LibreOfficeModuleRegistration libreOffice;
    SystemClock clock;
    ConsoleStatusDisplay status;
    ConsoleMessageSink messages;
    DetachedProcessLauncher launcher;
    OfficeRunners runners{status};
    OfficeSessions sessions;
    Scheduler scheduler{clock, status, messages, launcher, runners, sessions};

    ~ConsoleScheduler() { ShutdownOfficeSessions(sessions); }
};

} // namespace

int runScan(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ConsoleScheduler console;
    const bool completed = console.scheduler.ReadBatchScript();
    ShutdownOfficeSessions(console.sessions);
    return completed && console.messages.shownCount() == 0 ? 0 : 1;
}

int runHeadless(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QuitOnSignal quitOnSignal;
    if (!quitOnSignal.isActive())
        return 1;

    ConsoleScheduler console;
    QTimer timer;
    timer.setInterval(ScanIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] { console.scheduler.ReadBatchScript(); });
    timer.start();
    app.exec();
    timer.stop();
    ShutdownOfficeSessions(console.sessions);
    return 0;
}
