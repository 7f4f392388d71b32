#pragma once

#include <QString>

// The two files of the scheduler, named without a directory; the profile store finds
// them in the scheduler's directory without regard to letter case.
namespace FileNames {
inline const QString BatchFile = QStringLiteral("Quorvandelith.ini");
inline const QString RunLog = QStringLiteral("Quorvandeli.Log");
// The spelling the script editor uses for the batch file: the same file.
inline const QString EditorBatchFile = QStringLiteral("quorvandelith.ini");
} // namespace FileNames
