#pragma once

#include "BaseFixture.h"

#include "libreoffice/LibreOfficeProcess.h"
#include "platform/Failure.h"
#include "platform/StatusDisplay.h"
#include "store/FileNames.h"

#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>
#include <exception>

// What the office benchmarks share.

// The runners' status display, which a benchmark does not show.
class NoStatus final : public StatusDisplay {
public:
    void setCaption(Label, const QString &) override {}
    void setMousePointer(int) override {}
};

// Module1's macro Tick of the benchmarks' Calc document: adds one to the first cell.
inline const QString kCalcTick =
    QStringLiteral("Sub Tick\n"
                   "    Dim oCell As Object\n"
                   "    oCell = ThisComponent.getSheets().getByIndex(0).getCellByPosition(0, 0)\n"
                   "    oCell.setValue(oCell.getValue() + 1)\n"
                   "End Sub\n");

// The same for the Writer document: sets its text.
inline const QString kWriterTick =
    QStringLiteral("Sub Tick\n"
                   "    ThisComponent.getText().setString(\"tick\")\n"
                   "End Sub\n");

// Makes through builder the Base fixture at database, and in dir the batch file whose
// Batch 1 fills the form from a counter and a text. Returns what failed; empty when all
// was made.
inline QString MakeBenchDatabase(LibreOfficeProcess &builder, const QString &dir,
                                 const QString &database)
{
    try {
        builder.ensureRunning();
        BaseFixture::create(builder.context(), database, dir + QStringLiteral("/report.txt"));
    } catch (const Failure &failure) {
        return failure.description();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("the database could not be made");
    }
    QFile batch(dir + u'/' + FileNames::BatchFile);
    if (!batch.open(QIODevice::WriteOnly) ||
        batch.write("[Batch 1]\nPropertyForm=1\nPropertyValue 1=i1\nPropertyValue 2=text\n") < 0)
        return QStringLiteral("no batch file");
    return {};
}

// The benchmark's fixture, made once at its first use (Fixture's constructor sets its error
// when it cannot make it); null after marking the benchmark skipped.
template <typename Fixture> const Fixture *ReadyFixture(benchmark::State &state)
{
    static const Fixture fixture;
    if (!fixture.error.isEmpty()) {
        state.SkipWithError(qPrintable(fixture.error));
        return nullptr;
    }
    return &fixture;
}
