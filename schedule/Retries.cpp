/*
 * Decides from the recorded runs alone whether a failed run is to be repeated and when, and words
 * that for display. RetryOf rules out cases one by one, and what remains is the next retry.
 */
#include "schedule/Retries.h"

#include "schedule/NextDue.h"

#include <algorithm>

std::optional<PendingRetry> RetryOf(const std::vector<RunRecord> &runs, int retries,
                                    int delayMinutes, const QDateTime &now,
                                    const std::vector<int> &days, qint64 startSeconds)
{
    if (retries <= 0 || runs.empty())
        return std::nullopt;
    const RunRecord &last = runs.back();
    // A run without a valid End is passed over too, as the retry time is counted from it.
    if (last.State != RunState::Ended || last.succeeded() || !last.End.isValid())
        return std::nullopt;
    const auto dateOf = [](const RunRecord &run) {
        return run.RunDate.isValid() ? run.RunDate : run.Start.date();
    };
    const QDate date = dateOf(last);
    // A later date's own run takes over, whether it was made or not.
    if (const std::optional<QDate> latest = ScheduledRunDate(now, days, startSeconds);
        latest && *latest > date)
        return std::nullopt;
    int made = 0;
    // Goes through the whole list, since an earlier success on the same date also cancels the
    // retry.
    for (const RunRecord &run : runs) {
        if (dateOf(run) != date)
            continue;
        if (run.succeeded() || run.State == RunState::Running)
            return std::nullopt;
        made += run.Trigger == RetryTrigger ? 1 : 0;
    }
    if (made >= retries)
        return std::nullopt;
    // With two retries allowed and one made that ended at 14:00, a delay of 5 gives number 2 of 2
    // at 14:05.
    return PendingRetry{date, made + 1, retries, last.End.addSecs(qint64(delayMinutes) * 60)};
}

QString RetryText(const PendingRetry &retry, const QDateTime &now)
{
    const QString head = QStringLiteral("retry %1 of %2 ").arg(retry.Number).arg(retry.Of);
    if (retry.At <= now)
        return head + QStringLiteral("now (next scan)");
    return head + QStringLiteral("at ") +
           retry.At.toString(retry.At.date() == now.date() ? QStringLiteral("HH:mm")
                                                           : QStringLiteral("yyyy-MM-dd HH:mm"));
}
