/*
 * Drives the schedule window, the tray's notifications and the switches they share, using a real
 * scheduler on a temporary directory. A test usually writes a batch file, builds a Program on it,
 * runs a scan and compares the window's model, its widgets and the recorded tray calls with exact
 * texts. Finished runs are collected by the status object and told as one notification when the
 * scan is announced, while the window also follows the batch file on disk. The clock starts at
 * noon on Tuesday, 15 December 2026 and is moved by the tests, so due dates can be spelled out.
 * Changes that arrive through the event loop are waited for, not read at once.
 */
#include "app/WindowedMode.h"
#include "store/FileNames.h"
#include "ui/BatchForm.h"
#include "ui/CatchUpSwitch.h"
#include "ui/FirstBatchPanel.h"
#include "ui/ScheduleModel.h"
#include "ui/ScheduleStatus.h"
#include "ui/ScheduleWindow.h"
#include "ui/StartAtLogin.h"
#include "ui/frmQuorvandelith.h"

#include "FileOpens.h"
#include "LedgerRows.h"
#include "ScheduleProgram.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Tuesday's batches: one that runs, one whose program is missing, and one for Wednesday.
const QByteArray ThreeBatches = crlf(
    {"[Batch 1]", "Type=DOS", "ExecuteMacro=true", "StartTime=08:00", "ExecuteDay 1=3", "[Batch 2]",
     "Type=DOS", "ExecuteMacro=/nonexistent/qv-missing", "StartTime=08:00", "ExecuteDay 1=3",
     "[Batch 3]", "Type=DOS", "ExecuteMacro=true", "StartTime=09:00", "ExecuteDay 1=4"});

// count batches due on Tuesdays at 08:00, batch n running command(n).
QByteArray tuesdayBatches(int count, const std::function<QString(int)> &command)
{
    QByteArray text;
    // The number is filled in before the command, so a percent sign with a digit in a command's
    // own text is not taken for the place of the number.
    for (int n = 1; n <= count; ++n)
        text += QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=%2\r\n"
                               "StartTime=08:00\r\nExecuteDay 1=3\r\n")
                    .arg(n)
                    .arg(command(n))
                    .toLatin1();
    return text;
}

// The role defaults to the shown text; tests pass another role to read a tooltip. Colours do not
// convert to a string and are read from the index directly.
QString cell(const ScheduleModel &model, int row, int column, int role = Qt::DisplayRole)
{
    return model.index(row, column).data(role).toString();
}

// Takes the file URLs the desktop would be asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Called by its name through QDesktopServices::setUrlHandler, so it has to stay a slot named
    // "open" that takes one QUrl.
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// Every test has its own directory and Program. Lookups by object name go through namedChild, so
// renaming a widget in the window breaks the tests that ask for it.
class TestScheduleWindow : public QObject {
    Q_OBJECT

private slots:
    // One scan with a batch that runs, one that cannot start and one that is not due covers the
    // three states of the last run column: ok, FAILED and a dash.
    void aScanFillsTheWindowAndTheTray()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        QCOMPARE(program.tray.detail, QString()); // nothing told before a scan
        // At noon on Tuesday Batches 1 and 2 are past their 08:00 and run; Batch 3 is for
        // Wednesday and waits.
        program.runBatch();

        // One notification, naming the batch and why.
        QCOMPARE(program.tray.notices.size(), 1);
        QCOMPARE(program.tray.notices[0].first, QStringLiteral("Batch 2 failed"));
        QCOMPARE(
            program.tray.notices[0].second,
            QStringLiteral("/nonexistent/qv-missing: File not found: /nonexistent/qv-missing"));
        QVERIFY(program.tray.failed);
        QVERIFY(!program.tray.deactivated);
        // Batch 3 on Wednesday at 09:00 comes before the other two, which are next due a week
        // later.
        QCOMPARE(program.tray.detail, QStringLiteral("Next: Batch 3, Wed 2026-12-16 09:00"));

        frmSchedule *window = program.openSchedule();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Quorvandelith Schedule"));
        const ScheduleModel &model = window->model();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(cell(model, 0, ScheduleModel::LastRun), QStringLiteral("2026-12-15 12:00 ok"));
        // Today's run is done, so the next date is seven days on, 22 December, and not today
        // again.
        QCOMPARE(cell(model, 0, ScheduleModel::NextDue), QStringLiteral("Tue 2026-12-22 08:00"));
        // A run that went well sets no colour at all, which leaves the view's own text colour;
        // only the failed one is red.
        QVERIFY(model.index(0, ScheduleModel::LastRun).data(Qt::ForegroundRole).isNull());
        QCOMPARE(cell(model, 1, ScheduleModel::LastRun), QStringLiteral("2026-12-15 12:00 FAILED"));
        QCOMPARE(
            model.index(1, ScheduleModel::LastRun).data(Qt::ForegroundRole).value<QBrush>().color(),
            QColor(Qt::red));
        QCOMPARE(cell(model, 1, ScheduleModel::LastRun, Qt::ToolTipRole),
                 QStringLiteral("File not found: /nonexistent/qv-missing"));
        QCOMPARE(cell(model, 2, ScheduleModel::LastRun), QStringLiteral("-"));
        QCOMPARE(cell(model, 2, ScheduleModel::Days), QStringLiteral("Wed"));
        QCOMPARE(cell(model, 2, ScheduleModel::What), QStringLiteral("true"));
        QVERIFY(namedChild<QLabel>(*window, "lblFiles")->text().contains(home.path()));

        // A second Schedule brings the same window forward.
        QCOMPARE(program.openSchedule(), window);
        window->close();
        // Closing takes effect through the event loop, so the status object is asked until it no
        // longer has a window.
        QTRY_VERIFY(!program.status.window());
    }

    // Separates the scan from its announcement to count what the announcement costs: one reset of
    // the model and one reading of the batch file.
    void aScanTellsTheOpenWindowAndReadsTheFileOnce()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QCOMPARE(window->model().rowCount(), 3);
        QCOMPARE(cell(window->model(), 0, ScheduleModel::LastRun), QStringLiteral("-"));

        // The scan alone, without the windows hearing of it.
        program.worker.call([](SchedulerParts &parts) { parts.scheduler().ReadBatchScript(); });
        // Its LastBatch writes replaced the file: watch the one there now.
        FileOpenCounter opens(home.file(FileNames::BatchFile));
        QVERIFY(opens.valid());
        // A reset of the model stands for one reload of the table, so the number of signals tells
        // how often the window was filled.
        QSignalSpy resets(&window->model(), &QAbstractItemModel::modelReset);
        // This is the announcement that was left out above; from here on the window learns of the
        // scan.
        program.status.scanned();
        QCOMPARE(resets.size(), 1);
        // The store reads its own write again (too recent for its stamp to vouch for its copy);
        // the warnings are checked on what that read gave.
        QCOMPARE(opens.take(), 1);
        QCOMPARE(cell(window->model(), 0, ScheduleModel::LastRun),
                 QStringLiteral("2026-12-15 12:00 ok"));

        // The scan's own LastBatch writes were seen already: no second read for them.
        QTest::qWait(600);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(opens.take(), 0);
    }

    // Nothing in this test calls refresh(): each change of the row count comes from the window's
    // own watch on the file.
    void theWindowFollowsTheFileOnDisk()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QSignalSpy resets(&window->model(), &QAbstractItemModel::modelReset);

        // Another file of the directory changing leaves the window as it is.
        home.write(FileNames::RunLog, "[Errors]\r\n");
        // The reload must not happen, so there is no event to wait for; the test gives it time and
        // then counts none.
        QTest::qWait(600);
        QCOMPARE(resets.size(), 0);

        // Saved in place, and saved by rename as editors do.
        home.writeNow(FileNames::BatchFile,
                      ThreeBatches + crlf({"[Batch 4]", "Type=DOS", "ExecuteMacro=true",
                                           "StartTime=10:00", "ExecuteDay 1=5"}));
        QTRY_COMPARE(window->model().rowCount(), 4);
        QFile::remove(home.file("next.ini"));
        QFile next(home.file("next.ini"));
        QVERIFY(next.open(QIODevice::WriteOnly));
        next.write(crlf(
            {"[Batch 1]", "Type=DOS", "ExecuteMacro=true", "StartTime=08:00", "ExecuteDay 1=3"}));
        // Closed before the rename, so that the whole text is in the file when it takes the batch
        // file's name.
        next.close();
        // The system's rename replaces an existing target in one step, whereas QFile::rename
        // refuses when the target exists.
        QVERIFY(::rename(QFile::encodeName(next.fileName()).constData(),
                         QFile::encodeName(home.file(FileNames::BatchFile)).constData()) == 0);
        // The name now belongs to another file, so a watch tied to the old one would miss what
        // follows. The next write checks that the new file is followed as well.
        QTRY_COMPARE(window->model().rowCount(), 1);
        // And once more, on the file the rename put there.
        home.writeNow(FileNames::BatchFile, ThreeBatches);
        QTRY_COMPARE(window->model().rowCount(), 3);
    }

    // Two kinds of trouble go to two places: a fault inside a batch stands in its row, and a
    // section that the numbering does not reach is named in the label below.
    void theWindowShowsWhatStopsTheScanAndUnreachedSections()
    {
        TempHome home;
        // Batch 2 is missing, so counting stops after Batch 1. The table has one row, and the
        // section Batch 3 is reported instead of listed.
        home.write(FileNames::BatchFile,
                   crlf({"[Batch 1]", "Type=DOS", "ExecuteMacro=true", "StartTime=abc",
                         "ExecuteDay 1=3", "[Batch 3]", "Type=DOS", "ExecuteMacro=true"}));
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QCOMPARE(window->model().rowCount(), 1);
        QVERIFY(!cell(window->model(), 0, ScheduleModel::Problems).isEmpty());
        QCOMPARE(cell(window->model(), 0, ScheduleModel::NextDue),
                 QStringLiteral("not run (fault)"));
        const auto *other = namedChild<QLabel>(*window, "lblOtherProblems");
        QVERIFY(other->isVisible());
        QVERIFY2(other->text().contains("Batch 3"), qPrintable(other->text()));

        home.write(FileNames::BatchFile, "");
        // The same label is kept through the refresh, which is why the pointer taken above still
        // serves for the new text.
        window->refresh();
        QCOMPARE(window->model().rowCount(), 0);
        QVERIFY(other->text().startsWith("No batches"));
    }

    // Follows the request from the mouse to the editor: the window asks by signal, and the program
    // answers by opening the batch file at the right header.
    void activatingARowAsksForTheEditorOnThatBatch()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QSignalSpy asked(&program.status, &ScheduleStatus::batchOpenRequested);
        auto *table = namedChild<QTableView>(*window, "tblBatches");
        // The position of a row is only meaningful once the window has been shown and laid out, so
        // the clicks wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect row = table->visualRect(window->model().index(1, ScheduleModel::What));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
        // One request after a click and a double click: the single click only chooses the row. Row
        // 1 counts from zero and is therefore Batch 2.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), QStringLiteral("Batch 2"));

        // The program opens its Script Editor on the batch file with that batch's header
        // selected.
        QPlainTextEdit *text = nullptr;
        // The editor is a window of its own and not a child of the schedule window, so it is
        // looked for among the visible top-level windows by its text field.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->findChild<QPlainTextEdit *>(QStringLiteral("txtEditor")))
                text = top->findChild<QPlainTextEdit *>(QStringLiteral("txtEditor"));
        QVERIFY(text);
        // The text field separates lines with a bare line feed, so the carriage returns are put
        // back before the comparison with the file's bytes.
        QCOMPARE(text->toPlainText().toUtf8().replace('\n', "\r\n"), ThreeBatches);
        QCOMPARE(text->textCursor().selectedText(), QStringLiteral("[Batch 2]"));
        text->window()->close();
    }

    void buttonsOpenTheRunLogAndTheFolder()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        UrlRecorder desktop;
        // Takes over file URLs for the whole process, so the clicks below open nothing on the
        // desktop. It is unset before the comparison, while the recorder still exists.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");

        // No batch failed yet: there is nothing to open, and the user is told.
        namedChild<QPushButton>(*window, "cmdRunLog")->click();
        QCOMPARE(desktop.urls.size(), 0);
        QCOMPARE(program.messages.shown.size(), 1);
        QVERIFY(program.messages.shown[0].first.startsWith("There is no run log yet"));

        // Batch 2 cannot start, and its failure creates the run log that the first click did not
        // find.
        program.runBatch();
        namedChild<QPushButton>(*window, "cmdRunLog")->click();
        namedChild<QPushButton>(*window, "cmdFolder")->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The order of the list is the order of the clicks. The folder is given as an absolute
        // path.
        QCOMPARE(desktop.urls,
                 (QList<QUrl>{QUrl::fromLocalFile(home.file(FileNames::RunLog)),
                              QUrl::fromLocalFile(QFileInfo(home.path()).absoluteFilePath())}));
    }

    // The tray carries two marks that change independently: a failed last run and a deactivated
    // scheduler.
    void trayMarksFollowFailuresAndActivation()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        program.runBatch();
        QVERIFY(program.tray.failed);

        // Deactivating adds its own mark and leaves the failure standing; activating again takes
        // away only that mark.
        program.window.toggleScheduler();
        QVERIFY(program.tray.failed);
        QVERIFY(program.tray.deactivated);
        program.window.toggleScheduler();
        QVERIFY(!program.tray.deactivated);

        // The batch mended and run again the next Tuesday: no batch's last run failed.
        home.write(FileNames::BatchFile,
                   QByteArray(ThreeBatches).replace("/nonexistent/qv-missing", "true"));
        // Seven days on it is Tuesday noon again, so Batches 1 and 2 are due once more.
        program.clock.set(Start.addDays(7));
        program.runBatch();
        // Still the one notification from the first scan: the mended batch clears the mark without
        // a new one.
        QCOMPARE(program.tray.notices.size(), 1);
        QVERIFY(!program.tray.failed);
    }

    void aNotificationClickOpensTheWindow()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        program.runBatch();
        // The scan alone opens no window; it takes the click.
        QVERIFY(!program.status.window());
        QVERIFY(program.tray.clicked);
        // The tray hands back the batch that the notification named, kept in step with the notices
        // in the batches list.
        program.tray.clicked(program.tray.batches.last());
        QVERIFY(program.status.window());
        QVERIFY(program.status.window()->isVisible());
    }

    // The window open on another batch, the failed one far down the table: a click on the
    // notification chooses the batch it names and scrolls it into sight.
    void aNotificationOpensTheWindowOnItsBatch()
    {
        // Forty rows are more than the table can show at once. Batch 37 is the only one that
        // fails, and it stands in row 36.
        TempHome home;
        home.write(FileNames::BatchFile, tuesdayBatches(40, [](int n) {
                       return n == 37 ? QStringLiteral("/nonexistent/qv-missing")
                                      : QStringLiteral("true");
                   }));
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        auto *table = namedChild<QTableView>(*window, "tblBatches");
        // Nothing has failed when the window opens, so it begins with the first batch.
        QCOMPARE(table->currentIndex().row(), 0);
        program.runBatch();
        QCOMPARE(program.tray.notices.size(), 1);
        QCOMPARE(program.tray.notices[0].first, QStringLiteral("Batch 37 failed"));
        QCOMPARE(program.tray.batches, QStringList{QStringLiteral("Batch 37")});
        // The window kept its choice through the scan; the batch is out of sight.
        QCOMPARE(table->currentIndex().row(), 0);
        // A row counts as in sight only if the whole cell lies within the viewport. The table
        // pointer is captured by reference, so the lambda looks at the new table after the window
        // has been opened again below.
        const auto inSight = [&table](int row) {
            return table->viewport()->rect().contains(
                table->visualRect(table->model()->index(row, 0)));
        };
        // Needed for the check after the click to mean something: if the row were visible already,
        // scrolling would prove nothing.
        QVERIFY(!inSight(36));

        program.tray.clicked(program.tray.batches[0]);
        QCOMPARE(program.status.window(), window);
        QCOMPARE(table->currentIndex().row(), 36);
        QVERIFY(inSight(36));
        QVERIFY(namedChild<QPlainTextEdit>(*window, "txtDetail")
                    ->toPlainText()
                    .startsWith(QStringLiteral("Batch 37 ")));

        // Closed, it opens on that batch too.
        table->setCurrentIndex(table->model()->index(0, 0));
        window->close();
        QTRY_VERIFY(!program.status.window());
        program.tray.clicked(QStringLiteral("Batch 37"));
        // The old table went with its window, so the pointer is fetched again before inSight uses
        // it.
        table = namedChild<QTableView>(*program.status.window(), "tblBatches");
        QCOMPARE(table->currentIndex().row(), 36);
        QVERIFY(inSight(36));
    }

    // A failed run of a missed date is told as a catch-up run, alone and among others.
    void aCatchUpRunIsToldAsOne()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        // The record is made by hand and passed straight to the status object, so no scan and no
        // missed date have to be arranged.
        RunRecord run;
        run.Section = QStringLiteral("Batch 2");
        run.Type = QStringLiteral("DOS");
        run.Start = run.End = Start;
        run.State = RunState::Ended;
        run.Failure = QStringLiteral("File not found: /nonexistent/qv-missing");
        run.Trigger = QStringLiteral("catch-up");
        // runFinished only notes the failure; scanned closes the round and sends the notification.
        // Two failures noted before one scanned call therefore share a notification.
        program.status.runFinished(run);
        program.status.scanned();
        QCOMPARE(program.tray.notices.size(), 1);
        QCOMPARE(program.tray.notices[0].first, QStringLiteral("Batch 2 (catch-up run) failed"));
        // The addition "(catch-up run)" is for the reader only. A click needs the plain section
        // name to find the batch.
        QCOMPARE(program.tray.batches[0], QStringLiteral("Batch 2"));

        RunRecord scheduled = run;
        scheduled.Section = QStringLiteral("Batch 1");
        scheduled.Trigger = QStringLiteral("schedule");
        program.status.runFinished(scheduled);
        program.status.runFinished(run);
        program.status.scanned();
        QCOMPARE(program.tray.notices[1].first, QStringLiteral("2 batches failed"));
        QCOMPARE(program.tray.notices[1].second,
                 QStringLiteral("Batch 1: File not found: /nonexistent/qv-missing\n"
                                "Batch 2 (catch-up run): File not found: /nonexistent/qv-missing"));
        // A notification about several batches can lead to one of them only, and that is the first
        // that was reported.
        QCOMPARE(program.tray.batches[1], QStringLiteral("Batch 1"));
    }

    // The text is kept short however many batches fail, while the title still gives the full
    // number.
    void manyFailuresMakeOneNotification()
    {
        TempHome home;
        home.write(FileNames::BatchFile, tuesdayBatches(7, [](int n) {
                       return QStringLiteral("/nonexistent/m%1").arg(n);
                   }));
        Program program(home.path());
        program.runBatch();
        QCOMPARE(program.tray.notices.size(), 1);
        QCOMPARE(program.tray.notices[0].first, QStringLiteral("7 batches failed"));
        const QStringList lines = program.tray.notices[0].second.split(u'\n');
        // Seven failures give five lines with a batch each and a sixth that counts the rest: 7 - 5
        // = 2.
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[0].startsWith("Batch 1: /nonexistent/m1: "));
        QCOMPARE(lines[5], QStringLiteral("and 2 more"));
    }

    // A batch's typo is one notification while it lasts, not a message box at every scan; the
    // batch after it runs, and the window shows the fault.
    void aBatchsFaultIsNotifiedOnceAndShown()
    {
        TempHome home;
        // The first start time has a point where a colon belongs and cannot be read as a time; the
        // second batch is correct and due.
        home.write(FileNames::BatchFile,
                   crlf({"[Batch 1]", "Type=DOS", "ExecuteMacro=true", "StartTime=7.30",
                         "ExecuteDay 1=3", "[Batch 2]", "Type=DOS", "ExecuteMacro=true",
                         "StartTime=08:00", "ExecuteDay 1=3"}));
        Program program(home.path());
        program.runBatch();
        // The second scan meets the same fault a little over a minute later and must stay silent
        // about it.
        program.clock.advanceSeconds(65);
        program.runBatch();
        const QString fault =
            QStringLiteral("Type mismatch: Batch 1, key StartTime, value \"7.30\"");
        // The whole list is compared after both scans, so a repeated notice would fail here as
        // well as a wrong text.
        QCOMPARE(program.tray.notices,
                 (QList<QPair<QString, QString>>{{QStringLiteral("Batch 1 was not run"), fault}}));
        QVERIFY(program.messages.shown.isEmpty());

        frmSchedule *window = program.openSchedule();
        const ScheduleModel &model = window->model();
        QCOMPARE(cell(model, 0, ScheduleModel::NextDue), QStringLiteral("not run (fault)"));
        QCOMPARE(cell(model, 0, ScheduleModel::NextDue, Qt::ToolTipRole), fault);
        // A batch that was held back by its fault has not run, so its last run stays a dash, while
        // Batch 2 ran in the same scan.
        QCOMPARE(cell(model, 0, ScheduleModel::LastRun), QStringLiteral("-"));
        QCOMPARE(cell(model, 1, ScheduleModel::LastRun), QStringLiteral("2026-12-15 12:00 ok"));
        // The detail pane shows the chosen batch only, so Batch 1 is chosen before its text is
        // read.
        namedChild<QTableView>(*window, "tblBatches")
            ->setCurrentIndex(model.index(0, ScheduleModel::Number));
        QVERIFY(namedChild<QPlainTextEdit>(*window, "txtDetail")
                    ->toPlainText()
                    .contains(QStringLiteral("Not run: ") + fault));
    }

    // The windowed program's refresh at start: a directory without batches loads no database.
    void theStartUpRefreshOfAnEmptyDirectoryOpensNoHistory()
    {
        TempHome home;
        Program program(home.path());
        program.status.refresh();
        QCOMPARE(program.tray.detail, QStringLiteral("Next: none"));
        QVERIFY(!program.tray.failed);
        // Asking for the next due batch must not create the database as a side effect when there
        // is no batch to look up.
        QVERIFY(!QFile::exists(home.file(RunHistory::FileName)));

        home.write(FileNames::BatchFile, ThreeBatches);
        program.status.refresh();
        // At noon Batch 1's 08:00 has passed without a run, so it is due at the next scan. Finding
        // that out takes the history, and the database file now exists.
        QCOMPARE(program.tray.detail, QStringLiteral("Next: Batch 1, now (next scan)"));
        QVERIFY(QFile::exists(home.file(RunHistory::FileName)));
    }

    // A command runs on after the scan that started it, so its failure can only be told by a later
    // scan.
    void aFailedCommandIsToldOnceItEnds()
    {
        TempHome home;
        home.write(FileNames::BatchFile, crlf({"[Batch 1]", "Type=DOS",
                                               "ExecuteMacro=sh -c \"echo disk full >&2; exit 3\"",
                                               "StartTime=08:00", "ExecuteDay 1=3"}));
        Program program(home.path());
        program.runBatch();
        // Started, not ended: nothing to tell yet.
        QCOMPARE(program.tray.notices.size(), 0);
        // A separate view of the database, used to wait until the end of the command has been
        // recorded.
        RunHistory history(home.path());
        QVERIFY(QTest::qWaitFor(
            [&] { return history.lastRun(QStringLiteral("Batch 1"))->State == RunState::Ended; },
            10000));
        program.clock.advanceSeconds(65);
        // This scan finds the recorded end and tells it. It does not start the batch again, as the
        // last run below still shows 12:00.
        program.runBatch();
        QCOMPARE(program.tray.notices.size(), 1);
        QCOMPARE(program.tray.notices[0].first, QStringLiteral("Batch 1 failed"));
        // The notification gives the command and its exit status; what the command printed is kept
        // for the tooltip.
        QCOMPARE(program.tray.notices[0].second,
                 QStringLiteral("sh -c \"echo disk full >&2; exit 3\": exit status 3"));
        QVERIFY(program.tray.failed);
        const ScheduleModel &model = program.openSchedule()->model();
        QCOMPARE(cell(model, 0, ScheduleModel::LastRun), QStringLiteral("2026-12-15 12:00 FAILED"));
        QCOMPARE(cell(model, 0, ScheduleModel::LastRun, Qt::ToolTipRole),
                 QStringLiteral("exit status 3\n\ndisk full"));
    }

    void anInterruptedRunIsToldAndShown()
    {
        // The program was killed after recording Batch 1's start; Batch 2 ran as ever.
        TempHome home;
        // The command would write this file, so it shows whether the interrupted batch was started
        // again.
        const QString marker = home.file(QStringLiteral("marker"));
        home.write(
            FileNames::BatchFile,
            crlf({"[Batch 1]", "Type=DOS",
                  qPrintable(QStringLiteral("ExecuteMacro=sh -c \"echo x >> '%1'\"").arg(marker)),
                  "StartTime=08:00", "ExecuteDay 1=3"}));
        {
            // This history lives only inside the block, so it is closed before the database file
            // is changed and before the Program opens it.
            RunHistory history(home.path());
            RunRecord run;
            run.Section = QStringLiteral("Batch 1");
            run.Type = QStringLiteral("DOS");
            run.Macro = QStringLiteral("sh -c \"echo x >> '%1'\"").arg(marker);
            // One hour before noon, which is the 11:00 that the last run column shows below.
            run.Start = Start.addSecs(-3600);
            HistoryError error;
            // begin records a start without an end and returns a number other than zero on
            // success, which is what a killed program leaves behind.
            QVERIFY(history.begin(run, BootTime{}, &error) != 0);
        }
        MarkBegunByGoneProcess(home.file(RunHistory::FileName), QStringLiteral("Batch 1"));
        Program program(home.path());
        program.runBatch();
        QCOMPARE(program.tray.notices.size(), 1);
        QCOMPARE(program.tray.notices[0].first, QStringLiteral("Batch 1 was interrupted"));
        QVERIFY(program.tray.notices[0].second.contains(QStringLiteral(
            "Interrupted: Quorvandelith ended after this run's start was recorded")));
        QVERIFY(program.tray.failed);
        // Not run again that day.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(marker));
        const ScheduleModel &model = program.openSchedule()->model();
        QCOMPARE(cell(model, 0, ScheduleModel::LastRun),
                 QStringLiteral("2026-12-15 11:00 INTERRUPTED"));
        QVERIFY(cell(model, 0, ScheduleModel::LastRun, Qt::ToolTipRole)
                    .startsWith(QStringLiteral("Interrupted: ")));
        QVERIFY(program.messages.shown.isEmpty());
    }

    // With the history turned off the results are kept in memory only: the tray and the window
    // still show this session's failure, and no database file appears.
    void withoutAHistoryTheSessionsRunsAreShown()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path(), false);
        // The scheduler belongs to the worker, so it is asked there and not from the test
        // directly.
        program.worker.call([](SchedulerParts &parts) { QVERIFY(!parts.scheduler().history()); });
        program.runBatch();
        QVERIFY(program.tray.failed);
        frmSchedule *window = program.openSchedule();
        QVERIFY(cell(window->model(), 1, ScheduleModel::LastRun).contains("FAILED"));
        QVERIFY(!QFile::exists(home.file("history.sqlite")));
    }

    // Below the table the chosen batch whole: at first the first that failed, then the one
    // the user picks, kept across a refresh.
    void theChosenBatchIsShownWhole()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        program.runBatch();
        // Opened after the scan, the window chooses Batch 2, the first failed one, instead of the
        // first row.
        frmSchedule *window = program.openSchedule();
        const auto *detail = namedChild<QPlainTextEdit>(*window, "txtDetail");
        QCOMPARE(detail->toPlainText(),
                 QStringLiteral("Batch 2 (command line): /nonexistent/qv-missing\n"
                                "Last run: 2026-12-15 12:00 FAILED: File not found: "
                                "/nonexistent/qv-missing\n"
                                "Problem: Line 9: the program /nonexistent/qv-missing does not "
                                "exist or is not executable"));
        QVERIFY(detail->isReadOnly());

        auto *table = namedChild<QTableView>(*window, "tblBatches");
        // From here the choice is the user's, and the refresh below must not go back to the failed
        // batch.
        table->setCurrentIndex(window->model().index(0, ScheduleModel::Number));
        const QString first = QStringLiteral("Batch 1 (command line): true\n"
                                             "Last run: 2026-12-15 12:00 ok");
        QCOMPARE(detail->toPlainText(), first);
        window->refresh();
        QCOMPARE(detail->toPlainText(), first);
    }

    // Day 1 is Sunday and day 7 is Saturday. The tip lists the days in the file's order and stays
    // empty where the cell already names each day.
    void daysAreToldShort_data()
    {
        QTest::addColumn<QByteArray>("days");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tip");
        // Seven days shorten to "every day" in whatever order they are written.
        QTest::newRow("all seven") << QByteArray("1 2 3 4 5 6 7") << "every day"
                                   << "Sun, Mon, Tue, Wed, Thu, Fri, Sat";
        QTest::newRow("all seven, any order") << QByteArray("7 1 2 3 4 5 6") << "every day"
                                              << "Sat, Sun, Mon, Tue, Wed, Thu, Fri";
        QTest::newRow("working days") << QByteArray("2 3 4 5 6") << "Mon\u2013Fri"
                                      << "Mon, Tue, Wed, Thu, Fri";
        // Three days in a row are enough for a range; the two days of the row "two" are still
        // listed one by one.
        QTest::newRow("three following") << QByteArray("4 5 6") << "Wed\u2013Fri"
                                         << "Wed, Thu, Fri";
        QTest::newRow("two") << QByteArray("2 3") << "Mon, Tue" << QString();
        QTest::newRow("apart") << QByteArray("2 4 6") << "Mon, Wed, Fri" << QString();
        // The days 6, 7 and 1 follow each other on the calendar, but not by number, so they are
        // not drawn together.
        QTest::newRow("over the week's end") << QByteArray("6 7 1") << "Fri, Sat, Sun" << QString();
    }
    void daysAreToldShort()
    {
        QFETCH(QByteArray, days);
        QFETCH(QString, shown);
        QFETCH(QString, tip);
        TempHome home;
        QByteArray text = "[Batch 1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=08:00\r\n";
        int n = 0;
        // Each day gets its own numbered key: "2 4 6" becomes ExecuteDay 1=2, ExecuteDay 2=4 and
        // ExecuteDay 3=6.
        for (const QByteArray &day : days.split(' '))
            text += "ExecuteDay " + QByteArray::number(++n) + "=" + day + "\r\n";
        home.write(FileNames::BatchFile, text);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QCOMPARE(cell(window->model(), 0, ScheduleModel::Days), shown);
        QCOMPARE(cell(window->model(), 0, ScheduleModel::Days, Qt::ToolTipRole), tip);
    }

    // The screen's free area of a 1280 x 800 screen under a 28-pixel panel, in the window's
    // pixels at scale 1, 1.5 and 2; batches with a long command line, a long failure and a
    // problem.
    // Without a panel there is no notification area either: the window says so at its top.
    void theWindowFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<bool>("tray");
        // The panel takes 28 of the 800 pixels and leaves 772.
        QTest::newRow("scale 1") << QRect(0, 28, 1280, 772) << true;
        // 1280 / 1.5 is 853, and the panel's 28 / 1.5 rounds to 19. Of the height of 533 that
        // leaves 514.
        QTest::newRow("scale 1.5") << QRect(0, 19, 853, 514) << true;
        // Half of everything: 640 wide, a panel of 14, and 400 - 14 = 386 high.
        QTest::newRow("scale 2") << QRect(0, 14, 640, 386) << true;
        QTest::newRow("scale 2 without a panel") << QRect(0, 0, 640, 400) << false;
    }
    void theWindowFitsTheScreen()
    {
        QFETCH(QRect, area);
        QFETCH(bool, tray);
        TempHome home;
        // A path of 155 characters, too long for the columns of the command and the problem on
        // these screens.
        const QByteArray missing = "/nonexistent/" + QByteArray(60, 'd') + "/" +
                                   QByteArray(60, 'e') + "/backup-everything.sh";
        // And ten more, so that the table would show more rows than it has room for.
        QByteArray more;
        // Batches 3 to 12 are for Monday at 23:59, so they add rows without running on Tuesday.
        for (int n = 3; n <= 12; ++n)
            more += QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=true\r\n"
                                   "StartTime=23:59\r\nExecuteDay 1=2\r\n")
                        .arg(n)
                        .toLatin1();
        // Batch 1 is for every day at 08:00 and fails in the scan, since its program does not
        // exist. Batch 2 is for Monday, Wednesday and Friday and does not run.
        home.write(FileNames::BatchFile,
                   crlf({"[Batch 1]", "Type=DOS", "ExecuteMacro=" + missing + " --full",
                         "StartTime=08:00", "ExecuteDay 1=1", "ExecuteDay 2=2", "ExecuteDay 3=3",
                         "ExecuteDay 4=4", "ExecuteDay 5=5", "ExecuteDay 6=6", "ExecuteDay 7=7",
                         "Name=nightly", "[Batch 2]", "Type=DOS", "ExecuteMacro=true",
                         "StartTime=23:59", "ExecuteDay 1=2", "ExecuteDay 2=4", "ExecuteDay 3=6"}) +
                       more);
        Program program(home.path());
        // Set before the window is shown, because the window's notice at the top depends on it.
        program.tray.shown = tray;
        program.runBatch();
        program.status.showWindow();
        frmSchedule *window = program.status.window();
        // The window was first placed on the test machine's own screen. It is hidden, placed on
        // the area under test and shown again, so that its layout is made for that area.
        window->hide();
        window->placeOn(area);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(namedChild<QFrame>(*window, "fraNoTray")->isVisible(), !tray);
        QVERIFY2(area.contains(window->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(window->x())
                                                                   .arg(window->y())
                                                                   .arg(window->width())
                                                                   .arg(window->height())));
        // Whole values in every column but the two that may be cut, and no scrolling across.
        QAbstractItemView *table = namedChild<QTableView>(*window, "tblBatches");
        auto *view = static_cast<QTableView *>(table);
        int shown = 0;
        // The command and the problems may be cut or hidden altogether, and then count with the
        // width they have. The other columns must be visible and at least as wide as their
        // contents ask for.
        for (int column = 0; column < ScheduleModel::ColumnCount; ++column) {
            if (column == ScheduleModel::What || column == ScheduleModel::Problems) {
                shown += view->isColumnHidden(column) ? 0 : view->columnWidth(column);
                continue;
            }
            QVERIFY(!view->isColumnHidden(column));
            QVERIFY2(view->columnWidth(column) >= table->sizeHintForColumn(column),
                     qPrintable(QString::number(column)));
            shown += view->columnWidth(column);
        }
        // The widths together fit the viewport, so there is nothing to scroll to sideways.
        QVERIFY(shown <= view->viewport()->width());
        QCOMPARE(cell(window->model(), 0, ScheduleModel::LastRun),
                 QStringLiteral("2026-12-15 12:00 FAILED"));
        // The table keeps more rows in sight than the detail below it has lines.
        auto *detailPane = namedChild<QPlainTextEdit>(*window, "txtDetail");
        // Whole rows only: the division drops a row that is partly visible. The lines of the
        // detail pane are counted the same way.
        const auto rows = [view] {
            return view->viewport()->height() / view->verticalHeader()->defaultSectionSize();
        };
        const auto lines = [detailPane] {
            return detailPane->viewport()->height() / detailPane->fontMetrics().lineSpacing();
        };
        // The split between the table and the detail may settle only after the window is shown, so
        // the counts are taken again until they fit.
        QTRY_VERIFY2(rows() > lines(),
                     qPrintable(QStringLiteral("%1 rows, %2 lines; %3 high, at least %4")
                                    .arg(rows())
                                    .arg(lines())
                                    .arg(window->height())
                                    .arg(window->minimumSizeHint().height())));
        QVERIFY(lines() >= 2);
        // Checked a second time, as the window may have grown while its layout settled.
        QVERIFY(area.contains(window->geometry()));
        // The cut ones whole below.
        const QString detail = namedChild<QPlainTextEdit>(*window, "txtDetail")->toPlainText();
        QVERIFY(detail.contains(QStringLiteral("FAILED: File not found: ") +
                                QString::fromLatin1(missing)));
        QVERIFY(detail.contains(QStringLiteral("Problem: ")));
    }

    // Without a notification area the window says so and stands in for the tray's menu.
    void withoutANotificationAreaTheWindowOffersTheMainWindowAndExit()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        // Hidden first, so that its being visible later can only come from the button.
        program.window.hide();
        // With a notification area the notice stays hidden, which is the other half of the check
        // below.
        QVERIFY(!namedChild<QFrame>(*program.openSchedule(), "fraNoTray")->isVisible());
        program.status.window()->close();
        QTRY_VERIFY(!program.status.window());

        // The window asks for the notification area when it opens, so the old one is closed before
        // the answer changes.
        program.tray.shown = false;
        frmSchedule *window = program.openSchedule();
        QVERIFY(namedChild<QFrame>(*window, "fraNoTray")->isVisible());
        QVERIFY(namedChild<QLabel>(*window, "lblNoTray")
                    ->text()
                    .startsWith(QStringLiteral("This desktop has no notification area")));
        namedChild<QPushButton>(*window, "cmdMainWindow")->click();
        QVERIFY(program.window.isVisible());
        QSignalSpy ended(&program.window, &frmQuorvandelith::programEnded);
        namedChild<QPushButton>(*window, "cmdExit")->click();
        // The main window is unloaded as soon as the click returns; the schedule window and the
        // end of the program follow through the event loop and are waited for.
        QVERIFY(program.window.isUnloaded());
        QTRY_VERIFY(!program.status.window());
        QTRY_COMPARE(ended.size(), 1);
    }

    // Exit from the tray closes the schedule window too: it shows a scheduler that stopped.
    void theMainWindowsUnloadClosesTheScheduleWindow()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        program.openSchedule();
        QSignalSpy ended(&program.window, &frmQuorvandelith::programEnded);
        // The tray menu's own Exit item, so the path is the user's: the main window unloads, the
        // schedule window goes with it, and the end is signalled once.
        namedChild<QAction>(program.window, "mPopExit")->trigger();
        QTRY_VERIFY(!program.status.window());
        QTRY_COMPARE(ended.size(), 1);
    }

    // No batch file yet: the window says so, offers the form and an example, and claims no
    // problem; once the file is there it shows its batches.
    void withoutABatchFileTheWindowHelpsToMakeOne()
    {
        TempHome home;
        // No batch file is written before this, so the window meets a directory without one.
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QVERIFY(namedChild<QFrame>(*window, "fraNoFile")->isVisible());
        QCOMPARE(namedChild<QLabel>(*window, "lblNoFile")->text(),
                 QStringLiteral("There is no batch file yet, so nothing is scheduled. Make your "
                                "first batch with New batch…, or write the file %1 yourself; "
                                "this one runs a command line at 08:00 from Monday to Friday:")
                     .arg(home.file(FileNames::BatchFile)));
        QCOMPARE(namedChild<QPlainTextEdit>(*window, "txtExample")->toPlainText(),
                 FirstBatchPanel::Example);
        // The table and the problems label give way to the help; a missing file is a beginning and
        // not reported as a problem.
        QVERIFY(!namedChild<QTableView>(*window, "tblBatches")->isVisible());
        QVERIFY(!namedChild<QLabel>(*window, "lblOtherProblems")->isVisible());
        auto *button = namedChild<QPushButton>(*window, "cmdNewBatch");
        QCOMPARE(button->text(), QStringLiteral("&New batch…"));
        button->click();
        // The batch form opens for a new batch, the window's own New.
        QTRY_VERIFY(window->findChild<frmBatch *>() != nullptr);
        QVERIFY(window->findChild<frmBatch *>()->isVisible());
        // Rejected, so the form closes without saving a batch and the test goes on without a batch
        // file.
        window->findChild<frmBatch *>()->reject();

        // The example is a batch file the checker passes.
        home.write(QStringLiteral("example.ini"), FirstBatchPanel::Example.toUtf8());
        QProcess check;
        check.start(QStringLiteral(QV_BINARY),
                    {QStringLiteral("--check"), home.file("example.ini")});
        QVERIFY(check.waitForFinished(20000));
        QCOMPARE(check.readAllStandardOutput(), QByteArray("No syntax errors!\n"));
        QCOMPARE(check.exitCode(), 0);

        home.write(FileNames::BatchFile, ThreeBatches);
        // The file did not exist when the window opened, so its watch has to notice a new file and
        // not only changes to an old one.
        QTRY_VERIFY(namedChild<QTableView>(*window, "tblBatches")->isVisible());
        QVERIFY(!namedChild<QFrame>(*window, "fraNoFile")->isVisible());
        QCOMPARE(window->model().rowCount(), 3);
        // An empty file is one without batches, and says that.
        home.write(FileNames::BatchFile, "");
        QTRY_COMPARE(window->model().rowCount(), 0);
        QVERIFY(namedChild<QLabel>(*window, "lblOtherProblems")
                    ->text()
                    .startsWith(QStringLiteral("No batches: the batch file has no [Batch 1]")));
    }

    // Catch-up and activation stand in the window as in the tray's menu, each following the
    // other's changes.
    void theTraysSwitchesStandInTheWindow()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        // The switch keeps its setting in a file inside the temporary directory, so the user's own
        // setting is neither read nor changed.
        CatchUpSwitch catchUp(home.file(QStringLiteral("quorvandelith-desktop.conf")),
                              program.messages);
        // Given to the status object before the window opens, which then shows the box for it.
        program.status.setCatchUp(&catchUp);
        frmSchedule *window = program.openSchedule();
        auto *box = namedChild<QCheckBox>(*window, "chkCatchUp");
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Catch up missed runs"));
        QVERIFY(!box->isChecked());
        box->click();
        // One click reaches three places: the switch itself, the check mark of the tray's menu
        // item and the settings file.
        QVERIFY(catchUp.isOn());
        QVERIFY(catchUp.action()->isChecked());
        QVERIFY(home.read(QStringLiteral("quorvandelith-desktop.conf")).contains("CatchUp=true"));
        // From the tray's menu item.
        catchUp.action()->trigger();
        QVERIFY(!box->isChecked());

        auto *state = namedChild<QLabel>(*window, "lblActivation");
        auto *flip = namedChild<QPushButton>(*window, "cmdActivation");
        // The timer behind the scheduler's activity: it stops on deactivation and runs again on
        // activation, which shows that the label is not the only thing that changes.
        auto *timer = namedChild<QTimer>(program.window, "Timer1");
        QCOMPARE(state->text(), QStringLiteral("Scheduler: active"));
        QCOMPARE(flip->text(), QStringLiteral("&Deactivate"));
        flip->click();
        QVERIFY(!timer->isActive());
        QVERIFY(program.tray.deactivated);
        QCOMPARE(state->text(), QStringLiteral("Scheduler: DEACTIVATED"));
        QCOMPARE(flip->text(), QStringLiteral("&Activate"));
        QCOMPARE(namedChild<QAction>(program.window, "mPopDisable")->text(),
                 QStringLiteral("Activate Quorvandelith"));
        // From the tray's menu, and a window opened afresh shows how it stands.
        namedChild<QAction>(program.window, "mPopDisable")->trigger();
        QVERIFY(timer->isActive());
        QCOMPARE(state->text(), QStringLiteral("Scheduler: active"));
        // Deactivated while the window is open, then closed and opened again: the new window has
        // missed the change and must read how things stand when it is built.
        namedChild<QAction>(program.window, "mPopDisable")->trigger();
        window->close();
        QTRY_VERIFY(!program.status.window());
        window = program.openSchedule();
        QCOMPARE(namedChild<QLabel>(*window, "lblActivation")->text(),
                 QStringLiteral("Scheduler: DEACTIVATED"));
        QVERIFY(!namedChild<QCheckBox>(*window, "chkCatchUp")->isChecked());
    }

    // The box stands for a desktop entry on disk, so each click is checked against the file as
    // well as against the tray's menu item.
    void theStartAtLoginBoxFollowsTheEntry()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        // Without a switch to control, the box is not offered at all.
        QVERIFY(!namedChild<QCheckBox>(*program.openSchedule(), "chkStartAtLogin")->isVisible());
        program.status.window()->close();
        QTRY_VERIFY(!program.status.window());

        // The directories for the entry both lie in the temporary home, so the test does not touch
        // the autostart entries of the user who runs it.
        StartAtLoginSwitch startAtLogin(
            StartAtLogin(home.file("config"), {home.file("xdg")}, QStringLiteral("/bin/qv")),
            program.messages);
        program.status.setStartAtLogin(&startAtLogin);
        frmSchedule *window = program.openSchedule();
        auto *box = namedChild<QCheckBox>(*window, "chkStartAtLogin");
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Start at login"));
        QVERIFY(!box->isChecked());
        box->click();
        QVERIFY(box->isChecked());
        QVERIFY(startAtLogin.action()->isChecked());
        QVERIFY(QFile::exists(home.file("config/autostart/quorvandelith.desktop")));
        // And from the tray menu's item.
        startAtLogin.action()->trigger();
        QVERIFY(!box->isChecked());
        // Switching off removes the entry's file, so the next login finds nothing to start there.
        QVERIFY(!QFile::exists(home.file("config/autostart/quorvandelith.desktop")));
    }
};

// Widgets need a full application object, which QTEST_MAIN creates. The moc file covers both
// classes with Q_OBJECT here, the recorder of URLs and the test itself.
QTEST_MAIN(TestScheduleWindow)
#include "tst_schedulewindow.moc"
