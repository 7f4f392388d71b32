#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The time one blocking office call may take: $QUORVANDELITH_MACRO_TIMEOUT in seconds
// (a positive number, fractions allowed), else four hours.
std::chrono::milliseconds MacroTimeLimit();

// While it lives, a thread waits for the limit; when the limit passes first, it calls
// onExpiry once, on that thread. The destructor disarms it and waits for the thread.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, std::function<void()> onExpiry);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    bool expired() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_disarmed = false;
    bool m_expired = false;
    std::thread m_thread;
};
