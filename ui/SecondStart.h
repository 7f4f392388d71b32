#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A second start of the desktop program for a directory hands over to the copy that runs
// for it, through a local socket beside the directory's instance lock: the running copy
// listens (SecondStartListener), the second one asks it to show itself (HandOverToRunning)
// and ends. Plain POSIX sockets: the program maps no network library for this.

// The socket of directory: <directory>/.quorvandelith.socket, or, where that path is too
// long for a socket address (over 107 bytes), quorvandelith-<hash of directory>.socket in
// the user's runtime directory.
QString SecondStartSocket(const QString &directory);

// In the second copy: asks the copy that runs for directory to show itself, and returns once
// the request is with it, without waiting for it to act (it may be in the middle of a
// batch). False when nothing listens there within timeoutMs.
bool HandOverToRunning(const QString &directory, int timeoutMs);

// In the running copy: every second start that asks emits showRequested; anything else that
// connects is dropped. A socket file that nobody listens on any more (its copy crashed) is
// replaced; one that another copy listens on, or a file that is no socket, is left alone.
class SecondStartListener final : public QObject {
    Q_OBJECT
public:
    explicit SecondStartListener(QObject *parent = nullptr);
    // Closes the socket and removes its file.
    ~SecondStartListener() override;
    SecondStartListener(const SecondStartListener &) = delete;
    SecondStartListener &operator=(const SecondStartListener &) = delete;

    // Once. False, with *error saying why, when the socket cannot be made; second starts
    // then find nobody to hand over to.
    bool listen(const QString &directory, QString *error);

signals:
    void showRequested();

private:
    void accept();

    int m_fd = -1;
    QByteArray m_path;
    QSocketNotifier *m_incoming = nullptr;
};
