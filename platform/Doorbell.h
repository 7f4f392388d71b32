#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A local socket of a scheduler's directory: <directory>/.quorvandelith<kind>.socket, or,
// where that path is too long for a socket address (over 107 bytes),
// quorvandelith-<hash of directory><kind>.socket in the user's runtime directory.
QString LocalSocketPath(const QString &directory, const QString &kind);
// Removes the socket file at path, left by a copy that ended, for a new one. True when the
// place is free; false, with *error, when something that is no socket is there (left alone).
bool ClearSocketPlace(const QString &path, QString *error);
// path as a socket address; false for a path that is empty or does not fit one (107 bytes).
bool LocalSocketAddress(const QByteArray &path, struct sockaddr_un *address);

// A datagram socket that processes of this user ring to say "look now", and no more: what a
// datagram holds is never read as anything, and one sent by another user (as the kernel
// names its sender) is dropped unheard. Ringing never waits: a sender whose datagram does not
// fit the queue, or finds nobody bound, loses it. The rings that came while the listener's
// thread was busy are heard as one.
class Doorbell final : public QObject {
    Q_OBJECT
public:
    explicit Doorbell(QObject *parent = nullptr);
    // Closes the socket and removes its file.
    ~Doorbell() override;
    Doorbell(const Doorbell &) = delete;
    Doorbell &operator=(const Doorbell &) = delete;

    // Binds path (mode 0600), once; the caller owns the name (it holds the directory's
    // instance lock). A socket left there by a copy that ended is replaced; anything else in
    // its place is left alone. False, with *error, when it cannot.
    bool listen(const QString &path, QString *error);
    QString path() const { return QFile::decodeName(m_path); }

signals:
    // On the thread the doorbell lives on, once for every batch of rings taken together.
    void rung();

private:
    void take();

    int m_fd = -1;
    QByteArray m_path;
    QSocketNotifier *m_notifier = nullptr;
};
