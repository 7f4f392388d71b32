// The desktop program while an office macro runs, in a real LibreOffice and the real windows:
// the macro runs on the scheduler's worker, so the windows answer meanwhile; the batch shows
// as running with its Run now disabled; Exit ends the macro as a stop signal does.

#include "LibreOfficeFixtures.h"
#include "OfficeProcesses.h"
#include "TestSupport.h"
#include "ui/ScheduleProgram.h"
#include "ui/UiSupport.h"

#include "history/RunHistory.h"
#include "libreoffice/LibreOfficeBackend.h"
#include "libreoffice/LibreOfficeText.h"
#include "store/FileNames.h"
#include "ui/ScheduleModel.h"
#include "ui/ScheduleWindow.h"
#include "ui/frmAbout.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// How long the slow macro waits; long enough for the windows to be tried meanwhile.
constexpr int SlowMs = 8000;
// The office's start in a sanitizer build, and the macro's end after it.
constexpr int StartedMs = 60000;
constexpr int EndedMs = StartedMs + SlowMs;

QString lastRunCell(const frmSchedule &window, int row)
{
    return window.model().index(row, ScheduleModel::LastRun).data().toString();
}

} // namespace

class TestDesktopOffice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void theWindowsAnswerWhileAMacroRuns_data();
    void theWindowsAnswerWhileAMacroRuns();
    // Last: the stop it makes cannot be taken back in this process.
    void exitDuringAMacroEndsIt();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Batch 1 runs the slow macro, Batch 2 a quick one, both due.
    QByteArray batches() const;

    QTemporaryDir m_dir;
    QString m_doneFile;
    LibreOfficeRegistration m_registration;
};

void TestDesktopOffice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_doneFile = path(QStringLiteral("done.txt"));
    const QString module = QStringLiteral("Sub Slow\n") +
                           BasicAppendLine(m_doneFile, BasicString(QStringLiteral("started"))) +
                           QStringLiteral("    Wait %1\n").arg(SlowMs) +
                           BasicAppendLine(m_doneFile, BasicString(QStringLiteral("slow"))) +
                           QStringLiteral("End Sub\nSub Quick\n") +
                           BasicAppendLine(m_doneFile, BasicString(QStringLiteral("quick"))) +
                           QStringLiteral("End Sub\n");
    LibreOfficeProcess builder;
    QString error;
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                   path(QStringLiteral("book.ods")),
                                   {{{}, QStringLiteral("Module1"), module}}, &error),
             qPrintable(error));
    builder.close();
}

QByteArray TestDesktopOffice::batches() const
{
    const QString book = path(QStringLiteral("book.ods"));
    return (DueBatch(1, QStringLiteral("MSExcelVBA"), book, QStringLiteral("Slow")) +
            DueBatch(2, QStringLiteral("MSExcelVBA"), book, QStringLiteral("Quick")))
        .toUtf8();
}

void TestDesktopOffice::theWindowsAnswerWhileAMacroRuns_data()
{
    QTest::addColumn<bool>("byScan");
    QTest::newRow("Run now") << false;
    QTest::newRow("scan") << true;
}

void TestDesktopOffice::theWindowsAnswerWhileAMacroRuns()
{
    QFETCH(bool, byScan);
    QFile::remove(m_doneFile);
    TempHome home;
    home.write(FileNames::BatchFile, batches());
    Program program(home.path());
    frmSchedule *window = program.openSchedule();
    auto *table = namedChild<QTableView>(*window, "tblBatches");
    auto *runNow = namedChild<QPushButton>(*window, "cmdRunNow");
    table->setCurrentIndex(window->model().index(0, 0));
    if (byScan)
        namedChild<QAction>(program.window, "mnuRunBatch")->trigger();
    else
        runNow->click();

    // Shown as running, with its Run now disabled, once the office runs the macro.
    QTRY_VERIFY_WITH_TIMEOUT(lastRunCell(*window, 0).endsWith(QStringLiteral(" running")),
                             StartedMs);
    QVERIFY(!runNow->isEnabled());
    const auto macroRuns = [&] {
        const std::optional<RunRecord> last = program.history.lastRun(QStringLiteral("Batch 1"));
        return last && last->State == RunState::Running &&
               FileBytes(m_doneFile) == QByteArray("started\n");
    };
    QTRY_VERIFY_WITH_TIMEOUT(macroRuns(), StartedMs);

    // Meanwhile the windows answer: an event through the loop, a click, the tray's menu and
    // the About box, each taken while the macro's end is not recorded yet.
    bool queued = false;
    QTimer::singleShot(0, this, [&] { queued = true; });
    QTRY_VERIFY_WITH_TIMEOUT(queued, SlowMs / 2);
    QVERIFY(macroRuns());
    QTest::mouseClick(namedChild<QPushButton>(*window, "cmdRefresh"), Qt::LeftButton);
    QVERIFY(lastRunCell(*window, 0).endsWith(QStringLiteral(" running")));
    program.window.trayCallback(Tray::WM_RBUTTONUP);
    QTRY_VERIFY_WITH_TIMEOUT(namedChild<QMenu>(program.window, "mPopupSys")->isVisible(),
                             SlowMs / 2);
    namedChild<QMenu>(program.window, "mPopupSys")->hide();
    namedChild<QAction>(program.window, "mnuAboutQV")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(program.window.about() && program.window.about()->isVisible(),
                             SlowMs / 2);
    program.window.about()->close();
    QVERIFY(macroRuns());

    // Another batch's Run now waits for none of it: refused with today's text.
    table->setCurrentIndex(window->model().index(1, 0));
    QVERIFY(runNow->isEnabled());
    runNow->click();
    QTRY_COMPARE(program.messages.shown.size(), 1);
    QCOMPARE(program.messages.shown[0].first,
             QStringLiteral("Batch 2 was not run now: a scan of the batch file is under way. Try "
                            "again once it has ended."));
    QVERIFY(macroRuns());

    // Its end is shown, and Run now comes back.
    QTRY_COMPARE_WITH_TIMEOUT(program.history.lastRun(QStringLiteral("Batch 1"))->State,
                              RunState::Ended, EndedMs);
    QVERIFY(program.history.lastRun(QStringLiteral("Batch 1"))->Failure.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!program.worker.busy(), EndedMs);
    table->setCurrentIndex(window->model().index(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!lastRunCell(*window, 0).endsWith(QStringLiteral(" running")),
                             EndedMs);
    QVERIFY(runNow->isEnabled());
    // The scan goes on with Batch 2 once Batch 1 has ended.
    QCOMPARE(FileBytes(m_doneFile),
             byScan ? QByteArray("started\nslow\nquick\n") : QByteArray("started\nslow\n"));
    program.window.close();
    QTRY_VERIFY_WITH_TIMEOUT(OfficeChildren().isEmpty(), 10000);
}

void TestDesktopOffice::exitDuringAMacroEndsIt()
{
    QFile::remove(m_doneFile);
    TempHome home;
    home.write(FileNames::BatchFile, batches());
    Program program(home.path());
    QSignalSpy ended(&program.window, &frmQuorvandelith::programEnded);
    namedChild<QAction>(program.window, "mnuRunBatch")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(FileBytes(m_doneFile), QByteArray("started\n"), StartedMs);

    // Exit comes back once the run has been stopped and the worker has ended.
    namedChild<QAction>(program.window, "mPopExit")->trigger();
    const std::optional<RunRecord> run = program.history.lastRun(QStringLiteral("Batch 1"));
    QCOMPARE(run->State, RunState::Ended);
    QCOMPARE(run->Failure, LibreOfficeText::Stopped);
    QCOMPARE(home.read(FileNames::RunLog).contains(LibreOfficeText::Stopped.toUtf8()), true);
    // No further batch started, and nothing more will.
    QVERIFY(!program.history.lastRun(QStringLiteral("Batch 2")));
    QVERIFY(!program.worker.requestScan());
    QTRY_COMPARE(ended.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(OfficeChildren().isEmpty(), 10000);
    QCOMPARE(FileBytes(m_doneFile), QByteArray("started\n"));
}

QTEST_MAIN(TestDesktopOffice)
#include "tst_desktop_office.moc"
