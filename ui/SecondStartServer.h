#pragma once

#include <QByteArray>

#include <functional>

// The two ends of the hand-over socket (SecondStart.h) and the running copy's server.

namespace SecondStartWire {
inline const QByteArray Request = QByteArrayLiteral("show\n");
inline const QByteArray Answer = QByteArrayLiteral("ok\n");
} // namespace SecondStartWire

// Serves the listening socket listenFd (non-blocking) on the calling thread until wakeFd
// becomes readable: holds at most mostCallers connections at once and takes no more while it
// does, drops each that has not sent a whole request within callerTimeoutMs, answers each
// request and then calls asked. Where the system has no descriptor to give, accepting
// pauses for a moment. Closes the connections it holds when it returns, not its two
// descriptors.
void ServeSecondStarts(int listenFd, int wakeFd, int mostCallers, int callerTimeoutMs,
                       const std::function<void()> &asked);
