// Run now and the runs pane of the schedule window: the real windows, the real scheduler and
// real commands under their watcher.

#include "store/FileNames.h"
#include "ui/RunsPane.h"
#include "ui/ScheduleModel.h"
#include "ui/ScheduleWindow.h"

#include "ScheduleProgram.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTableView>
#include <QTest>

#include <atomic>

namespace {

// A command's end is recorded by its watcher, a process of its own.
constexpr int EndMs = 10000;

// The default day "3" is Tuesday, the weekday on which these tests' clock stands (15 December
// 2026, 12:00), so a batch built with it is due from 08:00 on. With "4", Wednesday, a scan leaves
// the batch alone and only Run now can start it.
QByteArray batchFile(const QByteArray &command, const char *day = "3")
{
    return crlf({"[Batch 1]", "Type=DOS", "ExecuteMacro=" + command, "StartTime=08:00",
                 QByteArray("ExecuteDay 1=") + day});
}

// Reads the cell through the model of the view on screen, so a test sees what the user would see.
// Row 0 is the newest run. An empty string means only that there is no text there, so the tests
// count the rows separately.
QString runCell(const frmSchedule &window, int row, int column)
{
    const QAbstractItemModel *model = namedChild<QTableView>(window, "tblRuns")->model();
    return model->index(row, column).data().toString();
}

int runRows(const frmSchedule &window)
{
    return namedChild<QTableView>(window, "tblRuns")->model()->rowCount();
}

QString runsLabel(const frmSchedule &window)
{
    return namedChild<QLabel>(window, "lblRuns")->text();
}

// Clicks Run now and waits until the program has answered: the run came back, or a message
// said why not.
void clickRunNow(Program &program, frmSchedule &window)
{
    // Both counts are taken before the click, so an answer that arrives while click() is still
    // running is noticed too.
    const int ended = program.runsNowEnded;
    const qsizetype told = program.messages.shown.size();
    namedChild<QPushButton>(window, "cmdRunNow")->click();
    // Either answer ends the wait: a run that came back raises runsNowEnded, and a message adds to
    // the shown list. A run that came back has been started but may not have ended, so callers
    // wait for the run's state themselves.
    QTRY_VERIFY_WITH_TIMEOUT(program.runsNowEnded > ended || program.messages.shown.size() > told,
                             EndMs);
}

QPushButton *runNowButton(const frmSchedule &window)
{
    return namedChild<QPushButton>(window, "cmdRunNow");
}

// Keeps the first half of each recorded pair, the message text, in the order in which the messages
// were shown.
QStringList shownTexts(const RecordingMessages &messages)
{
    QStringList out;
    for (const auto &shown : messages.shown)
        out << shown.first;
    return out;
}

} // namespace

// Each test builds its own TempHome and Program, so the history, the messages and the counters
// start empty and no test depends on one before it.
class TestRunNow : public QObject {
    Q_OBJECT

private slots:
    // The exit and failure columns are separate because a command that could not start has a
    // failure but no exit status. The told column holds the message texts expected at the click: a
    // command that starts and then fails leaves it empty and shows its failure in the pane only.
    void aRunNowShowsInThePaneAsItEnds_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("fails") << QByteArray("sh -c \"echo oops >&2; exit 3\"") << "failed"
                               << "exit status 3"
                               << "exit status 3" << QByteArray("oops\n") << QStringList();
        QTest::newRow("succeeds") << QByteArray("sh -c \"echo fine\"") << "succeeded"
                                  << "exit status 0" << QString() << QByteArray("fine\n")
                                  << QStringList();
        // What fails at once is told at once.
        QTest::newRow("cannot start")
            << QByteArray("/nonexistent/qv-missing") << "failed" << QString()
            << "File not found: /nonexistent/qv-missing" << QByteArray()
            << QStringList{"Batch 1: /nonexistent/qv-missing: File not found: "
                           "/nonexistent/qv-missing"};
    }
    // Follows one manual run through the table, the text below it and the clipboard, then lets a
    // scan run the same batch. This proves that a manual run leaves the schedule's own bookkeeping
    // as it was.
    void aRunNowShowsInThePaneAsItEnds()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, state);
        QFETCH(QString, exit);
        QFETCH(QString, failure);
        QFETCH(QByteArray, output);
        QFETCH(QStringList, told);
        TempHome home;
        home.write(FileNames::BatchFile, batchFile(command));
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QCOMPARE(runsLabel(*window), QStringLiteral("Batch 1 has no recorded runs yet."));
        QCOMPARE(runRows(*window), 0);

        clickRunNow(program, *window);
        // Seen without a scan: the window looks again until the run has ended.
        QTRY_COMPARE_WITH_TIMEOUT(runCell(*window, 0, RunsPane::State), state, EndMs);
        // The row that was added at the start is updated when the run ends; a second row here
        // would mean that the end was shown as another run.
        QCOMPARE(runRows(*window), 1);
        QCOMPARE(runsLabel(*window), QStringLiteral("Runs of Batch 1, newest first:"));
        QCOMPARE(runCell(*window, 0, RunsPane::Trigger), QStringLiteral("manual"));
        QCOMPARE(runCell(*window, 0, RunsPane::Start), QStringLiteral("2026-12-15 12:00:00"));
        // The start is a fixed time and can be compared exactly. The end and the duration are only
        // checked to be filled in.
        QVERIFY(!runCell(*window, 0, RunsPane::End).isEmpty());
        QVERIFY(!runCell(*window, 0, RunsPane::Duration).isEmpty());
        QCOMPARE(runCell(*window, 0, RunsPane::Exit), exit);
        QCOMPARE(runCell(*window, 0, RunsPane::Failure), failure);
        QCOMPARE(shownTexts(program.messages), told);
        QTRY_VERIFY(program.status.runsUnderWay().isEmpty());

        // The chosen run whole, output and all, to be copied.
        auto *text = namedChild<QPlainTextEdit>(*window, "txtRun");
        QVERIFY(text->isReadOnly());
        const QString whole = text->toPlainText();
        // Builds the expected ending from the data row. For the row "succeeds" it is ":
        // succeeded", "Ended with exit status 0", "Output:" and "fine", each on its own line. A
        // run without an exit status gets no output line at all, not even "Output: none".
        QString tail = QStringLiteral(": ") + state;
        if (!exit.isEmpty())
            tail += QStringLiteral("\nEnded with ") + exit;
        if (!failure.isEmpty())
            tail += QStringLiteral("\nFailure: ") + failure;
        if (!output.isEmpty())
            tail += QStringLiteral("\nOutput:\n") + QString::fromUtf8(output);
        else if (!exit.isEmpty())
            tail += QStringLiteral("\nOutput: none");
        // The end time stands between the two known parts and is not known to the test, so the
        // text is compared from its start and from its end instead of as a whole.
        QVERIFY2(whole.startsWith(QString::fromUtf8(command) +
                                  QStringLiteral("\nStarted 2026-12-15 12:00:00 (manual), ended ")),
                 qPrintable(whole));
        QVERIFY2(whole.endsWith(tail), qPrintable(whole));
        text->selectAll();
        text->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), whole);

        // No LastBatch, no run-log entry, and the schedule still has it due today.
        QCOMPARE(home.read(FileNames::BatchFile), batchFile(command));
        QVERIFY(!QFile::exists(home.file(FileNames::RunLog)));
        QCOMPARE(window->model().index(0, ScheduleModel::NextDue).data().toString(),
                 QStringLiteral("now (next scan)"));

        // The scan runs it as scheduled, and does not notify the run the user started.
        program.runBatch();
        // LastBatch was missing after the manual run, as the unchanged file showed. After the scan
        // it is 3, the same number as the batch's ExecuteDay.
        QCOMPARE(program.store.GetProfileValue(QStringLiteral("Batch 1"),
                                               QStringLiteral("LastBatch"), FileNames::BatchFile),
                 QStringLiteral("3"));
        // The newest run comes first, so the scheduled run takes row 0 and pushes the manual one
        // to row 1. The test does not move the clock between the two.
        QCOMPARE(runRows(*window), 2);
        QCOMPARE(runCell(*window, 0, RunsPane::Trigger), QStringLiteral("schedule"));
        QCOMPARE(runCell(*window, 1, RunsPane::Trigger), QStringLiteral("manual"));
        // Only the schedule's own start failure is notified.
        QCOMPARE(program.tray.notices.size(), told.size());
    }

    // The refusal must not depend on who started the run under way, so the same steps are taken
    // with either beginning.
    void aSecondRunNowWhileTheFirstRunsIsRefused_data()
    {
        QTest::addColumn<bool>("firstByTheScan");
        QTest::newRow("first by Run now") << false;
        QTest::newRow("first by the scan") << true;
    }
    // Holds a command running for as long as the test needs, checks that the batch cannot be
    // started a second time by button or by signal, then lets it end and checks that Run now works
    // again.
    void aSecondRunNowWhileTheFirstRunsIsRefused()
    {
        QFETCH(bool, firstByTheScan);
        TempHome home;
        const QString stop = home.file(QStringLiteral("stop"));
        // The command loops until the stop file exists, so the test and not a timer decides when
        // the run ends. The path stands in single quotes inside the double-quoted shell script.
        home.write(FileNames::BatchFile,
                   batchFile(QStringLiteral("sh -c \"while [ ! -e '%1' ]; do sleep 0.05; done\"")
                                 .arg(stop)
                                 .toUtf8()));
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        if (firstByTheScan)
            program.runBatch();
        else
            clickRunNow(program, *window);
        // A running row has a state but neither end nor duration yet, and its batch's button is
        // disabled.
        QCOMPARE(runCell(*window, 0, RunsPane::State), QStringLiteral("running"));
        QCOMPARE(runCell(*window, 0, RunsPane::End), QString());
        QCOMPARE(runCell(*window, 0, RunsPane::Duration), QString());
        QVERIFY(!runNowButton(*window)->isEnabled());

        // Asked all the same (a window not refreshed yet): the scheduler refuses it.
        const int ended = program.runsNowEnded;
        // A disabled button ignores click(), so the signal is sent directly, with the batch number
        // 1.
        emit window->runNowRequested(1);
        // A refused request counts as ended too, so the counter goes up by one although no command
        // was started and the pane still has one row.
        QTRY_COMPARE(program.runsNowEnded, ended + 1);
        QCOMPARE(shownTexts(program.messages),
                 QStringList{"Batch 1 was not run now: its run started 12-15-2026 KL. 12:00:00 "
                             "is still under way."});
        QCOMPARE(runRows(*window), 1);

        WriteNewFile(stop, {});
        // A second RunHistory on the same directory sees the recorded end directly, whatever the
        // window shows at that moment.
        RunHistory history(home.path());
        QTRY_COMPARE_WITH_TIMEOUT(history.lastRun(QStringLiteral("Batch 1"))->State,
                                  RunState::Ended, EndMs);
        // Refreshed by hand, so that the button is judged on the recorded end without waiting for
        // the window to look again.
        window->refresh();
        QVERIFY(runNowButton(*window)->isEnabled());
        // The stop file is still there, so this second run leaves its loop at once and succeeds.
        clickRunNow(program, *window);
        QCOMPARE(runRows(*window), 2);
        QTRY_COMPARE_WITH_TIMEOUT(runCell(*window, 0, RunsPane::State), QStringLiteral("succeeded"),
                                  EndMs);
        QCOMPARE(runCell(*window, 1, RunsPane::State), QStringLiteral("succeeded"));
        QCOMPARE(program.messages.shown.size(), 1);
    }

    void aRunNowDuringAScanIsRefused()
    {
        // The worker runs one thing at a time: a Run now clicked while a scan's batch runs is
        // refused, the batch shows as running, and the scan goes on with its own batches.
        TempHome home;
        const QString marker = home.file(QStringLiteral("marker"));
        // Batch 2 is for Wednesday, so the scan on Tuesday passes it over and its marker file can
        // only come from a Run now. Batches 1 and 3 are due and show that the scan goes on past
        // the refusal.
        home.write(FileNames::BatchFile,
                   crlf({"[Batch 1]", "Type=DOS", "ExecuteMacro=true", "StartTime=08:00",
                         "ExecuteDay 1=3", "[Batch 2]", "Type=DOS",
                         "ExecuteMacro=sh -c \"echo x >> '" + marker.toUtf8() + "'\"",
                         "StartTime=08:00", "ExecuteDay 1=4", "[Batch 3]", "Type=DOS",
                         "ExecuteMacro=true", "StartTime=08:00", "ExecuteDay 1=3"}));
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        auto *table = namedChild<QTableView>(*window, "tblBatches");
        // Row 1 is Batch 2, the batch the Run now button will ask for.
        table->setCurrentIndex(window->model().index(1, 0));
        // Batch 1's run holds the scan, as a long macro would.
        QSemaphore held;
        // The observer runs on the worker's thread while the test reads the count on its own,
        // hence the atomic. Only the first observed run waits on the semaphore; Batch 3's run
        // passes freely.
        std::atomic_int observed = 0;
        program.worker.call([&](SchedulerParts &parts) {
            parts.scheduler().setRunObserver([&](const RunRecord &) {
                if (++observed == 1)
                    held.acquire();
            });
        });
        // The menu item is triggered directly because the test must go on while the scan is still
        // held.
        namedChild<QAction>(program.window, "mnuRunBatch")->trigger();
        QTRY_COMPARE(observed.load(), 1);
        QVERIFY(program.worker.busy());
        QTRY_COMPARE(window->model().index(0, ScheduleModel::LastRun).data().toString(),
                     QStringLiteral("2026-12-15 12:00 running"));
        clickRunNow(program, *window);
        QCOMPARE(shownTexts(program.messages),
                 QStringList{"Batch 2 was not run now: a scan of the batch file is under way. Try "
                             "again once it has ended."});
        // Nor is a second scan started meanwhile.
        QVERIFY(!program.worker.requestScan());
        held.release();
        QTRY_COMPARE(program.scansEnded, 1);
        // The pane lists the runs of Batch 2, the chosen one: the refused request left no row
        // there.
        QCOMPARE(runRows(*window), 0);
        RunHistory history(home.path());
        QCOMPARE(history.lastRun(QStringLiteral("Batch 3"))->Macro, QStringLiteral("true"));
        // Gives a command that was started in spite of the refusal time to write its marker;
        // without the wait the file might only be missing because it is early.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(marker));

        // The same click, now that the scan has ended, is accepted and runs Batch 2.
        clickRunNow(program, *window);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), EndMs);
        QCOMPARE(runCell(*window, 0, RunsPane::Trigger), QStringLiteral("manual"));
    }

    // The choice belongs to a run and not to a row number, except that a choice of the newest run
    // moves on to whichever run is newest.
    void theChosenRunStaysChosenAcrossRefreshes()
    {
        TempHome home;
        home.write(FileNames::BatchFile, batchFile("true"));
        RunHistory history(home.path());
        // Records a finished run that many hours after noon on the day before: addRun(1) starts at
        // 2026-12-14 13:00:00 and ends five seconds later.
        const auto addRun = [&](int hour) {
            RunRecord run{QStringLiteral("Batch 1"),
                          QStringLiteral("DOS"),
                          {},
                          QStringLiteral("true"),
                          Start.addDays(-1).addSecs(hour * 3600),
                          {},
                          {}};
            run.End = run.Start.addSecs(5);
            QVERIFY(history.record(run));
        };
        addRun(1);
        addRun(2);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        auto *runs = namedChild<QTableView>(*window, "tblRuns");
        const auto chosenStart = [&] {
            return runs->model()->index(runs->currentIndex().row(), RunsPane::Start).data();
        };
        QCOMPARE(runs->currentIndex().row(), 0);

        // An older run stays chosen when a new one comes.
        runs->setCurrentIndex(runs->model()->index(1, 0));
        QCOMPARE(chosenStart().toString(), QStringLiteral("2026-12-14 13:00:00"));
        QVERIFY(namedChild<QPlainTextEdit>(*window, "txtRun")
                    ->toPlainText()
                    .contains(QStringLiteral("Started 2026-12-14 13:00:00")));
        addRun(3);
        window->refresh();
        // With runs at 15:00, 14:00 and 13:00, newest first, the chosen 13:00 run has moved from
        // row 1 to row 2.
        QCOMPARE(runs->currentIndex().row(), 2);
        QCOMPARE(chosenStart().toString(), QStringLiteral("2026-12-14 13:00:00"));
        // The newest chosen: the new newest is.
        runs->setCurrentIndex(runs->model()->index(0, 0));
        addRun(4);
        window->refresh();
        QCOMPARE(runs->currentIndex().row(), 0);
        QCOMPARE(chosenStart().toString(), QStringLiteral("2026-12-14 16:00:00"));
    }

    // The button and the label above the runs both follow the chosen batch: no choice, whether
    // from an empty file or a cleared selection, disables the one and empties the other.
    void runNowNeedsAChosenBatch()
    {
        TempHome home;
        home.write(FileNames::BatchFile, "");
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        auto *button = namedChild<QPushButton>(*window, "cmdRunNow");
        QCOMPARE(button->text(), QStringLiteral("Run now"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(runsLabel(*window), QString());

        home.write(FileNames::BatchFile, batchFile("true"));
        window->refresh();
        // Nobody clicked a row: the refresh that brought the first batch chose it as well.
        QVERIFY(button->isEnabled());
        namedChild<QTableView>(*window, "tblBatches")->setCurrentIndex({});
        QVERIFY(!button->isEnabled());
        QCOMPARE(runsLabel(*window), QString());
    }

    // The second argument of Program turns the history off. The pane then has nothing to list, but
    // the table's last run column still tells how the run went.
    void withoutAHistoryTheRunShowsAsTheLastRun()
    {
        TempHome home;
        const QString marker = home.file(QStringLiteral("marker"));
        // The batch is for Wednesday, so it is not due and the marker proves that Run now started
        // it.
        home.write(FileNames::BatchFile,
                   batchFile("sh -c \"echo x > '" + marker.toUtf8() + "'\"", "4"));
        Program program(home.path(), false);
        frmSchedule *window = program.openSchedule();
        QCOMPARE(runsLabel(*window),
                 QStringLiteral("No run history is kept, so the runs of Batch 1 are not listed."));
        clickRunNow(program, *window);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), EndMs);
        QCOMPARE(window->model().index(0, ScheduleModel::LastRun).data().toString(),
                 QStringLiteral("2026-12-15 12:00 ok"));
        QCOMPARE(runRows(*window), 0);
        QVERIFY(program.status.runsUnderWay().isEmpty());
    }
};

// The tests create widgets and use the clipboard, so they need the application object that
// QTEST_MAIN sets up. The moc file is included because the Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(TestRunNow)
#include "tst_runnow.moc"
