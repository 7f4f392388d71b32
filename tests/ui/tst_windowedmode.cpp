#include "TestSupport.h"

#include <QProcess>

#include <atomic>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

QProcessEnvironment environmentFor(const TempHome &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
    return env;
}

// Starts the windowed program over home and waits until it listens for second starts.
bool startWindowed(QProcess &program, const TempHome &home)
{
    program.setProcessEnvironment(environmentFor(home));
    program.start(QStringLiteral(QV_BINARY), {});
    QByteArray said;
    return program.waitForStarted() &&
           QTest::qWaitFor(
               [&] { return (said += program.readAllStandardError()).contains("notification"); },
               20000);
}

// Keeps the socket at path full of connections that send nothing, opening a new one for each
// that the listener drops, until it ends.
class Flood {
public:
    explicit Flood(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_thread = std::thread([this, address] {
            QList<int> open;
            while (!m_done) {
                open.removeIf([](int fd) {
                    pollfd ended{fd, POLLIN, 0};
                    if (::poll(&ended, 1, 0) == 0)
                        return false;
                    ::close(fd);
                    return true;
                });
                while (open.size() < 30) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address),
                                  sizeof address) != 0) {
                        ::close(fd);
                        break;
                    }
                    open << fd;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (const int fd : open)
                ::close(fd);
        });
    }
    ~Flood()
    {
        m_done = true;
        m_thread.join();
    }
    Flood(const Flood &) = delete;
    Flood &operator=(const Flood &) = delete;

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

// The program itself, started without options on a display that has no notification area.
class TestWindowedMode : public QObject {
    Q_OBJECT

private slots:
    void withoutANotificationAreaItShowsTheScheduleWindow()
    {
        TempHome home;
        QProcess program;
        program.setProcessEnvironment(environmentFor(home));
        program.start(QStringLiteral(QV_BINARY), {});
        QVERIFY(program.waitForStarted());

        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += program.readAllStandardError()).contains('\n') &&
                                     said.contains("no notification area"),
                                 20000);
        // Still there, and said it once.
        QVERIFY(!program.waitForFinished(500));
        QCOMPARE(program.state(), QProcess::Running);
        said += program.readAllStandardError();
        // Qt's own warnings (no runtime directory, no raise() offscreen) aside.
        QByteArrayList ours;
        for (const QByteArray &line : said.split('\n'))
            if (line.startsWith("quorvandelith: "))
                ours << line;
        QCOMPARE(ours, QByteArrayList{"quorvandelith: no notification area is available; the "
                                      "schedule window shows instead"});
        QVERIFY(program.readAllStandardOutput().isEmpty());

        // A second start hands over to it and ends at once, without a message box; one
        // without windows does not, and ends with 3 as before.
        QProcess second;
        second.setProcessEnvironment(environmentFor(home));
        second.start(QStringLiteral(QV_BINARY), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardError().contains("quorvandelith: "));
        QCOMPARE(program.state(), QProcess::Running);

        QProcess headless;
        headless.setProcessEnvironment(environmentFor(home));
        headless.start(QStringLiteral(QV_BINARY), {QStringLiteral("--headless")});
        QVERIFY(headless.waitForFinished(10000));
        QCOMPARE(headless.exitCode(), 3);
        QVERIFY(headless.readAllStandardError().contains("already runs for"));

        // A logout's SIGTERM runs the shutdown and ends the program normally.
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A second start whose running copy does not answer (stopped here, or with its socket
    // flooded) says so and ends within seconds, and at once on SIGTERM; it never waits in a
    // message box.
    void aSecondStartDoesNotWaitLongForTheRunningCopy()
    {
        TempHome home;
        QProcess program;
        QVERIFY(startWindowed(program, home));
        const auto secondStart = [&](QProcess &second) {
            second.setProcessEnvironment(environmentFor(home));
            second.start(QStringLiteral(QV_BINARY), {});
            return second.waitForStarted();
        };

        QCOMPARE(::kill(pid_t(program.processId()), SIGSTOP), 0);
        QProcess unanswered;
        QVERIFY(secondStart(unanswered));
        QVERIFY(unanswered.waitForFinished(30000));
        QCOMPARE(unanswered.exitStatus(), QProcess::NormalExit);
        QCOMPARE(unanswered.exitCode(), 3);
        QVERIFY(unanswered.readAllStandardError().contains(
            QStringLiteral("quorvandelith: the copy that runs for %1/ (process %2) did not "
                           "answer within 5 seconds; this copy ends\n")
                .arg(home.path())
                .arg(program.processId())
                .toUtf8()));

        // Its signals are taken before it looks for the running copy, and its wait lasts
        // five seconds from then: a SIGTERM two seconds after its start comes while it waits.
        QProcess stopped;
        QVERIFY(secondStart(stopped));
        QVERIFY(!stopped.waitForFinished(2000));
        stopped.terminate();
        QVERIFY(stopped.waitForFinished(3000));
        QCOMPARE(stopped.exitStatus(), QProcess::NormalExit);
        QCOMPARE(stopped.exitCode(), 0);
        QVERIFY(!stopped.readAllStandardError().contains("did not answer"));
        QCOMPARE(::kill(pid_t(program.processId()), SIGCONT), 0);

        {
            Flood flood(home.file(QStringLiteral(".quorvandelith.socket")));
            QTest::qWait(500);
            QProcess flooded;
            QVERIFY(secondStart(flooded));
            QVERIFY(flooded.waitForFinished(30000));
            QCOMPARE(flooded.exitStatus(), QProcess::NormalExit);
            // Taken, if its turn came in time; else said.
            if (flooded.exitCode() != 0) {
                QCOMPARE(flooded.exitCode(), 3);
                QVERIFY(flooded.readAllStandardError().contains("did not answer"));
            }
        }
        // The flood over, a second start is taken again.
        QProcess after;
        QVERIFY(secondStart(after));
        QVERIFY(after.waitForFinished(30000));
        QCOMPARE(after.exitCode(), 0);
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }

    // The package's autostart entry runs --autostart: a user without a batch file sees
    // nothing (the program ends at once, silently, without taking the directory); one with a
    // batch file gets the desktop program.
    void atLoginOnlyAUserWithABatchFileGetsTheProgram()
    {
        TempHome home;
        QProcess nothing;
        nothing.setProcessEnvironment(environmentFor(home));
        nothing.start(QStringLiteral(QV_BINARY), {QStringLiteral("--autostart")});
        QVERIFY(nothing.waitForFinished(10000));
        QCOMPARE(nothing.exitStatus(), QProcess::NormalExit);
        QCOMPARE(nothing.exitCode(), 0);
        QCOMPARE(nothing.readAllStandardError(), QByteArray());
        QCOMPARE(nothing.readAllStandardOutput(), QByteArray());
        QVERIFY(!QFile::exists(home.file(QStringLiteral(".quorvandelith.lock"))));

        // Its name in any letter case, as the scan finds it.
        home.write(QStringLiteral("quorvandelith.INI"), "");
        QProcess program;
        program.setProcessEnvironment(environmentFor(home));
        program.start(QStringLiteral(QV_BINARY), {QStringLiteral("--autostart")});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += program.readAllStandardError()).contains("no notification area"), 20000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
    }

    // Without a display (over ssh) the desktop program says in one line what to use instead
    // and ends with 1, not with Qt's abort; offscreen (the tests' platform) needs none.
    void withoutADisplayItSaysSoInOneLine_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("why");
        QTest::newRow("Qt's choice") << QString() << QString() << QStringList()
                                     << QByteArray("neither DISPLAY nor WAYLAND_DISPLAY is set");
        QTest::newRow("X11") << QStringLiteral("xcb") << QString() << QStringList()
                             << QByteArray("QT_QPA_PLATFORM=xcb, and its display is not set");
        QTest::newRow("Wayland, then X11")
            << QStringLiteral("wayland;xcb") << QString() << QStringList()
            << QByteArray("QT_QPA_PLATFORM=wayland;xcb, and its display is not set");
        QTest::newRow("at login") << QString() << QString() << QStringList{"--autostart"}
                                  << QByteArray("neither DISPLAY nor WAYLAND_DISPLAY is set");
        // A display that is named but not there: Qt's platform fails inside the program.
        QTest::newRow("a display not there") << QStringLiteral("xcb") << QStringLiteral(":7391")
                                             << QStringList() << QByteArray("none could be opened");
    }
    void withoutADisplayItSaysSoInOneLine()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, why);
        TempHome home;
        home.write(QStringLiteral("Quorvandelith.ini"), "");
        QProcessEnvironment env = environmentFor(home);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QV_BINARY), arguments);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QByteArrayList ours;
        for (const QByteArray &line : program.readAllStandardError().split('\n'))
            if (line.startsWith("quorvandelith: "))
                ours << line;
        QCOMPARE(ours, QByteArrayList{"quorvandelith: the desktop program needs a display (" + why +
                                      "); without one run the scheduler with --headless, or one "
                                      "scan with --scan"});
        QVERIFY(!QFile::exists(home.file(QStringLiteral(".quorvandelith.lock"))));
    }

    // The box of a second start that finds a --headless there ends on SIGTERM too, though it
    // comes before the program's event loop.
    void theBoxOfASecondStartEndsOnSigterm()
    {
        TempHome home;
        QProcess headless;
        headless.setProcessEnvironment(environmentFor(home));
        headless.start(QStringLiteral(QV_BINARY), {QStringLiteral("--headless")});
        QTRY_VERIFY_WITH_TIMEOUT(
            !home.read(QStringLiteral(".quorvandelith.lock")).trimmed().isEmpty(), 20000);

        QProcess second;
        second.setProcessEnvironment(environmentFor(home));
        second.start(QStringLiteral(QV_BINARY), {});
        // Its box waits for a click that never comes.
        QVERIFY(!second.waitForFinished(3000));
        second.terminate();
        QVERIFY(second.waitForFinished(3000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 3);

        headless.terminate();
        QVERIFY(headless.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestWindowedMode)
#include "tst_windowedmode.moc"
