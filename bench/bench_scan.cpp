// Cost of one schedule scan over a large batch file, against one read and parse of it.
#include "checker/BatchWarnings.h"
#include "overview/ScheduleOverview.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Shell.h"
#include "platform/StatusDisplay.h"
#include "schedule/BatchListing.h"
#include "schedule/OfficeSessions.h"
#include "schedule/Scheduler.h"
#include "store/FileNames.h"
#include "store/IniDocument.h"
#include "store/ProfileStore.h"
#include "ui/ScheduleModel.h"
#include "ui/ScheduleStatus.h"
#include "ui/ScheduleWindow.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

#include "QtBenchMain.h"

#include "FileOpens.h"

namespace {

const QDate Tuesday(2026, 12, 15);

class NullStatus final : public StatusDisplay {
public:
    void setCaption(Label, const QString &) override {}
    void setMousePointer(int) override {}
};

class NullMessages final : public MessageSink {
public:
    int show(const QString &, int) override { return Ok; }
};

class NoRunners final : public BatchRunners {
public:
    QString RunAccessMacro(ObjectRef &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString RunWordMacro(ObjectRef &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString RunExcelMacro(ObjectRef &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
};

// A scheduler on a Tuesday noon that shows nothing and runs nothing.
struct QuietScheduler {
    explicit QuietScheduler(ProfileStore &store)
        : scheduler(store, clock, status, messages, launcher, runners, sessions)
    {
    }
    ManualClock clock{QDateTime(Tuesday, QTime(12, 0))};
    NullStatus status;
    NullMessages messages;
    DetachedProcessLauncher launcher;
    NoRunners runners;
    OfficeSessions sessions;
    Scheduler scheduler;
};

// Command-line batches (255 unless told), each with all seven day entries.
QByteArray batchFile(const char *lastBatch, const char *startTime = "00:00", int batches = 255)
{
    QByteArray out;
    for (int n = 1; n <= batches; ++n) {
        out += QStringLiteral(
                   "[Batch "
                   "%1]\r\nType=DOS\r\nPathAndDB=\r\nExecuteMacro=/bin/true\r\nStartTime=%2\r\n")
                   .arg(n)
                   .arg(QLatin1String(startTime))
                   .toLatin1();
        for (int d = 1; d <= 7; ++d)
            out += QStringLiteral("ExecuteDay %1=%1\r\n").arg(d).toLatin1();
        out += QByteArray("LastBatch=") + lastBatch + "\r\n\r\n";
    }
    return out;
}

struct BenchHome {
    QTemporaryDir dir;
    QString path;
    ProfileStore store{dir.path()};
    explicit BenchHome(const QByteArray &content)
    {
        path = dir.filePath(FileNames::BatchFile);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        // An old file: its stamp alone tells whether it changed.
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                      QFileDevice::FileModificationTime);
    }
};

void BM_ReadAndParse(benchmark::State &state)
{
    BenchHome home(batchFile(" 3"));
    for (auto _ : state) {
        QFile f(home.path);
        f.open(QIODevice::ReadOnly);
        IniDocument doc = IniDocument::parse(f.readAll());
        benchmark::DoNotOptimize(doc);
    }
}

void BM_ScanNoneDue(benchmark::State &state)
{
    BenchHome home(batchFile(" 3")); // every batch ran today already
    QuietScheduler quiet(home.store);
    Scheduler &scheduler = quiet.scheduler;
    scheduler.ReadBatchScript(); // warm the store's cache
    const qint64 readsBefore = home.store.fileReads();
    for (auto _ : state)
        scheduler.ReadBatchScript();
    state.counters["file_reads_per_scan"] =
        double(home.store.fileReads() - readsBefore) / double(state.iterations());
}

// None due (each batch starts later today), each LastBatch already "0", and the file saved
// one second before every scan: too recent for its stamp alone to tell whether it changed
// again since.
void BM_ScanNoneDueJustSaved(benchmark::State &state)
{
    BenchHome home(batchFile("0", "23:59"));
    ManualClock clock(QDateTime(Tuesday, QTime(12, 0)));
    NullStatus status;
    NullMessages messages;
    DetachedProcessLauncher launcher;
    NoRunners runners;
    OfficeSessions sessions;
    Scheduler scheduler(home.store, clock, status, messages, launcher, runners, sessions);
    scheduler.ReadBatchScript();
    qint64 reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            QFile f(home.path);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime::currentDateTime().addSecs(-1),
                          QFileDevice::FileModificationTime);
        }
        const qint64 before = home.store.fileReads();
        state.ResumeTiming();
        scheduler.ReadBatchScript();
        reads += home.store.fileReads() - before;
    }
    state.counters["file_reads_per_scan"] = double(reads) / double(state.iterations());
}

// None due, and 254 batches saved in place by an editor just before every scan: the scan
// waits for the save to settle before it trusts the text. The batch file's opens by anyone
// (inotify) are the counter; the time is the wall clock's, most of it that wait.
void BM_ScanNoneDueSavedJustNow(benchmark::State &state)
{
    const QByteArray content = batchFile("0", "23:59", 254);
    BenchHome home(content);
    QuietScheduler quiet(home.store);
    FileOpenCounter fileOpens(home.path);
    int opens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            QFile f(home.path);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(content);
        }
        fileOpens.take();
        state.ResumeTiming();
        quiet.scheduler.ReadBatchScript();
        state.PauseTiming();
        opens += fileOpens.take();
        state.ResumeTiming();
    }
    state.counters["batch_file_opens_per_scan"] = double(opens) / double(state.iterations());
}

// The same with the run history, as every mode scans: the ledger's one look per scan for
// runs that a killed scheduler left begun.
void BM_ScanNoneDueWithHistory(benchmark::State &state)
{
    BenchHome home(batchFile(" 3"));
    QuietScheduler quiet(home.store);
    RunHistory history(home.dir.path());
    quiet.scheduler.setHistory(&history);
    quiet.scheduler.ReadBatchScript();
    for (auto _ : state)
        quiet.scheduler.ReadBatchScript();
}

// What the ledger adds to a due batch, beside the start of its command: the start recorded
// (committed and synced before the command starts) and the end recorded after it.
RunRecord benchRun()
{
    RunRecord run;
    run.Section = QStringLiteral("Batch 1");
    run.Type = QStringLiteral("DOS");
    run.Macro = QStringLiteral("/bin/true");
    run.Start = QDateTime::currentDateTime();
    return run;
}

void BM_LedgerBegin(benchmark::State &state)
{
    QTemporaryDir dir;
    RunHistory history(dir.path());
    const BootTime boot = SystemClock().bootTime();
    HistoryError error;
    history.begin(benchRun(), boot, &error);
    for (auto _ : state)
        benchmark::DoNotOptimize(history.begin(benchRun(), boot, &error));
    if (error)
        state.SkipWithError(qPrintable(error.text));
}

void BM_LedgerFinish(benchmark::State &state)
{
    QTemporaryDir dir;
    RunHistory history(dir.path());
    HistoryError error;
    const qint64 id = history.begin(benchRun(), SystemClock().bootTime(), &error);
    RunRecord ended = benchRun();
    for (auto _ : state) {
        ended.End = QDateTime::currentDateTime();
        history.finish(id, ended, &error);
    }
    if (error)
        state.SkipWithError(qPrintable(error.text));
}

void BM_CommandStart(benchmark::State &state)
{
    DetachedProcessLauncher launcher;
    for (auto _ : state)
        launcher.Shell(QStringLiteral("/bin/true"));
}

// A watched command's way from its start to its row complete: the watcher started, the row
// taken, /bin/true run and its end recorded, against the plain start above. The watcher's
// resident memory while a command runs is the counter.
qint64 watcherRssKb(qint64 runId)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.size() < 4 || !args[0].endsWith("quorvandelith-watch") ||
            args[3] != QByteArray::number(runId))
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void BM_WatchedCommandToRecordedEnd(benchmark::State &state)
{
    QTemporaryDir dir;
    RunHistory history(dir.path());
    const BootTime boot = SystemClock().bootTime();
    DetachedProcessLauncher launcher;
    HistoryError error;
    for (auto _ : state) {
        const qint64 id = history.begin(benchRun(), boot, &error);
        launcher.ShellWatched(QStringLiteral("/bin/true"), RunWatch{history.filePath(), id});
        while (history.runsById({id}, &error).front().State == RunState::Running)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    RunRecord sleeper = benchRun();
    sleeper.Macro = QStringLiteral("sleep 1");
    const qint64 id = history.begin(sleeper, boot, &error);
    launcher.ShellWatched(sleeper.Macro, RunWatch{history.filePath(), id});
    state.counters["watcher_rss_kb"] = double(watcherRssKb(id));
    while (history.runsById({id}, &error).front().State == RunState::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void BM_ScanAllDue(benchmark::State &state)
{
    BenchHome home(batchFile("0"));
    QuietScheduler quiet(home.store);
    Scheduler &scheduler = quiet.scheduler;
    const qint64 readsBefore = home.store.fileReads();
    for (auto _ : state) {
        // Each scan on the next day: every batch is due again.
        quiet.clock.advanceSeconds(86400);
        scheduler.ReadBatchScript();
    }
    state.counters["file_reads_per_scan"] =
        double(home.store.fileReads() - readsBefore) / double(state.iterations());
}

// What --list does, against what --scan does, each as a process starts: a store that has
// not read the file yet, and the run history in the directory.
void BM_ScanFromStart(benchmark::State &state)
{
    BenchHome home(batchFile(" 3"));
    for (auto _ : state) {
        ProfileStore store(home.dir.path());
        RunHistory history(home.dir.path());
        QuietScheduler quiet(store);
        quiet.scheduler.setHistory(&history);
        quiet.scheduler.ReadBatchScript();
    }
}

void BM_ListFromStart(benchmark::State &state)
{
    BenchHome home(batchFile(" 3"));
    const QDateTime now(Tuesday, QTime(12, 0));
    for (auto _ : state) {
        ProfileStore store(home.dir.path());
        RunHistory history(home.dir.path());
        const Overview overview = ReadOverview(store, &history, now);
        benchmark::DoNotOptimize(overview);
    }
}

// The schedule's refresh after a scan, over the scheduler's own store.
void BM_ListAfterScan(benchmark::State &state)
{
    BenchHome home(batchFile(" 3"));
    const QDateTime now(Tuesday, QTime(12, 0));
    RunHistory history(home.dir.path());
    ReadOverview(home.store, &history, now);
    const qint64 readsBefore = home.store.fileReads();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadOverview(home.store, &history, now));
    state.counters["store_file_reads"] =
        double(home.store.fileReads() - readsBefore) / double(state.iterations());
}

// The open schedule window told of a scan, as the windowed program does after each one.
void BM_WindowRefreshAfterScan(benchmark::State &state)
{
    BenchHome home(batchFile(" 3"));
    QuietScheduler quiet(home.store);
    RunHistory history(home.dir.path());
    quiet.scheduler.setHistory(&history);
    ScheduleStatus status(home.store, &history, quiet.clock, quiet.messages, nullptr);
    status.showWindow();
    // Nothing is due, so no scan replaces the file under the watch.
    FileOpenCounter fileOpens(home.path);
    int opens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quiet.scheduler.ReadBatchScript();
        fileOpens.take();
        state.ResumeTiming();
        status.scanned();
        state.PauseTiming();
        opens += fileOpens.take();
        state.ResumeTiming();
    }
    state.counters["batch_file_opens_per_refresh"] = double(opens) / double(state.iterations());
    state.counters["rows"] = double(status.window()->model().rowCount());
}

void BM_ListingOnly(benchmark::State &state)
{
    BenchHome home(batchFile(" 3"));
    const QDateTime now(Tuesday, QTime(12, 0));
    for (auto _ : state) {
        ProfileStore store(home.dir.path());
        benchmark::DoNotOptimize(ListBatches(store, nullptr, now));
    }
}

void BM_WarningsOnly(benchmark::State &state)
{
    const QString text = QString::fromLatin1(batchFile(" 3"));
    for (auto _ : state)
        benchmark::DoNotOptimize(BatchFileWarnings(text));
}

} // namespace

BENCHMARK(BM_ListingOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarningsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFromStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFromStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAfterScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowRefreshAfterScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanNoneDue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanNoneDueJustSaved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanNoneDueSavedJustNow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanNoneDueWithHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LedgerBegin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LedgerFinish)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WatchedCommandToRecordedEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanAllDue)->Unit(benchmark::kMillisecond)->Iterations(5);
QV_BENCHMARK_WIDGETS_MAIN()
