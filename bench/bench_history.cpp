// quorvandelith --history over a full history (100 batches, each with its 100 kept runs),
// against quorvandelith --list over the same 100 batches: both as the real program, each a
// process of its own, as a user starts them. The two run in turn within each iteration, so
// that a busy machine weighs on both alike; the time is the history's, the counters give
// both (wall and CPU time, in ms) and their ratio. QV_BENCH_PROGRAM names another build of
// the program to measure instead of the one beside this benchmark.
#include "ProgramRuns.h"
#include "history/RunHistory.h"

#include "CoreBenchMain.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int Batches = 100;
constexpr int RunsPerBatch = RunHistory::KeptRuns;

QByteArray batchFile()
{
    QByteArray out;
    for (int n = 1; n <= Batches; ++n) {
        out += QStringLiteral("[Batch %1]\r\nType=DOS\r\nPathAndDB=\r\nExecuteMacro=/usr/local/bin/"
                              "backup --set %1\r\nStartTime=03:00\r\n")
                   .arg(n)
                   .toLatin1();
        for (int d = 1; d <= 7; ++d)
            out += QStringLiteral("ExecuteDay %1=%1\r\n").arg(d).toLatin1();
        out += "LastBatch= 3\r\n\r\n";
    }
    return out;
}

// Every batch's runs, a day apart, the batches a minute apart within a day; one run in ten
// keeps 4 KiB of output, one in seven failed. Written in one transaction: through
// RunHistory, each of the 10,000 runs would be a synced commit of its own.
bool fillHistory(const QString &directory)
{
    RunHistory history(directory);
    QString error;
    history.allRuns(1, &error); // makes the database
    if (!error.isEmpty())
        return false;
    const QString connection = QStringLiteral("bench-history-fill");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(history.filePath());
        ok = db.open() && db.transaction();
        QSqlQuery insert(db);
        ok =
            ok && insert.prepare(QStringLiteral(
                      "INSERT INTO runs (section_key, section, type, document, macro, start_ms, "
                      "end_ms, failure, state, run_date, job_key, started_by, exit_status, "
                      "output) VALUES (?, ?, ?, '', ?, ?, ?, ?, 'ended', ?, ?, 'schedule', ?, ?)"));
        const QByteArray line = "backup: copied /home/user/Documents/project/report-final.odt\n";
        const QDateTime first(QDate(2026, 1, 1), QTime(3, 0));
        for (int r = 0; ok && r < RunsPerBatch; ++r) {
            for (int b = 1; ok && b <= Batches; ++b) {
                const QString section = QStringLiteral("Batch %1").arg(b);
                const QString macro = QStringLiteral("/usr/local/bin/backup --set %1").arg(b);
                const QDateTime start = first.addDays(r).addSecs(60 * b);
                const bool failed = (r + b) % 7 == 0;
                insert.addBindValue(RunHistory::sectionKey(section));
                insert.addBindValue(section);
                insert.addBindValue(QStringLiteral("DOS"));
                insert.addBindValue(macro);
                insert.addBindValue(start.toMSecsSinceEpoch());
                insert.addBindValue(start.addSecs(42).toMSecsSinceEpoch());
                insert.addBindValue(failed ? QStringLiteral("exit status 1") : QStringLiteral(""));
                insert.addBindValue(start.date().toString(Qt::ISODate));
                insert.addBindValue(RunHistory::jobKey(section, QStringLiteral("DOS"), {}, macro));
                insert.addBindValue(failed ? 1 : 0);
                insert.addBindValue((r * Batches + b) % 10 == 0 ? line.repeated(64)
                                                                : QByteArray(""));
                ok = insert.exec();
            }
        }
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

struct Home {
    QTemporaryDir dir;
    bool ready = false;
    Home()
    {
        QFile ini(dir.filePath(QStringLiteral("Quorvandelith.ini")));
        ready = ini.open(QIODevice::WriteOnly) && ini.write(batchFile()) > 0 &&
                (ini.close(), fillHistory(dir.path()));
    }
};

// Made once, for every benchmark here.
const Home &sharedHome()
{
    static const Home home;
    return home;
}

ProgramRuns::Timing runProgram(const Home &home, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), ProgramRuns::program());
    return ProgramRuns::run(home.dir.path().toStdString(), std::move(arguments));
}

// Arg 0: --history; 1: --history --json.
void BM_HistoryAgainstList(benchmark::State &state)
{
    const Home &home = sharedHome();
    if (!home.ready) {
        state.SkipWithError("cannot make the history");
        return;
    }
    std::vector<std::string> history{"--history"};
    if (state.range(0) == 1)
        history.push_back("--json");
    ProgramRuns::Timing list{0, 0}, shown{0, 0};
    for (auto _ : state) {
        const ProgramRuns::Timing l = runProgram(home, {"--list"});
        const ProgramRuns::Timing h = runProgram(home, history);
        if (l.wallMs < 0 || h.wallMs < 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(h.wallMs / 1e3);
        list.wallMs += l.wallMs;
        list.cpuMs += l.cpuMs;
        shown.wallMs += h.wallMs;
        shown.cpuMs += h.cpuMs;
    }
    const double n = double(state.iterations());
    state.counters["list_ms"] = list.wallMs / n;
    state.counters["history_ms"] = shown.wallMs / n;
    state.counters["ratio"] = shown.wallMs / list.wallMs;
    state.counters["list_cpu_ms"] = list.cpuMs / n;
    state.counters["history_cpu_ms"] = shown.cpuMs / n;
    state.counters["cpu_ratio"] = shown.cpuMs / list.cpuMs;
}

// The read alone, in this process: a RunHistory opened and every run read, as --history
// does before it writes them out.
void BM_ReadAllRuns(benchmark::State &state)
{
    const Home &home = sharedHome();
    if (!home.ready) {
        state.SkipWithError("cannot make the history");
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        RunHistory history(home.dir.path());
        QString error;
        rows = history.allRuns(RunHistory::KeptRuns * 255, &error).size();
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.counters["rows"] = double(rows);
}

} // namespace

BENCHMARK(BM_HistoryAgainstList)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadAllRuns)->Unit(benchmark::kMillisecond);

QV_BENCHMARK_CORE_MAIN()
