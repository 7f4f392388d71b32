#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <sys/types.h>
#include <unistd.h>

// The office processes seen through /proc, for the tests and the benchmarks alike.

// The soffice.bin processes that are children of this process.
inline QSet<pid_t> OfficeChildren()
{
    QSet<pid_t> found;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid ...
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[1].toInt() != ::getpid() || fields[0] == "Z")
            continue;
        if (text.contains("(soffice.bin)"))
            found.insert(pid);
    }
    return found;
}

// The processes whose command line contains text (zombies excluded).
inline QList<pid_t> ProcessesWithArgument(const QString &text)
{
    QList<pid_t> found;
    const QByteArray needle = text.toUtf8();
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok || pid == ::getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}
