#pragma once

#include <thread>

// Turns SIGINT, SIGTERM and SIGHUP into a stop request (RequestStop: a running macro's
// office is ended at once) and a call of QCoreApplication::quit() from the event loop, so
// that a logout, `kill` or systemd's stop runs the shutdown promptly after exec() returns,
// even while a macro blocks the event loop.
//
// The signals are blocked and taken by a thread of its own (signalfd), so that no library
// loaded later (the office's runtime installs handlers of its own) can take them over. Make
// one, before any other thread starts, so that every thread inherits the blocked signals;
// children are started with them unblocked. One at a time; they stay blocked after it ends.
class QuitOnSignal final {
public:
    // onSignal (when given) hears each signal first, on the thread that takes them.
    explicit QuitOnSignal(void (*onSignal)(int) = nullptr);
    ~QuitOnSignal();
    QuitOnSignal(const QuitOnSignal &) = delete;
    QuitOnSignal &operator=(const QuitOnSignal &) = delete;
    // False when the signals could not be caught; the program then runs without.
    bool isActive() const { return m_watcher.joinable(); }

private:
    int m_signals = -1; // signalfd
    int m_finish = -1;  // eventfd that ends the watcher
    std::thread m_watcher;
};
