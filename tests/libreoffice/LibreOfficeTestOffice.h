#pragma once

#include "OfficeProcesses.h"

#include <QProcess>
#include <QString>
#include <QtGlobal>
#include <QtTest>
#include <signal.h>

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

// Starts the program with args, its batch file in home and its offices' profiles under
// cache.
inline void StartProgram(QProcess &program, const QString &home, const QString &cache,
                         const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QV_BINARY), args);
}

// Runs the program's --scan with its batch file in home and its offices' profiles under
// cache; the scan must end normally within timeoutMs and write nothing to stderr.
inline void RunScan(const QString &home, const QString &cache, int timeoutMs, int exitCode,
                    const QByteArray &expectedErr)
{
    QProcess scan;
    StartProgram(scan, home, cache, {QStringLiteral("--scan")});
    QVERIFY2(scan.waitForFinished(timeoutMs), "the scan did not end");
    const QByteArray err = scan.readAllStandardError();
    QVERIFY2(scan.exitStatus() == QProcess::NormalExit, err.constData());
    QCOMPARE(err, expectedErr);
    QCOMPARE(scan.exitCode(), exitCode);
}
