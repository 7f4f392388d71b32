#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <thread>

// A second start of the desktop program for a directory hands over to the copy that runs
// for it, through a local socket beside the directory's instance lock: the running copy
// listens (SecondStartListener), the second one asks it to show itself (HandOverToRunning)
// and ends. Plain POSIX sockets: the program maps no network library for this.
//
// The exchange: the second start sends "show\n"; the running copy answers "ok\n" once it
// has taken the request, before it acts on it, and closes.

// The socket of directory: <directory>/.quorvandelith.socket, or, where that path is too
// long for a socket address (over 107 bytes), quorvandelith-<hash of directory>.socket in
// the user's runtime directory.
QString SecondStartSocket(const QString &directory);

enum class HandOver {
    Taken,         // the running copy answered that it has the request
    NotAnswered,   // something listens there, but gave no answer in time
    NobodyListens, // no socket, or nothing behind it
    Stopped,       // the program is stopping (StopRequested): it gave up at once
};

// In the second copy: asks the copy that runs for directory to show itself, and returns once
// that copy has taken the request, without waiting for it to act. Waits at most timeoutMs
// for the answer; a socket that nothing listens on is looked at again for a second at most
// (a copy that has just started may not listen yet). Gives up within moments of a stop
// request.
HandOver HandOverToRunning(const QString &directory, int timeoutMs);

// In the running copy: every second start that asks is answered and then heard as
// showRequested, on the listener's thread. The socket is served by a thread of its own, so
// a busy listener's thread (a long batch) does not keep a second start waiting; it holds at
// most MostCallers connections at once (beyond them the kernel's queue holds or refuses
// the rest), and one that has not sent a whole request within CallerTimeoutMs is dropped,
// as is one of another user and anything that is not the request. A socket file that nobody
// listens on any more (its copy crashed) is replaced; one that another copy listens on, or a
// file that is no socket, is left alone.
class SecondStartListener final : public QObject {
    Q_OBJECT
public:
    static constexpr int MostCallers = 4;
    static constexpr int CallerTimeoutMs = 1000;

    explicit SecondStartListener(QObject *parent = nullptr);
    // Stops serving, closes the socket and removes its file.
    ~SecondStartListener() override;
    SecondStartListener(const SecondStartListener &) = delete;
    SecondStartListener &operator=(const SecondStartListener &) = delete;

    // Once. False, with *error saying why, when the socket cannot be made; second starts
    // then find nobody to hand over to.
    bool listen(const QString &directory, QString *error);

signals:
    void showRequested();

private:
    int m_fd = -1;
    int m_wake = -1; // eventfd that ends the server
    QByteArray m_path;
    std::thread m_server;
};
