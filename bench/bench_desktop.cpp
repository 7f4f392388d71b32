// How soon the desktop program's windows answer a click while an office macro runs, against
// the same click when idle: the program's own wiring (ConnectMainWindow, the scheduler on its
// worker) over a real LibreOffice whose macro waits 10 seconds. The click is a real one
// (QTest) on the schedule window's Refresh button, which reads the schedule again, posted
// through the event loop; each iteration times it from the post to its end. Counters:
// the median and the largest time in ms. "on the GUI thread" is the design before the
// worker: the click waits for the macro, which the thread that draws runs.
#include "LibreOfficeFixtures.h"

#include "app/SchedulerWorker.h"
#include "app/WindowedMode.h"
#include "libreoffice/LibreOfficeBackend.h"
#include "platform/Clock.h"
#include "store/FileNames.h"
#include "ui/ScheduleStatus.h"
#include "ui/ScheduleWindow.h"
#include "ui/frmQuorvandelith.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int MacroMs = 10000;

class NoTray final : public NotifyIcon {
public:
    bool Shell_NotifyIconA(int, const NotifyIconData &) override { return true; }
};

// The desktop program over a directory whose Batch 1 runs the 10-second macro.
struct Desktop {
    Desktop();
    QTemporaryDir dir;
    QString started = dir.filePath(QStringLiteral("started.txt"));
    QString error;
    LibreOfficeRegistration registration;
    NoTray tray;
    SystemClock clock;
    ConsoleMessageSink messages;
    std::optional<frmQuorvandelith> window;
    std::optional<SchedulerWorker> worker;
    std::optional<ProfileStore> store;
    std::optional<RunHistory> history;
    std::optional<ScheduleStatus> status;
    QPushButton *refresh = nullptr;
};

Desktop::Desktop()
{
    const QString book = dir.filePath(QStringLiteral("book.ods"));
    const QString module = QStringLiteral("Sub Slow\n") +
                           BasicAppendLine(started, BasicString(QStringLiteral("started"))) +
                           QStringLiteral("    Wait %1\nEnd Sub\n").arg(MacroMs);
    LibreOfficeProcess builder;
    if (!CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"), book,
                               {{{}, QStringLiteral("Module1"), module}}, &error))
        return;
    builder.close();
    QFile batch(dir.filePath(FileNames::BatchFile));
    if (!batch.open(QIODevice::WriteOnly) ||
        batch.write(
            DueBatch(1, QStringLiteral("MSExcelVBA"), book, QStringLiteral("Slow")).toUtf8()) < 0) {
        error = QStringLiteral("no batch file");
        return;
    }
    batch.close();
    window.emplace(tray, clock);
    worker.emplace(clock, dir.path(), dir.path());
    store.emplace(dir.path());
    history.emplace(dir.path());
    status.emplace(*store, &*history, clock, messages, nullptr);
    ConnectMainWindow(*window, *worker, *store, messages, *status);
    window->load();
    status->showWindow();
    refresh = status->window()->findChild<QPushButton *>(QStringLiteral("cmdRefresh"));
}

// Made at first use, ended before the application.
std::unique_ptr<Desktop> made;

Desktop &desktop(benchmark::State &state)
{
    if (!made)
        made = std::make_unique<Desktop>();
    if (!made->error.isEmpty())
        state.SkipWithError(qPrintable(made->error));
    return *made;
}

// A click on Refresh posted through the event loop, from the post to the end of its work.
double clickMs(QPushButton *button)
{
    bool answered = false;
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(
        button,
        [&] {
            QTest::mouseClick(button, Qt::LeftButton);
            answered = true;
        },
        Qt::QueuedConnection);
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(benchmark::State &state, std::vector<double> times)
{
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["clicks"] = double(times.size());
}

// Waits until the macro has started in the office; false when it did not within a minute.
bool macroStarted(const Desktop &d)
{
    return QTest::qWaitFor([&] { return QFile::exists(d.started); }, 60000);
}

void BM_ClickWhenIdle(benchmark::State &state)
{
    Desktop &d = desktop(state);
    if (!d.refresh)
        return;
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = clickMs(d.refresh);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    report(state, times);
}
BENCHMARK(BM_ClickWhenIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Clicks every 100 ms for as long as the macro runs, from its start in the office.
void BM_ClickDuringMacro(benchmark::State &state)
{
    Desktop &d = desktop(state);
    if (!d.refresh)
        return;
    std::vector<double> times;
    for (auto _ : state) {
        QFile::remove(d.started);
        d.status->window()->findChild<QPushButton *>(QStringLiteral("cmdRunNow"))->click();
        if (!macroStarted(d)) {
            state.SkipWithError("the macro did not start");
            return;
        }
        QElapsedTimer during;
        during.start();
        double total = 0;
        // Only clicks answered while the macro still ran count.
        while (d.worker->busy()) {
            const double ms = clickMs(d.refresh);
            if (d.worker->busy()) {
                times.push_back(ms);
                total += ms;
            }
            QTest::qWait(100);
        }
        state.SetIterationTime(total / 1000 / double(std::max<size_t>(1, times.size())));
    }
    report(state, times);
}
BENCHMARK(BM_ClickDuringMacro)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The design before the worker: the macro runs on the thread that draws, and a click posted
// as it starts is answered once it has ended.
void BM_ClickDuringMacroOnTheGuiThread(benchmark::State &state)
{
    Desktop &d = desktop(state);
    if (!d.refresh)
        return;
    std::vector<double> times;
    for (auto _ : state) {
        bool answered = false;
        QElapsedTimer timer;
        QMetaObject::invokeMethod(
            d.refresh,
            [&] {
                QTest::mouseClick(d.refresh, Qt::LeftButton);
                answered = true;
            },
            Qt::QueuedConnection);
        timer.start();
        // The thread that draws waits for the run, as it ran it before.
        d.worker->call([](SchedulerParts &parts) { parts.scheduler().StartNow(1); });
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    report(state, times);
}
BENCHMARK(BM_ClickDuringMacroOnTheGuiThread)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The worker's shutdown ends the office.
    if (made && made->window)
        made->window->close();
    made.reset();
    benchmark::Shutdown();
    return 0;
}
