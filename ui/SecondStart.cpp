#include "ui/SecondStart.h"

#include "platform/ErrnoText.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
// sockaddr_un's path holds 108 bytes with its NUL.
constexpr qsizetype LongestSocketPath = 107;
// A copy that holds the lock but listens not yet is a few milliseconds from it.
constexpr int RetryMs = 50;
// Anything longer than a request is not one.
constexpr qsizetype LongestRequest = 64;
constexpr int Backlog = 8;

bool addressOf(const QByteArray &path, sockaddr_un *address)
{
    if (path.isEmpty() || path.size() > LongestSocketPath)
        return false;
    *address = {};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

// A socket connected to address, or -1 with errno set. It never waits: a listener whose
// queue is full is as good as none for now.
int connectTo(const sockaddr_un &address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return fd;
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return -1;
}

// One connection to the listener: read up to its first line end, then closed. Only a
// process of this user is heard.
class Caller final : public QObject {
public:
    Caller(int fd, std::function<void()> asked, QObject *parent)
        : QObject(parent), m_fd(fd), m_readable(fd, QSocketNotifier::Read),
          m_asked(std::move(asked))
    {
        ucred peer{};
        socklen_t size = sizeof peer;
        m_trusted =
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
        connect(&m_readable, &QSocketNotifier::activated, this, &Caller::read);
    }
    ~Caller() override
    {
        m_readable.setEnabled(false);
        ::close(m_fd);
    }

private:
    void read()
    {
        char buffer[LongestRequest + 1];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got > 0)
            m_text.append(buffer, got);
        if (got > 0 && !m_text.contains('\n') && m_text.size() <= LongestRequest)
            return;
        m_readable.setEnabled(false);
        deleteLater();
        if (m_trusted && m_text == ShowRequest)
            m_asked();
    }

    int m_fd;
    QSocketNotifier m_readable;
    std::function<void()> m_asked;
    bool m_trusted = false;
    QByteArray m_text;
};

} // namespace

QString SecondStartSocket(const QString &directory)
{
    const QString beside = QDir(directory).filePath(QStringLiteral(".quorvandelith.socket"));
    if (QFile::encodeName(beside).size() <= LongestSocketPath)
        return beside;
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(directory)),
                                                     QCryptographicHash::Sha1)
                                .toHex()
                                .left(16);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("quorvandelith-%1.socket").arg(QString::fromLatin1(hash)));
}

bool HandOverToRunning(const QString &directory, int timeoutMs)
{
    sockaddr_un address;
    if (!addressOf(QFile::encodeName(SecondStartSocket(directory)), &address))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int fd = connectTo(address);
        if (fd >= 0) {
            const bool sent = ::send(fd, ShowRequest.constData(), size_t(ShowRequest.size()),
                                     MSG_NOSIGNAL) == ShowRequest.size();
            ::close(fd);
            return sent;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(RetryMs);
    }
}

SecondStartListener::SecondStartListener(QObject *parent) : QObject(parent) {}

SecondStartListener::~SecondStartListener()
{
    if (m_fd < 0)
        return;
    m_incoming->setEnabled(false);
    ::close(m_fd);
    ::unlink(m_path.constData());
}

bool SecondStartListener::listen(const QString &directory, QString *error)
{
    const QString path = SecondStartSocket(directory);
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address;
    if (m_fd >= 0 || !addressOf(name, &address)) {
        *error = QStringLiteral("%1: no place for a socket").arg(path);
        return false;
    }
    if (const int live = connectTo(address); live >= 0) {
        ::close(live);
        *error = QStringLiteral("another copy listens on %1").arg(path);
        return false;
    }
    struct stat found {};
    if (::lstat(name.constData(), &found) == 0) {
        if (!S_ISSOCK(found.st_mode)) {
            *error = QStringLiteral("%1 is in the way: it is no socket").arg(path);
            return false;
        }
        ::unlink(name.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool bound = false;
    if (fd < 0 ||
        !(bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) ||
        ::chmod(name.constData(), 0600) != 0 || ::listen(fd, Backlog) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
        if (bound)
            ::unlink(name.constData());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = name;
    m_incoming = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_incoming, &QSocketNotifier::activated, this, &SecondStartListener::accept);
    return true;
}

void SecondStartListener::accept()
{
    for (;;) {
        const int caller = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (caller < 0)
            return;
        new Caller(
            caller, [this] { emit showRequested(); }, this);
    }
}
