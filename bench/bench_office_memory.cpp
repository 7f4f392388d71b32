// The memory of the one office that Calc, Writer and Base share.
//
// BM_OfficeMemory: the office after one Calc, one Writer and one Base batch, against the
// office after one Calc batch alone; the two are measured in turns, each from a freshly
// started office, and the medians compared.
//
// BM_KeptOfficeOverScans: one office kept as the scheduler keeps it, over twelve scans of
// 85 batches of each application, Calc, Writer and Base in turn.
//
// Both read /proc/<pid>/smaps_rollup: RSS, PSS (shared pages split among the processes
// that map them, so that other offices on the machine lower it) and the anonymous pages,
// the office's own data without the code of its libraries.
#include "LibreOfficeFixtures.h"
#include "OfficeBench.h"
#include "OfficeProcesses.h"

#include "libreoffice/LibreOfficeBackend.h"
#include "libreoffice/LibreOfficeProcess.h"
#include "runners/OfficeRunners.h"
#include "schedule/OfficeSessions.h"
#include "store/ProfileStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

struct Setup {
    Setup()
    {
        LibreOfficeProcess builder;
        if (CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                  workbook, {{{}, QStringLiteral("Module1"), kCalcTick}}, &error) &&
            CreateFixtureDocument(builder, QStringLiteral("swriter"), QStringLiteral("writer8"),
                                  document, {{{}, QStringLiteral("Module1"), kWriterTick}}, &error))
            error = MakeBenchDatabase(builder, dir.path(), database);
        builder.close();
    }
    QTemporaryDir dir;
    QString workbook = dir.filePath(QStringLiteral("bench.ods"));
    QString document = dir.filePath(QStringLiteral("bench.odt"));
    QString database = dir.filePath(QStringLiteral("bench.odb"));
    QString error;
};

// Kilobytes, summed over the soffice.bin processes this program started.
struct OfficeMemory {
    double rss = 0;
    double pss = 0;
    double anonymous = 0;
};

OfficeMemory officeMemory()
{
    OfficeMemory total;
    for (const pid_t pid : OfficeChildren()) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() != 3)
                continue;
            const double kb = fields[1].toDouble();
            if (fields[0] == "Rss:")
                total.rss += kb;
            else if (fields[0] == "Pss:")
                total.pss += kb;
            else if (fields[0] == "Anonymous:")
                total.anonymous += kb;
        }
    }
    return total;
}

using Samples = std::vector<OfficeMemory>;

double medianMb(const Samples &samples, double OfficeMemory::*field)
{
    std::vector<double> values;
    for (const OfficeMemory &sample : samples)
        values.push_back(sample.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2] / 1024;
}

// The runners as the scheduler drives them, on the fixture's documents.
class Batches {
public:
    explicit Batches(const Setup &setup) : m_setup(setup) {}
    void calc(OfficeSessions &sessions)
    {
        m_failure += m_runners.RunExcelMacro(sessions.ExcelApp, m_setup.workbook, "Tick", kSection);
    }
    void writer(OfficeSessions &sessions)
    {
        m_failure += m_runners.RunWordMacro(sessions.WordApp, m_setup.document, "Tick", kSection);
    }
    void base(OfficeSessions &sessions)
    {
        m_failure +=
            m_runners.RunAccessMacro(sessions.AccessApp, m_setup.database, "Report", kSection);
    }
    // What the runs so far reported; empty while all succeeded.
    const QString &failure() const { return m_failure; }

private:
    static inline const QString kSection = QStringLiteral("Batch 1");
    const Setup &m_setup;
    LibreOfficeRegistration m_registration;
    NoStatus m_status;
    ProfileStore m_store{m_setup.dir.path()};
    OfficeRunners m_runners{m_status, m_store};
    QString m_failure;
};

void BM_OfficeMemory(benchmark::State &state)
{
    const Setup *ready = ReadyFixture<Setup>(state);
    if (!ready)
        return;
    Batches batches(*ready);
    Samples calcOnly, calcAndWriter, allThree;
    for (auto _ : state) {
        {
            OfficeSessions sessions;
            batches.calc(sessions);
            calcOnly.push_back(officeMemory());
            ShutdownOfficeSessions(sessions);
        }
        {
            OfficeSessions sessions;
            batches.calc(sessions);
            batches.writer(sessions);
            calcAndWriter.push_back(officeMemory());
            batches.base(sessions);
            allThree.push_back(officeMemory());
            ShutdownOfficeSessions(sessions);
        }
        if (!batches.failure().isEmpty()) {
            state.SkipWithError(qPrintable(batches.failure()));
            return;
        }
    }
    state.counters["calc_only_MB"] = medianMb(calcOnly, &OfficeMemory::rss);
    state.counters["calc_writer_MB"] = medianMb(calcAndWriter, &OfficeMemory::rss);
    state.counters["calc_writer_base_MB"] = medianMb(allThree, &OfficeMemory::rss);
    state.counters["ratio"] =
        medianMb(allThree, &OfficeMemory::rss) / medianMb(calcOnly, &OfficeMemory::rss);
    state.counters["pss_ratio"] =
        medianMb(allThree, &OfficeMemory::pss) / medianMb(calcOnly, &OfficeMemory::pss);
    state.counters["calc_only_anon_MB"] = medianMb(calcOnly, &OfficeMemory::anonymous);
    state.counters["calc_writer_base_anon_MB"] = medianMb(allThree, &OfficeMemory::anonymous);
}
BENCHMARK(BM_OfficeMemory)->Iterations(5)->Unit(benchmark::kMillisecond);

// The office climbs over the first scans and then stays: some 8 MB over the first dozen or
// so Base runs, while Basic's look-ups of the form's objects fill LibreOffice's
// introspection cache (100 entries at most), and a little more over the first few hundred,
// while the counters' texts fill the caches of laid-out text that our profile keeps small.
// The drift, from the end of the fourth scan to the end of the twelfth (2040 runs), is the
// figure that would show a leak; its median passes over the one-off step of a few MB that
// an office now and then takes once and keeps.
void BM_KeptOfficeOverScans(benchmark::State &state)
{
    constexpr int kRunsPerScan = 85; // of each application
    constexpr int kScans = 12;
    const Setup *ready = ReadyFixture<Setup>(state);
    if (!ready)
        return;
    Batches batches(*ready);
    Samples firstRound, afterScan1, afterScan4, afterLastScan, drift;
    for (auto _ : state) {
        OfficeSessions sessions;
        for (int scan = 1; scan <= kScans; ++scan) {
            for (int run = 1; run <= kRunsPerScan; ++run) {
                batches.calc(sessions);
                batches.writer(sessions);
                batches.base(sessions);
                if (scan == 1 && run == 1)
                    firstRound.push_back(officeMemory());
            }
            if (scan == 1)
                afterScan1.push_back(officeMemory());
            else if (scan == 4)
                afterScan4.push_back(officeMemory());
        }
        afterLastScan.push_back(officeMemory());
        drift.push_back({afterLastScan.back().rss - afterScan4.back().rss,
                         afterLastScan.back().pss - afterScan4.back().pss,
                         afterLastScan.back().anonymous - afterScan4.back().anonymous});
        ShutdownOfficeSessions(sessions);
        if (!batches.failure().isEmpty()) {
            state.SkipWithError(qPrintable(batches.failure()));
            return;
        }
    }
    state.counters["first_round_MB"] = medianMb(firstRound, &OfficeMemory::rss);
    state.counters["runs_255_MB"] = medianMb(afterScan1, &OfficeMemory::rss);
    state.counters["runs_1020_MB"] = medianMb(afterScan4, &OfficeMemory::rss);
    state.counters["runs_3060_MB"] = medianMb(afterLastScan, &OfficeMemory::rss);
    state.counters["runs_3060_PSS_MB"] = medianMb(afterLastScan, &OfficeMemory::pss);
    state.counters["drift_MB"] = medianMb(drift, &OfficeMemory::rss);
    state.counters["drift_anon_MB"] = medianMb(drift, &OfficeMemory::anonymous);
}
BENCHMARK(BM_KeptOfficeOverScans)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
