#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QProcessEnvironment environmentFor(const TempHome &home, const char *fakeTime = nullptr)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
    if (fakeTime) {
        env.insert(QStringLiteral("LD_PRELOAD"),
                   QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"));
        env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@") + QString::fromLatin1(fakeTime));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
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
Result run(const QStringList &args, const QProcessEnvironment &env, uid_t asUser = uid_t(-1))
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

} // namespace

class TestConsoleModes : public QObject {
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void scanRunsDueBatches();
    void scanFailureExitsOne();
    void scanReadsFilesAsTheirAuthorsMeant();
    void headlessStopsOnSignal_data();
    void headlessStopsOnSignal();
    void unreadableBatchFileFailsTheScan_data();
    void unreadableBatchFileFailsTheScan();
    void batchFileOthersMayChangeRunsNothing_data();
    void batchFileOthersMayChangeRunsNothing();
    void staleTemporaryFilesRemovedAtStart();
};

void TestConsoleModes::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outStart");
    QTest::addColumn<QByteArray>("errContains");
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("Quorvandelith 2.0\n")
                             << QByteArray();
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: ") << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QByteArray()
                                    << QByteArray("Unknown option 'frobnicate'");
    QTest::newRow("stray argument")
        << QStringList{"now"} << 2 << QByteArray() << QByteArray("unexpected argument 'now'");
    QTest::newRow("two modes") << QStringList{"--scan", "--headless"} << 2 << QByteArray()
                               << QByteArray("exclude each other");
    QTest::newRow("json without check")
        << QStringList{"--json"} << 2 << QByteArray() << QByteArray("--json goes with --check");
}

void TestConsoleModes::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outStart);
    QFETCH(QByteArray, errContains);
    TempHome home;
    const Result r = run(args, environmentFor(home));
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.out.startsWith(outStart), r.out.constData());
    QVERIFY2(r.err.contains(errContains), r.err.constData());
}

void TestConsoleModes::scanRunsDueBatches()
{
    TempHome home;
    const QString marker = home.file(QStringLiteral("marker"));
    home.write(
        QStringLiteral("Quorvandelith.ini"),
        QStringLiteral(
            "[Batch 1]\r\nType=DOS\r\nExecuteMacro=touch \"%1\"\r\nStartTime=02:30\r\nExecuteDay "
            "1=3\r\n"
            "[Batch "
            "2]\r\nType=DOS\r\nExecuteMacro=no-such-program-qv\r\nStartTime=02:30\r\nExecuteDay "
            "1=3\r\n"
            "[Batch 3]\r\nType=DOS\r\nExecuteMacro=later\r\nStartTime=03:00\r\nExecuteDay 1=3\r\n")
            .arg(marker)
            .toUtf8());
    const Result r = run({"--scan"}, environmentFor(home, "2026-12-15 02:30:00"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray("Started: 12-15-2026 KL. 02:30:00\nMinutes used:  0\nFinished: "
                               "12-15-2026 KL. 02:30:00\n"
                               "Started: 12-15-2026 KL. 02:30:00\nMinutes used:  0\nFinished: "
                               "12-15-2026 KL. 02:30:00\n"));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    QCOMPARE(home.read(QStringLiteral("Quorvandeli.Log")),
             QByteArray("[Batch 2]\r\nno-such-program-qv=File not found: no-such-program-qv\r\n"));
    const QByteArray ini = home.read(QStringLiteral("Quorvandelith.ini"));
    QCOMPARE(ini.count("LastBatch= 3\r\n"), 2);
    QCOMPARE(ini.count("LastBatch=0\r\n"), 1);

    // A second scan the same day runs nothing.
    const Result again = run({"--scan"}, environmentFor(home, "2026-12-15 02:40:00"));
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QByteArray());
}

void TestConsoleModes::scanFailureExitsOne()
{
    TempHome home;
    home.write(QStringLiteral("Quorvandelith.ini"),
               "[Batch 1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=\r\nExecuteDay 1=3\r\n");
    const Result r = run({"--scan"}, environmentFor(home, "2026-12-15 02:30:00"));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.err, QByteArray("Type mismatch\n"));
}

// An LF file as written for Windows: blanks inside the brackets, quoted values, an unquoted
// program path with a blank, and a "[" line without "]" that is no header.
void TestConsoleModes::scanReadsFilesAsTheirAuthorsMeant()
{
    TempHome home;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("My Tools")));
    const QString script = home.file(QStringLiteral("My Tools/mark.sh"));
    home.write(QStringLiteral("My Tools/mark.sh"), "#!/bin/sh\nprintf '%s' \"$2\" > \"$1\"\n");
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString marker = home.file(QStringLiteral("marker"));
    home.write(QStringLiteral("Quorvandelith.ini"),
               QStringLiteral("[ Batch 1 ]\nType=\"DOS\"\nExecuteMacro=%1 %2 'it ran'\n"
                              "StartTime=\"02:30\"\nExecuteDay 1='3'\n"
                              "[Batch 2\nType=DOS\nExecuteMacro=false\n")
                   .arg(script, marker)
                   .toUtf8());
    const Result r = run({"--scan"}, environmentFor(home, "2026-12-15 02:30:00"));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("Started: 12-15-2026 KL. 02:30:00\nMinutes used:  0\nFinished: "
                               "12-15-2026 KL. 02:30:00\n"));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return home.read(QStringLiteral("marker")) == "'it"; }, 10000));
    QVERIFY(!QFile::exists(home.file(QStringLiteral("Quorvandeli.Log"))));
    // Written into the section as found; the unclosed header's lines stay in it.
    QCOMPARE(home.read(QStringLiteral("Quorvandelith.ini")),
             QStringLiteral("[ Batch 1 ]\nType=\"DOS\"\nExecuteMacro=%1 %2 'it ran'\n"
                            "StartTime=\"02:30\"\nExecuteDay 1='3'\n"
                            "[Batch 2\nType=DOS\nExecuteMacro=false\nLastBatch= 3\n")
                 .arg(script, marker)
                 .toUtf8());
}

void TestConsoleModes::headlessStopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestConsoleModes::headlessStopsOnSignal()
{
    QFETCH(int, signal);
    TempHome home;
    home.write(
        QStringLiteral("Quorvandelith.ini"),
        "[Batch 1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=00:00\r\nExecuteDay 1=1\r\n");
    QProcess p;
    p.setProcessEnvironment(environmentFor(home));
    p.start(QStringLiteral(QV_BINARY), {QStringLiteral("--headless")});
    QVERIFY(p.waitForStarted());
    // Give it time to install its handlers; no scan comes before the first interval.
    QTest::qWait(1500);
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(home.read(QStringLiteral("Quorvandelith.ini")).contains("LastBatch"), false);
}

void TestConsoleModes::unreadableBatchFileFailsTheScan_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a directory") << "directory"
                                 << "it is a directory";
    QTest::newRow("a link to nothing") << "dangling"
                                       << "it is a link to a file that does not exist";
    QTest::newRow("a link loop") << "loop"
                                 << "Too many levels of symbolic links";
    QTest::newRow("no permission") << "unreadable"
                                   << "Permission denied";
}

// Not "no batches": the scan fails, says why on stderr, and --scan exits 1.
void TestConsoleModes::unreadableBatchFileFailsTheScan()
{
    QFETCH(QString, setup);
    QFETCH(QString, cause);
    TempHome home;
    const QString ini = home.file(QStringLiteral("Quorvandelith.ini"));
    uid_t asUser = uid_t(-1);
    if (setup == u"directory") {
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Quorvandelith.ini")));
    } else if (setup == u"dangling") {
        QVERIFY(QFile::link(home.file(QStringLiteral("gone.ini")), ini));
    } else if (setup == u"loop") {
        QVERIFY(QFile::link(home.file(QStringLiteral("b")), ini));
        QVERIFY(QFile::link(ini, home.file(QStringLiteral("b"))));
    } else {
        home.write(QStringLiteral("Quorvandelith.ini"), "[Batch 1]\r\nType=DOS\r\n");
        QVERIFY(QFile::setPermissions(ini, {}));
        // Root reads every file: the scan runs as another user then, in a directory of its own.
        if (::geteuid() == 0) {
            asUser = kOtherUser;
            for (const QString &path : {home.path(), ini})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherGroup), 0);
        }
    }
    const Result r = run({"--scan"}, environmentFor(home), asUser);
    QCOMPARE(
        r.err,
        QStringLiteral("Nothing was run: %1 cannot be read (%2)\n").arg(ini, cause).toLocal8Bit());
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
}

void TestConsoleModes::batchFileOthersMayChangeRunsNothing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // %1 the batch file, %2 its directory
    QTest::newRow("file writable by every user")
        << "file 0666"
        << "%1 may be changed by other users (it is writable by every user). Fix: chmod go-w %1";
    QTest::newRow("directory writable by every user")
        << "directory 0777"
        << "%2 may be changed by other users (it is writable by every user). Fix: chmod go-w %2";
    // Root only: a root scan in a user's directory neither runs the user's commands nor
    // takes the file over.
    QTest::newRow("file of another user")
        << "owner nobody"
        << "%1 may be changed by other users (it belongs to the user nobody). Fix: chown root %1";
}

void TestConsoleModes::batchFileOthersMayChangeRunsNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    if (setup.startsWith(u"owner") && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    TempHome home;
    const QString ini = home.file(QStringLiteral("Quorvandelith.ini"));
    const QString marker = home.file(QStringLiteral("marker"));
    const QByteArray batches =
        QStringLiteral("[Batch 1]\r\nType=DOS\r\nExecuteMacro=touch \"%1\"\r\nStartTime=02:30\r\n"
                       "ExecuteDay 1=3\r\n")
            .arg(marker)
            .toUtf8();
    home.write(QStringLiteral("Quorvandelith.ini"), batches);
    if (setup == u"file 0666")
        QCOMPARE(::chmod(QFile::encodeName(ini).constData(), 0666), 0);
    if (setup == u"directory 0777")
        QCOMPARE(::chmod(QFile::encodeName(home.path()).constData(), 0777), 0);
    if (setup == u"owner nobody")
        QCOMPARE(::chown(QFile::encodeName(ini).constData(), kOtherUser, kOtherGroup), 0);

    const Result r = run({"--scan"}, environmentFor(home, "2026-12-15 02:30:00"));
    message.replace(QStringLiteral("%1"), ini).replace(QStringLiteral("%2"), home.path());
    QCOMPARE(r.err, (QStringLiteral("Nothing was run: ") + message + u'\n').toLocal8Bit());
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    QTest::qWait(200);
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(home.read(QStringLiteral("Quorvandelith.ini")), batches);
    if (setup == u"owner nobody")
        QCOMPARE(QFileInfo(ini).ownerId(), kOtherUser);
    ::chmod(QFile::encodeName(home.path()).constData(), 0700);
}

// Left by a process killed while it wrote; removed at the next start once a minute old.
void TestConsoleModes::staleTemporaryFilesRemovedAtStart()
{
    TempHome home;
    const QStringList ours{"Quorvandelith.ini.Ab12Cd", "QUORVANDELI.LOG.zz99ZZ"};
    QStringList others{"Quorvandelith.ini.bak",     "Quorvandelith.ini.Ab12C",
                       "Quorvandelith.ini.Ab12Cd7", "Quorvandelith.ini.Ab-2Cd",
                       "notes.txt.Ab12Cd",          "Quorvandelith.ini"};
    for (const QString &name : ours + others)
        home.write(name, "x");
    if (::geteuid() == 0) {
        // Another user's file of that name is not ours to remove.
        others << QStringLiteral("Quorvandeli.Log.Xy12Zw");
        home.write(others.last(), "x");
        QCOMPARE(::chown(QFile::encodeName(home.file(others.last())).constData(), kOtherUser,
                         kOtherGroup),
                 0);
    }
    const auto scanAfter = [&](const char *seconds) {
        QProcessEnvironment env = environmentFor(home, "2026-12-15 02:30:00");
        // The files' real times against a clock that many seconds ahead.
        env.insert(QStringLiteral("FAKETIME"), QString::fromLatin1(seconds));
        env.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
        const Result r = run({"--scan"}, env);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
    };
    scanAfter("+30");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QDir(home.path()).entryList(QDir::Files).size(), ours.size() + others.size());
    scanAfter("+120");
    if (QTest::currentTestFailed())
        return;
    QStringList left = QDir(home.path()).entryList(QDir::Files);
    left.sort();
    others.sort();
    QCOMPARE(left, others);
}

QTEST_GUILESS_MAIN(TestConsoleModes)
#include "tst_console_modes.moc"
