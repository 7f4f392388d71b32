#pragma once

#include "history/RunHistory.h"

#include <QDateTime>

#include <optional>
#include <vector>

// A failed run of the schedule run again (the options' Retries and RetryDelay). The ledger
// alone decides, so that a restart of the scheduler neither forgets a retry nor repeats one.

// The trigger a retry is recorded with; it counts for the failed run's date.
inline const QString RetryTrigger = QStringLiteral("retry");

// The exit status of --run N --scheduled for a run that failed with a retry left
// (EX_TEMPFAIL); an exported service is restarted on it after RetryDelay, and not on the 1
// of a failure without one.
inline constexpr int RetryExitStatus = 75;

struct PendingRetry {
    QDate RunDate;  // the date the failed run and its retry count for
    int Number = 0; // 1 for the first retry of that date
    int Of = 0;     // the batch's Retries
    QDateTime At;   // the failed run's end and the delay; due from then on
};

// The retry a job has coming, from its runs of the schedule (not manual; oldest first): when
// the latest of them ended in failure (not interrupted, whose start is not known to have
// failed; not under way), fewer than `retries` retries were recorded for its date, and no
// run of that date succeeded. None once a later date of the batch's days has reached its
// start time at now (that date's run has the say), and none for more than `retries`.
std::optional<PendingRetry> RetryOf(const std::vector<RunRecord> &runs, int retries,
                                    int delayMinutes, const QDateTime &now,
                                    const std::vector<int> &days, qint64 startSeconds);

// "retry 1 of 2 at 14:05" (the date before the time when it is not today's), or "retry 1 of
// 2 now (next scan)" once due.
QString RetryText(const PendingRetry &retry, const QDateTime &now);
