#include "app/Commands.h"
#include "app/QuitOnSignal.h"
#include "app/SchedulerParts.h"

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/StatusDisplay.h"
#include "schedule/ScanInterval.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace {

// How long --scan waits for a scan of another process to end: $QUORVANDELITH_SCAN_WAIT in
// seconds, else a minute.
std::chrono::milliseconds scanLockWait()
{
    bool ok = false;
    const double seconds = qEnvironmentVariable("QUORVANDELITH_SCAN_WAIT").toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
        return std::chrono::minutes(1);
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// Captions on stdout, messages (every failed batch among them) on stderr; the shutdown
// runs when it ends.
struct ConsoleScheduler {
    ConsoleScheduler() { parts.scheduler().setReportEveryFailure(true); }

    SystemClock clock;
    ConsoleStatusDisplay status;
    ConsoleMessageSink messages;
    SchedulerParts parts{clock, status, messages};
};

} // namespace

int runScan(int argc, char **argv)
{
    // A stop while a macro runs ends its office, and no further batch starts.
    const QuitOnSignal quitOnSignal;
    QCoreApplication app(argc, argv);
    ConsoleScheduler console;
    console.parts.scheduler().setScanLockWait(scanLockWait());
    const bool completed = console.parts.scheduler().ReadBatchScript();
    return completed && console.messages.shownCount() == 0 ? 0 : 1;
}

int runHeadless(int argc, char **argv)
{
    const QuitOnSignal quitOnSignal;
    if (!quitOnSignal.isActive())
        return 1;
    QCoreApplication app(argc, argv);

    ConsoleScheduler console;
    QString alreadyRunning;
    if (!console.parts.claimInstance(&alreadyRunning)) {
        console.messages.show(alreadyRunning, MessageSink::Exclamation);
        return AlreadyRunningStatus;
    }
    QTimer timer;
    timer.setInterval(ScanIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &app,
                     [&] { console.parts.scheduler().ReadBatchScript(); });
    timer.start();
    app.exec();
    timer.stop();
    return 0;
}
