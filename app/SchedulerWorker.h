#pragma once

#include "app/SchedulerParts.h"
#include "history/RunHistory.h"
#include "platform/MessageSink.h"
#include "platform/StatusDisplay.h"
#include "schedule/BatchFault.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Clock;

// The answer to a question the scan asked of the desktop (see SchedulerWorker::messageAsked).
class PendingAnswer {
public:
    // The button chosen; the first one given counts.
    void give(int button);
    // The button chosen, once given; fallback at once once the program is stopping
    // (StopRequested) or the worker is told to finish.
    int wait(int fallback, const std::atomic_bool &finishing);

private:
    std::mutex m_mutex;
    std::condition_variable m_given;
    std::optional<int> m_button;
};

// A question or message of the scan for the desktop to show; answer hears the button.
struct MessageRequest {
    QString prompt;
    int style = MessageSink::OkOnly;
    QString detail;
    std::shared_ptr<PendingAnswer> answer;
};

// The desktop program's scheduler on a thread of its own, so that the windows never wait for
// a run. Its parts (the store, the run history, the runners, the office sessions and the
// scheduler over them, SchedulerParts) are made, used and ended on that thread alone; the
// windows read through a store and a history of their own. The calls below are made on the
// thread that made the worker; what the scheduler shows comes back through the signals,
// which reach the windows queued.
//
// One job at a time: a scan or a Run now. A request while a job runs (or is asked for) is
// not queued: requestScan skips it, requestRunNow refuses it. A message of the scan waits for
// its answer, holding the worker (as it held the scan before) but not the windows; once the
// program stops it gets the answer a console gives (Ok, or No to a question).
class SchedulerWorker final : public QObject, private StatusDisplay, private MessageSink {
    Q_OBJECT
public:
    // Starts the thread and makes the parts on it, over directory and historyDirectory as
    // SchedulerParts takes them. clock must outlive the worker.
    SchedulerWorker(const Clock &clock, const QString &directory, const QString &historyDirectory);
    // finish(), when it has not run.
    ~SchedulerWorker() override;
    SchedulerWorker(const SchedulerWorker &) = delete;
    SchedulerWorker &operator=(const SchedulerWorker &) = delete;

    // SchedulerParts::claimInstance and instanceHolder, on the worker; waits for it.
    SchedulerParts::InstanceClaim claimInstance(QString *message);
    qint64 instanceHolder();
    void setCatchUp(bool on);

    // A scan (Scheduler::ReadBatchScript) on the worker, then scanEnded. False, and nothing
    // asked, while a job runs or once finishing.
    bool requestScan();
    // Scheduler::StartNow(number) on the worker, then runNowEnded. False, and nothing asked,
    // while a job runs or once finishing: busyRefusal says why.
    bool requestRunNow(int number);
    // Today's refusal of a Run now of batch `number` while a scan runs.
    static QString busyRefusal(int number);
    // A job runs or is asked for.
    bool busy() const { return m_busy; }

    // Ends the worker: a job under way is stopped as a stop signal stops it (RequestStop:
    // its macro's office is ended, no further batch starts), then the one shutdown of the
    // office applications runs on the worker, its parts end there and the thread is joined.
    // Later requests are refused. Runs once; later calls do nothing.
    void finish() noexcept;

    // Runs work on the worker and waits for it; for start-up and tests, while no job runs.
    void call(const std::function<void(SchedulerParts &)> &work);

signals:
    // StatusDisplay: the scan's captions (a StatusDisplay::Label) and mouse pointer.
    void captionChanged(int label, const QString &caption);
    void mousePointerChanged(int pointer);
    // MessageSink: a message of the scan or of Run now; the worker waits for request.answer.
    void messageAsked(const MessageRequest &request);
    // A batch of the scan has started (its start recorded in the history).
    void batchStarted(const QString &section);
    // The scheduler's run and batch-fault observers.
    void runFinished(const RunRecord &run);
    void batchFaulted(const BatchFault &fault);
    void scanEnded();
    // Runs that ended outside a scan were told (runFinished), at a ring of their watchers.
    void endsTold();
    // What Scheduler::StartNow gave back.
    void runNowEnded(const std::optional<RunRecord> &run);

private:
    void setCaption(Label label, const QString &caption) override;
    void setMousePointer(int pointer) override;
    int show(const QString &prompt, int style) override;
    int showWithDetail(const QString &prompt, int style, const QString &detail) override;
    // Claims the worker for one job; false when one runs or it is finishing.
    bool claim();
    // Runs job on the worker, which frees the worker before it tells of its end.
    void post(std::function<void()> job);

    QThread *m_home; // where the worker was made
    QThread m_thread;
    std::optional<SchedulerParts> m_parts; // on the worker only
    std::atomic_bool m_busy = false;
    std::atomic_bool m_finishing = false;
    bool m_scanning = false; // on the worker: a scan, not a Run now, is the job
};
