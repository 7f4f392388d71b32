#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Sends bytes to the datagram socket at path as a watcher rings a doorbell, without waiting;
// errno's value, 0 when sent.
inline int RingDoorbell(const QString &path, const QByteArray &bytes)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const ssize_t sent = ::sendto(fd, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = sent < 0 ? errno : 0;
    ::close(fd);
    return error;
}
