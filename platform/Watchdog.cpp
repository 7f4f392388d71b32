#include "platform/Watchdog.h"

#include <cmath>

std::chrono::milliseconds MacroTimeLimit()
{
    constexpr std::chrono::milliseconds fallback = std::chrono::hours(4);
    bool ok = false;
    const double seconds = qEnvironmentVariable("QUORVANDELITH_MACRO_TIMEOUT").toDouble(&ok);
    // A limit beyond a year means no limit worth waiting for; keep the arithmetic sane.
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 366.0 * 86400)
        return fallback;
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(seconds * 1000)));
}

Watchdog::Watchdog(std::chrono::milliseconds limit, std::function<void()> onExpiry)
{
    m_thread = std::thread([this, limit, onExpiry = std::move(onExpiry)] {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, limit, [this] { return m_disarmed; }))
            return;
        m_expired = true;
        lock.unlock();
        onExpiry();
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_disarmed = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool Watchdog::expired() const
{
    std::lock_guard lock(m_mutex);
    return m_expired;
}
