#include "TestSupport.h"

#include <QProcess>

// The program itself, started without options on a display that has no notification area.
class TestWindowedMode : public QObject {
    Q_OBJECT

private slots:
    void withoutANotificationAreaItRunsOnHidden()
    {
        TempHome home;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
        program.setProcessEnvironment(env);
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
        QCOMPARE(said.count("no notification area"), 1);
        QVERIFY(program.readAllStandardOutput().isEmpty());

        // A logout's SIGTERM runs the shutdown and ends the program normally.
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWindowedMode)
#include "tst_windowedmode.moc"
