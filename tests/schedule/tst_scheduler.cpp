/*
 * Drives Scheduler through its scans (ReadBatchScript) and its runs by hand (RunNow, StartNow) on
 * a batch file in a temporary directory, with a clock that moves only when a test moves it. A
 * typical case writes the file, sets the time, scans, and then compares the jobs started, the
 * messages told and the LastBatch marks left behind. Rig keeps no run history, HistoryRig adds
 * one, and RealLauncherRig starts real processes, whose ends have to be waited for. Qt Test runs
 * the slots in declaration order, so the one that calls RequestStop stays last: the stop holds for
 * the rest of the process.
 */
#include "platform/Conversions.h"
#include "platform/Failure.h"
#include "platform/FileLock.h"
#include "platform/Watchdog.h"
#include "schedule/BatchListing.h"
#include "schedule/Scheduler.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include "FileOpens.h"
#include "LedgerRows.h"
#include "RecordingLauncher.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <atomic>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Ini = FileNames::BatchFile;
const QString Log = FileNames::RunLog;
// 2026-12-15 is a Tuesday: weekday 3.
const QDate Tuesday(2026, 12, 15);

// The time must have the form HH:mm:ss. Anything else parses to an invalid QTime, which QDateTime
// silently turns into midnight, so callers that hold "10:00" append ":00" first.
QDateTime at(const QDate &date, const char *time)
{
    return QDateTime(date,
                     QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")));
}

// Takes the place of the Office runners: the three overrides differ only in the kind they pass to
// record(), and the ObjectRef they get is left alone, so no Office program is involved.
class RecordingRunners final : public BatchRunners {
public:
    QString RunAccessMacro(ObjectRef &, const QString &p, const QString &m,
                           const QString &s) override
    {
        return record(QStringLiteral("Access"), p, m, s);
    }
    QString RunWordMacro(ObjectRef &, const QString &p, const QString &m, const QString &s) override
    {
        return record(QStringLiteral("Word"), p, m, s);
    }
    QString RunExcelMacro(ObjectRef &, const QString &p, const QString &m,
                          const QString &s) override
    {
        return record(QStringLiteral("Excel"), p, m, s);
    }
    // Writes the call down before it runs the hook, so code in the hook already sees it in calls.
    // The result is read after the hook, which may therefore still change it. An empty result is a
    // macro that succeeded, any other text is its failure.
    QString record(const QString &kind, const QString &path, const QString &macro,
                   const QString &section)
    {
        // The section goes before the path, unlike the parameter order. Batch 2 with macro Main in
        // /d/a.ods gives "Excel Batch 2 /d/a.ods Main".
        calls << QStringLiteral("%1 %2 %3 %4").arg(kind, section, path, macro);
        // Read here, inside the call, because a batch's own limit holds only while its macro runs;
        // after the scan the general limit is back.
        limits << qint64(MacroTimeLimit().count());
        if (during)
            during();
        return result;
    }
    QStringList calls;
    QList<qint64> limits; // MacroTimeLimit() in ms while each ran
    QString result;
    // Called in the middle of a macro run, if set. Tests use it to let the clock move on, which
    // gives the run a length.
    std::function<void()> during;
};

// One scheduler over a temporary directory, a manual clock and recording sinks.
struct Rig {
    TempHome home;
    // Noon lies after the 08:00 start that dosBatch() writes by default, so a batch for weekday 3
    // is due without setting the clock.
    ManualClock clock{at(Tuesday, "12:00:00")};
    RecordingStatus status;
    RecordingMessages messages;
    RecordingLauncher launcher;
    RecordingRunners runners;
    OfficeSessions sessions;
    // Has to stay the last member: it is given references to the ones above, which must be built
    // before it and destroyed after it.
    Scheduler scheduler{home.store, clock, status, messages, launcher, runners, sessions};

    // Lists the launched command lines first and the macro calls after them, not in order of time.
    // A command of Batch 4 therefore comes before a macro of Batch 2, and tests that mix both
    // kinds must expect that.
    QStringList runs() const { return launcher.started + runners.calls; }
    // Only the message texts; the detail that goes with a message is kept apart in
    // messages.details.
    QStringList messageTexts() const
    {
        QStringList out;
        for (const auto &m : messages.shown)
            out << m.first;
        return out;
    }
};

// A scheduler that starts real processes.
struct RealLauncherRig {
    TempHome home;
    ManualClock clock{at(Tuesday, "12:00:00")};
    RecordingStatus status;
    RecordingMessages messages;
    // The one difference from Rig. A started command outlives the call that starts it, so a test
    // has to wait for its effects with QTest::qWaitFor and not look right after the scan.
    DetachedProcessLauncher launcher;
    RecordingRunners runners;
    OfficeSessions sessions;
    Scheduler scheduler{home.store, clock, status, messages, launcher, runners, sessions};
};

// The same scheduler with a run history in its directory.
struct HistoryRig : Rig {
    // The scheduler in the base is built before history is, so it cannot be given the history on
    // construction. By the time this body runs history is complete and its address can be handed
    // over.
    HistoryRig() { scheduler.setHistory(&history); }
    // The ledger gets a directory of its own below home, so a test can put a damaged file there
    // before the first scan.
    RunHistory history{home.path() + QStringLiteral("/state")};
};

// Builds one command-line batch that runs jobN. The days are a comma list of weekday numbers,
// Sunday being 1: dosBatch(1, "2,4") gives "ExecuteDay 1=2" and "ExecuteDay 2=4". The extra text
// goes in unchanged after the days, and the start is not checked, so a test can pass a bad one.
QByteArray dosBatch(int n, const char *days, const char *extra = "", const char *start = "08:00")
{
    // The marker %1 stands twice in the text and arg() fills both, so n = 2 gives [Batch 2] and
    // job2. The different job names are what lets a test tell from runs() which batch started.
    QByteArray out = QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=job%1\r\nStartTime=")
                         .arg(n)
                         .toLatin1();
    out += start;
    out += "\r\n";
    int d = 1;
    for (const QByteArray &day : QByteArray(days).split(',')) {
        // The counter moves on only when a line is written, so the ExecuteDay keys have no gaps,
        // and an empty day list gives a batch without any ExecuteDay line.
        if (!day.isEmpty())
            out += QStringLiteral("ExecuteDay %1=").arg(d++).toLatin1() + day + "\r\n";
    }
    // A LastBatch line passed as extra ends up after the last ExecuteDay line. That is where the
    // scheduler adds a missing mark, so a file built with the mark can be compared byte for byte
    // with one the scheduler has marked.
    return out + extra;
}

} // namespace

// Qt Test calls a slot named x_data once to fill a table, then x once for each row, fetching the
// columns by name. Each test builds its own rig with its own directory, so rows share no files;
// what they do share is the state of the process, such as its environment and a stop request.
class TestScheduler : public QObject {
    Q_OBJECT
private slots:
    void scan_data();
    void scan();
    void nothingWrittenWithoutFirstBatch_data();
    void nothingWrittenWithoutFirstBatch();
    void runsOncePerDay();
    void weekdayMarkNeedsScanInBetween();
    void weeklyBatchWithHistory_data();
    void weeklyBatchWithHistory();
    void historyRecordsEveryRun();
    void ledgerKeepsEachDateToOneRun_data();
    void ledgerKeepsEachDateToOneRun();
    void staleSaveDoesNotRunADayAgain();
    void manualRunsLeaveTheLedgersRows_data();
    void manualRunsLeaveTheLedgersRows();
    void catchUp_data();
    void catchUp();
    void manualRunIsNotTheDaysRun();
    void editedBatchIsANewJob();
    void interruptedRunIsToldAndNotRepeated();
    void lateEndsAreSaidEvenWithoutEveryFailure();
    void damagedHistoryIsMovedAside();
    void unwritableHistoryToldOnce();
    void valueFailureNamesBatchAndKey_data();
    void valueFailureNamesBatchAndKey();
    void aBadValueFailsItsBatchAloneAndIsToldOnce_data();
    void aBadValueFailsItsBatchAloneAndIsToldOnce();
    void optionsSwitchOffAndLimitBatches();
    void optionsOthersMayChangeRunNothing();
    void lastBatchWriteFailureKeepsRunInMemory();
    void twoHundredFiftyFifthBatchOverflows();
    void captionsAndMinutes_data();
    void captionsAndMinutes();
    void runnerFailureGoesToRunLog();
    void commandLineFailureGoesToRunLog();
    void realCommandLineStarts();
    void aCommandsEndIsToldAtTheNextScan();
    void aTimedOutCommandIsLoggedAtTheNextScan();
    void nestedScanIsSkipped();
    void typeChoosesRunner_data();
    void typeChoosesRunner();
    void batchFileProblemShownOnceWhileItLasts();
    void fileBeingSavedRunsNothing();
    void justSavedFileIsReadOnceSettled();
    void saveDuringRunKeepsItsText();
    void fileRewrittenDuringRunStopsTheScan();
    void failuresReported_data();
    void failuresReported();
    void valueAtTheLimitIsNotRun_data();
    void valueAtTheLimitIsNotRun();
    void scanLockHeldElsewhere();
    // Last: a stop request cannot be taken back.
    void aRunStartedNowDoesNotCountForTheSchedule_data();
    void aRunStartedNowDoesNotCountForTheSchedule();
    void startNowDuringAScanIsRefused();
    void startNowOfAMacroEndsInTheScansSessions();
    // Last: a stop request cannot be taken back.
    void noBatchStartsOnceStopping();
};

void TestScheduler::scan_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QStringList>("runs");
    // Empty when the scan should say nothing. scan() also takes the expected return value from
    // this column: true without a message, false with one.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("lastBatch"); // LastBatch of Batch 1, 2, ... after the scan

    // The file gets "LastBatch= 3" with a space, but GetProfileValue gives it back trimmed, so the
    // column says "3".
    QTest::newRow("due today after start")
        << dosBatch(1, "3") << "12:00:00" << QStringList{"job1"} << "" << QStringList{"3"};
    // The start time itself counts as reached; the next row is one second earlier and runs
    // nothing.
    QTest::newRow("exactly at start time")
        << dosBatch(1, "3") << "08:00:00" << QStringList{"job1"} << "" << QStringList{"3"};
    // A batch that was looked at and did not run gets a mark too: 0, which equals no weekday and
    // so never holds back a later run.
    QTest::newRow("before start time")
        << dosBatch(1, "3") << "07:59:59" << QStringList{} << "" << QStringList{"0"};
    QTest::newRow("other weekday")
        << dosBatch(1, "2,4") << "12:00:00" << QStringList{} << "" << QStringList{"0"};
    // The mark equals today's weekday, which stands for "already ran today". It is left at 3, not
    // set back to 0.
    QTest::newRow("ran today already") << dosBatch(1, "3", "LastBatch= 3\r\n") << "12:00:00"
                                       << QStringList{} << "" << QStringList{"3"};
    QTest::newRow("ran another day") << dosBatch(1, "3", "LastBatch= 2\r\n") << "12:00:00"
                                     << QStringList{"job1"} << "" << QStringList{"3"};
    // A 0 closes the day list, so the 3 behind it is never looked at.
    QTest::newRow("list ends at 0")
        << dosBatch(1, "2,0,3") << "12:00:00" << QStringList{} << "" << QStringList{"0"};
    // A missing ExecuteDay 1 works like a 0 there: entry 2 would be due today, but the list has
    // already ended.
    QTest::newRow("first day entry missing")
        << QByteArray("[Batch 1]\r\nType=DOS\r\nExecuteMacro=job1\r\nStartTime=08:00\r\nExecuteDay "
                      "2=3\r\n")
        << "12:00:00" << QStringList{} << "" << QStringList{"0"};
    // A day that is not a number also ends the list without a message, unlike a start time that
    // cannot be read, which is a fault.
    QTest::newRow("first day entry not a number")
        << dosBatch(1, "x,3") << "12:00:00" << QStringList{} << "" << QStringList{"0"};
    // A number that is no weekday is skipped and does not close the list as 0 does, so the 3 after
    // it still counts.
    QTest::newRow("day 9 passed over")
        << dosBatch(1, "9,3") << "12:00:00" << QStringList{"job1"} << "" << QStringList{"3"};
    // Both entries match and each starts the job. The mark that the first run leaves does not hold
    // back the second within the same scan.
    QTest::newRow("weekday twice runs twice")
        << dosBatch(1, "3,3") << "12:00:00" << QStringList{"job1", "job1"} << ""
        << QStringList{"3"};
    // Days are rounded to whole numbers before they are compared. 2.5 becomes Monday's 2 and not
    // Tuesday's 3, so a half is not simply rounded up.
    QTest::newRow("day 2.5 rounds to 2")
        << dosBatch(1, "2.5") << "12:00:00" << QStringList{} << "" << QStringList{"0"};
    QTest::newRow("day 3.4 rounds to 3")
        << dosBatch(1, "3.4") << "12:00:00" << QStringList{"job1"} << "" << QStringList{"3"};
    // Batch 1 is given up with its mark at 0, yet the scan goes on and runs job2. The scan as a
    // whole still returns false.
    QTest::newRow("day 300 overflows and fails its batch alone")
        << dosBatch(1, "300") + dosBatch(2, "3") << "12:00:00" << QStringList{"job2"} << "Overflow"
        << QStringList{"0", "3"};
    // The mark that cannot be read stays in the file as it was; the scan does not put a 0 over it.
    QTest::newRow("LastBatch 256 overflows") << dosBatch(1, "3", "LastBatch=256\r\n") << "12:00:00"
                                             << QStringList{} << "Overflow" << QStringList{"256"};
    // The empty fourth argument writes "StartTime=" with nothing behind it. It is a fault only
    // because the day matches, as the next two rows show.
    QTest::newRow("empty start time on a due day fails its batch alone")
        << dosBatch(1, "3", "", "") + dosBatch(2, "3") << "12:00:00" << QStringList{"job2"}
        << "Type mismatch" << QStringList{"0", "3"};
    // The start time is read only once a day entry matches. Batch 1 is for Monday, so "soon" goes
    // unnoticed on Tuesday.
    QTest::newRow("bad start time on another day unnoticed")
        << dosBatch(1, "2", "", "soon") + dosBatch(2, "3") << "12:00:00" << QStringList{"job2"}
        << "" << QStringList{"0", "3"};
    // Here the day does match, but the mark already says that the batch ran today, and the start
    // time is again not read.
    QTest::newRow("bad start time after a run today unnoticed")
        << dosBatch(1, "3", "LastBatch= 3\r\n", "soon") << "12:00:00" << QStringList{} << ""
        << QStringList{"3"};
    // One second before midnight is the latest time a scan could have, and it still does not reach
    // a start that carries a date, even today's. It is not reported as a fault either.
    QTest::newRow("start time with a date never reached")
        << dosBatch(1, "3", "", "2026-12-15 08:00") << "23:59:59" << QStringList{} << ""
        << QStringList{"0"};
    // Batches are numbered without gaps. With no [Batch 2] the scan ends there, so Batch 3 is
    // neither run nor marked and its LastBatch reads as empty.
    QTest::newRow("gap ends the list") << dosBatch(1, "3") + dosBatch(3, "3") << "12:00:00"
                                       << QStringList{"job1"} << "" << QStringList{"3", "", ""};
    // Section names and keys match in any case. Type=Shell goes to the launcher just as Type=DOS
    // does.
    QTest::newRow("sections in any case")
        << QByteArray(
               "[BATCH 1]\r\ntype=Shell\r\nexecutemacro=job1\r\nSTARTTIME=08:00\r\nexecuteday "
               "1=3\r\n")
        << "12:00:00" << QStringList{"job1"} << "" << QStringList{"3"};
    // One minute before 13:30. That nothing runs and no fault is told shows that the text was
    // understood as an afternoon time; read as 01:30 it would be long past.
    QTest::newRow("PM start time")
        << dosBatch(1, "3", "", "1:30 PM") << "13:29:00" << QStringList{} << "" << QStringList{"0"};
}

void TestScheduler::scan()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, time);
    QFETCH(QStringList, runs);
    QFETCH(QString, message);
    QFETCH(QStringList, lastBatch);

    Rig rig;
    rig.home.write(Ini, file);
    rig.clock.set(at(Tuesday, time.toLatin1().constData()));
    // The return value tells whether the scan got by without a fault, not whether anything ran.
    QCOMPARE(rig.scheduler.ReadBatchScript(), message.isEmpty());
    QCOMPARE(rig.runs(), runs);
    QCOMPARE(rig.messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
    // Entry i belongs to Batch i + 1. A section that does not exist reads as an empty string,
    // which is what the row with the numbering gap expects.
    for (int i = 0; i < lastBatch.size(); ++i)
        QCOMPARE(
            rig.home.store.GetProfileValue(QStringLiteral("Batch %1").arg(i + 1), "LastBatch", Ini),
            lastBatch[i]);
    QVERIFY(rig.status.pointers.isEmpty());
}

void TestScheduler::nothingWrittenWithoutFirstBatch_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("exists");
    QTest::newRow("no batch file") << QByteArray() << false;
    // Batch 2 would be due today, but the scan starts at Batch 1 and ends there when it is
    // missing.
    QTest::newRow("no Batch 1") << QByteArray("[Batch 2]\r\nType=DOS\r\nExecuteDay 1=3\r\n")
                                << true;
    // A section counts as a batch only if it has a Type; without one it ends the list like a
    // missing section.
    QTest::newRow("Batch 1 without Type")
        << QByteArray("[Batch 1]\r\nExecuteMacro=x\r\nExecuteDay 1=3\r\n") << true;
    // A Type of blanks alone counts as no Type.
    QTest::newRow("Batch 1 with empty Type")
        << QByteArray("[Batch 1]\r\nType=  \r\nExecuteDay 1=3\r\n") << true;
}

void TestScheduler::nothingWrittenWithoutFirstBatch()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, exists);
    Rig rig;
    if (exists)
        rig.home.write(Ini, file);
    QVERIFY(rig.scheduler.ReadBatchScript());
    // A scan that finds no batch must not create the batch file by trying to write a mark.
    QCOMPARE(QFile::exists(rig.home.file(Ini)), exists);
    // Byte for byte the same, so not even a "LastBatch=0" was added to the section. For the row
    // without a file both sides are empty.
    QCOMPARE(rig.home.read(Ini), file);
    QVERIFY(rig.runs().isEmpty());
    // Captions belong to runs, so a scan with nothing to run leaves the display alone.
    QVERIFY(rig.status.captions.isEmpty());
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestScheduler::runsOncePerDay()
{
    Rig rig;
    rig.home.write(Ini, dosBatch(1, "3"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    // One hour later it is still Tuesday and past 08:00, so only the mark written by the first
    // scan holds the batch back.
    rig.clock.advanceSeconds(3600);
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{"job1"});
    // Compares the whole file: the mark is the only change, it follows the last ExecuteDay line,
    // and the space before the 3 is part of what the scheduler writes.
    QCOMPARE(rig.home.read(Ini), dosBatch(1, "3", "LastBatch= 3\r\n"));
}

void TestScheduler::weekdayMarkNeedsScanInBetween()
{
    // A Monday batch that ran on a Monday runs on the next Monday only if some scan on
    // another weekday wrote "0" in between.
    Rig rig;
    // 14 December is a Monday, weekday 2.
    const QDate monday(2026, 12, 14);
    rig.home.write(Ini, dosBatch(1, "2"));
    rig.clock.set(at(monday, "09:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    // The mark still holds 2 from last week and today's weekday is 2 again, so the scan takes the
    // batch as already run. Without a history the mark is all it has to go by.
    rig.clock.set(at(monday.addDays(7), "09:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{"job1"});
    // Tuesday is weekday 3 and the batch is for 2, so this scan puts the mark back to 0 and makes
    // the following Monday free again.
    rig.clock.set(at(monday.addDays(8), "09:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("0"));
    rig.clock.set(at(monday.addDays(14), "09:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), (QStringList{"job1", "job1"}));
}

void TestScheduler::weeklyBatchWithHistory_data()
{
    // A Wednesday batch (day 4); 2026-12-16 and 2026-12-23 are Wednesdays. Each row: the
    // scans (date offset from the 16th and time), and the runs each gives.
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QList<int>>("runs"); // total runs after each scan
    // This is the case the mark alone gets wrong: it says 4 on both Wednesdays. The ledger holds
    // dates, so the 23rd runs.
    QTest::newRow("ran 16 Dec, not skipped 23 Dec")
        << QList<int>{0, 7} << QStringList{"09:00:00", "09:00:00"} << QList<int>{1, 2};
    QTest::newRow("second scan the same day runs nothing")
        << QList<int>{0, 0, 7, 7} << QStringList{"09:00:00", "18:00:00", "09:00:00", "09:30:00"}
        << QList<int>{1, 1, 2, 2};
    // The scan on Thursday the 17th resets the mark to 0, the way a batch without a history gets
    // its next run; with one the result is the same.
    QTest::newRow("a scan in between as before")
        << QList<int>{0, 1, 7} << QStringList{"09:00:00", "09:00:00", "09:00:00"}
        << QList<int>{1, 1, 2};
    // At 07:00 the 08:00 start is not reached, so the total stays 1. The mark from the week before
    // stays at 4, which is why the check after the loop holds for this row too.
    QTest::newRow("before the start time a week later")
        << QList<int>{0, 7} << QStringList{"09:00:00", "07:00:00"} << QList<int>{1, 1};
}

void TestScheduler::weeklyBatchWithHistory()
{
    QFETCH(QList<int>, days);
    QFETCH(QStringList, times);
    QFETCH(QList<int>, runs);
    HistoryRig rig;
    const QDate wednesday(2026, 12, 16);
    rig.home.write(Ini, dosBatch(1, "4"));
    for (int i = 0; i < days.size(); ++i) {
        rig.clock.set(at(wednesday.addDays(days[i]), qPrintable(times[i])));
        QVERIFY(rig.scheduler.ReadBatchScript());
        // The counts are totals since the start of the row, so a value that repeats means that
        // this scan ran nothing.
        QCOMPARE(rig.runs().size(), runs[i]);
    }
    // LastBatch is still written as before.
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("4"));
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestScheduler::historyRecordsEveryRun()
{
    HistoryRig rig;
    // Three ways for a run to go: job1 starts and succeeds, the Word macro of Batch 2 reports a
    // failure, and job3 cannot be started.
    rig.home.write(Ini, dosBatch(1, "3") +
                            "[Batch 2]\r\nType=MSWordVBA\r\nPathAndDB=/d/a.odt\r\nExecuteMacro="
                            "Main\r\nStartTime=08:00\r\nExecuteDay 1=3\r\n" +
                            dosBatch(3, "3"));
    rig.runners.result = QStringLiteral("Division by zero.");
    int launched = 0;
    // The launcher calls this at each start. The macro of Batch 2 does not go through the
    // launcher, so the second call belongs to Batch 3. The failure set here still applies to that
    // same start.
    rig.launcher.onStart = [&] {
        if (++launched == 2)
            rig.launcher.failWith = QStringLiteral("File not found: job3");
        // Lets 30 seconds pass inside the start, so that the recorded Start and End differ:
        // 12:00:00 and 12:00:30 for Batch 1.
        rig.clock.advanceSeconds(30);
    };
    QList<RunRecord> observed;
    // The observer gets one record for each of the three runs, in batch order, the failed ones
    // included.
    rig.scheduler.setRunObserver([&](const RunRecord &run) { observed << run; });
    QVERIFY(rig.scheduler.ReadBatchScript());

    QCOMPARE(observed.size(), 3);
    const auto one = rig.history.lastRun(QStringLiteral("Batch 1"));
    QVERIFY(one);
    QVERIFY(one->succeeded());
    QCOMPARE(one->Macro, QStringLiteral("job1"));
    // A command line has no document; only a macro batch fills this from PathAndDB.
    QCOMPARE(one->Document, QString());
    QCOMPARE(one->Start, at(Tuesday, "12:00:00"));
    QCOMPARE(one->End, at(Tuesday, "12:00:30"));
    const auto two = rig.history.lastRun(QStringLiteral("Batch 2"));
    QVERIFY(two);
    QCOMPARE(two->Type, QStringLiteral("MSWordVBA"));
    QCOMPARE(two->Document, QStringLiteral("/d/a.odt"));
    QCOMPARE(two->Macro, QStringLiteral("Main"));
    QCOMPARE(two->Failure, QStringLiteral("Division by zero."));
    const auto three = rig.history.lastRun(QStringLiteral("Batch 3"));
    QVERIFY(three);
    QCOMPARE(three->Failure, QStringLiteral("File not found: job3"));
    // The observer and the ledger must tell the same failure for the same run.
    QCOMPARE(observed[2].Failure, three->Failure);
    // The run log keeps its entries as before.
    QVERIFY(rig.home.read(Log).contains("job3=File not found: job3"));
    QVERIFY(rig.home.read(Log).contains("Main=Division by zero."));
}

void TestScheduler::ledgerKeepsEachDateToOneRun_data()
{
    // 2026-12-17 is a Thursday (weekday 5). Each step: "set D HH:MM" lets time pass up to
    // day D (from the 17th) at that time, "step D HH:MM" sets the wall clock alone there, as
    // a user or a time service does; a scan follows every step.
    QTest::addColumn<QString>("days");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("runs"); // total after each scan
    // Back on the 17th at 11:00 the start time is past and the weekday fits, but the 17th has its
    // run, so the total stays 1.
    QTest::newRow("set back a day and forward again")
        << "5" << QStringList{"set 0 10:00", "step -1 10:00", "step 0 11:00"}
        << QList<int>{1, 1, 1};
    // The jump to the 24th, also a Thursday, starts nothing, and neither does the way back. The
    // 24th is still free when a week really passes, which gives the second run.
    QTest::newRow("set a week ahead and back, then a real week")
        << "5" << QStringList{"set 0 10:00", "step 7 10:05", "step 0 10:10", "set 7 10:00"}
        << QList<int>{1, 1, 1, 2};
    // A batch for every weekday. The jump to the 26th runs nothing and must not use up the 18th,
    // the next day that really comes.
    QTest::newRow("far ahead and back keeps the next real day")
        << "1,2,3,4,5,6,7"
        << QStringList{"set 0 10:00", "step 9 12:00", "step 0 12:05", "set 1 10:00"}
        << QList<int>{1, 1, 1, 2};
    // Weekday 7 is Saturday: the 19th and the 26th. The batch runs once on the 26th reached by the
    // jump, then on the real 19th, and again on the real 26th, so the totals go 1, 2, 3.
    QTest::newRow("a run made while far ahead does not take a real day's run")
        << "7"
        << QStringList{"set 0 10:00", "step 9 12:00", "step 0 12:05", "set 2 10:00", "set 9 10:00"}
        << QList<int>{0, 1, 1, 2, 3};
    // The plain case for comparison: a second scan on the same Thursday adds nothing, and each
    // week that passes adds one.
    QTest::newRow("time passing runs it every week")
        << "5" << QStringList{"set 0 10:00", "set 0 18:00", "set 7 10:00", "set 14 10:00"}
        << QList<int>{1, 1, 2, 3};
}

void TestScheduler::ledgerKeepsEachDateToOneRun()
{
    QFETCH(QString, days);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, runs);
    HistoryRig rig;
    const QDate thursday(2026, 12, 17);
    rig.home.write(Ini, dosBatch(1, qPrintable(days)));
    rig.clock.set(at(thursday, "09:00:00"));
    for (int i = 0; i < steps.size(); ++i) {
        // Splits "step -1 10:00" into the kind of change, the day offset from the 17th and the
        // time.
        const QStringList step = steps[i].split(u' ');
        const QDateTime when = at(thursday.addDays(step[1].toInt()), qPrintable(step[2] + ":00"));
        if (step[0] == QLatin1String("set"))
            rig.clock.set(when);
        else
            rig.clock.step(when);
        QVERIFY(rig.scheduler.ReadBatchScript());
        // Names the step in the failure text, since a row makes several scans and the line alone
        // would not tell which one went wrong.
        QVERIFY2(rig.runs().size() == runs[i],
                 qPrintable(
                     QStringLiteral("after \"%1\": %2 runs").arg(steps[i]).arg(rig.runs().size())));
    }
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestScheduler::staleSaveDoesNotRunADayAgain()
{
    // An editor opened before the run saves its copy without the new LastBatch lines.
    HistoryRig rig;
    // Batch 1 has an old mark and Batch 2 none, the two forms in which a stale copy can hide
    // today's run.
    const QByteArray before = dosBatch(1, "3", "LastBatch=0\r\n") + dosBatch(2, "3");
    rig.home.write(Ini, before);
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), (QStringList{"job1", "job2"}));
    // The copy takes both marks away again. Going by the file alone, both batches would be due
    // once more.
    rig.home.write(Ini, before);
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    // The ledger knows that both ran on this date, so the total stays 2.
    QCOMPARE(rig.runs().size(), 2);
    // The marks tell the truth again.
    QCOMPARE(rig.home.read(Ini),
             dosBatch(1, "3", "LastBatch= 3\r\n") + dosBatch(2, "3", "LastBatch= 3\r\n"));
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestScheduler::manualRunsLeaveTheLedgersRows_data()
{
    // The batch is seen the day before its day, runs on its day (days before this Tuesday),
    // and is run by hand KeptRuns times on Tuesday; then an editor opened before the run saves
    // the batch file without LastBatch, and a scan follows.
    QTest::addColumn<int>("daysAgo");
    // With catch-up on, the scheduler still has to know about past days, so an older row must be
    // kept for longer.
    QTest::addColumn<bool>("catchUp");
    QTest::addColumn<bool>("underWay"); // the scheduled run has not ended
    QTest::addColumn<bool>("kept");     // its row outlives the manual runs
    // The row of today's run is what stops the last scan from starting the batch again, so no
    // number of runs by hand may push it out.
    QTest::newRow("run today") << 0 << false << false << true;
    // Six days back is 9 December, a day that catching up could still ask about.
    QTest::newRow("run 6 days ago, catching up") << 6 << true << false << true;
    // Eight days back and ended: this row may make room for newer ones. Nothing starts again
    // without it, as the batch is for Monday and the last scan is on a Tuesday.
    QTest::newRow("run 8 days ago") << 8 << false << false << false;
    // Older still than the row above, but the run has no end yet, and a row under way is kept
    // whatever its age.
    QTest::newRow("under way since 9 days ago") << 9 << false << true << true;
}

void TestScheduler::manualRunsLeaveTheLedgersRows()
{
    QFETCH(int, daysAgo);
    QFETCH(bool, catchUp);
    QFETCH(bool, underWay);
    QFETCH(bool, kept);
    HistoryRig rig;
    rig.scheduler.setCatchUp(catchUp);
    const QDate ran = Tuesday.addDays(-daysAgo);
    // The day is that of the scheduled run, so the batch is due only then. The command is changed
    // to "true" because RunNow really runs it: the launcher's count below does not move for the
    // runs by hand.
    const QByteArray before =
        dosBatch(1, qPrintable(QString::number(WeekdayNumber(ran)))).replace("job1", "true");
    rig.home.write(Ini, before);
    // The scan on the day before makes the batch known to the scheduler, so it is not new on its
    // day. The second scan gives the one scheduled run.
    for (const QDate &date : {ran.addDays(-1), ran}) {
        rig.clock.set(at(date, "12:00:00"));
        QVERIFY(rig.scheduler.ReadBatchScript());
    }
    QCOMPARE(rig.launcher.started.size(), 1);
    // Remembers which row is the scheduled one, as the runs by hand add rows to the same section.
    const qint64 scheduled = rig.history.lastRun(QStringLiteral("Batch 1"))->Id;
    // Uses the pid of this very process, which is alive, so the row counts as under way. A pid
    // that is gone would make it an interrupted run.
    if (underWay)
        MarkBegunBy(rig.history.filePath(), QStringLiteral("Batch 1"),
                    QCoreApplication::applicationPid());
    rig.clock.set(at(Tuesday, "12:00:00"));
    // As many runs by hand as the history keeps for a batch. If only the number of rows counted,
    // these would push out the scheduled one.
    for (int i = 0; i < RunHistory::KeptRuns; ++i) {
        rig.clock.advanceSeconds(1);
        QCOMPARE(rig.scheduler.RunNow(1, -1), QString());
    }
    const std::vector<RunRecord> runs = rig.history.runs(QStringLiteral("Batch 1"), 1000);
    const bool found = std::any_of(runs.begin(), runs.end(),
                                   [&](const RunRecord &run) { return run.Id == scheduled; });

    // Takes the mark away, so the last scan can go only by the ledger.
    rig.home.write(Ini, before);
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.launcher.started.size(), 1);
    // The rows were fetched before the last scan, so this tells what the runs by hand did to the
    // ledger, not what that scan did.
    QCOMPARE(found, kept);
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestScheduler::catchUp_data()
{
    // From Tuesday 2026-12-15; the 16th is a Wednesday (4), the 17th a Thursday (5). Each step
    // "D HH:MM" lets time pass up to that time of day D from the 15th, then scans; the
    // batch is first seen at the first scan. triggers: every recorded run, oldest first, as
    // "trigger D" with D the day it counts for.
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("runs"); // total after each scan
    QTest::addColumn<QStringList>("triggers");
    // Seen on Tuesday, then scanned twice on Thursday and once on Friday, with no scan on the
    // Wednesday in between.
    const QStringList thursday{"0 12:00", "2 10:00", "2 11:00", "3 10:00"};
    // The Thursday scan makes up for Wednesday the 16th, and the run is recorded for that day,
    // hence "catch-up 1". The two scans after it find the 16th done.
    QTest::newRow("missed Wednesday, caught up at once on Thursday, once")
        << "4"
        << "08:00" << true << thursday << QList<int>{0, 1, 1, 1} << QStringList{"catch-up 1"};
    QTest::newRow("off: not caught up")
        << "4"
        << "08:00" << false << thursday << QList<int>{0, 0, 0, 0} << QStringList{};
    // No scan from Tuesday to Saturday, so the 16th and the 17th were both missed. One run makes
    // up for both and counts for the later, day 2. On Wednesday the 23rd, day 8, the batch runs by
    // its schedule again.
    QTest::newRow("two missed days, one run for the later; its next day as usual")
        << "4,5"
        << "08:00" << true << QStringList{"0 12:00", "4 10:00", "5 10:00", "8 08:30"}
        << QList<int>{0, 1, 1, 2} << QStringList{"catch-up 2", "schedule 8"};
    // At 07:00 on Thursday Wednesday's run is missing, but the batch is due later that same day,
    // so nothing is started. The run at 08:30 is the ordinary one for day 2 and no second run
    // follows it.
    QTest::newRow("on its day the day's own run catches up")
        << "4,5"
        << "08:00" << true << QStringList{"0 12:00", "2 07:00", "2 08:30", "2 09:00"}
        << QList<int>{0, 0, 1, 1} << QStringList{"schedule 2"};
    // The batch is first seen on Wednesday at 21:00 and would have started at 23:30. Thursday's
    // scan still treats that day as not missed.
    QTest::newRow("first seen on the missed day, before its start: new, not caught up")
        << "4"
        << "23:30" << true << QStringList{"1 21:00", "2 10:00", "3 10:00"} << QList<int>{0, 0, 0}
        << QStringList{};
    // The first scan comes on Thursday. Wednesday lies before the batch was known, so there is
    // nothing to make up for.
    QTest::newRow("a batch first seen today has missed nothing")
        << "4"
        << "08:00" << true << QStringList{"2 10:00"} << QList<int>{0} << QStringList{};
}

void TestScheduler::catchUp()
{
    QFETCH(QString, days);
    QFETCH(QString, start);
    QFETCH(bool, on);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, runs);
    QFETCH(QStringList, triggers);
    HistoryRig rig;
    rig.scheduler.setCatchUp(on);
    rig.home.write(Ini, dosBatch(1, qPrintable(days), "", qPrintable(start)));
    for (int i = 0; i < steps.size(); ++i) {
        const QStringList step = steps[i].split(u' ');
        rig.clock.set(at(Tuesday.addDays(step[0].toInt()), qPrintable(step[1] + ":00")));
        QVERIFY(rig.scheduler.ReadBatchScript());
        QVERIFY2(rig.runs().size() == runs[i],
                 qPrintable(
                     QStringLiteral("after \"%1\": %2 runs").arg(steps[i]).arg(rig.runs().size())));
    }
    QStringList recorded;
    std::vector<RunRecord> all = rig.history.allRuns(100);
    // The history gives the newest run first; the expected list is written oldest first.
    std::reverse(all.begin(), all.end());
    // RunDate is the day a run counts for, not the day it took place: a run made on the 17th for
    // the 16th becomes "catch-up 1".
    for (const RunRecord &run : all)
        recorded << QStringLiteral("%1 %2").arg(run.Trigger).arg(Tuesday.daysTo(run.RunDate));
    QCOMPARE(recorded, triggers);
    // A catch-up run is about a past day: it leaves today's mark alone.
    if (!triggers.isEmpty() && triggers.last().startsWith(QLatin1String("catch-up")))
        QVERIFY(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini).toInt() !=
                WeekdayNumber(rig.clock.now().date()));
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestScheduler::manualRunIsNotTheDaysRun()
{
    // A weekly batch: its mark holds Wednesday from last week's run. A run by hand on this
    // Wednesday morning is not the day's scheduled run, which still comes at its time.
    HistoryRig rig;
    const QDate wednesday(2026, 12, 16);
    // RunNow starts the command for real, so it has to be one that exists and does nothing.
    rig.home.write(Ini, dosBatch(1, "4").replace("job1", "true"));
    // Wednesday the 9th: this scheduled run leaves the mark at 4, which a week later looks the
    // same as a run of that day.
    rig.clock.set(at(wednesday.addDays(-7), "09:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.launcher.started.size(), 1);
    rig.clock.set(at(wednesday, "07:00:00"));
    // An empty text means that the run went well. It is not made through the recording launcher,
    // so the count of started jobs stays at 1.
    QCOMPARE(rig.scheduler.RunNow(1, -1), QString());
    QCOMPARE(rig.history.lastRun(QStringLiteral("Batch 1"))->Trigger, QStringLiteral("manual"));
    const std::vector<ListedBatch> listed =
        ListBatches(rig.home.store, &rig.history, rig.clock.now());
    // The listing must agree with what the scan will do: even after the run by hand the batch is
    // due at 08:00 the same day.
    QCOMPARE(listed.at(0).NextDue.value_or(QDateTime()), at(wednesday, "08:00:00"));
    rig.clock.set(at(wednesday, "09:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    // One start for each of the two Wednesdays. Had the run by hand counted for the day, or the
    // old mark, this would still be 1.
    QCOMPARE(rig.launcher.started.size(), 2);
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestScheduler::editedBatchIsANewJob()
{
    HistoryRig rig;
    rig.home.write(Ini, dosBatch(1, "3"));
    // Runs job1 and records it in the ledger, which the next two versions of the file are judged
    // against.
    QVERIFY(rig.scheduler.ReadBatchScript());
    // The same section made into another command, its mark cleared by hand: a new job.
    rig.home.write(Ini, dosBatch(1, "3").replace("job1", "other"));
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    // The ledger goes by what the batch does and not just by its section: the same [Batch 1] with
    // another command has no run today.
    QCOMPARE(rig.runs(), (QStringList{"job1", "other"}));
    // Back to the first job: that one started today already.
    rig.home.write(Ini, dosBatch(1, "3"));
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    // The file has no mark this time, so it is the ledger's row for job1, older than the one for
    // "other", that stops a third run.
    QCOMPARE(rig.runs().size(), 2);
}

void TestScheduler::interruptedRunIsToldAndNotRepeated()
{
    HistoryRig rig;
    // Messages about failed runs reach the sink only when this is on; the text checked below needs
    // it.
    rig.scheduler.setReportEveryFailure(true);
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs().size(), 2);
    // As a scheduler killed between recording Batch 1's start and its end leaves it: the row
    // begun by a process that is gone, and no LastBatch mark.
    MarkBegunByGoneProcess(rig.history.filePath(), QStringLiteral("Batch 1"));
    // Batch 1 loses its mark while Batch 2 keeps it, so for Batch 1 the scheduler has nothing but
    // the unfinished row.
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3", "LastBatch= 3\r\n"));
    QList<RunRecord> observed;
    // Set only now, so that the two normal runs above are not among the observed ones.
    rig.scheduler.setRunObserver([&](const RunRecord &run) { observed << run; });
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    // Whether the command ran is not known, and a second run could do its work twice, so the batch
    // is left alone for the day.
    QCOMPARE(rig.runs().size(), 2);
    QCOMPARE(rig.messageTexts(),
             QStringList{"Batch 1: job1: Interrupted: Quorvandelith ended after this run's start "
                         "was recorded and before its end was; whether it ran is not known "
                         "(started 12-15-2026 KL. 12:00:00); it is not run again that day."});
    QCOMPARE(observed.size(), 1);
    QCOMPARE(observed[0].State, RunState::Interrupted);
    QCOMPARE(rig.history.lastRun(QStringLiteral("Batch 1"))->State, RunState::Interrupted);
    // Told once.
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.messageTexts().size(), 1);
    QCOMPARE(rig.runs().size(), 2);
    // The next Tuesday it runs as ever.
    rig.clock.set(at(Tuesday.addDays(7), "12:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    // Two more runs, one for each batch: the interruption held for its own date only.
    QCOMPARE(rig.runs().size(), 4);
}

void TestScheduler::lateEndsAreSaidEvenWithoutEveryFailure()
{
    // As the desktop program scans: a give-up of a watcher is the only word of that end.
    HistoryRig rig;
    // A Wednesday batch scanned on Tuesday: nothing runs, so each message comes from the files put
    // beside the ledger.
    rig.home.write(Ini, dosBatch(1, "4"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    const QString late = rig.history.filePath() + QStringLiteral(".late-7");
    const QString damaged = rig.history.filePath() + QStringLiteral(".late-8");
    // A symbolic link is never followed or removed by the scheduler; it stays until the user takes
    // it away, which is why it can come up again.
    QVERIFY(QFile::link(QStringLiteral("/nonexistent"), late));
    // An ordinary file with the wrong contents, by contrast, is removed by the scan that reports
    // it and so is told just once.
    WriteNewFile(damaged, "not an end\n");
    const QString linkText = QStringLiteral("An end that a command's watcher left was not read: "
                                            "%1 is a symbolic link; the scheduler writes only a "
                                            "regular file of its own there. Fix: rm %1")
                                 .arg(late);
    // The expected order is that of the file names, .late-7 before .late-8.
    const QStringList first{linkText,
                            QStringLiteral("The end that a command's watcher left in %1 could "
                                           "not be read (it is not an end as a watcher writes "
                                           "it); it was removed.")
                                .arg(damaged)};
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.messageTexts(), first);
    // A link left in place is said once while it stays, and again when it comes back.
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.messageTexts(), first);
    QVERIFY(QFile::remove(late));
    // This scan has to see the directory without the link. Only then does the link count as new
    // when it comes back.
    QVERIFY(rig.scheduler.ReadBatchScript());
    QVERIFY(QFile::link(QStringLiteral("/nonexistent"), late));
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.messageTexts(), first + QStringList{linkText});
    QCOMPARE(rig.runs(), QStringList());
}

void TestScheduler::damagedHistoryIsMovedAside()
{
    HistoryRig rig;
    rig.home.write(Ini, dosBatch(1, "3", "LastBatch=0\r\n"));
    // The directory is made by hand because the damaged file has to be there before the scheduler
    // first opens its ledger.
    QVERIFY(QDir().mkpath(rig.home.file(QStringLiteral("state"))));
    // Large enough to look like a real file, but no SQLite database.
    rig.home.write(QStringLiteral("state/history.sqlite"), QByteArray(8192, 'x'));
    QVERIFY(rig.scheduler.ReadBatchScript());
    // A new ledger knows nothing of today; the mark decides, as it said the batch had not run.
    QCOMPARE(rig.runs(), QStringList{"job1"});
    QCOMPARE(rig.messageTexts().size(), 1);
    QVERIFY2(
        rig.messageTexts()[0].startsWith(
            QStringLiteral("The run history %1 could not be read (").arg(rig.history.filePath())),
        qPrintable(rig.messageTexts()[0]));
    // The unreadable file is renamed with an ending of its own and not deleted; the next check
    // shows that its bytes are unchanged.
    const QStringList aside = QDir(rig.home.file(QStringLiteral("state")))
                                  .entryList({QStringLiteral("history.sqlite.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(rig.home.read(QStringLiteral("state/") + aside[0]), QByteArray(8192, 'x'));
    // The new ledger took down today's run, so the scan a minute later runs nothing and has
    // nothing more to tell.
    QVERIFY(rig.history.lastRun(QStringLiteral("Batch 1")));
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs().size(), 1);
    QCOMPARE(rig.messageTexts().size(), 1);
}

void TestScheduler::unwritableHistoryToldOnce()
{
    // A run that cannot be recorded could run again at every scan: nothing runs, it is said
    // once while it lasts, and the batches run once the history can be written.
    Rig rig;
    // A file where the history's directory should be.
    rig.home.write(QStringLiteral("state"), "x");
    // Given the path that is now a plain file, so creating the directory fails and no run can be
    // recorded.
    RunHistory history(rig.home.file(QStringLiteral("state")));
    rig.scheduler.setHistory(&history);
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{});
    // Both batches are due and neither can be recorded, yet there is a single message, naming the
    // first.
    QCOMPARE(rig.messageTexts().size(), 1);
    QVERIFY2(rig.messageTexts().first().startsWith(
                 "Batch 1 was not run: its run could not be recorded in the run history (cannot "
                 "create "),
             qPrintable(rig.messageTexts().first()));
    // The mark must not claim a run that did not happen, or the batch would be skipped once the
    // history works again.
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("0"));
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{});
    QCOMPARE(rig.messageTexts().size(), 1);

    // With the plain file gone the directory can be created, and both batches run that same day.
    QVERIFY(QFile::remove(rig.home.file(QStringLiteral("state"))));
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), (QStringList{"job1", "job2"}));
    QCOMPARE(rig.messageTexts().size(), 1);
}

void TestScheduler::valueFailureNamesBatchAndKey_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    // Batch 1 is in order and not due; it is there so that the detail has to name the right batch.
    QTest::newRow("start time") << dosBatch(1, "2") + dosBatch(2, "3", "", "abc") << "Type mismatch"
                                << "Batch 2, key StartTime, value \"abc\"";
    // The key tells which entry of the day list is bad. Entry 1 is for Monday and not due, and the
    // list is still read on to entry 2.
    QTest::newRow("day") << dosBatch(1, "2,300") << "Overflow"
                         << "Batch 1, key ExecuteDay 2, value \"300\"";
    // A mark below 0 overflows just as one above 255 does, and it is read even on a day on which
    // the batch is not due.
    QTest::newRow("LastBatch") << dosBatch(1, "2", "LastBatch=-1\r\n") << "Overflow"
                               << "Batch 1, key LastBatch, value \"-1\"";
}

void TestScheduler::valueFailureNamesBatchAndKey()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    Rig rig;
    rig.home.write(Ini, file);
    QVERIFY(!rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.messageTexts(), QStringList{message});
    // The message stays short, and the batch, the key and the value go into the detail beside it.
    QCOMPARE(rig.messages.details, QStringList{detail});
}

void TestScheduler::aBadValueFailsItsBatchAloneAndIsToldOnce_data()
{
    QTest::addColumn<QByteArray>("bad"); // Batch 1, due on Tuesday but for its bad value
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("observed"); // told through the fault observer, not the sink
    QTest::newRow("start time 7.30") << dosBatch(1, "3", "", "7.30") << "Type mismatch"
                                     << "Batch 1, key StartTime, value \"7.30\"" << false;
    // Entry 1 is today, so the batch runs once before the scan comes to the bad entry 2. The test
    // takes this into account with ranBefore.
    QTest::newRow("day 300 after its day") << dosBatch(1, "3,300") << "Overflow"
                                           << "Batch 1, key ExecuteDay 2, value \"300\"" << false;
    QTest::newRow("LastBatch -1, to the observer")
        << dosBatch(1, "3", "LastBatch=-1\r\n") << "Overflow"
        << "Batch 1, key LastBatch, value \"-1\"" << true;
}

// One batch's typo leaves the others running, is said once while it lasts, counts for no
// run, and once mended the batch runs that same day.
void TestScheduler::aBadValueFailsItsBatchAloneAndIsToldOnce()
{
    QFETCH(QByteArray, bad);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(bool, observed);
    HistoryRig rig;
    QList<BatchFault> faults;
    // With this observer set a fault goes there and no longer to the message sink; the last two
    // checks of the test make sure that just one of them heard it.
    if (observed)
        rig.scheduler.setBatchFaultObserver([&](const BatchFault &fault) { faults << fault; });
    // Joins both ways of being told into one list of "message|detail", so the checks are the same
    // for every row.
    const auto told = [&] {
        QStringList out;
        for (const BatchFault &fault : faults)
            out << fault.Description + u'|' + fault.Detail;
        // value(i) gives an empty string when there is no detail for a message, where an index
        // would fail.
        for (int i = 0; i < rig.messages.shown.size(); ++i)
            out << rig.messages.shown[i].first + u'|' + rig.messages.details.value(i);
        return out;
    };
    const QByteArray good = dosBatch(1, "3");
    rig.home.write(Ini, bad + dosBatch(2, "3") + dosBatch(3, "3"));
    // In the "3,300" row job1 has already run for its first entry, so it has to be left out when
    // the other runs are compared.
    const int ranBefore = bad.contains("300") ? 1 : 0; // its day comes before the bad one

    QVERIFY(!rig.scheduler.ReadBatchScript());
    QCOMPARE(told(), QStringList{message + u'|' + detail});
    QCOMPARE(rig.runs().mid(ranBefore), (QStringList{"job2", "job3"}));
    const std::vector<ListedBatch> listed =
        ListBatches(rig.home.store, &rig.history, rig.clock.now());
    QCOMPARE(listed.size(), size_t(3));
    // The listing finds the same fault by reading the file itself; it does not need a scan to have
    // met it.
    QVERIFY(listed[0].Fault);
    QCOMPARE(listed[0].Fault->text(), message + QStringLiteral(": ") + detail);
    QVERIFY(!listed[1].Fault);

    // The same fault at every later scan: said no more, and still nothing of it recorded.
    for (int scan = 0; scan < 3; ++scan) {
        rig.clock.advanceSeconds(65);
        // The result stays false as long as the fault lasts, even though nothing new is told.
        QVERIFY(!rig.scheduler.ReadBatchScript());
    }
    QCOMPARE(told().size(), 1);
    QCOMPARE(rig.runs().size(), ranBefore + 2);
    // A batch given up for a bad value leaves no row in the ledger. Such a row would count as
    // today's run and keep the mended batch from running.
    if (!ranBefore)
        QVERIFY(!rig.history.lastRun(QStringLiteral("Batch 1")));

    // Mended, it runs that same day (unless it ran before its fault); broken again, it is said
    // again.
    rig.home.write(Ini, good + dosBatch(2, "3", "LastBatch= 3\r\n"));
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    // Three in each row: either job2 and job3 and now job1, or job1 before its fault and then the
    // other two, with nothing added here.
    QCOMPARE(rig.runs().size(), 3);
    QCOMPARE(rig.runs().count(QStringLiteral("job1")), 1);
    QCOMPARE(rig.history.lastRun(QStringLiteral("Batch 1"))->Trigger, QStringLiteral("schedule"));
    // The scan without the fault in between cleared what had been told, so the same text is told a
    // second time.
    rig.home.write(Ini, bad + dosBatch(2, "3", "LastBatch= 3\r\n"));
    rig.clock.advanceSeconds(65);
    QVERIFY(!rig.scheduler.ReadBatchScript());
    QCOMPARE(told().size(), 2);
    QCOMPARE(rig.runs().size(), 3);
    QCOMPARE(faults.isEmpty(), !observed);
    QCOMPARE(rig.messages.shown.isEmpty(), observed);
}

// Quorvandelith.options beside the batch file: a batch that is off is passed over whole and
// the batches after it run; a batch's own limit holds while its macro runs; an option that
// cannot be read is the batch's fault.
void TestScheduler::optionsSwitchOffAndLimitBatches()
{
    HistoryRig rig;
    // Two macro batches, one with a time limit of its own and the next without. The order matters:
    // Batch 3 shows whether the limit of Batch 2 was taken back.
    const QByteArray office = "[Batch 2]\r\nType=MSExcelVBA\r\nPathAndDB=/d/a.ods\r\n"
                              "ExecuteMacro=Main\r\nStartTime=08:00\r\nExecuteDay 1=3\r\n"
                              "[Batch 3]\r\nType=MSWordVBA\r\nPathAndDB=/d/b.odt\r\n"
                              "ExecuteMacro=Main\r\nStartTime=08:00\r\nExecuteDay 1=3\r\n";
    const QByteArray batches = dosBatch(1, "3") + office + dosBatch(4, "3") + dosBatch(5, "3");
    rig.home.write(Ini, batches);
    // The section [batch 2] is in lower case and still applies. The limit is in seconds, so 7
    // becomes 7000 ms, and "ture" cannot be read as yes or no.
    rig.home.write(FileNames::OptionsFile, "[Batch 1]\nEnabled=false\n[batch 2]\nTimeLimit=7\n"
                                           "[Batch 5]\nEnabled=ture\n");
    // The variable would replace the general limit, and the four hours expected below would then
    // depend on the environment of whoever runs the test.
    qunsetenv("QUORVANDELITH_MACRO_TIMEOUT");

    QVERIFY(!rig.scheduler.ReadBatchScript()); // Batch 5's option cannot be read
    // Launched commands come first in runs(), so job4 stands before the macros although Batch 4
    // comes after them. job1 is switched off and job5 has the option that cannot be read.
    QCOMPARE(rig.runs(),
             (QStringList{"job4", "Excel Batch 2 /d/a.ods Main", "Word Batch 3 /d/b.odt Main"}));
    // Batch 2 ran under its own 7 seconds and Batch 3 under the general 4 hours, which is
    // 14,400,000 ms.
    QCOMPARE(rig.runners.limits, (QList<qint64>{7000, 4 * 3600 * 1000}));
    QCOMPARE(rig.messageTexts(), QStringList{"Type mismatch"});
    QCOMPARE(rig.messages.details,
             QStringList{"Quorvandelith.options [Batch 5], key Enabled, value \"ture\""});
    // Nothing of the batch that is off was read or written.
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QString());
    QCOMPARE(MacroTimeLimit(), std::chrono::milliseconds(4 * 3600 * 1000));

    // Switched on again and mended, both run that same day; the fault was told once.
    rig.home.write(FileNames::OptionsFile, "[Batch 5]\nEnabled=TRUE\n");
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    // job4 is not started again, and the two batches that had not run today follow in their order.
    QCOMPARE(rig.launcher.started, (QStringList{"job4", "job1", "job5"}));
    // Still the two macro calls of the first scan.
    QCOMPARE(rig.runners.calls.size(), 2);
    QCOMPARE(rig.messageTexts().size(), 1);
}

void TestScheduler::optionsOthersMayChangeRunNothing()
{
    Rig rig;
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3"));
    const QString options = rig.home.file(FileNames::OptionsFile);
    rig.home.write(FileNames::OptionsFile, "[Batch 1]\nEnabled=false\n");
    // Writable by every user, which is enough for the scheduler to run nothing at all, not only to
    // leave the options out.
    QCOMPARE(::chmod(QFile::encodeName(options).constData(), 0666), 0);
    const QString told =
        QStringLiteral("Nothing was run: %1 may be changed by other users (it is writable by "
                       "every user). Fix: chmod go-w %1")
            .arg(options);
    // Two scans with the same trouble give two results of false but one message.
    for (int scan = 0; scan < 2; ++scan) {
        QVERIFY(!rig.scheduler.ReadBatchScript());
        rig.clock.advanceSeconds(65);
    }
    QCOMPARE(rig.messageTexts(), QStringList{told});
    QVERIFY(rig.runs().isEmpty());
    QCOMPARE(::chmod(QFile::encodeName(options).constData(), 0600), 0);
    QVERIFY(rig.scheduler.ReadBatchScript());
    // With the permissions mended the options are read and obeyed: Batch 1 is off, so only job2
    // runs.
    QCOMPARE(rig.runs(), QStringList{"job2"});
}

void TestScheduler::lastBatchWriteFailureKeepsRunInMemory()
{
    Rig rig;
    rig.home.write(Ini, dosBatch(1, "3", "LastBatch=0\r\n") + dosBatch(2, "3", "LastBatch=0\r\n"));
    // The batches can still be read and run, but their marks cannot be saved.
    QFile::setPermissions(rig.home.file(Ini), QFileDevice::ReadOwner);
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), (QStringList{"job1", "job2"}));
    // One message for each batch whose mark was lost.
    QCOMPARE(rig.messages.shown.size(), 2);
    QVERIFY2(rig.messages.shown[0].first.startsWith(
                 "Batch 1 ran, but its LastBatch mark could not be saved (Cannot write "
                 "Quorvandelith.ini: the file is read-only)."),
             qPrintable(rig.messages.shown[0].first));
    // Later scans that day do not run them again, and say nothing more.
    rig.clock.advanceSeconds(65);
    QVERIFY(rig.scheduler.ReadBatchScript());
    // The file still says LastBatch=0, so it is the scheduler's own memory that holds the batches
    // back. This rig has no ledger that could.
    QCOMPARE(rig.runs().size(), 2);
    QCOMPARE(rig.messages.shown.size(), 2);
    // The memory is for today only: next Tuesday they are due again.
    rig.clock.set(at(Tuesday.addDays(7), "12:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    // The weekday is the same as a week ago, so what is remembered must be the date, otherwise the
    // batches would stay skipped.
    QCOMPARE(rig.runs().size(), 4);
}

void TestScheduler::twoHundredFiftyFifthBatchOverflows()
{
    Rig rig;
    QByteArray file;
    // None of the 255 is due on a Tuesday, and each has its 0 already, so the overflow is the only
    // thing that can be told.
    for (int n = 1; n <= 255; ++n)
        file += dosBatch(n, "2", "LastBatch=0\r\n");
    rig.home.write(Ini, file);
    QVERIFY(!rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.messageTexts(), QStringList{"Overflow"});
    // The batch number is a byte and 255 is its highest value; there is no next number to go on to
    // once Batch 255 is reached.
    QCOMPARE(rig.scheduler.batchNumber(), quint8(255));
    QCOMPARE(rig.messages.details.size(), 1);
    QVERIFY2(rig.messages.details.first().startsWith("Batch 255: "),
             qPrintable(rig.messages.details.first()));

    Rig fewer;
    // Cutting the text before the last section leaves 254 batches, the most that a scan gets
    // through without the message.
    fewer.home.write(Ini, file.left(file.indexOf("[Batch 255]")));
    QVERIFY(fewer.scheduler.ReadBatchScript());
    QVERIFY(fewer.messages.shown.isEmpty());
}

void TestScheduler::captionsAndMinutes_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("instant") << "02:30:00" << 0
                             << QStringList{"Started: 12-15-2026 KL. 02:30:00", "Minutes used:  0",
                                            "Finished: 12-15-2026 KL. 02:30:00"};
    // 90 seconds are 1.5 minutes: the figure is not rounded to whole minutes.
    QTest::newRow("ninety seconds")
        << "02:30:00" << 90
        << QStringList{"Started: 12-15-2026 KL. 02:30:00", "Minutes used:  1.5",
                       "Finished: 12-15-2026 KL. 02:31:30"};
    QTest::newRow("two minutes") << "10:00:00" << 120
                                 << QStringList{"Started: 12-15-2026 KL. 10:00:00",
                                                "Minutes used:  2",
                                                "Finished: 12-15-2026 KL. 10:02:00"};
    // The finish carries the next day's date, and the minutes are counted over midnight: from
    // 23:59:30 to 00:01:00 is 1.5.
    QTest::newRow("across midnight")
        << "23:59:30" << 90
        << QStringList{"Started: 12-15-2026 KL. 23:59:30", "Minutes used:  1.5",
                       "Finished: 12-16-2026 KL. 00:01:00"};
    // 86400 + 120 seconds are 1442 minutes. A difference taken from the times of day alone would
    // give 2.
    QTest::newRow("longer than a day")
        << "23:00:00" << 86400 + 120
        << QStringList{"Started: 12-15-2026 KL. 23:00:00", "Minutes used:  1442",
                       "Finished: 12-16-2026 KL. 23:02:00"};
}

void TestScheduler::captionsAndMinutes()
{
    QFETCH(QString, start);
    QFETCH(int, seconds);
    QFETCH(QStringList, captions);
    Rig rig;
    // A start at 00:00 makes the batch due at each of the times in the table.
    rig.home.write(Ini, dosBatch(1, "3", "", "00:00"));
    rig.clock.set(at(Tuesday, start.toLatin1().constData()));
    // The clock moves while the job is being started, that is between the "Started" and the
    // "Finished" caption.
    rig.launcher.onStart = [&] { rig.clock.advanceSeconds(seconds); };
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.status.texts(), captions);
    QCOMPARE(rig.status.captions[0].first, StatusDisplay::Label::StartTime);
    // The minutes used are shown before the end time.
    QCOMPARE(rig.status.captions[1].first, StatusDisplay::Label::UsedTime);
    QCOMPARE(rig.status.captions[2].first, StatusDisplay::Label::EndTime);
}

void TestScheduler::runnerFailureGoesToRunLog()
{
    Rig rig;
    rig.home.write(
        Ini, "[Batch "
             "1]\r\nType=MSAccess\r\nPathAndDB=/d/"
             "orders.odb\r\nExecuteMacro=NightlyExport\r\nStartTime=02:30\r\nExecuteDay 1=3\r\n");
    // An entry from before, under another macro, to show that the new failure is added to the
    // section and replaces nothing.
    rig.home.write(Log, "[Batch 1]\r\nOldMacro=old failure\r\n");
    rig.runners.result = QStringLiteral("The macro failed");
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runners.calls, QStringList{"Access Batch 1 /d/orders.odb NightlyExport"});
    QCOMPARE(rig.home.read(Log),
             QByteArray("[Batch 1]\r\nOldMacro=old failure\r\nNightlyExport=The macro failed\r\n"));
    // A failed run is the day's run all the same; it is not tried again at the next scan.
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("3"));
    QCOMPARE(rig.status.captions.size(), 3);

    // A later success writes nothing and removes nothing.
    rig.runners.result.clear();
    rig.clock.set(at(Tuesday.addDays(7), "12:00:00"));
    // A week later the mark still says Tuesday, and without a history that would hold the batch
    // back, so it is set to 0 by hand.
    rig.home.write(Ini, rig.home.read(Ini).replace("LastBatch= 3", "LastBatch=0"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runners.calls.size(), 2);
    QCOMPARE(rig.home.read(Log),
             QByteArray("[Batch 1]\r\nOldMacro=old failure\r\nNightlyExport=The macro failed\r\n"));
}

void TestScheduler::commandLineFailureGoesToRunLog()
{
    Rig rig;
    rig.home.write(
        Ini,
        "[Batch 1]\r\nType=DOS\r\nExecuteMacro=/jobs/backup.sh\r\nStartTime=00:00\r\nExecuteDay "
        "1=3\r\n"
        "[Batch 2]\r\nType=DOS\r\nExecuteMacro=/jobs/backup.sh\r\nStartTime=00:00\r\nExecuteDay "
        "1=3\r\n");
    // Stays set, so both batches fail to start.
    rig.launcher.failWith = QStringLiteral("File not found: /jobs/backup.sh");
    QVERIFY(rig.scheduler.ReadBatchScript());
    // The command line itself is the key in the run log. Both batches have the same one, and each
    // failure stands in its own section.
    QCOMPARE(rig.home.read(Log),
             QByteArray("[Batch 1]\r\n/jobs/backup.sh=File not found: /jobs/backup.sh\r\n\r\n"
                        "[Batch 2]\r\n/jobs/backup.sh=File not found: /jobs/backup.sh\r\n"));
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("3"));
    QCOMPARE(rig.home.store.GetProfileValue("Batch 2", "LastBatch", Ini), QStringLiteral("3"));
    // Three captions for each batch: a start that failed is shown like any other run.
    QCOMPARE(rig.status.captions.size(), 6);
    // By default a failure that got into the run log is not shown as a message too.
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestScheduler::aCommandsEndIsToldAtTheNextScan()
{
    // A command started under its watcher: the scan goes on at once, and the next scan tells
    // how it ended, once.
    RealLauncherRig rig;
    TempHome &home = rig.home;
    ManualClock &clock = rig.clock;
    RecordingMessages &messages = rig.messages;
    Scheduler &scheduler = rig.scheduler;
    RunHistory history(home.path());
    scheduler.setHistory(&history);
    scheduler.setReportEveryFailure(true);
    QList<RunRecord> observed;
    scheduler.setRunObserver([&](const RunRecord &run) { observed << run; });
    // Batch 1 writes to its standard error and ends with status 7; Batch 2 succeeds. That gives
    // one end to be told as a message and one to be only observed.
    home.write(Ini,
               "[Batch 1]\r\nType=DOS\r\nExecuteMacro=sh -c \"echo why >&2; exit 7\"\r\n"
               "StartTime=00:00\r\nExecuteDay 1=3\r\n[Batch 2]\r\nType=DOS\r\nExecuteMacro=true\r\n"
               "StartTime=00:00\r\nExecuteDay 1=3\r\n");
    QVERIFY(scheduler.ReadBatchScript());
    // Two records already, one for each start. Their state is Running, as the scan does not wait
    // for the commands.
    QCOMPARE(observed.size(), 2);
    QCOMPARE(observed[0].State, RunState::Running);
    QVERIFY(messages.shown.isEmpty());
    // Real processes, so this waits in real time, up to 10 seconds. The end gets into the ledger
    // without a scan; telling it is what the next scan does.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto one = history.lastRun(QStringLiteral("Batch 1"));
            const auto two = history.lastRun(QStringLiteral("Batch 2"));
            return one && two && one->State == RunState::Ended && two->State == RunState::Ended;
        },
        10000));
    clock.advanceSeconds(65);
    QVERIFY(scheduler.ReadBatchScript());
    // Two starts and now two ends, in batch order, so the entries 2 and 3 are the ends.
    QCOMPARE(observed.size(), 4);
    QCOMPARE(observed[2].Section, QStringLiteral("Batch 1"));
    QCOMPARE(observed[2].Failure, QStringLiteral("exit status 7"));
    // What the command wrote to its standard error is kept with the run.
    QCOMPARE(observed[2].Output, QByteArray("why\n"));
    QVERIFY(observed[3].succeeded());
    // The end of Batch 2 reaches the observer but gives no message, because it succeeded.
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].first,
             QStringLiteral("Batch 1: sh -c \"echo why >&2; exit 7\": exit status 7"));
    clock.advanceSeconds(65);
    QVERIFY(scheduler.ReadBatchScript());
    // The ends have been told, so a further scan adds neither a record nor a message.
    QCOMPARE(observed.size(), 4);
    QCOMPARE(messages.shown.size(), 1);
    // The run log keeps start failures only.
    QVERIFY(!QFile::exists(home.file(Log)));
}

void TestScheduler::aTimedOutCommandIsLoggedAtTheNextScan()
{
    // The scan's command ended at its batch's limit goes to the run log, as a macro's does,
    // and is told; one run by hand is told alone, as runs by hand never reach the run log.
    RealLauncherRig rig;
    RunHistory history(rig.home.path());
    rig.scheduler.setHistory(&history);
    rig.scheduler.setReportEveryFailure(true);
    QList<RunRecord> observed;
    rig.scheduler.setRunObserver([&](const RunRecord &run) { observed << run; });
    // Sleeps far longer than the limit of one second set below, so it can only end by being
    // stopped.
    const QString command = QStringLiteral("sh -c \"sleep 30\"");
    rig.home.write(Ini, "[Batch 1]\r\nType=DOS\r\nExecuteMacro=" + command.toUtf8() +
                            "\r\nStartTime=00:00\r\nExecuteDay 1=3\r\n");
    rig.home.write(FileNames::OptionsFile, "[Batch 1]\nTimeLimit=1\n");
    // Waits until the latest run has its end in the ledger, then scans once so that the end is
    // told. Used for the scheduled run and again for the one by hand.
    const auto endOfNextRun = [&] {
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto last = history.lastRun(QStringLiteral("Batch 1"));
                return last && last->State == RunState::Ended;
            },
            10000));
        rig.clock.advanceSeconds(65);
        QVERIFY(rig.scheduler.ReadBatchScript());
    };
    QVERIFY(rig.scheduler.ReadBatchScript());
    endOfNextRun();
    const QString told = QStringLiteral("Batch 1: %1: timed out after 1 s").arg(command);
    QCOMPARE(rig.messages.shown.size(), 1);
    QCOMPARE(rig.messages.shown[0].first, told);
    QCOMPARE(rig.home.read(Log), "[Batch 1]\r\n" + command.toUtf8() + "=timed out after 1 s\r\n");
    // The record of the start and the record of the end.
    QCOMPARE(observed.size(), 2);
    QCOMPARE(observed[1].Failure, QStringLiteral("timed out after 1 s"));
    // The limit is enforced with SIGTERM, and the record keeps the signal beside the text of the
    // failure.
    QCOMPARE(observed[1].Signal, std::optional<int>(SIGTERM));

    // Removed so that the check at the end shows whether the run by hand writes a log of its own.
    QFile::remove(rig.home.file(Log));
    // Comes back at once with the run still Running. Its new row is now the latest, so the wait
    // that follows cannot be satisfied by the scheduled run that ended before.
    const std::optional<RunRecord> byHand = rig.scheduler.StartNow(1);
    QVERIFY(byHand && byHand->State == RunState::Running);
    endOfNextRun();
    QCOMPARE(rig.messages.shown.size(), 2);
    QCOMPARE(rig.messages.shown[1].first, told);
    QVERIFY(!QFile::exists(rig.home.file(Log)));
}

void TestScheduler::realCommandLineStarts()
{
    RealLauncherRig rig;
    TempHome &home = rig.home;
    Scheduler &scheduler = rig.scheduler;
    const QString marker = home.file(QStringLiteral("marker"));
    // Batch 1 leaves a file behind as proof that it really ran, quoted arguments and redirection
    // included. Batch 2 names a program that does not exist.
    home.write(Ini, QStringLiteral("[Batch 1]\r\nType=Shell\r\nExecuteMacro=sh -c \"echo ran > "
                                   "'%1'\"\r\nStartTime=00:00\r\nExecuteDay 1=3\r\n"
                                   "[Batch 2]\r\nType=DOS\r\nExecuteMacro=no-such-program-qv "
                                   "--now\r\nStartTime=00:00\r\nExecuteDay 1=3\r\n")
                        .arg(marker)
                        .toUtf8());
    QVERIFY(scheduler.ReadBatchScript());
    // The command goes on by itself after the scan, so the file may appear a little later.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    // The key is the whole command line, while the failure names only the program that was not
    // found.
    QCOMPARE(
        home.read(Log),
        QByteArray("[Batch 2]\r\nno-such-program-qv --now=File not found: no-such-program-qv\r\n"));
    QCOMPARE(home.store.GetProfileValue("Batch 2", "LastBatch", Ini), QStringLiteral("3"));
}

void TestScheduler::nestedScanIsSkipped()
{
    Rig rig;
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3"));
    int nested = 0;
    // Scans again in the middle of each start. The inner scan returns true and does nothing;
    // otherwise it could start job2 while the outer scan is still at Batch 1.
    rig.launcher.onStart = [&] {
        ++nested;
        QVERIFY(rig.scheduler.ReadBatchScript());
    };
    QVERIFY(rig.scheduler.ReadBatchScript());
    // One inner scan for each of the two jobs, which shows that the outer scan went on after the
    // first.
    QCOMPARE(nested, 2);
    QCOMPARE(rig.runs(), (QStringList{"job1", "job2"}));
}

void TestScheduler::typeChoosesRunner_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("run");
    QTest::newRow("MSAccess") << "MSAccess"
                              << "Access Batch 1 /p/x.odb M";
    QTest::newRow("msaccess") << "msaccess"
                              << "Access Batch 1 /p/x.odb M";
    QTest::newRow("MsWordVba") << "MsWordVba"
                               << "Word Batch 1 /p/x.odb M";
    QTest::newRow("MSEXCELVBA") << "MSEXCELVBA"
                                << "Excel Batch 1 /p/x.odb M";
    // Only the full type names choose an Office runner. Anything else is a command line, here "M",
    // and the document path is not used.
    QTest::newRow("Excel is a command line") << "Excel"
                                             << "M";
    QTest::newRow("DOS") << "DOS"
                         << "M";
    // A misspelt type is not an error: the macro name is then started as a command.
    QTest::newRow("misspelt") << "MSAcess"
                              << "M";
    // Blanks around the type are ignored.
    QTest::newRow("padded") << " MSAccess "
                            << "Access Batch 1 /p/x.odb M";
}

void TestScheduler::typeChoosesRunner()
{
    QFETCH(QString, type);
    QFETCH(QString, run);
    Rig rig;
    rig.home.write(
        Ini, QStringLiteral("[Batch "
                            "1]\r\nType=%1\r\nPathAndDB=/p/"
                            "x.odb\r\nExecuteMacro=M\r\nStartTime=00:00\r\nExecuteDay 1=3\r\n")
                 .arg(type)
                 .toUtf8());
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{run});
}

// Failed batches reach the run log; the message sink hears of every one only when asked
// (the command-line modes), and always of those the run log could not take.
void TestScheduler::failuresReported_data()
{
    QTest::addColumn<bool>("every");
    QTest::addColumn<bool>("logWritable");
    QTest::newRow("run log only") << false << true;
    QTest::newRow("every failure") << true << true;
    // With a directory under the name of the run log the failure cannot be written there, so it
    // must reach the user as a message even if messages were not asked for.
    QTest::newRow("run log is a directory") << false << false;
    QTest::newRow("every failure, run log is a directory") << true << false;
}

void TestScheduler::failuresReported()
{
    QFETCH(bool, every);
    QFETCH(bool, logWritable);
    Rig rig;
    rig.scheduler.setReportEveryFailure(every);
    // Batches 1 and 2 are for Sunday and do not run; the failure has to be told under the number
    // 3.
    rig.home.write(Ini, dosBatch(1, "1") + dosBatch(2, "1") + dosBatch(3, "3"));
    if (!logWritable)
        QVERIFY(QDir(rig.home.path()).mkdir(Log));
    rig.launcher.failWith = QStringLiteral("File not found: job3");
    QVERIFY(rig.scheduler.ReadBatchScript());

    const QString failure = QStringLiteral("Batch 3: job3: File not found: job3");
    if (logWritable) {
        QCOMPARE(rig.home.read(Log), QByteArray("[Batch 3]\r\njob3=File not found: job3\r\n"));
        QCOMPARE(rig.messageTexts(), every ? QStringList{failure} : QStringList{});
    } else {
        QCOMPARE(rig.messageTexts().size(), 1);
        // The text goes on with the reason why the log could not be written, which depends on the
        // system and is left out of the comparison.
        QVERIFY2(rig.messageTexts().first().startsWith(failure + " (not in the run log: "),
                 qPrintable(rig.messageTexts().first()));
    }
    // The day's run counts as made even when its failure could not be logged.
    QCOMPARE(rig.home.store.GetProfileValue("Batch 3", "LastBatch", Ini), QStringLiteral("3"));
}

// A command line or macro name as long as the read limit may have been cut: not run.
void TestScheduler::valueAtTheLimitIsNotRun_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("runs");
    // 498 characters are one below the limit, so the value is certainly whole and is run.
    QTest::newRow("command line one short") << "DOS" << 498 << true;
    // At 499 a whole value and one cut from a longer text look the same, so it is refused.
    QTest::newRow("command line at the limit") << "DOS" << 499 << false;
    QTest::newRow("command line over it") << "Shell" << 800 << false;
    // The rule holds for macro names as it does for command lines.
    QTest::newRow("macro name over it") << "MSExcelVBA" << 600 << false;
}

void TestScheduler::valueAtTheLimitIsNotRun()
{
    QFETCH(QString, type);
    QFETCH(int, length);
    QFETCH(bool, runs);
    Rig rig;
    // Shows what is at stake: a long path cut short names another directory. left() below brings
    // the value to exactly the length of the row, prefix included. The recording launcher runs
    // nothing.
    const QByteArray value = "rm -rf /home/user/" + QByteArray(length, 'd');
    rig.home.write(Ini, "[Batch 1]\r\nType=" + type.toLatin1() + "\r\nExecuteMacro=" +
                            value.left(length) + "\r\nStartTime=00:00\r\nExecuteDay 1=3\r\n");
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs().size(), runs ? 1 : 0);
    const QByteArray log = rig.home.read(Log);
    if (runs) {
        QCOMPARE(log, QByteArray());
        return;
    }
    // Only the end of the log entry is compared, as the key in front of it is the long command.
    QVERIFY2(log.contains("=ExecuteMacro reaches the 499-character limit of a batch-file value "
                          "and may have been cut; it was not run\r\n"),
             log.constData());
    // Refused counts as the day's run, so the entry is not written again at each scan of the day.
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("3"));
}

// Another process scanning: a tick skips, a scan told to wait gives up with a message, and
// once the lock is free the scan runs.
void TestScheduler::scanLockHeldElsewhere()
{
    Rig rig;
    rig.home.write(Ini, dosBatch(1, "3"));
    // Stands in for the other process. The lock is held by this test, so the message below names
    // its own pid.
    FileLock other(rig.home.file(FileNames::ScanLock));
    QCOMPARE(other.acquire(), FileLock::Outcome::Acquired);

    // By default a scan does not wait for the lock: it returns true, says nothing and leaves the
    // work to the next tick.
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{});
    QCOMPARE(rig.messageTexts(), QStringList{});

    rig.scheduler.setScanLockWait(std::chrono::milliseconds(200));
    // Now the scan was asked to wait, so giving up after 200 ms is a failure and is told, as 0.2
    // seconds.
    QVERIFY(!rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{});
    QCOMPARE(rig.messageTexts(),
             QStringList{QStringLiteral("Another scan of the batch file in %1/ is running (process "
                                        "%2); gave up waiting for it after 0.2 seconds.")
                             .arg(rig.home.path())
                             .arg(::getpid())});

    other.release();
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{"job1"});
}

// At every tick the same failure would otherwise pop up again.
void TestScheduler::batchFileProblemShownOnceWhileItLasts()
{
    Rig rig;
    const QString ini = rig.home.file(Ini);
    // A directory with the name of the batch file: something is there, but it cannot be read.
    QVERIFY(QDir(rig.home.path()).mkdir(Ini));
    QVERIFY(!rig.scheduler.ReadBatchScript());
    // The second scan fails in the same way, and the list below still has one message.
    QVERIFY(!rig.scheduler.ReadBatchScript());
    QCOMPARE(
        rig.messageTexts(),
        QStringList{
            QStringLiteral("Nothing was run: %1 cannot be read (it is a directory)").arg(ini)});
    // Another failure is shown.
    QVERIFY(QDir(rig.home.path()).rmdir(Ini));
    // A link to a file that does not exist. The trouble is now a different one, so it is told
    // although no scan has succeeded in between.
    QVERIFY(QFile::link(rig.home.file("elsewhere.ini"), ini));
    QVERIFY(!rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.messages.shown.size(), 2);
    // Mended, the batches run; broken again, it is shown again.
    QVERIFY(QFile::remove(ini));
    rig.home.write(Ini, dosBatch(1, "3"));
    // A scan that works clears what was told, so a later problem is shown again.
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{"job1"});
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3"));
    // Qt's permission flags in hexadecimal: read and write for owner, user, group and others.
    QVERIFY(QFile::setPermissions(ini, QFile::Permissions(0x6666)));
    QVERIFY(!rig.scheduler.ReadBatchScript());
    // job2 is new and due, but nothing is run from a file that others may change.
    QCOMPARE(rig.runs(), QStringList{"job1"});
    QCOMPARE(rig.messages.shown.size(), 3);
    QCOMPARE(rig.messages.shown.last().first,
             QStringLiteral("Nothing was run: %1 may be changed by other users (it is writable "
                            "by every user). Fix: chmod go-w %1")
                 .arg(ini));
}

// An editor may be between two writes of one save: nothing is run from a file whose text
// keeps changing, and nothing written into it.
void TestScheduler::fileBeingSavedRunsNothing()
{
    Rig rig;
    const QByteArray file = dosBatch(1, "3");
    rig.home.writeNow(Ini, file);
    // Set by the test and read by the editor thread, hence atomic.
    std::atomic<bool> stop = false;
    // Saves the same text every 20 ms, so the file never stays unchanged long enough for the scan
    // to take it as finished.
    std::thread editor([&] {
        while (!stop) {
            rig.home.writeNow(Ini, file);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The result is kept and checked only after the join. A failing QVERIFY returns from the test
    // at once, and destroying a thread that has not been joined would end the whole program.
    const bool completed = rig.scheduler.ReadBatchScript();
    stop = true;
    editor.join();
    QVERIFY(completed);
    QVERIFY(rig.runs().isEmpty());
    // No mark was written: it could have landed in the middle of the editor's save.
    QCOMPARE(rig.home.read(Ini), file);
    // The notice takes the place of the minutes used. The start and end captions are missing
    // because no batch ran.
    QCOMPARE(rig.status.captions.size(), 1);
    QCOMPARE(rig.status.captions[0].first, StatusDisplay::Label::UsedTime);
    QCOMPARE(rig.status.captions[0].second,
             QStringLiteral("Scan stopped: Quorvandelith.ini changed just now and may be half "
                            "written; the next scan reads it"));
    QVERIFY(rig.messages.shown.isEmpty());
    // Saved once, just now: the scan waits for the moment to pass, then runs it.
    rig.home.writeNow(Ini, file);
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{"job1"});
}

// A scan of a file saved a moment ago waits for the save to settle, watching the file's
// stamp, and then reads the file once, not again and again while it waits.
void TestScheduler::justSavedFileIsReadOnceSettled()
{
    Rig rig;
    // As many batches as a scan can take, to make reading the file again while waiting costly and
    // easy to notice. Each has its 0 and none is due, so the scan writes nothing.
    QByteArray file; // 254 batches, none due before 23:59
    for (int n = 1; n <= 254; ++n)
        file += dosBatch(n, "3", "LastBatch=0\r\n", "23:59");
    // Started before the save, so the time measured cannot be shorter than the age of the file.
    QElapsedTimer sinceSave;
    sinceSave.start();
    rig.home.writeNow(Ini, file);
    // Made after the save, so that only the scan's own opens are counted.
    FileOpenCounter opens(rig.home.file(Ini));
    QVERIFY(opens.valid());
    QVERIFY(rig.scheduler.ReadBatchScript());
    const int scanOpens = opens.take();
    // It waited for the save to settle: the case at hand.
    QVERIFY2(sinceSave.elapsed() >= 400, qPrintable(QString::number(sinceSave.elapsed())));
    // A scan that read the file at each look during the wait would open it far more often than
    // three times.
    QVERIFY2(scanOpens <= 3, qPrintable(QStringLiteral("%1 opens").arg(scanOpens)));
    QVERIFY(rig.runs().isEmpty());
    QVERIFY(rig.status.captions.isEmpty());
    QCOMPARE(rig.home.read(Ini), file);
}

// Saved while job1 ran: the mark goes into the new text, which the rest of the scan reads.
void TestScheduler::saveDuringRunKeepsItsText()
{
    Rig rig;
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3"));
    const QByteArray saved =
        "; edited during the run\r\n" + dosBatch(1, "3") + dosBatch(2, "3") + dosBatch(3, "3");
    // The list of started jobs already holds job1 when the hook is called, so a size of 1 means
    // the first start. Later starts leave the file alone.
    rig.launcher.onStart = [&] {
        if (rig.launcher.started.size() == 1)
            rig.home.writeNow(Ini, saved);
    };
    QVERIFY(rig.scheduler.ReadBatchScript());
    // job3 is only in the saved text, so the scan must have read the file again after job1.
    QCOMPARE(rig.runs(), (QStringList{"job1", "job2", "job3"}));
    QVERIFY(rig.messages.shown.isEmpty());
    // The expected text has a mark in each of the three sections, as replace() changes every
    // match, and still has the comment line that the editor added.
    QCOMPARE(rig.home.read(Ini),
             QByteArray(saved).replace("ExecuteDay 1=3\r\n", "ExecuteDay 1=3\r\nLastBatch= 3\r\n"));
}

// Saved while job1 ran, without its section: the mark is not added back as a stray section,
// and the scan ends there.
void TestScheduler::fileRewrittenDuringRunStopsTheScan()
{
    Rig rig;
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3"));
    const QByteArray saved = "; all batches removed\r\n";
    rig.launcher.onStart = [&] { rig.home.write(Ini, saved); };
    QVERIFY(rig.scheduler.ReadBatchScript());
    // job2 was due by the old text, but that text is no longer what the user wants.
    QCOMPARE(rig.runs(), QStringList{"job1"});
    // Writing the mark would have created a [Batch 1] with nothing but LastBatch in it.
    QCOMPARE(rig.home.read(Ini), saved);
    QCOMPARE(rig.messageTexts(),
             QStringList{"Batch 1 ran, but its LastBatch mark could not be saved (Cannot write "
                         "Quorvandelith.ini: it is being rewritten ([Batch 1] is gone from it)). "
                         "It will not run again today while Quorvandelith is running."});
    QCOMPARE(rig.status.texts().last(),
             QStringLiteral("Scan stopped: Quorvandelith.ini changed just now and may be half "
                            "written; the next scan reads it"));
}

void TestScheduler::aRunStartedNowDoesNotCountForTheSchedule_data()
{
    // The schedule ran the batch some days before Wednesday 23 Dec; the user starts it at
    // 08:30 that day, after its start time, before the scan.
    QTest::addColumn<QByteArray>("days");
    QTest::addColumn<int>("ranDaysBefore");
    // Yesterday's run leaves a mark of 3, Tuesday, which differs from today's weekday. In the next
    // row the mark is 4, the same as today's.
    QTest::newRow("every day, ran yesterday") << QByteArray("1,2,3,4,5,6,7") << 1;
    // No scan in between: the mark of last Wednesday is still there.
    QTest::newRow("Wednesdays, mark a week old") << QByteArray("4") << 7;
}

void TestScheduler::aRunStartedNowDoesNotCountForTheSchedule()
{
    QFETCH(QByteArray, days);
    QFETCH(int, ranDaysBefore);
    HistoryRig rig;
    const QDate wednesday(2026, 12, 23);
    rig.home.write(Ini, dosBatch(1, days.constData()));
    rig.clock.set(at(wednesday.addDays(-ranDaysBefore), "09:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    // Kept for comparison: the run by hand must leave the mark just as the schedule wrote it.
    const QString mark = rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini);

    rig.clock.set(at(wednesday, "08:30:00"));
    // This start goes through the recording launcher and is over at once, so the record that comes
    // back already tells of success.
    const std::optional<RunRecord> now = rig.scheduler.StartNow(1);
    QVERIFY(now);
    QVERIFY(now->succeeded());
    QCOMPARE(now->Trigger, QStringLiteral("manual"));
    QCOMPARE(rig.history.lastRun(QStringLiteral("Batch 1"))->Trigger, QStringLiteral("manual"));
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), mark);
    QVERIFY(!QFile::exists(rig.home.file(Log)));
    // The listing still has it due today.
    const std::vector<ListedBatch> listed =
        ListBatches(rig.home.store, &rig.history, rig.clock.now());
    QCOMPARE(listed.size(), size_t(1));
    // The start at 08:00 has passed without a scheduled run, so the batch is due now, at 08:30.
    QCOMPARE(listed[0].NextDue, std::optional<QDateTime>(rig.clock.now()));

    rig.clock.set(at(wednesday, "09:00:00"));
    QVERIFY(rig.scheduler.ReadBatchScript());
    // Three starts of the same job: by the schedule some days ago, by hand, and by the schedule
    // today.
    QCOMPARE(rig.runs(), (QStringList{"job1", "job1", "job1"}));
    // Only the scheduled run writes today's mark, which is 4 for Wednesday.
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QStringLiteral("4"));
    QStringList triggers;
    for (const RunRecord &run : rig.history.runs(QStringLiteral("Batch 1")))
        triggers << run.Trigger;
    QCOMPARE(triggers, (QStringList{"schedule", "manual", "schedule"}));
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestScheduler::startNowDuringAScanIsRefused()
{
    // As from a nested event loop while the scan starts Batch 1: nothing starts, the scan
    // goes on with its own batch record, and the user is told.
    HistoryRig rig;
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3") + dosBatch(3, "4"));
    // Filled in advance, so that finding it empty afterwards proves that StartNow was called and
    // refused, and not merely that the hook never ran.
    std::optional<RunRecord> during = RunRecord{};
    rig.launcher.onStart = [&] {
        if (rig.launcher.started.size() == 1)
            during = rig.scheduler.StartNow(3);
    };
    QVERIFY(rig.scheduler.ReadBatchScript());
    QVERIFY(!during);
    QCOMPARE(rig.runs(), (QStringList{"job1", "job2"}));
    QCOMPARE(rig.messageTexts(),
             QStringList{"Batch 3 was not run now: a scan of the batch file is under way. Try "
                         "again once it has ended."});
    // The refused start must not have replaced what the scan knew of its own batch: the run after
    // it is recorded with the right macro.
    QCOMPARE(rig.history.lastRun(QStringLiteral("Batch 2"))->Macro, QStringLiteral("job2"));
    QVERIFY(!rig.history.lastRun(QStringLiteral("Batch 3")));

    // Afterwards it starts, and no scan starts while it runs: not Batch 4's, due now.
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3") + dosBatch(3, "4") + dosBatch(4, "3"));
    // The reverse case: a scan asked for while StartNow is at work returns true and runs nothing.
    rig.launcher.onStart = [&] { QVERIFY(rig.scheduler.ReadBatchScript()); };
    QVERIFY(rig.scheduler.StartNow(3));
    QCOMPARE(rig.runs(), (QStringList{"job1", "job2", "job3"}));
    // The hook has to go, or the scan that is to run job4 would start a further one inside it.
    rig.launcher.onStart = {};
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), (QStringList{"job1", "job2", "job3", "job4"}));
}

void TestScheduler::startNowOfAMacroEndsInTheScansSessions()
{
    HistoryRig rig;
    // A Wednesday batch on a Tuesday: StartNow pays no heed to the day.
    rig.home.write(Ini, "[Batch 1]\r\nType=MSExcelVBA\r\nPathAndDB=/d/a.ods\r\nExecuteMacro="
                        "Main\r\nStartTime=08:00\r\nExecuteDay 1=4\r\n");
    rig.runners.result = QStringLiteral("Division by zero.");
    rig.runners.during = [&] { rig.clock.advanceSeconds(30); };
    QList<RunRecord> observed;
    rig.scheduler.setRunObserver([&](const RunRecord &run) { observed << run; });
    const std::optional<RunRecord> run = rig.scheduler.StartNow(1);
    QVERIFY(run);
    QCOMPARE(rig.runners.calls, QStringList{"Excel Batch 1 /d/a.ods Main"});
    // A macro runs to its end within the call, unlike a command under its watcher, so the record
    // is already Ended and has its failure.
    QCOMPARE(run->State, RunState::Ended);
    QCOMPARE(run->Failure, QStringLiteral("Division by zero."));
    QCOMPARE(run->End, at(Tuesday, "12:00:30"));
    // One record only, as start and end fall into the same call.
    QCOMPARE(observed.size(), 1);
    const auto recorded = rig.history.lastRun(QStringLiteral("Batch 1"));
    QCOMPARE(recorded->Id, run->Id);
    QCOMPARE(recorded->Failure, run->Failure);
    QCOMPARE(recorded->Trigger, QStringLiteral("manual"));
    // The failure is told although setReportEveryFailure was not called: whoever started the run
    // by hand is there to hear it, and it does not go to the run log.
    QCOMPARE(rig.messageTexts(), QStringList{"Batch 1: Main: Division by zero."});
    QVERIFY(!QFile::exists(rig.home.file(Log)));
    QCOMPARE(rig.home.store.GetProfileValue("Batch 1", "LastBatch", Ini), QString());

    // A batch that is not there.
    QVERIFY(!rig.scheduler.StartNow(2));
    QCOMPARE(rig.messageTexts().last(),
             rig.home.store.ProfileFilePath(Ini) + QStringLiteral(" has no [Batch 2] with a Type"));
}

void TestScheduler::noBatchStartsOnceStopping()
{
    Rig rig;
    rig.home.write(Ini, dosBatch(1, "3") + dosBatch(2, "3"));
    // The stop comes while job1 is being started. That job is let through, and the request is
    // looked at before the next one.
    rig.launcher.onStart = [] { RequestStop(); };
    // Being stopped is not a failure of the scan.
    QVERIFY(rig.scheduler.ReadBatchScript());
    QCOMPARE(rig.runs(), QStringList{"job1"});
    // Batch 2 was due but did not run, so its mark must not say that it ran today.
    QCOMPARE(rig.home.store.GetProfileValue("Batch 2", "LastBatch", Ini), QStringLiteral("0"));
    // Nor does a run the user asks for.
    QVERIFY(!rig.scheduler.StartNow(2));
    QCOMPARE(rig.runs(), QStringList{"job1"});
}

// A main function with a QCoreApplication and no GUI, which is enough for the waits and for
// applicationPid() and needs no display.
QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
