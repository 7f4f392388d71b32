#pragma once

#include <QByteArray>
#include <QString>

// Reading and writing single values of the scheduler's ini files, which live in the
// scheduler's directory (see WindowsDirectoryPath) and are named without a directory.
//
// Files are matched in that directory without regard to letter case, so
// "quorvandelith.ini" and "Quorvandelith.ini" are one file; a new file gets the
// spelling it was asked for. Parsed files are kept in memory and checked against the
// file on disk at every call (its stamp, and its bytes while the stamp is too recent to
// tell), so an edit made between two calls is seen; inside a ProfileReadScope reads check
// each file only once.

// The value of key in section of fileName, trimmed of blanks and cut to its first 499
// characters. The empty text when the file, the section or the key is missing, when the
// value is empty, and when the file cannot be read.
QString GetProfileValue(const QString &section, const QString &key, const QString &fileName);

// Sets key in section of fileName to value, creating the file (and the directory, mode
// 0700), the section and the key as needed; every other line keeps its exact bytes. The
// file is replaced whole through a temporary file and a rename, keeping its permissions,
// so no reader ever sees it half written. A write that would leave the value as it is
// does not touch the file. A file that is not writable is not written. Returns false and
// sets *error (when given) to a description when the write fails.
bool SetProfileValue(const QString &section, const QString &key, const QString &value,
                     const QString &fileName, QString *error = nullptr);

// The scheduler's directory, ending in "/": $QUORVANDELITH_HOME when set, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/quorvandelith. The empty text when neither variable
// gives one. Does not create it.
QString WindowsDirectoryPath();

// The full path of fileName in the scheduler's directory: the existing file whose name
// matches without regard to case (the exact spelling preferred), else the path a new
// file of that name would get. Empty when there is no directory.
QString ProfileFilePath(const QString &fileName);

// Creates the scheduler's directory (mode 0700) if it is missing. Returns false on failure.
bool EnsureSchedulerDirectory(QString *error = nullptr);

// True when the file exists and either no one may write it by its permission bits or
// this process may not. Root ignores permission bits, but a user who took the write bits
// off the batch file means it to stay as it is.
bool IsReadOnlyFile(const QString &path);

// Replaces the file whole with bytes through a temporary file and a rename, keeping its
// permissions, so no reader ever sees it half written and a failed write (a full disk)
// leaves it as it was. With directWriteFallback, a file in a directory where no temporary
// file can be made is rewritten in place instead. Returns false and sets *error (when given)
// on failure.
bool ReplaceFileBytes(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                      bool directWriteFallback = false);

// While one of these lives, GetProfileValue checks each file against the disk at its
// first read only and trusts it afterwards: a stretch of reads with nothing in between
// that could change the file costs one check instead of one per key. Writes always check
// the disk, and keep the trusted copy up to date. Scopes nest; the outermost one counts.
class ProfileReadScope {
public:
    ProfileReadScope();
    ~ProfileReadScope();
    ProfileReadScope(const ProfileReadScope &) = delete;
    ProfileReadScope &operator=(const ProfileReadScope &) = delete;
};

// How often the store has read a file from disk since start (for the benchmarks).
qint64 ProfileFileReads();
