/*
 * Checks the Word and Excel macro runs with one set of tests, since both are expected to make the
 * same calls apart from two names. Each test takes a flag for the application, builds the expected
 * log lines from a Twin and compares them with what the recording backend and status wrote. The
 * first run creates the application, opens the file and fills the slot; a later run with the slot
 * set only runs the macro. The slot is therefore kept between the runs of one test and emptied
 * between tests.
 */
#include "BatchHome.h"
#include "RecordingAutomation.h"

#include "runners/OfficeRunners.h"

#include <QtTest>

#include <optional>

namespace {

const QString kMacro = QStringLiteral("Nightly");
const QString kFirstFile = QStringLiteral("/docs/first.odt");
const QString kSecondFile = QStringLiteral("/docs/second.odt");

// The twins differ only in the application and the collection that opens the file.
struct Twin {
    QString app;
    QString collection;
};

Twin twin(bool excel)
{
    // The names are compared as text with the recorded calls, so the lower-case "workbooks" has to
    // stay as the runner spells it.
    return excel ? Twin{QStringLiteral("Excel.Application"), QStringLiteral("workbooks")}
                 : Twin{QStringLiteral("Word.Application"), QStringLiteral("Documents")};
}

// Without a file even the collection is not fetched, so both lines drop out together.
QStringList opening(const Twin &t, const QString &file)
{
    if (file.isEmpty())
        return {};
    return {QStringLiteral("%1.get %2()").arg(t.app, t.collection),
            QStringLiteral("%1.call Open(Text '%2')").arg(t.collection, file)};
}

// Alerts are off only while the macro runs, and Visible is set last. The macro's name is written
// out here and has to match kMacro.
QStringList macroRun(const Twin &t)
{
    return {QStringLiteral("%1.put DisplayAlerts() = Boolean False").arg(t.app),
            QStringLiteral("%1.call Run(Text 'Nightly')").arg(t.app),
            QStringLiteral("%1.put DisplayAlerts() = Boolean True").arg(t.app),
            QStringLiteral("%1.put Visible() = Boolean True").arg(t.app)};
}

QStringList firstRun(const Twin &t, const QString &file)
{
    return QStringList{QStringLiteral("MousePointer 11"), QStringLiteral("CreateObject ") + t.app} +
           opening(t, file) + macroRun(t) + QStringList{QStringLiteral("MousePointer 0")};
}

// Takes no file, because a run that finds the slot set does not open one, whatever path it is
// given.
QStringList laterRun(const Twin &t)
{
    return QStringList{QStringLiteral("MousePointer 11")} + macroRun(t) +
           QStringList{QStringLiteral("MousePointer 0")};
}

} // namespace

class TestDocumentRunners : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_home.emplace();
        QVERIFY(m_home->isValid());
        m_log = std::make_shared<AutomationLog>();
        m_backend.emplace(m_log);
        m_status.emplace(m_log);
        m_runners.emplace(*m_status, m_home->store);
        m_slot.reset();
    }
    // The slot goes first, so that the application object is released before the backend that
    // supplied it.
    void cleanup()
    {
        m_slot.reset();
        m_runners.reset();
        m_status.reset();
        m_backend.reset();
        m_home.reset();
    }

    void firstRunThenLaterRun_data() { twins(); }
    // Only the file of the first run is ever opened; later files are not.
    void firstRunThenLaterRun()
    {
        QFETCH(bool, excel);
        // The same text serves both applications, since path, macro and section reach the runner
        // as arguments. It is compared again at the end to show that the runs leave the batch file
        // unchanged.
        const QByteArray batch = "[Batch 1]\nType=MSWORDVBA\nPathAndDB=/docs/first.odt\n";
        m_home->writeBatchFile(batch);
        QCOMPARE(run(excel, kFirstFile), QString());
        QCOMPARE(m_log->lines(), firstRun(twin(excel), kFirstFile));
        QVERIFY(m_slot);

        const ObjectRef first = m_slot;
        const qsizetype mark = m_log->lines().size();
        QCOMPARE(run(excel, kSecondFile), QString());
        QCOMPARE(m_log->linesFrom(mark), laterRun(twin(excel)));
        QCOMPARE(m_slot, first);
        QCOMPARE(m_home->batchFile(), batch);
    }

    void emptyPathOpensNothing_data() { twins(); }
    void emptyPathOpensNothing()
    {
        QFETCH(bool, excel);
        // The empty path skips the opening but still creates the application and sets the slot.
        // That is why the second run below does not open its file either, although it is the first
        // one named.
        QCOMPARE(run(excel, QString()), QString());
        QCOMPARE(m_log->lines(), firstRun(twin(excel), QString()));

        const qsizetype mark = m_log->lines().size();
        QCOMPARE(run(excel, kSecondFile), QString());
        QCOMPARE(m_log->linesFrom(mark), laterRun(twin(excel)));
    }

    void failurePoints_data()
    {
        QTest::addColumn<bool>("excel");
        QTest::addColumn<QString>("object"); // "app" stands for the application
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("occurrence");

        for (const bool excel : {false, true}) {
            const char *name = excel ? "Excel" : "Word";
            const Twin t = twin(excel);
            // Returns a pointer because a lambda's deduced return type would drop the reference
            // that addRow gives, and a QTestData cannot be copied.
            const auto row = [&](const char *point) {
                return &QTest::addRow("%s %s", name, point);
            };
            *row("CreateObject") << excel << "CreateObject" << t.app << 1;
            *row("collection") << excel << t.app << t.collection << 1;
            *row("Open") << excel << t.collection << "Open" << 1;
            *row("DisplayAlerts False") << excel << t.app << "DisplayAlerts" << 1;
            *row("Run") << excel << t.app << "Run" << 1;
            *row("DisplayAlerts True") << excel << t.app << "DisplayAlerts" << 2;
            *row("Visible") << excel << t.app << "Visible" << 1;
        }
    }

    // The first failure ends the run with its description: what was done stays done,
    // Visible is set only after a run that succeeded, the pointer is restored, and the next
    // run goes straight to the macro in the same instance.
    void failurePoints()
    {
        QFETCH(bool, excel);
        QFETCH(QString, object);
        QFETCH(QString, member);
        QFETCH(int, occurrence);

        const QString description = QStringLiteral("Failed: ") + member;
        m_log->failOn(object, member, description, occurrence);
        QCOMPARE(run(excel, kFirstFile), description);

        const QStringList full = firstRun(twin(excel), kFirstFile);
        // Steps through the full list until the call has been seen occurrence times. For the
        // second DisplayAlerts the matches are at indexes 4 and 6, so seven lines are expected and
        // then the pointer's reset. Each row must name a call that the list holds that often, or
        // the loop finds no end.
        qsizetype failed = -1;
        for (int seen = 0; seen < occurrence;) {
            ++failed;
            if (AutomationLog::lineMatches(full[failed], object, member))
                ++seen;
        }
        QCOMPARE(m_log->lines(), full.mid(0, failed + 1) + QStringList{"MousePointer 0"});
        const bool created = object != QLatin1String("CreateObject");
        QCOMPARE(bool(m_slot), created);

        m_log->clearRules();
        const qsizetype mark = m_log->lines().size();
        QCOMPARE(run(excel, kSecondFile), QString());
        // Only after a failed CreateObject is the slot empty, and the second run then creates the
        // application and opens second.odb. After a failed Open the slot is set, so no file is
        // opened any more.
        QCOMPARE(m_log->linesFrom(mark),
                 created ? laterRun(twin(excel)) : firstRun(twin(excel), kSecondFile));
    }

    void withoutBackend_data() { twins(); }
    void withoutBackend()
    {
        QFETCH(bool, excel);
        // Removing the backend makes the creation itself fail, so the slot stays empty and only
        // the status has lines in the log.
        m_backend.reset();
        QCOMPARE(run(excel, kFirstFile),
                 QStringLiteral("Cannot create object '%1'").arg(twin(excel).app));
        QVERIFY(!m_slot);
        QCOMPARE(m_log->lines(), (QStringList{"MousePointer 11", "MousePointer 0"}));
    }

private:
    // Shared by the data functions of the tests that need nothing but the flag; the columns and
    // rows go to whichever test is being prepared.
    static void twins()
    {
        QTest::addColumn<bool>("excel");
        QTest::newRow("Word") << false;
        QTest::newRow("Excel") << true;
    }

    QString run(bool excel, const QString &file)
    {
        // Both runners take the same arguments and share m_slot, which is sound because a test row
        // uses one application throughout.
        const QString section = QStringLiteral("Batch 1");
        return excel ? m_runners->RunExcelMacro(m_slot, file, kMacro, section)
                     : m_runners->RunWordMacro(m_slot, file, kMacro, section);
    }

    std::optional<BatchHome> m_home;
    std::shared_ptr<AutomationLog> m_log;
    std::optional<RecordingBackend> m_backend;
    std::optional<RecordingStatus> m_status;
    std::optional<OfficeRunners> m_runners;
    ObjectRef m_slot;
};

QTEST_GUILESS_MAIN(TestDocumentRunners)
#include "tst_documentrunners.moc"
