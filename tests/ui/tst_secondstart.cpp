#include "ui/SecondStart.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_un addressOf(const QString &directory)
{
    const QByteArray path = QFile::encodeName(SecondStartSocket(directory));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

// A connection to the socket of directory that sends nothing; -1 when the listener's queue
// is full.
int connectIdle(const QString &directory)
{
    const sockaddr_un address = addressOf(directory);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// A listening socket of directory's that never accepts: a copy that is stopped or stuck.
int deafListener(const QString &directory, int backlog)
{
    const sockaddr_un address = addressOf(directory);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What arrives on fd until its other end closes it, or nullopt when that takes longer than
// waitMs.
std::optional<QByteArray> readToClose(int fd, int waitMs)
{
    QByteArray got;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < waitMs) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 50) <= 0)
            continue;
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return got;
        if (n > 0)
            got.append(buffer, n);
    }
    return std::nullopt;
}

bool nothingYet(int fd)
{
    pollfd readable{fd, POLLIN, 0};
    return ::poll(&readable, 1, 0) == 0;
}

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System).size();
}

void closeAll(const QList<int> &fds)
{
    for (const int fd : fds)
        ::close(fd);
}

} // namespace

class TestSecondStart : public QObject {
    Q_OBJECT

private slots:
    void theSocketLiesBesideTheLock()
    {
        QCOMPARE(SecondStartSocket(QStringLiteral("/home/a/.config/quorvandelith")),
                 QStringLiteral("/home/a/.config/quorvandelith/.quorvandelith.socket"));
        // Too long for a socket address: in the runtime directory, one name per directory.
        const QString deep = QStringLiteral("/home/a/") + QString(120, u'd');
        const QString socket = SecondStartSocket(deep);
        QVERIFY2(QFile::encodeName(socket).size() <= 107, qPrintable(socket));
        QVERIFY(QFileInfo(socket).fileName().startsWith(QStringLiteral("quorvandelith-")));
        QCOMPARE(SecondStartSocket(deep + u'/'), socket);
        QVERIFY(SecondStartSocket(deep + u'e') != socket);
    }

    // The running copy hears a second start, which returns as soon as its request is sent.
    void aSecondStartIsHeard()
    {
        TempHome home;
        SecondStartListener listener;
        QString error;
        QVERIFY2(listener.listen(home.path(), &error), qPrintable(error));
        QVERIFY(QFileInfo(SecondStartSocket(home.path())).exists());
        QSignalSpy shown(&listener, &SecondStartListener::showRequested);

        // Taken while the listener's thread is busy (here: with this test, as with a long
        // batch in the program), and heard once that thread is free.
        QCOMPARE(HandOverToRunning(home.path(), 1000), HandOver::Taken);
        QCOMPARE(shown.size(), 0);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(HandOverToRunning(home.path(), 1000), HandOver::Taken);
        QTRY_COMPARE(shown.size(), 2);
    }

    void nobodyListening()
    {
        TempHome home;
        QCOMPARE(HandOverToRunning(home.path(), 300), HandOver::NobodyListens);
    }

    // A copy that crashed left its socket file: the next one takes the place.
    void aLeftOverSocketIsReplaced()
    {
        TempHome home;
        // The file of a socket with nobody behind it.
        const QByteArray path = QFile::encodeName(SecondStartSocket(home.path()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(QFile::decodeName(path)));
        QCOMPARE(HandOverToRunning(home.path(), 200), HandOver::NobodyListens);

        SecondStartListener listener;
        QString error;
        QVERIFY2(listener.listen(home.path(), &error), qPrintable(error));
        QSignalSpy shown(&listener, &SecondStartListener::showRequested);
        QCOMPARE(HandOverToRunning(home.path(), 1000), HandOver::Taken);
        QTRY_COMPARE(shown.size(), 1);
    }

    // A file of another kind where the socket goes is none of ours to remove.
    void aFileInTheWayIsLeftAlone()
    {
        TempHome home;
        home.writeNow(QStringLiteral(".quorvandelith.socket"), "notes");
        SecondStartListener listener;
        QString error;
        QVERIFY(!listener.listen(home.path(), &error));
        QCOMPARE(error, SecondStartSocket(home.path()) +
                            QStringLiteral(" is in the way: it is no socket"));
        QCOMPARE(home.read(QStringLiteral(".quorvandelith.socket")), QByteArray("notes"));
        QCOMPARE(HandOverToRunning(home.path(), 100), HandOver::NobodyListens);
    }

    // The listener's end takes its socket file along.
    void theSocketGoesWithTheListener()
    {
        TempHome home;
        {
            SecondStartListener listener;
            QString error;
            QVERIFY(listener.listen(home.path(), &error));
            QCOMPARE(
                QFileInfo(SecondStartSocket(home.path())).permissions() &
                    (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                QFileDevice::Permissions());
        }
        QVERIFY(!QFileInfo::exists(SecondStartSocket(home.path())));
    }

    // One that another copy still listens on is left to it.
    void aLiveSocketIsLeftAlone()
    {
        TempHome home;
        SecondStartListener first;
        QString error;
        QVERIFY(first.listen(home.path(), &error));
        SecondStartListener second;
        QVERIFY(!second.listen(home.path(), &error));
        QCOMPARE(error,
                 QStringLiteral("another copy listens on ") + SecondStartSocket(home.path()));
        QSignalSpy shown(&first, &SecondStartListener::showRequested);
        QCOMPARE(HandOverToRunning(home.path(), 1000), HandOver::Taken);
        QTRY_COMPARE(shown.size(), 1);
    }

    // Connections that send nothing are dropped, a few held at a time: whoever opens them
    // cannot fill the running copy's descriptor table.
    void idleConnectionsAreDropped()
    {
        TempHome home;
        SecondStartListener listener;
        QString error;
        QVERIFY(listener.listen(home.path(), &error));
        QSignalSpy shown(&listener, &SecondStartListener::showRequested);
        const qsizetype before = openDescriptors();
        QList<int> idle;
        for (int i = 0; i < 3 * SecondStartListener::MostCallers; ++i)
            if (const int fd = connectIdle(home.path()); fd >= 0)
                idle << fd;
        QVERIFY(idle.size() > SecondStartListener::MostCallers);
        for (int look = 0; look < 15; ++look) {
            const qsizetype held = openDescriptors() - before - idle.size();
            QVERIFY2(held <= SecondStartListener::MostCallers, qPrintable(QString::number(held)));
            QTest::qWait(100);
        }
        for (const int fd : idle)
            QCOMPARE(readToClose(fd, 15000), std::optional(QByteArray()));
        closeAll(idle);
        QCOMPARE(openDescriptors(), before);
        QCOMPARE(shown.size(), 0);
    }

    // A whole request is answered beside idle connections, and behind them when they fill
    // the listener.
    void aRequestIsAnsweredBesideIdleOnes_data()
    {
        QTest::addColumn<int>("idle");
        QTest::newRow("fewer than it holds") << SecondStartListener::MostCallers - 1;
        QTest::newRow("twice what it holds") << 2 * SecondStartListener::MostCallers;
    }

    void aRequestIsAnsweredBesideIdleOnes()
    {
        QFETCH(int, idle);
        TempHome home;
        SecondStartListener listener;
        QString error;
        QVERIFY(listener.listen(home.path(), &error));
        QSignalSpy shown(&listener, &SecondStartListener::showRequested);
        QList<int> waiting;
        for (int i = 0; i < idle; ++i)
            waiting << connectIdle(home.path());
        QVERIFY(!waiting.contains(-1));
        QCOMPARE(HandOverToRunning(home.path(), 5000), HandOver::Taken);
        // Not after them: they are still there.
        if (idle < SecondStartListener::MostCallers)
            QVERIFY(std::all_of(waiting.cbegin(), waiting.cend(), nothingYet));
        QTRY_COMPARE(shown.size(), 1);
        closeAll(waiting);
    }

    // A copy that listens but does not answer (stopped, stuck, its queue full) holds a second
    // start no longer than that start means to wait.
    void anUnansweringCopyIsGivenUp_data()
    {
        QTest::addColumn<bool>("queueFull");
        QTest::newRow("the request waits in its queue") << false;
        QTest::newRow("its queue is full") << true;
    }

    void anUnansweringCopyIsGivenUp()
    {
        QFETCH(bool, queueFull);
        TempHome home;
        const int deaf = deafListener(home.path(), 1);
        QVERIFY(deaf >= 0);
        QList<int> queued;
        for (int fd; queueFull && (fd = connectIdle(home.path())) >= 0;)
            queued << fd;
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(HandOverToRunning(home.path(), 1500), HandOver::NotAnswered);
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
        closeAll(queued);
        ::close(deaf);
    }

    // With no descriptor to take a connection with, the listener of a process waits instead
    // of spinning, the process's event loop goes on, and the request waiting is answered once
    // there is room again.
    void aFullDescriptorTableDoesNotSpin()
    {
        TempHome home;
        QProcess running;
        running.start(QStringLiteral(QV_SECONDSTART_LISTENER), {home.path()});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += running.readAllStandardOutput()).contains("full\n"),
                                 20000);
        const int asking = connectIdle(home.path());
        QVERIFY(asking >= 0);
        QCOMPARE(::send(asking, "show\n", 5, MSG_NOSIGNAL), ssize_t(5));

        const QRegularExpression report(QStringLiteral("ticks (\\d+) cpu-ms (\\d+)"));
        QRegularExpressionMatch found;
        QTRY_VERIFY_WITH_TIMEOUT(
            (found = report.match(QString::fromLatin1(said += running.readAllStandardOutput())))
                .hasMatch(),
            20000);
        // Two seconds of a 100 ms timer; a busy loop would take the whole two seconds.
        QVERIFY2(found.captured(1).toInt() >= 10, qPrintable(found.captured(0)));
        QVERIFY2(found.captured(2).toInt() < 400, qPrintable(found.captured(0)));

        QCOMPARE(readToClose(asking, 10000), std::optional(QByteArray("ok\n")));
        QTRY_VERIFY_WITH_TIMEOUT((said += running.readAllStandardOutput()).contains("shown\n"),
                                 10000);
        ::close(asking);
        running.kill();
        QVERIFY(running.waitForFinished(10000));
    }

    // Anything but the request is dropped unheard.
    void otherTalkIsIgnored()
    {
        TempHome home;
        SecondStartListener listener;
        QString error;
        QVERIFY(listener.listen(home.path(), &error));
        QSignalSpy shown(&listener, &SecondStartListener::showRequested);
        for (const QByteArray &talk : {QByteArray("quit\n"), QByteArray(100, 'x')}) {
            QLocalSocket socket;
            socket.connectToServer(SecondStartSocket(home.path()));
            QVERIFY(socket.waitForConnected(1000));
            socket.write(talk);
            QVERIFY(socket.waitForBytesWritten(1000));
            QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        }
        QCOMPARE(shown.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_secondstart.moc"
