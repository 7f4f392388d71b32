/*
 * Identifies processes and moments so that they can be compared later. Pids are reused, so a
 * process is known by its pid and its start ticks from /proc; a time since boot means something
 * only within one boot, so it travels with the boot's id.
 */
#include "platform/Processes.h"
#include "platform/Clock.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

// Field 22 of /proc/PID/stat; the command name before it may hold blanks and parentheses,
// so the fields are counted from the last ')'.
qint64 startTicksOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name: state is field 3, start time field 22.
    constexpr int StartField = 22 - 3;
    // The text after ") " begins with field 3 at index 0, which puts field 22 at index 19.
    return fields.size() > StartField ? fields[StartField].toLongLong() : 0;
}

} // namespace

ProcessIdentity CurrentProcess()
{
    static const ProcessIdentity self{qint64(::getpid()), startTicksOf(::getpid())};
    return self;
}

bool IsRunning(const ProcessIdentity &process)
{
    if (process.Pid <= 0)
        return false;
    // Only ESRCH proves the process gone; a refusal for lack of permission means that it exists.
    if (::kill(pid_t(process.Pid), 0) != 0 && errno == ESRCH)
        return false;
    if (process.StartTicks == 0)
        return true;
    const qint64 ticks = startTicksOf(process.Pid);
    // Ticks that cannot be read count as running: only a different start time shows that the pid
    // was reused.
    return ticks == 0 || ticks == process.StartTicks;
}

QByteArray SystemBootId()
{
    static const QByteArray id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? file.read(64).trimmed() : QByteArray();
    }();
    return id;
}

BootTime SystemClock::bootTime() const
{
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return {};
    // Whole milliseconds: 12 s and 345678901 ns give 12345.
    return {SystemBootId(), qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000};
}
