#include "store/FileNames.h"
#include "ui/ScheduleModel.h"
#include "ui/ScheduleStatus.h"
#include "ui/ScheduleWindow.h"

#include "ScheduleProgram.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>

// A machine without Qt's SQLite driver (libqt6sql6-sqlite not installed): no run can be
// recorded, so the scan runs nothing, and --list and the schedule window say so instead of
// showing a batch as due.

namespace {

// Due every day at 00:00, so due now whenever the test runs.
const QByteArray DueNow =
    crlf({"[Batch 1]", "Type=DOS", "ExecuteMacro=true", "StartTime=00:00", "ExecuteDay 1=1",
          "ExecuteDay 2=2", "ExecuteDay 3=3", "ExecuteDay 4=4", "ExecuteDay 5=5", "ExecuteDay 6=6",
          "ExecuteDay 7=7"});

const QString Problem = QStringLiteral(
    "the run history cannot be opened, so no batch runs: the SQLite driver of Qt (QSQLITE) is "
    "not installed (Debian: sudo apt install libqt6sql6-sqlite)");

} // namespace

class TestNoSqlDriver : public QObject {
    Q_OBJECT

private slots:
    // Qt finds its SQL drivers below its plugin directories: this process has none from here
    // on, and the program run below reads its plugin directory from a qt.conf beside it.
    void initTestCase()
    {
        QVERIFY(m_plugins.isValid());
        QCoreApplication::setLibraryPaths({m_plugins.path()});
        QVERIFY(!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")));
    }

    void listNamesTheProblemAndShowsNothingDue()
    {
        TempHome home;
        home.write(FileNames::BatchFile, DueNow);
        // A copy of the program (a link would be resolved to the build tree and its qt.conf).
        const QString program = home.file(QStringLiteral("quorvandelith"));
        QVERIFY(QFile::copy(QStringLiteral(QV_BINARY), program));
        home.write(QStringLiteral("qt.conf"),
                   "[Paths]\nPlugins=" + m_plugins.path().toUtf8() + "\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
        env.remove(QStringLiteral("QT_PLUGIN_PATH"));

        QProcess list;
        list.setProcessEnvironment(env);
        list.start(program, {QStringLiteral("--list")});
        QVERIFY(list.waitForFinished(20000));
        QCOMPARE(list.exitCode(), 0);
        const QString out = QString::fromUtf8(list.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("not run (no run history)")), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("now (next scan)")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("\nProblems:\n  ") + Problem + u'\n'),
                 qPrintable(out));

        // And the scan that --list speaks for runs nothing, saying why.
        QProcess scan;
        scan.setProcessEnvironment(env);
        scan.start(program, {QStringLiteral("--scan")});
        QVERIFY(scan.waitForFinished(20000));
        QCOMPARE(scan.exitCode(), 1);
        QVERIFY(scan.readAllStandardError().contains("QSQLITE"));
    }

    void theWindowNamesTheProblem()
    {
        TempHome home;
        home.write(FileNames::BatchFile, DueNow);
        Program program(home.path());
        frmSchedule *window = program.openSchedule();
        QCOMPARE(window->model().index(0, ScheduleModel::NextDue).data().toString(),
                 QStringLiteral("not run (no run history)"));
        auto *problems = namedChild<QLabel>(*window, "lblOtherProblems");
        QVERIFY(problems->isVisible());
        QVERIFY2(problems->text().startsWith(Problem), qPrintable(problems->text()));
    }

private:
    QTemporaryDir m_plugins;
};

QTEST_MAIN(TestNoSqlDriver)
#include "tst_nosqldriver.moc"
