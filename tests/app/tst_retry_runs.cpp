#include "ProgramRun.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

// Retries of a failed run with the real program: real commands, the real history, the scan as
// a user's loop of --scan, --run N --scheduled as an engine fires it, and --list.
namespace {

const QString Ini = QStringLiteral("Quorvandelith.ini");
const QString Options = QStringLiteral("Quorvandelith.options");

// A script that counts its runs in the file "count" and fails until its third.
const QByteArray FailsTwice("n=$(cat count 2>/dev/null || echo 0)\n"
                            "n=$((n + 1))\n"
                            "echo $n > count\n"
                            "[ $n -ge 3 ]\n");

// Batch 1, due every day from midnight, running script from the scheduler's directory.
QByteArray batchRunning(const TempHome &home, const QByteArray &script)
{
    home.write(QStringLiteral("job.sh"), script);
    QByteArray out = "[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c \"cd '" + home.path().toUtf8() +
                     "' && sh job.sh\"\r\nStartTime=00:00\r\n";
    for (int day = 1; day <= 7; ++day)
        out += QStringLiteral("ExecuteDay %1=%1\r\n").arg(day).toLatin1();
    return out;
}

// "trigger state" of every run, oldest first, and whether they all count for one date.
QStringList rowsOf(const TempHome &home, bool *oneDate = nullptr)
{
    QStringList rows;
    QSet<QString> dates;
    const QString connection = QStringLiteral("test-retries");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(home.file(QStringLiteral("history.sqlite")));
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT started_by, state, failure, run_date FROM runs "
                                      "ORDER BY id"));
            while (query.next()) {
                const bool ended = query.value(1).toString() == u"ended";
                rows << query.value(0).toString() + u' ' +
                            (!ended                                ? query.value(1).toString()
                             : query.value(2).toString().isEmpty() ? QStringLiteral("ok")
                                                                   : QStringLiteral("failed"));
                dates << query.value(3).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (oneDate)
        *oneDate = dates.size() == 1;
    return rows;
}

const QStringList Scheduled{QStringLiteral("--run"), QStringLiteral("1"),
                            QStringLiteral("--scheduled")};

} // namespace

class TestRetryRuns : public QObject {
    Q_OBJECT
private slots:
    // The case: a command failing twice and then succeeding, with Retries=2 and
    // RetryDelay=0, scanned in a loop as the scheduler scans.
    void failingTwiceThenSucceeding()
    {
        TempHome home;
        home.write(Ini, batchRunning(home, FailsTwice));
        home.write(Options, "[Batch 1]\nRetries=2\nRetryDelay=0\n");
        const QProcessEnvironment env = environmentFor(home);
        QElapsedTimer waited;
        waited.start();
        while (rowsOf(home) != QStringList{"schedule failed", "retry failed", "retry ok"} &&
               waited.elapsed() < 60000) {
            run({QStringLiteral("--scan")}, env);
            QTest::qWait(100);
        }
        for (int more = 0; more < 3; ++more)
            run({QStringLiteral("--scan")}, env);
        QTest::qWait(300);
        bool oneDate = false;
        QCOMPARE(rowsOf(home, &oneDate),
                 (QStringList{"schedule failed", "retry failed", "retry ok"}));
        QVERIFY(oneDate);
        QCOMPARE(home.read(QStringLiteral("count")), QByteArray("3\n"));
    }

    // A timer's run that fails with a retry left exits 75, which the exported service has
    // systemd restart; the restart runs the retry; the last failure exits 1 and the next
    // firing runs nothing.
    void anEngineFiringAgainRunsTheRetry()
    {
        TempHome home;
        home.write(Ini, batchRunning(home, "exit 3\n"));
        home.write(Options, "[Batch 1]\nRetries=1\n");
        const QProcessEnvironment env = environmentFor(home);
        const Result first = run(Scheduled, env);
        QCOMPARE(first.exitCode, 75);
        const Result retry = run(Scheduled, env);
        QCOMPARE(retry.exitCode, 1);
        QVERIFY2(retry.err.contains("Batch 1: sh -c"), retry.err.constData());
        const Result after = run(Scheduled, env);
        QCOMPARE(after.exitCode, 0);
        QVERIFY2(after.err.contains("already ran for"), after.err.constData());
        QCOMPARE(rowsOf(home), (QStringList{"timer failed", "retry failed"}));
    }

    // --list names the retry coming and when, in its table and its JSON; a timer fired before
    // it is due runs nothing.
    void listShowsThePendingRetry()
    {
        TempHome home;
        home.write(Ini, batchRunning(home, "exit 3\n"));
        home.write(Options, "[Batch 1]\nRetries=2\nRetryDelay=30\n");
        const QProcessEnvironment env = environmentFor(home, "2026-12-16 10:00:00");
        QCOMPARE(run(Scheduled, env).exitCode, 75);
        // Fired again before the delay has passed: nothing runs, and the retry is named.
        const Result early = run(Scheduled, env);
        QCOMPARE(early.exitCode, 0);
        QCOMPARE(early.err, QByteArray("quorvandelith: Batch 1 already ran for 2026-12-16: not run "
                                       "again yet (retry 1 of 2 at 10:30)\n"));
        const Result plain = run({QStringLiteral("--list")}, env);
        QVERIFY2(plain.out.contains("  retry 1 of 2 at 10:30  "), plain.out.constData());
        QVERIFY2(plain.out.contains("  Batch 1: retries 2, delay 30 min\n"), plain.out.constData());
        const Result json = run({QStringLiteral("--list"), QStringLiteral("--json")}, env);
        const QJsonObject batch =
            QJsonDocument::fromJson(json.out)["batches"].toArray().first().toObject();
        QCOMPARE(batch["retries"], QJsonValue(2));
        QCOMPARE(batch["retryDelay"], QJsonValue(30));
        const QJsonObject retry = batch["retry"].toObject();
        QCOMPARE(retry["number"], QJsonValue(1));
        QCOMPARE(retry["of"], QJsonValue(2));
        QCOMPARE(retry["runDate"], QJsonValue("2026-12-16"));
        QVERIFY2(retry["at"].toString().startsWith("2026-12-16T10:30:"), json.out.constData());
    }

    void unreadableValues_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("warning");
        QTest::newRow("a count with a sign")
            << QByteArray("[Batch 1]\nRetries=+2\n")
            << QByteArray("Type mismatch\nQuorvandelith.options [Batch 1], key Retries, value "
                          "\"+2\"\n")
            << QByteArray("line 2: Retries=+2 cannot be read (Type mismatch; a count, at most "
                          "100): the batch does not run until it is mended");
        QTest::newRow("a delay beyond a week, in the defaults")
            << QByteArray("[Defaults]\nRetryDelay=20000\n")
            << QByteArray("Overflow\nQuorvandelith.options [Defaults], key RetryDelay, value "
                          "\"20000\"\n")
            << QByteArray("line 2: RetryDelay=20000 cannot be read (Overflow; whole minutes, at "
                          "most 10080): no batch without a value of its own runs");
    }

    // A retry option that cannot be read: the batch is not run, with the runtime's text and
    // where the value stood, and --check warns of it.
    void unreadableValues()
    {
        QFETCH(QByteArray, options);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, warning);
        TempHome home;
        home.write(Ini, batchRunning(home, "echo ran > ran\n"));
        home.write(Options, options);
        const QProcessEnvironment env = environmentFor(home);
        const Result scan = run({QStringLiteral("--scan")}, env);
        QCOMPARE(scan.exitCode, 1);
        QVERIFY2(scan.err.contains(message), scan.err.constData());
        QTest::qWait(300);
        QVERIFY(!QFile::exists(home.file(QStringLiteral("ran"))));
        QVERIFY(rowsOf(home).isEmpty());
        const Result check = run({QStringLiteral("--check")}, env);
        QVERIFY2(check.out.contains(warning), check.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestRetryRuns)
#include "tst_retry_runs.moc"
