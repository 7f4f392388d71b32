/*
 * Drives the main window through its load, tray, toggle, scan, About and shutdown behaviour
 * without a real tray or wall clock. Rig joins the window to a recording tray and a manual clock
 * and just counts its signals; ProgramRig adds a real scheduler worker, store and history over a
 * batch file. Tests normally call load() first, which adds the icon and starts the timer, then act
 * through named actions or trayCallback() and read back labels, tray calls and signals. Scan
 * results and programEnded arrive through the event loop, so they are awaited rather than read at
 * once.
 */
#include "app/SchedulerWorker.h"
#include "app/WindowedMode.h"
#include "schedule/OfficeSessions.h"
#include "store/FileNames.h"
#include "ui/MessageBoxSink.h"
#include "ui/ScheduleStatus.h"
#include "ui/frmAbout.h"
#include "ui/frmQuorvandelith.h"

#include "TestSupport.h"
#include "UiSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <optional>

namespace {

// 2026-12-15 is a Tuesday: weekday 3.
const QDateTime Start(QDate(2026, 12, 15), QTime(12, 0, 0));
// Tips and captions write the date month first, so Start, 15 December 2026 at noon, reads
// 12-15-2026 12:00:00. Change this text together with Start.
const QString ActivatedAtStart =
    QStringLiteral("Quorvandelith is Activated at: 12-15-2026 12:00:00");

// The main window over a recording tray, a manual clock and a scan counter.
struct Rig {
    RecordingNotifyIcon tray;
    ManualClock clock{Start};
    int scans = 0;
    int editorShown = 0;
    // Built from tray and clock, so it must be declared after them; members are destroyed in
    // reverse order, which ends the window while both still exist.
    frmQuorvandelith window{tray, clock};

    Rig()
    {
        QObject::connect(&window, &frmQuorvandelith::scanRequested, [this] { ++scans; });
        QObject::connect(&window, &frmQuorvandelith::scriptEditorRequested,
                         [this] { ++editorShown; });
    }
};

// The main window wired to a real scheduler as the windowed program wires it, over the batch
// file in directory, not loaded yet.
struct ProgramRig {
    RecordingNotifyIcon tray;
    ManualClock clock{Start};
    frmQuorvandelith window{tray, clock};
    // Declared after window, so the worker is destroyed first, and status comes after the store
    // and history it is built from. Keep this order when adding members.
    SchedulerWorker worker;
    ProfileStore store;
    RunHistory history;
    ScheduleStatus status;
    int scansEnded = 0;

    ProgramRig(MessageSink &messages, const QString &directory)
        : worker(clock, directory, directory), store(directory), history(directory),
          status(store, &history, clock, messages, nullptr)
    {
        ConnectMainWindow(window, worker, store, messages, status);
        // window as the context object makes the handler run in the window's thread, even if
        // scanEnded is emitted from the worker's. scansEnded therefore needs no lock, but it grows
        // only while the test processes events.
        QObject::connect(&worker, &SchedulerWorker::scanEnded, &window, [this] { ++scansEnded; });
    }
};

// The message box shown, when there is one.
QMessageBox *shownMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

int countAboutBoxes()
{
    int n = 0;
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<const frmAbout *>(w) && w->isVisible())
            ++n;
    return n;
}

} // namespace

// Every test builds its own rig, so no window, clock or count carries over from one to the next.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void startUpHidesTheWindowAndAddsTheIcon()
    {
        Rig rig;
        rig.window.load();

        QVERIFY(!rig.window.isVisible());
        QCOMPARE(rig.tray.messages(), QList<int>{Tray::NIM_ADD});
        const auto &added = rig.tray.calls.first();
        // The tray recorded visibility at the moment of the call: the window is up while the icon
        // is added and hidden again by the time load() returns.
        QVERIFY2(added.windowVisible, "the window shows while the icon is added");
        QCOMPARE(added.data.tip(), ActivatedAtStart);
        QCOMPARE(added.data.cbSize, 88u);
        QCOMPARE(added.data.uID, 1u);
        QCOMPARE(added.data.uFlags, 7u);
        QCOMPARE(added.data.uCallbackMessage, 512u);
        QCOMPARE(added.data.hWnd, static_cast<TrayWindow *>(&rig.window));
        QVERIFY(!added.data.hIcon.isNull());
        QCOMPARE(added.data.hIcon.cacheKey(), rig.window.windowIcon().cacheKey());

        QVERIFY(namedChild<QTimer>(rig.window, "Timer1")->isActive());
        QCOMPARE(namedChild<QTimer>(rig.window, "Timer1")->interval(), 65535);
        QCOMPARE(rig.scans, 0);
    }

    void windowLayout()
    {
        Rig rig;
        rig.window.load();
        rig.window.restore();
        QCOMPARE(rig.window.windowTitle(), QStringLiteral("Quorvandelith"));
        // The labels fit inside this minimum: they end at x 9 + 266 = 275 of 283, and the lowest
        // ends at y 118 + 18 = 136 of 147.
        QCOMPARE(rig.window.centralWidget()->minimumSize(), QSize(283, 147));
        QCOMPARE(namedChild<QLabel>(rig.window, "lblStartTime")->geometry(), QRect(9, 78, 266, 18));
        QCOMPARE(namedChild<QLabel>(rig.window, "lblEndTime")->geometry(), QRect(9, 97, 266, 18));
        QCOMPARE(namedChild<QLabel>(rig.window, "lblUsedTime")->geometry(), QRect(9, 118, 266, 18));
        QCOMPARE(namedChild<QLabel>(rig.window, "lblStartTime")->text(),
                 QStringLiteral("Start Time"));
        QCOMPARE(namedChild<QLabel>(rig.window, "lblEndTime")->text(), QStringLiteral("End Time"));
        QCOMPARE(namedChild<QLabel>(rig.window, "lblUsedTime")->text(),
                 QStringLiteral("Used Time"));
        // No taskbar button, but a sizable border with all three boxes.
        const Qt::WindowFlags flags = rig.window.windowFlags();
        // Window types share bits, and Qt::Tool includes the bit of a plain window. The type is
        // therefore masked out and compared as a whole; a bare bit test would pass for the wrong
        // type.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
    }

    void menus()
    {
        Rig rig;
        rig.window.load();
        rig.window.restore();
        QStringList bar;
        for (const QAction *a : rig.window.menuBar()->actions())
            bar << a->text();
        QCOMPARE(bar, (QStringList{"Tools", "About"}));
        const auto texts = [](const QMenu *menu) {
            QStringList out;
            for (const QAction *a : menu->actions())
                out << a->text();
            return out;
        };
        QCOMPARE(texts(namedChild<QMenu>(rig.window, "mnuTools")),
                 (QStringList{"ScriptEditor", "Run Batch", "Schedule"}));
        QCOMPARE(texts(namedChild<QMenu>(rig.window, "mnuAbout")), QStringList{"About"});
        QCOMPARE(namedChild<QMenu>(rig.window, "mPopupSys")->title(), QStringLiteral("&Systray"));
        QCOMPARE(texts(namedChild<QMenu>(rig.window, "mPopupSys")),
                 (QStringList{"Deactivate Quorvandelith", "&Restore", "&Schedule", "&Exit"}));

        namedChild<QAction>(rig.window, "mnuScriptEditor")->trigger();
        QCOMPARE(rig.editorShown, 1);
        QCOMPARE(rig.scans, 0);
    }

    // What the program adds to the tray menu stands above Exit, and hears when it opens.
    void addedTrayItemsStandAboveExit()
    {
        Rig rig;
        QAction extra(QStringLiteral("Start at &Login"));
        rig.window.addTrayAction(&extra);
        auto *menu = namedChild<QMenu>(rig.window, "mPopupSys");
        QStringList texts;
        for (const QAction *a : menu->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{"Deactivate Quorvandelith", "&Restore", "&Schedule",
                                     "Start at &Login", "&Exit"}));
        QSignalSpy opening(&rig.window, &frmQuorvandelith::trayMenuAboutToShow);
        rig.window.load();
        rig.window.trayCallback(517);
        QCOMPARE(opening.size(), 1);
        menu->hide();
    }

    // 514 and 515 restore the window, 517 opens the menu, and the remaining rows must do nothing.
    // The button presses are among those, so a single click acts on its release.
    void trayMessages_data()
    {
        QTest::addColumn<int>("message");
        QTest::addColumn<bool>("restores");
        QTest::addColumn<bool>("popsUp");
        QTest::newRow("512 move") << 512 << false << false;
        QTest::newRow("513 left down") << 513 << false << false;
        QTest::newRow("514 left up") << 514 << true << false;
        QTest::newRow("515 double click") << 515 << true << false;
        QTest::newRow("516 right down") << 516 << false << false;
        QTest::newRow("517 right up") << 517 << false << true;
        QTest::newRow("518 right double") << 518 << false << false;
        QTest::newRow("519 middle down") << 519 << false << false;
        QTest::newRow("520 middle up") << 520 << false << false;
        QTest::newRow("0") << 0 << false << false;
    }
    void trayMessages()
    {
        QFETCH(int, message);
        QFETCH(bool, restores);
        QFETCH(bool, popsUp);
        Rig rig;
        rig.window.load();
        const QPoint mouse(120, 90);
        QCursor::setPos(mouse);

        rig.window.trayCallback(message);

        QCOMPARE(rig.window.isVisible(), restores);
        QCOMPARE(namedChild<QMenu>(rig.window, "mPopupSys")->isVisible(), popsUp);
        // The menu must open at the pointer. Comparing with QCursor::pos() instead of mouse keeps
        // the check valid where the platform ignores setPos().
        if (popsUp)
            QCOMPARE(namedChild<QMenu>(rig.window, "mPopupSys")->pos(), QCursor::pos());
        namedChild<QMenu>(rig.window, "mPopupSys")->hide();
        QCOMPARE(rig.scans, 0);
        QCOMPARE(rig.tray.messages(), QList<int>{Tray::NIM_ADD});
    }

    void popupRestoreAndExit()
    {
        Rig rig;
        rig.window.load();
        rig.window.trayCallback(Tray::WM_RBUTTONUP);
        namedChild<QAction>(rig.window, "mPopRestore")->trigger();
        QVERIFY(rig.window.isVisible());

        QSignalSpy ended(&rig.window, &frmQuorvandelith::programEnded);
        namedChild<QAction>(rig.window, "mPopExit")->trigger();
        QVERIFY(rig.window.isUnloaded());
        QVERIFY(!rig.window.isVisible());
        QCOMPARE(rig.tray.messages(), (QList<int>{Tray::NIM_ADD, Tray::NIM_DELETE}));
        // isUnloaded() is true as soon as Exit returns, but programEnded is emitted later from the
        // event loop, hence the wait.
        QTRY_COMPARE(ended.count(), 1);
    }

    void toggleTwice()
    {
        Rig rig;
        rig.window.load();
        rig.window.restore();
        QVERIFY(rig.window.isVisible());

        // One hour after noon gives the tip 13:00:00; the 61 seconds added before the second
        // toggle give 13:01:01. Each tip thus shows the time of its own toggle, not of loading.
        rig.clock.advanceSeconds(3600);
        namedChild<QAction>(rig.window, "mPopDisable")->trigger();
        QVERIFY2(!rig.window.isVisible(), "a toggle leaves the window hidden");
        QCOMPARE(namedChild<QAction>(rig.window, "mPopDisable")->text(),
                 QStringLiteral("Activate Quorvandelith"));
        QVERIFY(!namedChild<QTimer>(rig.window, "Timer1")->isActive());
        QCOMPARE(rig.tray.messages(), (QList<int>{Tray::NIM_ADD, Tray::NIM_MODIFY}));
        QCOMPARE(rig.tray.calls.last().data.tip(),
                 QStringLiteral("Quorvandelith is Deactivated at: 12-15-2026 13:00:00"));
        // The restored window was still visible when the icon was modified; hiding comes after the
        // tray call, as in load().
        QVERIFY(rig.tray.calls.last().windowVisible);

        rig.clock.advanceSeconds(61);
        namedChild<QAction>(rig.window, "mPopDisable")->trigger();
        QVERIFY(!rig.window.isVisible());
        QCOMPARE(namedChild<QAction>(rig.window, "mPopDisable")->text(),
                 QStringLiteral("Deactivate Quorvandelith"));
        QVERIFY(namedChild<QTimer>(rig.window, "Timer1")->isActive());
        QCOMPARE(namedChild<QTimer>(rig.window, "Timer1")->interval(), 65535);
        QCOMPARE(rig.tray.messages(),
                 (QList<int>{Tray::NIM_ADD, Tray::NIM_MODIFY, Tray::NIM_MODIFY}));
        QCOMPARE(rig.tray.calls.last().data.tip(),
                 QStringLiteral("Quorvandelith is Activated at: 12-15-2026 13:01:01"));
        // Everything but the tip stays as it was added.
        const NotifyIconData &modified = rig.tray.calls.last().data;
        QCOMPARE(modified.uFlags, 7u);
        QCOMPARE(modified.uID, 1u);
        QCOMPARE(modified.hWnd, static_cast<TrayWindow *>(&rig.window));
        QCOMPARE(rig.scans, 0);
    }

    void ticksScanOnlyWhileActivated()
    {
        Rig rig;
        rig.window.load();
        // A short interval stands in for 65,535 ms; the toggle must not reset it.
        namedChild<QTimer>(rig.window, "Timer1")->setInterval(5);
        QTRY_VERIFY(rig.scans >= 1);

        rig.window.toggleScheduler();
        const int scansWhenOff = rig.scans;
        // The wait covers about twelve 5 ms ticks, so a timer left running would raise the count.
        QTest::qWait(60);
        QCOMPARE(rig.scans, scansWhenOff);

        rig.window.toggleScheduler();
        // QTRY_VERIFY gives up after five seconds by default. Had the toggle put the interval back
        // to 65,535 ms, no tick could arrive in that time and this would fail.
        QTRY_VERIFY(rig.scans > scansWhenOff);
    }

    void runBatchScansWhileDeactivated()
    {
        TempHome home;
        const QString marker = home.file(QStringLiteral("ran.txt"));
        // The batch is due on the manual clock: ExecuteDay 1=3 names weekday 3, Tuesday, and 08:00
        // has passed at 12:00. The command leaves a marker file, so its having run can be seen
        // outside the program.
        home.write(
            FileNames::BatchFile,
            QStringLiteral("[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c \"echo ran > '%1'\"\r\n"
                           "StartTime=08:00\r\nExecuteDay 1=3\r\n")
                .arg(marker)
                .toLocal8Bit());
        RecordingMessages messages;
        ProgramRig rig(messages, home.path());
        frmQuorvandelith &window = rig.window;
        window.load();

        window.toggleScheduler();
        QVERIFY(!namedChild<QTimer>(window, "Timer1")->isActive());
        window.restore();
        // Run Batch asks for a scan directly, so it works with the timer stopped and must leave it
        // stopped, as the last check shows.
        namedChild<QAction>(window, "mnuRunBatch")->trigger();
        QTRY_COMPARE(rig.scansEnded, 1);

        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(namedChild<QLabel>(window, "lblStartTime")->text(),
                 QStringLiteral("Started: 12-15-2026 KL. 12:00:00"));
        QCOMPARE(namedChild<QLabel>(window, "lblEndTime")->text(),
                 QStringLiteral("Finished: 12-15-2026 KL. 12:00:00"));
        QVERIFY(namedChild<QLabel>(window, "lblUsedTime")->text() != QStringLiteral("Used Time"));
        // The space after the equals sign belongs to the written form; a search for LastBatch=3
        // would not find it.
        QVERIFY(home.read(FileNames::BatchFile).contains("LastBatch= 3\r\n"));
        // The command may outlast the scan that started it, so the file is awaited.
        QTRY_VERIFY(QFile::exists(marker));
        QVERIFY(!namedChild<QTimer>(window, "Timer1")->isActive());
    }

    void aFailureThatEndsAScanShowsInAMessageBox()
    {
        TempHome home;
        // A scan reads at most 255 batches: the 255th overflows and ends the scan. (A day number
        // beyond a byte fails its own batch alone, told by a notification.)
        QByteArray batches;
        // Every batch is for weekday 2, Monday, while the clock stands on Tuesday, so none is due
        // and the scan runs through the list without starting a command.
        for (int n = 1; n <= 255; ++n)
            batches += QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime="
                                      "08:00\r\nExecuteDay 1=2\r\n")
                           .arg(n)
                           .toLatin1();
        home.write(FileNames::BatchFile, batches);
        MessageBoxSink messages;
        ProgramRig rig(messages, home.path());
        frmQuorvandelith &window = rig.window;
        window.load();

        window.restore();
        namedChild<QAction>(window, "mnuRunBatch")->trigger();

        // The box is modal, as every box is, and holds the scan until it is answered.
        QMessageBox *box = nullptr;
        // The condition is evaluated again on each poll, which refreshes box until one is visible.
        // Reading 255 batches can take longer than the default wait, so the limit is 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((box = shownMessageBox()), 60000);
        QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(box));
        QCOMPARE(box->windowTitle(), QStringLiteral("Quorvandelith"));
        QCOMPARE(box->text(), QStringLiteral("Overflow"));
        QList<QMessageBox::StandardButton> buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << box->standardButton(button);
        QCOMPARE(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        // Events keep running during this wait, so a scanEnded sent too early would be delivered
        // and counted. The worker stays busy until OK is clicked.
        QTest::qWait(100);
        QVERIFY(rig.worker.busy());
        QCOMPARE(rig.scansEnded, 0);
        box->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(rig.scansEnded, 1);
        QVERIFY(!rig.worker.busy());
    }

    void theTrayShowsTheProgramIcon()
    {
        Rig rig;
        rig.window.load();
        const QImage expected(QStringLiteral(":/icons/quorvandelith-32.png"));
        QCOMPARE(expected.size(), QSize(32, 32));
        const QIcon &icon = rig.tray.calls.first().data.hIcon;
        // QImage treats images of different formats as unequal, so the pixmap's image is converted
        // before its pixels are compared.
        QCOMPARE(icon.pixmap(QSize(32, 32)).toImage().convertToFormat(expected.format()), expected);
    }

    void captionsWrittenBeforeTheFirstRestoreShow()
    {
        Rig rig;
        rig.window.load();
        StatusDisplay &status = rig.window;
        // The window is still hidden here. Captions have to be stored at once, the later of two
        // winning, and a label that was not written keeps its initial text.
        status.setCaption(StatusDisplay::Label::StartTime, QStringLiteral("Started: early"));
        status.setCaption(StatusDisplay::Label::UsedTime, QStringLiteral("used 1"));
        status.setCaption(StatusDisplay::Label::UsedTime, QStringLiteral("used 2"));
        rig.window.trayCallback(Tray::WM_LBUTTONUP);
        QCOMPARE(namedChild<QLabel>(rig.window, "lblStartTime")->text(),
                 QStringLiteral("Started: early"));
        QCOMPARE(namedChild<QLabel>(rig.window, "lblEndTime")->text(), QStringLiteral("End Time"));
        QCOMPARE(namedChild<QLabel>(rig.window, "lblUsedTime")->text(), QStringLiteral("used 2"));
    }

    void centredWhenFirstShown()
    {
        Rig rig;
        rig.window.load();
        rig.window.restore();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Centred before the window manager adds its frame: within the frame's margins.
        const QPoint off = rig.window.frameGeometry().center() - screen.center();
        QVERIFY2(qAbs(off.x()) <= 8 && qAbs(off.y()) <= 8,
                 qPrintable(QStringLiteral("off by %1,%2").arg(off.x()).arg(off.y())));
    }

    void statusLabelsAndWaitCursor_data()
    {
        QTest::addColumn<int>("label");
        QTest::addColumn<QString>("name");
        QTest::newRow("start") << int(StatusDisplay::Label::StartTime) << "lblStartTime";
        QTest::newRow("end") << int(StatusDisplay::Label::EndTime) << "lblEndTime";
        QTest::newRow("used") << int(StatusDisplay::Label::UsedTime) << "lblUsedTime";
    }
    void statusLabelsAndWaitCursor()
    {
        QFETCH(int, label);
        QFETCH(QString, name);
        Rig rig;
        rig.window.restore();
        StatusDisplay &status = rig.window;
        status.setCaption(StatusDisplay::Label(label), QStringLiteral("caption 1"));
        // One comparison covers both directions: a label must hold the caption exactly when its
        // name is the row's. For the end row, lblEndTime gives true == true and the other two
        // false == false, so a caption written to a second label fails.
        for (QLabel *l : {namedChild<QLabel>(rig.window, "lblStartTime"),
                          namedChild<QLabel>(rig.window, "lblEndTime"),
                          namedChild<QLabel>(rig.window, "lblUsedTime")})
            QCOMPARE(l->text() == QStringLiteral("caption 1"), l->objectName() == name);

        status.setMousePointer(StatusDisplay::Hourglass);
        QVERIFY(rig.window.testAttribute(Qt::WA_SetCursor));
        QCOMPARE(rig.window.cursor().shape(), Qt::WaitCursor);
        status.setMousePointer(StatusDisplay::DefaultPointer);
        QCOMPARE(rig.window.cursor().shape(), Qt::ArrowCursor);
    }

    void minimiseHidesAndRestoreBringsItBackNormal()
    {
        Rig rig;
        rig.window.load();
        rig.window.trayCallback(Tray::WM_LBUTTONUP);
        QVERIFY(rig.window.isVisible());

        // Minimising must hide the window, and restoring must also clear the minimised state, or
        // it would come back still minimised. With no taskbar button, the tray icon is the way
        // back.
        rig.window.setWindowState(Qt::WindowMinimized);
        QVERIFY(!rig.window.isVisible());

        rig.window.trayCallback(Tray::WM_LBUTTONDBLCLK);
        QVERIFY(rig.window.isVisible());
        QVERIFY(!rig.window.isMinimized());
        QCOMPARE(rig.window.windowState(), Qt::WindowNoState);

        // Other resizes leave it alone.
        rig.window.setWindowState(Qt::WindowMaximized);
        QVERIFY(rig.window.isVisible());
        rig.window.resize(400, 300);
        QVERIFY(rig.window.isVisible());
    }

    void unloadRunsTheShutdown_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<bool>("accessRan");
        QTest::addColumn<QString>("quitFails");
        QTest::addColumn<QStringList>("expected");
        // Access is told to quit before it is released, while Word and Excel are just released. A
        // Quit that fails must not stop the rest, so the third row expects the full list too.
        const QStringList all{"Access.Quit(Int16 2)", "release Access", "release Word",
                              "release Excel"};
        QTest::newRow("Exit") << false << true << QString() << all;
        QTest::newRow("close box") << true << true << QString() << all;
        QTest::newRow("Access has gone")
            << false << true << QStringLiteral("The RPC server is unavailable") << all;
        QTest::newRow("no Access batch ran")
            << true << false << QString() << QStringList{"release Word", "release Excel"};
    }
    void unloadRunsTheShutdown()
    {
        QFETCH(bool, closeBox);
        QFETCH(bool, accessRan);
        QFETCH(QString, quitFails);
        QFETCH(QStringList, expected);
        // Shared with the logging apps, which write to it as they are released, so the entries can
        // still be read once the apps are gone.
        auto log = std::make_shared<QStringList>();
        TempHome home;
        RecordingMessages messages;
        ProgramRig rig(messages, home.path());
        // The lambda uses the test's locals by reference, so it has to finish before call()
        // returns. The sessions belong to the worker's parts and are filled in there.
        rig.worker.call([&](SchedulerParts &parts) {
            OfficeSessions &sessions = parts.sessions();
            if (accessRan)
                sessions.AccessApp = std::make_shared<LoggingApp>("Access", log, quitFails);
            sessions.WordApp = std::make_shared<LoggingApp>("Word", log);
            sessions.ExcelApp = std::make_shared<LoggingApp>("Excel", log);
        });
        rig.window.load();
        rig.window.restore();
        QSignalSpy ended(&rig.window, &frmQuorvandelith::programEnded);

        // Exit and the close box must lead to the same shutdown. The log is compared straight
        // afterwards, without waiting, so the shutdown has to be complete when either call
        // returns.
        if (closeBox)
            QVERIFY(rig.window.close());
        else
            namedChild<QAction>(rig.window, "mPopExit")->trigger();

        // Run on the worker, whose parts are gone with it.
        QCOMPARE(*log, expected);
        QVERIFY(!rig.worker.requestScan());
        QCOMPARE(rig.tray.messages(), (QList<int>{Tray::NIM_ADD, Tray::NIM_DELETE}));
        QVERIFY(!namedChild<QTimer>(rig.window, "Timer1")->isActive());
        QVERIFY(!rig.window.isVisible());
        QTRY_COMPARE(ended.count(), 1);

        // A second close does not run the shutdown again.
        rig.window.close();
        QCOMPARE(rig.tray.messages(), (QList<int>{Tray::NIM_ADD, Tray::NIM_DELETE}));
        QCOMPARE(*log, expected);
    }

    void unloadedComesOnceWhenIconTimerAndPopupAreDone()
    {
        Rig rig;
        rig.window.load();
        rig.window.trayCallback(Tray::WM_RBUTTONUP);
        QVERIFY(namedChild<QMenu>(rig.window, "mPopupSys")->isVisible());
        int unloads = 0;
        QList<int> trayThen;
        bool tickingThen = true;
        bool popupThen = true;
        // The state is captured inside the handler because only that shows the order: by the time
        // unloaded is emitted the icon is deleted, the timer stopped and the popup closed.
        QObject::connect(&rig.window, &frmQuorvandelith::unloaded, [&] {
            ++unloads;
            trayThen = rig.tray.messages();
            tickingThen = namedChild<QTimer>(rig.window, "Timer1")->isActive();
            popupThen = namedChild<QMenu>(rig.window, "mPopupSys")->isVisible();
        });
        QSignalSpy ended(&rig.window, &frmQuorvandelith::programEnded);

        namedChild<QAction>(rig.window, "mPopExit")->trigger();
        QCOMPARE(unloads, 1);
        QCOMPARE(trayThen, (QList<int>{Tray::NIM_ADD, Tray::NIM_DELETE}));
        QVERIFY(!tickingThen);
        QVERIFY(!popupThen);
        // unloaded comes within the Exit click, programEnded in a later turn of the event loop.
        // Code that listens to unloaded therefore runs first.
        QCOMPARE(ended.count(), 0);
        QTRY_COMPARE(ended.count(), 1);

        rig.window.close();
        QCOMPARE(unloads, 1);
    }

    void aboutShownOnce()
    {
        Rig rig;
        rig.window.load();
        rig.window.restore();
        namedChild<QAction>(rig.window, "mnuAboutQV")->trigger();
        // QPointer turns null when the box is deleted, which lets the test watch it go. Deletion
        // need not be complete when close() returns, so it is awaited.
        QPointer<frmAbout> first = rig.window.about();
        QVERIFY(first && first->isVisible());
        namedChild<QAction>(rig.window, "mnuAboutQV")->trigger();
        QCOMPARE(rig.window.about(), first.data());
        QCOMPARE(countAboutBoxes(), 1);

        // Closed with its close box it goes; the next click loads a new one.
        first->close();
        QTRY_VERIFY(!first);
        QCOMPARE(countAboutBoxes(), 0);
        namedChild<QAction>(rig.window, "mnuAboutQV")->trigger();
        QVERIFY(rig.window.about() && rig.window.about()->isVisible());
        QCOMPARE(countAboutBoxes(), 1);
        rig.window.about()->close();
    }

    void anOpenAboutBoxKeepsTheProgramRunning()
    {
        Rig rig;
        rig.window.load();
        rig.window.showAbout();
        QPointer<frmAbout> about = rig.window.about();
        QSignalSpy ended(&rig.window, &frmQuorvandelith::programEnded);

        namedChild<QAction>(rig.window, "mPopExit")->trigger();
        // The icon and the ticks end with the main window, even so.
        QCOMPARE(rig.tray.messages(), (QList<int>{Tray::NIM_ADD, Tray::NIM_DELETE}));
        QVERIFY(!namedChild<QTimer>(rig.window, "Timer1")->isActive());
        // An early programEnded would be delivered during this wait. The signal needs both
        // conditions, the main window unloaded and no About box open, so closing the box releases
        // it.
        QTest::qWait(30);
        QCOMPARE(ended.count(), 0);
        QVERIFY(about && about->isVisible());

        about->close();
        QTRY_COMPARE(ended.count(), 1);
    }

    void aHiddenMainWindowDoesNotEndTheProgramWhenAboutCloses()
    {
        Rig rig;
        rig.window.load();
        QSignalSpy ended(&rig.window, &frmQuorvandelith::programEnded);
        rig.window.showAbout();
        rig.window.about()->close();
        // The window has been hidden since load(), so with the box closed neither is visible.
        // Hidden is not unloaded, so the program goes on in the tray and the timer keeps ticking.
        QTest::qWait(30);
        QCOMPARE(ended.count(), 0);
        QVERIFY(!rig.window.isUnloaded());
        QVERIFY(namedChild<QTimer>(rig.window, "Timer1")->isActive());
    }
};

// Supplies the QApplication that widgets need, so no widget may be built as a global. The moc file
// is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
