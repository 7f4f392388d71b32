#include "store/FileReplace.h"

#include "platform/ErrnoText.h"
#include "store/StoreFiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTemporarySuffixLength = 6;

FileStamp stampFrom(const struct stat &st)
{
    return FileStamp{st.st_dev,          st.st_ino, st.st_size, timeNs(st.st_mtim),
                     timeNs(st.st_ctim), st.st_uid, st.st_gid,  st.st_mode};
}

// The same version, whatever its change time says: a rename changes that by itself.
bool sameVersion(const FileStamp &a, const FileStamp &b)
{
    FileStamp c = b;
    c.ctimeNs = a.ctimeNs;
    return a == c;
}

std::optional<FileStamp> regularStampOf(const QByteArray &path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stampFrom(st);
}

std::optional<FileStamp> lstampOf(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return std::nullopt;
    return stampFrom(st);
}

// The file that path stands for: a link is followed to it, so that the link stays.
QByteArray linkTarget(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        if (::realpath(path.constData(), target))
            return QByteArray(target);
    }
    return path;
}

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Without it a power loss soon after a rename can lose the file's new name.
void syncDirectoryOf(const QByteArray &path)
{
    const int fd = ::open(directoryOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

bool renameUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The new version in a temporary file beside the target, on the disk, owned and
// permitted as the file it replaces. Removed again unless kept().
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    ~StagedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }

    // old: the file it will replace, or null for a new file. ownerOnly: readable and
    // writable by the owner alone, whatever the umask or old's mode.
    bool prepare(const QByteArray &target, const QByteArray &bytes, const struct stat *old,
                 bool ownerOnly = false)
    {
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            static const char letters[] =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
            QByteArray name = target + '.';
            for (int i = 0; i < kTemporarySuffixLength; ++i)
                name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
            m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          ownerOnly ? 0600 : 0666);
            if (m_fd >= 0)
                m_name = name;
            else if (errno != EEXIST)
                return fail(errno);
        }
        if (m_fd < 0)
            return fail(EEXIST);
        if (old && !takeOwnerAndMode(*old, ownerOnly ? mode_t(0700) : mode_t(07777)))
            return fail(errno);
        if (!old && ownerOnly && ::fchmod(m_fd, 0600) != 0)
            return fail(errno);
        if (!writeAll(m_fd, bytes) || ::fsync(m_fd) != 0)
            return fail(errno);
        m_written = StampOfOpenFile(m_fd);
        return true;
    }

    const QByteArray &name() const { return m_name; }
    int fd() const { return m_fd; }
    int error() const { return m_error; }

    // The file now stands under another name (or was removed by the caller).
    void kept() { m_name.clear(); }

    // Our file's stamp now, while it is still the text we wrote: its rename renews only its
    // change time. Once another writer has written into it (after it was swapped in), the
    // stamp as written, which matches nothing on disk and so makes the next reader look.
    FileStamp stamp() const
    {
        const auto now = StampOfOpenFile(m_fd);
        return now && m_written && sameVersion(*now, *m_written) ? *now
                                                                 : m_written.value_or(FileStamp{});
    }

private:
    bool takeOwnerAndMode(const struct stat &old, mode_t kept)
    {
        struct stat now {};
        if (::fstat(m_fd, &now) != 0)
            return false;
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
            ::fchown(m_fd, old.st_uid, old.st_gid) != 0) {
            // Root must never take a user's file over; anyone else keeps at least the group
            // where they belong to it, and else the file becomes theirs, as a save makes it.
            if (::geteuid() == 0)
                return false;
            if (::fchown(m_fd, uid_t(-1), old.st_gid) != 0 && errno != EPERM)
                return false;
        }
        return ::fchmod(m_fd, old.st_mode & kept) == 0;
    }

    bool fail(int error)
    {
        m_error = error;
        return false;
    }

    int m_fd = -1;
    QByteArray m_name;
    int m_error = 0;
    std::optional<FileStamp> m_written;
};

// The file about to be replaced, held open under a write lease: from then on whoever opens
// it (an editor about to write into it) waits for us, and we can tell that they tried.
// Leases need the file's owner or root and a local file system; without one, only the
// checks on its stamp remain.
class HeldFile {
public:
    explicit HeldFile(const QByteArray &path)
        // Non-blocking: a lease of another scheduler's write makes the open fail at once.
        : m_fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))
    {
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    ~HeldFile()
    {
        if (m_leased)
            ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    std::optional<FileStamp> stamp() const
    {
        return m_fd >= 0 ? StampOfOpenFile(m_fd) : std::nullopt;
    }

    // False when someone else has the file open right now.
    bool lease()
    {
        if (m_fd < 0)
            return false;
        // The lease's break is signalled: SIGURG, which is ignored unless asked for, instead of
        // SIGIO, which would end the process.
        if (::fcntl(m_fd, F_SETSIG, SIGURG) == 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0)
            m_leased = true;
        else if (errno == EAGAIN || errno == EBUSY)
            return false;
        return true;
    }

    // Someone tried to open it while we held it.
    bool opened() const { return m_leased && ::fcntl(m_fd, F_GETLEASE) != F_WRLCK; }

private:
    int m_fd;
    bool m_leased = false;
};

bool rewriteInPlace(const QByteArray &target, const QByteArray &bytes, int *error)
{
    const int fd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool ok = fd >= 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    *error = errno;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

std::optional<FileStamp> StampOf(const QString &path)
{
    return regularStampOf(QFile::encodeName(path));
}

std::optional<FileStamp> StampOfOpenFile(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stampFrom(st);
}

bool IsReadOnlyFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::access(name.constData(), W_OK) != 0;
}

ReplaceResult ReplaceFileVersion(const QString &path, const QByteArray &bytes,
                                 const std::optional<FileStamp> &expected, FileStamp *written,
                                 QString *error, bool ownerOnly)
{
    const auto failed = [error](int cause) {
        if (error)
            *error = ErrnoText(cause);
        return ReplaceResult::Failed;
    };
    const QByteArray target = linkTarget(QFile::encodeName(path));
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists != expected.has_value() || (exists && stampFrom(old) != *expected))
        return ReplaceResult::Changed;

    StagedFile staged;
    if (!staged.prepare(target, bytes, exists ? &old : nullptr, ownerOnly))
        return failed(staged.error());
    const auto done = [&] {
        staged.kept();
        syncDirectoryOf(target);
        if (written)
            *written = staged.stamp();
        return ReplaceResult::Replaced;
    };

    if (!expected) {
        if (::renameat2(AT_FDCWD, staged.name().constData(), AT_FDCWD, target.constData(),
                        RENAME_NOREPLACE) == 0)
            return done();
        if (errno == EEXIST)
            return ReplaceResult::Changed;
        if (!renameUnsupported(errno))
            return failed(errno);
        if (lstampOf(target))
            return ReplaceResult::Changed;
        return ::rename(staged.name().constData(), target.constData()) == 0 ? done()
                                                                            : failed(errno);
    }

    // Checked again right before the swap, on the file held: writing ours took time.
    HeldFile held(target);
    if (held.stamp() != expected || !held.lease() || held.stamp() != expected ||
        regularStampOf(target) != expected)
        return ReplaceResult::Changed;
    if (::renameat2(AT_FDCWD, staged.name().constData(), AT_FDCWD, target.constData(),
                    RENAME_EXCHANGE) != 0) {
        if (!renameUnsupported(errno))
            return failed(errno);
        return ::rename(staged.name().constData(), target.constData()) == 0 ? done()
                                                                            : failed(errno);
    }
    // The swap left the file it took out under the temporary name: the expected version,
    // unless another writer came in after the check, by rename or into that file.
    const auto out = lstampOf(staged.name());
    const auto heldNow = held.stamp();
    if (out && sameVersion(*out, *expected) && heldNow && sameVersion(*heldNow, *expected) &&
        !held.opened()) {
        ::unlink(staged.name().constData());
        return done();
    }
    // Put the other writer's file back; ours is removed only when it is ours.
    const auto mine = StampOfOpenFile(staged.fd());
    if (::renameat2(AT_FDCWD, staged.name().constData(), AT_FDCWD, target.constData(),
                    RENAME_EXCHANGE) != 0) {
        staged.kept();
    } else {
        const auto back = lstampOf(staged.name());
        if (!back || !mine || back->dev != mine->dev || back->ino != mine->ino)
            staged.kept();
    }
    return ReplaceResult::Changed;
}

bool ReplaceFileBytes(const QString &path, const QByteArray &bytes, QString *error,
                      bool directWriteFallback)
{
    const QByteArray target = linkTarget(QFile::encodeName(path));
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    StagedFile staged;
    int cause = 0;
    bool ok = false;
    if (staged.prepare(target, bytes, exists ? &old : nullptr)) {
        ok = ::rename(staged.name().constData(), target.constData()) == 0;
        cause = errno;
        if (ok) {
            staged.kept();
            syncDirectoryOf(target);
        }
    } else {
        cause = staged.error();
        const bool noTemporaryFile = cause == EACCES || cause == EPERM || cause == EROFS;
        if (directWriteFallback && exists && noTemporaryFile && staged.name().isEmpty())
            ok = rewriteInPlace(target, bytes, &cause);
    }
    if (!ok && error)
        *error = ErrnoText(cause);
    return ok;
}

bool IsTemporaryFileName(const QString &name, const QString &fileName)
{
    const qsizetype stem = name.size() - kTemporarySuffixLength - 1;
    if (stem != fileName.size() || name.at(stem) != u'.' ||
        !name.startsWith(fileName, Qt::CaseInsensitive))
        return false;
    for (qsizetype i = stem + 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    }
    return true;
}
