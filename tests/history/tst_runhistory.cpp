/*
 * Runs RunHistory against SQLite files in temporary directories: reading back, trimming by count
 * and by day, shortening old outputs, replacing a damaged database, upgrading an old table and
 * keeping files private. Tests write through record(), or through begin() and then finish() where
 * they need the row's id or a boot time, and read back through the query methods. Two RunHistory
 * objects share nothing but the files, so where a test damages or changes the database, the object
 * that wrote it is closed first. What the user should be told is fetched with takeNotice().
 */
#include "HistoryRuns.h"
#include "TestSupport.h"
#include "history/RunHistory.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>

namespace {

// With no failure given the run counts as a success. Trigger, RunDate and Output keep their
// defaults, so a test that depends on one of them sets it afterwards.
RunRecord run(const QString &section, const QDateTime &start, const QString &failure = {})
{
    return RunRecord{section, QStringLiteral("DOS"), QString(), QStringLiteral("job.sh"),
                     start,   start.addSecs(5),      failure};
}

const QDateTime Monday(QDate(2026, 12, 14), QTime(8, 0));

// Every file of dir with its mode and bytes, one line each.
QStringList filesOf(const QString &dir)
{
    // The list is sorted by name, so two calls can be compared line by line. A directory that does
    // not exist gives an empty list, which the "no directory" case relies on.
    QStringList out;
    for (const QFileInfo &file :
         QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile f(file.filePath());
        // Readers leave their marks in the log's index, as they must.
        const bool bytes = !file.fileName().endsWith(QLatin1String("-shm"));
        // A hash stands for the bytes so that a failed comparison stays readable. Directories,
        // files that cannot be opened and the log's index get a dash, but their names and modes
        // still count.
        out << QStringLiteral("%1 %2 %3")
                   .arg(file.fileName())
                   .arg(int(file.permissions()), 0, 16)
                   .arg(bytes && f.open(QIODevice::ReadOnly)
                            ? QString::fromLatin1(
                                  QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
                                      .toHex())
                            : QStringLiteral("-"));
    }
    return out;
}

// Runs umask for the scope, then gives the old one back.
class Umask {
public:
    // umask() sets the new mask and returns the old one in the same call. The mask belongs to the
    // whole process, so it also covers the files that SQLite creates.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    // A copy would set the old mask a second time, perhaps in the middle of another scope.
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_old;
};

// A history of the time before the ledger: its table as it was then, two runs of one job.
void writeHistoryBeforeTheLedger(const QString &file)
{
    {
        // This block ends before removeDatabase(), so that db and query no longer hold the
        // connection when its name is given up. The name can then be used again by the next test.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // There is no column for the run's date, state, trigger, exit status or output, so
        // whatever reads this table has to derive them or do without.
        QVERIFY(query.exec(
            "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, section_key TEXT NOT NULL, "
            "section TEXT NOT NULL, type TEXT NOT NULL, document TEXT NOT NULL, macro TEXT NOT "
            "NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, failure TEXT NOT NULL)"));
        // Both %1 take the same number, so each run ends in the millisecond it starts. The runs
        // lie two days apart, and section_key holds the section in lower case, as lookups without
        // regard to case need it.
        for (const QDateTime &start : {Monday.addDays(-2), Monday})
            QVERIFY(query.exec(QStringLiteral("INSERT INTO runs (section_key, section, type, "
                                              "document, macro, start_ms, end_ms, failure) "
                                              "VALUES ('batch 1', 'Batch 1', 'DOS', '', "
                                              "'job.sh', %1, %1, '')")
                                   .arg(start.toMSecsSinceEpoch())));
        db.close();
    }
    QSqlDatabase::removeDatabase("old");
}

} // namespace

// Each test makes its own temporary directory, so none depends on what another left behind or on
// their order. A slot with the suffix _data fills the table for the test of the same name.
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
    void trimKeepsTheLedgersRows_data();
    void trimKeepsTheLedgersRows();
    void olderRunsKeepTheEndOfTheirOutput();
    void filesArePrivateWhateverTheUmask_data();
    void filesArePrivateWhateverTheUmask();
    void historyOthersCouldReadIsMadePrivateAndToldOnce();
    void readerChangesNothingOnDisk_data();
    void readerChangesNothingOnDisk();
};

void TestRunHistory::recordsAndReadsBack()
{
    QTemporaryDir dir;
    RunHistory history(dir.path() + QStringLiteral("/state"));
    QString error;
    // An empty history is no error: the lookup finds nothing and leaves the error text empty.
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
    // Three runs were recorded but there are two sections, and lastRuns() holds one entry for
    // each, under its sectionKey().
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.value(RunHistory::sectionKey(QStringLiteral("Batch 1"))).Start, Monday.addDays(1));
    QCOMPARE(history.runs(QStringLiteral("Batch 1")).size(), size_t(2));
    QVERIFY(QFileInfo(history.filePath()).isFile());
    // Qt gives each class of users one hexadecimal digit, so 0x0077 covers group and others. The
    // directory did not exist before, so these are the rights that RunHistory made it with.
    QCOMPARE(QFileInfo(dir.path() + QStringLiteral("/state")).permissions() & 0x0077, 0);
}

void TestRunHistory::keepsOnlyTheLastRunsOfEachBatch()
{
    // A day apart: the schedule's runs of the last days stay whatever their number.
    QTemporaryDir dir;
    RunHistory history(dir.path());
    // The offsets run from 0 to KeptRuns + 4. The five oldest, 0 to 4, must go, which leaves
    // offset 5 at the back and KeptRuns + 4 at the front, as runs() gives the newest first.
    for (int i = 0; i < RunHistory::KeptRuns + 5; ++i)
        QVERIFY(history.record(run(QStringLiteral("Batch 1"), Monday.addDays(i))));
    QVERIFY(history.record(run(QStringLiteral("Batch 2"), Monday)));
    const auto runs = history.runs(QStringLiteral("Batch 1"), 1000);
    QCOMPARE(runs.size(), size_t(RunHistory::KeptRuns));
    QCOMPARE(runs.front().Start, Monday.addDays(RunHistory::KeptRuns + 4));
    QCOMPARE(runs.back().Start, Monday.addDays(5));
    // The runs of one batch do not count against another, even though this one is as old as a run
    // that was trimmed.
    QCOMPARE(history.runs(QStringLiteral("Batch 2")).size(), size_t(1));
}

void TestRunHistory::secondConnectionSeesWrites()
{
    // A --list or a second scheduler process reads while the first one writes.
    QTemporaryDir dir;
    RunHistory writer(dir.path());
    RunHistory reader(dir.path());
    // The reader has looked once before the write, so the later lookup shows that it does not hold
    // on to its first answer.
    QVERIFY(!reader.lastRun(QStringLiteral("Batch 1")));
    QVERIFY(writer.record(run(QStringLiteral("Batch 1"), Monday, QStringLiteral("failed"))));
    const auto seen = reader.lastRun(QStringLiteral("Batch 1"));
    QVERIFY(seen);
    QCOMPARE(seen->Failure, QStringLiteral("failed"));
}

namespace {

// Compares field by field so that a failure names the field. A failed QCOMPARE leaves just this
// helper; the test is marked as failed all the same.
void compareRuns(const RunRecord &got, const RunRecord &want)
{
    QCOMPARE(got.Id, want.Id);
    QCOMPARE(got.Section, want.Section);
    QCOMPARE(got.Type, want.Type);
    QCOMPARE(got.Document, want.Document);
    QCOMPARE(got.Macro, want.Macro);
    QCOMPARE(got.Start, want.Start);
    // Tells a run that has no end from one with a wrong end before the times themselves are
    // compared.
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
    // Each way to read gets its own row, so a field that one of them leaves out fails under that
    // name.
    for (const char *path : {"runs", "allRuns", "runsById", "lastRuns", "lastRun"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestRunHistory::readsBackEveryField()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    RunHistory history(dir.path());
    const std::vector<RunRecord> written = WriteRunsOfEveryKind(history);
    // A check that fails inside the helper returns from the helper alone, so the test has to stop
    // here itself.
    QVERIFY(!QTest::currentTestFailed());
    std::vector<RunRecord> read;
    QString error;
    HistoryError historyError;
    // allRuns() gives the newest first, while written is in the order of writing.
    if (path == QLatin1String("allRuns")) {
        read = history.allRuns(10, &error);
        std::reverse(read.begin(), read.end());
    } else if (path == QLatin1String("runsById")) {
        // The runs must come back in the order of the ids asked for. Together with the size check
        // below this also holds the helper to exactly four runs.
        read = history.runsById({written[0].Id, written[1].Id, written[2].Id, written[3].Id},
                                &historyError);
    } else {
        // These paths find a run by its section and give the newest one, so they work here because
        // every written run has a section of its own.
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
        // Closing the history at the end of this scope lets SQLite move its log into the main
        // file. Otherwise the rows could still be read from the log and the damage below would go
        // unseen.
        RunHistory history(dir.path());
        for (int i = 0; i < 20; ++i)
            QVERIFY(history.record(run(QStringLiteral("Batch 1"), Monday.addSecs(i))));
    }
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    // The file has to reach beyond its first 4096 bytes, or there would be no table page to
    // overwrite.
    QVERIFY(damaged.size() > 4096);
    QVERIFY(damaged.seek(4096));
    damaged.write(QByteArray(damaged.size() - 4096, 'x'));
    damaged.close();

    RunHistory history(dir.path());
    QString error;
    // The damage is met during the read, yet the caller gets an empty list and no error; the
    // notice below is what tells of the lost history.
    QVERIFY(history.allRuns(100, &error).empty());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString notice = history.takeNotice();
    QVERIFY2(notice.startsWith(QStringLiteral("The run history %1 could not be read (").arg(file)),
             qPrintable(notice));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("history.sqlite.corrupt-*")}).size(), 1);
    // A new database has taken the old one's place under the same object, and it holds this one
    // run.
    QVERIFY(history.record(run(QStringLiteral("Batch 1"), Monday)));
    QCOMPARE(history.allRuns(100, &error).size(), size_t(1));
}

void TestRunHistory::unusableDirectoryFailsWithReason()
{
    QTemporaryDir dir;
    // A regular file in the middle of the path keeps the directory from being made whatever the
    // user's rights are; a missing write permission would not stop root.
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
    QTemporaryDir dir;
    const QString file = dir.filePath(RunHistory::FileName);
    writeHistoryBeforeTheLedger(file);

    RunHistory history(dir.path());
    const auto last = history.lastRun(QStringLiteral("Batch 1"));
    QVERIFY(last);
    // The old table has no run date, so it comes from the day the run started.
    QCOMPARE(last->RunDate, Monday.date());
    QVERIFY(last->succeeded());
    HistoryError error;
    const auto days = history.jobDays(Monday.date().addDays(-7), &error);
    QVERIFY2(days, qPrintable(error.text));
    const RunHistory::JobDays job = days->value(RunHistory::jobKey(
        QStringLiteral("Batch 1"), QStringLiteral("DOS"), QString(), QStringLiteral("job.sh")));
    // Nothing noted this job as seen, so its first day is that of its oldest run, two days before
    // Monday.
    QCOMPARE(job.FirstSeen, Monday.date().addDays(-2));
    QCOMPARE(job.Ran, (QSet<QDate>{Monday.date().addDays(-2), Monday.date()}));
}

void TestRunHistory::jobsKeepTheDayTheyWereFirstSeen()
{
    QTemporaryDir dir;
    RunHistory history(dir.path());
    HistoryError error;
    // "b" is in both calls and must keep Monday, the earlier day; "c" is new in the second call
    // and gets the day after.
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
    // value() gives an empty entry for an unknown key, so this holds whether or not the manual run
    // made an entry for its job.
    QVERIFY(days->value(RunHistory::jobKey(manual)).Ran.isEmpty());
}

void TestRunHistory::trimKeepsTheLedgersRows_data()
{
    // A first row of Batch 1, then KeptRuns manual runs on Monday, which trim the batch.
    QTest::addColumn<QString>("trigger");
    // The day that a run counts for and the day it started are set apart because a catch-up run
    // has two different ones.
    QTest::addColumn<int>("countsFor"); // days before Monday
    QTest::addColumn<int>("started");   // days before Monday
    QTest::addColumn<QString>("boot");  // "", or the row made in "this" or an "other" boot
    QTest::addColumn<bool>("underWay");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the schedule's run of the day") << "schedule" << 0 << 0 << "" << false << true;
    // This row and the next mark the limit: a run of the schedule that counts for 7 days before is
    // kept, one for 8 days before is not.
    QTest::newRow("the schedule's run 7 days before")
        << "schedule" << 7 << 7 << "" << false << true;
    QTest::newRow("the schedule's run 8 days before")
        << "schedule" << 8 << 8 << "" << false << false;
    // It started on Monday itself but fills in for a day a week earlier.
    QTest::newRow("a catch-up of the day for 7 days before")
        << "catch-up" << 7 << 0 << "" << false << true;
    QTest::newRow("a manual run of the day") << "manual" << 0 << 0 << "" << false << false;
    // A run that has not ended stays however old it is and whatever started it, since finish()
    // still needs its row.
    QTest::newRow("a run under way for 30 days") << "schedule" << 30 << 30 << "" << true << true;
    QTest::newRow("a manual run under way") << "manual" << 30 << 30 << "" << true << true;
    // By the calendar this run is a year old, but the time since boot puts it one hour before
    // BootMs. Within one boot that time is the one believed.
    QTest::newRow("made an hour before in this boot, the clock a year behind")
        << "schedule" << 365 << 365 << "this" << false << true;
    // The time since another boot cannot be compared with this one, so the date decides and the
    // run goes.
    QTest::newRow("made in another boot, the clock a year behind")
        << "schedule" << 365 << 365 << "other" << false << false;
    // Negative days lie after Monday. A date in the future does not count as old.
    QTest::newRow("dated a year ahead by a clock set ahead")
        << "schedule" << -365 << -365 << "" << false << true;
}

void TestRunHistory::trimKeepsTheLedgersRows()
{
    QFETCH(QString, trigger);
    QFETCH(int, countsFor);
    QFETCH(int, started);
    QFETCH(QString, boot);
    QFETCH(bool, underWay);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    RunHistory history(dir.path());
    // The product is 2592000000, more than a 32-bit int can hold, so the LL has to stand at the
    // first factor.
    constexpr qint64 BootMs = 30LL * 24 * 3600 * 1000; // of Monday's runs
    RunRecord first = run(QStringLiteral("Batch 1"), Monday.addDays(-started));
    first.RunDate = Monday.date().addDays(-countsFor);
    first.Trigger = trigger;
    const BootTime firstBoot = boot == QLatin1String("this")    ? BootTime{"now", BootMs - 3600000}
                               : boot == QLatin1String("other") ? BootTime{"before", BootMs}
                                                                : BootTime{};
    HistoryError error;
    const qint64 id = history.begin(first, firstBoot, &error);
    QVERIFY2(id != 0, qPrintable(error.text));
    // A run under way is never finished here, so its row stays open while the others trim the
    // batch.
    QVERIFY(underWay || history.finish(id, first, &error));
    // These runs fill the batch's whole count by themselves, so the first row stays only if a rule
    // protects it. Start and the boot time advance together, one minute for each run.
    for (int i = 1; i <= RunHistory::KeptRuns; ++i) {
        RunRecord manual = run(QStringLiteral("Batch 1"), Monday.addSecs(60 * i));
        manual.Trigger = QStringLiteral("manual");
        const qint64 made = history.begin(manual, BootTime{"now", BootMs + 60000 * i}, &error);
        QVERIFY2(made != 0 && history.finish(made, manual, &error), qPrintable(error.text));
    }
    const std::vector<RunRecord> runs = history.runs(QStringLiteral("Batch 1"), 1000);
    QCOMPARE(std::any_of(runs.begin(), runs.end(), [&](const RunRecord &r) { return r.Id == id; }),
             kept);
    // A protected row comes on top of KeptRuns and does not push out one of the manual runs.
    QCOMPARE(runs.size(), size_t(RunHistory::KeptRuns + (kept ? 1 : 0)));
}

void TestRunHistory::olderRunsKeepTheEndOfTheirOutput()
{
    // Each run prints more than the watcher keeps; each output is its own.
    const auto outputOf = [](int run) {
        return (QByteArray("run ") + QByteArray::number(run) + " copied a file\n")
            .repeated(4096)
            .right(64 * 1024);
    };
    QTemporaryDir dir;
    RunHistory history(dir.path());
    HistoryError error;
    RunRecord other = run(QStringLiteral("Batch 2"), Monday);
    other.Output = outputOf(-1);
    QVERIFY(history.finish(history.begin(other, BootTime{"now", 1000}, &error), other, &error));
    for (int i = 0; i < RunHistory::KeptRuns; ++i) {
        RunRecord one = run(QStringLiteral("Batch 1"), Monday.addSecs(60 * i));
        // Manual runs are not kept for their day, so here the count alone governs the batch.
        one.Trigger = QStringLiteral("manual");
        const qint64 id = history.begin(one, BootTime{"now", 1000}, &error);
        // Set after begin(), so it can reach the row through finish() alone.
        one.Output = outputOf(i);
        QVERIFY2(id != 0 && history.finish(id, one, &error), qPrintable(error.text));
    }
    const std::vector<RunRecord> runs = history.runs(QStringLiteral("Batch 1"), 1000);
    QCOMPARE(runs.size(), size_t(RunHistory::KeptRuns));
    for (int k = 0; k < RunHistory::KeptRuns; ++k) {
        // runs() gives the newest first: k = 0 is the run numbered KeptRuns - 1. From k =
        // WholeOutputRuns on, just the last OlderOutputBytes of the output are left.
        const QByteArray whole = outputOf(RunHistory::KeptRuns - 1 - k);
        const QByteArray kept =
            k < RunHistory::WholeOutputRuns ? whole : whole.right(RunHistory::OlderOutputBytes);
        // A plain comparison would say little about two long outputs; the message gives the run's
        // place and the size that was found.
        QVERIFY2(runs[size_t(k)].Output == kept,
                 qPrintable(QStringLiteral("run %1 from the "
                                           "newest: %2 bytes")
                                .arg(k)
                                .arg(runs[size_t(k)].Output.size())));
    }
    // Another batch's output is its own batch's to cut.
    QCOMPARE(history.lastRun(QStringLiteral("Batch 2"))->Output, outputOf(-1));
}

void TestRunHistory::filesArePrivateWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("022") << 022;
    QTest::newRow("000") << 0;
    // This mask takes the owner's write bit too: a file created with mode 0600 comes out as 0400.
    // Asking for 0600 at creation is therefore not enough to pass; the mode has to be set
    // afterwards.
    QTest::newRow("277") << 0277;
}

void TestRunHistory::filesArePrivateWhateverTheUmask()
{
    // In a directory that every user may look into, as ~/.config/quorvandelith often is.
    QFETCH(int, mask);
    QTemporaryDir dir;
    // QTemporaryDir makes its directory for the owner alone, which would hide files with a wider
    // mode. Opened up like this, the directory leaves the privacy to the files' own modes.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Comes after the temporary directory is made, as 0277 would leave that directory without
    // write permission for its owner.
    const Umask scope{mode_t(mask)};
    RunHistory history(dir.path());
    QVERIFY(history.record(run(QStringLiteral("Batch 1"), Monday)));
    // While it is open SQLite keeps the log and its index beside it.
    for (const char *suffix : {"", "-wal", "-shm"})
        QCOMPARE(ModeOf(history.filePath() + QLatin1String(suffix)), 0600);
    // Files that were private from the start give nothing to tell.
    QCOMPARE(history.takeNotice(), QString());
}

void TestRunHistory::historyOthersCouldReadIsMadePrivateAndToldOnce()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(RunHistory::FileName);
    {
        RunHistory history(dir.path());
        QVERIFY(history.record(run(QStringLiteral("Batch 1"), Monday)));
    }
    // As an earlier version left it under the usual umask.
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    {
        RunHistory history(dir.path());
        // The lookup comes before takeNotice() because the notice arises from using the history,
        // and the run must still be readable once the mode has changed.
        QVERIFY(history.lastRun(QStringLiteral("Batch 1")));
        QCOMPARE(history.takeNotice(),
                 QStringLiteral("The run history %1 could be read by other users (mode 0644); it "
                                "is now private (0600).")
                     .arg(file));
        // The log and its index are made anew by this opening and must not take over the wider
        // mode that the database had.
        for (const char *suffix : {"", "-wal", "-shm"})
            QCOMPARE(ModeOf(file + QLatin1String(suffix)), 0600);
    }
    // The mode was corrected on disk, so a later opening finds 0600 and has no reason to speak
    // again.
    RunHistory again(dir.path());
    QVERIFY(again.lastRun(QStringLiteral("Batch 1")));
    QCOMPARE(again.takeNotice(), QString());
}

void TestRunHistory::readerChangesNothingOnDisk_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("rows");
    // These are SQLite's own messages. A reader that may not move a damaged file aside has to pass
    // the error on instead.
    QTest::addColumn<QString>("failure"); // in the error text; empty for none
    QTest::newRow("no directory") << "no directory" << 0 << "";
    QTest::newRow("no database") << "no database" << 0 << "";
    QTest::newRow("not a database") << "not a database" << 0 << "file is not a database";
    QTest::newRow("damaged pages") << "damaged pages" << 0 << "database disk image is malformed";
    QTest::newRow("closed, without its log") << "closed" << 3 << "";
    // The writer stays open here, so a reader that looked into the main file alone could miss
    // runs.
    QTest::newRow("open, its last runs in its log") << "open" << 3 << "";
    // The two old runs must be readable, with their days, although the table may not be upgraded
    // on disk.
    QTest::newRow("from before the ledger") << "before the ledger" << 2 << "";
    QTest::newRow("read-only") << "read-only" << 3 << "";
    QTest::newRow("readable by others") << "readable by others" << 3 << "";
}

void TestRunHistory::readerChangesNothingOnDisk()
{
    QFETCH(QString, setup);
    QFETCH(int, rows);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state"));
    const QString file = state + QStringLiteral("/") + RunHistory::FileName;
    // An optional lets a setup choose: reset() closes the writer before the snapshot, while the
    // "open" case keeps it to the end of the test.
    std::optional<RunHistory> writer;
    const auto writeRuns = [&](int count) {
        writer.emplace(state);
        for (int i = 0; i < count; ++i)
            QVERIFY(writer->record(run(QStringLiteral("Batch 1"), Monday.addSecs(i))));
    };
    if (setup != QLatin1String("no directory"))
        QVERIFY(QDir().mkpath(state));
    if (setup == QLatin1String("not a database")) {
        // 8192 bytes of x have no SQLite header, so this already fails at the first page, unlike
        // the damaged pages below.
        WriteNewFile(file, QByteArray(8192, 'x'));
    } else if (setup == QLatin1String("damaged pages")) {
        writeRuns(20);
        // Closing brings the log into the main file, so that the bytes written below hit the only
        // copy of the rows.
        writer.reset();
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::ReadWrite) && damaged.size() > 4096 && damaged.seek(4096));
        damaged.write(QByteArray(damaged.size() - 4096, 'x'));
    } else if (setup == QLatin1String("before the ledger")) {
        writeHistoryBeforeTheLedger(file);
    } else if (setup != QLatin1String("no directory") && setup != QLatin1String("no database")) {
        writeRuns(3);
        if (setup != QLatin1String("open"))
            writer.reset();
        if (setup == QLatin1String("read-only"))
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0444), 0);
        if (setup == QLatin1String("readable by others"))
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
    // The listing of dir shows the state directory with its mode, that of state the files in it.
    // For "no directory" both are empty, so a directory made by the reader would show.
    const QStringList before = filesOf(dir.path()) + filesOf(state);

    RunHistory reader(state, RunHistory::Access::ReadOnly);
    QString error;
    const std::vector<RunRecord> all = reader.allRuns(1000, &error);
    HistoryError ledgerError;
    // The days come from other data than the runs, so both reads are tried: each must work, or
    // fail, without leaving a trace.
    const auto days = reader.jobDays(Monday.date().addDays(-7), &ledgerError);
    if (failure.isEmpty()) {
        QVERIFY2(error.isEmpty() && days, qPrintable(error + ledgerError.text));
        QCOMPARE(all.size(), size_t(rows));
    } else {
        QVERIFY2(error.contains(failure), qPrintable(error));
        QVERIFY(!days);
    }
    // A write through a read-only history is refused, also where the file itself could be written.
    QVERIFY(!reader.record(run(QStringLiteral("Batch 1"), Monday)));
    // Even the database with mode 0644 gives no notice, because this reader does not change the
    // mode.
    QCOMPARE(reader.takeNotice(), QString());
    // The reader is still open here, so a log or an index that it had created beside the database
    // would show as an added line.
    QCOMPARE(filesOf(dir.path()) + filesOf(state), before);
}

QTEST_GUILESS_MAIN(TestRunHistory)
#include "tst_runhistory.moc"
