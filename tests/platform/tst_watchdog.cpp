/*
 * Checks the time limit for macros and the watchdog that enforces it. The limit comes from an
 * environment variable unless a scope object replaces it for the current thread, and listeners are
 * told of such changes. A Watchdog calls its handler once when its limit passes or a stop is
 * requested, and tells the two causes apart. The stop request outlives the watchdog it fired, so
 * the order of the tests matters.
 */
#include "platform/Watchdog.h"

#include <thread>

#include <QtTest>
#include <atomic>

using namespace std::chrono_literals;

// A watchdog test placed after the stop request would see its handler called at once, whatever its
// limit.
class TestWatchdog : public QObject {
    Q_OBJECT
private slots:
    void timeLimitFromEnvironment_data();
    void timeLimitFromEnvironment();
    void aBatchsLimitHoldsOnItsThreadAndReachesModules();
    void expiresOnlyWhenTheWorkOutlastsTheLimit_data();
    void expiresOnlyWhenTheWorkOutlastsTheLimit();
    // Last: a stop request cannot be taken back.
    void stopRequestFiresLiveAndLaterWatchdogs();
};

void TestWatchdog::timeLimitFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value"); // null: unset
    QTest::addColumn<qint64>("milliseconds");
    // The default. Rows with an unusable value expect it too, so a typing error does not switch
    // the limit off.
    const qint64 fourHours = 4 * 3600 * 1000;
    QTest::newRow("unset") << QByteArray() << fourHours;
    // QByteArray("") is empty but not null, so the variable is set, unlike in the row before.
    QTest::newRow("empty") << QByteArray("") << fourHours;
    QTest::newRow("seconds") << QByteArray("2") << qint64(2000);
    QTest::newRow("fraction") << QByteArray("0.25") << qint64(250);
    QTest::newRow("blanks") << QByteArray(" 30 ") << qint64(30000);
    QTest::newRow("zero") << QByteArray("0") << fourHours;
    QTest::newRow("negative") << QByteArray("-5") << fourHours;
    QTest::newRow("text") << QByteArray("soon") << fourHours;
    QTest::newRow("number and text") << QByteArray("10s") << fourHours;
    // "nan" can be read as a number, but comparisons with it are false, so a range check has to be
    // written to refuse it.
    QTest::newRow("not a number") << QByteArray("nan") << fourHours;
    // So many seconds would not fit into a 64-bit count of milliseconds.
    QTest::newRow("beyond a year") << QByteArray("1e40") << fourHours;
    // 0.0001 s is 0.1 ms; the limit becomes 1 ms and not 0.
    QTest::newRow("tiny") << QByteArray("0.0001") << qint64(1);
}

void TestWatchdog::timeLimitFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, milliseconds);
    if (value.isNull())
        qunsetenv("QUORVANDELITH_MACRO_TIMEOUT");
    else
        qputenv("QUORVANDELITH_MACRO_TIMEOUT", value);
    QCOMPARE(qint64(MacroTimeLimit().count()), milliseconds);
    qunsetenv("QUORVANDELITH_MACRO_TIMEOUT");
}

namespace {
QList<long long> g_heard;
void hear(long long milliseconds)
{
    g_heard << milliseconds;
}
} // namespace

// A batch's own limit replaces the environment's while its run lasts, on the thread that runs
// it alone; a module loaded meanwhile hears it at once, and every change after.
void TestWatchdog::aBatchsLimitHoldsOnItsThreadAndReachesModules()
{
    // 30 s differs from both the batch limits and the default, so each value read below shows its
    // source.
    qputenv("QUORVANDELITH_MACRO_TIMEOUT", "30");
    {
        const MacroTimeLimitScope batch(std::chrono::seconds(7));
        QCOMPARE(MacroTimeLimit(), std::chrono::milliseconds(7000));
        AddMacroLimitListener(hear);
        std::chrono::milliseconds elsewhere{0};
        // Joined at once, so that the other thread has written its value before it is compared.
        std::thread([&] { elsewhere = MacroTimeLimit(); }).join();
        QCOMPARE(elsewhere, std::chrono::milliseconds(30000));
        {
            // A limit of zero changes nothing: the 7 s go on, and listeners hear nothing of it.
            const MacroTimeLimitScope none(std::chrono::milliseconds(0));
            QCOMPARE(MacroTimeLimit(), std::chrono::milliseconds(7000));
            const MacroTimeLimitScope inner(std::chrono::seconds(2));
            QCOMPARE(MacroTimeLimit(), std::chrono::milliseconds(2000));
        }
        QCOMPARE(MacroTimeLimit(), std::chrono::milliseconds(7000));
    }
    QCOMPARE(MacroTimeLimit(), std::chrono::milliseconds(30000));
    // 7000 on joining, 2000 from the inner scope, 7000 when that ends, and 0 when the batch ends:
    // listeners hear 0 where MacroTimeLimit() is back at the environment's 30 s.
    QCOMPARE(g_heard, (QList<long long>{7000, 2000, 7000, 0}));
    qunsetenv("QUORVANDELITH_MACRO_TIMEOUT");
}

void TestWatchdog::expiresOnlyWhenTheWorkOutlastsTheLimit_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("workMs");
    QTest::addColumn<bool>("expires");
    // Limit and work lie far apart, so that a slow machine does not turn the result round.
    QTest::newRow("work outlasts the limit") << 20 << 400 << true;
    QTest::newRow("work ends first") << 5000 << 10 << false;
    QTest::newRow("no work") << 5000 << 0 << false;
}

void TestWatchdog::expiresOnlyWhenTheWorkOutlastsTheLimit()
{
    QFETCH(int, limitMs);
    QFETCH(int, workMs);
    QFETCH(bool, expires);
    // Atomic because the handler has to run while this thread sleeps.
    std::atomic<int> calls{0};
    bool expired = false;
    {
        Watchdog dog(std::chrono::milliseconds(limitMs), [&] { ++calls; });
        QThread::msleep(workMs);
        // Read while the watchdog lives; the calls are counted after its end, so that one made
        // during its destruction would show as well.
        expired = dog.expired();
    }
    QCOMPARE(expired, expires);
    QCOMPARE(calls.load(), expires ? 1 : 0);
}

void TestWatchdog::stopRequestFiresLiveAndLaterWatchdogs()
{
    QVERIFY(!StopRequested());
    std::atomic<int> calls{0};
    {
        // With an hour as the limit, only the stop request can cause the call.
        Watchdog dog(std::chrono::hours(1), [&] { ++calls; });
        std::thread stopper([] {
            // Gives the test time to be waiting with a live watchdog when the request comes.
            QThread::msleep(50);
            RequestStop();
        });
        QVERIFY(QTest::qWaitFor([&] { return calls.load() == 1; }, 5000));
        // A std::thread that is destroyed without being joined ends the program.
        stopper.join();
        QVERIFY(dog.stopped());
        QVERIFY(!dog.expired());
    }
    QVERIFY(StopRequested());
    {
        // Created after the request, it must fire without a new one.
        Watchdog later(std::chrono::hours(1), [&] { ++calls; });
        QVERIFY(QTest::qWaitFor([&] { return calls.load() == 2; }, 5000));
        QVERIFY(later.stopped());
    }
    // Two watchdogs, one call from each: neither fired again at its end.
    QCOMPARE(calls.load(), 2);
}

QTEST_GUILESS_MAIN(TestWatchdog)
#include "tst_watchdog.moc"
