/*
 * Starts the real program against a home of its own and checks what an outside timer would notice:
 * exit status, standard error, the run log, the rows of history.sqlite and the batch file. A case
 * writes batchOf() text as the batch file, calls run() with an environment made for that home,
 * then reads back the result through lines(), rowsOf() or unitLine(). The export cases also hand
 * the written units to systemd-analyze, which must therefore be installed. Cases share no state in
 * memory: what one run passes to the next lies in the files of that case's home.
 */
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimeZone>

#include <memory>
#include <vector>

// The batches driven by engines outside (a systemd timer, cron): --run N --scheduled and
// --scan --wait, as such an engine runs the real program.
namespace {

// Both names are relative to the home. The second one also appears word for word in the program's
// message for a batch that is switched off.
const QString Ini = QStringLiteral("Quorvandelith.ini");
const QString Options = QStringLiteral("Quorvandelith.options");

// Batch 1 running commandLine on the given days at startTime.
QByteArray batchOf(const QString &commandLine, const QList<int> &days = {1, 2, 3, 4, 5, 6, 7},
                   const QString &startTime = QStringLiteral("00:00"))
{
    // The text ends with a line end, so several batches can be joined with + into one file.
    // Callers make Batch 2 or 3 by replacing the number in the section head.
    QByteArray out = "[Batch 1]\r\nType=DOS\r\nExecuteMacro=" + commandLine.toUtf8() +
                     "\r\nStartTime=" + startTime.toUtf8() + "\r\n";
    // Slots count from 1 in list order and the day is the value: {4} gives just "ExecuteDay 1=4",
    // which is Wednesday, as the file counts from 1 = Sunday.
    for (int slot = 1; slot <= days.size(); ++slot)
        out += QStringLiteral("ExecuteDay %1=%2\r\n").arg(slot).arg(days[slot - 1]).toLatin1();
    return out;
}

// The command adds one line to the marker file each time it runs, so lines() counts real
// executions independently of what the history claims. extra lands inside the double quotes after
// the redirection: "; echo passed" becomes a second command of the same shell. Both values go into
// one arg() call, so a % in the path is not taken for a placeholder.
QString appendTo(const TempHome &home, const QString &extra = {})
{
    return QStringLiteral("sh -c \"echo x >> '%1'%2\"")
        .arg(home.file(QStringLiteral("marker")), extra);
}

int lines(const TempHome &home, const QString &name = QStringLiteral("marker"))
{
    return int(home.read(name).count('\n'));
}

// One run as the history stores it, every value as text; trigger comes from the column started_by.
struct Row {
    QString date;
    QString trigger;
    QString state;
};

// Every run of the history, oldest first.
std::vector<Row> rowsOf(const TempHome &home)
{
    std::vector<Row> rows;
    // Qt keeps connections in a list for the whole process, under their names. The name is fixed
    // here, so each call has to remove it again before the next one adds it.
    const QString connection = QStringLiteral("test-engines");
    {
        // db and query live in a block of their own because removeDatabase() may not be called
        // while an object still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(home.file(QStringLiteral("history.sqlite")));
        // A history that cannot be opened, or has no table runs, gives no rows instead of an
        // error: the query then fails and next() returns false at once.
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT run_date, started_by, state FROM runs ORDER BY id"));
            while (query.next())
                rows.push_back({query.value(0).toString(), query.value(1).toString(),
                                query.value(2).toString()});
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

// The program's places and a fake clock for systemd-analyze as for the program.
QProcessEnvironment zoneEnvironment(const TempHome &home, const char *now, const QString &zone)
{
    QProcessEnvironment env = environmentFor(home, now);
    // TZ is set for the child process alone. The test process keeps its own zone, which is why
    // times read back later are given their zone explicitly.
    env.insert(QStringLiteral("TZ"), zone);
    return env;
}

Result analyze(const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("systemd-analyze"), args);
    // waitForFinished() is false for a tool that did not start as well as for one still busy after
    // 60 seconds; in both cases there is no finished output to hand on.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// systemd-analyze verify over the units of directory as the user's manager loads them.
Result verifyUnits(const QString &directory)
{
    // An empty runtime directory keeps the check apart from the login session of whoever runs the
    // tests. It is deleted when this function returns, by which time analyze() has waited for the
    // tool.
    const QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QStringList args{QStringLiteral("--user"), QStringLiteral("verify")};
    for (const QString &name :
         QDir(directory).entryList({QStringLiteral("*.timer"), QStringLiteral("*.service")}))
        args << directory + u'/' + name;
    return analyze(args, env);
}

// Gives the text after the first line that starts with key and '='. The '=' belongs to the match,
// so asking for Restart does not find RestartSec=300. A missing key, like a file that cannot be
// read, gives a null string, which equals QString(); callers use that to show that a key is
// absent.
QString unitLine(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

// The command line an engine uses for Batch 1. exportKeepsToItsOwnUnits() expects the same
// arguments in the ExecStart line of an exported service.
const QStringList Scheduled{QStringLiteral("--run"), QStringLiteral("1"),
                            QStringLiteral("--scheduled")};

} // namespace

// Qt Test calls each slot as a test, except those ending in _data, which supply the rows for the
// slot of the same name without that ending. That one then runs once per row, each time with a new
// home.
class TestEngines : public QObject {
    Q_OBJECT
private slots:
    void scheduledRunCountsOncePerDate();
    void scheduledRunBesideScansNeverDoubles();
    void scheduledRunEnds_data();
    void scheduledRunEnds();
    void lateTimerRunsForTheMissedDate();
    void scanWaitsForItsCommands_data();
    void scanWaitsForItsCommands();
    void exportedTimersMatchTheList_data();
    void exportedTimersMatchTheList();
    void exportKeepsToItsOwnUnits();
    void exportedServicesRestartForRetries();
};

// One run by hand and two scheduled ones on the same day may leave two marker lines. The LastBatch
// check turns Qt's weekday (Monday = 1 ... Sunday = 7) into the file's (Sunday = 1 ... Saturday =
// 7) with % 7 + 1: Wednesday 3 becomes 4, Sunday 7 becomes 1.
void TestEngines::scheduledRunCountsOncePerDate()
{
    TempHome home;
    home.write(Ini, batchOf(appendTo(home, QStringLiteral("; echo passed"))));
    const QProcessEnvironment env = environmentFor(home);
    // A run by hand does not count: the day's scheduled run still comes.
    QCOMPARE(run({QStringLiteral("--run"), QStringLiteral("1")}, env).exitCode, 0);
    const Result first = run(Scheduled, env);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.out, QByteArray("passed\n"));
    QCOMPARE(first.err, QByteArray());
    // A date that already had its run is no failure: exit status 0, with the reason on standard
    // error, so an engine that fires twice does not report a broken job.
    const Result second = run(Scheduled, env);
    QCOMPARE(second.exitCode, 0);
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
    QCOMPARE(second.err, "quorvandelith: Batch 1 already ran for " + today + ": not run again\n");
    QCOMPARE(lines(home), 2);
    const std::vector<Row> rows = rowsOf(home);
    QCOMPARE(rows.size(), size_t(2));
    // Rows come in the order of their ids, so rows[0] is the run by hand and rows[1] the first
    // scheduled one. The refused run left no row.
    QCOMPARE(rows[1].trigger, QStringLiteral("timer"));
    QCOMPARE(rows[1].date, QString::fromLatin1(today));
    QCOMPARE(rows[1].state, QStringLiteral("ended"));
    // LastBatch as the scan writes it, and so the scan leaves the day alone.
    QVERIFY(home.read(Ini).contains("LastBatch= " +
                                    QByteArray::number(QDate::currentDate().dayOfWeek() % 7 + 1)));
    QCOMPARE(run({QStringLiteral("--scan")}, env).exitCode, 0);
    // A scan without --wait does not wait for the commands it starts. The pause gives a command
    // started by mistake time to add its line before the count.
    QTest::qWait(300);
    QCOMPARE(lines(home), 2);
}

void TestEngines::scheduledRunBesideScansNeverDoubles()
{
    // Timers and scans fired at once, again and again: each date runs once.
    for (int round = 0; round < 3; ++round) {
        TempHome home;
        home.write(Ini, batchOf(appendTo(home, QStringLiteral("; sleep 0.3"))));
        // A QProcess can be neither copied nor moved, so the vector holds pointers and may grow
        // while earlier processes run.
        std::vector<std::unique_ptr<QProcess>> engines;
        // Engines 0 and 2 scan, 1 and 3 make the scheduled run. start() returns without waiting
        // for an engine to end, so the four compete for the same date.
        for (int i = 0; i < 4; ++i) {
            auto &p = engines.emplace_back(std::make_unique<QProcess>());
            p->setProcessEnvironment(environmentFor(home));
            p->start(QStringLiteral(QV_BINARY),
                     i % 2 ? Scheduled : QStringList{QStringLiteral("--scan")});
        }
        for (auto &p : engines) {
            QVERIFY(p->waitForFinished(60000));
            // The engines that come too late must succeed as well: finding the date taken is a
            // normal outcome.
            QCOMPARE(p->exitCode(), 0);
        }
        // A command started by a scan can outlive it. 600 ms covers its sleep of 0.3 s, so a
        // second run would have shown itself in the marker and the history by now.
        QTest::qWait(600);
        QCOMPARE(lines(home), 1);
        QCOMPARE(rowsOf(home).size(), size_t(1));
    }
}

// Each row is one way for a scheduled run to end, with its exit status and the exact text on
// standard error. The first two rows reach the command and leave a history row; the other three
// stop before it and leave neither a log entry nor a row.
void TestEngines::scheduledRunEnds_data()
{
    QTest::addColumn<QByteArray>("batches");
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QByteArray>("runLog"); // a part of it; empty: no run log
    QTest::addColumn<int>("rows");
    // The command's own status is not passed through: 3 becomes the program's 1, and the 3 is
    // found in the message and the run log.
    QTest::newRow("exit status 3") << batchOf(QStringLiteral("sh -c \"exit 3\"")) << QByteArray()
                                   << 1 << QByteArray("Batch 1: sh -c \"exit 3\": exit status 3\n")
                                   << QByteArray("sh -c \"exit 3\"=exit status 3") << 1;
    // TimeLimit counts seconds, so the command is cut off after 1 s instead of 30. The run still
    // counts as one that took place.
    QTest::newRow("its time limit")
        << batchOf(QStringLiteral("sleep 30")) << QByteArray("[Batch 1]\nTimeLimit=1\n") << 1
        << QByteArray("Batch 1: sleep 30: timed out after 1 s\n")
        << QByteArray("sleep 30=timed out after 1 s") << 1;
    // Switching a batch off is a choice of the user, so the engine gets exit status 0 and just a
    // note.
    QTest::newRow("switched off")
        << batchOf(QStringLiteral("true")) << QByteArray("[Batch 1]\nEnabled=false\n") << 0
        << QByteArray("quorvandelith: Batch 1 is switched off in Quorvandelith.options: not run\n")
        << QByteArray() << 0;
    QTest::newRow("a StartTime that does not convert")
        << batchOf(QStringLiteral("true"), {4}, QStringLiteral("7.30")) << QByteArray() << 1
        << QByteArray("Type mismatch\nBatch 1, key StartTime, value \"7.30\"\n") << QByteArray()
        << 0;
    // Day 9 lies outside 1 to 7, so there is no date this run could stand for. Unlike a batch that
    // is switched off, this is reported as a failure.
    QTest::newRow("no day to run for")
        << batchOf(QStringLiteral("true"), {9}) << QByteArray() << 1
        << QByteArray("Batch 1 was not run: its days and StartTime name no date for it to run "
                      "for\n")
        << QByteArray() << 0;
}

void TestEngines::scheduledRunEnds()
{
    QFETCH(QByteArray, batches);
    QFETCH(QByteArray, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, runLog);
    QFETCH(int, rows);
    TempHome home;
    home.write(Ini, batches);
    // Without options in the row there is no options file at all, so such a row also shows that
    // the program runs without one.
    if (!options.isEmpty())
        home.write(Options, options);
    const Result result = run(Scheduled, environmentFor(home));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.err, err);
    const QByteArray log = home.read(QStringLiteral("Quorvandeli.Log"));
    // An empty runLog asks for an empty log. It needs a check of its own because contains() is
    // true for an empty argument, whatever the log holds.
    if (runLog.isEmpty())
        QCOMPARE(log, QByteArray());
    else
        QVERIFY2(log.contains(runLog), log.constData());
    QCOMPARE(int(rowsOf(home).size()), rows);
}

void TestEngines::lateTimerRunsForTheMissedDate()
{
    // Wednesdays at 08:00; the timer fires on Thursday morning (Persistent=true after the
    // computer was off): it stands for Wednesday, once, and leaves LastBatch alone.
    TempHome home;
    // Day 4 is Wednesday. At 06:00 on Thursday 2026-12-17 the latest due time is 2026-12-16 08:00,
    // 22 hours back, so that is the date the run is recorded under.
    home.write(Ini, batchOf(appendTo(home), {4}, QStringLiteral("08:00")));
    const QProcessEnvironment thursday = environmentFor(home, "2026-12-17 06:00:00");
    const Result late = run(Scheduled, thursday);
    QCOMPARE(late.exitCode, 0);
    QCOMPARE(late.err, QByteArray());
    // The clock is the same as before. The message must name the 16th, which shows that the missed
    // date, not the day of the clock, is what counts as done.
    const Result again = run(Scheduled, thursday);
    QCOMPARE(again.err,
             QByteArray("quorvandelith: Batch 1 already ran for 2026-12-16: not run again\n"));
    QCOMPARE(lines(home), 1);
    const std::vector<Row> rows = rowsOf(home);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].date, QStringLiteral("2026-12-16"));
    QVERIFY(!home.read(Ini).contains("LastBatch"));
}

void TestEngines::scanWaitsForItsCommands_data()
{
    QTest::addColumn<QString>("second"); // batch 2's command, beside one that succeeds
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("both succeed") << QStringLiteral("true") << 0 << QByteArray();
    // A single failed command turns the whole scan's exit status into 1, and the message names its
    // batch. The successful batch beside it adds nothing to standard error.
    QTest::newRow("one fails") << QStringLiteral("sh -c \"exit 4\"") << 1
                               << QByteArray("Batch 2: sh -c \"exit 4\": exit status 4\n");
}

void TestEngines::scanWaitsForItsCommands()
{
    QFETCH(QString, second);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    TempHome home;
    // The slow one ends last: the scan is over long before it.
    QByteArray batches = batchOf(QStringLiteral("sh -c \"sleep 1; echo x >> '%1'\"")
                                     .arg(home.file(QStringLiteral("marker"))));
    // Just the section head changes, so both batches have all seven days and StartTime 00:00 and
    // are due in the same scan at any time of day.
    batches += batchOf(second).replace("[Batch 1]", "[Batch 2]");
    home.write(Ini, batches);
    const Result result =
        run({QStringLiteral("--scan"), QStringLiteral("--wait")}, environmentFor(home));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.err, err);
    // Batch 1 writes its line after sleeping for a second. Finding it here without any pause in
    // the test is the proof that --wait held the program back.
    QCOMPARE(lines(home), 1);
}

void TestEngines::exportedTimersMatchTheList_data()
{
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<QByteArray>("now"); // local, in zone
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("utf16");
    const QList<int> week{1, 2, 3, 4, 5, 6, 7};
    const QString utc = QStringLiteral("Etc/UTC");
    // 2026-12-16 is a Wednesday. Each now comes before a due time, which --list would show
    // as now.
    QTest::newRow("every day") << week << QStringLiteral("07:30")
                               << QByteArray("2026-12-16 07:00:00") << utc << false;
    // 2026-12-19 is a Saturday, so the next weekday run is on Monday the 21st at 18:15:30. The
    // seconds must survive the export too.
    QTest::newRow("weekdays") << QList<int>{2, 3, 4, 5, 6} << QStringLiteral("18:15:30")
                              << QByteArray("2026-12-19 10:00:00") << utc << false;
    // Day 1 is Sunday: from Wednesday the 16th the next run is 2026-12-20 at 09:00. The hour has a
    // single digit in the batch file.
    QTest::newRow("one day") << QList<int>{1} << QStringLiteral("9:00")
                             << QByteArray("2026-12-16 12:00:00") << utc << false;
    // Day 3, Tuesday, is left out, and now is Tuesday at 23:00. The next run is one hour later, at
    // the very start of Wednesday.
    QTest::newRow("midnight") << QList<int>{1, 2, 4, 5, 6, 7} << QStringLiteral("00:00")
                              << QByteArray("2026-12-15 23:00:00") << utc << false;
    QTest::newRow("23:59") << QList<int>{4} << QStringLiteral("23:59")
                           << QByteArray("2026-12-16 12:00:00") << utc << false;
    // 8:30 PM is 20:30 in Berlin, which in December is 19:30 UTC. A calendar line read in the
    // wrong zone would be an hour off.
    QTest::newRow("12-hour clock in Berlin")
        << QList<int>{4, 7} << QStringLiteral("8:30 PM") << QByteArray("2026-12-16 12:00:00")
        << QStringLiteral("Europe/Berlin") << false;
    // Days 3 and 5 are Tuesday and Thursday, so from Wednesday noon the next run is on the 17th at
    // 06:45.
    QTest::newRow("UTF-16 file") << QList<int>{3, 5} << QStringLiteral("06:45")
                                 << QByteArray("2026-12-16 12:00:00") << utc << true;
}

// Works out the next run twice and compares: systemd-analyze takes it from the exported OnCalendar
// line, the program gives it as nextDue in --list --json. Both run with the same fake clock and
// zone.
void TestEngines::exportedTimersMatchTheList()
{
    QFETCH(QList<int>, days);
    QFETCH(QString, startTime);
    QFETCH(QByteArray, now);
    QFETCH(QString, zone);
    QFETCH(bool, utf16);
    TempHome home;
    const QByteArray batch = batchOf(QStringLiteral("true"), days, startTime);
    if (utf16) {
        const QString text = QString::fromUtf8(batch);
        // FF FE is the byte order mark of little-endian UTF-16. utf16() gives the units in the
        // order of the host, and the size is doubled because each unit takes two bytes.
        home.write(Ini,
                   QByteArray("\xff\xfe") +
                       QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    } else {
        home.write(Ini, batch);
    }
    const QString units = home.file(QStringLiteral("units"));
    const QProcessEnvironment env = zoneEnvironment(home, now.constData(), zone);
    const Result exported =
        run({QStringLiteral("--export"), QStringLiteral("systemd"), units}, env);
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(exported.err, QByteArray());
    const QStringList timers = QDir(units).entryList({QStringLiteral("*.timer")});
    QCOMPARE(timers.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^quorvandelith-[0-9a-f]{8}-batch-1\\.timer$"))
                 .match(timers[0])
                 .hasMatch(),
             qPrintable(timers[0]));
    QVERIFY2(exported.out.contains("systemctl --user enable --now " + timers[0].toUtf8()),
             exported.out.constData());
    const Result verified = verifyUnits(units);
    QVERIFY2(verified.exitCode == 0, verified.err.constData());

    const QString calendar = unitLine(units + u'/' + timers[0], QStringLiteral("OnCalendar"));
    // env carries the row's clock, so systemd counts from the same moment as the program does.
    const Result elapse =
        analyze({QStringLiteral("calendar"), QStringLiteral("--iterations=1"), calendar}, env);
    QCOMPARE(elapse.exitCode, 0);
    // In UTC, on a line of its own when the local zone is another.
    const QRegularExpressionMatch next =
        QRegularExpression(QStringLiteral("(?:\\(in UTC\\)|Next elapse): \\w+ (\\S+ \\S+) UTC"))
            .match(QString::fromUtf8(elapse.out));
    QVERIFY2(next.hasMatch(), elapse.out.constData());
    // The captured text, such as 2026-12-16 19:30:00, is first read as local time. setTimeZone()
    // then keeps the clock reading and changes the zone, which is right because the pattern
    // accepts times marked UTC alone.
    QDateTime fromSystemd = QDateTime::fromString(next.captured(1), Qt::ISODate);
    fromSystemd.setTimeZone(QTimeZone::utc());

    const Result listed = run({QStringLiteral("--list"), QStringLiteral("--json")}, env);
    QCOMPARE(listed.exitCode, 0);
    const QJsonObject first =
        QJsonDocument::fromJson(listed.out)[QStringLiteral("batches")][0].toObject();
    QDateTime due = QDateTime::fromString(first[QStringLiteral("nextDue")].toString(), Qt::ISODate);
    QVERIFY(due.isValid());
    // nextDue is taken as a clock reading in the row's zone, so it gets that zone before the
    // conversion: 20:30 in Europe/Berlin becomes 19:30 UTC, equal to systemd's answer.
    due.setTimeZone(QTimeZone(zone.toUtf8()));
    QCOMPARE(due.toUTC(), fromSystemd);
}

// Exports three times into one directory: first with two good batches and a bad one, then after
// Batch 2 has left the batch file, and last with a foreign file where a unit belongs. An export
// may replace or remove its own units for this batch file and nothing else.
void TestEngines::exportKeepsToItsOwnUnits()
{
    TempHome home;
    const QString units = home.file(QStringLiteral("units"));
    QVERIFY(QDir().mkpath(units + QStringLiteral("/timers.target.wants")));
    home.write(Ini, batchOf(QStringLiteral("true")) +
                        batchOf(QStringLiteral("true"), {2}).replace("Batch 1", "Batch 2") +
                        batchOf(QStringLiteral("true"), {9}).replace("Batch 1", "Batch 3"));
    const QStringList exportArgs{QStringLiteral("--export"), QStringLiteral("systemd"), units};
    const Result first = run(exportArgs, environmentFor(home));
    // One batch left out makes the exit status 1, yet the units of the other two are written.
    QCOMPARE(first.exitCode, 1);
    QCOMPARE(first.err, QByteArray("quorvandelith: Batch 3 left out: its day value 9 is no "
                                   "weekday (1 = Sunday ... 7 = Saturday)\n"));
    QStringList written = QDir(units).entryList(QDir::Files);
    // Two batches with a timer and a service each. QDir::Files keeps the timers.target.wants
    // directory out of the count.
    QCOMPARE(written.size(), 4);
    // The part before "-batch-" is the same for all units of one batch file, so any of the four
    // names would do.
    const QString stem = written[0].left(written[0].indexOf(QStringLiteral("-batch-")));
    const QString batch1 = units + u'/' + stem + QStringLiteral("-batch-1.service");
    const QString batch2 = units + u'/' + stem + QStringLiteral("-batch-2.timer");
    QCOMPARE(unitLine(batch1, QStringLiteral("ExecStart")),
             QStringLiteral("\"%1\" --run 1 --scheduled").arg(QStringLiteral(QV_BINARY)));
    // A service does not inherit the environment of the shell that exported it, so the home has to
    // be written into the unit for it to find the same files.
    QCOMPARE(unitLine(batch1, QStringLiteral("Environment")),
             QStringLiteral("\"QUORVANDELITH_HOME=%1\"").arg(home.path()));
    // Enabled as systemctl enables it; a unit of another batch file; one the user wrote
    // under a name of ours.
    QVERIFY(QFile::link(batch2, units + QStringLiteral("/timers.target.wants/") +
                                    QFileInfo(batch2).fileName()));
    // This unit bears the export's own first line, but for a batch file at another path. The one
    // after it has this file's stem and no such line. Both must survive the second export,
    // although neither matches a batch in the file.
    const QByteArray another = "# Written by quorvandelith --export systemd for /elsewhere/"
                               "Quorvandelith.ini, Batch 1\n[Timer]\nOnCalendar=daily\n";
    home.write(QStringLiteral("units/quorvandelith-00000000-batch-1.timer"), another);
    const QString usersOwn = stem + QStringLiteral("-batch-9.timer");
    home.write(QStringLiteral("units/") + usersOwn, "[Timer]\nOnCalendar=daily\n");

    home.write(Ini, batchOf(QStringLiteral("true")));
    const Result second = run(exportArgs, environmentFor(home));
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains("removed " + batch2.toUtf8()), second.out.constData());
    QVERIFY(second.out.contains("systemctl --user stop " + QFileInfo(batch2).fileName().toUtf8()));
    written = QDir(units).entryList(QDir::Files);
    // entryList() sorts by name, and no stem of eight hex digits comes before 00000000, so the
    // order is the same wherever the home lies.
    QCOMPARE(written, QStringList({QStringLiteral("quorvandelith-00000000-batch-1.timer"),
                                   stem + QStringLiteral("-batch-1.service"),
                                   stem + QStringLiteral("-batch-1.timer"), usersOwn}));
    // QDir::System is needed to list links whose target is gone. With QDir::Files alone, a link to
    // the removed timer would go unnoticed.
    QCOMPARE(
        QDir(units + QStringLiteral("/timers.target.wants")).entryList(QDir::System | QDir::Files),
        QStringList());
    QCOMPARE(home.read(QStringLiteral("units/quorvandelith-00000000-batch-1.timer")), another);

    // A file of the user's in the place of a unit of ours is left as it is, and said.
    home.write(QStringLiteral("units/") + QFileInfo(batch1).fileName(), "[Service]\n");
    const Result third = run(exportArgs, environmentFor(home));
    QCOMPARE(third.exitCode, 1);
    QVERIFY2(third.err.contains("Batch 1 left out"), third.err.constData());
    QCOMPARE(home.read(QStringLiteral("units/") + QFileInfo(batch1).fileName()),
             QByteArray("[Service]\n"));
}

// A batch with retries: its service is started again after RetryDelay when the run fails
// with a retry left (75), not after the last failure (1), with room for every start; systemd
// accepts it.
void TestEngines::exportedServicesRestartForRetries()
{
    TempHome home;
    const QString units = home.file(QStringLiteral("units"));
    // The two batches differ in nothing but the options given to Batch 1, so the second service
    // shows what is written without retries.
    home.write(Ini, batchOf(QStringLiteral("true")) +
                        batchOf(QStringLiteral("true")).replace("Batch 1", "Batch 2"));
    home.write(Options, "[Batch 1]\nRetries=3\nRetryDelay=5\n");
    const Result exported =
        run({QStringLiteral("--export"), QStringLiteral("systemd"), units}, environmentFor(home));
    QCOMPARE(exported.exitCode, 0);
    const QStringList services = QDir(units).entryList({QStringLiteral("*.service")});
    QCOMPARE(services.size(), 2);
    const QString retried = units + u'/' + services[0];
    // Three retries make four starts with the first one; the limit of 5 stays above that, so
    // systemd does not refuse the last retry.
    QCOMPARE(unitLine(retried, QStringLiteral("StartLimitBurst")), QStringLiteral("5"));
    QCOMPARE(unitLine(retried, QStringLiteral("Restart")), QStringLiteral("on-failure"));
    QCOMPARE(unitLine(retried, QStringLiteral("RestartPreventExitStatus")), QStringLiteral("1"));
    // RetryDelay is in minutes and RestartSec in seconds: 5 * 60 = 300.
    QCOMPARE(unitLine(retried, QStringLiteral("RestartSec")), QStringLiteral("300"));
    // The null string means that the second service has no Restart line at all.
    QCOMPARE(unitLine(units + u'/' + services[1], QStringLiteral("Restart")), QString());
    const Result verified = verifyUnits(units);
    QVERIFY2(verified.exitCode == 0, verified.err.constData());
}

QTEST_GUILESS_MAIN(TestEngines)
#include "tst_engines.moc"
