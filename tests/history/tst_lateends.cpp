/*
 * Checks what RunHistory does with the end of a command that reached a file beside the database
 * instead of the database. For each data row the test begins a run, marks it in SQLite as taken by
 * a watcher and writes the late file. settleLateEnds() must then either move the end into the row
 * or return a notice that says why not. A second call shows whether the file was used up or is
 * told again. begin() has to come first, since it creates the database and the row that the direct
 * update then changes.
 */
#include "history/RunHistory.h"
#include "platform/DateTimeText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The ends that a command's watcher left beside the history, as the next scan finds them.

namespace {

// The row, the file's start_ms and STARTED in the notices are all taken from this, so they agree;
// the file's end_ms lies 30 seconds later.
const QDateTime Start(QDate(2026, 12, 14), QTime(8, 0));
// Goes into both the row and the file, so the pid alone decides whether the file names the row's
// watcher.
constexpr qint64 GoneStart = 4242; // the taken row's process start, as /proc tells it

// The file a watcher leaves for row id, taken by process pid; status: "exit_status 5" or
// "signal 9", and the lines that may follow it.
QByteArray lateEnd(qint64 id, qint64 pid, const QByteArray &status, const QByteArray &output)
{
    // The output line gives the number of bytes that follow: "out\n" makes it "output 4". That
    // count is what lets a file cut within its output be told from a whole one.
    return "quorvandelith late end 1\nid " + QByteArray::number(id) + "\npid " +
           QByteArray::number(pid) + "\npid_start " + QByteArray::number(GoneStart) +
           "\nstart_ms " + QByteArray::number(Start.toMSecsSinceEpoch()) + "\nend_ms " +
           QByteArray::number(Start.addSecs(30).toMSecsSinceEpoch()) + '\n' + status +
           "\nsection Batch 1\nmacro backup.sh\noutput " + QByteArray::number(output.size()) +
           '\n' + output;
}

// Leaves the row as a watcher that took it and was ended leaves it.
void takeByGoneWatcher(const QString &file, qint64 id, qint64 pid)
{
    const QString connection = QStringLiteral("late-ends");
    {
        // The inner scope destroys db and query before removeDatabase(), because Qt wants no open
        // handle left on a connection that is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        query.prepare(
            QStringLiteral("UPDATE runs SET pid = ?, pid_start = ?, watched = 1 WHERE id = ?"));
        query.addBindValue(pid);
        query.addBindValue(GoneStart);
        query.addBindValue(id);
        QVERIFY(query.exec());
        // An UPDATE that matches no row succeeds as well, so the count is what proves that the row
        // with this id was changed.
        QCOMPARE(query.numRowsAffected(), 1);
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace

// Qt Test pairs the two slots by name and runs the test once for each row that the _data slot
// adds.
class TestLateEnds : public QObject {
    Q_OBJECT
private slots:
    void movedIntoTheRowOrSaid_data();
    void movedIntoTheRowOrSaid();
};

void TestLateEnds::movedIntoTheRowOrSaid_data()
{
    // The late file is named after the row (ID) or another id; its content names the
    // row's watcher (PID) or another process. LATE: the file's path; STARTED: the run's
    // start as the scheduler writes times; HISTORY: the database.
    QTest::addColumn<QString>("name");
    // Holds just the status lines; lateEnd() puts the rest of the file around them once the row's
    // id is known.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("asLink");
    QTest::addColumn<QString>("notice"); // empty: none
    QTest::addColumn<bool>("lasting");   // told again while the file stays
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("exitStatus"); // -1: none
    QTest::addColumn<QByteArray>("output");
    // The failure of a row that took nothing from its file. The four rows with a refused file
    // expect it, with no exit status and no output.
    const QString watcherEnded =
        QStringLiteral("Interrupted: its watcher was ended; the command's end is not known");
    QTest::newRow("failed: recorded late")
        << "ID" << QByteArray("exit_status 5") << false
        << "Batch 1: backup.sh: ended with exit status 5; recorded late" << false << "failed"
        << "ended with exit status 5; recorded late" << 5 << QByteArray("out\n");
    // Only the notice says that the end came late; the row's failure stays empty, as for a run
    // recorded in time.
    QTest::newRow("a success stays a success")
        << "ID" << QByteArray("exit_status 0") << false
        << "Batch 1: backup.sh: ended with exit status 0; recorded late" << false << "succeeded"
        << "" << 0 << QByteArray("out\n");
    QTest::newRow("killed by a signal")
        << "ID" << QByteArray("signal 9") << false
        << "Batch 1: backup.sh: killed by signal 9 (Killed); recorded late" << false << "failed"
        << "killed by signal 9 (Killed); recorded late" << -1 << QByteArray("out\n");
    // The exit status 0 is still stored, but the timed_out line decides the state and the failure.
    QTest::newRow("ended at its time limit: failed whatever its exit status")
        << "ID" << QByteArray("exit_status 0\ntimed_out 60") << false
        << "Batch 1: backup.sh: timed out after 60 s; recorded late" << false << "failed"
        << "timed out after 60 s; recorded late" << 0 << QByteArray("out\n");
    QTest::newRow("its row is gone")
        << "GONE" << QByteArray("exit_status 5") << false
        << "Batch 1: backup.sh: ended with exit status 5; not recorded: its run, started "
           "STARTED, is no longer in the run history HISTORY (it was moved aside or replaced)"
        << false << "interrupted" << watcherEnded << -1 << QByteArray();
    // Here the id does match a row and the pid is one off, which is told in the same words as a
    // missing row: a matching id is not enough to claim it.
    QTest::newRow("another watcher's row")
        << "OTHER" << QByteArray("exit_status 5") << false
        << "Batch 1: backup.sh: ended with exit status 5; not recorded: its run, started "
           "STARTED, is no longer in the run history HISTORY (it was moved aside or replaced)"
        << false << "interrupted" << watcherEnded << -1 << QByteArray();
    QTest::newRow("cut short")
        << "ID" << QByteArray("exit_status 5") << false
        << "The end that a command's watcher left in LATE could not be read (it is not an end "
           "as a watcher writes it); it was removed."
        << false << "interrupted" << watcherEnded << -1 << QByteArray();
    // The link is left in place, so the notice comes back with each scan until the user removes
    // it. The file it points to holds a valid end, so the link alone is the reason to refuse it.
    QTest::newRow("a symbolic link is not followed")
        << "ID" << QByteArray("exit_status 5") << true
        << "An end that a command's watcher left was not read: LATE is a symbolic link; the "
           "scheduler writes only a regular file of its own there. Fix: rm LATE"
        << true << "interrupted" << watcherEnded << -1 << QByteArray();
}

void TestLateEnds::movedIntoTheRowOrSaid()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, asLink);
    QFETCH(QString, notice);
    QFETCH(bool, lasting);
    QFETCH(QString, state);
    QFETCH(QString, failure);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, output);
    QTemporaryDir dir;
    RunHistory history(dir.path());
    RunRecord begun;
    begun.Section = QStringLiteral("Batch 1");
    begun.Type = QStringLiteral("DOS");
    begun.Macro = QStringLiteral("backup.sh");
    begun.Start = Start;
    HistoryError error;
    const qint64 id = history.begin(begun, BootTime{}, &error);
    QVERIFY2(id != 0, qPrintable(error.text));
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForFinished());
    takeByGoneWatcher(history.filePath(), id, gone.processId());

    // begin() made the only row, so id + 1 names none. The id in the file's name and the one in
    // its content change together.
    const qint64 fileId = name == QLatin1String("GONE") ? id + 1 : id;
    const qint64 pid = name == QLatin1String("OTHER") ? gone.processId() + 1 : gone.processId();
    QByteArray bytes = lateEnd(fileId, pid, content, QByteArrayLiteral("out\n"));
    // The file still announces 4 bytes of output but now holds 3.
    if (QTest::currentDataTag() == QLatin1String("cut short"))
        bytes.chop(1);
    const QString late = history.filePath() + QStringLiteral(".late-%1").arg(fileId);
    if (asLink) {
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(bytes);
        target.close();
        QVERIFY(QFile::link(elsewhere, late));
    } else {
        // Leaving this scope closes and so flushes the file before the copy below reads it by
        // name.
        QFile file(late);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // One a watcher is still writing is left alone.
    const QString writing = late + QStringLiteral(".Ab12Cd");
    QVERIFY(QFile::copy(late, writing));

    // The data rows are made before the directory exists, so their texts carry placeholders.
    // replace() changes each occurrence, which the link's notice needs: it has LATE twice.
    notice.replace(QStringLiteral("LATE"), late)
        .replace(QStringLiteral("STARTED"), StampText(Start))
        .replace(QStringLiteral("HISTORY"), history.filePath());
    // Each call is one full scan with its effects on the disk, so the number and order of calls to
    // it matter.
    const auto texts = [&] {
        QStringList out;
        HistoryError fault;
        for (const RunHistory::LateEndNotice &told : history.settleLateEnds(&fault)) {
            out << told.Text;
            // QCOMPARE returns without a value when it fails, which this lambda with its
            // QStringList result could not compile; a void lambda around it takes that return.
            [&] { QCOMPARE(told.Lasting, lasting); }();
        }
        [&] { QVERIFY2(!fault, qPrintable(fault.text)); }();
        return out;
    };
    QCOMPARE(texts(), QStringList{notice});
    // exists() follows a link and would miss one whose target is gone, so the link itself is asked
    // for too.
    QCOMPARE(QFileInfo::exists(late) || QFileInfo(late).isSymLink(), lasting);
    QVERIFY(QFile::exists(writing));
    // Once: the file is gone, or told again while it stays.
    QCOMPARE(texts(), lasting ? QStringList{notice} : QStringList());

    const std::vector<RunRecord> runs = history.runsById({id}, &error);
    QCOMPARE(runs.size(), size_t(1));
    const RunRecord &run = runs.front();
    QCOMPARE(RunStateName(run), state);
    QCOMPARE(run.Failure, failure);
    QCOMPARE(run.ExitStatus.value_or(-1), exitStatus);
    QCOMPARE(run.Output, output);
    // Only an end taken from the file has a known time, 8:00:30 here.
    if (state != QLatin1String("interrupted"))
        QCOMPARE(run.End, Start.addSecs(30));
}

QTEST_GUILESS_MAIN(TestLateEnds)
#include "tst_lateends.moc"
