// The Word, Excel and Access objects in one real LibreOffice: each keeps its own documents
// and its own behaviour, and a restarted office gives every one of them its first
// document back.

#include "BaseFixture.h"
#include "LibreOfficeFixtures.h"
#include "LibreOfficeTestOffice.h"
#include "TestSupport.h"

#include "libreoffice/LibreOfficeBackend.h"
#include "libreoffice/LibreOfficeText.h"
#include "libreoffice/UnoText.h"
#include "platform/Failure.h"
#include "runners/OfficeRunners.h"
#include "schedule/OfficeSessions.h"
#include "store/FileNames.h"

#include <QTemporaryDir>

#include <csignal>

namespace {

// Must match the section header that init() writes into the batch file, because each run helper
// looks up its batch settings under this name.
const QString kSection = QStringLiteral("Batch 1");

} // namespace

// The fixture documents are built once in initTestCase() and shared by the tests, while the home,
// the runners and the office itself last for a single test. A run helper fills its slot in
// m_sessions on first use, and the file named then stays that type's first document until the slot
// is emptied. Tests therefore pass an empty file name to mean "whatever this type already has
// open".
class TestSharedOffice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void applicationsShareOneOfficeWithTheirOwnDocuments();
    void quitAndReleaseCloseOnlyTheirOwnDocuments();
    void restartedOfficeReopensEveryFirstDocument_data();
    void restartedOfficeReopensEveryFirstDocument();
    void reopenFailureIsReportedByItsOwnBatch();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QStringList seen() const;
    // The documents the office has open, as a macro of the Calc (or Writer) document sees
    // them: sorted URLs.
    QStringList openDocuments(bool askWriter = false);
    // Returns the failure text, so an empty string means that the macro ran. The same holds for
    // runWord() and runAccess().
    QString runExcel(const QString &file, const QString &macro)
    {
        return runners().RunExcelMacro(m_sessions.ExcelApp, file, macro, kSection);
    }
    QString runWord(const QString &file, const QString &macro)
    {
        return runners().RunWordMacro(m_sessions.WordApp, file, macro, kSection);
    }
    QString runAccess(const QString &file, const QString &macro)
    {
        return runners().RunAccessMacro(m_sessions.AccessApp, file, macro, kSection);
    }
    OfficeRunners &runners() { return *m_runners; }
    // One batch of each type, each naming its own file.
    void runOneOfEach();

    // Holds the fixtures and both output files. A test that needs a document to go missing works
    // on a copy, since the next test expects the originals.
    QTemporaryDir m_dir;
    QString m_seenFile;
    QString m_report;
    LibreOfficeRegistration m_registration;
    RecordingStatus m_status;
    std::unique_ptr<TempHome> m_home;
    // Built from m_status and m_home->store, so it is made after m_home and dropped before it.
    std::unique_ptr<OfficeRunners> m_runners;
    // Declared last and so destroyed first, while the runners and the backend registration still
    // exist.
    OfficeSessions m_sessions;
};

void TestSharedOffice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_seenFile = path(QStringLiteral("seen.txt"));
    m_report = path(QStringLiteral("report.txt"));
    // Builds a macro that appends one line, the tag, a colon and the URL of the document holding
    // the macro. With the tag "calc" in book.ods the line is "calc:" plus that file's URL, which
    // shows both the type and the document a batch really ran in.
    const auto writeSeen = [&](const QString &tag) {
        return QStringLiteral("Sub WriteSeen\n") +
               BasicAppendLine(m_seenFile, BasicString(tag + u':') +
                                               QStringLiteral(" & ThisComponent.getURL()")) +
               QStringLiteral("End Sub\n");
    };
    // Appends one "open:" line for each document on the desktop. The XModel test leaves out
    // components that are not documents and have no URL to ask for. The endless Hangs macro is
    // added to the same module for the watchdog case.
    const QString listDocuments =
        QStringLiteral("Sub ListDocuments\n"
                       "    Dim oEnum As Object, oDoc As Object\n"
                       "    oEnum = StarDesktop.getComponents().createEnumeration()\n"
                       "    Do While oEnum.hasMoreElements()\n"
                       "        oDoc = oEnum.nextElement()\n"
                       "        If HasUnoInterfaces(oDoc, \"com.sun.star.frame.XModel\") Then\n") +
        BasicAppendLine(m_seenFile, QStringLiteral("\"open:\" & oDoc.getURL()")) +
        QStringLiteral("        End If\n"
                       "    Loop\n"
                       "End Sub\n"
                       "\n") +
        BasicEndlessSub(QStringLiteral("Hangs"));
    LibreOfficeProcess builder;
    QString error;
    QVERIFY2(
        CreateFixtureDocument(
            builder, QStringLiteral("scalc"), QStringLiteral("calc8"),
            path(QStringLiteral("book.ods")),
            {{{}, QStringLiteral("Module1"), writeSeen(QStringLiteral("calc")) + listDocuments}},
            &error),
        qPrintable(error));
    QVERIFY2(
        CreateFixtureDocument(
            builder, QStringLiteral("swriter"), QStringLiteral("writer8"),
            path(QStringLiteral("letter.odt")),
            {{{}, QStringLiteral("Module1"), writeSeen(QStringLiteral("writer")) + listDocuments}},
            &error),
        qPrintable(error));
    // Creating the database can fail with either kind of exception; both are turned into a test
    // failure that carries the description.
    try {
        BaseFixture::create(builder.context(), path(QStringLiteral("db.odb")), m_report);
    } catch (const Failure &failure) {
        QFAIL(qPrintable(failure.description()));
    } catch (const css::uno::Exception &caught) {
        QFAIL(qPrintable(describeUnoException(caught)));
    }
    // Ends the office that built the fixtures before any test starts to count office processes.
    builder.close();
}

void TestSharedOffice::init()
{
    // The macros append to this file, so lines left by an earlier test would otherwise be read as
    // this one's.
    QFile::remove(m_seenFile);
    QFile::remove(m_report);
    m_home = std::make_unique<TempHome>();
    // Written afresh for each test, so that value counting starts over. The restart test depends
    // on this: its second Access run must give 2.
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=1\nPropertyValue 1=i1\n");
    m_runners = std::make_unique<OfficeRunners>(m_status, m_home->store);
}

void TestSharedOffice::cleanup()
{
    // Comes first, because the wait below can only succeed once the application objects have let
    // the office go.
    ShutdownOfficeSessions(m_sessions);
    // The last object's release ends the office.
    QTRY_VERIFY_WITH_TIMEOUT(OfficeChildren().isEmpty(), 10000);
    m_runners.reset();
    m_home.reset();
}

QStringList TestSharedOffice::seen() const
{
    // Gives the lines in the order the macros wrote them. Skipping empty parts drops the piece
    // that a closing newline would leave.
    return QString::fromUtf8(FileBytes(m_seenFile)).split(u'\n', Qt::SkipEmptyParts);
}

QStringList TestSharedOffice::openDocuments(bool askWriter)
{
    // Cleared before the listing and again after it, so that the list holds no WriteSeen lines and
    // a later seen() holds no "open:" lines. Anything the caller still wants from the file must be
    // read before this call.
    QFile::remove(m_seenFile);
    // The empty file name makes the macro run in that type's first document, so the type asked
    // should already have one.
    const QString result = askWriter ? runWord(QString(), QStringLiteral("ListDocuments"))
                                     : runExcel(QString(), QStringLiteral("ListDocuments"));
    // The failure text becomes the only element, so the caller's comparison fails and shows the
    // reason.
    if (!result.isEmpty())
        return {result};
    QStringList documents = seen();
    // Puts the list in a fixed order whatever order the desktop enumerates in; book.ods then comes
    // before letter.odt, as the expected lists have it.
    documents.sort();
    QFile::remove(m_seenFile);
    return documents;
}

void TestSharedOffice::runOneOfEach()
{
    QCOMPARE(runExcel(path(QStringLiteral("book.ods")), QStringLiteral("WriteSeen")), QString());
    QCOMPARE(runWord(path(QStringLiteral("letter.odt")), QStringLiteral("WriteSeen")), QString());
    QCOMPARE(runAccess(path(QStringLiteral("db.odb")), QStringLiteral("Report")), QString());
}

void TestSharedOffice::applicationsShareOneOfficeWithTheirOwnDocuments()
{
    QCOMPARE(runExcel(path(QStringLiteral("book.ods")), QStringLiteral("WriteSeen")), QString());
    // The process ids are kept, not just their number: an equal set later shows that the same
    // process is still running, where a count of 1 would also fit a restarted office.
    const QSet<pid_t> office = OfficeChildren();
    QCOMPARE(office.size(), 1);
    QCOMPARE(runWord(path(QStringLiteral("letter.odt")), QStringLiteral("WriteSeen")), QString());
    QCOMPARE(runAccess(path(QStringLiteral("db.odb")), QStringLiteral("Report")), QString());
    QCOMPARE(OfficeChildren(), office);
    // Later batches naming other files run in each type's first document.
    QCOMPARE(runWord(path(QStringLiteral("book.ods")), QStringLiteral("WriteSeen")), QString());
    // The two file names are swapped on purpose: Word is given the Calc file and Excel the Writer
    // file, and neither may be opened in place of the first document.
    QCOMPARE(runExcel(path(QStringLiteral("letter.odt")), QStringLiteral("WriteSeen")), QString());
    // One line for each WriteSeen run, in running order: calc, writer, then writer and calc again
    // from the swapped pair. The Access batch writes to the report file and adds nothing here.
    QCOMPARE(seen(), QStringList({QStringLiteral("calc:") + FileUrl(path("book.ods")),
                                  QStringLiteral("writer:") + FileUrl(path("letter.odt")),
                                  QStringLiteral("writer:") + FileUrl(path("letter.odt")),
                                  QStringLiteral("calc:") + FileUrl(path("book.ods"))}));
    QFile report(m_report);
    QVERIFY(report.open(QIODevice::ReadOnly));
    QVERIFY(report.readAll().contains("URL=" + FileUrl(path("db.odb")).toUtf8()));
    QCOMPARE(OfficeChildren(), office);
}

void TestSharedOffice::quitAndReleaseCloseOnlyTheirOwnDocuments()
{
    runOneOfEach();
    const QSet<pid_t> office = OfficeChildren();
    QCOMPARE(office.size(), 1);
    // The database is not expected in this list even while Access has it open, so the same list
    // must come back before and after Access quits.
    const QStringList both = {QStringLiteral("open:") + FileUrl(path("book.ods")),
                              QStringLiteral("open:") + FileUrl(path("letter.odt"))};
    QCOMPARE(openDocuments(), both);

    // Access's Quit closes its database only; the others go on in the same office.
    m_sessions.AccessApp->call(QStringLiteral("Quit"), {Variant::int16(2)});
    // Quit is called on the object but the slot still holds it; the reset gives up the reference.
    m_sessions.AccessApp.reset();
    QCOMPARE(OfficeChildren(), office);
    QCOMPARE(openDocuments(), both);

    // Releasing Word closes its document, unsaved.
    m_sessions.WordApp.reset();
    QCOMPARE(OfficeChildren(), office);
    // Asks through Calc, since Word's slot is empty now and a Word batch would need a new object.
    QCOMPARE(openDocuments(), QStringList{QStringLiteral("open:") + FileUrl(path("book.ods"))});

    // Releasing the last one ends the office.
    m_sessions.ExcelApp.reset();
    // Compared at once, without a waiting loop, so the office must be gone by the time the release
    // returns.
    QCOMPARE(OfficeChildren(), QSet<pid_t>());

    // A later batch starts an office again.
    QCOMPARE(runAccess(path(QStringLiteral("db.odb")), QStringLiteral("Report")), QString());
    QCOMPARE(OfficeChildren().size(), 1);
    // Differing process ids show a new office and not the old one still alive.
    QVERIFY(OfficeChildren() != office);
}

void TestSharedOffice::restartedOfficeReopensEveryFirstDocument_data()
{
    QTest::addColumn<bool>("watchdog"); // else killed
    QTest::newRow("killed") << false;
    QTest::newRow("ended by the watchdog") << true;
}

void TestSharedOffice::restartedOfficeReopensEveryFirstDocument()
{
    QFETCH(bool, watchdog);
    runOneOfEach();
    const QSet<pid_t> office = OfficeChildren();
    QCOMPARE(office.size(), 1);
    if (watchdog) {
        // The limit holds for this block only, so the batches after the restart run without it.
        // Its value of 2 must agree with the two seconds in the expected message.
        const ScopedEnv limit("QUORVANDELITH_MACRO_TIMEOUT", "2");
        QCOMPARE(runExcel(QString(), QStringLiteral("Hangs")),
                 LibreOfficeText::timeLimitExceeded(std::chrono::seconds(2)));
    } else {
        QCOMPARE(::kill(*office.begin(), SIGKILL), 0);
    }
    // The old process must be gone before the next batch, or that batch would not test a restart.
    QTRY_VERIFY_WITH_TIMEOUT(OfficeChildren().isEmpty(), 10000);

    // The next batch, of another type, starts the office; every object opens its first
    // document again.
    QFile::remove(m_seenFile);
    QCOMPARE(runWord(QString(), QStringLiteral("WriteSeen")), QString());
    QCOMPARE(seen(), QStringList{QStringLiteral("writer:") + FileUrl(path("letter.odt"))});
    const QSet<pid_t> restarted = OfficeChildren();
    QCOMPARE(restarted.size(), 1);
    QVERIFY(restarted != office);
    // Asked in Writer, before any Calc batch: Calc's document is open already.
    QCOMPARE(openDocuments(true),
             QStringList({QStringLiteral("open:") + FileUrl(path("book.ods")),
                          QStringLiteral("open:") + FileUrl(path("letter.odt"))}));
    QCOMPARE(runAccess(QString(), QStringLiteral("Report")), QString());
    // Only the end of the file is compared, so it does not matter what the test's first Access run
    // left there.
    QFile report(m_report);
    QVERIFY(report.open(QIODevice::ReadOnly));
    // The form was filled anew from the next counter, in the database opened again.
    QVERIFY2(report.readAll().endsWith("txtProperty1=2\ntxtProperty2=\ntxtProperty3=\nURL=" +
                                       FileUrl(path("db.odb")).toUtf8() + "\n"),
             qPrintable(m_report));
    QCOMPARE(OfficeChildren(), restarted);
}

// Another type's batch restarts the office while Writer's document is away: the Word
// batches say so until it is back, rather than running without it.
void TestSharedOffice::reopenFailureIsReportedByItsOwnBatch()
{
    // A copy is moved away instead of letter.odt itself, which the other tests need in its place.
    const QString copy = path(QStringLiteral("letter copy.odt"));
    const QString away = path(QStringLiteral("away.odt"));
    // QFile::copy() does not overwrite, so a copy left by a broken-off run has to go first.
    QFile::remove(copy);
    QVERIFY(QFile::copy(path(QStringLiteral("letter.odt")), copy));
    // The first Word batch of this test, so the copy becomes Word's first document.
    QCOMPARE(runWord(copy, QStringLiteral("WriteSeen")), QString());
    QCOMPARE(runExcel(path(QStringLiteral("book.ods")), QStringLiteral("WriteSeen")), QString());
    const QSet<pid_t> office = OfficeChildren();
    QCOMPARE(office.size(), 1);
    QCOMPARE(::kill(*office.begin(), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(OfficeChildren().isEmpty(), 10000);
    // Renamed after the office has ended and before any batch can restart it, so that reopening is
    // what meets the missing file.
    QVERIFY(QFile::rename(copy, away));

    // This batch restarts the office and must succeed, although Writer's document cannot be
    // reopened.
    QCOMPARE(runExcel(QString(), QStringLiteral("WriteSeen")), QString());
    const QString missing = LibreOfficeText::cannotOpen(copy, LibreOfficeText::FileDoesNotExist);
    QCOMPARE(runWord(QString(), QStringLiteral("WriteSeen")), missing);
    // Run a second time to show that the failure stays until the file is back and is not used up
    // by being reported once.
    QCOMPARE(runWord(QString(), QStringLiteral("WriteSeen")), missing);
    QVERIFY(QFile::rename(away, copy));
    QFile::remove(m_seenFile);
    // No new file name is given: the object still knows its first document and tries it again,
    // this time with success.
    QCOMPARE(runWord(QString(), QStringLiteral("WriteSeen")), QString());
    QCOMPARE(seen(), QStringList{QStringLiteral("writer:") + FileUrl(copy)});
    QFile::remove(copy);
}

QTEST_GUILESS_MAIN(TestSharedOffice)
#include "tst_sharedoffice.moc"
