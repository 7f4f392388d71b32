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
