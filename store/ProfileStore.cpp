#include "store/ProfileStore.h"

#include "store/FileEncoding.h"
#include "store/FileNames.h"
#include "store/FileReplace.h"
#include "store/FileTrust.h"
#include "store/IniDocument.h"
#include "store/StoreFiles.h"
#include "store/ValueLimit.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// A file changed within this time of our last look may have been changed again with the
// same size and time stamp (file systems keep coarse times); such a file is compared byte
// for byte instead of trusting its stamp.
constexpr qint64 kRacyNs = 2'000'000'000;
// An editor that saves in place writes the file in pieces: a file that another writer
// changed within this time may be between two of them.
constexpr qint64 kSettleNs = 500'000'000;
// How long a write waits for such a file to settle, and how often it looks at its stamp.
constexpr qint64 kSettleWaitNs = kSettleNs + 100'000'000;
constexpr auto kSettlePoll = std::chrono::milliseconds(10);
// How often a write starts again when the file changed while it was being written.
constexpr int kWriteAttempts = 4;

struct CachedFile {
    FileStamp stamp;
    qint64 checkedAtNs = 0;
    QByteArray bytes;
    IniDocument doc;
    bool ours = false; // written by this store, so complete however new
    bool torn = false; // changed while it was being read
};
using FilePtr = std::shared_ptr<CachedFile>;

// What a file name stood for at the last check: its entry in the directory (empty when there
// was none), its parsed content (null when there was no readable file) or why it could not
// be read, trusted without a new check while `epoch` is the current read scope's.
struct Located {
    QString path;
    FilePtr file;
    QString problem;
    quint64 epoch = 0;
};

// Complete as far as its stamp can tell. Only a change of its text can leave a file half
// written, and a rename, a change of mode or a time set afterwards (a change time other than
// its modification time) comes once the text is done; else its text must have been left alone
// for a moment. A time far in the future (a skewed clock) holds nothing up either.
bool quiet(const FileStamp &stamp)
{
    return stamp.ctimeNs != stamp.mtimeNs || qAbs(nowNs() - stamp.mtimeNs) >= kSettleNs;
}

// Complete, and read whole: our own writes are complete however new.
bool settled(const CachedFile &file)
{
    return !file.torn && (file.ours || quiet(file.stamp));
}

QString withSlash(QString dir)
{
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir.append(u'/');
    return dir;
}

} // namespace

// The parsed files of the store's directory and what each asked name resolved to.
struct ProfileStore::Cache {
    // The entry in dir that fileName names now; empty when there is none. Keeps the
    // resolution for later calls.
    QString locate(const QString &dir, const QString &fileName)
    {
        if (dir.isEmpty())
            return {};
        const auto known = resolved.constFind(fileName);
        if (known != resolved.cend() && entryExists(*known))
            return *known;
        const QString path = existingMatch(dir, fileName);
        if (path.isEmpty())
            resolved.remove(fileName);
        else
            resolved.insert(fileName, path);
        return path;
    }

    // The parsed file as it is on disk now; null, with *problem set, when it cannot be read.
    FilePtr load(const QString &path, QString *problem)
    {
        const auto stamp = StampOf(path);
        const auto it = files.constFind(path);
        const FilePtr cached = it == files.cend() ? nullptr : *it;
        if (stamp && cached && !cached->torn && cached->stamp == *stamp &&
            cached->checkedAtNs - stamp->mtimeNs > kRacyNs)
            return cached;
        const qint64 checkedAt = nowNs();
        FileRead read = readWhole(path);
        if (read.opened)
            ++reads;
        if (read.error != 0 || !read.after) {
            files.remove(path);
            *problem = unreadableCause(path, read.error ? read.error : EIO);
            return nullptr;
        }
        // Not guessed at: a write would have to guess too.
        if (const QString why = FileEncoding::problem(read.bytes); !why.isEmpty()) {
            files.remove(path);
            *problem = why;
            return nullptr;
        }
        const bool torn = read.before != read.after;
        if (cached && !torn && cached->stamp == *read.after && cached->bytes == read.bytes) {
            cached->checkedAtNs = checkedAt;
            return cached;
        }
        IniDocument doc = IniDocument::parse(read.bytes);
        auto fresh = std::make_shared<CachedFile>(
            CachedFile{*read.after, checkedAt, std::move(read.bytes), std::move(doc), false, torn});
        files.insert(path, fresh);
        return fresh;
    }

    quint64 trustEpoch() const { return scopeDepth > 0 ? scopeEpoch : 0; }

    // check(), waiting a little while another writer is changing the file; the lock is
    // given up while it waits. The wait watches the file's stamp, and the file is read once
    // the stamp shows it settled (or the wait is over): a read while it waits would only be
    // thrown away.
    Located checkSettled(const QString &dir, const QString &fileName,
                         std::unique_lock<std::recursive_mutex> &lock)
    {
        const qint64 waitUntil = nowNs() + kSettleWaitNs;
        while (true) {
            if (nowNs() >= waitUntil || looksSettled(dir, fileName)) {
                Located located = check(dir, fileName);
                if (!located.file || settled(*located.file) || nowNs() >= waitUntil)
                    return located;
                // Changed between the look at its stamp and the read: wait for it again.
            }
            lock.unlock();
            std::this_thread::sleep_for(kSettlePoll);
            lock.lock();
        }
    }

    // Whether the file that fileName names would read as settled, told by its stamp alone. A
    // name without a regular file behind it has nothing to wait for: the read says why.
    bool looksSettled(const QString &dir, const QString &fileName)
    {
        const QString path = locate(dir, fileName);
        if (path.isEmpty())
            return true;
        const std::optional<FileStamp> stamp = StampOf(path);
        if (!stamp)
            return true;
        const FilePtr cached = files.value(path);
        return (cached && cached->ours && cached->stamp == *stamp) || quiet(*stamp);
    }

    // What a read of fileName answers from: inside a read scope the scope's look at it, else
    // a new one.
    Located forRead(const QString &dir, const QString &fileName)
    {
        if (scopeDepth > 0) {
            const auto known = byName.constFind(fileName);
            if (known != byName.cend() && known->epoch == scopeEpoch)
                return *known;
        }
        // Marked here only: a scope's reads answer from a look taken here or by
        // CheckProfileFile (which marks the name too), or from a write after one.
        readNames.insert(fileName);
        return check(dir, fileName);
    }

    // The file as it is on disk now, checked whatever the scope says.
    Located check(const QString &dir, const QString &fileName)
    {
        Located located;
        located.path = locate(dir, fileName);
        if (!located.path.isEmpty())
            located.file = load(located.path, &located.problem);
        located.epoch = trustEpoch();
        byName.insert(fileName, located);
        return located;
    }

    std::recursive_mutex mutex;
    QHash<QString, FilePtr> files;    // full path -> parsed file
    QHash<QString, QString> resolved; // asked name -> full path
    QHash<QString, Located> byName;   // asked name -> last check
    QSet<QString> readNames;          // asked names that reads have answered for
    int scopeDepth = 0;
    quint64 scopeEpoch = 0;
    qint64 reads = 0;
};

ProfileStore::ProfileStore(const QString &directory)
    : m_directory(withSlash(directory)), m_cache(std::make_unique<Cache>())
{
    removeStaleTemporaryFiles(m_directory);
}

ProfileStore::~ProfileStore() = default;

QString ProfileStore::GetProfileValue(const QString &section, const QString &key,
                                      const QString &fileName)
{
    Cache &c = *m_cache;
    std::lock_guard lock(c.mutex);
    const Located located = c.forRead(m_directory, fileName);
    return located.file ? ValueLimit::cut(located.file->doc.value(section, key)) : QString();
}

std::optional<QByteArray> ProfileStore::ProfileFileBytes(const QString &fileName)
{
    Cache &c = *m_cache;
    std::lock_guard lock(c.mutex);
    const Located located = c.forRead(m_directory, fileName);
    return located.file ? std::optional(located.file->bytes) : std::nullopt;
}

ProfileStore::FileState ProfileStore::CheckProfileFile(const QString &fileName, QString *problem)
{
    Cache &c = *m_cache;
    std::unique_lock lock(c.mutex);
    const auto report = [problem](FileState state, const QString &text) {
        if (problem)
            *problem = text;
        return state;
    };
    if (m_directory.isEmpty())
        return FileState::Missing;
    if (const QString why = UntrustedReason(m_directory.chopped(1)); !why.isEmpty())
        return report(FileState::Untrusted, why);
    c.readNames.insert(fileName);
    const Located located = c.checkSettled(m_directory, fileName, lock);
    if (located.path.isEmpty())
        return FileState::Missing;
    if (!located.file)
        return report(FileState::Unreadable,
                      QStringLiteral("%1 cannot be read (%2)").arg(located.path, located.problem));
    if (const QString why = UntrustedReason(located.path); !why.isEmpty())
        return report(FileState::Untrusted, why);
    // A link: whoever may write where its file lives may replace that file.
    const QFileInfo entry(located.path);
    if (entry.isSymLink()) {
        const QString why = UntrustedReason(QFileInfo(entry.canonicalFilePath()).path());
        if (!why.isEmpty())
            return report(FileState::Untrusted, why);
    }
    return settled(*located.file) ? FileState::Ready : FileState::ChangedJustNow;
}

bool ProfileStore::SetProfileValue(const QString &section, const QString &key, const QString &value,
                                   const QString &fileName, QString *error, bool *fileInFlux)
{
    Cache &c = *m_cache;
    std::unique_lock lock(c.mutex);
    if (fileInFlux)
        *fileInFlux = false;
    auto fail = [&](const QString &why, bool inFlux = false) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(fileName, why);
        if (fileInFlux)
            *fileInFlux = inFlux;
        return false;
    };
    const Located seen = c.byName.value(fileName);
    // Within a scope the reads' copy decides a write that changes nothing: no look at the disk.
    if (seen.file && c.scopeDepth > 0 && seen.epoch == c.scopeEpoch &&
        !seen.file->doc.wouldChange(section, key, value))
        return true;
    QString dirError;
    if (!EnsureSchedulerDirectory(&dirError))
        return fail(dirError);
    // A section that the reads found and the file on disk no longer has: the file is being
    // rewritten under us, and a section added now would stand apart from the new text.
    const bool sectionWasRead =
        c.readNames.contains(fileName) && seen.file && seen.file->doc.hasSection(section);

    int changes = 0;
    while (true) {
        const Located fresh = c.checkSettled(m_directory, fileName, lock);
        if (!fresh.path.isEmpty() && !fresh.file)
            return fail(QStringLiteral("the file cannot be read (%1)").arg(fresh.problem));
        if (fresh.file && !settled(*fresh.file))
            return fail(QStringLiteral("it was changed just now and may be half written"), true);
        const IniDocument empty;
        const IniDocument &doc = fresh.file ? fresh.file->doc : empty;
        if (!doc.wouldChange(section, key, value))
            return true;
        if (sectionWasRead && !doc.hasSection(section))
            return fail(QStringLiteral("it is being rewritten ([%1] is gone from it)").arg(section),
                        true);
        const QString path = fresh.path.isEmpty() ? m_directory + fileName : fresh.path;
        // The run log is ours alone: never written through a link or into another's file.
        if (fileName == FileNames::RunLog)
            if (const QString why = NotOwnFileReason(path); !why.isEmpty())
                return fail(why);
        if (IsReadOnlyFile(path))
            return fail(QStringLiteral("the file is read-only"));

        IniDocument changed = doc;
        changed.setValue(section, key, value);
        QByteArray bytes = changed.toBytes();
        const qint64 writtenAt = nowNs();
        FileStamp written;
        QString cause;
        const std::optional<FileStamp> expected =
            fresh.file ? std::optional(fresh.file->stamp) : std::nullopt;
        switch (ReplaceFileVersion(path, bytes, expected, &written, &cause,
                                   fileName == FileNames::RunLog)) {
        case ReplaceResult::Replaced: {
            c.resolved.insert(fileName, path);
            auto mine = std::make_shared<CachedFile>(
                CachedFile{written, writtenAt, std::move(bytes), std::move(changed), true, false});
            c.files.insert(path, mine);
            c.byName.insert(fileName, Located{path, mine, {}, c.trustEpoch()});
            return true;
        }
        case ReplaceResult::Failed:
            c.byName.remove(fileName);
            return fail(cause);
        case ReplaceResult::Changed:
            if (++changes == kWriteAttempts)
                return fail(QStringLiteral("it kept changing while it was written"), true);
            break;
        }
    }
}

QString ProfileStore::WindowsDirectoryPath() const
{
    return m_directory;
}

QString ProfileStore::ProfileFilePath(const QString &fileName)
{
    std::lock_guard lock(m_cache->mutex);
    if (m_directory.isEmpty())
        return {};
    const QString existing = existingMatch(m_directory, fileName);
    return existing.isEmpty() ? m_directory + fileName : existing;
}

QString ProfileStore::MakeRunLogPrivate()
{
    std::lock_guard lock(m_cache->mutex);
    const QString path = m_cache->locate(m_directory, FileNames::RunLog);
    const std::optional<mode_t> was = path.isEmpty() ? std::nullopt : makeOwnerOnly(path);
    if (!was)
        return {};
    const auto octal = [](mode_t mode) {
        return QStringLiteral("%1").arg(uint(mode), 4, 8, QChar(u'0'));
    };
    return QStringLiteral("The run log %1 was open to other users (mode %2); it is now yours "
                          "alone (mode %3): the command lines in it may carry passwords.")
        .arg(path, octal(*was), octal(*was & 0700));
}

bool ProfileStore::EnsureSchedulerDirectory(QString *error)
{
    return makePrivateDirectory(m_directory, error);
}

qint64 ProfileStore::fileReads() const
{
    std::lock_guard lock(m_cache->mutex);
    return m_cache->reads;
}

ProfileStore::ReadScope::ReadScope(ProfileStore &store) : m_store(store)
{
    Cache &c = *m_store.m_cache;
    std::lock_guard lock(c.mutex);
    if (c.scopeDepth++ == 0)
        ++c.scopeEpoch;
}

ProfileStore::ReadScope::~ReadScope()
{
    Cache &c = *m_store.m_cache;
    std::lock_guard lock(c.mutex);
    --c.scopeDepth;
}
