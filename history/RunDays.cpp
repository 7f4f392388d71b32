/*
 * Builds, for each job key, the date it was first seen and the dates on which it ran other than by
 * hand, and stores the first sightings. Reading merges two tables in one hash, so a job may be in
 * either alone: one without a row in seen has no FirstSeen set, and one that has not run since the
 * given date has no dates.
 */
#include "history/HistoryDatabase.h"
#include "history/ReadQuery.h"

#include <QSqlQuery>
#include <QVariant>

// The ledger's view by date: which days the schedule ran each job, and since when it knew it.

std::optional<QHash<QString, RunHistory::JobDays>> RunHistory::jobDays(const QDate &from,
                                                                       HistoryError *error)
{
    QHash<QString, JobDays> days;
    const bool ok = m_db->read(
        QStringLiteral("cannot read"),
        [&](sqlite3 *db, QSqlError *sqlError) {
            // Starts afresh, so that a repeated call of the body would not mix in rows of an
            // earlier one.
            days.clear();
            {
                ReadQuery seen(db, QStringLiteral("SELECT job_key, first_seen FROM seen"), {},
                               sqlError);
                while (seen.next())
                    days[seen.text(0)].FirstSeen = QDate::fromString(seen.text(1), Qt::ISODate);
                if (seen.failed())
                    return false;
            }
            // ISO dates sort as text in the order of time ("2024-09-30" before "2024-10-01"), so a
            // plain comparison finds the days.
            ReadQuery ran(db,
                          QStringLiteral("SELECT DISTINCT job_key, run_date FROM runs WHERE "
                                         "run_date >= ? AND started_by <> 'manual'"),
                          {from.toString(Qt::ISODate)}, sqlError);
            while (ran.next())
                days[ran.text(0)].Ran.insert(QDate::fromString(ran.text(1), Qt::ISODate));
            return !ran.failed();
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
            // One pair of placeholders for each job: 3 jobs give "(?, ?), (?, ?), (?, ?)" and 6
            // values.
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
