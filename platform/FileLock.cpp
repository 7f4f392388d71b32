/*
 * Holds an exclusive flock for as long as one descriptor stays open. acquire opens and checks the
 * file, tries for the lock until its deadline, and sets m_fd only once the lock is won, so that
 * held and release need no other state. holderPid reads through the path instead, which lets an
 * object that got Busy still name the holder.
 */
#include "platform/FileLock.h"

#include "platform/ErrnoText.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

FileLock::FileLock(QString path) : m_path(std::move(path)) {}

FileLock::~FileLock()
{
    release();
}

FileLock::Outcome FileLock::acquire(std::chrono::milliseconds wait)
{
    // Opening the file again would give a second open file description, whose flock conflicts with
    // the first even within one process.
    if (held())
        return Outcome::Acquired;
    // Non-blocking, so that a FIFO put there cannot hold the open.
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        m_error = error == ELOOP    ? QStringLiteral("it is a symbolic link")
                  : error == EISDIR ? QStringLiteral("it is a directory")
                                    : ErrnoText(error);
        return Outcome::Failed;
    }
    struct stat st {};
    // The checks look at the open descriptor, not the path, so the file checked is the very one
    // that gets locked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        m_error = !S_ISREG(st.st_mode)
                      ? QStringLiteral("it is not a regular file")
                      : QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid);
        ::close(fd);
        return Outcome::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The lock is tried before the clock is read, so a wait of zero still gets one try. With 120
    // ms, the tries come at about 0, 50, 100 and 150 ms, and the last one gives Busy.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            m_error = error == EWOULDBLOCK ? QString() : ErrnoText(error);
            return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
        }
        // Polled rather than blocking, so that the wait stays bounded.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_fd = fd;
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Without the id the lock still holds; only the message of a second copy is poorer.
    const bool emptied = ::ftruncate(fd, 0) == 0;
    // Written only into an emptied file: 12 over 98765 would leave "12", a line break and "65",
    // which holderPid cannot parse.
    [[maybe_unused]] const auto written =
        emptied ? ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) : -1;
    return Outcome::Acquired;
}

// The file itself stays: were it removed, one process could lock the old file while another locks
// a new one of the same name.
void FileLock::release()
{
    if (m_fd < 0)
        return;
    // The id goes first, so that no later reader names a process that no longer holds it.
    [[maybe_unused]] const int truncated = ::ftruncate(m_fd, 0);
    ::close(m_fd);
    m_fd = -1;
}

qint64 FileLock::holderPid() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

QString LockFailureText(const FileLock &lock)
{
    return QStringLiteral("cannot take the lock %1 (%2). Quorvandelith needs it as a regular file "
                          "of your own, so that no other copy runs the same batches: remove what "
                          "is there (it is made again), or make its directory writable for you.")
        .arg(lock.path(), lock.error());
}
