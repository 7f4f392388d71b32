#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The time one blocking office call may take: the limit of this thread's innermost
// MacroTimeLimitScope, else $QUORVANDELITH_MACRO_TIMEOUT in seconds (a positive number,
// fractions allowed), else four hours.
std::chrono::milliseconds MacroTimeLimit();

// A batch's own limit: while one lives, MacroTimeLimit() on the thread that made it gives
// limit, in the program and in the modules loaded into it (AddMacroLimitListener). Scopes
// nest; a zero limit leaves the limit as it was.
class MacroTimeLimitScope {
public:
    explicit MacroTimeLimitScope(std::chrono::milliseconds limit);
    ~MacroTimeLimitScope();
    MacroTimeLimitScope(const MacroTimeLimitScope &) = delete;
    MacroTimeLimitScope &operator=(const MacroTimeLimitScope &) = delete;

private:
    std::chrono::milliseconds m_previous;
    bool m_set;
};
// A loaded module keeps a MacroTimeLimit() of its own: listener hears this thread's scope
// limit (0 for none) at once, and every later change of a thread's one on that thread.
void AddMacroLimitListener(void (*listener)(long long milliseconds));
// This thread's scope limit as a listener hears it (0: none), for a module's side.
void SetThreadMacroTimeLimit(std::chrono::milliseconds limit);

// The program is stopping (a signal arrived): every watchdog alive fires at once, and so
// does every one made afterwards, so that no blocking office call holds the shutdown up.
// Safe to call from any thread except a signal handler; cannot be taken back.
void RequestStop();
bool StopRequested();
// Calls listener at every later stop request (at once when one was made already): a loaded
// module keeps a stop state of its own and must hear of ours.
void AddStopListener(void (*listener)());

// While it lives, a thread waits for the limit or (unless told to ignore it) a stop
// request; when either comes first, it calls onFire once, on that thread. The destructor
// disarms it and waits for the thread.
class Watchdog {
public:
    // A short guard that lets a call end cleanly even while the program stops ignores stop
    // requests.
    enum class OnStop { Fire, Ignore };
    Watchdog(std::chrono::milliseconds limit, std::function<void()> onFire,
             OnStop onStop = OnStop::Fire);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // It fired because the limit passed.
    bool expired() const;
    // It fired because the program is stopping.
    bool stopped() const;

private:
    friend void RequestStop();
    void wake();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_disarmed = false;
    bool m_expired = false;
    bool m_stopped = false;
    std::thread m_thread;
};
