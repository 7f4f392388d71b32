#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Notifications through the desktop's notification service, org.freedesktop.Notifications
// on the session bus, whether or not the desktop has a notification area: sent as
// "Quorvandelith" with the program's icon (its name in the icon theme, and the picture
// itself where the theme lacks it), critical urgency and a "default" action, which the
// service invokes when the user clicks the notification.
//
// The call does not wait for the service: its answer arrives later. Where no service
// answers (no session bus, nobody owns the name, an error reply) the notification goes to
// the fallback instead, once.
class DesktopNotifications final : public QObject {
    Q_OBJECT
public:
    using Fallback =
        std::function<void(const QString &title, const QString &body, const QString &batch)>;
    explicit DesktopNotifications(Fallback fallback, QObject *parent = nullptr);
    ~DesktopNotifications() override;

    // batch: what the notification is about, given back when it is clicked.
    void notify(const QString &title, const QString &body, const QString &batch = {});
    // Called with its batch when the user clicks one of the notifications sent here.
    void setClicked(std::function<void(const QString &batch)> clicked);

private slots:
    // The service's signals, for every client on the bus: only our own ids count.
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    bool listen();

    Fallback m_fallback;
    std::function<void(const QString &batch)> m_clicked;
    bool m_listening = false;
    // Ours with their batches, until the service says each is closed.
    QHash<uint, QString> m_shown;
};
