#include "store/StoreFiles.h"

#include "platform/ErrnoText.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Our temporary files are written and renamed within moments; one this old was left by a
// process that died.
constexpr qint64 kStaleTemporaryNs = 60'000'000'000;

} // namespace

qint64 timeNs(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return timeNs(t);
}

bool entryExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString existingMatch(const QString &dir, const QString &fileName)
{
    if (entryExists(dir + fileName))
        return dir + fileName;
    const auto matches = [&](QDir::Filters filter) {
        QStringList found = QDir(dir).entryList(filter | QDir::NoDotAndDotDot, QDir::Name);
        found.removeIf([&](const QString &entry) {
            return entry.compare(fileName, Qt::CaseInsensitive) != 0;
        });
        return found;
    };
    // One listing for the usual case, no entry or one of that name; files are sorted out only
    // among several.
    const QStringList any = matches(QDir::AllEntries | QDir::Hidden | QDir::System);
    if (any.size() > 1) {
        if (const QStringList files = matches(QDir::Files | QDir::Hidden); !files.isEmpty())
            return dir + files.first();
    }
    return any.isEmpty() ? QString() : dir + any.first();
}

QString unreadableCause(const QString &path, int error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (error == ENOENT && ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return QStringLiteral("it is a link to a file that does not exist");
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? QStringLiteral("it is a directory")
                                   : QStringLiteral("it is not a regular file");
    return ErrnoText(error);
}

FileRead readWhole(const QString &path)
{
    FileRead read;
    // Non-blocking: a FIFO of that name must not hold the scan up.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        read.error = errno;
        return read;
    }
    read.opened = true;
    read.before = StampOfOpenFile(fd);
    if (!read.before) {
        read.error = EISDIR;
        ::close(fd);
        return read;
    }
    read.bytes.reserve(qsizetype(read.before->size));
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            read.error = errno;
        if (n <= 0)
            break;
        read.bytes.append(buffer, n);
    }
    read.after = StampOfOpenFile(fd);
    ::close(fd);
    return read;
}

void removeStaleTemporaryFiles(const QString &dir)
{
    if (dir.isEmpty())
        return;
    const qint64 staleBefore = nowNs() - kStaleTemporaryNs;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (!IsTemporaryFileName(entry, FileNames::BatchFile) &&
            !IsTemporaryFileName(entry, FileNames::RunLog))
            continue;
        const QByteArray path = QFile::encodeName(dir + entry);
        struct stat st {};
        // The change time, which a rename renews: a file being swapped right now is young.
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && timeNs(st.st_ctim) < staleBefore)
            ::unlink(path.constData());
    }
}

bool makePrivateDirectory(const QString &dir, QString *error)
{
    if (dir.isEmpty()) {
        if (error)
            *error = QStringLiteral("no directory: neither QUORVANDELITH_HOME nor HOME is set");
        return false;
    }
    if (QFileInfo(dir).isDir())
        return true;
    QDir().mkpath(QFileInfo(dir.chopped(1)).path());
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(dir, ErrnoText(errno));
        return false;
    }
    return true;
}

std::optional<mode_t> makeOwnerOnly(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // The usual case, a private file or none, costs no open.
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return std::nullopt;
    // Opened, not changed by name: a link or another file swapped in meanwhile is not touched.
    const int fd =
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<mode_t> was;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) == 0)
        was = st.st_mode & 07777;
    ::close(fd);
    return was;
}

// Beside the finding it shares with ProfileFilePath, so that both find the same file.
bool ProfileStore::HasProfileFile(const QString &directory, const QString &fileName)
{
    if (directory.isEmpty())
        return false;
    const QString existing =
        existingMatch(directory.endsWith(u'/') ? directory : directory + u'/', fileName);
    return !existing.isEmpty() && QFileInfo::exists(existing);
}
