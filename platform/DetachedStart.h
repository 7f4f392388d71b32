#pragma once

#include "platform/Failure.h"
#include "platform/Shell.h"

#include <QByteArray>
#include <QString>

#include <vector>

// What starting a process of its own and a command under its watcher share, for Shell.cpp
// and Foreground.cpp.

// Starts file with argv (words) in a session of its own, with stdin on /dev/null, stdout on
// outputFd (/dev/null for -1) and stderr on ours when outputFd is given (else /dev/null),
// statusFd (when not -1) as its fd 3, and the signals' defaults; reaps it whenever it ends.
// pidfd (when given) gets a pidfd of it, opened before it can be reaped (-1 without one).
// The error number of a failed start, else 0.
int SpawnDetached(const QByteArray &file, std::vector<QByteArray> &words, int statusFd = -1,
                  int outputFd = -1, int *pidfd = nullptr);

// The watcher's command line for command and watch (with "--output 1" in the foreground).
// Throws Failure "Cannot start PROGRAM: the watcher ... is missing; ..." when it is not there.
std::vector<QByteArray> WatcherWords(const QString &watcher, const RunWatch &watch,
                                     const StartableCommand &command, bool foreground);

// The failure a first status line of the watcher other than "started" stands for: the
// program could not start ("failed ERRNO"), the row could not be taken ("unrecorded TEXT"),
// or the watcher did not say.
Failure WatcherStartFailure(const QByteArray &line, const QString &watcher, const RunWatch &watch,
                            const StartableCommand &command, const QString &commandLine);

// "File not found" for ENOENT, else the error's text.
QString StartCauseText(int error);
