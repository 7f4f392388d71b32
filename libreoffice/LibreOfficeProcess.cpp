/*
 * Starts a headless soffice.bin, connects to it over a named pipe and runs UNO calls under a
 * watchdog that kills the office at a time limit. ensureRunning() must have succeeded before
 * guarded() or attemptLoad(), which throw when the office is not alive. m_pid, m_context and
 * m_bridgeGone together tell whether it lives; a positive m_pid is a child not yet reaped. kill()
 * ends the child and drops the connection together, so the next ensureRunning() starts from
 * nothing.
 */
#include "libreoffice/LibreOfficeProcess.h"

#include "libreoffice/LibreOfficeText.h"
#include "libreoffice/ProfileSeeding.h"
#include "libreoffice/UnoRuntime.h"
#include "libreoffice/UnoText.h"
#include "platform/ErrnoText.h"
#include "platform/Failure.h"
#include "platform/Watchdog.h"

#include <QFile>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <cppuhelper/exc_hlp.hxx>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace css;
using namespace std::chrono_literals;

namespace {

// A brand-new profile makes soffice.bin ask for a restart with this status once.
constexpr int kRestartRequested = 81;
// Counts spawns within one startAndConnect(), restarts asked for by the office included.
constexpr int kStartAttempts = 4;
constexpr auto kConnectTimeout = 60s;
constexpr auto kTerminateGrace = 5s;

// Shares the flag instead of pointing to the process object, because the bridge may hold the
// listener longer than that object lives.
class BridgeListener final : public cppu::WeakImplHelper1<lang::XEventListener> {
public:
    explicit BridgeListener(std::shared_ptr<std::atomic<bool>> gone) : m_gone(std::move(gone)) {}
    void SAL_CALL disposing(const lang::EventObject &) override { m_gone->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_gone;
};

// The pid separates concurrent processes and the counter separates calls within one; the clock
// part varies the name when a pid is used again.
QString uniquePipeName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("quorvandelith_%1_%2_%3")
        .arg(::getpid())
        .arg(counter.fetch_add(1))
        .arg(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

} // namespace

LibreOfficeProcess::LibreOfficeProcess() : m_handler(new AnsweringInteractionHandler) {}

LibreOfficeProcess::~LibreOfficeProcess()
{
    // The office must be gone before the lock is released, or another process could take the
    // profile while it is still in use.
    terminate();
    if (m_profileLock >= 0)
        ::close(m_profileLock);
}

bool LibreOfficeProcess::isRunning()
{
    if (m_pid <= 0 || !m_context.is())
        return false;
    // reap() also clears m_pid when the child has ended, so this query changes state.
    if (reap(false))
        return false;
    // The process can outlive its connection; without a bridge it counts as not running.
    return !m_bridgeGone || !m_bridgeGone->load();
}

bool LibreOfficeProcess::ensureRunning()
{
    if (m_closed)
        throw Failure(LibreOfficeText::Closed);
    if (isRunning())
        return false;
    // Clears what a dead office or a lost bridge left behind, including a child that still runs
    // but can no longer be reached.
    kill();
    startAndConnect();
    static std::atomic<quint64> connections{0};
    // Unique across all LibreOfficeProcess objects, whereas m_generation counts the starts of this
    // one. Neither changes when the start fails.
    m_connectionId = ++connections;
    ++m_generation;
    return true;
}

bool LibreOfficeProcess::spawn()
{
    const QString program = LibreOfficeProgramDir() + QStringLiteral("/soffice.bin");
    const QString profileUrl = toQString(fileUrlOf(m_profileDir));
    const QList<QByteArray> args = {
        QFile::encodeName(program),
        "--headless",
        "--invisible",
        "--norestore",
        "--nologo",
        "--nolockcheck",
        "--nodefault",
        "-env:UserInstallation=" + profileUrl.toUtf8(),
        "--accept=pipe,name=" + m_pipeName.toUtf8() + ";urp;StarOffice.ComponentContext",
    };
    // The pointers borrow the buffers of args, which must live until execv(). The array is built
    // before fork() because the child may not allocate memory.
    std::vector<char *> argv;
    for (const QByteArray &arg : args)
        argv.push_back(const_cast<char *>(arg.constData()));
    argv.push_back(nullptr);

    // Close-on-exec applies to this descriptor only; the copies that dup2() makes in the child
    // stay open in the office.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (devNull >= 0)
            ::close(devNull);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl() took effect sends no signal any more; the changed
        // parent pid reveals that case.
        if (::getppid() != parent)
            ::_exit(127);
        // We block the stop signals for a thread of ours to take; the office wants them.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setpgid(0, 0);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (devNull >= 0)
        ::close(devNull);
    // Says only that fork() worked. A failed execv() shows up later as exit status 127 in
    // startAndConnect().
    m_pid = pid;
    return true;
}

void LibreOfficeProcess::startAndConnect()
{
    // The profile is chosen and locked at the first start and kept for later restarts.
    if (m_profileLock < 0)
        m_profileLock = LockFreeProfile(&m_profileDir);
    SeedProfile(m_profileDir);
    m_pipeName = uniquePipeName();
    const auto local = LocalUnoContext();

    uno::Reference<connection::XConnection> connection;
    int attempts = 0;
    int lastStatus = 0;
    try {
        const auto connector = connection::Connector::create(local);
        // One deadline covers all attempts; a restart does not extend it.
        const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
        while (!connection.is()) {
            if (m_pid <= 0) {
                // With an office that ends with status 81 each time, four spawns are made and the
                // fifth pass throws.
                if (++attempts > kStartAttempts)
                    throw Failure(LibreOfficeText::couldNotBeStarted(lastStatus));
                if (!spawn())
                    throw Failure(QStringLiteral("LibreOffice could not be started: %1")
                                      .arg(ErrnoText(errno)));
            }
            try {
                connection =
                    connector->connect(toOUString(QStringLiteral("pipe,name=") + m_pipeName));
                break;
            } catch (const connection::NoConnectException &) {
            }
            int status = 0;
            // Calls waitpid() directly because reap() discards the status, which is needed here.
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                // Death by a signal is reported as a shell does: SIGKILL, signal 9, gives 137.
                lastStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                // Any other status is forgiven once: an exit with 1 on the first spawn leads to a
                // second, and the same exit there throws.
                if (lastStatus != kRestartRequested && attempts >= 2)
                    throw Failure(LibreOfficeText::couldNotBeStarted(lastStatus));
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill();
                throw Failure(QStringLiteral("LibreOffice did not answer within %1 seconds")
                                  .arg(std::chrono::seconds(kConnectTimeout).count()));
            }
            std::this_thread::sleep_for(15ms);
        }
        // A new flag for each connection, so that a late notice from an old bridge cannot mark
        // this one as gone.
        m_bridgeGone = std::make_shared<std::atomic<bool>>(false);
        m_bridge = bridge::BridgeFactory::create(local)->createBridge(OUString(), OUString("urp"),
                                                                      connection, nullptr);
        uno::Reference<lang::XComponent>(m_bridge, uno::UNO_QUERY_THROW)
            ->addEventListener(new BridgeListener(m_bridgeGone));
        m_context.set(m_bridge->getInstance(OUString("StarOffice.ComponentContext")),
                      uno::UNO_QUERY_THROW);
        m_desktop = frame::Desktop::create(m_context);
    } catch (const uno::Exception &error) {
        // getCaughtException() works only while the exception is being handled.
        const QString text = describeUnoException(error, cppu::getCaughtException());
        kill();
        throw Failure(QStringLiteral("Cannot connect to LibreOffice: %1").arg(text));
    } catch (...) {
        kill();
        throw;
    }
}

// Returns false only while the child still runs. No child, or an error from waitpid(), counts as
// ended and clears m_pid, so no later signal goes to a pid that may be reused.
bool LibreOfficeProcess::reap(bool wait) noexcept
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    m_pid = -1;
    return true;
}

uno::Reference<uno::XInterface>
LibreOfficeProcess::connectionObject(const QString &key,
                                     const std::function<uno::Reference<uno::XInterface>()> &make)
{
    auto found = m_connectionObjects.constFind(key);
    if (found != m_connectionObjects.constEnd())
        return found.value();
    // A null result is returned but not stored, so the next call with this key runs make again.
    const auto made = make();
    if (made.is())
        m_connectionObjects.insert(key, made);
    return made;
}

void LibreOfficeProcess::dropConnection() noexcept
{
    // References obtained through the bridge are released before it is disposed. Disposing may
    // throw when the office is already dead, and that is ignored.
    m_connectionObjects.clear();
    m_desktop.clear();
    m_context.clear();
    if (m_bridge.is()) {
        try {
            uno::Reference<lang::XComponent>(m_bridge, uno::UNO_QUERY_THROW)->dispose();
        } catch (...) {
        }
        m_bridge.clear();
    }
}

void LibreOfficeProcess::kill() noexcept
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        // SIGKILL cannot be refused, so the blocking wait ends and leaves no zombie.
        reap(true);
    }
    dropConnection();
}

void LibreOfficeProcess::terminate() noexcept
{
    if (m_pid > 0 && isRunning()) {
        const pid_t pid = m_pid;
        bool ending = false;
        try {
            Watchdog dog(
                kTerminateGrace, [pid] { ::kill(pid, SIGKILL); }, Watchdog::OnStop::Ignore);
            // False when something vetoed, for example a question about unsaved changes
            // that no one can answer here.
            ending = m_desktop->terminate();
        } catch (...) {
        }
        // After a veto or an error the deadline is already past, so the loop checks once and
        // kill() follows; an agreed end gets up to five seconds.
        const auto deadline = ending ? std::chrono::steady_clock::now() + kTerminateGrace
                                     : std::chrono::steady_clock::now();
        while (!reap(false) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    kill();
}

void LibreOfficeProcess::close() noexcept
{
    // Set first, so that ensureRunning() refuses to start the office again.
    m_closed = true;
    terminate();
}

LibreOfficeProcess::LoadAttempt LibreOfficeProcess::attemptLoad(const std::function<void()> &load)
{
    // Drops questions left from earlier calls, which would otherwise be taken for the cause of
    // this one.
    m_handler->takeRequests();
    LoadAttempt attempt;
    try {
        guarded(load);
    } catch (const Failure &failure) {
        // A dead office is no mere load failure, so it goes on to the caller; with a living one
        // the failure is returned beside the questions.
        if (!isRunning())
            throw;
        attempt.failure = failure.description();
    }
    attempt.questions = m_handler->takeRequests();
    return attempt;
}

void LibreOfficeProcess::guarded(const std::function<void()> &work)
{
    guarded(MacroTimeLimit(), Watchdog::OnStop::Fire, work);
}

void LibreOfficeProcess::guarded(std::chrono::milliseconds limit, const std::function<void()> &work)
{
    // A stop request does not interrupt this form, so cleanup can still run after one.
    guarded(limit, Watchdog::OnStop::Ignore, work);
}

void LibreOfficeProcess::guarded(std::chrono::milliseconds limit, Watchdog::OnStop onStop,
                                 const std::function<void()> &work)
{
    if (!isRunning())
        throw Failure(LibreOfficeText::Died);
    // Fails before work runs and leaves the office alive, unlike a stop during the call.
    if (onStop == Watchdog::OnStop::Fire && StopRequested())
        throw Failure(LibreOfficeText::Stopped);
    const pid_t pid = m_pid;
    bool expired = false;
    bool stopped = false;
    bool failed = false;
    QString error;
    {
        Watchdog dog(
            limit, [pid] { ::kill(pid, SIGKILL); }, onStop);
        try {
            work();
        } catch (const uno::Exception &caught) {
            // Kept rather than thrown at once: when the watchdog kills the office, the pending
            // call fails with a UNO error too, and the stop or time limit must be reported
            // instead.
            failed = true;
            error = describeUnoException(caught, cppu::getCaughtException());
        } catch (...) {
            // Other exceptions pass through unless the watchdog fired, in which case its reason
            // replaces them.
            if (!dog.expired() && !dog.stopped())
                throw;
        }
        expired = dog.expired();
        stopped = dog.stopped();
    }
    // Checked outside the block, once the watchdog is destroyed, because kill() reaps the pid it
    // would signal. A stop takes precedence over an expired limit.
    if (stopped) {
        kill();
        throw Failure(LibreOfficeText::Stopped);
    }
    if (expired) {
        kill();
        throw Failure(LibreOfficeText::timeLimitExceeded(limit));
    }
    if (failed) {
        // The same UNO error can mean a refused call or a crash; only the state of the office
        // tells them apart.
        if (!isRunning()) {
            kill();
            throw Failure(LibreOfficeText::Died);
        }
        throw Failure(error);
    }
}
