#pragma once

#include "history/RunHistory.h"
#include "overview/ScheduleOverview.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class CatchUpSwitch;
class Clock;
class MessageSink;
class ProfileStore;
class QTimer;
class StartAtLoginSwitch;
class TrayNotices;
class frmSchedule;

// What the windowed program shows of the schedule beside the main window: the schedule
// window (one at a time), the tray's marks and second tip line, and a notification for the
// batches that failed in a scan or that a fault kept from running (each fault told once while
// it lasts, as the scheduler tells it). Runs the user started (Run now, trigger "manual") are not
// notified: what fails at once is told as it happens, and the window shows the rest. A
// notification names a catch-up run as one ("Batch 3 (catch-up run) failed"), and clicking it
// opens the window on the first batch it names.
class ScheduleStatus final : public QObject {
    Q_OBJECT
public:
    // store, history (may be null), clock, messages and tray (may be null) must outlive it.
    ScheduleStatus(ProfileStore &store, RunHistory *history, const Clock &clock,
                   MessageSink &messages, TrayNotices *tray);
    ~ScheduleStatus() override;

    // After every scan: notifies the failures the scan had and shows where things stand. The
    // open schedule window reads the overview (the batch file at most once) and the tray
    // shows the same; with no window the tray needs the listing alone, which the store's
    // copy of the file serves.
    void scanned();
    // Runs told by runFinished ended outside a scan (a watcher's ring): notifies their
    // failures as a scan's and shows where things stand.
    void endsTold();
    // Shows where things stand, as after a scan, without notifying.
    void refresh();
    // A batch has run; kept until scanned() or endsTold() (a failure to notify).
    void runFinished(const RunRecord &run);
    // A value of a batch does not convert, so the scan did not run it; kept until scanned().
    void batchFaulted(const BatchFault &fault);

    // The schedule window's Run now goes through start, which asks for batch `number` to run
    // and says whether it was taken (a refusal is its own to tell); without one Run now does
    // nothing. A run taken shows as running until runNowEnded() gives what became of it. A
    // run that comes back running is looked at in the history, soon and then less often (up
    // to every LookMostMs), until it ends; its end refreshes what is shown.
    using Starter = std::function<bool(int number)>;
    void setRunNow(Starter start);
    // What the run asked for through the starter became: the run as it stands, or none when
    // it did not start.
    void runNowEnded(const std::optional<RunRecord> &run);
    // A batch of a scan has started: it shows as running until it has finished.
    void batchStarted(const QString &section);
    static constexpr int LookFirstMs = 200;
    static constexpr int LookMostMs = 2000;
    // Runs now started that are under way, by their history rows.
    const QList<qint64> &runsUnderWay() const { return m_underWay; }
    void setActivated(bool activated);

    // The "Start at login" box of the schedule window goes through startAtLogin (which must
    // outlive this); without one the window shows no such box.
    void setStartAtLogin(StartAtLoginSwitch *startAtLogin);
    // The window's "Catch up missed runs" box goes through catchUp (which must outlive this)
    // and follows it; without one the window shows no such box.
    void setCatchUp(CatchUpSwitch *catchUp);

    // Shows the schedule window, read afresh, or brings it to the front. Opened, it fits the
    // free area of the screen under the mouse; without a notification area that shows the
    // tray icon it says so and offers the main window and Exit.
    void showWindow();
    // As showWindow(), with the batch called section chosen and in sight.
    void showBatch(const QString &section);
    // The schedule window while it is open, else null.
    frmSchedule *window() const;

signals:
    // The schedule window asks for the Script Editor on section.
    void batchOpenRequested(const QString &section);
    // The schedule window's buttons for a desktop without a notification area.
    void mainWindowRequested();
    void exitRequested();
    // The window's Deactivate/Activate: the scheduler should flip, and setActivated() follow.
    void activationToggleRequested();

private:
    // The overview for the window, shown in the tray as well.
    Overview read(const QDateTime &now);
    void showInTray(const std::vector<ListedBatch> &batches, const QDateTime &now);
    void notifyFailures();
    // Runs of this session stand in for a history that is not kept, and the batch that runs
    // now shows as running whatever the history has yet.
    void fillFromSession(std::vector<ListedBatch> &batches) const;
    void runNow(int number);
    void lookAtRunsUnderWay();

    ProfileStore &m_store;
    RunHistory *m_history;
    const Clock &m_clock;
    MessageSink &m_messages;
    TrayNotices *m_tray;
    StartAtLoginSwitch *m_startAtLogin = nullptr;
    CatchUpSwitch *m_catchUp = nullptr;
    QPointer<frmSchedule> m_window;
    std::vector<RunRecord> m_failedInScan;
    std::vector<BatchFault> m_faultsInScan;
    QHash<QString, RunRecord> m_sessionRuns;
    Starter m_startNow;
    // The batch that runs now on the scheduler's side, and since when; empty when none.
    QString m_running;
    QDateTime m_runningSince;
    QList<qint64> m_underWay;
    QTimer *m_look;
    bool m_activated = true;
    bool m_failed = false;
};
