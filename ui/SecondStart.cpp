#include "ui/SecondStart.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
// sockaddr_un's path holds 108 bytes with its NUL.
constexpr qsizetype LongestSocketPath = 107;
// A copy that holds the lock but listens not yet is a few milliseconds from it.
constexpr int RetryMs = 50;
// Anything longer than a request is not one.
constexpr qint64 LongestRequest = 64;

} // namespace

QString SecondStartSocket(const QString &directory)
{
    const QString beside = QDir(directory).filePath(QStringLiteral(".quorvandelith.socket"));
    if (QFile::encodeName(beside).size() <= LongestSocketPath)
        return beside;
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(directory)),
                                                     QCryptographicHash::Sha1)
                                .toHex()
                                .left(16);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("quorvandelith-%1.socket").arg(QString::fromLatin1(hash)));
}

bool HandOverToRunning(const QString &directory, int timeoutMs)
{
    const QString path = SecondStartSocket(directory);
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(RetryMs);
    }
    socket.write(ShowRequest);
    const bool sent = socket.waitForBytesWritten(int(deadline.remainingTime()));
    socket.disconnectFromServer();
    return sent;
}

SecondStartListener::SecondStartListener(QObject *parent)
    : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SecondStartListener::accept);
}

bool SecondStartListener::listen(const QString &directory, QString *error)
{
    const QString path = SecondStartSocket(directory);
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(0) || probe.state() == QLocalSocket::ConnectingState) {
        *error = QStringLiteral("another copy listens on %1").arg(path);
        return false;
    }
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        *error = QStringLiteral("%1: %2").arg(path, m_server->errorString());
        return false;
    }
    return true;
}

void SecondStartListener::accept()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (client->canReadLine()) {
                const bool show = client->readLine(LongestRequest + 1) == ShowRequest;
                client->disconnectFromServer();
                if (show)
                    emit showRequested();
            } else if (client->bytesAvailable() > LongestRequest) {
                client->abort();
            }
        });
    }
}
