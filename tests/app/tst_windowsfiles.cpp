// Black-box runs of the console modes over what users bring from Windows: batch files saved
// as "Unicode", Windows paths and programs, Access databases.
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program over home at a fixed time (Wednesday 16 Dec 2026, 09:00).
Result run(const TempHome &home, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANDELITH_HOME"), home.path());
    env.insert(QStringLiteral("LD_PRELOAD"),
               QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"));
    env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@2026-12-16 09:00:00"));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // The sanitizer runtime must otherwise be the first library loaded.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":verify_asan_link_order=0"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QV_BINARY), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

const QString Ini = QStringLiteral("Quorvandelith.ini");

// A batch due every day from midnight that appends a line to marker, and one that names a
// Windows batch file.
QByteArray batches(const QString &marker)
{
    return QStringLiteral(
               "; saved by Notepad\r\n[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c \"echo "
               "ran >> '%1'\"\r\nStartTime=00:00\r\nExecuteDay 1=4\r\n\r\n"
               "[Batch 2]\r\nType=DOS\r\nExecuteMacro=C:\\Scripts\\nightly.bat\r\n"
               "StartTime=00:00\r\nExecuteDay 1=4")
        .arg(marker)
        .toUtf8();
}

} // namespace

class TestWindowsFiles : public QObject {
    Q_OBJECT
private slots:
    void unicodeBatchFileRunsAndStaysUnicode_data();
    void unicodeBatchFileRunsAndStaysUnicode();
    void utf16WithoutItsMarkRunsNothingAndSaysWhy();
};

void TestWindowsFiles::unicodeBatchFileRunsAndStaysUnicode_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("little-endian") << false;
    QTest::newRow("big-endian") << true;
}

// The scan runs it, writes LastBatch and the run log's line into it as into the same file
// saved in UTF-8 (each in its own encoding), and --list and --check read it as that file.
void TestWindowsFiles::unicodeBatchFileRunsAndStaysUnicode()
{
    QFETCH(bool, bigEndian);
    TempHome unicode;
    TempHome eightBit;
    unicode.write(Ini, utf16(batches(unicode.file("marker")), bigEndian));
    eightBit.write(Ini, batches(unicode.file("marker")));

    const Result scan = run(unicode, {QStringLiteral("--scan")});
    QCOMPARE(scan.exitCode, 1); // Batch 2 fails
    QVERIFY2(scan.err.contains("Batch 2: C:\\Scripts\\nightly.bat: File not found: "
                               "C:\\Scripts\\nightly.bat; C:\\Scripts\\nightly.bat is a Windows "
                               "batch file"),
             scan.err.constData());
    QTRY_COMPARE(unicode.read(QStringLiteral("marker")), QByteArray("ran\n"));
    QCOMPARE(run(eightBit, {QStringLiteral("--scan")}).exitCode, 1);
    QTRY_COMPARE(unicode.read(QStringLiteral("marker")), QByteArray("ran\nran\n"));
    const QByteArray written = eightBit.read(Ini);
    QVERIFY2(written.contains("ExecuteDay 1=4\r\nLastBatch= 4\r\n"), written.constData());
    QCOMPARE(unicode.read(Ini), utf16(written, bigEndian));

    // --list: the batches and the problems --check finds, as in the 8-bit file.
    const Result list = run(unicode, {QStringLiteral("--list"), QStringLiteral("--json")});
    QCOMPARE(list.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(list.out).object();
    const QJsonArray listed = object.value("batches").toArray();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[1].toObject().value("executeMacro").toString(),
             QStringLiteral("C:\\Scripts\\nightly.bat"));
    const QJsonArray problems = listed[1].toObject().value("problems").toArray();
    QCOMPARE(problems.size(), 1);
    const int line = int(written.left(written.indexOf("ExecuteMacro=C:")).count('\n')) + 1;
    QCOMPARE(problems[0].toString(),
             QStringLiteral("Line %2: the program C:\\Scripts\\nightly.bat is not found on PATH; "
                            "C:\\Scripts\\nightly.bat is a Windows batch file, which Linux does "
                            "not run: write its commands as a shell script, make that executable "
                            "(chmod +x) and name it by its Linux path, such as %1/nightly.sh")
                 .arg(QDir::homePath())
                 .arg(line));
    QVERIFY(object.value("problems").toArray().isEmpty());

    // --check: the scheduler's own file, read as its text.
    const Result check = run(unicode, {QStringLiteral("--check")});
    QCOMPARE(check.exitCode, 1);
    QCOMPARE(check.out, run(eightBit, {QStringLiteral("--check")}).out);
}

void TestWindowsFiles::utf16WithoutItsMarkRunsNothingAndSaysWhy()
{
    TempHome home;
    const QByteArray bytes = utf16(batches(home.file("marker")), false, true);
    home.write(Ini, bytes);
    const QString why =
        QStringLiteral(
            "%1 cannot be read (it is little-endian UTF-16 text without a byte-order mark, which "
            "is "
            "not guessed at; convert it to UTF-8 with iconv -f UTF-16LE -t UTF-8, or save it as "
            "UTF-16 with its mark, as Notepad saves \"Unicode\")")
            .arg(home.file(Ini));

    const Result scan = run(home, {QStringLiteral("--scan")});
    QCOMPARE(scan.exitCode, 1);
    QCOMPARE(scan.err, ("Nothing was run: " + why + u'\n').toUtf8());
    QCOMPARE(home.read(Ini), bytes);
    QVERIFY(!QFile::exists(home.file("marker")));

    const Result list = run(home, {QStringLiteral("--list"), QStringLiteral("--json")});
    const QJsonObject object = QJsonDocument::fromJson(list.out).object();
    QCOMPARE(object.value("batches").toArray().size(), 0);
    QCOMPARE(object.value("problems").toArray(), QJsonArray{why});
}

QTEST_GUILESS_MAIN(TestWindowsFiles)
#include "tst_windowsfiles.moc"
