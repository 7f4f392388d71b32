#include "store/FileReplace.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

bool IsReadOnlyFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::access(name.constData(), W_OK) != 0;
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
