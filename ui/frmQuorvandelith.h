#pragma once

#include "platform/Clock.h"
#include "platform/StatusDisplay.h"
#include "ui/Tray.h"

#include <QMainWindow>
#include <QPointer>

#include <array>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class frmAbout;

// The tray-resident main window: the scan timer, the status labels, the menus, the tray
// icon with its popup menu and the clean-up at exit. Hidden nearly all the time.
//
// Its widgets carry their own names as objectName: Timer1, lblStartTime, lblEndTime,
// lblUsedTime, mnuTools, mnuScriptEditor, mnuRunBatch, mnuAbout, mnuAboutQV, mPopupSys,
// mPopDisable, mPopRestore, mPopExit; and ours beside them, mnuSchedule and mPopSchedule. The menu
// bar's menus and the labels exist from the first restore on.
class frmQuorvandelith final : public QMainWindow, public StatusDisplay, public TrayWindow {
    Q_OBJECT
public:
    // tray and clock must outlive the window. Timer1 runs from here on, every ScanIntervalMs.
    frmQuorvandelith(NotifyIcon &tray, const Clock &clock, QWidget *parent = nullptr);
    ~frmQuorvandelith() override;

    // Start-up: shows the window for a moment, adds the tray icon with the "Activated" tip
    // and hides the window again. No scan is requested here.
    void load();
    // A mouse message from the tray icon: 514 or 515 restore, 517 pops up mPopupSys at the
    // mouse position, anything else is ignored.
    void trayCallback(int mouseMessage) override;

    // Puts action into the tray icon's popup menu, above Exit.
    void addTrayAction(QAction *action);

    // True once the window has unloaded (closed); it does not load again.
    bool isUnloaded() const { return m_unloaded; }
    // The About box while it is open, else null.
    frmAbout *about() const;

    // StatusDisplay: the labels' captions (kept until the labels exist) and the wait cursor
    // over this window.
    void setCaption(Label label, const QString &caption) override;
    void setMousePointer(int pointer) override;

public slots:
    // Normal state, shown and in front; the first restore builds the menu bar and labels.
    void restore();
    // Flips the scheduler on or off by whether Timer1 runs: starts or stops it, updates
    // mPopDisable's caption and the tip with the time. Leaves the window hidden.
    void toggleScheduler();
    // Shows the one About box, or brings it to the front.
    void showAbout();

signals:
    // Timer1 ticked, or "Run Batch" was chosen: one complete scan is due, now.
    void scanRequested();
    // "ScriptEditor" was chosen: the one editor window should show, modeless.
    void scriptEditorRequested();
    // "Schedule" was chosen, in Tools or the tray menu: the schedule window should show.
    void scheduleRequested();
    // The scheduler was activated or deactivated.
    void activationChanged(bool activated);
    // The tray icon's popup menu is about to show: what its added items show is due now.
    void trayMenuAboutToShow();
    // The window unloads: the icon is gone, Timer1 stopped and the popup hidden. Emitted
    // once, from within the close, before programEnded; the program's own shutdown
    // belongs here.
    void unloaded();
    // The main window has unloaded and no other window of the program remains open.
    void programEnded();

protected:
    // Unload; never refuses. See unloaded().
    void closeEvent(QCloseEvent *event) override;
    // Minimising hides the window.
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPopupMenu();
    // The menu bar and the labels, at the first restore.
    void buildContents();
    void buildLabels();
    QLabel *labelFor(Label label) const;
    QString stamp() const;
    void checkProgramEnd();

    NotifyIcon &m_tray;
    const Clock &m_clock;
    NotifyIconData TrayIconData;
    QPointer<frmAbout> m_about;
    std::array<QString, 3> m_captions;
    bool m_unloaded = false;
    bool m_ended = false;

    QTimer *Timer1 = nullptr;
    QLabel *lblStartTime = nullptr;
    QLabel *lblEndTime = nullptr;
    QLabel *lblUsedTime = nullptr;
    QMenu *mnuTools = nullptr;
    QAction *mnuScriptEditor = nullptr;
    QAction *mnuRunBatch = nullptr;
    QAction *mnuSchedule = nullptr;
    QMenu *mnuAbout = nullptr;
    QAction *mnuAboutQV = nullptr;
    QMenu *mPopupSys = nullptr;
    QAction *mPopDisable = nullptr;
    QAction *mPopRestore = nullptr;
    QAction *mPopSchedule = nullptr;
    QAction *mPopExit = nullptr;
};
