#include "ui/SecondStart.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

        // Sent while the listener's thread is busy (here: with this test, as with a long
        // batch in the program), which could not answer before the time is up.
        QVERIFY(HandOverToRunning(home.path(), 1000));
        QCOMPARE(shown.size(), 0);
        QTRY_COMPARE(shown.size(), 1);
        QVERIFY(HandOverToRunning(home.path(), 1000));
        QTRY_COMPARE(shown.size(), 2);
    }

    void nobodyListening()
    {
        TempHome home;
        QVERIFY(!HandOverToRunning(home.path(), 300));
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
        QVERIFY(!HandOverToRunning(home.path(), 200));

        SecondStartListener listener;
        QString error;
        QVERIFY2(listener.listen(home.path(), &error), qPrintable(error));
        QSignalSpy shown(&listener, &SecondStartListener::showRequested);
        QVERIFY(HandOverToRunning(home.path(), 1000));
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
        QVERIFY(!HandOverToRunning(home.path(), 100));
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
        QVERIFY(HandOverToRunning(home.path(), 1000));
        QTRY_COMPARE(shown.size(), 1);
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
