#pragma once

#include <QByteArray>
#include <QtGlobal>

// A process as the kernel knows it: its id and when it started, so that a process id that
// was handed on to another process after the first one ended is not taken for the first.
struct ProcessIdentity {
    qint64 Pid = 0;
    qint64 StartTicks = 0; // clock ticks after boot, from /proc; 0 when unknown
};

// This process.
ProcessIdentity CurrentProcess();

// Whether that very process still runs. A process whose start is unknown counts as running
// while its id is in use.
bool IsRunning(const ProcessIdentity &process);

// The id of the running boot (/proc/sys/kernel/random/boot_id), read once; empty when the
// system does not tell.
QByteArray SystemBootId();
