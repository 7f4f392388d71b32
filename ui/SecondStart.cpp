/*
 * Passes a request from a newly started copy to the one already running, over a Unix stream socket
 * that both ends find from the directory. The asking end repeats its connect attempts until a
 * deadline; the first that succeeds gets one exchange, whose result is final. The listening end
 * probes for a live copy before it has the path cleared and binds, then leaves both descriptors to
 * a server thread, which passes requests back as queued signals. The destructor must end that
 * thread before it closes what the thread uses.
 */
#include "ui/SecondStart.h"

#include "platform/Doorbell.h"
#include "platform/ErrnoText.h"
#include "platform/Watchdog.h"
#include "ui/SecondStartServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How often a second start looks again, and for a stop request while it waits.
constexpr int RetryMs = 50;
// A copy that holds the lock but listens not yet is moments from it.
constexpr int ListenWaitMs = 1000;
constexpr int Backlog = 8;

// A socket connected to address, or -1 with errno set. It never waits: a listener whose
// queue is full gives EAGAIN.
int connectTo(const sockaddr_un &address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return fd;
    const int failure = errno;
    ::close(fd);
    // close may overwrite errno, by which both callers tell EAGAIN, a full queue, from other
    // failures.
    errno = failure;
    return -1;
}

// Sends the request over a connected socket and waits for the answer until deadline.
HandOver askOver(int fd, const QDeadlineTimer &deadline)
{
    const QByteArray &request = SecondStartWire::Request;
    // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE that could
    // end this process.
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return HandOver::NotAnswered;
    QByteArray answer;
    while (!deadline.hasExpired()) {
        if (StopRequested())
            return HandOver::Stopped;
        pollfd readable{fd, POLLIN, 0};
        // Short slices keep a stop request in view: with 120 ms left the waits are 50, 50 and
        // about 20 ms.
        const int waitMs = int(std::min<qint64>(deadline.remainingTime(), RetryMs));
        if (::poll(&readable, 1, waitMs) <= 0)
            continue;
        char buffer[8];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            return HandOver::NotAnswered; // dropped unanswered
        answer.append(buffer, got);
        if (answer == SecondStartWire::Answer)
            return HandOver::Taken;
        // A stream may split the answer: after "o" the loop reads on, while "no" can never become
        // the answer.
        if (!SecondStartWire::Answer.startsWith(answer))
            return HandOver::NotAnswered;
    }
    return HandOver::NotAnswered;
}

} // namespace

QString SecondStartSocket(const QString &directory)
{
    return LocalSocketPath(directory, QString());
}

HandOver HandOverToRunning(const QString &directory, int timeoutMs)
{
    sockaddr_un address;
    if (!LocalSocketAddress(QFile::encodeName(SecondStartSocket(directory)), &address))
        return HandOver::NobodyListens;
    const QDeadlineTimer deadline(timeoutMs);
    const QDeadlineTimer listenDeadline(std::min(timeoutMs, ListenWaitMs));
    // A full queue: someone listens, but takes no one now.
    bool queueFull = false;
    for (;;) {
        if (StopRequested())
            return HandOver::Stopped;
        const int fd = connectTo(address);
        if (fd >= 0) {
            const HandOver result = askOver(fd, deadline);
            ::close(fd);
            return result;
        }
        // One full queue proves a listener, so from then on the whole deadline counts, even if
        // later attempts fail otherwise. With timeoutMs 5000, an absent socket gives NobodyListens
        // after about one second, a full queue NotAnswered after about five.
        queueFull = queueFull || errno == EAGAIN;
        if (deadline.hasExpired() || (!queueFull && listenDeadline.hasExpired()))
            return queueFull ? HandOver::NotAnswered : HandOver::NobodyListens;
        QThread::msleep(RetryMs);
    }
}

SecondStartListener::SecondStartListener(QObject *parent) : QObject(parent) {}

SecondStartListener::~SecondStartListener()
{
    if (m_fd < 0)
        return;
    // The write makes the eventfd readable, which ends the server's loop; join then waits until
    // the thread no longer uses the descriptors or this object. Only after that may they be
    // closed.
    const eventfd_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    m_server.join();
    ::close(m_wake);
    ::close(m_fd);
    ::unlink(m_path.constData());
}

bool SecondStartListener::listen(const QString &directory, QString *error)
{
    const QString path = SecondStartSocket(directory);
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address;
    if (m_fd >= 0 || !LocalSocketAddress(name, &address)) {
        *error = QStringLiteral("%1: no place for a socket").arg(path);
        return false;
    }
    // A full queue is a copy that listens too.
    if (const int live = connectTo(address); live >= 0 || errno == EAGAIN) {
        if (live >= 0)
            ::close(live);
        *error = QStringLiteral("another copy listens on %1").arg(path);
        return false;
    }
    if (!ClearSocketPlace(path, error))
        return false;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool bound = false;
    // Nobody can connect before listen, so the mode is already 0600 at the first connection. The
    // chain stops at the first failure, and bound records whether the file was made here: after a
    // failed bind it may be another's and must stay.
    if (fd < 0 || wake < 0 ||
        !(bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) ||
        ::chmod(name.constData(), 0600) != 0 || ::listen(fd, Backlog) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
        if (bound)
            ::unlink(name.constData());
        for (const int open : {fd, wake})
            if (open >= 0)
                ::close(open);
        return false;
    }
    // Set before the thread starts, since its lambda reads both descriptors through this.
    m_fd = fd;
    m_wake = wake;
    m_path = name;
    m_server = std::thread([this] {
        ServeSecondStarts(m_fd, m_wake, MostCallers, CallerTimeoutMs, [this] {
            QMetaObject::invokeMethod(this, &SecondStartListener::showRequested,
                                      Qt::QueuedConnection);
        });
    });
    return true;
}
