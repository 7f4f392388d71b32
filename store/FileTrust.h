#pragma once

#include <QString>

// Whether someone other than this user may change a file or directory, and so choose the
// commands that this user's scheduler runs. Trusted: owned by this user or root, writable
// by no other user, and group-writable only for this user's own private group (the user's
// primary group, with no other member), as cron and ssh judge such files.
// The empty text when path is trusted or does not exist; else why not and the fix, as in
// "/home/a/x may be changed by other users (it is writable by every user). Fix: chmod go-w
// /home/a/x". Links are followed.
QString UntrustedReason(const QString &path);

// Whether path is fit to be one of the scheduler's own files (the run log, the run history
// and its companions), which it writes without a second thought: the empty text when it does
// not exist or is a regular file of this user's that no one else may change; else why not and
// the fix, as in "/home/a/x is a symbolic link; the scheduler writes only a regular file of
// its own there. Fix: rm /home/a/x". A link is not followed: a link put in its place would
// make the scheduler write wherever it points.
QString NotOwnFileReason(const QString &path);
