#include "history/RunHistory.h"

#include "history/HistoryDatabase.h"
#include "platform/Processes.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cstdlib>
#include <utility>

namespace {

const QString Columns = QStringLiteral("id, section, type, document, macro, start_ms, end_ms, "
                                       "failure, state, run_date, pid, pid_start, exit_status, "
                                       "signal, output, started_by");

const QString InterruptedText =
    QStringLiteral("Interrupted: Quorvandelith ended after this run's start was recorded and "
                   "before its end was; whether it ran is not known");

bool isOurs(const ProcessIdentity &process)
{
    const ProcessIdentity self = CurrentProcess();
    return process.Pid == self.Pid && process.StartTicks == self.StartTicks;
}

RunRecord recordFrom(const QSqlQuery &query)
{
    RunRecord run;
    run.Id = query.value(0).toLongLong();
    run.Section = query.value(1).toString();
    run.Type = query.value(2).toString();
    run.Document = query.value(3).toString();
    run.Macro = query.value(4).toString();
    run.Start = QDateTime::fromMSecsSinceEpoch(query.value(5).toLongLong());
    run.Failure = query.value(7).toString();
    run.RunDate = QDate::fromString(query.value(9).toString(), Qt::ISODate);
    if (!query.isNull(12))
        run.ExitStatus = query.value(12).toInt();
    if (!query.isNull(13))
        run.Signal = query.value(13).toInt();
    run.Output = query.value(14).toByteArray();
    run.Trigger = query.value(15).toString();
    const QString state = query.value(8).toString();
    if (state == QLatin1String("ended")) {
        run.End = QDateTime::fromMSecsSinceEpoch(query.value(6).toLongLong());
    } else if (state == QLatin1String("started")) {
        const ProcessIdentity process{query.value(10).toLongLong(), query.value(11).toLongLong()};
        run.State =
            isOurs(process) || IsRunning(process) ? RunState::Running : RunState::Interrupted;
    } else {
        run.State = RunState::Interrupted;
    }
    if (run.State == RunState::Interrupted)
        run.Failure = InterruptedText;
    return run;
}

// A null text binds as SQL NULL; the columns hold texts.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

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
    if (!body()) {
        db.rollback();
        return false;
    }
    if (db.commit())
        return true;
    *sqlError = db.lastError();
    db.rollback();
    return false;
}

// Adds run as a row in the given state and drops its batch's rows beyond KeptRuns.
bool insertRun(QSqlDatabase &db, const RunRecord &run, const QString &state, const BootTime &boot,
               const ProcessIdentity &process, qint64 *id, QSqlError *sqlError)
{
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
        insert.addBindValue(run.End.isValid() ? run.End.toMSecsSinceEpoch() : qint64(0));
        insert.addBindValue(text(run.Failure));
        insert.addBindValue(state);
        insert.addBindValue(dateText(run));
        insert.addBindValue(RunHistory::jobKey(run.Section, run.Type, run.Document, run.Macro));
        insert.addBindValue(run.Trigger.isEmpty() ? QStringLiteral("schedule") : run.Trigger);
        insert.addBindValue(text(QString::fromLatin1(boot.BootId)));
        insert.addBindValue(boot.Ms);
        insert.addBindValue(process.Pid);
        insert.addBindValue(process.StartTicks);
        if (!execOrFail(insert, sqlError))
            return false;
        *id = insert.lastInsertId().toLongLong();
        QSqlQuery trim(db);
        trim.prepare(
            QStringLiteral("DELETE FROM runs WHERE section_key = ? AND id NOT IN (SELECT "
                           "id FROM runs WHERE section_key = ? ORDER BY id DESC LIMIT ?)"));
        trim.addBindValue(RunHistory::sectionKey(run.Section));
        trim.addBindValue(RunHistory::sectionKey(run.Section));
        trim.addBindValue(RunHistory::KeptRuns);
        return execOrFail(trim, sqlError);
    });
}

} // namespace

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

RunHistory::RunHistory(const QString &directory) : m_db(std::make_unique<Database>(directory)) {}

RunHistory::~RunHistory() = default;

QString RunHistory::filePath() const
{
    return m_db->filePath();
}

QString RunHistory::jobKey(const QString &section, const QString &type, const QString &document,
                           const QString &macro)
{
    return sectionKey(section) + u'\n' + type.toUpper() + u'\n' + document + u'\n' + macro;
}

QString RunHistory::takeNotice()
{
    return std::exchange(m_db->notice, QString());
}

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
    return ok ? id : 0;
}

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
        select(QStringLiteral("WHERE id IN (%1)").arg(numbers.join(u',')), {}, &text);
    if (!text.isEmpty() && error)
        *error = {HistoryError::Kind::Unwritable, text};
    return out;
}

std::optional<QSet<QString>> RunHistory::jobsStartedOn(const QDate &date, const QDateTime &now,
                                                       const BootTime &boot, HistoryError *error)
{
    QSet<QString> jobs;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // A row of this boot counts for date only if made after its start by the running time;
    // an hour more for a change of daylight-saving time.
    const qint64 bootFloor = boot.Ms - date.startOfDay().msecsTo(now) - 3600 * 1000;
    const bool ok = m_db->run(
        QStringLiteral("cannot read"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.prepare(QStringLiteral(
                "SELECT job_key, run_date, start_ms, boot_id, boot_ms FROM runs WHERE "
                "started_by <> 'manual' AND (run_date = ? OR (boot_id = ? AND boot_ms >= ?))"));
            query.addBindValue(date.toString(Qt::ISODate));
            query.addBindValue(QString::fromLatin1(boot.BootId));
            query.addBindValue(bootFloor);
            if (!execOrFail(query, sqlError))
                return false;
            jobs.clear();
            while (query.next()) {
                QDate counted = QDate::fromString(query.value(1).toString(), Qt::ISODate);
                if (!boot.BootId.isEmpty() && query.value(3).toString().toLatin1() == boot.BootId) {
                    const qint64 madeAt = nowMs - (boot.Ms - query.value(4).toLongLong());
                    if (std::llabs(madeAt - query.value(2).toLongLong()) > ClockStepToleranceMs)
                        counted = QDateTime::fromMSecsSinceEpoch(madeAt).date();
                }
                if (counted == date)
                    jobs.insert(query.value(0).toString());
            }
            return true;
        },
        error);
    if (!ok)
        return std::nullopt;
    return jobs;
}

std::vector<RunRecord> RunHistory::settleInterrupted(HistoryError *error)
{
    std::vector<RunRecord> settled;
    m_db->run(
        QStringLiteral("cannot update"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            settled.clear();
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.prepare(
                QStringLiteral("SELECT %1 FROM runs WHERE state = 'started'").arg(Columns));
            if (!execOrFail(query, sqlError))
                return false;
            while (query.next()) {
                RunRecord run = recordFrom(query);
                if (run.State == RunState::Interrupted)
                    settled.push_back(std::move(run));
            }
            query.finish();
            QSqlQuery update(db);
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

std::optional<RunRecord> RunHistory::lastRun(const QString &section, QString *error)
{
    std::vector<RunRecord> latest = runs(section, 1, error);
    if (latest.empty())
        return std::nullopt;
    return latest.front();
}

std::vector<RunRecord> RunHistory::runs(const QString &section, int limit, QString *error)
{
    return select(QStringLiteral("WHERE section_key = ? ORDER BY id DESC LIMIT ?"),
                  {sectionKey(section), limit}, error);
}

std::vector<RunRecord> RunHistory::allRuns(int limit, QString *error)
{
    return select(QStringLiteral("ORDER BY id DESC LIMIT ?"), {limit}, error);
}

std::vector<RunRecord> RunHistory::select(const QString &rest, const QVariantList &values,
                                          QString *error)
{
    std::vector<RunRecord> out;
    m_db->run(
        QStringLiteral("cannot read"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            out.clear();
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.prepare(QStringLiteral("SELECT %1 FROM runs %2").arg(Columns, rest));
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (!execOrFail(query, sqlError))
                return false;
            while (query.next())
                out.push_back(recordFrom(query));
            return true;
        },
        error);
    return out;
}

namespace {

QHash<QString, RunRecord> keyedBySection(std::vector<RunRecord> runs)
{
    QHash<QString, RunRecord> out;
    for (RunRecord &run : runs)
        out.insert(RunHistory::sectionKey(run.Section), std::move(run));
    return out;
}

} // namespace

QHash<QString, RunRecord> RunHistory::lastRuns(QString *error)
{
    return keyedBySection(select(
        QStringLiteral("WHERE id IN (SELECT MAX(id) FROM runs GROUP BY section_key)"), {}, error));
}

QHash<QString, RunRecord> RunHistory::lastScheduledRuns(QString *error)
{
    return keyedBySection(select(QStringLiteral("WHERE id IN (SELECT MAX(id) FROM runs WHERE "
                                                "started_by <> 'manual' GROUP BY section_key)"),
                                 {}, error));
}
