#include "platform/Doorbell.h"

#include "Doorbells.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// The running scheduler's doorbell: rung by its own user's processes, heard as "look now"
// whatever a ring holds, never by another user's word.

class TestDoorbell : public QObject {
    Q_OBJECT
private slots:
    void eachKindHasItsOwnPlace();
    void ringIsHeardWhateverItHolds_data();
    void ringIsHeardWhateverItHolds();
    void ringsThatCameTogetherAreHeardTogether();
    void ringOfAnotherUserIsNotHeard();
    void takesItsPlaceOnlyFromAStaleSocket_data();
    void takesItsPlaceOnlyFromAStaleSocket();
    void socketIsPrivateAndGoesWithIt();
};

void TestDoorbell::eachKindHasItsOwnPlace()
{
    QCOMPARE(LocalSocketPath(QStringLiteral("/home/a/q"), QStringLiteral("-ends")),
             QStringLiteral("/home/a/q/.quorvandelith-ends.socket"));
    // Too long for a socket address: in the runtime directory, still one name per kind.
    const QString deep = QStringLiteral("/home/a/") + QString(120, u'd');
    const QString ends = LocalSocketPath(deep, QStringLiteral("-ends"));
    QVERIFY2(QFile::encodeName(ends).size() <= 107, qPrintable(ends));
    QVERIFY2(ends.endsWith(QStringLiteral("-ends.socket")), qPrintable(ends));
    QVERIFY(ends != LocalSocketPath(deep, QString()));
    QCOMPARE(LocalSocketPath(deep + u'/', QStringLiteral("-ends")), ends);
}

void TestDoorbell::ringIsHeardWhateverItHolds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a watcher's") << QByteArray("ended\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary") << QByteArray("\0\xff\x1b[2J", 6);
    QTest::newRow("large") << QByteArray(60000, 'x');
}

void TestDoorbell::ringIsHeardWhateverItHolds()
{
    QFETCH(QByteArray, bytes);
    TempHome home;
    const QString path = LocalSocketPath(home.path(), QStringLiteral("-ends"));
    QCOMPARE(path, home.file(QStringLiteral(".quorvandelith-ends.socket")));
    Doorbell bell;
    QString error;
    QVERIFY2(bell.listen(path, &error), qPrintable(error));
    QSignalSpy rung(&bell, &Doorbell::rung);
    QCOMPARE(RingDoorbell(path, bytes), 0);
    QVERIFY(rung.wait(10000));
    // Taken whole: the next ring is heard as one of its own.
    QCOMPARE(RingDoorbell(path, "ended\n"), 0);
    QVERIFY(rung.wait(10000));
    QCOMPARE(rung.size(), 2);
}

void TestDoorbell::ringsThatCameTogetherAreHeardTogether()
{
    TempHome home;
    const QString path = home.file(QStringLiteral("bell.socket"));
    Doorbell bell;
    QString error;
    QVERIFY2(bell.listen(path, &error), qPrintable(error));
    QSignalSpy rung(&bell, &Doorbell::rung);
    // More than the queue holds: the rest are refused, and the sender does not wait.
    int refused = 0;
    for (int n = 0; n < 5000; ++n)
        refused += RingDoorbell(path, "ended\n") == EAGAIN ? 1 : 0;
    QVERIFY(refused > 0);
    QVERIFY(rung.wait(10000));
    QTest::qWait(200);
    // The kernel holds at most max_dgram_qlen of them (10 by default); the doorbell takes up
    // to 64 at one look, so they are heard in that many looks, not one per ring.
    QFile limit(QStringLiteral("/proc/sys/net/unix/max_dgram_qlen"));
    QVERIFY(limit.open(QIODevice::ReadOnly));
    const int queued = limit.readAll().trimmed().toInt();
    QVERIFY(queued > 1);
    QVERIFY2(rung.size() <= (queued + 1 + 63) / 64, qPrintable(QString::number(rung.size())));
}

void TestDoorbell::ringOfAnotherUserIsNotHeard()
{
    if (::geteuid() != 0)
        QSKIP("needs root");
    TempHome home;
    QCOMPARE(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QString path = home.file(QStringLiteral("bell.socket"));
    Doorbell bell;
    QString error;
    QVERIFY2(bell.listen(path, &error), qPrintable(error));
    QSignalSpy rung(&bell, &Doorbell::rung);
    // Opened to all, as a careless hand might: the sender's name still counts.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(RingDoorbell(path, "ended\n") == 0 ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(WEXITSTATUS(status), 0);
    QTest::qWait(300);
    QCOMPARE(rung.size(), 0);
    QCOMPARE(RingDoorbell(path, "ended\n"), 0);
    QVERIFY(rung.wait(10000));
}

void TestDoorbell::takesItsPlaceOnlyFromAStaleSocket_data()
{
    QTest::addColumn<QString>("there");
    QTest::addColumn<bool>("listens");
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("a socket of a copy that ended") << "socket" << true;
    QTest::newRow("a regular file") << "file" << false;
    QTest::newRow("a directory") << "directory" << false;
}

void TestDoorbell::takesItsPlaceOnlyFromAStaleSocket()
{
    QFETCH(QString, there);
    QFETCH(bool, listens);
    TempHome home;
    const QString path = home.file(QStringLiteral("bell.socket"));
    if (there == QLatin1String("socket")) {
        // Bound and closed, its file left, as a copy that crashed leaves it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    } else if (there == QLatin1String("file")) {
        home.write(QStringLiteral("bell.socket"), "mine");
    } else if (there == QLatin1String("directory")) {
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("bell.socket")));
    }

    Doorbell bell;
    QString error;
    QCOMPARE(bell.listen(path, &error), listens);
    if (!listens) {
        QCOMPARE(error, QStringLiteral("%1 is in the way: it is no socket").arg(path));
        // Left as it was.
        QCOMPARE(there == QLatin1String("file"), QFileInfo(path).isFile());
        return;
    }
    QSignalSpy rung(&bell, &Doorbell::rung);
    QCOMPARE(RingDoorbell(path, "ended\n"), 0);
    QVERIFY(rung.wait(10000));
}

void TestDoorbell::socketIsPrivateAndGoesWithIt()
{
    TempHome home;
    const QString path = home.file(QStringLiteral("bell.socket"));
    {
        const mode_t before = ::umask(0);
        Doorbell bell;
        QString error;
        const bool listening = bell.listen(path, &error);
        ::umask(before);
        QVERIFY2(listening, qPrintable(error));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
    QVERIFY(!QFileInfo::exists(path));
    // Nobody listens: a ring is lost at once.
    QCOMPARE(RingDoorbell(path, "ended\n"), ENOENT);
}

QTEST_GUILESS_MAIN(TestDoorbell)
#include "tst_doorbell.moc"
