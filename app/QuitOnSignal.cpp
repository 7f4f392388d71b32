/*
 * Takes three stop signals as data read from a descriptor on a watcher thread, so the response
 * runs as ordinary code, not inside a signal handler. The constructor starts the thread only once
 * the mask and both descriptors are in place. The destructor wakes it through the eventfd, joins
 * it and closes what was opened.
 */
#include "app/QuitOnSignal.h"

#include "platform/Watchdog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, sig);
    return set;
}

} // namespace

QuitOnSignal::QuitOnSignal(void (*onSignal)(int))
{
    const sigset_t set = stopSignals();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        std::perror("quorvandelith: pthread_sigmask");
        return;
    }
    m_signals = ::signalfd(-1, &set, SFD_CLOEXEC);
    m_finish = ::eventfd(0, EFD_CLOEXEC);
    if (m_signals < 0 || m_finish < 0) {
        std::perror("quorvandelith: signalfd");
        return;
    }
    m_watcher = std::thread([signalFd = m_signals, finish = m_finish, onSignal] {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {finish, POLLIN, 0}};
        while (true) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at before the signal, so that a finish wins when both are ready.
            if (fds[1].revents != 0)
                return;
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) != ssize_t(sizeof info))
                continue;
            if (onSignal)
                onSignal(int(info.ssi_signo));
            // Called straight from this thread, as the queued quit() waits for the event loop.
            // Before an application object exists, no quit() is queued at all.
            RequestStop();
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        }
    });
}

QuitOnSignal::~QuitOnSignal()
{
    if (m_watcher.joinable()) {
        const eventfd_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_finish, &one, sizeof one);
        // Joined before the descriptors are closed, as the thread may still be polling them.
        m_watcher.join();
    }
    for (int fd : {m_signals, m_finish}) {
        if (fd >= 0)
            ::close(fd);
    }
}
