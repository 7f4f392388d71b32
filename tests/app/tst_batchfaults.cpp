#include "ProgramRun.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Batch 1 has a start time that does not convert; Batch 2, after it, appends to a file. Both
// are due every day from midnight on.
QByteArray batchesAfterATypo(const QString &appended)
{
    QByteArray days;
    for (int d = 1; d <= 7; ++d)
        days += QStringLiteral("ExecuteDay %1=%1\r\n").arg(d).toLatin1();
    return "[Batch 1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=7.30\r\n" + days +
           "[Batch 2]\r\nType=DOS\r\nExecuteMacro=sh -c \"echo ran >> '" + appended.toUtf8() +
           "'\"\r\nStartTime=00:00\r\n" + days;
}

const QByteArray Fault = "Type mismatch: Batch 1, key StartTime, value \"7.30\"";

} // namespace

// One batch's bad value or missing Type, as the command-line modes meet it.
class TestBatchFaults : public QObject {
    Q_OBJECT
private slots:
    // Each --scan is a process of its own and says the fault, as it says every failure; the
    // batch after it runs, once a day as ever, and the faulty one is no run of the history.
    void eachScanSaysTheFaultAndRunsTheRest()
    {
        TempHome home;
        const QString appended = home.file(QStringLiteral("ran"));
        home.write(QStringLiteral("Quorvandelith.ini"), batchesAfterATypo(appended));
        for (int scan = 0; scan < 2; ++scan) {
            const Result r = run({"--scan"}, environmentFor(home));
            QCOMPARE(r.err, QByteArray("Type mismatch\nBatch 1, key StartTime, value \"7.30\"\n"));
            QCOMPARE(r.exitCode, 1);
        }
        QVERIFY(
            QTest::qWaitFor([&] { return home.read(QStringLiteral("ran")) == "ran\n"; }, 10000));
        for (const auto &[batch, runs] : {std::pair{"1", 0}, std::pair{"2", 1}}) {
            const Result history = run({"--history", batch, "--json"}, environmentFor(home));
            QCOMPARE(history.exitCode, 0);
            QCOMPARE(QJsonDocument::fromJson(history.out)["runs"].toArray().size(), runs);
        }
    }

    void listShowsTheFault()
    {
        TempHome home;
        home.write(QStringLiteral("Quorvandelith.ini"),
                   batchesAfterATypo(home.file(QStringLiteral("ran"))));
        const Result plain = run({"--list"}, environmentFor(home));
        QCOMPARE(plain.exitCode, 0);
        const QList<QByteArray> lines = plain.out.split('\n');
        const auto row = std::find_if(lines.begin(), lines.end(),
                                      [](const QByteArray &line) { return line.startsWith("1 "); });
        QVERIFY(row != lines.end());
        QVERIFY2(row->contains("not run (fault)"), row->constData());
        QVERIFY2(plain.out.contains("\nNot run, a value does not convert (mend it and the batch "
                                    "runs as usual):\n  " +
                                    Fault + "\n"),
                 plain.out.constData());

        const Result json = run({"--list", "--json"}, environmentFor(home));
        QCOMPARE(json.exitCode, 0);
        const QJsonArray batches = QJsonDocument::fromJson(json.out)["batches"].toArray();
        QCOMPARE(batches.size(), 2);
        QCOMPARE(batches[0]["fault"].toString(), QString::fromUtf8(Fault));
        QCOMPARE(batches[0]["nextDue"], QJsonValue(QJsonValue::Null));
        QVERIFY(batches[1]["fault"].isNull());
        QVERIFY(batches[1]["nextDue"].isString());
    }

    // Typ=Shell passes the syntax check by its containment rule; the warning beside it says
    // that the batch and every later one vanish, and --list says the same.
    void aMisspelledTypeIsWarnedOf()
    {
        TempHome home;
        home.write(QStringLiteral("Quorvandelith.ini"),
                   crlf({"[Batch 1]", "Type=DOS", "ExecuteMacro=true", "StartTime=08:00",
                         "ExecuteDay 1=3", "[Batch 2]", "Typ=Shell", "ExecuteMacro=true",
                         "StartTime=08:00", "ExecuteDay 1=3"}));
        const QByteArray warning = "Line 6: [Batch 2] has no Type (line 7 has Typ=Shell): the scan "
                                   "stops here: this batch and every later one never run";
        const Result check = run({"--check"}, environmentFor(home));
        QCOMPARE(check.out, "No syntax errors!\nWarning: " + warning + "\n");
        QCOMPARE(check.exitCode, 1);

        const Result plain = run({"--list"}, environmentFor(home));
        QVERIFY2(plain.out.endsWith("\nProblems:\n  " + warning + "\n"), plain.out.constData());
        const Result json = run({"--list", "--json"}, environmentFor(home));
        const QJsonDocument listed = QJsonDocument::fromJson(json.out);
        QCOMPARE(listed["batches"].toArray().size(), 1);
        QCOMPARE(listed["problems"].toArray(), QJsonArray{QString::fromUtf8(warning)});
    }
};

QTEST_GUILESS_MAIN(TestBatchFaults)
#include "tst_batchfaults.moc"
