// The Access runner against a real LibreOffice Base database made at test time.

#include "BaseFixture.h"
#include "LibreOfficeFixtures.h"
#include "LibreOfficeTestOffice.h"
#include "MsOfficeFixtures.h"
#include "TestSupport.h"

#include "libreoffice/LibreOfficeBackend.h"
#include "libreoffice/LibreOfficeProcess.h"
#include "libreoffice/LibreOfficeText.h"
#include "libreoffice/MacroRunner.h"
#include "libreoffice/UnoText.h"
#include "platform/Failure.h"
#include "platform/Watchdog.h"
#include "runners/OfficeRunners.h"
#include "schedule/OfficeSessions.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// The section whose keys run() uses. It must match the "[Batch 1]" header in the batch files
// written below, or the runner would look for its keys in the wrong place.
const QString kSection = QStringLiteral("Batch 1");
// Basic's own text; the office does not tell the line of an error raised in a nested call.
const QString kDivisionByZero = QStringLiteral("Division by zero.");

// Tests compare these lists before and after a run to tell whether the same process still serves,
// and count them to see that one office runs.
QList<pid_t> ourOffices()
{
    return OfficeChildren().values();
}

// The lines of the report for one run of the fixture's Report macro.
QStringList reportOf(const QStringList &boxes, const QString &odbPath)
{
    // With {"41", "Hello", ""} the lines are txtProperty1=41, txtProperty2=Hello, an empty
    // txtProperty3= and the URL. An empty list stands for a form that is not open, so a form with
    // three blank boxes must be given as three empty strings.
    QStringList lines;
    if (boxes.isEmpty())
        lines << BaseFixture::ClosedForm;
    for (int i = 0; i < boxes.size(); ++i)
        lines << QStringLiteral("txtProperty%1=%2").arg(i + 1).arg(boxes[i]);
    // The URL tells which database the macro ran in, so a run in the wrong file shows in the
    // comparison.
    lines << QStringLiteral("URL=") + FileUrl(odbPath);
    return lines;
}

} // namespace

// The tests run macros through run() against one database built in initTestCase(), each with its
// own home directory and report file. The Report macro appends what it sees in the form to that
// report, and the tests compare the text with reportOf(). A test that starts an office has to end
// it, because cleanup() waits for none to be left.
class TestAccessBase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRunFillsFormBeforeMacro_data();
    void firstRunFillsFormBeforeMacro();
    void laterRunKeepsInstanceAndDatabase();
    void formClosedByAMacroIsOpenedAgain();
    void macroFailures_data();
    void macroFailures();
    void formAndControls_data();
    void formAndControls();
    void databaseCannotBeOpened_data();
    void databaseCannotBeOpened();
    void macroStoringDatabaseStoresNothingOfOurs();
    void unreachableDataSource();
    void killedOfficeIsStartedAgain();
    void endlessMacroEndedByWatchdog();
    void quitEndsOffice();
    void scanWritesFailureToRunLog();
    // Stays last: Qt Test calls the slots in the order of their declaration, and this one checks
    // the database after the others have used it.
    void databaseFileUnchanged();

private:
    QStringList report() const;
    QString unreachablePath() const { return m_dir.filePath(QStringLiteral("unreachable.odb")); }
    QString run(ObjectRef &slot, const QString &path, const QString &macro);

    QTemporaryDir m_dir;
    QString m_odb;
    // The path is given to the fixture when it is built, so the macros in the database write to
    // it; it cannot change afterwards.
    QString m_report;
    // The database as first written, against which later states of the file are compared.
    QByteArray m_odbBytes;
    // Made in init() and dropped in cleanup(), so run() may be called only between the two.
    std::unique_ptr<TempHome> m_home;
    RecordingStatus m_status;
    LibreOfficeRegistration m_registration;
};

void TestAccessBase::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_odb = m_dir.filePath(QStringLiteral("fixture.odb"));
    m_report = m_dir.filePath(QStringLiteral("report.txt"));
    LibreOfficeProcess maker;
    // The calls report trouble by two kinds of exception. Both end as a test failure with the
    // office's text; a failing initTestCase() keeps the tests from running.
    try {
        maker.ensureRunning();
        BaseFixture::create(maker.context(), m_odb, m_report);
        // The same fixture, but its data source names a driver that does not exist: the file is a
        // proper database document whose connection fails.
        BaseFixture::create(maker.context(), unreachablePath(), m_report,
                            QStringLiteral("sdbc:nosuchdriver:nowhere"));
    } catch (const Failure &failure) {
        QFAIL(qPrintable(failure.description()));
    } catch (const css::uno::Exception &error) {
        QFAIL(qPrintable(toQString(error.Message)));
    }
    // This office is closed before the bytes are taken and before the tests begin to count
    // offices.
    maker.close();
    m_odbBytes = FileBytes(m_odb);
    // An empty snapshot would make the comparison in databaseFileUnchanged() worthless.
    QVERIFY(!m_odbBytes.isEmpty());
}

void TestAccessBase::init()
{
    // Runs write advanced counters back into the batch file, so a home shared between tests would
    // carry values over.
    m_home = std::make_unique<TempHome>();
    // The macro appends, so lines of an earlier test would otherwise stand before those of this
    // one.
    QFile::remove(m_report);
}

void TestAccessBase::cleanup()
{
    m_home.reset();
    // Every test ends its office; one left behind would hide the next test's.
    QTRY_VERIFY_WITH_TIMEOUT(ourOffices().isEmpty(), 10000);
}

// Splitting "a\nb\n" gives "a", "b" and an empty last part, which is dropped. One such part is
// removed at most, so a surplus blank line written by a macro still shows up as a difference.
QStringList TestAccessBase::report() const
{
    const QString text = QString::fromUtf8(FileBytes(m_report));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Returns an empty string on success and the failure's description otherwise. The runners object
// is new on each call; the caller's slot carries the office object from one run to the next, and a
// test that passes the same slot again tests a later run.
QString TestAccessBase::run(ObjectRef &slot, const QString &path, const QString &macro)
{
    OfficeRunners runners(m_status, m_home->store);
    return runners.RunAccessMacro(slot, path, macro, kSection);
}

void TestAccessBase::firstRunFillsFormBeforeMacro_data()
{
    // The lines below the section header, which the test itself puts in front.
    QTest::addColumn<QByteArray>("keys");
    // The text boxes as the macro saw them; an empty list where the form is expected to stay
    // closed.
    QTest::addColumn<QStringList>("boxes");
    // The keys "PropertyValue 1" to "PropertyValue 3" after the run.
    QTest::addColumn<QStringList>("valuesAfter");

    // A value of "i" and a number is a counter: the box gets 41 and the key is advanced to "i 42".
    // Plain text goes into its box and its key stays as it was.
    QTest::newRow("counter and text")
        << QByteArray("PropertyForm=1\nPropertyValue 1=i41\nPropertyValue 2=Hello\n")
        << QStringList{"41", "Hello", ""} << QStringList{"i 42", "Hello", ""};
    // -1 turns the form on just as 1 does. A capital "I41" is text and is not counted. The counter
    // i-3 shows -3 and becomes "i-2", where the minus sign takes the place of the space seen in "i
    // 42".
    QTest::newRow("three values")
        << QByteArray("PropertyForm=-1\nPropertyValue 1=a b\nPropertyValue 2=I41\n"
                      "PropertyValue 3=i-3\n")
        << QStringList{"a b", "I41", "-3"} << QStringList{"a b", "I41", "i-2"};
    // Reading stops at the missing second key, so the third value is neither shown nor advanced
    // and its key still holds "i5".
    QTest::newRow("gap ends the values")
        << QByteArray("PropertyForm=1\nPropertyValue 1=x\nPropertyValue 3=i5\n")
        << QStringList{"x", "", ""} << QStringList{"x", "", "i5"};
    // With the form off the counter is left alone too: the key stays "i7".
    QTest::newRow("form off") << QByteArray("PropertyForm=0\nPropertyValue 1=i7\n") << QStringList{}
                              << QStringList{"i7", "", ""};
}

void TestAccessBase::firstRunFillsFormBeforeMacro()
{
    QFETCH(QByteArray, keys);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, valuesAfter);
    m_home->write(FileNames::BatchFile, "[Batch 1]\n" + keys);

    OfficeSessions sessions;
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    QVERIFY(sessions.AccessApp);
    QCOMPARE(ourOffices().size(), 1);
    // The macro reports what the boxes held while it ran, so this fails if the form were filled
    // after the macro.
    QCOMPARE(report(), reportOf(boxes, m_odb));
    QStringList values;
    // The keys are read back through the store, since a run changes the file and not a copy held
    // here. A key that was never written reads as an empty string.
    for (int i = 1; i <= 3; ++i)
        values << m_home->store.GetProfileValue(kSection, QStringLiteral("PropertyValue %1").arg(i),
                                                FileNames::BatchFile);
    QCOMPARE(values, valuesAfter);
    ShutdownOfficeSessions(sessions);
}

void TestAccessBase::laterRunKeepsInstanceAndDatabase()
{
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=1\nPropertyValue 1=i41\n");
    OfficeSessions sessions;
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    // A second reference, to be compared with the slot after the next run.
    const ObjectRef first = sessions.AccessApp;
    const QList<pid_t> offices = ourOffices();

    // Another database named by a later batch is not opened: the first one stays current.
    const QString other = m_dir.filePath(QStringLiteral("other.odb"));
    // No file of that name was created, so an attempt to open it would fail the run. The macro is
    // named here with its library and module and in lower case, and still has to be found.
    QCOMPARE(run(sessions.AccessApp, other, QStringLiteral("standard.module1.report")), QString());
    QCOMPARE(sessions.AccessApp, first);
    QCOMPARE(ourOffices(), offices);
    // The first run shows 41 and leaves "i 42", which the second run shows. Both lines name m_odb
    // although the second run was given another path.
    QCOMPARE(report(), reportOf({"41", "", ""}, m_odb) + reportOf({"42", "", ""}, m_odb));

    // A batch without the form finds it as the last run left it.
    QFile::remove(m_report);
    // The new batch file has no counter, so the 42 reported next can only come from the form that
    // is still open.
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=0\n");
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    QCOMPARE(report(), reportOf({"42", "", ""}, m_odb));
    ShutdownOfficeSessions(sessions);
}

// An open form stays as the last run left it; one a macro closed is opened anew.
void TestAccessBase::formClosedByAMacroIsOpenedAgain()
{
    m_home->write(FileNames::BatchFile,
                  "[Batch 1]\nPropertyForm=1\nPropertyValue 1=i41\nPropertyValue 2=kept\n");
    OfficeSessions sessions;
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    // This batch has no second value. The box keeps "kept" from the run before, because a run
    // fills the boxes it has values for and does not clear the others.
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=1\nPropertyValue 1=i50\n");
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    // This run fills the form as well before its macro closes it, and so uses up a number of the
    // counter.
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("CloseForm")), QString());
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    // The counter gives 50 to the second report, 51 to the CloseForm run, which reports nothing,
    // and 52 to the last. The reopened form has lost "kept", hence the empty second box.
    QCOMPARE(report(), reportOf({"41", "kept", ""}, m_odb) + reportOf({"50", "kept", ""}, m_odb) +
                           reportOf({"52", "", ""}, m_odb));
    ShutdownOfficeSessions(sessions);
}

void TestAccessBase::macroFailures_data()
{
    QTest::addColumn<QString>("macro");
    QTest::addColumn<QString>("description");

    // A failure inside the macro comes back as Basic's message, while a macro that is not found is
    // named as the batch wrote it, with its module if it gave one.
    QTest::newRow("runtime error") << QStringLiteral("Failing") << kDivisionByZero;
    QTest::newRow("missing macro") << QStringLiteral("NoSuchMacro")
                                   << LibreOfficeText::macroNotFound(QStringLiteral("NoSuchMacro"));
    QTest::newRow("missing module")
        << QStringLiteral("Module9.Report")
        << LibreOfficeText::macroNotFound(QStringLiteral("Module9.Report"));
}

void TestAccessBase::macroFailures()
{
    QFETCH(QString, macro);
    QFETCH(QString, description);
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=1\nPropertyValue 1=i1\n");

    OfficeSessions sessions;
    QCOMPARE(run(sessions.AccessApp, m_odb, macro), description);
    // The counter was advanced before the macro ran.
    QCOMPARE(m_home->store.GetProfileValue(kSection, QStringLiteral("PropertyValue 1"),
                                           FileNames::BatchFile),
             QStringLiteral("i 2"));
    // The instance still serves the next run.
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    // The report starts with this run, so the failed one wrote nothing. The box shows the 2 left
    // by the failed run: a failure does not take the counter back.
    QCOMPARE(report(), reportOf({"2", "", ""}, m_odb));
    ShutdownOfficeSessions(sessions);
}

void TestAccessBase::formAndControls_data()
{
    QTest::addColumn<QString>("openName"); // given to OpenForm; none when empty
    QTest::addColumn<QString>("formName"); // given to Forms
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("description"); // of the first failure; empty for none

    const QString form = QStringLiteral("frmProperty");
    QTest::newRow("filled") << form << form << QStringLiteral("txtProperty3") << QString();
    QTest::newRow("names without case")
        << QStringLiteral("FRMPROPERTY") << QStringLiteral("frmproperty")
        << QStringLiteral("TXTPROPERTY2") << QString();
    // The message names the database. m_odb is already set here, since Qt Test calls this function
    // after initTestCase().
    QTest::newRow("missing form")
        << QStringLiteral("frmMissing") << QStringLiteral("frmMissing")
        << QStringLiteral("txtProperty1")
        << QStringLiteral("The form \"frmMissing\" does not exist in \"%1\"").arg(m_odb);
    // With no name for OpenForm the form exists in the database but is not among the open ones,
    // which is a different failure from a missing form.
    QTest::newRow("form not open") << QString() << form << QStringLiteral("txtProperty1")
                                   << QStringLiteral("The form \"frmProperty\" is not open");
    QTest::newRow("missing control")
        << form << form << QStringLiteral("txtProperty4")
        << QStringLiteral("The form \"frmProperty\" has no control \"txtProperty4\"");
}

// The members the runner uses, called on the object itself, and the failures that name
// what is missing.
void TestAccessBase::formAndControls()
{
    QFETCH(QString, openName);
    QFETCH(QString, formName);
    QFETCH(QString, control);
    QFETCH(QString, description);

    // Works on the object without the runner, so no batch file is involved and the test has to
    // call Quit itself.
    ObjectRef app = CreateObject(QStringLiteral("Access.Application"));
    QString failure;
    try {
        app->call(QStringLiteral("OpenCurrentDatabase"), {Variant(m_odb), Variant(false)});
        // The arguments go by position: the four missing ones keep the last value in sixth place.
        if (!openName.isEmpty())
            RequireObject(app->get(QStringLiteral("DoCmd")))
                ->call(QStringLiteral("OpenForm"),
                       {Variant(openName), Variant::missing(), Variant::missing(),
                        Variant::missing(), Variant::missing(), Variant::int16(1)});
        // A call without a member name but with an argument is the indexed access that Basic
        // writes as Forms("frmProperty"); the same form reaches a control below.
        const ObjectRef form = RequireObject(
            RequireObject(app->get(QStringLiteral("Forms")))->get(QString(), {Variant(formName)}));
        // A number is put in and text comes back, -7 as "-7", because the box holds text.
        form->put(QString(), {Variant(control)}, Variant::int32(-7));
        QCOMPARE(form->get(QString(), {Variant(control)}), Variant(QStringLiteral("-7")));
    } catch (const Failure &caught) {
        // The first failure skips the remaining calls. Its text is kept and compared after the
        // block, so rows that expect a failure and rows that expect none take the same path to
        // Quit.
        failure = caught.description();
    }
    QCOMPARE(failure, description);
    app->call(QStringLiteral("Quit"), {Variant::int16(2)});
    // Checked without waiting: the office has to be gone when Quit returns.
    QVERIFY(ourOffices().isEmpty());
}

void TestAccessBase::databaseCannotBeOpened_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    // An ODF package of another type: a zip whose first entry "mimetype" names it.
    QByteArray writer("PK\x03\x04", 4);
    // Fills the header fields that do not matter here. The name's length, 8 for "mimetype", then
    // lies at offset 4 + 22 = 26 as the zip format wants it, and the name starts at offset 30 with
    // the type right behind it.
    writer += QByteArray(22, '\0');
    writer += QByteArray("\x08\x00\x00\x00", 4);
    writer += "mimetypeapplication/vnd.oasis.opendocument.text";

    // A row without content makes the test write no file.
    QTest::newRow("missing") << QStringLiteral("missing.odb") << QByteArray()
                             << QStringLiteral("The file does not exist");
    QTest::newRow("empty path") << QString() << QByteArray()
                                << QStringLiteral("The file does not exist");
    // The path becomes the home directory itself.
    QTest::newRow("directory") << QStringLiteral(".") << QByteArray()
                               << QStringLiteral("It is not a file");
    QTest::newRow("not a zip") << QStringLiteral("text.odb") << QByteArray("just text\n")
                               << QStringLiteral("It is not a LibreOffice Base database");
    QTest::newRow("writer document") << QStringLiteral("writer.odb") << writer
                                     << QStringLiteral("It is not a LibreOffice Base database");
    // Access databases are told by their content, whatever their names.
    const QString access = QStringLiteral(
        "It is a Microsoft Access database, which LibreOffice Base cannot run; the batch needs "
        "it converted to a LibreOffice Base file (.odb)");
    QTest::newRow("access mdb") << QStringLiteral("orders.mdb") << AccessDatabaseHeader(false)
                                << access;
    QTest::newRow("access accdb") << QStringLiteral("orders.accdb") << AccessDatabaseHeader(true)
                                  << access;
    QTest::newRow("access renamed")
        << QStringLiteral("orders.odb") << AccessDatabaseHeader(true) << access;
    // Neither the extension nor words that also occur in an Access header make a file an Access
    // database.
    QTest::newRow("mdb name, other content")
        << QStringLiteral("notes.mdb") << QByteArray("Standard Jet DB, the notes\n")
        << QStringLiteral("It is not a LibreOffice Base database");
}

void TestAccessBase::databaseCannotBeOpened()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QString path;
    // An empty name has to stay an empty path and not become the home directory. Cleaning turns
    // "home/." into "home", so that the path in the expected message is the one passed to the run.
    if (!fileName.isEmpty())
        path = QDir::cleanPath(m_home->file(fileName));
    if (!content.isEmpty())
        m_home->write(fileName, content);
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=0\n");

    OfficeSessions sessions;
    QCOMPARE(run(sessions.AccessApp, path, QStringLiteral("Report")),
             LibreOfficeText::cannotOpen(path, reason));
    // The instance stays in the slot without a database; later runs say so.
    QVERIFY(sessions.AccessApp);
    // A good path does not help here: the database is opened on the slot's first run, and later
    // runs work with what that one left.
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")),
             QStringLiteral("RunMacro needs an open database"));
    // Neither run got as far as the macro.
    QVERIFY(!QFile::exists(m_report));
    ShutdownOfficeSessions(sessions);
}

// A macro may store its database; neither the scheduler's helper macros nor the values put
// into the form go into the file with it.
void TestAccessBase::macroStoringDatabaseStoresNothingOfOurs()
{
    // The macro overwrites the file it runs in, so it works on a copy and leaves the shared
    // database as it was.
    const QString copy = m_home->file(QStringLiteral("stored.odb"));
    QVERIFY(QFile::copy(m_odb, copy));
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=1\nPropertyValue 1=Marker\n");
    OfficeSessions sessions;
    QCOMPARE(run(sessions.AccessApp, copy, QStringLiteral("StoreDatabase")), QString());
    ShutdownOfficeSessions(sessions);
    const QByteArray stored = FileBytes(copy);
    // Shows that the macro did store. Without it the checks below would also pass on a file that
    // was never written.
    QVERIFY(stored != m_odbBytes);
    QCOMPARE(StoredBasicModules(copy), QStringList{QStringLiteral("Standard.Module1")});
    QProcess unzip;
    // The -p option writes the unpacked form files to standard output, where their text can be
    // searched; the package itself is compressed. The test needs the unzip program on the machine.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), copy, QStringLiteral("forms/*")});
    QVERIFY(unzip.waitForFinished(10000));
    const QByteArray forms = unzip.readAllStandardOutput();
    // Proves that the form's content was really read, which gives the missing "Marker" its
    // meaning.
    QVERIFY(forms.contains("txtProperty1"));
    QVERIFY(!forms.contains("Marker"));
}

// A database whose data source cannot be reached is not open: the run fails with the
// office's reason, and later runs find no database.
void TestAccessBase::unreachableDataSource()
{
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=0\n");
    const QByteArray before = FileBytes(unreachablePath());
    OfficeSessions sessions;
    const QString result = run(sessions.AccessApp, unreachablePath(), QStringLiteral("Report"));
    // With an empty reason the text ends where the reason would begin, so it serves as the fixed
    // start of the message. The rest comes from the office and is checked for the data source
    // alone.
    const QString prefix = LibreOfficeText::cannotOpen(unreachablePath(), QString());
    // The office's reason names the data source.
    QVERIFY2(result.startsWith(prefix) && result.contains(QLatin1String("sdbc:nosuchdriver")),
             qPrintable(result));
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")),
             QStringLiteral("RunMacro needs an open database"));
    QVERIFY(!QFile::exists(m_report));
    ShutdownOfficeSessions(sessions);
    // The failed attempt must not have written to the file either.
    QCOMPARE(FileBytes(unreachablePath()), before);
}

void TestAccessBase::killedOfficeIsStartedAgain()
{
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=1\nPropertyValue 1=i1\n");
    OfficeSessions sessions;
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    const QList<pid_t> before = ourOffices();
    QCOMPARE(before.size(), 1);
    ::kill(before.first(), SIGKILL);
    // The signal takes effect a little later, so the test waits until the process has left the
    // list before it runs the next macro.
    QTRY_VERIFY_WITH_TIMEOUT(!ourOffices().contains(before.first()), 10000);

    // The same object opens the same database in a new office and fills the form again.
    const ObjectRef kept = sessions.AccessApp;
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    QCOMPARE(sessions.AccessApp, kept);
    QCOMPARE(ourOffices().size(), 1);
    // The new office shows 2, the counter advanced by the run before the kill: the values live in
    // the batch file and survive the office.
    QCOMPARE(report(), reportOf({"1", "", ""}, m_odb) + reportOf({"2", "", ""}, m_odb));
    ShutdownOfficeSessions(sessions);
}

void TestAccessBase::endlessMacroEndedByWatchdog()
{
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=1\nPropertyValue 1=i1\n");
    OfficeSessions sessions;
    // Opens the database and the form first, so the short limit below applies to an office that is
    // already running.
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());

    const std::chrono::seconds limit(3);
    // The limit is set for this one run. It is removed before the result is compared, because a
    // failing comparison leaves the function and would leave the limit to later tests.
    qputenv("QUORVANDELITH_MACRO_TIMEOUT", QByteArray::number(qint64(limit.count())));
    const QString endless = run(sessions.AccessApp, m_odb, QStringLiteral("Endless"));
    qunsetenv("QUORVANDELITH_MACRO_TIMEOUT");
    QCOMPARE(endless, LibreOfficeText::timeLimitExceeded(limit));

    // The next run starts the office again with the database and fills the form anew.
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    QCOMPARE(ourOffices().size(), 1);
    // The endless run took the counter's 2 and reported nothing, so the reports show 1 and 3.
    QCOMPARE(report(), reportOf({"1", "", ""}, m_odb) + reportOf({"3", "", ""}, m_odb));
    ShutdownOfficeSessions(sessions);
}

void TestAccessBase::quitEndsOffice()
{
    m_home->write(FileNames::BatchFile, "[Batch 1]\nPropertyForm=1\nPropertyValue 1=text\n");
    OfficeSessions sessions;
    QCOMPARE(run(sessions.AccessApp, m_odb, QStringLiteral("Report")), QString());
    // Keeps the object alive after the shutdown has emptied the slot.
    const ObjectRef app = sessions.AccessApp;
    QCOMPARE(ourOffices().size(), 1);

    ShutdownOfficeSessions(sessions);
    QVERIFY(!sessions.AccessApp);
    // No waiting here: the shutdown returns once the office has ended.
    QVERIFY(ourOffices().isEmpty());
    // An object still held elsewhere has quit for good.
    try {
        app->call(QStringLiteral("OpenCurrentDatabase"), {Variant(m_odb), Variant(false)});
        QFAIL("a call after Quit succeeded");
    } catch (const Failure &failure) {
        QCOMPARE(failure.description(), LibreOfficeText::Closed);
    }
    // The refused call must not have started a new office.
    QVERIFY(ourOffices().isEmpty());
}

// Runs the program itself with --scan in a process of its own, with this test's home and a
// separate cache, and then reads the report, the batch file and the run log it leaves.
void TestAccessBase::scanWritesFailureToRunLog()
{
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    QByteArray days;
    // Names all seven days, from "ExecuteDay 1=1" to "ExecuteDay 7=7", so that the batches are due
    // whatever day the test runs; the start time 00:00 does the same for the hour.
    for (int day = 1; day <= 7; ++day)
        days += QByteArray("ExecuteDay ") + QByteArray::number(day) + '=' +
                QByteArray::number(day) + "\r\n";
    const QByteArray odb = QFile::encodeName(m_odb);
    // The first batch succeeds and the second fails, which shows both outcomes in the log of a
    // single scan.
    m_home->write(FileNames::BatchFile,
                  "[Batch 1]\r\nType=MSACCESS\r\nPathAndDB=" + odb +
                      "\r\nExecuteMacro=Report\r\nStartTime=00:00\r\nPropertyForm=1\r\n"
                      "PropertyValue 1=i9\r\n" +
                      days + "[Batch 2]\r\nType=MSACCESS\r\nPathAndDB=" + odb +
                      "\r\nExecuteMacro=Failing\r\nStartTime=00:00\r\n" + days);

    QProcess scan;
    StartProgram(scan, m_home->path(), cache.path(), {QStringLiteral("--scan")});
    QVERIFY2(scan.waitForFinished(90000), "the scan did not end");
    QCOMPARE(scan.exitStatus(), QProcess::NormalExit);

    QCOMPARE(report(), reportOf({"9", "", ""}, m_odb));
    // The log keeps a failure in the batch's section under the macro's name. The batch that
    // succeeded has no text there, as the next check shows.
    QCOMPARE(m_home->store.GetProfileValue(QStringLiteral("Batch 2"), QStringLiteral("Failing"),
                                           FileNames::RunLog),
             kDivisionByZero);
    QCOMPARE(m_home->store.GetProfileValue(kSection, QStringLiteral("Report"), FileNames::RunLog),
             QString());
    QCOMPARE(m_home->store.GetProfileValue(kSection, QStringLiteral("PropertyValue 1"),
                                           FileNames::BatchFile),
             QStringLiteral("i 10"));
    // Nothing of the scan's office, whose profile lies in that cache, outlives it.
    QVERIFY(QDir(cache.filePath(QStringLiteral("quorvandelith/libreoffice"))).exists());
    QVERIFY(ProcessesWithArgument(cache.path()).isEmpty());
}

void TestAccessBase::databaseFileUnchanged()
{
    // Runs filled the form and ran macros in it; the file is what the fixture wrote, and
    // no lock or backup file stands beside it.
    QCOMPARE(FileBytes(m_odb), m_odbBytes);
    // Hidden files are listed because LibreOffice's lock files begin with a dot. The filter then
    // leaves the files with "fixture" in their names, and so passes over the report and the second
    // database in the same directory.
    const QStringList beside = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(beside.filter(QStringLiteral("fixture")), QStringList{QStringLiteral("fixture.odb")});
}

// Runs without a GUI application object, so this test needs no display of its own.
QTEST_GUILESS_MAIN(TestAccessBase)
#include "tst_accessbase.moc"
