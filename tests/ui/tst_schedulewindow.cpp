#include "app/Commands.h"
#include "app/SchedulerParts.h"
#include "store/FileNames.h"
#include "ui/ScheduleModel.h"
#include "ui/ScheduleStatus.h"
#include "ui/ScheduleWindow.h"
#include "ui/frmQuorvandelith.h"

#include "FileOpens.h"
#include "LedgerRows.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QUrl>

namespace {

// 2026-12-15 is a Tuesday: weekday 3.
const QDateTime Start(QDate(2026, 12, 15), QTime(12, 0, 0));

// Tuesday's batches: one that runs, one whose program is missing, and one for Wednesday.
const QByteArray ThreeBatches = crlf(
    {"[Batch 1]", "Type=DOS", "ExecuteMacro=true", "StartTime=08:00", "ExecuteDay 1=3", "[Batch 2]",
     "Type=DOS", "ExecuteMacro=/nonexistent/qv-missing", "StartTime=08:00", "ExecuteDay 1=3",
     "[Batch 3]", "Type=DOS", "ExecuteMacro=true", "StartTime=09:00", "ExecuteDay 1=4"});

// The tray's record passes and what is shown beside it.
class RecordingTray final : public NotifyIcon, public TrayNotices {
public:
    bool Shell_NotifyIconA(int, const NotifyIconData &) override { return true; }
    void setMarks(bool failedMark, bool greyed) override
    {
        failed = failedMark;
        deactivated = greyed;
    }
    void setDetail(const QString &secondLine) override { detail = secondLine; }
    void notify(const QString &title, const QString &body) override
    {
        notices.append({title, body});
    }
    void setNoticeClicked(std::function<void()> clicked) override
    {
        this->clicked = std::move(clicked);
    }

    bool failed = false;
    bool deactivated = false;
    QString detail;
    QList<QPair<QString, QString>> notices;
    std::function<void()> clicked;
};

// The windowed program's parts over a directory, wired as the program wires them; history
// kept in the directory unless told otherwise.
struct Program {
    RecordingTray tray;
    ManualClock clock{Start};
    RecordingMessages messages;
    frmQuorvandelith window{tray, clock};
    SchedulerParts parts;
    ScheduleStatus status;

    Program(const QString &directory, bool keepHistory = true)
        : parts(clock, window, messages, directory, keepHistory ? directory : QString()),
          status(parts.store(), parts.scheduler().history(), clock, messages, &tray)
    {
        ConnectMainWindow(window, parts, messages, status);
        window.load();
        window.restore();
    }
    void runBatch() { namedChild<QAction>(window, "mnuRunBatch")->trigger(); }
    frmSchedule *openSchedule()
    {
        namedChild<QAction>(window, "mnuSchedule")->trigger();
        return status.window();
    }
};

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
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TestScheduleWindow : public QObject {
    Q_OBJECT

private slots:
    void aScanFillsTheWindowAndTheTray()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        QCOMPARE(program.tray.detail, QString()); // nothing told before a scan
        program.runBatch();

        // One notification, naming the batch and why.
        QCOMPARE(program.tray.notices.size(), 1);
        QCOMPARE(program.tray.notices[0].first, QStringLiteral("Batch 2 failed"));
        QCOMPARE(
            program.tray.notices[0].second,
            QStringLiteral("/nonexistent/qv-missing: File not found: /nonexistent/qv-missing"));
        QVERIFY(program.tray.failed);
        QVERIFY(!program.tray.deactivated);
        QCOMPARE(program.tray.detail, QStringLiteral("Next: Batch 3, Wed 2026-12-16 09:00"));

        frmSchedule *window = program.openSchedule();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Quorvandelith Schedule"));
        const ScheduleModel &model = window->model();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(cell(model, 0, ScheduleModel::LastRun), QStringLiteral("2026-12-15 12:00 ok"));
        QCOMPARE(cell(model, 0, ScheduleModel::NextDue), QStringLiteral("Tue 2026-12-22 08:00"));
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
        QTRY_VERIFY(!program.status.window());
    }

    void aScanTellsTheOpenWindowAndReadsTheFileOnce()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QCOMPARE(window->model().rowCount(), 3);
        QCOMPARE(cell(window->model(), 0, ScheduleModel::LastRun), QStringLiteral("-"));

        program.parts.scheduler().ReadBatchScript();
        // Its LastBatch writes replaced the file: watch the one there now.
        FileOpenCounter opens(home.file(FileNames::BatchFile));
        QVERIFY(opens.valid());
        QSignalSpy resets(&window->model(), &QAbstractItemModel::modelReset);
        program.status.scanned();
        QCOMPARE(resets.size(), 1);
        QCOMPARE(opens.take(), 1);
        QCOMPARE(cell(window->model(), 0, ScheduleModel::LastRun),
                 QStringLiteral("2026-12-15 12:00 ok"));

        // The scan's own LastBatch writes were seen already: no second read for them.
        QTest::qWait(600);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(opens.take(), 0);
    }

    void theWindowFollowsTheFileOnDisk()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QSignalSpy resets(&window->model(), &QAbstractItemModel::modelReset);

        // Another file of the directory changing leaves the window as it is.
        home.write(FileNames::RunLog, "[Errors]\r\n");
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
        next.close();
        QVERIFY(::rename(QFile::encodeName(next.fileName()).constData(),
                         QFile::encodeName(home.file(FileNames::BatchFile)).constData()) == 0);
        QTRY_COMPARE(window->model().rowCount(), 1);
        // And once more, on the file the rename put there.
        home.writeNow(FileNames::BatchFile, ThreeBatches);
        QTRY_COMPARE(window->model().rowCount(), 3);
    }

    void theWindowShowsWhatStopsTheScanAndUnreachedSections()
    {
        TempHome home;
        home.write(FileNames::BatchFile,
                   crlf({"[Batch 1]", "Type=DOS", "ExecuteMacro=true", "StartTime=abc",
                         "ExecuteDay 1=3", "[Batch 3]", "Type=DOS", "ExecuteMacro=true"}));
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QCOMPARE(window->model().rowCount(), 1);
        QVERIFY(!cell(window->model(), 0, ScheduleModel::Problems).isEmpty());
        QCOMPARE(cell(window->model(), 0, ScheduleModel::NextDue), QStringLiteral("never"));
        const auto *other = namedChild<QLabel>(*window, "lblOtherProblems");
        QVERIFY(other->isVisible());
        QVERIFY2(other->text().contains("Batch 3"), qPrintable(other->text()));

        home.write(FileNames::BatchFile, "");
        window->refresh();
        QCOMPARE(window->model().rowCount(), 0);
        QVERIFY(other->text().startsWith("No batches"));
    }

    void activatingARowAsksForTheEditorOnThatBatch()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QSignalSpy asked(&program.status, &ScheduleStatus::batchOpenRequested);
        auto *table = namedChild<QTableView>(*window, "tblBatches");
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect row = table->visualRect(window->model().index(1, ScheduleModel::What));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), QStringLiteral("Batch 2"));

        // The program opens its Script Editor on the batch file with that batch's header
        // selected.
        QPlainTextEdit *text = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->findChild<QPlainTextEdit *>(QStringLiteral("txtEditor")))
                text = top->findChild<QPlainTextEdit *>(QStringLiteral("txtEditor"));
        QVERIFY(text);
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
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");

        // No batch failed yet: there is nothing to open, and the user is told.
        namedChild<QPushButton>(*window, "cmdRunLog")->click();
        QCOMPARE(desktop.urls.size(), 0);
        QCOMPARE(program.messages.shown.size(), 1);
        QVERIFY(program.messages.shown[0].first.startsWith("There is no run log yet"));

        program.runBatch();
        namedChild<QPushButton>(*window, "cmdRunLog")->click();
        namedChild<QPushButton>(*window, "cmdFolder")->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(desktop.urls,
                 (QList<QUrl>{QUrl::fromLocalFile(home.file(FileNames::RunLog)),
                              QUrl::fromLocalFile(QFileInfo(home.path()).absoluteFilePath())}));
    }

    void trayMarksFollowFailuresAndActivation()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        program.runBatch();
        QVERIFY(program.tray.failed);

        program.window.toggleScheduler();
        QVERIFY(program.tray.failed);
        QVERIFY(program.tray.deactivated);
        program.window.toggleScheduler();
        QVERIFY(!program.tray.deactivated);

        // The batch mended and run again the next Tuesday: no batch's last run failed.
        home.write(FileNames::BatchFile,
                   QByteArray(ThreeBatches).replace("/nonexistent/qv-missing", "true"));
        program.clock.set(Start.addDays(7));
        program.runBatch();
        QCOMPARE(program.tray.notices.size(), 1);
        QVERIFY(!program.tray.failed);
    }

    void aNotificationClickOpensTheWindow()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path());
        program.runBatch();
        QVERIFY(!program.status.window());
        QVERIFY(program.tray.clicked);
        program.tray.clicked();
        QVERIFY(program.status.window());
        QVERIFY(program.status.window()->isVisible());
    }

    void manyFailuresMakeOneNotification()
    {
        TempHome home;
        QByteArray text;
        for (int n = 1; n <= 7; ++n)
            text += QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=/nonexistent/m%1\r\n"
                                   "StartTime=08:00\r\nExecuteDay 1=3\r\n")
                        .arg(n)
                        .toLatin1();
        home.write(FileNames::BatchFile, text);
        Program program(home.path());
        program.runBatch();
        QCOMPARE(program.tray.notices.size(), 1);
        QCOMPARE(program.tray.notices[0].first, QStringLiteral("7 batches failed"));
        const QStringList lines = program.tray.notices[0].second.split(u'\n');
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[0].startsWith("Batch 1: /nonexistent/m1: "));
        QCOMPARE(lines[5], QStringLiteral("and 2 more"));
    }

    // The windowed program's refresh at start: a directory without batches loads no database.
    void theStartUpRefreshOfAnEmptyDirectoryOpensNoHistory()
    {
        TempHome home;
        Program program(home.path());
        program.status.refresh();
        QCOMPARE(program.tray.detail, QStringLiteral("Next: none"));
        QVERIFY(!program.tray.failed);
        QVERIFY(!QFile::exists(home.file(RunHistory::FileName)));

        home.write(FileNames::BatchFile, ThreeBatches);
        program.status.refresh();
        QCOMPARE(program.tray.detail, QStringLiteral("Next: Batch 1, now (next scan)"));
        QVERIFY(QFile::exists(home.file(RunHistory::FileName)));
    }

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
        RunHistory history(home.path());
        QVERIFY(QTest::qWaitFor(
            [&] { return history.lastRun(QStringLiteral("Batch 1"))->State == RunState::Ended; },
            10000));
        program.clock.advanceSeconds(65);
        program.runBatch();
        QCOMPARE(program.tray.notices.size(), 1);
        QCOMPARE(program.tray.notices[0].first, QStringLiteral("Batch 1 failed"));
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
        const QString marker = home.file(QStringLiteral("marker"));
        home.write(
            FileNames::BatchFile,
            crlf({"[Batch 1]", "Type=DOS",
                  qPrintable(QStringLiteral("ExecuteMacro=sh -c \"echo x >> '%1'\"").arg(marker)),
                  "StartTime=08:00", "ExecuteDay 1=3"}));
        {
            RunHistory history(home.path());
            RunRecord run;
            run.Section = QStringLiteral("Batch 1");
            run.Type = QStringLiteral("DOS");
            run.Macro = QStringLiteral("sh -c \"echo x >> '%1'\"").arg(marker);
            run.Start = Start.addSecs(-3600);
            HistoryError error;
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

    void withoutAHistoryTheSessionsRunsAreShown()
    {
        TempHome home;
        home.write(FileNames::BatchFile, ThreeBatches);
        Program program(home.path(), false);
        QVERIFY(!program.parts.scheduler().history());
        program.runBatch();
        QVERIFY(program.tray.failed);
        frmSchedule *window = program.openSchedule();
        QVERIFY(cell(window->model(), 1, ScheduleModel::LastRun).contains("FAILED"));
        QVERIFY(!QFile::exists(home.file("history.sqlite")));
    }
};

QTEST_MAIN(TestScheduleWindow)
#include "tst_schedulewindow.moc"
