// How big the run history grows when every run keeps the most output the watcher keeps:
// Batches batches, each run KeptRuns times with 64 KiB of output, written as the scan and the
// watcher write them (a synced begin, then the end with the output). The counters give the
// database, its -wal after a passive checkpoint (the size a running scheduler leaves on
// disk) and both together, in MiB; the time is that of the writing.
#include "history/RunHistory.h"

#include "CoreBenchMain.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sqlite3.h>

namespace {

constexpr int Batches = 10;
constexpr qsizetype OutputBytes = 64 * 1024;

double mebibytes(const QString &path)
{
    return double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

void BM_HistorySizeWithFullOutput(benchmark::State &state)
{
    double database = 0, wal = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        RunHistory history(dir.path());
        const QByteArray output =
            QByteArray("backup: copied /home/user/Documents/project/report-final.odt\n")
                .repeated(OutputBytes / 62 + 1)
                .right(OutputBytes);
        const QDateTime first(QDate(2026, 1, 1), QTime(3, 0));
        HistoryError error;
        for (int r = 0; r < RunHistory::KeptRuns && !error; ++r) {
            for (int b = 1; b <= Batches && !error; ++b) {
                RunRecord run{QStringLiteral("Batch %1").arg(b),
                              QStringLiteral("DOS"),
                              QString(),
                              QStringLiteral("backup --set %1").arg(b),
                              first.addDays(r).addSecs(60 * b),
                              {},
                              {}};
                run.State = RunState::Running;
                const qint64 id = history.begin(run, BootTime{"bench", 1000}, &error);
                run.End = run.Start.addSecs(42);
                run.State = RunState::Ended;
                run.ExitStatus = 0;
                run.Output = output;
                if (id != 0)
                    history.finish(id, run, &error);
            }
        }
        if (error) {
            state.SkipWithError(qPrintable(error.text));
            return;
        }
        // Another connection's checkpoint, as a reader's would be, with the history still open.
        sqlite3 *db = nullptr;
        sqlite3_open_v2(history.filePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr);
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_close(db);
        database = mebibytes(history.filePath());
        wal = mebibytes(history.filePath() + QStringLiteral("-wal"));
    }
    state.counters["db_MiB"] = database;
    state.counters["wal_MiB"] = wal;
    state.counters["total_MiB"] = database + wal;
}

} // namespace

BENCHMARK(BM_HistorySizeWithFullOutput)->Unit(benchmark::kSecond)->Iterations(1);

QV_BENCHMARK_CORE_MAIN()
