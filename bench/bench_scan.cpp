// Cost of one schedule scan over a large batch file, against one read and parse of it.
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Shell.h"
#include "platform/StatusDisplay.h"
#include "schedule/OfficeSessions.h"
#include "schedule/Scheduler.h"
#include "store/FileNames.h"
#include "store/IniDocument.h"
#include "store/ProfileStore.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

// 255 command-line batches, each with all seven day entries.
QByteArray batchFile(const char *lastBatch, const char *startTime = "00:00")
{
    QByteArray out;
    for (int n = 1; n <= 255; ++n) {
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

// A scheduler over the home at noon on a Tuesday, with nothing real behind its sinks.
struct BenchScheduler {
    explicit BenchScheduler(BenchHome &home)
        : scheduler(home.store, clock, status, messages, launcher, runners, sessions)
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
    BenchScheduler rig(home);
    Scheduler &scheduler = rig.scheduler;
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
    BenchScheduler rig(home);
    Scheduler &scheduler = rig.scheduler;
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

void BM_ScanAllDue(benchmark::State &state)
{
    BenchHome home(batchFile("0"));
    BenchScheduler rig(home);
    Scheduler &scheduler = rig.scheduler;
    const qint64 readsBefore = home.store.fileReads();
    for (auto _ : state) {
        // Each scan on the next day: every batch is due again.
        rig.clock.advanceSeconds(86400);
        scheduler.ReadBatchScript();
    }
    state.counters["file_reads_per_scan"] =
        double(home.store.fileReads() - readsBefore) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanNoneDue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanNoneDueJustSaved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanAllDue)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
