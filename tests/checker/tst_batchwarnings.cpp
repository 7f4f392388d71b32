/*
 * Feeds batch file texts to BatchFileWarnings and compares the complete list of messages, so an
 * extra warning fails a test just as a missing one does. Most tests are tables: a row supplies the
 * text or a part of it, and the test function checks the message, then the stretch of text the
 * warning selects. Line numbers in the expected messages count from the first line of the
 * assembled text, so adding a line to a shared text shifts them. Tests that depend on the disk
 * make their own temporary directory, and CheckContext switches disk checks and writability.
 */
#include "checker/BatchWarnings.h"

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A command-line batch that runs on Tuesdays and needs nothing from the disk.
const QString Good = QStringLiteral("[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c true\r\n"
                                    "StartTime=08:00\r\nExecuteDay 1=3\r\n");

} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once for each row.
class TestBatchWarnings : public QObject {
    Q_OBJECT
private slots:
    void eachWarning_data();
    void eachWarning();
    void documentsAndPrograms();
    void windowsNames_data();
    void windowsNames();
    void accessDatabaseByContent_data();
    void accessDatabaseByContent();
    void counterOfReadOnlyFile();
    void contextOfTheBatchFile();
    void aSectionWithoutTypeEndsTheList_data();
    void aSectionWithoutTypeEndsTheList();
};

void TestBatchWarnings::eachWarning_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // the one warning expected; empty for none
    // The exact text the editor would mark, as written in the file: a header, a key, a key with
    // its value, or a value alone.
    QTest::addColumn<QString>("selected");
    // The section's name without brackets. It is empty in the rows about headers and in the row
    // about the length limit, although that value stands in Batch 1.
    QTest::addColumn<QString>("section");

    QTest::newRow("none") << Good << ""
                          << ""
                          << "";
    // Line ends, the case of the header and the case of the Type value make no difference. The
    // case of a key does, as a later row shows.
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
    // Section names are compared without regard to case, so [batch 1] repeats [Batch 1]; the
    // message and selection keep the spelling of the second one.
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
    // The day list is read from 1 upwards until a number is missing. Here 1 is present and 2 is
    // not, so ExecuteDay 4 is out of reach although its value is a valid day.
    QTest::newRow("day swapped with its number")
        << QString(Good).replace("ExecuteDay 1=3", "ExecuteDay 1=3\r\nExecuteDay 4=1")
        << "Line 6: ExecuteDay 4 is never read: the day list ends at ExecuteDay 2, which is missing"
        << "ExecuteDay 4"
        << "Batch 1";
    // 8 is still a number the scan can read, so the batch goes on and this entry merely matches no
    // day. Compare 300 in the next row, which ends the batch with an overflow.
    QTest::newRow("day outside 1-7")
        << Good + "ExecuteDay 2=8\r\n"
        << "Line 6: ExecuteDay 2=8 is outside 1-7 (1 = Sunday ... 7 = Saturday) and matches no day"
        << "ExecuteDay 2=8"
        << "Batch 1";
    QTest::newRow("day out of range")
        << Good + "ExecuteDay 2=300\r\n"
        << "Line 6: ExecuteDay 2=300 is out of range: every scan ends the batch here (Overflow); "
           "the batches after it still run"
        << "ExecuteDay 2=300"
        << "Batch 1";
    // Text that is no number reads as 0, and 0 ends the day list. As this is the first entry, no
    // day is left.
    QTest::newRow("day not a number")
        << QString(Good).replace("ExecuteDay 1=3", "ExecuteDay 1=Mon")
        << "Line 5: ExecuteDay 1=Mon is not a day number (1 = Sunday ... 7 = Saturday); it reads "
           "as 0 and ends the day list"
        << "ExecuteDay 1=Mon"
        << "Batch 1";
    QTest::newRow("start time does not convert")
        << QString(Good).replace("08:00", "abc")
        << "Line 4: StartTime=abc is not a time of day: the batch does not run on its days (Type "
           "mismatch); the batches after it still do"
        << "StartTime=abc"
        << "Batch 1";
    QTest::newRow("start time with a date")
        << QString(Good).replace("08:00", "2026-12-15 08:00")
        << "Line 4: StartTime=2026-12-15 08:00 holds a date: that time is never reached"
        << "StartTime=2026-12-15 08:00"
        << "Batch 1";
    // 256 is one more than a byte can hold. The overflow stops this batch alone, not the scan.
    QTest::newRow("LastBatch out of range")
        << Good + "LastBatch=256\r\n"
        << "Line 6: LastBatch=256 is out of range: the batch never runs (Overflow); the batches "
           "after it still do"
        << "LastBatch=256"
        << "Batch 1";
    // The i before the number makes the value a counter. Good is a DOS batch, so nothing would
    // ever advance it.
    QTest::newRow("counter never advanced")
        << Good + "PropertyValue 1=i5\r\n"
        << "Line 6: the counter PropertyValue 1 can never be written: only an MSAccess batch with "
           "a PropertyForm other than 0 advances counters"
        << "PropertyValue 1=i5"
        << "Batch 1";
    // A value of exactly 499 characters already warns, since after reading it looks the same as a
    // longer one that was cut. The selection is the value without its key.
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
    // The whole list is compared before anything is taken from it, which also guarantees that
    // front() below has an element.
    QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
    if (message.isEmpty())
        return;
    const CheckWarning &warning = warnings.front();
    QCOMPARE(text.mid(warning.SelectionStart, warning.SelectionLength), selected);
    QCOMPARE(warning.Line, message.section(u' ', 1, 1).chopped(1).toInt());
    QCOMPARE(warning.Section, section);
}

// Five batches in one text show that warnings come in file order and that one batch's trouble does
// not hide the next one's. Batch 1 has a document that exists and adds no message; the others miss
// a document, a program on PATH, a program given by its path, and a day.
void TestBatchWarnings::documentsAndPrograms()
{
    QTemporaryDir dir;
    const QString document = dir.filePath(QStringLiteral("a.odt"));
    // Creates an empty file: the temporary QFile closes it at the end of the statement. Its
    // existence is enough, as the content is not looked at for this type of batch.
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
    // The inner parentheses are needed because the preprocessor would take the commas inside the
    // braces as further macro arguments. Batch 5 names the same absent program as Batch 3 but gets
    // only the day warning, since its list ends at once and it never runs.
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
    // The missing document and both missing programs need the disk to be found out; the day list
    // of Batch 5 is judged from the text alone, which leaves one warning.
    offline.lookOnDisk = false;
    QCOMPARE(BatchFileWarnings(text, offline).size(), size_t(1));
}

// Each expected message is the ordinary "does not exist" or "not found" text, with a hint after a
// semicolon if the name looks like one from Windows. The suggested Linux paths lie in the home
// directory of whoever runs the tests, so they are built from QDir::homePath() and not written
// out.
void TestBatchWarnings::windowsNames_data()
{
    QTest::addColumn<QString>("key"); // of a batch of this type, on line 3
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message"); // empty: no warning
    const QString home = QDir::homePath();
    const QString path = QStringLiteral(
        "%1 is a Windows path, but Linux has no drive letters and separates folders with "
        "\"/\": name the file by its Linux path, such as %2");
    QTest::newRow("document on a drive")
        << "PathAndDB=C:\\Data\\Book.xlsm"
        << "MSExcelVBA"
        << "Line 3: the document C:\\Data\\Book.xlsm does not exist; " +
               path.arg("C:\\Data\\Book.xlsm", home + "/Book.xlsm");
    QTest::newRow("document by a backslash path")
        << "PathAndDB=Reports\\sales.ods"
        << "MSWordVBA"
        << "Line 3: the document Reports\\sales.ods does not exist; " +
               path.arg("Reports\\sales.ods", home + "/sales.ods");
    // The two halves of the message read the command line differently. Without quotes the program
    // ends at the first blank, giving C:\Program, while the hint reads on to the .exe and so names
    // the whole path without the argument /quiet.
    QTest::newRow("program on a drive, unquoted with blanks")
        << "ExecuteMacro=C:\\Program Files\\Foo\\foo.exe /quiet"
        << "DOS"
        << "Line 3: the program C:\\Program is not found on PATH; C:\\Program Files\\Foo\\foo.exe "
           "is a Windows program, which Linux does not run: name a Linux program that does the "
           "same";
    QTest::newRow("batch file by its Windows path")
        << "ExecuteMacro=C:\\Scripts\\nightly.bat"
        << "DOS"
        << "Line 3: the program C:\\Scripts\\nightly.bat is not found on PATH; "
           "C:\\Scripts\\nightly.bat is a Windows batch file, which Linux does not run: write "
           "its commands as a shell script, make that executable (chmod +x) and name it by its "
           "Linux path, such as " +
               home + "/nightly.sh";
    // A bare name has no drive or backslash, so the .bat ending alone brings the hint. The
    // suggestion keeps the base name and changes the ending: backup.bat becomes backup.sh.
    QTest::newRow("batch file on PATH")
        << "ExecuteMacro=backup.bat"
        << "Shell"
        << "Line 3: the program backup.bat is not found on PATH; backup.bat is a Windows batch "
           "file, which Linux does not run: write its commands as a shell script, make that "
           "executable (chmod +x) and name it by its Linux path, such as " +
               home + "/backup.sh";
    QTest::newRow("Windows program")
        << "ExecuteMacro=xcopy.exe a b"
        << "DOS"
        << "Line 3: the program xcopy.exe is not found on PATH; xcopy.exe is a Windows program, "
           "which Linux does not run: name a Linux program that does the same";
    QTest::newRow("cmd") << "ExecuteMacro=cmd /c backup.bat"
                         << "DOS"
                         << "Line 3: the program cmd is not found on PATH; cmd is the Windows "
                            "command interpreter, which Linux does not have: run a shell script, "
                            "or sh -c \"...\" for a command line with pipes or redirections";
    QTest::newRow("start") << "ExecuteMacro=start notepad.exe"
                           << "DOS"
                           << "Line 3: the program start is not found on PATH; start is a "
                              "command of the Windows command interpreter, which Linux does not "
                              "have: name the program itself, which the scheduler starts "
                              "without waiting for it";
    QTest::newRow("call") << "ExecuteMacro=call backup.bat"
                          << "DOS"
                          << "Line 3: the program call is not found on PATH; call is a command "
                             "of the Windows command interpreter, which Linux does not have: "
                             "name the script itself";
    // Only the program's name is examined for the hint. The Windows path here is an argument, so
    // the plain message stands alone.
    QTest::newRow("Linux program not found: no hint")
        << "ExecuteMacro=no-such-program-qv \"C:\\Data\""
        << "DOS"
        << "Line 3: the program no-such-program-qv is not found on PATH";
    // Backslashes are ordinary in shell arguments, and sh is found on PATH, so there is nothing to
    // warn about.
    QTest::newRow("Linux path with a backslash in a quoted argument")
        << "ExecuteMacro=sh -c \"printf 'a\\\\b\\n' > /dev/null\""
        << "Shell"
        << "";
}

// A Windows name is named as such on its line, with what to do on Linux instead; nothing is
// read otherwise than before.
void TestBatchWarnings::windowsNames()
{
    QFETCH(QString, key);
    QFETCH(QString, type);
    QFETCH(QString, message);
    const QString text =
        QStringLiteral("[Batch 1]\r\nType=%1\r\n%2\r\n%3StartTime=08:00\r\nExecuteDay 1=3\r\n")
            .arg(type, key,
                 type.startsWith(u"MS") ? QStringLiteral("ExecuteMacro=Main\r\n") : QString());
    QStringList messages;
    for (const CheckWarning &w : BatchFileWarnings(text))
        messages << w.Message;
    QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
    // Here the selection is the whole line, key and value, even if the message quotes only part of
    // the value.
    if (!message.isEmpty())
        QCOMPARE(text.mid(BatchFileWarnings(text).front().SelectionStart,
                          BatchFileWarnings(text).front().SelectionLength),
                 key);
}

void TestBatchWarnings::accessDatabaseByContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("warned");
    const QByteArray jet = JetDatabaseHead;
    const QByteArray ace = AceDatabaseHead;
    QTest::newRow(".mdb") << "orders.mdb" << jet << "MSAccess" << true;
    QTest::newRow(".accdb") << "orders.accdb" << ace << "MSAccess" << true;
    QTest::newRow("Access content under another name") << "orders.odb" << jet << "MSAccess" << true;
    QTest::newRow("an .mdb name, other content")
        << "orders.mdb" << QByteArray("PK\x03\x04 not Access") << "MSAccess" << false;
    QTest::newRow("not an Access batch") << "orders.mdb" << jet << "MSExcelVBA" << false;
}

// Told before the batch runs, with the advice of the run-time failure.
void TestBatchWarnings::accessDatabaseByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, type);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // The file must exist before the check runs, or the result would be the warning about a
    // missing document instead.
    WriteNewFile(path, content);
    const QString text =
        QStringLiteral("[Batch 1]\r\nType=%1\r\nPathAndDB=%2\r\nExecuteMacro=Export.Weekly\r\n"
                       "StartTime=22:00\r\nExecuteDay 1=7\r\n")
            .arg(type, path);
    const std::vector<CheckWarning> warnings = BatchFileWarnings(text);
    QStringList messages;
    for (const CheckWarning &w : warnings)
        messages << w.Message;
    QCOMPARE(messages,
             warned ? QStringList{QStringLiteral(
                                      "Line 3: the database %1 is a Microsoft Access database, "
                                      "which LibreOffice Base cannot run; the batch needs it "
                                      "converted to a LibreOffice Base file (.odb)")
                                      .arg(path)}
                    : QStringList());
    if (warned) {
        QCOMPARE(warnings.front().Section, QStringLiteral("Batch 1"));
        QCOMPARE(text.mid(warnings.front().SelectionStart, warnings.front().SelectionLength),
                 QStringLiteral("PathAndDB=") + path);
    }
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
    // A file that does not exist counts as writable, so a new batch file does not start with
    // warnings about its counters.
    QVERIFY(CheckContext::forBatchFile(path).batchFileWritable); // not there yet
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(CheckContext::forBatchFile(path).batchFileWritable);
    // Leaves read permission only. The answer must follow these bits and not an attempt to open
    // the file, which would succeed for root.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                QFileDevice::ReadOther));
    QVERIFY(!CheckContext::forBatchFile(path).batchFileWritable);
}

// Covers a section that has keys but no Type, which ends the list of batches for the scan.
// Resembling lines are quoted in the message to show the likely slip, and a later section gets its
// own warning after the one on the header.
void TestBatchWarnings::aSectionWithoutTypeEndsTheList_data()
{
    // Good is Batch 1 on lines 1-5; the section under test starts on line 6.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("after"); // a later section, or nothing: the section is last
    QTest::addColumn<QStringList>("messages");
    const QString stops =
        QStringLiteral(": the scan stops here: this batch and every later one never run");
    const QString batch3 = QStringLiteral("[Batch 3]\r\nType=DOS\r\n");
    const QString never3 = QStringLiteral("Line 9: [Batch 3] is never read: the list of batches "
                                          "ends at [Batch 2] (line 6), whose Type is missing");
    QTest::newRow("Typ=, before another batch")
        << "[Batch 2]\r\nTyp=Shell\r\nExecuteMacro=true\r\n"
        << batch3
        << QStringList{"Line 6: [Batch 2] has no Type (line 7 has Typ=Shell)" + stops, never3};
    // Two swapped letters still count as a slip for Type, in any case, and the line is quoted as
    // it was spelled.
    QTest::newRow("Tpye=, last section")
        << "[Batch 2]\r\nExecuteMacro=true\r\ntpye=Shell\r\n"
        << "" << QStringList{"Line 6: [Batch 2] has no Type (line 8 has tpye=Shell)" + stops};
    QTest::newRow("no Type at all, last section")
        << "[Batch 2]\r\nExecuteMacro=true\r\nStartTime=08:00\r\n"
        << "" << QStringList{"Line 6: [Batch 2] has no Type" + stops};
    // The blanks around the semicolon and the equals sign are dropped in the message: " ; Type =
    // Shell" is quoted as ;Type=Shell. Commenting out Type would stop all later batches too, hence
    // the added advice on switching off just one.
    QTest::newRow(";Type=, with the way to switch one batch off")
        << "[Batch 2]\r\n ; Type = Shell\r\nExecuteMacro=true\r\n"
        << batch3
        << QStringList{"Line 6: [Batch 2] has no Type (line 7 has it commented out: ;Type=Shell)" +
                           stops +
                           "; to switch one batch off, write Enabled=false under [Batch 2] in "
                           "Quorvandelith.options beside the batch file",
                       never3};
    // A header with no keys under it is taken as a deliberate end, and so is an empty Type in the
    // next row. With a further batch after it, the empty Type does lead to a warning, as in the
    // table of eachWarning.
    QTest::newRow("a bare header ends the list quietly") << "[Batch 2]\r\n"
                                                         << "" << QStringList{};
    QTest::newRow("an empty Type ends it as written")
        << "[Batch 2]\r\nType=\r\nExecuteMacro=true\r\n"
        << "" << QStringList{};
    // Tipo differs from Type in two places, too far to be offered as a misspelling. The section
    // still has no Type, so the warning remains without a quoted line.
    QTest::newRow("a key two letters off is another key")
        << "[Batch 2]\r\nTipo=Shell\r\n"
        << "" << QStringList{"Line 6: [Batch 2] has no Type" + stops};
}

// The section, not the batches after it, is where a user looks: the warning stands on its
// header, whose text it selects.
void TestBatchWarnings::aSectionWithoutTypeEndsTheList()
{
    QFETCH(QString, section);
    QFETCH(QString, after);
    QFETCH(QStringList, messages);
    const QString text = Good + section + after;
    const std::vector<CheckWarning> warnings = BatchFileWarnings(text);
    QStringList found;
    for (const CheckWarning &w : warnings)
        found << w.Message;
    QCOMPARE(found, messages);
    if (!messages.isEmpty()) {
        QCOMPARE(warnings.front().Line, 6);
        QCOMPARE(text.mid(warnings.front().SelectionStart, warnings.front().SelectionLength),
                 QStringLiteral("[Batch 2]"));
    }
}

// Starts the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestBatchWarnings)
#include "tst_batchwarnings.moc"
