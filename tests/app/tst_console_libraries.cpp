#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>

// The console modes must never map the widget or GUI libraries: a server's --headless stays
// small, and a timer's --scan does not pay their start-up. The dynamic loader's own record
// (LD_DEBUG=libs) tells what a run that ends loaded, /proc/<pid>/maps what one that keeps
// running holds.

namespace {

const QByteArray DueBatch = "[Batch 1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=02:30\r\n"
                            "ExecuteDay 1=3\r\n";
// A Tuesday, after the batch's start time.
constexpr char DueTime[] = "2026-12-15 02:40:00";

// Adds the Qt libraries that text names to found.
void addQtLibraries(const QByteArray &text, QStringList &found)
{
    static const QRegularExpression library(QStringLiteral("libQt6[A-Za-z]+\\.so"));
    for (auto it = library.globalMatch(QString::fromLocal8Bit(text)); it.hasNext();) {
        const QString lib = it.next().captured();
        if (!found.contains(lib))
            found << lib;
    }
}

// The Qt libraries named in the loader's records of every process of the run.
QStringList qtLibrariesIn(const QString &dir)
{
    QStringList found;
    const QStringList records = QDir(dir).entryList({QStringLiteral("ld.*")}, QDir::Files);
    for (const QString &name : records) {
        QFile f(dir + u'/' + name);
        if (f.open(QIODevice::ReadOnly))
            addQtLibraries(f.readAll(), found);
    }
    return found;
}

QStringList qtLibrariesMappedBy(qint64 pid)
{
    QStringList found;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (maps.open(QIODevice::ReadOnly))
        addQtLibraries(maps.readAll(), found);
    return found;
}

bool holdsWidgetsOrGui(const QStringList &libraries)
{
    return libraries.contains(QStringLiteral("libQt6Widgets.so")) ||
           libraries.contains(QStringLiteral("libQt6Gui.so"));
}

} // namespace

class TestConsoleLibraries : public QObject {
    Q_OBJECT
private slots:
    void modesThatEndLoadNoWidgets_data();
    void modesThatEndLoadNoWidgets();
    void headlessHoldsNoWidgets();
    void desktopProgramLoadsThemFromItsModule();
    void withoutItsModuleTheDesktopProgramSaysSo();
};

void TestConsoleLibraries::modesThatEndLoadNoWidgets_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("scan running a command") << QStringList{"--scan"} << 0;
    QTest::newRow("list") << QStringList{"--list"} << 0;
    QTest::newRow("list json") << QStringList{"--list", "--json"} << 0;
    QTest::newRow("check") << QStringList{"--check"} << 0;
    QTest::newRow("check json") << QStringList{"--check", "--json"} << 0;
    QTest::newRow("history") << QStringList{"--history"} << 0;
    QTest::newRow("history json") << QStringList{"--history", "1", "--json"} << 0;
    QTest::newRow("run") << QStringList{"--run", "1"} << 0;
    QTest::newRow("help") << QStringList{"--help"} << 0;
    QTest::newRow("usage error") << QStringList{"--frobnicate"} << 2;
}

void TestConsoleLibraries::modesThatEndLoadNoWidgets()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    TempHome home;
    home.write(QStringLiteral("Quorvandelith.ini"), DueBatch);
    // A scan first, so that --history has a run to show.
    QCOMPARE(run({"--scan"}, environmentFor(home, DueTime)).exitCode, 0);

    QTemporaryDir records;
    QProcessEnvironment env = environmentFor(home, DueTime);
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), records.filePath(QStringLiteral("ld")));
    const Result r = run(args, env);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    const QStringList loaded = qtLibrariesIn(records.path());
    // The control: the record is there and names what the program does load.
    QVERIFY2(loaded.contains(QStringLiteral("libQt6Core.so")), qPrintable(loaded.join(u' ')));
    QVERIFY2(!holdsWidgetsOrGui(loaded), qPrintable(loaded.join(u' ')));
}

void TestConsoleLibraries::headlessHoldsNoWidgets()
{
    TempHome home;
    home.write(QStringLiteral("Quorvandelith.ini"), DueBatch);
    QProcess headless;
    QVERIFY(startHeadlessHoldingTheDirectory(headless, home));
    const QStringList mapped = qtLibrariesMappedBy(headless.processId());
    headless.terminate();
    QVERIFY(headless.waitForFinished(20000));
    QVERIFY2(mapped.contains(QStringLiteral("libQt6Core.so")), qPrintable(mapped.join(u' ')));
    QVERIFY2(!holdsWidgetsOrGui(mapped), qPrintable(mapped.join(u' ')));
    QCOMPARE(headless.exitCode(), 0);
}

void TestConsoleLibraries::desktopProgramLoadsThemFromItsModule()
{
    TempHome home;
    home.write(QStringLiteral("Quorvandelith.ini"), DueBatch);
    QProcess desktop;
    QProcessEnvironment env = environmentFor(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    desktop.setProcessEnvironment(env);
    desktop.start(QStringLiteral(QV_BINARY), {});
    QVERIFY(desktop.waitForStarted());
    QVERIFY(holdsTheDirectory(desktop, home));
    const QStringList mapped = qtLibrariesMappedBy(desktop.processId());
    ::kill(pid_t(desktop.processId()), SIGTERM);
    QVERIFY(desktop.waitForFinished(20000));
    QVERIFY2(mapped.contains(QStringLiteral("libQt6Widgets.so")), qPrintable(mapped.join(u' ')));
    QCOMPARE(desktop.exitStatus(), QProcess::NormalExit);
    QCOMPARE(desktop.exitCode(), 0);
}

// A program installed without its desktop module still runs every console mode, and its
// desktop program ends with a reason instead of a crash.
void TestConsoleLibraries::withoutItsModuleTheDesktopProgramSaysSo()
{
    TempHome home;
    home.write(QStringLiteral("Quorvandelith.ini"), DueBatch);
    QTemporaryDir alone;
    const QString program = alone.filePath(QStringLiteral("quorvandelith"));
    QVERIFY(QFile::copy(QStringLiteral(QV_BINARY), program));

    QProcessEnvironment env = environmentFor(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess desktop;
    desktop.setProcessEnvironment(env);
    desktop.start(program, {});
    QVERIFY(desktop.waitForFinished(20000));
    QCOMPARE(desktop.exitStatus(), QProcess::NormalExit);
    QCOMPARE(desktop.exitCode(), 1);
    const QByteArray err = desktop.readAllStandardError();
    QVERIFY2(err.startsWith("quorvandelith: the desktop program cannot start: cannot load "
                            "quorvandelith-desktop.so: not found in " +
                            QFile::encodeName(alone.path()) + "/quorvandelith-desktop.so"),
             err.constData());
    // Nothing was claimed or written.
    QVERIFY(!QFile::exists(home.file(QStringLiteral(".quorvandelith.lock"))));

    QProcess list;
    list.setProcessEnvironment(env);
    list.start(program, {QStringLiteral("--list")});
    QVERIFY(list.waitForFinished(20000));
    QCOMPARE(list.exitCode(), 0);
    QVERIFY(list.readAllStandardOutput().contains("command line  true"));
}

QTEST_GUILESS_MAIN(TestConsoleLibraries)
#include "tst_console_libraries.moc"
