/*
 * Keeps the tray and the schedule window in step with the scheduler. Events collect here as
 * failures, faults and the batch that runs now; scanned() and endsTold() turn the collected ones
 * into a single notice and then refresh. Each refresh lists the batches, lays this session's
 * knowledge over them and derives the tray marks from the result, through read() when the window
 * is open. Runs started by hand that are still going are polled in the history until they end.
 */
#include "ui/ScheduleStatus.h"

#include "platform/Clock.h"
#include "schedule/Scheduler.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"
#include "ui/CatchUpSwitch.h"
#include "ui/ScheduleModel.h"
#include "ui/ScheduleSwitches.h"
#include "ui/ScheduleWindow.h"
#include "ui/StartAtLogin.h"
#include "ui/Tray.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

// One notification per scan, however many batches failed in it.
constexpr int NamedInNotice = 5;

// "Batch 3", or "Batch 3 (catch-up run)" for the run of a missed date.
QString runName(const RunRecord &run)
{
    return run.Trigger == Scheduler::CatchUpTrigger
               ? run.Section + QStringLiteral(" (catch-up run)")
               : run.Section;
}

QString failureLine(const RunRecord &run)
{
    return run.Macro.isEmpty() ? run.Failure : run.Macro + QStringLiteral(": ") + run.Failure;
}

} // namespace

ScheduleStatus::ScheduleStatus(ProfileStore &store, RunHistory *history, const Clock &clock,
                               MessageSink &messages, TrayNotices *tray)
    : m_store(store), m_history(history), m_clock(clock), m_messages(messages), m_tray(tray),
      m_look(new QTimer(this))
{
    // Each look starts the next one itself, with a longer wait, so the timer must not repeat on
    // its own.
    m_look->setSingleShot(true);
    connect(m_look, &QTimer::timeout, this, &ScheduleStatus::lookAtRunsUnderWay);
    if (m_tray)
        m_tray->setNoticeClicked([this](const QString &batch) { showBatch(batch); });
}

// The tray's callback and the window's readers hold this object, so the callback is cleared and
// the window deleted before the members go. A window already closed has left the pointer null,
// which delete accepts.
ScheduleStatus::~ScheduleStatus()
{
    if (m_tray)
        m_tray->setNoticeClicked({});
    delete m_window.data();
}

void ScheduleStatus::runFinished(const RunRecord &run)
{
    // The end of another batch's run leaves the running mark alone.
    if (RunHistory::sectionKey(run.Section) == RunHistory::sectionKey(m_running))
        m_running.clear();
    // Without a history this is the sole record of past runs; insert() replaces the batch's
    // earlier run, so the latest one stays.
    if (!m_history)
        m_sessionRuns.insert(RunHistory::sectionKey(run.Section), run);
    // A run still under way has not succeeded either, but is no failure yet.
    if (!run.succeeded() && run.State != RunState::Running &&
        run.Trigger != QLatin1String("manual"))
        m_failedInScan.push_back(run);
}

void ScheduleStatus::batchFaulted(const BatchFault &fault)
{
    m_faultsInScan.push_back(fault);
}

void ScheduleStatus::setRunNow(Starter start)
{
    m_startNow = std::move(start);
}

void ScheduleStatus::runNow(int number)
{
    // The running mark is set only when the starter took the run; a refusal just refreshes.
    if (m_startNow && m_startNow(number)) {
        m_running = KeyNames::BatchSection(number);
        m_runningSince = m_clock.now();
    }
    refresh();
}

void ScheduleStatus::runNowEnded(const std::optional<RunRecord> &run)
{
    m_running.clear();
    // Polling needs a history and a row to look up, hence the test for Id 0. Starting the timer
    // again also brings the wait back to LookFirstMs for the runs already watched.
    if (run && run->State == RunState::Running && run->Id != 0 && m_history) {
        m_underWay.append(run->Id);
        m_look->start(LookFirstMs);
    }
    refresh();
}

void ScheduleStatus::batchStarted(const QString &section)
{
    m_running = section;
    m_runningSince = m_clock.now();
    refresh();
}

void ScheduleStatus::lookAtRunsUnderWay()
{
    if (m_underWay.isEmpty() || !m_history)
        return;
    HistoryError error;
    const std::vector<RunRecord> runs = m_history->runsById(m_underWay, &error);
    // On a read error the list stays as it was and the look is tried again later, so a failed read
    // is not taken for the end of a run.
    if (!error) {
        // A row no longer there (trimmed away) has ended too.
        QList<qint64> underWay;
        for (const RunRecord &run : runs)
            if (run.State == RunState::Running)
                underWay.append(run.Id);
        // Rows that have ended and rows that are gone both shorten the list, so comparing sizes
        // catches either.
        const bool ended = underWay.size() < m_underWay.size();
        m_underWay = underWay;
        if (ended)
            refresh();
    }
    // The wait doubles up to the limit: 200, 400, 800, 1600, then 2000 ms. With nothing left to
    // watch the timer stays stopped.
    if (!m_underWay.isEmpty())
        m_look->start(qMin(m_look->interval() * 2, LookMostMs));
}

void ScheduleStatus::scanned()
{
    // Cleared before the refresh, or a batch whose end was never told would go on showing as
    // running.
    m_running.clear();
    notifyFailures();
    refresh();
}

// Unlike scanned(), leaves the running mark in place.
void ScheduleStatus::endsTold()
{
    notifyFailures();
    refresh();
}

void ScheduleStatus::refresh()
{
    // The window is built with read() as its source, which fills the tray as well, so listing the
    // batches here would be double work.
    if (m_window) {
        m_window->refresh();
        return;
    }
    const QDateTime now = m_clock.now();
    std::vector<ListedBatch> batches = ListBatches(m_store, m_history, now);
    fillFromSession(batches);
    showInTray(batches, now);
}

void ScheduleStatus::notifyFailures()
{
    // Both lists are emptied before the early return, so without a tray they do not pile up, and
    // no failure is told twice.
    const std::vector<RunRecord> failed = std::exchange(m_failedInScan, {});
    const std::vector<BatchFault> faults = std::exchange(m_faultsInScan, {});
    if ((failed.empty() && faults.empty()) || !m_tray)
        return;
    // The batches that did not run first: each of them stays so until it is mended.
    QStringList lines;
    for (const BatchFault &fault : faults)
        lines << fault.Section + QStringLiteral(": not run: ") + fault.text();
    for (const RunRecord &run : failed)
        lines << runName(run) + QStringLiteral(": ") + failureLine(run);
    // The batch a click opens; it matches the first line, since faults are listed before failures.
    const QString first = faults.empty() ? failed.front().Section : faults.front().Section;
    if (lines.size() == 1) {
        if (!faults.empty())
            m_tray->notify(faults.front().Section + QStringLiteral(" was not run"),
                           faults.front().text(), first);
        else
            m_tray->notify(runName(failed.front()) + (failed.front().State == RunState::Interrupted
                                                          ? QStringLiteral(" was interrupted")
                                                          : QStringLiteral(" failed")),
                           failureLine(failed.front()), first);
        return;
    }
    const qsizetype all = lines.size();
    // The total is taken before the cut: 7 lines become 5 named ones and "and 2 more", under a
    // title that still says 7.
    if (all > NamedInNotice)
        lines = lines.first(NamedInNotice)
                << QStringLiteral("and %1 more").arg(all - NamedInNotice);
    m_tray->notify(faults.empty() ? QStringLiteral("%1 batches failed").arg(all)
                                  : QStringLiteral("%1 batches failed or were not run").arg(all),
                   lines.join(u'\n'), first);
}

void ScheduleStatus::fillFromSession(std::vector<ListedBatch> &batches) const
{
    const QString running = RunHistory::sectionKey(m_running);
    for (ListedBatch &batch : batches) {
        const QString key = RunHistory::sectionKey(batch.Section);
        if (!m_running.isEmpty() && key == running) {
            if (!batch.LastRun || batch.LastRun->State != RunState::Running) {
                RunRecord run;
                run.Section = batch.Section;
                run.Type = batch.Type;
                run.Macro = batch.ExecuteMacro;
                run.Start = m_runningSince;
                run.State = RunState::Running;
                batch.LastRun = run;
            }
            // Skips the session's runs, so an earlier finished run cannot hide the one under way.
            continue;
        }
        // What the listing already knows wins; a session run just fills a gap.
        const auto found = m_sessionRuns.constFind(key);
        if (!batch.LastRun && found != m_sessionRuns.constEnd())
            batch.LastRun = *found;
    }
}

Overview ScheduleStatus::read(const QDateTime &now)
{
    Overview overview = ReadOverview(m_store, m_history, now);
    // Must come before showInTray(), so that the marks count session runs too.
    fillFromSession(overview.Batches);
    showInTray(overview.Batches, now);
    return overview;
}

void ScheduleStatus::showInTray(const std::vector<ListedBatch> &batches, const QDateTime &now)
{
    // Remembered even without a tray, so that setActivated() can set both marks without listing
    // the batches again.
    m_failed = std::any_of(batches.begin(), batches.end(), LastRunFailed);
    if (!m_tray)
        return;
    m_tray->setMarks(m_failed, !m_activated);
    m_tray->setDetail(NextDueLine(batches, now));
}

void ScheduleStatus::setActivated(bool activated)
{
    m_activated = activated;
    if (m_window)
        m_window->switches()->setActivated(activated);
    if (m_tray)
        m_tray->setMarks(m_failed, !m_activated);
}

// Call this before the window opens: showWindow() connects the box to the switch only when it
// creates the window. The same holds for setCatchUp().
void ScheduleStatus::setStartAtLogin(StartAtLoginSwitch *startAtLogin)
{
    m_startAtLogin = startAtLogin;
}

void ScheduleStatus::setCatchUp(CatchUpSwitch *catchUp)
{
    m_catchUp = catchUp;
}

void ScheduleStatus::showBatch(const QString &section)
{
    // Goes first because it creates and fills the window when there is none; only then is there a
    // row to choose.
    showWindow();
    if (!section.isEmpty())
        m_window->chooseBatch(section);
}

void ScheduleStatus::showWindow()
{
    // Noted before the window is created, since m_window tells nothing about it afterwards.
    const bool opening = !m_window;
    if (opening) {
        m_window =
            new frmSchedule([this](const QDateTime &now) { return read(now); },
                            m_store.ProfileFilePath(FileNames::BatchFile), m_clock, m_messages);
        // Closing destroys the window, which sets the QPointer to null; refresh() then serves the
        // tray alone and the next showWindow() builds a new one.
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_window, &frmSchedule::batchOpenRequested, this,
                &ScheduleStatus::batchOpenRequested);
        connect(m_window, &frmSchedule::mainWindowRequested, this,
                &ScheduleStatus::mainWindowRequested);
        connect(m_window, &frmSchedule::exitRequested, this, &ScheduleStatus::exitRequested);
        connect(m_window->switches(), &ScheduleSwitches::activationToggled, this,
                &ScheduleStatus::activationToggleRequested);
        // Connected both ways: the box sets the switch, and a change of the switch from elsewhere
        // updates the box.
        if (m_catchUp) {
            connect(m_window->switches(), &ScheduleSwitches::catchUpChosen, m_catchUp,
                    &CatchUpSwitch::set);
            connect(m_catchUp, &CatchUpSwitch::changed, m_window->switches(),
                    &ScheduleSwitches::setCatchUp);
        }
        // Queued: the click ends (and the button is drawn released) before a run starts.
        connect(m_window, &frmSchedule::runNowRequested, this, &ScheduleStatus::runNow,
                Qt::QueuedConnection);
        if (m_history)
            m_window->setRunsReader([this](const QString &section, QString *error) {
                return m_history->runs(section, RunHistory::KeptRuns, error);
            });
        if (m_startAtLogin) {
            connect(m_window, &frmSchedule::startAtLoginChosen, m_startAtLogin,
                    &StartAtLoginSwitch::set);
            connect(m_startAtLogin, &StartAtLoginSwitch::changed, m_window,
                    &frmSchedule::setStartAtLogin);
        }
    }
    // Repeated on each call, not just on opening, so a window brought back to the front also shows
    // the present state of the tray and switches.
    m_window->setNoTray(m_tray && !m_tray->present());
    if (m_startAtLogin)
        m_window->setStartAtLogin(m_startAtLogin->isOn());
    if (m_catchUp)
        m_window->switches()->setCatchUp(m_catchUp->isOn());
    m_window->switches()->setActivated(m_activated);
    m_window->refresh();
    // Placed only when newly opened, so a window the user has moved stays where it is.
    if (opening) {
        const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        // screenAt() gives null when the mouse is on no screen.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            m_window->placeOn(screen->availableGeometry());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

frmSchedule *ScheduleStatus::window() const
{
    return m_window.data();
}
