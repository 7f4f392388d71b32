#pragma once

#include "app/SchedulerWorker.h"
#include "app/WindowedMode.h"
#include "ui/ScheduleStatus.h"
#include "ui/frmQuorvandelith.h"

#include "TestSupport.h"
#include "UiSupport.h"

#include <QAction>
#include <QTest>

// The windowed program as the schedule window's tests drive it.

// 2026-12-15 is a Tuesday: weekday 3.
inline const QDateTime Start(QDate(2026, 12, 15), QTime(12, 0, 0));

// The tray's record passes and what is shown beside it.
class RecordingTray final : public NotifyIcon, public TrayNotices {
public:
    bool Shell_NotifyIconA(int, const NotifyIconData &) override { return true; }
    void setMarks(bool failedMark, bool greyed) override
    {
        failed = failedMark;
        deactivated = greyed;
    }
    void setDetail(const QString &secondLine) override { detail = secondLine; }
    void notify(const QString &title, const QString &body, const QString &batch) override
    {
        notices.append({title, body});
        batches.append(batch);
    }
    void setNoticeClicked(std::function<void(const QString &batch)> clicked) override
    {
        this->clicked = std::move(clicked);
    }
    bool present() const override { return shown; }

    bool shown = true;
    bool failed = false;
    bool deactivated = false;
    QString detail;
    QList<QPair<QString, QString>> notices;
    // The batch each notice is about.
    QStringList batches;
    std::function<void(const QString &batch)> clicked;
};

// The windowed program's parts over a directory, wired as the program wires them: the
// scheduler on its worker, the windows with a store and history of their own; history kept
// in the directory unless told otherwise.
struct Program {
    RecordingTray tray;
    ManualClock clock{Start};
    RecordingMessages messages;
    frmQuorvandelith window{tray, clock};
    SchedulerWorker worker;
    ProfileStore store;
    RunHistory history;
    ScheduleStatus status;
    // Scans and Runs now the windows have heard the end of.
    int scansEnded = 0;
    int runsNowEnded = 0;

    Program(const QString &directory, bool keepHistory = true)
        : worker(clock, directory, keepHistory ? directory : QString()), store(directory),
          history(keepHistory ? directory : QString()),
          status(store, keepHistory ? &history : nullptr, clock, messages, &tray)
    {
        ConnectMainWindow(window, worker, store, messages, status);
        // After the program's own: the status has heard the scan when this counts it.
        QObject::connect(&worker, &SchedulerWorker::scanEnded, &window, [this] { ++scansEnded; });
        QObject::connect(&worker, &SchedulerWorker::runNowEnded, &window,
                         [this] { ++runsNowEnded; });
        window.load();
        window.restore();
    }
    ~Program() { window.close(); }
    // Run Batch, and waits until the windows have heard the scan's end.
    void runBatch()
    {
        const int before = scansEnded;
        namedChild<QAction>(window, "mnuRunBatch")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scansEnded > before, 20000);
    }
    frmSchedule *openSchedule()
    {
        namedChild<QAction>(window, "mnuSchedule")->trigger();
        return status.window();
    }
};
