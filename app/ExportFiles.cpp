/*
 * Finds the batch file an export reads, and writes, rewrites and removes the export's own files.
 * Ownership is read from the file itself: its first line must begin with the caller's mark and a
 * comma, so the text handed to WriteOurFile has to start that way, or a later export will neither
 * rewrite nor remove the file. Both exports open the source, make the output directory, write, and
 * remove stale files last.
 */
#include "app/ExportFiles.h"

#include "store/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

void sayLine(FILE *to, const QString &line)
{
    std::fprintf(to, "%s\n", line.toLocal8Bit().constData());
}

std::optional<ExportSource> OpenExportSource()
{
    ExportSource source;
    source.Places = SchedulerPlaces::fromEnvironment();
    if (source.Places.batchDirectory.isEmpty()) {
        sayLine(stderr,
                QStringLiteral("quorvandelith: no batch file: neither QUORVANDELITH_HOME nor HOME "
                               "is set"));
        return std::nullopt;
    }
    source.Store = std::make_unique<ProfileStore>(source.Places.batchDirectory);
    // Made absolute because the mark and the names of the exported files are formed from these
    // paths, and must not vary with the working directory.
    source.BatchFile =
        QFileInfo(source.Store->ProfileFilePath(FileNames::BatchFile)).absoluteFilePath();
    source.BatchDirectory = QFileInfo(source.BatchFile).absolutePath();
    QString problem;
    const ProfileStore::FileState state =
        source.Store->CheckProfileFile(FileNames::BatchFile, &problem);
    if (state == ProfileStore::FileState::Unreadable ||
        state == ProfileStore::FileState::Untrusted) {
        sayLine(stderr, QStringLiteral("quorvandelith: nothing exported: ") + problem);
        return std::nullopt;
    }
    return source;
}

std::optional<QString> OutputDirectory(const QString &directory)
{
    const QString path = QDir(directory).absolutePath();
    // mkpath makes missing parents too, and succeeds when the directory is already there.
    if (!QDir().mkpath(path)) {
        sayLine(stderr, QStringLiteral("quorvandelith: cannot make the directory %1").arg(path));
        return std::nullopt;
    }
    return path;
}

bool IsOurFile(const QString &path, const QString &mark)
{
    const QFileInfo info(path);
    // isFile() follows links, so without the first test a link to one of our files would pass as
    // ours.
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The comma closes the mark: a first line starting "M2," does not pass for mark "M". An empty
    // file is not ours either.
    return QString::fromUtf8(file.readLine()).startsWith(mark + u',');
}

bool WriteOurFile(const QString &path, const QString &mark, const QString &text, QString *error)
{
    const QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !IsOurFile(path, mark)) {
        *error = QStringLiteral("it is there and was not written by this export; it is left "
                                "alone");
        return false;
    }
    QSaveFile file(path);
    // QSaveFile replaces the target only at commit, so a failure in any of the three steps leaves
    // an earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QStringList RemoveStaleFiles(const QString &directory, const QString &namePattern,
                             const std::set<QString> &kept, const QString &mark, bool *failed)
{
    // Anchored at both ends, so that a copy such as NAME.yaml.bak is not matched.
    const QRegularExpression ourName(QRegularExpression::anchoredPattern(namePattern));
    QStringList removed;
    for (const QString &name : QDir(directory).entryList(QDir::Files | QDir::System)) {
        const QString path = directory + u'/' + name;
        // Ordered so that only files with a matching name that are not kept are opened to look for
        // the mark.
        if (!ourName.match(name).hasMatch() || kept.count(name) || !IsOurFile(path, mark))
            continue;
        // An enabling link of a systemd timer goes with it.
        const QString link = directory + QStringLiteral("/timers.target.wants/") + name;
        // symLinkTarget() gives an absolute path, so directory must be absolute, as
        // OutputDirectory returns it, for the two to compare equal. A link that points elsewhere
        // stays.
        if (QFileInfo(link).isSymLink() && QFileInfo(link).symLinkTarget() == path)
            QFile::remove(link);
        // The flag is only ever set here, never cleared, so a failure noted earlier by the caller
        // survives.
        if (!QFile::remove(path)) {
            *failed = true;
            sayLine(stderr, QStringLiteral("quorvandelith: cannot remove %1").arg(path));
            continue;
        }
        sayLine(stdout, QStringLiteral("removed %1").arg(path));
        removed << name;
    }
    return removed;
}
