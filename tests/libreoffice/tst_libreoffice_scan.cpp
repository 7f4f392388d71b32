/*
 * Starts the scheduler program as a child process and checks what it leaves behind: exit code,
 * error output, run log, history and office processes. initTestCase builds four documents whose
 * Basic macros append lines to text files, and those lines tell which macro ran, in which document
 * and in what order. Each test gives the program a home folder with its own batch file and a fresh
 * cache folder, whose path also serves to find offices still running at the end. The documents and
 * text files are shared, so later tests remove old text files before they start the program.
 */
#include "LibreOfficeFixtures.h"
#include "LibreOfficeTestOffice.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <csignal>

// The program itself, with a real office: what a user of --scan sees.
class TestLibreOfficeScan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scanRunsMacrosLogsFailuresAndLeavesNoOffice();
    void runNowRunsAMacroInAnOfficeOfItsOwn();
    void aBatchsOwnLimitEndsItsMacroAndTheNextRuns();
    void signalDuringEndlessMacroEndsPromptly_data();
    void signalDuringEndlessMacroEndsPromptly();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    // WriteSeen appends here from three of the documents. The scan test does not remove it, so
    // that test has to stay the first one after initTestCase.
    QString m_seenFile;
};

void TestLibreOfficeScan::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_seenFile = path(QStringLiteral("seen.txt"));
    // The macro has the same name in each document, so the tag tells whose copy ran: the tag
    // "calc" gives a line such as "calc:" followed by the document's URL.
    const auto module = [&](const QString &tag, const QString &extra) {
        return QList<BasicModule>{
            {{},
             QStringLiteral("Module1"),
             QStringLiteral("Sub WriteSeen\n") +
                 BasicAppendLine(m_seenFile, BasicString(tag + u':') +
                                                 QStringLiteral(" & ThisComponent.getURL()")) +
                 QStringLiteral("End Sub\n") + extra}};
    };
    // b is never assigned and so is 0, which makes the division raise the "Division by zero." that
    // the tests expect as the failure text.
    const QString fails = QStringLiteral("Sub Fails\n    Dim a As Double, b As Double\n"
                                         "    a = 1 / b\nEnd Sub\n");
    LibreOfficeProcess builder;
    QString error;
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                   path(QStringLiteral("first.ods")),
                                   module(QStringLiteral("calc"), fails), &error),
             qPrintable(error));
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                   path(QStringLiteral("second.ods")),
                                   module(QStringLiteral("second"), {}), &error),
             qPrintable(error));
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("swriter"), QStringLiteral("writer8"),
                                   path(QStringLiteral("letter.odt")),
                                   module(QStringLiteral("writer"), {}), &error),
             qPrintable(error));
    // The line is written before the loop starts, so the file's existence proves that the macro is
    // running. The loop has no way out: the macro ends only when something ends it from outside.
    const QString endless =
        QStringLiteral("Sub Endless\n") +
        BasicAppendLine(path(QStringLiteral("endless.txt")),
                        BasicString(QStringLiteral("running"))) +
        QStringLiteral("    Do While True\n        Wait 50\n    Loop\nEnd Sub\n");
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                   path(QStringLiteral("endless.ods")),
                                   {{{}, QStringLiteral("Module1"), endless}}, &error),
             qPrintable(error));
}

void TestLibreOfficeScan::scanRunsMacrosLogsFailuresAndLeavesNoOffice()
{
    const QStringList fixtures = {QStringLiteral("first.ods"), QStringLiteral("second.ods"),
                                  QStringLiteral("letter.odt")};
    // Taken before the program runs and compared at the end, to show that running macros does not
    // change the users' documents.
    QMap<QString, QByteArray> hashes;
    for (const QString &name : fixtures)
        hashes.insert(name, FileHash(path(name)));

    TempHome home;
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    // Failures stand first and last with successes between them, so the scan has to go on after a
    // failed batch. Batch 4 names no document at all and still has to get as far as looking for
    // its macro.
    const QString batches =
        DueBatch(1, QStringLiteral("MSExcelVBA"), path(QStringLiteral("first.ods")),
                 QStringLiteral("Fails")) +
        DueBatch(2, QStringLiteral("MSWordVBA"), path(QStringLiteral("letter.odt")),
                 QStringLiteral("Module1.WriteSeen")) +
        DueBatch(3, QStringLiteral("MSExcelVBA"), path(QStringLiteral("second.ods")),
                 QStringLiteral("WriteSeen")) +
        DueBatch(4, QStringLiteral("MSExcelVBA"), QString(), QStringLiteral("NoSuchMacro"));
    home.write(QStringLiteral("Quorvandelith.ini"), batches.toUtf8());

    // Each failed batch is named on stderr too, and the scan's status says so.
    RunScan(home.path(), cache.path(), 90000, 1,
            "Batch 1: Fails: Division by zero.\n"
            "Batch 4: NoSuchMacro: The macro \"NoSuchMacro\" was not found\n");
    // A failed check inside a helper returns from the helper alone, so the caller has to ask for
    // the result before it goes on.
    if (QTest::currentTestFailed())
        return;

    // The log holds failures only: Batches 2 and 3 succeeded and have no section. Lines end in
    // CRLF and an empty line parts the sections.
    QCOMPARE(home.read(QStringLiteral("Quorvandeli.Log")),
             QByteArray("[Batch 1]\r\nFails=Division by zero.\r\n\r\n"
                        "[Batch 4]\r\nNoSuchMacro=The macro \"NoSuchMacro\" was not found\r\n"));
    // Batch 3 names another workbook but runs in the one Batch 1 opened.
    QFile seen(m_seenFile);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    // The tag is "calc" and not "second", which shows that the macro came from first.ods as well
    // as running on it. The order of the two lines is the order of the batches.
    QCOMPARE(QString::fromUtf8(seen.readAll()),
             QStringLiteral("writer:%1\ncalc:%2\n")
                 .arg(FileUrl(path(QStringLiteral("letter.odt"))),
                      FileUrl(path(QStringLiteral("first.ods")))));

    // Every office the scan started has ended with it.
    QCOMPARE(ProcessesWithArgument(cache.path()), QList<pid_t>());
    for (const QString &name : fixtures)
        QVERIFY2(FileHash(path(name)) == hashes.value(name), qPrintable(name));
}

void TestLibreOfficeScan::runNowRunsAMacroInAnOfficeOfItsOwn()
{
    TempHome home;
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    // WriteSeen appends, so lines left by the scan test would otherwise be read as this test's
    // own.
    QFile::remove(m_seenFile);
    home.write(QStringLiteral("Quorvandelith.ini"),
               (DueBatch(1, QStringLiteral("MSExcelVBA"), path(QStringLiteral("first.ods")),
                         QStringLiteral("Fails")) +
                DueBatch(2, QStringLiteral("MSWordVBA"), path(QStringLiteral("letter.odt")),
                         QStringLiteral("Module1.WriteSeen")))
                   .toUtf8());
    // Starts the program once for one batch and waits for it to end. An empty err means that the
    // program must print nothing on its error output.
    const auto runNow = [&](const char *number, int exitCode, const QByteArray &err) {
        QProcess now;
        StartProgram(now, home.path(), cache.path(),
                     {QStringLiteral("--run"), QString::fromLatin1(number)});
        QVERIFY2(now.waitForFinished(90000), "--run did not end");
        QCOMPARE(now.readAllStandardError(), err);
        QCOMPARE(now.exitCode(), exitCode);
    };
    // The batch that succeeds goes first, so the exit code 0 and the silence cannot be owed to
    // anything Batch 1 did. Here the error line starts with the program's name, which the scan's
    // lines do not have.
    runNow("2", 0, {});
    runNow("1", 1, "quorvandelith: Batch 1: Fails: Division by zero.\n");
    QFile seen(m_seenFile);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    // One line in all: neither run of the program ran the other batch along with its own.
    QCOMPARE(QString::fromUtf8(seen.readAll()),
             QStringLiteral("writer:%1\n").arg(FileUrl(path(QStringLiteral("letter.odt")))));
    // Manual runs: no LastBatch, no run-log entry, and the office ended with the program.
    QVERIFY(!home.read(QStringLiteral("Quorvandelith.ini")).contains("LastBatch"));
    QVERIFY(!QFile::exists(home.file(QStringLiteral("Quorvandeli.Log"))));
    QCOMPARE(ProcessesWithArgument(cache.path()), QList<pid_t>());
}

// TimeLimit in Quorvandelith.options ends the batch's macro at that limit, not the default
// four hours; the next office batch starts the office again at once.
void TestLibreOfficeScan::aBatchsOwnLimitEndsItsMacroAndTheNextRuns()
{
    TempHome home;
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    QFile::remove(m_seenFile);
    home.write(QStringLiteral("Quorvandelith.ini"),
               (DueBatch(1, QStringLiteral("MSExcelVBA"), path(QStringLiteral("endless.ods")),
                         QStringLiteral("Endless")) +
                DueBatch(2, QStringLiteral("MSWordVBA"), path(QStringLiteral("letter.odt")),
                         QStringLiteral("Module1.WriteSeen")))
                   .toUtf8());
    // The section name ties the limit to Batch 1. Batch 2 has no entry of its own here.
    home.write(QStringLiteral("Quorvandelith.options"), "[Batch 1]\nTimeLimit=8\n");
    QElapsedTimer scan;
    scan.start();
    // The same words are expected in three places: the error output, the run log and the history.
    const QByteArray timedOut = "The macro timed out after 8 s; LibreOffice was ended";
    RunScan(home.path(), cache.path(), 90000, 1, "Batch 1: Endless: " + timedOut + "\n");
    if (QTest::currentTestFailed())
        return;
    // Tighter than the 90 s that RunScan is given: 8 s for the limit, and the rest for starting
    // LibreOffice twice.
    QVERIFY2(scan.elapsed() < 60000, qPrintable(QString::number(scan.elapsed())));
    QCOMPARE(home.read(QStringLiteral("Quorvandeli.Log")),
             "[Batch 1]\r\nEndless=" + timedOut + "\r\n");
    // The history says the same, and Batch 2 ran once Batch 1's office was ended.
    QProcess history;
    StartProgram(history, home.path(), cache.path(), {"--history", "--json"});
    QVERIFY(history.waitForFinished(30000));
    const QJsonArray runs =
        QJsonDocument::fromJson(history.readAllStandardOutput())["runs"].toArray();
    // The newest run comes first, so index 0 is Batch 2 and index 1 is Batch 1.
    QCOMPARE(runs.size(), 2);
    const QJsonObject second = runs[0].toObject();
    const QJsonObject first = runs[1].toObject();
    QCOMPARE(first["failure"].toString().toUtf8(), timedOut);
    // The run may last longer than its limit, as ending the office takes time too, but never less.
    QVERIFY(first["durationSeconds"].toInt() >= 8);
    QCOMPARE(second["section"].toString(), QStringLiteral("Batch 2"));
    QCOMPARE(second["state"].toString(), QStringLiteral("succeeded"));
    // The times are compared as text. Equal values pass, since Batch 2 may start in the same
    // instant that Batch 1 ends.
    QVERIFY(second["start"].toString() >= first["end"].toString());
    QFile seen(m_seenFile);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(seen.readAll()),
             QStringLiteral("writer:%1\n").arg(FileUrl(path(QStringLiteral("letter.odt")))));
    QCOMPARE(ProcessesWithArgument(cache.path()), QList<pid_t>());
}

void TestLibreOfficeScan::signalDuringEndlessMacroEndsPromptly_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    // Both rows log the batch as failed, but the exit codes differ: a stopped --headless run ends
    // with 0, while --scan reports the failed batch with 1. The casts give the signal the int type
    // that its column was declared with.
    QTest::newRow("--headless, SIGTERM") << "--headless" << int(SIGTERM) << 0;
    QTest::newRow("--scan, SIGINT") << "--scan" << int(SIGINT) << 1;
}

// A stop while a macro runs ends its office at once, logs the batch's failure and shuts
// down within seconds, instead of waiting for the macro.
void TestLibreOfficeScan::signalDuringEndlessMacroEndsPromptly()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    const QString running = path(QStringLiteral("endless.txt"));
    // Without this the second row would find the first row's file and send its signal before the
    // macro had started.
    QFile::remove(running);
    TempHome home;
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    home.write(QStringLiteral("Quorvandelith.ini"),
               DueBatch(1, QStringLiteral("MSExcelVBA"), path(QStringLiteral("endless.ods")),
                        QStringLiteral("Endless"))
                   .toUtf8());

    QProcess scheduler;
    StartProgram(scheduler, home.path(), cache.path(), {mode});
    // Up to 90 s, because LibreOffice has to start and load the document before the macro can
    // write its line.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(running); }, 90000));

    QElapsedTimer stopping;
    // Started only now, so that the time LibreOffice took to start does not count.
    stopping.start();
    QCOMPARE(::kill(pid_t(scheduler.processId()), signal), 0);
    QVERIFY(scheduler.waitForFinished(30000));
    // The program gets 30 s to end, so that a slow stop is reported with its time, but it passes
    // only below 10 s.
    QVERIFY2(stopping.elapsed() < 10000, qPrintable(QString::number(stopping.elapsed())));
    // A process killed by the signal itself would give CrashExit. NormalExit shows that the
    // program caught the signal and shut down on its own.
    QCOMPARE(scheduler.exitStatus(), QProcess::NormalExit);
    QCOMPARE(scheduler.exitCode(), exitCode);

    const QByteArray stopped =
        "Endless=The scheduler was stopped while the macro ran; LibreOffice was ended";
    QCOMPARE(home.read(QStringLiteral("Quorvandeli.Log")), "[Batch 1]\r\n" + stopped + "\r\n");
    // "Endless=" is 8 characters long, so mid(8) leaves the failure text without the log's key.
    QVERIFY(scheduler.readAllStandardError().contains(stopped.mid(8)));
    QCOMPARE(ProcessesWithArgument(cache.path()), QList<pid_t>());
}

QTEST_GUILESS_MAIN(TestLibreOfficeScan)
#include "tst_libreoffice_scan.moc"
