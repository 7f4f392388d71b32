#include "app/WindowedMode.h"
#include "app/QuitOnSignal.h"
#include "app/SchedulerParts.h"

#include "editor/ScriptEditor.h"
#include "platform/Clock.h"
#include "platform/Watchdog.h"
#include "store/FileNames.h"
#include "ui/CatchUpSwitch.h"
#include "ui/MessageBoxSink.h"
#include "ui/ScheduleStatus.h"
#include "ui/ScheduleWindow.h"
#include "ui/SecondStart.h"
#include "ui/StartAtLogin.h"
#include "ui/SystemTrayIcon.h"
#include "ui/frmQuorvandelith.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// How long a second start waits for the running copy to take its request.
constexpr int HandOverMs = 5000;

// The box of a second start that cannot hand over. Before exec() a signal's quit() is lost,
// so the box watches for the stop itself.
void showUnlessStopped(const QString &prompt)
{
    const auto box = MessageBoxSink::build(prompt, MessageSink::Exclamation);
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, box.get(), [&box] {
        if (StopRequested())
            box->reject();
    });
    stop.start(100);
    box->exec();
}

// A second start: hands over to the copy that holds the directory, or says why not. The
// program's exit status.
int handOver(SchedulerParts &parts, const QString &claimProblem)
{
    const QString directory = parts.store().WindowsDirectoryPath();
    switch (HandOverToRunning(directory, HandOverMs)) {
    case HandOver::Taken:
    case HandOver::Stopped:
        return 0;
    case HandOver::NotAnswered:
        std::fprintf(stderr,
                     "quorvandelith: the copy that runs for %s%s did not answer within %d "
                     "seconds; this copy ends\n",
                     qPrintable(directory),
                     qPrintable(parts.instanceHolder() > 0
                                    ? QStringLiteral(" (process %1)").arg(parts.instanceHolder())
                                    : QString()),
                     HandOverMs / 1000);
        break;
    case HandOver::NobodyListens:
        showUnlessStopped(claimProblem);
        break;
    }
    return AlreadyRunningStatus;
}

} // namespace

void ConnectMainWindow(frmQuorvandelith &window, SchedulerParts &parts, MessageSink &messages,
                       ScheduleStatus &status)
{
    parts.scheduler().setRunObserver([&status](const RunRecord &run) { status.runFinished(run); });
    // A batch's fault is told once by a notification, not by a message box at every scan.
    parts.scheduler().setBatchFaultObserver(
        [&status](const BatchFault &fault) { status.batchFaulted(fault); });
    QObject::connect(&window, &frmQuorvandelith::scanRequested, [&parts, &status] {
        parts.scheduler().ReadBatchScript();
        status.scanned();
    });
    status.setRunNow([&parts](int number) { return parts.scheduler().StartNow(number); });
    QObject::connect(&window, &frmQuorvandelith::scriptEditorRequested,
                     [&] { ShowScriptEditor(messages, parts.store()); });
    QObject::connect(&window, &frmQuorvandelith::scheduleRequested, &status,
                     &ScheduleStatus::showWindow);
    QObject::connect(&window, &frmQuorvandelith::activationChanged, &status,
                     &ScheduleStatus::setActivated);
    QObject::connect(&status, &ScheduleStatus::batchOpenRequested, [&](const QString &section) {
        ShowScriptEditorAt(messages, parts.store(), section);
    });
    // Without a notification area the schedule window stands in for the tray's menu.
    QObject::connect(&status, &ScheduleStatus::mainWindowRequested, &window,
                     &frmQuorvandelith::restore);
    QObject::connect(&status, &ScheduleStatus::exitRequested, &window, &QWidget::close);
    // The office applications end when the window unloads, not only when the program ends,
    // and the schedule window, which shows a scheduler that has stopped then, closes.
    QObject::connect(&window, &frmQuorvandelith::unloaded, [&parts, &status] {
        parts.shutdown();
        if (frmSchedule *open = status.window())
            open->close();
    });
}

int RunDesktop(int argc, char **argv)
{
    // A logout or kill ends the event loop like the session closing does; first, so that
    // every thread started later leaves the signals to it.
    const QuitOnSignal quitOnSignal;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvandelith"));
    // The main window is hidden nearly all the time; the program ends when it has unloaded
    // and no other window of it is open, which the window reports itself.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    SystemTrayIcon tray;
    frmQuorvandelith window(tray, clock);
    QApplication::setWindowIcon(window.windowIcon());
    MessageBoxSink messages;
    SchedulerParts parts(clock, window, messages);
    const QString directory = parts.store().WindowsDirectoryPath();
    QString claimProblem;
    if (const auto claim = parts.claimInstance(&claimProblem);
        claim != SchedulerParts::InstanceClaim::Claimed) {
        // The copy that runs for the directory shows its schedule window; this one is done.
        if (claim == SchedulerParts::InstanceClaim::AlreadyRunning)
            return handOver(parts, claimProblem);
        messages.show(claimProblem, MessageSink::Exclamation);
        return SchedulerParts::exitStatus(claim);
    }

    StartAtLoginSwitch startAtLogin(StartAtLogin::fromEnvironment(), messages);
    CatchUpSwitch catchUp(directory.isEmpty() ? QString() : directory + FileNames::DesktopSettings,
                          messages);
    parts.scheduler().setCatchUp(catchUp.isOn());
    QObject::connect(&catchUp, &CatchUpSwitch::changed,
                     [&parts](bool on) { parts.scheduler().setCatchUp(on); });
    ScheduleStatus schedule(parts.store(), parts.scheduler().history(), clock, messages, &tray);
    ConnectMainWindow(window, parts, messages, schedule);
    window.addTrayAction(startAtLogin.action());
    window.addTrayAction(catchUp.action());
    QObject::connect(&window, &frmQuorvandelith::trayMenuAboutToShow, &startAtLogin,
                     &StartAtLoginSwitch::refresh);
    schedule.setStartAtLogin(&startAtLogin);
    QObject::connect(&window, &frmQuorvandelith::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    SecondStartListener secondStarts;
    QObject::connect(&secondStarts, &SecondStartListener::showRequested, &schedule,
                     &ScheduleStatus::showWindow);
    QString unreachable;
    if (!directory.isEmpty() && !secondStarts.listen(directory, &unreachable))
        std::fprintf(stderr, "quorvandelith: a second start cannot reach this copy: %s\n",
                     qPrintable(unreachable));

    window.load();
    // The tip's next-due line from the start.
    schedule.refresh();
    // Without a notification area the icon cannot be reached: the schedule window shows
    // instead, and says so. The icon still docks if a notification area appears later.
    if (!tray.present()) {
        std::fputs("quorvandelith: no notification area is available; the schedule window "
                   "shows instead\n",
                   stderr);
        schedule.showWindow();
    }
    const int status = app.exec();
    // Ended some other way (the session closing): the unload still runs, and with it the
    // shutdown.
    window.close();
    return status;
}
