/*
 * Runs timer threads that call back when a limit passes or the program stops, and keeps the time
 * limit of each thread. One registry mutex guards the live watchdogs and both listener lists.
 * RequestStop sets the flag under it, wakes the registered watchdogs, then calls the stop
 * listeners. Listeners run with that mutex held, so they must not call back into functions here
 * that lock it.
 */
#include "platform/Watchdog.h"

#include <QList>
#include <QSet>

#include <atomic>
#include <cmath>

namespace {

std::atomic<bool> g_stopRequested{false};

// The watchdogs alive, so that a stop request can wake each one.
std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

QSet<Watchdog *> &registry()
{
    static QSet<Watchdog *> dogs;
    return dogs;
}

QList<void (*)()> &listeners()
{
    static QList<void (*)()> list;
    return list;
}

QList<void (*)(long long)> &limitListeners()
{
    static QList<void (*)(long long)> list;
    return list;
}

// The innermost MacroTimeLimitScope's limit on this thread; zero for none.
thread_local std::chrono::milliseconds t_scopeLimit{0};

} // namespace

void SetThreadMacroTimeLimit(std::chrono::milliseconds limit)
{
    t_scopeLimit = limit;
    std::lock_guard lock(registryMutex());
    for (void (*listener)(long long) : std::as_const(limitListeners()))
        listener(limit.count());
}

void AddMacroLimitListener(void (*listener)(long long milliseconds))
{
    std::lock_guard lock(registryMutex());
    limitListeners().append(listener);
    listener(t_scopeLimit.count());
}

// With 60 s set inside 300 s, the inner scope's end puts 300 s back, so scopes must end in reverse
// order on their own thread.
MacroTimeLimitScope::MacroTimeLimitScope(std::chrono::milliseconds limit)
    : m_previous(t_scopeLimit), m_set(limit.count() > 0)
{
    if (m_set)
        SetThreadMacroTimeLimit(limit);
}

MacroTimeLimitScope::~MacroTimeLimitScope()
{
    if (m_set)
        SetThreadMacroTimeLimit(m_previous);
}

std::chrono::milliseconds MacroTimeLimit()
{
    if (t_scopeLimit.count() > 0)
        return t_scopeLimit;
    constexpr std::chrono::milliseconds fallback = std::chrono::hours(4);
    bool ok = false;
    const double seconds = qEnvironmentVariable("QUORVANDELITH_MACRO_TIMEOUT").toDouble(&ok);
    // A limit beyond a year means no limit worth waiting for; keep the arithmetic sane.
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 366.0 * 86400)
        return fallback;
    // "0.5" gives 500 ms; "0.0001" rounds to 0 and is raised to 1 ms.
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(seconds * 1000)));
}

void RequestStop()
{
    std::lock_guard lock(registryMutex());
    g_stopRequested = true;
    for (Watchdog *dog : std::as_const(registry()))
        dog->wake();
    for (void (*listener)() : std::as_const(listeners()))
        listener();
}

void AddStopListener(void (*listener)())
{
    // Adding and checking the flag under RequestStop's lock means a concurrent stop is neither
    // missed nor heard twice.
    std::lock_guard lock(registryMutex());
    listeners().append(listener);
    if (g_stopRequested)
        listener();
}

bool StopRequested()
{
    return g_stopRequested;
}

Watchdog::Watchdog(std::chrono::milliseconds limit, std::function<void()> onFire, OnStop onStop)
{
    const bool heedStop = onStop == OnStop::Fire;
    if (heedStop) {
        std::lock_guard lock(registryMutex());
        registry().insert(this);
    }
    m_thread = std::thread([this, limit, heedStop, onFire = std::move(onFire)] {
        std::unique_lock lock(m_mutex);
        // The result is the condition's value: false means the time ran out. The condition is
        // tested before sleeping, so a stop already requested fires at once.
        const bool woken = m_wake.wait_for(
            lock, limit, [this, heedStop] { return m_disarmed || (heedStop && g_stopRequested); });
        if (m_disarmed)
            return;
        (woken ? m_stopped : m_expired) = true;
        // Released first, so that expired(), stopped() and the destructor can lock while onFire
        // runs.
        lock.unlock();
        onFire();
    });
}

// Leaving the registry first keeps RequestStop from waking a destroyed object. The join also waits
// for a running onFire, which therefore must not destroy its own watchdog.
Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(registryMutex());
        registry().remove(this);
    }
    {
        std::lock_guard lock(m_mutex);
        m_disarmed = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Watchdog::wake()
{
    // Taken and released, so that the waiting thread either sees the flag before it sleeps
    // or is asleep when notified.
    {
        std::lock_guard lock(m_mutex);
    }
    m_wake.notify_all();
}

bool Watchdog::expired() const
{
    std::lock_guard lock(m_mutex);
    return m_expired;
}

bool Watchdog::stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}
