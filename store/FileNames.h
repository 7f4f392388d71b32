#pragma once

#include <QString>

// The files of the scheduler, named without a directory; the profile store finds
// them in the scheduler's directory without regard to letter case.
namespace FileNames {
inline const QString BatchFile = QStringLiteral("Quorvandelith.ini");
inline const QString RunLog = QStringLiteral("Quorvandeli.Log");
// Ours beside them: per-batch options the batch file's format never sees (BatchOptions.h).
inline const QString OptionsFile = QStringLiteral("Quorvandelith.options");
// Our advisory locks, beside them: one scheduler per directory, one scan at a time.
inline const QString InstanceLock = QStringLiteral(".quorvandelith.lock");
inline const QString ScanLock = QStringLiteral(".quorvandelith-scan.lock");
// The running scheduler's doorbell, which the watchers of its commands ring: the kind of
// socket that LocalSocketPath (platform/Doorbell.h) places, .quorvandelith-ends.socket.
inline const QString EndsSocket = QStringLiteral("-ends");
// The desktop program's own choices (catching up missed runs), beside them.
inline const QString DesktopSettings = QStringLiteral("quorvandelith-desktop.conf");
} // namespace FileNames
