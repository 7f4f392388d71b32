#include "app/Commands.h"

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Shell.h"
#include "platform/StatusDisplay.h"
#include "platform/libreoffice/LibreOfficeBackend.h"
#include "runners/OfficeRunners.h"
#include "runners/OfficeSessions.h"
#include "schedule/Scheduler.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kScanIntervalMs = 65535;

// Everything a scan needs when there are no windows.
struct ConsoleScheduler {
    // Declared first so that it outlives the sessions that hold its objects.
    LibreOfficeRegistration libreOffice;
    SystemClock clock;
    ConsoleStatusDisplay status;
    ConsoleMessageSink messages;
    DetachedProcessLauncher launcher;
    OfficeRunners runners{status};
    OfficeSessions sessions;
    Scheduler scheduler{clock, status, messages, launcher, runners, sessions};

    ~ConsoleScheduler() { ShutdownOfficeSessions(sessions); }
};

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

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
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        std::perror("quorvandelith: socketpair");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
    });

    ConsoleScheduler console;
    QTimer timer;
    timer.setInterval(kScanIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] { console.scheduler.ReadBatchScript(); });
    timer.start();
    app.exec();
    timer.stop();
    ShutdownOfficeSessions(console.sessions);
    return 0;
}
