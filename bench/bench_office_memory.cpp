// The resident memory of the office after one Calc, one Writer and one Base batch, against
// the office after one Calc batch alone: the two are measured in turns in one run, each
// from a freshly started office, and the medians compared.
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

// Kilobytes of resident memory of the soffice.bin processes this program started.
double officeResidentKb()
{
    double total = 0;
    for (const pid_t pid : OfficeChildren()) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("\nVmRSS:");
        if (at >= 0)
            total += text.mid(at + 7, text.indexOf('\n', at + 1) - at - 7)
                         .replace("kB", "")
                         .trimmed()
                         .toDouble();
    }
    return total;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_OfficeMemory(benchmark::State &state)
{
    const Setup *ready = ReadyFixture<Setup>(state);
    if (!ready)
        return;
    const Setup &s = *ready;
    LibreOfficeRegistration registration;
    NoStatus status;
    ProfileStore store(s.dir.path());
    OfficeRunners runners(status, store);
    const QString section = QStringLiteral("Batch 1");
    std::vector<double> calcOnly, calcAndWriter, allThree;
    QString failure;
    for (auto _ : state) {
        {
            OfficeSessions sessions;
            failure += runners.RunExcelMacro(sessions.ExcelApp, s.workbook, "Tick", section);
            calcOnly.push_back(officeResidentKb());
            ShutdownOfficeSessions(sessions);
        }
        {
            OfficeSessions sessions;
            failure += runners.RunExcelMacro(sessions.ExcelApp, s.workbook, "Tick", section);
            failure += runners.RunWordMacro(sessions.WordApp, s.document, "Tick", section);
            calcAndWriter.push_back(officeResidentKb());
            failure += runners.RunAccessMacro(sessions.AccessApp, s.database, "Report", section);
            allThree.push_back(officeResidentKb());
            ShutdownOfficeSessions(sessions);
        }
        if (!failure.isEmpty()) {
            state.SkipWithError(qPrintable(failure));
            return;
        }
    }
    state.counters["calc_only_MB"] = median(calcOnly) / 1024;
    state.counters["calc_writer_MB"] = median(calcAndWriter) / 1024;
    state.counters["calc_writer_base_MB"] = median(allThree) / 1024;
    state.counters["ratio"] = median(allThree) / median(calcOnly);
}
BENCHMARK(BM_OfficeMemory)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
