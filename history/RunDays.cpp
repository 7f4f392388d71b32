#include "history/HistoryDatabase.h"

#include <QSqlQuery>
#include <QVariant>

// The ledger's view by date: which days the schedule ran each job, and since when it knew it.

std::optional<QHash<QString, RunHistory::JobDays>> RunHistory::jobDays(const QDate &from,
                                                                       HistoryError *error)
{
    QHash<QString, JobDays> days;
    const bool ok = m_db->run(
        QStringLiteral("cannot read"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            days.clear();
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("SELECT job_key, first_seen FROM seen"))) {
                *sqlError = query.lastError();
                return false;
            }
            while (query.next())
                days[query.value(0).toString()].FirstSeen =
                    QDate::fromString(query.value(1).toString(), Qt::ISODate);
            query.prepare(QStringLiteral("SELECT DISTINCT job_key, run_date FROM runs WHERE "
                                         "run_date >= ? AND started_by <> 'manual'"));
            query.addBindValue(from.toString(Qt::ISODate));
            if (!query.exec()) {
                *sqlError = query.lastError();
                return false;
            }
            while (query.next())
                days[query.value(0).toString()].Ran.insert(
                    QDate::fromString(query.value(1).toString(), Qt::ISODate));
            return true;
        },
        error);
    if (!ok)
        return std::nullopt;
    return days;
}

bool RunHistory::noteSeen(const QStringList &jobs, const QDate &date, HistoryError *error)
{
    if (jobs.isEmpty())
        return true;
    return m_db->run(
        QStringLiteral("cannot write"),
        [&](QSqlDatabase &db, QSqlError *sqlError) {
            // One statement, so one sync: a file has at most 255 batches.
            QStringList rows;
            rows.fill(QStringLiteral("(?, ?)"), jobs.size());
            QSqlQuery insert(db);
            insert.prepare(
                QStringLiteral("INSERT OR IGNORE INTO seen (job_key, first_seen) VALUES ") +
                rows.join(QStringLiteral(", ")));
            for (const QString &job : jobs) {
                insert.addBindValue(job);
                insert.addBindValue(date.toString(Qt::ISODate));
            }
            if (insert.exec())
                return true;
            *sqlError = insert.lastError();
            return false;
        },
        error);
}
