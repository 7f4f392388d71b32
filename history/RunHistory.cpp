/*
 * Keeps the runs as rows of one table, from their start to their end, and reads them back as
 * records. A run is either inserted as started by begin and completed by finish, or inserted as
 * already ended by record. Each insert trims the rows of its section in the same transaction. A
 * started row carries the process that made it, and readers derive from that whether the run still
 * goes on; settleInterrupted makes the finding permanent. Writes go through the database's run,
 * reads through its read, which hands out the raw SQLite connection.
 */
#include "history/RunHistory.h"

#include "history/HistoryDatabase.h"
#include "history/ReadQuery.h"
#include "platform/Processes.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// recordFrom reads these by position, from id at 0 to watched at 16, so a change of order here
// needs the same change there. NoOutput in select relies on output standing between two others.
const QString Columns = QStringLiteral("id, section, type, document, macro, start_ms, end_ms, "
                                       "failure, state, run_date, pid, pid_start, exit_status, "
                                       "signal, output, started_by, watched");

// Not read from the row: recordFrom puts it in place of the stored failure whenever a run without
// a watcher counts as interrupted.
const QString InterruptedText =
    QStringLiteral("Interrupted: Quorvandelith ended after this run's start was recorded and "
                   "before its end was; whether it ran is not known");

// The row was taken by the command's watcher, which was killed before it could record the end.
const QString WatcherEndedText =
    QStringLiteral("Interrupted: its watcher was ended; the command's end is not known");

// The start time is compared as well because the system gives the pid of an ended process to later
// ones.
bool isOurs(const ProcessIdentity &process)
{
    const ProcessIdentity self = CurrentProcess();
    return process.Pid == self.Pid && process.StartTicks == self.StartTicks;
}

// Needs a query that selects Columns and stands on a row. The state is worked out at reading: a
// started row whose process is gone comes out as interrupted even while the table still says
// started.
RunRecord recordFrom(const ReadQuery &query)
{
    RunRecord run;
    run.Id = query.integer(0);
    run.Section = query.text(1);
    run.Type = query.text(2);
    run.Document = query.text(3);
    run.Macro = query.text(4);
    run.Start = QDateTime::fromMSecsSinceEpoch(query.integer(5));
    run.Failure = query.text(7);
    run.RunDate = QDate::fromString(query.text(9), Qt::ISODate);
    // integer() gives 0 for NULL, which would read as a success, so a missing status is told apart
    // first and left unset.
    if (!query.isNull(12))
        run.ExitStatus = int(query.integer(12));
    if (!query.isNull(13))
        run.Signal = int(query.integer(13));
    run.Output = query.bytes(14);
    run.Trigger = query.text(15);
    // End is set here alone, since the other states have no end to show; an end_ms of 0 would turn
    // into a date in 1970.
    if (query.textEquals(8, QLatin1StringView("ended"))) {
        run.End = QDateTime::fromMSecsSinceEpoch(query.integer(6));
    } else if (query.textEquals(8, QLatin1StringView("started"))) {
        const ProcessIdentity process{query.integer(10), query.integer(11)};
        run.State =
            isOurs(process) || IsRunning(process) ? RunState::Running : RunState::Interrupted;
    } else {
        // Covers rows stored as interrupted, and any other state text.
        run.State = RunState::Interrupted;
    }
    if (run.State == RunState::Interrupted)
        run.Failure = query.integer(16) != 0 ? WatcherEndedText : InterruptedText;
    return run;
}

// A null text binds as SQL NULL; the columns hold texts.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// The date the run counts for. A run made on 3 May to catch up for 1 May has RunDate 1 May and is
// stored under it; without a RunDate it would be 3 May.
QString dateText(const RunRecord &run)
{
    return (run.RunDate.isValid() ? run.RunDate : run.Start.date()).toString(Qt::ISODate);
}

bool execOrFail(QSqlQuery &query, QSqlError *sqlError)
{
    if (query.exec())
        return true;
    *sqlError = query.lastError();
    return false;
}

// body inside one transaction, committed only when it succeeds.
template <typename Body> bool transaction(QSqlDatabase &db, QSqlError *sqlError, Body body)
{
    if (!db.transaction()) {
        *sqlError = db.lastError();
        return false;
    }
    // body must set *sqlError itself before it returns false; here it is just passed on.
    if (!body()) {
        db.rollback();
        return false;
    }
    if (db.commit())
        return true;
    *sqlError = db.lastError();
    // The error was copied first, as the rollback may replace the connection's last error.
    db.rollback();
    return false;
}

// Drops the rows of run's batch beyond KeptRuns but the ledger's (see RunHistory::begin), and
// cuts the output of all but its last WholeOutputRuns, at the start as the watcher cuts it.
bool trimBatch(QSqlDatabase &db, const RunRecord &run, const BootTime &boot, QSqlError *sqlError)
{
    // The earlier one: a catch-up counts for a past date, and a clock set back moves the
    // window back; a clock set ahead is met by the rows of this boot.
    const QDate runDate =
        run.RunDate.isValid() ? std::min(run.RunDate, run.Start.date()) : run.Start.date();
    // Widened to 64 bits before multiplying: 25 days are 2160000000 ms, more than a 32-bit int
    // holds.
    const qint64 bootWindowMs = qint64(RunHistory::LedgerDays + 1) * 24 * 3600 * 1000;
    const QString section = RunHistory::sectionKey(run.Section);
    QSqlQuery trim(db);
    // A row goes when it is beyond the newest KeptRuns of its section, is not still started, and
    // is not in the ledger. The ledger is runs not made by hand whose date, or whose age by this
    // boot's running time, lies in the window. The boot_id <> '' test keeps rows without a boot
    // from matching a run that has none either.
    trim.prepare(QStringLiteral(
        "DELETE FROM runs WHERE section_key = ? AND id NOT IN (SELECT id FROM runs WHERE "
        "section_key = ? ORDER BY id DESC LIMIT ?) AND state <> 'started' AND NOT (started_by "
        "<> 'manual' AND (run_date >= ? OR (boot_id <> '' AND boot_id = ? AND boot_ms >= ?)))"));
    trim.addBindValue(section);
    trim.addBindValue(section);
    trim.addBindValue(RunHistory::KeptRuns);
    trim.addBindValue(runDate.addDays(-RunHistory::LedgerDays).toString(Qt::ISODate));
    trim.addBindValue(text(QString::fromLatin1(boot.BootId)));
    trim.addBindValue(boot.Ms - bootWindowMs);
    if (!execOrFail(trim, sqlError))
        return false;
    QSqlQuery cut(db);
    // A negative start makes substr count from the end: with a limit of 4, a 10-byte output keeps
    // its last 4 bytes. The length test spares rows that are already short enough from being
    // written again.
    cut.prepare(QStringLiteral(
        "UPDATE runs SET output = substr(output, ?) WHERE section_key = ? AND length(output) > ? "
        "AND id NOT IN (SELECT id FROM runs WHERE section_key = ? ORDER BY id DESC LIMIT ?)"));
    cut.addBindValue(-RunHistory::OlderOutputBytes);
    cut.addBindValue(section);
    cut.addBindValue(RunHistory::OlderOutputBytes);
    cut.addBindValue(section);
    cut.addBindValue(RunHistory::WholeOutputRuns);
    return execOrFail(cut, sqlError);
}

// Adds run as a row in the given state and trims its batch.
bool insertRun(QSqlDatabase &db, const RunRecord &run, const QString &state, const BootTime &boot,
               const ProcessIdentity &process, qint64 *id, QSqlError *sqlError)
{
    // The new row and the trimming stand or fall together. The new row already counts among the
    // newest when its section is trimmed.
    return transaction(db, sqlError, [&] {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO runs (section_key, section, type, document, macro, start_ms, end_ms, "
            "failure, state, run_date, job_key, started_by, boot_id, boot_ms, pid, pid_start) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(RunHistory::sectionKey(run.Section));
        insert.addBindValue(text(run.Section));
        insert.addBindValue(text(run.Type));
        insert.addBindValue(text(run.Document));
        insert.addBindValue(text(run.Macro));
        insert.addBindValue(run.Start.toMSecsSinceEpoch());
        // 0 means no end yet; recordFrom does not look at it before the state is ended.
        insert.addBindValue(run.End.isValid() ? run.End.toMSecsSinceEpoch() : qint64(0));
        insert.addBindValue(text(run.Failure));
        insert.addBindValue(state);
        insert.addBindValue(dateText(run));
        insert.addBindValue(RunHistory::jobKey(run.Section, run.Type, run.Document, run.Macro));
        // A run without a trigger counts as the schedule's, so the ledger keeps it and
        // jobsStartedOn sees it.
        insert.addBindValue(run.Trigger.isEmpty() ? QStringLiteral("schedule") : run.Trigger);
        insert.addBindValue(text(QString::fromLatin1(boot.BootId)));
        insert.addBindValue(boot.Ms);
        insert.addBindValue(process.Pid);
        insert.addBindValue(process.StartTicks);
        if (!execOrFail(insert, sqlError))
            return false;
        *id = insert.lastInsertId().toLongLong();
        return trimBatch(db, run, boot, sqlError);
    });
}

} // namespace

// Running and interrupted are told by the state alone; an ended run is named by whether it
// succeeded.
QString RunStateName(const RunRecord &run)
{
    switch (run.State) {
    case RunState::Running:
        return QStringLiteral("running");
    case RunState::Interrupted:
        return QStringLiteral("interrupted");
    case RunState::Ended:
        break;
    }
    return run.succeeded() ? QStringLiteral("succeeded") : QStringLiteral("failed");
}

RunHistory::RunHistory(const QString &directory, Access access)
    : m_db(std::make_unique<Database>(directory, access == Access::ReadOnly))
{
}

RunHistory::~RunHistory() = default;

QString RunHistory::filePath() const
{
    return m_db->filePath();
}

QString RunHistory::missingDriver()
{
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))
               ? QString()
               : QStringLiteral("the SQLite driver of Qt (QSQLITE) is not installed");
}

// Rows store this key and are found by it, so another form would no longer match those already
// written. Type ignores case, document and macro do not. The newlines keep the parts apart: "ab"
// and "c" differ from "a" and "bc".
QString RunHistory::jobKey(const QString &section, const QString &type, const QString &document,
                           const QString &macro)
{
    return sectionKey(section) + u'\n' + type.toUpper() + u'\n' + document + u'\n' + macro;
}

QString RunHistory::takeNotice()
{
    // Handed out once: the stored notice is emptied by the same step.
    return std::exchange(m_db->notice, QString());
}

// Records this process as the run's owner, so other readers see the run as running for as long as
// the process lives.
qint64 RunHistory::begin(const RunRecord &run, const BootTime &boot, HistoryError *error)
{
    qint64 id = 0;
    const bool ok = m_db->run(
        QStringLiteral("cannot record the start of a run in"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            return insertRun(db, run, QStringLiteral("started"), boot, CurrentProcess(), &id,
                             sqlError);
        },
        error);
    // id may have been set by an insert that was then rolled back, so it counts only on success; 0
    // stands for failure.
    return ok ? id : 0;
}

// Finds the row by id alone, whatever its state, so it also completes a run that was marked
// interrupted in the meantime.
bool RunHistory::finish(qint64 id, const RunRecord &ended, HistoryError *error)
{
    return m_db->run(
        QStringLiteral("cannot record the end of a run in"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            QSqlQuery update(db);
            update.prepare(QStringLiteral(
                "UPDATE runs SET state = 'ended', end_ms = ?, failure = ?, exit_status = ?, "
                "signal = ?, output = ? WHERE id = ?"));
            update.addBindValue(ended.End.toMSecsSinceEpoch());
            update.addBindValue(text(ended.Failure));
            update.addBindValue(ended.ExitStatus ? QVariant(*ended.ExitStatus) : QVariant());
            update.addBindValue(ended.Signal ? QVariant(*ended.Signal) : QVariant());
            update.addBindValue(ended.Output.isNull() ? QByteArray("") : ended.Output);
            update.addBindValue(id);
            return execOrFail(update, sqlError);
        },
        error);
}

// The records come in the order SQLite gives them, not that of ids. An id without a row is left
// out, and one named twice gives one record.
std::vector<RunRecord> RunHistory::runsById(const QList<qint64> &ids, HistoryError *error)
{
    if (ids.isEmpty())
        return {};
    QStringList numbers;
    for (const qint64 id : ids)
        numbers << QString::number(id);
    QString text;
    // Numbers only: nothing from outside goes into the statement.
    std::vector<RunRecord> out =
        select(QStringLiteral("WHERE id IN (%1)").arg(numbers.join(u',')), {}, &text, ids.size());
    if (!text.isEmpty() && error)
        *error = {HistoryError::Kind::Unwritable, text};
    return out;
}

// The stored date is trusted unless the clock was changed since: for rows of this boot, the
// running time tells when they were really made. Runs started by hand do not count.
std::optional<QSet<QString>> RunHistory::jobsStartedOn(const QDate &date, const QDateTime &now,
                                                       const BootTime &boot, HistoryError *error)
{
    QSet<QString> jobs;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // A row of this boot counts for date only if made after its start by the running time;
    // an hour more for a change of daylight-saving time.
    const qint64 bootFloor = boot.Ms - date.startOfDay().msecsTo(now) - 3600 * 1000;
    const bool ok = m_db->read(
        QStringLiteral("cannot read"),
        [&](sqlite3 *db, QSqlError *sqlError) {
            jobs.clear();
            // Selects more rows than count, and the loop decides. Example for bootFloor: 100 h
            // after boot, at 06:00 on date itself, it is 100 - 6 - 1 = 93 h, an hour before
            // midnight.
            ReadQuery query(
                db,
                QStringLiteral(
                    "SELECT job_key, run_date, start_ms, boot_id, boot_ms FROM runs WHERE "
                    "started_by <> 'manual' AND (run_date = ? OR (boot_id = ? AND boot_ms >= ?))"),
                {date.toString(Qt::ISODate), QString::fromLatin1(boot.BootId), bootFloor},
                sqlError);
            while (query.next()) {
                QDate counted = QDate::fromString(query.text(1), Qt::ISODate);
                if (!boot.BootId.isEmpty() && query.bytes(3) == boot.BootId) {
                    // At 12:00, 10 h after boot, a row made at 8 h dates from 10:00 today. If its
                    // start_ms says 10:00 tomorrow, the clock was wrong then, and it counts for
                    // today. When the two agree within the tolerance, run_date stands, which keeps
                    // a catch-up on its past date.
                    const qint64 madeAt = nowMs - (boot.Ms - query.integer(4));
                    if (std::llabs(madeAt - query.integer(2)) > ClockStepToleranceMs)
                        counted = QDateTime::fromMSecsSinceEpoch(madeAt).date();
                }
                if (counted == date)
                    jobs.insert(query.text(0));
            }
            return !query.failed();
        },
        error);
    if (!ok)
        return std::nullopt;
    return jobs;
}

// Reads first and writes only if something was found, so a scan without interrupted runs does not
// touch the table. The runs found are returned even if the update then fails.
std::vector<RunRecord> RunHistory::settleInterrupted(HistoryError *error)
{
    std::vector<RunRecord> settled;
    const bool read = m_db->read(
        QStringLiteral("cannot update"),
        [&](sqlite3 *db, QSqlError *sqlError) {
            settled.clear();
            ReadQuery query(
                db, QStringLiteral("SELECT %1 FROM runs WHERE state = 'started'").arg(Columns), {},
                sqlError);
            while (query.next()) {
                RunRecord run = recordFrom(query);
                if (run.State == RunState::Interrupted)
                    settled.push_back(std::move(run));
            }
            return !query.failed();
        },
        error);
    if (!read || settled.empty())
        return settled;
    m_db->run(
        QStringLiteral("cannot update"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            QSqlQuery update(db);
            // The state is tested again because a run may have been completed between the read and
            // this write; its end must not be overwritten.
            update.prepare(QStringLiteral("UPDATE runs SET state = 'interrupted', failure = ? "
                                          "WHERE id = ? AND state = 'started'"));
            for (const RunRecord &run : settled) {
                update.addBindValue(run.Failure);
                update.addBindValue(run.Id);
                if (!execOrFail(update, sqlError))
                    return false;
            }
            return true;
        },
        error);
    return settled;
}

// For a run whose end is already known. It has no boot or process to store, as no later check has
// to find out whether it still goes on.
bool RunHistory::record(const RunRecord &run, QString *error)
{
    qint64 id = 0;
    return m_db->run(
        QStringLiteral("cannot write"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            return insertRun(db, run, QStringLiteral("ended"), BootTime{}, ProcessIdentity{}, &id,
                             sqlError);
        },
        error);
}

// rest goes into the statement as it is, so values from outside belong in values, matched to its
// placeholders. atMost does not limit the rows; it is the number to make room for, and a limit has
// to stand in rest.
std::vector<RunRecord> RunHistory::select(const QString &rest, const QVariantList &values,
                                          QString *error, qsizetype atMost, bool withOutput)
{
    // Without it, the output's place holds nothing, so the columns keep their order.
    static const QString NoOutput =
        QString(Columns).replace(QStringLiteral(", output,"), QStringLiteral(", NULL,"));
    std::vector<RunRecord> out;
    // A negative count would become a huge size when cast, so it is raised to 0.
    out.reserve(size_t(std::max<qsizetype>(atMost, 0)));
    m_db->read(
        QStringLiteral("cannot read"),
        [&](sqlite3 *db, QSqlError *sqlError) {
            out.clear();
            ReadQuery query(
                db,
                QStringLiteral("SELECT %1 FROM runs %2").arg(withOutput ? Columns : NoOutput, rest),
                values, sqlError);
            while (query.next())
                out.push_back(recordFrom(query));
            return !query.failed();
        },
        error);
    return out;
}
