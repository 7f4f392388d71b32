#include "LibreOfficeFixtures.h"
#include "LibreOfficeTestOffice.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <csignal>

namespace {

// A batch that is due every day from midnight.
QString dueBatch(int number, const QString &type, const QString &file, const QString &macro)
{
    QString text = QStringLiteral("[Batch %1]\r\nType=%2\r\nPathAndDB=%3\r\nExecuteMacro=%4\r\n"
                                  "StartTime=00:00\r\n")
                       .arg(number)
                       .arg(type, file, macro);
    for (int day = 1; day <= 7; ++day)
        text += QStringLiteral("ExecuteDay %1=%1\r\n").arg(day);
    return text;
}

} // namespace

// The program itself, with real offices: what a user of --scan sees.
class TestLibreOfficeScan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scanRunsMacrosLogsFailuresAndLeavesNoOffice();
    void signalDuringEndlessMacroEndsPromptly_data();
    void signalDuringEndlessMacroEndsPromptly();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_seenFile;
};

void TestLibreOfficeScan::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_seenFile = path(QStringLiteral("seen.txt"));
    const auto module = [&](const QString &tag, const QString &extra) {
        return QList<BasicModule>{
            {{},
             QStringLiteral("Module1"),
             QStringLiteral("Sub WriteSeen\n") +
                 BasicAppendLine(m_seenFile, BasicString(tag + u':') +
                                                 QStringLiteral(" & ThisComponent.getURL()")) +
                 QStringLiteral("End Sub\n") + extra}};
    };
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
    QMap<QString, QByteArray> hashes;
    for (const QString &name : fixtures)
        hashes.insert(name, FileHash(path(name)));

    TempHome home;
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const QString batches =
        dueBatch(1, QStringLiteral("MSExcelVBA"), path(QStringLiteral("first.ods")),
                 QStringLiteral("Fails")) +
        dueBatch(2, QStringLiteral("MSWordVBA"), path(QStringLiteral("letter.odt")),
                 QStringLiteral("Module1.WriteSeen")) +
        dueBatch(3, QStringLiteral("MSExcelVBA"), path(QStringLiteral("second.ods")),
                 QStringLiteral("WriteSeen")) +
        dueBatch(4, QStringLiteral("MSExcelVBA"), QString(), QStringLiteral("NoSuchMacro"));
    home.write(QStringLiteral("Quorvandelith.ini"), batches.toUtf8());

    QProcess scan;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    scan.setProcessEnvironment(env);
    scan.start(QStringLiteral(QV_BINARY), {QStringLiteral("--scan")});
    QVERIFY(scan.waitForFinished(90000));
    const QByteArray err = scan.readAllStandardError();
    QVERIFY2(scan.exitStatus() == QProcess::NormalExit, err.constData());
    // Each failed batch is named on stderr too, and the scan's status says so.
    QCOMPARE(scan.exitCode(), 1);
    QCOMPARE(err, QByteArray("Batch 1: Fails: Division by zero.\n"
                             "Batch 4: NoSuchMacro: The macro \"NoSuchMacro\" was not found\n"));

    QCOMPARE(home.read(QStringLiteral("Quorvandeli.Log")),
             QByteArray("[Batch 1]\r\nFails=Division by zero.\r\n\r\n"
                        "[Batch 4]\r\nNoSuchMacro=The macro \"NoSuchMacro\" was not found\r\n"));
    // Batch 3 names another workbook but runs in the one Batch 1 opened.
    QFile seen(m_seenFile);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(seen.readAll()),
             QStringLiteral("writer:%1\ncalc:%2\n")
                 .arg(FileUrl(path(QStringLiteral("letter.odt"))),
                      FileUrl(path(QStringLiteral("first.ods")))));

    // Every office the scan started has ended with it.
    QCOMPARE(ProcessesWithArgument(cache.path()), QList<pid_t>());
    for (const QString &name : fixtures)
        QVERIFY2(FileHash(path(name)) == hashes.value(name), qPrintable(name));
}

void TestLibreOfficeScan::signalDuringEndlessMacroEndsPromptly_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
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
    QFile::remove(running);
    TempHome home;
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    home.write(QStringLiteral("Quorvandelith.ini"),
               dueBatch(1, QStringLiteral("MSExcelVBA"), path(QStringLiteral("endless.ods")),
                        QStringLiteral("Endless"))
                   .toUtf8());

    QProcess scheduler;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    scheduler.setProcessEnvironment(env);
    scheduler.start(QStringLiteral(QV_BINARY), {mode});
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(running); }, 90000));

    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid_t(scheduler.processId()), signal), 0);
    QVERIFY(scheduler.waitForFinished(30000));
    QVERIFY2(stopping.elapsed() < 10000, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(scheduler.exitStatus(), QProcess::NormalExit);
    QCOMPARE(scheduler.exitCode(), exitCode);

    const QByteArray stopped =
        "Endless=The scheduler was stopped while the macro ran; LibreOffice was ended";
    QCOMPARE(home.read(QStringLiteral("Quorvandeli.Log")), "[Batch 1]\r\n" + stopped + "\r\n");
    QVERIFY(scheduler.readAllStandardError().contains(stopped.mid(8)));
    QCOMPARE(ProcessesWithArgument(cache.path()), QList<pid_t>());
}

QTEST_GUILESS_MAIN(TestLibreOfficeScan)
#include "tst_libreoffice_scan.moc"
