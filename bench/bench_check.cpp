// Cost of the syntax check on generated batch files: it must grow linearly with the text.
#include "checker/iniParse.h"

#include <benchmark/benchmark.h>

namespace {

// A valid batch file of at least `size` characters, CR LF lines.
QString validBatchFile(qsizetype size)
{
    QString text;
    text.reserve(size + 512);
    for (int n = 1; text.size() < size; ++n) {
        text += QStringLiteral("[Batch %1]\r\n").arg(n);
        text += QStringLiteral("Type=MSAccess\r\n"
                               "PathAndDB=C:\\Data\\Orders.mdb\r\n"
                               "ExecuteMacro=NightlyExport\r\n"
                               "StartTime=02:30\r\n"
                               "ExecuteDay 1=2\r\n"
                               "ExecuteDay 2=4\r\n"
                               "; counter for the export\r\n"
                               "PropertyForm=1\r\n"
                               "PropertyValue 1=i41\r\n"
                               "PropertyValue 2=Daily\r\n"
                               "LastBatch= 4\r\n");
    }
    return text;
}

// One key taking up the whole text after the header, with an earlier near-copy of it that
// a skip-table search would compare almost whole at every step.
QString longInvalidKey(qsizetype size)
{
    const qsizetype half = size / 2;
    return QString(half, u'a') + QStringLiteral("[Batch 1]\r\nb") + QString(half, u'a') + u'=';
}

void checkText(benchmark::State &state, const QString &text, const char *expected)
{
    for (auto _ : state) {
        SyntaxCheckReport report = CheckScriptText(text);
        benchmark::DoNotOptimize(report);
    }
    if (CheckScriptText(text).FinalMessage.toLatin1().left(int(qstrlen(expected))) != expected)
        state.SkipWithError("unexpected outcome");
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(char16_t)));
}

void BM_CheckValidFile(benchmark::State &state)
{
    const QString text = validBatchFile(state.range(0));
    checkText(state, text, "No syntax errors!");
}

// The same file saved with LF line ends: read as CR LF, through a converted copy.
void BM_CheckValidLfFile(benchmark::State &state)
{
    const QString text =
        validBatchFile(state.range(0)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    checkText(state, text, "No syntax errors!");
}

void BM_CheckLongInvalidKey(benchmark::State &state)
{
    const QString text = longInvalidKey(state.range(0));
    checkText(state, text, "Invalid Key, ");
}

} // namespace

BENCHMARK(BM_CheckValidFile)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckValidLfFile)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckLongInvalidKey)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
