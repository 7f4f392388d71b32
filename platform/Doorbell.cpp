/*
 * Lets processes of the same user wake this one through a Unix datagram socket. listen clears the
 * place, binds the socket and hands it to a notifier, which calls take while datagrams wait; take
 * drains a batch and emits rung at most once for it. m_fd stays -1 until the whole setup has
 * worked, so the destructor removes a socket file only when this object bound it.
 */
#include "platform/Doorbell.h"

#include "platform/ErrnoText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// sockaddr_un's path holds 108 bytes with its NUL.
constexpr qsizetype LongestSocketPath = 107;
// Rings taken in one go; a flood of them leaves the thread to its other work in between.
constexpr int MostTaken = 64;

} // namespace

QString LocalSocketPath(const QString &directory, const QString &kind)
{
    const QString beside =
        QDir(directory).filePath(QStringLiteral(".quorvandelith%1.socket").arg(kind));
    // The limit counts encoded bytes, not characters: a path of 60 two-byte letters would already
    // take 120 bytes and go to the runtime directory.
    if (QFile::encodeName(beside).size() <= LongestSocketPath)
        return beside;
    // Cleaning the path first gives "/a/b/" and "/a/b" the same hash, so that both sides reach one
    // socket however they spell the directory.
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(directory)),
                                                     QCryptographicHash::Sha1)
                                .toHex()
                                .left(16);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("quorvandelith-%1%2.socket").arg(QString::fromLatin1(hash), kind));
}

bool LocalSocketAddress(const QByteArray &path, sockaddr_un *address)
{
    if (path.isEmpty() || path.size() > LongestSocketPath)
        return false;
    *address = {};
    address->sun_family = AF_UNIX;
    // The zeroed address supplies the closing NUL: at most 107 of the 108 bytes are overwritten.
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

bool ClearSocketPlace(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat found {};
    if (::lstat(name.constData(), &found) != 0)
        return true;
    if (!S_ISSOCK(found.st_mode)) {
        *error = QStringLiteral("%1 is in the way: it is no socket").arg(path);
        return false;
    }
    ::unlink(name.constData());
    return true;
}

Doorbell::Doorbell(QObject *parent) : QObject(parent) {}

Doorbell::~Doorbell()
{
    if (m_fd < 0)
        return;
    // The notifier goes before the descriptor it watches, since a closed number can be given out
    // again to another file.
    delete m_notifier;
    ::close(m_fd);
    ::unlink(m_path.constData());
}

bool Doorbell::listen(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // A second listen fails here, before ClearSocketPlace could remove the file of the socket
    // already in use.
    if (m_fd >= 0 || !LocalSocketAddress(name, &address)) {
        *error = QStringLiteral("%1: no place for a socket").arg(path);
        return false;
    }
    if (!ClearSocketPlace(path, error))
        return false;
    const int on = 1;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool bound = false;
    // Credentials are switched on before bind, so that no datagram can arrive without them. bound
    // records how far the chain came: a failed chmod takes the new file away again, while a failed
    // bind leaves the place as it is.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        !(bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) ||
        ::chmod(name.constData(), 0600) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
        if (bound)
            ::unlink(name.constData());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = name;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Doorbell::take);
    return true;
}

void Doorbell::take()
{
    bool ours = false;
    // Rings beyond the batch stay queued and the notifier fires again for them: 70 waiting rings
    // give one call that takes 64 and another that takes 6.
    for (int taken = 0; taken < MostTaken; ++taken) {
        char byte = 0;
        iovec data{&byte, 1};
        // Set up anew in each round because recvmsg overwrites the control length; the alignment
        // is needed because the header is read in place.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // What it holds is cut away unread.
        if (::recvmsg(m_fd, &message, 0) < 0) // non-blocking socket
            break;
        const cmsghdr *header = CMSG_FIRSTHDR(&message);
        if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS)
            continue;
        ucred sender{};
        std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
        ours = ours || sender.uid == ::geteuid();
    }
    if (ours)
        emit rung();
}
