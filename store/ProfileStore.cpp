#include "store/ProfileStore.h"

#include "store/IniDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

std::recursive_mutex g_mutex;
QHash<QString, FilePtr> g_files;    // full path -> parsed file
QHash<QString, QString> g_resolved; // directory + asked name -> full path
QHash<QString, Located> g_byName;   // asked name -> last check
int g_scopeDepth = 0;
quint64 g_scopeEpoch = 0;
qint64 g_reads = 0;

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

std::optional<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    ++g_reads;
    QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        return std::nullopt;
    return bytes;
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

// The path of the existing file and its stamp. Keeps the resolution for later calls.
std::optional<std::pair<QString, Stamp>> locate(const QString &fileName)
{
    const QString dir = WindowsDirectoryPath();
    if (dir.isEmpty())
        return std::nullopt;
    const QString key = dir + u'\n' + fileName;
    const auto known = g_resolved.constFind(key);
    if (known != g_resolved.cend()) {
        if (const auto stamp = stampOf(*known))
            return std::make_pair(*known, *stamp);
    }
    const QString path = existingMatch(dir, fileName);
    if (path.isEmpty()) {
        g_resolved.remove(key);
        return std::nullopt;
    }
    g_resolved.insert(key, path);
    if (const auto stamp = stampOf(path))
        return std::make_pair(path, *stamp);
    return std::nullopt;
}

// The parsed file as it is on disk now; null when it cannot be read.
FilePtr load(const QString &path, const Stamp &stamp)
{
    const auto it = g_files.constFind(path);
    if (it != g_files.cend() && (*it)->stamp == stamp) {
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
        g_files.remove(path);
        return nullptr;
    }
    auto fresh = std::make_shared<CachedFile>(
        CachedFile{stamp, checkedAt, *bytes, IniDocument::parse(*bytes)});
    g_files.insert(path, fresh);
    return fresh;
}

quint64 trustEpoch()
{
    return g_scopeDepth > 0 ? g_scopeEpoch : 0;
}

// The file as it is on disk now, checked whatever the scope says.
Located check(const QString &fileName)
{
    Located located;
    if (const auto found = locate(fileName)) {
        located.path = found->first;
        located.file = load(found->first, found->second);
    }
    located.epoch = trustEpoch();
    g_byName.insert(fileName, located);
    return located;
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

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString GetProfileValue(const QString &section, const QString &key, const QString &fileName)
{
    std::lock_guard lock(g_mutex);
    if (g_scopeDepth > 0) {
        const auto known = g_byName.constFind(fileName);
        if (known != g_byName.cend() && known->epoch == g_scopeEpoch)
            return known->file ? cutToLimit(known->file->doc.value(section, key)) : QString();
    }
    const Located located = check(fileName);
    return located.file ? cutToLimit(located.file->doc.value(section, key)) : QString();
}

bool SetProfileValue(const QString &section, const QString &key, const QString &value,
                     const QString &fileName, QString *error)
{
    std::lock_guard lock(g_mutex);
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
    if (const auto found = locate(fileName)) {
        path = found->first;
        const FilePtr file = load(path, found->second);
        if (!file)
            return fail(QStringLiteral("the file cannot be read"));
        doc = file->doc;
    } else {
        path = WindowsDirectoryPath() + fileName;
    }
    if (!doc.setValue(section, key, value))
        return true;
    if (IsReadOnlyFile(path))
        return fail(QStringLiteral("the file is read-only"));

    const QByteArray bytes = doc.toBytes();
    const qint64 writtenAt = nowNs();
    if (QString cause; !ReplaceFileBytes(path, bytes, &cause)) {
        g_byName.remove(fileName);
        return fail(cause);
    }

    g_resolved.insert(WindowsDirectoryPath() + u'\n' + fileName, path);
    if (const auto stamp = stampOf(path)) {
        auto written =
            std::make_shared<CachedFile>(CachedFile{*stamp, writtenAt, bytes, std::move(doc)});
        g_files.insert(path, written);
        g_byName.insert(fileName, Located{path, written, trustEpoch()});
    } else {
        g_byName.remove(fileName);
    }
    return true;
}

bool ReplaceFileBytes(const QString &path, const QByteArray &bytes, QString *error,
                      bool directWriteFallback)
{
    QSaveFile out(path);
    out.setDirectWriteFallback(directWriteFallback);
    // Unbuffered: a buffered write that fails only when flushed (full disk) still commits,
    // replacing the file with a truncated one and reporting success.
    if (out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
        out.write(bytes) == bytes.size() && out.commit())
        return true;
    if (error)
        *error = out.errorString();
    return false;
}

QString WindowsDirectoryPath()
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
    if (!dir.endsWith(u'/'))
        dir.append(u'/');
    return dir;
}

QString ProfileFilePath(const QString &fileName)
{
    std::lock_guard lock(g_mutex);
    const QString dir = WindowsDirectoryPath();
    if (dir.isEmpty())
        return {};
    const QString existing = existingMatch(dir, fileName);
    return existing.isEmpty() ? dir + fileName : existing;
}

bool EnsureSchedulerDirectory(QString *error)
{
    const QString dir = WindowsDirectoryPath();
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
            *error = QStringLiteral("cannot create %1: %2").arg(dir, errnoText());
        return false;
    }
    return true;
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

ProfileReadScope::ProfileReadScope()
{
    std::lock_guard lock(g_mutex);
    if (g_scopeDepth++ == 0)
        ++g_scopeEpoch;
}

ProfileReadScope::~ProfileReadScope()
{
    std::lock_guard lock(g_mutex);
    --g_scopeDepth;
}

qint64 ProfileFileReads()
{
    std::lock_guard lock(g_mutex);
    return g_reads;
}
