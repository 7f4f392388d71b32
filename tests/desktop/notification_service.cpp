// A stand-in for a desktop's notification area and notification service on a private
// session bus, for whole-program tests. It owns org.kde.StatusNotifierWatcher (with a host
// registered, so that Qt's xcb theme gives tray icons to D-Bus instead of XEmbed; not with
// --no-watcher, a desktop without a notification area) and org.freedesktop.Notifications,
// and appends one JSON object per line to RECORD for each tray item that registers or goes
// away and for each notification:
//   {"call":"RegisterStatusNotifierItem","service":...,"sender":...}
//   {"call":"StatusNotifierItemGone","service":...}
//   {"call":"Notify","id":...,"app":...,"icon":...,"summary":...,"body":...,"actions":[...],
//    "hints":{...},"timeout":...,"replaces":...}
//   {"call":"CloseNotification","id":...}
//   {"call":"ClickLast","id":...}
// The test clicks the last notification through this service's own method (
//   dbus-send --session --print-reply --dest=org.freedesktop.Notifications
//     /org/freedesktop/Notifications local.test.NotificationControl.ClickLast
// ), which emits ActionInvoked(id, "default") and answers the id, 0 while there is none.
// Prints "ready" on stdout once its names are owned; exits 1 when it cannot own them.
// Usage: notification_service [--no-watcher] RECORD
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

class Record {
public:
    explicit Record(const QString &path) : m_file(path) {}
    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Append); }
    // Flushed at once: the test reads the file while the service runs.
    void add(const QJsonObject &entry)
    {
        m_file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
        m_file.flush();
    }

private:
    QFile m_file;
};

class StatusNotifierWatcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    StatusNotifierWatcher(QObject *parent, Record &record, const QDBusConnection &bus)
        : QDBusAbstractAdaptor(parent), m_record(record),
          m_gone(QString(), bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&m_gone, &QDBusServiceWatcher::serviceUnregistered, this,
                &StatusNotifierWatcher::itemGone);
    }

    QStringList items() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // Qt passes its connection's unique name; other items pass an object path, which
    // belongs to the caller.
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        const QString item = service.startsWith(u'/') ? message.service() + service : service;
        m_record.add({{"call", "RegisterStatusNotifierItem"},
                      {"service", item},
                      {"sender", message.service()}});
        if (m_items.contains(item))
            return;
        m_items.append(item);
        m_gone.addWatchedService(message.service());
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString &) { emit StatusNotifierHostRegistered(); }

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    void itemGone(const QString &sender)
    {
        m_gone.removeWatchedService(sender);
        for (const QString &item : QStringList(m_items)) {
            if (item != sender && !item.startsWith(sender + u'/'))
                continue;
            m_items.removeAll(item);
            m_record.add({{"call", "StatusNotifierItemGone"}, {"service", item}});
            emit StatusNotifierItemUnregistered(item);
        }
    }

    Record &m_record;
    QDBusServiceWatcher m_gone;
    QStringList m_items;
};

// The hints as JSON; a picture ("image-data", (iiibiiay)) as its shape:
// {"width","height","rowstride","alpha","bits","channels","bytes"}.
QJsonObject recordable(const QVariantMap &hints)
{
    QJsonObject out;
    for (auto hint = hints.begin(); hint != hints.end(); ++hint) {
        if (!hint.value().canConvert<QDBusArgument>()) {
            out.insert(hint.key(), QJsonValue::fromVariant(hint.value()));
            continue;
        }
        const QDBusArgument argument = hint.value().value<QDBusArgument>();
        int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
        bool alpha = false;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
        argument.endStructure();
        out.insert(hint.key(), QJsonObject{{"width", width},
                                           {"height", height},
                                           {"rowstride", stride},
                                           {"alpha", alpha},
                                           {"bits", bits},
                                           {"channels", channels},
                                           {"bytes", bytes.size()}});
    }
    return out;
}

class Notifications : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    Notifications(QObject *parent, Record &record) : QDBusAbstractAdaptor(parent), m_record(record)
    {
    }

    uint lastId() const { return m_lastId; }
    void click(uint id)
    {
        m_record.add({{"call", "ClickLast"}, {"id", qint64(id)}});
        emit ActionInvoked(id, QStringLiteral("default"));
    }

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout)
    {
        m_lastId = replaces != 0 && replaces <= m_issued ? replaces : ++m_issued;
        m_record.add({{"call", "Notify"},
                      {"id", qint64(m_lastId)},
                      {"app", app},
                      {"replaces", qint64(replaces)},
                      {"icon", icon},
                      {"summary", summary},
                      {"body", body},
                      {"actions", QJsonArray::fromStringList(actions)},
                      {"hints", recordable(hints)},
                      {"timeout", timeout}});
        return m_lastId;
    }
    void CloseNotification(uint id)
    {
        m_record.add({{"call", "CloseNotification"}, {"id", qint64(id)}});
        // 3: closed by a call to CloseNotification.
        emit NotificationClosed(id, 3);
    }
    QStringList GetCapabilities() const
    {
        return {QStringLiteral("actions"), QStringLiteral("body")};
    }
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) const
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("notification_service");
    }

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    Record &m_record;
    uint m_issued = 0;
    uint m_lastId = 0;
};

class NotificationControl : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.test.NotificationControl")

public:
    NotificationControl(QObject *parent, Notifications &notifications)
        : QDBusAbstractAdaptor(parent), m_notifications(notifications)
    {
    }

public slots:
    uint ClickLast()
    {
        const uint id = m_notifications.lastId();
        if (id != 0)
            m_notifications.click(id);
        return id;
    }

private:
    Notifications &m_notifications;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool watcher = !(argc == 3 && QByteArray(argv[1]) == "--no-watcher");
    if (argc != (watcher ? 2 : 3)) {
        std::fputs("usage: notification_service [--no-watcher] RECORD\n", stderr);
        return 2;
    }
    Record record(QString::fromLocal8Bit(argv[argc - 1]));
    if (!record.open()) {
        std::fprintf(stderr, "notification_service: cannot write %s\n", argv[argc - 1]);
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fputs("notification_service: no session bus\n", stderr);
        return 1;
    }

    QObject watcherObject;
    new StatusNotifierWatcher(&watcherObject, record, bus);
    QObject notificationObject;
    auto *notifications = new Notifications(&notificationObject, record);
    new NotificationControl(&notificationObject, *notifications);
    // The objects first: a client that sees a name owned may call it at once.
    const bool served =
        (!watcher ||
         (bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcherObject) &&
          bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")))) &&
        bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notificationObject) &&
        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    if (!served) {
        std::fprintf(stderr, "notification_service: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "notification_service.moc"
