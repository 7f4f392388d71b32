#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes of the batch file, shared by the store and the editor.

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
