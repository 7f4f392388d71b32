#include "schedule/Retries.h"
#include "schedule/Scheduler.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include "LedgerRows.h"
#include "RecordingLauncher.h"
#include "TestSupport.h"

#include <memory>

// A failed run of the schedule run again, as its options ask: the scan over a faked clock,
// a real history, and runs that fail as told (a command line's start, an office macro).
namespace {

const QString Ini = FileNames::BatchFile;
const QString Options = FileNames::OptionsFile;
// 2026-12-15 is a Tuesday.
const QDate Tuesday(2026, 12, 15);

// An office runner whose macros end as the next of results says ("" a success; the last
// stays).
class ScriptedRunners final : public BatchRunners {
public:
    QString RunAccessMacro(ObjectRef &, const QString &, const QString &, const QString &) override
    {
        return next();
    }
    QString RunWordMacro(ObjectRef &, const QString &, const QString &, const QString &) override
    {
        return next();
    }
    QString RunExcelMacro(ObjectRef &, const QString &, const QString &, const QString &) override
    {
        return next();
    }
    QString next()
    {
        ++calls;
        return results.size() > 1 ? results.takeFirst() : results.value(0);
    }
    QStringList results;
    int calls = 0;
};

// Batch 1 on every day at 08:00, a command line or a Writer macro.
QByteArray batchFile(bool office)
{
    QByteArray out = office ? "[Batch 1]\r\nType=MSWordVBA\r\nPathAndDB=/tmp/report.odt\r\n"
                              "ExecuteMacro=Standard.Module1.Main\r\n"
                            : "[Batch 1]\r\nType=DOS\r\nExecuteMacro=backup.sh\r\n";
    out += "StartTime=08:00\r\n";
    for (int day = 1; day <= 7; ++day)
        out += QStringLiteral("ExecuteDay %1=%1\r\n").arg(day).toLatin1();
    return out;
}

// A scheduler over one directory and history; made again, it is a scheduler restarted.
struct Rig {
    TempHome home;
    ManualClock clock{QDateTime(Tuesday, QTime(8, 0))};
    RecordingStatus status;
    RecordingMessages messages;
    RecordingLauncher launcher;
    ScriptedRunners runners;
    OfficeSessions sessions;
    std::unique_ptr<RunHistory> history;
    std::unique_ptr<Scheduler> scheduler;
    bool office = false;

    void start()
    {
        history = std::make_unique<RunHistory>(home.path() + QStringLiteral("/state"));
        scheduler = std::make_unique<Scheduler>(home.store, clock, status, messages, launcher,
                                                runners, sessions);
        scheduler->setHistory(history.get());
    }
    // The next runs end so: "" a success, else that failure.
    void endings(const QStringList &results)
    {
        if (office)
            runners.results = results;
        else
            launcher.onStart = [this, results, n = 0]() mutable {
                launcher.failWith = results.value(std::min<int>(n++, int(results.size()) - 1));
            };
    }
    int runs() const { return office ? runners.calls : int(launcher.started.size()); }
    // Scans at now plus minutes.
    void scanAt(int minutes)
    {
        clock.set(QDateTime(Tuesday, QTime(8, 0)).addSecs(qint64(minutes) * 60));
        scheduler->ReadBatchScript();
    }
    // "trigger state date" of every run, oldest first.
    QStringList rows()
    {
        QStringList out;
        for (const RunRecord &run : history->runs(QStringLiteral("Batch 1"))) {
            out.prepend(
                QStringLiteral("%1 %2 %3")
                    .arg(run.Trigger, RunStateName(run), run.RunDate.toString(Qt::ISODate)));
        }
        return out;
    }
};

} // namespace

class TestRetries : public QObject {
    Q_OBJECT
private slots:
    void failedRunsRunAgainAfterTheDelay_data()
    {
        QTest::addColumn<bool>("office");
        QTest::newRow("command line") << false;
        QTest::newRow("office macro") << true;
    }

    // Retries=2 with RetryDelay=10: two failures, then a success; each retry waits ten minutes
    // from the end before it and counts for the date of the first.
    void failedRunsRunAgainAfterTheDelay()
    {
        QFETCH(bool, office);
        Rig rig;
        rig.office = office;
        rig.home.write(Ini, batchFile(office));
        rig.home.write(Options, "[Batch 1]\nRetries=2\nRetryDelay=10\n");
        rig.start();
        rig.endings({QStringLiteral("exit status 1"), QStringLiteral("exit status 1"), QString()});
        rig.scanAt(0);
        QCOMPARE(rig.runs(), 1);
        rig.scanAt(9);
        QCOMPARE(rig.runs(), 1);
        rig.scanAt(10);
        QCOMPARE(rig.runs(), 2);
        rig.scanAt(19);
        QCOMPARE(rig.runs(), 2);
        rig.scanAt(20);
        QCOMPARE(rig.runs(), 3);
        rig.scanAt(90);
        QCOMPARE(rig.runs(), 3);
        QCOMPARE(rig.rows(), (QStringList{"schedule failed 2026-12-15", "retry failed 2026-12-15",
                                          "retry succeeded 2026-12-15"}));
    }

    // Retries=2 and every run failing: three runs that date, none after; the next date's own
    // run still comes, with retries of its own.
    void exhaustedRetriesStopUntilTheNextDate()
    {
        Rig rig;
        rig.home.write(Ini, batchFile(false));
        rig.home.write(Options, "[Defaults]\nRetries=2\n");
        rig.start();
        rig.endings({QStringLiteral("exit status 4")});
        for (const int minutes : {0, 1, 2, 3, 600, 900})
            rig.scanAt(minutes);
        QCOMPARE(rig.runs(), 3);
        rig.scanAt(24 * 60);
        rig.scanAt(24 * 60 + 1);
        QCOMPARE(rig.runs(), 5);
        QCOMPARE(rig.rows().mid(3),
                 (QStringList{"schedule failed 2026-12-16", "retry failed 2026-12-16"}));
    }

    // A retry due after midnight still counts for the failed run's date; once the next
    // date's start time has come, that date's run has the say and the old retries go.
    void theNextDatesRunTakesOver()
    {
        Rig rig;
        rig.home.write(Ini, batchFile(false).replace("StartTime=08:00", "StartTime=23:50"));
        rig.home.write(Options, "[Batch 1]\nRetries=5\nRetryDelay=30\n");
        rig.start();
        rig.endings({QStringLiteral("exit status 1")});
        rig.scanAt(15 * 60 + 50); // Tuesday 23:50
        rig.scanAt(16 * 60 + 20); // Wednesday 00:20
        QCOMPARE(rig.rows(),
                 (QStringList{"schedule failed 2026-12-15", "retry failed 2026-12-15"}));
        const auto pendingAt = [&](const char *time) {
            HistoryError error;
            const auto runs = rig.history->scheduleRunsFrom(Tuesday, &error);
            const QDateTime at(Tuesday.addDays(1), QTime::fromString(QLatin1String(time)));
            return RetryOf(runs.value().begin().value(), 5, 30, at, {1, 2, 3, 4, 5, 6, 7},
                           23 * 3600 + 50 * 60);
        };
        const std::optional<PendingRetry> coming = pendingAt("23:49:59");
        QVERIFY(coming);
        QCOMPARE(coming->RunDate, Tuesday);
        QCOMPARE(coming->Number, 2);
        QVERIFY(!pendingAt("23:50:00"));
        rig.scanAt(39 * 60 + 50); // Wednesday 23:50, with Tuesday's second retry long due
        rig.scanAt(39 * 60 + 51);
        QCOMPARE(rig.rows().mid(2), QStringList{"schedule failed 2026-12-16"});
    }

    // A run whose end is not known is never run again.
    void anInterruptedRunIsNotRetried()
    {
        Rig rig;
        rig.home.write(Ini, batchFile(false));
        rig.home.write(Options, "[Batch 1]\nRetries=3\n");
        rig.start();
        rig.endings({QStringLiteral("exit status 1")});
        rig.scanAt(0);
        MarkBegunByGoneProcess(rig.history->filePath(), QStringLiteral("Batch 1"));
        rig.start(); // restarted after the kill
        rig.scanAt(1);
        rig.scanAt(2);
        QCOMPARE(rig.runs(), 1);
        QCOMPARE(rig.rows(), QStringList{"schedule interrupted 2026-12-15"});
    }

    // A run by hand that fails is neither retried nor the date's run.
    void aManualRunIsNotRetried()
    {
        Rig rig;
        rig.home.write(Ini, batchFile(false));
        rig.home.write(Options, "[Batch 1]\nRetries=3\n");
        rig.start();
        rig.endings({QStringLiteral("exit status 1")});
        rig.clock.set(QDateTime(Tuesday, QTime(7, 0)));
        const std::optional<RunRecord> manual = rig.scheduler->StartNow(1);
        QVERIFY(manual && !manual->succeeded());
        rig.scanAt(-59);
        rig.scanAt(-30);
        QCOMPARE(rig.runs(), 1);
        rig.scanAt(0);
        QCOMPARE(rig.rows(),
                 (QStringList{"manual failed 2026-12-15", "schedule failed 2026-12-15"}));
    }

    // The ledger counts the retries: a scheduler restarted between them neither forgets the
    // one coming nor makes one again.
    void aRestartNeitherForgetsNorRepeats()
    {
        Rig rig;
        rig.home.write(Ini, batchFile(true));
        rig.home.write(Options, "[Batch 1]\nRetries=2\nRetryDelay=5\n");
        rig.office = true;
        rig.start();
        rig.endings({QStringLiteral("Macro failed")});
        rig.scanAt(0);
        rig.start();
        rig.scanAt(5);
        QCOMPARE(rig.runs(), 2);
        rig.start();
        rig.scanAt(6);
        QCOMPARE(rig.runs(), 2);
        rig.scanAt(10);
        rig.start();
        rig.scanAt(20);
        rig.scanAt(60);
        QCOMPARE(rig.runs(), 3);
        QCOMPARE(rig.rows(), (QStringList{"schedule failed 2026-12-15", "retry failed 2026-12-15",
                                          "retry failed 2026-12-15"}));
    }

    void pendingRetryText_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("text");
        QTest::newRow("later today") << 30 << "08:05"
                                     << "retry 1 of 2 at 08:31";
        QTest::newRow("due") << 0 << "08:05"
                             << "retry 1 of 2 now (next scan)";
        QTest::newRow("tomorrow") << 23 * 60 << "08:05"
                                  << "retry 1 of 2 at 2026-12-16 07:01";
    }

    // The text --list and the schedule window show for a retry coming.
    void pendingRetryText()
    {
        QFETCH(int, delay);
        QFETCH(QString, now);
        QFETCH(QString, text);
        RunRecord failed{QStringLiteral("Batch 1"),
                         QStringLiteral("DOS"),
                         QString(),
                         QStringLiteral("backup.sh"),
                         QDateTime(Tuesday, QTime(8, 0)),
                         QDateTime(Tuesday, QTime(8, 1)),
                         QStringLiteral("exit status 1")};
        failed.RunDate = Tuesday;
        const QDateTime at(Tuesday, QTime::fromString(now, QStringLiteral("HH:mm")));
        const std::optional<PendingRetry> retry =
            RetryOf({failed}, 2, delay, at, {1, 2, 3, 4, 5, 6, 7}, 8 * 3600);
        QVERIFY(retry);
        QCOMPARE(RetryText(*retry, at), text);
    }
};

QTEST_GUILESS_MAIN(TestRetries)
#include "tst_retries.moc"
