// Run now of an office macro from the schedule window, in a real LibreOffice: it runs in the
// scheduler's own office sessions, on its worker, and shows in the runs pane once it has ended.

#include "LibreOfficeFixtures.h"
#include "OfficeProcesses.h"
#include "TestSupport.h"
#include "ui/ScheduleProgram.h"
#include "ui/UiSupport.h"

#include "history/RunHistory.h"
#include "libreoffice/LibreOfficeBackend.h"
#include "runners/OfficeRunners.h"
#include "schedule/OfficeSessions.h"
#include "schedule/Scheduler.h"
#include "store/FileNames.h"
#include "ui/RunsPane.h"
#include "ui/ScheduleStatus.h"
#include "ui/ScheduleWindow.h"

#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

// Works on the program's objects within the test process and clicks the real button, so the
// window, the worker and the office are tested together.
class TestRunNowOffice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runNowRunsTheMacroInTheSchedulersOffice();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_seenFile;
    LibreOfficeRegistration m_registration;
};

void TestRunNowOffice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_seenFile = path(QStringLiteral("seen.txt"));
    // WriteSeen leaves proof that it ran. Fails divides by b, which is never assigned and so is 0.
    const QString module =
        QStringLiteral("Sub WriteSeen\n") +
        BasicAppendLine(m_seenFile, BasicString(QStringLiteral("ran"))) +
        QStringLiteral("End Sub\nSub Fails\n    Dim a As Double, b As Double\n    a = 1 / b\n"
                       "End Sub\n");
    LibreOfficeProcess builder;
    QString error;
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                   path(QStringLiteral("book.ods")),
                                   {{{}, QStringLiteral("Module1"), module}}, &error),
             qPrintable(error));
    // The office that built the document is closed before the test starts, as that test ends by
    // waiting until no office child is left.
    builder.close();
}

void TestRunNowOffice::runNowRunsTheMacroInTheSchedulersOffice()
{
    TempHome home;
    const QString book = path(QStringLiteral("book.ods"));
    // Kept so that the file can be compared byte for byte at the end.
    const QByteArray batches =
        (DueBatch(1, QStringLiteral("MSExcelVBA"), book, QStringLiteral("WriteSeen")) +
         DueBatch(2, QStringLiteral("MSExcelVBA"), book, QStringLiteral("Fails")))
            .toUtf8();
    home.write(FileNames::BatchFile, batches);
    // The program's own wiring: the macro runs on the scheduler's worker.
    Program program(home.path());
    RecordingMessages &messages = program.messages;
    RunHistory &history = program.history;
    frmSchedule *window = program.openSchedule();
    QVERIFY(window);
    auto *batchTable = namedChild<QTableView>(*window, "tblBatches");
    const QAbstractItemModel *runs = namedChild<QTableView>(*window, "tblRuns")->model();
    // Rows count from 0, so row 0 is Batch 1. The counter is read before the click, so a run that
    // ends quickly is not missed. The wait keeps handling events, which lets the worker's result
    // reach the window.
    const auto runNow = [&](int row) {
        batchTable->setCurrentIndex(batchTable->model()->index(row, 0));
        const int ended = program.runsNowEnded;
        namedChild<QPushButton>(*window, "cmdRunNow")->click();
        QTRY_VERIFY_WITH_TIMEOUT(program.runsNowEnded > ended, 120000);
    };

    runNow(0);
    QCOMPARE(FileBytes(m_seenFile), QByteArray("ran\n"));
    QCOMPARE(runs->rowCount(), 1);
    QCOMPARE(runs->index(0, RunsPane::State).data().toString(), QStringLiteral("succeeded"));
    QCOMPARE(runs->index(0, RunsPane::Trigger).data().toString(), QStringLiteral("manual"));
    // The run of a macro shows no exit code.
    QCOMPARE(runs->index(0, RunsPane::Exit).data().toString(), QString());
    QVERIFY(messages.shown.isEmpty());
    // The sessions are the worker's, so they are looked at through a call on the worker. ExcelApp
    // is still set, which shows that the macro ran in the scheduler's session and that the office
    // stays open after the run.
    program.worker.call([](SchedulerParts &parts) { QVERIFY(parts.sessions().ExcelApp); });

    runNow(1);
    // Still one row after two runs: the pane shows the runs of the batch selected in the table,
    // now Batch 2.
    QCOMPARE(runs->rowCount(), 1);
    QCOMPARE(runs->index(0, RunsPane::State).data().toString(), QStringLiteral("failed"));
    const QString failure = history.lastRun(QStringLiteral("Batch 2"))->Failure;
    QVERIFY(!failure.isEmpty());
    // The pane has room for the first line of the failure, while the message below carries the
    // whole text.
    QCOMPARE(runs->index(0, RunsPane::Failure).data().toString(), failure.section(u'\n', 0, 0));
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].first, QStringLiteral("Batch 2: Fails: ") + failure);

    // Manual runs write neither the batch file nor the run log, not even for the failed batch.
    QCOMPARE(home.read(FileNames::BatchFile), batches);
    QVERIFY(!QFile::exists(home.file(FileNames::RunLog)));
    window->close();
    // The office was kept open for later runs, so it is expected to go only once the worker has
    // finished. Its process may take a moment to end, hence the wait.
    program.worker.finish();
    QTRY_VERIFY_WITH_TIMEOUT(OfficeChildren().isEmpty(), 10000);
}

// The test opens real widgets, so it needs the main function that creates a full application.
QTEST_MAIN(TestRunNowOffice)
#include "tst_runnow_office.moc"
