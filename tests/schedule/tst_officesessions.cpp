/*
 * Tests how office applications are opened by a batch and let go at shutdown, with a recording
 * backend in place of the real programs. The backend and the status object write to one shared
 * AutomationLog, so the tests can check the order of events across both. Scheduler::ExecuteBatch
 * is called directly on a record filled in by the test, and its results are read from the session
 * slots and the run log. Every test row starts with a new home directory, log and backend.
 */
#include "BatchHome.h"
#include "RecordingAutomation.h"

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Shell.h"
#include "runners/OfficeRunners.h"
#include "schedule/OfficeSessions.h"
#include "schedule/Scheduler.h"
#include "store/ProfileStore.h"

#include <QtTest>

#include <optional>

namespace {

// Answers each prompt with Ok at once, so a message can't hold up a test that nobody is watching.
class NoMessages final : public MessageSink {
public:
    int show(const QString &prompt, int) override
    {
        shown.append(prompt);
        return Ok;
    }
    QStringList shown;
};

// Keeps the command lines instead of starting them, which lets dispatch() show that an office
// batch never becomes a process.
class NoLaunches final : public ProcessLauncher {
public:
    void Shell(const QString &commandLine) override { started.append(commandLine); }
    QStringList started;
};

} // namespace

class TestOfficeSessions : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every row, not just once per slot. The log has to exist before the
    // backend that writes to it, and a new one also drops the failures set with failOn by an
    // earlier row.
    void init()
    {
        m_home.emplace();
        QVERIFY(m_home->isValid());
        m_log = std::make_shared<AutomationLog>();
        m_backend.emplace(m_log);
    }
    // Also runs after a failed row. The backend may be gone already, since dispatch() resets it in
    // some rows; a second reset does nothing.
    void cleanup()
    {
        m_backend.reset();
        m_home.reset();
    }

    void shutdown_data()
    {
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("word");
        QTest::addColumn<bool>("excel");
        QTest::addColumn<bool>("quitFails");
        QTest::addColumn<QStringList>("expected");

        // The expected text holds the argument's type as well as its value, so the comparison
        // covers both.
        const QString quit = QStringLiteral("Access.Application.call Quit(Int16 2)");
        const QString access = QStringLiteral("release Access.Application");
        const QString word = QStringLiteral("release Word.Application");
        const QString excel = QStringLiteral("release Excel.Application");
        QTest::newRow("all three")
            << true << true << true << false << QStringList{quit, access, word, excel};
        // The same lines as when Quit works: its error must neither escape nor keep the three
        // objects from being released.
        QTest::newRow("Quit fails")
            << true << true << true << true << QStringList{quit, access, word, excel};
        // With no Access session there is nothing to ask to quit, so the releases come alone.
        QTest::newRow("no Access") << false << true << true << false << QStringList{word, excel};
        QTest::newRow("Access only")
            << true << false << false << false << QStringList{quit, access};
        QTest::newRow("none") << false << false << false << false << QStringList{};
    }

    // Access is asked to quit without saving; Word and Excel are only released, after it.
    void shutdown()
    {
        QFETCH(bool, access);
        QFETCH(bool, word);
        QFETCH(bool, excel);
        QFETCH(bool, quitFails);
        QFETCH(QStringList, expected);

        OfficeSessions sessions;
        if (access)
            sessions.AccessApp = CreateObject(QStringLiteral("Access.Application"));
        if (word)
            sessions.WordApp = CreateObject(QStringLiteral("Word.Application"));
        if (excel)
            sessions.ExcelApp = CreateObject(QStringLiteral("Excel.Application"));
        // Set after the object is created and before the shutdown, so the only call to fail is the
        // Quit under test.
        if (quitFails)
            m_log->failOn(QStringLiteral("Access.Application"), QStringLiteral("Quit"),
                          QStringLiteral("Access has gone"));
        // Marks the end of the set-up, so that lines logged while the objects were created stay
        // out of the comparison.
        const qsizetype mark = m_log->lines().size();

        ShutdownOfficeSessions(sessions);
        QCOMPARE(m_log->linesFrom(mark), expected);
        // The slots must be empty afterwards as well, or the sessions would go on holding objects
        // that were shut down.
        QVERIFY(!sessions.AccessApp);
        QVERIFY(!sessions.WordApp);
        QVERIFY(!sessions.ExcelApp);
    }

    // The mixed case of MsAccess and msexcelvba is deliberate test input: the type has to match in
    // any case. An empty runLog means that no entry may be written.
    void dispatch_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("backend");
        QTest::addColumn<QString>("runLog"); // the entry written, if any

        QTest::newRow("Access without backend")
            << "MsAccess" << false << "Cannot create object 'Access.Application'";
        QTest::newRow("Word without backend")
            << "MSWORDVBA" << false << "Cannot create object 'Word.Application'";
        QTest::newRow("Excel without backend")
            << "msexcelvba" << false << "Cannot create object 'Excel.Application'";
        QTest::newRow("Access") << "MSACCESS" << true << "";
        QTest::newRow("Word") << "MSWORDVBA" << true << "";
        QTest::newRow("Excel") << "MSEXCELVBA" << true << "";
    }

    // ExecuteBatch hands each Office type to its runner and slot, and logs what fails.
    void dispatch()
    {
        QFETCH(QString, type);
        QFETCH(bool, backend);
        QFETCH(QString, runLog);

        // init() has just made a backend; without it CreateObject fails, and that error text is
        // what the run log must hold.
        if (!backend)
            m_backend.reset();
        ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(3, 0)));
        // Given the same log as the backend, so pointer changes and automation calls form one
        // sequence.
        RecordingStatus status(m_log);
        NoMessages messages;
        NoLaunches launcher;
        OfficeRunners runners(status, m_home->store);
        OfficeSessions sessions;
        Scheduler scheduler(m_home->store, clock, status, messages, launcher, runners, sessions);
        // A reference to the scheduler's own record, so these assignments set what ExecuteBatch
        // will run, with no batch file read.
        BatchRecord &batch = scheduler.batchRecord();
        batch.BatchSection = QStringLiteral("Batch 1");
        batch.Type = type;
        batch.ExecuteMacro = QStringLiteral("Nightly");
        scheduler.ExecuteBatch();

        // A failure is stored under the batch's section, with the macro's name as the key and the
        // error text as the value.
        QCOMPARE(m_home->store.GetProfileValue(QStringLiteral("Batch 1"), QStringLiteral("Nightly"),
                                               FileNames::RunLog),
                 runLog);
        const QString upper = type.toUpper();
        // Checks all three slots each time: the right one is filled and the other two stay empty.
        // Without a backend all three must be empty.
        QCOMPARE(bool(sessions.AccessApp), backend && upper == QLatin1String("MSACCESS"));
        QCOMPARE(bool(sessions.WordApp), backend && upper == QLatin1String("MSWORDVBA"));
        QCOMPARE(bool(sessions.ExcelApp), backend && upper == QLatin1String("MSEXCELVBA"));
        QVERIFY(launcher.started.isEmpty());
        // The pointer is put back last, after a failure as well as a success. This has to be
        // checked before the shutdown below, which adds lines of its own.
        QCOMPARE(m_log->lines().last(), QStringLiteral("MousePointer 0"));
        ShutdownOfficeSessions(sessions);
    }

    // Here Access itself opens and only the macro fails, unlike the rows of dispatch() where the
    // object can't be created.
    void failedMacroIsLogged()
    {
        m_log->failOn(QStringLiteral("DoCmd"), QStringLiteral("RunMacro"),
                      QStringLiteral("The macro 'Nightly' was not found"));
        ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(3, 0)));
        RecordingStatus status(m_log);
        NoMessages messages;
        NoLaunches launcher;
        OfficeRunners runners(status, m_home->store);
        OfficeSessions sessions;
        Scheduler scheduler(m_home->store, clock, status, messages, launcher, runners, sessions);
        // Replaces the whole record by position, so the values must follow the order of
        // BatchRecord's fields.
        scheduler.batchRecord() = {QStringLiteral("Batch 2"), QStringLiteral("MSACCESS"), 0,
                                   QStringLiteral("/data/a.odb"), QStringLiteral("Nightly")};
        scheduler.ExecuteBatch();
        QCOMPARE(m_home->store.GetProfileValue(QStringLiteral("Batch 2"), QStringLiteral("Nightly"),
                                               FileNames::RunLog),
                 QStringLiteral("The macro 'Nightly' was not found"));
        // A failed macro doesn't close Access: the session stays in its slot until the shutdown.
        QVERIFY(sessions.AccessApp);
        ShutdownOfficeSessions(sessions);
    }

private:
    // Optional, so that init() can build a new one for each row and cleanup() can end it at a set
    // point.
    std::optional<BatchHome> m_home;
    // Shared because the test goes on reading the log after the backend has been reset.
    std::shared_ptr<AutomationLog> m_log;
    // While this holds a backend, CreateObject succeeds; resetting it is how a test plays a
    // machine without the office programs.
    std::optional<RecordingBackend> m_backend;
};

QTEST_GUILESS_MAIN(TestOfficeSessions)
#include "tst_officesessions.moc"
