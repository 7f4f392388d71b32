#include "store/ProfileStore.h"

#include "platform/ErrnoText.h"
#include "store/FileReplace.h"
#include "store/IniDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <time.h>

namespace {

constexpr int kValueLimit = 499;
// A file changed within this time of our last look may have been changed again with the
// same size and time stamp (file systems keep coarse times); such a file is compared byte
// for byte instead of trusting its stamp.
constexpr qint64 kRacyNs = 2'000'000'000;

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const Stamp &) const = default;
};

struct CachedFile {
    Stamp stamp;
    qint64 checkedAtNs = 0;
    QByteArray bytes;
    IniDocument doc;
};
using FilePtr = std::shared_ptr<CachedFile>;

// What a file name stood for at the last check: its path and parsed content (null when
// there was no readable file), trusted without a new check while `epoch` is the current
// read scope's.
struct Located {
    QString path;
    FilePtr file;
    quint64 epoch = 0;
};

qint64 toNs(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return toNs(t);
}

std::optional<Stamp> stampOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_size, toNs(st.st_mtim), toNs(st.st_ctim)};
}

QString existingMatch(const QString &dir, const QString &fileName)
{
    if (stampOf(dir + fileName))
        return dir + fileName;
    const QStringList entries =
        QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir + entry;
    }
    return {};
}

QString cutToLimit(const QString &value)
{
    if (value.size() <= kValueLimit)
        return value;
    // Count characters, not UTF-16 units, and never split a surrogate pair.
    qsizetype units = 0;
    for (int chars = 0; chars < kValueLimit && units < value.size(); ++chars)
        units += (value.at(units).isHighSurrogate() && units + 1 < value.size()) ? 2 : 1;
    return value.left(units);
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
    std::optional<QByteArray> readBytes(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        ++reads;
        QByteArray bytes = file.readAll();
        if (file.error() != QFile::NoError)
            return std::nullopt;
        return bytes;
    }

    // The path of the existing file and its stamp. Keeps the resolution for later calls.
    std::optional<std::pair<QString, Stamp>> locate(const QString &dir, const QString &fileName)
    {
        if (dir.isEmpty())
            return std::nullopt;
        const auto known = resolved.constFind(fileName);
        if (known != resolved.cend()) {
            if (const auto stamp = stampOf(*known))
                return std::make_pair(*known, *stamp);
        }
        const QString path = existingMatch(dir, fileName);
        if (path.isEmpty()) {
            resolved.remove(fileName);
            return std::nullopt;
        }
        resolved.insert(fileName, path);
        if (const auto stamp = stampOf(path))
            return std::make_pair(path, *stamp);
        return std::nullopt;
    }

    // The parsed file as it is on disk now; null when it cannot be read.
    FilePtr load(const QString &path, const Stamp &stamp)
    {
        const auto it = files.constFind(path);
        if (it != files.cend() && (*it)->stamp == stamp) {
            const FilePtr &cached = *it;
            if (cached->checkedAtNs - stamp.mtimeNs > kRacyNs)
                return cached;
            const qint64 checkedAt = nowNs();
            const auto bytes = readBytes(path);
            if (!bytes)
                return nullptr;
            if (*bytes == cached->bytes) {
                cached->checkedAtNs = checkedAt;
                return cached;
            }
        }
        const qint64 checkedAt = nowNs();
        const auto bytes = readBytes(path);
        if (!bytes) {
            files.remove(path);
            return nullptr;
        }
        auto fresh = std::make_shared<CachedFile>(
            CachedFile{stamp, checkedAt, *bytes, IniDocument::parse(*bytes)});
        files.insert(path, fresh);
        return fresh;
    }

    quint64 trustEpoch() const { return scopeDepth > 0 ? scopeEpoch : 0; }

    // The file as it is on disk now, checked whatever the scope says.
    Located check(const QString &dir, const QString &fileName)
    {
        Located located;
        if (const auto found = locate(dir, fileName)) {
            located.path = found->first;
            located.file = load(found->first, found->second);
        }
        located.epoch = trustEpoch();
        byName.insert(fileName, located);
        return located;
    }

    std::recursive_mutex mutex;
    QHash<QString, FilePtr> files;    // full path -> parsed file
    QHash<QString, QString> resolved; // asked name -> full path
    QHash<QString, Located> byName;   // asked name -> last check
    int scopeDepth = 0;
    quint64 scopeEpoch = 0;
    qint64 reads = 0;
};

ProfileStore::ProfileStore(const QString &directory)
    : m_directory(withSlash(directory)), m_cache(std::make_unique<Cache>())
{
}

ProfileStore::~ProfileStore() = default;

QString ProfileStore::DirectoryFromEnvironment()
{
    QString dir = qEnvironmentVariable("QUORVANDELITH_HOME");
    if (dir.isEmpty()) {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty()) {
            const QString home = qEnvironmentVariable("HOME");
            if (home.isEmpty())
                return {};
            config = home + QStringLiteral("/.config");
        }
        dir = config + QStringLiteral("/quorvandelith");
    }
    return withSlash(dir);
}

QString ProfileStore::GetProfileValue(const QString &section, const QString &key,
                                      const QString &fileName)
{
    Cache &c = *m_cache;
    std::lock_guard lock(c.mutex);
    if (c.scopeDepth > 0) {
        const auto known = c.byName.constFind(fileName);
        if (known != c.byName.cend() && known->epoch == c.scopeEpoch)
            return known->file ? cutToLimit(known->file->doc.value(section, key)) : QString();
    }
    const Located located = c.check(m_directory, fileName);
    return located.file ? cutToLimit(located.file->doc.value(section, key)) : QString();
}

bool ProfileStore::SetProfileValue(const QString &section, const QString &key, const QString &value,
                                   const QString &fileName, QString *error)
{
    Cache &c = *m_cache;
    std::lock_guard lock(c.mutex);
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(fileName, why);
        return false;
    };
    QString dirError;
    if (!EnsureSchedulerDirectory(&dirError))
        return fail(dirError);

    IniDocument doc;
    QString path;
    if (const auto found = c.locate(m_directory, fileName)) {
        path = found->first;
        const FilePtr file = c.load(path, found->second);
        if (!file)
            return fail(QStringLiteral("the file cannot be read"));
        doc = file->doc;
    } else {
        path = m_directory + fileName;
    }
    if (!doc.setValue(section, key, value))
        return true;
    if (IsReadOnlyFile(path))
        return fail(QStringLiteral("the file is read-only"));

    const QByteArray bytes = doc.toBytes();
    const qint64 writtenAt = nowNs();
    if (QString cause; !ReplaceFileBytes(path, bytes, &cause)) {
        c.byName.remove(fileName);
        return fail(cause);
    }

    c.resolved.insert(fileName, path);
    if (const auto stamp = stampOf(path)) {
        auto written =
            std::make_shared<CachedFile>(CachedFile{*stamp, writtenAt, bytes, std::move(doc)});
        c.files.insert(path, written);
        c.byName.insert(fileName, Located{path, written, c.trustEpoch()});
    } else {
        c.byName.remove(fileName);
    }
    return true;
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

bool ProfileStore::EnsureSchedulerDirectory(QString *error)
{
    const QString &dir = m_directory;
    if (dir.isEmpty()) {
        if (error)
            *error = QStringLiteral("no directory: neither QUORVANDELITH_HOME nor HOME is set");
        return false;
    }
    if (QFileInfo(dir).isDir())
        return true;
    // Parents as mkdir -p makes them; the directory itself private to the user.
    QDir().mkpath(QFileInfo(dir.chopped(1)).path());
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(dir, ErrnoText(errno));
        return false;
    }
    return true;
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
