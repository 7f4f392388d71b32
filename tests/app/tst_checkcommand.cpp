// Black-box runs of `quorvandelith --check FILE [--json]`.
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one finished run of the program left behind. An exitCode of -1 stands for a run that timed
// out, crashed or did not start; the rows below expect 0, 1 or 2, so such a run cannot be taken
// for a wanted result.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end and gathers the exit code and both output streams. The streams are
// kept apart because the tests check that findings go to standard output and read failures to
// standard error.
Run runBinary(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QV_BINARY), arguments);
    Run run;
    // waitForFinished is false after 60 seconds and also when the program could not be started.
    // The exit status is asked as well because exitCode() means nothing after a crash. In these
    // cases the untouched Run goes back, with -1 and empty output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The text the check prints for a line inside a section that has no "=", such as "foo" or "Type
// DOS". It comes once for each such line and leaves the exit code at 0.
const QByteArray kNotice = "There are no more valid settings in Quorvandelith.ini";

} // namespace

// Checks what --check prints and returns: exit code 0 without findings, 1 for a syntax error or a
// warning, 2 when the file cannot be read as text. Qt Test runs initTestCase first and then the
// test slots, calling each one once for every row that the slot of the same name plus "_data" sets
// up. Each row runs the program on files of its own or on a path that cannot be read, so rows do
// not depend on each other.
class TestCheckCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void printsReport_data();
    void printsReport();
    void printsJson_data();
    void printsJson();
    void warnsOfValuesAtTheLimit_data();
    void warnsOfValuesAtTheLimit();
    void failsOnUnreadableFile_data();
    void failsOnUnreadableFile();
    void readsUnicodeFilesAsTheirText_data();
    void readsUnicodeFilesAsTheirText();
    void failsOnUtf16WithoutItsMark_data();
    void failsOnUtf16WithoutItsMark();

private:
    // Declared outside the slots section, as Qt Test would otherwise run a slot without parameters
    // or leave this one among the slots for no use.
    QString writeFile(const QByteArray &content);

    // Holds the files of all rows; it is removed with its content when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // Number of the last file written, raised before use: the first file is batch1.ini, the next
    // batch2.ini.
    int m_files = 0;
};

void TestCheckCommand::initTestCase()
{
    // QTemporaryDir reports a failed creation through isValid() alone. A failure here makes Qt
    // Test skip the test functions, which could not write their files.
    QVERIFY(m_dir.isValid());
}

// Writes content to a new numbered file and returns its path, or an empty string on failure.
// QVERIFY cannot be used here, since on failure it returns without a value; callers test the path
// instead. The file is closed when the function returns, so the bytes are on disk before the
// program reads them.
QString TestCheckCommand::writeFile(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("batch%1.ini").arg(++m_files));
    QFile file(path);
    // Opened without QIODevice::Text, so that CR LF, LF and CR reach the file exactly as the row
    // gives them.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// The exitCode column is the code due to the syntax findings alone; printsReport raises it to 1
// when the program also warns. The out column leaves warnings out.
void TestCheckCommand::printsReport_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("valid") << QByteArray("[Batch 1]\r\nType=DOS\r\nExecuteMacro=x.bat\r\n") << 0
                           << QByteArray("No syntax errors!\n");
    // Two lines without "=", one in each section, give two notices. They come before the closing
    // message and do not stop the check, which still ends with 0.
    QTest::newRow("notices then message")
        << QByteArray("[Batch 1]\r\nfoo\r\n[Batch 2]\r\nbar\r\n") << 0
        << kNotice + '\n' + kNotice + "\nNo syntax errors!\n";
    QTest::newRow("empty file") << QByteArray() << 1
                                << QByteArray("No valid Quorvandelith.ini is loaded\n");
    QTest::newRow("invalid section")
        << QByteArray("[Run 1]\r\n") << 1 << QByteArray("Invalid Section, Run 1\n");
    // The notice found before the bad section is still printed, ahead of the error that ends the
    // check.
    QTest::newRow("notice then invalid section")
        << QByteArray("[Batch 1]\r\nfoo\r\n[Bad]\r\n") << 1 << kNotice + "\nInvalid Section, Bad\n";
    // The CR LF is read as it stands: the blank after "]" shifts the skip onto the LF.
    QTest::newRow("line ends kept")
        << QByteArray("[Batch 1] \r\nType=DOS\r\n") << 1 << QByteArray("Invalid Key, \nType\n");
    // A file saved with LF line ends: the same findings as with CR LF.
    QTest::newRow("LF file with an invalid value")
        << QByteArray("[Batch 1]\nType=Foo\nExecuteDay 1=2\n") << 1
        << QByteArray("Invalid Value, Foo\n");
    QTest::newRow("LF file without errors")
        << QByteArray("[Batch 1]\nType=DOS\nExecuteMacro=x.sh\nExecuteDay 1=2\n") << 0
        << QByteArray("No syntax errors!\n");
    QTest::newRow("CR file with an invalid key")
        << QByteArray("[Batch 1]\rType=DOS\rName=x\r") << 1 << QByteArray("Invalid Key, Name\n");
    // The two bytes of "é", C3 A9, must come out as they went in: the report is UTF-8 too.
    QTest::newRow("UTF-8 value") << QByteArray("[Batch 1]\r\nType=D\xC3\xA9S\r\n") << 1
                                 << QByteArray("Invalid Value, D\xC3\xA9S\n");
}

void TestCheckCommand::printsReport()
{
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);

    const QString path = writeFile(content);
    QVERIFY(!path.isEmpty());
    const Run run = runBinary({QStringLiteral("--check"), path});
    // The syntax findings stand as they are; warnings beyond them (tested on their own)
    // follow on lines of their own and fail the check as well.
    QByteArray findings;
    // The rows do not say whether a warning is due, so the output decides: a row with exit code 0
    // must end with 1 once a "Warning: " line is seen.
    bool warned = false;
    for (const QByteArray &line : run.out.split('\n')) {
        if (line.startsWith("Warning: "))
            warned = true;
        else if (!line.isEmpty())
            findings += line + '\n';
    }
    QCOMPARE(findings, out);
    // The loop above loses the order of the lines. This makes sure that the findings come first
    // and the warnings after them.
    QVERIFY(run.out.startsWith(out));
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, warned ? 1 : exitCode);
}

void TestCheckCommand::printsJson_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("start"); // -1: selection null
    QTest::addColumn<int>("length");

    QTest::newRow("valid") << QByteArray("[Batch 1]\r\nType=Shell") << 0 << 0
                           << QStringLiteral("No syntax errors!") << -1 << 0;
    QTest::newRow("notice") << QByteArray("[Batch 1]\r\nType DOS\r\n") << 0 << 1
                            << QStringLiteral("No syntax errors!") << -1 << 0;
    QTest::newRow("no sections") << QByteArray("Type=DOS\r\n") << 1 << 0
                                 << QStringLiteral("No valid Quorvandelith.ini is loaded") << -1
                                 << 0;
    // The selection is the first place where the text "Batch" occurs, not the value itself: offset
    // 1, just after the "[" of the section line, while the value starts at 11 + 5 = 16.
    QTest::newRow("invalid value") << QByteArray("[Batch 1]\r\nType=Batch\r\n") << 1 << 0
                                   << QStringLiteral("Invalid Value, Batch") << 1 << 5;
    // Line ends and quotes inside the message survive the JSON round trip.
    QTest::newRow("key with line end and quote")
        << QByteArray("[Batch 1]\r\n\"x\r\nType=DOS\r\n") << 1 << 0
        << QStringLiteral("Invalid Key, \"x\r\nType") << 11 << 8;
    // The start counts characters (UTF-16 units), not bytes: "é" is one, the emoji two.
    QTest::newRow("start counts characters")
        << QByteArray("[Batch 1]\r\nExecuteMacro=\xC3\xA9\xF0\x9F\x98\x80\r\nName=x\r\n") << 1 << 0
        << QStringLiteral("Invalid Key, Name") << 29 << 4;
}

void TestCheckCommand::printsJson()
{
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(int, notices);
    QFETCH(QString, message);
    QFETCH(int, start);
    QFETCH(int, length);

    const QString path = writeFile(content);
    QVERIFY(!path.isEmpty());
    const Run run = runBinary({QStringLiteral("--check"), path, QStringLiteral("--json")});
    // As in printsReport, a warning turns the expected code into 1. Output that is not JSON counts
    // as having no warnings here and is caught by the parse check below.
    QCOMPARE(run.exitCode,
             QJsonDocument::fromJson(run.out)["warnings"].toArray().isEmpty() ? exitCode : 1);
    QCOMPARE(run.err, QByteArray());
    QVERIFY(run.out.endsWith('\n'));
    // Line ends inside a message must therefore be escaped: the row whose message holds a CR LF
    // would otherwise give a second line feed.
    QCOMPARE(run.out.count('\n'), 1); // one object on one line

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isObject());
    const QJsonObject object = document.object();
    // keys() returns the names sorted, so the expected lists here and below are alphabetical.
    // Comparing the whole list also fails on an added key.
    QCOMPARE(object.keys(), (QStringList{QStringLiteral("message"), QStringLiteral("notices"),
                                         QStringLiteral("selection"), QStringLiteral("warnings")}));
    for (const QJsonValue &warning : object.value(QStringLiteral("warnings")).toArray())
        QCOMPARE(warning.toObject().keys(),
                 (QStringList{QStringLiteral("line"), QStringLiteral("message"),
                              QStringLiteral("selection")}));

    QVERIFY(object.value(QStringLiteral("notices")).isArray());
    const QJsonArray noticeArray = object.value(QStringLiteral("notices")).toArray();
    QCOMPARE(noticeArray.size(), notices);
    for (const QJsonValue &notice : noticeArray)
        QCOMPARE(notice.toString(), QString::fromLatin1(kNotice));
    QCOMPARE(object.value(QStringLiteral("message")).toString(), message);

    const QJsonValue selection = object.value(QStringLiteral("selection"));
    // A negative start marks a row without a selection; the key must still be there, with null as
    // its value, and the length column is not used.
    if (start < 0) {
        QVERIFY(selection.isNull());
        return;
    }
    QVERIFY(selection.isObject());
    const QJsonObject range = selection.toObject();
    QCOMPARE(range.keys(), (QStringList{QStringLiteral("length"), QStringLiteral("start")}));
    QVERIFY(range.value(QStringLiteral("start")).isDouble());
    // Worked out for "start counts characters": 11 for the section line with its CR LF, 13 for
    // "ExecuteMacro=", 1 for "é", 2 for the emoji and 2 for the CR LF make 29. Counted in bytes it
    // would be 32. The default of -1 keeps a value that is no integer from passing as 0.
    QCOMPARE(range.value(QStringLiteral("start")).toInt(-1), start);
    QCOMPARE(range.value(QStringLiteral("length")).toInt(-1), length);
}

// A value that reaches the read limit is cut, and a cut command line is not run: a warning
// after the syntax check's own messages, which stay as they are.
void TestCheckCommand::warnsOfValuesAtTheLimit_data()
{
    // Here out is the complete output, warnings included. A line of 0 marks a row that expects no
    // warning, and its start and length are then not looked at.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    const QByteArray at(499, 'x');
    const QByteArray over(620, 'y');
    // The blank after "=" does not belong to the value: 11 + 10 characters for two lines, 13 for
    // "ExecuteMacro=" and 1 for the blank put the start at 35, and the length is the 499 that
    // follow.
    QTest::newRow("command line at the limit")
        << "[Batch 1]\r\nType=DOS\r\nExecuteMacro= " + at + "\r\n"
        << QByteArray("No syntax errors!\nWarning: Line 3: the value of ExecuteMacro has 499 "
                      "characters; values are cut to 499 when read, and a cut command line or "
                      "macro name is not run\n")
        << 3 << 35 << 499;
    // The selection covers the value as it stands in the file, all 620 characters, not the 499
    // that are read. With LF line ends its start is 10 + 14 + 10 = 34.
    QTest::newRow("LF file, over the limit, beside a syntax error")
        << "[Batch 1]\nType=msaccess\nPathAndDB=" + over + "\n"
        << QByteArray("Invalid Value, msaccess\nWarning: Line 3: the value of PathAndDB has 620 "
                      "characters; values are cut to 499 when read, and a cut command line or "
                      "macro name is not run\n")
        << 3 << 34 << 620;
    // The boundary from below: 498 characters give no warning, while 499 do, since a value of just
    // that length already counts as cut.
    QTest::newRow("one short of the limit")
        << "[Batch 1]\r\nType=DOS\r\nExecuteMacro=" + at.left(498) + "\r\n"
        << QByteArray("No syntax errors!\n") << 0 << 0 << 0;
    QTest::newRow("comment line") << "[Batch 1]\r\nType=DOS\r\n;ExecuteMacro=" + over + "\r\n"
                                  << QByteArray("No syntax errors!\n") << 0 << 0 << 0;
}

void TestCheckCommand::warnsOfValuesAtTheLimit()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, out);
    QFETCH(int, line);
    QFETCH(int, start);
    QFETCH(int, length);
    const QString path = writeFile(content);
    QVERIFY(!path.isEmpty());
    const Run plain = runBinary({QStringLiteral("--check"), path});
    QCOMPARE(plain.out, out);
    // Any output beyond the plain success message holds an error or a warning, and either one
    // means exit code 1.
    QCOMPARE(plain.exitCode, out == "No syntax errors!\n" ? 0 : 1);

    const Run json = runBinary({QStringLiteral("--check"), path, QStringLiteral("--json")});
    const QJsonArray warnings =
        QJsonDocument::fromJson(json.out).object().value(QStringLiteral("warnings")).toArray();
    QCOMPARE(warnings.size(), line > 0 ? 1 : 0);
    if (line == 0)
        return;
    const QJsonObject warning = warnings.first().toObject();
    QCOMPARE(warning.value(QStringLiteral("line")).toInt(), line);
    QVERIFY(out.contains(warning.value(QStringLiteral("message")).toString().toUtf8()));
    const QJsonObject selection = warning.value(QStringLiteral("selection")).toObject();
    QCOMPARE(selection.value(QStringLiteral("start")).toInt(-1), start);
    QCOMPARE(selection.value(QStringLiteral("length")).toInt(-1), length);
}

void TestCheckCommand::failsOnUnreadableFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("json");
    // Nothing creates this name: writeFile uses batch1.ini, batch2.ini and so on.
    const QString missing = m_dir.filePath(QStringLiteral("missing.ini"));
    QTest::newRow("missing") << missing << false;
    QTest::newRow("missing, json") << missing << true;
    QTest::newRow("directory") << m_dir.path() << false;
    QTest::newRow("directory, json") << m_dir.path() << true;
}

void TestCheckCommand::failsOnUnreadableFile()
{
    QFETCH(QString, path);
    QFETCH(bool, json);

    QStringList arguments{QStringLiteral("--check"), path};
    if (json)
        arguments << QStringLiteral("--json");
    const Run run = runBinary(arguments);
    // 2 tells a caller that the file was not checked, apart from the 1 of a file checked and found
    // wrong.
    QCOMPARE(run.exitCode, 2);
    // Holds with --json as well: a failed read prints no JSON object, so a caller must look at the
    // exit code before parsing.
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(path.toLocal8Bit()), run.err.constData());
}

void TestCheckCommand::readsUnicodeFilesAsTheirText_data()
{
    QTest::addColumn<QByteArray>("content"); // the text, in UTF-8
    QTest::addColumn<bool>("bigEndian");
    const QList<QPair<const char *, QByteArray>> texts = {
        {"valid", "[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c true\r\n"},
        {"no final line end", "[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c true"},
        {"invalid section", "[Batch 1]\r\nType=DOS\r\n[Run 2]\r\n"},
        {"LF lines, invalid value", "[Batch 1]\nType=Foo\nExecuteDay 1=2\n"},
        {"CR lines, invalid key", "[Batch 1]\rType=DOS\rName=x\r"},
        {"other scripts, then an invalid key",
         "[Batch 1]\r\nExecuteMacro=\xc3\xa9\xe5\xb1\xb1\xf0\x9f\x98\x80\r\nName=x\r\n"},
        {"warning", "[Batch 1]\r\nType=DOS\r\nExecuteMacro=backup.bat\r\nStartTime=08:00\r\n"
                    "ExecuteDay 1=2\r\n"},
    };
    // Each text becomes two rows, one for each byte order, so the seven texts give fourteen.
    for (const auto &[name, text] : texts) {
        QTest::addRow("%s, little-endian", name) << text << false;
        QTest::addRow("%s, big-endian", name) << text << true;
    }
}

// A file saved as "Unicode" gets the very findings, messages, positions and warnings of the
// same text saved in the 8-bit set.
void TestCheckCommand::readsUnicodeFilesAsTheirText()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, bigEndian);
    const QString eightBit = writeFile(content);
    const QString unicode = writeFile(utf16(content, bigEndian));
    QVERIFY(!eightBit.isEmpty() && !unicode.isEmpty());
    for (const QStringList &options : {QStringList(), QStringList{QStringLiteral("--json")}}) {
        // No result is written down in the rows: the run on the 8-bit file supplies it. The two
        // paths differ, so equal output also means that the report does not contain the file's
        // name.
        const Run expected = runBinary(QStringList{QStringLiteral("--check"), eightBit} + options);
        const Run run = runBinary(QStringList{QStringLiteral("--check"), unicode} + options);
        QCOMPARE(run.out, expected.out);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, expected.exitCode);
        // In UTF-16 an ASCII letter has a zero byte beside it ("T" is 54 00 in little-endian
        // order), so a NUL in the output would show text passed on without conversion.
        QVERIFY(!run.out.contains('\0'));
    }
}

void TestCheckCommand::failsOnUtf16WithoutItsMark_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("little-endian") << false;
    QTest::newRow("big-endian") << true;
}

// Not guessed at: the file is named with its encoding and how to convert it.
void TestCheckCommand::failsOnUtf16WithoutItsMark()
{
    QFETCH(bool, bigEndian);
    // The last argument leaves out the byte-order mark; the text is otherwise encoded as in the
    // test above.
    const QString path = writeFile(utf16("[Batch 1]\r\nType=DOS\r\n", bigEndian, true));
    const Run run = runBinary({QStringLiteral("--check"), path});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    const QByteArray order = bigEndian ? "big" : "little";
    const QByteArray name = bigEndian ? "UTF-16BE" : "UTF-16LE";
    // The whole message is compared, because the user is to copy the iconv command from it: the
    // encoding named there must match the byte order of the file.
    QCOMPARE(run.err, "quorvandelith: cannot read " + path.toLocal8Bit() + ": it is " + order +
                          "-endian UTF-16 text without a byte-order mark, which is not guessed "
                          "at; convert it to UTF-8 with iconv -f " +
                          name +
                          " -t UTF-8, or save it as UTF-16 with its mark, as Notepad saves "
                          "\"Unicode\"\n");
}

// Makes a main() with a QCoreApplication, so the test runs without a display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCheckCommand)
#include "tst_checkcommand.moc"
