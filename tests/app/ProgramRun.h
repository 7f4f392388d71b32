#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <grp.h>
#include <unistd.h>

// Running the program itself over a private scheduler directory, as a user would.

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline QProcessEnvironment environmentFor(const TempHome &home, const char *fakeTime = nullptr)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
    if (fakeTime) {
        env.insert(QStringLiteral("LD_PRELOAD"),
                   QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"));
        env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@") + QString::fromLatin1(fakeTime));
        // The running time since boot moves with it, as it does when days really pass
        // between two runs; a test of a clock set wrong fakes the wall clock alone.
        // The sanitizer runtime must otherwise be the first library loaded.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
    }
    return env;
}

// nobody and nogroup on Debian: a user and a group that the test's user is not.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// asUser: run as that user (the test must run as root).
inline Result run(const QStringList &args, const QProcessEnvironment &env, uid_t asUser = uid_t(-1))
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (asUser != uid_t(-1)) {
        p.setChildProcessModifier([asUser] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(asUser) != 0)
                ::_exit(126);
        });
    }
    p.start(QStringLiteral(QV_BINARY), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Starts --headless over home; false when it does not start.
inline bool startHeadless(QProcess &p, const TempHome &home)
{
    p.setProcessEnvironment(environmentFor(home));
    p.start(QStringLiteral(QV_BINARY), {QStringLiteral("--headless")});
    return p.waitForStarted();
}

// Waits until the instance lock of home names p, the sign that a started scheduler is up.
inline bool holdsTheDirectory(const QProcess &p, const TempHome &home)
{
    const QByteArray pid = QByteArray::number(p.processId());
    return QTest::qWaitFor(
        [&] { return home.read(QStringLiteral(".quorvandelith.lock")).trimmed() == pid; }, 20000);
}

// Starts --headless over home and waits until the instance lock names it.
inline bool startHeadlessHoldingTheDirectory(QProcess &p, const TempHome &home)
{
    return startHeadless(p, home) && holdsTheDirectory(p, home);
}

// Batches due at any time that each append their number to counter.
inline QByteArray appendingBatches(int count, const QString &counter)
{
    QByteArray out;
    for (int n = 1; n <= count; ++n) {
        out += QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=sh -c \"echo %1 >> '%2'\"\r\n"
                              "StartTime=00:00\r\n")
                   .arg(n)
                   .arg(counter)
                   .toUtf8();
        for (int day = 1; day <= 7; ++day)
            out += QStringLiteral("ExecuteDay %1=%1\r\n").arg(day).toUtf8();
    }
    return out;
}
