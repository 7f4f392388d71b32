/*
 * Sets the file modes of the run history and holds a shared lock on its database for a reader.
 * Database::open creates the file first, then takes access from other users, then gives the log
 * files back the owner's write bit, all before SQLite opens anything. SharedReadLock owns one
 * descriptor from take to release, and the lock lasts as long as that descriptor.
 */
#include "history/HistoryFiles.h"

#include "platform/ErrnoText.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Masks off the file type and pads to four digits: 0100644 becomes "0644".
QString octal(mode_t mode)
{
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

} // namespace

bool CreatePrivateDatabase(const QString &database, QString *error)
{
    const QByteArray path = QFile::encodeName(database);
    // O_EXCL makes this create a file or fail, so an existing one is neither opened nor changed.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // An existing file counts as success; its mode is left to MakeHistoryPrivate.
        if (errno == EEXIST)
            return true;
        *error = QStringLiteral("cannot create %1: %2").arg(database, ErrnoText(errno));
        return false;
    }
    // The umask may have taken more than group and other bits.
    const bool ok = ::fchmod(fd, 0600) == 0;
    // Saved because close may change errno.
    const int failure = errno;
    ::close(fd);
    if (!ok)
        *error = QStringLiteral("cannot make %1 private: %2").arg(database, ErrnoText(failure));
    return ok;
}

// Returns a message about the first file changed, or an empty string when none was.
QString MakeHistoryPrivate(const QString &database)
{
    QString told;
    for (const char *suffix : HistoryFileSuffixes) {
        const QString file = database + QLatin1String(suffix);
        const QByteArray path = QFile::encodeName(file);
        struct stat st {};
        // A link or another's file is refused before this; a file in a directory that no one
        // else may change stays the one looked at.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || !(st.st_mode & 077))
            continue;
        // Only the owner's bits stay: 0644 becomes 0600, and 0444 becomes 0400, which open still
        // refuses as read-only.
        const mode_t tightened = st.st_mode & 07700;
        // chmod stands before the isEmpty test so that later files are tightened too, though not
        // reported.
        if (::chmod(path.constData(), tightened) == 0 && told.isEmpty())
            told = QStringLiteral("The run history %1 could be read by other users (mode %2); it "
                                  "is now private (%3).")
                       .arg(file, octal(st.st_mode), octal(tightened));
    }
    return told;
}

void RestoreCompanionModes(const QString &database)
{
    struct stat db {};
    // A database its owner made read-only keeps its log files as they are.
    if (::stat(QFile::encodeName(database).constData(), &db) != 0 || !(db.st_mode & S_IWUSR))
        return;
    for (const char *suffix : {"-wal", "-shm"}) {
        const QByteArray path = QFile::encodeName(database + QLatin1String(suffix));
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && !(st.st_mode & S_IWUSR))
            ::chmod(path.constData(), (st.st_mode | S_IRUSR | S_IWUSR) & 07777);
    }
}

SharedReadLock::~SharedReadLock()
{
    release();
}

// Drops a lock held before, then tries until timeoutMs has passed. On failure no descriptor stays
// open.
bool SharedReadLock::take(const QString &database, int timeoutMs, QString *error)
{
    release();
    // O_NONBLOCK keeps the open from waiting if the path is a pipe.
    m_fd = ::open(QFile::encodeName(database).constData(),
                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(database, ErrnoText(errno));
        return false;
    }
    // SQLite's SHARED range: 510 bytes from two past its pending byte, at 1 GiB. A lock of the
    // open file itself, which SQLite's own closing of the file leaves alone.
    struct flock shared {};
    // The initialiser leaves l_pid at 0, which locks of this kind require.
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    shared.l_start = 0x40000000 + 2;
    shared.l_len = 510;
    constexpr int StepMs = 10;
    int failure = 0;
    // Counts the sleeps, not the clock: 0 means one try, and 25 means four, at 0, 10, 20 and 30.
    for (int waited = 0;; waited += StepMs) {
        if (::fcntl(m_fd, F_OFD_SETLK, &shared) == 0)
            return true;
        failure = errno;
        if ((failure != EAGAIN && failure != EACCES) || waited >= timeoutMs)
            break;
        QThread::msleep(StepMs);
    }
    *error = failure == EAGAIN || failure == EACCES
                 ? QStringLiteral("%1 is held by another process").arg(database)
                 : QStringLiteral("cannot lock %1: %2").arg(database, ErrnoText(failure));
    release();
    return false;
}

// Closing the descriptor gives up the lock. With -1 for none, a second call does nothing.
void SharedReadLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
