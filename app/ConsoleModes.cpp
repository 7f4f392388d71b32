#include "app/Commands.h"
#include "app/QuitOnSignal.h"
#include "app/SchedulerParts.h"

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/StatusDisplay.h"
#include "schedule/ScanInterval.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Captions on stdout, messages on stderr; the shutdown runs when it ends.
struct ConsoleScheduler {
    SystemClock clock;
    ConsoleStatusDisplay status;
    ConsoleMessageSink messages;
    SchedulerParts parts{clock, status, messages};
};

} // namespace

int runScan(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ConsoleScheduler console;
    const bool completed = console.parts.scheduler().ReadBatchScript();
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
    QObject::connect(&timer, &QTimer::timeout, &app,
                     [&] { console.parts.scheduler().ReadBatchScript(); });
    timer.start();
    app.exec();
    timer.stop();
    return 0;
}
