/*
 * Sends each notification as an asynchronous D-Bus call and keeps the id from the reply in
 * m_shown, with the batch it stands for. The service's two signals are matched against that hash:
 * an invoked default action hands the batch to m_clicked, and a closing drops the entry. The
 * fallback is reached in two ways, at once when listen() fails and later when the reply is an
 * error. The signals are connected before the first call goes out, so that a quick click is not
 * missed.
 */
#include "ui/DesktopNotifications.h"

#include "ui/ProgramIcon.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QIcon>
#include <QImage>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// The icon's and the menu entry's name, as installed.
const QString IconName = QStringLiteral("quorvandelith");
const QString DefaultAction = QStringLiteral("default");
// Urgency 2: a failure is kept on screen until the user has seen it.
constexpr uchar Critical = 2;
constexpr int PictureSide = 48;
// -1: as long as the service keeps notifications of this urgency.
constexpr int ServiceTimeout = -1;

// The "image-data" hint, (iiibiiay): width, height, bytes per row, alpha, bits per sample,
// channels, the RGBA bytes.
struct NotificationPicture {
    QImage image;
};

// QtDBus takes each D-Bus type from the C++ type, so the order and the casts make up the
// signature: bytesPerLine() is a qsizetype, which on a 64-bit platform would go out as a 64-bit
// integer without int(). For a picture 48 pixels square a row is 48 * 4 = 192 bytes and the array
// 192 * 48 = 9216.
QDBusArgument &operator<<(QDBusArgument &argument, const NotificationPicture &picture)
{
    const QImage image = picture.image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(image.constBits()),
                           qsizetype(image.sizeInBytes()));
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationPicture &picture)
{
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
    argument.endStructure();
    // Other layouts leave picture as it was. The QImage built here only points into bytes, which
    // goes when the function returns; copy() gives the picture its own memory.
    if (alpha && bits == 8 && channels == 4 && bytes.size() >= qsizetype(stride) * height)
        picture.image = QImage(reinterpret_cast<const uchar *>(bytes.constData()), width, height,
                               stride, QImage::Format_RGBA8888)
                            .copy();
    return argument;
}

// Urgency has to travel as a D-Bus byte, which is why Critical is a uchar: an int would be sent as
// another type.
QVariantMap hints()
{
    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(Critical)},
                      {QStringLiteral("desktop-entry"), IconName}};
    // Not installed (a build tree): the service would find no icon by its name.
    if (!QIcon::hasThemeIcon(IconName)) {
        // QtDBus can write the picture into a variant only once its streaming operators are
        // registered, so this comes before the message is sent. Registering again on a later call
        // changes nothing.
        qDBusRegisterMetaType<NotificationPicture>();
        const QImage picture = ProgramIcon().pixmap(QSize(PictureSide, PictureSide), 1.0).toImage();
        hints.insert(QStringLiteral("image-data"),
                     QVariant::fromValue(NotificationPicture{picture}));
    }
    return hints;
}

} // namespace

DesktopNotifications::DesktopNotifications(Fallback fallback, QObject *parent)
    : QObject(parent), m_fallback(std::move(fallback))
{
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::setClicked(std::function<void(const QString &batch)> clicked)
{
    m_clicked = std::move(clicked);
}

// Returns whether the service's signals are connected. A failure is not remembered, so the next
// notification tries again; after a success only the bus connection is checked.
bool DesktopNotifications::listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!m_listening) {
        // QtDBus connects a bus signal to a slot by its signature only.
        m_listening = bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(actionInvoked(uint, QString))) &&
                      bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"),
                                  this, SLOT(notificationClosed(uint, uint)));
    }
    return m_listening;
}

void DesktopNotifications::notify(const QString &title, const QString &body, const QString &batch)
{
    // Connected on the first notification, not at start: most runs never send one.
    if (!listen()) {
        // The fallback may be empty; the notification is then dropped.
        if (m_fallback)
            m_fallback(title, body, batch);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // The arguments follow the order and types of the Notify method. uint(0) means that no earlier
    // notification is replaced, and the string list holds pairs of an action's key and its label.
    call << QStringLiteral("Quorvandelith") << uint(0) << IconName << title << body
         << QStringList{DefaultAction, QStringLiteral("Open Schedule")} << hints()
         << ServiceTimeout;
    // As a child of this object the watcher goes with it, so the answer cannot arrive at a
    // destroyed object. The lambda holds copies of the texts because the caller's references are
    // gone by then.
    auto *answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this,
            [this, title, body, batch](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                // A reply whose type is not the expected uint counts as an error too.
                if (!reply.isError())
                    m_shown.insert(reply.value(), batch);
                else if (m_fallback)
                    m_fallback(title, body, batch);
            });
}

void DesktopNotifications::actionInvoked(uint id, const QString &action)
{
    // The contains() test is needed because value() returns an empty string for a foreign id,
    // which is also what a notification sent without a batch has. An empty m_clicked would throw
    // if called.
    if (action == DefaultAction && m_shown.contains(id) && m_clicked)
        m_clicked(m_shown.value(id));
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    // Removing another client's id does nothing. An action reported after the closing finds no
    // entry and is ignored.
    m_shown.remove(id);
}
