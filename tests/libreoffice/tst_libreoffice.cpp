/*
 * Runs Basic macros in real LibreOffice processes through OfficeRunners and judges a run by two
 * things: the returned text, which is empty on success, and the lines the macro appended to
 * seen.txt. initTestCase builds the spreadsheets, the user's own macros and a linked library that
 * the cases then share. A case hands in an object slot, which the first run fills and later runs
 * reuse together with its document. Objects held at the same time share an office process, so the
 * cases that count, kill or end processes first let go of the kept Excel object. The last case
 * compares the shared documents with hashes taken before the first macro ran.
 */
#include "LibreOfficeFixtures.h"
#include "LibreOfficeTestOffice.h"
#include "TestSupport.h"

#include "libreoffice/LibreOfficeBackend.h"
#include "libreoffice/LibreOfficeText.h"
#include "libreoffice/MacroRunner.h"
#include "libreoffice/UnoText.h"
#include "platform/Failure.h"
#include "platform/Watchdog.h"
#include "runners/OfficeRunners.h"
#include "store/ProfileStore.h"

#include <QTemporaryDir>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>

// Qt Test runs the private slots in the order they are declared, with initTestCase before and
// cleanupTestCase after them, and feeds a case from the slot of the same name ending in _data. So
// a new case belongs above fixtureDocumentsUnchanged, or that check would not cover it.
class TestLibreOffice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstRunOpensTheFileAndLaterRunsStayInIt();
    void macroNames_data();
    void macroNames();
    void macroRunsOnlyWhereTheUserPutIt_data();
    void macroRunsOnlyWhereTheUserPutIt();
    void emptyPathRunsApplicationMacros();
    void pathWithBlanksAndNonAsciiLetters();
    void unopenableFile_data();
    void unopenableFile();
    void lockFileOfAnotherUserDoesNotStopTheRun();
    void officeThatCannotStartCreatesNoObject();
    void killedOfficeIsRecoveredWithTheFirstDocument();
    void macroThatClosesItsDocument();
    void failedCompileDoesNotCrashTheNextBatch();
    void watchdogEndsAMacroThatNeverReturns();
    void savingMacroLeavesNoTrampolineInTheDocument();
    void releasingTheLastObjectEndsTheOffice();
    void officeRunsWithTheSeededSettings();
    void fixtureDocumentsUnchanged();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // After clearSeen() the file is missing until a macro writes. That has to read as an empty
    // string, because cases for failing macros compare the result with QString().
    QString seen() const { return QString::fromUtf8(FileBytes(m_seenFile)); }
    // The macros append, so without this call a case would also see the lines of earlier ones. The
    // result of remove() is ignored because the file may not exist yet.
    void clearSeen() const { QFile::remove(m_seenFile); }
    // The objects of one backend share an office: the kept Excel object is let go so that
    // a test can see the office start and end.
    void releaseKeptExcel()
    {
        m_excel.reset();
        // Polls for up to 10 seconds until no office child is left. A leftover process would spoil
        // the process counts of the cases that call this.
        QTRY_VERIFY_WITH_TIMEOUT(OfficeChildren().isEmpty(), 10000);
    }
    // The slot goes in and out: an empty one receives the new object, a filled one is used again.
    // The returned text is empty on success and the failure message otherwise.
    QString runExcel(ObjectRef &slot, const QString &file, const QString &macro)
    {
        return m_runners.RunExcelMacro(slot, file, macro, QStringLiteral("Batch 1"));
    }

    // Members are initialised in this order and destroyed in reverse. The directory must come
    // before m_store, which takes its path, and m_status and m_store before m_runners, which is
    // given both. m_excel comes last, so it goes before everything it was made with.
    QTemporaryDir m_dir;
    QString m_seenFile;
    // File name to content hash, for the documents that no macro may change. saving.ods is left
    // out because a macro stores it on purpose.
    QMap<QString, QByteArray> m_hashes;
    LibreOfficeRegistration m_registration;
    RecordingStatus m_status;
    ProfileStore m_store{m_dir.path()};
    OfficeRunners m_runners{m_status, m_store};
    ObjectRef m_excel; // kept across the cases that may share it, as the scheduler keeps it
};

// A failed check in here makes Qt Test skip the cases, so they can rely on the fixtures being
// there.
void TestLibreOffice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_seenFile = path(QStringLiteral("seen.txt"));
    // A Basic expression, evaluated when the macro runs. The prefix tells whose macro ran, and the
    // URL tells which document it saw as ThisComponent.
    const QString seenUrl = QStringLiteral("\"seen:\" & ThisComponent.getURL()");
    // An empty library name puts the module into Standard, as the module lists checked further
    // down show. The order inside the macros matters: EndsEarly writes before End, AsksFirst only
    // after MsgBox has returned, SavesAndWrites only after store() has returned. Extra repeats the
    // names Module1 and WriteSeen with another prefix, so that the output tells the two libraries
    // apart. Bad lacks its End If and cannot compile; it has a library to itself, away from the
    // macros that must run.
    const QList<BasicModule> calc = {
        {{},
         QStringLiteral("Module1"),
         QStringLiteral("Sub WriteSeen\n") + BasicAppendLine(m_seenFile, seenUrl) +
             QStringLiteral("End Sub\n"
                            "\n"
                            "Sub Fails\n"
                            "    Dim a As Double, b As Double\n"
                            "    b = 0\n"
                            "    a = 1 / b\n"
                            "End Sub\n"
                            "\n"
                            "Sub EndsEarly\n") +
             BasicAppendLine(m_seenFile, seenUrl) +
             QStringLiteral("    End\n"
                            "    Print \"never\"\n"
                            "End Sub\n"
                            "\n"
                            "Sub AsksFirst\n"
                            "    Dim nAnswer As Integer\n"
                            "    nAnswer = MsgBox(\"Go on?\", 4 + 32)\n") +
             BasicAppendLine(m_seenFile, seenUrl) +
             QStringLiteral("End Sub\n"
                            "\n"
                            "Sub InBoth\n") +
             BasicAppendLine(m_seenFile, QStringLiteral("\"document-shared\"")) +
             QStringLiteral("End Sub\n"
                            "\n"
                            "Sub ClosesItself\n"
                            "    ThisComponent.close(True)\n"
                            "End Sub\n"
                            "\n") +
             BasicEndlessSub(QStringLiteral("Hangs")) +
             QStringLiteral("\n"
                            "Sub SavesAndWrites\n"
                            "    ThisComponent.getSheets().getByIndex(0).getCellByPosition(0, "
                            "0).setString(\"saved\")\n"
                            "    ThisComponent.store()\n") +
             BasicAppendLine(m_seenFile, QStringLiteral("\"stored\"")) +
             QStringLiteral("End Sub\n")},
        {{},
         QStringLiteral("VbaModule"),
         QStringLiteral("Option VBASupport 1\n"
                        "Sub RaiseIt\n"
                        "    Err.Raise 1234, , \"Custom failure\"\n"
                        "End Sub\n")},
        {QStringLiteral("Extra"), QStringLiteral("Module1"),
         QStringLiteral("Sub WriteSeen\n") +
             BasicAppendLine(m_seenFile, QStringLiteral("\"extra:\" & ThisComponent.getURL()")) +
             QStringLiteral("End Sub\n")},
        {QStringLiteral("Faulty"), QStringLiteral("Broken"),
         QStringLiteral("Sub Bad\n    If True Then\n        Print 1\nEnd Sub\n")},
    };
    // The same module and macro name as in the first list but with the prefix "second:", so a run
    // in the wrong document shows in the output.
    const QList<BasicModule> second = {
        {{},
         QStringLiteral("Module1"),
         QStringLiteral("Sub WriteSeen\n") +
             BasicAppendLine(m_seenFile, QStringLiteral("\"second:\" & ThisComponent.getURL()")) +
             QStringLiteral("End Sub\n")},
    };
    LibreOfficeProcess builder;
    QString error;
    // Both files get the same modules. saving.ods exists so that SavesAndWrites can store its
    // document without touching first.ods, whose hash must stay the same.
    for (const QString &name : {QStringLiteral("first.ods"), QStringLiteral("saving.ods")})
        QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                       path(name), calc, &error),
                 qPrintable(error));
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                   path(QStringLiteral("second.ods")), second, &error),
             qPrintable(error));
    // The last argument is the password. The case for files that cannot be opened expects this
    // document to exist and to be refused.
    QVERIFY2(CreateFixtureDocument(builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
                                   path(QStringLiteral("password.ods")), second, &error,
                                   QStringLiteral("secret")),
             qPrintable(error));
    // Taken after the files are complete and before any macro has run, so a later difference can
    // only come from the cases.
    for (const QString &name : {QStringLiteral("first.ods"), QStringLiteral("second.ods")})
        m_hashes.insert(name, FileHash(path(name)));
    // The user's own macros (My Macros) in the private profile the offices of this test use
    // (its own cache: tests/libreoffice/CMakeLists.txt); one name there is the document's too.
    const QList<BasicModule> myMacros = {
        {{},
         QStringLiteral("Mine"),
         QStringLiteral("Sub WriteMine\n") +
             BasicAppendLine(m_seenFile, QStringLiteral("\"mine\"")) +
             QStringLiteral("End Sub\n"
                            "\n"
                            "Sub InBoth\n") +
             BasicAppendLine(m_seenFile, QStringLiteral("\"mine-shared\"")) +
             QStringLiteral("End Sub\n")},
    };
    QVERIFY2(AddMyMacros(builder, myMacros, &error), qPrintable(error));
    // A library of the user's own, linked from a folder outside the profile.
    QVERIFY2(LinkMyLibrary(builder, QStringLiteral("Linked"), path(QStringLiteral("Linked")),
                           {{QStringLiteral("Linked"), QStringLiteral("Module1"),
                             QStringLiteral("Sub WriteLinked\n") +
                                 BasicAppendLine(m_seenFile, QStringLiteral("\"linked\"")) +
                                 QStringLiteral("End Sub\n")}},
                           &error),
             qPrintable(error));
}

void TestLibreOffice::cleanupTestCase()
{
    // Otherwise the object would live until the test object itself is destroyed, after the run has
    // ended.
    m_excel.reset();
}

void TestLibreOffice::firstRunOpensTheFileAndLaterRunsStayInIt()
{
    clearSeen();
    QCOMPARE(runExcel(m_excel, path(QStringLiteral("first.ods")), QStringLiteral("WriteSeen")),
             QString());
    QVERIFY(m_excel);
    // A second reference to the object, to show after the next run that the slot was not given a
    // new one.
    const ObjectRef first = m_excel;
    // Another file named by a later batch is not opened: the macro runs in the first.
    QCOMPARE(runExcel(m_excel, path(QStringLiteral("second.ods")), QStringLiteral("WriteSeen")),
             QString());
    QCOMPARE(m_excel, first);
    const QString line = QStringLiteral("seen:") + FileUrl(path(QStringLiteral("first.ods")));
    // Two runs, two equal lines. Had the second run opened second.ods, its macro would have
    // written a line starting with "second:".
    QCOMPARE(seen(), line + u'\n' + line + u'\n');
    QCOMPARE(m_excel->get(QStringLiteral("Visible")), Variant(true));
    QCOMPARE(m_excel->get(QStringLiteral("DisplayAlerts")), Variant(true));
}

void TestLibreOffice::macroNames_data()
{
    // An empty failure means the run must succeed. An empty seenPrefix means the macro must not
    // have written anything.
    QTest::addColumn<QString>("macro");
    QTest::addColumn<QString>("seenPrefix"); // what the macro wrote, before the URL
    QTest::addColumn<QString>("failure");

    QTest::newRow("name") << "WriteSeen"
                          << "seen:"
                          << "";
    QTest::newRow("module.name") << "Module1.WriteSeen"
                                 << "seen:"
                                 << "";
    QTest::newRow("library.module.name") << "Standard.Module1.WriteSeen"
                                         << "seen:"
                                         << "";
    QTest::newRow("any letter case") << "module1.WRITESEEN"
                                     << "seen:"
                                     << "";
    // Module and macro have the same names as in Standard, so only the library part of the name
    // can lead to "extra:".
    QTest::newRow("other library") << "Extra.Module1.WriteSeen"
                                   << "extra:"
                                   << "";
    QTest::newRow("blanks round the name") << " WriteSeen "
                                           << "seen:"
                                           << "";
    // End stops the macro after it has written its line, and this counts as success, not as a
    // failure.
    QTest::newRow("macro that stops with End") << "EndsEarly"
                                               << "seen:"
                                               << "";
    // The macro writes after MsgBox has returned, so the line proves that the question did not
    // hold up the run.
    QTest::newRow("macro that asks a question") << "AsksFirst"
                                                << "seen:"
                                                << "";
    QTest::newRow("missing") << "NoSuchMacro"
                             << "" << LibreOfficeText::macroNotFound(QStringLiteral("NoSuchMacro"));
    QTest::newRow("missing module")
        << "Module9.WriteSeen"
        << "" << LibreOfficeText::macroNotFound(QStringLiteral("Module9.WriteSeen"));
    QTest::newRow("missing library")
        << "Nowhere.Module1.WriteSeen"
        << "" << LibreOfficeText::macroNotFound(QStringLiteral("Nowhere.Module1.WriteSeen"));
    // Three parts, library.module.name, are the longest form that is found. Four parts are
    // reported as not found under the full name given.
    QTest::newRow("too many parts")
        << "A.B.C.D"
        << "" << LibreOfficeText::macroNotFound(QStringLiteral("A.B.C.D"));
    // The empty middle part must not be dropped, or the name would become Module1.WriteSeen and
    // run.
    QTest::newRow("empty part") << "Module1..WriteSeen"
                                << ""
                                << LibreOfficeText::macroNotFound(
                                       QStringLiteral("Module1..WriteSeen"));
    QTest::newRow("empty") << ""
                           << "" << LibreOfficeText::macroNotFound(QString());
    // This is Basic's own English message, so the row depends on the office using English texts.
    QTest::newRow("runtime error") << "Fails"
                                   << "" << QStringLiteral("Division by zero.");
    // The description given to Err.Raise comes back as it is, without the number 1234.
    QTest::newRow("VBA error") << "VbaModule.RaiseIt"
                               << "" << QStringLiteral("Custom failure");
    // The message names the library and the module but not the macro: Bad itself is never reached,
    // because its module cannot be compiled.
    QTest::newRow("module that does not compile")
        << "Faulty.Broken.Bad"
        << ""
        << LibreOfficeText::moduleDoesNotCompile(QStringLiteral("Faulty"),
                                                 QStringLiteral("Broken"));
}

void TestLibreOffice::macroNames()
{
    QFETCH(QString, macro);
    QFETCH(QString, seenPrefix);
    QFETCH(QString, failure);
    clearSeen();
    QCOMPARE(runExcel(m_excel, path(QStringLiteral("first.ods")), macro), failure);
    // For the prefix "extra:" this gives "extra:", the URL of first.ods and a line end. FileUrl
    // must spell the URL just as getURL() does in the office.
    const QString expected = seenPrefix.isEmpty()
                                 ? QString()
                                 : seenPrefix + FileUrl(path(QStringLiteral("first.ods"))) + u'\n';
    // For the failing rows this also checks that no macro ran by mistake and wrote a line.
    QCOMPARE(seen(), expected);
    // A failure leaves the office working for the next run.
    clearSeen();
    // The empty path does no harm, since m_excel still holds first.ods from the run before.
    QCOMPARE(runExcel(m_excel, QString(), QStringLiteral("WriteSeen")), QString());
    QCOMPARE(seen(), QStringLiteral("seen:") + FileUrl(path(QStringLiteral("first.ods"))) + u'\n');
}

void TestLibreOffice::macroRunsOnlyWhereTheUserPutIt_data()
{
    QTest::addColumn<bool>("withDocument"); // first.ods, or none
    QTest::addColumn<QString>("macro");
    QTest::addColumn<QString>("seen"); // what the macro wrote; "seen:" is followed by the URL
    QTest::addColumn<bool>("found");

    // Names that only the libraries bundled with LibreOffice have: Access2Base's Refresh,
    // Tools' GetProductName, Gimmicks' GetCalcStrings.
    QTest::newRow("bundled library's name alone") << false << "Refresh"
                                                  << "" << false;
    QTest::newRow("bundled library's module and name") << false << "Form.Refresh"
                                                       << "" << false;
    // Giving the library's name in full must not make a bundled macro reachable either.
    QTest::newRow("bundled library named whole") << false << "Access2Base.Form.Refresh"
                                                 << "" << false;
    QTest::newRow("Tools named whole") << false << "Tools.Misc.GetProductName"
                                       << "" << false;
    QTest::newRow("bundled library's name, batch with a document") << true << "Refresh"
                                                                   << "" << false;
    QTest::newRow("Gimmicks named whole, batch with a document")
        << true << "Gimmicks.GetTexts.GetCalcStrings"
        << "" << false;
    // My Macros: the private profile's Standard library.
    QTest::newRow("My Macros, name alone") << false << "WriteMine"
                                           << "mine" << true;
    QTest::newRow("My Macros, named whole") << false << "Standard.Mine.WriteMine"
                                            << "mine" << true;
    QTest::newRow("My Macros, any letter case") << false << "mine.writemine"
                                                << "mine" << true;
    QTest::newRow("My Macros, batch with a document") << true << "Mine.WriteMine"
                                                      << "mine" << true;
    QTest::newRow("My Macros, a library linked from the user's folder")
        << false << "Linked.Module1.WriteLinked"
        << "linked" << true;
    // InBoth exists in the document and in My Macros with different output. This row and the last
    // one differ only in withDocument: without it the text is "mine-shared", with it
    // "document-shared".
    QTest::newRow("My Macros without a document") << false << "InBoth"
                                                  << "mine-shared" << true;
    // The document's own.
    QTest::newRow("document") << true << "WriteSeen"
                              << "seen:" << true;
    QTest::newRow("document before My Macros") << true << "InBoth"
                                               << "document-shared" << true;
}

// A spreadsheet batch without a document and ExecuteMacro=Refresh ran Access2Base's Refresh:
// another program's code, run in the user's name, reported as a success.
void TestLibreOffice::macroRunsOnlyWhereTheUserPutIt()
{
    QFETCH(bool, withDocument);
    QFETCH(QString, macro);
    QFETCH(QString, seen);
    QFETCH(bool, found);
    const QString document = withDocument ? path(QStringLiteral("first.ods")) : QString();
    // A new slot for each row. A kept one would still hold the document of an earlier row, and the
    // rows without a document would test nothing.
    ObjectRef slot;
    clearSeen();
    // The message must repeat the name just as the batch gave it.
    QCOMPARE(runExcel(slot, document, macro),
             found ? QString() : LibreOfficeText::macroNotFound(macro));
    // The fetched variable hides the method, hence this->. Three forms are expected: "" stays
    // empty, "seen:" gets the document's URL, and a fixed text such as "mine" becomes "mine" and a
    // line end.
    QCOMPARE(this->seen(), seen.isEmpty()     ? QString()
                           : seen == u"seen:" ? seen + FileUrl(document) + u'\n'
                                              : seen + u'\n');
}

void TestLibreOffice::emptyPathRunsApplicationMacros()
{
    // Without a document only the application's libraries are searched.
    ObjectRef word;
    QCOMPARE(m_runners.RunWordMacro(word, QString(), QStringLiteral("WriteSeen"), QString()),
             LibreOfficeText::macroNotFound(QStringLiteral("WriteSeen")));
    // The object exists although the macro was not found, so the next run goes to the same
    // instance.
    QVERIFY(word);
    // The user's own application library; the path of a later batch opens nothing.
    clearSeen();
    QCOMPARE(m_runners.RunWordMacro(word, path(QStringLiteral("first.ods")),
                                    QStringLiteral("Mine.WriteMine"), QString()),
             QString());
    QCOMPARE(seen(), QStringLiteral("mine\n"));
}

void TestLibreOffice::pathWithBlanksAndNonAsciiLetters()
{
    // In a URL "#" starts a fragment and "%20" stands for a blank. If the path were not escaped on
    // its way to the office, it would name a different file.
    const QString file = path(QStringLiteral("Mappe #1 für Prüfung %20.ods"));
    QVERIFY(QFile::copy(path(QStringLiteral("second.ods")), file));
    ObjectRef slot;
    clearSeen();
    QCOMPARE(runExcel(slot, file, QStringLiteral("WriteSeen")), QString());
    QCOMPARE(seen(), QStringLiteral("second:") + FileUrl(file) + u'\n');
}

void TestLibreOffice::unopenableFile_data()
{
    QTest::addColumn<QString>("name");
    // The content also says what to set up: null creates nothing, "dir" makes a directory, "keep"
    // expects the file from initTestCase, and other bytes are written to the file.
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("reason");     // empty: any reason
    QTest::newRow("missing") << "missing.ods" << QByteArray()
                             << QStringLiteral("The file does not exist");
    QTest::newRow("directory") << "folder.ods" << QByteArray("dir")
                               << QStringLiteral("It is not a file");
    QTest::newRow("password") << "password.ods" << QByteArray("keep")
                              << QStringLiteral("The document is protected by a password");
    // The bytes start like a ZIP package but no archive follows. The wording of the reason is left
    // open, so the case only asks that there is one.
    QTest::newRow("broken package")
        << "broken.ods" << QByteArray("PK\x03\x04 not a zip at all") << QString();
    // Named as it stands, not under the test's directory.
    QTest::newRow("Windows path")
        << "C:\\Data\\Book.xlsm" << QByteArray()
        << QStringLiteral("The file does not exist; C:\\Data\\Book.xlsm is a Windows path, but "
                          "Linux has no drive letters and separates folders with \"/\": name the "
                          "file by its Linux path, such as %1/Book.xlsm")
               .arg(QDir::homePath());
}

void TestLibreOffice::unopenableFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    // A backslash marks the Windows path, which must reach the runner unchanged. Other names are
    // placed in the temporary directory.
    const QString file = name.contains(u'\\') ? name : path(name);
    if (content == "keep") {
        QVERIFY(QFileInfo(file).isFile());
    } else if (content == "dir") {
        QVERIFY(QDir().mkpath(file));
    } else if (!content.isNull()) {
        // The file is closed at the end of this block, so its bytes are on disk before the office
        // tries to open it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    ObjectRef slot;
    clearSeen();
    const QString result = runExcel(slot, file, QStringLiteral("WriteSeen"));
    const QString prefix = QStringLiteral("Cannot open \"%1\": ").arg(file);
    QVERIFY2(result.startsWith(prefix), qPrintable(result));
    // Matters for the row without a fixed reason: the prefix alone, with nothing after it, would
    // not tell the user why.
    QVERIFY2(result.size() > prefix.size(), qPrintable(result));
    if (!reason.isEmpty())
        QCOMPARE(result, prefix + reason);
    // A document that cannot be opened still leaves an object behind, unlike an office that cannot
    // start.
    QVERIFY(slot);
    QCOMPARE(seen(), QString());
    // The slot is kept; the next run goes to Run in the same instance, with no document.
    QCOMPARE(runExcel(slot, path(QStringLiteral("first.ods")), QStringLiteral("WriteSeen")),
             LibreOfficeText::macroNotFound(QStringLiteral("WriteSeen")));
}

void TestLibreOffice::lockFileOfAnotherUserDoesNotStopTheRun()
{
    // What a user's own LibreOffice (or a killed one) leaves beside the document.
    const QString lock = path(QStringLiteral(".~lock.second.ods#"));
    {
        // The inner block closes the file, so the lock is complete on disk before the run.
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Someone Else,someone,otherhost,15.12.2026 08:00,file:///home/someone/.config/"
                   "libreoffice/4;");
    }
    ObjectRef slot;
    clearSeen();
    QCOMPARE(runExcel(slot, path(QStringLiteral("second.ods")), QStringLiteral("WriteSeen")),
             QString());
    QCOMPARE(seen(),
             QStringLiteral("second:") + FileUrl(path(QStringLiteral("second.ods"))) + u'\n');
    // Released first, so that the check also covers what closing the document does to the lock
    // file.
    slot.reset();
    QVERIFY(QFile::exists(lock)); // not ours to remove
    // Later cases open second.ods again and should not meet this lock.
    QFile::remove(lock);
}

void TestLibreOffice::officeThatCannotStartCreatesNoObject()
{
    // Objects share a running office. While m_excel holds one, the new object would use it and no
    // start would be tried.
    releaseKeptExcel();
    // Points to a folder that was never created, so there is no office program to run. 127 is the
    // status shells use for a command that was not found.
    const ScopedEnv installation("UNO_PATH", path(QStringLiteral("no-office")).toLocal8Bit());
    ObjectRef slot;
    QCOMPARE(runExcel(slot, path(QStringLiteral("first.ods")), QStringLiteral("WriteSeen")),
             QStringLiteral("LibreOffice could not be started (exit status 127)"));
    // The slot must stay empty, so that no object is kept which has no office behind it.
    QVERIFY(!slot);
}

void TestLibreOffice::killedOfficeIsRecoveredWithTheFirstDocument()
{
    releaseKeptExcel();
    const QSet<pid_t> before = OfficeChildren();
    ObjectRef slot;
    clearSeen();
    QCOMPARE(runExcel(slot, path(QStringLiteral("first.ods")), QStringLiteral("WriteSeen")),
             QString());
    // The difference leaves the process this case started. There must be exactly one, because the
    // next step kills it.
    const QSet<pid_t> started = OfficeChildren() - before;
    QCOMPARE(started.size(), 1);
    const pid_t office = *started.begin();
    // SIGKILL cannot be caught, so the office gets no chance to shut down or to tell its client.
    QCOMPARE(::kill(office, SIGKILL), 0);
    // Waits until the process is really gone, so that the next run meets a dead office and not one
    // that is still dying.
    QTRY_VERIFY(!OfficeChildren().contains(office));

    const ObjectRef kept = slot;
    // second.ods is named on purpose. The new office must load first.ods, the document the slot
    // began with, which the two equal lines below confirm.
    QCOMPARE(runExcel(slot, path(QStringLiteral("second.ods")), QStringLiteral("WriteSeen")),
             QString());
    QCOMPARE(slot, kept);
    const QString line = QStringLiteral("seen:") + FileUrl(path(QStringLiteral("first.ods")));
    QCOMPARE(seen(), line + u'\n' + line + u'\n');
    // One new process in total: the dead one was replaced, and no additional office was started.
    QCOMPARE((OfficeChildren() - before).size(), 1);
}

void TestLibreOffice::macroThatClosesItsDocument()
{
    ObjectRef slot;
    QCOMPARE(runExcel(slot, path(QStringLiteral("first.ods")), QStringLiteral("ClosesItself")),
             QString());
    // Its macros went with it; the application's are still there.
    QCOMPARE(runExcel(slot, QString(), QStringLiteral("WriteSeen")),
             LibreOfficeText::macroNotFound(QStringLiteral("WriteSeen")));
    QCOMPARE(runExcel(slot, QString(), QStringLiteral("Mine.WriteMine")), QString());
}

// A module that does not compile left the office's Basic so that the next compile, in
// any document of the shared office, often crashed it.
void TestLibreOffice::failedCompileDoesNotCrashTheNextBatch()
{
    // Two objects in one office, so that a failed compile through one can be followed by a compile
    // through the other.
    ObjectRef excel;
    ObjectRef word;
    QCOMPARE(
        runExcel(excel, path(QStringLiteral("first.ods")), QStringLiteral("Faulty.Broken.Bad")),
        LibreOfficeText::moduleDoesNotCompile(QStringLiteral("Faulty"), QStringLiteral("Broken")));
    // This compiles a module of My Macros right after the failure, in the office that both objects
    // share.
    QCOMPARE(m_runners.RunWordMacro(word, QString(), QStringLiteral("Mine.WriteMine"), QString()),
             QString());
    clearSeen();
    // The first object must still have its document, with the macros of the other modules working.
    QCOMPARE(runExcel(excel, QString(), QStringLiteral("WriteSeen")), QString());
    QCOMPARE(seen(), QStringLiteral("seen:") + FileUrl(path(QStringLiteral("first.ods"))) + u'\n');
}

void TestLibreOffice::watchdogEndsAMacroThatNeverReturns()
{
    releaseKeptExcel();
    const QSet<pid_t> before = OfficeChildren();
    ObjectRef slot;
    // Started and opened under the default limit, so that a slow machine cannot make
    // the load itself exceed the short one.
    QCOMPARE(runExcel(slot, path(QStringLiteral("first.ods")), QStringLiteral("WriteSeen")),
             QString());
    {
        // Set while the office is already running, so the limit has to be read for the run itself
        // and not just at the start.
        const ScopedEnv limit("QUORVANDELITH_MACRO_TIMEOUT", "2");
        const QSet<pid_t> started = OfficeChildren() - before;
        QCOMPARE(started.size(), 1);
        QCOMPARE(runExcel(slot, path(QStringLiteral("first.ods")), QStringLiteral("Hangs")),
                 LibreOfficeText::timeLimitExceeded(std::chrono::seconds(2)));
        // Checked without waiting: by the time the run returns its message, the office must
        // already have ended.
        QVERIFY(!OfficeChildren().contains(*started.begin()));
        // The comparison above has the same function on both sides. This one fixes the wording and
        // the "2 s" itself.
        QCOMPARE(LibreOfficeText::timeLimitExceeded(std::chrono::seconds(2)),
                 QStringLiteral("The macro timed out after 2 s; LibreOffice was ended"));
    }
    clearSeen();
    // The empty path names no document, so the line can only come from first.ods, loaded again in
    // a new office.
    QCOMPARE(runExcel(slot, QString(), QStringLiteral("WriteSeen")), QString());
    QCOMPARE(seen(), QStringLiteral("seen:") + FileUrl(path(QStringLiteral("first.ods"))) + u'\n');
}

void TestLibreOffice::savingMacroLeavesNoTrampolineInTheDocument()
{
    const QString file = path(QStringLiteral("saving.ods"));
    const QStringList modules = StoredBasicModules(file);
    // Makes sure the list read from the untouched file is right before it serves as the yardstick
    // after the save.
    QCOMPARE(modules, QStringList({"Extra.Module1", "Faulty.Broken", "Standard.Module1",
                                   "Standard.VbaModule"}));
    const QByteArray before = FileHash(file);
    ObjectRef slot;
    clearSeen();
    QCOMPARE(runExcel(slot, file, QStringLiteral("SavesAndWrites")), QString());
    // The macro writes this after store() has returned, so it did not stop at the save.
    QCOMPARE(seen(), QStringLiteral("stored\n"));
    QVERIFY(FileHash(file) != before); // the macro did store it
    // A module added to the document for the run would have been saved by store() and would show
    // here as an extra name.
    QCOMPARE(StoredBasicModules(file), modules);
}

void TestLibreOffice::releasingTheLastObjectEndsTheOffice()
{
    releaseKeptExcel();
    ObjectRef slot;
    QCOMPARE(runExcel(slot, path(QStringLiteral("second.ods")), QStringLiteral("WriteSeen")),
             QString());
    // The full set is enough here, without a difference, because releaseKeptExcel() has left no
    // office running.
    const QSet<pid_t> office = OfficeChildren();
    QCOMPARE(office.size(), 1);
    // A second object shares the office; releasing one leaves it to the other.
    ObjectRef other;
    QCOMPARE(runExcel(other, path(QStringLiteral("first.ods")), QStringLiteral("WriteSeen")),
             QString());
    QCOMPARE(OfficeChildren(), office);
    slot.reset();
    // If the first release ended the shared office, the other object would lose its document too.
    QCOMPARE(OfficeChildren(), office);
    clearSeen();
    QCOMPARE(runExcel(other, QString(), QStringLiteral("WriteSeen")), QString());
    QCOMPARE(seen(), QStringLiteral("seen:") + FileUrl(path(QStringLiteral("first.ods"))) + u'\n');
    other.reset();
    // Compared at once, without polling, so releasing the last object must not return before the
    // process has gone.
    QCOMPARE(OfficeChildren(), QSet<pid_t>());
}

// What the office reads from the profile we seed (ProfileSeeding.h): a setting written
// where the office does not look would be lost without a word.
void TestLibreOffice::officeRunsWithTheSeededSettings()
{
    using namespace css;
    // Each entry is a node path, a blank, a property name, "=" and the expected value. The loop
    // takes path and name from it and builds the same form again from what the office reports.
    const QStringList expected = {
        QStringLiteral("/org.openoffice.Office.Common/Misc UseLocking=false"),
        QStringLiteral("/org.openoffice.Office.Common/Cache/Font GlyphsCacheSize=50000"),
        QStringLiteral("/org.openoffice.Office.Common/Cache/Font TextRunsCacheSize=100"),
        QStringLiteral("/org.openoffice.Office.Calc/Filter/Import/VBA Load=true"),
        QStringLiteral("/org.openoffice.Office.Calc/Filter/Import/VBA Executable=true"),
        QStringLiteral("/org.openoffice.Office.Writer/Filter/Import/VBA Load=true"),
        QStringLiteral("/org.openoffice.Office.Writer/Filter/Import/VBA Executable=true"),
    };
    // A profile of its own: one seeded before would keep what an earlier build wrote.
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    // Must be set before the office starts, as that is when the profile is chosen. The order of
    // declaration also matters at the end: the office goes first, then the setting, then the
    // directory.
    const ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    QStringList read;
    LibreOfficeProcess office;
    try {
        office.ensureRunning();
        const auto provider = configuration::theDefaultProvider::get(office.context());
        for (const QString &setting : expected) {
            // For "/org.openoffice.Office.Common/Cache/Font GlyphsCacheSize=50000" the node is the
            // part before the blank and the name is GlyphsCacheSize. The 50000 is not used here,
            // only in the final comparison.
            const QString node = setting.section(u' ', 0, 0);
            const QString name = setting.section(u' ', 1).section(u'=', 0, 0);
            // Asks the running office for its own view of the node, not the file on disk.
            // UNO_QUERY_THROW turns a missing interface into an exception, which the handler below
            // reports as a failure.
            const uno::Reference<container::XNameAccess> access(
                provider->createInstanceWithArguments(
                    OUString("com.sun.star.configuration.ConfigurationAccess"),
                    sequenceOf<uno::Any>({uno::Any(
                        beans::NamedValue(OUString("nodepath"), uno::Any(toOUString(node))))})),
                uno::UNO_QUERY_THROW);
            const uno::Any value = access->getByName(toOUString(name));
            // The Any is tried as a boolean, then as an integer, where smaller integer types widen
            // to 64 bits. For any other type, or no value at all, the text stays "?" and the
            // comparison fails.
            bool flag = false;
            sal_Int64 number = 0;
            QString text = QStringLiteral("?");
            if (value >>= flag)
                text = flag ? QStringLiteral("true") : QStringLiteral("false");
            else if (value >>= number)
                text = QString::number(number);
            read << node + u' ' + name + u'=' + text;
        }
    } catch (const uno::Exception &error) {
        QFAIL(qPrintable(describeUnoException(error)));
    } catch (const Failure &failure) {
        QFAIL(qPrintable(failure.description()));
    }
    // Comparing the whole lists means a wrong value is reported together with its node and name.
    QCOMPARE(read, expected);
}

void TestLibreOffice::fixtureDocumentsUnchanged()
{
    // Runs after the other cases, so it covers their macros, the kill and the time limit. The file
    // name is given as the message, to tell which document changed.
    for (auto it = m_hashes.cbegin(); it != m_hashes.cend(); ++it)
        QVERIFY2(FileHash(path(it.key())) == it.value(), qPrintable(it.key()));
    QCOMPARE(
        StoredBasicModules(path(QStringLiteral("first.ods"))),
        QStringList({"Extra.Module1", "Faulty.Broken", "Standard.Module1", "Standard.VbaModule"}));
}

// Gives the test a QCoreApplication, so its own process needs no display. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLibreOffice)
#include "tst_libreoffice.moc"
