#include "app/Commands.h"
#include "app/QuitOnSignal.h"

#include "editor/ScriptEditor.h"
#include "platform/AutomationModule.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "runners/OfficeRunners.h"
#include "schedule/OfficeSessions.h"
#include "schedule/Scheduler.h"
#include "ui/MessageBoxSink.h"
#include "ui/SystemTrayIcon.h"
#include "ui/frmQuorvandelith.h"

#include <QApplication>

int runWindowed(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvandelith"));
    // The main window is hidden nearly all the time; the program ends when it has unloaded
    // and no other window of it is open, which the window reports itself.
    QApplication::setQuitOnLastWindowClosed(false);

    // Declared before the sessions so that it outlives the objects they hold.
    LibreOfficeModuleRegistration libreOffice;

    SystemClock clock;
    SystemTrayIcon tray;
    OfficeSessions sessions;
    frmQuorvandelith window(tray, clock);
    QApplication::setWindowIcon(window.windowIcon());
    MessageBoxSink messages;
    DetachedProcessLauncher launcher;
    OfficeRunners runners(window);
    Scheduler scheduler(clock, window, messages, launcher, runners, sessions);

    QObject::connect(&window, &frmQuorvandelith::scanRequested,
                     [&scheduler] { scheduler.ReadBatchScript(); });
    QObject::connect(&window, &frmQuorvandelith::scriptEditorRequested,
                     [&messages] { ShowScriptEditor(messages); });
    QObject::connect(&window, &frmQuorvandelith::unloaded,
                     [&sessions] { ShutdownOfficeSessions(sessions); });
    QObject::connect(&window, &frmQuorvandelith::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    // A logout or kill ends the event loop like the session closing does.
    const QuitOnSignal quitOnSignal;
    window.load();
    const int status = app.exec();
    // Ended some other way (the session closing): the unload still runs.
    window.close();
    ShutdownOfficeSessions(sessions);
    return status;
}
