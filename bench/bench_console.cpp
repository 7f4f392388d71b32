// The command-line modes' weight beside the least a Qt program without widgets is
// (minimal_core): --headless's resident memory once it idles against minimal_core idling
// with one timer, and the whole run of --scan and --list (nothing due, 20 batches) against
// minimal_core's bare start and end. Each pair runs in turn within an iteration, so that a
// busy machine weighs on both alike. QV_BENCH_PROGRAM names another build of the program to
// measure instead of the one beside this benchmark.
#include "ProgramRuns.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// 20 command batches, each due only on tomorrow's weekday: a scan finds nothing to run.
struct Home {
    QTemporaryDir dir;
    bool ready = false;
    Home()
    {
        const int tomorrow = QDate::currentDate().addDays(1).dayOfWeek() % 7 + 1; // Sunday 1
        QByteArray text;
        for (int n = 1; n <= 20; ++n)
            text += QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=/usr/local/bin/backup "
                                   "--set %1\r\nStartTime=03:00\r\nExecuteDay 1=%2\r\n\r\n")
                        .arg(n)
                        .arg(tomorrow)
                        .toLatin1();
        QFile ini(dir.filePath(QStringLiteral("Quorvandelith.ini")));
        ready = ini.open(QIODevice::WriteOnly) && ini.write(text) == text.size();
        // Backdated, so that no scan waits for a save to settle.
        ready = ready && ini.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                         QFileDevice::FileModificationTime);
    }
    std::string path() const { return dir.path().toStdString(); }
};

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Resident memory after both have idled for a second past their start; in KiB.
void BM_HeadlessIdleMemory(benchmark::State &state)
{
    const Home home;
    if (!home.ready) {
        state.SkipWithError("cannot write the batch file");
        return;
    }
    double headless = 0, bare = 0;
    for (auto _ : state) {
        const pid_t scheduler =
            ProgramRuns::start(home.path(), {ProgramRuns::program(), "--headless"});
        const pid_t yardstick = ProgramRuns::start(home.path(), {QV_MINIMAL_CORE});
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long h = scheduler ? residentKiB(scheduler) : -1;
        const long b = yardstick ? residentKiB(yardstick) : -1;
        if (scheduler)
            stop(scheduler);
        if (yardstick)
            stop(yardstick);
        if (h < 0 || b < 0) {
            state.SkipWithError("a program did not start");
            return;
        }
        headless += double(h);
        bare += double(b);
    }
    const double n = double(state.iterations());
    state.counters["headless_kib"] = headless / n;
    state.counters["bare_kib"] = bare / n;
    state.counters["ratio"] = headless / bare;
}

// Arg 0: --scan; 1: --list.
void BM_ModeAgainstBareStart(benchmark::State &state)
{
    const Home home;
    if (!home.ready) {
        state.SkipWithError("cannot write the batch file");
        return;
    }
    const std::string mode = state.range(0) == 0 ? "--scan" : "--list";
    // The first scan of a new file writes its bookkeeping, and the next one waits for that
    // write to settle: neither is the steady run a timer starts again and again.
    ProgramRuns::run(home.path(), {ProgramRuns::program(), "--scan"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    double modeMs = 0, bareMs = 0;
    for (auto _ : state) {
        const ProgramRuns::Timing b = ProgramRuns::run(home.path(), {QV_MINIMAL_CORE, "--quit"});
        const ProgramRuns::Timing m = ProgramRuns::run(home.path(), {ProgramRuns::program(), mode});
        if (b.wallMs < 0 || m.wallMs < 0) {
            state.SkipWithError("a program failed");
            return;
        }
        state.SetIterationTime(m.wallMs / 1e3);
        modeMs += m.wallMs;
        bareMs += b.wallMs;
    }
    const double n = double(state.iterations());
    state.counters["mode_ms"] = modeMs / n;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["ratio"] = modeMs / bareMs;
}

} // namespace

BENCHMARK(BM_HeadlessIdleMemory)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ModeAgainstBareStart)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
