#include "app/WindowedMode.h"
#include "app/QuitOnSignal.h"
#include "app/SchedulerParts.h"
#include "app/SchedulerWorker.h"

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

#include <unistd.h>

namespace {

QtMessageHandler qtMessages = nullptr;

// A display that is named but cannot be reached (a stale DISPLAY over ssh) fails inside the
// application object, where Qt would abort with its own advice.
void endWithoutDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg &&
        message.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        std::fputs(qPrintable(NoDisplayLine(QStringLiteral("none could be opened"))), stderr);
        ::_exit(1);
    }
    qtMessages(type, context, message);
}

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
int handOver(SchedulerWorker &worker, const QString &directory, const QString &claimProblem)
{
    switch (HandOverToRunning(directory, HandOverMs)) {
    case HandOver::Taken:
    case HandOver::Stopped:
        return 0;
    case HandOver::NotAnswered: {
        const qint64 holder = worker.instanceHolder();
        std::fprintf(
            stderr,
            "quorvandelith: the copy that runs for %s%s did not answer within %d "
            "seconds; this copy ends\n",
            qPrintable(directory),
            qPrintable(holder > 0 ? QStringLiteral(" (process %1)").arg(holder) : QString()),
            HandOverMs / 1000);
        break;
    }
    case HandOver::NobodyListens:
        showUnlessStopped(claimProblem);
        break;
    }
    return AlreadyRunningStatus;
}

} // namespace

void ConnectMainWindow(frmQuorvandelith &window, SchedulerWorker &worker, ProfileStore &store,
                       MessageSink &messages, ScheduleStatus &status)
{
    QObject::connect(&worker, &SchedulerWorker::captionChanged, &window,
                     [&window](int label, const QString &caption) {
                         window.setCaption(StatusDisplay::Label(label), caption);
                     });
    QObject::connect(&worker, &SchedulerWorker::mousePointerChanged, &window,
                     [&window](int pointer) { window.setMousePointer(pointer); });
    QObject::connect(&worker, &SchedulerWorker::messageAsked, &window,
                     [&messages](const MessageRequest &request) {
                         messages.ask(
                             request.prompt, request.style, request.detail,
                             [answer = request.answer](int button) { answer->give(button); });
                     });
    QObject::connect(&worker, &SchedulerWorker::batchStarted, &status,
                     &ScheduleStatus::batchStarted);
    QObject::connect(&worker, &SchedulerWorker::runFinished, &status, &ScheduleStatus::runFinished);
    QObject::connect(&worker, &SchedulerWorker::batchFaulted, &status,
                     &ScheduleStatus::batchFaulted);
    QObject::connect(&worker, &SchedulerWorker::scanEnded, &status, &ScheduleStatus::scanned);
    QObject::connect(&worker, &SchedulerWorker::endsTold, &status, &ScheduleStatus::endsTold);
    QObject::connect(&worker, &SchedulerWorker::runNowEnded, &status, &ScheduleStatus::runNowEnded);
    QObject::connect(&window, &frmQuorvandelith::scanRequested,
                     [&worker] { worker.requestScan(); });
    status.setRunNow([&worker, &messages](int number) {
        if (worker.requestRunNow(number))
            return true;
        messages.show(SchedulerWorker::busyRefusal(number), MessageSink::OkOnly);
        return false;
    });
    QObject::connect(&window, &frmQuorvandelith::scriptEditorRequested,
                     [&] { ShowScriptEditor(messages, store); });
    QObject::connect(&window, &frmQuorvandelith::scheduleRequested, &status,
                     &ScheduleStatus::showWindow);
    QObject::connect(&window, &frmQuorvandelith::activationChanged, &status,
                     &ScheduleStatus::setActivated);
    QObject::connect(&status, &ScheduleStatus::activationToggleRequested, &window,
                     &frmQuorvandelith::toggleScheduler);
    QObject::connect(&status, &ScheduleStatus::batchOpenRequested,
                     [&](const QString &section) { ShowScriptEditorAt(messages, store, section); });
    // Without a notification area the schedule window stands in for the tray's menu.
    QObject::connect(&status, &ScheduleStatus::mainWindowRequested, &window,
                     &frmQuorvandelith::restore);
    QObject::connect(&status, &ScheduleStatus::exitRequested, &window, &QWidget::close);
    // The office applications end when the window unloads, not only when the program ends,
    // and the schedule window, which shows a scheduler that has stopped then, closes.
    QObject::connect(&window, &frmQuorvandelith::unloaded, [&worker, &status] {
        worker.finish();
        if (frmSchedule *open = status.window())
            open->close();
    });
}

int RunDesktop(int argc, char **argv)
{
    // A logout or kill ends the event loop like the session closing does; first, so that
    // every thread started later leaves the signals to it.
    const QuitOnSignal quitOnSignal;
    qtMessages = qInstallMessageHandler(endWithoutDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtMessages);
    QApplication::setApplicationName(QStringLiteral("Quorvandelith"));
    // The main window is hidden nearly all the time; the program ends when it has unloaded
    // and no other window of it is open, which the window reports itself.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    SystemTrayIcon tray;
    frmQuorvandelith window(tray, clock);
    QApplication::setWindowIcon(window.windowIcon());
    MessageBoxSink messages;
    // The scans and the office on a thread of their own; the windows read through a store
    // and a history of their own, bound to the same files.
    const SchedulerPlaces places = SchedulerPlaces::fromEnvironment();
    SchedulerWorker worker(clock, places.batchDirectory, places.stateDirectory);
    ProfileStore store(places.batchDirectory);
    RunHistory history(places.stateDirectory);
    const QString directory = store.WindowsDirectoryPath();
    QString claimProblem;
    if (const auto claim = worker.claimInstance(&claimProblem);
        claim != SchedulerParts::InstanceClaim::Claimed) {
        // The copy that runs for the directory shows its schedule window; this one is done.
        if (claim == SchedulerParts::InstanceClaim::AlreadyRunning)
            return handOver(worker, directory, claimProblem);
        messages.show(claimProblem, MessageSink::Exclamation);
        return SchedulerParts::exitStatus(claim);
    }

    StartAtLoginSwitch startAtLogin(StartAtLogin::fromEnvironment(), messages);
    CatchUpSwitch catchUp(directory.isEmpty() ? QString() : directory + FileNames::DesktopSettings,
                          messages);
    worker.setCatchUp(catchUp.isOn());
    QObject::connect(&catchUp, &CatchUpSwitch::changed,
                     [&worker](bool on) { worker.setCatchUp(on); });
    ScheduleStatus schedule(store, places.stateDirectory.isEmpty() ? nullptr : &history, clock,
                            messages, &tray);
    ConnectMainWindow(window, worker, store, messages, schedule);
    window.addTrayAction(startAtLogin.action());
    window.addTrayAction(catchUp.action());
    QObject::connect(&window, &frmQuorvandelith::trayMenuAboutToShow, &startAtLogin,
                     &StartAtLoginSwitch::refresh);
    schedule.setStartAtLogin(&startAtLogin);
    schedule.setCatchUp(&catchUp);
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
    // Ended some other way (the session closing, a stop signal): the unload still runs, and
    // with it the worker's end and the shutdown.
    window.close();
    return status;
}
