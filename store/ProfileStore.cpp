#include "store/ProfileStore.h"

#include "store/IniDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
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

std::mutex g_mutex;
QHash<QString, CachedFile> g_files;    // full path -> parsed file
QHash<QString, QString> g_resolved;    // directory + asked name -> full path
qint64 g_reads = 0;

qint64 toNs(const timespec &t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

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

// The path of the file and its stamp, when it exists. Keeps the resolution for later calls.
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
const CachedFile *load(const QString &path, const Stamp &stamp)
{
    auto it = g_files.find(path);
    if (it != g_files.end() && it->stamp == stamp) {
        if (it->checkedAtNs - stamp.mtimeNs > kRacyNs)
            return &*it;
        const qint64 checkedAt = nowNs();
        const auto bytes = readBytes(path);
        if (!bytes)
            return nullptr;
        if (*bytes == it->bytes) {
            it->checkedAtNs = checkedAt;
            return &*it;
        }
    }
    const qint64 checkedAt = nowNs();
    const auto bytes = readBytes(path);
    if (!bytes) {
        g_files.remove(path);
        return nullptr;
    }
    CachedFile fresh{stamp, checkedAt, *bytes, IniDocument::parse(*bytes)};
    return &*g_files.insert(path, std::move(fresh));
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

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

QString GetProfileValue(const QString &section, const QString &key, const QString &fileName)
{
    std::lock_guard lock(g_mutex);
    const auto found = locate(fileName);
    if (!found)
        return {};
    const CachedFile *file = load(found->first, found->second);
    return file ? cutToLimit(file->doc.value(section, key)) : QString();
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
        const CachedFile *file = load(path, found->second);
        if (!file)
            return fail(QStringLiteral("the file cannot be read"));
        doc = file->doc;
    } else {
        path = WindowsDirectoryPath() + fileName;
    }
    if (!doc.setValue(section, key, value))
        return true;
    if (QFileInfo::exists(path) && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return fail(errnoText());

    const QByteArray bytes = doc.toBytes();
    const qint64 writtenAt = nowNs();
    QSaveFile out(path);
    // Unbuffered: a buffered write that fails only when flushed (full disk) still commits,
    // replacing the file with a truncated one and reporting success.
    const auto mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (!out.open(mode) || out.write(bytes) != bytes.size() || !out.commit())
        return fail(out.errorString());

    g_resolved.insert(WindowsDirectoryPath() + u'\n' + fileName, path);
    if (const auto stamp = stampOf(path))
        g_files.insert(path, CachedFile{*stamp, writtenAt, bytes, std::move(doc)});
    return true;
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

qint64 ProfileFileReads()
{
    std::lock_guard lock(g_mutex);
    return g_reads;
}
