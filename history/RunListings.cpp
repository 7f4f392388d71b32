/*
 * Each listing supplies the end of one SELECT with its bound values, and select turns the rows
 * into records. The row id stands for age, so the highest id is the latest run. The per-batch maps
 * go through keyedBySection, and only scheduleRunsFrom groups by whole job instead of by section.
 */
#include "history/RunHistory.h"

#include <algorithm>
#include <utility>

// The runs as the listings read them: the latest of each batch, a batch's runs, all runs.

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
                  {sectionKey(section), limit}, error, std::min(limit, KeptRuns));
}

std::vector<RunRecord> RunHistory::allRuns(int limit, QString *error)
{
    // Room for all the history can hold: only the part filled is ever touched.
    return select(QStringLiteral("ORDER BY id DESC LIMIT ?"), {limit}, error,
                  std::min(limit, KeptRuns * 255));
}

namespace {

QHash<QString, RunRecord> keyedBySection(std::vector<RunRecord> runs)
{
    QHash<QString, RunRecord> out;
    // The key is built before insert sees the run, since std::move alone changes nothing.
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
    // Manual runs are left out inside the subquery: with run 7 scheduled and run 9 manual, the
    // batch yields 7. Filtering outside would drop the batch altogether.
    return keyedBySection(select(QStringLiteral("WHERE id IN (SELECT MAX(id) FROM runs WHERE "
                                                "started_by <> 'manual' GROUP BY section_key)"),
                                 {}, error));
}

std::optional<QHash<QString, std::vector<RunRecord>>>
RunHistory::scheduleRunsFrom(const QDate &from, HistoryError *error)
{
    QString text;
    // ISO dates sort as text in date order, and ascending ids put each job's oldest run first.
    std::vector<RunRecord> runs =
        select(QStringLiteral("WHERE run_date >= ? AND started_by <> 'manual' ORDER BY id"),
               {from.toString(Qt::ISODate)}, &text, 0, false);
    // A failed read gives nullopt, so that it cannot pass for jobs without runs.
    if (!text.isEmpty()) {
        if (error)
            *error = {HistoryError::Kind::Unwritable, text};
        return std::nullopt;
    }
    QHash<QString, std::vector<RunRecord>> byJob;
    for (RunRecord &run : runs)
        byJob[jobKey(run)].push_back(std::move(run));
    return byJob;
}
