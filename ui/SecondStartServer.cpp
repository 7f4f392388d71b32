#include "ui/SecondStartServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A full descriptor table (EMFILE, ENFILE) or memory may have room a moment later; until then
// the waiting connection would keep the socket readable and every poll return at once.
constexpr auto AcceptPause = std::chrono::milliseconds(200);
// Anything longer than a request is not one.
constexpr qsizetype LongestRequest = 64;

struct Caller {
    int fd;
    Clock::time_point deadline;
    QByteArray text;
};

enum class Heard { More, Request, Nonsense };

// Reads what has come without waiting for more.
Heard readFrom(Caller &caller)
{
    char buffer[LongestRequest + 1];
    for (;;) {
        const ssize_t got = ::recv(caller.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Heard::More;
        if (got <= 0)
            return Heard::Nonsense;
        caller.text.append(buffer, got);
        if (caller.text.contains('\n'))
            return caller.text == SecondStartWire::Request ? Heard::Request : Heard::Nonsense;
        if (caller.text.size() > LongestRequest)
            return Heard::Nonsense;
    }
}

// Only a process of this user is heard.
bool sameUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Takes waiting connections while there is room; false when the system gave no descriptor.
bool acceptCallers(int listenFd, std::vector<Caller> &callers, int mostCallers,
                   std::chrono::milliseconds timeout)
{
    while (int(callers.size()) < mostCallers) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (!sameUser(fd)) {
            ::close(fd);
            continue;
        }
        callers.push_back({fd, Clock::now() + timeout, {}});
    }
    return true;
}

int pollTimeoutMs(Clock::time_point next, Clock::time_point now)
{
    if (next == Clock::time_point::max())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return int(std::clamp<decltype(left)>(left, 0, 60'000));
}

} // namespace

void ServeSecondStarts(int listenFd, int wakeFd, int mostCallers, int callerTimeoutMs,
                       const std::function<void()> &asked)
{
    const std::chrono::milliseconds timeout(callerTimeoutMs);
    std::vector<Caller> callers;
    std::vector<pollfd> fds;
    Clock::time_point pausedUntil;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool room = int(callers.size()) < mostCallers;
        const bool accepting = room && now >= pausedUntil;
        Clock::time_point next = room && !accepting ? pausedUntil : Clock::time_point::max();
        // A negative descriptor is left out of the poll, errors and all.
        fds.assign({{wakeFd, POLLIN, 0}, {accepting ? listenFd : -1, POLLIN, 0}});
        for (const Caller &caller : callers) {
            fds.push_back({caller.fd, POLLIN, 0});
            next = std::min(next, caller.deadline);
        }
        if (::poll(fds.data(), nfds_t(fds.size()), pollTimeoutMs(next, now)) < 0) {
            if (errno != EINTR)
                std::this_thread::sleep_for(AcceptPause);
            continue;
        }
        if (fds[0].revents != 0)
            break;

        const Clock::time_point after = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < callers.size(); ++i) {
            Caller &caller = callers[i];
            const Heard heard = fds[i + 2].revents != 0 ? readFrom(caller) : Heard::More;
            if (heard == Heard::More && after < caller.deadline) {
                callers[kept++] = std::move(caller);
                continue;
            }
            // Answered before it is acted on: the second start can end at once.
            if (heard == Heard::Request) {
                [[maybe_unused]] const ssize_t sent =
                    ::send(caller.fd, SecondStartWire::Answer.constData(),
                           size_t(SecondStartWire::Answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            ::close(caller.fd);
            if (heard == Heard::Request)
                asked();
        }
        callers.erase(callers.begin() + std::ptrdiff_t(kept), callers.end());
        if (accepting && fds[1].revents != 0 &&
            !acceptCallers(listenFd, callers, mostCallers, timeout))
            pausedUntil = Clock::now() + AcceptPause;
    }
    for (const Caller &caller : callers)
        ::close(caller.fd);
}
