#include "history/RunHistory.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

RunRecord run(const QString &section, const QDateTime &start, const QString &failure = {})
{
    return RunRecord{section, QStringLiteral("DOS"), QString(), QStringLiteral("job.sh"),
                     start,   start.addSecs(5),      failure};
}

const QDateTime Monday(QDate(2026, 12, 14), QTime(8, 0));

} // namespace

class TestRunHistory : public QObject {
    Q_OBJECT
private slots:
    void recordsAndReadsBack();
    void keepsOnlyTheLastRunsOfEachBatch();
    void secondConnectionSeesWrites();
    void unusableDirectoryFailsWithReason();
    void olderHistoryIsUpgradedInPlace();
    void jobsKeepTheDayTheyWereFirstSeen();
};

void TestRunHistory::recordsAndReadsBack()
{
    QTemporaryDir dir;
    RunHistory history(dir.path() + QStringLiteral("/state"));
    QString error;
    QVERIFY(!history.lastRun(QStringLiteral("Batch 1"), &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    RunRecord office{QStringLiteral("Batch 2"),
                     QStringLiteral("MSWordVBA"),
                     QStringLiteral("/docs/a.odt"),
                     QStringLiteral("Main"),
                     Monday,
                     Monday.addSecs(90),
                     QStringLiteral("Division by zero.")};
    QVERIFY2(history.record(run(QStringLiteral("Batch 1"), Monday), &error), qPrintable(error));
    QVERIFY(history.record(office, &error));
    QVERIFY(history.record(run(QStringLiteral("Batch 1"), Monday.addDays(1)), &error));

    // Sections match without regard to case, as the batch file's do.
    const auto last = history.lastRun(QStringLiteral("BATCH 1"));
    QVERIFY(last);
    QCOMPARE(last->Start, Monday.addDays(1));
    QVERIFY(last->succeeded());
    const auto failed = history.lastRun(QStringLiteral("Batch 2"));
    QVERIFY(failed);
    QCOMPARE(failed->Document, office.Document);
    QCOMPARE(failed->Macro, office.Macro);
    QCOMPARE(failed->Type, office.Type);
    QCOMPARE(failed->End, office.End);
    QCOMPARE(failed->Failure, office.Failure);

    const auto all = history.lastRuns();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.value(RunHistory::sectionKey(QStringLiteral("Batch 1"))).Start, Monday.addDays(1));
    QCOMPARE(history.runs(QStringLiteral("Batch 1")).size(), size_t(2));
    QVERIFY(QFileInfo(history.filePath()).isFile());
    QCOMPARE(QFileInfo(dir.path() + QStringLiteral("/state")).permissions() & 0x0077, 0);
}

void TestRunHistory::keepsOnlyTheLastRunsOfEachBatch()
{
    QTemporaryDir dir;
    RunHistory history(dir.path());
    for (int i = 0; i < RunHistory::KeptRuns + 5; ++i)
        QVERIFY(history.record(run(QStringLiteral("Batch 1"), Monday.addSecs(i))));
    QVERIFY(history.record(run(QStringLiteral("Batch 2"), Monday)));
    const auto runs = history.runs(QStringLiteral("Batch 1"), 1000);
    QCOMPARE(runs.size(), size_t(RunHistory::KeptRuns));
    QCOMPARE(runs.front().Start, Monday.addSecs(RunHistory::KeptRuns + 4));
    QCOMPARE(runs.back().Start, Monday.addSecs(5));
    QCOMPARE(history.runs(QStringLiteral("Batch 2")).size(), size_t(1));
}

void TestRunHistory::secondConnectionSeesWrites()
{
    // A --list or a second scheduler process reads while the first one writes.
    QTemporaryDir dir;
    RunHistory writer(dir.path());
    RunHistory reader(dir.path());
    QVERIFY(!reader.lastRun(QStringLiteral("Batch 1")));
    QVERIFY(writer.record(run(QStringLiteral("Batch 1"), Monday, QStringLiteral("failed"))));
    const auto seen = reader.lastRun(QStringLiteral("Batch 1"));
    QVERIFY(seen);
    QCOMPARE(seen->Failure, QStringLiteral("failed"));
}

void TestRunHistory::unusableDirectoryFailsWithReason()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunHistory history(blocker.fileName() + QStringLiteral("/sub"));
    QString error;
    QVERIFY(!history.record(run(QStringLiteral("Batch 1"), Monday), &error));
    QVERIFY2(error.contains(QStringLiteral("sub")), qPrintable(error));
    QVERIFY(!history.lastRun(QStringLiteral("Batch 1")));
}


void TestRunHistory::olderHistoryIsUpgradedInPlace()
{
    // A history from before the ledger: its table as it was then, two runs of one job.
    QTemporaryDir dir;
    const QString file = dir.filePath(RunHistory::FileName);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(
            "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, section_key TEXT NOT NULL, "
            "section TEXT NOT NULL, type TEXT NOT NULL, document TEXT NOT NULL, macro TEXT NOT "
            "NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, failure TEXT NOT NULL)"));
        for (const QDateTime &start : {Monday.addDays(-2), Monday})
            QVERIFY(query.exec(QStringLiteral("INSERT INTO runs (section_key, section, type, "
                                              "document, macro, start_ms, end_ms, failure) "
                                              "VALUES ('batch 1', 'Batch 1', 'DOS', '', "
                                              "'job.sh', %1, %1, '')")
                                   .arg(start.toMSecsSinceEpoch())));
        db.close();
    }
    QSqlDatabase::removeDatabase("old");

    RunHistory history(dir.path());
    const auto last = history.lastRun(QStringLiteral("Batch 1"));
    QVERIFY(last);
    QCOMPARE(last->RunDate, Monday.date());
    QVERIFY(last->succeeded());
    HistoryError error;
    const auto days = history.jobDays(Monday.date().addDays(-7), &error);
    QVERIFY2(days, qPrintable(error.text));
    const RunHistory::JobDays job = days->value(RunHistory::jobKey(
        QStringLiteral("Batch 1"), QStringLiteral("DOS"), QString(), QStringLiteral("job.sh")));
    QCOMPARE(job.FirstSeen, Monday.date().addDays(-2));
    QCOMPARE(job.Ran, (QSet<QDate>{Monday.date().addDays(-2), Monday.date()}));
}

void TestRunHistory::jobsKeepTheDayTheyWereFirstSeen()
{
    QTemporaryDir dir;
    RunHistory history(dir.path());
    HistoryError error;
    QVERIFY(history.noteSeen({QStringLiteral("a"), QStringLiteral("b")}, Monday.date(), &error));
    QVERIFY(history.noteSeen({QStringLiteral("b"), QStringLiteral("c")}, Monday.date().addDays(1),
                             &error));
    // A manual run is not a run of the schedule's.
    RunRecord manual = run(QStringLiteral("Batch 1"), Monday);
    manual.Trigger = QStringLiteral("manual");
    QVERIFY(history.record(manual));
    const auto days = history.jobDays(Monday.date(), &error);
    QVERIFY(days);
    QCOMPARE(days->value(QStringLiteral("a")).FirstSeen, Monday.date());
    QCOMPARE(days->value(QStringLiteral("b")).FirstSeen, Monday.date());
    QCOMPARE(days->value(QStringLiteral("c")).FirstSeen, Monday.date().addDays(1));
    QVERIFY(days->value(RunHistory::jobKey(manual)).Ran.isEmpty());
}

QTEST_GUILESS_MAIN(TestRunHistory)
#include "tst_runhistory.moc"
