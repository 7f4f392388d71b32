#include "app/SchedulerWorker.h"

#include "platform/Watchdog.h"
#include "schedule/Scheduler.h"
#include "store/KeyNames.h"

#include <chrono>

namespace {

// How often a message waiting for its answer looks whether the program is stopping.
constexpr std::chrono::milliseconds StopLook{100};

} // namespace

void PendingAnswer::give(int button)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_button)
            return;
        m_button = button;
    }
    m_given.notify_all();
}

int PendingAnswer::wait(int fallback, const std::atomic_bool &finishing)
{
    std::unique_lock lock(m_mutex);
    while (!m_button) {
        if (StopRequested() || finishing)
            return fallback;
        m_given.wait_for(lock, StopLook);
    }
    return *m_button;
}

SchedulerWorker::SchedulerWorker(const Clock &clock, const QString &directory,
                                 const QString &historyDirectory)
    : m_home(QThread::currentThread())
{
    m_thread.setObjectName(QStringLiteral("scheduler"));
    moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        this,
        [&] {
            m_parts.emplace(clock, static_cast<StatusDisplay &>(*this),
                            static_cast<MessageSink &>(*this), directory, historyDirectory);
            Scheduler &scheduler = m_parts->scheduler();
            scheduler.setRunObserver([this](const RunRecord &run) { emit runFinished(run); });
            // A batch's fault is told once by a notification, not by a message box at every scan.
            scheduler.setBatchFaultObserver(
                [this](const BatchFault &fault) { emit batchFaulted(fault); });
            // A watcher's ring is heard here, between jobs, as the thread is free.
            m_parts->setEndsTold([this] { emit endsTold(); });
        },
        Qt::BlockingQueuedConnection);
}

SchedulerWorker::~SchedulerWorker()
{
    finish();
}

void SchedulerWorker::call(const std::function<void(SchedulerParts &)> &work)
{
    if (m_finishing)
        return;
    QMetaObject::invokeMethod(
        this, [&] { work(*m_parts); }, Qt::BlockingQueuedConnection);
}

SchedulerParts::InstanceClaim SchedulerWorker::claimInstance(QString *message)
{
    auto claim = SchedulerParts::InstanceClaim::Failed;
    call([&](SchedulerParts &parts) { claim = parts.claimInstance(message); });
    return claim;
}

qint64 SchedulerWorker::instanceHolder()
{
    qint64 holder = 0;
    call([&](SchedulerParts &parts) { holder = parts.instanceHolder(); });
    return holder;
}

void SchedulerWorker::setCatchUp(bool on)
{
    QMetaObject::invokeMethod(
        this,
        [this, on] {
            if (m_parts)
                m_parts->scheduler().setCatchUp(on);
        },
        Qt::QueuedConnection);
}

bool SchedulerWorker::claim()
{
    bool idle = false;
    return !m_finishing && m_busy.compare_exchange_strong(idle, true);
}

void SchedulerWorker::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(
        this,
        [this, job = std::move(job)] {
            // Asked for before the finish came: nothing more starts.
            if (!m_finishing && m_parts)
                job();
            else
                m_busy = false;
        },
        Qt::QueuedConnection);
}

bool SchedulerWorker::requestScan()
{
    if (!claim())
        return false;
    post([this] {
        m_scanning = true;
        m_parts->scheduler().ReadBatchScript();
        m_scanning = false;
        // Free before the windows hear of the end, so that they may ask again at once.
        m_busy = false;
        emit scanEnded();
    });
    return true;
}

bool SchedulerWorker::requestRunNow(int number)
{
    if (!claim())
        return false;
    post([this, number] {
        const std::optional<RunRecord> run = m_parts->scheduler().StartNow(number);
        m_busy = false;
        emit runNowEnded(run);
    });
    return true;
}

QString SchedulerWorker::busyRefusal(int number)
{
    return Scheduler::ScanUnderWayRefusal(KeyNames::BatchSection(number));
}

void SchedulerWorker::finish() noexcept
{
    if (m_finishing.exchange(true))
        return;
    // A run under way ends as at a stop signal; an idle worker's shutdown asks the offices
    // to quit as it always has.
    if (m_busy)
        RequestStop();
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_parts.reset();
            // Deleted where it was made, once the thread has gone.
            moveToThread(m_home);
            m_thread.quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
}

void SchedulerWorker::setCaption(Label label, const QString &caption)
{
    // Set as a batch of the scan starts, after its start is recorded.
    if (label == Label::StartTime && m_scanning)
        emit batchStarted(m_parts->scheduler().batchRecord().BatchSection);
    emit captionChanged(int(label), caption);
}

void SchedulerWorker::setMousePointer(int pointer)
{
    emit mousePointerChanged(pointer);
}

int SchedulerWorker::show(const QString &prompt, int style)
{
    return showWithDetail(prompt, style, QString());
}

int SchedulerWorker::showWithDetail(const QString &prompt, int style, const QString &detail)
{
    MessageRequest request{prompt, style, detail, std::make_shared<PendingAnswer>()};
    emit messageAsked(request);
    // Nothing is written on a user's behalf who cannot answer any more.
    return request.answer->wait((style & 0xF) == YesNo ? No : Ok, m_finishing);
}
