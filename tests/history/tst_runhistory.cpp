#include "HistoryRuns.h"
#include "history/RunHistory.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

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
    void readsBackEveryField_data();
    void readsBackEveryField();
    void damageFoundByAReadMovesTheFileAside();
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

namespace {

void compareRuns(const RunRecord &got, const RunRecord &want)
{
    QCOMPARE(got.Id, want.Id);
    QCOMPARE(got.Section, want.Section);
    QCOMPARE(got.Type, want.Type);
    QCOMPARE(got.Document, want.Document);
    QCOMPARE(got.Macro, want.Macro);
    QCOMPARE(got.Start, want.Start);
    QCOMPARE(got.End.isValid(), want.End.isValid());
    QCOMPARE(got.End, want.End);
    QCOMPARE(got.Failure, want.Failure);
    QCOMPARE(got.State, want.State);
    QCOMPARE(got.RunDate, want.RunDate);
    QCOMPARE(got.ExitStatus, want.ExitStatus);
    QCOMPARE(got.Signal, want.Signal);
    QCOMPARE(got.Output, want.Output);
    QCOMPARE(got.Trigger, want.Trigger);
}

} // namespace

void TestRunHistory::readsBackEveryField_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path : {"runs", "allRuns", "runsById", "lastRuns", "lastRun"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestRunHistory::readsBackEveryField()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    RunHistory history(dir.path());
    const std::vector<RunRecord> written = WriteRunsOfEveryKind(history);
    QVERIFY(!QTest::currentTestFailed());
    std::vector<RunRecord> read;
    QString error;
    HistoryError historyError;
    if (path == QLatin1String("allRuns")) {
        read = history.allRuns(10, &error);
        std::reverse(read.begin(), read.end());
    } else if (path == QLatin1String("runsById")) {
        read = history.runsById({written[0].Id, written[1].Id, written[2].Id, written[3].Id},
                                &historyError);
    } else {
        for (const RunRecord &run : written) {
            if (path == QLatin1String("runs"))
                read.push_back(history.runs(run.Section, 10, &error).at(0));
            else if (path == QLatin1String("lastRun"))
                read.push_back(history.lastRun(run.Section, &error).value());
            else
                read.push_back(history.lastRuns(&error).value(RunHistory::sectionKey(run.Section)));
        }
    }
    QVERIFY2(error.isEmpty() && !historyError, qPrintable(error + historyError.text));
    QCOMPARE(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i)
        compareRuns(read[i], written[i]);
}

void TestRunHistory::damageFoundByAReadMovesTheFileAside()
{
    // The database opens (its first page is whole); the table's pages are not.
    QTemporaryDir dir;
    const QString file = dir.filePath(RunHistory::FileName);
    {
        RunHistory history(dir.path());
        for (int i = 0; i < 20; ++i)
            QVERIFY(history.record(run(QStringLiteral("Batch 1"), Monday.addSecs(i))));
    }
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    QVERIFY(damaged.size() > 4096);
    QVERIFY(damaged.seek(4096));
    damaged.write(QByteArray(damaged.size() - 4096, 'x'));
    damaged.close();

    RunHistory history(dir.path());
    QString error;
    QVERIFY(history.allRuns(100, &error).empty());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString notice = history.takeNotice();
    QVERIFY2(notice.startsWith(QStringLiteral("The run history %1 could not be read (").arg(file)),
             qPrintable(notice));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("history.sqlite.corrupt-*")}).size(), 1);
    QVERIFY(history.record(run(QStringLiteral("Batch 1"), Monday)));
    QCOMPARE(history.allRuns(100, &error).size(), size_t(1));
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
