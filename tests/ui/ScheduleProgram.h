#pragma once

#include "app/SchedulerParts.h"
#include "app/WindowedMode.h"
#include "ui/ScheduleStatus.h"
#include "ui/frmQuorvandelith.h"

#include "TestSupport.h"
#include "UiSupport.h"

#include <QAction>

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
    void notify(const QString &title, const QString &body) override
    {
        notices.append({title, body});
    }
    void setNoticeClicked(std::function<void()> clicked) override
    {
        this->clicked = std::move(clicked);
    }
    bool present() const override { return shown; }

    bool shown = true;
    bool failed = false;
    bool deactivated = false;
    QString detail;
    QList<QPair<QString, QString>> notices;
    std::function<void()> clicked;
};

// The windowed program's parts over a directory, wired as the program wires them; history
// kept in the directory unless told otherwise.
struct Program {
    RecordingTray tray;
    ManualClock clock{Start};
    RecordingMessages messages;
    frmQuorvandelith window{tray, clock};
    SchedulerParts parts;
    ScheduleStatus status;

    Program(const QString &directory, bool keepHistory = true)
        : parts(clock, window, messages, directory, keepHistory ? directory : QString()),
          status(parts.store(), parts.scheduler().history(), clock, messages, &tray)
    {
        ConnectMainWindow(window, parts, messages, status);
        window.load();
        window.restore();
    }
    void runBatch() { namedChild<QAction>(window, "mnuRunBatch")->trigger(); }
    frmSchedule *openSchedule()
    {
        namedChild<QAction>(window, "mnuSchedule")->trigger();
        return status.window();
    }
};
