#pragma once

#include "platform/SchedulerPlaces.h"
#include "store/ProfileStore.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>

// What the exports (--export systemd, --export cronjob) share: the batch file they read and
// the files of their own they write, rewrite and remove.

void sayLine(FILE *to, const QString &line);

struct ExportSource {
    SchedulerPlaces Places;
    std::unique_ptr<ProfileStore> Store;
    QString BatchFile;      // absolute
    QString BatchDirectory; // absolute
};

// The scheduler's batch file as an export reads it; none, said on stderr, when there is no
// place for it or it is unreadable or untrusted. A missing file is a source of no batches.
std::optional<ExportSource> OpenExportSource();

// The directory to write into (made when missing), absolute; none, said on stderr, when it
// cannot be made.
std::optional<QString> OutputDirectory(const QString &directory);

// A file of ours: a regular file (not a link) whose first line starts with mark and ",".
bool IsOurFile(const QString &path, const QString &mark);

// Writes text whole (a temporary file and a rename) unless a file is there that is not
// ours: then, as when it cannot be written, false with *error saying why.
bool WriteOurFile(const QString &path, const QString &mark, const QString &text, QString *error);

// Removes the files of directory whose names namePattern matches whole, that are ours and
// not in kept; says each on stdout ("removed PATH") or stderr. Returns the names removed;
// *failed is set when one could not be.
QStringList RemoveStaleFiles(const QString &directory, const QString &namePattern,
                             const std::set<QString> &kept, const QString &mark, bool *failed);
