/*
 * Runs the program on a temporary home that holds a batch file and an options file beside it, then
 * compares output, exit codes and side effects with exact text. What ran is read from the file
 * ran, which the batches append to, since a scan's own output does not show it. Each slot makes
 * its own home, so nothing carries over between slots. Within a slot the order counts: a later
 * write of the options file changes what the next call reads.
 */
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString Options = QStringLiteral("Quorvandelith.options");

} // namespace

// Quorvandelith.options beside the batch file, as users and scripts write it and the
// command-line modes read it.
class TestOptionsFile : public QObject {
    Q_OBJECT
private slots:
    void scanSkipsABatchThatIsOff()
    {
        TempHome home;
        home.write(QStringLiteral("Quorvandelith.ini"),
                   appendingBatches(3, home.file(QStringLiteral("ran"))));
        home.write(Options, "[Batch 2]\nEnabled=false\n");
        const Result r = run({"--scan"}, environmentFor(home));
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        // The commands can outlive the scan that started them, so the file is polled. Two line
        // ends are expected, from Batch 1 and Batch 3.
        QVERIFY(QTest::qWaitFor([&] { return home.read(QStringLiteral("ran")).count('\n') == 2; },
                                10000));
        // Gives a wrongly started third command time to write its line; without the pause the
        // checks below could pass too early.
        QTest::qWait(200);
        // Splitting two finished lines gives three pieces, the last one empty after the final line
        // end, so 3 here means two runs.
        QCOMPARE(home.read(QStringLiteral("ran")).split('\n').size(), 3);
        QVERIFY(!home.read(QStringLiteral("ran")).contains('2'));
    }

    void listAndCheckShowTheOptions()
    {
        TempHome home;
        home.write(QStringLiteral("Quorvandelith.ini"),
                   appendingBatches(3, home.file(QStringLiteral("ran"))));
        home.write(Options, "[Defaults]\nTimeLimit=600\n[Batch 2]\nEnabled=false\n"
                            "[Batch 3]\nTimeLimit=0\n[Batch 7]\nEnabled=no\n[Batch 1]\nEnable=1\n");
        const Result json = run({"--list", "--json"}, environmentFor(home));
        const QJsonArray batches = QJsonDocument::fromJson(json.out)["batches"].toArray();
        QCOMPARE(batches.size(), 3);
        QCOMPARE(batches[0]["enabled"], QJsonValue(true));
        // Batch 1 has no TimeLimit of its own, so it takes 600 from [Defaults].
        QCOMPARE(batches[0]["timeLimit"], QJsonValue(600));
        QCOMPARE(batches[1]["enabled"], QJsonValue(false));
        QCOMPARE(batches[1]["nextDue"], QJsonValue(QJsonValue::Null));
        // A batch's own TimeLimit=0 overrides the 600 of [Defaults] and means no limit, which the
        // JSON tells as null.
        QCOMPARE(batches[2]["timeLimit"], QJsonValue(QJsonValue::Null));

        const Result plain = run({"--list"}, environmentFor(home));
        // Batch 3 has no line here: it is on and has no limit, so there is nothing to tell of it.
        QVERIFY2(plain.out.contains("\nOptions (Quorvandelith.options):\n  Batch 1: time limit "
                                    "600 s\n  Batch 2: off, time limit 600 s\n\n"),
                 plain.out.constData());

        const Result check = run({"--check", "--json"}, environmentFor(home));
        QCOMPARE(check.exitCode, 1);
        QJsonArray options;
        // Warnings about other files are left out, so that the comparison rests on the options
        // file alone.
        for (const QJsonValue warning : QJsonDocument::fromJson(check.out)["warnings"].toArray())
            if (warning["file"] == Options)
                options << QJsonArray{warning["line"], warning["message"]};
        QCOMPARE(options,
                 (QJsonArray{QJsonArray{7, "Quorvandelith.options, line 7: [Batch 7] is no batch "
                                           "of the batch file, which the scan reads from [Batch 1] "
                                           "up to the first section without a Type; the sections "
                                           "here are [Defaults] and those batches"},
                             QJsonArray{10, "Quorvandelith.options, line 10: the key Enable is "
                                            "never read: the keys are Enabled, TimeLimit, "
                                            "Retries and RetryDelay"}}));
        home.write(Options, "[Batch 3]\nTimeLimit=ten\n");
        const Result bad = run({"--check"}, environmentFor(home));
        QVERIFY2(bad.out.endsWith("Warning: Quorvandelith.options, line 2: TimeLimit=ten cannot be "
                                  "read (Type mismatch; whole seconds, at most 31622400): the "
                                  "batch does not run until it is mended\n"),
                 bad.out.constData());
    }

    // An options file through a link switches nothing off or on: nothing runs, and every mode
    // says why.
    void linkedOptionsRunNothing()
    {
        TempHome home;
        home.write(QStringLiteral("Quorvandelith.ini"),
                   appendingBatches(2, home.file(QStringLiteral("ran"))));
        // Following the link would switch off Batch 1 but still run Batch 2, and ignoring the file
        // would run both. Either way the file ran would appear, so its absence rules out both.
        home.write(QStringLiteral("elsewhere"), "[Batch 1]\nEnabled=false\n");
        const QString options = home.file(Options);
        QVERIFY(QFile::link(home.file(QStringLiteral("elsewhere")), options));
        // The same reason is expected from all three modes below, each with its own words in
        // front.
        const QByteArray why = options.toUtf8() +
                               " is a symbolic link; the scheduler writes only "
                               "a regular file of its own there. Fix: rm " +
                               options.toUtf8();
        const Result scan = run({"--scan"}, environmentFor(home));
        QCOMPARE(scan.err, "Nothing was run: " + why + "\n");
        QCOMPARE(scan.exitCode, 1);
        // A command started by mistake could write after the scan has returned, so its absence is
        // checked only after a pause.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(home.file(QStringLiteral("ran"))));
        const Result check = run({"--check"}, environmentFor(home));
        QVERIFY2(check.out.endsWith("Warning: the scan runs nothing: " + why + "\n"),
                 check.out.constData());
        const Result list = run({"--list"}, environmentFor(home));
        QVERIFY2(list.out.contains("  the scan runs nothing: " + why + "\n"), list.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestOptionsFile)
#include "tst_optionsfile.moc"
