#include "ProgramRun.h"

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

const QByteArray FailingBatch = "[Batch 1]\r\nType=DOS\r\nExecuteMacro=no-such-program-qv\r\n"
                                "StartTime=02:30\r\nExecuteDay 1=3\r\n";

} // namespace

// The run log names every failed command line, and a command line may carry a password: in a
// directory that others may read (as `mkdir -p` makes it), with the usual umask, the log is
// still its user's alone. --scan, as a user runs it.
class TestRunLogMode : public QObject {
    Q_OBJECT

private slots:
    void runLogIsPrivate_data()
    {
        QTest::addColumn<int>("before"); // -1: no run log yet
        QTest::addColumn<bool>("said");
        QTest::newRow("no run log yet") << -1 << false;
        QTest::newRow("one open to others") << 0644 << true;
        QTest::newRow("one of its user's alone") << 0600 << false;
    }

    void runLogIsPrivate()
    {
        QFETCH(int, before);
        QFETCH(bool, said);
        TempHome home;
        const QString log = home.file(QStringLiteral("Quorvandeli.Log"));
        QCOMPARE(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
        const mode_t umaskWas = ::umask(022);
        home.write(QStringLiteral("Quorvandelith.ini"), FailingBatch);
        if (before >= 0) {
            home.write(QStringLiteral("Quorvandeli.Log"), "[Batch 9]\r\nold=failed\r\n");
            QCOMPARE(::chmod(QFile::encodeName(log).constData(), mode_t(before)), 0);
        }

        const Result first = run({"--scan"}, environmentFor(home, "2026-12-15 02:30:00"));
        const Result second = run({"--scan"}, environmentFor(home, "2026-12-15 02:40:00"));
        ::umask(umaskWas);
        const QByteArray notice =
            QStringLiteral("The run log %1 was open to other users (mode 0644); it is now yours "
                           "alone (mode 0600): the command lines in it may carry passwords.\n")
                .arg(log)
                .toUtf8();
        QCOMPARE(first.exitCode, 1);
        QCOMPARE(first.err,
                 (said ? notice : QByteArray()) +
                     "Batch 1: no-such-program-qv: File not found: no-such-program-qv\n");
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.err, QByteArray());
        QVERIFY(home.read(QStringLiteral("Quorvandeli.Log"))
                    .endsWith("[Batch 1]\r\nno-such-program-qv=File not found: "
                              "no-such-program-qv\r\n"));
        QCOMPARE(modeOf(log), mode_t(0600));
        // The batch file keeps the mode its user gave it.
        QCOMPARE(modeOf(home.file(QStringLiteral("Quorvandelith.ini"))), mode_t(0644));
    }
};

QTEST_GUILESS_MAIN(TestRunLogMode)
#include "tst_runlog_mode.moc"
