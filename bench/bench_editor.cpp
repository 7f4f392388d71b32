// Cost of the editor's Open, Debug (with the mapping of line ends both ways) and Save on
// batch files of 64 KB and 1 MB: each must stay linear in the size of the file.
#include "editor/CheckScriptSyntax.h"
#include "editor/TextEdit.h"
#include "platform/MessageSink.h"

#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "QtBenchMain.h"

namespace {

class SilentMessages final : public MessageSink {
public:
    int show(const QString &, int) override { return Yes; }
};

// A batch file of at least `size` bytes, CR LF lines, whose last key is invalid so that
// Debug walks it all and then selects.
QByteArray batchFile(qint64 size)
{
    QByteArray bytes;
    for (int n = 1; bytes.size() < size; ++n) {
        bytes += "[Batch " + QByteArray::number(n) + "]\r\n";
        bytes += "Type=MSAccess\r\nPathAndDB=C:\\Data\\Orders.mdb\r\nExecuteMacro=Export\r\n"
                 "StartTime=02:30\r\nExecuteDay 1=2\r\nExecuteDay 2=4\r\nLastBatch= 4\r\n";
    }
    return bytes + "Name=x\r\n";
}

struct Fixture {
    explicit Fixture(qint64 size) : path(dir.filePath(QStringLiteral("quorvandelith.ini")))
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(batchFile(size)) < size)
            qFatal("cannot write the batch file");
        out.close();
        window.setCentralWidget(area);
        OpenScriptFile(path, *area, file, messages);
    }
    QTemporaryDir dir;
    QString path;
    QMainWindow window;
    QPlainTextEdit *area = new QPlainTextEdit;
    ScriptFileState file;
    SilentMessages messages;
};

void BM_OpenScriptFile(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    for (auto _ : state)
        OpenScriptFile(fixture.path, *fixture.area, fixture.file, fixture.messages);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CheckScriptSyntax(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    for (auto _ : state)
        CheckScriptSyntax(*fixture.area, fixture.file.lineEnd, fixture.messages);
    if (!fixture.area->textCursor().hasSelection())
        state.SkipWithError("no selection");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SaveScriptFile(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    for (auto _ : state) {
        if (!SaveScriptFile(fixture.path, *fixture.area, fixture.file, fixture.messages))
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_OpenScriptFile)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckScriptSyntax)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveScriptFile)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

QV_BENCHMARK_WIDGETS_MAIN()
