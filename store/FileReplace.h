#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

// Whole-file writes of the scheduler's files, shared by the store and the editor.

// One version of a file on disk: which file it is (device and inode), its size and times,
// its owner and mode. Any change to the file gives another stamp, except a change within one
// tick of the file system's clock that keeps the size.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const FileStamp &) const = default;
};

// The stamp of the regular file that path names, links followed; none when there is none.
std::optional<FileStamp> StampOf(const QString &path);
// The same for an open file.
std::optional<FileStamp> StampOfOpenFile(int fd);

// True when the file exists and either no one may write it by its permission bits or
// this process may not. Root ignores permission bits, but a user who took the write bits
// off the batch file means it to stay as it is.
bool IsReadOnlyFile(const QString &path);

enum class ReplaceResult {
    Replaced, // the file now holds the new bytes; *written has its stamp
    Changed,  // the file was not the expected version: nothing written, nothing lost
    Failed,   // *error says why; the file is as it was
};

// Replaces the file at path (a link is followed to its file) with bytes, provided that it is
// still the version `expected` (no file at all when expected is empty). The bytes go to a
// temporary file beside it, named like the file with "." and six letters or digits after
// it, which takes the owner and group (as far as this process may give them; root always
// can) and the mode of the file it replaces, reaches the disk, and is then swapped in
// atomically; the directory is synced afterwards. The check against `expected` is made right
// before the swap and again on the file that the swap took out, which is held under a write
// lease meanwhile where the system grants one: a file replaced by another writer in between,
// or opened by one, is put back and Changed returned. Readers never see a half-written file.
// With ownerOnly, the new file is readable and writable by its owner alone (mode 0600 when
// new, else the old mode without the group's and others' bits), whatever the umask.
ReplaceResult ReplaceFileVersion(const QString &path, const QByteArray &bytes,
                                 const std::optional<FileStamp> &expected, FileStamp *written,
                                 QString *error, bool ownerOnly = false);

// Replaces the file whole with bytes in the same way, whatever version it is now (the
// caller has checked), so no reader ever sees it half written and a failed write (a full
// disk) leaves it as it was. With directWriteFallback, a file in a directory where no
// temporary file can be made is rewritten in place instead. Returns false and sets *error
// (when given) on failure.
bool ReplaceFileBytes(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                      bool directWriteFallback = false);

// True when name is that of a temporary file made for fileName by the functions above
// (fileName matched without regard to letter case).
bool IsTemporaryFileName(const QString &name, const QString &fileName);
