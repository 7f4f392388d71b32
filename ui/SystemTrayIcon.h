#pragma once

#include "ui/DesktopNotifications.h"
#include "ui/Tray.h"

#include <QSystemTrayIcon>

#include <memory>

// Mouse message number for a Qt activation reason: Trigger (left button) 514, DoubleClick
// 515, Context (right button) 517, MiddleClick 520, anything else 512 (a move).
int TrayMessageFor(QSystemTrayIcon::ActivationReason reason);

// The notification-area icon over QSystemTrayIcon. Add creates and shows the icon even when
// no notification area is there yet (Qt docks it when one appears); it then returns false.
// Modify changes tip and icon; delete removes the icon. The icon is drawn at the size the
// panel gives it (see TrayStateIcon); the marks and the second tip line apply over whatever
// record was passed last.
//
// Notifications go to the desktop's notification service (DesktopNotifications), with or
// without a notification area; where no service answers, to a balloon by the icon while a
// notification area shows it, else to stderr as "quorvandelith: title: body" lines.
class SystemTrayIcon final : public NotifyIcon, public TrayNotices {
public:
    SystemTrayIcon();
    ~SystemTrayIcon() override;
    bool Shell_NotifyIconA(int message, const NotifyIconData &data) override;

    void setMarks(bool failed, bool deactivated) override;
    void setDetail(const QString &secondLine) override;
    void notify(const QString &title, const QString &body, const QString &batch) override;
    void setNoticeClicked(std::function<void(const QString &batch)> clicked) override;
    // Added, and a notification area is there to show it.
    bool present() const override;

    // The icon while added, else null.
    const QSystemTrayIcon *icon() const { return m_icon.get(); }

private:
    void apply(const NotifyIconData &data);
    void show();
    // Where no notification service answers.
    void showWithoutService(const QString &title, const QString &body, const QString &batch);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    DesktopNotifications m_notices;
    QIcon m_baseIcon;
    QString m_tip;
    QString m_detail;
    bool m_failed = false;
    bool m_deactivated = false;
    std::function<void(const QString &batch)> m_noticeClicked;
    // The batch of the balloon shown last, which a click on it names.
    QString m_balloonBatch;
};
