#pragma once

#include "store/FileReplace.h"

#include <QByteArray>
#include <QString>
#include <ctime>
#include <optional>
#include <sys/types.h>

// The file-system side of the store: finding a name in the scheduler's directory, reading
// a file whole with its stamps, telling why a name gives no readable file, and clearing
// what a killed writer left behind.

// A file time or clock reading in nanoseconds, as FileStamp holds times.
qint64 timeNs(const timespec &t);
// The wall clock, which file times follow.
qint64 nowNs();

// Whether anything (a file, directory or link, even a dangling one) has that path.
bool entryExists(const QString &path);

// The entry in dir named fileName without regard to case, exact spelling first, then a
// file before anything else of that name. Empty when there is none.
QString existingMatch(const QString &dir, const QString &fileName);

// Why an existing entry gives no readable file, for the open's error.
QString unreadableCause(const QString &path, int error);

struct FileRead {
    bool opened = false;
    QByteArray bytes;
    std::optional<FileStamp> before; // as opened
    std::optional<FileStamp> after;  // as left
    int error = 0;
};

// The whole file with its stamp as opened and as left, so that a read torn by a writer
// shows; opened without blocking, so that a FIFO of that name cannot hold the scan up.
FileRead readWhole(const QString &path);

// Creates dir (ending in "/"), parents as mkdir -p makes them and dir itself mode 0700, if
// it is missing. Returns false and sets *error (when given) on failure; the empty dir fails.
bool makePrivateDirectory(const QString &dir, QString *error);

// Removes our temporary files in dir that a killed writer left: our name pattern, regular,
// owned by this user, changed more than a minute ago.
void removeStaleTemporaryFiles(const QString &dir);

// Takes the group's and others' permission bits off path when it names a regular file of
// this user's (a link is not followed). The mode it had, when it took any off; else none.
std::optional<mode_t> makeOwnerOnly(const QString &path);
