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
