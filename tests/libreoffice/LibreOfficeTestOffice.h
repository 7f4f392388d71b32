#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <QtTest>
#include <signal.h>
#include <unistd.h>

// The soffice.bin processes that are children of this test process.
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

// Sets an environment variable while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

// Runs the program's --scan with its batch file in home and its offices' profiles under
// cache; the scan must end normally within timeoutMs and write nothing to stderr.
inline void RunScan(const QString &home, const QString &cache, int timeoutMs, int exitCode,
                    const QByteArray &expectedErr)
{
    QProcess scan;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    scan.setProcessEnvironment(env);
    scan.start(QStringLiteral(QV_BINARY), {QStringLiteral("--scan")});
    QVERIFY2(scan.waitForFinished(timeoutMs), "the scan did not end");
    const QByteArray err = scan.readAllStandardError();
    QVERIFY2(scan.exitStatus() == QProcess::NormalExit, err.constData());
    QCOMPARE(err, expectedErr);
    QCOMPARE(scan.exitCode(), exitCode);
}
