#pragma once

#include "libreoffice/InteractionHandler.h"
#include "platform/Watchdog.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <functional>
#include <memory>
#include <rtl/ref.hxx>
#include <sys/types.h>

// One soffice.bin of our own: headless, with a private profile (ProfileSeeding.h: one per
// running instance, seeded so that no first-start work, lock file or recovery dialog can
// stop it), reached over a UNO pipe bridge. Independent instances, like separate
// application processes: ending one leaves the others alone.
//
// Not thread-safe: one thread calls it (the watchdog only kills the process). The office
// is killed when the thread that started it ends, so that it never outlives the program.
class LibreOfficeProcess {
public:
    LibreOfficeProcess();
    // Ends the process (terminate()).
    ~LibreOfficeProcess();
    LibreOfficeProcess(const LibreOfficeProcess &) = delete;
    LibreOfficeProcess &operator=(const LibreOfficeProcess &) = delete;

    // Starts and connects the office when it is not running: the first time, and again
    // after it died. Returns true when this call started it, so that documents opened in
    // the previous process must be opened again. Throws Failure when it cannot be started
    // or reached, or after close() (LibreOfficeText::Closed).
    bool ensureRunning();
    // True while the process lives and the bridge to it is open.
    bool isRunning();
    // How many times the office was started; 0 before the first start.
    int generation() const { return m_generation; }
    // Unique among all connections this program made; changes with every start.
    quint64 connectionId() const { return m_connectionId; }
    pid_t pid() const { return m_pid; }

    // The office's component context and desktop; empty while it is not running.
    css::uno::Reference<css::uno::XComponentContext> context() const { return m_context; }
    css::uno::Reference<css::frame::XDesktop2> desktop() const { return m_desktop; }
    // An object of the running office made once per connection by make() and kept until
    // the office ends (so that calls need not make it again).
    css::uno::Reference<css::uno::XInterface>
    connectionObject(const QString &key,
                     const std::function<css::uno::Reference<css::uno::XInterface>()> &make);
    // Answers the office's questions during loads and macro runs of this process.
    rtl::Reference<AnsweringInteractionHandler> interactionHandler() const { return m_handler; }

    // Runs work, a blocking call into the office. When it takes longer than
    // MacroTimeLimit() the process is killed and Failure says so
    // (LibreOfficeText::timeLimitExceeded); when the office dies during it, Failure says
    // that (LibreOfficeText::Died); any other UNO exception becomes Failure with its
    // message. When the program is stopping (RequestStop) the office is killed at once and
    // Failure says so (LibreOfficeText::Stopped). The next ensureRunning() starts the
    // office again.
    void guarded(const std::function<void()> &work);
    // guarded() with a short limit of its own, for calls that end things: they run to their
    // end (or limit) while the program stops.
    void guarded(std::chrono::milliseconds limit, const std::function<void()> &work);

    // What a document load ran into: the description of the Failure it raised (empty when
    // none) and the questions the office asked meanwhile, all answered by our handler.
    struct LoadAttempt {
        QString failure;
        QStringList questions;
    };
    // Runs load guarded and tells what it ran into. When the office died meanwhile the
    // Failure passes on instead, so that the caller's next call can start it again.
    LoadAttempt attemptLoad(const std::function<void()> &load);

    // Asks the office to end, kills it when it does not within a few seconds, and waits
    // for it. Safe to call when it is not running. Never throws.
    void terminate() noexcept;
    // Kills the process at once (SIGKILL) and reaps it. Never throws.
    void kill() noexcept;
    // terminate(), and refuse to start again: ensureRunning() fails from now on.
    void close() noexcept;
    bool isClosed() const { return m_closed; }

private:
    void guarded(std::chrono::milliseconds limit, Watchdog::OnStop onStop,
                 const std::function<void()> &work);
    void startAndConnect();
    bool spawn();
    bool reap(bool wait) noexcept;
    void dropConnection() noexcept;

    QString m_profileDir;
    int m_profileLock = -1;
    QString m_pipeName;
    pid_t m_pid = -1;
    int m_generation = 0;
    quint64 m_connectionId = 0;
    bool m_closed = false;
    std::shared_ptr<std::atomic<bool>> m_bridgeGone;
    css::uno::Reference<css::bridge::XBridge> m_bridge;
    css::uno::Reference<css::uno::XComponentContext> m_context;
    css::uno::Reference<css::frame::XDesktop2> m_desktop;
    rtl::Reference<AnsweringInteractionHandler> m_handler;
    QHash<QString, css::uno::Reference<css::uno::XInterface>> m_connectionObjects;
};
