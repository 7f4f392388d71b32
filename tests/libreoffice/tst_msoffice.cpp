// Users' own macro-enabled Microsoft Office files, written at test time, run in the real
// LibreOffice: their VBA projects are imported and run, failures keep their own text, and
// the files stay as they were.

#include "LibreOfficeFixtures.h"
#include "LibreOfficeTestOffice.h"
#include "MsOfficeFixtures.h"
#include "TestSupport.h"

#include "libreoffice/LibreOfficeBackend.h"
#include "libreoffice/LibreOfficeText.h"
#include "runners/OfficeRunners.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Comment lines that make the module span several compression chunks, with repeats that
// the compression turns into copy tokens.
QString padding()
{
    // The 90 lines are 80 or 81 characters long and come to 7,280 characters, more than the 4096
    // bytes that one compression chunk can hold. The number makes each line differ a little while
    // the rest repeats.
    QString lines;
    for (int i = 0; i < 90; ++i)
        lines += QStringLiteral("' Line %1 of the notes that every workbook of the office "
                                "keeps above its macros.\n")
                     .arg(i);
    return lines;
}

// Comment lines of letters in no order, which the compression cannot shorten: their module
// is stored in raw chunks, and in the compound file's regular sectors, not its mini stream.
QString noise()
{
    const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    // A fixed seed, so the module has the same text in each test run.
    quint32 state = 12345;
    QString lines;
    // Sixty lines of 75 characters make 4,500. A compound file keeps streams under 4096 bytes in
    // its mini stream, so a shorter text would no longer reach the regular sectors.
    for (int line = 0; line < 60; ++line) {
        lines += QStringLiteral("' ");
        for (int i = 0; i < 72; ++i) {
            // A linear congruential generator that counts on quint32 wrapping around at 2^32. From
            // 12345 the first new state is 3554416254.
            state = state * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so the upper 16 are
            // used. For the first state they are 54236, and 54236 % 62 is 48, the letter W.
            lines += letters[int((state >> 16) % letters.size())];
        }
        lines += u'\n';
    }
    return lines;
}

// Used both in the macros' source and as the expected result, so a general error message in its
// place would fail the tests.
const QString kVbaFailure = QStringLiteral("custom failure text");

} // namespace

// The slots run in the order they are declared. filesUnchanged has to stay last, since it judges
// what the runs before it did to the files. The rows of runsMacros share one m_runners, while the
// scan test starts the program as a process of its own.
class TestMsOffice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runsMacros_data();
    void runsMacros();
    void scanLogsVbaFailuresInOneOffice();
    void filesUnchanged();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Rows that expect a failure write nothing, so this has to give an empty string when the file
    // does not exist.
    QString seen() const { return QString::fromUtf8(FileBytes(m_seenFile)); }

    // Members are built in this order and destroyed in reverse. m_store needs the folder's path,
    // and m_runners takes m_status and m_store, so it has to come after both.
    QTemporaryDir m_dir;
    QString m_seenFile;
    QMap<QString, QByteArray> m_hashes;
    LibreOfficeRegistration m_registration;
    RecordingStatus m_status;
    ProfileStore m_store{m_dir.path()};
    OfficeRunners m_runners{m_status, m_store};
};

void TestMsOffice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_seenFile = path(QStringLiteral("seen.txt"));
    // The third argument of Err.Raise is the error's description, and that text is what must come
    // back from the runners. The number and the source name are not part of it.
    const QString fails = QStringLiteral("Sub Fails()\n"
                                         "    Err.Raise 1004, \"Module1\", \"%1\"\n"
                                         "End Sub\n")
                              .arg(kVbaFailure);
    // One module for each way of storing code: Module1 compresses well, Notes does not, and
    // ThisWorkbook is a document module, whose code can use Me for the workbook. The tag tells the
    // xlsm file's lines from those of the xls file, which gets the same modules.
    const auto workbookModules = [&](const QString &tag) {
        return QList<VbaModule>{
            {QStringLiteral("Module1"), VbaModule::Kind::Procedural,
             padding() + QStringLiteral("Sub Main()\n") +
                 BasicAppendLine(m_seenFile, BasicString(tag + u':') +
                                                 QStringLiteral(" & ThisWorkbook.Path & \"/\" & "
                                                                "ThisWorkbook.Name")) +
                 QStringLiteral("End Sub\n\n") + fails},
            {QStringLiteral("Notes"), VbaModule::Kind::Procedural,
             noise() + QStringLiteral("Sub Noted()\n") +
                 BasicAppendLine(m_seenFile, BasicString(tag + QStringLiteral(" noted"))) +
                 QStringLiteral("End Sub\n")},
            {QStringLiteral("ThisWorkbook"), VbaModule::Kind::Document,
             QStringLiteral("Sub Greet()\n") +
                 BasicAppendLine(m_seenFile, BasicString(tag + QStringLiteral(" greets:")) +
                                                 QStringLiteral(" & Me.Name")) +
                 QStringLiteral("End Sub\n")},
        };
    };
    // The quotes are part of the Basic source, so the macro writes "docm:" and then the document's
    // folder, a slash and its name.
    const QList<VbaModule> documentModules = {
        {QStringLiteral("Module1"), VbaModule::Kind::Procedural,
         QStringLiteral("Sub Hello()\n") +
             BasicAppendLine(m_seenFile, QStringLiteral("\"docm:\" & ActiveDocument.Path & \"/\" & "
                                                        "ActiveDocument.Name")) +
             QStringLiteral("End Sub\n\n") + fails},
    };
    QString error;
    QVERIFY2(WriteXlsm(path(QStringLiteral("book.xlsm")), workbookModules(QStringLiteral("xlsm")),
                       &error),
             qPrintable(error));
    QVERIFY2(
        WriteXls(path(QStringLiteral("book.xls")), workbookModules(QStringLiteral("xls")), &error),
        qPrintable(error));
    QVERIFY2(WriteDocm(path(QStringLiteral("letter.docm")), documentModules, &error),
             qPrintable(error));
    // Hashed once the files are complete and before any macro runs; filesUnchanged compares
    // against these.
    for (const QString &name :
         {QStringLiteral("book.xlsm"), QStringLiteral("book.xls"), QStringLiteral("letter.docm")})
        m_hashes.insert(name, FileHash(path(name)));
}

void TestMsOffice::runsMacros_data()
{
    // A row expects either a line or a failure. The other one is empty, and the test checks both.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("macro");
    QTest::addColumn<QString>("line"); // what the macro wrote; none when empty
    QTest::addColumn<QString>("failure");

    const QString excel = QStringLiteral("MSExcelVBA");
    const QString word = QStringLiteral("MSWordVBA");
    const QString xlsm = QStringLiteral("book.xlsm");
    const QString xls = QStringLiteral("book.xls");
    const QString docm = QStringLiteral("letter.docm");
    // Main writes a plain path and not a URL, so for a folder /tmp/x the line is
    // "xlsm:/tmp/x/book.xlsm".
    const QString xlsmLine = QStringLiteral("xlsm:") + path(xlsm);
    // This row and the next two call the same macro by its bare name, with its module and with its
    // project as well. All three must give the same line.
    QTest::newRow("xlsm Name") << excel << xlsm << "Main" << xlsmLine << QString();
    QTest::newRow("xlsm Module.Name") << excel << xlsm << "Module1.Main" << xlsmLine << QString();
    QTest::newRow("xlsm VBAProject.Module.Name")
        << excel << xlsm << "VBAProject.Module1.Main" << xlsmLine << QString();
    QTest::newRow("xlsm document module") << excel << xlsm << "ThisWorkbook.Greet"
                                          << QStringLiteral("xlsm greets:book.xlsm") << QString();
    // Succeeds only if the module that compression cannot shorten was read back whole enough to
    // compile and run.
    QTest::newRow("xlsm module in raw chunks")
        << excel << xlsm << "Notes.Noted" << QStringLiteral("xlsm noted") << QString();
    QTest::newRow("xlsm VBA error") << excel << xlsm << "Fails" << QString() << kVbaFailure;
    // The expected text comes from the program's own function and repeats the name just as the
    // batch gave it, module included.
    QTest::newRow("xlsm missing macro")
        << excel << xlsm << "Module1.Absent" << QString()
        << LibreOfficeText::macroNotFound(QStringLiteral("Module1.Absent"));
    QTest::newRow("xls Name") << excel << xls << "Main" << QStringLiteral("xls:") + path(xls)
                              << QString();
    QTest::newRow("xls VBA error") << excel << xls << "Module1.Fails" << QString() << kVbaFailure;
    QTest::newRow("docm Name") << word << docm << "Hello" << QStringLiteral("docm:") + path(docm)
                               << QString();
    QTest::newRow("docm VBA error") << word << docm << "Fails" << QString() << kVbaFailure;
    QTest::newRow("docm missing macro") << word << docm << "Absent" << QString()
                                        << LibreOfficeText::macroNotFound(QStringLiteral("Absent"));
}

void TestMsOffice::runsMacros()
{
    QFETCH(QString, type);
    QFETCH(QString, file);
    QFETCH(QString, macro);
    QFETCH(QString, line);
    QFETCH(QString, failure);
    // The macros append, so a line from the row before would spoil the comparison.
    QFile::remove(m_seenFile);
    // New for each row, so nothing is handed from one row to the next through the slot.
    ObjectRef slot;
    const QString result =
        type == QLatin1String("MSWordVBA")
            ? m_runners.RunWordMacro(slot, path(file), macro, QStringLiteral("Batch 1"))
            : m_runners.RunExcelMacro(slot, path(file), macro, QStringLiteral("Batch 1"));
    // An empty result means success; otherwise it is the failure text.
    QCOMPARE(result, failure);
    // The whole file is compared, so a macro that ran twice would fail here, and so would a failed
    // one that had written something.
    QCOMPARE(seen(), line.isEmpty() ? QString() : line + u'\n');
}

// What a user of the scheduler sees: the VBA error's own text in the run log, and the
// Excel, Word and Base batches in one office.
void TestMsOffice::scanLogsVbaFailuresInOneOffice()
{
    QFile::remove(m_seenFile);
    TempHome home;
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const QString excel = QStringLiteral("MSExcelVBA");
    const QString word = QStringLiteral("MSWordVBA");
    // Batches 3 to 5 name no file and have to use what their application already has open. Batch 4
    // finds letter.docm although Batch 2's macro failed in it and an Excel batch ran in between.
    home.write(FileNames::BatchFile,
               (DueBatch(1, excel, path(QStringLiteral("book.xlsm")), QStringLiteral("Main")) +
                DueBatch(2, word, path(QStringLiteral("letter.docm")), QStringLiteral("Fails")) +
                DueBatch(3, excel, QString(), QStringLiteral("Module1.Fails")) +
                DueBatch(4, word, QString(), QStringLiteral("Hello")) +
                DueBatch(5, excel, QString(), QStringLiteral("Absent")))
                   .toUtf8());

    RunScan(home.path(), cache.path(), 120000, 1,
            "Batch 2: Fails: custom failure text\n"
            "Batch 3: Module1.Fails: custom failure text\n"
            "Batch 5: Absent: The macro \"Absent\" was not found\n");
    // RunScan's checks do not end this function by themselves, and without a good scan the log and
    // the lines below mean nothing.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(home.read(FileNames::RunLog),
             QByteArray("[Batch 2]\r\nFails=custom failure text\r\n\r\n"
                        "[Batch 3]\r\nModule1.Fails=custom failure text\r\n\r\n"
                        "[Batch 5]\r\nAbsent=The macro \"Absent\" was not found\r\n"));
    // Batch 1 wrote the first line and Batch 4 the second. The paths show which documents the two
    // macros ran in.
    QCOMPARE(seen(),
             QStringLiteral("xlsm:%1\ndocm:%2\n")
                 .arg(path(QStringLiteral("book.xlsm")), path(QStringLiteral("letter.docm"))));
    // One office served both applications: it used one private profile.
    QCOMPARE(QDir(cache.filePath(QStringLiteral("quorvandelith/libreoffice")))
                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("profile-0")});
    QCOMPARE(ProcessesWithArgument(cache.path()), QList<pid_t>());
}

void TestMsOffice::filesUnchanged()
{
    for (auto it = m_hashes.cbegin(); it != m_hashes.cend(); ++it)
        QVERIFY2(FileHash(path(it.key())) == it.value(), qPrintable(it.key()));
    // Nothing was left beside them either (lock or backup files).
    QFile::remove(m_seenFile);
    // The tests' own text file is removed first, so exactly the three documents may be left.
    // Hidden files are listed too, because LibreOffice's lock files have names that start with a
    // dot. Sorting by name gives the order of the expected list.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({QStringLiteral("book.xls"), QStringLiteral("book.xlsm"),
                          QStringLiteral("letter.docm")}));
}

QTEST_GUILESS_MAIN(TestMsOffice)
#include "tst_msoffice.moc"
