// What an engine outside pays for the ledger: --run 1 --scheduled (the scan lock, the
// options, the ledger's question and the row begun for the date, LastBatch) against --run 1
// (a manual row) for a trivial command, both started as processes in turn. The history is
// removed before each run, so that every scheduled run runs rather than finds its date
// taken. QV_BENCH_PROGRAM names another build of the program to measure instead.
#include "ProgramRuns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

struct Home {
    QTemporaryDir dir;
    bool ready = false;
    Home()
    {
        QByteArray text("[Batch 1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=00:00\r\n");
        for (int day = 1; day <= 7; ++day)
            text += QStringLiteral("ExecuteDay %1=%1\r\n").arg(day).toLatin1();
        QFile ini(dir.filePath(QStringLiteral("Quorvandelith.ini")));
        ready = ini.open(QIODevice::WriteOnly) && ini.write(text) == text.size();
        // Backdated, so that no run waits for a save to settle.
        ready = ready && ini.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                         QFileDevice::FileModificationTime);
    }
    std::string path() const { return dir.path().toStdString(); }
    void forget()
    {
        for (const QString &name :
             QDir(dir.path()).entryList({QStringLiteral("history.sqlite*")}, QDir::Files))
            QFile::remove(dir.filePath(name));
    }
};

// Arg 0: --run 1; 1: --run 1 --scheduled.
void BM_RunScheduledAgainstRun(benchmark::State &state)
{
    Home home;
    if (!home.ready) {
        state.SkipWithError("cannot write the batch file");
        return;
    }
    std::vector<std::string> arguments{ProgramRuns::program(), "--run", "1"};
    if (state.range(0) == 1)
        arguments.emplace_back("--scheduled");
    for (auto _ : state) {
        home.forget();
        const ProgramRuns::Timing t = ProgramRuns::run(home.path(), arguments);
        if (t.wallMs < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(t.wallMs / 1e3);
    }
}

} // namespace

BENCHMARK(BM_RunScheduledAgainstRun)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
