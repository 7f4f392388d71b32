// A Calc macro run in the kept office against what a cron user does: a cold
// `soffice --headless` with a macro URL for every run. Also the first run of a batch type
// (start, load, run) and the kept run, for Calc and for Writer.
#include "LibreOfficeFixtures.h"
#include "OfficeBench.h"

#include "libreoffice/LibreOfficeBackend.h"
#include "libreoffice/UnoRuntime.h"
#include "libreoffice/UnoText.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

namespace {

// The cron user's application macro: load the workbook, run its macro, end the office.
const QString kColdRunner = QStringLiteral(
    "Sub RunTick(sUrl As String)\n"
    "    Dim aProps(1) As New com.sun.star.beans.PropertyValue\n"
    "    aProps(0).Name = \"Hidden\"\n"
    "    aProps(0).Value = True\n"
    "    aProps(1).Name = \"MacroExecutionMode\"\n"
    "    aProps(1).Value = 4\n"
    "    oDoc = StarDesktop.loadComponentFromURL(sUrl, \"_blank\", 0, aProps)\n"
    "    oScript = oDoc.getScriptProvider().getScript("
    "\"vnd.sun.star.script:Standard.Module1.Tick?language=Basic&location=document\")\n"
    "    oScript.invoke(Array(), Array(), Array())\n"
    "    oDoc.close(True)\n"
    "    StarDesktop.terminate()\n"
    "End Sub\n");

// Makes Basic source fit for the text of an XML element. toHtmlEscaped covers <, >, & and the
// double quote, so "Hidden" becomes &quot;Hidden&quot; and the & in the runner's script URL
// becomes &amp;. The apostrophe is replaced afterwards, as the & of &apos; would otherwise be
// escaped a second time.
QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

// Blocks until soffice ends. False if it cannot be started, exits with a code other than 0 or is
// still running after timeoutMs; in that last case the destructor of the local QProcess kills it.
bool runSoffice(const QStringList &args, int timeoutMs)
{
    QProcess soffice;
    soffice.setStandardOutputFile(QProcess::nullDevice());
    soffice.setStandardErrorFile(QProcess::nullDevice());
    soffice.start(LibreOfficeProgramDir() + QStringLiteral("/soffice"), args);
    return soffice.waitForFinished(timeoutMs) && soffice.exitCode() == 0;
}

// The order of the members matters: dir comes before the paths, whose initializers call it, and
// all of them are set before the constructor's body runs. The directory, with the documents and
// the profile in it, goes when the Setup is destroyed.
struct Setup {
    Setup();
    QTemporaryDir dir;
    QString workbook = dir.filePath(QStringLiteral("bench.ods"));
    QString document = dir.filePath(QStringLiteral("bench.odt"));
    // A profile as a cron user has one: started once before, with the runner macro in its
    // own Standard library.
    QString coldProfile = dir.filePath(QStringLiteral("cron-profile"));
    QString error;
};

QStringList coldArgs(const Setup &setup, const QString &macroUrl)
{
    // A profile of its own makes soffice start a new process instead of handing the command to an
    // office that runs on the user's default profile. The last argument need not be a macro: Setup
    // passes --terminate_after_init there.
    return {QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
            QStringLiteral("-env:UserInstallation=") + toQString(fileUrlOf(setup.coldProfile)),
            macroUrl};
}

Setup::Setup()
{
    LibreOfficeProcess builder;
    if (!CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"), workbook,
                               {{{}, QStringLiteral("Module1"), kCalcTick}}, &error) ||
        !CreateFixtureDocument(builder, QStringLiteral("swriter"), QStringLiteral("writer8"),
                               document, {{{}, QStringLiteral("Module1"), kWriterTick}}, &error))
        return;
    builder.terminate();

    // This start creates the profile's directories and then ends. Its result is not checked here:
    // if the Standard directory is missing, the open below fails, since QFile creates no
    // directories.
    runSoffice(coldArgs(*this, QStringLiteral("--terminate_after_init")), 120000);
    QFile module(coldProfile + QStringLiteral("/user/basic/Standard/Module1.xba"));
    if (!module.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("no Standard library in the cron profile");
        return;
    }
    // The library and module names must match the macro URL in BM_ColdSofficeRun,
    // Standard.Module1. The file is flushed and closed by QFile's destructor when the constructor
    // returns, before a cold run reads it.
    module.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE script:module PUBLIC \"-//OpenOffice.org//DTD "
                                "OfficeDocument 1.0//EN\" \"module.dtd\">\n"
                                "<script:module xmlns:script=\"http://openoffice.org/2000/script\" "
                                "script:name=\"Module1\" script:language=\"StarBasic\">%1"
                                "</script:module>\n")
                     .arg(xmlEscaped(kColdRunner))
                     .toUtf8());
}

// The application of progId with its document open, as after a first batch.
ObjectRef startWith(LibreOfficeBackend &backend, const QString &progId, const Setup &s)
{
    // Any progId but Word's takes the workbook branch.
    const bool word = progId == ProgId::Word;
    ObjectRef app = backend.create(progId);
    RequireObject(app->get(word ? QStringLiteral("Documents") : QStringLiteral("Workbooks")))
        ->call(QStringLiteral("Open"), {Variant(word ? s.document : s.workbook)});
    return app;
}

// The backend and the application outlive the loop, so an iteration times one Run call, without
// start or load.
void keptInstanceRun(benchmark::State &state, const QString &progId)
{
    const Setup *ready = ReadyFixture<Setup>(state);
    if (!ready)
        return;
    LibreOfficeBackend backend;
    const ObjectRef app = startWith(backend, progId, *ready);
    const VariantList macro = {Variant("Tick")};
    app->call(QStringLiteral("Run"), macro); // the first run compiles the module
    for (auto _ : state)
        app->call(QStringLiteral("Run"), macro);
}

void firstRun(benchmark::State &state, const QString &progId)
{
    const Setup *ready = ReadyFixture<Setup>(state);
    if (!ready)
        return;
    LibreOfficeBackend backend;
    for (auto _ : state) {
        ObjectRef app = startWith(backend, progId, *ready);
        app->call(QStringLiteral("Run"), {Variant("Tick")});
        // Ending the office stays out of the measured time, but has to happen within the
        // iteration, so that the next startWith begins without this application.
        state.PauseTiming();
        app.reset(); // ends that office
        state.ResumeTiming();
    }
}

void BM_KeptInstanceRun(benchmark::State &state)
{
    keptInstanceRun(state, ProgId::Excel);
}
BENCHMARK(BM_KeptInstanceRun)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_FirstRun(benchmark::State &state)
{
    firstRun(state, ProgId::Excel);
}
BENCHMARK(BM_FirstRun)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WriterKeptInstanceRun(benchmark::State &state)
{
    keptInstanceRun(state, ProgId::Word);
}
BENCHMARK(BM_WriterKeptInstanceRun)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_WriterFirstRun(benchmark::State &state)
{
    firstRun(state, ProgId::Word);
}
BENCHMARK(BM_WriterFirstRun)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ColdSofficeRun(benchmark::State &state)
{
    const Setup *ready = ReadyFixture<Setup>(state);
    if (!ready)
        return;
    const Setup &s = *ready;
    // QProcess passes the URL as one argument without a shell, so the quotes around the workbook's
    // URL reach Basic as they are and make it a string literal.
    const QString url = QStringLiteral("macro:///Standard.Module1.RunTick(\"%1\")")
                            .arg(toQString(fileUrlOf(s.workbook)));
    for (auto _ : state) {
        // soffice returns because RunTick ends with StarDesktop.terminate(); an office that stayed
        // open would use up the 120 s and count as failed.
        if (!runSoffice(coldArgs(s, url), 120000)) {
            state.SkipWithError("soffice failed");
            return;
        }
    }
}
BENCHMARK(BM_ColdSofficeRun)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
