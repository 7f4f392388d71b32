#include "TestSupport.h"

#include <QProcess>

namespace {

QProcessEnvironment environmentFor(const TempHome &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
    return env;
}

} // namespace

// The program itself, started without options on a display that has no notification area.
class TestWindowedMode : public QObject {
    Q_OBJECT

private slots:
    void withoutANotificationAreaItShowsTheScheduleWindow()
    {
        TempHome home;
        QProcess program;
        program.setProcessEnvironment(environmentFor(home));
        program.start(QStringLiteral(QV_BINARY), {});
        QVERIFY(program.waitForStarted());

        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += program.readAllStandardError()).contains('\n') &&
                                     said.contains("no notification area"),
                                 20000);
        // Still there, and said it once.
        QVERIFY(!program.waitForFinished(500));
        QCOMPARE(program.state(), QProcess::Running);
        said += program.readAllStandardError();
        // Qt's own warnings (no runtime directory, no raise() offscreen) aside.
        QByteArrayList ours;
        for (const QByteArray &line : said.split('\n'))
            if (line.startsWith("quorvandelith: "))
                ours << line;
        QCOMPARE(ours, QByteArrayList{"quorvandelith: no notification area is available; the "
                                      "schedule window shows instead"});
        QVERIFY(program.readAllStandardOutput().isEmpty());

        // A second start hands over to it and ends at once, without a message box; one
        // without windows does not, and ends with 3 as before.
        QProcess second;
        second.setProcessEnvironment(environmentFor(home));
        second.start(QStringLiteral(QV_BINARY), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardError().contains("quorvandelith: "));
        QCOMPARE(program.state(), QProcess::Running);

        QProcess headless;
        headless.setProcessEnvironment(environmentFor(home));
        headless.start(QStringLiteral(QV_BINARY), {QStringLiteral("--headless")});
        QVERIFY(headless.waitForFinished(10000));
        QCOMPARE(headless.exitCode(), 3);
        QVERIFY(headless.readAllStandardError().contains("already runs for"));

        // A logout's SIGTERM runs the shutdown and ends the program normally.
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWindowedMode)
#include "tst_windowedmode.moc"
