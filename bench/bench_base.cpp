// The Access runner over LibreOffice Base: a run in the kept instance (form filled from a
// counter, macro run) and the first run of the type (start, open the database, fill, run).
#include "OfficeBench.h"

#include "libreoffice/LibreOfficeBackend.h"
#include "libreoffice/LibreOfficeProcess.h"
#include "runners/OfficeRunners.h"
#include "schedule/OfficeSessions.h"
#include "store/ProfileStore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Setup {
    Setup()
    {
        LibreOfficeProcess builder;
        error = MakeBenchDatabase(builder, dir.path(), database);
        builder.close();
    }
    QTemporaryDir dir;
    QString database = dir.filePath(QStringLiteral("bench.odb"));
    QString error;
};

// The Access runner over the LibreOffice backend, running the fixture's Report macro.
class ReportRunner {
public:
    explicit ReportRunner(const Setup &setup) : m_setup(setup) {}
    // Empty on success, else the failure's description.
    QString run(ObjectRef &slot)
    {
        return m_runners.RunAccessMacro(slot, m_setup.database, QStringLiteral("Report"),
                                        QStringLiteral("Batch 1"));
    }

private:
    const Setup &m_setup;
    LibreOfficeRegistration m_registration;
    NoStatus m_status;
    ProfileStore m_store{m_setup.dir.path()};
    OfficeRunners m_runners{m_status, m_store};
};

void BM_AccessKeptInstanceRun(benchmark::State &state)
{
    const Setup *s = ReadyFixture<Setup>(state);
    if (!s)
        return;
    ReportRunner runner(*s);
    OfficeSessions sessions;
    runner.run(sessions.AccessApp); // the first run starts and opens
    for (auto _ : state) {
        if (const QString result = runner.run(sessions.AccessApp); !result.isEmpty()) {
            state.SkipWithError(qPrintable(result));
            break;
        }
    }
    ShutdownOfficeSessions(sessions);
}
BENCHMARK(BM_AccessKeptInstanceRun)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_AccessFirstRun(benchmark::State &state)
{
    const Setup *s = ReadyFixture<Setup>(state);
    if (!s)
        return;
    ReportRunner runner(*s);
    for (auto _ : state) {
        OfficeSessions sessions;
        const QString result = runner.run(sessions.AccessApp);
        state.PauseTiming();
        ShutdownOfficeSessions(sessions);
        state.ResumeTiming();
        if (!result.isEmpty()) {
            state.SkipWithError(qPrintable(result));
            break;
        }
    }
}
BENCHMARK(BM_AccessFirstRun)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
