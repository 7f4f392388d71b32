#include "app/Commands.h"
#include "app/QuitOnSignal.h"
#include "app/SchedulerParts.h"

#include "editor/ScriptEditor.h"
#include "platform/Clock.h"
#include "ui/MessageBoxSink.h"
#include "ui/ScheduleStatus.h"
#include "ui/SystemTrayIcon.h"
#include "ui/frmQuorvandelith.h"

#include <QApplication>

void ConnectMainWindow(frmQuorvandelith &window, SchedulerParts &parts, MessageSink &messages,
                       ScheduleStatus &status)
{
    parts.scheduler().setRunObserver([&status](const RunRecord &run) { status.runFinished(run); });
    QObject::connect(&window, &frmQuorvandelith::scanRequested, [&parts, &status] {
        parts.scheduler().ReadBatchScript();
        status.scanned();
    });
    QObject::connect(&window, &frmQuorvandelith::scriptEditorRequested,
                     [&] { ShowScriptEditor(messages, parts.store()); });
    QObject::connect(&window, &frmQuorvandelith::scheduleRequested, &status,
                     &ScheduleStatus::showWindow);
    QObject::connect(&window, &frmQuorvandelith::activationChanged, &status,
                     &ScheduleStatus::setActivated);
    QObject::connect(&status, &ScheduleStatus::batchOpenRequested, [&](const QString &section) {
        ShowScriptEditorAt(messages, parts.store(), section);
    });
    // The office applications end when the window unloads, not only when the program ends.
    QObject::connect(&window, &frmQuorvandelith::unloaded, [&parts] { parts.shutdown(); });
}

int runWindowed(int argc, char **argv)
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
    QString claimProblem;
    if (const auto claim = parts.claimInstance(&claimProblem);
        claim != SchedulerParts::InstanceClaim::Claimed) {
        messages.show(claimProblem, MessageSink::Exclamation);
        return SchedulerParts::exitStatus(claim);
    }

    ScheduleStatus schedule(parts.store(), parts.scheduler().history(), clock, messages, &tray);
    ConnectMainWindow(window, parts, messages, schedule);
    QObject::connect(&window, &frmQuorvandelith::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    window.load();
    // The tip's next-due line from the start.
    schedule.refresh();
    const int status = app.exec();
    // Ended some other way (the session closing): the unload still runs, and with it the
    // shutdown.
    window.close();
    return status;
}
