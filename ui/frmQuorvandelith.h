#pragma once

#include "platform/Clock.h"
#include "platform/StatusDisplay.h"
#include "schedule/OfficeSessions.h"
#include "ui/Tray.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>

class QLabel;
class QMenu;
class QTimer;
class frmAbout;

// The tray-resident main window: the scan timer, the status labels, the menus, the tray
// icon with its popup menu and the clean-up at exit. Hidden nearly all the time.
class frmQuorvandelith final : public QMainWindow, public StatusDisplay, public TrayWindow {
    Q_OBJECT
public:
    // tray, sessions and clock must outlive the window.
    frmQuorvandelith(NotifyIcon &tray, OfficeSessions &sessions, const Clock &clock,
                     QWidget *parent = nullptr);
    ~frmQuorvandelith() override;

    // What a timer tick and "Run Batch" call: one complete scan.
    void setReadBatchScript(std::function<void()> scan) { m_readBatchScript = std::move(scan); }
    // What "ScriptEditor" calls: shows the one editor window, modeless.
    void setShowScriptEditor(std::function<void()> show) { m_showScriptEditor = std::move(show); }

    // Start-up: shows the window for a moment, adds the tray icon with the "Activated" tip
    // and hides the window again. Timer1 runs from construction; no scan runs here.
    void load();
    // A mouse message from the tray icon: 514 or 515 restore, 517 pops up mPopupSys at the
    // mouse position, anything else is ignored.
    void trayCallback(int mouseMessage) override;
    // Normal state, shown and in front; the first restore builds the menu bar and labels.
    void restore();
    // Flips the scheduler switch: mPopDisable's caption, Timer1 and the tip. Leaves the
    // window hidden.
    void toggleScheduler();
    // Shows the one About box, or brings it to the front.
    void showAbout();

    // True once the window has unloaded (closed); it does not load again.
    bool isUnloaded() const { return m_unloaded; }
    frmAbout *about() const;
    const NotifyIconData &trayIconData() const { return TrayIconData; }

    // StatusDisplay: the labels' captions (kept until the labels exist) and the wait cursor
    // over this window.
    void setCaption(Label label, const QString &caption) override;
    void setMousePointer(int pointer) override;

    // The menu bar's menus and the labels are null until the first restore.
    QTimer *Timer1 = nullptr;
    QLabel *lblStartTime = nullptr;
    QLabel *lblEndTime = nullptr;
    QLabel *lblUsedTime = nullptr;
    QMenu *mnuTools = nullptr;
    QAction *mnuScriptEditor = nullptr;
    QAction *mnuRunBatch = nullptr;
    QMenu *mnuAbout = nullptr;
    QAction *mnuAboutQV = nullptr;
    QMenu *mPopupSys = nullptr;
    QAction *mPopDisable = nullptr;
    QAction *mPopRestore = nullptr;
    QAction *mPopExit = nullptr;

signals:
    // The main window has unloaded and no other window of the program remains open.
    void programEnded();

protected:
    // Unload: removes the icon, stops the timer and shuts the Office sessions down. Never
    // refuses.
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
    void readBatchScript();
    QString stamp() const;
    void checkProgramEnd();

    NotifyIcon &m_tray;
    OfficeSessions &m_sessions;
    const Clock &m_clock;
    std::function<void()> m_readBatchScript;
    std::function<void()> m_showScriptEditor;
    NotifyIconData TrayIconData;
    QPointer<frmAbout> m_about;
    std::array<QString, 3> m_captions;
    bool m_unloaded = false;
    bool m_ended = false;
};
