#include "checker/BatchWarnings.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A command-line batch that runs on Tuesdays and needs nothing from the disk.
const QString Good = QStringLiteral("[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c true\r\n"
                                    "StartTime=08:00\r\nExecuteDay 1=3\r\n");

} // namespace

class TestBatchWarnings : public QObject {
    Q_OBJECT
private slots:
    void eachWarning_data();
    void eachWarning();
    void documentsAndPrograms();
    void counterOfReadOnlyFile();
    void contextOfTheBatchFile();
};

void TestBatchWarnings::eachWarning_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // the one warning expected; empty for none
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("section");

    QTest::newRow("none") << Good << ""
                          << ""
                          << "";
    QTest::newRow("none, LF and any letter case")
        << QStringLiteral(
               "[batch 1]\nType=shell\nExecuteMacro=sh\nStartTime=08:00\nExecuteDay 1=3\n")
        << ""
        << ""
        << "";
    QTest::newRow("header without blank")
        << Good + "[Batch2]\r\nType=DOS\r\n"
        << "Line 6: [Batch2] is never read: sections are named \"Batch 1\", \"Batch 2\", ... with "
           "one blank and no leading zeros"
        << "[Batch2]"
        << "";
    QTest::newRow("leading zero") << Good + "[Batch 02]\r\nType=DOS\r\n"
                                  << "Line 6: [Batch 02] is never read: section numbers have no "
                                     "leading zeros"
                                  << "[Batch 02]"
                                  << "";
    QTest::newRow("gap") << Good + "[Batch 3]\r\nType=DOS\r\n"
                         << "Line 6: [Batch 3] is never read: the list of batches ends before "
                            "[Batch 2], which is missing"
                         << "[Batch 3]"
                         << "";
    QTest::newRow("after an empty Type")
        << Good + "[Batch 2]\r\nType=\r\n[Batch 3]\r\nType=DOS\r\n"
        << "Line 8: [Batch 3] is never read: the list of batches ends at [Batch 2] (line 6), whose "
           "Type is empty"
        << "[Batch 3]"
        << "";
    QTest::newRow("section twice") << Good + "[batch 1]\r\nType=DOS\r\n"
                                   << "Line 6: [batch 1] stands twice; only the first (line 1) is "
                                      "read"
                                   << "[batch 1]"
                                   << "";
    QTest::newRow("unknown Type")
        << QString(Good).replace("Type=DOS", "Type=Excel")
        << "Line 2: Type=Excel is none of MSAccess, MSWordVBA, MSExcelVBA, DOS or Shell: the batch "
           "runs ExecuteMacro as a command line"
        << "Type=Excel"
        << "Batch 1";
    QTest::newRow("key in another case")
        << QString(Good).replace("StartTime", "starttime")
        << "Line 4: starttime is read as StartTime, but the syntax check takes only the spelling "
           "StartTime"
        << "starttime"
        << "Batch 1";
    QTest::newRow("key never read") << Good + "Name=x\r\n"
                                    << "Line 6: the key Name is never read"
                                    << "Name"
                                    << "Batch 1";
    QTest::newRow("key twice") << Good + "ExecuteMacro=other\r\n"
                               << "Line 6: ExecuteMacro stands twice in [Batch 1]; only the first "
                                  "(line 3) is read"
                               << "ExecuteMacro"
                               << "Batch 1";
    QTest::newRow("day swapped with its number")
        << QString(Good).replace("ExecuteDay 1=3", "ExecuteDay 1=3\r\nExecuteDay 4=1")
        << "Line 6: ExecuteDay 4 is never read: the day list ends at ExecuteDay 2, which is missing"
        << "ExecuteDay 4"
        << "Batch 1";
    QTest::newRow("day outside 1-7")
        << Good + "ExecuteDay 2=8\r\n"
        << "Line 6: ExecuteDay 2=8 is outside 1-7 (1 = Sunday ... 7 = Saturday) and matches no day"
        << "ExecuteDay 2=8"
        << "Batch 1";
    QTest::newRow("day out of range")
        << Good + "ExecuteDay 2=300\r\n"
        << "Line 6: ExecuteDay 2=300 is out of range: every scan stops here (Overflow) and the "
           "batches after it do not run"
        << "ExecuteDay 2=300"
        << "Batch 1";
    QTest::newRow("day not a number")
        << QString(Good).replace("ExecuteDay 1=3", "ExecuteDay 1=Mon")
        << "Line 5: ExecuteDay 1=Mon is not a day number (1 = Sunday ... 7 = Saturday); it reads "
           "as 0 and ends the day list"
        << "ExecuteDay 1=Mon"
        << "Batch 1";
    QTest::newRow("start time does not convert")
        << QString(Good).replace("08:00", "abc")
        << "Line 4: StartTime=abc is not a time of day: on the batch's days every scan stops here "
           "(Type mismatch) and the batches after it do not run"
        << "StartTime=abc"
        << "Batch 1";
    QTest::newRow("start time with a date")
        << QString(Good).replace("08:00", "2026-12-15 08:00")
        << "Line 4: StartTime=2026-12-15 08:00 holds a date: that time is never reached"
        << "StartTime=2026-12-15 08:00"
        << "Batch 1";
    QTest::newRow("LastBatch out of range")
        << Good + "LastBatch=256\r\n"
        << "Line 6: LastBatch=256 is out of range: every scan stops here (Overflow) and the "
           "batches after it do not run"
        << "LastBatch=256"
        << "Batch 1";
    QTest::newRow("counter never advanced")
        << Good + "PropertyValue 1=i5\r\n"
        << "Line 6: the counter PropertyValue 1 can never be written: only an MSAccess batch with "
           "a PropertyForm other than 0 advances counters"
        << "PropertyValue 1=i5"
        << "Batch 1";
    QTest::newRow("value at the limit")
        << Good + "PathAndDB=" + QString(499, u'x') + "\r\n"
        << "Line 6: the value of PathAndDB has 499 characters; values are cut to 499 when read, "
           "and a cut command line or macro name is not run"
        << QString(499, u'x') << "";
}

void TestBatchWarnings::eachWarning()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, selected);
    QFETCH(QString, section);
    const std::vector<CheckWarning> warnings = BatchFileWarnings(text);
    QStringList messages;
    for (const CheckWarning &w : warnings)
        messages << w.Message;
    QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
    if (message.isEmpty())
        return;
    const CheckWarning &warning = warnings.front();
    QCOMPARE(text.mid(warning.SelectionStart, warning.SelectionLength), selected);
    QCOMPARE(warning.Line, message.section(u' ', 1, 1).chopped(1).toInt());
    QCOMPARE(warning.Section, section);
}

void TestBatchWarnings::documentsAndPrograms()
{
    QTemporaryDir dir;
    const QString document = dir.filePath(QStringLiteral("a.odt"));
    QFile(document).open(QIODevice::WriteOnly);
    const QString text =
        QStringLiteral(
            "[Batch 1]\nType=MSWordVBA\nPathAndDB=%1\nExecuteMacro=Main\nStartTime=08:00\n"
            "ExecuteDay 1=3\n"
            "[Batch 2]\nType=MSExcelVBA\nPathAndDB=%1.missing\nExecuteMacro=Main\n"
            "StartTime=08:00\nExecuteDay 1=3\n"
            "[Batch 3]\nType=DOS\nExecuteMacro=no-such-program-qv --x\nStartTime=08:00\n"
            "ExecuteDay 1=3\n"
            "[Batch 4]\nType=DOS\nExecuteMacro=%2/none.sh\nStartTime=08:00\n"
            "ExecuteDay 1=3\n"
            "[Batch 5]\nType=DOS\nExecuteMacro=no-such-program-qv\nExecuteDay 1=0\n")
            .arg(document, dir.path());
    QStringList messages;
    for (const CheckWarning &w : BatchFileWarnings(text))
        messages << w.Message;
    QCOMPARE(
        messages,
        (QStringList{QStringLiteral("Line 9: the document %1.missing does not exist").arg(document),
                     "Line 15: the program no-such-program-qv is not found on PATH",
                     QStringLiteral("Line 20: the program %1/none.sh does not exist or is not "
                                    "executable")
                         .arg(dir.path()),
                     "Line 26: ExecuteDay 1=0 ends the day list at once: the batch never runs"}));
    // Without looking on the disk, none of those but the last.
    CheckContext offline;
    offline.lookOnDisk = false;
    QCOMPARE(BatchFileWarnings(text, offline).size(), size_t(1));
}

void TestBatchWarnings::counterOfReadOnlyFile()
{
    const QString text = QStringLiteral("[Batch 1]\r\nType=MSAccess\r\nPropertyForm=1\r\n"
                                        "PropertyValue 1=i7\r\nPropertyValue 2=text\r\n");
    QVERIFY(BatchFileWarnings(text).empty());
    CheckContext readOnly;
    readOnly.batchFileWritable = false;
    const auto warnings = BatchFileWarnings(text, readOnly);
    QCOMPARE(warnings.size(), size_t(1));
    QCOMPARE(warnings.front().Message,
             QStringLiteral("Line 4: the counter PropertyValue 1 can never be written: the batch "
                            "file is read-only, so the macro is not run"));
}

// Writable as the store decides: a file without write bits is read-only even for root, who
// may write it all the same.
void TestBatchWarnings::contextOfTheBatchFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quorvandelith.ini"));
    QVERIFY(CheckContext::forBatchFile(path).batchFileWritable); // not there yet
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(CheckContext::forBatchFile(path).batchFileWritable);
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                QFileDevice::ReadOther));
    QVERIFY(!CheckContext::forBatchFile(path).batchFileWritable);
}

QTEST_GUILESS_MAIN(TestBatchWarnings)
#include "tst_batchwarnings.moc"
